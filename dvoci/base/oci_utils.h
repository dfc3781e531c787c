// Shared text and number helpers and the error-code prefixes.
//
// Error prefixes: a server-style prefix ("DVE" or "ORA") and a client-side
// prefix ("DVCI" or "OCI"), chosen once per process from
// DVCI_ERROR_CODE_PREFIX: a value whose first three characters are "ORA"
// in any case gives "ORA"/"OCI", anything else "DVE"/"DVCI".
#ifndef OCI_UTILS_H
#define OCI_UTILS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error-code prefixes ---- */

// Chooses the prefixes on the first call of the process (thread-safe);
// later calls do nothing.
void dvci_code_prefix_init(void);
// The server-style prefix, "DVE" or "ORA"; never NULL.
const char *dvci_ora_prefix(void);
// The client-side prefix, "DVCI" or "OCI"; never NULL.
const char *dvci_oci_prefix(void);

/* ---- character sets ---- */

typedef enum OCICharsetType {
  OCI_CHARSET_UTF8 = 0,
  OCI_CHARSET_GBK = 1,
  OCI_CHARSET_GB18030 = 2,
  OCI_CHARSET_UTF16 = 3
} OCICharsetType;

// Byte length of the character whose first byte is at p, given the bytes
// remaining from p.  0 marks a byte that cannot start a character here
// (UTF-8 continuation byte, lone GB18030 lead byte), -1 an invalid one.
// None checks that `remaining` covers the answer; getByteAndChar does.
int getByteNumByUTF8(const unsigned char *p, size_t remaining);
int getByteNumByGBK(const unsigned char *p, size_t remaining);
int getByteNumByGB18030(const unsigned char *p, size_t remaining);
// Big-endian UTF-16: 4 for a surrogate lead unit, 2 otherwise.
int getByteNumByUTF16(const unsigned char *p, size_t remaining);
// The kind's function's answer; -1 for an unknown kind.
int getByteNum(const unsigned char *p, size_t remaining, int charset);
// Counts the whole characters of text[0, len): *bytes gets the bytes they
// cover, *chars their number.  Stops (0) at a byte that cannot start a
// character or at a character cut by the end; -1 on an invalid character.
int getByteAndChar(const unsigned char *text, size_t len, int charset, size_t *bytes,
                   size_t *chars);

/* ---- numbers in text ---- */

extern const char _dig_vec_upper[];
extern const char _dig_vec_lower[];

// Decimal text to a 64-bit value.  The text is [nptr, *endptr) when endptr
// is given, else up to the NUL.  *error: 0 (non-negative), -1 (negative),
// 33 (no number; *endptr = nptr), 34 (out of range).  Values up to
// 18446744073709551615 come back as the same 64-bit pattern.  *endptr gets
// the position after the last digit.
long long my_strtoll10(const char *nptr, char **endptr, int *error);
// Writes val in decimal (signed when radix < 0, else unsigned) and a NUL;
// returns the position of the NUL.
char *longlong10_to_str(long long val, char *dst, int radix);
// strtod / strtold of the text [start, end).  *error: 0, 1 when the text was
// longer than the limit (1077 / 16448 characters) and was cut, errno when
// the conversion set it, 2 when dv_atold could not allocate its copy.
double dv_atod(const char *start, const char *end, int *error);
long double dv_atold(const char *start, const char *end, int *error);

// Upper-case hex digit for 0 to 15, ' ' otherwise.
char dv_dec2hex(int value);
// 0 to 15 for a hex digit in either case, -1 otherwise.
int dv_hex2dec(char c);

/* ---- strings ---- */

// Copy from dvci_malloc (release with dvci_free); NULL for NULL or when
// memory is short.
char *dv_strdup(const char *text);

// The 62 characters random names are made of.
extern const char random_str[];
// Reseeds the C generator from the clock's microseconds and writes count
// characters of random_str to dst (no terminator).
void dvci_get_rand_str(char *dst, size_t count);

#ifdef __cplusplus
}

#include <string.h>

#include "oratypes.h"

namespace dvoci {

// read_at<T>()
//   The T stored at base + offset, read byte by byte (no alignment
//   needed).
template <class T> T read_at(const void *base, size_t offset) noexcept
{
  T v;
  memcpy(&v, static_cast<const unsigned char *>(base) + offset, sizeof v);
  return v;
}

// A value led by its length word: VCS and VBI carry a 2-byte word, LVC and
// LVB a 4-byte one, then the bytes the word counts.
struct Prefixed {
  const ub1 *bytes;  // the bytes after the word
  ub4 count;         // as many as the word says
};

// read_prefixed()
//   The value at v whose length word is `word` bytes (2 or 4).  The word is
//   taken as it stands: whether its count fits the buffer is the caller's
//   check (bind::value_fits for an ordinary bind).
inline Prefixed read_prefixed(const ub1 *v, ub4 word) noexcept
{
  return {v + word, word == 4 ? read_at<ub4>(v, 0) : read_at<ub2>(v, 0)};
}

}  // namespace dvoci
#endif
#endif
