// NUMBER values fetched as text read as the Oracle-compatible server writes
// NUMBER: no trailing zeros of the column's scale, no zero before the point.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class NumberText : public ::testing::TestWithParam<Road>
{
protected:
  Session s{GetParam()};
};

TEST_P(NumberText, ScaledNumberReadsWithoutPadding)
{
  const std::string t = std::string("num_text_") + (GetParam() == Road::Plain ? "v1" : "v2");
  s.sql("DROP TABLE IF EXISTS " + t);
  s.sql("CREATE TABLE " + t + " (k INT, v NUMBER(20,6))");
  s.sql("INSERT INTO " + t +
        " VALUES (1, 0), (2, 1.5), (3, -0.5), (4, 100), (5, 123.456789), (6, -1234.5), (7, NULL)");
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT v FROM " + t + " ORDER BY k"), OCI_SUCCESS);
  char v[32];
  sb2 ind = 0;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, v, sizeof v, SQLT_STR, &ind, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  std::vector<std::string> got;
  while (OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS)
    got.push_back(ind == -1 ? "NULL" : v);
  EXPECT_EQ(got, (std::vector<std::string>{"0", "1.5", "-.5", "100", "123.456789", "-1234.5",
                                           "NULL"}));
  s.sql("DROP TABLE " + t);
}

// A decimal whose padded text is longer than the fetch buffer of a number
// column (42 bytes) is still delivered as its short NUMBER text.
TEST_P(NumberText, WideScaleReadsWithoutPadding)
{
  const std::string t = std::string("num_wide_") + (GetParam() == Road::Plain ? "v1" : "v2");
  s.sql("DROP TABLE IF EXISTS " + t);
  s.sql("CREATE TABLE " + t + " (k INT, v NUMBER(65,38))");
  s.sql("INSERT INTO " + t + " VALUES (1, 12345678901.5), (2, -0.25), (3, 1)");
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT v FROM " + t + " ORDER BY k"), OCI_SUCCESS);
  char v[16];
  sb2 ind = 0;
  ub2 rlen = 0;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, v, sizeof v, SQLT_STR, &ind, &rlen, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  std::vector<std::string> got;
  while (OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS) {
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(rlen, strlen(v));
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"12345678901.5", "-.25", "1"}));
  s.sql("DROP TABLE " + t);
}

INSTANTIATE_TEST_SUITE_P(Roads, NumberText, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
