// What the fuzz targets that write packed dumps check: the dump decodes back to the frames.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"

// Aborts unless packed decodes to frame_count frames equal to frames.
inline void abort_unless_it_decodes_to(const std::vector<std::uint8_t>& packed,
                                       const frame_planes& frames, std::uint16_t frame_count) {
    register_planes decoded;
    if (decode_packed_dump(packed, decoded) != decode_status::ok ||
        decoded.frame_count != frame_count) {
        std::abort();
    }
    for (std::size_t r = 0; r < register_count; ++r) {
        if (frame_count > 0 &&
            std::memcmp(decoded.plane[r].get(), frames[r].data(), frame_count) != 0) {
            std::abort();
        }
    }
}
