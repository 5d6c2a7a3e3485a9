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
inline constexpr std::size_t synth_window = synth_stretch + 2 * blep_padded_span;
// Frames written and not yet reached by the chip.
inline constexpr std::size_t synth_queue = 16;

// The frames whose voice levels are kept, the last ones that the chip has played.
inline constexpr std::size_t synth_levels_kept = 2 * synth_queue;
// A voice's steps from muted to heard.
inline constexpr std::uint8_t fade_steps = 64;

// Each voice's peak and RMS value in one frame, 0 to 1.
struct voice_levels_of_frame {
    std::uint64_t frame = UINT64_MAX;
    std::array<float, voice_count> peak{};
    std::array<float, voice_count> rms{};
};

// The edges taken and not yet placed in the samples: each one's tick and its step in each
// channel (0 in the channels that the output lacks).
inline constexpr std::size_t synth_edges_held = 256;
struct synth_edge {
    std::uint64_t tick = 0;
    std::array<float, 3> step{};
};

struct synth_state {
    // What it renders.
    std::uint32_t clock_hz = 0;
    std::uint32_t frame_rate_hz = 0;
    std::uint32_t sample_rate_hz = 0;
    synth_output output = synth_output::stereo_abc;
    std::uint8_t channels = 2;
    unsigned muted = 0; // bit v: voice v
    // A tick's time in samples is tick * position_per_tick / clock (8 * sample rate), reckoned
    // through the clock's inverse up to exact_ticks, and its fraction in the step's phases.
    std::uint64_t position_per_tick = 0;
    std::uint64_t exact_ticks = 0;
    double inverse_clock = 0;
    double phases_per_remainder = 0;
    const float* levels = nullptr; // the chip's 32 levels (YM) or 16 (AY), 0 to 1
    std::array<std::array<float, voice_count>, most_channels> gains{};
    // The DC filter's pole R, and R^1 to R^4: it runs in blocks of four samples, each from
    // the output before the block (so that no sample waits for the one before it).
    double high_pass = 0;
    std::array<double, 4> high_pass_powers{};
    // The chip, and where its time stands: the next tick to step.
    chip_state chip;
    std::uint64_t tick = 0;
    std::uint64_t frames_written = 0;
    std::uint64_t frames_applied = 0;
    bool ended = false;
    bool last_levels_kept = false; // the last frame's levels, once the frames have ended
    std::array<std::array<std::uint8_t, chip_registers>, synth_queue> queue{};
    unsigned unheard = 0; // generators heard as their mean, or not at all
    // What the frame's registers make of each voice: its fixed level (or that it follows
    // the envelope), its tone's factor for a square low and high (0 and 1; 1 and 1 where
    // the tone is off; a half where it is heard as its mean), and whether the noise is off.
    std::array<float, voice_count> fixed_level{};
    std::array<bool, voice_count> follows{};
    std::array<std::array<float, 2>, voice_count> tone_factor{};
    std::array<std::uint8_t, voice_count> noise_passes{};
    // Muting fades a voice out (and unmuting in) in fade_steps steps of fade_step_ticks:
    // each voice's step now, and the tick of the next one while any voice is fading.
    std::array<std::uint8_t, voice_count> fade{};
    bool faded = false; // a voice's fade is short of fade_steps
    std::uint64_t fade_step_ticks = 1;
    std::uint64_t next_fade_tick = UINT64_MAX;
    // Each voice's value as the chip plays it (before muting), since held_since; the
    // frame's peak and sum of squares over its ticks; the levels of the last frames.
    std::array<float, voice_count> held{};
    std::uint64_t held_since = 0;
    std::array<float, voice_count> frame_peak{};
    std::array<double, voice_count> frame_squares{};
    std::array<voice_levels_of_frame, synth_levels_kept> kept_levels{};
    // The output: each channel's value now, the edges taken and not yet placed, and each
    // sample's change from the one before as the edges make it, from the next sample to
    // hand out on (index 0).
    std::uint64_t next_sample = 0;
    std::uint64_t skip_to = 0; // the samples before it are rendered and dropped (a seek's)
    std::array<float, most_channels> value{};
    std::array<synth_edge, synth_edges_held> edges{};
    std::size_t edge_count = 0;
    std::array<std::array<float, synth_window>, most_channels> changes{};
    // The DC filter: the output before this block, and the block's inputs so far, each
    // filtered from the block's start.
    std::array<double, most_channels> dc_before_block{};
    std::array<double, most_channels> dc_in_block{};
};

// Whether the settings can be rendered: a clock and a frame rate from 1 Hz, a sample rate
// from 8000 to 192000 Hz.
bool synth_settings_valid(std::uint32_t clock_hz, std::uint32_t frame_rate_hz,
                          std::uint32_t sample_rate_hz);

// Puts synth at the start of a tune of those settings, its chip at reset.
void start_synth(synth_state& synth, std::uint32_t clock_hz, std::uint32_t frame_rate_hz,
                 std::uint32_t sample_rate_hz, chip_kind kind, synth_output output);

// What the chip's registers now make of each voice (see synth_state), and which generators
// are heard as their mean or not at all: a tone above half the sample rate, or turned off;
// the noise, where no voice lets it through.
void find_gates(synth_state& synth);

// Queues the next frame's 14 registers; false when synth_queue frames wait already.
bool write_frame(synth_state& synth, const std::uint8_t* registers);

// Mutes the voices of mask (bit v: voice v) and unmutes the others: at once before the
// tune starts, else each fading from the chip's time now.
void mute_voices(synth_state& synth, unsigned mask);

// Frame k's voice levels, once the chip has played it and while they are kept: null else.
const voice_levels_of_frame* levels_of_frame(const synth_state& synth, std::uint64_t frame);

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
