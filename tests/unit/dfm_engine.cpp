// Datetime format models of the client library: formatting and parsing of
// DvTime values, checked as (model, value, text) rows in both directions.
#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>

#include "mysql.h"

namespace {

// The first seven fields are copied into parts_[0] to parts_[6] in this order by make and compared
// in the same order by same_value.
struct Val {
  long long y, m, d, hh, mi, ss, ns, tz;  // tz: signed minutes
};

// Builds an Oracle-mode DvTime from zero: parts, day count, zone minutes and zone id -1, or id 0
// when a region name is given. snprintf truncates a name or abbreviation that is too long for its
// buffer.
DvTime make(const Val &v, const char *tz_name = nullptr, const char *tz_abbr = nullptr)
{
  DvTime t;
  memset(&t, 0, sizeof(t));
  t.mode_ = DV_TIME_MODE_ORACLE;
  long long parts[] = {v.y, v.m, v.d, v.hh, v.mi, v.ss, v.ns};
  for (int i = 0; i < 7; ++i)
    t.parts_[i] = parts[i];
  // The day count is computed from the parts just copied, so it must come after them.
  t.parts_[DV_TIME_JDAY] = dv_time_to_date(&t);
  t.parts_[DV_TIME_TZ_MINUTES] = v.tz;
  t.time_zone_id_ = -1;
  if (tz_name != nullptr) {
    snprintf(t.tz_name_, sizeof(t.tz_name_), "%s", tz_name);
    t.time_zone_id_ = 0;
  }
  if (tz_abbr != nullptr)
    snprintf(t.tzd_abbr_, sizeof(t.tzd_abbr_), "%s", tz_abbr);
  return t;
}

// Formats into a 100-byte buffer. On any nonzero code the text is empty, so callers check rc
// separately. The output is not terminated: n gives its length.
std::string format(const DvTime &t, const std::string &model, unsigned scale, int *rc)
{
  char buf[100];
  size_t n = 0;
  *rc = dv_time_to_str_oracle_dfm(&t, model.data(), model.size(), scale, buf, sizeof(buf), &n);
  return *rc == 0 ? std::string(buf, n) : std::string();
}

// The last argument, 6, is the scale a parsed value gets when the model has no FF element.
int parse(const std::string &text, const std::string &model, DvTime *t)
{
  return str_to_dv_time_oracle_dfm(text.data(), text.size(), model.data(), model.size(), t, 6);
}

::testing::AssertionResult same_value(const DvTime &got, const Val &want)
{
  // Returns an AssertionResult, so a failure names the part that differs and its value.
  long long parts[] = {want.y, want.m, want.d, want.hh, want.mi, want.ss, want.ns};
  for (int i = 0; i < 7; ++i)
    if (got.parts_[i] != parts[i])
      return ::testing::AssertionFailure() << "part " << i << " is " << got.parts_[i] << ", want "
                                           << parts[i];
  if (got.parts_[DV_TIME_TZ_MINUTES] != want.tz)
    return ::testing::AssertionFailure() << "zone minutes " << got.parts_[DV_TIME_TZ_MINUTES];
  // The parser must fill the day count consistently with the date parts it set.
  if (got.parts_[DV_TIME_JDAY] != dv_time_to_date(&got))
    return ::testing::AssertionFailure() << "day count not filled";
  return ::testing::AssertionSuccess();
}

/* ---- both directions --------------------------------------------------------- */

struct RoundRow {
  const char *name;
  const char *model;
  Val value;
  // The scale used by FF without a digit count: the FractionScale row's 6 prints six digits.
  unsigned scale;
  const char *text;
};

// 2024-03-05 is a Tuesday, day 65 of a leap year, in ISO week 10.
const RoundRow k_round_rows[] = {
    {"IsoDateTime", "YYYY-MM-DD HH24:MI:SS", {2024, 3, 5, 10, 20, 30, 0, 0}, 0, "2024-03-05 10:20:30"},
    {"MonUpper", "DD-MON-YYYY", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "05-MAR-2024"},
    {"MonCapital", "DD-Mon-YYYY", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "05-Mar-2024"},
    {"MonLower", "DD-mon-YYYY", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "05-mar-2024"},
    {"MonthPadded", "MONTH DD YYYY", {2024, 5, 1, 0, 0, 0, 0, 0}, 0, "MAY       01 2024"},
    {"MonthFillMode", "FMMonth DD, YYYY", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "March 5, 2024"},
    {"FillModeToggles", "FMDD-FMMM-YYYY", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "5-03-2024"},
    {"DayPadded", "Day, YYYY-MM-DD", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "Tuesday  , 2024-03-05"},
    {"DayAbbrev", "DY YYYY-MM-DD", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "TUE 2024-03-05"},
    {"DayLower", "fmday, dd month yyyy", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "tuesday, 5 march 2024"},
    {"DayOfYear", "YYYY DDD", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "2024 065"},
    {"Julian2000", "J", {2000, 1, 1, 0, 0, 0, 0, 0}, 0, "2451545"},
    {"JulianLastDay", "J", {9999, 12, 31, 0, 0, 0, 0, 0}, 0, "5373484"},
    {"Hour12Pm", "YYYY-MM-DD HH:MI:SS AM", {2024, 3, 5, 15, 4, 5, 0, 0}, 0, "2024-03-05 03:04:05 PM"},
    {"Hour12Midnight", "YYYY-MM-DD HH12:MI A.M.", {2024, 3, 5, 0, 30, 0, 0, 0}, 0, "2024-03-05 12:30 A.M."},
    {"Hour12NoonLower", "YYYY-MM-DD HH12:MI p.m.", {2024, 3, 5, 12, 0, 0, 0, 0}, 0, "2024-03-05 12:00 p.m."},
    {"SecondsOfDay", "YYYY-MM-DD SSSSS", {2024, 3, 5, 10, 20, 30, 0, 0}, 0, "2024-03-05 37230"},
    {"Fraction3", "YYYY-MM-DD HH24:MI:SS.FF3", {2024, 3, 5, 1, 2, 3, 123000000, 0}, 0, "2024-03-05 01:02:03.123"},
    {"FractionScale", "YYYY-MM-DD HH24:MI:SS.FF", {2024, 3, 5, 1, 2, 3, 123456000, 0}, 6, "2024-03-05 01:02:03.123456"},
    {"Fraction9", "YYYY-MM-DD HH24:MI:SSXFF9", {2024, 3, 5, 1, 2, 3, 5, 0}, 0, "2024-03-05 01:02:03.000000005"},
    {"ZoneOffset", "YYYY-MM-DD HH24:MI TZH:TZM", {2024, 3, 5, 10, 0, 0, 0, 330}, 0, "2024-03-05 10:00 +05:30"},
    {"ZoneNegative", "YYYY-MM-DD HH24:MI TZH:TZM", {2024, 3, 5, 10, 0, 0, 0, -210}, 0, "2024-03-05 10:00 -03:30"},
    {"ZoneNegativeUnderHour", "YYYY-MM-DD HH24:MI TZH:TZM", {2024, 3, 5, 10, 0, 0, 0, -30}, 0, "2024-03-05 10:00 -00:30"},
    {"ZoneRegionAsOffset", "YYYY-MM-DD HH24:MI TZR", {2024, 3, 5, 10, 0, 0, 0, -480}, 0, "2024-03-05 10:00 -08:00"},
    {"SignedYearBc", "SYYYY-MM-DD", {-4712, 1, 1, 0, 0, 0, 0, 0}, 0, "-4712-01-01"},
    {"SignedYearAd", "SYYYY-MM-DD", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, " 2024-03-05"},
    {"EraBc", "YYYY-MM-DD BC", {-44, 3, 15, 0, 0, 0, 0, 0}, 0, "0044-03-15 BC"},
    {"EraAdDotted", "YYYY-MM-DD A.D.", {1582, 10, 15, 0, 0, 0, 0, 0}, 0, "1582-10-15 A.D."},
    {"QuotedText", "YYYY-MM-DD\"T\"HH24:MI", {2024, 3, 5, 10, 20, 0, 0, 0}, 0, "2024-03-05T10:20"},
    {"CompactDigits", "YYYYMMDDHH24MISS", {2024, 3, 5, 10, 20, 30, 0, 0}, 0, "20240305102030"},
    {"RomanMonth", "DD RM YYYY", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "05 III  2024"},
    {"CommaYear", "Y,YYY-MM-DD", {2024, 3, 5, 0, 0, 0, 0, 0}, 0, "2,024-03-05"},
    {"OrdinalSuffix", "DDTH \"of\" MONTH YYYY", {2024, 3, 22, 0, 0, 0, 0, 0}, 0, "22ND of MARCH     2024"},
    {"OrdinalEleventh", "fmDDth Mon YYYY", {2024, 3, 11, 0, 0, 0, 0, 0}, 0, "11th Mar 2024"},
    {"DayOfWeekNumber", "YYYY-MM-DD D", {2024, 3, 10, 0, 0, 0, 0, 0}, 0, "2024-03-10 1"},
    {"LastJulianDay", "YYYY-MM-DD DY", {1582, 10, 4, 0, 0, 0, 0, 0}, 0, "1582-10-04 THU"},
    {"FirstGregorianDay", "YYYY-MM-DD DY", {1582, 10, 15, 0, 0, 0, 0, 0}, 0, "1582-10-15 FRI"},
    {"YearMinusOneEnd", "SYYYY-MM-DD DY", {-1, 12, 31, 0, 0, 0, 0, 0}, 0, "-0001-12-31 FRI"},
    {"YearOneStart", "SYYYY-MM-DD DY", {1, 1, 1, 0, 0, 0, 0, 0}, 0, " 0001-01-01 SAT"},
};

class FormatModelRoundTrip : public ::testing::TestWithParam<RoundRow> {};

// Each row's text must be both the formatting output and an input that parses back to the same
// value. For example, SSSSS for 10:20:30 is 10*3600 + 20*60 + 30 = 37230.
TEST_P(FormatModelRoundTrip, FormatsAndParsesBack)
{
  const RoundRow &r = GetParam();
  DvTime t = make(r.value);
  int rc = -1;
  // MONTH and Day pad to nine characters ("MAY" plus six blanks); FM drops padding and leading
  // zeros, and a second FM turns them back on ("FMDD-FMMM" gives "5-03"). SYYYY prints a blank for
  // a positive year. BC prints year -44 as 0044.
  EXPECT_EQ(format(t, r.model, r.scale, &rc), r.text);
  EXPECT_EQ(rc, 0) << dv_dfm_strerror(rc);

  // Left uninitialised, so the parser must fill every part that same_value compares.
  DvTime back;
  rc = parse(r.text, r.model, &back);
  ASSERT_EQ(rc, 0) << dv_dfm_strerror(rc);
  EXPECT_TRUE(same_value(back, r.value));
}

// Each instance is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(Rows, FormatModelRoundTrip, ::testing::ValuesIn(k_round_rows),
                         [](const auto &info) { return std::string(info.param.name); });

