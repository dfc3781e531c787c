// OCIInterval calls: text in both kinds, arithmetic with carries and
// signs, field access, number conversions with their range limits,
// multiply and divide, time-zone offsets, checks, and NULL or mistyped
// handles.  Values are shown as "[year,month]s" or
// "[day,hour,minute,second,ns]s", s being data_symbol ('+', '-').
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "values/oci_interval.h"
#include "core/oci_interval_handle.h"
#include "values/oci_number.h"
#include "base/oci_utils.h"

namespace {

// Short names for the two interval descriptor kinds, used both for allocation and for the per-row
// kind columns.
constexpr ub4 YM = OCI_DTYPE_INTERVAL_YM;
constexpr ub4 DS = OCI_DTYPE_INTERVAL_DS;

// Reinterprets the C string in place for calls taking OraText; nothing is copied, so the literal
// must outlive the call.
const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

// Renders a value in the row notation used by the tables, e.g. ym(1,6) gives "[1,6]+", so a
// mismatch prints every field and the sign at once.
std::string show(const OCIInterval *iv)
{
  char buf[128];
  // Any symbol other than 1 or -1 prints as '?', so a sign the library left unset shows up in a
  // failure instead of passing as '+'.
  char s = iv->data_symbol == 1 ? '+' : (iv->data_symbol == -1 ? '-' : '?');
  // Every kind other than DVCI_INTERVAL_YM is printed through the day-second fields, so a value
  // whose kind was cleared must be restored before showing it.
  if (iv->oci_interval_type == DVCI_INTERVAL_YM) {
    snprintf(buf, sizeof buf, "[%d,%d]%c", iv->data_object.ym.interval_ym_year,
             iv->data_object.ym.interval_ym_month, s);
  } else {
    const DVOCIDsObject &o = iv->data_object.ds;
    snprintf(buf, sizeof buf, "[%d,%d,%d,%d,%d]%c", o.interval_ds_day, o.interval_ds_hour,
             o.interval_ds_minute, o.interval_ds_second, o.interval_ds_frac_second, s);
  }
  return buf;
}

// Parses decimal text into an OCINumber; a parse failure is recorded as a test failure naming the
// text.
OCINumber num(const char *text)
{
  OCINumber n;
  EXPECT_EQ(getNumberFromStr(&n, text, static_cast<ub4>(strlen(text))), 0) << text;
  return n;
}

// Turns a number back into text for comparison with strings such as "-.25"; `size` carries the
// buffer capacity in and the written length out.
std::string num_text(const OCINumber &n)
{
  char buf[DVOCI_NUMBER_MAX_TEXT];
  ub2 size = sizeof buf;
  // A conversion failure yields a marker string, so the comparison fails visibly rather than
  // reading an unfilled buffer.
  if (getStrFromNumber(&n, buf, &size) != 0)
    return "<bad number>";
  return std::string(buf, size);
}

// Each test gets a fresh environment and error handle. `fx` must stay declared before `err`,
// because members are built in declaration order and `err` is allocated from `fx.env`. Descriptors
// made by the helpers are never freed one by one; the fixture's destructor expects none left after
// it frees the environment.
class IntervalCalls : public ::testing::Test
{
protected:
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);

  // Allocates a fresh interval descriptor of the given kind through the environment; an allocation
  // failure is recorded but the null result is still returned.
  OCIInterval *desc(ub4 kind)
  {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(fx.env, &d, kind, 0, nullptr), OCI_SUCCESS);
    return static_cast<OCIInterval *>(d);
  }
  // Builds a year-month value through the public setter, so the fields are stored exactly as given
  // (see FieldsAreStoredAsGivenWithTheirSign).
  OCIInterval *ym(sb4 y, sb4 m)
  {
    OCIInterval *iv = desc(YM);
    EXPECT_EQ(OCIIntervalSetYearMonth(fx.env, err, y, m, iv), OCI_SUCCESS);
    return iv;
  }
  // Same for day-second values; the nanosecond field is the last argument.
  OCIInterval *ds(sb4 d, sb4 h, sb4 mi, sb4 s, sb4 ns)
  {
    OCIInterval *iv = desc(DS);
    EXPECT_EQ(OCIIntervalSetDaySecond(fx.env, err, d, h, mi, s, ns, iv), OCI_SUCCESS);
    return iv;
  }

  // Runs a call with a clean error record: the value shown by `after` on
  // success, else "err <code>" (0 when nothing was recorded).
  std::string outcome(const std::function<sword()> &call, const std::function<std::string()> &after)
  {
    // The code and message are cleared first, so a code left by an earlier call can't appear in
    // this result; "err 0" therefore means the call failed without recording a code.
    err->err_code = 0;
    err->err_message[0] = '\0';
    sword rc = call();
    if (rc == OCI_SUCCESS)
      return after();
    // Only OCI_ERROR gives the bare "err <code>" form; any other non-success return code is
    // appended as " rc <value>", so the tables can tell the two apart.
    return "err " + std::to_string(err->err_code) + (rc == OCI_ERROR ? "" : " rc " + std::to_string(rc));
  }

  // A new descriptor per call means no field from an earlier parse can survive into the shown
  // value.
  std::string from_text(ub4 kind, const char *text)
  {
    OCIInterval *iv = desc(kind);
    // The length passed is strlen, so the terminator is never part of the input.
    return outcome([&] { return OCIIntervalFromText(fx.env, err, T(text), strlen(text), iv); },
                   [&] { return show(iv); });
  }

  // `lf` is the leading-field precision and `fs` the fractional precision; the result string is
  // cut by the returned length, not by a terminator.
  std::string to_text(const OCIInterval *iv, ub1 lf, ub1 fs)
  {
    OraText buf[64];
    size_t len = 0;
    return outcome([&] { return OCIIntervalToText(fx.env, err, iv, lf, fs, buf, sizeof buf, &len); },
                   [&] { return std::string(reinterpret_cast<char *>(buf), len); });
  }

  // Builds the text expected in err_message: the library's prefix, the code zero-padded to five
  // digits, then the text, e.g. 932 becomes "-00932: ..." after the prefix.
  std::string expected_message(sb4 code, const char *text)
  {
    char buf[256];
    snprintf(buf, sizeof buf, "%s-%05d: %s", dvci_ora_prefix(), code, text);
    return buf;
  }
};

