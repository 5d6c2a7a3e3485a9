// The chip's sound through the library's header: the chip tick by tick against hand-worked
// ticks (tones, noise, every envelope shape, periods written below the running counter), and
// the renderer's samples: their pitch, their aliases, their bounds and their DC, the same
// bits however they are asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "regthaw.h"

namespace {

using frame = std::array<std::uint8_t, REGTHAW_REGISTER_COUNT>;

constexpr std::uint32_t st_clock = 2'000'000;
constexpr std::uint32_t st_rate = 50;
constexpr std::uint64_t ticks_per_frame = st_clock / 8 / st_rate; // 5000

// A frame of the registers given, the others 0 and register 13 not written.
frame with(std::initializer_list<std::pair<unsigned, unsigned>> values) {
    frame f{};
    f[13] = REGTHAW_NO_ENVELOPE_WRITE;
    for (const auto& [r, v] : values) {
        f[r] = static_cast<std::uint8_t>(v);
    }
    return f;
}

// Voice levels of voice `voice` for ticks [first, first + count) of the frames, on a YM.
std::vector<int> trace(const std::vector<frame>& frames, std::uint64_t first, std::size_t count,
                       int chip = REGTHAW_CHIP_YM2149, std::size_t voice = 0) {
    std::vector<std::uint8_t> rows;
    for (const frame& f : frames) {
        rows.insert(rows.end(), f.begin(), f.end());
    }
    std::vector<std::uint8_t> levels(3 * count);
    EXPECT_EQ(regthaw_chip_trace(rows.data(), frames.size(), st_clock, st_rate, chip, first,
                                 levels.data(), count),
              REGTHAW_OK);
    std::vector<int> out;
    for (std::size_t t = 0; t < count; ++t) {
        out.push_back(levels[3 * t + voice]);
    }
    return out;
}

// Voice A's tone alone at fixed level 15 (31 on the 5-bit scale): mixer 0x3E.
frame tone_a(unsigned period) {
    return with({{0, period & 0xFF}, {1, period >> 8}, {7, 0x3E}, {8, 15}});
}

// A tone of period P starts low and flips after every P ticks (a period of 0 as 1).
TEST(chip, a_tone_flips_after_every_period_of_ticks_starting_low) {
    for (const auto& [period, ticks] :
         std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4095, 4095}}) {
        SCOPED_TRACE(period);
        const std::vector<int> levels = trace({tone_a(period)}, 0, 4 * ticks);
        for (std::size_t t = 0; t < levels.size(); ++t) {
            ASSERT_EQ(levels[t], (t / ticks) % 2 == 1 ? 31 : 0) << "tick " << t;
        }
    }
}

// A shorter period written while the counter has passed it flips at the next tick and runs
// on from there; a longer one stretches the phase running.
TEST(chip, a_period_written_below_the_running_counter_flips_at_the_next_tick) {
    // Period 300 from tick 0: low until 300, high until 600, ... ; at tick 5000 (frame 1) the
    // counter is at 200 of a low phase (4800 to 5100).
    const std::vector<int> shorter = trace({tone_a(300), tone_a(10)}, 4998, 30);
    const std::vector<int> expected_shorter = {0,  0,  0,  31, 31, 31, 31, 31, 31, 31,
                                               31, 31, 31, 0,  0,  0,  0,  0,  0,  0,
                                               0,  0,  0,  31, 31, 31, 31, 31, 31, 31};
    EXPECT_EQ(shorter, expected_shorter);
    // Period 300, then 400 at tick 5000: the low phase runs on to count 400, at tick 5200.
    const std::vector<int> longer = trace({tone_a(300), tone_a(400)}, 5098, 104);
    for (std::size_t k = 0; k < longer.size(); ++k) {
        EXPECT_EQ(longer[k], 5098 + k < 5200 ? 0 : 31) << "tick " << 5098 + k;
    }
}

