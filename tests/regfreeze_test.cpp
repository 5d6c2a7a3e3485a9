// Runs the built regfreeze, and regthaw after it, as a user would: on YM files of every
// kind that the tests write, raw and in archives made by a real archiver, and on bad ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "test_support.hpp"
#include "tune_files.hpp"
#include "ym_files.hpp"

namespace fs = std::filesystem;

namespace {

const std::string usage_text = "Usage: regfreeze [--clock HZ] [--rate HZ] source destination.prd\n"
                               "Reads YM2! to YM6!, VTX, PSG, VGM and VGZ files, raw or in an LHA "
                               "archive.\n";

// The bits that a packed dump keeps of registers 0 to 13.
constexpr std::array<unsigned, 14> kept_bits = {8, 4, 8, 4, 8, 4, 5, 8, 5, 5, 5, 8, 8, 8};

// Frames of random values in all 8 bits of all 16 registers: what regfreeze must cut.
ym_registers random_registers(std::size_t frame_count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    ym_registers registers;
    for (auto& plane : registers) {
        plane.resize(frame_count);
        for (auto& value : plane) {
            value = static_cast<std::uint8_t>(random());
        }
    }
    return registers;
}

// The YM2 file that regthaw makes of a packed dump of these registers, cut to what it keeps.
std::string masked_ym2(const ym_registers& registers) {
    std::string out = "YM2!";
    for (std::size_t r = 0; r < 14; ++r) {
        for (const std::uint8_t value : registers[r]) {
            out += static_cast<char>(value & ((1u << kept_bits[r]) - 1));
        }
    }
    return out;
}

class regfreeze : public in_a_folder {
  public:
    program_run freeze(const std::string& source, const std::string& destination) {
        return run_program(REGFREEZE_BINARY, {"regfreeze", path(source), path(destination)});
    }
    program_run thaw(const std::string& source, const std::string& destination) {
        return run_program(REGTHAW_BINARY, {"regthaw", path(source), path(destination)});
    }
    // Runs argv in the test's folder; standard output and error together.
    program_run in_folder(const std::vector<std::string>& argv) {
        program_run run = run_program(argv[0], argv, {.folder = work});
        run.out += run.err;
        return run;
    }
};

void require_programs(std::initializer_list<const char*> programs) {
    for (const char* program : programs) {
        if (!on_path(program)) {
            if (std::getenv("CI") != nullptr) {
                FAIL() << program << " is missing; CI installs it (jlha-utils, stymulator)";
            }
            GTEST_SKIP() << program << " is not installed; skipped";
        }
    }
}

// Every kind of YM file, in an archive of every header level, goes through regfreeze and
// back through regthaw to exactly the frames cut to what a packed dump keeps.
struct archived_case {
    std::string name;
    friend void PrintTo(const archived_case& c, std::ostream* os) { *os << c.name; }
    ym_file_layout layout;
};

class archived_kinds : public regfreeze, public testing::WithParamInterface<archived_case> {};

TEST_P(archived_kinds, freeze_then_thaw_to_the_masked_frames_at_every_header_level) {
    require_programs({"lha"});
    const archived_case& c = GetParam();
    const ym_registers registers = random_registers(700, 31);
    write_file(path("tune.ym"), ym_file_bytes(registers, c.layout));
    for (const char* level : {"a0", "a1", "a2"}) {
        SCOPED_TRACE(std::string("lha ") + level);
        fs::remove(path("tune.lha"));
        const program_run archived = in_folder({"lha", level, "tune.lha", "tune.ym"});
        ASSERT_EQ(archived.status, 0) << archived.out;
        const program_run frozen = freeze("tune.lha", "tune.prd");
        ASSERT_EQ(frozen.status, 0) << frozen.out;
        EXPECT_EQ(frozen.err, "");
        ASSERT_EQ(thaw("tune.prd", "tune-thawed.ym").status, 0);
        EXPECT_EQ(read_file(path("tune-thawed.ym")), masked_ym2(registers));
    }
    // The raw file gives the same dump.
    ASSERT_EQ(freeze("tune.ym", "raw.prd").status, 0);
    EXPECT_EQ(read_file(path("raw.prd")), read_file(path("tune.prd")));
}

ym_file_layout layout_of(ym_file_kind kind, bool interleaved, bool drums) {
    ym_file_layout layout;
    layout.kind = kind;
    layout.interleaved = interleaved;
    if (drums) {
        layout.drums = {std::vector<std::uint8_t>(300, 0x80), std::vector<std::uint8_t>(17, 0)};
    }
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    regfreeze, archived_kinds,
    testing::Values(
        archived_case{"ym3", layout_of(ym_file_kind::ym3, false, false)},
        archived_case{"ym3b",
                      [] {
                          ym_file_layout l = layout_of(ym_file_kind::ym3b, false, false);
                          l.loop_frame = 5;
                          return l;
                      }()},
        archived_case{"ym5_interleaved_with_drums", layout_of(ym_file_kind::ym5, true, true)},
        archived_case{"ym5_frame_by_frame", layout_of(ym_file_kind::ym5, false, false)},
        archived_case{"ym6_interleaved", layout_of(ym_file_kind::ym6, true, false)},
        archived_case{"ym6_frame_by_frame_with_drums", layout_of(ym_file_kind::ym6, false, true)}),
    case_name{});

TEST_F(regfreeze, the_demo_tune_goes_round_to_the_same_ym2_file_and_packs_no_longer) {
    const fs::path shipped = fs::path(REGTHAW_EXAMPLES_DIR) / "demo-tune.prd";
    ASSERT_EQ(run_program(REGTHAW_BINARY, {"regthaw", shipped.string(), path("first.ym")}).status,
              0);
    const program_run frozen = freeze("first.ym", "again.prd");
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    EXPECT_EQ(frozen.out, "") << "the demo tune holds nothing that a packed dump drops";
    ASSERT_EQ(thaw("again.prd", "second.ym").status, 0);
    EXPECT_EQ(read_file(path("second.ym")), read_file(path("first.ym")));
    EXPECT_LE(read_file(path("again.prd")).size(), read_file(shipped).size());
}

TEST_F(regfreeze, no_frames_give_a_dump_of_its_header_alone) {
    write_file(path("empty.ym"), std::string("YM3!"));
    ASSERT_EQ(freeze("empty.ym", "empty.prd").status, 0);
    EXPECT_EQ(read_file(path("empty.prd")), std::string(2, '\0'));
}

// What a packed dump cannot hold is dropped and said, one line for each kind.
TEST_F(regfreeze, says_each_kind_of_thing_it_drops) {
    ym_registers registers = music_like_registers(300, 5);
    registers[1][10] |= 0x30; // effect 1 on voice C: high bits of register 1
    registers[14][10] = 7;
    registers[3][20] |= 0x10; // effect 2: high bits of register 3
    registers[15][21] = 1;    // and register 15 alone in another frame
    ym_file_layout layout;
    layout.kind = ym_file_kind::ym6;
    layout.drums = {std::vector<std::uint8_t>(100, 1), std::vector<std::uint8_t>(50, 2)};
    layout.loop_frame = 64;
    layout.rate_hz = 60;
    layout.clock_hz = 1'000'000;
    write_file(path("effects.ym"), ym_file_bytes(registers, layout));
    const program_run frozen = freeze("effects.ym", "effects.prd");
    EXPECT_EQ(frozen.status, 0);
    EXPECT_EQ(frozen.out,
              "Dropped the special effects of 3 frames: bits beyond the chip's registers, and "
              "registers 14 and 15.\n"
              "Dropped 2 digidrum samples (150 bytes).\n"
              "Dropped the tune's text, its title, author and comment: a packed dump holds none.\n"
              "Dropped the loop to frame 64: a packed dump plays from the start.\n"
              "Dropped the player rate of 60 Hz: a packed dump plays at 50 Hz.\n"
              "Dropped the chip clock of 1000000 Hz: a packed dump is for the Atari ST's 2 MHz, "
              "so the tune plays at another pitch.\n");
    EXPECT_EQ(frozen.err, "");
    ASSERT_EQ(thaw("effects.prd", "effects-thawed.ym").status, 0);
    EXPECT_EQ(read_file(path("effects-thawed.ym")), masked_ym2(registers));
}

TEST_F(regfreeze, says_the_drums_and_high_bits_of_a_ym2_file) {
    ym_registers registers = music_like_registers(200, 6);
    registers[10][3] = 0x85; // drum 5 starts
    registers[10][4] = 0xE1; // drum 0x61: bits 5 and 6 too
    registers[5][9] = 0x1F;  // a high bit in register 5
    registers[13][0] = 0x0A; // envelope shapes are kept whole
    ym_file_layout layout;
    layout.kind = ym_file_kind::ym2;
    write_file(path("drums.ym"), ym_file_bytes(registers, layout));
    const program_run frozen = freeze("drums.ym", "drums.prd");
    EXPECT_EQ(frozen.status, 0);
    EXPECT_EQ(frozen.out, "Dropped the drums started in 2 frames: bit 7 of register 10.\n"
                          "Dropped bits beyond the chip's registers in 2 frames.\n");
    ASSERT_EQ(thaw("drums.prd", "drums-thawed.ym").status, 0);
    EXPECT_EQ(read_file(path("drums-thawed.ym")), masked_ym2(registers));
}

// Bad inputs, each with its exact message; no destination is made.
struct bad_case {
    std::string name;
    friend void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }
    bytes (*make)();
    std::string message;
};

