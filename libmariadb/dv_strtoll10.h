/* Decimal text to a signed 64-bit integer. */
#ifndef DV_STRTOLL10_H
#define DV_STRTOLL10_H

#ifdef __cplusplus
extern "C" {
#endif

/* Converts the decimal text at nptr (leading white space and a sign
 * allowed).  When endptr and *endptr are given, the conversion stops at
 * *endptr at the latest; the text is left as it was.  *endptr receives the
 * position where the conversion stopped, *error 0 or ERANGE (the result is
 * then LLONG_MAX or LLONG_MIN). */
long long strtoll10(const char *nptr, char **endptr, int *error);

#ifdef __cplusplus
}
#endif
#endif
