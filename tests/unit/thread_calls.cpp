// OCIThread: the checks every call opens with, OCIThreadInit/Term, mutual
// exclusion between threads, thread-specific keys and their destructors,
// thread ids, and thread creation and join.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oci.h"
#include "offline_handles.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"

namespace {

class ThreadCalls : public dvtest::OfflineHandles
{
protected:
  void SetUp() override
  {
    // ASSERT_NO_FATAL_FAILURE ends SetUp here if the base SetUp failed, so no session is allocated
    // on a broken environment and the test body does not run.
    ASSERT_NO_FATAL_FAILURE(OfflineHandles::SetUp());
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&usr, OCI_HTYPE_SESSION, 0, nullptr), 0);
  }

  // A second valid context for OCIThread calls, next to env, and a handle of the wrong type
  // wherever an error handle is expected.
  OCISession *usr = nullptr;
};

/* ---- the common checks ---- */

using Call = std::function<sword(void *ctx, OCIError *err)>;
// One row per OCIThread call. The context and error handle are parameters, so the same row can be
// run with each bad pair while its other arguments stay fixed.
struct CheckRow {
  const char *name;
  Call call;
};

// Every call refuses a NULL or foreign context, a missing or foreign error
// handle and a NULL pointer it would dereference, and changes nothing.
TEST_F(ThreadCalls, EveryCallChecksContextErrorHandleAndPointers)
{
  // All four objects are real and initialised, so each row has valid arguments apart from the
  // context and error handle under test. A refused call must leave them as they are.
  OCIThreadMutex *mx = nullptr;
  OCIThreadKey *key = nullptr;
  OCIThreadId *id = nullptr;
  OCIThreadHandle *hnd = nullptr;
  ASSERT_EQ(OCIThreadMutexInit(env, err, &mx), 0);
  ASSERT_EQ(OCIThreadKeyInit(env, err, &key, nullptr), 0);
  ASSERT_EQ(OCIThreadIdInit(env, err, &id), 0);
  ASSERT_EQ(OCIThreadHndInit(env, err, &hnd), 0);
  void *value = nullptr;
  // 7 is neither TRUE nor FALSE, so a write by IdSame or IdNull before its checks would show in
  // the check after the loop.
  boolean result = 7;
  // Start routine for the Create row. It does nothing, because any thread it started would be a
  // test failure anyway.
  auto body = [](void *) {};

  const CheckRow rows[] = {
      {"Init", [&](void *c, OCIError *e) { return OCIThreadInit(c, e); }},
      {"Term", [&](void *c, OCIError *e) { return OCIThreadTerm(c, e); }},
      {"MutexInit", [&](void *c, OCIError *e) { return OCIThreadMutexInit(c, e, &mx); }},
      {"MutexDestroy", [&](void *c, OCIError *e) { return OCIThreadMutexDestroy(c, e, &mx); }},
      {"MutexAcquire", [&](void *c, OCIError *e) { return OCIThreadMutexAcquire(c, e, mx); }},
      {"MutexRelease", [&](void *c, OCIError *e) { return OCIThreadMutexRelease(c, e, mx); }},
      {"KeyInit", [&](void *c, OCIError *e) { return OCIThreadKeyInit(c, e, &key, nullptr); }},
      {"KeyDestroy", [&](void *c, OCIError *e) { return OCIThreadKeyDestroy(c, e, &key); }},
      {"KeyGet", [&](void *c, OCIError *e) { return OCIThreadKeyGet(c, e, key, &value); }},
      {"KeySet", [&](void *c, OCIError *e) { return OCIThreadKeySet(c, e, key, &value); }},
      {"IdInit", [&](void *c, OCIError *e) { return OCIThreadIdInit(c, e, &id); }},
      {"IdDestroy", [&](void *c, OCIError *e) { return OCIThreadIdDestroy(c, e, &id); }},
      {"IdSet", [&](void *c, OCIError *e) { return OCIThreadIdSet(c, e, id, id); }},
      {"IdSetNull", [&](void *c, OCIError *e) { return OCIThreadIdSetNull(c, e, id); }},
      {"IdGet", [&](void *c, OCIError *e) { return OCIThreadIdGet(c, e, id); }},
      {"IdSame", [&](void *c, OCIError *e) { return OCIThreadIdSame(c, e, id, id, &result); }},
      {"IdNull", [&](void *c, OCIError *e) { return OCIThreadIdNull(c, e, id, &result); }},
      {"HndInit", [&](void *c, OCIError *e) { return OCIThreadHndInit(c, e, &hnd); }},
      {"HndDestroy", [&](void *c, OCIError *e) { return OCIThreadHndDestroy(c, e, &hnd); }},
      {"Create",
       [&](void *c, OCIError *e) { return OCIThreadCreate(c, e, body, nullptr, id, hnd); }},
      {"Join", [&](void *c, OCIError *e) { return OCIThreadJoin(c, e, hnd); }},
      {"Close", [&](void *c, OCIError *e) { return OCIThreadClose(c, e, hnd); }},
      {"HandleGet", [&](void *c, OCIError *e) { return OCIThreadHandleGet(c, e, hnd); }},
  };
  // Each row gets five bad pairs: NULL, a service context or an error handle as the context, and
  // then a valid environment with no error handle or with the session in its place.
  for (const CheckRow &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(nullptr, err), OCI_INVALID_HANDLE) << "NULL context";
    EXPECT_EQ(r.call(svc, err), OCI_INVALID_HANDLE) << "service context as context";
    EXPECT_EQ(r.call(err, err), OCI_INVALID_HANDLE) << "error handle as context";
    EXPECT_EQ(r.call(env, nullptr), OCI_INVALID_HANDLE) << "no error handle";
    EXPECT_EQ(r.call(env, (OCIError *)usr), OCI_INVALID_HANDLE) << "session as error handle";
  }
  // The Init row was refused five times, so the environment must still carry no thread-init mark.
  EXPECT_EQ(env->is_init_thread_context, FALSE) << "a refused OCIThreadInit marked nothing";
  EXPECT_EQ(result, 7) << "no result written";

  // NULL pointers the calls dereference.
  OCIThreadMutex *no_mx = nullptr;
  // The NULL object is passed by address, so the destroy call gets a valid pointer to a NULL and
  // must check *p as well as p.
  OCIThreadKey *no_key = nullptr;
  OCIThreadId *no_id = nullptr;
  OCIThreadHandle *no_hnd = nullptr;
  // Rows here take no parameters, since only one pointer argument is NULL and the context and
  // error handle are valid. KeyDestroy and Join use the session, so the null checks are covered
  // for both kinds of context.
  const struct {
    const char *name;
    std::function<sword()> call;
  } null_rows[] = {
      {"MutexInit out", [&] { return OCIThreadMutexInit(env, err, nullptr); }},
      {"MutexDestroy *NULL", [&] { return OCIThreadMutexDestroy(env, err, &no_mx); }},
      {"MutexAcquire", [&] { return OCIThreadMutexAcquire(env, err, nullptr); }},
      {"KeyDestroy *NULL", [&] { return OCIThreadKeyDestroy(usr, err, &no_key); }},
      {"KeyGet value out", [&] { return OCIThreadKeyGet(env, err, key, nullptr); }},
      {"IdDestroy *NULL", [&] { return OCIThreadIdDestroy(env, err, &no_id); }},
      {"IdSame result", [&] { return OCIThreadIdSame(env, err, id, id, nullptr); }},
      {"IdSet source", [&] { return OCIThreadIdSet(env, err, id, nullptr); }},
      {"HndDestroy *NULL", [&] { return OCIThreadHndDestroy(env, err, &no_hnd); }},
      {"Create start", [&] { return OCIThreadCreate(env, err, nullptr, nullptr, id, hnd); }},
      {"Join", [&] { return OCIThreadJoin(usr, err, nullptr); }},
  };
  for (const auto &r : null_rows)
    EXPECT_EQ(r.call(), OCI_INVALID_HANDLE) << r.name;
  // code() reads the code recorded in err. Zero after every refusal means no refused call recorded
  // an error.
  EXPECT_EQ(code(), 0) << "nothing recorded by refused calls";

  // The objects are still intact after all the refused calls, so each destroy succeeds.
  EXPECT_EQ(OCIThreadMutexDestroy(env, err, &mx), 0);
  EXPECT_EQ(OCIThreadKeyDestroy(env, err, &key), 0);
  EXPECT_EQ(OCIThreadIdDestroy(env, err, &id), 0);
  EXPECT_EQ(OCIThreadHndDestroy(env, err, &hnd), 0);
  // A successful HndDestroy sets the caller's pointer to NULL.
  EXPECT_EQ(hnd, nullptr);
  EXPECT_EQ(OCIThreadIsMulti(), TRUE);
  OCIThreadProcessInit();
}

