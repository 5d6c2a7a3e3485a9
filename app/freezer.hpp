// regfreeze's run: one YM file in (raw or in an LHA archive), one packed register dump out.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dropped.hpp"
#include "status.hpp"
#include "ym_file.hpp"

inline constexpr std::string_view regfreeze_usage =
    "Usage: regfreeze source.ym destination.prd\n"
    "Reads YM2!, YM3!, YM3b, YM5! and YM6! files, raw or in an LHA archive.\n";

// Checks the arguments (program name, source path, destination path), reads the whole
// source, packs its 14 chip registers in the fewest bits, says what the packed dump could
// not hold (left in dropped), and only then creates or replaces the destination. If that
// cannot be said, the destination is left as it was. details fill in a failure's message.
status_code run_regfreeze(int argc, const char* const* argv, dropped_parts& dropped,
                          status_details& details);

// Packs the 14 chip registers of tune, each value already cut to its register's width,
// into packed in the fewest bits. Returns ok; out_of_memory; packing_failed, with the
// library's status in details, on any other result of the encoder.
status_code pack_tune(const tune& tune, std::vector<std::uint8_t>& packed, status_details& details);
