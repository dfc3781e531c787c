// OCINumber byte format and its decimal text codec.
//
// Byte layout of an OCINumber (22 bytes):
//   [0]          length: bytes that follow (1..21); 0 = not initialised
//   [1]          exponent: positive 193 + e (128..255), negative 62 - e (0..127),
//                e being the base-100 exponent (-65..62) of the first digit
//   [2..length]  base-100 digits, most significant first, at most 20:
//                positive d + 1, negative 101 - d
//   [length]     102 after the last digit of a negative number with fewer
//                than 20 digits (counted in the length)
// Zero is {1, 128}; plus infinity {2, 255, 101}; minus infinity {1, 0}.
//
// The text side is locale-free: an optional '-', digits and at most one '.',
// no '+', no exponent, no group separators.
#ifndef OCI_NUMBER_H
#define OCI_NUMBER_H

#include "orl.h"

#ifdef __cplusplus
extern "C" {
#endif

// getNumberFromStr()
//   Parses len bytes of decimal text (no terminator needed) into *number.
//   Leading blanks and one '-' are allowed; empty text, a lone '-' or '.'
//   and any text of zeros give zero.  Digits beyond 20 base-100 digits are
//   dropped (truncation toward zero).  Writes all 22 bytes of *number.
//   Returns: 0, or -1 for malformed text or a magnitude out of range
//   (*number untouched).
int getNumberFromStr(OCINumber *number, const char *str, ub4 len);

// getStrFromNumber()
//   Writes the decimal text of *number into buf without a terminator;
//   *size is the buffer size in and the text length out.
//   Returns: 0; -1 for a NULL argument, a zero size, a length byte of 0 or
//   above 21, minus or plus infinity or any other malformed value (buf and
//   *size untouched), or a buffer too small (*size = length needed).
//   The longest text is DVOCI_NUMBER_MAX_TEXT characters.
int getStrFromNumber(const OCINumber *number, char *buf, ub2 *size);

// DVCIOnlyHasZero()
//   Returns 1 when the number is to be sent as zero: length byte 0 or *size
//   0 (nothing written), or the encoding of zero {1, 128} (the buffer is
//   zero-filled over *size bytes, "0" written, *size = 1).  Returns 0
//   otherwise, including NULL arguments and malformed values: the caller
//   then converts with getStrFromNumber, which rejects them.
int DVCIOnlyHasZero(const OCINumber *number, char *buf, ub2 *size);

// convertStrToInt()
//   Returns 0 with *value set when the len characters at str are a
//   decimal number 0..99; -1 otherwise.
int convertStrToInt(const char *str, ub4 len, ub8 *value);

// storeValueToNumber()
//   Stores the base-100 digit value (0..99) at byte *pos of *number in the
//   form of the sign (non-zero = positive) and advances *pos; at positions
//   above 21 nothing is stored (the digit is dropped).  Always returns 0.
int storeValueToNumber(OCINumber *number, ub8 value, ub4 *pos, int sign);

#ifdef __cplusplus
}

// Longest text getStrFromNumber produces: '-', '.', 64 zero pairs and
// 20 digit pairs.
constexpr int DVOCI_NUMBER_MAX_TEXT = 170;

namespace dvoci::number {

constexpr ub1 kZeroExponent = 128;
constexpr ub1 kNegTerminator = 102;
constexpr int kMaxDigits = 20;
constexpr int kMaxLength = 21;
constexpr int kMinExponent = -65;
constexpr int kMaxExponent = 62;

// encode_pairs()
//   Writes sign x sum(digit[k] x 100^(e - k)), k < n, each digit 0..99, as
//   a canonical number, the way the decimal calculator writes its results:
//   leading and trailing zero digits dropped, more than 20 digits rounded
//   half up on the 21st alone (the digits after it are not looked at), a
//   carry out of the first digit giving 1 x 100^(e+1); a base-100 exponent
//   above 62 gives the infinity of the sign, one below -64 (positive) or
//   -65 (negative) zero, and so do no non-zero digits.  digit must not
//   lie inside out.
void encode_pairs(bool negative, int e, const ub1 *digit, int n, OCINumber &out) noexcept;

// The shape of a decimal text as getNumberFromStr reads it: blanks, an
// optional '-', digits, an optional point and digits.  Positions are
// indexes into the text, kNoPos where there is none.
constexpr ub4 kNoPos = 0xffffffffu;
struct TextShape {
  bool negative;
  ub4 start;       // after the blanks and the '-'
  ub4 dot;         // the point
  ub4 first_int;   // first non-zero digit before the point
  ub4 first_frac;  // first and last non-zero digits after it
  ub4 last_frac;
  ub4 stop;        // first character that does not fit the shape; len when none
};

// Scans len bytes of text once (never fails).
void scan_text(const char *s, ub4 len, TextShape &t) noexcept;

// The number of a text that scan_text read whole (stop == len), as
// getNumberFromStr makes it.  Returns: 0, or -1 when the magnitude is out
// of range (out untouched).
int scanned_to_number(const TextShape &t, const char *s, ub4 len, OCINumber &out) noexcept;

// A plain decimal text ([-]digits[.digits], no blank, at most 38
// significant digits, at most 64 characters) as getNumberFromStr reads
// it: its length byte and bytes into b (room for a whole number), nothing
// after them.  false, b untouched, for any other text.
bool plain_text_bytes(const char *s, ub4 len, ub1 *b) noexcept;

// True for the encoding of zero, {1, 128}.
inline bool is_zero(const OCINumber &n) noexcept
{
  return n.OCINumberPart[0] == 1 && n.OCINumberPart[1] == kZeroExponent;
}

inline void set_zero(OCINumber &n) noexcept
{
  n.OCINumberPart[0] = 1;
  n.OCINumberPart[1] = kZeroExponent;
}

// The infinity of the sign, the rest of n cleared.
inline void set_infinity(bool negative, OCINumber &n) noexcept
{
  n = negative ? OCINumber{{1, 0}} : OCINumber{{2, 255, 101}};
}

}  // namespace dvoci::number