/* ---- formatting only ------------------------------------------------------------ */

struct FormatRow {
  const char *name;
  const char *model;
  Val value;
  const char *text;
};

// Output-only elements, with worked rows: day 65 of 2024 is in WW (65-1)/7+1 = 10, and March 15 is
// in W (15-1)/7+1 = 3. 2000 is in century 20 and 2001 in 21. SCC pads a blank sign, hence two
// blanks in "20  20". FF with scale 0 prints no digits, and FF2 truncates rather than rounds.
const FormatRow k_format_rows[] = {
    {"Quarter", "Q", {2024, 11, 5, 0, 0, 0, 0, 0}, "4"},
    {"WeekOfYear", "WW", {2024, 3, 5, 0, 0, 0, 0, 0}, "10"},
    {"WeekOfMonth", "W", {2024, 3, 15, 0, 0, 0, 0, 0}, "3"},
    // 2021-01-01 is a Friday: ISO week 53 of 2020.
    {"IsoWeekOfPreviousYear", "IYYY-IW", {2021, 1, 1, 0, 0, 0, 0, 0}, "2020-53"},
    {"IsoWeekOne", "IYYY-IW", {2024, 12, 30, 0, 0, 0, 0, 0}, "2025-01"},
    {"Century", "CC SCC", {2000, 1, 1, 0, 0, 0, 0, 0}, "20  20"},
    {"CenturyStarts", "CC", {2001, 1, 1, 0, 0, 0, 0, 0}, "21"},
    {"ShortYears", "YYY YY Y", {2024, 1, 1, 0, 0, 0, 0, 0}, "024 24 4"},
    {"RoundYears", "RRRR RR", {1999, 1, 1, 0, 0, 0, 0, 0}, "1999 99"},
    {"FractionScaleZero", "SS.FF", {2024, 1, 1, 0, 0, 7, 999999999, 0}, "07."},
    {"FractionTruncates", "FF2", {2024, 1, 1, 0, 0, 0, 999999999, 0}, "99"},
    {"EmptyModel", "", {2024, 1, 1, 0, 0, 0, 0, 0}, ""},
};

