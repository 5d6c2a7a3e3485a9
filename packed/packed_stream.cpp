#include "packed_stream.hpp"

#include <algorithm>
#include <cstring>

#include "bit_reader.hpp"

namespace {

stream_step fail(packed_stream& stream, status_code why) {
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

// Moves each window's block into its place as the block before the next one.
void move_windows_on(packed_stream& stream) {
    for (block_window& window : stream.windows) {
        std::memcpy(window.data(), window.data() + block_rows, block_rows);
    }
    stream.windows_hold_a_block = false;
}

} // namespace

void reset_stream(packed_stream& stream) {
    stream.at = packed_stream::phase::header;
    stream.failure = status_code::ok;
    stream.header_have = 0;
    stream.frame_count = 0;
    stream.block_base = 0;
    stream.windows_hold_a_block = false;
    stream.bytes_allowed = 0;
    stream.bit_offset = 0;
    stream.pending_size = 0;
    stream.current_value.fill(0);
    // Rows before frame 0 read 0.
    for (block_window& window : stream.windows) {
        std::fill_n(window.begin(), block_rows, std::uint8_t{0});
    }
}

stream_step decode_stream(packed_stream& stream, std::span<const std::uint8_t> input,
                          bool input_ends, std::size_t& consumed, stream_block& block) {
    consumed = 0;
    if (stream.at == packed_stream::phase::failed) {
        return stream_step::failed;
    }
    if (stream.at == packed_stream::phase::header && !take_header(stream, input, consumed)) {
        return input_ends ? fail(stream, status_code::source_too_short) : stream_step::needs_input;
    }
    if (stream.windows_hold_a_block) {
        move_windows_on(stream);
    }
    if (stream.at == packed_stream::phase::ended) {
        return stream_step::ended;
    }
    // Take what the block can need, and no byte that no dump of these frames needs.
    const auto rest = input.subspan(consumed);
    const std::size_t wanted =
        std::min(stream_block_bytes, stream.pending_size + stream.bytes_allowed);
    const std::size_t take = std::min(
        {rest.size(), wanted - std::min(wanted, stream.pending_size), stream.bytes_allowed});
    std::memcpy(stream.pending.data() + stream.pending_size, rest.data(), take);
    stream.pending_size += take;
    stream.bytes_allowed -= take;
    consumed += take;
    const bool all_in = input_ends && consumed == input.size();
    if (stream.pending_size < wanted && !all_in) {
        return stream_step::needs_input;
    }
    bit_reader reader;
    start_bit_reader(reader, {stream.pending.data(), stream.pending_size});
    (void)read_bits(reader, stream.bit_offset);
    if (!decode_block_in_windows(reader, stream.windows, stream.block_base, stream.frame_count,
                                 stream.current_value)) {
        return fail(stream, status_code::source_truncated);
    }
    const std::size_t taken = bits_taken(reader, stream.pending_size);
    const std::size_t whole_bytes = taken / 8;
    std::memmove(stream.pending.data(), stream.pending.data() + whole_bytes,
                 stream.pending_size - whole_bytes);
    stream.pending_size -= whole_bytes;
    stream.bit_offset = static_cast<unsigned>(taken % 8);
    for (std::size_t r = 0; r < register_count; ++r) {
        block.registers[r] = stream.windows[r].data() + block_rows;
    }
    block.first_frame = stream.block_base;
    block.frames = std::min(block_rows, std::size_t{stream.frame_count} - stream.block_base);
    stream.block_base += block_rows;
    stream.windows_hold_a_block = true;
    if (stream.block_base >= stream.frame_count) {
        stream.at = packed_stream::phase::ended;
    }
    return stream_step::block;
}
