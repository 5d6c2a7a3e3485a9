// The page's WebAssembly module: what the page calls besides the library's own C interface
// (which the module exports as it stands): memory for the page to fill and read, and
// decoding frame after frame, as the page draws them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame_rows.hpp"
#include "regthaw.h"

#define REGTHAW_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// size bytes of the module's memory, or 0 when it cannot grow so far.
REGTHAW_EXPORT(regthaw_web_alloc) void* regthaw_web_alloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

REGTHAW_EXPORT(regthaw_web_free) void regthaw_web_free(void* memory) {
    std::free(memory);
}

// The whole dump into frames, frame after frame (frame f's 14 registers at 14 f): the
// statuses of regthaw_decode, with *frames_decoded as it says.
REGTHAW_EXPORT(regthaw_web_decode_frames)
int regthaw_web_decode_frames(const std::uint8_t* dump, std::size_t size, std::uint8_t* frames,
                              std::size_t frames_size, std::size_t* frames_decoded) {
    *frames_decoded = 0;
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(dump, size, &frame_count); read != REGTHAW_OK) {
        return read;
    }
    if (frames_size < REGTHAW_REGISTER_COUNT * std::size_t{frame_count}) {
        return REGTHAW_ERROR_BUFFER_TOO_SMALL;
    }
    const decode_status status =
        decode_packed_dump_frames({dump, size}, {frames, frames_size}, *frames_decoded);
    return status == decode_status::ok ? REGTHAW_OK : REGTHAW_ERROR_TRUNCATED;
}
