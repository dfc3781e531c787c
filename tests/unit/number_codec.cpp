// OCINumber byte format and decimal text codec.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "values/oci_number.h"

namespace {

using Bytes = std::vector<int>;

// Zeroes all bytes first, then copies at most OCI_NUMBER_SIZE values, each cut to a byte, so the
// bytes past the list are 0.
OCINumber make(const Bytes &b)
{
  OCINumber n;
  std::memset(&n, 0, sizeof n);
  for (size_t i = 0; i < b.size() && i < OCI_NUMBER_SIZE; i++)
    n.OCINumberPart[i] = static_cast<ub1>(b[i]);
  return n;
}

// The used bytes (length byte and the length bytes after it).
Bytes used(const OCINumber &n)
{
  // The length byte is clamped so that a bad length such as 255 still yields at most
  // OCI_NUMBER_SIZE bytes.
  int len = n.OCINumberPart[0];
  if (len > OCI_NUMBER_SIZE - 1)
    len = OCI_NUMBER_SIZE - 1;
  return Bytes(n.OCINumberPart, n.OCINumberPart + len + 1);
}

int parse(const std::string &text, OCINumber &n)
{
  // The string's size is passed, so an embedded NUL is part of the text.
  return getNumberFromStr(&n, text.data(), static_cast<ub4>(text.size()));
}

// Text of n, or "<rc>" on failure.
std::string print(const OCINumber &n, ub2 cap = 200)
{
  // size goes in as the capacity and comes back as the written length. The text is taken by that
  // length because the codec writes no terminator.
  char buf[256];
  ub2 size = cap;
  int rc = getStrFromNumber(&n, buf, &size);
  if (rc != 0)
    return "<" + std::to_string(rc) + ">";
  return std::string(buf, size);
}

std::string repeat(const std::string &s, size_t n)
{
  std::string out;
  for (size_t i = 0; i < n; i++)
    out += s;
  return out;
}

// head, then n copies of fill, then tail.
Bytes seq(Bytes head, int fill, size_t n, const Bytes &tail = {})
{
  // For example, seq({21, 255}, 100, 20) is 21, 255 and twenty 100s, which makes a full 22-byte
  // value.
  head.insert(head.end(), n, fill);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// ---- known encodings -----------------------------------------------------

struct Known {
  const char *name;
  std::string text;  // parsed
  Bytes bytes;       // expected encoding
  std::string back;  // expected text of the encoding
};

// googletest uses this overload to print a parameter, so failure messages show the case's name
// instead of its fields.
void PrintTo(const Known &k, std::ostream *os)
{
  *os << k.name;
}

class KnownEncoding : public ::testing::TestWithParam<Known> {};

TEST_P(KnownEncoding, ParsesToBytesAndPrintsBack)
{
  const Known &k = GetParam();
  OCINumber n;
  // Prefilled with 0xAB so that any byte the parser leaves alone shows up. The loop below requires
  // zeros after the value.
  std::memset(&n, 0xAB, sizeof n);
  ASSERT_EQ(parse(k.text, n), 0);
  EXPECT_EQ(used(n), k.bytes);
  for (int i = n.OCINumberPart[0] + 1; i < OCI_NUMBER_SIZE; i++)
    EXPECT_EQ(n.OCINumberPart[i], 0) << "byte " << i << " after the value";
  // Printed from the expected bytes, not from n, so the printer is checked independently of the
  // parser.
  EXPECT_EQ(print(make(k.bytes)), k.back);
}

// Per the round-trip test below, positives store exponent byte 193+e and pair x as x+1. Negatives
// store 62-e and 101-x, then 102 when there are fewer than 20 pairs. For example, 123.456 is pairs
// 01 23 45 60 with e=1, giving 194, 2, 24, 46, 61.
INSTANTIATE_TEST_SUITE_P(
    Codec, KnownEncoding,
    ::testing::Values(
        Known{"Zero", "0", {1, 128}, "0"},
        Known{"One", "1", {2, 193, 2}, "1"},
        Known{"MinusOne", "-1", {3, 62, 100, 102}, "-1"},
        Known{"Hundred", "100", {2, 194, 2}, "100"},
        Known{"MinusHundred", "-100", {3, 61, 100, 102}, "-100"},
        Known{"OneTenth", "0.1", {2, 192, 11}, ".1"},
        Known{"MinusOneTenth", "-0.1", {3, 63, 91, 102}, "-.1"},
        Known{"Half", "0.5", {2, 192, 51}, ".5"},
        Known{"OneHundredth", ".01", {2, 192, 2}, ".01"},
        Known{"MinusFiveHundredths", "-0.05", {3, 63, 96, 102}, "-.05"},
        Known{"Mixed", "123.456", {5, 194, 2, 24, 46, 61}, "123.456"},
        Known{"TwoPairs", "99.99", {3, 193, 100, 100}, "99.99"},
        Known{"IntegerAndSmallFraction", "1.0001", {4, 193, 2, 1, 2}, "1.0001"},
        Known{"DeepFraction", "0.000123", {3, 191, 2, 24}, ".000123"},
        Known{"LeadingZerosAndBlanks", "  -0012.50", {4, 62, 89, 51, 102}, "-12.5"},
        Known{"TrailingPointOnly", "7.", {2, 193, 8}, "7"},
        Known{"Largest", repeat("9", 126), seq({21, 255}, 100, 20), repeat("9", 40) + repeat("0", 86)},
        Known{"Smallest", "." + repeat("0", 129) + "1", {2, 128, 2}, "." + repeat("0", 129) + "1"},
        Known{"SmallestNegative", "-." + repeat("0", 129) + "1", {3, 127, 100, 102},
              "-." + repeat("0", 129) + "1"},
        // 20 digits: a negative gets no terminator.
        Known{"NegativeTwentyDigits", "-" + repeat("1", 40), seq({21, 43}, 90, 20), "-" + repeat("1", 40)},
        Known{"NegativeNineteenDigits", "-" + repeat("1", 38), seq({21, 44}, 90, 19, {102}), "-" + repeat("1", 38)}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- golden table computed independently (number_vectors.py) -------------

struct Vector {
  const char *text;
  Bytes bytes;
  const char *back;
};

const std::vector<Vector> kVectors = {
#include "number_vectors.inc"
};

TEST(NumberCodec, GoldenVectorsBothWays)
{
  // Guards against an empty or cut-short included table silently passing.
  ASSERT_GT(kVectors.size(), 300u);
  for (const Vector &v : kVectors) {
    SCOPED_TRACE(v.text);
    OCINumber n;
    ASSERT_EQ(parse(v.text, n), 0);
    EXPECT_EQ(used(n), v.bytes);
    EXPECT_EQ(print(make(v.bytes)), v.back);
    OCINumber again;
    // Parsing the printed text must give the same bytes again, so the printed form carries the
    // whole value.
    ASSERT_EQ(parse(v.back, again), 0);
    EXPECT_EQ(used(again), v.bytes);
  }
}

// ---- text forms ----------------------------------------------------------

TEST(NumberCodec, ZeroTexts)
{
  // Blanks, a lone sign, a lone point and signed zeros all parse to zero's {1, 128}, with no sign
  // kept.
  for (const char *text : {"", "   ", "-", ".", "-.", "-0", "000.000", "-.000", "  -00"}) {
    SCOPED_TRACE(std::string("[") + text + "]");
    OCINumber n;
    std::memset(&n, 0xAB, sizeof n);
    ASSERT_EQ(parse(text, n), 0);
    EXPECT_EQ(used(n), (Bytes{1, 128}));
  }
}

TEST(NumberCodec, MalformedTextLeavesDestinationUntouched)
{
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"plus sign", "+1"},
      {"trailing blank", "1 "},
      {"exponent", "1e5"},
      {"second point", "1.2.3"},
      {"letter", "12a4"},
      {"two minus signs", "--1"},
      {"blank after minus", "- 1"},
      {"minus after digits", "1-"},
      {"tab is not a blank", "\t1"},
      {"127-digit integer", "1" + repeat("0", 126)},
      {"127 digits after leading zeros", "000" + repeat("9", 127)},
      {"below 1e-130", "." + repeat("0", 130) + "1"},
      {"negative below 1e-130", "-0." + repeat("0", 130) + "5"},
      {"embedded NUL", std::string("1\0" "2", 3)},
  };
  // The whole value is compared with its prefilled copy, so a failing parse must write nothing.
  // 126 nines parse but 127 digits do not, even after leading zeros; 129 zeros after the point
  // parse, 130 do not.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OCINumber n;
    std::memset(&n, 0xAB, sizeof n);
    OCINumber before = n;
    EXPECT_EQ(parse(c.text, n), -1);
    EXPECT_EQ(std::memcmp(&n, &before, sizeof n), 0);
  }
}

TEST(NumberCodec, LengthLimitsTheText)
{
  // Only len bytes are read: the rest may be anything, terminated or not.
  const char text[] = {'4', '2', '.', '5', 'x', '.'};
  OCINumber n;
  // The 'x' at index 4 lies outside the four bytes read.
  ASSERT_EQ(getNumberFromStr(&n, text, 4), 0);
  EXPECT_EQ(print(n), "42.5");
  EXPECT_EQ(getNumberFromStr(&n, text, 5), -1);
  // A null text with zero length is zero; with a nonzero length, and with a null destination, the
  // parse fails.
  EXPECT_EQ(getNumberFromStr(&n, nullptr, 0), 0);
  EXPECT_EQ(used(n), (Bytes{1, 128}));
  EXPECT_EQ(getNumberFromStr(&n, nullptr, 3), -1);
  EXPECT_EQ(getNumberFromStr(nullptr, "1", 1), -1);
}

TEST(NumberCodec, DigitsBeyondTwentyAreTruncatedNotRounded)
{
  const struct {
    const char *name;
    std::string text;
    Bytes bytes;
    std::string back;
  } cases[] = {
      // 44 digits keep their first 40; the exponent keeps the magnitude.
      {"44-digit integer", "12345678901234567890123456789012345678909999",
       {21, 214, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91, 13, 35, 57, 79, 91},
       "12345678901234567890123456789012345678900000"},
      {"40 digits fit", repeat("9", 40),
       seq({21, 212}, 100, 20), repeat("9", 40)},
      {"41 digits round down", repeat("9", 41), seq({21, 213, 10}, 100, 19), repeat("9", 39) + "00"},
      {"negative toward zero", "-1." + repeat("9", 44), seq({21, 62, 100}, 2, 19),
       "-1." + repeat("9", 38)},
      // The cut leaves zero digits, which go; a negative then needs its terminator.
      {"cut to trailing zeros", "1" + repeat("0", 39) + "5", {2, 213, 2}, "1" + repeat("0", 40)},
      {"negative cut to trailing zeros", "-1" + repeat("0", 39) + "5", {3, 42, 100, 102},
       "-1" + repeat("0", 40)},
      {"fraction past precision", "1." + repeat("0", 200) + "1", {2, 193, 2}, "1"},
  };
  // For 41 nines, the first 40 digits are kept as pair 09 then nineteen 99s with e=20, giving 213,
  // 10 and nineteen 100s. For -1.999…, pairs 01 then nineteen 99s make 20 pairs, so there is no
  // terminator.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OCINumber n;
    ASSERT_EQ(parse(c.text, n), 0);
    EXPECT_EQ(used(n), c.bytes);
    EXPECT_EQ(print(n), c.back);
  }
}

