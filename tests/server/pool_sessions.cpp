// Connection pools and session pools against the real server: create with
// a test connection, logons through OCILogon2 and OCISessionGet, busy
// sessions held by open transactions, destroy with sessions out, reuse of
// pooled connections, credentials, get modes, the idle timeout and
// several threads at once.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "sessions/oci_cpool.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_pool_hooks.h"
#include "sessions/oci_spool.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "test_session.h"
#include "testdb.h"

namespace {

const OraText *T(const std::string &s)
{
  return reinterpret_cast<const OraText *>(s.c_str());
}

// The fixture holds one threaded environment, an error handle, the test credentials and link; exec
// goes through OCI statement execution, where the pool hooks run and track a session's busy state,
// while raw sends text straight to the connection, unseen by those hooks.
class Pools : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    // OCI_THREADED lets the threads test share this environment and its pool across threads.
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    // The error handle belongs to env and is not freed on its own: TearDown frees only the
    // environment.
    err = new_err();
    const auto &db = dvtest::TestDb::get();
    user = db.user;
    pass = db.password;
    link = dvtest::test_server_link();
  }
  void TearDown() override { EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS); }

  OCIError *new_err()
  {
    OCIError *e = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    return e;
  }
  // Builds an auth-info handle carrying u and p, for OCISessionGet calls that pass their own
  // credentials.
  OCIAuthInfo *auth(const std::string &u, const std::string &p)
  {
    OCIAuthInfo *a = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&a), OCI_HTYPE_AUTHINFO, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(a, OCI_HTYPE_AUTHINFO, (void *)u.c_str(), (ub4)u.size(),
                         OCI_ATTR_USERNAME, err),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(a, OCI_HTYPE_AUTHINFO, (void *)p.c_str(), (ub4)p.size(),
                         OCI_ATTR_PASSWORD, err),
              OCI_SUCCESS);
    return a;
  }
  // Runs text through OCIStmtExecute on a context (hooks included).
  sword exec(OCISvcCtx *svc, const std::string &sql)
  {
    OCIStmt *st = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIStmtPrepare(st, err, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    sword rc = OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    return rc;
  }
  // Runs text on the context's connection directly (no hooks).
  void raw(OCISvcCtx *svc, const char *sql)
  {
    // Used for transaction control and setup where the test wants the pool hooks not to see the
    // statement.
    ASSERT_EQ(mysql_query(svc->mysql, sql), 0) << sql << ": " << mysql_error(svc->mysql);
  }
  std::string text() const { return err->err_message; }

  // Has the server drop the context's connection (KILL from a connection
  // of its own), and waits until it is gone.
  void kill(OCISvcCtx *victim)
  {
    // The kill runs from a separate plain logon, since a connection cannot wait for its own end.
    OCISvcCtx *killer = nullptr;
    ASSERT_EQ(OCILogon(env, err, &killer, T(user), (ub4)user.size(), T(pass), (ub4)pass.size(),
                       T(link), (ub4)link.size()),
              OCI_SUCCESS)
        << text();
    const std::string id = std::to_string(mysql_thread_id(victim->mysql));
    raw(killer, ("KILL " + id).c_str());
    // 500 polls of 20 ms each give the 10 s bound; the loop leaves early once the processlist no
    // longer lists the id.
    for (int i = 0; i < 500; ++i) {  // up to 10 s
      raw(killer, ("SELECT COUNT(*) FROM information_schema.processlist WHERE id = " + id).c_str());
      MYSQL_RES *r = mysql_store_result(killer->mysql);
      // COUNT(*) always yields one row, so the first row's first column is "0" exactly when the
      // victim's id has left the processlist.
      const bool gone = r != nullptr && std::string(mysql_fetch_row(r)[0]) == "0";
      mysql_free_result(r);
      if (gone)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(OCILogoff(killer, err), OCI_SUCCESS);
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  std::string user, pass, link;
};

/* ---- connection pool ------------------------------------------------------------ */

class CPool : public Pools
{
protected:
  // Each test allocates a fresh pool handle here and creates it itself, so failures of create can
  // be tested.
  void SetUp() override
  {
    Pools::SetUp();
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr),
              OCI_SUCCESS);
  }
  // name and name_len receive the generated pool name, which logon and OCISessionGet then use to
  // find the pool.
  sword create(ub4 min, ub4 max, ub4 incr, const std::string &p)
  {
    return OCIConnectionPoolCreate(env, err, pool, &name, &name_len, T(link), (sb4)link.size(),
                                   min, max, incr, T(user), (sb4)user.size(), T(p), (sb4)p.size(),
                                   OCI_DEFAULT);
  }
  // Pool mode makes the logon go through the pool named by name.
  sword logon(OCISvcCtx **svc)
  {
    return OCILogon2(env, err, svc, T(user), (ub4)user.size(), T(pass), (ub4)pass.size(), name,
                     (ub4)name_len, OCI_LOGON2_CPOOL);
  }

  OCICPool *pool = nullptr;
  OraText *name = nullptr;
  sb4 name_len = 0;
};

