// The renderer: the chip stepped from one change of its output to the next, each change a
// band-limited step at its exact time between samples, then a high-pass that takes the DC
// away.
#include "synth.hpp"

#include <algorithm>
#include <type_traits>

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

// The loops over the step's taps and the samples in the widest vectors that the machine has
// (the same bits in any width: each lane multiplies and adds alone).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define REGTHAW_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define REGTHAW_WIDEST_VECTORS
#endif

// Calls use with the synth's channel count as a constant (std::integral_constant), for the
// loops made for each count.
template <typename Use>
[[gnu::always_inline]] inline void for_channels(const synth_state& synth, Use use) {
    switch (synth.channels) {
    case 1:
        use(std::integral_constant<std::size_t, 1>{});
        break;
    case 2:
        use(std::integral_constant<std::size_t, 2>{});
        break;
    default:
        use(std::integral_constant<std::size_t, 3>{});
        break;
    }
}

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

} // namespace

void find_gates(synth_state& synth) {
    const chip_state& chip = synth.chip;
    unsigned unheard = no_noise_edges;
    for (std::size_t v = 0; v < voice_count; ++v) {
        const bool above_hearing =
            std::uint64_t{8} * synth.sample_rate_hz * tone_period(chip, v) < synth.clock_hz;
        if (tone_off(chip, v)) {
            synth.tone_factor[v] = {1.0f, 1.0f};
        } else if (above_hearing) {
            synth.tone_factor[v] = {0.5f, 0.5f};
        } else {
            synth.tone_factor[v] = {0.0f, 1.0f};
        }
        if (tone_off(chip, v) || above_hearing) {
            unheard |= 1u << v;
        }
        if (!noise_off(chip, v)) {
            unheard &= ~no_noise_edges;
        }
        synth.noise_passes[v] = noise_off(chip, v) ? 1 : 0;
        const std::uint8_t level = chip.registers[first_level_register + v];
        synth.follows[v] = (level & follows_envelope) != 0;
        synth.fixed_level[v] = synth.levels[2 * (level & 0x0F) + 1];
    }
    synth.unheard = unheard;
}

