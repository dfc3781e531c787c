// Error-code prefixes and the shared text and number helpers.
#include "base/oci_utils.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/time.h>

#include <atomic>
#include <mutex>

#include "base/oci_malloc.h"
#include "base/oci_time_utils.h"

/* ---- error-code prefixes ---- */

namespace {

std::once_flag code_prefix_once;
int code_prefix_inited;
// Pointers to literals, so that readers never see a half-written text.
std::atomic<const char *> ora_prefix{"DVE"};
std::atomic<const char *> oci_prefix{"DVCI"};

}  // namespace

// Runs its body only once per process, even when called from several threads at once, so the
// environment is read on the first call only. A DVCI_ERROR_CODE_PREFIX starting with "ORA" in any
// letter case switches both prefixes to ORA and OCI; an unset variable, "DVE" or any other text
// keeps DVE and DVCI.
void dvci_code_prefix_init(void)
{
  std::call_once(code_prefix_once, [] {
    code_prefix_inited = 1;
    const char *env = getenv("DVCI_ERROR_CODE_PREFIX");
    if (!env || strncasecmp(env, "DVE", 3) == 0)
      return;  // the defaults
    if (strncasecmp(env, "ORA", 3) == 0) {
      ora_prefix.store("ORA");
      oci_prefix.store("OCI");
    }
  });
}

// Before dvci_code_prefix_init has run, this returns the default "DVE".
const char *dvci_ora_prefix(void) { return ora_prefix.load(); }

const char *dvci_oci_prefix(void) { return oci_prefix.load(); }

/* ---- character sets ---- */

int getByteNumByUTF8(const unsigned char *p, size_t remaining)
{
  if (!p || remaining == 0)
    return -1;
  // The lead byte alone decides the length: E4 gives 3, 41 gives 1, a continuation byte 80-BF
  // gives 0, and F8-FF fall through to 1. Whether the bytes fit in remaining is left to the
  // caller.
  unsigned b = p[0];
  if (b >= 0x80 && b <= 0xBF)
    return 0;
  if (b >= 0xF0 && b <= 0xF7)
    return 4;
  if (b >= 0xE0 && b <= 0xEF)
    return 3;
  if (b >= 0xC0 && b <= 0xDF)
    return 2;
  return 1;
}

int getByteNumByGBK(const unsigned char *p, size_t remaining)
{
  if (!p || remaining == 0)
    return -1;
  unsigned b = p[0];
  // 80 and FF cannot start a GBK character and give -1.
  if (b < 0x80)
    return 1;
  if (b >= 0x81 && b <= 0xFE)
    return 2;
  return -1;
}

int getByteNumByGB18030(const unsigned char *p, size_t remaining)
{
  if (!p || remaining == 0)
    return -1;
  unsigned b = p[0];
  if (b < 0x80)
    return 1;
  // A lead byte with nothing after it gives 0, an incomplete character, so getByteAndChar stops
  // there without an error.
  if (remaining == 1)
    return 0;
  if (b < 0x81 || b > 0xFE)
    return -1;
  unsigned c = p[1];
  // The second byte decides the form: 40-7E or 80-FE make a two-byte character, 30-39 the first
  // half of a four-byte one.
  if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE))
    return 2;
  if (c >= 0x30 && c <= 0x39)
    return 4;
  return -1;
}

int getByteNumByUTF16(const unsigned char *p, size_t remaining)
{
  if (!p || remaining == 0)
    return -1;
  // High surrogates D800-DBFF: lead byte D8-DB.
  return (p[0] & 0xFC) == 0xD8 ? 4 : 2;
}

int getByteNum(const unsigned char *p, size_t remaining, int charset)
{
  switch (charset) {
    case OCI_CHARSET_UTF8:
      return getByteNumByUTF8(p, remaining);
    case OCI_CHARSET_GBK:
      return getByteNumByGBK(p, remaining);
    case OCI_CHARSET_GB18030:
      return getByteNumByGB18030(p, remaining);
    case OCI_CHARSET_UTF16:
      return getByteNumByUTF16(p, remaining);
    default:
      // An unknown charset gives -1, which getByteAndChar reports as an error.
      return -1;
  }
}

// Counts whole characters from the start. A 0 from getByteNum or a character running past len ends
// the count with status 0; a negative one gives -1. Both outputs always get what was counted so
// far. Example in UTF-8: "a\xE4\xBD" with len 3 counts 'a', then the E4 character needs 3 bytes
// but only 2 remain, so bytes is 1, chars is 1 and the result is 0.
int getByteAndChar(const unsigned char *text, size_t len, int charset, size_t *bytes,
                   size_t *chars)
{
  size_t pos = 0, count = 0;
  int rc = 0;
  if (!text && len > 0) {
    rc = -1;
  } else {
    while (pos < len) {
      int n = getByteNum(text + pos, len - pos, charset);
      if (n == 0)
        break;
      if (n < 0) {
        rc = -1;
        break;
      }
      if ((size_t)n > len - pos)
        break;
      count++;
      pos += (size_t)n;
    }
  }
  if (bytes)
    *bytes = pos;
  if (chars)
    *chars = count;
  return rc;
}

/* ---- numbers in text ---- */