bytes as_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

bytes ym5_cut_at(std::size_t keep) {
    ym_file_layout layout;
    layout.kind = ym_file_kind::ym5;
    layout.drums = {std::vector<std::uint8_t>(40, 3)};
    bytes file = ym_file_bytes(music_like_registers(10, 1), layout);
    file.resize(keep);
    return file;
}

class bad_input : public regfreeze, public testing::WithParamInterface<bad_case> {};

TEST_P(bad_input, gets_its_message_and_makes_no_dump) {
    const bad_case& c = GetParam();
    write_file(path("bad.ym"), c.make());
    const program_run frozen = freeze("bad.ym", "out.prd");
    EXPECT_EQ(frozen.out, c.message);
    EXPECT_EQ(frozen.status, 1);
    EXPECT_EQ(frozen.err, "");
    EXPECT_FALSE(fs::exists(path("out.prd")));
}

INSTANTIATE_TEST_SUITE_P(
    regfreeze, bad_input,
    testing::Values(
        bad_case{"empty", [] { return bytes{}; }, "Source file is too short.\n"},
        bad_case{"too_short_for_a_magic", [] { return as_bytes("YM5"); },
                 "Source file is too short.\n"},
        bad_case{"unknown_magic", [] { return as_bytes("MIX1 and more"); },
                 "Source is not a YM file of register frames: it starts with \"MIX1\".\n"},
        bad_case{"unprintable_magic",
                 [] {
                     return bytes{0x00, 0x01, 'Y', 0xFF, 7};
                 },
                 "Source is not a YM file of register frames: it starts with "
                 "\"\\x00\\x01Y\\xFF\".\n"},
        bad_case{"ym4",
                 [] {
                     ym_file_layout layout;
                     layout.kind = ym_file_kind::ym4;
                     return ym_file_bytes(music_like_registers(4, 1), layout);
                 },
                 "Source is a YM4! file, an old kind that is not read.\n"},
        bad_case{"ym5_without_its_check",
                 [] {
                     bytes file = ym5_cut_at(1000);
                     file[5] = 'x';
                     return file;
                 },
                 "Source file lacks the \"LeOnArD!\" check of its header.\n"},
        bad_case{"ym5_header_cut_short", [] { return ym5_cut_at(20); },
                 "Source file is truncated.\n"},
        bad_case{"ym5_cut_inside_its_check", [] { return ym5_cut_at(8); },
                 "Source file is truncated.\n"},
        bad_case{"ym6_frame_count_with_upper_bits",
                 // 65536 + 10 frames promised, 10 present: the upper 16 bits count too.
                 [] {
                     ym_file_layout layout;
                     layout.header_frame_count = 0x0001'000A;
                     return ym_file_bytes(music_like_registers(10, 1), layout);
                 },
                 "Source file is truncated.\n"},
        bad_case{"archive_cut_inside_its_first_header",
                 // A level-0 header's size, checksum and method, then nothing.
                 [] {
                     return join_bytes({{0x22, 0x5B}, as_bytes("-lh5-"), {0x10, 0x00}});
                 },
                 "Archive is damaged: its header cannot be read.\n"},
        bad_case{"ym5_digidrum_past_the_end", [] { return ym5_cut_at(34 + 4 + 20); },
                 "Source file is truncated.\n"},
        bad_case{"ym5_strings_past_the_end", [] { return ym5_cut_at(34 + 4 + 40 + 6); },
                 "Source file is truncated.\n"},
        bad_case{"ym5_frames_past_the_end",
                 // 34 header bytes, a drum of 4 + 40, strings of 32, then 160 of frames.
                 [] { return ym5_cut_at(34 + 44 + 32 + 150); }, "Source file is truncated.\n"},
        bad_case{"ym5_that_promises_more_frames_than_it_holds",
                 [] {
                     ym_file_layout layout;
                     layout.kind = ym_file_kind::ym5;
                     layout.header_frame_count = 11;
                     return ym_file_bytes(music_like_registers(10, 1), layout);
                 },
                 "Source file is truncated.\n"},
        bad_case{"larger_than_any_ym_file",
                 [] {
                     return join_bytes({as_bytes("YM3!"), bytes(std::size_t{64} << 20, 0)});
                 },
                 "Source file is too large: more than 64 MiB to read.\n"},
        bad_case{"more_frames_than_a_dump_holds",
                 [] {
                     ym_file_layout layout;
                     layout.kind = ym_file_kind::ym3;
                     return ym_file_bytes(music_like_registers(65536, 1), layout);
                 },
                 "Source has 65536 frames; a packed dump holds at most 65535.\n"}),
    case_name{});

