// Fuzz target: any bytes at all, decoded by the decoder and by the plain model, which
// shares no code with it and reads every code bit by bit. The two must agree on whether
// the dump is cut short and on every row that the model decodes, whatever steps the
// decoder takes several codes in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "packed_dump.hpp"
#include "plain_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_bytes) {
        return 0;
    }
    register_planes planes;
    const decode_status status = decode_packed_dump({data, size}, planes);
    if (status == decode_status::out_of_memory) {
        return 0;
    }
    const plain_decoding plain = decode_plainly(std::vector<std::uint8_t>(data, data + size));
    if ((status == decode_status::source_truncated) != plain.truncated ||
        planes.plane_length != plain.planes[0].size()) {
        std::abort();
    }
    for (std::size_t r = 0; r < register_count; ++r) {
        for (std::size_t row = 0; row < planes.plane_length; ++row) {
            if (plain.planes[r][row] != unwritten_row &&
                plain.planes[r][row] != planes.plane[r][row]) {
                std::abort();
            }
        }
    }
    return 0;
}
