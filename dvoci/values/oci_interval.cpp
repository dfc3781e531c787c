// OCIInterval values: assign, check, compare, add and subtract, field
// access, conversion to and from OCINumber (years or days), multiply and
// divide by a number, and the text forms, including an interval from a
// time-zone offset.
//
// The arithmetic, checks and text forms are pure value code (namespace
// dvoci::interval); the number conversions go through the OCINumber calls.
// The exported calls check their arguments, call the value code and turn
// its status into an error record.  Every numbered error carries the
// server-style prefix and no line feed.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "core/oci_utf16.h"
#include "values/oci_interval.h"
#include "base/oci_log.h"
#include "values/oci_number.h"
#include "values/oci_number_steps.h"
#include "base/oci_utils.h"

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::Lock;

namespace dvoci {
namespace interval {

namespace {

// Pairs a numbered error code with its message text; error_text() scans kErrorTexts for the first
// entry whose code matches.
struct ErrorText {
  sb4 code;
  const char *text;
};

// Messages used by fail() and the parse_tz() log lines; any code not listed here falls through to
// the final return of error_text().
constexpr ErrorText kErrorTexts[] = {
    {kErrMonth, "not a valid month"},
    {kErrHour, "hour must be between 0 and 23"},
    {kErrMinute, "minutes must be between 0 and 59"},
    {kErrSecond, "seconds must be between 0 and 59"},
    {kErrLiteral, "literal does not match format string"},
    {kErrInvalid, "the interval is invalid"},
    {kErrNotComparable, "the intervals or datetimes are not mutually comparable"},
    {kErrPrecision, "the leading precision of the interval is too small"},
    {kErrTzHour, "time zone hour must be between -15 and 15"},
    {kErrTzMinute, "time zone minute must be between -59 and 59"},
    {kErrTooLong, "string is too long for internal buffer"},
    {kErrFieldNotFound, "specified field not found in datetime or interval"},
    {kErrTzRegion, "timezone region not found"},
    {kErrDivideByZero, "divisor is equal to zero"},
};

// Digits are gathered up to this value and no further, so that a long run
// of digits cannot overflow; anything above it is out of every range.
constexpr sb8 kDigitCap = 100000000000LL;

// Only the ASCII characters '0' to '9' count, so signs, spaces, ':' and '.' end a run of digits in
// every parser below.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Appends one decimal digit while v is at most kDigitCap; once v has passed the cap, later digits
// are dropped, so v stays bounded but remains above every limit the parsers check.
void add_digit(sb8 &v, char c)
{
  if (v <= kDigitCap)
    v = v * 10 + (c - '0');
}

// Absolute value, used where a field's sign is written separately from its digits.
sb8 magnitude(sb8 v) { return v < 0 ? -v : v; }

// True when v fits an sb4; put_ym() and put_ds() test this before narrowing any field.
bool fits32(sb8 v) { return v >= -2147483648LL && v <= 2147483647LL; }

// Appends |v| zero-padded to at least width digits; a 0 adds only padding.
char *put_leading(char *p, sb8 v, int width)
{
  // Room for every decimal digit of a ub8 value (at most 20).
  char digits[24];
  int n = 0;
  // Digits are collected least significant first; the loop stops at zero, so v == 0 collects none
  // and only the padding is written (v 0, width 2 gives "00").
  for (ub8 u = static_cast<ub8>(magnitude(v)); u != 0; u /= 10)
    digits[n++] = static_cast<char>('0' + u % 10);
  // Pads only up to width and never truncates: v 12345 with width 2 still writes "12345".
  for (int k = n; k < width; k++)
    *p++ = '0';
  // Emits the collected digits in reverse, most significant first.
  while (n > 0)
    *p++ = digits[--n];
  return p;
}

// Always writes exactly two characters, the last two digits of |v|: 7 gives "07", -5 gives "05",
// 123 gives "23"; the sign is written elsewhere.
char *put_two(char *p, sb8 v)
{
  sb8 u = magnitude(v) % 100;
  *p++ = static_cast<char>('0' + u / 10);
  *p++ = static_cast<char>('0' + u % 10);
  return p;
}

// Zero has sign 0, so add_ds() never makes a zero field borrow.
int sign_of(sb8 v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// Linear search of kErrorTexts; the first entry with a matching code wins.
const char *error_text(sb4 code) noexcept
{
  for (const ErrorText &e : kErrorTexts)
    if (e.code == code)
      return e.text;
  // Reached for any code missing from the table, such as kErrInconsistent, whose message add()
  // builds itself.
  return "";
}

// Copies the year-month fields without looking at oci_interval_type, so the caller must already
// know the interval is of kind kYm.
Ym get_ym(const OCIInterval &iv) noexcept
{
  Ym v;
  v.year = iv.data_object.ym.interval_ym_year;
  v.month = iv.data_object.ym.interval_ym_month;
  return v;
}

// Reads the ds fields of data_object into a Ds, whose fields are sb8, without checking the kind;
// callers establish that it is kDs.
Ds get_ds(const OCIInterval &iv) noexcept
{
  const DVOCIDsObject &o = iv.data_object.ds;
  Ds v;
  v.day = o.interval_ds_day;
  v.hour = o.interval_ds_hour;
  v.minute = o.interval_ds_minute;
  v.second = o.interval_ds_second;
  v.frac = o.interval_ds_frac_second;
  return v;
}

// Both fields are range-checked before anything is written, so a false return leaves the interval,
// including data_symbol, unchanged.
bool put_ym(OCIInterval &iv, const Ym &v, sb1 symbol) noexcept
{
  if (!fits32(v.year) || !fits32(v.month))
    return false;
  iv.data_object.ym.interval_ym_year = static_cast<sb4>(v.year);
  iv.data_object.ym.interval_ym_month = static_cast<sb4>(v.month);
  iv.data_symbol = symbol;
  return true;
}

// All five fields are checked before the first write, so a failure never leaves a half-written
// interval.
bool put_ds(OCIInterval &iv, const Ds &v, sb1 symbol) noexcept
{
  if (!fits32(v.day) || !fits32(v.hour) || !fits32(v.minute) || !fits32(v.second) ||
      !fits32(v.frac))
    return false;
  DVOCIDsObject &o = iv.data_object.ds;
  o.interval_ds_day = static_cast<sb4>(v.day);
  o.interval_ds_hour = static_cast<sb4>(v.hour);
  o.interval_ds_minute = static_cast<sb4>(v.minute);
  o.interval_ds_second = static_cast<sb4>(v.second);
  o.interval_ds_frac_second = static_cast<sb4>(v.frac);
  iv.data_symbol = symbol;
  return true;
}

// Sums the fields, carries whole years out of the months, then gives year and month one sign.
// Worked example: (1, 2) + (0, -5) gives months -3, year 1 + (-3 / 12) = 1, month -3; the signs
// differ, so the result becomes year 0, month 9, with symbol +1.
Ym add_ym(const Ym &a, const Ym &b, sb1 *symbol) noexcept
{
  // C++ / and % truncate toward zero, so the carried years and the remaining months both keep the
  // sign of the month sum.
  sb8 months = a.month + b.month;
  Ym r;
  r.year = a.year + b.year + months / 12;
  r.month = months % 12;
  // A mixed-sign pair is repaired by moving twelve months across the year boundary; if either
  // field is zero, it is left alone.
  if (r.year != 0 && r.month != 0 && (r.year < 0) != (r.month < 0)) {
    if (r.year <= 0) {
      r.year += 1;
      r.month -= 12;
    } else {
      r.year -= 1;
      r.month += 12;
    }
  }
  *symbol = (r.year < 0 || (r.year == 0 && r.month < 0)) ? -1 : 1;
  return r;
}

// Adds field by field, carries upward from frac to day with truncating / and %, then makes every
// nonzero field take the sign of the largest nonzero field.
Ds add_ds(const Ds &a, const Ds &b, sb1 *symbol) noexcept
{
  Ds r;
  r.day = a.day + b.day;
  r.hour = a.hour + b.hour;
  r.minute = a.minute + b.minute;
  r.second = a.second + b.second;
  r.frac = a.frac + b.frac;

  // Truncating division keeps each remainder's sign: a frac of minus one and a half seconds
  // becomes second -1 and frac minus half a second.
  r.second += r.frac / kNsPerSecond;
  r.frac %= kNsPerSecond;
  r.minute += r.second / 60;
  r.second %= 60;
  r.hour += r.minute / 60;
  r.minute %= 60;
  r.day += r.hour / 24;
  r.hour %= 24;

  // s is the sign of the first nonzero field from day downward; an all-zero result gets +1.
  sb8 s = 1;
  for (sb8 f : {r.day, r.hour, r.minute, r.second, r.frac})
    if (f != 0) {
      s = f < 0 ? -1 : 1;
      break;
    }
  // Each field of the other sign borrows one unit of the next larger one.
  if (sign_of(r.frac) == -s) {
    r.second -= s;
    r.frac += s * kNsPerSecond;
  }
  if (sign_of(r.second) == -s) {
    r.minute -= s;
    r.second += s * 60;
  }
  if (sign_of(r.minute) == -s) {
    r.hour -= s;
    r.minute += s * 60;
  }
  if (sign_of(r.hour) == -s) {
    r.day -= s;
    r.hour += s * 24;
  }
  *symbol = static_cast<sb1>(s);
  return r;
}

// Negates each field; add() uses this so that a - b is computed as a + (-b).
Ym negate(const Ym &v) noexcept
{
  Ym r;
  r.year = -v.year;
  r.month = -v.month;
  return r;
}

// Negates all five fields, so add_ds() sees a consistent sign to renormalise.
Ds negate(const Ds &v) noexcept
{
  Ds r;
  r.day = -v.day;
  r.hour = -v.hour;
  r.minute = -v.minute;
  r.second = -v.second;
  r.frac = -v.frac;
  return r;
}

// Returns the OR of the OCI_INTER_* flags, so 0 means every field checked is in range. The leading
// fields allow magnitudes up to 1000000000, month up to 11, hour up to 23, and minute and second
// up to 59; frac is not checked, and any other kind yields 0.
ub4 check_bits(const OCIInterval &iv) noexcept
{
  // One field against its limit: the invalid bit when beyond it either
  // way, the below bit as well when beyond it downward.
  auto field = [](sb8 v, sb8 limit, ub4 invalid, ub4 below) -> ub4 {
    // Month 12 gives only OCI_INTER_INVALID_MONTH, while month -12 gives it together with
    // OCI_INTER_MONTH_BELOW_VALID.
    if (v > limit)
      return invalid;
    if (v < -limit)
      return invalid | below;
    return 0;
  };
  ub4 bits = 0;
  if (iv.oci_interval_type == kYm) {
    Ym v = get_ym(iv);
    bits |= field(v.year, 1000000000, OCI_INTER_INVALID_YEAR, OCI_INTER_YEAR_BELOW_VALID);
    bits |= field(v.month, 11, OCI_INTER_INVALID_MONTH, OCI_INTER_MONTH_BELOW_VALID);
  } else if (iv.oci_interval_type == kDs) {
    Ds v = get_ds(iv);
    bits |= field(v.day, 1000000000, OCI_INTER_INVALID_DAY, OCI_INTER_DAY_BELOW_VALID);
    bits |= field(v.hour, 23, OCI_INTER_INVALID_HOUR, OCI_INTER_HOUR_BELOW_VALID);
    bits |= field(v.minute, 59, OCI_INTER_INVALID_MINUTE, OCI_INTER_MINUTE_BELOW_VALID);
    bits |= field(v.second, 59, OCI_INTER_INVALID_SECOND, OCI_INTER_SECOND_BELOW_VALID);
  }
  return bits;
}

// Orders two intervals of the same kind field by field from the leading field, returning -1, 0 or
// 1. Both are read with a's kind, so the caller must first make sure the kinds match, as
// OCIIntervalCompare does.
int compare(const OCIInterval &a, const OCIInterval &b) noexcept
{
  // Walks both lists in step; every call passes two lists of the same length.
  auto first_difference = [](std::initializer_list<sb8> x, std::initializer_list<sb8> y) {
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
      if (*i != *j)
        return *i < *j ? -1 : 1;
    return 0;
  };
  // Any kind other than kYm is read as day-second here.
  if (a.oci_interval_type == kYm) {
    Ym x = get_ym(a), y = get_ym(b);
    return first_difference({x.year, x.month}, {y.year, y.month});
  }
  Ds x = get_ds(a), y = get_ds(b);
  return first_difference({x.day, x.hour, x.minute, x.second, x.frac},
                          {y.day, y.hour, y.minute, y.second, y.frac});
}

// Writes the text into out without a terminating NUL and returns its length. For example, year 3
// and month 5 with lfprec 2 give "+03-05"; a day-second value gives "+DD HH:MM:SS." followed by
// fsprec fraction digits.
size_t format(const OCIInterval &iv, ub1 lfprec, ub1 fsprec, char *out) noexcept
{
  // Both precisions are capped at 9, so lfprec 12 pads exactly like 9.
  const int lead = lfprec < 9 ? lfprec : 9;
  const int digits = fsprec < 9 ? fsprec : 9;
  char *p = out;
  if (iv.oci_interval_type == kYm) {
    Ym v = get_ym(iv);
    *p++ = (v.year < 0 || v.month < 0) ? '-' : '+';
    p = put_leading(p, v.year, lead);
    *p++ = '-';
    p = put_two(p, v.month);
  } else if (iv.oci_interval_type == kDs) {
    Ds v = get_ds(iv);
    bool negative = v.day < 0 || v.hour < 0 || v.minute < 0 || v.second < 0 || v.frac < 0;
    *p++ = negative ? '-' : '+';
    p = put_leading(p, v.day, lead);
    *p++ = ' ';
    p = put_two(p, v.hour);
    *p++ = ':';
    p = put_two(p, v.minute);
    *p++ = ':';
    p = put_two(p, v.second);
    *p++ = '.';
    // The fraction as nine digits, of which the first `digits` are kept.
    sb8 f = magnitude(v.frac) % kNsPerSecond;
    // The nine digits are filled from the right, which keeps leading zeros: a fraction value of 5
    // becomes "000000005".
    char nine[9];
    for (int k = 8; k >= 0; k--, f /= 10)
      nine[k] = static_cast<char>('0' + f % 10);
    // With fsprec 0 no fraction digits are copied and the text ends in '.'.
    memcpy(p, nine, static_cast<size_t>(digits));
    p += digits;
  }
  return static_cast<size_t>(p - out);
}

// Accepts an optional sign, year digits, '-', then month digits up to the end. Only magnitudes go
// into *out, and the sign is returned in r.sign for the caller to apply. The year digits may be
// empty: "+-5" parses as year 0, month 5, while "-5" is invalid because no '-' follows the 5.
Parsed parse_ym(const char *text, size_t len, Ym *out) noexcept
{
  Parsed r;
  *out = Ym();
  // int length for the "%.*s" precision in the log lines.
  const int shown = static_cast<int>(len);
  size_t i = 0;
  if (len > 0 && text[0] == '-')
    r.sign = -1;
  if (len > 0 && (text[0] == '+' || text[0] == '-'))
    i = 1;
  sb8 year = 0;
  while (i < len && is_digit(text[i]))
    add_digit(year, text[i++]);
  if (i >= len || text[i] != '-') {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meet invalid str in YM-YEAR:%.*s", shown, text);
    r.err = kErrInvalid;
    return r;
  }
  out->year = year;
  // The '-' must be followed by at least one month character; "5-" is invalid.
  if (++i >= len) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meet invalid str in YM-MONTH:%.*s", shown, text);
    r.err = kErrInvalid;
    return r;
  }
  sb8 month = 0;
  // Every remaining character must be a digit; a space or a second '-' makes the text invalid.
  for (; i < len; i++) {
    if (!is_digit(text[i])) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meet invalid str in YM-MONTH:%.*s", shown, text);
      r.err = kErrInvalid;
      return r;
    }
    add_digit(month, text[i]);
  }
  out->month = month;
  // Checked only after a full match; a too-large year is reported before a bad month, and "1-12"
  // gives kErrMonth with *out already filled.
  if (year > kMaxLeading)
    r.err = kErrPrecision;
  else if (month > 11)
    r.err = kErrMonth;
  return r;
}

// Accepts "D", "D H", "D H:M", "D H:M:S" or "D H:M:S.F", each part optional from the right.
// Magnitudes go into *out and the sign into r.sign; on an error, *out can hold the fields already
// read.
Parsed parse_ds(const char *text, size_t len, Ds *out) noexcept
{
  Parsed r;
  *out = Ds();
  const int shown = static_cast<int>(len);
  size_t i = 0;
  if (len > 0 && text[0] == '-')
    r.sign = -1;
  if (len > 0 && (text[0] == '+' || text[0] == '-'))
    i = 1;

  // One part: digits into *field, then the end of the text or `next`.
  // Returns: 1 when the text ends, 0 when `next` follows (skipped), -1 for
  // any other character.
  auto part = [&](sb8 *field, char next) {
    while (i < len && is_digit(text[i]))
      add_digit(*field, text[i++]);
    if (i >= len)
      return 1;
    if (text[i] != next)
      return -1;
    i++;
    return 0;
  };
  // Returns a copy of r marked kErrInvalid; fields already stored in *out stay there.
  auto invalid = [&r]() {
    r.err = kErrInvalid;
    return r;
  };

  // A step of 0 means the separator was consumed and another part follows; 1 means the text ended,
  // so the later blocks are skipped.
  int step = part(&out->day, ' ');
  if (step < 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meemt invalid str in DS-DAY:%.*s", shown, text);
    return invalid();
  }
  if (step == 0) {
    step = part(&out->hour, ':');
    if (step < 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meemt invalid str in DS-HOUR:%.*s", shown, text);
      return invalid();
    }
  }
  if (step == 0) {
    step = part(&out->minute, ':');
    if (step < 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meemt invalid str in DS-MINUTE:%.*s, %d, %d", shown,
               text, static_cast<int>(i), text[i]);
      return invalid();
    }
  }
  if (step == 0) {
    step = part(&out->second, '.');
    if (step < 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meemt invalid str in DS-SECOND:%.*s, %d, %d", shown,
               text, static_cast<int>(i), text[i]);
      return invalid();
    }
  }
  if (step == 0) {
    // A '.' at the very end, as in "1 2:3:4.", is invalid.
    if (i >= len) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meemt invalid str in DS-FRAC_SECOND:%.*s,%lu", shown,
               text, static_cast<unsigned long>(len));
      return invalid();
    }
    // The first digit is worth 10^8 ns, the ninth 1 ns; each later digit
    // shifts the value so far one place up before it is added.
    sb8 weight = kNsPerSecond / 10;
    // Fraction digits are read up to the end of the text or the next '.'.
    for (; i < len && text[i] != '.'; i++) {
      if (!is_digit(text[i])) {
        DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText meemt invalid str in DS-FRAC_SECOND:%.*s, %c, %ld",
                 shown, text, text[i], static_cast<long>(i));
        return invalid();
      }
      // Digits beyond those the weights cover multiply the value so far by ten before being added;
      // the frac >= kNsPerSecond check below reports values that grow too large.
      if (weight > 0) {
        out->frac += (text[i] - '0') * weight;
        weight /= 10;
      } else {
        add_digit(out->frac, text[i]);
      }
    }
  }

  // The first failing check wins, in the order day, hour, minute, second, fraction.
  if (out->day > kMaxLeading)
    r.err = kErrPrecision;
  else if (out->hour > 23)
    r.err = kErrHour;
  else if (out->minute > 59)
    r.err = kErrMinute;
  else if (out->second > 59)
    r.err = kErrSecond;
  else if (out->frac >= kNsPerSecond)
    r.err = kErrPrecision;
  return r;
}

