// A coder of packed dumps for the tests: at each row, a seeded random choice among every
// code that gives the same frames, so that a stream takes every path of the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "packed_dump_writer.hpp"

// write_packed_dump with a random coding; the same for the same seed.
packing_status write_varied_packed_dump(const frame_planes& planes, std::uint16_t frame_count,
                                        std::uint64_t seed, std::vector<std::uint8_t>& out);
