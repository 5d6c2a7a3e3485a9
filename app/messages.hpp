// The one place where a status becomes the line that the user reads and the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dump_keeps.hpp"
#include "status.hpp"

// The message for status, each line ending in a newline; "" for ok. usage is the program's
// own usage text, the message for status_code::usage; details fill in the messages that
// name what was found.
std::string message_for(status_code status, std::string_view usage,
                        const status_details& details = {});

// Prints the message for status on standard output, each line ending in a newline;
// nothing for ok. usage is the program's own usage text, printed for status_code::usage;
// details fill in the messages that name what was found.
void print_message(status_code status, std::string_view usage, const status_details& details = {});

// Prints one line on stream for each kind of thing that a packed dump could not hold of a
// tune; returns whether every line was written.
bool print_dropped(const dropped_parts& dropped, std::FILE* stream);

// The process's exit status for a run: 0 on success, 1 on any failure.
int exit_status_for(status_code status);