// Accepts [+|-]H...:M... into signed hour and minute. The first character must be a sign or a
// digit, and a sign must be followed by a digit. Hours are checked before the presence of minutes,
// so "+16" gives kErrTzHour, not kErrLiteral. Characters after the minute digits are not examined.
sb4 parse_tz(const char *text, size_t len, sb8 *hour, sb8 *minute) noexcept
{
  if (len == 0 || !(text[0] == '+' || text[0] == '-' || is_digit(text[0])) ||
      (!is_digit(text[0]) && (len < 2 || !is_digit(text[1])))) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromTZ meet timezone region not found");
    return kErrTzRegion;
  }
  // The sign applies to both outputs: "-05:30" gives hour -5 and minute -30.
  sb8 s = text[0] == '-' ? -1 : 1;
  size_t i = is_digit(text[0]) ? 0 : 1;
  sb8 hours = 0, minutes = 0;
  while (i < len && is_digit(text[i]))
    add_digit(hours, text[i++]);
  bool have_minutes = false;
  // ':' counts only when a digit follows it, so "5" and "5:" both end as kErrLiteral.
  if (i < len && text[i] == ':' && i + 1 < len && is_digit(text[i + 1])) {
    have_minutes = true;
    for (i++; i < len && is_digit(text[i]); i++)
      add_digit(minutes, text[i]);
  }
  if (hours > 15) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromTZ meet %s", error_text(kErrTzHour));
    return kErrTzHour;
  }
  if (!have_minutes) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromTZ meet %s", error_text(kErrLiteral));
    return kErrLiteral;
  }
  // A positive 15 hours is accepted only with 00 minutes; any other hour allows 0 to 59 minutes,
  // so "-15:30" passes and "+15:30" does not.
  bool ok = (hours == 15 && s == 1) ? minutes == 0 : minutes < 60;
  if (!ok) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromTZ meet %s", error_text(kErrTzMinute));
    return kErrTzMinute;
  }
  *hour = s * hours;
  *minute = s * minutes;
  return kOk;
}

}  // namespace interval
}  // namespace dvoci

