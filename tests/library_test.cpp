// The C library as a player calls it: whole-buffer decoding into exactly the caller's
// memory, encoding into a buffer of the caller's size, and the streaming decoder, whose
// blocks must be those of whole-buffer decoding.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "demo_tune.hpp"
#include "regthaw.h"
#include "streams_alike.hpp"
#include "test_support.hpp"
#include "varied_coding.hpp"

namespace {

constexpr std::size_t registers = REGTHAW_REGISTER_COUNT;

// The 13 registers after register 0 as unchanged blocks: 13 bits a block.
const std::string other_registers_unchanged(13, '0');

// Streams dump through stream in pieces of chunk bytes.
streamed_frames stream_through(regthaw_stream* stream, const bytes& dump, std::size_t chunk) {
    return stream_dump(stream, dump.data(), dump.size(), chunk);
}

// Rows of plane r of planes laid out for frame_count frames.
bytes rows_of(const bytes& planes, std::size_t frame_count, std::size_t r, std::size_t first,
              std::size_t count) {
    const auto start = planes.begin() + static_cast<std::ptrdiff_t>(r * frame_count + first);
    return {start, start + static_cast<std::ptrdiff_t>(count)};
}

// Block 0 of register 0: 128 literals counting up from 0.
std::string literals_0_to_127() {
    std::string bits = "1";
    for (unsigned v = 0; v < 128; ++v) {
        bits += "11" + field(v, 8);
    }
    return bits + other_registers_unchanged;
}

// The streams of the table below, each fed one byte at a time.
struct stream_case {
    std::string name;
    friend void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }
    bytes dump;
    bytes register_0; // every frame of register 0
};

class streaming : public testing::TestWithParam<stream_case> {};

TEST_P(streaming, one_byte_at_a_time_gives_the_frames_that_whole_decoding_gives) {
    const stream_case& c = GetParam();
    regthaw_stream* stream = regthaw_stream_new();
    ASSERT_NE(stream, nullptr);
    const streamed_frames out = stream_through(stream, c.dump, 1);
    regthaw_stream_free(stream);
    EXPECT_EQ(out.status, REGTHAW_END);
    EXPECT_EQ(rows_of(out.planes, c.register_0.size(), 0, 0, c.register_0.size()), c.register_0);
    EXPECT_TRUE(streams_alike(c.dump.data(), c.dump.size(), 1));
}

INSTANTIATE_TEST_SUITE_P(
    library, streaming,
    testing::Values(
        // Block 1 copies block 0 from 128 rows back (offset 0, length 127): the history
        // moved on at the block's end.
        stream_case{"a_copy_128_rows_back_into_the_block_before",
                    packed_dump_file(256, literals_0_to_127() + "1" + "10" + field(0, 7) +
                                              field(127, 7) + other_registers_unchanged),
                    join_bytes({counting_up(128), counting_up(128)})},
        // 5, 6, then a copy at distance 2 of 128 rows from row 2: it runs two rows past
        // row 127 and leaves 6, which block 1 repeats 128 times.
        stream_case{"a_copy_past_row_127_then_repeats_in_the_next_block",
                    packed_dump_file(256, "1" + std::string("11") + field(5, 8) + "11" +
                                              field(6, 8) + "10" + field(126, 7) + field(127, 7) +
                                              other_registers_unchanged + "1" +
                                              std::string(128, '0') + other_registers_unchanged),
                    [] {
                        bytes v;
                        for (int i = 0; i < 128; ++i) {
                            v.push_back(i % 2 == 0 ? 5 : 6);
                        }
                        v.resize(256, 6);
                        return v;
                    }()}),
    case_name{});

