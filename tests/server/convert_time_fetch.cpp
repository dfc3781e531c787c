// DATE, TIMESTAMP(6) and CLOB columns fetched from the real server, on
// both protocol roads, into text under the session masks, the 7-byte date,
// OCIDate, a TIMESTAMP descriptor and a LOB locator read back with
// OCILobRead.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_handle.h"
#include "core/oci_lob_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class ConvertTimeFetch : public ::testing::TestWithParam<Road> {
 protected:
  ConvertTimeFetch() : s(GetParam()) {}
  ~ConvertTimeFetch() override
  {
    if (s.svc != nullptr && !table.empty())
      mysql_query(s.svc->mysql, ("DROP TABLE IF EXISTS " + table).c_str());
  }

  void make_table()
  {
    // One table per test and road: ctest may run them at the same time.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The gtest name is "Test/Param", so the part before '/' names the test and the suffix names
    // the road, e.g. "conv_time_ClobTruncatedAndMismatched_v2" on PrepareExecute; this keeps
    // concurrent runs on separate tables.
    std::string name = info->name();
    table = "conv_time_" + name.substr(0, name.find('/')) +
            (GetParam() == Road::Plain ? "_v1" : "_v2");
    s.sql("DROP TABLE IF EXISTS " + table);
    s.sql("CREATE TABLE " + table + " (id NUMBER(10), d DATE, ts TIMESTAMP(6), c CLOB)");
    // One row: a leap-day DATE, a TIMESTAMP with six fraction digits, and a ten-character CLOB
    // that later checks depend on.
    s.sql("INSERT INTO " + table +
          " VALUES (1, '2024-02-29 13:05:09', '2024-02-29 13:05:09.123456', 'abcdefghij')");
  }

  // The session masks as the connection keeps them.
  void set_masks(const char *date_mask, const char *ts_mask)
  {
    MYSQL *m = s.svc->mysql;
    // The masks are written straight into the connection's extension, allocated zeroed if absent,
    // so free() on a fresh extension gets null pointers; old strings are freed before being
    // replaced.
    if (m->extension == nullptr)
      m->extension = static_cast<DV_MYSQL_EXTENSION *>(calloc(1, sizeof(DV_MYSQL_EXTENSION)));
    free(m->extension->nls_date_format);
    free(m->extension->nls_timestamp_format);
    m->extension->nls_date_format = strdup(date_mask);
    m->extension->nls_timestamp_format = strdup(ts_mask);
  }

  void define(Stmt &st, ub4 pos, void *buf, sb4 size, ub2 dty, sb2 *ind = nullptr,
              ub2 *rlen = nullptr, ub2 *rcode = nullptr)
  {
    OCIDefine *d = nullptr;
    // An ASSERT here returns only from this helper, not from the calling test.
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, pos, buf, size, dty, ind, rlen, rcode,
                             OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
  }

  Session s;
  std::string table;
};