namespace {

namespace iv = dvoci::interval;

// Inclusive bounds on the years or days given to from_number(), compared as OCINumbers.
constexpr sb8 kMaxFromNumber = 2147483648LL;
constexpr sb8 kMinFromNumber = -2147483648LL;

// Checks the descriptor's handle type; the interval kind itself is checked separately through
// oci_interval_type.
bool is_interval(const void *p)
{
  ub1 t = dvoci::handle_type(p);
  return t == OCI_DTYPE_INTERVAL_YM || t == OCI_DTYPE_INTERVAL_DS;
}

// Type names for the inconsistent-datatypes message built in add().
const char *kind_name(ub2 kind)
{
  switch (kind) {
  case iv::kYm:
    return "INTERVAL YEAR TO MONTH";
  case iv::kDs:
    return "INTERVAL DAY TO SECOND";
  default:
    return "UNKNOWN";
  }
}

// The two kinds the value code handles.
bool known_kind(ub2 kind) { return kind == iv::kYm || kind == iv::kDs; }

// Records a numbered error of the interval calls (server-style prefix).
sword fail(OCIError *err, sb4 code)
{
  // The message text comes from kErrorTexts through error_text().
  return dvci_error_ora(err, code, "%s", iv::error_text(code));
}

sword not_comparable(OCIError *err) { return fail(err, iv::kErrNotComparable); }

// enter_interval()
//   Opens an interval call.  hndl must be present, err a live error handle,
//   every descriptor in `intervals` an interval descriptor and every pointer
//   in `ptrs` non-NULL; otherwise the ERROR line "<log_name> error with
//   OCI_INVALID_HANDLE" and false (the call returns -2).
bool enter_interval(ApiCall &call, const char *fn, const char *log_name, const void *hndl,
                    OCIError *err, std::initializer_list<const OCIInterval *> intervals,
                    std::initializer_list<const void *> ptrs = {})
{
  // Once any check fails, the && chains keep ok false; pointers in ptrs are only tested for NULL.
  bool ok = hndl != nullptr && dvoci::handle_is(err, OCI_HTYPE_ERROR);
  for (const OCIInterval *d : intervals)
    ok = ok && is_interval(d);
  for (const void *p : ptrs)
    ok = ok && p != nullptr;
  if (!ok) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s error with OCI_INVALID_HANDLE", log_name);
    return false;
  }
  // The call requires an error handle and takes no lock; the interval calls return call.rc() when
  // this fails.
  return call.enter(nullptr, 0, err, ErrHp::Required, Lock::None);
}

