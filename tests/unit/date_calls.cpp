// OCIDate calls: day and month arithmetic against an independent calendar
// count, check bits, zones, text conversion and the error records.
//
// Expected dates come from Python's datetime (Gregorian dates from
// 1582-10-15) and from day-by-day counting in the Julian calendar before,
// with no year 0 and no 5..14 October 1582.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <random>
#include <string>

#include "error_text.h"
#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_error_handle.h"
#include "values/oci_time.h"

namespace {

struct Ymd {
  int y, m, d;
};

OCIDate mk(Ymd v, int hh = 0, int mi = 0, int ss = 0)
{
  OCIDate o;
  memset(&o, 0, sizeof(o));
  OCIDateSetDate(&o, v.y, v.m, v.d);
  OCIDateSetTime(&o, hh, mi, ss);
  return o;
}

// Prints every field, time included, so a mismatch in any one of them shows in the failure
// message. The year is printed with %d, so -1 prints as "-1" and a year above 9999 keeps all its
// digits.
std::string show(const OCIDate &o)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%d-%02d-%02d %02d:%02d:%02d", o.OCIDateYYYY, o.OCIDateMM, o.OCIDateDD,
           o.OCIDateTime.OCITimeHH, o.OCIDateTime.OCITimeMI, o.OCIDateTime.OCITimeSS);
  return buf;
}

// Expected values go through mk as well, so the expected and actual strings are built the same
// way.
std::string show(Ymd v, int hh = 0, int mi = 0, int ss = 0) { return show(mk(v, hh, mi, ss)); }

class DateCalls : public ::testing::Test {
 protected:
  // Each test gets a fresh environment and error handle, so codes and texts left by one test never
  // reach another.
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);

  // code() and text() read whatever record the last failing call left in err. Tests that need to
  // see that a call wrote no record call clear_error first.
  sb4 code() { return dvtest::error_code(err); }
  std::string text() { return dvtest::error_text(err); }
  // Resets the code and empties the message, so a later check of code() or text() can only see
  // what the next call wrote.
  void clear_error() { err->err_code = 0, err->err_message[0] = '\0'; }
};

/* ---- days -------------------------------------------------------------------------- */

TEST_F(DateCalls, AddDaysFollowsOneCalendar)
{
  // Each row is checked both ways: from + n must give to, and the days between to and from must
  // give n back. Across 1582 the days 5..14 October are skipped: 4 October + 1 is 15 October, and
  // 15 October - 11 is 24 September, ten days before 4 October. Across year 0, -1-12-31 + 60 is
  // 1-03-01: Julian year 1 is not leap, and 1 January + 59 days (31 + 28) is 1 March. 2000-01-01 +
  // 36525 is 100 years of 365 days plus the 25 leap days 2000..2096.
  struct {
    Ymd from;
    sb4 n;
    Ymd to;
  } rows[] = {
      {{1582, 10, 4}, 1, {1582, 10, 15}},   {{1582, 10, 4}, 11, {1582, 10, 25}},
      {{1582, 10, 15}, -1, {1582, 10, 4}},  {{1582, 10, 15}, -11, {1582, 9, 24}},
      {{-1, 12, 31}, 1, {1, 1, 1}},         {{1, 1, 1}, -1, {-1, 12, 31}},
      {{-1, 12, 31}, 60, {1, 3, 1}},        {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2000, 1, 1}, 36525, {2100, 1, 1}},  {{1000, 5, 5}, 500000, {2369, 4, 24}},
      {{-4000, 3, 1}, 1000000, {-1262, 1, 6}}, {{9999, 12, 30}, 1, {9999, 12, 31}},
      {{-4712, 1, 2}, -1, {-4712, 1, 1}},   {{1583, 9, 28}, 176538, {2067, 1, 31}},
      {{3, 3, 26}, 273550, {752, 3, 3}},    {{1583, 11, 20}, -409566, {462, 7, 12}},
      {{-500, 8, 10}, -502635, {-1876, 6, 20}}, {{-500, 9, 26}, 654245, {1292, 12, 18}},
  };
  for (const auto &r : rows) {
    // The source carries the clock 13:14:15, so the result proves the time of day passes through
    // unchanged.
    OCIDate src = mk(r.from, 13, 14, 15), out;
    ASSERT_EQ(OCIDateAddDays(err, &src, r.n, &out), OCI_SUCCESS) << show(r.from) << " + " << r.n;
    EXPECT_EQ(show(out), show(r.to, 13, 14, 15)) << show(r.from) << " + " << r.n;
    sb4 between = 0;
    // The later date comes first here, so a positive n must come back positive. The sign of the
    // result follows the order of the two date arguments.
    ASSERT_EQ(OCIDateDaysBetween(err, &out, &src, &between), OCI_SUCCESS);
    EXPECT_EQ(between, r.n) << show(r.from) << " + " << r.n;
  }
}