// Inputs read at the edges of their kinds: each converts to exactly its frames cut to what
// a packed dump keeps, and says what it drops.
struct edge_case {
    std::string name;
    friend void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }
    ym_registers (*registers)();
    bytes (*make)(const ym_registers& registers);
    std::string said;
};

ym_registers few_frames() {
    return music_like_registers(14, 3);
}

class edge_input : public regfreeze, public testing::WithParamInterface<edge_case> {};

TEST_P(edge_input, converts_to_its_frames_and_says_what_it_drops) {
    const edge_case& c = GetParam();
    const ym_registers registers = c.registers();
    write_file(path("edge.ym"), c.make(registers));
    const program_run frozen = freeze("edge.ym", "edge.prd");
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    EXPECT_EQ(frozen.out, c.said);
    ASSERT_EQ(thaw("edge.prd", "edge-thawed.ym").status, 0);
    EXPECT_EQ(read_file(path("edge-thawed.ym")), masked_ym2(registers));
}

INSTANTIATE_TEST_SUITE_P(
    regfreeze, edge_input,
    testing::Values(
        edge_case{"the_most_frames_a_dump_holds", [] { return music_like_registers(65535, 8); },
                  [](const ym_registers& registers) {
                      ym_file_layout layout;
                      layout.kind = ym_file_kind::ym3;
                      return ym_file_bytes(registers, layout);
                  },
                  ""},
        edge_case{"a_ym3b_loop_frame_low_byte_first", few_frames,
                  [](const ym_registers& registers) {
                      ym_file_layout layout;
                      layout.kind = ym_file_kind::ym3;
                      bytes file = ym_file_bytes(registers, layout);
                      file[3] = 'b';
                      return join_bytes({file, {0x01, 0x02, 0x00, 0x00}}); // frame 513
                  },
                  "Dropped the loop to frame 513: a packed dump plays from the start.\n"},
        edge_case{"additional_data_before_the_digidrums", few_frames,
                  [](const ym_registers& registers) {
                      ym_file_layout layout;
                      layout.additional = {1, 2, 3, 4, 5};
                      layout.drums = {std::vector<std::uint8_t>(9, 0x40)};
                      return ym_file_bytes(registers, layout);
                  },
                  "Dropped 1 digidrum samples (9 bytes).\n"
                  "Dropped the tune's text, its title, author and comment: a packed dump holds "
                  "none.\n"},
        // Bit 7 of register 10 starts a drum in YM2! files alone.
        edge_case{"a_high_bit_of_register_10_in_a_ym3_file",
                  [] {
                      ym_registers registers = few_frames();
                      registers[10][2] |= 0x80;
                      return registers;
                  },
                  [](const ym_registers& registers) {
                      ym_file_layout layout;
                      layout.kind = ym_file_kind::ym3;
                      return ym_file_bytes(registers, layout);
                  },
                  "Dropped bits beyond the chip's registers in 1 frames.\n"}),
    case_name{});

