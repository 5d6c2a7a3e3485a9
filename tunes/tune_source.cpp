// A tune as users have it: a file of any kind that the readers take, told by its first
// bytes, never by its name; raw, gzip-packed (VGZ), or the one file of an LHA archive.
#include "tune_source.hpp"

#include <vector>

#include "gzip_stream.hpp"
#include "lha_archive.hpp"
#include "psg_file.hpp"
#include "vgm_file.hpp"
#include "vtx_file.hpp"
#include "ym_file.hpp"

namespace {

// The tune in file, by the kind that its first bytes say; a YM file's message for any
// other.
tune_status read_unpacked_file(std::span<const std::uint8_t> file, tune& tune,
                               tune_details& details, std::uint32_t rate_hz) {
    if (is_psg_file(file)) {
        return read_psg_file(file, tune);
    }
    if (is_vtx_file(file)) {
        return read_vtx_file(file, largest_tune_file, tune, details);
    }
    if (is_vgm_file(file)) {
        return read_vgm_file(file, tune, details, rate_hz);
    }
    return read_ym_file(file, tune, details);
}

// The same, or the tune that a gzip stream unpacks to (a VGZ file, or any other kind packed
// by gzip; once: the stream's own bytes are not unpacked again).
tune_status read_tune_file(std::span<const std::uint8_t> file, tune& tune, tune_details& details,
                           std::uint32_t rate_hz) {
    if (!is_gzip_stream(file)) {
        return read_unpacked_file(file, tune, details, rate_hz);
    }
    std::vector<std::uint8_t> unpacked;
    if (const tune_status status = gunzip(file, largest_tune_file, unpacked, details);
        status != tune_status::ok) {
        return status;
    }
    return read_unpacked_file(unpacked, tune, details, rate_hz);
}

} // namespace

bool is_tune_source(std::span<const std::uint8_t> source) {
    return looks_like_lha_archive(source) || is_gzip_stream(source) || is_psg_file(source) ||
           is_vtx_file(source) || is_vgm_file(source) || is_ym_file(source);
}

tune_status read_tune_source(std::span<const std::uint8_t> source, tune& tune,
                             tune_details& details, std::uint32_t rate_hz) {
    if (!looks_like_lha_archive(source)) {
        return read_tune_file(source, tune, details, rate_hz);
    }
    std::vector<std::uint8_t> unpacked;
    if (const tune_status status = unpack_single_file(source, largest_tune_file, unpacked, details);
        status != tune_status::ok) {
        return status;
    }
    return read_tune_file(unpacked, tune, details, rate_hz);
}