// The supported range is -4712-01-01 to 9999-12-31. One day past either end, or the largest or
// smallest sb4 count, must fail with 1841 rather than wrap.
TEST_F(DateCalls, AddDaysOutsideTheRangeFails)
{
  struct {
    Ymd from;
    sb4 n;
  } rows[] = {{{9999, 12, 31}, 1}, {{-4712, 1, 1}, -1}, {{2024, 1, 1}, SB4MAXVAL}, {{2024, 1, 1}, SB4MINVAL}};
  for (const auto &r : rows) {
    // out starts as 2000-01-01 00:00:00, so the check below can tell that the failing call
    // overwrote it with the source.
    OCIDate src = mk(r.from, 1, 2, 3), out = mk({2000, 1, 1});
    EXPECT_EQ(OCIDateAddDays(err, &src, r.n, &out), OCI_ERROR) << show(r.from) << " + " << r.n;
    EXPECT_EQ(show(out), show(src)) << "the result holds a copy of the source";
    EXPECT_EQ(code(), 1841);
    EXPECT_EQ(text(), "DVCI-01841: (full) year must be between -4713 and +9999, and not be 0\n");
  }
}

TEST_F(DateCalls, DaysBetweenIgnoresTimeAndSkipsMissingDays)
{
  // The time of day never rounds the count. 1-01-01 00:00 minus -1-12-31 23:59:59 is 1 whole day.
  // 2024-03-01 01:00 minus 2024-02-01 23:00 is 29, since February 2024 has 29 days. The large rows
  // cross both calendars and year 0 in a single count.
  struct {
    OCIDate a, b;
    sb4 days;
  } rows[] = {
      {mk({1582, 10, 15}), mk({1582, 10, 4}), 1},
      {mk({1582, 10, 4}), mk({1582, 10, 15}), -1},
      {mk({1, 1, 1}, 0, 0, 0), mk({-1, 12, 31}, 23, 59, 59), 1},
      {mk({2024, 3, 1}, 1), mk({2024, 2, 1}, 23), 29},
      {mk({9860, 7, 9}), mk({-3751, 11, 8}), 4970858},
      {mk({-1095, 2, 16}), mk({9600, 6, 7}), -3906024},
      {mk({-3262, 9, 10}), mk({-3345, 9, 11}), 30315},
      {mk({845, 8, 25}), mk({9060, 6, 19}), -3000396},
  };
  for (const auto &r : rows) {
    sb4 days = 0;
    ASSERT_EQ(OCIDateDaysBetween(err, &r.a, &r.b, &days), OCI_SUCCESS);
    EXPECT_EQ(days, r.days) << show(r.a) << " - " << show(r.b);
  }
}

TEST_F(DateCalls, AddDaysAndDaysBetweenAgreeEverywhere)
{
  // The seed comes from the clock and differs from run to run. Every failure message prints it, so
  // a failing run can be repeated by fixing the seed to that value.
  unsigned seed = static_cast<unsigned>(time(nullptr));
  std::mt19937 rng(seed);
  // A span of up to three million days, about 8200 years either way, leaves the supported range
  // from many starting dates. Those draws fail and are skipped below.
  std::uniform_int_distribution<int> year(-4712, 9999), month(1, 12), span(-3000000, 3000000);
  for (int i = 0; i < 2000; ++i) {
    int y = year(rng);
    // The year range crosses 0, which is no year, so a drawn 0 is dropped.
    if (y == 0)
      continue;
    int m = month(rng);
    // Days stop at 28, so the drawn day fits in every month of every year.
    OCIDate src = mk({y, m, 1 + static_cast<int>(rng() % 28)});
    sb4 n = span(rng);
    OCIDate out;
    sword rc = OCIDateAddDays(err, &src, n, &out);
    // Only sums that stay in range are checked. A sum outside the range returns OCI_ERROR and the
    // draw is skipped.
    if (rc != OCI_SUCCESS)
      continue;
    // bits starts at 1, so a call that leaves it untouched cannot pass as valid.
    uword bits = 1;
    ASSERT_EQ(OCIDateCheck(err, &out, &bits), OCI_SUCCESS);
    ASSERT_EQ(bits, 0u) << "seed " << seed << ": " << show(src) << " + " << n << " = " << show(out);
    sb4 back = 0;
    ASSERT_EQ(OCIDateDaysBetween(err, &out, &src, &back), OCI_SUCCESS);
    ASSERT_EQ(back, n) << "seed " << seed << ": " << show(src) << " + " << n;
  }
}

/* ---- months -------------------------------------------------------------------------- */

