#include "destination.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor.hpp"

namespace {

// Read and write for all, less the umask, as new files are created.
constexpr mode_t new_file_mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// A replacement is created with no access for anyone, and gets the replaced file's rights
// before it takes its place.
constexpr mode_t no_access = 0;

// The bits of an existing file's mode that its replacement keeps: not setuid and setgid,
// which the kernel drops when a file is written.
constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

// The extended attribute that grants a program file its capabilities: the kernel removes
// it when the file is written, so a replacement does not take it over.
constexpr const char* capabilities_attribute = "security.capability";
// The extended attribute that holds a file's access ACL.
constexpr const char* access_acl_attribute = "system.posix_acl_access";

// The symbolic links followed from the destination, as the kernel follows them.
constexpr int most_links_followed = 40;

// The start of a temporary file's name; six random characters follow.
constexpr std::string_view temporary_prefix = ".regthaw-";
constexpr std::size_t temporary_random_characters = 6;
constexpr int most_name_attempts = 100;

// How often the destination is looked up again when it appears or changes meanwhile.
constexpr int most_lookups = 8;

// The signals whose default action ends the process and that can be caught, besides the
// real-time signals: after each, a named temporary file is removed.
constexpr std::array<int, 22> ending_signals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Every signal above and the real-time ones.
sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : ending_signals) {
        sigaddset(&set, s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        sigaddset(&set, s);
    }
    return set;
}

// A temporary file's name.
using temporary_name = std::array<char, temporary_prefix.size() + temporary_random_characters + 1>;

// The named temporary file while there is one. A signal handler can reach nothing but
// globals, so these three are the program's only ones; they are set and cleared only
// while the ending signals are blocked.
volatile std::sig_atomic_t temporary_is_named = 0;
int temporary_folder = -1;            // a descriptor of the folder that holds it
temporary_name temporary_name_held{}; // its name there

extern "C" void remove_temporary_and_end(int signal_number) {
    if (temporary_is_named != 0) {
        ::unlinkat(temporary_folder, temporary_name_held.data(), 0);
    }
    // End by the same signal, as the shell expects: it is delivered again once the
    // handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Blocks the ending signals for its lifetime.
struct ending_signals_blocked {
    sigset_t before{};
    ending_signals_blocked() {
        const sigset_t blocked = ending_signal_set();
        sigprocmask(SIG_BLOCK, &blocked, &before);
    }
    ending_signals_blocked(const ending_signals_blocked&) = delete;
    ending_signals_blocked& operator=(const ending_signals_blocked&) = delete;
    ~ending_signals_blocked() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// A fresh name for a temporary file: the prefix and random characters.
temporary_name new_temporary_name() {
    constexpr std::string_view characters = "abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, temporary_random_characters> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Any choice works: creating or linking the file exclusively tells whether it is new.
        const auto seed =
            static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        for (std::size_t i = 0; i < random.size(); ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 5 % 24) ^ i * 37);
        }
    }
    temporary_name name{};
    std::copy(temporary_prefix.begin(), temporary_prefix.end(), name.begin());
    for (std::size_t i = 0; i < random.size(); ++i) {
        name[temporary_prefix.size() + i] = characters[random[i] % characters.size()];
    }
    return name;
}

// While a file in the destination's folder is named and being written: it is removed when
// this goes out of scope (unless it was renamed into place) and on every ending signal
// that the process does not ignore, whose handlers are installed for this lifetime.
struct named_temporary {
    sigset_t signals = ending_signal_set();
    std::array<struct sigaction, NSIG> previous{}; // by signal number

    named_temporary() {
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_end;
        action.sa_mask = signals;
        for (int s = 1; s < NSIG; ++s) {
            if (sigismember(&signals, s) == 1) {
                sigaction(s, nullptr, &previous[static_cast<std::size_t>(s)]);
                if (previous[static_cast<std::size_t>(s)].sa_handler != SIG_IGN) {
                    sigaction(s, &action, nullptr);
                }
            }
        }
    }
    named_temporary(const named_temporary&) = delete;
    named_temporary& operator=(const named_temporary&) = delete;
    ~named_temporary() {
        forget(true);
        for (int s = 1; s < NSIG; ++s) {
            if (sigismember(&signals, s) == 1) {
                sigaction(s, &previous[static_cast<std::size_t>(s)], nullptr);
            }
        }
    }

    // Records the file's name in folder; called with the ending signals blocked.
    static void remember(int folder, const temporary_name& name) {
        temporary_folder = folder;
        temporary_name_held = name;
        temporary_is_named = 1;
    }

    // Forgets the name, first removing the file if remove is set.
    static void forget(bool remove) {
        const ending_signals_blocked blocked;
        if (temporary_is_named != 0 && remove) {
            ::unlinkat(temporary_folder, temporary_name_held.data(), 0);
        }
        temporary_is_named = 0;
    }
};

