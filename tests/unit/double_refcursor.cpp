// REF cursors into statement handles, on the scripted server: the test
// server hands no REF cursor to a client (neither as a column nor as an
// OUT parameter), so the cursor roads run on the double.
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"

using dvdouble::Calls;
using dvdouble::cursor_id;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

namespace {

sword define(OCIStmt *st, OCIError *err, ub4 pos, void *buf, sb4 size, ub2 dty, sb2 *ind = nullptr)
{
  OCIDefine *d = nullptr;
  return OCIDefineByPos(st, &d, err, pos, buf, size, dty, ind, nullptr, nullptr, OCI_DEFAULT);
}

ub4 param_count(OCIStmt *st, OCIError *err)
{
  ub4 n = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_PARAM_COUNT, err);
  return n;
}

}  // namespace

// Each row of the parent retargets one statement handle.  The second
// cursor has more columns than the first: the handle's result binds and
// column descriptions must follow (a stale array would be overrun, which
// AddressSanitizer reports, and describe would show the old columns).
TEST(RefCursorColumn, EachRowRetargetsTheHandleToItsCursor)
{
  ScriptedServer srv;
  srv.on("SELECT dept, CURSOR(SELECT ...) FROM depts")
      .columns({{"DEPT", MYSQL_TYPE_LONG}, {"EMPS", MYSQL_TYPE_CURSOR}})
      .rows({{10, cursor_id(7)}, {20, cursor_id(8)}, {30, nullptr}});
  srv.on_cursor(7).columns({{"ID", MYSQL_TYPE_LONG}}).rows({{1}, {2}});
  srv.on_cursor(8)
      .columns({{"ID", MYSQL_TYPE_LONG},
                {"NAME", MYSQL_TYPE_VAR_STRING},
                {"NOTE", MYSQL_TYPE_VAR_STRING}})
      .rows({{3, "c", "x"}, {4, "dd", nullptr}, {5, "eee", "z"}});
  OciSession ses(srv);
  OCIStmt *parent = ses.stmt();
  OCIStmt *cur = ses.stmt();
  ASSERT_EQ(ses.prepare(parent, "SELECT dept, CURSOR(SELECT ...) FROM depts"), OCI_SUCCESS);
  int dept = 0;
  ASSERT_EQ(define(parent, ses.err, 1, &dept, sizeof dept, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(define(parent, ses.err, 2, &cur, 0, SQLT_RSET), OCI_SUCCESS);
  ASSERT_EQ(ses.exec(parent), OCI_SUCCESS) << ses.text();

  // Row 1: cursor 7, one column.
  ASSERT_EQ(OCIStmtFetch2(parent, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(dept, 10);
  EXPECT_EQ(param_count(cur, ses.err), 1u);
  int id[3] = {};
  ASSERT_EQ(define(cur, ses.err, 1, id, sizeof id[0], SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(cur, ses.err, 3, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[1], 2);

  // Row 2: cursor 8 on the same handle, three columns.
  ASSERT_EQ(OCIStmtFetch2(parent, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(dept, 20);
  EXPECT_EQ(param_count(cur, ses.err), 3u);
  char name[3][8] = {}, note[3][8] = {};
  sb2 note_ind[3] = {};
  ASSERT_EQ(define(cur, ses.err, 2, name, sizeof name[0], SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(define(cur, ses.err, 3, note, sizeof note[0], SQLT_STR, note_ind), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(cur, ses.err, 3, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(id[2], 5);
  EXPECT_STREQ(name[1], "dd");
  EXPECT_STREQ(note[2], "z");
  EXPECT_EQ(note_ind[1], -1);

  // Row 3: a NULL cursor leaves an empty one whose fetch fails with 24338.
  ASSERT_EQ(OCIStmtFetch2(parent, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(dept, 30);
  EXPECT_EQ(OCIStmtFetch2(cur, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(ses.code(), 24338);

  // The parent streams its rows (one execution, no server cursor); each
  // cursor is opened once, at its row's conversion, with no rows asked for
  // then, and the cursor's own fetch of three asks for its rows.
  EXPECT_EQ(srv.calls("execute"), (Calls{"execute"}));
  EXPECT_TRUE(srv.calls("cursor").empty());
  Calls cursor_calls;
  for (const std::string &c : srv.calls())
    if (c.rfind("open_cursor", 0) == 0 || c.rfind("fetch rows", 0) == 0)
      cursor_calls.push_back(c);
  EXPECT_EQ(cursor_calls, (Calls{"open_cursor id=7 prefetch=0", "fetch rows=3",
                                 "open_cursor id=8 prefetch=0", "fetch rows=3"}));
  OCIHandleFree(cur, OCI_HTYPE_STMT);
  OCIHandleFree(parent, OCI_HTYPE_STMT);
}

// A REF cursor OUT parameter of a PL/SQL block becomes the bound statement
// handle, fetched like any query (prepare-execute road: the plain road
// reads OUT values only of procedure calls).
TEST(RefCursorOut, OutParameterBecomesTheBoundStatement)
{
  ScriptedServer srv;
  const char *block = "BEGIN OPEN :c FOR SELECT id FROM t; :n := 2; END;";
  srv.on(block)
      .directions({DVCLIENT_SP_PARAM_OUT, DVCLIENT_SP_PARAM_OUT})
      .columns({{"C", MYSQL_TYPE_CURSOR}, {"N", MYSQL_TYPE_LONG}})
      .rows({{cursor_id(42), 2}})
      .out_params();
  srv.on_cursor(42).columns({{"ID", MYSQL_TYPE_LONG}}).rows({{7}, {8}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  OCIStmt *cur = ses.stmt();
  ASSERT_EQ(ses.prepare(st, block), OCI_SUCCESS);
  OCIBind *b1 = nullptr, *b2 = nullptr;
  int n = 0;
  ASSERT_EQ(OCIBindByName(st, &b1, ses.err, reinterpret_cast<const OraText *>(":c"), -1, &cur, 0,
                          SQLT_RSET, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByName(st, &b2, ses.err, reinterpret_cast<const OraText *>(":n"), -1, &n,
                          sizeof n, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(n, 2);
  int id[2] = {};
  ASSERT_EQ(define(cur, ses.err, 1, id, sizeof id[0], SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(cur, ses.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(id[0], 7);
  EXPECT_EQ(id[1], 8);
  // The REF cursor goes to the server as a NULL placeholder value, the
  // number as the bound variable's value.
  EXPECT_EQ(srv.calls("execute"), (Calls{"execute (NULL, 0)"}));
  EXPECT_EQ(srv.calls("open_cursor"), (Calls{"open_cursor id=42 prefetch=0"}));
  OCIHandleFree(cur, OCI_HTYPE_STMT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}
