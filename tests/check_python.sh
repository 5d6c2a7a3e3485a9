#!/bin/sh
# Runs the regthaw Python package's tests with pytest, under Debian's own Python 3, against
# the package as the build made it (build-folder/python, the module that the Debian package
# ships); then builds it with pip, as users install it, into a virtual environment there,
# from a copy of the sources. Sanitized: the tests alone, the sanitizers' runtime (from the
# compiler that built the module) loaded into the interpreter, which is not built with it.
#   check_python.sh source-folder build-folder regfreeze plain|sanitized compiler render_dump
set -eu
source="$1"
package="$2/python"
work="$2/python-check"
way="$4"
python=/usr/bin/python3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
if [ "$way" = sanitized ]; then
    # Python keeps its objects to the end, which the leak check would report; its own
    # allocator is set aside, so that ASan sees every block of memory; allocations too large
    # for memory fail as they do without ASan, with MemoryError. UBSan's
    # runtime comes with ASan's.
    LD_PRELOAD="$("$5" -print-file-name=libasan.so) $("$5" -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 PYTHONMALLOC=malloc \
    PYTHONPATH="$package" REGTHAW_EXAMPLES_DIR="$source/examples" REGFREEZE_BINARY="$3" RENDER_DUMP_BINARY="$6" \
        "$python" -m pytest -q -p no:cacheprovider "$source/tests/python"
    echo "the package passes its tests under the sanitizers"
    exit 0
fi
PYTHONPATH="$package" REGTHAW_EXAMPLES_DIR="$source/examples" REGFREEZE_BINARY="$3" \
    RENDER_DUMP_BINARY="$6" "$python" -m pytest -q -p no:cacheprovider "$source/tests/python"

# As users install it: pip into a virtual environment that sees Debian's packages, from a
# copy of the sources, so that nothing is written into the checkout.
copy="$work/source"
mkdir -p "$copy"
cp -r "$source/setup.py" "$source/pyproject.toml" "$source/python" "$source/packed" "$source/common" "$source/cmake" "$source/convert" "$source/sound" \
    "$source/include" "$source/tunes" "$copy/"
"$python" -m venv --system-site-packages "$work/venv"
(cd "$copy" && "$work/venv/bin/pip" install -q --no-build-isolation --no-index .) >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; exit 1; }
"$work/venv/bin/python" - "$source/examples/demo-tune.prd" <<'PY'
import sys
import regthaw
assert regthaw.__file__.startswith(sys.prefix), regthaw.__file__
dump = open(sys.argv[1], "rb").read()
assert regthaw.encode(regthaw.decode(dump)) == dump
PY
echo "the package passes its tests, and pip installs it"
