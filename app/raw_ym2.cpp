// The raw YM2 file that regthaw writes: its image in memory and its placing.
#include "raw_ym2.hpp"

#include <sys/uio.h>

#include <algorithm>
#include <new>

#include "destination.hpp"
#include "regthaw.h"
#include "report.hpp"

bool allocate_raw_ym2(raw_ym2_image& image, unsigned frame_count) {
    image.size = ym2_magic.size() + std::size_t{REGTHAW_REGISTER_COUNT} * frame_count;
    image.bytes.reset(new (std::nothrow) std::uint8_t[image.size]);
    if (!image.bytes) {
        return false;
    }
    std::copy(ym2_magic.begin(), ym2_magic.end(), image.bytes.get());
    return true;
}

status_code write_raw_ym2(const char* destination_path, const raw_ym2_image& image) {
    const std::array<iovec, 1> parts = {{{image.bytes.get(), image.size}}};
    // regthaw takes no step before placing that could give up.
    return status_of_placing(replace_destination(destination_path, parts),
                             status_code::destination_write_failed);
}
