// Routine names as a driver that quotes every name it creates writes
// them: quoted, unquoted and mixed, with schema and package parts, in CALL
// and in blocks, each with an OUT value, on both protocol roads.  A quoted
// part is its exact spelling, an unquoted one is upper-cased; the plain
// road looks the routine's argument directions up in the dictionary by
// those names (checked in the text of its dictionary query), as string
// literals: a name holding a quote, a dot, a blank or a parenthesis is
// one name, and never part of the query's text.
#include <ctype.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "testdb.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

std::string lower(std::string s)
{
  for (char &c : s)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first letter kept, the others in lower case: a mixed-case spelling.
std::string mixed(const std::string &s) { return s.substr(0, 1) + lower(s.substr(1)); }

class QuotedNames : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE PROCEDURE " + plain + " (a OUT NUMBER) AS BEGIN a := 11; END;");
    s.sql("CREATE OR REPLACE PROCEDURE \"" + mix + "\" (a OUT NUMBER) AS BEGIN a := 22; END;");
    s.sql("CREATE OR REPLACE PROCEDURE \"" + odd + "\" (a OUT NUMBER) AS BEGIN a := 55; END;");
    s.sql("CREATE OR REPLACE PACKAGE " + pkg +
          " AS PROCEDURE p(a OUT NUMBER); PROCEDURE \"pMixed\"(a OUT NUMBER); END;");
    s.sql("CREATE OR REPLACE PACKAGE BODY " + pkg +
          " AS PROCEDURE p(a OUT NUMBER) AS BEGIN a := 33; END; "
          "PROCEDURE \"pMixed\"(a OUT NUMBER) AS BEGIN a := 44; END; END;");
    // The server lists no arguments of package routines: the dictionary
    // fixture's rows stand in for them, spelt as the dictionary keeps them.
    s.shared_sql("DELETE FROM dict_extra_arguments WHERE package_name = '" + pkg + "'");
    s.shared_sql("INSERT INTO dict_extra_arguments (package_name, object_name, argument_name, "
                 "position, data_type, in_out) VALUES ('" +
                 pkg + "', 'P', 'A', 1, 'NUMBER', 'OUT'), ('" + pkg +
                 "', 'pMixed', 'A', 1, 'NUMBER', 'OUT')");
  }
  void TearDown() override
  {
    s.shared_sql("DELETE FROM dict_extra_arguments WHERE package_name = '" + pkg + "'");
    exec_test::drop_objects(s.svc->mysql, {"PACKAGE IF EXISTS " + pkg,
                                           "PROCEDURE IF EXISTS " + plain,
                                           "PROCEDURE IF EXISTS \"" + mix + "\"",
                                           "PROCEDURE IF EXISTS \"" + odd + "\""});
  }

  Session s{GetParam()};
  const std::string schema = dvtest::TestDb::get().db;  // its letters are lower case
  const std::string plain = exec_test::own_name("QN", "P");
  const std::string mix = mixed(exec_test::own_name("QN", "M"));
  // Quote, dot, blank and parenthesis in one name (kept short: a routine
  // name has at most 64 characters).
  const std::string odd = "Qn'o.k (" + std::string(GetParam() == Road::Plain ? "p" : "e");
  const std::string pkg = exec_test::own_name("QN", "K");
};

TEST_P(QuotedNames, EachSpellingReachesItsRoutine)
{
  struct Case {
    std::string sql;
    int want;
    std::string looked_up;  // the routine name of the plain road's dictionary query
  } cases[] = {
      {"CALL " + lower(plain) + "(:0)", 11, plain},
      {"CALL \"" + plain + "\"(:0)", 11, plain},
      {"CALL \"" + mix + "\"(:0)", 22, mix},
      {"CALL " + schema + "." + lower(plain) + "(:0)", 11, plain},
      {"CALL \"" + schema + "\".\"" + mix + "\"(:0)", 22, mix},
      {"CALL " + lower(pkg) + ".p(:0)", 33, "P"},
      {"CALL \"" + pkg + "\".\"P\"(:0)", 33, "P"},
      {"CALL " + lower(pkg) + ".\"pMixed\"(:0)", 44, "pMixed"},
      {"CALL " + schema + "." + pkg + ".P(:0)", 33, "P"},
      {"CALL \"" + schema + "\".\"" + pkg + "\".\"pMixed\" ( :0)", 44, "pMixed"},
      {"CALL \"" + odd + "\"(:0)", 55, odd.substr(0, 2) + "''" + odd.substr(3)},
      {"BEGIN " + lower(plain) + "(:0); END;", 11, ""},
      {"BEGIN \"" + mix + "\"(:0); END;", 22, ""},
      {"BEGIN \"" + schema + "\".\"" + plain + "\"(:0); END;", 11, ""},
      {"BEGIN " + pkg + ".\"pMixed\"(:0); END;", 44, ""},
      {"BEGIN \"" + pkg + "\".p(:0); END;", 33, ""},
      {"BEGIN \"" + odd + "\"(:0); END;", 55, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(c.sql), OCI_SUCCESS) << s.text();
    sb4 out = -1;
    sb2 ind = -5;
    ASSERT_EQ(st.bind(1, &out, sizeof out, SQLT_INT, &ind), OCI_SUCCESS) << s.text();
    dvclnt_trace(s.svc->mysql, 1);
    EXPECT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    const std::string trace = dvclnt_trace_text(s.svc->mysql);
    dvclnt_trace(s.svc->mysql, 0);
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(ind, 0);
    if (GetParam() == Road::Plain && !c.looked_up.empty()) {
      EXPECT_NE(trace.find("OBJECT_NAME='" + c.looked_up + "'"), std::string::npos) << trace;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, QuotedNames, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
