// What an OCI program sees of transactions on an Oracle-compatible session,
// on both protocol roads: nothing is committed without a commit (a second
// session sees nothing, a rollback takes everything back, commit on success
// commits that one call), an array INSERT failing in its third row keeps
// the two rows before it in the transaction, and a session that only read
// holds nothing that makes another session's DDL wait.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class OracleTxn : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(ses.svc, nullptr);
    other = ses.logon(GetParam());
    ASSERT_NE(other, nullptr);
    t = std::string("otx_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : t)
      if (!isalnum(static_cast<unsigned char>(c)))
        c = '_';
    ses.sql("DROP TABLE IF EXISTS " + t);
    ses.sql("CREATE TABLE " + t + " (id INT PRIMARY KEY)");
  }
  void TearDown() override
  {
    mysql_rollback(ses.svc->mysql);
    if (other != nullptr)
      mysql_rollback(other->mysql);
    ses.sql("DROP TABLE IF EXISTS " + t);
  }

  // The ids as a session sees them.
  std::vector<std::string> ids(OCISvcCtx *on)
  {
    std::vector<std::string> out;
    std::string q = "SELECT id FROM " + t + " ORDER BY id";
    EXPECT_EQ(mysql_query(on->mysql, q.c_str()), 0) << mysql_error(on->mysql);
    MYSQL_RES *r = mysql_store_result(on->mysql);
    while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
      out.push_back(row[0]);
    mysql_free_result(r);
    return out;
  }

  sword insert(Stmt &st, std::vector<sb4> &v, ub4 mode = OCI_DEFAULT)
  {
    EXPECT_EQ(st.prepare("INSERT INTO " + t + " (id) VALUES (:1)"), OCI_SUCCESS);
    EXPECT_EQ(st.bind(1, v.data(), sizeof(sb4), SQLT_INT), OCI_SUCCESS);
    return st.exec(static_cast<ub4>(v.size()), mode);
  }

  ub4 row_count(Stmt &st)
  {
    ub4 n = 0;
    EXPECT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_ROW_COUNT, ses.err),
              OCI_SUCCESS);
    return n;
  }

  Session ses{GetParam()};
  OCISvcCtx *other = nullptr;
  std::string t;
};

using Ids = std::vector<std::string>;

// Work stays in the session until it ends it; the end decides what stays.
TEST_P(OracleTxn, NothingIsCommittedWithoutACommit)
{
  struct Case {
    const char *name;
    std::vector<sb4> rows;
    bool commit;
    Ids after;
  } cases[] = {
      {"one_row_rolled_back", {1}, false, {}},
      {"array_rolled_back", {1, 2, 3, 4, 5}, false, {}},
      {"array_committed", {1, 2, 3, 4, 5}, true, {"1", "2", "3", "4", "5"}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(ses);
    ASSERT_EQ(insert(st, c.rows), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(ids(ses.svc).size(), c.rows.size());
    EXPECT_EQ(ids(other), Ids{}) << "seen by another session before the end";
    sword rc = c.commit ? OCITransCommit(ses.svc, ses.err, 0)
                        : OCITransRollback(ses.svc, ses.err, 0);
    ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
    EXPECT_EQ(ids(ses.svc), c.after);
    EXPECT_EQ(ids(other), c.after);
    ses.sql("DELETE FROM " + t);
    ASSERT_EQ(OCITransCommit(ses.svc, ses.err, 0), OCI_SUCCESS);
  }
}

// Commit on success commits the call it is given to, not the next one.
TEST_P(OracleTxn, CommitOnSuccessCommitsThatCallOnly)
{
  Stmt a(ses), b(ses);
  std::vector<sb4> first{1, 2}, second{3};
  ASSERT_EQ(insert(a, first, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS) << ses.text();
  ASSERT_EQ(insert(b, second), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ids(other), (Ids{"1", "2"}));
  ASSERT_EQ(OCITransRollback(ses.svc, ses.err, 0), OCI_SUCCESS);
  EXPECT_EQ(ids(ses.svc), (Ids{"1", "2"}));
}

// Without batch errors, an array whose third row breaks a unique key
// reports that row's error; the two rows before it stay in the
// transaction and are counted, so the program can fix the row and go on
// from offset 2, or roll everything back.
TEST_P(OracleTxn, FailedArrayKeepsTheRowsBeforeTheFailure)
{
  ses.sql("INSERT INTO " + t + " VALUES (3)");
  ASSERT_EQ(OCITransCommit(ses.svc, ses.err, 0), OCI_SUCCESS);
  Stmt st(ses);
  std::vector<sb4> rows{1, 2, 3, 4, 5};
  EXPECT_EQ(insert(st, rows), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1062) << ses.text();
  EXPECT_EQ(row_count(st), 2u);
  EXPECT_EQ(ids(ses.svc), (Ids{"1", "2", "3"}));
  EXPECT_EQ(ids(other), (Ids{"3"}));

  // Resume after the failing row.
  EXPECT_EQ(st.exec(5, OCI_DEFAULT, nullptr, 3), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ids(ses.svc), (Ids{"1", "2", "3", "4", "5"}));
  // And roll the whole transaction back: the table is as it was.
  ASSERT_EQ(OCITransRollback(ses.svc, ses.err, 0), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ids(ses.svc), (Ids{"3"}));
}

// A session that only reads keeps no transaction open: another session's
// DDL on the table it read does not wait for it (it would wait until the
// reader commits if the read had opened one), and the pool hooks and XA
// see no open transaction.
TEST_P(OracleTxn, ReadingOpensNoTransaction)
{
  Stmt q(ses);
  ASSERT_EQ(q.prepare("SELECT COUNT(*) FROM " + t), OCI_SUCCESS);
  sb4 n = -1;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(q.st, &d, ses.err, 1, &n, sizeof n, SQLT_INT, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(q.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ses.svc->mysql->server_status & SERVER_STATUS_IN_TRANS, 0u);
  ASSERT_EQ(mysql_query(other->mysql, "SET SESSION lock_wait_timeout = 5"), 0);
  EXPECT_EQ(mysql_query(other->mysql, ("ALTER TABLE " + t + " ADD COLUMN x INT").c_str()), 0)
      << mysql_error(other->mysql);

  // Each query sees what others committed before it.
  ASSERT_EQ(mysql_query(other->mysql, ("INSERT INTO " + t + " VALUES (9, 0)").c_str()), 0);
  ASSERT_EQ(mysql_commit(other->mysql), 0);
  ASSERT_EQ(q.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(n, 1);

  // A change opens the transaction.
  Stmt st(ses);
  std::vector<sb4> one{1};
  ASSERT_EQ(insert(st, one), OCI_SUCCESS) << ses.text();
  EXPECT_NE(ses.svc->mysql->server_status & SERVER_STATUS_IN_TRANS, 0u);
  ASSERT_EQ(OCITransCommit(ses.svc, ses.err, 0), OCI_SUCCESS);
  EXPECT_EQ(ses.svc->mysql->server_status & SERVER_STATUS_IN_TRANS, 0u);
}

INSTANTIATE_TEST_SUITE_P(Roads, OracleTxn, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
