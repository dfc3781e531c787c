// OCINumber byte format and its decimal text codec (see oci_number.h for
// the layout).  Both directions work in one pass over the text or the 22
// bytes, with local buffers only.
#include "values/oci_number.h"

#include <climits>
#include <cstring>

#include "base/oci_log.h"
#include "base/oci_utils.h"

namespace dvoci::number {
namespace {

constexpr ub4 kFirstDigitPos = 2;
constexpr ub4 kLastDigitPos = 21;

// Two characters for every base-100 digit, "00" .. "99".
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text()
  {
    for (int i = 0; i < 100; i++) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

inline bool is_digit(char c) noexcept
{
  return c >= '0' && c <= '9';
}

// Length argument of a "%.*s" conversion for a text of len bytes.
inline int log_len(ub4 len) noexcept
{
  return len > static_cast<ub4>(INT_MAX) ? INT_MAX : static_cast<int>(len);
}

// store_digit()
//   The one writer of digit bytes: stores value (0..99) at bytes[pos] in
//   the sign's form and advances pos; past byte 21 the digit is dropped.
inline void store_digit(ub1 *bytes, unsigned value, ub4 &pos, bool positive) noexcept
{
  if (pos <= kLastDigitPos) {
    bytes[pos++] = static_cast<ub1>(positive ? value + 1 : 101 - value);
    return;
  }
  DVCI_LOG(LOG_LEVEL_WARN, "number pos is greater than OCI_NUMBER_SIZE, pos:%d", static_cast<int>(pos));
}

}  // namespace

void scan_text(const char *s, ub4 len, TextShape &t) noexcept
{
  ub4 i = 0;
  while (i < len && s[i] == ' ')
    i++;
  t.negative = false;
  if (i < len && s[i] == '-') {
    t.negative = true;
    i++;
  }
  t.start = i;
  t.dot = t.first_int = t.first_frac = t.last_frac = kNoPos;
  ub4 k = i;
  while (k < len && s[k] == '0')
    k++;
  if (k < len && is_digit(s[k])) {
    t.first_int = k;
    while (k < len && is_digit(s[k]))
      k++;
  }
  if (k < len && s[k] == '.') {
    t.dot = k++;
    for (; k < len && is_digit(s[k]); k++) {
      if (s[k] != '0') {
        if (t.first_frac == kNoPos)
          t.first_frac = k;
        t.last_frac = k;
      }
    }
  }
  t.stop = k;
}

int scanned_to_number(const TextShape &t, const char *s, ub4 len, OCINumber &out) noexcept
{
  const bool negative = t.negative;
  const ub4 dot = t.dot, first_int = t.first_int, first_frac = t.first_frac, last_frac = t.last_frac;
  constexpr ub4 kNone = kNoPos;
  size_t k;  // 64-bit: the pair loops step past len without wrapping

  // Once nothing can fail, the bytes go straight into out (built in a
  // local and copied, they would be read back before the byte stores
  // reach memory).
  if (first_int == kNone && first_frac == kNone) {
    std::memset(&out, 0, sizeof out);
    set_zero(out);
    return 0;
  }

  const ub4 int_end = dot == kNone ? len : dot;
  long long e;
  if (first_int != kNone)
    e = (static_cast<long long>(int_end - first_int) - 1) / 2;
  else
    e = -(static_cast<long long>(first_frac - dot - 1) / 2 + 1);
  if (e < kMinExponent || e > kMaxExponent) {
    DVCI_LOG(LOG_LEVEL_ERROR, "exponent is not valid, exponent:%d",
             e < INT_MIN ? INT_MIN : e > INT_MAX ? INT_MAX : static_cast<int>(e));
    return -1;
  }

  const bool positive = !negative;
  OCINumber &n = out;
  std::memset(&n, 0, sizeof n);
  ub1 *b = n.OCINumberPart;
  b[1] = static_cast<ub1>(positive ? 193 + e : 62 - e);
  ub4 pos = kFirstDigitPos;
  // Digits past the 20th only matter for the WARN line of each dropped one.
  const bool warn_dropped = DVCI_LOG_ON(LOG_LEVEL_WARN);
  auto full = [&pos, warn_dropped]() { return pos > kLastDigitPos && !warn_dropped; };

  if (first_int != kNone) {
    k = first_int;
    if ((int_end - first_int) & 1)
      store_digit(b, static_cast<unsigned>(s[k++] - '0'), pos, positive);
    for (; k < int_end && !full(); k += 2)
      store_digit(b, static_cast<unsigned>((s[k] - '0') * 10 + (s[k + 1] - '0')), pos, positive);
  }
  if (last_frac != kNone) {
    k = dot + 1;
    if (first_int == kNone)
      k += (first_frac - dot - 1) / 2 * 2;  // whole "00" pairs before the first digit
    for (; k <= last_frac && !full(); k += 2) {
      unsigned lo = k + 1 <= last_frac ? static_cast<unsigned>(s[k + 1] - '0') : 0;
      store_digit(b, static_cast<unsigned>(s[k] - '0') * 10 + lo, pos, positive);
    }
  }

  const ub1 zero_digit = positive ? 1 : 101;
  while (pos > kFirstDigitPos + 1 && b[pos - 1] == zero_digit)
    pos--;
  std::memset(b + pos, 0, OCI_NUMBER_SIZE - pos);  // dropped zero digits
  if (negative && pos <= kLastDigitPos)
    b[pos++] = kNegTerminator;
  b[0] = static_cast<ub1>(pos - 1);
  return 0;
}

namespace {

}  // namespace

// plain_text_bytes()
//   from_text's common case in one pass: [-]digits[.digits] with no blank,
//   at most 38 significant digits (no digit is dropped) and at most 64
//   characters (the exponent is in range).  Writes the number's length
//   byte and bytes (what scanned_to_number gives) into b, which has room
//   for a whole number, and nothing after them; false, b untouched, for
//   any other text.
bool plain_text_bytes(const char *s, ub4 len, ub1 *b) noexcept
{
  constexpr ub4 kMostDigits = 38;
  if (len == 0 || len > 64)
    return false;
  const bool negative = s[0] == '-';
  ub4 i = negative ? 1 : 0;
  const ub4 int_begin = i;
  while (i < len && is_digit(s[i]))
    i++;
  const ub4 int_end = i;
  ub4 frac_begin = i;
  ub4 sig_end = 0;  // after the last non-zero digit after the point
  if (i < len) {
    if (s[i] != '.')
      return false;
    frac_begin = ++i;
    while (i < len && is_digit(s[i])) {
      sig_end = s[i] != '0' ? i + 1 : sig_end;
      i++;
    }
    if (i < len)
      return false;
  }
  const ub4 frac_end = i;
  if (int_end == int_begin && frac_end == frac_begin)
    return false;

  // Digit pairs from the point outwards, straight from the text.
  ub4 a = int_begin;
  while (a < int_end && s[a] == '0')
    a++;
  const ub4 int_digits = int_end - a;
  ub4 k = a;  // first digit of the first pair
  int e = 0;
  if (int_digits > 0) {
    if (int_digits + (frac_end - frac_begin) > kMostDigits)
      return false;
    e = static_cast<int>((int_digits - 1) / 2);
  } else {
    ub4 f = frac_begin;
    while (f < frac_end && s[f] == '0')
      f++;
    if (f == frac_end) {
      b[0] = 1;
      b[1] = kZeroExponent;
      return true;
    }
    const ub4 lead = f - frac_begin;  // zeros after the point
    k = frac_begin + lead / 2 * 2;
    if (frac_end - k > kMostDigits)
      return false;
    e = -static_cast<int>(lead / 2) - 1;
  }
  // An integer's trailing zero pairs are left out: its pairs end with the
  // one that holds its last non-zero digit.
  ub4 int_stop = int_end;
  if (int_digits > 0 && sig_end == 0) {
    ub4 last = int_end - 1;
    while (s[last] == '0')  // s[a] is not
      last--;
    const ub4 odd = int_digits & 1;  // pairs start one before a when odd
    int_stop = a - odd + ((last - a + odd) / 2 + 1) * 2;
  }
  const bool positive = !negative;
  ub4 pos = kFirstDigitPos;
  auto put = [b, &pos, positive](unsigned v) {
    b[pos++] = static_cast<ub1>(positive ? v + 1 : 101 - v);
  };
  if (int_digits > 0) {
    if (int_digits & 1)
      put(static_cast<unsigned>(s[k++] - '0'));
    for (; k < int_stop; k += 2)
      put(static_cast<unsigned>(s[k] - '0') * 10 + static_cast<unsigned>(s[k + 1] - '0'));
    k = frac_begin;
  }
  // The pairs after the point up to the last non-zero digit.
  for (; k + 1 < sig_end; k += 2)
    put(static_cast<unsigned>(s[k] - '0') * 10 + static_cast<unsigned>(s[k + 1] - '0'));
  if (k < sig_end)
    put(static_cast<unsigned>(s[k] - '0') * 10);
  b[1] = static_cast<ub1>(positive ? 193 + e : 62 - e);
  if (negative && pos <= kLastDigitPos)
    b[pos++] = kNegTerminator;
  b[0] = static_cast<ub1>(pos - 1);
  return true;
}

namespace {

bool plain_text_to_number(OCINumber &out, const char *s, ub4 len) noexcept
{
  if (!plain_text_bytes(s, len, out.OCINumberPart))
    return false;
  const size_t used = out.OCINumberPart[0] + 1u;
  std::memset(out.OCINumberPart + used, 0, sizeof out.OCINumberPart - used);
  return true;
}

// from_text()
//   The parser behind getNumberFromStr.  Returns 0 or -1; out is written
//   only on success.
int from_text(OCINumber &out, const char *s, ub4 len)
{
  if (plain_text_to_number(out, s, len))
    return 0;
  TextShape t;
  scan_text(s, len, t);
  if (t.stop < len) {  // the first character that is neither a digit nor the point
    if (s[t.stop] == '.')
      DVCI_LOG(LOG_LEVEL_ERROR, "find multi dot in str, str value:%.*s", log_len(len), s);
    else
      DVCI_LOG(LOG_LEVEL_ERROR, "find invalid char in str, char:%c", s[t.stop]);
    return -1;
  }
  return scanned_to_number(t, s, len, out);
}

// to_text()
//   The formatter behind getStrFromNumber (arguments already non-NULL).
//   The length is worked out first and the text written straight into buf.
int to_text(const OCINumber &number, char *buf, ub2 *size)
{
  const ub1 *b = number.OCINumberPart;
  const int length = b[0];
  if (length == 0 || *size == 0 || length > kMaxLength) {
    DVCI_LOG(LOG_LEVEL_ERROR, "the param is not valid, number_length:%d, size:%d", length, *size);
    return -1;
  }

  int p = 0;  // length of the text
  bool positive = true;
  int ndigits = 0, int_digits = 0, int_positions = 0, frac_digits = 0, zeros = 0, lead = 0;
  bool cut_last = false;
  ub1 dv[kMaxDigits];
  if (length == 1) {
    if (b[1] != kZeroExponent) {
      DVCI_LOG(LOG_LEVEL_ERROR, "the number is not illegal, the exponent:%d", b[1]);
      return -1;
    }
    p = 1;
  } else {
    positive = b[1] >= kZeroExponent;
    const int e = positive ? b[1] - 193 : 62 - b[1];
    ndigits = b[length] == kNegTerminator ? length - 2 : length - 1;
    // The first digit must be non-zero: byte 1 is a positive zero (byte 0
    // is no digit at all), byte 101 a negative zero.
    if (b[2] < 2 || (!positive && b[2] == 101) || ndigits == 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "the number is not illegal, the exponent:%d, %d", b[1], b[2]);
      return -1;
    }
    bool bad = false;
    for (int k = 0; k < ndigits; k++) {
      const int v = positive ? b[2 + k] - 1 : 101 - b[2 + k];
      bad |= static_cast<unsigned>(v) > 99u;
      dv[k] = static_cast<ub1>(v);
    }
    if (bad || DVCI_LOG_ON(LOG_LEVEL_DEBUG)) {
      for (int k = 0; k < ndigits; k++) {
        const int v = positive ? b[2 + k] - 1 : 101 - b[2 + k];
        if (v < 0 || v > 99) {
          DVCI_LOG(LOG_LEVEL_ERROR, "the length of str exceed 2, actual_len is:%d", v);
          return -1;
        }
        DVCI_LOG(LOG_LEVEL_DEBUG, "the number index:%ld, value:%d, exponent:%d", static_cast<long>(2 + k), v, e);
      }
    }
    // Integer part: the digits of powers e..0 (the first without its
    // leading zero), then "00" for each such power past the last digit.
    // Fraction: '.', "00" for each empty power after the point, the
    // digits, then one trailing '0' dropped.
    int_positions = e >= 0 ? e + 1 : 0;
    int_digits = ndigits < int_positions ? ndigits : int_positions;
    frac_digits = ndigits - int_digits;
    lead = int_digits > 0 && dv[0] < 10 ? 1 : 0;
    zeros = e < -1 ? 2 * (-1 - e) : 0;
    cut_last = frac_digits > 0 && dv[ndigits - 1] % 10 == 0;
    p = (positive ? 0 : 1) + (int_digits > 0 ? 2 * int_positions - lead : 0) +
        (frac_digits > 0 ? 1 + zeros + 2 * frac_digits - (cut_last ? 1 : 0) : 0);
  }

