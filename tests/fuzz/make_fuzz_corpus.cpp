// Writes the fuzz targets' seed corpora, made with the packed dump writer:
//   make_fuzz_corpus decode-folder round-trip-folder ym-folder psg-folder vtx-folder vgm-folder
// The decode corpus holds whole packed dumps of the demo tune and of random frames in both
// of the writer's modes, cut short and with bytes to spare; the round-trip corpus holds
// inputs of the round-trip target's own layout; the YM corpus holds YM files of every kind,
// whole and cut short, and the PSG, VTX and VGM corpora files of their kinds (VTX where lha
// is there to pack their bodies, VGM raw and gzip-packed).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "demo_tune.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "tune_files.hpp"
#include "varied_coding.hpp"
#include "ym_files.hpp"

using namespace regthaw_core;

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

// Replaces a file of the same name, so a second run into the same folder refreshes the seeds.
// Binary mode keeps each byte as it is, and empty data still leaves a file of 0 bytes.
void save(const fs::path& folder, const std::string& name, const bytes& data) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// Takes the frame count from register 0's values, so each register must hold equally many and no
// more than 65535. The seed matters to the varied coding alone.
bytes pack(const register_frames& frames, bool varied, std::uint64_t seed) {
    bytes out;
    const auto frame_count = static_cast<std::uint16_t>(frames[0].size());
    if (varied) {
        write_varied_packed_dump(planes_of(frames), frame_count, seed, out);
    } else {
        write_fewest_bits(planes_of(frames), frame_count, out);
    }
    return out;
}

