// Pools without a server: argument checks and limits of pool create and
// destroy, pool names, session get and release dispatch, and the session
// pool's free list, get modes, waits, busy counting and statement copies.
// Session-pool connections are seeded by hand (a context with an
// unconnected client record), so gets that reuse them need no server;
// they are given back with OCILogoff (no commit).
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "sessions/oci_cpool.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_malloc.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_pool_hooks.h"
#include "sessions/oci_spool.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "refused_port.h"
#include "thread_asleep.h"
#include "test_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reinterprets a C string as the OraText pointer the calls take; nothing is copied, so the pointer
// is valid only as long as the string it came from.
const OraText *T(const char *s)
{
  return reinterpret_cast<const OraText *>(s);
}

using dvtest::refused_port;

// Builds the start that an error message must have: the library's prefix, a dash, the code padded
// to five digits, then a colon, so ora(1017) gives the prefix followed by "-01017:". The tests
// check it with rfind(..., 0) == 0, which holds only when the message begins with it.
std::string ora(int code)
{
  char buf[16];
  snprintf(buf, sizeof buf, "%05d", code);
  return std::string(dvci_ora_prefix()) + "-" + buf + ":";
}

class Env : public ::testing::Test
{
protected:
  // Each test gets a threaded environment, one error handle and a link on the loopback address
  // whose port comes from refused_port(), so any call that really tries to log on fails instead of
  // reaching a server.
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    err = new_err();
    link = "127.0.0.1:" + std::to_string(refused_port()) + "/db";
  }
  // Only the environment is freed here; handles allocated from it (the error handle, pools,
  // contexts) are not freed one by one.
  void TearDown() override { EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS); }

  OCIError *new_err()
  {
    OCIError *e = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    return e;
  }
  // Copies the message of the fixture's own error handle, so it shows the last failure of a call
  // that was given err, not one given another error handle.
  std::string text() const { return err->err_message; }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  std::string link;
};

/* ---- connection pool: create and destroy checks ---------------------------------- */

struct CPoolCase {
  const char *name;
  ub4 min, max, incr, mode;
  bool bad_link;
  sword rc;
  int code;
};

class CPoolChecks : public Env, public ::testing::WithParamInterface<CPoolCase>
{
};

// Each row must fail with its return code and error code before the pool is set up: the status
// stays OCI_CPOOL_INITED and the name pointer is never filled in.
TEST_P(CPoolChecks, RefusedBeforeAnyConnection)
{
  const CPoolCase &c = GetParam();
  OCICPool *pool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr),
            OCI_SUCCESS);
  // The bad link has a port that is not a number; only the row that passes every limit check
  // reaches it.
  std::string dblink = c.bad_link ? "host:notaport/db" : link;
  OraText *name = nullptr;
  sb4 name_len = 0;
  EXPECT_EQ(OCIConnectionPoolCreate(env, err, pool, &name, &name_len, T(dblink.c_str()),
                                    (sb4)dblink.size(), c.min, c.max, c.incr, T("u"), 1, T("p"), 1,
                                    c.mode),
            c.rc);
  EXPECT_EQ(err->err_code, c.code);
  EXPECT_EQ(text().rfind(ora(c.code), 0), 0u) << text();
  EXPECT_EQ(pool->status, OCI_CPOOL_INITED);
  EXPECT_EQ(name, nullptr);
}

// The two TNS rows differ in where they stop: 70000 is refused with 12537 on its size alone, while
// 65535 passes that check and only then fails with 12545 on the link whose port is not a number.
// Mode 5 is rejected with 24393, and a reinitialise of a pool never created with 24395.
INSTANTIATE_TEST_SUITE_P(
    Table, CPoolChecks,
    ::testing::Values(CPoolCase{"MaxZero", 0, 0, 0, 0, false, OCI_ERROR, 24399},
                      CPoolCase{"MinAboveMax", 3, 2, 0, 0, false, OCI_ERROR, 24399},
                      CPoolCase{"IncrPastMax", 1, 2, 2, 0, false, OCI_ERROR, 24399},
                      CPoolCase{"MinPastTnsLimit", 70000, 70000, 0, 0, false, OCI_ERROR, 12537},
                      CPoolCase{"MinAtTnsLimitBadLink", 65535, 65535, 0, 0, true, OCI_ERROR,
                                12545},
                      CPoolCase{"BadMode", 1, 2, 1, 5, false, OCI_ERROR, 24393},
                      CPoolCase{"ReinitNeverCreated", 1, 2, 1, OCI_CPOOL_REINITIALIZE, false,
                                OCI_ERROR, 24395}),
    [](const ::testing::TestParamInfo<CPoolCase> &i) { return std::string(i.param.name); });

