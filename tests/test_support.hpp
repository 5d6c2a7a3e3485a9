// Helpers shared by the tests: byte fixtures written as bits, in-memory sources, and a
// decode that checks the planes' bounds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packed_dump.hpp"
#include "register_planes.hpp"

using bytes = std::vector<std::uint8_t>;

// Packs a string of '0' and '1' into bytes, most significant bit first, filling the last
// byte with 0 bits. Any other character (space, '|') only annotates and is skipped.
bytes packed_bits(std::string_view bits);

// The parts one after another.
bytes join_bytes(std::initializer_list<bytes> parts);

// A whole packed dump: the frame count, low byte first, then packed_bits(bits).
bytes packed_dump_file(std::uint16_t frame_count, std::string_view bits);

// n copies of a bit pattern.
std::string repeated(std::string_view bits, std::size_t n);

// A field of width bits holding value, as '0' and '1'.
std::string field(unsigned value, unsigned width);

struct stream_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using stream_handle = std::unique_ptr<std::FILE, stream_closer>;

// A read-only stream over a copy of data.
struct memory_source {
    bytes data;
    stream_handle stream;
};
std::unique_ptr<memory_source> open_memory(const bytes& data);

// Planes are filled with this before decoding, so that rows left untouched show.
inline constexpr std::uint8_t untouched = 0xEE;

struct decoded_dump {
    packed_status status = packed_status::ok;
    std::uint16_t frame_count = 0;
    register_planes planes;
    std::size_t guard_length = 0; // bytes past each plane's end that must stay untouched
};

// Decodes a whole file in memory the way the tool does. Each plane has a guard zone past
// its end; the decode fails the calling test if anything is written there.
decoded_dump decode_file(const bytes& file);

// Rows first to first + count - 1 of plane r.
bytes plane_rows(const decoded_dump& dump, std::size_t r, std::size_t first, std::size_t count);

// How often a stream used each code and each kind of copy.
struct code_census {
    std::size_t unchanged_blocks = 0;
    std::size_t repeats = 0;
    std::size_t literals = 0;
    std::size_t copies = 0;
    std::size_t overlapping_copies = 0;     // more rows than their distance
    std::size_t copies_from_last_block = 0; // a source row in the block before
    std::size_t copies_before_frame_0 = 0;  // a source row before frame 0
    std::size_t copies_past_block_end = 0;  // rows past row 127
};

// The format's decoding, row by row and bit by bit, with the tool's rules for what the
// format leaves open: a model that shares no code with the tool.
struct plain_decoding {
    packed_status status = packed_status::ok;
    std::vector<bytes> planes; // each frame_count + 128 long, untouched where nothing wrote
    code_census census;
};
plain_decoding decode_plainly(const bytes& file);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A new empty folder under the system's temporary folder, removed with all it holds when
// the value goes out of scope.
struct temporary_folder {
    std::filesystem::path path;
    temporary_folder();
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;
    ~temporary_folder();
};

// Names each case of a table by its name field.
struct case_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
