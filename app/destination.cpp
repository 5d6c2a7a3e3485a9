#include "destination.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "descriptor.hpp"

namespace {

// Read and write for all, less the umask, as new files are created.
constexpr mode_t new_file_mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// The bits of an existing file's mode that its replacement keeps.
constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

// The symbolic links followed from the destination before giving up, as the kernel does.
constexpr int most_links_followed = 40;

// The start of a temporary file's name; six random characters follow.
constexpr std::string_view temporary_prefix = ".regthaw-";
constexpr std::size_t temporary_random_characters = 6;
constexpr int most_name_attempts = 100;

// The signals that end a run early and after which a named temporary file is removed.
constexpr std::array<int, 3> ending_signals = {SIGINT, SIGTERM, SIGHUP};

// The path of the named temporary file while there is one. A signal handler can reach
// nothing but globals, so these two are the program's only ones; they are set and cleared
// only while ending_signals are blocked.
volatile std::sig_atomic_t temporary_is_named = 0;
std::array<char, PATH_MAX> temporary_path{};

extern "C" void remove_temporary_and_end(int signal_number) {
    if (temporary_is_named != 0) {
        ::unlink(temporary_path.data());
    }
    // End by the same signal, as the shell expects: it is delivered again once the
    // handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Blocks ending_signals for its lifetime.
struct ending_signals_blocked {
    sigset_t before{};
    ending_signals_blocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int s : ending_signals) {
            sigaddset(&blocked, s);
        }
        sigprocmask(SIG_BLOCK, &blocked, &before);
    }
    ending_signals_blocked(const ending_signals_blocked&) = delete;
    ending_signals_blocked& operator=(const ending_signals_blocked&) = delete;
    ~ending_signals_blocked() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// A file in the destination's folder, named while the conversion is written into it:
// removed when it goes out of scope (or by an ending signal) unless it has been renamed
// into place. Its name is kept in temporary_path, where the signal handler finds it. The
// handlers for the ending signals are installed for its lifetime, except for signals that
// the process ignores.
struct named_temporary {
    std::array<struct sigaction, ending_signals.size()> previous{};

    named_temporary() {
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_end;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < ending_signals.size(); ++i) {
            sigaction(ending_signals[i], nullptr, &previous[i]);
            if (previous[i].sa_handler != SIG_IGN) {
                sigaction(ending_signals[i], &action, nullptr);
            }
        }
    }
    named_temporary(const named_temporary&) = delete;
    named_temporary& operator=(const named_temporary&) = delete;
    ~named_temporary() {
        forget(true);
        for (std::size_t i = 0; i < ending_signals.size(); ++i) {
            sigaction(ending_signals[i], &previous[i], nullptr);
        }
    }

    // Whether the file has a name now.
    bool named() const { return temporary_is_named != 0; }

    // Records name as the temporary file's; false when it is too long to record.
    bool remember(const std::string& name) {
        if (name.size() >= temporary_path.size()) {
            return false;
        }
        const ending_signals_blocked blocked;
        std::memcpy(temporary_path.data(), name.c_str(), name.size() + 1);
        temporary_is_named = 1;
        return true;
    }

    // Forgets the name, first removing the file if remove is set.
    void forget(bool remove) {
        const ending_signals_blocked blocked;
        if (named() && remove) {
            ::unlink(temporary_path.data());
        }
        temporary_is_named = 0;
    }

    // Renames the file over destination; returns whether it is in place.
    bool rename_over(const std::string& destination) {
        const ending_signals_blocked blocked;
        const bool renamed = ::rename(temporary_path.data(), destination.c_str()) == 0;
        forget(!renamed);
        return renamed;
    }
};

// A fresh name for a temporary file in folder: the prefix and random characters.
std::string temporary_name_in(const std::string& folder) {
    constexpr std::string_view characters = "abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, temporary_random_characters> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // Any choice works: creating the file exclusively tells whether it is new.
        const auto seed =
            static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::time(nullptr));
        for (std::size_t i = 0; i < random.size(); ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 5 % 24) ^ i * 37);
        }
    }
    std::string name = folder + "/" + std::string(temporary_prefix);
    for (const unsigned char r : random) {
        name += characters[r % characters.size()];
    }
    return name;
}

// The folder that holds path.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path that path names once its symbolic links are followed: the file to replace or
// create. False when a link cannot be read or the links loop.
bool follow_links(std::string& path) {
    for (int followed = 0; followed <= most_links_followed; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true; // a file, or nothing yet
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return false;
        }
        const std::string link_target(target.data(), static_cast<std::size_t>(length));
        path = link_target.front() == '/' ? link_target : folder_of(path) + "/" + link_target;
    }
    return false;
}

