// What the programs say: a status's message and the lines about what regfreeze dropped,
// printed; and a run's exit status.
#include "report.hpp"

#include <cstdio>
#include <string>

#include "messages.hpp"

namespace {

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
}

} // namespace

void print_message(status_code status, std::string_view usage, const status_details& details) {
    print_line(message_for(status, usage, details));
    std::fflush(stdout);
}

bool print_dropped(const dropped_parts& dropped, std::FILE* stream) {
    for (const dropped_line& line : dropped_lines(dropped)) {
        std::fputs(line.text.c_str(), stream);
    }
    return std::fflush(stream) == 0 && std::ferror(stream) == 0;
}

int exit_status_for(status_code status) {
    return status == status_code::ok ? 0 : 1;
}
