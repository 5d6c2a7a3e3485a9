// The tune record's frames.
#include "tune.hpp"

#include <new>

bool allocate_frames(tune& tune, std::size_t register_count, std::size_t frame_count) {
    try {
        for (std::size_t r = 0; r < tune.registers.size(); ++r) {
            // Registers from register_count on become empty, which resample_rate takes as absent;
            // frame_count is left to the caller.
            tune.registers[r].assign(r < register_count ? frame_count : 0, 0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const char* tune_format_name(tune_format format) {
    // Indexed by the enumerator's value, so the order must match tune_format: psg is 6, giving
    // "PSG".
    constexpr const char* names[] = {"YM2!", "YM3!", "YM3b", "YM5!", "YM6!", "VTX", "PSG", "VGM"};
    return names[static_cast<std::size_t>(format)];
}
