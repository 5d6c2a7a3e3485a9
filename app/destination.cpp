// Placing the output at its destination: the ways of writing it (an unnamed file linked or
// renamed into place, a named temporary file, in place, directly) and the choice between
// them.
#include "destination.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <string>

#include "descriptor.hpp"
#include "file_rights.hpp"
#include "path_lookup.hpp"
#include "temporary_file.hpp"

namespace {

// Read and write for all, less the umask, as new files are created.
constexpr mode_t new_file_mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// A replacement is created with no access for anyone, and gets the replaced file's rights
// before it takes its place.
constexpr mode_t no_access = 0;

// How often a temporary name is drawn before the folder counts as full of them.
constexpr int most_name_attempts = 100;

// How often the destination is looked up again when it appears or changes meanwhile.
constexpr int most_lookups = 8;

// The caller's step before placing, taken at most once however often it is reached.
struct step_once {
    const before_placing& before;
    bool destination_is_standard_output = false;
    bool taken = false;
    bool result = true;
    bool take() {
        if (!taken && before) {
            result = before(destination_is_standard_output);
        }
        taken = true;
        return result;
    }
};

// How a way of writing the destination ended.
enum class ending {
    finished,       // with the result given
    look_up_again,  // the destination appeared or changed meanwhile
    write_in_place, // the file cannot be replaced but may be written
    not_offered     // the folder has no unnamed files, or no way to link them
};
struct outcome {
    ending how = ending::finished;
    placing result = placing::placed;
};
constexpr outcome finished(placing result) {
    return {ending::finished, result};
}
constexpr bool goes_on(const outcome& o) {
    return o.how == ending::finished && o.result == placing::placed;
}

// Every byte of parts.
std::size_t total_size(std::span<const iovec> parts) {
    std::size_t total = 0;
    for (const iovec& part : parts) {
        total += part.iov_len;
    }
    return total;
}

// Closes the written file, where the kernel reports some write errors, then takes the
// caller's step: the two things done between a file written and its placing.
outcome close_then_take_step(descriptor& file, step_once& step) {
    if (!file.close()) {
        return finished(placing::write_failed);
    }
    return step.take() ? finished(placing::placed) : finished(placing::gave_up);
}

// Writes the file that object holds (a pipe, a device, a deleted file) directly; path
// reaches it where /proc cannot.
placing write_directly(const descriptor& object, const char* path, const struct stat& info,
                       std::span<const iovec> parts, step_once& step) {
    descriptor file = reopen(object.fd, O_WRONLY);
    if (!file.is_open() && errno == ENOENT) {
        file.reset(::open(path, O_WRONLY | O_CLOEXEC));
    }
    if (!file.is_open()) {
        return placing::open_failed;
    }
    if (!step.take()) {
        return placing::gave_up;
    }
    if (S_ISREG(info.st_mode) && ::ftruncate(file.fd, 0) != 0) {
        return placing::write_failed;
    }
    const bool written = write_parts(file.fd, parts);
    return file.close() && written ? placing::placed : placing::write_failed;
}

// What is being written: the destination's place and, for an existing file, what it holds.
struct writing {
    place& at;
    const descriptor* object;    // the file replaced; null for a new one
    const struct stat* replaced; // what it is
    std::span<const iovec> parts;
    step_once& step;
};

// Makes room for length bytes in the file fd of old_length bytes, so that writing them
// cannot run out of space or past the file size limit. A file system that cannot reserve
// room is left to the write. On a failure the file keeps its old length.
bool reserve_length(int fd, off_t old_length, std::size_t length) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        length > limit.rlim_cur) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    int reserved = 0;
    do {
        reserved = ::fallocate(fd, 0, 0, static_cast<off_t>(length));
    } while (reserved != 0 && errno == EINTR);
    if (reserved == 0 || errno == EOPNOTSUPP || errno == ENOSYS) {
        return true;
    }
    // A reservation that failed part of the way may have lengthened the file.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size != old_length) {
        (void)::ftruncate(fd, old_length);
    }
    return false;
}

