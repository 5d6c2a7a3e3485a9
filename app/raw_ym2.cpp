#include "raw_ym2.hpp"

#include "destination.hpp"

raw_ym2_parts raw_ym2_parts_of(const register_planes& planes) {
    raw_ym2_parts parts{};
    parts[0] = {const_cast<char*>(ym2_magic.data()), ym2_magic.size()};
    for (std::size_t r = 0; r < register_count; ++r) {
        parts[1 + r] = {planes.plane[r].get(), planes.frame_count};
    }
    return parts;
}

bool write_raw_ym2(int destination, const register_planes& planes) {
    return write_parts(destination, raw_ym2_parts_of(planes));
}
