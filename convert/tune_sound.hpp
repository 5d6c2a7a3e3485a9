// A tune's file made the sound that regsound writes: read (a tune of any kind that the
// readers take, or else a packed dump), retuned as asked, its loop played again, rendered.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "status.hpp"
#include "tune.hpp"

// How a tune is rendered.
struct sound_request {
    std::uint32_t clock_hz = 0; // retune to (0: as it is), as regfreeze's --clock
    std::uint32_t rate_hz = 0;  // resample to (0: as it is), as regfreeze's --rate
    std::uint32_t sample_rate_hz = 48'000;
    int chip = -1;      // REGTHAW_CHIP_*; -1: the YM for YM files and packed dumps, the AY else
    int output = 1;     // REGTHAW_OUTPUT_*
    unsigned loops = 0; // the loop part played this many more times, where the tune loops
};

// The tune in bytes as a renderer plays it: a file that a reader knows by its first bytes
// is read as regfreeze reads it; any other is a packed dump, which plays on an Atari ST (2
// MHz, 50 Hz). Retuned as request asks. Returns ok, or the status of what failed.
status_code read_for_sound(std::span<const std::uint8_t> bytes, const sound_request& request,
                           tune& tune, status_details& details);

// The chip that a tune plays on: the request's, else the YM for YM files and packed dumps and
// the AY for the others.
int chip_for_sound(const tune& tune, const sound_request& request);

// The tune's samples, the channels of each together (channels gets how many): its frames,
// then the frames from its loop frame on request.loops more times, where it loops (YM3b,
// YM5!, YM6!, VTX, and a VGM file with a loop), as long as those frames. Returns ok or
// out_of_memory.
status_code render_tune(const tune& tune, const sound_request& request, std::vector<float>& samples,
                        unsigned& channels);

// One channel of the samples (channel from 0, of channels). Returns ok or out_of_memory.
status_code one_channel(std::span<const float> samples, unsigned channels, unsigned channel,
                        std::vector<float>& one);

// The WAV file that regsound writes of the samples: all their channels, or (channel from 0)
// that one alone, as one file of --voices. Returns ok or out_of_memory.
status_code sound_file(std::span<const float> samples, unsigned channels, int channel,
                       std::uint32_t sample_rate, bool float32, std::vector<std::uint8_t>& file);
