// Following a destination's symbolic links to the entry that they name.
#include "path_lookup.hpp"

#include <fcntl.h>
#include <limits.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace {

// The symbolic links followed from the destination, as the kernel follows them.
constexpr int most_links_followed = 40;

// Splits path into the folder that holds its last part and that part.
bool split_path(std::string_view path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string_view::npos ? "."
             : slash == 0                    ? "/"
                                             : std::string(path.substr(0, slash));
    name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return !name.empty();
}

} // namespace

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
