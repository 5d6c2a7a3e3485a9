// Decoding a packed dump frame after frame, a block at a time: the block's planes, with the
// block before them as a copy's history, are decoded into a window of the stack, then turned
// into frames sixteen at a time (a byte transpose in vector registers where the machine has
// them: SSE2, AVX2 or AVX-512 on x86-64, 128-bit vectors in WebAssembly).
#include "frame_rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "bit_reader.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

namespace {

// Blocks decoded one after another into each register's window before the last one moves to
// its front, as the block before the next.
constexpr std::size_t window_slots = 8;

// Each register's rows: slot 0 holds the block before slot 1 (0 before frame 0), slots 1 to
// window_slots the blocks decoded since, the last with room after it for a copy to run on
// into. The windows of all 14 registers stay in the first-level cache.
using block_windows =
    std::array<std::array<std::uint8_t, (window_slots + 2) * block_rows>, register_count>;

// Rows first to first + count - 1 of every register of the block, frame after frame, to out,
// one byte at a time.
void turn_plainly(const register_planes& block, std::size_t first, std::size_t count,
                  std::uint8_t* out) {
    for (std::size_t f = first; f < first + count; ++f) {
        for (std::size_t r = 0; r < register_count; ++r) {
            out[(f - first) * register_count + r] = block.rows[r][f];
        }
    }
}

#if defined(__x86_64__) || defined(__wasm_simd128__)

// Frames turned at once by the vector transposes: one per byte of a 16-byte vector.
constexpr std::size_t turned_frames = 16;

#endif

#if defined(__x86_64__)

// GCC 12 takes the undefined vector that its AVX-512 unpacks start from for an uninitialised
// one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct sse2_ops {
    using vector = __m128i;
    static constexpr std::size_t lanes = 1;
    static vector load(const std::uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static vector zero() { return _mm_setzero_si128(); }
    static __m128i lane(vector v, std::size_t) { return v; }
    static void store(std::uint8_t* at, vector v, std::size_t k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lane(v, k));
    }
    static vector lo8(vector a, vector b) { return _mm_unpacklo_epi8(a, b); }
    static vector hi8(vector a, vector b) { return _mm_unpackhi_epi8(a, b); }
    static vector lo16(vector a, vector b) { return _mm_unpacklo_epi16(a, b); }
    static vector hi16(vector a, vector b) { return _mm_unpackhi_epi16(a, b); }
    static vector lo32(vector a, vector b) { return _mm_unpacklo_epi32(a, b); }
    static vector hi32(vector a, vector b) { return _mm_unpackhi_epi32(a, b); }
    static vector lo64(vector a, vector b) { return _mm_unpacklo_epi64(a, b); }
    static vector hi64(vector a, vector b) { return _mm_unpackhi_epi64(a, b); }
};

#define REGTHAW_AVX2 __attribute__((target("avx2")))

struct avx2_ops {
    using vector = __m256i;
    static constexpr std::size_t lanes = 2;
    REGTHAW_AVX2 static vector load(const std::uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    REGTHAW_AVX2 static vector zero() { return _mm256_setzero_si256(); }
    REGTHAW_AVX2 static __m128i lane(vector v, std::size_t k) {
        return k == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    }
    REGTHAW_AVX2 static void store(std::uint8_t* at, vector v, std::size_t k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lane(v, k));
    }
    REGTHAW_AVX2 static vector lo8(vector a, vector b) { return _mm256_unpacklo_epi8(a, b); }
    REGTHAW_AVX2 static vector hi8(vector a, vector b) { return _mm256_unpackhi_epi8(a, b); }
    REGTHAW_AVX2 static vector lo16(vector a, vector b) { return _mm256_unpacklo_epi16(a, b); }
    REGTHAW_AVX2 static vector hi16(vector a, vector b) { return _mm256_unpackhi_epi16(a, b); }
    REGTHAW_AVX2 static vector lo32(vector a, vector b) { return _mm256_unpacklo_epi32(a, b); }
    REGTHAW_AVX2 static vector hi32(vector a, vector b) { return _mm256_unpackhi_epi32(a, b); }
    REGTHAW_AVX2 static vector lo64(vector a, vector b) { return _mm256_unpacklo_epi64(a, b); }
    REGTHAW_AVX2 static vector hi64(vector a, vector b) { return _mm256_unpackhi_epi64(a, b); }
};

