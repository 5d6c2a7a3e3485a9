// Reading VTX files, their frames unpacked by lhasa's -lh5- decoder.
#include "vtx_file.hpp"

#include <lha_decoder.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "byte_cursor.hpp"

namespace {

// The header, little-endian fields at these offsets.
constexpr std::size_t identifier_bytes = 2; // "ay" or "ym": the chip
constexpr std::size_t loop_frame_offset = 3;
constexpr std::size_t clock_offset = 5;
constexpr std::size_t rate_offset = 9;
constexpr std::size_t year_offset = 10;
constexpr std::size_t unpacked_size_offset = 12;
constexpr std::size_t header_bytes = 16;

// The strings after the header, each ended by a 0 byte even when empty.
constexpr std::array<const char*, 5> text_fields = {"title", "author", "source", "tracker",
                                                    "comment"};

// The unpacked frames: a plane of each chip register, frame after frame.
constexpr std::size_t plane_count = chip_register_count;

// The -lh5- stream's bytes, handed to the decoder as it asks for them.
struct packed_bytes {
    std::span<const std::uint8_t> rest;
};

extern "C" size_t give_packed_bytes(void* buffer, size_t length, void* data) {
    auto& packed = *static_cast<packed_bytes*>(data);
    const std::size_t given = std::min(length, packed.rest.size());
    std::copy_n(packed.rest.begin(), given, static_cast<std::uint8_t*>(buffer));
    packed.rest = packed.rest.subspan(given);
    return given;
}

struct decoder_free {
    void operator()(LHADecoder* decoder) const { lha_decoder_free(decoder); }
};

// Unpacks the -lh5- stream packed into out, which holds the size it unpacks to. Returns
// false when it unpacks to fewer bytes.
bool unpack_lh5(std::span<const std::uint8_t> packed, std::vector<std::uint8_t>& out) {
    std::array<char, 6> method = {'-', 'l', 'h', '5', '-', '\0'};
    LHADecoderType* type = lha_decoder_for_name(method.data());
    packed_bytes source{packed};
    const std::unique_ptr<LHADecoder, decoder_free> decoder(
        type == nullptr ? nullptr : lha_decoder_new(type, give_packed_bytes, &source, out.size()));
    if (!decoder) {
        return false;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t got =
            lha_decoder_read(decoder.get(), out.data() + done, out.size() - done);
        if (got == 0) {
            return false;
        }
        done += got;
    }
    return true;
}

} // namespace

bool is_vtx_file(std::span<const std::uint8_t> file) {
    return file.size() >= identifier_bytes &&
           ((file[0] == 'a' && file[1] == 'y') || (file[0] == 'y' && file[1] == 'm'));
}

tune_status read_vtx_file(std::span<const std::uint8_t> file, std::size_t most, tune& tune,
                          tune_details& details) {
    tune = ::tune{};
    if (file.size() < header_bytes) {
        return tune_status::truncated;
    }
    tune.format = tune_format::vtx;
    tune.chip = file[0] == 'a' ? "AY-3-8910" : "YM2149";
    tune.loop_frame = little_endian_at(file, loop_frame_offset, 2);
    tune.clock_hz = little_endian_at(file, clock_offset, 4);
    tune.rate_hz = file[rate_offset] != 0 ? file[rate_offset] : rate_of_zero_hz;
    tune.rate_was_zero = file[rate_offset] == 0;
    const std::uint32_t year = little_endian_at(file, year_offset, 2);
    const std::uint32_t unpacked_size = little_endian_at(file, unpacked_size_offset, 4);
    byte_cursor in{file, header_bytes};
    if (!take_text(in, text_fields, tune.text)) {
        return tune_status::truncated;
    }
    if (year != 0) {
        tune.text.push_back({"year", std::to_string(year)});
    }
    if (unpacked_size > most) {
        details.byte_limit = most;
        return tune_status::too_large;
    }
    if (unpacked_size % plane_count != 0) {
        return tune_status::truncated; // not whole frames
    }
    std::vector<std::uint8_t> planes;
    try {
        planes.resize(unpacked_size);
    } catch (const std::bad_alloc&) {
        return tune_status::out_of_memory;
    }
    if (!unpack_lh5(file.subspan(in.position), planes)) {
        return tune_status::truncated;
    }
    tune.frame_count = static_cast<std::uint32_t>(unpacked_size / plane_count);
    if (!allocate_frames(tune, plane_count, tune.frame_count)) {
        return tune_status::out_of_memory;
    }
    for (std::size_t r = 0; r < plane_count; ++r) {
        std::copy_n(planes.begin() + static_cast<std::ptrdiff_t>(r * tune.frame_count),
                    tune.frame_count, tune.registers[r].begin());
    }
    return tune_status::ok;
}
