// The streaming decoder: input kept until a block's bytes are in, and the blocks' rows
// in slots that keep the block before as history.
#include "packed_stream.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "bit_reader.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

namespace {

stream_step fail(packed_stream& stream, decode_status why) {
    stream.at = packed_stream::phase::failed;
    stream.failure = why;
    return stream_step::failed;
}

// Takes the header's bytes; false while they are not all in.
bool take_header(packed_stream& stream, std::span<const std::uint8_t> input,
                 std::size_t& consumed) {
    const std::size_t take = std::min(header_bytes - stream.header_have, input.size());
    std::copy_n(input.begin(), take,
                stream.header.begin() + static_cast<std::ptrdiff_t>(stream.header_have));
    stream.header_have += take;
    consumed += take;
    if (stream.header_have < header_bytes) {
        return false;
    }
    stream.frame_count = read_frame_count(stream.header).frame_count;
    stream.bytes_allowed = packed_dump_size_limit(stream.frame_count) - header_bytes;
    stream.at =
        stream.frame_count == 0 ? packed_stream::phase::ended : packed_stream::phase::blocks;
    return true;
}

// Makes room for the next block after the one handed out: the next slot, or, after the
// last one, slot 1 again with the last block moved to slot 0 as its history.
void move_windows_on(packed_stream& stream) {
    if (stream.slot == stream_slots) {
        for (auto& rows : stream.windows) {
            std::memcpy(rows.data(), rows.data() + stream_slots * block_rows, block_rows);
        }
        stream.slot = 1;
    } else {
        ++stream.slot;
    }
    stream.windows_hold_a_block = false;
}

// Decodes the next block from bytes, whose first one holds the stream's next bit at
// bit_offset. Returns false when the codes run past the end of bytes; else taken_bits says
// how far they went from the first byte's first bit.
bool decode_block_from(packed_stream& stream, std::span<const std::uint8_t> bytes,
                       std::size_t& taken_bits) {
    bit_reader reader;
    start_bit_reader(reader, bytes);
    (void)read_bits(reader, stream.bit_offset);
    register_planes blocks;
    for (std::size_t r = 0; r < register_count; ++r) {
        blocks.rows[r] = stream.windows[r].data() + stream.slot * block_rows;
    }
    blocks.room = 2 * block_rows; // the block and the next slot, or the room after the last
    if (!decode_block_at(reader, blocks, stream.block_base, stream.frame_count,
                         stream.current_value)) {
        return false;
    }
    taken_bits = bits_taken(reader);
    return true;
}

// Keeps bytes of the input, taken, for a block that they do not hold whole.
void keep_pending(packed_stream& stream, std::span<const std::uint8_t> bytes,
                  std::size_t& consumed) {
    assert(stream.pending_size + bytes.size() <= stream.pending.size());
    if (!bytes.empty()) {
        std::memcpy(stream.pending.data() + stream.pending_size, bytes.data(), bytes.size());
    }
    stream.pending_size += bytes.size();
    stream.bytes_allowed -= bytes.size();
    consumed += bytes.size();
}

// How reading the next block's codes went.
enum class block_read { decoded, needs_input, truncated };

// Decodes the next block straight from rest, the input after what was taken, which most often
// holds the whole block: should the block run past its end, its bytes are kept and it is
// decoded again once more input has come.
block_read decode_from_input(packed_stream& stream, std::span<const std::uint8_t> rest,
                             bool input_ends, std::size_t& consumed, std::size_t& taken_bits) {
    const auto bytes = rest.first(std::min(rest.size(), stream.bytes_allowed));
    const auto values_before = stream.current_value;
    if (!decode_block_from(stream, bytes, taken_bits)) {
        if ((input_ends && bytes.size() == rest.size()) || bytes.size() == stream.bytes_allowed) {
            return block_read::truncated;
        }
        // The block needs more bytes than these, and none needs more than the pending buffer
        // holds: so these, with nothing pending before them, fit it.
        stream.current_value = values_before;
        keep_pending(stream, bytes, consumed);
        return block_read::needs_input;
    }
    const std::size_t whole_bytes = taken_bits / 8;
    consumed += whole_bytes;
    stream.bytes_allowed -= whole_bytes;
    return block_read::decoded;
}

// Decodes the next block from the bytes left over from the input before, and as many of
// rest's as the block can need after them.
block_read decode_from_pending(packed_stream& stream, std::span<const std::uint8_t> rest,
                               bool all_in_after_rest, std::size_t& consumed,
                               std::size_t& taken_bits) {
    const std::size_t had = stream.pending_size;
    const std::size_t wanted =
        std::min(stream_block_bytes, stream.pending_size + stream.bytes_allowed);
    const std::size_t take = std::min(rest.size(), wanted - std::min(wanted, had));
    keep_pending(stream, rest.first(take), consumed);
    const bool all_in = all_in_after_rest && take == rest.size();
    if (stream.pending_size < wanted && !all_in) {
        return block_read::needs_input;
    }
    if (!decode_block_from(stream, {stream.pending.data(), stream.pending_size}, taken_bits)) {
        return block_read::truncated;
    }
    const std::size_t whole_bytes = taken_bits / 8;
    if (whole_bytes >= had) {
        // The block ends in this input's bytes: those after it are given back, and the next
        // block comes straight from the input again.
        const std::size_t given_back = stream.pending_size - whole_bytes;
        consumed -= given_back;
        stream.bytes_allowed += given_back;
        stream.pending_size = 0;
    } else {
        std::memmove(stream.pending.data(), stream.pending.data() + whole_bytes,
                     stream.pending_size - whole_bytes);
        stream.pending_size -= whole_bytes;
    }
    return block_read::decoded;
}

// Hands out the block just decoded, which ended taken_bits into its bytes.
stream_step hand_out_block(packed_stream& stream, std::size_t taken_bits, stream_block& block) {
    stream.bit_offset = static_cast<unsigned>(taken_bits % 8);
    for (std::size_t r = 0; r < register_count; ++r) {
        block.rows.rows[r] = stream.windows[r].data() + stream.slot * block_rows;
    }
    block.rows.room = block_rows;
    block.first_frame = stream.block_base;
    block.frames = std::min(block_rows, std::size_t{stream.frame_count} - stream.block_base);
    stream.block_base += block_rows;
    stream.windows_hold_a_block = true;
    if (stream.block_base >= stream.frame_count) {
        stream.at = packed_stream::phase::ended;
    }
    return stream_step::block;
}

} // namespace