// "/proc/self/fd/N": the path by which the kernel reaches the file open as N.
std::array<char, 32> path_of_descriptor(int fd) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", fd);
    return path;
}

// Opens the file that fd holds anew, with flags.
descriptor reopen(int fd, int flags) {
    return descriptor{::open(path_of_descriptor(fd).data(), flags | O_CLOEXEC)};
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name in an open folder.
struct place {
    descriptor folder; // O_PATH
    std::string name;
};

// Splits path into the folder that holds its last part and that part.
bool split_path(std::string_view path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string_view::npos ? "."
             : slash == 0                    ? "/"
                                             : std::string(path.substr(0, slash));
    name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return !name.empty();
}

enum class walk_end { missing, found, failed };

// Follows path to the entry that it names once its symbolic links are followed: at holds
// that entry's folder and name, info what the entry is (when found). The kernel has
// already agreed to follow the same links (an open of the path did not fail for them), so
// reading them here only finds where they lead; text that is no path (a pipe's link in
// /proc) leads nowhere.
walk_end walk_links(std::string path, place& at, struct stat& info) {
    descriptor from; // the folder of the last link read, where its text starts
    for (int links = 0; links <= most_links_followed; ++links) {
        std::string folder_path;
        std::string name;
        if (!split_path(path, folder_path, name)) {
            return walk_end::failed;
        }
        descriptor folder{::openat(from.is_open() ? from.fd : AT_FDCWD, folder_path.c_str(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (!folder.is_open()) {
            return walk_end::failed;
        }
        if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return walk_end::failed;
            }
            at = {std::move(folder), name};
            return walk_end::missing;
        }
        if (!S_ISLNK(info.st_mode)) {
            at = {std::move(folder), name};
            return walk_end::found;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlinkat(folder.fd, name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return walk_end::failed;
        }
        path.assign(target.data(), static_cast<std::size_t>(length));
        from = std::move(folder);
    }
    return walk_end::failed;
}

// The caller's step before placing, taken at most once however often it is reached.
struct step_once {
    before_placing before;
    bool destination_is_standard_output = false;
    bool taken = false;
    bool result = true;
    bool take() {
        if (!taken && before.step != nullptr) {
            result = before.step(before.context, destination_is_standard_output);
        }
        taken = true;
        return result;
    }
};

// How a way of writing the destination ended.
enum class ending {
    finished,       // with the status given
    look_up_again,  // the destination appeared or changed meanwhile
    write_in_place, // the file cannot be replaced but may be written
    not_offered     // the folder has no unnamed files, or no way to link them
};
struct outcome {
    ending how = ending::finished;
    status_code status = status_code::ok;
};
constexpr outcome finished(status_code status) {
    return {ending::finished, status};
}

// Writes parts into file and closes it.
bool write_and_close(descriptor& file, std::span<const iovec> parts) {
    const bool written = write_parts(file.fd, parts);
    const bool closed = file.close();
    return written && closed;
}

// Writes the file that object holds (a pipe, a device, a deleted file, or a file in place)
// directly; path reaches it where /proc cannot.
status_code write_directly(const descriptor& object, const char* path, const struct stat& info,
                           std::span<const iovec> parts, step_once& step) {
    descriptor file = reopen(object.fd, O_WRONLY);
    if (!file.is_open() && errno == ENOENT) {
        file.reset(::open(path, O_WRONLY | O_CLOEXEC));
    }
    if (!file.is_open()) {
        return status_code::destination_open_failed;
    }
    if (!step.take()) {
        return status_code::report_failed;
    }
    if (S_ISREG(info.st_mode) && ::ftruncate(file.fd, 0) != 0) {
        return status_code::destination_write_failed;
    }
    return write_and_close(file, parts) ? status_code::ok : status_code::destination_write_failed;
}

// Where the extended attributes of a file are read: through /proc, or, where there is no
// /proc, through the file opened for reading.
struct attribute_source {
    std::array<char, 32> path{};
    descriptor opened;

    attribute_source(const descriptor& object, const place& at)
        : path(path_of_descriptor(object.fd)) {
        if (::access(path.data(), F_OK) != 0 && errno == ENOENT) {
            opened.reset(::openat(at.folder.fd, at.name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        }
    }
    ssize_t list(char* names, std::size_t size) const {
        return opened.is_open() ? ::flistxattr(opened.fd, names, size)
                                : ::listxattr(path.data(), names, size);
    }
    ssize_t get(const char* name, void* value, std::size_t size) const {
        return opened.is_open() ? ::fgetxattr(opened.fd, name, value, size)
                                : ::getxattr(path.data(), name, value, size);
    }
};

// Copies the extended attributes of the file that object holds at `at` (its ACL, security
// labels and users' attributes) onto the new file fd, and removes an access ACL that the
// new file took from its folder's default where the old file has none.
bool copy_extended_attributes(const descriptor& object, const place& at, int fd) {
    const attribute_source source(object, at);
    std::vector<char> names;
    for (;;) {
        const ssize_t size = source.list(nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP; // a file system without them
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t listed = source.list(names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    bool has_access_acl = false;
    std::vector<char> value;
    for (std::size_t next = 0; next < names.size(); next += std::strlen(names.data() + next) + 1) {
        const char* name = names.data() + next;
        if (std::strcmp(name, capabilities_attribute) == 0) {
            continue;
        }
        has_access_acl = has_access_acl || std::strcmp(name, access_acl_attribute) == 0;
        const ssize_t size = source.get(name, nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = source.get(name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return false;
        }
    }
    if (!has_access_acl && ::fremovexattr(fd, access_acl_attribute) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        return false;
    }
    return true;
}

// Gives the new file fd the rights of the file that object holds: owner and group as root,
// the group for other users (who cannot give a file away), the extended attributes and
// the permission bits, in that order, so that it never grants more than the old file.
outcome keep_rights(int fd, const descriptor& object, const place& at,
                    const struct stat& replaced) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) {
        return finished(status_code::destination_write_failed);
    }
    const bool as_root = ::geteuid() == 0;
    if (created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid) {
        const uid_t owner = as_root ? replaced.st_uid : static_cast<uid_t>(-1);
        if (::fchown(fd, owner, replaced.st_gid) != 0) {
            // A group that the user is not in cannot be kept by a new file.
            return !as_root && errno == EPERM ? outcome{ending::write_in_place}
                                              : finished(status_code::destination_write_failed);
        }
    }
    if (!copy_extended_attributes(object, at, fd) ||
        ::fchmod(fd, replaced.st_mode & permission_bits) != 0) {
        return finished(status_code::destination_write_failed);
    }
    return finished(status_code::ok);
}

// Whether the file at `at` must be written in place: its owner cannot be kept by a new
// file (a user's file replaced by another), or its folder would refuse the rename (an
// append-only or immutable folder, a file mounted on its own).
bool must_write_in_place(const place& at, const struct stat& replaced) {
    if (::geteuid() != 0 && replaced.st_uid != ::geteuid()) {
        return true;
    }
    struct statx folder {};
    constexpr std::uint64_t refusing_folder = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (::statx(at.folder.fd, "", AT_EMPTY_PATH, STATX_MODE, &folder) == 0 &&
        (folder.stx_attributes & folder.stx_attributes_mask & refusing_folder) != 0) {
        return true;
    }
    struct statx file {};
    return ::statx(at.folder.fd, at.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MODE, &file) == 0 &&
           (file.stx_attributes & file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
}

// What is being written: the destination's place and, for an existing file, what it holds.
struct writing {
    place& at;
    const descriptor* object;    // the file replaced; null for a new one
    const struct stat* replaced; // what it is
    std::span<const iovec> parts;
    step_once& step;
};

// Writes the parts into the new file fd and, for a replacement, gives it the old file's
// rights.
outcome fill(int fd, const writing& w) {
    if (!write_parts(fd, w.parts)) {
        return finished(status_code::destination_write_failed);
    }
    return w.replaced != nullptr ? keep_rights(fd, *w.object, w.at, *w.replaced)
                                 : finished(status_code::ok);
}

// Puts the written, closed temporary file `name` in place: over the replaced file, or
// under the new file's name unless someone took it meanwhile.
outcome rename_into_place(const writing& w, const temporary_name& name) {
    const int folder = w.at.folder.fd;
    if (w.replaced != nullptr) {
        if (::renameat(folder, name.data(), folder, w.at.name.c_str()) == 0) {
            named_temporary::forget(false);
            return finished(status_code::ok);
        }
        const int error = errno;
        named_temporary::forget(true);
        return error == EPERM || error == EBUSY ? outcome{ending::write_in_place}
                                                : finished(status_code::destination_write_failed);
    }
    if (::renameat2(folder, name.data(), folder, w.at.name.c_str(), RENAME_NOREPLACE) == 0) {
        named_temporary::forget(false);
        return finished(status_code::ok);
    }
    // Where the file system has no such rename, a link does the same and the temporary
    // name goes.
    const bool linked = (errno == EINVAL || errno == ENOSYS) &&
                        ::linkat(folder, name.data(), folder, w.at.name.c_str(), 0) == 0;
    const int error = errno;
    named_temporary::forget(true);
    return linked            ? finished(status_code::ok)
           : error == EEXIST ? outcome{ending::look_up_again}
                             : finished(status_code::destination_write_failed);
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
            return refused && w.replaced != nullptr
                       ? outcome{ending::write_in_place}
                       : finished(status_code::destination_open_failed);
        }
    }
    if (!file.is_open()) {
        return finished(status_code::destination_open_failed);
    }
    if (const outcome filled = fill(file.fd, w);
        filled.how != ending::finished || filled.status != status_code::ok) {
        return filled;
    }
    if (!file.close()) {
        return finished(status_code::destination_write_failed);
    }
    if (!w.step.take()) {
        return finished(status_code::report_failed);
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
    if (const outcome filled = fill(file.fd, w);
        filled.how != ending::finished || filled.status != status_code::ok) {
        return filled;
    }
    // A handle that keeps the file while the written descriptor is closed, and links it.
    const descriptor handle = reopen(file.fd, O_PATH);
    if (!handle.is_open()) {
        return {ending::not_offered}; // no /proc
    }
    if (!file.close()) {
        return finished(status_code::destination_write_failed);
    }
    if (!w.step.take()) {
        return finished(status_code::report_failed);
    }
    const auto self = path_of_descriptor(handle.fd);
    if (w.replaced == nullptr) {
        if (::linkat(AT_FDCWD, self.data(), folder, w.at.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return finished(status_code::ok);
        }
        return errno == EEXIST ? outcome{ending::look_up_again}
                               : finished(status_code::destination_write_failed);
    }
    const ending_signals_blocked blocked;
    for (int i = 0; i < most_name_attempts; ++i) {
        const temporary_name name = new_temporary_name();
        if (::linkat(AT_FDCWD, self.data(), folder, name.data(), AT_SYMLINK_FOLLOW) == 0) {
            named_temporary::remember(folder, name);
            return rename_into_place(w, name);
        }
        if (errno != EEXIST) {
            return finished(status_code::destination_write_failed);
        }
    }
    return finished(status_code::destination_write_failed);
}

// Writes a new file or replaces an existing one at w.at.
outcome write_regular_file(const writing& w) {
    if (w.replaced != nullptr) {
        // A file that may not be written is not replaced either.
        if (::faccessat(w.at.folder.fd, w.at.name.c_str(), W_OK, AT_EACCESS) != 0) {
            return finished(status_code::destination_open_failed);
        }
        if (must_write_in_place(w.at, *w.replaced)) {
            return {ending::write_in_place};
        }
    }
    const outcome unnamed = write_through_unnamed_file(w);
    return unnamed.how == ending::not_offered ? write_through_named_file(w) : unnamed;
}

} // namespace

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void reserve_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // An epoll descriptor: reading and writing it fail, and it cannot be opened
            // again by a name (/dev/stdout, /proc/self/fd/N), as a file parked there could.
            const int placeholder = ::epoll_create1(0);
            if (placeholder >= 0 && placeholder != fd) {
                ::dup2(placeholder, fd);
                ::close(placeholder);
            }
        }
    }
}

bool write_parts(int fd, std::span<const iovec> parts) {
    constexpr std::size_t most_parts = 32;
    assert(parts.size() <= most_parts);
    std::array<iovec, most_parts> left{};
    std::copy(parts.begin(), parts.end(), left.begin());
    iovec* next = left.data();
    int count = static_cast<int>(parts.size());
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

status_code replace_destination(const char* path, std::span<const iovec> parts,
                                before_placing before) {
    if (*path == '\0') {
        return status_code::destination_open_failed;
    }
    step_once step{before};
    for (int lookup = 0; lookup < most_lookups; ++lookup) {
        // What the path names, every link followed by the kernel's rules.
        descriptor object{::open(path, O_PATH | O_CLOEXEC)};
        place at;
        struct stat info {};
        if (!object.is_open()) {
            if (errno != ENOENT) {
                return status_code::destination_open_failed;
            }
            const walk_end end = walk_links(path, at, info);
            if (end == walk_end::failed) {
                return status_code::destination_open_failed;
            }
            if (end == walk_end::missing) {
                const outcome created = write_regular_file({at, nullptr, nullptr, parts, step});
                if (created.how == ending::finished) {
                    return created.status;
                }
            }
            continue; // created meanwhile
        }
        if (::fstat(object.fd, &info) != 0) {
            return status_code::destination_open_failed;
        }
        struct stat out {};
        step.destination_is_standard_output =
            ::fstat(STDOUT_FILENO, &out) == 0 && same_file(out, info);
        struct stat named {};
        if (S_ISREG(info.st_mode) && info.st_nlink > 0 &&
            walk_links(path, at, named) == walk_end::found && same_file(named, info)) {
            const outcome replaced = write_regular_file({at, &object, &info, parts, step});
            if (replaced.how == ending::finished) {
                return replaced.status;
            }
            if (replaced.how == ending::look_up_again) {
                continue;
            }
        }
        // Not a regular file with a name, or one that may only be written in place.
        return write_directly(object, path, info, parts, step);
    }
    return status_code::destination_open_failed;
}