#define REGTHAW_AVX512 __attribute__((target("avx512f,avx512bw")))

struct avx512_ops {
    using vector = __m512i;
    static constexpr std::size_t lanes = 4;
    REGTHAW_AVX512 static vector load(const std::uint8_t* at) { return _mm512_loadu_si512(at); }
    REGTHAW_AVX512 static vector zero() { return _mm512_setzero_si512(); }
    REGTHAW_AVX512 static __m128i lane(vector v, std::size_t k) {
        switch (k) {
        case 0:
            return _mm512_castsi512_si128(v);
        case 1:
            return _mm512_extracti32x4_epi32(v, 1);
        case 2:
            return _mm512_extracti32x4_epi32(v, 2);
        default:
            return _mm512_extracti32x4_epi32(v, 3);
        }
    }
    REGTHAW_AVX512 static void store(std::uint8_t* at, vector v, std::size_t k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), lane(v, k));
    }
    REGTHAW_AVX512 static vector lo8(vector a, vector b) { return _mm512_unpacklo_epi8(a, b); }
    REGTHAW_AVX512 static vector hi8(vector a, vector b) { return _mm512_unpackhi_epi8(a, b); }
    REGTHAW_AVX512 static vector lo16(vector a, vector b) { return _mm512_unpacklo_epi16(a, b); }
    REGTHAW_AVX512 static vector hi16(vector a, vector b) { return _mm512_unpackhi_epi16(a, b); }
    REGTHAW_AVX512 static vector lo32(vector a, vector b) { return _mm512_unpacklo_epi32(a, b); }
    REGTHAW_AVX512 static vector hi32(vector a, vector b) { return _mm512_unpackhi_epi32(a, b); }
    REGTHAW_AVX512 static vector lo64(vector a, vector b) { return _mm512_unpacklo_epi64(a, b); }
    REGTHAW_AVX512 static vector hi64(vector a, vector b) { return _mm512_unpackhi_epi64(a, b); }
};

#elif defined(__wasm_simd128__)

// WebAssembly's 128-bit vectors: one lane.
struct simd128_ops {
    using vector = v128_t;
    static constexpr std::size_t lanes = 1;
    static vector load(const std::uint8_t* at) { return wasm_v128_load(at); }
    static vector zero() { return wasm_i64x2_splat(0); }
    static void store(std::uint8_t* at, vector v, std::size_t) { wasm_v128_store(at, v); }
    static vector lo8(vector a, vector b) {
        return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    }
    static vector hi8(vector a, vector b) {
        return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                  31);
    }
    static vector lo16(vector a, vector b) {
        return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    }
    static vector hi16(vector a, vector b) {
        return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    static vector lo32(vector a, vector b) { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); }
    static vector hi32(vector a, vector b) { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); }
    static vector lo64(vector a, vector b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
    static vector hi64(vector a, vector b) { return wasm_i64x2_shuffle(a, b, 1, 3); }
};

#endif

#if defined(__x86_64__) || defined(__wasm_simd128__)

