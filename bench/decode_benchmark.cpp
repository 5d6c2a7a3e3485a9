// Decoding in-memory packed dumps of 65535 frames, one benchmark per kind of stream,
// reporting output bytes (the YM2 file's size) per second, two ways: the library's
// whole-buffer regthaw_decode into the caller's planes, as the tool decodes; and its
// streaming decoder fed 4 KiB pieces, each block copied out into the caller's planes as a
// player would take it; and frame after frame, as the Python package decodes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench_streams.hpp"
#include "frame_rows.hpp"
#include "regthaw.h"
#include "stream_into_planes.hpp"

using namespace regthaw_core;

namespace {

// Each benchmark builds its dump and output buffer before its loop, so composing the stream and
// allocating stay outside the measured time. The loop then decodes the same dump into the same
// buffer again and again, and set_counters turns the iteration count into a byte rate. All three
// share this frame count, which sizes the buffers as well as the reported bytes, so their figures
// compare directly for a given kind.
constexpr std::uint16_t frame_count = 65535;

void set_counters(benchmark::State& state, const std::vector<std::uint8_t>& dump) {
    // One iteration counts as 4 + 14 * 65535 = 917,494 bytes: the "YM2!" tag and the planes. The
    // total covers every iteration, since the library divides it by the elapsed time itself.
    state.SetBytesProcessed(
        state.iterations() *
        static_cast<std::int64_t>(4 + REGTHAW_REGISTER_COUNT * std::size_t{frame_count}));
    state.counters["input_bytes"] = static_cast<double>(dump.size());
}

void library_whole(benchmark::State& state, stream_kind kind) {
    const std::vector<std::uint8_t> dump = make_bench_stream(kind, frame_count);
    std::vector<std::uint8_t> planes(REGTHAW_REGISTER_COUNT * std::size_t{frame_count});
    for (auto _ : state) {
        if (regthaw_decode(dump.data(), dump.size(), planes.data(), planes.size(), nullptr) !=
            REGTHAW_OK) {
            state.SkipWithError("the stream did not decode");
            return;
        }
        // Nothing reads the planes afterwards, so these two calls make the compiler treat them as
        // used and finish the writes in every iteration.
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, dump);
}

void library_stream(benchmark::State& state, stream_kind kind) {
    constexpr std::size_t piece = 4096;
    const std::vector<std::uint8_t> dump = make_bench_stream(kind, frame_count);
    std::vector<std::uint8_t> planes(REGTHAW_REGISTER_COUNT * std::size_t{frame_count});
    regthaw_stream* stream = regthaw_stream_new();
    for (auto _ : state) {
        // A decoder that has reached the end of a dump must start again before the next one, and
        // stream_into_planes leaves that to its caller. The reset is therefore part of the
        // measured time.
        regthaw_stream_reset(stream);
        if (!stream_into_planes(regthaw_stream_decode, stream, dump, piece, planes, frame_count)) {
            state.SkipWithError("the stream did not decode");
            // Leaves the loop instead of returning, so that the decoder is still freed below.
            break;
        }
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    regthaw_stream_free(stream);
    set_counters(state, dump);
}

void frames_whole(benchmark::State& state, stream_kind kind) {
    const std::vector<std::uint8_t> dump = make_bench_stream(kind, frame_count);
    std::vector<std::uint8_t> frames(REGTHAW_REGISTER_COUNT * std::size_t{frame_count});
    for (auto _ : state) {
        std::size_t whole = 0;
        if (decode_packed_dump_frames(dump, frames, whole) != decode_status::ok) {
            state.SkipWithError("the stream did not decode");
            return;
        }
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, dump);
}

} // namespace

// Registers one benchmark per kind, named like library_whole/music, with the kind passed after the
// state. A new stream_kind needs its own line here. The last line has no semicolon because each
// use supplies it.
#define REGTHAW_BENCH_EACH_STREAM(function)                                                        \
    BENCHMARK_CAPTURE(function, all_literal, stream_kind::all_literal);                            \
    BENCHMARK_CAPTURE(function, random_mix, stream_kind::random_mix);                              \
    BENCHMARK_CAPTURE(function, short_mix, stream_kind::short_mix);                                \
    BENCHMARK_CAPTURE(function, music, stream_kind::music);                                        \
    BENCHMARK_CAPTURE(function, unchanged_heavy, stream_kind::unchanged_heavy);                    \
    BENCHMARK_CAPTURE(function, overlap_heavy, stream_kind::overlap_heavy)

REGTHAW_BENCH_EACH_STREAM(library_whole);
REGTHAW_BENCH_EACH_STREAM(library_stream);
REGTHAW_BENCH_EACH_STREAM(frames_whole);

BENCHMARK_MAIN();