TEST_F(DateCalls, AddMonthsKeepsDaysThatExist)
{
  // A day that the target month lacks becomes its last day: 30 January 2024 + 1 is 29 February. A
  // source on its month's last day stays on the last day: 30 April + 1 is 31 May, and 28 February
  // 1499 + 12 is 29 February 1500, a Julian leap year. -2 June + 36 months passes -1 and 1 to
  // reach 2, since year 0 is not counted. A result inside the missing October 1582 days moves to
  // 15 October going forward and to 4 October going back.
  struct {
    const char *name;
    Ymd from;
    sb4 n;
    Ymd to;
  } rows[] = {
      {"LastDayStaysLast", {2024, 1, 31}, 1, {2024, 2, 29}},
      {"DayClampedToMonth", {2024, 1, 30}, 1, {2024, 2, 29}},
      {"Backwards", {2023, 3, 15}, -15, {2021, 12, 15}},
      {"LeapDayNextYear", {2024, 2, 29}, 12, {2025, 2, 28}},
      {"EndOfFebToLeapYear", {2023, 2, 28}, 12, {2024, 2, 29}},
      {"ShortToLongMonthLast", {2024, 4, 30}, 1, {2024, 5, 31}},
      {"AcrossYearZero", {-1, 12, 15}, 1, {1, 1, 15}},
      {"BackAcrossYearZero", {1, 1, 15}, -1, {-1, 12, 15}},
      {"YearsAcrossZero", {-2, 6, 1}, 36, {2, 6, 1}},
      {"IntoMissingDaysForward", {1582, 9, 10}, 1, {1582, 10, 15}},
      {"IntoMissingDaysBack", {1582, 11, 10}, -1, {1582, 10, 4}},
      {"JulianLeapDay", {1499, 2, 28}, 12, {1500, 2, 29}},
      {"LastMonth", {9999, 11, 30}, 1, {9999, 12, 31}},
      {"FirstMonth", {-4712, 2, 29}, -1, {-4712, 1, 31}},
  };
  for (const auto &r : rows) {
    // The clock 07:08:09 must come through; only the date moves.
    OCIDate src = mk(r.from, 7, 8, 9), out;
    ASSERT_EQ(OCIDateAddMonths(err, &src, r.n, &out), OCI_SUCCESS) << r.name;
    EXPECT_EQ(show(out), show(r.to, 7, 8, 9)) << r.name;
  }
}

TEST_F(DateCalls, AddMonthsOutsideTheRangeFailsWithoutWrapping)
{
  // The rows cover one month past either end, the extreme sb4 counts, and a count that would carry
  // the year to 32768.
  struct {
    Ymd from;
    sb4 n;
  } rows[] = {{{9999, 12, 1}, 1}, {{-4712, 1, 1}, -1}, {{2000, 1, 1}, SB4MAXVAL}, {{2000, 1, 1}, SB4MINVAL},
              {{2000, 1, 1}, 12 * 30768}};  // 32768: would wrap the 16-bit year
  for (const auto &r : rows) {
    // out starts as 1-01-01, so the equality below shows that the failing call copied the source
    // into it, as AddDays does.
    OCIDate src = mk(r.from), out = mk({1, 1, 1});
    EXPECT_EQ(OCIDateAddMonths(err, &src, r.n, &out), OCI_ERROR) << show(r.from) << " + " << r.n;
    EXPECT_EQ(code(), 1841);
    EXPECT_EQ(show(out), show(src));
  }
}

TEST_F(DateCalls, LastDay)
{
  // The last day follows each calendar: 1900 is not leap under Gregorian rules, 1500 is leap under
  // Julian rules, and 2000 is leap. October 1582 still ends on the 31st despite its ten missing
  // days. Month 13 is not refused: the call succeeds and writes day 0 with the year and month as
  // given.
  struct {
    Ymd from;
    int last;
  } rows[] = {{{2024, 2, 10}, 29}, {{1900, 2, 1}, 28}, {{1500, 2, 1}, 29}, {{2000, 2, 1}, 29},
              {{1582, 10, 3}, 31}, {{2023, 4, 30}, 30}, {{2024, 13, 1}, 0}};
  for (const auto &r : rows) {
    // The clock 05:06:07 must survive; only the day field changes.
    OCIDate src = mk(r.from, 5, 6, 7), out;
    ASSERT_EQ(OCIDateLastDay(err, &src, &out), OCI_SUCCESS);
    EXPECT_EQ(show(out), show({r.from.y, r.from.m, r.last}, 5, 6, 7));
  }
}

/* ---- weekdays and zones ----------------------------------------------------------------- */

