// The column and row drivers over a statement whose current row is built by
// hand: defines found by position, indicators, returned lengths and column
// return codes per array row, NULL and truncation rules, the cached
// converter, errors recorded on the error handle, and OCIRowidToChar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "statements/oci_stmt.h"
#include "core/oci_stmt_handle.h"

namespace {

bool has(const char *text, const char *part) { return std::strstr(text, part) != nullptr; }

class Columns : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(dvoci::env_create_basic(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), 0);
    void *h = nullptr;
    ASSERT_EQ(dvoci::handle_alloc(env, &h, OCI_HTYPE_ERROR), 0);
    err = static_cast<OCIError *>(h);
    ASSERT_EQ(dvoci::handle_alloc(env, &h, OCI_HTYPE_STMT), 0);
    stmt = static_cast<OCIStmt *>(h);
  }
  void TearDown() override
  {
    stmt->mysql_result = nullptr;  // the test's own record
    dvoci::handle_free(stmt, OCI_HTYPE_STMT);
    dvoci::handle_free(env, OCI_HTYPE_ENV);
  }

  // The current row's columns, by wire type.
  void columns(std::vector<int> types)
  {
    fields.assign(types.size(), MYSQL_FIELD{});
    values.assign(types.size(), std::string());
    for (size_t i = 0; i < types.size(); i++)
      fields[i].type = static_cast<enum_field_types>(types[i]);
    res = MYSQL_RES{};
    res.field_count = static_cast<unsigned>(types.size());
    res.fields = fields.data();
    stmt->mysql_result = &res;
    stmt->mysql_field_count = types.size();
    dvoci::env_free(env, stmt->mysql_res_bind);
    stmt->mysql_res_bind =
        static_cast<MYSQL_BIND *>(dvoci::env_alloc(env, types.size() * sizeof(MYSQL_BIND)));
    for (size_t i = 0; i < types.size(); i++)
      stmt->mysql_res_bind[i].buffer_type = static_cast<enum_field_types>(types[i]);
  }
  void value(ub4 col, const std::string &bytes)
  {
    values[col] = bytes;
    MYSQL_BIND &b = stmt->mysql_res_bind[col];
    b.buffer = values[col].data();
    b.length_value = values[col].size();
    b.is_null_value = 0;
  }
  void null(ub4 col) { stmt->mysql_res_bind[col].is_null_value = 1; }

  OCIDefine *define(ub4 pos, void *buf, sb4 size, ub2 dty, sb2 *ind = nullptr, ub2 *rlen = nullptr,
                    ub2 *rcode = nullptr)
  {
    void *h = nullptr;
    EXPECT_EQ(dvoci::handle_alloc(env, &h, OCI_HTYPE_DEFINE), 0);
    auto *d = static_cast<OCIDefine *>(h);
    OCIDefineVarInfo &vi = d->var_info;
    vi.position = pos;
    vi.valuep = buf;
    vi.value_sz = size;
    vi.dty = dty;
    vi.indp = ind;
    vi.rlenp = rlen;
    vi.rcodep = rcode;
    vi.pvskip = size > 0 ? static_cast<ub4>(size) : 0;
    vi.indskip = vi.rlskip = vi.rcskip = 2;
    d->stmtp = stmt;
    d->position = pos;
    EXPECT_TRUE(stmt->defines.put(stmt->p_env, pos, d));
    stmt->defines.mark(pos);
    return d;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCIStmt *stmt = nullptr;
  std::vector<MYSQL_FIELD> fields;
  std::vector<std::string> values;
  MYSQL_RES res{};
};

std::string i32(int32_t v) { return std::string(reinterpret_cast<char *>(&v), 4); }

