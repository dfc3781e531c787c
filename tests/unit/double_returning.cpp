// RETURNING INTO delivery on the scripted server.  The test server runs no
// UPDATE ... RETURNING at all, and it never reports an iteration number or
// an error row of its own: the UPDATE roads, the server's per-iteration
// layout with error rows and a bad iteration number run here.  (INSERT and
// DELETE run on the real server: tests/server/returning_into.cpp.)
#include <string.h>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"

using dvdouble::Calls;
using dvdouble::iteration_row;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

namespace {

const char *kUpdate = "UPDATE t SET a = a + 1 WHERE id = :id RETURNING a, name INTO :a, :name";
const char *kSent = "UPDATE t SET a = a + 1 WHERE id = ? RETURNING a, name INTO ?, ?";

struct Binds {
  int id[3] = {1, 2, 3};
  int a[4] = {0, 0, 0, -7};  // a[3] lies past the array: must stay -7
  char name[4][6] = {};
  sb2 a_ind[3] = {}, name_ind[3] = {};
};

void bind_all(OciSession &ses, OCIStmt *st, Binds &b, bool indicators = true)
{
  OCIBind *h = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &h, ses.err, 1, b.id, sizeof b.id[0], SQLT_INT, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByPos(st, &h, ses.err, 2, b.a, sizeof b.a[0], SQLT_INT,
                         indicators ? b.a_ind : nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByPos(st, &h, ses.err, 3, b.name, sizeof b.name[0], SQLT_STR,
                         indicators ? b.name_ind : nullptr, nullptr, nullptr, 0, nullptr,
                         OCI_DEFAULT),
            OCI_SUCCESS);
}

std::vector<dvdouble::Col> value_cols()
{
  return {{"ITERATION", MYSQL_TYPE_LONGLONG},
          {"ERROR_CODE", MYSQL_TYPE_LONGLONG},
          {"A", MYSQL_TYPE_LONG},
          {"NAME", MYSQL_TYPE_VAR_STRING},
          {"ERROR_MESSAGE", MYSQL_TYPE_VAR_STRING}};
}

sb4 child_error(OCIError *err, ub4 *row_offset)
{
  OCIError *child = nullptr;
  if (OCIParamGet(err, OCI_HTYPE_ERROR, err, reinterpret_cast<void **>(&child), 0) != OCI_SUCCESS)
    return 0;
  OCIAttrGet(child, OCI_HTYPE_ERROR, row_offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, err);
  sb4 code = 0;
  OraText text[512];
  OCIErrorGet(child, 1, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR);
  return code;
}

}  // namespace

