// OUT and IN OUT parameters of CALL statements on both protocol roads: the
// values land in the application's bind variables, the binds record their
// direction, the dictionary query cannot be steered by a quote in a name,
// and a dictionary answer longer than the bound positions fails.
#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "statements/oci_plsql_out.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

class PlsqlOut : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE PROCEDURE " + proc +
          "(a IN NUMBER, b OUT NUMBER) AS BEGIN b := a * 2; END;");
  }
  void TearDown() override { s.sql("DROP PROCEDURE IF EXISTS " + proc); }

  // A procedure of this test and road's own: ctest runs them side by side.
  const std::string proc = own_name();

  static std::string own_name()
  {
    std::string n = std::string("PW_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : n)
      c = isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(toupper(static_cast<unsigned char>(c))) : '_';
    return n.substr(0, 60);
  }

  Session s{GetParam()};
};

TEST_P(PlsqlOut, OutValueReachesTheBindVariable)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare("call " + proc + "(:a, :b)"), OCI_SUCCESS);
  sb4 in = 21, out = -1;
  sb2 ind = -5;
  ASSERT_EQ(st.bind(1, &in, sizeof in, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, &out, sizeof out, SQLT_INT, &ind), OCI_SUCCESS);
  const sword rc = st.exec();
  EXPECT_EQ(st.st->binds.at(0)->var_info.param_mode, OCI_TYPEPARAM_IN);
  EXPECT_EQ(st.st->binds.at(1)->var_info.param_mode, OCI_TYPEPARAM_OUT);
  ASSERT_NE(st.st->defines.at(1), nullptr);
  EXPECT_EQ(st.st->defines.at(1)->var_info.valuep, static_cast<void *>(&out));
  ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
  EXPECT_EQ(out, 42);
  EXPECT_EQ(ind, 0);

  // Again with another input: the define made for the OUT bind is reused.
  in = 5;
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
  EXPECT_EQ(out, 10);
}

// An OUT parameter bound into an array of structures (value, indicator,
// length and return code side by side): the define made for it takes the
// bind's own distances, so the fetch writes each of them into the
// structure of its row; the value, a NULL (indicator -1) and the next
// structure left alone.  (This server runs no array execution of a
// statement with OUT values, so one row goes through.)
TEST_P(PlsqlOut, OutArrayOfStructsTakesTheBindsDistances)
{
  s.sql("CREATE OR REPLACE PROCEDURE " + proc +
        "S(a IN NUMBER, b OUT VARCHAR2) AS BEGIN IF a < 0 THEN b := NULL; "
        "ELSE b := 'v' || a; END IF; END;");
  struct Out {
    char v[12];
    sb2 ind;
    ub2 len;
    ub2 rc;
  };
  Out out[2];
  memset(out, 0x5A, sizeof out);
  const Out untouched = out[1];
  out[0].v[0] = '\0';
  out[0].len = sizeof out[0].v;  // also read as the IN length on the prepare-execute road
  sb4 in = 7;
  Stmt st(s);
  ASSERT_EQ(st.prepare("call " + proc + "S(:a, :b)"), OCI_SUCCESS);
  ASSERT_EQ(st.bind(1, &in, sizeof in, SQLT_INT), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 2, out[0].v, sizeof out[0].v, SQLT_STR, &out[0].ind,
                         &out[0].len, &out[0].rc, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindArrayOfStruct(b, s.err, sizeof(Out), sizeof(Out), sizeof(Out), sizeof(Out)),
            OCI_SUCCESS);
  sword rc = st.exec();
  const OCIDefine *d = nullptr;
  for (int i = 1; i < 4 && d == nullptr; ++i)
    if (st.st->defines.at(i) != nullptr && st.st->defines.at(i)->var_info.valuep == out[0].v)
      d = st.st->defines.at(i);
  if (rc == OCI_SUCCESS) {
    EXPECT_STREQ(out[0].v, "v7");
    EXPECT_EQ(out[0].ind, 0);
    EXPECT_EQ(out[0].rc, 0);
    in = -1;
    out[0].len = sizeof out[0].v;
    rc = st.exec();
    EXPECT_EQ(out[0].ind, -1) << "NULL is signalled in the row's own structure";
  }
  s.sql("DROP PROCEDURE IF EXISTS " + proc + "S");
  ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
  ASSERT_NE(d, nullptr);
  const ub4 skips[] = {d->var_info.pvskip, d->var_info.indskip, d->var_info.rlskip,
                       d->var_info.rcskip};
  for (ub4 k : skips)
    EXPECT_EQ(k, sizeof(Out));
  EXPECT_EQ(memcmp(&out[1], &untouched, sizeof untouched), 0);
}

