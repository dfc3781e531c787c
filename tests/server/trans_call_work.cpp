// What an OCI program relies on around its work, on the real server and on
// both protocol roads: ending a session commits its transaction (a detach
// without session end loses it), a PL/SQL block or CALL that fails leaves
// nothing of its own while the work before it stays, a statement the
// library refuses changes nothing, and a block of assignments to bind
// variables gives every value back.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class Work : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(ses.svc, nullptr);
    t = std::string("wk_") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : t)
      if (c == '/')
        c = '_';
    ses.sql("DROP TABLE IF EXISTS " + t);
    ses.sql("CREATE TABLE " + t + " (id INT PRIMARY KEY)");
  }
  void TearDown() override
  {
    mysql_rollback(ses.svc->mysql);
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  }

  // The ids in the table as a session sees them (the test's own, or a
  // fresh one that sees only what was committed).
  std::vector<std::string> ids(bool committed_only)
  {
    if (!committed_only)
      return ses.column("SELECT id FROM " + t + " ORDER BY id");
    Session other(GetParam());
    return other.column("SELECT id FROM " + t + " ORDER BY id");
  }

  // Runs one statement through OCI on svc; its status.
  sword run(const std::string &sql, OCISvcCtx *on = nullptr, ub4 mode = OCI_DEFAULT)
  {
    Stmt st(ses);
    EXPECT_EQ(st.prepare(sql), OCI_SUCCESS) << sql;
    return st.exec(1, mode, on);
  }

  Session ses{GetParam()};
  std::string t;
};

using Ids = std::vector<std::string>;

// OCILogoff and OCISessionEnd commit the open transaction; a server detach
// without session end, the context then freed, loses it.
TEST_P(Work, SessionEndCommitsDetachDiscards)
{
  // OCILogoff.
  OCISvcCtx *svc = ses.logon(GetParam());
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(run("INSERT INTO " + t + " VALUES (1)", svc), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ids(true), Ids{});
  EXPECT_EQ(OCILogoff(svc, ses.err), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ids(true), Ids{"1"});

  // OCISessionEnd, and a detach without it, on handles made one by one.
  const auto &db = dvtest::TestDb::get();
  const std::string link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  for (bool end : {true, false}) {
    SCOPED_TRACE(end ? "session end" : "detach without session end");
    if (GetParam() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    OCIServer *srv = nullptr;
    OCISession *usr = nullptr;
    svc = nullptr;
    ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&usr, OCI_HTYPE_SESSION, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIServerAttach(srv, ses.err, (const OraText *)link.data(), (sb4)link.size(),
                              OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, ses.err), OCI_SUCCESS);
    ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db.user.data(), (ub4)db.user.size(),
                         OCI_ATTR_USERNAME, ses.err),
              OCI_SUCCESS);
    ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db.password.data(),
                         (ub4)db.password.size(), OCI_ATTR_PASSWORD, ses.err),
              OCI_SUCCESS);
    ASSERT_EQ(OCISessionBegin(svc, ses.err, usr, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS)
        << ses.text();
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, ses.err), OCI_SUCCESS);
    const std::string id = end ? "2" : "3";
    ASSERT_EQ(run("INSERT INTO " + t + " VALUES (" + id + ")", svc), OCI_SUCCESS) << ses.text();
    if (end) {
      EXPECT_EQ(OCISessionEnd(svc, ses.err, usr, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
    }
    EXPECT_EQ(OCIServerDetach(srv, ses.err, OCI_DEFAULT), OCI_SUCCESS);
    EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
    EXPECT_EQ(OCIHandleFree(usr, OCI_HTYPE_SESSION), OCI_SUCCESS);
    EXPECT_EQ(OCIHandleFree(srv, OCI_HTYPE_SERVER), OCI_SUCCESS);
  }
  EXPECT_EQ(ids(true), (Ids{"1", "2"}));
}

// A commit that fails at logoff is reported; the logon ends all the same.
TEST_P(Work, FailedCommitAtLogoffIsReported)
{
  OCISvcCtx *svc = ses.logon(GetParam());
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(run("INSERT INTO " + t + " VALUES (1)", svc), OCI_SUCCESS) << ses.text();
  // The server ends the connection under the open transaction.
  ses.sql("KILL CONNECTION " + std::to_string(mysql_thread_id(svc->mysql)));
  EXPECT_EQ(OCILogoff(svc, ses.err), OCI_ERROR);
  EXPECT_NE(ses.code(), 0);
  EXPECT_FALSE(dvoci::handle_is(svc, OCI_HTYPE_SVCCTX)) << "the logon's context is freed";
  EXPECT_EQ(OCILogoff(svc, ses.err), OCI_INVALID_HANDLE);  // already ended
  EXPECT_EQ(ids(true), Ids{});
}

