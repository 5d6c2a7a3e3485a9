// Writes packed register dumps, the inverse of decode_packed_dump, in the fewest bits that
// the format allows. The row codes and the match table are here for coders of other kinds
// (the tests' own random one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "packed_dump.hpp"
#include "register_planes.hpp"

// The frames to pack: frame f of register r is planes[r][f]. Each span holds at least
// frame_count values, and each value fits its register's width.
using frame_planes = std::array<std::span<const std::uint8_t>, register_count>;

enum class packing_status {
    ok,
    plane_too_short, // a plane holds fewer than frame_count values
    value_too_wide,  // a value does not fit its register's width
};

// Writes a whole packed dump of frame_count frames (the header and the bit stream) into
// out, replacing what it held, in the fewest bits that decode to the frames: each
// register's sections are chosen together across its blocks, since a section's last copy
// may run past row 127 and leave the current value that the next section starts with. No
// other packed dump of these frames has fewer bits. The last byte is filled with 0 bits.
packing_status write_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                 std::vector<std::uint8_t>& out);

// One row code, as a coder chooses it.
enum class code_kind : std::uint8_t { repeat, literal, copy };
struct row_code {
    code_kind kind = code_kind::repeat;
    std::uint8_t value = 0;   // of a literal
    std::size_t distance = 0; // of a copy, 1 to copy_reach
    std::size_t count = 0;    // of a copy, 1 to block_rows
};

// A match that runs to the last row that has to hold a frame: any count copies it.
inline constexpr std::uint16_t open_match = UINT16_MAX;

// One block of one register, as the coder sees it.
struct register_section {
    std::span<const std::uint8_t> frames; // the register's values in every frame
    std::size_t base = 0;                 // the block's first frame
    std::size_t needed = 0;               // its rows that hold frames; the others may take any
                                          // value
    std::uint8_t current_value = 0;       // the decoder's, as the section starts (for a
                                          // coder that follows it)
    unsigned width = 0;                   // of a literal
    // match[i][d - 1]: how many rows from row i on equal the rows d earlier (0 before
    // frame 0), up to the last needed row; open_match when they all do. Filled by
    // find_matches.
    std::array<std::array<std::uint16_t, copy_reach>, block_rows + 1> match;
};

// Fills s.match.
void find_matches(register_section& s);

// Appends the two header bytes of a packed dump of frame_count frames, low byte first.
void append_frame_count(std::vector<std::uint8_t>& out, std::uint16_t frame_count);
