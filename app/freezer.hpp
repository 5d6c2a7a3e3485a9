// regfreeze's run: one tune in (a YM, VTX, PSG or VGM file, raw or in an LHA archive), one
// packed register dump out, retuned to a clock and a rate on request.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dump_keeps.hpp"
#include "status.hpp"
#include "tune_packing.hpp"
#include "ym_file.hpp"

inline constexpr std::string_view regfreeze_usage =
    "Usage: regfreeze [--clock HZ] [--rate HZ] source destination.prd\n"
    "Reads YM2! to YM6!, VTX, PSG, VGM and VGZ files, raw or in an LHA archive.\n";

// What regfreeze is told: the two paths, and the clock and rate to retune to (0: none).
struct freeze_arguments {
    const char* source = nullptr;
    const char* destination = nullptr;
    std::uint32_t clock_hz = 0;
    std::uint32_t rate_hz = 0;
};

// Takes the options (--clock HZ, --rate HZ, each also as --clock=HZ; -- ends them), then
// exactly two paths. Returns ok; usage; bad_option_value, with the option and what it was
// given in details.
status_code parse_freeze_arguments(int argc, const char* const* argv, freeze_arguments& arguments,
                                   status_details& details);

// Checks the arguments (program name, options, source path, destination path), reads the
// whole source, retunes it as the options ask, packs its 14 chip registers in the fewest bits, says
// what the packed dump could not hold (left in dropped), and only then creates or replaces the
// destination. If that cannot be said, the destination is left as it was. details fill in a
// failure's message.
status_code run_regfreeze(int argc, const char* const* argv, dropped_parts& dropped,
                          status_details& details);
