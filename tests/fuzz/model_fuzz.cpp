// Fuzz target: any bytes at all, decoded by every decoder that ships (inside, into planes of
// exactly the frames and with spare rows; regthaw_decode; the stream decoder in pieces) and
// by the plain model, which shares no code with them and reads every code bit by bit. They
// must agree on whether the dump is cut short and on every frame that the model decodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoders.hpp"
#include "packed_dump.hpp"

using namespace regthaw_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_bytes) {
        return 0;
    }
    if (!differences_from_the_plain_model(std::vector<std::uint8_t>(data, data + size)).empty()) {
        std::abort();
    }
    return 0;
}
