// Files of the tune kinds besides YM, written by the tests: PSG logs byte by byte, and VTX
// files around an -lh5- stream that lha packs.
#pragma once

#include <array>
#include <cstddef>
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

// A VGM file's header fields that the tests set; the data starts at 0x100 (from 1.50 on).
struct vgm_layout {
    std::uint32_t version = 0x171;
    std::uint32_t rate = 0;
    std::uint32_t ay_clock = 1'789'773;
    std::uint8_t ay_type = 0x00;
    std::uint8_t ay_flags = 0x01;
    std::uint32_t ym2203_clock = 0;
    std::uint32_t ym2608_clock = 0;
    std::uint32_t ym2610_clock = 0;
    std::size_t loop_at = SIZE_MAX; // the loop's byte in the commands, if any
    std::vector<std::string> gd3;   // the tag's strings, in order; none: no tag
};

// A VGM file of layout: its header, the commands, 0x66, and the GD3 tag (ASCII strings as
// UTF-16LE). Its total of samples is left 0.
std::vector<std::uint8_t> vgm_file(const vgm_layout& layout,
                                   const std::vector<std::uint8_t>& commands);

// The bytes packed by gzip, as a VGZ file is.
std::vector<std::uint8_t> gzip_of(const std::vector<std::uint8_t>& bytes);
