#!/bin/sh
# Installs a build into a temporary prefix and builds the example player program against
# the installed library as its users would: through pkg-config (shared and --static) and
# through find_package(regthaw 1) (shared and static, in a project of C alone), as strict
# C11, and runs each. Checks that the shared library exports the regthaw_ names alone and
# needs nothing but the C library, that neither library needs the C++ runtime, and that the
# header is valid C++ too.
#   check_library.sh cmake build-folder source-folder
set -eu
cmake="$1"
build="$2"
source="$3"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'regthaw.pc')")/..

# What the example prints for the two-frame dump: register r holds r in both frames.
for f in 0 1; do
    printf '%s' "$f"
    for r in 0 1 2 3 4 5 6 7 8 9 10 11 12 13; do printf ' %02x' "$r"; done
    printf '\n'
done >"$work/expected.txt"
check_run() { # program [environment]
    "$@" "$source/examples/two-frames.prd" >"$work/out.txt"
    cmp "$work/expected.txt" "$work/out.txt" || { echo "$1 printed other frames" >&2; exit 1; }
}

export PKG_CONFIG_PATH="$libdir/pkgconfig"
strict="-std=c11 -pedantic -Wall -Wextra -Werror"
# shellcheck disable=SC2046,SC2086
cc $strict "$source/examples/print_frames.c" $(pkg-config --cflags --libs regthaw) \
    -o "$work/shared"
LD_LIBRARY_PATH="$libdir" check_run "$work/shared"
# shellcheck disable=SC2046,SC2086
cc $strict -static "$source/examples/print_frames.c" $(pkg-config --static --cflags --libs regthaw) \
    -o "$work/static"
check_run "$work/static"

mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(player C)
find_package(regthaw 1 REQUIRED)
add_executable(print_frames "$source/examples/print_frames.c")
set_target_properties(print_frames PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_compile_options(print_frames PRIVATE -pedantic -Wall -Wextra -Werror)
target_link_libraries(print_frames PRIVATE regthaw::regthaw)
CMAKE
"$cmake" -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/project/build" >/dev/null
check_run "$work/project/build/print_frames"
# The static library, in a project of C alone.
sed -i 's/regthaw::regthaw)/regthaw::regthaw_static)/' "$work/project/CMakeLists.txt"
"$cmake" -S "$work/project" -B "$work/project/static" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/project/static" >/dev/null
check_run "$work/project/static/print_frames"

library=$(find "$prefix" -name 'libregthaw.so.1')
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | sed 's/@.*//' | sort)
others=$(echo "$exported" | grep -v '^regthaw_' || true)
[ -z "$others" ] || { echo "the library exports more than regthaw_ names: $others" >&2; exit 1; }
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || { echo "the library needs: $needed" >&2; exit 1; }
# Neither library needs the C++ runtime: of what it leaves for the linker to find (less what
# it defines itself), nothing is the C++ runtime's (the C library has __cxa_finalize and
# __cxa_atexit).
for built in "$library" "$(find "$prefix" -name 'libregthaw.a')"; do
    nm --defined-only "$built" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u >"$work/defined"
    nm -u "$built" | awk 'NF >= 2 { sub(/@.*/, "", $NF); print $NF }' | sort -u >"$work/undefined"
    runtime=$(comm -23 "$work/undefined" "$work/defined" |
        grep -E '^(_Z|__cxa|__gxx|_Unwind)' | grep -vE '^__cxa_(finalize|atexit)$' || true)
    [ -z "$runtime" ] || { echo "$built needs the C++ runtime: $runtime" >&2; exit 1; }
done

printf '#include <regthaw.h>\nint main() { return regthaw_register_width(0) == 8 ? 0 : 1; }\n' \
    >"$work/use.cpp"
c++ -std=c++98 -pedantic -Wall -Wextra -Werror -I"$prefix/include" "$work/use.cpp" \
    -L"$libdir" -lregthaw -o "$work/cxx"