TEST_F(CPool, CreateChecksTheCredentialsOnce)
{
  // A wrong password fails the create with 1017 and leaves the handle only initialised, so the
  // next create on it is still allowed.
  EXPECT_EQ(create(1, 2, 1, pass + "-wrong"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1017) << text();
  EXPECT_EQ(pool->status, OCI_CPOOL_INITED);
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  // name_len is the name's length, and n is built from it rather than from a terminator.
  ASSERT_EQ(name_len, 29);
  std::string n(reinterpret_cast<char *>(name), (size_t)name_len);
  EXPECT_EQ(n.compare(0, 9, "OCI:CP:xn"), 0);
  EXPECT_EQ(n[12], '+');
  // A successful create registers the pool under its name.
  EXPECT_EQ(dvoci::cpool::lookup(n.c_str()), pool);
  // Creating again on an already created pool is refused with 24398.
  EXPECT_EQ(create(1, 2, 1, pass), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24398);
  // Reinitialising takes no link or credentials and changes only the sizes, here making the
  // maximum 9.
  EXPECT_EQ(OCIConnectionPoolCreate(env, err, pool, nullptr, nullptr, nullptr, 0, 2, 9, 3, nullptr,
                                    0, nullptr, 0, OCI_CPOOL_REINITIALIZE),
            OCI_SUCCESS);
  EXPECT_EQ(pool->con_max, 9u);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS);
  // Destroy removes the name from the registry.
  EXPECT_EQ(dvoci::cpool::lookup(n.c_str()), nullptr);
}

TEST_F(CPool, LogonsOpenConnectionsOfTheirOwnPastTheMaximum)
{
  // Maximum 2, yet all three logons below succeed: each opens its own connection, so the maximum
  // does not cap them.
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  std::vector<OCISvcCtx *> svcs;
  for (int i = 0; i < 3; ++i) {
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(logon(&svc), OCI_SUCCESS) << text();
    ASSERT_NE(svc->mysql, nullptr);
    // The service context is flagged as a connection-pool logon.
    EXPECT_TRUE(svc->in_v32_mode & DVCI_SVC_CPOOL_LOGON);
    svcs.push_back(svc);
  }
  EXPECT_NE(svcs[0]->mysql, svcs[1]->mysql);
  OCISvcCtx *got = nullptr;
  ASSERT_EQ(OCISessionGet(env, err, &got, auth(user, pass), name, (ub4)name_len, nullptr, 0,
                          nullptr, nullptr, nullptr, OCI_SESSGET_CPOOL),
            OCI_SUCCESS)
      << text();
  EXPECT_TRUE(got->session_mode & DVCI_SVC_CPOOL_LOGON);
  // Three logons plus the get make four open connections against a maximum of 2.
  EXPECT_EQ(pool->cur_con_num, 4u);
  // A context got by OCISessionGet must be released: logging it off is refused with 24420.
  EXPECT_EQ(OCILogoff(got, err), OCI_ERROR);  // got by OCISessionGet: released, not logged off
  EXPECT_EQ(err->err_code, 24420);
  EXPECT_EQ(OCISessionRelease(got, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(pool->cur_con_num, 3u);
  // The release ended the get's logon: its context is gone with it.
  EXPECT_EQ(OCISessionRelease(got, err, nullptr, 0, OCI_DEFAULT), OCI_INVALID_HANDLE);
  // Without credentials the logon goes out with empty ones, never the
  // pool's: refused, or (where the client library fills in a default user
  // the server accepts) a session of some other user.
  OCISvcCtx *anon = nullptr;
  // rc decides which outcome to check: a refusal must carry 1017, a success must be some user
  // other than the pool's.
  sword rc = OCISessionGet(env, err, &anon, nullptr, name, (ub4)name_len, nullptr, 0, nullptr,
                           nullptr, nullptr, OCI_SESSGET_CPOOL);
  if (rc == OCI_SUCCESS) {
    raw(anon, "SELECT USER()");
    MYSQL_RES *r = mysql_store_result(anon->mysql);
    ASSERT_NE(r, nullptr);
    // rfind(prefix, 0) is 0 only when USER() starts with "user@"; the test requires that it does
    // not.
    EXPECT_NE(std::string(mysql_fetch_row(r)[0]).rfind(user + "@", 0), 0u);
    mysql_free_result(r);
    EXPECT_EQ(OCISessionRelease(anon, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS) << text();
  } else {
    EXPECT_EQ(err->err_code, 1017) << text();
  }
  for (OCISvcCtx *s : svcs)
    EXPECT_EQ(OCILogoff(s, err), OCI_SUCCESS) << text();
  // Each logoff closes one connection, bringing the count from 3 to 0 so the destroy below has
  // nothing open.
  EXPECT_EQ(pool->cur_con_num, 0u);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS);
}

// With no minimum and an increment of 0 the pool never gets room for a connection, so even the
// first logon fails with 3114.
TEST_F(CPool, NoMinimumAndNoIncrementRefusesEveryLogon)
{
  ASSERT_EQ(create(0, 5, 0, pass), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  EXPECT_EQ(logon(&svc), OCI_ERROR);
  EXPECT_EQ(err->err_code, 3114);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS);
}

TEST_F(CPool, OpenTransactionKeepsTheSessionBusyAndThePoolAlive)
{
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS) << text();
  raw(svc, "CREATE TEMPORARY TABLE pool_t (a INT)");
  raw(svc, "START TRANSACTION");
  // exec runs the insert through the hooks, which see the open transaction and count the session
  // busy.
  ASSERT_EQ(exec(svc, "INSERT INTO pool_t VALUES (1)"), OCI_SUCCESS) << text();
  EXPECT_EQ(pool->cur_active_num, 1u);
  // A busy session keeps a plain destroy from succeeding: 24403.
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24403);
  raw(svc, "COMMIT");
  // A change opens the next transaction: still busy until it ends.
  ASSERT_EQ(exec(svc, "INSERT INTO pool_t VALUES (2)"), OCI_SUCCESS) << text();
  EXPECT_EQ(pool->cur_active_num, 1u);
  raw(svc, "ROLLBACK");
  // The ROLLBACK went through raw, unseen by the hooks; the count is read after a statement
  // through exec, the path they observe.
  ASSERT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
  EXPECT_EQ(pool->cur_active_num, 0u);
  // Idle now: destroy closes its connection and takes its record.
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
  // The destroy closed the idle session's connection and cleared its link to the pool record.
  EXPECT_EQ(svc->mysql, nullptr);
  EXPECT_EQ(svc->session_ptr, nullptr);
}

