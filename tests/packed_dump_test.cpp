#include <gtest/gtest.h>

#include <random>
#include <string>

#include "packed_dump.hpp"
#include "test_support.hpp"

namespace {

// Fixture pieces, as the bits that code them.
const std::string unchanged_block = "0";
const std::string row_codes = "1";
const std::string repeat = "0";

std::string literal(unsigned value, unsigned width = 8) {
    return "11" + field(value, width);
}

// A copy given by its fields, as stored.
std::string copy(unsigned offset, unsigned length) {
    return "10" + field(offset, 7) + field(length, 7);
}

// A copy given by what it means: count rows from distance rows back.
std::string copy_back(unsigned distance, unsigned count) {
    return copy(128 - distance, count - 1);
}

// One block in which register r has the given section and every other one is unchanged.
std::string block_with(std::size_t r, const std::string& section) {
    std::string block;
    for (std::size_t i = 0; i < register_count; ++i) {
        block += i == r ? section : unchanged_block;
    }
    return block;
}

std::string all_unchanged_blocks(std::size_t blocks) {
    return repeated(block_with(0, unchanged_block), blocks);
}

bytes counting_up(std::size_t count, unsigned first = 0) {
    bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(first + i));
    }
    return out;
}

// pattern over and over, cut to count bytes.
bytes cycle_bytes(const bytes& pattern, std::size_t count) {
    bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(pattern[i % pattern.size()]);
    }
    return out;
}

// Block 0 of register 0 holding the values 0 to 127, one literal each.
std::string rows_counting_up() {
    std::string section = row_codes;
    for (unsigned v = 0; v < 128; ++v) {
        section += literal(v);
    }
    return section;
}

struct register0_case {
    std::string name;
    friend void PrintTo(const register0_case& c, std::ostream* os) { *os << c.name; }
    std::uint16_t frame_count;
    std::vector<std::string> sections; // register 0's section in block 0, 1, ...
    bytes expected;                    // register 0 from frame 0 on
};

class register0_sections : public testing::TestWithParam<register0_case> {};

