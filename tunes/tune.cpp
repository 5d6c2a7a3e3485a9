// The tune record's frames.
#include "tune.hpp"

#include <limits>
#include <new>

bool allocate_frames(tune& tune, std::size_t register_count, std::uint64_t frame_count) {
    if (frame_count > std::numeric_limits<std::size_t>::max()) {
        return false; // more than this machine's memory can hold
    }
    try {
        for (std::size_t r = 0; r < tune.registers.size(); ++r) {
            tune.registers[r].assign(r < register_count ? static_cast<std::size_t>(frame_count) : 0,
                                     0);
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
