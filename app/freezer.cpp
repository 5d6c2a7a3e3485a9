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
#include "regthaw.h"
#include "report.hpp"
#include "source_file.hpp"
#include "tune_packing.hpp"
#include "tune_source.hpp"

namespace {

// A YM file is read up to one byte past the largest that is taken, to tell that it is larger.
std::size_t tune_bytes_worth_reading(std::span<const std::uint8_t>) {
    return largest_tune_file + 1;
}

} // namespace

status_code parse_freeze_arguments(int argc, const char* const* argv, freeze_arguments& arguments,
                                   status_details& details) {
    arguments = freeze_arguments{};
    int next = 1;
    for (; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--") {
            ++next;
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            break;
        }
        // --clock HZ, --clock=HZ, and the same of --rate.
        std::uint32_t* value = nullptr;
        std::string_view name;
        for (const auto& [option, field] :
             {std::pair{std::string_view("--clock"), &arguments.clock_hz},
              std::pair{std::string_view("--rate"), &arguments.rate_hz}}) {
            if (argument == option || argument.starts_with(std::string(option) + "=")) {
                value = field;
                name = option;
            }
        }
        if (value == nullptr) {
            return status_code::usage;
        }
        std::string_view text;
        if (argument.size() > name.size()) {
            text = argument.substr(name.size() + 1);
        } else if (++next < argc) {
            text = argv[next];
        } else {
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
                read_source(arguments.source, tune_bytes_worth_reading, source);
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
