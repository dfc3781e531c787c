// Local transactions started the way an application framework's SQL
// driver starts them: OCITransStart(svc, err, 2, <kind>) on a context that
// has no transaction handle (or one without an XID), with or without
// OCI_TRANS_NEW, then statements executed with OCI_DEFAULT and the end by
// OCITransCommit or OCITransRollback; on both protocol roads.  Each kind
// is checked on the server: a read-only transaction refuses a write, a
// serializable one reads with shared locks (another session cannot lock
// a row it read), a read-write one neither.  A start while a local
// transaction is open is refused and leaves that transaction as it was.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "core/oci_trans_handle.h"
#include "testdb.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

constexpr sb4 kReadOnlyTransaction = 1792;
constexpr unsigned int kLockWaitTimeout = 1205;

class TransKinds : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    const auto &db = dvtest::TestDb::get();
    observer = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(observer, db.host.c_str(), db.user.c_str(), db.password.c_str(),
                                 db.db.c_str(), db.port, nullptr, 0),
              nullptr)
        << mysql_error(observer);
    table = exec_test::own_name("TK", GetParam() == Road::Plain ? "PLAIN" : "PE");
    observe("DROP TABLE IF EXISTS " + table);
    observe("CREATE TABLE " + table + " (id INT PRIMARY KEY) ENGINE=InnoDB");
    observe("INSERT INTO " + table + " VALUES (0)");  // committed before every case
  }
  void TearDown() override
  {
    if (observer != nullptr) {
      mysql_query(observer, ("DROP TABLE IF EXISTS " + table).c_str());
      mysql_close(observer);
    }
  }

  void observe(const std::string &sql)
  {
    ASSERT_EQ(mysql_query(observer, sql.c_str()), 0) << sql << ": " << mysql_error(observer);
    mysql_free_result(mysql_store_result(observer));
  }
  // Rows another session sees.
  long seen()
  {
    std::string sql = "SELECT COUNT(*) FROM " + table;
    if (mysql_query(observer, sql.c_str()) != 0)
      return -1;
    MYSQL_RES *r = mysql_store_result(observer);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    long n = row && row[0] ? atol(row[0]) : -1;
    mysql_free_result(r);
    return n;
  }
  // Whether another session can lock the committed row 0 at once (no
  // waiting): a serializable transaction that read it holds a shared lock.
  unsigned int lock_row_zero()
  {
    std::string sql = "SELECT id FROM " + table + " WHERE id = 0 FOR UPDATE NOWAIT";
    if (mysql_query(observer, sql.c_str()) != 0)
      return mysql_errno(observer);
    mysql_free_result(mysql_store_result(observer));
    return 0;
  }

  // One statement as the driver runs it inside a transaction.
  // (A query runs with no iterations: its rows are not fetched.)
  static sword run(Session &s, const std::string &sql, ub4 mode = OCI_DEFAULT, ub4 iters = 1)
  {
    Stmt st(s);
    sword rc = st.prepare(sql);
    return rc == OCI_SUCCESS ? st.exec(iters, mode) : rc;
  }
  static long count(Session &s, const std::string &table)
  {
    std::vector<std::string> v = s.column("SELECT COUNT(*) FROM " + table);
    return v.size() == 1 ? atol(v[0].c_str()) : -1;
  }

  MYSQL *observer = nullptr;
  std::string table;
};

// Each kind, with and without OCI_TRANS_NEW, on a context without a
// transaction handle and on one whose handle has no XID, ended by commit
// and by rollback.
TEST_P(TransKinds, EachKindStartsALocalTransactionOfThatKind)
{
  Session s(GetParam());
  OCITrans *trans = nullptr;
  ASSERT_EQ(OCIHandleAlloc(s.env, (void **)&trans, OCI_HTYPE_TRANS, 0, nullptr), OCI_SUCCESS);
  struct Kind {
    const char *name;
    ub4 flags;
    bool read_only, serializable;
  } kinds[] = {
      {"readwrite", OCI_TRANS_READWRITE, false, false},
      {"new_readwrite", OCI_TRANS_NEW | OCI_TRANS_READWRITE, false, false},
      {"readonly", OCI_TRANS_READONLY, true, false},
      {"new_readonly", OCI_TRANS_NEW | OCI_TRANS_READONLY, true, false},
      {"serializable", OCI_TRANS_SERIALIZABLE, false, true},
      {"new_serializable", OCI_TRANS_NEW | OCI_TRANS_SERIALIZABLE, false, true},
  };
  int id = 1;
  for (bool with_handle : {false, true}) {
    ASSERT_EQ(OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, with_handle ? trans : nullptr, 0,
                         OCI_ATTR_TRANS, s.err),
              OCI_SUCCESS);
    for (const Kind &k : kinds) {
      for (bool commit : {true, false}) {
        SCOPED_TRACE(std::string(k.name) + (with_handle ? " handle" : " no handle") +
                     (commit ? " commit" : " rollback"));
        const long before = seen();
        ASSERT_EQ(OCITransStart(s.svc, s.err, 2, k.flags), OCI_SUCCESS) << s.text();
        if (with_handle) {
          EXPECT_EQ(trans->trans_state, OCI_TRANS_ACTIVE);
        }
        // The transaction reads the committed row, then writes.
        EXPECT_EQ(count(s, table), before);
        EXPECT_EQ(lock_row_zero(), k.serializable ? kLockWaitTimeout : 0u);
        s.err->err_code = 0;
        const std::string insert =
            "INSERT INTO " + table + " VALUES (" + std::to_string(id++) + ")";
        if (k.read_only) {
          EXPECT_EQ(run(s, insert), OCI_ERROR);
          EXPECT_EQ(s.code(), kReadOnlyTransaction) << s.text();
        } else {
          ASSERT_EQ(run(s, insert), OCI_SUCCESS) << s.text();
          EXPECT_EQ(count(s, table), before + 1);
        }
        EXPECT_EQ(seen(), before) << "seen before the end";
        ASSERT_EQ(commit ? OCITransCommit(s.svc, s.err, 0) : OCITransRollback(s.svc, s.err, 0),
                  OCI_SUCCESS)
            << s.text();
        EXPECT_EQ(seen(), before + (commit && !k.read_only ? 1 : 0));
        EXPECT_EQ(s.column("SELECT @@tx_read_only"), std::vector<std::string>{"0"})
            << "read-write again after the end";
        EXPECT_EQ(lock_row_zero(), 0u) << "no lock left after the end";
      }
    }
  }
  ASSERT_EQ(OCIAttrSet(s.svc, OCI_HTYPE_SVCCTX, nullptr, 0, OCI_ATTR_TRANS, s.err), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(trans, OCI_HTYPE_TRANS), OCI_SUCCESS);
}

