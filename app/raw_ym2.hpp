// The raw YM2 file: the magic "YM2!", then for registers 0 to 13 in order the register's
// value in every frame. No other header field, no trailer, no compression.
#pragma once

#include <array>

#include "register_planes.hpp"
#include "status.hpp"

inline constexpr std::array<char, 4> ym2_magic = {'Y', 'M', '2', '!'};

// Creates or replaces the file at destination_path with the magic and the first
// frame_count bytes of each plane, written in one go (replace_destination). Returns ok,
// destination_open_failed or destination_write_failed.
status_code write_raw_ym2(const char* destination_path, const register_planes& planes);
