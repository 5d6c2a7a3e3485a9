#!/bin/sh
# The project's one style and its linters, Debian's and one from npm: clang-format on every C
# and C++ source, flake8 on the Python, mypy on the package's stubs
# and stubtest holding them to the module as built, shellcheck on the scripts, and eslint
# (pinned in tests/lint's lockfile, installed with npm ci into the build) on the page's
# JavaScript and its tests.
#   check_style.sh source-folder build-folder clang-format [python-package-built]
set -eu
source="$1"
build="$2"
work="$build/lint-check"
rm -rf "$work"
mkdir -p "$work"

cd "$source"
find app bench common convert examples include packed python sound tests tunes web \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -exec "$3" --dry-run -Werror {} +
flake8 --max-line-length 120 python tests examples bench setup.py
mypy --strict --cache-dir "$work/mypy" python/regthaw/__init__.pyi
if [ "${4:-}" = python-package-built ]; then
    (cd "$work" && PYTHONPATH="$build/python" /usr/bin/python3 -m mypy.stubtest regthaw)
fi
shellcheck bench/compare-* tools/* .ci/run tests/*.sh tests/fuzz/*.sh

cp tests/lint/package.json tests/lint/package-lock.json tests/lint/eslint.config.mjs "$work/"
(cd "$work" && npm ci --ignore-scripts --no-audit --no-fund >npm.log 2>&1) ||
    { cat "$work/npm.log" >&2; exit 1; }
REGTHAW_SOURCE="$source" "$work/node_modules/.bin/eslint" --config "$work/eslint.config.mjs" \
    web/*.js bench/*.mjs tests/web/*.mjs tests/web/browser/*.mjs tests/lint/*.mjs
echo "the sources pass their linters"
