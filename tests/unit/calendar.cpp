// Day numbers, month lengths, names and the clock helpers.
#include <gtest/gtest.h>

#include "dv_utils.h"
#include "core/oci_data_handle.h"
#include "base/oci_time_utils.h"

namespace {

// Value-initialisation leaves all the time fields at zero.
OCIDate date(int y, int m, int d)
{
  OCIDate o{};
  o.OCIDateYYYY = static_cast<sb2>(y);
  o.OCIDateMM = static_cast<ub1>(m);
  o.OCIDateDD = static_cast<ub1>(d);
  return o;
}

TEST(Calendar, KnownDayNumbers)
{
  OCIDate first = date(-5000, 1, 1);
  // Day 1 is 1 January of year -5000, so day numbers count from there.
  EXPECT_EQ(oci_date_to_days(&first), 1);
  OCIDate end1599 = date(1599, 12, 31);
  EXPECT_EQ(oci_date_to_days(&end1599), 2410650);
  OCIDate start1600 = date(1600, 1, 1);
  EXPECT_EQ(oci_date_to_days(&start1600), 2410651);
}

TEST(Calendar, LeapRulesAcrossTheSwitch)
{
  // 1500 is a Julian leap year, 1900 is not a Gregorian one, 2000 is.
  struct {
    int y, feb_days;
  } rows[] = {{1500, 29}, {1700, 28}, {1900, 28}, {2000, 29}, {2023, 28}, {0, 29}, {-4, 29}, {-1, 28}};
  for (auto r : rows) {
    EXPECT_EQ(get_days(r.y, 2), r.feb_days) << r.y;
    OCIDate feb28 = date(r.y, 2, 28), mar1 = date(r.y, 3, 1);
    // From 28 February to 1 March is 2 days in a leap year and 1 otherwise, which is feb_days -
    // 27.
    EXPECT_EQ(oci_date_to_days(&mar1) - oci_date_to_days(&feb28), r.feb_days - 27) << r.y;
  }
  EXPECT_EQ(get_days(2024, 13), 0);
  EXPECT_EQ(get_days(2024, 0), 0);
  // October 1582 keeps all its days.
  OCIDate oct4 = date(1582, 10, 4), oct15 = date(1582, 10, 15);
  // The eleven-day gap from 4 to 15 October 1582 shows that no days are skipped at the
  // Julian–Gregorian switch.
  EXPECT_EQ(oci_date_to_days(&oct15) - oci_date_to_days(&oct4), 11);
}

TEST(Calendar, DayNumbersRoundTripAndAreContiguous)
{
  // Every day from a few years before year 0 to past 1600 and a window
  // around today: the inverse gives the date back and consecutive dates
  // have consecutive numbers.
  auto check_range = [](int from_year, int to_year) {
    OCIDate d = date(from_year, 1, 1);
    // Starting prev one below the first day's number makes the first check pass and chains every
    // later day to it.
    int prev = oci_date_to_days(&d) - 1;
    for (int y = from_year; y <= to_year; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int dd = 1; dd <= get_days(y, m); ++dd) {
          OCIDate in = date(y, m, dd);
          int n = oci_date_to_days(&in);
          ASSERT_EQ(n, prev + 1) << y << "-" << m << "-" << dd;
          prev = n;
          OCIDate out = date(0, 0, 0);
          // Hour 7 is set before the inverse call to prove that oci_days_to_date writes only the
          // year, month and day.
          out.OCIDateTime.OCITimeHH = 7;
          oci_days_to_date(n, &out);
          ASSERT_EQ(out.OCIDateYYYY, y);
          ASSERT_EQ(out.OCIDateMM, m);
          ASSERT_EQ(out.OCIDateDD, dd);
          ASSERT_EQ(out.OCIDateTime.OCITimeHH, 7) << "time fields are left alone";
        }
  };
  check_range(-5000, -4990);
  check_range(-10, 10);
  check_range(1575, 1610);
  check_range(1895, 1905);
  check_range(1995, 2105);
  check_range(9990, 9999);
}

TEST(Calendar, NamesAndWeekdays)
{
  EXPECT_STREQ(get_month_name(1), "Jan");
  EXPECT_STREQ(get_month_name(12), "Dec");
  EXPECT_STREQ(get_month_name(0), "NIL");
  EXPECT_STREQ(get_month_name(13), "NIL");
  // Weekdays count from Monday = 0 to Sunday = 6 and are matched without regard to case;
  // two-letter prefixes and nullptr give -1.
  EXPECT_EQ(get_weekday("sunday"), 6);
  EXPECT_EQ(get_weekday("MONDAY"), 0);
  EXPECT_EQ(get_weekday("Mo"), -1);
  EXPECT_EQ(get_weekday(nullptr), -1);
  EXPECT_EQ(get_month("december"), 12);
  EXPECT_EQ(get_month("JAN"), 1);
  EXPECT_EQ(get_month("Ja"), -1);
  EXPECT_EQ(get_month(nullptr), -1);
}

TEST(Calendar, LeapYearCounts)
{
  EXPECT_EQ(leap_years_before_1582(-5000), 0);
  EXPECT_EQ(leap_years_before_1582(-4999), 1);  // -5000 itself is a leap year
  EXPECT_EQ(leap_years(1582), 1646);
  EXPECT_EQ(leap_years_after_1582(1602), 5);  // 1584 .. 1600
  // Only 1584 lies before 1585 after the switch.
  EXPECT_EQ(leap_years_after_1582(1585), 1);
}

TEST(Clock, MicrosecondsFollowTheWallClock)
{
  struct timeval tv;
  // The timeval is read first, so the later microsecond reading may not be smaller; five seconds
  // is the allowed slack.
  ASSERT_EQ(dvci_gettimeofday(&tv, nullptr), 0);
  int64_t us = dvci_get_current_time_us();
  int64_t tv_us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
  EXPECT_GE(us, tv_us);
  EXPECT_LT(us - tv_us, 5 * 1000000);
  // The two microsecond clocks share one scale, so they differ by no more than the slack.
  EXPECT_LE(get_current_time_us() - us, 5 * 1000000);
}

}  // namespace
