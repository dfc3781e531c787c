// OCIDate values: check, compare, day and month arithmetic, zones, the
// system date and text conversion.
//
// The arithmetic is pure value code on Julian day counts (oci_time.h); the
// exported calls check their arguments, call it and turn its status into an
// error record.  Numbered errors carry the client-side prefix, except 01877
// of OCIDateToText.
#include <string.h>
#include <strings.h>
#include <time.h>

#include <initializer_list>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "values/oci_time.h"
#include "base/oci_time_utils.h"
#include "core/oci_utf16.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace date {

namespace {

// Day numbers of oci_date_to_days against Julian day counts.
constexpr long long k_raw_minus_jday = 104827;  // before year 1
// jday() always subtracts k_raw_minus_jday from the raw count of oci_date_to_days, subtracts these
// 366 days only for dates from year 1 on, and subtracts the 10 gap days only for Gregorian dates.
// For example, 0001-01-01 has raw count 1721424 + 104827 + 366 = 1826617.
constexpr long long k_year0_days = 366;
constexpr long long k_gap_days = 10;
constexpr long long k_jday_year1 = 1721424;     // 0001-01-01
constexpr long long k_jday_gregorian = 2299161; // 1582-10-15
constexpr long long k_jday_last_julian = 2299160; // 1582-10-04
// set_jday never produces raw counts in this range: 1582-10-04 maps to raw 2299160 + 104827 + 366
// = 2404353 and 1582-10-15 to 2404364, so the ten counts between them have no Julian day.
constexpr int k_raw_gap_first = 2404354;        // 1582-10-05
constexpr int k_raw_gap_last = 2404363;         // 1582-10-14

// This is true from 1582-10-15 on; dates inside the October 1582 gap are not Gregorian, so jday()
// does not subtract the gap days for them.
bool gregorian(const OCIDate &d)
{
  return d.OCIDateYYYY > 1582 ||
         (d.OCIDateYYYY == 1582 && (d.OCIDateMM > 10 || (d.OCIDateMM == 10 && d.OCIDateDD >= 15)));
}

// These are the dates whose raw counts fall between 2404354 and 2404363; add_months and next_day
// move such dates out of the gap before using them.
bool in_gap(const OCIDate &d)
{
  return d.OCIDateYYYY == 1582 && d.OCIDateMM == 10 && d.OCIDateDD >= 5 && d.OCIDateDD <= 14;
}

// The bounds come from oci_time.h; add_days, next_day and shift_minutes report k_err_year outside
// them.
bool in_range(long long jd) { return jd >= k_first_jday && jd <= k_last_jday; }

// A year outside the sb2 range gives 0, so the narrowing to int never reaches get_days. In
// check_bits this makes every day above 0 count as invalid for such a year.
int month_length(long long year, int month)
{
  if (year < -32768 || year > 32767)
    return 0;
  return get_days(static_cast<int>(year), month);
}

struct Zone {
  const char *name;
  // The offset in minutes relative to GMT; EST is -300, five hours behind.
  long long minutes;
};

// zone_offset scans in order and takes the first entry whose three letters match. Several names
// share one offset, such as AST and EDT at -240.
const Zone k_zones[] = {
    {"GMT", 0},    {"ADT", -180}, {"NST", -210}, {"AST", -240}, {"EDT", -240}, {"EST", -300},
    {"CDT", -300}, {"CST", -360}, {"MDT", -360}, {"MST", -420}, {"PDT", -420}, {"PST", -480},
    {"YDT", -480}, {"YST", -540}, {"HDT", -540}, {"HST", -600}, {"BDT", -600}, {"BST", -660},
};

}  // namespace

// For example, 1582-10-04 gives 2299160 and 1582-10-15 gives 2299161, so the ten gap days are not
// counted between them.
long long jday(const OCIDate &d) noexcept
{
  long long jd = static_cast<long long>(oci_date_to_days(&d)) - k_raw_minus_jday;
  if (d.OCIDateYYYY >= 1)
    jd -= k_year0_days;
  if (gregorian(d))
    jd -= k_gap_days;
  return jd;
}

