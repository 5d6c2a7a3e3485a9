#include "ym_source.hpp"

#include <vector>

#include "lha_archive.hpp"

status_code read_ym_source(std::span<const std::uint8_t> source, ym_tune& tune,
                           status_details& details) {
    if (!looks_like_lha_archive(source)) {
        return read_ym_file(source, tune, details);
    }
    std::vector<std::uint8_t> unpacked;
    if (const status_code status = unpack_single_file(source, largest_ym_file, unpacked, details);
        status != status_code::ok) {
        return status;
    }
    return read_ym_file(unpacked, tune, details);
}
