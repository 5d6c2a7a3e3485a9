// VGM files, sample-timed logs of the writes to a machine's sound chips at 44100 samples a
// second: a little-endian header that grows with the file's version, then commands (writes,
// waits, data blocks) until 0x66 ends them, and a GD3 tag of text. Read from version 1.51
// on, where a file can hold an AY-3-8910: its first chip of that family, or the AY-compatible
// part (SSG) of a YM2203, YM2608 or YM2610 where there is none.
#pragma once

#include <cstdint>
#include <span>

#include "tune.hpp"
#include "tune_status.hpp"

// Whether file starts as a VGM file.
bool is_vgm_file(std::span<const std::uint8_t> file);

// Reads a whole VGM file into frames: at rate_hz where it is not 0, else at its header's
// rate where it gives one; where not,
// at 50 or 60 Hz where the commonest gap between its bursts of writes is within 2% of one
// of them, else at 50 Hz. Frame k holds the state at the end of samples
// [k * 44100 / rate, (k + 1) * 44100 / rate). Returns ok; truncated when the header or a
// command is cut short, or the log runs out before its end; no_ay_chip;
// unknown_command, with its byte in details; out_of_memory.
tune_status read_vgm_file(std::span<const std::uint8_t> file, tune& tune, tune_details& details,
                          std::uint32_t rate_hz = 0);
