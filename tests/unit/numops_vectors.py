#!/usr/bin/env python3
"""Writes numops_vectors.inc: expected OCINumber bytes of the arithmetic,
mathematical, rounding and shift calls, computed from the values themselves
with Python's decimal module and mpmath (independent of the C++ code).

    python3 tests/unit/numops_vectors.py > tests/unit/numops_vectors.inc

Model of the results:
- encoding: value = sum d(k) * 100^(e-k), at most 20 base-100 digits;
  positive exponent byte 193 + e, digit d + 1; negative 62 - e, 101 - d and
  the terminator 102 after fewer than 20 digits; e above 62 is the infinity
  of the sign.
- calculator results (arithmetic, mathematical functions) carry at most 160
  fraction digits (products and quotients rounded half up there), become
  infinite at 10^160, and are rounded half up to 20 base-100 digits; positive
  results below 10^-128 and negative ones below 10^-130 become zero.
- sine and cosine are rounded half up to 38 decimals first; the tangent is
  the rounded sine over the rounded cosine.
- rounding, truncation and precision work on decimal places (half up, away
  from zero); the shift truncates to 20 base-100 digits and gives zero
  below 10^-130.
"""
import random
from decimal import ROUND_DOWN, ROUND_FLOOR, ROUND_HALF_UP, Decimal, getcontext

import mpmath

getcontext().prec = 600
mpmath.mp.dps = 260
SEED = 20250611

PLUS_INF = [2, 255, 101]
MINUS_INF = [1, 0]
ZERO = [1, 128]
Q160 = Decimal(1).scaleb(-160)


def encode(v, fit="round", pos_floor=-65, neg_floor=-65):
    """Bytes of the value v (Decimal)."""
    if v == 0:
        return ZERO
    neg = v < 0
    m = abs(v)
    e = m.adjusted() // 2
    t = m.scaleb(2 * (19 - e))  # the first 20 base-100 digits are the integer part
    q = int(t.to_integral_value(ROUND_FLOOR))
    if fit == "round" and t - q >= Decimal("0.5"):
        q += 1
    if q == 100 ** 20:
        q = 100 ** 19
        e += 1
    digits = []
    for _ in range(20):
        digits.append(q % 100)
        q //= 100
    digits.reverse()
    while digits[-1] == 0:
        digits.pop()
    if e > 62:
        return MINUS_INF if neg else PLUS_INF
    if e < (neg_floor if neg else pos_floor):
        return ZERO
    if neg:
        body = [62 - e] + [101 - d for d in digits]
        if len(digits) < 20:
            body.append(102)
    else:
        body = [193 + e] + [d + 1 for d in digits]
    return [len(body)] + body


def calc_result(v):
    """Bytes of a calculator result (exact value v, or 'inf' / '-inf')."""
    if v == "inf":
        return PLUS_INF
    if v == "-inf":
        return MINUS_INF
    v = v.quantize(Q160, ROUND_HALF_UP) if v.adjusted() < 200 else v
    if abs(v) >= Decimal(10) ** 160:
        return MINUS_INF if v < 0 else PLUS_INF
    return encode(v, "round", pos_floor=-64, neg_floor=-65)


def value_of(text):
    """The value a text stands for once stored (20 base-100 digits, truncated)."""
    v = Decimal(text)
    if v == 0:
        return v
    e = abs(v).adjusted() // 2
    return v.quantize(Decimal(1).scaleb(2 * (e - 19)), ROUND_DOWN) if abs(v).adjusted() > -200 else v


def plain(v):
    """Decimal text as getNumberFromStr reads it."""
    s = format(v, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s or "0"


def random_number(rng, ndigits):
    digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(ndigits - 1))
    point = rng.randint(-6, ndigits + 2)
    v = Decimal(digits).scaleb(point - ndigits)
    if rng.random() < 0.5:
        v = -v
    return value_of(plain(v))


def row(*fields):
    out = []
    for f in fields:
        if isinstance(f, list):
            out.append("{" + ", ".join(str(b) for b in f) + "}")
        elif isinstance(f, str):
            out.append('"' + f + '"')
        else:
            out.append(str(f))
    return "    {" + ", ".join(out) + "},"


# ---- arithmetic --------------------------------------------------------------------

def arith(op, a, b):
    if op == "add":
        return a + b
    if op == "sub":
        return a - b
    if op == "mul":
        return (a * b).quantize(Q160, ROUND_HALF_UP) if (a * b).adjusted() > -400 else Decimal(0)
    if op == "div":
        q = a / b
        return q.quantize(Q160, ROUND_HALF_UP) if q.adjusted() > -400 else Decimal(0)
    if op == "mod":
        return a % b  # sign of the dividend
    raise ValueError(op)


