/*
 * Parses decimal text with strtoll, bounding it by writing a temporary terminator at *endptr and
 * restoring that byte afterwards; only ERANGE is reported, and the caller's errno is kept.
 */
#include "dv_strtoll10.h"

#include <errno.h>
#include <stdlib.h>

extern "C" long long strtoll10(const char *nptr, char **endptr, int *error)
{
  char *limit = endptr ? *endptr : nullptr;
  char saved = 0;
  if (limit) {
    saved = *limit;
    *limit = '\0';
  }
  char *stop = nullptr;
  int saved_errno = errno;
  errno = 0;
  long long value = strtoll(nptr, &stop, 10);
  int err = errno == ERANGE ? ERANGE : 0;
  errno = saved_errno;
  if (limit)
    *limit = saved;
  if (endptr)
    *endptr = stop;
  if (error)
    *error = err;
  return value;
}