TEST_F(DateCalls, NextDay)
{
  // Day names match in any case, in full or as three letters. The result is always after the
  // source, so a Monday asking for MONDAY gets the Monday a week later. Counting skips 5..14
  // October 1582: the next Friday after 4 October is 15 October, and the next Monday after 1
  // October is 18 October. A missing day such as 10 October counts as 4 October.
  struct {
    const char *name;
    Ymd from;
    const char *day;
    Ymd to;
  } rows[] = {
      {"SameWeekdayIsAWeekLater", {2024, 3, 4}, "MONDAY", {2024, 3, 11}},
      {"NextDayOfWeek", {2024, 3, 4}, "tue", {2024, 3, 5}},
      {"SundayAcrossMonth", {2024, 2, 28}, "Sunday", {2024, 3, 3}},
      {"AcrossMissingDays", {1582, 10, 4}, "FRI", {1582, 10, 15}},
      {"AcrossMissingDaysWeek", {1582, 10, 1}, "Mon", {1582, 10, 18}},
      {"MissingDayCountsAsFourth", {1582, 10, 10}, "FRI", {1582, 10, 15}},
      {"AcrossYearZero", {-1, 12, 31}, "SAT", {1, 1, 1}},
      {"FirstDay", {-4712, 1, 1}, "THU", {-4712, 1, 2}},
  };
  for (const auto &r : rows) {
    OCIDate src = mk(r.from, 10, 11, 12), out;
    ASSERT_EQ(OCIDateNextDay(err, &src, reinterpret_cast<const OraText *>(r.day),
                             static_cast<ub4>(strlen(r.day)), &out),
              OCI_SUCCESS)
        << r.name;
    EXPECT_EQ(show(out), show(r.to, 10, 11, 12)) << r.name;
  }

  // "Mo" is too short to be a day name and fails with 1846, as does an unknown name such as
  // "XYZday".
  OCIDate src = mk({2024, 3, 4}), out = mk({1, 1, 1});
  const OraText *mo = reinterpret_cast<const OraText *>("Mo");
  EXPECT_EQ(OCIDateNextDay(err, &src, mo, 2, &out), OCI_ERROR);
  EXPECT_EQ(text(), "DVCI-01846: not a valid day of the week\n");
  EXPECT_EQ(OCIDateNextDay(err, &src, reinterpret_cast<const OraText *>("XYZday"), 6, &out), OCI_ERROR);
  EXPECT_EQ(code(), 1846);
  // 9999-12-31 is a Friday: the next Monday does not exist.
  OCIDate last = mk({9999, 12, 31});
  EXPECT_EQ(OCIDateNextDay(err, &last, reinterpret_cast<const OraText *>("MON"), 3, &out), OCI_ERROR);
  EXPECT_EQ(code(), 1841);
  EXPECT_EQ(show(out), show(Ymd{1, 1, 1})) << "nothing written on failure";
  // A source before the first supported day fails with the same 1841.
  OCIDate before = mk({-4713, 12, 31});
  EXPECT_EQ(OCIDateNextDay(err, &before, reinterpret_cast<const OraText *>("MON"), 3, &out), OCI_ERROR);
  EXPECT_EQ(code(), 1841);
}

