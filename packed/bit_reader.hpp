// Reads a packed stream from bytes in memory, bit by bit: most significant bit of each byte
// first, fields read with their first bit as the most significant, nothing ever realigned
// to a byte boundary. Past the last byte every bit reads as 1, as if each byte there were
// 0xFF, and the reader can tell whether any bit handed out came from there.
//
// The reader keeps only the position of the next bit. Every read loads the eight bytes
// that hold it afresh, with no check of the source's end, so that a read never waits for
// the one before it, only for its position: before a stretch of reading, reserve_bits
// makes sure that the loads of that stretch stay within readable bytes, moving the reader
// onto a padded copy of the source's last bytes when the source itself has too few left.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// Bits that one load of bits_at gives.
inline constexpr unsigned loaded_bits = 64;

// The byte that stands for every byte past the end of the source: the end-of-file value
// taken as a byte.
inline constexpr std::uint8_t end_of_source_byte = 0xFF;

// Bytes that a read loads at once.
inline constexpr std::size_t load_bytes = sizeof(std::uint64_t);

// Of the bits that a read loads, this many from its position on are always the stream's:
// the load starts at the byte that holds the position, up to 7 bits before it. No field
// may be wider.
inline constexpr unsigned bit_peek_limit = loaded_bits - 7;

// The most bits that one call of reserve_bits can make safe to read.
inline constexpr unsigned largest_reservation_bits = 4096;

// The bytes from the byte that holds the next bit on that the reads of bit_count bits may
// load.
constexpr std::size_t reserved_bytes_for(unsigned bit_count) {
    return (std::size_t{bit_count} + 7) / 8 + load_bytes;
}

// Room for the source's last bytes (fewer than a largest reservation) and padding after
// them, enough for a largest reservation that starts up to a load past their end.
inline constexpr std::size_t bit_reader_tail_size =
    2 * reserved_bytes_for(largest_reservation_bits) + load_bytes;

struct bit_reader {
    const std::uint8_t* bytes = nullptr; // what positions count from: the source, or tail
                                         // once the reader has moved onto it
    std::size_t position = 0;    // the next bit to read, counted in bits from bytes[0]'s first
    std::size_t size = 0;        // the source's bytes from bytes on
    std::size_t readable = 0;    // bytes from bytes on that a read may load
    std::size_t bits_before = 0; // the source's bits before bytes, all taken
    bool in_tail = false;        // whether bytes is tail
    bool overran = false;        // a bit from past the end has been handed out (set when
                                 // the reader stops counting how far)
    // The source's last bytes, then end_of_source_byte: filled when the reader moves onto
    // it, and left unset until then (a reader is started for every streamed block).
    std::array<std::uint8_t, bit_reader_tail_size> tail;
};

// Puts reader in its starting state at the first byte of source. Nothing is read until the
// first bit is asked for; source must stay alive while the reader is used.
void start_bit_reader(bit_reader& reader, std::span<const std::uint8_t> source);

// The slow part of reserve_bits: moves the reader onto its tail, or keeps it within it.
void reserve_bits_slowly(bit_reader& reader, unsigned bit_count);

// Makes the next bit_count bits (up to largest_reservation_bits) safe to read with bits_at.
inline void reserve_bits(bit_reader& reader, unsigned bit_count) {
    assert(bit_count <= largest_reservation_bits);
    if (reader.readable - reader.position / 8 < reserved_bytes_for(bit_count)) {
        reserve_bits_slowly(reader, bit_count);
    }
}

// word with its eight bytes in the other order.
inline std::uint64_t byte_reversed(std::uint64_t word) {
#if defined(__wasm_simd128__)
    // WebAssembly has no byte swap: its one shuffle of a vector's bytes turns them instead,
    // where a 64-bit swap would take some twenty shifts and masks.
    return static_cast<std::uint64_t>(wasm_i64x2_extract_lane(
        wasm_i8x16_swizzle(wasm_i64x2_splat(static_cast<std::int64_t>(word)),
                           wasm_i8x16_const(7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15)),
        0));
#else
    return __builtin_bswap64(word);
#endif
}

// Unchecked: the 64 bits from bit position of bytes on, the first the most significant;
// the top bit_peek_limit of them are bits of the stream. A reservation must cover them.
inline std::uint64_t bits_at(const std::uint8_t* bytes, std::size_t position) {
    std::uint64_t loaded;
    __builtin_memcpy(&loaded, bytes + position / 8, sizeof loaded);
    if constexpr (std::endian::native == std::endian::little) {
        loaded = byte_reversed(loaded);
    }
    return loaded << (position % 8);
}

// Returns the next bit_count bits (0 to 8) as an unsigned number, the first bit read being
// the most significant. 0 bits return 0 and read nothing. Checked: safe at any point.
inline std::uint32_t read_bits(bit_reader& reader, unsigned bit_count) {
    assert(bit_count <= 8);
    if (bit_count == 0) {
        return 0;
    }
    reserve_bits(reader, bit_count);
    const auto value = static_cast<std::uint32_t>(bits_at(reader.bytes, reader.position) >>
                                                  (loaded_bits - bit_count));
    reader.position += bit_count;
    return value;
}

// How many bits of the source have been handed out, while none past its end has.
inline std::size_t bits_taken(const bit_reader& reader) {
    assert(reader.position <= reader.size * 8);
    return reader.bits_before + reader.position;
}

// Whether any bit handed out so far lay past the end of the source.
inline bool read_past_end(const bit_reader& reader) {
    return reader.overran || reader.position > reader.size * 8;
}

} // namespace regthaw_core
