// The one table from a status to the line that the user reads.
#pragma once

#include <string>
#include <string_view>

#include "status.hpp"

// The message for status, each line ending in a newline; "" for ok. usage is the program's
// own usage text, the message for status_code::usage; details fill in the messages that
// name what was found.
std::string message_for(status_code status, std::string_view usage,
                        const status_details& details = {});
