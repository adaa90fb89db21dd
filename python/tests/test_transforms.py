"""Round trips, agreement with PyWavelets and NumPy, and input forms."""
import threading

import numpy as np
import pytest

import qel
from conftest import same_bits

rng = np.random.default_rng(20)


@pytest.mark.parametrize("wavelet", ["9/7", "5/3"])
@pytest.mark.parametrize("shape,levels", [((1,), 0), ((17,), 5), ((1000,), 4), ((1024,), 10)])
def test_1d_round_trip(wavelet, shape, levels):
    x = rng.standard_normal(shape)
    np.testing.assert_allclose(qel.idwt(qel.dwt(x, wavelet, levels), wavelet, levels), x, rtol=0, atol=1e-12)


@pytest.mark.parametrize("wavelet", ["9/7", "5/3"])
@pytest.mark.parametrize("shape,levels", [((1, 1), 1), ((37, 53), 3), ((64, 64), 6), ((5, 300), 4)])
def test_2d_round_trips(wavelet, shape, levels):
    x = rng.standard_normal(shape)
    np.testing.assert_allclose(qel.idwt2(qel.dwt2(x, wavelet, levels), wavelet, levels), x, atol=1e-12)
    np.testing.assert_allclose(qel.iseparable2(qel.separable2(x, wavelet, levels), wavelet, levels), x, atol=1e-12)


def test_fourier_round_trip_and_numpy():
    for n in (1, 2, 7, 16, 1000, 4096, 100003):
        x = rng.standard_normal(n) + 1j * rng.standard_normal(n)
        X = qel.fft(x)
        ref = np.fft.fft(x)
        assert np.max(np.abs(X - ref)) <= 1e-12 * np.max(np.abs(ref)) * np.log2(n + 1)
        np.testing.assert_allclose(qel.ifft(X), x, atol=1e-12 * np.sqrt(n))
    x = rng.standard_normal(100003)
    ref = np.fft.ifft(x)
    assert np.max(np.abs(qel.ifft(x) - ref)) <= 1e-12 * np.max(np.abs(ref)) * 17


def test_fzt_is_the_dft_for_the_unit_root():
    x = rng.standard_normal(300) + 0j
    y = qel.fzt(x, np.exp(-2j * np.pi / 300))
    np.testing.assert_allclose(y, np.fft.fft(x), atol=1e-9)


def test_convolution_and_correlation_agree_with_numpy():
    a, b = rng.standard_normal(100), rng.standard_normal(37)
    assert same_bits(qel.conv([1.0, 2.0], [1.0, -1.0]), np.array([1.0, 1.0, -2.0]))
    np.testing.assert_allclose(qel.conv(a, b), np.convolve(a, b), atol=1e-12)
    np.testing.assert_allclose(qel.conv(a + 0j, b), np.convolve(a, b), atol=1e-12)
    # r[k] = sum a[j + k] conj(b[j]): numpy's full correlation from lag 0 on.
    full = np.correlate(a, b, "full")[len(b) - 1:]
    np.testing.assert_allclose(qel.corr(a, b).real, full[:100], atol=1e-12)
    np.testing.assert_allclose(qel.autocorr(a).real, np.correlate(a, a, "full")[99:], atol=1e-12)


def test_filter_fir_plain_loop():
    m, f = rng.standard_normal((9, 11)), rng.standard_normal((3, 3))
    r = qel.filter_fir(m, f, 1, 1)
    p = np.pad(m, 1, mode="reflect")  # mirror through the border sample
    expect = sum(f[l, k] * p[l:l + 9, k:k + 11] for k in range(3) for l in range(3))
    np.testing.assert_allclose(r, expect, atol=1e-12)


def _interior_agrees(ours, theirs, margin):
    ours, theirs = ours[margin:-margin, margin:-margin], theirs[margin:-margin, margin:-margin]
    # The library's 9/7 lifting constants have ten significant digits (K =
    # 1.149604398), PyWavelets' bior4.4 filters sixteen: they agree to that.
    return np.max(np.abs(ours - theirs)) <= 1e-7 * np.max(np.abs(theirs))


