// Seeking: a checkpoint is the synth's state once frames 0 to f - 1 are written and every
// sample that they settle is rendered (the frames still waiting are the tune's own, and the
// samples that the edges reach are the next 2 * blep_half + 2). Restoring one and rendering
// on gives the same bits as rendering from the start.
#include "seek.hpp"

#include <algorithm>
#include <cstring>

namespace regthaw_core {

namespace {

__extension__ using wide = unsigned __int128;

// The samples from the next one to hand out that a checkpoint's edges can reach.
constexpr std::size_t moment_window = 2 * blep_half + 2;

// What a checkpoint holds of the synth (the rest follows from the settings and the tune).
struct synth_moment {
    chip_state chip;
    std::uint64_t tick;
    std::uint64_t frames_applied;
    std::uint64_t next_sample;
    std::uint64_t held_since;
    std::array<float, most_channels> value;
    std::array<double, most_channels> dc_before_block;
    std::array<double, most_channels> dc_in_block;
    std::array<float, voice_count> held;
    std::array<float, voice_count> frame_peak;
    std::array<double, voice_count> frame_squares;
    std::array<std::array<float, moment_window>, most_channels> changes;
};

// A checkpoint in the table: its moment, and a check of it (0 for none yet).
struct checkpoint {
    std::uint64_t check;
    synth_moment moment;
};

// The table's head: what its checkpoints were rendered with.
inline constexpr std::uint64_t table_magic = 0x7265677468617731; // "regthaw1"
struct table_head {
    std::uint64_t magic;
    std::uint64_t frame_count;
    std::uint32_t clock_hz;
    std::uint32_t frame_rate_hz;
    std::uint32_t sample_rate_hz;
    std::uint8_t kind;
    std::uint8_t output;
    std::uint8_t muted;
    std::uint8_t unused;
};

// FNV-1a over a moment's bytes, never 0.
std::uint64_t check_of(const synth_moment& moment) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&moment);
    for (std::size_t k = 0; k < sizeof moment; ++k) {
        hash = (hash ^ bytes[k]) * 0x100000001b3u;
    }
    return hash == 0 ? 1 : hash;
}

std::uint64_t checkpoint_count(std::uint64_t frame_count) {
    return frame_count / checkpoint_frames;
}

table_head head_for(const synth_state& synth, std::uint64_t frame_count) {
    table_head head{};
    head.magic = table_magic;
    head.frame_count = frame_count;
    head.clock_hz = synth.clock_hz;
    head.frame_rate_hz = synth.frame_rate_hz;
    head.sample_rate_hz = synth.sample_rate_hz;
    head.kind = static_cast<std::uint8_t>(synth.chip.kind);
    head.output = static_cast<std::uint8_t>(synth.output);
    head.muted = static_cast<std::uint8_t>(synth.muted);
    return head;
}

synth_moment capture(const synth_state& synth) {
    synth_moment m{};
    m.chip = synth.chip;
    m.tick = synth.tick;
    m.frames_applied = synth.frames_applied;
    m.next_sample = synth.next_sample;
    m.held_since = synth.held_since;
    m.value = synth.value;
    m.dc_before_block = synth.dc_before_block;
    m.dc_in_block = synth.dc_in_block;
    m.held = synth.held;
    m.frame_peak = synth.frame_peak;
    m.frame_squares = synth.frame_squares;
    for (std::size_t c = 0; c < most_channels; ++c) {
        std::copy_n(synth.changes[c].begin(), moment_window, m.changes[c].begin());
    }
    return m;
}

// The synth at the start of the tune, of its own settings and mutes.
void restart(synth_state& synth) {
    const unsigned muted = synth.muted;
    start_synth(synth, synth.clock_hz, synth.frame_rate_hz, synth.sample_rate_hz, synth.chip.kind,
                synth.output);
    mute_voices(synth, muted);
}

