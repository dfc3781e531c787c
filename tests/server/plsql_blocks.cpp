// PL/SQL blocks as an OCI program writes them, on both protocol roads and
// on every road a block takes to this server (one procedure call,
// assignments to bind variables, the block nested in one of the
// library's): a statement is one block, IN binds are never written, a
// failed block leaves nothing of its own, an OUT value too long for its
// bind fails with 06502 and leaves the bind as it was, nothing of a block
// stays in the session, a bind used twice in a call, a routine replaced by
// another session, typed OUT values, array execution, named notation,
// Oracle's "--" comments, and binds the block does not assign.
#include <ctype.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "execute_support.h"
#include "core/oci_pool_handle.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

using Ids = std::vector<std::string>;

class Blocks : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    s.sql("CREATE OR REPLACE TABLE " + T + " (id INT PRIMARY KEY, v VARCHAR2(40))");
    s.sql("CREATE OR REPLACE PROCEDURE " + P +
          "(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a || '!'; END;");
    s.sql("CREATE OR REPLACE PACKAGE " + K +
          " AS PROCEDURE echo(a IN VARCHAR2, o OUT VARCHAR2); END;");
    s.sql("CREATE OR REPLACE PACKAGE BODY " + K +
          " AS PROCEDURE echo(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a; END; END;");
    s.shared_sql("DELETE FROM dict_extra_arguments WHERE package_name = '" + K + "'");
    s.sql("INSERT INTO " + T + " VALUES (1, 'one')");
    mysql_commit(s.svc->mysql);
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + T, "PROCEDURE IF EXISTS " + P,
                                           "PACKAGE IF EXISTS " + K});
  }

  // Names of this test and road's own: ctest runs them side by side.
  static std::string own(const char *what) { return exec_test::own_name("BK", what); }
  // Replaces the names P, K and T written in a case by this test's own.
  std::string ours(std::string b) const
  {
    return exec_test::own_names(
        std::move(b),
        {{"PK.", K + "."}, {" P(", " " + P + "("}, {" T ", " " + T + " "}, {" T(", " " + T + "("}});
  }
  Ids ids() { return s.column("SELECT id FROM " + T + " ORDER BY id"); }

  const std::string T = own("T"), P = own("P"), K = own("K");
  Session s{GetParam()};
};

// A text OUT bind: buffer, indicator and length as the program set them
// (the length: the whole buffer, as bind_out() binds it).
struct Out {
  char v[16];
  sb2 ind;
  ub2 len;
  explicit Out(const char *text, sb2 i = 0)
  {
    memset(v, '#', sizeof v);
    strcpy(v, text);
    ind = i;
    len = sizeof v;
  }
  bool same_as(const Out &o) const
  {
    return memcmp(v, o.v, sizeof v) == 0 && ind == o.ind && len == o.len;
  }
};

// Binds o by name (a block's positions follow the names' first
// appearance, not the numbers in them).
sword bind_out(Stmt &st, const char *name, Out &o, ub2 dty = SQLT_STR, sb4 size = sizeof(Out::v))
{
  OCIBind *b = nullptr;
  o.len = static_cast<ub2>(size);
  return OCIBindByName(st.st, &b, st.ses.err, reinterpret_cast<const OraText *>(name), -1, o.v,
                       size, dty, &o.ind, &o.len, nullptr, 0, nullptr, OCI_DEFAULT);
}