TEST_P(register0_sections, decode_to_the_expected_rows) {
    const register0_case& c = GetParam();
    std::string stream;
    for (const std::string& section : c.sections) {
        stream += block_with(0, section);
    }
    const decoded_dump dump = decode_file(packed_dump_file(c.frame_count, stream));
    ASSERT_EQ(dump.status, packed_status::ok);
    EXPECT_EQ(plane_rows(dump, 0, 0, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    copies_repeats_and_current_values, register0_sections,
    testing::Values(
        register0_case{"copy_with_distance_1_repeats_the_previous_row",
                       128,
                       {row_codes + literal(5) + copy_back(1, 127)},
                       bytes(128, 5)},
        register0_case{"copy_with_distance_2_cycles_the_last_two_rows",
                       128,
                       {row_codes + literal(1) + literal(2) + copy_back(2, 126)},
                       cycle_bytes({1, 2}, 128)},
        register0_case{"copy_longer_than_its_distance_cycles_the_last_rows",
                       128,
                       {row_codes + literal(1) + literal(2) + literal(3) + copy_back(3, 125)},
                       cycle_bytes({1, 2, 3}, 128)},
        register0_case{"copy_shorter_than_its_distance_moves_rows_once",
                       128,
                       {row_codes + literal(10) + literal(20) + literal(30) + literal(40) +
                        copy_back(4, 4) + copy_back(1, 120)},
                       join_bytes({{10, 20, 30, 40, 10, 20, 30, 40}, bytes(120, 40)})},
        register0_case{
            "repeats_take_the_current_value",
            128,
            {row_codes + literal(9) + repeat + repeat + repeat + literal(4) + copy_back(1, 123)},
            join_bytes({{9, 9, 9, 9}, bytes(124, 4)})},
        register0_case{"offset_0_copies_the_same_rows_of_the_previous_block",
                       256,
                       {rows_counting_up(), row_codes + copy(0, 127)},
                       join_bytes({counting_up(128), counting_up(128)})},
        register0_case{"copy_reaches_into_the_previous_block",
                       256,
                       {rows_counting_up(), row_codes + copy_back(3, 128)},
                       join_bytes({counting_up(128), cycle_bytes({125, 126, 127}, 128)})},
        register0_case{"current_value_carries_over_to_an_unchanged_block",
                       256,
                       {row_codes + literal(3) + copy_back(1, 127), unchanged_block},
                       bytes(256, 3)},
        // Rows 0 to 126 alternate 0x11, 0x22; a copy of 128 rows at row 127 spills
        // 127 rows into block 1 and ends on 0x11. Block 1 rewrites its rows, keeping
        // only that last value.
        register0_case{
            "copy_past_row_127_leaves_only_its_last_value_to_the_next_block",
            256,
            {row_codes + literal(0x11) + literal(0x22) + copy_back(2, 125) + copy_back(2, 128),
             unchanged_block},
            join_bytes({cycle_bytes({0x11, 0x22}, 128), bytes(128, 0x11)})},
        // Decisions for what the format leaves open.
        register0_case{"repeats_before_any_value_give_0",
                       128,
                       {row_codes + repeated(repeat, 128)},
                       bytes(128, 0)},
        register0_case{
            "unchanged_block_before_any_value_gives_0", 128, {unchanged_block}, bytes(128, 0)},
        // Row 2 copies from frame -1, which reads 0; rows 3 on copy as usual.
        register0_case{"copy_from_before_frame_0_reads_0_there",
                       128,
                       {row_codes + literal(9) + literal(4) + copy_back(3, 6) + copy_back(1, 120)},
                       join_bytes({{9, 4, 0, 9, 4, 0, 9, 4}, bytes(120, 4)})},
        register0_case{"copy_wholly_before_frame_0_gives_0_and_makes_it_current",
                       256,
                       {row_codes + literal(7) + copy(0, 126), unchanged_block},
                       join_bytes({{7}, bytes(255, 0)})},
        // Plane of 1 + 128 bytes: the last copy would reach row 254; it stops at row 128.
        register0_case{"copy_in_the_last_block_stops_at_the_plane_end",
                       1,
                       {row_codes + literal(5) + copy_back(1, 126) + copy_back(1, 128)},
                       bytes(129, 5)}),
    case_name{});

TEST(packed_dump, register_0_section_worked_through) {
    // 1 | 11 00001111 (literal 15) | 0 (repeat) | 10 1111111 1111101 (distance 1, 126 rows)
    const std::string section = "1 11 00001111 0 10 1111111 1111101";
    EXPECT_EQ(packed_bits(section), (bytes{0xe1, 0xeb, 0xff, 0xd0}));

    // Block 1 leaves register 0 unchanged, which shows its current value.
    const decoded_dump dump =
        decode_file(packed_dump_file(129, block_with(0, section) + block_with(0, unchanged_block)));
    ASSERT_EQ(dump.status, packed_status::ok);
    EXPECT_EQ(plane_rows(dump, 0, 0, 256), bytes(256, 15));
}

// For each register r: literal r, then a copy filling rows 1 to 127.
std::string two_frame_example_stream() {
    std::string stream;
    for (std::size_t r = 0; r < register_count; ++r) {
        stream +=
            row_codes + literal(static_cast<unsigned>(r), register_widths[r]) + copy(127, 126);
    }
    return stream;
}

TEST(packed_dump, whole_two_frame_file_worked_through) {
    const bytes file = packed_dump_file(2, two_frame_example_stream());
    ASSERT_EQ(file.size(), 47u);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 6), (bytes{0x02, 0x00, 0xe0, 0x17, 0xff, 0xdc}));

    const decoded_dump dump = decode_file(file);
    ASSERT_EQ(dump.status, packed_status::ok);
    for (std::size_t r = 0; r < register_count; ++r) {
        EXPECT_EQ(plane_rows(dump, r, 0, 128), bytes(128, static_cast<std::uint8_t>(r)))
            << "register " << r;
    }
}