// The noise's register shifts every 2 * R6 ticks (R6 = 0 as 1); from reset its first 64
// outputs are the documented sequence of x^17 + x^14 + 1.
TEST(chip, the_noise_gives_its_documented_sequence_every_two_periods_of_ticks) {
    const std::string first_outputs =
        "0000000000000000100000000000001001000000000010000010000000100100";
    for (const auto& [noise_period, ticks] :
         std::vector<std::pair<unsigned, unsigned>>{{0, 2}, {1, 2}, {31, 62}}) {
        SCOPED_TRACE(noise_period);
        // Voice A: noise alone, fixed level 15.
        const std::vector<int> levels =
            trace({with({{6, noise_period}, {7, 0x37}, {8, 15}})}, 0, ticks * 65);
        for (std::size_t t = 0; t < ticks; ++t) {
            ASSERT_EQ(levels[t], 0) << "before the first shift, tick " << t;
        }
        for (std::size_t k = 0; k < 64; ++k) {
            for (std::size_t t = 0; t < ticks; ++t) {
                ASSERT_EQ(levels[(k + 1) * ticks + t], first_outputs[k] == '1' ? 31 : 0)
                    << "output " << k << ", tick " << t;
            }
        }
    }
}

// An envelope shape as its ramps: down, up; then what follows the first ramp.
enum class then { low, high, same_again, turned_round };
struct shape_case {
    unsigned shape;
    bool up;
    then after;
};

// The envelope's levels from a write of the shape: each level held step_ticks ticks, steps
// levels a ramp (32, or 16 shown as 2e + 1), for count ticks.
std::vector<int> envelope_levels(const shape_case& c, unsigned steps, unsigned step_ticks,
                                 std::size_t count) {
    std::vector<int> levels;
    const auto shown = [steps](unsigned e) { return steps == 32 ? int(e) : int(2 * e + 1); };
    bool up = c.up;
    for (unsigned ramp = 0; levels.size() < count; ++ramp) {
        for (unsigned k = 0; k < steps && levels.size() < count; ++k) {
            int level = 0;
            if (ramp == 0 || c.after == then::same_again || c.after == then::turned_round) {
                level = shown(up ? k : steps - 1 - k);
            } else {
                level = shown(c.after == then::high ? steps - 1 : 0);
            }
            for (unsigned t = 0; t < step_ticks && levels.size() < count; ++t) {
                levels.push_back(level);
            }
        }
        if (c.after == then::turned_round) {
            up = !up;
        }
    }
    return levels;
}

// Every shape, as the data sheets draw them, on a YM (32 steps of EP ticks) and an AY (16 of
// 2 EP), EP 0 (as 1), 1 and 3; the first level held a whole step from the write.
TEST(chip, every_envelope_shape_ramps_and_holds_as_the_data_sheets_draw_it) {
    const std::vector<shape_case> shapes = {{0, false, then::low},
                                            {1, false, then::low},
                                            {2, false, then::low},
                                            {3, false, then::low},
                                            {4, true, then::low},
                                            {5, true, then::low},
                                            {6, true, then::low},
                                            {7, true, then::low},
                                            {8, false, then::same_again},
                                            {9, false, then::low},
                                            {10, false, then::turned_round},
                                            {11, false, then::high},
                                            {12, true, then::same_again},
                                            {13, true, then::high},
                                            {14, true, then::turned_round},
                                            {15, true, then::low}};
    for (const shape_case& c : shapes) {
        for (const auto& [chip, steps, per_period] :
             std::vector<std::tuple<int, unsigned, unsigned>>{{REGTHAW_CHIP_YM2149, 32, 1},
                                                              {REGTHAW_CHIP_AY_3_8910, 16, 2}}) {
            for (const unsigned period : {0u, 1u, 3u}) {
                SCOPED_TRACE("shape " + std::to_string(c.shape) + ", " +
                             (chip == REGTHAW_CHIP_YM2149 ? "YM" : "AY") + ", period " +
                             std::to_string(period));
                // Voice A follows the envelope, its tone and noise off.
                frame f = with({{7, 0x3F}, {8, 0x10}, {11, period}});
                f[13] = static_cast<std::uint8_t>(c.shape);
                const unsigned step_ticks = per_period * std::max(period, 1u);
                const std::size_t count = 3 * steps * step_ticks + 5;
                EXPECT_EQ(trace({f}, 0, count, chip), envelope_levels(c, steps, step_ticks, count));
            }
        }
    }
}

