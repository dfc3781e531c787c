// RETURNING INTO on the real server: INSERT and DELETE with RETURNING INTO,
// single and array, which the client library carries over to the server's
// INSERT/DELETE ... RETURNING result.  The prepare-execute road delivers
// the values; the plain road refuses RETURNING (600) before the statement
// reaches the server.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class Returning : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(ses.svc, nullptr);
    t = std::string("ret_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : t)
      if (c == '/')
        c = '_';
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    ses.sql("CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR(20))");
  }
  void TearDown() override
  {
    mysql_rollback(ses.svc->mysql);
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  }

  Session ses{GetParam()};
  std::string t;
};

sword bind(Stmt &st, ub4 pos, void *buf, sb4 size, ub2 dty, sb2 *ind = nullptr)
{
  OCIBind *b = nullptr;
  return OCIBindByPos(st.st, &b, st.ses.err, pos, buf, size, dty, ind, nullptr, nullptr, 0,
                      nullptr, OCI_DEFAULT);
}

TEST_P(Returning, InsertOneRowReturnsItsValues)
{
  Stmt st(ses);
  ASSERT_EQ(st.prepare("INSERT INTO " + t +
                       " (id, name) VALUES (:1, UPPER(:2)) RETURNING id * 10, name INTO :3, :4"),
            OCI_SUCCESS);
  int id = 4, out_id = 0;
  char name[8] = "abc", out_name[8] = {};
  sb2 ind[2] = {5, 5};
  ASSERT_EQ(bind(st, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 2, name, sizeof name, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 3, &out_id, sizeof out_id, SQLT_INT, &ind[0]), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 4, out_name, sizeof out_name, SQLT_STR, &ind[1]), OCI_SUCCESS);
  ASSERT_EQ(st.exec(1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(out_id, 40);
  EXPECT_STREQ(out_name, "ABC");
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(ind[1], 0);
  EXPECT_EQ(ses.column("SELECT name FROM " + t), (std::vector<std::string>{"ABC"}));
}

// The server runs no UPDATE ... RETURNING: the statement fails alike on
// both roads, before anything is updated, and no out-callback is asked.
TEST_P(Returning, UpdateReturningFailsAlike)
{
  ses.sql("INSERT INTO " + t + " VALUES (1, 'a')");
  Stmt st(ses);
  ASSERT_EQ(st.prepare("UPDATE " + t + " SET name = 'b' WHERE id = :1 RETURNING name INTO :2"),
            OCI_SUCCESS);
  int id = 1;
  char out[8] = "-";
  ASSERT_EQ(bind(st, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 2, out, sizeof out, SQLT_STR), OCI_SUCCESS);
  EXPECT_EQ(st.exec(1), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1064) << ses.text();
  EXPECT_STREQ(out, "-");
  EXPECT_EQ(ses.column("SELECT name FROM " + t), std::vector<std::string>{"a"});
}

// Comments and quoted text around RETURNING ... INTO: the clause is found
// and cut by the server's comment rules, so a comment before the
// statement, between or after the INTO placeholders, or a clause written
// inside quotes or a comment, leaves the delivery as it is.  ("T" stands
// for the table.)
TEST_P(Returning, CommentsAndQuotesAroundTheClause)
{
  const char *texts[] = {
      "/* lead */ INSERT INTO T (id, name) VALUES (:1, :2) RETURNING id, name INTO :3, :4",
      "-- lead\nINSERT INTO T (id, name) VALUES (:1, :2) RETURNING id, name INTO :3, :4",
      "INSERT INTO T (id, name) VALUES (:1, :2) RETURNING id, name INTO :3, :4 -- the row",
      "INSERT INTO T (id, name) VALUES (:1, :2) RETURNING id, name INTO :3 /* id */, :4",
      "INSERT INTO T (id, name) VALUES (:1, :2) RETURNING id, name INTO :3, :4 /* end */",
      "INSERT INTO T (id, name) VALUES (:1, :2) /* RETURNING x INTO :9 */ "
      "RETURNING id, name INTO :3, :4",
      "INSERT INTO T (id, name) -- RETURNING x INTO y\nVALUES (:1, :2) RETURNING id, name INTO "
      ":3, :4",
      "INSERT INTO T (id, name) VALUES (:1, CONCAT(:2, ' RETURNING -- INTO')) RETURNING "
      "id, name INTO :3, :4",
  };
  int id = 0;
  for (const char *text : texts) {
    std::string sql = text;
    sql.replace(sql.find(" T "), 3, " " + t + " ");
    SCOPED_TRACE(sql);
    Stmt st(ses);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << ses.text();
    ++id;
    char name[8] = "nm", out_name[40] = {};
    int out_id = 0;
    ASSERT_EQ(bind(st, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 2, name, sizeof name, SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 3, &out_id, sizeof out_id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 4, out_name, sizeof out_name, SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(out_id, id);
    const bool quoted = sql.find("CONCAT") != std::string::npos;
    EXPECT_STREQ(out_name, quoted ? "nm RETURNING -- INTO" : "nm");
  }
  EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t),
            (std::vector<std::string>{std::to_string(id)}));
}

// The second RETURNING column's NULL (no indicator) and truncation fail
// the call as the first column's would.
TEST_P(Returning, SecondColumnNullOrTruncatedFailsTheCall)
{
  struct Case {
    const char *name_value;  // NULL: SQL NULL
    bool indicators;
    sb4 code;
  } cases[] = {{nullptr, false, 1405}, {"muchtoolong", true, 1406}, {nullptr, true, 0}};
  int id = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Stmt st(ses);
    ASSERT_EQ(st.prepare("INSERT INTO " + t +
                         " (id, name) VALUES (:1, :2) RETURNING id, name INTO :3, :4"),
              OCI_SUCCESS);
    char name[16] = {};
    sb2 name_in = c.name_value ? 0 : -1;
    if (c.name_value)
      strcpy(name, c.name_value);
    int out_id = 0;
    char out_name[5] = {};
    sb2 ind[2] = {7, 7};
    ++id;
    ASSERT_EQ(bind(st, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 2, name, sizeof name, SQLT_STR, &name_in), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 3, &out_id, sizeof out_id, SQLT_INT, c.indicators ? &ind[0] : nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(bind(st, 4, out_name, sizeof out_name, SQLT_STR, c.indicators ? &ind[1] : nullptr),
              OCI_SUCCESS);
    sword rc = st.exec(1);
    EXPECT_EQ(out_id, id);
    if (c.code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << ses.text();
      EXPECT_EQ(ind[1], -1);
    } else {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(ses.code(), c.code) << ses.text();
    }
    if (c.code == 1406) {
      EXPECT_STREQ(out_name, "much");
      EXPECT_EQ(ind[1], 11);
    }
  }
}

// An array INSERT: every iteration's value in its bind row; with batch
// errors a duplicate key in iteration 1 is a batch error at offset 1 and
// rows 0 and 2 still get their values.
TEST_P(Returning, ArrayInsertDeliversEveryIteration)
{
  Stmt st(ses);
  ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, name) VALUES (:1, 'n') RETURNING id + 100 INTO :2"),
            OCI_SUCCESS);
  ses.sql("INSERT INTO " + t + " VALUES (2, 'taken')");
  int ids[3] = {1, 2, 3};
  int out[4] = {0, 0, 0, -7};
  sb2 ind[3] = {};
  ASSERT_EQ(bind(st, 1, ids, sizeof ids[0], SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 2, out, sizeof out[0], SQLT_INT, ind), OCI_SUCCESS);
  EXPECT_EQ(st.exec(3, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO) << ses.text();
  EXPECT_EQ(out[0], 101);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 103);
  EXPECT_EQ(out[3], -7);
  OCIError *child = nullptr;
  ASSERT_EQ(OCIParamGet(ses.err, OCI_HTYPE_ERROR, ses.err, reinterpret_cast<void **>(&child), 0),
            OCI_SUCCESS);
  ub4 offset = 99;
  OCIAttrGet(child, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, ses.err);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(ses.column("SELECT id FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"1", "2", "3"}));
}

// A RETURNING INTO bind only receives values: its buffer, its length
// array and its length prefix are not read before the execute, so buffers
// of bytes that make no valid input value (no NUL in an STR or AVC, a
// length beyond the buffer) deliver like any other, single and array.
TEST_P(Returning, OutBuffersAreNotReadBeforeTheExecute)
{
  const struct {
    const char *name;
    ub2 dty;
    bool garbage_length;  // a length array holding 65535
    std::string want;     // the buffer's first bytes after the execute
  } cases[] = {
      {"str", SQLT_STR, false, std::string("name1\0", 6)},
      {"avc", SQLT_AVC, false, std::string("name2\0", 6)},
      {"chr_with_lengths", SQLT_CHR, true, "name3"},
      {"vcs", SQLT_VCS, false, std::string("\x05\x00name4", 7)},
  };
  int id = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(ses);
    ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, name) VALUES (:1, :2) RETURNING name INTO :3"),
              OCI_SUCCESS);
    ++id;
    char name[16];
    snprintf(name, sizeof name, "name%d", id);
    char out[16];
    memset(out, 'Z', sizeof out);
    if (c.dty == SQLT_VCS)
      memset(out, 0xFF, 2);  // a length prefix past the buffer
    ub2 alen = 65535;
    ASSERT_EQ(bind(st, 1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 2, name, sizeof name, SQLT_STR), OCI_SUCCESS);
    OCIBind *h = nullptr;
    ASSERT_EQ(OCIBindByPos(st.st, &h, ses.err, 3, out, sizeof out, c.dty, nullptr,
                           c.garbage_length ? &alen : nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(std::string(out, c.want.size()), c.want);
  }
  EXPECT_EQ(ses.column("SELECT name FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"name1", "name2", "name3", "name4"}));

  // Three iterations into an STR array without a NUL anywhere.
  Stmt st(ses);
  ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, name) VALUES (:1, :2) RETURNING name INTO :3"),
            OCI_SUCCESS);
  int ids[3] = {11, 12, 13};
  char names[3][8] = {"a11", "b12", "c13"};
  char out[3][8];
  memset(out, 'Z', sizeof out);
  sb2 ind[3] = {-1, -1, -1};
  ASSERT_EQ(bind(st, 1, ids, sizeof ids[0], SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 2, names, sizeof names[0], SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(bind(st, 3, out, sizeof out[0], SQLT_STR, ind), OCI_SUCCESS);
  ASSERT_EQ(st.exec(3), OCI_SUCCESS) << ses.text();
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(out[i], names[i]);
    EXPECT_EQ(ind[i], 0);
  }
}

// DELETE touching two rows: an ordinary bind cannot take them (24369); an
// out-bind callback gets both, told that the iteration returned two rows.
TEST_P(Returning, DeleteOfSeveralRowsNeedsACallback)
{
  ses.sql("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  {
    Stmt st(ses);
    ASSERT_EQ(st.prepare("DELETE FROM " + t + " WHERE id < :1 RETURNING name INTO :2"),
              OCI_SUCCESS);
    int lim = 3;
    char name[4] = {};
    ASSERT_EQ(bind(st, 1, &lim, sizeof lim, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(bind(st, 2, name, sizeof name, SQLT_STR), OCI_SUCCESS);
    EXPECT_EQ(st.exec(1), OCI_ERROR);
    EXPECT_EQ(ses.code(), 24369);
  }
  // The rows again, whatever the failed call left.
  ses.sql("DELETE FROM " + t);
  ses.sql("INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  Stmt st(ses);
  ASSERT_EQ(st.prepare("DELETE FROM " + t + " WHERE id < :1 RETURNING name INTO :2"), OCI_SUCCESS);
  int lim = 3;
  ASSERT_EQ(bind(st, 1, &lim, sizeof lim, SQLT_INT), OCI_SUCCESS);
  OCIBind *h = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &h, ses.err, 2, nullptr, 4, SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  struct Ctx {
    std::vector<std::string> got;
    std::vector<ub4> rows;
    char buf[4];
    ub4 len;
    sb2 ind;
    bool pending = false;
  } ctx;
  auto in_cb = [](void *, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep,
                  void **indp) -> sb4 {
    static sb2 null_ind = -1;
    *bufp = nullptr;
    *alenp = 0;
    *piecep = OCI_ONE_PIECE;
    *indp = &null_ind;
    return OCI_CONTINUE;
  };
  auto out_cb = [](void *octx, OCIBind *bind, ub4, ub4, void **bufp, ub4 **alenp, ub1 *piecep,
                   void **indp, ub2 **rcodep) -> sb4 {
    Ctx &c = *static_cast<Ctx *>(octx);
    if (c.pending)
      c.got.emplace_back(c.buf, c.len);
    c.rows.push_back(bind->dynamic_info->cur_rows_numbers);
    c.len = sizeof c.buf;
    c.pending = true;
    *bufp = c.buf;
    *alenp = &c.len;
    *piecep = OCI_ONE_PIECE;
    *indp = &c.ind;
    *rcodep = nullptr;
    return OCI_CONTINUE;
  };
  ASSERT_EQ(OCIBindDynamic(h, ses.err, nullptr, in_cb, &ctx, out_cb), OCI_SUCCESS);
  ASSERT_EQ(st.exec(1), OCI_SUCCESS) << ses.text();
  if (ctx.pending)
    ctx.got.emplace_back(ctx.buf, ctx.len);
  EXPECT_EQ(ctx.got, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ctx.rows, (std::vector<ub4>{2, 2}));
  EXPECT_EQ(ses.column("SELECT id FROM " + t), (std::vector<std::string>{"3"}));
}

// The client library takes the RETURNING ... INTO placeholders off the
// text it sends: a value sent in pieces for one of them (an output only)
// is dropped like its bind, and the statement runs.
TEST_P(Returning, PiecesForAnIntoPlaceholderAreDropped)
{
  MYSQL_STMT *st = mysql_stmt_init(ses.svc->mysql);
  ASSERT_NE(st, nullptr);
  const std::string sql = "INSERT INTO " + t + " (id, name) VALUES (?, 'n') RETURNING id INTO ?";
  ASSERT_EQ(mysql_stmt_prepare_v2(st, sql.data(), sql.size(), nullptr), 0) << mysql_stmt_error(st);
  ASSERT_EQ(mysql_stmt_param_count(st), 2u);
  int id = 5;
  MYSQL_BIND b[2] = {};
  b[0].buffer_type = MYSQL_TYPE_LONG;
  b[0].buffer = &id;
  b[1].buffer_type = MYSQL_TYPE_VAR_STRING;
  b[1].piece_data_used = 1;
  ASSERT_EQ(mysql_stmt_bind_param(st, b), 0) << mysql_stmt_error(st);
  ASSERT_EQ(mysql_stmt_send_piece_data(st, 1, "stale", 5, OCI_LAST_PIECE, 0), 0)
      << mysql_stmt_error(st);
  ASSERT_EQ(mysql_stmt_execute_v2(st, sql.data(), sql.size(), 1, 0, nullptr), 0)
      << mysql_stmt_error(st);
  EXPECT_TRUE(is_returning_result(st));
  EXPECT_EQ(mysql_stmt_num_rows(st), 1u);
  mysql_stmt_close(st);
  EXPECT_EQ(ses.column("SELECT id FROM " + t), std::vector<std::string>{"5"});
}

INSTANTIATE_TEST_SUITE_P(Roads, Returning, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
