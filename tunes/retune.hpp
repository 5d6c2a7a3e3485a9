// Retuning a tune on request: its periods rescaled to another chip clock, and its frames
// resampled to another frame rate.
#pragma once

#include <cstdint>

#include "tune.hpp"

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
