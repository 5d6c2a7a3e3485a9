// The tests' random frames, and their dumps in the fewest bits and in a random coding.
#include "varied_coding.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <random>

#include "row_coding.hpp"

using namespace regthaw_core;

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
        return repeat_row();
    case code_kind::literal:
        return literal_row(
            free_row ? static_cast<std::uint8_t>(pick(random, std::size_t{1} << s.width)) : value);
    case code_kind::copy: {
        const std::size_t d = distances[pick(random, distance_count)];
        const std::size_t m = free_row ? open_match : s.match[row][d - 1];
        const std::size_t longest = m == open_match ? longest_copy : std::min(m, longest_copy);
        return copy_rows_back(d, 1 + pick(random, longest));
    }
    }
    return literal_row(value);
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
        row += rows_of(code);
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

} // namespace

packing_status write_varied_packed_dump(const const_register_planes& planes,
                                        std::uint16_t frame_count, std::uint64_t seed,
                                        std::vector<std::uint8_t>& out) {
    std::mt19937_64 random(seed);
    std::vector<decoder_track> tracks(register_count);
    for (std::size_t r = 0; r < register_count; ++r) {
        if (planes.room < frame_count) {
            return packing_status::plane_too_short;
        }
        tracks[r].decoded.assign(std::size_t{frame_count} + block_rows, 0);
    }
    // No coding takes more than the most that a dump of frame_count frames can need.
    out.assign(packed_dump_size_limit(frame_count), 0);
    bit_writer writer{out};
    put_frame_count(writer, frame_count);
    std::vector<row_code> codes;
    auto s = std::make_unique<register_section>();
    for (std::size_t base = 0; base < frame_count; base += block_rows) {
        for (std::size_t r = 0; r < register_count; ++r) {
            decoder_track& track = tracks[r];
            s->frames = {planes.rows[r], frame_count};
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
                row += rows_of(code);
            }
        }
    }
    out.resize(flush_bits(writer));
    return packing_status::ok;
}

register_frames random_frames(std::uint16_t frame_count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    register_frames frames;
    for (std::size_t r = 0; r < register_count; ++r) {
        frames[r].resize(frame_count);
        for (auto& value : frames[r]) {
            value = static_cast<std::uint8_t>(random() >> (64 - register_widths[r]));
        }
    }
    return frames;
}

const_register_planes planes_of(const register_frames& frames) {
    const_register_planes planes;
    planes.room = frames[0].size();
    for (std::size_t r = 0; r < register_count; ++r) {
        planes.rows[r] = frames[r].data();
        planes.room = std::min(planes.room, frames[r].size());
    }
    return planes;
}

packing_status write_fewest_bits(const const_register_planes& planes, std::uint16_t frame_count,
                                 std::vector<std::uint8_t>& out) {
    out.assign(packed_dump_encode_bound(frame_count), 0);
    std::size_t written = 0;
    const packing_status status = write_packed_dump(planes, frame_count, out, written);
    out.resize(written);
    return status;
}
