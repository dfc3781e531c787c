// OCINumber conversions: integers both ways at every width, reals against
// values computed independently (numconv_vectors.py), the rounding step,
// formatted text both ways, and the error records.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numops_support.h"
#include "base/oci_utils.h"

namespace {

using namespace numtest;

// Checks the OCINumber conversion calls by calling each one on fixed table rows and on random
// values, and comparing the result bytes, return codes and error records. Rows included from
// numconv_vectors.inc fill RealRow, ToRealRow and TextRow. as_double and as_float turn their bit
// patterns into reals, and to_text and from_text wrap the two text calls. Calls that must fail
// become FailingCall rows, which expect_failures runs one by one. Before many calls the result or
// buffer is filled with a sentinel, so a stray write on failure or past the result width shows up
// as a mismatch. Each random test prints and traces its seed.
struct RealRow {
  uint64_t bits;
  // The expected bytes of the resulting number, compared against used() of the output.
  Bytes want;
};

// One row of kToReal: a number given as text, with the exact double and float that OCINumberToReal
// must give for it.
struct ToRealRow {
  const char *number;
  // Compared by exact equality after as_double, so each digit of the double result is checked, not
  // just a close value.
  uint64_t double_bits;
  uint32_t float_bits;
};

// float_bits of a number the float conversion refuses (a NaN pattern, never
// a result).
constexpr uint32_t kFloatFails = 0xFFFFFFFFu;

struct TextRow {
  const char *number;
  // Count of '9' characters before the decimal point in the model.
  int p;
  // Count of '9' characters after the point; zero or less means the model has no point at all.
  int s;
  const char *want;  // nullptr: 22065
};

#include "numconv_vectors.inc"

const std::string kOci = dvci_oci_prefix();

// memcpy gives the double with exactly these bits, keeping signed zeros, infinities and subnormals
// as the tables encode them.
double as_double(uint64_t bits)
{
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}

// The float counterpart of as_double; bits from a RealRow are narrowed by the caller first.
float as_float(uint32_t bits)
{
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

// Returns the text the call wrote, or "<error>" when it did not succeed, so a wrong result shows
// in the assertion message. *rc keeps the return code for the caller. size defaults to 200, below
// the 256-byte buffer.
std::string to_text(const OCINumber &n, const std::string &fmt, sword *rc, ub4 size = 200)
{
  OraText buf[256];
  // The '#' fill makes bytes the call did not write visible, for instance whether a terminator was
  // added.
  memset(buf, '#', sizeof buf);
  *rc = OCINumberToText(err(), &n, reinterpret_cast<const OraText *>(fmt.data()),
                        static_cast<ub4>(fmt.size()), nullptr, 0, &size, buf);
  // On success size holds the written length, so the string is cut by it and no terminator is
  // needed.
  return *rc == OCI_SUCCESS ? std::string(reinterpret_cast<char *>(buf), size) : "<error>";
}

// Passes text and format by explicit length without a terminator, and no NLS parameters; the
// return code goes straight back to the caller.
sword from_text(const std::string &text, const std::string &fmt, OCINumber *out)
{
  return OCINumberFromText(err(), reinterpret_cast<const OraText *>(text.data()),
                           static_cast<ub4>(text.size()),
                           reinterpret_cast<const OraText *>(fmt.data()),
                           static_cast<ub4>(fmt.size()), nullptr, 0, out);
}

// A call that must fail with OCI_ERROR and the error `code`; `text`, when
// not empty, the whole message.
struct FailingCall {
  // Row label, printed with every failed expectation so the row can be found.
  const char *name;
  // The closure captures the test's locals by reference, so it must run while they are still in
  // scope, which expect_failures does at once.
  std::function<sword()> call;
  // The error code code() must report after the call.
  sb4 code;
  std::string text;
};

// The template parameter N is deduced from the array, so each test passes its local FailingCall
// table directly.
template <size_t N>
void expect_failures(const FailingCall (&rows)[N])
{
  for (const FailingCall &r : rows) {
    mark();
    EXPECT_EQ(r.call(), OCI_ERROR) << r.name;
    EXPECT_EQ(code(), r.code) << r.name;
    // Rows with an empty text check only the code; the 602 rows use this because their messages
    // are not fixed here.
    if (!r.text.empty()) {
      EXPECT_EQ(message(), r.text) << r.name;
    }
  }
}

/* ---- integers -------------------------------------------------------------------------- */

TEST(NumberConversions, FromIntEncodesEveryWidth)
{
  // OCINumberFromInt reads the first `length` bytes of value. On a little-endian host the row -5
  // with length 1 and the unsigned flag therefore reads the byte 0xFB, which must encode the same
  // as the number 251.
  const struct {
    const char *name;
    int64_t value;  // the bit pattern is what is passed
    uword length;
    uword flag;
    Bytes want;
  } rows[] = {
      {"255 unsigned byte", 255, 1, OCI_NUMBER_UNSIGNED, {3, 194, 3, 56}},
      {"-5 signed byte", -5, 1, OCI_NUMBER_SIGNED, {3, 62, 96, 102}},
      {"0xFB unsigned byte", -5, 1, OCI_NUMBER_UNSIGNED, used(num("251"))},
      {"-128 signed byte", -128, 1, OCI_NUMBER_SIGNED, {4, 61, 100, 73, 102}},
      {"127 signed byte", 127, 1, OCI_NUMBER_SIGNED, {3, 194, 2, 28}},
      {"65535 unsigned short", 65535, 2, OCI_NUMBER_UNSIGNED, {4, 195, 7, 56, 36}},
      {"-32768 short", -32768, 2, OCI_NUMBER_SIGNED, {5, 60, 98, 74, 33, 102}},
      {"1000000 int", 1000000, 4, OCI_NUMBER_SIGNED, {2, 196, 2}},
      {"0 int", 0, 4, OCI_NUMBER_SIGNED, kZero},
      {"-100 int", -100, 4, OCI_NUMBER_SIGNED, {3, 61, 100, 102}},
      {"4294967295 unsigned int", 4294967295LL, 4, OCI_NUMBER_UNSIGNED, {6, 197, 43, 95, 97, 73, 96}},
      {"-2147483648 int", INT32_MIN, 4, OCI_NUMBER_SIGNED, {7, 58, 80, 54, 53, 65, 53, 102}},
      {"INT64_MAX", INT64_MAX, 8, OCI_NUMBER_SIGNED, {11, 202, 10, 23, 34, 73, 4, 69, 55, 78, 59, 8}},
      {"INT64_MIN", INT64_MIN, 8, OCI_NUMBER_SIGNED,
       {12, 53, 92, 79, 68, 29, 98, 33, 47, 24, 43, 93, 102}},
      {"UINT64_MAX", -1, 8, OCI_NUMBER_UNSIGNED, {11, 202, 19, 45, 68, 45, 8, 38, 10, 56, 17, 16}},
  };
  // Each row starts from raw({0}), so a call that succeeds without writing the result cannot match
  // the expected bytes.
  for (const auto &r : rows) {
    OCINumber out = raw({0});
    // ASSERT stops the test on a failing call, because comparing the bytes of an unwritten result
    // would only add noise.
    ASSERT_EQ(OCINumberFromInt(err(), &r.value, r.length, r.flag, &out), OCI_SUCCESS) << r.name;
    EXPECT_EQ(used(out), r.want) << r.name;
  }
}

TEST(NumberConversions, ToIntChecksRangeOfEveryWidth)
{
  const struct {
    const char *number;
    uword length;
    uword flag;
    int64_t want;  // the value read back at that width (signed or not)
    sb4 code;      // 0: success
    const char *text;
  } rows[] = {
      {"3.7", 4, OCI_NUMBER_SIGNED, 3, 0, ""},
      {"-3.7", 4, OCI_NUMBER_SIGNED, -3, 0, ""},
      {"255", 1, OCI_NUMBER_UNSIGNED, 255, 0, ""},
      {"256", 1, OCI_NUMBER_UNSIGNED, 0, 602, "the value is overflow, value:256, rsl_length:1"},
      {"-128", 1, OCI_NUMBER_SIGNED, -128, 0, ""},
      {"-129", 1, OCI_NUMBER_SIGNED, 0, 602, "the value is overflow, value:-129, rsl_length:1"},
      {"128", 1, OCI_NUMBER_SIGNED, 0, 602, "the value is overflow, value:128, rsl_length:1"},
      {"65535", 2, OCI_NUMBER_UNSIGNED, 65535, 0, ""},
      {"-32768", 2, OCI_NUMBER_SIGNED, -32768, 0, ""},
      {"32768", 2, OCI_NUMBER_SIGNED, 0, 602, "the value is overflow, value:32768, rsl_length:2"},
      {"4294967295", 4, OCI_NUMBER_UNSIGNED, 4294967295LL, 0, ""},
      {"4294967296", 4, OCI_NUMBER_UNSIGNED, 0, 602,
       "the value is overflow, value:4294967296, rsl_length:4"},
      {"-2147483648", 4, OCI_NUMBER_SIGNED, INT32_MIN, 0, ""},
      {"-2147483649", 4, OCI_NUMBER_SIGNED, 0, 602,
       "the value is overflow, value:-2147483649, rsl_length:4"},
      {"9223372036854775807", 8, OCI_NUMBER_SIGNED, INT64_MAX, 0, ""},
      {"9223372036854775808", 8, OCI_NUMBER_SIGNED, 0, 22053, "-22053: overflow error"},
      {"-9223372036854775808", 8, OCI_NUMBER_SIGNED, INT64_MIN, 0, ""},
      {"-9223372036854775809", 8, OCI_NUMBER_SIGNED, 0, 22053, "-22053: overflow error"},
      {"18446744073709551615", 8, OCI_NUMBER_UNSIGNED, -1, 0, ""},
      {"18446744073709551616", 8, OCI_NUMBER_UNSIGNED, 0, 22053, "-22053: overflow error"},
      {"100000000000000000000", 8, OCI_NUMBER_SIGNED, 0, 22053, "-22053: overflow error"},
      {"0", 1, OCI_NUMBER_UNSIGNED, 0, 0, ""},
      {".5", 4, OCI_NUMBER_SIGNED, 0, 22054, "-22054: underflow error"},
      {"-.5", 4, OCI_NUMBER_SIGNED, 0, 22054, "-22054: underflow error"},
      {"-7", 4, OCI_NUMBER_UNSIGNED, 0, 602, "number is negative, but rsl_flag is OCI_NUMBER_UNSIGNED"},
      {"7", 3, OCI_NUMBER_SIGNED, 0, 22057, "-22057: bad integer length [3]\n"},
      // A text longer than 44 characters.
      {"100000000000000000000000000000000000000000000", 8, OCI_NUMBER_SIGNED, 0, 1458,
       "-01458: invalid length inside variable character string"},
  };
  for (const auto &r : rows) {
    // The number comes from the row's text, so each range edge is given in decimal and the failure
    // messages can quote it back.
    OCINumber n = num(r.number);
    unsigned char out[8];
    // The 0xA5 fill lets the test see both a write beyond the requested width on success and any
    // write at all on failure.
    memset(out, 0xA5, sizeof out);
    mark();
    sword rc = OCINumberToInt(err(), &n, r.length, r.flag, out);
    if (r.code == 0) {
      ASSERT_EQ(rc, OCI_SUCCESS) << r.number << ": " << message();
      int64_t got = 0;
      switch (r.length) {
      // OCI_NUMBER_UNSIGNED is 0, so a nonzero flag reads the bytes as a signed value of that
      // width; for example the byte 0x80 read signed gives -128.
      case 1: got = r.flag ? static_cast<int8_t>(out[0]) : out[0]; break;
      case 2: { uint16_t v; memcpy(&v, out, 2); got = r.flag ? static_cast<int16_t>(v) : v; break; }
      // Unsigned 32-bit results go through int64_t(v) without sign extension, so 4294967295
      // compares equal to the row's want.
      case 4: { uint32_t v; memcpy(&v, out, 4); got = r.flag ? static_cast<int32_t>(v) : int64_t(v); break; }
      // Eight bytes are copied as they are, so UINT64_MAX read unsigned compares equal to the
      // row's want of -1.
      default: memcpy(&got, out, 8);
      }
      EXPECT_EQ(got, r.want) << r.number;
      // Bytes past the result width must still hold the fill, e.g. with length 2 the bytes 2 to 7.
      for (size_t i = r.length; i < sizeof out; i++)
        EXPECT_EQ(out[i], 0xA5) << r.number << ": wrote past the result width";
      continue;
    }
    EXPECT_EQ(rc, OCI_ERROR) << r.number;
    EXPECT_EQ(code(), r.code) << r.number;
    // Builds the whole expected message: 602 rows are bare text, 1458 takes dvci_ora_prefix(), and
    // every other code takes kOci.
    std::string want = r.code == 602 ? r.text : (r.code == 1458 ? std::string(dvci_ora_prefix()) : kOci) + r.text;
    EXPECT_EQ(message(), want) << r.number;
    // On any failure not one byte of the result may change.
    for (unsigned char c : out)
      EXPECT_EQ(c, 0xA5) << r.number << ": result written";
  }
  // Both infinity encodings must fail at width 8 with the overflow code 22053, the same code as
  // finite values past the signed 64-bit range.
  for (const Bytes &b : {kPlusInf, kMinusInf}) {
    OCINumber n = raw(b);
    int64_t v = 0;
    EXPECT_EQ(OCINumberToInt(err(), &n, 8, OCI_NUMBER_SIGNED, &v), OCI_ERROR);
    EXPECT_EQ(code(), 22053);
  }
}

TEST(NumberConversions, IntegersRoundTripAtRandom)
{
  // A new seed each run; it is printed and attached to every failure so a failing run can be
  // traced to its seed.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("NumberConversions.IntegersRoundTripAtRandom seed %u\n", seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 4000; i++) {
    // Shifting right by 0 to 63 bits spreads the values over every magnitude, from the full 64-bit
    // range down to a single bit, instead of almost always near 2^64.
    uint64_t bits = rng() >> (rng() % 64);  // every magnitude
    // Picks one of the widths 1, 2, 4 or 8 bytes.
    uword length = uword(1) << (rng() % 4);
    uword flag = rng() % 2 ? OCI_NUMBER_SIGNED : OCI_NUMBER_UNSIGNED;
    OCINumber n;
    ASSERT_EQ(OCINumberFromInt(err(), &bits, length, flag, &n), OCI_SUCCESS);
    // The value the C type holds, as decimal text, through the codec.
    uint64_t mask = length == 8 ? ~0ULL : (1ULL << (8 * length)) - 1;
    uint64_t u = bits & mask;
    std::string want;
    // Sign-extends a negative value narrower than 8 bytes. For example, length 1 with low byte
    // 0xFB gives u = 251 with the top bit set, and u | ~mask read as int64_t gives -5.
    if (flag == OCI_NUMBER_SIGNED && length < 8 && (u >> (8 * length - 1)))
      want = std::to_string(static_cast<int64_t>(u | ~mask));
    else if (flag == OCI_NUMBER_SIGNED)
      want = std::to_string(static_cast<int64_t>(u));
    else
      want = std::to_string(u);
    // The expected number is built from the decimal text of the C value, so the integer path and
    // the text path must agree byte for byte.
    ASSERT_EQ(used(n), used(num(want))) << want;
    uint64_t back = 0;
    ASSERT_EQ(OCINumberToInt(err(), &n, length, flag, &back), OCI_SUCCESS) << want;
    // Only the low `length` bytes of back are written; back starts at zero and is masked, so the
    // upper bytes do not affect the check.
    EXPECT_EQ(back & mask, u) << want;
  }
}

/* ---- reals --------------------------------------------------------------------------------- */

TEST(NumberConversions, FromRealMatchesVectors)
{
  // Every double in kFromDouble must convert, and its bytes must equal the independently computed
  // encoding.
  for (const RealRow &r : kFromDouble) {
    double d = as_double(r.bits);
    OCINumber out = raw({0});
    ASSERT_EQ(OCINumberFromReal(err(), &d, sizeof d, &out), OCI_SUCCESS) << d;
    char shown[40];
    // %.17g prints enough digits to name the exact double in the failure message.
    snprintf(shown, sizeof shown, "%.17g", d);
    EXPECT_EQ(used(out), r.want) << "double " << shown << " gave " << str(out);
  }
  for (const RealRow &r : kFromFloat) {
    // Float rows keep their pattern in the low 32 bits of bits.
    float f = as_float(static_cast<uint32_t>(r.bits));
    OCINumber out = raw({0});
    ASSERT_EQ(OCINumberFromReal(err(), &f, sizeof f, &out), OCI_SUCCESS) << f;
    EXPECT_EQ(used(out), r.want) << "float " << f << " gave " << str(out);
  }
}

// The number a fetched double becomes (dvoci::number::from_double) has the
// bytes OCINumberFromReal makes for 8 bytes (the length byte and as many
// after it as it counts), over every
// magnitude: subnormals, the edges of the number's range (1e-130, 1e126),
// both zeros and both infinities, and random bit patterns.
TEST(NumberConversions, FromDoubleMatchesFromRealAtRandom)
{
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("NumberConversions.FromDoubleMatchesFromRealAtRandom seed %u\n", seed);
  std::mt19937_64 rng(seed);
  // Fixed cases that random values rarely hit: signed zeros, values just inside and outside the
  // range edges, the extreme doubles, both infinities, and halves where rounding decides.
  std::vector<double> values = {0.0,     -0.0,     1.0,      -1.0,     1e-130,   -1e-130,
                                9.9e-131, 1.5e-129, -1e-129,  1e125,    9.999999999999999e125,
                                1e126,    -1e126,   DBL_MAX,  -DBL_MAX, DBL_MIN,  DBL_TRUE_MIN,
                                HUGE_VAL, -HUGE_VAL, 0.5,     99.5,     1e15 + 0.5};
  for (int i = 0; i < 20000; i++) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Odd iterations replace the random pattern by a mantissa of up to 53 bits scaled by 2^-480 to
    // 2^419, so most values fall where the number holds digits rather than saturating.
    if (i % 2) {  // most of them inside the number's range
      d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 900) - 480);
      d = rng() % 2 ? -d : d;
    }
    if (!std::isnan(d))
      values.push_back(d);
  }
  for (double d : values) {
    OCINumber made, called;
    ASSERT_TRUE(dvoci::number::from_double(d, made)) << d;
    ASSERT_EQ(OCINumberFromReal(err(), &d, sizeof d, &called), OCI_SUCCESS) << d;
    // std::hexfloat prints the exact double that produced differing bytes.
    ASSERT_EQ(used(made), used(called)) << std::hexfloat << d;
  }
  OCINumber untouched;
  // from_double reports NaN by returning false; untouched is never read.
  EXPECT_FALSE(dvoci::number::from_double(std::nan(""), untouched));
}