LD_LIBRARY_PATH="$libdir" "$work/cxx"

# The static library keeps its inside to itself: every name that it defines for the linker
# is a regthaw_ name, or of its own namespace, or of the C++ library's templates that any
# program may instantiate alike. A program of C and one of C++ that give the inside's names
# meanings of their own link with it and keep them.
archive=$(find "$prefix" -name 'libregthaw.a')
strays=$(nm --defined-only -g "$archive" | awk 'NF == 3 { print $3 }' | sort -u |
    grep -vE '^(regthaw_|_ZN12regthaw_core|_ZNK12regthaw_core|_ZNSt|_ZNKSt|_ZSt|_ZN9__gnu_cxx|_ZNK9__gnu_cxx|_ZnwmPv$)' ||
    true)
[ -z "$strays" ] || { echo "libregthaw.a defines names of no namespace of its own: $strays" >&2; exit 1; }
cat >"$work/own_names.c" <<'C'
#include <regthaw.h>
#include <stdio.h>
/* Names that the library's inside uses, with other meanings here. */
unsigned block_rows = 3;
unsigned register_widths = 4;
int find_matches(int x) { return x + 1; }
int read_frame_count(void) { return 7; }
int reset_stream(void) { return 8; }
int main(int argc, char** argv) {
    unsigned char dump[64];
    unsigned char planes[28];
    size_t size, decoded = 0;
    FILE* file = fopen(argv[argc - 1], "rb");
    if (file == NULL) return 2;
    size = fread(dump, 1, sizeof dump, file);
    fclose(file);
    if (regthaw_decode(dump, size, planes, sizeof planes, &decoded) != REGTHAW_OK) return 3;
    return decoded == 2 && planes[27] == 13 && find_matches(1) == 2 && read_frame_count() == 7 &&
                   reset_stream() == 8 && block_rows == 3 && register_widths == 4
               ? 0 : 1;
}
C
cat >"$work/own_names.cpp" <<'CXX'
#include <regthaw.h>
#include <cstdio>
/* The inside's C++ names as a C++ program may have them. */
struct register_section { int n; };
struct packed_stream { int n; };
struct bit_reader { int n; };
int find_matches(register_section& s) { return s.n + 1; }
void reset_stream(packed_stream& s) { s.n = 5; }
bool reserve_bits_slowly(bit_reader& r, unsigned bits) { return r.n == static_cast<int>(bits); }
unsigned packed_dump_size_limit(unsigned short frames) { return frames + 1u; }
int main(int argc, char** argv) {
    unsigned char dump[64];
    unsigned char frames[28];
    size_t decoded = 0;
    std::FILE* file = std::fopen(argv[argc - 1], "rb");
    if (file == NULL) return 2;
    const size_t size = std::fread(dump, 1, sizeof dump, file);
    std::fclose(file);
    if (regthaw_decode_frames(dump, size, frames, sizeof frames, &decoded) != REGTHAW_OK) return 3;
    register_section s = {1};
    packed_stream p = {0};
    bit_reader r = {3};
    reset_stream(p);
    return decoded == 2 && frames[27] == 13 && find_matches(s) == 2 && p.n == 5 &&
                   reserve_bits_slowly(r, 3) && packed_dump_size_limit(1) == 2
               ? 0 : 1;
}
CXX
cc -std=c11 -Wall -Wextra -Werror -I"$prefix/include" "$work/own_names.c" "$archive" -o "$work/own_c"
"$work/own_c" "$source/examples/two-frames.prd" ||
    { echo "a C program's own names meet the static library's" >&2; exit 1; }
c++ -std=c++17 -Wall -Wextra -Werror -I"$prefix/include" "$work/own_names.cpp" "$archive" \
    -o "$work/own_cxx"
"$work/own_cxx" "$source/examples/two-frames.prd" ||
    { echo "a C++ program's own names meet the static library's" >&2; exit 1; }
echo "the installed library builds the example through pkg-config and find_package"
