#!/usr/bin/env python3
"""Times two commands in pairs, the order within each pair chosen at random, and prints
the median wall time of each and the median of the per-pair ratios.

    paired_runs.py RUNS -- BASELINE... -- CANDIDATE...
"""
import random
import statistics
import subprocess
import sys
import time


def timed(argv):
    start = time.perf_counter_ns()
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter_ns() - start


def main():
    args = sys.argv[1:]
    runs = int(args[0])
    split = args.index("--", 2)
    baseline, candidate = args[2:split], args[split + 1:]
    rng = random.Random(1)
    for _ in range(max(runs // 10, 5)):  # warm the caches
        timed(baseline)
        timed(candidate)
    base_times, cand_times, ratios = [], [], []
    for _ in range(runs):
        if rng.random() < 0.5:
            b = timed(baseline)
            c = timed(candidate)
        else:
            c = timed(candidate)
            b = timed(baseline)
        base_times.append(b)
        cand_times.append(c)
        ratios.append(c / b)
    print(f"baseline {statistics.median(base_times) / 1e6:.3f} ms  "
          f"candidate {statistics.median(cand_times) / 1e6:.3f} ms  "
          f"ratio {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