TEST_P(ConvertTimeFetch, DateTimestampAndClobIntoEachTarget)
{
  make_table();
  // The date mask has no fraction, and FF3 keeps three of the six stored fraction digits, so the
  // timestamp text ends in ".123".
  set_masks("YYYY-MM-DD HH24:MI:SS", "YYYY-MM-DD HH24:MI:SS.FF3");
  Stmt st(s);
  // Each column is fetched more than once, each time into a different target type, so all targets
  // are checked against the same row.
  ASSERT_EQ(st.prepare("SELECT d, d, d, ts, ts, ts, ts, c FROM " + table), OCI_SUCCESS);

  char d_text[32] = {0};
  ub1 d_dat[7] = {0};
  OCIDate d_odt;
  memset(&d_odt, 0, sizeof d_odt);
  char ts_text[40] = {0};
  ub1 ts_dat[7] = {0};
  OCIDate ts_odt;
  memset(&ts_odt, 0, sizeof ts_odt);
  OCIDateTime *ts_desc = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ts_desc), OCI_DTYPE_TIMESTAMP, 0,
                               nullptr),
            OCI_SUCCESS);
  OCILobLocator *loc = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&loc), OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  sb2 ind[8] = {0};
  ub2 rcode[8] = {0};

  define(st, 1, d_text, sizeof d_text, SQLT_STR, &ind[0], nullptr, &rcode[0]);
  define(st, 2, d_dat, sizeof d_dat, SQLT_DAT, &ind[1], nullptr, &rcode[1]);
  define(st, 3, &d_odt, sizeof d_odt, SQLT_ODT, &ind[2], nullptr, &rcode[2]);
  define(st, 4, ts_text, sizeof ts_text, SQLT_STR, &ind[3], nullptr, &rcode[3]);
  define(st, 5, ts_dat, sizeof ts_dat, SQLT_DAT, &ind[4], nullptr, &rcode[4]);
  define(st, 6, &ts_odt, sizeof ts_odt, SQLT_ODT, &ind[5], nullptr, &rcode[5]);
  // For descriptor targets, the define buffer is the address of the descriptor pointer and its
  // size is that pointer's size.
  define(st, 7, &ts_desc, sizeof ts_desc, SQLT_TIMESTAMP, &ind[6], nullptr, &rcode[6]);
  define(st, 8, &loc, sizeof loc, SQLT_CLOB, &ind[7], nullptr, &rcode[7]);

  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << s.text();
  // Every indicator and return code should be 0, meaning no nulls and no truncation in any target.
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(ind[i], 0) << "column " << i + 1;
    EXPECT_EQ(rcode[i], 0) << "column " << i + 1;
  }

  // Seven-byte date: century+100, year-in-century+100, month, day, hour+1, minute+1, second+1; so
  // 2024-02-29 13:05:09 gives 120,124,2,29,14,6,10.
  const ub1 seven[7] = {120, 124, 2, 29, 14, 6, 10};
  EXPECT_STREQ(d_text, "2024-02-29 13:05:09");
  EXPECT_EQ(memcmp(d_dat, seven, 7), 0);
  EXPECT_EQ(d_odt.OCIDateYYYY, 2024);
  EXPECT_EQ(d_odt.OCIDateMM, 2);
  EXPECT_EQ(d_odt.OCIDateDD, 29);
  EXPECT_EQ(d_odt.OCIDateTime.OCITimeHH, 13);
  EXPECT_EQ(d_odt.OCIDateTime.OCITimeMI, 5);
  EXPECT_EQ(d_odt.OCIDateTime.OCITimeSS, 9);

  EXPECT_STREQ(ts_text, "2024-02-29 13:05:09.123");
  // DAT and OCIDate have no fraction field, so the timestamp fetched into them matches the date
  // exactly.
  EXPECT_EQ(memcmp(ts_dat, seven, 7), 0);
  EXPECT_EQ(memcmp(&ts_odt, &d_odt, sizeof d_odt), 0);
  sb2 y = 0;
  ub1 mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
  ub4 fs = 0;
  ASSERT_EQ(OCIDateTimeGetDate(s.env, s.err, ts_desc, &y, &mo, &dd), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(s.env, s.err, ts_desc, &hh, &mi, &ss, &fs), OCI_SUCCESS);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(mo, 2);
  EXPECT_EQ(dd, 29);
  EXPECT_EQ(hh, 13);
  EXPECT_EQ(mi, 5);
  EXPECT_EQ(ss, 9);
  // The descriptor keeps all six digits, in nanoseconds: .123456 becomes 123456000, unlike the FF3
  // text.
  EXPECT_EQ(fs, 123456000u);

  // The fetched locator reads back through the server's LOB package.
  EXPECT_EQ(loc->dty, SQLT_CLOB);
  char buf[32] = {0};
  ub4 amt = 0;
  // Offset 1 is the first character; amt returns the count read, which sizes the string compared
  // below.
  ASSERT_EQ(OCILobRead(s.svc, s.err, loc, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0, 0),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(std::string(buf, amt), "abcdefghij");

  OCIDescriptorFree(ts_desc, OCI_DTYPE_TIMESTAMP);
  OCIDescriptorFree(loc, OCI_DTYPE_LOB);
}

// A CLOB cut by a short STR define still delivers the other column; a
// CLOB into a binary define is refused with 00932.
TEST_P(ConvertTimeFetch, ClobTruncatedAndMismatched)
{
  make_table();
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT c, id FROM " + table), OCI_SUCCESS);
    // Five bytes hold four characters plus the terminator, so the ten-character CLOB is cut to
    // "abcd".
    char text[5];
    int id = 0;
    sb2 ind = 0;
    ub2 rlen = 0, rcode = 0;
    define(st, 1, text, sizeof text, SQLT_STR, &ind, &rlen, &rcode);
    define(st, 2, &id, sizeof id, SQLT_INT);
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    // The fetch reports 1406 for the truncation, yet it still fills both columns: ind carries the
    // full length 10, rlen the 4 characters delivered, and id its value.
    EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(s.code(), 1406) << s.text();
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(ind, 10);
    EXPECT_EQ(rlen, 4);
    EXPECT_EQ(rcode, 1406);
    EXPECT_EQ(id, 1);
  }
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT c FROM " + table), OCI_SUCCESS);
    ub1 bytes[8];
    // A binary define is not a valid target for a CLOB, so the fetch fails with 932 rather than
    // copying bytes.
    define(st, 1, bytes, sizeof bytes, SQLT_BIN);
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(s.code(), 932) << s.text();
  }
}

// Each test runs once per protocol road; road_name gives the parameter's printed name, which
// make_table strips off.
INSTANTIATE_TEST_SUITE_P(Roads, ConvertTimeFetch,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
