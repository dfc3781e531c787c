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
constexpr unsigned int kServerWrongFieldValue = 1366;  // ER_TRUNCATED_WRONG_VALUE_FOR_FIELD
constexpr unsigned int kServerDataTruncated = 1265;    // WARN_DATA_TRUNCATED
constexpr unsigned int kServerDivisionByZero = 1365;   // ER_DIVISION_BY_ZERO
// The Oracle-compatible server's numbers for the same failures.
constexpr unsigned int kValueTooLarge = 12899;     // value too large for column
constexpr unsigned int kPrecisionExceeded = 1438;  // value larger than specified precision
constexpr unsigned int kYearOutOfRange = 1841;     // (full) year must be between -4713 and +9999
constexpr unsigned int kInvalidNumber = 1722;      // invalid number
constexpr unsigned int kDivisorIsZero = 1476;      // divisor is equal to zero
constexpr unsigned int kValueError = 6502;         // PL/SQL: numeric or value error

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

// not_a_number()
//   Whether a 1366 or 1292 text reports a text that is no number where a
//   number is needed: "Incorrect decimal value: 'abc' for column ..." (also
//   double, integer), stored into a numeric column, and "Truncated
//   incorrect DECIMAL value: 'abc'" (also DOUBLE, INTEGER), compared with
//   a number in a condition.  Other texts of these numbers (a string the
//   column's character set cannot hold, a date) are not.
inline bool not_a_number(const char *text)
{
  if (text == nullptr)
    return false;
  static const char *const kinds[] = {"decimal value", "double value", "integer value",
                                      "DECIMAL value", "DOUBLE value", "INTEGER value"};
  const bool wrong = strncmp(text, "Incorrect ", 10) == 0;
  const bool truncated = strncmp(text, "Truncated incorrect ", 20) == 0;
  if (!wrong && !truncated)
    return false;
  const char *kind = text + (wrong ? 10 : 20);
  for (const char *k : kinds)
    if (strncmp(kind, k, strlen(k)) == 0)
      return true;
  return false;
}

// names_variable()
//   Server fact: a value refused by a column is reported at the row of the
//   statement that holds it, counted from 1 ("Data too long for column 'v'
//   at row 1"); one refused by a variable or parameter of a block or stored
//   routine in an assignment or as an argument at row 0 ("Data too long for
//   column 'v' at row 0"), and a text that is no number for a numeric
//   variable names it without a table, at any row ("Incorrect decimal
//   value: 'abc' for column ``.``.`v` at row 1" after a SELECT INTO).  A
//   SELECT INTO a variable too short for a text or number reports it at
//   row 1 as if a column refused it: that is not told apart.
inline bool names_variable(const char *text)
{
  static const char kRow0[] = " at row 0";
  const size_t n = text ? strlen(text) : 0, k = sizeof kRow0 - 1;
  if (n == 0 || strstr(text, " for column ") == nullptr)
    return false;
  return (n >= k && strcmp(text + n - k, kRow0) == 0) ||
         strstr(text, " for column ``.``.`") != nullptr;
}

// variable_error_text()
//   The Oracle-compatible server's text of a value its PL/SQL variable
//   cannot hold (06502), for the server's code and text; NULL when the
//   failure is not one of a variable.
inline const char *variable_error_text(unsigned int code, const char *text)
{
  if (!names_variable(text))
    return nullptr;
  switch (code) {
  case kServerDataTooLong:
    return "PL/SQL: numeric or value error: character string buffer too small";
  case kServerOutOfRange: return "PL/SQL: numeric or value error: number precision too large";
  case kServerWrongValue:
  case kServerWrongFieldValue:
    return not_a_number(text)
               ? "PL/SQL: numeric or value error: character to number conversion error"
               : nullptr;
  default: return nullptr;
  }
}

// oracle_error_text()
//   The text to report with oracle_error_number(): the server's own, but
//   for a value a PL/SQL variable cannot hold, which the Oracle-compatible
//   server reports as 06502 (12899, 01438 and 01722 name a column).
inline const char *oracle_error_text(unsigned int code, const char *text)
{
  const char *v = variable_error_text(code, text);
  return v ? v : text;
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
//   cannot represent reports).  A text that is no number, stored into a
//   numeric column (1366) or compared with a number (1292), is ORA-01722
//   there, and so is a text that starts as a number and goes on with
//   something else ('12x'), which this server refuses as data cut from a
//   value (1265, an error only in strict mode, where nothing else of the
//   session's types gives it: a number rounded to its column's scale is a
//   note).  A division by zero in a value written (1365, an error with
//   ERROR_FOR_DIVISION_BY_ZERO in strict mode) is ORA-01476.
//   Without it an OCI program would read 1406,
//   which OCI reserves for a fetched value cut to its buffer.
//   Returns the number to report for the server's code and text.
inline unsigned int oracle_error_number(unsigned int code, const char *text)
{
  if (variable_error_text(code, text) != nullptr)
    return kValueError;
  switch (code) {
  case kServerDataTooLong: return kValueTooLarge;
  case kServerOutOfRange: return kPrecisionExceeded;
  case kServerWrongValue:
    if (datetime_out_of_column(text))
      return kYearOutOfRange;
    return not_a_number(text) ? kInvalidNumber : code;
  case kServerWrongFieldValue: return not_a_number(text) ? kInvalidNumber : code;
  case kServerDataTruncated: return kInvalidNumber;
  case kServerDivisionByZero: return kDivisorIsZero;
  default: return code;
  }
}

}  // namespace dvb_bridge

#endif
