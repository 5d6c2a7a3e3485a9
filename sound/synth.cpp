// The renderer: the chip stepped from one change of its output to the next, each change a
// band-limited step at its exact time between samples, then a high-pass that takes the DC
// away.
#include "synth.hpp"

#include <algorithm>

namespace regthaw_core {

namespace {

// The chip's levels, 0 to 1, as measured (Introspec's tables): the YM2149's 32, whose odd
// levels are MikeJ's measurements of a real chip, and the AY-3-8910's 16.
constexpr std::array<float, 32> ym_levels = {
    0.0000f, 0.0000f, 0.0047f, 0.0077f, 0.0110f, 0.0140f, 0.0170f, 0.0200f,
    0.0244f, 0.0297f, 0.0351f, 0.0404f, 0.0485f, 0.0583f, 0.0681f, 0.0778f,
    0.0925f, 0.1111f, 0.1297f, 0.1485f, 0.1767f, 0.2116f, 0.2464f, 0.2811f,
    0.3337f, 0.4004f, 0.4674f, 0.5344f, 0.6352f, 0.7580f, 0.8799f, 1.0000f};
constexpr std::array<float, 32> ay_levels = [] {
    // The AY's 16, indexed as the YM's 5-bit scale is (2v + 1, and 2v alike).
    constexpr std::array<float, 16> sixteen = {0.0000f, 0.0100f, 0.0145f, 0.0211f, 0.0307f, 0.0455f,
                                               0.0645f, 0.1074f, 0.1266f, 0.2050f, 0.2922f, 0.3728f,
                                               0.4925f, 0.6353f, 0.8056f, 1.0000f};
    std::array<float, 32> levels{};
    for (std::size_t k = 0; k < levels.size(); ++k) {
        levels[k] = sixteen[k / 2];
    }
    return levels;
}();

// The loudest that the three voices together reach, of full scale: room for the overshoot
// of a band-limited step (about 9 %) and of the DC filter's.
constexpr float loudest = 0.8f;

// Stereo: a voice at a side goes a quarter of the way to the other side, the centre one
// half way, with equal power (left gain sqrt(1 - p), right sqrt(p)).
constexpr float side_near = 0.8660254f; // sqrt(0.75)
constexpr float side_far = 0.5f;        // sqrt(0.25)
constexpr float centre = 0.70710678f;   // sqrt(0.5)

// The DC filter's corner.
constexpr double dc_corner_hz = 10;

// The lowest and highest sample rates.
constexpr std::uint32_t lowest_sample_rate = 8000;
constexpr std::uint32_t highest_sample_rate = 192000;

__extension__ using wide = unsigned __int128;

void set_gains(synth_state& synth) {
    auto& g = synth.gains;
    g = {};
    switch (synth.output) {
    case synth_output::mono:
        synth.channels = 1;
        g[0] = {loudest / 3, loudest / 3, loudest / 3};
        break;
    case synth_output::stereo_abc:
    case synth_output::stereo_acb: {
        synth.channels = 2;
        const float scale = loudest / (side_near + centre + side_far);
        const std::size_t middle = synth.output == synth_output::stereo_abc ? 1 : 2;
        const std::size_t right = synth.output == synth_output::stereo_abc ? 2 : 1;
        g[0][0] = side_near * scale;
        g[1][0] = side_far * scale;
        g[0][middle] = centre * scale;
        g[1][middle] = centre * scale;
        g[0][right] = side_far * scale;
        g[1][right] = side_near * scale;
        break;
    }
    case synth_output::voices:
        synth.channels = 3;
        for (std::size_t v = 0; v < voice_count; ++v) {
            g[v][v] = loudest;
        }
        break;
    }
}

// Which generators are heard as their mean or not at all: a tone above half the sample rate,
// or turned off; the noise, where no voice lets it through.
void find_unheard(synth_state& synth) {
    const chip_state& chip = synth.chip;
    unsigned unheard = no_noise_edges;
    for (std::size_t v = 0; v < voice_count; ++v) {
        const bool above_hearing =
            std::uint64_t{8} * synth.sample_rate_hz * tone_period(chip, v) < synth.clock_hz;
        if (tone_off(chip, v) || above_hearing) {
            unheard |= 1u << v;
        }
        if (!noise_off(chip, v)) {
            unheard &= ~no_noise_edges;
        }
    }
    synth.unheard = unheard;
}

// Each channel's value for the chip's state now.
std::array<float, most_channels> values_now(const synth_state& synth) {
    const chip_state& chip = synth.chip;
    std::array<float, voice_count> voice{};
    for (std::size_t v = 0; v < voice_count; ++v) {
        if ((synth.muted >> v & 1) != 0 || !noise_open(chip, v)) {
            continue;
        }
        const float tone = tone_off(chip, v)               ? 1.0f
                           : (synth.unheard >> v & 1) != 0 ? 0.5f
                           : chip.tone_out[v] != 0         ? 1.0f
                                                           : 0.0f;
        voice[v] = synth.levels[voice_level(chip, v)] * tone;
    }
    std::array<float, most_channels> values{};
    for (std::size_t c = 0; c < synth.channels; ++c) {
        for (std::size_t v = 0; v < voice_count; ++v) {
            values[c] += synth.gains[c][v] * voice[v];
        }
    }
    return values;
}

// Adds the step from each channel's value to its value now, at the chip's time now.
void take_edge(synth_state& synth) {
    const std::array<float, most_channels> now = values_now(synth);
    if (now == synth.value) {
        return;
    }
    // The step's time in samples: tick * 8 * rate / clock, its fraction in phases (in 64
    // bits while they hold it, 128 past 1.2e13 ticks).
    std::uint64_t sample = 0;
    std::uint64_t remainder = 0;
    if (synth.tick <= UINT64_MAX / (8 * std::uint64_t{highest_sample_rate})) {
        const std::uint64_t position = synth.tick * 8 * synth.sample_rate_hz;
        sample = position / synth.clock_hz;
        remainder = position % synth.clock_hz;
    } else {
        const wide position = wide{synth.tick} * 8 * synth.sample_rate_hz;
        sample = static_cast<std::uint64_t>(position / synth.clock_hz);
        remainder = static_cast<std::uint64_t>(position % synth.clock_hz);
    }
    const std::uint64_t scaled = remainder * blep_phases;
    const std::size_t phase = static_cast<std::size_t>(scaled / synth.clock_hz);
    const float between =
        static_cast<float>(scaled % synth.clock_hz) / static_cast<float>(synth.clock_hz);
    const auto& before = blep_residuals[phase];
    const auto& after = blep_residuals[phase + 1];
    std::array<float, blep_taps> kernel;
    for (std::size_t j = 0; j < blep_taps; ++j) {
        kernel[j] = before[j] + between * (after[j] - before[j]);
    }
    // Samples sample - blep_half + 1 + j, from the next one to hand out on: at the tune's
    // first edge, those before sample 0 are left out.
    const std::size_t skipped =
        sample + 1 < blep_half + synth.next_sample
            ? static_cast<std::size_t>(blep_half + synth.next_sample - (sample + 1))
            : 0;
    const std::size_t at =
        static_cast<std::size_t>(sample + 1 + skipped - blep_half - synth.next_sample);
    for (std::size_t c = 0; c < synth.channels; ++c) {
        const float step = now[c] - synth.value[c];
        if (step == 0) {
            continue;
        }
        synth.steps[c][static_cast<std::size_t>(sample + 1 - synth.next_sample)] += step;
        float* residuals = synth.residuals[c].data() + at;
        for (std::size_t j = skipped; j < blep_taps; ++j) {
            residuals[j - skipped] += step * kernel[j];
        }
    }
    synth.value = now;
}

// Applies the next queued frame, at its tick.
void apply_frame(synth_state& synth) {
    write_registers(synth.chip, synth.queue[synth.frames_applied % synth_queue].data());
    ++synth.frames_applied;
    find_unheard(synth);
    take_edge(synth);
}

// Frame k's tick, at the synth's clock and rate.
std::uint64_t tick_of_frame(const synth_state& synth, std::uint64_t frame) {
    return frame_start_tick(frame, synth.clock_hz, synth.frame_rate_hz);
}

// The tick up to which the frames written settle the chip: the next frame's, or none.
std::uint64_t settled_tick(const synth_state& synth) {
    return synth.ended ? UINT64_MAX : tick_of_frame(synth, synth.frames_written);
}

// Runs the chip to target, taking each change of its output as an edge.
void run_chip(synth_state& synth, std::uint64_t target) {
    while (synth.tick < target) {
        std::uint64_t limit = target;
        if (synth.frames_applied < synth.frames_written) {
            const std::uint64_t next = tick_of_frame(synth, synth.frames_applied);
            if (next <= synth.tick) {
                apply_frame(synth);
                continue;
            }
            limit = std::min(limit, next);
        }
        const std::uint64_t ticks =
            std::min(ticks_to_next_change(synth.chip, synth.unheard), limit - synth.tick);
        const bool changed = step_chip(synth.chip, ticks, synth.unheard);
        synth.tick += ticks;
        if (changed) {
            take_edge(synth);
        }
    }
    // A frame due at the target itself takes effect before its tick's output.
    while (synth.frames_applied < synth.frames_written &&
           tick_of_frame(synth, synth.frames_applied) <= synth.tick) {
        apply_frame(synth);
    }
}

// The first tick whose time is at or after sample n.
std::uint64_t tick_of_sample(const synth_state& synth, std::uint64_t n) {
    const wide scaled = wide{n} * synth.clock_hz;
    const wide per = wide{8} * synth.sample_rate_hz;
    return static_cast<std::uint64_t>((scaled + per - 1) / per);
}

} // namespace

bool synth_settings_valid(std::uint32_t clock_hz, std::uint32_t frame_rate_hz,
                          std::uint32_t sample_rate_hz) {
    return clock_hz > 0 && frame_rate_hz > 0 && sample_rate_hz >= lowest_sample_rate &&
           sample_rate_hz <= highest_sample_rate;
}

void start_synth(synth_state& synth, std::uint32_t clock_hz, std::uint32_t frame_rate_hz,
                 std::uint32_t sample_rate_hz, chip_kind kind, synth_output output) {
    synth = synth_state{};
    synth.clock_hz = clock_hz;
    synth.frame_rate_hz = frame_rate_hz;
    synth.sample_rate_hz = sample_rate_hz;
    synth.output = output;
    synth.levels = kind == chip_kind::ym2149 ? ym_levels.data() : ay_levels.data();
    set_gains(synth);
    // One pole: y[n] = x[n] - x[n-1] + R y[n-1], R = 1 - 2 pi fc / fs (exp(-2 pi fc / fs)
    // to within a millionth, and plain arithmetic, the same on every machine).
    synth.high_pass = 1 - 2 * 3.14159265358979323846 * dc_corner_hz / sample_rate_hz;
    synth.chip = reset_chip(kind);
    find_unheard(synth);
}

std::uint64_t frame_start_tick(std::uint64_t frame, std::uint32_t clock_hz,
                               std::uint32_t frame_rate_hz) {
    return static_cast<std::uint64_t>(wide{frame} * clock_hz / (wide{8} * frame_rate_hz));
}

std::uint64_t tune_sample_count(std::uint64_t frame_count, std::uint32_t frame_rate_hz,
                                std::uint32_t sample_rate_hz) {
    const wide samples = (wide{frame_count} * sample_rate_hz + frame_rate_hz - 1) / frame_rate_hz;
    return samples > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(samples);
}

bool write_frame(synth_state& synth, const std::uint8_t* registers) {
    if (synth.ended || synth.frames_written - synth.frames_applied >= synth_queue) {
        return false;
    }
    std::copy_n(registers, chip_registers, synth.queue[synth.frames_written % synth_queue].begin());
    ++synth.frames_written;
    return true;
}

void end_frames(synth_state& synth) {
    synth.ended = true;
}

std::uint64_t samples_settled(const synth_state& synth) {
    std::uint64_t end = 0;
    if (synth.ended) {
        end = tune_sample_count(synth.frames_written, synth.frame_rate_hz, synth.sample_rate_hz);
    } else {
        // The samples before the next frame's time, less those that its edges may reach.
        const wide position = wide{settled_tick(synth)} * 8 * synth.sample_rate_hz / synth.clock_hz;
        end = position > blep_half ? static_cast<std::uint64_t>(position) - blep_half : 0;
    }
    return end > synth.next_sample ? end - synth.next_sample : 0;
}

std::size_t render_samples(synth_state& synth, float* out, std::size_t count) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, samples_settled(synth)));
    std::size_t made = 0;
    while (made < wanted) {
        const std::size_t stretch = std::min(wanted - made, synth_stretch);
        const std::uint64_t end = synth.next_sample + stretch;
        // Every edge that reaches these samples: those up to blep_half samples after them.
        run_chip(synth, std::min(tick_of_sample(synth, end + blep_half), settled_tick(synth)));
        for (std::size_t c = 0; c < synth.channels; ++c) {
            float* steps = synth.steps[c].data();
            float* residuals = synth.residuals[c].data();
            double level = synth.level[c];
            double dc_in = synth.dc_in[c];
            double dc_out = synth.dc_out[c];
            for (std::size_t k = 0; k < stretch; ++k) {
                level += steps[k];
                const double x = level + residuals[k];
                dc_out = x - dc_in + synth.high_pass * dc_out;
                dc_in = x;
                out[k * synth.channels + c] = static_cast<float>(dc_out);
            }
            synth.level[c] = level;
            synth.dc_in[c] = dc_in;
            synth.dc_out[c] = dc_out;
            // The samples after the stretch move to the window's start.
            std::copy(steps + stretch, steps + synth_window, steps);
            std::fill(steps + synth_window - stretch, steps + synth_window, 0.0f);
            std::copy(residuals + stretch, residuals + synth_window, residuals);
            std::fill(residuals + synth_window - stretch, residuals + synth_window, 0.0f);
        }
        out += stretch * synth.channels;
        synth.next_sample = end;
        made += stretch;
    }
    return made;
}

} // namespace regthaw_core
