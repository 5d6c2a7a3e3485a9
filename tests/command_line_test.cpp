// Runs the built regthaw as a user would and checks what it prints, its exit status and
// the files it leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "run_program.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Checks two command-line programs, regthaw and in one test regfreeze, from outside: tests start
// them as child processes and judge them by captured streams, exit status and the files in the
// test's folder. The case tables feed parameterised fixtures that derive from command_line, so
// they share its folder and its way of starting the tool. Other tests cap the child's stack or
// address space, to show that memory use does not follow the size of the source.
const std::string usage_text = "Usage: regthaw source.prd destination.ym\n"
                               "Raw YM files only. Compress with LHA.\n";

const fs::path examples = REGTHAW_EXAMPLES_DIR;
const std::string example = (examples / "two-frames.prd").string();

// 65535 frames of unchanged blocks: 917,494 bytes of output from 898 bytes.
const bytes largest_source = join_bytes({{0xFF, 0xFF}, bytes(896, 0x00)});

// Builds the expected file: the magic, then for each register r a plane of two bytes that both
// equal r, so it goes on 0, 0, 1, 1, 2, 2. The loop counts in char because a braced list of int
// variables would not convert to the char list that += takes.
std::string two_frame_output() {
    std::string out = "YM2!";
    for (char r = 0; r < static_cast<char>(register_count); ++r) {
        out += {r, r};
    }
    return out;
}

