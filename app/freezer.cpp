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
#include "messages.hpp"
#include "regthaw.h"
#include "source_file.hpp"
#include "tune_source.hpp"

namespace {

// A YM file is read up to one byte past the largest that is taken, to tell that it is larger.
std::size_t tune_bytes_worth_reading(std::span<const std::uint8_t>) {
    return largest_tune_file + 1;
}

// The run's status for how reading the YM file ended, its details told in the run's.
status_code status_of_reading(tune_status read, const tune_details& found,
                              status_details& details) {
    details.name = found.name;
    details.name_length = found.name_length;
    details.number = found.number;
    details.byte_limit = found.byte_limit;
    switch (read) {
    case tune_status::ok:
        return status_code::ok;
    case tune_status::too_short:
        return status_code::source_too_short;
    case tune_status::truncated:
        return status_code::source_truncated;
    case tune_status::out_of_memory:
        return status_code::out_of_memory;
    case tune_status::too_large:
        return status_code::source_too_large;
    case tune_status::unknown_kind:
        return status_code::ym_unknown_kind;
    case tune_status::old_kind:
        return status_code::ym_old_kind;
    case tune_status::check_missing:
        return status_code::ym_check_missing;
    case tune_status::no_ay_chip:
        return status_code::no_ay_chip;
    case tune_status::unknown_command:
        return status_code::unknown_command;
    case tune_status::gzip_damaged:
        return status_code::gzip_damaged;
    case tune_status::archive_damaged:
        return status_code::archive_damaged;
    case tune_status::archive_not_one_file:
        return status_code::archive_not_one_file;
    case tune_status::archive_method_unknown:
        return status_code::archive_method_unknown;
    case tune_status::archive_crc_mismatch:
        return status_code::archive_crc_mismatch;
    }
    return status_code::source_read_failed;
}

} // namespace

status_code pack_tune(const tune& tune, std::vector<std::uint8_t>& packed,
                      status_details& details) {
    std::array<const std::uint8_t*, REGTHAW_REGISTER_COUNT> registers{};
    for (std::size_t r = 0; r < registers.size(); ++r) {
        registers[r] = tune.registers[r].data();
    }
    packed.resize(regthaw_encode_bound(tune.frame_count));
    std::size_t written = 0;
    const int encoded =
        regthaw_encode(registers.data(), tune.frame_count, packed.data(), packed.size(), &written);
    packed.resize(written);
    if (encoded == REGTHAW_ERROR_OUT_OF_MEMORY) {
        return status_code::out_of_memory;
    }
    if (encoded != REGTHAW_OK) {
        // Not to be: every value was cut to its register's width, the frames counted and
        // the buffer made of the bound. Said, never written as an empty dump.
        details.library_status = encoded;
        return status_code::packing_failed;
    }
    return status_code::ok;
}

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
        std::uint64_t number = 0;
        bool whole = !text.empty() && text.size() <= 10;
        for (const char c : text) {
            whole = whole && c >= '0' && c <= '9';
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (!whole || number == 0 || number > UINT32_MAX) {
            details.text = std::string(name) + "\t" + std::string(text);
            return status_code::bad_option_value;
        }
        *value = static_cast<std::uint32_t>(number);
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
        if (source.size > largest_tune_file) {
            details.byte_limit = largest_tune_file;
            return status_code::source_too_large;
        }
        tune tune;
        tune_details found;
        if (const status_code read = status_of_reading(
                read_tune_source(source.bytes(), tune, found, arguments.rate_hz), found, details);
            read != status_code::ok) {
            return read;
        }
        if (const status_code retuned = retune_as_asked(tune, arguments.clock_hz, arguments.rate_hz,
                                                        dropped.retuned, details.number);
            retuned != status_code::ok) {
            return retuned;
        }
        if (tune.frame_count > REGTHAW_MAX_FRAMES) {
            details.number = tune.frame_count;
            return status_code::too_many_frames;
        }
        keep_what_a_dump_holds(tune, dropped);
        if (const status_code packing = pack_tune(tune, packed, details);
            packing != status_code::ok) {
            return packing;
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