// A number step of two operands, the work of OCINumberAdd, OCINumberMul,
// OCINumberDiv and OCINumberMod (op, division) on the call's checked
// error handle.
sword arith(OCIError *err, const OCINumber *a, const OCINumber *b, OCINumber *result, ub4 op,
            int division)
{
  // Forwards to the shared two-operand number routine; op selects the operation.
  return OCINumberTwoParamMathCall(err, a, b, result, op, division);
}

// A failed OCINumber step: the ERROR line naming it, and its status.
sword step_failed(const char *fn, const char *step, sword rc)
{
  // The failing step's status is passed back unchanged, so the caller sees the number layer's
  // result.
  DVCI_LOG(LOG_LEVEL_ERROR, "%s error in %s, status %d", fn, step, rc);
  return rc;
}

sword number_from(OCIError *err, sb8 value, OCINumber *out)
{
  // The sb8 is passed by address with its size, as a signed integer.
  return dvoci::number::from_integer(err, &value, sizeof value, OCI_NUMBER_SIGNED, out);
}

// add()
//   result = a + b (b negated when `subtract`).  Kinds: a and b must match
//   (01870), the result must be of their kind (00932); other kinds leave
//   the result untouched.  A leading field beyond 32 bits gives 01873.
sword add(OCIError *err, const char *fn, const OCIInterval &a, const OCIInterval &b, bool subtract,
          OCIInterval &result)
{
  // Both kinds must match before either one is read as a value.
  if (a.oci_interval_type != b.oci_interval_type) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "%s meet the intervals or datetimes are not mutually comparable,%d %d", fn,
             a.oci_interval_type, b.oci_interval_type);
    return not_comparable(err);
  }
  if (result.oci_interval_type != a.oci_interval_type) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s meet inconsistent datatypes,%d %d", fn, a.oci_interval_type,
             result.oci_interval_type);
    return dvci_error_ora(err, iv::kErrInconsistent, "inconsistent datatypes: expected %s got %s",
                          kind_name(a.oci_interval_type), kind_name(result.oci_interval_type));
  }
  // Stays +1 and stored stays true when the kind is neither, so the result is left as it was and
  // the call succeeds.
  sb1 symbol = 1;
  bool stored = true;
  if (a.oci_interval_type == iv::kYm) {
    iv::Ym y = iv::get_ym(b);
    // Subtraction negates b first; add_ym() then renormalises any mix of signs the sum produces.
    iv::Ym sum = iv::add_ym(iv::get_ym(a), subtract ? iv::negate(y) : y, &symbol);
    stored = iv::put_ym(result, sum, symbol);
  } else if (a.oci_interval_type == iv::kDs) {
    iv::Ds y = iv::get_ds(b);
    iv::Ds sum = iv::add_ds(iv::get_ds(a), subtract ? iv::negate(y) : y, &symbol);
    stored = iv::put_ds(result, sum, symbol);
  }
  // put_ym() or put_ds() refused a field that does not fit 32 bits.
  if (!stored) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s result exceeds the range of the leading field", fn);
    return fail(err, iv::kErrPrecision);
  }
  return OCI_SUCCESS;
}

