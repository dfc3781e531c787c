#!/usr/bin/env python3
"""Writes the expected results of the decimal calculator tests, computed
independently of the C++ code: arithmetic with Python integers scaled by
10^160, the mathematical functions with the decimal module at 450 digits.

    python3 tests/unit/calc_vectors.py tests/unit

writes calc_arith_vectors.inc, calc_conv_vectors.inc, calc_func_vectors.inc
and calc_knuth_vectors.inc into the given directory.

Model: a work number is I x 10^-160 with |I| < 10^320 (160 integer and 160
fraction digits), or plus or minus infinity.  Products and quotients are
rounded half up at the 160th fraction digit; a quotient by a divisor with a
single non-zero base-10^8 limb rounds an exact half down.  A result of 10^160
or more is the infinity of its sign.
"""
import os
import random
import sys
from decimal import Decimal, getcontext, ROUND_HALF_UP, ROUND_FLOOR

SEED = 20240611
getcontext().prec = 450

SCALE = 10 ** 160
LIMIT = 10 ** 320
INF, NINF = "inf", "-inf"
ERR = "ERR"
BASE = 10 ** 8


def is_inf(v):
    return v in (INF, NINF)


def sign(v):
    if v == INF:
        return 1
    if v == NINF:
        return -1
    return -1 if v < 0 else 1


def inf_of(s):
    return INF if s > 0 else NINF


# ---- text ------------------------------------------------------------------

def parse(text):
    if text in (INF, NINF):
        return text
    d = Decimal(text) * SCALE
    assert d == d.to_integral_value(), text
    return int(d)


def text_of(v):
    if is_inf(v) or v == ERR:
        return v
    neg = v < 0
    s = str(abs(v)).rjust(161, "0")
    ip, fp = s[:-160].lstrip("0") or "0", s[-160:].rstrip("0")
    return ("-" if neg and v != 0 else "") + ip + ("." + fp if fp else "")


def dec(v):
    return Decimal(v) / SCALE


def from_dec(d, mode=ROUND_HALF_UP):
    """Decimal value to work-number integer, rounded at 160 decimals."""
    q = (d * SCALE).to_integral_value(rounding=mode)
    if abs(q) >= LIMIT:
        return inf_of(1 if d > 0 else -1)
    return int(q)


# ---- arithmetic ------------------------------------------------------------

def round_div(n, d, half_up=True):
    """n / d for n >= 0, d > 0, rounded to an integer."""
    q, r = divmod(n, d)
    if 2 * r > d or (half_up and 2 * r == d):
        q += 1
    return q


def finite(s, mag):
    return inf_of(s) if mag >= LIMIT else s * mag


def single_limb(v):
    m = abs(v)
    count = 0
    while m:
        count += m % BASE != 0
        m //= BASE
    return count == 1


def c_add(a, b):
    if b == 0:
        return a
    if a == 0:
        return b
    if sign(a) != sign(b):
        return c_sub(a, c_neg(b))
    if is_inf(a) or is_inf(b):
        return inf_of(sign(a))
    return finite(sign(a), abs(a) + abs(b))


def c_neg(v):
    if v == INF:
        return NINF
    if v == NINF:
        return INF
    return -v


def c_sub(a, b):
    if a == 0:
        return c_neg(b)
    if b == 0:
        return a
    if sign(a) != sign(b):
        return c_add(a, c_neg(b))
    if is_inf(a) and is_inf(b):
        return 0 if a == INF else NINF
    if is_inf(b):
        return inf_of(-sign(b))
    if is_inf(a):
        return a
    return a - b


def c_mul(a, b):
    if a == 0 or b == 0:
        return 0
    s = sign(a) * sign(b)
    if is_inf(a) or is_inf(b):
        return inf_of(s)
    return finite(s, round_div(abs(a) * abs(b), SCALE))


def c_div(a, b):
    if b == 0:
        return ERR
    if a == 0:
        return 0
    s = sign(a) * sign(b)
    if is_inf(a):
        return inf_of(s)
    if is_inf(b):
        return 0
    return finite(s, round_div(abs(a) * SCALE, abs(b), not single_limb(b)))


def c_mod(a, b):
    if b == 0:
        return ERR
    if a == 0 or is_inf(a):
        return 0
    if is_inf(b):
        return a
    return sign(a) * (abs(a) % abs(b))


# ---- OCINumber bytes ---------------------------------------------------------

