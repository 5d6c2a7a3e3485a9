// Decoding packed register dumps: the section decoder, its fast steps, and the loop over
// blocks and registers, in the caller's planes or a block at a time.
#include "packed_dump.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "bit_reader.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

namespace {

static_assert(longest_row_code_bits <= bit_peek_limit);
static_assert(2 + 8 <= longest_row_code_bits, "a literal fits in one row code's bits");
static_assert(longest_section_bits <= largest_reservation_bits);

// The row codes, told apart by comparing the bits loaded from a code's first bit on as a
// number: the code is a literal (1 1) when they are at least literal_window, a copy (1 0)
// when they are at least copy_window and less than literal_window, and a repeat (0) below
// that.
static_assert(literal_code == 0b11 && copy_code == 0b10 && repeat_code == 0b0);
constexpr std::uint64_t literal_window = std::uint64_t{literal_code} << (loaded_bits - 2);
constexpr std::uint64_t copy_window = std::uint64_t{copy_code} << (loaded_bits - 2);
constexpr std::uint32_t copy_offset_mask = (1u << copy_offset_bits) - 1;
constexpr std::uint32_t copy_length_mask = (1u << copy_length_bits) - 1;

// A copy's fields, from the bits loaded from its code's first bit on.
struct copy_fields {
    std::size_t distance; // 1 to copy_reach rows back
    std::size_t count;    // 1 to 128 rows
};

copy_fields copy_fields_at(std::uint64_t bits) {
    const auto fields = static_cast<std::uint32_t>(bits >> (loaded_bits - longest_row_code_bits));
    return {copy_reach - (fields >> copy_length_bits & copy_offset_mask),
            (fields & copy_length_mask) + 1};
}

// A literal's value, from the bits loaded from its code's first bit on, for a register
// whose literals are width bits wide.
template <unsigned width>
std::uint8_t literal_value_at(std::uint64_t bits) {
    return static_cast<std::uint8_t>(bits >> (loaded_bits - 2 - width) & ((1u << width) - 1));
}

// Rows that a short copy stores at once, whatever its count, and the step of the stores of
// a longer one: the rows past its count belong to later codes of the section or to the
// next block, which write them again before anything reads them.
constexpr std::size_t short_copy_rows = 16;

// The most repeats that one fast step stores, at once, whatever their number.
constexpr std::size_t fast_run_rows = 16;
static_assert(fast_run_rows + longest_row_code_bits <= bit_peek_limit);

// How far past its first row a fast step may store: a run of repeats, then a short copy.
// A group of literals stores a word from its first row, which is less.
constexpr std::size_t fast_step_rows = fast_run_rows + short_copy_rows;
static_assert(fast_step_rows < block_rows);

// Rows in a word, the unit in which a copy from few rows back and a group of literals are
// stored.
constexpr std::size_t word_rows = sizeof(std::uint64_t);
static_assert(word_rows <= fast_step_rows);

// How a copy from distance rows back, 1 to word_rows, repeats the distance rows before it
// (its cycle) over words of rows. Entry 0 is unused.
struct short_cycle {
    std::uint64_t repeater; // times a word holding the cycle's rows once (first row in its
                            // lowest byte), a word of them repeated: a 1 at every multiple
                            // of distance bytes
    std::uint8_t turn;      // the cycle's row that the second word starts with, word_rows
                            // mod distance
    std::uint8_t stride;    // the longest multiple of distance within two words: two words
                            // of the cycle stored at every such step hold the next step's
                            // rows too
};

constexpr auto short_cycles = [] {
    std::array<short_cycle, word_rows + 1> cycles{};
    for (std::size_t distance = 1; distance <= word_rows; ++distance) {
        for (std::size_t byte = 0; byte < word_rows; byte += distance) {
            cycles[distance].repeater |= std::uint64_t{1} << (8 * byte);
        }
        cycles[distance].turn = static_cast<std::uint8_t>(word_rows % distance);
        cycles[distance].stride = static_cast<std::uint8_t>(2 * word_rows / distance * distance);
    }
    return cycles;
}();

// A word of rows, the first row in its lowest byte, as it lies in memory, and back.
std::uint64_t in_row_order(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        word = byte_reversed(word);
    }
    return word;
}

