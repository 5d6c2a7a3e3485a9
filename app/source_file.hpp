// Reading a source file whole into memory, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "status.hpp"

struct free_bytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// The bytes read from a source.
struct source_bytes {
    std::unique_ptr<std::uint8_t, free_bytes> data; // size bytes, allocated with malloc
    std::size_t size = 0;
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// How many bytes of a source are worth reading, given those read so far: reading stops
// there, so that a huge wrong file is never read whole.
using source_byte_limit = std::size_t (*)(std::span<const std::uint8_t> read_so_far);

// Reads the file at path up to its end, or up to limit's bytes when limit is given, and
// closes it. Stops at the end after one read that returns nothing. Returns ok,
// source_open_failed, source_read_failed (a directory, an input error) or out_of_memory.
status_code read_source(const char* path, source_byte_limit limit, source_bytes& source);

// How far a tune's file is read: one byte past the largest that is taken, to tell that it is
// larger.
std::size_t tune_file_bytes_worth_reading(std::span<const std::uint8_t> read_so_far);
