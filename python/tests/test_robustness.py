"""No input ends the interpreter.

Every function gets, in place of each of its arguments in turn, empty, NaN,
infinite, huge, negative, wrongly shaped and non-numeric values.  A child
interpreter makes all the calls, naming each before it starts it; any
exception is a fine answer, but the child must reach the end and exit
normally.
"""
import os
import subprocess
import sys
import textwrap

import qel

CHILD = textwrap.dedent(
    r'''
    import os, sys, warnings
    import numpy as np
    import qel

    warnings.simplefilter("ignore")
    nan, inf = float("nan"), float("inf")
    V = np.linspace(-1.0, 1.0, 16)
    M = np.outer(V[:6], V[:5])
    T = [[0, 2, 0, 2], [1, 3, 1, 3]]
    path = os.path.join(os.getcwd(), "file")
    qel.write_records(path, [V])

    ARRAYS = [np.array([]), np.zeros((0, 0)), np.zeros((3, 0)), np.zeros((0, 3)), np.full(16, nan),
              np.full((6, 5), nan), np.full((6, 5), inf), np.full(16, -inf), np.full((4, 4), 1e308),
              np.full(16, -1e308), -np.ones((4, 4)), -np.ones(8), np.ones((2, 2, 2)), np.float64(5.0),
              "abc", None, [1, "a"], [[1, 2], [3]], np.array(["x"]), np.array([object()]),
              np.full((2, 4), 2**62, dtype=np.int64), np.full(8, -2**63, dtype=np.int64),
              np.full((2, 3), 2**64 - 1, dtype=np.uint64), np.ones(1), np.ones((1, 1)), [[0.5j]]]
    INTS = [-1, 0, 1, 2**31 - 1, 2**31, -2**31, 2**63, 10**30, nan, 1.5, "1", None]
    FLOATS = [nan, inf, -inf, 0.0, -1.0, 1e308, 1e-320, "x", None, 1j]
    STRINGS = ["", "x" * 1000, "9/7\0", None, 3]
    PATHS = ["", "/nonexistent/dir/file", "/", "a\0b", None, 3, b"\xff\xfe", path]
    KINDS = {"a": ARRAYS, "i": INTS, "f": FLOATS, "s": STRINGS, "p": PATHS}

    code = qel.ConvolutionalCode([5, 7])
    CALLS = [
        ("dwt", qel.dwt, [("a", V), ("s", "9/7"), ("i", 3)]),
        ("idwt", qel.idwt, [("a", V), ("s", "5/3"), ("i", 3)]),
        ("dwt2", qel.dwt2, [("a", M), ("s", "9/7"), ("i", 2)]),
        ("idwt2", qel.idwt2, [("a", M), ("s", "5/3"), ("i", 2)]),
        ("subband", qel.subband, [("a", M), ("i", 1), ("i", 2)]),
        ("separable2", qel.separable2, [("a", M), ("s", "9/7"), ("i", 1)]),
        ("iseparable2", qel.iseparable2, [("a", M), ("s", "9/7"), ("i", 2)]),
        ("fft", qel.fft, [("a", V)]),
        ("ifft", qel.ifft, [("a", V)]),
        ("fzt", qel.fzt, [("a", V), ("f", 0.9)]),
        ("conv", qel.conv, [("a", V), ("a", V[:3])]),
        ("corr", qel.corr, [("a", V), ("a", V[:3])]),
        ("autocorr", qel.autocorr, [("a", V)]),
        ("filter_fir", qel.filter_fir, [("a", M), ("a", M[:3, :3]), ("i", 1), ("i", 1)]),
        ("ConvolutionalCode", qel.ConvolutionalCode, [("a", [5, 7]), ("i", 0)]),
        ("encode", code.encode, [("a", V > 0)]),
        ("decode", code.decode, [("a", np.zeros((4, 8)))]),
        ("viterbi", qel.viterbi, [("a", np.ones((2, 5))), ("a", T), ("a", np.ones((2, 4))), ("a", np.eye(4)[0]),
                                  ("a", np.ones(4))]),
        ("viterbi_side", qel.viterbi, [("a", np.ones((2, 5))), ("a", T), ("a", np.ones((2, 4))),
                                       ("a", np.eye(4)[0]), ("a", None), ("a", [1, 3]), ("a", np.ones((2, 4)))]),
        ("logviterbi", qel.logviterbi, [("a", np.zeros((2, 5))), ("a", T), ("a", np.zeros((2, 4))),
                                        ("a", [0, -inf, -inf, -inf]), ("a", np.zeros(4))]),
        ("bcjr", qel.bcjr, [("a", np.ones((2, 5))), ("a", T), ("a", np.ones((2, 4))), ("a", np.eye(4)[0]),
                            ("a", np.ones(4))]),
        ("bcjr_side", qel.bcjr, [("a", np.ones((2, 5))), ("a", T), ("a", np.ones((2, 4))), ("a", np.eye(4)[0]),
                                 ("a", None), ("a", [0, 5, 9]), ("a", np.ones((3, 4)))]),
        ("entropy", qel.entropy, [("a", V)]),
        ("histogram", qel.histogram, [("a", [0, 1, 2]), ("i", 4)]),
        ("histogram_normalized", qel.histogram_normalized, [("a", [0, 1, 2]), ("i", 4)]),
        ("markov_stationary", qel.markov_stationary, [("a", np.eye(3))]),
        ("markov_entropy", qel.markov_entropy, [("a", np.eye(3))]),
        ("gg_pdf", qel.gg_pdf, [("a", V), ("f", 1.0), ("f", 2.0)]),
        ("gg_fit", qel.gg_fit, [("a", np.full(16, 1 / 16)), ("a", V), ("f", 1.0), ("f", 2.0)]),
        ("seed", qel.seed, [("i", 5)]),
        ("rand", qel.rand, [("i", 3)]),
        ("randn", qel.randn, [("i", 3)]),
        ("rand_shape", qel.rand, [("a", (2, 3))]),
        ("read_pnm", qel.read_pnm, [("p", path)]),
        ("write_pnm", qel.write_pnm, [("p", path + ".pgm"), ("a", M)]),
        ("read_wav", qel.read_wav, [("p", path)]),
        ("write_wav", qel.write_wav, [("p", path + ".wav"), ("a", M), ("i", 8000), ("i", 16)]),
        ("write_records", qel.write_records, [("p", path + ".bin"), ("a", [V]), ("s", "vec")]),
        ("read_records", qel.read_records, [("p", path), ("s", "vec")]),
        ("read_bits", qel.read_bits, [("p", path), ("i", 8)]),
        ("write_bits", qel.write_bits, [("p", path + ".bits"), ("a", [1, 0])]),
    ]
    # Valid requests of many gigabytes: counts of 2**31 - 1 symbols, 2**31 random values.
    SKIP = {(name, 1, 2**31 - 1) for name in ("histogram", "histogram_normalized")}
    SKIP |= {(name, 0, n) for name in ("rand", "randn") for n in (2**31 - 1, 2**31)}

    for name, fn, args in CALLS:
        good = [value for _, value in args]
        for position, (kind, _) in enumerate(args):
            for bad in KINDS[kind]:
                if type(bad) is int and (name, position, bad) in SKIP:
                    continue
                call = list(good)
                call[position] = bad
                print(name, position, repr(bad)[:60], flush=True)
                try:
                    fn(*call)
                except Exception:
                    pass
    print("done", flush=True)
    '''
)


def test_no_input_ends_the_interpreter(tmp_path):
    env = dict(os.environ)
    package_dir = os.path.dirname(os.path.dirname(os.path.abspath(qel.__file__)))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (package_dir, env.get("PYTHONPATH")) if p)
    child = subprocess.run([sys.executable, "-c", CHILD], cwd=tmp_path, capture_output=True, text=True,
                           timeout=600, env=env)
    last = child.stdout.strip().splitlines()[-1:] or ["(nothing)"]
    assert child.returncode == 0 and last == ["done"], (
        f"the interpreter ended with status {child.returncode} after the call: {last[0]}\n{child.stderr[-3000:]}")