// Defines name(block, count, room_after, out): the block's first `count` rows, frame after
// frame, to out, as many lanes of 16 frames at a time as Ops's vectors have, then 16 at a
// time; room_after says that out has room for 2 bytes past them. Every function that handles
// Ops's vectors is compiled for the target that `attributes` names: a template cannot carry
// one, so the functions are made by this macro, once for each width.
//
// name_lanes turns frames first to first + 16 lanes - 1, with a 16 x 16 byte transpose of each
// lane: in[r] holds register r's frames (14 and 15 are padding); four rounds interleave bytes,
// pairs, quads and halves, until out[f] holds frame f's registers. Each frame is stored as 16
// bytes, the next frame's store writing over the 2 that run on, so that out must have room
// for 2 bytes past the frames.
#define REGTHAW_DEFINE_TURN(name, attributes, Ops)                                                 \
    [[gnu::always_inline]] attributes inline void name##_lanes(                                    \
        const register_planes& block, std::size_t first, std::uint8_t* out) {                      \
        using vector = Ops::vector;                                                                \
        vector in[16];                                                                             \
        for (std::size_t r = 0; r < register_count; ++r) {                                         \
            in[r] = Ops::load(block.rows[r] + first);                                              \
        }                                                                                          \
        in[14] = in[15] = Ops::zero();                                                             \
        vector pairs[16]; /* [frames 8h to 8h+7][registers 2p, 2p+1] */                            \
        for (int p = 0; p < 8; ++p) {                                                              \
            pairs[p] = Ops::lo8(in[2 * p], in[2 * p + 1]);                                         \
            pairs[8 + p] = Ops::hi8(in[2 * p], in[2 * p + 1]);                                     \
        }                                                                                          \
        vector quads[16]; /* [frames 4c to 4c+3][registers 4q to 4q+3] */                          \
        for (int h = 0; h < 2; ++h) {                                                              \
            for (int q = 0; q < 4; ++q) {                                                          \
                quads[h * 8 + q] = Ops::lo16(pairs[h * 8 + 2 * q], pairs[h * 8 + 2 * q + 1]);      \
                quads[h * 8 + 4 + q] = Ops::hi16(pairs[h * 8 + 2 * q], pairs[h * 8 + 2 * q + 1]);  \
            }                                                                                      \
        }                                                                                          \
        vector halves[16]; /* [frames 2d, 2d+1][registers 8o to 8o+7] */                           \
        for (int c = 0; c < 4; ++c) {                                                              \
            for (int o = 0; o < 2; ++o) {                                                          \
                halves[c * 4 + o] = Ops::lo32(quads[c * 4 + 2 * o], quads[c * 4 + 2 * o + 1]);     \
                halves[c * 4 + 2 + o] = Ops::hi32(quads[c * 4 + 2 * o], quads[c * 4 + 2 * o + 1]); \
            }                                                                                      \
        }                                                                                          \
        vector frames[16];                                                                         \
        for (int d = 0; d < 8; ++d) {                                                              \
            frames[2 * d] = Ops::lo64(halves[d * 2], halves[d * 2 + 1]);                           \
            frames[2 * d + 1] = Ops::hi64(halves[d * 2], halves[d * 2 + 1]);                       \
        }                                                                                          \
        for (std::size_t k = 0; k < Ops::lanes; ++k) {                                             \
            for (std::size_t f = 0; f < turned_frames; ++f) {                                      \
                Ops::store(out + (k * turned_frames + f) * register_count, frames[f], k);          \
            }                                                                                      \
        }                                                                                          \
    }                                                                                              \
                                                                                                   \
    attributes void name(const register_planes& block, std::size_t count, bool room_after,         \
                         std::uint8_t* out) {                                                      \
        /* Whole groups go straight into out, but for a last one that runs on past its end. */     \
        const std::size_t straight = room_after ? count : (count == 0 ? 0 : count - 1);            \
        constexpr std::size_t wide = Ops::lanes * turned_frames;                                   \
        std::size_t f = 0;                                                                         \
        for (; f + wide <= straight; f += wide) {                                                  \
            name##_lanes(block, f, out + f * register_count);                                      \
        }                                                                                          \
        for (; f + turned_frames <= straight; f += turned_frames) {                                \
            turn_16_lanes(block, f, out + f * register_count);                                     \
        }                                                                                          \
        turn_plainly(block, f, count - f, out + f * register_count);                               \
    }

#endif