// This is the inverse of jday. It decides which offsets to add back by Julian thresholds, because
// the date itself is not yet known. The raw count is narrowed to int for oci_days_to_date.
void set_jday(long long jd, OCIDate *d) noexcept
{
  long long raw = jd + k_raw_minus_jday;
  if (jd >= k_jday_year1)
    raw += k_year0_days;
  if (jd >= k_jday_gregorian)
    raw += k_gap_days;
  oci_days_to_date(static_cast<int>(raw), d);
}

// The C++ % operator truncates toward zero, so the extra +7 keeps the result in 0..6 for a
// negative jd; jd = -1 gives ((-1) + 7) % 7 = 6.
int weekday(long long jd) noexcept { return static_cast<int>(((jd % 7) + 7) % 7); }

// Every failing field adds its bits to the mask instead of stopping at the first one, so 0 means a
// valid date. The parameters are long long, so out-of-range values are tested before any
// narrowing.
ub4 check_bits(long long year, long long month, long long day, long long hour, long long minute,
               long long second) noexcept
{
  ub4 bits = 0;
  if (day == 0)
    bits |= OCI_DATE_INVALID_DAY | OCI_DATE_DAY_BELOW_VALID;
  // The day is checked against the month length only when the month is 1..12, so month_length
  // never gets month 0 or a month above 12.
  if (month == 0)
    bits |= OCI_DATE_INVALID_MONTH | OCI_DATE_MONTH_BELOW_VALID;
  else if (month > 12)
    bits |= OCI_DATE_INVALID_MONTH;
  else if (day > month_length(year, static_cast<int>(month)))
    bits |= OCI_DATE_INVALID_DAY;
  if (year < -4712)
    bits |= OCI_DATE_INVALID_YEAR | OCI_DATE_YEAR_BELOW_VALID;
  else if (year > 9999)
    bits |= OCI_DATE_INVALID_YEAR;
  if (hour > 23)
    bits |= OCI_DATE_INVALID_HOUR;
  if (minute > 59)
    bits |= OCI_DATE_INVALID_MINUTE;
  if (second > 59)
    bits |= OCI_DATE_INVALID_SECOND;
  // Year 0 sets only its own bit; it passes the -4712..9999 range test above.
  if (year == 0)
    bits |= OCI_DATE_YEAR_ZERO;
  // The gap test runs only when the values fit the OCIDate fields, so the casts cannot wrap. It
  // then tests the raw count against the ten counts that have no Julian day.
  if (year >= -32768 && year <= 32767 && month <= 255 && day <= 255) {
    OCIDate d{};
    d.OCIDateYYYY = static_cast<sb2>(year);
    d.OCIDateMM = static_cast<ub1>(month);
    d.OCIDateDD = static_cast<ub1>(day);
    int raw = oci_date_to_days(&d);
    if (raw >= k_raw_gap_first && raw <= k_raw_gap_last)
      bits |= OCI_DATE_DAY_MISSING_FROM_1582;
  }
  return bits;
}

// Dates are ordered by the raw day count, then hour, minute and second, and the first difference
// decides. The raw count is used directly, with no conversion to a Julian day.
int compare(const OCIDate &a, const OCIDate &b) noexcept
{
  int da = oci_date_to_days(&a), db = oci_date_to_days(&b);
  const int ka[] = {da, a.OCIDateTime.OCITimeHH, a.OCIDateTime.OCITimeMI, a.OCIDateTime.OCITimeSS};
  const int kb[] = {db, b.OCIDateTime.OCITimeHH, b.OCIDateTime.OCITimeMI, b.OCIDateTime.OCITimeSS};
  for (int i = 0; i < 4; ++i)
    if (ka[i] != kb[i])
      return ka[i] < kb[i] ? -1 : 1;
  return 0;
}

