// A thread waiting inside a call does not keep the frees of other threads:
// while one thread waits in OCIStmtExecute on a SELECT SLEEP, two others
// allocate and free TIMESTAMP descriptors, OCIStrings (resized larger)
// and statement handles, and a reclamation pass after each batch finds only a handful of
// releases left pending.  The waiting call's own records stay held: its
// error handle, freed by another thread during the wait, stays pending
// until the call returns, and then goes.  Both protocol roads.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_live.h"
#include "values/oci_string.h"
#include "test_session.h"
#include "testdb.h"

namespace {

enum class Road { Plain, PrepareExecute };

std::string road_name(const ::testing::TestParamInfo<Road> &info)
{
  return info.param == Road::Plain ? "Plain" : "PrepareExecute";
}

const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

// The statement of the waiting call: the test pause marks its entry.
std::atomic<const void *> g_wait_stmt{nullptr};
std::atomic<bool> g_wait_entered{false};

void mark_entry(const void *handle)
{
  if (handle != nullptr && handle == g_wait_stmt.load())
    g_wait_entered = true;
}

class FreesDuringWait : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    setenv("DVCLNT_PREPARE_EXECUTE", GetParam() == Road::PrepareExecute ? "1" : "0", 1);
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    g_wait_entered = false;
    dvoci::live::g_check_pause.store(mark_entry);
  }
  void TearDown() override
  {
    dvoci::live::g_check_pause.store(nullptr);
    g_wait_stmt = nullptr;
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
};

// One churn round: a TIMESTAMP descriptor and a statement handle
// (prepared), each made and freed, and the churner's OCIString resized one
// byte larger (the old value released, a new one made).  Returns false
// when a call failed.
bool churn_round(OCIEnv *env, OCIError *err, OCIString **s, ub4 *len)
{
  OCIDateTime *ts = nullptr;
  if (OCIDescriptorAlloc(env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0, nullptr) !=
      OCI_SUCCESS)
    return false;
  bool ok =
      OCIDateTimeConstruct(env, err, ts, 2024, 2, 29, 23, 59, 58, 0, nullptr, 0) == OCI_SUCCESS;
  ok = OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP) == OCI_SUCCESS && ok;
  ok = OCIStringResize(env, err, ++*len, s) == OCI_SUCCESS && ok;
  OCIStmt *st = nullptr;
  if (OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr) !=
      OCI_SUCCESS)
    return false;
  ok = OCIStmtPrepare(st, err, T("SELECT 1 FROM DUAL"), 18, OCI_NTV_SYNTAX, OCI_DEFAULT) ==
           OCI_SUCCESS &&
       ok;
  ok = OCIHandleFree(st, OCI_HTYPE_STMT) == OCI_SUCCESS && ok;
  return ok;
}

TEST_P(FreesDuringWait, PendingReleasesStayFewWhileACallWaits)
{
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(dvtest::logon_test_user(env, err, &svc), OCI_SUCCESS) << err->err_message;
  OCIError *wait_err = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&wait_err), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
  OCIStmt *sleeper = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&sleeper), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  const char *q = "SELECT SLEEP(4) FROM DUAL";
  ASSERT_EQ(OCIStmtPrepare(sleeper, err, T(q), (ub4)strlen(q), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  int slept = -1;
  OCIDefine *def = nullptr;
  ASSERT_EQ(OCIDefineByPos(sleeper, &def, err, 1, &slept, sizeof slept, SQLT_INT, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);

  g_wait_stmt = sleeper;
  std::atomic<bool> returned{false};
  sword wait_rc = OCI_ERROR;
  std::thread waiter([&] {
    wait_rc = OCIStmtExecute(svc, sleeper, wait_err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    returned = true;
  });
  while (!g_wait_entered.load())
    std::this_thread::yield();

  // Two churners, so that no thread is alone in the library; the pass
  // after each batch runs on the test's thread.
  constexpr int kBatches = 40, kRounds = 50;
  std::atomic<int> batch{0}, done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int c = 0; c < 2; ++c)
    churners.emplace_back([&] {
      OCIError *e = nullptr;
      if (OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr) != 0) {
        failed.fetch_add(1);
        return;
      }
      OCIString *str = nullptr;
      ub4 len = 8;
      int seen = 0;
      while (!stop.load()) {
        const int b = batch.load();
        if (b == seen) {
          std::this_thread::yield();
          continue;
        }
        seen = b;
        for (int r = 0; r < kRounds; ++r)
          if (!churn_round(env, e, &str, &len))
            failed.fetch_add(1);
        done.fetch_add(1);
      }
      string_free_memory(env, e, str);
      OCIHandleFree(e, OCI_HTYPE_ERROR);
    });
  size_t worst = 0;
  for (int b = 1; b <= kBatches && !returned.load(); ++b) {
    batch = b;
    while (done.load() < 2 * b)
      std::this_thread::yield();
    worst = std::max(worst, dvoci::live::pass());
  }
  const bool waited_through = !returned.load();
  // The waiting call's error handle, freed under it, stays until it returns.
  ASSERT_EQ(OCIHandleFree(wait_err, OCI_HTYPE_ERROR), OCI_SUCCESS);
  const size_t with_held = dvoci::live::pass();
  const bool still_waiting = !returned.load();
  stop = true;
  for (std::thread &t : churners)
    t.join();
  waiter.join();

  EXPECT_EQ(failed.load(), 0);
  // Its error handle gone, the call may answer -2 once the wait is over.
  EXPECT_TRUE(wait_rc == OCI_SUCCESS || wait_rc == OCI_INVALID_HANDLE) << wait_rc;
  ASSERT_TRUE(waited_through) << "the SLEEP returned before the churn was done";
  // Each batch frees 2 x 50 x 3 records (300 releases); 40 batches, 12,000.
  EXPECT_LT(worst, 200u) << "releases kept by the waiting call";
  if (still_waiting) {
    EXPECT_GE(with_held, 1u) << "a record held by a waiting call was released";
  }
  EXPECT_EQ(dvoci::live::pass(), 0u) << "releases left once no call is under way";

  EXPECT_EQ(OCIHandleFree(sleeper, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Roads, FreesDuringWait,
                         ::testing::Values(Road::Plain, Road::PrepareExecute), road_name);

}  // namespace