TEST(FormatModelFormat, ElementsThatOnlyFormat)
{
  // Every row is formatted with scale 0.
  for (const FormatRow &r : k_format_rows) {
    int rc = -1;
    EXPECT_EQ(format(make(r.value), r.model, 0, &rc), r.text) << r.name;
    EXPECT_EQ(rc, 0) << r.name;
  }
}

TEST(FormatModelFormat, ZoneNamesAndAbbreviations)
{
  int rc = -1;
  // With a region name (zone id 0), TZR prints the stored name and TZD the stored abbreviation.
  DvTime named = make({2024, 7, 1, 9, 0, 0, 0, -240}, "America/New_York", "EDT");
  EXPECT_EQ(format(named, "HH24:MI TZR TZD", 0, &rc), "09:00 America/New_York EDT");
  // Without a name, TZR prints the offset and TZD prints nothing.
  DvTime plain = make({2024, 7, 1, 9, 0, 0, 0, 60});
  EXPECT_EQ(format(plain, "TZR[TZD]", 0, &rc), "+01:00[]");
}

// Bad models give 1821: an unknown element, a digit, an open quote, or TH after a non-number
// element. Bad values give their own codes: month 1843, day past its month 1847 (including a day
// in the 1582 gap), year 0 1841, hour, minute and second 1850 to 1852, and a fraction of 10^9
// 1880.
TEST(FormatModelFormat, RefusesBadModelsAndValues)
{
  struct {
    const char *name;
    const char *model;
    Val value;
    int rc;
  } rows[] = {
      {"UnknownElement", "YYYY-MM-DD XYZ", {2024, 1, 1, 0, 0, 0, 0, 0}, 1821},
      {"DigitInModel", "YYYY1", {2024, 1, 1, 0, 0, 0, 0, 0}, 1821},
      {"UnterminatedQuote", "YYYY \"abc", {2024, 1, 1, 0, 0, 0, 0, 0}, 1821},
      {"SuffixWithoutNumber", "MONTH TH", {2024, 1, 1, 0, 0, 0, 0, 0}, 1821},
      {"MonthZero", "MON", {2024, 0, 1, 0, 0, 0, 0, 0}, 1843},
      {"MonthThirteen", "MON", {2024, 13, 1, 0, 0, 0, 0, 0}, 1843},
      {"DayPastMonth", "DD", {2023, 2, 29, 0, 0, 0, 0, 0}, 1847},
      {"MissingDay1582", "DD", {1582, 10, 10, 0, 0, 0, 0, 0}, 1847},
      {"YearZero", "YYYY", {0, 1, 1, 0, 0, 0, 0, 0}, 1841},
      {"Hour24", "HH24", {2024, 1, 1, 24, 0, 0, 0, 0}, 1850},
      {"Minute60", "MI", {2024, 1, 1, 0, 60, 0, 0, 0}, 1851},
      {"Second60", "SS", {2024, 1, 1, 0, 0, 60, 0, 0}, 1852},
      {"FractionOverflow", "FF", {2024, 1, 1, 0, 0, 0, 1000000000, 0}, 1880},
  };
  for (const auto &r : rows) {
    int rc = 0;
    format(make(r.value), r.model, 0, &rc);
    EXPECT_EQ(rc, r.rc) << r.name;
  }
}

