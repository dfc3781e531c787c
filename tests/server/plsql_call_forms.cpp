// Stored-code calls in the forms applications write them, on both
// protocol roads and in every block form (one call, assignments to bind
// variables, a larger block): named and mixed notation over arguments of
// different types, functions with OUT and IN OUT arguments in an
// assignment, bind variables named like the server's own keywords, and
// TO_CHAR of a DATE bind.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

// One bind variable of a case, bound by name: its type, the value it goes
// in with and the value wanted afterwards, both written as text (a date
// "YYYY-MM-DD HH:MI:SS", a number in digits; nullptr going in: NULL;
// nullptr wanted: as it went in; "NULL": a NULL comes back).
struct Var {
  enum Kind { Text, Int, Date } kind;
  const char *name;
  const char *in;
  const char *want;
};

// The values of a case's bind variables, bound by name on one statement.
class Binds
{
public:
  Binds(Stmt &st, const std::vector<Var> &vars) : vars_(vars), slots_(vars.size())
  {
    for (size_t i = 0; i < vars_.size(); ++i) {
      Slot &s = slots_[i];
      const Var &v = vars_[i];
      s.ind = v.in ? 0 : -1;
      void *value = nullptr;
      sb4 size = 0;
      ub2 dty = 0;
      switch (v.kind) {
      case Var::Text:
        snprintf(s.text, sizeof s.text, "%s", v.in ? v.in : "");
        value = s.text;
        size = sizeof s.text;
        dty = SQLT_STR;
        break;
      case Var::Int:
        s.num = v.in ? atoi(v.in) : 0;
        value = &s.num;
        size = sizeof s.num;
        dty = SQLT_INT;
        break;
      case Var::Date: {
        int y = 2000, mo = 1, d = 1, h = 0, mi = 0, se = 0;
        if (v.in)
          sscanf(v.in, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se);
        OCIDateSetDate(&s.date, y, mo, d);
        OCIDateSetTime(&s.date, h, mi, se);
        value = &s.date;
        size = sizeof s.date;
        dty = SQLT_ODT;
        break;
      }
      }
      s.len = static_cast<ub2>(size);
      OCIBind *b = nullptr;
      EXPECT_EQ(OCIBindByName(st.st, &b, st.ses.err, reinterpret_cast<const OraText *>(v.name), -1,
                              value, size, dty, &s.ind, &s.len, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << v.name << ": " << st.ses.text();
    }
  }

  // Variable i's value now, in the form of Var.
  std::string got(size_t i) const
  {
    const Slot &s = slots_[i];
    if (s.ind == -1)
      return "NULL";
    char buf[64];
    switch (vars_[i].kind) {
    case Var::Text: return s.text;
    case Var::Int: return std::to_string(s.num);
    case Var::Date:
      snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", s.date.OCIDateYYYY,
               s.date.OCIDateMM, s.date.OCIDateDD, s.date.OCIDateTime.OCITimeHH,
               s.date.OCIDateTime.OCITimeMI, s.date.OCIDateTime.OCITimeSS);
      return buf;
    }
    return std::string();
  }
  // Every variable as wanted.
  void check() const
  {
    for (size_t i = 0; i < vars_.size(); ++i) {
      const Var &v = vars_[i];
      const char *want = v.want ? v.want : v.in ? v.in : "NULL";
      EXPECT_EQ(got(i), want) << v.name;
    }
  }
  // Sets date variable i for the next execution, and every length back to
  // its buffer's size (an OUT value left the length of its text there).
  void set_date(size_t i, int y, int mo, int d, int h, int mi, int se)
  {
    OCIDateSetDate(&slots_[i].date, y, mo, d);
    OCIDateSetTime(&slots_[i].date, h, mi, se);
    slots_[i].ind = 0;
    for (size_t k = 0; k < slots_.size(); ++k)
      slots_[k].len = static_cast<ub2>(vars_[k].kind == Var::Text  ? sizeof slots_[k].text
                                       : vars_[k].kind == Var::Int ? sizeof slots_[k].num
                                                                   : sizeof slots_[k].date);
  }

private:
  struct Slot {
    char text[64];
    sb4 num = 0;
    OCIDate date;
    sb2 ind = 0;
    ub2 len = 0;
  };
  std::vector<Var> vars_;
  std::vector<Slot> slots_;
};

class CallForms : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    s.sql("CREATE OR REPLACE TABLE " + T + " (id INT PRIMARY KEY, v VARCHAR2(40))");
    s.sql("INSERT INTO " + T + " VALUES (1, 'one')");
    mysql_commit(s.svc->mysql);
    const std::string pa = "(n IN NUMBER, s IN VARCHAR2, d IN DATE, o OUT VARCHAR2)";
    const std::string pa_body =
        " AS BEGIN o := s || '/' || n || '/' || TO_CHAR(d, 'YYYY-MM-DD'); END;";
    const std::string pb = "(n IN NUMBER, o OUT VARCHAR2, r OUT NUMBER, od OUT DATE)";
    const std::string pb_body =
        " AS BEGIN o := 'o' || n; r := n * 2; od := ADD_MONTHS(DATE'2024-01-31', n); END;";
    const std::string fo = "(a IN NUMBER, o OUT VARCHAR2) RETURN NUMBER";
    const std::string fo_body = " AS BEGIN o := 'o' || a; RETURN a + 1; END;";
    const std::string fio = "(a IN NUMBER, io IN OUT VARCHAR2) RETURN VARCHAR2";
    const std::string fio_body = " AS BEGIN io := io || a; RETURN 'r' || a; END;";
    s.sql("CREATE OR REPLACE PROCEDURE " + PA + pa + pa_body);
    s.sql("CREATE OR REPLACE PROCEDURE " + PB + pb + pb_body);
    s.sql("CREATE OR REPLACE PROCEDURE " + PC +
          "(io IN OUT VARCHAR2, n IN NUMBER, o OUT NUMBER) AS BEGIN io := io || '+' || n; "
          "o := n + 1; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + P +
          "(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a || '!'; END;");
    s.sql("CREATE OR REPLACE FUNCTION " + FO + fo + fo_body);
    s.sql("CREATE OR REPLACE FUNCTION " + FIO + fio + fio_body);
    s.sql("CREATE OR REPLACE PACKAGE " + K + " AS PROCEDURE pa" + pa + "; PROCEDURE pb" + pb +
          "; FUNCTION fo" + fo + "; END;");
    s.sql("CREATE OR REPLACE PACKAGE BODY " + K + " AS PROCEDURE pa" + pa + pa_body +
          " PROCEDURE pb" + pb + pb_body + " FUNCTION fo" + fo + fo_body + " END;");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    for (const std::string &d :
         {"TABLE IF EXISTS " + T, "PROCEDURE IF EXISTS " + PA, "PROCEDURE IF EXISTS " + PB,
          "PROCEDURE IF EXISTS " + PC, "PROCEDURE IF EXISTS " + P, "FUNCTION IF EXISTS " + FO,
          "FUNCTION IF EXISTS " + FIO, "PACKAGE IF EXISTS " + K})
      mysql_query(s.svc->mysql, ("DROP " + d).c_str());
  }

  // Names of this test and road's own: ctest runs them side by side.
  static std::string own(const char *what) { return exec_test::own_name("CF", what); }
  // Replaces the names written in a case (PA, PB, PC, P, FO, FIO, PK, T) by
  // this test's own.
  std::string ours(const std::string &b) const
  {
    const std::pair<const char *, std::string> names[] = {{"PA", PA}, {"PB", PB}, {"PC", PC},
                                                          {"P", P},   {"FO", FO}, {"FIO", FIO},
                                                          {"PK", K},  {"T", T}};
    std::string out;
    for (size_t i = 0; i < b.size();) {
      if (isupper(static_cast<unsigned char>(b[i])) && (i == 0 || !isalnum(b[i - 1])) &&
          (i == 0 || b[i - 1] != ':')) {
        size_t j = i;
        while (j < b.size() && (isalnum(static_cast<unsigned char>(b[j])) || b[j] == '_'))
          ++j;
        const std::string w = b.substr(i, j - i);
        bool replaced = false;
        for (const auto &n : names)
          if (w == n.first) {
            out += n.second;
            replaced = true;
          }
        if (!replaced)
          out += w;
        i = j;
        continue;
      }
      out += b[i++];
    }
    return out;
  }

  // Runs sql once with vars bound and checks them.
  void run(const std::string &sql, const std::vector<Var> &vars)
  {
    const std::string text = ours(sql);
    SCOPED_TRACE(text);
    Stmt st(s);
    ASSERT_EQ(st.prepare(text), OCI_SUCCESS) << s.text();
    Binds b(st, vars);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    b.check();
  }

  const std::string T = own("T"), PA = own("PA"), PB = own("PB"), PC = own("PC"), P = own("P"),
                    FO = own("FO"), FIO = own("FIO"), K = own("K");
  Session s{GetParam()};
};

