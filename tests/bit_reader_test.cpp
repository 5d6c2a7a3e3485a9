// The bit reader: fields across bytes, the bits past the end, and the tail it moves onto.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bit_reader.hpp"
#include "test_support.hpp"

using namespace regthaw_core;

namespace {

struct field_case {
    std::string name;
    friend void PrintTo(const field_case& c, std::ostream* os) { *os << c.name; }
    bytes stream;
    std::vector<unsigned> widths;
    std::vector<std::uint32_t> expected; // bits past the end read as 1
    bool past_end = false;               // once a bit came from past the end
};

std::vector<std::uint32_t> read_fields(const bytes& stream, const std::vector<unsigned>& widths,
                                       bool& past_end) {
    bit_reader reader;
    start_bit_reader(reader, stream);
    std::vector<std::uint32_t> values;
    for (const unsigned width : widths) {
        values.push_back(read_bits(reader, width));
    }
    past_end = read_past_end(reader);
    return values;
}

class fields_read_from_bytes : public testing::TestWithParam<field_case> {};

TEST_P(fields_read_from_bytes, give_the_bits_most_significant_first_and_tell_the_end) {
    const field_case& c = GetParam();
    bool past_end = false;
    EXPECT_EQ(read_fields(c.stream, c.widths, past_end), c.expected);
    EXPECT_EQ(past_end, c.past_end);
}

INSTANTIATE_TEST_SUITE_P(
    bit_reader, fields_read_from_bytes,
    testing::Values(
        field_case{
            "a5_as_eight_single_bits", {0xA5}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 1}},
        field_case{"a5_as_one_byte", {0xA5}, {8}, {165}},
        field_case{"a5_as_three_then_five_bits", {0xA5}, {3, 5}, {5, 5}},
        // 0001 | 0010 0011 | 0100: the middle field straddles the two bytes.
        field_case{"fields_straddle_bytes", {0x12, 0x34}, {4, 8, 4}, {1, 0x23, 4}},
        field_case{"zero_bit_reads_return_zero", {0xFF}, {0, 8, 0}, {0, 255, 0}},
        field_case{"zero_bit_reads_of_an_empty_source_read_nothing", {}, {0, 0}, {0, 0}},
        // Only the first 3 bits of the last byte are needed: the rest is never used.
        field_case{"leftover_bits_of_the_last_byte_are_fine", {0xC0}, {3}, {6}},
        field_case{"empty_source", {}, {1}, {1}, true},
        field_case{"one_bit_past_one_byte", {0x00}, {8, 1}, {0, 1}, true},
        field_case{"field_half_past_the_end", {0x00}, {4, 8}, {0, 0x0F}, true},
        field_case{"one_bit_past_nine_bytes",
                   bytes(9, 0),
                   {8, 8, 8, 8, 8, 8, 8, 8, 8, 1},
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                   true}),
    case_name{});

TEST(bit_reader, reading_far_past_the_end_goes_on_with_1_bits_and_stays_past_it) {
    const bytes stream = {0x00};
    bit_reader reader;
    start_bit_reader(reader, stream);
    EXPECT_EQ(read_bits(reader, 8), 0u);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(read_bits(reader, 7), 0x7Fu) << "read " << i;
    }
    EXPECT_TRUE(read_past_end(reader));
}

// Reads random streams of every length up to a few thousand bytes, in random field widths,
// and checks every field against the bits picked out one at a time, and that the end is
// told exactly: the last field of the source is not past it, one bit more is. The
// lengths take the reader both through the source itself and through its padded copy of
// the last bytes.
TEST(bit_reader, random_streams_in_random_widths_match_bit_by_bit_reading) {
    std::mt19937 random(20261222);
    for (std::size_t length = 0; length < 3000; length += 1 + length / 8) {
        bytes stream(length);
        for (auto& b : stream) {
            b = static_cast<std::uint8_t>(random());
        }
        bit_reader reader;
        start_bit_reader(reader, stream);
        const std::size_t total_bits = stream.size() * 8 - random() % 8 * (length > 0 ? 1 : 0);
        std::size_t position = 0;
        while (position < total_bits) {
            const unsigned width = std::min<unsigned>(static_cast<unsigned>(random() % 9),
                                                      static_cast<unsigned>(total_bits - position));
            std::uint32_t expected = 0;
            for (unsigned i = 0; i < width; ++i, ++position) {
                const unsigned bit =
                    static_cast<unsigned>(stream[position / 8] >> (7 - position % 8)) & 1u;
                expected = expected << 1 | bit;
            }
            ASSERT_EQ(read_bits(reader, width), expected) << "at bit " << position;
        }
        EXPECT_FALSE(read_past_end(reader)) << "length " << length;
        // The rest of the last byte, then one bit past it.
        read_bits(reader, static_cast<unsigned>(stream.size() * 8 - position));
        EXPECT_FALSE(read_past_end(reader)) << "length " << length;
        EXPECT_EQ(read_bits(reader, 1), 1u);
        EXPECT_TRUE(read_past_end(reader)) << "length " << length;
    }
}

} // namespace
