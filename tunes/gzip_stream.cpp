// Unpacking gzip streams through zlib, to a bound.
#include "gzip_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr std::uint8_t gzip_magic[] = {0x1F, 0x8B};
// zlib's window bits for a gzip stream alone: the largest window, plus 16.
constexpr int gzip_window_bits = 15 + 16;
constexpr std::size_t piece_bytes = std::size_t{1} << 20;

} // namespace

bool is_gzip_stream(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == gzip_magic[0] && bytes[1] == gzip_magic[1];
}

tune_status gunzip(std::span<const std::uint8_t> packed, std::size_t most,
                   std::vector<std::uint8_t>& out, tune_details& details) {
    z_stream stream{};
    if (inflateInit2(&stream, gzip_window_bits) != Z_OK) {
        return tune_status::out_of_memory;
    }
    // Declared only once inflateInit2 has succeeded, so each return below frees zlib's state
    // through the destructor.
    struct ender {
        z_stream& stream;
        ~ender() { inflateEnd(&stream); }
    } ends{stream};
    // zlib's next_in may lack const, depending on how it is built; inflate only reads through it.
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in =
        static_cast<uInt>(std::min<std::size_t>(packed.size(), std::numeric_limits<uInt>::max()));
    out.clear();
    for (;;) {
        const std::size_t done = out.size();
        if (done > most) {
            details.byte_limit = most;
            return tune_status::too_large;
        }
        try {
            // Grows by at most a piece, and to one byte past most: with most 10, out reaches 11,
            // so a stream of exactly 10 bytes still has room to reach its end, while an 11th byte
            // shows it is too large. As done is at most most here, inflate gets room for at least
            // one byte.
            out.resize(done + std::min(piece_bytes, most + 1 - done));
        } catch (const std::bad_alloc&) {
            return tune_status::out_of_memory;
        }
        stream.next_out = out.data() + done;
        stream.avail_out = static_cast<uInt>(out.size() - done);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Drops the unfilled tail, so that size counts only unpacked bytes and the next round
        // appends right after them.
        out.resize(out.size() - stream.avail_out);
        if (result == Z_STREAM_END) {
            if (out.size() > most) {
                details.byte_limit = most;
                return tune_status::too_large;
            }
            return tune_status::ok;
        }
        if (result == Z_MEM_ERROR) {
            return tune_status::out_of_memory;
        }
        // Includes a failed check of the CRC or length in gzip's trailer, which zlib reports as
        // Z_DATA_ERROR.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return tune_status::gzip_damaged;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            return tune_status::gzip_damaged; // cut short
        }
    }
}
