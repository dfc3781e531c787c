// Day arithmetic under the date calls, and the clock wrappers every timing
// in the library uses.
//
// Day numbers: 1 is 1 January of year -5000.  Years before 1582 follow the
// Julian leap rule (every fourth year), years from 1582 on the Gregorian
// rule; no days are dropped in 1582.
#ifndef OCI_TIME_UTILS_H
#define OCI_TIME_UTILS_H

#include <stdint.h>
#include <sys/time.h>

#include "orl.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const int month2days[12];

/* "Jan" ... "Dec" for 1 to 12, "NIL" otherwise. */
const char *get_month_name(int month);
/* Days in the month of that year; 0 for a month outside 1 to 12. */
int get_days(int year, int month);
/* 0 (Monday) to 6 (Sunday) for a text beginning with a day's three-letter
   name in any case; -1 otherwise or for NULL. */
int get_weekday(const char *text);
/* 1 to 12 for a text beginning with a month's three-letter name in any
   case; -1 otherwise or for NULL. */
int get_month(const char *text);
int leap_years_before_1582(int year);
int leap_years_after_1582(int year);
int leap_years(int year);
int oci_date_to_days(const OCIDate *date);
/* Sets year, month and day of the date whose day number is days; the time
   fields are left alone. */
void oci_days_to_date(int days, OCIDate *date);
/* gettimeofday; always 0. */
int dvci_gettimeofday(struct timeval *tv, struct timezone *tz);
/* Wall clock in microseconds. */
int64_t dvci_get_current_time_us(void);

#ifdef __cplusplus
}
#endif
#endif
