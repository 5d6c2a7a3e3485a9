#!/bin/sh
# Installs a build into a temporary prefix and converts the two-frame example with the
# installed tool.
#   check_install.sh cmake build-folder source-folder
set -eu
cmake="$1"
build="$2"
source="$3"
. "$source/tests/two_frames_output.sh"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/regthaw share/man/man1/regthaw.1; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/regthaw" ] || { echo "bin/regthaw is not executable" >&2; exit 1; }

two_frames_output >"$prefix/expected.ym"
out=$("$prefix/bin/regthaw" "$source/examples/two-frames.prd" "$prefix/two-frames.ym")
[ -z "$out" ] || { echo "the installed tool printed: $out" >&2; exit 1; }
cmp "$prefix/expected.ym" "$prefix/two-frames.ym"
echo "installed into a prefix and converted the example"