// Text values coming back longer than what the caller's buffers held:
// an OUT-only VARCHAR2 without a length starts NULL in the routine whatever
// its buffer holds, so a call in a loop over one buffer gets every result
// whole (not cut to the previous one's length); an IN OUT VARCHAR2 without
// a length comes back whole however short its input; a NUMBER OUT beside
// them keeps its place.  For a standalone procedure and a package's.
TEST_P(PlsqlOut, TextOutValuesComeBackWhole)
{
  const std::string pkg = proc + "_K";
  const char *body = "(a IN NUMBER, b OUT VARCHAR2, c IN OUT VARCHAR2, d OUT NUMBER) AS "
                     "BEGIN b := 'v' || a; c := c || '+' || a; d := a * 2; END;";
  s.sql("CREATE OR REPLACE PROCEDURE " + proc + "T" + body);
  s.sql("CREATE OR REPLACE PACKAGE " + pkg +
        " AS PROCEDURE p(a IN NUMBER, b OUT VARCHAR2, c IN OUT VARCHAR2, d OUT NUMBER); END;");
  s.sql("CREATE OR REPLACE PACKAGE BODY " + pkg + " AS PROCEDURE p" + body + " END;");
  // The server lists no arguments of a package routine: the dictionary
  // fixture's rows stand in for them.
  s.shared_sql("DELETE FROM dict_extra_arguments WHERE package_name = '" + pkg + "'");
  s.shared_sql("INSERT INTO dict_extra_arguments (package_name, object_name, argument_name, position, "
        "data_type, in_out) VALUES ('" + pkg + "', 'P', 'A', 1, 'NUMBER', 'IN'), ('" + pkg +
        "', 'P', 'B', 2, 'VARCHAR2', 'OUT'), ('" + pkg + "', 'P', 'C', 3, 'VARCHAR2', 'INOUT'), ('" +
        pkg + "', 'P', 'D', 4, 'NUMBER', 'OUT')");
  for (const std::string &routine : {proc + "T", pkg + ".p"}) {
    SCOPED_TRACE(routine);
    Stmt st(s);
    ASSERT_EQ(st.prepare("call " + routine + "(:a, :b, :c, :d)"), OCI_SUCCESS);
    sb4 a = 0, d = -1;
    char b[32] = "", c[32] = "";
    sb2 b_ind = -5, c_ind = 0, d_ind = -5;
    ASSERT_EQ(st.bind(1, &a, sizeof a, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &b_ind), OCI_SUCCESS);
    ASSERT_EQ(st.bind(3, c, sizeof c, SQLT_STR, &c_ind), OCI_SUCCESS);
    ASSERT_EQ(st.bind(4, &d, sizeof d, SQLT_INT, &d_ind), OCI_SUCCESS);
    struct Case {
      sb4 a;
      const char *b_before;  // what the OUT buffer holds before the call
      const char *b;
      const char *c_in, *c;  // IN OUT: "" goes in as NULL
    } cases[] = {
        {7, "x", "v7", "in", "in+7"},
        {987, "v7", "v987", "in", "in+987"},  // the previous result, shorter
        {12345, "ninechars", "v12345", "x", "x+12345"},
        {4, "", "v4", "", "+4"},
    };
    for (const Case &k : cases) {
      SCOPED_TRACE(k.a);
      a = k.a;
      strcpy(b, k.b_before);
      strcpy(c, k.c_in);
      ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
      EXPECT_STREQ(b, k.b);
      EXPECT_EQ(b_ind, 0);
      EXPECT_STREQ(c, k.c);
      EXPECT_EQ(c_ind, 0);
      EXPECT_EQ(d, 2 * k.a);
      EXPECT_EQ(d_ind, 0);
    }
  }
  s.shared_sql("DELETE FROM dict_extra_arguments WHERE package_name = '" + pkg + "'");
  s.sql("DROP PACKAGE IF EXISTS " + pkg);
  s.sql("DROP PROCEDURE IF EXISTS " + proc + "T");
}

