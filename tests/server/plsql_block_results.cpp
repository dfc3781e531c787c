// What a PL/SQL block reports, on both protocol roads: an OUT argument of
// EXECUTE IMMEDIATE comes back or the block is refused before it runs, a
// block run for several iterations delivers each one's values and counts
// the iterations, a value too large for a variable of the block is 06502
// (and one too large for a column stays 12899 / 01438), and a package or
// package routine that does not exist, or a call with the wrong number of
// arguments, is a compile error naming it.
#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

using Ids = std::vector<std::string>;

class BlockResults : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    s.sql("CREATE OR REPLACE TABLE " + T + " (id INT PRIMARY KEY, v VARCHAR2(5), n NUMBER(3))");
    s.sql("CREATE OR REPLACE PROCEDURE " + P +
          "(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a || '!'; END;");
    s.sql("CREATE OR REPLACE PACKAGE " + K +
          " AS PROCEDURE echo(a IN VARCHAR2, o OUT VARCHAR2); END;");
    s.sql("CREATE OR REPLACE PACKAGE BODY " + K +
          " AS PROCEDURE echo(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a; END; END;");
    s.sql("INSERT INTO " + T + " VALUES (1, 'one', 11), (2, 'two', 22), (3, 'three', 33)");
    mysql_commit(s.svc->mysql);
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + T, "PROCEDURE IF EXISTS " + P,
                                           "PACKAGE IF EXISTS " + K});
  }

  // Names of this test and road's own: ctest runs them side by side.
  static std::string own(const char *what) { return exec_test::own_name("BR", what); }
  // Replaces the names P, K and T written in a case by this test's own.
  std::string ours(std::string b) const
  {
    return exec_test::own_names(std::move(b),
                                {{"PK.", K + "."}, {" P(", " " + P + "("}, {" T ", " " + T + " "}});
  }
  Ids ids() { return s.column("SELECT id FROM " + T + " ORDER BY id"); }
  ub4 row_count(Stmt &st)
  {
    ub4 n = 12345;
    EXPECT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_ROW_COUNT, s.err),
              OCI_SUCCESS);
    return n;
  }

  const std::string T = own("T"), P = own("P"), K = own("K");
  Session s{GetParam()};
};

// A text bind: buffer, indicator and length as the program set them.
struct Text {
  char v[16];
  sb2 ind = 0;
  ub2 len = sizeof v;
  explicit Text(const char *text)
  {
    memset(v, '#', sizeof v);
    strcpy(v, text);
  }
  bool same_as(const Text &o) const
  {
    return memcmp(v, o.v, sizeof v) == 0 && ind == o.ind && len == o.len;
  }
};

sword bind_text(Stmt &st, const char *name, Text &t)
{
  OCIBind *b = nullptr;
  return OCIBindByName(st.st, &b, st.ses.err, reinterpret_cast<const OraText *>(name), -1, t.v,
                       sizeof t.v, SQLT_STR, &t.ind, &t.len, nullptr, 0, nullptr, OCI_DEFAULT);
}

