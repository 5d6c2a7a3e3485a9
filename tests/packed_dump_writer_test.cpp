// The writer's packed dumps decode back to the frames they were made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "demo_tune.hpp"
#include "packed_dump_writer.hpp"
#include "plain_model.hpp"
#include "test_support.hpp"
#include "varied_coding.hpp"

namespace {

enum class packing_mode { shortest, varied };

bytes packed(const register_frames& frames, packing_mode mode, std::uint64_t seed = 1) {
    bytes out;
    const auto frame_count = static_cast<std::uint16_t>(frames[0].size());
    EXPECT_EQ(mode == packing_mode::shortest
                  ? write_packed_dump(planes_of(frames), frame_count, out)
                  : write_varied_packed_dump(planes_of(frames), frame_count, seed, out),
              packing_status::ok);
    return out;
}

// Decodes file with the tool's decoder and with the plain model, and checks that both
// give back frames. Returns the census of codes that the file used.
code_census expect_round_trip(const bytes& file, const register_frames& frames) {
    const auto frame_count = frames[0].size();
    const decoded_dump dump = decode_file(file);
    EXPECT_EQ(dump.status, status_code::ok);
    EXPECT_EQ(dump.planes.frame_count, frame_count);
    const plain_decoding plain = decode_plainly(file);
    EXPECT_FALSE(plain.truncated);
    for (std::size_t r = 0; r < register_count && dump.status == status_code::ok; ++r) {
        EXPECT_EQ(plane_rows(dump, r, 0, frame_count), frames[r]) << "register " << r;
        EXPECT_EQ(bytes(plain.planes[r].begin(),
                        plain.planes[r].begin() + static_cast<std::ptrdiff_t>(frame_count)),
                  frames[r])
            << "register " << r << " in the plain model";
    }
    return plain.census;
}

struct round_trip_case {
    std::string name;
    std::uint16_t frame_count;
    bool music; // the demo tune; otherwise random values
};

void PrintTo(const round_trip_case& c, std::ostream* out) {
    *out << c.name;
}

class writer_round_trip : public testing::TestWithParam<round_trip_case> {};

TEST_P(writer_round_trip, both_modes_decode_back_and_the_shortest_is_never_longer) {
    const round_trip_case& c = GetParam();
    const register_frames frames =
        c.music ? compose_demo_tune(c.frame_count) : random_frames(c.frame_count, 11);
    const bytes shortest = packed(frames, packing_mode::shortest);
    expect_round_trip(shortest, frames);
    // Three seeds, or one for the long cases.
    const std::vector<std::uint64_t> seeds =
        c.frame_count > 4000 ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{1, 2, 3};
    for (const std::uint64_t seed : seeds) {
        const bytes varied = packed(frames, packing_mode::varied, seed);
        expect_round_trip(varied, frames);
        EXPECT_LE(shortest.size(), varied.size()) << "seed " << seed;
    }
}

std::vector<round_trip_case> round_trip_cases() {
    std::vector<round_trip_case> cases;
    for (const std::uint16_t frame_count :
         std::array<std::uint16_t, 9>{0, 1, 127, 128, 129, 255, 256, 3000, 65535}) {
        for (const bool music : {false, true}) {
            cases.push_back(
                {(music ? "music_" : "random_") + std::to_string(frame_count), frame_count, music});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(frame_counts, writer_round_trip, testing::ValuesIn(round_trip_cases()),
                         case_name{});

TEST(writer, varied_mode_takes_every_path_of_the_decoder) {
    code_census total;
    for (const bool music : {false, true}) {
        const register_frames frames = music ? compose_demo_tune(3000) : random_frames(3000, 5);
        const code_census c = expect_round_trip(packed(frames, packing_mode::varied, 9), frames);
        total.unchanged_blocks += c.unchanged_blocks;
        total.repeats += c.repeats;
        total.literals += c.literals;
        total.copies += c.copies;
        total.overlapping_copies += c.overlapping_copies;
        total.copies_from_last_block += c.copies_from_last_block;
        total.copies_before_frame_0 += c.copies_before_frame_0;
        total.copies_past_block_end += c.copies_past_block_end;
    }
    EXPECT_GT(total.unchanged_blocks, 0u);
    EXPECT_GT(total.repeats, 0u);
    EXPECT_GT(total.literals, 0u);
    EXPECT_GT(total.copies, 0u);
    EXPECT_GT(total.overlapping_copies, 0u);
    EXPECT_GT(total.copies_from_last_block, 0u);
    EXPECT_GT(total.copies_before_frame_0, 0u);
    EXPECT_GT(total.copies_past_block_end, 0u);
}

TEST(writer, varied_mode_depends_on_its_seed_alone) {
    const register_frames frames = compose_demo_tune(500);
    EXPECT_EQ(packed(frames, packing_mode::varied, 4), packed(frames, packing_mode::varied, 4));
    EXPECT_NE(packed(frames, packing_mode::varied, 4), packed(frames, packing_mode::varied, 5));
}

// Register 0 takes the values below; the 13 others stay 0 and cost one bit a block.
struct shortest_case {
    std::string name;
    std::vector<std::uint8_t> register_0;
    std::size_t file_bytes; // the header, then the bits rounded up to whole bytes
};

void PrintTo(const shortest_case& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(i);
    }
    return v;
}

std::vector<std::uint8_t> cycle_1_to_4(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(1 + i % 4);
    }
    return v;
}

std::vector<std::uint8_t> twice(std::vector<std::uint8_t> v) {
    v.insert(v.end(), v.begin(), v.end());
    return v;
}

class shortest_mode : public testing::TestWithParam<shortest_case> {};

TEST_P(shortest_mode, takes_the_fewest_bits) {
    const shortest_case& c = GetParam();
    register_frames frames;
    for (auto& plane : frames) {
        plane.assign(c.register_0.size(), 0);
    }
    frames[0] = c.register_0;
    const bytes file = packed(frames, packing_mode::shortest);
    expect_round_trip(file, frames);
    EXPECT_EQ(file.size(), c.file_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    register_0, shortest_mode,
    testing::Values(
        // 1 unchanged block bit: 14 bits
        shortest_case{"all_zero_is_an_unchanged_block", std::vector<std::uint8_t>(128, 0), 2 + 2},
        // 1 + repeat of 0 + 127 literals of 10 bits, + 13: 1285 bits
        shortest_case{"distinct_values_are_literals", ramp(128), 2 + 161},
        // 1 + 4 literals + one copy at distance 4 of 124 rows, + 13: 70 bits
        shortest_case{"a_cycle_is_its_first_turn_and_a_copy", cycle_1_to_4(128), 2 + 9},
        // 1 + literal + one copy over the 127 rows past the last frame, + 13: 40 bits
        shortest_case{"rows_past_the_last_frame_cost_at_most_a_copy", {5}, 2 + 5},
        // 1 + literal + a copy at distance 1 of 127 rows, then an unchanged block;
        // + 2 x 13: 54 bits
        shortest_case{"a_held_value_is_one_copy_then_unchanged_blocks",
                      std::vector<std::uint8_t>(256, 7), 2 + 7},
        // 1285 bits for the first block as above, then 1 + a copy of the whole block at
        // offset 0; + 13: 1315 bits
        shortest_case{"a_repeated_block_is_one_copy_from_the_block_before", twice(ramp(128)),
                      2 + 165}),
    case_name{});

TEST(writer, refuses_frames_that_the_format_cannot_hold) {
    register_frames frames = random_frames(10, 3);
    frames[1][9] = 0x10; // register 1 holds 4 bits
    bytes out;
    EXPECT_EQ(write_packed_dump(planes_of(frames), 10, out), packing_status::value_too_wide);
    frames[1][9] = 0x0F;
    EXPECT_EQ(write_packed_dump(planes_of(frames), 11, out), packing_status::plane_too_short);
    EXPECT_EQ(write_packed_dump(planes_of(frames), 10, out), packing_status::ok);
}

} // namespace
