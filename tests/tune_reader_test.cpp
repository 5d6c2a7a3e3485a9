// The tune readers in the test's own process, where a read past the file is seen (under the
// sanitizers) at the byte where it happens: YM files whose header says how long they are,
// cut at every byte; PSG logs made into frames; VTX files unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "frames_from_writes.hpp"
#include "gzip_stream.hpp"
#include "psg_file.hpp"
#include "retune.hpp"
#include "test_support.hpp"
#include "tune_files.hpp"
#include "tune_source.hpp"
#include "vgm_file.hpp"
#include "vtx_file.hpp"
#include "ym_file.hpp"
#include "ym_files.hpp"

namespace {

struct cut_case {
    std::string name;
    friend void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }
    ym_file_layout layout;
};

class a_ym_file : public testing::TestWithParam<cut_case> {};

// Each cut is a copy of its own on the heap, so that a read past it is a read past the
// heap block: too short before the magic is whole, truncated after, until no more than the
// trailer is cut.
TEST_P(a_ym_file, cut_at_every_byte_is_too_short_or_truncated) {
    const std::vector<std::uint8_t> file =
        ym_file_bytes(music_like_registers(3, 5), GetParam().layout);
    tune whole;
    tune_details details;
    ASSERT_EQ(read_ym_file(file, whole, details), tune_status::ok);
    for (std::size_t keep = 0; keep < file.size(); ++keep) {
        const std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[keep + 1]);
        std::copy_n(file.begin(), keep, cut.get());
        tune tune;
        const tune_status status = read_ym_file({cut.get(), keep}, tune, details);
        // "End!", after the frames, is not needed.
        const tune_status expected = keep < 4                  ? tune_status::too_short
                                     : keep >= file.size() - 4 ? tune_status::ok
                                                               : tune_status::truncated;
        EXPECT_EQ(status, expected) << "cut to " << keep << " bytes";
    }
}

ym_file_layout layout_of(ym_file_kind kind, bool interleaved = true,
                         std::vector<std::vector<std::uint8_t>> drums = {}) {
    ym_file_layout layout;
    layout.kind = kind;
    layout.interleaved = interleaved;
    layout.drums = std::move(drums);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    kinds, a_ym_file,
    testing::Values(cut_case{"ym5_interleaved", layout_of(ym_file_kind::ym5)},
                    cut_case{"ym5_frame_by_frame_with_drums",
                             layout_of(ym_file_kind::ym5, false, {{1, 2, 3}, {4}})},
                    cut_case{"ym6_interleaved_with_drums",
                             layout_of(ym_file_kind::ym6, true, {{9, 8, 7, 6}})},
                    cut_case{"ym6_frame_by_frame", layout_of(ym_file_kind::ym6, false)}),
    [](const testing::TestParamInfo<cut_case>& param) { return param.param.name; });

// A frame's 14 registers, as a reader gives them.
using frame = std::array<std::uint8_t, 14>;

// Frame f of tune.
frame frame_of(const tune& t, std::size_t f) {
    frame out{};
    for (std::size_t r = 0; r < out.size(); ++r) {
        out[r] = t.registers[r][f];
    }
    return out;
}

// A frame of the registers given (register, value), all others 0 but register 13, which is
// "not written" unless given.
frame with(std::initializer_list<std::pair<std::size_t, std::uint8_t>> values) {
    frame out{};
    out[13] = 0xFF;
    for (const auto& [r, v] : values) {
        out[r] = v;
    }
    return out;
}

struct psg_case {
    std::string name;
    friend void PrintTo(const psg_case& c, std::ostream* os) { *os << c.name; }
    bytes file;
    std::vector<frame> frames;
    tune_losses losses;
    std::uint32_t rate_hz = 50;
};

class psg_log : public testing::TestWithParam<psg_case> {};

TEST_P(psg_log, gives_the_frames_and_counts_what_it_leaves_out) {
    const psg_case& c = GetParam();
    tune t;
    ASSERT_EQ(read_psg_file(c.file, t), tune_status::ok);
    EXPECT_EQ(t.clock_hz, 1'773'400u);
    EXPECT_EQ(t.rate_hz, c.rate_hz);
    ASSERT_EQ(t.frame_count, c.frames.size());
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        EXPECT_EQ(frame_of(t, f), c.frames[f]) << "frame " << f;
    }
    EXPECT_EQ(t.losses.collapsed_writes, c.losses.collapsed_writes);
    EXPECT_EQ(t.losses.other_chip_writes, c.losses.other_chip_writes);
    EXPECT_EQ(t.losses.port_writes, c.losses.port_writes);
}

