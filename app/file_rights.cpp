// Giving a replacement the rights of the file it replaces, and telling where it cannot.
#include "file_rights.hpp"

#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A replacement's mode: the bits of an existing file's mode that it keeps, not setuid and
// setgid, which the kernel drops when a file is written.
constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

// The extended attribute that grants a program file its capabilities: the kernel removes
// it when the file is written, so a replacement does not take it over.
constexpr const char* capabilities_attribute = "security.capability";
// The extended attribute that holds a file's access ACL.
constexpr const char* access_acl_attribute = "system.posix_acl_access";

// Where the extended attributes of a file are read: through /proc, or, where there is no
// /proc (its path is not found), through the file opened for reading.
struct attribute_source {
    std::array<char, 32> path{};
    const place& at;
    descriptor opened;

    attribute_source(const descriptor& object, const place& where)
        : path(path_of_descriptor(object.fd)), at(where) {}
    ssize_t list(char* names, std::size_t size) {
        if (!opened.is_open()) {
            const ssize_t listed = ::listxattr(path.data(), names, size);
            if (listed >= 0 || errno != ENOENT) {
                return listed;
            }
            opened.reset(::openat(at.folder.fd, at.name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!opened.is_open()) {
                return -1;
            }
        }
        return ::flistxattr(opened.fd, names, size);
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
    attribute_source source(object, at);
    std::vector<char> names;
    for (;;) {
        const ssize_t size = source.list(nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP; // a file system without them
        }
        if (size == 0) {
            break; // none: nothing more to ask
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

} // namespace

rights_kept keep_rights(int fd, const descriptor& object, const place& at,
                        const struct stat& replaced) {
    struct stat created {};
    if (::fstat(fd, &created) != 0) {
        return rights_kept::failed;
    }
    const bool as_root = ::geteuid() == 0;
    if (created.st_uid != replaced.st_uid || created.st_gid != replaced.st_gid) {
        const uid_t owner = as_root ? replaced.st_uid : static_cast<uid_t>(-1);
        if (::fchown(fd, owner, replaced.st_gid) != 0) {
            // A group that the user is not in cannot be kept by a new file.
            return !as_root && errno == EPERM ? rights_kept::write_in_place : rights_kept::failed;
        }
    }
    if (!copy_extended_attributes(object, at, fd) ||
        ::fchmod(fd, replaced.st_mode & permission_bits) != 0) {
        return rights_kept::failed;
    }
    return rights_kept::kept;
}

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
