#include "raw_ym2.hpp"

bool write_raw_ym2(std::FILE* destination, const register_planes& planes,
                   std::uint16_t frame_count) {
    if (std::fwrite(ym2_magic.data(), 1, ym2_magic.size(), destination) != ym2_magic.size()) {
        return false;
    }
    for (const auto& plane : planes.plane) {
        if (std::fwrite(plane.get(), 1, frame_count, destination) != frame_count) {
            return false;
        }
    }
    return true;
}
