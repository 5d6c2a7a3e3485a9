// The one place where the programs say how a run ended: its message, the lines about what
// regfreeze dropped, and the exit status.
#pragma once

#include <cstdio>
#include <string_view>

#include "destination.hpp"
#include "dump_keeps.hpp"
#include "status.hpp"

// Prints the message for status on standard output, each line ending in a newline;
// nothing for ok. usage is the program's own usage text, printed for status_code::usage;
// details fill in the messages that name what was found.
void print_message(status_code status, std::string_view usage, const status_details& details = {});

// Prints one line on stream for each kind of thing that a packed dump could not hold of a
// tune; returns whether every line was written.
bool print_dropped(const dropped_parts& dropped, std::FILE* stream);

// The process's exit status for a run: 0 on success, 1 on any failure.
int exit_status_for(status_code status);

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