int add_days(const OCIDate &src, long long num_days, OCIDate *out) noexcept
{
  // r starts as a copy of src, so every field that set_jday does not write, such as the time of
  // day, keeps its value from src.
  OCIDate r = src;
  long long jd = jday(src) + num_days;
  if (!in_range(jd)) {
    *out = src;
    return k_err_year;
  }
  set_jday(jd, &r);
  *out = r;
  return 0;
}

int add_months(const OCIDate &src, long long num_months, OCIDate *out) noexcept
{
  OCIDate r = src;
  long long y = src.OCIDateYYYY;
  int m = src.OCIDateMM;
  // The last day of a month stays the last day: 2023-02-28 plus one month gives 2023-03-31. A day
  // past the end of the target month is clipped: January 31 plus one month gives the last day of
  // February.
  bool was_last = m >= 1 && m <= 12 && src.OCIDateDD == month_length(y, m);
  // Months counted from January of year 1, with no year 0.
  long long index = (y > 0 ? y - 1 : y) * 12 + (m - 1) + num_months;
  // This is floor division for negative indexes: index -1 gives yi = -((1 + 11) / 12) = -1,
  // new_month = -1 + 12 + 1 = 12 and new_year = -1, so the result is December of year -1 and year
  // 0 is skipped.
  long long yi = index >= 0 ? index / 12 : -((-index + 11) / 12);
  int new_month = static_cast<int>(index - yi * 12) + 1;
  long long new_year = yi >= 0 ? yi + 1 : yi;
  // Out of range, the year leaves *out as a copy of src; month and day are not checked here.
  if (new_year < -4712 || new_year > 9999) {
    *out = src;
    return k_err_year;
  }
  int last = month_length(new_year, new_month);
  int day = src.OCIDateDD;
  if (was_last || day > last)
    day = last;
  r.OCIDateYYYY = static_cast<sb2>(new_year);
  r.OCIDateMM = static_cast<ub1>(new_month);
  r.OCIDateDD = static_cast<ub1>(day);
  // A result inside the October 1582 gap moves to the 15th when counting forward and to the 4th
  // when counting backward. The time fields stay those of src.
  if (in_gap(r))
    r.OCIDateDD = num_months >= 0 ? 15 : 4;
  *out = r;
  return 0;
}

int next_day(const OCIDate &src, int target, OCIDate *out) noexcept
{
  // A date inside the gap counts from 1582-10-04, the last day before the gap, because jday has no
  // value for it.
  long long jd = in_gap(src) ? k_jday_last_julian : jday(src);
  if (!in_range(jd))
    return k_err_year;
  // The weekday from get_weekday is compared directly with weekday(jd). A result of 0 means the
  // same weekday and becomes a full week, so the answer is always strictly later: weekday 3 with
  // target 3 gives +7, and target 1 gives (1 - 3 + 7) % 7 = 5.
  int k = (target - weekday(jd) + 7) % 7;
  long long r = jd + (k == 0 ? 7 : k);
  if (!in_range(r))
    return k_err_year;
  OCIDate res = src;
  set_jday(r, &res);
  *out = res;
  return 0;
}

int shift_minutes(const OCIDate &src, long long delta_minutes, OCIDate *out) noexcept
{
  // Seconds are not part of the total and stay as in src. Subtracting delta_minutes moves the time
  // by -delta_minutes.
  long long total = jday(src) * 1440 + src.OCIDateTime.OCITimeHH * 60 + src.OCIDateTime.OCITimeMI -
                    delta_minutes;
  long long jd = total / 1440;
  long long rest = total % 1440;
  // Division truncates toward zero, so a negative remainder borrows one day: 00:30 shifted back 60
  // minutes gives total rest -30, which becomes 1410 of the previous day, that is 23:30.
  if (rest < 0) {
    rest += 1440;
    --jd;
  }
  if (!in_range(jd))
    return k_err_year;
  OCIDate res = src;
  set_jday(jd, &res);
  res.OCIDateTime.OCITimeHH = static_cast<ub1>(rest / 60);
  res.OCIDateTime.OCITimeMI = static_cast<ub1>(rest % 60);
  *out = res;
  return 0;
}

