# shellcheck shell=sh
# The YM2 file that examples/two-frames.prd converts to: the magic, then each register's
# number in both frames. Sourced by the install and package checks.
two_frames_output() {
    printf 'YM2!'
    for r in 0 1 2 3 4 5 6 7 8 9 10 11 12 13; do
        octal=$(printf '%03o' "$r")
        # The byte of that number, twice: the format is the point here.
        # shellcheck disable=SC2059
        printf "\\$octal\\$octal"
    done
}