// OCIThreadTerm fails with 30135 until OCIThreadInit has been called on
// that context; afterwards it succeeds, also repeatedly.  Environments and
// sessions keep their own mark.
TEST_F(ThreadCalls, TermNeedsInitOnTheSameContext)
{
  // The environment runs first. The session's Term still fails after the environment's Init, which
  // shows that each context keeps its own mark.
  for (void *ctx : {(void *)env, (void *)usr}) {
    SCOPED_TRACE(ctx == env ? "environment" : "session");
    EXPECT_EQ(OCIThreadTerm(ctx, err), OCI_ERROR);
    EXPECT_EQ(code(), 30135);
    EXPECT_EQ(text(), "DVE-30135: OCI Thread operation fails");
    // ASSERT stops the test if Init fails, because the later Term checks would then be
    // meaningless.
    ASSERT_EQ(OCIThreadInit(ctx, err), 0);
    EXPECT_EQ(OCIThreadTerm(ctx, err), 0);
    EXPECT_EQ(OCIThreadTerm(ctx, err), 0);
  }
}

/* ---- mutexes ---- */

// Threads adding to a plain counter under one OCIThread mutex lose no
// update; the read-yield-write step makes lost updates near certain
// without exclusion.
TEST_F(ThreadCalls, MutexKeepsThreadsOut)
{
  OCIThreadMutex *mx = nullptr;
  ASSERT_EQ(OCIThreadMutexInit(env, err, &mx), 0);
  ASSERT_NE(mx, nullptr);
  // With exclusion the counter ends at 4 × 2000 = 8000. Any update lost between read and write
  // leaves it lower.
  const int kThreads = 4, kRounds = 2000;
  long counter = 0;
  std::atomic<int> failures{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&] {
      // Each thread allocates its own error handle instead of sharing err across threads. A failed
      // allocation counts as a failure and ends that thread.
      OCIError *e = nullptr;
      if (OCIHandleAlloc(env, (void **)&e, OCI_HTYPE_ERROR, 0, nullptr) != 0) {
        failures++;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        // The threads acquire and release with the session as context, while the mutex was made
        // and is destroyed with env. This shows the mutex is not tied to the context it was made
        // with.
        if (OCIThreadMutexAcquire(usr, e, mx) != 0)
          failures++;
        // Read and write are separate steps. Every 16th round, sched_yield gives other threads a
        // chance to run between them, so a missing lock would overwrite their increments.
        long v = counter;
        if (i % 16 == 0)
          sched_yield();
        counter = v + 1;
        if (OCIThreadMutexRelease(usr, e, mx) != 0)
          failures++;
      }
      OCIHandleFree(e, OCI_HTYPE_ERROR);
    });
  for (auto &t : ts)
    t.join();
  // failures counts every failed allocation, acquire or release in any thread. It is atomic
  // because all threads add to it.
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counter, (long)kThreads * kRounds);
  EXPECT_EQ(OCIThreadMutexDestroy(env, err, &mx), 0);
  EXPECT_EQ(mx, nullptr);
}