// The limit passed is 100 while the buffer is 120, so any write past the limit shows in the tail.
TEST(FormatModelFormat, NeverWritesPastTheBuffer)
{
  DvTime t = make({2024, 9, 5, 0, 0, 0, 0, 0});
  // 34 model copies of MONTH give 34 * 9 = 306 characters.
  std::string model;
  for (int i = 0; i < 34; ++i)
    model += "MONTH";
  char buf[120];
  memset(buf, '#', sizeof(buf));
  // Preset to 77; only the return code is checked on overflow.
  size_t n = 77;
  EXPECT_EQ(dv_time_to_str_oracle_dfm(&t, model.data(), model.size(), 0, buf, 100, &n), 1877);
  // Every byte from the limit on must still be '#'.
  for (size_t i = 100; i < sizeof(buf); ++i)
    ASSERT_EQ(buf[i], '#') << "byte " << i << " written";

  // Exactly the buffer size fits, without a terminator.
  memset(buf, '#', sizeof(buf));
  EXPECT_EQ(dv_time_to_str_oracle_dfm(&t, "YYYY-MM-DD", 10, 0, buf, 10, &n), 0);
  // An exact fit succeeds with n equal to the limit, and no terminator is written at buf[10].
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(std::string(buf, 10), "2024-09-05");
  EXPECT_EQ(buf[10], '#');
  // One byte less does not.
  memset(buf, '#', sizeof(buf));
  // One byte short is an overflow (1877); buf[9], past the limit, stays untouched.
  EXPECT_EQ(dv_time_to_str_oracle_dfm(&t, "YYYY-MM-DD", 10, 0, buf, 9, &n), 1877);
  EXPECT_EQ(buf[9], '#');
}

/* ---- parsing only --------------------------------------------------------------- */

struct ParseRow {
  const char *name;
  const char *model;
  const char *text;
  Val value;
};

// Parsing is lenient: any punctuation or none matches a separator, and blanks around the text are
// skipped. MON, MONTH and MM accept either name form. Trailing elements left out default to 0. J
// 1721423 is -1-12-31, with no year 0. DDD 060 in 2024 is February 29. 12 AM is hour 0. "01.5"
// under FF3 is 500000000 ns. YY takes a four-digit year.
const ParseRow k_parse_rows[] = {
    {"AnyPunctuation", "YYYY-MM-DD", "2024/3/5", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"NoPunctuation", "YYYY-MM-DD", "20240305", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"BlanksAround", "YYYY-MM-DD", "  2024-03-05  ", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"FullMonthForMon", "DD-MON-YYYY", "05-march-2024", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"AbbrevForMonth", "DD MONTH YYYY", "05 Sep 2024", {2024, 9, 5, 0, 0, 0, 0, 0}},
    {"NameForMm", "DD-MM-YYYY", "05-MAR-2024", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"TimeLeftOut", "YYYY-MM-DD HH24:MI:SS", "2024-03-05", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"SecondsLeftOut", "YYYY-MM-DD HH24:MI:SS", "2024-03-05 10:20", {2024, 3, 5, 10, 20, 0, 0, 0}},
    {"JulianDay", "J", "2451545", {2000, 1, 1, 0, 0, 0, 0, 0}},
    {"JulianDayBc", "J", "1721423", {-1, 12, 31, 0, 0, 0, 0, 0}},
    {"DayOfYearLeap", "YYYY DDD", "2024 060", {2024, 2, 29, 0, 0, 0, 0, 0}},
    {"TwelveAm", "YYYY-MM-DD HH:MI AM", "2024-03-05 12:15 AM", {2024, 3, 5, 0, 15, 0, 0, 0}},
    {"TwelvePm", "YYYY-MM-DD HH:MI AM", "2024-03-05 12:15 pm", {2024, 3, 5, 12, 15, 0, 0, 0}},
    {"DottedMeridianForPlain", "YYYY-MM-DD HH:MI AM", "2024-03-05 01:00 P.M.", {2024, 3, 5, 13, 0, 0, 0, 0}},
    {"SecondsOfDay", "YYYY-MM-DD SSSSS", "2024-03-05 86399", {2024, 3, 5, 23, 59, 59, 0, 0}},
    {"ShortFraction", "YYYY-MM-DD SS.FF3", "2024-03-05 01.5", {2024, 3, 5, 0, 0, 1, 500000000, 0}},
    {"RegionOffset", "YYYY-MM-DD TZR", "2024-03-05 -03:30", {2024, 3, 5, 0, 0, 0, 0, -210}},
    {"ZoneHourOnly", "YYYY-MM-DD TZH", "2024-03-05 -05", {2024, 3, 5, 0, 0, 0, 0, -300}},
    {"SignedYear", "SYYYY-MM-DD", "-0044-03-15", {-44, 3, 15, 0, 0, 0, 0, 0}},
    {"SignedYearAfterSeparator", "DD-MM-SYYYY", "15-03--0044", {-44, 3, 15, 0, 0, 0, 0, 0}},
    {"DottedEra", "YYYY-MM-DD B.C.", "4712-01-01 bc", {-4712, 1, 1, 0, 0, 0, 0, 0}},
    {"MatchingWeekday", "DY YYYY-MM-DD", "tue 2024-03-05", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"FullYearForYy", "DD-MON-YY", "05-MAR-1999", {1999, 3, 5, 0, 0, 0, 0, 0}},
    {"ExactWithFillMode", "FXFMDD-MM-YYYY", "5-3-2024", {2024, 3, 5, 0, 0, 0, 0, 0}},
    {"Ordinal", "DDTH MON YYYY", "22nd Mar 2024", {2024, 3, 22, 0, 0, 0, 0, 0}},
};

// ASSERT stops at the first row that fails to parse, so the rows after it are not run.
TEST(FormatModelParse, LenientInput)
{
  for (const ParseRow &r : k_parse_rows) {
    DvTime t;
    int rc = parse(r.text, r.model, &t);
    ASSERT_EQ(rc, 0) << r.name << ": " << dv_dfm_strerror(rc);
    EXPECT_TRUE(same_value(t, r.value)) << r.name;
  }
}