tune_losses collapsed(std::uint64_t n) {
    tune_losses l;
    l.collapsed_writes = n;
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    readers, psg_log,
    testing::Values(
        // 0xFF opens a frame; the registers hold from frame to frame; a trailing 0xFF opens
        // a last, empty frame.
        psg_case{"a_marker_opens_each_frame",
                 psg_file({0xFF, 0, 1, 0xFF, 0, 2, 1, 3, 0xFF}),
                 {with({{0, 1}}), with({{0, 2}, {1, 3}}), with({{0, 2}, {1, 3}})}},
        psg_case{"writes_before_the_first_marker_fold_into_frame_0",
                 psg_file({0, 5, 0xFF, 1, 3}),
                 {with({{0, 5}, {1, 3}})}},
        // 0xFE 1 is four 0xFF: the writes after it belong to the last of them.
        psg_case{"fe_n_opens_4_n_frames",
                 psg_file({0xFF, 0, 1, 0xFE, 1, 0, 2}),
                 {with({{0, 1}}), with({{0, 1}}), with({{0, 1}}), with({{0, 1}}), with({{0, 2}})}},
        psg_case{"a_second_write_in_a_frame_keeps_the_last_and_is_counted",
                 psg_file({0xFF, 0, 1, 0, 2, 0xFF}),
                 {with({{0, 2}}), with({{0, 2}})},
                 collapsed(1)},
        // A write restarts the envelope even of the same shape; a written 0xFF is 0x0F.
        psg_case{"register_13_is_its_value_where_written_and_0xff_elsewhere",
                 psg_file({0xFF, 13, 8, 0xFF, 0xFF, 13, 8, 0xFF, 13, 0xFF}),
                 {with({{13, 8}}), with({}), with({{13, 8}}), with({{13, 0x0F}})}},
        psg_case{"other_devices_and_the_io_ports_are_skipped_and_counted",
                 psg_file({0xFF, 16, 0x33, 252, 1, 14, 1, 15, 2, 0, 4}),
                 {with({{0, 4}})},
                 [] {
                     tune_losses l;
                     l.other_chip_writes = 2;
                     l.port_writes = 2;
                     return l;
                 }()},
        psg_case{"the_4_byte_header", {'P', 'S', 'G', 0x1A, 0xFF, 0, 7}, {with({{0, 7}})}},
        psg_case{"version_10_says_its_rate", psg_file({0xFF}, 10, 60), {with({})}, {}, 60},
        psg_case{"an_older_version_plays_at_50_hz", psg_file({0xFF}, 9, 60), {with({})}, {}, 50},
        psg_case{"0xfd_ends_the_music", psg_file({0xFF, 0, 1, 0xFD, 0xFF, 0, 2}), {with({{0, 1}})}},
        psg_case{"no_marker_and_no_write_is_no_frame", psg_file({}), {}}),
    case_name{});

// What a PSG file cut short, or too long for a dump, gives.
TEST(psg_log, cut_short_is_truncated_and_a_huge_wait_is_counted_without_being_held) {
    tune t;
    for (const bytes& cut :
         {bytes{'P', 'S', 'G', 0x1A, 0}, psg_file({0xFF, 3}), psg_file({0xFE})}) {
        EXPECT_EQ(read_psg_file(cut, t), tune_status::truncated);
    }
    // 0xFE 255 a hundred thousand times: 102 million frames, of which only a bounded number
    // are held.
    bytes log;
    for (int i = 0; i < 100'000; ++i) {
        log.insert(log.end(), {0xFE, 0xFF});
    }
    ASSERT_EQ(read_psg_file(psg_file(log), t), tune_status::ok);
    EXPECT_EQ(t.frame_count, 102'000'000u);
    EXPECT_LE(t.registers[0].size(), most_frames_kept);
}

