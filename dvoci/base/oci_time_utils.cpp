// Day arithmetic under the date calls (see oci_time_utils.h): leap years,
// day numbers of OCIDate values and back, month and weekday names; and the
// clock wrappers.  The OCIDate calls themselves are in oci_date.cpp, the
// datetime values in oci_time.cpp.
#include "base/oci_time_utils.h"

#include <strings.h>

namespace {

const char *const k_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const k_day_names[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const int32_t k_days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool is_leap(int32_t year)
{
  if (year < 1582)
    return (year & 3) == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t first_day_of_year(int32_t year)
{
  OCIDate d{};
  d.OCIDateYYYY = static_cast<sb2>(year);
  d.OCIDateMM = 1;
  d.OCIDateDD = 1;
  return oci_date_to_days(&d);
}

int name_index(const char *text, const char *const *names, int count)
{
  if (text == nullptr)
    return -1;
  for (int i = 0; i < count; ++i)
    if (strncasecmp(text, names[i], 3) == 0)
      return i;
  return -1;
}

}  // namespace

extern "C" {

const int month2days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const char *get_month_name(int month)
{
  return month >= 1 && month <= 12 ? k_month_names[month - 1] : "NIL";
}

int get_days(int year, int month)
{
  if (month < 1 || month > 12)
    return 0;
  return month2days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

int get_weekday(const char *text) { return name_index(text, k_day_names, 7); }

int get_month(const char *text)
{
  int i = name_index(text, k_month_names, 12);
  return i < 0 ? -1 : i + 1;
}

int leap_years_before_1582(int year)
{
  if (year == -5000)
    return 0;
  return (year + 4999) / 4 + 1;
}

int leap_years_after_1582(int year)
{
  if (year >= 1602) {
    int d = year - 1601;
    return d / 4 - d / 100 + d / 400 + 5;
  }
  return (year - 1581) / 4;
}

int leap_years(int year)
{
  if (year < 1582)
    return leap_years_before_1582(year);
  return 1646 + leap_years_after_1582(year);
}

int oci_date_to_days(const OCIDate *date)
{
  int32_t year = date->OCIDateYYYY;
  int32_t month = date->OCIDateMM;
  int32_t days = (year + 5000) * 365 + leap_years(year);
  if (month > 12)
    days += 365;
  else if (month >= 1)
    days += k_days_before_month[month - 1];
  if (month >= 3 && is_leap(year))
    days += 1;
  return days + date->OCIDateDD;
}

void oci_days_to_date(int days, OCIDate *date)
{
  // Estimate the year from the mean Gregorian year, then step to the year
  // whose first day is the last one not after the given number.  The
  // estimate is off by at most a year over the whole range; the bounds
  // keep the steps finite for any input.
  int32_t year = -5000 + static_cast<int32_t>((static_cast<int64_t>(days) - 1) * 400 / 146097);
  for (int i = 0; i < 8 && first_day_of_year(year) > days; ++i)
    --year;
  for (int i = 0; i < 8 && first_day_of_year(year + 1) <= days; ++i)
    ++year;
  int32_t day_of_year = days - first_day_of_year(year) + 1;
  int month = 1;
  while (month < 12 && day_of_year > get_days(year, month)) {
    day_of_year -= get_days(year, month);
    ++month;
  }
  date->OCIDateYYYY = static_cast<sb2>(year);
  date->OCIDateMM = static_cast<ub1>(month);
  date->OCIDateDD = static_cast<ub1>(day_of_year);
}

int dvci_gettimeofday(struct timeval *tv, struct timezone *tz)
{
  gettimeofday(tv, tz);
  return 0;
}

int64_t dvci_get_current_time_us(void)
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // extern "C"
