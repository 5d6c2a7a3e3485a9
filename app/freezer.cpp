// regfreeze's run: a YM file read, cut to what a packed dump holds, packed and put in place.
#include "freezer.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "destination.hpp"
#include "messages.hpp"
#include "regthaw.h"
#include "retune.hpp"
#include "source_file.hpp"
#include "tune_source.hpp"

namespace {

// A YM file is read up to one byte past the largest that is taken, to tell that it is larger.
std::size_t tune_bytes_worth_reading(std::span<const std::uint8_t>) {
    return largest_tune_file + 1;
}

// What a packed dump plays on: an Atari ST's chip, 50 frames a second.
constexpr std::uint32_t packed_dump_clock_hz = 2'000'000;
constexpr std::uint32_t packed_dump_rate_hz = 50;

// Where a YM2! file starts a drum: bit 7 of register 10, its number in the bits below.
constexpr std::size_t ym2_drum_register = 10;
constexpr std::uint8_t ym2_drum_bit = 0x80;

// What a packed dump keeps of a tune: each of the 14 chip registers' values cut in place
// to the bits that the dump holds for it. Counts in dropped what it cuts and what else of
// the tune the dump cannot hold.
void keep_what_a_dump_holds(tune& tune, dropped_parts& dropped) {
    const retuning retuned = dropped.retuned;
    dropped = dropped_parts{};
    dropped.retuned = retuned;
    const bool extended = tune.format == tune_format::ym5 || tune.format == tune_format::ym6;
    for (std::size_t f = 0; f < tune.frame_count; ++f) {
        bool high_bits = false;
        bool drum = false;
        for (std::size_t r = 0; r < REGTHAW_REGISTER_COUNT; ++r) {
            std::uint8_t& value = tune.registers[r][f];
            const auto kept = static_cast<std::uint8_t>(
                value & ((1u << regthaw_register_width(static_cast<unsigned>(r))) - 1));
            if (value == kept) {
                continue;
            }
            if (tune.format == tune_format::ym2 && r == ym2_drum_register &&
                (value & ym2_drum_bit) != 0) {
                drum = true;
                high_bits = high_bits || (value & ~ym2_drum_bit) != kept;
            } else {
                high_bits = true;
            }
            value = kept;
        }
        if (extended) {
            const bool effects =
                high_bits || tune.registers[14][f] != 0 || tune.registers[15][f] != 0;
            dropped.frames_with_effects += effects ? 1 : 0;
        } else {
            dropped.frames_with_high_bits += high_bits ? 1 : 0;
            dropped.frames_with_drums += drum ? 1 : 0;
        }
    }
    dropped.digidrum_count = tune.digidrum_count;
    dropped.digidrum_bytes = tune.digidrum_bytes;
    dropped.losses = tune.losses;
    for (const tune_text& piece : tune.text) {
        dropped.text_fields.push_back(piece.field);
    }
    dropped.loop_frame = tune.loop_frame;
    dropped.clock_dropped = tune.clock_hz != packed_dump_clock_hz;
    dropped.clock_hz = tune.clock_hz;
    dropped.rate_from_writes = tune.rate_from_writes;
    dropped.rate_assumed = tune.rate_assumed;
    dropped.rate_dropped = tune.rate_hz != packed_dump_rate_hz;
    dropped.rate_hz = tune.rate_hz;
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

// Retunes the tune as the arguments ask: its frames resampled to their rate (a VGM file's
// are read at it already), then its periods rescaled to their clock; what that does is
// noted in dropped (which keep_what_a_dump_holds fills in after, keeping these notes).
status_code retune_on_request(tune& tune, const freeze_arguments& arguments, retuning& done,
                              status_details& details) {
    done = retuning{};
    if (arguments.rate_hz != 0 && tune.rate_hz != arguments.rate_hz) {
        done.resampled_from_hz = tune.rate_hz;
        done.frames_before = tune.frame_count;
        const std::uint64_t frames =
            (std::uint64_t{tune.frame_count} * arguments.rate_hz + tune.rate_hz - 1) / tune.rate_hz;
        if (frames > REGTHAW_MAX_FRAMES || tune.frame_count > tune.registers[0].size()) {
            details.number = std::max<std::uint64_t>(frames, REGTHAW_MAX_FRAMES + 1u);
            return status_code::too_many_frames;
        }
        if (!resample_rate(tune, arguments.rate_hz)) {
            return status_code::out_of_memory;
        }
    }
    if (arguments.clock_hz != 0 && tune.clock_hz != arguments.clock_hz) {
        done.retuned_from_hz = tune.clock_hz;
        done.clamped_periods = retune_clock(tune, arguments.clock_hz);
    }
    return status_code::ok;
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
        if (const status_code retuned =
                retune_on_request(tune, arguments, dropped.retuned, details);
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
