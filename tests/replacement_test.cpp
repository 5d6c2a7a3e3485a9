// Runs the built regthaw against the faults that users meet while it writes (a file size
// limit, a closed pipe, a failing close, short writes, a signal, other runs writing the
// same file) and checks its promise: a run that fails leaves every existing file as it
// was, a run that succeeds leaves the whole conversion, and no one sees a partial file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

const std::string cannot_write = "Cannot write destination file.\n";

// 65535 frames: 917,494 bytes of output. Register 0 counts up in every block, so that
// every part of the output is told apart from 0s.
bytes large_source(std::uint8_t first) {
    std::string stream;
    for (int block = 0; block < 512; ++block) {
        stream += '1';
        for (unsigned v = 0; v < 128; ++v) {
            stream += "11" + field((first + v) & 0xFFu, 8);
        }
        stream += std::string(13, '0');
    }
    return packed_dump_file(65535, stream);
}

// What large_source(first) converts to.
std::string large_output(std::uint8_t first) {
    std::string out = "YM2!";
    for (std::size_t f = 0; f < 65535; ++f) {
        out += static_cast<char>((first + f % 128) & 0xFFu);
    }
    out += std::string(13 * 65535, '\0');
    return out;
}

mode_t stat_mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The environment that preloads the fault-injection library with settings (NAME=value).
std::vector<std::string> with_fault_injection(std::vector<std::string> settings) {
    settings.push_back(std::string("LD_PRELOAD=") + FAULT_INJECTION_LIBRARY);
    // Under AddressSanitizer the library comes after the sanitizer's runtime.
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0:exitcode=86");
    return settings;
}

class replacement : public in_a_folder {
  public:
    void SetUp() override {
        in_a_folder::SetUp();
        write_file(path("song.prd"), large_source(0));
    }

