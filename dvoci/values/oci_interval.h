// Interval values: the pure arithmetic, checks and text forms under the
// OCIInterval calls, and the OCINumber helpers of the number conversions.
//
// A value is held in the fields of an OCIInterval (oci_handle.h).  Every
// field carries the sign of the interval (-1 year -6 months is year -1,
// month -6); data_symbol repeats it for the client library.  A normalised
// value has |month| <= 11, |hour| <= 23, |minute|, |second| <= 59 and
// |fraction| <= 999999999 (nanoseconds), all non-zero fields of one sign.
//
// The value code works in 64 bits: no field sum or negation can overflow
// on the way, and a result whose leading field (year or day) leaves the
// 32-bit range is reported instead of stored.
#ifndef OCI_INTERVAL_H
#define OCI_INTERVAL_H

#include <stddef.h>

#include "core/oci_handle.h"
#include "core/oci_interval_handle.h"

extern "C" {

// DVCIGetIntFromOCINumber()
//   *value = the number truncated toward zero; 0 when |number| < 1.
//   Returns: 0, or the failing status of OCINumberToInt (error recorded
//   by it; *value untouched).
sword DVCIGetIntFromOCINumber(OCIError *err, const OCINumber *number, sb8 *value);

// DVCIGetValidIntFromOCINumber()
//   The same of number + 0.5, so that halves round upward.
sword DVCIGetValidIntFromOCINumber(OCIError *err, const OCINumber *number, sb8 *value);

// DVCIOCINumberMulByInt() / DVCIOCINumberDivByInt()
//   *result = number * factor or number / divisor through the OCINumber
//   calls.  Returns: their status (error recorded by them).
sword DVCIOCINumberMulByInt(OCIError *err, const OCINumber *number, sb8 factor, OCINumber *result);
sword DVCIOCINumberDivByInt(OCIError *err, const OCINumber *number, sb8 divisor,
                            OCINumber *result);

// Writes the 22 bytes of *number to standard output, each as a decimal
// number followed by ", ", then a line feed.  A debugging aid.
void my_print_ocinumber(const OCINumber *number);

}  // extern "C"

namespace dvoci {
namespace interval {

constexpr ub2 kYm = DVCI_INTERVAL_YM;
constexpr ub2 kDs = DVCI_INTERVAL_DS;

constexpr sb8 kNsPerSecond = 1000000000;
constexpr sb8 kNsPerDay = 86400 * kNsPerSecond;
// Largest leading field the text parser accepts.
constexpr sb8 kMaxLeading = 999999999;

// Error numbers of the interval calls (server-style prefix).
enum Err : sb4 {
  kOk = 0,
  kErrInconsistent = 932,
  kErrMonth = 1843,
  kErrHour = 1850,
  kErrMinute = 1851,
  kErrSecond = 1852,
  kErrLiteral = 1861,
  kErrInvalid = 1867,
  kErrNotComparable = 1870,
  kErrPrecision = 1873,
  kErrTzHour = 1874,
  kErrTzMinute = 1875,
  kErrTooLong = 1877,
  kErrFieldNotFound = 1878,
  kErrTzRegion = 1882,
  kErrDivideByZero = 1884,
};

// The fixed message of an error number above ("" for 932, whose text is a
// format of its own, and for numbers not in the list).
const char *error_text(sb4 code) noexcept;

// Fields of either kind widened to 64 bits.
struct Ym {
  sb8 year = 0;
  sb8 month = 0;
};
struct Ds {
  sb8 day = 0;
  sb8 hour = 0;
  sb8 minute = 0;
  sb8 second = 0;
  sb8 frac = 0;  // nanoseconds
};

Ym get_ym(const OCIInterval &iv) noexcept;
Ds get_ds(const OCIInterval &iv) noexcept;
// Store the fields; false (nothing stored) when a field does not fit 32 bits.
bool put_ym(OCIInterval &iv, const Ym &v, sb1 symbol) noexcept;
bool put_ds(OCIInterval &iv, const Ds &v, sb1 symbol) noexcept;

// add_ym()
//   a + b with the month carried into the year and year and month brought
//   to one sign.  *symbol: -1 when the year is negative, or the year is 0
//   and the month negative; else 1.
Ym add_ym(const Ym &a, const Ym &b, sb1 *symbol) noexcept;

// add_ds()
//   a + b carried upward (fraction into seconds, seconds into minutes,
//   minutes into hours, hours into days) and brought to the sign of the
//   first non-zero field among day .. fraction (*symbol; 1 when all are 0).
Ds add_ds(const Ds &a, const Ds &b, sb1 *symbol) noexcept;

Ym negate(const Ym &v) noexcept;
Ds negate(const Ds &v) noexcept;

// The OCI_INTER_* validity bits of the fields of a year-month (kYm) or
// day-second (kDs) value; the fraction is not checked.
ub4 check_bits(const OCIInterval &iv) noexcept;

// -1, 0 or 1 by the first field that differs, by signed value: year,
// month; or day, hour, minute, second, fraction.  Both of kind `kind`.
int compare(const OCIInterval &a, const OCIInterval &b) noexcept;

// Longest text format() produces.
constexpr size_t kMaxText = 40;

// format()
//   Writes the text of the value into out (at least kMaxText bytes, no
//   terminator) and returns its length:
//     year-month   [+-]Y-MM
//     day-second   [+-]D HH:MI:SS.F
//   The leading field is zero-padded to min(lfprec, 9) digits (a 0 with no
//   precision writes no digit); F is the first min(fsprec, 9) digits of the
//   nine-digit fraction (the point is written even with none).  A
//   year-month value is negative when the year is, or the year is 0 or more
//   and the month negative; a day-second value when any field is.
//   Returns 0 for a kind other than kYm and kDs.
size_t format(const OCIInterval &iv, ub1 lfprec, ub1 fsprec, char *out) noexcept;

// Result of the text parsers: an error number (kOk on success) and, on
// success, the sign of the text.
struct Parsed {
  sb4 err = kOk;
  sb1 sign = 1;
};

// parse_ym()
//   [+-]digits?-digits over the len characters of text (no terminator
//   needed).  01867 for a malformed text, 01873 for a year above
//   999999999, 01843 for a month above 11.  *out gets the magnitudes.
Parsed parse_ym(const char *text, size_t len, Ym *out) noexcept;

// parse_ds()
//   [+-]day?( hour?(:minute?(:second?(.fraction)?)?)?)? with exactly one
//   blank after the day; a second point ends the fraction.  01867 for a
//   malformed text, then by range in this order: day above 999999999
//   (01873), hour above 23 (01850), minute above 59 (01851), second above
//   59 (01852), fraction of a second or more (01873).  *out gets the
//   magnitudes parsed (on failure: those before the failing part).
Parsed parse_ds(const char *text, size_t len, Ds *out) noexcept;

// parse_tz()
//   A zone offset [+-]HH[:MM] within -15:59 .. +15:00.  01882 when the text
//   is empty or does not start with a sign or digit (or a sign is not
//   followed by a digit), 01874 for hours above 15, 01875 for minutes out
//   of range, 01861 when the minutes are missing.  *hour and *minute get
//   the signed offset on success.
sb4 parse_tz(const char *text, size_t len, sb8 *hour, sb8 *minute) noexcept;

}  // namespace interval
}  // namespace dvoci

#endif
