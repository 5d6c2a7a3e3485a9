// YM files of every kind, written by the tests from frames of 16 registers.
#include "ym_files.hpp"

#include <random>

namespace {

// Keeps the low bytes of value, highest first, and drops the rest: 0x12345 in 2 bytes gives 0x23
// 0x45. bytes is at most 4, since value has 32 bits to shift.
void append_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void append_text(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::vector<std::uint8_t> ym_file_bytes(const ym_registers& registers,
                                        const ym_file_layout& layout) {
    // Register 0 sets the frame count for all planes; the frame-by-frame branch indexes the others
    // by it unchecked.
    const std::size_t frames = registers[0].size();
    std::vector<std::uint8_t> out;
    switch (layout.kind) {
    case ym_file_kind::ym2:
    case ym_file_kind::ym3:
    case ym_file_kind::ym3b:
    case ym_file_kind::ym4:
        append_text(out, layout.kind == ym_file_kind::ym2    ? "YM2!"
                         : layout.kind == ym_file_kind::ym3  ? "YM3!"
                         : layout.kind == ym_file_kind::ym3b ? "YM3b"
                                                             : "YM4!");
        // No frame count is written for these kinds, so it shows only in the file's size, 14 bytes
        // a frame.
        for (std::size_t r = 0; r < 14; ++r) {
            out.insert(out.end(), registers[r].begin(), registers[r].end());
        }
        if (layout.kind == ym_file_kind::ym3b) {
            for (int i = 0; i < 4; ++i) { // low byte first
                out.push_back(static_cast<std::uint8_t>(layout.loop_frame >> (8 * i)));
            }
        }
        return out;
    case ym_file_kind::ym5:
    case ym_file_kind::ym6:
        break;
    }
    append_text(out, layout.kind == ym_file_kind::ym5 ? "YM5!" : "YM6!");
    append_text(out, "LeOnArD!");
    // A count set in the layout replaces only this field, so a test can make a header that
    // disagrees with the frames that follow.
    append_big_endian(out,
                      layout.header_frame_count != 0 ? layout.header_frame_count
                                                     : static_cast<std::uint32_t>(frames),
                      4);
    // Must agree with the branch that writes the frames below: 1 for whole planes, 0 for 16 bytes
    // a frame.
    append_big_endian(out, layout.interleaved ? 1 : 0, 4);
    append_big_endian(out, static_cast<std::uint32_t>(layout.drums.size()), 2);
    append_big_endian(out, layout.clock_hz, 4);
    append_big_endian(out, layout.rate_hz, 2);
    append_big_endian(out, layout.loop_frame, 4);
    append_big_endian(out, static_cast<std::uint32_t>(layout.additional.size()), 2);
    out.insert(out.end(), layout.additional.begin(), layout.additional.end());
    for (const auto& drum : layout.drums) {
        append_big_endian(out, static_cast<std::uint32_t>(drum.size()), 4);
        out.insert(out.end(), drum.begin(), drum.end());
    }
    for (const std::string* text : {&layout.name, &layout.author, &layout.comment}) {
        append_text(out, *text);
        out.push_back(0);
    }
    if (layout.interleaved) {
        for (const auto& plane : registers) {
            out.insert(out.end(), plane.begin(), plane.end());
        }
    } else {
        for (std::size_t f = 0; f < frames; ++f) {
            for (const auto& plane : registers) {
                out.push_back(plane[f]);
            }
        }
    }
    append_text(out, "End!");
    return out;
}

// All draws come from one generator, frame by frame, so a longer run with the same seed starts
// with the same frames. Adding or removing a draw changes what follows it.
ym_registers music_like_registers(std::size_t frame_count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    ym_registers registers;
    for (auto& plane : registers) {
        plane.assign(frame_count, 0);
    }
    // The bits the chip uses in registers 0 to 13.
    constexpr std::array<unsigned, 14> widths = {8, 4, 8, 4, 8, 4, 5, 8, 4, 4, 4, 8, 8, 4};
    std::array<std::uint8_t, 14> held{};
    for (std::size_t f = 0; f < frame_count; ++f) {
        for (std::size_t r = 0; r < 14; ++r) {
            // Notes change every few frames; envelope shapes start now and then.
            if (random() % (r < 6 ? 6 : 24) == 0) {
                // Keeps as many top bits of the draw as the register is wide: width 5 shifts by 59
                // and gives 0 to 31.
                held[r] = static_cast<std::uint8_t>(random() >> (64 - widths[r]));
            }
            registers[r][f] = held[r];
        }
        // Only the stored frame becomes 0xFF; held[13] keeps its shape for a later start. A shape
        // has 4 bits, at most 0x0F, so it cannot be mistaken for the mark.
        registers[13][f] = random() % 40 == 0 ? registers[13][f] : std::uint8_t{0xFF};
    }
    return registers;
}
