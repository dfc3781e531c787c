/*
 * Passes gettimeofday through for C callers and builds a microsecond wall-clock reading from it.
 */
#include "dv_utils.h"

#include <stddef.h>

extern "C" {

int dv_gettimeofday(struct timeval *tv, void *tz)
{
  return gettimeofday(tv, static_cast<struct timezone *>(tz));
}

int64_t get_current_time_us(void)
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The cast widens seconds before multiplying, so large values cannot overflow; e.g. 2 s and 500
  // µs give 2000500.
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

}  // extern "C"
