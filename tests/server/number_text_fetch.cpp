// NUMBER values fetched as text read as the Oracle-compatible server writes
// NUMBER: no trailing zeros of the column's scale, no zero before the point.
// A NUMBER column without precision (a binary double on this server), a
// FLOAT column and OUT values of such types read as text the same way:
// the number's 15 (double) or 6 (float) significant digits.
#include <math.h>
#include <stdlib.h>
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

struct BinaryRow {
  const char *d;       // NUMBER literal (a double on this server), or NULL
  const char *f;       // FLOAT literal, or NULL
  const char *d_text;  // the text expected, or "" where only the read-back is checked
  const char *f_text;
};

// clang-format off
const BinaryRow kBinaryRows[] = {
    {"3", "3", "3", "3"},
    {"0.125", "0.125", ".125", ".125"},
    {"1234.5678", "1234.5678", "1234.5678", "1234.57"},
    {"0.00001", "0.00001", ".00001", ".00001"},
    {"123456789.123456", "123456789.123456", "123456789.123456", "123457000"},
    {"-2.5e-7", "-2.5e-7", "-.00000025", "-.00000025"},
    {"1e300", "1e30", "1E+300", "1000000000000000000000000000000"},
    {"-1e300", "-3.4e38", "-1E+300", "-340000000000000000000000000000000000000"},
    {"1e-300", "1.17549e-38", "1E-300", "1.17549E-38"},
    {"-3", "-3", "-3", "-3"},
    {"0", "0", "0", "0"},
    {"0.1", "0.1", ".1", ".1"},
    {"-1234567890123.45", "-1234567.875", "-1234567890123.45", "-1234570"},
    {"0.6666666666666666", "0.6666667", ".666666666666667", ".666667"},
    {"1e39", "1e-38", "1000000000000000000000000000000000000000", ".00000000000000000000000000000000000001"},
    {"1e40", "7", "1E+40", "7"},
    {"1.5e-39", "-0.5", "1.5E-39", "-.5"},
    {"9007199254740993", "16777217", "9007199254740990", "16777200"},
    {"2.2250738585072014e-308", "1.5", "", "1.5"},
    {"1.234567890123456e308", "2.5e-3", "1.23456789012346E+308", ".0025"},
    {"-98765.4321e-20", "-98765.4321", "", ""},
};
// clang-format on

