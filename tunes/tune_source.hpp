// A YM file as users have it: raw, or the one file of an LHA archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tune_status.hpp"
#include "ym_file.hpp"

// The most bytes of a YM file that are read or unpacked: far more than the 16 registers of
// 65535 frames and their digidrums, far less than what would exhaust memory.
inline constexpr std::size_t largest_tune_file = std::size_t{64} << 20;

// Reads the tune in source, unpacking it first when source is an LHA archive. Returns what
// read_ym_file or unpack_single_file returns.
tune_status read_tune_source(std::span<const std::uint8_t> source, tune& tune,
                             tune_details& details);
