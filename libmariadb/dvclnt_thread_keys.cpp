// libdvclnt: thread-specific keys.
//
// Thin wrappers over pthread_key_create, pthread_key_delete,
// pthread_getspecific and pthread_setspecific.  They keep no state and take
// no lock; every guarantee is that of the POSIX call.
#include <errno.h>
#include <pthread.h>

#include <type_traits>

#include "mysql.h"

static_assert(std::is_unsigned<pthread_key_t>::value &&
                  sizeof(pthread_key_t) <= sizeof(dv_thread_key_t),
              "a POSIX key must fit the client library's key identifier");

extern "C" {

int dv_create_thread_key(dv_thread_key_t *key, dv_thread_key_destructor destructor)
{
  if (key == nullptr)
    return EINVAL;
  pthread_key_t k;
  int rc = pthread_key_create(&k, destructor);
  if (rc == 0)
    *key = static_cast<dv_thread_key_t>(k);
  return rc;
}

int dv_delete_thread_key(dv_thread_key_t key)
{
  return pthread_key_delete(static_cast<pthread_key_t>(key));
}

void *dv_get_thread_key(dv_thread_key_t key)
{
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}

int dv_set_thread_key(dv_thread_key_t key, const void *value)
{
  return pthread_setspecific(static_cast<pthread_key_t>(key), value);
}

}  // extern "C"
