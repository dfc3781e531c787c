// The server's zero date written through the library reads back as it
// went in, on both protocol roads: an OCIDate left all zeros (and dates
// with a zero month, day or year) array-inserted through SQLT_ODT and
// selected back; the zero date of DATE and TIMESTAMP(6) columns into
// SQLT_ODT, SQLT_DAT and DATE / TIMESTAMP descriptors, one row a fetch and
// several rows a fetch; the 7-byte zero date bound back through SQLT_DAT.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "oci_date.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

// What OCIDateCheck and OCIDateTimeCheck report for 0000-00-00.
constexpr ub4 kZeroDateBits = OCI_DATE_INVALID_DAY | OCI_DATE_DAY_BELOW_VALID |
                              OCI_DATE_INVALID_MONTH | OCI_DATE_MONTH_BELOW_VALID |
                              OCI_DATE_YEAR_ZERO;
// The 7-byte date of 0000-00-00 00:00:00 and of 2024-02-29 13:05:09.
const std::vector<ub1> kZeroSeven = {100, 100, 0, 0, 1, 1, 1};
const std::vector<ub1> kLeapSeven = {120, 124, 2, 29, 14, 6, 10};

using dvtest::ocidate;

const OCIDate kZero = ocidate(0, 0, 0);
const OCIDate kLeap = ocidate(2024, 2, 29, 13, 5, 9);

