// The bit reader's slow part: moving onto a padded copy of the source's last bytes.
#include "bit_reader.hpp"

#include <algorithm>
#include <cstring>

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

void start_bit_reader(bit_reader& reader, std::span<const std::uint8_t> source) {
    reader.bytes = source.data();
    reader.position = 0;
    reader.size = source.size();
    reader.readable = source.size();
    reader.bits_before = 0;
    reader.in_tail = false;
    reader.overran = false;
}

void reserve_bits_slowly(bit_reader& reader, unsigned bit_count) {
    if (!reader.in_tail) {
        // Fewer bytes are left than the reservation may load: go on from a copy of them,
        // from the byte that holds the next bit on, followed by end_of_source_byte.
        const std::size_t first = std::min(reader.position / 8, reader.size);
        const std::size_t left = reader.size - first;
        if (left > 0) {
            std::memcpy(reader.tail.data(), reader.bytes + first, left);
        }
        std::fill(reader.tail.begin() + static_cast<std::ptrdiff_t>(left), reader.tail.end(),
                  end_of_source_byte);
        reader.bytes = reader.tail.data();
        reader.bits_before += first * 8;
        reader.position -= first * 8;
        reader.size = left;
        reader.readable = reader.tail.size();
        reader.in_tail = true;
    }
    if (reader.readable - reader.position / 8 < reserved_bytes_for(bit_count)) {
        // Far past the end, where every byte is end_of_source_byte: reading from nearer
        // the end gives the same bits. Bits from past the end have been handed out already.
        reader.overran = true;
        reader.position = reader.size * 8 + load_bytes * 8 + reader.position % 8;
    }
    assert(reader.readable - reader.position / 8 >= reserved_bytes_for(bit_count));
}

} // namespace regthaw_core
