"""Every error path: wrong types and shapes before the library, library
errors as qel.Error, library warnings as qel.Warning."""
import warnings

import numpy as np
import pytest

import qel

M = np.ones((4, 4))
V = np.ones(8)
TRELLIS = [[0, 2, 0, 2], [1, 3, 1, 3]]
LIK = np.ones((2, 5))
PRIOR = np.ones((2, 4))
INIT = np.eye(4)[0]
FINAL = np.ones(4)

TYPE_ERRORS = [
    lambda: qel.dwt("abc"),
    lambda: qel.dwt([1 + 2j, 3]),
    lambda: qel.dwt(None),
    lambda: qel.dwt(V, 97),
    lambda: qel.dwt(V, "9/7", 1.5),
    lambda: qel.dwt2([["a", "b"]]),
    lambda: qel.fft(["x"]),
    lambda: qel.fzt(V, "z"),
    lambda: qel.filter_fir(M, {"a": 1}, 0, 0),
    lambda: qel.histogram([0.5j], 3),
    lambda: qel.entropy(object()),
    lambda: qel.ConvolutionalCode("133"),
    lambda: qel.viterbi(LIK, [[0j]], PRIOR, INIT, FINAL),
    lambda: qel.rand("3"),
    lambda: qel.randn((2, 1.5)),
    lambda: qel.dwt(np.array(["a", 1], dtype=object)),
    lambda: qel.seed(-1),
    lambda: qel.seed(1.5),
    lambda: qel.read_pnm(3.5),
    lambda: qel.write_records("x", [V], 7),
]

VALUE_ERRORS = [
    lambda: qel.dwt(M),
    lambda: qel.dwt(V, "haar"),
    lambda: qel.dwt(V, "9/7", -1),
    lambda: qel.dwt(V, "9/7", 33),
    lambda: qel.idwt(M),
    lambda: qel.dwt2(V),
    lambda: qel.dwt2(np.ones((2, 2, 2))),
    lambda: qel.idwt2(M, "9/7", 40),
    lambda: qel.separable2(V),
    lambda: qel.subband(M, 0, 1),
    lambda: qel.subband(M, 1, 5),
    lambda: qel.fft(M),
    lambda: qel.conv(M, V),
    lambda: qel.filter_fir(M, np.ones((0, 3)), 0, 0),
    lambda: qel.filter_fir(M, np.ones((3, 3)), 3, 0),
    lambda: qel.filter_fir(M, np.ones((3, 3)), 0, -1),
    lambda: qel.ConvolutionalCode([[-1, 3]]),
    lambda: qel.ConvolutionalCode([5, 7], feedback=-2),
    lambda: qel.ConvolutionalCode([[1.5, 3]]),
    lambda: qel.ConvolutionalCode([5, 7]).decode(np.ones((3, 10))),
    lambda: qel.viterbi(LIK, [[0, 4, 0, 0], [1, 1, 1, 1]], PRIOR, INIT, FINAL),
    lambda: qel.viterbi(LIK, [[0, -2, 0, 0], [1, 1, 1, 1]], PRIOR, INIT, FINAL),
    lambda: qel.viterbi(np.ones((1, 5)), TRELLIS, PRIOR, INIT, FINAL),
    lambda: qel.viterbi(LIK, TRELLIS, np.ones((2, 3)), INIT, FINAL),
    lambda: qel.viterbi(LIK, TRELLIS, PRIOR, INIT[:3], FINAL),
    lambda: qel.viterbi(LIK, TRELLIS, PRIOR, INIT, FINAL[:3]),
    lambda: qel.viterbi(LIK, TRELLIS, PRIOR, INIT, None, [1, 2], np.ones((1, 4))),
    lambda: qel.viterbi(LIK, TRELLIS, PRIOR, INIT, None, [1], None),
    lambda: qel.viterbi(LIK, TRELLIS, PRIOR, INIT, FINAL, [1], np.ones((1, 4))),
    lambda: qel.bcjr(LIK, TRELLIS, PRIOR, INIT, None, [1], np.ones((1, 3))),
    lambda: qel.logviterbi(LIK, TRELLIS, PRIOR, INIT, FINAL[:2]),
    lambda: qel.histogram([1, 2], -1),
    lambda: qel.histogram([1.5], 3),
    lambda: qel.histogram([[1, 2]], 3),
    lambda: qel.gg_fit(V, V[:3], 1.0, 1.0),
    lambda: qel.gg_fit(V, V, 0.0, 1.0),
    lambda: qel.gg_fit(V, V, 1.0, np.nan),
    lambda: qel.randn(-1),
    lambda: qel.rand(2**70),
    lambda: qel.seed(2**32),
    lambda: qel.write_wav("unused.wav", V, 0),
    lambda: qel.write_wav("unused.wav", V, 8000, 33),
    lambda: qel.write_records("unused.bin", [V], "dvec"),
    lambda: qel.write_records("unused.bin", [V], "mat"),
    lambda: qel.write_records("unused.bin", [[300]], "bvec"),
    lambda: qel.write_records("unused.bin", [[2**31]], "ivec"),
    lambda: qel.read_records("unused.bin", "fmat"),
    lambda: qel.read_pnm("a\0b"),
]


