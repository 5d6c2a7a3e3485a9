// What the fuzz targets that write packed dumps check: the dump decodes back to the frames.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"

using namespace regthaw_core;

// Aborts unless packed decodes to frame_count frames equal to frames.
inline void abort_unless_it_decodes_to(const std::vector<std::uint8_t>& packed,
                                       const const_register_planes& frames,
                                       std::uint16_t frame_count) {
    if (read_frame_count(packed).frame_count != frame_count) {
        std::abort();
    }
    std::vector<std::uint8_t> decoded(register_count * std::size_t{frame_count});
    std::size_t whole = 0;
    if (decode_packed_dump(packed, planes_in(decoded.data(), frame_count), whole) !=
        decode_status::ok) {
        std::abort();
    }
    for (std::size_t r = 0; r < register_count; ++r) {
        if (frame_count > 0 &&
            std::memcmp(decoded.data() + r * frame_count, frames.rows[r], frame_count) != 0) {
            std::abort();
        }
    }
}