// A VTX file made around what lha packs: 14 planes of frames, which it unpacks exactly.
class vtx : public in_a_folder {
  public:
    void SetUp() override {
        in_a_folder::SetUp();
        if (!on_path("lha")) {
            GTEST_SKIP() << "lha is missing; CI installs it (jlha-utils)";
        }
        for (std::size_t f = 0; f < frames; ++f) {
            for (std::size_t r = 0; r < 14; ++r) {
                planes[r * frames + f] = static_cast<std::uint8_t>(
                    r == 13 ? (f % 50 == 0 ? 8 : 0xFF) : (f / 7 + r) % 16);
            }
        }
        stream = lh5_stream_of(planes, work);
        ASSERT_FALSE(stream.empty()) << "lha did not pack the planes with -lh5-";
    }
    static constexpr std::size_t frames = 300;
    bytes planes = bytes(14 * frames);
    bytes stream;
};

TEST_F(vtx, unpacks_to_the_frames_with_its_header_and_text) {
    vtx_layout layout;
    layout.identifier = "ym";
    layout.loop_frame = 12;
    layout.clock_hz = 1'000'000;
    layout.rate_hz = 0;
    layout.year = 1987;
    layout.text = {"Song", "", "Game", "Tracker", "Note"};
    tune t;
    tune_details details;
    ASSERT_EQ(read_vtx_file(vtx_file(layout, 14 * frames, stream), 1 << 20, t, details),
              tune_status::ok);
    ASSERT_EQ(t.frame_count, frames);
    for (std::size_t r = 0; r < 14; ++r) {
        EXPECT_EQ(t.registers[r],
                  bytes(planes.begin() + static_cast<std::ptrdiff_t>(r * frames),
                        planes.begin() + static_cast<std::ptrdiff_t>((r + 1) * frames)))
            << "register " << r;
    }
    EXPECT_EQ(t.chip, "YM2149");
    EXPECT_EQ(t.loop_frame, 12u);
    EXPECT_EQ(t.clock_hz, 1'000'000u);
    EXPECT_EQ(t.rate_hz, 50u) << "a rate of 0 plays at 50 Hz";
    std::vector<std::string> fields;
    for (const tune_text& piece : t.text) {
        fields.push_back(piece.field + "=" + piece.value);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"title=Song", "source=Game", "tracker=Tracker",
                                                "comment=Note", "year=1987"}));
}

TEST_F(vtx, whose_sizes_lie_or_that_is_cut_is_refused) {
    tune t;
    tune_details details;
    const vtx_layout layout;
    EXPECT_EQ(read_vtx_file(vtx_file(layout, 14 * frames + 14, stream), 1 << 20, t, details),
              tune_status::truncated)
        << "more than the stream unpacks to";
    EXPECT_EQ(read_vtx_file(vtx_file(layout, 14 * frames - 1, stream), 1 << 20, t, details),
              tune_status::truncated)
        << "not whole frames";
    EXPECT_EQ(read_vtx_file(vtx_file(layout, 14 * frames, stream), 14 * frames - 14, t, details),
              tune_status::too_large);
    const bytes file = vtx_file(layout, 14 * frames, stream);
    for (std::size_t keep = 0; keep < file.size(); ++keep) {
        const bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_EQ(read_vtx_file(cut, 1 << 20, t, details), tune_status::truncated)
            << "cut to " << keep << " bytes";
    }
}

// A VGM file's commands, built by the tests: waits and writes.
bytes wait(std::uint32_t samples) {
    return {0x61, static_cast<std::uint8_t>(samples & 0xFF),
            static_cast<std::uint8_t>(samples >> 8)};
}
bytes ay(std::uint8_t r, std::uint8_t v) {
    return {0xA0, r, v};
}

struct vgm_case {
    std::string name;
    friend void PrintTo(const vgm_case& c, std::ostream* os) { *os << c.name; }
    vgm_layout layout;
    bytes commands;
    std::map<std::size_t, frame> frames; // some frames, by number
    std::uint32_t frame_count;
    tune_losses losses;
    std::uint32_t rate_hz = 50;
    std::uint32_t clock_hz = 1'789'773;
    std::uint32_t loop_frame = 0;
};

vgm_layout at_rate(std::uint32_t rate) {
    vgm_layout layout;
    layout.rate = rate;
    return layout;
}

class vgm_log : public testing::TestWithParam<vgm_case> {};

