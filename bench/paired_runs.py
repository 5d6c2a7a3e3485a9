#!/usr/bin/env python3
"""Times two commands in pairs, the order within each pair chosen at random, and prints
the median wall time of each (named by its program) and the median of the per-pair
ratios, the candidate's time over the baseline's.

    paired_runs.py RUNS [--new BASELINE_OUTPUT CANDIDATE_OUTPUT] -- BASELINE... -- CANDIDATE...

With --new, each command's output file is removed before each of its runs (untimed), so
that every run creates its output instead of replacing it.
"""
import os
import random
import statistics
import subprocess
import sys
import time


def timed(argv, output=None):
    if output is not None and os.path.exists(output):
        os.remove(output)
    start = time.perf_counter_ns()
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter_ns() - start


def main():
    args = sys.argv[1:]
    runs = int(args[0])
    outputs = (None, None)
    rest = args[1:]
    if rest[0] == "--new":
        outputs = (rest[1], rest[2])
        rest = rest[3:]
    split = rest.index("--", 1)
    baseline, candidate = rest[1:split], rest[split + 1:]
    rng = random.Random(1)
    for _ in range(max(runs // 10, 5)):  # warm the caches
        timed(baseline, outputs[0])
        timed(candidate, outputs[1])
    base_times, cand_times, ratios = [], [], []
    for _ in range(runs):
        if rng.random() < 0.5:
            b = timed(baseline, outputs[0])
            c = timed(candidate, outputs[1])
        else:
            c = timed(candidate, outputs[1])
            b = timed(baseline, outputs[0])
        base_times.append(b)
        cand_times.append(c)
        ratios.append(c / b)
    print(f"{os.path.basename(baseline[0])} {statistics.median(base_times) / 1e6:.3f} ms, "
          f"{os.path.basename(candidate[0])} {statistics.median(cand_times) / 1e6:.3f} ms, "
          f"ratio {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