// The result is positive when a is later than b. Because Julian counts are used, 1582-10-15 minus
// 1582-10-04 is 1.
long long days_between(const OCIDate &a, const OCIDate &b) noexcept { return jday(a) - jday(b); }

bool zone_offset(const char *zone, size_t length, long long *minutes) noexcept
{
  for (const Zone &z : k_zones) {
    // With length 0 the zone is read as NUL-terminated text, and strncmp compares at most three
    // characters, so "ESTX" matches EST. Otherwise exactly three bytes are compared with memcmp.
    // Both comparisons are case-sensitive.
    bool same = length == 0 ? strncmp(zone, z.name, 3) == 0 : memcmp(zone, z.name, 3) == 0;
    if (same) {
      *minutes = z.minutes;
      return true;
    }
  }
  return false;
}

}  // namespace date
}  // namespace dvoci

namespace {

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::Lock;

// These are the numbers passed to dvci_error_oci; each use site gives the message that goes with
// the number.
constexpr sb4 k_err_null_arg = 21560;
constexpr sb4 k_err_weekday = 1846;
constexpr sb4 k_err_zone = 1857;
constexpr sb4 k_err_format = 1821;
constexpr sb4 k_err_short = 1840;
constexpr sb4 k_err_trailing = 1830;

// This is the model used by date_from_text when fmt is NULL, and the default model given to the
// formatters in date_to_text.
const char k_default_date_format[] = "DD-MON-YY";
const char k_long_date_format[] = "YYYY-MM-DD HH24:MI:SS";

// Opens a call whose error handle must be a live error handle; otherwise
// the ERROR line "<call> get a NULL handle" and -2.
bool enter_tested(ApiCall &call, const char *fn, OCIError *err)
{
  if (!dvoci::handle_is(err, OCI_HTYPE_ERROR)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s get a NULL handle", fn);
    return false;
  }
  // The error handle is required and no lock is taken.
  return call.enter(nullptr, 0, err, ErrHp::Required, Lock::None);
}

// Opens a call whose error handle only has to be present; otherwise the
// ERROR line null_line and -2.
bool enter_present(ApiCall &call, const char *fn, OCIError *err, const char *null_line)
{
  if (err == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", null_line);
    return false;
  }
  // err was only tested against NULL above; it is not handed to enter.
  return call.enter(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
}

sword null_argument(OCIError *err, unsigned argno)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "argument %u is null, invalid, or out of range", argno);
  // The record carries the argument's position in the OCI signature, so that the caller can tell
  // which pointer was rejected.
  return dvci_error_oci(err, k_err_null_arg, "argument %u is null, invalid, or out of range\n", argno);
}

// An argument of the call and its number in the OCI signature.
struct Arg {
  const void *ptr;
  unsigned argno;
};

// Records 21560 for the first NULL among args; OCI_SUCCESS when none is.
sword check_args(OCIError *err, std::initializer_list<Arg> args)
{
  // The order of the list decides which NULL is reported when several are NULL.
  for (const Arg &a : args)
    if (a.ptr == nullptr)
      return null_argument(err, a.argno);
  return OCI_SUCCESS;
}

sword year_out_of_range(OCIError *err)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "(full) year must be between -4713 and +9999, and not be 0");
  return dvci_error_oci(err, dvoci::date::k_err_year,
                        "(full) year must be between -4713 and +9999, and not be 0\n");
}

using AddFn = int (*)(const OCIDate &, long long, OCIDate *) noexcept;

