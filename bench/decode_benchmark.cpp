// decode_packed_dump on in-memory packed dumps of 65535 frames, planes allocated anew each
// time as the tool does, one benchmark per kind of
// stream, reporting output bytes (the YM2 file's size) per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_streams.hpp"
#include "packed_dump.hpp"
#include "raw_ym2.hpp"
#include "register_planes.hpp"

namespace {

constexpr std::uint16_t frame_count = 65535;

void decode(benchmark::State& state, stream_kind kind) {
    const std::vector<std::uint8_t> dump = make_bench_stream(kind, frame_count);
    register_planes planes;
    for (auto _ : state) {
        if (decode_packed_dump(dump, planes) != status_code::ok) {
            state.SkipWithError("the stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(planes.plane[0].get());
        benchmark::ClobberMemory();
    }
    const auto output_bytes =
        static_cast<std::int64_t>(ym2_magic.size() + register_count * std::size_t{frame_count});
    state.SetBytesProcessed(state.iterations() * output_bytes);
    state.counters["input_bytes"] = static_cast<double>(dump.size());
}

} // namespace

BENCHMARK_CAPTURE(decode, all_literal, stream_kind::all_literal);
BENCHMARK_CAPTURE(decode, random_mix, stream_kind::random_mix);
BENCHMARK_CAPTURE(decode, short_mix, stream_kind::short_mix);
BENCHMARK_CAPTURE(decode, music, stream_kind::music);
BENCHMARK_CAPTURE(decode, unchanged_heavy, stream_kind::unchanged_heavy);
BENCHMARK_CAPTURE(decode, overlap_heavy, stream_kind::overlap_heavy);

BENCHMARK_MAIN();
