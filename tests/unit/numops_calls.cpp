// OCINumber operations: arithmetic and mathematical calls against values
// computed independently (numops_vectors.py), rounding, truncation,
// precision and shift at every decimal position, the byte-level calls, the
// error records, and cross-checks of the byte-level calls against the
// calculator-backed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "numops_support.h"
#include "base/oci_utils.h"

namespace {

using namespace numtest;

// One vector row for a calculator-backed call. call is the key that run_row dispatches on. a is
// the first operand's text. b is the second operand's text: one-operand calls never read it, and
// intpow parses it as a plain int. want is the expected used bytes of the result.
struct OpRow {
  const char *call;
  const char *a;
  const char *b;
  Bytes want;
};

// One number and one decimal place. rounded and truncated are the expected used bytes from
// OCINumberRound and OCINumberTrunc at that place.
struct PlaceRow {
  const char *number;
  int places;
  Bytes rounded;
  Bytes truncated;
};

// Serves both the precision table and the shift table. n is the significant-digit count for
// OCINumberPrec or the power of ten for OCINumberShift; want is the expected used bytes.
struct CountRow {
  const char *number;
  int n;
  Bytes want;
};

#include "numops_vectors.inc"

using TwoFn = sword (*)(OCIError *, const OCINumber *, const OCINumber *, OCINumber *);
using OneFn = sword (*)(OCIError *, const OCINumber *, OCINumber *);

// Two-operand calls keyed by the call names used in the vector tables. run_row looks here before
// kOne, so a name present in both maps would only ever reach the kTwo call.
const std::map<std::string, TwoFn> kTwo = {
    {"add", OCINumberAdd},     {"sub", OCINumberSub},        {"mul", OCINumberMul},
    {"div", OCINumberDiv},     {"mod", OCINumberMod},        {"power", OCINumberPower},
    {"atan2", OCINumberArcTan2}, {"log", OCINumberLog},
};

// One-operand calls; for these the row's b text is not read.
const std::map<std::string, OneFn> kOne = {
    {"sin", OCINumberSin},     {"cos", OCINumberCos},       {"tan", OCINumberTan},
    {"asin", OCINumberArcSin}, {"acos", OCINumberArcCos},   {"atan", OCINumberArcTan},
    {"sinh", OCINumberHypSin}, {"cosh", OCINumberHypCos},   {"tanh", OCINumberHypTan},
    {"exp", OCINumberExp},     {"ln", OCINumberLn},         {"sqrt", OCINumberSqrt},
    {"ceil", OCINumberCeil},   {"floor", OCINumberFloor},
};

// Runs the call named by the row; rc and the result.
sword run_row(const OpRow &r, OCINumber &out)
{
  // The first operand is parsed before dispatch, so every row, whatever its call, needs a
  // parseable a.
  OCINumber a = num(r.a);
  // intpow takes a plain integer exponent rather than an OCINumber, so it cannot sit in kTwo.
  // std::stoi throws if b has no leading integer.
  if (std::string(r.call) == "intpow")
    return OCINumberIntPower(err(), &a, std::stoi(r.b), &out);
  auto two = kTwo.find(r.call);
  if (two != kTwo.end()) {
    OCINumber b = num(r.b);
    return two->second(err(), &a, &b, &out);
  }
  auto one = kOne.find(r.call);
  // An unknown name fails the current test without aborting it. OCI_ERROR is returned so the
  // caller's ASSERT on OCI_SUCCESS also stops at that row.
  if (one == kOne.end()) {
    ADD_FAILURE() << "no call " << r.call;
    return OCI_ERROR;
  }
  return one->second(err(), &a, &out);
}

// The distinct values of one field of a table, in table order: one test
// case each, which then runs every row that carries it.
template <class Row, size_t N>
std::vector<std::string> keys(const Row (&rows)[N], const char *Row::*field)
{
  // Linear search keeps each value's first occurrence in order: calls add, add, sub, add give
  // {"add", "sub"}. This is quadratic in table size.
  std::vector<std::string> out;
  for (const Row &r : rows)
    if (std::find(out.begin(), out.end(), r.*field) == out.end())
      out.push_back(r.*field);
  return out;
}

// A test name from a key: letters and digits kept, others as '_'.
std::string key_name(const ::testing::TestParamInfo<std::string> &info)
{
  // The index prefix keeps names unique when two keys differ only in replaced characters or after
  // the 24th. Index 3 with key "-1.5" gives "3__1_5".
  std::string n = std::to_string(info.index) + "_";
  for (char c : info.param.substr(0, 24))
    n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

/* ---- calculator-backed calls against the vectors --------------------------------------- */

class Calls : public ::testing::TestWithParam<std::string> {};

// Runs only the rows whose call equals the parameter. An ASSERT failure here returns from this
// helper alone, skipping the remaining rows for that key.
void check_op_rows(const OpRow *rows, size_t n, const std::string &call)
{
  for (size_t i = 0; i < n; i++) {
    const OpRow &r = rows[i];
    if (call != r.call)
      continue;
    // Each row's result starts as raw({0}), the value the error test treats as uninitialised, so a
    // stale result from an earlier row cannot match.
    OCINumber out = raw({0});
    ASSERT_EQ(run_row(r, out), OCI_SUCCESS) << r.call << "(" << r.a << ", " << r.b << "): " << message();
    // Comparing used bytes checks the exact encoding, not just numeric equality; str(out) only
    // feeds the failure message.
    EXPECT_EQ(used(out), r.want) << r.call << "(" << r.a << ", " << r.b << ") gave " << str(out);
  }
}

// Parameterised over each distinct call name in kArithRows, so every call's rows report as a
// separate test.
class Arithmetic : public Calls {};

TEST_P(Arithmetic, MatchesIndependentValues)
{
  check_op_rows(kArithRows, std::size(kArithRows), GetParam());
}

// Each instance's name comes from key_name, so a failing case names its call directly.
INSTANTIATE_TEST_SUITE_P(Vectors, Arithmetic, ::testing::ValuesIn(keys(kArithRows, &OpRow::call)),
                         key_name);

// Same scheme as Arithmetic, over the names in kMathRows.
class MathFunctions : public Calls {};

TEST_P(MathFunctions, MatchesIndependentValues)
{
  check_op_rows(kMathRows, std::size(kMathRows), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Vectors, MathFunctions, ::testing::ValuesIn(keys(kMathRows, &OpRow::call)),
                         key_name);

// Each step writes into one of its own operands: 1.5 + 2.25 = 3.75, squared 14.0625, its root
// 3.75, rounded to one place 3.8, negated -3.8, shifted by -3 to -.0038. The printed text has no
// leading zero.
TEST(NumberOps, ResultMayBeAnOperand)
{
  OCINumber a = num("1.5"), b = num("2.25");
  ASSERT_EQ(OCINumberAdd(err(), &a, &b, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "3.75");
  ASSERT_EQ(OCINumberMul(err(), &a, &a, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "14.0625");
  ASSERT_EQ(OCINumberSqrt(err(), &a, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "3.75");
  ASSERT_EQ(OCINumberRound(err(), &a, 1, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "3.8");
  ASSERT_EQ(OCINumberNeg(err(), &a, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "-3.8");
  ASSERT_EQ(OCINumberShift(err(), &a, -3, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "-.0038");
}

// Both inputs carry 40 digits. The expected results are compared as used bytes, so they must be
// exactly the canonical half and one, not merely close.
TEST(NumberOps, SinCosTanRoundTo38Decimals)
{
  // pi/6 to 40 digits: the sine rounds to exactly one half.
  OCINumber x = num("0.5235987755982988730771072305465838140328"), r;
  ASSERT_EQ(OCINumberSin(err(), &x, &r), OCI_SUCCESS);
  EXPECT_EQ(used(r), (Bytes{2, 192, 51}));
  // pi/4: the tangent of the rounded sine and cosine is exactly one.
  x = num("0.7853981633974483096156608458198757210492");
  ASSERT_EQ(OCINumberTan(err(), &x, &r), OCI_SUCCESS);
  EXPECT_EQ(used(r), (Bytes{2, 193, 2}));
}

/* ---- rounding, truncation, precision, shift at every position ----------------------------- */

// Each number at every decimal place (or digit count, or shift) around
// its digits.
class Places : public Calls {};

// Both calls read the same unchanged n, so the order of Round and Trunc does not matter. out is
// reused and not reset between them, but each call's output is checked before the next runs.
TEST_P(Places, RoundHalfUpAndTruncate)
{
  for (const PlaceRow &r : kPlaceRows) {
    if (GetParam() != r.number)
      continue;
    // Round half up on 1.25 at place 1 gives 1.3 while truncation gives 1.2; at place -1 both give
    // 0.
    OCINumber n = num(r.number), out = raw({0});
    ASSERT_EQ(OCINumberRound(err(), &n, r.places, &out), OCI_SUCCESS);
    EXPECT_EQ(used(out), r.rounded) << "round(" << r.number << ", " << r.places << ") gave " << str(out);
    ASSERT_EQ(OCINumberTrunc(err(), &n, r.places, &out), OCI_SUCCESS);
    EXPECT_EQ(used(out), r.truncated) << "trunc(" << r.number << ", " << r.places << ") gave " << str(out);
  }
}

// One test instance per distinct number text in kPlaceRows.
INSTANTIATE_TEST_SUITE_P(Vectors, Places, ::testing::ValuesIn(keys(kPlaceRows, &PlaceRow::number)),
                         key_name);

class Precision : public Calls {};

// OCINumberPrec keeps r.n significant digits. For 123.456, n = 4 gives 123.5 under half-up
// rounding, and n = 2 gives 120.
TEST_P(Precision, RoundsToSignificantDigits)
{
  for (const CountRow &r : kPrecRows) {
    if (GetParam() != r.number)
      continue;
    OCINumber n = num(r.number), out = raw({0});
    ASSERT_EQ(OCINumberPrec(err(), &n, r.n, &out), OCI_SUCCESS);
    EXPECT_EQ(used(out), r.want) << "prec(" << r.number << ", " << r.n << ") gave " << str(out);
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Precision, ::testing::ValuesIn(keys(kPrecRows, &CountRow::number)),
                         key_name);

class Shift : public Calls {};

// Shifting by n multiplies by 10^n: 1.5 by 2 is 150, by -2 is .015.
TEST_P(Shift, MultipliesByPowerOfTen)
{
  for (const CountRow &r : kShiftRows) {
    if (GetParam() != r.number)
      continue;
    OCINumber n = num(r.number), out = raw({0});
    ASSERT_EQ(OCINumberShift(err(), &n, r.n, &out), OCI_SUCCESS);
    EXPECT_EQ(used(out), r.want) << "shift(" << r.number << ", " << r.n << ") gave " << str(out);
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Shift, ::testing::ValuesIn(keys(kShiftRows, &CountRow::number)),
                         key_name);

TEST(NumberOps, ReshapingKeepsZeroAndInfinities)
{
  // Zero at any length (exponent byte 128) and the infinities are copied by
  // Round, Trunc, Prec and Shift; a precision below 1 always gives zero.
  for (const Bytes &b : {kZero, Bytes{2, 128, 2}, kPlusInf, kMinusInf}) {
    // out is left uninitialised; each call is expected to write all of its used bytes.
    OCINumber n = raw(b), out;
    // The same values serve as places for Round and Trunc and as the power for Shift, covering
    // both signs, zero and large magnitudes.
    for (sword places : {-200, -1, 0, 3, 200}) {
      ASSERT_EQ(OCINumberRound(err(), &n, places, &out), OCI_SUCCESS);
      EXPECT_EQ(used(out), b);
      ASSERT_EQ(OCINumberTrunc(err(), &n, places, &out), OCI_SUCCESS);
      EXPECT_EQ(used(out), b);
      ASSERT_EQ(OCINumberShift(err(), &n, places, &out), OCI_SUCCESS);
      EXPECT_EQ(used(out), b);
    }
    ASSERT_EQ(OCINumberPrec(err(), &n, 5, &out), OCI_SUCCESS);
    EXPECT_EQ(used(out), b);
  }
  // 123.456 has digits on both sides of the point, so the zero results cannot come from rounding
  // digits away at a decimal place.
  OCINumber n = num("123.456"), out;
  ASSERT_EQ(OCINumberPrec(err(), &n, 0, &out), OCI_SUCCESS);
  EXPECT_EQ(used(out), kZero);
  ASSERT_EQ(OCINumberPrec(err(), &n, -5, &out), OCI_SUCCESS);
  EXPECT_EQ(used(out), kZero);
}

TEST(NumberOps, ExtremePlacesAndShiftsSaturate)
{
  OCINumber n = num("-123.456"), out;
  // Each want is computed from n before any lambda runs, so "used(n)" means the original bytes.
  // The lambdas capture n and out by reference.
  const struct {
    const char *name;
    std::function<sword()> call;
    Bytes want;
  } rows[] = {
      {"round far right", [&] { return OCINumberRound(err(), &n, INT32_MAX, &out); }, used(n)},
      {"round far left", [&] { return OCINumberRound(err(), &n, INT32_MIN, &out); }, kZero},
      {"trunc far left", [&] { return OCINumberTrunc(err(), &n, INT32_MIN, &out); }, kZero},
      {"prec huge", [&] { return OCINumberPrec(err(), &n, INT32_MAX, &out); }, used(n)},
      {"shift up", [&] { return OCINumberShift(err(), &n, INT32_MAX, &out); }, kMinusInf},
      {"shift down", [&] { return OCINumberShift(err(), &n, INT32_MIN, &out); }, kZero},
      {"round to 10^126", [&] {
         // 126 nines rounded at place -125 carry into a 127th digit, giving 10^126, which the call
         // returns as plus infinity rather than failing.
         OCINumber big = num(std::string(126, '9'));
         return OCINumberRound(err(), &big, -125, &out);
       }, kPlusInf},
  };
  // ASSERT stops at the first failing call, because every row writes the same out.
  for (const auto &r : rows) {
    ASSERT_EQ(r.call(), OCI_SUCCESS) << r.name;
    EXPECT_EQ(used(out), r.want) << r.name;
  }
}

/* ---- byte-level calls ------------------------------------------------------------------------ */

TEST(NumberOps, CompareOrdersCanonicalNumbers)
{
  // Ascending: each number is below every later one.
  const std::vector<Bytes> v = {
      kMinusInf,
      used(num("-" + std::string(40, '9') + std::string(86, '0'))),
      used(num("-100")),
      used(num("-99")),
      {21, 62, 100, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},  // -1.99.. (20 digits)
      used(num("-1.5")),
      used(num("-1")),
      used(num("-.05")),
      {3, 127, 100, 102},  // -10^-130
      kZero,
      {2, 128, 2},  // 10^-130 as the text codec stores it
      used(num(".05")),
      used(num("1")),
      used(num("1.5")),
      used(num("99")),
      used(num("100")),
      used(num(std::string(40, '9') + std::string(86, '0'))),
      kPlusInf,
  };
  // Every ordered pair, including each value against itself, is compared: 18 values give 324
  // comparisons covering equality and both directions.
  for (size_t i = 0; i < v.size(); i++)
    for (size_t j = 0; j < v.size(); j++) {
      OCINumber a = raw(v[i]), b = raw(v[j]);
      // r starts nonzero so a call that returns success without writing cannot pass the equal
      // pairs.
      sword r = 99;
      ASSERT_EQ(OCINumberCmp(err(), &a, &b, &r), OCI_SUCCESS);
      int want = i < j ? -1 : (i > j ? 1 : 0);
      // Only the sign of r is checked; (r > 0) - (r < 0) maps any magnitude to -1, 0 or 1.
      EXPECT_EQ((r > 0) - (r < 0), want) << str(a) << " vs " << str(b);
    }
}

// The infinities carry the sign of their direction but count as neither zero nor integer; {2, 128,
// 2} counts as nonzero.
TEST(NumberOps, SignZeroAndIntegerTests)
{
  const struct {
    const char *name;
    Bytes number;
    sword sign;
    boolean zero;
    boolean integer;
  } rows[] = {
      {"zero", kZero, 0, 1, 1},
      {"smallest positive", {2, 128, 2}, 1, 0, 0},
      {"one", used(num("1")), 1, 0, 1},
      {"minus five", used(num("-5")), -1, 0, 1},
      {"hundred", used(num("100")), 1, 0, 1},
      {"10^124", used(num("1" + std::string(124, '0'))), 1, 0, 1},
      {"123.456", used(num("123.456")), 1, 0, 0},
      {"-0.5", used(num("-.5")), -1, 0, 0},
      {"-99.99", used(num("-99.99")), -1, 0, 0},
      {"20-digit negative integer", used(num("-" + std::string(40, '9'))), -1, 0, 1},
      {"plus infinity", kPlusInf, 1, 0, 0},
      {"minus infinity", kMinusInf, -1, 0, 0},
  };
  for (const auto &r : rows) {
    OCINumber n = raw(r.number);
    // 99 is not a valid answer for any of the three outputs, so an output the call leaves
    // unwritten fails.
    sword sign = 99;
    boolean zero = 99, integer = 99;
    ASSERT_EQ(OCINumberSign(err(), &n, &sign), OCI_SUCCESS) << r.name;
    ASSERT_EQ(OCINumberIsZero(err(), &n, &zero), OCI_SUCCESS) << r.name;
    ASSERT_EQ(OCINumberIsInt(err(), &n, &integer), OCI_SUCCESS) << r.name;
    EXPECT_EQ(sign, r.sign) << r.name;
    EXPECT_EQ(zero, r.zero) << r.name;
    EXPECT_EQ(integer, r.integer) << r.name;
  }
  // A one-byte number other than zero and minus infinity is not a number:
  // -1 without a record.
  OCINumber odd = raw({1, 50});
  boolean integer = 99;
  // mark() comes right before the call so that code() reflects only this call. A code of 1 is what
  // the driver test also reads as nothing recorded.
  mark();
  EXPECT_EQ(OCINumberIsInt(err(), &odd, &integer), OCI_ERROR);
  EXPECT_EQ(code(), 1);
  // On failure the boolean output keeps its earlier value.
  EXPECT_EQ(integer, 99);
}

// Neg maps {2, 128, 2} to canonical zero but Abs keeps it unchanged. Negating -10^-130 gives {2,
// 128, 2}, and so does its absolute value.
TEST(NumberOps, AbsAndNegMirrorTheBytes)
{
  const Bytes pos20 = used(num("1234567890123456789012345678901234567890"));
  const Bytes neg20 = used(num("-1234567890123456789012345678901234567890"));
  const struct {
    const char *name;
    Bytes in, neg, abs;
  } rows[] = {
      {"one", used(num("1")), used(num("-1")), used(num("1"))},
      {"minus 123.456", used(num("-123.456")), used(num("123.456")), used(num("123.456"))},
      {"20 digits", pos20, neg20, pos20},
      {"20 digits negative", neg20, pos20, pos20},
      {"zero", kZero, kZero, kZero},
      {"zero with digits", {2, 128, 2}, kZero, {2, 128, 2}},
      {"plus infinity", kPlusInf, kMinusInf, kPlusInf},
      {"minus infinity", kMinusInf, kPlusInf, kPlusInf},
      {"-10^-130", {3, 127, 100, 102}, {2, 128, 2}, {2, 128, 2}},
  };
  for (const auto &r : rows) {
    // out is reused by Neg and Abs; each result is compared right after its own call.
    OCINumber n = raw(r.in), out;
    ASSERT_EQ(OCINumberNeg(err(), &n, &out), OCI_SUCCESS) << r.name;
    EXPECT_EQ(used(out), r.neg) << r.name;
    ASSERT_EQ(OCINumberAbs(err(), &n, &out), OCI_SUCCESS) << r.name;
    EXPECT_EQ(used(out), r.abs) << r.name;
  }
}

// Inc and Dec change the number in place. Rows inside the positive range show carries and borrows
// across digit boundaries, for example 9999 to 10000 and 10000 to 9999.
TEST(NumberOps, IncrementAndDecrementInPlace)
{
  const struct {
    const char *in;
    const char *inc;
    const char *dec;
  } rows[] = {
      {"1", "2", "0"},
      {"199", "200", "198"},
      {"9999", "10000", "9998"},
      {"100", "101", "99"},
      {"10000", "10001", "9999"},
      {"10100", "10101", "10099"},
      {"123.456", "124.456", "122.456"},
      {"1.5", "2.5", ".5"},
      {"99.5", "100.5", "98.5"},
      {"100.5", "101.5", "99.5"},
      {"9999999999999999999999999999999999999999", "10000000000000000000000000000000000000000",
       "9999999999999999999999999999999999999998"},
      {"1000000000000000000000000000000000000000", "1000000000000000000000000000000000000001",
       "999999999999999999999999999999999999999"},
      // Outside positive values of 1 up to 10^40: increment gives 1,
      // decrement zero.
      {"0", "1", "0"},
      {"-5", "1", "0"},
      {".5", "1", "0"},
      {"10000000000000000000000000000000000000000", "1", "0"},
  };
  // Inc modifies n, so it is parsed again from r.in before Dec.
  for (const auto &r : rows) {
    OCINumber n = num(r.in);
    ASSERT_EQ(OCINumberInc(err(), &n), OCI_SUCCESS) << r.in;
    EXPECT_EQ(str(n), r.inc) << r.in;
    // Matching both the text and the bytes of num(expected) requires the canonical encoding, not
    // just an equal value.
    EXPECT_EQ(used(n), used(num(r.inc))) << r.in;  // canonical
    n = num(r.in);
    ASSERT_EQ(OCINumberDec(err(), &n), OCI_SUCCESS) << r.in;
    EXPECT_EQ(str(n), r.dec) << r.in;
    EXPECT_EQ(used(n), used(num(r.dec))) << r.in;
  }
  // 99.99..9 with 20 digits: the increment needs a 21st digit and rounds.
  OCINumber n = num("99." + std::string(38, '9'));
  // The exact sum 100.99..9 has 41 digits. Rounding off the last nine carries all the way up,
  // giving 101.
  ASSERT_EQ(OCINumberInc(err(), &n), OCI_SUCCESS);
  EXPECT_EQ(str(n), "101");
  // The infinities follow the out-of-range rule of the table: Inc gives 1 and Dec gives zero.
  for (const Bytes &b : {kPlusInf, kMinusInf}) {
    OCINumber x = raw(b);
    ASSERT_EQ(OCINumberInc(err(), &x), OCI_SUCCESS);
    EXPECT_EQ(used(x), used(num("1")));
    x = raw(b);
    ASSERT_EQ(OCINumberDec(err(), &x), OCI_SUCCESS);
    EXPECT_EQ(used(x), kZero);
  }
}

TEST(NumberOps, AssignZeroAndPi)
{
  OCINumber from = raw({5, 194, 2, 24, 46, 61, 77, 88}), to = raw({0});
  ASSERT_EQ(OCINumberAssign(err(), &from, &to), OCI_SUCCESS);
  // memcmp covers the bytes past the length as well, so Assign copies the whole struct, not only
  // the used part.
  EXPECT_EQ(0, memcmp(&from, &to, sizeof from));  // all 22 bytes
  OCINumberSetZero(err(), &to);
  EXPECT_EQ(used(to), kZero);
  OCINumberSetPi(err(), &to);
  EXPECT_EQ(used(to), (Bytes{21, 193, 4,  15, 16, 93, 66, 36, 90, 80, 33, 39,
                             47, 27,  44, 39, 33, 80, 51, 29, 85, 21}));
  EXPECT_EQ(str(to), "3.1415926535897932384626433832795028842");
  // Without an error handle both still write the number.
  to = raw({0});
  // SetZero and SetPi return nothing, so only the written bytes can be checked.
  OCINumberSetZero(nullptr, &to);
  EXPECT_EQ(used(to), kZero);
  OCINumberSetPi(nullptr, &to);
  EXPECT_EQ(to.OCINumberPart[0], 21);
  // With both pointers null the calls must simply return.
  OCINumberSetZero(nullptr, nullptr);
  OCINumberSetPi(nullptr, nullptr);
  // With a handle but no number, SetZero records 21560, the same code the error table uses for
  // null arguments.
  OCINumberSetZero(err(), nullptr);
  EXPECT_EQ(code(), 21560);
}

/* ---- errors -------------------------------------------------------------------------------------- */

TEST(NumberOps, ErrorRecordsAndUntouchedResults)
{
  // Every OCI-style message is this prefix followed by the negative code, so each expected text is
  // built from p.
  const std::string p = dvci_oci_prefix();
  OCINumber seven = num("7"), zero = raw(kZero), neg = num("-1"), one = num("1");
  // blank and too_long are the two malformed inputs; the rows expect both to be reported as
  // invalid, 22060.
  OCINumber blank = raw({0}), too_long = raw({22, 193, 2});
  OCINumber out;
  // Argument numbers count the error handle as argument 1. A null first operand of Add is argument
  // 2 and its null result argument 4, while the result of the one-operand Exp is argument 3. Rows
  // with code 602 carry calculator texts with no prefix: ln of zero is refused as an argument, but
  // ln of a negative reaches the calculator.
  const struct {
    const char *name;
    std::function<sword()> call;
    sb4 code;
    std::string text;
  } rows[] = {
      {"div by zero", [&] { return OCINumberDiv(err(), &seven, &zero, &out); }, 22056,
       p + "-22056: value [7] is divided by zero\n"},
      {"mod by zero", [&] { return OCINumberMod(err(), &neg, &zero, &out); }, 22056,
       p + "-22056: value [-1] is divided by zero\n"},
      {"atan2 x zero", [&] { return OCINumberArcTan2(err(), &one, &zero, &out); }, 22060,
       p + "-22060: argument [3] is an invalid or uninitialized number\n"},
      {"sqrt negative", [&] { return OCINumberSqrt(err(), &neg, &out); }, 22060,
       p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"arccos -1.5", [&] {
         OCINumber x = num("-1.5");
         return OCINumberArcCos(err(), &x, &out);
       }, 22060, p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"arcsin above 1", [&] {
         OCINumber x = num("1." + std::string(37, '0') + "1");
         return OCINumberArcSin(err(), &x, &out);
       }, 22060, p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"ln zero", [&] { return OCINumberLn(err(), &zero, &out); }, 22060,
       p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"ln negative", [&] { return OCINumberLn(err(), &neg, &out); }, 602,
       "OCINumberLn call DVCICalcFunc error"},
      {"power of negative to a fraction", [&] {
         OCINumber b = num("-8"), e = num(".5");
         return OCINumberPower(err(), &b, &e, &out);
       }, 602, "OCINumberPower call DVCICalcFunc error"},
      {"log base zero", [&] { return OCINumberLog(err(), &zero, &seven, &out); }, 22060,
       p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"log of negative", [&] { return OCINumberLog(err(), &seven, &neg, &out); }, 22060,
       p + "-22060: argument [3] is an invalid or uninitialized number\n"},
      {"log base one", [&] { return OCINumberLog(err(), &one, &seven, &out); }, 602,
       "OCINumberLn call DVCICalcNumDiv error"},
      {"NULL first operand", [&] { return OCINumberAdd(err(), nullptr, &one, &out); }, 21560,
       p + "-21560: argument 2 is null, invalid, or out of range\n"},
      {"uninitialised second operand", [&] { return OCINumberSub(err(), &one, &blank, &out); },
       22060, p + "-22060: argument [3] is an invalid or uninitialized number\n"},
      {"length byte past the 22 bytes", [&] { return OCINumberMul(err(), &too_long, &one, &out); },
       22060, p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"NULL result", [&] { return OCINumberAdd(err(), &one, &one, nullptr); }, 21560,
       p + "-21560: argument 4 is null, invalid, or out of range\n"},
      {"NULL result of a one-operand call", [&] { return OCINumberExp(err(), &one, nullptr); },
       21560, p + "-21560: argument 3 is null, invalid, or out of range\n"},
      {"round uninitialised", [&] { return OCINumberRound(err(), &blank, 1, &out); }, 22060,
       p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"shift NULL result", [&] { return OCINumberShift(err(), &one, 1, nullptr); }, 21560,
       p + "-21560: argument 4 is null, invalid, or out of range\n"},
      {"cmp NULL result", [&] { return OCINumberCmp(err(), &one, &one, nullptr); }, 21560,
       p + "-21560: argument 4 is null, invalid, or out of range\n"},
      {"int power NULL base", [&] { return OCINumberIntPower(err(), nullptr, 2, &out); }, 21560,
       p + "-21560: argument 2 is null, invalid, or out of range\n"},
      {"inc uninitialised", [&] { return OCINumberInc(err(), &blank); }, 22060,
       p + "-22060: argument [2] is an invalid or uninitialized number\n"},
      {"assign uninitialised", [&] { return OCINumberAssign(err(), &blank, &out); }, 22060,
       p + "-22060: argument [2] is an invalid or uninitialized number\n"},
  };
  for (const auto &r : rows) {
    // out is reset to a value no call here would produce, so the last check catches any write to
    // the result on a failing call.
    out = raw({3, 1, 2, 3});
    mark();
    EXPECT_EQ(r.call(), OCI_ERROR) << r.name;
    EXPECT_EQ(code(), r.code) << r.name;
    EXPECT_EQ(message(), r.text) << r.name;
    EXPECT_EQ(used(out), (Bytes{3, 1, 2, 3})) << r.name << ": result written";
  }
  // The domain edges themselves are accepted.
  OCINumber x = num("-1");
  // arcsin(-1) is -pi/2, printed with 38 significant digits.
  ASSERT_EQ(OCINumberArcSin(err(), &x, &out), OCI_SUCCESS);
  EXPECT_EQ(str(out), "-1.5707963267948966192313216916397514421");
}

// The generic drivers take a slot value, and the ...IndexMax value is rejected.
TEST(NumberOps, DriversRejectUnknownSlots)
{
  OCINumber one = num("1"), out = raw({0});
  mark();
  // Both drivers fail with OCI_ERROR, record nothing, and leave out unchanged.
  EXPECT_EQ(OCINumberOneParamMathCall(err(), &one, &out, OCINumberOneParamIndexMax), OCI_ERROR);
  EXPECT_EQ(OCINumberTwoParamMathCall(err(), &one, &one, &out, OCINumberTwoParamIndexMax, 0),
            OCI_ERROR);
  EXPECT_EQ(code(), 1);  // nothing recorded
  EXPECT_EQ(used(out), (Bytes{0}));
  // OCINumberAddIndex routes to addition, so 1 + 1 gives 2.
  ASSERT_EQ(OCINumberTwoParamMathCall(err(), &one, &one, &out, OCINumberAddIndex, 0), OCI_SUCCESS);
  EXPECT_EQ(str(out), "2");
}

// Every call: a NULL error handle gives -2 and leaves the result alone; a
// handle of another type is not examined, the call works and records
// nothing on it.
TEST(NumberOps, ErrorHandleIsOnlyRequiredToBePresent)
{
  // With a = 6 and b = 4 the expected results follow directly: Div 1.5, Mod 2, Power 6^4 = 1296.
  // Round at -1 gives 10 under half up, Trunc at -1 gives 0, and Prec 1 keeps 6.
  OCINumber a = num("6"), b = num("4");
  sword s;
  boolean z;
  // Each lambda takes the handle and a result number, so one loop can check every call. Calls
  // without an OCINumber result encode their scalar as text in o: Cmp gives "1" when positive,
  // Sign and the booleans give their value, and any failure gives "9".
  const struct {
    const char *name;
    std::function<sword(OCIError *, OCINumber *)> call;
    const char *want;  // result text with a usable handle
    // Inc and Dec rows override this with "6", because their lambdas copy a into o before the
    // call. A call refused for a null handle must then leave that 6 unchanged.
    const char *untouched = "-42";  // result text after -2
  } rows[] = {
      {"Add", [&](OCIError *e, OCINumber *o) { return OCINumberAdd(e, &a, &b, o); }, "10"},
      {"Sub", [&](OCIError *e, OCINumber *o) { return OCINumberSub(e, &a, &b, o); }, "2"},
      {"Mul", [&](OCIError *e, OCINumber *o) { return OCINumberMul(e, &a, &b, o); }, "24"},
      {"Div", [&](OCIError *e, OCINumber *o) { return OCINumberDiv(e, &a, &b, o); }, "1.5"},
      {"Mod", [&](OCIError *e, OCINumber *o) { return OCINumberMod(e, &a, &b, o); }, "2"},
      {"Power", [&](OCIError *e, OCINumber *o) { return OCINumberPower(e, &a, &b, o); }, "1296"},
      {"IntPower", [&](OCIError *e, OCINumber *o) { return OCINumberIntPower(e, &a, 2, o); }, "36"},
      {"Log", [&](OCIError *e, OCINumber *o) {
         OCINumber two = num("2"), eight = num("8");
         return OCINumberLog(e, &two, &eight, o);
       }, "3"},
      {"ArcTan2", [&](OCIError *e, OCINumber *o) { return OCINumberArcTan2(e, &a, &a, o); },
       ".7853981633974483096156608458198757210493"},
      {"Sqrt", [&](OCIError *e, OCINumber *o) { return OCINumberSqrt(e, &b, o); }, "2"},
      {"Floor", [&](OCIError *e, OCINumber *o) { return OCINumberFloor(e, &a, o); }, "6"},
      {"Abs", [&](OCIError *e, OCINumber *o) { return OCINumberAbs(e, &a, o); }, "6"},
      {"Neg", [&](OCIError *e, OCINumber *o) { return OCINumberNeg(e, &a, o); }, "-6"},
      {"Round", [&](OCIError *e, OCINumber *o) { return OCINumberRound(e, &a, -1, o); }, "10"},
      {"Trunc", [&](OCIError *e, OCINumber *o) { return OCINumberTrunc(e, &a, -1, o); }, "0"},
      {"Prec", [&](OCIError *e, OCINumber *o) { return OCINumberPrec(e, &a, 1, o); }, "6"},
      {"Shift", [&](OCIError *e, OCINumber *o) { return OCINumberShift(e, &a, 2, o); }, "600"},
      {"Assign", [&](OCIError *e, OCINumber *o) { return OCINumberAssign(e, &a, o); }, "6"},
      {"Inc", [&](OCIError *e, OCINumber *o) {
         *o = a;
         return OCINumberInc(e, o);
       }, "7", "6"},
      {"Dec", [&](OCIError *e, OCINumber *o) {
         *o = a;
         return OCINumberDec(e, o);
       }, "5", "6"},
      {"Cmp", [&](OCIError *e, OCINumber *o) {
         sword rc = OCINumberCmp(e, &a, &b, &s);
         *o = num(rc == OCI_SUCCESS ? (s > 0 ? "1" : "0") : "9");
         return rc;
       }, "1", "9"},
      {"Sign", [&](OCIError *e, OCINumber *o) {
         sword rc = OCINumberSign(e, &a, &s);
         *o = num(rc == OCI_SUCCESS ? std::to_string(s) : "9");
         return rc;
       }, "1", "9"},
      {"IsZero", [&](OCIError *e, OCINumber *o) {
         sword rc = OCINumberIsZero(e, &a, &z);
         *o = num(rc == OCI_SUCCESS ? std::to_string(z) : "9");
         return rc;
       }, "0", "9"},
      {"IsInt", [&](OCIError *e, OCINumber *o) {
         sword rc = OCINumberIsInt(e, &a, &z);
         *o = num(rc == OCI_SUCCESS ? std::to_string(z) : "9");
         return rc;
       }, "1", "9"},
  };
  // The environment handle is passed where an error handle is expected, so these rows show the
  // calls succeed without examining the handle's type.
  OCIError *not_an_error_handle = reinterpret_cast<OCIError *>(env());
  for (const auto &r : rows) {
    // Results are reset to -42 before each of the two calls, so the second call's check cannot see
    // the first call's output.
    OCINumber out = num("-42");
    EXPECT_EQ(r.call(nullptr, &out), OCI_INVALID_HANDLE) << r.name;
    EXPECT_EQ(str(out), r.untouched) << r.name;
    out = num("-42");
    EXPECT_EQ(r.call(not_an_error_handle, &out), OCI_SUCCESS) << r.name;
    EXPECT_EQ(str(out), r.want) << r.name;
  }
  // Errors on a handle of another type fail without writing into it.
  OCINumber zero = raw(kZero), out;
  // The first 64 bytes of the environment are snapshotted around a failing division; any error
  // written through the wrong-typed handle would change them.
  unsigned char before[64], after[64];
  memcpy(before, env(), sizeof before);
  EXPECT_EQ(OCINumberDiv(not_an_error_handle, &a, &zero, &out), OCI_ERROR);
  memcpy(after, env(), sizeof after);
  EXPECT_EQ(0, memcmp(before, after, sizeof before));
}

TEST(NumberOps, PrintersWriteTheBytes)
{
  // print_number writes to stdout, so the output is captured and compared as text.
  OCINumber n = num("-100");
  ::testing::internal::CaptureStdout();
  print_number(&n);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Len=3: 3, 61, 100, 102\n");
  DVCICalcNumber c;
  n = num("123.456");
  // A return of 0 is required before the calculator value is printed.
  ASSERT_EQ(DVCICalcNumFromNumber(&c, &n), 0);
  ::testing::internal::CaptureStdout();
  print_calc_number(&c);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "buffer is 123,.45600000,\n");
}

/* ---- cross-checks of the byte-level calls against the calculator ----------------------------- */

// A random value of 1 to 40 significant digits with its point anywhere
// from 10^-45 to 10^45.
std::string random_text(std::mt19937_64 &rng)
{
  // digits is 1 to 40. The first digit is 1 to 9, so the text has no leading zero; later digits
  // may be zero.
  int digits = static_cast<int>(rng() % 40) + 1;
  std::string s(1, static_cast<char>('1' + rng() % 9));
  for (int i = 1; i < digits; i++)
    s += static_cast<char>('0' + rng() % 10);
  // rng() % 91 gives 0 to 90, so point runs from -45 to 45: the power of ten of the first digit.
  int point = static_cast<int>(rng() % 91) - 45;  // decimal exponent of the first digit
  std::string t;
  if (point >= 0) {
    // With s = "12345": point 6 pads to "1234500", point 4 gives "12345" with no point, and point
    // 1 gives "12.345".
    if (point + 1 >= digits)
      t = s + std::string(static_cast<size_t>(point + 1 - digits), '0');
    else
      t = s.substr(0, static_cast<size_t>(point + 1)) + "." + s.substr(static_cast<size_t>(point + 1));
  } else {
    // Negative point puts -point - 1 zeros after the point: point -3 gives ".0012345", whose first
    // digit is at 10^-3.
    t = "." + std::string(static_cast<size_t>(-point - 1), '0') + s;
  }
  // Each sign has even odds; negatives get a leading "-".
  return (rng() % 2 ? "-" : "") + t;
}

TEST(NumberOps, RandomCrossChecks)
{
  // The seed differs each run. It is printed and attached to every failure through SCOPED_TRACE,
  // so a failing run can be replayed by fixing rng to that seed.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("NumberOps.RandomCrossChecks seed %u\n", seed);
  std::mt19937_64 rng(seed);
  OCINumber one = num("1");
  // 2000 pairs of random operands; every check compares one call against others rather than
  // against fixed values.
  for (int i = 0; i < 2000; i++) {
    OCINumber a = num(random_text(rng)), b = num(random_text(rng));
    OCINumber r1, r2;
    sword c1 = 0, c2 = 0, s = 0;
    // Comparison agrees with the sign of the difference and is antisymmetric.
    ASSERT_EQ(OCINumberCmp(err(), &a, &b, &c1), OCI_SUCCESS);
    ASSERT_EQ(OCINumberCmp(err(), &b, &a, &c2), OCI_SUCCESS);
    // The sign of a - b must equal the sign Cmp reports, and swapping the operands must flip it.
    ASSERT_EQ(OCINumberSub(err(), &a, &b, &r1), OCI_SUCCESS) << message();
    ASSERT_EQ(OCINumberSign(err(), &r1, &s), OCI_SUCCESS);
    EXPECT_EQ((c1 > 0) - (c1 < 0), s) << str(a) << " vs " << str(b);
    EXPECT_EQ((c1 > 0) - (c1 < 0), -((c2 > 0) - (c2 < 0)));
    // Negation is its own inverse and a + (-a) is zero.
    ASSERT_EQ(OCINumberNeg(err(), &a, &r1), OCI_SUCCESS);
    ASSERT_EQ(OCINumberNeg(err(), &r1, &r2), OCI_SUCCESS);
    EXPECT_EQ(used(r2), used(a));
    // r1 holds -a, so the sum must be the canonical zero bytes, not just a value equal to zero.
    ASSERT_EQ(OCINumberAdd(err(), &a, &r1, &r2), OCI_SUCCESS);
    EXPECT_EQ(used(r2), kZero) << str(a);
    // An even shift and its reverse give the number back.
    int n = 2 * static_cast<int>(rng() % 20) - 20;
    ASSERT_EQ(OCINumberShift(err(), &a, n, &r1), OCI_SUCCESS);
    ASSERT_EQ(OCINumberShift(err(), &r1, -n, &r2), OCI_SUCCESS);
    // The round trip must give back the identical bytes.
    EXPECT_EQ(used(r2), used(a)) << str(a) << " shifted by " << n;
    // Increment and decrement of integers agree with adding and
    // subtracting one.
    OCINumber k;
    // k is the absolute integer part of a. Trunc and Abs write into k in place.
    ASSERT_EQ(OCINumberTrunc(err(), &a, 0, &k), OCI_SUCCESS);
    ASSERT_EQ(OCINumberAbs(err(), &k, &k), OCI_SUCCESS);
    boolean zero = 0;
    ASSERT_EQ(OCINumberIsZero(err(), &k, &zero), OCI_SUCCESS);
    // Zero is skipped because Inc and Dec follow their own out-of-range rule there. The
    // second-byte bound on k restricts which integers are cross-checked.
    if (!zero && k.OCINumberPart[1] <= 193 + 19) {
      r1 = k;
      ASSERT_EQ(OCINumberInc(err(), &r1), OCI_SUCCESS);
      ASSERT_EQ(OCINumberAdd(err(), &k, &one, &r2), OCI_SUCCESS);
      EXPECT_EQ(used(r1), used(r2)) << str(k) << " + 1";
      r1 = k;
      ASSERT_EQ(OCINumberDec(err(), &r1), OCI_SUCCESS);
      ASSERT_EQ(OCINumberSub(err(), &k, &one, &r2), OCI_SUCCESS);
      EXPECT_EQ(used(r1), used(r2)) << str(k) << " - 1";
    }
    // Rounding to a place is the truncation, or it one unit further from zero.
    int places = static_cast<int>(rng() % 60) - 30;
    ASSERT_EQ(OCINumberRound(err(), &a, places, &r1), OCI_SUCCESS);
    ASSERT_EQ(OCINumberTrunc(err(), &a, places, &r2), OCI_SUCCESS);
    OCINumber diff, unit = num("1"), abs_diff;
    // unit is 10^-places: places 2 gives .01 and places -3 gives 1000.
    ASSERT_EQ(OCINumberShift(err(), &unit, -places, &unit), OCI_SUCCESS);
    ASSERT_EQ(OCINumberSub(err(), &r1, &r2, &diff), OCI_SUCCESS);
    ASSERT_EQ(OCINumberAbs(err(), &diff, &abs_diff), OCI_SUCCESS);
    // When rounding equals truncation the difference is zero and is skipped. Otherwise 1.25 at
    // place 1 rounds to 1.3 and truncates to 1.2, and the absolute difference .1 must equal the
    // unit. An infinite rounding result is excluded from this check.
    if (!dvoci::number::is_zero(abs_diff) && !dvoci::number::is_infinity(r1)) {
      EXPECT_EQ(used(abs_diff), used(unit)) << str(a) << " at " << places;
    }
  }
}

}  // namespace