// A first dump whose blocks fill every slot of the decoder's history and leave every
// register's current value other than 0; after a reset, a second dump of unchanged blocks,
// or of copies from 128 rows before frame 0, gets 0s throughout.
TEST(streaming, a_reset_forgets_the_history_and_the_current_values) {
    std::vector<std::max_align_t> memory(regthaw_stream_state_size() / sizeof(std::max_align_t) +
                                         1);
    regthaw_stream* stream =
        regthaw_stream_init(memory.data(), memory.size() * sizeof(std::max_align_t));
    ASSERT_NE(stream, nullptr);
    std::string first;
    for (int block = 0; block < 9; ++block) {
        for (std::size_t r = 0; r < registers; ++r) {
            const unsigned width = regthaw_register_width(static_cast<unsigned>(r));
            first += "1";
            for (unsigned v = 0; v < 128; ++v) {
                first += "11" + field((v % ((1u << width) - 1)) + 1, width);
            }
        }
    }
    const bytes first_dump = packed_dump_file(9 * 128, first);
    const std::string copy_from_before_frame_0 =
        "1" + std::string("10") + field(0, 7) + field(127, 7);
    // Unchanged blocks repeat the current values; copies from before frame 0 read 0.
    for (const std::string& second :
         {std::string(14, '0'), repeated(copy_from_before_frame_0, 14)}) {
        EXPECT_EQ(stream_through(stream, first_dump, 4096).status, REGTHAW_END);
        regthaw_stream_reset(stream);
        const streamed_frames out = stream_through(stream, packed_dump_file(128, second), 4096);
        EXPECT_EQ(out.status, REGTHAW_END);
        EXPECT_EQ(out.planes, bytes(registers * 128, 0)) << second;
        regthaw_stream_reset(stream);
    }
}

TEST(streaming, after_an_error_takes_only_a_reset) {
    regthaw_stream* stream = regthaw_stream_new();
    const bytes cut = {0x05, 0x00, 0xFF};
    EXPECT_EQ(stream_through(stream, cut, 4096).status, REGTHAW_ERROR_TRUNCATED);
    EXPECT_EQ(stream_through(stream, packed_dump_file(1, std::string(14, '0')), 4096).status,
              REGTHAW_ERROR_NEEDS_RESET);
    regthaw_stream_reset(stream);
    EXPECT_EQ(stream_through(stream, packed_dump_file(1, std::string(14, '0')), 4096).status,
              REGTHAW_END);
    regthaw_stream_free(stream);
}

TEST(streaming, its_state_is_small_and_fits_the_callers_memory) {
    EXPECT_LE(regthaw_stream_state_size(), std::size_t{REGTHAW_STREAM_STATE_MAX_BYTES});
    std::vector<std::max_align_t> memory(REGTHAW_STREAM_STATE_MAX_BYTES / sizeof(std::max_align_t));
    EXPECT_EQ(regthaw_stream_init(memory.data(), regthaw_stream_state_size() - 1), nullptr);
    EXPECT_NE(regthaw_stream_init(memory.data(), regthaw_stream_state_size()), nullptr);
}

// A dump cut at every byte: the same truncation, frame count and frames as whole decoding,
// in pieces of every kind; under the sanitizers, no read past the input.
TEST(streaming, a_dump_cut_at_every_byte_ends_as_whole_decoding_ends) {
    const register_frames frames = random_frames(300, 7);
    bytes dump;
    ASSERT_EQ(write_varied_packed_dump(planes_of(frames), 300, 3, dump), packing_status::ok);
    for (std::size_t keep = 0; keep <= dump.size(); ++keep) {
        // A copy of its own, so that a read past it is a read past the heap block.
        const bytes cut(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(keep));
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{0}}) {
            ASSERT_TRUE(streams_alike(cut.data(), cut.size(), chunk))
                << "cut to " << keep << " bytes, in pieces of " << chunk;
        }
    }
}

// Planes that end where the process may not read or write: a guard page.
struct guarded_planes {
    std::uint8_t* mapping = nullptr;
    std::size_t mapped = 0;
    std::uint8_t* planes = nullptr; // the last byte is the one before the guard page

    explicit guarded_planes(std::size_t size) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t pages = (size + page - 1) / page + 1;
        mapped = pages * page;
        void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        mapping = static_cast<std::uint8_t*>(m);
        EXPECT_EQ(mprotect(mapping + mapped - page, page, PROT_NONE), 0);
        planes = mapping + mapped - page - size;
    }
    guarded_planes(const guarded_planes&) = delete;
    guarded_planes& operator=(const guarded_planes&) = delete;
    ~guarded_planes() { munmap(mapping, mapped); }
};