// Three columns into the second row of two-row arrays: each target is found
// by its skip, the first row stays as it was.
TEST_F(Columns, RowLandsInItsArrayRow)
{
  columns({MYSQL_TYPE_LONG, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_NEWDECIMAL});
  value(0, i32(-7));
  value(1, "abc");
  value(2, "1");
  int32_t ints[2] = {111, 111};
  char strs[2][8];
  unsigned char nums[2][22];
  memset(strs, 'Z', sizeof strs);
  memset(nums, 0xEE, sizeof nums);
  sb2 ind[3][2] = {{9, 9}, {9, 9}, {9, 9}};
  ub2 rlen[3][2] = {{9, 9}, {9, 9}, {9, 9}};
  ub2 rcode[3][2] = {{9, 9}, {9, 9}, {9, 9}};
  define(1, ints, 4, SQLT_INT, ind[0], rlen[0], rcode[0]);
  define(2, strs, 8, SQLT_STR, ind[1], rlen[1], rcode[1]);
  define(3, nums, 22, SQLT_VNU, ind[2], rlen[2], rcode[2]);

  ASSERT_EQ(OCIHandleResult(stmt, err, 1), OCI_SUCCESS);

  EXPECT_EQ(ints[1], -7);
  EXPECT_STREQ(strs[1], "abc");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(nums[1]), 3), std::string("\x02\xc1\x02", 3));
  const ub2 want_len[3] = {4, 3, 2};
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(ind[c][1], 0) << c;
    EXPECT_EQ(rlen[c][1], want_len[c]) << c;
    EXPECT_EQ(rcode[c][1], 0) << c;
    EXPECT_EQ(ind[c][0], 9) << c;
    EXPECT_EQ(rlen[c][0], 9) << c;
    EXPECT_EQ(rcode[c][0], 9) << c;
  }
  EXPECT_EQ(ints[0], 111);
  EXPECT_EQ(strs[0][0], 'Z');
  EXPECT_EQ(nums[0][0], 0xEE);
}

