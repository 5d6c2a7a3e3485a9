// Rescaling periods to a clock, and frames to a rate.
#include "retune.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <vector>

namespace {

// A period of the chip: its registers, low bits first, and how many bits each gives.
struct period_field {
    std::size_t low_register;
    std::size_t high_register; // = low_register where one register holds it all
    unsigned low_bits;
    unsigned high_bits;
};
constexpr std::array<period_field, 5> periods = {{
    {0, 1, 8, 4},   // tone A, 12 bits
    {2, 3, 8, 4},   // tone B
    {4, 5, 8, 4},   // tone C
    {6, 6, 5, 0},   // noise, 5 bits
    {11, 12, 8, 8}, // envelope, 16 bits
}};

std::uint32_t mask_of(unsigned bits) {
    return (1u << bits) - 1;
}

} // namespace

std::uint64_t retune_clock(tune& tune, std::uint32_t clock_hz) {
    std::uint64_t clamped = 0;
    const std::uint64_t from = tune.clock_hz;
    if (from == 0 || from == clock_hz) {
        tune.clock_hz = clock_hz;
        return 0;
    }
    for (std::uint32_t f = 0; f < tune.frame_count && f < tune.registers[0].size(); ++f) {
        for (const period_field& p : periods) {
            std::uint8_t& low = tune.registers[p.low_register][f];
            std::uint8_t& high = tune.registers[p.high_register][f];
            const bool split = p.high_register != p.low_register;
            const std::uint32_t period = (low & mask_of(p.low_bits)) |
                                         (split ? (high & mask_of(p.high_bits)) << p.low_bits : 0);
            const std::uint32_t largest = mask_of(p.low_bits + p.high_bits);
            // The same pitch on the other clock: period * clock_hz / from, to the nearest.
            std::uint64_t scaled = (std::uint64_t{period} * clock_hz + from / 2) / from;
            if (scaled > largest) {
                scaled = largest;
                ++clamped;
            }
            low = static_cast<std::uint8_t>((low & ~mask_of(p.low_bits)) |
                                            (scaled & mask_of(p.low_bits)));
            if (split) {
                high = static_cast<std::uint8_t>((high & ~mask_of(p.high_bits)) |
                                                 (scaled >> p.low_bits & mask_of(p.high_bits)));
            }
        }
    }
    tune.clock_hz = clock_hz;
    return clamped;
}

bool resample_rate(tune& tune, std::uint32_t rate_hz) {
    const std::uint64_t from = tune.rate_hz;
    if (from == 0 || from == rate_hz || rate_hz == 0) {
        tune.rate_hz = rate_hz == 0 ? tune.rate_hz : rate_hz;
        return true;
    }
    const std::uint64_t source_frames =
        std::min<std::uint64_t>(tune.frame_count, tune.registers[0].size());
    // As long as before: the frames that begin before the source's end.
    const std::uint64_t frames = (source_frames * rate_hz + from - 1) / from;
    if (frames > std::numeric_limits<std::size_t>::max()) {
        return false; // more frames than this machine can hold
    }
    std::array<std::vector<std::uint8_t>, tune_register_count> resampled;
    try {
        for (std::size_t r = 0; r < tune_register_count; ++r) {
            if (!tune.registers[r].empty()) {
                resampled[r].resize(static_cast<std::size_t>(frames));
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Output frame k takes the state of source frame at(k), playing at k / rate_hz seconds.
    // A source frame's envelope restart goes into the first output frame that takes that
    // frame or, where none takes it, a later one: frame k gathers the restarts of the source
    // frames after at(k - 1) up to at(k), and the last frame those to the source's end.
    const auto at = [from, rate_hz](std::uint64_t k) { return k * from / rate_hz; };
    for (std::size_t k = 0; k < frames; ++k) {
        const std::uint64_t taken = at(k);
        const std::uint64_t first = k == 0 ? 0 : at(k - 1) + 1;
        const std::uint64_t end = k + 1 == frames ? source_frames : taken + 1;
        for (std::size_t r = 0; r < tune_register_count; ++r) {
            if (!resampled[r].empty() && r != envelope_shape_register) {
                resampled[r][k] = tune.registers[r][static_cast<std::size_t>(taken)];
            }
        }
        std::uint8_t shape = no_envelope_write;
        for (std::uint64_t j = first; j < end; ++j) {
            const std::uint8_t written =
                tune.registers[envelope_shape_register][static_cast<std::size_t>(j)];
            if (written != no_envelope_write) {
                if (shape != no_envelope_write) {
                    ++tune.losses.collapsed_writes;
                }
                shape = written;
            }
        }
        resampled[envelope_shape_register][k] = shape;
    }
    tune.registers = std::move(resampled);
    tune.frame_count = static_cast<std::uint32_t>(frames);
    tune.rate_hz = rate_hz;
    // The loop's frame, at the new rate: the first output frame that takes the source's.
    tune.loop_frame =
        static_cast<std::uint32_t>((std::uint64_t{tune.loop_frame} * rate_hz + from - 1) / from);
    return true;
}

tune_status retune_as_asked(tune& tune, std::uint32_t clock_hz, std::uint32_t rate_hz,
                            std::uint64_t most_frames, retuning& done, tune_details& details) {
    done = retuning{};
    if (rate_hz != 0 && tune.rate_hz != 0 && tune.rate_hz != rate_hz) {
        done.resampled_from_hz = tune.rate_hz;
        done.frames_before = tune.frame_count;
        // In 128 bits: a log's count of frames may be near 64 of them.
        __extension__ using wide = unsigned __int128;
        const wide frames = (wide{tune.frame_count} * rate_hz + tune.rate_hz - 1) / tune.rate_hz;
        if (frames > most_frames || tune.frame_count > tune.registers[0].size()) {
            details.number = static_cast<std::uint64_t>(
                std::max<wide>(std::min<wide>(frames, UINT64_MAX), wide{most_frames} + 1));
            return tune_status::too_many_frames;
        }
        if (!resample_rate(tune, rate_hz)) {
            return tune_status::out_of_memory;
        }
    }
    if (clock_hz != 0 && tune.clock_hz != clock_hz) {
        done.retuned_from_hz = tune.clock_hz;
        done.clamped_periods = retune_clock(tune, clock_hz);
    }
    return tune_status::ok;
}
