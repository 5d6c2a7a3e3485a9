// Fuzz target: any bytes, the first choosing the size of the pieces (1 to 256 bytes, or
// all at once for 0) in which the rest is streamed as a packed dump. Aborts unless the
// streaming decoder gives exactly what whole-buffer decoding gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "streams_alike.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = data[0] == 0 ? 0 : data[0];
    if (!streams_alike(data + 1, size - 1, chunk)) {
        std::abort();
    }
    return 0;
}
