// Writes packed register dumps: the inverse of decode_packed_dump. The tests, the fuzzers,
// the benchmarks and the examples make their packed dumps with it; the tool itself only
// reads them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "register_planes.hpp"

// The frames to pack: frame f of register r is planes[r][f]. Each span holds at least
// frame_count values, and each value fits its register's width.
using frame_planes = std::array<std::span<const std::uint8_t>, register_count>;

enum class packing_mode {
    shortest, // the fewest bits for every register section
    varied,   // a seeded random choice among all the codes that give the same frames
};

enum class packing_status {
    ok,
    plane_too_short, // a plane holds fewer than frame_count values
    value_too_wide,  // a value does not fit its register's width
};

// Writes a whole packed dump of frame_count frames (the header and the bit stream) into
// out, replacing what it held. seed drives the varied mode and is ignored by the shortest.
// The last byte is filled with 0 bits.
packing_status write_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                 packing_mode mode, std::uint64_t seed,
                                 std::vector<std::uint8_t>& out);

// Appends the two header bytes of a packed dump of frame_count frames, low byte first.
void append_frame_count(std::vector<std::uint8_t>& out, std::uint16_t frame_count);

// Appends bit fields to a byte vector, most significant bit first, as the bit reader takes
// them: for writing streams code by code.
struct bit_writer {
    std::vector<std::uint8_t>* bytes; // where whole bytes go
    unsigned pending = 0;             // bits not yet in a whole byte, in the low bits
    unsigned pending_bits = 0;        // how many, 0 to 7
};

// Appends the low bit_count bits of value (up to 32), its highest first.
void put_bits(bit_writer& writer, std::uint32_t value, unsigned bit_count);

// Fills the last byte with 0 bits.
void flush_bits(bit_writer& writer);
