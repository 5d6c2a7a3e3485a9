// A YM file as users have it, raw or in an LHA archive: unpacked first, then read.
#include "tune_source.hpp"

#include <vector>

#include "lha_archive.hpp"

tune_status read_tune_source(std::span<const std::uint8_t> source, tune& tune,
                             tune_details& details) {
    if (!looks_like_lha_archive(source)) {
        return read_ym_file(source, tune, details);
    }
    std::vector<std::uint8_t> unpacked;
    if (const tune_status status = unpack_single_file(source, largest_tune_file, unpacked, details);
        status != tune_status::ok) {
        return status;
    }
    return read_ym_file(unpacked, tune, details);
}
