// The XA switch against the real server: resource managers opened from an
// open string, branches driven through xaosw, what reaches the server (the
// XA statements the client library sends for the package calls), how the
// server's refusals come back as XA codes, recovery of prepared branches,
// and a resource manager whose connection was lost.
#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "testdb.h"
#include "xa.h"

namespace {

// The library logs at DEBUG into a directory of this process, read by
// the test that checks that no password is written; made before the first
// test (the library reads the settings at its first log) and removed with
// its files after the last.
std::string g_log_dir;

class LogDir : public ::testing::Environment
{
public:
  void SetUp() override
  {
    char tmpl[] = "/tmp/dvci-xa-log.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return;
    g_log_dir = tmpl;
    setenv("DVCI_LOG_DIR", tmpl, 1);
    setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
  }
  void TearDown() override
  {
    if (g_log_dir.empty())
      return;
    std::error_code ec;
    std::filesystem::remove_all(g_log_dir, ec);
    EXPECT_FALSE(ec) << g_log_dir << ": " << ec.message();
  }
};
::testing::Environment *const g_log_env = ::testing::AddGlobalTestEnvironment(new LogDir);

std::string open_string(const std::string &db_name, const std::string &password)
{
  const auto &db = dvtest::TestDb::get();
  return "ORACLE_XA+Acc=P/" + db.user + "/" + password + "+SqlNet=" + db.host + ":" +
         std::to_string(db.port) + "/" + db.db + "+DB=" + db_name +
         "+SesTm=30+Loose_Coupling=true";
}

int xa_open(int rmid, const std::string &db_name = "XaDb", const std::string *password = nullptr)
{
  std::string s = open_string(db_name, password ? *password : dvtest::TestDb::get().password);
  return xaosw.xa_open_entry(&s[0], rmid, TMNOFLAGS);
}

XID make_xid(const std::string &gtrid, const std::string &bqual, long format_id = 4660)
{
  XID x;
  memset(&x, 0, sizeof x);
  x.formatID = format_id;
  x.gtrid_length = (long)gtrid.size();
  x.bqual_length = (long)bqual.size();
  memcpy(x.data, gtrid.data(), gtrid.size());
  memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
  return x;
}

std::string gtrid_of(const XID &x) { return std::string(x.data, (size_t)x.gtrid_length); }

class XaSwitch : public ::testing::Test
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
    name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table = "xa_" + name;
    observe("DROP TABLE IF EXISTS " + table);
    observe("CREATE TABLE " + table + " (id INT PRIMARY KEY)");
    ASSERT_EQ(xa_open(1), XA_OK);
    svc = xaoSvcCtx(nullptr);
    ASSERT_NE(svc, nullptr);
    ASSERT_EQ(OCIHandleAlloc(xaoEnv(nullptr), (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), 0);
  }