TEST_F(CPool, DestroyedPoolClosesASessionThatWasNeverUsed)
{
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS) << text();
  ASSERT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_NE(svc->mysql, nullptr);  // never idle: not the pool's to close
  // The first statement after the destroy fails with 24404 and closes the connection the destroy
  // left open.
  EXPECT_EQ(exec(svc, "DO 1"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24404);
  EXPECT_EQ(svc->mysql, nullptr);
  auto *rec = static_cast<DvOCICPoolSession *>(svc->session_ptr);
  // The record stays attached to the context and is marked so later hook calls know its pool is
  // gone.
  EXPECT_EQ(rec->session_connection_destroyed, 1);
  // On a destroyed record both hooks return success even with null statement and text arguments.
  EXPECT_EQ(DVOCIPoolHandleBeforeQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
  EXPECT_EQ(DVOCIPoolHandleAfterQuery(svc, nullptr, nullptr, err), OCI_SUCCESS);
}

// A session whose connection the server dropped is dropped from the pool
// at its release: it no longer counts as busy or open, and the pool can be
// destroyed.  A plain release reports the lost connection; a release that
// asks for the session to be dropped succeeds.
TEST_F(CPool, ReleasingASessionTheServerDroppedFreesItsPlace)
{
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  // One pass per release mode; each pass ends with the pool emptied, so the second starts from the
  // same state.
  for (ub4 mode : {ub4(OCI_DEFAULT), ub4(OCI_SESSRLS_DROPSESS)}) {
    SCOPED_TRACE(mode);
    const sword want = mode == OCI_SESSRLS_DROPSESS ? OCI_SUCCESS : OCI_ERROR;
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(OCISessionGet(env, err, &svc, auth(user, pass), name, (ub4)name_len, nullptr, 0,
                            nullptr, nullptr, nullptr, OCI_SESSGET_CPOOL),
              OCI_SUCCESS)
        << text();
    ASSERT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
    kill(svc);
    EXPECT_EQ(exec(svc, "DO 1"), OCI_ERROR);
    // The killed connection shows up as 3113 on the next statement.
    EXPECT_EQ(err->err_code, 3113) << text();
    EXPECT_EQ(OCISessionRelease(svc, err, nullptr, 0, mode), want) << text();
    if (want == OCI_ERROR) {
      EXPECT_EQ(err->err_code, 3113) << text();
    }
    // Either way the release closed and freed the context, so no later call can reach it.
    EXPECT_FALSE(dvoci::handle_is(svc, OCI_HTYPE_SVCCTX));  // closed and freed
    EXPECT_EQ(pool->cur_con_num, 0u);
    EXPECT_EQ(pool->cur_active_num, 0u);
  }
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
}

TEST_F(CPool, ForgetHooksLeaveNothingBehindForFreedHandles)
{
  // Minimum 1, maximum 2, increment 1: the same sizes used across these pool tests.
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon(&svc), OCI_SUCCESS) << text();
  ASSERT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();  // now in the idle-session set
  // A context freed without a logoff: the destroy must not reach its record.
  DVOCIPoolForgetSvcCtx(svc);
  EXPECT_EQ(pool->cur_con_num, 0u);
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
  // A pool handle freed without a destroy: its name goes, its idle
  // sessions forget it.
  ASSERT_EQ(create(1, 2, 1, pass), OCI_SUCCESS) << text();
  ASSERT_EQ(logon(&svc), OCI_SUCCESS) << text();
  ASSERT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
  // The name is copied here by its terminator so it can be looked up after the pool forgets it.
  const std::string n(reinterpret_cast<char *>(name));
  // Forgetting the pool unregisters its name and clears the record link of its idle session.
  DVOCICPoolForget(pool);
  EXPECT_EQ(dvoci::cpool::lookup(n.c_str()), nullptr);
  EXPECT_EQ(svc->session_ptr, nullptr);
  EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_CPOOL), OCI_SUCCESS);
}