// A held mutex cannot be destroyed (the system reports it busy): 602, and
// the mutex stays usable.
TEST_F(ThreadCalls, HeldMutexIsNotDestroyed)
{
  OCIThreadMutex *mx = nullptr;
  ASSERT_EQ(OCIThreadMutexInit(env, err, &mx), 0);
  ASSERT_EQ(OCIThreadMutexAcquire(env, err, mx), 0);
  // Kept so the test can show that a failed destroy leaves the caller's pointer unchanged.
  OCIThreadMutex *before = mx;
  EXPECT_EQ(OCIThreadMutexDestroy(env, err, &mx), OCI_ERROR);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "OCIThreadMutexDestroy destroy mutex error");
  EXPECT_EQ(mx, before);
  EXPECT_EQ(OCIThreadMutexRelease(env, err, mx), 0);
  EXPECT_EQ(OCIThreadMutexDestroy(env, err, &mx), 0);
}

/* ---- keys, threads and ids ---- */

struct KeyProbe {
  OCIEnv *env;
  OCIThreadKey *key;
  OCIThreadId *seen_id;     // filled by the thread with its own id
  // Starts out pointing at itself rather than NULL, so the check for NULL only passes if the
  // thread's KeyGet really wrote NULL.
  void *value_before = &value_before;  // what the thread read before setting
  void *value_after = nullptr;
  int mine = 0;             // the thread's value points here
  // -99 stays if the thread never ran or could not get an error handle. OR-ing in only zero
  // returns keeps it at 0.
  sword rc = -99;
};

