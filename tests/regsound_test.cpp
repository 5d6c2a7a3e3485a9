// Runs the built regsound as a user would: on a packed dump and on tunes of the readers'
// kinds, its WAV files read back and held to the library's samples; its options; its
// failures, which leave the destination as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "test_support.hpp"
#include "tune_files.hpp"
#include "ym_files.hpp"

namespace fs = std::filesystem;

namespace {

const std::string demo = std::string(REGTHAW_EXAMPLES_DIR) + "/demo-tune.prd";

class regsound : public in_a_folder {
  public:
    program_run sound(const std::vector<std::string>& options, const std::string& source,
                      const std::string& destination) {
        std::vector<std::string> argv = {"regsound"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {source, path(destination)});
        return run_program(REGSOUND_BINARY, argv);
    }
    // The library's samples of the demo tune, as examples/render_dump renders them.
    std::string native(unsigned sample_rate, int output) {
        const program_run rendered =
            run_program(RENDER_DUMP_BINARY,
                        {"render_dump", demo, std::to_string(sample_rate), std::to_string(output)});
        EXPECT_EQ(rendered.status, 0);
        return rendered.out;
    }
};

std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int b = 3; b >= 0; --b) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
    }
    return value;
}
std::uint16_t u16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// A WAV file's format fields and data.
struct wav {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits = 0;
    std::string data;
};

wav read_wav(const std::string& file) {
    wav w;
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 4), "WAVE");
    w.tag = u16(file, 20);
    w.channels = u16(file, 22);
    w.sample_rate = u32(file, 24);
    w.bits = u16(file, 34);
    const std::size_t data = file.find("data");
    EXPECT_NE(data, std::string::npos);
    w.data = file.substr(data + 8, u32(file, data + 4));
    return w;
}

// The library's float samples as regsound's 16-bit ones: times 32767, to the nearest.
std::string as_pcm16(const std::string& floats) {
    std::string out;
    for (std::size_t at = 0; at + 4 <= floats.size(); at += 4) {
        float value = 0;
        std::memcpy(&value, floats.data() + at, 4);
        const double scaled = std::floor(static_cast<double>(value) * 32767 + 0.5);
        const auto sample = static_cast<std::int16_t>(scaled > 32767    ? 32767
                                                      : scaled < -32768 ? -32768
                                                                        : scaled);
        out += static_cast<char>(sample & 0xFF);
        out += static_cast<char>((sample >> 8) & 0xFF);
    }
    return out;
}