// t is reused across parses, and the second parse shows the earlier region name cleared, so each
// parse resets the zone fields.
TEST(FormatModelParse, ZoneNamesAndScale)
{
  DvTime t;
  // A region in any case is stored upper-cased as "UTC", with zone id 0 and offset 0.
  ASSERT_EQ(parse("2024-03-05 10:00 utc", "YYYY-MM-DD HH24:MI TZR", &t), 0);
  EXPECT_STREQ(t.tz_name_, "UTC");
  EXPECT_EQ(t.time_zone_id_, 0);
  EXPECT_TRUE(t.is_tz_name_valid_);
  EXPECT_EQ(t.parts_[DV_TIME_TZ_MINUTES], 0);
  EXPECT_EQ(t.nano_scale_, 6u);  // no FF: the caller's default

  // An abbreviation alone marks the zone name valid but leaves no region name and zone id -1.
  ASSERT_EQ(parse("2024-03-05 10:00 +01:00 cet", "YYYY-MM-DD HH24:MI TZH:TZM TZD", &t), 0);
  EXPECT_STREQ(t.tzd_abbr_, "CET");
  EXPECT_EQ(t.tz_name_[0], '\0');
  EXPECT_EQ(t.time_zone_id_, -1);
  EXPECT_TRUE(t.is_tz_name_valid_);
  EXPECT_EQ(t.parts_[DV_TIME_TZ_MINUTES], 60);

  ASSERT_EQ(parse("2024-03-05 10:00", "YYYY-MM-DD HH24:MI", &t), 0);
  EXPECT_FALSE(t.is_tz_name_valid_);
  EXPECT_EQ(t.time_zone_id_, -1);

  // FF4 sets a scale of 4, while FF with no digit count sets 9.
  ASSERT_EQ(parse("01.123", "SS.FF4", &t), 0);
  EXPECT_EQ(t.nano_scale_, 4u);
  ASSERT_EQ(parse("01.123", "SS.FF", &t), 0);
  EXPECT_EQ(t.nano_scale_, 9u);
}

// Missing digits come from the current local year. With 2024, YY 07 is 2007, YYY 007 is 2007, and
// Y 7 is 2027. RR 49 is 2049, and RR 50 is 2000 + 50 - 100 = 1950, since 24 < 50. RRRR with two
// digits acts as RR; with four it is taken as written.
TEST(FormatModelParse, PartialYearsFollowTheCurrentYear)
{
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  long long cur = tmv.tm_year + 1900;
  long long century = cur / 100 * 100;
  long long rr49 = century + 49 + (cur % 100 >= 50 ? 100 : 0);
  long long rr50 = century + 50 - (cur % 100 < 50 ? 100 : 0);
  struct {
    const char *model, *text;
    long long year;
  } rows[] = {
      {"YY", "07", century + 7},
      {"YYY", "007", cur / 1000 * 1000 + 7},
      {"Y", "7", cur / 10 * 10 + 7},
      {"RR", "49", rr49},
      {"RR", "50", rr50},
      {"RRRR", "50", rr50},
      {"RRRR", "1950", 1950},
  };
  for (const auto &r : rows) {
    DvTime t;
    ASSERT_EQ(parse(r.text, r.model, &t), 0) << r.model << " " << r.text;
    EXPECT_EQ(t.parts_[DV_TIME_YEAR], r.year) << r.model << " " << r.text;
    // A year-only model takes the current month and day 1.
    EXPECT_EQ(t.parts_[DV_TIME_MONTH], tmv.tm_mon + 1) << "month defaults to the current one";
    EXPECT_EQ(t.parts_[DV_TIME_DAY], 1);
  }
}

