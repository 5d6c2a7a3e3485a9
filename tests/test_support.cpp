/*
 * Turns bit patterns written as text into dump files and decodes them in two independent ways. One
 * way opens the bytes as a stream and runs the real decoder on guarded planes; the other walks the
 * bits itself and counts the codes it meets. Both fill their planes with the same marker value
 * first, so rows that no code wrote can be told apart. File reading and a self-removing folder
 * serve tests that work on disk.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// used counts only real bits, so annotations do not shift the packing. "101" sets 0x80 and 0x20
// and gives the single byte 0xA0.
bytes packed_bits(std::string_view bits) {
    bytes out;
    unsigned used = 0;
    for (const char bit : bits) {
        if (bit != '0' && bit != '1') {
            continue;
        }
        if (used % 8 == 0) {
            out.push_back(0);
        }
        if (bit == '1') {
            out.back() = static_cast<std::uint8_t>(out.back() | 0x80u >> (used % 8));
        }
        ++used;
    }
    return out;
}

// The count is not checked against the bits, so a test can pair any count with a stream that is
// too short. 300 frames start the file with 0x2C 0x01.
bytes packed_dump_file(std::uint16_t frame_count, std::string_view bits) {
    bytes file = {static_cast<std::uint8_t>(frame_count & 0xFFu),
                  static_cast<std::uint8_t>(frame_count >> 8)};
    const bytes stream = packed_bits(bits);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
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

// Counts down from width - 1 to 0, so 5 in 4 bits gives "0101"; bits of value above width are
// dropped.
std::string field(unsigned value, unsigned width) {
    std::string out;
    for (unsigned i = width; i-- > 0;) {
        out += (value >> i & 1u) != 0 ? '1' : '0';
    }
    return out;
}

std::unique_ptr<memory_source> open_memory(const bytes& data) {
    auto source = std::make_unique<memory_source>();
    source->data = data;
    source->data.push_back(0); // fmemopen wants a buffer, even for an empty stream
    // The size is that of the caller's data, so the extra byte stays outside the stream. The
    // stream reads straight from source->data, which must not be resized while it is open.
    source->stream.reset(fmemopen(source->data.data(), data.size(), "rb"));
    return source;
}

decoded_dump decode_file(const bytes& file) {
    decoded_dump dump;
    const auto source = open_memory(file);
    const frame_count_result header = read_frame_count(source->stream.get());
    dump.status = header.status;
    if (header.status != packed_status::ok) {
        // The planes are still unallocated here, so callers must check status before they read
        // rows.
        return dump;
    }
    dump.frame_count = header.frame_count;
    dump.guard_length = 256;
    dump.planes.plane_length = std::size_t{dump.frame_count} + plane_slack;
    for (auto& plane : dump.planes.plane) {
        const std::size_t allocated = dump.planes.plane_length + dump.guard_length;
        plane = std::make_unique<std::uint8_t[]>(allocated);
        std::memset(plane.get(), untouched, allocated);
    }
    bit_reader reader;
    start_bit_reader(reader, source->stream.get());
    dump.status = decode_packed_dump(reader, dump.planes, dump.frame_count);
    // Checked after a failed decode too, since a damaged stream must not write past a plane
    // either.
    for (std::size_t r = 0; r < register_count; ++r) {
        const std::uint8_t* guard = dump.planes.plane[r].get() + dump.planes.plane_length;
        EXPECT_TRUE(std::all_of(guard, guard + dump.guard_length,
                                [](std::uint8_t b) { return b == untouched; }))
            << "register " << r << " was written past its plane";
    }
    return dump;
}

bytes plane_rows(const decoded_dump& dump, std::size_t r, std::size_t first, std::size_t count) {
    const std::uint8_t* plane = dump.planes.plane[r].get();
    return bytes(plane + first, plane + first + count);
}

// Needs at least the two count bytes, which are read unchecked. The 128 extra rows hold the last
// block, which is written whole even when few of its frames are needed.
plain_decoding decode_plainly(const bytes& file) {
    const std::size_t frame_count = file[0] | std::size_t{file[1]} << 8;
    plain_decoding out;
    out.planes.assign(register_count, bytes(frame_count + 128, untouched));
    std::size_t position = 16;
    // Past the end each bit reads as 1. Row codes then come out as literals, one row each, so the
    // block still finishes and the status check after it can stop the decoding.
    auto bits = [&](unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++position) {
            const bool past_end = position / 8 >= file.size();
            if (past_end) {
                out.status = packed_status::truncated;
            }
            const unsigned bit =
                past_end ? 1u
                         : static_cast<unsigned>(file[position / 8] >> (7 - position % 8)) & 1u;
            value = value << 1 | bit;
        }
        return value;
    };
    code_census& census = out.census;
    std::array<std::uint8_t, register_count> current{};
    for (std::size_t base = 0; base < frame_count; base += 128) {
        for (std::size_t r = 0; r < register_count; ++r) {
            bytes& plane = out.planes[r];
            if (bits(1) == 0) {
                std::fill_n(plane.begin() + static_cast<std::ptrdiff_t>(base), 128, current[r]);
                ++census.unchanged_blocks;
            } else {
                // 0 repeats the current value, 11 is a literal and 10 a copy.
                for (std::size_t row = 0; row < 128;) {
                    if (bits(1) == 0) {
                        plane[base + row++] = current[r];
                        ++census.repeats;
                    } else if (bits(1) == 1) {
                        current[r] = static_cast<std::uint8_t>(bits(register_widths[r]));
                        plane[base + row++] = current[r];
                        ++census.literals;
                    } else {
                        // The stored 0 to 127 means a distance of 128 down to 1. Distance and
                        // count are read in separate statements to fix their order in the stream.
                        const std::size_t distance = 128 - bits(7);
                        const std::size_t count = bits(7) + 1u;
                        for (std::size_t k = 0; k < count && base + row + k < plane.size(); ++k) {
                            const std::size_t to = base + row + k;
                            // Going row by row lets a copy read rows it has just written: distance
                            // 1 with count 5 repeats the previous row five times. Rows before
                            // frame 0 read as 0.
                            current[r] = to < distance ? 0 : plane[to - distance];
                            plane[to] = current[r];
                        }
                        ++census.copies;
                        census.overlapping_copies += count > distance ? 1 : 0;
                        census.copies_from_last_block += base > 0 && row < distance ? 1 : 0;
                        census.copies_before_frame_0 += base + row < distance ? 1 : 0;
                        census.copies_past_block_end += row + count > 128 ? 1 : 0;
                        // May pass 128, which ends the block. The next block starts at its own row
                        // 0 and overwrites the surplus rows, but current keeps the last value
                        // copied, surplus included.
                        row += count;
                    }
                }
            }
            if (out.status != packed_status::ok) {
                return out;
            }
        }
    }
    return out;
}

std::string read_file(const std::filesystem::path& path) {
    // If the file does not open, both iterators are at the end at once, so a missing file looks
    // like an empty one.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

temporary_folder::temporary_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "regthaw-test-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern, so path is taken only afterwards. On failure path
    // stays empty, which tells the destructor to remove nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        path = pattern;
    } else {
        ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
    }
}

temporary_folder::~temporary_folder() {
    if (!path.empty()) {
        // With an error code, a failed removal is ignored instead of thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}
