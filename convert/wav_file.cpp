// Writing WAV files: RIFF's chunks, little-endian, in the fields' order.
#include "wav_file.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The format tags, and the extensible form's sub-format GUIDs (their first three fields
// little-endian): PCM 00000001-0000-0010-8000-00AA00389B71, float 00000003-....
constexpr std::uint16_t pcm_tag = 1;
constexpr std::uint16_t float_tag = 3;
constexpr std::uint16_t extensible_tag = 0xFFFE;
constexpr std::array<std::uint8_t, 14> guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The channel masks: front left and right for two; none for one channel per voice (several
// streams of no speaker's place); mono needs none.
constexpr std::uint32_t stereo_mask = 0x3;
constexpr std::uint32_t no_speaker_mask = 0;
// The extensible form's extension: valid bits (2), channel mask (4), sub-format (16).
constexpr std::uint16_t extensible_extra = 22;
// The most data bytes that RIFF's 32-bit sizes leave room for after the headers.
constexpr std::uint64_t most_data_bytes = 0xFFFFFFFFull - 100;

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put_id(std::vector<std::uint8_t>& out, const char (&id)[5]) {
    for (std::size_t k = 0; k < 4; ++k) {
        out.push_back(static_cast<std::uint8_t>(id[k]));
    }
}

} // namespace

std::int16_t pcm16_of(float value) {
    const double scaled = std::floor(static_cast<double>(value) * 32767 + 0.5);
    return static_cast<std::int16_t>(scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled);
}

bool make_wav_file(std::span<const float> samples, unsigned channels, std::uint32_t sample_rate,
                   wav_sample kind, std::vector<std::uint8_t>& file) {
    const unsigned bytes_per_sample = kind == wav_sample::pcm16 ? 2 : 4;
    const std::uint64_t data_bytes = std::uint64_t{samples.size()} * bytes_per_sample;
    if (data_bytes > most_data_bytes || channels == 0) {
        return false;
    }
    const bool extensible = channels > 2;
    const bool pcm = kind == wav_sample::pcm16;
    const auto frames = static_cast<std::uint32_t>(samples.size() / channels);
    try {
        file.clear();
        file.reserve(static_cast<std::size_t>(data_bytes) + 80);
        put_id(file, "RIFF");
        put32(file, 0); // the file's size less 8, once known
        put_id(file, "WAVE");
        put_id(file, "fmt ");
        put32(file, extensible ? 40 : pcm ? 16 : 18);
        put16(file, extensible ? extensible_tag : pcm ? pcm_tag : float_tag);
        put16(file, channels);
        put32(file, sample_rate);
        put32(file, sample_rate * channels * bytes_per_sample);
        put16(file, channels * bytes_per_sample);
        put16(file, 8 * bytes_per_sample);
        if (extensible) {
            put16(file, extensible_extra);
            put16(file, 8 * bytes_per_sample);
            put32(file, channels == 2 ? stereo_mask : no_speaker_mask);
            put16(file, pcm ? pcm_tag : float_tag);
            put16(file, 0);
            for (const std::uint8_t byte : guid_tail) {
                file.push_back(byte);
            }
        } else if (!pcm) {
            put16(file, 0); // no extension
        }
        if (!pcm) {
            // Every format but PCM has a fact chunk: the frames in the file.
            put_id(file, "fact");
            put32(file, 4);
            put32(file, frames);
        }
        put_id(file, "data");
        put32(file, static_cast<std::uint32_t>(data_bytes));
        const std::size_t at = file.size();
        file.resize(at + static_cast<std::size_t>(data_bytes));
        std::uint8_t* data = file.data() + at;
        for (const float sample : samples) {
            std::uint32_t bits = 0;
            if (pcm) {
                bits = static_cast<std::uint16_t>(pcm16_of(sample));
            } else {
                std::memcpy(&bits, &sample, sizeof bits);
            }
            for (unsigned b = 0; b < bytes_per_sample; ++b) {
                *data++ = static_cast<std::uint8_t>(bits >> (8 * b));
            }
        }
        if (data_bytes % 2 != 0) {
            file.push_back(0); // a chunk of odd size is padded
        }
        const auto riff_size = static_cast<std::uint32_t>(file.size() - 8);
        for (unsigned b = 0; b < 4; ++b) {
            file[4 + b] = static_cast<std::uint8_t>(riff_size >> (8 * b));
        }
    } catch (const std::bad_alloc&) {
        file.clear();
        return false;
    }
    return true;
}
