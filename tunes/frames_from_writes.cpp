// Frames from a log of register writes.
#include "frames_from_writes.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// The I/O ports, registers 14 and 15, which frames leave out.
constexpr unsigned first_port_register = 14;
constexpr unsigned last_port_register = 15;

// A written envelope shape of 0xFF, which would read as no write, and the same shape kept.
constexpr std::uint8_t envelope_shape_bits = 0x0F;

} // namespace

void write_register(frames_from_writes& log, unsigned register_number, std::uint8_t value) {
    if (register_number >= first_port_register && register_number <= last_port_register) {
        ++log.into.losses.port_writes;
        return;
    }
    if (register_number >= chip_register_count) {
        ++log.into.losses.other_chip_writes;
        return;
    }
    if (log.written[register_number]) {
        ++log.into.losses.collapsed_writes;
    }
    log.written[register_number] = true;
    if (register_number == envelope_shape_register && value == no_envelope_write) {
        value = envelope_shape_bits;
    }
    log.state[register_number] = value;
}

bool close_frames(frames_from_writes& log, std::uint64_t count) {
    for (; count > 0 && log.frames < most_frames_kept; --count) {
        try {
            for (std::size_t r = 0; r < chip_register_count; ++r) {
                const bool unwritten_shape = r == envelope_shape_register && !log.written[r];
                log.into.registers[r].push_back(unwritten_shape ? no_envelope_write : log.state[r]);
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        log.written.fill(false);
        ++log.frames;
    }
    // Past the frames kept, counted alone.
    log.frames += count;
    return true;
}

void finish_frames(frames_from_writes& log) {
    log.into.frame_count = log.frames;
    for (std::size_t r = 0; r < chip_register_count; ++r) {
        log.into.registers[r].resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(log.frames, most_frames_kept)));
    }
}