std::uint64_t load_rows(const std::uint8_t* rows) {
    std::uint64_t word;
    std::memcpy(&word, rows, sizeof word);
    return in_row_order(word);
}

// Times a byte value, a word holding it in every byte.
constexpr std::uint64_t every_byte = 0x0101010101010101u;

// One register's plane and its length.
struct plane_span {
    std::uint8_t* bytes;
    std::size_t length;
};

// Rows dst to dst + count - 1 take, in increasing order, the values from distance rows
// earlier; when count exceeds distance, the distance values before dst repeat as a cycle.
// Rows whose source would lie before frame 0 take 0. The copy stops at the plane's end.
// Returns the last value written.
std::uint8_t copy_rows_exactly(plane_span plane, std::size_t dst, std::size_t distance,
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
        return copy_rows_exactly(plane, dst + zeros, distance, count - zeros);
    }
    const std::uint8_t* const from = to - distance;
    for (std::size_t k = 0; k < count; ++k) {
        to[k] = from[k];
    }
    return to[count - 1];
}

// copy_rows_exactly, in stores of short_copy_rows rows, where the plane has room for that
// many rows past the copy and its source lies within the recording.
[[gnu::always_inline]] inline std::uint8_t copy_rows(plane_span plane, std::size_t dst,
                                                     std::size_t distance, std::size_t count) {
    if (distance > dst || plane.length - dst < count + short_copy_rows) {
        return copy_rows_exactly(plane, dst, distance, count);
    }
    std::uint8_t* const to = plane.bytes + dst;
    const std::uint8_t* const from = to - distance;
    // The rows repeat the distance rows before them as a cycle.
    if (distance == 1) {
        // One row over and over: the first rows from a register, then each store copies
        // the one before it.
        const std::uint64_t values = from[0] * every_byte;
        std::memcpy(to, &values, sizeof values);
        std::memcpy(to + sizeof values, &values, sizeof values);
        static_assert(2 * sizeof values == short_copy_rows);
        for (std::size_t done = short_copy_rows; done < count; done += short_copy_rows) {
            std::memcpy(to + done, to + done - short_copy_rows, short_copy_rows);
        }
    } else if (distance <= word_rows) {
        // A short cycle is made once, in registers, and stored over and over at steps of
        // whole cycles, so that no store waits for a load of rows just stored: its rows
        // from its first, and from the row that its second word starts with.
        const short_cycle& cycle_of = short_cycles[distance];
        std::uint64_t first = load_rows(from);
        std::uint64_t second = first;
        if (distance < word_rows) {
            const std::uint64_t mask = (std::uint64_t{1} << (8 * distance)) - 1;
            first &= mask;
            second =
                (first >> (8 * cycle_of.turn) | first << (8 * (distance - cycle_of.turn))) & mask;
        }
        // Both words in one 16-byte register, built from the two, not through memory.
        using two_words = std::uint64_t __attribute__((vector_size(2 * word_rows)));
        static_assert(sizeof(two_words) == short_copy_rows);
        const two_words cycle = {in_row_order(first * cycle_of.repeater),
                                 in_row_order(second * cycle_of.repeater)};
        for (std::size_t done = 0; done < count; done += cycle_of.stride) {
            std::memcpy(to + done, &cycle, sizeof cycle);
        }
    } else if (distance < short_copy_rows) {
        // The cycle's rows with the rows after them: each store's rows past the cycle are
        // stored again, right, by the next.
        std::array<std::uint8_t, short_copy_rows> rows;
        std::memcpy(rows.data(), from, rows.size());
        for (std::size_t done = 0; done < count; done += distance) {
            std::memcpy(to + done, rows.data(), rows.size());
        }
    } else {
        // Each store copies rows that are already written, distance rows back.
        for (std::size_t done = 0; done < count; done += short_copy_rows) {
            std::memcpy(to + done, to + done - distance, short_copy_rows);
        }
    }
    return to[count - 1];
}

// Literals of a register width bits wide that one step takes at once, when the next bits
// hold that many literal codes in a row: as many as one read always holds, and no more
// than a word, so that their values go out in one store.
template <unsigned width>
constexpr std::size_t literal_group = std::min(word_rows,
                                               std::size_t{bit_peek_limit / (2 + width)});