// What a packed dump drops is part of the job: said before the dump takes its place, on
// standard error when the dump goes to standard output.
TEST_F(regfreeze, a_report_that_cannot_be_said_leaves_the_destination_as_it_was) {
    ym_file_layout layout;
    layout.loop_frame = 7;
    write_file(path("tune.ym"), ym_file_bytes(few_frames(), layout));
    write_file(path("old.prd"), "old");
    const folder_snapshot before = snapshot_of(work);
    const program_run frozen =
        run_program("sh", {"sh", "-c", "exec >&-; exec \"$0\" \"$@\"", REGFREEZE_BINARY,
                           path("tune.ym"), path("old.prd")});
    EXPECT_EQ(frozen.status, 1);
    EXPECT_EQ(snapshot_of(work), before);
}

TEST_F(regfreeze, a_dump_to_standard_output_is_the_dump_alone_and_the_report_goes_to_errors) {
    ym_file_layout layout;
    layout.loop_frame = 7;
    write_file(path("tune.ym"), ym_file_bytes(few_frames(), layout));
    ASSERT_EQ(freeze("tune.ym", "tune.prd").status, 0);
    const program_run frozen =
        run_program(REGFREEZE_BINARY, {"regfreeze", path("tune.ym"), "/dev/stdout"});
    EXPECT_EQ(frozen.status, 0);
    EXPECT_EQ(frozen.out, read_file(path("tune.prd")));
    EXPECT_EQ(frozen.err,
              "Dropped the tune's text, its title, author and comment: a packed dump holds none.\n"
              "Dropped the loop to frame 7: a packed dump plays from the start.\n");
}