void write_decode_corpus(const fs::path& folder) {
    // A fixed seed and a generator whose sequence the C++ standard defines give the same numbers
    // on every run. Each draw shifts the ones after it, so adding a case in the middle changes the
    // later seeds' contents.
    std::mt19937_64 random(2024);
    save(folder, "empty", {});
    save(folder, "one-byte", {0x01});
    save(folder, "no-frames", {0x00, 0x00});
    // The header promises 65535 frames and a single byte follows, so the planes are sized for the
    // largest count while the codes run out almost at once.
    save(folder, "most-frames-no-stream", {0xFF, 0xFF, 0xA5});
    int n = 0;
    // A block holds 128 frames: 128 fills one exactly, 129 leaves a single frame in the second,
    // and 300 takes three.
    for (const std::uint16_t frame_count : std::array<std::uint16_t, 5>{1, 60, 128, 129, 300}) {
        for (const bool music : {true, false}) {
            const register_frames frames =
                music ? compose_demo_tune(frame_count) : random_frames(frame_count, random());
            for (const bool varied : {false, true}) {
                // The draw happens in both modes, though only the varied one uses it. Both codings
                // pack the same frames.
                const bytes whole = pack(frames, varied, random());
                const std::string name = std::to_string(n++) + (music ? "-tune-" : "-random-") +
                                         std::to_string(frame_count) +
                                         (varied ? "-varied" : "-shortest");
                save(folder, name, whole);
                // Half, rounded down, still holds the two header bytes: with one frame the 14
                // sections take at least 14 bits, so the shortest dump is 4 bytes and its cut 2.
                // The cut thus falls in the codes, not in the frame count.
                bytes cut(whole.begin(),
                          whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
                save(folder, name + "-cut", cut);
                bytes spare = whole;
                // The header's frame count says where a dump ends, not the input's length, so
                // these three bytes belong to no frame.
                spare.insert(spare.end(), {0xFF, 0x00, 0x5A});
                save(folder, name + "-spare", spare);
            }
        }
    }
}

void write_round_trip_corpus(const fs::path& folder) {
    std::mt19937_64 random(2025);
    int n = 0;
    for (const std::uint16_t frame_count : std::array<std::uint16_t, 5>{0, 1, 127, 129, 700}) {
        // Bit 0 picks the mode and the rest is the seed: 0x00 is the fewest bits, 0x01 varied with
        // seed 0, and 0x2B (43) varied with seed 21.
        for (const std::uint8_t mode_and_seed : std::array<std::uint8_t, 3>{0x00, 0x01, 0x2B}) {
            // With no values the target fills the frames with 0; 7 repeat over and over, so copies
            // are easy to find; 300 outlast the 14 that one frame needs but repeat within 129
            // frames, which need 1806.
            for (const std::size_t values : std::array<std::size_t, 3>{0, 7, 300}) {
                // Low byte first, as the target reads it: 700 is 0x02BC and becomes 0xBC, 0x02. A
                // count above 1023 would lose its high bits to the target's mask.
                bytes input = {mode_and_seed, static_cast<std::uint8_t>(frame_count & 0xFFu),
                               static_cast<std::uint8_t>(frame_count >> 8)};
                for (std::size_t i = 0; i < values; ++i) {
                    input.push_back(static_cast<std::uint8_t>(random()));
                }
                save(folder, std::to_string(n++), input);
            }
        }
    }
}

void write_ym_corpus(const fs::path& folder) {
    int n = 0;
    // Captures the counter by reference, so numbering runs on through all the calls, and a whole
    // file shares its number with its cut.
    auto save_kind = [&](const std::string& name, const bytes& file) {
        const std::string stem = std::to_string(n++) + "-" + name;
        save(folder, stem, file);
        save(folder, stem + "-cut",
             bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
    };
    const ym_registers tune = music_like_registers(150, 7);
    for (const auto& [name, kind] :
         std::initializer_list<std::pair<const char*, ym_file_kind>>{{"ym2", ym_file_kind::ym2},
                                                                     {"ym3", ym_file_kind::ym3},
                                                                     {"ym3b", ym_file_kind::ym3b},
                                                                     {"ym4", ym_file_kind::ym4},
                                                                     {"ym5", ym_file_kind::ym5},
                                                                     {"ym6", ym_file_kind::ym6}}) {
        ym_file_layout layout;
        layout.kind = kind;
        layout.loop_frame = 3;
        save_kind(name, ym_file_bytes(tune, layout));
    }
    ym_file_layout drums;
    drums.kind = ym_file_kind::ym5;
    // The parentheses matter: bytes(9, 1) is nine bytes of 1, where braces would give the two
    // bytes 9 and 1.
    drums.drums = {bytes(64, 0x80), bytes(9, 1)};
    save_kind("ym5-drums", ym_file_bytes(tune, drums));
    ym_file_layout frames;
    frames.kind = ym_file_kind::ym6;
    frames.interleaved = false;
    frames.rate_hz = 60;
    save_kind("ym6-frames", ym_file_bytes(tune, frames));
    save(folder, "empty", {});
    save(folder, "magic-only", {'Y', 'M', '6', '!'});
}

// The frames of tune as a PSG log, a VGM log and the planes of a VTX file, each whole and
// cut short.
void write_log_corpora(const fs::path& psg, const fs::path& vtx, const fs::path& vgm) {
    const ym_registers tune = music_like_registers(150, 9);
    const auto save_whole_and_cut = [](const fs::path& folder, const std::string& name,
                                       const bytes& file) {
        save(folder, name, file);
        save(folder, name + "-cut",
             bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
    };
    bytes log;
    bytes commands;
    bytes planes;
    for (std::size_t f = 0; f < tune[0].size(); ++f) {
        // In a PSG log 0xFF marks a new frame, and 0xFE with a count n stands for 4n frames
        // without writes. Frames 39, 79 and so on use the second form with n = 1, so the log spans
        // more frames than the tune.
        log.push_back(f % 40 == 39 ? 0xFE : 0xFF);
        if (f % 40 == 39) {
            log.push_back(1);
        }
        for (std::uint8_t r = 0; r < 14; ++r) {
            // 0xFF in register 13 means that the frame does not write it; a write, even of the
            // same shape, would restart the envelope. The planes built below keep the 0xFF.
            if (r != 13 || tune[13][f] != 0xFF) {
                log.insert(log.end(), {r, tune[r][f]});
                commands.insert(commands.end(), {0xA0, r, tune[r][f]});
            }
        }
        // 0x62 waits a 60th of a second and 0x63 a 50th, so the log has no single frame length.
        commands.push_back(f % 3 == 0 ? 0x62 : 0x63);
    }
    for (std::size_t r = 0; r < 14; ++r) {
        planes.insert(planes.end(), tune[r].begin(), tune[r].end());
    }
    save_whole_and_cut(psg, "psg", psg_file(log, 10, 60));
    // Only the four signature bytes stand before the log, in place of the usual 16-byte header.
    save_whole_and_cut(psg, "psg-short-header", [&] {
        bytes file = {'P', 'S', 'G', 0x1A};
        file.insert(file.end(), log.begin(), log.end());
        return file;
    }());
    vgm_layout layout;
    layout.gd3 = {"Title", "", "Game", "", "System", "", "Author", "", "Date", "Ripper", "Notes"};
    layout.loop_at = 30;
    save_whole_and_cut(vgm, "vgm", vgm_file(layout, commands));
    // The cut falls in the compressed bytes, so the file also loses the checksum and length that
    // end a gzip member.
    save_whole_and_cut(vgm, "vgz", gzip_of(vgm_file(layout, commands)));
    vgm_layout ssg = layout;
    // A clock of 0 tells a VGM reader that the chip is absent, so the same tune now belongs to the
    // YM2203 alone, whose SSG part takes the same registers.
    ssg.ay_clock = 0;
    ssg.ym2203_clock = 4'000'000;
    bytes ssg_commands = commands;
    for (std::size_t i = 0; i < ssg_commands.size(); ++i) {
        if (ssg_commands[i] == 0xA0) {
            ssg_commands[i] = 0x55;
            // Steps over the register and value, since a value may itself be 0xA0: A0 00 A0 must
            // become 55 00 A0, not 55 00 55.
            i += 2;
        }
    }
    save_whole_and_cut(vgm, "ssg", vgm_file(ssg, ssg_commands));
    std::error_code error;
    // The process id keeps runs at the same time out of each other's scratch folder.
    const fs::path scratch =
        fs::temp_directory_path(error) / ("make_fuzz_corpus-" + std::to_string(::getpid()));
    fs::create_directories(scratch, error);
    const bytes stream = lh5_stream_of(planes, scratch);
    fs::remove_all(scratch, error);
    // An empty stream means that the body could not be packed; the VTX folder then gets no seeds
    // and the run still succeeds.
    if (!stream.empty()) {
        vtx_layout vtx_header;
        vtx_header.text = {"Title", "Author", "", "", "Comment"};
        save_whole_and_cut(vtx, "vtx",
                           vtx_file(vtx_header, static_cast<std::uint32_t>(planes.size()), stream));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fputs("usage: make_fuzz_corpus decode-folder round-trip-folder ym-folder psg-folder "
                   "vtx-folder vgm-folder\n",
                   stderr);
        return 2;
    }
    std::error_code error;
    // All six folders are made before any seed is written, so a bad path stops the run with none
    // written. The test is on the error, because create_directories also returns false for a
    // folder that already exists.
    for (int i = 1; i < 7; ++i) {
        fs::create_directories(argv[i], error);
        if (error) {
            std::fprintf(stderr, "make_fuzz_corpus: %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    write_decode_corpus(argv[1]);
    write_round_trip_corpus(argv[2]);
    write_ym_corpus(argv[3]);
    write_log_corpora(argv[4], argv[5], argv[6]);
    return 0;
}