/* ---- session pool ------------------------------------------------------------- */

class SPool : public Pools
{
protected:
  // A fresh pool handle per test; each test creates it with its own sizes and mode.
  void SetUp() override
  {
    Pools::SetUp();
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
              OCI_SUCCESS);
  }
  // Destroys only a pool still in the created state, so tests that destroyed theirs, or never
  // created it, leave nothing to undo here.
  void TearDown() override
  {
    if (pool->status == OCI_SPOOL_CREATED) {
      EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
    }
    Pools::TearDown();
  }
  // Minimum 0 and increment 1 throughout; an empty p means the fixture's password, so these tests
  // never pass an empty one.
  sword create(ub4 max, ub4 mode = OCI_DEFAULT, const std::string &p = "")
  {
    const std::string &pw = p.empty() ? pass : p;
    return OCISessionPoolCreate(env, err, pool, &name, &name_len, T(link), (ub4)link.size(), 0,
                                max, 1, (OraText *)T(user), (ub4)user.size(), (OraText *)T(pw),
                                (ub4)pw.size(), mode);
  }
  // e lets each thread of the threads test report into its own error handle instead of the shared
  // one.
  sword get(OCISvcCtx **svc, OCIAuthInfo *a = nullptr, OCIError *e = nullptr)
  {
    return OCISessionGet(env, e ? e : err, svc, a, name, name_len, nullptr, 0, nullptr, nullptr,
                         nullptr, OCI_SESSGET_SPOOL);
  }
  sword release(OCISvcCtx *svc, OCIError *e = nullptr)
  {
    return OCISessionRelease(svc, e ? e : err, nullptr, 0, OCI_DEFAULT);
  }
  // The server's connection id, used to tell a reused connection from a new logon.
  static unsigned long id(OCISvcCtx *svc) { return mysql_thread_id(svc->mysql); }

  OCISPool *pool = nullptr;
  OraText *name = nullptr;
  ub4 name_len = 0;
};

