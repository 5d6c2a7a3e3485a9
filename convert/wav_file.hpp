// A WAV file of float samples: 16-bit PCM or 32-bit float, with the header that its
// channels need (WAVE_FORMAT_EXTENSIBLE for more than two), as RIFF lays it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum class wav_sample { pcm16, float32 };

// A float as a 16-bit sample: times 32767, to the nearest, within the sample's range.
std::int16_t pcm16_of(float value);

// The bytes of a WAV file of frames of `channels` samples (interleaved), at sample_rate.
// PCM samples are the floats times 32767, rounded to the nearest and clamped. Returns false,
// making nothing, where the data would pass the 4 GiB that RIFF's sizes hold, or where memory
// runs out.
bool make_wav_file(std::span<const float> samples, unsigned channels, std::uint32_t sample_rate,
                   wav_sample kind, std::vector<std::uint8_t>& file);
