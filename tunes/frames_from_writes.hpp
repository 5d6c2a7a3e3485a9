// Frames from a log of register writes, as PSG and VGM files record them: the registers hold
// their values from frame to frame, and a frame is their state at its end. Several writes to
// one register within a frame keep the last, the others counted; register 13 is its last
// value written in the frame, or no_envelope_write where none was (a written 0xFF is kept as
// 0x0F, the same shape, so that it never reads as no write).
#pragma once

#include <array>
#include <cstdint>

#include "tune.hpp"

// The most frames that are kept: sixteen times what a dump holds, so that a log may be
// resampled to a rate sixteen times lower. More are counted, so that a file that says it
// plays for hours is told as too long without being held.
inline constexpr std::uint32_t most_frames_kept = 16 * 65536;

struct frames_from_writes {
    tune& into;                                            // its registers and losses
    std::array<std::uint8_t, chip_register_count> state{}; // every register as last written
    std::array<bool, chip_register_count> written{};       // written in the open frame
    std::uint64_t frames = 0;                              // frames closed so far
};

// Writes value into register (0 to 15) in the open frame: 14 and 15, the chip's I/O ports,
// are counted and left out.
void write_register(frames_from_writes& log, unsigned register_number, std::uint8_t value);

// Closes the open frame and count - 1 more, in which nothing is written (count at least 1):
// in time and memory bounded by the frames kept, whatever the count. Returns false when
// memory runs out.
bool close_frames(frames_from_writes& log, std::uint64_t count = 1);

// Sets the tune's frame count from the frames closed (as many as are kept, at most; the
// count itself saturates at UINT32_MAX).
void finish_frames(frames_from_writes& log);
