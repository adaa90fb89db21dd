#!/usr/bin/python3
"""NumPy figures beside bench/parse_bench.cpp.

The same texts as the C++ benchmark: 10^6 doubles printed with '%.17g'
between brackets, read with numpy.fromstring(sep=' '), and a 1000 x 1000
matrix printed with '%.17g', one row per line, read with numpy.loadtxt and
with numpy.fromstring.  The values come from the same 64-bit LCG.  Prints the
median of five runs in milliseconds and nanoseconds per element.  Runs with
Debian's /usr/bin/python3, which has python3-numpy.
"""
import io
import warnings

import numpy as np

from _timing import median_seconds

MASK = (1 << 64) - 1


def values(n):
    x = 12345
    out = []
    for _ in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) & MASK
        out.append(((x >> 11) * 2.0 ** -53 - 0.5) * 2000.0)
    return out


def median_ms(fn, repeats=5):
    return median_seconds(fn, repeats) * 1e3


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    n = 1000000
    vec_text = "[" + " ".join("%.17g" % v for v in values(n)) + "]"
    inner = vec_text[1:-1]
    ms = median_ms(lambda: np.fromstring(inner, sep=" "))
    print(f"numpy {np.__version__}")
    print(f"fromstring, vector of 10^6: {ms:8.1f} ms {ms * 1e6 / n:7.1f} ns/element")

    m = values(n)
    rows = "\n".join(" ".join("%.17g" % v for v in m[i * 1000:(i + 1) * 1000]) for i in range(1000))
    ms = median_ms(lambda: np.loadtxt(io.StringIO(rows)), repeats=3)
    print(f"loadtxt, 1000 x 1000 matrix:  {ms:8.1f} ms {ms * 1e6 / n:7.1f} ns/element")
    ms = median_ms(lambda: np.fromstring(rows, sep=" ").reshape(1000, 1000))
    print(f"fromstring, 1000 x 1000:      {ms:8.1f} ms {ms * 1e6 / n:7.1f} ns/element")


if __name__ == "__main__":
    main()