// Key destructors run on the threads that are ending, so the list they add to is guarded by this
// mutex.
std::mutex g_destroyed_mu;
std::vector<void *> g_destroyed;
void record_destroyed(void *v)
{
  std::lock_guard<std::mutex> lk(g_destroyed_mu);
  g_destroyed.push_back(v);
}

void key_body(void *arg)
{
  auto *p = static_cast<KeyProbe *>(arg);
  OCIError *e = nullptr;
  if (OCIHandleAlloc(p->env, (void **)&e, OCI_HTYPE_ERROR, 0, nullptr) != 0)
    return;
  sword rc = OCIThreadKeyGet(p->env, e, p->key, &p->value_before);
  // OCI_SUCCESS is 0, so after the OR-ing rc is non-zero if any of the four calls failed.
  rc |= OCIThreadKeySet(p->env, e, p->key, &p->mine);
  rc |= OCIThreadKeyGet(p->env, e, p->key, &p->value_after);
  rc |= OCIThreadIdGet(p->env, e, p->seen_id);
  p->rc = rc;
  OCIHandleFree(e, OCI_HTYPE_ERROR);
}

// Each thread sees its own key value (NULL until it sets one); the value
// of an ending thread goes to the key's destructor, before the join
// returns.  The ids given by OCIThreadCreate are the ids the threads see.
TEST_F(ThreadCalls, KeysArePerThreadAndDestructorsRunAtThreadEnd)
{
  // The list is global and outlives a single test, so it is emptied before the key is made.
  g_destroyed.clear();
  OCIThreadKey *key = nullptr;
  ASSERT_EQ(OCIThreadKeyInit(env, err, &key, record_destroyed), 0);
  int main_value = 0;
  // The main thread's own value. The children must still see NULL at first, and the value must
  // survive their sets.
  ASSERT_EQ(OCIThreadKeySet(env, err, key, &main_value), 0);

  const int kThreads = 3;
  KeyProbe probes[kThreads];
  OCIThreadId *created[kThreads];
  OCIThreadHandle *hnds[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    probes[i].env = env;
    probes[i].key = key;
    ASSERT_EQ(OCIThreadIdInit(env, err, &probes[i].seen_id), 0);
    ASSERT_EQ(OCIThreadIdInit(env, err, &created[i]), 0);
    ASSERT_EQ(OCIThreadHndInit(env, err, &hnds[i]), 0);
    // Create writes the new thread's id into created[i] and a joinable handle into hnds[i]. The
    // thread's own IdGet writes into probes[i].seen_id, and the two are compared below.
    ASSERT_EQ(OCIThreadCreate(env, err, key_body, &probes[i], created[i], hnds[i]), 0);
  }
  for (int i = 0; i < kThreads; ++i)
    ASSERT_EQ(OCIThreadJoin(env, err, hnds[i]), 0);

  // Copied under the lock, so the checks below read a stable list.
  std::vector<void *> destroyed;
  {
    std::lock_guard<std::mutex> lk(g_destroyed_mu);
    destroyed = g_destroyed;
  }
  // One destructor call per ended thread. The main thread has not ended, so main_value is not in
  // the list.
  EXPECT_EQ(destroyed.size(), (size_t)kThreads);
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(probes[i].rc, 0);
    EXPECT_EQ(probes[i].value_before, nullptr);
    EXPECT_EQ(probes[i].value_after, &probes[i].mine);
    // Searched rather than indexed, because destructors run in the order the threads end, which is
    // not fixed.
    EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), &probes[i].mine), destroyed.end());
    boolean same = FALSE;
    EXPECT_EQ(OCIThreadIdSame(env, err, created[i], probes[i].seen_id, &same), 0);
    EXPECT_EQ(same, TRUE) << "the id OCIThreadCreate gave is the thread's own";
    // Pairs each id with the next thread's, 0-1, 1-2 and 2-0, so all three differ from each other.
    EXPECT_EQ(OCIThreadIdSame(env, err, created[i], created[(i + 1) % kThreads], &same), 0);
    EXPECT_EQ(same, FALSE);
  }
  for (int i = 0; i < kThreads; ++i) {
    OCIThreadIdDestroy(env, err, &probes[i].seen_id);
    OCIThreadIdDestroy(env, err, &created[i]);
    OCIThreadHndDestroy(env, err, &hnds[i]);
  }
  void *mine = nullptr;
  EXPECT_EQ(OCIThreadKeyGet(env, err, key, &mine), 0);
  EXPECT_EQ(mine, &main_value) << "other threads did not change this thread's value";
  // Sets this thread's value back to NULL, so the key holds no value of this thread when it is
  // destroyed.
  EXPECT_EQ(OCIThreadKeySet(env, err, key, nullptr), 0);
  EXPECT_EQ(OCIThreadKeyDestroy(env, err, &key), 0);
}

