// The library's C interface, over the decoder, the streaming decoder and the writer. It is
// built without exceptions and needs no C++ runtime: its memory comes from the C library.
#include "regthaw.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>

#include "frame_rows.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "packed_stream.hpp"

using namespace regthaw_core;

// The header's opaque decoder is a packed_stream. It stays incomplete here, so that its
// inside never becomes part of the library's ABI.
static_assert(sizeof(packed_stream) <= REGTHAW_STREAM_STATE_MAX_BYTES);
// Memory from malloc is aligned for std::max_align_t, so this lets regthaw_stream_new pass such a
// block to regthaw_stream_init without failing its alignment check.
static_assert(alignof(packed_stream) <= alignof(std::max_align_t));

namespace {

// A handle is the address of the state itself: this cast and the one in handle_of change the
// pointer's type and nothing else.
packed_stream& state_of(regthaw_stream* stream) {
    return *reinterpret_cast<packed_stream*>(stream);
}

regthaw_stream* handle_of(packed_stream* state) {
    return reinterpret_cast<regthaw_stream*>(state);
}

// A whole dump decoded by decode (into the caller's 14 * N bytes out, of out_size) with the
// checks and the statuses that regthaw_decode and regthaw_decode_frames share.
template <class Decode>
int decode_whole(const uint8_t* dump, size_t size, uint8_t* out, size_t out_size,
                 size_t* frames_decoded, Decode decode) {
    if (frames_decoded != nullptr) {
        *frames_decoded = 0;
    }
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(dump, size, &frame_count); read != REGTHAW_OK) {
        return read;
    }
    if (out_size < register_count * std::size_t{frame_count}) {
        return REGTHAW_ERROR_BUFFER_TOO_SMALL;
    }
    if (out == nullptr && frame_count > 0) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    std::size_t whole = 0;
    const decode_status decoded =
        decode(std::span<const std::uint8_t>(dump, size), out, std::size_t{frame_count}, whole);
    if (frames_decoded != nullptr) {
        *frames_decoded = whole;
    }
    return decoded == decode_status::ok ? REGTHAW_OK : REGTHAW_ERROR_TRUNCATED;
}

} // namespace

// The C header states these numbers on its own, and the size of a caller's registers array follows
// from them. A change on one side alone stops the build here.
static_assert(REGTHAW_REGISTER_COUNT == register_count);
static_assert(REGTHAW_BLOCK_FRAMES == block_rows);
static_assert(REGTHAW_HEADER_BYTES == header_bytes);
// The frame count is handled as a std::uint16_t, so this limit has to be the largest value of that
// type.
static_assert(REGTHAW_MAX_FRAMES == UINT16_MAX);

extern "C" {

unsigned regthaw_version_number(void) {
    return REGTHAW_VERSION_NUMBER;
}

const char* regthaw_version_string(void) {
    return REGTHAW_VERSION_STRING;
}

const char* regthaw_status_name(int status) {
    // Two case labels of one value would not compile, so REGTHAW_NEED_INPUT has no case and gets
    // the name of REGTHAW_OK.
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
    // An index past the last register gives 0 instead of reading beyond register_widths.
    return register_index < register_count ? register_widths[register_index] : 0;
}

int regthaw_frame_count(const uint8_t* dump, size_t size, unsigned* frame_count) {
    // A null dump passes when size is 0: it is an empty input, left to read_frame_count to judge.
    // On each error *frame_count keeps its old value.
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
    // The count is clamped before it is narrowed: 65536 cast directly would wrap to 0 and give the
    // limit for an empty dump.
    return packed_dump_size_limit(
        static_cast<std::uint16_t>(std::min<unsigned>(frame_count, UINT16_MAX)));
}

int regthaw_decode(const uint8_t* dump, size_t size, uint8_t* planes, size_t planes_size,
                   size_t* frames_decoded) {
    return decode_whole(dump, size, planes, planes_size, frames_decoded,
                        [](std::span<const std::uint8_t> source, std::uint8_t* out,
                           std::size_t frame_count, std::size_t& whole) {
                            return decode_packed_dump(source, planes_in(out, frame_count), whole);
                        });
}

int regthaw_decode_frames(const uint8_t* dump, size_t size, uint8_t* frames, size_t frames_size,
                          size_t* frames_decoded) {
    return decode_whole(
        dump, size, frames, frames_size, frames_decoded,
        [](std::span<const std::uint8_t> source, std::uint8_t* out, std::size_t frame_count,
           std::size_t& whole) {
            return decode_packed_dump_frames(source, {out, register_count * frame_count}, whole);
        });
}

size_t regthaw_section_bits_bound(unsigned frame_count) {
    const std::size_t frames = std::min<unsigned>(frame_count, UINT16_MAX);
    // Rounds up to whole blocks: 129 frames make (129 + 127) / 128 = 2 blocks, so 28 sections, and
    // 0 frames make none.
    return register_count * ((frames + block_rows - 1) / block_rows);
}

int regthaw_section_bits(const uint8_t* dump, size_t size, uint32_t* section_bits,
                         size_t section_bits_count, size_t* blocks_measured) {
    if (blocks_measured != nullptr) {
        *blocks_measured = 0;
    }
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(dump, size, &frame_count); read != REGTHAW_OK) {
        return read;
    }
    const std::size_t needed = regthaw_section_bits_bound(frame_count);
    if (section_bits_count < needed) {
        return REGTHAW_ERROR_BUFFER_TOO_SMALL;
    }
    if (section_bits == nullptr && needed > 0) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    std::size_t whole = 0;
    // The span covers the needed entries and not section_bits_count, so a larger array keeps its
    // tail untouched.
    const decode_status measured = measure_packed_dump({dump, size}, {section_bits, needed}, whole);
    if (blocks_measured != nullptr) {
        *blocks_measured = whole;
    }
    return measured == decode_status::ok ? REGTHAW_OK : REGTHAW_ERROR_TRUNCATED;
}