// The file may sit several folders deep, each folder an entry of its own before it.
TEST_F(regfreeze, an_archive_of_one_file_and_folders_is_read_and_of_folders_alone_is_not) {
    require_programs({"lha"});
    fs::create_directories(path("songs/empty"));
    fs::create_directories(path("songs/by/the/composer"));
    write_file(path("songs/by/the/composer/tune.ym"), ym_file_bytes(few_frames(), {}));
    ASSERT_EQ(in_folder({"lha", "a0", "tune.lha", "songs"}).status, 0);
    const program_run frozen = freeze("tune.lha", "tune.prd");
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    ASSERT_EQ(thaw("tune.prd", "tune-thawed.ym").status, 0);
    EXPECT_EQ(read_file(path("tune-thawed.ym")), masked_ym2(few_frames()));

    ASSERT_EQ(in_folder({"lha", "a0", "folders.lha", "songs/empty"}).status, 0);
    EXPECT_EQ(freeze("folders.lha", "none.prd").out,
              "Archive holds 0 files; it must hold exactly one.\n");
}

// A stored archive of header level 0, its method and header checksum made another's.
bytes with_method(const std::string& archive, const std::string& method) {
    bytes out(archive.begin(), archive.end());
    std::copy(method.begin(), method.end(), out.begin() + 2);
    const std::size_t header_size = out[0];
    unsigned sum = 0;
    for (std::size_t i = 2; i < 2 + header_size; ++i) {
        sum += out[i];
    }
    out[1] = static_cast<std::uint8_t>(sum);
    return out;
}

TEST_F(regfreeze, an_archive_is_read_by_any_method_that_lhasa_reads_and_named_otherwise) {
    require_programs({"lha"});
    write_file(path("tune.ym"), ym_file_bytes(few_frames(), {}));
    ASSERT_EQ(in_folder({"lha", "a0z", "stored.lha", "tune.ym"}).status, 0);
    const std::string stored = read_file(path("stored.lha"));
    // PMarc's stored method.
    write_file(path("pmarc.lha"), with_method(stored, "-pm0-"));
    const program_run frozen = freeze("pmarc.lha", "tune.prd");
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    ASSERT_EQ(thaw("tune.prd", "tune-thawed.ym").status, 0);
    EXPECT_EQ(read_file(path("tune-thawed.ym")), masked_ym2(few_frames()));

    write_file(path("unknown.lha"), with_method(stored, "-lh9-"));
    EXPECT_EQ(freeze("unknown.lha", "none.prd").out,
              "Archive uses the method -lh9-, which cannot be unpacked.\n");
    EXPECT_FALSE(fs::exists(path("none.prd")));
}

TEST_F(regfreeze, archives_of_two_files_or_damaged_ones_get_their_own_messages) {
    require_programs({"lha"});
    ym_file_layout layout;
    write_file(path("one.ym"), ym_file_bytes(music_like_registers(400, 2), layout));
    write_file(path("two.ym"), ym_file_bytes(music_like_registers(400, 3), layout));
    ASSERT_EQ(in_folder({"lha", "a0", "both.lha", "one.ym", "two.ym"}).status, 0);
    program_run frozen = freeze("both.lha", "out.prd");
    EXPECT_EQ(frozen.out, "Archive holds 2 files; it must hold exactly one.\n");
    EXPECT_EQ(frozen.status, 1);

    ASSERT_EQ(in_folder({"lha", "a0", "one.lha", "one.ym"}).status, 0);
    std::string archive = read_file(path("one.lha"));
    archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x5A);
    write_file(path("damaged.lha"), archive);
    frozen = freeze("damaged.lha", "out.prd");
    EXPECT_EQ(frozen.out, "Archive is damaged: its file fails its CRC check.\n");
    EXPECT_EQ(frozen.status, 1);

    // Cut short: its header promises more packed bytes than there are.
    write_file(path("cut.lha"), read_file(path("one.lha")).substr(0, archive.size() * 2 / 3));
    frozen = freeze("cut.lha", "out.prd");
    EXPECT_EQ(frozen.out, "Archive is damaged: its file fails its CRC check.\n");
    EXPECT_EQ(frozen.status, 1);

    write_file(path("headless.lha"), archive.substr(0, 21));
    frozen = freeze("headless.lha", "out.prd");
    EXPECT_EQ(frozen.out, "Archive is damaged: its header cannot be read.\n");
    EXPECT_EQ(frozen.status, 1);
    EXPECT_FALSE(fs::exists(path("out.prd")));
}

