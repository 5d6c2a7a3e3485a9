// PSG and VTX files for the tests.
#include "tune_files.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "run_program.hpp"

namespace {

// Appends the lowest bytes of value, lowest first: 0x0102 in two bytes becomes 02 01. Higher bytes
// are dropped, and bytes may be at most 4, the width of value.
void put_little_endian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Walks from the last byte to the first, so each step shifts the higher bytes up: 2C 01 reads as
// 0x012C. The range is not checked here; lh5_stream_of tests the size before it calls.
std::uint32_t little_endian(const std::vector<std::uint8_t>& in, std::size_t at,
                            std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) {
        value = value << 8 | in[at + i];
    }
    return value;
}

} // namespace

std::vector<std::uint8_t> psg_file(const std::vector<std::uint8_t>& log, std::uint8_t version,
                                   std::uint8_t rate) {
    constexpr std::size_t header_bytes = 16;
    // Everything starts as 0, so the header bytes after the first six stay 0 and the log begins at
    // byte 16.
    std::vector<std::uint8_t> out(header_bytes + log.size(), 0);
    const std::array<std::uint8_t, 6> header = {'P', 'S', 'G', 0x1A, version, rate};
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(log.begin(), log.end(), out.begin() + header_bytes);
    return out;
}

// Has the lha program pack the data and cuts the bare compressed stream out of the archive it
// makes. An empty result stands for every failure: lha missing or failing, another packing method,
// or an archive shorter than its header says.
std::vector<std::uint8_t> lh5_stream_of(const std::vector<std::uint8_t>& data,
                                        const std::filesystem::path& folder) {
    const std::filesystem::path body = folder / "body.bin";
    const std::filesystem::path archive = folder / "body.lha";
    {
        // The inner block closes the stream, so the data is flushed to disk before lha reads it.
        std::ofstream out(body, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }
    // The a command adds to an archive that already exists, so one left by an earlier call is
    // removed.
    std::filesystem::remove(archive);
    // Header level 0: the header's length in byte 0, the method at 2, the packed size at 7.
    run_options in_folder;
    in_folder.folder = folder;
    if (run_program("lha", {"lha", "a0", archive.filename().string(), body.filename().string()},
                    in_folder)
            .status != 0) {
        return {};
    }
    std::ifstream in(archive, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // The 22 bytes cover the method and the packed size read below. lha may store data that does
    // not shrink under another method, such as -lh0-, and that also ends here.
    if (bytes.size() < 22 || std::string(bytes.begin() + 2, bytes.begin() + 7) != "-lh5-") {
        return {};
    }
    // The length in byte 0 leaves out itself and the checksum byte after it, hence the 2: a length
    // of 32 puts the stream at byte 34.
    const std::size_t start = 2 + std::size_t{bytes[0]};
    const std::size_t packed = little_endian(bytes, 7, 4);
    if (start + packed > bytes.size()) {
        return {};
    }
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start),
            bytes.begin() + static_cast<std::ptrdiff_t>(start + packed)};
}

std::vector<std::uint8_t> vtx_file(const vtx_layout& layout, std::uint32_t unpacked_size,
                                   const std::vector<std::uint8_t>& stream) {
    // The fields are appended with no padding, so the order of these calls is the file's layout.
    // unpacked_size is written as given and not checked against the stream, which lets a caller
    // state a size that does not match.
    std::vector<std::uint8_t> out(layout.identifier.begin(), layout.identifier.end());
    out.push_back(1); // stereo ABC
    put_little_endian(out, layout.loop_frame, 2);
    put_little_endian(out, layout.clock_hz, 4);
    out.push_back(layout.rate_hz);
    put_little_endian(out, layout.year, 2);
    put_little_endian(out, unpacked_size, 4);
    for (const std::string& text : layout.text) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::vector<std::uint8_t> vgm_file(const vgm_layout& layout,
                                   const std::vector<std::uint8_t>& commands) {
    constexpr std::size_t data_start = 0x100;
    // The tag: "Gd3 ", its version, its length, then its strings as UTF-16LE, each ended.
    std::vector<std::uint8_t> strings;
    for (const std::string& text : layout.gd3) {
        for (const char c : text) {
            strings.push_back(static_cast<std::uint8_t>(c));
            // Each char becomes one UTF-16 unit with a zero high byte, which suits ASCII text; a
            // multibyte UTF-8 character would turn into several units.
            strings.push_back(0);
        }
        strings.push_back(0);
        strings.push_back(0);
    }
    constexpr std::size_t tag_header = 12;
    // The extra byte is for the end command: with 10 bytes of commands it lands at 0x10A and the
    // tag starts at 0x10B.
    const std::size_t tag_at = data_start + commands.size() + 1;
    const std::size_t tag_bytes = layout.gd3.empty() ? 0 : tag_header + strings.size();
    std::vector<std::uint8_t> out(tag_at + tag_bytes, 0);
    // Overwrites bytes inside out, which already has its final size, where put_little_endian would
    // append.
    const auto put = [&out](std::size_t at, std::uint32_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    std::copy_n("Vgm ", 4, out.begin());
    put(0x04, static_cast<std::uint32_t>(out.size() - 0x04), 4);
    put(0x08, layout.version, 4);
    put(0x24, layout.rate, 4);
    // Offsets in this header count from their own field, not from the start of the file: this one
    // holds 0x100 - 0x34, or 0xCC. The end, tag and loop offsets follow the same rule.
    put(0x34, static_cast<std::uint32_t>(data_start - 0x34), 4);
    put(0x44, layout.ym2203_clock, 4);
    put(0x48, layout.ym2608_clock, 4);
    put(0x4C, layout.ym2610_clock, 4);
    put(0x74, layout.ay_clock, 4);
    put(0x78, layout.ay_type, 1);
    put(0x79, layout.ay_flags, 1);
    // loop_at counts from the first command, so 0 loops to the start and stores 0xE4. SIZE_MAX
    // means no loop and leaves the field 0.
    if (layout.loop_at != SIZE_MAX) {
        put(0x1C, static_cast<std::uint32_t>(data_start + layout.loop_at - 0x1C), 4);
    }
    std::copy(commands.begin(), commands.end(), out.begin() + data_start);
    // The end command is added here, so commands should come without one.
    out[tag_at - 1] = 0x66;
    if (!layout.gd3.empty()) {
        put(0x14, static_cast<std::uint32_t>(tag_at - 0x14), 4);
        std::copy_n("Gd3 ", 4, out.begin() + static_cast<std::ptrdiff_t>(tag_at));
        put(tag_at + 4, 0x100, 4);
        // The tag's length covers the strings only, not the 12 bytes before them.
        put(tag_at + 8, static_cast<std::uint32_t>(strings.size()), 4);
        std::copy(strings.begin(), strings.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(tag_at + tag_header));
    }
    return out;
}

std::vector<std::uint8_t> gzip_of(const std::vector<std::uint8_t>& bytes) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place
    // of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the settings made by deflateInit2 and so has to follow it. Room for
    // the worst case lets the single deflate call with Z_FINISH complete the stream; the resize
    // below then cuts the buffer to the bytes written.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
