// Fuzz target: any bytes at all, decoded as a whole packed dump. Whatever the bytes, the
// decoder must end with a status and touch nothing outside the source and the planes of
// exactly its frames; a dump that decodes has every frame whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <vector>

#include "packed_dump.hpp"

using namespace regthaw_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const frame_count_result header = read_frame_count({data, size});
    std::vector<std::uint8_t> planes(register_count * std::size_t{header.frame_count});
    std::size_t whole = 0;
    const decode_status status =
        decode_packed_dump({data, size}, planes_in(planes.data(), header.frame_count), whole);
    if (status != decode_status::ok && status != decode_status::source_too_short &&
        status != decode_status::source_truncated) {
        std::abort();
    }
    if ((status == decode_status::ok) !=
        (whole == header.frame_count && header.status == decode_status::ok)) {
        std::abort();
    }
    return 0;
}