// The fields of a date as one comparable text: "YYYY-MM-DD HH:MI:SS".
std::string fields(long y, int mo, int d, int h, int mi, int s)
{
  char buf[64];
  snprintf(buf, sizeof buf, "%04ld-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}
std::string fields(const OCIDate &v)
{
  return fields(v.OCIDateYYYY, v.OCIDateMM, v.OCIDateDD, v.OCIDateTime.OCITimeHH,
                v.OCIDateTime.OCITimeMI, v.OCIDateTime.OCITimeSS);
}

class ZeroDateFetch : public ::testing::TestWithParam<Road>
{
protected:
  ZeroDateFetch() : s(GetParam()) {}
  ~ZeroDateFetch() override
  {
    if (s.svc != nullptr && !table.empty())
      mysql_query(s.svc->mysql, ("DROP TABLE IF EXISTS " + table).c_str());
  }

  void make_table()
  {
    // One table per test and road: ctest may run them at the same time.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    table =
        "zero_date_" + name.substr(0, name.find('/')) + (GetParam() == Road::Plain ? "_v1" : "_v2");
    s.sql("DROP TABLE IF EXISTS " + table);
    s.sql("CREATE TABLE " + table + " (id NUMBER(10), d DATE, ts TIMESTAMP(6))");
  }

  // One array insert of the dates through SQLT_ODT, ids 1..n, into the
  // given columns (each gets the same date).
  void insert(const std::vector<OCIDate> &dates, const std::string &columns)
  {
    std::vector<int> ids;
    for (size_t i = 0; i < dates.size(); i++)
      ids.push_back(static_cast<int>(i + 1));
    std::vector<OCIDate> values = dates;
    Stmt st(s);
    const bool both = columns.find(',') != std::string::npos;
    ASSERT_EQ(st.prepare("INSERT INTO " + table + " (id, " + columns + ") VALUES (:1, :2" +
                         (both ? ", :3)" : ")")),
              OCI_SUCCESS)
        << s.text();
    ASSERT_EQ(st.bind(1, ids.data(), sizeof(int), SQLT_INT), OCI_SUCCESS) << s.text();
    ASSERT_EQ(st.bind(2, values.data(), sizeof(OCIDate), SQLT_ODT), OCI_SUCCESS) << s.text();
    if (both) {
      ASSERT_EQ(st.bind(3, values.data(), sizeof(OCIDate), SQLT_ODT), OCI_SUCCESS) << s.text();
    }
    ASSERT_EQ(st.exec(static_cast<ub4>(dates.size())), OCI_SUCCESS) << s.text();
  }

  void define(Stmt &st, void *buf, sb4 size, ub2 dty, sb2 *ind, ub2 *rcode)
  {
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, buf, size, dty, ind, nullptr, rcode, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
  }

  Session s;
  std::string table;
};

// The wrapper's pattern: an array of OCIDates, some left all zeros, goes in
// through SQLT_ODT in one execute and comes back, in one array fetch, equal
// to what went in.  Dates with only some fields zero, which the same bind
// writes, come back as written too.
TEST_P(ZeroDateFetch, ArrayInsertedOCIDatesReadBackUnchanged)
{
  make_table();
  const std::vector<OCIDate> in = {kZero,
                                   kLeap,
                                   kZero,
                                   ocidate(2024, 0, 5),          // zero month
                                   ocidate(2024, 5, 0),          // zero day
                                   ocidate(0, 1, 1),             // year 0
                                   ocidate(0, 0, 0, 10, 0, 0)};  // zero date at 10:00
  insert(in, "d");
  // The rows hold what the binds sent (not NULL, not a corrected date).
  EXPECT_EQ(
      s.column("SELECT TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS') FROM " + table + " ORDER BY id"),
      (std::vector<std::string>{"0000-00-00 00:00:00", "2024-02-29 13:05:09", "0000-00-00 00:00:00",
                                "2024-00-05 00:00:00", "2024-05-00 00:00:00", "0000-01-01 00:00:00",
                                "0000-00-00 10:00:00"}));

  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT d FROM " + table + " ORDER BY id"), OCI_SUCCESS);
  std::vector<OCIDate> out(in.size(), ocidate(-1, 99, 99));
  std::vector<sb2> ind(in.size(), 9);
  std::vector<ub2> rcode(in.size(), 9);
  define(st, out.data(), sizeof(OCIDate), SQLT_ODT, ind.data(), rcode.data());
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(
      OCIStmtFetch2(st.st, s.err, static_cast<ub4>(in.size()), OCI_FETCH_NEXT, 0, OCI_DEFAULT),
      OCI_SUCCESS)
      << s.text();
  for (size_t i = 0; i < in.size(); i++) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(ind[i], 0);
    EXPECT_EQ(rcode[i], 0);
    EXPECT_EQ(fields(out[i]), fields(in[i]));
    uword want = 0, got = 1;
    ASSERT_EQ(OCIDateCheck(s.err, &in[i], &want), OCI_SUCCESS);
    ASSERT_EQ(OCIDateCheck(s.err, &out[i], &got), OCI_SUCCESS);
    EXPECT_EQ(got, want);
  }
  uword zero_bits = 0;
  ASSERT_EQ(OCIDateCheck(s.err, &out[0], &zero_bits), OCI_SUCCESS);
  EXPECT_EQ(zero_bits, kZeroDateBits);
}

// The zero date of a DATE and of a TIMESTAMP(6) column into each date
// target, a row a fetch and both rows in one fetch: no error, the zero
// date as zero fields beside the other row's date.
TEST_P(ZeroDateFetch, EachTargetOneRowAndArrayFetch)
{
  make_table();
  insert({kZero, kLeap}, "d, ts");
  const struct {
    const char *column;
    ub2 dty;
    ub4 desc;  // descriptor kind; 0: a plain buffer
  } targets[] = {
      {"d", SQLT_ODT, 0},
      {"d", SQLT_DAT, 0},
      {"d", SQLT_DATE, OCI_DTYPE_DATE},
      {"d", SQLT_TIMESTAMP, OCI_DTYPE_TIMESTAMP},
      {"ts", SQLT_ODT, 0},
      {"ts", SQLT_DAT, 0},
      {"ts", SQLT_DATE, OCI_DTYPE_DATE},
      {"ts", SQLT_TIMESTAMP, OCI_DTYPE_TIMESTAMP},
  };
  for (const auto &t : targets) {
    for (ub4 per_fetch : {1u, 2u}) {
      SCOPED_TRACE(std::string(t.column) + " into " + std::to_string(t.dty) + ", " +
                   std::to_string(per_fetch) + " row(s) a fetch");
      Stmt st(s);
      ASSERT_EQ(st.prepare(std::string("SELECT ") + t.column + " FROM " + table + " ORDER BY id"),
                OCI_SUCCESS);
      OCIDate odt[2];
      ub1 dat[2][7];
      memset(odt, 0x5a, sizeof odt);
      memset(dat, 0x5a, sizeof dat);
      void *desc[2] = {nullptr, nullptr};
      sb2 ind[2] = {9, 9};
      ub2 rcode[2] = {9, 9};
      if (t.desc != 0) {
        for (void *&p : desc)
          ASSERT_EQ(OCIDescriptorAlloc(s.env, &p, t.desc, 0, nullptr), OCI_SUCCESS);
        define(st, desc, sizeof desc[0], t.dty, ind, rcode);
      } else if (t.dty == SQLT_DAT) {
        define(st, dat, sizeof dat[0], t.dty, ind, rcode);
      } else {
        define(st, odt, sizeof odt[0], t.dty, ind, rcode);
      }
      ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
      for (ub4 row = 0; row < 2; row += per_fetch) {
        // One row a fetch lands in array row 0 each time: read it there.
        ASSERT_EQ(OCIStmtFetch2(st.st, s.err, per_fetch, OCI_FETCH_NEXT, 0, OCI_DEFAULT),
                  OCI_SUCCESS)
            << s.text();
        for (ub4 k = 0; k < per_fetch; k++) {
          const ub4 i = per_fetch == 1 ? 0 : k;  // array row
          const bool zero = row + k == 0;
          EXPECT_EQ(ind[i], 0);
          EXPECT_EQ(rcode[i], 0);
          if (t.desc != 0) {
            auto *dt = static_cast<OCIDateTime *>(desc[i]);
            sb2 y = -1;
            ub1 mo = 99, dd = 99, hh = 99, mi = 99, ss = 99;
            ub4 fs = 99;
            ASSERT_EQ(OCIDateTimeGetDate(s.env, s.err, dt, &y, &mo, &dd), OCI_SUCCESS);
            ASSERT_EQ(OCIDateTimeGetTime(s.env, s.err, dt, &hh, &mi, &ss, &fs), OCI_SUCCESS);
            EXPECT_EQ(fields(y, mo, dd, hh, mi, ss), fields(zero ? kZero : kLeap));
            EXPECT_EQ(fs, 0u);
            if (t.desc == OCI_DTYPE_TIMESTAMP) {
              ub4 valid = 99;
              EXPECT_EQ(OCIDateTimeCheck(s.env, s.err, dt, &valid), zero ? OCI_ERROR : OCI_SUCCESS);
              EXPECT_EQ(valid, zero ? kZeroDateBits : 0u);
            }
          } else if (t.dty == SQLT_DAT) {
            EXPECT_EQ(std::vector<ub1>(dat[i], dat[i] + 7), zero ? kZeroSeven : kLeapSeven);
          } else {
            EXPECT_EQ(fields(odt[i]), fields(zero ? kZero : kLeap));
          }
        }
      }
      EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
      for (void *p : desc)
        if (p != nullptr)
          OCIDescriptorFree(p, t.desc);
    }
  }
}

// The 7 bytes fetched for the zero date, bound back through SQLT_DAT,
// write the zero date again and read back as the same bytes.
TEST_P(ZeroDateFetch, SevenByteZeroDateRoundTrips)
{
  make_table();
  insert({kZero}, "d");
  ub1 seven[7];
  memset(seven, 0x5a, sizeof seven);
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT d FROM " + table + " WHERE id = 1"), OCI_SUCCESS);
    define(st, seven, sizeof seven, SQLT_DAT, nullptr, nullptr);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    ASSERT_EQ(std::vector<ub1>(seven, seven + 7), kZeroSeven);
  }
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("INSERT INTO " + table + " (id, d) VALUES (2, :1)"), OCI_SUCCESS);
    ASSERT_EQ(st.bind(1, seven, sizeof seven, SQLT_DAT), OCI_SUCCESS) << s.text();
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
  }
  EXPECT_EQ(s.column("SELECT TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS') FROM " + table + " WHERE id = 2"),
            std::vector<std::string>{"0000-00-00 00:00:00"});
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT d FROM " + table + " WHERE id = 2"), OCI_SUCCESS);
  ub1 again[7];
  memset(again, 0x5a, sizeof again);
  define(st, again, sizeof again, SQLT_DAT, nullptr, nullptr);
  ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
  EXPECT_EQ(std::vector<ub1>(again, again + 7), kZeroSeven);
}

INSTANTIATE_TEST_SUITE_P(Roads, ZeroDateFetch, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
