// The least that a converter which replaces its output atomically must do, for timing
// regthaw against: read the packed dump whole, fill an output of the YM2 file's size
// without decoding anything, write it with one call to an unnamed file in the
// destination's folder, and link that file under the destination's name, straight when
// the name is free, else under a temporary name renamed over it.
//   atomic_floor source destination
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "atomic_floor: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// The file descriptor closed when it goes out of scope.
struct descriptor {
    int fd = -1;
    ~descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: atomic_floor source destination\n");
        return 2;
    }
    descriptor source{open(argv[1], O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (source.fd < 0 || fstat(source.fd, &st) != 0) {
        return fail("cannot open the source");
    }
    std::vector<unsigned char> dump(static_cast<std::size_t>(st.st_size));
    for (std::size_t got = 0; got < dump.size();) {
        const ssize_t n = read(source.fd, dump.data() + got, dump.size() - got);
        if (n <= 0) {
            return fail("cannot read the source");
        }
        got += static_cast<std::size_t>(n);
    }
    if (dump.size() < 2) {
        return fail("the source has no frame count");
    }
    const std::size_t frame_count = dump[0] | std::size_t{dump[1]} << 8;
    std::vector<unsigned char> output(4 + 14 * frame_count, 0);
    std::memcpy(output.data(), "YM2!", 4);

    const std::string destination = argv[2];
    const std::size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    descriptor unnamed{open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)};
    if (unnamed.fd < 0) {
        return fail("cannot make an unnamed file");
    }
    if (write(unnamed.fd, output.data(), output.size()) != static_cast<ssize_t>(output.size())) {
        return fail("cannot write the output");
    }
    const std::string unnamed_path = "/proc/self/fd/" + std::to_string(unnamed.fd);
    if (linkat(AT_FDCWD, unnamed_path.c_str(), AT_FDCWD, destination.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
        return 0;
    }
    if (errno != EEXIST) {
        return fail("cannot link the output");
    }
    const std::string temporary = destination + ".floor-tmp";
    if (linkat(AT_FDCWD, unnamed_path.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) !=
            0 ||
        rename(temporary.c_str(), destination.c_str()) != 0) {
        return fail("cannot put the output in place");
    }
    return 0;
}
