// A YM file as users have it, raw or in an LHA archive: unpacked first, then read.
#include "ym_source.hpp"

#include <vector>

#include "lha_archive.hpp"

ym_status read_ym_source(std::span<const std::uint8_t> source, ym_tune& tune, ym_details& details) {
    if (!looks_like_lha_archive(source)) {
        return read_ym_file(source, tune, details);
    }
    std::vector<std::uint8_t> unpacked;
    if (const ym_status status = unpack_single_file(source, largest_ym_file, unpacked, details);
        status != ym_status::ok) {
        return status;
    }
    return read_ym_file(unpacked, tune, details);
}
