// Writes the demo tune as a packed register dump, in the fewest bits the format allows.
//   make_demo_tune destination.prd [frames]
// frames defaults to 1536, thirty seconds at 50 frames a second.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "demo_tune.hpp"
#include "regthaw.h"

// Composes the tune, encodes it in memory and only then opens the destination, so a failed
// encoding leaves an existing file untouched. Bad arguments exit with 2, a failed encoding or
// write with 1.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: make_demo_tune destination.prd [frames]\n", stderr);
        return 2;
    }
    const long frames = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1536;
    // Must come before the narrowing below, where 65536 would wrap to 0.
    if (frames < 0 || frames > 65535) {
        std::fputs("make_demo_tune: frames must be 0 to 65535\n", stderr);
        return 2;
    }
    const auto frame_count = static_cast<std::uint16_t>(frames);
    const register_frames tune = compose_demo_tune(frame_count);
    const std::uint8_t* registers[REGTHAW_REGISTER_COUNT];
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
        registers[r] = tune[r].data();
    }
    // A buffer of the bound's size always suffices, so the encoder cannot fail for lack of room;
    // the resize below cuts it to the bytes written.
    std::vector<std::uint8_t> packed(regthaw_encode_bound(frame_count));
    std::size_t size = 0;
    if (const int encoded =
            regthaw_encode(registers, frame_count, packed.data(), packed.size(), &size);
        encoded != REGTHAW_OK) {
        std::fprintf(stderr, "make_demo_tune: %s\n", regthaw_status_name(encoded));
        return 1;
    }
    packed.resize(size);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
    // Closing comes first in the condition so that it happens even after a short write; it can
    // also report buffered bytes that failed to reach the file.
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