class whole_decoding : public testing::TestWithParam<unsigned> {};

TEST_P(whole_decoding, fills_exactly_14_planes_of_n_bytes_and_nothing_past_them) {
    const unsigned frame_count = GetParam();
    const register_frames frames =
        random_frames(static_cast<std::uint16_t>(frame_count), frame_count);
    // The fewest bits (seed 0) and a varied coding; the varied one alone for the largest
    // count, where the fewest bits take long to find in a debug build.
    for (const std::uint64_t seed : {0u, 1u}) {
        if (seed == 0 && frame_count > 4000) {
            continue;
        }
        bytes dump;
        ASSERT_EQ(seed == 0 ? write_fewest_bits(planes_of(frames),
                                                static_cast<std::uint16_t>(frame_count), dump)
                            : write_varied_packed_dump(planes_of(frames),
                                                       static_cast<std::uint16_t>(frame_count),
                                                       seed, dump),
                  packing_status::ok);
        const std::size_t size = registers * frame_count;
        const guarded_planes out(size);
        std::size_t decoded = 0;
        ASSERT_EQ(regthaw_decode(dump.data(), dump.size(), out.planes, size, &decoded), REGTHAW_OK);
        EXPECT_EQ(decoded, frame_count);
        for (std::size_t r = 0; r < registers; ++r) {
            EXPECT_EQ(bytes(out.planes + r * frame_count, out.planes + (r + 1) * frame_count),
                      frames[r])
                << "register " << r << ", seed " << seed;
        }
        EXPECT_EQ(regthaw_decode(dump.data(), dump.size(), out.planes, size - 1, &decoded),
                  REGTHAW_ERROR_BUFFER_TOO_SMALL);
    }
}

INSTANTIATE_TEST_SUITE_P(library, whole_decoding,
                         testing::Values(1u, 127u, 128u, 129u, 255u, 256u, 65535u),
                         [](const testing::TestParamInfo<unsigned>& param) {
                             return "frames_" + std::to_string(param.param);
                         });

TEST(whole_decoding, a_truncated_dump_says_how_many_leading_frames_are_whole) {
    // Block 0 whole (register 0 all literals), block 1 cut inside register 0's section.
    const bytes dump = packed_dump_file(256, literals_0_to_127() + "1" + "11" + field(9, 8));
    bytes planes(registers * 256);
    std::size_t decoded = 99;
    EXPECT_EQ(regthaw_decode(dump.data(), dump.size(), planes.data(), planes.size(), &decoded),
              REGTHAW_ERROR_TRUNCATED);
    EXPECT_EQ(decoded, 128u);
    EXPECT_EQ(rows_of(planes, 256, 0, 0, 128), counting_up(128));
    EXPECT_EQ(regthaw_decode(dump.data(), 1, planes.data(), planes.size(), &decoded),
              REGTHAW_ERROR_TOO_SHORT);
}

// The longest coding of frame_count frames: every section a one-row copy from one row back
// (offset 127, length 0) in each of its 128 rows, exactly regthaw_decode_bound's bytes.
bytes longest_dump(std::uint16_t frame_count) {
    const std::string section = "1" + repeated("10" + field(127, 7) + field(0, 7), 128);
    return packed_dump_file(frame_count,
                            repeated(section, registers * ((frame_count + 127u) / 128)));
}

class at_the_bound : public testing::TestWithParam<unsigned> {};