// A statement is one block: anything after the block's final END (but
// blanks, comments and one "/") is refused before anything runs, on every
// road, also without bind variables (a DECLARE block without them goes as
// a text query).
TEST_P(Blocks, TextAfterTheBlockIsRefused)
{
  struct Case {
    const char *sql;
    const char *symbol;  // refused: the symbol the message names; NULL: runs
  } cases[] = {
      {"BEGIN :1 := 'inj'; END; DELETE FROM T WHERE id = 1", "DELETE"},
      {"BEGIN P('inj', :1); END; DELETE FROM T WHERE id = 1", "DELETE"},
      {"DECLARE v VARCHAR2(9); BEGIN v := 'a'; :1 := v; END;\nDELETE FROM T", "DELETE"},
      {"BEGIN NULL; END; DELETE FROM T WHERE id = 1", "DELETE"},
      {"DECLARE n NUMBER; BEGIN NULL; END; DELETE FROM T WHERE id = 1", "DELETE"},
      {"BEGIN :1 := 'x'; END; END;", "END"},
      {"BEGIN :1 := 'x'; END lbl x", "X"},
      {"BEGIN :1 := 'x'; END;\n/\n/", "/"},
      {"BEGIN :1 := 'x';", "end-of-file"},
      {"BEGIN :1 := 'x'; END /* unclosed", "end-of-file"},
      {"BEGIN :1 := 'x'; END", nullptr},
      {"BEGIN :1 := 'x'; END;\n/\n", nullptr},
      {"BEGIN :1 := 'x'; END; -- done\n/* more */ ", nullptr},
      {"BEGIN :1 := CASE WHEN 1 = 1 THEN 'x' END; END;", nullptr},
      {"BEGIN IF 1 = 1 THEN :1 := 'x'; END IF; FOR k IN 1..2 LOOP NULL; END LOOP; END;", nullptr},
      {"DECLARE n NUMBER; BEGIN <<b>> BEGIN NULL; END b; :1 := 'x'; END;\n/", nullptr},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    Out o("stale", -5);
    const Out before = o;
    if (sql.find(":1") != std::string::npos) {
      ASSERT_EQ(bind_out(st, ":1", o), OCI_SUCCESS);
    }
    const sword rc = st.exec();
    if (c.symbol != nullptr) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(s.code(), 6550) << s.text();
      EXPECT_NE(s.text().find(std::string("PLS-00103: Encountered the symbol \"") + c.symbol),
                std::string::npos)
          << s.text();
      EXPECT_TRUE(o.same_as(before));
    } else {
      EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
      EXPECT_STREQ(o.v, "x");
    }
    EXPECT_EQ(ids(), Ids{"1"});
  }
}

