// Describe without a server: name splitting, the two type maps, column
// parameters made from result-set columns, the attribute getters of each
// parameter kind, and the argument checks of OCIDescribeAny.
#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>

#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "objects/oci_describe.h"
#include "core/oci_param_column.h"
#include "core/oci_describe_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_memory.h"
#include "core/oci_param_handle.h"
#include "core/oci_svc_handle.h"

using dvoci::describe::split_name;
using handle_test::EnvFixture;

namespace {

/* ---- name splitting ---- */

struct SplitCase {
  // Printed by PrintTo and used by the name generator as the instantiated test's name, so each
  // label must be unique and made only of letters, digits and underscores, as gtest requires.
  const char *label;
  // Held as a std::string because split_name takes a pointer and an explicit length, not a
  // terminated string.
  std::string text;
  // The expected results: when has_schema is false, schema is expected to be the empty string.
  bool has_schema;
  const char *schema;
  const char *object;
};

// gtest calls this overload to print the parameter in failure messages, so a failing row is shown
// by its label rather than as raw bytes.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.label; }

class SplitName : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitName, AppliesTheCaseRules) {
  const SplitCase &c = GetParam();
  // Only the bytes of text up to size() are passed; the result carries has_schema, schema and
  // object.
  auto n = split_name(c.text.data(), c.text.size());
  EXPECT_EQ(n.has_schema, c.has_schema);
  EXPECT_EQ(n.schema, c.schema);
  EXPECT_EQ(n.object, c.object);
}

// The rows fix the rules: unquoted parts are trimmed of blanks and tabs and upper-cased, and
// double quotes keep case and shield dots. Only the first unquoted dot splits, so "a.b.c" gives
// schema A and object B.C. An empty side of the dot stays empty, but has_schema is still true. A
// lone quote and a single quote inside a name are treated as plain characters.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitName,
    ::testing::Values(
        SplitCase{"LowerWithBlanks", " \temp \t", false, "", "EMP"},
        SplitCase{"QuotedKeepsCase", "\"emp\"", false, "", "emp"},
        SplitCase{"QuotedAfterTrim", "  \"Mixed Case\"  ", false, "",
                  "Mixed Case"},
        SplitCase{"SchemaAndObject", "scott . emp", true, "SCOTT", "EMP"},
        SplitCase{"QuotedSchemaWithDot", "\"a.b\".c", true, "a.b", "C"},
        SplitCase{"QuotedObjectWithDot", "s.\"x.y\"", true, "S", "x.y"},
        SplitCase{"SecondDotStaysInObject", "a.b.c", true, "A", "B.C"},
        SplitCase{"EmptySchema", ".emp", true, "", "EMP"},
        SplitCase{"EmptyObject", "emp.", true, "EMP", ""},
        SplitCase{"LoneQuoteIsUpperCased", "\"", false, "", "\""},
        SplitCase{"QuoteInsideNameKept", "o'brien", false, "", "O'BRIEN"}),
    [](const auto &info) { return std::string(info.param.label); });

/* ---- type maps ---- */

TEST(DescribeTypeMaps, DictionaryTypeNames) {
  // Each row pairs a dictionary type text with the code get_oracle_type_from_type_str must return;
  // 65535 is the answer for anything not mapped.
  const struct {
    const char *text;
    ub2 code;
  } cases[] = {
      {"NUMBER", 2},
      {"CHAR", 96},
      {"VARCHAR2", 1},
      {"VARCHAR", 1},
      {"FLOAT", 2},
      {"BINARY_FLOAT", 100},
      {"BINARY_DOUBLE", 101},
      {"BLOB", 113},
      {"CLOB", 112},
      {"DATE", 12},
      {"NVARCHAR2", 1},
      {"TIMESTAMP", 187},
      {"TIMESTAMP(6)", 187},
      {"TIMESTAMP(6) WITH TIME ZONE", 188},
      {"TIMESTAMP WITH TIME ZONE", 188},
      {"TIMESTAMP(9) WITH LOCAL TIME ZONE", 232},
      {"TIMESTAMP(3) WITH TIME ZONEX", 187},
      {"number", 65535},
      {"RAW", 65535},
      {"", 65535},
  };
  // The matching is case-sensitive ("number" gives 65535), a parenthesised precision is ignored,
  // and a zone suffix must match exactly: "TIMESTAMP(3) WITH TIME ZONEX" falls back to the code of
  // plain TIMESTAMP. The text is streamed so a failing row names itself.
  for (const auto &c : cases)
    EXPECT_EQ(get_oracle_type_from_type_str(c.text), c.code) << c.text;
  // A null pointer is answered like an unknown text, with 65535 rather than a crash.
  EXPECT_EQ(get_oracle_type_from_type_str(nullptr), 65535);
}

