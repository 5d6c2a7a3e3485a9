// The plain model of the packed dump: every code read bit by bit, every row one at a time.
#include "plain_model.hpp"

#include <algorithm>
#include <array>

namespace {

// The format, as its description gives it.
constexpr std::size_t registers = 14;
constexpr std::size_t rows_per_block = 128;
constexpr std::array<unsigned, registers> literal_widths = {8, 4, 8, 4, 8, 4, 5,
                                                            8, 5, 5, 5, 8, 8, 8};

} // namespace

plain_decoding decode_plainly(const std::vector<std::uint8_t>& file) {
    plain_decoding out;
    out.frame_count = file.at(0) | std::size_t{file.at(1)} << 8;
    out.planes.assign(registers, std::vector<std::uint8_t>(out.frame_count + 128, unwritten_row));
    std::size_t position = 16; // in bits: the stream starts at byte 2
    // The next count bits, the first one read the most significant; 1s past the end.
    auto bits = [&](unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++position) {
            const bool past_end = position / 8 >= file.size();
            out.truncated = out.truncated || past_end;
            const unsigned bit =
                past_end ? 1u
                         : static_cast<unsigned>(file[position / 8] >> (7 - position % 8)) & 1u;
            value = value << 1 | bit;
        }
        return value;
    };
    code_census& census = out.census;
    std::array<std::uint8_t, registers> current{}; // every current value starts at 0
    for (std::size_t base = 0; base < out.frame_count; base += rows_per_block) {
        for (std::size_t r = 0; r < registers; ++r) {
            std::vector<std::uint8_t>& plane = out.planes[r];
            const std::size_t section_start = position;
            if (bits(1) == 0) { // unchanged block
                std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(base), rows_per_block,
                            current[r]);
                ++census.unchanged_blocks;
            } else {
                for (std::size_t row = 0; row < rows_per_block;) {
                    if (bits(1) == 0) { // repeat
                        plane[base + row++] = current[r];
                        ++census.repeats;
                    } else if (bits(1) == 1) { // literal
                        current[r] = static_cast<std::uint8_t>(bits(literal_widths[r]));
                        plane[base + row++] = current[r];
                        ++census.literals;
                    } else { // copy: offset, then length
                        const std::size_t distance = 128 - bits(7);
                        const std::size_t count = bits(7) + 1u;
                        for (std::size_t k = 0; k < count && base + row + k < plane.size(); ++k) {
                            const std::size_t to = base + row + k;
                            current[r] = to < distance ? 0 : plane[to - distance];
                            plane[to] = current[r];
                        }
                        ++census.copies;
                        census.overlapping_copies += count > distance ? 1 : 0;
                        census.copies_from_last_block += base > 0 && row < distance ? 1 : 0;
                        census.copies_before_frame_0 += base + row < distance ? 1 : 0;
                        census.copies_past_block_end += row + count > 128 ? 1 : 0;
                        row += count;
                    }
                }
            }
            if (out.truncated) {
                return out; // the tool stops at the end of this section too
            }
            out.section_bits.push_back(position - section_start);
        }
    }
    out.stream_bits = position - 16;
    return out;
}
