// Select-list columns defined the generic way, from their own describe
// (OCI_ATTR_DATA_TYPE and OCI_ATTR_DATA_SIZE), fetch without error on both
// protocol roads.  Integer columns and integer expressions describe as
// NUMBERs of scale 0 (the dictionary describes them so), with the precision
// of their display width.  Every other column type the server holds, and
// the usual expressions, fetch from their describe too: a descriptor type
// (timestamps, LOBs) defined with a descriptor of its kind, a binary float
// or double with the code and size its describe gives.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "execute_support.h"
#include "values/oci_number.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class DescribeDefine : public ::testing::TestWithParam<Road>
{
protected:
  Session s{GetParam()};
};

template <class T> T param_attr(void *p, ub4 attr, OCIError *err)
{
  T v{};
  EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &v, nullptr, attr, err), OCI_SUCCESS) << attr;
  return v;
}

TEST_P(DescribeDefine, IntegerColumnsDefinedFromTheirDescribe)
{
  const std::string t = std::string("dsc_ints_") + (GetParam() == Road::Plain ? "v1" : "v2");
  s.sql("DROP TABLE IF EXISTS " + t);
  s.sql("CREATE TABLE " + t +
        " (ti TINYINT, si SMALLINT, mi MEDIUMINT, i INTEGER, bi BIGINT, ui INT UNSIGNED, "
        "ub BIGINT UNSIGNED)");
  s.sql("INSERT INTO " + t +
        " VALUES (-128, -32768, -8388608, -2147483648, -9223372036854775808, 4294967295, "
        "18446744073709551615)");
  const struct {
    const char *name;
    sb2 precision;
    const char *value;
  } want[] = {
      {"ti", 3, "-128"},
      {"si", 5, "-32768"},
      {"mi", 8, "-8388608"},
      {"i", 10, "-2147483648"},
      {"bi", 19, "-9223372036854775808"},
      {"ui", 10, "4294967295"},
      {"ub", 20, "18446744073709551615"},
      {"COUNT(*)", 20, "1"},
      {"1+1", 2, "2"},
      {"i*2", 0, "-4294967296"},  // precision: from the server's width, checked > 0 only
  };
  const size_t n = sizeof want / sizeof want[0];
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT ti, si, mi, i, bi, ui, ub, COUNT(*), 1+1, i*2 FROM " + t +
                       " GROUP BY ti, si, mi, i, bi, ui, ub"),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ub4 count = 0;
  ASSERT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, s.err),
            OCI_SUCCESS);
  ASSERT_EQ(count, n);

  // Every column defined with the type and size its describe gives.
  std::vector<std::vector<ub1>> bufs(n);
  std::vector<ub2> types(n);
  std::vector<sb2> ind(n);
  std::vector<ub2> rlen(n);
  for (ub4 c = 0; c < n; ++c) {
    SCOPED_TRACE(want[c].name);
    void *p = nullptr;
    ASSERT_EQ(OCIParamGet(st.st, OCI_HTYPE_STMT, s.err, &p, c + 1), OCI_SUCCESS);
    types[c] = param_attr<ub2>(p, OCI_ATTR_DATA_TYPE, s.err);
    const ub2 size = param_attr<ub2>(p, OCI_ATTR_DATA_SIZE, s.err);
    EXPECT_EQ(types[c], SQLT_NUM);
    EXPECT_EQ(size, 22);
    EXPECT_EQ(param_attr<sb1>(p, OCI_ATTR_SCALE, s.err), 0);
    const sb2 precision = param_attr<sb2>(p, OCI_ATTR_PRECISION, s.err);
    if (want[c].precision != 0) {
      EXPECT_EQ(precision, want[c].precision);
    } else {
      EXPECT_GT(precision, 0);
    }
    bufs[c].assign(size, 0);
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, c + 1, bufs[c].data(), size, types[c], &ind[c],
                             &rlen[c], nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
  }
  ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << s.text();
  for (ub4 c = 0; c < n; ++c) {
    SCOPED_TRACE(want[c].name);
    EXPECT_EQ(ind[c], 0);
    // SQLT_NUM: the number's bytes after its length byte.
    ASSERT_GT(rlen[c], 0);
    ASSERT_LE(rlen[c], 21);
    OCINumber num{};
    num.OCINumberPart[0] = static_cast<ub1>(rlen[c]);
    memcpy(num.OCINumberPart + 1, bufs[c].data(), rlen[c]);
    char text[48];
    ub2 size = sizeof text;
    ASSERT_EQ(getStrFromNumber(&num, text, &size), 0);
    EXPECT_EQ(std::string(text, size), want[c].value);
  }
  EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  s.sql("DROP TABLE " + t);
}