TEST(ReturningOnDouble, SingleUpdateDeliversIntoTheBinds)
{
  ScriptedServer srv;
  srv.on(kSent).columns({{"A", MYSQL_TYPE_LONG}, {"NAME", MYSQL_TYPE_VAR_STRING}}).rows({{5, "ann"}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, kUpdate), OCI_SUCCESS);
  Binds b;
  bind_all(ses, st, b);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(b.a[0], 5);
  EXPECT_STREQ(b.name[0], "ann");
  EXPECT_EQ(b.name_ind[0], 0);
  // The RETURNING binds go with their buffers' values (an empty text is
  // NULL).
  EXPECT_EQ(srv.calls("execute"), (Calls{"execute (1, 0, NULL)"}));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// Iteration 1 fails on the server.  With batch errors the values of
// iterations 0 and 2 land in bind rows 0 and 2 and the failure becomes a
// batch error at row offset 1; without, the delivery stops at the error
// row with the server's error.
TEST(ReturningOnDouble, ArrayUpdateWithAFailedIteration)
{
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "batch errors" : "no batch errors");
    ScriptedServer srv;
    srv.on(kSent)
        .columns(value_cols())
        .rows({iteration_row(0, 0, {10, "x"}, ""),
               iteration_row(1, 1205, {nullptr, nullptr}, "Lock wait timeout exceeded"),
               iteration_row(2, 0, {30, "zz"}, "")})
        .iteration_result();
    OciSession ses(srv);
    OCIStmt *st = ses.stmt();
    ASSERT_EQ(ses.prepare(st, kUpdate), OCI_SUCCESS);
    Binds b;
    bind_all(ses, st, b);
    sword rc = ses.exec(st, 3, batch ? OCI_BATCH_ERRORS : OCI_DEFAULT);
    EXPECT_EQ(b.a[0], 10);
    EXPECT_STREQ(b.name[0], "x");
    EXPECT_EQ(b.a[3], -7);
    if (batch) {
      EXPECT_EQ(rc, OCI_SUCCESS_WITH_INFO) << ses.text();
      EXPECT_EQ(b.a[2], 30);
      EXPECT_STREQ(b.name[2], "zz");
      EXPECT_EQ(b.a[1], 0);
      ub4 offset = 99;
      EXPECT_EQ(child_error(ses.err, &offset), 1205);
      EXPECT_EQ(offset, 1u);
    } else {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(ses.code(), 1205);
      EXPECT_EQ(b.a[2], 0);
    }
    // One array execution with every row's values.
    EXPECT_EQ(srv.calls("execute"),
              (Calls{"execute array=3 (1, 0, NULL) (2, 0, NULL) (3, 0, NULL)"}));
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

// A NULL or a truncation in the second RETURNING column fails the call
// like one in the first; an iteration number past the application's
// arrays is an error and writes nothing there.
TEST(ReturningOnDouble, EveryColumnAndTheIterationAreChecked)
{
  struct Case {
    const char *what;
    std::vector<dvdouble::Row> rows;
    bool indicators;
    sb4 code;
  } cases[] = {
      {"NULL in the second column without indicator",
       {iteration_row(0, 0, {1, nullptr}, ""), iteration_row(1, 0, {2, "b"}, "")}, false, 1405},
      {"truncation in the second column",
       {iteration_row(0, 0, {1, "toolongname"}, ""), iteration_row(1, 0, {2, "b"}, "")}, true,
       1406},
      {"iteration past the arrays",
       {iteration_row(0, 0, {1, "a"}, ""), iteration_row(3, 0, {99, "bad"}, "")}, true, 602},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer srv;
    srv.on(kSent).columns(value_cols()).rows(c.rows).iteration_result();
    OciSession ses(srv);
    OCIStmt *st = ses.stmt();
    ASSERT_EQ(ses.prepare(st, kUpdate), OCI_SUCCESS);
    Binds b;
    bind_all(ses, st, b, c.indicators);
    EXPECT_EQ(ses.exec(st, 2, OCI_BATCH_ERRORS), OCI_ERROR);
    EXPECT_EQ(ses.code(), c.code) << ses.text();
    EXPECT_EQ(srv.calls("execute"), (Calls{"execute array=2 (1, 0, NULL) (2, 0, NULL)"}));
    EXPECT_EQ(b.a[3], -7);
    if (c.code == 1406) {
      EXPECT_STREQ(b.name[0], "toolo");
      EXPECT_EQ(b.name_ind[0], 11);
    }
    if (c.code == 602) {
      EXPECT_EQ(b.a[2], 0);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

// Several rows of one iteration go to an out-bind callback, row by row;
// a value longer than the callback's buffer is handed out in parts.
TEST(ReturningOnDouble, CallbackReceivesEveryRowAndTheRestOfALongValue)
{
  ScriptedServer srv;
  const char *text = "UPDATE t SET a = 0 RETURNING name INTO :name";
  srv.on("UPDATE t SET a = 0 RETURNING name INTO ?")
      .columns({{"NAME", MYSQL_TYPE_VAR_STRING}})
      .rows({{"abcdefgh"}, {"xy"}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, text), OCI_SUCCESS);
  struct Ctx {
    char bufs[8][4];
    ub4 lens[8];
    sb2 inds[8];
    ub4 calls = 0;
    std::vector<std::pair<ub4, ub4>> at;  // (iter, index) of each call
    ub4 rows_seen = 0;
  } ctx{};
  OCIBind *h = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &h, ses.err, 1, nullptr, 100, SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  auto in_cb = [](void *, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep,
                  void **indp) -> sb4 {
    static sb2 null_ind = -1;
    *bufp = nullptr;
    *alenp = 0;
    *piecep = OCI_ONE_PIECE;
    *indp = &null_ind;
    return OCI_CONTINUE;
  };
  auto out_cb = [](void *octx, OCIBind *bind, ub4 iter, ub4 index, void **bufp, ub4 **alenp,
                   ub1 *piecep, void **indp, ub2 **rcodep) -> sb4 {
    Ctx &c = *static_cast<Ctx *>(octx);
    ub4 k = c.calls++;
    c.at.emplace_back(iter, index);
    c.rows_seen = bind->dynamic_info->cur_rows_numbers;
    c.lens[k] = sizeof c.bufs[k];
    *bufp = c.bufs[k];
    *alenp = &c.lens[k];
    *piecep = OCI_ONE_PIECE;
    *indp = &c.inds[k];
    *rcodep = nullptr;
    return OCI_CONTINUE;
  };
  ASSERT_EQ(OCIBindDynamic(h, ses.err, nullptr, in_cb, &ctx, out_cb), OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  // The callback bind's in-callback gives no value: NULL goes.
  EXPECT_EQ(srv.calls("execute"), (Calls{"execute (NULL)"}));
  ASSERT_EQ(ctx.calls, 3u);
  EXPECT_EQ(ctx.rows_seen, 2u);
  EXPECT_EQ(ctx.at, (std::vector<std::pair<ub4, ub4>>{{0, 0}, {0, 0}, {0, 1}}));
  EXPECT_EQ(std::string(ctx.bufs[0], ctx.lens[0]), "abcd");
  EXPECT_EQ(std::string(ctx.bufs[1], ctx.lens[1]), "efgh");
  EXPECT_EQ(std::string(ctx.bufs[2], ctx.lens[2]), "xy");
  OCIHandleFree(st, OCI_HTYPE_STMT);
}
