#!/bin/sh
# Builds the page's WebAssembly module (the web preset, into a folder of this build's),
# makes what the native tools give for every packed dump of the fuzz corpus and the
# examples (regthaw's YM2 file or its message, print_section_bits' counts, and regfreeze's
# dump of that YM2 file) and for every tune of its reader corpora (regfreeze's dump and what
# it says, as it is and retuned), and runs the module's tests under node, which hold the
# module to them.
#   check_web.sh source-folder build-folder regthaw regfreeze print_section_bits corpus render_dump
#                regsound
set -eu
source="$1"
build="$2"
work="$build/web-check"
rm -rf "$work"
mkdir -p "$work/dumps" "$work/tunes"
(cd "$source" && cmake --preset web -B "$build/web" >"$work/configure.log" 2>&1 &&
    cmake --build "$build/web" >"$work/build.log" 2>&1) ||
    { cat "$work/configure.log" "$work/build.log" >&2; exit 1; }

for dump in "$6"/decode/* "$source"/examples/*.prd; do
    name=$(basename "$dump" .prd)
    cp "$dump" "$work/dumps/$name.prd"
    out="$work/dumps/$name"
    if "$3" "$dump" "$out.ym" >"$out.message" 2>&1; then
        "$4" "$out.ym" "$out.frozen" >/dev/null
    fi
    # A cut dump's counts end in its status, and the program then exits 1.
    "$5" "$dump" >"$out.bits" || [ -s "$out.bits" ]
done
for kind in ym psg vtx vgm; do
    for tune in "$6/$kind"/*; do
        name="$kind-$(basename "$tune")"
        cp "$tune" "$work/tunes/$name.tune"
        if "$4" "$tune" "$work/tunes/$name.prd" >"$work/tunes/$name.said"; then
            "$3" "$work/tunes/$name.prd" "$work/tunes/$name.ym"
        fi
        "$4" --clock 1000000 --rate 60 "$tune" "$work/tunes/$name.retuned.prd" \
            >"$work/tunes/$name.retuned.said" || true
    done
done
# The files at the readers' edges, each with regfreeze's dump or message for its options; and
# a dump whose name is longer than a narrow window is wide.
"${PYTHON:-/usr/bin/python3}" "$source/tests/web/make_edge_files.py" "$work/edge"
for tune in "$work/edge"/*.tune; do
    name="${tune%.tune}"
    # shellcheck disable=SC2046
    if "$4" $(cat "$name.options") "$tune" "$name.prd" >"$name.said"; then
        "$3" "$name.prd" "$name.ym"
    fi
done
long="$work/long-name"
mkdir -p "$long"
cp "$source/examples/demo-tune.prd" \
    "$long/a-tune-whose-name-goes-on-and-on-past-the-width-of-any-narrow-window-and-then-some.prd"
export REGTHAW_EDGE="$work/edge" REGTHAW_LONG_NAME="$long"

# The library's samples of the demo tune, natively, for each output and two sample rates.
mkdir -p "$work/sound"
for rate in 48000 44100; do
    for output in 0 1 2 3; do
        "$7" "$source/examples/demo-tune.prd" "$rate" "$output" >"$work/sound/demo-$rate-$output.f32"
    done
done
"$7" "$source/examples/demo-tune.prd" 48000 1 2 >"$work/sound/demo-48000-1-mute-2.f32"
# regsound's WAV files of the demo tune: float, 16-bit, and each voice's.
"$8" --format f32 "$source/examples/demo-tune.prd" "$work/sound/demo-f32.wav"
"$8" "$source/examples/demo-tune.prd" "$work/sound/demo.wav"
"$8" --voices "$source/examples/demo-tune.prd" "$work/sound/demo.wav"
# A YM3b file of 100 frames that loops to frame 40 (voice A a step higher each frame), and
# regsound's samples of it with its loop played once more.
"${PYTHON:-/usr/bin/python3}" -c '
import struct, sys
n = 100
frames = [[(200 + 3 * f) & 255, (200 + 3 * f) >> 8, 0, 0, 0, 0, 0, 0x3E, 15, 0, 0, 0, 0, 0xFF] for f in range(n)]
planes = bytes(frames[f][r] for r in range(14) for f in range(n))
sys.stdout.buffer.write(b"YM3b" + planes + struct.pack("<I", 40))' >"$work/sound/looped.ym"
"$8" --loops 1 --format f32 "$work/sound/looped.ym" "$work/sound/looped-f32.wav"
export REGTHAW_SOUND="$work/sound"

# An archive of 1 KiB that unpacks to a YM3! file of 30 MiB, for the module to run out of
# memory on.
{ printf 'YM3!'; head -c 31457280 /dev/zero; } >"$work/huge.ym"
(cd "$work" && lha aq huge.lzh huge.ym)
export REGTHAW_HUGE_ARCHIVE="$work/huge.lzh"
export REGTHAW_WASM="$build/web/page/regthaw.wasm" REGTHAW_EXPECTED="$work/dumps" \
    REGTHAW_TUNES="$work/tunes" REGTHAW_PAGE="$build/web/page" REGTHAW_SHOTS="$work/shots"
node --test "$source/tests/web/module.test.mjs"

# The page in a real browser: playwright-core as the lockfile pins it, installed into this
# build's folder, driving Debian's chromium.
browser="$work/browser"
mkdir -p "$browser" "$REGTHAW_SHOTS"
cp "$source/tests/web/browser/package.json" "$source/tests/web/browser/package-lock.json" "$browser/"
(cd "$browser" && npm ci --ignore-scripts --no-audit --no-fund >"$work/npm.log" 2>&1) ||
    { cat "$work/npm.log" >&2; exit 1; }
cp "$source/tests/web/browser/page.test.mjs" "$browser/"
node --test "$browser/page.test.mjs"
