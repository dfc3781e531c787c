// PL/SQL BOOLEAN values bound as SQLT_BOL (a C int: 0 false, 1 true), on
// both protocol roads: IN, OUT and IN OUT, by a block's assignment and by
// a procedure's BOOLEAN argument in a block and in a CALL, NULLs included,
// by ordinary binds and through callbacks.
#include <string>
#include <vector>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

class BooleanBinds : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    // flip: IN OUT, negated; mark: OUT from an IN one; pick: an IN
    // BOOLEAN chooses the text given back.
    s.sql("CREATE OR REPLACE PROCEDURE " + flip +
          "(b IN OUT BOOLEAN) AS BEGIN IF b IS NOT NULL THEN b := NOT b; END IF; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + mark +
          "(n IN NUMBER, b OUT BOOLEAN) AS BEGIN IF n IS NULL THEN b := NULL; "
          "ELSE b := n > 0; END IF; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + pick +
          "(b IN BOOLEAN, t OUT VARCHAR2) AS BEGIN IF b IS NULL THEN t := 'null'; "
          "ELSIF b THEN t := 'yes'; ELSE t := 'no'; END IF; END;");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql,
                            {"PROCEDURE IF EXISTS " + flip, "PROCEDURE IF EXISTS " + mark,
                             "PROCEDURE IF EXISTS " + pick});
  }
  std::string ours(const char *sql) const
  {
    return exec_test::own_names(sql, {{"FLIP", flip}, {"MARK", mark}, {"PICK", pick}});
  }

  Session s{GetParam()};
  const std::string flip = exec_test::own_name("BB", "FLIP");
  const std::string mark = exec_test::own_name("BB", "MARK");
  const std::string pick = exec_test::own_name("BB", "PICK");
};

// A BOOLEAN bind's value: -1 for NULL, else the C int.
constexpr int kNull = -1;

// BOOLEAN IN, OUT and IN OUT: an IN value's truth reaches the routine
// (any non-zero int is TRUE) and the bind is left as it was; OUT and IN
// OUT values are written back as a C int whatever the buffer held, NULL
// through the indicator.
TEST_P(BooleanBinds, EveryDirectionAsACInteger)
{
  struct Case {
    const char *sql;   // :b is the BOOLEAN bind; :n an IN number, :t an OUT text
    int in;            // :b's value going in (kNull: NULL)
    int n;             // :n's value
    int want;          // :b's value afterwards
    const char *text;  // :t's value afterwards
  } cases[] = {
      {"BEGIN :b := TRUE; END;", 7, 0, 1, nullptr},
      {"BEGIN :b := FALSE; END;", 7, 0, 0, nullptr},
      {"BEGIN :b := NULL; END;", 1, 0, kNull, nullptr},
      {"BEGIN :b := :n > 2; END;", kNull, 3, 1, nullptr},
      {"BEGIN :b := NOT :b; END;", 1, 0, 0, nullptr},
      {"BEGIN FLIP(:b); END;", 1, 0, 0, nullptr},
      {"BEGIN FLIP(:b); END;", 0, 0, 1, nullptr},
      {"BEGIN FLIP(:b); END;", kNull, 0, kNull, nullptr},
      {"CALL FLIP(:b)", 0, 0, 1, nullptr},
      {"CALL FLIP(:b)", 1, 0, 0, nullptr},
      {"BEGIN MARK(:n, :b); END;", 9, 5, 1, nullptr},
      {"BEGIN MARK(:n, :b); END;", 9, -5, 0, nullptr},
      {"CALL MARK(:n, :b)", 9, 5, 1, nullptr},
      {"CALL MARK(:n, :b)", 9, -5, 0, nullptr},
      {"BEGIN PICK(:b, :t); END;", 1, 0, 1, "yes"},
      {"BEGIN PICK(:b, :t); END;", 42, 0, 42, "yes"},
      {"BEGIN PICK(:b, :t); END;", kNull, 0, kNull, "null"},
      {"CALL PICK(:b, :t)", 0, 0, 0, "no"},
      {"CALL PICK(:b, :t)", 42, 0, 42, "yes"},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql + " in " + std::to_string(c.in));
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
    int b = c.in == kNull ? 5 : c.in;
    sb2 ind = c.in == kNull ? -1 : 0;
    sb4 n = c.n;
    char t[16] = "x";
    OCIBind *bb = nullptr;
    ASSERT_EQ(OCIBindByName(st.st, &bb, s.err, reinterpret_cast<const OraText *>(":b"), -1, &b,
                            sizeof b, SQLT_BOL, &ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
    if (sql.find(":n") != std::string::npos) {
      ASSERT_EQ(st.bind_name(":n", &n, sizeof n, SQLT_INT), OCI_SUCCESS) << s.text();
    }
    if (c.text != nullptr) {
      ASSERT_EQ(st.bind_name(":t", t, sizeof t, SQLT_STR), OCI_SUCCESS) << s.text();
    }
    if (st.exec() != OCI_SUCCESS) {
      ADD_FAILURE() << s.text();
      continue;
    }
    if (c.want == kNull) {
      EXPECT_EQ(ind, -1);
    } else {
      EXPECT_EQ(ind, 0);
      EXPECT_EQ(b, c.want);
    }
    if (c.text != nullptr) {
      EXPECT_STREQ(t, c.text);
    }
  }
}

// A BOOLEAN bound through callbacks: the in-callback's int goes in, the
// OUT value is written as an int into the buffer the out-callback hands
// out.
struct BoolFeed {
  int in = 0;
  sb2 in_ind = 0;
  int out = 77;
  ub4 out_len = 0;
  sb2 out_ind = -9;
  ub2 rcode = 9;
  int in_calls = 0, out_calls = 0;
};

sb4 bool_in(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  BoolFeed &f = *static_cast<BoolFeed *>(ctx);
  ++f.in_calls;
  *bufp = &f.in;
  *alenp = sizeof f.in;
  *piecep = OCI_ONE_PIECE;
  *indp = &f.in_ind;
  return OCI_CONTINUE;
}

sb4 bool_out(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 **alenp, ub1 *piecep, void **indp,
             ub2 **rcodep)
{
  BoolFeed &f = *static_cast<BoolFeed *>(ctx);
  ++f.out_calls;
  f.out_len = sizeof f.out;
  *bufp = &f.out;
  *alenp = &f.out_len;
  *piecep = OCI_ONE_PIECE;
  *indp = &f.out_ind;
  *rcodep = &f.rcode;
  return OCI_CONTINUE;
}

TEST_P(BooleanBinds, ThroughCallbacks)
{
  struct Case {
    const char *sql;
    int in, want;
  } cases[] = {
      {"BEGIN :b := TRUE; END;", 0, 1},
      {"BEGIN FLIP(:b); END;", 1, 0},
      {"CALL FLIP(:b)", 0, 1},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
    BoolFeed f;
    f.in = c.in;
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, sizeof(int), SQLT_BOL, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, s.err, &f, bool_in, &f, bool_out), OCI_SUCCESS);
    if (st.exec() != OCI_SUCCESS) {
      ADD_FAILURE() << s.text();
      continue;
    }
    EXPECT_EQ(f.out_calls, 1);
    EXPECT_EQ(f.out_ind, 0);
    EXPECT_EQ(f.out_len, sizeof(int));
    EXPECT_EQ(f.out, c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, BooleanBinds, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