// Gives a new file the owner (when run as root, where the file system allows it) and the
// permission bits of the file it replaces.
void take_over_attributes(int fd, const struct stat* replaced) {
    if (replaced == nullptr) {
        return; // new: created with new_file_mode less the umask
    }
    // Each change is a metadata write of its own: only what differs is changed.
    struct stat created {};
    if (::fstat(fd, &created) != 0) {
        created.st_uid = static_cast<uid_t>(-1);
        created.st_mode = 0;
    }
    if (::geteuid() == 0 &&
        (created.st_uid != replaced->st_uid || created.st_gid != replaced->st_gid)) {
        (void)::fchown(fd, replaced->st_uid, replaced->st_gid); // best effort
    }
    if ((created.st_mode & permission_bits) != (replaced->st_mode & permission_bits)) {
        (void)::fchmod(fd, replaced->st_mode & permission_bits);
    }
}

// Writes parts into descriptor and closes it.
bool write_and_close(descriptor& file, std::span<const iovec> parts) {
    const bool written = write_parts(file.fd, parts);
    const bool closed = file.close();
    return written && closed;
}

// Writes a device, FIFO, socket or terminal, or a file in place: no temporary file.
status_code write_directly(const std::string& path, int flags, std::span<const iovec> parts) {
    descriptor file{::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, new_file_mode)};
    if (file.fd < 0) {
        return status_code::destination_open_failed;
    }
    return write_and_close(file, parts) ? status_code::ok : status_code::destination_write_failed;
}

enum class attempt { done, failed, not_offered };

struct replacement {
    std::string target;           // the file to replace or create, links followed
    std::string folder;           // where it is
    const struct stat* replaced;  // the file replaced; null for a new one
    std::span<const iovec> parts; // what it will hold
};

// Through an unnamed file, linked into the folder under a temporary name once written,
// then renamed over the target: nothing is left if the process is killed while writing.
attempt replace_through_unnamed_file(const replacement& r, status_code& result) {
    descriptor file{::open(r.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode)};
    if (file.fd < 0) {
        return attempt::not_offered;
    }
    take_over_attributes(file.fd, r.replaced);
    if (!write_parts(file.fd, r.parts)) {
        result = status_code::destination_write_failed;
        return attempt::failed;
    }
    named_temporary temporary;
    std::array<char, 32> self{};
    std::snprintf(self.data(), self.size(), "/proc/self/fd/%d", file.fd);
    for (int i = 0; i < most_name_attempts; ++i) {
        const std::string name = temporary_name_in(r.folder);
        if (!temporary.remember(name)) {
            return attempt::not_offered;
        }
        const ending_signals_blocked blocked;
        if (::linkat(AT_FDCWD, self.data(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(file.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
            break;
        }
        temporary.forget(false);
        if (errno != EEXIST) {
            return attempt::not_offered; // no /proc, and no right to link by descriptor
        }
    }
    if (!temporary.named()) {
        return attempt::not_offered;
    }
    if (!file.close() || !temporary.rename_over(r.target)) {
        result = status_code::destination_write_failed;
        return attempt::failed;
    }
    result = status_code::ok;
    return attempt::done;
}

// Through a new file created under a temporary name, renamed over the target once written.
attempt replace_through_named_file(const replacement& r, status_code& result) {
    named_temporary temporary;
    int fd = -1;
    for (int i = 0; i < most_name_attempts && fd < 0; ++i) {
        const std::string name = temporary_name_in(r.folder);
        if (!temporary.remember(name)) {
            result = status_code::destination_open_failed;
            return attempt::failed;
        }
        const ending_signals_blocked blocked;
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        if (fd < 0) {
            const int error = errno;
            temporary.forget(false);
            if (error == EACCES || error == EPERM || error == EROFS) {
                return attempt::not_offered; // the folder takes no new file
            }
            if (error != EEXIST) {
                result = status_code::destination_open_failed;
                return attempt::failed;
            }
        }
    }
    descriptor file{fd};
    if (file.fd < 0) {
        result = status_code::destination_open_failed;
        return attempt::failed;
    }
    take_over_attributes(file.fd, r.replaced);
    if (!write_and_close(file, r.parts) || !temporary.rename_over(r.target)) {
        result = status_code::destination_write_failed;
        return attempt::failed;
    }
    result = status_code::ok;
    return attempt::done;
}

} // namespace

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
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

status_code replace_destination(const char* path, std::span<const iovec> parts) {
    std::string target = path;
    if (target.empty() || !follow_links(target)) {
        return status_code::destination_open_failed;
    }
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        return write_directly(path, O_CREAT | O_TRUNC, parts);
    }
    // A file that may not be written is not replaced either.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return status_code::destination_open_failed;
    }
    const replacement r{target, folder_of(target), exists ? &info : nullptr, parts};
    status_code result = status_code::destination_open_failed;
    if (replace_through_unnamed_file(r, result) != attempt::not_offered ||
        replace_through_named_file(r, result) != attempt::not_offered) {
        return result;
    }
    // The folder takes no new file: write the existing file in place, as a device.
    return exists ? write_directly(target, O_TRUNC, parts) : status_code::destination_open_failed;
}