// The descriptor kind a generic program allocates for a described type;
// 0 for a type defined with a plain buffer of the describe's size.
ub4 descriptor_kind(ub2 type)
{
  switch (type) {
  case SQLT_DATE: return OCI_DTYPE_DATE;
  case SQLT_TIMESTAMP: return OCI_DTYPE_TIMESTAMP;
  case SQLT_TIMESTAMP_TZ: return OCI_DTYPE_TIMESTAMP_TZ;
  case SQLT_TIMESTAMP_LTZ: return OCI_DTYPE_TIMESTAMP_LTZ;
  case SQLT_INTERVAL_YM: return OCI_DTYPE_INTERVAL_YM;
  case SQLT_INTERVAL_DS: return OCI_DTYPE_INTERVAL_DS;
  case SQLT_CLOB:
  case SQLT_BLOB: return OCI_DTYPE_LOB;
  case SQLT_RDD: return OCI_DTYPE_ROWID;
  default: return 0;
  }
}

std::string hex(const ub1 *p, size_t n)
{
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(two, sizeof two, "%02X", p[i]);
    out += two;
  }
  return out;
}

// One select-list column and what a generic program reads from it: the
// type its describe gives and the text of each row's value (NULL: SQL
// NULL; "*": any value).  Binary floats are compared as the float or
// double their text parses to; texts of a BLOB or RAW are hex.
struct ColumnCase {
  const char *name;
  const char *decl;      // column type of the table; NULL: an expression
  const char *expr;      // select-list text (a column: its name)
  const char *value[2];  // SQL literals of rows 0 and 1 (columns only)
  ub2 type;
  const char *text[3];  // rows 0 and 1, and row 2 (all columns NULL)
};

// clang-format off
const ColumnCase kColumns[] = {
    {"number", "NUMBER", "n", {"1234.5678", "-1e300"}, SQLT_IBDOUBLE,
     {"1234.5678", "-1e300", nullptr}},
    {"number_p_s", "NUMBER(10,2)", "np", {"12345678.91", "-0.05"}, SQLT_NUM,
     {"12345678.91", "-.05", nullptr}},
    {"float", "FLOAT", "f", {"0.125", "-1048576.5"}, SQLT_IBFLOAT,
     {"0.125", "-1048576.5", nullptr}},
    {"integer", "INTEGER", "i", {"42", "-7"}, SQLT_NUM, {"42", "-7", nullptr}},
    {"date", "DATE", "d", {"TIMESTAMP '2024-02-29 13:14:15'", "TIMESTAMP '0001-01-01 00:00:00'"},
     SQLT_DAT, {"2024-02-29 13:14:15", "0001-01-01 00:00:00", nullptr}},
    {"timestamp", "TIMESTAMP", "ts",
     {"TIMESTAMP '2024-02-29 13:14:15'", "TIMESTAMP '2038-01-19 03:14:07'"}, SQLT_TIMESTAMP,
     {"2024-02-29 13:14:15.000000", "2038-01-19 03:14:07.000000", nullptr}},
    {"timestamp_6", "TIMESTAMP(6)", "ts6",
     {"TIMESTAMP '2024-02-29 13:14:15.123456'", "TIMESTAMP '1999-12-31 23:59:59.999999'"},
     SQLT_TIMESTAMP, {"2024-02-29 13:14:15.123456", "1999-12-31 23:59:59.999999", nullptr}},
    {"char", "CHAR(5)", "c", {"'abcde'", "'z'"}, SQLT_AFC, {"abcde", "z    ", nullptr}},
    {"varchar2", "VARCHAR2(20)", "v", {"'vc'", "'twenty characters ok'"}, SQLT_CHR,
     {"vc", "twenty characters ok", nullptr}},
    {"raw", "RAW(16)", "r", {"X'0AFF'", "X'00'"}, SQLT_BIN, {"0AFF", "00", nullptr}},
    {"clob", "CLOB", "cl", {"'clob text'", "''"}, SQLT_CLOB, {"clob text", "", nullptr}},
    {"blob", "BLOB", "bl", {"X'DEADBEEF'", "X'00FF'"}, SQLT_BLOB, {"DEADBEEF", "00FF", nullptr}},
    {"long", "LONG", "lg", {"'long text'", "'x'"}, SQLT_CLOB, {"long text", "x", nullptr}},
    {"sysdate", nullptr, "SYSDATE", {}, SQLT_DAT, {"*", "*", "*"}},
    {"decimal_literal", nullptr, "1.5", {}, SQLT_NUM, {"1.5", "1.5", "1.5"}},
    {"text_literal", nullptr, "'x'", {}, SQLT_CHR, {"x", "x", "x"}},
    {"null", nullptr, "NULL", {}, SQLT_CHR, {nullptr, nullptr, nullptr}},
    {"double_expression", nullptr, "n * 2", {}, SQLT_IBDOUBLE, {"2469.1356", "-2e300", nullptr}},
    {"float_expression", nullptr, "f + 0", {}, SQLT_IBDOUBLE,
     {"0.125", "-1048576.5", nullptr}},
    {"text_expression", nullptr, "v || '!'", {}, SQLT_CHR,
     {"vc!", "twenty characters ok!", "!"}},
};
// clang-format on