def to_bytes(v):
    if v == INF:
        return [2, 255, 101]
    if v == NINF:
        return [1, 0]
    if v == 0:
        return [1, 128]
    neg = v < 0
    m = abs(v)
    pairs = []  # base-100 digits, least significant first; pair k has power k - 80
    while m:
        pairs.append(m % 100)
        m //= 100
    e = len(pairs) - 1 - 80
    digits = pairs[::-1]
    while digits[-1] == 0:
        digits.pop()
    if e > 62:
        return to_bytes(inf_of(-1 if neg else 1))
    if e < (-65 if neg else -64):
        return [1, 128]
    if len(digits) > 20:
        up = digits[20] >= 50
        digits = digits[:20]
        k = 19
        while up and k >= 0:
            digits[k] += 1
            if digits[k] < 100:
                break
            digits[k] = 0
            k -= 1
        if k < 0:
            digits = [1]
            e += 1
        while digits[-1] == 0:
            digits.pop()
        if e > 62:
            return to_bytes(inf_of(-1 if neg else 1))
    if neg:
        body = [62 - e] + [101 - d for d in digits] + ([102] if len(digits) < 20 else [])
    else:
        body = [193 + e] + [d + 1 for d in digits]
    return [len(body)] + body


def from_bytes(b):
    n = b[0]
    if n == 0 or n > 21:
        return ERR
    if b[:3] == [2, 255, 101]:
        return INF
    if b[:2] == [1, 0]:
        return NINF
    if b[1] == 128:
        return 0
    pos = b[1] > 128
    e = b[1] - 193 if pos else 62 - b[1]
    digs = b[2 : n + 1]
    if not pos and digs and not (n == 21 and b[21] != 102):
        digs = digs[:-1]
    total = 0
    for k, byte in enumerate(digs):
        d = byte - 1 if pos else 101 - byte
        if not 0 <= d <= 99:
            return ERR
        power = 2 * (e - k) + 160  # decimal power in units of 10^-160
        if power >= 0:
            total += d * 10 ** power
    return total if pos else -total


# ---- reference functions (decimal, 450 digits) -------------------------------

