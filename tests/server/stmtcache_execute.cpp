// Statements from the service context's cache executed on the server on
// both protocol roads: a statement that comes back from the cache keeps its
// server statement (one round trip per use) and needs its binds and defines
// again; what makes the kept server statement unusable (its table changed
// or dropped, a lost connection, the session's end, a pool's reconnect)
// leads to a new prepare, never to wrong rows; the logoff frees what the
// cache holds.
#include <ctype.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;

class CachedStmt : public ::testing::TestWithParam<Road>
{
protected:
  CachedStmt() : ses(GetParam())
  {
    // One table per test and road: ctest runs the tests in parallel.
    table = std::string("stmtcache_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : table)
      if (!isalnum(static_cast<unsigned char>(c)))
        c = '_';
    ses.sql("DROP TABLE IF EXISTS " + table);
    ses.sql("CREATE TABLE " + table + " (k NUMBER(10), v VARCHAR2(20))");
    ses.sql("INSERT INTO " + table + " VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    ses.sql("COMMIT");
    ses.svc->use_stmt_cache = 1;
  }
  ~CachedStmt() override { mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + table).c_str()); }

  OCIStmt *get(const std::string &q)
  {
    OCIStmt *s = nullptr;
    EXPECT_EQ(OCIStmtPrepare2(ses.svc, &s, ses.err, reinterpret_cast<const OraText *>(q.data()),
                              static_cast<ub4>(q.size()), nullptr, 0, OCI_NTV_SYNTAX,
                              OCI_DEFAULT),
              OCI_SUCCESS)
        << ses.text();
    return s;
  }
  // Binds k, defines v, executes and fetches one row into value.
  sword lookup(OCIStmt *s, int k, char (&value)[24])
  {
    OCIBind *b = nullptr;
    OCIDefine *d = nullptr;
    key = k;
    memset(value, 0, sizeof value);
    EXPECT_EQ(OCIBindByPos(s, &b, ses.err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIDefineByPos(s, &d, ses.err, 1, value, sizeof value, SQLT_STR, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    return OCIStmtExecute(ses.svc, s, ses.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  }

  // What the client library sends for one cached lookup of k.
  std::string traced_lookup(const std::string &q, int k, char (&value)[24], sword *rc)
  {
    OCIStmt *s = get(q);
    dvclnt_trace(ses.svc->mysql, 1);
    *rc = lookup(s, k, value);
    std::string sent = dvclnt_trace_text(ses.svc->mysql);
    dvclnt_trace(ses.svc->mysql, 0);
    EXPECT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
    return sent;
  }
  // Ends the session and begins it again on the same service context.
  void begin_again()
  {
    ASSERT_EQ(OCISessionEnd(ses.svc, ses.err, ses.svc->p_session, OCI_DEFAULT), OCI_SUCCESS);
    ASSERT_EQ(OCISessionBegin(ses.svc, ses.err, ses.svc->p_session, OCI_CRED_RDBMS, OCI_DEFAULT),
              OCI_SUCCESS)
        << ses.text();
  }

  Session ses;
  std::string table;
  int key = 0;
};

bool sends_prepare(const std::string &trace) { return trace.find("prepare") != std::string::npos; }

TEST_P(CachedStmt, ReusedStatementRunsAgainOnTheServer)
{
  const std::string q = "SELECT v FROM " + table + " WHERE k = :k";
  char value[24];
  OCIStmt *s = get(q);
  ASSERT_EQ(lookup(s, 2, value), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(value, "two");
  ASSERT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_NE(s->stmt, nullptr) << "the server statement is kept at release";

  OCIStmt *again = get(q);
  ASSERT_EQ(again, s);
  // Without new settings the statement has no define to fetch into.
  EXPECT_EQ(OCIStmtExecute(ses.svc, again, ses.err, 1, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_ERROR);
  ASSERT_EQ(lookup(again, 3, value), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(value, "three");
  ASSERT_EQ(lookup(again, 1, value), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(value, "one");
  ASSERT_EQ(OCIStmtRelease(again, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);

  // Busy and idle entries are left to the logoff, which frees them.
  OCIStmt *busy = get("SELECT k FROM " + table);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(ses.svc->stmt_cache_map->size, 2);
}

TEST_P(CachedStmt, DmlThroughTheCache)
{
  const std::string q = "UPDATE " + table + " SET v = 'x' WHERE k = :k";
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    OCIStmt *s = get(q);
    OCIBind *b = nullptr;
    key = k;
    ASSERT_EQ(OCIBindByPos(s, &b, ses.err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(ses.svc, s, ses.err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS),
              OCI_SUCCESS)
        << ses.text();
    ub4 rows = 0;
    ASSERT_EQ(OCIAttrGet(s, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, ses.err),
              OCI_SUCCESS);
    EXPECT_EQ(rows, 1u);
    ASSERT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  }
  EXPECT_EQ(ses.column("SELECT v FROM " + table + " ORDER BY k"),
            (std::vector<std::string>{"x", "x", "three"}));
  EXPECT_EQ(ses.svc->stmt_cache_map->size, 1);
}

TEST_P(CachedStmt, HitExecutesWithoutPreparingAgain)
{
  const std::string q = "SELECT v FROM " + table + " WHERE k = :k";
  char value[24];
  sword rc;
  EXPECT_TRUE(sends_prepare(traced_lookup(q, 1, value, &rc)));
  ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
  for (int k : {2, 3, 2}) {
    SCOPED_TRACE(k);
    std::string sent = traced_lookup(q, k, value, &rc);
    ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
    EXPECT_FALSE(sends_prepare(sent)) << sent;
    EXPECT_STREQ(value, k == 2 ? "two" : "three");
  }
  // A result left unread at the release is dropped: the connection is free
  // for other work and the next use starts from its first row.
  const std::string all = "SELECT v FROM " + table + " ORDER BY k";
  for (int round = 0; round < 2; ++round) {
    OCIStmt *s = get(all);
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(s, &d, ses.err, 1, value, sizeof value, SQLT_STR, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(ses.svc, s, ses.err, 1, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << ses.text();
    EXPECT_STREQ(value, "one");
    ASSERT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + table), (std::vector<std::string>{"3"}));
  }
}

// The table of a kept statement changes under it: the server prepares the
// statement anew and the rows come with their new columns.
TEST_P(CachedStmt, TableChangesReachTheKeptStatement)
{
  const std::string q = "SELECT * FROM " + table + " WHERE k = :k";
  char v[24], w[24];
  int k_out = 0;
  auto run = [&](int k, int columns) -> sword {
    OCIStmt *s = get(q);
    OCIBind *b = nullptr;
    OCIDefine *d = nullptr;
    key = k;
    memset(v, 0, sizeof v);
    memset(w, 0, sizeof w);
    EXPECT_EQ(OCIBindByPos(s, &b, ses.err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    OCIDefineByPos(s, &d, ses.err, 1, &k_out, sizeof k_out, SQLT_INT, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    OCIDefineByPos(s, &d, ses.err, 2, v, sizeof v, SQLT_STR, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    if (columns > 2)
      OCIDefineByPos(s, &d, ses.err, 3, w, sizeof w, SQLT_STR, nullptr, nullptr, nullptr,
                     OCI_DEFAULT);
    sword rc = OCIStmtExecute(ses.svc, s, ses.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
    return rc;
  };
  ASSERT_EQ(run(1, 2), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(v, "one");

  ses.sql("ALTER TABLE " + table + " ADD w VARCHAR2(10) DEFAULT 'wide'");
  ASSERT_EQ(run(2, 3), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(k_out, 2);
  EXPECT_STREQ(v, "two");
  EXPECT_STREQ(w, "wide");

  ses.sql("ALTER TABLE " + table + " DROP COLUMN w");
  ASSERT_EQ(run(3, 2), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(v, "three");

  // The column changes its type: the value comes as the new type gives it.
  // (Its texts are numbers first: a text that is not one is refused.)
  ses.sql("UPDATE " + table + " SET v = k * 10");
  ses.sql("ALTER TABLE " + table + " MODIFY v NUMBER(10)");
  ASSERT_EQ(run(3, 2), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(v, "30");

  // Dropped: the execute fails; made again with other columns: it runs.
  ses.sql("DROP TABLE " + table);
  EXPECT_EQ(run(1, 2), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1146) << ses.text();  // the server's number for a missing table
  ses.sql("CREATE TABLE " + table + " (k NUMBER(10), v VARCHAR2(20), w VARCHAR2(10))");
  ses.sql("INSERT INTO " + table + " VALUES (1, 'uno', 'x')");
  ASSERT_EQ(run(1, 3), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(v, "uno");
  EXPECT_STREQ(w, "x");
}

// The session ends (its connection closes) and begins again on the same
// service context: the idle entries let go of their server statements and
// are prepared again on the new connection.
TEST_P(CachedStmt, SessionEndLetsGoOfTheServerStatements)
{
  const std::string q = "SELECT v FROM " + table + " WHERE k = :k";
  char value[24];
  sword rc;
  traced_lookup(q, 1, value, &rc);
  ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
  OCIStmt *entry = get(q);
  ASSERT_EQ(OCIStmtRelease(entry, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_NE(entry->stmt, nullptr);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    begin_again();
    EXPECT_EQ(entry->stmt, nullptr);
    EXPECT_TRUE(sends_prepare(traced_lookup(q, 2, value, &rc)));
    ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
    EXPECT_STREQ(value, "two");
  }
}

// A statement kept while it is handed out, when its connection is lost and
// the session is begun again (the new connection record may take the old
// one's address): it is prepared on the new connection.
TEST_P(CachedStmt, LostConnectionThenNewSession)
{
  const std::string q = "SELECT v FROM " + table + " WHERE k = :k";
  char value[24];
  OCIStmt *s = get(q);
  ASSERT_EQ(lookup(s, 1, value), OCI_SUCCESS) << ses.text();
  OCISvcCtx *other = ses.logon(GetParam());
  ASSERT_NE(other, nullptr);
  const std::string kill = "KILL " + std::to_string(mysql_thread_id(ses.svc->mysql));
  ASSERT_EQ(mysql_query(other->mysql, kill.c_str()), 0) << mysql_error(other->mysql);
  EXPECT_EQ(lookup(s, 2, value), OCI_ERROR);
  EXPECT_EQ(ses.code(), 3113) << ses.text();
  begin_again();
  ASSERT_EQ(lookup(s, 2, value), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(value, "two");
  ASSERT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  char again[24];
  sword rc;
  EXPECT_FALSE(sends_prepare(traced_lookup(q, 3, again, &rc)));
  ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(again, "three");
}

// A session pool with statement caching: the pooled connection's cache
// serves every get; when the pool closes an idle connection and logs it on
// again, the cached statements are prepared on the new connection.
TEST_P(CachedStmt, SessionPoolReconnectPreparesAgain)
{
  const auto &db = dvtest::TestDb::get();
  if (GetParam() == exec_test::Road::PrepareExecute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  const std::string link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  OCISPool *pool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(ses.env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
            OCI_SUCCESS);
  OraText *name = nullptr;
  ub4 name_len = 0;
  auto T = [](const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); };
  ASSERT_EQ(OCISessionPoolCreate(ses.env, ses.err, pool, &name, &name_len, T(link),
                                 (ub4)link.size(), 0, 1, 1, (OraText *)T(db.user),
                                 (ub4)db.user.size(), (OraText *)T(db.password),
                                 (ub4)db.password.size(), OCI_SPC_STMTCACHE),
            OCI_SUCCESS)
      << ses.text();
  ub4 timeout = 1;
  ASSERT_EQ(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &timeout, 0, OCI_ATTR_SPOOL_TIMEOUT, ses.err),
            OCI_SUCCESS);
  const std::string q = "SELECT v FROM " + table + " WHERE k = :k";
  auto use = [&](int k, std::string *sent) {
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(OCISessionGet(ses.env, ses.err, &svc, nullptr, name, name_len, nullptr, 0, nullptr,
                            nullptr, nullptr, OCI_SESSGET_SPOOL),
              OCI_SUCCESS)
        << ses.text();
    OCIStmt *s = nullptr;
    ASSERT_EQ(OCIStmtPrepare2(svc, &s, ses.err, T(q), (ub4)q.size(), nullptr, 0, OCI_NTV_SYNTAX,
                              OCI_DEFAULT),
              OCI_SUCCESS);
    OCIBind *b = nullptr;
    OCIDefine *d = nullptr;
    char value[24] = {0};
    key = k;
    OCIBindByPos(s, &b, ses.err, 1, &key, sizeof key, SQLT_INT, nullptr, nullptr, nullptr, 0,
                 nullptr, OCI_DEFAULT);
    OCIDefineByPos(s, &d, ses.err, 1, value, sizeof value, SQLT_STR, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    dvclnt_trace(svc->mysql, 1);
    EXPECT_EQ(OCIStmtExecute(svc, s, ses.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << ses.text();
    *sent = dvclnt_trace_text(svc->mysql);
    dvclnt_trace(svc->mysql, 0);
    EXPECT_STREQ(value, k == 1 ? "one" : k == 2 ? "two" : "three");
    EXPECT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(OCISessionRelease(svc, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS)
        << ses.text();
  };
  std::string sent;
  use(1, &sent);
  EXPECT_TRUE(sends_prepare(sent)) << sent;
  use(2, &sent);
  EXPECT_FALSE(sends_prepare(sent)) << sent;
  // Idle longer than the timeout: handed out as it is, closed at its
  // release, logged on again at the next get.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  use(3, &sent);
  use(2, &sent);
  EXPECT_TRUE(sends_prepare(sent)) << sent;
  use(1, &sent);
  EXPECT_FALSE(sends_prepare(sent)) << sent;
  unsetenv("DVCLNT_PREPARE_EXECUTE");
  EXPECT_EQ(OCISessionPoolDestroy(pool, ses.err, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
}

// Statements executed on a service context that is freed before them, and
// after them: none keeps a link to a freed context.
TEST_P(CachedStmt, FreedContextForgetsStatements)
{
  const auto &db = dvtest::TestDb::get();
  const std::string link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  auto T = [](const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); };
  for (bool context_first : {true, false}) {
    SCOPED_TRACE(context_first);
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(OCILogon(ses.env, ses.err, &svc, T(db.user), (ub4)db.user.size(), T(db.password),
                       (ub4)db.password.size(), T(link), (ub4)link.size()),
              OCI_SUCCESS)
        << ses.text();
    std::vector<OCIStmt *> stmts(3);
    for (OCIStmt *&st : stmts) {
      ASSERT_EQ(OCIHandleAlloc(ses.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
                OCI_SUCCESS);
      const std::string q = "SELECT k FROM " + table;
      ASSERT_EQ(OCIStmtPrepare(st, ses.err, T(q), (ub4)q.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIStmtExecute(svc, st, ses.err, 0, 0, nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << ses.text();
      EXPECT_EQ(st->exec_svchp, svc);
    }
    // One of them moves to the session's own context.
    ASSERT_EQ(OCIStmtExecute(ses.svc, stmts[1], ses.err, 0, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(stmts[1]->exec_svchp, ses.svc);
    if (context_first) {
      ASSERT_EQ(OCILogoff(svc, ses.err), OCI_SUCCESS);  // frees the logon's context
      EXPECT_EQ(stmts[0]->exec_svchp, nullptr);
      EXPECT_EQ(stmts[2]->exec_svchp, nullptr);
      EXPECT_EQ(stmts[1]->exec_svchp, ses.svc);
    }
    for (OCIStmt *st : stmts)
      ASSERT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    if (!context_first) {
      EXPECT_TRUE(le_empty(&svc->exec_stmts));
      ASSERT_EQ(OCILogoff(svc, ses.err), OCI_SUCCESS);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CachedStmt,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
