// Writes packed register dumps, the inverse of decode_packed_dump, in the fewest bits that
// the format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "register_planes.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

enum class packing_status {
    ok,
    plane_too_short,  // the planes' room is less than frame_count
    value_too_wide,   // a value does not fit its register's width
    buffer_too_small, // the dump does not fit the bytes given: none of them is written
    out_of_memory,    // the writer's working memory cannot be had
};

// The most bytes that a dump of frame_count frames takes in the fewest bits: its header and,
// for every block, each register's longest section that the fewest bits can need (its first
// bit and 128 literals, which any coding at least matches).
std::size_t packed_dump_encode_bound(std::uint16_t frame_count);

// Writes a whole packed dump of frame_count frames (the header and the bit stream), from
// planes whose values fit their registers' widths, into out, in the fewest bits that decode
// to the frames: each register's sections are chosen together across its blocks, since a
// section's last copy may run past row 127 and leave the current value that the next
// section starts with. No other packed dump of these frames has fewer bits. The last byte
// is filled with 0 bits; written gets the dump's size. Its working memory comes from the C
// library's heap and goes back before it returns.
packing_status write_packed_dump(const const_register_planes& planes, std::uint16_t frame_count,
                                 std::span<std::uint8_t> out, std::size_t& written);

} // namespace regthaw_core
