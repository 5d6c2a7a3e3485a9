// The packed dump decoder on hand-written fixtures: each code, each section, the header,
// cut dumps and the bound, against the plain model.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "packed_dump.hpp"
#include "plain_model.hpp"
#include "test_support.hpp"

using namespace regthaw_core;

namespace {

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
    ASSERT_EQ(dump.status, decode_status::ok);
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
    ASSERT_EQ(dump.status, decode_status::ok);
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
    ASSERT_EQ(dump.status, decode_status::ok);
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
    ASSERT_EQ(dump.status, decode_status::ok);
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
    ASSERT_EQ(dump.status, decode_status::ok);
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
    ASSERT_EQ(whole.status, decode_status::ok);
    const plain_decoding plain = decode_plainly(file);
    ASSERT_FALSE(plain.truncated);
    for (std::size_t r = 0; r < register_count; ++r) {
        const bytes rows = plane_rows(whole, r, 0, 128 * blocks);
        EXPECT_EQ(std::count(plain.planes[r].begin(),
                             plain.planes[r].begin() + static_cast<std::ptrdiff_t>(128 * blocks),
                             unwritten_row),
                  0)
            << "register " << r << " has rows left undecoded";
        EXPECT_EQ(rows, bytes(plain.planes[r].begin(),
                              plain.planes[r].begin() + static_cast<std::ptrdiff_t>(128 * blocks)))
            << "register " << r;
    }

    bytes longer = file;
    longer.insert(longer.end(), {0xFF, 0x00, 0xAB});
    const decoded_dump with_trailer = decode_file(longer);
    ASSERT_EQ(with_trailer.status, decode_status::ok);
    for (std::size_t r = 0; r < register_count; ++r) {
        EXPECT_EQ(plane_rows(with_trailer, r, 0, 128 * blocks),
                  plane_rows(whole, r, 0, 128 * blocks));
    }

