// Times two or more builds of libregthaw against each other in one process, their calls
// alternating, so that whatever else the machine does weighs on all of them alike: each
// packed dump is decoded whole with regthaw_decode, and streamed in 4 KiB pieces with its
// blocks copied out as a player takes them, by every library in turn, and the best time of
// each over all rounds is reported as output bytes (the YM2 file's size) per second.
//   alternate_libraries rounds library.so... -- dump...
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "regthaw.h"
#include "stream_into_planes.hpp"

namespace {

// The library's functions that are timed.
struct library {
    std::string name;
    decltype(&regthaw_decode) decode;
    decltype(&regthaw_stream_new) stream_new;
    decltype(&regthaw_stream_free) stream_free;
    decltype(&regthaw_stream_reset) stream_reset;
    decltype(&regthaw_stream_decode) stream_decode;
};

template <class Function>
Function symbol(void* handle, const char* name) {
    void* found = dlsym(handle, name);
    if (found == nullptr) {
        std::fprintf(stderr, "alternate_libraries: no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Function>(found);
}

library open_library(const char* path) {
    // Each library keeps its own symbols: RTLD_DEEPBIND binds its calls within itself.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (handle == nullptr) {
        std::fprintf(stderr, "alternate_libraries: %s\n", dlerror());
        std::exit(2);
    }
    return {path,
            symbol<decltype(&regthaw_decode)>(handle, "regthaw_decode"),
            symbol<decltype(&regthaw_stream_new)>(handle, "regthaw_stream_new"),
            symbol<decltype(&regthaw_stream_free)>(handle, "regthaw_stream_free"),
            symbol<decltype(&regthaw_stream_reset)>(handle, "regthaw_stream_reset"),
            symbol<decltype(&regthaw_stream_decode)>(handle, "regthaw_stream_decode")};
}

bool stream_through(const library& lib, regthaw_stream* stream,
                    const std::vector<unsigned char>& dump, std::vector<unsigned char>& planes,
                    std::size_t frame_count) {
    lib.stream_reset(stream);
    return stream_into_planes(lib.stream_decode, stream, dump, 4096, planes, frame_count);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: alternate_libraries rounds library.so... -- dump...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<library> libraries;
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        libraries.push_back(open_library(argv[i]));
    }
    for (const library& lib : libraries) {
        std::printf("%s\n", lib.name.c_str());
    }
    std::printf("%-28s %-6s", "dump", "way");
    for (std::size_t l = 0; l < libraries.size(); ++l) {
        std::printf("  library %zu", l + 1);
    }
    std::printf("   (GB/s of output)\n");
    for (++i; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<unsigned char> dump{std::istreambuf_iterator<char>(in), {}};
        if (dump.size() < 2) {
            std::fprintf(stderr, "alternate_libraries: %s has no frame count\n", argv[i]);
            return 1;
        }
        const std::size_t frame_count = dump[0] | std::size_t{dump[1]} << 8; // low byte first
        std::vector<unsigned char> planes(REGTHAW_REGISTER_COUNT * frame_count);
        const double output_bytes = 4.0 + static_cast<double>(planes.size());
        std::vector<regthaw_stream*> streams;
        for (const library& lib : libraries) {
            streams.push_back(lib.stream_new());
        }
        for (const bool streamed : {false, true}) {
            std::vector<double> best(libraries.size(), 1e9);
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t l = 0; l < libraries.size(); ++l) {
                    const auto start = std::chrono::steady_clock::now();
                    const bool decoded =
                        streamed
                            ? stream_through(libraries[l], streams[l], dump, planes, frame_count)
                            : libraries[l].decode(dump.data(), dump.size(), planes.data(),
                                                  planes.size(), nullptr) == REGTHAW_OK;
                    const std::chrono::duration<double> took =
                        std::chrono::steady_clock::now() - start;
                    if (!decoded) {
                        std::fprintf(stderr, "alternate_libraries: %s did not decode\n", argv[i]);
                        return 1;
                    }
                    best[l] = std::min(best[l], took.count());
                }
            }
            const char* base = std::strrchr(argv[i], '/');
            std::printf("%-28s %-6s", base != nullptr ? base + 1 : argv[i],
                        streamed ? "stream" : "whole");
            for (const double seconds : best) {
                std::printf("  %9.3f", output_bytes / seconds / 1e9);
            }
            std::printf("\n");
        }
        for (std::size_t l = 0; l < libraries.size(); ++l) {
            libraries[l].stream_free(streams[l]);
        }
    }
    return 0;
}
