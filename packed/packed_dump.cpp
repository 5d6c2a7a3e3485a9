#include "packed_dump.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

// The most bits a single row code takes: the copy code and its two fields.
constexpr unsigned longest_row_code_bits = 2 + copy_offset_bits + copy_length_bits;
static_assert(longest_row_code_bits <= bit_peek_limit);
static_assert(2 + 8 <= longest_row_code_bits, "a literal fits in one row code's bits");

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

// Decodes register section of one block, rows block_base to block_base + 127 of plane.
void decode_register_section(bit_reader& reader, plane_span plane, std::size_t block_base,
                             unsigned width, std::uint8_t& current_value) {
    std::uint8_t* const block = plane.bytes + block_base;
    if (read_bits(reader, 1) == unchanged_block_bit) {
        std::memset(block, current_value, block_rows);
        return;
    }
    std::size_t row = 0;
    while (row < block_rows) {
        need_bits(reader, longest_row_code_bits);
        if (peek_bits(reader, 1) == repeat_code) {
            // A run of repeats is a run of 0 bits.
            const std::size_t zeros = static_cast<std::size_t>(std::countl_zero(reader.window));
            const std::size_t run =
                std::min({zeros, std::size_t{reader.window_bits}, block_rows - row});
            skip_bits(reader, static_cast<unsigned>(run));
            std::memset(block + row, current_value, run);
            row += run;
        } else if (peek_bits(reader, 2) == literal_code) {
            skip_bits(reader, 2);
            current_value = static_cast<std::uint8_t>(peek_bits(reader, width));
            skip_bits(reader, width);
            block[row] = current_value;
            row += 1;
        } else {
            skip_bits(reader, 2);
            const std::size_t offset = peek_bits(reader, copy_offset_bits);
            skip_bits(reader, copy_offset_bits);
            const std::size_t count = std::size_t{peek_bits(reader, copy_length_bits)} + 1;
            skip_bits(reader, copy_length_bits);
            current_value = copy_rows(plane, block_base + row, copy_reach - offset, count);
            row += count;
        }
    }
}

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
            decode_register_section(reader, {planes.plane[r].get(), planes.plane_length},
                                    block_base, register_widths[r], current_value[r]);
            if (const bit_reader_status status = reader_status(reader);
                status != bit_reader_status::ok) {
                return status_of(status);
            }
        }
    }
    return packed_status::ok;
}
