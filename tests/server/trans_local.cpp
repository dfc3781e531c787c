// Transactions against the real server: local transactions end as asked
// (seen from a second connection), and what each call sends is checked
// against the client library's trace.  The test server has neither the
// session variables transaction_read_only and DV_TRX_TIMEOUT: the client
// library carries them over to the server's equivalents, whose effect is
// checked; global branches run on the server's XA statements.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "sessions/oci_trans.h"
#include "core/oci_trans_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

constexpr unsigned int kUnknownVariable = 1193;
constexpr sb4 kReadOnlyTransaction = 1792;

class TransServer : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const auto &db = dvtest::TestDb::get();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    ASSERT_EQ(dvtest::logon_test_user(env, err, &svc), 0) << err->err_message;
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&trans, OCI_HTYPE_TRANS, 0, nullptr), 0);
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, trans, 0, OCI_ATTR_TRANS, err), 0);

    observer = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(observer, db.host.c_str(), db.user.c_str(), db.password.c_str(),
                                 db.db.c_str(), db.port, nullptr, 0),
              nullptr)
        << mysql_error(observer);
    table = std::string("trans_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : table)
      if (!isalnum((unsigned char)c))
        c = '_';
    observe("DROP TABLE IF EXISTS " + table);
    observe("CREATE TABLE " + table + " (id INT PRIMARY KEY)");
  }

  void TearDown() override
  {
    if (svc != nullptr) {
      dvclnt_trace(svc->mysql, 0);
      mysql_rollback(svc->mysql);
      EXPECT_EQ(OCILogoff(svc, err), 0);
    }
    if (observer != nullptr) {
      observe("DROP TABLE IF EXISTS " + table);
      mysql_close(observer);
    }
    EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), 0);
  }

  void observe(const std::string &sql)
  {
    ASSERT_EQ(mysql_real_query(observer, sql.data(), sql.size()), 0) << mysql_error(observer);
  }
  void own(const std::string &sql)
  {
    ASSERT_EQ(mysql_real_query(svc->mysql, sql.data(), sql.size()), 0) << mysql_error(svc->mysql);
  }
  static long count(MYSQL *m, const std::string &table)
  {
    std::string sql = "SELECT COUNT(*) FROM " + table;
    if (mysql_real_query(m, sql.data(), sql.size()) != 0)
      return -1;
    MYSQL_RES *res = mysql_store_result(m);
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    long n = row && row[0] ? atol(row[0]) : -1;
    if (res)
      mysql_free_result(res);
    return n;
  }

  // A session variable of the context's connection, as text.
  std::string variable(const std::string &name)
  {
    std::string sql = "SELECT @@SESSION." + name;
    if (mysql_real_query(svc->mysql, sql.data(), sql.size()) != 0)
      return mysql_error(svc->mysql);
    MYSQL_RES *res = mysql_store_result(svc->mysql);
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    std::string v = row && row[0] ? row[0] : "NULL";
    if (res)
      mysql_free_result(res);
    return v;
  }
  // Runs one statement as an OCI program does.
  sword execute(const std::string &sql)
  {
    OCIStmt *st = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr), 0);
    sword rc = OCIStmtPrepare(st, err, (const OraText *)sql.data(), (ub4)sql.size(),
                              OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  }

  void trace_on() { dvclnt_trace(svc->mysql, 1); }
  std::string trace_take()
  {
    std::string t = dvclnt_trace_text(svc->mysql);
    dvclnt_trace(svc->mysql, 0);
    return t;
  }

  // The test's own XID (tests run in parallel on one server): the table
  // name as gtrid, "b1" as bqual.
  void set_xid()
  {
    XID x;
    memset(&x, 0, sizeof x);
    x.formatID = 4660;
    std::string g = table.substr(0, 64);
    x.gtrid_length = (long)g.size();
    x.bqual_length = 2;
    memcpy(x.data, g.data(), g.size());
    memcpy(x.data + g.size(), "b1", 2);
    ASSERT_EQ(OCIAttrSet(trans, OCI_HTYPE_TRANS, &x, sizeof x, OCI_ATTR_XID, err), 0);
  }
  // The XID as the XA statements name it.
  std::string xid_sql() const
  {
    static const char digits[] = "0123456789abcdef";
    std::string out = "X'";
    for (unsigned char c : table.substr(0, 64)) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out + "',X'6231',4660";
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCITrans *trans = nullptr;
  MYSQL *observer = nullptr;
  std::string table;
};

