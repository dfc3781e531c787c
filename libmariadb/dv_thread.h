/* Thread wrappers of the client library's portability layer.
 * Each call hands its arguments to the POSIX call of the same meaning and
 * returns that call's result unchanged (0 or an error number). */
#ifndef DV_THREAD_H
#define DV_THREAD_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long dv_thread_t;
typedef pthread_attr_t dv_thread_attr_t;
typedef int dv_thread_once_t;
typedef void *(*dv_start_routine)(void *);

typedef struct st_dv_thread_handle {
  dv_thread_t thread;
} dv_thread_handle;

dv_thread_t dv_thread_self(void);
int dv_thread_equal(dv_thread_t a, dv_thread_t b);
int dv_thread_attr_init(dv_thread_attr_t *attr);
int dv_thread_attr_destroy(dv_thread_attr_t *attr);
int dv_thread_attr_setstacksize(dv_thread_attr_t *attr, size_t size);
int dv_thread_attr_setdetachstate(dv_thread_attr_t *attr, int state);
int dv_thread_attr_getstacksize(dv_thread_attr_t *attr, size_t *size);
int dv_thread_yield(void);
int dv_thread_once(dv_thread_once_t *once, void (*routine)(void));
int dv_thread_create(dv_thread_handle *handle, const dv_thread_attr_t *attr,
                     dv_start_routine routine, void *arg);
int dv_thread_join(dv_thread_handle *handle, void **result);
int dv_thread_cancel(dv_thread_handle *handle);
void dv_thread_exit(void *result) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
#endif