// The text of a fetched float or double (dvoci::number::real_text) is the
// TM text of the number OCINumberFromReal makes of it while that is at most
// 40 characters, else the same digits in exponent form; either way it reads
// back as the value to 15 (double) or 6 (float) significant digits.  Floats
// make the number OCINumberFromReal makes for 4 bytes.
TEST(NumberConversions, RealTextIsTheNumberText)
{
  // Each row gives a value, the width it came from (4 for float, 8 for double) and the exact text
  // real_text must write.
  const struct {
    double v;
    uword length;
    const char *text;
  } exact[] = {
      {3, 8, "3"},
      {0.125, 8, ".125"},
      {1234.5678, 8, "1234.5678"},
      {0.00001, 8, ".00001"},
      {123456789.123456, 8, "123456789.123456"},
      {-2.5e-7, 8, "-.00000025"},
      {1e300, 8, "1E+300"},
      {-1e300, 8, "-1E+300"},
      {1.0 / 3.0, 8, ".333333333333333"},
      {0.0, 8, "0"},
      {-0.0, 8, "0"},
      {1e39, 8, "1000000000000000000000000000000000000000"},  // 40 characters
      {1e40, 8, "1E+40"},
      {-1e39, 8, "-1E+39"},
      {1e-39, 8, ".000000000000000000000000000000000000001"},
      {1.5e-39, 8, "1.5E-39"},
      {-1.25e-200, 8, "-1.25E-200"},
      {DBL_MAX, 8, "1.79769313486232E+308"},
      {DBL_TRUE_MIN, 8, "4.94065645841247E-324"},
      {static_cast<double>(0.1f), 4, ".1"},
      {static_cast<double>(1234.5678f), 4, "1234.57"},
      {static_cast<double>(3.14159f), 4, "3.14159"},
      {static_cast<double>(-2.5e-7f), 4, "-.00000025"},
      {static_cast<double>(FLT_MAX), 4, "340282000000000000000000000000000000000"},
      {static_cast<double>(FLT_MIN), 4, "1.17549E-38"},
      {HUGE_VAL, 8, "Inf"},
      {-HUGE_VAL, 4, "-Inf"},
      {std::nan(""), 8, "Nan"},
  };
  for (const auto &e : exact) {
    // A buffer of exactly kRealTextMax bytes; the returned count is used, so real_text needs no
    // room for a terminator.
    char text[dvoci::number::kRealTextMax];
    int n = dvoci::number::real_text(e.v, e.length, text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)), e.text) << e.text;
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("NumberConversions.RealTextIsTheNumberText seed %u\n", seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 20000; i++) {
    // Every fourth iteration tests a float and the rest a double.
    const uword length = i % 4 == 0 ? 4 : 8;
    double d;
    if (i % 2) {
      uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
    } else {  // most of them where the plain text is used
      // Even iterations scale a mantissa of up to 53 bits by 2^-180 to 2^119, where the plain form
      // is likely; odd ones use raw bit patterns.
      d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 300) - 180);
      d = rng() % 2 ? -d : d;
    }
    // Rounding to float first makes d a value a fetched float can actually have.
    if (length == 4)
      d = static_cast<double>(static_cast<float>(d));
    // Raw patterns and the float rounding can give infinities or NaN, which the tolerance check
    // below cannot handle.
    if (!std::isfinite(d))
      continue;
    // One byte more than kRealTextMax, so strtod can find a terminator after the longest text.
    char text[dvoci::number::kRealTextMax + 1];
    const int n = dvoci::number::real_text(d, length, text);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, dvoci::number::kRealTextMax);
    text[n] = '\0';
    char *end = nullptr;
    const double back = std::strtod(text, &end);
    // strtod must consume the whole text, so no trailing character is allowed and the exponent
    // form must be one strtod reads.
    ASSERT_EQ(end, text + n) << text;
    // Half a unit of the last kept digit, the rounding of the 8 or 17
    // printed digits before it and the rounding of the text read back.
    const double tolerance = length == 4 ? 5.1e-6 : 5.2e-15;
    // The error is relative: at most tolerance times |d|. For example, a float of 1234.5678
    // written as "1234.57" is off by about 2.2e-3, below 5.1e-6 × 1234.57 ≈ 6.3e-3.
    ASSERT_LE(std::fabs(back - d), tolerance * std::fabs(d)) << std::hexfloat << d << " " << text;
    // The plain form is the number's own TM text; the exponent form is
    // there only where that text is longer than 40 characters (or the
    // value lies outside the number's range).
    OCINumber num;
    // The number is made from the float itself for width 4, since the two widths give different
    // numbers.
    if (length == 4) {
      const float f = static_cast<float>(d);
      ASSERT_EQ(OCINumberFromReal(err(), &f, sizeof f, &num), OCI_SUCCESS);
    } else {
      ASSERT_EQ(OCINumberFromReal(err(), &d, sizeof d, &num), OCI_SUCCESS);
    }
    OraText tm[200];
    ub4 size = sizeof tm;
    // TM text is only asked for when these bytes of num pass the range test; otherwise tm_ok stays
    // false.
    const bool in_range = (d == 0) == (num.OCINumberPart[1] == 128) &&
                          num.OCINumberPart[2] != 101 && num.OCINumberPart[1] != 0;
    const bool tm_ok = in_range && OCINumberToText(err(), &num, reinterpret_cast<const OraText *>("TM"),
                                                   2, nullptr, 0, &size, tm) == OCI_SUCCESS;
    // A plain text must be exactly the TM text of the number. An exponent text is only allowed
    // when TM text is unavailable or longer than 40 characters.
    if (std::strchr(text, 'E') == nullptr) {
      ASSERT_TRUE(tm_ok) << text;
      ASSERT_EQ(std::string(reinterpret_cast<char *>(tm), size), text);
    } else if (tm_ok) {
      ASSERT_GT(size, 40u) << text;
    }
  }
}

