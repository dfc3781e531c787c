// Decimal calculator functions: square root, ceiling and floor, the
// trigonometric, exponential, hyperbolic and logarithmic functions and the
// powers.  Each row gives the reference value to 160 decimals (from
// tests/unit/calc_vectors.py, decimal module at 450 digits), the error the
// work number may carry, and the 22-byte result the OCINumber calls store.
#include <ostream>

#include "calc_support.h"

using namespace calc_test;

namespace {

// One reference case for a calculator function. fn selects the routine, x is its argument text,
// and y is read only for two-argument functions and as the integer exponent of intpow.
struct FuncRow {
  const char *name, *fn, *x, *y, *expected;  // expected "ERR": status -1
  // -999 requires the result text to equal expected character for character; any other value is
  // the power-of-ten bound handed to near, so -150 accepts an error up to 10^-150.
  int tolerance;                             // |result - expected| <= 10^tolerance; -999 exact
  // When set, the result is also encoded to an OCINumber and its used bytes must equal bytes.
  bool check_bytes;
  Bytes bytes;
};

// Each row becomes one parameterised test instance, named by its name field.
const FuncRow kFuncRows[] = {
#include "calc_func_vectors.inc"
};

// Lets googletest label a failing row by its name instead of dumping the struct.
void PrintTo(const FuncRow &r, std::ostream *os)
{
  *os << r.name;
}

using UnaryFn = sb4 (*)(const DVCICalcNumber *, DVCICalcNumber *);
using BinaryFn = sb4 (*)(const DVCICalcNumber *, const DVCICalcNumber *, DVCICalcNumber *);

// Exactly one of the two pointers is set in every entry. call and NullArguments choose the arity
// by which pointer is non-null.
struct Named {
  const char *name;
  UnaryFn unary;
  BinaryFn binary;
};

const Named kFunctions[] = {
    {"sqrt", DVCICalcNumSqrt, nullptr},
    {"ceil", DVCICalcNumCeil, nullptr},
    {"floor", DVCICalcNumFloor, nullptr},
    {"sin", DVCICalcNumSin, nullptr},
    {"cos", DVCICalcNumCos, nullptr},
    {"tan", DVCICalcNumTan, nullptr},
    {"sin_round", DVCICalcNumSinWithRound, nullptr},
    {"cos_round", DVCICalcNumCosWithRound, nullptr},
    {"tan_round", DVCICalcNumTanWithRound, nullptr},
    {"atan", DVCICalcNumAtan, nullptr},
    {"asin", DVCICalcNumAsin, nullptr},
    {"acos", DVCICalcNumAcos, nullptr},
    {"exp", DVCICalcNumExp, nullptr},
    {"sinh", DVCICalcNumSinh, nullptr},
    {"cosh", DVCICalcNumCosh, nullptr},
    {"tanh", DVCICalcNumTanh, nullptr},
    {"ln", DVCICalcNumLn, nullptr},
    {"atan2", nullptr, DVCICalcNumAtan2},
    {"pow", nullptr, DVCICalcNumPower},
};

// Exact-name linear search; returns null for an unknown name so the caller can report it instead
// of dereferencing.
const Named *find(const std::string &name)
{
  for (const auto &f : kFunctions)
    if (name == f.name)
      return &f;
  return nullptr;
}

// intpow is checked first because its second argument is an sb4 parsed from y, not a work number.
// Every other name goes through kFunctions. An unknown name records a failure and returns -99, a
// value no routine here returns.
sb4 call(const FuncRow &r, const DVCICalcNumber &x, DVCICalcNumber &out)
{
  if (std::string(r.fn) == "intpow")
    return DVCICalcNumIntPower(&x, static_cast<sb4>(std::stol(r.y)), &out);
  const Named *f = find(r.fn);
  if (f == nullptr) {
    ADD_FAILURE() << "no function " << r.fn;
    return -99;
  }
  if (f->unary != nullptr)
    return f->unary(&x, &out);
  // y is parsed only on the binary path, so unary rows never have it read.
  const DVCICalcNumber y = num(r.y);
  return f->binary(&x, &y, &out);
}

class Function : public ::testing::TestWithParam<FuncRow> {};

TEST_P(Function, MatchesReference)
{
  const FuncRow &r = GetParam();
  const DVCICalcNumber x = num(r.x);
  // The sentinel 777 lets an ERR row prove that a failing routine left its result untouched.
  DVCICalcNumber out = num("777");
  const sb4 rc = call(r, x, out);
  if (std::string(r.expected) == "ERR") {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(txt(out), "777") << "result written on failure";
    return;
  }
  ASSERT_EQ(rc, 0);
  // The shape is checked first, so a malformed result fails here rather than as a confusing text
  // mismatch.
  ASSERT_TRUE(well_formed(out));
  if (r.tolerance == -999)
    EXPECT_EQ(txt(out), r.expected);
  else
    EXPECT_TRUE(near(out, num(r.expected), r.tolerance));
  // Encoding the result also exercises the rounding of the work number into the 22-byte OCINumber.
  if (r.check_bytes) {
    OCINumber n;
    ASSERT_EQ(DVCICalcNumToNumber(&out, &n), 0);
    EXPECT_EQ(used(n), r.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Function, ::testing::ValuesIn(kFuncRows),
                         [](const auto &info) { return std::string(info.param.name); });

// Each routine runs once into a separate result and once with the argument and result as one
// object. A routine that overwrote its input while still reading it would make the two texts
// differ.
TEST(CalcFunctions, ResultMayAliasArgument)
{
  const struct {
    const char *fn, *x;
  } cases[] = {{"sqrt", "2"}, {"sin", "1"}, {"atan", "3"}, {"exp", "2.5"}, {"ln", "10"}, {"tanh", "-1"}};
  for (const auto &c : cases) {
    const Named *f = find(c.fn);
    const DVCICalcNumber x = num(c.x);
    DVCICalcNumber separate, same = x;
    ASSERT_EQ(f->unary(&x, &separate), 0) << c.fn;
    ASSERT_EQ(f->unary(&same, &same), 0) << c.fn;
    EXPECT_EQ(txt(same), txt(separate)) << c.fn;
  }
  DVCICalcNumber base = num("1.5");
  const DVCICalcNumber expected = num("3325.25673007965087890625");
  // 1.5^20 is exactly 3325.25673007965087890625 in decimal, so the aliased IntPower must match it
  // to the last digit.
  ASSERT_EQ(DVCICalcNumIntPower(&base, 20, &base), 0);
  EXPECT_EQ(txt(base), txt(expected));
  DVCICalcNumber y = num("-1"), x = num("-1"), sep;
  ASSERT_EQ(DVCICalcNumAtan2(&y, &x, &sep), 0);
  // Only the first argument y is aliased with the result; sep holds the unaliased reference.
  ASSERT_EQ(DVCICalcNumAtan2(&y, &x, &y), 0);
  EXPECT_EQ(txt(y), txt(sep));
}

TEST(CalcFunctions, NullArguments)
{
  const DVCICalcNumber one = num("1");
  DVCICalcNumber out;
  // Every table entry gets a null in each pointer position and must return -2 each time.
  for (const auto &f : kFunctions) {
    if (f.unary != nullptr) {
      EXPECT_EQ(f.unary(nullptr, &out), -2) << f.name;
      EXPECT_EQ(f.unary(&one, nullptr), -2) << f.name;
    } else {
      EXPECT_EQ(f.binary(nullptr, &one, &out), -2) << f.name;
      EXPECT_EQ(f.binary(&one, nullptr, &out), -2) << f.name;
      EXPECT_EQ(f.binary(&one, &one, nullptr), -2) << f.name;
    }
  }
  EXPECT_EQ(DVCICalcNumIntPower(nullptr, 2, &out), -2);
  EXPECT_EQ(DVCICalcNumIntPower(&one, 2, nullptr), -2);
}

// Identities over seeded random arguments, at the work number's precision.
TEST(CalcFunctions, RandomIdentities)
{
  const unsigned seed = test_seed();
  // The seed goes into the trace so a failing random case can be replayed.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // 0.000..999.999 with 60 random decimals.
  auto random_text = [&rng]() {
    std::string s = std::to_string(rng() % 1000) + ".";
    for (int i = 0; i < 60; i++)
      s += static_cast<char>('0' + rng() % 10);
    // The last of the 60 decimals is forced to 1..9. x therefore always has exactly 60 decimals
    // and is never zero, which keeps ln defined.
    s.back() = static_cast<char>('1' + rng() % 9);
    return s;
  };
  for (int i = 0; i < 40; i++) {
    const DVCICalcNumber x = num(random_text());
    SCOPED_TRACE("x=" + txt(x));
    // sqrt(x)^2 == x; exp(ln x) == x; sin^2 + cos^2 == 1; tan(atan x) == x.
    DVCICalcNumber r, sq, l, e, s, c, s2, c2, sum, a, t;
    ASSERT_EQ(DVCICalcNumSqrt(&x, &r), 0);
    ASSERT_EQ(DVCICalcNumMul(&r, &r, &sq), 0);
    // Each identity has its own bound because each chain of calls loses a different amount:
    // 10^-155 here, down to 10^-148 for tan(atan x).
    EXPECT_TRUE(near(sq, x, -155));
    ASSERT_EQ(DVCICalcNumLn(&x, &l), 0);
    ASSERT_EQ(DVCICalcNumExp(&l, &e), 0);
    EXPECT_TRUE(near(e, x, -150));
    ASSERT_EQ(DVCICalcNumSin(&x, &s), 0);
    ASSERT_EQ(DVCICalcNumCos(&x, &c), 0);
    ASSERT_EQ(DVCICalcNumMul(&s, &s, &s2), 0);
    ASSERT_EQ(DVCICalcNumMul(&c, &c, &c2), 0);
    ASSERT_EQ(DVCICalcNumAdd(&s2, &c2, &sum), 0);
    EXPECT_TRUE(near(sum, num("1"), -155));
    ASSERT_EQ(DVCICalcNumAtan(&x, &a), 0);
    ASSERT_EQ(DVCICalcNumTan(&a, &t), 0);
    EXPECT_TRUE(near(t, x, -148));
  }
}

}  // namespace