// The error handle cast to a pool, and a null error handle, are both refused as OCI_INVALID_HANDLE
// before any other check. Each following call overwrites err_code, so every code is read right
// after its own call: destroy in mode 1 gives 24394, and a default destroy of a pool never created
// gives 24404.
TEST_F(Env, ConnectionPoolCallsCheckHandlesAndModes)
{
  OCICPool *pool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr),
            OCI_SUCCESS);
  auto *wrong = reinterpret_cast<OCICPool *>(err);
  EXPECT_EQ(OCIConnectionPoolCreate(env, err, wrong, nullptr, nullptr, T("a"), 1, 0, 1, 0, nullptr,
                                    0, nullptr, 0, 0),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIConnectionPoolCreate(env, nullptr, pool, nullptr, nullptr, T("a"), 1, 0, 1, 0,
                                    nullptr, 0, nullptr, 0, 0),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIConnectionPoolDestroy(wrong, err, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, 1), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24394);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24404);
  // A logon through a name that is not registered.
  OCISvcCtx *svc = nullptr;
  // The name has 11 characters and has the connection-pool prefix, but no pool was created under
  // it, so the lookup fails with 24392.
  EXPECT_EQ(OCILogon2(env, err, &svc, T("u"), 1, T("p"), 1, T("OCI:CP:nope"), 11, OCI_LOGON2_CPOOL),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 24392);
  // A null pool name with a length of 4 is refused with 24310; a null user name with a valid pool
  // name gives 1017.
  EXPECT_EQ(DVOCICPoolLogon(env, err, &svc, T("u"), 1, T("p"), 1, nullptr, 4), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24310);
  EXPECT_EQ(DVOCICPoolLogon(env, err, &svc, nullptr, 0, T("p"), 1, T("x"), 1), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1017);
}

// Both generators must give 29 characters: the 9-character prefix, three alphanumerics at 9 to 11,
// a '+' at 12 and sixteen alphanumerics at 13 to 28. Two calls in a row must not give the same
// name.
TEST(PoolNames, GeneratedNamesHaveTheirShape)
{
  struct Row {
    const char *prefix;
    std::function<std::string()> make;
  };
  // Value-initialised pool structs, not allocated handles: the name functions are called on them
  // directly.
  OCICPool cp{};
  OCISPool sp{};
  const Row rows[] = {
      {"OCI:CP:xn",
       [&] {
         DVOCICpoolInitName(&cp);
         EXPECT_EQ(cp.pool_name_len, 29u);
         return std::string(reinterpret_cast<char *>(cp.pool_name));
       }},
      {"OCI:SP:xn",
       [&] {
         DVOCISpoolInitName(&sp);
         EXPECT_EQ(sp.pool_name_len, 29u);
         return std::string(reinterpret_cast<char *>(sp.pool_name));
       }},
  };
  for (const Row &r : rows) {
    // a is copied before the second call writes a new name into the same struct, so the two
    // strings can be compared.
    std::string a = r.make(), b = r.make();
    SCOPED_TRACE(a);
    ASSERT_EQ(a.size(), 29u);
    EXPECT_EQ(a.compare(0, 9, r.prefix), 0);
    EXPECT_EQ(a[12], '+');
    for (size_t i : {9, 10, 11})
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(a[i])));
    for (size_t i = 13; i < 29; ++i)
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(a[i])));
    EXPECT_NE(a, b);
  }
}

