#!/bin/sh
# Builds the regthaw Python package's extension for Debian's own Python 3 into a folder of
# the build's, as setup.py builds it for pip, and runs its tests there with pytest; then
# installs it with pip into a virtual environment there, from a copy of the sources.
#   check_python.sh source-folder build-folder regfreeze
set -eu
source="$1"
build="$2/python"
python=/usr/bin/python3
rm -rf "$build"
mkdir -p "$build"
cd "$source"
"$python" setup.py -q build_ext --build-lib "$build/lib" --build-temp "$build/temp" >"$build/build.log" 2>&1 ||
    { cat "$build/build.log" >&2; exit 1; }
cp python/regthaw/__init__.py python/regthaw/__init__.pyi python/regthaw/py.typed "$build/lib/regthaw/"
cd "$build"
PYTHONPATH="$build/lib" REGTHAW_EXAMPLES_DIR="$source/examples" REGFREEZE_BINARY="$3" "$python" -m pytest -q -p no:cacheprovider \
    "$source/tests/python"

# As users install it: pip into a virtual environment that sees Debian's packages, from a
# copy of the sources, so that nothing is written into the checkout.
copy="$build/source"
mkdir -p "$copy"
cp -r "$source/setup.py" "$source/pyproject.toml" "$source/python" "$source/packed" "$source/common" \
    "$source/include" "$source/tunes" "$source/app" "$copy/"
"$python" -m venv --system-site-packages "$build/venv"
(cd "$copy" && "$build/venv/bin/pip" install -q --no-build-isolation --no-index .) >"$build/pip.log" 2>&1 ||
    { cat "$build/pip.log" >&2; exit 1; }
cd "$build"
"$build/venv/bin/python" -c 'import regthaw, sys; sys.exit(regthaw.encode([[0] * 14]) != b"\1\0\0\0")'
echo "pip installs the package, and it passes its tests"