// to_number()
//   *out = the interval in years (year-month) or days (day-second).
sword to_number(OCIError *err, const char *fn, const OCIInterval &in, OCINumber *out)
{
  // Year-month becomes total months / 12, so 1 year 6 months gives 18 / 12 = 1.5. Day-second
  // becomes whole seconds / 86400 plus frac / kNsPerDay, so 1 day 12 hours gives 129600 / 86400 =
  // 1.5.
  OCINumber whole;
  sword rc;
  if (in.oci_interval_type == iv::kYm) {
    iv::Ym v = iv::get_ym(in);
    if ((rc = number_from(err, v.year * 12 + v.month, &whole)) != OCI_SUCCESS)
      return step_failed(fn, "OCINumberFromInt", rc);
    if ((rc = DVCIOCINumberDivByInt(err, &whole, 12, out)) != OCI_SUCCESS)
      return step_failed(fn, "DVCIOCINumberDivByInt", rc);
    return OCI_SUCCESS;
  }
  // Only the two known kinds convert; anything else is reported as not comparable.
  if (in.oci_interval_type != iv::kDs)
    return not_comparable(err);
  iv::Ds v = iv::get_ds(in);
  if ((rc = number_from(err, v.day * 86400 + v.hour * 3600 + v.minute * 60 + v.second, &whole)) !=
      OCI_SUCCESS)
    return step_failed(fn, "OCINumberFromInt", rc);
  OCINumber days;
  if ((rc = DVCIOCINumberDivByInt(err, &whole, 86400, &days)) != OCI_SUCCESS)
    return step_failed(fn, "DVCIOCINumberDivByInt", rc);
  // Without a fraction, the day count needs no further steps.
  if (v.frac == 0) {
    *out = days;
    return OCI_SUCCESS;
  }
  OCINumber ns, part;
  if ((rc = number_from(err, v.frac, &ns)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberFromInt", rc);
  if ((rc = DVCIOCINumberDivByInt(err, &ns, iv::kNsPerDay, &part)) != OCI_SUCCESS)
    return step_failed(fn, "DVCIOCINumberDivByInt", rc);
  if ((rc = arith(err, &days, &part, out, OCINumberAddIndex, 0)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberAdd", rc);
  return OCI_SUCCESS;
}

// from_number()
//   Sets the interval from a number of years or days within
//   -2147483648 .. 2147483648.  Outside that range, or when the rounded
//   leading field does not fit 32 bits: an ERROR line and -1 with nothing
//   recorded.  Months round half up; day-second values round to the
//   nanosecond.
sword from_number(OCIError *err, const char *fn, const OCINumber &number, OCIInterval &out)
{
  // Both range checks run before the kind check, so an out-of-range number is reported even for an
  // unknown kind.
  sword rc, cmp = 0;
  OCINumber limit;
  if ((rc = number_from(err, kMaxFromNumber, &limit)) != OCI_SUCCESS ||
      (rc = dvoci::number::compare(err, &number, &limit, &cmp)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberCmp", rc);
  // cmp > 0 means the number is above kMaxFromNumber.
  if (cmp > 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromNumber error with exceed max_value");
    return OCI_ERROR;
  }
  if ((rc = number_from(err, kMinFromNumber, &limit)) != OCI_SUCCESS ||
      (rc = dvoci::number::compare(err, &number, &limit, &cmp)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberCmp", rc);
  if (cmp < 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromNumber error with less min_value");
    return OCI_ERROR;
  }
  // The work is done on |number| and the sign is applied to every field afterwards, so all fields
  // share it: -1.5 years gives 18 months, stored as year -1, month -6.
  sword sign = 0;
  OCINumber a;
  if ((rc = dvoci::number::sign(err, &number, &sign)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberSign", rc);
  if ((rc = dvoci::number::absolute(err, &number, &a)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberAbs", rc);
  // A zero number has sign 0 and is treated as positive.
  const sb8 s = sign < 0 ? -1 : 1;
  const sb1 symbol = static_cast<sb1>(s);
  if (!known_kind(out.oci_interval_type))
    return not_comparable(err);

  if (out.oci_interval_type == iv::kYm) {
    OCINumber months;
    sb8 n = 0;
    // 1.5 years gives 18 months, split as year 1, month 6.
    if ((rc = DVCIOCINumberMulByInt(err, &a, 12, &months)) != OCI_SUCCESS)
      return step_failed(fn, "DVCIOCINumberMulByInt", rc);
    if ((rc = DVCIGetValidIntFromOCINumber(err, &months, &n)) != OCI_SUCCESS)
      return step_failed(fn, "DVCIGetValidIntFromOCINumber", rc);
    iv::Ym v;
    v.year = s * (n / 12);
    v.month = s * (n % 12);
    if (!iv::put_ym(out, v, symbol)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalMultiply meet exceed error after round");
      return OCI_ERROR;
    }
    return OCI_SUCCESS;
  }

  // The value is scaled to nanoseconds and rounded to a whole number (t). days is the integer
  // taken from t / kNsPerDay, and ns = t mod kNsPerDay is the part of the last day.
  OCINumber scaled, t, q, per_day, r;
  sb8 days = 0, ns = 0;
  if ((rc = DVCIOCINumberMulByInt(err, &a, iv::kNsPerDay, &scaled)) != OCI_SUCCESS)
    return step_failed(fn, "DVCIOCINumberMulByInt", rc);
  if ((rc = dvoci::number::round(err, &scaled, 0, &t)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberRound", rc);
  if ((rc = DVCIOCINumberDivByInt(err, &t, iv::kNsPerDay, &q)) != OCI_SUCCESS)
    return step_failed(fn, "DVCIOCINumberDivByInt", rc);
  if ((rc = DVCIGetIntFromOCINumber(err, &q, &days)) != OCI_SUCCESS)
    return step_failed(fn, "DVCIGetIntFromOCINumber", rc);
  if ((rc = number_from(err, iv::kNsPerDay, &per_day)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberFromInt", rc);
  if ((rc = arith(err, &t, &per_day, &r, OCINumberModIndex, 1)) != OCI_SUCCESS)
    return step_failed(fn, "OCINumberMod", rc);
  if ((rc = DVCIGetIntFromOCINumber(err, &r, &ns)) != OCI_SUCCESS)
    return step_failed(fn, "DVCIGetIntFromOCINumber", rc);
  iv::Ds v;
  v.day = s * days;
  // ns is split through whole seconds: a remainder of 3725.5 seconds gives hour 1, minute 2,
  // second 5 and half a second of frac.
  v.hour = s * (ns / (3600 * iv::kNsPerSecond));
  v.minute = s * ((ns / iv::kNsPerSecond % 3600) / 60);
  v.second = s * (ns / iv::kNsPerSecond % 60);
  v.frac = s * (ns % iv::kNsPerSecond);
  // Days above kMaxFromNumber are refused here, and put_ds() refuses anything that does not fit 32
  // bits.
  if (days > kMaxFromNumber || !iv::put_ds(out, v, symbol)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalMultiply meet exceed error after round");
    return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

// scale()
//   result = interval (as a number) times or divided by factor.
sword scale(OCIError *err, const char *fn, const OCIInterval &in, const OCINumber &factor,
            bool divide, OCIInterval &result)
{
  // Converts the interval to a number, multiplies or divides, then converts back in result's kind:
  // 1-06 times 2 is 1.5 * 2 = 3 years, so 3-00.
  OCINumber n, product;
  sword rc = to_number(err, fn, in, &n);
  if (rc != OCI_SUCCESS)
    return rc;
  rc = divide ? arith(err, &n, &factor, &product, OCINumberDivIndex, 1)
              : arith(err, &n, &factor, &product, OCINumberMulIndex, 0);
  if (rc != OCI_SUCCESS)
    return step_failed(fn, divide ? "OCINumberDiv" : "OCINumberMul", rc);
  return from_number(err, fn, product, result);
}

sword to_text(OCIError *err, const OCIInterval &in, ub1 lfprec, ub1 fsprec, OraText *buffer,
              size_t buflen, size_t *resultlen)
{
  // Unknown kinds are refused before format() runs.
  if (!known_kind(in.oci_interval_type)) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIIntervalToText meet the intervals or datetimes are not mutually comparabl");
    return not_comparable(err);
  }
  // format() writes into this stack buffer, and only the length it returns is used.
  char text[iv::kMaxText];
  size_t len = iv::format(in, lfprec, fsprec, text);
  // In a UTF-16 environment the text goes out as UTF-16 (text_result()),
  // lengths in bytes.  The rest of the buffer is zeroed either way.
  size_t need = len;
  // When UTF-16 is in use, text_result() converts the text into buffer, sets need to its length in
  // bytes, and returns false when it does not fit.
  const bool utf16 = dvoci::utf16_of(err);
  // In single-byte mode the text fails only when it is longer than buflen; exactly buflen bytes
  // fit, leaving no room for a terminator.
  if (utf16 ? !dvoci::text_result(buffer, buflen, text, len, &need) : need > buflen) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalToText text length %zu exceeds buflen %zu", need, buflen);
    return fail(err, iv::kErrTooLong);
  }
  if (!utf16)
    memcpy(buffer, text, len);
  // The bytes after the text are zeroed, so the result is NUL-terminated whenever need < buflen.
  memset(buffer + need, 0, buflen - need);
  *resultlen = need;
  return OCI_SUCCESS;
}

// Zero-length input is refused before the kind check; the data is cleared first, so after any
// later error every field reads zero.
sword from_text(OCIError *err, const OraText *inpstring, size_t str_len, OCIInterval &result)
{
  if (str_len == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromText error with invalid interval");
    return fail(err, iv::kErrInvalid);
  }
  if (!known_kind(result.oci_interval_type))
    return not_comparable(err);
  memset(&result.data_object, 0, sizeof result.data_object);
  const char *text = reinterpret_cast<const char *>(inpstring);
  iv::Parsed p;
  bool stored = false;
  if (result.oci_interval_type == iv::kYm) {
    iv::Ym v;
    p = iv::parse_ym(text, str_len, &v);
    if (p.err == iv::kOk) {
      // The parsers return magnitudes, and the text's sign is applied to every field: "-1-6" gives
      // year -1, month -6 and symbol -1.
      v.year *= p.sign;
      v.month *= p.sign;
      stored = iv::put_ym(result, v, p.sign);
    }
  } else {
    iv::Ds v;
    p = iv::parse_ds(text, str_len, &v);
    if (p.err == iv::kOk) {
      stored = iv::put_ds(result, iv::Ds{v.day * p.sign, v.hour * p.sign, v.minute * p.sign,
                                         v.second * p.sign, v.frac * p.sign},
                          p.sign);
    }
  }
  // A parse error takes precedence; stored is false only when a parsed field does not fit 32 bits.
  if (p.err != iv::kOk)
    return fail(err, p.err);
  return stored ? OCI_SUCCESS : fail(err, iv::kErrPrecision);
}

// Only hour and minute are written: day, second, frac and data_symbol keep their previous values.
// For example, "+05:30" sets hour 5 and minute 30.
sword from_tz(OCIError *err, const OraText *inpstring, size_t str_len, OCIInterval &result)
{
  if (result.oci_interval_type != iv::kDs) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalFromTZ meet the interval is invalid");
    return fail(err, iv::kErrInvalid);
  }
  sb8 hour = 0, minute = 0;
  sb4 code = iv::parse_tz(reinterpret_cast<const char *>(inpstring), str_len, &hour, &minute);
  if (code != iv::kOk)
    return fail(err, code);
  result.data_object.ds.interval_ds_hour = static_cast<sb4>(hour);
  result.data_object.ds.interval_ds_minute = static_cast<sb4>(minute);
  return OCI_SUCCESS;
}

// Stores the check_bits() result in *valid. A nonzero result logs one line per set flag, in table
// order, and records kErrFieldNotFound; an unknown kind stores 0 and reports not comparable.
sword check(OCIError *err, const OCIInterval &in, ub4 *valid)
{
  if (!known_kind(in.oci_interval_type)) {
    *valid = 0;
    return not_comparable(err);
  }
  // Flag names used only in the log lines below.
  static const struct {
    ub4 bit;
    const char *name;
  } kBitNames[] = {
      {OCI_INTER_INVALID_DAY, "OCI_INTER_INVALID_DAY"},
      {OCI_INTER_DAY_BELOW_VALID, "OCI_INTER_DAY_BELOW_VALID"},
      {OCI_INTER_INVALID_MONTH, "OCI_INTER_INVALID_MONTH"},
      {OCI_INTER_MONTH_BELOW_VALID, "OCI_INTER_MONTH_BELOW_VALID"},
      {OCI_INTER_INVALID_YEAR, "OCI_INTER_INVALID_YEAR"},
      {OCI_INTER_YEAR_BELOW_VALID, "OCI_INTER_YEAR_BELOW_VALID"},
      {OCI_INTER_INVALID_HOUR, "OCI_INTER_INVALID_HOUR"},
      {OCI_INTER_HOUR_BELOW_VALID, "OCI_INTER_HOUR_BELOW_VALID"},
      {OCI_INTER_INVALID_MINUTE, "OCI_INTER_INVALID_MINUTE"},
      {OCI_INTER_MINUTE_BELOW_VALID, "OCI_INTER_MINUTE_BELOW_VALID"},
      {OCI_INTER_INVALID_SECOND, "OCI_INTER_INVALID_SECOND"},
      {OCI_INTER_SECOND_BELOW_VALID, "OCI_INTER_SECOND_BELOW_VALID"},
  };
  ub4 bits = iv::check_bits(in);
  *valid = bits;
  if (bits == 0)
    return OCI_SUCCESS;
  for (const auto &b : kBitNames)
    if (bits & b.bit)
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIIntervalCheck meet %s", b.name);
  return fail(err, iv::kErrFieldNotFound);
}

}  // namespace

/* ---- OCINumber helpers -------------------------------------------------------------- */

extern "C" sword DVCIGetIntFromOCINumber(OCIError *err, const OCINumber *number, sb8 *value)
{
  // Magnitudes below 1 give 0 directly. Otherwise, or if any step of that test fails, or if either
  // pointer is NULL, the conversion is left to to_integer().
  if (number != nullptr && value != nullptr) {
    OCINumber a, one;
    sword cmp = 0;
    sb8 v1 = 1;
    if (dvoci::number::absolute(err, number, &a) == OCI_SUCCESS &&
        dvoci::number::from_integer(err, &v1, sizeof v1, OCI_NUMBER_SIGNED, &one) == OCI_SUCCESS &&
        dvoci::number::compare(err, &a, &one, &cmp) == OCI_SUCCESS && cmp < 0) {
      *value = 0;
      return OCI_SUCCESS;
    }
  }
  return dvoci::number::to_integer(err, number, sizeof(sb8), OCI_NUMBER_SIGNED, value);
}

extern "C" sword DVCIGetValidIntFromOCINumber(OCIError *err, const OCINumber *number, sb8 *value)
{
  // Builds 0.5 as 5 / 10 and adds it before taking the integer: 1.5 becomes 2.0 and then 2, while
  // 0.4 becomes 0.9, which the below-one rule turns into 0.
  OCINumber half, five, sum;
  sb8 v5 = 5;
  sword rc = dvoci::number::from_integer(err, &v5, sizeof v5, OCI_NUMBER_SIGNED, &five);
  if (rc == OCI_SUCCESS)
    rc = DVCIOCINumberDivByInt(err, &five, 10, &half);
  if (rc == OCI_SUCCESS)
    rc = arith(err, number, &half, &sum, OCINumberAddIndex, 0);
  if (rc != OCI_SUCCESS)
    return rc;
  return DVCIGetIntFromOCINumber(err, &sum, value);
}

// Builds factor as an OCINumber, then multiplies.
extern "C" sword DVCIOCINumberMulByInt(OCIError *err, const OCINumber *number, sb8 factor,
                                       OCINumber *result)
{
  OCINumber f;
  sword rc = dvoci::number::from_integer(err, &factor, sizeof factor, OCI_NUMBER_SIGNED, &f);
  return rc != OCI_SUCCESS ? rc : arith(err, number, &f, result, OCINumberMulIndex, 0);
}

// Builds divisor as an OCINumber, then divides, passing the division flag to arith().
extern "C" sword DVCIOCINumberDivByInt(OCIError *err, const OCINumber *number, sb8 divisor,
                                       OCINumber *result)
{
  OCINumber d;
  sword rc = dvoci::number::from_integer(err, &divisor, sizeof divisor, OCI_NUMBER_SIGNED, &d);
  return rc != OCI_SUCCESS ? rc : arith(err, number, &d, result, OCINumberDivIndex, 1);
}

// Prints the raw bytes of the number, comma-separated on one line; a NULL pointer prints nothing.
extern "C" void my_print_ocinumber(const OCINumber *number)
{
  if (number == nullptr)
    return;
  for (int i = 0; i < OCI_NUMBER_SIZE; i++)
    printf("%u, ", static_cast<unsigned>(number->OCINumberPart[i]));
  printf("\n");
}

// INTERVAL_CALL(call, fn, hndl, err): the guard of an interval call, with its entry line.
#define INTERVAL_CALL(call, fn, hndl, err)                                                       \
  DVCI_API_CALL(call, fn, dvoci::Check::none(), "%s with hndl %p errhp %p", fn,   \
                static_cast<const void *>(hndl), static_cast<void *>(err))

/* ---- exported calls ------------------------------------------------------------------- */

extern "C" sword OCIIntervalAssign(void *hndl, OCIError *err, const OCIInterval *inpinter,
                                   OCIInterval *outinter)
{
  // Each exported call declares call here, opens it through enter_interval(), and returns either
  // call.rc() on a bad handle or call.finish() with its status.
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {inpinter, outinter}))
    return call.rc();
  // Copies the kind, sign and data; memmove also works when inpinter and outinter are the same
  // descriptor.
  outinter->oci_interval_type = inpinter->oci_interval_type;
  outinter->data_symbol = inpinter->data_symbol;
  memmove(&outinter->data_object, &inpinter->data_object, sizeof outinter->data_object);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIIntervalCheck(void *hndl, OCIError *err, const OCIInterval *interval,
                                  ub4 *valid)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {interval}, {valid}))
    return call.rc();
  // check() both fills *valid and records any error.
  return call.finish(check(err, *interval, valid));
}

extern "C" sword OCIIntervalCompare(void *hndl, OCIError *err, OCIInterval *inter1,
                                    OCIInterval *inter2, sword *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {inter1, inter2}, {result}))
    return call.rc();
  // The kinds must match and be known before compare() reads the fields.
  if (inter1->oci_interval_type != inter2->oci_interval_type ||
      !known_kind(inter1->oci_interval_type))
    return call.finish(not_comparable(err));
  *result = dvoci::interval::compare(*inter1, *inter2);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIIntervalAdd(void *hndl, OCIError *err, OCIInterval *addend1,
                                OCIInterval *addend2, OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {addend1, addend2, result}))
    return call.rc();
  // The sum lands in result only when add()'s kind checks pass.
  return call.finish(add(err, __func__, *addend1, *addend2, false, *result));
}

extern "C" sword OCIIntervalSubtract(void *hndl, OCIError *err, OCIInterval *minuend,
                                     OCIInterval *subtrahend, OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {minuend, subtrahend, result}))
    return call.rc();
  return call.finish(add(err, __func__, *minuend, *subtrahend, true, *result));
}

extern "C" sword OCIIntervalGetYearMonth(void *hndl, OCIError *err, sb4 *yr, sb4 *mnth,
                                         const OCIInterval *interval)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {interval}, {yr, mnth}))
    return call.rc();
  // Only year-month intervals have these fields to read.
  if (interval->oci_interval_type != dvoci::interval::kYm)
    return call.finish(not_comparable(err));
  *yr = interval->data_object.ym.interval_ym_year;
  *mnth = interval->data_object.ym.interval_ym_month;
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIIntervalSetYearMonth(void *hndl, OCIError *err, sb4 yr, sb4 mnth,
                                         OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {result}))
    return call.rc();
  if (result->oci_interval_type != dvoci::interval::kYm)
    return call.finish(not_comparable(err));
  // The values are stored without range checks, so OCIIntervalCheck reports them later; the symbol
  // is -1 when either value is negative, so yr 0 with mnth -3 gives -1.
  result->data_object.ym.interval_ym_year = yr;
  result->data_object.ym.interval_ym_month = mnth;
  result->data_symbol = (yr < 0 || mnth < 0) ? -1 : 1;
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIIntervalGetDaySecond(void *hndl, OCIError *err, sb4 *dy, sb4 *hr, sb4 *mm,
                                         sb4 *ss, sb4 *fsec, const OCIInterval *interval)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {interval}, {dy, hr, mm, ss, fsec}))
    return call.rc();
  if (interval->oci_interval_type != dvoci::interval::kDs)
    return call.finish(not_comparable(err));
  const DVOCIDsObject &o = interval->data_object.ds;
  *dy = o.interval_ds_day;
  *hr = o.interval_ds_hour;
  *mm = o.interval_ds_minute;
  *ss = o.interval_ds_second;
  *fsec = o.interval_ds_frac_second;
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIIntervalSetDaySecond(void *hndl, OCIError *err, sb4 dy, sb4 hr, sb4 mm, sb4 ss,
                                         sb4 fsec, OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {result}))
    return call.rc();
  if (result->oci_interval_type != dvoci::interval::kDs)
    return call.finish(not_comparable(err));
  DVOCIDsObject &o = result->data_object.ds;
  o.interval_ds_day = dy;
  o.interval_ds_hour = hr;
  o.interval_ds_minute = mm;
  o.interval_ds_second = ss;
  o.interval_ds_frac_second = fsec;
  // Like the year-month setter, the fields are stored as given and the sign is negative if any
  // field is.
  result->data_symbol = (dy < 0 || hr < 0 || mm < 0 || ss < 0 || fsec < 0) ? -1 : 1;
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIIntervalToNumber(void *hndl, OCIError *err, const OCIInterval *interval,
                                     OCINumber *number)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {interval}, {number}))
    return call.rc();
  // Years for year-month and days for day-second, as computed by to_number().
  return call.finish(to_number(err, __func__, *interval, number));
}

