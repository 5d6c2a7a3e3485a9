// The tests' frames and their codings: random frames, the library's fewest-bits dump of
// them in a byte vector, and a coder of the tests' own that makes, at each row, a seeded
// random choice among every code that gives the same frames, so that a stream takes every
// path of the decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "demo_tune.hpp"
#include "packed_dump_writer.hpp"
#include "register_planes.hpp"

using namespace regthaw_core;

// Frames of random values, each uniform over its register's width; the same for the same
// seed.
register_frames random_frames(std::uint16_t frame_count, std::uint64_t seed);

// The frames as the packed dump writer takes them: as many rows as the shortest register.
const_register_planes planes_of(const register_frames& frames);

// write_packed_dump into out, which it makes the dump's size.
packing_status write_fewest_bits(const const_register_planes& planes, std::uint16_t frame_count,
                                 std::vector<std::uint8_t>& out);

// A dump with a random coding; the same for the same seed.
packing_status write_varied_packed_dump(const const_register_planes& planes,
                                        std::uint16_t frame_count, std::uint64_t seed,
                                        std::vector<std::uint8_t>& out);
