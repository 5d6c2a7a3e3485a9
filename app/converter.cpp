#include "converter.hpp"

#include <cstdint>

#include "packed_dump.hpp"
#include "raw_ym2.hpp"
#include "register_planes.hpp"
#include "source_file.hpp"

namespace {

// A packed dump is read no further than its frame count can need: first its header, then
// the most that a dump of that many frames can take.
std::size_t packed_dump_bytes_worth_reading(std::span<const std::uint8_t> read_so_far) {
    const frame_count_result header = read_frame_count(read_so_far);
    return header.status == status_code::ok ? packed_dump_size_limit(header.frame_count)
                                            : header_bytes;
}

} // namespace

status_code run_regthaw(int argc, const char* const* argv) {
    if (argc != 3) {
        return status_code::usage;
    }
    register_planes planes;
    {
        source_bytes source;
        if (const status_code read = read_source(argv[1], packed_dump_bytes_worth_reading, source);
            read != status_code::ok) {
            return read;
        }
        if (const status_code decoded = decode_packed_dump(source.bytes(), planes);
            decoded != status_code::ok) {
            return decoded;
        }
    } // the source's bytes are released before the output is written
    return write_raw_ym2(argv[2], planes);
}
