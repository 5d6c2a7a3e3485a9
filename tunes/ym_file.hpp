// YM files, the recordings that YM players read: YM2!, YM3!, YM3b, YM5! and YM6!, read from
// bytes in memory (an LHA archive already unpacked). Every length a file states is checked
// against the bytes that are there; nothing is read past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tune.hpp"
#include "tune_status.hpp"

// YM5! and YM6! frames hold 16 registers: the chip's 14 and two that drive effects.
inline constexpr std::size_t ym_register_count = 16;

// Whether bytes start with the magic of a kind of YM file of register frames, read or
// refused: YM2! to YM6! and YM3b.
bool is_ym_file(std::span<const std::uint8_t> file);

// Reads a whole YM file. Returns ok; too_short without a whole magic; unknown_kind or
// old_kind, with the magic in details; check_missing; truncated when the file ends before
// what its header announces; out_of_memory.
tune_status read_ym_file(std::span<const std::uint8_t> file, tune& tune, tune_details& details);
