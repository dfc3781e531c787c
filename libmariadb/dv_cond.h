/* Condition-variable wrappers.  Deadlines are absolute wall-clock times. */
#ifndef DV_COND_H
#define DV_COND_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "dv_rwlock.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef pthread_cond_t dv_cond_t;

int dv_cond_init(dv_cond_t *c);
int dv_cond_destroy(dv_cond_t *c);
int dv_cond_signal(dv_cond_t *c);
int dv_cond_broadcast(dv_cond_t *c);
int dv_cond_wait(dv_cond_t *c, dv_mutex_t *m);
int dv_cond_timedwait(dv_cond_t *c, dv_mutex_t *m, const struct timespec *deadline);
/* Waits at most wait_us microseconds from now; ETIMEDOUT when that passes. */
int dv_cond_timedwait_us(dv_cond_t *c, dv_mutex_t *m, uint64_t wait_us);

#ifdef __cplusplus
}
#endif
#endif
