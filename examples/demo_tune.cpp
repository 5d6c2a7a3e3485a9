// The demo tune, composed frame by frame as the chip's 14 register values.
#include "demo_tune.hpp"

#include <cstddef>

namespace {

// Frames in one step of the sequencer (an eighth note at 125 beats a minute), steps in a bar.
constexpr std::size_t frames_per_step = 12;
constexpr std::size_t steps_per_bar = 8;

// Tone periods of the octave from C4 to B4 for a 2 MHz chip (clock / 16 / frequency).
constexpr std::array<unsigned, 12> octave_4_periods = {478, 451, 426, 402, 379, 358,
                                                       338, 319, 301, 284, 268, 253};

// A note as semitones above C1, or a rest.
constexpr int rest = -1;

unsigned tone_period(int semitones_above_c1) {
    const int octave = semitones_above_c1 / 12 + 1;
    const unsigned period = octave_4_periods[static_cast<std::size_t>(semitones_above_c1 % 12)];
    return octave <= 4 ? period << (4 - octave) : period >> (octave - 4);
}

// C3 and the notes of the tune, relative to it.
constexpr int c3 = 24;

// One bar of melody per entry of the chord progression; the second half of the loop
// answers the first.
constexpr std::array<std::array<int, steps_per_bar>, 16> melody = {{
    {12, rest, 16, 19, 24, 19, 16, 19},
    {17, rest, 21, 24, 29, 24, 21, 24},
    {19, rest, 23, 26, 31, 26, 23, 26},
    {12, rest, 16, 19, 24, rest, 24, 23},
    {12, rest, 16, 19, 24, 19, 16, 19},
    {17, rest, 21, 24, 29, 24, 21, 24},
    {19, 23, 26, 29, 31, 29, 26, 23},
    {24, rest, rest, rest, 19, rest, 16, rest},
    {21, rest, 24, 28, 33, 28, 24, 28},
    {17, rest, 21, 24, 29, 24, 21, 24},
    {19, rest, 23, 26, 31, 26, 23, 26},
    {12, rest, 16, 19, 24, rest, 24, 23},
    {21, rest, 24, 28, 33, 28, 24, 28},
    {17, rest, 21, 24, 29, 24, 21, 24},
    {19, 23, 26, 29, 31, 29, 26, 23},
    {24, rest, rest, rest, rest, rest, rest, rest},
}};

// The bass's root note for each bar.
constexpr std::array<int, 16> bass_roots = {0, 5, 7, 0, 0, 5, 7, 0, 9, 5, 7, 0, 9, 5, 7, 0};

// Mixer register 7: bits 0 to 2 turn the tones of A, B and C off, bits 3 to 5 their noise.
constexpr std::uint8_t mixer_tones_a_b = 0b111'100;
constexpr std::uint8_t mixer_tones_a_b_noise_c = 0b011'100;

// Volume registers 8 to 10: 0 to 15, or this bit to follow the envelope.
constexpr std::uint8_t use_envelope = 0x10;

// Register 13's value for "leave the envelope running": only a real shape restarts it.
constexpr std::uint8_t keep_envelope = 0xFF;
constexpr std::uint8_t envelope_decay = 0x09; // fall once, then stay silent

void set_frame(register_frames& frames, std::size_t f, const std::array<std::uint8_t, 14>& regs) {
    for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
        frames[r][f] = regs[r];
    }
}

} // namespace

register_frames compose_demo_tune(std::uint16_t frame_count) {
    register_frames frames;
    for (auto& plane : frames) {
        plane.assign(frame_count, 0);
    }
    for (std::size_t f = 0; f < frame_count; ++f) {
        const std::size_t step = f / frames_per_step;
        const std::size_t in_step = f % frames_per_step;
        const std::size_t bar = step / steps_per_bar % melody.size();
        const std::size_t beat = step % steps_per_bar;
        std::array<std::uint8_t, 14> regs{};

        // Melody: the note of the step, or the last one fading during a rest; a slight
        // vibrato after the attack.
        int note = melody[bar][beat];
        std::size_t since_attack = in_step;
        for (std::size_t back = beat; note == rest && back > 0; --back) {
            note = melody[bar][back - 1];
            since_attack += frames_per_step;
        }
        if (note == rest) {
            note = c3;
        } else {
            note += c3;
        }
        unsigned melody_period = tone_period(note);
        if (since_attack >= 6 && since_attack % 4 >= 2) {
            melody_period += 1;
        }
        regs[0] = static_cast<std::uint8_t>(melody_period & 0xFF);
        regs[1] = static_cast<std::uint8_t>(melody_period >> 8);
        const std::size_t fade = since_attack / 3;
        regs[8] = static_cast<std::uint8_t>(fade < 13 ? 15 - fade : 2);

        // Bass: root and octave on alternate steps, through a decaying envelope that
        // restarts on each step.
        const int bass_note = c3 - 12 + bass_roots[bar] + (beat % 2 == 1 ? 12 : 0);
        const unsigned bass_period = tone_period(bass_note);
        regs[2] = static_cast<std::uint8_t>(bass_period & 0xFF);
        regs[3] = static_cast<std::uint8_t>(bass_period >> 8);
        regs[9] = use_envelope;
        const unsigned envelope_period = 2600;
        regs[11] = static_cast<std::uint8_t>(envelope_period & 0xFF);
        regs[12] = static_cast<std::uint8_t>(envelope_period >> 8);
        regs[13] = in_step == 0 ? envelope_decay : keep_envelope;

        // Drum: a noise burst on beats 2 and 4 (a snare) and a short tick on the others.
        const bool snare = beat % 4 == 2;
        const std::size_t drum_length = snare ? 8 : 3;
        if (in_step < drum_length) {
            regs[7] = mixer_tones_a_b_noise_c;
            regs[6] = static_cast<std::uint8_t>(snare ? 8 + in_step : 1);
            regs[10] = static_cast<std::uint8_t>((snare ? 14 : 9) - in_step);
        } else {
            regs[7] = mixer_tones_a_b;
            regs[6] = 0;
            regs[10] = 0;
        }
        regs[4] = 0;
        regs[5] = 0;
        set_frame(frames, f, regs);
    }
    return frames;
}
