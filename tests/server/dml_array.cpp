// Non-query execution against the real server on both protocol roads:
// array INSERT with and without batch errors and the row-count array, row
// counts of UPDATE and DELETE, the one-row road, rowoff, the plain-text road
// (DDL included) and commit on success.
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_error_handle.h"
#include "values/oci_number.h"
#include "core/oci_svc_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

using Records = exec_test::BatchErrors;  // (row_offset, code) per batch error

class Dml : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override { ASSERT_NE(ses.svc, nullptr); }
  void TearDown() override
  {
    mysql_rollback(ses.svc->mysql);
    for (const std::string &t : tables)
      mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  }

  bool v2() const { return GetParam() == Road::PrepareExecute; }

  // A table of this road, created now and dropped at the end.
  std::string table(const std::string &base, const std::string &columns)
  {
    std::string t = base + (v2() ? "_v2" : "_v1");
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    tables.push_back(t);
    ses.sql("CREATE TABLE " + t + " (" + columns + ")");
    return t;
  }

  std::vector<std::string> ids(const std::string &t, OCISvcCtx *on = nullptr)
  {
    if (on == nullptr)
      return ses.column("SELECT id FROM " + t + " ORDER BY id");
    std::vector<std::string> out;
    std::string q = "SELECT id FROM " + t + " ORDER BY id";
    EXPECT_EQ(mysql_query(on->mysql, q.c_str()), 0) << mysql_error(on->mysql);
    MYSQL_RES *r = mysql_store_result(on->mysql);
    while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
      out.push_back(row[0]);
    mysql_free_result(r);
    return out;
  }

  // The commands the client library sent while `run` ran.
  std::vector<std::string> traced(const std::function<void()> &run)
  {
    dvclnt_trace(ses.svc->mysql, 1);
    run();
    std::string all = dvclnt_trace_text(ses.svc->mysql);
    dvclnt_trace(ses.svc->mysql, 0);
    std::vector<std::string> lines;
    for (size_t at = 0; at < all.size();) {
      size_t nl = all.find('\n', at);
      lines.push_back(all.substr(at, nl - at));
      at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return lines;
  }
  static size_t count_prefix(const std::vector<std::string> &lines, const std::string &prefix)
  {
    size_t n = 0;
    for (const std::string &l : lines)
      n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  // Batch-error records below the error handle, read through the OCI calls.
  Records records() { return exec_test::batch_errors(ses.err); }

  ub4 stmt_ub4(Stmt &s, ub4 attr)
  {
    ub4 v = 0;
    EXPECT_EQ(OCIAttrGet(s.st, OCI_HTYPE_STMT, &v, nullptr, attr, ses.err), OCI_SUCCESS);
    return v;
  }

  // The row-count array, or {} when the statement reports 24349.
  std::vector<ub8> row_counts(Stmt &s)
  {
    ub8 *arr = nullptr;
    ub4 n = 0;
    if (OCIAttrGet(s.st, OCI_HTYPE_STMT, &arr, &n, OCI_ATTR_DML_ROW_COUNT_ARRAY, ses.err) !=
        OCI_SUCCESS) {
      EXPECT_EQ(ses.code(), 24349) << ses.text();
      return {};
    }
    return std::vector<ub8>(arr, arr + s.st->max_cached_len);
  }

  std::string array_dml_text() const { return Session::ora("24381: error(s) in array DML"); }

  Session ses{GetParam()};
  std::vector<std::string> tables;
};

// An INSERT of ids[] (SQLT_INT) and names[] (SQLT_STR, NULL where ind -1).
struct InsertRows {
  std::vector<sb4> id;
  std::vector<char> name;  // 8 bytes per row
  std::vector<sb2> ind;

  explicit InsertRows(std::vector<sb4> ids)
      : id(std::move(ids)), name(id.size() * 8), ind(id.size())
  {
    for (size_t i = 0; i < id.size(); ++i)
      snprintf(&name[i * 8], 8, "n%d", (int)id[i]);
  }
  void bind(Stmt &s)
  {
    ASSERT_EQ(s.bind(1, id.data(), sizeof(sb4), SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(s.bind(2, name.data(), 8, SQLT_STR, ind.data()), OCI_SUCCESS);
  }
};

// Plain array DML stops at a failing row: a duplicate key in the middle is
// the call's error, the rows before it stay applied (in the transaction)
// and counted.  The bulk execution is tried first; only its failure makes
// the rows go one by one.
TEST_P(Dml, PlainArrayInsertKeepsTheRowsBeforeAFailure)
{
  std::string t = table("dml_plain", "id INT PRIMARY KEY, name VARCHAR2(8)");
  ses.sql("INSERT INTO " + t + " VALUES (3, 'old')");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
  InsertRows rows({1, 2, 3, 4, 5});
  rows.bind(ins);
  auto lines = traced([&] { EXPECT_EQ(ins.exec(5), OCI_ERROR); });
  EXPECT_EQ(ses.code(), 1062) << ses.text();
  EXPECT_EQ(count_prefix(lines, "execute array=5"), 1u);
  EXPECT_EQ(count_prefix(lines, "execute row="), 3u);
  EXPECT_EQ(ids(t), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_ROW_COUNT), 2u);
  EXPECT_TRUE(records().empty());

  InsertRows fresh({6, 7, 8});
  fresh.bind(ins);
  lines = traced([&] { ASSERT_EQ(ins.exec(3), OCI_SUCCESS) << ses.text(); });
  EXPECT_EQ(lines, std::vector<std::string>{"execute array=3"});
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_ROW_COUNT), 3u);
  EXPECT_EQ(ids(t), (std::vector<std::string>{"1", "2", "3", "6", "7", "8"}));
}