// Maps result-set field type numbers to codes: several integer and decimal types share the code
// that NUMBER gets in the dictionary map, and 7, 15 and 252 are unmapped (65535).
TEST(DescribeTypeMaps, FieldTypes) {
  const struct {
    unsigned int type;
    ub2 code;
  } cases[] = {{0, 2},      {246, 2},    {206, 2},   {1, 2},     {2, 2},
               {3, 2},      {8, 2},      {9, 2},     {4, 100},    {5, 101},   {6, 1},     {207, 1},
               {253, 1},    {12, 12},    {160, 108}, {200, 188}, {201, 232},
               {202, 187},  {203, 23},   {204, 189}, {205, 190}, {208, 96},
               {254, 96},   {209, 104},  {210, 113}, {211, 112}, {7, 65535},
               {15, 65535}, {252, 65535}};
  // The field type number is streamed so a failing row names itself.
  for (const auto &c : cases)
    EXPECT_EQ(get_oracle_type(c.type), c.code) << "field type " << c.type;
}

/* ---- column parameters from result-set columns ---- */

struct FieldCase {
  const char *label;
  enum_field_types type;
  unsigned long length;
  unsigned int decimals;
  unsigned int flags;
  // data_size is the expected size in bytes, char_size the expected size in characters of the
  // column's character set.
  ub2 data_size, char_size;
  sb2 precision;
  sb1 scale;
  // Expected 0 only when NOT_NULL_FLAG is among the flags, 1 otherwise.
  ub1 is_null;
  unsigned int charsetnr = 0;  // none: one byte a character
};

void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.label; }

// Each test owns a fresh EnvFixture, whose env is used to allocate the descriptor.
class FieldParam : public ::testing::TestWithParam<FieldCase> {
protected:
  EnvFixture f;
};

TEST_P(FieldParam, FillsSizesPrecisionAndScale) {
  const FieldCase &c = GetParam();
  char name[] = "C1";
  char empty[] = "";
  // Value-initialised so every member the test does not set is zero or null.
  MYSQL_FIELD field{};
  field.name = name;
  // type_name points to an empty string rather than staying null.
  field.type_name = empty;
  field.type = c.type;
  field.length = c.length;
  field.decimals = c.decimals;
  field.flags = c.flags;
  field.charsetnr = c.charsetnr;
  void *d = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(f.env, &d, OCI_DTYPE_PARAM, 0, nullptr),
            OCI_SUCCESS);
  // The descriptor is cast to OCIParam so the test can read the column fields directly instead of
  // going through OCIAttrGet.
  auto *p = static_cast<OCIParam *>(d);
  // Builds a column parameter from the field: ptype becomes OCI_PTYPE_COL and the sizes,
  // precision, scale and nullability are derived from the field's type, length, decimals, flags
  // and charsetnr.
  ASSERT_EQ(OCIGetParamFromMysqlField(p, &field), OCI_SUCCESS);
  const OCIParamColumn &col = p->specific_attr.column;
  EXPECT_EQ(p->ptype, OCI_PTYPE_COL);
  // Lengths above 65535 are capped at 65535: 65536 gives 65535, and 4 * 16000 = 64000 bytes in the
  // four-byte set stays 64000. Dates store 7 bytes, timestamps 11 with a fraction, 7 without, and
  // 13 with a zone; numbers always store 22.
  EXPECT_EQ(col.data_size, c.data_size);
  // Bytes divided by the set's width: 16000 bytes in set 45 give 4000 characters, 20 in set 28
  // give 10, 300 in set 33 give 100, and set 63 counts bytes. LOB and raw columns have char_size
  // 0.
  EXPECT_EQ(col.char_size, c.char_size);
  // For decimals, precision is the display length less one for the sign and one more when there is
  // a fraction: 12 with 2 decimals gives 10, 39 with 0 gives 38. Length 40 would give 39, and past
  // 38 the precision is reported as 0.
  EXPECT_EQ(col.precision, c.precision);
  // Decimals of 130 and 171 read as "no scale" and give -127. 129 reads as unset and gives 0, and
  // so does 31 on DOUBLE and FLOAT. On timestamps the decimals are the fraction digits.
  EXPECT_EQ(col.scale, c.scale);
  EXPECT_EQ(col.is_null, c.is_null);
  // Must agree with the field type map, so the FieldTypes rows and these rows cannot drift apart.
  EXPECT_EQ(col.data_type, get_oracle_type(c.type));
  EXPECT_STREQ(reinterpret_cast<const char *>(col.name), "C1");
  EXPECT_NE(reinterpret_cast<void *>(col.name),
            static_cast<void *>(name)); // an owned copy
  // Filling it again replaces the name copy (ASan reports a leak otherwise).
  ASSERT_EQ(OCIGetParamFromMysqlField(p, &field), OCI_SUCCESS);
  // The second fill above left the parameter valid for freeing.
  EXPECT_EQ(OCIDescriptorFree(d, OCI_DTYPE_PARAM), OCI_SUCCESS);
}

