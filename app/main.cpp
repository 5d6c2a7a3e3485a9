// regthaw: converts a packed register dump into a raw YM2 file.
#include <cstdio>

#include "converter.hpp"

int main(int argc, char** argv) {
    const run_status status = run_converter(argc, argv);
    const std::string_view message = message_for(status);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fflush(stdout);
    return exit_status_for(status);
}
