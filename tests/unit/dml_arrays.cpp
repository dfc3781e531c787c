// Column arrays of an array execution: the complex-parameter buffer built
// from a bind's rows (head record, one element record per iteration, the
// conversion area), read back the way the client library walks it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "statements/oci_array_bind.h"
#include "statements/oci_dml.h"
#include "values/oci_number.h"
#include "stmt_support.h"
#include "oci_date.h"

namespace {

// One element as the client library sees it.
struct Elem {
  int type;
  bool null;
  std::string value;  // bytes (records with a length), a date text, or the machine value
  bool operator==(const Elem &o) const
  {
    return type == o.type && null == o.null && value == o.value;
  }
};

// Prints elements in gtest failure messages; bytes outside printable ASCII are shown as a
// backslash and their decimal value, for example byte 0 as \0.
std::ostream &operator<<(std::ostream &os, const Elem &e)
{
  os << "{type " << e.type << (e.null ? ", null" : "") << ", [";
  for (unsigned char c : e.value)
    os << (c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c));
  return os << "]}";
}

// The width comes from the buffer type alone; any type other than the six listed yields an empty
// string.
std::string machine_bytes(int type, const void *p)
{
  size_t n = type == MYSQL_TYPE_TINY       ? 1
             : type == MYSQL_TYPE_SHORT    ? 2
             : type == MYSQL_TYPE_LONG     ? 4
             : type == MYSQL_TYPE_FLOAT    ? 4
             : type == MYSQL_TYPE_LONGLONG ? 8
             : type == MYSQL_TYPE_DOUBLE   ? 8
                                           : 0;
  return std::string(static_cast<const char *>(p), n);
}

// Walks an array parameter: head record, then element records.
std::vector<Elem> elements(const MYSQL_BIND &mb)
{
  std::vector<Elem> out;
  EXPECT_EQ(mb.buffer_type, MYSQL_TYPE_OBJECT);
  // The head record sits at the start of mb.buffer; its header.buffer points at the first element
  // record, and head->length gives the number of element records to walk.
  auto *head = static_cast<const st_mysql_complex_bind_object *>(mb.buffer);
  EXPECT_EQ(head->header.buffer_type, MYSQL_TYPE_ARRAY);
  unsigned char *cursor = static_cast<unsigned char *>(head->header.buffer);
  // The end of the whole parameter buffer serves only as a bound, so that each element record can
  // be checked to stay inside buffer_length.
  const unsigned char *end = static_cast<const unsigned char *>(mb.buffer) + mb.buffer_length;
  for (unsigned long i = 0; i < head->length; ++i) {
    auto *h = reinterpret_cast<const st_mysql_complex_bind_header *>(cursor);
    Elem e{h->buffer_type, h->is_null != 0, ""};
    if (!e.null && h->buffer != nullptr) {
      // Records that carry a length are the ones whose complex record size equals the string
      // record; for those, the value is s->length bytes read from h->buffer.
      if (convert_type_to_complex(h->buffer_type) == sizeof(st_mysql_complex_bind_string)) {
        auto *s = reinterpret_cast<const st_mysql_complex_bind_string *>(cursor);
        e.value.assign(static_cast<const char *>(h->buffer), s->length);
      } else if (h->buffer_type == MYSQL_TYPE_DATETIME) {
        auto *t = static_cast<const MYSQL_TIME *>(h->buffer);
        char buf[64];
        snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t->year, t->month, t->day,
                 t->hour, t->minute, t->second);
        e.value = buf;
      } else {
        e.value = machine_bytes(h->buffer_type, h->buffer);
      }
    }
    // Records differ in size by element kind, so they have to be walked in order with
    // skip_param_complex rather than indexed.
    skip_param_complex(&cursor);
    // EXPECT rather than ASSERT keeps the walk going, so every element that overruns the buffer is
    // reported.
    EXPECT_LE(cursor, end) << "element " << i << " runs past the buffer";
    out.push_back(e);
  }
  return out;
}

