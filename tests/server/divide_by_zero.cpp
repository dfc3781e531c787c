// A statement that writes a division by zero is refused with 01476 and
// stores nothing, and a text that is no number ('12x') written into a
// NUMBER column with 01722, on both protocol roads: a statement without
// binds (the plain-text road), with binds, and array DML (one batch error
// per failing row, the other rows stored).  A query dividing by zero
// returns NULL: the server's rule.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

using Records = exec_test::BatchErrors;  // (row_offset, code) per batch error

class DivideByZero : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(ses.svc, nullptr);
    t = exec_test::own_name("DZ", "T");  // each test and road its own: ctest runs them side by side
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    ses.sql("CREATE TABLE " + t + " (id NUMBER(10), n NUMBER)");
    ses.sql("INSERT INTO " + t + " VALUES (1, 10)");
    ses.sql("COMMIT");
  }
  void TearDown() override
  {
    mysql_rollback(ses.svc->mysql);
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  }

  std::vector<std::string> rows()
  {
    return ses.column("SELECT id || ':' || n FROM " + t + " ORDER BY id");
  }

  Records records() { return exec_test::batch_errors(ses.err); }

  Session ses{GetParam()};
  std::string t;
};

// Single statements: each is refused with its code and the table stays as
// it was (the seeded row only).
TEST_P(DivideByZero, SingleStatementsAreRefused)
{
  int ival = 0;
  char text[8] = "12x";
  const struct {
    const char *sql;  // % stands for the table
    ub2 dty;          // 0: no bind
    sb4 code;
  } cases[] = {
      {"INSERT INTO % VALUES (2, 5 / 0)", 0, 1476},
      {"UPDATE % SET n = n / 0", 0, 1476},
      {"INSERT INTO % VALUES (2, 5 / :1)", SQLT_INT, 1476},
      {"UPDATE % SET n = n / :1 WHERE id = 1", SQLT_INT, 1476},
      {"INSERT INTO % VALUES (2, :1)", SQLT_STR, 1722},
      {"UPDATE % SET n = :1", SQLT_STR, 1722},
  };
  const std::vector<std::string> seeded = {"1:10"};
  for (const auto &c : cases) {
    std::string sql = c.sql;
    sql.replace(sql.find('%'), 1, t);
    SCOPED_TRACE(sql);
    Stmt st(ses);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    if (c.dty == SQLT_INT) {
      ASSERT_EQ(st.bind(1, &ival, sizeof ival, SQLT_INT), OCI_SUCCESS);
    }
    if (c.dty == SQLT_STR) {
      ASSERT_EQ(st.bind(1, text, sizeof text, SQLT_STR), OCI_SUCCESS);
    }
    EXPECT_EQ(st.exec(1), OCI_ERROR);
    EXPECT_EQ(ses.code(), c.code) << ses.text();
    EXPECT_EQ(rows(), seeded);
    mysql_rollback(ses.svc->mysql);
  }
}

// Array DML with batch errors: each failing row is its own record with
// its code, every other row is written; without batch errors the array
// stops with the first failing row's code.
TEST_P(DivideByZero, ArrayRowsFailOneByOne)
{
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, 100 / :2)"), OCI_SUCCESS);
  int ids[4] = {2, 3, 4, 5};
  int divisors[4] = {4, 0, 5, 0};
  ASSERT_EQ(ins.bind(1, ids, sizeof ids[0], SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(2, divisors, sizeof divisors[0], SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(ins.exec(4, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO) << ses.text();
  EXPECT_EQ(records(), (Records{{1, 1476}, {3, 1476}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1:10", "2:25", "4:20"}));
  mysql_rollback(ses.svc->mysql);

  EXPECT_EQ(ins.exec(4), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1476) << ses.text();
  mysql_rollback(ses.svc->mysql);
  EXPECT_EQ(rows(), std::vector<std::string>{"1:10"});

  // Texts that are no numbers, among numbers, into the NUMBER column.
  Stmt put(ses);
  ASSERT_EQ(put.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
  char texts[4][8] = {"7", "12x", "8.5", "x"};
  ASSERT_EQ(put.bind(1, ids, sizeof ids[0], SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(put.bind(2, texts, sizeof texts[0], SQLT_STR), OCI_SUCCESS);
  EXPECT_EQ(put.exec(4, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO) << ses.text();
  EXPECT_EQ(records(), (Records{{1, 1722}, {3, 1722}}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1:10", "2:7", "4:8.5"}));
}

// A query dividing by zero is the server's to answer: NULL, no error.
TEST_P(DivideByZero, QueryDividingByZeroGivesNull)
{
  Stmt q(ses);
  ASSERT_EQ(q.prepare("SELECT 1 / 0 FROM dual"), OCI_SUCCESS);
  char buf[16];
  sb2 ind = 0;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(q.st, &d, ses.err, 1, buf, sizeof buf, SQLT_STR, &ind, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(q.exec(1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ind, -1);
}

INSTANTIATE_TEST_SUITE_P(Roads, DivideByZero, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
