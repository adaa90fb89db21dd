"""The documented interface: docstrings and type stubs agree with the module."""
import ast
import os
import re

import qel

STUB = os.path.join(os.path.dirname(qel.__file__), "__init__.pyi")


def _stub_signatures():
    tree = ast.parse(open(STUB).read())
    found = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = [a.arg for a in node.args.args]
        elif isinstance(node, ast.ClassDef) and node.name == "ConvolutionalCode":
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name != "__init__" and not item.decorator_list:
                    found["ConvolutionalCode." + item.name] = [a.arg for a in item.args.args][1:]
                elif isinstance(item, ast.FunctionDef) and item.name == "__init__":
                    found["ConvolutionalCode"] = [a.arg for a in item.args.args][1:]
    return found


def _doc_parameters(doc):
    first = doc.strip().splitlines()[0]
    inside = re.match(r"[\w.]+\((.*?)\)( ->|$)", first).group(1)
    return [p.split("=")[0].strip() for p in inside.split(",") if p.strip()]


def test_every_function_has_a_signature_an_example_and_a_stub():
    stubs = _stub_signatures()
    public = [n for n in qel.__all__ if callable(getattr(qel, n)) and n not in ("Error", "Warning")]
    names = public + ["ConvolutionalCode.encode", "ConvolutionalCode.decode"]
    assert set(stubs) == set(names)
    for name in names:
        obj = qel
        for part in name.split("."):
            obj = getattr(obj, part)
        doc = obj.__doc__
        assert doc.startswith(name.split(".")[-1] + "("), name
        assert "Example: " in doc, name
        assert _doc_parameters(doc) == stubs[name], name
