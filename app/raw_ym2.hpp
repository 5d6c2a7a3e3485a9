// The raw YM2 file: the magic "YM2!", then for registers 0 to 13 in order the register's
// value in every frame. No other header field, no trailer, no compression.
#pragma once

#include <sys/uio.h>

#include <array>
#include <cstdint>

#include "register_planes.hpp"

inline constexpr std::array<char, 4> ym2_magic = {'Y', 'M', '2', '!'};

// The file's parts in order: the magic, then the first frame_count bytes of each plane.
using raw_ym2_parts = std::array<iovec, 1 + register_count>;
raw_ym2_parts raw_ym2_parts_of(const register_planes& planes);

// Writes the whole file to the open file descriptor destination, in as few system calls as
// the kernel allows. Returns whether every byte was written.
bool write_raw_ym2(int destination, const register_planes& planes);
