// What the streaming decoder must give on any input: exactly what whole-buffer decoding
// gives, the same status and the same frames, whatever the size of the input's pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "regthaw.h"

// Decodes dump whole and as a stream fed in pieces of chunk bytes (0: all at once), and
// returns whether the two agree: status, frames decoded whole, and every byte of them.
inline bool streams_alike(const std::uint8_t* dump, std::size_t size, std::size_t chunk) {
    unsigned frame_count = 0;
    const bool has_header = regthaw_frame_count(dump, size, &frame_count) == REGTHAW_OK;
    const std::size_t planes_size = REGTHAW_REGISTER_COUNT * std::size_t{frame_count};
    std::vector<std::uint8_t> whole(planes_size);
    std::size_t whole_frames = 0;
    const int whole_status = regthaw_decode(dump, size, whole.data(), whole.size(), &whole_frames);

    std::vector<std::uint8_t> streamed(planes_size);
    regthaw_stream* stream = regthaw_stream_new();
    if (stream == nullptr) {
        return false;
    }
    std::size_t at = 0;
    std::size_t streamed_frames = 0;
    std::size_t next_first = 0;
    int status = REGTHAW_NEED_INPUT;
    bool in_order = true;
    for (;;) {
        const std::size_t piece = chunk == 0 ? size - at : std::min(chunk, size - at);
        const bool ends = at + piece == size;
        const std::uint8_t* registers[REGTHAW_REGISTER_COUNT];
        unsigned first = 0;
        unsigned frames = 0;
        std::size_t consumed = 0;
        status = regthaw_stream_decode(stream, dump + at, piece, ends ? 1 : 0, &consumed, registers,
                                       &first, &frames);
        at += consumed;
        if (status == REGTHAW_BLOCK) {
            in_order = in_order && first == next_first && frames >= 1 && frames <= 128 &&
                       first + frames <= frame_count;
            if (!in_order) {
                break;
            }
            for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
                std::memcpy(streamed.data() + r * frame_count + first, registers[r], frames);
            }
            streamed_frames = first + frames;
            next_first += 128;
        } else if (status != REGTHAW_NEED_INPUT) {
            break;
        } else if (ends && consumed == piece) {
            status = REGTHAW_ERROR_INVALID_ARGUMENT; // asked for input after the end
            break;
        }
    }
    // After an error, only a reset is taken.
    std::size_t ignored = 0;
    const std::uint8_t* registers[REGTHAW_REGISTER_COUNT];
    unsigned first = 0;
    unsigned frames = 0;
    const bool stays_failed = status == REGTHAW_END ||
                              regthaw_stream_decode(stream, dump, size, 1, &ignored, registers,
                                                    &first, &frames) == REGTHAW_ERROR_NEEDS_RESET;
    regthaw_stream_free(stream);
    const int expected_status = whole_status == REGTHAW_OK ? REGTHAW_END : whole_status;
    if (!in_order || status != expected_status || streamed_frames != whole_frames ||
        !stays_failed) {
        return false;
    }
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT && has_header && whole_frames > 0; ++r) {
        if (std::memcmp(streamed.data() + r * frame_count, whole.data() + r * frame_count,
                        whole_frames) != 0) {
            return false;
        }
    }
    return true;
}
