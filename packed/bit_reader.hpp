// Reads the packed stream bit by bit: most significant bit of each byte first, fields of
// up to 8 bits read with their first bit as the most significant, nothing ever realigned
// to a byte boundary.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum class bit_reader_status {
    ok,        // every bit handed out so far came from the source
    truncated, // a bit was asked for past the end of the source
    read_error // the source failed to give its next bytes
};

// Bytes taken from the source in one read.
inline constexpr std::size_t bit_reader_chunk_size = 64 * 1024;

// Bits the window holds.
inline constexpr unsigned bit_window_size = 64;

// The bits in hand and where the next ones come from: the part of the reader that a
// decoding loop copies into local variables, so that they stay in registers while it
// stores bytes, and copies back when it is done.
struct bit_window {
    std::uint64_t bits = 0;             // taken from the chunk and not yet handed out; the
                                        // next bit is the most significant one; below the
                                        // valid bits may stand early copies of bytes at next
    unsigned count = 0;                 // how many top bits of bits are valid, 0 to 64
    const std::uint8_t* next = nullptr; // the next byte of the chunk to move into bits
    const std::uint8_t* end = nullptr;  // one past the last byte read into the chunk
};

struct bit_reader {
    std::FILE* source = nullptr; // the opened packed dump; read from, never closed here
    bit_window window;           // the bits in hand
    unsigned padding_bits = 0;   // how many of the window's valid bits, at the low end, were
                                 // made up past the end of the source (all 1s, like the
                                 // end-of-file byte 0xFF)
    bit_reader_status status = bit_reader_status::ok;      // the end or failure of the source,
                                                           // once it has been met
    std::array<std::uint8_t, bit_reader_chunk_size> chunk; // bytes read, not yet in window
};

// Puts reader in its starting state over source, which stands where the bits begin.
// Nothing is read until the first bit is asked for.
void start_bit_reader(bit_reader& reader, std::FILE* source);

// Tops reader.window up to at least 57 valid bits, reading the source as needed. Past its
// end the window is padded with 1 bits; a read failure is recorded in status.
void refill_bit_window_slowly(bit_reader& reader);

// The largest field that peek_bits and skip_bits serve after one refill.
inline constexpr unsigned bit_peek_limit = bit_window_size - 7;

// Tops window up to at least bit_peek_limit valid bits with the next eight bytes of the
// chunk, which the caller has made sure are there.
inline void refill_bit_window_unchecked(bit_window& window) {
    std::uint64_t bytes;
    __builtin_memcpy(&bytes, window.next, sizeof bytes);
    if constexpr (std::endian::native == std::endian::little) {
        bytes = __builtin_bswap64(bytes);
    }
    window.bits |= bytes >> window.count;
    window.next += (bit_window_size - 1 - window.count) / 8;
    window.count |= bit_window_size - 8;
}

// Tops window (reader's window, held apart from it) up to at least bit_peek_limit valid
// bits: eight bytes at a time while the chunk has them, else through the slow path.
inline void refill_bit_window(bit_reader& reader, bit_window& window) {
    if (window.end - window.next >= 8) {
        refill_bit_window_unchecked(window);
        return;
    }
    reader.window = window;
    refill_bit_window_slowly(reader);
    window = reader.window;
}

// Makes sure at least bit_count (up to bit_peek_limit) bits of window can be peeked.
inline void need_bits(bit_reader& reader, bit_window& window, unsigned bit_count) {
    if (window.count < bit_count) {
        refill_bit_window(reader, window);
    }
}

// The next bit_count bits (1 to bit_peek_limit, already in the window), without taking them.
inline std::uint32_t peek_bits(const bit_window& window, unsigned bit_count) {
    return static_cast<std::uint32_t>(window.bits >> (bit_window_size - bit_count));
}

// Takes bit_count bits (0 to count) that have been peeked.
inline void skip_bits(bit_window& window, unsigned bit_count) {
    window.bits = bit_count < bit_window_size ? window.bits << bit_count : 0;
    window.count -= bit_count;
}

// Returns the next bit_count bits (0 to 8) as an unsigned number, the first bit read
// being the most significant. 0 bits return 0 and read nothing.
inline std::uint32_t read_bits(bit_reader& reader, unsigned bit_count) {
    if (bit_count == 0) {
        return 0;
    }
    need_bits(reader, reader.window, bit_count);
    const std::uint32_t value = peek_bits(reader.window, bit_count);
    skip_bits(reader.window, bit_count);
    return value;
}

// ok while every bit handed out came from the source; otherwise why not.
inline bit_reader_status reader_status(const bit_reader& reader) {
    if (reader.status == bit_reader_status::ok && reader.window.count < reader.padding_bits) {
        return bit_reader_status::truncated;
    }
    return reader.status;
}
