// Runs the built regthaw into destinations as the kernel and other users make them: paths
// that the kernel resolves (standard output, a deleted file, a mount that follows no
// links), files whose rights must be kept whole (permission bits, an ACL, extended
// attributes, a group), folders and files that refuse a rename (append-only, sticky, a
// file mounted on its own) and paths near the length limit. The faults that need root run
// as root, in a private mount namespace where they mount anything.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "test_support.hpp"
#include "ym_files.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path examples = REGTHAW_EXAMPLES_DIR;

// What the two-frame example converts to.
std::string two_frame_output() {
    std::string out = "YM2!";
    for (char r = 0; r < static_cast<char>(register_count); ++r) {
        out += {r, r};
    }
    return out;
}

// A user and a group of the system's that the tests' files may be given to.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
constexpr gid_t users = 100;

bool as_root() {
    return geteuid() == 0;
}

struct stat stat_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

class destination : public in_a_folder {
  public:
    void SetUp() override {
        in_a_folder::SetUp();
        fs::copy_file(examples / "two-frames.prd", work / "song.prd");
        fs::permissions(work / "song.prd", fs::perms::all);
        // Programs that other users run are copied here, where everyone may run them.
        fs::permissions(programs.path, fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
        regthaw = copy_of_program(programs.path, REGTHAW_BINARY);
    }

    program_run run(const std::string& to, run_options options = {}) {
        return run_program(regthaw, {"regthaw", path("song.prd"), to}, options);
    }

    // Runs a shell script with the tool's path in $0 and the test's folder in $1.
    program_run script(const std::string& text, run_options options = {}) {
        return run_program("sh", {"sh", "-c", text, regthaw, work.string()}, options);
    }

    // Runs a shell script as script does, in a mount namespace of its own.
    program_run in_own_mount_namespace(const std::string& text) {
        return run_program("unshare", {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                       text, regthaw, work.string()});
    }

    temporary_folder programs;
    std::string regthaw;
};

TEST_F(destination, standard_output_as_a_pipe_gets_the_file) {
    const program_run result = script("\"$0\" \"$1/song.prd\" /dev/stdout | cat > \"$1/piped.ym\"");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("piped.ym")), two_frame_output());
    EXPECT_EQ(snapshot_of(work).size(), 2u) << "a file was made from the pipe's name";
}

TEST_F(destination, standard_output_as_a_deleted_file_gets_the_file) {
    // The tests' own standard output is an unnamed memory file.
    const program_run result = run("/dev/stdout");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, two_frame_output());
}

TEST_F(destination, a_deleted_file_open_as_a_descriptor_is_written_and_not_named_again) {
    const program_run result = script("cd \"$1\" && exec 3>gone.ym 4<gone.ym && rm gone.ym && "
                                      "\"$0\" song.prd /dev/fd/3 && cat <&4");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, two_frame_output());
    EXPECT_EQ(snapshot_of(work).size(), 1u) << "the deleted file was named again";
}

// A closed standard descriptor, named as the destination, fails as it fails for cat: the
// tool's placeholder on it is no file that a name reopens.
struct closed_descriptor_case {
    std::string name;
    friend void PrintTo(const closed_descriptor_case& c, std::ostream* os) { *os << c.name; }
    int closed;
    std::string destination;
};

class closed_standard_descriptor : public destination,
                                   public testing::WithParamInterface<closed_descriptor_case> {};

TEST_P(closed_standard_descriptor, named_as_the_destination_fails_and_writes_nothing) {
    const closed_descriptor_case& c = GetParam();
    write_file(path("tune.ym"), ym_file_bytes(music_like_registers(300, 1), {}));
    const folder_snapshot before = snapshot_of(work);
    for (const auto& [tool, source] : {std::pair{regthaw, path("song.prd")},
                                       std::pair{std::string(REGFREEZE_BINARY), path("tune.ym")}}) {
        const program_run result =
            run_program(tool, {"tool", source, c.destination}, {.closed = {c.closed}});
        EXPECT_EQ(result.status, 1) << tool;
        EXPECT_EQ(result.err, "") << tool;
        EXPECT_EQ(snapshot_of(work), before) << tool;
    }
}

INSTANTIATE_TEST_SUITE_P(
    tools, closed_standard_descriptor,
    testing::Values(closed_descriptor_case{"standard_output_as_dev_stdout", 1, "/dev/stdout"},
                    closed_descriptor_case{"standard_output_as_dev_fd_1", 1, "/dev/fd/1"},
                    closed_descriptor_case{"standard_output_through_proc", 1, "/proc/self/fd/1"},
                    closed_descriptor_case{"standard_input_as_dev_stdin", 0, "/dev/stdin"},
                    closed_descriptor_case{"standard_error_as_dev_stderr", 2, "/dev/stderr"}),
    case_name{});

