// Walking through a file's parts, of fixed and of varying length, never past its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tune.hpp"

// The number in bytes (up to 4) of file from offset on, most significant byte first or last,
// which the caller has checked lie in it.
inline std::uint32_t big_endian_at(std::span<const std::uint8_t> file, std::size_t offset,
                                   std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value = value << 8 | file[offset + i];
    }
    return value;
}
inline std::uint32_t little_endian_at(std::span<const std::uint8_t> file, std::size_t offset,
                                      std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) {
        value = value << 8 | file[offset + i];
    }
    return value;
}

struct byte_cursor {
    std::span<const std::uint8_t> file;
    std::size_t position = 0;

    bool has(std::uint64_t count) const { return count <= file.size() - position; }
    // Takes count bytes; false, taking none, where the file has fewer left.
    bool skip(std::uint64_t count) {
        if (!has(count)) {
            return false;
        }
        position += static_cast<std::size_t>(count);
        return true;
    }
    // Takes a number of bytes bytes, most significant first, into value; false where the
    // file ends first.
    bool take_big_endian(std::size_t bytes, std::uint32_t& value) {
        if (!has(bytes)) {
            return false;
        }
        value = big_endian_at(file, position, bytes);
        position += bytes;
        return true;
    }
    // Takes a string ended by a 0 byte into text (without the 0); false where the file ends
    // first.
    bool take_string(std::string& text) {
        const auto rest = file.subspan(position);
        const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
        if (end == rest.end()) {
            return false;
        }
        text.assign(rest.begin(), end);
        position += static_cast<std::size_t>(end - rest.begin()) + 1;
        return true;
    }
};

// Takes one string ended by a 0 byte for each of fields, in order, into text where it is not
// empty; false where the file ends first.
template <class Fields>
bool take_text(byte_cursor& in, const Fields& fields, std::vector<tune_text>& text) {
    for (const char* field : fields) {
        std::string value;
        if (!in.take_string(value)) {
            return false;
        }
        if (!value.empty()) {
            text.push_back({field, std::move(value)});
        }
    }
    return true;
}