// ---- reading 22-byte values ----------------------------------------------

TEST(NumberCodec, NonCanonicalValuesAreRead)
{
  EXPECT_EQ(print(make({3, 193, 2, 1})), "1.0");   // trailing zero fraction digit
  // Byte 194 gives e=1, so pairs 01 and 00 both sit before the point.
  EXPECT_EQ(print(make({3, 194, 2, 1})), "100");   // trailing zero integer digit
  EXPECT_EQ(print(make({2, 62, 100})), "-1");      // negative without terminator
  EXPECT_EQ(print(make({3, 193, 2, 102})), "1");   // positive with a 102 last byte
  EXPECT_EQ(print(make({4, 191, 2, 1, 1})), ".0001000");  // one trailing '0' dropped
}

TEST(NumberCodec, MalformedValuesFailAndLeaveBufferUntouched)
{
  const struct {
    const char *name;
    Bytes bytes;
  } cases[] = {
      {"not initialised", {0, 193, 2}},
      {"length 22", seq({22, 193}, 2, 20)},
      {"length 255", seq({255, 193}, 2, 20)},
      {"minus infinity", {1, 0}},
      {"length 1, not zero", {1, 193}},
      {"plus infinity", {2, 255, 101}},
      {"first digit zero", {2, 193, 1}},
      {"negative first digit zero", {4, 127, 101, 65, 102}},
      {"digit byte 0", {3, 193, 2, 0}},
      {"negative digit byte 0", {3, 62, 0, 102}},
      {"terminator only", {2, 62, 102}},
      {"terminator in the middle", {4, 62, 100, 102, 100}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OCINumber n = make(c.bytes);
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    ub2 size = sizeof buf;
    // A failing call leaves both size and the buffer as they were.
    EXPECT_EQ(getStrFromNumber(&n, buf, &size), -1);
    EXPECT_EQ(size, sizeof buf);
    EXPECT_EQ(buf[0], '#');
  }
}

TEST(NumberCodec, BufferSizes)
{
  OCINumber n = make({5, 194, 2, 24, 46, 61});  // 123.456
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  // 123.456 needs seven characters. With six the call fails and reports 7 in size, without
  // writing.
  ub2 size = 6;
  EXPECT_EQ(getStrFromNumber(&n, buf, &size), -1);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(buf[0], '#');
  size = 7;
  ASSERT_EQ(getStrFromNumber(&n, buf, &size), 0);
  EXPECT_EQ(std::string(buf, 8), "123.456#");  // no terminator
  // With a capacity of 0 the call fails and size stays 0.
  size = 0;
  EXPECT_EQ(getStrFromNumber(&n, buf, &size), -1);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(getStrFromNumber(nullptr, buf, &size), -1);
  EXPECT_EQ(getStrFromNumber(&n, nullptr, &size), -1);
  EXPECT_EQ(getStrFromNumber(&n, buf, nullptr), -1);
}

TEST(NumberCodec, LongestTexts)
{
  // Negative, exponent -65, 20 digits: 170 characters.
  OCINumber n;
  // "-." plus 128 zeros plus 40 digits is 170 characters. The exponent is -65, so the exponent
  // byte is 62+65 = 127.
  std::string text = "-." + repeat("0", 128) + repeat("12", 20);
  ASSERT_EQ(parse(text, n), 0);
  ASSERT_EQ(text.size(), static_cast<size_t>(DVOCI_NUMBER_MAX_TEXT));
  EXPECT_EQ(print(n, DVOCI_NUMBER_MAX_TEXT), text);
  EXPECT_EQ(print(n, DVOCI_NUMBER_MAX_TEXT - 1), "<-1>");
  // The largest negative integer: 127 characters with the sign.
  ASSERT_EQ(parse("-" + repeat("9", 126), n), 0);
  // 126 characters of digits plus the sign fill exactly 127.
  EXPECT_EQ(print(n, 127), "-" + repeat("9", 40) + repeat("0", 86));
}

// ---- zero shortcut ---------------------------------------------------------

TEST(NumberCodec, OnlyHasZeroTestsTheEncoding)
{
  const struct {
    const char *name;
    Bytes bytes;
    int expected;
  } cases[] = {
      {"zero", {1, 128}, 1},
      {"minus infinity", {1, 0}, 0},
      {"bytes all 0", {2, 0, 0}, 0},
      {"exponent and digit bytes 48", {3, 48, 48, 102}, 0},
      {"20-digit negative of 48s", seq({21}, 48, 21), 0},
      {"length over 21", seq({25, 128}, 0, 20), 0},
      {"one", {2, 193, 2}, 0},
  };
  // Only the exact bytes {1, 128} count as zero. Then '0' is written, the rest of the buffer is
  // zeroed and size becomes 1. Other values return 0 and leave buf and size alone.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OCINumber n = make(c.bytes);
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    ub2 size = sizeof buf;
    ASSERT_EQ(DVCIOnlyHasZero(&n, buf, &size), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(size, 1);
      EXPECT_EQ(std::string(buf, sizeof buf), std::string("0\0\0\0\0\0\0\0", 8));
    } else {
      EXPECT_EQ(size, sizeof buf);
      EXPECT_EQ(buf[0], '#');
    }
  }
  // Uninitialised value or empty buffer: zero, nothing written.
  OCINumber unset = make({0});
  char buf[4] = {'#', '#', '#', '#'};
  ub2 size = sizeof buf;
  // A length byte of 0 counts as zero but writes nothing.
  EXPECT_EQ(DVCIOnlyHasZero(&unset, buf, &size), 1);
  EXPECT_EQ(size, sizeof buf);
  EXPECT_EQ(buf[0], '#');
  OCINumber zero = make({1, 128});
  size = 0;
  // With a capacity of 0, zero is still reported and nothing is written.
  EXPECT_EQ(DVCIOnlyHasZero(&zero, buf, &size), 1);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(DVCIOnlyHasZero(nullptr, buf, &size), 0);
}

