// A YM file as users have it: raw, or the one file of an LHA archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ym_file.hpp"
#include "ym_status.hpp"

// The most bytes of a YM file that are read or unpacked: far more than the 16 registers of
// 65535 frames and their digidrums, far less than what would exhaust memory.
inline constexpr std::size_t largest_ym_file = std::size_t{64} << 20;

// Reads the tune in source, unpacking it first when source is an LHA archive. Returns what
// read_ym_file or unpack_single_file returns.
ym_status read_ym_source(std::span<const std::uint8_t> source, ym_tune& tune, ym_details& details);
