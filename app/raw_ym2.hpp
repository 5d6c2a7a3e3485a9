// The raw YM2 file: the magic "YM2!", then for registers 0 to 13 in order the register's
// value in every frame. No other header field, no trailer, no compression. Its body is
// exactly what the library decodes a packed dump into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "status.hpp"

inline constexpr std::array<char, 4> ym2_magic = {'Y', 'M', '2', '!'};

// A raw YM2 file in memory.
struct raw_ym2_image {
    std::unique_ptr<std::uint8_t[]> bytes; // the magic, then the 14 planes
    std::size_t size = 0;
    std::uint8_t* planes() const { return bytes.get() + ym2_magic.size(); }
};

// Makes image the file of frame_count frames, its magic in place and its planes not yet
// filled. Returns false when memory runs out.
bool allocate_raw_ym2(raw_ym2_image& image, unsigned frame_count);

// Creates or replaces the file at destination_path with image, written in one go
// (replace_destination). Returns ok, destination_open_failed, destination_write_failed or
// destination_incomplete.
status_code write_raw_ym2(const char* destination_path, const raw_ym2_image& image);