TEST(NumberCodec, ValuesThatLookLikeZeroAreSentAsNumbers)
{
  // A valid 20-digit negative whose bytes are all 48: e = 14, digits 53.
  OCINumber n = make(seq({21}, 48, 21));
  char buf[64];
  ub2 size = sizeof buf;
  ASSERT_EQ(DVCIOnlyHasZero(&n, buf, &size), 0);
  // Twenty pairs at e=14 put fifteen pairs before the point and five after.
  ASSERT_EQ(getStrFromNumber(&n, buf, &size), 0);
  EXPECT_EQ(std::string(buf, size), "-" + repeat("53", 15) + "." + repeat("53", 5));
}

// ---- digit helpers ---------------------------------------------------------

TEST(NumberCodec, ConvertStrToInt)
{
  const struct {
    std::string text;
    int rc;
    ub8 value;
  } cases[] = {
      {"0", 0, 0}, {"7", 0, 7}, {"05", 0, 5}, {"99", 0, 99},
      {"-1", -1, 0}, {"a", -1, 0}, {"1a", -1, 0}, {"", -1, 0}, {"100", -1, 0},
  };
  // One or two decimal digits, 0 to 99, are accepted. On failure v keeps its 12345.
  for (const auto &c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    ub8 v = 12345;
    EXPECT_EQ(convertStrToInt(c.text.data(), static_cast<ub4>(c.text.size()), &v), c.rc);
    EXPECT_EQ(v, c.rc == 0 ? c.value : 12345u);
  }
  ub8 v;
  // Only the first len characters are read, so "12" with len 1 gives 1.
  EXPECT_EQ(convertStrToInt("12", 1, &v), 0);  // only the given characters
  EXPECT_EQ(v, 1u);
}

