#include "bit_reader.hpp"

namespace {

// The byte that stands for every byte past the end of the source: the end-of-file value
// taken as a byte.
constexpr std::uint8_t end_of_source_byte = 0xFF;

// Reads the source's next chunk. Returns false when it has no more bytes.
bool read_next_chunk(bit_reader& reader) {
    if (reader.status != bit_reader_status::ok || reader.source == nullptr) {
        return false;
    }
    const std::size_t got = std::fread(reader.chunk.data(), 1, reader.chunk.size(), reader.source);
    if (got == 0) {
        if (std::ferror(reader.source) != 0) {
            reader.status = bit_reader_status::read_error;
        }
        return false;
    }
    reader.window.next = reader.chunk.data();
    reader.window.end = reader.chunk.data() + got;
    return true;
}

} // namespace

void start_bit_reader(bit_reader& reader, std::FILE* source) {
    reader.source = source;
    reader.window = {0, 0, reader.chunk.data(), reader.chunk.data()};
    reader.padding_bits = 0;
    reader.status = bit_reader_status::ok;
}

void refill_bit_window_slowly(bit_reader& reader) {
    bit_window& window = reader.window;
    while (window.count <= bit_window_size - 8) {
        if (window.next == window.end && !read_next_chunk(reader)) {
            // Past the end: 1 bits. Once a made-up bit has been handed out the source is
            // known to be truncated, and the count of made-up bits stops growing.
            if (reader.status == bit_reader_status::ok && window.count < reader.padding_bits) {
                reader.status = bit_reader_status::truncated;
            }
            if (reader.status == bit_reader_status::ok) {
                reader.padding_bits += 8;
            }
            window.bits |= std::uint64_t{end_of_source_byte}
                           << (bit_window_size - 8 - window.count);
            window.count += 8;
            continue;
        }
        if (window.end - window.next >= 8) {
            refill_bit_window(reader, window);
            return;
        }
        window.bits |= std::uint64_t{*window.next++} << (bit_window_size - 8 - window.count);
        window.count += 8;
    }
}
