// Helpers shared by the tests: byte fixtures written as bits, decoding them the way the
// tool does, and files in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "decoders.hpp"
#include "packed_dump.hpp"
#include "register_planes.hpp"
#include "run_program.hpp"

using namespace regthaw_core;

using bytes = std::vector<std::uint8_t>;

// Packs a string of '0' and '1' into bytes, most significant bit first, filling the last
// byte with 0 bits. Any other character (space, '|') only annotates and is skipped.
bytes packed_bits(std::string_view bits);

// The parts one after another.
bytes join_bytes(std::initializer_list<bytes> parts);

// The two header bytes of a packed dump of frame_count frames.
bytes frame_count_header(std::uint16_t frame_count);

// A whole packed dump: the frame count header, then packed_bits(bits).
bytes packed_dump_file(std::uint16_t frame_count, std::string_view bits);

// n copies of a bit pattern.
std::string repeated(std::string_view bits, std::size_t n);

// A field of width bits holding value, as '0' and '1'.
std::string field(unsigned value, unsigned width);

// The codes of a packed dump as the bits that code them, for fixtures.
inline const std::string unchanged_block = "0"; // a section's first bit: all rows repeat
inline const std::string row_codes = "1";       // a section's first bit: row codes follow
inline const std::string repeat = "0";          // a row repeats the current value
// A literal of value, for a register whose literals are width bits wide.
std::string literal(unsigned value, unsigned width = 8);
// A copy given by its fields, as stored: rows from 128 - offset back, length + 1 of them.
std::string copy(unsigned offset, unsigned length);
// A copy given by what it means: count rows from distance rows back.
std::string copy_back(unsigned distance, unsigned count);

// count values counting up from first, wrapping at 256.
bytes counting_up(std::size_t count, unsigned first = 0);

// A packed dump decoded into planes with room for the last block's spare rows too, the rows
// past the frames that the format codes and the tools never write out.
struct decoded_dump {
    decode_status status = decode_status::ok;
    std::size_t frame_count = 0;
    std::size_t frames_whole = 0;
    std::size_t room = 0; // rows of each plane: the frames and 128 spare rows
    bytes planes;         // plane r is bytes r * room on
};

// Decodes a whole packed dump in memory into planes with spare rows, and checks that the
// tools' decoding, into planes of exactly the frames, gives the same status and frames.
decoded_dump decode_file(const bytes& file);

// Checks file against the plain model through every decoder that ships: the status and every
// frame that the model decodes.
void expect_rows_of_the_plain_model(const bytes& file);

// Rows first to first + count - 1 of plane r, frames or spare rows.
bytes plane_rows(const decoded_dump& dump, std::size_t r, std::size_t first, std::size_t count);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes data as the whole content of the file at path.
void write_file(const std::filesystem::path& path, std::string_view data);
void write_file(const std::filesystem::path& path, const bytes& data);

// Every entry of a folder (not its subfolders' entries) by name, with what it holds: the
// content of a file, the target of a symbolic link, or a mark for anything else.
using folder_snapshot = std::map<std::string, std::string>;
folder_snapshot snapshot_of(const std::filesystem::path& folder);

// A new empty folder under the system's temporary folder, removed with all it holds when
// the value goes out of scope.
struct temporary_folder {
    std::filesystem::path path;
    temporary_folder();
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;
    ~temporary_folder();
};

// A test with a folder of its own, where it makes every file it uses.
class in_a_folder : public testing::Test {
  public:
    void SetUp() override { ASSERT_FALSE(work.empty()); }
    // The path of name in the test's folder.
    std::string path(const std::string& name) const { return (work / name).string(); }

    temporary_folder folder;
    const std::filesystem::path work = folder.path;
};

// A copy of the program at binary in folder, which every user may run: a user other than
// the tests' own may not reach the build folder.
std::string copy_of_program(const std::filesystem::path& folder, const std::string& binary);

// What a failed run must look like: its one message, status 1, nothing on standard error.
void expect_failure(const program_run& result, const std::string& message);

// Names each case of a table by its name field.
struct case_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
