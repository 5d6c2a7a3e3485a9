// Writes the fuzz targets' seed corpora, made with the packed dump writer:
//   make_fuzz_corpus decode-folder round-trip-folder ym-folder
// The decode corpus holds whole packed dumps of the demo tune and of random frames in both
// of the writer's modes, cut short and with bytes to spare; the round-trip corpus holds
// inputs of the round-trip target's own layout; the YM corpus holds YM files of every kind,
// whole and cut short.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "demo_tune.hpp"
#include "packed_dump.hpp"
#include "packed_dump_writer.hpp"
#include "varied_coding.hpp"
#include "ym_files.hpp"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

void save(const fs::path& folder, const std::string& name, const bytes& data) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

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
    std::mt19937_64 random(2024);
    save(folder, "empty", {});
    save(folder, "one-byte", {0x01});
    save(folder, "no-frames", {0x00, 0x00});
    save(folder, "most-frames-no-stream", {0xFF, 0xFF, 0xA5});
    int n = 0;
    for (const std::uint16_t frame_count : std::array<std::uint16_t, 5>{1, 60, 128, 129, 300}) {
        for (const bool music : {true, false}) {
            const register_frames frames =
                music ? compose_demo_tune(frame_count) : random_frames(frame_count, random());
            for (const bool varied : {false, true}) {
                const bytes whole = pack(frames, varied, random());
                const std::string name = std::to_string(n++) + (music ? "-tune-" : "-random-") +
                                         std::to_string(frame_count) +
                                         (varied ? "-varied" : "-shortest");
                save(folder, name, whole);
                bytes cut(whole.begin(),
                          whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
                save(folder, name + "-cut", cut);
                bytes spare = whole;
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
        for (const std::uint8_t mode_and_seed : std::array<std::uint8_t, 3>{0x00, 0x01, 0x2B}) {
            for (const std::size_t values : std::array<std::size_t, 3>{0, 7, 300}) {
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_fuzz_corpus decode-folder round-trip-folder ym-folder\n", stderr);
        return 2;
    }
    std::error_code error;
    for (int i = 1; i < 4; ++i) {
        fs::create_directories(argv[i], error);
        if (error) {
            std::fprintf(stderr, "make_fuzz_corpus: %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    write_decode_corpus(argv[1]);
    write_round_trip_corpus(argv[2]);
    write_ym_corpus(argv[3]);
    return 0;
}
