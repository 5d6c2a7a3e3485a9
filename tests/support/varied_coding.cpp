#include "varied_coding.hpp"

#include <algorithm>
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
bool code_at_random(register_section& s, std::vector<row_code>& codes, void* context) {
    auto& random = *static_cast<std::mt19937_64*>(context);
    if (block_is_unchanged(s) && pick(random, 2) == 0) {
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

} // namespace

packing_status write_varied_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                        std::uint64_t seed, std::vector<std::uint8_t>& out) {
    std::mt19937_64 random(seed);
    return write_packed_dump_with(planes, frame_count, code_at_random, &random, out);
}
