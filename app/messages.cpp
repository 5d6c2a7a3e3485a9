#include "messages.hpp"

#include <cstdio>

namespace {

std::string_view message_for(status_code status, std::string_view usage) {
    switch (status) {
    case status_code::ok:
        return "";
    case status_code::usage:
        return usage;
    case status_code::source_open_failed:
        return "File open error.\n";
    case status_code::source_read_failed:
        return "File read error.\n";
    case status_code::source_too_short:
        return "Source file is too short.\n";
    case status_code::source_truncated:
        return "Source file is truncated.\n";
    case status_code::out_of_memory:
        return "Out of memory.\n";
    case status_code::destination_open_failed:
        return "Cannot open destination file.\n";
    case status_code::destination_write_failed:
        return "Cannot write destination file.\n";
    }
    return "";
}

} // namespace

void print_message(status_code status, std::string_view usage) {
    const std::string_view message = message_for(status, usage);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
}

int exit_status_for(status_code status) {
    return status == status_code::ok ? 0 : 1;
}
