// A tune file's bytes made the packed dump that regfreeze writes: read, retuned, cut to what
// a dump keeps, and packed in the fewest bits; regfreeze, the page's module and the Python
// package's read() go through it alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dump_keeps.hpp"
#include "status.hpp"
#include "tune.hpp"
#include "tune_source.hpp"

// A frequency that the user gives for option ("--clock", "--rate"): a whole number of Hz from
// 1 to 4294967295 in decimal digits alone, into hz. Returns ok, or bad_option_value with the
// option, what it takes and text in details.
status_code take_hz(std::string_view option, std::string_view text, std::uint32_t& hz,
                    status_details& details);

// Packs the 14 chip registers of tune, each value already cut to its register's width,
// into packed in the fewest bits. Returns ok; out_of_memory; packing_failed, with the
// library's status in details, on any other result of the encoder.
status_code pack_tune(const tune& tune, std::vector<std::uint8_t>& packed, status_details& details);

// The most frames that a tune's file of the largest size read holds, 14 bytes a frame: the
// limit for those who take a tune's frames whole, beyond a dump's.
inline constexpr std::uint64_t most_tune_frames = largest_tune_file / chip_register_count;

// Reads the tune file in bytes (any kind that the readers take, told by its content),
// retunes it to clock_hz and rate_hz (0: as it is) and cuts it to what a packed dump keeps,
// counting in dropped what that drops; tune is left as a dump would hold it. Returns ok;
// source_too_large; reading_failed, with the readers' status in details (too_many_frames
// for more than most_frames frames, read or resampled); out_of_memory may also come as
// std::bad_alloc, where the build has exceptions.
status_code read_for_a_dump(std::span<const std::uint8_t> bytes, std::uint32_t clock_hz,
                            std::uint32_t rate_hz, std::uint64_t most_frames, tune& tune,
                            dropped_parts& dropped, status_details& details);

// The same for at most the 65535 frames of a dump, then packed: what regfreeze writes. tune
// is left as packed. Returns ok or read_for_a_dump's status, details filled in for its
// message, or pack_tune's.
status_code freeze_tune(std::span<const std::uint8_t> bytes, std::uint32_t clock_hz,
                        std::uint32_t rate_hz, tune& tune, dropped_parts& dropped,
                        std::vector<std::uint8_t>& packed, status_details& details);
