// How a run, or one step of it, ended. The libraries return one of these; only the
// programs in app/ turn it into a message and an exit status.
#pragma once

enum class status_code {
    ok,
    usage, // not exactly two paths given
    // Reading the source.
    source_open_failed, // the source cannot be opened
    source_read_failed, // the source opened but could not be read
    source_too_short,   // the packed dump ends before its two header bytes
    source_truncated,   // the data ends before what its header announces
    out_of_memory,      // a buffer or the register planes cannot be allocated
    // Writing the destination.
    destination_open_failed,  // the destination cannot be created or opened for writing
    destination_write_failed, // writing, closing or putting the destination in place failed
};
