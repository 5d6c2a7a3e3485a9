// The chip, tick by tick: counters at clock/8 that fire when they reach their period, the
// noise's shift register, the envelope's ramps, and the mixer's gate.
#include "chip.hpp"

namespace regthaw_core {

namespace {

// The steps of one envelope ramp, and its top step.
constexpr std::uint8_t top_step(chip_kind kind) {
    return kind == chip_kind::ym2149 ? 31 : 15;
}

// The envelope's period in ticks: a step lasts EP ticks on a YM, twice that on an AY.
std::uint32_t envelope_period(const chip_state& chip) {
    const std::uint32_t period =
        at_least_one(chip.registers[envelope_period_low] |
                     std::uint32_t{chip.registers[envelope_period_low + 1]} << 8);
    return chip.kind == chip_kind::ym2149 ? period : 2 * period;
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

std::uint64_t ticks_to_noise_change(const chip_state& chip) {
    return ticks_to_noise_shifts(chip, noise_shifts_to_change(chip));
}

bool step_noise(chip_state& chip, std::uint64_t ticks) {
    const std::uint32_t period = noise_period(chip);
    const std::uint64_t to_fire = steps_to_fire(chip.noise_count, period);
    if (ticks < to_fire) {
        chip.noise_count = static_cast<std::uint16_t>(chip.noise_count + ticks);
        return false;
    }
    // It turns after to_fire ticks, then every period ticks.
    const std::uint64_t after = ticks - to_fire;
    std::uint64_t turns = 1;
    if (after < period) {
        chip.noise_count = static_cast<std::uint16_t>(after);
    } else {
        turns += after / period;
        chip.noise_count = static_cast<std::uint16_t>(after % period);
    }
    const std::uint64_t shifts = (turns + chip.noise_half) / 2;
    chip.noise_half = static_cast<std::uint8_t>((turns + chip.noise_half) & 1);
    if (shifts == 0) {
        return false;
    }
    const std::uint8_t before = chip.noise_out;
    shift_noise(chip, shifts);
    return chip.noise_out != before;
}

std::uint64_t ticks_to_envelope_step(const chip_state& chip) {
    return chip.envelope_holding ? UINT64_MAX
                                 : steps_to_fire(chip.envelope_count, envelope_period(chip));
}

bool step_envelope(chip_state& chip, std::uint64_t ticks) {
    if (chip.envelope_holding) {
        return false;
    }
    if (ticks < steps_to_fire(chip.envelope_count, envelope_period(chip))) {
        chip.envelope_count += static_cast<std::uint32_t>(ticks);
        return false;
    }
    chip.envelope_count = 0;
    next_envelope_step(chip);
    return true;
}

std::uint64_t ticks_to_next_change(const chip_state& chip, unsigned unheard) {
    std::uint64_t next = ticks_to_envelope_step(chip);
    if ((unheard & no_noise_edges) == 0) {
        const std::uint64_t noise = ticks_to_noise_change(chip);
        next = noise < next ? noise : next;
    }
    for (std::size_t v = 0; v < voice_count; ++v) {
        if ((unheard >> v & 1) == 0) {
            const std::uint64_t tone = ticks_to_tone_flip(chip, v);
            next = tone < next ? tone : next;
        }
    }
    return next;
}

bool step_chip(chip_state& chip, std::uint64_t ticks, unsigned unheard) {
    bool changed = false;
    for (std::size_t v = 0; v < voice_count; ++v) {
        changed = (step_tone(chip, v, ticks) && (unheard >> v & 1) == 0) || changed;
    }
    changed = step_noise(chip, ticks) || changed;
    changed = step_envelope(chip, ticks) || changed;
    return changed;
}

} // namespace regthaw_core
