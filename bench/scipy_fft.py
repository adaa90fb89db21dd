#!/usr/bin/python3
"""NumPy and SciPy figures beside bench/fft_bench.cpp.

numpy.fft.fft and scipy.fft.fft of complex vectors of 2^10 .. 2^20, 1000,
4097 and 100003 points; scipy.signal.fftconvolve of 2^16 by 2^10 and of
10^6 by 100 complex values;
scipy.ndimage.correlate of a 1024 x 1024 image by a 7 x 7 filter (mode
'mirror').  Prints the median of a few runs, one thread.  Runs with Debian's
/usr/bin/python3, which has python3-scipy and python3-numpy.
"""

import numpy as np
import scipy
import scipy.fft
import scipy.ndimage
import scipy.signal

from _timing import median_seconds


def median_us(fn, repeats):
    return median_seconds(fn, repeats) * 1e6


def main():
    rng = np.random.default_rng(1)
    print(f"NumPy {np.__version__}, SciPy {scipy.__version__}, median of runs, one thread")
    lengths = (1 << 10, 1 << 12, 1 << 14, 1 << 16, 1 << 18, 1 << 20, 1000, 4097, 100003)
    for name, fft in (("numpy.fft", np.fft.fft), ("scipy.fft", lambda x: scipy.fft.fft(x, workers=1))):
        for n in lengths:
            x = rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)
            fft(x)
            repeats = max(5, min(2000, int(2e6 / n)))
            t = median_us(lambda: fft(x), repeats)
            print(f"{name} {n:8d} points: {t:10.2f} us  {t * 1e3 / n:7.2f} ns/point")
    for m, n, label in ((1 << 16, 1 << 10, "2^16 by 2^10"), (10**6, 100, "10^6 by 100")):
        a = rng.uniform(-1, 1, m) + 1j * rng.uniform(-1, 1, m)
        b = rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)
        t = median_us(lambda: scipy.signal.fftconvolve(a, b), 20)
        print(f"fftconvolve {label}: {t / 1e3:8.3f} ms")
    image = rng.uniform(0, 255, (1024, 1024))
    taps = rng.uniform(0, 1, (7, 7))
    t = median_us(lambda: scipy.ndimage.correlate(image, taps, mode="mirror"), 10)
    print(f"ndimage.correlate 1024x1024 by 7x7: {t / 1e3:8.3f} ms")


if __name__ == "__main__":
    main()
