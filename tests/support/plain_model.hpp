// The packed dump's decoding, row by row and bit by bit, with the tool's rules for what the
// format leaves open: a model that shares no code with the tool, and states the format's
// constants itself, so that a wrong constant in the tool cannot hide behind the same one
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How often a stream used each code and each kind of copy.
struct code_census {
    std::size_t unchanged_blocks = 0;
    std::size_t repeats = 0;
    std::size_t literals = 0;
    std::size_t copies = 0;
    std::size_t overlapping_copies = 0;     // more rows than their distance
    std::size_t copies_from_last_block = 0; // a source row in the block before
    std::size_t copies_before_frame_0 = 0;  // a source row before frame 0
    std::size_t copies_past_block_end = 0;  // rows past row 127
};

// Rows of a plane that no code wrote hold this.
inline constexpr std::uint8_t unwritten_row = 0xEE;

struct plain_decoding {
    bool truncated = false;                        // a bit was needed past the end
    std::size_t frame_count = 0;                   // from the header
    std::vector<std::vector<std::uint8_t>> planes; // 14, each frame_count + 128 long
    code_census census;
    std::size_t stream_bits = 0; // bits that the codes took, after the header
    // The bits of each section read whole, block after block, register after register.
    std::vector<std::size_t> section_bits;
};

// file holds at least the two header bytes.
plain_decoding decode_plainly(const std::vector<std::uint8_t>& file);