// Writes the existing regular file at w.at over its old content. It is opened by its name
// as `cat > file` opens it, so that the kernel's rules on opening a file to write it
// (fs.protected_regular among them) apply; locked, so that another run of the tools waits
// for this one to end; its whole length reserved before its first byte is overwritten;
// and the ending signals held from then until its length is set, last, and it is closed.
outcome write_in_place(const writing& w) {
    // Not blocking, so that a FIFO put in its place meanwhile is refused, not waited on.
    descriptor file{::openat(w.at.folder.fd, w.at.name.c_str(),
                             O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                             new_file_mode)};
    if (!file.is_open()) {
        return finished(placing::open_failed);
    }
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0) {
        return finished(placing::open_failed);
    }
    if (!same_file(opened, *w.replaced)) {
        return {ending::look_up_again}; // replaced, or removed and now made anew
    }
    int locked = 0;
    do {
        locked = ::flock(file.fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
        return finished(placing::write_failed);
    }
    if (!w.step.take()) {
        return finished(placing::gave_up);
    }
    // Its length as the run before this one, if any, left it.
    if (::fstat(file.fd, &opened) != 0) {
        return finished(placing::write_failed);
    }
    const std::size_t length = total_size(w.parts);
    const ending_signals_blocked blocked;
    if (!reserve_length(file.fd, opened.st_size, length)) {
        return finished(placing::write_failed);
    }
    std::size_t written = 0;
    const bool whole = write_parts(file.fd, w.parts, &written) &&
                       ::ftruncate(file.fd, static_cast<off_t>(length)) == 0;
    if (!whole && written == 0 && ::ftruncate(file.fd, opened.st_size) == 0) {
        return finished(placing::write_failed); // nothing overwritten
    }
    const bool closed = file.close();
    return finished(whole && closed ? placing::placed : placing::left_incomplete);
}

// Writes the parts into the new file fd and, for a replacement, gives it the old file's
// rights.
outcome fill(int fd, const writing& w) {
    if (!write_parts(fd, w.parts)) {
        return finished(placing::write_failed);
    }
    if (w.replaced == nullptr) {
        return finished(placing::placed);
    }
    switch (keep_rights(fd, *w.object, w.at, *w.replaced)) {
    case rights_kept::kept:
        return finished(placing::placed);
    case rights_kept::write_in_place:
        return {ending::write_in_place};
    case rights_kept::failed:
        break;
    }
    return finished(placing::write_failed);
}

// Puts the written, closed temporary file `name` in place: over the replaced file, or
// under the new file's name unless someone took it meanwhile.
outcome rename_into_place(const writing& w, const temporary_name& name) {
    const int folder = w.at.folder.fd;
    if (w.replaced != nullptr) {
        if (::renameat(folder, name.data(), folder, w.at.name.c_str()) == 0) {
            named_temporary::forget(false);
            return finished(placing::placed);
        }
        const int error = errno;
        named_temporary::forget(true);
        return error == EPERM || error == EBUSY ? outcome{ending::write_in_place}
                                                : finished(placing::write_failed);
    }
    if (::renameat2(folder, name.data(), folder, w.at.name.c_str(), RENAME_NOREPLACE) == 0) {
        named_temporary::forget(false);
        return finished(placing::placed);
    }
    // Where the file system has no such rename, a link does the same and the temporary
    // name goes.
    const bool linked = (errno == EINVAL || errno == ENOSYS) &&
                        ::linkat(folder, name.data(), folder, w.at.name.c_str(), 0) == 0;
    const int error = errno;
    named_temporary::forget(true);
    return linked            ? finished(placing::placed)
           : error == EEXIST ? outcome{ending::look_up_again}
                             : finished(placing::write_failed);
}

