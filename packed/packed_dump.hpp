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
// Each register's current value is carried from block to block; it starts at 0. A copy
// that reaches back before frame 0 reads 0 there, and a copy never runs past the last
// block's 128 rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bit_reader.hpp"
#include "register_planes.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// Frames in one block: every register is coded 128 rows at a time.
inline constexpr std::size_t block_rows = 128;

// Bits of a literal value for registers 0 to 13.
inline constexpr std::array<unsigned, register_count> register_widths = {8, 4, 8, 4, 8, 4, 5,
                                                                         8, 5, 5, 5, 8, 8, 8};

// The header: the frame count, low byte first.
inline constexpr std::size_t header_bytes = 2;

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

// How decoding ended.
enum class decode_status {
    ok,
    source_too_short, // the dump ends before its two header bytes
    source_truncated, // the codes run past the end of the dump
    planes_too_small, // the planes have no room for the header's frame count
};

// The most bits a single row code takes: the copy code and its two fields.
inline constexpr unsigned longest_row_code_bits = 2 + copy_offset_bits + copy_length_bits;

// The most bits one register section takes: its first bit and 128 one-row copies.
inline constexpr unsigned longest_section_bits = 1 + block_rows * longest_row_code_bits;

// What the header says.
struct frame_count_result {
    decode_status status;      // ok, or source_too_short
    std::uint16_t frame_count; // valid when status is ok
};

// The frame count of a packed dump, from its first two bytes, low byte first.
frame_count_result read_frame_count(std::span<const std::uint8_t> source);

// The most bytes that a packed dump of frame_count frames can need: its header and, for
// every block, 14 register sections of the longest coding (a section bit and 128 copies).
// Bytes past these are never read.
std::size_t packed_dump_size_limit(std::uint16_t frame_count);

// The bit stream of the packed dump in source, whose header says frame_count: the bytes after
// the header, cut at packed_dump_size_limit(frame_count), the one place where the whole-dump
// decoders bound what they read.
inline std::span<const std::uint8_t> packed_dump_stream(std::span<const std::uint8_t> source,
                                                        std::uint16_t frame_count) {
    return source.first(std::min(source.size(), packed_dump_size_limit(frame_count)))
        .subspan(header_bytes);
}

// Decodes the whole packed dump in source (the header and the bit stream) into planes,
// whose room must hold the header's frame count: no row past it is written, and nothing is
// allocated. Reads the bits the codes call for and ignores whatever follows them, and no
// byte past packed_dump_size_limit, whatever source's size. frames_whole tells how many
// leading frames have all 14 registers decoded. Returns ok; source_too_short without the
// two header bytes; planes_too_small, decoding nothing; source_truncated when the codes run
// past the source's end (decoding then stops at the end of that register section). Touches
// no memory outside the planes, whatever the source holds.
decode_status decode_packed_dump(std::span<const std::uint8_t> source,
                                 const register_planes& planes, std::size_t& frames_whole);

// Decodes the block at block_base of a dump of frame_count frames. Register r's block goes
// to blocks.rows[r], which must have the block before it in the 128 bytes before and room
// for 256 rows from it; current_value carries each register's current value from block to
// block. Returns false, stopping at the end of that register section, when the codes run
// past the end of reader's source.
bool decode_block_at(bit_reader& reader, const register_planes& blocks, std::size_t block_base,
                     std::uint16_t frame_count,
                     std::array<std::uint8_t, register_count>& current_value);

// Measures the packed dump in source: section_bits[14 b + r] gets the bits of register r's
// section of block b (its first bit and its row codes), for each of the header's blocks;
// section_bits must hold 14 for each block. Reads what decode_packed_dump reads and returns
// what it returns (planes_too_small when section_bits is too small); blocks_whole tells how
// many leading blocks were measured, and the entries of the blocks after them are 0.
decode_status measure_packed_dump(std::span<const std::uint8_t> source,
                                  std::span<std::uint32_t> section_bits, std::size_t& blocks_whole);

} // namespace regthaw_core
