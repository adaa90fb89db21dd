"""Shared helpers of the qel module's tests."""
import os
import struct
import subprocess

import numpy as np
import pytest


class RecordReader:
    """Reads the little-endian binary records of io/binfile.h, independently
    of the module's own reader."""

    def __init__(self, data):
        self.data = data
        self.at = 0

    def _count(self):
        (n,) = struct.unpack_from("<i", self.data, self.at)
        self.at += 4
        return n

    def _take(self, dtype, count):
        a = np.frombuffer(self.data, dtype=dtype, count=count, offset=self.at).copy()
        self.at += a.nbytes
        return a

    def vec(self):
        return self._take("<f8", self._count())

    def ivec(self):
        return self._take("<i4", self._count()).astype(np.int64)

    def bvec(self):
        return self._take("u1", self._count())

    def cvec(self):
        return self._take("<f8", 2 * self._count()).view(np.complex128)

    def mat(self):
        h = self._count()
        w = self._count()
        return self._take("<f8", h * w).reshape(h, w)

    def done(self):
        return self.at == len(self.data)


@pytest.fixture(scope="session")
def reference(tmp_path_factory):
    """The C functions' results written by qel_python_reference."""
    program = os.environ.get("QEL_PYTHON_REFERENCE")
    if not program:
        pytest.skip("QEL_PYTHON_REFERENCE is not set (run through ctest)")
    path = tmp_path_factory.mktemp("reference") / "reference.bin"
    subprocess.run([program, str(path)], check=True)
    return RecordReader(path.read_bytes())


def same_bits(a, b):
    """Equal shapes, dtypes' values and every bit (NaN payloads included)."""
    a = np.ascontiguousarray(a)
    b = np.ascontiguousarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


@pytest.fixture
def data_dir():
    return os.path.join(os.environ.get("QEL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")), "data")