// The values of a group of literals from the bits that hold their codes, one a byte, the
// first literal in the word's lowest byte.
template <unsigned width>
[[gnu::always_inline]] inline std::uint64_t literal_group_values(std::uint64_t bits) {
    constexpr int code_bits = 2 + static_cast<int>(width);
    constexpr std::size_t group = literal_group<width>;
    // Field j (counted from the low end) of the group's codes, code_bits wide, holds
    // literal group - 1 - j; its value is its low width bits. Each value moves from bit
    // code_bits * j to bit 8 * j in three steps, one for each bit of j: in the step for bit
    // b, the values whose j has bit b set move by 2^b times the difference. The steps go
    // from the largest move down when the values spread out, and from the smallest up
    // when they close in, so that no value ever lands on another.
    constexpr int move = 8 - code_bits;
    static_assert(group <= 8, "j has three bits");
    struct step {
        std::uint64_t moving; // the values that move, where they stand before the step
        int by;               // how far they move, up (positive) or down
    };
    constexpr auto steps = [] {
        std::array<step, 3> made{};
        unsigned bits_done = 0; // the bits of j whose steps come before
        for (std::size_t i = 0; i < made.size(); ++i) {
            const unsigned b =
                move > 0 ? static_cast<unsigned>(made.size() - 1 - i) : static_cast<unsigned>(i);
            made[i].by = move * (1 << b);
            for (std::size_t j = 0; j < group; ++j) {
                if ((j >> b & 1) != 0) {
                    const int at =
                        code_bits * static_cast<int>(j) + move * static_cast<int>(j & bits_done);
                    made[i].moving |= std::uint64_t{(1u << width) - 1} << at;
                }
            }
            bits_done |= 1u << b;
        }
        return made;
    }();
    constexpr std::uint64_t all_values = [] {
        std::uint64_t values = 0;
        for (std::size_t j = 0; j < group; ++j) {
            values |= std::uint64_t{(1u << width) - 1} << (code_bits * static_cast<int>(j));
        }
        return values;
    }();
    std::uint64_t values = bits >> (loaded_bits - group * code_bits) & all_values;
    for (const step& s : steps) {
        const std::uint64_t moving = values & s.moving;
        values ^= moving ^ (s.by > 0 ? moving << s.by : moving >> -s.by);
    }
    // Literal group - 1 - j is now in byte j: turned round, the first literal comes first.
    return byte_reversed(values << (8 * (word_rows - group)));
}

// Where a section's decoding stands: the next bit, the next row of the block, and the
// register's current value.
struct section_cursor {
    std::size_t at;     // bit position, as the reader counts it
    std::size_t row;    // 0 to 127; a copy may leave it past 127
    std::uint8_t value; // the current value
};

// The bits where group literals in a row have their codes, for a register whose literals
// are width bits wide: the bits loaded at a group's first code match them all.
template <unsigned width>
constexpr std::uint64_t literal_group_codes = [] {
    std::uint64_t codes = 0;
    for (std::size_t k = 0; k < literal_group<width>; ++k) {
        codes |= literal_window >> (k * (2 + width));
    }
    return codes;
}();

template <unsigned width>
[[gnu::always_inline]] inline bool starts_a_literal_group(std::uint64_t bits) {
    return (bits & literal_group_codes<width>) == literal_group_codes<width>;
}

// A step: a group of literals, from the bits loaded at its first code, whose values go out
// in one word that may reach past the group.
template <unsigned width>
[[gnu::always_inline]] inline void take_literal_group(std::uint64_t bits, std::uint8_t* block,
                                                      section_cursor& c) {
    constexpr std::size_t group = literal_group<width>;
    const std::uint64_t values = literal_group_values<width>(bits);
    const std::uint64_t stored = in_row_order(values);
    std::memcpy(block + c.row, &stored, sizeof stored);
    c.value = static_cast<std::uint8_t>(values >> (8 * (group - 1)));
    c.at += group * (2 + width);
    c.row += group;
}

