// Streams every packed dump of the folders or files it is given in pieces of 1, 2, 7 and
// 4096 bytes, and whole, and fails unless each gives what whole-buffer decoding gives: a
// bit position or a partial byte lost where one piece ends and the next begins.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "streams_alike.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::size_t checked = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<char> data{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
            for (const std::size_t chunk : std::array<std::size_t, 5>{1, 2, 7, 4096, 0}) {
                if (!streams_alike(bytes, data.size(), chunk)) {
                    std::printf("%s in pieces of %zu bytes differs\n", entry.path().c_str(), chunk);
                    ++failures;
                }
            }
            ++checked;
        }
    }
    std::printf("streamed %zu dumps five ways\n", checked);
    return failures == 0 && checked > 0 ? 0 : 1;
}