TEST_F(regfreeze, takes_two_paths_and_shares_regthaws_messages) {
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"regfreeze"},
                                                 {"regfreeze", "a"},
                                                 {"regfreeze", "a", "b", "c"},
                                                 {"regfreeze", "--clock", "2000000", "a"},
                                                 {"regfreeze", "a", "b", "--rate", "50"},
                                                 {"regfreeze", "--pitch", "2", "a", "b"},
                                                 {"regfreeze", "--clock"}}) {
        const program_run run = run_program(REGFREEZE_BINARY, argv);
        EXPECT_EQ(run.out, usage_text);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(freeze("missing.ym", "out.prd").out, "File open error.\n");
    EXPECT_EQ(run_program(REGFREEZE_BINARY, {"regfreeze", path(""), path("out.prd")}).out,
              "File read error.\n");
    write_file(path("tune.ym"), std::string("YM3!"));
    EXPECT_EQ(freeze("tune.ym", "missing/out.prd").out, "Cannot open destination file.\n");
}

TEST_F(regfreeze, a_failed_write_leaves_the_old_destination_as_it_was) {
    write_file(path("tune.ym"), ym_file_bytes(random_registers(3000, 4), {}));
    write_file(path("old.prd"), "old");
    const folder_snapshot before = snapshot_of(work);
    const program_run frozen = run_program(
        REGFREEZE_BINARY, {"regfreeze", path("tune.ym"), path("old.prd")}, {.file_size = 4096});
    EXPECT_EQ(frozen.out, "Cannot write destination file.\n");
    EXPECT_EQ(frozen.status, 1);
    EXPECT_EQ(snapshot_of(work), before);
}

// A YM6 file without effects, register 13 at 0xFF in every frame, no voice following the
// envelope and bit 7 of register 10 clear: where the player treats a YM2 file as the YM3 of
// the same registers. Its conversion, archived as players read it, renders exactly what
// the same frames written as a YM3 file render. (The player's own rendering of the YM6
// file is no reference: it differs from that of the same registers as YM3 even then.)
TEST_F(regfreeze, the_player_renders_the_conversion_as_the_frames_themselves) {
    require_programs({"lha", "ym2wav"});
    ym_registers registers = music_like_registers(250, 9);
    std::fill(registers[13].begin(), registers[13].end(), std::uint8_t{0xFF});
    write_file(path("tune6.ym"), ym_file_bytes(registers, {}));
    ym_file_layout plain;
    plain.kind = ym_file_kind::ym3;
    write_file(path("tune3.ym"), ym_file_bytes(registers, plain));
    ASSERT_EQ(freeze("tune6.ym", "tune.prd").status, 0);
    ASSERT_EQ(thaw("tune.prd", "tune2.ym").status, 0);
    ASSERT_EQ(in_folder({"lha", "a0", "tune2.lha", "tune2.ym"}).status, 0);
    const program_run reference = in_folder({"ym2wav", "tune3.ym", "tune3.wav"});
    ASSERT_EQ(reference.status, 0) << reference.out;
    const program_run converted = in_folder({"ym2wav", "tune2.lha", "tune2.wav"});
    ASSERT_EQ(converted.status, 0) << converted.out;
    const std::string wav = read_file(path("tune3.wav"));
    ASSERT_GT(wav.size(), 44u + 250 / 50 * 44100 * 2 * 9 / 10);
    EXPECT_TRUE(read_file(path("tune2.wav")) == wav) << "the conversion plays differently";
}

// The same frames as a PSG log: a marker before each frame, then every register but 13,
// and 13 where it starts an envelope.
bytes psg_of(const ym_registers& registers) {
    bytes log;
    for (std::size_t f = 0; f < registers[0].size(); ++f) {
        log.push_back(0xFF);
        for (std::uint8_t r = 0; r < 14; ++r) {
            if (r != 13 || registers[13][f] != 0xFF) {
                log.insert(log.end(), {r, registers[r][f]});
            }
        }
    }
    return psg_file(log);
}

// The same frames as a VTX file, their planes packed by lha; empty without lha.
bytes vtx_of(const ym_registers& registers, const fs::path& folder) {
    bytes planes;
    for (std::size_t r = 0; r < 14; ++r) {
        planes.insert(planes.end(), registers[r].begin(), registers[r].end());
    }
    const bytes stream = lh5_stream_of(planes, folder);
    if (stream.empty()) {
        return {};
    }
    vtx_layout layout;
    layout.text = {"Tune", "Composer", "", "", ""};
    return vtx_file(layout, static_cast<std::uint32_t>(planes.size()), stream);
}

// The same frames as a VGM log at 50 Hz: each frame's writes (register 13 where it starts an
// envelope), then a wait of one PAL frame.
bytes vgm_of(const ym_registers& registers) {
    bytes commands;
    for (std::size_t f = 0; f < registers[0].size(); ++f) {
        for (std::uint8_t r = 0; r < 14; ++r) {
            if (r != 13 || registers[13][f] != 0xFF) {
                commands.insert(commands.end(), {0xA0, r, registers[r][f]});
            }
        }
        commands.push_back(0x63);
    }
    vgm_layout layout;
    layout.rate = 50;
    layout.ay_clock = 2'000'000;
    return vgm_file(layout, commands);
}

