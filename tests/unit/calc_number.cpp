// Decimal calculator work number: conversions from and to OCINumber, state
// routines, comparison, arithmetic, debugging text and the generic limb
// routines.  Expected values come from tests/unit/calc_vectors.py.
#include <climits>
#include <cstdint>
#include <ostream>

#include "calc_support.h"

using namespace calc_test;

namespace {

// ---- conversions -------------------------------------------------------------

struct FromRow {
  const char *name;
  Bytes bytes;
  // ERR rows must make the decoder return -1 and leave its output alone.
  const char *text;  // "ERR" for a rejected number
};

// The shared vector file is included with CALC_FROM_ROWS defined, so only its decode rows expand
// here. The same file is included again below for the encode rows and the constants.
const FromRow kFromRows[] = {
#define CALC_FROM_ROWS
#include "calc_conv_vectors.inc"
#undef CALC_FROM_ROWS
};

struct ToRow {
  const char *name;
  const char *text;
  // The canonical used bytes that DVCICalcNumToNumber must produce for text.
  Bytes bytes;
};

const ToRow kToRows[] = {
#define CALC_TO_ROWS
#include "calc_conv_vectors.inc"
#undef CALC_TO_ROWS
};

void PrintTo(const FromRow &r, std::ostream *os)
{
  *os << r.name;
}
void PrintTo(const ToRow &r, std::ostream *os)
{
  *os << r.name;
}

class FromNumber : public ::testing::TestWithParam<FromRow> {};

TEST_P(FromNumber, DecodesBytes)
{
  const FromRow &r = GetParam();
  const OCINumber in = make_number(r.bytes);
  // The 12345.6789 preset lets a rejected number show that the decoder wrote nothing.
  DVCICalcNumber out = num("12345.6789");
  // The destination comes first here, the opposite order to DVCICalcNumToNumber.
  const sb4 rc = DVCICalcNumFromNumber(&out, &in);
  if (std::string(r.text) == "ERR") {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(txt(out), "12345.6789") << "output touched on failure";
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(well_formed(out));
  EXPECT_EQ(txt(out), r.text);
}

INSTANTIATE_TEST_SUITE_P(Vectors, FromNumber, ::testing::ValuesIn(kFromRows),
                         [](const auto &info) { return std::string(info.param.name); });

class ToNumber : public ::testing::TestWithParam<ToRow> {};

TEST_P(ToNumber, EncodesCanonicalBytes)
{
  const ToRow &r = GetParam();
  const DVCICalcNumber in = num(r.text);
  OCINumber out;
  // Filling with 0xEE means a byte the encoder never sets cannot pass by happening to be zero.
  std::memset(&out, 0xEE, sizeof out);
  ASSERT_EQ(DVCICalcNumToNumber(&in, &out), 0);
  EXPECT_EQ(used(out), r.bytes);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ToNumber, ::testing::ValuesIn(kToRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CalcConversion, RandomCanonicalNumbersRoundTrip)
{
  const unsigned seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Builds 2000 canonical byte images, each a length byte, an exponent byte, and 1 to 20 base-100
  // digit bytes, then requires the round trip to reproduce them exactly.
  for (int i = 0; i < 2000; i++) {
    // Exponents from -60 keep every digit above 10^-160.
    const int e = std::uniform_int_distribution<int>(-60, 62)(rng);
    const int nd = std::uniform_int_distribution<int>(1, 20)(rng);
    const bool neg = rng() & 1;
    // The exponent byte is 193 + e for a positive number and 62 - e for a negative one. For
    // example, e = 3 gives 196 or 59. b[0] is a placeholder until the length is known.
    Bytes b = {0, neg ? 62 - e : 193 + e};
    for (int k = 0; k < nd; k++) {
      // The first digit is drawn from 1..99 and the last is forced nonzero, so the mantissa has
      // neither a leading nor a trailing zero digit.
      int d = std::uniform_int_distribution<int>(k == 0 ? 1 : 0, 99)(rng);
      if (k == nd - 1 && d == 0)
        d = 1;
      // A positive digit d is stored as d + 1 and a negative one as 101 - d. For example, d = 5
      // becomes 6 or 96.
      b.push_back(neg ? 101 - d : d + 1);
    }
    // A negative number with fewer than 20 digits ends in the 102 terminator byte. A full 20-digit
    // negative has none.
    if (neg && nd < 20)
      b.push_back(102);
    // The length byte counts the bytes after itself: exponent, digits and any terminator.
    b[0] = static_cast<int>(b.size()) - 1;
    const OCINumber in = make_number(b);
    DVCICalcNumber calc;
    OCINumber out;
    ASSERT_EQ(DVCICalcNumFromNumber(&calc, &in), 0);
    ASSERT_TRUE(well_formed(calc));
    ASSERT_EQ(DVCICalcNumToNumber(&calc, &out), 0);
    // Exact byte equality shows the encoder emits the canonical form, not just an equal value.
    ASSERT_EQ(used(out), b) << "case " << i;
  }
}

TEST(CalcConversion, NullArguments)
{
  DVCICalcNumber calc = num("1");
  OCINumber n = make_number({2, 193, 2});
  // Both conversions return -2 for a null in either position.
  EXPECT_EQ(DVCICalcNumFromNumber(nullptr, &n), -2);
  EXPECT_EQ(DVCICalcNumFromNumber(&calc, nullptr), -2);
  EXPECT_EQ(DVCICalcNumToNumber(&calc, nullptr), -2);
  EXPECT_EQ(DVCICalcNumToNumber(nullptr, &n), -2);
}

// ---- state routines and constants ----------------------------------------------

TEST(CalcState, InitRecomputesPositionsAndSign)
{
  DVCICalcNumber n;
  // Only limbs 7 and 33 are nonzero, and the stale positions and the zero sign are set on purpose.
  // Init must recompute start_pos and end_pos as the first and last nonzero limb, and turn sign 0
  // on a nonzero value into 1.
  std::memset(&n, 0, sizeof n);
  n.data_part[7] = 5;
  n.data_part[33] = 9;
  n.start_pos = n.end_pos = 3;
  n.num_signed = 0;
  DVCICalcNumInit(&n);
  EXPECT_EQ(n.start_pos, 7);
  EXPECT_EQ(n.end_pos, 33);
  EXPECT_EQ(n.is_zero, 0);
  EXPECT_EQ(n.num_signed, 1);

  DVCICalcNumber inf = num("5");
  inf.num_infinity = 1;
  inf.num_signed = -1;
  // Init keeps an infinity and its negative sign; it does not rebuild it from the limbs.
  DVCICalcNumInit(&inf);
  EXPECT_TRUE(well_formed(inf));
  EXPECT_EQ(txt(inf), "-inf");

  DVCICalcNumber z;
  std::memset(&z, 0, sizeof z);
  z.num_signed = -1;
  // All-zero limbs give is_zero 1 and start_pos -1, and the zero keeps the -1 sign it already had.
  DVCICalcNumInit(&z);
  EXPECT_EQ(z.is_zero, 1);
  EXPECT_EQ(z.start_pos, -1);
  EXPECT_EQ(z.num_signed, -1);
}

TEST(CalcState, ZeroInfinityNegAndAssign)
{
  DVCICalcNumber n = num("-12.5");
  // ToZero leaves sign 0, and Neg keeps a sign-0 zero at 0.
  DVCICalcNumToZero(&n);
  EXPECT_TRUE(well_formed(n));
  EXPECT_EQ(n.num_signed, 0);
  EXPECT_EQ(n.is_zero, 1);
  DVCICalcNumNeg(&n);
  EXPECT_EQ(n.num_signed, 0);

  DVCICalcNumToInfinity(&n, -1);
  EXPECT_TRUE(well_formed(n));
  EXPECT_EQ(txt(n), "-inf");
  DVCICalcNumNeg(&n);
  EXPECT_EQ(txt(n), "inf");

  DVCICalcNumber copy;
  ASSERT_EQ(DVCICalcNumAssign(&n, &copy), 0);
  // Assign must copy the whole struct bytewise, unused limbs included.
  EXPECT_EQ(std::memcmp(&n, &copy, sizeof n), 0);
  EXPECT_EQ(DVCICalcNumAssign(nullptr, &copy), -2);
  EXPECT_EQ(DVCICalcNumAssign(&n, nullptr), -2);
}

TEST(CalcState, TruncationTowardZero)
{
  const struct {
    const char *in, *out;
    int sign;
  } cases[] = {
      {"2.7", "2", 1}, {"-2.7", "-2", -1}, {"-0.5", "0", -1}, {"0.00000001", "0", 1},
      {"123456789.000000001", "123456789", 1}, {"inf", "inf", 1}, {"-inf", "-inf", -1},
  };
  for (const auto &c : cases) {
    DVCICalcNumber n = num(c.in);
    DVCICalcNumToRound(&n);
    EXPECT_TRUE(well_formed(n)) << c.in;
    EXPECT_EQ(txt(n), c.out) << c.in;
    EXPECT_EQ(n.num_signed, c.sign) << c.in;
  }
}

TEST(CalcState, IntegersAndNullValue)
{
  const struct {
    sb8 v;
    const char *text;
  } cases[] = {
      {0, "0"}, {-1, "-1"}, {99999999, "99999999"}, {100000000, "100000000"},
      {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto &c : cases) {
    // The 0.5 preset would show if the conversion left a stale fraction limb.
    DVCICalcNumber n = num("0.5");
    initCalcNumberFromInt(&n, c.v);
    EXPECT_TRUE(well_formed(n)) << c.text;
    EXPECT_EQ(txt(n), c.text);
  }
  DVCICalcNumber z = num("-3.25");
  initNullValue(&z);
  EXPECT_TRUE(well_formed(z));
  EXPECT_EQ(txt(z), "0");
  // initNullValue yields zero with sign 1, unlike ToZero, which leaves sign 0.
  EXPECT_EQ(z.num_signed, 1);
}

TEST(CalcState, StoredConstants)
{
  struct Const {
    const char *name, *truncated;
  };
  // The rows hold the truncated texts of pi, 2pi and pi/2, in that order, and are indexed by
  // position below.
  const Const rows[] = {
#define CALC_CONST_ROWS
#include "calc_conv_vectors.inc"
#undef CALC_CONST_ROWS
  };
  DVCICalcNumber pi, pi2, half;
  DVCICalcNumSetPi(&pi);
  DVCICalcNumSetPiDouble(&pi2);
  DVCICalcNumSetPiHalf(&half);
  for (const auto *n : {&pi, &pi2, &half})
    EXPECT_TRUE(well_formed(*n));
  EXPECT_EQ(txt(pi), rows[0].truncated);
  // Only 2pi is compared within 10^-160; pi and pi/2 must match their texts exactly.
  EXPECT_TRUE(near(pi2, num(rows[1].truncated), -160));
  EXPECT_EQ(txt(half), rows[2].truncated);
  // The three agree exactly with one another.
  DVCICalcNumber sum;
  // Doubling pi must give 2pi exactly, and doubling pi/2 must give pi exactly, so the three
  // constants agree to the last limb.
  ASSERT_EQ(DVCICalcNumAdd(&pi, &pi, &sum), 0);
  EXPECT_EQ(txt(sum), txt(pi2));
  ASSERT_EQ(DVCICalcNumAdd(&half, &half, &sum), 0);
  EXPECT_EQ(txt(sum), txt(pi));
}

// ---- comparison -------------------------------------------------------------------

TEST(CalcCompare, OrderAndMagnitude)
{
  const struct {
    const char *a, *b;
    // cmp is the expected signed order of a against b. abs is the expected order of their
    // magnitudes, so inf against -inf is 1 by sign but 0 by magnitude.
    int cmp, abs;
  } cases[] = {
      {"0", "0", 0, 0},
      {"0", "-5", 1, -1},
      {"0", "5", -1, -1},
      {"-5", "0", -1, 1},
      {"-5", "3", -1, 1},
      {"3", "-5", 1, -1},
      {"inf", "inf", 0, 0},
      {"-inf", "-inf", 0, 0},
      {"inf", "-inf", 1, 0},
      {"inf", "99999999", 1, 1},
      {"-inf", "-99999999", -1, 1},
      {"-99999999", "-inf", 1, -1},
      {"0", "-inf", 1, -1},
      {"1.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       "1", 1, 1},
      {"-2.5", "-2.25", -1, 1},
      {"12345678.9", "12345678.9", 0, 0},
  };
  for (const auto &c : cases) {
    const DVCICalcNumber a = num(c.a), b = num(c.b);
    EXPECT_EQ(DVCICalcNumCompare(&a, &b), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(DVCICalcNumCompareAbs(&a, &b), c.abs) << c.a << " vs " << c.b;
    // DVCICalcNumCompareAbs and DVCICalcNumAbsCompare must give identical results on every case.
    EXPECT_EQ(DVCICalcNumAbsCompare(&a, &b), c.abs) << c.a << " vs " << c.b;
  }
  DVCICalcNumber zero_signless = num("0");
  // A zero produced by ToZero has sign 0 but must still order above -1.
  DVCICalcNumToZero(&zero_signless);
  const DVCICalcNumber neg = num("-1");
  EXPECT_EQ(DVCICalcNumCompare(&zero_signless, &neg), 1);
  // A null on either side returns 0, the same value as equal operands.
  EXPECT_EQ(DVCICalcNumCompare(nullptr, &neg), 0);
  EXPECT_EQ(DVCICalcNumCompareAbs(&neg, nullptr), 0);
}

// ---- arithmetic vectors -------------------------------------------------------------

struct ArithRow {
  const char *name, *op, *a, *b, *expected;  // expected "ERR": status -1
};

const ArithRow kArithRows[] = {
#include "calc_arith_vectors.inc"
};

void PrintTo(const ArithRow &r, std::ostream *os)
{
  *os << r.name;
}

using BinaryFn = sb4 (*)(const DVCICalcNumber *, const DVCICalcNumber *, DVCICalcNumber *);

// Any op text other than the four listed, including a misspelling, selects DVCICalcNumMod.
BinaryFn binary(const std::string &op)
{
  if (op == "add")
    return DVCICalcNumAdd;
  if (op == "sub")
    return DVCICalcNumSub;
  if (op == "mul")
    return DVCICalcNumMul;
  if (op == "div")
    return DVCICalcNumDiv;
  return DVCICalcNumMod;
}

class Arithmetic : public ::testing::TestWithParam<ArithRow> {};

TEST_P(Arithmetic, ExactResult)
{
  const ArithRow &r = GetParam();
  const DVCICalcNumber a = num(r.a), b = num(r.b);
  DVCICalcNumber out = num("777");
  const sb4 rc = binary(r.op)(&a, &b, &out);
  // ERR rows return before the aliasing checks, so aliasing is exercised only on successful
  // operations.
  if (std::string(r.expected) == "ERR") {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(txt(out), "777") << "result written on failure";
    return;
  }
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(well_formed(out));
  EXPECT_EQ(txt(out), r.expected);

  // The result may be the same object as either operand.
  DVCICalcNumber first = a, second = b;
  ASSERT_EQ(binary(r.op)(&first, &b, &first), 0);
  EXPECT_EQ(txt(first), r.expected);
  ASSERT_EQ(binary(r.op)(&a, &second, &second), 0);
  EXPECT_EQ(txt(second), r.expected);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Arithmetic, ::testing::ValuesIn(kArithRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CalcArithmetic, SingleLimbEntryPoints)
{
  // 3 x 10^-160 is three steps of the last place. Halving gives 1.5 steps, which comes out as 1
  // step, so the half is dropped rather than rounded up.
  const DVCICalcNumber three_ulps = num("0." + std::string(159, '0') + "3"), two = num("2");
  DVCICalcNumber out;
  ASSERT_EQ(DVCICaclNumDivOneDivisor(&three_ulps, &two, &out), 0);
  EXPECT_EQ(txt(out), "0." + std::string(159, '0') + "1");  // an exact half is not rounded up
  // 10^20 leaves remainder 10^8 modulo 7 x 10^8, and adding 7 gives 100000007.
  const DVCICalcNumber big = num("100000000000000000007"), seven = num("700000000");
  ASSERT_EQ(DVCICaclNumModOneDivsor(&big, &seven, &out), 0);
  EXPECT_EQ(txt(out), "100000007");
  const DVCICalcNumber two_limbs = num("1.5");
  // 1.5 occupies an integer limb and a fraction limb, so both single-limb entry points reject it
  // with -1.
  EXPECT_EQ(DVCICaclNumDivOneDivisor(&big, &two_limbs, &out), -1);
  EXPECT_EQ(DVCICaclNumModOneDivsor(&big, &two_limbs, &out), -1);
}

TEST(CalcArithmetic, MultiplyByInteger)
{
  const std::string ulps = "0." + std::string(159, '0');
  const struct {
    std::string a;
    ub4 n;
    std::string expected;
  } cases[] = {
      {"12.5", 4, "50"},
      {"-0.00000001", 100000000, "-1"},
      {"99999999.99999999", 4294967295u, "429496729499999957.05032705"},
      {ulps + "3", 3, ulps + "9"},
      {"5", 0, "0"},
      {"0", 7, "0"},
      {"inf", 3, "inf"},
  };
  for (const auto &c : cases) {
    const DVCICalcNumber a = num(c.a);
    DVCICalcNumber out;
    ASSERT_EQ(DVCICalcNumMulWhitInterge(&a, c.n, &out), 0) << c.a;
    EXPECT_TRUE(well_formed(out)) << c.a;
    EXPECT_EQ(txt(out), c.expected) << c.a << " x " << c.n;
  }
  // A carry past limb 0 is infinity of the multiplicand's sign.
  const DVCICalcNumber big = num("-5" + std::string(159, '0'));
  DVCICalcNumber out;
  // -5 x 10^159 has 160 integer digits, and doubling it needs a 161st, so the result saturates to
  // -inf. Multiplying by 1 leaves it unchanged.
  ASSERT_EQ(DVCICalcNumMulWhitInterge(&big, 2, &out), 0);
  EXPECT_EQ(txt(out), "-inf");
  ASSERT_EQ(DVCICalcNumMulWhitInterge(&big, 1, &out), 0);
  EXPECT_EQ(txt(out), txt(big));
  EXPECT_EQ(DVCICalcNumMulWhitInterge(nullptr, 2, &out), -2);
}

TEST(CalcArithmetic, BadSignAndNullArguments)
{
  DVCICalcNumber bad = num("5");
  // Sign 0 on a nonzero value is invalid. Add and Sub reject it with -1 and leave out at 9.
  bad.num_signed = 0;
  const DVCICalcNumber one = num("1");
  DVCICalcNumber out = num("9");
  EXPECT_EQ(DVCICalcNumAdd(&bad, &one, &out), -1);
  EXPECT_EQ(DVCICalcNumSub(&one, &bad, &out), -1);
  EXPECT_EQ(txt(out), "9");
  // Every two-operand routine, including the two single-limb ones, must return -2 for a null in
  // any position.
  for (BinaryFn fn : {DVCICalcNumAdd, DVCICalcNumSub, DVCICalcNumMul, DVCICalcNumDiv, DVCICalcNumMod,
                      DVCICaclNumDivOneDivisor, DVCICaclNumModOneDivsor}) {
    EXPECT_EQ(fn(nullptr, &one, &out), -2);
    EXPECT_EQ(fn(&one, nullptr, &out), -2);
    EXPECT_EQ(fn(&one, &one, nullptr), -2);
  }
}

// Random operands over the whole width: each operation checked against an
// identity that holds exactly (or within the one rounding a quotient takes).
DVCICalcNumber random_number(std::mt19937_64 &rng)
{
  DVCICalcNumber n;
  std::memset(&n, 0, sizeof n);
  // Fills a random run of 1 to 40 consecutive limbs at a random offset. About a quarter of the
  // limbs take edge values: 0, 1, just under half, half, or the largest limb.
  const int count = std::uniform_int_distribution<int>(1, 40)(rng);
  const int start = std::uniform_int_distribution<int>(0, 40 - count)(rng);
  const ub4 special[] = {0, 1, 49999999, 50000000, 99999999};
  for (int i = start; i < start + count; i++)
    n.data_part[i] = rng() % 4 == 0 ? special[rng() % 5] : static_cast<ub4>(rng() % 100000000);
  // The first limb of the run is made nonzero so its position is where Init will find the start.
  n.data_part[start] = n.data_part[start] == 0 ? 1 : n.data_part[start];
  n.data_part[1] = 0;  // stay below 10^144 so that sums and differences never overflow
  n.data_part[0] = 0;
  n.num_signed = rng() & 1 ? -1 : 1;
  DVCICalcNumInit(&n);
  // If the run covered only limbs 0 and 1, zeroing them leaves nothing. Setting limb 39 to 1 then
  // gives the smallest nonzero magnitude instead.
  if (n.is_zero) {
    n.data_part[39] = 1;
    DVCICalcNumInit(&n);
  }
  return n;
}

TEST(CalcArithmetic, RandomIdentities)
{
  const unsigned seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // One unit in the last place, 10^-160.
  const DVCICalcNumber ulp = num("0." + std::string(159, '0') + "1");
  for (int i = 0; i < 1500; i++) {
    const DVCICalcNumber a = random_number(rng), b = random_number(rng);
    SCOPED_TRACE("a=" + txt(a) + "\nb=" + txt(b));
    DVCICalcNumber s, d, back, neg_b = b, alt, ab, ba;
    // (a + b) - b == a and a - b == a + (-b), exactly.
    ASSERT_EQ(DVCICalcNumAdd(&a, &b, &s), 0);
    ASSERT_EQ(DVCICalcNumSub(&s, &b, &back), 0);
    ASSERT_TRUE(well_formed(s));
    ASSERT_EQ(txt(back), txt(a));
    DVCICalcNumNeg(&neg_b);
    ASSERT_EQ(DVCICalcNumSub(&a, &b, &d), 0);
    ASSERT_EQ(DVCICalcNumAdd(&a, &neg_b, &alt), 0);
    ASSERT_EQ(txt(d), txt(alt));
    // a x b == b x a.
    ASSERT_EQ(DVCICalcNumMul(&a, &b, &ab), 0);
    ASSERT_EQ(DVCICalcNumMul(&b, &a, &ba), 0);
    ASSERT_TRUE(well_formed(ab));
    ASSERT_EQ(txt(ab), txt(ba));
    // q = a / b: |q x b - a| <= (|b| + 1) x 10^-160 when q is finite.
    DVCICalcNumber q, qb, err, tol, abs_b = b;
    ASSERT_EQ(DVCICalcNumDiv(&a, &b, &q), 0);
    ASSERT_TRUE(well_formed(q));
    // An infinite quotient means overflow, so the error bound is checked only for finite q. For
    // |b| = 3 the bound is 4 x 10^-160.
    if (!q.num_infinity) {
      abs_b.num_signed = 1;
      ASSERT_EQ(DVCICalcNumMul(&q, &b, &qb), 0);
      ASSERT_EQ(DVCICalcNumSub(&qb, &a, &err), 0);
      DVCICalcNumber one = num("1");
      ASSERT_EQ(DVCICalcNumAdd(&abs_b, &one, &tol), 0);
      ASSERT_EQ(DVCICalcNumMul(&tol, &ulp, &tol), 0);
      ASSERT_LE(DVCICalcNumCompareAbs(&err, &tol), 0) << "q=" << txt(q) << " err=" << txt(err);
    }
    // r = a mod b: |r| < |b|, r has a's sign, and (a - r) / b is an integer k
    // with k x b + r == a.
    DVCICalcNumber r, a_minus_r, k, kb, sum;
    ASSERT_EQ(DVCICalcNumMod(&a, &b, &r), 0);
    ASSERT_TRUE(well_formed(r));
    ASSERT_LT(DVCICalcNumCompareAbs(&r, &b), 0);
    if (!r.is_zero) {
      ASSERT_EQ(r.num_signed, a.num_signed);
    }
    ASSERT_EQ(DVCICalcNumSub(&a, &r, &a_minus_r), 0);
    ASSERT_EQ(DVCICalcNumDiv(&a_minus_r, &b, &k), 0);
    if (!k.num_infinity) {
      // k must be an integer: zero, or a number whose last nonzero limb is no further right than
      // the units limb.
      ASSERT_TRUE(k.is_zero || k.end_pos <= DVCI_CALC_UNITS_LIMB) << "k=" << txt(k);
      ASSERT_EQ(DVCICalcNumMul(&k, &b, &kb), 0);
      ASSERT_EQ(DVCICalcNumAdd(&kb, &r, &sum), 0);
      ASSERT_EQ(txt(sum), txt(a));
    }
  }
}

// ---- debugging text ---------------------------------------------------------------

TEST(CalcToStr, Formats)
{
  const struct {
    const char *in, *out;
  } cases[] = {
      {"123.456", "123,.45600000,"},
      {"-123.456", "-123,.45600000,"},
      {"100000000", "1,00000000,."},
      {"0.5", "0.50000000,"},
      {"-0.0000000000000001", "-0.00000000,00000001,"},
      {"0", "0"},
      {"inf", "inf"},
      {"-inf", "-inf"},
  };
  for (const auto &c : cases) {
    const DVCICalcNumber n = num(c.in);
    char buf[400];
    ASSERT_EQ(DVCICalcNumToStr(&n, buf, sizeof buf), 0) << c.in;
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(CalcToStr, BufferLimits)
{
  const DVCICalcNumber full = num(std::string(160, '9') + "." + std::string(160, '9'));
  // Each limb takes eight digits plus a comma, for 40 limbs, plus the '.' and the NUL.
  const size_t need = 20 * 9 + 1 + 20 * 9 + 1;  // integer limbs, '.', fraction limbs, NUL
  std::vector<char> buf(need + 8, 'x');
  // One byte short returns -1 and writes nothing; the exact size succeeds and leaves the byte
  // after the NUL alone.
  EXPECT_EQ(DVCICalcNumToStr(&full, buf.data(), need - 1), -1);
  EXPECT_EQ(buf[0], 'x') << "buffer written on failure";
  ASSERT_EQ(DVCICalcNumToStr(&full, buf.data(), need), 0);
  EXPECT_EQ(std::strlen(buf.data()), need - 1);
  EXPECT_EQ(buf[need], 'x');
  char tiny[8];
  EXPECT_EQ(DVCICalcNumToStr(&full, tiny, sizeof tiny), -2);  // shorter than the limb count
  EXPECT_EQ(DVCICalcNumToStr(nullptr, tiny, sizeof tiny), -2);
  EXPECT_EQ(DVCICalcNumToStr(&full, nullptr, 100), -2);
  const DVCICalcNumber zero = num("0");
  char two[2];
  EXPECT_EQ(DVCICalcNumToStr(&zero, two, 2), 0);
  EXPECT_STREQ(two, "0");
  // Zero needs two bytes, so a one-byte buffer returns -1 rather than -2.
  EXPECT_EQ(DVCICalcNumToStr(&zero, two, 1), -1);
}

// ---- generic limb routines ---------------------------------------------------------------

struct KnuthRow {
  const char *name;
  // Limb vectors, least significant limb first: u is the dividend, v the divisor, and q and r the
  // expected quotient and remainder.
  std::vector<ub4> u, v, q, r;
};

const KnuthRow kKnuthRows[] = {
#include "calc_knuth_vectors.inc"
};

TEST(CalcLimbs, KnuthDivisionVectors)
{
  for (const auto &row : kKnuthRows) {
    SCOPED_TRACE(row.name);
    // n is the divisor length and m is how many more limbs the dividend has than the divisor.
    const sb1 n = static_cast<sb1>(row.v.size()), m = static_cast<sb1>(row.u.size() - row.v.size());
    // One guard limb holding 7 is appended to q and r; it must survive the call, proving nothing
    // is written past the expected length.
    std::vector<ub4> u = row.u, q(row.q.size() + 1, 7), r(row.r.size() + 1, 7);
    ASSERT_EQ(dvci_knuth_div(u.data(), row.v.data(), m, n, q.data(), r.data()), 0);
    EXPECT_EQ(std::vector<ub4>(q.begin(), q.end() - 1), row.q);
    EXPECT_EQ(std::vector<ub4>(r.begin(), r.end() - 1), row.r);
    EXPECT_EQ(q.back(), 7u);
    EXPECT_EQ(r.back(), 7u);
    EXPECT_EQ(u, row.u) << "dividend changed";
  }
  ub4 u[3] = {1, 2, 3}, v0[2] = {5, 0}, q[3], r[2];
  // v0 = {5, 0} has a zero top limb at n = 2, and n = 0 is also rejected. A null dividend returns
  // -2, not -1.
  EXPECT_EQ(dvci_knuth_div(u, v0, 1, 2, q, r), -1);  // zero top divisor limb
  EXPECT_EQ(dvci_knuth_div(u, v0, 1, 0, q, r), -1);
  EXPECT_EQ(dvci_knuth_div(nullptr, v0, 1, 2, q, r), -2);
}

TEST(CalcLimbs, EstimateIsRefinedForTwoLimbDivisors)
{
  // A normalised two-limb divisor where the top limbs alone over-estimate
  // the digit by two; the refined estimate is at most one too high and the
  // probe settles it.
  const KnuthRow &row = kKnuthRows[0];
  // rfind at position 0 is a prefix test; this test depends on row 0 being the estimate_two_high
  // row.
  ASSERT_EQ(std::string(row.name).rfind("estimate_two_high", 0), 0u);
  std::vector<ub4> u = row.u;
  // The extra zero limb must still be 0 after probing, with u[0] and u[1] holding the remainder.
  u.push_back(0);
  const ub4 est = knuth_calc_delta(0, 2, u.data(), row.v.data());
  EXPECT_LE(est, row.q[0] + 1);
  EXPECT_GE(est, row.q[0]);
  ub4 q = est;
  ASSERT_EQ(knuth_probe_quotient(0, 2, u.data(), row.v.data(), &q), 0);
  EXPECT_EQ(q, row.q[0]);
  EXPECT_EQ(u[0], row.r[0]);
  EXPECT_EQ(u[1], row.r[1]);
  EXPECT_EQ(u[2], 0u);
}

TEST(CalcLimbs, AddSubMulDiv)
{
  const ub4 a[3] = {99999999, 99999999, 5}, b[2] = {1, 0};
  ub4 out[3];
  // 5 x 10^16 + 10^16 - 1 plus 1 carries through both low limbs into the third, giving 6 x 10^16.
  ASSERT_EQ(calc_add(a, 3, b, 2, out), 0);
  EXPECT_EQ(std::vector<ub4>(out, out + 3), (std::vector<ub4>{0, 0, 6}));
  const ub4 top[1] = {99999999}, one[1] = {1};
  ub4 wrapped[1];
  ASSERT_EQ(calc_add(top, 1, one, 1, wrapped), 0);  // final carry dropped
  EXPECT_EQ(wrapped[0], 0u);

  // The preset 9 shows borrow is written, not added to. 10^8 - 1 leaves borrow 0, and 1 - 10^8
  // wraps to 10^16 - 99999999 with borrow 1.
  ub4 borrow = 9;
  const ub4 c[2] = {0, 1};
  ASSERT_EQ(calc_sub(c, 2, b, 1, &borrow, out), 0);
  EXPECT_EQ(std::vector<ub4>(out, out + 2), (std::vector<ub4>{99999999, 0}));
  EXPECT_EQ(borrow, 0u);
  ASSERT_EQ(calc_sub(b, 1, c, 2, &borrow, out), 0);
  EXPECT_EQ(std::vector<ub4>(out, out + 2), (std::vector<ub4>{1, 99999999}));
  EXPECT_EQ(borrow, 1u);

  ub4 m[3] = {50000000, 99999999, 0};
  // The product needs limb 2 for its carry, so the array holds one limb past the length given.
  ASSERT_EQ(calc_mul(m, 2, 4), 0);
  EXPECT_EQ(std::vector<ub4>(m, m + 3), (std::vector<ub4>{0, 99999998, 3}));  // 4 x (99999999 x 10^8 + 5 x 10^7)

  ub4 d[2] = {1, 7}, rem = 0;
  // Dividing 700000001 by 3 gives 233333333 remainder 2. A divisor of 0 returns -1.
  ASSERT_EQ(calc_div(d, 2, 3, &rem), 0);  // 700000001 / 3
  EXPECT_EQ(std::vector<ub4>(d, d + 2), (std::vector<ub4>{33333333, 2}));
  EXPECT_EQ(rem, 2u);
  EXPECT_EQ(calc_div(d, 2, 0, &rem), -1);
  EXPECT_EQ(calc_add(nullptr, 1, b, 1, out), -2);
  EXPECT_EQ(calc_sub(a, 1, b, 1, nullptr, out), -2);
  EXPECT_EQ(calc_mul(nullptr, 1, 2), -2);
}

}  // namespace