TEST_F(SPool, ReleasedConnectionIsHandedOutAgain)
{
  ASSERT_EQ(create(2), OCI_SUCCESS) << text();
  OCISvcCtx *a = nullptr;
  ASSERT_EQ(get(&a), OCI_SUCCESS) << text();
  // cur_con_num counts sessions handed out; with no open transaction the hooks leave
  // cur_active_num at 0 after the statement.
  ASSERT_EQ(exec(a, "DO 1"), OCI_SUCCESS) << text();
  const unsigned long first_id = id(a);
  EXPECT_EQ(pool->cur_con_num, 1u);
  EXPECT_EQ(pool->cur_active_num, 0u);
  ASSERT_EQ(release(a), OCI_SUCCESS) << text();
  // Release marks the context logged off but keeps it for the pool.
  EXPECT_EQ(a->status, OCI_SERVICE_LOGOFF);
  EXPECT_EQ(pool->cur_free_num, 1u);
  OCISvcCtx *b = nullptr;
  ASSERT_EQ(get(&b), OCI_SUCCESS) << text();
  // The pool hands back the very same context and, by the id, the same server connection.
  EXPECT_EQ(b, a);
  EXPECT_EQ(id(b), first_id);
  ASSERT_EQ(release(b), OCI_SUCCESS);
  // The same connection through OCILogon2 is given back with OCILogoff.
  OCISvcCtx *c = nullptr;
  // OCILogon2 in session-pool mode draws from the same pool, so with one free connection it yields
  // that context again.
  ASSERT_EQ(OCILogon2(env, err, &c, T(user), (ub4)user.size(), T(pass), (ub4)pass.size(), name,
                      name_len, OCI_LOGON2_SPOOL),
            OCI_SUCCESS)
      << text();
  EXPECT_EQ(c, a);
  EXPECT_EQ(OCILogoff(c, err), OCI_SUCCESS) << text();
  // OCILogoff returns it to the pool without closing the connection.
  EXPECT_NE(c->mysql, nullptr);  // back in the pool, still connected
  EXPECT_EQ(pool->cur_con_num, 0u);
}

TEST_F(SPool, OpenTransactionKeepsTheSessionBusyUntilItEnds)
{
  ASSERT_EQ(create(2), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  raw(svc, "CREATE TEMPORARY TABLE pool_t (a INT)");
  raw(svc, "START TRANSACTION");
  ASSERT_EQ(exec(svc, "INSERT INTO pool_t VALUES (1)"), OCI_SUCCESS) << text();
  EXPECT_EQ(pool->cur_active_num, 1u);
  raw(svc, "COMMIT");
  // A change opens the next transaction: still busy until it ends.
  ASSERT_EQ(exec(svc, "INSERT INTO pool_t VALUES (2)"), OCI_SUCCESS) << text();
  // A plain INSERT after COMMIT opens a new transaction, so the hooks keep the session busy.
  EXPECT_EQ(pool->cur_active_num, 1u);
  raw(svc, "ROLLBACK");
  ASSERT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
  EXPECT_EQ(pool->cur_active_num, 0u);
  ASSERT_EQ(release(svc), OCI_SUCCESS);
}

TEST_F(SPool, ReleaseCommitsOpenWork)
{
  // Maximum 1 makes the second get return the same connection, so the temporary table is still
  // there.
  ASSERT_EQ(create(1), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  raw(svc, "CREATE TEMPORARY TABLE pool_t (a INT) ENGINE=InnoDB");
  raw(svc, "START TRANSACTION");
  raw(svc, "INSERT INTO pool_t VALUES (7)");
  // The INSERT ran through raw inside an open transaction; the release is what must commit it.
  ASSERT_EQ(release(svc), OCI_SUCCESS) << text();
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  // If the release had only handed the connection back, this ROLLBACK would undo the insert and
  // the count would be 0.
  raw(svc, "ROLLBACK");
  raw(svc, "SELECT COUNT(*) FROM pool_t");
  MYSQL_RES *r = mysql_store_result(svc->mysql);
  ASSERT_NE(r, nullptr);
  MYSQL_ROW row = mysql_fetch_row(r);
  // A count of 1 shows the row survived the ROLLBACK, so the release committed it.
  EXPECT_STREQ(row[0], "1");
  mysql_free_result(r);
  ASSERT_EQ(release(svc), OCI_SUCCESS);
}

TEST_F(SPool, CredentialsOfAGet)
{
  struct Row {
    const char *name;
    ub4 mode;
    bool warm;  // a connection opened for the pool user is free already
    sword rc;
  };
  // Each row pairs a pool mode and whether a connection is already free with the outcome of a get
  // whose password is wrong.
  const Row rows[] = {
      {"OwnCredentialsOnANewConnection", OCI_DEFAULT, false, OCI_ERROR},
      {"FreeConnectionWhateverTheUser", OCI_DEFAULT, true, OCI_SUCCESS},
      {"HomogeneousUsesThePoolsCredentials", OCI_SPC_HOMOGENEOUS, false, OCI_SUCCESS},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Each row creates the pool afresh on the same handle and destroys it at the end of the row.
    ASSERT_EQ(create(2, r.mode), OCI_SUCCESS) << text();
    if (r.warm) {
      OCISvcCtx *svc = nullptr;
      ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
      ASSERT_EQ(release(svc), OCI_SUCCESS);
    }
    OCISvcCtx *svc = nullptr;
    // Default mode logs a new connection on with the get's own credentials, hence 1017; a free
    // connection is handed out whatever the user; homogeneous mode ignores the given credentials
    // for the pool's.
    EXPECT_EQ(get(&svc, auth(user, pass + "-wrong")), r.rc);
    if (r.rc == OCI_SUCCESS) {
      ASSERT_EQ(release(svc), OCI_SUCCESS);
    } else {
      EXPECT_EQ(err->err_code, 1017);  // the logon's own error, not 24418
    }
    ASSERT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
  }
}

TEST_F(SPool, GetModesWhenFull)
{
  struct Row {
    const char *name;
    ub1 mode;
    sword rc;
    int code;
  };
  const Row rows[] = {
      {"NoWait", OCI_SPOOL_ATTRVAL_NOWAIT, OCI_ERROR, 24418},
      {"ForceGetOpensOneMore", OCI_SPOOL_ATTRVAL_FORCEGET, OCI_SUCCESS_WITH_INFO, 24417},
      {"TimedWait", OCI_SPOOL_ATTRVAL_TIMEDWAIT, OCI_ERROR, 24496},
  };
  // Maximum 1, and the only session is taken by first below, so every get in the loop finds the
  // pool full.
  ASSERT_EQ(create(1), OCI_SUCCESS) << text();
  // The timed wait gives up after 100 ms.
  ub4 wait_ms = 100;
  ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &wait_ms, 0, OCI_ATTR_SPOOL_WAIT_TIMEOUT, err),
            OCI_SUCCESS);
  OCISvcCtx *first = nullptr;
  ASSERT_EQ(get(&first), OCI_SUCCESS) << text();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ub1 mode = r.mode;
    ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &mode, 0, OCI_ATTR_SPOOL_GETMODE, err),
              OCI_SUCCESS);
    OCISvcCtx *svc = nullptr;
    EXPECT_EQ(get(&svc), r.rc);
    // The code is checked on success too: a forced get reports 24417 as information.
    EXPECT_EQ(err->err_code, r.code);
    if (r.rc != OCI_ERROR) {
      // A forced get opens a connection beyond the maximum rather than sharing first.
      EXPECT_NE(svc, first);
      EXPECT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
      ASSERT_EQ(release(svc), OCI_SUCCESS);
    }
  }
  ASSERT_EQ(release(first), OCI_SUCCESS);
  // Both the held session and the one the forced get opened end up free in the pool: 2.
  EXPECT_EQ(pool->cur_free_num, 2u);
}

