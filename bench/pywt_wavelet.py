#!/usr/bin/python3
"""PyWavelets figures beside bench/wavelet_bench.cpp.

Forward and inverse 2D biorthogonal 9/7 transform ('bior4.4', mode
'symmetric', 5 levels) of random 1024 x 1024 and 4096 x 4096 matrices, and
the 1D transform of 2^20 samples.  Prints the best of a few runs in
nanoseconds per pixel (per sample in 1D).  Runs with Debian's
/usr/bin/python3, which has python3-pywt and python3-numpy.
"""
import time

import numpy as np
import pywt


def best_ns(fn, count, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e9 / count


def main():
    rng = np.random.default_rng(1)
    print(f"PyWavelets {pywt.__version__}, bior4.4, mode symmetric, 5 levels")
    for n in (1024, 4096):
        m = rng.standard_normal((n, n))
        repeats = 5 if n == 1024 else 3
        coeffs = pywt.wavedec2(m, "bior4.4", mode="symmetric", level=5)
        fwd = best_ns(lambda: pywt.wavedec2(m, "bior4.4", mode="symmetric", level=5), n * n, repeats)
        inv = best_ns(lambda: pywt.waverec2(coeffs, "bior4.4", mode="symmetric"), n * n, repeats)
        trip = best_ns(lambda: pywt.waverec2(pywt.wavedec2(m, "bior4.4", mode="symmetric", level=5),
                                             "bior4.4", mode="symmetric"), n * n, repeats)
        print(f"2D {n}x{n}: forward {fwd:7.2f} ns/pixel  inverse {inv:7.2f} ns/pixel  round trip {trip:7.2f} ns/pixel")
    v = rng.standard_normal(1 << 20)
    c1 = pywt.wavedec(v, "bior4.4", mode="symmetric", level=5)
    fwd = best_ns(lambda: pywt.wavedec(v, "bior4.4", mode="symmetric", level=5), v.size, 5)
    inv = best_ns(lambda: pywt.waverec(c1, "bior4.4", mode="symmetric"), v.size, 5)
    print(f"1D 2^20 samples: forward {fwd:7.2f} ns/sample  inverse {inv:7.2f} ns/sample")


if __name__ == "__main__":
    main()