TEST(packed_dump, literal_reads_each_registers_own_width) {
    // Literal values cut from 10110101: 4 bits give 1011, 5 bits 10110. A wrong width
    // would put every later section out of step.
    std::string stream;
    for (std::size_t r = 0; r < register_count; ++r) {
        const unsigned width = register_widths[r];
        stream += row_codes + literal(0xB5u >> (8 - width), width) + copy_back(1, 127);
    }
    const decoded_dump dump = decode_file(packed_dump_file(128, stream));
    ASSERT_EQ(dump.status, packed_status::ok);
    const std::array<std::uint8_t, register_count> expected = {
        0xB5, 0xB, 0xB5, 0xB, 0xB5, 0xB, 0x16, 0xB5, 0x16, 0x16, 0x16, 0xB5, 0xB5, 0xB5};
    for (std::size_t r = 0; r < register_count; ++r) {
        EXPECT_EQ(plane_rows(dump, r, 0, 128), bytes(128, expected[r])) << "register " << r;
    }
}

TEST(packed_dump, current_value_of_a_narrow_register_carries_over_blocks) {
    // Register 8 takes 5-bit literals.
    const decoded_dump dump = decode_file(packed_dump_file(
        256, block_with(8, row_codes + literal(7, 5) + copy(127, 126)) + block_with(8, "0")));
    ASSERT_EQ(dump.status, packed_status::ok);
    EXPECT_EQ(plane_rows(dump, 8, 0, 256), bytes(256, 7));
}

// A stream needs exactly the bits its codes call for: one byte fewer is truncated, any
// bytes more are ignored.
struct length_case {
    std::string name;
    friend void PrintTo(const length_case& c, std::ostream* os) { *os << c.name; }
    std::uint16_t frame_count;
    std::string stream;
    std::size_t bits;
};

class stream_length : public testing::TestWithParam<length_case> {};

TEST_P(stream_length, is_exactly_what_the_codes_need) {
    const length_case& c = GetParam();
    const bytes file = packed_dump_file(c.frame_count, c.stream);
    ASSERT_EQ(file.size(), 2 + (c.bits + 7) / 8);
    const std::size_t blocks = (std::size_t{c.frame_count} + 127) / 128;

    const decoded_dump whole = decode_file(file);
    ASSERT_EQ(whole.status, packed_status::ok);
    for (std::size_t r = 0; r < register_count; ++r) {
        const bytes rows = plane_rows(whole, r, 0, whole.planes.plane_length);
        EXPECT_EQ(std::count(rows.data(), rows.data() + 128 * blocks, untouched), 0)
            << "register " << r << " has rows left undecoded";
    }

    bytes longer = file;
    longer.insert(longer.end(), {0xFF, 0x00, 0xAB});
    const decoded_dump with_trailer = decode_file(longer);
    ASSERT_EQ(with_trailer.status, packed_status::ok);
    for (std::size_t r = 0; r < register_count; ++r) {
        EXPECT_EQ(plane_rows(with_trailer, r, 0, whole.planes.plane_length),
                  plane_rows(whole, r, 0, whole.planes.plane_length));
    }

    if (c.bits > 0) {
        const bytes shorter(file.begin(), file.end() - 1);
        EXPECT_EQ(decode_file(shorter).status, packed_status::truncated);
    }
}

INSTANTIATE_TEST_SUITE_P(
    packed_dump, stream_length,
    testing::Values(length_case{"no_frames_read_no_bits", 0, "", 0},
                    length_case{"one_frame_is_one_whole_block", 1, all_unchanged_blocks(1), 14},
                    length_case{"unchanged_block_costs_14_bits", 128, all_unchanged_blocks(1), 14},
                    length_case{"frame_129_starts_a_second_block", 129, all_unchanged_blocks(2),
                                28},
                    length_case{"largest_frame_count_is_512_blocks", 65535,
                                all_unchanged_blocks(512), 512 * 14},
                    length_case{"last_block_codes_all_128_rows", 1,
                                block_with(0, "1" + repeated("0", 128)), 1 + 128 + 13},
                    length_case{"register_0_worked_example", 1,
                                block_with(0, "1 11 00001111 0 10 1111111 1111101"), 28 + 13},
                    length_case{"two_frame_example", 2, two_frame_example_stream(), 354}),
    case_name{});

