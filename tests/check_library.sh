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
echo "the installed library builds the example through pkg-config and find_package"
