#!/usr/bin/python3
"""PyWavelets figures beside bench/wavelet_bench.cpp.

Forward (wavedec2), inverse (waverec2) and round trip of the 2D
biorthogonal 9/7 transform ('bior4.4', mode 'periodization', 5 levels) of
random matrices at the sizes of the C++ benchmark (512^2, 1024^2, 2048^2,
4096^2 and 1021 x 1531), and the 1D transform of 2^20 samples.  Prints the
best of a few runs in nanoseconds per pixel (per sample in 1D).  Runs with
Debian's /usr/bin/python3, which has python3-pywt and python3-numpy.
"""
import time

import numpy as np
import pywt

WAVELET = "bior4.4"
MODE = "periodization"
LEVELS = 5
SIZES = ((512, 512), (1024, 1024), (2048, 2048), (4096, 4096), (1021, 1531))


def best_ns(fn, count, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best * 1e9 / count


def main():
    rng = np.random.default_rng(1)
    print(f"PyWavelets {pywt.__version__}, {WAVELET}, mode {MODE}, {LEVELS} levels")
    for h, w in SIZES:
        m = rng.standard_normal((h, w))
        pixels = h * w
        repeats = 3 if pixels > 2048 * 2048 else 7
        coeffs = pywt.wavedec2(m, WAVELET, mode=MODE, level=LEVELS)
        fwd = best_ns(lambda: pywt.wavedec2(m, WAVELET, mode=MODE, level=LEVELS), pixels, repeats)
        inv = best_ns(lambda: pywt.waverec2(coeffs, WAVELET, mode=MODE), pixels, repeats)
        trip = best_ns(lambda: pywt.waverec2(pywt.wavedec2(m, WAVELET, mode=MODE, level=LEVELS), WAVELET, mode=MODE),
                       pixels, repeats)
        print(f"2D {h}x{w}: forward {fwd:7.2f} ns/pixel  inverse {inv:7.2f} ns/pixel  "
              f"round trip {trip:7.2f} ns/pixel")
    v = rng.standard_normal(1 << 20)
    c1 = pywt.wavedec(v, WAVELET, mode=MODE, level=LEVELS)
    fwd = best_ns(lambda: pywt.wavedec(v, WAVELET, mode=MODE, level=LEVELS), v.size, 5)
    inv = best_ns(lambda: pywt.waverec(c1, WAVELET, mode=MODE), v.size, 5)
    print(f"1D 2^20 samples: forward {fwd:7.2f} ns/sample  inverse {inv:7.2f} ns/sample")


if __name__ == "__main__":
    main()