// A frame that leaves register 13 at 0xFF lets the envelope run on; one that writes it, even
// the same shape, starts it again.
TEST(chip, register_13_restarts_the_envelope_when_written_and_not_otherwise) {
    frame start = with({{7, 0x3F}, {8, 0x10}, {11, 1}});
    start[13] = 8; // saws down, a step a tick: 31 at tick 0, 0 at 31, 31 at 32, ...
    const frame runs_on = with({{7, 0x3F}, {8, 0x10}, {11, 1}});
    frame again = runs_on;
    again[13] = 8;
    // At tick 5000, 5000 % 32 = 8 steps into a ramp: level 23.
    EXPECT_EQ(trace({start, runs_on}, 5000, 3), (std::vector<int>{23, 22, 21}));
    EXPECT_EQ(trace({start, again}, 5000, 3), (std::vector<int>{31, 30, 29}));
}

// The mixer: tone AND noise, each opened where turned off; a voice with both off sits at its
// level.
TEST(chip, both_generators_off_leave_the_voice_at_its_level) {
    EXPECT_EQ(trace({with({{7, 0x3F}, {8, 7}})}, 0, 4), (std::vector<int>{15, 15, 15, 15}));
    EXPECT_EQ(trace({with({{7, 0x3F}, {8, 0}})}, 0, 2), (std::vector<int>{1, 1}));
}

// ---- The renderer.

struct rendered {
    std::vector<float> samples;
    unsigned channels = 0;
};

// The frames rendered through the library, the samples asked for in calls of `chunk`.
rendered render(const std::vector<frame>& frames, std::uint32_t sample_rate, int output,
                std::size_t chunk, int chip = REGTHAW_CHIP_YM2149, std::uint32_t clock = st_clock,
                std::uint32_t rate = st_rate) {
    const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
        regthaw_synth_new(clock, rate, sample_rate, chip, output), regthaw_synth_free);
    rendered out;
    if (!synth) {
        ADD_FAILURE() << "no renderer";
        return out;
    }
    out.channels = regthaw_synth_channels(synth.get());
    std::vector<float> piece(chunk * out.channels);
    const auto drain = [&] {
        for (;;) {
            const std::size_t made = regthaw_synth_render(synth.get(), piece.data(), chunk);
            out.samples.insert(out.samples.end(), piece.begin(),
                               piece.begin() + static_cast<std::ptrdiff_t>(made * out.channels));
            if (made == 0) {
                return;
            }
        }
    };
    for (const frame& f : frames) {
        while (regthaw_synth_write(synth.get(), f.data()) == REGTHAW_ERROR_BUFFER_TOO_SMALL) {
            drain();
        }
    }
    regthaw_synth_end(synth.get());
    drain();
    EXPECT_EQ(out.samples.size() / out.channels,
              regthaw_synth_tune_samples(frames.size(), rate, sample_rate));
    return out;
}

// Frames of music: tones, the envelope, noise, seeded.
std::vector<frame> music_frames(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<frame> frames;
    frame f = with({});
    for (std::size_t k = 0; k < count; ++k) {
        for (unsigned r = 0; r < 14; ++r) {
            if (random() % 4 == 0) {
                const unsigned widths[14] = {8, 4, 8, 4, 8, 4, 5, 8, 5, 5, 5, 8, 8, 4};
                f[r] = static_cast<std::uint8_t>(random() & ((1u << widths[r]) - 1));
            }
        }
        f[13] = random() % 8 == 0 ? static_cast<std::uint8_t>(random() & 15) : 0xFF;
        frames.push_back(f);
    }
    return frames;
}

