// Reads a packed stream from bytes in memory, bit by bit: most significant bit of each byte
// first, fields read with their first bit as the most significant, nothing ever realigned
// to a byte boundary. Past the last byte every bit reads as 1, as if each byte there were
// 0xFF, and the reader can tell whether any bit handed out came from there.
//
// The bits in hand sit in a 64-bit window that is refilled eight bytes at a time, with no
// check of the source's end: before a stretch of reading, reserve_bits makes sure that the
// refills of that stretch stay within readable bytes, moving the reader onto a padded copy
// of the source's last bytes when the source itself has too few left.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

// Bits the window holds.
inline constexpr unsigned bit_window_size = 64;

// The byte that stands for every byte past the end of the source: the end-of-file value
// taken as a byte.
inline constexpr std::uint8_t end_of_source_byte = 0xFF;

// Bytes that a refill reads at once.
inline constexpr std::size_t refill_bytes = sizeof(std::uint64_t);

// After a refill the window holds at least this many bits; no field may be wider.
inline constexpr unsigned bit_peek_limit = bit_window_size - 7;

// The most bits that one call of reserve_bits can make safe to read.
inline constexpr unsigned largest_reservation_bits = 4096;

// The bytes past next that the refills of bit_count bits may read, whatever the window
// held before them.
constexpr std::size_t reserved_bytes_for(unsigned bit_count) {
    return (std::size_t{bit_count} + bit_window_size - 1) / 8 + refill_bytes;
}

// Room for the source's last bytes (fewer than a largest reservation) and padding after
// them, enough for a largest reservation that starts up to a refill past their end.
inline constexpr std::size_t bit_reader_tail_size =
    2 * reserved_bytes_for(largest_reservation_bits) + refill_bytes;

// The part of the reader that a decoding loop copies into local variables, so that they
// stay in registers while it stores bytes, and copies back when it is done.
struct bit_window {
    std::uint64_t bits = 0;             // the bits in hand, the next one the most significant;
                                        // below the valid ones stand zeros or early copies of
                                        // the bits of the bytes at next
    unsigned count = 0;                 // how many top bits of bits are valid, 0 to 64
    const std::uint8_t* next = nullptr; // the first byte not yet moved into bits
};

struct bit_reader {
    bit_window window;                      // the bits in hand
    const std::uint8_t* end = nullptr;      // one past the source's last byte, in the bytes
                                            // that window.next points into
    const std::uint8_t* readable = nullptr; // one past the last byte that a refill may read
    bool in_tail = false;                   // whether window.next points into tail
    bool overran = false;                   // a bit from past end has been handed out (set
                                            // when the reader stops counting how far)
    // The source's last bytes, then end_of_source_byte: filled when the reader moves onto
    // it, and left unset until then (a reader is started for every streamed block).
    std::array<std::uint8_t, bit_reader_tail_size> tail;
};

// Puts reader in its starting state at the first byte of source. Nothing is read until the
// first bit is asked for; source must stay alive while the reader is used.
void start_bit_reader(bit_reader& reader, std::span<const std::uint8_t> source);

// The slow part of reserve_bits: moves the reader onto its tail, or keeps it within it.
void reserve_bits_slowly(bit_reader& reader, unsigned bit_count);

// Makes the next bit_count bits (up to largest_reservation_bits) safe to read with
// refill_bits, peek_bits and skip_bits.
inline void reserve_bits(bit_reader& reader, unsigned bit_count) {
    assert(bit_count <= largest_reservation_bits);
    if (reader.readable - reader.window.next <
        static_cast<std::ptrdiff_t>(reserved_bytes_for(bit_count))) {
        reserve_bits_slowly(reader, bit_count);
    }
}

// Unchecked: tops the window up to at least bit_peek_limit valid bits with the eight bytes
// at next, which a reservation must cover.
inline void refill_bits(bit_window& window) {
    assert(window.count < bit_window_size);
    std::uint64_t bytes;
    __builtin_memcpy(&bytes, window.next, sizeof bytes);
    if constexpr (std::endian::native == std::endian::little) {
        bytes = __builtin_bswap64(bytes);
    }
    window.bits |= bytes >> window.count;
    // The whole bytes that fit are taken: with count = 8q + r (r < 8), 7 - q of them, which
    // leaves 56 + r valid bits; that is count with bits 3 to 5 set, count | 56.
    window.next += (bit_window_size - 1 - window.count) / 8;
    window.count |= bit_window_size - 8;
}

// Unchecked: the next bit_count bits (1 to count), without taking them.
inline std::uint32_t peek_bits(const bit_window& window, unsigned bit_count) {
    assert(bit_count >= 1 && bit_count <= window.count && bit_count <= 32);
    return static_cast<std::uint32_t>(window.bits >> (bit_window_size - bit_count));
}

// Unchecked: takes bit_count bits (0 to count).
inline void skip_bits(bit_window& window, unsigned bit_count) {
    assert(bit_count <= window.count);
    window.bits = bit_count < bit_window_size ? window.bits << bit_count : 0;
    window.count -= bit_count;
}

// Returns the next bit_count bits (0 to 8) as an unsigned number, the first bit read being
// the most significant. 0 bits return 0 and read nothing. Checked: safe at any point.
inline std::uint32_t read_bits(bit_reader& reader, unsigned bit_count) {
    assert(bit_count <= 8);
    if (bit_count == 0) {
        return 0;
    }
    if (reader.window.count < bit_count) {
        reserve_bits(reader, bit_count);
        refill_bits(reader.window);
    }
    const std::uint32_t value = peek_bits(reader.window, bit_count);
    skip_bits(reader.window, bit_count);
    return value;
}

// How many bits of a source of source_bytes bytes have been handed out, while none past
// its end has.
inline std::size_t bits_taken(const bit_reader& reader, std::size_t source_bytes) {
    const std::ptrdiff_t left = (reader.end - reader.window.next) * 8 + reader.window.count;
    assert(left >= 0 && static_cast<std::size_t>(left) <= source_bytes * 8);
    return source_bytes * 8 - static_cast<std::size_t>(left);
}

// Whether any bit handed out so far lay past the end of the source.
inline bool read_past_end(const bit_reader& reader) {
    const std::ptrdiff_t bytes_past = reader.window.next - reader.end;
    return reader.overran || (bytes_past > 0 && bytes_past * 8 > reader.window.count);
}
