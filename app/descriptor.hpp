// An open file descriptor, closed when it goes out of scope unless closed before, and the
// kernel's name for the file that one holds.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

struct descriptor {
    int fd = -1;
    descriptor() = default;
    explicit descriptor(int opened) : fd(opened) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    descriptor(descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    descriptor& operator=(descriptor&& other) noexcept {
        if (this != &other) {
            reset(other.fd);
            other.fd = -1;
        }
        return *this;
    }
    ~descriptor() { reset(-1); }
    bool is_open() const { return fd >= 0; }
    // Closes the descriptor held, if any, and holds opened instead.
    void reset(int opened) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = opened;
    }
    // Closes now; returns whether the close succeeded, which is where the kernel reports
    // some write errors. An interrupted close has still closed the descriptor on Linux.
    bool close() {
        const int result = ::close(fd);
        fd = -1;
        return result == 0 || errno == EINTR;
    }
};

// "/proc/self/fd/N": the path by which the kernel reaches the file open as N.
inline std::array<char, 32> path_of_descriptor(int fd) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", fd);
    return path;
}

// Opens the file that fd holds anew, with flags.
inline descriptor reopen(int fd, int flags) {
    return descriptor{::open(path_of_descriptor(fd).data(), flags | O_CLOEXEC)};
}

// Whether two files' details are of one file.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