// Calendar errors: Feb 29 of 2023 and 1900, and 1582-10-10, give 1839 here, where formatting the
// same 1582 day gave 1847. Text errors: trailing text 1830, short or empty text 1840, letters for
// digits 1858. FX demands exact punctuation (1861) and width (1862). Conflicting fields give 1836
// and 1835. Model clashes (duplicates, HH24 with AM, SYYYY with BC, J with MM or DDD, output-only
// Q) each have their own code.
TEST(FormatModelParse, RejectsWhatTheModelDoesNotMatch)
{
  struct {
    const char *name, *model, *text;
    int rc;
  } rows[] = {
      {"MonthThirteen", "YYYY-MM-DD", "2024-13-01", 1843},
      {"UnknownMonthName", "DD-MON-YYYY", "05-XYZ-2024", 1843},
      {"NotLeapYear", "YYYY-MM-DD", "2023-02-29", 1839},
      {"Century1900NotLeap", "YYYY-MM-DD", "1900-02-29", 1839},
      {"MissingDay1582", "YYYY-MM-DD", "1582-10-10", 1839},
      {"DayZero", "YYYY-MM-DD", "2024-01-00", 1847},
      {"YearZero", "YYYY-MM-DD", "0000-01-01", 1841},
      {"YearBeforeRange", "SYYYY-MM-DD", "-4713-12-31", 1841},
      {"TrailingText", "YYYY-MM-DD", "2024-02-03x", 1830},
      {"TooShort", "YYYY-MM-DD", "2024-03", 1840},
      {"Empty", "YYYY-MM-DD", "", 1840},
      {"LettersForNumber", "YYYY-MM-DD", "abcd-03-05", 1858},
      {"Hour24", "HH24:MI", "24:00", 1850},
      {"Hour12Zero", "HH:MI", "00:10", 1849},
      {"Minute60", "HH24:MI", "10:60", 1851},
      {"Second60", "HH24:MI:SS", "10:00:60", 1852},
      {"SecondsOfDayRange", "SSSSS", "86400", 1853},
      {"SecondsOfDayConflict", "HH24 SSSSS", "01 00000", 1836},
      {"DayOfYearPastEnd", "YYYY DDD", "2023 366", 1848},
      {"WeekdayConflict", "DY YYYY-MM-DD", "MON 2024-03-05", 1835},
      {"BadWeekdayName", "DY YYYY-MM-DD", "XYZ 2024-03-05", 1846},
      {"MissingMeridian", "HH:MI AM", "10:00 XM", 1855},
      {"MissingEra", "YYYY BC", "2024 XY", 1856},
      {"ExactPunctuation", "FXYYYY-MM-DD", "2024/03/05", 1861},
      {"ExactWidth", "FXYYYY-MM-DD", "2024-3-05", 1862},
      {"QuotedMismatch", "YYYY\"T\"HH24", "2024X10", 1861},
      {"UnknownRegion", "TZR", "Mars/Base", 1882},
      {"ZoneHourRange", "TZH:TZM", "+16:00", 1874},
      {"ZoneMinuteRange", "TZH:TZM", "+05:60", 1875},
      // A sign before a zone belongs to the zone: a separator run does not
      // swallow it, nor stray bytes that are no punctuation.
      {"ZoneSignWithoutDigits", "YYYY-MM-DD TZR", "2024-03-05 +:", 1858},
      {"ZoneSignThenTzhSign", "YYYY-MM-DD TZH:TZM", "2024-03-05 +-1:00", 1858},
      {"ZoneRegionSignThenSign", "YYYY-MM-DD TZR", "2024-03-05 +-1:00", 1858},
      {"ZoneBareSign", "YYYY-MM-DD TZR", "2024-03-05 +", 1840},
      {"StrayBytesForZone", "YYYY-MM-DD TZR", "2024-03-05 \xff\xfe", 1882},
      {"StrayByteAsSeparator", "YYYY-MM-DD", "2024\x01" "03-05", 1858},
      {"JulianZero", "J", "0", 1854},
      {"JulianBeforeRange", "J", "365", 1841},
      {"UnknownElement", "YYYY-MM-DD XYZ", "2024-03-05", 1821},
      {"OutputOnlyElement", "YYYY Q", "2024 1", 1820},
      {"YearTwice", "YYYY YY", "2024 24", 1812},
      {"MonthTwice", "MM MON", "03 MAR", 1816},
      {"HourTwice", "HH24 HH", "10 10", 1813},
      {"Hh24WithMeridian", "HH24 AM", "10 AM", 1818},
      {"SignedYearWithEra", "SYYYY BC", "2024 BC", 1819},
      {"JulianWithMonth", "J MM", "2451545 01", 1831},
      {"JulianWithDayOfYear", "J DDD", "2451545 001", 1811},
  };
  // Only the return code is checked; t's contents after a failure are not examined.
  for (const auto &r : rows) {
    DvTime t;
    EXPECT_EQ(parse(r.text, r.model, &t), r.rc) << r.name;
  }
  // Error codes have message texts, looked up by dv_dfm_strerror.
  EXPECT_STREQ(dv_dfm_strerror(1843), "not a valid month");
}

/* ---- zone regions ------------------------------------------------------------------ */

// Offsets of regions of the system's zone database at wall-clock times,
// on both sides of daylight-saving changes.  A time that a clock set back
// repeats reads as standard time.
TEST(FormatModelRegion, OffsetFollowsTheRegionsRules)
{
  // Each row is parsed at a wall-clock time and must give the region's offset then. A repeated
  // hour reads as standard time (New York at 01:30 on 2024-11-03 gives -300). Before standard
  // time, New York's local mean time of -4:56:02 gives -296, seconds dropped. Etc/GMT+5 gives
  // -300, the zone database's inverted sign.
  struct {
    const char *text;  // "YYYY-MM-DD HH24:MI:SS TZR"
    const char *name;  // the database's spelling
    long long minutes;
  } rows[] = {
      {"2024-01-15 12:00:00 America/New_York", "America/New_York", -300},
      {"2024-07-01 12:00:00 America/New_York", "America/New_York", -240},
      {"2024-03-10 01:59:59 America/New_York", "America/New_York", -300},  // clock forward at 02:00
      {"2024-03-10 03:00:00 America/New_York", "America/New_York", -240},
      {"2024-11-03 00:59:59 America/New_York", "America/New_York", -240},  // clock back at 02:00
      {"2024-11-03 01:30:00 America/New_York", "America/New_York", -300},  // repeated: standard
      {"2024-11-03 02:00:00 America/New_York", "America/New_York", -300},
      {"2024-03-31 00:59:59 Europe/London", "Europe/London", 0},
      {"2024-03-31 02:00:00 Europe/London", "Europe/London", 60},
      {"2024-10-27 00:59:59 Europe/London", "Europe/London", 60},
      {"2024-10-27 02:00:00 Europe/London", "Europe/London", 0},
      {"2024-04-07 01:59:59 Australia/Sydney", "Australia/Sydney", 660},  // southern summer ends
      {"2024-04-07 03:00:00 Australia/Sydney", "Australia/Sydney", 600},
      {"2024-10-06 01:59:59 Australia/Sydney", "Australia/Sydney", 600},
      {"2024-10-06 03:00:00 Australia/Sydney", "Australia/Sydney", 660},
      {"2024-07-01 12:00:00 Asia/Kolkata", "Asia/Kolkata", 330},
      {"2024-07-01 12:00:00 America/St_Johns", "America/St_Johns", -150},
      {"1880-06-01 12:00:00 America/New_York", "America/New_York", -296},  // local mean time -4:56:02
      {"2024-01-15 12:00:00 america/new_york", "America/New_York", -300},  // any letter case
      {"2024-07-01 12:00:00 US/Eastern", "US/Eastern", -240},              // a link
      {"2024-07-01 12:00:00 Etc/GMT+5", "Etc/GMT+5", -300},
      {"2024-07-01 12:00:00 America/Port-au-Prince", "America/Port-au-Prince", -240},
  };
  // The name must be stored in the database's spelling whatever the input case, with zone id 0 and
  // the name marked valid.
  for (const auto &r : rows) {
    DvTime t;
    ASSERT_EQ(parse(r.text, "YYYY-MM-DD HH24:MI:SS TZR", &t), 0) << r.text;
    EXPECT_EQ(t.parts_[DV_TIME_TZ_MINUTES], r.minutes) << r.text;
    EXPECT_STREQ(t.tz_name_, r.name) << r.text;
    EXPECT_EQ(t.time_zone_id_, 0) << r.text;
    EXPECT_TRUE(t.is_tz_name_valid_) << r.text;
  }
}

