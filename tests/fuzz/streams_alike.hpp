// What the streaming decoder must give on any input: exactly what whole-buffer decoding
// gives, the same status and the same frames, whatever the size of the input's pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoders.hpp"
#include "regthaw.h"

// Decodes dump whole and as a stream fed in pieces of chunk bytes (0: all at once), and
// returns whether the two agree: status, frames decoded whole, and every byte of them.
inline bool streams_alike(const std::uint8_t* dump, std::size_t size, std::size_t chunk) {
    unsigned frame_count = 0;
    (void)regthaw_frame_count(dump, size, &frame_count);
    std::vector<std::uint8_t> whole(REGTHAW_REGISTER_COUNT * std::size_t{frame_count});
    std::size_t whole_frames = 0;
    const int whole_status = regthaw_decode(dump, size, whole.data(), whole.size(), &whole_frames);
    const streamed_frames streamed = stream_dump(dump, size, chunk);
    const int expected_status = whole_status == REGTHAW_OK ? REGTHAW_END : whole_status;
    if (!streamed.in_order || !streamed.stays_failed || streamed.status != expected_status ||
        streamed.frames_whole != whole_frames) {
        return false;
    }
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT && whole_frames > 0; ++r) {
        if (std::memcmp(streamed.planes.data() + r * frame_count, whole.data() + r * frame_count,
                        whole_frames) != 0) {
            return false;
        }
    }
    return true;
}
