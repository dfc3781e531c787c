// Dates and timestamps: the pure calendar arithmetic under the OCIDate
// calls, and the value of a datetime descriptor.
//
// Calendar of every date call: Julian up to 1582-10-04, Gregorian from
// 1582-10-15, no year 0 (year -1 is followed by year 1).  Dates are counted
// as Julian day numbers (2000-01-01 = 2451545, 1582-10-15 = 2299161, the
// same count as the client library's dv_time_to_date); valid dates run from
// -4712-01-01 (366) to 9999-12-31 (5373484).
#ifndef OCI_TIME_H
#define OCI_TIME_H

#include <time.h>

#include "mysql.h"
#include "core/oci_handle.h"

extern "C" {

// Stores an ORACLE_TIME record and its zone strings as the descriptor's
// value (record at byte 0, name at byte 72, abbreviation after the name's
// terminator).  0, or -1 when the descriptor is not a datetime descriptor
// or memory is short.
sword OracleTimeToOCIDateTime(const ORACLE_TIME *src, OCIDateTime *datetime);

}  // extern "C"

namespace dvoci {
namespace date {

constexpr long long k_first_jday = 366;      // -4712-01-01
constexpr long long k_last_jday = 5373484;   // 9999-12-31
constexpr int k_err_year = 1841;             // year out of range or 0

// Day count of the date part.  A day of 5..14 October 1582 is read in the
// Julian calendar (it counts as the Gregorian date ten days later).
long long jday(const OCIDate &d) noexcept;
// Sets year, month and day from a count in [k_first_jday, k_last_jday].
void set_jday(long long jd, OCIDate *d) noexcept;
// 0 Monday .. 6 Sunday.
int weekday(long long jd) noexcept;

// The OCI_DATE_* validity bits of the fields.
ub4 check_bits(long long year, long long month, long long day, long long hour, long long minute,
               long long second) noexcept;

// -1, 0 or 1 by date, then hour, minute and second.
int compare(const OCIDate &a, const OCIDate &b) noexcept;

// Each of these returns 0, or k_err_year when the source or the result lies
// outside the valid range.  The time of day is kept.
//
// add_days and add_months leave a copy of the source in *out on failure;
// next_day and shift_minutes leave *out untouched.
int add_days(const OCIDate &src, long long num_days, OCIDate *out) noexcept;
// The day is kept, or becomes the last day of the new month when it was the
// last day of the source's month or does not exist in the new month; a day
// of 5..14 October 1582 becomes the 15th going forward, the 4th going back.
int add_months(const OCIDate &src, long long num_months, OCIDate *out) noexcept;
// The first date after src that falls on weekday (0 Monday .. 6 Sunday); the
// same weekday gives the date a week later.  A source of 5..14 October 1582
// counts as the 4th.
int next_day(const OCIDate &src, int weekday, OCIDate *out) noexcept;
// Shifts the date and time by -delta_minutes (|delta| below a day); the
// seconds are kept.
int shift_minutes(const OCIDate &src, long long delta_minutes, OCIDate *out) noexcept;

// date1 minus date2 in days; time of day is ignored.
long long days_between(const OCIDate &a, const OCIDate &b) noexcept;

// Offset in minutes of a zone of the fixed three-letter table; false when
// the text is not one of them.
bool zone_offset(const char *zone, size_t length, long long *minutes) noexcept;

// An Oracle-mode value of the date and time fields for the format-model
// calls, with its day count, no fraction and no zone.
DvTime oracle_dv_time(long long year, long long month, long long day, long long hour,
                      long long minute, long long second) noexcept;

// text_extent()
//   The bytes of a caller's text of the given length that may be read: up
//   to and including its first NUL, or all of them when none comes first.
//   The NUL stays the byte it is to the parser and the formatter (a date
//   text refuses it as a stray byte); nothing after it is read.
size_t text_extent(const OraText *text, size_t length) noexcept;

// format_text()
//   Formats t with the model fmt (fmt_length bytes, read no further than
//   text_extent allows; default_model when fmt is NULL or empty) and
//   t.nano_scale_ fraction digits into buf.  *buf_size holds the room and
//   gets the characters written; a terminator follows when there is room
//   for it.
//   Returns: 0, or -1 with 01877 (server-style prefix) when the model or the
//   value is refused or the text does not fit.
sword format_text(OCIError *err, const DvTime &t, const char *default_model, const OraText *fmt,
                  ub1 fmt_length, ub4 *buf_size, OraText *buf);

// format_text_utf16()
//   format_text() for a UTF-16 environment: fmt (fmt_length bytes) is
//   UTF-16, the text goes into buf as UTF-16 and *buf_size counts its
//   bytes, as does the room it holds; a text that does not fit is refused
//   as format_text() refuses it.  Bad UTF-16 in fmt: 29275.
sword format_text_utf16(OCIError *err, const DvTime &t, const char *default_model,
                        const OraText *fmt, ub1 fmt_length, ub4 *buf_size, OraText *buf);

// Offset of the machine's local time zone from UTC at the instant t, in
// minutes east (daylight saving time included).
long long local_offset_minutes(time_t t) noexcept;

// A zone offset stored as hour and minute carries its sign on the hour, or
// on the minute when the hour is 0 (-3:30 is -3 and 30, -0:30 is 0 and -30).
void split_offset(long long minutes, int *hour, int *minute) noexcept;
// Signed minutes of a stored offset; a minute whose sign disagrees with a
// non-zero hour takes the hour's sign (-3 and -30 is also -3:30).
long long join_offset(long long hour, long long minute) noexcept;

}  // namespace date
}  // namespace dvoci

namespace dvoci::datetime {

// assign()
//   OCIDateTimeAssign's work on two live descriptors: *to takes the value
//   of *from (the same kind, else 1843 recorded on err).
//   Returns: 0, or -1 (recorded).
sword assign(OCIError *err, const OCIDateTime *from, OCIDateTime *to);

}  // namespace dvoci::datetime

#endif