void reset_stream(packed_stream& stream) {
    stream.at = packed_stream::phase::header;
    stream.failure = decode_status::ok;
    stream.header_have = 0;
    stream.frame_count = 0;
    stream.block_base = 0;
    stream.windows_hold_a_block = false;
    stream.bytes_allowed = 0;
    stream.bit_offset = 0;
    stream.pending_size = 0;
    stream.current_value.fill(0);
    // Rows before frame 0 read 0.
    stream.slot = 1;
    for (auto& rows : stream.windows) {
        std::fill_n(rows.begin(), block_rows, std::uint8_t{0});
    }
}

stream_step decode_stream(packed_stream& stream, std::span<const std::uint8_t> input,
                          bool input_ends, std::size_t& consumed, stream_block& block) {
    consumed = 0;
    if (stream.at == packed_stream::phase::failed) {
        return stream_step::failed;
    }
    if (stream.at == packed_stream::phase::header && !take_header(stream, input, consumed)) {
        return input_ends ? fail(stream, decode_status::source_too_short)
                          : stream_step::needs_input;
    }
    if (stream.windows_hold_a_block) {
        move_windows_on(stream);
    }
    if (stream.at == packed_stream::phase::ended) {
        return stream_step::ended;
    }
    const auto rest = input.subspan(consumed);
    std::size_t taken_bits = 0;
    const block_read read =
        stream.pending_size == 0
            ? decode_from_input(stream, rest, input_ends, consumed, taken_bits)
            : decode_from_pending(stream, rest, input_ends, consumed, taken_bits);
    if (read == block_read::truncated) {
        return fail(stream, decode_status::source_truncated);
    }
    if (read == block_read::needs_input) {
        return stream_step::needs_input;
    }
    return hand_out_block(stream, taken_bits, block);
}

} // namespace regthaw_core