// Values through a call executed again (its arguments then go through
// user variables): a decimal with all its digits, a double whole, a
// timestamp with its fraction, bytes that are no text, and a long text
// into an IN OUT VARCHAR2 without a length, in and out, each execution.
TEST_P(PlsqlOut, ValuesKeepTheirFormWhenCalledAgain)
{
  s.sql("CREATE OR REPLACE PROCEDURE " + proc +
        "V(n IN OUT NUMBER(38,10), f IN OUT DOUBLE, ts IN OUT TIMESTAMP(6), r IN OUT RAW(16), "
        "t IN OUT VARCHAR2) AS BEGIN n := -n; f := f * 3; ts := ts + INTERVAL 1 DAY; "
        "r := r; t := t || '!'; END;");
  Stmt st(s);
  ASSERT_EQ(st.prepare("BEGIN " + proc + "V(:n, :f, :ts, :r, :t); END;"), OCI_SUCCESS);
  char n[64], t[4100];
  OCIDateTime *ts = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0,
                               nullptr),
            OCI_SUCCESS);
  double f = 0;
  unsigned char r[16];
  ub2 r_len = 0;
  sb2 ind[5] = {0, 0, 0, 0, 0};
  ASSERT_EQ(st.bind(1, n, sizeof n, SQLT_STR, &ind[0]), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, &f, sizeof f, SQLT_BDOUBLE, &ind[1]), OCI_SUCCESS);
  ASSERT_EQ(st.bind(3, &ts, sizeof ts, SQLT_TIMESTAMP, &ind[2]), OCI_SUCCESS);
  OCIBind *rb = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &rb, s.err, 4, r, sizeof r, SQLT_BIN, &ind[3], &r_len, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(st.bind(5, t, sizeof t, SQLT_STR, &ind[4]), OCI_SUCCESS);
  const unsigned char bytes[] = {0x00, 0xFF, 0x80, 0x27, 0x5C, 0x0A};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    strcpy(n, "1234567890123456789012345678.0123456789");
    f = 0.1 + 0.2;
    ASSERT_EQ(OCIDateTimeConstruct(s.env, s.err, ts, 2024, 2, 29, 23, 59, 58, 123456000, nullptr, 0),
              OCI_SUCCESS);
    memcpy(r, bytes, sizeof bytes);
    r_len = sizeof bytes;
    std::string text(3000, 'x');
    text[0] = static_cast<char>(0xC3);  // an é first: characters, not bytes
    text[1] = static_cast<char>(0xA9);
    strcpy(t, text.c_str());
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(n, "-1234567890123456789012345678.0123456789");
    EXPECT_EQ(f, (0.1 + 0.2) * 3);
    sb2 y = 0;
    ub1 mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    ub4 fs = 0;
    ASSERT_EQ(OCIDateTimeGetDate(s.env, s.err, ts, &y, &mo, &d), OCI_SUCCESS);
    ASSERT_EQ(OCIDateTimeGetTime(s.env, s.err, ts, &h, &mi, &sec, &fs), OCI_SUCCESS);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, sec}), std::vector<int>({2024, 3, 1, 23, 59, 58}));
    EXPECT_EQ(fs, 123456000u);
    ASSERT_EQ(r_len, sizeof bytes);
    EXPECT_EQ(memcmp(r, bytes, sizeof bytes), 0);
    EXPECT_EQ(std::string(t), text + "!");
    for (sb2 k : ind)
      EXPECT_EQ(k, 0);
  }
  OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  s.sql("DROP PROCEDURE IF EXISTS " + proc + "V");
}

