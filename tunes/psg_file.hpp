// PSG files, the register logs that AY trackers and emulators export: "PSG", 0x1A, a header
// (16 bytes, or 4 where the log starts at once), then the log: 0xFF opens a frame, 0xFE n
// opens 4 * n frames, a byte 0 to 15 is a register and the value written to it, a byte 16
// to 252 a write to another device (skipped with its value), 0xFD ends the music.
#pragma once

#include <cstdint>
#include <span>

#include "tune.hpp"
#include "tune_status.hpp"

// Whether file starts as a PSG file.
bool is_psg_file(std::span<const std::uint8_t> file);

// Reads a whole PSG file: no clock in it (the ZX Spectrum's is taken), the rate from its
// header for versions 10 and later (else 50 Hz). Returns ok; truncated when the header, or
// a register's value, is cut short; out_of_memory.
tune_status read_psg_file(std::span<const std::uint8_t> file, tune& tune);
