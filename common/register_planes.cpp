#include "register_planes.hpp"

#include <new>

bool allocate_register_planes(register_planes& planes, std::uint16_t frame_count) {
    planes = register_planes{};
    const std::size_t length = std::size_t{frame_count} + plane_slack;
    for (auto& plane : planes.plane) {
        plane.reset(new (std::nothrow) std::uint8_t[length]);
        if (!plane) {
            planes = register_planes{};
            return false;
        }
    }
    planes.plane_length = length;
    return true;
}
