#!/usr/bin/python3
"""The qel Python module against PyWavelets, NumPy and SciPy, call overhead
included.

- qel.dwt2 + qel.idwt2 (9/7, five levels) against pywt.wavedec2 +
  pywt.waverec2 ('bior4.4', mode 'symmetric') at 512 x 512 and 1024 x 1024;
- qel.fft against numpy.fft.fft and scipy.fft.fft at 2^16 and 100003 values;
- ConvolutionalCode.decode (64 states, rate 1/2) against a plain-Python
  Viterbi decoder of the same code;
- four threads calling qel.dwt2 at once against the same four calls one
  after another (the module releases the GIL while the library computes).

Everything but the thread comparison runs pinned to one core.  Prints the
best of several runs.  Needs the module built (cmake --build --preset
default, which `make bench` does); runs with Debian's /usr/bin/python3.
"""
import os
import sys
import threading
import time

for var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "build", "python"))

import numpy as np  # noqa: E402

try:
    import qel  # noqa: E402
except ImportError as e:
    print(f"python_module.py: the qel module is not built ({e}); run cmake --build --preset default")
    sys.exit(0)


def best(fn, repeats):
    t = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - t0)
    return t


def pin(cpus):
    try:
        os.sched_setaffinity(0, cpus)
    except (AttributeError, OSError):
        pass


def wavelets():
    import pywt

    rng = np.random.default_rng(1)
    print("2D wavelet, forward + inverse, 5 levels (ms; best of runs)")
    print(f"{'size':>10} {'qel 9/7':>10} {'pywt bior4.4':>13} {'ratio':>7}")
    for n in (512, 1024):
        m = rng.standard_normal((n, n))
        repeats = 7 if n == 512 else 5
        t_qel = best(lambda: qel.idwt2(qel.dwt2(m, "9/7", 5), "9/7", 5), repeats)
        t_pywt = best(lambda: pywt.waverec2(pywt.wavedec2(m, "bior4.4", mode="symmetric", level=5), "bior4.4",
                                            mode="symmetric"), repeats)
        print(f"{n:>5}x{n:<4} {t_qel * 1e3:>10.2f} {t_pywt * 1e3:>13.2f} {t_pywt / t_qel:>6.1f}x")


def fourier():
    import scipy.fft

    rng = np.random.default_rng(2)
    print("\nFFT of complex values (us; best of runs)")
    print(f"{'length':>8} {'qel.fft':>10} {'numpy.fft':>10} {'scipy.fft':>10}")
    for n in (1 << 16, 100003):
        x = rng.standard_normal(n) + 1j * rng.standard_normal(n)
        times = [best(lambda f=f: f(x), 20) for f in (qel.fft, np.fft.fft, scipy.fft.fft)]
        print(f"{n:>8} " + " ".join(f"{t * 1e6:>10.0f}" for t in times))


def python_viterbi(loglik, code):
    """Viterbi search of a feed-forward rate-1/n code, in plain Python: the
    baseline a user without a compiled decoder would write."""
    S = code.num_states
    memory = code.memory
    gens = [int(g) for g in code.generators[0]]
    n = len(gens)
    nxt = [[0, 0] for _ in range(S)]
    lab = [[0, 0] for _ in range(S)]
    for s in range(S):
        for u in (0, 1):
            reg = (u << memory) | s
            label = 0
            for j, g in enumerate(gens):
                label |= (bin(reg & g).count("1") & 1) << (n - 1 - j)
            nxt[s][u] = reg >> 1
            lab[s][u] = label
    steps = len(loglik[0])
    cols = [[loglik[L][t] for L in range(len(loglik))] for t in range(steps)]
    metric = [0.0] + [-float("inf")] * (S - 1)
    back = []
    for t in range(steps):
        col = cols[t]
        new = [-float("inf")] * S
        choice = [0] * S
        for s in range(S):
            ms = metric[s]
            if ms == -float("inf"):
                continue
            for u in (0, 1):
                m = ms + col[lab[s][u]]
                d = nxt[s][u]
                if m > new[d]:
                    new[d] = m
                    choice[d] = (s << 1) | u
        metric = new
        back.append(choice)
    state = max(range(S), key=lambda s: metric[s])
    bits = []
    for choice in reversed(back):
        bits.append(choice[state] & 1)
        state = choice[state] >> 1
    return bits[::-1]


def coding():
    rng = np.random.default_rng(3)
    code = qel.ConvolutionalCode([0o133, 0o171])
    steps = 2000
    loglik = rng.standard_normal((4, steps))
    t_qel = best(lambda: code.decode(loglik), 20)
    ll = loglik.tolist()
    t_py = best(lambda: python_viterbi(ll, code), 2)
    print("\nViterbi decoding, 64-state rate-1/2 code (octal 133, 171), 2000 steps")
    print(f"  ConvolutionalCode.decode {t_qel * 1e3:8.3f} ms  ({steps / t_qel / 1e6:6.2f} Mbit/s)")
    print(f"  plain Python Viterbi     {t_py * 1e3:8.1f} ms  ({steps / t_py / 1e6:6.4f} Mbit/s)"
          f"  -> {t_py / t_qel:.0f}x")


def threads():
    rng = np.random.default_rng(4)
    images = [rng.standard_normal((1024, 1024)) for _ in range(4)]
    calls = 4  # per image, so that each thread's first allocations weigh little

    def one(m):
        for _ in range(calls):
            qel.dwt2(m, "9/7", 5)

    def serial():
        for m in images:
            one(m)

    def parallel():
        ts = [threading.Thread(target=one, args=(m,)) for m in images]
        for t in ts:
            t.start()
        for t in ts:
            t.join()

    def measured(fn):
        # Best wall time of several runs, with the processor time of that run:
        # their ratio is the number of cores busy at once (at most 1 while
        # the GIL is held).
        runs = []
        for _ in range(5):
            c0, t0 = time.process_time(), time.perf_counter()
            fn()
            runs.append((time.perf_counter() - t0, time.process_time() - c0))
        return min(runs)

    t_serial, c_serial = measured(serial)
    t_parallel, c_parallel = measured(parallel)
    n = 4 * calls
    print(f"\nqel.dwt2 (1024x1024, 9/7, 5 levels), {n} calls on four images")
    print(f"  one after another {t_serial * 1e3:8.1f} ms  ({c_serial / t_serial:.2f} cores busy)")
    print(f"  four threads      {t_parallel * 1e3:8.1f} ms  ({c_parallel / t_parallel:.2f} cores busy)"
          f"  -> {t_serial / t_parallel:.2f}x")


def main():
    print(f"qel {qel.__version__}, NumPy {np.__version__}; AMD EPYC, 8 cores (shared, loaded machine)")
    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    if cpus:
        pin({cpus[0]})
    wavelets()
    fourier()
    coding()
    if cpus:
        pin(set(cpus))  # the thread comparison: every core the process may use
    threads()


if __name__ == "__main__":
    main()
