#!/usr/bin/python3
"""SciPy figures beside the mat_filter_fir entries of bench/threads_bench.cpp.

scipy.ndimage.correlate of a 1024 x 1024 and a 4096 x 4096 image by a 7 x 7
filter (mode 'mirror', the nearest peer of mat_filter_fir's borders).
scipy.ndimage has no thread option: these are one-thread figures, to read
against the library at 1, 2, 4 and every core.  Prints the median of a few
runs.  Runs with Debian's /usr/bin/python3 (python3-scipy, python3-numpy).
"""

import numpy as np
import scipy
import scipy.ndimage

from _timing import median_seconds


def median_ms(fn, repeats):
    return median_seconds(fn, repeats) * 1e3


def main():
    rng = np.random.default_rng(1)
    print(f"SciPy {scipy.__version__}, scipy.ndimage.correlate, median of runs, one thread")
    weights = rng.uniform(-1, 1, (7, 7))
    for n in (1024, 4096):
        image = rng.uniform(-1, 1, (n, n))
        scipy.ndimage.correlate(image, weights, mode="mirror")
        t = median_ms(lambda: scipy.ndimage.correlate(image, weights, mode="mirror"), 5 if n > 2048 else 20)
        print(f"correlate {n} x {n} by 7 x 7: {t:9.2f} ms")


if __name__ == "__main__":
    main()