// With batch errors every iteration runs: each failure becomes a record with
// its own iteration and code, every other row is applied and counted.
TEST_P(Dml, BatchErrorsRecordEveryFailedIteration)
{
  std::string t = table("dml_batch", "id INT PRIMARY KEY, name VARCHAR2(8) NOT NULL");
  ses.sql("INSERT INTO " + t + " VALUES (2, 'old')");
  ses.sql("INSERT INTO " + t + " VALUES (4, 'old')");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
  InsertRows rows({1, 2, 3, 4, 5, 6});
  rows.ind[5] = -1;  // NULL into a NOT NULL column
  rows.bind(ins);

  EXPECT_EQ(ins.exec(6, OCI_BATCH_ERRORS | OCI_RETURN_ROW_COUNT_ARRAY), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(ses.code(), 24381);
  EXPECT_EQ(ses.text(), array_dml_text());
  EXPECT_EQ(records(), (Records{{1, 1062}, {3, 1062}, {5, 1048}}));
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_NUM_DML_ERRORS), 3u);
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_ROW_COUNT), 3u);
  EXPECT_EQ(ids(t), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(row_counts(ins), (std::vector<ub8>{1, 0, 1, 0, 1, 0}));

  // The next execute with batch errors starts with no records.
  InsertRows fresh({7, 8});
  fresh.bind(ins);
  EXPECT_EQ(ins.exec(2, OCI_BATCH_ERRORS), OCI_SUCCESS) << ses.text();
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_NUM_DML_ERRORS), 0u);
}