namespace {

// Each voice's value now, 0 to 1, as the chip plays it: its level where the mixer lets it
// through (a tone heard as its mean at half of it).
[[gnu::always_inline]] inline std::array<float, voice_count> voices_now(const synth_state& synth) {
    const chip_state& chip = synth.chip;
    constexpr std::array<float, 2> open = {0.0f, 1.0f};
    const float envelope = synth.levels[envelope_level(chip)];
    std::array<float, voice_count> voice{};
    for (std::size_t v = 0; v < voice_count; ++v) {
        const float level = synth.follows[v] ? envelope : synth.fixed_level[v];
        voice[v] = level * synth.tone_factor[v][chip.tone_out[v] & 1] *
                   open[(synth.noise_passes[v] | chip.noise_out) & 1];
    }
    return voice;
}

// Adds the time since the voices' values last changed to the frame's levels, and holds
// their values now.
[[gnu::always_inline]] inline void hold_values(synth_state& synth,
                                               const std::array<float, voice_count>& voice) {
    const auto ticks = static_cast<double>(synth.tick - synth.held_since);
    for (std::size_t v = 0; v < voice_count; ++v) {
        const double value = synth.held[v];
        synth.frame_squares[v] += value * value * ticks;
        synth.frame_peak[v] = std::max(synth.frame_peak[v], voice[v]);
        synth.held[v] = voice[v];
    }
    synth.held_since = synth.tick;
}

// The square root of x, 0 to 1, by Newton's steps from 1 (plain arithmetic: the library
// needs no libm, and the levels are the same on every machine).
double root_of(double x) {
    if (x <= 0) {
        return 0;
    }
    double root = 1;
    for (int step = 0; step < 64; ++step) {
        const double next = 0.5 * (root + x / root);
        if (next >= root) {
            break;
        }
        root = next;
    }
    return root;
}

// Keeps the levels of the frame that ends now, which began at start, and starts the next.
void end_frame_levels(synth_state& synth, std::uint64_t frame, std::uint64_t start) {
    hold_values(synth, synth.held);
    voice_levels_of_frame& kept = synth.kept_levels[frame % synth_levels_kept];
    kept.frame = frame;
    const auto ticks = static_cast<double>(synth.tick - start);
    for (std::size_t v = 0; v < voice_count; ++v) {
        kept.peak[v] = synth.frame_peak[v];
        kept.rms[v] =
            ticks > 0 ? static_cast<float>(root_of(synth.frame_squares[v] / ticks)) : synth.held[v];
        synth.frame_peak[v] = synth.held[v];
        synth.frame_squares[v] = 0;
    }
}

// An edge's time in samples, tick * 8 * rate / clock: its whole part, and its fraction in
// phases of the step's table.
struct edge_time {
    std::uint64_t sample;
    double phases;
};

[[gnu::always_inline]] inline edge_time time_of_tick(const synth_state& synth, std::uint64_t tick) {
    std::uint64_t sample = 0;
    std::uint64_t remainder = 0;
    if (tick <= synth.exact_ticks) {
        // The quotient in double is within one of the true one, which the remainder mends
        // (the position below 2^52, its conversions signed ones).
        const std::uint64_t position = tick * synth.position_per_tick;
        sample = static_cast<std::uint64_t>(static_cast<std::int64_t>(
            static_cast<double>(static_cast<std::int64_t>(position)) * synth.inverse_clock));
        auto rest = static_cast<std::int64_t>(position - sample * synth.clock_hz);
        if (rest < 0) {
            --sample;
            rest += synth.clock_hz;
        } else if (rest >= static_cast<std::int64_t>(synth.clock_hz)) {
            ++sample;
            rest -= synth.clock_hz;
        }
        remainder = static_cast<std::uint64_t>(rest);
    } else {
        const wide position = wide{tick} * synth.position_per_tick;
        sample = static_cast<std::uint64_t>(position / synth.clock_hz);
        remainder = static_cast<std::uint64_t>(position % synth.clock_hz);
    }
    return {sample,
            static_cast<double>(static_cast<std::int64_t>(remainder)) * synth.phases_per_remainder};
}

// Adds the steps of the edges taken to the samples, each band-limited at its time, and
// empties the list.
template <std::size_t C>
REGTHAW_WIDEST_VECTORS void place_edges(synth_state& synth) {
    for (std::size_t e = 0; e < synth.edge_count; ++e) {
        const synth_edge& edge = synth.edges[e];
        // The step's table between the two phases round its time.
        const edge_time time = time_of_tick(synth, edge.tick);
        const auto whole = static_cast<std::int32_t>(time.phases);
        const auto phase = static_cast<std::size_t>(whole);
        const auto between = static_cast<float>(time.phases - static_cast<double>(whole));
        const float* before = blep_differences[phase].data();
        const float* slope = blep_difference_slopes[phase].data();
        alignas(32) std::array<float, blep_padded_span> kernel;
        for (std::size_t j = 0; j < blep_padded_span; ++j) {
            kernel[j] = before[j] + between * slope[j];
        }
        // Samples sample - blep_half + 1 + j, from the next one to hand out on: at the
        // tune's first edges, what falls before sample 0 goes into it (the output is 0
        // before the tune).
        const std::uint64_t first = time.sample + 1;
        if (first >= blep_half + synth.next_sample) {
            const auto at = static_cast<std::size_t>(first - blep_half - synth.next_sample);
            for (std::size_t c = 0; c < C; ++c) {
                const float step = edge.step[c];
                float* __restrict changes = synth.changes[c].data() + at;
                for (std::size_t j = 0; j < blep_padded_span; ++j) {
                    changes[j] += step * kernel[j];
                }
            }
            continue;
        }
        const auto skipped = static_cast<std::size_t>(blep_half + synth.next_sample - first);
        for (std::size_t c = 0; c < C; ++c) {
            float* changes = synth.changes[c].data();
            float folded = 0;
            for (std::size_t j = 0; j <= skipped; ++j) {
                folded += kernel[j];
            }
            changes[0] += edge.step[c] * folded;
            for (std::size_t j = skipped + 1; j < blep_span; ++j) {
                changes[j - skipped] += edge.step[c] * kernel[j];
            }
        }
    }
    synth.edge_count = 0;
}

void place_edges(synth_state& synth) {
    for_channels(synth, [&](auto channels) { place_edges<channels()>(synth); });
}

// Takes the step from each of C channels' values to its value now, at the chip's time now,
// into the list of edges to place.
template <std::size_t C>
void take_edge_of(synth_state& synth) {
    std::array<float, voice_count> voice = voices_now(synth);
    hold_values(synth, voice);
    if (synth.faded) {
        for (std::size_t v = 0; v < voice_count; ++v) {
            voice[v] *= static_cast<float>(synth.fade[v]) * (1.0f / fade_steps);
        }
    }
    synth_edge& edge = synth.edges[synth.edge_count];
    bool moved = false;
    for (std::size_t c = 0; c < C; ++c) {
        const auto& gains = synth.gains[c];
        const float now = gains[0] * voice[0] + gains[1] * voice[1] + gains[2] * voice[2];
        edge.step[c] = now - synth.value[c];
        moved = moved || now != synth.value[c];
        synth.value[c] = now;
    }
    if (!moved) {
        return;
    }
    edge.tick = synth.tick;
    if (++synth.edge_count == synth_edges_held) {
        place_edges(synth);
    }
}

void take_edge(synth_state& synth) {
    for_channels(synth, [&](auto channels) { take_edge_of<channels()>(synth); });
}

// Frame k's tick, at the synth's clock and rate.
std::uint64_t tick_of_frame(const synth_state& synth, std::uint64_t frame) {
    return frame_start_tick(frame, synth.clock_hz, synth.frame_rate_hz);
}

// The tick of the next frame to apply, or of the end of the last one once the frames have
// ended; UINT64_MAX where neither is known yet or both are past.
std::uint64_t next_boundary(const synth_state& synth) {
    if (synth.frames_applied < synth.frames_written ||
        (synth.ended && !synth.last_levels_kept && synth.frames_written > 0)) {
        return tick_of_frame(synth, synth.frames_applied);
    }
    return UINT64_MAX;
}

// At the next boundary's tick: keeps the levels of the frame that ends there, and applies
// the next frame.
void cross_boundary(synth_state& synth) {
    const std::uint64_t frame = synth.frames_applied;
    if (frame > 0) {
        end_frame_levels(synth, frame - 1, tick_of_frame(synth, frame - 1));
    }
    if (frame == synth.frames_written) {
        synth.last_levels_kept = true;
        return;
    }
    write_registers(synth.chip, synth.queue[frame % synth_queue].data());
    ++synth.frames_applied;
    find_gates(synth);
    take_edge(synth);
}

// The tick up to which the frames written settle the chip: the next frame's, or none.
std::uint64_t settled_tick(const synth_state& synth) {
    return synth.ended ? UINT64_MAX : tick_of_frame(synth, synth.frames_written);
}

// Whether any voice is muted or fading: heard at less than its whole value.
void note_fades(synth_state& synth) {
    synth.faded = false;
    for (const std::uint8_t fade : synth.fade) {
        synth.faded = synth.faded || fade != fade_steps;
    }
}

// Each fading voice a step further, and the time of the next step while any fades.
void step_fades(synth_state& synth) {
    bool fading = false;
    for (std::size_t v = 0; v < voice_count; ++v) {
        const std::uint8_t target = (synth.muted >> v & 1) != 0 ? 0 : fade_steps;
        if (synth.fade[v] < target) {
            ++synth.fade[v];
        } else if (synth.fade[v] > target) {
            --synth.fade[v];
        }
        fading = fading || synth.fade[v] != target;
    }
    synth.next_fade_tick = fading ? synth.next_fade_tick + synth.fade_step_ticks : UINT64_MAX;
    note_fades(synth);
}

// Runs the chip from its tick to limit, with no frame between: each generator is stepped at
// its own changes only (the others wait), and all of them to limit at the end.
void run_generators(synth_state& synth, std::uint64_t limit) {
    chip_state& chip = synth.chip;
    const unsigned unheard = synth.unheard;
    const std::uint64_t start = synth.tick;
    // Each generator's tick so far, and of its next change: voices A, B, C, noise, envelope.
    constexpr std::size_t noise = voice_count;
    constexpr std::size_t envelope = voice_count + 1;
    std::array<std::uint64_t, voice_count + 2> at{start, start, start, start, start};
    std::array<std::uint64_t, voice_count + 2> next{};
    const auto after = [&](std::uint64_t tick, std::uint64_t ticks) {
        return ticks < limit - tick ? tick + ticks : limit;
    };
    for (std::size_t v = 0; v < voice_count; ++v) {
        next[v] = (unheard >> v & 1) != 0 ? limit : after(start, ticks_to_tone_flip(chip, v));
    }
    // The noise's next change, uncapped, and the shifts to it.
    const bool noise_heard = (unheard & no_noise_edges) == 0;
    std::uint64_t noise_shifts = noise_heard ? noise_shifts_to_change(chip) : 0;
    std::uint64_t noise_due =
        noise_heard ? start + ticks_to_noise_shifts(chip, noise_shifts) : UINT64_MAX;
    next[noise] = noise_heard ? std::min(noise_due, limit) : limit;
    next[envelope] = after(start, ticks_to_envelope_step(chip));
    // A change at limit itself is taken there; every generator is stepped to limit.
    for (;;) {
        const std::uint64_t tick = std::min(
            {next[0], next[1], next[2], next[noise], next[envelope], synth.next_fade_tick, limit});
        bool changed = false;
        for (std::size_t v = 0; v < voice_count; ++v) {
            if (next[v] == tick) {
                const bool flipped = step_tone(chip, v, tick - at[v]);
                changed = changed || (flipped && (unheard >> v & 1) == 0);
                at[v] = tick;
                next[v] =
                    (unheard >> v & 1) != 0 ? limit : after(tick, ticks_to_tone_flip(chip, v));
            }
        }
        if (next[noise] == tick) {
            const bool moved = tick == noise_due ? shift_noise_at_turn(chip, noise_shifts)
                                                 : step_noise(chip, tick - at[noise]);
            changed = moved || changed;
            at[noise] = tick;
            if (noise_heard) {
                noise_shifts = noise_shifts_to_change(chip);
                noise_due = tick + ticks_to_noise_shifts(chip, noise_shifts);
                next[noise] = std::min(noise_due, limit);
            }
        }
        if (next[envelope] == tick) {
            changed = step_envelope(chip, tick - at[envelope]) || changed;
            at[envelope] = tick;
            next[envelope] = after(tick, ticks_to_envelope_step(chip));
        }
        if (synth.next_fade_tick == tick) {
            step_fades(synth);
            changed = true;
        }
        if (changed) {
            synth.tick = tick;
            take_edge(synth);
        }
        if (tick == limit) {
            break;
        }
    }
    synth.tick = limit;
}

// Runs the chip to target, taking each change of its output as an edge.
void run_chip(synth_state& synth, std::uint64_t target) {
    while (synth.tick < target) {
        const std::uint64_t next = next_boundary(synth);
        if (next <= synth.tick) {
            cross_boundary(synth);
            continue;
        }
        run_generators(synth, std::min(target, next));
    }
    // A frame due at the target itself takes effect before its tick's output.
    while (next_boundary(synth) <= synth.tick) {
        cross_boundary(synth);
    }
    place_edges(synth);
}

// The first tick whose time is at or after sample n.
std::uint64_t tick_of_sample(const synth_state& synth, std::uint64_t n) {
    const wide scaled = wide{n} * synth.clock_hz;
    const wide per = wide{8} * synth.sample_rate_hz;
    return static_cast<std::uint64_t>((scaled + per - 1) / per);
}

// The stretch's samples of each of C channels through the DC filter, y[n] = x[n] - x[n-1] +
// R y[n-1], in blocks of four at fixed places in the tune: y[4m + j] = e[j] + R^(j+1)
// y[4m - 1], where e[j] = d[j] + R e[j - 1] and d is the input less the one before.
template <std::size_t C>
REGTHAW_WIDEST_VECTORS void filter_stretch(synth_state& synth, float* __restrict out,
                                           std::size_t stretch) {
    const double pole = synth.high_pass;
    const std::array<double, 4> powers = synth.high_pass_powers;
    std::array<double, C> base{};
    std::array<double, C> in_block{};
    for (std::size_t c = 0; c < C; ++c) {
        base[c] = synth.dc_before_block[c];
        in_block[c] = synth.dc_in_block[c];
    }
    const auto one = [&](std::size_t k, std::size_t place) {
        for (std::size_t c = 0; c < C; ++c) {
            const auto d = static_cast<double>(synth.changes[c][k]);
            in_block[c] = place == 0 ? d : d + pole * in_block[c];
            const double y = in_block[c] + powers[place] * base[c];
            out[k * C + c] = static_cast<float>(y);
            if (place == 3) {
                base[c] = y;
            }
        }
    };
    auto place = static_cast<std::size_t>(synth.next_sample % 4);
    std::size_t k = 0;
    for (; k < stretch && place != 0; ++k, place = (place + 1) & 3) {
        one(k, place);
    }
    for (; k + 4 <= stretch; k += 4) {
        for (std::size_t c = 0; c < C; ++c) {
            const float* d = synth.changes[c].data() + k;
            const double e0 = static_cast<double>(d[0]);
            const double e1 = static_cast<double>(d[1]) + pole * e0;
            const double e2 = static_cast<double>(d[2]) + pole * e1;
            const double e3 = static_cast<double>(d[3]) + pole * e2;
            const double y3 = e3 + powers[3] * base[c];
            out[k * C + c] = static_cast<float>(e0 + powers[0] * base[c]);
            out[(k + 1) * C + c] = static_cast<float>(e1 + powers[1] * base[c]);
            out[(k + 2) * C + c] = static_cast<float>(e2 + powers[2] * base[c]);
            out[(k + 3) * C + c] = static_cast<float>(y3);
            in_block[c] = e3;
            base[c] = y3;
        }
    }
    for (; k < stretch; ++k, place = (place + 1) & 3) {
        one(k, place);
    }
    for (std::size_t c = 0; c < C; ++c) {
        synth.dc_before_block[c] = base[c];
        synth.dc_in_block[c] = in_block[c];
    }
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
    synth.position_per_tick = 8 * std::uint64_t{sample_rate_hz};
    synth.exact_ticks = (std::uint64_t{1} << 52) / synth.position_per_tick;
    synth.inverse_clock = 1.0 / clock_hz;
    synth.phases_per_remainder = static_cast<double>(blep_phases) / clock_hz;
    synth.high_pass = 1 - 2 * 3.14159265358979323846 * dc_corner_hz / sample_rate_hz;
    double power = 1;
    for (double& p : synth.high_pass_powers) {
        power *= synth.high_pass;
        p = power;
    }
    synth.chip = reset_chip(kind);
    synth.fade = {fade_steps, fade_steps, fade_steps};
    // A fade of about 10 ms.
    synth.fade_step_ticks = std::max<std::uint64_t>(1, clock_hz / (8 * 100 * fade_steps));
    find_gates(synth);
}

std::uint64_t frame_start_tick(std::uint64_t frame, std::uint32_t clock_hz,
                               std::uint32_t frame_rate_hz) {
    if (frame <= UINT32_MAX) {
        // In 64 bits while the product holds.
        return frame * clock_hz / (std::uint64_t{8} * frame_rate_hz);
    }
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

void mute_voices(synth_state& synth, unsigned mask) {
    synth.muted = mask & ((1u << voice_count) - 1);
    if (synth.tick == 0 && synth.frames_applied == 0) {
        for (std::size_t v = 0; v < voice_count; ++v) {
            synth.fade[v] = (synth.muted >> v & 1) != 0 ? 0 : fade_steps;
        }
        note_fades(synth);
        return;
    }
    if (synth.next_fade_tick == UINT64_MAX) {
        synth.next_fade_tick = synth.tick + synth.fade_step_ticks;
    }
}

const voice_levels_of_frame* levels_of_frame(const synth_state& synth, std::uint64_t frame) {
    const voice_levels_of_frame& kept = synth.kept_levels[frame % synth_levels_kept];
    return kept.frame == frame ? &kept : nullptr;
}

void end_frames(synth_state& synth) {
    synth.ended = true;
}

namespace {

// The samples from start that the frames written settle.
std::uint64_t samples_settled_from(const synth_state& synth, std::uint64_t start) {
    std::uint64_t end = 0;
    if (synth.ended) {
        end = tune_sample_count(synth.frames_written, synth.frame_rate_hz, synth.sample_rate_hz);
    } else {
        // The samples before the next frame's time, less those that its edges may reach.
        const wide position = wide{settled_tick(synth)} * 8 * synth.sample_rate_hz / synth.clock_hz;
        end = position > blep_half ? static_cast<std::uint64_t>(position) - blep_half : 0;
    }
    return end > start ? end - start : 0;
}

} // namespace

std::uint64_t samples_settled(const synth_state& synth) {
    return samples_settled_from(synth, std::max(synth.next_sample, synth.skip_to));
}

namespace {

// Renders count samples, which the frames written settle, into out.
void render_settled(synth_state& synth, float* out, std::size_t count) {
    const std::size_t wanted = count;
    std::size_t made = 0;
    while (made < wanted) {
        const std::size_t stretch = std::min(wanted - made, synth_stretch);
        const std::uint64_t end = synth.next_sample + stretch;
        // Every edge that reaches these samples: those up to blep_half samples after them.
        run_chip(synth, std::min(tick_of_sample(synth, end + blep_half), settled_tick(synth)));
        for_channels(synth,
                     [&](auto channels) { filter_stretch<channels()>(synth, out, stretch); });
        for (std::size_t c = 0; c < synth.channels; ++c) {
            // The samples after the stretch move to the window's start.
            float* changes = synth.changes[c].data();
            std::copy(changes + stretch, changes + synth_window, changes);
            std::fill(changes + synth_window - stretch, changes + synth_window, 0.0f);
        }
        out += stretch * synth.channels;
        synth.next_sample = end;
        made += stretch;
    }
}

} // namespace

std::size_t render_samples(synth_state& synth, float* out, std::size_t count) {
    // The samples before skip_to are rendered and dropped.
    while (synth.next_sample < synth.skip_to) {
        std::array<float, synth_stretch * most_channels> dropped;
        const std::uint64_t settled = samples_settled_from(synth, synth.next_sample);
        const auto drop = static_cast<std::size_t>(
            std::min({synth.skip_to - synth.next_sample, settled, std::uint64_t{synth_stretch}}));
        if (drop == 0) {
            return 0;
        }
        render_settled(synth, dropped.data(), drop);
    }
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, samples_settled(synth)));
    render_settled(synth, out, wanted);
    return wanted;
}

} // namespace regthaw_core
