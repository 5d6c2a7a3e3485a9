// What a packed dump keeps of a tune, what it drops, and the lines that say so.
#include "dump_keeps.hpp"

#include <algorithm>

#include "regthaw.h"

namespace {

// What a packed dump plays on: an Atari ST's chip, 50 frames a second.
constexpr std::uint32_t packed_dump_clock_hz = 2'000'000;
constexpr std::uint32_t packed_dump_rate_hz = 50;

// Where a YM2! file starts a drum: bit 7 of register 10, its number in the bits below.
constexpr std::size_t ym2_drum_register = 10;
constexpr std::uint8_t ym2_drum_bit = 0x80;

} // namespace

void keep_what_a_dump_holds(tune& tune, dropped_parts& dropped) {
    const retuning retuned = dropped.retuned;
    dropped = dropped_parts{};
    dropped.retuned = retuned;
    const bool extended = tune.format == tune_format::ym5 || tune.format == tune_format::ym6;
    for (std::size_t f = 0; f < tune.frame_count; ++f) {
        bool high_bits = false;
        bool drum = false;
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            std::uint8_t& value = tune.registers[r][f];
            const auto kept = static_cast<std::uint8_t>(
                value & ((1u << regthaw_register_width(static_cast<unsigned>(r))) - 1));
            if (value == kept) {
                continue;
            }
            if (tune.format == tune_format::ym2 && r == ym2_drum_register &&
                (value & ym2_drum_bit) != 0) {
                drum = true;
                high_bits = high_bits || (value & ~ym2_drum_bit) != kept;
            } else {
                high_bits = true;
            }
            value = kept;
        }
        if (extended) {
            const bool effects =
                high_bits || tune.registers[14][f] != 0 || tune.registers[15][f] != 0;
            dropped.frames_with_effects += effects ? 1 : 0;
        } else {
            dropped.frames_with_high_bits += high_bits ? 1 : 0;
            dropped.frames_with_drums += drum ? 1 : 0;
        }
    }
    dropped.digidrum_count = tune.digidrum_count;
    dropped.digidrum_bytes = tune.digidrum_bytes;
    dropped.losses = tune.losses;
    for (const tune_text& piece : tune.text) {
        dropped.text_fields.push_back(piece.field);
    }
    dropped.loop_frame = tune.loop_frame;
    dropped.clock_dropped = tune.clock_hz != packed_dump_clock_hz;
    dropped.clock_hz = tune.clock_hz;
    dropped.rate_from_writes = tune.rate_from_writes;
    dropped.rate_assumed = tune.rate_assumed;
    dropped.rate_was_zero = tune.rate_was_zero;
    dropped.rate_dropped = tune.rate_hz != packed_dump_rate_hz;
    dropped.rate_hz = tune.rate_hz;
}

std::vector<dropped_line> dropped_lines(const dropped_parts& dropped) {
    std::vector<dropped_line> lines;
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    const auto say = [&lines](const char* kind, std::uint64_t count, const std::string& line) {
        lines.push_back({kind, count, line});
    };
    if (dropped.frames_with_effects > 0) {
        say("effects", dropped.frames_with_effects,
            "Dropped the special effects of " + n(dropped.frames_with_effects) +
                " frames: bits beyond the chip's registers, and registers 14 and 15.\n");
    }
    if (dropped.frames_with_drums > 0) {
        say("drums", dropped.frames_with_drums,
            "Dropped the drums started in " + n(dropped.frames_with_drums) +
                " frames: bit 7 of register 10.\n");
    }
    if (dropped.frames_with_high_bits > 0) {
        say("high bits", dropped.frames_with_high_bits,
            "Dropped bits beyond the chip's registers in " + n(dropped.frames_with_high_bits) +
                " frames.\n");
    }
    if (dropped.digidrum_count > 0) {
        say("digidrums", dropped.digidrum_count,
            "Dropped " + n(dropped.digidrum_count) + " digidrum samples (" +
                n(dropped.digidrum_bytes) + " bytes).\n");
    }
    const tune_losses& lost = dropped.losses;
    if (lost.second_chip_writes > 0) {
        say("second chip", lost.second_chip_writes,
            "Dropped " + n(lost.second_chip_writes) + " writes to a second chip.\n");
    }
    if (lost.other_chip_writes > 0) {
        say("other chips", lost.other_chip_writes,
            "Dropped " + n(lost.other_chip_writes) + " writes to other chips and devices.\n");
    }
    if (lost.port_writes > 0) {
        say("ports", lost.port_writes,
            "Dropped " + n(lost.port_writes) +
                " writes to registers 14 and 15, the chip's I/O ports.\n");
    }
    if (lost.collapsed_writes > 0) {
        say("collapsed writes", lost.collapsed_writes,
            "Dropped " + n(lost.collapsed_writes) +
                " writes that a later write to the same register in the same frame replaced.\n");
    }
    if (lost.data_blocks > 0) {
        say("data blocks", lost.data_blocks,
            "Dropped " + n(lost.data_blocks) + " data blocks (" + n(lost.data_block_bytes) +
                " bytes).\n");
    }
    if (!dropped.text_fields.empty()) {
        std::string fields;
        for (std::size_t i = 0; i < dropped.text_fields.size(); ++i) {
            fields += i == 0 ? "" : i + 1 == dropped.text_fields.size() ? " and " : ", ";
            fields += dropped.text_fields[i];
        }
        say("text", dropped.text_fields.size(),
            "Dropped the tune's text, its " + fields + ": a packed dump holds none.\n");
    }
    if (dropped.loop_frame != 0) {
        say("loop", dropped.loop_frame,
            "Dropped the loop to frame " + n(dropped.loop_frame) +
                ": a packed dump plays from the start.\n");
    }
    const retuning& retuned = dropped.retuned;
    if (retuned.resampled_from_hz != 0) {
        say("resampled", retuned.resampled_from_hz,
            "Resampled the " + n(retuned.frames_before) + " frames at " +
                n(retuned.resampled_from_hz) + " Hz to " + n(dropped.rate_hz) + " Hz.\n");
    }
    if (retuned.retuned_from_hz != 0) {
        say("retuned", retuned.clamped_periods,
            "Retuned the periods from a chip clock of " + n(retuned.retuned_from_hz) + " Hz to " +
                n(dropped.clock_hz) + " Hz" +
                (retuned.clamped_periods > 0
                     ? ", clamping " + n(retuned.clamped_periods) + " to their registers' range"
                     : std::string()) +
                ".\n");
    }
    if (dropped.rate_assumed) {
        say("rate assumed", 50,
            "Took the frames at 50 Hz: the file gives no rate, and its writes keep neither "
            "50 nor 60 Hz.\n");
    }
    if (dropped.rate_was_zero) {
        say("rate assumed", rate_of_zero_hz,
            "Took the frames at 50 Hz: the file gives a rate of 0 Hz.\n");
    }
    if (dropped.rate_from_writes) {
        say("rate from writes", dropped.rate_hz,
            "Took the frames at " + n(dropped.rate_hz) +
                " Hz, the rate that the tune's writes keep.\n");
    }
    if (dropped.rate_dropped) {
        say("rate", dropped.rate_hz,
            "Dropped the player rate of " + n(dropped.rate_hz) +
                " Hz: a packed dump plays at 50 Hz.\n");
    }
    if (dropped.clock_dropped) {
        say("clock", dropped.clock_hz,
            "Dropped the chip clock of " + n(dropped.clock_hz) +
                " Hz: a packed dump is for the Atari ST's 2 MHz, so the tune plays at "
                "another pitch.\n");
    }
    return lines;
}