// Every form a one-call block takes: the call alone, in a larger block,
// in a block with declarations.
std::vector<std::string> block_forms(const std::string &call)
{
  return {"BEGIN " + call + "; END;", "BEGIN NULL; " + call + "; END;",
          "DECLARE n NUMBER; BEGIN n := 1; " + call + "; END;"};
}

// Named and mixed notation: each argument reaches its own parameter, with
// binds of NUMBER, VARCHAR2 and DATE in any order, OUT ones among them.
TEST_P(CallForms, NamedAndMixedNotationOverMixedTypes)
{
  const std::vector<Var> pb = {{Var::Int, ":n", "1", nullptr},
                               {Var::Int, ":r", "0", "2"},
                               {Var::Text, ":o", "x", "o1"},
                               {Var::Date, ":od", "2000-01-01 00:00:00", "2024-02-29 00:00:00"}};
  const std::vector<Var> pa = {{Var::Int, ":a", "7", nullptr},
                               {Var::Text, ":s", "s", nullptr},
                               {Var::Date, ":d", "2024-03-01 10:11:12", nullptr},
                               {Var::Text, ":o", "x", "s/7/2024-03-01"}};
  const std::vector<Var> pc = {
      {Var::Int, ":o", "0", "4"}, {Var::Int, ":n", "3", nullptr}, {Var::Text, ":io", "ab", "ab+3"}};
  struct Case {
    const char *call;
    const std::vector<Var> &vars;
  } cases[] = {
      {"PB(r => :r, o => :o, n => :n, od => :od)", pb},
      {"PB(od => :od, n => :n, r => :r, o => :o)", pb},
      {"PB(:n, r => :r, od => :od, o => :o)", pb},
      {"PK.pb(r => :r, od => :od, o => :o, n => :n)", pb},
      {"PA(:a, :s, :d, o => :o)", pa},
      {"PA(o => :o, d => :d, s => :s, n => :a)", pa},
      {"PA(:a, d => :d, o => :o, s => :s)", pa},
      {"PK.pa(:a, :s, o => :o, d => :d)", pa},
      {"PC(o => :o, n => :n, io => :io)", pc},
  };
  for (const Case &c : cases)
    for (const std::string &sql : block_forms(c.call))
      run(sql, c.vars);

  // An array execution: each row's values in that row's slots.
  for (const std::string &sql : block_forms("PB(r => :r, o => :o, n => :n, od => :od)")) {
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(ours(sql)), OCI_SUCCESS);
    sb4 r[3] = {0, 0, 0}, n[3] = {1, 2, 3};
    char o[3][8] = {"x", "x", "x"};
    OCIDate od[3];
    for (OCIDate &d : od) {
      OCIDateSetDate(&d, 2000, 1, 1);
      OCIDateSetTime(&d, 0, 0, 0);
    }
    ASSERT_EQ(st.bind_name(":r", r, sizeof r[0], SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(st.bind_name(":o", o, sizeof o[0], SQLT_STR), OCI_SUCCESS);
    ASSERT_EQ(st.bind_name(":n", n, sizeof n[0], SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(st.bind_name(":od", od, sizeof od[0], SQLT_ODT), OCI_SUCCESS);
    ASSERT_EQ(st.exec(3), OCI_SUCCESS) << s.text();
    const char *days[3] = {"2024-02-29", "2024-03-31", "2024-04-30"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r[i], 2 * n[i]) << i;
      EXPECT_EQ(std::string(o[i]), "o" + std::to_string(n[i])) << i;
      char ymd[16];
      snprintf(ymd, sizeof ymd, "%04d-%02d-%02d", od[i].OCIDateYYYY, od[i].OCIDateMM,
               od[i].OCIDateDD);
      EXPECT_STREQ(ymd, days[i]) << i;
    }
  }
}

// A function with OUT or IN OUT arguments assigned to a bind variable:
// its value and its OUT arguments come back, standalone or in a package,
// alone or among other assignments, by position or by name.
TEST_P(CallForms, FunctionWithOutArgumentsInAnAssignment)
{
  const std::vector<Var> fo = {
      {Var::Int, ":a", "4", nullptr}, {Var::Int, ":r", "0", "5"}, {Var::Text, ":o", "x", "o4"}};
  const std::vector<Var> fo_plus = {
      {Var::Int, ":a", "4", nullptr}, {Var::Int, ":r", "0", "6"}, {Var::Text, ":o", "x", "o4"}};
  const std::vector<Var> fio = {{Var::Int, ":a", "4", nullptr},
                                {Var::Text, ":t", "x", "r4"},
                                {Var::Text, ":io", "in", "in4"}};
  const std::vector<Var> two = {{Var::Text, ":s", "x", "pre"},
                                {Var::Int, ":a", "4", nullptr},
                                {Var::Int, ":r", "0", "5"},
                                {Var::Text, ":o", "x", "o4"}};
  struct Case {
    const char *sql;
    const std::vector<Var> &vars;
  } cases[] = {
      {"BEGIN :r := FO(:a, :o); END;", fo},
      {"BEGIN :r := PK.fo(:a, :o); END;", fo},
      {"BEGIN :r := FO(o => :o, a => :a); END;", fo},
      {"BEGIN :r := FO(:a, :o) + 1; END;", fo_plus},
      {"BEGIN :t := FIO(:a, :io); END;", fio},
      {"BEGIN :s := 'pre'; :r := FO(:a, :o); END;", two},
      {"BEGIN NULL; :r := FO(:a, :o); END;", fo},
  };
  for (const Case &c : cases)
    run(c.sql, c.vars);

  // An array execution, and the statement executed again.
  Stmt st(s);
  ASSERT_EQ(st.prepare(ours("BEGIN :r := FO(:a, :o); END;")), OCI_SUCCESS);
  sb4 a[3] = {1, 2, 3};
  char r[3][8] = {"x", "x", "x"}, o[3][8] = {"x", "x", "x"};
  ASSERT_EQ(st.bind_name(":r", r, sizeof r[0], SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(st.bind_name(":a", a, sizeof a[0], SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(st.bind_name(":o", o, sizeof o[0], SQLT_STR), OCI_SUCCESS);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(st.exec(3), OCI_SUCCESS) << s.text();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::string(r[i]), std::to_string(a[i] + 1)) << i;
      EXPECT_EQ(std::string(o[i]), "o" + std::to_string(a[i])) << i;
      a[i] += 10;
    }
  }
}

// Bind variables named like words the server reads as its own: every
// block form runs with them, and a block that only reads them too.
TEST_P(CallForms, KeywordLikeBindNames)
{
  const std::pair<const char *, const char *> names[] = {
      {":key", ":limit"}, {":read", ":range"}, {":interval", ":out"}, {":signal", ":div"}};
  for (const auto &n : names) {
    const std::string in = n.first, out = n.second;
    const std::vector<Var> vars = {{Var::Text, n.first, "in", nullptr},
                                   {Var::Text, n.second, "x", "in!"}};
    for (const std::string &sql :
         {"BEGIN P(" + in + ", " + out + "); END;", "BEGIN " + out + " := " + in + " || '!'; END;",
          "BEGIN NULL; P(" + in + ", " + out + "); END;",
          "BEGIN IF " + in + " IS NOT NULL THEN " + out + " := " + in + " || '!'; END IF; END;",
          "DECLARE v VARCHAR2(20); BEGIN v := " + in + "; " + out + " := v || '!'; END;"})
      run(sql, vars);
    // Read only: the block runs as it is written.
    const std::string upd = "BEGIN UPDATE T SET v = " + in + " || " + out + " WHERE id = 1; END;";
    run(upd, {{Var::Text, n.first, "a", nullptr}, {Var::Text, n.second, "b", nullptr}});
    EXPECT_EQ(s.column("SELECT v FROM " + T + " WHERE id = 1"), std::vector<std::string>{"ab"});
  }
}

// TO_CHAR of a DATE bind, assigned to a bind variable or used in a
// statement of the block; executed again with another date, and with a
// NULL one.
TEST_P(CallForms, ToCharOfADateBind)
{
  const char *fmt = "'YYYY-MM-DD HH24:MI:SS'";
  const std::string cases[] = {
      std::string("BEGIN :t := TO_CHAR(:d, ") + fmt + "); END;",
      std::string("BEGIN NULL; :t := TO_CHAR(:d, ") + fmt + "); END;",
      std::string("BEGIN :t := TO_CHAR(:d, ") + fmt + "); :u := 'u'; END;",
      std::string("BEGIN IF :d IS NOT NULL THEN :t := TO_CHAR(:d, ") + fmt +
          "); ELSE :t := NULL; END IF; END;",
  };
  auto twice = [&](const std::string &sql) {
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    std::vector<Var> vars = {{Var::Date, ":d", "2024-02-29 13:14:15", nullptr},
                             {Var::Text, ":t", "x", "2024-02-29 13:14:15"}};
    if (sql.find(":u") != std::string::npos)
      vars.push_back({Var::Text, ":u", "x", "u"});
    Binds b(st, vars);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    b.check();
    b.set_date(0, 1999, 12, 31, 23, 59, 58);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(b.got(1), "1999-12-31 23:59:58");
  };
  for (const std::string &sql : cases)
    twice(sql);
  // A NULL for the date.
  run(std::string("BEGIN :t := TO_CHAR(:d, ") + fmt + "); END;",
      {{Var::Date, ":d", nullptr, nullptr}, {Var::Text, ":t", "x", "NULL"}});
  // In a statement of a block that gives nothing back.
  run("BEGIN UPDATE T SET v = TO_CHAR(:d, 'YYYY-MM-DD') WHERE id = 1; END;",
      {{Var::Date, ":d", "2024-02-29 13:14:15", nullptr}});
  EXPECT_EQ(s.column("SELECT v FROM " + T + " WHERE id = 1"),
            std::vector<std::string>{"2024-02-29"});
}

INSTANTIATE_TEST_SUITE_P(Roads, CallForms, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
