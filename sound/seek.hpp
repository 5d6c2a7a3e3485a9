// Seeking in a tune: the synth's state at every checkpoint_frames-th frame, kept in the
// caller's memory as the tune is rendered through, and the synth put at any frame from the
// nearest one before it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth.hpp"

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// A checkpoint at every block of the packed format: frames 128, 256, ...
inline constexpr std::uint64_t checkpoint_frames = 128;

// The bytes of the checkpoints of a tune of frame_count frames; 0 past what a size holds.
std::size_t checkpoints_size(std::uint64_t frame_count);

// Puts synth at frame of the tune's frame_count frames (14 registers each): the next samples
// that it renders are those that rendering the tune from its start, under the voices muted
// now, gives from frame's time on, once frames from frame on are written. Uses and fills the
// checkpoints in memory of checkpoints_size(frame_count) bytes or more, all 0 at first; those
// of other settings, mutes or a damaged table are made anew. False for a frame past the tune
// or too little memory.
bool seek_synth(synth_state& synth, const std::uint8_t* frames, std::uint64_t frame_count,
                std::uint64_t frame, void* memory, std::size_t size);

} // namespace regthaw_core
