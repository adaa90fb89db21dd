import qel


def test_imports():
    assert qel.__version__
