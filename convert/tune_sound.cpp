// Reading a tune for its sound, and rendering it through the library's renderer.
#include "tune_sound.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>

#include "regthaw.h"
#include "retune.hpp"
#include "tune_packing.hpp"
#include "tune_source.hpp"
#include "wav_file.hpp"

namespace {

// What a packed dump plays on: an Atari ST's chip, 50 frames a second.
constexpr std::uint32_t packed_dump_clock_hz = 2'000'000;
constexpr std::uint32_t packed_dump_rate_hz = 50;

// A packed dump's frames as a tune of the ST's.
status_code read_dump(std::span<const std::uint8_t> bytes, tune& tune) {
    unsigned frame_count = 0;
    if (const int read = regthaw_frame_count(bytes.data(), bytes.size(), &frame_count);
        read != REGTHAW_OK) {
        return status_of_decoding(read);
    }
    tune = ::tune{};
    tune.format = tune_format::ym3; // a dump holds what a YM3! holds
    tune.clock_hz = packed_dump_clock_hz;
    tune.rate_hz = packed_dump_rate_hz;
    tune.frame_count = frame_count;
    if (!allocate_frames(tune, REGTHAW_REGISTER_COUNT, frame_count)) {
        return status_code::out_of_memory;
    }
    std::vector<std::uint8_t> planes;
    try {
        planes.resize(REGTHAW_REGISTER_COUNT * std::size_t{frame_count});
    } catch (const std::bad_alloc&) {
        return status_code::out_of_memory;
    }
    if (const int decoded =
            regthaw_decode(bytes.data(), bytes.size(), planes.data(), planes.size(), nullptr);
        decoded != REGTHAW_OK) {
        return status_of_decoding(decoded);
    }
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
        std::copy_n(planes.begin() + static_cast<std::ptrdiff_t>(r * frame_count), frame_count,
                    tune.registers[r].begin());
    }
    return status_code::ok;
}

// Whether the tune's file says where it loops.
bool loops(const tune& tune) {
    switch (tune.format) {
    case tune_format::ym3b:
    case tune_format::ym5:
    case tune_format::ym6:
    case tune_format::vtx:
        return true;
    case tune_format::vgm:
        return tune.loop_frame != 0;
    default:
        return false;
    }
}

bool is_ym_format(tune_format format) {
    return format == tune_format::ym2 || format == tune_format::ym3 ||
           format == tune_format::ym3b || format == tune_format::ym5 || format == tune_format::ym6;
}

} // namespace

status_code read_for_sound(std::span<const std::uint8_t> bytes, const sound_request& request,
                           tune& tune, status_details& details) {
    if (is_tune_source(bytes)) {
        dropped_parts dropped;
        return read_for_a_dump(bytes, request.clock_hz, request.rate_hz, most_tune_frames, tune,
                               dropped, details);
    }
    if (const status_code read = read_dump(bytes, tune); read != status_code::ok) {
        return read;
    }
    retuning done;
    tune_details found;
    return status_of_reading(
        retune_as_asked(tune, request.clock_hz, request.rate_hz, most_tune_frames, done, found),
        found, details);
}

int chip_for_sound(const tune& tune, const sound_request& request) {
    return request.chip >= 0           ? request.chip
           : is_ym_format(tune.format) ? REGTHAW_CHIP_YM2149
                                       : REGTHAW_CHIP_AY_3_8910;
}

status_code sound_file(std::span<const float> samples, unsigned channels, int channel,
                       std::uint32_t sample_rate, bool float32, std::vector<std::uint8_t>& file) {
    const wav_sample kind = float32 ? wav_sample::float32 : wav_sample::pcm16;
    if (channel < 0) {
        return make_wav_file(samples, channels, sample_rate, kind, file)
                   ? status_code::ok
                   : status_code::out_of_memory;
    }
    std::vector<float> one;
    if (const status_code taken =
            one_channel(samples, channels, static_cast<unsigned>(channel), one);
        taken != status_code::ok) {
        return taken;
    }
    return make_wav_file(one, 1, sample_rate, kind, file) ? status_code::ok
                                                          : status_code::out_of_memory;
}

status_code one_channel(std::span<const float> samples, unsigned channels, unsigned channel,
                        std::vector<float>& one) {
    try {
        one.clear();
        one.reserve(samples.size() / channels);
        for (std::size_t n = channel; n < samples.size(); n += channels) {
            one.push_back(samples[n]);
        }
    } catch (const std::bad_alloc&) {
        return status_code::out_of_memory;
    }
    return status_code::ok;
}

status_code render_tune(const tune& tune, const sound_request& request, std::vector<float>& samples,
                        unsigned& channels) {
    const int chip = chip_for_sound(tune, request);
    const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
        regthaw_synth_new(tune.clock_hz, tune.rate_hz, request.sample_rate_hz, chip,
                          request.output),
        regthaw_synth_free);
    if (!synth) {
        return status_code::out_of_memory;
    }
    channels = regthaw_synth_channels(synth.get());
    const std::uint64_t count = std::min<std::uint64_t>(tune.frame_count, tune.registers[0].size());
    const std::uint64_t loop = loops(tune) && tune.loop_frame < count ? tune.loop_frame : count;
    const std::uint64_t frames = count + std::uint64_t{request.loops} * (count - loop);
    const std::uint64_t total =
        regthaw_synth_tune_samples(frames, tune.rate_hz, request.sample_rate_hz);
    try {
        samples.assign(static_cast<std::size_t>(total * channels), 0.0f);
    } catch (const std::bad_alloc&) {
        return status_code::out_of_memory;
    } catch (const std::length_error&) {
        return status_code::out_of_memory;
    }
    float* out = samples.data();
    std::uint64_t left = total;
    const auto drain = [&] {
        while (left > 0) {
            const std::size_t made =
                regthaw_synth_render(synth.get(), out, static_cast<std::size_t>(left));
            if (made == 0) {
                return;
            }
            out += made * channels;
            left -= made;
        }
    };
    std::array<std::uint8_t, REGTHAW_REGISTER_COUNT> frame{};
    for (std::uint64_t k = 0; k < frames; ++k) {
        const std::uint64_t f = k < count ? k : loop + (k - count) % (count - loop);
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            frame[r] = tune.registers[r][static_cast<std::size_t>(f)];
        }
        while (regthaw_synth_write(synth.get(), frame.data()) != REGTHAW_OK) {
            drain();
        }
    }
    regthaw_synth_end(synth.get());
    drain();
    return status_code::ok;
}
