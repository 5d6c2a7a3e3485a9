// The tests' shared helpers: bit fixtures, decoding as the tools decode, files and folders.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

bytes packed_bits(std::string_view bits) {
    bytes out;
    unsigned used = 0;
    for (const char bit : bits) {
        if (bit != '0' && bit != '1') {
            continue;
        }
        // A fresh zero byte is added at each eighth bit, which is also what pads the last byte.
        // Only '0' and '1' advance used, so annotations never shift the bits.
        if (used % 8 == 0) {
            out.push_back(0);
        }
        if (bit == '1') {
            // The third bit of a byte has used % 8 equal to 2 and sets 0x80 >> 2, which is 0x20.
            out.back() = static_cast<std::uint8_t>(out.back() | 0x80u >> (used % 8));
        }
        ++used;
    }
    return out;
}

// The low byte comes first: 300 frames, 0x012C, give the bytes 2C 01.
bytes frame_count_header(std::uint16_t frame_count) {
    return {static_cast<std::uint8_t>(frame_count & 0xFFu),
            static_cast<std::uint8_t>(frame_count >> 8)};
}

bytes packed_dump_file(std::uint16_t frame_count, std::string_view bits) {
    return join_bytes({frame_count_header(frame_count), packed_bits(bits)});
}

bytes join_bytes(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

std::string repeated(std::string_view bits, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += bits;
    }
    return out;
}

std::string field(unsigned value, unsigned width) {
    std::string out;
    // The test decrements i after comparing it, so the body sees width - 1 down to 0 without the
    // unsigned counter wrapping. field(5, 4) gives "0101"; value bits above width are dropped.
    for (unsigned i = width; i-- > 0;) {
        out += (value >> i & 1u) != 0 ? '1' : '0';
    }
    return out;
}

std::string literal(unsigned value, unsigned width) {
    return "11" + field(value, width);
}

std::string copy(unsigned offset, unsigned length) {
    return "10" + field(offset, copy_offset_bits) + field(length, copy_length_bits);
}

// The stored fields count the other way round: with a reach of 128, one row back for three rows is
// copy(127, 2). count must be at least 1, because the length field holds one less.
std::string copy_back(unsigned distance, unsigned count) {
    return copy(static_cast<unsigned>(copy_reach) - distance, count - 1);
}

bytes counting_up(std::size_t count, unsigned first) {
    bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(first + i));
    }
    return out;
}

// Decodes the file twice, first with spare rows after each plane and then into planes of exactly
// the frames, and expects both runs to agree. A disagreement is reported as a test failure, and
// the dump with spare rows is returned all the same.
decoded_dump decode_file(const bytes& file) {
    decoded_dump dump;
    dump.frame_count = read_frame_count(file).frame_count;
    dump.room = dump.frame_count + block_rows;
    // The fill value is the plain model's unwritten_row, so a row that no code reached can be told
    // from a decoded one in most cases.
    dump.planes.assign(register_count * dump.room, 0xEE);
    dump.status =
        decode_packed_dump(file, planes_in(dump.planes.data(), dump.room), dump.frames_whole);
    // As the tools decode it.
    bytes exact(register_count * dump.frame_count);
    std::size_t whole = 0;
    EXPECT_EQ(decode_packed_dump(file, planes_in(exact.data(), dump.frame_count), whole),
              dump.status);
    EXPECT_EQ(whole, dump.frames_whole);
    // The planes lie at different strides in the two buffers, room against frame_count, so they
    // are compared one by one. Only the frames reported whole take part; what lies after them in a
    // truncated file is not compared.
    for (std::size_t r = 0; r < register_count; ++r) {
        const auto spare = dump.planes.begin() + static_cast<std::ptrdiff_t>(r * dump.room);
        const auto tools = exact.begin() + static_cast<std::ptrdiff_t>(r * dump.frame_count);
        EXPECT_TRUE(std::equal(tools, tools + static_cast<std::ptrdiff_t>(whole), spare))
            << "register " << r << " decodes otherwise into planes of exactly the frames";
    }
    return dump;
}

void expect_rows_of_the_plain_model(const bytes& file) {
    // The differences come back as text, so a failing test prints them; an empty text means
    // agreement.
    EXPECT_EQ(differences_from_the_plain_model(file), "");
}

bytes plane_rows(const decoded_dump& dump, std::size_t r, std::size_t first, std::size_t count) {
    EXPECT_LE(first + count, dump.room) << "rows past the spare rows";
    // The expectation above does not stop the function, so the range is cut to the plane here to
    // keep it from running into the next one. With room 138, asking for 20 rows from row 130
    // returns 8.
    const std::size_t end = std::min(first + count, dump.room);
    const auto plane = dump.planes.begin() + static_cast<std::ptrdiff_t>(r * dump.room);
    return bytes(plane + static_cast<std::ptrdiff_t>(std::min(first, end)),
                 plane + static_cast<std::ptrdiff_t>(end));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void write_file(const std::filesystem::path& path, const bytes& data) {
    write_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

folder_snapshot snapshot_of(const std::filesystem::path& folder) {
    folder_snapshot snapshot;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Links are tested first because is_regular_file follows them, and a link to a file would
        // otherwise be recorded as that file's content.
        if (entry.is_symlink()) {
            snapshot[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            snapshot[name] = read_file(entry.path());
        } else {
            snapshot[name] = "(not a regular file)";
        }
    }
    return snapshot;
}

void expect_failure(const program_run& result, const std::string& message) {
    // The message is expected on standard output and must match it whole, line ends included.
    EXPECT_EQ(result.out, message);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
}

temporary_folder::temporary_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "regthaw-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the real name. On
    // failure path stays empty, which in_a_folder::SetUp and the destructor both check for.
    if (mkdtemp(pattern.data()) != nullptr) {
        path = pattern;
    } else {
        ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
    }
}

temporary_folder::~temporary_folder() {
    if (!path.empty()) {
        // The overload with an error code reports failure without throwing; a file system error
        // leaving a destructor would end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

std::string copy_of_program(const std::filesystem::path& folder, const std::string& binary) {
    const std::filesystem::path copy = folder / std::filesystem::path(binary).filename();
    std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing);
    // The mode is set outright to 0755, whatever the source file had. Only the file is opened up
    // this way: another user also needs search permission on folder, and mkdtemp creates its
    // folders with 0700.
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
    return copy.string();
}
