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

}  // namespace dvoci::number

#endif
#endif