// An OUT (or IN OUT) argument of EXECUTE IMMEDIATE: the value the
// statement gives it comes back, beside IN arguments of any kind; a
// statement text whose OUT values the block cannot receive is refused
// before anything of the block runs.
TEST_P(BlockResults, ExecuteImmediateOutArgumentsComeBackOrAreRefused)
{
  struct Case {
    const char *sql;
    const char *want;  // :1 afterwards; NULL: refused, :1 untouched, nothing ran
  } cases[] = {
      {"BEGIN EXECUTE IMMEDIATE 'CALL P(?, ?)' USING 'x', OUT :1; END;", "x!"},
      {"BEGIN EXECUTE IMMEDIATE 'CALL P(?, ?)' USING :2, OUT :1; END;", "in!"},
      {"BEGIN EXECUTE IMMEDIATE 'BEGIN P(:a, :b); END;' USING 'x', OUT :1; END;", "x!"},
      {"BEGIN EXECUTE IMMEDIATE ' begin P(:a, :b); end; ' USING IN 'y', OUT :1; END;", "y!"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); "
       "EXECUTE IMMEDIATE 'BEGIN PK.echo(:a, :b); END;' USING 'k', OUT :1; END;",
       "k"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); "
       "EXECUTE IMMEDIATE 'BEGIN :a := ''z''; END;' USING OUT :1; END;",
       nullptr},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); "
       "EXECUTE IMMEDIATE 'BEGIN P(:a, :b); NULL; END;' USING 'x', OUT :1; END;",
       nullptr},
      {"DECLARE q VARCHAR2(200) := 'CALL P(?, ?)'; BEGIN EXECUTE IMMEDIATE q USING 'v', OUT :1; "
       "END;",
       "v!"},
      {"DECLARE q VARCHAR2(200) := 'BEGIN :a := 1; END;'; BEGIN INSERT INTO T VALUES (9, 'n', "
       "9); EXECUTE IMMEDIATE q USING OUT :1; END;",
       nullptr},
      {"DECLARE q VARCHAR2(200) := ' BEGIN P(:a, :b); END;'; BEGIN INSERT INTO T VALUES (9, 'n', "
       "9); IF 1 = 1 THEN EXECUTE IMMEDIATE q || '' USING 'w', OUT :1; END IF; END;",
       nullptr},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); EXECUTE IMMEDIATE :2 USING 'w', OUT :1; END;",
       nullptr},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    Text o("stale"), in("in");
    const Text was = o;
    ASSERT_EQ(bind_text(st, ":1", o), OCI_SUCCESS);
    if (sql.find(":2") != std::string::npos) {
      ASSERT_EQ(bind_text(st, ":2", in), OCI_SUCCESS);
    }
    const sword rc = st.exec();
    if (c.want == nullptr) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_NE(s.text().find("EXECUTE IMMEDIATE"), std::string::npos) << s.text();
      EXPECT_TRUE(o.same_as(was)) << o.v;
      EXPECT_EQ(ids(), (Ids{"1", "2", "3"}));  // nothing of the block stays
    } else {
      ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
      EXPECT_STREQ(o.v, c.want);
      EXPECT_EQ(o.ind, 0);
    }
    mysql_rollback(s.svc->mysql);
    EXPECT_EQ(ids(), (Ids{"1", "2", "3"}));
  }
}

