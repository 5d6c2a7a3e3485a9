// What a packed dump cannot hold of a tune, counted where regfreeze drops it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tune.hpp"

// What regfreeze's options did to the tune before it was packed.
struct retuning {
    std::uint32_t resampled_from_hz = 0; // not 0: the frames were resampled from this rate
    std::uint32_t frames_before = 0;
    std::uint32_t retuned_from_hz = 0; // not 0: the periods were rescaled from this clock
    std::uint64_t clamped_periods = 0; // periods outside their registers' range after it
};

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
    bool rate_dropped = false;     // the player rate is not a packed dump's
    std::uint32_t rate_hz = 0;
};
