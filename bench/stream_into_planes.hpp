// The benchmarks' player loop: a dump streamed in pieces, each block copied into the
// planes as a player takes it, through whichever build's streaming decoder is timed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "regthaw.h"

// Streams dump through stream (reset first) in pieces of piece bytes with decode, a
// regthaw_stream_decode, copying each block into planes of frame_count frames. Returns
// whether the dump ended whole.
template <class Decode>
bool stream_into_planes(Decode decode, regthaw_stream* stream,
                        const std::vector<unsigned char>& dump, std::size_t piece,
                        std::vector<unsigned char>& planes, std::size_t frame_count) {
    std::size_t at = 0;
    int status = REGTHAW_NEED_INPUT;
    while (status == REGTHAW_NEED_INPUT || status == REGTHAW_BLOCK) {
        const std::size_t size = std::min(piece, dump.size() - at);
        const unsigned char* registers[REGTHAW_REGISTER_COUNT];
        unsigned first = 0;
        unsigned frames = 0;
        std::size_t consumed = 0;
        status = decode(stream, dump.data() + at, size, at + size == dump.size() ? 1 : 0, &consumed,
                        registers, &first, &frames);
        at += consumed;
        if (status == REGTHAW_BLOCK) {
            for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
                std::memcpy(planes.data() + r * frame_count + first, registers[r], frames);
            }
        }
    }
    return status == REGTHAW_END;
}