TEST_P(vgm_log, gives_the_frames_of_its_chip_and_counts_what_it_leaves_out) {
    const vgm_case& c = GetParam();
    const bytes file = vgm_file(c.layout, c.commands);
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "as VGZ, through the sources' reader" : "as VGM");
        tune t;
        tune_details details;
        ASSERT_EQ(packed ? read_tune_source(gzip_of(file), t, details)
                         : read_vgm_file(file, t, details),
                  tune_status::ok);
        EXPECT_EQ(t.frame_count, c.frame_count);
        for (const auto& [f, expected] : c.frames) {
            ASSERT_LT(f, t.registers[0].size());
            EXPECT_EQ(frame_of(t, f), expected) << "frame " << f;
        }
        EXPECT_EQ(t.rate_hz, c.rate_hz);
        EXPECT_EQ(t.clock_hz, c.clock_hz);
        EXPECT_EQ(t.loop_frame, c.loop_frame);
        EXPECT_EQ(t.losses.collapsed_writes, c.losses.collapsed_writes);
        EXPECT_EQ(t.losses.second_chip_writes, c.losses.second_chip_writes);
        EXPECT_EQ(t.losses.other_chip_writes, c.losses.other_chip_writes);
        EXPECT_EQ(t.losses.port_writes, c.losses.port_writes);
        EXPECT_EQ(t.losses.data_blocks, c.losses.data_blocks);
    }
}

tune_losses losses(std::uint64_t collapsed_writes, std::uint64_t second, std::uint64_t other,
                   std::uint64_t ports = 0, std::uint64_t blocks = 0) {
    tune_losses l;
    l.collapsed_writes = collapsed_writes;
    l.second_chip_writes = second;
    l.other_chip_writes = other;
    l.port_writes = ports;
    l.data_blocks = blocks;
    return l;
}

vgm_layout with_loop(vgm_layout layout, std::size_t at) {
    layout.loop_at = at;
    return layout;
}

