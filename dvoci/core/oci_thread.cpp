// OCIThread: portable mutexes, thread-specific keys, thread ids, thread
// handles and thread creation and join for applications, over the
// client library's thread wrappers.  The library itself uses none of them.
//
// Every call takes a context handle (an environment or a session; only its
// type is looked at, except by OCIThreadInit and OCIThreadTerm) and an
// error handle.  A NULL or mistyped context or error handle, or a NULL
// pointer that the call dereferences, gives OCI_INVALID_HANDLE and touches
// nothing.  Recorded failures carry number 602 and a plain text;
// OCIThreadTerm records 30135.
//
// Locks: none of the library's; the mutexes and keys behave as the POSIX
// objects behind them.
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_session_handle.h"

struct OCIThreadMutex {
  dv_mutex_t mutex;
};

struct OCIThreadKey {
  dv_thread_key_t key;  // the client library's key identifier
};

struct OCIThreadId {
  dv_thread_t id;
  boolean isNULL;
};

struct OCIThreadHandle {
  dv_thread_handle handle;  // thread 0: no thread (fresh, or already joined)
};

namespace dvoci {
namespace thread {

namespace {

constexpr sb4 kThreadOpFails = 30135;

// The body and argument of a thread started by OCIThreadCreate.  The
// record belongs to the new thread, which frees it before the body runs.
struct StartRecord {
  void (*start)(void *);
  void *arg;
};

void *run_start(void *p)
{
  StartRecord rec = *static_cast<StartRecord *>(p);
  dvci_free(p);
  rec.start(rec.arg);
  return nullptr;
}

// The context's is_init_thread_context flag (an environment or a session).
boolean &init_flag(void *hndl)
{
  if (handle_is(hndl, OCI_HTYPE_ENV))
    return static_cast<OCIEnv *>(hndl)->is_init_thread_context;
  return static_cast<OCISession *>(hndl)->is_init_thread_context;
}

}  // namespace

// enter()
//   The checks every OCIThread call opens with: the context handle is an
//   environment or a session, err is an error handle, and every pointer in
//   `need` is not NULL.  Returns: true when the call may go on.
bool enter(ApiCall &call, void *hndl, OCIError *err, std::initializer_list<const void *> need)
{
  if (!handle_is(hndl, OCI_HTYPE_ENV) && !handle_is(hndl, OCI_HTYPE_SESSION))
    return false;
  for (const void *p : need)
    if (p == nullptr)
      return false;
  return call.enter(hndl, 0, err, ErrHp::Required, Lock::None);
}

sword init(void *hndl)
{
  init_flag(hndl) = TRUE;
  return OCI_SUCCESS;
}

sword term(void *hndl, OCIError *err)
{
  if (init_flag(hndl))
    return OCI_SUCCESS;
  return dvci_error_ora(err, kThreadOpFails, "OCI Thread operation fails");
}

sword mutex_init(OCIError *err, OCIThreadMutex **mutex)
{
  auto *m = static_cast<OCIThreadMutex *>(dvci_malloc(sizeof(OCIThreadMutex), "OCIThreadMutex"));
  if (m == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIThreadMutexInit");
    return OCI_ERROR;
  }
  if (dv_mutex_init(&m->mutex, nullptr) != 0) {
    dvci_free(m);
    return dvci_error_internal(err, "OCIThreadMutexInit init mutex error");
  }
  *mutex = m;
  return OCI_SUCCESS;
}

sword mutex_destroy(OCIError *err, OCIThreadMutex **mutex)
{
  if (dv_mutex_destroy(&(*mutex)->mutex) != 0)
    return dvci_error_internal(err, "OCIThreadMutexDestroy destroy mutex error");
  dvci_free(*mutex);
  *mutex = nullptr;
  return OCI_SUCCESS;
}

sword mutex_acquire(OCIError *err, OCIThreadMutex &mutex)
{
  if (dv_mutex_lock(&mutex.mutex) != 0)
    return dvci_error_internal(err, "OCIThreadMutexAcquire acquire mutex error");
  return OCI_SUCCESS;
}

sword mutex_release(OCIError *err, OCIThreadMutex &mutex)
{
  if (dv_mutex_unlock(&mutex.mutex) != 0)
    return dvci_error_internal(err, "OCIThreadMutexRelease unlock mutex error");
  return OCI_SUCCESS;
}

sword key_init(OCIThreadKey **key, OCIThreadKeyDestFunc destructor)
{
  auto *k = static_cast<OCIThreadKey *>(dvci_malloc(sizeof(OCIThreadKey), "OCIThreadKey"));
  if (k == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIThreadKeyInit");
    return OCI_ERROR;
  }
  if (dv_create_thread_key(&k->key, destructor) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIThreadKeyCreate create key error");
    dvci_free(k);
    return OCI_ERROR;
  }
  *key = k;
  return OCI_SUCCESS;
}

// Deletes the key and frees its record; the caller's pointer is left as
// it is.  A failed delete keeps the record.
sword key_destroy(OCIThreadKey *key)
{
  if (dv_delete_thread_key(key->key) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIThreadKeyDestroy delete key error");
    return OCI_ERROR;
  }
  dvci_free(key);
  return OCI_SUCCESS;
}

sword key_set(OCIError *err, const OCIThreadKey &key, void *value)
{
  if (dv_set_thread_key(key.key, value) != 0)
    return dvci_error_internal(err, "OCIThreadKeySet set value error");
  return OCI_SUCCESS;
}

sword id_init(OCIThreadId **tid)
{
  auto *t = static_cast<OCIThreadId *>(dvci_malloc(sizeof(OCIThreadId), "OCIThreadId"));
  if (t == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIThreadIdInit");
    return OCI_ERROR;
  }
  t->id = 0;
  t->isNULL = FALSE;
  *tid = t;
  return OCI_SUCCESS;
}

// 1 when both ids are null, 0 when exactly one is, else whether the two
// thread ids are the same.
boolean id_same(const OCIThreadId &a, const OCIThreadId &b)
{
  if (a.isNULL || b.isNULL)
    return a.isNULL && b.isNULL ? TRUE : FALSE;
  return dv_thread_equal(a.id, b.id) ? TRUE : FALSE;
}

sword hnd_init(OCIThreadHandle **thnd)
{
  auto *h = static_cast<OCIThreadHandle *>(dvci_malloc(sizeof(OCIThreadHandle), "OCIThreadHandle"));
  if (h == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIThreadHndInit");
    return OCI_ERROR;
  }
  memset(h, 0, sizeof *h);
  *thnd = h;
  return OCI_SUCCESS;
}

// create()
//   Starts start(arg) on a new thread.  Its id goes into tid and thnd when
//   they are given.  Without a handle nobody can join the thread, so it is
//   started detached and its resources go back when it ends.
sword create(OCIError *err, void (*start)(void *), void *arg, OCIThreadId *tid,
             OCIThreadHandle *thnd)
{
  auto *rec = static_cast<StartRecord *>(dvci_malloc(sizeof(StartRecord), "OCIThreadCreate"));
  if (rec == nullptr)
    return dvci_error_internal(err, "OCIThreadCreate fail to create thread");
  rec->start = start;
  rec->arg = arg;
  dv_thread_handle h = {0};
  int rc;
  if (thnd != nullptr) {
    rc = dv_thread_create(&h, nullptr, run_start, rec);
  } else {
    dv_thread_attr_t attr;
    rc = dv_thread_attr_init(&attr);
    if (rc == 0) {
      rc = dv_thread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      if (rc == 0)
        rc = dv_thread_create(&h, &attr, run_start, rec);
      dv_thread_attr_destroy(&attr);
    }
  }
  if (rc != 0) {
    dvci_free(rec);
    return dvci_error_internal(err, "OCIThreadCreate fail to create thread");
  }
  if (tid != nullptr) {
    tid->id = h.thread;
    tid->isNULL = FALSE;
  }
  if (thnd != nullptr)
    thnd->handle = h;
  return OCI_SUCCESS;
}

// join()
//   Waits for the thread of the handle; its result is discarded.  A handle
//   that holds no thread (never created, or already joined) is refused
//   rather than handed to the system.
sword join(OCIError *err, OCIThreadHandle &thnd)
{
  if (thnd.handle.thread == 0 || dv_thread_join(&thnd.handle, nullptr) != 0)
    return dvci_error_internal(err, "OCIThreadJoin fail to join thread");
  thnd.handle.thread = 0;
  return OCI_SUCCESS;
}

}  // namespace thread
}  // namespace dvoci

