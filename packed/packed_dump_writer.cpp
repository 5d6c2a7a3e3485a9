#include "packed_dump_writer.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>

#include "packed_dump.hpp"

namespace {

// The bits each code takes, for a register of the given width.
constexpr unsigned repeat_bit_cost = 1;
constexpr unsigned literal_bit_cost(unsigned width) {
    return 2 + width;
}
constexpr unsigned copy_bit_cost = 2 + copy_offset_bits + copy_length_bits;

// One register's plane while it is written, and what the decoder will hold of it.
struct register_track {
    std::span<const std::uint8_t> frames; // the values to code
    std::vector<std::uint8_t> decoded;    // the decoder's plane, as the codes so far leave it
    std::uint8_t current_value = 0;       // the decoder's current value
};

// Carries out a row code on the decoder's plane, one value at a time, the way the format
// defines it. Returns the rows it covers.
std::size_t apply_code(register_track& track, std::size_t row, const row_code& code) {
    switch (code.kind) {
    case code_kind::repeat:
        track.decoded[row] = track.current_value;
        return 1;
    case code_kind::literal:
        track.current_value = code.value;
        track.decoded[row] = code.value;
        return 1;
    case code_kind::copy:
        for (std::size_t k = 0; k < code.count && row + k < track.decoded.size(); ++k) {
            const std::size_t to = row + k;
            track.current_value = to < code.distance ? 0 : track.decoded[to - code.distance];
            track.decoded[to] = track.current_value;
        }
        return code.count;
    }
    return 1;
}

void put_code(bit_writer& writer, const row_code& code, unsigned width) {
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
        put_bits(writer, static_cast<std::uint32_t>(code.count - 1), copy_length_bits);
        break;
    }
}

// The fewest bits for the section's rows. Whatever codes come before row i > 0 leave
// the current value at frame base + i - 1 (a code that ends past the needed rows ends
// the section), so the cost of coding rows i onwards depends on i alone.
void choose_shortest(const register_section& s, std::vector<row_code>& codes) {
    constexpr unsigned unreached = std::numeric_limits<unsigned>::max();
    // cost[i]: the fewest bits that code rows 0 to i - 1; the code that reaches row i so,
    // one field per array.
    std::array<unsigned, block_rows + 1> cost;
    std::array<code_kind, block_rows + 1> step_kind{};
    std::array<std::uint8_t, block_rows + 1> step_value{};    // of a literal
    std::array<std::uint8_t, block_rows + 1> step_distance{}; // of a copy
    std::array<std::uint8_t, block_rows + 1> step_count{};    // of a copy
    cost.fill(unreached);
    cost[0] = 0;
    unsigned best_total = unreached;
    row_code last_code{};
    std::size_t last_from = 0;
    for (std::size_t i = 0; i < s.needed; ++i) {
        const std::uint8_t value = s.frames[s.base + i];
        const std::uint8_t current = i == 0 ? s.current_value : s.frames[s.base + i - 1];
        if (value == current && cost[i] + repeat_bit_cost < cost[i + 1]) {
            cost[i + 1] = cost[i] + repeat_bit_cost;
            step_kind[i + 1] = code_kind::repeat;
        }
        if (cost[i] + literal_bit_cost(s.width) < cost[i + 1]) {
            cost[i + 1] = cost[i] + literal_bit_cost(s.width);
            step_kind[i + 1] = code_kind::literal;
            step_value[i + 1] = value;
        }
        // The longest match, at its smallest distance.
        const auto& m = s.match[i];
        std::uint16_t longest = 0;
        for (const std::uint16_t length : m) {
            longest = std::max(longest, length);
        }
        std::size_t distance = 1;
        while (m[distance - 1] != longest) {
            ++distance;
        }
        if (longest == open_match) {
            // One copy ends the section, running to row 127.
            if (cost[i] + copy_bit_cost < best_total) {
                best_total = cost[i] + copy_bit_cost;
                last_code = {code_kind::copy, 0, distance, block_rows - i};
                last_from = i;
            }
            continue;
        }
        const unsigned with_copy = cost[i] + copy_bit_cost;
        for (std::size_t count = 1; count <= longest; ++count) {
            const bool shorter = with_copy < cost[i + count];
            cost[i + count] = shorter ? with_copy : cost[i + count];
            step_kind[i + count] = shorter ? code_kind::copy : step_kind[i + count];
            step_distance[i + count] =
                shorter ? static_cast<std::uint8_t>(distance) : step_distance[i + count];
            step_count[i + count] =
                shorter ? static_cast<std::uint8_t>(count) : step_count[i + count];
        }
    }
    // Rows past the frames hold anything: repeats, or one copy when that is shorter.
    const std::size_t free_rows = block_rows - s.needed;
    const unsigned free_cost =
        static_cast<unsigned>(std::min<std::size_t>(free_rows, copy_bit_cost));
    if (cost[s.needed] + free_cost <= best_total) {
        best_total = cost[s.needed] + free_cost;
        last_from = s.needed;
        last_code = free_rows > copy_bit_cost ? row_code{code_kind::copy, 0, 1, free_rows}
                                              : row_code{code_kind::repeat};
    }
    // Walk back from the section's end to its start.
    codes.clear();
    std::size_t row = last_from;
    if (last_code.kind == code_kind::repeat) {
        codes.insert(codes.end(), free_rows, last_code);
    } else {
        codes.push_back(last_code);
    }
    while (row > 0) {
        const row_code code = {step_kind[row], step_value[row], step_distance[row],
                               step_count[row]};
        codes.push_back(code);
        row -= code.kind == code_kind::copy ? code.count : 1;
    }
    std::reverse(codes.begin(), codes.end());
}

