// A routine replaced by another session while a statement that calls it
// stays prepared (also in the statement cache): the next execution runs
// with the routine's new argument modes, as the Oracle-compatible server
// compiles the call again; and the server, which may not survive a
// prepared CALL whose OUT argument became IN, stays up for everyone.
#include <ctype.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "execute_support.h"
#include "trace_names.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

struct Case {
  const char *name;
  const char *before;    // the routine's arguments and body at the prepare ({t}: the table)
  const char *after;     // and once replaced
  const char *text;      // the statement ({p}: the routine, {t}: the table)
  bool cached;           // through the statement cache, by key
  bool in_txn;           // the second execution runs in an open transaction
  const char *b_first;   // :b as bound before the first execution
  const char *b_then;    // and before the second
  const char *b_result;  // :b after the second
  const char *stored;    // what the table holds after the second ("": not read)
};

const Case kCases[] = {
    // OUT became IN OUT: the value bound goes in.
    {"OutToInOutCall", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN OUT VARCHAR2) AS BEGIN b := b || a; END;", "BEGIN {p}(:a, :b); END;",
     false, false, "", "X", "X1", ""},
    {"OutToInOutCallInTransaction", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN OUT VARCHAR2) AS BEGIN b := b || a; END;", "BEGIN {p}(:a, :b); END;",
     false, true, "", "X", "X1", ""},
    {"OutToInOutCached", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN OUT VARCHAR2) AS BEGIN b := b || a; END;", "BEGIN {p}(:a, :b); END;",
     true, false, "", "X", "X1", ""},
    // OUT became IN: the bind is read, never written; the CALL prepared
    // before never reaches the server.
    {"OutToInCall", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;",
     "BEGIN {p}(:a, :b); END;", false, false, "", "keep", "keep", "keep"},
    {"OutToInCallText", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;", "CALL {p}(:a, :b)",
     false, true, "", "keep", "keep", "keep"},
    {"OutToInCached", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;",
     "BEGIN {p}(:a, :b); END;", true, true, "", "keep", "keep", "keep"},
    {"OutToInBlock", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;",
     "BEGIN NULL; {p}(:a, :b); END;", false, false, "", "keep", "keep", "keep"},
    {"OutToInBlockInTransaction", "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;",
     "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;",
     "BEGIN NULL; {p}(:a, :b); END;", false, true, "", "keep", "keep", "keep"},
    // IN became OUT: the value comes back.
    {"InToOutBlock", "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN NULL; END;",
     "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := 'out' || a; END;",
     "BEGIN NULL; {p}(:a, :b); END;", false, false, "old", "old", "out1", ""},
    {"InToOutCall", "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN NULL; END;",
     "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := 'out' || a; END;", "BEGIN {p}(:a, :b); END;",
     false, true, "old", "old", "out1", ""},
    {"InToOutCached", "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN NULL; END;",
     "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := 'out' || a; END;",
     "BEGIN NULL; {p}(:a, :b); END;", true, false, "old", "old", "out1", ""},
};

std::string fill(std::string s, const std::string &p, const std::string &t)
{
  for (size_t at; (at = s.find("{p}")) != std::string::npos;)
    s.replace(at, 3, p);
  for (size_t at; (at = s.find("{t}")) != std::string::npos;)
    s.replace(at, 3, t);
  return s;
}

class RoutineReplaced : public ::testing::TestWithParam<std::tuple<Road, Case>>
{
protected:
  RoutineReplaced() : s(std::get<0>(GetParam()))
  {
    // Each test, case and road has its own: ctest runs them side by side.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string n = std::string("RR_") + test.substr(0, 4) + "_" + std::get<1>(GetParam()).name +
                    (std::get<0>(GetParam()) == Road::Plain ? "_P" : "_X");
    for (char &c : n)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    proc = n;
    table = n + "_T";
    s.sql("CREATE OR REPLACE TABLE " + table + " (v VARCHAR2(20))");
  }
  ~RoutineReplaced() override
  {
    if (OCISvcCtx *o = other())
      for (const std::string &q :
           {"DROP PROCEDURE IF EXISTS " + proc, "DROP TABLE IF EXISTS " + table})
        mysql_query(o->mysql, q.c_str());
  }

