// One thread frees what others are calling on, many rounds, both protocol
// roads, with every call paused between its check of a handle and its use
// of it (the library's test pause), so that the free lands inside that
// window:
//   - statements freed while others fetch from them and read an attribute;
//   - service contexts logged off, their sessions ended, then the contexts
//     freed while others execute, ping and read attributes on them;
//   - TIMESTAMP descriptors freed while others read them;
//   - LOB locators freed while others ask the server for the LOB's length.
// Every call answers success, its error, or -2 once the record is freed;
// nothing is read after its memory went (AddressSanitizer in the default
// build, ThreadSanitizer under the tsan label: any report fails).
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_live.h"
#include "test_session.h"
#include "testdb.h"

namespace {

enum class Road { Plain, PrepareExecute };

std::string road_name(const ::testing::TestParamInfo<Road> &info)
{
  return info.param == Road::Plain ? "Plain" : "PrepareExecute";
}

const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }

constexpr int kCallers = 3;

// How long a round waits for its callers, however busy the machine.
constexpr std::chrono::seconds kAfterFree{30};

// The test pause: every call of the library sleeps a little between its
// check and its lock while a round is on.
std::atomic<bool> g_pausing{false};

void pause_call(const void *)
{
  if (g_pausing.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(std::chrono::microseconds(30));
}

// What the callers of one round saw: any status outside the allowed ones
// is kept for the failure message.
struct Outcome {
  std::atomic<long> calls{0};
  std::atomic<long> refused{0};  // -2
  std::atomic<int> unexpected{0};
  std::atomic<int> first_bad{0};
};

void note(Outcome &o, sword rc, std::initializer_list<sword> allowed)
{
  o.calls.fetch_add(1, std::memory_order_relaxed);
  if (rc == OCI_INVALID_HANDLE) {
    o.refused.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (sword a : allowed)
    if (rc == a)
      return;
  if (o.unexpected.fetch_add(1) == 0)
    o.first_bad = rc;
}

class FreeUnderCalls : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    setenv("DVCLNT_PREPARE_EXECUTE", GetParam() == Road::PrepareExecute ? "1" : "0", 1);
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    for (OCIError *&e : errs)
      ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr),
                OCI_SUCCESS);
    dvoci::live::g_check_pause.store(pause_call);
  }
  void TearDown() override
  {
    g_pausing = false;
    dvoci::live::g_check_pause.store(nullptr);
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  OCISvcCtx *logon()
  {
    OCISvcCtx *svc = nullptr;
    EXPECT_EQ(dvtest::logon_test_user(env, err, &svc), OCI_SUCCESS) << err->err_message;
    return svc;
  }

  // A statement of `text` on svc with an integer define into *val,
  // executed without fetching.  NULL when a step failed.
  OCIStmt *query(OCISvcCtx *svc, const std::string &text, int *val)
  {
    OCIStmt *st = nullptr;
    OCIDefine *def = nullptr;
    if (OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr) != 0)
      return nullptr;
    sword rc = OCIStmtPrepare(st, err, T(text), (ub4)text.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIDefineByPos(st, &def, err, 1, val, sizeof(int), SQLT_INT, nullptr, nullptr, nullptr,
                          OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
    if (rc != OCI_SUCCESS) {
      OCIHandleFree(st, OCI_HTYPE_STMT);
      return nullptr;
    }
    return st;
  }

  // One round: kCallers threads run call(i) until it is refused with -2
  // (or the round stops them), while this thread runs `free_it` once each
  // caller has made a few calls.  The round then waits (up to kAfterFree)
  // until every caller has made a call that began after free_it returned,
  // however late the scheduler lets it run: a round that expects those
  // calls refused then finds each of them counted.
  void round(Outcome &o, const std::function<sword(int)> &call,
             const std::function<void()> &free_it)
  {
    std::atomic<bool> stop{false};
    std::atomic<bool> freed{false};
    std::atomic<int> warm{0};
    std::atomic<int> after{0};  // callers that made a call begun after the free
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] {
        int n = 0;
        bool counted = false;
        while (!stop.load()) {
          const bool late = freed.load();
          const sword rc = call(i);
          if (++n == 3)
            warm.fetch_add(1);
          // A refused call came after the free, whenever it began.
          if ((late || rc == OCI_INVALID_HANDLE) && !counted) {
            counted = true;
            after.fetch_add(1);
          }
          if (rc == OCI_INVALID_HANDLE)
            break;
        }
        if (n < 3)
          warm.fetch_add(1);
      });
    const auto until = std::chrono::steady_clock::now() + kAfterFree;
    while (warm.load() < kCallers && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    g_pausing = true;
    free_it();
    freed = true;
    // Calls that began before the free end; later ones are refused.
    while (after.load() < kCallers && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    for (std::thread &t : callers)
      t.join();
    g_pausing = false;
    EXPECT_EQ(after.load(), kCallers) << "a caller made no call after the free within "
                                      << kAfterFree.count() << " s";
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCIError *errs[kCallers] = {};
};

constexpr int kRounds = 12;

TEST_P(FreeUnderCalls, StatementFreedUnderFetchAndAttrGet)
{
  OCISvcCtx *svc = logon();
  ASSERT_NE(svc, nullptr);
  Outcome o;
  for (int r = 0; r < kRounds; ++r) {
    int val = 0;
    OCIStmt *st = query(svc, "SELECT seq FROM seq_1_to_100000", &val);
    ASSERT_NE(st, nullptr);
    round(
        o,
        [&](int i) {
          if (i == 0) {
            const sword rc = OCIStmtFetch2(st, errs[i], 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
            note(o, rc, {OCI_SUCCESS});
            return rc;
          }
          ub4 rows = 0;
          const sword rc = OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT,
                                      errs[i]);
          note(o, rc, {OCI_SUCCESS});
          return rc;
        },
        [&] { EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS); });
  }
  EXPECT_EQ(o.unexpected.load(), 0) << "first unexpected status " << o.first_bad.load();
  EXPECT_GE(o.refused.load(), kRounds * kCallers) << "a call after a free was not refused";
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);  // frees the context its logon made
}