/* ---- text -------------------------------------------------------------------- */

TEST_F(IntervalCalls, FromTextParsesBothKindsAndReportsEachFault)
{
  // Each row names a kind, an input text and the outcome string. Notable rows: "--6" has an empty
  // year and gives [0,-6]-; a negative value puts the sign on every field; text after a second
  // point is ignored; ten fraction digits are accepted only when the tenth shifts a single
  // nanosecond in.
  struct Row {
    const char *name;
    ub4 kind;
    const char *text;
    const char *want;
  } rows[] = {
      {"ym plain", YM, "1-6", "[1,6]+"},
      {"ym negative", YM, "-1-6", "[-1,-6]-"},
      {"ym plus sign", YM, "+2-11", "[2,11]+"},
      {"ym empty year", YM, "--6", "[0,-6]-"},
      {"ym largest year", YM, "999999999-11", "[999999999,11]+"},
      {"ym year past the limit", YM, "1000000000-0", "err 1873"},
      {"ym endless year digits", YM, "99999999999999999999999999-1", "err 1873"},
      {"ym month 12", YM, "1-12", "err 1843"},
      {"ym no dash", YM, "16", "err 1867"},
      {"ym no month", YM, "1-", "err 1867"},
      {"ym letter in year", YM, "1x-2", "err 1867"},
      {"ym letter in month", YM, "1-2x", "err 1867"},
      {"ym empty", YM, "", "err 1867"},
      {"ds days only", DS, "5", "[5,0,0,0,0]+"},
      {"ds full", DS, "5 10:20:30.123", "[5,10,20,30,123000000]+"},
      {"ds negative", DS, "-1 2:3:4.5", "[-1,-2,-3,-4,-500000000]-"},
      {"ds empty parts", DS, "1 :30", "[1,0,30,0,0]+"},
      {"ds nine fraction digits", DS, "0 23:59:59.999999999", "[0,23,59,59,999999999]+"},
      {"ds tenth digit shifts", DS, "0 0:0:0.0000000001", "[0,0,0,0,1]+"},
      {"ds fraction too long", DS, "0 0:0:0.1234567891", "err 1873"},
      {"ds second point ends", DS, "1 2:3:4.5.6", "[1,2,3,4,500000000]+"},
      {"ds largest day", DS, "999999999", "[999999999,0,0,0,0]+"},
      {"ds day past the limit", DS, "1000000000", "err 1873"},
      {"ds hour 24", DS, "0 24", "err 1850"},
      {"ds minute 60", DS, "0 0:60", "err 1851"},
      {"ds second 60", DS, "0 0:0:60", "err 1852"},
      {"ds no day and blank", DS, "10:20:30", "err 1867"},
      {"ds two blanks", DS, "1  2", "err 1867"},
      {"ds point at the end", DS, "1 2:3:4.", "err 1867"},
      {"ds letter in fraction", DS, "1 2:3:4.5x", "err 1867"},
      {"ds letter after seconds", DS, "1 2:3:4x", "err 1867"},
      {"ds empty", DS, "", "err 1867"},
  };
  // SCOPED_TRACE prefixes every failure with the row name, since all rows share one line.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(from_text(r.kind, r.text), r.want) << "text \"" << r.text << "\"";
  }
}

// The call must stop at the length it is given, even when the buffer holds no terminator and more
// characters follow.
TEST_F(IntervalCalls, FromTextReadsOnlyTheGivenLength)
{
  OCIInterval *iv = desc(DS);
  const char text[] = {'7', ' ', '1', '2', 'X'};  // no terminator; X lies past the length
  // Length 4 covers "7 12", which parses as day 7, hour 12; the 'X' would be a format fault if it
  // were read.
  ASSERT_EQ(OCIIntervalFromText(fx.env, err, T(text), 4, iv), OCI_SUCCESS);
  EXPECT_EQ(show(iv), "[7,12,0,0,0]+");
}

