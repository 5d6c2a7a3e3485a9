// VTX files, register recordings of the ZX Spectrum's and the Amstrad CPC's music: a
// 16-byte little-endian header ("ay" or "ym", the chip; the stereo layout; the loop frame;
// the chip clock; the player rate; the year; the unpacked size), five strings ended by a 0
// byte (title, author, source, tracker, comment), then the frames as a bare -lh5- stream
// that unpacks to 14 planes, register by register, as in a YM3! file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tune.hpp"
#include "tune_status.hpp"

// Whether file starts as a VTX file.
bool is_vtx_file(std::span<const std::uint8_t> file);

// Reads a whole VTX file, unpacking no more than most bytes. Returns ok; truncated when the
// header or a string is cut short, or the stream unpacks to fewer bytes than it says;
// too_large, with the limit in details, when it says more than most; out_of_memory.
tune_status read_vtx_file(std::span<const std::uint8_t> file, std::size_t most, tune& tune,
                          tune_details& details);
