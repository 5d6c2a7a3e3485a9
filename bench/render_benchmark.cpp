// Times the renderer on a packed dump's frames (by default the benchmark's music-like dump of
// 65535 frames) at 48 kHz, stereo float32, in one thread: the median of rounds, as times
// real time.
//   render_benchmark dump [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "regthaw.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: render_benchmark dump [rounds]\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<unsigned char> dump((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    unsigned count = 0;
    if (regthaw_frame_count(dump.data(), dump.size(), &count) != REGTHAW_OK) {
        std::fputs("not a packed dump\n", stderr);
        return 1;
    }
    std::vector<unsigned char> frames(REGTHAW_REGISTER_COUNT * std::size_t{count});
    if (regthaw_decode_frames(dump.data(), dump.size(), frames.data(), frames.size(), nullptr) !=
        REGTHAW_OK) {
        std::fputs("a damaged packed dump\n", stderr);
        return 1;
    }
    constexpr std::uint32_t rate = 48'000;
    std::vector<float> samples(2 * 4096);
    std::vector<double> seconds;
    std::uint64_t total = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const std::unique_ptr<regthaw_synth, void (*)(regthaw_synth*)> synth(
            regthaw_synth_new(2'000'000, 50, rate, REGTHAW_CHIP_YM2149, REGTHAW_OUTPUT_STEREO_ABC),
            regthaw_synth_free);
        total = 0;
        for (unsigned k = 0; k < count; ++k) {
            while (regthaw_synth_write(synth.get(), &frames[REGTHAW_REGISTER_COUNT * k]) !=
                   REGTHAW_OK) {
                total += regthaw_synth_render(synth.get(), samples.data(), 4096);
            }
        }
        regthaw_synth_end(synth.get());
        while (const std::size_t made = regthaw_synth_render(synth.get(), samples.data(), 4096)) {
            total += made;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%u frames, %llu samples at 48 kHz stereo: %.1f ms, %.0f times real time\n", count,
                static_cast<unsigned long long>(total), median * 1000,
                static_cast<double>(total) / rate / median);
    return 0;
}
