// Reading the YM kinds of register frames: YM2!, YM3!, YM3b, YM5! and YM6!.
#include "ym_file.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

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
constexpr std::size_t string_count = 3;            // song name, author, comment
constexpr std::size_t digidrum_size_bytes = 4;

// The big-endian number in bytes (up to 4) of file from offset on, which the caller has
// checked lie in it.
std::uint32_t big_endian_at(std::span<const std::uint8_t> file, std::size_t offset,
                            std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value = value << 8 | file[offset + i];
    }
    return value;
}

// Walks through the file's parts of varying length, never past its end.
struct byte_cursor {
    std::span<const std::uint8_t> file;
    std::size_t position = 0;

    bool has(std::uint64_t count) const { return count <= file.size() - position; }
    // Takes count bytes; false, taking none, where the file has fewer left.
    bool skip(std::uint64_t count) {
        if (!has(count)) {
            return false;
        }
        position += static_cast<std::size_t>(count);
        return true;
    }
    // Takes a big-endian number of bytes bytes into value; false where the file ends first.
    bool take_big_endian(std::size_t bytes, std::uint32_t& value) {
        if (!has(bytes)) {
            return false;
        }
        value = big_endian_at(file, position, bytes);
        position += bytes;
        return true;
    }
    // Takes a string ended by a 0 byte; false where the file ends first.
    bool skip_string() {
        const auto rest = file.subspan(position);
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        return end != rest.end() && skip(static_cast<std::size_t>(end - rest.begin()) + 1);
    }
};

bool magic_is(std::span<const std::uint8_t> file, std::string_view magic) {
    return std::equal(magic.begin(), magic.end(), file.begin());
}

void name_the_magic(std::span<const std::uint8_t> file, ym_details& details) {
    details.name_length = std::min(file.size(), magic_bytes);
    std::copy_n(file.begin(), details.name_length, details.name.begin());
}

bool allocate(ym_tune& tune, std::size_t registers, std::size_t frame_count) {
    try {
        for (std::size_t r = 0; r < registers; ++r) {
            tune.registers[r].resize(frame_count);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

ym_status read_plain_kind(std::span<const std::uint8_t> file, ym_kind kind, ym_tune& tune) {
    // As players count them: the bytes after the magic over 14, rounded down. A YM3b's 4
    // loop bytes at the end are fewer than a frame's 14, so they add no frame.
    const std::size_t after_magic = file.size() - magic_bytes;
    const std::size_t frame_count = after_magic / plain_register_count;
    if (kind == ym_kind::ym3b && after_magic < ym3b_loop_bytes) {
        return ym_status::truncated;
    }
    tune.kind = kind;
    // A source is at most 64 MiB, so its frames fit 32 bits.
    tune.frame_count = static_cast<std::uint32_t>(frame_count);
    if (kind == ym_kind::ym3b) {
        const std::size_t loop = file.size() - ym3b_loop_bytes;
        for (std::size_t k = ym3b_loop_bytes; k-- > 0;) { // low byte first
            tune.loop_frame = tune.loop_frame << 8 | file[loop + k];
        }
    }
    if (!allocate(tune, plain_register_count, tune.frame_count)) {
        return ym_status::out_of_memory;
    }
    for (std::size_t r = 0; r < plain_register_count && tune.frame_count > 0; ++r) {
        std::memcpy(tune.registers[r].data(), file.data() + magic_bytes + r * tune.frame_count,
                    tune.frame_count);
    }
    return ym_status::ok;
}

ym_status read_extended_kind(std::span<const std::uint8_t> file, ym_kind kind, ym_tune& tune) {
    if (file.size() < header_end) {
        return ym_status::truncated;
    }
    if (!std::equal(leonard_check.begin(), leonard_check.end(), file.begin() + check_offset)) {
        return ym_status::check_missing;
    }
    tune.kind = kind;
    tune.frame_count = big_endian_at(file, frame_count_offset, 4);
    const std::uint32_t attributes = big_endian_at(file, attributes_offset, 4);
    tune.digidrum_count = static_cast<std::uint16_t>(big_endian_at(file, digidrum_count_offset, 2));
    tune.clock_hz = big_endian_at(file, clock_offset, 4);
    tune.rate_hz = static_cast<std::uint16_t>(big_endian_at(file, rate_offset, 2));
    tune.loop_frame = big_endian_at(file, loop_frame_offset, 4);
    // Then the parts of varying length: additional data, the digidrums, three strings.
    byte_cursor in{file, header_end};
    if (!in.skip(big_endian_at(file, additional_size_offset, 2))) {
        return ym_status::truncated;
    }
    for (std::uint16_t d = 0; d < tune.digidrum_count; ++d) {
        std::uint32_t size = 0;
        if (!in.take_big_endian(digidrum_size_bytes, size) || !in.skip(size)) {
            return ym_status::truncated;
        }
        tune.digidrum_bytes += size;
    }
    for (std::size_t s = 0; s < string_count; ++s) {
        if (!in.skip_string()) {
            return ym_status::truncated;
        }
    }
    const std::uint64_t frame_bytes = std::uint64_t{tune.frame_count} * ym_register_count;
    if (!in.has(frame_bytes)) {
        return ym_status::truncated;
    }
    if (!allocate(tune, ym_register_count, tune.frame_count)) {
        return ym_status::out_of_memory;
    }
    const std::uint8_t* frames = file.data() + in.position;
    const bool interleaved = (attributes & interleaved_attribute) != 0;
    for (std::size_t r = 0; r < ym_register_count && tune.frame_count > 0; ++r) {
        std::uint8_t* plane = tune.registers[r].data();
        if (interleaved) {
            std::memcpy(plane, frames + r * tune.frame_count, tune.frame_count);
        } else {
            for (std::size_t f = 0; f < tune.frame_count; ++f) {
                plane[f] = frames[f * ym_register_count + r];
            }
        }
    }
    return ym_status::ok;
}

} // namespace

ym_status read_ym_file(std::span<const std::uint8_t> file, ym_tune& tune, ym_details& details) {
    tune = ym_tune{};
    if (file.size() < magic_bytes) {
        return ym_status::too_short;
    }
    if (magic_is(file, "YM2!")) {
        return read_plain_kind(file, ym_kind::ym2, tune);
    }
    if (magic_is(file, "YM3!")) {
        return read_plain_kind(file, ym_kind::ym3, tune);
    }
    if (magic_is(file, "YM3b")) {
        return read_plain_kind(file, ym_kind::ym3b, tune);
    }
    if (magic_is(file, "YM5!")) {
        return read_extended_kind(file, ym_kind::ym5, tune);
    }
    if (magic_is(file, "YM6!")) {
        return read_extended_kind(file, ym_kind::ym6, tune);
    }
    name_the_magic(file, details);
    return magic_is(file, "YM4!") ? ym_status::old_kind : ym_status::unknown_kind;
}
