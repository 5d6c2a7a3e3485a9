// Fuzz target: bytes -> register frames -> packed dump -> decoded planes, which must equal
// the frames. Aborts on any difference.
//   byte 0       the writer's mode (bit 0) and seed (the other bits)
//   bytes 1, 2   the frame count, low byte first, at most 1023
//   the rest     the frames' values, register by register, repeated to fill them and cut
//                to each register's width
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decodes_back.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "varied_coding.hpp"

using namespace regthaw_core;

namespace {

constexpr std::uint16_t largest_frame_count = 1023;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const bool varied = (data[0] & 1u) != 0;
    const std::uint64_t seed = data[0] >> 1;
    const auto frame_count =
        static_cast<std::uint16_t>((data[1] | data[2] << 8) & largest_frame_count);
    const std::uint8_t* values = data + 3;
    const std::size_t value_count = size - 3;

    std::vector<std::vector<std::uint8_t>> frames(register_count);
    const_register_planes planes;
    planes.room = frame_count;
    std::size_t next = 0;
    for (std::size_t r = 0; r < register_count; ++r) {
        const unsigned mask = (1u << register_widths[r]) - 1;
        frames[r].resize(frame_count);
        for (auto& value : frames[r]) {
            value = value_count == 0
                        ? 0
                        : static_cast<std::uint8_t>(values[next++ % value_count] & mask);
        }
        planes.rows[r] = frames[r].data();
    }
    std::vector<std::uint8_t> packed;
    const packing_status written = varied
                                       ? write_varied_packed_dump(planes, frame_count, seed, packed)
                                       : write_fewest_bits(planes, frame_count, packed);
    if (written != packing_status::ok) {
        std::abort();
    }

    abort_unless_it_decodes_to(packed, planes, frame_count);
    return 0;
}
