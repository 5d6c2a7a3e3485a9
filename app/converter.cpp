#include "converter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "bit_reader.hpp"
#include "packed_dump.hpp"
#include "raw_ym2.hpp"
#include "register_planes.hpp"

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// An open file descriptor, closed when it goes out of scope unless closed before.
struct descriptor {
    int fd = -1;
    explicit descriptor(int opened) : fd(opened) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Closes now; returns whether the close succeeded, which is when the kernel reports
    // some write errors.
    bool close() {
        const int result = ::close(fd);
        fd = -1;
        return result == 0 || errno == EINTR;
    }
};

// Read and write for all, less the umask, as fopen creates files.
constexpr mode_t new_file_mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

run_status run_status_of(packed_status status) {
    switch (status) {
    case packed_status::ok:
        return run_status::success;
    case packed_status::too_short:
        return run_status::source_too_short;
    case packed_status::truncated:
        return run_status::source_truncated;
    case packed_status::read_error:
        return run_status::source_read_failed;
    }
    return run_status::source_read_failed;
}

// Reads and decodes the whole source; the source is closed on return.
run_status decode_source(const char* source_path, register_planes& planes,
                         std::uint16_t& frame_count) {
    const file_handle source{std::fopen(source_path, "rb")};
    if (!source) {
        return run_status::source_open_failed;
    }
    return decode_packed_source(source.get(), planes, frame_count);
}

// Removes a partly written destination, but only the regular file that was opened.
void remove_partial_destination(const char* destination_path, const struct stat& opened) {
    struct stat now {};
    if (S_ISREG(opened.st_mode) && ::lstat(destination_path, &now) == 0 &&
        now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
        ::unlink(destination_path);
    }
}

} // namespace

run_status decode_packed_source(std::FILE* source, register_planes& planes,
                                std::uint16_t& frame_count) {
    const frame_count_result header = read_frame_count(source);
    if (header.status != packed_status::ok) {
        return run_status_of(header.status);
    }
    frame_count = header.frame_count;
    if (!allocate_register_planes(planes, frame_count)) {
        return run_status::out_of_memory;
    }
    bit_reader reader;
    start_bit_reader(reader, source);
    return run_status_of(decode_packed_dump(reader, planes, frame_count));
}

run_status convert(const char* source_path, const char* destination_path) {
    register_planes planes;
    std::uint16_t frame_count = 0;
    if (const run_status decoded = decode_source(source_path, planes, frame_count);
        decoded != run_status::success) {
        return decoded;
    }

    descriptor destination{
        ::open(destination_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, new_file_mode)};
    if (destination.fd < 0) {
        return run_status::destination_open_failed;
    }
    struct stat opened {};
    if (::fstat(destination.fd, &opened) != 0) {
        opened.st_mode = 0; // unknown: never removed
    }
    const bool written = write_raw_ym2(destination.fd, planes, frame_count);
    const bool closed = destination.close();
    if (!written || !closed) {
        remove_partial_destination(destination_path, opened);
        return run_status::destination_write_failed;
    }
    return run_status::success;
}

run_status run_converter(int argc, const char* const* argv) {
    if (argc != 3) {
        return run_status::usage;
    }
    return convert(argv[1], argv[2]);
}

std::string_view message_for(run_status status) {
    switch (status) {
    case run_status::success:
        return "";
    case run_status::usage:
        return "Usage: regthaw source.prd destination.ym\n"
               "Raw YM files only. Compress with LHA.\n";
    case run_status::source_open_failed:
        return "File open error.\n";
    case run_status::source_too_short:
        return "Source file is too short.\n";
    case run_status::source_read_failed:
        return "File read error.\n";
    case run_status::source_truncated:
        return "Source file is truncated.\n";
    case run_status::out_of_memory:
        return "Out of memory.\n";
    case run_status::destination_open_failed:
        return "Cannot open destination file.\n";
    case run_status::destination_write_failed:
        return "Cannot write destination file.\n";
    }
    return "";
}

int exit_status_for(run_status status) {
    return status == run_status::success ? 0 : 1;
}