// Integers are NUMBERs of scale 0 whose precision is the display width less one for the sign
// unless UNSIGNED_FLAG is set: signed LONG 11 gives 10, unsigned LONG 10 gives 10, LONGLONG 20
// gives 19, TINY 4 gives 3. YEAR is no number: data size 4, precision 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldParam,
    ::testing::Values(
        // NUMBER(10,2): display length 12 = 10 digits, sign, point.
        FieldCase{"Number10_2", MYSQL_TYPE_NEWDECIMAL, 12, 2, NOT_NULL_FLAG, 22,
                  12, 10, 2, 0},
        FieldCase{"Number10", MYSQL_TYPE_NEWDECIMAL, 11, 0, 0, 22, 11, 10, 0,
                  1},
        FieldCase{"NumberNoScale", MYSQL_TYPE_NEWDECIMAL, 40, 130, 0, 22, 40, 0,
                  -127, 1},
        FieldCase{"NumberScaleMarkerEdge", MYSQL_TYPE_NEWDECIMAL, 40, 171, 0,
                  22, 40, 0, -127, 1},
        FieldCase{"Number38", MYSQL_TYPE_NEWDECIMAL, 39, 0, 0, 22, 39, 38, 0,
                  1},
        FieldCase{"Number39HasNoPrecision", MYSQL_TYPE_NEWDECIMAL, 40, 0, 0, 22,
                  40, 0, 0, 1},
        FieldCase{"Varchar4000", MYSQL_TYPE_VAR_STRING, 4000, 0, 0, 4000, 4000,
                  0, 0, 1},
        FieldCase{"LongTextCapped", MYSQL_TYPE_VAR_STRING, 65536, 0, 0, 65535,
                  65535, 0, 0, 1},
        FieldCase{"JustBelowCap", MYSQL_TYPE_VAR_STRING, 65535, 0, 0, 65535,
                  65535, 0, 0, 1},
        FieldCase{"Char", MYSQL_TYPE_STRING, 5, 0, 0, 5, 5, 0, 0, 1},
        FieldCase{"Blob", MYSQL_TYPE_ORA_BLOB, 4294967295UL, 0, 0, 4000, 0, 0,
                  0, 1},
        FieldCase{"Clob", MYSQL_TYPE_ORA_CLOB, 4294967295UL, 0, 0, 4000, 0, 0,
                  0, 1},
        FieldCase{"Raw", MYSQL_TYPE_DV_RAW, 16, 0, 0, 16, 0, 0, 0, 1},
        FieldCase{"Date", MYSQL_TYPE_DATETIME, 19, 0, 0, 7, 19, 0, 0, 1},
        FieldCase{"DateUnsetScale", MYSQL_TYPE_DATETIME, 19, 129, 0, 7, 19, 0,
                  0, 1},
        FieldCase{"Double", MYSQL_TYPE_DOUBLE, 22, 31, 0, 8, 22, 0, 0, 1},
        FieldCase{"Float", MYSQL_TYPE_FLOAT, 12, 31, 0, 4, 12, 0, 0, 1},
        FieldCase{"NumberFloat", MYSQL_TYPE_DV_NUMBER_FLOAT, 40, 0, 0, 22, 40,
                  0, -127, 1},
        FieldCase{"Timestamp6", MYSQL_TYPE_DV_TIMESTAMP_NANO, 26, 6, 0, 11, 26,
                  0, 6, 1},
        FieldCase{"Timestamp0", MYSQL_TYPE_DV_TIMESTAMP_NANO, 19, 0, 0, 7, 19,
                  0, 0, 1},
        FieldCase{"TimestampUnset", MYSQL_TYPE_DV_TIMESTAMP_NANO, 26, 129, 0,
                  11, 26, 0, 0, 1},
        FieldCase{"TimestampLtz", MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE,
                  26, 3, 0, 11, 26, 0, 3, 1},
        FieldCase{"TimestampTz", MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, 40, 6,
                  0, 13, 40, 0, 6, 1},
        FieldCase{"TimestampTz0", MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, 40, 0,
                  0, 7, 40, 0, 0, 1},
        // Integers: NUMBERs of scale 0, their digits the display width
        // less a sign unless unsigned.
        FieldCase{"Integer", MYSQL_TYPE_LONG, 11, 0, NOT_NULL_FLAG, 22, 11,
                  10, 0, 0},
        FieldCase{"IntegerUnsigned", MYSQL_TYPE_LONG, 10, 0,
                  NOT_NULL_FLAG | UNSIGNED_FLAG, 22, 10, 10, 0, 0},
        FieldCase{"BigintUnsetScale", MYSQL_TYPE_LONGLONG, 20, 129, 0, 22, 20,
                  19, 0, 1},
        FieldCase{"Tinyint", MYSQL_TYPE_TINY, 4, 0, 0, 22, 4, 3, 0, 1},
        FieldCase{"OtherUnsetScale", MYSQL_TYPE_YEAR, 4, 129, 0, 4, 4, 0, 0,
                  1},
        // The character size is in characters of the column's character
        // set, the data size in bytes.
        FieldCase{"Varchar2_4000Utf8mb4", MYSQL_TYPE_VAR_STRING, 16000, 0, 0,
                  16000, 4000, 0, 0, 1, 45},
        FieldCase{"Char10Gbk", MYSQL_TYPE_STRING, 20, 0, 0, 20, 10, 0, 0, 1, 28},
        FieldCase{"VarcharUtf8mb3", MYSQL_TYPE_VAR_STRING, 300, 0, 0, 300, 100,
                  0, 0, 1, 33},
        FieldCase{"BinaryBytes", MYSQL_TYPE_VAR_STRING, 16, 0, 0, 16, 16, 0, 0,
                  1, 63},
        FieldCase{"Utf8mb4Capped", MYSQL_TYPE_VAR_STRING, 400000, 0, 0, 65535,
                  65535, 0, 0, 1, 45},
        FieldCase{"Utf8mb4CharsJustBelowCap", MYSQL_TYPE_VAR_STRING,
                  4 * 65535UL, 0, 0, 65535, 65535, 0, 0, 1, 45},
        FieldCase{"Utf8mb4CharsAtCap", MYSQL_TYPE_VAR_STRING, 4 * 65536UL, 0, 0,
                  65535, 65535, 0, 0, 1, 45},
        FieldCase{"Utf8mb4BytesBelowCap", MYSQL_TYPE_VAR_STRING, 4 * 16000UL, 0,
                  0, 64000, 16000, 0, 0, 1, 45}),
    [](const auto &info) { return std::string(info.param.label); });