// The logoff (which frees the context its logon made), or the session end
// and then the free of the context, each while the callers execute their
// own statements on it, ping it and read its server attribute: an execute
// or ping after the end fails (-1 or -2), and every call after the free is
// refused.
TEST_P(FreeUnderCalls, ServiceContextEndedAndFreedUnderCalls)
{
  Outcome o;
  for (int r = 0; r < kRounds; ++r) {
    OCISvcCtx *svc = logon();
    ASSERT_NE(svc, nullptr);
    int vals[kCallers] = {};
    OCIStmt *sts[kCallers] = {};
    for (int i = 0; i < kCallers; ++i) {
      sts[i] = query(svc, "SELECT " + std::to_string(i + 1) + " FROM DUAL", &vals[i]);
      ASSERT_NE(sts[i], nullptr);
    }
    auto call = [&](int i) {
      sword rc;
      switch (i) {
      case 0:
        rc = OCIStmtExecute(svc, sts[i], errs[i], 1, 0, nullptr, nullptr, OCI_DEFAULT);
        break;
      case 1:
        rc = OCIPing(svc, errs[i], OCI_DEFAULT);
        break;
      default: {
        OCIServer *srv = nullptr;
        rc = OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &srv, nullptr, OCI_ATTR_SERVER, errs[i]);
        break;
      }
      }
      note(o, rc, {OCI_SUCCESS, OCI_ERROR});
      return rc;
    };
    // The end alternates with the round.
    if (r % 2 == 0) {
      round(o, call, [&] { EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS) << err->err_message; });
    } else {
      round(o, call, [&] {
        EXPECT_EQ(OCISessionEnd(svc, err, svc->p_session, OCI_DEFAULT), OCI_SUCCESS)
            << err->err_message;
      });
      round(o, call, [&] { EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS); });
    }
    for (OCIStmt *st : sts)
      EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  }
  EXPECT_EQ(o.unexpected.load(), 0) << "first unexpected status " << o.first_bad.load();
  EXPECT_GE(o.refused.load(), kRounds * kCallers) << "a call after a free was not refused";
}

TEST_P(FreeUnderCalls, TimestampFreedUnderReads)
{
  Outcome o;
  for (int r = 0; r < 4 * kRounds; ++r) {
    OCIDateTime *ts = nullptr;
    ASSERT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0,
                                 nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIDateTimeConstruct(env, err, ts, 2024, 2, 29, 23, 59, 58, 123456000, nullptr, 0),
              OCI_SUCCESS);
    round(
        o,
        [&](int i) {
          sword rc;
          if (i == 0) {
            sb2 y = 0;
            ub1 m = 0, d = 0;
            rc = OCIDateTimeGetDate(env, errs[i], ts, &y, &m, &d);
            if (rc == OCI_SUCCESS && (y != 2024 || m != 2 || d != 29))
              rc = -99;
          } else if (i == 1) {
            ub1 h = 0, mi = 0, s = 0;
            ub4 f = 0;
            rc = OCIDateTimeGetTime(env, errs[i], ts, &h, &mi, &s, &f);
            if (rc == OCI_SUCCESS && (h != 23 || f != 123456000))
              rc = -99;
          } else {
            OraText buf[64];
            ub4 len = sizeof buf;
            rc = OCIDateTimeToText(env, errs[i], ts, nullptr, 0, 6, nullptr, 0, &len, buf);
            if (rc == OCI_ERROR)  // what it answers for anything but a live date/time
              rc = OCI_INVALID_HANDLE;
          }
          note(o, rc, {OCI_SUCCESS});
          return rc;
        },
        [&] { EXPECT_EQ(OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS); });
  }
  EXPECT_EQ(o.unexpected.load(), 0) << "first unexpected status " << o.first_bad.load();
  EXPECT_GE(o.refused.load(), 4 * kRounds * kCallers) << "a call after a free was not refused";
}

TEST_P(FreeUnderCalls, LobLocatorFreedUnderLengthQueries)
{
  OCISvcCtx *svc = logon();
  ASSERT_NE(svc, nullptr);
  Outcome o;
  for (int r = 0; r < kRounds; ++r) {
    OCILobLocator *loc = nullptr;
    ASSERT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&loc), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCILobCreateTemporary(svc, err, loc, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, 0,
                                    OCI_DURATION_SESSION),
              OCI_SUCCESS)
        << err->err_message;
    round(
        o,
        [&](int i) {
          sword rc;
          if (i == 0) {
            boolean init = 0;
            rc = OCILobLocatorIsInit(env, errs[i], loc, &init);
          } else {
            oraub8 len = 1;
            rc = OCILobGetLength2(svc, errs[i], loc, &len);
            if (rc == OCI_SUCCESS && len != 0)
              rc = -99;
          }
          note(o, rc, {OCI_SUCCESS});
          return rc;
        },
        [&] { EXPECT_EQ(OCIDescriptorFree(loc, OCI_DTYPE_LOB), OCI_SUCCESS); });
  }
  EXPECT_EQ(o.unexpected.load(), 0) << "first unexpected status " << o.first_bad.load();
  EXPECT_GE(o.refused.load(), kRounds * kCallers) << "a call after a free was not refused";
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);  // frees the context its logon made
}

INSTANTIATE_TEST_SUITE_P(Roads, FreeUnderCalls,
                         ::testing::Values(Road::Plain, Road::PrepareExecute), road_name);

}  // namespace