extern "C" sword OCIIntervalFromNumber(void *hndl, OCIError *err, OCIInterval *interval,
                                       OCINumber *number)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {interval}, {number}))
    return call.rc();
  // The kind already in *interval decides whether the number is read as years or days.
  return call.finish(from_number(err, __func__, *number, *interval));
}

extern "C" sword OCIIntervalMultiply(void *hndl, OCIError *err, const OCIInterval *inter,
                                     OCINumber *nfactor, OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  // The invalid-handle log line for this call carries the name OCIIntervalGetYearMonth.
  if (!enter_interval(call, __func__, "OCIIntervalGetYearMonth", hndl, err, {inter, result},
                      {nfactor}))
    return call.rc();
  // scale() converts back in result's kind, so it must match the input's.
  if (inter->oci_interval_type != result->oci_interval_type)
    return call.finish(not_comparable(err));
  return call.finish(scale(err, __func__, *inter, *nfactor, false, *result));
}

extern "C" sword OCIIntervalDivide(void *hndl, OCIError *err, OCIInterval *dividend,
                                   OCINumber *divisor, OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {dividend, result}))
    return call.rc();
  if (dividend->oci_interval_type != result->oci_interval_type)
    return call.finish(not_comparable(err));
  // A zero divisor is refused before any conversion, with kErrDivideByZero.
  boolean zero = 0;
  sword rc = dvoci::number::zero(err, divisor, &zero);
  if (rc != OCI_SUCCESS)
    return call.finish(step_failed(__func__, "OCINumberIsZero", rc));
  if (zero)
    return call.finish(fail(err, dvoci::interval::kErrDivideByZero));
  return call.finish(scale(err, __func__, *dividend, *divisor, true, *result));
}

