/* Mutex and read-write lock wrappers: each returns the wrapped
 * pthread call's result unchanged. */
#ifndef DV_RWLOCK_H
#define DV_RWLOCK_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

/* These are the pthread types themselves, so the condition wrappers can pass a dv_mutex_t straight
   to pthread calls. */
typedef pthread_mutex_t dv_mutex_t;
typedef pthread_mutexattr_t dv_mutexattr_t;
typedef pthread_rwlock_t dv_rw_lock_t;

int dv_mutex_init(dv_mutex_t *m, const dv_mutexattr_t *attr);
int dv_mutex_lock(dv_mutex_t *m);
int dv_mutex_trylock(dv_mutex_t *m);
int dv_mutex_unlock(dv_mutex_t *m);
int dv_mutex_destroy(dv_mutex_t *m);

/* Takes no attributes; every read-write lock is made with the pthread defaults. */
int dv_rw_init(dv_rw_lock_t *l);
int dv_rw_destroy(dv_rw_lock_t *l);
int dv_rw_rdlock(dv_rw_lock_t *l);
int dv_rw_tryrdlock(dv_rw_lock_t *l);
int dv_rw_wrlock(dv_rw_lock_t *l);
int dv_rw_trywrlock(dv_rw_lock_t *l);
int dv_rw_unlock(dv_rw_lock_t *l);

#ifdef __cplusplus
}
#endif
#endif