  if (p > *size) {
    DVCI_LOG(LOG_LEVEL_ERROR, "buffer is too small, buffer_length:%d, number_length:%ld", *size, static_cast<long>(p));
    DVCI_LOG(LOG_LEVEL_DEBUG, "buffer_length:%d, number_length:%ld, %d", *size, static_cast<long>(p), -1);
    *size = static_cast<ub2>(p);
    return -1;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "buffer_length:%d, number_length:%ld, %d", *size, static_cast<long>(p), 0);
  *size = static_cast<ub2>(p);
  if (length == 1) {
    buf[0] = '0';
    return 0;
  }
  char *o = buf;
  if (!positive)
    *o++ = '-';
  if (int_digits > 0) {
    if (lead)
      *o++ = static_cast<char>('0' + dv[0]);
    else
      std::memcpy(o, kPairs.text + 2 * dv[0], 2), o += 2;
    for (int k = 1; k < int_digits; k++, o += 2)
      std::memcpy(o, kPairs.text + 2 * dv[k], 2);
    std::memset(o, '0', static_cast<size_t>(2 * (int_positions - int_digits)));
    o += 2 * (int_positions - int_digits);
  }
  if (frac_digits > 0) {
    *o++ = '.';
    std::memset(o, '0', static_cast<size_t>(zeros));
    o += zeros;
    for (int k = int_digits; k < ndigits - 1; k++, o += 2)
      std::memcpy(o, kPairs.text + 2 * dv[k], 2);
    const ub1 last = dv[ndigits - 1];
    *o++ = static_cast<char>('0' + last / 10);
    if (!cut_last)
      *o++ = static_cast<char>('0' + last % 10);
  }
  return 0;
}

}  // namespace

void encode_pairs(bool negative, int e, const ub1 *digit, int n, OCINumber &out) noexcept
{
  OCINumber &r = out;  // written in place: see from_text
  std::memset(&r, 0, sizeof r);
  ub1 *b = r.OCINumberPart;
  int first = 0;
  while (first < n && digit[first] == 0)
    first++;
  while (n > first && digit[n - 1] == 0)
    n--;
  e -= first;
  int nd = n - first;
  const ub1 *d = digit + first;
  if (nd == 0 || e < (negative ? kMinExponent : kMinExponent + 1)) {
    set_zero(r);
    return;
  }
  ub1 kept[kMaxDigits];
  if (nd > kMaxDigits) {
    const bool up = d[kMaxDigits] >= 50;
    std::memcpy(kept, d, kMaxDigits);
    nd = kMaxDigits;
    for (int k = kMaxDigits - 1; up && k >= 0; k--) {
      if (++kept[k] < 100)
        break;
      kept[k] = 0;
      if (k == 0) {  // 99..99 rounded up to 1 x 100^(e+1)
        kept[0] = 1;
        nd = 1;
        e++;
      }
    }
    while (kept[nd - 1] == 0)
      nd--;
    d = kept;
  }
  // Checked after the rounding, whose carry can lift e past the top.
  if (e > kMaxExponent) {
    set_infinity(negative, r);
    return;
  }
  b[1] = static_cast<ub1>(negative ? 62 - e : 193 + e);
  int pos = 2;
  for (int k = 0; k < nd; k++)
    b[pos++] = static_cast<ub1>(negative ? 101 - d[k] : d[k] + 1);
  if (negative && nd < kMaxDigits)
    b[pos++] = kNegTerminator;
  b[0] = static_cast<ub1>(pos - 1);
}

}  // namespace dvoci::number

