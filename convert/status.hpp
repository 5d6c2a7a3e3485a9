// How a conversion or a run, or one step of it, ended. The conversion and the programs
// return one of these; only the front ends turn it into a message and an exit status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "regthaw.h"
#include "tune_status.hpp"

enum class status_code {
    ok,
    usage,            // not exactly two paths given, or an option that is not known
    bad_option_value, // an option's value is none of those it takes (details: the option, a
                      // tab, what it takes, a tab, and the value)
    // Reading the source.
    source_open_failed, // the source cannot be opened
    source_read_failed, // the source opened but could not be read
    source_too_short,   // the packed dump ends before its two header bytes
    source_truncated,   // the packed dump ends before what its header announces
    out_of_memory,      // a buffer or the register planes cannot be allocated
    source_too_large,   // more bytes to read than a tune's file can sensibly hold
    reading_failed,     // the tune readers failed (details: their status, and what it says)
    packing_failed,     // the library's encoder refused the frames (details: its status)
    // Writing the destination.
    destination_open_failed,  // the destination cannot be created or opened for writing
    destination_write_failed, // writing, closing or putting the destination in place failed
    destination_incomplete,   // written in place, it failed after its first byte changed
    report_failed,            // what was dropped could not be said, so nothing was written
};

// What a message says beside its status, where it says more.
struct status_details {
    tune_status read = tune_status::ok; // the readers' status, for reading_failed
    tune_details found;                 // and what it says beside
    std::uint64_t byte_limit = 0;       // the most bytes read, for source_too_large
    int library_status = 0;             // what the library returned, for packing_failed
    std::string text;                   // what the user gave, for bad_option_value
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

// The status of a step of the readers: ok, or reading_failed with theirs in details.
inline status_code status_of_reading(tune_status read, const tune_details& found,
                                     status_details& details) {
    if (read == tune_status::ok) {
        return status_code::ok;
    }
    details.read = read;
    details.found = found;
    return status_code::reading_failed;
}
