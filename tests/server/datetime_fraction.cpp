// DATETIME(6) values keep their microseconds on every road that hands a
// datetime to the application: fetched into TIMESTAMP descriptors (one row
// and an array of descriptors), PL/SQL OUT binds and RETURNING INTO, on
// both protocol roads.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

// Checks that DATETIME(6) values reaching OCI TIMESTAMP descriptors keep their microseconds, with
// each test run once per road. The fixture builds a three-row table per test and road. Each test
// reads descriptors back through read_stamp and compares them field by field with kRows through
// expect_stamp. The destructor rolls back and drops the table. Stamp holds what OCIDateTimeGetDate
// and OCIDateTimeGetTime return, with fsec in nanoseconds, so 31 microseconds shows as 31000.
struct Stamp {
  sb2 yyyy;
  ub1 mm, dd, hh, mi, ss;
  ub4 fsec;  // nanoseconds
};

// The values the table holds, as OCI reads them back.
const Stamp kRows[] = {
    {2024, 1, 2, 2, 11, 59, 31000},       // 02:11:59.000031
    {1999, 12, 31, 23, 59, 58, 999999000},  // the last microsecond
    {2024, 2, 29, 0, 0, 0, 0},
};

// EXPECT rather than ASSERT: a failing call still returns the zero-initialised Stamp, whose fields
// then fail the comparison in expect_stamp.
Stamp read_stamp(Session &s, OCIDateTime *dt)
{
  Stamp v{};
  EXPECT_EQ(OCIDateTimeGetDate(s.env, s.err, dt, &v.yyyy, &v.mm, &v.dd), OCI_SUCCESS) << s.text();
  EXPECT_EQ(OCIDateTimeGetTime(s.env, s.err, dt, &v.hh, &v.mi, &v.ss, &v.fsec), OCI_SUCCESS)
      << s.text();
  return v;
}

void expect_stamp(const Stamp &got, const Stamp &want)
{
  EXPECT_EQ(got.yyyy, want.yyyy);
  EXPECT_EQ(got.mm, want.mm);
  EXPECT_EQ(got.dd, want.dd);
  EXPECT_EQ(got.hh, want.hh);
  EXPECT_EQ(got.mi, want.mi);
  EXPECT_EQ(got.ss, want.ss);
  EXPECT_EQ(got.fsec, want.fsec);
}

class DatetimeFraction : public ::testing::TestWithParam<Road> {
 protected:
  // The test name up to '/' drops the parameter suffix, and _v1 or _v2 puts the road back, so each
  // test and road gets its own table, e.g. dtf_OutBindOfAProcedure_v2.
  DatetimeFraction() : s(GetParam())
  {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    table = "dtf_" + name.substr(0, name.find('/')) + (GetParam() == Road::Plain ? "_v1" : "_v2");
    s.sql("DROP TABLE IF EXISTS " + table);
    s.sql("CREATE TABLE " + table + " (id INT, d6 DATETIME(6))");
    // Row 3 has no fraction, so it must read back with fsec 0.
    s.sql("INSERT INTO " + table +
          " VALUES (1, '2024-01-02 02:11:59.000031'), (2, '1999-12-31 23:59:58.999999'), "
          "(3, '2024-02-29 00:00:00')");
    // Committed so the rows survive any rollback a test does.
    s.sql("COMMIT");
  }
  ~DatetimeFraction() override
  {
    // Skipped when the session holds no service context.
    if (s.svc != nullptr) {
      // Rolling back first discards uncommitted work, such as the row the RETURNING test inserts,
      // before the table is dropped.
      mysql_rollback(s.svc->mysql);
      mysql_query(s.svc->mysql, ("DROP TABLE IF EXISTS " + table).c_str());
    }
  }