// The demo dump as each format and layout: the library's samples, in the header they need.
TEST_F(regsound, writes_the_librarys_samples_with_the_header_that_they_need) {
    struct made {
        std::vector<std::string> options;
        unsigned sample_rate;
        int output;
        std::uint16_t tag;
        std::uint16_t channels;
        bool float32;
    };
    for (const made& m : std::vector<made>{
             {{}, 48'000, 1, 1, 2, false},
             {{"--format", "f32"}, 48'000, 1, 3, 2, true},
             {{"--sample-rate=44100", "--stereo", "mono"}, 44'100, 0, 1, 1, false},
             {{"--stereo=acb", "--format=f32", "--sample-rate", "22050"}, 22'050, 2, 3, 2, true}}) {
        SCOPED_TRACE(testing::PrintToString(m.options));
        const program_run run = sound(m.options, demo, "demo.wav");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out, "");
        const wav w = read_wav(read_file(path("demo.wav")));
        EXPECT_EQ(w.tag, m.tag);
        EXPECT_EQ(w.channels, m.channels);
        EXPECT_EQ(w.sample_rate, m.sample_rate);
        EXPECT_EQ(w.bits, m.float32 ? 32 : 16);
        const std::string floats = native(m.sample_rate, m.output);
        EXPECT_EQ(w.data, m.float32 ? floats : as_pcm16(floats));
    }
}

// A FLAC file's samples, decoded by Debian's flac as raw 16-bit little-endian ones; the
// file passes flac's own test.
std::string flac_samples(const std::string& file) {
    const program_run tested = run_program(FLAC_BINARY, {"flac", "--test", "--silent", file});
    EXPECT_EQ(tested.status, 0) << tested.out;
    const program_run decoded =
        run_program(FLAC_BINARY, {"flac", "--decode", "--silent", "--stdout", "--force-raw-format",
                                  "--endian=little", "--sign=signed", file});
    EXPECT_EQ(decoded.status, 0);
    return decoded.out;
}

// A destination ending in .flac (in any case) gets a FLAC file of the 16-bit samples that
// the WAV file has, with --voices one a voice.
TEST_F(regsound, writes_a_flac_file_of_the_wav_files_samples) {
    for (const auto& [options, name, sample_rate, output] :
         std::vector<std::tuple<std::vector<std::string>, std::string, unsigned, int>>{
             {{}, "demo.flac", 48'000, 1},
             {{"--stereo", "mono", "--sample-rate", "44100"}, "demo.FLAC", 44'100, 0}}) {
        SCOPED_TRACE(name);
        const program_run run = sound(options, demo, name);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(read_file(path(name)).substr(0, 4), "fLaC");
        EXPECT_EQ(flac_samples(path(name)), as_pcm16(native(sample_rate, output)));
    }
    const program_run run = sound({"--voices"}, demo, "voice.flac");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string floats = native(48'000, 3);
    for (std::size_t v = 0; v < 3; ++v) {
        std::string voice;
        for (std::size_t at = 4 * v; at + 4 <= floats.size(); at += 12) {
            voice += floats.substr(at, 4);
        }
        EXPECT_EQ(flac_samples(path(std::string("voice-") + char('a' + v) + ".flac")),
                  as_pcm16(voice))
            << "voice " << v;
    }
}

// --voices writes three files of one channel, each voice alone, named after the destination.
TEST_F(regsound, writes_each_voice_to_a_file_of_its_own) {
    const program_run run = sound({"--voices", "--format", "f32"}, demo, "demo.wav");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string floats = native(48'000, 3);
    for (std::size_t v = 0; v < 3; ++v) {
        const wav w = read_wav(read_file(path(std::string("demo-") + char('a' + v) + ".wav")));
        EXPECT_EQ(w.channels, 1);
        std::string voice;
        for (std::size_t at = 4 * v; at + 4 <= floats.size(); at += 12) {
            voice += floats.substr(at, 4);
        }
        EXPECT_EQ(w.data, voice) << "voice " << v;
    }
    EXPECT_FALSE(fs::exists(path("demo.wav")));
}

// A tune of each reader's kind plays as long as its frames, at its rate; a YM3b's loop is
// played again as asked.
TEST_F(regsound, renders_every_kind_of_tune_for_as_long_as_its_frames) {
    const ym_registers registers = music_like_registers(100, 3);
    ym_file_layout ym3b;
    ym3b.kind = ym_file_kind::ym3b;
    ym3b.loop_frame = 40;
    std::vector<std::uint8_t> looped = ym_file_bytes(registers, ym3b);
    for (const auto& [name, file, options, frames] :
         std::vector<std::tuple<std::string, std::vector<std::uint8_t>, std::vector<std::string>,
                                std::size_t>>{
             {"tune.ym6", ym_file_bytes(registers, {}), {}, 100},
             {"tune.psg", psg_file({0xFF, 7, 0x3E, 8, 15, 0xFF, 0xFF}), {}, 3},
             {"looped.ym", looped, {"--loops", "2"}, 100 + 2 * 60},
             {"looped.ym", looped, {}, 100}}) {
        SCOPED_TRACE(name + " " + testing::PrintToString(options));
        write_file(path(name), file);
        const program_run run = sound(options, path(name), "tune.wav");
        ASSERT_EQ(run.status, 0) << run.out;
        const wav w = read_wav(read_file(path("tune.wav")));
        EXPECT_EQ(w.data.size(), frames * 48'000 / 50 * 2 * 2);
    }
}

// What regsound refuses gets its message and status 1, and an existing destination stays as
// it was.
TEST_F(regsound, a_failure_says_why_and_leaves_the_destination_as_it_was) {
    write_file(path("old.wav"), std::string("the old file"));
    write_file(path("cut.prd"), std::string("\x10\x00\x80", 3));
    write_file(path("cut.psg"), std::string("PSG\x1a\x00", 5));
    const std::string usage =
        "Usage: regsound [--sample-rate HZ] [--chip ym|ay] [--stereo mono|abc|acb] [--voices]\n"
        "                [--loops N] [--format s16|f32] [--clock HZ] [--rate HZ] source "
        "destination.wav|.flac\n";
    for (const auto& [options, source, said] :
         std::vector<std::tuple<std::vector<std::string>, std::string, std::string>>{
             {{"--chip", "sid"}, demo, "The value of --chip must be ym or ay, not \"sid\".\n"},
             {{"--stereo=left"},
              demo,
              "The value of --stereo must be mono, abc or acb, not \"left\".\n"},
             {{"--sample-rate", "7999"},
              demo,
              "The value of --sample-rate must be a whole number of Hz from 8000 to 192000, not "
              "\"7999\".\n"},
             {{"--loops", "-1"},
              demo,
              "The value of --loops must be a whole number from 0 to 1000, not \"-1\".\n"},
             {{"--clock", "0"},
              demo,
              "The value of --clock must be a whole number of Hz from 1 up, not \"0\".\n"},
             {{"--volume", "3"}, demo, usage},
             {{}, path("cut.prd"), "Source file is truncated.\n"},
             {{}, path("cut.psg"), "Source file is truncated.\n"},
             {{}, path("missing.prd"), "File open error.\n"}}) {
        SCOPED_TRACE(testing::PrintToString(options) + " " + source);
        expect_failure(sound(options, source, "old.wav"), said);
        EXPECT_EQ(read_file(path("old.wav")), "the old file");
    }
    // FLAC holds 16-bit samples only.
    write_file(path("old.flac"), std::string("the old file"));
    expect_failure(sound({"--format", "f32"}, demo, "old.flac"),
                   "The value of --format must be s16 for a FLAC file, not \"f32\".\n");
    EXPECT_EQ(read_file(path("old.flac")), "the old file");
    // A destination that cannot be written: its folder is missing.
    expect_failure(sound({}, demo, "no-such-folder/out.wav"), "Cannot open destination file.\n");
}

} // namespace