    program_run run(const std::vector<std::string>& paths, run_options options = {}) {
        std::vector<std::string> argv = {"regthaw"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        return run_program(binary, argv, options);
    }

    std::string binary = REGTHAW_BINARY; // the tool that runs

    // Runs with the fault-injection library preloaded, steered by settings (NAME=value).
    program_run run_with_faults(const std::vector<std::string>& paths,
                                const std::vector<std::string>& settings) {
        return run(paths, {.environment = with_fault_injection(settings)});
    }
};

// The destinations that a file size limit cuts short, each set up by its case: after the
// failure the folder holds exactly what it held before.
struct limited_case {
    std::string name;
    friend void PrintTo(const limited_case& c, std::ostream* os) { *os << c.name; }
    std::string destination;              // in the test's folder
    void (*set_up)(const fs::path& work); // makes what the destination is
};

class under_a_file_size_limit : public replacement,
                                public testing::WithParamInterface<limited_case> {};

TEST_P(under_a_file_size_limit, a_failed_conversion_leaves_every_file_as_it_was) {
    const limited_case& c = GetParam();
    c.set_up(work);
    const folder_snapshot before = snapshot_of(work);
    // SIGXFSZ is left at its default, as a shell leaves it: the write must fail, not kill.
    expect_failure(run({path("song.prd"), path(c.destination)}, {.file_size = 64 * 1024}),
                   cannot_write);
    EXPECT_EQ(snapshot_of(work), before);
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, under_a_file_size_limit,
    testing::Values(limited_case{"in_place", "song.prd", [](const fs::path&) {}},
                    limited_case{"new_destination", "new.ym", [](const fs::path&) {}},
                    limited_case{"existing_destination", "old.ym",
                                 [](const fs::path& work) { write_file(work / "old.ym", "old"); }},
                    limited_case{"symlinked_destination", "link.ym",
                                 [](const fs::path& work) {
                                     write_file(work / "target.ym", "target");
                                     fs::create_symlink("target.ym", work / "link.ym");
                                 }},
                    limited_case{"hard_linked_destination", "one.ym",
                                 [](const fs::path& work) {
                                     write_file(work / "one.ym", "shared");
                                     fs::create_hard_link(work / "one.ym", work / "two.ym");
                                 }}),
    case_name{});

TEST_F(replacement, in_place_conversion_replaces_the_source_with_the_whole_output) {
    EXPECT_EQ(run({path("song.prd"), path("song.prd")}).status, 0);
    EXPECT_EQ(read_file(path("song.prd")), large_output(0));
    EXPECT_EQ(snapshot_of(work).size(), 1u) << "a temporary file was left behind";
}

TEST_F(replacement, a_symlink_stays_a_link_and_its_target_gets_the_conversion) {
    fs::create_directory(path("store"));
    write_file(path("store/target.ym"), "old");
    fs::create_symlink("store/target.ym", path("link.ym"));
    ASSERT_EQ(run({path("song.prd"), path("link.ym")}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link.ym")));
    EXPECT_EQ(fs::read_symlink(path("link.ym")), "store/target.ym");
    EXPECT_EQ(read_file(path("store/target.ym")), large_output(0));
    EXPECT_EQ(snapshot_of(work / "store").size(), 1u);
}

TEST_F(replacement, a_dangling_symlink_gets_its_target_created) {
    fs::create_symlink("made.ym", path("link.ym"));
    ASSERT_EQ(run({path("song.prd"), path("link.ym")}).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link.ym")));
    EXPECT_EQ(read_file(path("made.ym")), large_output(0));
}

TEST_F(replacement, a_hard_linked_destination_is_replaced_under_its_name_alone) {
    write_file(path("one.ym"), "shared");
    fs::create_hard_link(path("one.ym"), path("two.ym"));
    ASSERT_EQ(run({path("song.prd"), path("one.ym")}).status, 0);
    EXPECT_EQ(read_file(path("one.ym")), large_output(0));
    EXPECT_EQ(read_file(path("two.ym")), "shared");
}

TEST_F(replacement, a_replaced_file_keeps_its_mode_and_a_new_one_follows_the_umask) {
    write_file(path("private.ym"), "old");
    fs::permissions(path("private.ym"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run({path("song.prd"), path("private.ym")}).status, 0);
    struct stat info {};
    ASSERT_EQ(stat(path("private.ym").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const mode_t before = umask(027);
    const program_run created = run({path("song.prd"), path("new.ym")});
    umask(before);
    ASSERT_EQ(created.status, 0);
    ASSERT_EQ(stat(path("new.ym").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(replacement, run_as_root_a_replaced_file_keeps_its_owner_and_group) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user";
    }
    write_file(path("theirs.ym"), "old");
    ASSERT_EQ(chown(path("theirs.ym").c_str(), 65534, 65534), 0);
    ASSERT_EQ(run({path("song.prd"), path("theirs.ym")}).status, 0);
    struct stat info {};
    ASSERT_EQ(stat(path("theirs.ym").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(read_file(path("theirs.ym")), large_output(0));
}

// The FIFO is the test's own: whatever the tool does with it, nothing else is at stake.
TEST_F(replacement, a_fifo_whose_reader_closes_early_is_a_write_failure_and_stays) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        const int fd = open(path("pipe").c_str(), O_RDONLY);
        char some[16];
        (void)!read(fd, some, sizeof some);
        _exit(0);
    }
    expect_failure(run({path("song.prd"), path("pipe")}), cannot_write);
    waitpid(reader, nullptr, 0);
    struct stat info {};
    ASSERT_EQ(lstat(path("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(replacement, a_fifo_is_written_directly_and_never_removed) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(path("pipe")); });
    const program_run result = run({path("song.prd"), path("pipe")});
    reader.join();
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(received, large_output(0));
    struct stat info {};
    ASSERT_EQ(lstat(path("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(replacement, concurrent_conversions_to_one_file_leave_one_whole_conversion) {
    write_file(path("other.prd"), large_source(100));
    const std::string first = large_output(0);
    const std::string second = large_output(100);
    for (int round = 0; round < 8; ++round) {
        std::vector<std::thread> runs;
        std::vector<int> statuses(16, -1);
        for (int i = 0; i < 16; ++i) {
            runs.emplace_back([&, i] {
                statuses[static_cast<std::size_t>(i)] =
                    run({path(i % 2 == 0 ? "song.prd" : "other.prd"), path("out.ym")}).status;
            });
        }
        for (std::thread& t : runs) {
            t.join();
        }
        for (const int status : statuses) {
            EXPECT_EQ(status, 0);
        }
        const std::string out = read_file(path("out.ym"));
        ASSERT_TRUE(out == first || out == second) << "round " << round << ": a mixed file";
        EXPECT_EQ(snapshot_of(work).size(), 3u) << "a temporary file was left behind";
    }
}

// Faults that no file system here produces, made by the preloaded library.
struct fault_case {
    std::string name;
    friend void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> settings;
};

class with_a_failing_close : public replacement, public testing::WithParamInterface<fault_case> {};

TEST_P(with_a_failing_close, the_old_file_stays_and_nothing_is_left) {
    write_file(path("old.ym"), "old");
    const folder_snapshot before = snapshot_of(work);
    expect_failure(run_with_faults({path("song.prd"), path("old.ym")}, GetParam().settings),
                   cannot_write);
    EXPECT_EQ(snapshot_of(work), before);
}

INSTANTIATE_TEST_SUITE_P(regthaw, with_a_failing_close,
                         testing::Values(fault_case{"unnamed_temporary_file",
                                                    {"FAULT_CLOSE_FAILS=1"}},
                                         fault_case{"named_temporary_file",
                                                    {"FAULT_CLOSE_FAILS=1", "FAULT_NO_TMPFILE=1"}}),
                         case_name{});

// A right that cannot be given to the replacement fails the run rather than widen anyone's
// access: a 0600 file must not become 0644.
class with_a_failing_mode_change : public replacement,
                                   public testing::WithParamInterface<fault_case> {};

TEST_P(with_a_failing_mode_change, the_old_file_stays_with_its_rights_and_nothing_is_left) {
    write_file(path("old.ym"), "old");
    fs::permissions(path("old.ym"), fs::perms::owner_read | fs::perms::owner_write);
    const folder_snapshot before = snapshot_of(work);
    expect_failure(run_with_faults({path("song.prd"), path("old.ym")}, GetParam().settings),
                   cannot_write);
    EXPECT_EQ(snapshot_of(work), before);
    EXPECT_EQ(stat_mode(path("old.ym")), 0600u);
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, with_a_failing_mode_change,
    testing::Values(fault_case{"unnamed_temporary_file", {"FAULT_FCHMOD_FAILS=1"}},
                    fault_case{"named_temporary_file",
                               {"FAULT_FCHMOD_FAILS=1", "FAULT_NO_TMPFILE=1"}}),
    case_name{});

class with_short_writes : public replacement, public testing::WithParamInterface<fault_case> {};

TEST_P(with_short_writes, the_whole_file_is_still_written) {
    write_file(path("out.ym"), "old");
    const program_run result =
        run_with_faults({path("song.prd"), path("out.ym")}, GetParam().settings);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("out.ym")), large_output(0));
    EXPECT_EQ(snapshot_of(work).size(), 2u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, with_short_writes,
    testing::Values(
        fault_case{"unnamed_temporary_file", {"FAULT_WRITE_BYTES=4093"}},
        fault_case{"named_temporary_file", {"FAULT_WRITE_BYTES=4093", "FAULT_NO_TMPFILE=1"}},
        fault_case{"written_in_place", {"FAULT_WRITE_BYTES=4093", "FAULT_FOLDER_READ_ONLY=1"}}),
    case_name{});

TEST_F(replacement, a_read_error_in_the_middle_of_the_source_touches_no_destination) {
    write_file(path("old.ym"), "old");
    const folder_snapshot before = snapshot_of(work);
    expect_failure(
        run_with_faults({path("song.prd"), path("old.ym")}, {"FAULT_READ_FAILS_AFTER=5000"}),
        "File read error.\n");
    EXPECT_EQ(snapshot_of(work), before);
}

// A source is read to its end with one read that returns nothing, so that one Ctrl-D ends
// a terminal's input: the fault library fails any read after it.
class read_once_to_the_end : public replacement, public testing::WithParamInterface<bool> {};

TEST_P(read_once_to_the_end, with_one_empty_read) {
    const bool through_a_fifo = GetParam();
    const std::string source = read_file(path("song.prd"));
    std::thread writer;
    std::string source_path = path("song.prd");
    if (through_a_fifo) {
        source_path = path("pipe");
        ASSERT_EQ(mkfifo(source_path.c_str(), 0600), 0);
        writer = std::thread([&] { write_file(source_path, source); });
    }
    const program_run result =
        run_with_faults({source_path, path("out.ym")}, {"FAULT_ONE_END_OF_FILE=1"});
    if (writer.joinable()) {
        writer.join();
    }
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("out.ym")), large_output(0));
}

INSTANTIATE_TEST_SUITE_P(regthaw, read_once_to_the_end, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "fifo" : "regular_file";
                         });

TEST_F(replacement, a_huge_wrong_source_is_read_no_further_than_its_frame_count_can_need) {
    // 65535 frames of unchanged blocks (896 bytes of stream) and 3 MB more: a read that asks
    // for more than the 1,835,906 bytes that 65535 frames can need at most fails.
    write_file(path("huge.prd"), join_bytes({{0xFF, 0xFF}, bytes(3 * 1024 * 1024, 0x00)}));
    const program_run result =
        run_with_faults({path("huge.prd"), path("out.ym")}, {"FAULT_READ_LIMIT=1835906"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("out.ym")).size(), 4u + 14 * 65535);
}

// A dump of one frame followed by 3 MB, from a file or a pipe: a read that asks for more
// than the 3,588 bytes that one frame can need fails.
class small_frame_count : public replacement, public testing::WithParamInterface<bool> {};

TEST_P(small_frame_count, is_read_no_further_than_its_own_frame_count_can_need) {
    const bool through_a_fifo = GetParam();
    const bytes source =
        join_bytes({packed_dump_file(1, "0" + std::string(13, '0')), bytes(3 * 1024 * 1024, 0xA5)});
    std::string source_path = path("one.prd");
    std::thread writer;
    if (through_a_fifo) {
        ASSERT_EQ(mkfifo(source_path.c_str(), 0600), 0);
        // The writer gives up on a closed pipe: the tool stops reading early.
        writer = std::thread([&] {
            const int fd = open(source_path.c_str(), O_WRONLY);
            signal(SIGPIPE, SIG_IGN);
            for (std::size_t at = 0; at < source.size();) {
                const ssize_t put = write(fd, source.data() + at, source.size() - at);
                if (put <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(put);
            }
            close(fd);
        });
    } else {
        write_file(source_path, source);
    }
    const program_run result =
        run_with_faults({source_path, path("out.ym")}, {"FAULT_READ_LIMIT=3588"});
    if (writer.joinable()) {
        writer.join();
    }
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("out.ym")), "YM2!" + std::string(14, '\0'));
}

INSTANTIATE_TEST_SUITE_P(regthaw, small_frame_count, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "fifo" : "regular_file";
                         });

// Permissions, checked as an ordinary user: the tests' own one, or nobody when they run as
// root (who may write anything).
constexpr uid_t nobody = 65534;

class permissions : public replacement {
  public:
    void SetUp() override {
        replacement::SetUp();
        // The tool runs from a folder of the test's own, which every user may enter, and
        // not from the build folder, which may lie where only its owner may go.
        fs::permissions(programs.path, fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
        binary = copy_of_program(programs.path, REGTHAW_BINARY);
        if (geteuid() == 0) {
            user = nobody;
            // nobody may enter the folder and read the source, and write nothing there
            // unless a case allows it.
            fs::permissions(work, fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        } else {
            fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    void TearDown() override { fs::permissions(work, fs::perms::owner_all); }
    program_run run_as_user(const std::vector<std::string>& paths) {
        return run(paths, {.user = user});
    }
    temporary_folder programs;
    uid_t user = 0;
};

TEST_F(permissions, a_file_that_may_not_be_written_is_not_replaced) {
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::add);
    write_file(path("locked.ym"), "old");
    fs::permissions(path("locked.ym"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (user != 0) {
        fs::permissions(work, fs::perms::others_write, fs::perm_options::add);
    }
    const folder_snapshot before = snapshot_of(work);
    expect_failure(run_as_user({path("song.prd"), path("locked.ym")}),
                   "Cannot open destination file.\n");
    EXPECT_EQ(snapshot_of(work), before);
}

TEST_F(permissions, a_writable_file_in_a_folder_that_takes_no_new_file_is_written_in_place) {
    fs::permissions(work, fs::perms::owner_write, fs::perm_options::add);
    write_file(path("open.ym"), "old");
    fs::permissions(path("open.ym"), fs::perms::all);
    fs::permissions(work, fs::perms::owner_write, fs::perm_options::remove);
    const program_run result = run_as_user({path("song.prd"), path("open.ym")});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("open.ym")), large_output(0));
    expect_failure(run_as_user({path("song.prd"), path("new.ym")}),
                   "Cannot open destination file.\n");
    EXPECT_FALSE(fs::exists(path("new.ym")));
}

// A signal in the middle of a slow write: the run ends by that signal, and the folder holds
// what it held before, whichever kind of temporary file was being written.
struct signal_case {
    std::string name;
    friend void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }
    int signal;
    bool named_temporary;
};

class interrupted : public replacement, public testing::WithParamInterface<signal_case> {
  public:
    // Once the tool has its temporary file open (named, or unnamed and so shown as
    // deleted), sends it signal_number; returns whether it did.
    bool signal_while_writing(const std::atomic<pid_t>& tool, int signal_number) {
        for (int i = 0; i < 4000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (tool == 0) {
                continue;
            }
            std::error_code error;
            const fs::path descriptors = fs::path("/proc") / std::to_string(tool) / "fd";
            for (const auto& fd : fs::directory_iterator(descriptors, error)) {
                const std::string target = fs::read_symlink(fd.path(), error).string();
                if (target.starts_with(work.string() + "/") &&
                    (target.find("/.regthaw-") != std::string::npos ||
                     target.ends_with(" (deleted)"))) {
                    kill(tool, signal_number);
                    return true;
                }
            }
        }
        return false;
    }

    // The fault settings of a slow write, through a named temporary file or not.
    static std::vector<std::string> slow_write(bool named_temporary) {
        std::vector<std::string> settings = {"FAULT_WRITE_BYTES=4096", "FAULT_WRITE_DELAY_US=2000"};
        if (named_temporary) {
            settings.push_back("FAULT_NO_TMPFILE=1");
        }
        return settings;
    }
};

TEST_P(interrupted, the_run_ends_by_the_signal_and_leaves_the_folder_as_it_was) {
    const signal_case& c = GetParam();
    write_file(path("old.ym"), "old");
    const folder_snapshot before = snapshot_of(work);
    const std::vector<std::string> settings = slow_write(c.named_temporary);
    std::atomic<pid_t> tool{0};
    program_run result;
    std::thread runner([&] {
        result =
            run({path("song.prd"), path("old.ym")}, {.environment = with_fault_injection(settings),
                                                     .started = [&](pid_t pid) { tool = pid; }});
    });
    const bool signalled = signal_while_writing(tool, c.signal);
    runner.join();
    ASSERT_TRUE(signalled) << "the tool was never seen writing";
    EXPECT_EQ(result.signal, c.signal) << result.out;
    EXPECT_EQ(snapshot_of(work), before);
}

// Every signal whose default ends the process and that can be caught, from a terminal, a
// timer, a resource limit or another program; and the unnamed file under the signal that
// cannot be caught.
INSTANTIATE_TEST_SUITE_P(
    regthaw, interrupted,
    testing::Values(
        signal_case{"sigint_named", SIGINT, true}, signal_case{"sigterm_named", SIGTERM, true},
        signal_case{"sighup_named", SIGHUP, true}, signal_case{"sigquit_named", SIGQUIT, true},
        signal_case{"sigalrm_named", SIGALRM, true}, signal_case{"sigusr1_named", SIGUSR1, true},
        signal_case{"sigusr2_named", SIGUSR2, true}, signal_case{"sigxcpu_named", SIGXCPU, true},
        signal_case{"sigvtalrm_named", SIGVTALRM, true},
        signal_case{"sigprof_named", SIGPROF, true},
        signal_case{"a_real_time_signal_named", SIGRTMIN + 1, true},
        signal_case{"the_last_real_time_signal_named", SIGRTMAX, true},
        signal_case{"sigterm_unnamed", SIGTERM, false},
        signal_case{"sigkill_unnamed", SIGKILL, false}),
    case_name{});

TEST_F(interrupted, a_signal_that_the_caller_ignores_stays_ignored) {
    write_file(path("old.ym"), "old");
    std::atomic<pid_t> tool{0};
    program_run result;
    std::thread runner([&] {
        // As nohup leaves it: SIGHUP ignored, which a new program inherits.
        result = run_program("sh",
                             {"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", REGTHAW_BINARY,
                              path("song.prd"), path("old.ym")},
                             {.environment = with_fault_injection(slow_write(true)),
                              .started = [&](pid_t pid) { tool = pid; }});
    });
    const bool signalled = signal_while_writing(tool, SIGHUP);
    runner.join();
    ASSERT_TRUE(signalled) << "the tool was never seen writing";
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("old.ym")), large_output(0));
    EXPECT_EQ(snapshot_of(work).size(), 2u) << "a temporary file was left behind";
}

// A signal that comes between the link of a replacement under its temporary name and the
// rename over the old file waits for the rename: the run ends by it, the file replaced
// whole, and no temporary name is left.
TEST_F(interrupted, a_signal_between_the_link_and_the_rename_waits_for_the_rename) {
    write_file(path("old.ym"), "old");
    for (const int signal_number : {SIGTERM, SIGINT, SIGRTMAX}) {
        const program_run result =
            run_with_faults({path("song.prd"), path("old.ym")},
                            {"FAULT_SIGNAL_AFTER_LINK=" + std::to_string(signal_number)});
        EXPECT_EQ(result.signal, signal_number) << result.out;
        EXPECT_EQ(read_file(path("old.ym")), large_output(0));
        EXPECT_EQ(snapshot_of(work).size(), 2u) << "a temporary name was left behind";
        write_file(path("old.ym"), "old");
    }
}

// A new file is linked straight under its own name, and never has another; a replacement
// is linked under a temporary name that it loses at once.
TEST_F(replacement, a_new_file_never_has_a_temporary_name) {
    const temporary_folder logs;
    const std::string log = (logs.path / "links").string();
    write_file(path("old.ym"), "old");
    EXPECT_EQ(run_with_faults({path("song.prd"), path("new.ym")}, {"FAULT_LINK_LOG=" + log}).status,
              0);
    EXPECT_EQ(read_file(log), "new.ym\n");
    EXPECT_EQ(run_with_faults({path("song.prd"), path("old.ym")}, {"FAULT_LINK_LOG=" + log}).status,
              0);
    EXPECT_TRUE(read_file(log).starts_with("new.ym\n.regthaw-")) << read_file(log);
    EXPECT_EQ(read_file(path("new.ym")), large_output(0));
    EXPECT_EQ(snapshot_of(work).size(), 3u) << "a temporary file was left behind";
}

// Where there are no unnamed files, the replacement has a name while it is written: no one
// may open it then, and it never allows more than the file it replaces.
TEST_F(interrupted, a_named_temporary_file_grants_no_access_while_it_is_written) {
    write_file(path("old.ym"), "old");
    fs::permissions(path("old.ym"), fs::perms::owner_read | fs::perms::owner_write);
    std::atomic<bool> done{false};
    std::vector<mode_t> seen;
    std::thread watcher([&] {
        while (!done) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(work, error)) {
                struct stat info {};
                if (entry.path().filename().string().starts_with(".regthaw-") &&
                    lstat(entry.path().c_str(), &info) == 0) {
                    seen.push_back(info.st_mode & 07777);
                }
            }
        }
    });
    const program_run result =
        run_with_faults({path("song.prd"), path("old.ym")}, slow_write(true));
    done = true;
    watcher.join();
    EXPECT_EQ(result.status, 0) << result.out;
    ASSERT_FALSE(seen.empty()) << "the temporary file was never seen";
    EXPECT_EQ(seen.front(), 0u);
    for (const mode_t mode : seen) {
        EXPECT_TRUE(mode == 0 || mode == 0600) << std::oct << mode;
    }
    EXPECT_EQ(stat_mode(path("old.ym")), 0600u);
}

// A file that may be written but not replaced (here, its folder takes no new file) is
// written in place. A failure that can be foreseen (the file size limit, a full disk) comes
// before its first byte is overwritten and leaves it as it was; one that comes after, on a
// file system that cannot reserve the room first, is said as what it is.
const std::vector<std::string> folder_takes_no_new_file = {"FAULT_FOLDER_READ_ONLY=1"};

std::vector<std::string> in_place_with(std::vector<std::string> settings) {
    settings.insert(settings.end(), folder_takes_no_new_file.begin(),
                    folder_takes_no_new_file.end());
    return with_fault_injection(settings);
}

struct in_place_failure_case {
    std::string name;
    friend void PrintTo(const in_place_failure_case& c, std::ostream* os) { *os << c.name; }
    std::vector<std::string> settings;
    rlim_t file_size; // 0: no limit
    std::string message;
    bool left_as_it_was;
    std::size_t overwritten = 0; // else: the output's first bytes that the file holds, over
                                 // the old ones
};

class written_in_place : public replacement,
                         public testing::WithParamInterface<in_place_failure_case> {};

TEST_P(written_in_place, a_failure_leaves_the_file_as_it_was_or_says_it_is_incomplete) {
    const in_place_failure_case& c = GetParam();
    const std::string old = large_output(7).substr(0, 70000);
    write_file(path("old.ym"), old);
    const folder_snapshot before = snapshot_of(work);
    const program_run result =
        run({path("song.prd"), path("old.ym")},
            {.environment = in_place_with(c.settings), .file_size = c.file_size});
    expect_failure(result, c.message);
    if (c.left_as_it_was) {
        EXPECT_EQ(snapshot_of(work), before);
    } else {
        const std::string output = large_output(0);
        EXPECT_EQ(read_file(path("old.ym")),
                  c.overwritten >= output.size()
                      ? output
                      : output.substr(0, c.overwritten) + old.substr(c.overwritten));
    }
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, written_in_place,
    testing::Values(
        in_place_failure_case{"under_a_file_size_limit", {}, 65536, cannot_write, true},
        in_place_failure_case{
            "on_a_full_disk", {"FAULT_DISK_FULL_AT=65536"}, 0, cannot_write, true},
        in_place_failure_case{"on_a_full_disk_that_cannot_reserve_room",
                              {"FAULT_DISK_FULL_AT=65536", "FAULT_NO_FALLOCATE=1"},
                              0,
                              "Cannot write destination file: written in place, it is left "
                              "incomplete.\n",
                              false,
                              65536},
        in_place_failure_case{"with_a_failing_close",
                              {"FAULT_CLOSE_FAILS=1"},
                              0,
                              "Cannot write destination file: written in place, it is left "
                              "incomplete.\n",
                              false,
                              std::string::npos}),
    case_name{});

// Whether the tool has the file at path open.
bool has_open(pid_t tool, const fs::path& path) {
    std::error_code error;
    const fs::path descriptors = fs::path("/proc") / std::to_string(tool) / "fd";
    for (const auto& fd : fs::directory_iterator(descriptors, error)) {
        if (fs::read_symlink(fd.path(), error) == path) {
            return true;
        }
    }
    return false;
}

// Waits until the tool, once started, has the file at path open; returns whether it did.
bool wait_until_open(const std::atomic<pid_t>& tool, const fs::path& path) {
    for (int i = 0; i < 4000; ++i) {
        if (tool != 0 && has_open(tool, path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// An ending signal while a file is written in place is held until its last byte: the run
// ends by the signal, and the file holds the whole conversion.
class interrupted_in_place : public replacement, public testing::WithParamInterface<int> {};

TEST_P(interrupted_in_place, the_file_is_written_whole_before_the_run_ends_by_the_signal) {
    write_file(path("old.ym"), "old");
    std::atomic<pid_t> tool{0};
    program_run result;
    std::thread runner([&] {
        result = run(
            {path("song.prd"), path("old.ym")},
            {.environment = in_place_with({"FAULT_WRITE_BYTES=4096", "FAULT_WRITE_DELAY_US=2000"}),
             .started = [&](pid_t pid) { tool = pid; }});
    });
    const bool seen = wait_until_open(tool, path("old.ym"));
    if (seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into the write
        kill(tool, GetParam());
    }
    runner.join();
    ASSERT_TRUE(seen) << "the tool was never seen writing";
    EXPECT_EQ(result.signal, GetParam()) << result.out;
    EXPECT_EQ(read_file(path("old.ym")), large_output(0));
    EXPECT_EQ(snapshot_of(work).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(regthaw, interrupted_in_place, testing::Values(SIGTERM, SIGINT, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& param) {
                             return "signal_" + std::to_string(param.param);
                         });

// Two runs that write one file in place at once: the second waits for the first, so that
// the file holds one whole conversion, never the head of one and the rest of the other.
TEST_F(replacement, conversions_at_once_to_one_file_written_in_place_leave_one_whole) {
    write_file(path("other.prd"), large_source(100));
    write_file(path("out.ym"), "old");
    for (int round = 0; round < 3; ++round) {
        std::atomic<pid_t> slow{0};
        program_run slow_run;
        std::thread first([&] {
            slow_run = run({path("song.prd"), path("out.ym")},
                           {.environment = in_place_with(
                                {"FAULT_WRITE_BYTES=65536", "FAULT_WRITE_DELAY_US=20000"}),
                            .started = [&](pid_t pid) { slow = pid; }});
        });
        const bool seen = wait_until_open(slow, path("out.ym"));
        const program_run fast =
            run({path("other.prd"), path("out.ym")}, {.environment = in_place_with({})});
        first.join();
        ASSERT_TRUE(seen) << "the slow run was never seen writing";
        EXPECT_EQ(slow_run.status, 0) << slow_run.out;
        EXPECT_EQ(fast.status, 0) << fast.out;
        EXPECT_EQ(read_file(path("out.ym")), large_output(100)) << "round " << round;
    }
}

// The file is opened as `cat > file` opens it, so that the kernel's rules on opening a
// file to write it (fs.protected_regular) apply to the tool as they apply to cat.
TEST_F(replacement, a_file_written_in_place_is_opened_as_cat_opens_it) {
    const temporary_folder logs;
    const std::string log = (logs.path / "opens").string();
    write_file(path("old.ym"), "old");
    const program_run result = run({path("song.prd"), path("old.ym")},
                                   {.environment = in_place_with({"FAULT_OPEN_LOG=" + log})});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("old.ym")), large_output(0));
    EXPECT_NE(read_file(log).find("old.ym O_CREAT\n"), std::string::npos) << read_file(log);
}

} // namespace