// A NUMBER column without precision (a double here) and a FLOAT column read
// into each text define type give the number's text; each text reads back
// as the stored value to 15 (6) significant digits.
TEST_P(NumberText, BinaryColumnsReadAsTheirNumberText)
{
  const std::string t = std::string("num_bin_") + (GetParam() == Road::Plain ? "v1" : "v2");
  s.sql("DROP TABLE IF EXISTS " + t);
  s.sql("CREATE TABLE " + t + " (k INT, d NUMBER, f FLOAT)");
  const size_t n = sizeof kBinaryRows / sizeof kBinaryRows[0];
  for (size_t i = 0; i < n; ++i)
    s.sql("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + kBinaryRows[i].d + ", " +
          kBinaryRows[i].f + ")");
  ASSERT_EQ(s.column("SELECT DATA_TYPE FROM information_schema.columns WHERE table_schema = "
                     "DATABASE() AND table_name = '" + t + "' ORDER BY ordinal_position"),
            (std::vector<std::string>{"int", "double", "float"}));

  for (ub2 dty : {SQLT_CHR, SQLT_STR, SQLT_AFC, SQLT_AVC}) {
    SCOPED_TRACE("define type " + std::to_string(dty));
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT d, f, d, f FROM " + t + " ORDER BY k"), OCI_SUCCESS);
    char text[2][48];
    sb2 ind[2] = {0, 0};
    ub2 rlen[2] = {0, 0};
    double stored[2] = {0, 0};
    OCIDefine *d = nullptr;
    for (ub4 c = 0; c < 2; ++c) {
      ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, c + 1, text[c], sizeof text[c], dty, &ind[c],
                               &rlen[c], nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, c + 3, &stored[c], sizeof stored[c],
                               SQLT_BDOUBLE, nullptr, nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
          << s.text();
      for (int c = 0; c < 2; ++c) {
        const char *want = c == 0 ? kBinaryRows[i].d_text : kBinaryRows[i].f_text;
        SCOPED_TRACE(std::string(c == 0 ? kBinaryRows[i].d : kBinaryRows[i].f));
        EXPECT_EQ(ind[c], 0);
        const std::string got(text[c], rlen[c]);
        if (dty == SQLT_STR || dty == SQLT_AVC) {
          EXPECT_EQ(text[c][rlen[c]], '\0');
        }
        if (*want != '\0') {
          EXPECT_EQ(got, want);
        }
        EXPECT_LE(got.size(), 40u);
        char *end = nullptr;
        const double back = strtod(got.c_str(), &end);
        EXPECT_EQ(end, got.c_str() + got.size()) << got;
        // Half a unit of the last digit kept, the rounding before it and
        // the rounding of the text read back.
        const double tolerance = c == 0 ? 5.2e-15 : 5.1e-6;
        EXPECT_LE(fabs(back - stored[c]), tolerance * fabs(stored[c])) << got;
      }
    }
    EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  }

  // A text longer than the define is cut as any text: 01406, the return
  // code and the whole length in the indicator.
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT d FROM " + t + " WHERE k = 4"), OCI_SUCCESS);
  char cut[8];
  sb2 ind = 0;
  ub2 rlen = 0, rcode = 0;
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, cut, sizeof cut, SQLT_STR, &ind, &rlen, &rcode,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(s.code(), 1406) << s.text();
  EXPECT_STREQ(cut, "1234567");
  EXPECT_EQ(ind, 16);
  EXPECT_EQ(rlen, 7);
  EXPECT_EQ(rcode, 1406);
  s.sql("DROP TABLE " + t);
}

// OUT values of a binary type read as text the same way: a procedure's OUT
// NUMBER (a double here) into a STR bind, and a RETURNING INTO of such a
// column.
TEST_P(NumberText, BinaryOutValueReadsAsNumberText)
{
  const std::string p = std::string("num_out_") + (GetParam() == Road::Plain ? "v1" : "v2");
  s.sql("CREATE OR REPLACE PROCEDURE " + p + " (a IN NUMBER, b OUT NUMBER) AS BEGIN b := a / 8; END;");
  Stmt st(s);
  ASSERT_EQ(st.prepare("BEGIN " + p + "(:a, :b); END;"), OCI_SUCCESS);
  double a = 0;
  char b[32];
  sb2 ind = 0;
  ASSERT_EQ(st.bind(1, &a, sizeof a, SQLT_FLT), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, b, sizeof b, SQLT_STR, &ind), OCI_SUCCESS);
  const struct {
    double a;
    const char *b;
  } cases[] = {{1, ".125"}, {24, "3"}, {-0.000002, "-.00000025"}, {8e300, "1E+300"}};
  for (const auto &c : cases) {
    a = c.a;
    memset(b, 'x', sizeof b);
    b[0] = '\0';  // goes in as NULL
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(ind, 0);
    EXPECT_STREQ(b, c.b);
  }
  s.sql("DROP PROCEDURE " + p);

  s.sql("DROP TABLE IF EXISTS " + p);
  s.sql("CREATE TABLE " + p + " (d NUMBER)");
  Stmt ins(s);
  ASSERT_EQ(ins.prepare("INSERT INTO " + p + " VALUES (:v) RETURNING d INTO :o"), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(1, &a, sizeof a, SQLT_FLT), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(2, b, sizeof b, SQLT_STR, &ind), OCI_SUCCESS);
  for (const auto &c : cases) {
    a = c.a / 8;
    memset(b, 'x', sizeof b);
    b[0] = '\0';
    ASSERT_EQ(ins.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(ind, 0);
    EXPECT_STREQ(b, c.b);
  }
  s.sql("DROP TABLE " + p);
}

INSTANTIATE_TEST_SUITE_P(Roads, NumberText, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
