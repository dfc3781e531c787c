// A driver's re-authentication on one service context, on both protocol
// roads: with session A on the context it begins session B there, makes B
// the context's session, then ends and frees A.  The begin of B ended A
// (its open work committed); ending A afterwards must leave B's
// connection alone: B's statements, commit and rollback work, and ending
// B closes the connection.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "execute_support.h"
#include "testdb.h"

namespace {

using exec_test::Road;

class SessionSwitch : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env_, &err_));
    const auto &db = dvtest::TestDb::get();
    root_ = mysql_init(nullptr);
    ASSERT_NE(
        mysql_real_connect(root_, "localhost", "root", "", db.db.c_str(), 0, db.socket.c_str(), 0),
        nullptr)
        << mysql_error(root_);
    road_ = GetParam() == Road::Plain ? "PLAIN" : "PE";
    user_b_ = "SWITCH_B_" + road_ + "_" + std::to_string(getpid());
    table_ = exec_test::own_name("SW", "ROWS");  // the tests run side by side
    for (const std::string &sql :
         {"DROP USER IF EXISTS '" + user_b_ + "'@'%'",
          "CREATE USER '" + user_b_ + "'@'%' IDENTIFIED BY 'Switch_Pw7x'",
          "GRANT ALL PRIVILEGES ON `" + db.db + "`.* TO '" + user_b_ + "'@'%'",
          "DROP TABLE IF EXISTS " + table_, "CREATE TABLE " + table_ + " (who VARCHAR2(40))"})
      ASSERT_EQ(mysql_query(root_, sql.c_str()), 0) << sql << ": " << mysql_error(root_);
    if (GetParam() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
  }
  void TearDown() override
  {
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
    if (root_ != nullptr) {
      mysql_query(root_, ("DROP TABLE IF EXISTS " + table_).c_str());
      mysql_query(root_, ("DROP USER IF EXISTS '" + user_b_ + "'@'%'").c_str());
      mysql_close(root_);
    }
  }

  std::string text() { return dvtest::error_text(err_); }

  // A session handle for user / password.
  OCISession *session(const std::string &user, const std::string &password)
  {
    OCISession *usr = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(&usr), OCI_HTYPE_SESSION, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, const_cast<char *>(user.data()),
                         static_cast<ub4>(user.size()), OCI_ATTR_USERNAME, err_),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, const_cast<char *>(password.data()),
                         static_cast<ub4>(password.size()), OCI_ATTR_PASSWORD, err_),
              OCI_SUCCESS);
    return usr;
  }

  // A service context on an attached server, without a session.
  OCISvcCtx *context()
  {
    OCIServer *srv = nullptr;
    OCISvcCtx *svc = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(&srv), OCI_HTYPE_SERVER, 0, nullptr),
              OCI_SUCCESS);
    const std::string link = dvtest::test_server_link();
    EXPECT_EQ(OCIServerAttach(srv, err_, reinterpret_cast<const OraText *>(link.data()),
                              static_cast<sb4>(link.size()), OCI_DEFAULT),
              OCI_SUCCESS)
        << text();
    EXPECT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err_), OCI_SUCCESS);
    return svc;
  }

  // Runs sql on svc through a statement of its own; a query's first
  // column of its first row goes to *out.
  sword run(OCISvcCtx *svc, const std::string &sql, std::string *out = nullptr)
  {
    OCIStmt *st = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
    sword rc = OCIStmtPrepare(st, err_, reinterpret_cast<const OraText *>(sql.data()),
                              static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
    char value[128] = "";
    OCIDefine *d = nullptr;
    if (rc == OCI_SUCCESS && out != nullptr)
      rc = OCIDefineByPos(st, &d, err_, 1, value, sizeof value, SQLT_STR, nullptr, nullptr, nullptr,
                          OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIStmtExecute(svc, st, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (out != nullptr)
      *out = rc == OCI_SUCCESS ? value : "";
    EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    return rc;
  }

  // The user the context's connection runs as.
  std::string user_of(OCISvcCtx *svc)
  {
    std::string who;
    EXPECT_EQ(run(svc, "SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1) FROM DUAL", &who),
              OCI_SUCCESS)
        << text();
    return who;
  }

  // The rows of the table as another connection sees them (committed).
  std::vector<std::string> committed_rows()
  {
    std::vector<std::string> out;
    const std::string q = "SELECT who FROM " + table_ + " ORDER BY who";
    EXPECT_EQ(mysql_query(root_, q.c_str()), 0) << mysql_error(root_);
    MYSQL_RES *r = mysql_store_result(root_);
    while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
      out.push_back(row[0] ? row[0] : "NULL");
    mysql_free_result(r);
    return out;
  }

  OCIEnv *env_ = nullptr;
  OCIError *err_ = nullptr;
  MYSQL *root_ = nullptr;
  std::string road_, user_b_, table_;
};

// The sequence as drivers write it, then B's work on the context; A's
// handle is freed before B ends.
TEST_P(SessionSwitch, EndingTheOldSessionLeavesTheNewOne)
{
  const auto &db = dvtest::TestDb::get();
  OCISvcCtx *svc = context();
  OCISession *a = session(db.user, db.password);
  ASSERT_EQ(OCISessionBegin(svc, err_, a, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS) << text();
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, a, 0, OCI_ATTR_SESSION, err_), OCI_SUCCESS);
  EXPECT_EQ(user_of(svc), db.user);
  // A's open work: committed when A's session ends at B's begin.
  ASSERT_EQ(run(svc, "INSERT INTO " + table_ + " VALUES ('a')"), OCI_SUCCESS) << text();

  OCISession *b = session(user_b_, "Switch_Pw7x");
  ASSERT_EQ(OCISessionBegin(svc, err_, b, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS) << text();
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, b, 0, OCI_ATTR_SESSION, err_), OCI_SUCCESS);
  EXPECT_EQ(OCISessionEnd(svc, err_, a, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(OCIHandleFree(a, OCI_HTYPE_SESSION), OCI_SUCCESS);
  EXPECT_EQ(committed_rows(), std::vector<std::string>{"a"});

  // B's statements, rollback and commit.
  EXPECT_EQ(user_of(svc), user_b_);
  ASSERT_EQ(run(svc, "INSERT INTO " + table_ + " VALUES ('b rolled back')"), OCI_SUCCESS) << text();
  ASSERT_EQ(OCITransRollback(svc, err_, OCI_DEFAULT), OCI_SUCCESS) << text();
  ASSERT_EQ(run(svc, "INSERT INTO " + table_ + " VALUES ('b')"), OCI_SUCCESS) << text();
  EXPECT_EQ(committed_rows(), std::vector<std::string>{"a"});
  ASSERT_EQ(OCITransCommit(svc, err_, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(committed_rows(), (std::vector<std::string>{"a", "b"}));
  // Ended twice, A still has nothing to end.
  OCISession *a2 = session(db.user, db.password);
  EXPECT_EQ(OCISessionEnd(svc, err_, a2, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(user_of(svc), user_b_);

  // B's end closes the context's connection (its open work committed).
  ASSERT_EQ(run(svc, "INSERT INTO " + table_ + " VALUES ('c')"), OCI_SUCCESS) << text();
  EXPECT_EQ(OCISessionEnd(svc, err_, b, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(svc->mysql, nullptr);
  EXPECT_NE(run(svc, "SELECT 1 FROM DUAL"), OCI_SUCCESS);
  EXPECT_EQ(committed_rows(), (std::vector<std::string>{"a", "b", "c"}));
}

// Switching back and forth: each begin ends the session before it, and
// only the current session's end closes the connection.
TEST_P(SessionSwitch, BackAndForth)
{
  const auto &db = dvtest::TestDb::get();
  OCISvcCtx *svc = context();
  OCISession *a = session(db.user, db.password);
  OCISession *b = session(user_b_, "Switch_Pw7x");
  struct Step {
    OCISession *begin, *end_other;
    std::string who;
  } steps[] = {{a, b, db.user}, {b, a, user_b_}, {a, b, db.user}, {b, a, user_b_}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.who);
    ASSERT_EQ(OCISessionBegin(svc, err_, s.begin, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS)
        << text();
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, s.begin, 0, OCI_ATTR_SESSION, err_), OCI_SUCCESS);
    EXPECT_EQ(OCISessionEnd(svc, err_, s.end_other, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(user_of(svc), s.who);
  }
  EXPECT_EQ(OCISessionEnd(svc, err_, b, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(svc->mysql, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, SessionSwitch, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
