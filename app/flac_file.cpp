// FLAC files through libFLAC's stream encoder, its output gathered in memory so that the
// file is put in place as every destination is.
#include "flac_file.hpp"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "wav_file.hpp"

namespace {

// FLAC's compression level: libFLAC's default.
constexpr unsigned compression_level = 5;
// Samples handed to the encoder at a time, each channel's.
constexpr std::size_t samples_at_once = 4096;
constexpr unsigned most_flac_channels = 8;

struct encoder_free {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

// Where the encoder's bytes go: the file, and whether memory ran out.
struct gathered {
    std::vector<std::uint8_t>* file;
    bool out_of_memory;
};

FLAC__StreamEncoderWriteStatus gather(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                      std::size_t bytes, std::uint32_t, std::uint32_t,
                                      void* client) {
    auto* into = static_cast<gathered*>(client);
    try {
        into->file->insert(into->file->end(), buffer, buffer + bytes);
    } catch (const std::bad_alloc&) {
        into->out_of_memory = true;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

} // namespace

bool names_flac_file(std::string_view destination) {
    constexpr std::string_view ending = ".flac";
    if (destination.size() < ending.size()) {
        return false;
    }
    const std::string_view tail = destination.substr(destination.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

bool make_flac_file(std::span<const float> samples, unsigned channels, std::uint32_t sample_rate,
                    std::vector<std::uint8_t>& file) {
    file.clear();
    if (channels == 0 || channels > most_flac_channels || samples.size() % channels != 0) {
        return false;
    }
    const std::unique_ptr<FLAC__StreamEncoder, encoder_free> encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        return false;
    }
    const std::uint64_t frames = samples.size() / channels;
    FLAC__StreamEncoder* e = encoder.get();
    if (!FLAC__stream_encoder_set_channels(e, channels) ||
        !FLAC__stream_encoder_set_bits_per_sample(e, 16) ||
        !FLAC__stream_encoder_set_sample_rate(e, sample_rate) ||
        !FLAC__stream_encoder_set_compression_level(e, compression_level) ||
        !FLAC__stream_encoder_set_total_samples_estimate(e, frames)) {
        return false;
    }
    gathered into{&file, false};
    if (FLAC__stream_encoder_init_stream(e, gather, nullptr, nullptr, nullptr, &into) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        return false;
    }
    std::array<FLAC__int32, samples_at_once * most_flac_channels> block{};
    bool fine = true;
    for (std::size_t at = 0; fine && at < samples.size();) {
        const std::size_t count = std::min(samples.size() - at, samples_at_once * channels);
        for (std::size_t k = 0; k < count; ++k) {
            block[k] = pcm16_of(samples[at + k]);
        }
        fine = FLAC__stream_encoder_process_interleaved(
            e, block.data(), static_cast<std::uint32_t>(count / channels));
        at += count;
    }
    fine = FLAC__stream_encoder_finish(e) && fine && !into.out_of_memory;
    if (!fine) {
        file.clear();
    }
    return fine;
}