// An increment of 0 (a common driver default: homogeneous, 1, 1, 0) makes
// a pool that grows one session at a time; reinitialising with 0 keeps it
// so.  Each pool then hands out sessions up to its maximum, on both roads,
// and no more.
TEST_F(SPool, IncrementZeroCreatesAndReinitialisesAPoolThatFillsToItsMaximum)
{
  struct Row {
    const char *name;
    ub4 min, max, mode, new_min, new_max;
  };
  const Row rows[] = {
      {"HomogeneousOneOne", 1, 1, OCI_SPC_HOMOGENEOUS, 1, 3},
      {"HomogeneousNoMinimum", 0, 2, OCI_SPC_HOMOGENEOUS, 2, 2},
      {"Heterogeneous", 2, 2, OCI_DEFAULT, 0, 1},
  };
  // Takes exactly max sessions in no-wait mode, so the next get fails at once with 24418 instead
  // of blocking, then releases them all.
  auto fill = [&](ub4 max) {
    ub1 nowait = OCI_SPOOL_ATTRVAL_NOWAIT;
    ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &nowait, 0, OCI_ATTR_SPOOL_GETMODE, err),
              OCI_SUCCESS);
    std::vector<OCISvcCtx *> out;
    for (ub4 i = 0; i < max; ++i) {
      OCISvcCtx *svc = nullptr;
      ASSERT_EQ(get(&svc), OCI_SUCCESS) << "session " << i + 1 << ": " << text();
      EXPECT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
      out.push_back(svc);
    }
    OCISvcCtx *extra = nullptr;
    EXPECT_EQ(get(&extra), OCI_ERROR);
    EXPECT_EQ(err->err_code, 24418) << text();
    for (OCISvcCtx *svc : out)
      EXPECT_EQ(release(svc), OCI_SUCCESS) << text();
    // cur_con_num counts sessions out, so it is 0 once every one is back.
    EXPECT_EQ(pool->cur_con_num, 0u);
  };
  for (const char *road : {"0", "1"}) {
    // Set for a whole pass, so every connection opened during it sees the same road.
    setenv("DVCLNT_PREPARE_EXECUTE", road, 1);
    for (const Row &r : rows) {
      SCOPED_TRACE(std::string(r.name) + ", DVCLNT_PREPARE_EXECUTE=" + road);
      ASSERT_EQ(OCISessionPoolCreate(env, err, pool, &name, &name_len, T(link), (ub4)link.size(),
                                     r.min, r.max, 0, (OraText *)T(user), (ub4)user.size(),
                                     (OraText *)T(pass), (ub4)pass.size(), r.mode),
                OCI_SUCCESS)
          << text();
      fill(r.max);
      // Reinitialising passes no link or credentials and an increment of 0 again; con_incr must
      // stay 0.
      ASSERT_EQ(OCISessionPoolCreate(env, err, pool, nullptr, nullptr, nullptr, 0, r.new_min,
                                     r.new_max, 0, nullptr, 0, nullptr, 0, OCI_SPC_REINITIALIZE),
                OCI_SUCCESS)
          << text();
      EXPECT_EQ(pool->con_incr, 0u);
      // The pool must now hand out up to the new maximum: for HomogeneousOneOne, 3 sessions and
      // then a 24418.
      fill(r.new_max);
      ASSERT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS) << text();
    }
  }
  unsetenv("DVCLNT_PREPARE_EXECUTE");
}