TEST(NumberCodec, StoreValueToNumber)
{
  OCINumber n = make({});
  ub4 pos = 2;
  // Flag 1 stores value+1 and flag 0 stores 101-value, as 1, 101, 100 and 2 here. pos advances one
  // byte per call.
  EXPECT_EQ(storeValueToNumber(&n, 0, &pos, 1), 0);
  EXPECT_EQ(storeValueToNumber(&n, 0, &pos, 0), 0);
  EXPECT_EQ(storeValueToNumber(&n, 99, &pos, 1), 0);
  EXPECT_EQ(storeValueToNumber(&n, 99, &pos, 0), 0);
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(n.OCINumberPart[0], 0);  // the length byte is the caller's
  EXPECT_EQ(Bytes(n.OCINumberPart + 2, n.OCINumberPart + 6), (Bytes{1, 101, 100, 2}));
  pos = 21;
  // At pos 21 the byte is stored; at pos 22 it is dropped and pos stays where it is.
  EXPECT_EQ(storeValueToNumber(&n, 42, &pos, 1), 0);
  EXPECT_EQ(pos, 22u);
  EXPECT_EQ(n.OCINumberPart[21], 43);
  EXPECT_EQ(storeValueToNumber(&n, 42, &pos, 1), 0);  // past the value: dropped
  EXPECT_EQ(pos, 22u);
}