using dvoci::ApiCall;
namespace thr = dvoci::thread;

/* ---- exported calls ---- */

static void thread_process_init(void)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "This function is a empty funciton");
}

extern "C" void OCIThreadProcessInit(void)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadProcessInit");
  call.run([&] {
    thread_process_init();
    return OCI_SUCCESS;
  });
}

// OCIThreadInit()
//   Marks the context as initialised for OCIThread.  0, or -2.
extern "C" sword OCIThreadInit(void *hndl, OCIError *err)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadInit with param hndl %p err %p", hndl,
                (void *)err);
  if (!thr::enter(call, hndl, err, {}))
    return call.rc();
  return call.run([&] { return thr::init(hndl); });
}

// OCIThreadTerm()
//   0 when OCIThreadInit was called on the context (it stays so); else -1
//   with 30135 recorded.
extern "C" sword OCIThreadTerm(void *hndl, OCIError *err)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadTerm with param hndl %p err %p", hndl,
                (void *)err);
  if (!thr::enter(call, hndl, err, {}))
    return call.rc();
  return call.run([&] { return thr::term(hndl, err); });
}

// OCIThreadIsMulti()
//   Always TRUE: threads are always available.
static boolean thread_is_multi(void)
{
  DVCI_LOG(LOG_LEVEL_WARN, "OCIThreadIsMulti is a empty function ");
  return TRUE;
}