// The connection-pool copy takes 6 bytes of "secret-one", giving "secret". For the session-pool
// copy, a length of 0 or a null text leaves the existing copy in place, and a real text with a
// length replaces it. The result is released with dvci_free.
TEST(PoolNames, CredentialCopiesReplaceAndKeep)
{
  char *dst = nullptr;
  EXPECT_EQ(DVOCICpoolInitAuthInfo(nullptr, T("secret-one"), 6, &dst), OCI_SUCCESS);
  EXPECT_STREQ(dst, "secret");
  EXPECT_EQ(DVOCISpoolInitAuthInfo(nullptr, T("xy"), 0, &dst), OCI_SUCCESS);  // length 0 keeps
  EXPECT_EQ(DVOCISpoolInitAuthInfo(nullptr, nullptr, 5, &dst), OCI_SUCCESS);  // NULL text keeps
  EXPECT_STREQ(dst, "secret");
  EXPECT_EQ(DVOCISpoolInitAuthInfo(nullptr, T("xy"), 2, &dst), OCI_SUCCESS);
  EXPECT_STREQ(dst, "xy");
  dvci_free(dst);
}

/* ---- session pool ------------------------------------------------------------------ */

class SPool : public Env
{
protected:
  // The session-pool handle is allocated only after Env::SetUp has made the environment it needs.
  void SetUp() override
  {
    Env::SetUp();
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
              OCI_SUCCESS);
  }
  // A force destroy runs only while the pool is still OCI_SPOOL_CREATED, so tests that destroy the
  // pool, or forget it and set pool to null, skip it. It must run before Env::TearDown frees the
  // environment.
  void TearDown() override
  {
    if (pool != nullptr && pool->status == OCI_SPOOL_CREATED) {
      EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_SPD_FORCE), OCI_SUCCESS) << text();
    }
    Env::TearDown();
  }

  // Fills the fixture's name and name_len, which logon and get then use. min defaults to 0 and
  // incr to 1, so create(n) alone passes the limit checks for any n of at least 1.
  sword create(ub4 max, ub4 mode = OCI_DEFAULT, ub4 min = 0, ub4 incr = 1)
  {
    return OCISessionPoolCreate(env, err, pool, &name, &name_len, T(link.c_str()),
                                (ub4)link.size(), min, max, incr, (OraText *)T("u"), 1,
                                (OraText *)T("p"), 1, mode);
  }
  // Puts n connections on the free list whose contexts hold an
  // unconnected client record: a get hands them out without a logon.
  void seed(int n)
  {
    for (int i = 0; i < n; ++i) {
      // dvci_calloc zeroes the record, so every field not set below starts at zero.
      auto *c = static_cast<DvOCIConnection *>(dvci_calloc(1, sizeof(DvOCIConnection), "test"));
      ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&c->svchp), OCI_HTYPE_SVCCTX, 0,
                               nullptr),
                OCI_SUCCESS);
      c->svchp->mysql = mysql_init(nullptr);
      // Marked as just used, so an idle timeout does not see it as stale unless a test moves this
      // time back.
      c->last_used_time = time(nullptr);
      c->status = OCI_CONNETION_FREE;
      le_init(&c->list, 0);
      // Linked at the head of the pool's free list; cur_free_num is raised by hand to match,
      // because nothing else counts records added this way.
      le_add_after(&pool->dvci_free_list->list, &c->list);
      ++pool->cur_free_num;
    }
  }
  // A thread other than the main one passes its own error handle, so concurrent calls do not write
  // into the shared err.
  sword logon(OCISvcCtx **svc, OCIError *e = nullptr)
  {
    return OCILogon2(env, e ? e : err, svc, T("u"), 1, T("p"), 1, name, name_len,
                     OCI_LOGON2_SPOOL);
  }
  // No auth handle and no credentials are passed: the pool name alone picks the pool, and the mode
  // selects the dispatch.
  sword get(OCISvcCtx **svc, ub4 mode = OCI_SESSGET_SPOOL)
  {
    return OCISessionGet(env, err, svc, nullptr, name, name_len, nullptr, 0, nullptr, nullptr,
                         nullptr, mode);
  }
  // The mode is a one-byte value; the wait timeout is set only when it is nonzero, so a row with 0
  // keeps whatever timeout an earlier row set.
  void set_getmode(ub1 mode, ub4 wait_ms = 0)
  {
    ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &mode, 0, OCI_ATTR_SPOOL_GETMODE, err),
              OCI_SUCCESS);
    if (wait_ms != 0) {
      ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &wait_ms, 0, OCI_ATTR_SPOOL_WAIT_TIMEOUT, err),
                OCI_SUCCESS);
    }
  }

  OCISPool *pool = nullptr;
  OraText *name = nullptr;
  ub4 name_len = 0;
};

