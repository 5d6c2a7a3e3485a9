// What a packed dump keeps of a tune and what it drops, counted and said: regfreeze's, the
// page's and the Python package's read().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "retune.hpp"
#include "tune.hpp"

struct dropped_parts {
    retuning retuned;
    std::uint32_t frames_with_effects = 0;   // YM5!, YM6!: bits beyond the chip's registers,
                                             // or registers 14 and 15 not 0
    std::uint32_t frames_with_drums = 0;     // YM2!: bit 7 of register 10, a drum start
    std::uint32_t frames_with_high_bits = 0; // other bits beyond the registers
    std::uint16_t digidrum_count = 0;
    std::uint64_t digidrum_bytes = 0;
    tune_losses losses;                   // what the reader left out of the frames
    std::vector<std::string> text_fields; // the tune's text, by what each piece is
    std::uint32_t loop_frame = 0;         // not 0: the loop is dropped
    bool clock_dropped = false;           // the chip clock is not a packed dump's
    std::uint32_t clock_hz = 0;
    bool rate_from_writes = false; // the frames were taken at a rate found in the writes
    bool rate_assumed = false;     // at 50 Hz, where the file gives no rate and its writes
                                   // keep none
    bool rate_was_zero = false;    // at 50 Hz, where the file's rate is 0 Hz
    bool rate_dropped = false;     // the player rate is not a packed dump's
    std::uint32_t rate_hz = 0;
};

// What a packed dump keeps of a tune: each of the 14 chip registers' values cut in place
// to the bits that the dump holds for it. Counts in dropped what it cuts and what else of
// the tune the dump cannot hold, keeping its notes of retuning.
void keep_what_a_dump_holds(tune& tune, dropped_parts& dropped);

// A line that regfreeze says about what it dropped: what kind of thing, how much, and the
// line itself, ended by a newline.
struct dropped_line {
    const char* kind;
    std::uint64_t count;
    std::string text;
};

// The lines for what was dropped, in the order they are said.
std::vector<dropped_line> dropped_lines(const dropped_parts& dropped);