@pytest.mark.parametrize("call", TYPE_ERRORS)
def test_type_errors(call, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("call", VALUE_ERRORS)
def test_value_errors(call, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError):
        call()
    assert not (tmp_path / "unused.wav").exists() and not (tmp_path / "unused.bin").exists()


def test_library_errors_raise_qel_error_with_the_message(tmp_path):
    assert issubclass(qel.Error, ValueError)
    with pytest.raises(qel.Error, match="generator row 0 and the feedback have no set bit"):
        qel.ConvolutionalCode([[0, 0]])
    with pytest.raises(qel.Error, match="has no input or no output"):
        qel.ConvolutionalCode(np.zeros((0, 2), dtype=int))
    with pytest.raises(qel.Error, match="need tables of more than"):
        qel.ConvolutionalCode([[1 << 23, 1]])
    with pytest.raises(qel.Error, match="^Numbers of columns and rows don't match"):
        qel.markov_stationary(np.ones((2, 3)))
    with pytest.raises(qel.Error):
        qel.markov_entropy(np.ones((3, 2)))
    path = tmp_path / "three.bits"
    qel.write_bits(path, [1, 0, 1])
    with pytest.raises(qel.Error, match="^Incorrect number of bits read from file"):
        qel.read_bits(path, 9)
    # The interpreter and the library go on after an error.
    assert qel.ConvolutionalCode([5, 7]).num_states == 4


def test_library_warnings_are_python_warnings():
    assert issubclass(qel.Warning, UserWarning)
    # A trellis on which no path reaches the end: the decoder warns.
    with pytest.warns(qel.Warning, match="no path has a probability above zero"):
        path = qel.viterbi(np.zeros((2, 3)), [[0, 1], [1, 0]], np.ones((2, 2)), [1.0, 0.0], [1.0, 1.0])
    assert list(path) == [-1, -1, -1]
    # A filter that turns warnings into errors stops the call with the warning.
    with warnings.catch_warnings():
        warnings.simplefilter("error", qel.Warning)
        with pytest.raises(qel.Warning):
            qel.viterbi(np.zeros((2, 3)), [[0, 1], [1, 0]], np.ones((2, 2)), [1.0, 0.0], [1.0, 1.0])


def test_missing_files_are_os_errors(tmp_path):
    missing = tmp_path / "missing"
    for call in (qel.read_pnm, qel.read_wav, qel.read_records, qel.read_bits):
        with pytest.raises(FileNotFoundError):
            call(missing)
    for call in (lambda p: qel.write_pnm(p, np.ones((2, 2))), lambda p: qel.write_wav(p, np.ones(4), 8000),
                 lambda p: qel.write_records(p, [np.ones(2)]), lambda p: qel.write_bits(p, [1])):
        with pytest.raises(FileNotFoundError):
            call(tmp_path / "no" / "such" / "dir")
