"""Timing shared by the comparison scripts of bench/ (a module, not a script)."""

import statistics
import time


def median_seconds(fn, repeats):
    """The median wall-clock time of `repeats` calls of fn, in seconds."""
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)
