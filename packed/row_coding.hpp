// Coding a packed register dump row by row: the row codes as a coder chooses them, the bit
// writer that puts them into a dump, and the table of the rows that a copy may repeat. The
// writer codes with them in the fewest bits; the tests' random coder and the benchmarks'
// streams with them too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "packed_dump.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// One row code, as a coder chooses it.
enum class code_kind : std::uint8_t { repeat, literal, copy };
struct row_code {
    code_kind kind = code_kind::repeat;
    std::uint8_t value = 0;    // of a literal
    std::uint8_t distance = 0; // of a copy, 1 to copy_reach
    std::uint8_t count = 0;    // of a copy, 1 to block_rows
};
static_assert(copy_reach <= UINT8_MAX && block_rows <= UINT8_MAX, "a copy's fields fit a byte");

constexpr row_code repeat_row() {
    return {code_kind::repeat};
}
constexpr row_code literal_row(std::uint8_t value) {
    return {code_kind::literal, value};
}
// A copy of count rows from distance rows back.
constexpr row_code copy_rows_back(std::size_t distance, std::size_t count) {
    return {code_kind::copy, 0, static_cast<std::uint8_t>(distance),
            static_cast<std::uint8_t>(count)};
}

// The rows that a code takes.
constexpr std::size_t rows_of(const row_code& code) {
    return code.kind == code_kind::copy ? code.count : 1;
}

// The bits that each code takes, for a register whose literals are width bits wide.
inline constexpr unsigned repeat_bit_cost = 1;
constexpr unsigned literal_bit_cost(unsigned width) {
    return 2 + width;
}
inline constexpr unsigned copy_bit_cost = longest_row_code_bits; // the code and its fields

// Puts bit fields into bytes, most significant bit first, as the bit reader takes them.
// Bits past the end of bytes are counted but not put.
struct bit_writer {
    std::span<std::uint8_t> bytes;
    std::size_t at = 0;        // whole bytes put so far
    std::uint64_t pending = 0; // bits not yet in a whole byte, in the low bits
    unsigned pending_bits = 0; // how many, 0 to 7
};

// Puts the low bit_count bits of value (up to 32), its highest first.
inline void put_bits(bit_writer& writer, std::uint32_t value, unsigned bit_count) {
    writer.pending = writer.pending << bit_count | (value & ((std::uint64_t{1} << bit_count) - 1));
    writer.pending_bits += bit_count;
    while (writer.pending_bits >= 8) {
        writer.pending_bits -= 8;
        if (writer.at < writer.bytes.size()) {
            writer.bytes[writer.at] =
                static_cast<std::uint8_t>(writer.pending >> writer.pending_bits);
        }
        ++writer.at;
    }
    writer.pending &= (std::uint64_t{1} << writer.pending_bits) - 1;
}

// Fills the last byte with 0 bits. Returns the bytes that the writer has put in all, or
// would have where bytes had too few.
inline std::size_t flush_bits(bit_writer& writer) {
    if (writer.pending_bits > 0) {
        put_bits(writer, 0, 8 - writer.pending_bits);
    }
    return writer.at;
}

// Puts the header of a dump of frame_count frames: low byte first.
inline void put_frame_count(bit_writer& writer, std::uint16_t frame_count) {
    put_bits(writer, frame_count & 0xFFu, 8);
    put_bits(writer, static_cast<std::uint32_t>(frame_count >> 8), 8);
}

// Puts one row code of a register whose literals are width bits wide.
inline void put_code(bit_writer& writer, const row_code& code, unsigned width) {
    switch (code.kind) {
    case code_kind::repeat:
        put_bits(writer, repeat_code, 1);
        break;
    case code_kind::literal:
        put_bits(writer, literal_code, 2);
        put_bits(writer, code.value, width);
        break;
    case code_kind::copy:
        put_bits(writer, copy_code, 2);
        put_bits(writer, static_cast<std::uint32_t>(copy_reach - code.distance), copy_offset_bits);
        put_bits(writer, static_cast<std::uint32_t>(code.count - 1u), copy_length_bits);
        break;
    }
}

// A match that runs to the last row that has to hold a frame: any count copies it.
inline constexpr std::uint16_t open_match = UINT16_MAX;

// One block of one register, as a coder sees it.
struct register_section {
    std::span<const std::uint8_t> frames; // the register's values in every frame
    std::size_t base = 0;                 // the block's first frame
    std::size_t needed = 0;               // its rows that hold frames; the others may take any
                                          // value
    std::uint8_t current_value = 0;       // the decoder's, as the section starts (for a
                                          // coder that follows it)
    unsigned width = 0;                   // of a literal
    // match[i][d - 1]: how many rows from row i on equal the rows d earlier (0 before
    // frame 0), up to the last needed row; open_match when they all do.
    std::array<std::array<std::uint16_t, copy_reach>, block_rows + 1> match;
};

// Fills the match table of s for its base, needed rows and frames.
void find_matches(register_section& s);

} // namespace regthaw_core