// A caller may give a size that counts bytes it does not have: nothing past the bound is read,
// even where the next byte is a page that may not be read.
TEST_P(at_the_bound, a_dump_before_an_unreadable_page_decodes_whatever_size_it_is_given) {
    const auto frame_count = static_cast<std::uint16_t>(GetParam());
    const bytes dump = longest_dump(frame_count);
    ASSERT_EQ(dump.size(), regthaw_decode_bound(frame_count));
    const guarded_planes source(dump.size());
    std::copy(dump.begin(), dump.end(), source.planes);
    bytes planes(registers * frame_count, 0xEE);
    for (const std::size_t extra : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        std::size_t decoded = 0;
        EXPECT_EQ(regthaw_decode(source.planes, dump.size() + extra, planes.data(), planes.size(),
                                 &decoded),
                  REGTHAW_OK);
        EXPECT_EQ(decoded, frame_count);
        EXPECT_EQ(planes, bytes(planes.size(), 0)) << "copies from before frame 0 read 0";
    }
}

// Fed a byte at a time, the dump and then more bytes after it, the stream decoder takes
// the dump's bytes and none past the bound.
TEST_P(at_the_bound, the_stream_decoder_takes_no_byte_past_the_bound) {
    const auto frame_count = static_cast<std::uint16_t>(GetParam());
    bytes input = longest_dump(frame_count);
    const std::size_t bound = input.size();
    input.resize(bound + 64, 0x55);
    regthaw_stream* stream = regthaw_stream_new();
    ASSERT_NE(stream, nullptr);
    std::size_t taken = 0;
    int status = REGTHAW_NEED_INPUT;
    while ((status == REGTHAW_NEED_INPUT || status == REGTHAW_BLOCK) && taken < input.size()) {
        const std::uint8_t* rows[registers];
        unsigned first = 0;
        unsigned frames = 0;
        std::size_t consumed = 0;
        status = regthaw_stream_decode(stream, input.data() + taken, 1, 0, &consumed, rows, &first,
                                       &frames);
        taken += consumed;
    }
    regthaw_stream_free(stream);
    EXPECT_EQ(status, REGTHAW_END);
    // The last byte, of which the codes take only some bits, may be left untaken.
    EXPECT_LE(taken, bound);
    EXPECT_GE(taken, bound - 1);
}

INSTANTIATE_TEST_SUITE_P(library, at_the_bound, testing::Values(1u, 127u, 128u, 129u, 300u),
                         [](const testing::TestParamInfo<unsigned>& param) {
                             return "frames_" + std::to_string(param.param);
                         });

TEST(encoding, fits_its_bound_and_refuses_a_buffer_one_byte_short) {
    const register_frames frames = random_frames(1000, 4);
    std::array<const std::uint8_t*, registers> planes{};
    for (std::size_t r = 0; r < registers; ++r) {
        planes[r] = frames[r].data();
    }
    bytes out(regthaw_encode_bound(1000));
    std::size_t written = 0;
    ASSERT_EQ(regthaw_encode(planes.data(), 1000, out.data(), out.size(), &written), REGTHAW_OK);
    bytes expected;
    ASSERT_EQ(write_fewest_bits(planes_of(frames), 1000, expected), packing_status::ok);
    EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), expected);
    // Exactly enough, in memory that ends at a guard page.
    const guarded_planes exact(written);
    std::size_t again = 0;
    EXPECT_EQ(regthaw_encode(planes.data(), 1000, exact.planes, written, &again), REGTHAW_OK);
    EXPECT_EQ(again, written);
    EXPECT_EQ(regthaw_encode(planes.data(), 1000, exact.planes, written - 1, &again),
              REGTHAW_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(again, 0u);
    // The bound holds for the frames that take the most bits: every row a new value.
    const register_frames noisy = random_frames(3000, 8);
    for (std::size_t r = 0; r < registers; ++r) {
        planes[r] = noisy[r].data();
    }
    bytes big(regthaw_encode_bound(3000));
    EXPECT_EQ(regthaw_encode(planes.data(), 3000, big.data(), big.size(), &written), REGTHAW_OK);
}

TEST(encoding, refuses_a_value_wider_than_its_register) {
    register_frames frames = random_frames(10, 2);
    frames[3][4] = 0x10; // register 3 holds 4 bits
    std::array<const std::uint8_t*, registers> planes{};
    for (std::size_t r = 0; r < registers; ++r) {
        planes[r] = frames[r].data();
    }
    bytes out(regthaw_encode_bound(10));
    EXPECT_EQ(regthaw_encode(planes.data(), 10, out.data(), out.size(), nullptr),
              REGTHAW_ERROR_VALUE_TOO_WIDE);
    EXPECT_EQ(regthaw_encode(planes.data(), 65536, out.data(), out.size(), nullptr),
              REGTHAW_ERROR_INVALID_ARGUMENT);
}