// The work of OCIDateAddDays and OCIDateAddMonths: *result = add(*date, n).
sword add_call(OCIError *err, const OCIDate *date, long long n, OCIDate *result, AddFn add)
{
  // The positions 2 and 4 match the date and result parameters of OCIDateAddDays and
  // OCIDateAddMonths.
  if (sword rc = check_args(err, {{date, 2}, {result, 4}}))
    return rc;
  // Any non-zero status from add is reported as the year range error; *result already holds a copy
  // of *date by then.
  return add(*date, n, result) != 0 ? year_out_of_range(err) : OCI_SUCCESS;
}

bool same_text(const OraText *text, size_t len, const char *want)
{
  // The lengths must be equal, so a prefix of the model does not match. The comparison ignores
  // case.
  return len == strlen(want) && strncasecmp(reinterpret_cast<const char *>(text), want, len) == 0;
}

// Looks a zone text up; logs and records 01857 when it is not in the table.
sword zone_minutes(OCIError *err, const OraText *zone, ub4 length, long long *minutes)
{
  // Only 0 (NUL-terminated text) and 3 are accepted, matching the two comparison modes of
  // zone_offset.
  if (length != 0 && length != 3) {
    DVCI_LOG(LOG_LEVEL_ERROR, "zone length %u is not match", length);
    return dvci_error_oci(err, k_err_zone, "not a valid time zone\n");
  }
  if (!dvoci::date::zone_offset(reinterpret_cast<const char *>(zone), length, minutes)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "zone name is not match");
    return dvci_error_oci(err, k_err_zone, "not a valid time zone\n");
  }
  return OCI_SUCCESS;
}

// utf16: the format and the text are UTF-16 (a UTF-16 environment).
sword date_to_text(OCIError *err, const OCIDate &date, const OraText *fmt, ub1 fmt_length,
                   ub4 *buf_size, OraText *buf, bool utf16)
{
  const OCITime &tm = date.OCIDateTime;
  const DvTime t = dvoci::date::oracle_dv_time(date.OCIDateYYYY, date.OCIDateMM, date.OCIDateDD,
                                               tm.OCITimeHH, tm.OCITimeMI, tm.OCITimeSS);
  if (utf16)
    return dvoci::date::format_text_utf16(err, t, k_default_date_format, fmt, fmt_length, buf_size,
                                          buf);
  return dvoci::date::format_text(err, t, k_default_date_format, fmt, fmt_length, buf_size, buf);
}

// Reads "DD-MON-YY" (date fields only) or "YYYY-MM-DD HH24:MI:SS" (all
// fields) text; the text must match the whole model, and the date must be
// valid.
sword date_from_text(OCIError *err, const OraText *date_str, ub4 d_str_length, const OraText *fmt,
                     ub1 fmt_length, OCIDate *date)
{
  const char *model = k_default_date_format;
  bool long_form = false;
  if (fmt != nullptr) {
    // The text must be exactly as long as the format, or two shorter: "DD-MON-YY" and "02-JAN-24"
    // are both 9 long, while "YYYY-MM-DD HH24:MI:SS" is 21 long and "2024-01-02 03:04:05" is 19.
    // The cast to ub8 keeps the +2 from wrapping.
    if (fmt_length != d_str_length && fmt_length != static_cast<ub8>(d_str_length) + 2) {
      DVCI_LOG(LOG_LEVEL_ERROR, "date text length %u does not fit the format length %u",
               d_str_length, static_cast<unsigned>(fmt_length));
      // A longer text is reported as 01830 and any other mismatch as 01840.
      if (d_str_length > fmt_length)
        return dvci_error_oci(err, k_err_trailing,
                              "date format picture ends before converting entire input string\n");
      return dvci_error_oci(err, k_err_short, "input value not long enough for date format\n");
    }
    if (same_text(fmt, fmt_length, k_long_date_format)) {
      model = k_long_date_format;
      long_form = true;
    } else if (!same_text(fmt, fmt_length, k_default_date_format)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fmt is not supported in OCIDateFromText");
      return dvci_error_oci(err, k_err_format, "date format not recognized\n");
    }
  }
  DvTime t;
  int rc = str_to_dv_time_oracle_dfm(reinterpret_cast<const char *>(date_str), d_str_length, model,
                                     strlen(model), &t, 0);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to convert text to date, fmt:%s, error %d: %s", model, rc,
             dv_dfm_strerror(rc));
    // The parser's own status becomes the error number, and its message text is recorded with it.
    return dvci_error_oci(err, rc, "%s\n", dv_dfm_strerror(rc));
  }
  // The short model fills only the year, month and day; the time fields of *date keep whatever
  // they held before.
  date->OCIDateYYYY = static_cast<sb2>(t.parts_[DV_TIME_YEAR]);
  date->OCIDateMM = static_cast<ub1>(t.parts_[DV_TIME_MONTH]);
  date->OCIDateDD = static_cast<ub1>(t.parts_[DV_TIME_DAY]);
  if (long_form) {
    date->OCIDateTime.OCITimeHH = static_cast<ub1>(t.parts_[DV_TIME_HOUR]);
    date->OCIDateTime.OCITimeMI = static_cast<ub1>(t.parts_[DV_TIME_MINUTE]);
    date->OCIDateTime.OCITimeSS = static_cast<ub1>(t.parts_[DV_TIME_SECOND]);
  }
  return OCI_SUCCESS;
}

}  // namespace