vgm_layout of_ssg(std::uint32_t ym2203, std::uint32_t ym2608, std::uint32_t ym2610) {
    vgm_layout layout;
    layout.rate = 50;
    layout.ay_clock = 0;
    layout.ym2203_clock = ym2203;
    layout.ym2608_clock = ym2608;
    layout.ym2610_clock = ym2610;
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    readers, vgm_log,
    testing::Values(
        vgm_case{"writes_and_waits_make_frames_at_the_header_rate", at_rate(50),
                 join_bytes({ay(0, 1), {0x63}, ay(0, 2), {0x63}}),
                 {{0, with({{0, 1}})}, {1, with({{0, 2}})}}, 2},
        // At 48 Hz a frame is 918.75 samples: frame 100 starts at sample 91875 exactly.
        vgm_case{"frame_spans_are_exact_over_the_whole_tune", at_rate(48),
                 join_bytes({ay(0, 1), wait(50000), wait(41874), ay(0, 2), wait(1), ay(0, 3)}),
                 {{98, with({{0, 1}})}, {99, with({{0, 2}})}, {100, with({{0, 3}})}}, 101, {},
                 48},
        // 0x8n writes to a YM2612's DAC and waits n samples (not n + 1): 58 * 15 + 12 = 882
        // samples to frame 1, then 58 * 15 + 11 = 881 more, which stay in it.
        vgm_case{"0x8n_waits_n_samples", at_rate(50),
                 join_bytes({ay(0, 1), bytes(58, 0x8F), {0x8C}, ay(0, 2), bytes(58, 0x8F),
                             {0x8B}, ay(0, 3)}),
                 {{0, with({{0, 1}})}, {1, with({{0, 3}})}}, 2, losses(1, 0, 118)},
        vgm_case{"register_13_is_written_or_0xff",
                 at_rate(50), join_bytes({ay(13, 0xFF), {0x63}, {0x63}, ay(13, 4), {0x63}}),
                 {{0, with({{13, 0x0F}})}, {1, with({})}, {2, with({{13, 4}})}}, 3},
        vgm_case{"a_second_write_in_a_frame_keeps_the_last", at_rate(50),
                 join_bytes({ay(0, 1), {0x70}, ay(0, 2), wait(881)}), {{0, with({{0, 2}})}}, 1,
                 losses(1, 0, 0)},
        vgm_case{"the_second_chip_and_the_ports_are_counted", at_rate(50),
                 join_bytes({ay(0x80, 1), ay(0x8D, 2), ay(14, 3), ay(15, 3), ay(0, 5), {0x63}}),
                 {{0, with({{0, 5}})}}, 1, losses(0, 2, 0, 2)},
        // Every other chip's command, skipped by its length; data blocks counted.
        vgm_case{"other_chips_are_skipped_by_their_lengths", at_rate(50),
                 join_bytes({{0x30, 9, 0x4F, 9, 0x50, 9, 0x52, 1, 2, 0x5F, 1, 2, 0x40, 1, 2},
                             {0x64, 0x62, 1, 0},
                             {0x67, 0x66, 0x00, 3, 0, 0, 0, 7, 7, 7},
                             {0x68, 0x66, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0},
                             {0x90, 0, 0, 0, 0, 0x91, 0, 0, 0, 0, 0x92, 0, 0, 0, 0, 0},
                             {0x93, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x94, 0, 0x95, 0, 0, 0, 0},
                             {0xB4, 1, 2, 0xD2, 1, 2, 3, 0xE0, 1, 2, 3, 4},
                             ay(0, 6), {0x63}}),
                 {{0, with({{0, 6}})}}, 1, losses(0, 0, 15, 0, 2)},
        vgm_case{"the_loop_offset_is_the_frame_of_its_sample", with_loop(at_rate(50), 5),
                 join_bytes({ay(0, 1), {0x63, 0x63, 0x63}, ay(0, 2), wait(882)}),
                 {{2, with({{0, 1}})}, {3, with({{0, 2}})}}, 4, {}, 50, 1'789'773, 2},
        vgm_case{"with_no_header_rate_bursts_735_samples_apart_are_60_hz", at_rate(0),
                 join_bytes({ay(0, 1), {0x70}, ay(1, 1), {0x62}, ay(0, 2), {0x62}, ay(0, 3),
                             {0x62}, ay(0, 4), {0x62}}),
                 {{3, with({{0, 4}, {1, 1}})}}, 5, {}, 60},
        // Bursts of writes over 80 samples each, whose first writes are 735 samples apart:
        // the gap is from first write to first write (from the last, it would be 655).
        vgm_case{"the_gap_between_bursts_is_from_their_first_writes", at_rate(0),
                 join_bytes({ay(0, 1), wait(40), ay(1, 1), wait(40), ay(2, 1), wait(655),
                             ay(0, 2), wait(40), ay(1, 2), wait(40), ay(2, 2), wait(655),
                             ay(0, 3), wait(40), ay(1, 3), wait(40), ay(2, 3), wait(655),
                             ay(0, 4), wait(40), ay(1, 4), wait(40), ay(2, 4), wait(655)}),
                 {{3, with({{0, 4}, {1, 4}, {2, 4}})}}, 4, {}, 60},
        vgm_case{"with_no_header_rate_and_no_grid_50_hz", at_rate(0),
                 join_bytes({ay(0, 1), wait(1000), ay(0, 2), wait(1000), ay(0, 3), wait(1000)}),
                 {{2, with({{0, 3}})}}, 4},
        // The SSG's registers are 0 to 15 of the chip's; 0x28 and 0x88 are FM registers,
        // not the SSG's 8 with a high bit.
        vgm_case{"the_ssg_of_a_ym2203_runs_at_half_its_clock", of_ssg(4'000'000, 0, 0),
                 join_bytes({{0x55, 0x00, 9, 0x55, 0x28, 1, 0x55, 0x88, 5, 0x55, 0x8D, 6, 0xA5,
                              0x00, 1, 0x56, 0, 1},
                             {0x63}}),
                 {{0, with({{0, 9}})}}, 1, losses(0, 1, 4), 50, 2'000'000},
        vgm_case{"the_ssg_of_a_ym2608_runs_at_a_quarter", of_ssg(0, 8'000'000, 0),
                 join_bytes({{0x56, 0x01, 3, 0x57, 0x01, 1, 0xA6, 0x00, 1}, {0x63}}),
                 {{0, with({{1, 3}})}}, 1, losses(0, 1, 1), 50, 2'000'000},
        vgm_case{"the_ssg_of_a_ym2610_runs_at_a_quarter", of_ssg(0, 0, 8'000'000),
                 join_bytes({{0x58, 0x02, 4, 0x58, 0x88, 1, 0xA8, 0x00, 1}, {0x63}}),
                 {{0, with({{2, 4}})}}, 1, losses(0, 1, 1), 50, 2'000'000},
        vgm_case{"an_ay_comes_before_an_opn", [] {
                     vgm_layout layout = of_ssg(4'000'000, 0, 0);
                     layout.ay_clock = 1'000'000 | 0x4000'0000; // two chips, the first read
                     layout.ay_flags = 0x10;                   // pin 26 low: the clock halved
                     return layout;
                 }(),
                 join_bytes({ay(2, 7), {0x55, 0x00, 9}, {0x63}}), {{0, with({{2, 7}})}}, 1,
                 losses(0, 0, 1), 50, 500'000}),
    case_name{});

TEST(vgm_log, says_its_text_and_chip) {
    vgm_layout layout;
    layout.ay_type = 0x10;
    layout.gd3 = {"Song", "", "Game", "", "MSX", "", "Composer", "", "1987", "", ""};
    tune t;
    tune_details details;
    ASSERT_EQ(read_vgm_file(vgm_file(layout, {0x63}), t, details), tune_status::ok);
    EXPECT_EQ(t.chip, "YM2149");
    std::vector<std::string> fields;
    for (const tune_text& piece : t.text) {
        fields.push_back(piece.field + "=" + piece.value);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"title=Song", "game=Game", "system=MSX",
                                                "author=Composer", "date=1987"}));
}

