// The chip, tick by tick: counters at clock/8 that fire when they reach their period, the
// noise's shift register, the envelope's ramps, and the mixer's gate.
#include "chip.hpp"

namespace regthaw_core {

namespace {

// The steps of one envelope ramp, and its top step.
constexpr std::uint8_t top_step(chip_kind kind) {
    return kind == chip_kind::ym2149 ? 31 : 15;
}

// A period of 0 counts as 1, for the tones, the noise and the envelope alike.
constexpr std::uint32_t at_least_one(std::uint32_t period) {
    return period == 0 ? 1 : period;
}

// The noise's and the envelope's periods in ticks: the noise's prescaler toggles every R6
// ticks; an envelope step lasts EP ticks on a YM, twice that on an AY.
std::uint32_t noise_period(const chip_state& chip) {
    return at_least_one(chip.registers[noise_period_register] & 0x1Fu);
}
std::uint32_t envelope_period(const chip_state& chip) {
    const std::uint32_t period =
        at_least_one(chip.registers[envelope_period_low] |
                     std::uint32_t{chip.registers[envelope_period_low + 1]} << 8);
    return chip.kind == chip_kind::ym2149 ? period : 2 * period;
}

// Steps until a counter at count fires for period: it counts up, then fires once it is at
// least the period (so a period written below it fires on the next step).
constexpr std::uint64_t steps_to_fire(std::uint32_t count, std::uint32_t period) {
    return count + 1 >= period ? 1 : period - count;
}

// The next envelope step, at the end of a step's time: down a step, or at the ramp's end
// hold, or start again (turned round where the shape alternates).
void next_envelope_step(chip_state& chip) {
    const std::uint8_t top = top_step(chip.kind);
    if (chip.envelope_step > 0) {
        --chip.envelope_step;
        return;
    }
    if (chip.envelope_alternate) {
        chip.envelope_attack ^= top;
    }
    if (chip.envelope_hold) {
        chip.envelope_holding = true;
    } else {
        chip.envelope_step = top;
    }
}

} // namespace

chip_state reset_chip(chip_kind kind) {
    chip_state chip;
    chip.kind = kind;
    chip.registers[envelope_shape_register] = envelope_not_written;
    return chip;
}

void write_registers(chip_state& chip, const std::uint8_t* registers) {
    for (std::size_t r = 0; r < chip_registers; ++r) {
        if (r != envelope_shape_register) {
            chip.registers[r] = registers[r];
        }
    }
    const std::uint8_t shape = registers[envelope_shape_register];
    if (shape == envelope_not_written) {
        return;
    }
    // A write restarts the envelope: its first step held a whole step's time from now.
    chip.registers[envelope_shape_register] = shape & 0x0F;
    const std::uint8_t top = top_step(chip.kind);
    chip.envelope_attack = (shape & shape_attack) != 0 ? top : 0;
    if ((shape & shape_continue) == 0) {
        // One ramp, then 0: an attack's ramp turns round to it.
        chip.envelope_hold = true;
        chip.envelope_alternate = (shape & shape_attack) != 0;
    } else {
        chip.envelope_hold = (shape & shape_hold) != 0;
        chip.envelope_alternate = (shape & shape_alternate) != 0;
    }
    chip.envelope_step = top;
    chip.envelope_count = 0;
    chip.envelope_holding = false;
}

std::array<std::uint8_t, voice_count> voice_levels(const chip_state& chip) {
    std::array<std::uint8_t, voice_count> levels{};
    for (std::size_t v = 0; v < voice_count; ++v) {
        levels[v] = tone_open(chip, v) && noise_open(chip, v) ? voice_level(chip, v) : 0;
    }
    return levels;
}

std::uint64_t ticks_to_next_change(const chip_state& chip, unsigned unheard) {
    std::uint64_t next = UINT64_MAX;
    if ((unheard & no_noise_edges) == 0) {
        // The next shift: at the prescaler's next turn, or the one after.
        const std::uint32_t period = noise_period(chip);
        next = steps_to_fire(chip.noise_count, period) + (chip.noise_half == 0 ? period : 0);
    }
    for (std::size_t v = 0; v < voice_count; ++v) {
        if ((unheard >> v & 1) == 0) {
            const std::uint64_t tone = steps_to_fire(chip.tone_count[v], tone_period(chip, v));
            next = tone < next ? tone : next;
        }
    }
    if (!chip.envelope_holding) {
        const std::uint64_t step = steps_to_fire(chip.envelope_count, envelope_period(chip));
        next = step < next ? step : next;
    }
    return next;
}

namespace {

// Steps the noise by ticks ticks: its prescaler turns every period ticks, and the register
// shifts on every other turn.
void step_noise(chip_state& chip, std::uint64_t ticks) {
    const std::uint32_t period = noise_period(chip);
    std::uint64_t to_fire = steps_to_fire(chip.noise_count, period);
    while (ticks >= to_fire) {
        ticks -= to_fire;
        chip.noise_count = 0;
        chip.noise_half ^= 1;
        if (chip.noise_half == 0) {
            const std::uint32_t r = chip.noise_register;
            chip.noise_register = r >> 1 | ((r ^ r >> 3) & 1) << noise_feedback_bit;
            chip.noise_out = static_cast<std::uint8_t>(chip.noise_register & 1);
        }
        to_fire = period;
    }
    chip.noise_count = static_cast<std::uint16_t>(chip.noise_count + ticks);
}

} // namespace

bool step_chip(chip_state& chip, std::uint64_t ticks, unsigned unheard) {
    bool changed = false;
    for (std::size_t v = 0; v < voice_count; ++v) {
        const std::uint32_t period = tone_period(chip, v);
        const std::uint32_t count = chip.tone_count[v];
        const std::uint64_t first = steps_to_fire(count, period);
        if (ticks < first) {
            chip.tone_count[v] = static_cast<std::uint16_t>(count + ticks);
            continue;
        }
        // It fires after first steps, then every period steps (more than once only for the
        // tones heard as their mean).
        const std::uint64_t after = ticks - first;
        chip.tone_count[v] = static_cast<std::uint16_t>(after % period);
        const auto flips = static_cast<std::uint8_t>((1 + after / period) & 1);
        chip.tone_out[v] = static_cast<std::uint8_t>(chip.tone_out[v] ^ flips);
        changed = changed || (flips != 0 && (unheard >> v & 1) == 0);
    }
    const std::uint8_t noise_before = chip.noise_out;
    step_noise(chip, ticks);
    changed = changed || chip.noise_out != noise_before;
    if (!chip.envelope_holding) {
        if (ticks < steps_to_fire(chip.envelope_count, envelope_period(chip))) {
            chip.envelope_count += static_cast<std::uint32_t>(ticks);
        } else {
            chip.envelope_count = 0;
            next_envelope_step(chip);
            changed = true;
        }
    }
    return changed;
}

} // namespace regthaw_core
