// The table of the rows that a copy may repeat, which a coder fills for each section.
#include "row_coding.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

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

} // namespace regthaw_core
