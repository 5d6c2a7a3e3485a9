// The library's C interface, over the decoder and the writer. Nothing throws across it.
#include "regthaw.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "packed_stream.hpp"

// The header's opaque decoder is a packed_stream. It stays incomplete here, so that its
// inside never becomes part of the library's ABI.
static_assert(sizeof(packed_stream) <= REGTHAW_STREAM_STATE_MAX_BYTES);
static_assert(alignof(packed_stream) <= alignof(std::max_align_t));

namespace {

packed_stream& state_of(regthaw_stream* stream) {
    return *reinterpret_cast<packed_stream*>(stream);
}

regthaw_stream* handle_of(packed_stream* state) {
    return reinterpret_cast<regthaw_stream*>(state);
}

} // namespace

static_assert(REGTHAW_REGISTER_COUNT == register_count);
static_assert(REGTHAW_BLOCK_FRAMES == block_rows);
static_assert(REGTHAW_HEADER_BYTES == header_bytes);
static_assert(REGTHAW_MAX_FRAMES == UINT16_MAX);

namespace {

// The bits of the longest section that the fewest-bits coding may take for a register:
// its first bit and 128 literals, which any coding at least matches.
constexpr std::size_t longest_encoded_section_bits(unsigned width) {
    return 1 + block_rows * (2 + width);
}

} // namespace

extern "C" {

unsigned regthaw_version_number(void) {
    return REGTHAW_VERSION_NUMBER;
}

const char* regthaw_version_string(void) {
    return REGTHAW_VERSION_STRING;
}

const char* regthaw_status_name(int status) {
    static_assert(REGTHAW_NEED_INPUT == REGTHAW_OK, "one name for the value 0");
    switch (status) {
    case REGTHAW_OK:
        return "REGTHAW_OK";
    case REGTHAW_ERROR_TOO_SHORT:
        return "REGTHAW_ERROR_TOO_SHORT";
    case REGTHAW_ERROR_TRUNCATED:
        return "REGTHAW_ERROR_TRUNCATED";
    case REGTHAW_ERROR_BUFFER_TOO_SMALL:
        return "REGTHAW_ERROR_BUFFER_TOO_SMALL";
    case REGTHAW_ERROR_VALUE_TOO_WIDE:
        return "REGTHAW_ERROR_VALUE_TOO_WIDE";
    case REGTHAW_ERROR_OUT_OF_MEMORY:
        return "REGTHAW_ERROR_OUT_OF_MEMORY";
    case REGTHAW_ERROR_INVALID_ARGUMENT:
        return "REGTHAW_ERROR_INVALID_ARGUMENT";
    case REGTHAW_ERROR_NEEDS_RESET:
        return "REGTHAW_ERROR_NEEDS_RESET";
    case REGTHAW_BLOCK:
        return "REGTHAW_BLOCK";
    case REGTHAW_END:
        return "REGTHAW_END";
    default:
        return "unknown";
    }
}

unsigned regthaw_register_width(unsigned register_index) {
    return register_index < register_count ? register_widths[register_index] : 0;
}

int regthaw_frame_count(const uint8_t* dump, size_t size, unsigned* frame_count) {
    if (frame_count == nullptr || (dump == nullptr && size > 0)) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    const frame_count_result header = read_frame_count({dump, size});
    if (header.status != decode_status::ok) {
        return REGTHAW_ERROR_TOO_SHORT;
    }
    *frame_count = header.frame_count;
    return REGTHAW_OK;
}

size_t regthaw_decode_bound(unsigned frame_count) {
    return packed_dump_size_limit(
        static_cast<std::uint16_t>(std::min<unsigned>(frame_count, UINT16_MAX)));
}

int regthaw_decode(const uint8_t* dump, size_t size, uint8_t* planes, size_t planes_size,
                   size_t* frames_decoded) {
    if (frames_decoded != nullptr) {
        *frames_decoded = 0;
    }
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(dump, size, &frame_count); read != REGTHAW_OK) {
        return read;
    }
    const std::size_t plane_bytes = frame_count;
    if (planes_size < register_count * plane_bytes) {
        return REGTHAW_ERROR_BUFFER_TOO_SMALL;
    }
    if (planes == nullptr && frame_count > 0) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    // No dump of frame_count frames needs more bytes, and the caller's size may count
    // bytes that are not there: none past these is ever read.
    size = std::min(size, regthaw_decode_bound(frame_count));
    plane_targets targets{{}, plane_bytes};
    for (std::size_t r = 0; r < register_count; ++r) {
        targets.planes[r] = planes + r * plane_bytes;
    }
    std::size_t whole = 0;
    const decode_status decoded =
        decode_frames(std::span<const std::uint8_t>(dump, size).subspan(header_bytes),
                      static_cast<std::uint16_t>(frame_count), targets, whole);
    if (frames_decoded != nullptr) {
        *frames_decoded = whole;
    }
    return decoded == decode_status::ok ? REGTHAW_OK : REGTHAW_ERROR_TRUNCATED;
}

