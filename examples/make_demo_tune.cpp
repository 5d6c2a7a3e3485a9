// Writes the demo tune as a packed register dump, in the fewest bits the format allows.
//   make_demo_tune destination.prd [frames]
// frames defaults to 1536, thirty seconds at 50 frames a second.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "demo_tune.hpp"
#include "packed_dump_writer.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: make_demo_tune destination.prd [frames]\n", stderr);
        return 2;
    }
    const long frames = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 1536;
    if (frames < 0 || frames > 65535) {
        std::fputs("make_demo_tune: frames must be 0 to 65535\n", stderr);
        return 2;
    }
    const auto frame_count = static_cast<std::uint16_t>(frames);
    const register_frames tune = compose_demo_tune(frame_count);
    std::vector<std::uint8_t> packed;
    if (write_packed_dump(planes_of(tune), frame_count, packed) != packing_status::ok) {
        std::fputs("make_demo_tune: a register value does not fit its width\n", stderr);
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