  void TearDown() override
  {
    // Branches a failed test left prepared would stay on the shared server.
    for (XID &x : recovered_ours())
      xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS);
    for (int rmid = 1; rmid <= 4; ++rmid)
      EXPECT_EQ(xaosw.xa_close_entry(nullptr, rmid, TMNOFLAGS), XA_OK);
    if (err != nullptr)
      OCIHandleFree(err, OCI_HTYPE_ERROR);
    observe("DROP TABLE IF EXISTS " + table);
    mysql_close(observer);
  }

  void observe(const std::string &sql)
  {
    ASSERT_EQ(mysql_query(observer, sql.c_str()), 0) << sql << ": " << mysql_error(observer);
    if (MYSQL_RES *r = mysql_store_result(observer))
      mysql_free_result(r);
  }

  std::vector<std::string> rows()
  {
    std::vector<std::string> out;
    std::string q = "SELECT id FROM " + table + " ORDER BY id";
    EXPECT_EQ(mysql_query(observer, q.c_str()), 0) << mysql_error(observer);
    if (MYSQL_RES *r = mysql_store_result(observer)) {
      while (MYSQL_ROW row = mysql_fetch_row(r))
        out.push_back(row[0]);
      mysql_free_result(r);
    }
    return out;
  }

  // Runs one statement on the resource manager's own context.
  sword rm_exec(OCISvcCtx *ctx, const std::string &sql)
  {
    OCIStmt *st = nullptr;
    EXPECT_EQ(OCIHandleAlloc(xaoEnv(nullptr), (void **)&st, OCI_HTYPE_STMT, 0, nullptr), 0);
    sword rc = OCIStmtPrepare(st, err, (const OraText *)sql.data(), (ub4)sql.size(),
                              OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIStmtExecute(ctx, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  }

  sword insert(int id, OCISvcCtx *ctx = nullptr)
  {
    return rm_exec(ctx ? ctx : svc, "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ")");
  }

  std::vector<XID> recovered(long count = 200)
  {
    std::vector<XID> out((size_t)count);
    int n = xaosw.xa_recover_entry(out.data(), count, 1, TMSTARTRSCAN | TMENDRSCAN);
    EXPECT_GE(n, 0);
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
  }

  // The recovered branches of this test (their gtrid begins with its name).
  std::vector<XID> recovered_ours()
  {
    std::vector<XID> ours;
    for (const XID &x : recovered())
      if (gtrid_of(x).rfind(name, 0) == 0)
        ours.push_back(x);
    return ours;
  }

  // Commits the branch "<name>-1" of ours and rolls back the others
  // through the switch; afterwards recovery lists none of them.
  void finish(std::vector<XID> ours)
  {
    for (XID &x : ours) {
      bool commit = gtrid_of(x) == name + "-1";
      EXPECT_EQ(commit ? xaosw.xa_commit_entry(&x, 1, TMNOFLAGS)
                       : xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS),
                XA_OK)
          << gtrid_of(x);
    }
    EXPECT_TRUE(recovered_ours().empty()) << "finished branches are not listed";
  }

  void trace_on(OCISvcCtx *ctx = nullptr) { dvclnt_trace((ctx ? ctx : svc)->mysql, 1); }
  std::string trace_take(OCISvcCtx *ctx = nullptr)
  {
    MYSQL *m = (ctx ? ctx : svc)->mysql;
    std::string t = dvclnt_trace_text(m);
    dvclnt_trace(m, 0);
    return t;
  }

  MYSQL *observer = nullptr;
  std::string name, table;
  OCISvcCtx *svc = nullptr;
  OCIError *err = nullptr;
};

