#!/usr/bin/python3
"""Prints the ziggurat tables used by qel_randn (random/mt19937.cpp).

256 strips of equal area v under f(x) = exp(-x^2/2): the right edges run
down from x_255 = R by x_i = sqrt(-2 ln(v / x_(i+1) + f(x_(i+1)))), the base
strip has the equivalent width q = zwn[0] * 2^32 and v = q f(R).  R is the tail
start 3.6554204190269 of qel_randn carried to more digits: with the short form
the recursion drifts by 1e-11 at the top strip, because it amplifies every
error in v over 254 steps.  Computed in 50-digit decimal arithmetic; every
double is the correctly rounded value, every bound the truncated integer.
"""
from decimal import Decimal, getcontext

getcontext().prec = 50
M = Decimal(2) ** 32
R = Decimal("3.655420419026942432")
ZWN0 = Decimal("9.1478851695481e-10")


def f(x):
    return (-x * x / 2).exp()


q = ZWN0 * M
v = q * f(R)
x = [Decimal(0)] * 256
x[255] = R
for i in range(254, 0, -1):
    x[i] = (-2 * (v / x[i + 1] + f(x[i + 1])).ln()).sqrt()

zkn = [int(R / q * M), 0] + [int(x[i - 1] / x[i] * M) for i in range(2, 256)]
zfn = [1.0] + [float(f(x[i])) for i in range(1, 256)]
zwn = [float(q / M)] + [float(x[i] / M) for i in range(1, 256)]


def emit(name, ctype, values, fmt, per_line):
    print(f"const {ctype} {name}[256] = {{")
    for k in range(0, 256, per_line):
        print("    " + " ".join(fmt(val) + "," for val in values[k:k + per_line]))
    print("};")


emit("zkn", "uint32_t", zkn, lambda u: f"{u}u", 6)
emit("zfn", "double", zfn, repr, 4)
emit("zwn", "double", zwn, repr, 4)
