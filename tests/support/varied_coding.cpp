#include "varied_coding.hpp"

#include <algorithm>
#include <memory>

#include "bit_writer.hpp"
#include <array>
#include <random>

namespace {

// The longest copy: the length field's largest value plus one.
constexpr std::size_t longest_copy = std::size_t{1} << copy_length_bits;

// Picks among n choices.
std::size_t pick(std::mt19937_64& random, std::size_t n) {
    return static_cast<std::size_t>(random() % n);
}

// A random code that is valid at row, given the decoder's current value there.
row_code choose_code(const register_section& s, std::size_t row, std::uint8_t current,
                     std::mt19937_64& random) {
    const bool free_row = row >= s.needed;
    const std::uint8_t value = free_row ? std::uint8_t{0} : s.frames[s.base + row];
    std::array<std::size_t, copy_reach> distances{};
    std::size_t distance_count = 0;
    for (std::size_t d = 1; d <= copy_reach; ++d) {
        if (free_row || s.match[row][d - 1] > 0) {
            distances[distance_count++] = d;
        }
    }
    std::array<code_kind, 3> kinds{};
    std::size_t kind_count = 0;
    if (free_row || value == current) {
        kinds[kind_count++] = code_kind::repeat;
    }
    kinds[kind_count++] = code_kind::literal;
    if (distance_count > 0) {
        kinds[kind_count++] = code_kind::copy;
    }
    switch (kinds[pick(random, kind_count)]) {
    case code_kind::repeat:
        return {code_kind::repeat};
    case code_kind::literal:
        return {code_kind::literal,
                free_row ? static_cast<std::uint8_t>(pick(random, std::size_t{1} << s.width))
                         : value};
    case code_kind::copy: {
        const std::size_t d = distances[pick(random, distance_count)];
        const std::size_t m = free_row ? open_match : s.match[row][d - 1];
        const std::size_t longest = m == open_match ? longest_copy : std::min(m, longest_copy);
        return {code_kind::copy, 0, d, 1 + pick(random, longest)};
    }
    }
    return {code_kind::literal, value};
}

// Half of the blocks that could be unchanged are; the others, and all the rest, are coded
// row by row at random. Past the needed rows any value will do, so there only the needed
// rows' values are followed.
bool code_at_random(register_section& s, std::vector<row_code>& codes, std::mt19937_64& random) {
    const auto rows = s.frames.subspan(s.base, s.needed);
    const bool may_be_unchanged =
        std::all_of(rows.begin(), rows.end(), [&](std::uint8_t v) { return v == s.current_value; });
    if (may_be_unchanged && pick(random, 2) == 0) {
        return true;
    }
    find_matches(s);
    std::uint8_t current = s.current_value;
    for (std::size_t row = 0; row < block_rows;) {
        const row_code code = choose_code(s, row, current, random);
        codes.push_back(code);
        row += code.kind == code_kind::copy ? code.count : 1;
        if (code.kind == code_kind::literal) {
            current = code.value;
        } else if (code.kind == code_kind::copy && row <= s.needed) {
            current = s.frames[s.base + row - 1];
        }
    }
    return false;
}

// What the decoder holds of a register as the codes so far leave it: its plane, and the
// current value, which the next section starts with.
struct decoder_track {
    std::vector<std::uint8_t> decoded; // the plane, frame_count + 128 rows
    std::uint8_t current_value = 0;
};

// Carries out a row code on the track, value by value, the way the format defines it.
void carry_out(decoder_track& track, std::size_t row, const row_code& code) {
    switch (code.kind) {
    case code_kind::repeat:
        track.decoded[row] = track.current_value;
        break;
    case code_kind::literal:
        track.current_value = code.value;
        track.decoded[row] = code.value;
        break;
    case code_kind::copy:
        for (std::size_t k = 0; k < code.count && row + k < track.decoded.size(); ++k) {
            const std::size_t to = row + k;
            track.current_value = to < code.distance ? 0 : track.decoded[to - code.distance];
            track.decoded[to] = track.current_value;
        }
        break;
    }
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

} // namespace

packing_status write_varied_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                        std::uint64_t seed, std::vector<std::uint8_t>& out) {
    std::mt19937_64 random(seed);
    std::vector<decoder_track> tracks(register_count);
    for (std::size_t r = 0; r < register_count; ++r) {
        if (planes[r].size() < frame_count) {
            return packing_status::plane_too_short;
        }
        tracks[r].decoded.assign(std::size_t{frame_count} + plane_slack, 0);
    }
    out.clear();
    append_frame_count(out, frame_count);
    bit_writer writer{&out};
    std::vector<row_code> codes;
    auto s = std::make_unique<register_section>();
    for (std::size_t base = 0; base < frame_count; base += block_rows) {
        for (std::size_t r = 0; r < register_count; ++r) {
            decoder_track& track = tracks[r];
            s->frames = planes[r].first(frame_count);
            s->base = base;
            s->needed = std::min(block_rows, frame_count - base);
            s->width = register_widths[r];
            s->current_value = track.current_value;
            codes.clear();
            if (code_at_random(*s, codes, random)) {
                put_bits(writer, unchanged_block_bit, 1);
                std::fill_n(track.decoded.begin() + static_cast<std::ptrdiff_t>(base), block_rows,
                            track.current_value);
                continue;
            }
            put_bits(writer, row_codes_bit, 1);
            std::size_t row = 0;
            for (const row_code& code : codes) {
                put_code(writer, code, s->width);
                carry_out(track, base + row, code);
                row += code.kind == code_kind::copy ? code.count : 1;
            }
        }
    }
    flush_bits(writer);
    return packing_status::ok;
}
