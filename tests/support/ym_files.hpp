// YM files written by the tests, of every kind that regfreeze reads, from frames of 16
// registers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class ym_file_kind { ym2, ym3, ym3b, ym4, ym5, ym6 };

// Frame f of register r is registers[r][f]; all 16 hold the same number of frames, and
// the kinds of 14 registers leave out registers 14 and 15.
using ym_registers = std::array<std::vector<std::uint8_t>, 16>;

struct ym_file_layout {
    ym_file_kind kind = ym_file_kind::ym6;
    bool interleaved = true;                      // YM5!, YM6!
    std::vector<std::vector<std::uint8_t>> drums; // YM5!, YM6!: digidrum samples
    std::string name = "Song", author = "Composer", comment = "Made by the tests";
    std::uint32_t loop_frame = 0;         // YM3b, YM5!, YM6!
    std::uint32_t clock_hz = 2'000'000;   // YM5!, YM6!
    std::uint16_t rate_hz = 50;           // YM5!, YM6!
    std::uint32_t header_frame_count = 0; // YM5!, YM6!: 0 says the real count
    std::vector<std::uint8_t> additional; // YM5!, YM6!: data before the digidrums
};

std::vector<std::uint8_t> ym_file_bytes(const ym_registers& registers,
                                        const ym_file_layout& layout);

// Frames with music-like changes in the 14 chip registers, every value within what the
// chip uses (register 13 at 0xFF where no envelope starts), registers 14 and 15 at 0; the
// same for the same seed.
ym_registers music_like_registers(std::size_t frame_count, std::uint64_t seed);
