/*
 * Wraps pthread thread calls. The static asserts let dv_thread_t and dv_thread_once_t stand in for
 * pthread_t and pthread_once_t through casts. A handle stores the id that create fills in and that
 * join and cancel read back.
 */
#include "dv_thread.h"

#include <sched.h>

static_assert(sizeof(pthread_t) == sizeof(dv_thread_t), "thread id is a pthread_t");
static_assert(sizeof(pthread_once_t) == sizeof(dv_thread_once_t), "once word is a pthread_once_t");

extern "C" {

dv_thread_t dv_thread_self(void) { return (dv_thread_t)pthread_self(); }

int dv_thread_equal(dv_thread_t a, dv_thread_t b) { return a == b ? 1 : 0; }

int dv_thread_attr_init(dv_thread_attr_t *attr) { return pthread_attr_init(attr); }

int dv_thread_attr_destroy(dv_thread_attr_t *attr) { return pthread_attr_destroy(attr); }

int dv_thread_attr_setstacksize(dv_thread_attr_t *attr, size_t size)
{
  return pthread_attr_setstacksize(attr, size);
}

int dv_thread_attr_setdetachstate(dv_thread_attr_t *attr, int state)
{
  return pthread_attr_setdetachstate(attr, state);
}

int dv_thread_attr_getstacksize(dv_thread_attr_t *attr, size_t *size)
{
  return pthread_attr_getstacksize(attr, size);
}

int dv_thread_yield(void) { return sched_yield(); }

int dv_thread_once(dv_thread_once_t *once, void (*routine)(void))
{
  // The once word is reinterpreted as a pthread_once_t, so routine runs at most once across all
  // callers sharing that word.
  return pthread_once(reinterpret_cast<pthread_once_t *>(once), routine);
}

int dv_thread_create(dv_thread_handle *handle, const dv_thread_attr_t *attr,
                     dv_start_routine routine, void *arg)
{
  pthread_t t;
  int rc = pthread_create(&t, attr, routine, arg);
  // On failure the handle is left as it was, so its thread field holds no new id after a non-zero
  // return.
  if (rc == 0)
    handle->thread = (dv_thread_t)t;
  return rc;
}

int dv_thread_join(dv_thread_handle *handle, void **result)
{
  return pthread_join((pthread_t)handle->thread, result);
}

int dv_thread_cancel(dv_thread_handle *handle) { return pthread_cancel((pthread_t)handle->thread); }

// Ends the calling thread; result is what a join on it receives.
void dv_thread_exit(void *result) { pthread_exit(result); }

}  // extern "C"