// A float makes the number OCINumberFromReal makes for 4 bytes.
TEST(NumberConversions, FromRealOfFloatMatchesTheCall)
{
  // Covers every float class by raw 32-bit patterns from a 32-bit generator.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int i = 0; i < 20000; i++) {
    uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isnan(f))
      continue;
    OCINumber made, called;
    ASSERT_TRUE(dvoci::number::from_real(f, 4, made)) << f;
    ASSERT_EQ(OCINumberFromReal(err(), &f, sizeof f, &called), OCI_SUCCESS) << f;
    ASSERT_EQ(used(made), used(called)) << std::hexfloat << f;
  }
}

TEST(NumberConversions, FromRealLongDoubleAndSpecials)
{
  // Long double rows are checked against numbers made from text, or against the fixed encodings
  // for zero and the infinities.
  const struct {
    const char *name;
    long double value;
    Bytes want;
  } rows[] = {
      {"1.5", 1.5L, used(num("1.5"))},
      {"0.1 (18 digits kept)", 0.1L, used(num(".1"))},
      {"1/3", 1.0L / 3, used(num(".333333333333333333"))},
      {"-2^70", -1180591620717411303424.0L, used(num("-1180591620717411300000"))},
      {"plus infinity", INFINITY, kPlusInf},
      {"minus infinity", -INFINITY, kMinusInf},
      {"1e-200", 1e-200L, kZero},
      {"1e200", 1e200L, kPlusInf},
  };
  // Results saturate rather than fail: 1e200 becomes the plus infinity and 1e-200 becomes zero.
  for (const auto &r : rows) {
    OCINumber out = raw({0});
    ASSERT_EQ(OCINumberFromReal(err(), &r.value, sizeof r.value, &out), OCI_SUCCESS) << r.name;
    EXPECT_EQ(used(out), r.want) << r.name << " gave " << str(out);
  }
  // Infinities of every width; a NaN is refused and leaves the result alone.
  float fi = INFINITY;
  double dn = -INFINITY;
  OCINumber out;
  ASSERT_EQ(OCINumberFromReal(err(), &fi, sizeof fi, &out), OCI_SUCCESS);
  EXPECT_EQ(used(out), kPlusInf);
  ASSERT_EQ(OCINumberFromReal(err(), &dn, sizeof dn, &out), OCI_SUCCESS);
  EXPECT_EQ(used(out), kMinusInf);
  // NaN of each accepted width (float, double, long double) must fail with 21560.
  for (uword length : {4u, 8u, 16u}) {
    long double ln = NAN;
    double d = NAN;
    float f = NAN;
    // p points at the NaN object whose size matches length, so the call reads a real NaN of that
    // width.
    const void *p = length == 4 ? static_cast<const void *>(&f)
                    : length == 8 ? static_cast<const void *>(&d) : &ln;
    // A preset value that must survive the refused call.
    out = raw({3, 1, 2, 3});
    EXPECT_EQ(OCINumberFromReal(err(), p, length, &out), OCI_ERROR) << length;
    EXPECT_EQ(code(), 21560);
    EXPECT_EQ(used(out), (Bytes{3, 1, 2, 3}));
  }
}