// An object column whose type_name is "xmlType" is given schema SYS, a data size of 2000 whatever
// the field length (100 here), no character size, and data type 108.
TEST(DescribeFieldParam, XmlTypeObjectColumnAndNullArguments) {
  EnvFixture f;
  char name[] = "DOC";
  char xml[] = "xmlType";
  char empty[] = "";
  MYSQL_FIELD field{};
  field.name = name;
  field.type = MYSQL_TYPE_OBJECT;
  field.type_name = xml;
  field.owner_name = empty;
  field.length = 100;
  void *d = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(f.env, &d, OCI_DTYPE_PARAM, 0, nullptr),
            OCI_SUCCESS);
  auto *p = static_cast<OCIParam *>(d);
  ASSERT_EQ(OCIGetParamFromMysqlField(p, &field), OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char *>(p->schema_name), "SYS");
  EXPECT_STREQ(
      reinterpret_cast<const char *>(p->specific_attr.column.type_name),
      "xmlType");
  // 2000 although the field length is 100.
  EXPECT_EQ(p->specific_attr.column.data_size, 2000);
  EXPECT_EQ(p->specific_attr.column.char_size, 0);
  EXPECT_EQ(p->specific_attr.column.data_type, 108);

  // Another object type keeps the schema and the sizes.
  char other[] = "XMLTYPES";
  // "XMLTYPES" is no match, so the schema comes from owner_name (empty) and the data size from the
  // field length.
  field.type_name = other;
  void *d2 = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(f.env, &d2, OCI_DTYPE_PARAM, 0, nullptr),
            OCI_SUCCESS);
  auto *p2 = static_cast<OCIParam *>(d2);
  ASSERT_EQ(OCIGetParamFromMysqlField(p2, &field), OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char *>(p2->schema_name), "");
  EXPECT_EQ(p2->specific_attr.column.data_size, 100);

  // A null parameter or a null field is refused with OCI_INVALID_HANDLE before anything is read.
  EXPECT_EQ(OCIGetParamFromMysqlField(nullptr, &field), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIGetParamFromMysqlField(p, nullptr), OCI_INVALID_HANDLE);
}

/* ---- the getters ---- */

class ParamGetters : public ::testing::Test {
protected:
  // Every attribute read in these tests reports its errors to this one error handle.
  void SetUp() override { err = f.alloc_handle<OCIError>(OCI_HTYPE_ERROR); }
  // Allocates a parameter and sets only its kind; none of its attributes are filled, so each test
  // writes the specific_attr members it then reads. EXPECT is used because gtest's ASSERT cannot
  // appear in a function that returns a value.
  OCIParam *param(ub1 ptype) {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(f.env, &d, OCI_DTYPE_PARAM, 0, nullptr),
              OCI_SUCCESS);
    auto *p = static_cast<OCIParam *>(d);
    p->ptype = ptype;
    return p;
  }
  // OCIAttrGet with the parameter descriptor type; sizep defaults to null for attributes whose
  // length is not checked.
  sword get(OCIParam *p, void *value, ub4 attr, ub4 *sizep = nullptr) {
    return OCIAttrGet(p, OCI_DTYPE_PARAM, value, sizep, attr, err);
  }

  EnvFixture f;
  // Set in SetUp, after the fixture f has built the environment.
  OCIError *err = nullptr;
};

