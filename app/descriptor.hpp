// An open file descriptor, closed when it goes out of scope unless closed before.
#pragma once

#include <unistd.h>

#include <cerrno>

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
