// Fuzz target: any bytes at all, read as a whole packed dump the way the tool reads a
// file, then written out as YM2. Whatever the bytes, the run must end with a status and
// touch nothing outside its buffers.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "converter.hpp"
#include "raw_ym2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants a buffer of at least one byte, even for an empty stream.
    std::vector<std::uint8_t> copy(data, data + size);
    copy.push_back(0);
    std::FILE* source = fmemopen(copy.data(), size, "rb");
    if (source == nullptr) {
        return 0;
    }
    register_planes planes;
    std::uint16_t frame_count = 0;
    const run_status status = decode_packed_source(source, planes, frame_count);
    std::fclose(source);
    if (status == run_status::success) {
        const int sink = open("/dev/null", O_WRONLY);
        if (sink >= 0) {
            write_raw_ym2(sink, planes, frame_count);
            close(sink);
        }
    }
    return 0;
}