TEST(library, names_every_status_and_stream_result_widths_and_version) {
    EXPECT_EQ(regthaw_version_number(), unsigned{REGTHAW_VERSION_NUMBER});
    EXPECT_STREQ(regthaw_version_string(), REGTHAW_VERSION_STRING);
    const std::vector<std::pair<int, std::string>> names = {
        {REGTHAW_OK, "REGTHAW_OK"},
        {REGTHAW_ERROR_TOO_SHORT, "REGTHAW_ERROR_TOO_SHORT"},
        {REGTHAW_ERROR_TRUNCATED, "REGTHAW_ERROR_TRUNCATED"},
        {REGTHAW_ERROR_BUFFER_TOO_SMALL, "REGTHAW_ERROR_BUFFER_TOO_SMALL"},
        {REGTHAW_ERROR_VALUE_TOO_WIDE, "REGTHAW_ERROR_VALUE_TOO_WIDE"},
        {REGTHAW_ERROR_OUT_OF_MEMORY, "REGTHAW_ERROR_OUT_OF_MEMORY"},
        {REGTHAW_ERROR_INVALID_ARGUMENT, "REGTHAW_ERROR_INVALID_ARGUMENT"},
        {REGTHAW_ERROR_NEEDS_RESET, "REGTHAW_ERROR_NEEDS_RESET"},
        {REGTHAW_NEED_INPUT, "REGTHAW_OK"}, // the same value
        {REGTHAW_BLOCK, "REGTHAW_BLOCK"},
        {REGTHAW_END, "REGTHAW_END"},
        {-8, "unknown"},
        {3, "unknown"},
        {-1000, "unknown"}};
    for (const auto& [status, name] : names) {
        EXPECT_EQ(regthaw_status_name(status), name) << status;
    }
    const std::array<unsigned, 15> widths = {8, 4, 8, 4, 8, 4, 5, 8, 5, 5, 5, 8, 8, 8, 0};
    for (unsigned r = 0; r < widths.size(); ++r) {
        EXPECT_EQ(regthaw_register_width(r), widths[r]) << "register " << r;
    }
    EXPECT_EQ(regthaw_decode_bound(65535), 1'835'906u);
}