extern "C" boolean OCIThreadIsMulti(void)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIsMulti");
  return call.value(boolean{0}, [&] { return thread_is_multi(); });
}

// OCIThreadMutexInit()
//   *mutex = a new unlocked mutex (default attributes).  -1 when memory is
//   short (nothing recorded) or the mutex cannot be made (602).
extern "C" sword OCIThreadMutexInit(void *hndl, OCIError *err, OCIThreadMutex **mutex)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadMutexInit with param hndl %p err %p mutex %p",
                hndl, (void *)err, (void *)mutex);
  if (!thr::enter(call, hndl, err, {mutex}))
    return call.rc();
  return call.run([&] { return thr::mutex_init(err, mutex); });
}

// OCIThreadMutexDestroy()
//   Destroys and frees *mutex and sets it to NULL.  A mutex that cannot be
//   destroyed (held) gives -1 with 602 and stays as it is.
extern "C" sword OCIThreadMutexDestroy(void *hndl, OCIError *err, OCIThreadMutex **mutex)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadMutexDestroy with param hndl %p err %p mutex %p", hndl,
                (void *)err, (void *)mutex);
  if (!thr::enter(call, hndl, err, {mutex, mutex ? *mutex : nullptr}))
    return call.rc();
  return call.run([&] { return thr::mutex_destroy(err, mutex); });
}

extern "C" sword OCIThreadMutexAcquire(void *hndl, OCIError *err, OCIThreadMutex *mutex)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadMutexAcquire with param hndl %p err %p mutex %p", hndl,
                (void *)err, (void *)mutex);
  if (!thr::enter(call, hndl, err, {mutex}))
    return call.rc();
  return call.run([&] { return thr::mutex_acquire(err, *mutex); });
}

extern "C" sword OCIThreadMutexRelease(void *hndl, OCIError *err, OCIThreadMutex *mutex)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadMutexRelease with param hndl %p err %p mutex %p", hndl,
                (void *)err, (void *)mutex);
  if (!thr::enter(call, hndl, err, {mutex}))
    return call.rc();
  return call.run([&] { return thr::mutex_release(err, *mutex); });
}

// OCIThreadKeyInit()
//   *key = a new key; destFn (may be NULL) receives a thread's non-NULL
//   value when that thread ends.  -1 when it cannot be made (logged only).
extern "C" sword OCIThreadKeyInit(void *hndl, OCIError *err, OCIThreadKey **key,
                                  OCIThreadKeyDestFunc destFn)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadKeyInit with param hndl %p err %p key %p destFn %p", hndl,
                (void *)err, (void *)key, reinterpret_cast<void *>(destFn));
  if (!thr::enter(call, hndl, err, {key}))
    return call.rc();
  return call.run([&] { return thr::key_init(key, destFn); });
}

