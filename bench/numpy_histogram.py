#!/usr/bin/python3
"""numpy.bincount figures beside the histograms of bench/source_bench.cpp.

Counts (numpy.bincount) and relative frequencies (bincount / length) of 10^7
int32 symbols over 256 values, uniform and peaked (a two-sided geometric law
around 128 with p = 0.3, the same laws as the C++ benchmark).  Prints the
median of five runs in milliseconds, wall-clock and process CPU time (the
benchmark's "Time" and "CPU" columns).  Runs with Debian's /usr/bin/python3,
which has python3-numpy.
"""
import statistics
import time

import numpy as np

LENGTH = 10_000_000
SYMBOLS = 256


def median_ms(fn, repeats=5):
    wall, cpu = [], []
    for _ in range(repeats):
        t0, c0 = time.perf_counter(), time.process_time()
        fn()
        wall.append(time.perf_counter() - t0)
        cpu.append(time.process_time() - c0)
    return f"{statistics.median(wall) * 1e3:7.2f} ms (CPU {statistics.median(cpu) * 1e3:7.2f} ms)"


def main():
    rng = np.random.default_rng(2024)
    laws = {
        "uniform": rng.integers(0, SYMBOLS, LENGTH, dtype=np.int32),
        "peaked": (128 + np.minimum(rng.geometric(0.3, LENGTH) - 1, 127)
                   * np.where(rng.random(LENGTH) < 0.5, -1, 1)).astype(np.int32),
    }
    print(f"numpy {np.__version__}, 10^7 int32 symbols over {SYMBOLS} values")
    for name, data in laws.items():
        counts = median_ms(lambda: np.bincount(data, minlength=SYMBOLS))
        freqs = median_ms(lambda: np.bincount(data, minlength=SYMBOLS) / data.size)
        print(f"{name:8s}: bincount {counts}  bincount / length {freqs}")


if __name__ == "__main__":
    main()
