// Decoding a packed dump frame after frame: frame f's 14 register values at 14 f to 14 f + 13,
// the order in which a player writes the chip and in which arrays of frames lie. Each block
// is decoded into planes of its own, which stay in the first-level cache, and then turned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "packed_dump.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// How a block's planes are turned into frames: with the widest vectors that the machine has,
// or the one way named (each way gives the same bytes; simd128 is WebAssembly's).
enum class frame_turn { widest, plain, sse2, avx2, avx512, simd128 };

// Whether this machine can turn frames that way.
bool frame_turn_runs_here(frame_turn kind);

// Decodes the whole packed dump in source into frames, which must hold 14 bytes for each of
// the header's frames: no byte past them is written, and nothing is allocated. Reads what
// decode_packed_dump reads, and returns what it returns: ok; source_too_short;
// planes_too_small, decoding nothing, when frames is too small; source_truncated, the
// frames_whole leading frames then written whole. A kind that the machine cannot run turns
// them plainly.
decode_status decode_packed_dump_frames(std::span<const std::uint8_t> source,
                                        std::span<std::uint8_t> frames, std::size_t& frames_whole,
                                        frame_turn kind = frame_turn::widest);

} // namespace regthaw_core
