#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bit_reader.hpp"
#include "test_support.hpp"

namespace {

struct field_case {
    std::string name;
    friend void PrintTo(const field_case& c, std::ostream* os) { *os << c.name; }
    bytes stream;
    std::vector<unsigned> widths;
    std::vector<std::uint32_t> expected;              // bits past the end read as 1
    bit_reader_status status = bit_reader_status::ok; // truncated once a bit came from past it
};

std::vector<std::uint32_t> read_fields(const bytes& stream, const std::vector<unsigned>& widths,
                                       bit_reader_status& status) {
    const auto source = open_memory(stream);
    bit_reader reader;
    start_bit_reader(reader, source->stream.get());
    std::vector<std::uint32_t> values;
    for (const unsigned width : widths) {
        values.push_back(read_bits(reader, width));
    }
    status = reader_status(reader);
    return values;
}

class fields_read_from_bytes : public testing::TestWithParam<field_case> {};

TEST_P(fields_read_from_bytes, give_the_bits_most_significant_first_and_report_the_end) {
    const field_case& c = GetParam();
    bit_reader_status status{};
    EXPECT_EQ(read_fields(c.stream, c.widths, status), c.expected);
    EXPECT_EQ(status, c.status);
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
        // Only the first 3 bits of the last byte are needed: the rest is never used.
        field_case{"leftover_bits_of_the_last_byte_are_fine", {0xC0}, {3}, {6}},
        field_case{"empty_source", {}, {1}, {1}, bit_reader_status::truncated},
        field_case{"one_bit_past_one_byte", {0x00}, {8, 1}, {0, 1}, bit_reader_status::truncated},
        field_case{
            "field_half_past_the_end", {0x00}, {4, 8}, {0, 0x0F}, bit_reader_status::truncated},
        field_case{"one_bit_past_nine_bytes",
                   bytes(9, 0),
                   {8, 8, 8, 8, 8, 8, 8, 8, 8, 1},
                   {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                   bit_reader_status::truncated}),
    case_name{});

TEST(bit_reader, zero_bit_read_fetches_nothing_even_from_an_empty_source) {
    bit_reader_status status{};
    EXPECT_EQ(read_fields({}, {0, 0}, status), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(status, bit_reader_status::ok);
}

TEST(bit_reader, first_bit_comes_from_where_the_stream_stands) {
    // The header has already been taken from the stream: the first bit is byte 2's.
    const auto source = open_memory({0x01, 0x00, 0x80});
    ASSERT_EQ(read_frame_count(source->stream.get()).frame_count, 1);
    bit_reader reader;
    start_bit_reader(reader, source->stream.get());
    EXPECT_EQ(read_bits(reader, 1), 1u);
}

TEST(bit_reader, truncation_stays_reported_while_reading_goes_on) {
    const auto source = open_memory({0x00});
    bit_reader reader;
    start_bit_reader(reader, source->stream.get());
    for (int i = 0; i < 1000; ++i) {
        read_bits(reader, 8);
    }
    EXPECT_EQ(reader_status(reader), bit_reader_status::truncated);
}

TEST(bit_reader, source_that_cannot_be_read_is_a_read_error) {
    const stream_handle directory{std::fopen(".", "rb")};
    ASSERT_TRUE(directory);
    bit_reader reader;
    start_bit_reader(reader, directory.get());
    read_bits(reader, 1);
    EXPECT_EQ(reader_status(reader), bit_reader_status::read_error);
}

// Reads a long random stream in random field widths and checks every field against the
// bits picked out one at a time. The stream spans several of the reader's chunks and
// ends in a part-used byte.
TEST(bit_reader, long_stream_in_random_widths_matches_bit_by_bit_reading) {
    std::mt19937 random(20261222);
    bytes stream(3 * bit_reader_chunk_size + 5);
    for (auto& b : stream) {
        b = static_cast<std::uint8_t>(random());
    }
    const auto source = open_memory(stream);
    bit_reader reader;
    start_bit_reader(reader, source->stream.get());
    const std::size_t total_bits = stream.size() * 8 - 3;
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
    EXPECT_EQ(reader_status(reader), bit_reader_status::ok);
}

} // namespace