def arith_rows(rng):
    rows = []
    specials = [
        ("add", "1.5", "2.25"), ("div", "1", "3"), ("div", "2", "3"), ("mod", "-7", "3"),
        ("mod", "7", "-3"), ("mod", "7.5", "2"), ("mod", "1", "0.3"), ("div", "-7", "2"),
        ("mul", "1" + "0" * 100, "1" + "0" * 100), ("mul", "-" + "1" + "0" * 100, "1" + "0" * 100),
        ("add", "9" * 40 + "0" * 86, "9" * 40 + "0" * 86), ("sub", "-" + "9" * 40 + "0" * 86, "9" * 40 + "0" * 86),
        ("mul", "0." + "0" * 64 + "1", "0." + "0" * 64 + "1"),
        ("mul", "-0." + "0" * 64 + "1", "0." + "0" * 64 + "1"),
        ("mul", "0." + "0" * 99 + "1", "0." + "0" * 99 + "1"),
        ("div", "1", "7"), ("div", "22", "7"), ("sub", "1", "1"), ("add", "-5", "5"),
        ("add", "99999999999999999999999999999999999999.99", "0.01"),
        ("sub", "100000000000000000000000000000000000000", "0.5"),
        ("mul", "12345678901234567890", "98765432109876543210"),
        ("div", "1", "0.0000000000000000000000000000001"),
        ("mod", "123456789012345678901234567890", "97"),
    ]
    for op, a, b in specials:
        rows.append((op, plain(value_of(a)), plain(value_of(b))))
    while len(rows) < 24 + 5 * 30:
        a = random_number(rng, rng.choice([10, 38]))
        b = random_number(rng, rng.choice([10, 38]))
        for op in ("add", "sub", "mul", "div", "mod"):
            rows.append((op, plain(a), plain(b)))
    out = []
    for op, a, b in rows:
        out.append(row(op, a, b, calc_result(arith(op, Decimal(a), Decimal(b)))))
    return out


# ---- mathematical functions ---------------------------------------------------------

def mp(text):
    return mpmath.mpf(text)


def dec(x):
    return Decimal(mpmath.nstr(x, 240, min_fixed=-400, max_fixed=400))


def round38(v):
    return v.quantize(Decimal(1).scaleb(-38), ROUND_HALF_UP)


def math_value(fn, a, b):
    x = mp(a)
    if fn == "sin":
        return round38(dec(mpmath.sin(x)))
    if fn == "cos":
        return round38(dec(mpmath.cos(x)))
    if fn == "tan":
        s, c = round38(dec(mpmath.sin(x))), round38(dec(mpmath.cos(x)))
        if c == 0:
            return "inf" if s > 0 else "-inf"
        return (s / c).quantize(Q160, ROUND_HALF_UP)
    if fn in ("asin", "acos", "atan", "sinh", "cosh", "tanh", "exp", "ln", "sqrt"):
        f = {"asin": mpmath.asin, "acos": mpmath.acos, "atan": mpmath.atan, "sinh": mpmath.sinh,
             "cosh": mpmath.cosh, "tanh": mpmath.tanh, "exp": mpmath.exp, "ln": mpmath.ln,
             "sqrt": mpmath.sqrt}[fn]
        r = f(x)
        if abs(r) >= mpmath.mpf(10) ** 160:
            return "inf" if r > 0 else "-inf"
        return dec(r)
    if fn == "ceil":
        return Decimal(a).to_integral_value(rounding="ROUND_CEILING")
    if fn == "floor":
        return Decimal(a).to_integral_value(rounding=ROUND_FLOOR)
    y = mp(b)
    if fn == "atan2":
        return dec(mpmath.atan2(x, y))
    if fn == "log":  # log base a of b
        return dec(mpmath.ln(y) / mpmath.ln(x))
    if fn == "power":
        r = mpmath.power(x, y)
        if abs(r) >= mpmath.mpf(10) ** 160:
            return "inf" if r > 0 else "-inf"
        return dec(r)
    if fn == "intpow":
        r = Decimal(a) ** int(b)
        if abs(r) >= Decimal(10) ** 160:
            return "inf" if r > 0 else "-inf"
        return r
    raise ValueError(fn)


