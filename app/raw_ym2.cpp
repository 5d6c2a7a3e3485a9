#include "raw_ym2.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

bool write_raw_ym2(int destination, const register_planes& planes, std::uint16_t frame_count) {
    // The magic and the 14 planes, gathered into one write.
    std::array<iovec, 1 + register_count> parts{};
    parts[0] = {const_cast<char*>(ym2_magic.data()), ym2_magic.size()};
    for (std::size_t r = 0; r < register_count; ++r) {
        parts[1 + r] = {planes.plane[r].get(), frame_count};
    }
    iovec* next = parts.data();
    int left = static_cast<int>(parts.size());
    while (left > 0) {
        const ssize_t written = ::writev(destination, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // Step past what was written; a short write resumes inside a part.
        auto done = static_cast<std::size_t>(written);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}
