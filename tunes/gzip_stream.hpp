// Gzip streams, as VGZ files are: VGM files packed whole by gzip, known by their magic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tune_status.hpp"

// Whether bytes start with gzip's magic.
bool is_gzip_stream(std::span<const std::uint8_t> bytes);

// Unpacks the gzip stream in packed into out, no more than most bytes. Returns ok;
// too_large, with the limit in details, when it unpacks to more; gzip_damaged when it is
// not a whole gzip stream; out_of_memory.
tune_status gunzip(std::span<const std::uint8_t> packed, std::size_t most,
                   std::vector<std::uint8_t>& out, tune_details& details);
