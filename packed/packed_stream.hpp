// Decoding a packed dump a block at a time, from input that arrives in pieces of any size,
// in a state of fixed size: a copy reaches at most 128 rows back, into the block before, so
// that block is all the history kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "packed_dump.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// The most bytes that one block's codes can take, from any bit of a byte on: 14 sections
// of the longest coding, after up to 7 bits of a byte already taken.
inline constexpr std::size_t stream_block_bytes =
    (7 + register_count * longest_section_bits + 7) / 8;

// Blocks that a streaming decoder's rows hold before the last one moves to the front.
inline constexpr std::size_t stream_slots = 4;

struct packed_stream {
    enum class phase : std::uint8_t { header, blocks, ended, failed };
    phase at = phase::header;
    decode_status failure = decode_status::ok; // what ended it, when it failed
    std::array<std::uint8_t, header_bytes> header{};
    std::size_t header_have = 0; // header bytes taken so far
    std::uint16_t frame_count = 0;
    std::size_t block_base = 0;        // the next block's first frame
    bool windows_hold_a_block = false; // the last call handed out the block at slot
    std::size_t bytes_allowed = 0;     // stream bytes that may still be taken: no dump
                                       // of frame_count frames needs more
    unsigned bit_offset = 0;           // bits of pending[0] already taken
    std::size_t pending_size = 0;      // bytes in pending
    std::array<std::uint8_t, stream_block_bytes> pending{}; // stream bytes not yet decoded
    std::array<std::uint8_t, register_count> current_value{};
    // Each register's rows: slot 0 holds the block before the first of stream_slots blocks
    // that follow it in slots 1 on, the last with room after it for a copy to run on into.
    // Only when the last slot has been handed out does it move to slot 0: a block's
    // history is the slot before it.
    std::array<std::array<std::uint8_t, (stream_slots + 2) * block_rows>, register_count> windows{};
    std::size_t slot = 1; // where the next block goes
};

// What one call of decode_stream gives.
enum class stream_step { needs_input, block, ended, failed };

struct stream_block {
    const_register_planes rows; // the block's rows, room for the 128
    std::size_t first_frame = 0;
    std::size_t frames = 0; // of them real: 1 to 128
};

// Puts the stream in its starting state.
void reset_stream(packed_stream& stream);

// Takes bytes of input (consumed tells how many) and decodes the next block once it has
// the bytes that the block can need, or once input_ends says that no more follow. A block
// handed out stays valid until the next call. On failed, stream.failure says why
// (source_too_short or source_truncated) and only a reset starts it again.
stream_step decode_stream(packed_stream& stream, std::span<const std::uint8_t> input,
                          bool input_ends, std::size_t& consumed, stream_block& block);

} // namespace regthaw_core