def math_rows():
    cases = []
    for x in ["0.5", "1", "-1", "2", "3", "10", "100", "-0.0000000001", "0.1234567890123456789",
              "1.5707963267948966192313216916397514421", "-7.25"]:
        for fn in ("sin", "cos", "tan", "atan", "sinh", "cosh", "tanh", "exp"):
            cases.append((fn, x, ""))
    for x in ["0.5", "-0.5", "1", "-1", "0.9999", "0.00001", "-0.70710678118654752440084436210484903928"]:
        cases += [("asin", x, ""), ("acos", x, "")]
    for x in ["2", "10", "0.5", "1", "0." + "0" * 99 + "1", "1" + "0" * 100, "123.456",
              "99999999999999999999999999999999999999.99"]:
        cases += [("ln", x, ""), ("sqrt", x, "")]
    for x in ["-1.5", "1.5", "2", "-2", "0.5", "-0.5", "123456789.000000001"]:
        cases += [("ceil", x, ""), ("floor", x, "")]
    cases += [("exp", "290", ""), ("exp", "291", ""), ("exp", "-300", ""), ("exp", "369", ""),
              ("exp", "-369", ""), ("tanh", "400", ""), ("tanh", "-400", ""), ("sinh", "-400", "")]
    cases += [("atan2", y, x) for y, x in [("1", "-1"), ("-1", "-1"), ("1", "2"), ("-3", "0.5"),
                                          ("0", "-2"), ("2.5", "1000000")]]
    cases += [("log", b, x) for b, x in [("2", "8"), ("10", "1000"), ("10", "2"), ("0.5", "3"),
                                        ("3", "0.001"), ("7", "7")]]
    cases += [("power", x, y) for x, y in [("2", "0.5"), ("10", "-2"), ("2", "10"), ("-2", "3"),
                                          ("-2", "4"), ("1.5", "2.5"), ("0", "3"), ("0", "0"),
                                          ("5", "0"), ("10", "130")]]
    cases += [("intpow", x, n) for x, n in [("2", "10"), ("3", "6"), ("2", "-1"), ("5", "1"),
                                           ("7", "0"), ("1.1", "100"), ("-2", "3"), ("10", "125"),
                                           ("10", "126"), ("0.1", "129"), ("-10", "-3")]]
    out = []
    for fn, a, b in cases:
        out.append(row(fn, a, b, calc_result(math_value(fn, a, b))))
    return out


# ---- rounding, truncation, precision, shift ---------------------------------------------

def byte_op_numbers(rng):
    nums = ["99.995", "-0.0005", "999", "-95", "123.456", "0.5", "-0.5", "9" * 40,
            "-9999999999999999999999999999999999999.9", "0.00012345678901234567890123456789012345678"]
    nums = [plain(value_of(n)) for n in nums]
    while len(nums) < 14:
        nums.append(plain(random_number(rng, rng.choice([10, 38, 40]))))
    return nums


def place_rows(nums):
    out = []
    for t in nums:
        v = Decimal(t)
        top = v.adjusted()
        low = v.as_tuple().exponent
        for d in range(-top - 2, -low + 2):  # every decimal place around the digits
            q = Decimal(1).scaleb(-d)
            r = v.quantize(q, ROUND_HALF_UP) if d >= 0 else (v / q).quantize(1, ROUND_HALF_UP) * q
            tr = v.quantize(q, ROUND_DOWN) if d >= 0 else (v / q).quantize(1, ROUND_DOWN) * q
            out.append(row(t, d, encode(r), encode(tr)))
    return out


def prec_rows(nums):
    out = []
    for t in nums:
        v = Decimal(t)
        for p in range(0, 42):
            if p == 0:
                r = Decimal(0)
            else:
                q = Decimal(1).scaleb(v.adjusted() - p + 1)
                r = (v / q).quantize(1, ROUND_HALF_UP) * q
            out.append(row(t, p, encode(r)))
    return out


def shift_rows(nums):
    out = []
    for t in nums:
        v = Decimal(t)
        for n in list(range(-5, 6)) + [61, 62, 63, 87, 88, 89, -127, -128, -129, -130, -131]:
            out.append(row(t, n, encode(v.scaleb(n), "trunc")))
    for t, n in [("1", 125), ("1", 126), ("-1", 125), ("-1", -131), ("-1", -130), ("1", -130),
                 ("12345678901234567890123456789012345678.9", 1)]:
        out.append(row(plain(value_of(t)), n, encode(Decimal(plain(value_of(t))).scaleb(n), "trunc")))
    return out


def main():
    rng = random.Random(SEED)
    print("// Generated by tests/unit/numops_vectors.py (seed %d); do not edit." % SEED)
    print("// {call, operand, operand, expected bytes}")
    print("const OpRow kArithRows[] = {")
    print("\n".join(arith_rows(rng)))
    print("};")
    print("const OpRow kMathRows[] = {")
    print("\n".join(math_rows()))
    print("};")
    nums = byte_op_numbers(rng)
    print("// {number, decimal places, rounded, truncated}")
    print("const PlaceRow kPlaceRows[] = {")
    print("\n".join(place_rows(nums)))
    print("};")
    print("// {number, significant digits, expected}")
    print("const CountRow kPrecRows[] = {")
    print("\n".join(prec_rows(nums)))
    print("};")
    print("// {number, decimal shift, expected}")
    print("const CountRow kShiftRows[] = {")
    print("\n".join(shift_rows(nums)))
    print("};")


if __name__ == "__main__":
    main()
