// OCINumberAdd, OCINumberSub and OCINumberMul against the decimal
// calculator doing the same step (DVCICalcNumFromNumber, the calculator
// function, DVCICalcNumToNumber): the calls work on base-100 digits where
// they can, and must give the calculator's bytes for every operand,
// canonical or not, at every exponent and length.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numops_support.h"

namespace {

using namespace numtest;

using Call = sword (*)(OCIError *, const OCINumber *, const OCINumber *, OCINumber *);
using CalcFn = sb4 (*)(const DVCICalcNumber *, const DVCICalcNumber *, DVCICalcNumber *);

struct Op {
  const char *name;
  Call call;
  CalcFn calc;
};

const Op kOps[] = {
    {"add", OCINumberAdd, DVCICalcNumAdd},
    {"sub", OCINumberSub, DVCICalcNumSub},
    {"mul", OCINumberMul, DVCICalcNumMul},
};

std::string hex(const OCINumber &n)
{
  std::string s;
  for (int i = 0; i <= n.OCINumberPart[0] && i < OCI_NUMBER_SIZE; i++)
    s += std::to_string(n.OCINumberPart[i]) + (i < n.OCINumberPart[0] ? "," : "");
  return "{" + s + "}";
}

// Checks one operation on one pair against the calculator, all 22 bytes.
void check(const Op &op, const OCINumber &a, const OCINumber &b)
{
  DVCICalcNumber x, y, r;
  OCINumber want;
  std::memset(&want, 0, sizeof want);
  ASSERT_EQ(DVCICalcNumFromNumber(&x, &a), 0) << hex(a);
  ASSERT_EQ(DVCICalcNumFromNumber(&y, &b), 0) << hex(b);
  ASSERT_EQ(op.calc(&x, &y, &r), 0);
  ASSERT_EQ(DVCICalcNumToNumber(&r, &want), 0);
  OCINumber got;
  std::memset(&got, 0xee, sizeof got);
  ASSERT_EQ(op.call(err(), &a, &b, &got), OCI_SUCCESS) << op.name << " " << hex(a) << " " << hex(b);
  EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got))
      << op.name << " " << hex(a) << " (" << str(a) << ") " << hex(b) << " (" << str(b)
      << "): got " << hex(got) << ", calculator " << hex(want);
}

// A number of n digits of power e down: digits drawn from few values
// (0, 1, 49, 50, 98, 99 or any), optionally with a zero first or last
// digit; negative ones with the terminator unless they have 20 digits.
OCINumber make(std::mt19937_64 &rng, bool negative, int e, int n, bool canonical)
{
  static const int kPick[] = {0, 1, 49, 50, 98, 99};
  OCINumber x;
  std::memset(&x, 0, sizeof x);
  ub1 *p = x.OCINumberPart;
  p[1] = static_cast<ub1>(negative ? 62 - e : 193 + e);
  const bool few = rng() % 3 == 0;
  for (int k = 0; k < n; k++) {
    int d = few ? kPick[rng() % 6] : static_cast<int>(rng() % 100);
    if (canonical && d == 0 && (k == 0 || k == n - 1))
      d = 1 + static_cast<int>(rng() % 99);
    p[2 + k] = static_cast<ub1>(negative ? 101 - d : d + 1);
  }
  int len = n + 1;
  if (negative && n < 20)
    p[++len] = 102;
  p[0] = static_cast<ub1>(len);
  return x;
}

OCINumber random_number(std::mt19937_64 &rng)
{
  const bool negative = rng() % 2;
  const int n = static_cast<int>(rng() % 21);
  int e;
  switch (rng() % 4) {
  case 0:
    e = static_cast<int>(rng() % 128) - 65;  // anywhere
    break;
  case 1:
    e = static_cast<int>(rng() % 12) - 65;  // the bottom of the range
    break;
  case 2:
    e = 62 - static_cast<int>(rng() % 6);  // the top
    break;
  default:
    e = static_cast<int>(rng() % 9) - 4;  // near one: operands overlap
    break;
  }
  return make(rng, negative, e, n, rng() % 4 != 0);
}

TEST(NumberDigits, RandomOperandsGiveTheCalculatorsBytes)
{
  std::mt19937_64 rng(0x5eed2026u);
  for (int i = 0; i < 60000; i++) {
    const OCINumber a = random_number(rng), b = random_number(rng);
    for (const Op &op : kOps) {
      check(op, a, b);
      if (::testing::Test::HasFailure())
        return;
    }
  }
}

TEST(NumberDigits, EdgesGiveTheCalculatorsBytes)
{
  const char *texts[] = {
      "0", "1", "-1", "99", "-99", "100", "0.01", "-0.01", "0.5", "-0.5",
      "99999999999999999999999999999999999999",    // 19 pairs of 99 (38 nines)
      "9999999999999999999999999999999999999999",  // 20 pairs of 99
      "-9999999999999999999999999999999999999999",
      "1234567890123456789012345678901234567890",
      "0.0000000000000000000000000000000000000001",
  };
  std::vector<OCINumber> nums;
  for (const char *t : texts)
    nums.push_back(num(t));
  nums.push_back(num("9" + std::string(125, '9')));                 // largest magnitude
  nums.push_back(num("-9" + std::string(125, '9')));
  nums.push_back(num("." + std::string(127, '0') + "1"));           // 10^-128
  nums.push_back(num("-." + std::string(129, '0') + "1"));          // -10^-130
  nums.push_back(num("." + std::string(119, '0') + "123456789"));   // digits down to 100^-65
  nums.push_back(num("." + std::string(80, '0') + "12345678901234567890"));
  nums.push_back(raw({2, 128, 5}));             // exponent 128 at length 2 reads as zero
  nums.push_back(raw({1, 200}));                // no digits
  nums.push_back(raw({4, 193, 1, 1, 6}));       // leading zero digits
  nums.push_back(raw({4, 193, 6, 1, 1}));       // trailing zero digits
  nums.push_back(raw({3, 62, 96, 44}));         // negative, last byte read as terminator
  nums.push_back(raw({1, 0}));                  // minus infinity
  nums.push_back(raw({2, 255, 101}));           // plus infinity
  OCINumber n20;                                // 20-digit negative without terminator
  std::memset(&n20, 0, sizeof n20);
  n20.OCINumberPart[0] = 21;
  n20.OCINumberPart[1] = 62;
  for (int k = 2; k <= 21; k++)
    n20.OCINumberPart[k] = static_cast<ub1>(2 + k);
  nums.push_back(n20);
  for (const OCINumber &a : nums)
    for (const OCINumber &b : nums)
      for (const Op &op : kOps)
        check(op, a, b);
}

TEST(NumberDigits, ResultMayBeAnOperand)
{
  OCINumber a = num("123.45"), b = num("-0.5");
  ASSERT_EQ(OCINumberMul(err(), &a, &b, &a), OCI_SUCCESS);
  EXPECT_EQ(str(a), "-61.725");
  ASSERT_EQ(OCINumberAdd(err(), &a, &b, &b), OCI_SUCCESS);
  EXPECT_EQ(str(b), "-62.225");
  ASSERT_EQ(OCINumberSub(err(), &b, &b, &b), OCI_SUCCESS);
  EXPECT_EQ(used(b), kZero);
}

}  // namespace