struct SPoolCase {
  const char *name;
  bool null_link;
  ub4 min, max, incr, mode;
  int code;
};

class SPoolChecks : public SPool, public ::testing::WithParamInterface<SPoolCase>
{
};

// Every row is refused with OCI_ERROR and leaves the pool OCI_SPOOL_INITED; a null link is passed
// with a length of 0.
TEST_P(SPoolChecks, Refused)
{
  const SPoolCase &c = GetParam();
  const OraText *cs = c.null_link ? nullptr : T(link.c_str());
  EXPECT_EQ(OCISessionPoolCreate(env, err, pool, &name, &name_len, cs, cs ? (ub4)link.size() : 0,
                                 c.min, c.max, c.incr, nullptr, 0, nullptr, 0, c.mode),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, c.code);
  EXPECT_EQ(text().rfind(ora(c.code), 0), 0u) << text();
  EXPECT_EQ(pool->status, OCI_SPOOL_INITED);
}

// For HomogeneousIncrWrapsPastMax, 2 + 0xFFFFFFFF wraps to 1 in 32-bit unsigned arithmetic, which
// is below max 3, yet the row still expects 24413. In HomogeneousIncrPastMax, 2 + 2 = 4 is above
// max 3.
INSTANTIATE_TEST_SUITE_P(
    Table, SPoolChecks,
    ::testing::Values(SPoolCase{"NullConnectString", true, 0, 1, 0, 0, 24310},
                      SPoolCase{"ReinitNeverCreated", false, 0, 1, 0, OCI_SPC_REINITIALIZE, 24412},
                      SPoolCase{"MaxZero", false, 0, 0, 0, 0, 24413},
                      SPoolCase{"HomogeneousMinAboveMax", false, 3, 2, 0, OCI_SPC_HOMOGENEOUS,
                                24413},
                      SPoolCase{"HomogeneousIncrWrapsPastMax", false, 2, 3, 0xFFFFFFFFu,
                                OCI_SPC_HOMOGENEOUS, 24413},
                      SPoolCase{"HomogeneousIncrPastMax", false, 2, 3, 2, OCI_SPC_HOMOGENEOUS,
                                24413}),
    [](const ::testing::TestParamInfo<SPoolCase> &i) { return std::string(i.param.name); });

// The name returned is the pool's own buffer, not a copy. A second create on a created pool gives
// 24411. A reinitialise with no link and no credentials changes only the limits, to min 1, max 5
// and incr 2. After a destroy, destroy and get both report 24416.
TEST_F(SPool, CreateReinitialiseDestroyAndCreateAgain)
{
  ASSERT_EQ(create(3), OCI_SUCCESS) << text();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name, pool->pool_name);
  EXPECT_EQ(name_len, 29u);
  const std::string first(reinterpret_cast<char *>(name));
  EXPECT_EQ(create(3), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24411);
  EXPECT_EQ(OCISessionPoolCreate(env, err, pool, nullptr, nullptr, nullptr, 0, 1, 5, 2, nullptr, 0,
                                 nullptr, 0, OCI_SPC_REINITIALIZE),
            OCI_SUCCESS);
  EXPECT_EQ(pool->con_max, 5u);
  EXPECT_EQ(pool->con_min, 1u);
  EXPECT_EQ(pool->con_incr, 2u);
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(pool->status, OCI_SPOOL_DESTROY);
  EXPECT_EQ(pool->password, nullptr);  // not kept once the pool is gone
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24416);
  OCISvcCtx *svc = nullptr;
  EXPECT_EQ(get(&svc), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24416);
  ASSERT_EQ(create(3), OCI_SUCCESS) << text();
  EXPECT_EQ(first, reinterpret_cast<char *>(name));  // a free name is kept
}

