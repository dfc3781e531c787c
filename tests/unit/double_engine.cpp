// The scripted server itself: a connection to its host is served by the
// script, what the library sent is recorded, and scripted failures arrive
// as the errors an application sees.
#include <string.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"

using dvdouble::Calls;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

TEST(ScriptedServer, ServesAScriptedQueryAndRecordsWhatWasSent)
{
  ScriptedServer srv;
  srv.on("SELECT id, name FROM t WHERE id > ?")
      .columns({{"ID", MYSQL_TYPE_LONG}, {"NAME", MYSQL_TYPE_VAR_STRING}})
      .rows({{1, "a"}, {2, "bb"}, {3, nullptr}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "SELECT id, name FROM t WHERE id > :x"), OCI_SUCCESS);
  int x = 0;
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, &x, sizeof x, SQLT_INT, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  int id[3] = {};
  char name[3][8] = {};
  sb2 ind[3] = {};
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d1, ses.err, 1, id, sizeof id[0], SQLT_INT, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(st, &d2, ses.err, 2, name, sizeof name[0], SQLT_STR, ind, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(OCIStmtFetch2(st, ses.err, 3, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[2], 3);
  EXPECT_STREQ(name[1], "bb");
  EXPECT_EQ(ind[2], -1);
  // Rows stream off the connection: the execute opens no cursor and the
  // fetch sends nothing further (a value read again from the current row
  // is a copy inside the client library, not a message).
  Calls sent = srv.calls();
  sent.erase(sent.begin(), std::find(sent.begin(), sent.end(),
                                     "prepare SELECT id, name FROM t WHERE id > ?"));
  sent.erase(std::remove_if(sent.begin(), sent.end(),
                            [](const std::string &c) { return c.rfind("fetch_column ", 0) == 0; }),
             sent.end());
  EXPECT_EQ(sent, (Calls{"prepare SELECT id, name FROM t WHERE id > ?", "execute (0)"}));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST(ScriptedServer, ScriptedFailuresReachTheApplication)
{
  ScriptedServer srv;
  srv.on("UPDATE t SET a = 1").error(1205, "Lock wait timeout exceeded");
  srv.on("SELECT a FROM big")
      .columns({{"A", MYSQL_TYPE_LONG}})
      .rows({{1}, {2}, {3}, {4}})
      .fail_after(2, 1317, "Query execution was interrupted");
  srv.on("SELECT 1 FROM dual").lose_connection();
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();

  // UPDATE with a bind so that it is prepared, not sent as text.
  ASSERT_EQ(ses.prepare(st, "UPDATE t SET a = 1"), OCI_SUCCESS);
  EXPECT_EQ(ses.exec(st, 1), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1205);

  ASSERT_EQ(ses.prepare(st, "SELECT a FROM big"), OCI_SUCCESS);
  int a[4] = {};
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d, ses.err, 1, a, sizeof a[0], SQLT_INT, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(OCIStmtFetch2(st, ses.err, 4, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1317);
  ub4 rows = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROWS_FETCHED, ses.err);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(a[1], 2);

  ASSERT_EQ(ses.prepare(st, "SELECT 1 FROM dual"), OCI_SUCCESS);
  EXPECT_EQ(ses.exec(st), OCI_ERROR);
  EXPECT_EQ(ses.code(), 3113);
  EXPECT_NE(ses.text().find("end-of-file on communication channel"), std::string::npos);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// The scripted server counts a statement's parameters by the client
// library's comment rules: a '?' in a "#" comment is no parameter.
TEST(ScriptedServer, CountsParametersOutsideComments)
{
  ScriptedServer srv;
  srv.on("UPDATE t SET a = ? # who asked?\nWHERE id = ?").affected(1);
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "UPDATE t SET a = :a # who asked?\nWHERE id = :id"), OCI_SUCCESS);
  int v[2] = {5, 6};
  OCIBind *b = nullptr;
  for (ub4 pos = 1; pos <= 2; ++pos)
    ASSERT_EQ(OCIBindByPos(st, &b, ses.err, pos, &v[pos - 1], sizeof v[0], SQLT_INT, nullptr,
                           nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(srv.calls("execute"), (Calls{"execute (5, 6)"}));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}
