// The AY-3-8910 / YM2149 itself: its tone, noise and envelope generators and its mixer,
// tick by tick of clock/8, exactly; each voice's 5-bit output level after every tick.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

inline constexpr std::size_t chip_registers = 14;
inline constexpr std::size_t voice_count = 3;

// The chip's registers, as the data sheets number them.
inline constexpr std::size_t mixer_register = 7;        // bits 0-2 tone off, 3-5 noise off
inline constexpr std::size_t first_level_register = 8;  // 8, 9, 10: voices A, B, C
inline constexpr std::size_t noise_period_register = 6; // 5 bits
inline constexpr std::size_t envelope_period_low = 11;  // and 12, the high byte
inline constexpr std::size_t envelope_shape_register = 13;
// Register 13 in a frame that did not write it: the envelope runs on.
inline constexpr std::uint8_t envelope_not_written = 0xFF;
// A level register's bit 4: the voice follows the envelope; bits 0-3 are its fixed level.
inline constexpr std::uint8_t follows_envelope = 0x10;
// The envelope shape's bits: Continue, Attack, Alternate, Hold.
inline constexpr std::uint8_t shape_continue = 0x08;
inline constexpr std::uint8_t shape_attack = 0x04;
inline constexpr std::uint8_t shape_alternate = 0x02;
inline constexpr std::uint8_t shape_hold = 0x01;
// The noise: a 17-bit shift register, 1 at reset, fed back with bit 0 XOR bit 3 into bit 16
// (x^17 + x^14 + 1); its output is the new bit 0.
inline constexpr std::uint32_t noise_reset = 1;
inline constexpr unsigned noise_feedback_bit = 16;

enum class chip_kind : std::uint8_t {
    ym2149,    // 32 envelope steps
    ay_3_8910, // 16 envelope steps, each twice as long
};

// Everything that the chip's output depends on: a few dozen bytes.
struct chip_state {
    std::array<std::uint8_t, chip_registers> registers{};
    std::array<std::uint16_t, voice_count> tone_count{};
    std::array<std::uint8_t, voice_count> tone_out{}; // each square starts low
    std::uint16_t noise_count = 0;
    std::uint8_t noise_half = 0; // the prescaler: the register shifts every other time
    std::uint8_t noise_out = 0;
    std::uint32_t noise_register = noise_reset;
    std::uint32_t envelope_count = 0;
    std::uint8_t envelope_step = 0;   // counts down from the top to 0
    std::uint8_t envelope_attack = 0; // 0, or the top step: XORed into the step
    bool envelope_holding = true;     // no envelope written yet: at 0
    bool envelope_alternate = false;
    bool envelope_hold = false;
    chip_kind kind = chip_kind::ym2149;
};

// The chip at reset, of kind.
chip_state reset_chip(chip_kind kind);

// Writes a frame's 14 registers: register 13 restarts the envelope unless it is 0xFF. Takes
// effect from the tick at which it is written on.
void write_registers(chip_state& chip, const std::uint8_t* registers);

// A tone's period, 1 to 4095 (a period of 0 plays as 1).
inline unsigned tone_period(const chip_state& chip, std::size_t voice) {
    const unsigned period = chip.registers[2 * voice] | (chip.registers[2 * voice + 1] & 0x0Fu)
                                                            << 8;
    return period == 0 ? 1 : period;
}

// The envelope's level now on the YM's 5-bit scale: its step, on an AY's 16 steps e as
// 2e + 1.
inline std::uint8_t envelope_level(const chip_state& chip) {
    const auto step = static_cast<std::uint8_t>(chip.envelope_step ^ chip.envelope_attack);
    return chip.kind == chip_kind::ym2149 ? step : static_cast<std::uint8_t>(2 * step + 1);
}

// Voice v's level now on the YM's 5-bit scale, whatever its mixer says: a fixed level l is
// 2l + 1; the envelope's step, on an AY's 16 steps e as 2e + 1.
inline std::uint8_t voice_level(const chip_state& chip, std::size_t voice) {
    const std::uint8_t level = chip.registers[first_level_register + voice];
    if ((level & follows_envelope) == 0) {
        return static_cast<std::uint8_t>(2 * (level & 0x0F) + 1);
    }
    return envelope_level(chip);
}

// Whether voice v's mixer turns its tone, or its noise, off; and whether it lets each through
// now (a generator turned off leaves its half of the gate open).
inline bool tone_off(const chip_state& chip, std::size_t voice) {
    return (chip.registers[mixer_register] >> voice & 1) != 0;
}
inline bool noise_off(const chip_state& chip, std::size_t voice) {
    return (chip.registers[mixer_register] >> (voice + voice_count) & 1) != 0;
}
inline bool tone_open(const chip_state& chip, std::size_t voice) {
    return tone_off(chip, voice) || chip.tone_out[voice] != 0;
}
inline bool noise_open(const chip_state& chip, std::size_t voice) {
    return noise_off(chip, voice) || chip.noise_out != 0;
}

// Each voice's 5-bit output level now: its level where its gate is open, else 0.
std::array<std::uint8_t, voice_count> voice_levels(const chip_state& chip);

// Generators whose steps no one hears one by one: bit v, voice v's tone (heard as its mean);
// no_noise_edges, the noise (no voice lets it through). They are stepped in one go.
inline constexpr unsigned no_noise_edges = 1u << voice_count;

// The ticks until the next tick whose step may change what voice_levels gives (a tone flip,
// a noise prescaler's turn, an envelope step), at least 1, leaving out the generators that
// unheard names.
std::uint64_t ticks_to_next_change(const chip_state& chip, unsigned unheard = 0);