// A null error handle gives OCI_INVALID_HANDLE, and a null pool name gives 24416. A mode without a
// pool bit is refused with 602 and its own fixed message.
TEST_F(SPool, SessionGetAndReleaseCheckTheirArguments)
{
  ASSERT_EQ(create(1), OCI_SUCCESS);
  OCISvcCtx *svc = nullptr;
  EXPECT_EQ(OCISessionGet(env, nullptr, &svc, nullptr, name, name_len, nullptr, 0, nullptr, nullptr,
                          nullptr, OCI_SESSGET_SPOOL),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCISessionGet(env, err, &svc, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr,
                          nullptr, OCI_SESSGET_SPOOL),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 24416);
  EXPECT_EQ(get(&svc, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "OCISessionGet session mode is not support");
  // 0x201 goes to the session pool: its first get logs on and meets the
  // refused port (a connection-pool get would not know the name: 24416).
  EXPECT_EQ(get(&svc, OCI_SESSGET_SPOOL | OCI_SESSGET_CPOOL), OCI_ERROR);
  EXPECT_NE(err->err_code, 24416) << text();
  EXPECT_NE(err->err_code, 24418) << text();
  // Both counters stay at zero: a get whose logon fails leaves nothing in the pool.
  EXPECT_EQ(pool->cur_free_num, 0u);  // the failed connection is not kept
  EXPECT_EQ(pool->cur_con_num, 0u);

  // A context allocated outside any pool: with no session record its release is an invalid handle,
  // and with a record but no get bits in session_mode it gives 24421.
  OCISvcCtx *plain = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&plain), OCI_HTYPE_SVCCTX, 0, nullptr),
            OCI_SUCCESS);
  EXPECT_EQ(OCISessionRelease(plain, err, nullptr, 0, 0), OCI_INVALID_HANDLE);
  int dummy = 0;
  plain->session_ptr = &dummy;  // pooled record, but no get bits
  EXPECT_EQ(OCISessionRelease(plain, err, nullptr, 0, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24421);
  // The record is cleared again, so nothing later treats the local int as a pool record.
  plain->session_ptr = nullptr;
}

// With max 1 and two seeded connections, the first logon fills the pool. NoWait then fails at once
// with 24418. ForceGet goes past max, reaching 2 connections out, with 24417 and
// OCI_SUCCESS_WITH_INFO. TimedWait fails with 24496 after waiting about 100 ms.
TEST_F(SPool, GetModesWhenFull)
{
  struct Row {
    const char *name;
    ub1 mode;
    ub4 wait_ms;
    sword rc;
    int code;
  };
  const Row rows[] = {
      {"NoWait", OCI_SPOOL_ATTRVAL_NOWAIT, 0, OCI_ERROR, 24418},
      {"ForceGet", OCI_SPOOL_ATTRVAL_FORCEGET, 0, OCI_SUCCESS_WITH_INFO, 24417},
      {"TimedWait", OCI_SPOOL_ATTRVAL_TIMEDWAIT, 100, OCI_ERROR, 24496},
  };
  ASSERT_EQ(create(1), OCI_SUCCESS);
  seed(2);
  OCISvcCtx *first = nullptr;
  ASSERT_EQ(logon(&first), OCI_SUCCESS) << text();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    set_getmode(r.mode, r.wait_ms);
    OCISvcCtx *svc = nullptr;
    auto t0 = Clock::now();
    EXPECT_EQ(logon(&svc), r.rc);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_EQ(err->err_code, r.code);
    EXPECT_EQ(text().rfind(ora(r.code), 0), 0u) << text();
    if (r.wait_ms != 0) {
      // A slack of 5 ms allows for clock granularity, so a wait of 100 ms must take at least 95
      // ms.
      EXPECT_GE(ms, r.wait_ms - 5);
      EXPECT_LT(ms, 2000);
    }
    if (r.rc != OCI_ERROR) {
      EXPECT_EQ(pool->cur_con_num, 2u);
      EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS) << text();
    }
    // Whether the get failed or its forced connection was given back, only the first logon is
    // still counted.
    EXPECT_EQ(pool->cur_con_num, 1u);
  }
  EXPECT_EQ(OCILogoff(first, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_con_num, 0u);
  // Both seeded connections end on the free list; the forced one was reused from the seeds, not
  // opened.
  EXPECT_EQ(pool->cur_free_num, 2u);
}

