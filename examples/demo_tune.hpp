// Frames for the packed dump writer: a short chiptune, composed frame by frame as the sound
// chip's 14 registers (a melody on channel A, a bass on channel B played through the
// envelope, and a noise drum on channel C, looping every 16 bars), and random frames.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "packed_dump_writer.hpp"
#include "register_planes.hpp"

// Frame f of register r is frames[r][f].
using register_frames = std::array<std::vector<std::uint8_t>, register_count>;

// The first frame_count frames of the tune, at 50 frames a second.
register_frames compose_demo_tune(std::uint16_t frame_count);

// Frames of random values, each uniform over its register's width; the same for the same
// seed.
register_frames random_frames(std::uint16_t frame_count, std::uint64_t seed);

// The frames as the packed dump writer takes them.
frame_planes planes_of(const register_frames& frames);