TEST(NumberConversions, ToRealMatchesVectors)
{
  // Each number must give the exact double in the row, and a float that is either exact or
  // refused.
  for (const ToRealRow &r : kToReal) {
    OCINumber n = num(r.number);
    double d = 0;
    ASSERT_EQ(OCINumberToReal(err(), &n, sizeof d, &d), OCI_SUCCESS) << r.number;
    EXPECT_EQ(d, as_double(r.double_bits)) << r.number;
    float f = 0;
    mark();
    sword rc = OCINumberToReal(err(), &n, sizeof f, &f);
    // Rows marked kFloatFails must fail with this exact message and have no float to compare.
    if (r.float_bits == kFloatFails) {
      EXPECT_EQ(rc, OCI_ERROR) << r.number;
      EXPECT_EQ(message(), "float value is overflow");
      continue;
    }
    ASSERT_EQ(rc, OCI_SUCCESS) << r.number;
    EXPECT_EQ(f, as_float(r.float_bits)) << r.number;
  }
}

TEST(NumberConversions, ToRealEdges)
{
  OCINumber n = num("1.2345678");
  float f = 0;
  ASSERT_EQ(OCINumberToReal(err(), &n, sizeof f, &f), OCI_SUCCESS);
  // The float result equals 1.234568f exactly: six decimal places are kept and rounded up.
  EXPECT_EQ(f, 1.234568f);
  n = num(".0000001");  // six decimal places for a float: zero
  ASSERT_EQ(OCINumberToReal(err(), &n, sizeof f, &f), OCI_SUCCESS);
  EXPECT_EQ(f, 0.0f);
  // A plain text of 170 characters still converts (to zero).
  double d = 1;
  n = num("-." + std::string(129, '0') + std::string(40, '7'));
  ASSERT_EQ(str(n).size(), 170u);
  ASSERT_EQ(OCINumberToReal(err(), &n, sizeof d, &d), OCI_SUCCESS);
  EXPECT_EQ(d, 0.0);
  long double ld = 0;
  // Long double keeps more digits than double; the result must equal this literal exactly, so the
  // digits after it are dropped.
  n = num("-1.234567890123456789012");
  ASSERT_EQ(OCINumberToReal(err(), &n, sizeof ld, &ld), OCI_SUCCESS);
  EXPECT_EQ(ld, -1.234567890123456789L);
  // The infinities stand for the largest values.
  const struct {
    Bytes number;
    uword length;
    long double want;
  } inf_rows[] = {
      {kPlusInf, 4, FLT_MAX}, {kMinusInf, 4, -FLT_MAX}, {kPlusInf, 8, 1e126},
      {kMinusInf, 8, -1e126}, {kPlusInf, 16, 1e126L}, {kMinusInf, 16, -1e126L},
  };
  for (const auto &r : inf_rows) {
    OCINumber x = raw(r.number);
    // Zero-filled and as wide as a long double, so every width is read from the same buffer.
    unsigned char out[16] = {};
    ASSERT_EQ(OCINumberToReal(err(), &x, r.length, out), OCI_SUCCESS);
    float f4;
    double f8;
    long double got;
    memcpy(&f4, out, sizeof f4);
    memcpy(&f8, out, sizeof f8);
    memcpy(&got, out, sizeof got);
    // Only the first `length` bytes were written, so the value is taken from the matching width.
    if (r.length == 4)
      got = f4;
    else if (r.length == 8)
      got = f8;
    // For 8 bytes the expected 1e126 is first rounded to double; the long double literal differs
    // from the double nearest to it.
    EXPECT_EQ(got, r.length == 8 ? static_cast<long double>(static_cast<double>(r.want)) : r.want);
  }
}

