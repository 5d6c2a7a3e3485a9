// The packed register dump: a 2-byte frame count, low byte first, then a bit stream that
// codes the frames in blocks of 128, each block register by register, 0 to 13.
//
// A register's section of a block starts with one bit:
//   0  unchanged block: all 128 rows take the register's current value
//   1  row codes follow until the block's 128 rows are coded (a copy may run past them):
//      0                       repeat:  the row takes the current value
//      1 1 value               literal: the row takes value (register_widths bits), which
//                                       becomes the current value
//      1 0 offset(7) length(7) copy:    length + 1 rows take, one by one, the same
//                                       register's values from 128 - offset rows earlier;
//                                       the last value copied becomes the current value
// Each register's current value is carried from block to block; it starts at 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bit_reader.hpp"
#include "register_planes.hpp"

// Frames in one block: every register is coded 128 rows at a time.
inline constexpr std::size_t block_rows = 128;
static_assert(block_rows <= plane_slack, "the last block must fit in the planes' slack");

// Bits of a literal value for registers 0 to 13.
inline constexpr std::array<unsigned, register_count> register_widths = {8, 4, 8, 4, 8, 4, 5,
                                                                         8, 5, 5, 5, 8, 8, 8};

// The first bit of a register section.
inline constexpr std::uint32_t unchanged_block_bit = 0; // the whole block repeats
inline constexpr std::uint32_t row_codes_bit = 1;       // row codes follow

// Row codes, read one bit at a time.
inline constexpr std::uint32_t repeat_code = 0b0;   // 1 bit
inline constexpr std::uint32_t literal_code = 0b11; // 2 bits, then the value
inline constexpr std::uint32_t copy_code = 0b10;    // 2 bits, then offset and length fields

// The copy's offset field: the rows are copied from 128 - offset rows earlier, so offset 0
// reaches back a whole block and offset 127 one row.
inline constexpr unsigned copy_offset_bits = 7;
inline constexpr std::size_t copy_reach = 128; // the distance of offset 0

// The copy's length field: length + 1 rows are copied, 1 to 128.
inline constexpr unsigned copy_length_bits = 7;

enum class packed_status {
    ok,
    too_short,  // the source ends before its two header bytes
    truncated,  // the bit stream ends before its codes do
    read_error, // the source could not be read
};

struct frame_count_result {
    packed_status status;
    std::uint16_t frame_count; // valid when status is ok
};

// Reads the two header bytes straight from source, leaving it where the bit stream begins.
frame_count_result read_frame_count(std::FILE* source);

// Decodes the whole bit stream into planes, allocated for frame_count. reader is in its
// starting state over the source, just past the header. Reads the bits the codes call for;
// when the source runs out or fails, stops at the end of that register section and
// returns why, the planes then partly decoded. Touches no memory outside the planes,
// whatever the stream holds.
packed_status decode_packed_dump(bit_reader& reader, register_planes& planes,
                                 std::uint16_t frame_count);