def test_dwt_agrees_with_pywavelets_bior44_inside():
    pywt = pytest.importorskip("pywt")
    x = rng.standard_normal(512)
    lo, hi = np.split(qel.dwt(x, "9/7", 1), 2)
    cA, cD = pywt.dwt(x, "bior4.4", mode="periodization")
    assert np.max(np.abs(lo[8:-8] - cA[8:-8])) <= 1e-7 * np.max(np.abs(cA))
    assert np.max(np.abs(hi[8:-8] + cD[8:-8])) <= 1e-7 * np.max(np.abs(cD))

    levels = 3
    image = rng.standard_normal((256, 256))
    c = qel.dwt2(image, "9/7", levels)
    w = pywt.wavedec2(image, "bior4.4", mode="periodization", level=levels)
    n = 256 >> levels
    assert _interior_agrees(c[:n, :n], w[0], 12)
    for level in range(1, levels + 1):
        horizontal, vertical, diagonal = w[levels - level + 1]
        assert _interior_agrees(qel.subband(c, level, 3), -horizontal, 12)
        assert _interior_agrees(qel.subband(c, level, 1), -vertical, 12)
        assert _interior_agrees(qel.subband(c, level, 2), diagonal, 12)


def test_subband_blocks_of_an_odd_size():
    c = np.arange(7 * 11.0).reshape(7, 11)
    # Level 1 splits 7 x 11 at row 4 and column 6; level 2 splits 4 x 6 at 2, 3.
    assert same_bits(qel.subband(c, 1, 1), c[:4, 6:])
    assert same_bits(qel.subband(c, 1, 2), c[4:, 6:])
    assert same_bits(qel.subband(c, 1, 3), c[4:, :6])
    assert same_bits(qel.subband(c, 2, 4), c[:2, :3])
    assert same_bits(qel.subband(c, 2, 2), c[2:4, 3:6])


def test_coding_round_trip_and_noise():
    code = qel.ConvolutionalCode([0o133, 0o171])
    assert (code.k, code.n, code.memory, code.num_states) == (1, 2, 6, 64)
    bits = (rng.random(500) < 0.5).astype(np.uint8)
    coded = code.encode(bits)
    assert coded.dtype == np.uint8 and coded.shape == (1000,)
    # BPSK over Gaussian noise; log-likelihood of each label per step.
    sigma = 0.6
    received = (1 - 2.0 * coded) + sigma * rng.standard_normal(1000)
    pairs = received.reshape(-1, 2)
    labels = np.array([[(L >> 1) & 1, L & 1] for L in range(4)])
    symbols = 1 - 2.0 * labels
    loglik = -((pairs[None, :, :] - symbols[:, None, :]) ** 2).sum(axis=2) / (2 * sigma**2)
    assert same_bits(code.decode(loglik), bits)


def test_statistics_known_values():
    assert qel.entropy([0.5, 0.25, 0.25]) == 1.5
    assert same_bits(qel.histogram([0, 1, 1, 3, 7, -2], 4), np.array([1, 2, 0, 1]))
    np.testing.assert_array_equal(qel.histogram_normalized([0, 1, 1, 3], 4), [0.25, 0.5, 0, 0.25])
    P = np.array([[0.9, 0.5], [0.1, 0.5]])
    pi = qel.markov_stationary(P)
    np.testing.assert_allclose(pi, [5 / 6, 1 / 6], rtol=1e-12)
    assert qel.markov_entropy(np.eye(2)) == 0.0
    x = np.arange(-20.0, 21.0)
    law = qel.gg_pdf(x, 3.0, 1.5)
    assert abs(law.sum() - 1) < 1e-12
    alpha, beta = qel.gg_fit(law, x, 2.0, 2.0)
    assert abs(alpha - 3.0) < 0.2 and abs(beta - 1.5) < 0.2


def test_random_stream_is_repeatable():
    qel.seed(5489)
    a = qel.randn((4, 5))
    u = qel.rand()
    qel.seed(5489)
    assert same_bits(qel.randn(20).reshape(4, 5), a)
    assert qel.rand() == u
    assert isinstance(u, float) and 0 <= u < 1


# ---- Input forms: strided, Fortran order, float32, integers, lists ----

