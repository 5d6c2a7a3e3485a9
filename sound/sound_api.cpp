// The C interface of the renderer and the chip trace (include/regthaw.h), over the inside.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "chip.hpp"
#include "regthaw.h"
#include "seek.hpp"
#include "synth.hpp"

using namespace regthaw_core;

static_assert(REGTHAW_SYNTH_QUEUE_FRAMES == synth_queue);
static_assert(REGTHAW_SYNTH_LEVELS_KEPT == synth_levels_kept);
static_assert(REGTHAW_CHECKPOINT_FRAMES == checkpoint_frames);

// A regthaw_synth is the inside's synth_state, which its callers see by that name alone.
namespace {

synth_state& state_of(regthaw_synth* synth) {
    return *reinterpret_cast<synth_state*>(synth);
}
const synth_state& state_of(const regthaw_synth* synth) {
    return *reinterpret_cast<const synth_state*>(synth);
}

bool chip_of(int chip, chip_kind& kind) {
    kind = chip == REGTHAW_CHIP_AY_3_8910 ? chip_kind::ay_3_8910 : chip_kind::ym2149;
    return chip == REGTHAW_CHIP_YM2149 || chip == REGTHAW_CHIP_AY_3_8910;
}

bool output_of(int output, synth_output& kind) {
    switch (output) {
    case REGTHAW_OUTPUT_MONO:
        kind = synth_output::mono;
        return true;
    case REGTHAW_OUTPUT_STEREO_ABC:
        kind = synth_output::stereo_abc;
        return true;
    case REGTHAW_OUTPUT_STEREO_ACB:
        kind = synth_output::stereo_acb;
        return true;
    case REGTHAW_OUTPUT_VOICES:
        kind = synth_output::voices;
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

size_t regthaw_synth_state_size(void) {
    return sizeof(synth_state);
}

regthaw_synth* regthaw_synth_init(void* memory, size_t size, uint32_t clock_hz,
                                  uint32_t frame_rate_hz, uint32_t sample_rate_hz, int chip,
                                  int output) {
    chip_kind kind{};
    synth_output layout{};
    if (memory == nullptr || size < sizeof(synth_state) || !chip_of(chip, kind) ||
        !output_of(output, layout) ||
        !synth_settings_valid(clock_hz, frame_rate_hz, sample_rate_hz)) {
        return nullptr;
    }
    auto* state = new (memory) synth_state;
    start_synth(*state, clock_hz, frame_rate_hz, sample_rate_hz, kind, layout);
    return reinterpret_cast<regthaw_synth*>(state);
}

regthaw_synth* regthaw_synth_new(uint32_t clock_hz, uint32_t frame_rate_hz, uint32_t sample_rate_hz,
                                 int chip, int output) {
    void* memory = std::malloc(sizeof(synth_state));
    regthaw_synth* synth = regthaw_synth_init(memory, sizeof(synth_state), clock_hz, frame_rate_hz,
                                              sample_rate_hz, chip, output);
    if (synth == nullptr) {
        std::free(memory);
    }
    return synth;
}

void regthaw_synth_free(regthaw_synth* synth) {
    std::free(synth); // its state needs no undoing
}

unsigned regthaw_synth_channels(const regthaw_synth* synth) {
    return synth == nullptr ? 0 : state_of(synth).channels;
}

int regthaw_synth_write(regthaw_synth* synth, const uint8_t registers[REGTHAW_REGISTER_COUNT]) {
    if (synth == nullptr || registers == nullptr) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    return write_frame(state_of(synth), registers) ? REGTHAW_OK : REGTHAW_ERROR_BUFFER_TOO_SMALL;
}

void regthaw_synth_end(regthaw_synth* synth) {
    if (synth != nullptr) {
        end_frames(state_of(synth));
    }
}

uint64_t regthaw_synth_available(const regthaw_synth* synth) {
    return synth == nullptr ? 0 : samples_settled(state_of(synth));
}

size_t regthaw_synth_render(regthaw_synth* synth, float* samples, size_t sample_count) {
    if (synth == nullptr || (samples == nullptr && sample_count > 0)) {
        return 0;
    }
    return render_samples(state_of(synth), samples, sample_count);
}

void regthaw_synth_mute(regthaw_synth* synth, unsigned mask) {
    if (synth != nullptr) {
        mute_voices(state_of(synth), mask);
    }
}

int regthaw_synth_levels(const regthaw_synth* synth, uint64_t frame, float peak[3], float rms[3]) {
    if (synth == nullptr || peak == nullptr || rms == nullptr) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    const voice_levels_of_frame* levels = levels_of_frame(state_of(synth), frame);
    if (levels == nullptr) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    std::copy(levels->peak.begin(), levels->peak.end(), peak);
    std::copy(levels->rms.begin(), levels->rms.end(), rms);
    return REGTHAW_OK;
}

size_t regthaw_synth_checkpoints_size(uint64_t frame_count) {
    return checkpoints_size(frame_count);
}

int regthaw_synth_seek(regthaw_synth* synth, const uint8_t* frames, size_t frame_count,
                       size_t frame, void* checkpoints, size_t checkpoints_size) {
    if (synth == nullptr || (frames == nullptr && frame_count > 0) || checkpoints == nullptr ||
        frame > frame_count) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    const std::size_t needed = regthaw_core::checkpoints_size(frame_count);
    if (needed == 0 || checkpoints_size < needed) {
        return REGTHAW_ERROR_BUFFER_TOO_SMALL;
    }
    seek_synth(state_of(synth), frames, frame_count, frame, checkpoints, checkpoints_size);
    return REGTHAW_OK;
}

uint64_t regthaw_synth_tune_samples(uint64_t frame_count, uint32_t frame_rate_hz,
                                    uint32_t sample_rate_hz) {
    return frame_rate_hz == 0 ? 0 : tune_sample_count(frame_count, frame_rate_hz, sample_rate_hz);
}

int regthaw_chip_trace(const uint8_t* frames, size_t frame_count, uint32_t clock_hz,
                       uint32_t frame_rate_hz, int chip, uint64_t first_tick, uint8_t* levels,
                       size_t tick_count) {
    chip_kind kind{};
    if ((frames == nullptr && frame_count > 0) || (levels == nullptr && tick_count > 0) ||
        clock_hz == 0 || frame_rate_hz == 0 || !chip_of(chip, kind)) {
        return REGTHAW_ERROR_INVALID_ARGUMENT;
    }
    const auto start_of = [&](std::uint64_t frame) {
        return frame_start_tick(frame, clock_hz, frame_rate_hz);
    };
    chip_state state = reset_chip(kind);
    std::size_t next_frame = 0;
    const std::uint64_t end = first_tick + tick_count;
    for (std::uint64_t tick = 0; tick < end;) {
        while (next_frame < frame_count && start_of(next_frame) <= tick) {
            write_registers(state, frames + REGTHAW_REGISTER_COUNT * next_frame);
            ++next_frame;
        }
        if (tick >= first_tick) {
            const auto now = voice_levels(state);
            for (std::size_t v = 0; v < voice_count; ++v) {
                levels[(tick - first_tick) * voice_count + v] = now[v];
            }
            step_chip(state, 1);
            ++tick;
            continue;
        }
        // Before the span asked for: to the next change, frame or the span's start.
        std::uint64_t ticks = std::min(ticks_to_next_change(state), first_tick - tick);
        if (next_frame < frame_count) {
            ticks = std::min(ticks, start_of(next_frame) - tick);
        }
        step_chip(state, ticks);
        tick += ticks;
    }
    return REGTHAW_OK;
}

} // extern "C"