// Null-ness and sameness of ids, as a table of (id 1, id 2) set-ups.
TEST_F(ThreadCalls, IdSameAndNull)
{
  // Fresh is an id straight from IdInit. Self holds the calling thread's id, Null is marked by
  // SetNull, and Other is a copy of the id another thread got for itself.
  enum Kind { Fresh, Self, Null, Other };
  struct Row {
    const char *name;
    Kind a, b;
    boolean same;
  };
  const Row rows[] = {
      {"two fresh ids (both 0)", Fresh, Fresh, TRUE},
      {"own id twice", Self, Self, TRUE},
      {"own id and fresh", Self, Fresh, FALSE},
      {"null and null", Null, Null, TRUE},
      {"null and own id", Null, Self, FALSE},
      {"own id and null", Self, Null, FALSE},
      {"own id and another thread's", Self, Other, FALSE},
  };
  OCIThreadId *other = nullptr;
  ASSERT_EQ(OCIThreadIdInit(env, err, &other), 0);
  // The thread writes its own id into other and is joined before any row uses that id.
  std::thread([&] {
    OCIError *e = nullptr;
    OCIHandleAlloc(env, (void **)&e, OCI_HTYPE_ERROR, 0, nullptr);
    OCIThreadIdGet(env, e, other);
    OCIHandleFree(e, OCI_HTYPE_ERROR);
  }).join();

  // Initialises the id and then brings it into state k. A failed ASSERT inside the lambda only
  // returns from the lambda, and gtest still records the failure.
  auto make = [&](Kind k, OCIThreadId **out) {
    ASSERT_EQ(OCIThreadIdInit(env, err, out), 0);
    if (k == Self) {
      ASSERT_EQ(OCIThreadIdGet(env, err, *out), 0);
    } else if (k == Null) {
      ASSERT_EQ(OCIThreadIdSetNull(env, err, *out), 0);
    } else if (k == Other) {
      ASSERT_EQ(OCIThreadIdSet(env, err, *out, other), 0);
    }
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    OCIThreadId *a = nullptr, *b = nullptr;
    make(r.a, &a);
    make(r.b, &b);
    // 7 as a sentinel, so a call that returns success without writing is caught.
    boolean same = 7, a_null = 7;
    EXPECT_EQ(OCIThreadIdSame(env, err, a, b, &same), 0);
    EXPECT_EQ(same, r.same);
    EXPECT_EQ(OCIThreadIdNull(env, err, a, &a_null), 0);
    // Only an id marked by SetNull counts as null. A fresh id or a copied one does not.
    EXPECT_EQ(a_null, r.a == Null ? TRUE : FALSE);
    OCIThreadIdDestroy(env, err, &a);
    OCIThreadIdDestroy(env, err, &b);
  }

  // OCIThreadIdSet copies the null mark too; OCIThreadIdGet clears it.
  OCIThreadId *n = nullptr, *copy = nullptr;
  make(Null, &n);
  make(Self, &copy);
  boolean is_null = FALSE;
  EXPECT_EQ(OCIThreadIdSet(env, err, copy, n), 0);
  EXPECT_EQ(OCIThreadIdNull(env, err, copy, &is_null), 0);
  EXPECT_EQ(is_null, TRUE);
  EXPECT_EQ(OCIThreadIdGet(env, err, copy), 0);
  EXPECT_EQ(OCIThreadIdNull(env, err, copy, &is_null), 0);
  EXPECT_EQ(is_null, FALSE);
  OCIThreadIdDestroy(env, err, &n);
  OCIThreadIdDestroy(env, err, &copy);
  OCIThreadIdDestroy(env, err, &other);
}