// A GD3 string's characters beyond U+FFFF come as UTF-16 surrogate pairs: U+1F3B5 is D83C
// DFB5, and F0 9F 8E B5 in UTF-8.
TEST(vgm_log, reads_a_gd3_character_beyond_the_first_plane_from_its_surrogate_pair) {
    vgm_layout layout;
    layout.gd3 = {"AB!"};
    bytes file = vgm_file(layout, {0x63});
    const bytes ab = {'A', 0, 'B', 0, '!', 0};
    const auto at = std::search(file.begin(), file.end(), ab.begin(), ab.end());
    ASSERT_NE(at, file.end());
    const bytes pair = {0x3C, 0xD8, 0xB5, 0xDF}; // low byte first
    std::copy(pair.begin(), pair.end(), at);
    tune t;
    tune_details details;
    ASSERT_EQ(read_vgm_file(file, t, details), tune_status::ok);
    ASSERT_EQ(t.text.size(), 1u);
    EXPECT_EQ(t.text[0].value, "\xF0\x9F\x8E\xB5!");
}

// What fails: damage, a file of no AY, a cut, a gzip stream cut or too large.
TEST(vgm_log, refuses_what_it_cannot_read) {
    tune t;
    tune_details details;
    EXPECT_EQ(read_vgm_file(vgm_file({}, join_bytes({ay(0, 1), {0x2F, 0, 0}})), t, details),
              tune_status::unknown_command);
    EXPECT_EQ(details.number, 0x103u);
    vgm_layout before_1_51;
    before_1_51.version = 0x150;
    EXPECT_EQ(read_vgm_file(vgm_file(before_1_51, {0x63}), t, details), tune_status::no_ay_chip);
    vgm_layout no_ay;
    no_ay.ay_clock = 0;
    EXPECT_EQ(read_vgm_file(vgm_file(no_ay, {0x63}), t, details), tune_status::no_ay_chip);
    const bytes file = vgm_file(at_rate(50), join_bytes({ay(0, 1), wait(3000), ay(1, 2), {0x63}}));
    const std::size_t end = 0x100 + 10;
    for (std::size_t keep = 0; keep <= end; ++keep) {
        const bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
        EXPECT_EQ(read_vgm_file(cut, t, details), tune_status::truncated) << "cut to " << keep;
    }
    const bytes packed = gzip_of(file);
    EXPECT_EQ(read_tune_source(bytes(packed.begin(), packed.end() - 9), t, details),
              tune_status::gzip_damaged);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(gunzip(gzip_of(bytes(100'000, 0)), 99'999, out, details), tune_status::too_large);
    EXPECT_EQ(details.byte_limit, 99'999u);
    EXPECT_EQ(gunzip(gzip_of(bytes(100'000, 0)), 100'000, out, details), tune_status::ok);
}

// A gzip stream holds any kind of tune, read by its own first bytes once unpacked, as it
// is read raw; a stream inside the stream is not unpacked again. Which files a reader knows
// by their first bytes, whatever it then makes of them, and which it does not.
TEST(tune_source, reads_any_kind_packed_by_gzip_as_it_reads_it_raw) {
    ym_file_layout ym3;
    ym3.kind = ym_file_kind::ym3;
    const std::vector<std::pair<const char*, bytes>> kinds = {
        {"YM3!", ym_file_bytes(music_like_registers(20, 7), ym3)},
        {"YM6!", ym_file_bytes(music_like_registers(20, 8), {})},
        {"PSG", psg_file({0xFF, 0, 1, 8, 15, 0xFF, 0, 2})},
        {"VGM", vgm_file(at_rate(50), {0xA0, 8, 15, 0x63, 0xA0, 8, 0, 0x63})},
    };
    for (const auto& [kind, file] : kinds) {
        SCOPED_TRACE(kind);
        tune raw;
        tune packed;
        tune_details details;
        ASSERT_EQ(read_tune_source(file, raw, details), tune_status::ok);
        ASSERT_EQ(read_tune_source(gzip_of(file), packed, details), tune_status::ok);
        EXPECT_EQ(std::string(tune_format_name(packed.format)), kind);
        EXPECT_EQ(packed.frame_count, raw.frame_count);
        EXPECT_EQ(packed.registers, raw.registers);
        tune twice;
        EXPECT_EQ(read_tune_source(gzip_of(gzip_of(file)), twice, details),
                  tune_status::unknown_kind);
    }
}

TEST(tune_source, knows_a_file_by_its_first_bytes_and_nothing_else) {
    const std::vector<std::pair<bytes, bool>> files = {
        {{'Y', 'M', '3', '!'}, true},  {{'Y', 'M', '4', '!', 0}, true},
        {{'Y', 'M', '3', 'b'}, true},  {{'Y', 'M', '7', '!'}, false},
        {{'P', 'S', 'G', 0x1A}, true}, {{'V', 'g', 'm', ' '}, true},
        {{'a', 'y', 0}, true},         {{'y', 'm', 0}, true},
        {gzip_of({1, 2, 3}), true},    {{0x00, 0x06, 0x80, 0x00}, false}, // a dump
        {{0x02, 0x00}, false},         {{}, false},
    };
    for (const auto& [file, known] : files) {
        EXPECT_EQ(is_tune_source(file), known) << testing::PrintToString(file);
    }
}

// A tune of the frames given, at a clock and a rate.
tune tune_of(const std::vector<frame>& frames, std::uint32_t clock_hz, std::uint32_t rate_hz) {
    tune t;
    t.frame_count = static_cast<std::uint32_t>(frames.size());
    t.clock_hz = clock_hz;
    t.rate_hz = rate_hz;
    for (std::size_t r = 0; r < 14; ++r) {
        for (const frame& f : frames) {
            t.registers[r].push_back(f[r]);
        }
    }
    return t;
}

// Periods at the edges of their registers, rescaled from 1 MHz to 2 MHz (twice each) and
// to 1.5 MHz (to the nearest): tone A, noise and the envelope; bits above a period's stay.
TEST(retuning, rescales_each_period_to_the_nearest_and_clamps_it_to_its_register) {
    const std::vector<frame> frames = {
        with({{0, 0xFF}, {1, 0x07}, {6, 15}, {11, 0xFF}, {12, 0x7F}}), // 2047, 15, 32767
        with({{0, 0x00}, {1, 0x08}, {6, 16}, {11, 0x00}, {12, 0x80}}), // 2048, 16, 32768
        with({{0, 0x01}, {1, 0xF0}, {6, 0xE1}, {11, 0x01}})};          // 1 with high bits
    tune doubled = tune_of(frames, 1'000'000, 50);
    EXPECT_EQ(retune_clock(doubled, 2'000'000), 3u) << "4096, 32 and 65536 clamped";
    EXPECT_EQ(doubled.clock_hz, 2'000'000u);
    EXPECT_EQ(frame_of(doubled, 0), with({{0, 0xFE}, {1, 0x0F}, {6, 30}, {11, 0xFE}, {12, 0xFF}}));
    EXPECT_EQ(frame_of(doubled, 1), with({{0, 0xFF}, {1, 0x0F}, {6, 31}, {11, 0xFF}, {12, 0xFF}}));
    EXPECT_EQ(frame_of(doubled, 2), with({{0, 0x02}, {1, 0xF0}, {6, 0xE2}, {11, 0x02}}));
    // 1365 * 3 = 4095 and 21845 * 3 = 65535: the tone's and the envelope's largest, exactly,
    // and not clamped (nor is the noise's 10 * 3 = 30).
    tune tripled =
        tune_of({with({{0, 0x55}, {1, 0x05}, {6, 10}, {11, 0x55}, {12, 0x55}})}, 1'000'000, 50);
    EXPECT_EQ(retune_clock(tripled, 3'000'000), 0u);
    EXPECT_EQ(frame_of(tripled, 0), with({{0, 0xFF}, {1, 0x0F}, {6, 30}, {11, 0xFF}, {12, 0xFF}}));
    tune three_halves = tune_of(frames, 1'000'000, 50);
    EXPECT_EQ(retune_clock(three_halves, 1'500'000), 0u);
    // 2047 * 1.5 = 3070.5 -> 3071 (0xBFF); 15 * 1.5 = 22.5 -> 23; 1 * 1.5 -> 2.
    EXPECT_EQ(frame_of(three_halves, 0)[0], 0xFF);
    EXPECT_EQ(frame_of(three_halves, 0)[1], 0x0B);
    EXPECT_EQ(frame_of(three_halves, 0)[6], 23);
    EXPECT_EQ(frame_of(three_halves, 2)[0], 2);
}

// Resampled by time, each frame the state at its start. An envelope restart goes with the
// registers of its own source frame: into the first frame that takes that frame, so that it
// restarts neither early, beside the previous frame's periods, nor late. A second restart in
// the same frame is counted; the loop moves to the first frame that takes its source frame.
struct resampling_case {
    const char* name;
    std::uint32_t from_hz;
    std::uint32_t to_hz;
    std::vector<std::uint8_t> register_0; // the source frame each frame takes
    std::vector<std::uint8_t> register_13;
    std::uint64_t collapsed;
    std::uint32_t loop_frame; // of the source's loop to frame 4
};

TEST(retuning, resamples_by_time_and_puts_each_envelope_restart_with_its_own_frame) {
    // Six frames, frame f's register 0 = f; restarts (8 + f) in frames 0, 1, 4 and 5.
    std::vector<frame> frames;
    for (std::uint8_t f = 0; f < 6; ++f) {
        frame values = with({{0, f}});
        if (f == 0 || f == 1 || f == 4 || f == 5) {
            values[13] = static_cast<std::uint8_t>(8 + f);
        }
        frames.push_back(values);
    }
    const std::vector<resampling_case> cases = {
        // 60 Hz to 50: frame k takes source frame 6k / 5 (0 1 2 3 4); source frame 5 is taken
        // by none, so its restart goes into the last frame, beside frame 4's, and is counted.
        {"sixty_to_fifty", 60, 50, {0, 1, 2, 3, 4}, {8, 9, 0xFF, 0xFF, 13}, 1, 4},
        // 50 Hz to 60: frame k takes source frame 5k / 6 (0 0 1 2 3 4 5 5); source frame 1 is
        // first taken by frame 2, 4 by frame 5, 5 by frame 6.
        {"fifty_to_sixty",
         50,
         60,
         {0, 0, 1, 2, 3, 4, 5, 5},
         {8, 0xFF, 9, 0xFF, 0xFF, 12, 13, 0xFF},
         0,
         5},
    };
    for (const resampling_case& c : cases) {
        SCOPED_TRACE(c.name);
        tune t = tune_of(frames, 2'000'000, c.from_hz);
        t.loop_frame = 4;
        ASSERT_TRUE(resample_rate(t, c.to_hz));
        ASSERT_EQ(t.frame_count, c.register_0.size());
        EXPECT_EQ(t.registers[0], c.register_0) << "the state at k / rate";
        EXPECT_EQ(t.registers[13], c.register_13);
        EXPECT_EQ(t.losses.collapsed_writes, c.collapsed);
        EXPECT_EQ(t.loop_frame, c.loop_frame);
        EXPECT_EQ(t.rate_hz, c.to_hz);
    }
}

} // namespace
