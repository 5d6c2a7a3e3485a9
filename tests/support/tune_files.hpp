// Files of the tune kinds besides YM, written by the tests: PSG logs byte by byte, and VTX
// files around an -lh5- stream that lha packs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A PSG file's 16-byte header, of the version and rate given, then the log.
std::vector<std::uint8_t> psg_file(const std::vector<std::uint8_t>& log, std::uint8_t version = 0,
                                   std::uint8_t rate = 0);

// The -lh5- stream that lha packs data into (data should be compressible, or lha stores it
// instead), made in folder; empty when lha is missing or does not pack it so.
std::vector<std::uint8_t> lh5_stream_of(const std::vector<std::uint8_t>& data,
                                        const std::filesystem::path& folder);

struct vtx_layout {
    std::string identifier = "ay";
    std::uint16_t loop_frame = 0;
    std::uint32_t clock_hz = 1'773'400;
    std::uint8_t rate_hz = 50;
    std::uint16_t year = 0;
    std::array<std::string, 5> text{}; // title, author, source, tracker, comment
};

// A VTX file of layout, whose body is stream, said to unpack to unpacked_size bytes.
std::vector<std::uint8_t> vtx_file(const vtx_layout& layout, std::uint32_t unpacked_size,
                                   const std::vector<std::uint8_t>& stream);