// A local transaction holds its rows until it ends: nothing is visible to
// another connection before, and afterwards exactly what the end kept.
// (Without a started transaction the same holds: the session keeps its
// changes until it ends them.)
// would be committed at once and a rollback would keep them.)
TEST_F(TransServer, LocalCommitKeepsRollbackLeavesNothing)
{
  struct Row {
    const char *name;
    bool commit;
    long rows_after;
  } rows[] = {{"commit", true, 2}, {"rollback", false, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    observe("DELETE FROM " + table);
    trace_on();
    ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(trace_take(), "query START TRANSACTION\n");
    EXPECT_EQ(trans->trans_state, OCI_TRANS_ACTIVE);
    own("INSERT INTO " + table + " VALUES (1)");
    own("INSERT INTO " + table + " VALUES (2)");
    EXPECT_EQ(count(svc->mysql, table), 2);
    EXPECT_EQ(count(observer, table), 0) << "visible before the end";
    sword rc = r.commit ? OCITransCommit(svc, err, 0) : OCITransRollback(svc, err, 0);
    ASSERT_EQ(rc, OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(count(observer, table), r.rows_after);
    EXPECT_EQ(count(svc->mysql, table), r.rows_after);
    EXPECT_EQ(trans->trans_state, OCI_TRANS_ACTIVE) << "a local end keeps the state";
  }
}

// Commit and rollback need no started transaction: they end whatever the
// connection has open.
TEST_F(TransServer, LocalEndWithoutTransactionHandle)
{
  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  own("INSERT INTO " + table + " VALUES (7)");
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, nullptr, 0, OCI_ATTR_TRANS, err), 0);
  ASSERT_EQ(OCITransRollback(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(count(observer, table), 0);
}

// The serializable kind is asked for right before the transaction opens
// (it applies to the next transaction only).
TEST_F(TransServer, SerializableFlagAsksForASerializableTransaction)
{
  trace_on();
  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW | OCI_TRANS_SERIALIZABLE), OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(trace_take(),
            "query SET TRANSACTION ISOLATION LEVEL SERIALIZABLE\nquery START TRANSACTION\n");
  own("INSERT INTO " + table + " VALUES (1)");
  ASSERT_EQ(OCITransCommit(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(count(observer, table), 1);
}

// The settings of a local start: the read-only setting before the
// transaction opens (a session setting applies from the next transaction
// on), the timeout in microseconds after it.  The test server knows
// neither variable under those names; the client library carries them over
// to its equivalents (read back here from the session).
TEST_F(TransServer, LocalSettingsSentAndCarriedOver)
{
  struct Row {
    const char *name;
    ub4 flags;
    uword timeout;
    const char *trace;
    const char *idle_timeout, *read_only;
  } rows[] = {
      {"timeout", OCI_TRANS_NEW, 5,
       "query START TRANSACTION\nquery SET SESSION DV_TRX_TIMEOUT=5000000\n", "5", "0"},
      {"largest_timeout", OCI_TRANS_NEW, 4294967295u,
       "query START TRANSACTION\nquery SET SESSION DV_TRX_TIMEOUT=4294967295000000\n",
       "31536000", "0"},  // the server's largest
      {"readonly", OCI_TRANS_NEW | OCI_TRANS_READONLY, 0,
       "query SET SESSION transaction_read_only=1\nquery START TRANSACTION\n", "0", "1"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    own("SET SESSION idle_transaction_timeout = 0");
    trans->trans_state = OCI_TRANS_NON_EXISTING;
    trace_on();
    ASSERT_EQ(OCITransStart(svc, err, r.timeout, r.flags), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(trace_take(), r.trace);
    EXPECT_EQ(trans->trans_state, OCI_TRANS_ACTIVE);
    EXPECT_EQ(trans->has_set_readonly, (r.flags & OCI_TRANS_READONLY) ? 1 : 0);
    EXPECT_EQ(variable("idle_transaction_timeout"), r.idle_timeout);
    EXPECT_EQ(variable("tx_read_only"), r.read_only);
    ASSERT_EQ(OCITransRollback(svc, err, 0), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(variable("tx_read_only"), "0") << "switched back at the end";
  }
}

// The carried-over texts as the client library sends them by themselves:
// letter case and blanks are free; a text that is not one of the two
// settings goes to the server as it is.
TEST_F(TransServer, SessionSettingTextsCarriedOver)
{
  struct Row {
    const char *sql;
    unsigned int error;
    const char *variable, *value;
  } rows[] = {
      {"SET SESSION DV_TRX_TIMEOUT=1500000", 0, "idle_transaction_timeout", "2"},
      {"set session dv_trx_timeout = 1000000 ;", 0, "idle_transaction_timeout", "1"},
      {"SET SESSION DV_TRX_TIMEOUT=99999999999999999999999", 0, "idle_transaction_timeout",
       "31536000"},
      {"SET SESSION DV_TRX_TIMEOUT=0", 0, "idle_transaction_timeout", "0"},
      {"SET SESSION DV_TRX_TIMEOUT=-1", kUnknownVariable, "idle_transaction_timeout", "0"},
      {"SET SESSION DV_TRX_TIMEOUT=1, autocommit=0", kUnknownVariable, "autocommit", "1"},
      {"SET SESSION transaction_read_only=1", 0, "tx_read_only", "1"},
      {"  SET  SESSION  TRANSACTION_READ_ONLY = 0", 0, "tx_read_only", "0"},
      {"SET SESSION transaction_read_only=2", kUnknownVariable, "tx_read_only", "0"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.sql);
    int rc = mysql_query(svc->mysql, r.sql);
    EXPECT_EQ(rc != 0 ? mysql_errno(svc->mysql) : 0u, r.error) << mysql_error(svc->mysql);
    EXPECT_EQ(variable(r.variable), r.value);
  }
}

// A read-only transaction refuses a write, and the transaction after it
// (commit or rollback ended it) writes again.
TEST_F(TransServer, ReadOnlyTransactionRefusesWrites)
{
  const std::string insert = "INSERT INTO " + table + " VALUES (1)";
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW | OCI_TRANS_READONLY), OCI_SUCCESS)
        << err->err_message;
    err->err_code = 0;
    EXPECT_EQ(execute(insert), OCI_ERROR);
    EXPECT_EQ(err->err_code, kReadOnlyTransaction) << err->err_message;
    EXPECT_EQ(count(svc->mysql, table), 0);
    trace_on();
    ASSERT_EQ(commit ? OCITransCommit(svc, err, 0) : OCITransRollback(svc, err, 0), OCI_SUCCESS)
        << err->err_message;
    EXPECT_NE(trace_take().find("query SET SESSION transaction_read_only=0\n"), std::string::npos);
    EXPECT_EQ(trans->has_set_readonly, 0);
  }
  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(execute(insert), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(OCITransCommit(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(count(observer, table), 1);
}

// A transaction left idle past its timeout ends with its connection, and
// its work is rolled back.
TEST_F(TransServer, TimedOutTransactionLeavesNothing)
{
  ASSERT_EQ(OCITransStart(svc, err, 1, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(execute("INSERT INTO " + table + " VALUES (1)"), OCI_SUCCESS) << err->err_message;
  sleep(3);
  err->err_code = 0;
  EXPECT_EQ(execute("INSERT INTO " + table + " VALUES (2)"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 3113) << err->err_message;
  EXPECT_EQ(count(observer, table), 0);
  OCILogoff(svc, err);  // of a lost connection: whatever it reports
  svc = nullptr;
}

// A global branch on the server: each DBMS_XA call reaches it as one XA
// statement with the XID in hexadecimal (never as text of the caller), and
// the branch's rows become visible at its commit and not before.
TEST_F(TransServer, GlobalBranchOnTheServer)
{
  set_xid();
  const std::string id = xid_sql();
  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  own("INSERT INTO " + table + " VALUES (1)");
  trace_on();
  ASSERT_EQ(OCITransPrepare(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(trans->trans_state, OCI_TRANS_PREPARED);
  EXPECT_EQ(count(observer, table), 0);
  ASSERT_EQ(OCITransCommit(svc, err, OCI_TRANS_TWOPHASE), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(trace_take(), "prepare select DBMS_XA.XA_END(?, ?) from dual\nquery XA END " + id +
                              "\nprepare select DBMS_XA.XA_PREPARE(?) from dual\nquery XA PREPARE " +
                              id + "\nprepare select DBMS_XA.XA_COMMIT(?, ?) from dual\nquery XA COMMIT " +
                              id + "\n");
  EXPECT_EQ(trans->trans_state, OCI_TRANS_COMMITED);
  EXPECT_EQ(count(observer, table), 1);

  // A branch timeout is the session's idle-transaction timeout; an active
  // branch rolled back leaves nothing.
  trace_on();
  ASSERT_EQ(OCITransStart(svc, err, 30, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(trace_take(), "prepare select DBMS_XA.XA_SETTIMEOUT(?) from dual\nquery SET SESSION "
                          "idle_transaction_timeout = 30\nprepare select DBMS_XA.XA_START(?, ?) "
                          "from dual\nquery XA START " +
                              id + "\n");
  EXPECT_EQ(svc->xa_trans_timeout, 30u);
  own("INSERT INTO " + table + " VALUES (2)");
  ASSERT_EQ(OCITransRollback(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(trans->trans_state, OCI_TRANS_ROLLBACK);
  EXPECT_EQ(count(observer, table), 1);
}

// Every XA result that is not success comes back as -1 with a text naming
// it; a commit the server answers with "rolled back" (a read-only branch
// prepared by another session) is never success.
TEST_F(TransServer, GlobalFailuresAreErrors)
{
  set_xid();
  err->err_code = 0;
  EXPECT_EQ(OCITransCommit(svc, err, OCI_TRANS_TWOPHASE), OCI_ERROR) << "an unknown branch";
  EXPECT_EQ(err->err_code, 24756);
  err->err_code = 0;
  EXPECT_EQ(OCITransCommit(svc, err, 0), OCI_ERROR) << "one phase, as two";
  EXPECT_EQ(err->err_code, 24756) << err->err_message;
  EXPECT_EQ(OCITransPrepare(svc, err, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24756);

  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(OCITransPrepare(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(OCILogoff(svc, err), 0) << "the prepared branch outlives its session";
  svc = nullptr;

  OCISvcCtx *other = nullptr;
  ASSERT_EQ(dvtest::logon_test_user(env, err, &other), 0);
  OCITrans *t2 = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&t2, OCI_HTYPE_TRANS, 0, nullptr), 0);
  ASSERT_EQ(OCIAttrSet(t2, OCI_HTYPE_TRANS, trans->trans_id, sizeof(XID), OCI_ATTR_XID, err), 0);
  ASSERT_EQ(OCIAttrSet(other, OCI_HTYPE_SVCCTX, t2, 0, OCI_ATTR_TRANS, err), 0);
  t2->trans_state = OCI_TRANS_PREPARED;
  EXPECT_EQ(OCITransCommit(other, err, OCI_TRANS_TWOPHASE), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "fail to dv_execute_with_extra: XA_RBROLLBACK (100)");
  EXPECT_EQ(t2->trans_state, OCI_TRANS_PREPARED);
  EXPECT_EQ(OCILogoff(other, err), 0);
}

// A new start of a branch this connection has ended (without resume) is a
// duplicate XID, and leaves the branch as it was.
TEST_F(TransServer, NewStartOfEndedBranchIsDuplicate)
{
  set_xid();
  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  own("INSERT INTO " + table + " VALUES (1)");
  ASSERT_EQ(OCITransDetach(svc, err, 0), OCI_SUCCESS) << err->err_message;
  err->err_code = 0;
  EXPECT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_ERROR);
  EXPECT_STREQ(err->err_message, "DVE-24757: duplicate transaction identifier");
  EXPECT_EQ(trans->trans_state, OCI_TRANS_IDLE);
  ASSERT_EQ(OCITransCommit(svc, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(count(observer, table), 1);
}

// A branch replaced on the context while active is ended by the next
// start before anything else; while that fails (the server knows no such
// branch), it is kept.
TEST_F(TransServer, ReplacedActiveBranchEndedFirst)
{
  set_xid();
  trans->trans_state = OCI_TRANS_ACTIVE;  // as after a successful start
  OCITrans *local = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&local, OCI_HTYPE_TRANS, 0, nullptr), 0);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, local, 0, OCI_ATTR_TRANS, err), 0);
  ASSERT_NE(svc->p_last_active_trans_id, nullptr);
  trace_on();
  EXPECT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_ERROR);
  EXPECT_EQ(trace_take(),
            "prepare select DBMS_XA.XA_END(?, ?) from dual\nquery XA END " + xid_sql() + "\n");
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "fail to dv_execute_with_extra: XAER_NOTA (-4)");
  EXPECT_NE(svc->p_last_active_trans_id, nullptr);
  EXPECT_EQ(local->trans_state, OCI_TRANS_NON_EXISTING);
}

}  // namespace
