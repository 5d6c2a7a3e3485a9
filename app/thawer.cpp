// regthaw's run: a packed dump read, decoded into the YM2 file's body, and put in place.
#include "thawer.hpp"

#include "raw_ym2.hpp"
#include "regthaw.h"
#include "source_file.hpp"

namespace {

// A packed dump is read no further than its frame count can need: first its header, then
// the most that a dump of that many frames can take.
std::size_t packed_dump_bytes_worth_reading(std::span<const std::uint8_t> read_so_far) {
    unsigned frame_count = 0;
    return regthaw_frame_count(read_so_far.data(), read_so_far.size(), &frame_count) == REGTHAW_OK
               ? regthaw_decode_bound(frame_count)
               : REGTHAW_HEADER_BYTES;
}

} // namespace

status_code run_regthaw(int argc, const char* const* argv) {
    if (argc != 3) {
        return status_code::usage;
    }
    raw_ym2_image image;
    {
        source_bytes source;
        if (const status_code read = read_source(argv[1], packed_dump_bytes_worth_reading, source);
            read != status_code::ok) {
            return read;
        }
        unsigned frame_count = 0;
        if (regthaw_frame_count(source.data.get(), source.size, &frame_count) != REGTHAW_OK) {
            return status_code::source_too_short;
        }
        if (!allocate_raw_ym2(image, frame_count)) {
            return status_code::out_of_memory;
        }
        if (const status_code decoded =
                status_of_decoding(regthaw_decode(source.data.get(), source.size, image.planes(),
                                                  image.size - ym2_magic.size(), nullptr));
            decoded != status_code::ok) {
            return decoded;
        }
    } // the source's bytes are released before the output is written
    return write_raw_ym2(argv[2], image);
}