// TZD picks the reading of a repeated time and must be one the region
// uses at that time; TZH / TZM must agree with the region; a time the
// clock skips does not exist; a name the database lacks is 1882.
TEST(FormatModelRegion, AbbreviationAndOffsetAreCheckedAgainstTheRegion)
{
  // The region and the abbreviation are parsed together and checked against each other.
  const char *model = "YYYY-MM-DD HH24:MI TZR TZD";
  // For rows that fail, the minutes and abbreviation are ignored.
  struct {
    const char *text;
    int rc;
    long long minutes;
    const char *abbr;
  } rows[] = {
      {"2024-11-03 01:30 America/New_York EDT", 0, -240, "EDT"},
      {"2024-11-03 01:30 America/New_York est", 0, -300, "EST"},
      {"2024-07-01 12:00 Europe/London bst", 0, 60, "BST"},
      {"2024-07-01 12:00 America/Sao_Paulo -03", 0, -180, "-03"},
      {"2024-07-01 12:00 America/New_York PDT", 1857, 0, ""},  // another region's
      {"2024-07-01 12:00 America/New_York EST", 1857, 0, ""},  // not in July
      {"2024-01-15 12:00 Asia/Kolkata EST", 1857, 0, ""},
      {"2024-03-10 02:30 America/New_York EST", 1878, 0, ""},  // skipped
      {"2024-03-10 02:30 America/New_York EDT", 1878, 0, ""},
  };
  // Stored offset and abbreviation are checked only for rows that parse: TZD chooses EDT or EST
  // for the repeated 01:30. An abbreviation the region does not use at that time gives 1857, and a
  // skipped time gives 1878 under either abbreviation.
  for (const auto &r : rows) {
    DvTime t;
    ASSERT_EQ(parse(r.text, model, &t), r.rc) << r.text;
    if (r.rc != 0)
      continue;
    EXPECT_EQ(t.parts_[DV_TIME_TZ_MINUTES], r.minutes) << r.text;
    EXPECT_STREQ(t.tzd_abbr_, r.abbr) << r.text;
  }
  DvTime t;
  // The skipped 02:30 is refused without TZD too; an offset given with TZH:TZM must equal the
  // region's at that time (-04:00 in July) or the parse gives 1857.
  EXPECT_EQ(parse("2024-03-10 02:30 America/New_York", "YYYY-MM-DD HH24:MI TZR", &t), 1878);
  EXPECT_EQ(parse("2024-07-01 12:00 -04:00 America/New_York", "YYYY-MM-DD HH24:MI TZH:TZM TZR", &t), 0);
  EXPECT_EQ(parse("2024-07-01 12:00 -05:00 America/New_York", "YYYY-MM-DD HH24:MI TZH:TZM TZR", &t), 1857);

  // Names that are no region of the database, paths and files beside the
  // regions included, never reach a file.
  for (const char *name : {"America/Nowhere", "Mars", "/etc/localtime", "America//New_York", "America/",
                           "zone1970", "tzdata", "leapseconds", "Fixed/UTC+05:00", "localtime"}) {
    // Absolute paths, empty or trailing path components, and names of files that sit beside the
    // regions all give 1882, like unknown names.
    EXPECT_EQ(parse(std::string("2024-07-01 ") + name, "YYYY-MM-DD TZR", &t), 1882) << name;
  }
  EXPECT_STREQ(dv_dfm_strerror(1882), "timezone region not found");
  EXPECT_STREQ(dv_dfm_strerror(1857), "not a valid time zone");
}

// Printing a region: TZR is its name, TZD the abbreviation it uses at the
// value's instant (the stored one when there is one), TZH:TZM the offset.
TEST(FormatModelRegion, PrintsNameAndAbbreviation)
{
  // With no stored abbreviation, TZD follows the value's offset: at the repeated 01:30, -240
  // prints EDT and -300 prints EST.
  const char *model = "YYYY-MM-DD HH24:MI TZR TZD TZH:TZM";
  struct {
    Val value;
    // A stored abbreviation is printed as it is, even one the region does not use ("XYZ").
    const char *abbr;  // stored abbreviation, or none
    const char *text;
  } rows[] = {
      {{2024, 7, 1, 9, 0, 0, 0, -240}, nullptr, "2024-07-01 09:00 America/New_York EDT -04:00"},
      {{2024, 1, 15, 9, 0, 0, 0, -300}, nullptr, "2024-01-15 09:00 America/New_York EST -05:00"},
      {{2024, 11, 3, 1, 30, 0, 0, -240}, nullptr, "2024-11-03 01:30 America/New_York EDT -04:00"},
      {{2024, 11, 3, 1, 30, 0, 0, -300}, nullptr, "2024-11-03 01:30 America/New_York EST -05:00"},
      {{2024, 1, 15, 9, 0, 0, 0, -300}, "XYZ", "2024-01-15 09:00 America/New_York XYZ -05:00"},
  };
  for (const auto &r : rows) {
    int rc = -1;
    EXPECT_EQ(format(make(r.value, "America/New_York", r.abbr), model, 0, &rc), r.text);
    EXPECT_EQ(rc, 0);
  }
  // Parsed and printed back, the repeated hour keeps the reading TZD chose.
  for (const char *text : {"2024-11-03 01:30 America/New_York EDT -04:00",
                           "2024-11-03 01:30 America/New_York EST -05:00"}) {
    DvTime t;
    ASSERT_EQ(parse(text, model, &t), 0) << text;
    // Clearing the parsed abbreviation makes the printed TZD come from the stored offset alone,
    // showing that the parse kept the offset TZD chose.
    memset(t.tzd_abbr_, 0, sizeof(t.tzd_abbr_));
    int rc = -1;
    EXPECT_EQ(format(t, model, 0, &rc), text);
  }
  // A name that is no region prints as it is, with no abbreviation.
  int rc = -1;
  // A name that is no region is printed verbatim for TZR, and TZD prints nothing.
  EXPECT_EQ(format(make({2024, 1, 15, 9, 0, 0, 0, 0}, "../../etc/passwd"), "TZR[TZD]", 0, &rc),
            "../../etc/passwd[]");
}

