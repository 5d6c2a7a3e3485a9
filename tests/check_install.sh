#!/bin/sh
# Installs a build into a temporary prefix and converts the two-frame example both ways
# with the installed tools.
#   check_install.sh cmake build-folder source-folder
set -eu
cmake="$1"
build="$2"
source="$3"
. "$source/tests/two_frames_output.sh"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/regthaw bin/regfreeze bin/regsound share/man/man1/regthaw.1 share/man/man1/regfreeze.1 \
    share/man/man1/regsound.1; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
for tool in regthaw regfreeze regsound; do
    [ -x "$prefix/bin/$tool" ] || { echo "bin/$tool is not executable" >&2; exit 1; }
done

two_frames_output >"$prefix/expected.ym"
out=$("$prefix/bin/regthaw" "$source/examples/two-frames.prd" "$prefix/two-frames.ym")
[ -z "$out" ] || { echo "the installed tool printed: $out" >&2; exit 1; }
cmp "$prefix/expected.ym" "$prefix/two-frames.ym"
out=$("$prefix/bin/regfreeze" "$prefix/two-frames.ym" "$prefix/again.prd")
[ -z "$out" ] || { echo "the installed regfreeze printed: $out" >&2; exit 1; }
"$prefix/bin/regthaw" "$prefix/again.prd" "$prefix/again.ym"
cmp "$prefix/expected.ym" "$prefix/again.ym"
out=$("$prefix/bin/regsound" "$source/examples/two-frames.prd" "$prefix/two-frames.wav")
[ -z "$out" ] || { echo "the installed regsound printed: $out" >&2; exit 1; }
[ "$(head -c 4 "$prefix/two-frames.wav")" = RIFF ] || { echo "regsound wrote no WAV file" >&2; exit 1; }
echo "installed into a prefix and converted the example both ways"