// Gives the object representation of v in host byte order; for example, bytes_of<ub2>(2) is two
// bytes.
template <class T>
std::string bytes_of(T v)
{
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// With with_length_byte set, the whole OCINumber is returned, leading length byte included and
// padded to its full size, as the VNU cases use it. Without it, the length byte is dropped and
// only the bytes it counts are kept, as the NUM cases use it, which is why num_as_text passes
// those sizes as actual lengths.
std::string number_bytes(const char *text, bool with_length_byte)
{
  OCINumber n;
  EXPECT_EQ(getNumberFromStr(&n, text, static_cast<ub4>(strlen(text))), 0) << text;
  if (with_length_byte)
    return std::string(reinterpret_cast<const char *>(n.OCINumberPart), sizeof n);
  return std::string(reinterpret_cast<const char *>(n.OCINumberPart) + 1, n.OCINumberPart[0]);
}

// Element values of one bind: rows of value_sz bytes, optional actual
// lengths and indicators.
struct Case {
  const char *name;
  ub2 dty;
  // build pads a shorter row with zero bytes and cuts a longer row to value_sz.
  std::vector<std::string> rows;  // each padded to value_sz
  // Serves both as the value size handed to the bind and as the stride between rows in the data
  // buffer.
  sb4 value_sz;
  std::vector<ub2> alen;  // empty: no actual-length array
  std::vector<sb2> ind;   // empty: no indicators
  // Stays empty for cases that set error, because only the error code is checked there.
  std::vector<Elem> want;
  sb4 error = 0;  // expected code when the build fails
};

// Takes seven raw bytes in the order given. Per dat_seven_bytes, century and year are stored 100
// over and hour, minute and second one over, so 120,124 gives 2024 and 24,60,60 gives 23:59:59.
std::string date7(int c, int y, int m, int d, int hh, int mi, int ss)
{
  const char b[] = {static_cast<char>(c), static_cast<char>(y), static_cast<char>(m),
                    static_cast<char>(d), static_cast<char>(hh), static_cast<char>(mi),
                    static_cast<char>(ss)};
  return std::string(b, 7);
}

using dvtest::ocidate;

// Short aliases keep the rows of the table narrow.
const int VS = MYSQL_TYPE_VAR_STRING;
const int DEC = MYSQL_TYPE_NEWDECIMAL;

// Each case lists, in order: name, external type, rows, value size, actual lengths, indicators,
// expected elements, and an optional error code that the build must fail with.
const Case kCases[] = {
    // a character value of no characters is NULL
    {"chr_blanks_cut_without_lengths", SQLT_CHR, {"ab  ", "    "}, 4, {}, {},
     {{VS, false, "ab"}, {VS, true, ""}}},
    {"chr_actual_lengths_keep_blanks", SQLT_CHR, {"ab  ", "xyzw"}, 4, {4, 1}, {},
     {{VS, false, "ab  "}, {VS, false, "x"}}},
    {"afc_keeps_blanks", SQLT_AFC, {"a ", "bb"}, 2, {}, {},
     {{MYSQL_TYPE_STRING, false, "a "}, {MYSQL_TYPE_STRING, false, "bb"}}},
    {"lng_keeps_blanks", SQLT_LNG, {"a  ", "   "}, 3, {}, {},
     {{VS, false, "a  "}, {VS, false, "   "}}},
    {"str_up_to_nul", SQLT_STR, {std::string("abc\0z", 5), std::string("\0xxxx", 5)}, 5, {}, {},
     {{VS, false, "abc"}, {VS, true, ""}}},
    {"str_of_one_byte_is_null", SQLT_STR, {"x", "y"}, 1, {}, {},
     {{VS, true, ""}, {VS, true, ""}}},
    {"chr_actual_length_0_is_null", SQLT_CHR, {"ab", "cd"}, 2, {0, 2}, {},
     {{VS, true, ""}, {VS, false, "cd"}}},
    {"str_without_nul", SQLT_STR, {"abc", std::string("d\0\0", 3)}, 3, {}, {}, {}, 1480},
    {"vcs_length_prefix", SQLT_VCS, {bytes_of<ub2>(2) + "abz", bytes_of<ub2>(0) + "zzz"}, 5, {}, {},
     {{VS, false, "ab"}, {VS, true, ""}}},
    {"lvc_length_prefix", SQLT_LVC, {bytes_of<ub4>(2) + "abz", bytes_of<ub4>(0) + "zzz"}, 7, {}, {},
     {{VS, false, "ab"}, {VS, true, ""}}},
    {"num_as_text", SQLT_NUM, {number_bytes("123.45", false), number_bytes("0", false)}, 21,
     {static_cast<ub2>(number_bytes("123.45", false).size()),
      static_cast<ub2>(number_bytes("0", false).size())},
     {}, {{DEC, false, "123.45"}, {DEC, false, "0"}}},
    {"vnu_as_text", SQLT_VNU,
     {number_bytes("-7", true), number_bytes(("1" + std::string(100, '0')).c_str(), true)}, 22,
     {}, {}, {{DEC, false, "-7"}, {DEC, false, "1" + std::string(100, '0')}}},
    {"vnu_malformed", SQLT_VNU, {std::string("\x05\xc1\x02", 3) + std::string(19, '\0')}, 22,
     {}, {}, {}, 1458},
    {"int_widths_by_value_size", SQLT_INT, {bytes_of<sb2>(-3), bytes_of<sb2>(300)}, 2, {}, {},
     {{MYSQL_TYPE_SHORT, false, bytes_of<sb2>(-3)}, {MYSQL_TYPE_SHORT, false, bytes_of<sb2>(300)}}},
    {"int_of_three_bytes", SQLT_INT, {"abcd", "efgh"}, 4, {4, 3}, {}, {}, 1460},
    {"int_widths_by_actual_length", SQLT_INT, {bytes_of<sb8>(-5), bytes_of<sb8>(7)}, 8, {2, 8},
     {},
     {{MYSQL_TYPE_SHORT, false, bytes_of<sb2>(-5)}, {MYSQL_TYPE_LONGLONG, false, bytes_of<sb8>(7)}}},
    {"vnu_texts_of_every_length", SQLT_VNU,
     {number_bytes("0", true), number_bytes("-123456789012345678901234567890.5", true),
      number_bytes("7", true), number_bytes(".00001", true)},
     22, {}, {0, 0, -1, 0},
     {{DEC, false, "0"}, {DEC, false, "-123456789012345678901234567890.5"}, {DEC, true, ""},
      {DEC, false, ".00001"}}},
    {"flt_8_is_double", SQLT_FLT, {bytes_of<double>(2.5), bytes_of<double>(-1)}, 8, {}, {},
     {{MYSQL_TYPE_DOUBLE, false, bytes_of<double>(2.5)},
      {MYSQL_TYPE_DOUBLE, false, bytes_of<double>(-1)}}},
    {"dat_seven_bytes", SQLT_DAT,
     {date7(120, 124, 12, 31, 24, 60, 60), date7(119, 100, 1, 1, 1, 1, 1)}, 7, {}, {},
     {{MYSQL_TYPE_DATETIME, false, "2024-12-31 23:59:59"},
      {MYSQL_TYPE_DATETIME, false, "1900-01-01 00:00:00"}}},
    {"odt", SQLT_ODT, {bytes_of(ocidate(1999, 2, 3, 4, 5, 6))}, sizeof(OCIDate), {}, {},
     {{MYSQL_TYPE_DATETIME, false, "1999-02-03 04:05:06"}}},
    // (a value size below an OCIDate is refused at bind time already)
    {"odt_of_wrong_length", SQLT_ODT, {bytes_of(ocidate(1999, 2, 3, 4, 5, 6)).substr(0, 7)},
     sizeof(OCIDate), {7}, {}, {}, 1460},
    {"null_indicator", SQLT_INT, {bytes_of<sb4>(1), bytes_of<sb4>(2)}, 4, {}, {-1, 0},
     {{MYSQL_TYPE_LONG, true, ""}, {MYSQL_TYPE_LONG, false, bytes_of<sb4>(2)}}},
    {"vnu_null_indicator", SQLT_VNU,
     {number_bytes("5", true), number_bytes("6", true)}, 22, {}, {0, -1},
     {{DEC, false, "5"}, {DEC, true, ""}}},
    {"unsupported_type", SQLT_VST, {"ab"}, 2, {}, {}, {}, 602},
};

// Each test gets a fresh fixture whose statement is prepared with one placeholder at position 1.
class Arrays : public ::testing::TestWithParam<Case>
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(f.prepare("insert into t values(:1)"), OCI_SUCCESS) << f.err_text();
  }
  // Binds the case's rows at position 1 and builds iterations rowoff..n-1.
  sword build(const Case &c, ub4 rowoff, MYSQL_BIND &mb)
  {
    const size_t sz = static_cast<size_t>(c.value_sz);
    // Rows are laid out back to back, with row i starting at i*value_sz.
    data.assign(sz * c.rows.size(), '\0');
    for (size_t i = 0; i < c.rows.size(); ++i)
      memcpy(&data[i * sz], c.rows[i].data(), std::min(sz, c.rows[i].size()));
    // The lengths and indicators are copied into members so that the pointers handed to the bind
    // refer to fixture storage rather than to the case.
    alen = c.alen;
    ind = c.ind;
    OCIBind *b = nullptr;
    // An empty vector is passed as a null pointer, so the bind has no actual-length or indicator
    // array.
    EXPECT_EQ(OCIBindByPos(f.stmt, &b, f.err, 1, data.data(), c.value_sz, c.dty,
                           ind.empty() ? nullptr : ind.data(), alen.empty() ? nullptr : alen.data(),
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    const ub4 iters = static_cast<ub4>(c.rows.size());
    ub4 elem = 0, total = 0;
    // The first pass works out the per-element size and the total buffer size for iterations
    // rowoff through iters-1; elem is then handed to the build.
    EXPECT_EQ(OCIStmtExecuteForCalcArrayBufLen(f.stmt, b, iters, rowoff, &elem, &total, 0),
              OCI_SUCCESS);
    // Called with the computed total before the scratch buffer is filled and the build runs; the
    // test expects 0.
    EXPECT_EQ(OCIBindHandleBufferCheck(b, total), 0);
    // An execution reuses the scratch buffer of the one before without
    // clearing it: nothing may rely on zeroed bytes.
    memset(b->var_info.tmp_valuep, 0xBE, b->var_info.tmp_value_len);
    sword rc = OCIStmtExecuteForBuildArrayData(f.stmt, f.err, b, &mb, iters, rowoff, elem, 0);
    if (rc == OCI_SUCCESS) {
      // Checks that the calculating pass and the building pass agree on the size of the parameter
      // buffer.
      EXPECT_EQ(mb.buffer_length, total);
    }
    return rc;
  }

  // data, alen and ind are fixture members, so they live as long as the test that reads mb.
  stmt_test::StmtFixture f;
  std::vector<char> data;
  std::vector<ub2> alen;
  std::vector<sb2> ind;
};

TEST_P(Arrays, ElementRecords)
{
  const Case &c = GetParam();
  MYSQL_BIND mb;
  // A row offset of 0 makes every row an element.
  sword rc = build(c, 0, mb);
  // Failing cases check only the status and the error code, never the buffer contents.
  if (c.error != 0) {
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(f.err_code(), c.error) << f.err_text();
    return;
  }
  ASSERT_EQ(rc, OCI_SUCCESS) << f.err_text();
  // Compares the elements found by walking the buffer the way the client library does.
  EXPECT_EQ(elements(mb), c.want);
}

// Tests are named after their case names, so each name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Types, Arrays, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.name);
                         });

