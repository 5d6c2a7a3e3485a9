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
inline constexpr std::size_t bit_reader_chunk_size = 16 * 1024;

// Bits the window holds.
inline constexpr unsigned bit_window_size = 64;

struct bit_reader {
    std::FILE* source = nullptr; // the opened packed dump; read from, never closed here
    std::uint64_t window = 0;    // bits taken from the chunk and not yet handed out; the next
                                 // bit is the most significant one; below the valid bits may
                                 // stand early copies of the bytes at next
    unsigned window_bits = 0;    // how many top bits of window are valid, 0 to 64
    unsigned padding_bits = 0;   // how many of those, at the low end, were made up past the
                                 // end of the source (all 1s, like the end-of-file byte 0xFF)
    const std::uint8_t* next = nullptr;               // the next byte of chunk to move into window
    const std::uint8_t* end = nullptr;                // one past the last byte read into chunk
    bit_reader_status status = bit_reader_status::ok; // the end or failure of the source,
                                                      // once it has been met
    std::array<std::uint8_t, bit_reader_chunk_size> chunk; // bytes read, not yet in window
};

// Puts reader in its starting state over source, which stands where the bits begin.
// Nothing is read until the first bit is asked for.
void start_bit_reader(bit_reader& reader, std::FILE* source);

// Tops the window up to at least 57 valid bits, reading the source as needed. Past its
// end the window is padded with 1 bits; a read failure is recorded in status.
void refill_bit_window_slowly(bit_reader& reader);

// Fast path of the refill: eight bytes at a time while the chunk has them. Needs
// window_bits below 64.
inline void refill_bit_window(bit_reader& reader) {
    if (reader.end - reader.next >= 8) {
        std::uint64_t bytes;
        __builtin_memcpy(&bytes, reader.next, sizeof bytes);
        if constexpr (std::endian::native == std::endian::little) {
            bytes = __builtin_bswap64(bytes);
        }
        reader.window |= bytes >> reader.window_bits;
        reader.next += (bit_window_size - 1 - reader.window_bits) / 8;
        reader.window_bits |= bit_window_size - 8;
        return;
    }
    refill_bit_window_slowly(reader);
}

// The largest field that peek_bits and skip_bits serve after one refill.
inline constexpr unsigned bit_peek_limit = bit_window_size - 7;

// Makes sure at least bit_count (up to bit_peek_limit) bits can be peeked.
inline void need_bits(bit_reader& reader, unsigned bit_count) {
    if (reader.window_bits < bit_count) {
        refill_bit_window(reader);
    }
}

// The next bit_count bits (1 to bit_peek_limit, already in the window), without taking them.
inline std::uint32_t peek_bits(const bit_reader& reader, unsigned bit_count) {
    return static_cast<std::uint32_t>(reader.window >> (bit_window_size - bit_count));
}

// Takes bit_count bits (0 to window_bits) that have been peeked.
inline void skip_bits(bit_reader& reader, unsigned bit_count) {
    reader.window = bit_count < bit_window_size ? reader.window << bit_count : 0;
    reader.window_bits -= bit_count;
}

// Returns the next bit_count bits (0 to 8) as an unsigned number, the first bit read
// being the most significant. 0 bits return 0 and read nothing.
inline std::uint32_t read_bits(bit_reader& reader, unsigned bit_count) {
    if (bit_count == 0) {
        return 0;
    }
    need_bits(reader, bit_count);
    const std::uint32_t value = peek_bits(reader, bit_count);
    skip_bits(reader, bit_count);
    return value;
}

// ok while every bit handed out came from the source; otherwise why not.
inline bit_reader_status reader_status(const bit_reader& reader) {
    if (reader.status == bit_reader_status::ok && reader.window_bits < reader.padding_bits) {
        return bit_reader_status::truncated;
    }
    return reader.status;
}