TEST(NumberConversions, ToRealArrayStopsAtTheFirstFailure)
{
  // big is 1e40, above FLT_MAX (about 3.4e38), so it fits a double but not a float.
  OCINumber a = num("1.5"), big = num("1" + std::string(40, '0')), c = num("-2");
  const OCINumber *arr[] = {&a, &big, &c};
  float out[3] = {7, 7, 7};
  // The float conversion stops at big: out[0] holds 1.5 and the later slots keep their 7.
  EXPECT_EQ(OCINumberToRealArray(err(), arr, 3, sizeof(float), out), OCI_ERROR);
  EXPECT_EQ(message(), "float value is overflow");
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[2], 7);
  double d[3] = {};
  // As doubles, all three numbers convert, including big.
  ASSERT_EQ(OCINumberToRealArray(err(), arr, 3, sizeof(double), d), OCI_SUCCESS);
  EXPECT_EQ(d[0], 1.5);
  EXPECT_DOUBLE_EQ(d[1], 1e40);
  EXPECT_EQ(d[2], -2);
}

/* ---- the rounding step ------------------------------------------------------------------- */

TEST(NumberConversions, ProcessValueRoundsTheText)
{
  // scale is the count of decimal places to round to; tm nonzero leaves the text as it is (the
  // "123.456" row with tm 1).
  const struct {
    const char *number;
    ub4 scale;
    int tm;
    const char *want;
  } rows[] = {
      {"9.995", 2, 0, "10"},       {"1.9996", 3, 0, "2"},       {"123.455", 2, 0, "123.46"},
      {"1.203", 2, 0, "1.20"},     {".4", 0, 0, "0"},           {"-.4", 0, 0, "-0"},
      {"-.004", 2, 0, "-.00"},     {".5", 0, 0, "1"},           {".95", 1, 0, "1"},
      {"1.2996", 3, 0, "1.3"},     {"-99.5", 0, 0, "-100"},     {"123.456", 5, 0, "123.456"},
      {"123.456", 0, 1, "123.456"}, {"0", 2, 0, "0"},           {"-1.05", 1, 0, "-1.1"},
      {"8.5", 0, 0, "9"},          {".0000001", 6, 0, ".000000"},
  };
  for (const auto &r : rows) {
    OCINumber n = num(r.number);
    char buf[128];
    char *text = buf;
    ub4 len = sizeof buf;
    // The call takes a pointer to the text pointer and an in/out length, and gives back the
    // rounded text through them; 0 means success.
    ASSERT_EQ(OCINumberProcessValue(&n, &text, &len, r.scale, r.tm), 0) << r.number;
    EXPECT_EQ(std::string(text, len), r.want) << r.number << " at " << r.scale;
  }
  // A plain text longer than the buffer fails and changes nothing.
  OCINumber tiny = num("." + std::string(100, '0') + "123");
  char buf[64];
  char *text = buf;
  ub4 len = sizeof buf;
  EXPECT_NE(OCINumberProcessValue(&tiny, &text, &len, 3, 0), 0);
  // On this failure the length is left as passed in.
  EXPECT_EQ(len, sizeof buf);
}

/* ---- text ------------------------------------------------------------------------------------ */

TEST(NumberConversions, ToTextNineModelsMatchVectors)
{
  for (const TextRow &r : kToText) {
    // For example p = 3 and s = 2 give "999.99", and s = 0 gives "999".
    std::string fmt = std::string(static_cast<size_t>(r.p), '9');
    if (r.s > 0)
      fmt += "." + std::string(static_cast<size_t>(r.s), '9');
    sword rc;
    std::string got = to_text(num(r.number), fmt, &rc);
    // A nullptr want means the value does not fit the model and the call must report 22065.
    if (r.want == nullptr) {
      EXPECT_EQ(rc, OCI_ERROR) << r.number << " with " << fmt << " gave '" << got << "'";
      EXPECT_EQ(code(), 22065);
    } else {
      EXPECT_EQ(got, r.want) << r.number << " with " << fmt;
    }
  }
}

