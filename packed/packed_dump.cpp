#include "packed_dump.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

namespace {

// The most bits a single row code takes: the copy code and its two fields.
constexpr unsigned longest_row_code_bits = 2 + copy_offset_bits + copy_length_bits;
static_assert(longest_row_code_bits <= bit_peek_limit);
static_assert(2 + 8 <= longest_row_code_bits, "a literal fits in one row code's bits");

// The most bytes of the chunk that one register section can move into the window: its
// first bit and 128 one-row copies, plus what the window held before. A section starts
// on its fast path only when the chunk holds these bytes and the eight that the last
// refill loads, so that the fast path never checks the chunk's end.
constexpr std::size_t longest_section_bits = 1 + block_rows * longest_row_code_bits;
constexpr std::size_t fast_section_bytes = (longest_section_bits + bit_window_size + 7) / 8 + 8;

// The row codes, told apart by comparing the whole window: the next code is a literal
// (1 1) when the window is at least literal_window, a copy (1 0) when it is at least
// copy_window and less than literal_window, and a repeat (0) below that.
static_assert(literal_code == 0b11 && copy_code == 0b10 && repeat_code == 0b0);
constexpr std::uint64_t literal_window = std::uint64_t{literal_code} << (bit_window_size - 2);
constexpr std::uint64_t copy_window = std::uint64_t{copy_code} << (bit_window_size - 2);

// One register's plane and its length.
struct plane_span {
    std::uint8_t* bytes;
    std::size_t length;
};

// Rows dst to dst + count - 1 take, in increasing order, the values from distance rows
// earlier; when count exceeds distance, the distance values before dst repeat as a cycle.
// Rows whose source would lie before frame 0 take 0. The copy stops at the plane's end.
// Returns the last value written.
std::uint8_t copy_rows(plane_span plane, std::size_t dst, std::size_t distance, std::size_t count) {
    assert(dst < plane.length && distance > 0 && count > 0);
    count = std::min(count, plane.length - dst);
    std::uint8_t* const to = plane.bytes + dst;
    if (distance > dst) {
        const std::size_t zeros = std::min(count, distance - dst);
        std::memset(to, 0, zeros);
        if (zeros == count) {
            return 0;
        }
        return copy_rows(plane, dst + zeros, distance, count - zeros);
    }
    if (distance == 1) {
        std::memset(to, to[-1], count);
        return to[-1];
    }
    // Each pass copies a stretch that the passes before it have finished: the source
    // always starts distance rows back, and it grows to twice its length every pass.
    std::size_t done = 0;
    for (std::size_t stretch = distance; done < count; stretch *= 2) {
        const std::size_t part = std::min(stretch, count - done);
        std::memcpy(to + done, to - distance, part);
        done += part;
    }
    return to[count - 1];
}

// Makes sure the window holds at least bit_count bits. Near the chunk's end each refill
// checks it; otherwise the section's start has checked for them all.
template <bool near_chunk_end>
void need_section_bits(bit_reader& reader, bit_window& window, unsigned bit_count) {
    if (window.count < bit_count) {
        if constexpr (near_chunk_end) {
            refill_bit_window(reader, window);
        } else {
            refill_bit_window_unchecked(window);
        }
    }
}

// Decodes one register's section of one block, rows block_base to block_base + 127 of
// plane, for a register whose literals are width bits wide. The window is held in local
// variables throughout, so that storing rows does not make the compiler reload it.
template <unsigned width, bool near_chunk_end>
void decode_register_section(bit_reader& reader, plane_span plane, std::size_t block_base,
                             std::uint8_t& current_value) {
    constexpr std::uint32_t value_mask = (1u << width) - 1;
    std::uint8_t* const block = plane.bytes + block_base;
    bit_window window = reader.window;
    std::uint8_t value = current_value;
    need_section_bits<near_chunk_end>(reader, window, 1);
    const bool unchanged = peek_bits(window, 1) == unchanged_block_bit;
    skip_bits(window, 1);
    if (unchanged) {
        std::memset(block, value, block_rows);
    }
    for (std::size_t row = unchanged ? block_rows : 0; row < block_rows;) {
        need_section_bits<near_chunk_end>(reader, window, longest_row_code_bits);
        if (window.bits >= literal_window) {
            value = static_cast<std::uint8_t>(peek_bits(window, 2 + width) & value_mask);
            skip_bits(window, 2 + width);
            block[row] = value;
            row += 1;
        } else if (window.bits < copy_window) {
            // A run of repeats is a run of 0 bits.
            const auto zeros = static_cast<std::size_t>(std::countl_zero(window.bits));
            const std::size_t run = std::min({zeros, std::size_t{window.count}, block_rows - row});
            skip_bits(window, static_cast<unsigned>(run));
            std::memset(block + row, value, run);
            row += run;
        } else {
            skip_bits(window, 2);
            const std::size_t offset = peek_bits(window, copy_offset_bits);
            skip_bits(window, copy_offset_bits);
            const std::size_t count = std::size_t{peek_bits(window, copy_length_bits)} + 1;
            skip_bits(window, copy_length_bits);
            value = copy_rows(plane, block_base + row, copy_reach - offset, count);
            row += count;
        }
    }
    reader.window = window;
    current_value = value;
}

using section_decoder = void(bit_reader&, plane_span, std::size_t, std::uint8_t&);

// Each register's section decoders, made for its literal width: [r][0] for the fast path,
// [r][1] for sections near the chunk's end.
template <std::size_t... r>
constexpr std::array<std::array<section_decoder*, 2>, register_count>
section_decoders_for(std::index_sequence<r...>) {
    return {{{&decode_register_section<register_widths[r], false>,
              &decode_register_section<register_widths[r], true>}...}};
}
constexpr auto section_decoders = section_decoders_for(std::make_index_sequence<register_count>{});

packed_status status_of(bit_reader_status status) {
    switch (status) {
    case bit_reader_status::ok:
        return packed_status::ok;
    case bit_reader_status::truncated:
        return packed_status::truncated;
    case bit_reader_status::read_error:
        return packed_status::read_error;
    }
    return packed_status::read_error;
}

} // namespace

frame_count_result read_frame_count(std::FILE* source) {
    std::array<std::uint8_t, 2> header{};
    if (std::fread(header.data(), 1, header.size(), source) != header.size()) {
        return {std::ferror(source) != 0 ? packed_status::read_error : packed_status::too_short, 0};
    }
    return {packed_status::ok, static_cast<std::uint16_t>(header[0] | header[1] << 8)};
}

packed_status decode_packed_dump(bit_reader& reader, register_planes& planes,
                                 std::uint16_t frame_count) {
    assert(planes.plane_length >= std::size_t{frame_count} + plane_slack);
    // Every register's current value starts at 0.
    std::array<std::uint8_t, register_count> current_value{};
    for (std::size_t block_base = 0; block_base < frame_count; block_base += block_rows) {
        for (std::size_t r = 0; r < register_count; ++r) {
            const bool near_chunk_end =
                reader.window.end - reader.window.next < std::ptrdiff_t{fast_section_bytes};
            section_decoders[r][near_chunk_end ? 1 : 0](
                reader, {planes.plane[r].get(), planes.plane_length}, block_base, current_value[r]);
            if (const bit_reader_status status = reader_status(reader);
                status != bit_reader_status::ok) {
                return status_of(status);
            }
        }
    }
    return packed_status::ok;
}
