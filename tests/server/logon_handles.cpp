// The handles of OCILogon / OCILogon2 over a long run on one environment:
// OCILogoff frees the service context, server and session the logon made
// (the environment's handles and the blocks of its allocation callbacks
// come back to what they were, cycle after cycle), a pointer to them kept
// after the logoff is refused with -2, a failed logon leaves nothing, and
// the pooled logon modes go on working.  Both protocol roads.
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "counting_alloc.h"
#include "execute_support.h"
#include "base/list.h"
#include "oci.h"
#include "core/oci_env_handle.h"
#include "core/oci_live.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"

namespace {

using exec_test::Road;

const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }

using dvtest::count_free;
using dvtest::count_malloc;
using dvtest::count_realloc;

// What an environment holds: its handles and descriptors, and the blocks
// its callbacks handed out (releases still deferred are run first).
struct Footprint {
  size_t children;
  long blocks;
};

class LogonHandles : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    if (GetParam() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, count_malloc, count_realloc, count_free, 0,
                           nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
  }
  void TearDown() override
  {
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  Footprint footprint()
  {
    dvoci::live::drain();
    size_t n = 0;
    for (list_entry *e = env->child.next; e != &env->child; e = e->next)
      ++n;
    return {n, dvtest::blocks()};
  }

  sword logon2(OCISvcCtx **svc, const std::string &dbname, ub4 mode)
  {
    const dvtest::TestDb &db = dvtest::TestDb::get();
    return OCILogon2(env, err, svc, T(db.user), (ub4)db.user.size(), T(db.password),
                     (ub4)db.password.size(), T(dbname), (ub4)dbname.size(), mode);
  }

  // Runs SELECT 1 on the context; through the statement cache when asked.
  void select_one(OCISvcCtx *svc, bool cached)
  {
    static const std::string sql = "SELECT 1 FROM DUAL";
    OCIStmt *st = nullptr;
    if (cached) {
      ASSERT_EQ(OCIStmtPrepare2(svc, &st, err, T(sql), (ub4)sql.size(), nullptr, 0, OCI_NTV_SYNTAX,
                                OCI_DEFAULT),
                OCI_SUCCESS);
    } else {
      ASSERT_EQ(OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
      ASSERT_EQ(OCIStmtPrepare(st, err, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    int v = 0;
    OCIDefine *def = nullptr;
    EXPECT_EQ(OCIDefineByPos(st, &def, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(v, 1);
    if (cached) {
      EXPECT_EQ(OCIStmtRelease(st, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
    } else {
      EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    }
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
};

// Logon, one query, logoff, many times over, in each logon mode: after the
// first cycle the environment holds no more handles and no more blocks.
// The first cycle may leave what a pool keeps (its connection).
TEST_P(LogonHandles, LogoffGivesBackWhatTheLogonMade)
{
  constexpr int kCycles = 30;
  const std::string link = dvtest::test_server_link();
  const struct {
    const char *name;
    ub4 mode;
    bool freed;  // the context is gone after the logoff
  } modes[] = {
      {"plain", OCI_DEFAULT, true},
      {"stmtcache", OCI_LOGON2_STMTCACHE, true},
      {"cpool", OCI_LOGON2_CPOOL, true},
      {"spool", OCI_LOGON2_SPOOL, false},
  };
  const dvtest::TestDb &db = dvtest::TestDb::get();
  for (const auto &m : modes) {
    SCOPED_TRACE(m.name);
    OCICPool *cpool = nullptr;
    OCISPool *spool = nullptr;
    std::string dbname = link;
    if (m.mode == OCI_LOGON2_CPOOL) {
      OraText *name = nullptr;
      sb4 len = 0;
      ASSERT_EQ(OCIHandleAlloc(env, (void **)&cpool, OCI_HTYPE_CPOOL, 0, nullptr), OCI_SUCCESS);
      ASSERT_EQ(OCIConnectionPoolCreate(env, err, cpool, &name, &len, T(link), (sb4)link.size(), 1,
                                        4, 1, T(db.user), (sb4)db.user.size(), T(db.password),
                                        (sb4)db.password.size(), OCI_DEFAULT),
                OCI_SUCCESS)
          << err->err_message;
      dbname.assign(reinterpret_cast<const char *>(name), (size_t)len);
    } else if (m.mode == OCI_LOGON2_SPOOL) {
      OraText *name = nullptr;
      ub4 len = 0;
      ASSERT_EQ(OCIHandleAlloc(env, (void **)&spool, OCI_HTYPE_SPOOL, 0, nullptr), OCI_SUCCESS);
      ASSERT_EQ(
          OCISessionPoolCreate(env, err, spool, &name, &len, T(link), (ub4)link.size(), 0, 2, 1,
                               (OraText *)T(db.user), (ub4)db.user.size(),
                               (OraText *)T(db.password), (ub4)db.password.size(), OCI_DEFAULT),
          OCI_SUCCESS)
          << err->err_message;
      dbname.assign(reinterpret_cast<const char *>(name), (size_t)len);
    }
    Footprint start{};
    for (int i = 0; i <= kCycles; ++i) {
      OCISvcCtx *svc = nullptr;
      ASSERT_EQ(logon2(&svc, dbname, m.mode), OCI_SUCCESS) << err->err_message;
      ASSERT_NO_FATAL_FAILURE(select_one(svc, m.mode == OCI_LOGON2_STMTCACHE));
      ASSERT_EQ(OCILogoff(svc, err), OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(dvoci::handle_is(svc, OCI_HTYPE_SVCCTX), !m.freed);
      if (i == 0)
        start = footprint();
    }
    const Footprint end = footprint();
    EXPECT_EQ(end.children, start.children) << "handles kept per cycle";
    EXPECT_EQ(end.blocks, start.blocks) << "blocks kept per cycle";
    if (cpool != nullptr) {
      EXPECT_EQ(OCIConnectionPoolDestroy(cpool, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(OCIHandleFree(cpool, OCI_HTYPE_CPOOL), OCI_SUCCESS);
    }
    if (spool != nullptr) {
      EXPECT_EQ(OCISessionPoolDestroy(spool, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(OCIHandleFree(spool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
    }
  }
}

// The pools over a long run: OCISessionGet / OCISessionRelease through a
// connection pool, and a session pool made, used and destroyed, many
// times over.  After the first cycle the environment holds no more handles
// and no more blocks, and the contexts, servers and sessions a cycle
// handed out are refused with -2 once released or once their pool is gone.
TEST_P(LogonHandles, PoolCyclesGiveBackWhatTheyMade)
{
  constexpr int kCycles = 20;
  const std::string link = dvtest::test_server_link();
  const dvtest::TestDb &db = dvtest::TestDb::get();
  OCIAuthInfo *auth = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&auth, OCI_HTYPE_AUTHINFO, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, (void *)db.user.c_str(), (ub4)db.user.size(),
                       OCI_ATTR_USERNAME, err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, (void *)db.password.c_str(),
                       (ub4)db.password.size(), OCI_ATTR_PASSWORD, err),
            OCI_SUCCESS);

  // One cycle's sessions: every handle they were given must be refused
  // once the cycle is over.
  struct Kept {
    OCISvcCtx *svc;
    OCIServer *srv;
    OCISession *usr;
  };
  auto keep = [&](OCISvcCtx *svc) {
    Kept k{svc, nullptr, nullptr};
    EXPECT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &k.srv, nullptr, OCI_ATTR_SERVER, err),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &k.usr, nullptr, OCI_ATTR_SESSION, err),
              OCI_SUCCESS);
    return k;
  };
  auto refused = [&](const Kept &k) {
    EXPECT_FALSE(dvoci::handle_is(k.svc, OCI_HTYPE_SVCCTX));
    EXPECT_FALSE(dvoci::handle_is(k.srv, OCI_HTYPE_SERVER));
    EXPECT_FALSE(dvoci::handle_is(k.usr, OCI_HTYPE_SESSION));
    EXPECT_EQ(OCISessionRelease(k.svc, err, nullptr, 0, OCI_DEFAULT), OCI_INVALID_HANDLE);
    OCIServer *got = nullptr;
    EXPECT_EQ(OCIAttrGet(k.svc, OCI_HTYPE_SVCCTX, &got, nullptr, OCI_ATTR_SERVER, err),
              OCI_INVALID_HANDLE);
    EXPECT_EQ(OCIHandleFree(k.srv, OCI_HTYPE_SERVER), OCI_INVALID_HANDLE);
    EXPECT_EQ(OCIHandleFree(k.usr, OCI_HTYPE_SESSION), OCI_INVALID_HANDLE);
  };

  // A connection pool made once; each cycle gets a session, queries and
  // releases it (plainly, or asking for it to be dropped).
  OCICPool *cpool = nullptr;
  OraText *cname = nullptr;
  sb4 cname_len = 0;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&cpool, OCI_HTYPE_CPOOL, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIConnectionPoolCreate(env, err, cpool, &cname, &cname_len, T(link), (sb4)link.size(),
                                    1, 4, 1, T(db.user), (sb4)db.user.size(), T(db.password),
                                    (sb4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  auto cpool_cycle = [&](int i) {
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(OCISessionGet(env, err, &svc, auth, cname, (ub4)cname_len, nullptr, 0, nullptr,
                            nullptr, nullptr, OCI_SESSGET_CPOOL),
              OCI_SUCCESS)
        << err->err_message;
    const Kept k = keep(svc);
    ASSERT_NO_FATAL_FAILURE(select_one(svc, false));
    const ub4 mode = i % 2 == 0 ? OCI_DEFAULT : OCI_SESSRLS_DROPSESS;
    ASSERT_EQ(OCISessionRelease(svc, err, nullptr, 0, mode), OCI_SUCCESS) << err->err_message;
    refused(k);
  };

  // A session pool made, used by two sessions at once (one from
  // OCISessionGet, one from OCILogon2), and destroyed, each cycle; forced:
  // destroyed with both sessions still out, which given back afterwards
  // are each refused with 24416 and go.
  auto spool_cycle_of = [&](bool forced) {
    OCISPool *spool = nullptr;
    OraText *name = nullptr;
    ub4 len = 0;
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&spool, OCI_HTYPE_SPOOL, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCISessionPoolCreate(env, err, spool, &name, &len, T(link), (ub4)link.size(), 0, 2, 1,
                                   (OraText *)T(db.user), (ub4)db.user.size(),
                                   (OraText *)T(db.password), (ub4)db.password.size(),
                                   OCI_DEFAULT),
              OCI_SUCCESS)
        << err->err_message;
    OCISvcCtx *got = nullptr;
    OCISvcCtx *logged = nullptr;
    ASSERT_EQ(OCISessionGet(env, err, &got, nullptr, name, len, nullptr, 0, nullptr, nullptr,
                            nullptr, OCI_SESSGET_SPOOL),
              OCI_SUCCESS)
        << err->err_message;
    const std::string pname(reinterpret_cast<const char *>(name), len);
    ASSERT_EQ(logon2(&logged, pname, OCI_LOGON2_SPOOL), OCI_SUCCESS) << err->err_message;
    const Kept k[] = {keep(got), keep(logged)};
    ASSERT_NO_FATAL_FAILURE(select_one(got, false));
    if (forced) {
      ASSERT_EQ(OCISessionPoolDestroy(spool, err, OCI_SPD_FORCE), OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(OCIHandleFree(spool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
      EXPECT_EQ(OCISessionRelease(got, err, nullptr, 0, OCI_DEFAULT), OCI_ERROR);
      EXPECT_EQ(err->err_code, 24416);
      EXPECT_EQ(OCILogoff(logged, err), OCI_ERROR);
      EXPECT_EQ(err->err_code, 24416);
    } else {
      ASSERT_NO_FATAL_FAILURE(select_one(logged, false));
      EXPECT_EQ(OCISessionRelease(got, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS)
          << err->err_message;
      EXPECT_EQ(OCILogoff(logged, err), OCI_SUCCESS) << err->err_message;
      EXPECT_TRUE(dvoci::handle_is(got, OCI_HTYPE_SVCCTX));  // the pool's until it is destroyed
      ASSERT_EQ(OCISessionPoolDestroy(spool, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(OCIHandleFree(spool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
    }
    for (const Kept &one : k)
      refused(one);
  };
  auto spool_cycle = [&](int) { spool_cycle_of(false); };
  auto spool_forced_cycle = [&](int) { spool_cycle_of(true); };

  const struct {
    const char *name;
    std::function<void(int)> cycle;
  } rows[] = {
      {"cpool get/release", cpool_cycle},
      {"spool create/destroy", spool_cycle},
      {"spool forced destroy, sessions out", spool_forced_cycle},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    Footprint start{};
    for (int i = 0; i <= kCycles; ++i) {
      ASSERT_NO_FATAL_FAILURE(r.cycle(i)) << "cycle " << i;
      if (i == 0)
        start = footprint();
    }
    const Footprint end = footprint();
    EXPECT_EQ(end.children, start.children) << "handles kept per cycle";
    EXPECT_EQ(end.blocks, start.blocks) << "blocks kept per cycle";
  }
  EXPECT_EQ(OCIConnectionPoolDestroy(cpool, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(OCIHandleFree(cpool, OCI_HTYPE_CPOOL), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(auth, OCI_HTYPE_AUTHINFO), OCI_SUCCESS);
}

// Pointers to the logon's handles kept past the logoff: every call given
// one is refused with -2 and reads nothing; a statement executed on the
// context stays the application's and reports the lost connection.  A
// context the application made itself is closed by the logoff but stays
// its own.  A failed logon leaves no handle behind.
TEST_P(LogonHandles, HandlesOfAnEndedLogonAreRefused)
{
  const Footprint before = footprint();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(dvtest::logon_test_user(env, err, &svc), OCI_SUCCESS) << err->err_message;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  ASSERT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &srv, nullptr, OCI_ATTR_SERVER, err), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &usr, nullptr, OCI_ATTR_SESSION, err), OCI_SUCCESS);
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
  const std::string sql = "SELECT 1 FROM DUAL";
  ASSERT_EQ(OCIStmtPrepare(st, err, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << err->err_message;

  ASSERT_EQ(OCILogoff(svc, err), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(OCILogoff(svc, err), OCI_INVALID_HANDLE);
  OCIServer *got = nullptr;
  EXPECT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &got, nullptr, OCI_ATTR_SERVER, err),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 3114) << err->err_message;
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(srv, OCI_HTYPE_SERVER), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(usr, OCI_HTYPE_SESSION), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  const Footprint after = footprint();
  EXPECT_EQ(after.children, before.children);
  EXPECT_EQ(after.blocks, before.blocks);

  // A failed logon (a wrong password) frees what it made.
  const dvtest::TestDb &db = dvtest::TestDb::get();
  const std::string link = dvtest::test_server_link();
  const std::string wrong = db.password + "-wrong";
  OCISvcCtx *none = nullptr;
  EXPECT_EQ(OCILogon(env, err, &none, T(db.user), (ub4)db.user.size(), T(wrong), (ub4)wrong.size(),
                     T(link), (ub4)link.size()),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 1017);
  EXPECT_EQ(none, nullptr);
  const Footprint failed = footprint();
  EXPECT_EQ(failed.children, before.children);
  EXPECT_EQ(failed.blocks, before.blocks);

  // Handles the application made and began itself: closed, not freed.
  OCIServer *own_srv = nullptr;
  OCISession *own_usr = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&own_srv, OCI_HTYPE_SERVER, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&own_usr, OCI_HTYPE_SESSION, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIServerAttach(own_srv, err, T(link), (sb4)link.size(), OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, own_srv, 0, OCI_ATTR_SERVER, err), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(own_usr, OCI_HTYPE_SESSION, (void *)db.user.c_str(), (ub4)db.user.size(),
                       OCI_ATTR_USERNAME, err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(own_usr, OCI_HTYPE_SESSION, (void *)db.password.c_str(),
                       (ub4)db.password.size(), OCI_ATTR_PASSWORD, err),
            OCI_SUCCESS);
  ASSERT_EQ(OCISessionBegin(svc, err, own_usr, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS)
      << err->err_message;
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, own_usr, 0, OCI_ATTR_SESSION, err), OCI_SUCCESS);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(svc->mysql, nullptr);
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(own_srv, OCI_HTYPE_SERVER), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(own_usr, OCI_HTYPE_SESSION), OCI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Roads, LogonHandles, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