TEST(NumberConversions, ToTextFormats)
{
  // Text format cases: TM and FM forms, nine and zero digits, rounding at the last digit, and
  // model errors (22061) against values too wide for the model (22065).
  const struct {
    const char *number;
    const char *fmt;
    const char *want;  // nullptr: error
    sb4 code;
  } rows[] = {
      {"123.456", "TM", "123.456", 0},
      {"123.456", "tm9", "123.456", 0},
      {"-.05", "TM", "-.05", 0},
      {"123.456", "999.99", " 123.46", 0},
      {"123.456", "FM999.99", "123.46", 0},
      {"123.456", "9999.9999", "  123.4560", 0},
      {"123.456", "99.9", nullptr, 22065},
      {"123.456", "99,999", nullptr, 22061},
      {"9.995", "99.99", " 10.00", 0},
      {"1.5", "9", " 2", 0},
      {"8.5", "99", "  9", 0},
      {"123", "00999", " 00123", 0},
      {"-5", "099", "-005", 0},
      {"-.005", "9.99", " -.01", 0},
      {".5", "9.99", "  .50", 0},
      {"0", "999.99", "   0.00", 0},
      {"0", ".99", " .00", 0},
      {"-.4", "9", "-0", 0},
      {"1.5", "FM999.990", "1.500", 0},
      {"1.5", "FM999.909", "1.50", 0},
      {"1.5", "FM999.999", "1.5", 0},
      {"100", "FM999.99", "100.", 0},
      {"-123", "FM00999", "-00123", 0},
      {"5", "990", "   5", 0},
      {"123", "TM0", nullptr, 22061},
      {"123", "FM", nullptr, 22065},
      {"123", "9.9.9", nullptr, 22061},
      {"123", "999D99", nullptr, 22061},
  };
  for (const auto &r : rows) {
    sword rc;
    std::string got = to_text(num(r.number), r.fmt, &rc);
    if (r.want != nullptr) {
      EXPECT_EQ(got, r.want) << r.number << " with " << r.fmt;
      continue;
    }
    EXPECT_EQ(rc, OCI_ERROR) << r.number << " with " << r.fmt;
    EXPECT_EQ(code(), r.code) << r.number << " with " << r.fmt;
  }
  sword rc;
  // A 63-digit model is accepted; the result is 64 characters, with 62 unused digit places and the
  // sign place blank before "1".
  EXPECT_EQ(to_text(num("1"), std::string(63, '9'), &rc), std::string(63, ' ') + "1");
  // A 64-digit model is refused as invalid format text, and the message quotes the model.
  to_text(num("1"), std::string(64, '9'), &rc);
  EXPECT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(message(), kOci + "-22061: invalid format text [" + std::string(64, '9') + "]");
  // FM drops every leading blank, leaving only "1".
  EXPECT_EQ(to_text(num("1"), "FM" + std::string(63, '9'), &rc), "1");
}

TEST(NumberConversions, ToTextBufferAndArguments)
{
  OCINumber n = num("123.456");
  OraText buf[16];
  const OraText *fmt = reinterpret_cast<const OraText *>("999.99");
  // Exactly the result's length: no terminator; one byte less: 22059.
  memset(buf, '#', sizeof buf);
  // 7 is exactly the length of " 123.46".
  ub4 size = 7;
  ASSERT_EQ(OCINumberToText(err(), &n, fmt, 6, nullptr, 0, &size, buf), OCI_SUCCESS);
  EXPECT_EQ(size, 7u);
  // With no room beyond the text, buf[7] keeps its '#' fill.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 8), " 123.46#");
  size = 8;
  ASSERT_EQ(OCINumberToText(err(), &n, fmt, 6, nullptr, 0, &size, buf), OCI_SUCCESS);
  // With one byte to spare the call writes a terminator after the text.
  EXPECT_EQ(buf[7], '\0');
  // One byte short: the call fails with 22059, size stays 6 and not one byte is written.
  size = 6;
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(OCINumberToText(err(), &n, fmt, 6, nullptr, 0, &size, buf), OCI_ERROR);
  EXPECT_EQ(message(), kOci + "-22059: buffer size [6] is too small - [7] is needed");
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buf[0], '#');

  // inf has the plus infinity encoding; blank is a number that was never set.
  OCINumber inf = raw(kPlusInf), blank = raw({0});
  const OraText nls[] = "NLS_NUMERIC_CHARACTERS='.,'";
  const FailingCall rows[] = {
      {"NULL size", [&] { return OCINumberToText(err(), &n, fmt, 6, nullptr, 0, nullptr, buf); },
       21560, kOci + "-21560: argument 7 is null, invalid, or out of range"},
      {"zero size", [&] {
         ub4 z = 0;
         return OCINumberToText(err(), &n, fmt, 6, nullptr, 0, &z, buf);
       }, 21560, kOci + "-21560: argument 7 is null, invalid, or out of range"},
      {"NULL buffer", [&] {
         ub4 s = 16;
         return OCINumberToText(err(), &n, fmt, 6, nullptr, 0, &s, nullptr);
       }, 21560, kOci + "-21560: argument 8 is null, invalid, or out of range"},
      {"NULL number", [&] {
         ub4 s = 16;
         return OCINumberToText(err(), nullptr, fmt, 6, nullptr, 0, &s, buf);
       }, 21560, kOci + "-21560: argument 2 is null, invalid, or out of range"},
      {"NULL format", [&] {
         ub4 s = 16;
         return OCINumberToText(err(), &n, nullptr, 0, nullptr, 0, &s, buf);
       }, 22065, kOci + "-22065: number to text translation for the given format causes overflow"},
      {"NLS parameters", [&] {
         ub4 s = 16;
         return OCINumberToText(err(), &n, fmt, 6, nls, sizeof nls - 1, &s, buf);
       }, 602, ""},
      {"infinity", [&] {
         ub4 s = 16;
         return OCINumberToText(err(), &inf, fmt, 6, nullptr, 0, &s, buf);
       }, 22065, kOci + "-22065: number to text translation for the given format causes overflow"},
      {"uninitialised", [&] {
         ub4 s = 16;
         return OCINumberToText(err(), &blank, fmt, 6, nullptr, 0, &s, buf);
       }, 602, ""},
  };
  expect_failures(rows);
}