class command_line : public in_a_folder {
  public:
    program_run run(const std::vector<std::string>& paths, run_options options = {}) {
        std::vector<std::string> argv = {"regthaw"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        return run_program(REGTHAW_BINARY, argv, options);
    }

    // Paths starting with '@' name a file in the test's own folder.
    std::vector<std::string> in_work(const std::vector<std::string>& paths) const {
        // A lone "@" becomes path(""), which stands for the folder itself; the directory cases use
        // that. An empty string has no '@' and is passed on unchanged, so the tool really gets an
        // empty argument.
        std::vector<std::string> out;
        for (const std::string& p : paths) {
            out.push_back(p.starts_with('@') ? path(p.substr(1)) : p);
        }
        return out;
    }
};

TEST_F(command_line, success_prints_nothing_and_writes_the_ym2_file) {
    const program_run result = run({example, path("out.ym")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(path("out.ym")), two_frame_output());
}

struct output_case {
    std::string name;
    friend void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }
    bytes source;
    std::size_t output_length;
    std::string output_start;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one that command_line already has.
class command_line_output : public command_line, public testing::WithParamInterface<output_case> {};

TEST_P(command_line_output, is_the_magic_and_14_planes_of_frame_count_bytes) {
    const output_case& c = GetParam();
    write_file(path("in.prd"), c.source);
    const program_run result = run({path("in.prd"), path("out.ym")});
    // Stops here on failure, since there may be no output to read; the tool prints its messages on
    // standard output, so that text explains the failure.
    ASSERT_EQ(result.status, 0) << result.out;
    const std::string output = read_file(path("out.ym"));
    EXPECT_EQ(output.size(), c.output_length);
    EXPECT_EQ(output.substr(0, c.output_start.size()), c.output_start);
}

// The length is 4 bytes of magic plus 14 per frame: 4 for no frames, 18 for one, 917,494 for
// 65535. The count comes first in the source, low byte first, so {0x01, 0x00} is one frame.
INSTANTIATE_TEST_SUITE_P(
    regthaw, command_line_output,
    testing::Values(output_case{"no_frames_give_the_magic_alone", {0x00, 0x00}, 4, "YM2!"},
                    output_case{
                        "no_frames_ignore_the_rest_of_the_source", {0x00, 0x00, 0xFF}, 4, "YM2!"},
                    output_case{"one_frame_gives_one_byte_per_register",
                                {0x01, 0x00, 0x00, 0x00},
                                18,
                                std::string("YM2!") + std::string(14, '\0')},
                    output_case{"largest_frame_count_fills_every_plane", largest_source,
                                4 + 14 * 65535, "YM2!"},
                    // A huge wrong file: only the bytes that its frame count can need are read.
                    output_case{"bytes_past_what_the_frames_can_need_are_ignored",
                                join_bytes({{0x01, 0x00}, bytes(3 * 1024 * 1024, 0x00)}), 18,
                                std::string("YM2!") + std::string(14, '\0')}),
    case_name{});

// Failures that create no destination.
struct failure_case {
    std::string name;
    friend void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> paths; // '@' stands for the test's folder
    std::optional<bytes> source;    // written to @in.prd first, if given
    std::string message;
};

class command_line_failure : public command_line,
                             public testing::WithParamInterface<failure_case> {};

TEST_P(command_line_failure, prints_its_message_and_creates_nothing) {
    const failure_case& c = GetParam();
    // Tests whether a source was given, not whether it has bytes: bytes{} still writes an empty
    // in.prd, while {} writes no file.
    if (c.source) {
        write_file(path("in.prd"), *c.source);
    }
    // Must come after in.prd is written, or the source itself would count as a change. Comparing
    // the whole folder also catches stray files under other names.
    const folder_snapshot before = snapshot_of(work);
    expect_failure(run(in_work(c.paths)), c.message);
    EXPECT_EQ(snapshot_of(work), before);
}

const bytes truncated_source = {0x02, 0x00, 0xe0, 0x17, 0xff}; // the two-frame file, cut

// A directory as source expects a read error, not an open error: on Linux a directory can be
// opened for reading, and only the read fails.
INSTANTIATE_TEST_SUITE_P(
    regthaw, command_line_failure,
    testing::Values(
        failure_case{"no_paths_get_the_usage", {}, {}, usage_text},
        failure_case{"one_path_gets_the_usage", {"@in.prd"}, bytes{0, 0}, usage_text},
        failure_case{
            "three_paths_get_the_usage", {"@in.prd", "@out.ym", "@x"}, bytes{0, 0}, usage_text},
        failure_case{"missing_source", {"@none.prd", "@out.ym"}, {}, "File open error.\n"},
        failure_case{
            "empty_source", {"@in.prd", "@out.ym"}, bytes{}, "Source file is too short.\n"},
        failure_case{"source_of_one_byte",
                     {"@in.prd", "@out.ym"},
                     bytes{0x02},
                     "Source file is too short.\n"},
        failure_case{"truncated_source",
                     {"@in.prd", "@out.ym"},
                     truncated_source,
                     "Source file is truncated.\n"},
        failure_case{"directory_as_source", {"@", "@out.ym"}, {}, "File read error.\n"},
        failure_case{"destination_in_a_missing_directory",
                     {example, "@missing/out.ym"},
                     {},
                     "Cannot open destination file.\n"},
        failure_case{
            "directory_as_destination", {example, "@"}, {}, "Cannot open destination file.\n"},
        failure_case{
            "empty_destination_path", {example, ""}, {}, "Cannot open destination file.\n"}),
    case_name{});

TEST_F(command_line, usage_names_regthaw_whatever_the_program_is_called) {
    // Calls run_program directly because run() fixes argv[0] as "regthaw". The single path after
    // the name brings up the usage text.
    expect_failure(run_program(REGTHAW_BINARY, {"/usr/local/bin/other-name", "only-one"}),
                   usage_text);
}

struct kept_destination_case {
    std::string name;
    friend void PrintTo(const kept_destination_case& c, std::ostream* os) { *os << c.name; }
    bytes source;
    std::string message;
};

class failed_decoding : public command_line,
                        public testing::WithParamInterface<kept_destination_case> {};

// Passes only if a bad source is found before the destination is opened for writing, as opening it
// with truncation would already lose "old".
TEST_P(failed_decoding, leaves_an_existing_destination_untouched) {
    const kept_destination_case& c = GetParam();
    write_file(path("in.prd"), c.source);
    write_file(path("out.ym"), "old");
    expect_failure(run({path("in.prd"), path("out.ym")}), c.message);
    EXPECT_EQ(read_file(path("out.ym")), "old");
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, failed_decoding,
    testing::Values(kept_destination_case{"too_short", {0x01}, "Source file is too short.\n"},
                    kept_destination_case{"truncated", truncated_source,
                                          "Source file is truncated.\n"}),
    case_name{});

TEST_F(command_line, runs_with_a_small_stack) {
    write_file(path("in.prd"), largest_source);
    // The output is more than 18 times this 48 KiB stack, so a buffer for all the planes cannot
    // live there.
    const program_run result = run({path("in.prd"), path("out.ym")}, {.stack = 48 * 1024});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("out.ym")).size(), 4u + 14 * 65535);
}