    if (c.bits > 0) {
        const bytes shorter(file.begin(), file.end() - 1);
        EXPECT_EQ(decode_file(shorter).status, decode_status::source_truncated);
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

TEST(packed_dump, no_frames_read_no_bits_and_give_empty_planes) {
    const decoded_dump dump = decode_file({0x00, 0x00});
    ASSERT_EQ(dump.status, decode_status::ok);
    EXPECT_EQ(dump.frame_count, 0u);
    EXPECT_EQ(dump.frames_whole, 0u);
}

TEST(packed_dump, largest_frame_count_decodes_its_last_frame) {
    // 511 unchanged blocks, then a last block whose register 13 holds 42: frame 65534 is
    // the 127th row of block 511.
    const decoded_dump dump = decode_file(packed_dump_file(
        65535, all_unchanged_blocks(511) + block_with(13, "1" + literal(42) + copy_back(1, 127))));
    ASSERT_EQ(dump.status, decode_status::ok);
    EXPECT_EQ(plane_rows(dump, 13, 65408, 128), bytes(128, 42));
    EXPECT_EQ(plane_rows(dump, 13, 65407, 1), bytes{0});
}

struct header_case {
    std::string name;
    friend void PrintTo(const header_case& c, std::ostream* os) { *os << c.name; }
    bytes file;
    decode_status status;
    std::uint16_t frame_count;
};

class header_of_a_dump : public testing::TestWithParam<header_case> {};

TEST_P(header_of_a_dump, is_two_bytes_low_first) {
    const header_case& c = GetParam();
    const frame_count_result header = read_frame_count(c.file);
    EXPECT_EQ(header.status, c.status);
    if (c.status == decode_status::ok) {
        EXPECT_EQ(header.frame_count, c.frame_count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    packed_dump, header_of_a_dump,
    testing::Values(header_case{"empty_file_is_too_short", {}, decode_status::source_too_short, 0},
                    header_case{
                        "one_byte_is_too_short", {0x05}, decode_status::source_too_short, 0},
                    header_case{"low_byte_first", {0x34, 0x12}, decode_status::ok, 0x1234},
                    header_case{"all_bits_set", {0xFF, 0xFF, 0x00}, decode_status::ok, 65535}),
    case_name{});

// Random streams in which each bit is 1 with the given chance: few 1s make repeats and
// unchanged blocks, many make literals and long copies. Every decoder that ships decodes
// them as the plain model does, at every frame count around the blocks' edges, where the
// last blocks go through windows of their own.
TEST(packed_dump, random_streams_decode_as_the_format_says) {
    std::mt19937 random(7);
    for (const double ones : {0.1, 0.5, 0.8, 0.97}) {
        std::bernoulli_distribution bit(ones);
        for (const std::uint16_t frame_count : std::array<std::uint16_t, 13>{
                 1, 2, 127, 128, 129, 255, 256, 257, 300, 383, 384, 385, 1000}) {
            for (int trial = 0; trial < 10; ++trial) {
                bytes file = frame_count_header(frame_count);
                const std::size_t length = std::uniform_int_distribution<std::size_t>(
                    0, std::size_t{frame_count} * 14 * 3)(random);
                for (std::size_t i = 0; i < length; ++i) {
                    unsigned b = 0;
                    for (int k = 0; k < 8; ++k) {
                        b = b << 1 | (bit(random) ? 1u : 0u);
                    }
                    file.push_back(static_cast<std::uint8_t>(b));
                }
                SCOPED_TRACE("frames " + std::to_string(frame_count) + ", ones " +
                             std::to_string(ones));
                expect_rows_of_the_plain_model(file);
            }
        }
    }
}

// Every cut of a file before its last byte is truncated, and what was decoded before the
// cut is what the plain model decodes. The last section of the second block is 128
// one-row copies, nearly the longest a section can be.
TEST(packed_dump, the_end_of_the_source_is_found_at_every_byte) {
    std::string stream = block_with(3, row_codes + literal(9, 4) + repeated(repeat, 127));
    std::string longest = row_codes;
    for (unsigned row = 0; row < 128; ++row) {
        longest += copy_back(1 + row % 100, 1);
    }
    for (std::size_t r = 0; r < register_count; ++r) {
        stream += r == register_count - 1 ? longest : unchanged_block;
    }
    const bytes file = packed_dump_file(200, stream);
    ASSERT_EQ(decode_file(file).status, decode_status::ok);
    for (std::size_t cut = 2; cut < file.size(); ++cut) {
        const bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        const decoded_dump dump = decode_file(part);
        ASSERT_EQ(dump.status, decode_status::source_truncated) << "cut at byte " << cut;
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        expect_rows_of_the_plain_model(part);
    }
}

// Register 13's 128 repeats are a run of 0 bits longer than the window, and the stream
// ends with them: j literals among register 0's rows move that end through every bit of
// its last byte.
TEST(packed_dump, a_run_of_repeats_that_empties_the_window_may_end_the_stream) {
    for (unsigned j = 0; j < 8; ++j) {
        std::string stream = row_codes + repeated(literal(0x5A), j) + repeated(repeat, 128 - j);
        stream += repeated(unchanged_block, register_count - 2);
        stream += row_codes + repeated(repeat, 128);
        const std::size_t bits = 1 + 10 * j + (128 - j) + (register_count - 2) + 1 + 128;
        const bytes file = packed_dump_file(128, stream);
        ASSERT_EQ(file.size(), 2 + (bits + 7) / 8);
        const decoded_dump dump = decode_file(file);
        ASSERT_EQ(dump.status, decode_status::ok) << "ending at bit " << bits % 8;
        EXPECT_EQ(plane_rows(dump, 0, 0, 128),
                  join_bytes({bytes(j, 0x5A), bytes(128 - j, j > 0 ? 0x5A : 0)}));
        EXPECT_EQ(plane_rows(dump, 13, 0, 128), bytes(128, 0));
        const bytes shorter(file.begin(), file.end() - 1);
        EXPECT_EQ(decode_file(shorter).status, decode_status::source_truncated);
    }
}

TEST(packed_dump, size_limit_covers_the_longest_coding_of_every_block) {
    // 1 + 128 x 16 bits for each of the 14 sections of a block.
    EXPECT_EQ(packed_dump_size_limit(0), 2u);
    EXPECT_EQ(packed_dump_size_limit(1), 2u + (14u * 2049 + 7) / 8);
    EXPECT_EQ(packed_dump_size_limit(129), 2u + (2 * 14u * 2049 + 7) / 8);
    EXPECT_EQ(packed_dump_size_limit(65535), 2u + 512u * 14 * 2049 / 8);
    // The longest coding of one block decodes within the limit.
    std::string longest;
    for (std::size_t r = 0; r < register_count; ++r) {
        longest += row_codes + repeated(copy_back(1, 1), 128);
    }
    const bytes file = packed_dump_file(1, longest);
    EXPECT_EQ(file.size(), packed_dump_size_limit(1));
    EXPECT_EQ(decode_file(file).status, decode_status::ok);
}

} // namespace