  // The other session, which replaces the routine.
  OCISvcCtx *other()
  {
    if (s.more.empty())
      s.logon(std::get<0>(GetParam()));
    return s.more.empty() ? nullptr : s.more[0];
  }
  void create(const char *args_body)
  {
    const std::string q = "CREATE OR REPLACE PROCEDURE " + proc + fill(args_body, proc, table);
    OCISvcCtx *o = other();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(mysql_query(o->mysql, q.c_str()), 0) << q << ": " << mysql_error(o->mysql);
  }

  Session s;
  std::string proc, table;
};

TEST_P(RoutineReplaced, NextExecutionUsesTheNewModes)
{
  const Case &c = std::get<1>(GetParam());
  create(c.before);
  const std::string text = fill(c.text, proc, table);
  const std::string key = "rr_key_" + proc;
  s.svc->use_stmt_cache = c.cached ? 1 : 0;

  char a[32] = "1", b[32];
  sb2 ai = 0, bi = 0;
  OCIStmt *st = nullptr;
  auto get = [&]() {
    if (c.cached) {
      ASSERT_EQ(OCIStmtPrepare2(s.svc, &st, s.err, reinterpret_cast<const OraText *>(text.data()),
                                static_cast<ub4>(text.size()),
                                reinterpret_cast<const OraText *>(key.data()),
                                static_cast<ub4>(key.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
                OCI_SUCCESS)
          << s.text();
    } else if (st == nullptr) {
      ASSERT_EQ(OCIHandleAlloc(s.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
                OCI_SUCCESS);
      ASSERT_EQ(OCIStmtPrepare(st, s.err, reinterpret_cast<const OraText *>(text.data()),
                               static_cast<ub4>(text.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
                OCI_SUCCESS)
          << s.text();
    }
    OCIBind *b1 = nullptr, *b2 = nullptr;
    ASSERT_EQ(OCIBindByPos(st, &b1, s.err, 1, a, sizeof a, SQLT_STR, &ai, nullptr, nullptr, 0,
                           nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByPos(st, &b2, s.err, 2, b, sizeof b, SQLT_STR, &bi, nullptr, nullptr, 0,
                           nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
  };
  auto put = [&]() {
    if (c.cached) {
      ASSERT_EQ(OCIStmtRelease(st, s.err, reinterpret_cast<const OraText *>(key.data()),
                               static_cast<ub4>(key.size()), OCI_DEFAULT),
                OCI_SUCCESS);
      st = nullptr;
    }
  };

  get();
  strcpy(b, c.b_first);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << s.text();
  ASSERT_EQ(OCITransCommit(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS);
  put();
  s.sql("DELETE FROM " + table);
  s.sql("COMMIT");

  create(c.after);
  if (c.in_txn) {
    Stmt open(s);
    ASSERT_EQ(open.prepare("INSERT INTO " + table + " VALUES ('opened')"), OCI_SUCCESS);
    ASSERT_EQ(open.exec(), OCI_SUCCESS) << s.text();
  }
  get();
  strcpy(b, c.b_then);
  bi = 0;
  const sword rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  const std::string why = s.text();
  put();
  if (!c.cached)
    OCIHandleFree(st, OCI_HTYPE_STMT);

  // The server is up: this session, the other and a new one answer.
  OCISvcCtx *o = other();
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(mysql_query(o->mysql, "SELECT 1"), 0)
      << "the server went down: " << mysql_error(o->mysql);
  mysql_free_result(mysql_store_result(o->mysql));
  EXPECT_NE(s.logon(std::get<0>(GetParam())), nullptr);

  ASSERT_EQ(rc, OCI_SUCCESS) << why;
  EXPECT_STREQ(b, c.b_result);
  EXPECT_EQ(bi, 0);
  EXPECT_STREQ(a, "1") << "an IN bind is never written";
  if (*c.stored) {
    const std::vector<std::string> rows =
        s.column("SELECT v FROM " + table + " WHERE v <> 'opened' ORDER BY v");
    EXPECT_EQ(rows, std::vector<std::string>{c.stored});
  }
  ASSERT_EQ(OCITransRollback(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS);
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<std::tuple<Road, Case>> &info)
{
  return std::string(std::get<1>(info.param).name) +
         (std::get<0>(info.param) == Road::Plain ? "_Plain" : "_PrepareExecute");
}

INSTANTIATE_TEST_SUITE_P(Roads, RoutineReplaced,
                         ::testing::Combine(::testing::Values(Road::Plain, Road::PrepareExecute),
                                            ::testing::ValuesIn(kCases)),
                         case_name);

// Cases that need one routine replacement only.
class OneCase : public RoutineReplaced
{};

// A call whose routine was replaced and which then fails in an open
// transaction leaves nothing of its own (the work before it stays), and
// the statement then runs the new routine.
TEST_P(OneCase, FailedCallIsUndone)
{
  create("(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;");
  Stmt st(s);
  const std::string text = "BEGIN " + proc + "(:a, :b); END;";
  ASSERT_EQ(st.prepare(text), OCI_SUCCESS);
  char a[32] = "1", b[32] = "";
  sb2 bi = 0;
  ASSERT_EQ(st.bind(1, a, sizeof a, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &bi), OCI_SUCCESS);
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCITransCommit(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS);
  create(("(a IN VARCHAR2, b IN OUT VARCHAR2) AS BEGIN INSERT INTO " + table +
          " VALUES (b); b := b || a; IF b = 'fail1' THEN SELECT 1 INTO a FROM no_such_table; "
          "END IF; END;")
             .c_str());
  Stmt open(s);
  ASSERT_EQ(open.prepare("INSERT INTO " + table + " VALUES ('opened')"), OCI_SUCCESS);
  ASSERT_EQ(open.exec(), OCI_SUCCESS) << s.text();
  strcpy(b, "fail");
  EXPECT_NE(st.exec(), OCI_SUCCESS);
  EXPECT_EQ(s.column("SELECT v FROM " + table + " ORDER BY v"), std::vector<std::string>{"opened"});
  strcpy(b, "ok");
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
  EXPECT_STREQ(b, "ok1");
  EXPECT_EQ(s.column("SELECT v FROM " + table + " ORDER BY v"),
            (std::vector<std::string>{"ok", "opened"}));
  ASSERT_EQ(OCITransRollback(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS);
}

// A statement prepared after the routine was replaced, on a connection
// that read the routine before: it is prepared with the routine as it is.
TEST_P(OneCase, LaterPrepareSeesTheNewRoutine)
{
  create("(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := a; END;");
  char a[32] = "1", b[32] = "", c3[32] = "";
  sb2 bi = 0, ci = 0;
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("BEGIN " + proc + "(:a, :b); END;"), OCI_SUCCESS) << s.text();
    ASSERT_EQ(st.bind(1, a, sizeof a, SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &bi), OCI_SUCCESS);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(b, "1");
  }
  create(
      "(a IN VARCHAR2, b IN OUT VARCHAR2, c OUT VARCHAR2) AS BEGIN b := b || a; c := 'c' || a; "
      "END;");
  for (const char *text : {"BEGIN {p}(:a, :b, :c); END;", "BEGIN NULL; {p}(:a, :b, :c); END;"}) {
    Stmt st(s);
    ASSERT_EQ(st.prepare(fill(text, proc, table)), OCI_SUCCESS) << s.text();
    ASSERT_EQ(st.bind(1, a, sizeof a, SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &bi), OCI_SUCCESS);
    ASSERT_EQ(st.bind(3, c3, sizeof c3, SQLT_STR, &ci), OCI_SUCCESS);
    strcpy(b, "X");
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << text << ": " << s.text();
    EXPECT_STREQ(b, "X1") << text;
    EXPECT_STREQ(c3, "c1") << text;
  }
}

// The part of a trace before its first execution: what was sent ahead of
// the call (reads of the routine would show here).
std::string before_the_call(const std::string &trace)
{
  const size_t at = trace.find("execute\n");
  return at == std::string::npos ? trace : trace.substr(0, at);
}

// One prepared block executed again in an open transaction while the
// routine is replaced under it, step by step: each call goes out with
// nothing of the routine read before it (the trace up to the execution
// holds no SHOW CREATE and no dictionary query), and what the call itself
// returns shows the routine replaced: it then runs again with the new
// modes, or fails leaving nothing of its own.
TEST_P(OneCase, ReplacedRoutineFoundFromTheCall)
{
  create("(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := 'v' || a; END;");
  Stmt open(s);
  ASSERT_EQ(open.prepare("INSERT INTO " + table + " VALUES ('opened')"), OCI_SUCCESS);
  ASSERT_EQ(open.exec(), OCI_SUCCESS) << s.text();
  Stmt st(s);
  ASSERT_EQ(st.prepare("BEGIN " + proc + "(:a, :b); END;"), OCI_SUCCESS) << s.text();
  char a[32] = "1", b[32] = "";
  sb2 bi = 0;
  ASSERT_EQ(st.bind(1, a, sizeof a, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &bi), OCI_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(b, "v1");
  }
  struct Step {
    const char *name;
    const char *routine;  // the replacement ("": none)
    const char *b_in;
    bool ok;
    const char *a_out, *b_out;
    std::vector<std::string> stored;  // rows the call left
  } steps[] = {
      {"unchanged", "", "", true, "1", "v1", {}},
      {"OUT to IN OUT",
       "(a IN VARCHAR2, b IN OUT VARCHAR2) AS BEGIN b := b || a; END;",
       "X",
       true,
       "1",
       "X1",
       {}},
      {"IN OUT to IN",
       "(a IN VARCHAR2, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;",
       "keep",
       true,
       "1",
       "keep",
       {"keep"}},
      {"IN to OUT",
       "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN b := 'out' || a; END;",
       "old",
       true,
       "1",
       "out1",
       {}},
      {"swapped",
       "(a OUT VARCHAR2, b IN VARCHAR2) AS BEGIN a := 'sw' || b; INSERT INTO {t} VALUES (b); END;",
       "X",
       true,
       "swX",
       "X",
       {"X"}},
      {"argument added",
       "(a IN VARCHAR2, b OUT VARCHAR2, c IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (a); "
       "b := c; END;",
       "X",
       false,
       "1",
       "X",
       {}},
      {"argument removed",
       "(a IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (a); END;",
       "X",
       false,
       "1",
       "X",
       {}},
      {"back",
       "(a IN VARCHAR2, b OUT VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (a); b := 'back' || a; "
       "END;",
       "",
       true,
       "1",
       "back1",
       {"1"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    if (*step.routine)
      create(step.routine);
    strcpy(a, "1");
    strcpy(b, step.b_in);
    bi = 0;
    dvclnt_trace(s.svc->mysql, 1);
    const sword rc = st.exec();
    const std::string why = s.text();
    const std::string trace = dvtest::untagged(dvclnt_trace_text(s.svc->mysql));
    dvclnt_trace(s.svc->mysql, 0);
    EXPECT_EQ(rc == OCI_SUCCESS, step.ok) << why << trace;
    EXPECT_STREQ(a, step.a_out);
    EXPECT_STREQ(b, step.b_out);
    // A statement whose last execution failed on a routine that no longer
    // fits it is prepared anew first.
    const std::string ahead = before_the_call(trace);
    const bool anew = ahead.find("prepare again") != std::string::npos;
    EXPECT_EQ(anew, &step > steps && !(&step)[-1].ok) << trace;
    if (!anew) {
      EXPECT_EQ(ahead.find("SHOW CREATE"), std::string::npos) << trace;
      EXPECT_EQ(ahead.find("information_schema"), std::string::npos) << trace;
      EXPECT_EQ(ahead.find("ALL_ARGUMENTS"), std::string::npos) << trace;
    }
    // Unchanged: the block of the call, its savepoint inside, is all that
    // is sent.
    if (!*step.routine) {
      EXPECT_EQ(trace, "execute\n");
    }
    EXPECT_EQ(s.column("SELECT v FROM " + table + " WHERE v <> 'opened' ORDER BY v"), step.stored);
    EXPECT_EQ(s.column("SELECT v FROM " + table + " WHERE v = 'opened'"),
              std::vector<std::string>{"opened"})
        << "the work before the call stays";
    s.sql("DELETE FROM " + table + " WHERE v <> 'opened'");
  }
  // The server is up for everyone.
  OCISvcCtx *o = other();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(mysql_query(o->mysql, "SELECT 1"), 0) << mysql_error(o->mysql);
  mysql_free_result(mysql_store_result(o->mysql));
  ASSERT_EQ(OCITransRollback(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS);
}

// Another session switches the routine between argument modes as fast as
// it can while one prepared call runs again and again in an open
// transaction: the server stays up, every call that succeeds gives what
// the routine that ran gives, and a call that fails or is run again
// leaves nothing (the rows of the IN version are exactly its calls).
TEST_P(OneCase, ModesSwitchedWhileCalling)
{
  const char *versions[] = {
      "(a IN NUMBER, b OUT VARCHAR2) AS BEGIN b := 'v1:' || a; END;",
      "(a IN NUMBER, b IN VARCHAR2) AS BEGIN INSERT INTO {t} VALUES (b); END;",
      "(a IN NUMBER, b IN OUT VARCHAR2) AS BEGIN b := 'v3:' || a || b; END;",
      "(a OUT NUMBER, b OUT VARCHAR2) AS BEGIN a := 44; b := 'v4'; END;",
      "(a IN NUMBER, b OUT VARCHAR2, c IN NUMBER) AS BEGIN b := 'v5'; END;",
  };
  create(versions[0]);
  OCISvcCtx *o = other();
  ASSERT_NE(o, nullptr);
  Stmt open(s);
  ASSERT_EQ(open.prepare("INSERT INTO " + table + " VALUES ('opened')"), OCI_SUCCESS);
  ASSERT_EQ(open.exec(), OCI_SUCCESS) << s.text();
  Stmt st(s);
  ASSERT_EQ(st.prepare("BEGIN " + proc + "(:a, :b); END;"), OCI_SUCCESS) << s.text();
  sb4 a = 7;
  char b[32];
  sb2 bi = 0;
  ASSERT_EQ(st.bind(1, &a, sizeof a, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &bi), OCI_SUCCESS);

  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  std::thread switcher([&] {
    for (unsigned k = 1; !stop.load(); ++k) {
      const std::string q = "CREATE OR REPLACE PROCEDURE " + proc +
                            fill(versions[k % (sizeof versions / sizeof *versions)], proc, table);
      if (mysql_query(o->mysql, q.c_str()) != 0)
        break;
      ++replaced;
    }
  });
  int calls = 0, failed = 0, kept_in = 0;
  std::string bad;
  for (; calls < 600 && bad.empty(); ++calls) {
    a = 7;
    strcpy(b, "in");
    bi = 0;
    if (st.exec() != OCI_SUCCESS) {
      ++failed;
      // Failed calls leave the binds as they were.
      if (a != 7 || strcmp(b, "in") != 0)
        bad = "a failed call wrote its binds: " + std::to_string(a) + " " + b;
      continue;
    }
    const std::string got = std::to_string(a) + " " + b;
    if (got == "7 in")
      ++kept_in;  // the IN version ran: its row is the only trace
    else if (got != "7 v1:7" && got != "7 v3:7in" && got != "44 v4")
      bad = "call " + std::to_string(calls) + " gave " + got;
  }
  stop = true;
  switcher.join();
  EXPECT_EQ(bad, "");
  EXPECT_GT(replaced.load(), 0);
  // Every row is the IN version's, one per call that ran it.
  EXPECT_EQ(s.column("SELECT COUNT(*) FROM " + table + " WHERE v <> 'opened'"),
            std::vector<std::string>{std::to_string(kept_in)});
  EXPECT_EQ(s.column("SELECT COUNT(*) FROM " + table + " WHERE v <> 'opened' AND v <> 'in'"),
            std::vector<std::string>{"0"});
  ASSERT_EQ(mysql_query(o->mysql, "SELECT 1"), 0)
      << "the server went down: " << mysql_error(o->mysql);
  mysql_free_result(mysql_store_result(o->mysql));
  RecordProperty("calls", calls);
  RecordProperty("failed", failed);
  ASSERT_EQ(OCITransRollback(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Roads, OneCase,
                         ::testing::Combine(::testing::Values(Road::Plain, Road::PrepareExecute),
                                            ::testing::Values(kCases[0])),
                         case_name);

}  // namespace