// Paths that the kernel refuses to follow: the folder is as it was afterwards.
struct refused_case {
    std::string name;
    friend void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }
    void (*set_up)(const fs::path& work);
    std::string destination;
};

class refused_path : public destination, public testing::WithParamInterface<refused_case> {};

TEST_P(refused_path, is_a_destination_that_cannot_be_opened) {
    const refused_case& c = GetParam();
    c.set_up(work);
    const folder_snapshot before = snapshot_of(work);
    expect_failure(run(path(c.destination)), "Cannot open destination file.\n");
    EXPECT_EQ(snapshot_of(work), before);
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, refused_path,
    testing::Values(
        refused_case{"a_link_into_a_missing_folder",
                     [](const fs::path& work) { fs::create_symlink("missing/out.ym", work / "l"); },
                     "l"},
        refused_case{"links_that_loop",
                     [](const fs::path& work) {
                         fs::create_symlink("b", work / "a");
                         fs::create_symlink("a", work / "b");
                     },
                     "a"},
        refused_case{"a_folder", [](const fs::path& work) { fs::create_directory(work / "d"); },
                     "d"},
        refused_case{"a_path_through_a_file",
                     [](const fs::path& work) { write_file(work / "f", "old"); }, "f/out.ym"}),
    case_name{});

TEST_F(destination, a_mount_that_follows_no_links_refuses_a_link_as_the_kernel_does) {
    if (!as_root()) {
        GTEST_SKIP() << "mounting needs root";
    }
    fs::create_directory(path("mount"));
    const program_run result = in_own_mount_namespace(
        "mount -t tmpfs -o nosymfollow none \"$1/mount\" && cd \"$1/mount\" && echo old > target "
        "&& "
        "ln -s target link && \"$0\" ../song.prd \"$PWD/link\"; echo \"status $?\"; "
        "cat target; ls -A");
    EXPECT_EQ(result.out, "Cannot open destination file.\nstatus 1\nold\nlink\ntarget\n");
}

// The rights of a replaced file, each set up by its case and read back as text.
struct rights_case {
    std::string name;
    friend void PrintTo(const rights_case& c, std::ostream* os) { *os << c.name; }
    bool needs_root;
    std::string set_up;   // a shell command on old.ym
    std::string rights;   // a shell command that prints them
    std::string expected; // what it prints after the conversion; empty: as before it
};

class replaced_file : public destination, public testing::WithParamInterface<rights_case> {};

TEST_P(replaced_file, keeps_its_rights_whole) {
    const rights_case& c = GetParam();
    if (c.needs_root && !as_root()) {
        GTEST_SKIP() << "needs root";
    }
    write_file(path("old.ym"), "old");
    const std::string in_folder = "cd \"$1\" && ";
    ASSERT_EQ(script(in_folder + c.set_up).status, 0);
    const program_run before = script(in_folder + c.rights);
    ASSERT_EQ(before.status, 0) << before.err;
    const ino_t old_inode = stat_of(path("old.ym")).st_ino;
    const program_run result = run(path("old.ym"));
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(path("old.ym")), two_frame_output());
    EXPECT_NE(stat_of(path("old.ym")).st_ino, old_inode) << "written in place, not replaced";
    EXPECT_EQ(script(in_folder + c.rights).out, c.expected.empty() ? before.out : c.expected);
    EXPECT_EQ(snapshot_of(work).size(), 2u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, replaced_file,
    testing::Values(
        rights_case{"permission_bits", false, "chmod 0604 old.ym", "stat -c %a old.ym", ""},
        rights_case{"setuid_and_setgid_dropped_as_a_write_drops_them", false, "chmod 06755 old.ym",
                    "stat -c %a old.ym", "755\n"},
        // group::r-- is the owning group's right, the mask rw- a named entry's limit: the
        // group gains no write access when the mask is applied as the mode's group bits.
        rights_case{"an_acl_with_its_named_entries_and_mask", false,
                    "setfacl -m u:65534:rw-,g::r--,m::rw-,o::--- old.ym",
                    "getfacl -n --omit-header old.ym", ""},
        rights_case{"a_users_extended_attribute", false,
                    "setfattr -n user.comment -v 'a tune' old.ym",
                    "getfattr -n user.comment --only-values old.ym", ""},
        rights_case{"owner_and_group_as_root", true, "chown 65534:100 old.ym",
                    "stat -c %u:%g old.ym", ""},
        // The kernel removes a program's capabilities when it is written.
        rights_case{"capabilities_dropped_as_a_write_drops_them", true,
                    "setfattr -n security.capability -v 0x0000000200040000000000000000000000000000 "
                    "old.ym",
                    "getfattr -m - -d old.ym | grep -c capability || true", "0\n"}),
    case_name{});

