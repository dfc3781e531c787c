// Quoted text read as the server reads it by every scanner of the client
// library, on both protocol roads: strings with doubled quotes and
// backslashes (ordinary characters, no escape), quoted names with doubled
// quotes, comments holding quotes, and placeholders, ':=' and commas inside
// them.  The placeholder names,
// the parameters' directions and the value that comes back show what each
// scanner made of the text: the placeholder scan of every statement, the
// PL/SQL block carry-over, the CALL argument reader and the RETURNING ...
// INTO cut.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clnt_stmt_fixture.h"

namespace {

using dvtest::Binds;
using dvtest::param;
using dvtest::Road;
using dvtest::StmtRoad;

constexpr int IN = DVCLIENT_SP_PARAM_IN, OUT = DVCLIENT_SP_PARAM_OUT;

TEST_P(StmtRoad, QuotedTextIsSkippedAsTheServerReadsIt)
{
  const std::string sfx = v2() ? "2" : "1";
  const std::string t = table("cq_ret");
  sql("CREATE TABLE " + t + " (k VARCHAR2(10), v VARCHAR2(10))");
  // A routine whose quoted name holds a doubled quote, and a plain one.
  const std::string odd = "\"cq_p\"\"x" + sfx + "\"", plain = "cq_q" + sfx;
  const char *body = "(a IN VARCHAR2, o OUT VARCHAR2) AS BEGIN o := a || '!'; END;";
  sql("CREATE OR REPLACE PROCEDURE " + odd + body);
  sql("CREATE OR REPLACE PROCEDURE " + plain + body);
  struct Case {
    std::string sql;
    std::vector<std::string> names;  // the parameters, by first appearance
    std::vector<int> dirs;           // their directions; empty: not looked at
    std::string want;                // the first value of the result
    bool returning;                  // the result is a RETURNING one
  } cases[] = {
      // The placeholder scan.
      {"SELECT 'it''s :x' || :a || \"q\"\"n\" /* it's :z */ FROM (SELECT '\\'' :y' AS \"q\"\"n\" "
       "FROM DUAL) d",
       {":A"}, {IN}, "it's :xp1\\' :y", false},
      {"SELECT `b``q` || ? FROM (SELECT '?''?' AS `b``q` FROM DUAL) d -- ?'\n", {"?"}, {IN},
       "?'?p1", false},
      // The block carry-over: assignments, and any other block.
      {"BEGIN :o := 'it''s := :x' || :a; END;", {":O", ":A"}, {OUT, IN}, "it's := :xp2", false},
      {"DECLARE \"v\"\"w\" VARCHAR2(20) := 'a''b'; BEGIN \"v\"\"w\" := \"v\"\"w\" || :a; "
       ":o := \"v\"\"w\"; /* :z := ' */ END;",
       {":A", ":O"}, {IN, OUT}, "a'bp1", false},
      {"BEGIN NULL; " + plain + "('it''s (:x', :o); END;", {":O"}, {OUT}, "it's (:x!", false},
      // The CALL argument reader: a name with a doubled quote, a string and
      // a comment holding the argument separator.
      {"CALL " + odd + "('it''s, (', ?)", {"?"}, {OUT}, "it's, (!", false},
      {"CALL " + plain + "(/* a, b' */ 'c''', ?)", {"?"}, {OUT}, "c'!", false},
      // The RETURNING ... INTO cut: an INTO inside a string is not the clause.
      {"INSERT INTO " + t + " VALUES (?, 'a''b INTO ?') RETURNING k INTO ?", {"?", "?"}, {},
       "p1", true},
      // A backslash is an ordinary character: it ends no string early and
      // hides no quote.
      {"INSERT INTO " + t + " VALUES (?, 'C:\\') RETURNING v || k INTO ?", {"?", "?"}, {},
       "C:\\p1", true},
      {"CALL " + plain + "('C:\\', ?)", {"?"}, {OUT}, "C:\\!", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    MYSQL_STMT *s = prepare(c.sql);
    ASSERT_EQ(mysql_stmt_param_count(s), c.names.size());
    MYSQL_RES *pm = mysql_stmt_param_metadata(s);
    ASSERT_NE(pm, nullptr);
    const MYSQL_FIELD *pf = mysql_fetch_params(pm);
    for (size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_STREQ(pf[k].name, c.names[k].c_str()) << k;
      if (!c.dirs.empty()) {
        EXPECT_EQ(pf[k].dv_routine_param_inout, c.dirs[k]) << k;
      }
    }
    mysql_free_result(pm);
    std::vector<std::string> vals;
    std::vector<MYSQL_BIND> b;
    for (size_t k = 0; k < c.names.size(); ++k)
      vals.push_back("p" + std::to_string(k + 1));
    for (const std::string &v : vals)
      b.push_back(param(MYSQL_TYPE_VAR_STRING, v.data(), static_cast<unsigned long>(v.size())));
    ASSERT_EQ(mysql_stmt_bind_param(s, b.data()), 0);
    ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
    ASSERT_GE(mysql_stmt_field_count(s), 1u);
    Binds r;
    for (unsigned k = 0; k < mysql_stmt_field_count(s); ++k)
      r.add(MYSQL_TYPE_VAR_STRING, 64);
    ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
    ASSERT_EQ(c.returning ? mysql_stmt_fetch_oracle_buffered_result(s) : fetch(s), 0)
        << mysql_stmt_error(s);
    EXPECT_EQ(r.text(0), c.want);
  }
  sql("DROP PROCEDURE " + odd);
  sql("DROP PROCEDURE " + plain);
}

INSTANTIATE_TEST_SUITE_P(Roads, StmtRoad, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         dvtest::road_name);

}  // namespace