// Each generator alone: the ticks until its next change (a tone's flip; the noise's output
// changing, or a bound short of it; the envelope's step, UINT64_MAX while it holds), and
// stepping it by ticks ticks, which must not pass the envelope's next step, and returns
// whether it changed (a tone flipped an odd number of times, the noise's output changed,
// the envelope stepped).
std::uint64_t ticks_to_noise_change(const chip_state& chip);
// The noise's change in two halves: the shifts until its output next changes (or a bound),
// and the ticks until the prescaler's turn of the last of them; at that turn, the noise after
// them (its count and half at 0), and whether its output changed.
bool step_noise(chip_state& chip, std::uint64_t ticks);
std::uint64_t ticks_to_envelope_step(const chip_state& chip);
bool step_envelope(chip_state& chip, std::uint64_t ticks);

// Steps the chip by ticks ticks, which must not pass the tick that ticks_to_next_change
// gives for the same unheard generators. Returns whether what voice_levels gives may have
// changed: a heard tone flipped, the noise's output changed, the envelope stepped.
bool step_chip(chip_state& chip, std::uint64_t ticks, unsigned unheard = 0);

// The steps that the renderer takes most, inline: the helpers, the tones, and the noise.

// A period of 0 counts as 1, for the tones, the noise and the envelope alike.
constexpr std::uint32_t at_least_one(std::uint32_t period) {
    return period == 0 ? 1 : period;
}

// The noise's period in ticks: its prescaler turns every R6 ticks.
inline std::uint32_t noise_period(const chip_state& chip) {
    return at_least_one(chip.registers[noise_period_register] & 0x1Fu);
}

// Steps until a counter at count fires for period: it counts up, then fires once it is at
// least the period (so a period written below it fires on the next step).
constexpr std::uint64_t steps_to_fire(std::uint32_t count, std::uint32_t period) {
    return count + 1 >= period ? 1 : period - count;
}

// The noise register after shifts shifts. Each shift moves it down a bit and feeds bit 0 XOR
// bit 3 into bit 16; up to noise_lookahead shifts at once, whose fed bits are all made of
// bits there already: shift i feeds bit i XOR bit i + 3, which lands at bit 17 - k + i.
inline constexpr unsigned noise_bits = noise_feedback_bit + 1;
inline constexpr std::uint64_t noise_lookahead = noise_bits - 3;
inline void shift_noise(chip_state& chip, std::uint64_t shifts) {
    std::uint32_t r = chip.noise_register;
    while (shifts > 0) {
        const auto k = static_cast<unsigned>(shifts < noise_lookahead ? shifts : noise_lookahead);
        const std::uint32_t fed = (r ^ r >> 3) & ((1u << k) - 1);
        r = r >> k | fed << (noise_bits - k);
        shifts -= k;
    }
    chip.noise_register = r;
    chip.noise_out = static_cast<std::uint8_t>(r & 1);
}

// A tone's ticks to its next flip, and the tone stepped by ticks ticks (see above).
inline std::uint64_t ticks_to_tone_flip(const chip_state& chip, std::size_t voice) {
    return steps_to_fire(chip.tone_count[voice], tone_period(chip, voice));
}

inline bool step_tone(chip_state& chip, std::size_t voice, std::uint64_t ticks) {
    const std::uint32_t period = tone_period(chip, voice);
    const std::uint32_t count = chip.tone_count[voice];
    const std::uint64_t first = steps_to_fire(count, period);
    if (ticks < first) {
        chip.tone_count[voice] = static_cast<std::uint16_t>(count + ticks);
        return false;
    }
    // It fires after first steps, then every period steps.
    const std::uint64_t after = ticks - first;
    std::uint8_t flips = 1;
    if (after < period) {
        chip.tone_count[voice] = static_cast<std::uint16_t>(after);
    } else {
        chip.tone_count[voice] = static_cast<std::uint16_t>(after % period);
        flips = static_cast<std::uint8_t>((1 + after / period) & 1);
    }
    chip.tone_out[voice] = static_cast<std::uint8_t>(chip.tone_out[voice] ^ flips);
    return flips != 0;
}

// The noise's change in two halves (see above).
inline std::uint64_t noise_shifts_to_change(const chip_state& chip) {
    // The next outputs are the register's bits 1 to 16 as they stand, the one after j shifts
    // its bit j.
    const std::uint32_t ahead = (chip.noise_register >> 1) ^ (chip.noise_out != 0 ? 0xFFFFu : 0);
    const std::uint32_t differing = ahead & 0xFFFFu;
    return differing == 0 ? noise_bits - 1
                          : static_cast<std::uint64_t>(__builtin_ctz(differing)) + 1;
}

inline std::uint64_t ticks_to_noise_shifts(const chip_state& chip, std::uint64_t shifts) {
    // Shift j comes at the prescaler's turn 2j - 1 if it is half way, else 2j.
    const std::uint32_t period = noise_period(chip);
    const std::uint64_t turn = 2 * shifts - (chip.noise_half != 0 ? 1 : 0);
    return steps_to_fire(chip.noise_count, period) + (turn - 1) * period;
}

inline bool shift_noise_at_turn(chip_state& chip, std::uint64_t shifts) {
    const std::uint8_t before = chip.noise_out;
    shift_noise(chip, shifts);
    chip.noise_count = 0;
    chip.noise_half = 0;
    return chip.noise_out != before;
}

} // namespace regthaw_core
