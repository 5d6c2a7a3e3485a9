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

using namespace regthaw_core;

namespace {

enum class packing_mode { shortest, varied };

bytes packed(const register_frames& frames, packing_mode mode, std::uint64_t seed = 1) {
    bytes out;
    const auto frame_count = static_cast<std::uint16_t>(frames[0].size());
    EXPECT_EQ(mode == packing_mode::shortest
                  ? write_fewest_bits(planes_of(frames), frame_count, out)
                  : write_varied_packed_dump(planes_of(frames), frame_count, seed, out),
              packing_status::ok);
    return out;
}

// Decodes file with the tool's decoder and with the plain model, and checks that both
// give back frames. Returns the census of codes that the file used.
code_census expect_round_trip(const bytes& file, const register_frames& frames) {
    const auto frame_count = frames[0].size();
    const decoded_dump dump = decode_file(file);
    EXPECT_EQ(dump.status, decode_status::ok);
    EXPECT_EQ(dump.frame_count, frame_count);
    const plain_decoding plain = decode_plainly(file);
    EXPECT_FALSE(plain.truncated);
    for (std::size_t r = 0; r < register_count && dump.status == decode_status::ok; ++r) {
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

// The fewest bits that code one register's frames, found by a search of the tests' own:
// the shortest path through the states (block, row, current value), with an edge for
// every code that the format has and the frames allow, and copies carried out value by
// value on a plane of their own.
std::size_t fewest_bits_by_search(const bytes& frames, unsigned width) {
    constexpr std::size_t rows = 128;
    constexpr std::size_t values = 256;
    constexpr std::size_t none = SIZE_MAX / 2;
    const std::size_t frame_count = frames.size();
    const std::size_t blocks = (frame_count + rows - 1) / rows;
    // at_block[v]: the fewest bits that reach the next block's start with current value v.
    std::vector<std::size_t> at_block(values, none);
    at_block[0] = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t base = b * rows;
        const bool last = b + 1 == blocks;
        // A row holds its frame, or anything past the last frame.
        auto fits = [&](std::size_t global_row, std::size_t v) {
            return global_row >= frame_count || frames[global_row] == v;
        };
        std::vector<std::size_t> next_block(values, none);
        // in_block[row][v]: rows 0 to row - 1 coded, current value v.
        std::vector<std::vector<std::size_t>> in_block(rows + 1,
                                                       std::vector<std::size_t>(values, none));
        for (std::size_t v = 0; v < values; ++v) {
            if (at_block[v] == none) {
                continue;
            }
            bool all_v = true;
            for (std::size_t row = 0; row < rows; ++row) {
                all_v = all_v && fits(base + row, v);
            }
            if (all_v) { // an unchanged block
                next_block[v] = std::min(next_block[v], at_block[v] + 1);
            }
            in_block[0][v] = std::min(in_block[0][v], at_block[v] + 1);
        }
        for (std::size_t row = 0; row < rows; ++row) {
            std::size_t cheapest = none;
            for (std::size_t v = 0; v < values; ++v) {
                const std::size_t here = in_block[row][v];
                if (here == none) {
                    continue;
                }
                cheapest = std::min(cheapest, here);
                if (fits(base + row, v)) { // a repeat
                    in_block[row + 1][v] = std::min(in_block[row + 1][v], here + 1);
                }
            }
            if (cheapest == none) {
                continue;
            }
            const std::size_t literal = base + row < frame_count ? frames[base + row] : 0;
            in_block[row + 1][literal] = std::min(in_block[row + 1][literal], cheapest + 2 + width);
            // The decoder's plane around the copy: the 128 rows before it (0 before frame
            // 0, and anything past the last frame: 0 too), then the rows that it writes,
            // one by one.
            std::array<std::size_t, 128 + 128> before{};
            for (std::size_t k = 0; k < 128; ++k) {
                const std::size_t global = base + row + k;
                before[k] = global >= 128 && global - 128 < frame_count ? frames[global - 128] : 0;
            }
            for (std::size_t distance = 1; distance <= 128; ++distance) {
                std::array<std::size_t, 128 + 128> plane = before;
                for (std::size_t count = 1; count <= 128; ++count) {
                    const std::size_t to = base + row + count - 1;
                    if (to >= frame_count + 128) {
                        break; // the plane's end: the copy goes no further
                    }
                    const std::size_t at = 128 + count - 1;
                    const std::size_t v = to < distance ? 0 : plane[at - distance];
                    plane[at] = v;
                    if (row + count <= rows && !fits(to, v)) {
                        break;
                    }
                    std::size_t& target = row + count < rows    ? in_block[row + count][v]
                                          : row + count == rows ? in_block[rows][v]
                                                                : next_block[v];
                    target = std::min(target, cheapest + 16);
                }
            }
        }
        for (std::size_t v = 0; v < values; ++v) {
            next_block[v] = std::min(next_block[v], in_block[rows][v]);
        }
        at_block = next_block;
        if (last) {
            break;
        }
    }
    return blocks == 0 ? 0 : *std::min_element(at_block.begin(), at_block.end());
}

// Tunes of a few blocks made to need what only a choice across blocks finds: copies that
// run past row 127 and leave the next block's first frame, repeats at row 0 and unchanged
// blocks after such a copy.
struct across_blocks_case {
    std::string name;
    register_frames frames;
};

void PrintTo(const across_blocks_case& c, std::ostream* out) {
    *out << c.name;
}

// Every register holds make(f, r) in frame f, cut to its width.
template <class Make>
register_frames frames_made(std::size_t frame_count, Make make) {
    register_frames frames;
    for (std::size_t r = 0; r < register_count; ++r) {
        frames[r].resize(frame_count);
        for (std::size_t f = 0; f < frame_count; ++f) {
            frames[r][f] = static_cast<std::uint8_t>(make(f, r) & ((1u << register_widths[r]) - 1));
        }
    }
    return frames;
}

std::vector<across_blocks_case> across_blocks_cases() {
    std::vector<across_blocks_case> cases;
    // An 8-value pattern through block 0 that holds one of its values through block 1: a
    // copy running past row 127 makes block 1 unchanged.
    cases.push_back(
        {"pattern_then_one_of_its_values_held", frames_made(256, [](std::size_t f, std::size_t r) {
             return f < 128 ? (f % 8) * 3 + r : 5 * 3 + r;
         })});
    // The same, the held value a partial block long and the pattern's period 3.
    cases.push_back(
        {"pattern_then_a_short_last_block", frames_made(200, [](std::size_t f, std::size_t r) {
             return f < 128 ? f % 3 + 1 + r : 2 + r;
         })});
    // Values that hold across block edges, so that row 0 repeats.
    cases.push_back({"holds_across_block_edges", frames_made(384, [](std::size_t f, std::size_t r) {
                         return (f + 40 * r) / 60;
                     })});
    // A pattern whose next value is the next block's, then the pattern again.
    cases.push_back(
        {"pattern_runs_on_then_returns", frames_made(384, [](std::size_t f, std::size_t r) {
             return f >= 128 && f < 256 ? (128 % 5) + r : f % 5 + r;
         })});
    // Few values, held for random lengths: every kind of code, fixed seeds.
    for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937_64 random(seed);
        std::array<unsigned, register_count> value{};
        std::array<std::size_t, register_count> left{};
        cases.push_back({"few_values_seed_" + std::to_string(seed),
                         frames_made(300, [&](std::size_t, std::size_t r) {
                             if (left[r] == 0) {
                                 value[r] = static_cast<unsigned>(random() % 3);
                                 left[r] = 1 + random() % (seed < 3 ? 40 : 200);
                             }
                             --left[r];
                             return value[r];
                         })});
    }
    return cases;
}

class across_blocks : public testing::TestWithParam<across_blocks_case> {};

TEST_P(across_blocks, the_writer_takes_the_fewest_bits_that_a_search_finds) {
    const register_frames& frames = GetParam().frames;
    const bytes file = packed(frames, packing_mode::shortest);
    expect_round_trip(file, frames);
    std::size_t fewest = 0;
    for (std::size_t r = 0; r < register_count; ++r) {
        fewest += fewest_bits_by_search(frames[r], register_widths[r]);
    }
    EXPECT_EQ(decode_plainly(file).stream_bits, fewest);
}

INSTANTIATE_TEST_SUITE_P(tunes, across_blocks, testing::ValuesIn(across_blocks_cases()),
                         case_name{});

TEST(writer, refuses_frames_that_the_format_cannot_hold) {
    register_frames frames = random_frames(10, 3);
    frames[1][9] = 0x10; // register 1 holds 4 bits
    bytes out;
    EXPECT_EQ(write_fewest_bits(planes_of(frames), 10, out), packing_status::value_too_wide);
    frames[1][9] = 0x0F;
    EXPECT_EQ(write_fewest_bits(planes_of(frames), 11, out), packing_status::plane_too_short);
    EXPECT_EQ(write_fewest_bits(planes_of(frames), 10, out), packing_status::ok);
}

} // namespace
