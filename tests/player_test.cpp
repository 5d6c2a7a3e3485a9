// Plays the demo tune's conversion with a real YM player, Debian's ym2wav, both raw and
// compressed with LHA at header level 0 as players read it. Skipped where the player or
// lha is not installed, except in CI (the CI variable set), which installs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Runs argv[0], found on the PATH, in work; its standard output and error together.
struct player_run {
    int status = -1;
    std::string out;
};
player_run run_in(const fs::path& work, const std::vector<std::string>& argv) {
    const program_run run = run_program(argv[0], argv, {.folder = work});
    return {run.status, run.out + run.err};
}

// The 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> wav_samples(const std::string& wav) {
    std::vector<std::int16_t> samples;
    const std::size_t data = wav.find("data");
    if (data == std::string::npos) {
        return samples;
    }
    for (std::size_t i = data + 8; i + 1 < wav.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(wav[i]) |
                                                    static_cast<unsigned char>(wav[i + 1]) << 8));
    }
    return samples;
}

class player : public testing::Test {
  public:
    void SetUp() override {
        for (const char* program : {"ym2wav", "lha"}) {
            if (!on_path(program)) {
                if (std::getenv("CI") != nullptr) {
                    FAIL() << program << " is missing; CI installs it (stymulator, jlha-utils)";
                }
                GTEST_SKIP() << program << " is not installed (Debian packages stymulator and "
                             << "jlha-utils); the player test is skipped";
            }
        }
        work = folder.path;
        ASSERT_FALSE(work.empty());
    }
    temporary_folder folder;
    fs::path work;
};

TEST_F(player, plays_the_demo_tune_for_its_length_raw_and_compressed_alike) {
    const fs::path tune = fs::path(REGTHAW_EXAMPLES_DIR) / "demo-tune.prd";
    const std::string packed = read_file(tune);
    ASSERT_GE(packed.size(), 2u);
    const unsigned frame_count = static_cast<unsigned char>(packed[0]) |
                                 static_cast<unsigned>(static_cast<unsigned char>(packed[1])) << 8;
    ASSERT_GE(frame_count, 50u) << "ym2wav needs a tune of at least a second";

    const player_run converted = run_in(work, {REGTHAW_BINARY, tune.string(), "tune.ym"});
    ASSERT_EQ(converted.status, 0) << converted.out;
    const player_run archived = run_in(work, {"lha", "a0", "tune.lha", "tune.ym"});
    ASSERT_EQ(archived.status, 0) << archived.out;

    const std::string reported =
        "Total music time: " + std::to_string(frame_count / 50) + " seconds.";
    for (const char* input : {"tune.ym", "tune.lha"}) {
        const player_run played = run_in(work, {"ym2wav", input, std::string(input) + ".wav"});
        EXPECT_EQ(played.status, 0) << played.out;
        EXPECT_NE(played.out.find(reported), std::string::npos)
            << input << ": expected \"" << reported << "\" in:\n"
            << played.out;
    }
    const std::string raw_wav = read_file(work / "tune.ym.wav");
    const std::string lha_wav = read_file(work / "tune.lha.wav");
    EXPECT_EQ(raw_wav, lha_wav) << "the compressed tune plays differently";

    // Not silent: the samples swing, with a loudness well above the noise floor.
    const std::vector<std::int16_t> samples = wav_samples(raw_wav);
    ASSERT_GT(samples.size(), std::size_t{frame_count} / 50 * 44100 * 9 / 10);
    double sum_of_squares = 0;
    for (const std::int16_t sample : samples) {
        const double centred = sample - samples[0];
        sum_of_squares += centred * centred;
    }
    EXPECT_GT(std::sqrt(sum_of_squares / static_cast<double>(samples.size())), 500.0);
}

TEST(demo_tune, the_shipped_file_is_what_its_program_makes) {
    const temporary_folder folder;
    const fs::path& work = folder.path;
    const player_run made = run_in(work, {MAKE_DEMO_TUNE_BINARY, "tune.prd"});
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(read_file(work / "tune.prd"),
              read_file(fs::path(REGTHAW_EXAMPLES_DIR) / "demo-tune.prd"));
}

} // namespace
