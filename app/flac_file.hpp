// A FLAC file of float samples, 16 bits a sample, through Debian's libFLAC: regsound's
// output for a destination ending in ".flac".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The bytes of a FLAC file of frames of `channels` samples (interleaved, 1 to 8 channels),
// at sample_rate: each sample the float times 32767, rounded to the nearest and clamped, as
// the 16-bit WAV has it. Returns false, making nothing, where the encoder fails or memory
// runs out.
bool make_flac_file(std::span<const float> samples, unsigned channels, std::uint32_t sample_rate,
                    std::vector<std::uint8_t>& file);

// Whether a destination names a FLAC file: it ends in ".flac", in any case.
bool names_flac_file(std::string_view destination);
