/*
 * Forwards each mutex and read-write lock call straight to its pthread counterpart. Read-write
 * locks always get default attributes, while a mutex takes the caller's attributes, or the
 * defaults when null.
 */
#include "dv_rwlock.h"

extern "C" {

int dv_mutex_init(dv_mutex_t *m, const dv_mutexattr_t *attr) { return pthread_mutex_init(m, attr); }
int dv_mutex_lock(dv_mutex_t *m) { return pthread_mutex_lock(m); }
// Returns EBUSY instead of blocking when the mutex is already held.
int dv_mutex_trylock(dv_mutex_t *m) { return pthread_mutex_trylock(m); }
int dv_mutex_unlock(dv_mutex_t *m) { return pthread_mutex_unlock(m); }
int dv_mutex_destroy(dv_mutex_t *m) { return pthread_mutex_destroy(m); }

int dv_rw_init(dv_rw_lock_t *l) { return pthread_rwlock_init(l, nullptr); }
int dv_rw_destroy(dv_rw_lock_t *l) { return pthread_rwlock_destroy(l); }
int dv_rw_rdlock(dv_rw_lock_t *l) { return pthread_rwlock_rdlock(l); }
int dv_rw_tryrdlock(dv_rw_lock_t *l) { return pthread_rwlock_tryrdlock(l); }
int dv_rw_wrlock(dv_rw_lock_t *l) { return pthread_rwlock_wrlock(l); }
int dv_rw_trywrlock(dv_rw_lock_t *l) { return pthread_rwlock_trywrlock(l); }
// One unlock call releases either a read hold or a write hold.
int dv_rw_unlock(dv_rw_lock_t *l) { return pthread_rwlock_unlock(l); }

}  // extern "C"
