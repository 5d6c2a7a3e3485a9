// A library that the command-line tests preload into the built tool to make the faults
// that no file system here produces on demand. It wraps a few system calls of the C
// library (open and openat, write and writev, read, close, fchmod, fallocate, linkat) and is
// steered by
// environment variables that only it reads:
//   FAULT_CLOSE_FAILS=1         a close of a file that was written fails with EIO (after
//                               closing it, as Linux does)
//   FAULT_WRITE_BYTES=n         each write or writev to a file writes at most n bytes
//   FAULT_WRITE_DELAY_US=n      and sleeps n microseconds first
//   FAULT_READ_FAILS_AFTER=n    a read from a file fails with EIO once n bytes have been read
//   FAULT_READ_LIMIT=n          a read from a file that asks for any byte past the first n
//                               fails with EIO: the tool must never ask for more
//   FAULT_ONE_END_OF_FILE=1     a read from a file after one that returned nothing fails
//                               with EIO (where a terminal would wait for another Ctrl-D)
//   FAULT_NO_TMPFILE=1          opening an unnamed file (O_TMPFILE) fails with EOPNOTSUPP
//   FAULT_FOLDER_READ_ONLY=1    creating a file (O_TMPFILE, O_CREAT with O_EXCL) fails
//                               with EACCES
//   FAULT_FCHMOD_FAILS=1        changing a file's mode by its descriptor fails with EPERM
//   FAULT_LINK_LOG=path         every name that linkat gives a file is appended to the file
//                               at path, a line each
//   FAULT_OPEN_LOG=path         every path that is opened for writing is appended to the file
//                               at path, a line each, followed by " O_CREAT" where the open
//                               may create it
//   FAULT_DISK_FULL_AT=n        the disk is full past n bytes of any file: a write there
//                               stops at n or fails with ENOSPC, and so does reserving
//                               room past n (fallocate)
//   FAULT_SIGNAL_AFTER_LINK=n   once linkat has given a file a name, the process sends
//                               itself signal n
//   FAULT_NO_FALLOCATE=1        reserving room in a file (fallocate) fails with EOPNOTSUPP,
//                               as on a file system that cannot
// "A file" is any descriptor above standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

template <class Function>
Function* next_definition(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

constexpr int first_file = 3;
std::array<bool, 4096> written{}; // by descriptor
std::array<bool, 4096> ended{};   // by descriptor: a read returned nothing
long bytes_read = 0;

bool is_file(int fd) {
    return fd >= first_file && static_cast<std::size_t>(fd) < written.size();
}

void before_write(int fd) {
    if (is_file(fd)) {
        written[static_cast<std::size_t>(fd)] = true;
        if (const long delay = setting("FAULT_WRITE_DELAY_US"); delay > 0) {
            usleep(static_cast<useconds_t>(delay));
        }
    }
}

std::size_t write_cap(int fd, std::size_t wanted) {
    const long most = setting("FAULT_WRITE_BYTES");
    return is_file(fd) && most > 0 ? std::min(wanted, static_cast<std::size_t>(most)) : wanted;
}

// The bytes that the full disk leaves for a write at fd's offset; wanted when it is not full.
std::size_t room_on_disk(int fd, std::size_t wanted) {
    const long full_at = setting("FAULT_DISK_FULL_AT");
    if (!is_file(fd) || full_at <= 0) {
        return wanted;
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 || at >= full_at ? 0 : std::min(wanted, static_cast<std::size_t>(full_at - at));
}

// Appends a line to the file that the setting name gives, if it is set.
void log_line(const char* name, const char* text, const char* tail) {
    const char* log = std::getenv(name);
    if (log == nullptr) {
        return;
    }
    const int fd = next_definition<int(const char*, int, ...)>("open")(
        log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const auto put = next_definition<ssize_t(int, const void*, size_t)>("write");
        (void)!put(fd, text, std::strlen(text));
        (void)!put(fd, tail, std::strlen(tail));
        (void)!put(fd, "\n", 1);
        next_definition<int(int)>("close")(fd);
    }
}

void log_open(const char* path, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
        log_line("FAULT_OPEN_LOG", path, (flags & O_CREAT) != 0 ? " O_CREAT" : "");
    }
}

int failing_open(int flags) {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    if (unnamed && setting("FAULT_NO_TMPFILE") != 0) {
        return EOPNOTSUPP;
    }
    if ((unnamed || exclusive) && setting("FAULT_FOLDER_READ_ONLY") != 0) {
        return EACCES;
    }
    return 0;
}

mode_t mode_argument(int flags, va_list arguments) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        return static_cast<mode_t>(va_arg(arguments, int));
    }
    return 0;
}

