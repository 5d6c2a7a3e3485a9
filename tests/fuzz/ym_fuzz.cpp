// Fuzz target: any bytes at all, read as a YM file (raw, or the one file of an LHA
// archive). Whatever the bytes, the reader must end with a status and read nothing past
// them; a tune that reads must pack into a dump that decodes back to its frames, cut to
// the bits that a packed dump keeps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decodes_back.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "varied_coding.hpp"
#include "tune_source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tune tune;
    tune_details details;
    if (read_tune_source({data, size}, tune, details) != tune_status::ok ||
        tune.frame_count > UINT16_MAX) {
        return 0;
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
    return 0;
}