// A step: a copy at c.row, from the bits loaded at its code, in one 16-row store where it is
// short and its source lies within the recording, else by copy_rows.
[[gnu::always_inline]] inline void take_copy(std::uint64_t code, plane_span plane,
                                             std::uint8_t* block, std::size_t block_base,
                                             section_cursor& c) {
    const auto [distance, count] = copy_fields_at(code);
    std::uint8_t* const to = block + c.row;
    if (distance >= short_copy_rows && count <= short_copy_rows && distance <= block_base + c.row) {
        std::memcpy(to, to - distance, short_copy_rows);
        c.value = to[count - 1];
    } else {
        c.value = copy_rows(plane, block_base + c.row, distance, count);
    }
    c.at += longest_row_code_bits;
    c.row += count;
}

// A step: a run of repeats, a run of 0 bits, perhaps none, of which up to fast_run_rows are
// stored at once; unless it reaches that many or the block's end, the literal or the copy
// that ends it follows in the same step, so that the hard choice between the three codes
// becomes one between two.
template <unsigned width>
[[gnu::always_inline]] inline void take_run_and_its_end(std::uint64_t bits, plane_span plane,
                                                        std::uint8_t* block, std::size_t block_base,
                                                        section_cursor& c) {
    const std::size_t cap = std::min(fast_run_rows, block_rows - c.row);
    const auto zeros = static_cast<std::size_t>(std::countl_zero(bits));
    const std::size_t run = std::min(zeros, cap);
    const std::uint64_t values = c.value * every_byte;
    std::memcpy(block + c.row, &values, sizeof values);
    std::memcpy(block + c.row + sizeof values, &values, sizeof values);
    static_assert(2 * sizeof values == fast_run_rows);
    c.at += run;
    c.row += run;
    if (zeros >= cap) {
        return;
    }
    const std::uint64_t code = bits << run;
    if (code >= literal_window) {
        c.value = literal_value_at<width>(code);
        block[c.row] = c.value;
        c.at += 2 + width;
        c.row += 1;
    } else {
        take_copy(code, plane, block, block_base, c);
    }
}

// A step near the plane's end: one code, storing only the rows that it codes.
template <unsigned width>
[[gnu::always_inline]] inline void take_one_code(std::uint64_t bits, plane_span plane,
                                                 std::uint8_t* block, std::size_t block_base,
                                                 section_cursor& c) {
    if (bits < copy_window) {
        const auto zeros = static_cast<std::size_t>(std::countl_zero(bits));
        const std::size_t run = std::min({zeros, fast_run_rows, block_rows - c.row});
        std::memset(block + c.row, c.value, run);
        c.at += run;
        c.row += run;
    } else if (bits >= literal_window) {
        c.value = literal_value_at<width>(bits);
        block[c.row] = c.value;
        c.at += 2 + width;
        c.row += 1;
    } else {
        const auto [distance, count] = copy_fields_at(bits);
        c.value = copy_rows(plane, block_base + c.row, distance, count);
        c.at += longest_row_code_bits;
        c.row += count;
    }
}

// Decodes one register's section of one block, rows block_base to block_base + 127 of
// plane, for a register whose literals are width bits wide. The bits are read by position,
// each read loading its own bytes, so that a code's bits are at hand as soon as the code
// before it says how many bits it took.
//
// What keeps the fast steps within bounds, one rule over six constants. Bits: the section
// reserves longest_section_bits, the most that it can take, so every load of bits_at at a
// position within it reads readable bytes; one load holds bit_peek_limit bits of the stream,
// which a whole step's codes never exceed (a group: literal_group codes; a run of
// fast_run_rows repeats with the longest_row_code_bits code that ends it). Stores: a step
// that starts at a row before fast_end stores no further than fast_step_rows rows on (a run
// of fast_run_rows repeats stored as 16 bytes, then a short copy's short_copy_rows; a group's
// word of word_rows rows is less), and fast_end leaves that many rows of the plane after it,
// so that every store lands in the plane; its rows past the codes' own are written again,
// by later codes or the next block, before anything reads them. A group may start only at
// last_group_row or before, so that its codes lie within the block. A copy's loads reach
// back no further than its distance, within the recording (copy_rows stores rows before
// frame 0 as 0). From fast_end on, each step stores only the rows that its code codes.
template <unsigned width>
[[gnu::always_inline]] inline void decode_register_section(bit_reader& reader, plane_span plane,
                                                           std::size_t block_base,
                                                           std::uint8_t& current_value) {
    std::uint8_t* const block = plane.bytes + block_base;
    reserve_bits(reader, longest_section_bits);
    const std::uint8_t* const bytes = reader.bytes;
    section_cursor c{reader.position, 0, current_value};
    if (bits_at(bytes, c.at) >> (loaded_bits - 1) == unchanged_block_bit) {
        std::memset(block, c.value, block_rows);
        c.row = block_rows;
    }
    c.at += 1;
    assert(plane.length - block_base > block_rows);
    const std::size_t fast_end = std::min(block_rows, plane.length - block_base - fast_step_rows);
    const std::size_t last_group_row = std::min(block_rows - literal_group<width>, fast_end - 1);
    while (c.row < fast_end) {
        std::uint64_t bits = bits_at(bytes, c.at);
        if (starts_a_literal_group<width>(bits) && c.row <= last_group_row) {
            // Group after group, as a register that changes every frame has them.
            do {
                take_literal_group<width>(bits, block, c);
                bits = bits_at(bytes, c.at);
            } while (starts_a_literal_group<width>(bits) && c.row <= last_group_row);
            if (c.row >= fast_end) {
                break;
            }
        }
        take_run_and_its_end<width>(bits, plane, block, block_base, c);
    }
    while (c.row < block_rows) {
        take_one_code<width>(bits_at(bytes, c.at), plane, block, block_base, c);
    }
    reader.position = c.at;
    current_value = c.value;
}