/* ---- the calendar ------------------------------------------------------------------ */

// Julian day numbers from an independent count: Python's datetime for
// Gregorian dates, day-by-day counting in the Julian calendar before.
TEST(FormatModelCalendar, DayCountsMatchReference)
{
  // Pairs follow the day-number scale on which 2000-01-01 is 2451545. 1582-10-04 and 1582-10-15
  // are consecutive (2299160, 2299161), and so are -1-12-31 and 1-1-1.
  struct {
    long long y, m, d, jd;
  } rows[] = {
      {-4712, 1, 1, 366},          {-4712, 6, 5, 522},         {-4001, 7, 21, 260260},
      {-1001, 1, 3, 1355811},      {-101, 9, 4, 1684780},      {-5, 6, 19, 1719767},
      {-1, 1, 30, 1721088},        {-1, 12, 31, 1721423},      {1, 1, 1, 1721424},
      {1, 9, 7, 1721673},          {4, 1, 3, 1722521},         {100, 7, 14, 1757778},
      {999, 2, 8, 2085981},        {1000, 2, 18, 2086356},     {1500, 7, 2, 2269116},
      {1581, 10, 4, 2298795},      {1582, 10, 4, 2299160},     {1582, 10, 15, 2299161},
      {1600, 11, 19, 2305771},     {1700, 1, 19, 2341991},     {1899, 10, 13, 2414941},
      {1900, 1, 8, 2415028},       {1970, 1, 18, 2440605},     {2000, 3, 10, 2451614},
      {2024, 7, 5, 2460497},       {2100, 9, 4, 2488316},      {5000, 10, 10, 3547555},
      {9999, 9, 27, 5373389},      {9999, 12, 31, 5373484},
  };
  // Each row is checked both ways: date to day count through make, and the day count parsed with J
  // back to the date.
  for (const auto &r : rows) {
    DvTime t = make({r.y, r.m, r.d, 0, 0, 0, 0, 0});
    EXPECT_EQ(dv_time_to_date(&t), r.jd) << r.y << "-" << r.m << "-" << r.d;
    DvTime back;
    ASSERT_EQ(parse(std::to_string(r.jd), "J", &back), 0);
    EXPECT_TRUE(same_value(back, {r.y, r.m, r.d, 0, 0, 0, 0, 0})) << r.jd;
  }
}

TEST(FormatModelCalendar, EveryDayFormatsAndParsesBack)
{
  // Day after day across the whole range, in steps that hit every day
  // around year 0 and October 1582: the text of each day parses back to
  // it, its day count is one more than the previous day's, and its
  // weekday follows the previous one.
  DvTime t = make({-4712, 1, 1, 0, 0, 0, 0, 0});
  // Starts one below the first day, so the loop begins at -4712-01-01 itself.
  long long prev = dv_time_to_date(&t) - 1;
  int prev_d = 0;
  // 5373484 is 9999-12-31, the last day tested in the round-trip rows.
  for (long long jd = prev + 1; jd <= 5373484; ++jd) {
    // Every day is visited below 400 (the range begins at 366), near the -1/1 boundary
    // (1721423/1721424) and around October 1582 (2299160/2299161); elsewhere every 97th day.
    bool dense = (jd > 1721000 && jd < 1722000) || (jd > 2299000 && jd < 2299300) || jd < 400;
    if (!dense && jd % 97 != 0)
      continue;
    DvTime day;
    ASSERT_EQ(parse(std::to_string(jd), "J", &day), 0) << jd;
    ASSERT_EQ(day.parts_[DV_TIME_JDAY], jd);
    char buf[100];
    size_t n = 0;
    // The model is 15 characters, and its output has fixed positions: 11 characters of signed
    // date, a blank, the weekday digit at 12, a blank, and the day count from 14.
    ASSERT_EQ(dv_time_to_str_oracle_dfm(&day, "SYYYY-MM-DD D J", 15, 0, buf, sizeof(buf), &n), 0);
    DvTime back;
    // Only the first 11 characters, the signed date, are parsed back, with scale 0.
    ASSERT_EQ(str_to_dv_time_oracle_dfm(buf, 11, "SYYYY-MM-DD", 11, &back, 0), 0) << std::string(buf, n);
    ASSERT_EQ(back.parts_[DV_TIME_JDAY], jd) << std::string(buf, n);
    ASSERT_EQ(std::stoll(std::string(buf + 14, n - 14)), jd);
    int d = buf[12] - '0';
    // The weekday is compared only between consecutive days, and prev_d of 0 marks that there is
    // no previous day yet. The digits wrap from 7 to 1 through prev_d % 7 + 1.
    if (jd == prev + 1 && prev_d != 0) {
      ASSERT_EQ(d, prev_d % 7 + 1) << std::string(buf, n);
    }
    prev = jd;
    prev_d = d;
  }
}

}  // namespace