// `lf` pads the leading field with zeros to that many digits but never cuts a wider value, and it
// is capped at 9; `fs` is capped at 9 too, and the point is still written when `fs` is 0. A zero
// leading field with precision 0 prints no digits, as in "--06".
TEST_F(IntervalCalls, ToTextFormatsPrecisionsAndSigns)
{
  struct Row {
    const char *name;
    OCIInterval *iv;
    ub1 lf, fs;
    const char *want;
  } rows[] = {
      {"ym padded", ym(5, 6), 2, 0, "+05-06"},
      {"ym zero year, no precision", ym(0, -6), 0, 0, "--06"},
      {"ym negative", ym(-1, -6), 0, 0, "-1-06"},
      {"ym wider than precision", ym(123, 0), 2, 0, "+123-00"},
      {"ym precision capped at 9", ym(5, 6), 12, 0, "+000000005-06"},
      {"ym smallest year", ym(-2147483647 - 1, 0), 0, 0, "-2147483648-00"},
      {"ds all parts", ds(-1, -2, -3, -4, -5000000), 1, 3, "-1 02:03:04.005"},
      {"ds no fraction digits", ds(-1, -2, -3, -4, -5000000), 1, 0, "-1 02:03:04."},
      {"ds one nanosecond", ds(0, 0, 0, 0, 1), 2, 9, "+00 00:00:00.000000001"},
      {"ds fraction capped at 9", ds(3, 4, 5, 6, 7), 0, 20, "+3 04:05:06.000000007"},
      {"ds only a fraction negative", ds(0, 0, 0, 0, -1), 0, 9, "- 00:00:00.000000001"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(to_text(r.iv, r.lf, r.fs), r.want);
  }
}

TEST_F(IntervalCalls, ToTextFillsTheBufferOrFailsWith01877)
{
  OCIInterval *iv = ym(5, 6);  // "+05-06", six characters
  OraText buf[10];
  size_t len = 99;
  memset(buf, '#', sizeof buf);
  // With room for 8 bytes the six characters are written, bytes 6 and 7 are zeroed, and bytes 8
  // and 9 keep their '#'.
  ASSERT_EQ(OCIIntervalToText(fx.env, err, iv, 2, 0, buf, 8, &len), OCI_SUCCESS);
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), std::string("+05-06\0\0##", 10))
      << "buflen bytes are zeroed, nothing past them";

  memset(buf, '#', sizeof buf);
  // An exact fit of 6 bytes succeeds but writes no terminator, so byte 6 stays '#'.
  ASSERT_EQ(OCIIntervalToText(fx.env, err, iv, 2, 0, buf, 6, &len), OCI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 7), "+05-06#") << "exact fit, no terminator";

  memset(buf, '#', sizeof buf);
  len = 99;
  // One byte short fails with 1877, and neither `len` nor the buffer is touched.
  EXPECT_EQ(OCIIntervalToText(fx.env, err, iv, 2, 0, buf, 5, &len), OCI_ERROR);
  EXPECT_EQ(err->err_message, expected_message(1877, "string is too long for internal buffer"));
  EXPECT_EQ(len, 99u);
  EXPECT_EQ(buf[0], '#');
}

// Draws 300 valid values of each kind and checks that text written with full precision parses back
// to the same fields.
TEST_F(IntervalCalls, TextRoundTripsRandomValues)
{
  // The seed comes from random_device and is printed by SCOPED_TRACE, so a failing run can be
  // repeated by fixing it here.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  // Returns a value from 0 to `hi` inclusive.
  auto pick = [&](int hi) { return static_cast<sb4>(std::uniform_int_distribution<int>(0, hi)(gen)); };
  OCIInterval *back_ym = desc(YM);
  OCIInterval *back_ds = desc(DS);
  for (int i = 0; i < 300; i++) {
    // One sign is applied to every field, so each value has consistent signs like those the
    // library produces.
    sb4 s = pick(1) ? 1 : -1;
    OCIInterval *a = ym(s * pick(999999999), s * pick(11));
    OCIInterval *b = ds(s * pick(999999999), s * pick(23), s * pick(59), s * pick(59), s * pick(999999999));
    for (auto [orig, back] : {std::pair{a, back_ym}, std::pair{b, back_ds}}) {
      // Precision 9 for both fields is needed because the largest drawn day or year, 999999999,
      // has nine digits and a shorter precision cannot hold every nanosecond.
      std::string text = to_text(orig, 9, 9);
      ASSERT_EQ(OCIIntervalFromText(fx.env, err, T(text.c_str()), text.size(), back), OCI_SUCCESS) << text;
      // Comparing the shown forms checks the sign as well as each field.
      ASSERT_EQ(show(back), show(orig)) << text;
    }
    // The originals are freed each round so 300 rounds don't pile up descriptors; the two `back`
    // descriptors are reused.
    OCIDescriptorFree(a, YM);
    OCIDescriptorFree(b, DS);
  }
}

/* ---- arithmetic and comparison ------------------------------------------------ */

