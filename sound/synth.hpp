// The renderer: the chip's output turned into samples, band-limited, its DC taken away, in
// mono, stereo or one channel per voice; frames in, any number of samples out, the same bits
// however the samples are asked for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "blep.hpp"
#include "chip.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

enum class synth_output : std::uint8_t { mono, stereo_abc, stereo_acb, voices };

inline constexpr std::size_t most_channels = 3;
// The most samples handed out in one stretch; the samples that the edges reach are those of
// the stretch and the band-limited step's width after them.
inline constexpr std::size_t synth_stretch = 512;
inline constexpr std::size_t synth_window = synth_stretch + 2 * blep_taps;
// Frames written and not yet reached by the chip.
inline constexpr std::size_t synth_queue = 16;

struct synth_state {
    // What it renders.
    std::uint32_t clock_hz = 0;
    std::uint32_t frame_rate_hz = 0;
    std::uint32_t sample_rate_hz = 0;
    synth_output output = synth_output::stereo_abc;
    std::uint8_t channels = 2;
    unsigned muted = 0;            // bit v: voice v
    const float* levels = nullptr; // the chip's 32 levels (YM) or 16 (AY), 0 to 1
    std::array<std::array<float, voice_count>, most_channels> gains{};
    double high_pass = 0; // the DC filter's pole
    // The chip, and where its time stands: the next tick to step.
    chip_state chip;
    std::uint64_t tick = 0;
    std::uint64_t frames_written = 0;
    std::uint64_t frames_applied = 0;
    bool ended = false;
    std::array<std::array<std::uint8_t, chip_registers>, synth_queue> queue{};
    unsigned unheard = 0; // generators heard as their mean, or not at all
    // The output: each channel's value now, and what the edges add to the samples from the
    // next one to hand out on (index 0).
    std::uint64_t next_sample = 0;
    std::array<float, most_channels> value{};
    std::array<std::array<float, synth_window>, most_channels> steps{};
    std::array<std::array<float, synth_window>, most_channels> residuals{};
    std::array<double, most_channels> level{}; // the sum of the steps handed out
    std::array<double, most_channels> dc_in{}; // the DC filter's last input and output
    std::array<double, most_channels> dc_out{};
};

// Whether the settings can be rendered: a clock and a frame rate from 1 Hz, a sample rate
// from 8000 to 192000 Hz.
bool synth_settings_valid(std::uint32_t clock_hz, std::uint32_t frame_rate_hz,
                          std::uint32_t sample_rate_hz);

// Puts synth at the start of a tune of those settings, its chip at reset.
void start_synth(synth_state& synth, std::uint32_t clock_hz, std::uint32_t frame_rate_hz,
                 std::uint32_t sample_rate_hz, chip_kind kind, synth_output output);

// Queues the next frame's 14 registers; false when synth_queue frames wait already.
bool write_frame(synth_state& synth, const std::uint8_t* registers);

// No frame comes after those written: the last one plays its frame's time out.
void end_frames(synth_state& synth);

// The samples that the frames written so far settle, not yet handed out.
std::uint64_t samples_settled(const synth_state& synth);

// Renders up to count samples (each of the synth's channels, interleaved) into out, as many
// as are settled; returns how many.
std::size_t render_samples(synth_state& synth, float* out, std::size_t count);

// The tick at which frame k's registers take effect: floor(k * clock / (8 * rate)).
std::uint64_t frame_start_tick(std::uint64_t frame, std::uint32_t clock_hz,
                               std::uint32_t frame_rate_hz);

// The samples of a tune of frame_count frames: as long as its frames (rate not 0), at most
// 2^64 - 1.
std::uint64_t tune_sample_count(std::uint64_t frame_count, std::uint32_t frame_rate_hz,
                                std::uint32_t sample_rate_hz);

} // namespace regthaw_core