TEST_F(DateCalls, ZoneToZone)
{
  // The clock moves by the difference between the two zones, and the date follows across month
  // ends, the 1582 gap and year 0. 1582-10-15 02:00 GMT is 1582-10-04 21:00 EST, five hours
  // earlier with the missing days skipped. 00:10 NST is 03:40 GMT, so NST is three and a half
  // hours behind here.
  struct {
    const char *name;
    OCIDate from;
    const char *z1, *z2;
    OCIDate to;
  } rows[] = {
      {"GmtToEst", mk({2000, 12, 31}, 23, 30, 5), "GMT", "EST", mk({2000, 12, 31}, 18, 30, 5)},
      {"EstToGmtNextDay", mk({2000, 12, 31}, 20, 0, 0), "EST", "GMT", mk({2001, 1, 1}, 1, 0, 0)},
      {"HalfHourZone", mk({2024, 3, 5}, 0, 10, 0), "NST", "GMT", mk({2024, 3, 5}, 3, 40, 0)},
      {"HalfHourZoneBack", mk({2024, 3, 5}, 0, 10, 0), "GMT", "NST", mk({2024, 3, 4}, 20, 40, 0)},
      {"SameZone", mk({2024, 3, 5}, 1, 2, 3), "PST", "PST", mk({2024, 3, 5}, 1, 2, 3)},
      {"BackOverMissingDays", mk({1582, 10, 15}, 2, 0, 0), "GMT", "EST", mk({1582, 10, 4}, 21, 0, 0)},
      {"BackOverYearZero", mk({1, 1, 1}, 1, 0, 0), "GMT", "EST", mk({-1, 12, 31}, 20, 0, 0)},
  };
  for (const auto &r : rows) {
    OCIDate out;
    ASSERT_EQ(OCIDateZoneToZone(err, &r.from, reinterpret_cast<const OraText *>(r.z1), 3,
                                reinterpret_cast<const OraText *>(r.z2), 0, &out),
              OCI_SUCCESS)
        << r.name;
    EXPECT_EQ(show(out), show(r.to)) << r.name;
  }

  // Zone names must be exactly three upper-case letters: "est", "ES" and "ESTX" each give 1857. A
  // shift that leaves the range gives 1841: -4712-01-01 01:00 GMT would fall on the evening before
  // in EST.
  struct {
    const char *name;
    OCIDate from;
    const char *z1;
    ub4 len1;
    const char *z2;
    sb4 code;
  } bad[] = {
      {"LowerCaseZone", mk({2000, 1, 1}), "est", 3, "GMT", 1857},
      {"LengthTwo", mk({2000, 1, 1}), "ES", 2, "GMT", 1857},
      {"LengthFour", mk({2000, 1, 1}), "ESTX", 4, "GMT", 1857},
      {"BeforeFirstDay", mk({-4712, 1, 1}, 1, 0, 0), "GMT", 3, "EST", 1841},
      {"AfterLastDay", mk({9999, 12, 31}, 23, 0, 0), "EST", 3, "GMT", 1841},
  };
  for (const auto &r : bad) {
    // out starts as 1-01-01 and must keep it: unlike AddDays, this call writes nothing on failure.
    OCIDate out = mk({1, 1, 1});
    EXPECT_EQ(OCIDateZoneToZone(err, &r.from, reinterpret_cast<const OraText *>(r.z1), r.len1,
                                reinterpret_cast<const OraText *>(r.z2), 3, &out),
              OCI_ERROR)
        << r.name;
    EXPECT_EQ(code(), r.code) << r.name;
    EXPECT_EQ(show(out), show(Ymd{1, 1, 1})) << r.name << ": nothing written";
  }
  // The message compared is the one left by the last bad row, AfterLastDay.
  EXPECT_EQ(text(), "DVCI-01841: (full) year must be between -4713 and +9999, and not be 0\n");

  // minutes starts at 1, so both writes are visible: "BST" gives -660 here, and an unknown name
  // such as "UTC" is refused with minutes set to 0.
  sb4 minutes = 1;
  EXPECT_EQ(OCIDateGetZoneOffsetMinute(reinterpret_cast<const OraText *>("BST"), 3, &minutes), OCI_SUCCESS);
  EXPECT_EQ(minutes, -660);
  EXPECT_EQ(OCIDateGetZoneOffsetMinute(reinterpret_cast<const OraText *>("UTC"), 3, &minutes), OCI_ERROR);
  EXPECT_EQ(minutes, 0);
}

/* ---- check and compare --------------------------------------------------------------------- */

TEST_F(DateCalls, CheckBits)
{
  // Each expected mask is compared whole, so a flag added or lost fails the row. Invalid dates
  // still return OCI_SUCCESS; the verdict is in the bits, not in the return code. 29 February
  // passes in 1500 (Julian) and is flagged in 1900. A missing 1582 day is flagged though each of
  // its fields is in range.
  struct {
    const char *name;
    OCIDate date;
    uword bits;
  } rows[] = {
      {"Valid", mk({2024, 2, 29}, 23, 59, 59), 0},
      {"MissingDay1582", mk({1582, 10, 10}), 0x1000},
      {"AllZero", mk({0, 0, 0}), 0x200F},
      {"MonthZeroWithDay", mk({2024, 0, 5}), 0x000C},
      {"MonthThirteen", mk({2024, 13, 5}), 0x0004},
      {"MonthThirteenDayZero", mk({2024, 13, 0}), 0x0007},
      {"DayZero", mk({2024, 5, 0}), 0x0003},
      {"NotLeap", mk({1900, 2, 29}), 0x0001},
      {"JulianLeap", mk({1500, 2, 29}), 0},
      {"YearBelow", mk({-4713, 1, 1}), 0x0030},
      {"YearAbove", mk({10000, 1, 1}), 0x0010},
      {"TimeFields", mk({2024, 1, 1}, 24, 60, 60), 0x0540},
  };
  for (const auto &r : rows) {
    // bits starts at 12345, so the rows that expect 0 prove the call wrote it.
    uword bits = 12345;
    EXPECT_EQ(OCIDateCheck(err, &r.date, &bits), OCI_SUCCESS) << r.name;
    EXPECT_EQ(bits, r.bits) << r.name;
  }
}

