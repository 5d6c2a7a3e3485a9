// A YM file as users have it: raw, or the one file of an LHA archive.
#pragma once

#include <cstdint>
#include <span>

#include "status.hpp"
#include "ym_file.hpp"

// Reads the tune in source, unpacking it first when source is an LHA archive. Returns what
// read_ym_file or unpack_single_file returns.
status_code read_ym_source(std::span<const std::uint8_t> source, ym_tune& tune,
                           status_details& details);
