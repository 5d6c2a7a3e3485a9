// Reading the YM kinds of register frames: YM2!, YM3!, YM3b, YM5! and YM6!.
#include "ym_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "byte_cursor.hpp"

namespace {

constexpr std::size_t magic_bytes = 4;

// YM2! and YM3!: the magic, then 14 planes of frame_count bytes, one for each of the chip's
// registers. YM3b: the same and a 4-byte loop frame, low byte first.
constexpr std::size_t plain_register_count = 14;
constexpr std::size_t ym3b_loop_bytes = 4;

// The header of YM5! and YM6!, big-endian fields at these offsets.
constexpr std::string_view leonard_check = "LeOnArD!";
constexpr std::size_t check_offset = 4;
constexpr std::size_t frame_count_offset = 12;
constexpr std::size_t attributes_offset = 16;
constexpr std::size_t digidrum_count_offset = 20;
constexpr std::size_t clock_offset = 22;
constexpr std::size_t rate_offset = 26;
constexpr std::size_t loop_frame_offset = 28;
constexpr std::size_t additional_size_offset = 32;
constexpr std::size_t header_end = 34;
constexpr std::uint32_t interleaved_attribute = 1; // 16 planes; else 16 bytes per frame
// The three strings after the digidrums, each ended by a 0 byte.
constexpr std::array<const char*, 3> text_fields = {"title", "author", "comment"};
constexpr std::size_t digidrum_size_bytes = 4;

bool magic_is(std::span<const std::uint8_t> file, std::string_view magic) {
    return std::equal(magic.begin(), magic.end(), file.begin());
}

void name_the_magic(std::span<const std::uint8_t> file, tune_details& details) {
    details.name_length = std::min(file.size(), magic_bytes);
    std::copy_n(file.begin(), details.name_length, details.name.begin());
}

tune_status read_plain_kind(std::span<const std::uint8_t> file, tune_format kind, tune& tune) {
    // As players count them: the bytes after the magic over 14, rounded down. A YM3b's 4
    // loop bytes at the end are fewer than a frame's 14, so they add no frame.
    const std::size_t after_magic = file.size() - magic_bytes;
    const std::size_t frame_count = after_magic / plain_register_count;
    if (kind == tune_format::ym3b && after_magic < ym3b_loop_bytes) {
        return tune_status::truncated;
    }
    tune.format = kind;
    tune.frame_count = frame_count;
    if (kind == tune_format::ym3b) {
        const std::size_t loop = file.size() - ym3b_loop_bytes;
        for (std::size_t k = ym3b_loop_bytes; k-- > 0;) { // low byte first
            tune.loop_frame = tune.loop_frame << 8 | file[loop + k];
        }
    }
    if (!allocate_frames(tune, plain_register_count, frame_count)) {
        return tune_status::out_of_memory;
    }
    for (std::size_t r = 0; r < plain_register_count && frame_count > 0; ++r) {
        std::memcpy(tune.registers[r].data(), file.data() + magic_bytes + r * frame_count,
                    frame_count);
    }
    return tune_status::ok;
}

tune_status read_extended_kind(std::span<const std::uint8_t> file, tune_format kind, tune& tune) {
    if (file.size() < header_end) {
        return tune_status::truncated;
    }
    if (!std::equal(leonard_check.begin(), leonard_check.end(), file.begin() + check_offset)) {
        return tune_status::check_missing;
    }
    tune.format = kind;
    tune.frame_count = big_endian_at(file, frame_count_offset, 4);
    const std::uint32_t attributes = big_endian_at(file, attributes_offset, 4);
    tune.digidrum_count = static_cast<std::uint16_t>(big_endian_at(file, digidrum_count_offset, 2));
    tune.clock_hz = big_endian_at(file, clock_offset, 4);
    tune.rate_hz = static_cast<std::uint16_t>(big_endian_at(file, rate_offset, 2));
    if (tune.rate_hz == 0) {
        tune.rate_hz = rate_of_zero_hz;
        tune.rate_was_zero = true;
    }
    tune.loop_frame = big_endian_at(file, loop_frame_offset, 4);
    // Then the parts of varying length: additional data, the digidrums, three strings.
    byte_cursor in{file, header_end};
    if (!in.skip(big_endian_at(file, additional_size_offset, 2))) {
        return tune_status::truncated;
    }
    for (std::uint16_t d = 0; d < tune.digidrum_count; ++d) {
        std::uint32_t size = 0;
        if (!in.take_big_endian(digidrum_size_bytes, size) || !in.skip(size)) {
            return tune_status::truncated;
        }
        tune.digidrum_bytes += size;
    }
    if (!take_text(in, text_fields, tune.text)) {
        return tune_status::truncated;
    }
    const std::uint64_t frame_bytes = std::uint64_t{tune.frame_count} * ym_register_count;
    if (!in.has(frame_bytes)) {
        return tune_status::truncated;
    }
    if (!allocate_frames(tune, ym_register_count, tune.frame_count)) {
        return tune_status::out_of_memory;
    }
    const std::uint8_t* frames = file.data() + in.position;
    const bool interleaved = (attributes & interleaved_attribute) != 0;
    const std::size_t count = tune.registers[0].size(); // the frame count, allocated
    for (std::size_t r = 0; r < ym_register_count && count > 0; ++r) {
        std::uint8_t* plane = tune.registers[r].data();
        if (interleaved) {
            std::memcpy(plane, frames + r * count, count);
        } else {
            for (std::size_t f = 0; f < count; ++f) {
                plane[f] = frames[f * ym_register_count + r];
            }
        }
    }
    return tune_status::ok;
}

// The kinds' magics, those read and the one refused.
constexpr std::array<std::string_view, 6> ym_magics = {"YM2!", "YM3!", "YM3b",
                                                       "YM4!", "YM5!", "YM6!"};

} // namespace

bool is_ym_file(std::span<const std::uint8_t> file) {
    return file.size() >= magic_bytes &&
           std::any_of(ym_magics.begin(), ym_magics.end(),
                       [file](std::string_view magic) { return magic_is(file, magic); });
}

tune_status read_ym_file(std::span<const std::uint8_t> file, tune& tune, tune_details& details) {
    tune = ::tune{};
    if (file.size() < magic_bytes) {
        return tune_status::too_short;
    }
    if (magic_is(file, "YM2!")) {
        return read_plain_kind(file, tune_format::ym2, tune);
    }
    if (magic_is(file, "YM3!")) {
        return read_plain_kind(file, tune_format::ym3, tune);
    }
    if (magic_is(file, "YM3b")) {
        return read_plain_kind(file, tune_format::ym3b, tune);
    }
    if (magic_is(file, "YM5!")) {
        return read_extended_kind(file, tune_format::ym5, tune);
    }
    if (magic_is(file, "YM6!")) {
        return read_extended_kind(file, tune_format::ym6, tune);
    }
    name_the_magic(file, details);
    return magic_is(file, "YM4!") ? tune_status::old_kind : tune_status::unknown_kind;
}
