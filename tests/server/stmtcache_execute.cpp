// Statements from the service context's cache executed on the server on
// both protocol roads: a statement that comes back from the cache is
// prepared on the server again at its next execute and needs its binds and
// defines again; the logoff frees what the cache holds.
#include <ctype.h>

#include <gtest/gtest.h>

#include <string>

#include "execute_support.h"
#include "oci.h"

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

  Session ses;
  std::string table;
  int key = 0;
};

TEST_P(CachedStmt, ReusedStatementRunsAgainOnTheServer)
{
  const std::string q = "SELECT v FROM " + table + " WHERE k = :k";
  char value[24];
  OCIStmt *s = get(q);
  ASSERT_EQ(lookup(s, 2, value), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(value, "two");
  ASSERT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(s->stmt, nullptr) << "the client statement is closed at release";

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

INSTANTIATE_TEST_SUITE_P(Roads, CachedStmt,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
