"""libqel from Python and NumPy.

Wavelets (dwt, idwt, dwt2, idwt2, subband, separable2, iseparable2),
Fourier transforms and filtering (fft, ifft, fzt, conv, corr, autocorr,
filter_fir), channel coding (ConvolutionalCode, viterbi, logviterbi, bcjr),
source statistics (entropy, histogram, histogram_normalized,
markov_stationary, markov_entropy, gg_pdf, gg_fit), the library's random
generator (seed, rand, randn) and its file formats (read_pnm, write_pnm,
read_wav, write_wav, read_records, write_records, read_bits, write_bits).

Arrays go in as anything NumPy converts to float64 (complex128 where
complex), in any memory order, and are never modified; results are new
arrays.  A library error raises qel.Error (a ValueError); a library warning
is issued as qel.Warning.
"""
from ._qel import (  # noqa: F401
    ConvolutionalCode,
    Error,
    Warning,
    __version__,
    autocorr,
    bcjr,
    conv,
    corr,
    dwt,
    dwt2,
    entropy,
    fft,
    filter_fir,
    fzt,
    gg_fit,
    gg_pdf,
    histogram,
    histogram_normalized,
    idwt,
    idwt2,
    ifft,
    iseparable2,
    logviterbi,
    markov_entropy,
    markov_stationary,
    rand,
    randn,
    read_bits,
    read_pnm,
    read_records,
    read_wav,
    seed,
    separable2,
    subband,
    viterbi,
    write_bits,
    write_pnm,
    write_records,
    write_wav,
)

__all__ = [name for name in dir() if not name.startswith("_")]
