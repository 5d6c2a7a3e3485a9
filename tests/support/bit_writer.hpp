// Appends bit fields to a byte vector, most significant bit first, as the bit reader takes
// them: for the tests and benchmarks that write streams code by code.
#pragma once

#include <cstdint>
#include <vector>

struct bit_writer {
    std::vector<std::uint8_t>* bytes; // where whole bytes go
    unsigned pending = 0;             // bits not yet in a whole byte, in the low bits
    unsigned pending_bits = 0;        // how many, 0 to 7
};

// Appends the low bit_count bits of value (up to 32), its highest first.
inline void put_bits(bit_writer& writer, std::uint32_t value, unsigned bit_count) {
    for (unsigned i = bit_count; i-- > 0;) {
        writer.pending = writer.pending << 1 | (value >> i & 1u);
        if (++writer.pending_bits == 8) {
            writer.bytes->push_back(static_cast<std::uint8_t>(writer.pending));
            writer.pending = 0;
            writer.pending_bits = 0;
        }
    }
}

// Fills the last byte with 0 bits.
inline void flush_bits(bit_writer& writer) {
    if (writer.pending_bits > 0) {
        put_bits(writer, 0, 8 - writer.pending_bits);
    }
}