def machin_pi(digits):
    scale = 10 ** (digits + 10)

    def arctan_inv(x):
        total = term = scale // x
        x2, n, s = x * x, 1, 1
        while term:
            term //= x2
            n += 2
            s = -s
            total += s * (term // n)
        return total

    return Decimal(16 * arctan_inv(5) - 4 * arctan_inv(239)) / scale


PI = machin_pi(440)


def r_sin(x):
    x = x % (2 * PI)
    s, t, n = x, x, 1
    while abs(t) > Decimal(10) ** -440:
        t = -t * x * x / ((2 * n) * (2 * n + 1))
        s += t
        n += 1
    return s


def r_cos(x):
    return r_sin(x + PI / 2)


def r_atan(x):
    if x == 0:
        return Decimal(0)
    k = 0
    while abs(x) > Decimal("0.1"):
        x = x / (1 + (1 + x * x).sqrt())
        k += 1
    s, p, n = x, x, 1
    while abs(p) > Decimal(10) ** -440:
        p = -p * x * x
        n += 2
        s += p / n
    return s * 2 ** k


def r_asin(x):
    if abs(x) == 1:
        return PI / 2 * (1 if x > 0 else -1)
    return r_atan(x / (1 - x * x).sqrt())


def r_atan2(y, x):
    if x == 0:
        return PI / 2 * (1 if y > 0 else -1) if y != 0 else Decimal(0)
    r = r_atan(y / x)
    if x < 0:
        r = r - PI if y < 0 else r + PI
    return r


def r_sinh(x):
    e = x.exp()
    return (e - 1 / e) / 2


def r_cosh(x):
    e = x.exp()
    return (e + 1 / e) / 2


def r_tanh(x):
    e = (2 * x).exp()
    return (e - 1) / (e + 1)


def r_round38(v):
    return v.quantize(Decimal(10) ** -38, rounding=ROUND_HALF_UP)


# ---- generation --------------------------------------------------------------

def c_str(s):
    return '"%s"' % s


def c_bytes(b):
    return "{" + ", ".join(str(x) for x in b) + "}"


def random_operand(rng, spread=(0, 40)):
    nl = rng.choice([1, 1, 2, 2, 3, 4, 5, 8, 12, 20, 40, rng.randint(1, 40)])
    lo, hi = spread
    start = rng.randint(lo, max(lo, min(hi, 40) - nl))
    nl = min(nl, 40 - start)
    limbs = [0] * 40
    special = [99999999, 50000000, 49999999, 1, 0]
    for i in range(start, start + nl):
        limbs[i] = rng.choice(special) if rng.random() < 0.3 else rng.randrange(BASE)
    limbs[start] = limbs[start] or rng.randrange(1, BASE)
    limbs[start + nl - 1] = limbs[start + nl - 1] or rng.randrange(1, BASE)
    v = 0
    for x in limbs:
        v = v * BASE + x
    return -v if rng.random() < 0.5 else v


def arith_rows(rng):
    t = lambda s: parse(s)  # noqa: E731
    nines160 = "9" * 160
    frac_nines = "0." + "9" * 160
    ulp = "0." + "0" * 159 + "1"
    e = lambda k: "1" + "0" * k if k >= 0 else "0." + "0" * (-k - 1) + "1"  # noqa: E731
    rows = [
        # addition: carries, overflow, signs, infinities
        ("add_int_frac", "add", "123.456", "0.544", None),
        ("add_carry_all_fraction", "add", frac_nines, ulp, None),
        ("add_carry_into_limb0", "add", "99999999" + "0" * 144, "99999999" + "0" * 144, None),
        ("add_overflow_160_nines", "add", nines160, "1", None),
        ("add_overflow_full_width", "add", nines160 + "." + "9" * 160, ulp, None),
        ("add_neg_neg", "add", "-1.5", "-2.25", None),
        ("add_mixed_to_zero", "add", "-7.25", "7.25", None),
        ("add_mixed_neg_result", "add", "3", "-10.5", None),
        ("add_zero_left", "add", "0", "-4.5", None),
        ("add_inf_finite", "add", INF, "-5", None),
        ("add_inf_ninf", "add", INF, NINF, None),
        ("add_ninf_ninf", "add", NINF, NINF, None),
        # subtraction
        ("sub_borrow_all", "sub", e(159), ulp, None),
        ("sub_one_minus_ulp", "sub", "1", ulp, None),
        ("sub_smaller_minus_larger", "sub", "2.5", "10", None),
        ("sub_neg_minus_neg", "sub", "-2.5", "-10", None),
        ("sub_equal", "sub", "-123.456", "-123.456", None),
        ("sub_zero_minuend", "sub", "0", "8", None),
        ("sub_mixed_overflow", "sub", nines160, "-1", None),
        ("sub_inf_inf", "sub", INF, INF, None),
        ("sub_ninf_ninf", "sub", NINF, NINF, None),
        ("sub_finite_inf", "sub", "5", INF, None),
        ("sub_inf_finite", "sub", INF, "5", None),
        ("sub_neg_finite_ninf", "sub", "-5", NINF, None),
        # multiplication
        ("mul_round_half_up", "mul", "0." + "0" * 151 + "133333333", "1.5", None),
        ("mul_round_below_half", "mul", "0." + "0" * 79 + "49", "0." + "0" * 80 + "1", None),
        ("mul_round_exact_half", "mul", "0." + "0" * 79 + "5", "0." + "0" * 80 + "1", None),
        ("mul_underflow", "mul", e(-80), e(-81), None),
        ("mul_smallest", "mul", e(-80), e(-80), None),
        ("mul_overflow_1e160", "mul", e(100), e(60), None),
        ("mul_fits_1e159", "mul", e(100), e(59), None),
        ("mul_round_carry_to_int", "mul", frac_nines, frac_nines, None),
        ("mul_round_carry_overflow", "mul", nines160 + "." + "9" * 160, "1." + "0" * 159 + "1", None),
        ("mul_signs", "mul", "-1.5", "-2.5", None),
        ("mul_zero_inf", "mul", "0", INF, None),
        ("mul_inf_neg", "mul", INF, "-2", None),
        ("mul_full_width", "mul", "12345678901234567890.0987654321", "-98765432109876543210.123456789", None),
        # division
        ("div_two_thirds", "div", "2", "3", None),
        ("div_one_third", "div", "1", "3", None),
        ("div_ulp_by_1_5", "div", ulp, "1.5", None),
        ("div_tie_single_limb", "div", "0." + "0" * 159 + "3", "2", None),
        ("div_above_tie_single_limb", "div", "0." + "0" * 152 + "90000002", "60000001", None),
        ("div_tie_two_limbs", "div", "0." + "0" * 159 + "3", "2.00000000000000000000000001", None),
        ("div_neg_seven_by_two", "div", "-7", "2", None),
        ("div_by_zero", "div", "5", "0", None),
        ("div_zero", "div", "0", "-3.5", None),
        ("div_inf", "div", NINF, "2", None),
        ("div_inf_by_inf", "div", INF, NINF, None),
        ("div_by_inf", "div", "5", INF, None),
        ("div_big_by_two", "div", e(152), "2", None),
        ("div_big_by_two_limbs", "div", e(152), "2.5", None),
        ("div_overflow", "div", e(159), "0.1", None),
        ("div_overflow_two_limbs", "div", e(159), "0.10000000000000001", None),
        ("div_by_tiny", "div", "1", e(-159), None),
        ("div_tiny_by_huge", "div", ulp, e(159), None),
        ("div_huge_by_huge_multi", "div", nines160, "1" + "0" * 150 + ".5", None),
        ("div_exact_multi", "div", "121932631137021795224746380111126352690", "12345678901234567890", None),
        # remainder
        ("mod_equal", "mod", "7", "7", None),
        ("mod_smaller", "mod", "5", "7", None),
        ("mod_fraction", "mod", "1", "0.3", None),
        ("mod_huge_by_tiny", "mod", e(150), "0." + "0" * 150 + "3", None),
        ("mod_neg_dividend", "mod", "-7", "3", None),
        ("mod_neg_divisor", "mod", "7", "-3", None),
        ("mod_fraction_dividend", "mod", "7.5", "2", None),
        ("mod_by_zero", "mod", "5", "0", None),
        ("mod_zero", "mod", "0", "5", None),
        ("mod_inf", "mod", INF, "5", None),
        ("mod_by_inf", "mod", "-5.5", NINF, None),
        ("mod_exact_multiple", "mod", "-14", "3.5", None),
        ("mod_multi_limb", "mod", nines160 + "." + "9" * 160, "123456789.000000001", None),
    ]
    ops = {"add": c_add, "sub": c_sub, "mul": c_mul, "div": c_div, "mod": c_mod}
    out = []
    for name, op, a, b, _ in rows:
        out.append((name, op, a, b, text_of(ops[op](t(a), t(b)))))
    for op in ["add", "sub", "mul", "div", "mod"]:
        for i in range(24):
            if op in ("mul",):
                a, b = random_operand(rng, (8, 40)), random_operand(rng, (8, 40))
            elif op == "div":
                a, b = random_operand(rng), random_operand(rng, (10, 40))
            else:
                a, b = random_operand(rng), random_operand(rng)
            if op == "sub" and i % 5 == 0:
                b = a + rng.choice([1, -1, BASE, -BASE])  # nearly equal magnitudes
                if abs(b) >= LIMIT:
                    b = a
            out.append(("rnd_%s_%d" % (op, i), op, text_of(a), text_of(b), text_of(ops[op](a, b))))
    return out


def conv_rows(rng):
    ninf, pinf = NINF, INF
    from_rows = [
        ("from_123_456", [5, 194, 2, 24, 46, 61]),
        ("from_minus_100", [3, 61, 100, 102]),
        ("from_zero", [1, 128]),
        ("from_zero_long", [2, 128, 2]),
        ("from_neg_no_terminator", [2, 62, 100]),
        ("from_plus_inf", [2, 255, 101]),
        ("from_minus_inf", [1, 0]),
        ("from_len0", [0]),
        ("from_len22", [22, 193] + [2] * 21),
        ("from_bad_digit_zero", [2, 193, 0]),
        ("from_bad_digit_101", [3, 193, 2, 101]),
        ("from_neg_bad_terminator_digit", [3, 62, 102, 102]),
        ("from_largest", [21, 255] + [100] * 20),
        ("from_smallest_negative_20", [21, 0] + [2] * 20),
        ("from_neg_20_digits", [21, 62] + [100] * 19 + [2]),
        ("from_smallest_pos", [2, 129, 2]),
        ("from_tiny_truncated", [21, 128 + 1] + [100] * 20),
        ("from_neg_tiny", [3, 127, 100, 102]),
        ("from_non_canonical_trailing_zero", [3, 193, 2, 1]),
        ("from_plus_infinity_like_long", [3, 255, 101, 2]),
        ("from_neg_exp_only", [1, 5]),
    ]
    to_rows = [
        ("to_123_456", "123.456"),
        ("to_41_digits_round_down", "1." + "0" * 38 + "1"),
        ("to_neg_20_digits", "-1." + "0" * 37 + "50"),
        ("to_round_half_up", "1." + "0" * 37 + "5"),
        ("to_round_carry_all", "9" * 41),
        ("to_neg_round_carry_all", "-0." + "9" * 42),
        ("to_126_nines_half", "9" * 126 + ".5"),
        ("to_neg_126_nines_half", "-" + "9" * 126 + ".5"),
        ("to_126_nines", "9" * 126),
        ("to_1e126", "1" + "0" * 126),
        ("to_1e_128", "0." + "0" * 127 + "1"),
        ("to_1e_129", "0." + "0" * 128 + "1"),
        ("to_neg_1e_129", "-0." + "0" * 128 + "1"),
        ("to_neg_1e_130", "-0." + "0" * 129 + "1"),
        ("to_neg_1e_131", "-0." + "0" * 130 + "1"),
        ("to_zero", "0"),
        ("to_plus_inf", pinf),
        ("to_minus_inf", ninf),
        ("to_huge_work_number", "9" * 160 + "." + "9" * 160),
        ("to_smallest_work_number", "0." + "0" * 159 + "1"),
        ("to_trailing_zero_digits", "12300000000"),
        ("to_neg_trailing_zero_after_round", "-1.00000000000000000000000000000000000000499"),
    ]
    out_from = [(n, b, text_of(from_bytes(b))) for n, b in from_rows]
    out_to = [(n, t, to_bytes(parse(t))) for n, t in to_rows]
    for i in range(60):
        v = random_operand(rng, (4, 40))
        out_to.append(("rnd_to_%d" % i, text_of(v), to_bytes(v)))
    for i in range(60):
        # canonical numbers of 1..20 digits anywhere in the range
        nd = rng.randint(1, 20)
        digits = [rng.randint(1, 99)] + [rng.randint(0, 99) for _ in range(nd - 1)]
        digits[-1] = digits[-1] or 1
        ex = rng.randint(-65, 62)
        neg = rng.random() < 0.5
        if not neg and ex == -65:
            ex = -64
        if neg:
            b = [62 - ex] + [101 - d for d in digits] + ([102] if nd < 20 else [])
        else:
            b = [193 + ex] + [d + 1 for d in digits]
        b = [len(b)] + b
        out_from.append(("rnd_from_%d" % i, b, text_of(from_bytes(b))))
    return out_from, out_to


def func_rows(rng):
    """(name, fn, x, y, expected text, tolerance exponent, bytes or None)."""
    D = Decimal
    rows = []

    def add(name, fn, x, y, ref, tol=None, check_bytes=True):
        """ref: a Decimal (rounded here), or a work-number value (exact)."""
        x = x if x in ("", INF, NINF) else text_of(parse(x))
        y = y if y in ("", INF, NINF) or fn == "intpow" else text_of(parse(y))
        if isinstance(ref, Decimal):
            v = from_dec(ref)
            mag = abs(ref) if ref != 0 else D(1)
            if tol is None:
                tol = -150
            tol_exp = max(int(mag.adjusted()) + tol, -158) if mag >= 1 else max(tol, -158)
            b = to_bytes(v)
            # skip the bytes check when the 40-digit rounding sits on a tie
            if check_bytes and not is_inf(v) and ref != 0:
                scaled = abs(ref).scaleb(-(abs(ref).adjusted() // 2 * 2) + 38)
                frac = scaled - scaled.to_integral_value(rounding=ROUND_FLOOR)
                if abs(frac - D("0.5")) < D(10) ** -90 or abs(ref) < D(10) ** -110:
                    check_bytes = False
            rows.append((name, fn, x, y, text_of(v), tol_exp, b if check_bytes else None))
        else:
            rows.append((name, fn, x, y, text_of(ref), -999, to_bytes(ref) if ref != ERR else None))

    P = lambda s: parse(s)  # noqa: E731
    pi40 = "3.141592653589793238462643383279502884197"
    pi6 = "0.5235987755982988730771072305465838140329"
    pi4 = "0.7853981633974483096156608458198757210493"
    pi_half160 = text_of(parse("1.5707963267948966192313216916397514420985846996875529104874722961539082031431044993140174126710585339910740432566411533235469223047752911158626797040642405587251"))

    # square root
    for name, x in [("sqrt_2", "2"), ("sqrt_1e8", "100000000"), ("sqrt_half", "0.5"), ("sqrt_1e_100", "1e-100"),
                    ("sqrt_big", "9" * 150), ("sqrt_tiny", "0." + "0" * 158 + "4"), ("sqrt_1e_159", "1e-159")]:
        xt = text_of(from_dec(D(x)))
        add(name, "sqrt", xt, "", D(xt).sqrt())
    add("sqrt_zero", "sqrt", "0", "", 0)
    add("sqrt_inf", "sqrt", INF, "", INF)
    add("sqrt_negative", "sqrt", "-4", "", 0)
    # ceiling and floor
    for name, fn, x in [("ceil_neg_1_5", "ceil", "-1.5"), ("floor_neg_1_5", "floor", "-1.5"), ("ceil_2", "ceil", "2"),
                        ("floor_half", "floor", "0.5"), ("ceil_half", "ceil", "0.5"), ("ceil_neg_half", "ceil", "-0.5"),
                        ("floor_neg_tiny", "floor", "-0." + "0" * 159 + "1"),
                        ("ceil_carry", "ceil", "99999999.00000001"),
                        ("ceil_overflow", "ceil", "9" * 160 + ".1")]:
        v = P(x)
        q = v // SCALE * SCALE if v >= 0 else -((-v) // SCALE * SCALE)
        if v != q:
            q = q + SCALE if (fn == "ceil" and v > 0) else q - SCALE if (fn == "floor" and v < 0) else q
        add(name, fn, x, "", finite(sign(q), abs(q)))
    add("ceil_inf", "ceil", NINF, "", NINF)
    # trigonometric, full precision and rounded
    trig_x = ["1", "-1", "0.5", "3", "-3", "6.28", "100", "-12345.678", "1e20", pi40, "2.5", "0.001"]
    for x in trig_x:
        xd = D(x)
        tol = -150 + max(0, int(xd.adjusted()))
        add("sin_%s" % x, "sin", x, "", r_sin(xd), tol)
        add("cos_%s" % x, "cos", x, "", r_cos(xd), tol)
        add("tan_%s" % x, "tan", x, "", r_sin(xd) / r_cos(xd), tol)
    add("sin_zero", "sin", "0", "", 0)
    add("sin_inf", "sin", INF, "", 0)
    add("cos_zero", "cos", "0", "", P("1"))
    add("cos_inf", "cos", NINF, "", P("1"))
    add("sin_round_pi_6", "sin_round", pi6, "", P("0.5"))
    add("tan_round_pi_4", "tan_round", pi4, "", P("1"))
    add("tan_round_half_pi", "tan_round", pi_half160, "", INF)
    add("tan_round_neg_half_pi", "tan_round", "-" + pi_half160, "", NINF)
    add("cos_round_half_pi", "cos_round", pi_half160, "", 0)
    for x in ["1", "-2.5", "100", "0.7"]:
        xd = D(x)
        add("sin_round_%s" % x, "sin_round", x, "", from_dec(r_round38(r_sin(xd))))
        add("cos_round_%s" % x, "cos_round", x, "", from_dec(r_round38(r_cos(xd))))
        s, c = r_round38(r_sin(xd)), r_round38(r_cos(xd))
        add("tan_round_%s" % x, "tan_round", x, "", c_div(from_dec(s), from_dec(c)))
    # inverse trigonometric
    for x in ["0.5", "-0.5", "1", "2", "-7.25", "1e10", "1e-20", "0.9999", "12345678901234567890", "1e79", "1e81"]:
        # beyond 10^80 the result is pi/2 itself, 10^-80 from the true value
        add("atan_%s" % x, "atan", x, "", r_atan(D(x)), -80 if D(x) > D("1e80") else None)
    add("atan_inf", "atan", NINF, "", parse("-" + pi_half160))
    for x in ["0.5", "-0.5", "0.999", "0.1", "1", "-1"]:
        add("asin_%s" % x, "asin", x, "", r_asin(D(x)))
        add("acos_%s" % x, "acos", x, "", PI / 2 - r_asin(D(x)))
    add("asin_too_large", "asin", "1.000001", "", ERR)
    add("acos_too_large", "acos", "-2", "", ERR)
    for y, x in [("1", "-1"), ("-1", "-1"), ("1", "1"), ("-1", "1"), ("0", "-1"), ("2", "0"), ("-2", "0"),
                 ("3.5", "-0.25")]:
        add("atan2_%s_%s" % (y, x), "atan2", y, x, r_atan2(D(y), D(x)))
    add("atan2_zero_zero", "atan2", "0", "0", 0)
    # exponential and hyperbolic
    for x in ["1", "-1", "0.05", "10", "-10", "100.5", "-100.5", "300", "368", "-300", "2.302585092994045684"]:
        xd = D(x)
        add("exp_%s" % x, "exp", x, "", xd.exp(), -148)
    add("exp_zero", "exp", "0", "", P("1"))
    add("exp_368_5", "exp", "368.5", "", INF)
    add("exp_369", "exp", "369", "", INF)
    add("exp_big", "exp", "1e100", "", INF)
    add("exp_neg_369", "exp", "-369", "", 0)
    add("exp_inf", "exp", INF, "", INF)
    add("exp_neg_inf", "exp", NINF, "", 0)
    for x in ["1", "-1", "0.001", "20", "-20", "280", "-280", "-289.5"]:
        xd = D(x)
        add("sinh_%s" % x, "sinh", x, "", r_sinh(xd), -148)
        add("cosh_%s" % x, "cosh", x, "", r_cosh(xd), -148)
        add("tanh_%s" % x, "tanh", x, "", r_tanh(xd), -148)
    add("tanh_400", "tanh", "400", "", P("1"))
    add("tanh_neg_400", "tanh", "-400", "", P("-1"))
    add("tanh_zero", "tanh", "0", "", 0)
    add("tanh_neg_inf", "tanh", NINF, "", P("-1"))
    add("sinh_neg_400", "sinh", "-400", "", NINF)
    add("cosh_neg_400", "cosh", "-400", "", INF)
    # logarithm
    for x in ["2", "10", "0.5", "1e-100", "1e125", "123456.789", "0.95", "1.05", "1e-159", "9" * 150]:
        xt = text_of(from_dec(D(x)))
        # the first square root of a tiny x keeps only the digits above
        # 10^-160: an error of about 2 x 10^-160 / sqrt(x)
        err = (2 * D(10) ** -160 / D(xt).sqrt()).adjusted() + 1
        add("ln_%s" % x[:12], "ln", xt, "", D(xt).ln(), max(-148, err))
    add("ln_one", "ln", "1", "", 0)
    add("ln_zero", "ln", "0", "", NINF)
    add("ln_inf", "ln", INF, "", INF)
    add("ln_negative", "ln", "-1", "", ERR)
    # integer power (exact references are computed exactly, then rounded)
    for b, n in [("2", 10), ("3", 6), ("2", -1), ("5", 1), ("7", 0), ("-2", 3), ("-2", -3), ("1.5", 20),
                 ("0.11", -130), ("10", 159), ("10", 160), ("0.1", -159), ("0.1", -160), ("-0.5", 7),
                 ("1.000000001", 1000000), ("3", -41), ("0.1", 160)]:
        exact = D(b) ** n
        tol = -145
        ref = exact if abs(exact) < D(10) ** 160 else None
        if ref is None:
            add("intpow_%s_%d" % (b, n), "intpow", b, str(n), inf_of(1 if exact > 0 else -1))
        elif ref == ref.quantize(D(10) ** -160) and abs(exact) >= D(10) ** -100:
            add("intpow_%s_%d" % (b, n), "intpow", b, str(n), from_dec(ref))
        else:
            add("intpow_%s_%d" % (b, n), "intpow", b, str(n), ref, tol)
    add("intpow_zero_neg", "intpow", "0", "-1", ERR)
    add("intpow_zero_pos", "intpow", "0", "3", 0)
    add("intpow_inf_neg", "intpow", INF, "-2", 0)
    # power
    for x, y in [("2", "0.5"), ("10", "2.5"), ("-2", "3"), ("-3", "2"), ("0.5", "-10"), ("123.456", "7.89"),
                 ("2", "10"), ("1e-50", "2"), ("7", "-2.25")]:
        xd, yd = D(x), D(y)
        ref = (yd * abs(xd).ln()).exp()
        if xd < 0 and int(yd) % 2 == 1:
            ref = -ref
        add("pow_%s_%s" % (x, y), "pow", x, y, ref, -145)
    add("pow_neg_fraction", "pow", "-8", "0.3333333333", ERR)
    add("pow_zero_zero", "pow", "0", "0", P("1"))
    add("pow_zero_pos", "pow", "0", "2", 0)
    add("pow_zero_neg", "pow", "0", "-1", INF)
    add("pow_x_zero", "pow", "-5.5", "0", P("1"))
    add("pow_half_inf", "pow", "0.5", INF, 0)
    add("pow_half_ninf", "pow", "0.5", NINF, INF)
    add("pow_two_inf", "pow", "2", INF, INF)
    add("pow_two_ninf", "pow", "2", NINF, 0)
    add("pow_one_inf", "pow", "1", INF, P("1"))
    add("pow_neg_inf_exp", "pow", "-2", INF, NINF)
    add("pow_inf_neg", "pow", INF, "-2", 0)
    add("pow_inf_pos", "pow", INF, "0.5", INF)
    add("pow_ninf_even", "pow", NINF, "2", INF)
    add("pow_ninf_odd", "pow", NINF, "3", NINF)
    add("pow_ninf_even_units_zero", "pow", NINF, "100000000", INF)
    add("pow_ninf_fraction", "pow", NINF, "2.5", NINF)
    add("pow_inf_inf", "pow", INF, INF, INF)
    add("pow_inf_ninf", "pow", INF, NINF, 0)
    add("pow_ninf_inf", "pow", NINF, INF, ERR)
    add("pow_overflow", "pow", "10", "200", INF)

    # seeded random arguments across each function's domain
    def rnd(lo, hi, digits=40):
        v = D(rng.uniform(lo, hi)).quantize(D(10) ** -12)
        extra = D(rng.randrange(10 ** (digits - 12))).scaleb(-digits) if digits > 12 else D(0)
        return text_of(from_dec(v + extra))

    for i in range(12):
        x = rnd(-50, 50)
        add("rnd_sin_%d" % i, "sin", x, "", r_sin(D(x)), -148)
        add("rnd_cos_%d" % i, "cos", x, "", r_cos(D(x)), -148)
        add("rnd_atan_%d" % i, "atan", x, "", r_atan(D(x)))
        add("rnd_exp_%d" % i, "exp", x, "", D(x).exp(), -148)
        xp = rnd(0.001, 1e6)
        add("rnd_ln_%d" % i, "ln", xp, "", D(xp).ln(), -148)
        add("rnd_sqrt_%d" % i, "sqrt", xp, "", D(xp).sqrt())
        xa = rnd(-0.999, 0.999)
        add("rnd_asin_%d" % i, "asin", xa, "", r_asin(D(xa)), -145)
        y = rnd(-5, 5)
        add("rnd_pow_%d" % i, "pow", xp, y, (D(y) * D(xp).ln()).exp(), -145)
    return rows


def knuth_rows(rng):
    """(name, u, v, quotient, remainder), limb lists least significant first."""
    rows = []

    def to_limbs(x, n):
        out = []
        for _ in range(n):
            out.append(x % BASE)
            x //= BASE
        return out

    def val(limbs):
        x = 0
        for l in reversed(limbs):
            x = x * BASE + l
        return x

    def add(name, u, v):
        m = len(u) - len(v)
        q, r = divmod(val(u), val(v))
        rows.append((name, u, v, to_limbs(q, m + 1), to_limbs(r, len(v))))

    # two-limb divisors where the estimate from the top limbs alone is two
    # too large (found by search, normalised so no scaling applies)
    found = 0
    while found < 3:
        v1 = BASE // 2 + rng.randrange(50)
        v0 = BASE - 1 - rng.randrange(50)
        u2 = rng.randrange(v1)
        u1, u0 = rng.randrange(BASE), rng.randrange(BASE)
        qhat = min((u2 * BASE + u1) // v1, BASE - 1)
        q = (u2 * BASE * BASE + u1 * BASE + u0) // (v1 * BASE + v0)
        if qhat - q == 2:
            add("estimate_two_high_%d" % found, [u0, u1, u2], [v0, v1])
            found += 1
    add("single_limb", [5, 0, 7], [3])
    add("top_equal", [0, 99999999, 50000000], [99999999, 50000000])
    for i in range(12):
        n = rng.randint(1, 8)
        m = rng.randint(0, 10)
        v = [rng.randrange(BASE) for _ in range(n)]
        v[-1] = rng.randrange(1, BASE)
        u = [rng.choice([rng.randrange(BASE), BASE - 1, 0]) for _ in range(m + n)]
        add("rnd_%d" % i, u, v)
    return rows


def test_name(name, seen):
    """A unique identifier-safe test name."""
    out = name.replace("-", "neg").replace(".", "p").replace("+", "")
    out = "".join(ch for ch in out if ch.isalnum() or ch == "_")[:40]
    base, k = out, 2
    while out in seen:
        out = "%s_%d" % (base, k)
        k += 1
    seen.add(out)
    return out


def write(path, header, lines):
    with open(path, "w") as f:
        f.write("// Generated by tests/unit/calc_vectors.py (seed %d); do not edit.\n" % SEED)
        f.write("// %s\n" % header)
        for line in lines:
            f.write(line + "\n")


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    rng = random.Random(SEED)
    arith = arith_rows(rng)
    write(os.path.join(outdir, "calc_arith_vectors.inc"), "{name, op, a, b, expected}",
          ['{"%s", "%s", "%s", "%s", "%s"},' % r for r in arith])
    from_rows, to_rows = conv_rows(rng)
    lines = ["#if defined(CALC_FROM_ROWS)"]
    lines += ['{"%s", %s, "%s"},' % (n, c_bytes(b), t) for n, b, t in from_rows]
    lines += ["#elif defined(CALC_TO_ROWS)"]
    lines += ['{"%s", "%s", %s},' % (n, t, c_bytes(b)) for n, t, b in to_rows]
    lines += ["#elif defined(CALC_CONST_ROWS)"]
    for name, v in [("pi", PI), ("pi_double", 2 * PI), ("pi_half", PI / 2)]:
        lines.append('{"%s", "%s"},' % (name, text_of(from_dec(v, ROUND_FLOOR))))
    lines += ["#endif"]
    write(os.path.join(outdir, "calc_conv_vectors.inc"),
          "from rows {name, bytes, text}; to rows {name, text, bytes}; "
          "constants {name, value truncated to 160 decimals}", lines)
    seen = set()
    funcs = [(test_name(r[0], seen),) + tuple(r[1:]) for r in func_rows(rng)]
    write(os.path.join(outdir, "calc_func_vectors.inc"),
          "{name, fn, x, y, expected, tolerance exponent (-999 exact), check bytes, bytes}",
          ['{"%s", "%s", "%s", "%s", "%s", %d, %s, %s},'
           % (n, f, x, y, e, tol, "true" if b is not None else "false", c_bytes(b or [0]))
           for n, f, x, y, e, tol, b in funcs])
    knuth = knuth_rows(rng)
    write(os.path.join(outdir, "calc_knuth_vectors.inc"), "{name, u, v, quotient, remainder}",
          ['{"%s", %s, %s, %s, %s},' % (n, c_bytes(u), c_bytes(v), c_bytes(q), c_bytes(r))
           for n, u, v, q, r in knuth])


if __name__ == "__main__":
    main()
