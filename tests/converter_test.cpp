// Runs the built regthaw binary as a user would and checks what it prints, its exit
// status and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Starts the regthaw binary in a child process with fork and execv, and compares its output,
// status and files with what each case expects. run_tool does the process work: it sends the
// child's streams to files, applies the limits, waits, and returns a run_result. The converter
// fixture gives tests a folder and wraps run_tool, and expect_failure states the common form of a
// failed run. Beyond the case tables, single tests cover a shared source and destination path,
// write errors and lack of memory.
const std::string usage_text = "Usage: regthaw source.prd destination.ym\n"
                               "Raw YM files only. Compress with LHA.\n";

struct run_result {
    // The exit status, or 128 plus the signal number if a signal ended the child; -1 until
    // run_tool fills it in.
    int status = -1;
    std::string out;
    std::string err;
};

// Resource limits for the child; 0 leaves a limit as it is.
struct child_limits {
    rlim_t address_space = 0;
    rlim_t file_size = 0;
};

void write_file(const fs::path& path, const bytes& data) {
    // Replaces a file that already exists. Binary mode keeps the bytes exactly as given.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

void set_limit(int resource, rlim_t value) {
    if (value != 0) {
        // Sets the soft and the hard limit together, so an unprivileged child cannot raise the
        // soft one again.
        const rlimit limit{value, value};
        setrlimit(resource, &limit);
    }
}

// Runs the tool with argv (argv[0] included), its standard streams caught in files.
run_result run_tool(const fs::path& work, const std::vector<std::string>& argv,
                    child_limits limits = {}) {
    // The captured streams lie in the test's own folder, as stdout.txt and stderr.txt, so a test
    // must not use those names for its own files. Files need no reader while the child runs,
    // whereas a full pipe would block it.
    const fs::path out_path = work / "stdout.txt";
    const fs::path err_path = work / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        // O_TRUNC matters when one test runs the tool several times: each run starts with empty
        // captures.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // An ignored signal stays ignored across execv, so this reaches the tool. By default
        // SIGXFSZ would kill it before it could report the error.
        signal(SIGXFSZ, SIG_IGN); // a write past the file size limit fails instead
        // Set in the child after fork, so the test process keeps its own limits; the new program
        // inherits them through execv.
        set_limit(RLIMIT_AS, limits.address_space);
        set_limit(RLIMIT_FSIZE, limits.file_size);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            // execv wants pointers to non-const char but does not change the strings. They belong
            // to argv, which lives until the call, and the list must end with a null pointer.
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(REGTHAW_BINARY, args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, which exit would run and flush a second time. Status 127 matches
        // neither the 0 nor the 1 that tests expect.
        _exit(127);
    }
    int wait_status = 0;
    // Waiting comes before reading the captures, which are complete only once the child has ended.
    waitpid(child, &wait_status, 0);
    run_result result;
    // A crash cannot pass for an ordinary failure: an abort, signal 6, gives 134, and a
    // segmentation fault, signal 11, gives 139.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

const fs::path examples = REGTHAW_EXAMPLES_DIR;
// Built from examples, which must stay defined above it: globals of one file are initialised in
// order of definition.
const std::string example = (examples / "two-frames.prd").string();

bytes two_frame_output() {
    bytes out = {'Y', 'M', '2', '!'};
    for (std::uint8_t r = 0; r < register_count; ++r) {
        out.insert(out.end(), {r, r});
    }
    return out;
}

// Lets expected bytes be compared with the file contents that read_file gives as a string; zero
// bytes are kept, as the length comes from the range.
std::string as_string(const bytes& data) {
    return {data.begin(), data.end()};
}

class converter : public testing::Test {
  public:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an empty
    // folder path.
    void SetUp() override { ASSERT_FALSE(work.empty()); }

    run_result run(const std::vector<std::string>& paths, child_limits limits = {}) {
        std::vector<std::string> argv = {"regthaw"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        return run_tool(work, argv, limits);
    }

    std::string path(const std::string& name) const { return (work / name).string(); }

    // Paths starting with '@' name a file in the test's own folder.
    std::vector<std::string> in_work(const std::vector<std::string>& paths) const {
        std::vector<std::string> out;
        for (const std::string& p : paths) {
            out.push_back(p.starts_with('@') ? path(p.substr(1)) : p);
        }
        return out;
    }

    temporary_folder folder;
    // Must stay below folder: members are initialised in order of declaration, and this one copies
    // folder.path.
    const fs::path work = folder.path;
};

// What a failed run must look like: one message, status 1, nothing on standard error.
void expect_failure(const run_result& result, const std::string& message) {
    // Compares the whole text, so a second message or a missing newline fails too. Status 1 rules
    // out a crash or a program that never started.
    EXPECT_EQ(result.out, message);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
}

TEST_F(converter, success_prints_nothing_and_writes_the_ym2_file) {
    const run_result result = run({example, path("out.ym")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(path("out.ym")), as_string(two_frame_output()));
}

struct output_case {
    std::string name;
    friend void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }
    bytes source;
    std::size_t output_length;
    std::string output_start;
};

class converter_output : public converter, public testing::WithParamInterface<output_case> {};

TEST_P(converter_output, is_the_magic_and_14_planes_of_frame_count_bytes) {
    const output_case& c = GetParam();
    write_file(path("in.prd"), c.source);
    const run_result result = run({path("in.prd"), path("out.ym")});
    ASSERT_EQ(result.status, 0) << result.out;
    const std::string output = read_file(path("out.ym"));
    EXPECT_EQ(output.size(), c.output_length);
    EXPECT_EQ(output.substr(0, c.output_start.size()), c.output_start);
}

// In the largest case 2 bytes of count and 896 zero bytes expand to 917,494: the magic and 14
// planes of 65535 bytes.
INSTANTIATE_TEST_SUITE_P(
    converter, converter_output,
    testing::Values(
        output_case{"no_frames_give_the_magic_alone", {0x00, 0x00}, 4, "YM2!"},
        output_case{"no_frames_ignore_the_rest_of_the_source", {0x00, 0x00, 0xFF}, 4, "YM2!"},
        output_case{"one_frame_gives_one_byte_per_register",
                    {0x01, 0x00, 0x00, 0x00},
                    18,
                    std::string("YM2!") + std::string(14, '\0')},
        output_case{"largest_frame_count_fills_every_plane",
                    join_bytes({{0xFF, 0xFF}, bytes(896, 0x00)}), 4 + 14 * 65535, "YM2!"}),
    case_name{});

TEST_F(converter, same_path_for_source_and_destination_replaces_the_source) {
    // Works on a copy, so the shared example is not overwritten. The run can succeed only if the
    // source is read in full before the same file is opened for writing, since truncating it first
    // would leave nothing to decode.
    fs::copy_file(example, path("song"));
    const run_result result = run({path("song"), path("song")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(path("song")), as_string(two_frame_output()));
}

// Failures that create no destination.
struct failure_case {
    std::string name;
    friend void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> paths; // '@' stands for the test's folder
    std::optional<bytes> source;    // written to @in.prd first, if given
    std::string message;
};

class converter_failure : public converter, public testing::WithParamInterface<failure_case> {};

TEST_P(converter_failure, prints_its_message_and_creates_nothing) {
    const failure_case& c = GetParam();
    if (c.source) {
        write_file(path("in.prd"), *c.source);
    }
    expect_failure(run(in_work(c.paths)), c.message);
    EXPECT_FALSE(fs::exists(path("out.ym")));
    // A destination in a folder that does not exist must fail without that folder being made.
    EXPECT_FALSE(fs::exists(path("missing")));
}

// The first two bytes give the count, low byte first: 2 frames. Only three bytes of data follow,
// too few for them.
const bytes truncated_source = {0x02, 0x00, 0xe0, 0x17, 0xff}; // the two-frame file, cut

INSTANTIATE_TEST_SUITE_P(
    converter, converter_failure,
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
                     "Cannot open destination file.\n"}),
    case_name{});

TEST_F(converter, usage_names_regthaw_whatever_the_program_is_called) {
    // Goes to run_tool directly, as run() would put "regthaw" in argv[0]. The usage text must not
    // pick up the other name.
    expect_failure(run_tool(work, {"/usr/local/bin/other-name", "only-one"}), usage_text);
}

struct kept_destination_case {
    std::string name;
    friend void PrintTo(const kept_destination_case& c, std::ostream* os) { *os << c.name; }
    bytes source;
    std::string message;
};

class failed_decoding : public converter,
                        public testing::WithParamInterface<kept_destination_case> {};

TEST_P(failed_decoding, leaves_an_existing_destination_untouched) {
    const kept_destination_case& c = GetParam();
    write_file(path("in.prd"), c.source);
    // The old content shows whether the destination was touched: a tool that opened it before
    // decoding had succeeded would leave it empty.
    write_file(path("out.ym"), {'o', 'l', 'd'});
    expect_failure(run({path("in.prd"), path("out.ym")}), c.message);
    EXPECT_EQ(read_file(path("out.ym")), "old");
}

INSTANTIATE_TEST_SUITE_P(
    converter, failed_decoding,
    testing::Values(kept_destination_case{"too_short", {0x01}, "Source file is too short.\n"},
                    kept_destination_case{"truncated", truncated_source,
                                          "Source file is truncated.\n"}),
    case_name{});

TEST_F(converter, full_device_as_destination_is_a_write_error_and_stays) {
    // On Linux /dev/full opens normally, but writing to it fails as if the disk were full, so this
    // reaches the write error and not the open error.
    expect_failure(run({example, "/dev/full"}), "Cannot write destination file.\n");
    struct stat device {};
    ASSERT_EQ(stat("/dev/full", &device), 0);
    // The tool removes a regular file that it could not finish, as the next test checks. A device
    // must be left in place, which matters most when the tests run with the right to delete it.
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

TEST_F(converter, destination_cut_short_by_a_write_error_is_removed) {
    write_file(path("in.prd"), join_bytes({{0xFF, 0xFF}, bytes(896, 0x00)}));
    child_limits limits;
    // The write fails part way, after the destination has been created. The limit holds for the
    // captured streams too, but the message is far shorter than 4096 bytes.
    limits.file_size = 4096; // the output is 917,494 bytes
    expect_failure(run({path("in.prd"), path("out.ym")}, limits),
                   "Cannot write destination file.\n");
    EXPECT_FALSE(fs::exists(path("out.ym")));
}

#if !defined(REGTHAW_SANITIZED)
TEST_F(converter, planes_that_do_not_fit_in_memory_print_out_of_memory) {
    // The smallest address space in which the tool converts an empty recording is far
    // too small for the 14 planes of 65,535 frames (about 900 KiB).
    write_file(path("empty.prd"), {0x00, 0x00});
    write_file(path("large.prd"), join_bytes({{0xFF, 0xFF}, bytes(896, 0x00)}));
    const rlim_t step = 64 * 1024;
    rlim_t low = step;
    rlim_t high = 256 * 1024 * 1024;
    // Confirms that the upper bound works before the search relies on it. The braces fill
    // child_limits in order: address space, then file size, where 0 means no limit is set.
    ASSERT_EQ(run({path("empty.prd"), path("out.ym")}, {high, 0}).status, 0);
    // Each round runs the tool on the empty recording and moves high down on success or low up on
    // failure. Both stay multiples of 64 KiB, so at the end high is the smallest multiple found to
    // work.
    while (high - low > step) {
        const rlim_t middle = (low + high) / 2 / step * step;
        (run({path("empty.prd"), path("out.ym")}, {middle, 0}).status == 0 ? high : low) = middle;
    }
    // Clears the output of the successful trials, so that the final check sees only what the
    // failing run leaves.
    fs::remove(path("out.ym"));
    expect_failure(run({path("large.prd"), path("out.ym")}, {high, 0}), "Out of memory.\n");
    EXPECT_FALSE(fs::exists(path("out.ym")));
}
#endif

} // namespace