TEST_F(DateCalls, Compare)
{
  // Within a day, the time decides down to the second. -1-12-31 sorts before 1-01-01, and 15
  // October 1582 sorts after 4 October 23:00, its neighbour across the gap.
  struct {
    OCIDate a, b;
    sword result;
  } rows[] = {
      {mk({2024, 3, 5}, 10), mk({2024, 3, 5}, 10), 0},
      {mk({2024, 3, 5}, 10, 0, 1), mk({2024, 3, 5}, 10), 1},
      {mk({2024, 3, 5}, 9, 59, 59), mk({2024, 3, 5}, 10), -1},
      {mk({-1, 12, 31}), mk({1, 1, 1}), -1},
      {mk({1582, 10, 15}), mk({1582, 10, 4}, 23), 1},
  };
  for (const auto &r : rows) {
    sword result = 99;
    // These are copies, so the byte can be changed without touching the row that the failure
    // message prints.
    OCIDate a = r.a, b = r.b;
    reinterpret_cast<unsigned char *>(&a)[7] = 0x55;  // the padding byte is ignored
    ASSERT_EQ(OCIDateCompare(err, &a, &b, &result), OCI_SUCCESS);
    EXPECT_EQ(result, r.result) << show(r.a) << " vs " << show(r.b);
  }
}

/* ---- text ----------------------------------------------------------------------------------- */

TEST_F(DateCalls, ToText)
{
  OCIDate d = mk({2024, 3, 5}, 10, 20, 30);
  OraText buf[64];
  // The buffer is filled with '#' beforehand, so the tenth byte shows whether a terminator was
  // written. A size of 9 holds exactly the nine characters of the default "05-MAR-24".
  memset(buf, '#', sizeof(buf));
  ub4 size = 9;
  ASSERT_EQ(OCIDateToText(err, &d, nullptr, 0, nullptr, 0, &size, buf), OCI_SUCCESS);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), "05-MAR-24#") << "no terminator without room";

  // size goes both ways: it is the room on entry and the text length without the terminator on
  // return, 23 for this format.
  size = sizeof(buf);
  const char *fmt = "YYYY-MM-DD HH24:MI:SS Dy";
  ASSERT_EQ(OCIDateToText(err, &d, reinterpret_cast<const OraText *>(fmt), static_cast<ub1>(strlen(fmt)),
                          nullptr, 0, &size, buf),
            OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(buf), "2024-03-05 10:20:30 Tue");
  EXPECT_EQ(size, 23u);

  // One byte less than the default text fails with 1877 and leaves size at 8. The DVE message
  // carries no trailing newline, unlike the DVCI ones.
  size = 8;
  EXPECT_EQ(OCIDateToText(err, &d, nullptr, 0, nullptr, 0, &size, buf), OCI_ERROR);
  EXPECT_EQ(text(), "DVE-01877: string is too long for internal buffer");
  EXPECT_EQ(size, 8u);

  // A date with month 13 cannot be formatted and also gives 1877.
  OCIDate bad = mk({2024, 13, 1});
  size = sizeof(buf);
  EXPECT_EQ(OCIDateToText(err, &bad, nullptr, 0, nullptr, 0, &size, buf), OCI_ERROR);
  EXPECT_EQ(code(), 1877);

  // The previous call left 1877, so the record is cleared first. A code of 0 afterwards proves
  // that refusing a language writes no record.
  clear_error();
  EXPECT_EQ(OCIDateToText(err, &d, nullptr, 0, reinterpret_cast<const OraText *>("AMERICAN"), 8, &size, buf),
            OCI_ERROR);
  EXPECT_EQ(code(), 0) << "a language is refused without an error record";
}

