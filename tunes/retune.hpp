// Retuning a tune on request: its periods rescaled to another chip clock, and its frames
// resampled to another frame rate.
#pragma once

#include <cstdint>

#include "tune.hpp"
#include "tune_status.hpp"

// Rescales every frame's tone (12-bit), noise (5-bit) and envelope (16-bit) periods from
// the tune's clock to clock_hz, each to the nearest, and makes clock_hz the tune's clock.
// Returns how many periods fell outside their registers' range and were clamped to it.
std::uint64_t retune_clock(tune& tune, std::uint32_t clock_hz);

// Resamples the frames from the tune's rate to rate_hz by time: frame k takes the state at
// k / rate_hz seconds, and the frames cover as long as before. A register-13 write (an
// envelope restart) goes into the first frame that takes its source frame (or a later one,
// where no frame takes it), and is kept unless another falls into the same frame; those are
// counted in the tune's collapsed writes. The loop frame moves to the first frame that takes
// the source's. Returns false when memory runs out.
bool resample_rate(tune& tune, std::uint32_t rate_hz);

// What retune_as_asked did to the tune.
struct retuning {
    std::uint32_t resampled_from_hz = 0; // not 0: the frames were resampled from this rate
    std::uint64_t frames_before = 0;
    std::uint32_t retuned_from_hz = 0; // not 0: the periods were rescaled from this clock
    std::uint64_t clamped_periods = 0; // periods outside their registers' range after it
};

// Retunes the tune as asked (0: not): its frames resampled to rate_hz (a VGM file's are
// read at it already), then its periods rescaled to clock_hz; done notes what it did.
// Returns ok; too_many_frames, with the frames that resampling would give in details'
// number, where they would be more than most_frames or than the tune holds; out_of_memory.
tune_status retune_as_asked(tune& tune, std::uint32_t clock_hz, std::uint32_t rate_hz,
                            std::uint64_t most_frames, retuning& done, tune_details& details);