// A connection asks for a routine's argument modes once; a routine
// replaced on that connection is asked for again: its text argument, OUT
// only at first, is IN OUT afterwards and its value then goes in.  A
// comment before the replacing statement hides nothing.
// What an application leaves in an OUT-only buffer need not be a value (an
// uninitialised NUMBER, a text without its NUL, a date out of any range):
// the call still runs, as block and as CALL, executed twice, and the OUT
// values land; the same garbage bound to an IN argument is refused.
TEST_P(PlsqlOut, GarbageInOutOnlyBuffersIsNotRead)
{
  s.sql("CREATE OR REPLACE PROCEDURE " + proc +
        "G(a OUT NUMBER, b OUT VARCHAR2, d OUT DATE) AS BEGIN a := 42; b := 'out'; "
        "d := DATE '2024-02-29'; END;");
  for (const char *form : {"BEGIN %sG(:a, :b, :d); END;", "CALL %sG(:a, :b, :d)"}) {
    SCOPED_TRACE(form);
    char text[200];
    snprintf(text, sizeof text, form, proc.c_str());
    Stmt st(s);
    ASSERT_EQ(st.prepare(text), OCI_SUCCESS);
    OCINumber a;
    char b[8];
    OCIDate d;
    ASSERT_EQ(st.bind(1, &a, sizeof a, SQLT_VNU), OCI_SUCCESS);
    ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(st.bind(3, &d, sizeof d, SQLT_ODT), OCI_SUCCESS);
    for (int round = 0; round < 2; ++round) {
      memset(&a, 0xFF, sizeof a);
      memset(b, 'x', sizeof b);
      memset(&d, 0xEE, sizeof d);
      ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
      sb4 v = 0;
      EXPECT_EQ(OCINumberToInt(s.err, &a, sizeof v, OCI_NUMBER_SIGNED, &v), OCI_SUCCESS);
      EXPECT_EQ(v, 42);
      EXPECT_STREQ(b, "out");
      EXPECT_EQ(d.OCIDateYYYY, 2024);
    }
  }
  Stmt st(s);
  ASSERT_EQ(st.prepare("call " + proc + "(:a, :b)"), OCI_SUCCESS);
  OCINumber in;
  sb4 out = 0;
  memset(&in, 0xFF, sizeof in);
  ASSERT_EQ(st.bind(1, &in, sizeof in, SQLT_VNU), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, &out, sizeof out, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(st.exec(), OCI_ERROR);
  EXPECT_EQ(s.code(), 1458) << s.text();
  s.sql("DROP PROCEDURE IF EXISTS " + proc + "G");
}

TEST_P(PlsqlOut, ReplacedRoutineIsAskedAgain)
{
  const std::string p = proc + "R";
  s.sql("CREATE OR REPLACE PROCEDURE " + p + "(b OUT VARCHAR2) AS BEGIN b := 'out'; END;");
  const char *in_out = "(b IN OUT VARCHAR2) AS BEGIN b := b || '!'; END;";
  const char *out_only = "(b OUT VARCHAR2) AS BEGIN b := 'out'; END;";
  struct Step {
    const char *lead;     // text before the replacing statement
    const char *replace;  // the routine's new text, or NULL
    const char *want;
  } steps[] = {
      {"", nullptr, "out"},
      {"", in_out, "kept!"},
      {"", out_only, "out"},
      {"# replaced again\n", in_out, "kept!"},
  };
  for (const Step &k : steps) {
    SCOPED_TRACE(std::string(k.lead) + k.want);
    if (k.replace != nullptr)
      s.sql(std::string(k.lead) + "CREATE OR REPLACE PROCEDURE " + p + k.replace);
    Stmt st(s);
    ASSERT_EQ(st.prepare("call " + p + "(:b)"), OCI_SUCCESS);
    char b[16] = "kept";
    ASSERT_EQ(st.bind(1, b, sizeof b, SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(b, k.want);
  }
  s.sql("DROP PROCEDURE IF EXISTS " + p);
}

TEST_P(PlsqlOut, DictionaryRowsBeyondTheBoundPositionsFail)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare("call " + proc + "(:a)"), OCI_SUCCESS);
  sb4 in = 1;
  ASSERT_EQ(st.bind(1, &in, sizeof in, SQLT_INT), OCI_SUCCESS);
  st.st->mysql = s.svc->mysql;  // what the execute attaches before asking
  EXPECT_EQ(OCIStmtGetPLOutParam(st.st, s.err), OCI_ERROR);
  EXPECT_EQ(s.code(), 602);
  EXPECT_EQ(s.text(), "num_param is greater than bind_var_count, num_params:2, bind_var_count:1");
}

TEST_P(PlsqlOut, UnknownProcedureHasNoArguments)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare("call pw_nowhere(:a)"), OCI_SUCCESS);
  sb4 in = 1;
  ASSERT_EQ(st.bind(1, &in, sizeof in, SQLT_INT), OCI_SUCCESS);
  st.st->mysql = s.svc->mysql;  // what the execute attaches before asking
  EXPECT_EQ(OCIStmtGetPLOutParam(st.st, s.err), OCI_ERROR);
  EXPECT_EQ(s.text(), "num_params is zero");
}