TEST_F(DateCalls, FromText)
{
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  // Two-digit years fall in the current century of the local clock, so "24" read in the 2000s
  // gives 2024. Computing the century at run time keeps the expectation right in any century.
  int century = (tmv.tm_year + 1900) / 100 * 100;

  // The clock 04:05:06 shows that a format with only date elements leaves the time fields as they
  // were.
  OCIDate d = mk({1, 1, 1}, 4, 5, 6);
  const char *s = "05-mar-24";
  const char *f = "DD-MON-YY";
  ASSERT_EQ(OCIDateFromText(err, reinterpret_cast<const OraText *>(s), 9, reinterpret_cast<const OraText *>(f), 9,
                            nullptr, 0, &d),
            OCI_SUCCESS);
  EXPECT_EQ(show(d), show({century + 24, 3, 5}, 4, 5, 6)) << "time fields keep their values";

  // Without a format, the same text still parses, so the default input layout accepts DD-MON-YY.
  ASSERT_EQ(OCIDateFromText(err, reinterpret_cast<const OraText *>(s), 9, nullptr, 0, nullptr, 0, &d), OCI_SUCCESS);
  EXPECT_EQ(show(d), show({century + 24, 3, 5}, 4, 5, 6));

  s = "2024-03-05 10:20:30";
  f = "yyyy-mm-dd hh24:mi:ss";
  ASSERT_EQ(OCIDateFromText(err, reinterpret_cast<const OraText *>(s), 19, reinterpret_cast<const OraText *>(f), 21,
                            nullptr, 0, &d),
            OCI_SUCCESS);
  EXPECT_EQ(show(d), show({2024, 3, 5}, 10, 20, 30));

  // Each bad text fails with its own code: 1843 for an unknown month, 1839 for 31 February, 1847
  // for day 32, 1850 for hour 25, 1821 for a bare prefix or a format with other separators, 1840
  // for a one-digit day, 1830 for a four-digit year against YY, and 1858 for letters in the day
  // field.
  struct {
    const char *name, *text, *fmt;
    sb4 code;
  } bad[] = {
      {"UnknownMonth", "05-xyz-24", "DD-MON-YY", 1843},
      {"NoSuchDay", "31-FEB-24", "DD-MON-YY", 1839},
      {"DayOutOfRange", "2024-03-32 10:20:30", "YYYY-MM-DD HH24:MI:SS", 1847},
      {"HourOutOfRange", "2024-03-05 25:20:30", "YYYY-MM-DD HH24:MI:SS", 1850},
      {"FormatPrefixOnly", "05-", "DD-", 1821},
      {"OtherFormat", "2024/03/05", "YYYY/MM/DD", 1821},
      {"TextTooShort", "5-MAR-24", "DD-MON-YY", 1840},
      {"TextTooLong", "05-MAR-2024", "DD-MON-YY", 1830},
      {"Garbage", "xx-MAR-24", "DD-MON-YY", 1858},
  };
  for (const auto &r : bad) {
    // out starts as 1-01-01 and must keep it: a failed parse writes nothing.
    OCIDate out = mk({1, 1, 1});
    EXPECT_EQ(OCIDateFromText(err, reinterpret_cast<const OraText *>(r.text), static_cast<ub4>(strlen(r.text)),
                              reinterpret_cast<const OraText *>(r.fmt), static_cast<ub1>(strlen(r.fmt)), nullptr,
                              0, &out),
              OCI_ERROR)
        << r.name;
    EXPECT_EQ(code(), r.code) << r.name;
    EXPECT_EQ(show(out), show(Ymd{1, 1, 1})) << r.name;
  }
  // The message compared is the one left by the last row, Garbage.
  EXPECT_EQ(text(), "DVCI-01858: a non-numeric character was found where a numeric was expected\n");

  // The parser reads no further than the given length.
  s = "05-MAR-24 garbage";
  ASSERT_EQ(OCIDateFromText(err, reinterpret_cast<const OraText *>(s), 9, nullptr, 0, nullptr, 0, &d), OCI_SUCCESS);

  // A non-null language pointer is refused even with length 0, with code 602 and its own message.
  EXPECT_EQ(OCIDateFromText(err, reinterpret_cast<const OraText *>(s), 9, nullptr, 0,
                            reinterpret_cast<const OraText *>("x"), 0, &d),
            OCI_ERROR);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "OCIDateFromText is not support lang now");
}

/* ---- handles and arguments -------------------------------------------------------------------- */