// DATE_CALL(call, fn, err): the guard of a date call, with its entry line.
#define DATE_CALL(call, fn, err)                                                                 \
  DVCI_API_CALL(call, fn, dvoci::Check::none(), "%s with errhp %p", fn,           \
                static_cast<void *>(err))

/* ---- exported calls -------------------------------------------------------------- */

extern "C" sword OCIDateAssign(OCIError *err, const OCIDate *from, OCIDate *to)
{
  DVCI_API_CALL(call, __func__, dvoci::Check(nullptr, 0, nullptr, ErrHp::Optional, Lock::None),
                DVCI_CALL_ENTRY(__func__, nullptr));
  // memmove also copes with overlapping or identical objects. A NULL pointer copies nothing, and
  // the call still succeeds.
  if (from != nullptr && to != nullptr)
    memmove(to, from, sizeof(OCIDate));
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateCheck(OCIError *err, const OCIDate *date, uword *valid)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{date, 2}, {valid, 3}}))
    return call.finish(rc);
  *valid = dvoci::date::check_bits(date->OCIDateYYYY, date->OCIDateMM, date->OCIDateDD,
                                   date->OCIDateTime.OCITimeHH, date->OCIDateTime.OCITimeMI,
                                   date->OCIDateTime.OCITimeSS);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateCompare(OCIError *err, const OCIDate *date1, const OCIDate *date2,
                                sword *result)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{date1, 2}, {date2, 3}, {result, 4}}))
    return call.finish(rc);
  *result = dvoci::date::compare(*date1, *date2);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateAddDays(OCIError *err, const OCIDate *date, sb4 num_days, OCIDate *result)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  return call.finish(add_call(err, date, num_days, result, dvoci::date::add_days));
}

extern "C" sword OCIDateAddMonths(OCIError *err, const OCIDate *date, sb4 num_months,
                                  OCIDate *result)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  return call.finish(add_call(err, date, num_months, result, dvoci::date::add_months));
}