// Through a file created under a temporary name in the folder, where there are no unnamed
// files.
outcome write_through_named_file(const writing& w) {
    named_temporary temporary;
    const mode_t mode = w.replaced != nullptr ? no_access : new_file_mode;
    descriptor file;
    temporary_name name{};
    for (int i = 0; i < most_name_attempts && !file.is_open(); ++i) {
        name = new_temporary_name();
        const ending_signals_blocked blocked;
        file.reset(
            ::openat(w.at.folder.fd, name.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.is_open()) {
            named_temporary::remember(w.at.folder.fd, name);
        } else if (errno != EEXIST) {
            // A folder that takes no new file: an existing file may still be written.
            const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
            return refused && w.replaced != nullptr ? outcome{ending::write_in_place}
                                                    : finished(placing::open_failed);
        }
    }
    if (!file.is_open()) {
        return finished(placing::open_failed);
    }
    if (const outcome filled = fill(file.fd, w); !goes_on(filled)) {
        return filled;
    }
    if (const outcome stepped = close_then_take_step(file, w.step); !goes_on(stepped)) {
        return stepped;
    }
    return rename_into_place(w, name);
}

// Through an unnamed file in the folder, which has no name until it is whole: a new file is
// linked straight under its name, a replacement under a temporary name that it loses at
// once by the rename, the two calls next to each other with every ending signal blocked.
outcome write_through_unnamed_file(const writing& w) {
    const int folder = w.at.folder.fd;
    const mode_t mode = w.replaced != nullptr ? no_access : new_file_mode;
    descriptor file{::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)};
    if (!file.is_open()) {
        return {ending::not_offered};
    }
    if (const outcome filled = fill(file.fd, w); !goes_on(filled)) {
        return filled;
    }
    // A handle that keeps the file while the written descriptor is closed, and links it.
    const descriptor handle = reopen(file.fd, O_PATH);
    if (!handle.is_open()) {
        return {ending::not_offered}; // no /proc
    }
    if (const outcome stepped = close_then_take_step(file, w.step); !goes_on(stepped)) {
        return stepped;
    }
    const auto self = path_of_descriptor(handle.fd);
    if (w.replaced == nullptr) {
        if (::linkat(AT_FDCWD, self.data(), folder, w.at.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return finished(placing::placed);
        }
        return errno == EEXIST ? outcome{ending::look_up_again} : finished(placing::write_failed);
    }
    const ending_signals_blocked blocked;
    for (int i = 0; i < most_name_attempts; ++i) {
        const temporary_name name = new_temporary_name();
        if (::linkat(AT_FDCWD, self.data(), folder, name.data(), AT_SYMLINK_FOLLOW) == 0) {
            named_temporary::remember(folder, name);
            return rename_into_place(w, name);
        }
        if (errno != EEXIST) {
            return finished(placing::write_failed);
        }
    }
    return finished(placing::write_failed);
}

// Writes a new file or replaces an existing one at w.at.
outcome write_regular_file(const writing& w) {
    if (w.replaced != nullptr) {
        // A file that may not be written is not replaced either.
        if (::faccessat(w.at.folder.fd, w.at.name.c_str(), W_OK, AT_EACCESS) != 0) {
            return finished(placing::open_failed);
        }
        if (must_write_in_place(w.at, *w.replaced)) {
            return write_in_place(w);
        }
    }
    const outcome unnamed = write_through_unnamed_file(w);
    const outcome written =
        unnamed.how == ending::not_offered ? write_through_named_file(w) : unnamed;
    return written.how == ending::write_in_place ? write_in_place(w) : written;
}

} // namespace

bool write_parts(int fd, std::span<const iovec> parts, std::size_t* written_in_all) {
    constexpr std::size_t most_parts = 32;
    assert(parts.size() <= most_parts);
    std::array<iovec, most_parts> left{};
    std::copy(parts.begin(), parts.end(), left.begin());
    iovec* next = left.data();
    int count = static_cast<int>(parts.size());
    std::size_t written_so_far = 0;
    if (written_in_all != nullptr) {
        *written_in_all = 0;
    }
    // Parts with nothing in them are skipped, so that a write of nothing never stands for
    // a failure.
    while (count > 0 && next->iov_len == 0) {
        ++next;
        --count;
    }
    while (count > 0) {
        const ssize_t written = ::writev(fd, next, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        written_so_far += static_cast<std::size_t>(written);
        if (written_in_all != nullptr) {
            *written_in_all = written_so_far;
        }
        // Step past what was written; a short write resumes inside a part.
        auto done = static_cast<std::size_t>(written);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

placing replace_destination(const char* path, std::span<const iovec> parts,
                            const before_placing& before) {
    if (*path == '\0') {
        return placing::open_failed;
    }
    step_once step{before};
    for (int lookup = 0; lookup < most_lookups; ++lookup) {
        // What the path names, every link followed by the kernel's rules.
        descriptor object{::open(path, O_PATH | O_CLOEXEC)};
        place at;
        struct stat info {};
        if (!object.is_open()) {
            if (errno != ENOENT) {
                return placing::open_failed;
            }
            const walk_end end = walk_links(path, at, info);
            if (end == walk_end::failed) {
                return placing::open_failed;
            }
            if (end == walk_end::missing) {
                const outcome created = write_regular_file({at, nullptr, nullptr, parts, step});
                if (created.how == ending::finished) {
                    return created.result;
                }
            }
            continue; // created meanwhile
        }
        if (::fstat(object.fd, &info) != 0) {
            return placing::open_failed;
        }
        // Asked only where the caller has a step that needs to know.
        struct stat out {};
        step.destination_is_standard_output =
            step.before && ::fstat(STDOUT_FILENO, &out) == 0 && same_file(out, info);
        struct stat named {};
        if (S_ISREG(info.st_mode) && info.st_nlink > 0 &&
            walk_links(path, at, named) == walk_end::found && same_file(named, info)) {
            const outcome replaced = write_regular_file({at, &object, &info, parts, step});
            if (replaced.how == ending::finished) {
                return replaced.result;
            }
            continue; // it changed meanwhile
        }
        // Not a regular file with a name.
        return write_directly(object, path, info, parts, step);
    }
    return placing::open_failed;
}
