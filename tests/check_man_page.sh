#!/bin/sh
# Renders the manual page with groff's man macros and every warning turned on; fails on
# any warning or error.
#   check_man_page.sh page
set -eu
page="$1"
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed (Debian package groff-base)" >&2
    exit 1
fi
warnings=$(groff -man -ww -z "$page" 2>&1) || {
    echo "$warnings"
    exit 1
}
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
echo "$page renders without warnings"