// TM text is written into a buffer of 128 bytes or more directly and into
// a smaller one through the rounding step; both give the same results:
// texts of up to 128 characters, a terminator only where there is room,
// 22059 for a buffer too small and 602 for a longer text.
TEST(NumberConversions, TmTextIsTheSameAtEveryBufferSize)
{
  // Plain texts of exactly 128 and 129 characters, on both sides of the longest TM text the call
  // gives.
  const std::string t128 = "." + std::string(126, '0') + "1";   // 128 characters
  const std::string t129 = "-." + std::string(126, '0') + "1";  // 129 characters
  // text is a reference, bound to t128 or t129, which outlive the loop.
  const struct {
    const std::string &text;
    ub4 size;
    sb4 code;  // 0: success, the text back
    bool terminated;
  } rows[] = {
      {t128, 200, 0, true}, {t128, 129, 0, true}, {t128, 128, 0, false}, {t128, 127, 22059, false},
      {t129, 200, 602, false}, {t129, 129, 602, false}, {t129, 100, 602, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::to_string(r.text.size()) + " characters into " + std::to_string(r.size));
    const OCINumber n = num(r.text);
    OraText buf[256];
    memset(buf, '#', sizeof buf);
    ub4 size = r.size;
    mark();
    // Uses "TM9" so that this format form also goes through both paths at every size.
    sword rc = OCINumberToText(err(), &n, reinterpret_cast<const OraText *>("TM9"), 3, nullptr, 0,
                               &size, buf);
    if (r.code != 0) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(code(), r.code);
      // On failure size still holds the size that was passed in.
      EXPECT_EQ(size, r.size);
      continue;
    }
    ASSERT_EQ(rc, OCI_SUCCESS) << message();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), r.text);
    // A terminator is written only when the buffer is larger than the text: sizes 129 and 200 get
    // one, 128 does not.
    EXPECT_EQ(buf[r.text.size()], r.terminated ? '\0' : '#');
  }
}

TEST(NumberConversions, FromTextFitsTheFormat)
{
  // Text must fit the model: the integer part no wider than the nines, no more decimals than the
  // model unless the extra digits are zero ("123.50" with "999.9"), and no leading zeros beyond a
  // zero model.
  const struct {
    const char *text;
    const char *fmt;
    const char *want;  // plain text of the result; nullptr: the error
    sb4 code;
  } rows[] = {
      {"123.45", "999.99", "123.45", 0},
      {"123.45", "9999.99", "123.45", 0},
      {"123.45", "0999.99", nullptr, 22062},
      {"123.45", "99.99", nullptr, 22062},
      {"123.45", "999.9", nullptr, 22062},
      {"123.50", "999.9", "123.5", 0},
      {"123", "999.99", "123", 0},
      {"12.5", "FM99.9", nullptr, 22061},
      {"  -12.5", "99.9", "-12.5", 0},
      {"-0012", "9999", "-12", 0},
      {"0012", "999", nullptr, 22062},
      {".5", "9.9", ".5", 0},
      {"1e5", "999999", nullptr, 22062},
      {"+5", "9", nullptr, 22062},
      {"1.2.3", "9.999", nullptr, 22062},
      {"12 ", "999", nullptr, 22062},
      {"5", "", nullptr, 22062},
      {"5", "9,9", nullptr, 22061},
      // a sign, a point or blanks without a digit are no number
      {"-", "9", nullptr, 22062},
      {".", "9.9", nullptr, 22062},
      {"-.", "9.9", nullptr, 22062},
      {"  ", "99", nullptr, 22062},
      {"  -", "99", nullptr, 22062},
      {"5.", "9", "5", 0},
      {"-.5", "9.9", "-.5", 0},
      {"1234567890123456789012345678901234567890", "9999999999999999999999999999999999999999",
       "1234567890123456789012345678901234567890", 0},
  };
  for (const auto &r : rows) {
    OCINumber out = raw({3, 1, 2, 3});
    mark();
    sword rc = from_text(r.text, r.fmt, &out);
    if (r.want != nullptr) {
      ASSERT_EQ(rc, OCI_SUCCESS) << r.text << " with " << r.fmt << ": " << message();
      EXPECT_EQ(str(out), r.want) << r.text;
      continue;
    }
    EXPECT_EQ(rc, OCI_ERROR) << r.text << " with " << r.fmt;
    EXPECT_EQ(code(), r.code) << r.text << " with " << r.fmt;
    EXPECT_EQ(used(out), (Bytes{3, 1, 2, 3})) << r.text << ": result written";
  }
  OCINumber out;
  from_text("12.5", "99", &out);
  // The 22062 message ends with a newline; the 22061 message below does not.
  EXPECT_EQ(message(), kOci + "-22062: invalid input string [12.5]\n");
  from_text("12.5", "9X", &out);
  EXPECT_EQ(message(), kOci + "-22061: invalid format text [9X]");
}

TEST(NumberConversions, FromTextArguments)
{
  OCINumber out;
  const OraText *t = reinterpret_cast<const OraText *>("12");
  const OraText *f = reinterpret_cast<const OraText *>("99");
  // Each argument check names the argument's position in its message, which ends with a newline; a
  // missing format gives 22062, quoting the input text.
  const FailingCall rows[] = {
      {"NULL text", [&] { return OCINumberFromText(err(), nullptr, 2, f, 2, nullptr, 0, &out); },
       21560, kOci + "-21560: argument 2 is null, invalid, or out of range\n"},
      {"empty text", [&] { return OCINumberFromText(err(), t, 0, f, 2, nullptr, 0, &out); }, 21560,
       kOci + "-21560: argument 3 is null, invalid, or out of range\n"},
      {"NULL result", [&] { return OCINumberFromText(err(), t, 2, f, 2, nullptr, 0, nullptr); },
       21560, kOci + "-21560: argument 8 is null, invalid, or out of range\n"},
      {"NULL format", [&] { return OCINumberFromText(err(), t, 2, nullptr, 0, nullptr, 0, &out); },
       22062, kOci + "-22062: invalid input string [12]\n"},
      {"NLS parameters", [&] { return OCINumberFromText(err(), t, 2, f, 2, f, 2, &out); }, 602,
       "call OCINumberFromText with nls_params which is not supported"},
  };
  expect_failures(rows);
}