// ---- exported routines ------------------------------------------------------

extern "C" int getNumberFromStr(OCINumber *number, const char *str, ub4 len)
{
  if (!number || (!str && len != 0)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "the param is not valid, number:%p, str:%p", static_cast<void *>(number),
             static_cast<const void *>(str));
    return -1;
  }
  return dvoci::number::from_text(*number, str, len);
}

extern "C" int getStrFromNumber(const OCINumber *number, char *buf, ub2 *size)
{
  if (!number || !size || !buf) {
    DVCI_LOG(LOG_LEVEL_ERROR, "the param is not valid, number:%p, size:%p", static_cast<const void *>(number),
             static_cast<void *>(size));
    return -1;
  }
  return dvoci::number::to_text(*number, buf, size);
}

extern "C" int DVCIOnlyHasZero(const OCINumber *number, char *buf, ub2 *size)
{
  if (!number || !size)
    return 0;
  if (number->OCINumberPart[0] == 0 || *size == 0)
    return 1;
  if (!buf || !dvoci::number::is_zero(*number))
    return 0;
  std::memset(buf, 0, *size);
  buf[0] = '0';
  *size = 1;
  return 1;
}

extern "C" int convertStrToInt(const char *str, ub4 len, ub8 *value)
{
  if (!str || !value || len == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to int, src value:%.*s", 0, "");
    return -1;
  }
  char *end = const_cast<char *>(str) + len;
  int error = 0;
  long long v = my_strtoll10(str, &end, &error);
  if (error != 0 || end != str + len) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to int, src value:%.*s", dvoci::number::log_len(len), str);
    return -1;
  }
  if (v > 99) {
    DVCI_LOG(LOG_LEVEL_ERROR, "value is greater than 99, value:%lu", static_cast<unsigned long>(v));
    return -1;
  }
  *value = static_cast<ub8>(v);
  return 0;
}

extern "C" int storeValueToNumber(OCINumber *number, ub8 value, ub4 *pos, int sign)
{
  if (number && pos && value <= 99)
    dvoci::number::store_digit(number->OCINumberPart, static_cast<unsigned>(value), *pos, sign != 0);
  return 0;
}
