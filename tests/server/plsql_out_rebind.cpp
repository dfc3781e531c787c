// A statement that calls a procedure with a text OUT or IN OUT argument,
// prepared once and executed again and again with a null-terminated text
// bind and a length array: each execution delivers its own value.  The
// length an execution writes back is no input length for the next one; a
// null-terminated input is read up to its NUL within the bound buffer.
#include <ctype.h>
#include <string.h>

#include <string>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

class OutRebind : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE PROCEDURE " + po +
          "(a IN NUMBER, b OUT VARCHAR2) AS BEGIN b := 'v' || a; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + pio +
          "(a IN NUMBER, b IN OUT VARCHAR2) AS BEGIN b := b || a; END;");
  }
  void TearDown() override
  {
    s.sql("DROP PROCEDURE IF EXISTS " + po);
    s.sql("DROP PROCEDURE IF EXISTS " + pio);
  }

  // Procedures of this road's own: ctest runs the roads side by side.
  static std::string own(const char *tag) { return exec_test::own_name("RB", tag); }

  Session s{GetParam()};
  const std::string po = own("O"), pio = own("IO");
};

TEST_P(OutRebind, EachExecutionDeliversItsOwnValue)
{
  // %s is the procedure; the text bind is the OUT or IN OUT argument.
  const char *forms[] = {
      "BEGIN %s(:2, :1); END;",        // text bind :1, second argument
      "BEGIN %s(:1, :2); END;",        // text bind :2
      "CALL %s(:1, :2)",               // text bind :2
      "BEGIN NULL; %s(:2, :1); END;",  // a larger block
  };
  struct Step {
    sb4 n;
    const char *in;    // IN OUT input (written into the buffer before the execution)
    const char *want;  // the value delivered
  };
  struct Kind {
    bool in_out;
    Step steps[4];
  } kinds[] = {
      // OUT: the buffer keeps what the last execution wrote, length included.
      {false, {{12345, "", "v12345"}, {7, "", "v7"}, {123456789, "", "v123456789"}, {0, "", "v0"}}},
      // IN OUT: an input longer than the value written back before.
      {true,
       {{12345, "x", "x12345"}, {7, "yy", "yy7"}, {1, "zzzzzzzz", "zzzzzzzz1"}, {42, "a", "a42"}}},
  };
  for (const char *form : forms) {
    for (const Kind &k : kinds) {
      const std::string proc = k.in_out ? pio : po;
      std::string sql(form);
      sql.replace(sql.find("%s"), 2, proc);
      const bool text_is_1 = sql.find("(:2, :1)") != std::string::npos;
      SCOPED_TRACE(sql);
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
      char buf[16];
      memset(buf, 0, sizeof buf);
      sb2 ind = 0;
      ub2 alen = sizeof buf;
      ub2 rcode = 0;
      sb4 n = 0;
      OCIBind *bt = nullptr, *bn = nullptr;
      ASSERT_EQ(
          OCIBindByName(st.st, &bt, s.err, (const OraText *)(text_is_1 ? ":1" : ":2"), -1, buf,
                        sizeof buf, SQLT_STR, &ind, &alen, &rcode, 0, nullptr, OCI_DEFAULT),
          OCI_SUCCESS);
      ASSERT_EQ(
          OCIBindByName(st.st, &bn, s.err, (const OraText *)(text_is_1 ? ":2" : ":1"), -1, &n,
                        sizeof n, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
          OCI_SUCCESS);
      for (const Step &step : k.steps) {
        SCOPED_TRACE(std::string(k.in_out ? "IN OUT " : "OUT ") + std::to_string(step.n));
        n = step.n;
        if (k.in_out)
          strcpy(buf, step.in);
        const sword rc = st.exec();
        EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
        if (rc != OCI_SUCCESS)
          break;
        EXPECT_STREQ(buf, step.want);
        EXPECT_EQ(ind, 0);
        EXPECT_EQ(alen, strlen(step.want));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, OutRebind, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