const char _dig_vec_upper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char _dig_vec_lower[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// my_strtoll10()
//   Reads [blanks][sign][digits] and stops at the first non-digit.
//   Returns the value; *error as documented in the header.
long long my_strtoll10(const char *nptr, char **endptr, int *error)
{
  int dummy;
  if (!error)
    error = &dummy;
  const char *s = nptr;
  const char *end;
  // A non-NULL *endptr on entry is the end bound; otherwise the text is bounded by its terminator,
  // looked for in at most 65535 bytes.
  if (endptr && *endptr)
    end = *endptr;
  else {
    end = nptr ? nptr + strnlen(nptr, 65535) : nptr;
  }
  auto fail = [&](int err) -> long long {
    *error = err;
    if (endptr)
      *endptr = const_cast<char *>(nptr);
    return 0;
  };
  if (!s)
    return fail(EDOM);

  while (s < end && (*s == ' ' || *s == '\t'))
    s++;
  if (s == end)
    return fail(EDOM);

  bool negative = false;
  if (*s == '-') {
    negative = true;
    s++;
  } else if (*s == '+') {
    s++;
  }
  if (s == end)
    return fail(EDOM);

  const char *digits = s;
  uint64_t value = 0;
  bool overflow = false;
  for (; s < end && *s >= '0' && *s <= '9'; s++) {
    unsigned d = (unsigned)(*s - '0');
    // After an overflow the loop keeps skipping digits, so endptr still lands after the whole
    // number.
    if (value > (UINT64_MAX - d) / 10)
      overflow = true;
    else
      value = value * 10 + d;
  }
  if (s == digits)
    return fail(EDOM);
  if (endptr)
    *endptr = const_cast<char *>(s);

  if (negative) {
    if (overflow || value > (uint64_t)INT64_MAX + 1) {
      *error = ERANGE;
      return INT64_MIN;
    }
    *error = -1;
    return (long long)(0 - value);
  }
  if (overflow) {
    *error = ERANGE;
    return -1;
  }
  *error = 0;
  return (long long)value;
}

// The digits are always decimal. A negative radix only makes a negative val print with '-', and 0
// - uval gives the magnitude even for INT64_MIN. Otherwise val is printed as unsigned. Example:
// -45 with radix -10 gives "-45". The result points at the written terminator.
char *longlong10_to_str(long long val, char *dst, int radix)
{
  unsigned long long uval = (unsigned long long)val;
  if (radix < 0 && val < 0) {
    *dst++ = '-';
    uval = 0ULL - uval;
  }
  char buf[24];
  char *p = buf + sizeof buf;
  do {
    *--p = _dig_vec_upper[uval % 10];
    uval /= 10;
  } while (uval != 0);
  size_t n = (size_t)(buf + sizeof buf - p);
  memcpy(dst, p, n);
  dst[n] = '\0';
  return dst + n;
}

namespace {

// The length of the number text [start, end), cut to max characters;
// *error is 1 when it was cut, else 0.  errno is cleared for the
// conversion that follows.
size_t number_text_length(const char *start, const char *end, size_t max, int *error)
{
  errno = 0;
  size_t len = (start && end > start) ? (size_t)(end - start) : 0;
  *error = len > max ? 1 : 0;
  return len > max ? max : len;
}

}  // namespace

double dv_atod(const char *start, const char *end, int *error)
{
  constexpr size_t kMax = 1077;
  char buf[kMax + 1];
  int dummy;
  if (!error)
    error = &dummy;
  // The copy is terminated at end so strtod cannot read past the range. *error is 1 when the text
  // was cut to 1077 characters; an errno set by strtod, such as ERANGE, replaces it.
  size_t len = number_text_length(start, end, kMax, error);
  if (len)
    memcpy(buf, start, len);
  buf[len] = '\0';
  double v = strtod(buf, nullptr);
  if (errno)
    *error = errno;
  return v;
}

long double dv_atold(const char *start, const char *end, int *error)
{
  constexpr size_t kMax = 16448;
  int dummy;
  if (!error)
    error = &dummy;
  size_t len = number_text_length(start, end, kMax, error);
  // The 16448-character limit is too large for the stack, so the copy is on the heap. When
  // allocation fails, *error gets errno or 2 and the result is 0.
  char *buf = (char *)dvci_malloc(len + 1, "dv_atold");
  if (!buf) {
    *error = errno ? errno : 2;
    return 0;
  }
  if (len)
    memcpy(buf, start, len);
  buf[len] = '\0';
  long double v = strtold(buf, nullptr);
  if (errno)
    *error = errno;
  dvci_free(buf);
  return v;
}

// Values outside 0-15 give a blank.
char dv_dec2hex(int value) { return (value >= 0 && value <= 15) ? _dig_vec_upper[value] : ' '; }

int dv_hex2dec(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

/* ---- strings ---- */

char *dv_strdup(const char *text)
{
  if (!text)
    return nullptr;
  size_t n = strlen(text) + 1;
  // The copy comes from dvci_malloc and is released with dvci_free.
  char *p = (char *)dvci_malloc(n, "dv_strdup");
  if (p)
    memcpy(p, text, n);
  return p;
}

const char random_str[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void dvci_get_rand_str(char *dst, size_t count)
{
  if (!dst)
    return;
  struct timeval tv;
  dvci_gettimeofday(&tv, nullptr);
  // Reseeds the process-wide rand() sequence from the current microseconds on every call, so two
  // calls within the same microsecond produce the same text. No terminator is written after the
  // count characters.
  srand((unsigned)tv.tv_usec);
  for (size_t i = 0; i < count; i++)
    dst[i] = random_str[rand() % 62];
}