// Any sizes of calls give the same bits as one; so do mono, stereo and the voices, each their
// own way, at 44.1 and 48 kHz, on both chips.
TEST(renderer, gives_the_same_bits_however_the_samples_are_asked_for) {
    const std::vector<frame> frames = music_frames(120, 27);
    for (const int output : {REGTHAW_OUTPUT_MONO, REGTHAW_OUTPUT_STEREO_ABC,
                             REGTHAW_OUTPUT_STEREO_ACB, REGTHAW_OUTPUT_VOICES}) {
        for (const std::uint32_t rate : {44'100u, 48'000u}) {
            for (const int chip : {REGTHAW_CHIP_YM2149, REGTHAW_CHIP_AY_3_8910}) {
                SCOPED_TRACE("output " + std::to_string(output) + ", " + std::to_string(rate) +
                             " Hz, chip " + std::to_string(chip));
                const rendered whole = render(frames, rate, output, 1 << 20, chip);
                for (const std::size_t chunk : {1u, 7u, 128u, 882u, 4096u}) {
                    const rendered pieces = render(frames, rate, output, chunk, chip);
                    ASSERT_EQ(pieces.samples, whole.samples) << "in calls of " << chunk;
                }
            }
        }
    }
}

// The voices' channels add up to the mono mix's and the stereo's, each with its gains; a
// muted voice is silent.
TEST(renderer, stereo_puts_the_voices_where_it_says) {
    // Voice B alone: centred, the same on both sides; voice A alone: louder on the left.
    const std::vector<frame> b(50, with({{2, 100}, {7, 0x3D}, {9, 15}}));
    // Each side's loudness, the sum of its samples' sizes.
    const auto sides = [](const rendered& stereo) {
        std::pair<double, double> sum;
        for (std::size_t n = 0; n < stereo.samples.size(); n += 2) {
            sum.first += std::abs(stereo.samples[n]);
            sum.second += std::abs(stereo.samples[n + 1]);
        }
        return sum;
    };
    const rendered b_stereo = render(b, 48'000, REGTHAW_OUTPUT_STEREO_ABC, 4096);
    for (std::size_t n = 0; n < b_stereo.samples.size(); n += 2) {
        ASSERT_EQ(b_stereo.samples[n], b_stereo.samples[n + 1]) << "ABC centres voice B";
    }
    EXPECT_GT(sides(b_stereo).first, 0);
    const auto [acb_left, acb_right] = sides(render(b, 48'000, REGTHAW_OUTPUT_STEREO_ACB, 4096));
    EXPECT_LT(acb_left, 0.7 * acb_right) << "ACB puts voice B on the right";
    const rendered voices = render(b, 48'000, REGTHAW_OUTPUT_VOICES, 4096);
    for (std::size_t n = 0; n < voices.samples.size(); n += 3) {
        ASSERT_EQ(voices.samples[n], 0.0f);
        ASSERT_EQ(voices.samples[n + 2], 0.0f);
    }
}

// The time where the output crosses zero upwards, by linear interpolation, after start.
std::vector<double> upward_crossings(const std::vector<float>& x, std::size_t start) {
    std::vector<double> at;
    for (std::size_t n = start + 1; n < x.size(); ++n) {
        if (x[n - 1] < 0 && x[n] >= 0) {
            at.push_back(static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]));
        }
    }
    return at;
}

// A long tone comes out at clock / (16 P), within a quarter of a cent, at every period that
// is heard (its fundamental below half the sample rate), on the ST's and the Spectrum's clocks.
TEST(renderer, plays_each_tone_at_its_exact_pitch) {
    for (const std::uint32_t clock : {st_clock, 1'773'400u}) {
        for (const unsigned period : {6u, 7u, 10u, 57u, 100u, 284u, 1000u, 2047u, 4095u}) {
            SCOPED_TRACE(std::to_string(clock) + " Hz, period " + std::to_string(period));
            const std::uint32_t rate = 48'000;
            const rendered out = render(std::vector<frame>(150, tone_a(period)), rate,
                                        REGTHAW_OUTPUT_MONO, 4096, REGTHAW_CHIP_YM2149, clock);
            const std::vector<double> crossings = upward_crossings(out.samples, rate / 2);
            ASSERT_GT(crossings.size(), 10u);
            const double cycles = static_cast<double>(crossings.size() - 1);
            const double measured = cycles * rate / (crossings.back() - crossings.front());
            const double expected = clock / (16.0 * period);
            EXPECT_LT(std::abs(1200 * std::log2(measured / expected)), 0.25)
                << measured << " Hz for " << expected;
        }
    }
}

// A radix-2 FFT, for the spectra below.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(length);
        const std::complex<double> turn(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
                w *= turn;
            }
        }
    }
}