extern "C" sword OCIIntervalToText(void *hndl, OCIError *err, const OCIInterval *interval,
                                   ub1 lfprec, ub1 fsprec, OraText *buffer, size_t buflen,
                                   size_t *resultlen)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, "OCIIntervalGetYearMonth", hndl, err, {interval},
                      {buffer, resultlen}))
    return call.rc();
  return call.finish(to_text(err, *interval, lfprec, fsprec, buffer, buflen, resultlen));
}

extern "C" sword OCIIntervalFromText(void *hndl, OCIError *err, const OraText *inpstring,
                                     size_t str_len, OCIInterval *result)
{
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {result}, {inpstring}))
    return call.rc();
  // With UTF-16 in use, TextIn first converts the input using the error handle's environment, and
  // from_text() then parses the converted text; a failed conversion ends in refuse_utf16().
  if (dvoci::utf16_of(err))
    return call.run([&] {
      dvoci::TextIn text;
      if (!text.read(err->p_env, inpstring, str_len))
        return dvoci::refuse_utf16(err);
      return from_text(err, text.ptr(), text.size(), *result);
    });
  return call.finish(from_text(err, inpstring, str_len, *result));
}

extern "C" sword OCIIntervalFromTZ(void *hndl, OCIError *err, const oratext *inpstring,
                                   size_t str_len, OCIInterval *result)
{
  // Same UTF-16 handling as OCIIntervalFromText, with the converted text going to from_tz().
  INTERVAL_CALL(call, __func__, hndl, err);
  if (!enter_interval(call, __func__, __func__, hndl, err, {result}, {inpstring}))
    return call.rc();
  if (dvoci::utf16_of(err))
    return call.run([&] {
      dvoci::TextIn text;
      if (!text.read(err->p_env, inpstring, str_len))
        return dvoci::refuse_utf16(err);
      return from_tz(err, text.ptr(), text.size(), *result);
    });
  return call.finish(from_tz(err, inpstring, str_len, *result));
}