void set_flag(void *arg) { static_cast<std::atomic<int> *>(arg)->store(1); }

// A thread started without id and handle still runs.
TEST_F(ThreadCalls, CreateWithoutIdOrHandleStillRuns)
{
  std::atomic<int> ran{0};
  // With no id and no handle the thread cannot be joined, so the test polls the flag for up to ten
  // seconds instead.
  ASSERT_EQ(OCIThreadCreate(usr, err, set_flag, &ran, nullptr, nullptr), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ran.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ran.load(), 1);
}

void slow_flag(void *arg)
{
  // The 50 ms sleep means a join that does not wait would return before the flag is set.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  static_cast<std::atomic<int> *>(arg)->store(1);
}

// Join waits for the thread; handles that hold no joinable thread (fresh,
// already joined, the calling thread itself) are refused with 602 instead
// of being handed to the system.  Close only checks.
TEST_F(ThreadCalls, JoinWaitsAndRefusesHandlesWithoutAJoinableThread)
{
  std::atomic<int> done{0};
  OCIThreadHandle *hnd = nullptr;
  ASSERT_EQ(OCIThreadHndInit(env, err, &hnd), 0);
  ASSERT_EQ(OCIThreadCreate(env, err, slow_flag, &done, nullptr, hnd), 0);
  // Close only checks the handle and succeeds here. It does not stop the later join.
  EXPECT_EQ(OCIThreadClose(env, err, hnd), 0);
  ASSERT_EQ(OCIThreadJoin(env, err, hnd), 0);
  EXPECT_EQ(done.load(), 1) << "join returned before the thread ended";

  OCIThreadHandle *fresh = nullptr, *self = nullptr;
  ASSERT_EQ(OCIThreadHndInit(env, err, &fresh), 0);
  ASSERT_EQ(OCIThreadHndInit(env, err, &self), 0);
  // HandleGet fills self with a handle to the calling thread, which cannot join itself.
  ASSERT_EQ(OCIThreadHandleGet(env, err, self), 0);
  const struct {
    const char *name;
    OCIThreadHandle *h;
  } refused[] = {{"already joined", hnd}, {"never created", fresh}, {"calling thread", self}};
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    // Cleared so that each row's 602 comes from its own join.
    err->err_code = 0;
    EXPECT_EQ(OCIThreadJoin(env, err, r.h), OCI_ERROR);
    EXPECT_EQ(code(), 602);
    EXPECT_EQ(text(), "OCIThreadJoin fail to join thread");
  }
  // Each handle is destroyed, including the joined one, and each destroy sets the caller's pointer
  // to NULL.
  for (OCIThreadHandle **h : {&hnd, &fresh, &self}) {
    EXPECT_EQ(OCIThreadHndDestroy(env, err, h), 0);
    EXPECT_EQ(*h, nullptr);
  }
}

}  // namespace
