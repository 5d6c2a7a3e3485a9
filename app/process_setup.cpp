// The programs' process set-up: write signals ignored, closed standard descriptors held.
#include "process_setup.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void reserve_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // An epoll descriptor: reading and writing it fail, and it cannot be opened
            // again by a name (/dev/stdout, /proc/self/fd/N), as a file parked there could.
            const int placeholder = ::epoll_create1(0);
            if (placeholder >= 0 && placeholder != fd) {
                ::dup2(placeholder, fd);
                ::close(placeholder);
            }
        }
    }
}