TEST_P(PlsqlOut, NamesEnterTheDictionaryQueryAsLiterals)
{
  struct Case {
    const char *name;
    int parts;
    const char *owner, *pkg, *proc;
    const char *condition;  // expected piece of the query
  };
  const Case cases[] = {
      {"one_part", 1, "", "", proc.c_str(), "OWNER=SYS_CONTEXT('USERENV','CURRENT_SCHEMA')"},
      {"two_parts", 2, "", "PKG", "P", "(OWNER='PKG' OR PACKAGE_NAME='PKG')"},
      {"three_parts", 3, "S", "PKG", "P", "OWNER='S' AND PACKAGE_NAME='PKG'"},
      {"quote_in_name", 1, "", "", "P' OR '1'='1", "OWNER=SYS_CONTEXT"},
      {"backslash_quote", 2, "", "X\\' OR 1=1 -- ", "P", "PACKAGE_NAME="},
  };
  for (const Case &c : cases) {
    std::string sql;
    ASSERT_TRUE(dvoci::plout::argument_query(s.svc->mysql, c.parts, c.owner, c.pkg, c.proc, &sql))
        << c.name;
    EXPECT_NE(sql.find(c.condition), std::string::npos) << c.name << ": " << sql;
    // Whatever the name holds, the query stays one well-formed query that
    // finds nothing for a name that does not exist.
    const std::vector<std::string> rows = s.column(sql);
    if (c.proc == proc)
      EXPECT_EQ(rows, (std::vector<std::string>{"IN", "OUT"})) << c.name;
    else
      EXPECT_TRUE(rows.empty()) << c.name << ": " << sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, PlsqlOut, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

// A call executed from row 2 of three bound rows on the prepare-execute
// road (the rows before the offset are not executed): the OUT value, its
// indicator and its length land in row 2's slots, and rows 0 and 1 keep
// theirs; a NULL result is signalled in row 2 as well.
TEST(PlsqlOutRowoff, OutValueLandsInTheExecutedRow)
{
  Session s{Road::PrepareExecute};
  const std::string proc = "PW_OUT_AT_ROWOFF";
  s.sql("CREATE OR REPLACE PROCEDURE " + proc +
        "(a IN NUMBER, b OUT VARCHAR2) AS BEGIN IF a < 0 THEN b := NULL; "
        "ELSE b := 'v' || a; END IF; END;");
  struct Case {
    sb4 in;
    const char *want;  // NULL: a NULL result
  } cases[] = {{25, "v25"}, {-1, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    Stmt st(s);
    ASSERT_EQ(st.prepare("call " + proc + "(:a, :b)"), OCI_SUCCESS);
    sb4 in[3] = {1, 2, c.in};
    // Row 2's text goes out as the IN value of the OUT parameter, and this
    // server sizes a VARCHAR2 parameter by it: empty, it is NULL and
    // leaves the size open.
    char out[3][8] = {"r0", "r1", ""};
    sb2 ind[3] = {7, 7, 7};
    ub2 len[3] = {8, 8, 8};
    OCIBind *b = nullptr;
    ASSERT_EQ(st.bind(1, in, sizeof in[0], SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 2, out, sizeof out[0], SQLT_STR, ind, len, nullptr,
                           0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(3, OCI_DEFAULT, nullptr, 2), OCI_SUCCESS) << s.text();
    for (int i = 0; i < 2; ++i) {
      EXPECT_STREQ(out[i], i == 0 ? "r0" : "r1") << i;
      EXPECT_EQ(ind[i], 7) << i;
      EXPECT_EQ(len[i], 8) << i;
    }
    if (c.want != nullptr) {
      EXPECT_STREQ(out[2], c.want);
      EXPECT_EQ(ind[2], 0);
      EXPECT_EQ(len[2], strlen(c.want));
    } else {
      EXPECT_EQ(ind[2], -1);
    }
  }
  s.sql("DROP PROCEDURE IF EXISTS " + proc);
}


}  // namespace

namespace {

// Values back from PL/SQL blocks, carried over to what this server runs: a
// block that is one procedure call, and one that assigns an expression to
// a bind variable.  Strings, IN OUT values, NULL, dates and numbers, by name
// and by position, executed again with new values.
class PlsqlBlock : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE PROCEDURE " + proc +
          " (n IN NUMBER, d OUT DATE, t IN OUT VARCHAR2(40), m OUT NUMBER(10,2)) AS BEGIN "
          "d := ADD_MONTHS(DATE'2024-01-31', n); t := t || '+' || n; "
          "IF n < 0 THEN m := NULL; ELSE m := n * 1.5; END IF; END;");
  }
  void TearDown() override { s.sql("DROP PROCEDURE IF EXISTS " + proc); }

  static std::string own_name()
  {
    std::string n = std::string("PB_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : n)
      c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n.substr(0, 60);
  }
  const std::string proc = own_name();
  Session s{GetParam()};
};

std::string ymd(const OCIDate &d)
{
  char buf[16];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.OCIDateYYYY, d.OCIDateMM, d.OCIDateDD);
  return buf;
}

TEST_P(PlsqlBlock, ProcedureCallGivesBackEveryKindOfValue)
{
  for (bool by_name : {true, false}) {
    SCOPED_TRACE(by_name ? "by name" : "by position");
    Stmt st(s);
    // Comments and quotes that look like assignments change nothing.
    ASSERT_EQ(st.prepare("BEGIN /* :x := 1; */ " + proc + "(:n, :d, :t, :m); -- :y := 2\nEND;"),
              OCI_SUCCESS);
    sb4 n = 1;
    OCIDate d;
    memset(&d, 0, sizeof d);
    char t[40] = "ab", m[16] = "untouched";
    sb2 d_ind = -5, t_ind = 0, m_ind = -5;
    if (by_name) {
      ASSERT_EQ(st.bind_name(":n", &n, sizeof n, SQLT_INT), OCI_SUCCESS);
      OCIBind *b = nullptr;
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":d", -1, &d, sizeof d, SQLT_ODT,
                              &d_ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":t", -1, t, sizeof t, SQLT_STR,
                              &t_ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":m", -1, m, sizeof m, SQLT_STR,
                              &m_ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    } else {
      ASSERT_EQ(st.bind(1, &n, sizeof n, SQLT_INT), OCI_SUCCESS);
      ASSERT_EQ(st.bind(2, &d, sizeof d, SQLT_ODT, &d_ind), OCI_SUCCESS);
      ASSERT_EQ(st.bind(3, t, sizeof t, SQLT_STR, &t_ind), OCI_SUCCESS);
      ASSERT_EQ(st.bind(4, m, sizeof m, SQLT_STR, &m_ind), OCI_SUCCESS);
    }
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(ymd(d), "2024-02-29");
    EXPECT_EQ(d_ind, 0);
    EXPECT_STREQ(t, "ab+1");
    EXPECT_STREQ(m, "1.5");
    EXPECT_EQ(m_ind, 0);

    n = -2;
    strcpy(t, "x");
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(ymd(d), "2023-11-30");
    EXPECT_STREQ(t, "x+-2");
    EXPECT_EQ(m_ind, -1) << "NULL is signalled by the indicator";
  }
}

TEST_P(PlsqlBlock, AssignmentToABindVariable)
{
  struct Case {
    const char *name, *block;
    const char *want;
  } cases[] = {
      {"out", "BEGIN :r := UPPER(:s) || '-' || (:n * 2); END;", "ABC-8"},
      {"in_out", "BEGIN :s := UPPER(:s) || '-' || (:n * 2); END;", "ABC-8"},
      {"quoted_assign", "begin :r := ':= ' || :s; end", ":= abc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare(c.block), OCI_SUCCESS);
    char r[32] = "untouched", str[32] = "abc";
    sb4 n = 4;
    sb2 r_ind = -5, s_ind = 0;
    OCIBind *b = nullptr;
    const bool has_r = strstr(c.block, ":r") != nullptr;
    if (has_r) {
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":r", -1, r, sizeof r, SQLT_STR,
                              &r_ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":s", -1, str, sizeof str,
                            SQLT_STR, &s_ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    if (strstr(c.block, ":n") != nullptr) {
      ASSERT_EQ(st.bind_name(":n", &n, sizeof n, SQLT_INT), OCI_SUCCESS);
    }
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(has_r ? r : str, c.want);
    EXPECT_EQ(has_r ? r_ind : s_ind, 0);
  }
}

// Blocks of every shape that give a value back in a bind variable:
// declarations (with defaults that read a bind variable), nested blocks,
// conditions, loops, several calls, exception handlers, assignments that
// read what the block assigned.  Each delivers the value the server made,
// or fails before it runs with the OUT bind as it was; never a success
// with a stale value.  :o is bound for output, :i (where the block has
// it) holds "in".  P(a, o) and the package's p copy a to o, PIO(o)
// appends '+' to o.
TEST_P(PlsqlBlock, EveryBlockShapeDeliversOrFails)
{
  const std::string p = proc + "_P", pio = proc + "_IO";
  s.sql("CREATE OR REPLACE PROCEDURE " + p + "(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a; END;");
  s.sql("CREATE OR REPLACE PROCEDURE " + pio + "(o IN OUT VARCHAR2) AS BEGIN o := o || '+'; END;");
  // A package procedure the dictionary lists no arguments of, and a table.
  const std::string pkg = proc + "_K", tab = proc + "_T";
  s.sql("CREATE OR REPLACE PACKAGE " + pkg + " AS PROCEDURE p(a IN VARCHAR2, o OUT VARCHAR2); END;");
  s.sql("CREATE OR REPLACE PACKAGE BODY " + pkg +
        " AS PROCEDURE p(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a; END; END;");
  s.shared_sql("DELETE FROM dict_extra_arguments WHERE package_name = '" + pkg + "'");
  s.sql("CREATE OR REPLACE TABLE " + tab + " (v VARCHAR2(20))");
  struct Case {
    std::string block;
    const char *want;  // NULL: refused, :o untouched
  } cases[] = {
      {"DECLARE v VARCHAR2(20) := 'kl'; BEGIN P(v, :o); END;", "kl"},
      {"DECLARE BEGIN P('de', :o); END;", "de"},
      {"BEGIN NULL; P('nu', :o); END;", "nu"},
      {"BEGIN P('a', :o); P('b', :o); END;", "b"},
      {"BEGIN BEGIN P('nest', :o); END; END;", "nest"},
      {"BEGIN IF 1 = 1 THEN P('if', :o); END IF; END;", "if"},
      {"BEGIN IF 1 = 2 THEN P('no', :o); ELSE P('else', :o); END IF; END", "else"},
      {"DECLARE v VARCHAR2(20); BEGIN v := 'mn'; :o := v; END;", "mn"},
      {"DECLARE v VARCHAR2(20) := :i; BEGIN P(v || '!', :o); END;", "in!"},
      {"BEGIN FOR k IN 1..3 LOOP P('loop' || k, :o); END LOOP; END;", "loop3"},
      {"DECLARE n NUMBER := 0; BEGIN WHILE n < 2 LOOP n := n + 1; END LOOP; "
       "CASE n WHEN 2 THEN P('case', :o); ELSE NULL; END CASE; END;",
       "case"},
      {"DECLARE e EXCEPTION; BEGIN P('before', :o); RAISE e; "
       "EXCEPTION WHEN e THEN P('handled', :o); END;",
       "handled"},
      {"BEGIN P('x', :o); EXCEPTION WHEN OTHERS THEN P('never', :o); END;", "x"},
      {"BEGIN <<lbl>> BEGIN P('label', :o); END lbl; END;", "label"},
      // Assignments that read a value the block assigned before them.
      {"BEGIN :o := 'a'; :o := :o || 'b'; END;", "ab"},
      {"BEGIN :o := :i; :o := :o || '?'; END;", "in?"},
      {"BEGIN :o := 1; NULL; END;", "1"},
      {"DECLARE v VARCHAR2(20); BEGIN SELECT 'se' INTO v FROM DUAL; "
       "SELECT v || 'l' INTO :o FROM DUAL; END;",
       "sel"},
      // INTO lists with local variables; an INTO that names a table.
      {"DECLARE v VARCHAR2(9); BEGIN SELECT 'x', 'into' INTO v, :o FROM DUAL; END;", "into"},
      {"BEGIN DELETE FROM " + tab + "; INSERT INTO " + tab +
           " SELECT :i FROM DUAL; "
           "SELECT v INTO :o FROM " +
           tab + "; END;",
       "in"},
      // A statement run with the bind variable as a USING OUT argument.
      {"BEGIN EXECUTE IMMEDIATE 'CALL P(''ei'', ?)' USING OUT :o; END;", "ei"},
      // A package procedure the dictionary lists no arguments of: its
      // specification gives them.
      {"BEGIN NULL; " + pkg + ".p('pk', :o); END;", "pk"},
      // An IN OUT argument: the bound value goes in.
      {"BEGIN NULL; PIO(:o); END;", "stale+"},
      {"BEGIN PIO(:o); PIO(:o); END;", "stale++"},
      // Quotes, quoted names and comments that look like binds change nothing.
      {"BEGIN /* :o := 'c'; */ P(':o := ''q''', :o); -- :o\nNULL; END;", ":o := 'q'"},
      {"BEGIN \"" + p + "\"('qn', :o); NULL; END;", "qn"},
      // RETURN would leave the block before its values are read.
      {"BEGIN P('r', :o); RETURN; END;", nullptr},
      {"BEGIN :o := 'r'; IF 1 = 1 THEN RETURN; END IF; END;", nullptr},
  };
  for (Case &c : cases) {
    std::string &b = c.block;
    for (size_t at; (at = b.find("PIO(")) != std::string::npos;)
      b.replace(at, 3, pio);
    for (size_t at = 0; (at = b.find(" P(", at)) != std::string::npos; at += p.size())
      b.replace(at + 1, 1, p);
    SCOPED_TRACE(b);
    Stmt st(s);
    ASSERT_EQ(st.prepare(b), OCI_SUCCESS);
    char o[40] = "stale", in[8] = "in";
    sb2 o_ind = -5;
    OCIBind *h = nullptr;
    ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":o", -1, o, sizeof o, SQLT_STR,
                            &o_ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    if (b.find(":i") != std::string::npos) {
      ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":i", -1, in, sizeof in,
                              SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    const sword rc = st.exec();
    if (c.want == nullptr) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_NE(s.text().find("This server returns values into bind variables only from a block "
                              "that is one procedure call or assignments to bind variables: :O "
                              "would be left without its value"),
                std::string::npos)
          << s.text();
      EXPECT_STREQ(o, "stale");
      EXPECT_EQ(o_ind, -5);
    } else {
      ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
      EXPECT_STREQ(o, c.want);
      EXPECT_EQ(o_ind, 0);
      EXPECT_STREQ(in, "in") << "an IN bind variable is not written";
    }
  }
  s.sql("DROP PROCEDURE IF EXISTS " + p);
  s.sql("DROP PROCEDURE IF EXISTS " + pio);
  s.sql("DROP PACKAGE IF EXISTS " + pkg);
  s.sql("DROP TABLE IF EXISTS " + tab);
}

INSTANTIATE_TEST_SUITE_P(Roads, PlsqlBlock, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