const std::string zx_clock_line = "Dropped the chip clock of 1773400 Hz: a packed dump is for the "
                                  "Atari ST's 2 MHz, so the tune plays at another pitch.\n";

// A tune written as a PSG log, a VGM log (raw and gzip-packed) or a VTX file, raw or in an
// archive: packed, then thawed, it is the tune's frames, and what was dropped is said.
TEST_F(regfreeze, a_psg_vgm_or_vtx_file_raw_or_archived_packs_its_frames) {
    require_programs({"lha"});
    const ym_registers registers = music_like_registers(700, 11);
    struct made {
        std::string name;
        bytes file;
        std::string said;
    };
    const bytes vtx = vtx_of(registers, work);
    ASSERT_FALSE(vtx.empty()) << "lha did not pack the planes with -lh5-";
    for (const made& m :
         {made{"tune.psg", psg_of(registers), zx_clock_line},
          made{"tune.vgm", vgm_of(registers), ""}, made{"tune.vgz", gzip_of(vgm_of(registers)), ""},
          made{"tune.vtx", vtx,
               "Dropped the tune's text, its title and author: a packed dump holds none.\n" +
                   zx_clock_line}}) {
        SCOPED_TRACE(m.name);
        write_file(path(m.name), m.file);
        ASSERT_EQ(in_folder({"lha", "a0", "archived.lha", m.name}).status, 0);
        for (const std::string& source : {m.name, std::string("archived.lha")}) {
            const program_run frozen = freeze(source, "tune.prd");
            ASSERT_EQ(frozen.status, 0) << frozen.out;
            EXPECT_EQ(frozen.out, m.said);
            ASSERT_EQ(thaw("tune.prd", "tune-thawed.ym").status, 0);
            EXPECT_EQ(read_file(path("tune-thawed.ym")), masked_ym2(registers));
        }
        fs::remove(path("archived.lha"));
    }
}

// What a PSG log leaves out is said, one line a kind.
TEST_F(regfreeze, says_what_a_log_leaves_out) {
    write_file(path("log.psg"), psg_file({0xFF, 0, 1, 0, 2, 16, 9, 14, 1, 0xFF}));
    const program_run frozen = freeze("log.psg", "log.prd");
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    EXPECT_EQ(frozen.out,
              "Dropped 1 writes to other chips and devices.\n"
              "Dropped 1 writes to registers 14 and 15, the chip's I/O ports.\n"
              "Dropped 1 writes that a later write to the same register in the same frame "
              "replaced.\n" +
                  zx_clock_line);
}

// What a VGM log leaves out is said too: a second chip's writes, data blocks (and a PCM RAM
// write) with their bytes, its text.
TEST_F(regfreeze, says_what_a_vgm_log_leaves_out) {
    vgm_layout layout;
    layout.rate = 50;
    layout.ay_clock = 2'000'000;
    layout.gd3 = {"Song"};
    write_file(path("log.vgm"), vgm_file(layout, {0xA0, 0x88, 1, 0x67, 0x66, 0x00, 3, 0, 0,   0,
                                                  7,    7,    7, 0x68, 0x66, 0,    0, 0, 0,   0,
                                                  0,    0,    4, 0,    0,    0xA0, 0, 5, 0x63}));
    const program_run frozen = freeze("log.vgm", "log.prd");
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    EXPECT_EQ(frozen.out, "Dropped 1 writes to a second chip.\n"
                          "Dropped 2 data blocks (7 bytes).\n"
                          "Dropped the tune's text, its title: a packed dump holds none.\n");
}

