// PSG and VTX files for the tests.
#include "tune_files.hpp"

#include <fstream>
#include <iterator>

#include "run_program.hpp"

namespace {

void put_little_endian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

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
    std::vector<std::uint8_t> out = {'P', 'S', 'G', 0x1A, version, rate};
    out.resize(16, 0);
    out.insert(out.end(), log.begin(), log.end());
    return out;
}

std::vector<std::uint8_t> lh5_stream_of(const std::vector<std::uint8_t>& data,
                                        const std::filesystem::path& folder) {
    const std::filesystem::path body = folder / "body.bin";
    const std::filesystem::path archive = folder / "body.lha";
    {
        std::ofstream out(body, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }
    std::filesystem::remove(archive);
    // Header level 0: the header's length in byte 0, the method at 2, the packed size at 7.
    if (run_program("lha", {"lha", "a0", archive.filename().string(), body.filename().string()},
                    {.folder = folder})
            .status != 0) {
        return {};
    }
    std::ifstream in(archive, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (bytes.size() < 22 || std::string(bytes.begin() + 2, bytes.begin() + 7) != "-lh5-") {
        return {};
    }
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