// ---- seeded random round trips --------------------------------------------

unsigned test_seed()
{
  // The seed comes from DVCI_TEST_SEED when set, otherwise from random_device, so a failure can be
  // rerun with the seed the trace prints.
  if (const char *s = std::getenv("DVCI_TEST_SEED"))
    return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  return std::random_device{}();
}

// The one-pass reading of plain decimal texts gives, byte for byte, what
// the general scanner gives, at its limits (38 significant digits, 64
// characters, digit pairs on either side of the point) and at random.
TEST(NumberCodec, PlainTextsReadAsTheGeneralScannerReadsThem)
{
  // The general path counts as a failure unless the scan consumed the whole length; only then is
  // the scan converted.
  auto general = [](const std::string &text, OCINumber &n) {
    dvoci::number::TextShape t;
    const ub4 len = static_cast<ub4>(text.size());
    dvoci::number::scan_text(text.data(), len, t);
    if (t.stop < len)
      return -1;
    return dvoci::number::scanned_to_number(t, text.data(), len, n);
  };
  std::vector<std::string> texts = {
      "0", "-0", "0.000", "-0.000", "5", "-5", "10", "100", "-100", "12345.67890", "-12345.67890",
      ".5", "-.5", "0.05", "0.005", "-0.0005", "1.", "00012.3400", "99", "-99.99",
      repeat("9", 38), "-" + repeat("9", 38), repeat("9", 39), repeat("1", 20) + "." + repeat("2", 18),
      repeat("1", 21) + "." + repeat("2", 18), "0." + repeat("0", 60) + "7", "0." + repeat("0", 61) + "7",
      "0." + repeat("0", 70) + "7", "-" + repeat("0", 63) + "1", "1" + repeat("0", 37),
      "1" + repeat("0", 60), " 5", "+5", "1.2.3", "1e5", "-", ".", ""};
  // A fixed seed makes these random texts the same on every run.
  std::mt19937 rng(20261215);
  for (int k = 0; k < 4000; k++) {
    std::string t = rng() % 2 ? "-" : "";
    const int int_digits = static_cast<int>(rng() % 24);
    const int frac_digits = static_cast<int>(rng() % 24);
    for (int d = 0; d < int_digits; d++)
      t += static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
    if (frac_digits > 0 || rng() % 4 == 0)
      t += '.';
    for (int d = 0; d < frac_digits; d++)
      t += static_cast<char>('0' + (rng() % 3 == 0 ? 0 : rng() % 10));
    texts.push_back(t);
  }
  for (const std::string &text : texts) {
    OCINumber got = make({0xAA});
    OCINumber want = make({0xAA});
    // Both values start as identical bytes, so memcmp also checks that a failing parse leaves the
    // same bytes in both.
    std::memset(&got, 0xAA, sizeof got);
    std::memset(&want, 0xAA, sizeof want);
    const int rc = parse(text, got);
    ASSERT_EQ(rc, general(text, want)) << text;
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text;
  }
}