// A start while a local transaction is open (one a start opened, or the
// one a change opened) is refused with 24776 before anything is sent: the
// open transaction keeps its work and its kind, and its rollback discards
// the work.  A read-only transaction that ended by a commit on success
// leaves the next read-write one writable.
TEST_P(TransKinds, StartWhileOpenIsRefusedAndKeepsTheOpenOne)
{
  Session s(GetParam());
  struct Case {
    const char *name;
    ub4 first;  // 0: no start, a change opens the transaction
  } cases[] = {
      {"after a start", OCI_TRANS_READWRITE},
      {"after a new read-only start", OCI_TRANS_NEW | OCI_TRANS_READONLY},
      {"after a change", 0},
  };
  int id = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.first != 0) {
      ASSERT_EQ(OCITransStart(s.svc, s.err, 0, c.first), OCI_SUCCESS) << s.text();
    }
    const bool read_only = (c.first & OCI_TRANS_READONLY) != 0;
    const std::string insert = "INSERT INTO " + table + " VALUES (" + std::to_string(id++) + ")";
    EXPECT_EQ(run(s, insert), read_only ? OCI_ERROR : OCI_SUCCESS) << s.text();
    s.err->err_code = 0;
    dvclnt_trace(s.svc->mysql, 1);
    EXPECT_EQ(OCITransStart(s.svc, s.err, 0, OCI_TRANS_NEW | OCI_TRANS_SERIALIZABLE), OCI_ERROR);
    EXPECT_EQ(std::string(dvclnt_trace_text(s.svc->mysql)), "") << "nothing sent";
    dvclnt_trace(s.svc->mysql, 0);
    EXPECT_EQ(s.code(), 24776);
    EXPECT_EQ(s.text(), Session::ora("24776: cannot start a new transaction"));
    EXPECT_EQ(run(s, "INSERT INTO " + table + " VALUES (" + std::to_string(id++) + ")"),
              read_only ? OCI_ERROR : OCI_SUCCESS)
        << "still of its kind";
    EXPECT_EQ(seen(), 1) << "nothing committed by the refused start";
    ASSERT_EQ(OCITransRollback(s.svc, s.err, 0), OCI_SUCCESS) << s.text();
    EXPECT_EQ(seen(), 1);
    EXPECT_EQ(count(s, table), 1);
  }

  // Ended by a commit on success instead of OCITransCommit.
  ASSERT_EQ(OCITransStart(s.svc, s.err, 0, OCI_TRANS_READONLY), OCI_SUCCESS) << s.text();
  ASSERT_EQ(run(s, "SELECT id FROM " + table, OCI_COMMIT_ON_SUCCESS, 0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCITransStart(s.svc, s.err, 0, OCI_TRANS_READWRITE), OCI_SUCCESS) << s.text();
  ASSERT_EQ(run(s, "INSERT INTO " + table + " VALUES (100)"), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS) << s.text();
  EXPECT_EQ(seen(), 2);
}

// As the driver runs: a query read before its transaction opens none (a
// start after it is taken), and its timeout of 2 seconds, given with the
// kind alone, puts no limit on the transaction: work left idle past it is
// kept and committed.
TEST_P(TransKinds, KindAloneStartsAfterAQueryWithoutATimeLimit)
{
  Session s(GetParam());
  EXPECT_EQ(count(s, table), 1);
  ASSERT_EQ(OCITransStart(s.svc, s.err, 2, OCI_TRANS_READWRITE), OCI_SUCCESS) << s.text();
  ASSERT_EQ(run(s, "INSERT INTO " + table + " VALUES (7)"), OCI_SUCCESS) << s.text();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_EQ(run(s, "INSERT INTO " + table + " VALUES (8)"), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCITransCommit(s.svc, s.err, 0), OCI_SUCCESS) << s.text();
  EXPECT_EQ(seen(), 3);
}

INSTANTIATE_TEST_SUITE_P(Roads, TransKinds, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
