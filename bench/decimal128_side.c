/* The _Decimal128 side of the number-format benchmark: the same chain as
 * the OCI side (two decimal texts read, added, multiplied, the result
 * printed) with the compiler's decimal floating point.  Texts are read and
 * printed straight from and into the BID encoding of the value (sign,
 * 14-bit exponent biased by 6176, 113-bit coefficient), as a decimal
 * library's own conversions would; the arithmetic is the compiler's. */
#include "decimal128_side.h"

#include <string.h>

typedef unsigned __int128 u128;

static const int kBias = 6176;

/* Reads [-]digits[.digits] (at most 34 significant digits); 0 or -1. */
static int read_decimal(const char *s, size_t len, _Decimal128 *out)
{
  size_t i = 0;
  int negative = 0, frac = 0, point = 0, ndigits = 0;
  unsigned long long hi = 0, lo = 0; /* lo: the last up-to-19 digits */
  int lo_digits = 0;
  static const unsigned long long p10[20] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull,
                                             1000000000000000000ull,
                                             10000000000000000000ull};
  u128 coef;
  u128 bits;
  if (i < len && s[i] == '-') {
    negative = 1;
    i++;
  }
  for (; i < len; i++) {
    char c = s[i];
    if (c == '.') {
      if (point)
        return -1;
      point = 1;
      continue;
    }
    if (c < '0' || c > '9')
      return -1;
    if (++ndigits > 34)
      return -1;
    if (lo_digits == 19) {
      hi = hi * p10[19] + lo; /* hi holds at most 15 digits */
      lo = 0;
      lo_digits = 0;
    }
    lo = lo * 10 + (unsigned long long)(c - '0');
    lo_digits++;
    frac += point;
  }
  coef = (u128)hi * p10[lo_digits] + lo;
  bits = ((u128)(negative ? 1 : 0) << 127) | ((u128)(unsigned)(kBias - frac) << 113) | coef;
  memcpy(out, &bits, sizeof bits);
  return 0;
}

/* Writes 19 digits of v (leading zeros included) at p. */
static void put19(char *p, unsigned long long v)
{
  int k;
  for (k = 18; k >= 0; k--) {
    p[k] = (char)('0' + v % 10);
    v /= 10;
  }
}

/* Prints the value as its plain text: no exponent, no trailing fraction
 * zeros, no '0' before the point of a value below one ("-.05"), "0" for
 * zero.  Returns the length, or -1 for a value this does not print
 * (infinities, NaN, a coefficient beyond 34 digits). */
static int print_decimal(_Decimal128 v, char *buf)
{
  u128 bits, coef;
  int negative, exp, n, first, int_len, k, o = 0;
  char digits[40];
  memcpy(&bits, &v, sizeof bits);
  negative = (int)(bits >> 127);
  if (((bits >> 125) & 3) == 3)
    return -1;
  exp = (int)((bits >> 113) & 0x3fff) - kBias;
  coef = bits & (((u128)1 << 113) - 1);
  if (coef == 0) {
    buf[0] = '0';
    return 1;
  }
  put19(digits + 19, (unsigned long long)(coef % 10000000000000000000ull));
  put19(digits, (unsigned long long)(coef / 10000000000000000000ull));
  n = 38;
  first = 0;
  while (digits[first] == '0')
    first++;
  /* trailing zeros of the coefficient move into the exponent */
  while (n - 1 > first && digits[n - 1] == '0') {
    n--;
    exp++;
  }
  if (negative)
    buf[o++] = '-';
  if (exp >= 0) {
    memcpy(buf + o, digits + first, (size_t)(n - first));
    o += n - first;
    memset(buf + o, '0', (size_t)exp);
    return o + exp;
  }
  int_len = n - first + exp; /* digits before the point */
  if (int_len > 0) {
    memcpy(buf + o, digits + first, (size_t)int_len);
    o += int_len;
    buf[o++] = '.';
    memcpy(buf + o, digits + first + int_len, (size_t)(-exp));
    return o - exp;
  }
  buf[o++] = '.';
  for (k = 0; k < -int_len; k++)
    buf[o++] = '0';
  memcpy(buf + o, digits + first, (size_t)(n - first));
  return o + n - first;
}

int decimal128_chain(const char *a, size_t alen, const char *b, size_t blen, char *out)
{
  _Decimal128 x, y, s, p;
  if (read_decimal(a, alen, &x) != 0 || read_decimal(b, blen, &y) != 0)
    return -1;
  s = x + y;
  p = s * y;
  return print_decimal(p, out);
}
