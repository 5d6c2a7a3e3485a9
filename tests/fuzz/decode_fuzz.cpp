// Fuzz target: any bytes at all, decoded as a whole packed dump. Whatever the bytes, the
// decoder must end with a status and touch nothing outside the source and the planes; a
// dump that decodes must fill every plane for its frame count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "packed_dump.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    register_planes planes;
    const decode_status status = decode_packed_dump({data, size}, planes);
    if (status == decode_status::ok &&
        planes.plane_length != std::size_t{planes.frame_count} + plane_slack) {
        std::abort();
    }
    if (status != decode_status::ok && status != decode_status::source_too_short &&
        status != decode_status::source_truncated && status != decode_status::out_of_memory) {
        std::abort();
    }
    return 0;
}