int open_with(const char* name, const char* path, int flags, va_list arguments) {
    const mode_t mode = mode_argument(flags, arguments);
    log_open(path, flags);
    if (const int error = failing_open(flags); error != 0) {
        errno = error;
        return -1;
    }
    return next_definition<int(const char*, int, ...)>(name)(path, flags, mode);
}

int openat_with(const char* name, int folder, const char* path, int flags, va_list arguments) {
    const mode_t mode = mode_argument(flags, arguments);
    log_open(path, flags);
    if (const int error = failing_open(flags); error != 0) {
        errno = error;
        return -1;
    }
    return next_definition<int(int, const char*, int, ...)>(name)(folder, path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_with("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = open_with("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openat_with("openat", folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openat_with("openat64", folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

ssize_t write(int fd, const void* data, size_t size) {
    before_write(fd);
    const std::size_t room = room_on_disk(fd, write_cap(fd, size));
    if (room == 0 && size > 0) {
        errno = ENOSPC;
        return -1;
    }
    return next_definition<ssize_t(int, const void*, size_t)>("write")(fd, data, room);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    before_write(fd);
    const std::size_t most = room_on_disk(fd, write_cap(fd, SIZE_MAX));
    if (most == 0) {
        errno = ENOSPC;
        return -1;
    }
    if (most == SIZE_MAX || count == 0) {
        return next_definition<ssize_t(int, const iovec*, int)>("writev")(fd, parts, count);
    }
    // The first part with something in it, cut to the cap.
    int first = 0;
    while (first < count - 1 && parts[first].iov_len == 0) {
        ++first;
    }
    return next_definition<ssize_t(int, const void*, size_t)>("write")(
        fd, parts[first].iov_base, std::min(parts[first].iov_len, most));
}

ssize_t read(int fd, void* data, size_t size) {
    if (is_file(fd) && ended[static_cast<std::size_t>(fd)] &&
        setting("FAULT_ONE_END_OF_FILE") != 0) {
        errno = EIO;
        return -1;
    }
    if (const long limit = setting("FAULT_READ_LIMIT");
        is_file(fd) && limit > 0 && bytes_read + static_cast<long>(size) > limit) {
        errno = EIO;
        return -1;
    }
    const long fails_after = setting("FAULT_READ_FAILS_AFTER");
    if (is_file(fd) && fails_after > 0) {
        if (bytes_read >= fails_after) {
            errno = EIO;
            return -1;
        }
        size = std::min(size, static_cast<std::size_t>(fails_after - bytes_read));
    }
    const ssize_t got = next_definition<ssize_t(int, void*, size_t)>("read")(fd, data, size);
    if (is_file(fd) && got > 0) {
        bytes_read += got;
    }
    if (is_file(fd) && got == 0 && size > 0) {
        ended[static_cast<std::size_t>(fd)] = true;
    }
    return got;
}

int fchmod(int fd, mode_t mode) {
    if (setting("FAULT_FCHMOD_FAILS") != 0) {
        errno = EPERM;
        return -1;
    }
    return next_definition<int(int, mode_t)>("fchmod")(fd, mode);
}

static int fallocate_with(const char* name, int fd, int mode, off_t offset, off_t length) {
    if (setting("FAULT_NO_FALLOCATE") != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (const long full_at = setting("FAULT_DISK_FULL_AT");
        is_file(fd) && full_at > 0 && offset + length > full_at) {
        errno = ENOSPC;
        return -1;
    }
    return next_definition<int(int, int, off_t, off_t)>(name)(fd, mode, offset, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    return fallocate_with("fallocate", fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) {
    return fallocate_with("fallocate64", fd, mode, offset, length);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    log_line("FAULT_LINK_LOG", to, "");
    const int linked = next_definition<int(int, const char*, int, const char*, int)>("linkat")(
        from_folder, from, to_folder, to, flags);
    if (const long signal_number = setting("FAULT_SIGNAL_AFTER_LINK");
        linked == 0 && signal_number > 0) {
        raise(static_cast<int>(signal_number));
    }
    return linked;
}

int close(int fd) {
    const bool was_written = is_file(fd) && written[static_cast<std::size_t>(fd)];
    if (is_file(fd)) {
        written[static_cast<std::size_t>(fd)] = false;
        ended[static_cast<std::size_t>(fd)] = false;
    }
    const int result = next_definition<int(int)>("close")(fd);
    if (result == 0 && was_written && setting("FAULT_CLOSE_FAILS") != 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
}
