// The converter: one packed register dump in, one raw YM2 file out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "register_planes.hpp"

// How a run ended. Every value but success is a failure with a message of its own.
enum class run_status {
    success,
    usage,                    // not exactly two paths given
    source_open_failed,       // the source cannot be opened
    source_too_short,         // the source ends before its two header bytes
    source_read_failed,       // the source opened but could not be read
    source_truncated,         // the bit stream ends before its codes do
    out_of_memory,            // a register plane cannot be allocated
    destination_open_failed,  // the destination cannot be opened for writing
    destination_write_failed, // writing or closing the destination failed
};

// Checks the arguments (program name, source path, destination path) and converts.
run_status run_converter(int argc, const char* const* argv);

// Reads a whole packed dump from source, the header first, into planes allocated for its
// frame count.
run_status decode_packed_source(std::FILE* source, register_planes& planes,
                                std::uint16_t& frame_count);

// Decodes the source into memory, closes it, then writes the destination in one go. The
// destination is opened only once the source has been decoded; a destination left
// incomplete by a failed write is removed if it is a regular file.
run_status convert(const char* source_path, const char* destination_path);

// The text printed for a status, each line ending in a newline; empty for success.
std::string_view message_for(run_status status);

// The process's exit status for a run: 0 on success, 1 on any failure.
int exit_status_for(run_status status);