// The open string gives the logon, the DB name the accessors find the
// context by (in any letter case) and the session timeout; a second open
// of the same rmid keeps the first connection.
TEST_F(XaSwitch, OpenStringAndAccessors)
{
  OCIEnv *env = xaoEnv(nullptr);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(xaoEnv((text *)"other"), env);
  OCIEnv *got = nullptr;
  EXPECT_EQ(SQLEnvGet(nullptr, &got), 0);
  EXPECT_EQ(got, env);
  EXPECT_EQ(xaoSvcCtx((text *)"xadb"), svc);
  EXPECT_EQ(xaoSvcCtx((text *)"XADB"), svc);
  EXPECT_EQ(xaoSvcCtx((text *)"nope"), nullptr);
  OCISvcCtx *found = nullptr;
  EXPECT_EQ(SQLSvcCtxGet(nullptr, (text *)"xAdBxx", 4, &found), 0);
  EXPECT_EQ(found, svc);

  ASSERT_EQ(mysql_query(svc->mysql, "SELECT @@idle_transaction_timeout"), 0);
  MYSQL_RES *r = mysql_store_result(svc->mysql);
  ASSERT_NE(r, nullptr);
  MYSQL_ROW row = mysql_fetch_row(r);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "30") << "SesTm=30 is the session's idle-transaction timeout";
  mysql_free_result(r);

  unsigned long thread = mysql_thread_id(svc->mysql);
  std::string other = "Acc=P/nobody/wrong+DB=Other";
  EXPECT_EQ(xaosw.xa_open_entry(&other[0], 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(xaoSvcCtx(nullptr), svc);
  EXPECT_EQ(mysql_thread_id(svc->mysql), thread);
  EXPECT_EQ(xaoSvcCtx((text *)"Other"), nullptr) << "the second open string is not read";
}

// A branch through its two-phase life; each package call reaches the
// server as one XA statement with the XID in hexadecimal.
TEST_F(XaSwitch, TwoPhaseBranchOnTheServer)
{
  XID x = make_xid(name + "-g", std::string("b\0\xff", 3));
  std::string id = "X'";
  static const char hexd[] = "0123456789abcdef";
  for (unsigned char c : gtrid_of(x)) {
    id += hexd[c >> 4];
    id += hexd[c & 15];
  }
  id += "',X'6200ff',4660";

  trace_on();
  ASSERT_EQ(xaosw.xa_start_entry(&x, 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(trace_take(),
            "prepare select DBMS_XA.XA_START(?, ?) from dual\nquery XA START " + id + "\n");
  ASSERT_EQ(insert(1), OCI_SUCCESS) << err->err_message;
  trace_on();
  ASSERT_EQ(xaosw.xa_end_entry(&x, 1, TMFAIL), XA_OK) << "TMFAIL ends as TMSUCCESS";
  ASSERT_EQ(xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS), XA_OK);
  EXPECT_TRUE(rows().empty()) << "nothing visible before the commit";
  ASSERT_EQ(xaosw.xa_commit_entry(&x, 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(trace_take(), "prepare select DBMS_XA.XA_END(?, ?) from dual\nquery XA END " + id +
                              "\nprepare select DBMS_XA.XA_PREPARE(?) from dual\nquery XA PREPARE " +
                              id + "\nprepare select DBMS_XA.XA_COMMIT(?, ?) from dual\nquery XA COMMIT " +
                              id + "\n");
  EXPECT_EQ(rows(), std::vector<std::string>({"1"}));

  // One phase, and a rollback.
  XID y = make_xid(name + "-h", "b", 0);
  ASSERT_EQ(xaosw.xa_start_entry(&y, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(insert(2), OCI_SUCCESS);
  ASSERT_EQ(xaosw.xa_end_entry(&y, 1, TMSUCCESS), XA_OK);
  trace_on();
  ASSERT_EQ(xaosw.xa_commit_entry(&y, 1, TMONEPHASE), XA_OK);
  EXPECT_NE(trace_take().find(" ONE PHASE\n"), std::string::npos);
  XID z = make_xid(name + "-i", "b", 2147483647);
  ASSERT_EQ(xaosw.xa_start_entry(&z, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(insert(3), OCI_SUCCESS);
  ASSERT_EQ(xaosw.xa_end_entry(&z, 1, TMSUCCESS), XA_OK);
  ASSERT_EQ(xaosw.xa_rollback_entry(&z, 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(rows(), std::vector<std::string>({"1", "2"}));
}

// The server's refusals as XA codes; an XID the server cannot name is
// refused with nothing sent.
TEST_F(XaSwitch, ServerRefusalsAsXaCodes)
{
  ASSERT_EQ(xa_open(2, "Second"), XA_OK);
  OCISvcCtx *svc2 = nullptr;
  ASSERT_EQ(SQLSvcCtxGet(nullptr, (text *)"Second", 6, &svc2), 0);
  ASSERT_NE(svc2, nullptr);
  ASSERT_NE(svc2, svc);
  XID a = make_xid(name + "-a", "1"), b = make_xid(name + "-b", "1");
  XID unknown = make_xid(name + "-none", "1");

  EXPECT_EQ(xaosw.xa_commit_entry(&unknown, 1, TMNOFLAGS), XAER_NOTA);
  EXPECT_EQ(xaosw.xa_commit_entry(&unknown, 1, TMONEPHASE), XAER_NOTA) << "as the two-phase form";
  EXPECT_EQ(xaosw.xa_rollback_entry(&unknown, 1, TMNOFLAGS), XAER_NOTA);
  EXPECT_EQ(xaosw.xa_start_entry(&a, 1, TMJOIN), XAER_INVAL) << "JOIN is refused by the server";
  EXPECT_EQ(xaosw.xa_start_entry(&a, 1, TMRESUME), XAER_INVAL) << "nothing to resume";

  ASSERT_EQ(xaosw.xa_start_entry(&a, 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(xaosw.xa_start_entry(&b, 1, TMNOFLAGS), XAER_PROTO) << "a branch is active here";
  EXPECT_EQ(xaosw.xa_end_entry(&a, 1, TMSUSPEND), XAER_INVAL) << "SUSPEND is refused";
  EXPECT_EQ(xaosw.xa_commit_entry(&a, 1, TMNOFLAGS), XAER_PROTO) << "two-phase commit of an active branch";
  ASSERT_EQ(xaosw.xa_end_entry(&a, 1, TMSUCCESS), XA_OK);
  EXPECT_EQ(xaosw.xa_start_entry(&a, 1, TMNOFLAGS), XAER_DUPID) << "the ended branch's own XID";
  EXPECT_EQ(xaosw.xa_start_entry(&b, 1, TMNOFLAGS), XAER_PROTO) << "another branch is ended here";
  EXPECT_EQ(xaosw.xa_prepare_entry(&a, 1, TMNOFLAGS), XA_OK) << "the refusals left it ended";
  ASSERT_EQ(xaosw.xa_rollback_entry(&a, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(xaosw.xa_start_entry(&a, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(xaosw.xa_end_entry(&a, 1, TMSUCCESS), XA_OK);
  EXPECT_EQ(xaosw.xa_start_entry(&a, 1, TMRESUME), XA_OK) << "an ended branch resumes on its connection";
  ASSERT_EQ(insert(7), OCI_SUCCESS);
  ASSERT_EQ(xaosw.xa_end_entry(&a, 1, TMSUCCESS), XA_OK);
  EXPECT_EQ(xaosw.xa_commit_entry(&a, 1, TMNOFLAGS), XAER_PROTO) << "two-phase commit unprepared";
  ASSERT_EQ(xaosw.xa_prepare_entry(&a, 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(xaosw.xa_start_entry(&a, 2, TMNOFLAGS), XAER_DUPID) << "prepared on another connection";
  EXPECT_EQ(xaosw.xa_commit_entry(&a, 1, TMONEPHASE), XAER_INVAL) << "one phase after prepare";
  EXPECT_EQ(xaosw.xa_commit_entry(&a, 2, TMONEPHASE), XAER_INVAL) << "prepared, on another connection";
  ASSERT_EQ(xaosw.xa_commit_entry(&a, 1, TMNOFLAGS), XA_OK);
  EXPECT_EQ(rows(), std::vector<std::string>({"7"}));

  // Work of a local transaction open on the connection.
  ASSERT_EQ(mysql_query(svc2->mysql, "SET autocommit = 0"), 0);
  ASSERT_EQ(insert(8, svc2), OCI_SUCCESS);
  EXPECT_EQ(xaosw.xa_start_entry(&b, 2, TMNOFLAGS), XAER_OUTSIDE);
  ASSERT_EQ(mysql_rollback(svc2->mysql), 0);
  // With autocommit off and only reads done, a branch starts.
  ASSERT_EQ(mysql_query(svc2->mysql, "SELECT 1 FROM dual"), 0);
  if (MYSQL_RES *r = mysql_store_result(svc2->mysql))
    mysql_free_result(r);
  EXPECT_EQ(xaosw.xa_start_entry(&b, 2, TMNOFLAGS), XA_OK);
  EXPECT_EQ(xaosw.xa_end_entry(&b, 2, TMSUCCESS), XA_OK);
  EXPECT_EQ(xaosw.xa_rollback_entry(&b, 2, TMNOFLAGS), XA_OK);
  ASSERT_EQ(mysql_query(svc2->mysql, "SET autocommit = 1"), 0);

  struct Bad {
    const char *name;
    long format_id;
    long gtrid_length, bqual_length;
  } bad[] = {
      {"negative_format_id", -1, 3, 1},
      {"format_id_past_31_bits", 2147483648L, 3, 1},
      {"gtrid_65_bytes", 1, 65, 1},
      {"bqual_65_bytes", 1, 3, 65},
      {"empty_gtrid", 1, 0, 1},
  };
  for (const Bad &r : bad) {
    SCOPED_TRACE(r.name);
    XID x = make_xid("abc", "1", r.format_id);
    x.gtrid_length = r.gtrid_length;
    x.bqual_length = r.bqual_length;
    trace_on();
    EXPECT_EQ(xaosw.xa_start_entry(&x, 1, TMNOFLAGS), XAER_INVAL);
    std::string t = trace_take();
    EXPECT_EQ(t.find("query XA"), std::string::npos) << t;
  }
}

// Recovery lists the prepared branches with their XIDs as they were given;
// it fills at most count of them; they can be finished from any
// connection.
TEST_F(XaSwitch, RecoverPreparedBranches)
{
  const std::vector<XID> mine = {
      make_xid(name + "-1", "q", 1),
      make_xid(name + std::string("-2\0\xff", 4), std::string(64, 'B'), 2147483647),
      make_xid(name + "-3" + std::string(64 - name.size() - 2, 'g'), "r", 0),
  };
  for (size_t i = 0; i < mine.size(); ++i) {
    int rmid = 2 + (int)i;  // a connection that prepared a branch stays bound to it
    std::string db_name = "Rm" + std::to_string(rmid);
    ASSERT_EQ(xa_open(rmid, db_name), XA_OK);
    OCISvcCtx *ctx = xaoSvcCtx((text *)db_name.c_str());
    ASSERT_NE(ctx, nullptr);
    XID x = mine[i];
    ASSERT_EQ(xaosw.xa_start_entry(&x, rmid, TMNOFLAGS), XA_OK);
    ASSERT_EQ(insert(10 + (int)i, ctx), OCI_SUCCESS) << err->err_message;
    ASSERT_EQ(xaosw.xa_end_entry(&x, rmid, TMSUCCESS), XA_OK);
    ASSERT_EQ(xaosw.xa_prepare_entry(&x, rmid, TMNOFLAGS), XA_OK);
    ASSERT_EQ(xaosw.xa_close_entry(nullptr, rmid, TMNOFLAGS), XA_OK) << "prepared survives";
  }

  XID two[3];
  memset(two, 0x7f, sizeof two);
  EXPECT_EQ(xaosw.xa_recover_entry(two, 2, 1, TMSTARTRSCAN), 2);
  EXPECT_EQ(two[2].formatID, 0x7f7f7f7f7f7f7f7fL) << "nothing written past count";
  trace_on();
  EXPECT_EQ(xaosw.xa_recover_entry(two, 2, 1, TMENDRSCAN), 0);
  EXPECT_EQ(trace_take(), "") << "no scan started: nothing sent";

  std::vector<XID> ours = recovered_ours();
  ASSERT_EQ(ours.size(), mine.size());
  for (const XID &want : mine) {
    bool seen = false;
    for (const XID &got : ours)
      seen |= got.formatID == want.formatID && got.gtrid_length == want.gtrid_length &&
              got.bqual_length == want.bqual_length &&
              memcmp(got.data, want.data, (size_t)(want.gtrid_length + want.bqual_length)) == 0;
    EXPECT_TRUE(seen) << gtrid_of(want);
  }

  finish(ours);
  EXPECT_EQ(rows(), std::vector<std::string>({"10"}));
}

// A branch with an empty branch qualifier (X/Open allows 0 to 64 bytes),
// made and prepared by another client with plain XA statements, is listed
// by recovery as it is and can be finished through the switch.
TEST_F(XaSwitch, EmptyBranchQualifierRecoveredAndFinished)
{
  const auto &db = dvtest::TestDb::get();
  for (int id : {1, 2}) {
    MYSQL *other = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(other, db.host.c_str(), db.user.c_str(), db.password.c_str(),
                                 db.db.c_str(), db.port, nullptr, 0),
              nullptr)
        << mysql_error(other);
    const std::string xid = "'" + name + "-" + std::to_string(id) + "',''";
    for (const std::string &q : {"XA START " + xid,
                                  "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ")",
                                  "XA END " + xid, "XA PREPARE " + xid})
      ASSERT_EQ(mysql_query(other, q.c_str()), 0) << q << ": " << mysql_error(other);
    mysql_close(other);  // a prepared branch outlives its connection
  }

  std::vector<XID> ours = recovered_ours();
  ASSERT_EQ(ours.size(), 2u);
  for (const XID &x : ours) {
    SCOPED_TRACE(gtrid_of(x));
    EXPECT_EQ(x.formatID, 1) << "the server's format id for a plain XA START";
    EXPECT_EQ(x.bqual_length, 0);
  }
  finish(ours);
  EXPECT_EQ(rows(), std::vector<std::string>({"1"}));

  // The switch starts such a branch itself as well.
  XID e = make_xid(name + "-3", "");
  ASSERT_EQ(xaosw.xa_start_entry(&e, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(insert(3), OCI_SUCCESS);
  ASSERT_EQ(xaosw.xa_end_entry(&e, 1, TMSUCCESS), XA_OK);
  ASSERT_EQ(xaosw.xa_commit_entry(&e, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(rows(), std::vector<std::string>({"1", "3"}));
}

// A resource manager whose connection is gone answers every call with
// XAER_RMFAIL; the next open of its rmid reconnects.
TEST_F(XaSwitch, LostConnectionAndReopen)
{
  unsigned long thread = mysql_thread_id(svc->mysql);
  observe("KILL " + std::to_string(thread));
  XID x = make_xid(name + "-x", "1");
  EXPECT_EQ(xaosw.xa_start_entry(&x, 1, TMNOFLAGS), XAER_RMFAIL);
  EXPECT_EQ(xaosw.xa_start_entry(&x, 1, TMNOFLAGS), XAER_RMFAIL);
  EXPECT_EQ(xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS), XAER_RMFAIL);
  XID xs[2];
  EXPECT_EQ(xaosw.xa_recover_entry(xs, 2, 1, TMSTARTRSCAN), XAER_RMFAIL);

  ASSERT_EQ(xa_open(1), XA_OK);
  svc = xaoSvcCtx(nullptr);
  ASSERT_NE(svc, nullptr);
  EXPECT_NE(mysql_thread_id(svc->mysql), thread) << "a new connection";
  ASSERT_EQ(xaosw.xa_start_entry(&x, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(insert(1), OCI_SUCCESS);
  ASSERT_EQ(xaosw.xa_end_entry(&x, 1, TMSUCCESS), XA_OK);
  ASSERT_EQ(xaosw.xa_commit_entry(&x, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(rows(), std::vector<std::string>({"1"}));
}

// A failed open of another rmid (a wrong password) leaves the thread's
// open resource managers as they were; the password is never logged.
TEST_F(XaSwitch, FailedOpenKeepsOtherRms)
{
  std::string wrong = "not-the-password-6c1e";
  EXPECT_EQ(xa_open(2, "Second", &wrong), XAER_RMERR);
  EXPECT_EQ(xaoSvcCtx((text *)"Second"), nullptr);
  EXPECT_EQ(xaoSvcCtx((text *)"XaDb"), svc);
  XID x = make_xid(name + "-k", "1");
  ASSERT_EQ(xaosw.xa_start_entry(&x, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(insert(4), OCI_SUCCESS);
  ASSERT_EQ(xaosw.xa_end_entry(&x, 1, TMSUCCESS), XA_OK);
  ASSERT_EQ(xaosw.xa_commit_entry(&x, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(rows(), std::vector<std::string>({"4"}));

  ASSERT_FALSE(g_log_dir.empty());
  std::string all;
  if (DIR *d = opendir(g_log_dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::ifstream in(g_log_dir + "/" + e->d_name);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    closedir(d);
  }
  EXPECT_NE(all.find("dv_xa_open"), std::string::npos) << "the log was written";
  EXPECT_EQ(all.find(wrong), std::string::npos);
  EXPECT_EQ(all.find(dvtest::TestDb::get().password), std::string::npos);
}

void *open_and_leave(void *out)
{
  *static_cast<pthread_t *>(out) = pthread_self();
  xa_open(3);  // never closed: the thread just ends
  return nullptr;
}

struct Seen {
  pthread_t self;
  OCISvcCtx *ctx;
  int start_rc;
};

void *look(void *p)
{
  auto *s = static_cast<Seen *>(p);
  s->self = pthread_self();
  s->ctx = xaoSvcCtx(nullptr);
  XID x = make_xid("reuse", "1");
  s->start_rc = xaosw.xa_start_entry(&x, 3, TMNOFLAGS);
  return nullptr;
}

// A new thread that gets the id of an ended one does not inherit its
// resource managers.
TEST_F(XaSwitch, ThreadIdReuseInheritsNothing)
{
  bool reused = false;
  for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
    pthread_t a, first{};
    ASSERT_EQ(pthread_create(&a, nullptr, open_and_leave, &first), 0);
    pthread_join(a, nullptr);
    Seen s{};
    pthread_t b;
    ASSERT_EQ(pthread_create(&b, nullptr, look, &s), 0);
    pthread_join(b, nullptr);
    if (!pthread_equal(s.self, first))
      continue;
    reused = true;
    EXPECT_EQ(s.ctx, nullptr);
    EXPECT_EQ(s.start_rc, XAER_PROTO);
  }
  ASSERT_TRUE(reused) << "the system never reused a thread id: nothing was shown";
}

}  // namespace
