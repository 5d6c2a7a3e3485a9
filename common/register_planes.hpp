// The register planes: where the frames of the sound chip's 14 registers lie, register by
// register, as the decoder writes them, the streaming decoder hands them out and the writer
// reads them. A view of rows that others own; it owns nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// The chip has 14 one-byte registers, numbered 0 to 13. That one order is used by the
// planes, by the packed stream of every block and by the YM2 output.
inline constexpr std::size_t register_count = 14;

// Fourteen registers' rows: row f of register r is rows[r][f], for every f below room. Byte
// is std::uint8_t where the rows are written, const std::uint8_t where they are only read.
template <class Byte>
struct register_rows {
    std::array<Byte*, register_count> rows{};
    std::size_t room = 0; // rows of each register that may be reached

    // The same rows, to be read alone.
    operator register_rows<const Byte>() const requires(!std::is_const_v<Byte>) {
        register_rows<const Byte> read;
        for (std::size_t r = 0; r < register_count; ++r) {
            read.rows[r] = rows[r];
        }
        read.room = room;
        return read;
    }
};

// Where decoded frames go: register r's value in frame f is planes.rows[r][f].
using register_planes = register_rows<std::uint8_t>;
// Frames to read: the writer's input, a streamed block.
using const_register_planes = register_rows<const std::uint8_t>;

// The planes of frame_count frames laid one after another from bytes, plane r at
// bytes + r * frame_count: the body of a raw YM2 file.
template <class Byte>
register_rows<Byte> planes_in(Byte* bytes, std::size_t frame_count) {
    register_rows<Byte> planes;
    for (std::size_t r = 0; r < register_count; ++r) {
        planes.rows[r] = bytes + r * frame_count;
    }
    planes.room = frame_count;
    return planes;
}

} // namespace regthaw_core