// SELECT ... INTO a bind variable, run for several iterations: each
// iteration's value arrives in its own slot, whatever the bind's type; the
// row count is the number of iterations run (also for a block without
// binds, which goes as text).
TEST_P(BlockResults, IterationsDeliverEveryValueAndCountOnce)
{
  struct Bound {
    ub2 dty;
    sb4 size;
  } types[] = {{SQLT_VNU, sizeof(OCINumber)},
               {SQLT_INT, sizeof(sb8)},
               {SQLT_FLT, sizeof(double)},
               {SQLT_STR, 8}};
  for (const char *sql : {"BEGIN SELECT n INTO :1 FROM T WHERE id = :2; END;",
                          "BEGIN NULL; SELECT n INTO :1 FROM T WHERE id = :2; END;"}) {
    for (const Bound &b : types) {
      SCOPED_TRACE(std::string(sql) + " dty " + std::to_string(b.dty));
      Stmt st(s);
      ASSERT_EQ(st.prepare(ours(sql)), OCI_SUCCESS);
      unsigned char out[3][sizeof(OCINumber)] = {};
      sb2 ind[3] = {-1, -1, -1};
      sb4 id[3] = {3, 1, 2};
      OCIBind *h = nullptr;
      ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":1", -1, out, b.size, b.dty, ind,
                              nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIBindArrayOfStruct(h, s.err, sizeof out[0], sizeof ind[0], 0, 0), OCI_SUCCESS);
      ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":2", -1, id, sizeof id[0],
                              SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(st.exec(3), OCI_SUCCESS) << s.text();
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ind[i], 0);
        const int want = id[i] * 11;
        if (b.dty == SQLT_VNU) {
          sb8 v = 0;
          ASSERT_EQ(OCINumberToInt(s.err, reinterpret_cast<OCINumber *>(out[i]), sizeof v,
                                   OCI_NUMBER_SIGNED, &v),
                    OCI_SUCCESS);
          EXPECT_EQ(v, want);
        } else if (b.dty == SQLT_INT) {
          sb8 v;
          memcpy(&v, out[i], sizeof v);
          EXPECT_EQ(v, want);
        } else if (b.dty == SQLT_FLT) {
          double v;
          memcpy(&v, out[i], sizeof v);
          EXPECT_EQ(v, want);
        } else {
          EXPECT_STREQ(reinterpret_cast<char *>(out[i]), std::to_string(want).c_str());
        }
      }
      EXPECT_EQ(row_count(st), 3u);
    }
  }
  // The count of iterations, whatever the block does or the road it takes.
  struct Count {
    const char *sql;
    ub4 iters;
  } counts[] = {
      {"BEGIN NULL; END;", 1},
      {"BEGIN NULL; END;", 5},
      {"DECLARE n NUMBER; BEGIN SELECT COUNT(*) INTO n FROM T WHERE id > 0; END;", 4},
      {"BEGIN UPDATE T SET n = n WHERE id < 3; UPDATE T SET n = n WHERE id < 3; END;", 2},
      {"BEGIN :1 := 'v'; END;", 5},
      {"BEGIN P('p', :1); END;", 5},
      {"BEGIN UPDATE T SET n = n WHERE id < 3; :1 := 'w'; END;", 5},
  };
  for (const Count &c : counts) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql + " x" + std::to_string(c.iters));
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    char v[5][8] = {};
    if (sql.find(":1") != std::string::npos) {
      OCIBind *h = nullptr;
      ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":1", -1, v, sizeof v[0], SQLT_STR,
                              nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    ASSERT_EQ(st.exec(c.iters), OCI_SUCCESS) << s.text();
    EXPECT_EQ(row_count(st), c.iters);
  }
  // With batch errors an iteration that failed did not run.
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare(ours("BEGIN INSERT INTO T VALUES (:2, 'b', 1); :1 := 'w'; END;")),
              OCI_SUCCESS);
    char v[3][8] = {};
    sb4 id[3] = {4, 1, 5};
    OCIBind *h = nullptr;
    ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":1", -1, v, sizeof v[0], SQLT_STR,
                            nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByName(st.st, &h, s.err, (const OraText *)":2", -1, id, sizeof id[0], SQLT_INT,
                            nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(st.exec(3, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO) << s.text();
    EXPECT_EQ(row_count(st), 2u);
    EXPECT_EQ(ids(), (Ids{"1", "2", "3", "4", "5"}));
    mysql_rollback(s.svc->mysql);
  }
  // DML keeps the rows it changed.
  Stmt upd(s);
  ASSERT_EQ(upd.prepare("UPDATE " + T + " SET n = n + 0 WHERE id < 3"), OCI_SUCCESS);
  ASSERT_EQ(upd.exec(), OCI_SUCCESS) << s.text();
  EXPECT_EQ(row_count(upd), 2u);
}