// NULL with an indicator array is delivered quietly; without one the row
// reports 01405 after filling STR with an empty string and CHR with blanks.
TEST_F(Columns, NullWithAndWithoutIndicator)
{
  columns({MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_VAR_STRING});
  null(0);
  null(1);
  null(2);
  char a[6], b[6], c[4];
  memset(a, 'Z', sizeof a);
  memset(b, 'Z', sizeof b);
  memset(c, 'Z', sizeof c);
  sb2 ind = 5;
  ub2 rlen[3] = {9, 9, 9};
  ub2 rcode[3] = {9, 9, 9};
  define(1, a, 6, SQLT_STR, &ind, &rlen[0], &rcode[0]);
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(rlen[0], 0);
  EXPECT_EQ(rcode[0], 1405);

  define(2, b, 6, SQLT_CHR, nullptr, &rlen[1], &rcode[1]);
  define(3, c, 4, SQLT_INT, nullptr, &rlen[2], &rcode[2]);
  err->err_code = 0;
  EXPECT_EQ(OCIHandleResult(stmt, err, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1405);
  EXPECT_TRUE(has(err->err_message, "01405: fetched column value is NULL")) << err->err_message;
  EXPECT_EQ(a[0], '\0');
  EXPECT_EQ(std::string(b, 6), "      ");
  EXPECT_EQ(std::string(c, 4), "ZZZZ");  // other types are left alone
  EXPECT_EQ(rcode[1], 1405);
  EXPECT_EQ(rcode[2], 1405);
}

// A truncated column gets its full length as indicator (-2 past 32767) and
// 1406; later columns are still converted and the row reports 01406.
TEST_F(Columns, TruncationMarksColumnAndRow)
{
  columns({MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_LONG});
  value(0, "abc");
  value(1, std::string(40000, 'q'));
  value(2, i32(5));
  char s[3];
  char big[10];
  int32_t n = 0;
  sb2 ind[3] = {9, 9, 9};
  ub2 rlen[3] = {9, 9, 9};
  ub2 rcode[3] = {9, 9, 9};
  define(1, s, 3, SQLT_STR, &ind[0], &rlen[0], &rcode[0]);
  define(2, big, 10, SQLT_CHR, &ind[1], &rlen[1], &rcode[1]);
  define(3, &n, 4, SQLT_INT, &ind[2], &rlen[2], &rcode[2]);

  EXPECT_EQ(OCIHandleResult(stmt, err, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1406);
  EXPECT_TRUE(has(err->err_message, "01406: fetched column value was truncated"))
      << err->err_message;
  EXPECT_STREQ(s, "ab");
  EXPECT_EQ(ind[0], 3);
  EXPECT_EQ(rlen[0], 2);
  EXPECT_EQ(rcode[0], 1406);
  EXPECT_EQ(ind[1], -2);
  EXPECT_EQ(rlen[1], 10);
  EXPECT_EQ(rcode[1], 1406);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ind[2], 0);
  EXPECT_EQ(rcode[2], 0);
}

// A failing column ends the row: its error is recorded, later columns keep
// what their buffers held.
TEST_F(Columns, FailingColumnEndsRow)
{
  columns({MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_VAR_STRING});
  value(0, "12x");
  value(1, "abc");
  int32_t n = 77;
  char s[8] = "before";
  define(1, &n, 4, SQLT_INT);
  define(2, s, 8, SQLT_STR);
  EXPECT_EQ(OCIHandleResult(stmt, err, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1722);
  EXPECT_TRUE(has(err->err_message, "01722: invalid number")) << err->err_message;
  EXPECT_EQ(n, 77);
  EXPECT_STREQ(s, "before");
}

// Pairs without a converter, and wire types without any, report 00932 with
// the Oracle names of both sides.
TEST_F(Columns, MissingPairReportsInconsistentTypes)
{
  struct Case {
    int wire;
    ub2 dty;
    const char *text;
  } cases[] = {
      {MYSQL_TYPE_LONG, SQLT_DAT, "00932: inconsistent datatypes: expected DATE got INTEGER"},
      {MYSQL_TYPE_DV_RAW, SQLT_INT, "00932: inconsistent datatypes: expected INTEGER got RAW"},
      {MYSQL_TYPE_DOUBLE, SQLT_NUM,
       "00932: inconsistent datatypes: expected NUMBER got BINARY DOUBLE"},
      {MYSQL_TYPE_TIMESTAMP, SQLT_STR, "00932: inconsistent datatypes: expected STRING got"},
  };
  for (const Case &c : cases) {
    columns({c.wire});
    value(0, std::string(8, '\0'));
    char buf[8];
    define(1, buf, 8, c.dty);
    err->err_code = 0;
    EXPECT_EQ(OCIHandleColumnResult(stmt, err, 0, 0, nullptr, nullptr), OCI_ERROR) << c.text;
    EXPECT_EQ(err->err_code, 932) << c.text;
    EXPECT_TRUE(has(err->err_message, c.text)) << err->err_message;
  }
}

// The converter is resolved at the first row and kept in the define; a new
// external type (or wire type) resolves it again.
TEST_F(Columns, ConverterCachedPerDefine)
{
  columns({MYSQL_TYPE_VAR_STRING});
  value(0, "42");
  char buf[8] = {};
  OCIDefine *d = define(1, buf, 4, SQLT_INT);
  EXPECT_EQ(d->conv, nullptr);
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  ASSERT_NE(d->conv, nullptr);
  const DVCIConverter *first = d->conv;
  EXPECT_STREQ(first->name, "text_to_int");
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_EQ(d->conv, first);

  d->var_info.dty = SQLT_STR;
  d->var_info.value_sz = 8;
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_STREQ(d->conv->name, "text_to_text");
  EXPECT_STREQ(buf, "42");

  stmt->mysql_res_bind[0].buffer_type = MYSQL_TYPE_NEWDECIMAL;
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_STREQ(d->conv->name, "number_to_text");
}

// Columns without a define are skipped; the implicit rowid column (last)
// takes the define of position 0 and must be last.
TEST_F(Columns, DefineLookupByPosition)
{
  columns({MYSQL_TYPE_LONG, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_DV_UROWID});
  value(0, i32(1));
  value(1, "abc");
  value(2, "AAAQ");
  fields[2].is_implicit_rowid = 1;
  char s[8];
  char rid[8];
  define(2, s, 8, SQLT_STR);
  define(0, rid, 8, SQLT_STR);
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_STREQ(s, "abc");
  EXPECT_STREQ(rid, "AAAQ");

  fields[2].is_implicit_rowid = 0;
  fields[1].is_implicit_rowid = 1;
  EXPECT_EQ(OCIHandleColumnResult(stmt, err, 1, 0, nullptr, nullptr), OCI_ERROR);
}

// Length arrays of OCIDefineByPos2 hold 4-byte lengths.
TEST_F(Columns, FourByteLengths)
{
  columns({MYSQL_TYPE_VAR_STRING});
  value(0, "abcdef");
  char s[16];
  ub4 rlen[2] = {0xAAAAAAAAu, 0xAAAAAAAAu};
  OCIDefine *d = define(1, s, 8, SQLT_STR);
  d->var_info.rlenp = reinterpret_cast<ub2 *>(rlen);
  d->var_info.rlen_size = 4;
  d->var_info.rlskip = 4;
  ASSERT_EQ(OCIHandleResult(stmt, err, 1), OCI_SUCCESS);
  EXPECT_EQ(rlen[1], 6u);
  EXPECT_EQ(rlen[0], 0xAAAAAAAAu);
}

// A define with a size but no buffer is refused, not written through.
TEST_F(Columns, MissingBufferIsReported)
{
  columns({MYSQL_TYPE_VAR_STRING});
  value(0, "abc");
  define(1, nullptr, 10, SQLT_STR);
  EXPECT_EQ(OCIHandleResult(stmt, err, 3), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "input buffer is null, row:3");
}

// A NULL of a dynamic define whose piecewise read has not started is left
// to the piecewise reader: indicator 0, buffer untouched, no row error.
TEST_F(Columns, DynamicDefineNullLeftToPiecewiseReader)
{
  columns({MYSQL_TYPE_VAR_STRING});
  null(0);
  char s[4] = "old";
  sb2 ind = 9;
  OCIDefine *d = define(1, s, 4, SQLT_STR, &ind);
  d->var_info.mode = 0x2;
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_EQ(ind, 0);
  EXPECT_STREQ(s, "old");
}

// A rowid column into a rowid descriptor, read back with OCIRowidToChar.
TEST_F(Columns, RowidDescriptorAndRowidToChar)
{
  columns({MYSQL_TYPE_DV_UROWID});
  value(0, "AAAAB0AAFAAAADVAAA");
  void *desc = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(env, &desc, OCI_DTYPE_ROWID, 0, nullptr), OCI_SUCCESS);
  auto *rid = static_cast<OCIRowid *>(desc);
  OCIRowid *slot = rid;
  define(1, &slot, sizeof slot, SQLT_RDD);
  ASSERT_EQ(OCIHandleResult(stmt, err, 0), OCI_SUCCESS);
  EXPECT_EQ(rid->data_length, 18u);

  struct Case {
    ub2 room;
    sword rc;
    const char *text;
  } cases[] = {
      {32, OCI_SUCCESS, "AAAAB0AAFAAAADVAAA"},
      {18, OCI_SUCCESS, "AAAAB0AAFAAAADVAAA"},
      {17, OCI_ERROR, "AAAAB0AAFAAAADVAA"},
      {4, OCI_ERROR, "AAAA"},
  };
  for (const Case &c : cases) {
    OraText out[40];
    memset(out, 'Z', sizeof out);
    ub2 len = c.room;
    err->err_code = 0;
    EXPECT_EQ(OCIRowidToChar(rid, out, &len, err), c.rc) << c.room;
    EXPECT_EQ(len, 18) << c.room;
    size_t n = strlen(c.text);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.text) << c.room;
    EXPECT_EQ(out[n], 'Z') << c.room;
    EXPECT_EQ(err->err_code, c.rc == OCI_SUCCESS ? 0 : 1406) << c.room;
  }

  ub2 len = 40;
  OraText out[40];
  EXPECT_EQ(OCIRowidToChar(rid, out, &len, nullptr), OCI_ERROR);
  EXPECT_EQ(OCIRowidToChar(nullptr, out, &len, err), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "OCIRowidToChar with invalid param");
  EXPECT_EQ(OCIRowidToChar(rid, out, nullptr, err), OCI_ERROR);

  // A define buffer without a descriptor in it.
  slot = nullptr;
  EXPECT_EQ(OCIHandleResult(stmt, err, 0), OCI_ERROR);
  EXPECT_STREQ(err->err_message, "input buffer is null, row:0");
  EXPECT_EQ(OCIDescriptorFree(rid, OCI_DTYPE_ROWID), OCI_SUCCESS);
}

