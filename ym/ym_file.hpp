// YM files, the recordings that YM players read: YM2!, YM3!, YM3b, YM5! and YM6!, read from
// bytes in memory (an LHA archive already unpacked). Every length a file states is checked
// against the bytes that are there; nothing is read past them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ym_status.hpp"

// YM5! and YM6! frames hold 16 registers: the chip's 14 and two that drive effects.
inline constexpr std::size_t ym_register_count = 16;

// What players assume where a file does not say: an Atari ST's chip at 50 frames a second.
inline constexpr std::uint32_t ym_default_clock_hz = 2'000'000;
inline constexpr std::uint16_t ym_default_rate_hz = 50;

enum class ym_kind { ym2, ym3, ym3b, ym5, ym6 };

struct ym_tune {
    ym_kind kind = ym_kind::ym3;
    std::uint32_t frame_count = 0;
    // Register r in frame f is registers[r][f]; registers 14 and 15 stay empty but in
    // YM5! and YM6!.
    std::array<std::vector<std::uint8_t>, ym_register_count> registers;
    std::uint32_t loop_frame = 0;
    std::uint32_t clock_hz = ym_default_clock_hz;
    std::uint16_t rate_hz = ym_default_rate_hz;
    std::uint16_t digidrum_count = 0;
    std::uint64_t digidrum_bytes = 0;
};

// Reads a whole YM file. Returns ok; too_short without a whole magic; unknown_kind or
// old_kind, with the magic in details; check_missing; truncated when the file ends before
// what its header announces; out_of_memory.
ym_status read_ym_file(std::span<const std::uint8_t> file, ym_tune& tune, ym_details& details);
