// Reading a whole source file into memory, no further than what it can need.
#include "source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptor.hpp"
#include "tune_source.hpp"
#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// The first buffer for a source whose size is not known in advance (a pipe, a terminal).
constexpr std::size_t first_unknown_size_buffer = 64 * 1024;

constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

std::size_t limit_for(source_byte_limit limit, const source_bytes& source) {
    return limit != nullptr ? limit(source.bytes()) : no_limit;
}

// Makes room for at least one more byte, up to most bytes in all: as much as a regular
// file's size calls for (size_hint, its size and one byte more), else half as much again.
bool grow(source_bytes& source, std::size_t& capacity, std::size_t size_hint, std::size_t most) {
    const std::size_t wanted = std::min(
        size_hint > source.size
            ? size_hint
            : std::max({capacity + capacity / 2, first_unknown_size_buffer, source.size + 1}),
        most);
    void* grown = std::realloc(source.data.get(), wanted);
    if (grown == nullptr) {
        return false;
    }
    (void)source.data.release();
    source.data.reset(static_cast<std::uint8_t*>(grown));
    capacity = wanted;
    return true;
}

} // namespace

status_code read_source(const char* path, source_byte_limit limit, source_bytes& source) {
    source = source_bytes{};
    descriptor file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return status_code::source_open_failed;
    }
    // A regular file is read into a buffer of its size and one byte more, where the read
    // that finds its end returns nothing; but never further than limit allows for the bytes
    // read so far, which may first be a header's few.
    std::size_t size_hint = 0;
    struct stat info {};
    if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        size_hint = static_cast<std::size_t>(info.st_size) + 1;
    }
    std::size_t capacity = 0;
    for (;;) {
        const std::size_t most = limit_for(limit, source);
        if (source.size >= most) {
            source.size = most; // what lies beyond is never used
            break;
        }
        if (source.size == capacity && !grow(source, capacity, size_hint, most)) {
            return status_code::out_of_memory;
        }
        const ssize_t got = ::read(file.fd, source.data.get() + source.size,
                                   std::min(capacity, most) - source.size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return status_code::source_read_failed;
        }
        if (got == 0) {
            break;
        }
        source.size += static_cast<std::size_t>(got);
    }
    return file.close() ? status_code::ok : status_code::source_read_failed;
}

std::size_t tune_file_bytes_worth_reading(std::span<const std::uint8_t>) {
    return largest_tune_file + 1;
}
