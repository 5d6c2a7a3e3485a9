// What every tune reader's fuzz target checks of any bytes at all: the reader ends with a
// status and reads nothing past them; a tune that reads has the frames that it counts (as
// many as are kept), and packs into a dump that decodes back to its frames, cut to the bits
// that a packed dump keeps.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decodes_back.hpp"
#include "frames_from_writes.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "tune_source.hpp"
#include "varied_coding.hpp"

using namespace regthaw_core;

// Aborts unless tune, as its reader read it with read_status, is whole and packs back.
inline void check_the_tune_read(tune_status read_status, const tune& tune) {
    if (read_status != tune_status::ok) {
        return;
    }
    for (std::size_t r = 0; r < register_count; ++r) {
        if (tune.registers[r].size() != std::min<std::size_t>(tune.frame_count, most_frames_kept) &&
            tune.registers[r].size() != tune.frame_count) {
            std::abort();
        }
    }
    if (tune.frame_count > UINT16_MAX) {
        return;
    }
    // The values cut to the bits that a packed dump keeps, as regfreeze cuts them.
    std::array<std::vector<std::uint8_t>, register_count> planes;
    for (std::size_t r = 0; r < register_count; ++r) {
        planes[r] = tune.registers[r];
        for (std::uint8_t& value : planes[r]) {
            value = static_cast<std::uint8_t>(value & ((1u << register_widths[r]) - 1));
        }
    }
    const auto frame_count = static_cast<std::uint16_t>(tune.frame_count);
    const_register_planes frames;
    for (std::size_t r = 0; r < register_count; ++r) {
        frames.rows[r] = planes[r].data();
    }
    frames.room = frame_count;
    std::vector<std::uint8_t> packed;
    if (write_fewest_bits(frames, frame_count, packed) != packing_status::ok) {
        std::abort();
    }
    abort_unless_it_decodes_to(packed, frames, frame_count);
}