// Iterations below rowoff are not sent; unsigned integers keep their sign.
TEST(ArraysRange, RowOffsetAndUnsigned)
{
  stmt_test::StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:1)"), OCI_SUCCESS);
  // 4000000000 lies above the signed 32-bit range, so a sign mix-up would change the bytes
  // compared below.
  ub4 v[] = {1, 2, 4000000000u};
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(f.stmt, &b, f.err, 1, v, sizeof(ub4), SQLT_UIN, nullptr, nullptr, nullptr,
                         0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ub4 elem = 0, total = 0;
  // Three iterations from row offset 1 give two elements, rows 1 and 2.
  ASSERT_EQ(OCIStmtExecuteForCalcArrayBufLen(f.stmt, b, 3, 1, &elem, &total, 0), OCI_SUCCESS);
  // For 4-byte integers the total is exactly the head record plus two plain header records, with
  // no string records or conversion area.
  EXPECT_EQ(total, sizeof(st_mysql_complex_bind_object) + 2 * sizeof(st_mysql_complex_bind_header));
  ASSERT_EQ(OCIBindHandleBufferCheck(b, total), 0);
  MYSQL_BIND mb;
  ASSERT_EQ(OCIStmtExecuteForBuildArrayData(f.stmt, f.err, b, &mb, 3, 1, elem, 0), OCI_SUCCESS);
  // The unsigned flag is set on the outer bind, not on each element.
  EXPECT_TRUE(mb.is_unsigned);
  const std::vector<Elem> want = {{MYSQL_TYPE_LONG, false, bytes_of<ub4>(2)},
                                  {MYSQL_TYPE_LONG, false, bytes_of<ub4>(4000000000u)}};
  EXPECT_EQ(elements(mb), want);
}

}  // namespace