// The exported converters and primitives record their faults on the error
// handle with the numbered texts.
TEST_F(Columns, ExportedConvertersRecordFaults)
{
  columns({MYSQL_TYPE_VAR_STRING});
  value(0, "99");
  char buf[8];
  OCIDefine *d = define(1, buf, 1, SQLT_UIN);
  ub4 actual = 0;
  ub4 copy = 0;
  // The named converter runs its own kind whatever the column's wire type.
  ASSERT_EQ(OCIHandleNumberConversion(stmt, err, &stmt->mysql_res_bind[0], d, 0, &actual, &copy),
            OCI_SUCCESS);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 99);
  EXPECT_EQ(actual, 1u);
  EXPECT_EQ(OCIHandleRawConversion(stmt, err, &stmt->mysql_res_bind[0], d, 0, &actual, &copy),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 932);

  int64_t v = 0;
  struct Case {
    const char *name;
    std::function<sword()> call;
    sb4 code;
    const char *text;
  };
  const Case cases[] = {
      {"int_overflow",
       [&] { return OCIHandleConversionToInt(err, &v, 2, 40000, 0, &actual, &copy); }, 1455,
       "01455: converting column overflows integer datatype"},
      {"uint_negative", [&] { return OCIHandleConversionToUInt(err, &v, 8, 1, 0, &actual, &copy); },
       1455, "01455: converting column overflows integer datatype"},
      {"flt_width", [&] { return OCIHandleConversionToFlt(err, &v, 3, 1.0, &actual, &copy); }, 3115,
       "03115: unsupported network datatype or representation"},
      {"flt_nan",
       [&] { return OCIHandleConversionToFltNanInf(err, &v, 8, std::nan(""), &actual, &copy); },
       1722, "01722: invalid number"},
      {"number_text",
       [&] { return OCIHandleConversionToNumber(err, &v, 8, "1x", 2, SQLT_NUM, &actual, &copy); },
       1722, "01722: invalid number"},
      {"vnu_range",
       [&] {
         std::string big = "1" + std::string(130, '0');
         return OCIHandleConversionToNumber(err, &v, 8, big.data(), static_cast<ub4>(big.size()),
                                            SQLT_VNU, &actual, &copy);
       },
       1426, "01426: numeric overflow"},
  };
  for (const Case &c : cases) {
    err->err_code = 0;
    EXPECT_EQ(c.call(), OCI_ERROR) << c.name;
    EXPECT_EQ(err->err_code, c.code) << c.name;
    EXPECT_TRUE(has(err->err_message, c.text)) << c.name << ": " << err->err_message;
  }
  EXPECT_EQ(OCIHandleConversionToInt(err, &v, 8, -3, 0, &actual, &copy), OCI_SUCCESS);
  EXPECT_EQ(v, -3);
  EXPECT_EQ(actual, 8u);
  EXPECT_EQ(copy, 8u);
}

}  // namespace