// A bind the block only reads is never written, wherever it stands: an IN
// argument of a package procedure (whose modes its specification gives)
// or of a standalone one, a USING argument without OUT, an expression.
// Bound in read-only memory, a write would kill the program: each case
// runs in a child process of its own.
TEST_P(Blocks, InBindsInReadOnlyMemoryAreNotWritten)
{
  static const char kReadOnly[] = "ro";
  struct Case {
    const char *sql;
    const char *want;  // :1 afterwards
  } cases[] = {
      {"BEGIN NULL; PK.echo(:2, :1); END;", "ro"},
      {"BEGIN PK.echo(:2, :1); END;", "ro"},
      {"BEGIN EXECUTE IMMEDIATE 'DELETE FROM T WHERE v = ?' USING :2; :1 := 'u'; END;", "u"},
      {"BEGIN EXECUTE IMMEDIATE 'DELETE FROM T WHERE v = ?' USING IN :2; :1 := 'i'; END;", "i"},
      {"BEGIN NULL; P(:2, :1); END;", "ro!"},
      {"BEGIN P(:2, :1); END;", "ro!"},
      {"BEGIN :1 := :2 || '?'; END;", "ro?"},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      int status = 1;
      {
        Session cs(GetParam());
        Stmt st(cs);
        Out o("");
        OCIBind *b = nullptr;
        if (st.prepare(sql) == OCI_SUCCESS && bind_out(st, ":1", o) == OCI_SUCCESS &&
            OCIBindByName(st.st, &b, cs.err, (const OraText *)":2", -1,
                          const_cast<char *>(kReadOnly), sizeof kReadOnly, SQLT_STR, nullptr,
                          nullptr, nullptr, 0, nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
            st.exec() == OCI_SUCCESS && strcmp(o.v, c.want) == 0)
          status = 0;
        else
          fprintf(stderr, "child: %s [%s]\n", cs.text().c_str(), o.v);
        mysql_rollback(cs.svc->mysql);
      }
      _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// A block that fails after its work (an OUT value too long for its bind,
// a NULL for a bind without indicator) leaves nothing of that work, on
// every road; what the transaction held before it stays, and the OUT bind
// is as it was.
TEST_P(Blocks, FailedBlockLeavesNothingOfItsOwn)
{
  const std::string pl = own("PL"), fl = own("FL");
  s.sql("CREATE OR REPLACE PROCEDURE " + pl + "(o OUT VARCHAR2) AS BEGIN INSERT INTO " + T +
        " VALUES (7, 'p'); o := RPAD('x', 20, 'x'); END;");
  s.sql("CREATE OR REPLACE FUNCTION " + fl + " RETURN VARCHAR2 AS BEGIN INSERT INTO " + T +
        " VALUES (7, 'f'); RETURN RPAD('x', 20, 'x'); END;");
  struct Case {
    std::string sql;
    bool indicator;
    sb4 code;
  } cases[] = {
      {"BEGIN INSERT INTO T VALUES (7, 'b'); :1 := RPAD('x', 20, 'x'); END;", true, 6502},
      {"BEGIN " + pl + "(:1); END;", true, 6502},
      {"BEGIN :1 := " + fl + "(); END;", true, 6502},
      {"BEGIN INSERT INTO T VALUES (7, 'n'); :1 := NULL; END;", false, 1405},
  };
  for (bool before : {false, true}) {
    for (const Case &c : cases) {
      const std::string sql = ours(c.sql);
      SCOPED_TRACE(sql + (before ? " (work before)" : ""));
      if (before) {
        s.sql("INSERT INTO " + T + " VALUES (2, 'two')");
      }
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
      Out o("stale", 0);
      o.len = 10;
      const Out was = o;
      OCIBind *b = nullptr;
      ASSERT_EQ(
          OCIBindByName(st.st, &b, s.err, (const OraText *)":1", -1, o.v, 10, SQLT_STR,
                        c.indicator ? &o.ind : nullptr, &o.len, nullptr, 0, nullptr, OCI_DEFAULT),
          OCI_SUCCESS);
      EXPECT_EQ(st.exec(), OCI_ERROR);
      EXPECT_EQ(s.code(), c.code) << s.text();
      EXPECT_TRUE(o.same_as(was)) << o.v;
      const Ids kept = before ? Ids{"1", "2"} : Ids{"1"};
      EXPECT_EQ(ids(), kept);
      EXPECT_EQ(OCITransCommit(s.svc, s.err, OCI_DEFAULT), OCI_SUCCESS) << s.text();
      EXPECT_EQ(ids(), kept);
      s.sql("DELETE FROM " + T + " WHERE id <> 1");
      mysql_commit(s.svc->mysql);
    }
  }
  // Commit on success commits nothing of a block that failed so.
  Stmt st(s);
  ASSERT_EQ(st.prepare(ours(cases[0].sql)), OCI_SUCCESS);
  Out o("stale");
  ASSERT_EQ(bind_out(st, ":1", o, SQLT_STR, 10), OCI_SUCCESS);
  EXPECT_EQ(st.exec(1, OCI_COMMIT_ON_SUCCESS), OCI_ERROR);
  mysql_rollback(s.svc->mysql);
  EXPECT_EQ(ids(), Ids{"1"});
  s.sql("DROP PROCEDURE IF EXISTS " + pl);
  s.sql("DROP FUNCTION IF EXISTS " + fl);
}

// An OUT value longer than its bind: 06502, the bind as it was (value,
// indicator, length), on every road and for text and fixed-length text;
// the value that just fits is delivered.
TEST_P(Blocks, TooSmallOutBufferGives06502)
{
  const std::string pv = own("PV");
  s.sql("CREATE OR REPLACE PROCEDURE " + pv +
        "(n IN NUMBER, o OUT VARCHAR2) AS BEGIN o := RPAD('v', n, 'v'); END;");
  const std::string roads[] = {
      "BEGIN " + pv + "(:2, :1); END;",
      "BEGIN :1 := RPAD('v', :2, 'v'); END;",
      "BEGIN NULL; :1 := RPAD('v', :2, 'v'); END;",
      "BEGIN NULL; " + pv + "(:2, :1); END;",
  };
  struct Size {
    ub2 dty;
    sb4 n;      // characters of the value
    bool fits;  // into the 10-byte bind
  } sizes[] = {{SQLT_STR, 9, true},
               {SQLT_STR, 10, false},
               {SQLT_STR, 20, false},
               {SQLT_CHR, 10, true},
               {SQLT_CHR, 11, false}};
  for (const std::string &sql : roads) {
    for (const Size &z : sizes) {
      SCOPED_TRACE(sql + " dty " + std::to_string(z.dty) + " n " + std::to_string(z.n));
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
      Out o("untouched", -5);
      sb4 n = z.n;
      ASSERT_EQ(bind_out(st, ":1", o, z.dty, 10), OCI_SUCCESS);
      const Out was = o;
      ASSERT_EQ(st.bind_name(":2", &n, sizeof n, SQLT_INT), OCI_SUCCESS);
      const sword rc = st.exec();
      if (z.fits) {
        EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
        EXPECT_EQ(std::string(o.v, z.n), std::string(z.n, 'v'));
        EXPECT_EQ(o.ind, 0);
        EXPECT_EQ(o.len, z.n);
      } else {
        EXPECT_EQ(rc, OCI_ERROR);
        EXPECT_EQ(s.code(), 6502) << s.text();
        EXPECT_NE(s.text().find("character string buffer too small"), std::string::npos);
        EXPECT_TRUE(o.same_as(was)) << std::string(o.v, sizeof o.v);
      }
    }
  }
  s.sql("DROP PROCEDURE IF EXISTS " + pv);
}

// The session's user variables that hold a value, as name=value lines
// (this server keeps a variable once set; NULL is no value).
std::vector<std::string> user_variables(MYSQL *m)
{
  std::vector<std::string> out;
  EXPECT_EQ(mysql_query(m,
                        "SELECT CONCAT(VARIABLE_NAME, '=', VARIABLE_VALUE) "
                        "FROM information_schema.USER_VARIABLES WHERE VARIABLE_VALUE IS NOT "
                        "NULL ORDER BY 1"),
            0);
  MYSQL_RES *r = mysql_store_result(m);
  while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
    out.push_back(row[0]);
  mysql_free_result(r);
  return out;
}

// Nothing of a block is readable in the session after its statement,
// whether it succeeded or failed, on every road (the IN OUT text of a call
// included); the program's own variables and savepoint of the names the
// library once used are its own.
TEST_P(Blocks, NothingOfABlockStaysInTheSession)
{
  const std::string pio = own("PIO");
  s.sql("CREATE OR REPLACE PROCEDURE " + pio +
        "(o IN OUT VARCHAR2, fail IN NUMBER) AS BEGIN o := o || 'secret'; "
        "IF fail = 1 THEN INSERT INTO " +
        T + " VALUES (1, 'dup'); END IF; END;");
  s.sql("SET @dvclnt_out1 = 'mine', @dvclnt_io1 = 'mine too'");
  s.sql("INSERT INTO " + T + " VALUES (3, 'before')");
  s.sql("SAVEPOINT dvclnt_call");
  s.sql("SAVEPOINT dvclnt_array");
  s.sql("INSERT INTO " + T + " VALUES (4, 'after')");
  const std::vector<std::string> mine = {"dvclnt_io1=mine too", "dvclnt_out1=mine"};
  struct Case {
    std::string sql;
    sb4 fail;  // :2
    bool ok;
  } cases[] = {
      {"BEGIN NULL; :1 := 'secret'; END;", 0, true},
      {"BEGIN :1 := 'secret'; INSERT INTO T VALUES (1, 'dup'); END;", 0, false},
      {"BEGIN IF :2 = 0 THEN :1 := 'secret'; END IF; END;", 0, true},
      {"BEGIN " + pio + "(:1, :2); END;", 0, true},
      {"BEGIN " + pio + "(:1, :2); END;", 1, false},
      {"BEGIN NULL; " + pio + "(:1, :2); END;", 1, false},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    Out o("in");
    sb4 fail = c.fail;
    ASSERT_EQ(bind_out(st, ":1", o), OCI_SUCCESS);
    if (sql.find(":2") != std::string::npos) {
      ASSERT_EQ(st.bind_name(":2", &fail, sizeof fail, SQLT_INT), OCI_SUCCESS);
    }
    EXPECT_EQ(st.exec(), c.ok ? OCI_SUCCESS : OCI_ERROR) << s.text();
    EXPECT_EQ(user_variables(s.svc->mysql), mine);
  }
  // The program's savepoints are its own: rolling back to them undoes
  // what came after them, and only that.
  s.sql("ROLLBACK TO SAVEPOINT dvclnt_array");
  EXPECT_EQ(ids(), (Ids{"1", "3"}));
  s.sql("ROLLBACK TO SAVEPOINT dvclnt_call");
  EXPECT_EQ(ids(), (Ids{"1", "3"}));
  s.sql("DROP PROCEDURE IF EXISTS " + pio);
}

// The next user of a pooled connection finds nothing of the blocks the
// one before ran, also of one that failed.
TEST_P(Blocks, NothingOfABlockPassesToTheNextPoolUser)
{
  OCISPool *pool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(s.env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
            OCI_SUCCESS);
  const auto &db = dvtest::TestDb::get();
  const std::string link = dvtest::test_server_link();
  OraText *name = nullptr;
  ub4 name_len = 0;
  if (GetParam() == Road::PrepareExecute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  ASSERT_EQ(OCISessionPoolCreate(s.env, s.err, pool, &name, &name_len, (const OraText *)link.data(),
                                 (ub4)link.size(), 0, 1, 1, (OraText *)db.user.data(),
                                 (ub4)db.user.size(), (OraText *)db.password.data(),
                                 (ub4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << s.text();
  unsigned long first = 0;
  const char *const blocks[] = {"BEGIN :1 := 'secret'; INSERT INTO T VALUES (1, 'dup'); END;",
                                "BEGIN NULL; :1 := 'secret'; END;", nullptr};
  for (const char *sql : blocks) {
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(OCISessionGet(s.env, s.err, &svc, nullptr, name, name_len, nullptr, 0, nullptr,
                            nullptr, nullptr, OCI_SESSGET_SPOOL),
              OCI_SUCCESS)
        << s.text();
    if (first == 0)
      first = mysql_thread_id(svc->mysql);
    EXPECT_EQ(mysql_thread_id(svc->mysql), first) << "one connection, handed out again";
    EXPECT_EQ(user_variables(svc->mysql), std::vector<std::string>{});
    if (sql != nullptr) {
      Stmt st(s);
      ASSERT_EQ(st.prepare(ours(sql)), OCI_SUCCESS);
      Out o("in");
      ASSERT_EQ(bind_out(st, ":1", o), OCI_SUCCESS);
      st.exec(1, OCI_DEFAULT, svc);
    }
    EXPECT_EQ(OCISessionRelease(svc, s.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS) << s.text();
  }
  unsetenv("DVCLNT_PREPARE_EXECUTE");
  EXPECT_EQ(OCISessionPoolDestroy(pool, s.err, OCI_DEFAULT), OCI_SUCCESS) << s.text();
}

// A bind that is both an IN and an OUT argument of one call goes in with
// its value and comes back with the procedure's.
TEST_P(Blocks, BindUsedTwiceInOneCall)
{
  for (const char *sql : {"BEGIN P(:a, :a); END;", "BEGIN NULL; P(:a, :a); END;",
                          "BEGIN P(:a, :b); P(:b, :a); END;"}) {
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(ours(sql)), OCI_SUCCESS);
    Out a("s"), b("");
    OCIBind *h = nullptr;
    ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":a", -1, a.v, sizeof a.v, SQLT_STR,
                            &a.ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    if (strstr(sql, ":b")) {
      ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":b", -1, b.v, sizeof b.v,
                              SQLT_STR, &b.ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(a.v, strstr(sql, ":b") ? "s!!" : "s!");
    EXPECT_EQ(a.ind, 0);
  }
}

// A routine another session replaces (an OUT argument becoming IN, and
// back) is read anew by the next statement: an IN argument's bind keeps
// its value, an OUT one takes the procedure's.
TEST_P(Blocks, ReplacedRoutineIsReadAgain)
{
  const std::string r = own("R");
  const std::string out_text = "(o OUT VARCHAR2) AS BEGIN o := 'out'; END;";
  const std::string in_text = "(o IN VARCHAR2) AS BEGIN NULL; END;";
  s.sql("CREATE OR REPLACE PROCEDURE " + r + out_text);
  OCISvcCtx *other = s.logon(GetParam());
  ASSERT_NE(other, nullptr);
  for (const std::string &sql : {"BEGIN " + r + "(:o); END;", "BEGIN NULL; " + r + "(:o); END;"}) {
    for (const std::string *text : {&out_text, &in_text, &out_text}) {
      SCOPED_TRACE(sql + " " + *text);
      ASSERT_EQ(mysql_query(other->mysql, ("CREATE OR REPLACE PROCEDURE " + r + *text).c_str()), 0);
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
      Out o("kept");
      ASSERT_EQ(bind_out(st, ":o", o), OCI_SUCCESS);
      ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
      EXPECT_STREQ(o.v, text == &in_text ? "kept" : "out");
      EXPECT_EQ(o.ind, 0);
    }
  }
  s.sql("DROP PROCEDURE IF EXISTS " + r);
}

// DATE, TIMESTAMP and NUMBER OUT values arrive as what they are, into an
// OCIDate, a TIMESTAMP descriptor and an OCINumber, on every road; also
// when the binds go in NULL.
TEST_P(Blocks, DateTimestampAndNumberComeBackTyped)
{
  const std::string pt = own("PT");
  s.sql("CREATE OR REPLACE PROCEDURE " + pt +
        "(d OUT DATE, t OUT TIMESTAMP(6), n OUT NUMBER(10,2)) AS BEGIN d := DATE'2024-02-29'; "
        "t := TIMESTAMP'2024-02-29 13:14:15.123456'; n := 12.5; END;");
  const char *values =
      ":d := DATE'2024-02-29'; :t := TIMESTAMP'2024-02-29 13:14:15.123456'; "
      ":n := 12.5;";
  const std::string roads[] = {
      "BEGIN " + pt + "(:d, :t, :n); END;",
      std::string("BEGIN ") + values + " END;",
      std::string("BEGIN NULL; ") + values + " END;",
      "BEGIN NULL; " + pt + "(:d, :t, :n); END;",
  };
  for (const std::string &sql : roads) {
    for (sb2 in_ind : {(sb2)0, (sb2)-1}) {
      SCOPED_TRACE(sql + (in_ind ? " (NULL in)" : ""));
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
      OCIDate d;
      memset(&d, 0, sizeof d);
      OCIDateSetDate(&d, 2000, 1, 1);
      OCIDateTime *t = nullptr;
      ASSERT_EQ(OCIDescriptorAlloc(s.env, (void **)&t, OCI_DTYPE_TIMESTAMP, 0, nullptr),
                OCI_SUCCESS);
      ASSERT_EQ(OCIDateTimeConstruct(s.env, s.err, t, 2000, 1, 1, 0, 0, 0, 0, nullptr, 0),
                OCI_SUCCESS);
      OCINumber n;
      sb4 one = 1;
      ASSERT_EQ(OCINumberFromInt(s.err, &one, sizeof one, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
      sb2 ind[3] = {in_ind, in_ind, in_ind};
      OCIBind *b = nullptr;
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":d", -1, &d, sizeof d, SQLT_ODT,
                              &ind[0], nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":t", -1, &t, sizeof t,
                              SQLT_TIMESTAMP, &ind[1], nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":n", -1, &n, sizeof n, SQLT_VNU,
                              &ind[2], nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
      EXPECT_EQ(ind[0], 0);
      EXPECT_EQ(ind[1], 0);
      EXPECT_EQ(ind[2], 0);
      sb2 y = 0;
      ub1 mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
      ub4 fs = 0;
      OCIDateGetDate(&d, &y, &mo, &dd);
      EXPECT_EQ(y * 10000 + mo * 100 + dd, 20240229);
      EXPECT_EQ(OCIDateTimeGetDate(s.env, s.err, t, &y, &mo, &dd), OCI_SUCCESS);
      EXPECT_EQ(OCIDateTimeGetTime(s.env, s.err, t, &hh, &mi, &ss, &fs), OCI_SUCCESS);
      EXPECT_EQ(y * 10000 + mo * 100 + dd, 20240229);
      EXPECT_EQ(hh * 10000 + mi * 100 + ss, 131415);
      EXPECT_EQ(fs, 123456000u);
      double real = 0;
      EXPECT_EQ(OCINumberToReal(s.err, &n, sizeof real, &real), OCI_SUCCESS);
      EXPECT_EQ(real, 12.5);
      OCIDescriptorFree(t, OCI_DTYPE_TIMESTAMP);
    }
  }
  s.sql("DROP PROCEDURE IF EXISTS " + pt);
}

// An array execution of a block with OUT binds: each iteration's OUT
// value into its own slot of the bound arrays, on every road; with batch
// errors a failed iteration is recorded, leaves nothing of its own, and
// the others deliver.
TEST_P(Blocks, ArrayExecutionDeliversEveryIteration)
{
  const std::string roads[] = {
      "BEGIN P(:i, :o); END;",
      "BEGIN :o := :i || '!'; END;",
      "BEGIN NULL; P(:i, :o); END;",
      "BEGIN NULL; PK.echo(:i || '!', :o); END;",
      "BEGIN INSERT INTO T VALUES (10 + LENGTH(:i), :i); :o := :i || '!'; END;",
  };
  for (const std::string &road : roads) {
    const std::string sql = ours(road);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    char in[3][8] = {"a", "bb", "ccc"};
    char out[3][8] = {"x", "x", "x"};
    sb2 ind[3] = {-1, -1, -1};
    ub2 len[3] = {8, 8, 8};
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":i", -1, in, sizeof in[0], SQLT_STR,
                            nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":o", -1, out, sizeof out[0],
                            SQLT_STR, ind, len, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(3), OCI_SUCCESS) << s.text();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::string(out[i]), std::string(in[i]) + "!") << i;
      EXPECT_EQ(ind[i], 0) << i;
      EXPECT_EQ(len[i], strlen(in[i]) + 1) << i;
    }
  }
  // Batch errors: iteration 1 runs into a row that is there.
  Stmt st(s);
  ASSERT_EQ(st.prepare(ours(roads[4])), OCI_SUCCESS);
  s.sql("DELETE FROM " + T + " WHERE id > 1");
  s.sql("INSERT INTO " + T + " VALUES (12, 'there')");
  char in[3][8] = {"a", "bb", "ccc"};
  char out[3][8] = {"x", "x", "x"};
  sb2 ind[3] = {0, 0, 0};
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":i", -1, in, sizeof in[0], SQLT_STR,
                          nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":o", -1, out, sizeof out[0], SQLT_STR,
                          ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(st.exec(3, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO) << s.text();
  ub4 errors = 0;
  EXPECT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &errors, nullptr, OCI_ATTR_NUM_DML_ERRORS, s.err),
            OCI_SUCCESS);
  EXPECT_EQ(errors, 1u);
  OCIError *row_err = nullptr;
  ASSERT_EQ(OCIHandleAlloc(s.env, (void **)&row_err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIParamGet(s.err, OCI_HTYPE_ERROR, s.err, (void **)&row_err, 0), OCI_SUCCESS);
  ub4 offset = 99;
  EXPECT_EQ(OCIAttrGet(row_err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, s.err),
            OCI_SUCCESS);
  EXPECT_EQ(offset, 1u);
  EXPECT_STREQ(out[0], "a!");
  EXPECT_STREQ(out[1], "x");
  EXPECT_STREQ(out[2], "ccc!");
  EXPECT_EQ(ids(), (Ids{"1", "11", "12", "13"}));
}

// A procedure argument that is an expression of a bind takes the whole
// value at every execution of the statement, not the length of the first
// one (with and without OUT binds).
TEST_P(Blocks, ExpressionArgumentsTakeTheWholeValueEveryTime)
{
  const std::string pi = own("PI");
  s.sql("CREATE OR REPLACE PROCEDURE " + pi + "(n IN NUMBER, a IN VARCHAR2) AS BEGIN INSERT INTO " +
        T + " VALUES (n, a); END;");
  Stmt call(s), in_only(s);
  ASSERT_EQ(call.prepare(ours("BEGIN P(:i || '!', :o); END;")), OCI_SUCCESS);
  ASSERT_EQ(in_only.prepare("BEGIN " + pi + "(:n, :i || '!'); END;"), OCI_SUCCESS);
  char in[16] = "", o[16] = "";
  sb4 n = 0;
  ASSERT_EQ(call.bind_name(":i", in, sizeof in, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(call.bind_name(":o", o, sizeof o, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(in_only.bind_name(":n", &n, sizeof n, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(in_only.bind_name(":i", in, sizeof in, SQLT_STR), OCI_SUCCESS);
  for (const char *v : {"a", "bbbbbb", "cc"}) {
    SCOPED_TRACE(v);
    strcpy(in, v);
    ++n;
    ASSERT_EQ(call.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(std::string(o), std::string(v) + "!!");
    n += 10;
    ASSERT_EQ(in_only.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(s.column("SELECT v FROM " + T + " WHERE id = " + std::to_string(n)),
              std::vector<std::string>{std::string(v) + "!"});
  }
  s.sql("DROP PROCEDURE IF EXISTS " + pi);
}

// Named notation, and Oracle's comments: "--" opens one also without a
// blank after it.
TEST_P(Blocks, NamedNotationAndComments)
{
  struct Case {
    const char *sql;
    const char *want;  // NULL: refused with 06550
  } cases[] = {
      {"BEGIN P(o => :1, a => 'nm'); END;", "nm!"},
      {"BEGIN NULL; P(a => 'bn', o => :1); END;", "bn!"},
      {"BEGIN P('po', o => :1); END;", "po!"},
      {"BEGIN PK.echo(o => :1, a => 'pk'); END;", "pk"},
      {"BEGIN P(x => 'w', o => :1); END;", nullptr},
      {"BEGIN P(o => :1); END;", nullptr},
      {"BEGIN --:2 := 'c';\n:1 := 'dash'; END;", "dash"},
      {"BEGIN :1 := 'a'--'b'\n; END;", "a"},
      {"BEGIN NULL; --x\n :1 := 'n'; END;", "n"},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    Out o("stale");
    const Out was = o;
    ASSERT_EQ(bind_out(st, ":1", o), OCI_SUCCESS);
    const sword rc = st.exec();
    if (c.want == nullptr) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(s.code(), 6550) << s.text();
      EXPECT_NE(s.text().find("PLS-00306"), std::string::npos) << s.text();
      EXPECT_TRUE(o.same_as(was));
    } else {
      ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
      EXPECT_STREQ(o.v, c.want);
    }
  }
  // A query: "--" ends the expression there.
  Stmt q(s);
  ASSERT_EQ(q.prepare("SELECT 5--3\nFROM DUAL"), OCI_SUCCESS);
  sb4 v = 0;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(q.st, &d, s.err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(q.exec(1), OCI_SUCCESS) << s.text();
  EXPECT_EQ(v, 5);
}

// Every bind of a block is IN OUT: one the block does not assign comes
// back as it went in (value, indicator, length), whatever road the block
// takes, an OUT argument of a call that does not run included; a call
// that runs sets it as the procedure leaves it.
TEST_P(Blocks, UnassignedBindsComeBackAsTheyWentIn)
{
  struct Case {
    const char *sql;
    const char *want;  // NULL: as it went in
  } cases[] = {
      {"BEGIN IF 1 = 2 THEN P('no', :1); END IF; END;", nullptr},
      {"BEGIN IF 1 = 2 THEN :1 := 'no'; END IF; END;", nullptr},
      {"BEGIN IF 1 = 2 THEN PK.echo('no', :1); END IF; END;", nullptr},
      {"BEGIN FOR k IN 1..0 LOOP SELECT 'no' INTO :1 FROM DUAL; END LOOP; END;", nullptr},
      {"BEGIN IF 1 = 2 THEN EXECUTE IMMEDIATE 'CALL P(''no'', ?)' USING OUT :1; END IF; END;",
       nullptr},
      {"BEGIN IF :1 = 'x' THEN NULL; END IF; END;", nullptr},
      {"BEGIN IF 1 = 1 THEN P('yes', :1); END IF; END;", "yes!"},
      {"BEGIN EXECUTE IMMEDIATE 'CALL P(''ei'', ?)' USING OUT :1; END;", "ei!"},
      {"BEGIN P('run', :1); END;", "run!"},
  };
  for (const Case &c : cases) {
    for (bool indicator : {true, false}) {
      const std::string sql = ours(c.sql);
      SCOPED_TRACE(sql + (indicator ? "" : " (no indicator)"));
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
      Out o("UNSET");
      const Out was = o;
      OCIBind *b = nullptr;
      ASSERT_EQ(
          OCIBindByName(st.st, &b, s.err, (const OraText *)":1", -1, o.v, sizeof o.v, SQLT_STR,
                        indicator ? &o.ind : nullptr, &o.len, nullptr, 0, nullptr, OCI_DEFAULT),
          OCI_SUCCESS);
      ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
      if (c.want == nullptr) {
        EXPECT_TRUE(o.same_as(was))
            << std::string(o.v, sizeof o.v) << " ind " << o.ind << " len " << o.len;
      } else {
        EXPECT_STREQ(o.v, c.want);
      }
    }
  }
  // A DATE and a NULL left alone.
  Stmt st(s);
  ASSERT_EQ(st.prepare("BEGIN IF 1 = 2 THEN :d := SYSDATE; :n := 'no'; END IF; END;"), OCI_SUCCESS);
  OCIDate d;
  OCIDateSetDate(&d, 1999, 12, 31);
  OCIDateSetTime(&d, 23, 59, 58);
  const OCIDate d_was = d;
  Out n("", -1);
  ASSERT_EQ(st.bind_name(":d", &d, sizeof d, SQLT_ODT), OCI_SUCCESS);
  ASSERT_EQ(bind_out(st, ":n", n), OCI_SUCCESS);
  const Out n_was = n;
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
  EXPECT_EQ(memcmp(&d, &d_was, sizeof d), 0);
  EXPECT_TRUE(n.same_as(n_was));
}

// A block naming a package routine of a schema that does not exist, with
// a bind variable as its argument, is refused before it runs.
TEST_P(Blocks, UnknownModesAreRefusedBeforeTheBlockRuns)
{
  for (const char *sql : {"BEGIN INSERT INTO T VALUES (5, 'x'); nosuch_schema.nopkg.p(:1); END;",
                          "BEGIN nosuch_schema.nopkg.p(:1); END;"}) {
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(ours(sql)), OCI_SUCCESS);
    Out o("stale");
    ASSERT_EQ(bind_out(st, ":1", o), OCI_SUCCESS);
    const Out was = o;
    EXPECT_EQ(st.exec(), OCI_ERROR);
    EXPECT_EQ(s.code(), 6550) << s.text();
    EXPECT_NE(s.text().find("PLS-00201: identifier 'nosuch_schema.nopkg.p' must be declared"),
              std::string::npos)
        << s.text();
    EXPECT_TRUE(o.same_as(was));
    EXPECT_EQ(ids(), Ids{"1"});
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Blocks, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