TEST(NumberCodec, RandomCanonicalValuesRoundTrip)
{
  const unsigned seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with DVCI_TEST_SEED)");
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 20000; iter++) {
    const bool negative = pick(0, 1) == 1;
    // This range keeps the exponent byte within one byte: 193+62 = 255 for positives and 62+65 =
    // 127 for negatives.
    const int e = pick(-65, 62);
    const int ndigits = pick(1, 20);
    std::vector<int> d(static_cast<size_t>(ndigits));
    for (int &x : d)
      x = pick(0, 99);
    // The first and last pairs are nonzero, so the bytes are the canonical form the parser must
    // reproduce exactly.
    d.front() = pick(1, 99);
    d.back() = pick(1, 99);
    Bytes b{0, negative ? 62 - e : 193 + e};
    for (int x : d)
      b.push_back(negative ? 101 - x : x + 1);
    if (negative && ndigits < 20)
      b.push_back(102);
    // The length byte is set last, once the value and any terminator are in place.
    b[0] = static_cast<int>(b.size()) - 1;

    std::string text = print(make(b));
    // print returns "<rc>" on failure, so '<' marks bytes the printer refused.
    ASSERT_NE(text[0], '<') << "bytes of iteration " << iter;
    OCINumber back;
    ASSERT_EQ(parse(text, back), 0) << text;
    ASSERT_EQ(used(back), b) << text;
    ASSERT_EQ(print(back), text);
  }
}

}  // namespace