// A steady tone's power away from its harmonics (and DC) against the power on them, in dB,
// through a Blackman-Harris window: what aliasing folds back.
double alias_to_signal_db(const std::vector<float>& x, std::size_t start, double f0, double rate) {
    constexpr std::size_t n = 1 << 16;
    std::vector<std::complex<double>> a(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = 2 * M_PI * static_cast<double>(k) / (n - 1);
        const double window =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[k] = x[start + k] * window;
    }
    fft(a);
    std::vector<bool> harmonic(n / 2, false);
    for (std::size_t b = 0; b < 40; ++b) {
        harmonic[b] = true;
    }
    for (double f = f0; f < rate / 2; f += f0) {
        const auto bin = static_cast<std::ptrdiff_t>(std::lround(f * n / rate));
        for (std::ptrdiff_t b = bin - 8; b <= bin + 8; ++b) {
            if (b >= 0 && b < static_cast<std::ptrdiff_t>(n / 2)) {
                harmonic[static_cast<std::size_t>(b)] = true;
            }
        }
    }
    double on = 0;
    double away = 0;
    for (std::size_t b = 0; b < n / 2; ++b) {
        (harmonic[b] ? on : away) += std::norm(a[b]);
    }
    return 10 * std::log10(away / on);
}

// A steady tone's aliases lie at least 80 dB below its harmonics, from period 10 to 4095, at
// 44.1 and 48 kHz.
TEST(renderer, folds_no_alias_of_a_tone_within_80_db_of_it) {
    for (const std::uint32_t rate : {44'100u, 48'000u}) {
        for (const unsigned period : {10u, 11u, 20u, 40u, 80u, 284u, 1000u, 4095u}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, period " + std::to_string(period));
            const rendered out =
                render(std::vector<frame>(125, tone_a(period)), rate, REGTHAW_OUTPUT_MONO, 4096);
            EXPECT_LT(alias_to_signal_db(out.samples, rate / 2, st_clock / (16.0 * period), rate),
                      -80);
        }
    }
}

