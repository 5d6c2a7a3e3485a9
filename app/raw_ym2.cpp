#include "raw_ym2.hpp"

#include <sys/uio.h>

#include "destination.hpp"

status_code write_raw_ym2(const char* destination_path, const register_planes& planes) {
    std::array<iovec, 1 + register_count> parts{};
    parts[0] = {const_cast<char*>(ym2_magic.data()), ym2_magic.size()};
    for (std::size_t r = 0; r < register_count; ++r) {
        parts[1 + r] = {planes.plane[r].get(), planes.frame_count};
    }
    return replace_destination(destination_path, parts);
}