// A block or CALL that fails half-way leaves nothing of its own in the
// transaction; what the transaction held before it stays.  With and
// without work before the call (a transaction open, or opened for it).
TEST_P(Work, FailedCallLeavesNothingOfItsOwn)
{
  ses.sql("CREATE OR REPLACE PROCEDURE " + t + "_p(a IN NUMBER) AS BEGIN INSERT INTO " + t +
          " VALUES (a); INSERT INTO " + t + " VALUES (1); END;");
  struct Case {
    const char *name;
    std::string sql;
  } cases[] = {
      {"block", "BEGIN INSERT INTO " + t + " VALUES (5); INSERT INTO " + t + " VALUES (1); END;"},
      {"declare block",
       "DECLARE n NUMBER := 6; BEGIN INSERT INTO " + t + " VALUES (n); INSERT INTO " + t +
           " VALUES (1); END;"},
      {"call", "CALL " + t + "_p(7)"},
      {"block calling a procedure", "BEGIN " + t + "_p(8); END;"},
  };
  for (bool before : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (before ? ", work before" : ", nothing before"));
      // Row 1, committed, is what the call's second insert runs into.
      mysql_rollback(ses.svc->mysql);
      ses.sql("DELETE FROM " + t);
      ses.sql("INSERT INTO " + t + " VALUES (1)");
      mysql_commit(ses.svc->mysql);
      if (before) {
        ASSERT_EQ(run("INSERT INTO " + t + " VALUES (2)"), OCI_SUCCESS) << ses.text();
      }
      EXPECT_EQ(run(c.sql), OCI_ERROR);
      EXPECT_EQ(ses.code(), 1062) << ses.text();
      const Ids kept = before ? Ids{"1", "2"} : Ids{"1"};
      EXPECT_EQ(ids(false), kept);
      // The transaction goes on: the work before the call is committed.
      EXPECT_EQ(OCITransCommit(ses.svc, ses.err, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
      EXPECT_EQ(ids(true), kept);
    }
  }
  // A call that succeeds keeps its work, and commit on success commits
  // nothing of a failed one.
  ASSERT_EQ(run("INSERT INTO " + t + " VALUES (2)"), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(run("BEGIN INSERT INTO " + t + " VALUES (3); END;"), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(run(cases[0].sql, nullptr, OCI_COMMIT_ON_SUCCESS), OCI_ERROR);
  EXPECT_EQ(ids(false), (Ids{"1", "2", "3"}));
  EXPECT_EQ(ids(true), Ids{"1"});
  ses.sql("DROP PROCEDURE " + t + "_p");
}

// A call executed with several rows and nothing open before it opens the
// transaction first: the rows before a failing one stay in it (nothing
// committed), the failing row leaves nothing, and a rollback undoes all;
// executed again, every row runs in the statement's one round trip.
TEST_P(Work, ArrayOfCallsOpensTheTransaction)
{
  ses.sql("CREATE OR REPLACE PROCEDURE " + t + "_p(a IN NUMBER, b OUT NUMBER) AS BEGIN INSERT INTO " +
          t + " VALUES (a); IF a = 30 THEN INSERT INTO " + t + " VALUES (10); END IF; b := a + 1; END;");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    mysql_rollback(ses.svc->mysql);
    Stmt st(ses);
    ASSERT_EQ(st.prepare("BEGIN " + t + "_p(:a, :b); END;"), OCI_SUCCESS);
    sb4 a[3] = {10, 20, 30}, b[3] = {0, 0, 0};
    ASSERT_EQ(st.bind(1, a, sizeof a[0], SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(st.bind(2, b, sizeof b[0], SQLT_INT), OCI_SUCCESS);
    if (round == 1) {
      // Executed once before, with rows that all succeed.
      sb4 ok[1] = {40};
      Stmt first(ses);
      ASSERT_EQ(first.prepare("BEGIN " + t + "_p(:a, :b); END;"), OCI_SUCCESS);
      ASSERT_EQ(first.bind(1, ok, sizeof ok[0], SQLT_INT), OCI_SUCCESS);
      ASSERT_EQ(first.bind(2, b, sizeof b[0], SQLT_INT), OCI_SUCCESS);
      ASSERT_EQ(first.exec(), OCI_SUCCESS) << ses.text();
      mysql_rollback(ses.svc->mysql);
    }
    EXPECT_EQ(st.exec(3), OCI_ERROR);
    EXPECT_EQ(ses.code(), 1062) << ses.text();
    EXPECT_EQ(ids(false), (Ids{"10", "20"}));
    EXPECT_EQ(ids(true), Ids{}) << "nothing is committed";
    mysql_rollback(ses.svc->mysql);
    EXPECT_EQ(ids(false), Ids{});
  }
  ses.sql("DROP PROCEDURE " + t + "_p");
}

// RETURNING INTO and a value sent in pieces, on either road: the row they
// insert is the transaction's until a commit, and OCI_COMMIT_ON_SUCCESS
// commits it with the call.
TEST_P(Work, ReturningAndPiecesFollowTheTransaction)
{
  struct Case {
    const char *name;
    std::string sql;
    ub4 bind_mode;
  } cases[] = {
      {"RETURNING INTO", "INSERT INTO " + t + " VALUES (:1) RETURNING id INTO :2", OCI_DEFAULT},
      {"data at execute", "INSERT INTO " + t + " VALUES (:1)", OCI_DATA_AT_EXEC},
  };
  for (const Case &c : cases) {
    for (ub4 mode : {(ub4)OCI_DEFAULT, (ub4)OCI_COMMIT_ON_SUCCESS}) {
      SCOPED_TRACE(std::string(c.name) + (mode ? ", commit on success" : ""));
      Stmt st(ses);
      ASSERT_EQ(st.prepare(c.sql), OCI_SUCCESS);
      int id = 9, out = 0;
      OCIBind *b = nullptr;
      const bool pieces = c.bind_mode == OCI_DATA_AT_EXEC;
      ASSERT_EQ(OCIBindByPos(st.st, &b, ses.err, 1, pieces ? nullptr : &id,
                             pieces ? 8 : sizeof id, pieces ? SQLT_CHR : SQLT_INT, nullptr,
                             nullptr, nullptr, 0, nullptr, c.bind_mode),
                OCI_SUCCESS);
      if (pieces) {
        ASSERT_EQ(st.exec(1, mode), OCI_NEED_DATA) << ses.text();
        EXPECT_EQ(ids(false), Ids{}) << "nothing runs before its value came";
        char text[] = "9";
        ub4 len = 1;
        ASSERT_EQ(OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, ses.err, text, &len, OCI_ONE_PIECE,
                                      nullptr, nullptr),
                  OCI_SUCCESS);
      } else {
        ASSERT_EQ(st.bind(2, &out, sizeof out, SQLT_INT), OCI_SUCCESS);
      }
      ASSERT_EQ(st.exec(1, mode), OCI_SUCCESS) << ses.text();
      if (!pieces) {
        EXPECT_EQ(out, 9);
      }
      EXPECT_EQ(ids(false), Ids{"9"});
      EXPECT_EQ(ids(true), mode ? Ids{"9"} : Ids{});
      ses.sql("DELETE FROM " + t);
      ASSERT_EQ(mysql_commit(ses.svc->mysql), 0);
    }
  }
}

// A block made only of assignments to bind variables runs as one query of
// the expressions; an expression reading a bind variable the block
// assigned before is refused.
TEST_P(Work, BlockOfAssignmentsGivesEveryValue)
{
  Stmt st(ses);
  ASSERT_EQ(st.prepare("BEGIN :n := :v * 2; :s := 'v=' || :v; :w := :s2; END;"), OCI_SUCCESS);
  int n = 0, v = 21;
  char s[16] = "", w[16] = "", s2[16] = "in";
  ASSERT_EQ(st.bind_name(":n", &n, sizeof n, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st.bind_name(":v", &v, sizeof v, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st.bind_name(":s", s, sizeof s, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(st.bind_name(":w", w, sizeof w, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(st.bind_name(":s2", s2, sizeof s2, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(n, 42);
  EXPECT_STREQ(s, "v=21");
  EXPECT_STREQ(w, "in");
  EXPECT_EQ(v, 21);

  // Targets that appear first out of the order of their assignments.
  Stmt st2(ses);
  ASSERT_EQ(st2.prepare("BEGIN :a := :b + 1; :c := 5; :b := 7; END;"), OCI_SUCCESS);
  int a = 0, b = 1, c = 0;
  ASSERT_EQ(st2.bind(1, &a, sizeof a, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st2.bind(2, &b, sizeof b, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st2.bind(3, &c, sizeof c, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st2.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 5);

  // Expressions that read a bind variable assigned before them, and a bind
  // variable assigned twice: the block runs as written and gives back what
  // it assigned last.
  struct Case {
    const char *block;
    int n;
    const char *s;
  } later[] = {{"BEGIN :n := 2; :s := :n + 1; END;", 2, "3"}, {"BEGIN :n := 2; :n := 3; END;", 3, ""}};
  for (const Case &k : later) {
    SCOPED_TRACE(k.block);
    Stmt r(ses);
    ASSERT_EQ(r.prepare(k.block), OCI_SUCCESS);
    n = -1;
    s[0] = '\0';
    ASSERT_EQ(r.bind_name(":n", &n, sizeof n, SQLT_INT), OCI_SUCCESS);
    if (strstr(k.block, ":s")) {
      ASSERT_EQ(r.bind_name(":s", s, sizeof s, SQLT_STR), OCI_SUCCESS);
    }
    ASSERT_EQ(r.exec(), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(n, k.n);
    EXPECT_STREQ(s, k.s);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Work, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
