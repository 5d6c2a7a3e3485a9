// A tune file's bytes made the packed dump that regfreeze writes: read, retuned, cut to what
// a dump keeps, and packed in the fewest bits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dump_keeps.hpp"
#include "status.hpp"
#include "tune.hpp"

// A frequency that the user gives for option ("--clock", "--rate"): a whole number of Hz from
// 1 to 4294967295 in decimal digits alone, into hz. Returns ok, or bad_option_value with the
// option, a tab and text in details.
status_code take_hz(std::string_view option, std::string_view text, std::uint32_t& hz,
                    status_details& details);

// Packs the 14 chip registers of tune, each value already cut to its register's width,
// into packed in the fewest bits. Returns ok; out_of_memory; packing_failed, with the
// library's status in details, on any other result of the encoder.
status_code pack_tune(const tune& tune, std::vector<std::uint8_t>& packed, status_details& details);

// Reads the tune file in bytes (any kind that the readers take, told by its content),
// retunes it to clock_hz and rate_hz (0: as it is), cuts it to what a packed dump keeps,
// counting in dropped what that drops, and packs it. tune is left as packed. Returns ok or
// regfreeze's status for what failed, details filled in for its message; out_of_memory may
// also come as std::bad_alloc, where the build has exceptions.
status_code freeze_tune(std::span<const std::uint8_t> bytes, std::uint32_t clock_hz,
                        std::uint32_t rate_hz, tune& tune, dropped_parts& dropped,
                        std::vector<std::uint8_t>& packed, status_details& details);
