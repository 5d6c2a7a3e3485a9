// The register planes: one byte array per sound-chip register, indexed by frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// The chip has 14 one-byte registers, numbered 0 to 13. That one order is used by the
// planes, by the packed stream of every block and by the YM2 output.
inline constexpr std::size_t register_count = 14;

// Bytes each plane carries beyond its last frame. The packed dump always codes its last
// block of 128 frames in full; the rows past the last frame land here and are never
// written out.
inline constexpr std::size_t plane_slack = 128;

// Byte f of plane r is the value of register r in frame f.
struct register_planes {
    std::uint16_t frame_count = 0; // frames recorded
    std::size_t plane_length = 0;  // bytes in each plane: frame_count + plane_slack
    std::array<std::unique_ptr<std::uint8_t[]>, register_count> plane;
};

// Allocates the 14 planes for frame_count frames, leaving their bytes uninitialised.
// Returns false, with the planes released, when memory runs out.
bool allocate_register_planes(register_planes& planes, std::uint16_t frame_count);
