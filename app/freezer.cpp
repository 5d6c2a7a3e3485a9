// regfreeze's run: a YM file read, cut to what a packed dump holds, packed and put in place.
#include "freezer.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "destination.hpp"
#include "dump_keeps.hpp"
#include "options.hpp"
#include "regthaw.h"
#include "report.hpp"
#include "source_file.hpp"
#include "tune_packing.hpp"
#include "tune_source.hpp"

status_code parse_freeze_arguments(int argc, const char* const* argv, freeze_arguments& arguments,
                                   status_details& details) {
    arguments = freeze_arguments{};
    int next = 1;
    std::string_view name;
    std::string_view text;
    for (;;) {
        const option_found found = next_option(argc, argv, next, {}, name, text);
        if (found == option_found::paths) {
            break;
        }
        // --clock HZ, --clock=HZ, and the same of --rate.
        std::uint32_t* value = name == "--clock"  ? &arguments.clock_hz
                               : name == "--rate" ? &arguments.rate_hz
                                                  : nullptr;
        if (found == option_found::missing_value || value == nullptr) {
            return status_code::usage;
        }
        if (const status_code taken = take_hz(name, text, *value, details);
            taken != status_code::ok) {
            return taken;
        }
    }
    if (argc - next != 2) {
        return status_code::usage;
    }
    arguments.source = argv[next];
    arguments.destination = argv[next + 1];
    return status_code::ok;
}

status_code run_regfreeze(int argc, const char* const* argv, dropped_parts& dropped,
                          status_details& details) {
    freeze_arguments arguments;
    if (const status_code parsed = parse_freeze_arguments(argc, argv, arguments, details);
        parsed != status_code::ok) {
        return parsed;
    }
    std::vector<std::uint8_t> packed;
    try {
        source_bytes source;
        if (const status_code read =
                read_source(arguments.source, tune_file_bytes_worth_reading, source);
            read != status_code::ok) {
            return read;
        }
        tune tune;
        if (const status_code frozen =
                freeze_tune(source.bytes(), arguments.clock_hz, arguments.rate_hz, tune, dropped,
                            packed, details);
            frozen != status_code::ok) {
            return frozen;
        }
    } catch (const std::bad_alloc&) {
        return status_code::out_of_memory;
    } // the source and the tune are released before the output is written
    const std::array<iovec, 1> parts = {{{packed.data(), packed.size()}}};
    // What was dropped is said before the dump is put in place: on standard output, or on
    // standard error when the dump goes to standard output itself.
    const auto report_dropped = [&dropped](bool destination_is_standard_output) {
        return print_dropped(dropped, destination_is_standard_output ? stderr : stdout);
    };
    return status_of_placing(replace_destination(arguments.destination, parts, report_dropped),
                             status_code::report_failed);
}