TEST_F(IntervalCalls, AddAndSubtractCarryAndSettleOneSign)
{
  // Results are normalised so every field carries one sign and stays within its unit. Trace of the
  // first DS row: 500000000+600000000 ns is 1.1 s, leaving 100000000 ns and carrying into 59 s,
  // which becomes 60 s, then 60 min, then 24 h, ending at day 1. A zero result is shown as '+'.
  struct Row {
    const char *name;
    OCIInterval *a, *b;
    bool subtract;
    const char *want;
  } rows[] = {
      {"ym month carry", ym(1, 6), ym(0, 8), false, "[2,2]+"},
      {"ym year lends to month", ym(1, 0), ym(0, -3), false, "[0,9]+"},
      {"ym negative result", ym(0, 3), ym(-1, 0), false, "[0,-9]-"},
      {"ym both negative", ym(-1, -6), ym(-1, -6), false, "[-3,0]-"},
      {"ym subtract", ym(1, 6), ym(0, 8), true, "[0,10]+"},
      {"ym subtract to zero", ym(5, 3), ym(5, 3), true, "[0,0]+"},
      {"ds carry through every field", ds(0, 23, 59, 59, 500000000), ds(0, 0, 0, 0, 600000000), false,
       "[1,0,0,0,100000000]+"},
      {"ds day lends to hours", ds(1, 0, 0, 0, 0), ds(0, -1, 0, 0, 0), false, "[0,23,0,0,0]+"},
      {"ds day lends down to seconds", ds(1, 0, 0, 0, 0), ds(0, 0, 0, -1, 0), false, "[0,23,59,59,0]+"},
      {"ds fraction borrow runs on", ds(0, 0, 1, 0, 0), ds(0, 0, 0, 0, 500000000), true,
       "[0,0,0,59,500000000]+"},
      {"ds borrow down to the fraction", ds(0, 0, 0, 0, 1), ds(0, 0, 0, 1, 0), true,
       "[0,0,0,0,-999999999]-"},
      {"ds negative carries", ds(-1, -23, -59, -59, -999999999), ds(-1, -23, -59, -59, -999999999),
       false, "[-3,-23,-59,-59,-999999998]-"},
      {"ds subtract a negative", ds(0, 12, 0, 0, 0), ds(0, -12, 0, 0, 0), true, "[1,0,0,0,0]+"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The result descriptor is allocated with the first operand's `type`, so it matches the
    // operand kind.
    OCIInterval *res = desc(r.a->type);
    auto call = [&] {
      return r.subtract ? OCIIntervalSubtract(fx.env, err, r.a, r.b, res)
                        : OCIIntervalAdd(fx.env, err, r.a, r.b, res);
    };
    EXPECT_EQ(outcome(call, [&] { return show(res); }), r.want);
  }
}

// The result may be the same object as an operand: 20 h + 5 h = 25 h, stored as day 1, hour 1.
TEST_F(IntervalCalls, AddWritesIntoAnOperand)
{
  OCIInterval *a = ds(0, 20, 0, 0, 0);
  OCIInterval *b = ds(0, 5, 0, 0, 0);
  ASSERT_EQ(OCIIntervalAdd(fx.env, err, a, b, a), OCI_SUCCESS);
  EXPECT_EQ(show(a), "[1,1,0,0,0]+");
}

TEST_F(IntervalCalls, AddChecksKindsAndRange)
{
  OCIInterval *y = ym(1, 0), *d = ds(1, 0, 0, 0, 0);
  OCIInterval *res_ym = ym(7, 7), *res_ds = ds(7, 7, 7, 7, 7);

  // Mixing the two kinds in the operands gives 1870.
  EXPECT_EQ(outcome([&] { return OCIIntervalAdd(fx.env, err, y, d, res_ym); }, [] { return ""; }), "err 1870");
  EXPECT_EQ(err->err_message,
            expected_message(1870, "the intervals or datetimes are not mutually comparable"));
  EXPECT_EQ(outcome([&] { return OCIIntervalSubtract(fx.env, err, d, y, res_ds); }, [] { return ""; }),
            "err 1870");
  // Matching operands but a result of the other kind gives 932; the message names the operands'
  // kind as expected and the result's kind as got.
  EXPECT_EQ(outcome([&] { return OCIIntervalAdd(fx.env, err, y, y, res_ds); }, [] { return ""; }), "err 932");
  EXPECT_EQ(err->err_message, expected_message(932, "inconsistent datatypes: expected INTERVAL YEAR TO "
                                                    "MONTH got INTERVAL DAY TO SECOND"));

  // A sum whose leading field leaves 32 bits is refused, not wrapped.
  OCIInterval *big = ym(2147483647, 0), *one = ym(1, 0);
  // 2147483647 years + 1 year cannot fit in a 32-bit year, so 1873 is returned instead of a
  // wrapped value.
  EXPECT_EQ(outcome([&] { return OCIIntervalAdd(fx.env, err, big, one, res_ym); }, [] { return ""; }),
            "err 1873");
  // The smallest 32-bit value is written as -2147483647 - 1 because 2147483648 alone does not fit
  // in an int.
  OCIInterval *low = ds(-2147483647 - 1, 0, 0, 0, 0), *day = ds(1, 0, 0, 0, 0);
  EXPECT_EQ(outcome([&] { return OCIIntervalSubtract(fx.env, err, low, day, res_ds); }, [] { return ""; }),
            "err 1873");
  // Neither failed call wrote its result.
  EXPECT_EQ(show(res_ym), "[7,7]+");
  EXPECT_EQ(show(res_ds), "[7,7,7,7,7]+");

  // Kinds other than the two interval kinds leave the result alone.
  OCIInterval *a = ym(1, 1), *b = ym(2, 2), *r = ym(3, 3);
  // With kind 0 on every operand the call still returns success but leaves the result's fields as
  // they were.
  a->oci_interval_type = b->oci_interval_type = r->oci_interval_type = 0;
  EXPECT_EQ(OCIIntervalAdd(fx.env, err, a, b, r), OCI_SUCCESS);
  // The kind is restored only so `show` prints the year-month fields.
  r->oci_interval_type = DVCI_INTERVAL_YM;
  EXPECT_EQ(show(r), "[3,3]+");
}

// The result is -1, 0 or 1, decided by the leading field first: year -1 is below year 0 even
// though the other value's month is -11.
TEST_F(IntervalCalls, CompareDecidesByTheFirstDifferentField)
{
  struct Row {
    const char *name;
    OCIInterval *a, *b;
    int want;
  } rows[] = {
      {"ym month decides", ym(1, 2), ym(1, 3), -1},
      {"ym year before month", ym(-1, 0), ym(0, -11), -1},
      {"ym equal", ym(4, 5), ym(4, 5), 0},
      {"ds fraction decides", ds(1, 2, 3, 4, 6), ds(1, 2, 3, 4, 5), 1},
      {"ds negative day", ds(-1, 0, 0, 0, 0), ds(0, -23, 0, 0, 0), -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    sword result = 99;
    ASSERT_EQ(OCIIntervalCompare(fx.env, err, r.a, r.b, &result), OCI_SUCCESS);
    EXPECT_EQ(result, r.want);
  }
  sword result = 99;
  // Comparing different kinds fails with 1870 and leaves the result untouched.
  EXPECT_EQ(OCIIntervalCompare(fx.env, err, ym(0, 0), ds(0, 0, 0, 0, 0), &result), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1870);
  EXPECT_EQ(result, 99);
}

/* ---- fields, assign and check ---------------------------------------------------- */

TEST_F(IntervalCalls, FieldsAreStoredAsGivenWithTheirSign)
{
  OCIInterval *y = desc(YM), *d = desc(DS);
  ASSERT_EQ(OCIIntervalSetYearMonth(fx.env, err, 0, -30, y), OCI_SUCCESS);
  EXPECT_EQ(show(y), "[0,-30]-");
  ASSERT_EQ(OCIIntervalSetDaySecond(fx.env, err, 1, 99, 0, -1, 0, d), OCI_SUCCESS);
  EXPECT_EQ(show(d), "[1,99,0,-1,0]-");

  sb4 yr = 0, mn = 0, dy = 0, hr = 0, mi = 0, ss = 0, ns = 0;
  ASSERT_EQ(OCIIntervalGetYearMonth(fx.env, err, &yr, &mn, y), OCI_SUCCESS);
  EXPECT_EQ(yr, 0);
  EXPECT_EQ(mn, -30);
  ASSERT_EQ(OCIIntervalGetDaySecond(fx.env, err, &dy, &hr, &mi, &ss, &ns, d), OCI_SUCCESS);
  EXPECT_EQ(std::vector<sb4>({dy, hr, mi, ss, ns}), std::vector<sb4>({1, 99, 0, -1, 0}));

  // Each accessor serves one kind only.
  EXPECT_EQ(OCIIntervalGetYearMonth(fx.env, err, &yr, &mn, d), OCI_ERROR);
  EXPECT_EQ(OCIIntervalSetYearMonth(fx.env, err, 1, 1, d), OCI_ERROR);
  EXPECT_EQ(OCIIntervalGetDaySecond(fx.env, err, &dy, &hr, &mi, &ss, &ns, y), OCI_ERROR);
  EXPECT_EQ(OCIIntervalSetDaySecond(fx.env, err, 1, 1, 1, 1, 1, y), OCI_ERROR);
  // Only the last of the four mismatched calls is checked for its code, 1870.
  EXPECT_EQ(err->err_code, 1870);
  // None of the refused setters changed either value.
  EXPECT_EQ(show(y), "[0,-30]-");
  EXPECT_EQ(show(d), "[1,99,0,-1,0]-");
}

// Assign overwrites the target's kind as well, so a day-second descriptor becomes year-month.
TEST_F(IntervalCalls, AssignCopiesKindSignAndFields)
{
  OCIInterval *from = ym(-2, -3);
  OCIInterval *to = ds(9, 9, 9, 9, 9);
  ASSERT_EQ(OCIIntervalAssign(fx.env, err, from, to), OCI_SUCCESS);
  EXPECT_EQ(to->oci_interval_type, DVCI_INTERVAL_YM);
  EXPECT_EQ(show(to), "[-2,-3]-");
}

// Year and day magnitudes up to 1000000000 are valid; months must stay within ±11, hours ±23,
// minutes and seconds ±59; nanoseconds are not checked at all. Each fault sets its own flag, a
// negative fault adds the matching BELOW_VALID flag, and several faults are ORed together.
TEST_F(IntervalCalls, CheckReportsEachFieldBeyondItsLimit)
{
  struct Row {
    const char *name;
    OCIInterval *iv;
    ub4 want;
  } rows[] = {
      {"ym valid", ym(1000000000, -11), 0},
      {"ym year above", ym(1000000001, 0), OCI_INTER_INVALID_YEAR},
      {"ym year below", ym(-1000000001, 0), OCI_INTER_INVALID_YEAR | OCI_INTER_YEAR_BELOW_VALID},
      {"ym month 12", ym(0, 12), OCI_INTER_INVALID_MONTH},
      {"ym month -12", ym(0, -12), OCI_INTER_INVALID_MONTH | OCI_INTER_MONTH_BELOW_VALID},
      {"ds valid, fraction not checked", ds(-1000000000, 23, -59, 59, 2000000000), 0},
      {"ds day above", ds(1000000001, 0, 0, 0, 0), OCI_INTER_INVALID_DAY},
      {"ds day below", ds(-1000000001, 0, 0, 0, 0), OCI_INTER_INVALID_DAY | OCI_INTER_DAY_BELOW_VALID},
      {"ds hour 24", ds(0, 24, 0, 0, 0), OCI_INTER_INVALID_HOUR},
      {"ds hour -24", ds(0, -24, 0, 0, 0), OCI_INTER_INVALID_HOUR | OCI_INTER_HOUR_BELOW_VALID},
      {"ds minute -60", ds(0, 0, -60, 0, 0), OCI_INTER_INVALID_MINUTE | OCI_INTER_MINUTE_BELOW_VALID},
      {"ds second 60 and hour 24", ds(0, 24, 0, 60, 0), OCI_INTER_INVALID_HOUR | OCI_INTER_INVALID_SECOND},
      {"ds second -60", ds(0, 0, 0, -60, 0), OCI_INTER_INVALID_SECOND | OCI_INTER_SECOND_BELOW_VALID},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The sentinel shows `valid` is written on success too, where it becomes 0.
    ub4 valid = 12345;
    err->err_code = 0;
    // Any flag makes the call return OCI_ERROR with code 1878.
    EXPECT_EQ(OCIIntervalCheck(fx.env, err, r.iv, &valid), r.want ? OCI_ERROR : OCI_SUCCESS);
    EXPECT_EQ(valid, r.want);
    EXPECT_EQ(err->err_code, r.want ? 1878 : 0);
  }
  // An unknown kind gives 1870 and a `valid` of 0, not a field flag.
  OCIInterval *odd = ym(0, 0);
  odd->oci_interval_type = 7;
  ub4 valid = 12345;
  EXPECT_EQ(OCIIntervalCheck(fx.env, err, odd, &valid), OCI_ERROR);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(err->err_code, 1870);
}

/* ---- numbers ------------------------------------------------------------------------ */

TEST_F(IntervalCalls, FromNumberSplitsYearsAndDaysWithinTheRange)
{
  struct Row {
    const char *name;
    ub4 kind;
    const char *number;
    const char *want;
  } rows[] = {
      {"ym one and a half", YM, "1.5", "[1,6]+"},
      {"ym minus half", YM, "-0.5", "[0,-6]-"},
      {"ym half month rounds up", YM, "0.0416666666666666666666666666666666666667", "[0,1]+"},
      {"ym just under half a month", YM, "0.04", "[0,0]+"},
      {"ym smallest", YM, "-2147483648", "[-2147483648,0]-"},
      {"ym largest has no room", YM, "2147483648", "err 0"},
      {"ym just above the range", YM, "2147483648.0001", "err 0"},
      {"ym just below the range", YM, "-2147483648.0001", "err 0"},
      {"ds minus a quarter", DS, "-0.25", "[0,-6,0,0,0]-"},
      {"ds day and a half", DS, "1.5", "[1,12,0,0,0]+"},
      {"ds rounds to the nanosecond", DS, "0.00000000000001", "[0,0,0,0,1]+"},
      {"ds largest 32-bit day", DS, "2147483647", "[2147483647,0,0,0,0]+"},
      {"ds top of the range has no room", DS, "2147483648", "err 0"},
      {"ds just above the range", DS, "2147483648.5", "err 0"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    OCIInterval *iv = desc(r.kind);
    OCINumber n = num(r.number);
    EXPECT_EQ(outcome([&] { return OCIIntervalFromNumber(fx.env, err, iv, &n); }, [&] { return show(iv); }),
              r.want);
  }
}

// The result is in years or days: 1 year 6 months is 1.5 and -6 hours is -.25, which number text
// writes with no leading zero.
TEST_F(IntervalCalls, ToNumberGivesYearsOrDaysAndRoundTrips)
{
  struct Row {
    const char *name;
    OCIInterval *iv;
    const char *want;
  } rows[] = {
      {"ym", ym(1, 6), "1.5"},
      {"ym negative", ym(-1, -6), "-1.5"},
      {"ds quarter", ds(0, -6, 0, 0, 0), "-.25"},
      {"ds day and a half", ds(1, 12, 0, 0, 0), "1.5"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    OCINumber n;
    ASSERT_EQ(OCIIntervalToNumber(fx.env, err, r.iv, &n), OCI_SUCCESS);
    EXPECT_EQ(num_text(n), r.want);
  }
  // Nanoseconds survive the trip through a number of days.
  for (OCIInterval *iv : {ds(123456, 23, 59, 59, 999999999), ds(-7, -1, -2, -3, -1), ds(0, 0, 0, 0, 1)}) {
    OCINumber n;
    OCIInterval *back = desc(DS);
    ASSERT_EQ(OCIIntervalToNumber(fx.env, err, iv, &n), OCI_SUCCESS);
    ASSERT_EQ(OCIIntervalFromNumber(fx.env, err, back, &n), OCI_SUCCESS);
    EXPECT_EQ(show(back), show(iv));
  }
}

// Scaling goes through a number of years or days. For example 1 day 12 h × 0.5 is 0.75 days, or 18
// h; 1 s ÷ 3 gives 333333333 ns; 2 days ÷ -4 is -12 h with the sign on every field.
TEST_F(IntervalCalls, MultiplyAndDivideScaleThroughNumbers)
{
  struct Row {
    const char *name;
    OCIInterval *iv;
    const char *factor;
    bool divide;
    const char *want;
  } rows[] = {
      {"ym doubled", ym(1, 6), "2", false, "[3,0]+"},
      {"ym negated", ym(1, 6), "-1", false, "[-1,-6]-"},
      {"ds halved by multiply", ds(1, 12, 0, 0, 0), "0.5", false, "[0,18,0,0,0]+"},
      {"ds second in thirds", ds(0, 0, 0, 1, 0), "3", true, "[0,0,0,0,333333333]+"},
      {"ds divide by a negative", ds(2, 0, 0, 0, 0), "-4", true, "[0,-12,0,0,0]-"},
      {"ym divide by zero", ym(1, 0), "0", true, "err 1884"},
      {"ym product beyond the range", ym(1000000000, 0), "3", false, "err 0"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The result has the operand's kind, so only the factor decides the outcome.
    OCIInterval *res = desc(r.iv->type);
    OCINumber f = num(r.factor);
    auto call = [&] {
      return r.divide ? OCIIntervalDivide(fx.env, err, r.iv, &f, res)
                      : OCIIntervalMultiply(fx.env, err, r.iv, &f, res);
    };
    EXPECT_EQ(outcome(call, [&] { return show(res); }), r.want);
  }
  // A null divisor is not reported as an invalid handle; the number check records 21560.
  EXPECT_EQ(outcome([&] { return OCIIntervalDivide(fx.env, err, ym(1, 0), nullptr, desc(YM)); },
                    [] { return ""; }),
            "err 21560")
      << "a missing divisor is reported by the number check";
  OCINumber two = num("2");
  // A year-month operand with a day-second result gives 1870.
  EXPECT_EQ(outcome([&] { return OCIIntervalMultiply(fx.env, err, ym(1, 0), &two, desc(DS)); },
                    [] { return ""; }),
            "err 1870");
}

// The first helper truncates toward zero; the second rounds half up toward positive infinity, so
// 0.5 gives 1 but -0.5 gives 0 and -2.5 gives -2. The 13-digit row checks that values beyond 32
// bits survive in sb8.
TEST_F(IntervalCalls, NumberHelpersTruncateOrRoundHalfUp)
{
  struct Row {
    const char *number;
    sb8 truncated, rounded;
  } rows[] = {
      {"0.4", 0, 0}, {"0.5", 0, 1}, {"-0.5", 0, 0}, {"3.7", 3, 4}, {"-3.7", -3, -3}, {"-2.5", -2, -2},
      {"9000000000000.5", 9000000000000, 9000000000001},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.number);
    OCINumber n = num(r.number);
    // Sentinels show that both helpers write their output.
    sb8 t = 99, v = 99;
    ASSERT_EQ(DVCIGetIntFromOCINumber(err, &n, &t), OCI_SUCCESS);
    ASSERT_EQ(DVCIGetValidIntFromOCINumber(err, &n, &v), OCI_SUCCESS);
    EXPECT_EQ(t, r.truncated);
    EXPECT_EQ(v, r.rounded);
  }
  OCINumber n = num("1.5"), out;
  // 1.5 × -4 is -6; 1.5 ÷ 4 is .375.
  ASSERT_EQ(DVCIOCINumberMulByInt(err, &n, -4, &out), OCI_SUCCESS);
  EXPECT_EQ(num_text(out), "-6");
  ASSERT_EQ(DVCIOCINumberDivByInt(err, &n, 4, &out), OCI_SUCCESS);
  EXPECT_EQ(num_text(out), ".375");
}

/* ---- time-zone offsets ------------------------------------------------------------- */

TEST_F(IntervalCalls, FromTZSetsHourAndMinuteOfAnOffset)
{
  // The text must be "±HH:MM" with hours up to 15 and at most 15:00 at that hour. Only hour and
  // minute are replaced; day, second, nanoseconds and the sign keep their old values, so "-15:30"
  // still shows '+'. Too many minutes give 1875, too many hours 1874, missing minutes 1861, and
  // text that is not an offset 1882.
  struct Row {
    const char *text;
    const char *want;  // the rest of the value keeps day 7, second 8, ns 9 and its sign
  } rows[] = {
      {"+15:00", "[7,15,0,8,9]+"},   {"-15:30", "[7,-15,-30,8,9]+"}, {"-15:59", "[7,-15,-59,8,9]+"},
      {"08:30", "[7,8,30,8,9]+"},    {"+15:01", "err 1875"},         {"-15:60", "err 1875"},
      {"+16:00", "err 1874"},        {"+16", "err 1874"},            {"+08", "err 1861"},
      {"+08:", "err 1861"},          {"Asia/Shanghai", "err 1882"},  {"", "err 1882"},
      {"+", "err 1882"},             {"-x", "err 1882"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    // Each row starts from hour 1, minute 2, so the shown hour and minute prove the call replaced
    // them.
    OCIInterval *iv = ds(7, 1, 2, 8, 9);
    EXPECT_EQ(outcome([&] { return OCIIntervalFromTZ(fx.env, err, T(r.text), strlen(r.text), iv); },
                      [&] { return show(iv); }),
              r.want);
  }
  // An offset cannot go into a year-month descriptor; that gives 1867.
  EXPECT_EQ(outcome([&] { return OCIIntervalFromTZ(fx.env, err, T("+01:00"), 6, desc(YM)); },
                    [] { return ""; }),
            "err 1867");
  EXPECT_EQ(err->err_message, expected_message(1867, "the interval is invalid"));
}

/* ---- handles -------------------------------------------------------------------------- */

TEST_F(IntervalCalls, NullOrMistypedHandlesGiveInvalidHandle)
{
  // Each call takes the interval under test in a different place (first or second operand, or
  // result), while `y` and `d` fill the other places and must stay unchanged.
  OCIInterval *y = ym(1, 2), *d = ds(1, 2, 3, 4, 5);
  OCINumber n = num("1");
  OraText buf[64];
  size_t len;
  ub4 valid;
  sword cmp;
  sb4 a, b, c, e, f;
  using Call = std::function<sword(void *hndl, OCIError *err, OCIInterval *iv)>;
  struct Row {
    const char *name;
    Call call;
  } rows[] = {
      {"Assign", [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalAssign(h, er, iv, y); }},
      {"Check", [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalCheck(h, er, iv, &valid); }},
      {"Compare",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalCompare(h, er, y, iv, &cmp); }},
      {"Add", [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalAdd(h, er, y, y, iv); }},
      {"Subtract",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalSubtract(h, er, iv, y, y); }},
      {"GetYearMonth",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalGetYearMonth(h, er, &a, &b, iv); }},
      {"SetYearMonth",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalSetYearMonth(h, er, 1, 1, iv); }},
      {"GetDaySecond",
       [&](void *h, OCIError *er, OCIInterval *iv) {
         return OCIIntervalGetDaySecond(h, er, &a, &b, &c, &e, &f, iv);
       }},
      {"SetDaySecond",
       [&](void *h, OCIError *er, OCIInterval *iv) {
         return OCIIntervalSetDaySecond(h, er, 1, 1, 1, 1, 1, iv);
       }},
      {"ToNumber", [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalToNumber(h, er, iv, &n); }},
      {"FromNumber",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalFromNumber(h, er, iv, &n); }},
      {"Multiply",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalMultiply(h, er, iv, &n, d); }},
      {"Divide", [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalDivide(h, er, d, &n, iv); }},
      {"ToText",
       [&](void *h, OCIError *er, OCIInterval *iv) {
         return OCIIntervalToText(h, er, iv, 2, 2, buf, sizeof buf, &len);
       }},
      {"FromText",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalFromText(h, er, T("1"), 1, iv); }},
      {"FromTZ",
       [&](void *h, OCIError *er, OCIInterval *iv) { return OCIIntervalFromTZ(h, er, T("+01:00"), 6, iv); }},
  };
  // A timestamp descriptor serves as a live descriptor of the wrong type.
  void *ts = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(fx.env, &ts, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  const std::string before_y = show(y), before_d = show(d);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(nullptr, err, d), OCI_INVALID_HANDLE) << "NULL hndl";
    EXPECT_EQ(r.call(fx.env, nullptr, d), OCI_INVALID_HANDLE) << "NULL err";
    // The environment cast to an error handle checks that the error argument's handle type is
    // tested, not just that it is non-null.
    EXPECT_EQ(r.call(fx.env, reinterpret_cast<OCIError *>(fx.env), d), OCI_INVALID_HANDLE) << "env as err";
    EXPECT_EQ(r.call(fx.env, err, nullptr), OCI_INVALID_HANDLE) << "NULL interval";
    EXPECT_EQ(r.call(fx.env, err, static_cast<OCIInterval *>(ts)), OCI_INVALID_HANDLE) << "timestamp";
  }
  // No rejected call wrote into the valid operands.
  EXPECT_EQ(show(y), before_y);
  EXPECT_EQ(show(d), before_d);

  // The other pointers each call needs.
  EXPECT_EQ(OCIIntervalCheck(fx.env, err, y, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalCompare(fx.env, err, y, y, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalGetDaySecond(fx.env, err, &a, &b, &c, &e, nullptr, d), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalToNumber(fx.env, err, y, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalMultiply(fx.env, err, y, nullptr, y), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalToText(fx.env, err, y, 2, 2, nullptr, 10, &len), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalToText(fx.env, err, y, 2, 2, buf, 10, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalFromText(fx.env, err, nullptr, 1, y), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIntervalFromTZ(fx.env, err, nullptr, 1, d), OCI_INVALID_HANDLE);
}

}  // namespace