TEST_F(ParamGetters, ColumnAttributesWithTheirWidths) {
  OCIParam *p = param(OCI_PTYPE_COL);
  OCIParamColumn &c = p->specific_attr.column;
  c.data_size = 300;
  c.data_type = SQLT_CHR;
  c.precision = -5;
  c.scale = -127;
  c.is_null = 1;
  c.char_size = 100;
  c.char_used = 1;
  c.charset_id = 873;
  c.charset_form = 1;
  // The names are written into the parameter's own buffers; the getters below hand back pointers
  // into them.
  strcpy(reinterpret_cast<char *>(c.type_name), "VARCHAR2");
  strcpy(reinterpret_cast<char *>(p->schema_name), "SCOTT");

  // Each number is written with its own width: the bytes after it stay.
  unsigned char buf[8];
  // Filling the buffer with 0xAB before each read shows how many bytes the getter wrote.
  auto fresh = [&] { memset(buf, 0xAB, sizeof buf); };
  fresh();
  ASSERT_EQ(get(p, buf, OCI_ATTR_DATA_SIZE), OCI_SUCCESS);
  ub2 u2;
  memcpy(&u2, buf, 2);
  EXPECT_EQ(u2, 300);
  // DATA_SIZE writes exactly two bytes.
  EXPECT_EQ(buf[2], 0xAB);
  fresh();
  ASSERT_EQ(get(p, buf, OCI_ATTR_SCALE), OCI_SUCCESS);
  // SCALE is one signed byte, so -127 comes back only through the sb1 cast.
  EXPECT_EQ(static_cast<sb1>(buf[0]), -127);
  EXPECT_EQ(buf[1], 0xAB);
  fresh();
  ASSERT_EQ(get(p, buf, OCI_ATTR_PRECISION), OCI_SUCCESS);
  sb2 s2;
  memcpy(&s2, buf, 2);
  // PRECISION is two signed bytes, so the negative value survives.
  EXPECT_EQ(s2, -5);
  fresh();
  ASSERT_EQ(get(p, buf, OCI_ATTR_IS_NULL), OCI_SUCCESS);
  // IS_NULL writes a single byte.
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 0xAB);

  // The remaining two-byte attributes, each read into a zeroed ub2 so a value that is not written
  // shows as 0.
  const struct {
    ub4 attr;
    ub2 want;
  } ub2s[] = {{OCI_ATTR_DATA_TYPE, SQLT_CHR},
              {OCI_ATTR_CHAR_SIZE, 100},
              {OCI_ATTR_CHARSET_ID, 873}};
  for (const auto &u : ub2s) {
    ub2 v = 0;
    EXPECT_EQ(get(p, &v, u.attr), OCI_SUCCESS) << u.attr;
    EXPECT_EQ(v, u.want) << u.attr;
  }
  // CHAR_USED and CHARSET_FORM are both one byte; b is reused between them.
  ub1 b = 0;
  EXPECT_EQ(get(p, &b, OCI_ATTR_CHAR_USED), OCI_SUCCESS);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(get(p, &b, OCI_ATTR_CHARSET_FORM), OCI_SUCCESS);
  EXPECT_EQ(b, 1);

  OraText *text = nullptr;
  // Preset to 99 so the written length can be told from the initial one.
  ub4 len = 99;
  EXPECT_EQ(get(p, &text, OCI_ATTR_TYPE_NAME, &len), OCI_SUCCESS);
  // The pointer returned is the parameter's own buffer, not a copy; the length 8 is
  // strlen("VARCHAR2").
  EXPECT_EQ(text, c.type_name); // the parameter's own field
  EXPECT_EQ(len, 8u);
  EXPECT_EQ(get(p, &text, OCI_ATTR_SCHEMA_NAME, &len), OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(text), "SCOTT");
  // 5 is strlen("SCOTT").
  EXPECT_EQ(len, 5u);
  // A column of a describe tree has no name yet: NULL and length 0.
  EXPECT_EQ(get(p, &text, OCI_ATTR_NAME, &len), OCI_SUCCESS);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(len, 0u);
}

// When field is set, OCI_ATTR_NAME hands back the field's own name pointer and its strlen, 10 for
// "FROM_FIELD".
TEST_F(ParamGetters, NameOfAStatementColumnComesFromItsField) {
  OCIParam *p = param(OCI_PTYPE_COL);
  char fname[] = "FROM_FIELD";
  MYSQL_FIELD field{};
  field.name = fname;
  p->field = &field;
  OraText *text = nullptr;
  ub4 len = 0;
  ASSERT_EQ(get(p, &text, OCI_ATTR_NAME, &len), OCI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<char *>(text), fname);
  EXPECT_EQ(len, 10u);
}

// For a column and for an argument, an unmapped data type (65535) is still written to the caller's
// buffer, but the call returns OCI_ERROR and records no error code.
TEST_F(ParamGetters, UnmappedDataTypeIsWrittenAndFails) {
  for (ub1 kind : {ub1(OCI_PTYPE_COL), ub1(OCI_PTYPE_ARG)}) {
    OCIParam *p = param(kind);
    if (kind == OCI_PTYPE_COL)
      p->specific_attr.column.data_type = 65535;
    else
      p->specific_attr.arg.data_type = 65535;
    // Reset so that a code left untouched reads as 0.
    err->err_code = 0;
    ub2 v = 0;
    EXPECT_EQ(get(p, &v, OCI_ATTR_DATA_TYPE), OCI_ERROR);
    EXPECT_EQ(v, 65535);
    EXPECT_EQ(err->err_code, 0) << "no error text for kind " << (int)kind;
  }
}