// The synth at checkpoint frame f: its moment, and the frames that wait written again.
void restore(synth_state& synth, const synth_moment& m, const std::uint8_t* frames,
             std::uint64_t f) {
    restart(synth);
    synth.chip = m.chip;
    synth.tick = m.tick;
    synth.next_sample = m.next_sample;
    synth.held_since = m.held_since;
    synth.value = m.value;
    synth.dc_before_block = m.dc_before_block;
    synth.dc_in_block = m.dc_in_block;
    synth.held = m.held;
    synth.frame_peak = m.frame_peak;
    synth.frame_squares = m.frame_squares;
    for (std::size_t c = 0; c < most_channels; ++c) {
        std::copy_n(m.changes[c].begin(), moment_window, synth.changes[c].begin());
    }
    synth.frames_applied = m.frames_applied;
    synth.frames_written = m.frames_applied;
    for (std::uint64_t k = m.frames_applied; k < f; ++k) {
        write_frame(synth, frames + chip_registers * k);
    }
    find_gates(synth);
}

// A moment fits the synth and the tune, as every checkpoint made here does: the frames that
// wait fit the queue, the chip is of the synth's kind with its envelope on its scale, and
// the chip's time is within the window from the next sample (the memory is the caller's).
bool plausible(const synth_state& synth, const synth_moment& m, std::uint64_t f) {
    const std::uint8_t top = m.chip.kind == chip_kind::ym2149 ? 31 : 15;
    const wide position = wide{m.tick} * synth.position_per_tick / synth.clock_hz;
    return m.frames_applied <= f && f - m.frames_applied <= synth_queue &&
           m.chip.kind == synth.chip.kind && m.chip.envelope_step <= top &&
           (m.chip.envelope_attack == 0 || m.chip.envelope_attack == top) &&
           position + blep_half >= m.next_sample && position <= m.next_sample + 2 * blep_half;
}

// Renders every sample that the frames written settle, and drops them.
void drop_settled(synth_state& synth) {
    std::array<float, synth_stretch * most_channels> dropped;
    while (render_samples(synth, dropped.data(), synth_stretch) > 0) {
    }
}

} // namespace

std::size_t checkpoints_size(std::uint64_t frame_count) {
    const std::uint64_t count = checkpoint_count(frame_count);
    if (count > (SIZE_MAX - sizeof(table_head)) / sizeof(checkpoint)) {
        return 0;
    }
    return sizeof(table_head) + static_cast<std::size_t>(count) * sizeof(checkpoint);
}

bool seek_synth(synth_state& synth, const std::uint8_t* frames, std::uint64_t frame_count,
                std::uint64_t frame, void* memory, std::size_t size) {
    const std::size_t needed = checkpoints_size(frame_count);
    if (frame > frame_count || needed == 0 || size < needed) {
        return false;
    }
    auto* bytes = static_cast<unsigned char*>(memory);
    const table_head want = head_for(synth, frame_count);
    table_head head{};
    std::memcpy(&head, bytes, sizeof head);
    if (std::memcmp(&head, &want, sizeof head) != 0) {
        std::memset(bytes, 0, needed);
        std::memcpy(bytes, &want, sizeof want);
    }
    const auto entry = [&](std::uint64_t b) {
        return bytes + sizeof(table_head) + static_cast<std::size_t>(b - 1) * sizeof(checkpoint);
    };
    // The nearest checkpoint at or before frame that holds, or the start.
    restart(synth);
    std::uint64_t from = 0;
    for (std::uint64_t b = frame / checkpoint_frames; b > 0; --b) {
        checkpoint point{};
        std::memcpy(&point, entry(b), sizeof point);
        const std::uint64_t f = b * checkpoint_frames;
        if (point.check != 0 && point.check == check_of(point.moment) &&
            plausible(synth, point.moment, f)) {
            restore(synth, point.moment, frames, f);
            from = f;
            break;
        }
    }
    // On to frame, keeping each checkpoint passed.
    for (std::uint64_t f = from; f < frame; ++f) {
        if (synth.frames_written - synth.frames_applied >= synth_queue) {
            drop_settled(synth);
        }
        write_frame(synth, frames + chip_registers * f);
        const std::uint64_t written = f + 1;
        if (written % checkpoint_frames == 0) {
            drop_settled(synth);
            checkpoint point{};
            point.moment = capture(synth);
            point.check = check_of(point.moment);
            std::memcpy(entry(written / checkpoint_frames), &point, sizeof point);
        }
    }
    synth.skip_to = tune_sample_count(frame, synth.frame_rate_hz, synth.sample_rate_hz);
    return true;
}

} // namespace regthaw_core