size_t regthaw_encode_bound(unsigned frame_count) {
    return packed_dump_encode_bound(
        static_cast<std::uint16_t>(std::min<unsigned>(frame_count, UINT16_MAX)));
}

int regthaw_encode(const uint8_t* const registers[REGTHAW_REGISTER_COUNT], unsigned frame_count,
                   uint8_t* out, size_t capacity, size_t* written) {
    if (written != nullptr) {
        *written = 0;
    }
    // The count is refused here and not clamped as in regthaw_encode_bound: a clamp would drop
    // frames without a word.
    if (registers == nullptr || frame_count > UINT16_MAX || (out == nullptr && capacity > 0)) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    const_register_planes frames;
    for (std::size_t r = 0; r < register_count; ++r) {
        if (registers[r] == nullptr && frame_count > 0) {
            return REGTHAW_ERROR_INVALID_ARGUMENT;
        }
        frames.rows[r] = registers[r];
    }
    // Each array is taken to hold frame_count values. Nothing here can check that, so it is the
    // caller's duty.
    frames.room = frame_count;
    std::size_t size = 0;
    switch (
        write_packed_dump(frames, static_cast<std::uint16_t>(frame_count), {out, capacity}, size)) {
    case packing_status::ok:
        // Set on success alone; after any error *written stays at the 0 stored above.
        if (written != nullptr) {
            *written = size;
        }
        return REGTHAW_OK;
    case packing_status::value_too_wide:
        return REGTHAW_ERROR_VALUE_TOO_WIDE;
    case packing_status::buffer_too_small:
        return REGTHAW_ERROR_BUFFER_TOO_SMALL;
    case packing_status::out_of_memory:
        return REGTHAW_ERROR_OUT_OF_MEMORY;
    case packing_status::plane_too_short:
        break;
    }
    // Reached through plane_too_short, which counts as a wrong argument.
    return REGTHAW_ERROR_INVALID_ARGUMENT;
}

size_t regthaw_stream_state_size(void) {
    return sizeof(packed_stream);
}

regthaw_stream* regthaw_stream_init(void* memory, size_t size) {
    // Placement new needs room and alignment, so memory that lacks either gives null before
    // anything is written to it.
    if (memory == nullptr || size < sizeof(packed_stream) ||
        reinterpret_cast<std::uintptr_t>(memory) % alignof(packed_stream) != 0) {
        return nullptr;
    }
    // The state is built in the caller's memory and the handle points to it, so the caller goes on
    // owning that memory. Only a handle from regthaw_stream_new may go to regthaw_stream_free.
    auto* state = new (memory) packed_stream;
    reset_stream(*state);
    return handle_of(state);
}

regthaw_stream* regthaw_stream_new(void) {
    // The C library's heap, whose blocks are aligned for any type: no C++ runtime.
    void* memory = std::malloc(sizeof(packed_stream));
    // With the exact size and malloc's alignment, regthaw_stream_init has no reason to return null
    // here, so the block can't be lost.
    return memory != nullptr ? regthaw_stream_init(memory, sizeof(packed_stream)) : nullptr;
}

void regthaw_stream_free(regthaw_stream* stream) {
    // The memory is freed without a destructor call, which is right only while the state has
    // nothing to destroy. A member that owns memory would stop the build here. A null stream is
    // fine for free.
    static_assert(std::is_trivially_destructible_v<packed_stream>);
    std::free(stream);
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
    // A null input with size 0 is accepted, so a caller can end the stream without having a
    // buffer.
    if (stream == nullptr || consumed == nullptr || registers == nullptr ||
        first_frame == nullptr || frames == nullptr || (input == nullptr && size > 0)) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    packed_stream& state = state_of(stream);
    // The call that meets the failure returns its cause; later ones get this status until
    // regthaw_stream_reset.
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
        // Pointers into the stream's own state are handed out, not copies, so the caller must use
        // or copy the rows before the next call on this stream.
        for (std::size_t r = 0; r < register_count; ++r) {
            registers[r] = block.rows.rows[r];
        }
        *first_frame = static_cast<unsigned>(block.first_frame);
        *frames = static_cast<unsigned>(block.frames);
        return REGTHAW_BLOCK;
    case stream_step::failed:
        break;
    }
    // Only a step of failed gets here, and decode_stream has then left the cause in state.failure.
    return state.failure == decode_status::source_too_short ? REGTHAW_ERROR_TOO_SHORT
                                                            : REGTHAW_ERROR_TRUNCATED;
}

} // extern "C"