// Every kind with one attribute it does not have: 24328.
TEST_F(ParamGetters, AttributeTheKindDoesNotHave) {
  // One attribute per kind that the kind does not answer. The view rows show that IS_TEMPORARY and
  // DURATION are refused on a view although a table answers them from the same table_and_view
  // member.
  const struct {
    ub1 kind;
    ub4 attr;
  } cases[] = {{OCI_PTYPE_COL, OCI_ATTR_NUM_COLS},
               {OCI_PTYPE_TABLE, OCI_ATTR_DATA_SIZE},
               {OCI_PTYPE_VIEW, OCI_ATTR_IS_TEMPORARY},
               {OCI_PTYPE_VIEW, OCI_ATTR_DURATION},
               {OCI_PTYPE_LIST, OCI_ATTR_NAME},
               {OCI_PTYPE_PROC, OCI_ATTR_DATA_TYPE},
               {OCI_PTYPE_FUNC, OCI_ATTR_POSITION},
               {OCI_PTYPE_ARG, OCI_ATTR_IS_NULL},
               {OCI_PTYPE_SYN, OCI_ATTR_DATA_SIZE},
               {OCI_PTYPE_TYPE, OCI_ATTR_DATA_SIZE},
               {OCI_PTYPE_TYPE_COLL, OCI_ATTR_NAME},
               {OCI_PTYPE_DATABASE, OCI_ATTR_NAME}};
  // A fresh parameter per row; err_code is reset so each row's 24328 comes from its own call, and
  // the message must contain the numbered text.
  for (const auto &c : cases) {
    OCIParam *p = param(c.kind);
    err->err_code = 0;
    char buf[16] = {};
    EXPECT_EQ(get(p, buf, c.attr), OCI_ERROR) << (int)c.kind << "/" << c.attr;
    EXPECT_EQ(err->err_code, 24328) << (int)c.kind << "/" << c.attr;
    EXPECT_NE(strstr(err->err_message, "-24328: illegal attribute value"),
              nullptr);
  }
  // The same attributes on a table are answered.
  OCIParam *t = param(OCI_PTYPE_TABLE);
  // Only these two members are set; the getter reads is_temporary as one byte and duration as two.
  t->specific_attr.table_and_view.is_temporary = 1;
  t->specific_attr.table_and_view.duration = OCI_DURATION_SESSION;
  ub1 tmp = 0;
  ub2 dur = 0;
  EXPECT_EQ(get(t, &tmp, OCI_ATTR_IS_TEMPORARY), OCI_SUCCESS);
  EXPECT_EQ(tmp, 1);
  EXPECT_EQ(get(t, &dur, OCI_ATTR_DURATION), OCI_SUCCESS);
  EXPECT_EQ(dur, OCI_DURATION_SESSION);
}

// A getter called directly for a parameter of another kind: 602, its text.
TEST_F(ParamGetters, GetterOfAnotherKind) {
  using Getter = sword (*)(OCIParam *, void *, ub4 *, ub4, OCIError *);
  // Each per-kind getter, called directly rather than through OCIAttrGet, with the exact message
  // it must record.
  const struct {
    Getter g;
    const char *text;
  } cases[] = {
      {OCIGetParamAttrForColumn, "parmp ptype is not OCI_PTYPE_COL"},
      {OCIGetParamAttrForTableAndView,
       "parmp ptype is not OCI_PTYPE_TABLE/OCI_PTYPE_VIEW"},
      {OCIGetParamAttrForList, "parmp ptype is not OCI_PTYPE_LIST"},
      {OCIGetParamAttrForProcAndFunc,
       "parmp ptype is not OCI_PTYPE_PROC/OCI_PTYPE_FUNC"},
      {OCIGetParamAttrForArgument, "parmp ptype is not OCI_PTYPE_ARG"},
      {OCIGetParamAttrForSynonym, "parmp ptype is not OCI_PTYPE_SYN"},
      {OCIGetParamAttrForType, "parmp ptype is not OCI_PTYPE_TYPE"},
      {OCIGetParamAttrForTypeColl, "parmp ptype is not OCI_PTYPE_TYPE_COLL"},
      {OCIGetParamAttrForDatabase, "parmp ptype is not OCI_PTYPE_DATABASE"},
  };
  OCIParam *p = param(OCI_PTYPE_SCHEMA); // a kind no getter serves
  for (const auto &c : cases) {
    char buf[16] = {};
    // The whole message must equal the text (STREQ, not a substring), with code 602.
    EXPECT_EQ(c.g(p, buf, nullptr, OCI_ATTR_NAME, err), OCI_ERROR) << c.text;
    EXPECT_EQ(err->err_code, 602) << c.text;
    EXPECT_STREQ(err->err_message, c.text);
    // With a null error handle the call still returns OCI_ERROR; there is nowhere to record a
    // message.
    EXPECT_EQ(c.g(p, buf, nullptr, OCI_ATTR_NAME, nullptr), OCI_ERROR)
        << c.text;
  }
  // A null parameter is refused as an invalid handle before its kind is checked.
  char buf[16];
  EXPECT_EQ(OCIGetParamAttrForColumn(nullptr, buf, nullptr, OCI_ATTR_NAME, err),
            OCI_INVALID_HANDLE);
}

