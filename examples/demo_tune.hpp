// Frames for the packed dump writer: a short chiptune, composed frame by frame as the sound
// chip's 14 registers (a melody on channel A, a bass on channel B played through the
// envelope, and a noise drum on channel C, looping every 16 bars).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "regthaw.h"

// Frame f of register r is frames[r][f].
using register_frames = std::array<std::vector<std::uint8_t>, REGTHAW_REGISTER_COUNT>;

// The first frame_count frames of the tune, at 50 frames a second.
register_frames compose_demo_tune(std::uint16_t frame_count);