TEST_F(SPool, DestroyWithASessionOut)
{
  ASSERT_EQ(create(2), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  // A plain destroy refuses while a session is out: 24422.
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24422);
  // A forced destroy succeeds and leaves the handed-out session's connection open.
  ASSERT_EQ(OCISessionPoolDestroy(pool, err, OCI_SPD_FORCE), OCI_SUCCESS) << text();
  EXPECT_EQ(exec(svc, "DO 1"), OCI_ERROR);  // the hook finds the pool gone
  EXPECT_EQ(err->err_code, 24416);
  EXPECT_NE(svc->mysql, nullptr);  // the connection is kept
  // Release after the forced destroy also reports 24416 yet still closes and frees the context.
  EXPECT_EQ(release(svc), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24416);
  // Nothing can take it again: closed and freed.
  EXPECT_FALSE(dvoci::handle_is(svc, OCI_HTYPE_SVCCTX));
}

// A session whose connection the server dropped goes back closed at its
// release: its place is free again, and the next get logs the connection
// on anew.  A pool of one without waiting would otherwise be exhausted for
// good after the first.  A plain release reports the lost connection; a
// release that asks for the session to be dropped succeeds.  On both
// protocol roads.
TEST_F(SPool, ReleasingASessionTheServerDroppedFreesItsPlace)
{
  // One place and no waiting: if a dropped session did not free its place, the next round's get
  // would fail with 24418.
  ASSERT_EQ(create(1), OCI_SUCCESS) << text();
  ub1 nowait = OCI_SPOOL_ATTRVAL_NOWAIT;
  ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &nowait, 0, OCI_ATTR_SPOOL_GETMODE, err),
            OCI_SUCCESS);
  struct Round {
    const char *road;
    ub4 mode;
  } rounds[] = {{"0", OCI_DEFAULT}, {"0", OCI_SESSRLS_DROPSESS}, {"1", OCI_DEFAULT},
                {"1", OCI_SESSRLS_DROPSESS}};
  for (const Round &r : rounds) {
    SCOPED_TRACE(std::string("DVCLNT_PREPARE_EXECUTE=") + r.road + " mode " +
                 std::to_string(r.mode));
    // The variable is set only around the get, where the connection is logged on, and cleared at
    // once so the killer connection opened later uses the default road.
    setenv("DVCLNT_PREPARE_EXECUTE", r.road, 1);
    OCISvcCtx *svc = nullptr;
    sword got = get(&svc);
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(got, OCI_SUCCESS) << text();
    ASSERT_NE(svc->mysql, nullptr);
    // The connection's road follows the variable: "1" selects prepare-execute.
    EXPECT_EQ(get_use_prepare_execute(svc->mysql), r.road[0] == '1' ? 1 : 0);
    ASSERT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
    kill(svc);
    EXPECT_EQ(exec(svc, "DO 1"), OCI_ERROR);
    EXPECT_EQ(err->err_code, 3113) << text();
    EXPECT_EQ(OCISessionRelease(svc, err, nullptr, 0, r.mode),
              r.mode == OCI_SESSRLS_DROPSESS ? OCI_SUCCESS : OCI_ERROR)
        << text();
    if (r.mode != OCI_SESSRLS_DROPSESS) {
      EXPECT_EQ(err->err_code, 3113) << text();
    }
    EXPECT_EQ(svc->mysql, nullptr);  // closed, logged on again at its next get
    EXPECT_EQ(svc->status, OCI_SERVICE_LOGOFF);
    EXPECT_EQ(pool->cur_con_num, 0u);
    EXPECT_EQ(pool->cur_active_num, 0u);
    // The context stays in the pool closed, counted as the one free place.
    EXPECT_EQ(pool->cur_free_num, 1u);
  }
  // The closed context is logged on anew here and runs a statement.
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  EXPECT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
  ASSERT_EQ(release(svc), OCI_SUCCESS) << text();
}