// Options come before the two paths, as --clock HZ or --clock=HZ; a bad value gets its own
// message, and nothing is written.
TEST_F(regfreeze, a_bad_option_value_is_said_and_nothing_is_written) {
    write_file(path("tune.ym"), ym_file_bytes(few_frames(), {}));
    for (const auto& [option, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--clock", "0"}, "--clock must be a whole number of Hz from 1 up, not \"0\""},
             {{"--clock=12x"}, "--clock must be a whole number of Hz from 1 up, not \"12x\""},
             {{"--rate="}, "--rate must be a whole number of Hz from 1 up, not \"\""},
             {{"--rate", "4294967296"},
              "--rate must be a whole number of Hz from 1 up, not \"4294967296\""},
             // 2^64 + 50: twenty digits, which would wrap 64 bits to 50.
             {{"--rate", "18446744073709551666"},
              "--rate must be a whole number of Hz from 1 up, not \"18446744073709551666\""},
             {{"--clock=-1"}, "--clock must be a whole number of Hz from 1 up, not \"-1\""},
             {{"--clock", "1.5"}, "--clock must be a whole number of Hz from 1 up, not \"1.5\""}}) {
        std::vector<std::string> argv = {"regfreeze"};
        argv.insert(argv.end(), option.begin(), option.end());
        argv.insert(argv.end(), {path("tune.ym"), path("out.prd")});
        expect_failure(run_program(REGFREEZE_BINARY, argv), "The value of " + said + ".\n");
        EXPECT_FALSE(fs::exists(path("out.prd")));
    }
    // -- ends the options: a path may then start with a dash.
    write_file(path("-tune.ym"), ym_file_bytes(few_frames(), {}));
    EXPECT_EQ(in_folder({REGFREEZE_BINARY, "--rate=50", "--", "-tune.ym", "out.prd"}).status, 0);
}

// Retuned on request: a PSG tune at the ZX Spectrum's clock, to the dump's 2 MHz and 60 Hz.
TEST_F(regfreeze, retunes_its_clock_and_rate_on_request) {
    const ym_registers registers = music_like_registers(100, 4);
    write_file(path("tune.psg"), psg_of(registers));
    const program_run frozen =
        run_program(REGFREEZE_BINARY, {"regfreeze", "--clock", "2000000", "--rate=60",
                                       path("tune.psg"), path("tune.prd")});
    ASSERT_EQ(frozen.status, 0) << frozen.out;
    EXPECT_TRUE(frozen.out.starts_with("Resampled the 100 frames at 50 Hz to 60 Hz.\n"
                                       "Retuned the periods from a chip clock of 1773400 Hz to "
                                       "2000000 Hz"))
        << frozen.out;
    EXPECT_EQ(frozen.out.find("Dropped the chip clock"), std::string::npos);
    EXPECT_NE(frozen.out.find("Dropped the player rate of 60 Hz"), std::string::npos);
    ASSERT_EQ(thaw("tune.prd", "tune.ym").status, 0);
    EXPECT_EQ(read_file(path("tune.ym")).size(), 4u + 14 * 120);
}

// A header rate of 0 Hz, which no format forbids, is taken for 50 Hz and said, with and
// without --rate (which resamples from those 50 Hz).
TEST_F(regfreeze, a_rate_of_zero_in_the_header_is_taken_for_fifty_hz_and_said) {
    const ym_registers registers = music_like_registers(10, 6);
    ym_file_layout layout;
    layout.rate_hz = 0;
    layout.name = layout.author = layout.comment = "";
    write_file(path("zero.ym"), ym_file_bytes(registers, layout));
    const std::string taken = "Took the frames at 50 Hz: the file gives a rate of 0 Hz.\n";
    const std::string text; // none: the file's three strings are empty
    for (const auto& [options, said] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, text + taken},
             {{"--rate", "60"},
              text + "Resampled the 10 frames at 50 Hz to 60 Hz.\n" + taken +
                  "Dropped the player rate of 60 Hz: a packed dump plays at 50 Hz.\n"}}) {
        std::vector<std::string> argv = {"regfreeze"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {path("zero.ym"), path("zero.prd")});
        const program_run frozen = run_program(REGFREEZE_BINARY, argv);
        ASSERT_EQ(frozen.status, 0) << frozen.out;
        EXPECT_EQ(frozen.out, said);
        ASSERT_EQ(thaw("zero.prd", "zero-thawed.ym").status, 0);
        EXPECT_EQ(read_file(path("zero-thawed.ym")).size(), 4u + 14 * (options.empty() ? 10 : 12));
    }
}

// A rate that makes more frames than a dump holds gets today's message, quickly, whatever
// the log and the rate: a VGM file read at it, a PSG log resampled to it; the count said is
// the true one, past 32 bits too.
TEST_F(regfreeze, a_rate_that_makes_too_many_frames_is_refused) {
    const ym_registers registers = music_like_registers(100, 5);
    write_file(path("tune.vgm"), vgm_of(registers));
    write_file(path("tune.psg"), psg_of(registers));
    for (const auto& [source, frames] : {std::pair{"tune.vgm", "Source has 8000000000 frames"},
                                         std::pair{"tune.psg", "Source has 8000000000 frames"}}) {
        const program_run frozen = run_program(
            REGFREEZE_BINARY, {"regfreeze", "--rate=4000000000", path(source), path("out.prd")});
        expect_failure(frozen, std::string(frames) + "; a packed dump holds at most 65535.\n");
        EXPECT_FALSE(fs::exists(path("out.prd")));
    }
}

} // namespace
