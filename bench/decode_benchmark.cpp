// decode_packed_dump on in-memory packed dumps of 65535 frames, one benchmark per kind of
// stream, reporting output bytes (the YM2 file's size) per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_streams.hpp"
#include "bit_reader.hpp"
#include "packed_dump.hpp"
#include "raw_ym2.hpp"
#include "register_planes.hpp"

namespace {

constexpr std::uint16_t frame_count = 65535;

void decode(benchmark::State& state, stream_kind kind) {
    std::vector<std::uint8_t> dump = make_bench_stream(kind, frame_count);
    register_planes planes;
    if (!allocate_register_planes(planes, frame_count)) {
        state.SkipWithError("out of memory");
        return;
    }
    auto reader = std::make_unique<bit_reader>();
    for (auto _ : state) {
        std::FILE* source = fmemopen(dump.data(), dump.size(), "rb");
        if (source == nullptr || read_frame_count(source).status != packed_status::ok) {
            state.SkipWithError("cannot read the stream");
            return;
        }
        start_bit_reader(*reader, source);
        const packed_status status = decode_packed_dump(*reader, planes, frame_count);
        std::fclose(source);
        if (status != packed_status::ok) {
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
BENCHMARK_CAPTURE(decode, music, stream_kind::music);
BENCHMARK_CAPTURE(decode, unchanged_heavy, stream_kind::unchanged_heavy);
BENCHMARK_CAPTURE(decode, overlap_heavy, stream_kind::overlap_heavy);

BENCHMARK_MAIN();
