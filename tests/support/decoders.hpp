// Every way that the library decodes a packed dump, for the tests and the fuzzers to hold
// against each other and against the plain model: the decoder inside into planes of exactly
// the frames (its last blocks through windows of their own, as the tools take them) and into
// planes with room for the last block's spare rows (every block in place), frame after
// frame (every way of turning the planes that the machine runs), regthaw_section_bits
// (each section's bits against the model's), regthaw_decode,
// and the streaming decoder fed in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regthaw.h"

// What a stream of a dump gave.
struct streamed_frames {
    int status = REGTHAW_NEED_INPUT; // REGTHAW_END, or the error it ended with
    std::size_t frame_count = 0;     // from the header, once read
    std::size_t frames_whole = 0;    // the frames handed out
    bool in_order = true;            // every block where it belongs, each once
    bool stays_failed = true;        // after an error, takes nothing but a reset
    std::size_t consumed = 0;        // bytes of the dump taken
    // Plane after plane, frame_count bytes each: the frames handed out, 0xEE elsewhere.
    std::vector<std::uint8_t> planes;
};

// Streams dump (size bytes) through stream in pieces of chunk bytes (0: all at once), the
// last piece saying that the input ends, until it ends or fails.
streamed_frames stream_dump(regthaw_stream* stream, const std::uint8_t* dump, std::size_t size,
                            std::size_t chunk);

// The same through a new decoder of the library's.
streamed_frames stream_dump(const std::uint8_t* dump, std::size_t size, std::size_t chunk);

// Decodes file (at least its two header bytes) every way above (the stream in pieces of 1
// and 7 bytes and whole) and with the plain model. Returns what differs, or "" when every
// decoder gives the model's status and, where the model decodes them, its frames: every
// frame that it wrote into the planes of exactly the frames, the whole frames elsewhere.
std::string differences_from_the_plain_model(const std::vector<std::uint8_t>& file);