// One register's rows around a block, for decoding it apart from the planes: the block
// before it (0 before frame 0), the block (rows 128 to 255), and the rows that a copy may
// run on into.
using block_window = std::array<std::uint8_t, 3 * block_rows>;

// The rows that a block's section may reach, as a plane: the block before it (rows 0 to 127),
// the block, whose first row is block, and the rows after it that a copy may run on into,
// ending where the format's rows end (rows in all: the frames and the last block's spare
// rows). The block is at row block_rows of it.
plane_span rows_around(std::uint8_t* block, std::size_t block_base, std::size_t rows) {
    return {block - block_rows, block_rows + std::min(2 * block_rows, rows - block_base)};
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

// Decodes register r's section of the block at block_base through a window of its own,
// which holds the block before it, and keeps the block's rows that plane has room for
// (`room` rows), where the format's rows are `rows` in all.
void decode_section_in_window(std::size_t r, bit_reader& reader, std::uint8_t* plane,
                              std::size_t room, std::size_t rows, std::size_t block_base,
                              std::uint8_t& current_value) {
    block_window window{};
    if (block_base >= block_rows) {
        std::memcpy(window.data(), plane + block_base - block_rows, block_rows);
    }
    decode_section(register_widths[r], reader,
                   rows_around(window.data() + block_rows, block_base, rows), block_rows,
                   current_value);
    std::memcpy(plane + block_base, window.data() + block_rows,
                std::min(block_rows, room - block_base));
}

// Decodes the block at block_base into planes, register by register: in place where the
// planes have room for every row that its sections may write (up to 255 rows on, a copy
// from the last row), else each section through a window. Returns false, at the end of
// the register section that ran past the source's end.
template <bool in_place>
[[gnu::always_inline]] inline bool
decode_block_into(bit_reader& reader, const register_planes& planes, std::size_t rows,
                  std::size_t block_base, std::array<std::uint8_t, register_count>& current_value) {
    const std::size_t plane_length = std::min(planes.room, rows);
    for (std::size_t r = 0; r < register_count; ++r) {
        if constexpr (in_place) {
            decode_section(register_widths[r], reader, {planes.rows[r], plane_length}, block_base,
                           current_value[r]);
        } else {
            decode_section_in_window(r, reader, planes.rows[r], planes.room, rows, block_base,
                                     current_value[r]);
        }
        if (read_past_end(reader)) {
            return false;
        }
    }
    return true;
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

decode_status decode_packed_dump(std::span<const std::uint8_t> source,
                                 const register_planes& planes, std::size_t& frames_whole) {
    frames_whole = 0;
    const frame_count_result header = read_frame_count(source);
    if (header.status != decode_status::ok) {
        return header.status;
    }
    const std::uint16_t frame_count = header.frame_count;
    if (planes.room < frame_count) {
        return decode_status::planes_too_small;
    }
    bit_reader reader;
    start_bit_reader(reader, packed_dump_stream(source, frame_count));
    // The rows that the format lets a copy write: the frames and the last block's spare
    // rows, which a copy in the last block may run on into.
    const std::size_t rows = std::size_t{frame_count} + block_rows;
    // Every register's current value starts at 0.
    std::array<std::uint8_t, register_count> current_value{};
    for (std::size_t block_base = 0; block_base < frame_count; block_base += block_rows) {
        const bool whole =
            planes.room >= std::min(block_base + 2 * block_rows, rows)
                ? decode_block_into<true>(reader, planes, rows, block_base, current_value)
                : decode_block_into<false>(reader, planes, rows, block_base, current_value);
        if (!whole) {
            frames_whole = block_base;
            return decode_status::source_truncated;
        }
    }
    frames_whole = frame_count;
    return decode_status::ok;
}

namespace {

// Decodes a block's 14 sections, each into its register's window: rows `length` long, the
// block at row `at`. Where section_bits is not null, section_bits[r] gets the bits that
// register r's section took. Kept out of line, with the block's row a value rather than the
// constant that it is: the compiler then lays the section loop out as it does for whole
// planes (with the constant, decoding frame after frame took 17% longer on music; the
// stream, which spends more of its time elsewhere, is the same either way).
[[gnu::noinline]] bool
decode_sections_in_windows(bit_reader& reader, const register_planes& windows, std::size_t length,
                           std::size_t at, std::array<std::uint8_t, register_count>& current_value,
                           std::uint32_t* section_bits) {
    for (std::size_t r = 0; r < register_count; ++r) {
        const std::size_t before = bits_taken(reader);
        decode_section(register_widths[r], reader, {windows.rows[r], length}, at, current_value[r]);
        if (read_past_end(reader)) {
            return false;
        }
        if (section_bits != nullptr) {
            section_bits[r] = static_cast<std::uint32_t>(bits_taken(reader) - before);
        }
    }
    return true;
}

} // namespace

bool decode_block_at(bit_reader& reader, const register_planes& blocks, std::size_t block_base,
                     std::uint16_t frame_count,
                     std::array<std::uint8_t, register_count>& current_value) {
    const std::size_t rows = std::size_t{frame_count} + block_rows;
    // Each window as rows_around lays it out: the block before, the block at row block_rows.
    register_planes windows = blocks;
    for (auto& window : windows.rows) {
        window -= block_rows;
    }
    const plane_span around = rows_around(blocks.rows[0], block_base, rows);
    return decode_sections_in_windows(reader, windows, around.length, block_rows, current_value,
                                      nullptr);
}

decode_status measure_packed_dump(std::span<const std::uint8_t> source,
                                  std::span<std::uint32_t> section_bits,
                                  std::size_t& blocks_whole) {
    blocks_whole = 0;
    const frame_count_result header = read_frame_count(source);
    if (header.status != decode_status::ok) {
        return header.status;
    }
    const std::size_t blocks = (std::size_t{header.frame_count} + block_rows - 1) / block_rows;
    if (section_bits.size() / register_count < blocks) {
        return decode_status::planes_too_small;
    }
    bit_reader reader;
    start_bit_reader(reader, packed_dump_stream(source, header.frame_count));
    // A section's length depends on its codes alone, never on the values that they give:
    // every block is decoded into the same window, whatever the rows before it hold.
    std::array<std::array<std::uint8_t, 3 * block_rows>, register_count> window{};
    register_planes windows;
    for (std::size_t r = 0; r < register_count; ++r) {
        windows.rows[r] = window[r].data();
    }
    std::array<std::uint8_t, register_count> current_value{};
    for (std::size_t b = 0; b < blocks; ++b) {
        if (!decode_sections_in_windows(reader, windows, 3 * block_rows, block_rows, current_value,
                                        &section_bits[b * register_count])) {
            std::fill(section_bits.begin() + static_cast<std::ptrdiff_t>(b * register_count),
                      section_bits.begin() + static_cast<std::ptrdiff_t>(blocks * register_count),
                      0u);
            blocks_whole = b;
            return decode_status::source_truncated;
        }
    }
    blocks_whole = blocks;
    return decode_status::ok;
}

} // namespace regthaw_core