#if defined(__x86_64__)
REGTHAW_DEFINE_TURN(turn_16, , sse2_ops)
REGTHAW_DEFINE_TURN(turn_32, REGTHAW_AVX2, avx2_ops)
REGTHAW_DEFINE_TURN(turn_64, REGTHAW_AVX512, avx512_ops)
#elif defined(__wasm_simd128__)
REGTHAW_DEFINE_TURN(turn_16, , simd128_ops)
#endif

// The block's first `count` rows, frame after frame, to out, with the widest vectors that the
// machine has; room_after says that out has room for 2 bytes past them.
using turn_function = void (*)(const register_planes& block, std::size_t count, bool room_after,
                               std::uint8_t* out);

void turn_block_plainly(const register_planes& block, std::size_t count, bool, std::uint8_t* out) {
    turn_plainly(block, 0, count, out);
}

// The turn of that kind, or null where the machine cannot run it.
turn_function turn_of(frame_turn kind) {
    switch (kind) {
    case frame_turn::plain:
        return turn_block_plainly;
#if defined(__x86_64__)
    case frame_turn::sse2:
        return turn_16;
    case frame_turn::avx2:
        return __builtin_cpu_supports("avx2") ? turn_32 : nullptr;
    case frame_turn::avx512:
        return __builtin_cpu_supports("avx512bw") ? turn_64 : nullptr;
    case frame_turn::simd128:
        return nullptr;
#elif defined(__wasm_simd128__)
    case frame_turn::simd128:
        return turn_16;
    case frame_turn::sse2:
    case frame_turn::avx2:
    case frame_turn::avx512:
        return nullptr;
#else
    case frame_turn::sse2:
    case frame_turn::avx2:
    case frame_turn::avx512:
    case frame_turn::simd128:
        return nullptr;
#endif
    case frame_turn::widest:
        break;
    }
    for (const frame_turn widest :
         {frame_turn::avx512, frame_turn::avx2, frame_turn::sse2, frame_turn::simd128}) {
        if (const turn_function turn = turn_of(widest); turn != nullptr) {
            return turn;
        }
    }
    return turn_block_plainly;
}

} // namespace

decode_status decode_packed_dump_frames(std::span<const std::uint8_t> source,
                                        std::span<std::uint8_t> frames, std::size_t& frames_whole,
                                        frame_turn kind) {
    frames_whole = 0;
    const frame_count_result header = read_frame_count(source);
    if (header.status != decode_status::ok) {
        return header.status;
    }
    const std::size_t frame_count = header.frame_count;
    if (frames.size() / register_count < frame_count) {
        return decode_status::planes_too_small;
    }
    bit_reader reader;
    start_bit_reader(reader, packed_dump_stream(source, header.frame_count));
    const turn_function named = turn_of(kind);
    const turn_function turn = named != nullptr ? named : turn_block_plainly;
    block_windows windows;
    for (auto& rows : windows) {
        std::fill_n(rows.begin(), block_rows, std::uint8_t{0}); // rows before frame 0 read 0
    }
    std::size_t slot = 1;
    std::array<std::uint8_t, register_count> current_value{};
    for (std::size_t block_base = 0; block_base < frame_count; block_base += block_rows) {
        if (slot > window_slots) {
            for (auto& rows : windows) {
                std::memcpy(rows.data(), rows.data() + window_slots * block_rows, block_rows);
            }
            slot = 1;
        }
        register_planes block;
        for (std::size_t r = 0; r < register_count; ++r) {
            block.rows[r] = windows[r].data() + slot * block_rows;
        }
        block.room = 2 * block_rows; // the block and the next slot, or the room after the last
        if (!decode_block_at(reader, block, block_base, header.frame_count, current_value)) {
            frames_whole = block_base;
            return decode_status::source_truncated;
        }
        const std::size_t count = std::min(block_rows, frame_count - block_base);
        const std::size_t end = (block_base + count) * register_count;
        turn(block, count, frames.size() - end >= 2, frames.data() + block_base * register_count);
        ++slot;
    }
    frames_whole = frame_count;
    return decode_status::ok;
}

bool frame_turn_runs_here(frame_turn kind) {
    return turn_of(kind) != nullptr;
}

} // namespace regthaw_core