  OCIDateTime *new_stamp()
  {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(s.env, &d, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
    return static_cast<OCIDateTime *>(d);
  }

  Session s;
  std::string table;
};

TEST_P(DatetimeFraction, FetchIntoTimestampDescriptorsOneByOneAndInArrays)
{
  // With 1 the rows arrive in three fetches of one row each. With 3 one fetch fills all three
  // descriptors.
  for (ub4 per_call : {1u, 3u}) {
    SCOPED_TRACE(per_call);
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT d6 FROM " + table + " ORDER BY id"), OCI_SUCCESS);
    OCIDateTime *dts[3];
    for (OCIDateTime *&d : dts)
      d = new_stamp();
    // Preset to 5, so an indicator the fetch never writes fails the check for 0.
    sb2 ind[3] = {5, 5, 5};
    OCIDefine *def = nullptr;
    ASSERT_EQ(OCIDefineByPos(st.st, &def, s.err, 1, dts, sizeof(OCIDateTime *), SQLT_TIMESTAMP,
                             ind, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    // For per_call 1, at runs 0, 1, 2 and only dts[0] and ind[0] are reused. For 3, a single pass
    // at 0 checks dts[0..2] against kRows[0..2].
    for (ub4 at = 0; at < 3; at += per_call) {
      ASSERT_EQ(OCIStmtFetch2(st.st, s.err, per_call, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
          << s.text();
      for (ub4 k = 0; k < per_call; ++k) {
        SCOPED_TRACE(at + k);
        EXPECT_EQ(ind[k], 0);
        expect_stamp(read_stamp(s, dts[k]), kRows[at + k]);
      }
    }
    for (OCIDateTime *d : dts)
      OCIDescriptorFree(d, OCI_DTYPE_TIMESTAMP);
  }
}

// A fetched value as text without a format keeps its microseconds in the
// digits fsprec asks for (a driver asks for 6 for every TIMESTAMP column).
TEST_P(DatetimeFraction, FetchedValueAsTextWithoutFormatKeepsTheFraction)
{
  // fsprec sets the fraction digits: 0 drops the fraction, 3 keeps only the leading zeros, and 9
  // pads the microseconds to nanoseconds.
  struct {
    ub1 fsprec;
    const char *text;
  } const cases[] = {{0, "2024-01-02 02:11:59"},
                     {3, "2024-01-02 02:11:59.000"},
                     {6, "2024-01-02 02:11:59.000031"},
                     {9, "2024-01-02 02:11:59.000031000"}};
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT d6 FROM " + table + " WHERE id = 1"), OCI_SUCCESS);
  OCIDateTime *dt = new_stamp();
  OCIDefine *def = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &def, s.err, 1, &dt, sizeof dt, SQLT_TIMESTAMP, nullptr,
                           nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fsprec));
    OraText buf[64];
    ub4 size = sizeof buf;
    // A null format of length 0 asks for the default format. size goes in as the buffer capacity
    // and comes back as the text length.
    ASSERT_EQ(OCIDateTimeToText(s.env, s.err, dt, nullptr, 0, c.fsprec, nullptr, 0, &size, buf),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), c.text);
  }
  OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP);
}

TEST_P(DatetimeFraction, OutBindOfAProcedure)
{
  // Suffixed by road so the two roads use separate procedures.
  const std::string proc = "DTF_OUT_" + std::string(GetParam() == Road::Plain ? "V1" : "V2");
  s.sql("CREATE OR REPLACE PROCEDURE " + proc + " (n IN NUMBER, d OUT DATETIME(6)) AS BEGIN " +
        "SELECT d6 INTO d FROM " + table + " WHERE id = n; END;");
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    Stmt st(s);
    ASSERT_EQ(st.prepare("BEGIN " + proc + "(:n, :d); END;"), OCI_SUCCESS);
    OCIDateTime *dt = new_stamp();
    sb2 ind = 5;
    // id is bound by address, and a fresh statement per iteration binds its current value.
    ASSERT_EQ(st.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(st.bind(2, &dt, sizeof dt, SQLT_TIMESTAMP, &ind), OCI_SUCCESS);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(ind, 0);
    // Ids 1 to 3 map to kRows[0] to kRows[2].
    expect_stamp(read_stamp(s, dt), kRows[id - 1]);
    OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP);
  }
  s.sql("DROP PROCEDURE IF EXISTS " + proc);
}

// A RETURNING INTO of a DATETIME(6) column keeps its microseconds.
TEST_P(DatetimeFraction, InsertReturnsTheMicroseconds)
{
  Stmt st(s);
  // Row 4 carries row 1's value, so the returned descriptor is compared with kRows[0]. It is never
  // committed.
  ASSERT_EQ(st.prepare("INSERT INTO " + table +
                       " VALUES (4, TIMESTAMP'2024-01-02 02:11:59.000031') RETURNING d6 INTO :d"),
            OCI_SUCCESS);
  void *d = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, &d, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  OCIDateTime *dt = static_cast<OCIDateTime *>(d);
  sb2 ind = 5;
  ASSERT_EQ(st.bind(1, &dt, sizeof dt, SQLT_TIMESTAMP, &ind), OCI_SUCCESS);
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
  EXPECT_EQ(ind, 0);
  expect_stamp(read_stamp(s, dt), kRows[0]);
  OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP);
}

INSTANTIATE_TEST_SUITE_P(Roads, DatetimeFraction,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