#endif

#ifdef __cplusplus
namespace dvoci::number {

// from_integer()
//   OCINumberFromInt's work on a checked error handle: the number of an
//   integer of length bytes (flag OCI_NUMBER_SIGNED or OCI_NUMBER_UNSIGNED).
//   Returns: as OCINumberFromInt.
sword from_integer(OCIError *err, const void *inum, uword length, uword flag, OCINumber *number);

// The work of OCINumberToInt, OCINumberCmp, OCINumberSign, OCINumberIsZero,
// OCINumberAbs and OCINumberRound for the library's own callers (interval
// arithmetic): the same argument checks, errors and results, without the
// calls' entry and exit lines.  Returns: as the call.
sword to_integer(OCIError *err, const OCINumber *number, uword length, uword flag, void *rsl);
sword compare(OCIError *err, const OCINumber *number1, const OCINumber *number2, sword *result);
sword sign(OCIError *err, const OCINumber *number, sword *result);
sword zero(OCIError *err, const OCINumber *number, boolean *result);
sword absolute(OCIError *err, const OCINumber *number, OCINumber *result);
sword round(OCIError *err, const OCINumber *number, sword decplace, OCINumber *result);

inline bool is_plus_infinity(const OCINumber &n) noexcept
{
  return n.OCINumberPart[0] == 2 && n.OCINumberPart[1] == 255 && n.OCINumberPart[2] == 101;
}

inline bool is_minus_infinity(const OCINumber &n) noexcept
{
  return n.OCINumberPart[0] == 1 && n.OCINumberPart[1] == 0;
}

inline bool is_infinity(const OCINumber &n) noexcept
{
  return is_plus_infinity(n) || is_minus_infinity(n);
}

// A finite value as decimal digits: digit[0] has the weight 10^top.
struct Decimal {
  static constexpr int kCap = 48;
  bool negative = false;
  int top = 0;
  int count = 0;
  ub1 digit[kCap] = {};
};

// Reads a finite number (not an infinity); an exponent byte of 128 reads as
// zero (count 0).  The result has no leading or trailing zero digits.
// Returns: false for a length byte of 0 or above 21 or a digit byte outside
// the digit range.
bool decode(const OCINumber &n, Decimal &out) noexcept;

// How encode() fits a value with more than 20 base-100 digits.
enum class Fit { RoundHalfUp, Truncate };

// Writes d as a canonical number: at most 20 base-100 digits (fit decides
// the rest), a base-100 exponent above 62 gives the infinity of the sign
// and one below -65 gives zero.
void encode(const Decimal &d, Fit fit, OCINumber &out) noexcept;

// Keeps the digits of weight 10^pos and above, rounding half up (away from
// zero) on the next digit when round_half_up is set, else truncating.
void round_at(Decimal &d, long long pos, bool round_half_up) noexcept;

// The value times 10^places: infinities and zero stay, a finite value
// keeps its first 20 base-100 digits and saturates to the infinity of its
// sign or to zero beyond the range.  False for a number decode() refuses.
bool shift_value(const OCINumber &n, long long places, OCINumber &out) noexcept;

// The OCINumber of a real of `length` bytes (4: the float value of v, 8:
// the double), made exactly as OCINumberFromReal makes it: 8 or 17
// significant digits rounded half up to 6 or 15, placed by the decimal
// exponent (saturating beyond the range); the infinities become the
// number's infinities.  False for NaN, which has no number, and for any
// other length.
bool from_real(double v, uword length, OCINumber &out) noexcept;

// The same for a double (length 8).
inline bool from_double(double v, OCINumber &out) noexcept { return from_real(v, 8, out); }

// Longest plain text real_text() writes; no text it writes is longer.
constexpr int kRealPlainMax = 40;
constexpr int kRealTextMax = kRealPlainMax;

// real_text()
//   The text of a real of `length` bytes (4: the float value of v, else the
//   double): the plain text getStrFromNumber (and OCINumberToText's TM
//   form) gives for the number from_real() makes of it, so 6 or 15
//   significant digits without trailing zeros (".125", "3",
//   "-.00000025").  A value whose plain text would be longer than
//   kRealPlainMax characters gives its significant digits in exponent form
//   instead ("1E+300", "-2.5E-50", at least two exponent digits).  NaN and
//   the infinities give "Nan", "Inf" and "-Inf".  out has room for
//   kRealTextMax characters; no terminator is written.
//   Returns: the length of the text.
int real_text(double v, uword length, char *out) noexcept;

}  // namespace dvoci::number
#endif
#endif
