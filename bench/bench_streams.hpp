// The packed dumps that the benchmarks decode, each of a kind that stresses the decoder in
// its own way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

enum class stream_kind {
    all_literal,     // every row of every block a literal: the most bits per frame
    random_mix,      // unchanged blocks, repeats, literals and copies, chosen at random
    short_mix,       // like random_mix, but mostly repeats, literals and short copies
    music,           // the demo tune, in the writer's fewest bits
    unchanged_heavy, // values that hold for hundreds of frames: mostly unchanged blocks
    overlap_heavy,   // copies at distances 1 to 8 that overlap what they write
};

inline constexpr stream_kind all_stream_kinds[] = {
    stream_kind::all_literal, stream_kind::random_mix,      stream_kind::short_mix,
    stream_kind::music,       stream_kind::unchanged_heavy, stream_kind::overlap_heavy};

std::string_view name_of(stream_kind kind);
std::optional<stream_kind> stream_kind_named(std::string_view name);

// A whole packed dump of frame_count frames, the same for the same arguments.
std::vector<std::uint8_t> make_bench_stream(stream_kind kind, std::uint16_t frame_count,
                                            std::uint64_t seed = 1);