TEST_F(destination, a_new_file_follows_the_folders_default_acl_as_any_new_file) {
    ASSERT_EQ(script("cd \"$1\" && mkdir shared && setfacl -d -m u:65534:r-- shared").status, 0);
    ASSERT_EQ(run(path("shared/new.ym")).status, 0);
    ASSERT_EQ(script("cd \"$1\" && touch shared/touched").status, 0);
    EXPECT_EQ(script("cd \"$1/shared\" && getfacl -n --omit-header new.ym").out,
              script("cd \"$1/shared\" && getfacl -n --omit-header touched").out);
}

TEST_F(destination, a_replacement_takes_no_acl_from_its_folder_that_the_old_file_lacked) {
    fs::create_directory(path("shared"));
    write_file(path("shared/old.ym"), "old");
    fs::permissions(path("shared/old.ym"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(script("cd \"$1\" && setfacl -d -m u:65534:rw- shared").status, 0);
    ASSERT_EQ(run(path("shared/old.ym")).status, 0);
    EXPECT_EQ(script("cd \"$1/shared\" && getfacl -n --omit-header old.ym").out,
              "user::rw-\ngroup::r--\nother::---\n\n");
}

// Without /proc (a chroot, a container), there is no way to link an unnamed file: the
// replacement is written under a temporary name, and the rights are read from the file.
TEST_F(destination, without_proc_a_replaced_file_keeps_its_rights_and_nothing_is_left) {
    if (!as_root()) {
        GTEST_SKIP() << "mounting needs root";
    }
#ifdef REGTHAW_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's runtime reads /proc before the tool starts";
#endif
    write_file(path("old.ym"), "old");
    const std::string rights = "getfacl -n --omit-header old.ym; getfattr -n user.comment "
                               "--only-values old.ym; echo";
    ASSERT_EQ(script("cd \"$1\" && setfacl -m u:65534:rw-,g::r--,m::rw- old.ym && "
                     "setfattr -n user.comment -v kept old.ym")
                  .status,
              0);
    const std::string before = script("cd \"$1\" && " + rights).out;
    const program_run result = in_own_mount_namespace(
        "mount -t tmpfs none /proc && cd \"$1\" && \"$0\" song.prd old.ym; echo \"status $?\"");
    EXPECT_EQ(result.out, "status 0\n");
    EXPECT_EQ(read_file(path("old.ym")), two_frame_output());
    EXPECT_EQ(script("cd \"$1\" && " + rights).out, before);
    EXPECT_EQ(snapshot_of(work).size(), 2u) << "a temporary file was left behind";
}

// A file that the folder will not let be renamed over, or whose owner or group a new file
// cannot take: written in place, so that it keeps everything but its content.
struct in_place_case {
    std::string name;
    friend void PrintTo(const in_place_case& c, std::ostream* os) { *os << c.name; }
    std::string set_up;             // a shell command as root in the test's folder
    std::vector<gid_t> user_groups; // the supplementary groups of nobody, who converts
    bool in_place;                  // written in place, else replaced
};

class as_another_user : public destination, public testing::WithParamInterface<in_place_case> {};

TEST_P(as_another_user, the_file_gets_the_conversion_and_keeps_its_owner_and_group) {
    if (!as_root()) {
        GTEST_SKIP() << "needs root, to make files of other users";
    }
    const in_place_case& c = GetParam();
    fs::permissions(work, fs::perms::all);
    write_file(path("old.ym"), "old");
    ASSERT_EQ(script("cd \"$1\" && " + c.set_up).status, 0);
    const struct stat before = stat_of(path("old.ym"));
    const program_run result = run(path("old.ym"), {.user = nobody, .groups = c.user_groups});
    ASSERT_EQ(result.status, 0) << result.out;
    const struct stat after = stat_of(path("old.ym"));
    EXPECT_EQ(read_file(path("old.ym")), two_frame_output());
    EXPECT_EQ(after.st_ino == before.st_ino, c.in_place);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(snapshot_of(work).size(), 2u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    regthaw, as_another_user,
    testing::Values(
        in_place_case{"their_own_file_in_one_of_their_groups",
                      "chown 65534:100 old.ym && "
                      "chmod 0664 old.ym",
                      {users},
                      false},
        in_place_case{"their_own_file_in_a_group_they_left",
                      "chown 65534:100 old.ym && "
                      "chmod 0666 old.ym",
                      {},
                      true},
        in_place_case{"another_users_file_that_they_may_write", "chmod 0666 old.ym", {}, true},
        in_place_case{
            "another_users_file_in_a_sticky_folder", "chmod 1777 . && chmod 0666 old.ym", {}, true},
        in_place_case{"another_users_file_in_a_group_of_theirs",
                      "chown 0:100 old.ym && chmod 0664 old.ym",
                      {users},
                      true}),
    case_name{});

// A user's own file that they may not write is refused, and never replaced, though its
// folder would let a new file take its name.
TEST_F(destination, a_users_own_read_only_file_is_refused_and_never_replaced) {
    if (!as_root()) {
        GTEST_SKIP() << "needs root, to run as another user";
    }
    fs::permissions(work, fs::perms::all);
    write_file(path("old.ym"), "old");
    ASSERT_EQ(script("cd \"$1\" && chown 65534:65534 old.ym && chmod 0444 old.ym").status, 0);
    const struct stat before = stat_of(path("old.ym"));
    expect_failure(run(path("old.ym"), {.user = nobody}), "Cannot open destination file.\n");
    const struct stat after = stat_of(path("old.ym"));
    EXPECT_EQ(read_file(path("old.ym")), "old");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(snapshot_of(work).size(), 2u);
}

// Where the kernel refuses to open another user's file in a sticky world-writable folder
// for writing (fs.protected_regular), as it refuses `cat > file`, it refuses the tool too.
TEST_F(destination, the_kernels_rule_on_other_users_files_in_sticky_folders_holds_for_the_tool) {
    if (!as_root()) {
        GTEST_SKIP() << "needs root, to make files of other users";
    }
    if (read_file("/proc/sys/fs/protected_regular").starts_with("0")) {
        GTEST_SKIP() << "fs.protected_regular is off on this machine";
    }
    write_file(path("old.ym"), "old");
    ASSERT_EQ(script("cd \"$1\" && chmod 1777 . && chmod 0666 old.ym").status, 0);
    EXPECT_NE(
        run_program("sh", {"sh", "-c", "echo x > \"$0\"", path("old.ym")}, {.user = nobody}).status,
        0)
        << "cat > file was let through";
    expect_failure(run(path("old.ym"), {.user = nobody}), "Cannot open destination file.\n");
    EXPECT_EQ(read_file(path("old.ym")), "old");
}

// An append-only folder refuses the rename and the removal of a temporary file after it is
// linked: nothing may be linked there but the destination.
TEST_F(destination, an_append_only_folder_gets_new_and_replaced_files_and_no_other) {
    if (!as_root()) {
        GTEST_SKIP() << "chattr needs root";
    }
    fs::create_directory(path("log"));
    write_file(path("log/old.ym"), "old");
    const ino_t old_inode = stat_of(path("log/old.ym")).st_ino;
    ASSERT_EQ(script("chattr +a \"$1/log\"").status, 0);
    const program_run replaced = run(path("log/old.ym"));
    const program_run created = run(path("log/new.ym"));
    const folder_snapshot after = snapshot_of(work / "log");
    ASSERT_EQ(script("chattr -a \"$1/log\"").status, 0);
    EXPECT_EQ(replaced.status, 0) << replaced.out;
    EXPECT_EQ(created.status, 0) << created.out;
    EXPECT_EQ(after,
              (folder_snapshot{{"new.ym", two_frame_output()}, {"old.ym", two_frame_output()}}));
    EXPECT_EQ(stat_of(path("log/old.ym")).st_ino, old_inode);
}

TEST_F(destination, a_file_mounted_on_its_own_is_written_in_place) {
    if (!as_root()) {
        GTEST_SKIP() << "mounting needs root";
    }
    write_file(path("old.ym"), "old");
    write_file(path("mounted.ym"), "mounted");
    const program_run result = in_own_mount_namespace(
        "cd \"$1\" && mount --bind mounted.ym old.ym && \"$0\" song.prd old.ym; "
        "echo \"status $?\"; ls -A");
    EXPECT_EQ(result.out, "status 0\nmounted.ym\nold.ym\nsong.prd\n");
    EXPECT_EQ(read_file(path("mounted.ym")), two_frame_output());
    EXPECT_EQ(read_file(path("old.ym")), "old");
}

// A path as long as the system takes (4,095 bytes), whose folder leaves no room for a
// temporary file's name beside the destination's short one.
TEST_F(destination, a_path_near_the_length_limit_is_written_as_cp_writes_it) {
    const std::string name = "song.ym";
    const std::size_t folder_length = 4095 - 1 - name.size();
    fs::path deep = work;
    while (deep.string().size() < folder_length) {
        const std::size_t left = folder_length - deep.string().size() - 1;
        deep /= std::string(std::min<std::size_t>(left, 250), 'd');
    }
    fs::create_directories(deep);
    const std::string file = (deep / name).string();
    ASSERT_EQ(file.size(), 4095u);
    EXPECT_EQ(run(file).status, 0) << "a new file";
    write_file(file, "old");
    EXPECT_EQ(run(file).status, 0) << "a replaced one";
    EXPECT_EQ(read_file(file), two_frame_output());
    EXPECT_EQ(snapshot_of(deep).size(), 1u);
}

} // namespace