TEST(packed_dump, no_frames_leave_the_planes_untouched) {
    const decoded_dump dump = decode_file({0x00, 0x00, 0xFF});
    ASSERT_EQ(dump.status, packed_status::ok);
    for (std::size_t r = 0; r < register_count; ++r) {
        EXPECT_EQ(plane_rows(dump, r, 0, 128), bytes(128, untouched));
    }
}

TEST(packed_dump, largest_frame_count_decodes_its_last_frame) {
    // 511 unchanged blocks, then a last block whose register 13 holds 42: frame 65534 is
    // the 127th row of block 511.
    const decoded_dump dump = decode_file(packed_dump_file(
        65535, all_unchanged_blocks(511) + block_with(13, "1" + literal(42) + copy_back(1, 127))));
    ASSERT_EQ(dump.status, packed_status::ok);
    EXPECT_EQ(plane_rows(dump, 13, 65408, 128), bytes(128, 42));
    EXPECT_EQ(plane_rows(dump, 13, 65407, 1), bytes{0});
}

struct header_case {
    std::string name;
    friend void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }
    bytes file;
    packed_status status;
    std::uint16_t frame_count;
};

class frame_count_header : public testing::TestWithParam<header_case> {};

TEST_P(frame_count_header, is_two_bytes_low_first) {
    const header_case& c = GetParam();
    const auto source = open_memory(c.file);
    const frame_count_result header = read_frame_count(source->stream.get());
    EXPECT_EQ(header.status, c.status);
    if (c.status == packed_status::ok) {
        EXPECT_EQ(header.frame_count, c.frame_count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    packed_dump, frame_count_header,
    testing::Values(header_case{"empty_file_is_too_short", {}, packed_status::too_short, 0},
                    header_case{"one_byte_is_too_short", {0x05}, packed_status::too_short, 0},
                    header_case{"low_byte_first", {0x34, 0x12}, packed_status::ok, 0x1234},
                    header_case{"all_bits_set", {0xFF, 0xFF, 0x00}, packed_status::ok, 65535}),
    case_name{});

TEST(packed_dump, unreadable_source_is_a_read_error) {
    const stream_handle directory{std::fopen(".", "rb")};
    ASSERT_TRUE(directory);
    EXPECT_EQ(read_frame_count(directory.get()).status, packed_status::read_error);
}

// Random streams in which each bit is 1 with the given chance: few 1s make repeats and
// unchanged blocks, many make literals and long copies.
TEST(packed_dump, random_streams_decode_as_the_format_says) {
    std::mt19937 random(7);
    for (const double ones : {0.1, 0.5, 0.8, 0.97}) {
        std::bernoulli_distribution bit(ones);
        for (const std::uint16_t frame_count :
             std::array<std::uint16_t, 5>{1, 127, 128, 300, 1000}) {
            for (int trial = 0; trial < 10; ++trial) {
                bytes file = {static_cast<std::uint8_t>(frame_count & 0xFF),
                              static_cast<std::uint8_t>(frame_count >> 8)};
                const std::size_t length = std::uniform_int_distribution<std::size_t>(
                    0, std::size_t{frame_count} * 14 * 3)(random);
                for (std::size_t i = 0; i < length; ++i) {
                    unsigned b = 0;
                    for (int k = 0; k < 8; ++k) {
                        b = b << 1 | (bit(random) ? 1u : 0u);
                    }
                    file.push_back(static_cast<std::uint8_t>(b));
                }
                const plain_decoding expected = decode_plainly(file);
                const decoded_dump dump = decode_file(file);
                ASSERT_EQ(dump.status, expected.status);
                for (std::size_t r = 0; r < register_count; ++r) {
                    ASSERT_EQ(plane_rows(dump, r, 0, dump.planes.plane_length), expected.planes[r])
                        << "register " << r << ", frames " << frame_count << ", ones " << ones;
                }
            }
        }
    }
}

} // namespace
