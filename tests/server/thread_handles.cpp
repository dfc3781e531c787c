// Calls on one handle from several threads of a threaded environment run
// one after the other, and nothing is freed under a running call:
//   - a logoff or session end on another thread waits for a running fetch
//     or execute; the fetching thread's next call fails with 03114 (or -2
//     for an execute on a context without a connection), never a crash;
//   - a statement freed on another thread waits for the fetch running on it,
//     and the fetching thread's next call on it is refused with -2;
//   - two threads preparing, executing and freeing their own statements on
//     one service context each get their own values;
//   - connection-pool logons and queries from many threads.
// Many rounds on both protocol roads.  Also run under ThreadSanitizer
// (label tsan): any report, lock-order ones included, fails.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

enum class Road { Plain, PrepareExecute };

std::string road_name(const ::testing::TestParamInfo<Road> &info)
{
  return info.param == Road::Plain ? "Plain" : "PrepareExecute";
}

const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }

// A long query: more rows than any round fetches.
const std::string kLongQuery = "SELECT seq FROM seq_1_to_200000";

class ThreadHandles : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
  }
  void TearDown() override
  {
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  void road_env() const
  {
    setenv("DVCLNT_PREPARE_EXECUTE", GetParam() == Road::PrepareExecute ? "1" : "0", 1);
  }

  OCIError *new_err()
  {
    OCIError *e = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    return e;
  }

  OCISvcCtx *logon()
  {
    road_env();
    OCISvcCtx *svc = nullptr;
    EXPECT_EQ(dvtest::logon_test_user(env, err, &svc), OCI_SUCCESS) << err->err_message;
    return svc;
  }

  // A statement of text on svc, with an integer define at vals (an array
  // of as many rows as the fetches ask for), executed without fetching
  // (iters 0).  NULL when a step failed.
  OCIStmt *query(OCISvcCtx *svc, OCIError *e, const std::string &text, int *vals)
  {
    OCIStmt *st = nullptr;
    OCIDefine *def = nullptr;
    if (OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr) != 0)
      return nullptr;
    sword rc = OCIStmtPrepare(st, e, T(text), (ub4)text.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIDefineByPos(st, &def, e, 1, vals, sizeof(int), SQLT_INT, nullptr, nullptr,
                          nullptr, OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIStmtExecute(svc, st, e, 0, 0, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(rc, OCI_SUCCESS) << e->err_message;
    if (rc != OCI_SUCCESS) {
      OCIHandleFree(st, OCI_HTYPE_STMT);
      return nullptr;
    }
    return st;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
};

// Whether some thread holds the mutex of svc (the fetch holds it for the
// whole call).
bool svc_busy(OCISvcCtx *svc)
{
  int r = pthread_mutex_trylock(&svc->mtx);
  if (r == 0)
    pthread_mutex_unlock(&svc->mtx);
  return r == EBUSY;
}

// Fetches until a call fails; returns the failing status and its code.
struct FetchEnd {
  sword rc = 0;
  sb4 code = 0;
  long rows = 0;
};

FetchEnd fetch_until_error(OCIStmt *st, OCIError *e, std::atomic<long> *rows)
{
  FetchEnd r;
  for (;;) {
    r.rc = OCIStmtFetch2(st, e, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    if (r.rc != OCI_SUCCESS)
      break;
    rows->fetch_add(1);
  }
  r.code = r.rc == OCI_ERROR ? e->err_code : 0;
  r.rows = rows->load();
  return r;
}

// A logoff or session end on thread B while thread A fetches row by row
// on the same context: B's call waits for A's running fetch, and A's next
// fetch fails with 03114.  OCILogoff and OCISessionEnd.
TEST_P(ThreadHandles, FetchVersusLogoffAndSessionEnd)
{
  for (bool session_end : {false, true}) {
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(std::string(session_end ? "OCISessionEnd" : "OCILogoff") + ", round " +
                   std::to_string(round));
      OCISvcCtx *svc = logon();
      ASSERT_NE(svc, nullptr);
      OCIError *ea = new_err();
      OCIError *eb = new_err();
      int val = 0;
      OCIStmt *st = query(svc, ea, kLongQuery, &val);
      ASSERT_NE(st, nullptr);
      std::atomic<long> rows{0};
      FetchEnd end;
      std::thread a([&] { end = fetch_until_error(st, ea, &rows); });
      // The end comes after a few rows, at a point that moves with the round.
      while (rows.load() < 1 + round * 7)
        std::this_thread::yield();
      sword brc = session_end ? OCISessionEnd(svc, eb, svc->p_session, OCI_DEFAULT)
                              : OCILogoff(svc, eb);
      a.join();
      EXPECT_EQ(brc, OCI_SUCCESS) << eb->err_message;
      EXPECT_EQ(end.rc, OCI_ERROR);
      EXPECT_EQ(end.code, 3114) << ea->err_message;
      // Every later call on the statement says the same; an execute on the
      // context without a connection is refused.
      EXPECT_EQ(OCIStmtFetch2(st, ea, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
      EXPECT_EQ(ea->err_code, 3114);
      EXPECT_EQ(OCIStmtExecute(svc, st, ea, 0, 0, nullptr, nullptr, OCI_DEFAULT),
                OCI_INVALID_HANDLE);
      EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
      // The logoff freed the context its logon made; the session end left
      // it to the application.
      EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX),
                session_end ? OCI_SUCCESS : OCI_INVALID_HANDLE);
    }
  }
}

// An execute-and-fetch loop on thread A and OCISessionEnd on thread B:
// whatever call of A's the end meets, A's first failing call is an
// execute refused with -2 or a fetch failing with 03114.
TEST_P(ThreadHandles, ExecuteVersusSessionEnd)
{
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OCISvcCtx *svc = logon();
    ASSERT_NE(svc, nullptr);
    OCIError *ea = new_err();
    OCIError *eb = new_err();
    int vals[50] = {};
    OCIStmt *st = query(svc, ea, "SELECT seq FROM seq_1_to_120", vals);
    ASSERT_NE(st, nullptr);
    std::atomic<long> calls{0};
    sword last = 0;
    sb4 code = 0;
    bool was_execute = false;
    std::thread a([&] {
      for (;;) {
        sword rc = OCIStmtExecute(svc, st, ea, 0, 0, nullptr, nullptr, OCI_DEFAULT);
        was_execute = true;
        while (rc == OCI_SUCCESS) {
          calls.fetch_add(1);
          was_execute = false;
          rc = OCIStmtFetch2(st, ea, 50, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
        }
        if (rc != OCI_NO_DATA) {
          last = rc;
          code = rc == OCI_ERROR ? ea->err_code : 0;
          return;
        }
      }
    });
    while (calls.load() < 1 + round * 4)
      std::this_thread::yield();
    EXPECT_EQ(OCISessionEnd(svc, eb, svc->p_session, OCI_DEFAULT), OCI_SUCCESS)
        << eb->err_message;
    a.join();
    if (was_execute) {
      EXPECT_EQ(last, OCI_INVALID_HANDLE);
    } else {
      EXPECT_EQ(last, OCI_ERROR);
      EXPECT_EQ(code, 3114) << ea->err_message;
    }
    EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  }
}

// OCIHandleFree of a statement on thread B while thread A is inside one
// long OCIStmtFetch2 on it: the free waits until the fetch has left (no
// use of freed memory), and the fetch delivers its rows.  OCIServerDetach
// and OCIBreak from B during such a fetch succeed, and the context stays
// usable.
TEST_P(ThreadHandles, StatementFreedDuringFetch)
{
  OCISvcCtx *svc = logon();
  ASSERT_NE(svc, nullptr);
  constexpr ub4 kRows = 20000;
  std::vector<int> vals(kRows);
  int overlapped = 0;  // rounds whose free came while the fetch ran
  // Ten rounds, and more (up to 40) while fewer than five overlapped: on a
  // loaded machine this thread may not run again before a fetch ends.
  for (int round = 0; round < 40 && (round < 10 || overlapped < 5); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    OCIError *ea = new_err();
    OCIError *eb = new_err();
    OCIStmt *st = query(svc, ea, "SELECT seq FROM seq_1_to_" + std::to_string(2 * kRows), vals.data());
    ASSERT_NE(st, nullptr);
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    sword frc = -99;
    sword next_rc = -99;
    std::thread a([&] {
      started = true;
      frc = OCIStmtFetch2(st, ea, kRows, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      done = true;
      // The fetching thread's next call comes after the free: refused.
      while (!freed.load())
        std::this_thread::yield();
      next_rc = OCIStmtFetch2(st, ea, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    });
    bool busy = false;
    while (!done.load() && !(busy = started.load() && svc_busy(svc)))
      std::this_thread::yield();
    overlapped += busy ? 1 : 0;
    if (round % 2 == 1) {
      // The break may cut the fetch short.
      EXPECT_EQ(OCIServerDetach(svc->p_server, eb, OCI_DEFAULT), OCI_SUCCESS);
      EXPECT_EQ(OCIBreak(svc, eb), OCI_SUCCESS) << eb->err_message;
    }
    EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    freed = true;
    a.join();
    EXPECT_EQ(next_rc, OCI_INVALID_HANDLE);
    if (round % 2 == 0) {
      EXPECT_EQ(frc, OCI_SUCCESS) << ea->err_message;
      EXPECT_EQ(vals[kRows - 1], static_cast<int>(kRows));
    } else {
      EXPECT_TRUE(frc == OCI_SUCCESS || frc == OCI_ERROR) << frc;
    }
    if (round % 2 == 1) {
      // The context stays usable after a break and a detach.
      OCIStmt *again = query(svc, ea, "SELECT 7 FROM DUAL", vals.data());
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(OCIStmtFetch2(again, ea, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
          << ea->err_message;
      EXPECT_EQ(vals[0], 7);
      EXPECT_EQ(OCIHandleFree(again, OCI_HTYPE_STMT), OCI_SUCCESS);
    }
  }
  EXPECT_GE(overlapped, 5) << "the fetches ended before the frees came";
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
}

// Two threads, one service context, each preparing, executing and
// fetching `SELECT k FROM DUAL` 200 times on statements of its own: every
// execute succeeds with its own value.  A prepare closes the statement's
// previous client statement on the shared connection; every tenth round
// frees the statement and allocates a new one (the allocation is costly,
// the free closes the client statement like the prepare).
TEST_P(ThreadHandles, TwoThreadsExecuteOnOneContext)
{
  OCISvcCtx *svc = logon();
  ASSERT_NE(svc, nullptr);
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  auto worker = [&](int t, OCIError *e) {
    OCIStmt *st = nullptr;
    for (int i = 0; i < kRounds; ++i) {
      const int k = t * 100000 + i;
      OCIDefine *def = nullptr;
      int v = -1;
      const std::string q = "SELECT " + std::to_string(k) + " FROM DUAL";
      sword rc = OCI_SUCCESS;
      if (st != nullptr && i % 10 == 0) {
        EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
        st = nullptr;
      }
      if (st == nullptr)
        rc = OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
      if (rc == OCI_SUCCESS)
        rc = OCIStmtPrepare(st, e, T(q), (ub4)q.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
      if (rc == OCI_SUCCESS)
        rc = OCIDefineByPos(st, &def, e, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                            OCI_DEFAULT);
      if (rc == OCI_SUCCESS)
        rc = OCIStmtExecute(svc, st, e, 1, 0, nullptr, nullptr, OCI_DEFAULT);
      if (rc != OCI_SUCCESS) {
        if (failed.fetch_add(1) == 0)
          ADD_FAILURE() << "thread " << t << " round " << i << ": " << rc << " "
                        << e->err_message;
      } else if (v != k) {
        if (wrong.fetch_add(1) == 0)
          ADD_FAILURE() << "thread " << t << " round " << i << ": " << v << " for " << k;
      }
    }
    if (st != nullptr) {
      EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    }
  };
  OCIError *e1 = new_err();
  OCIError *e2 = new_err();
  std::thread t1(worker, 1, e1);
  std::thread t2(worker, 2, e2);
  t1.join();
  t2.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
}

// Connection-pool logons, queries and logoffs from eight threads through
// one pool: every logon and query succeeds with its own value.
TEST_P(ThreadHandles, ConnectionPoolLogonsFromManyThreads)
{
  const dvtest::TestDb &db = dvtest::TestDb::get();
  const std::string link = dvtest::test_server_link();
  road_env();
  OCICPool *pool = nullptr;
  OraText *name = nullptr;
  sb4 name_len = 0;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIConnectionPoolCreate(env, err, pool, &name, &name_len, T(link), (sb4)link.size(),
                                    1, 8, 1, T(db.user), (sb4)db.user.size(), T(db.password),
                                    (sb4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  constexpr int kThreads = 8;
  constexpr int kRounds = 5;
  std::atomic<int> faults{0};
  auto worker = [&](int t, OCIError *e) {
    for (int i = 0; i < kRounds; ++i) {
      OCISvcCtx *svc = nullptr;
      sword rc = OCILogon2(env, e, &svc, T(db.user), (ub4)db.user.size(), T(db.password),
                           (ub4)db.password.size(), name, (ub4)name_len, OCI_LOGON2_CPOOL);
      if (rc != OCI_SUCCESS) {
        if (faults.fetch_add(1) == 0)
          ADD_FAILURE() << "logon: " << rc << " " << e->err_message;
        continue;
      }
      OCIStmt *st = nullptr;
      rc = OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
      for (int q = 0; q < 3 && rc == OCI_SUCCESS; ++q) {
        const int k = t * 1000 + i * 10 + q;
        const std::string text = "SELECT " + std::to_string(k) + " FROM DUAL";
        int v = -1;
        OCIDefine *def = nullptr;
        rc = OCIStmtPrepare(st, e, T(text), (ub4)text.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
        if (rc == OCI_SUCCESS)
          rc = OCIDefineByPos(st, &def, e, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                              OCI_DEFAULT);
        if (rc == OCI_SUCCESS)
          rc = OCIStmtExecute(svc, st, e, 1, 0, nullptr, nullptr, OCI_DEFAULT);
        if (rc != OCI_SUCCESS || v != k) {
          if (faults.fetch_add(1) == 0)
            ADD_FAILURE() << "query: " << rc << " " << v << " for " << k << " "
                          << e->err_message;
        }
      }
      if (st != nullptr)
        OCIHandleFree(st, OCI_HTYPE_STMT);
      if (OCILogoff(svc, e) != OCI_SUCCESS && faults.fetch_add(1) == 0)
        ADD_FAILURE() << "logoff: " << e->err_message;
    }
  };
  std::vector<OCIError *> errs;
  for (int t = 0; t < kThreads; ++t)
    errs.push_back(new_err());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(worker, t, errs[t]);
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
}

INSTANTIATE_TEST_SUITE_P(Roads, ThreadHandles,
                         ::testing::Values(Road::Plain, Road::PrepareExecute), road_name);

}  // namespace
