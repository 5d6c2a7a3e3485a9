// An open file descriptor, closed when it goes out of scope unless closed before.
#pragma once

#include <unistd.h>

#include <cerrno>

struct descriptor {
    int fd = -1;
    explicit descriptor(int opened) : fd(opened) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Closes now; returns whether the close succeeded, which is where the kernel reports
    // some write errors. An interrupted close has still closed the descriptor on Linux.
    bool close() {
        const int result = ::close(fd);
        fd = -1;
        return result == 0 || errno == EINTR;
    }
};
