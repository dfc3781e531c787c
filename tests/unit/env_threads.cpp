// Threaded environments from several threads at once: creation and free
// with the count of client-library users and the embedded-SQL record, and
// work under one shared environment (handles, memory and context calls,
// the blacklist).  Also built under ThreadSanitizer (scripts/tsan-env.sh).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/oci_env.h"
#include "core/oci_error_handle.h"
#include "core/oci_load_balance.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_tnsname.h"
#include "test_session.h"

namespace {

const int kThreads = 8;

// Starts fn(i) on kThreads threads at once and joins them.
template <class F>
void together(F fn)
{
  // The ready counter is a start barrier. Each thread adds itself and then yields until all
  // kThreads have arrived, so the fn bodies overlap instead of running in launch order.
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; ++i)
    ts.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads)
        std::this_thread::yield();
      fn(i);
    });
  for (auto &t : ts)
    t.join();
}

class EnvThreads : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
  }
};

TEST_F(EnvThreads, CreateAndFreeEnvironmentsAtOnce)
{
  // The end check compares against this starting value, so the test asserts only that every create
  // in the loop is matched by a free, not any absolute count.
  int base = dvoci::library_user_count();
  std::atomic<int> failures{0};
  together([&](int i) {
    for (int round = 0; round < 20; ++round) {
      OCIEnv *env = nullptr;
      // The mode alternates with i + round. For example, thread 0 round 0 is plain, thread 0 round
      // 1 is ECDV, and thread 1 round 0 is ECDV. At any moment both kinds of environment are being
      // created and freed side by side.
      ub4 mode = OCI_THREADED | OCI_OBJECT | ((i + round) % 2 ? DVCI_ENV_ECDV_MODE : 0);
      // A failed create is counted and skips the round, since there is no environment to use or
      // free.
      if (OCIEnvCreate(&env, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr) != 0) {
        failures++;
        continue;
      }
      OCIError *err = nullptr;
      OCISvcCtx *svc = nullptr;
      void *mem = nullptr;
      // The array holds four bytes with the NUL, and only the three letters are passed as the key
      // length.
      ub1 key[] = "key";
      // The || chain stops at the first failing call. The error, service context and memory are
      // not freed one by one; the environment free at the end of the round is left to take them.
      if (OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr) != 0 ||
          OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr) != 0 ||
          OCIMemoryAlloc(env, err, &mem, OCI_DURATION_PROCESS, 32, OCI_MEMORY_CLEARED) != 0 ||
          OCIContextSetValue(env, err, OCI_DURATION_SESSION, key, 3, mem) != 0)
        failures++;
      // Only ECDV environments are registered as the last environment and service context.
      if (mode & DVCI_ENV_ECDV_MODE)
        DVCISQLEnvSvcCtxSetLast(env, svc);
      OCIEnv *seen = nullptr;
      // Its result is not checked. The call is here so that reads of the registration overlap
      // other threads' registrations and frees.
      DVCISQLEnvSvcCtxGet(&seen, nullptr);  // another thread's environment, or none
      if (OCIHandleFree(env, OCI_HTYPE_ENV) != 0)
        failures++;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(dvoci::library_user_count(), base);
  OCIEnv *env = nullptr;
  OCISvcCtx *svc = nullptr;
  // After all rounds, nothing is still registered. Freeing an ECDV environment must therefore have
  // cleared the registration it made.
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(env, nullptr) << "every registered environment was forgotten when freed";
  EXPECT_EQ(svc, nullptr);
}

// Refuses everything but port 9.
int refuse_but_nine(void *, const DVCILBConnectRequest *req, DVCILBConnectResult *res)
{
  // Every result field is cleared first, so a refusal never leaves a connection pointer from an
  // earlier call.
  res->mysql = nullptr;
  res->errnum = 0;
  res->errtext[0] = '\0';
  if (req->port == 9) {
    res->mysql = mysql_init(nullptr);
    return 0;
  }
  // Only refusals fill errnum and errtext. A return of 1 marks the failure, 0 a connection.
  res->errnum = 2003;
  snprintf(res->errtext, sizeof res->errtext, "refused");
  return 1;
}

TEST_F(EnvThreads, OneEnvironmentSharedByThreads)
{
  OCIEnv *env = nullptr;
  ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr, nullptr, 0,
                         nullptr),
            0);
  // Short remove timeout: addresses move between black and grey while
  // other threads read their states.
  std::string text = "(DESCRIPTION=(DVLB=ON)(DVLB_BLACKLIST=(REMOVE_STRATEGY=(NAME=TIMEOUT)"
                     "(TIMEOUT=1)))(ADDRESS_LIST=(DVLB_STRATEGY=RANDOM)";
  // There are nine addresses on ports 1 to 9, and only the last is accepted by refuse_but_nine.
  // Each random run may therefore meet refused addresses, and those go to the shared blacklist.
  for (int port = 1; port <= 9; ++port)
    text += "(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=" + std::to_string(port) + "))";
  text += ")(CONNECT_DATA=(SERVICE_NAME=s)))";
  DVCITns tns;
  DVCITnsInit(&tns);
  int found = 0;
  // The text must yield exactly one description. All threads then run against it and against
  // env->blacklist together.
  ASSERT_EQ(DVCITnsBuildDes(&tns, text.c_str(), (ub4)text.size(), &found), 0);
  ASSERT_EQ(found, 1);
  DVCIDescription *d = tns.tns_service->description;

  std::atomic<int> failures{0};
  together([&](int i) {
    OCIError *err = nullptr;
    OCISvcCtx *svc = nullptr;
    OCISession *ses = nullptr;
    // Each thread has its own error, service and session handles. If any of them cannot be
    // allocated, the thread counts one failure and skips all its rounds.
    if (OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr) != 0 ||
        OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr) != 0 ||
        OCIHandleAlloc(env, (void **)&ses, OCI_HTYPE_SESSION, 0, nullptr) != 0) {
      failures++;
      return;
    }
    DVCILBHooks hooks = {refuse_but_nine, nullptr, nullptr};
    for (int round = 0; round < 30; ++round) {
      void *a = nullptr, *b = nullptr;
      // The key is the pair (thread, round), for example {2, 5}. The 8 × 30 context values
      // therefore never share a key.
      ub1 key[2] = {(ub1)i, (ub1)round};
      if (OCIMemoryAlloc(env, err, &a, OCI_DURATION_PROCESS, 16, OCI_MEMORY_CLEARED) != 0 ||
          OCIMemoryAlloc(ses, err, &b, OCI_DURATION_SESSION, 16, OCI_MEMORY_CLEARED) != 0 ||
          OCIMemoryResize(env, err, &a, 4096, OCI_MEMORY_CLEARED) != 0 ||
          OCIContextSetValue(env, err, OCI_DURATION_SESSION, key, 2, a) != 0 ||
          OCIMemoryFree(env, err, a) != 0)
        failures++;
      // Every run must end in success, that is, reach port 9 despite refusals recorded by this and
      // other threads.
      if (DVCILoadBalanceRun(svc, err, d, &env->blacklist, "u", "p", "", &hooks) != 0)
        failures++;
      void *h = nullptr;
      // A statement is allocated and freed at once, adding and removing children of the shared
      // environment while other threads do the same.
      if (OCIHandleAlloc(env, &h, OCI_HTYPE_STMT, 0, nullptr) != 0 ||
          OCIHandleFree(h, OCI_HTYPE_STMT) != 0)
        failures++;
    }
    OCIHandleFree(ses, OCI_HTYPE_SESSION);
    OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
    OCIHandleFree(err, OCI_HTYPE_ERROR);
  });
  EXPECT_EQ(failures.load(), 0);
  // The description is cleared only after all threads have joined. The environment free then has
  // no thread-owned handles left.
  DVCITnsClear(&tns);
  EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
}

}  // namespace