// With max 1 and one seeded connection, the second logon must block until the giver thread logs
// off the first one, then return that same context. given is set before the logoff, so a logon
// that came back while given was still false did not wait.
TEST_F(SPool, WaitingGetsTakeTheSessionGivenBack)
{
  struct Row {
    const char *name;
    ub1 mode;
    ub4 wait_ms;
  };
  const Row rows[] = {{"Wait", OCI_SPOOL_ATTRVAL_WAIT, 0},
                      {"TimedWait", OCI_SPOOL_ATTRVAL_TIMEDWAIT, 5000}};
  ASSERT_EQ(create(1), OCI_SUCCESS);
  seed(1);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    set_getmode(r.mode, r.wait_ms);
    OCISvcCtx *first = nullptr;
    ASSERT_EQ(logon(&first), OCI_SUCCESS) << text();
    OCIError *e2 = new_err();
    // The session is given back once this thread waits for it.
    std::atomic<long> me{dvtest::thread_id()};
    std::atomic<bool> given{false};
    std::thread giver([&] {
      EXPECT_TRUE(dvtest::thread_asleep(me));
      given = true;
      EXPECT_EQ(OCILogoff(first, e2), OCI_SUCCESS);
    });
    OCISvcCtx *second = nullptr;
    auto t0 = Clock::now();
    EXPECT_EQ(logon(&second), OCI_SUCCESS) << text();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_TRUE(given.load()) << "the get came back before the session was given back";
    giver.join();
    // Under 4000 ms, against a 5000 ms timeout, shows the timed wait ended on the give-back and
    // not on its timeout.
    EXPECT_LT(ms, 4000);
    EXPECT_EQ(second, first);  // the one connection, handed out again
    EXPECT_EQ(OCILogoff(second, err), OCI_SUCCESS);
  }
}

// A default destroy is refused with 24422 while a session is out. A force destroy must then wake
// the thread waiting for that session with 24416, and leave the session out detached: its
// connection is kept, the first logoff reports 24416 and clears the record, and a second logoff is
// an invalid handle.
TEST_F(SPool, ForcedDestroyWakesWaitersAndDetachesSessionsOut)
{
  ASSERT_EQ(create(1), OCI_SUCCESS);
  seed(1);
  OCISvcCtx *out = nullptr;
  ASSERT_EQ(logon(&out), OCI_SUCCESS);
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24422);

  std::atomic<int> waiter_code{0};
  std::atomic<long> waiter_id{0};
  OCIError *e2 = new_err();
  std::thread waiter([&] {
    OCISvcCtx *svc = nullptr;
    // Published inside the thread before it calls logon, so the main thread can wait until this
    // thread is asleep in the get.
    waiter_id = dvtest::thread_id();
    EXPECT_EQ(logon(&svc, e2), OCI_ERROR);
    waiter_code = e2->err_code;
  });
  EXPECT_TRUE(dvtest::thread_asleep(waiter_id));  // waiting for the session out
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_SPD_FORCE), OCI_SUCCESS) << text();
  waiter.join();
  EXPECT_EQ(waiter_code.load(), 24416);

  EXPECT_NE(out->mysql, nullptr);  // a session out keeps its connection
  EXPECT_EQ(OCILogoff(out, err), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24416);
  EXPECT_EQ(out->session_ptr, nullptr);  // and leaves the pool for good
  EXPECT_EQ(OCILogoff(out, err), OCI_INVALID_HANDLE);
}

// Busy counting: two before-query calls count the session once. An after-query while the client
// record shows an open transaction keeps it busy, and the default destroy is refused with 24422.
// Once the transaction flag is gone, the after-query releases it. A logoff while busy drops the
// busy count along with the connection.
TEST_F(SPool, SessionStaysBusyWhileATransactionIsOpen)
{
  ASSERT_EQ(create(2), OCI_SUCCESS);
  seed(1);
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS);
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 1u);  // busy once, however many calls
  // No server answers, so the transaction bit is set directly on the client record.
  svc->mysql->server_status |= SERVER_STATUS_IN_TRANS;
  EXPECT_EQ(DVOCIPoolHandleAfterQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 1u);
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24422);
  svc->mysql->server_status &= ~SERVER_STATUS_IN_TRANS;
  EXPECT_EQ(DVOCIPoolHandleAfterQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 0u);
  // Given back while busy: the busy count goes with it.
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 0u);
  EXPECT_EQ(pool->cur_con_num, 0u);
}

