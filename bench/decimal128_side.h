// The _Decimal128 side of the number-format benchmark (a C file: the
// decimal type is the C compiler's).
#ifndef DECIMAL128_SIDE_H
#define DECIMAL128_SIDE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// decimal128_chain()
//   Reads the decimal texts a and b ([-]digits[.digits], at most 34
//   digits), computes (a + b) x b and writes its plain text into out (room
//   for 80 characters, no terminator).  Returns the text's length, or -1.
int decimal128_chain(const char *a, size_t alen, const char *b, size_t blen, char *out);

#ifdef __cplusplus
}
#endif

#endif
