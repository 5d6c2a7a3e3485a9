#include "bit_reader.hpp"

#include <algorithm>
#include <cstring>

void start_bit_reader(bit_reader& reader, std::span<const std::uint8_t> source) {
    reader.window = {0, 0, source.data()};
    reader.end = source.data() + source.size();
    reader.readable = reader.end;
    reader.in_tail = false;
    reader.overran = false;
}

void reserve_bits_slowly(bit_reader& reader, unsigned bit_count) {
    bit_window& window = reader.window;
    if (!reader.in_tail) {
        // Fewer bytes are left than the reservation may read: go on from a copy of them
        // followed by end_of_source_byte. The window's bits stay valid, since the copy
        // starts with the byte at next.
        const auto left = static_cast<std::size_t>(reader.end - window.next);
        if (left > 0) {
            std::memcpy(reader.tail.data(), window.next, left);
        }
        std::fill(reader.tail.begin() + static_cast<std::ptrdiff_t>(left), reader.tail.end(),
                  end_of_source_byte);
        window.next = reader.tail.data();
        reader.end = window.next + left;
        reader.readable = reader.tail.data() + reader.tail.size();
        reader.in_tail = true;
    }
    if (reader.readable - window.next <
        static_cast<std::ptrdiff_t>(reserved_bytes_for(bit_count))) {
        // Far past the end, where every byte is end_of_source_byte: refilling from nearer the
        // end gives the same bits. Bits from past the end have been handed out already.
        reader.overran = true;
        window.next = reader.end + refill_bytes;
    }
    assert(reader.readable - window.next >=
           static_cast<std::ptrdiff_t>(reserved_bytes_for(bit_count)));
}