#if !defined(REGTHAW_SANITIZED)
// AddressSanitizer reserves far more address space than the limits used here, so a build with it
// could not start under them.
TEST_F(command_line, planes_that_do_not_fit_in_memory_print_out_of_memory) {
    // The smallest address space in which the tool converts an empty recording is far
    // too small for the 14 planes of 65,535 frames (about 900 KiB).
    write_file(path("empty.prd"), bytes{0x00, 0x00});
    write_file(path("large.prd"), largest_source);
    const rlim_t step = 64 * 1024;
    rlim_t low = step;
    rlim_t high = 256 * 1024 * 1024;
    auto converts_within = [&](rlim_t limit) {
        return run({path("empty.prd"), path("out.ym")}, {.address_space = limit}).status == 0;
    };
    ASSERT_TRUE(converts_within(high));
    // Bisects in whole steps: high is a limit that worked, and low moves up to each one that
    // failed. The first middle is 128 MiB. While the gap exceeds one step, middle lies strictly
    // between the two, so the loop ends, after about 12 runs, with high one step above low.
    while (high - low > step) {
        const rlim_t middle = (low + high) / 2 / step * step;
        (converts_within(middle) ? high : low) = middle;
    }
    // The successful trial runs left an out.ym behind, which would make the last check fail.
    fs::remove(path("out.ym"));
    // At this limit an empty recording just fits, with about one 64 KiB step to spare, while the
    // planes need some 14 steps.
    expect_failure(run({path("large.prd"), path("out.ym")}, {.address_space = high}),
                   "Out of memory.\n");
    EXPECT_FALSE(fs::exists(path("out.ym")));
}
#endif

// A source far larger than memory (a sparse file of 64 GiB) is read no further than it can
// need: regthaw converts the frames that its header announces, regfreeze says that it is
// larger than any YM file; neither allocates by the file's size.
#if !defined(REGTHAW_SANITIZED)
TEST_F(command_line, a_source_larger_than_memory_is_read_no_further_than_it_can_need) {
    // The shift is done in off_t because 64 << 30 does not fit in a 32-bit int.
    constexpr off_t huge = off_t{64} << 30;
    const auto sparse = [&](const std::string& name, const std::string& head) {
        // Writes only the head; truncate then extends the file with zeros that need no disk blocks
        // where the file system supports sparse files. For regthaw those zeros read as unchanged
        // blocks, so the source is valid.
        write_file(path(name), head);
        ASSERT_EQ(truncate(path(name).c_str(), huge), 0);
    };
    sparse("huge.prd", std::string("\xFF\xFF", 2)); // 65535 frames of unchanged blocks
    sparse("huge.ym", "YM3!");
    // 256 MiB is 1/256 of the file, so loading or mapping the whole source would fail under this
    // limit.
    constexpr rlim_t memory = 256 * 1024 * 1024;
    const program_run thawed = run({path("huge.prd"), path("out.ym")}, {.address_space = memory});
    EXPECT_EQ(thawed.status, 0) << thawed.out;
    EXPECT_EQ(fs::file_size(path("out.ym")), 4u + 14 * 65535);
    const program_run frozen =
        run_program(REGFREEZE_BINARY, {"regfreeze", path("huge.ym"), path("out.prd")},
                    {.address_space = memory});
    expect_failure(frozen, "Source file is too large: more than 64 MiB to read.\n");
    EXPECT_FALSE(fs::exists(path("out.prd")));
}
#endif

} // namespace