def _variants(x):
    yield np.asfortranarray(x)
    big = np.zeros((x.shape[0] * 2,) + x.shape[1:]) if x.ndim == 1 else np.zeros((x.shape[0] * 2, x.shape[1] * 3))
    if x.ndim == 1:
        big[::2] = x
        yield big[::2]
        yield x[::-1].copy()[::-1]
    else:
        big[::2, ::3] = x
        yield big[::2, ::3]
        yield x.T.copy().T
    yield x.tolist()


REAL_2D = [
    lambda m: qel.dwt2(m, "9/7", 2),
    lambda m: qel.idwt2(m, "5/3", 2),
    lambda m: qel.separable2(m, "9/7", 1),
    lambda m: qel.iseparable2(m, "9/7", 1),
    lambda m: qel.filter_fir(m, [[0.5, -1.0], [2.0, 0.25], [1.0, 3.0]], 1, 2),
    lambda m: qel.filter_fir([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], m, 5, 7),
    lambda m: qel.subband(m, 1, 2),
    lambda m: qel.markov_stationary(m),
]
REAL_1D = [
    lambda v: qel.dwt(v, "9/7", 3),
    lambda v: qel.idwt(v, "5/3", 3),
    lambda v: qel.fft(v),
    lambda v: qel.ifft(v),
    lambda v: qel.conv(v, v[:5]),
    lambda v: qel.corr(v, v[:5]),
    lambda v: qel.autocorr(v),
    lambda v: qel.gg_pdf(v, 1.0, 2.0),
    lambda v: qel.entropy(np.abs(v)),
]


@pytest.mark.parametrize("fn", REAL_2D)
def test_2d_input_forms_give_the_contiguous_result(fn):
    x = np.round(rng.random((12, 12)) * 64) / 64  # exact in float32
    expect = fn(x.copy())
    before = x.copy()
    for v in _variants(x):
        assert same_bits(np.asarray(fn(v)), np.asarray(expect))
    assert same_bits(np.asarray(fn(x.astype(np.float32))), np.asarray(expect))
    assert same_bits(x, before)


@pytest.mark.parametrize("fn", REAL_1D)
def test_1d_input_forms_give_the_contiguous_result(fn):
    x = np.round(rng.random(40) * 64) / 64
    expect = fn(x.copy())
    before = x.copy()
    for v in _variants(x):
        assert same_bits(np.asarray(fn(v)), np.asarray(expect))
    assert same_bits(np.asarray(fn(x.astype(np.float32))), np.asarray(expect))
    assert same_bits(np.asarray(fn((x * 64).astype(np.int64))), np.asarray(fn(x * 64)))
    assert same_bits(x, before)


def test_object_arrays_and_numpy_integers():
    x = np.array([1, 2.5, 3, -4], dtype=object)
    assert same_bits(qel.dwt(x), qel.dwt(x.astype(float)))
    assert same_bits(qel.fft(np.array([1, 2j], dtype=object)), qel.fft([1, 2j]))
    qel.seed(3)
    a = qel.randn((np.int64(2), np.int32(3)))
    qel.seed(3)
    assert same_bits(qel.randn([2, 3]), a)
    assert qel.histogram(np.array([1, 1], dtype=np.uint16), np.int64(3)).tolist() == [0, 2, 0]


def test_results_own_their_memory():
    x = rng.standard_normal(64)
    for r in (qel.dwt(x), qel.fft(x), qel.dwt2(x.reshape(8, 8)), qel.histogram([1, 2], 3)):
        assert r.flags.owndata and r.flags.writeable and r.base is None


# ---- Threads: the GIL is released, results stay the same ----

def test_threads_transform_at_once():
    images = [rng.standard_normal((96, 80)) for _ in range(4)]
    signals = [rng.standard_normal(n) + 0j for n in (1000, 4096, 100003, 777)]
    code = qel.ConvolutionalCode([0o133, 0o171])
    loglik = rng.standard_normal((4, 2000))
    expect = [(qel.dwt2(m, "9/7", 4), qel.fft(s), code.decode(loglik)) for m, s in zip(images, signals)]
    results = [None] * 4
    errors = []

    def work(i):
        try:
            for _ in range(5):
                got = (qel.dwt2(images[i], "9/7", 4), qel.fft(signals[i]), code.decode(loglik))
                assert all(same_bits(a, b) for a, b in zip(got, expect[i]))
            results[i] = True
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and all(results)