TEST(NumberConversions, TextRoundTripsAtRandom)
{
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::printf("NumberConversions.TextRoundTripsAtRandom seed %u\n", seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 3000; i++) {
    // Up to 40 significant digits between 10^-30 and 10^30.
    int digits = static_cast<int>(rng() % 40) + 1;
    int top = static_cast<int>(rng() % 61) - 30;
    // A nonzero first digit makes d have exactly `digits` significant digits.
    std::string d(1, static_cast<char>('1' + rng() % 9));
    for (int k = 1; k < digits; k++)
      d += static_cast<char>('0' + rng() % 10);
    OCINumber n = num(d), scaled;
    // Shifting by top - digits + 1 puts the leading digit at 10^top. For example, d = "123" with
    // top = -1 shifts by -3 and gives .123.
    ASSERT_EQ(OCINumberShift(err(), &n, top - digits + 1, &scaled), OCI_SUCCESS);
    if (rng() % 2) {
      ASSERT_EQ(OCINumberNeg(err(), &scaled, &scaled), OCI_SUCCESS);
    }
    sword rc;
    std::string tm = to_text(scaled, "TM", &rc);
    ASSERT_EQ(rc, OCI_SUCCESS);
    // TM text must be the number's plain text as str() writes it.
    EXPECT_EQ(tm, str(scaled));
    // Back through a model just wide enough for the text.
    size_t dot = tm.find('.');
    size_t sign = tm[0] == '-' ? 1 : 0;
    // ip counts the integer digits without the sign and fp the digits after the point. For
    // example, "-12.5" gives sign 1, ip 2 and fp 1.
    size_t ip = (dot == std::string::npos ? tm.size() : dot) - sign;
    size_t fp = dot == std::string::npos ? 0 : tm.size() - dot - 1;
    // Models longer than 63 characters are skipped, the limit ToTextFormats shows; the +1 counts
    // the point.
    if (ip + fp + 1 > 63)
      continue;
    std::string fmt = std::string(ip, '9') + (fp ? "." + std::string(fp, '9') : "");
    OCINumber back;
    // The model is just wide enough for the text, so the number read back must have the same
    // bytes.
    ASSERT_EQ(from_text(tm, fmt.empty() ? "9" : fmt, &back), OCI_SUCCESS) << tm << " " << fmt << ": " << message();
    EXPECT_EQ(used(back), used(scaled)) << tm;
    // The model shows the same digits behind a blank or the sign.
    if (ip > 0 && !fmt.empty()) {
      std::string laid = to_text(scaled, fmt, &rc);
      ASSERT_EQ(rc, OCI_SUCCESS) << tm << " with " << fmt;
      // A positive value gets one leading blank in the sign place; a negative one already starts
      // with '-' in that place.
      EXPECT_EQ(laid, (sign ? "" : " ") + tm) << fmt;
    }
  }
}

/* ---- handles --------------------------------------------------------------------------------- */

TEST(NumberConversions, NullErrorHandle)
{
  // out is preset so the failed From calls can be shown to leave it alone.
  OCINumber n = num("5"), out = raw({3, 1, 2, 3});
  int v = 5;
  double d = 5;
  ub4 size = 16;
  OraText buf[16];
  const OCINumber *arr[] = {&n};
  const OraText *f = reinterpret_cast<const OraText *>("9");
  EXPECT_EQ(OCINumberFromInt(nullptr, &v, sizeof v, OCI_NUMBER_SIGNED, &out), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINumberFromReal(nullptr, &d, sizeof d, &out), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINumberFromText(nullptr, f, 1, f, 1, nullptr, 0, &out), OCI_INVALID_HANDLE);
  // None of the three From calls wrote the result.
  EXPECT_EQ(used(out), (Bytes{3, 1, 2, 3}));
  EXPECT_EQ(OCINumberToReal(nullptr, &n, sizeof d, &d), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINumberToRealArray(nullptr, arr, 1, sizeof d, &d), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINumberToText(nullptr, &n, f, 1, nullptr, 0, &size, buf), OCI_INVALID_HANDLE);
  EXPECT_EQ(d, 5);
  // OCINumberToInt answers -1 instead.
  v = 9;
  EXPECT_EQ(OCINumberToInt(nullptr, &n, sizeof v, OCI_NUMBER_SIGNED, &v), OCI_ERROR);
  EXPECT_EQ(v, 9);
  // A handle of another type is not examined: the calls work.
  OCIError *other = reinterpret_cast<OCIError *>(env());
  ASSERT_EQ(OCINumberFromInt(other, &v, sizeof v, OCI_NUMBER_SIGNED, &out), OCI_SUCCESS);
  EXPECT_EQ(str(out), "9");
  ASSERT_EQ(OCINumberToInt(other, &n, sizeof v, OCI_NUMBER_SIGNED, &v), OCI_SUCCESS);
  EXPECT_EQ(v, 5);
}

TEST(NumberConversions, ArgumentChecks)
{
  // Argument checks for the integer and real calls. Most report 21560 with the argument position;
  // a bad integer length gives 22057, and the ToInt checks give 602.
  OCINumber n = num("5"), out;
  int v = 5;
  double d = 5;
  const FailingCall rows[] = {
      {"FromInt NULL value", [&] { return OCINumberFromInt(err(), nullptr, 4, OCI_NUMBER_SIGNED, &out); },
       21560, kOci + "-21560: argument 2 is null, invalid, or out of range\n"},
      {"FromInt length 0", [&] { return OCINumberFromInt(err(), &v, 0, OCI_NUMBER_SIGNED, &out); },
       21560, kOci + "-21560: argument 3 is null, invalid, or out of range\n"},
      {"FromInt flag 1", [&] { return OCINumberFromInt(err(), &v, 4, 1, &out); }, 21560,
       kOci + "-21560: argument 4 is null, invalid, or out of range\n"},
      {"FromInt NULL result", [&] { return OCINumberFromInt(err(), &v, 4, OCI_NUMBER_SIGNED, nullptr); },
       21560, kOci + "-21560: argument 5 is null, invalid, or out of range\n"},
      {"FromInt length 3", [&] { return OCINumberFromInt(err(), &v, 3, OCI_NUMBER_SIGNED, &out); },
       22057, kOci + "-22057: bad integer length [3]\n"},
      {"ToInt NULL number", [&] { return OCINumberToInt(err(), nullptr, 4, OCI_NUMBER_SIGNED, &v); },
       602, ""},
      {"ToInt flag 1", [&] { return OCINumberToInt(err(), &n, 4, 1, &v); }, 602, ""},
      {"FromReal NULL value", [&] { return OCINumberFromReal(err(), nullptr, 8, &out); }, 21560,
       kOci + "-21560: argument 2 is null, invalid, or out of range\n"},
      {"FromReal length 12", [&] { return OCINumberFromReal(err(), &d, 12, &out); }, 21560,
       kOci + "-21560: argument 3 is null, invalid, or out of range\n"},
      {"FromReal NULL result", [&] { return OCINumberFromReal(err(), &d, 8, nullptr); }, 21560,
       kOci + "-21560: argument 4 is null, invalid, or out of range\n"},
      {"ToReal NULL number", [&] { return OCINumberToReal(err(), nullptr, 8, &d); }, 21560,
       kOci + "-21560: argument 2 is null, invalid, or out of range\n"},
      {"ToReal length 2", [&] { return OCINumberToReal(err(), &n, 2, &d); }, 21560,
       kOci + "-21560: argument 3 is null, invalid, or out of range\n"},
      {"ToReal NULL result", [&] { return OCINumberToReal(err(), &n, 8, nullptr); }, 21560,
       kOci + "-21560: argument 4 is null, invalid, or out of range\n"},
      {"ToRealArray count 0", [&] {
         const OCINumber *arr[] = {&n};
         return OCINumberToRealArray(err(), arr, 0, 8, &d);
       }, 21560, kOci + "-21560: argument 3 is null, invalid, or out of range\n"},
      {"ToRealArray NULL element", [&] {
         const OCINumber *arr[] = {nullptr};
         return OCINumberToRealArray(err(), arr, 1, 8, &d);
       }, 21560, kOci + "-21560: argument 2 is null, invalid, or out of range\n"},
  };
  expect_failures(rows);
  // A number that is not initialised cannot be read as a real.
  OCINumber blank = raw({0});
  EXPECT_EQ(OCINumberToReal(err(), &blank, 8, &d), OCI_ERROR);
}

}  // namespace