// OCIThreadKeyDestroy()
//   Deletes the key and frees it; *key is left as it is.  -1 when the key
//   cannot be deleted (logged only).
extern "C" sword OCIThreadKeyDestroy(void *hndl, OCIError *err, OCIThreadKey **key)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadKeyDestroy with param hndl %p err %p key %p",
                hndl, (void *)err, (void *)key);
  if (!thr::enter(call, hndl, err, {key, key ? *key : nullptr}))
    return call.rc();
  return call.run([&] { return thr::key_destroy(*key); });
}

// OCIThreadKeyGet()
//   *pValue = the calling thread's value of the key, NULL when it set none.
extern "C" sword OCIThreadKeyGet(void *hndl, OCIError *err, OCIThreadKey *key, void **pValue)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadKeyGet with param hndl %p err %p key %p pValue %p", hndl,
                (void *)err, (void *)key, (void *)pValue);
  if (!thr::enter(call, hndl, err, {key, pValue}))
    return call.rc();
  return call.run([&] {
    *pValue = dv_get_thread_key(key->key);
    return OCI_SUCCESS;
  });
}

extern "C" sword OCIThreadKeySet(void *hndl, OCIError *err, OCIThreadKey *key, void *value)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadKeySet with param hndl %p err %p key %p value %p", hndl,
                (void *)err, (void *)key, value);
  if (!thr::enter(call, hndl, err, {key}))
    return call.rc();
  return call.run([&] { return thr::key_set(err, *key, value); });
}

// OCIThreadIdInit()
//   *tid = a new id: thread 0, not null.  -1 when memory is short.
extern "C" sword OCIThreadIdInit(void *hndl, OCIError *err, OCIThreadId **tid)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdInit with param hndl %p err %p tid %p",
                hndl, (void *)err, (void *)tid);
  if (!thr::enter(call, hndl, err, {tid}))
    return call.rc();
  return call.run([&] { return thr::id_init(tid); });
}

// OCIThreadIdDestroy()
//   Frees *tid; the pointer is left as it is.
extern "C" sword OCIThreadIdDestroy(void *hndl, OCIError *err, OCIThreadId **tid)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdDestroy with param hndl %p err %p tid %p",
                hndl, (void *)err, (void *)tid);
  if (!thr::enter(call, hndl, err, {tid, tid ? *tid : nullptr}))
    return call.rc();
  return call.run([&] {
    dvci_free(*tid);
    return OCI_SUCCESS;
  });
}

extern "C" sword OCIThreadIdSet(void *hndl, OCIError *err, OCIThreadId *tidDest,
                                OCIThreadId *tidSrc)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdSet with param hndl %p err %p tidDest %p tidSrc %p", hndl,
                (void *)err, (void *)tidDest, (void *)tidSrc);
  if (!thr::enter(call, hndl, err, {tidDest, tidSrc}))
    return call.rc();
  return call.run([&] {
    *tidDest = *tidSrc;
    return OCI_SUCCESS;
  });
}

extern "C" sword OCIThreadIdSetNull(void *hndl, OCIError *err, OCIThreadId *tid)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdSetNull with param hndl %p err %p tid %p",
                hndl, (void *)err, (void *)tid);
  if (!thr::enter(call, hndl, err, {tid}))
    return call.rc();
  return call.run([&] {
    tid->isNULL = TRUE;
    return OCI_SUCCESS;
  });
}

// OCIThreadIdGet()
//   *tid = the calling thread's id (not null).
extern "C" sword OCIThreadIdGet(void *hndl, OCIError *err, OCIThreadId *tid)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdGet with param hndl %p err %p tid %p", hndl,
                (void *)err, (void *)tid);
  if (!thr::enter(call, hndl, err, {tid}))
    return call.rc();
  return call.run([&] {
    tid->id = dv_thread_self();
    tid->isNULL = FALSE;
    return OCI_SUCCESS;
  });
}