// One defined column: its describe and the buffers of kRows array rows.
struct Defined {
  static constexpr ub4 kRows = 3;
  ub2 type = 0;
  ub2 size = 0;
  ub4 kind = 0;  // descriptor kind, 0: plain buffer
  std::vector<ub1> buf;
  void *desc[kRows] = {};
  sb2 ind[kRows] = {};
  ub2 rlen[kRows] = {};
};

// What array row r of column d holds, as the case's texts write it;
// NULL for SQL NULL.
std::unique_ptr<std::string> read_back(Session &s, Defined &d, ub4 r)
{
  if (d.ind[r] == -1)
    return nullptr;
  EXPECT_EQ(d.ind[r], 0);
  const ub1 *p = d.buf.data() + static_cast<size_t>(r) * d.size;
  char text[64];
  switch (d.type) {
  case SQLT_NUM: {
    OCINumber num{};
    EXPECT_LE(d.rlen[r], 21);
    num.OCINumberPart[0] = static_cast<ub1>(d.rlen[r]);
    memcpy(num.OCINumberPart + 1, p, d.rlen[r]);
    ub2 size = sizeof text;
    EXPECT_EQ(getStrFromNumber(&num, text, &size), 0);
    return std::make_unique<std::string>(text, size);
  }
  case SQLT_IBDOUBLE: {
    EXPECT_EQ(d.rlen[r], 8);
    double v;
    memcpy(&v, p, sizeof v);
    snprintf(text, sizeof text, "%.17g", v);
    return std::make_unique<std::string>(text);
  }
  case SQLT_IBFLOAT: {
    EXPECT_EQ(d.rlen[r], 4);
    float v;
    memcpy(&v, p, sizeof v);
    snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return std::make_unique<std::string>(text);
  }
  case SQLT_DAT:
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", (p[0] - 100) * 100 + p[1] - 100,
             p[2], p[3], p[4] - 1, p[5] - 1, p[6] - 1);
    return std::make_unique<std::string>(text);
  case SQLT_TIMESTAMP: {
    auto *ts = static_cast<OCIDateTime *>(d.desc[r]);
    sb2 y = 0;
    ub1 mo = 0, dd = 0, h = 0, mi = 0, sec = 0;
    ub4 ns = 0;
    EXPECT_EQ(OCIDateTimeGetDate(s.env, s.err, ts, &y, &mo, &dd), OCI_SUCCESS) << s.text();
    EXPECT_EQ(OCIDateTimeGetTime(s.env, s.err, ts, &h, &mi, &sec, &ns), OCI_SUCCESS) << s.text();
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06u", y, mo, dd, h, mi, sec,
             ns / 1000);
    return std::make_unique<std::string>(text);
  }
  case SQLT_BIN: return std::make_unique<std::string>(hex(p, d.rlen[r]));
  case SQLT_CLOB:
  case SQLT_BLOB: {
    auto *lob = static_cast<OCILobLocator *>(d.desc[r]);
    oraub8 len = 0;
    EXPECT_EQ(OCILobGetLength2(s.svc, s.err, lob, &len), OCI_SUCCESS) << s.text();
    std::vector<ub1> data(len + 1);
    oraub8 bytes = len, chars = 0;
    if (len != 0) {
      EXPECT_EQ(OCILobRead2(s.svc, s.err, lob, &bytes, &chars, 1, data.data(), len, OCI_ONE_PIECE,
                            nullptr, nullptr, 0, SQLCS_IMPLICIT),
                OCI_SUCCESS)
          << s.text();
    }
    if (d.type == SQLT_BLOB)
      return std::make_unique<std::string>(hex(data.data(), bytes));
    return std::make_unique<std::string>(reinterpret_cast<const char *>(data.data()), bytes);
  }
  default: return std::make_unique<std::string>(reinterpret_cast<const char *>(p), d.rlen[r]);
  }
}