// A before-query with a statement copies the context's session record pointer and the spool-logon
// bit into the statement. Later calls with only the statement then reach the pool through that
// copy, and LockSessionPtrSvchp(st, 1 or 0) locks and unlocks the context's mutex, as the trylock
// checks show.
TEST_F(SPool, StatementFollowsItsCopiedRecordOnlyWhileItLives)
{
  ASSERT_EQ(create(2), OCI_SUCCESS);
  seed(1);
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS);
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(svc, st, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(st->session_ptr, svc->session_ptr);
  EXPECT_TRUE(st->svchp_in_v32_mode & DVCI_SVC_SPOOL_LOGON);
  EXPECT_EQ(DVOCIPoolHandleAfterQuery(nullptr, st, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 0u);
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(nullptr, st, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 1u);  // a fetch alone finds the pool
  LockSessionPtrSvchp(st, 1);
  EXPECT_NE(pthread_mutex_trylock(&svc->mtx), 0);
  LockSessionPtrSvchp(st, 0);
  ASSERT_EQ(pthread_mutex_trylock(&svc->mtx), 0);
  pthread_mutex_unlock(&svc->mtx);

  ASSERT_EQ(OCILogoff(svc, err), OCI_SUCCESS);  // frees the record
  // Once the logoff has freed the record, the statement's copy is dropped instead of being used:
  // session_ptr becomes null and the busy count is not raised.
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(nullptr, st, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(st->session_ptr, nullptr);
  EXPECT_EQ(pool->cur_active_num, 0u);
  LockSessionPtrSvchp(st, 1);  // nothing to lock any more
  ASSERT_EQ(pthread_mutex_trylock(&svc->mtx), 0);
  pthread_mutex_unlock(&svc->mtx);
}

// Dispatch depends only on the bits: the spool-logon bit in in_v32_mode, or a get bit in
// session_mode, with or without the connection-pool bit beside it, reaches the session pool; no
// bits reaches none. The context's real bits are saved first and restored before the logoff, which
// needs them.
TEST_F(SPool, HookDispatchByPoolBits)
{
  struct Row {
    const char *name;
    ub4 in_v32, session_mode;
    bool reaches_spool;
  };
  const Row rows[] = {
      {"NoBits", 0, 0, false},
      {"LogonBit", DVCI_SVC_SPOOL_LOGON, 0, true},
      {"GetBit", 0, DVCI_SVC_SPOOL_LOGON, true},
      {"GetBitsBothPools", 0, DVCI_SVC_SPOOL_LOGON | DVCI_SVC_CPOOL_LOGON, true},
  };
  ASSERT_EQ(create(2), OCI_SUCCESS);
  seed(1);
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS);
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  const ub4 in_v32 = svc->in_v32_mode, sm = svc->session_mode;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    svc->in_v32_mode = r.in_v32;
    svc->session_mode = r.session_mode;
    // The statement is reset before each row, so a copy left by an earlier row cannot route this
    // one.
    st->session_ptr = nullptr;
    st->svchp_in_v32_mode = 0;
    EXPECT_EQ(DVOCIPoolHandleBeforeQuery(svc, st, nullptr, err), OCI_SUCCESS);
    EXPECT_EQ(pool->cur_active_num, r.reaches_spool ? 1u : 0u);
    EXPECT_EQ(st->session_ptr, r.reaches_spool ? svc->session_ptr : nullptr);
    EXPECT_EQ(DVOCIPoolHandleAfterQuery(svc, st, nullptr, err), OCI_SUCCESS);
    EXPECT_EQ(pool->cur_active_num, 0u);
  }
  svc->in_v32_mode = in_v32;
  svc->session_mode = sm;
  // With nothing to route, the general hook succeeds and does nothing, while the pool-specific
  // hooks called with a null context fail.
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(nullptr, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(DVOCISPoolHandleBeforeQuery(nullptr, err), OCI_ERROR);
  EXPECT_EQ(DVOCICPoolHandleAfterQuery(nullptr, err), OCI_ERROR);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
}

// The pool timeout is 10 s, and the seeded connection is dated 20 s back. The get hands it out
// unchanged and records its idle time of at least 20 s; its release closes the client record and
// keeps the connection on the free list.
TEST_F(SPool, IdleTimeoutClosesTheConnectionAtItsRelease)
{
  ASSERT_EQ(create(1), OCI_SUCCESS);
  seed(1);
  ub4 timeout = 10;
  ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &timeout, 0, OCI_ATTR_SPOOL_TIMEOUT, err),
            OCI_SUCCESS);
  // The only record on the free list is the one just seeded, reached from its list entry through
  // le_owner.
  DvOCIConnection *c = le_owner(pool->dvci_free_list->list.next, DvOCIConnection, list);
  c->last_used_time = time(nullptr) - 20;  // lay free 20 s
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS);
  EXPECT_NE(svc->mysql, nullptr);  // handed out as it is
  EXPECT_GE(c->idle_times, 20u);
  ASSERT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
  EXPECT_EQ(svc->mysql, nullptr);  // closed when it came back
  EXPECT_EQ(pool->cur_free_num, 1u);
  // Its next get logs it on again; here that fails (the context's session
  // has no server to reach) and the connection goes back to the list.
  EXPECT_EQ(logon(&svc), OCI_ERROR);
  // The failure comes from the logon, not from a full pool, and the connection is put back on the
  // free list rather than dropped.
  EXPECT_NE(err->err_code, 24418);
  EXPECT_EQ(pool->cur_free_num, 1u);
  EXPECT_EQ(pool->cur_con_num, 0u);
}