extern "C" sword OCIDateDaysBetween(OCIError *err, const OCIDate *date1, const OCIDate *date2,
                                    sb4 *num_days)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{date1, 2}, {date2, 3}, {num_days, 4}}))
    return call.finish(rc);
  *num_days = static_cast<sb4>(dvoci::date::days_between(*date1, *date2));
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateLastDay(OCIError *err, const OCIDate *date, OCIDate *last_day)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{date, 2}, {last_day, 3}}))
    return call.finish(rc);
  OCIDate r = *date;
  // Only the day is replaced; the year, month and time are copied from *date.
  r.OCIDateDD = static_cast<ub1>(get_days(date->OCIDateYYYY, date->OCIDateMM));
  *last_day = r;
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateNextDay(OCIError *err, const OCIDate *date, const OraText *day_p,
                                ub4 day_length, OCIDate *next_day)
{
  DATE_CALL(call, __func__, err);
  if (!enter_tested(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{date, 2}, {day_p, 3}}))
    return call.finish(rc);
  return call.run([&] {
    dvoci::TextIn day;
    // In a UTF-16 environment the day name is converted into day's buffer and day_p is pointed at
    // it; that buffer lives until the lambda returns.
    if (dvoci::utf16_of_err(err)) {
      if (!day.read(err->p_env, day_p, day_length))
        return dvoci::refuse_utf16(err);
      day_p = day.ptr();
      day_length = day.len();
    }
    // A name shorter than three bytes gets -1 without a lookup, and so gives 01846.
    int target = day_length >= 3 ? get_weekday(reinterpret_cast<const char *>(day_p)) : -1;
    if (target < 0)
      return dvci_error_oci(err, k_err_weekday, "not a valid day of the week\n");
    // next_day is checked only after the day name, so a bad name is reported as 01846 before a
    // NULL output is reported as 21560.
    if (next_day == nullptr)
      return null_argument(err, 5);
    if (dvoci::date::next_day(*date, target, next_day) != 0)
      return year_out_of_range(err);
    return static_cast<sword>(OCI_SUCCESS);
  });
}

static sword date_get_zone_offset_minute(const OraText *zone, ub4 length, sb4 *offset)
{
  long long minutes = 0;
  // There is no error handle, so a failure is only the OCI_ERROR return; *offset is set to 0
  // whenever the zone is not found.
  bool found = zone != nullptr && (length == 0 || length == 3) &&
               dvoci::date::zone_offset(reinterpret_cast<const char *>(zone), length, &minutes);
  if (offset != nullptr)
    *offset = found ? static_cast<sb4>(minutes) : 0;
  return found ? OCI_SUCCESS : OCI_ERROR;
}

extern "C" sword OCIDateGetZoneOffsetMinute(const OraText *zone, ub4 length, sb4 *offset)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIDateGetZoneOffsetMinute with param zone %p length %u offset %p",
                (const void *)zone, length, (void *)offset);
  return call.run([&] { return date_get_zone_offset_minute(zone, length, offset); });
}

extern "C" sword OCIDateZoneToZone(OCIError *err, const OCIDate *date1, const OraText *zon1,
                                   ub4 zon1_length, const OraText *zon2, ub4 zon2_length,
                                   OCIDate *date2)
{
  DATE_CALL(call, __func__, err);
  if (!enter_present(call, __func__, err, "OCIDateZoneToZone get a invalid handle"))
    return call.rc();
  if (sword rc = check_args(err, {{date1, 2}, {zon1, 3}, {zon2, 5}, {date2, 7}}))
    return call.finish(rc);
  return call.run([&] {
    dvoci::TextIn z1, z2;
    if (dvoci::utf16_of_err(err)) {
      if (!z1.read(err->p_env, zon1, zon1_length) || !z2.read(err->p_env, zon2, zon2_length))
        return dvoci::refuse_utf16(err);
      zon1 = z1.ptr(), zon1_length = z1.len();
      zon2 = z2.ptr(), zon2_length = z2.len();
    }
    long long from = 0, to = 0;
    // The first zone that fails records 01857, and the second zone is then not looked up.
    if (zone_minutes(err, zon1, zon1_length, &from) != OCI_SUCCESS ||
        zone_minutes(err, zon2, zon2_length, &to) != OCI_SUCCESS)
      return static_cast<sword>(OCI_ERROR);
    // The delta is from - to: EST to GMT gives -300 - 0 = -300, and shift_minutes subtracts it,
    // which moves the time five hours later.
    if (dvoci::date::shift_minutes(*date1, from - to, date2) != 0)
      return year_out_of_range(err);
    return static_cast<sword>(OCI_SUCCESS);
  });
}