// A synonym answers NAME, SCHEMA_NAME and LINK from table_name, table_owner and db_link, each with
// its strlen as the length.
TEST_F(ParamGetters, SynonymArgumentListAndDatabase) {
  OCIParam *s = param(OCI_PTYPE_SYN);
  OCIParamSynonyms &sy = s->specific_attr.synon;
  strcpy(reinterpret_cast<char *>(sy.table_name), "EMP");
  strcpy(reinterpret_cast<char *>(sy.table_owner), "HR");
  strcpy(reinterpret_cast<char *>(sy.db_link), "LNK");
  const struct {
    ub4 attr;
    const char *want;
  } texts[] = {{OCI_ATTR_NAME, "EMP"},
               {OCI_ATTR_SCHEMA_NAME, "HR"},
               {OCI_ATTR_LINK, "LNK"}};
  for (const auto &t : texts) {
    OraText *v = nullptr;
    ub4 len = 0;
    EXPECT_EQ(get(s, &v, t.attr, &len), OCI_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(v), t.want);
    EXPECT_EQ(len, strlen(t.want));
  }

  OCIParam *a = param(OCI_PTYPE_ARG);
  a->specific_attr.arg.mode = OCI_TYPEPARAM_INOUT;
  a->specific_attr.arg.position = 3;
  // The outputs are preset to values other than the expected ones: mode is written as four bytes,
  // position as two, and level is written as 0 although no level was set.
  ub4 mode = 77;
  ub2 pos = 0, level = 9;
  EXPECT_EQ(get(a, &mode, OCI_ATTR_IOMODE), OCI_SUCCESS);
  EXPECT_EQ(mode, static_cast<ub4>(OCI_TYPEPARAM_INOUT));
  EXPECT_EQ(get(a, &pos, OCI_ATTR_POSITION), OCI_SUCCESS);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(get(a, &level, OCI_ATTR_LEVEL), OCI_SUCCESS);
  EXPECT_EQ(level, 0);

  OCIParam *l = param(OCI_PTYPE_LIST);
  l->specific_attr.param_list.number_of_params = 4;
  ub2 n = 0;
  // Preset to 5 so the written LTYPE of 0 is visible.
  ub1 lt = 5;
  EXPECT_EQ(get(l, &n, OCI_ATTR_NUM_PARAMS), OCI_SUCCESS);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(get(l, &lt, OCI_ATTR_LTYPE), OCI_SUCCESS);
  EXPECT_EQ(lt, 0);

  OCIParam *db = param(OCI_PTYPE_DATABASE);
  // The version text lives in the parameter and is returned by pointer with length 5.
  strcpy(reinterpret_cast<char *>(db->specific_attr.db.version), "10.11");
  OraText *v = nullptr;
  ub4 len = 0;
  EXPECT_EQ(get(db, &v, OCI_ATTR_VERSION, &len), OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(v), "10.11");
  EXPECT_EQ(len, 5u);
}

// A type answers its typecode and collection typecode as two-byte values, 122 and 248 for the
// constants set here.
TEST_F(ParamGetters, TypeAndCollectionElement) {
  OCIParam *t = param(OCI_PTYPE_TYPE);
  t->specific_attr.type.type_code = OCI_TYPECODE_NAMEDCOLLECTION;
  t->specific_attr.type.collection_typecode = OCI_TYPECODE_TABLE;
  ub2 code = 0;
  EXPECT_EQ(get(t, &code, OCI_ATTR_TYPECODE), OCI_SUCCESS);
  EXPECT_EQ(code, 122);
  EXPECT_EQ(get(t, &code, OCI_ATTR_COLLECTION_TYPECODE), OCI_SUCCESS);
  EXPECT_EQ(code, 248);
  err->err_code = 0;
  // elem is preset to a non-null bogus pointer; with no collection element set the call returns
  // OCI_ERROR and records no error code.
  OCIParam *elem = reinterpret_cast<OCIParam *>(&code);
  EXPECT_EQ(get(t, &elem, OCI_ATTR_COLLECTION_ELEMENT), OCI_ERROR); // none
  EXPECT_EQ(err->err_code, 0);

  OCIParam *e = param(OCI_PTYPE_TYPE_COLL);
  e->specific_attr.typecoll.data_type = SQLT_NUM;
  // The element and the type point to each other: param_type back to the type, collection_element
  // forward to the element.
  e->specific_attr.typecoll.param_type = t;
  t->specific_attr.type.collection_element = e;
  EXPECT_EQ(get(t, &elem, OCI_ATTR_COLLECTION_ELEMENT), OCI_SUCCESS);
  EXPECT_EQ(elem, e);
  // A collection element answers both DATA_TYPE and TYPECODE from its data_type.
  for (ub4 attr : {ub4(OCI_ATTR_DATA_TYPE), ub4(OCI_ATTR_TYPECODE)}) {
    code = 0;
    EXPECT_EQ(get(e, &code, attr), OCI_SUCCESS);
    EXPECT_EQ(code, SQLT_NUM);
  }
  // Freeing the type frees its element once.
  EXPECT_EQ(OCIDescriptorFree(t, OCI_DTYPE_PARAM), OCI_SUCCESS);
}