// DVOCIPoolForgetSvcCtx on a context that is out and busy removes both of its counts before the
// handle is freed; a statement still holding its copy then finds nothing. DVOCISPoolForget removes
// the pool's name from lookup and empties its free list, so the handle can be freed without a
// destroy.
TEST_F(SPool, ForgetHooksLeaveNothingBehindForFreedHandles)
{
  ASSERT_EQ(create(2), OCI_SUCCESS);
  seed(2);
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS);
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(DVOCIPoolHandleBeforeQuery(svc, st, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(pool->cur_active_num, 1u);
  // A context freed while handed out and busy.
  DVOCIPoolForgetSvcCtx(svc);
  EXPECT_EQ(pool->cur_active_num, 0u);
  EXPECT_EQ(pool->cur_con_num, 0u);
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  EXPECT_EQ(DVOCIPoolHandleAfterQuery(nullptr, st, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(st->session_ptr, nullptr);
  // A pool handle freed without a destroy.
  const std::string n(reinterpret_cast<char *>(name));
  ASSERT_EQ(dvoci::spool::lookup(n.c_str()), pool);
  DVOCISPoolForget(pool);
  EXPECT_EQ(dvoci::spool::lookup(n.c_str()), nullptr);
  EXPECT_EQ(pool->cur_free_num, 0u);
  EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
  // Set to null so that TearDown does not destroy a pool handle that has already been freed.
  pool = nullptr;
}

// Six threads take turns getting, marking busy and giving back a connection, 40 rounds each, from
// a pool of max 2 with 2 seeded connections. out is raised after a get and lowered before its
// logoff, so a peak above 2 would mean the pool let more than max connections out at once. Since
// any new connection would need a server, a free count of exactly 2 at the end shows the seeds
// were the only connections used.
TEST_F(SPool, ThreadsGetAndGiveBackWithinTheLimit)
{
  constexpr int kMax = 2, kThreads = 6, kRounds = 40;
  ASSERT_EQ(create(kMax), OCI_SUCCESS);
  seed(kMax);
  std::atomic<int> out{0}, peak{0}, failures{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&] {
      OCIError *e = nullptr;
      OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr);
      for (int i = 0; i < kRounds; ++i) {
        OCISvcCtx *svc = nullptr;
        if (logon(&svc, e) != OCI_SUCCESS) {
          ++failures;
          continue;
        }
        int now = ++out;
        // compare_exchange_weak reloads p when it fails, so the loop stops once now is no larger
        // than the stored peak or the store succeeds; for example, with p at 1 and now at 2, it
        // stores 2.
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        if (DVOCIPoolHandleBeforeQuery(svc, nullptr, nullptr, e) != OCI_SUCCESS ||
            DVOCIPoolHandleAfterQuery(svc, nullptr, nullptr, e) != OCI_SUCCESS)
          ++failures;
        --out;
        if (OCILogoff(svc, e) != OCI_SUCCESS)
          ++failures;
      }
    });
  }
  for (auto &t : ts)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(peak.load(), kMax);
  EXPECT_EQ(pool->cur_con_num, 0u);
  EXPECT_EQ(pool->cur_active_num, 0u);
  EXPECT_EQ(pool->cur_free_num, static_cast<ub4>(kMax));  // nothing opened beyond the seeds
}

}  // namespace
