#include "packed_dump.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "bit_reader.hpp"

namespace {

static_assert(longest_row_code_bits <= bit_peek_limit);
static_assert(2 + 8 <= longest_row_code_bits, "a literal fits in one row code's bits");

// Literals that are read at once when the window holds them all.
constexpr std::size_t literal_group = 4;

static_assert(longest_section_bits <= largest_reservation_bits);

// The row codes, told apart by comparing the whole window: the next code is a literal
// (1 1) when the window is at least literal_window, a copy (1 0) when it is at least
// copy_window and less than literal_window, and a repeat (0) below that.
static_assert(literal_code == 0b11 && copy_code == 0b10 && repeat_code == 0b0);
constexpr std::uint64_t literal_window = std::uint64_t{literal_code} << (bit_window_size - 2);
constexpr std::uint64_t copy_window = std::uint64_t{copy_code} << (bit_window_size - 2);

// Rows that a short copy or a short run of repeats stores in one go, whatever its count:
// the rows past its count belong to later codes of the section or to the next block,
// which write them again, and a plane's last rows are never stored this way.
constexpr std::size_t short_copy_rows = 16;
constexpr std::size_t short_run_rows = 8;
static_assert(short_run_rows <= block_rows);

// One register's plane and its length.
struct plane_span {
    std::uint8_t* bytes;
    std::size_t length;
};

// Rows dst to dst + count - 1 take, in increasing order, the values from distance rows
// earlier; when count exceeds distance, the distance values before dst repeat as a cycle.
// Rows whose source would lie before frame 0 take 0. The copy stops at the plane's end.
// Returns the last value written.
std::uint8_t copy_long_rows(plane_span plane, std::size_t dst, std::size_t distance,
                            std::size_t count) {
    assert(dst < plane.length && distance > 0 && count > 0);
    count = std::min(count, plane.length - dst);
    std::uint8_t* const to = plane.bytes + dst;
    if (distance > dst) {
        const std::size_t zeros = std::min(count, distance - dst);
        std::memset(to, 0, zeros);
        if (zeros == count) {
            return 0;
        }
        return copy_long_rows(plane, dst + zeros, distance, count - zeros);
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

// copy_long_rows, with the short copies within the recording done in place.
inline std::uint8_t copy_rows(plane_span plane, std::size_t dst, std::size_t distance,
                              std::size_t count) {
    if (count > short_copy_rows || distance > dst || plane.length - dst < short_copy_rows) {
        return copy_long_rows(plane, dst, distance, count);
    }
    std::uint8_t* const to = plane.bytes + dst;
    if (distance >= short_copy_rows) {
        std::memcpy(to, to - distance, short_copy_rows);
    } else {
        const std::uint8_t* const from = to - distance;
        for (std::size_t k = 0; k < count; ++k) {
            to[k] = from[k];
        }
    }
    return to[count - 1];
}

// Stores run rows (1 to block_rows - row) of value from row on in block.
inline void repeat_rows(std::uint8_t* block, std::size_t row, std::size_t run, std::uint8_t value) {
    if (run <= short_run_rows && row <= block_rows - short_run_rows) {
        const std::uint64_t values = value * 0x0101010101010101u; // value in every byte
        std::memcpy(block + row, &values, short_run_rows);
    } else {
        std::memset(block + row, value, run);
    }
}

// Decodes one register's section of one block, rows block_base to block_base + 127 of
// plane, for a register whose literals are width bits wide. The window is held in a local
// variable throughout, so that storing rows does not make the compiler reload it.
template <unsigned width>
[[gnu::always_inline]] inline void decode_register_section(bit_reader& reader, plane_span plane,
                                                           std::size_t block_base,
                                                           std::uint8_t& current_value) {
    constexpr unsigned literal_bits = 2 + width;
    constexpr std::uint32_t value_mask = (1u << width) - 1;
    constexpr unsigned literal_group_bits = literal_group * literal_bits;
    static_assert(literal_group_bits <= bit_peek_limit);
    // The window's bits where literal_group literals in a row have their codes.
    constexpr std::uint64_t group_codes = [] {
        std::uint64_t codes = 0;
        for (std::size_t k = 0; k < literal_group; ++k) {
            codes |= literal_window >> (k * literal_bits);
        }
        return codes;
    }();
    std::uint8_t* const block = plane.bytes + block_base;
    reserve_bits(reader, longest_section_bits);
    bit_window window = reader.window;
    std::uint8_t value = current_value;
    if (window.count == 0) {
        refill_bits(window);
    }
    const bool unchanged = peek_bits(window, 1) == unchanged_block_bit;
    skip_bits(window, 1);
    if (unchanged) {
        std::memset(block, value, block_rows);
    }
    for (std::size_t row = unchanged ? block_rows : 0; row < block_rows;) {
        if (window.count < longest_row_code_bits) {
            refill_bits(window);
        }
        if (window.bits >= literal_window) {
            if ((window.bits & group_codes) == group_codes && window.count >= literal_group_bits &&
                row + literal_group <= block_rows) {
                // Several literals at once, as a register that changes every frame has them.
                for (std::size_t k = 0; k < literal_group; ++k) {
                    const unsigned end = static_cast<unsigned>((k + 1) * literal_bits);
                    block[row + k] = static_cast<std::uint8_t>(
                        window.bits >> (bit_window_size - end) & value_mask);
                }
                value = block[row + literal_group - 1];
                skip_bits(window, literal_group_bits);
                row += literal_group;
            } else {
                value = static_cast<std::uint8_t>(peek_bits(window, literal_bits) & value_mask);
                skip_bits(window, literal_bits);
                block[row] = value;
                row += 1;
            }
        } else if (window.bits < copy_window) {
            // A run of repeats is a run of 0 bits.
            const auto zeros = static_cast<std::size_t>(std::countl_zero(window.bits));
            const std::size_t run = std::min({zeros, std::size_t{window.count}, block_rows - row});
            skip_bits(window, static_cast<unsigned>(run));
            repeat_rows(block, row, run, value);
            row += run;
        } else {
            const std::uint32_t fields = peek_bits(window, longest_row_code_bits);
            skip_bits(window, longest_row_code_bits);
            const std::size_t offset = fields >> copy_length_bits & ((1u << copy_offset_bits) - 1);
            const std::size_t count = (fields & ((1u << copy_length_bits) - 1)) + 1;
            value = copy_rows(plane, block_base + row, copy_reach - offset, count);
            row += count;
        }
    }
    reader.window = window;
    current_value = value;
}

// A window's rows as a plane: it ends where the planes' rows (rows in all) would end, so
// that a copy stops where it would stop in them.
plane_span window_span(block_window& window, std::size_t block_base, std::size_t rows) {
    return {window.data(), block_rows + std::min(2 * block_rows, rows - block_base)};
}

// Decodes one section for a register of the given width.
[[gnu::always_inline]] inline void decode_section(unsigned width, bit_reader& reader,
                                                  plane_span plane, std::size_t block_base,
                                                  std::uint8_t& current_value) {
    switch (width) {
    case 4:
        decode_register_section<4>(reader, plane, block_base, current_value);
        break;
    case 5:
        decode_register_section<5>(reader, plane, block_base, current_value);
        break;
    default:
        assert(width == 8);
        decode_register_section<8>(reader, plane, block_base, current_value);
        break;
    }
}

// Decodes one section of the block at block_base in window, which holds the block before
// it, then stores the block's rows that hold frames in plane.
void decode_section_in_window(unsigned width, bit_reader& reader, std::uint8_t* plane,
                              std::size_t block_base, std::size_t rows, std::uint16_t frame_count,
                              std::uint8_t& current_value) {
    block_window window{};
    if (block_base >= block_rows) {
        std::memcpy(window.data(), plane + block_base - block_rows, block_rows);
    }
    decode_section(width, reader, window_span(window, block_base, rows), block_rows, current_value);
    std::memcpy(plane + block_base, window.data() + block_rows,
                std::min(block_rows, std::size_t{frame_count} - block_base));
}

} // namespace

frame_count_result read_frame_count(std::span<const std::uint8_t> source) {
    if (source.size() < header_bytes) {
        return {decode_status::source_too_short, 0};
    }
    return {decode_status::ok, static_cast<std::uint16_t>(source[0] | source[1] << 8)};
}

std::size_t packed_dump_size_limit(std::uint16_t frame_count) {
    const std::size_t blocks = (std::size_t{frame_count} + block_rows - 1) / block_rows;
    return header_bytes + (blocks * register_count * longest_section_bits + 7) / 8;
}

decode_status decode_packed_dump(std::span<const std::uint8_t> source, register_planes& planes) {
    const frame_count_result header = read_frame_count(source);
    if (header.status != decode_status::ok) {
        return header.status;
    }
    if (!allocate_register_planes(planes, header.frame_count)) {
        return decode_status::out_of_memory;
    }
    plane_targets targets{{}, planes.plane_length};
    for (std::size_t r = 0; r < register_count; ++r) {
        targets.planes[r] = planes.plane[r].get();
    }
    std::size_t frames_whole = 0;
    return decode_frames(source.subspan(header_bytes), header.frame_count, targets, frames_whole);
}

decode_status decode_frames(std::span<const std::uint8_t> stream, std::uint16_t frame_count,
                            const plane_targets& targets, std::size_t& frames_whole) {
    // The rows that the format lets a copy write: the frames and the last block's spare
    // rows, which a copy in the last block may run on into.
    const std::size_t rows = std::size_t{frame_count} + plane_slack;
    const std::size_t plane_length = std::min(targets.room, rows);
    bit_reader reader;
    start_bit_reader(reader, stream);
    // Every register's current value starts at 0.
    std::array<std::uint8_t, register_count> current_value{};
    frames_whole = 0;
    for (std::size_t block_base = 0; block_base < frame_count; block_base += block_rows) {
        // A block is decoded in the planes where they hold every row that its codes may
        // write (up to 255 rows on, a copy from its last row); the last ones, where they
        // may not, in a window of their own.
        if (targets.room >= std::min(block_base + 2 * block_rows, rows)) {
            for (std::size_t r = 0; r < register_count; ++r) {
                decode_section(register_widths[r], reader, {targets.planes[r], plane_length},
                               block_base, current_value[r]);
                if (read_past_end(reader)) {
                    frames_whole = block_base;
                    return decode_status::source_truncated;
                }
            }
            continue;
        }
        for (std::size_t r = 0; r < register_count; ++r) {
            decode_section_in_window(register_widths[r], reader, targets.planes[r], block_base,
                                     rows, frame_count, current_value[r]);
            if (read_past_end(reader)) {
                frames_whole = block_base;
                return decode_status::source_truncated;
            }
        }
    }
    frames_whole = frame_count;
    return decode_status::ok;
}

bool decode_block_at(bit_reader& reader, const std::array<std::uint8_t*, register_count>& blocks,
                     std::size_t block_base, std::uint16_t frame_count,
                     std::array<std::uint8_t, register_count>& current_value) {
    const std::size_t rows = std::size_t{frame_count} + plane_slack;
    for (std::size_t r = 0; r < register_count; ++r) {
        // The rows from the block before on, ending where the planes' rows would end.
        const plane_span plane = {blocks[r] - block_rows,
                                  block_rows + std::min(2 * block_rows, rows - block_base)};
        decode_section(register_widths[r], reader, plane, block_rows, current_value[r]);
        if (read_past_end(reader)) {
            return false;
        }
    }
    return true;
}