// Whether a read-back text stands for the case's text: equal, or for the
// binary floats the same float / double.
bool same_value(ub2 type, const std::string &got, const char *want)
{
  if (strcmp(want, "*") == 0)
    return true;
  if (type == SQLT_IBDOUBLE)
    return strtod(got.c_str(), nullptr) == strtod(want, nullptr);
  if (type == SQLT_IBFLOAT)
    return strtof(got.c_str(), nullptr) == strtof(want, nullptr);
  return got == want;
}

TEST_P(DescribeDefine, EveryColumnTypeDefinedFromItsDescribe)
{
  const std::string t = std::string("dsc_all_") + (GetParam() == Road::Plain ? "v1" : "v2");
  std::string decls, values[2], select;
  for (const ColumnCase &c : kColumns) {
    select += std::string(select.empty() ? "" : ", ") + c.expr;
    if (c.decl == nullptr)
      continue;
    decls += std::string(decls.empty() ? "" : ", ") + c.expr + " " + c.decl;
    for (int r = 0; r < 2; ++r)
      values[r] += std::string(values[r].empty() ? "" : ", ") + c.value[r];
  }
  s.sql("DROP TABLE IF EXISTS " + t);
  s.sql("CREATE TABLE " + t + " (k INTEGER, " + decls + ")");
  s.sql("INSERT INTO " + t + " VALUES (0, " + values[0] + "), (1, " + values[1] + ")");
  s.sql("INSERT INTO " + t + " (k) VALUES (2)");
  const ub4 n = sizeof kColumns / sizeof kColumns[0];

  // Row 0 alone, then rows 1 and 2 in one call (the array fetch).
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT " + select + " FROM " + t + " ORDER BY k"), OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  std::vector<Defined> cols(n);
  for (ub4 c = 0; c < n; ++c) {
    SCOPED_TRACE(kColumns[c].name);
    Defined &d = cols[c];
    void *p = nullptr;
    ASSERT_EQ(OCIParamGet(st.st, OCI_HTYPE_STMT, s.err, &p, c + 1), OCI_SUCCESS);
    d.type = param_attr<ub2>(p, OCI_ATTR_DATA_TYPE, s.err);
    d.size = param_attr<ub2>(p, OCI_ATTR_DATA_SIZE, s.err);
    EXPECT_EQ(d.type, kColumns[c].type);
    d.kind = descriptor_kind(d.type);
    OCIDefine *def = nullptr;
    if (d.kind != 0) {
      for (void *&desc : d.desc)
        ASSERT_EQ(OCIDescriptorAlloc(s.env, &desc, d.kind, 0, nullptr), OCI_SUCCESS);
      ASSERT_EQ(OCIDefineByPos(st.st, &def, s.err, c + 1, d.desc, sizeof(void *), d.type, d.ind,
                               d.rlen, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << s.text();
    } else {
      d.buf.assign(static_cast<size_t>(d.size) * Defined::kRows + 1, 0);
      ASSERT_EQ(OCIDefineByPos(st.st, &def, s.err, c + 1, d.buf.data(), d.size, d.type, d.ind,
                               d.rlen, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << s.text();
    }
  }
  const ub4 calls[][2] = {{0, 1}, {1, 2}};  // first row, rows fetched
  for (const auto &call : calls) {
    ASSERT_EQ(OCIStmtFetch2(st.st, s.err, call[1], OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
        << s.text();
    ub4 fetched = 0;
    OCIAttrGet(st.st, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, s.err);
    ASSERT_EQ(fetched, call[1]);
    for (ub4 r = 0; r < call[1]; ++r) {
      const ub4 row = call[0] + r;
      for (ub4 c = 0; c < n; ++c) {
        SCOPED_TRACE(std::string(kColumns[c].name) + " row " + std::to_string(row));
        std::unique_ptr<std::string> got = read_back(s, cols[c], r);
        const char *want = kColumns[c].text[row];
        if (want == nullptr) {
          EXPECT_EQ(got, nullptr) << *got;
        } else {
          ASSERT_NE(got, nullptr);
          EXPECT_TRUE(same_value(cols[c].type, *got, want)) << *got << " for " << want;
        }
      }
    }
  }
  EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  for (Defined &d : cols) {
    for (void *desc : d.desc) {
      if (desc != nullptr) {
        EXPECT_EQ(OCIDescriptorFree(desc, d.kind), OCI_SUCCESS);
      }
    }
  }
  s.sql("DROP TABLE " + t);
}

INSTANTIATE_TEST_SUITE_P(Roads, DescribeDefine,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