extern "C" sword OCIThreadIdSame(void *hndl, OCIError *err, OCIThreadId *tid1, OCIThreadId *tid2,
                                 boolean *result)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdSame with param hndl %p err %p tid1 %p tid2 %p result %p",
                hndl, (void *)err, (void *)tid1, (void *)tid2, (void *)result);
  if (!thr::enter(call, hndl, err, {tid1, tid2, result}))
    return call.rc();
  return call.run([&] {
    *result = thr::id_same(*tid1, *tid2);
    return OCI_SUCCESS;
  });
}

extern "C" sword OCIThreadIdNull(void *hndl, OCIError *err, OCIThreadId *tid, boolean *result)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadIdNull with param hndl %p err %p tid %p result %p", hndl,
                (void *)err, (void *)tid, (void *)result);
  if (!thr::enter(call, hndl, err, {tid, result}))
    return call.rc();
  return call.run([&] {
    *result = tid->isNULL ? TRUE : FALSE;
    return OCI_SUCCESS;
  });
}

// OCIThreadHndInit()
//   *thnd = a new handle holding no thread.  -1 when memory is short.
extern "C" sword OCIThreadHndInit(void *hndl, OCIError *err, OCIThreadHandle **thnd)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadHndInit with param hndl %p err %p thnd %p",
                hndl, (void *)err, (void *)thnd);
  if (!thr::enter(call, hndl, err, {thnd}))
    return call.rc();
  return call.run([&] { return thr::hnd_init(thnd); });
}

// OCIThreadHndDestroy()
//   Frees *thnd and sets it to NULL (the thread itself is not touched).
extern "C" sword OCIThreadHndDestroy(void *hndl, OCIError *err, OCIThreadHandle **thnd)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadHndDestroy with param hndl %p err %p thnd %p", hndl,
                (void *)err, (void *)thnd);
  if (!thr::enter(call, hndl, err, {thnd, thnd ? *thnd : nullptr}))
    return call.rc();
  return call.run([&] {
    dvci_free(*thnd);
    *thnd = nullptr;
    return OCI_SUCCESS;
  });
}

// OCIThreadCreate()
//   Runs start(arg) on a new thread; tid and tHnd (each may be NULL)
//   receive its id.  -1 with 602 when the thread cannot be started.
extern "C" sword OCIThreadCreate(void *hndl, OCIError *err, void (*start)(void *), void *arg,
                                 OCIThreadId *tid, OCIThreadHandle *tHnd)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadCreate with param hndl %p err %p start %p arg %p tid %p "
                "tHnd %p",
                hndl, (void *)err, reinterpret_cast<void *>(start), arg, (void *)tid, (void *)tHnd);
  if (!thr::enter(call, hndl, err, {reinterpret_cast<const void *>(start)}))
    return call.rc();
  return call.run([&] { return thr::create(err, start, arg, tid, tHnd); });
}

// OCIThreadJoin()
//   Waits until the handle's thread has ended.  -1 with 602 when it cannot
//   be joined (no thread, already joined, the calling thread itself).
extern "C" sword OCIThreadJoin(void *hndl, OCIError *err, OCIThreadHandle *tHnd)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadJoin with param hndl %p err %p tHnd %p", hndl,
                (void *)err, (void *)tHnd);
  if (!thr::enter(call, hndl, err, {tHnd}))
    return call.rc();
  return call.run([&] { return thr::join(err, *tHnd); });
}

// OCIThreadClose()
//   Checks its arguments only: the thread is neither detached nor freed.
extern "C" sword OCIThreadClose(void *hndl, OCIError *err, OCIThreadHandle *tHnd)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadClose with param hndl %p err %p tHnd %p",
                hndl, (void *)err, (void *)tHnd);
  if (!thr::enter(call, hndl, err, {tHnd}))
    return call.rc();
  return OCI_SUCCESS;
}

// OCIThreadHandleGet()
//   tHnd = the calling thread.
extern "C" sword OCIThreadHandleGet(void *hndl, OCIError *err, OCIThreadHandle *tHnd)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIThreadHandleGet with param hndl %p err %p tHnd %p", hndl,
                (void *)err, (void *)tHnd);
  if (!thr::enter(call, hndl, err, {tHnd}))
    return call.rc();
  return call.run([&] {
    tHnd->handle.thread = dv_thread_self();
    return OCI_SUCCESS;
  });
}