// Every pointer that a call needs, given as null, is an invalid argument, and nothing is
// touched; the counts that a call reports are 0 after an error that decodes nothing.
TEST(library, refuses_every_null_pointer_it_needs_and_reports_nothing_decoded_after_an_error) {
    const bytes dump = packed_dump_file(1, std::string(14, '0'));
    unsigned frame_count = 0;
    EXPECT_EQ(regthaw_frame_count(nullptr, 2, &frame_count), REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_frame_count(dump.data(), dump.size(), nullptr),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    bytes planes(registers);
    std::size_t decoded = 99;
    EXPECT_EQ(regthaw_decode(nullptr, dump.size(), planes.data(), planes.size(), &decoded),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(decoded, 0u);
    decoded = 99;
    EXPECT_EQ(regthaw_decode(dump.data(), dump.size(), nullptr, planes.size(), &decoded),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(decoded, 0u);
    decoded = 99;
    EXPECT_EQ(regthaw_decode(dump.data(), 1, planes.data(), planes.size(), &decoded),
              REGTHAW_ERROR_TOO_SHORT);
    EXPECT_EQ(decoded, 0u);
    decoded = 99;
    EXPECT_EQ(regthaw_decode(dump.data(), dump.size(), planes.data(), planes.size() - 1, &decoded),
              REGTHAW_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(decoded, 0u);
    EXPECT_EQ(regthaw_decode(dump.data(), dump.size(), planes.data(), planes.size(), nullptr),
              REGTHAW_OK);

    std::array<const std::uint8_t*, registers> rows{};
    rows.fill(planes.data());
    bytes out(regthaw_encode_bound(1));
    std::size_t written = 99;
    EXPECT_EQ(regthaw_encode(nullptr, 1, out.data(), out.size(), &written),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(written, 0u);
    rows[13] = nullptr;
    EXPECT_EQ(regthaw_encode(rows.data(), 1, out.data(), out.size(), &written),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    rows[13] = planes.data();
    EXPECT_EQ(regthaw_encode(rows.data(), 1, nullptr, out.size(), &written),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_encode(rows.data(), 1, out.data(), out.size(), nullptr), REGTHAW_OK);

    EXPECT_EQ(regthaw_stream_init(nullptr, REGTHAW_STREAM_STATE_MAX_BYTES), nullptr);
    regthaw_stream_reset(nullptr);
    regthaw_stream_free(nullptr);
    regthaw_stream* stream = regthaw_stream_new();
    ASSERT_NE(stream, nullptr);
    const std::uint8_t* block[registers];
    unsigned first = 0;
    unsigned frames = 0;
    std::size_t consumed = 99;
    const auto decode = [&](regthaw_stream* st, const std::uint8_t* input, std::size_t* taken,
                            const std::uint8_t** to, unsigned* at, unsigned* count) {
        return regthaw_stream_decode(st, input, dump.size(), 1, taken, to, at, count);
    };
    EXPECT_EQ(decode(nullptr, dump.data(), &consumed, block, &first, &frames),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(decode(stream, nullptr, &consumed, block, &first, &frames),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(decode(stream, dump.data(), nullptr, block, &first, &frames),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(decode(stream, dump.data(), &consumed, nullptr, &first, &frames),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(decode(stream, dump.data(), &consumed, block, nullptr, &frames),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(decode(stream, dump.data(), &consumed, block, &first, nullptr),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    // None of them touched the decoder: it decodes the dump from its start.
    EXPECT_EQ(decode(stream, dump.data(), &consumed, block, &first, &frames), REGTHAW_BLOCK);
    EXPECT_EQ(frames, 1u);
    regthaw_stream_free(stream);
}

// Frames of frame_count rows that no coding takes in fewer bits than a literal a row: no
// value is 0 (the rows before frame 0 read 0) or its row's predecessor, and no two rows in
// a row match the two rows 1 to 128 before them, so that no copy takes two rows (which,
// run on past a block's end, could leave the next block's first frame for a repeat); and a
// block's first frame of an 8-bit register is none of the 129 rows before it, so that no
// one-row copy run on past the block before leaves it either.
register_frames frames_of_literals_alone(std::uint16_t frame_count) {
    register_frames frames;
    std::uint64_t state = 12345;
    for (std::size_t r = 0; r < registers; ++r) {
        const unsigned width = regthaw_register_width(static_cast<unsigned>(r));
        constexpr std::size_t run = 2;
        bytes& v = frames[r];
        v.assign(frame_count, 0);
        for (std::size_t i = 0; i < frame_count; ++i) {
            for (;;) {
                state = state * 6364136223846793005u + 1442695040888963407u;
                const auto value =
                    static_cast<std::uint8_t>(1 + (state >> 33) % ((1u << width) - 1));
                v[i] = value;
                const bool repeats = i > 0 && v[i - 1] == value;
                bool matches = false;
                for (std::size_t d = 1; d <= 128 && !matches && i + 1 >= run; ++d) {
                    std::size_t k = 0;
                    while (k < run && i >= d + k && v[i - k] == v[i - k - d]) {
                        ++k;
                    }
                    matches = k == run;
                }
                const bool reachable =
                    width == 8 && i % 128 == 0 &&
                    std::find(v.begin() +
                                  static_cast<std::ptrdiff_t>(i - std::min<std::size_t>(i, 129)),
                              v.begin() + static_cast<std::ptrdiff_t>(i),
                              value) != v.begin() + static_cast<std::ptrdiff_t>(i);
                if (!repeats && !matches && !reachable) {
                    break;
                }
            }
        }
    }
    return frames;
}

TEST(encoding, frames_that_need_a_literal_in_every_row_take_exactly_the_bound) {
    constexpr std::uint16_t frame_count = 1024; // whole blocks: no rows past the frames
    const register_frames frames = frames_of_literals_alone(frame_count);
    std::array<const std::uint8_t*, registers> rows{};
    for (std::size_t r = 0; r < registers; ++r) {
        rows[r] = frames[r].data();
    }
    const std::size_t bound = regthaw_encode_bound(frame_count);
    const guarded_planes out(bound);
    std::size_t written = 0;
    ASSERT_EQ(regthaw_encode(rows.data(), frame_count, out.planes, bound, &written), REGTHAW_OK);
    EXPECT_EQ(written, bound);
    bytes decoded(registers * frame_count);
    ASSERT_EQ(regthaw_decode(out.planes, written, decoded.data(), decoded.size(), nullptr),
              REGTHAW_OK);
    for (std::size_t r = 0; r < registers; ++r) {
        EXPECT_EQ(rows_of(decoded, frame_count, r, 0, frame_count), frames[r]) << r;
    }
}

// ---- Where a dump's bits go.

using section_lengths = std::vector<std::uint32_t>;

// Every register's section but register 0's, one bit each: 13 unchanged blocks.
section_lengths register_0_takes(std::uint32_t bits) {
    section_lengths lengths(registers, 1);
    lengths[0] = bits;
    return lengths;
}

struct section_bits_case {
    std::string name;
    friend void PrintTo(const section_bits_case& c, std::ostream* os) { *os << c.name; }
    bytes dump;
    int status;
    std::size_t blocks_measured;
    section_lengths lengths; // every block's 14, 0 for the blocks not measured
};

section_lengths joined(std::initializer_list<section_lengths> blocks) {
    section_lengths all;
    for (const section_lengths& block : blocks) {
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

const std::string one_block_unchanged(registers, '0');

class section_bits : public testing::TestWithParam<section_bits_case> {};

TEST_P(section_bits, give_each_sections_bits_and_nothing_past_the_blocks) {
    const section_bits_case& c = GetParam();
    // Two entries past the blocks' must stay as they are.
    const std::uint32_t untouched = 0xDEADBEEF;
    section_lengths got(c.lengths.size() + 2, untouched);
    std::size_t measured = 99;
    EXPECT_EQ(
        regthaw_section_bits(c.dump.data(), c.dump.size(), got.data(), c.lengths.size(), &measured),
        c.status);
    EXPECT_EQ(measured, c.blocks_measured);
    EXPECT_EQ(
        section_lengths(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.lengths.size())),
        c.lengths);
    EXPECT_EQ(got[c.lengths.size()], untouched);
    EXPECT_EQ(got[c.lengths.size() + 1], untouched);
}

INSTANTIATE_TEST_SUITE_P(
    cases, section_bits,
    testing::Values(
        section_bits_case{"a_block_of_unchanged_sections_takes_a_bit_each",
                          packed_dump_file(1, one_block_unchanged), REGTHAW_OK, 1,
                          section_lengths(registers, 1)},
        section_bits_case{"a_literal_takes_two_bits_and_its_registers_width",
                          packed_dump_file(128, literals_0_to_127()), REGTHAW_OK, 1,
                          register_0_takes(1 + 128 * (2 + 8))},
        section_bits_case{"a_copy_takes_sixteen_bits_however_many_rows_and_may_run_past",
                          packed_dump_file(128, row_codes + literal(5) + copy(127, 127) +
                                                    other_registers_unchanged),
                          REGTHAW_OK, 1, register_0_takes(1 + 10 + 16)},
        section_bits_case{"a_repeat_takes_one_bit_and_a_4_bit_literal_six",
                          packed_dump_file(128, unchanged_block + row_codes +
                                                    repeated(repeat, 127) + literal(3, 4) +
                                                    std::string(12, '0')),
                          REGTHAW_OK, 1,
                          [] {
                              section_lengths lengths(registers, 1);
                              lengths[1] = 1 + 127 + 6;
                              return lengths;
                          }()},
        section_bits_case{"the_blocks_follow_one_another",
                          packed_dump_file(200, one_block_unchanged + literals_0_to_127()),
                          REGTHAW_OK, 2,
                          joined({section_lengths(registers, 1), register_0_takes(1281)})},
        section_bits_case{"a_cut_dump_gives_its_whole_blocks_and_0_after",
                          packed_dump_file(256, literals_0_to_127() + "1" + literal(9)),
                          REGTHAW_ERROR_TRUNCATED, 1,
                          joined({register_0_takes(1281), section_lengths(registers, 0)})},
        section_bits_case{
            "a_dump_of_no_frames_has_no_blocks", packed_dump_file(0, ""), REGTHAW_OK, 0, {}}),
    [](const testing::TestParamInfo<section_bits_case>& each) { return each.param.name; });

TEST(section_bits, with_the_header_add_up_to_the_bits_of_the_encoders_dumps) {
    for (const std::uint16_t frame_count :
         {std::uint16_t{1}, std::uint16_t{1536}, std::uint16_t{65535}}) {
        const register_frames frames = compose_demo_tune(frame_count);
        std::array<const std::uint8_t*, registers> rows{};
        for (std::size_t r = 0; r < registers; ++r) {
            rows[r] = frames[r].data();
        }
        bytes dump(regthaw_encode_bound(frame_count));
        std::size_t written = 0;
        ASSERT_EQ(regthaw_encode(rows.data(), frame_count, dump.data(), dump.size(), &written),
                  REGTHAW_OK);
        section_lengths lengths(regthaw_section_bits_bound(frame_count));
        std::size_t measured = 0;
        ASSERT_EQ(
            regthaw_section_bits(dump.data(), written, lengths.data(), lengths.size(), &measured),
            REGTHAW_OK);
        EXPECT_EQ(measured, (frame_count + 127u) / 128u);
        std::size_t bits = 8 * REGTHAW_HEADER_BYTES;
        for (const std::uint32_t length : lengths) {
            EXPECT_GE(length, 1u);
            bits += length;
        }
        // The writer pads the last byte and writes nothing after it.
        EXPECT_EQ((bits + 7) / 8, written) << frame_count << " frames";
    }
}

TEST(section_bits, its_bound_is_14_a_block_and_too_little_room_or_a_null_is_refused) {
    EXPECT_EQ(regthaw_section_bits_bound(0), 0u);
    EXPECT_EQ(regthaw_section_bits_bound(1), 14u);
    EXPECT_EQ(regthaw_section_bits_bound(128), 14u);
    EXPECT_EQ(regthaw_section_bits_bound(129), 28u);
    EXPECT_EQ(regthaw_section_bits_bound(65535), 7168u);
    EXPECT_EQ(regthaw_section_bits_bound(1'000'000), 7168u);
    const bytes dump = packed_dump_file(129, one_block_unchanged + one_block_unchanged);
    section_lengths lengths(28, 7);
    std::size_t measured = 99;
    EXPECT_EQ(regthaw_section_bits(dump.data(), dump.size(), lengths.data(), 27, &measured),
              REGTHAW_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(measured, 0u);
    EXPECT_EQ(lengths, section_lengths(28, 7));
    measured = 99;
    EXPECT_EQ(regthaw_section_bits(dump.data(), 1, lengths.data(), 28, &measured),
              REGTHAW_ERROR_TOO_SHORT);
    EXPECT_EQ(measured, 0u);
    EXPECT_EQ(regthaw_section_bits(nullptr, dump.size(), lengths.data(), 28, &measured),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(regthaw_section_bits(dump.data(), dump.size(), nullptr, 28, &measured),
              REGTHAW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(lengths, section_lengths(28, 7));
    EXPECT_EQ(regthaw_section_bits(dump.data(), dump.size(), lengths.data(), 28, nullptr),
              REGTHAW_OK);
    EXPECT_EQ(lengths, section_lengths(28, 1));
}

} // namespace