TEST_F(DateCalls, HandlesAndNullArguments)
{
  OCIDate d = mk({2024, 3, 5}), out;
  sword result = 0;
  sb4 days = 0;
  uword bits = 0;
  // This is a real handle of the wrong type. Calls that check the error handle's type must refuse
  // it just as they refuse null.
  OCIError *env_as_err = reinterpret_cast<OCIError *>(fx.env);
  // Calls that test the error handle's type.
  EXPECT_EQ(OCIDateCheck(nullptr, &d, &bits), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateCheck(env_as_err, &d, &bits), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateCompare(env_as_err, &d, &d, &result), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateAddDays(nullptr, &d, 1, &out), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateAddMonths(env_as_err, &d, 1, &out), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateDaysBetween(nullptr, &d, &d, &days), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateLastDay(nullptr, &d, &out), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateNextDay(nullptr, &d, reinterpret_cast<const OraText *>("MON"), 3, &out), OCI_INVALID_HANDLE);
  // Calls that only need an error handle.
  EXPECT_EQ(OCIDateSysDate(nullptr, &out), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateZoneToZone(nullptr, &d, reinterpret_cast<const OraText *>("GMT"), 3,
                              reinterpret_cast<const OraText *>("EST"), 3, &out),
            OCI_INVALID_HANDLE);
  ub4 size = 10;
  OraText buf[10];
  EXPECT_EQ(OCIDateToText(nullptr, &d, nullptr, 0, nullptr, 0, &size, buf), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateFromText(nullptr, buf, 9, nullptr, 0, nullptr, 0, &out), OCI_INVALID_HANDLE);
  // Assign needs no error handle and ignores NULL values.
  EXPECT_EQ(OCIDateAssign(nullptr, &d, &out), OCI_SUCCESS);
  EXPECT_EQ(show(out), show(d));
  // A null source is accepted and does not touch out, which still holds the copy made above.
  EXPECT_EQ(OCIDateAssign(nullptr, nullptr, &out), OCI_SUCCESS);

  // The first NULL pointer in argument order is reported.
  const OraText *mon = reinterpret_cast<const OraText *>("MON");
  const OraText *gmt = reinterpret_cast<const OraText *>("GMT");
  // Each row passes null in one argument, with valid values before it, and expects that argument's
  // position in the message, counting err as argument 1. CompareFirst passes three nulls and
  // expects 2, the first of them.
  struct {
    const char *name;
    std::function<sword()> call;
    unsigned argno;
  } rows[] = {
      {"CheckDate", [&] { return OCIDateCheck(err, nullptr, &bits); }, 2},
      {"CheckValid", [&] { return OCIDateCheck(err, &d, nullptr); }, 3},
      {"CompareFirst", [&] { return OCIDateCompare(err, nullptr, nullptr, nullptr); }, 2},
      {"CompareResult", [&] { return OCIDateCompare(err, &d, &d, nullptr); }, 4},
      {"AddDaysResult", [&] { return OCIDateAddDays(err, &d, 1, nullptr); }, 4},
      {"AddMonthsDate", [&] { return OCIDateAddMonths(err, nullptr, 1, &out); }, 2},
      {"BetweenSecond", [&] { return OCIDateDaysBetween(err, &d, nullptr, &days); }, 3},
      {"LastDayOut", [&] { return OCIDateLastDay(err, &d, nullptr); }, 3},
      {"NextDayName", [&] { return OCIDateNextDay(err, &d, nullptr, 3, &out); }, 3},
      {"NextDayOut", [&] { return OCIDateNextDay(err, &d, mon, 3, nullptr); }, 5},
      {"ZoneSecondName", [&] { return OCIDateZoneToZone(err, &d, gmt, 3, nullptr, 3, &out); }, 5},
      {"ZoneOut", [&] { return OCIDateZoneToZone(err, &d, gmt, 3, gmt, 3, nullptr); }, 7},
      {"SysDateOut", [&] { return OCIDateSysDate(err, nullptr); }, 2},
      {"ToTextSize", [&] { return OCIDateToText(err, &d, nullptr, 0, nullptr, 0, nullptr, buf); }, 7},
      {"ToTextBuf", [&] { return OCIDateToText(err, &d, nullptr, 0, nullptr, 0, &size, nullptr); }, 8},
      {"FromTextText", [&] { return OCIDateFromText(err, nullptr, 9, nullptr, 0, nullptr, 0, &out); }, 2},
      {"FromTextDate", [&] { return OCIDateFromText(err, buf, 9, nullptr, 0, nullptr, 0, nullptr); }, 8},
  };
  for (const auto &r : rows) {
    // Cleared each time, so the message compared is the one this call wrote.
    clear_error();
    EXPECT_EQ(r.call(), OCI_ERROR) << r.name;
    EXPECT_EQ(text(), "DVCI-21560: argument " + std::to_string(r.argno) + " is null, invalid, or out of range\n")
        << r.name;
  }
}

TEST_F(DateCalls, SysDateIsLocalTime)
{
  OCIDate d;
  // before and after bracket the call. The stored fields are read back as local time by mktime,
  // with tm_isdst -1 letting the library decide summer time. The one-second margin absorbs a
  // second boundary between the clock reads.
  time_t before = time(nullptr);
  ASSERT_EQ(OCIDateSysDate(err, &d), OCI_SUCCESS);
  time_t after = time(nullptr);
  struct tm tmv;
  memset(&tmv, 0, sizeof(tmv));
  tmv.tm_year = d.OCIDateYYYY - 1900;
  tmv.tm_mon = d.OCIDateMM - 1;
  tmv.tm_mday = d.OCIDateDD;
  tmv.tm_hour = d.OCIDateTime.OCITimeHH;
  tmv.tm_min = d.OCIDateTime.OCITimeMI;
  tmv.tm_sec = d.OCIDateTime.OCITimeSS;
  tmv.tm_isdst = -1;
  time_t t = mktime(&tmv);
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, after + 1);
}

}  // namespace
