// How a run, or one step of it, ended. The libraries return one of these; only the
// programs in app/ turn it into a message and an exit status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "destination.hpp"
#include "regthaw.h"

enum class status_code {
    ok,
    usage,            // not exactly two paths given, or an option that is not known
    bad_option_value, // an option's value is not a whole number from 1 up (details: the
                      // option, a tab, and the value)
    // Reading the source.
    source_open_failed, // the source cannot be opened
    source_read_failed, // the source opened but could not be read
    source_too_short,   // the packed dump ends before its two header bytes
    source_truncated,   // the data ends before what its header announces
    out_of_memory,      // a buffer or the register planes cannot be allocated
    source_too_large,   // more bytes to read or unpack than a YM file can sensibly hold
    // Reading a YM file (details: the magic found, or the frame count).
    ym_unknown_kind,  // not a kind of YM file of register frames
    ym_old_kind,      // YM4!, which players no longer read
    ym_check_missing, // a YM5! or YM6! header without its "LeOnArD!" check
    too_many_frames,  // more frames than a packed dump holds
    no_ay_chip,       // a VGM file that logs no chip of the AY-3-8910 family
    unknown_command,  // a VGM file's command that the format does not define (details: where)
    gzip_damaged,     // a VGZ file's gzip stream cannot be unpacked
    packing_failed,   // the library's encoder refused the frames (details: its status)
    // Reading an LHA archive (details: the method, or the number of files).
    archive_damaged,        // its headers cannot be read
    archive_not_one_file,   // it holds no file, or more than one
    archive_method_unknown, // its file is packed with a method that cannot be unpacked
    archive_crc_mismatch,   // its file's data fails its CRC check
    // Writing the destination.
    destination_open_failed,  // the destination cannot be created or opened for writing
    destination_write_failed, // writing, closing or putting the destination in place failed
    destination_incomplete,   // written in place, it failed after its first byte changed
    report_failed,            // what was dropped could not be said, so nothing was written
};

// What a message says beside its status, where it says more.
struct status_details {
    std::array<char, 8> name{}; // a magic or an archive method, as found (not ended by a 0)
    std::size_t name_length = 0;
    std::uint64_t number = 0;     // a frame count, a number of files
    std::uint64_t byte_limit = 0; // the most bytes read or unpacked, for source_too_large
    int library_status = 0;       // what the library returned, for packing_failed
    std::string text;             // what the user gave, for bad_option_value
};

// regthaw's status for what the library's decoder returned.
constexpr status_code status_of_decoding(int decoded) {
    switch (decoded) {
    case REGTHAW_OK:
        return status_code::ok;
    case REGTHAW_ERROR_TOO_SHORT:
        return status_code::source_too_short;
    default:
        return status_code::source_truncated;
    }
}

// The run's status for how placing its output ended; gave_up is what the program's own step
// before placing failed at.
constexpr status_code status_of_placing(placing result, status_code gave_up) {
    switch (result) {
    case placing::placed:
        return status_code::ok;
    case placing::open_failed:
        return status_code::destination_open_failed;
    case placing::write_failed:
        return status_code::destination_write_failed;
    case placing::left_incomplete:
        return status_code::destination_incomplete;
    case placing::gave_up:
        return gave_up;
    }
    return status_code::destination_write_failed;
}
