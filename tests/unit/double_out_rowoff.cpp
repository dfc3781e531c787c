// OUT values of a call executed from a row offset (rowoff > 0) on the
// prepare-execute road, on the scripted server (the test server runs no
// such call with several rows bound): the value, its indicator and its
// length all land in the slots of the row that was executed, whatever the
// layout of the bind's arrays, and the other rows' slots stay as they were.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"

namespace {

using dvdouble::Calls;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

enum class Layout { Plain, WideLengths, Structs };

struct RowoffCase {
  const char *name;
  Layout layout;
  dvdouble::Value value;  // the OUT value the server sends
  sb2 want_ind;
  ub4 want_len;
};

class OutAtRowoff : public ::testing::TestWithParam<RowoffCase> {};

constexpr int kRows = 4;
constexpr ub4 kRowoff = 2;
constexpr sb2 kIndSentinel = 7;
constexpr ub2 kLenSentinel = 11;

// One row of the OUT bind's arrays, whatever its layout.
struct Slot {
  char v[12];
  sb2 ind;
  ub4 len;
};

// The rows of the OUT bind side by side (Structs), or in arrays of their
// own with 2-byte (Plain) or 4-byte (WideLengths) lengths.
struct OutBuffers {
  Slot rows[kRows];  // Structs: the bind points in here
  char v[kRows][12];
  sb2 ind[kRows];
  ub2 len2[kRows];
  ub4 len4[kRows];

  OutBuffers()
  {
    for (int i = 0; i < kRows; ++i) {
      memset(rows[i].v, 0, sizeof rows[i].v);
      snprintf(rows[i].v, sizeof rows[i].v, "row%d", i);
      memcpy(v[i], rows[i].v, sizeof v[i]);
      rows[i].ind = ind[i] = kIndSentinel;
      rows[i].len = len4[i] = len2[i] = kLenSentinel;
    }
  }

  Slot row(Layout l, int i) const
  {
    if (l == Layout::Structs)
      return rows[i];
    Slot s;
    memcpy(s.v, v[i], sizeof s.v);
    s.ind = ind[i];
    s.len = l == Layout::WideLengths ? len4[i] : len2[i];
    return s;
  }
};

TEST_P(OutAtRowoff, ValueIndicatorAndLengthLandInTheExecutedRow)
{
  const RowoffCase &c = GetParam();
  ScriptedServer srv;
  srv.on("call p(?, ?)")
      .directions({DVCLIENT_SP_PARAM_IN, DVCLIENT_SP_PARAM_OUT})
      .columns({{"B", MYSQL_TYPE_VAR_STRING}})
      .rows({{c.value}})
      .out_params();
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "call p(:a, :b)"), OCI_SUCCESS);
  int a[kRows] = {10, 11, 12, 13};
  OutBuffers out;
  OCIBind *ba = nullptr, *bb = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &ba, ses.err, 1, a, sizeof a[0], SQLT_INT, nullptr, nullptr, nullptr,
                         0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  switch (c.layout) {
  case Layout::Plain:
    ASSERT_EQ(OCIBindByPos(st, &bb, ses.err, 2, out.v, sizeof out.v[0], SQLT_STR, out.ind,
                           out.len2, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    break;
  case Layout::WideLengths:
    ASSERT_EQ(OCIBindByPos2(st, &bb, ses.err, 2, out.v, sizeof out.v[0], SQLT_STR, out.ind,
                            out.len4, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    break;
  case Layout::Structs:
    ASSERT_EQ(OCIBindByPos2(st, &bb, ses.err, 2, out.rows[0].v, sizeof out.rows[0].v, SQLT_STR,
                            &out.rows[0].ind, &out.rows[0].len, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindArrayOfStruct(bb, ses.err, sizeof(Slot), sizeof(Slot), sizeof(Slot), sizeof(Slot)),
              OCI_SUCCESS);
    break;
  }
  const OutBuffers before = out;
  srv.clear_calls();
  ASSERT_EQ(OCIStmtExecute(ses.svc, st, ses.err, kRowoff + 1, kRowoff, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS)
      << ses.text();
  // Only the row at the offset went out.
  const Calls sent = srv.calls("execute");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind("execute (12, ", 0), 0u) << sent[0];

  for (int i = 0; i < kRows; ++i) {
    const Slot got = out.row(c.layout, i);
    const Slot was = before.row(c.layout, i);
    if (i != static_cast<int>(kRowoff)) {
      EXPECT_STREQ(got.v, was.v) << "row " << i;
      EXPECT_EQ(got.ind, kIndSentinel) << "row " << i;
      EXPECT_EQ(got.len, kLenSentinel) << "row " << i;
      continue;
    }
    EXPECT_EQ(got.ind, c.want_ind);
    EXPECT_EQ(got.len, c.want_len);
    if (c.want_ind == 0) {
      EXPECT_STREQ(got.v, c.value.bytes.c_str());
    }
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OutAtRowoff,
    ::testing::Values(RowoffCase{"plain_value", Layout::Plain, "xyz", 0, 3},
                      RowoffCase{"plain_null", Layout::Plain, nullptr, -1, 0},
                      RowoffCase{"wide_lengths_value", Layout::WideLengths, "abcdefgh", 0, 8},
                      RowoffCase{"structs_value", Layout::Structs, "xyz", 0, 3},
                      RowoffCase{"structs_null", Layout::Structs, nullptr, -1, 0}),
    [](const ::testing::TestParamInfo<RowoffCase> &i) { return std::string(i.param.name); });

}  // namespace