TEST_F(SPool, IdleTimeoutClosesAtReleaseAndTheNextGetLogsOnAgain)
{
  ASSERT_EQ(create(1), OCI_SUCCESS) << text();
  // An idle timeout of 1 s; the 2.2 s sleep below exceeds it.
  ub4 timeout = 1;
  ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &timeout, 0, OCI_ATTR_SPOOL_TIMEOUT, err),
            OCI_SUCCESS);
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  ASSERT_EQ(release(svc), OCI_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  // Past the timeout, the get still hands out the old connection as it is rather than closing it
  // first.
  ASSERT_NE(svc->mysql, nullptr);  // handed out as it is
  const unsigned long old_id = id(svc);
  ASSERT_EQ(release(svc), OCI_SUCCESS);
  // The release is where the timed-out connection is closed.
  EXPECT_EQ(svc->mysql, nullptr);  // closed at its release
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  ASSERT_NE(svc->mysql, nullptr);
  // The next get logs on anew, so the server gives a different connection id.
  EXPECT_NE(id(svc), old_id);
  EXPECT_EQ(exec(svc, "DO 1"), OCI_SUCCESS) << text();
  ASSERT_EQ(release(svc), OCI_SUCCESS);
}

TEST_F(SPool, FetchAfterExecuteFindsThePoolThroughTheStatement)
{
  ASSERT_EQ(create(1), OCI_SUCCESS) << text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(get(&svc), OCI_SUCCESS) << text();
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  const std::string sql = "SELECT 1 FROM DUAL UNION ALL SELECT 2 FROM DUAL";
  ASSERT_EQ(OCIStmtPrepare(st, err, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  int v = 0;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << text();
  // The execute links the statement to the session's pool record, which the fetch follows.
  EXPECT_EQ(st->session_ptr, svc->session_ptr);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(v, 2);
  // Fetching with no open transaction leaves the session idle in the pool's count.
  EXPECT_EQ(pool->cur_active_num, 0u);
  ASSERT_EQ(release(svc), OCI_SUCCESS);
  // Its session is back in the pool: the fetch no longer follows the record.
  EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  EXPECT_EQ(st->session_ptr, nullptr);
  EXPECT_EQ(pool->cur_active_num, 0u);
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
}

TEST_F(SPool, ThreadsGetRunAndReleaseWithinTheLimit)
{
  // Six threads of ten rounds each contend for two sessions, so gets must wait for releases.
  constexpr int kMax = 2, kThreads = 6, kRounds = 10;
  ASSERT_EQ(create(kMax), OCI_SUCCESS) << text();
  std::atomic<int> out{0}, peak{0}, failures{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&] {
      OCIError *e = new_err();
      for (int i = 0; i < kRounds; ++i) {
        OCISvcCtx *svc = nullptr;
        if (get(&svc, nullptr, e) != OCI_SUCCESS) {
          ++failures;
          continue;
        }
        // out counts sessions held right now across all threads.
        int now = ++out;
        // compare_exchange_weak reloads p on failure, so the loop ends once peak is at least now:
        // the highest value of out any thread saw.
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
        }
        OraText buf[128];
        if (OCIServerVersion(svc, e, buf, sizeof buf, OCI_HTYPE_SVCCTX) != OCI_SUCCESS)
          ++failures;
        // out falls before the release: otherwise another thread could take the freed session and
        // raise out to 3 before this decrement.
        --out;
        if (release(svc, e) != OCI_SUCCESS)
          ++failures;
      }
    });
  }
  for (auto &t : ts)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  // A peak above 2 would mean the pool handed out more than its maximum.
  EXPECT_LE(peak.load(), kMax);
  EXPECT_EQ(pool->cur_con_num, 0u);
  EXPECT_EQ(pool->cur_active_num, 0u);
  // All sessions are back, and the pool never opened more than its maximum.
  EXPECT_LE(pool->cur_free_num, static_cast<ub4>(kMax));
}

}  // namespace