size_t regthaw_encode_bound(unsigned frame_count) {
    const std::size_t blocks = (std::size_t{frame_count} + block_rows - 1) / block_rows;
    std::size_t block_bits = 0;
    for (const unsigned width : register_widths) {
        block_bits += longest_encoded_section_bits(width);
    }
    return header_bytes + (blocks * block_bits + 7) / 8;
}

int regthaw_encode(const uint8_t* const registers[REGTHAW_REGISTER_COUNT], unsigned frame_count,
                   uint8_t* out, size_t capacity, size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    if (registers == nullptr || frame_count > UINT16_MAX || (out == nullptr && capacity > 0)) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    frame_planes frames;
    for (std::size_t r = 0; r < register_count; ++r) {
        if (registers[r] == nullptr && frame_count > 0) {
            return REGTHAW_ERROR_INVALID_ARGUMENT;
        }
        frames[r] = {registers[r], frame_count};
    }
    try {
        std::vector<std::uint8_t> dump;
        const packing_status packed =
            write_packed_dump(frames, static_cast<std::uint16_t>(frame_count), dump);
        if (packed == packing_status::value_too_wide) {
            return REGTHAW_ERROR_VALUE_TOO_WIDE;
        }
        if (packed != packing_status::ok) {
            return REGTHAW_ERROR_INVALID_ARGUMENT;
        }
        if (dump.size() > capacity) {
            return REGTHAW_ERROR_BUFFER_TOO_SMALL;
        }
        std::memcpy(out, dump.data(), dump.size());
        if (written != nullptr) {
            *written = dump.size();
        }
        return REGTHAW_OK;
    } catch (const std::bad_alloc&) {
        return REGTHAW_ERROR_OUT_OF_MEMORY;
    }
}

size_t regthaw_stream_state_size(void) {
    return sizeof(packed_stream);
}

regthaw_stream* regthaw_stream_init(void* memory, size_t size) {
    if (memory == nullptr || size < sizeof(packed_stream) ||
        reinterpret_cast<std::uintptr_t>(memory) % alignof(packed_stream) != 0) {
        return nullptr;
    }
    auto* state = new (memory) packed_stream;
    reset_stream(*state);
    return handle_of(state);
}

regthaw_stream* regthaw_stream_new(void) {
    auto* state = new (std::nothrow) packed_stream;
    if (state != nullptr) {
        reset_stream(*state);
    }
    return handle_of(state);
}

void regthaw_stream_free(regthaw_stream* stream) {
    delete reinterpret_cast<packed_stream*>(stream);
}

void regthaw_stream_reset(regthaw_stream* stream) {
    if (stream != nullptr) {
        reset_stream(state_of(stream));
    }
}

int regthaw_stream_decode(regthaw_stream* stream, const uint8_t* input, size_t size, int input_ends,
                          size_t* consumed, const uint8_t* registers[REGTHAW_REGISTER_COUNT],
                          unsigned* first_frame, unsigned* frames) {
    if (consumed != nullptr) {
        *consumed = 0;
    }
    if (stream == nullptr || consumed == nullptr || registers == nullptr ||
        first_frame == nullptr || frames == nullptr || (input == nullptr && size > 0)) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    packed_stream& state = state_of(stream);
    if (state.at == packed_stream::phase::failed) {
        return REGTHAW_ERROR_NEEDS_RESET;
    }
    stream_block block;
    switch (decode_stream(state, {input, size}, input_ends != 0, *consumed, block)) {
    case stream_step::needs_input:
        return REGTHAW_NEED_INPUT;
    case stream_step::ended:
        return REGTHAW_END;
    case stream_step::block:
        for (std::size_t r = 0; r < register_count; ++r) {
            registers[r] = block.registers[r];
        }
        *first_frame = static_cast<unsigned>(block.first_frame);
        *frames = static_cast<unsigned>(block.frames);
        return REGTHAW_BLOCK;
    case stream_step::failed:
        break;
    }
    return state.failure == decode_status::source_too_short ? REGTHAW_ERROR_TOO_SHORT
                                                            : REGTHAW_ERROR_TRUNCATED;
}

} // extern "C"
