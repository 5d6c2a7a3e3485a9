#include "freezer.hpp"

#include <array>
#include <cassert>
#include <new>
#include <vector>

#include "destination.hpp"
#include "messages.hpp"
#include "packed_dump_writer.hpp"
#include "source_file.hpp"
#include "ym_source.hpp"

namespace {

// A YM file is read up to one byte past the largest that is taken, to tell that it is larger.
std::size_t ym_bytes_worth_reading(std::span<const std::uint8_t>) {
    return largest_ym_file + 1;
}

// Says what was dropped before the dump is put in place: on standard output, or on
// standard error when the dump goes to standard output itself.
bool report_dropped(void* dropped, bool destination_is_standard_output) {
    return print_dropped(*static_cast<const dropped_parts*>(dropped),
                         destination_is_standard_output ? stderr : stdout);
}

} // namespace

status_code run_regfreeze(int argc, const char* const* argv, dropped_parts& dropped,
                          status_details& details) {
    if (argc != 3) {
        return status_code::usage;
    }
    std::vector<std::uint8_t> packed;
    try {
        source_bytes source;
        if (const status_code read = read_source(argv[1], ym_bytes_worth_reading, source);
            read != status_code::ok) {
            return read;
        }
        if (source.size > largest_ym_file) {
            details.number = largest_ym_file;
            return status_code::source_too_large;
        }
        ym_tune tune;
        if (const status_code read = read_ym_source(source.bytes(), tune, details);
            read != status_code::ok) {
            return read;
        }
        if (tune.frame_count > UINT16_MAX) {
            details.number = tune.frame_count;
            return status_code::too_many_frames;
        }
        std::array<std::vector<std::uint8_t>, register_count> planes;
        keep_packed_bits(tune, planes, dropped);
        frame_planes frames;
        for (std::size_t r = 0; r < register_count; ++r) {
            frames[r] = planes[r];
        }
        // Every value has been cut to its register's width, so the writer takes them all.
        [[maybe_unused]] const packing_status packed_status =
            write_packed_dump(frames, static_cast<std::uint16_t>(tune.frame_count), packed);
        assert(packed_status == packing_status::ok);
    } catch (const std::bad_alloc&) {
        return status_code::out_of_memory;
    } // the source and the tune are released before the output is written
    const std::array<iovec, 1> parts = {{{packed.data(), packed.size()}}};
    return replace_destination(argv[2], parts, {report_dropped, &dropped});
}