// A value too large for a variable of the block (its text length, its
// number's precision, a text that is no number) is 06502, on every road a
// block takes; too large for a column it stays 12899 / 01438 / 01722.
TEST_P(BlockResults, ValueTooLargeForAVariableIs06502)
{
  struct Case {
    const char *sql;
    const char *in;
    sb4 code;
  } cases[] = {
      {"DECLARE v VARCHAR2(3); BEGIN v := :2; END;", "abcdef", 6502},
      {"DECLARE v NUMBER(3); BEGIN v := :2; END;", "12345", 6502},
      {"DECLARE v NUMBER; BEGIN v := :2; END;", "abc", 6502},
      {"DECLARE v VARCHAR2(3); BEGIN v := :2; :1 := v; END;", "abcdef", 6502},
      {"DECLARE v NUMBER(3); BEGIN v := :2; :1 := v; END;", "12345", 6502},
      {"DECLARE v INTEGER; BEGIN SELECT :2 INTO v FROM DUAL; :1 := v; END;", "x1", 6502},
      {"BEGIN INSERT INTO T VALUES (8, :2, 1); END;", "abcdef", 12899},
      {"BEGIN INSERT INTO T VALUES (8, 'a', :2); END;", "12345", 1438},
      {"BEGIN INSERT INTO T VALUES (8, 'a', :2); :1 := 'x'; END;", "12345", 1438},
      {"BEGIN INSERT INTO T VALUES (8, 'a', :2); END;", "abc", 1722},
      {"BEGIN INSERT INTO T VALUES (8, :2, 1); :1 := 'x'; END;", "abcdef", 12899},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    Text o("stale");
    char in[32];
    strcpy(in, c.in);
    const Text was = o;
    if (sql.find(":1") != std::string::npos) {
      ASSERT_EQ(bind_text(st, ":1", o), OCI_SUCCESS);
    }
    ASSERT_EQ(st.bind_name(":2", in, sizeof in, SQLT_STR), OCI_SUCCESS);
    EXPECT_EQ(st.exec(), OCI_ERROR);
    EXPECT_EQ(s.code(), c.code) << s.text();
    if (c.code == 6502) {
      EXPECT_NE(s.text().find("PL/SQL: numeric or value error"), std::string::npos) << s.text();
    } else {
      EXPECT_EQ(s.text().find("at row 0"), std::string::npos) << s.text();
    }
    EXPECT_TRUE(o.same_as(was)) << o.v;
    EXPECT_EQ(ids(), (Ids{"1", "2", "3"}));
  }
}

// A package or package routine that does not exist, or a call with the
// wrong number of arguments, is refused before the block runs with the
// compile error naming it, in a one-call block and in a larger one.
TEST_P(BlockResults, MissingPackageRoutinesAreCompileErrors)
{
  struct Case {
    const char *sql;
    const char *pls;  // the PL/SQL message
  } cases[] = {
      {"BEGIN nopkg_br.p('a', :1); END;", "PLS-00201: identifier 'nopkg_br.p' must be declared"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); nopkg_br.p('a', :1); END;",
       "PLS-00201: identifier 'nopkg_br.p' must be declared"},
      {"BEGIN PK.nosuch('a', :1); END;", "PLS-00302: component 'nosuch' must be declared"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); PK.nosuch('a', :1); END;",
       "PLS-00302: component 'nosuch' must be declared"},
      {"BEGIN PK.echo(:1); END;",
       "PLS-00306: wrong number or types of arguments in call to 'PK.echo'"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); PK.echo('a', 'b', :1); END;",
       "PLS-00306: wrong number or types of arguments in call to 'PK.echo'"},
      {"BEGIN P(:1); END;", "PLS-00306: wrong number or types of arguments in call to '"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); P(:1); END;",
       "PLS-00306: wrong number or types of arguments in call to '"},
      {"BEGIN nosuch_schema_br.nopkg.p(:1); END;",
       "PLS-00201: identifier 'nosuch_schema_br.nopkg.p' must be declared"},
      // Without a bind variable as an argument: the server's refusal named.
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); PK.nosuch('a'); :1 := 'x'; END;",
       "PLS-00302: component 'nosuch' must be declared"},
      {"BEGIN :1 := PK.nosuchf('a'); END;", "PLS-00302: component 'nosuchf' must be declared"},
      {"BEGIN :1 := nopkg_br.f('a'); END;", "PLS-00201: identifier 'nopkg_br.f' must be declared"},
      {"BEGIN INSERT INTO T VALUES (9, 'n', 9); PK.nosuch('a'); END;",
       "PLS-00302: component 'nosuch' must be declared"},
      {"CALL PK.nosuch('a')", "PLS-00302: component 'nosuch' must be declared"},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
    Text o("stale");
    const Text was = o;
    if (sql.find(":1") != std::string::npos) {
      ASSERT_EQ(bind_text(st, ":1", o), OCI_SUCCESS);
    }
    EXPECT_EQ(st.exec(), OCI_ERROR);
    EXPECT_EQ(s.code(), 6550) << s.text();
    EXPECT_NE(s.text().find(ours(c.pls)), std::string::npos) << s.text();
    EXPECT_TRUE(o.same_as(was)) << o.v;
    EXPECT_EQ(ids(), (Ids{"1", "2", "3"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, BlockResults, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
