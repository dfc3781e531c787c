/* Clock wrappers of the portability layer. */
#ifndef DV_UTILS_H
#define DV_UTILS_H

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

int dv_gettimeofday(struct timeval *tv, void *tz);
/* Wall clock in microseconds: seconds * 1000000 + microseconds. */
int64_t get_current_time_us(void);

#ifdef __cplusplus
}
#endif
#endif
