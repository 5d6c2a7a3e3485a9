// The tune record's frames.
#include "tune.hpp"

#include <new>

bool allocate_frames(tune& tune, std::size_t register_count, std::size_t frame_count) {
    try {
        for (std::size_t r = 0; r < tune.registers.size(); ++r) {
            tune.registers[r].assign(r < register_count ? frame_count : 0, 0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
