// Doubles stored in a NUMBER column (a DOUBLE on this server) and fetched
// on both protocol roads into an OCINumber (SQLT_VNU) give the very bytes
// that OCINumberFromReal gives for the same double, also where rounding
// to 15 digits from the exact value and from the 17-digit text differ.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

std::string bytes(const OCINumber &n)
{
  return std::string(reinterpret_cast<const char *>(n.OCINumberPart), n.OCINumberPart[0] + 1u);
}

class ConvertNumberFetch : public ::testing::TestWithParam<Road> {
 protected:
  ConvertNumberFetch() : s(GetParam()) {}
  ~ConvertNumberFetch() override
  {
    if (s.svc != nullptr)
      mysql_query(s.svc->mysql, ("DROP TABLE IF EXISTS " + table).c_str());
  }

  // One table per test and road: ctest runs them at the same time.
  static std::string table_name(Road road)
  {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return "conv_num_" + name.substr(0, name.find('/')) + (road == Road::Plain ? "_v1" : "_v2");
  }

  Session s;
  std::string table = table_name(GetParam());
};

TEST_P(ConvertNumberFetch, DoubleIntoNumberMatchesOCINumberFromReal)
{
  ASSERT_NE(s.svc, nullptr);
  // Ties and values just below a tie at the 16th digit, where the
  // 17-digit text rounds up into the tie; plain values; values below the
  // NUMBER range and at its top.
  std::vector<double> values = {
      100000000000000.5, 123456789012344.5, -100000000000002.5, 272.0127344466805,
      26505.33436169165, -54470.75476612465, 5609017962.407795, 2510260666026.855,
      477632115.8174575, 0.1, 1.0 / 3.0, -1234567.891, 1e-130, 1e-200, 9.99e125, -1e125, 0.0,
  };
  s.sql("DROP TABLE IF EXISTS " + table);
  s.sql("CREATE TABLE " + table + " (id NUMBER(10), d NUMBER)");
  {
    Stmt ins(s);
    ASSERT_EQ(ins.prepare("INSERT INTO " + table + " VALUES (:1, :2)"), OCI_SUCCESS);
    std::vector<sb4> ids(values.size());
    for (size_t i = 0; i < ids.size(); ++i)
      ids[i] = static_cast<sb4>(i);
    ASSERT_EQ(ins.bind(1, ids.data(), sizeof(sb4), SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(ins.bind(2, values.data(), sizeof(double), SQLT_BDOUBLE), OCI_SUCCESS);
    ASSERT_EQ(ins.exec(static_cast<ub4>(values.size())), OCI_SUCCESS) << s.text();
  }

  Stmt q(s);
  ASSERT_EQ(q.prepare("SELECT d, d FROM " + table + " ORDER BY id"), OCI_SUCCESS);
  OCINumber got;
  double stored = 0;
  sb2 ind = 0;
  ub2 rlen = 0;
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIDefineByPos(q.st, &d1, s.err, 1, &got, sizeof got, SQLT_VNU, &ind, &rlen, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(q.st, &d2, s.err, 2, &stored, sizeof stored, SQLT_BDOUBLE, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(q.exec(0), OCI_SUCCESS) << s.text();
  for (double v : values) {
    memset(&got, 0xEE, sizeof got);
    ASSERT_EQ(OCIStmtFetch2(q.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << v << ": " << s.text();
    ASSERT_EQ(stored, v) << "the server kept the double as sent";
    OCINumber want;
    ASSERT_EQ(OCINumberFromReal(s.err, &v, sizeof v, &want), OCI_SUCCESS) << v;
    char shown[32];
    snprintf(shown, sizeof shown, "%.17g", v);
    EXPECT_EQ(bytes(got), bytes(want)) << shown;
    EXPECT_EQ(ind, 0);
  }
  EXPECT_EQ(OCIStmtFetch2(q.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
}

// A double beyond the NUMBER range has no OCINumber a caller could read:
// the fetch refuses that value with 01426, and the next row arrives.
TEST_P(ConvertNumberFetch, DoubleBeyondTheNumberRangeIsRefused)
{
  ASSERT_NE(s.svc, nullptr);
  s.sql("DROP TABLE IF EXISTS " + table);
  s.sql("CREATE TABLE " + table + " (id NUMBER(10), d DOUBLE)");
  for (const char *beyond : {"1e308", "-1e308", "1e200", "1e126", "-1.5e126"}) {
    SCOPED_TRACE(beyond);
    s.sql("DELETE FROM " + table);
    s.sql("INSERT INTO " + table + " VALUES (1, " + beyond + "), (2, 2.5)");
    Stmt q(s);
    ASSERT_EQ(q.prepare("SELECT d FROM " + table + " ORDER BY id"), OCI_SUCCESS);
    OCINumber got;
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(q.st, &d, s.err, 1, &got, sizeof got, SQLT_VNU, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(q.exec(0), OCI_SUCCESS) << s.text();
    EXPECT_EQ(OCIStmtFetch2(q.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(s.code(), 1426) << s.text();
    EXPECT_EQ(s.text(), Session::ora("01426: numeric overflow"));
    ASSERT_EQ(OCIStmtFetch2(q.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
        << s.text();
    double back = 0;
    ASSERT_EQ(OCINumberToReal(s.err, &got, sizeof back, &back), OCI_SUCCESS) << s.text();
    EXPECT_EQ(back, 2.5);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ConvertNumberFetch, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
