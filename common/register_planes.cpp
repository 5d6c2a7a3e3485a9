#include "register_planes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

// Asks the kernel to back the whole pages inside bytes with memory now, in one call,
// instead of taking a page fault at the first write to each. Only a speed-up: where the
// kernel cannot, the pages fault in as usual.
void populate_pages(std::uint8_t* bytes, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(bytes) + length) / page * page;
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)bytes;
    (void)length;
#endif
}

} // namespace

bool allocate_register_planes(register_planes& planes, std::uint16_t frame_count) {
    planes = register_planes{};
    const std::size_t length = std::size_t{frame_count} + plane_slack;
    for (auto& plane : planes.plane) {
        plane.reset(new (std::nothrow) std::uint8_t[length]);
        if (!plane) {
            planes = register_planes{};
            return false;
        }
        populate_pages(plane.get(), length);
    }
    planes.frame_count = frame_count;
    planes.plane_length = length;
    return true;
}
