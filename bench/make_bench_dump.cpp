// Writes one of the benchmarks' packed dumps to a file, for timing whole conversions.
//   make_bench_dump kind destination.prd [frames]
// kind is all-literal, random-mix, short-mix, music, unchanged-heavy or overlap-heavy; frames
// defaults to 65535.
#include <cstdio>
#include <cstdlib>

#include "bench_streams.hpp"

int main(int argc, char** argv) {
    const auto kind = argc >= 3 ? stream_kind_named(argv[1]) : std::nullopt;
    const long frames = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 65535;
    if (!kind || argc > 4 || frames < 0 || frames > 65535) {
        std::fputs("usage: make_bench_dump all-literal|random-mix|short-mix|music|unchanged-heavy|"
                   "overlap-heavy destination.prd [frames]\n",
                   stderr);
        return 2;
    }
    const auto dump = make_bench_stream(*kind, static_cast<std::uint16_t>(frames));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(dump.data(), 1, dump.size(), out) == dump.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
