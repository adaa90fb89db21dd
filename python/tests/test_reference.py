"""The module gives the bits of the C functions for the same inputs and seed."""
import numpy as np

import qel
from conftest import same_bits


def test_every_result_is_the_c_functions_bits(reference):
    r = reference
    # The generator: the same stream as vec_new_rand / mat_new_randn.
    qel.seed(7)
    assert same_bits(qel.rand(5), r.vec())
    assert same_bits(qel.randn((3, 4)), r.mat())

    qel.seed(11)
    img = qel.randn((37, 53))
    x = qel.randn(1001)
    assert same_bits(qel.dwt2(img, "9/7", 3), r.mat())
    assert same_bits(qel.idwt2(img, "5/3", 2), r.mat())
    assert same_bits(qel.dwt(x, "9/7", 4), r.vec())
    assert same_bits(qel.idwt(x, "5/3", 3), r.vec())
    assert same_bits(qel.separable2(img, "9/7", 1), r.mat())
    assert same_bits(qel.iseparable2(img, "5/3", 2), r.mat())

    for n in (1000, 4096):
        parts = qel.randn((2, n))
        c = parts[0] + 1j * parts[1]
        assert same_bits(qel.fft(c), r.cvec())
        assert same_bits(qel.ifft(c), r.cvec())
        assert same_bits(qel.fzt(c, 0.99 + 0.05j), r.cvec())
        assert same_bits(qel.autocorr(c), r.cvec())
        assert same_bits(qel.conv(c, c[:100]), r.cvec())
        assert same_bits(qel.corr(c, c[:100]), r.cvec())

    kernel = qel.randn((3, 5))
    assert same_bits(qel.filter_fir(img, kernel, 2, 1), r.mat())
    a, b = qel.randn(50), qel.randn(17)
    assert same_bits(qel.conv(a, b), r.vec())

    code = qel.ConvolutionalCode([0o133, 0o171])
    bits = qel.rand(200) < 0.5
    assert same_bits(code.encode(bits), r.bvec())
    assert same_bits(code.decode(qel.randn((4, 100))), r.bvec())

    trellis = [[(s << 1) & 3 for s in range(4)], [((s << 1) | 1) & 3 for s in range(4)]]
    lik = qel.rand((2, 30))
    prior, initial, final = np.ones((2, 4)), np.eye(4)[0], np.ones(4)
    assert same_bits(qel.viterbi(lik, trellis, prior, initial, final), r.ivec())
    assert same_bits(qel.bcjr(lik, trellis, prior, initial, final), r.mat())
    loginit = np.array([0.0, -np.inf, -np.inf, -np.inf])
    assert same_bits(qel.logviterbi(np.log(lik), trellis, np.zeros((2, 4)), loginit, np.zeros(4)), r.ivec())

    P = r.mat()
    qel.rand((3, 3))  # the draws of P
    assert same_bits(qel.markov_stationary(P), r.vec())
    assert same_bits(np.array([qel.markov_entropy(P)]), r.vec())
    assert same_bits(np.array([qel.entropy(qel.rand(10))]), r.vec())
    data = (qel.rand(300) * 10).astype(np.int64) - 1
    assert same_bits(qel.histogram(data, 8), r.ivec())
    assert same_bits(qel.histogram_normalized(data, 8), r.vec())
    points = np.arange(-10.0, 11.0)
    law = qel.gg_pdf(points, 2.5, 1.3)
    assert same_bits(law, r.vec())
    assert same_bits(np.array(qel.gg_fit(law, points, 2.0, 2.0)), r.vec())
    assert r.done()