// Each OCI_ATTR_REF_TDO call makes a new reference; the environment frees
// them all (the fixture checks that no block is left).
TEST_F(ParamGetters, RefTdoMakesANewReferenceEachCall) {
  // For a column, REF_TDO builds the reference from schema_name and the column's type_name; for a
  // type, from schema_name and obj_name.
  OCIParam *c = param(OCI_PTYPE_COL);
  strcpy(reinterpret_cast<char *>(c->schema_name), "HR");
  strcpy(reinterpret_cast<char *>(c->specific_attr.column.type_name),
         "ADDRESS_T");
  OCIRef *r1 = nullptr, *r2 = nullptr;
  ASSERT_EQ(get(c, &r1, OCI_ATTR_REF_TDO), OCI_SUCCESS);
  ASSERT_EQ(get(c, &r2, OCI_ATTR_REF_TDO), OCI_SUCCESS);
  ASSERT_NE(r1, nullptr);
  // Two calls on the same column give two distinct references.
  EXPECT_NE(r1, r2);
  EXPECT_STREQ(reinterpret_cast<char *>(r1->owner_name), "HR");
  EXPECT_STREQ(reinterpret_cast<char *>(r1->type_name), "ADDRESS_T");
  EXPECT_EQ(r1->dummy, nullptr);

  OCIParam *t = param(OCI_PTYPE_TYPE);
  strcpy(reinterpret_cast<char *>(t->schema_name), "HR");
  strcpy(reinterpret_cast<char *>(t->obj_name), "PHONES_T");
  OCIRef *r3 = nullptr;
  ASSERT_EQ(get(t, &r3, OCI_ATTR_REF_TDO), OCI_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(r3->type_name), "PHONES_T");
  int n = 0;
  // ref_list is a circular list whose head is the first block; the walk stops when the next link
  // returns to the head's le, and le_owner turns each link back into its DVCIMemory.
  for (DVCIMemory *m = f.env->ref_list; m != nullptr;) {
    ++n;
    list_entry *next = m->le.next;
    m = next == &f.env->ref_list->le ? nullptr : le_owner(next, DVCIMemory, le);
  }
  // Three blocks, one for each REF_TDO call above.
  EXPECT_EQ(n, 3);
}

/* ---- OCIDescribeAny argument checks (no connection needed) ---- */

TEST(DescribeAnyArguments, RejectedBeforeAnyQuery) {
  // Only handles are allocated; the service context is never attached to a server, so every call
  // below must fail before any query.
  EnvFixture f;
  auto *err = f.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  auto *svc = f.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
  auto *dsc = f.alloc_handle<OCIDescribe>(OCI_HTYPE_DESCRIBE);
  char name[] = "EMP";

  // A null service context, a null error handle, a null describe handle, and a handle of another
  // type passed as the describe handle are each refused with OCI_INVALID_HANDLE.
  EXPECT_EQ(OCIDescribeAny(nullptr, err, name, 3, OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, dsc),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDescribeAny(svc, nullptr, name, 3, OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, dsc),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDescribeAny(svc, err, name, 3, OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE, nullptr),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDescribeAny(svc, err, name, 3, OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TABLE,
                           reinterpret_cast<OCIDescribe *>(err)),
            OCI_INVALID_HANDLE);

  // Rows that pass the handle checks but fail a later check, each with its code and a piece of its
  // message.
  const struct {
    const char *label;
    void *obj;
    ub4 len;
    ub1 objptr_typ;
    sb4 code;
    const char *text;
  } cases[] = {
      {"ObjptrTypeZero", name, 3, 0, 24332, "-24332: invalid object type"},
      {"ObjptrTypeFour", name, 3, 4, 24332, "-24332: invalid object type"},
      {"NullName", nullptr, 3, OCI_OTYPE_NAME, 3147,
       "-03147: missing mandatory TTC field"},
      {"EmptyName", name, 0, OCI_OTYPE_NAME, 3147,
       "-03147: missing mandatory TTC field"},
      {"NotConnected", name, 3, OCI_OTYPE_NAME, 602, "without a connection"},
  };
  // objptr_typ 0 and 4 give 24332, a null name or zero length gives 3147, and only valid arguments
  // reach the connection check (602). The argument checks therefore run before the connection
  // check on the same unconnected context.
  for (const auto &c : cases) {
    // Reset so that each row's code comes from its own call.
    err->err_code = 0;
    EXPECT_EQ(OCIDescribeAny(svc, err, c.obj, c.len, c.objptr_typ, 0,
                             OCI_PTYPE_TABLE, dsc),
              OCI_ERROR)
        << c.label;
    EXPECT_EQ(err->err_code, c.code) << c.label;
    // A substring match; the message is streamed when it does not contain the text.
    EXPECT_NE(strstr(err->err_message, c.text), nullptr)
        << c.label << ": " << err->err_message;
    // A failed describe leaves no parameter tree on the describe handle.
    EXPECT_EQ(dsc->p_param, nullptr) << c.label;
  }
}

} // namespace
