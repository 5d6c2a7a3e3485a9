// A tune as users have it: a YM, VTX, PSG or VGM file, raw, packed by gzip (VGZ is VGM's), or
// the one file of an LHA archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tune.hpp"
#include "tune_status.hpp"

// The most bytes of a tune's file that are read or unpacked: far more than the 16 registers
// of 65535 frames and their digidrums, far less than what would exhaust memory.
inline constexpr std::size_t largest_tune_file = std::size_t{64} << 20;

// Whether a reader knows source by its first bytes: an LHA archive, a gzip stream, or a YM,
// VTX, PSG or VGM file. What no reader knows may be something else, such as a packed dump.
bool is_tune_source(std::span<const std::uint8_t> source);

// Reads the tune in source, unpacking it first when source is an LHA archive, by the kind
// that its first bytes say. Returns what unpack_single_file or the file's reader returns;
// unknown_kind, as read_ym_file, for a kind that no reader takes.
// A VGM file's frames are taken at rate_hz where it is not 0.
tune_status read_tune_source(std::span<const std::uint8_t> source, tune& tune,
                             tune_details& details, std::uint32_t rate_hz = 0);