// All three voices at full level, in phase, at the top of hearing, and noise on all three:
// no sample reaches full scale, in any output; a steady tune's output has no DC.
TEST(renderer, never_clips_and_leaves_no_dc) {
    const std::vector<std::pair<const char*, frame>> loudest = {
        {"three tones of period 10",
         with({{0, 10}, {2, 10}, {4, 10}, {7, 0x38}, {8, 15}, {9, 15}, {10, 15}})},
        {"noise of period 1 on all three", with({{6, 1}, {7, 0x07}, {8, 15}, {9, 15}, {10, 15}})},
        {"a saw envelope on all three", [] {
             frame f = with({{7, 0x3F}, {8, 0x10}, {9, 0x10}, {10, 0x10}, {11, 40}});
             f[13] = 8;
             return f;
         }()}};
    for (const auto& [name, f] : loudest) {
        for (const int output :
             {REGTHAW_OUTPUT_MONO, REGTHAW_OUTPUT_STEREO_ABC, REGTHAW_OUTPUT_VOICES}) {
            SCOPED_TRACE(std::string(name) + ", output " + std::to_string(output));
            std::vector<frame> frames(100, f);
            for (std::size_t k = 1; k < frames.size(); ++k) {
                frames[k][13] = REGTHAW_NO_ENVELOPE_WRITE;
            }
            const rendered out = render(frames, 48'000, output, 4096);
            float peak = 0;
            double sum = 0;
            const std::size_t steady = out.samples.size() / 2;
            for (std::size_t n = 0; n < out.samples.size(); ++n) {
                peak = std::max(peak, std::abs(out.samples[n]));
                if (n >= steady) {
                    sum += out.samples[n];
                }
            }
            EXPECT_LT(peak, 1.0f);
            EXPECT_LT(std::abs(sum / static_cast<double>(out.samples.size() - steady)), 0.01);
        }
    }
}

// The settings that the renderer takes, and what it refuses; frames that wait beyond its
// queue are refused until samples are rendered.
TEST(renderer, refuses_settings_out_of_range_and_frames_beyond_its_queue) {
    for (const auto& [clock, rate, sample_rate, chip, output] :
         std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, int, int>>{
             {0, 50, 48'000, 0, 1},
             {st_clock, 0, 48'000, 0, 1},
             {st_clock, 50, 7'999, 0, 1},
             {st_clock, 50, 192'001, 0, 1},
             {st_clock, 50, 48'000, 2, 1},
             {st_clock, 50, 48'000, 0, 4},
             {st_clock, 50, 48'000, -1, 0}}) {
        EXPECT_EQ(regthaw_synth_new(clock, rate, sample_rate, chip, output), nullptr);
    }
    std::vector<unsigned char> memory(regthaw_synth_state_size());
    EXPECT_EQ(regthaw_synth_init(memory.data(), memory.size() - 1, st_clock, 50, 48'000, 0, 1),
              nullptr);
    regthaw_synth* synth = regthaw_synth_init(memory.data(), memory.size(), st_clock, 50, 8'000,
                                              REGTHAW_CHIP_YM2149, REGTHAW_OUTPUT_MONO);
    ASSERT_NE(synth, nullptr);
    const frame f = tone_a(100);
    for (int k = 0; k < REGTHAW_SYNTH_QUEUE_FRAMES; ++k) {
        ASSERT_EQ(regthaw_synth_write(synth, f.data()), REGTHAW_OK);
    }
    EXPECT_EQ(regthaw_synth_write(synth, f.data()), REGTHAW_ERROR_BUFFER_TOO_SMALL);
    std::vector<float> samples(8'000);
    EXPECT_GT(regthaw_synth_render(synth, samples.data(), samples.size()), 0u);
    EXPECT_EQ(regthaw_synth_write(synth, f.data()), REGTHAW_OK);
    EXPECT_EQ(regthaw_synth_write(nullptr, f.data()), REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_chip_trace(nullptr, 1, st_clock, 50, 0, 0, nullptr, 0),
              REGTHAW_ERROR_INVALID_ARGUMENT);
}

// Rendering from frame k after a seek: the samples from k's time on, rendered in calls of
// chunk, with the voices of muted muted.
std::vector<float> render_from(regthaw_synth* synth, const std::vector<std::uint8_t>& rows,
                               std::size_t start, std::size_t chunk) {
    const std::size_t count = rows.size() / REGTHAW_REGISTER_COUNT;
    const unsigned channels = regthaw_synth_channels(synth);
    std::vector<float> out;
    std::vector<float> piece(chunk * channels);
    const auto drain = [&] {
        while (const std::size_t made = regthaw_synth_render(synth, piece.data(), chunk)) {
            out.insert(out.end(), piece.begin(),
                       piece.begin() + static_cast<std::ptrdiff_t>(made * channels));
        }
    };
    for (std::size_t k = start; k < count; ++k) {
        while (regthaw_synth_write(synth, &rows[REGTHAW_REGISTER_COUNT * k]) != REGTHAW_OK) {
            drain();
        }
    }
    regthaw_synth_end(synth);
    drain();
    return out;
}

std::vector<std::uint8_t> rows_of(const std::vector<frame>& frames) {
    std::vector<std::uint8_t> rows;
    for (const frame& f : frames) {
        for (const std::uint8_t value : f) {
            rows.push_back(value);
        }
    }
    return rows;
}

// A seek to any frame, from the start, from a checkpoint or past the last one, gives the
// samples that the whole tune gives from that frame's time on, bit for bit; a damaged table
// of checkpoints is made anew rather than trusted.
TEST(renderer, a_seek_plays_on_exactly_as_the_whole_tune_does) {
    const std::vector<frame> frames = music_frames(700, 41);
    const std::vector<std::uint8_t> rows = rows_of(frames);
    for (const auto& [output, sample_rate, muted] :
         std::vector<std::tuple<int, std::uint32_t, unsigned>>{
             {REGTHAW_OUTPUT_STEREO_ABC, 48'000, 0},
             {REGTHAW_OUTPUT_MONO, 44'100, 0},
             {REGTHAW_OUTPUT_VOICES, 48'000, 2}}) {
        SCOPED_TRACE("output " + std::to_string(output) + ", muted " + std::to_string(muted));
        const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> whole(
            regthaw_synth_new(st_clock, st_rate, sample_rate, REGTHAW_CHIP_YM2149, output),
            regthaw_synth_free);
        regthaw_synth_mute(whole.get(), muted);
        const std::vector<float> all = render_from(whole.get(), rows, 0, 4096);
        const unsigned channels = regthaw_synth_channels(whole.get());
        std::vector<unsigned char> table(regthaw_synth_checkpoints_size(frames.size()));
        const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
            regthaw_synth_new(st_clock, st_rate, sample_rate, REGTHAW_CHIP_YM2149, output),
            regthaw_synth_free);
        regthaw_synth_mute(synth.get(), muted);
        // Forward past checkpoints (made on the way), back to one, between two, to the end.
        for (const std::size_t k : {0u, 1u, 300u, 256u, 129u, 699u, 640u, 700u, 5u}) {
            SCOPED_TRACE("frame " + std::to_string(k));
            ASSERT_EQ(regthaw_synth_seek(synth.get(), rows.data(), frames.size(), k, table.data(),
                                         table.size()),
                      REGTHAW_OK);
            const std::vector<float> from = render_from(synth.get(), rows, k, k % 2 ? 7 : 882);
            const std::uint64_t first = regthaw_synth_tune_samples(k, st_rate, sample_rate);
            ASSERT_EQ(from.size(), all.size() - first * channels);
            ASSERT_TRUE(std::equal(from.begin(), from.end(),
                                   all.begin() + static_cast<std::ptrdiff_t>(first * channels)));
        }
        // Every byte of the checkpoints flipped: still the same samples.
        for (unsigned char& byte : table) {
            byte = static_cast<unsigned char>(~byte);
        }
        ASSERT_EQ(regthaw_synth_seek(synth.get(), rows.data(), frames.size(), 600, table.data(),
                                     table.size()),
                  REGTHAW_OK);
        const std::vector<float> from = render_from(synth.get(), rows, 600, 4096);
        const std::uint64_t first = regthaw_synth_tune_samples(600, st_rate, sample_rate);
        ASSERT_TRUE(std::equal(from.begin(), from.end(),
                               all.begin() + static_cast<std::ptrdiff_t>(first * channels)));
    }
}

// A seek refuses a frame past the tune, too small a table and null pointers.
TEST(renderer, a_seek_refuses_what_it_cannot_do) {
    const std::vector<std::uint8_t> rows = rows_of(music_frames(300, 5));
    const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
        regthaw_synth_new(st_clock, st_rate, 48'000, REGTHAW_CHIP_YM2149, 1), regthaw_synth_free);
    std::vector<unsigned char> table(regthaw_synth_checkpoints_size(300));
    EXPECT_EQ(table.size(), regthaw_synth_checkpoints_size(299));
    EXPECT_LT(regthaw_synth_checkpoints_size(255), table.size());
    for (const auto& [k, size, status] : std::vector<std::tuple<std::size_t, std::size_t, int>>{
             {301, table.size(), REGTHAW_ERROR_INVALID_ARGUMENT},
             {10, table.size() - 1, REGTHAW_ERROR_BUFFER_TOO_SMALL},
             {300, table.size(), REGTHAW_OK}}) {
        EXPECT_EQ(regthaw_synth_seek(synth.get(), rows.data(), 300, k, table.data(), size), status);
    }
    EXPECT_EQ(regthaw_synth_seek(synth.get(), nullptr, 300, 0, table.data(), table.size()),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_synth_seek(synth.get(), rows.data(), 300, 0, nullptr, table.size()),
              REGTHAW_ERROR_INVALID_ARGUMENT);
}

// Each frame's voice levels: a fixed level's peak is its level and a square's RMS that over
// the square root of 2; a voice whose gate is shut has none; the last frames only are kept.
TEST(renderer, gives_each_voices_peak_and_rms_in_every_frame) {
    // Voice A: a tone of period 100 at level 15 (1.0); B: its tone off at level 13 (27 of
    // the 5-bit scale, 0.5344); C: its tone on at level 0, silent.
    const frame f = with({{0, 100}, {7, 0x3A}, {8, 15}, {9, 13}, {10, 0}});
    const std::vector<frame> frames(60, f);
    const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
        regthaw_synth_new(st_clock, st_rate, 48'000, REGTHAW_CHIP_YM2149, 1), regthaw_synth_free);
    const std::vector<float> samples = render_from(synth.get(), rows_of(frames), 0, 4096);
    float peak[3];
    float rms[3];
    for (std::uint64_t k = 60 - REGTHAW_SYNTH_LEVELS_KEPT; k < 60; ++k) {
        ASSERT_EQ(regthaw_synth_levels(synth.get(), k, peak, rms), REGTHAW_OK) << k;
        EXPECT_FLOAT_EQ(peak[0], 1.0f);
        EXPECT_NEAR(rms[0], 1 / std::sqrt(2.0), 1e-3);
        EXPECT_FLOAT_EQ(peak[1], 0.5344f);
        EXPECT_FLOAT_EQ(rms[1], 0.5344f);
        EXPECT_EQ(peak[2], 0.0f);
        EXPECT_EQ(rms[2], 0.0f);
    }
    EXPECT_EQ(regthaw_synth_levels(synth.get(), 60 - REGTHAW_SYNTH_LEVELS_KEPT - 1, peak, rms),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_synth_levels(synth.get(), 60, peak, rms), REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_synth_levels(nullptr, 0, peak, rms), REGTHAW_ERROR_INVALID_ARGUMENT);
}

// The largest change from one sample to the next in [first, last).
float largest_jump(const std::vector<float>& x, std::size_t first, std::size_t last) {
    float jump = 0;
    for (std::size_t n = std::max<std::size_t>(first, 1); n < last && n < x.size(); ++n) {
        jump = std::max(jump, std::abs(x[n] - x[n - 1]));
    }
    return jump;
}

// Muting a voice mid-tune fades it out with no click, where its level stepping to 0 would
// click; unmuting fades it back in; muted before the first frame, it is silent from the start.
TEST(renderer, mutes_and_unmutes_a_voice_without_a_click) {
    // Voice A at level 15, its tone and noise off: a constant level, silent once the DC
    // filter has taken it away; stepping it to 0 is the loudest click there is.
    const std::vector<frame> frames(100, with({{7, 0x3F}, {8, 15}}));
    std::vector<frame> stepped = frames;
    for (std::size_t k = 50; k < stepped.size(); ++k) {
        stepped[k][8] = 0;
    }
    const std::vector<float> click = render(stepped, 48'000, REGTHAW_OUTPUT_MONO, 4096).samples;
    const std::size_t at = regthaw_synth_tune_samples(50, st_rate, 48'000);
    const float click_jump = largest_jump(click, at - 100, at + 100);
    EXPECT_GT(click_jump, 0.05f) << "the level's own step clicks";
    for (const auto& [mask_before, mask_after] :
         std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 0}}) {
        SCOPED_TRACE("mute " + std::to_string(mask_before) + " then " + std::to_string(mask_after));
        const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
            regthaw_synth_new(st_clock, st_rate, 48'000, REGTHAW_CHIP_YM2149, 0),
            regthaw_synth_free);
        regthaw_synth_mute(synth.get(), mask_before);
        std::vector<float> out;
        std::vector<float> piece(960);
        for (std::size_t k = 0; k < frames.size(); ++k) {
            if (k == 50) {
                regthaw_synth_mute(synth.get(), mask_after);
            }
            ASSERT_EQ(regthaw_synth_write(synth.get(), frames[k].data()), REGTHAW_OK);
            while (const std::size_t made = regthaw_synth_render(synth.get(), piece.data(), 960)) {
                out.insert(out.end(), piece.begin(),
                           piece.begin() + static_cast<std::ptrdiff_t>(made));
            }
        }
        EXPECT_LT(largest_jump(out, 100, out.size()), click_jump / 10);
        if (mask_before == 1) {
            EXPECT_TRUE(std::all_of(out.begin(),
                                    out.begin() + static_cast<std::ptrdiff_t>(at) - 2000,
                                    [](float x) { return x == 0.0f; }));
        }
    }
}

} // namespace