extern "C" sword OCIDateSysDate(OCIError *err, OCIDate *sys_date)
{
  DATE_CALL(call, __func__, err);
  if (!enter_present(call, __func__, err, "OCIDateSysDate get a invalid handle"))
    return call.rc();
  if (sys_date == nullptr)
    return call.finish(null_argument(err, 2));
  time_t now = time(nullptr);
  struct tm tmv;
  if (localtime_r(&now, &tmv) == nullptr)
    return call.finish(dvci_error_internal(err, "fail to get local time in OCIDateSysDate"));
  sys_date->OCIDateYYYY = static_cast<sb2>(tmv.tm_year + 1900);
  sys_date->OCIDateMM = static_cast<ub1>(tmv.tm_mon + 1);
  sys_date->OCIDateDD = static_cast<ub1>(tmv.tm_mday);
  sys_date->OCIDateTime.OCITimeHH = static_cast<ub1>(tmv.tm_hour);
  sys_date->OCIDateTime.OCITimeMI = static_cast<ub1>(tmv.tm_min);
  // tm_sec can reach 60 at a leap second; it is clamped to 59, the highest second that check_bits
  // accepts.
  sys_date->OCIDateTime.OCITimeSS = static_cast<ub1>(tmv.tm_sec > 59 ? 59 : tmv.tm_sec);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateToText(OCIError *err, const OCIDate *date, const OraText *fmt,
                               ub1 fmt_length, const OraText *lang_name, ub4 lang_length,
                               ub4 *buf_size, OraText *buf)
{
  DATE_CALL(call, __func__, err);
  if (!enter_present(call, __func__, err, "err handle is NULL"))
    return call.rc();
  if (sword rc = check_args(err, {{date, 2}, {buf_size, 7}, {buf, 8}}))
    return call.finish(rc);
  // A language name with a non-zero length is refused with only a log line and OCI_ERROR; no error
  // number is recorded.
  if (lang_name != nullptr && lang_length != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "lang name not null is not support");
    return call.finish(OCI_ERROR);
  }
  const bool utf16 = dvoci::utf16_of_err(err);
  return call.run([&] { return date_to_text(err, *date, fmt, fmt_length, buf_size, buf, utf16); });
}

extern "C" sword OCIDateFromText(OCIError *err, const OraText *date_str, ub4 d_str_length,
                                 const OraText *fmt, ub1 fmt_length, const OraText *lang_name,
                                 ub4 lang_length, OCIDate *date)
{
  DATE_CALL(call, __func__, err);
  if (!enter_present(call, __func__, err, "OCIDateFromText get a invalid handle"))
    return call.rc();
  if (sword rc = check_args(err, {{date_str, 2}, {date, 8}}))
    return call.finish(rc);
  // Any non-NULL language name is refused, even with length 0.
  if (lang_name != nullptr)
    return call.finish(dvci_error_internal(err, "OCIDateFromText is not support lang now"));
  if (dvoci::utf16_of_err(err))
    return call.run([&] {
      dvoci::TextIn d, f;
      if (!d.read(err->p_env, date_str, d_str_length) || !f.read(err->p_env, fmt, fmt_length))
        return dvoci::refuse_utf16(err);
      // The length parameter of date_from_text is a ub1, so a converted format longer than 255
      // units cannot be passed and is reported as 01830.
      if (f.size() > UINT8_MAX)
        return dvci_error_oci(err, k_err_trailing,
                              "date format picture ends before converting entire input string\n");
      return date_from_text(err, d.ptr(), d.len(), f.ptr(), static_cast<ub1>(f.size()), date);
    });
  return call.run([&] { return date_from_text(err, date_str, d_str_length, fmt, fmt_length, date); });
}