// Rows past a column's limits in an array: with batch errors each is a
// record with the number OCI programs test for (12899 too long, 01438
// beyond the precision) and the other rows are applied; without, the first
// such row is the call's error and the rows before it stay.
TEST_P(Dml, ArrayRowsPastAColumnsLimits)
{
  std::string t = table("dml_limits", "id INT, name VARCHAR2(5), n NUMBER(4,1)");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2, :3)"), OCI_SUCCESS);
  std::vector<sb4> n = {1, 2, 3, 12345};  // row 3 beyond NUMBER(4,1)
  InsertRows rows({1, 2, 3, 4});
  snprintf(&rows.name[8], 8, "toolong");  // row 1 longer than VARCHAR2(5)
  rows.bind(ins);
  ASSERT_EQ(ins.bind(3, n.data(), sizeof(sb4), SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(ins.exec(4, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(ses.code(), 24381) << ses.text();
  EXPECT_EQ(records(), (Records{{1, 12899}, {3, 1438}}));
  EXPECT_EQ(ids(t), (std::vector<std::string>{"1", "3"}));

  InsertRows more({5, 6, 7, 8});
  snprintf(&more.name[8], 8, "toolong");
  more.bind(ins);
  EXPECT_EQ(ins.exec(4), OCI_ERROR);
  EXPECT_EQ(ses.code(), 12899) << ses.text();
  EXPECT_NE(ses.text().find("Data too long for column 'name'"), std::string::npos) << ses.text();
  EXPECT_EQ(ids(t), (std::vector<std::string>{"1", "3", "5"}));
}

// The row-count array alone does not keep going after a failure: the rows
// before it stay applied and counted, the failure is the call's error, and
// no record is made (nor are an earlier call's records freed).
TEST_P(Dml, RowCountArrayAloneStopsAtFirstFailure)
{
  std::string t = table("dml_counts", "id INT PRIMARY KEY, name VARCHAR2(8)");
  ses.sql("INSERT INTO " + t + " VALUES (3, 'old')");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
  InsertRows earlier({3});
  earlier.bind(ins);
  ASSERT_EQ(ins.exec(1, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO);
  ASSERT_EQ(records(), (Records{{0, 1062}}));

  InsertRows rows({1, 2, 3, 4, 5});
  rows.bind(ins);
  EXPECT_EQ(ins.exec(5, OCI_RETURN_ROW_COUNT_ARRAY), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1062) << ses.text();
  EXPECT_EQ(ids(t), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_ROW_COUNT), 2u);
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_NUM_DML_ERRORS), 0u);
  EXPECT_EQ(records(), (Records{{0, 1062}}));
  EXPECT_EQ(row_counts(ins), (std::vector<ub8>{1, 1, 0, 0, 0}));
  EXPECT_EQ(ins.st->dml_iter_count, 2u);
}

// Row counts of array UPDATE and DELETE: the total on both roads, and one
// count per iteration where the road knows them.
TEST_P(Dml, RowCountsOfArrayUpdateAndDelete)
{
  struct Case {
    const char *name;
    const char *sql;
    ub4 mode;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"update", "UPDATE %s SET v = v + 1 WHERE grp = :1", OCI_DEFAULT,
       {"1:11", "2:11", "3:11", "4:10", "5:11", "6:11"}},
      {"update_counts", "UPDATE %s SET v = v + 1 WHERE grp = :1", OCI_RETURN_ROW_COUNT_ARRAY,
       {"1:11", "2:11", "3:11", "4:10", "5:11", "6:11"}},
      {"delete", "DELETE FROM %s WHERE grp = :1", OCI_DEFAULT, {"4:10"}},
      {"delete_counts", "DELETE FROM %s WHERE grp = :1",
       OCI_BATCH_ERRORS | OCI_RETURN_ROW_COUNT_ARRAY, {"4:10"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = table("dml_rc", "id INT, grp INT, v INT");
    ses.sql("INSERT INTO " + t +
            " VALUES (1, 1, 10), (2, 1, 10), (3, 1, 10), (4, 9, 10), (5, 3, 10), (6, 3, 10)");
    char sql[128];
    snprintf(sql, sizeof sql, c.sql, t.c_str());
    Stmt s(ses);
    ASSERT_EQ(s.prepare(sql), OCI_SUCCESS);
    sb4 grp[] = {1, 2, 3};
    ASSERT_EQ(s.bind(1, grp, sizeof(sb4), SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(s.exec(3, c.mode), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(stmt_ub4(s, OCI_ATTR_ROW_COUNT), 5u);
    EXPECT_EQ(ses.column("SELECT CONCAT(id, ':', v) FROM " + t + " ORDER BY id"), c.left);
    if (c.mode & OCI_RETURN_ROW_COUNT_ARRAY) {
      EXPECT_EQ(row_counts(s), (std::vector<ub8>{3, 0, 2}));
    }
  }
}

// rowoff picks the iterations: two left go as one array, one left takes the
// one-row road; batch-error records count from the start of the arrays.
TEST_P(Dml, RowOffsetSelectsIterations)
{
  std::string t = table("dml_off", "id INT PRIMARY KEY, name VARCHAR2(8)");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
  InsertRows rows({1, 2, 3, 4, 5, 6, 7});
  rows.bind(ins);
  auto lines = traced([&] { EXPECT_EQ(ins.exec(7, OCI_DEFAULT, nullptr, 5), OCI_SUCCESS); });
  EXPECT_EQ(count_prefix(lines, "execute array=2"), 1u);
  EXPECT_EQ(ids(t), (std::vector<std::string>{"6", "7"}));

  rows.id[4] = 30;
  lines = traced([&] { EXPECT_EQ(ins.exec(5, OCI_DEFAULT, nullptr, 4), OCI_SUCCESS); });
  EXPECT_EQ(lines, std::vector<std::string>{"execute"});
  EXPECT_EQ(ids(t), (std::vector<std::string>{"6", "7", "30"}));

  rows.id[2] = 40;
  rows.id[3] = 6;  // duplicates at iterations 3 and 4
  EXPECT_EQ(ins.exec(5, OCI_BATCH_ERRORS, nullptr, 2), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(records(), (Records{{3, 1062}, {4, 1062}}));
  EXPECT_EQ(ids(t), (std::vector<std::string>{"6", "7", "30", "40"}));
}

// One iteration takes the one-row road with the same options.
TEST_P(Dml, OneRowRoad)
{
  std::string t = table("dml_one", "id INT PRIMARY KEY, name VARCHAR2(8)");
  ses.sql("INSERT INTO " + t + " VALUES (1, 'old')");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
  InsertRows dup({1});
  dup.bind(ins);
  struct Case {
    ub4 mode;
    sword rc;
    sb4 code;
    Records recs;
  };
  const Case cases[] = {
      {OCI_DEFAULT, OCI_ERROR, 1062, {}},
      {OCI_BATCH_ERRORS, OCI_SUCCESS_WITH_INFO, 24381, {{0, 1062}}},
      {OCI_RETURN_ROW_COUNT_ARRAY, OCI_ERROR, 1062, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(ins.exec(1, c.mode), c.rc);
    EXPECT_EQ(ses.code(), c.code) << ses.text();
    if (c.mode & OCI_BATCH_ERRORS) {
      EXPECT_EQ(records(), c.recs);
    }
  }

  Stmt upd(ses);
  ASSERT_EQ(upd.prepare("UPDATE " + t + " SET name = :1"), OCI_SUCCESS);
  char name[] = "new";
  ASSERT_EQ(upd.bind(1, name, sizeof name, SQLT_STR), OCI_SUCCESS);
  ses.sql("INSERT INTO " + t + " VALUES (2, 'old')");
  ASSERT_EQ(upd.exec(1, OCI_RETURN_ROW_COUNT_ARRAY), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(stmt_ub4(upd, OCI_ATTR_ROW_COUNT), 2u);
  EXPECT_EQ(row_counts(upd), std::vector<ub8>{2});
}

// Statements without placeholders go as plain text (no client statement
// is made), once per iteration.
TEST_P(Dml, PlainTextRoad)
{
  std::string t = "dml_text" + std::string(v2() ? "_v2" : "_v1");
  mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  tables.push_back(t);
  Stmt ddl(ses);
  ASSERT_EQ(ddl.prepare("CREATE TABLE " + t + " (id INT PRIMARY KEY, v INT)"), OCI_SUCCESS);
  ASSERT_EQ(ddl.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ddl.st->stmt, nullptr);
  EXPECT_EQ(ddl.exec(), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1050) << ses.text();

  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (1, 0)"), OCI_SUCCESS);
  EXPECT_EQ(ins.exec(3, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(ses.text(), array_dml_text());
  EXPECT_EQ(records(), (Records{{1, 1062}, {2, 1062}}));
  EXPECT_EQ(stmt_ub4(ins, OCI_ATTR_ROW_COUNT), 1u);
  EXPECT_EQ(ins.st->stmt, nullptr);

  ses.sql("DELETE FROM " + t);
  EXPECT_EQ(ins.exec(3), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1062);
  EXPECT_EQ(ids(t), std::vector<std::string>{"1"});

  Stmt upd(ses);
  ASSERT_EQ(upd.prepare("UPDATE " + t + " SET v = v + 1"), OCI_SUCCESS);
  ses.sql("INSERT INTO " + t + " VALUES (2, 0)");
  ASSERT_EQ(upd.exec(3, OCI_RETURN_ROW_COUNT_ARRAY), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(row_counts(upd), (std::vector<ub8>{2, 2, 2}));
  EXPECT_EQ(stmt_ub4(upd, OCI_ATTR_ROW_COUNT), 6u);
  EXPECT_EQ(ses.column("SELECT DISTINCT v FROM " + t), std::vector<std::string>{"3"});
}

// A prepared statement without bind positions carries no arrays: each
// iteration is still executed.
TEST_P(Dml, PreparedStatementWithoutBindsRunsEveryIteration)
{
  std::string t = table("dml_nobind", "id INT");
  std::string p = "dml_nobind_p" + std::string(v2() ? "_v2" : "_v1");
  ses.sql("CREATE OR REPLACE PROCEDURE " + p + " AS BEGIN INSERT INTO " + t + " VALUES (7); END;");
  Stmt call(ses);
  ASSERT_EQ(call.prepare("CALL " + p + "()"), OCI_SUCCESS);
  EXPECT_EQ(call.exec(3), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"3"});
  ses.sql("DROP PROCEDURE " + p);
}

// Commit on success commits only a call that succeeded: never one that
// returns -1, nor one whose batch errors made it return 1.
TEST_P(Dml, CommitOnSuccessOnlyWhenTheCallSucceeds)
{
  struct Case {
    const char *name;
    const char *sql;
    std::vector<sb4> ids;
    ub4 mode;
    sword rc;
    std::vector<std::string> seen_here, seen_elsewhere;
  };
  const Case cases[] = {
      {"array", "INSERT INTO %s VALUES (:1, 'x')", {1, 2, 3}, 0, OCI_SUCCESS,
       {"1", "2", "3", "9"}, {"1", "2", "3", "9"}},
      {"one_row", "INSERT INTO %s VALUES (:1, 'x')", {1}, 0, OCI_SUCCESS, {"1", "9"}, {"1", "9"}},
      {"row_counts_failing", "INSERT INTO %s VALUES (:1, 'x')", {1, 2, 9, 4},
       OCI_RETURN_ROW_COUNT_ARRAY, OCI_ERROR, {"1", "2", "9"}, {"9"}},
      {"batch_failing", "INSERT INTO %s VALUES (:1, 'x')", {1, 9, 3}, OCI_BATCH_ERRORS,
       OCI_SUCCESS_WITH_INFO, {"1", "3", "9"}, {"9"}},
      {"text_failing", "INSERT INTO %s VALUES (1, 'x')", {}, 0, OCI_ERROR, {"1", "9"}, {"9"}},
  };
  OCISvcCtx *other = ses.logon(GetParam());
  ASSERT_NE(other, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = table("dml_commit", "id INT PRIMARY KEY, name VARCHAR2(8)");
    ses.sql("INSERT INTO " + t + " VALUES (9, 'old')");
    ASSERT_EQ(mysql_commit(ses.svc->mysql), 0);
    char sql[128];
    snprintf(sql, sizeof sql, c.sql, t.c_str());
    Stmt s(ses);
    ASSERT_EQ(s.prepare(sql), OCI_SUCCESS);
    std::vector<sb4> ids = c.ids;
    ub4 iters = ids.empty() ? 2 : static_cast<ub4>(ids.size());
    if (!ids.empty()) {
      ASSERT_EQ(s.bind(1, ids.data(), sizeof(sb4), SQLT_INT), OCI_SUCCESS);
    }
    EXPECT_EQ(s.exec(iters, c.mode | OCI_COMMIT_ON_SUCCESS), c.rc) << ses.text();
    EXPECT_EQ(this->ids(t), c.seen_here);
    EXPECT_EQ(this->ids(t, other), c.seen_elsewhere);
    mysql_rollback(ses.svc->mysql);
  }
}

// Values of several external types travel through the column arrays and
// arrive as bound; a NULL indicator gives NULL.
TEST_P(Dml, ArrayOfTypes)
{
  std::string t = table("dml_types",
                        "id INT, amt NUMBER(12,3), born DATE, label VARCHAR2(10), ratio DOUBLE");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2, :3, :4, :5)"), OCI_SUCCESS);
  sb8 id[] = {1, 2, 3};
  OCINumber amt[3];
  const char *amt_text[] = {"12.5", "-0.125", "0"};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(getNumberFromStr(&amt[i], amt_text[i], static_cast<ub4>(strlen(amt_text[i]))), 0);
  OCIDate born[3];
  memset(born, 0, sizeof born);
  born[0].OCIDateYYYY = 2024;
  born[0].OCIDateMM = 12;
  born[0].OCIDateDD = 31;
  born[0].OCIDateTime.OCITimeHH = 23;
  born[0].OCIDateTime.OCITimeMI = 59;
  born[0].OCIDateTime.OCITimeSS = 58;
  born[1] = born[0];
  born[1].OCIDateYYYY = 1999;
  born[2] = born[0];
  sb2 born_ind[] = {0, 0, -1};
  char label[] = "ab   c      d  ";  // three CHR values of 5: trailing blanks cut
  double ratio[] = {0.5, -2.25, 1e10};
  ASSERT_EQ(ins.bind(1, id, sizeof(sb8), SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(2, amt, sizeof(OCINumber), SQLT_VNU), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(3, born, sizeof(OCIDate), SQLT_ODT, born_ind), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(4, label, 5, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(5, ratio, sizeof(double), SQLT_FLT), OCI_SUCCESS);
  ASSERT_EQ(ins.exec(3), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ses.column("SELECT CONCAT_WS('|', id, amt, "
                       "COALESCE(TO_CHAR(born, 'YYYY-MM-DD HH24:MI:SS'), 'null'), "
                       "CONCAT('[', label, ']'), ratio) FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1|12.500|2024-12-31 23:59:58|[ab]|0.5",
                                      "2|-0.125|1999-12-31 23:59:58|[c]|-2.25",
                                      "3|0.000|null|[  d]|10000000000"}));
}

INSTANTIATE_TEST_SUITE_P(Roads, Dml, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
