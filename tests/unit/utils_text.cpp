// Text and number helpers: decimal parsing and printing, bounded floating
// point, character byte lengths, hex digits, string copy, random names.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/oci_malloc.h"
#include "base/oci_utils.h"

namespace {

/* ---- my_strtoll10 ---- */

struct Strtoll10Case {
  const char *name;
  std::string text;
  // When an end offset is given, end goes in pointing there as the limit and comes back pointing
  // where parsing stopped.
  size_t end_at;  // std::string::npos: no end pointer (NUL-terminated)
  long long value;
  // -1 for a negative value, 0 for a non-negative one, EDOM when there are no digits, and ERANGE
  // on overflow.
  int error;
  size_t stop;  // expected end-pointer offset
};

void PrintTo(const Strtoll10Case &c, std::ostream *os) { *os << c.name; }

class Strtoll10 : public ::testing::TestWithParam<Strtoll10Case> {};

TEST_P(Strtoll10, ValueErrorAndStop)
{
  const auto &p = GetParam();
  const char *s = p.text.c_str();
  // 12345 is not a value the call would report, so the check shows that err was written.
  int err = 12345;
  char *end = p.end_at == std::string::npos ? nullptr : const_cast<char *>(s) + p.end_at;
  long long v = my_strtoll10(s, &end, &err);
  EXPECT_EQ(err, p.error);
  EXPECT_EQ(v, p.value);
  EXPECT_EQ(end - s, (ptrdiff_t)p.stop);
}

constexpr size_t kNul = std::string::npos;

// With no digits, end comes back at the start of the text even past blanks or a sign, so " -"
// stops at 0. Positive texts up to 2^64-1 return their unsigned bit pattern, so 2^63 reads as
// INT64_MIN and 2^64-1 as -1, both with error 0; past that comes -1 with ERANGE. Leading zeros do
// not count toward overflow.
INSTANTIATE_TEST_SUITE_P(
    Rows, Strtoll10,
    ::testing::Values(
        Strtoll10Case{"BlanksSignZeros", "  -0042", kNul, -42, -1, 7},
        Strtoll10Case{"TabAndPlus", "\t+7", kNul, 7, 0, 3},
        Strtoll10Case{"ZeroDigits", "000", kNul, 0, 0, 3},
        Strtoll10Case{"NegativeZero", "-0", kNul, 0, -1, 2},
        Strtoll10Case{"LonePlus", "+", kNul, 0, EDOM, 0},
        Strtoll10Case{"LoneMinus", " -", kNul, 0, EDOM, 0},
        Strtoll10Case{"Empty", "", kNul, 0, EDOM, 0},
        Strtoll10Case{"OnlyBlanks", "   ", kNul, 0, EDOM, 0},
        Strtoll10Case{"NoDigits", "abc", kNul, 0, EDOM, 0},
        Strtoll10Case{"SignThenLetter", "-x", kNul, 0, EDOM, 0},
        Strtoll10Case{"StopsAtLetter", "12ab", 4, 12, 0, 2},
        Strtoll10Case{"EndPointerLimits", "12345", 3, 123, 0, 3},
        Strtoll10Case{"SignedMax", "9223372036854775807", kNul, INT64_MAX, 0, 19},
        Strtoll10Case{"SignedMaxPlusOneWraps", "9223372036854775808", kNul, INT64_MIN, 0, 19},
        Strtoll10Case{"UnsignedMax", "18446744073709551615", kNul, -1, 0, 20},
        Strtoll10Case{"UnsignedMaxPlusOne", "18446744073709551616", kNul, -1, ERANGE, 20},
        Strtoll10Case{"ManyDigits", "123456789012345678901234", kNul, -1, ERANGE, 24},
        Strtoll10Case{"SignedMin", "-9223372036854775808", kNul, INT64_MIN, -1, 20},
        Strtoll10Case{"SignedMinMinusOne", "-9223372036854775809", kNul, INT64_MIN, ERANGE, 20},
        Strtoll10Case{"LeadingZerosDoNotOverflow", "00000000000000000000000000042", kNul, 42, 0,
                      29}),
    [](const auto &info) { return std::string(info.param.name); });

/* ---- longlong10_to_str ---- */

TEST(LongLongToStr, SignedAndUnsignedForms)
{
  const struct {
    long long value;
    int radix;
    const char *text;
  } rows[] = {
      {-5, -10, "-5"},
      {-5, 10, "18446744073709551611"},
      {0, -10, "0"},
      {0, 10, "0"},
      {1234567890, 10, "1234567890"},
      {INT64_MIN, -10, "-9223372036854775808"},
      {INT64_MAX, -10, "9223372036854775807"},
      {-1, 10, "18446744073709551615"},
  };
  for (const auto &r : rows) {
    char buf[32];
    // The 'x' fill makes a missing terminator fail the STREQ check; the returned pointer must sit
    // on that NUL.
    memset(buf, 'x', sizeof buf);
    char *end = longlong10_to_str(r.value, buf, r.radix);
    EXPECT_STREQ(buf, r.text) << r.value << " radix " << r.radix;
    EXPECT_EQ(end, buf + strlen(r.text));
    EXPECT_EQ(*end, '\0');
  }
}

/* ---- dv_atod / dv_atold ---- */

TEST(Atod, ConvertsTheBoundedText)
{
  const struct {
    const char *name;
    std::string text;
    double value;
    int error;
  } rows[] = {
      {"plain", "1.5", 1.5, 0},
      {"exponent overflow", "1e999", HUGE_VAL, ERANGE},
      // Only the first 1077 characters count: blanks then 7, the 8s are cut.
      {"cut at 1077", std::string(1076, ' ') + "7" + std::string(923, '8'), 7.0, 1},
      {"exactly 1077", std::string(1076, ' ') + "9", 9.0, 0},
      {"empty", "", 0.0, 0},
  };
  for (const auto &r : rows) {
    // -99 shows that every row writes err, even on success.
    int err = -99;
    double v = dv_atod(r.text.data(), r.text.data() + r.text.size(), &err);
    EXPECT_EQ(v, r.value) << r.name;
    EXPECT_EQ(err, r.error) << r.name;
  }
  // The end pointer bounds the text: "12" of "123".
  int err = -1;
  const char *t = "123";
  EXPECT_EQ(dv_atod(t, t + 2, &err), 12.0);
  EXPECT_EQ(err, 0);
}

TEST(Atold, ConvertsTheBoundedText)
{
  const struct {
    const char *name;
    std::string text;
    long double value;
    int error;
  } rows[] = {
      {"plain", "0.125", 0.125L, 0},
      {"cut at 16448", std::string(16447, ' ') + "7" + std::string(10, '8'), 7.0L, 1},
      {"exactly 16448", std::string(16447, ' ') + "3", 3.0L, 0},
  };
  for (const auto &r : rows) {
    int err = -99;
    long double v = dv_atold(r.text.data(), r.text.data() + r.text.size(), &err);
    EXPECT_EQ(v, r.value) << r.name;
    EXPECT_EQ(err, r.error) << r.name;
  }
}

/* ---- character byte lengths ---- */

TEST(ByteNum, FirstByteBoundaries)
{
  const struct {
    int charset;
    std::vector<unsigned char> bytes;
    int length;
  } rows[] = {
      {OCI_CHARSET_UTF8, {0x00}, 1},       {OCI_CHARSET_UTF8, {0x7F}, 1},
      {OCI_CHARSET_UTF8, {0x80}, 0},       {OCI_CHARSET_UTF8, {0xBF}, 0},
      {OCI_CHARSET_UTF8, {0xC0}, 2},       {OCI_CHARSET_UTF8, {0xDF}, 2},
      {OCI_CHARSET_UTF8, {0xE0}, 3},       {OCI_CHARSET_UTF8, {0xEF}, 3},
      {OCI_CHARSET_UTF8, {0xF0}, 4},       {OCI_CHARSET_UTF8, {0xF7}, 4},
      {OCI_CHARSET_UTF8, {0xF8}, 1},       {OCI_CHARSET_UTF8, {0xFF}, 1},
      {OCI_CHARSET_UTF8, {}, -1},          {OCI_CHARSET_GBK, {0x7F}, 1},
      {OCI_CHARSET_GBK, {0x80}, -1},       {OCI_CHARSET_GBK, {0x81, 0x40}, 2},
      {OCI_CHARSET_GBK, {0xFE, 0x40}, 2},  {OCI_CHARSET_GBK, {0xFF}, -1},
      {OCI_CHARSET_GB18030, {0x41}, 1},    {OCI_CHARSET_GB18030, {0x81}, 0},
      {OCI_CHARSET_GB18030, {0x80, 0x40}, -1}, {OCI_CHARSET_GB18030, {0xFF, 0x40}, -1},
      {OCI_CHARSET_GB18030, {0x81, 0x2F}, -1}, {OCI_CHARSET_GB18030, {0x81, 0x30}, 4},
      {OCI_CHARSET_GB18030, {0x81, 0x39}, 4},  {OCI_CHARSET_GB18030, {0x81, 0x3A}, -1},
      {OCI_CHARSET_GB18030, {0x81, 0x40}, 2},  {OCI_CHARSET_GB18030, {0x81, 0x7E}, 2},
      {OCI_CHARSET_GB18030, {0x81, 0x7F}, -1}, {OCI_CHARSET_GB18030, {0x81, 0x80}, 2},
      {OCI_CHARSET_GB18030, {0xFE, 0xFE}, 2},  {OCI_CHARSET_GB18030, {0x81, 0xFF}, -1},
      // UTF-16 surrogate leads are D8-DB only; F8-FF and low surrogates are 2.
      {OCI_CHARSET_UTF16, {0xD7, 0xFF}, 2},  {OCI_CHARSET_UTF16, {0xD8, 0x00}, 4},
      {OCI_CHARSET_UTF16, {0xDB, 0xFF}, 4},  {OCI_CHARSET_UTF16, {0xDC, 0x00}, 2},
      {OCI_CHARSET_UTF16, {0xF8, 0x00}, 2},  {OCI_CHARSET_UTF16, {0xFF, 0x0F}, 2},
      {OCI_CHARSET_UTF16, {0xDF, 0xFF}, 2},  {7, {0x41}, -1},
  };
  for (const auto &r : rows) {
    // An empty row passes nullptr with length 0.
    const unsigned char *p = r.bytes.empty() ? nullptr : r.bytes.data();
    EXPECT_EQ(getByteNum(p, r.bytes.size(), r.charset), r.length)
        << "charset " << r.charset << " first byte " << (r.bytes.empty() ? -1 : r.bytes[0]);
  }
}

TEST(ByteAndChar, CountsWholeCharacters)
{
  const struct {
    const char *name;
    int charset;
    std::vector<unsigned char> text;
    int rc;
    size_t bytes, chars;
  } rows[] = {
      {"utf8 cut three-byte char", OCI_CHARSET_UTF8, {0x61, 0xC3, 0xA9, 0xE2, 0x82}, 0, 3, 2},
      {"utf8 continuation first", OCI_CHARSET_UTF8, {0xA9, 0x61}, 0, 0, 0},
      {"utf8 whole", OCI_CHARSET_UTF8, {0x61, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, 0, 8, 3},
      {"empty", OCI_CHARSET_UTF8, {}, 0, 0, 0},
      {"gbk", OCI_CHARSET_GBK, {0x41, 0xB0, 0xA1}, 0, 3, 2},
      {"gbk invalid lead", OCI_CHARSET_GBK, {0x41, 0x80, 0x41}, -1, 1, 1},
      {"gb18030 four and two", OCI_CHARSET_GB18030, {0x81, 0x30, 0x81, 0x30, 0xB0, 0xA1}, 0, 6, 2},
      {"gb18030 lone lead at end", OCI_CHARSET_GB18030, {0x41, 0x81}, 0, 1, 1},
      {"gb18030 cut four-byte", OCI_CHARSET_GB18030, {0x81, 0x30, 0x81}, 0, 0, 0},
      {"gb18030 invalid second", OCI_CHARSET_GB18030, {0x81, 0x20}, -1, 0, 0},
      {"utf16 BMP and pair", OCI_CHARSET_UTF16, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, 0, 6, 2},
      {"utf16 U+FF0F is one unit", OCI_CHARSET_UTF16, {0xFF, 0x0F, 0xF8, 0x00}, 0, 4, 2},
      {"utf16 cut pair", OCI_CHARSET_UTF16, {0x00, 0x41, 0xD8, 0x3D, 0xDE}, 0, 2, 1},
      {"unknown charset", 9, {0x41}, -1, 0, 0},
  };
  for (const auto &r : rows) {
    // Starting at 99 shows the counts are written on every path, including failures.
    size_t bytes = 99, chars = 99;
    int rc = getByteAndChar(r.text.empty() ? nullptr : r.text.data(), r.text.size(), r.charset,
                            &bytes, &chars);
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(bytes, r.bytes) << r.name;
    EXPECT_EQ(chars, r.chars) << r.name;
  }
}

/* ---- hex, strdup, random names ---- */

TEST(Hex, DigitsBothWays)
{
  const struct {
    int value;
    char digit;
  } dec2hex[] = {{-1, ' '}, {0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, ' '}};
  for (const auto &r : dec2hex)
    EXPECT_EQ(dv_dec2hex(r.value), r.digit) << r.value;
  const struct {
    char digit;
    int value;
  } hex2dec[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},
                 {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}};
  for (const auto &r : hex2dec)
    EXPECT_EQ(dv_hex2dec(r.digit), r.value) << r.digit;
}

TEST(StrDup, CopiesOrReturnsNull)
{
  // A null source gives null; any other source, even an empty string, gives a new copy that must
  // be released with dvci_free.
  EXPECT_EQ(dv_strdup(nullptr), nullptr);
  const char *src = "abc";
  char *copy = dv_strdup(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, src);
  EXPECT_STREQ(copy, src);
  dvci_free(copy);
  char *empty = dv_strdup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  dvci_free(empty);
}

TEST(RandStr, WritesExactlyCountNameCharacters)
{
  // random_str is the 62-character alphabet the names are drawn from.
  EXPECT_EQ(strlen(random_str), 62u);
  char buf[40];
  // The '#' fill shows that exactly count characters are written and no terminator follows them.
  memset(buf, '#', sizeof buf);
  dvci_get_rand_str(buf, 32);
  for (int i = 0; i < 32; i++)
    EXPECT_NE(strchr(random_str, buf[i]), nullptr) << "position " << i;
  for (size_t i = 32; i < sizeof buf; i++)
    EXPECT_EQ(buf[i], '#') << "written past count at " << i;
  // A count of 0 writes nothing.
  dvci_get_rand_str(buf, 0);
  EXPECT_EQ(buf[32], '#');
}

}  // namespace
