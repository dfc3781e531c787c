/*
 * Thin wrappers over pthread condition variables, plus a timed wait that turns a relative wait in
 * microseconds into the absolute deadline that pthread_cond_timedwait expects.
 */
#include "dv_cond.h"

#include <sys/time.h>

extern "C" {

int dv_cond_init(dv_cond_t *c) { return pthread_cond_init(c, nullptr); }
int dv_cond_destroy(dv_cond_t *c) { return pthread_cond_destroy(c); }
int dv_cond_signal(dv_cond_t *c) { return pthread_cond_signal(c); }
int dv_cond_broadcast(dv_cond_t *c) { return pthread_cond_broadcast(c); }
int dv_cond_wait(dv_cond_t *c, dv_mutex_t *m) { return pthread_cond_wait(c, m); }

int dv_cond_timedwait(dv_cond_t *c, dv_mutex_t *m, const struct timespec *deadline)
{
  return pthread_cond_timedwait(c, m, deadline);
}

int dv_cond_timedwait_us(dv_cond_t *c, dv_mutex_t *m, uint64_t wait_us)
{
  struct timeval now;
  // Wall-clock time is read because the condition is made with default attributes, which measure
  // deadlines on the realtime clock.
  gettimeofday(&now, nullptr);
  // Example: now is 5 s 900000 us and the wait is 200000 us, so total is 6100000 us and the
  // deadline is 6 s 100000000 ns.
  uint64_t total = (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_usec + wait_us;
  struct timespec deadline;
  deadline.tv_sec = (time_t)(total / 1000000u);
  deadline.tv_nsec = (long)((total % 1000000u) * 1000u);
  return pthread_cond_timedwait(c, m, &deadline);
}

}  // extern "C"
