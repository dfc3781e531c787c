// The numbers this server gives its errors, turned into the numbers the
// Oracle-compatible server gives the same failures.  Shared by the
// connection and statement calls of the engine (dvb_errno, dvb_stmt_errno);
// the error texts stay the server's own.
#ifndef DVCLNT_DVB_SERVER_ERRORS_H
#define DVCLNT_DVB_SERVER_ERRORS_H

#include <string.h>

namespace dvb_bridge {

// The server's numbers for a value its column cannot hold (strict mode).
constexpr unsigned int kServerDataTooLong = 1406;  // ER_DATA_TOO_LONG
constexpr unsigned int kServerOutOfRange = 1264;   // ER_WARN_DATA_OUT_OF_RANGE
constexpr unsigned int kServerWrongValue = 1292;   // ER_TRUNCATED_WRONG_VALUE
// The Oracle-compatible server's numbers for the same failures.
constexpr unsigned int kValueTooLarge = 12899;     // value too large for column
constexpr unsigned int kPrecisionExceeded = 1438;  // value larger than specified precision
constexpr unsigned int kYearOutOfRange = 1841;     // (full) year must be between -4713 and +9999

// datetime_out_of_column()
//   Whether a 1292 text names a date or time value refused by a column:
//   "Incorrect datetime value: '1960-01-01 00:00:00' for column ... at row
//   1" (also date, time, timestamp).  1292 also reports a text that is not a
//   number in an expression ("Truncated incorrect DECIMAL value: 'abc'"),
//   which names no column and is left as it is.
inline bool datetime_out_of_column(const char *text)
{
  if (text == nullptr)
    return false;
  return (strncmp(text, "Incorrect date", 14) == 0 || strncmp(text, "Incorrect time", 14) == 0) &&
         strstr(text, " for column ") != nullptr;
}

// oracle_error_number()
//   Server fact: in strict mode this server refuses a value its column
//   cannot hold with 1406 (a text or byte string longer than the column),
//   1264 (a number beyond the column's precision or range) and 1292 (a date
//   or time outside the column's range: a TIMESTAMP holds 1970-01-01
//   00:00:01 to 2038-01-19 03:14:07 UTC only, a DATE no year below 0 or
//   above 9999, nor a day that does not exist).  The Oracle-compatible
//   server refuses them with ORA-12899, ORA-01438 and ORA-01841, the
//   numbers OCI programs test for (12899 and 1438 are the same failures;
//   1841, the year outside the range a datetime can hold, is the nearest
//   for a datetime outside the column's range, which here is mostly a
//   matter of its year, and is what a fetch of a datetime the library
//   cannot represent reports).  Without it an OCI program would read 1406,
//   which OCI reserves for a fetched value cut to its buffer.
//   Returns the number to report for the server's code and text.
inline unsigned int oracle_error_number(unsigned int code, const char *text)
{
  switch (code) {
  case kServerDataTooLong: return kValueTooLarge;
  case kServerOutOfRange: return kPrecisionExceeded;
  case kServerWrongValue: return datetime_out_of_column(text) ? kYearOutOfRange : code;
  default: return code;
  }
}

}  // namespace dvb_bridge

#endif