// The coder of write_packed_dump: an unchanged block where the block allows it, else the
// fewest bits.
bool code_in_fewest_bits(register_section& s, std::vector<row_code>& codes, void*) {
    if (block_is_unchanged(s)) {
        return true;
    }
    find_matches(s);
    choose_shortest(s, codes);
    return false;
}

void write_section(register_track& track, register_section& s, section_coder coder, void* context,
                   std::vector<row_code>& codes, bit_writer& writer) {
    s.current_value = track.current_value;
    codes.clear();
    if (coder(s, codes, context)) {
        assert(block_is_unchanged(s));
        put_bits(writer, unchanged_block_bit, 1);
        std::fill_n(track.decoded.begin() + static_cast<std::ptrdiff_t>(s.base), block_rows,
                    track.current_value);
        return;
    }
    put_bits(writer, row_codes_bit, 1);
    std::size_t row = 0;
    for (const row_code& code : codes) {
        put_code(writer, code, s.width);
        row += apply_code(track, s.base + row, code);
    }
    assert(row >= block_rows);
}

} // namespace

void append_frame_count(std::vector<std::uint8_t>& out, std::uint16_t frame_count) {
    out.push_back(static_cast<std::uint8_t>(frame_count & 0xFFu));
    out.push_back(static_cast<std::uint8_t>(frame_count >> 8));
}

void put_bits(bit_writer& writer, std::uint32_t value, unsigned bit_count) {
    for (unsigned i = bit_count; i-- > 0;) {
        writer.pending = writer.pending << 1 | (value >> i & 1u);
        if (++writer.pending_bits == 8) {
            writer.bytes->push_back(static_cast<std::uint8_t>(writer.pending));
            writer.pending = 0;
            writer.pending_bits = 0;
        }
    }
}

void flush_bits(bit_writer& writer) {
    if (writer.pending_bits > 0) {
        put_bits(writer, 0, 8 - writer.pending_bits);
    }
}

void find_matches(register_section& s) {
    // The frames of this block and the 128 before it (0 before frame 0), last row first,
    // so that the rows before each row lie in increasing order of their distance.
    std::array<std::uint8_t, copy_reach + block_rows> reversed{};
    const std::size_t rows = copy_reach + s.needed;
    for (std::size_t k = 0; k < rows; ++k) {
        if (s.base + k >= copy_reach) {
            reversed[rows - 1 - k] = s.frames[s.base + k - copy_reach];
        }
    }
    s.match[s.needed].fill(open_match);
    for (std::size_t i = s.needed; i-- > 0;) {
        const std::uint8_t value = reversed[s.needed - 1 - i];
        const std::uint8_t* const earlier = reversed.data() + (s.needed - i); // [d - 1]: d back
        const auto& after = s.match[i + 1];
        auto& here = s.match[i];
        for (std::size_t d = 0; d < copy_reach; ++d) {
            const auto longer = static_cast<std::uint16_t>(after[d] + (after[d] != open_match));
            here[d] = earlier[d] == value ? longer : std::uint16_t{0};
        }
    }
}

bool block_is_unchanged(const register_section& s) {
    const auto first = s.frames.begin() + static_cast<std::ptrdiff_t>(s.base);
    return std::all_of(first, first + static_cast<std::ptrdiff_t>(s.needed),
                       [&](std::uint8_t v) { return v == s.current_value; });
}

packing_status write_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                 std::vector<std::uint8_t>& out) {
    return write_packed_dump_with(planes, frame_count, code_in_fewest_bits, nullptr, out);
}

packing_status write_packed_dump_with(const frame_planes& planes, std::uint16_t frame_count,
                                      section_coder coder, void* context,
                                      std::vector<std::uint8_t>& out) {
    std::vector<register_track> tracks(register_count);
    for (std::size_t r = 0; r < register_count; ++r) {
        if (planes[r].size() < frame_count) {
            return packing_status::plane_too_short;
        }
        const auto frames = planes[r].first(frame_count);
        if (std::any_of(frames.begin(), frames.end(),
                        [&](std::uint8_t v) { return v >> register_widths[r] != 0; })) {
            return packing_status::value_too_wide;
        }
        tracks[r].frames = frames;
        tracks[r].decoded.assign(std::size_t{frame_count} + plane_slack, 0);
    }
    out.clear();
    append_frame_count(out, frame_count);
    bit_writer writer{&out};
    std::vector<row_code> codes;
    auto s = std::make_unique<register_section>();
    for (std::size_t base = 0; base < frame_count; base += block_rows) {
        for (std::size_t r = 0; r < register_count; ++r) {
            s->frames = tracks[r].frames;
            s->base = base;
            s->needed = std::min(block_rows, frame_count - base);
            s->width = register_widths[r];
            write_section(tracks[r], *s, coder, context, codes, writer);
        }
    }
    flush_bits(writer);
    for (const register_track& track : tracks) {
        assert(std::equal(track.frames.begin(), track.frames.end(), track.decoded.begin()));
        (void)track;
    }
    return packing_status::ok;
}
