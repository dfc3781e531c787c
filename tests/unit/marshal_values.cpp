// Bind values into the client library's parameter array: every scalar
// external type, NULL indicators, actual lengths, arrays of structs, the
// descriptor types, the errors of malformed values, and the type map.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/oci_bind_handle.h"
#include "statements/oci_bind_table.h"
#include "core/oci_data_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_interval_handle.h"
#include "core/oci_lob_handle.h"
#include "statements/oci_marshal.h"
#include "values/oci_number.h"
#include "core/oci_stmt_handle.h"
#include "stmt_support.h"

namespace {

// A prepared statement whose parameter array exists, as after the server
// prepare; the statement has no connection (the classic protocol).
class Marshal
{
public:
  // Prepares the statement and then allocates one MYSQL_BIND per placeholder from the environment,
  // sized by bind_var_size, so store_value_in_mysql_bind has slots to fill as it would after a
  // server prepare.
  explicit Marshal(const char *sql = "insert into t values(:1)")
  {
    EXPECT_EQ(f.prepare(sql), OCI_SUCCESS) << f.err_text();
    OCIStmt *s = f.stmt;
    s->mysql_bind = static_cast<MYSQL_BIND *>(
        dvoci::env_alloc(s->p_env, s->bind_var_size * sizeof(MYSQL_BIND)));
  }
  ~Marshal() { OCIStmtHandleReset(f.stmt, 0); }

  // Binds by position in OCI_DEFAULT mode with no array of values; a caller that does not need the
  // bind handle back has it written into a local that is then dropped.
  sword bind(ub4 pos, const void *value, sb4 size, ub2 dty, void *ind = nullptr,
             ub2 *alen = nullptr, ub2 *rc = nullptr, OCIBind **out = nullptr)
  {
    OCIBind *b = nullptr;
    return OCIBindByPos(f.stmt, out ? out : &b, f.err, pos, const_cast<void *>(value), size, dty,
                        ind, alen, rc, 0, nullptr, OCI_DEFAULT);
  }
  // Fills the parameter array for one row; need is expected to come back as 1 on every call,
  // success or error, so every caller checks that count implicitly.
  sword store(ub4 row = 0)
  {
    ub4 need = 0;
    sword rc = store_value_in_mysql_bind(f.stmt, f.err, row, &need);
    EXPECT_EQ(need, 1u);
    return rc;
  }
  MYSQL_BIND &mb(ub4 slot = 0) { return f.stmt->mysql_bind[slot]; }
  // The bytes the client library would send for a slot.
  std::string sent(ub4 slot = 0)
  {
    MYSQL_BIND &b = mb(slot);
    // When the record points at a length word, that word holds the byte count sent; otherwise
    // buffer_length does, as for fixed-size types whose length pointer stays null.
    unsigned long n = b.length ? *b.length : b.buffer_length;
    // A record without a buffer reads as an empty string, so a NULL or a piecewise bind gives "".
    return b.buffer ? std::string(static_cast<const char *>(b.buffer), n) : std::string();
  }
  // A NULL is told by is_null; its buffer type may stay the bind's (a
  // PL/SQL block's variable takes it).
  bool sent_null(ub4 slot = 0) { return *mb(slot).is_null != 0; }

  stmt_test::StmtFixture f;
};

// Parses decimal text into an OCINumber; with the length byte the whole struct is returned, as a
// VNU value carries it, and without it only the bytes that the first byte counts, as a NUM value
// is laid out, so a length byte of 3 returns the three bytes after it.
std::string number_bytes(const char *text, bool with_length_byte)
{
  OCINumber n;
  EXPECT_EQ(getNumberFromStr(&n, text, static_cast<ub4>(strlen(text))), 0) << text;
  if (with_length_byte)
    return std::string(reinterpret_cast<const char *>(n.OCINumberPart), sizeof n);
  return std::string(reinterpret_cast<const char *>(n.OCINumberPart) + 1, n.OCINumberPart[0]);
}

// Copies a value's raw bytes in host order, so expected and bound bytes compare byte for byte with
// no conversion.
template <class T> std::string bytes_of(T v)
{
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

/* ---- scalar types: what goes into the record ----------------------------- */

struct ScalarCase {
  const char *name;
  ub2 dty;
  std::string value;  // the application's bytes
  sb4 value_sz;       // -1: value.size()
  int alen;           // >= 0: an actual-length array holding this
  int type;           // expected buffer_type (-1: an error is expected)
  std::string sent;   // expected bytes (for an error: the error text's tail)
  sb4 error = 0;      // expected error code
  bool is_unsigned = false;
};

// Builds a long decimal text: digits_text("1", 100) gives a 1 followed by 100 zeros, 101 digits,
// which shows that decoded number text may run past 42 bytes.
std::string digits_text(const char *head, int zeros)
{
  return std::string(head) + std::string(zeros, '0');
}

// Each row binds one value at position 1 and stores row 0; a negative type expects OCI_ERROR with
// the given code, and sent then holds a piece the error text must contain. For example
// chr_actual_length_keeps_blanks binds "ab  zz" with an actual length of 4, so "ab  " is sent with
// its blanks, because the length bounds it instead of blank trimming.
const ScalarCase kScalars[] = {
    {"chr_trailing_blanks_cut", SQLT_CHR, "ab  ", -1, -1, MYSQL_TYPE_VAR_STRING, "ab"},
    {"chr_actual_length_keeps_blanks", SQLT_CHR, "ab  zz", -1, 4, MYSQL_TYPE_VAR_STRING, "ab  "},
    {"afc_keeps_blanks", SQLT_AFC, "ab  ", -1, -1, MYSQL_TYPE_STRING, "ab  "},
    {"str_up_to_nul", SQLT_STR, std::string("abc\0zz", 6), -1, -1, MYSQL_TYPE_VAR_STRING, "abc"},
    {"avc_up_to_nul", SQLT_AVC, std::string("x\0", 2), -1, -1, MYSQL_TYPE_STRING, "x"},
    {"str_without_nul", SQLT_STR, "abc", -1, -1, -1,
     "01480: trailing null missing from STR bind value", 1480},
    {"num_decimal", SQLT_NUM, number_bytes("123.45", false), -1, -1, MYSQL_TYPE_NEWDECIMAL,
     "123.45"},
    {"num_negative", SQLT_NUM, number_bytes("-0.5", false), -1, -1, MYSQL_TYPE_NEWDECIMAL, "-.5"},
    {"num_zero", SQLT_NUM, number_bytes("0", false), -1, -1, MYSQL_TYPE_NEWDECIMAL, "0"},
    {"num_empty_is_zero", SQLT_NUM, "", 0, -1, MYSQL_TYPE_NEWDECIMAL, "0"},
    {"num_longer_than_a_number", SQLT_NUM, std::string(22, '\x01'), -1, -1, -1,
     "01458: invalid length inside variable character string", 1458},
    {"vnu_with_length_byte", SQLT_VNU, number_bytes("-7", true), -1, -1, MYSQL_TYPE_NEWDECIMAL,
     "-7"},
    {"vnu_text_past_42_bytes", SQLT_VNU, number_bytes(digits_text("1", 100).c_str(), true), -1, -1,
     MYSQL_TYPE_NEWDECIMAL, digits_text("1", 100)},
    {"vnu_malformed", SQLT_VNU, std::string("\x05\xc1\x02", 3) + std::string(19, '\0'), -1, -1, -1,
     "01458", 1458},
    {"int_1", SQLT_INT, bytes_of<sb1>(-5), -1, -1, MYSQL_TYPE_TINY, bytes_of<sb1>(-5)},
    {"int_2", SQLT_INT, bytes_of<sb2>(300), -1, -1, MYSQL_TYPE_SHORT, bytes_of<sb2>(300)},
    {"int_4", SQLT_INT, bytes_of<sb4>(-70000), -1, -1, MYSQL_TYPE_LONG, bytes_of<sb4>(-70000)},
    {"int_8", SQLT_INT, bytes_of<long long>(1LL << 40), -1, -1, MYSQL_TYPE_LONGLONG,
     bytes_of<long long>(1LL << 40)},
    {"int_3_refused", SQLT_INT, "abc", -1, -1, -1,
     "01460: unimplemented or unreasonable conversion", 1460},
    {"uin_4_unsigned", SQLT_UIN, bytes_of<ub4>(4000000000u), -1, -1, MYSQL_TYPE_LONG,
     bytes_of<ub4>(4000000000u), 0, true},
    {"bol_1", SQLT_BOL, bytes_of<ub1>(1), -1, -1, MYSQL_TYPE_TINY, bytes_of<ub1>(1)},
    {"bol_5_refused", SQLT_BOL, "abcde", -1, -1, -1, "01460", 1460},
    {"flt_8_double", SQLT_FLT, bytes_of<double>(2.5), -1, -1, MYSQL_TYPE_DOUBLE,
     bytes_of<double>(2.5)},
    {"flt_4_float", SQLT_FLT, bytes_of<float>(2.5f), -1, -1, MYSQL_TYPE_FLOAT,
     bytes_of<float>(2.5f)},
    {"bfloat", SQLT_BFLOAT, bytes_of<float>(-1.25f), -1, -1, MYSQL_TYPE_FLOAT,
     bytes_of<float>(-1.25f)},
    {"bdouble", SQLT_BDOUBLE, bytes_of<double>(1e300), -1, -1, MYSQL_TYPE_DOUBLE,
     bytes_of<double>(1e300)},
    {"vcs_length_prefix", SQLT_VCS, bytes_of<ub2>(3) + "abcXX", -1, -1, MYSQL_TYPE_VAR_STRING,
     "abc"},
    {"vbi_length_prefix", SQLT_VBI, bytes_of<ub2>(2) + "\x01\x02\x03", -1, -1, MYSQL_TYPE_DV_RAW,
     "\x01\x02"},
    {"lvb_4_byte_prefix", SQLT_LVB, bytes_of<ub4>(3) + "xyzW", -1, -1, MYSQL_TYPE_DV_RAW, "xyz"},
    {"bin_in_place", SQLT_BIN, std::string("\0\xff\x10", 3), -1, -1, MYSQL_TYPE_DV_RAW,
     std::string("\0\xff\x10", 3)},
    {"lbi_in_place", SQLT_LBI, "raw", -1, -1, MYSQL_TYPE_DV_RAW, "raw"},
    {"unknown_type", SQLT_PDN, "12", -1, -1, -1, "type is not supported, type:7", 602},
};

class ScalarTable : public ::testing::TestWithParam<ScalarCase>
{
};

TEST_P(ScalarTable, RecordDescribesTheValue)
{
  const ScalarCase &c = GetParam();
  Marshal m;
  // The cast turns -1 into 65535, but alen is passed only when c.alen is zero or more.
  ub2 alen = static_cast<ub2>(c.alen);
  // value_sz of 0 lets num_empty_is_zero bind a zero-size value; -1 takes the string's length,
  // which counts embedded NULs because those strings were built with an explicit size.
  sb4 size = c.value_sz >= 0 ? c.value_sz : static_cast<sb4>(c.value.size());
  ASSERT_EQ(m.bind(1, c.value.data(), size, c.dty, nullptr, c.alen >= 0 ? &alen : nullptr),
            OCI_SUCCESS)
      << m.f.err_text();
  sword rc = m.store();
  if (c.type < 0) {
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(m.f.err_code(), c.error);
    // Only a substring match is made, so a row may give just the code, as bol_5_refused gives
    // "01460".
    EXPECT_NE(m.f.err_text().find(c.sent), std::string::npos) << m.f.err_text();
    return;
  }
  ASSERT_EQ(rc, OCI_SUCCESS) << m.f.err_text();
  EXPECT_EQ(m.mb().buffer_type, c.type);
  EXPECT_EQ(m.sent(), c.sent);
  EXPECT_EQ(*m.mb().is_null, 0);
  EXPECT_EQ(m.mb().is_unsigned != 0, c.is_unsigned);
  // A value bound in place is not marked for piecewise sending; DataAtExecuteGoesInPieces checks
  // the opposite case.
  EXPECT_EQ(m.mb().piece_data_used, 0);
  // Decimal text carries its length in the length word; nothing else does.
  EXPECT_EQ(m.mb().length != nullptr, c.type == MYSQL_TYPE_NEWDECIMAL);
}

// The name lambda makes each row's name the test's suffix, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Marshal, ScalarTable, ::testing::ValuesIn(kScalars),
                         [](const auto &i) { return std::string(i.param.name); });

/* ---- dates --------------------------------------------------------------- */

MYSQL_TIME sent_time(Marshal &m)
{
  // Both date forms are expected as DATETIME; the MYSQL_TIME is then copied out of the record's
  // buffer by value.
  EXPECT_EQ(m.mb().buffer_type, MYSQL_TYPE_DATETIME);
  MYSQL_TIME t;
  memcpy(&t, m.mb().buffer, sizeof t);
  return t;
}

TEST(MarshalDates, SevenByteDateBecomesDateTime)
{
  Marshal m;
  const ub1 d[7] = {120, 124, 3, 15, 11, 31, 1};  // 2024-03-15 10:30:00
  ASSERT_EQ(m.bind(1, d, 7, SQLT_DAT), OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  MYSQL_TIME t = sent_time(m);
  EXPECT_EQ(t.year, 2024u);
  EXPECT_EQ(t.month, 3u);
  EXPECT_EQ(t.day, 15u);
  EXPECT_EQ(t.hour, 10u);
  EXPECT_EQ(t.minute, 30u);
  EXPECT_EQ(t.second, 0u);
  EXPECT_EQ(t.second_part, 0u);
}

TEST(MarshalDates, OCIDateOfEightBytesBecomesDateTime)
{
  Marshal m;
  OCIDate d{};
  // OCIDateSetDate and OCIDateSetTime fill the struct, so the test does not rely on its byte
  // layout.
  OCIDateSetDate(&d, 1999, 12, 31);
  OCIDateSetTime(&d, 23, 59, 58);
  ASSERT_EQ(m.bind(1, &d, sizeof d, SQLT_ODT), OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  MYSQL_TIME t = sent_time(m);
  EXPECT_EQ(t.year, 1999u);
  EXPECT_EQ(t.month, 12u);
  EXPECT_EQ(t.day, 31u);
  EXPECT_EQ(t.hour, 23u);
  EXPECT_EQ(t.minute, 59u);
  EXPECT_EQ(t.second, 58u);
}

// An OCIDate bound with any other size is refused, not sent as NULL: a
// size below an OCIDate at bind time already, a larger one when sent.
TEST(MarshalDates, OCIDateOfOtherSizeIsAnError)
{
  Marshal m;
  OCIDate d[2]{};
  // Size 7 is already rejected by OCIBindByPos with 3115, while size 9 passes the bind and fails
  // only at store with 1460; d has two elements so the larger size stays inside the array.
  EXPECT_EQ(m.bind(1, d, 7, SQLT_ODT), OCI_ERROR);
  EXPECT_EQ(m.f.err_code(), 3115);
  ASSERT_EQ(m.bind(1, d, 9, SQLT_ODT), OCI_SUCCESS);
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.f.err_code(), 1460);
  EXPECT_FALSE(*m.mb().is_null);
}

/* ---- NULLs, lengths, rows ---------------------------------------------- */

TEST(MarshalNulls, IndicatorNullPointerSizeOneAndRefCursorAreNull)
{
  // pm is written straight into the bind's var_info after binding, since OCIBindByPos takes no
  // mode; the ref cursor row needs OUT, because an IN ref cursor is refused on this road.
  struct Case {
    const char *name;
    ub2 dty;
    const char *value;
    sb4 size;
    sb2 ind;
    OCITypeParamMode pm;
  } cases[] = {
      {"indicator_minus_one", SQLT_INT, "\1\0\0\0", 4, -1, OCI_TYPEPARAM_IN},
      {"null_value_pointer", SQLT_CHR, nullptr, 4, 0, OCI_TYPEPARAM_IN},
      {"str_of_size_one", SQLT_STR, "x", 1, 0, OCI_TYPEPARAM_IN},
      {"ref_cursor_out", SQLT_RSET, "", 0, 0, OCI_TYPEPARAM_OUT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Marshal m;
    sb2 ind = c.ind;
    OCIBind *b = nullptr;
    ASSERT_EQ(m.bind(1, c.value, c.size, c.dty, &ind, nullptr, nullptr, &b), OCI_SUCCESS);
    b->var_info.param_mode = c.pm;
    ASSERT_EQ(m.store(), OCI_SUCCESS) << m.f.err_text();
    EXPECT_TRUE(m.sent_null());
    // The NULL flag sits in the record's own is_null_value, not in the application's indicator.
    EXPECT_EQ(m.mb().is_null, &m.mb().is_null_value);
    // An INT NULL still gets the buffer type the map gives for its size, LONG for 4 bytes, so a
    // NULL keeps a typed slot.
    if (c.dty == SQLT_INT) {
      EXPECT_EQ(m.mb().buffer_type, covert_oracle_type_to_mysql(c.dty, c.size));
    }
  }
}

// An OUT bind's value goes as an IN bind's would, on the classic road too:
// a routine replaced since its modes were read may take the argument as IN
// or IN OUT (the client library sends what a routine does not read as NULL
// itself).
TEST(MarshalNulls, OutBindSendsItsValue)
{
  Marshal m;
  sb2 ind = 0;
  OCIBind *b = nullptr;
  ASSERT_EQ(m.bind(1, "abcd", 4, SQLT_CHR, &ind, nullptr, nullptr, &b), OCI_SUCCESS);
  b->var_info.param_mode = OCI_TYPEPARAM_OUT;
  ASSERT_EQ(m.store(), OCI_SUCCESS) << m.f.err_text();
  EXPECT_FALSE(m.sent_null());
  // buffer_length gives the sent length here, because a CHR value's record has no length word.
  EXPECT_EQ(std::string(static_cast<const char *>(m.mb().buffer), m.mb().buffer_length), "abcd");
}

// A character value of no characters is NULL: value size 0, an actual
// length of 0, blanks only (CHR cuts them), a NUL first, a length prefix
// of 0.  LVC goes as VCS does, with a 4-byte prefix.
TEST(MarshalNulls, EmptyCharacterValuesAreNull)
{
  struct Case {
    const char *name;
    ub2 dty;
    std::string value;
    int alen;  // >= 0: an actual-length array holding this
    bool null;
  } cases[] = {
      {"chr_size_0", SQLT_CHR, "", -1, true},
      {"chr_actual_length_0", SQLT_CHR, "abc", 0, true},
      {"chr_blanks_only", SQLT_CHR, "   ", -1, true},
      {"chr_one_character", SQLT_CHR, "a  ", -1, false},
      {"afc_size_0", SQLT_AFC, "", -1, true},
      {"afc_blanks_kept", SQLT_AFC, "   ", -1, false},
      {"str_size_0", SQLT_STR, "", -1, true},
      {"str_nul_first", SQLT_STR, std::string("\0abc", 4), -1, true},
      {"avc_nul_first", SQLT_AVC, std::string("\0\0", 2), -1, true},
      {"vcs_length_0", SQLT_VCS, bytes_of<ub2>(0) + "ab", -1, true},
      {"lvc_length_0", SQLT_LVC, bytes_of<ub4>(0) + "ab", -1, true},
      {"lvc_text", SQLT_LVC, bytes_of<ub4>(2) + "abc", -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Marshal m;
    ub2 alen = static_cast<ub2>(c.alen);
    // A value of size 0 still has an address.
    const char *value = c.value.empty() ? "x" : c.value.data();
    ASSERT_EQ(m.bind(1, value, static_cast<sb4>(c.value.size()), c.dty, nullptr,
                     c.alen >= 0 ? &alen : nullptr),
              OCI_SUCCESS)
        << m.f.err_text();
    ASSERT_EQ(m.store(), OCI_SUCCESS) << m.f.err_text();
    // Only rows with null false check bytes: LVC sends the "ab" its prefix of 2 counts, CHR sends
    // "a" with its blanks cut, and AFC sends its three blanks as they are.
    EXPECT_EQ(m.sent_null(), c.null);
    if (!c.null) {
      EXPECT_EQ(m.mb().buffer_type, c.dty == SQLT_AFC ? MYSQL_TYPE_STRING : MYSQL_TYPE_VAR_STRING);
      EXPECT_EQ(m.sent(), c.dty == SQLT_LVC ? "ab" : c.dty == SQLT_CHR ? "a" : "   ");
    }
  }
}

TEST(MarshalNulls, IndicatorZeroSendsTheValue)
{
  Marshal m;
  sb2 ind = 0;
  ASSERT_EQ(m.bind(1, "abc", 3, SQLT_CHR, &ind), OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  EXPECT_FALSE(m.sent_null());
  EXPECT_EQ(m.sent(), "abc");
}

TEST(MarshalNulls, RefCursorBoundAsInIsRefusedOnTheClassicProtocol)
{
  Marshal m;
  ASSERT_EQ(m.bind(1, "", 0, SQLT_RSET), OCI_SUCCESS);
  // With no OUT mode set the bind stays IN, and the classic road refuses it with 602 at store
  // time, not at bind time.
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.f.err_code(), 602);
  EXPECT_EQ(m.f.err_text(), "SQLT_RSET allow bind, but should be out param");
}

// One row of an array of structs: value, indicator, actual length and
// return code are all found at row x their skip; only that row's return
// code is cleared.
TEST(MarshalRows, RowOfAnArrayOfStructs)
{
  // Each field's skip is sizeof(Row); text holds "rowN" plus two blanks that the actual length
  // trims, which is 3 for even rows and 4 for odd ones.
  struct Row {
    char text[7];
    sb2 ind;
    ub2 alen;
    ub2 rc;
    sb4 n;
  } rows[5];
  for (int i = 0; i < 5; ++i) {
    snprintf(rows[i].text, sizeof rows[i].text, "row%d  ", i);
    rows[i].ind = i == 1 ? -1 : 0;
    rows[i].alen = static_cast<ub2>(3 + i % 2);
    // Every rc starts at 77, so a cleared return code can be told from an untouched one.
    rows[i].rc = 77;
    rows[i].n = 100 + i;
  }
  Marshal m("insert into t values(:1, :2)");
  OCIBind *b1 = nullptr, *b2 = nullptr;
  ASSERT_EQ(m.bind(1, rows[0].text, sizeof rows[0].text, SQLT_CHR, &rows[0].ind, &rows[0].alen,
                   &rows[0].rc, &b1),
            OCI_SUCCESS);
  ASSERT_EQ(m.bind(2, &rows[0].n, 4, SQLT_INT, nullptr, nullptr, nullptr, &b2), OCI_SUCCESS);
  // The first bind's value, indicator, actual length and return code all skip a whole Row; the
  // second bind has only a value, so its other skips are 0.
  ASSERT_EQ(OCIBindArrayOfStruct(b1, m.f.err, sizeof(Row), sizeof(Row), sizeof(Row), sizeof(Row)),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindArrayOfStruct(b2, m.f.err, sizeof(Row), 0, 0, 0), OCI_SUCCESS);

  // Row 3 lies 3 * sizeof(Row) past rows[0]: text "row3" cut by actual length 4, and n of 103.
  ASSERT_EQ(m.store(3), OCI_SUCCESS);
  EXPECT_EQ(m.sent(0), "row3");  // actual length 4 of row 3
  sb4 n;
  memcpy(&n, m.mb(1).buffer, sizeof n);
  EXPECT_EQ(n, 103);
  EXPECT_EQ(rows[3].rc, 0);
  EXPECT_EQ(rows[2].rc, 77);

  // Row 1's indicator makes slot 0 NULL while slot 1 still sends its number, so NULL is decided
  // per bind, not per row.
  ASSERT_EQ(m.store(1), OCI_SUCCESS);  // row 1's indicator is -1
  EXPECT_TRUE(m.sent_null(0));
  EXPECT_FALSE(m.sent_null(1));
}

// The "2" bind calls take 32-bit actual lengths: one above 65535 is used
// whole, not cut to its low 16 bits.
TEST(MarshalRows, ThirtyTwoBitActualLengths)
{
  Marshal m;
  // Two 70000-byte values lie back to back, and alen holds one ub4 actual length per row.
  std::vector<char> text(2 * 70000, 'x');
  ub4 alen[2] = {2, 65540};
  OCIBind *b = nullptr;
  // Rows of a plain array lie value_sz apart, so row 1 starts at text[70000] and sends 65540
  // bytes, a length that fits a ub4 but not a ub2.
  ASSERT_EQ(OCIBindByPos2(m.f.stmt, &b, m.f.err, 1, text.data(), 70000, SQLT_CHR, nullptr, alen,
                          nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(m.store(1), OCI_SUCCESS);
  EXPECT_EQ(m.sent().size(), 65540u);
  // Storing row 0 afterwards gives "xx", so the longer row left no length behind in the record.
  ASSERT_EQ(m.store(0), OCI_SUCCESS);
  EXPECT_EQ(m.sent(), "xx");
}

TEST(MarshalRows, UnboundPositionFailsAndLeavesLaterOnesAlone)
{
  // Position 2 is never bound, so the store fails there; slot 0 has already been filled, and slot
  // 2, past the gap, keeps a null buffer.
  Marshal m("insert into t values(:1, :2, :3)");
  ASSERT_EQ(m.bind(1, "a", 1, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(m.bind(3, "c", 1, SQLT_CHR), OCI_SUCCESS);
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.sent(0), "a");
  EXPECT_EQ(m.mb(2).buffer, nullptr);
}

TEST(MarshalRows, DataAtExecuteGoesInPieces)
{
  Marshal m;
  OCIBind *b = nullptr;
  // A null value with OCI_DATA_AT_EXEC supplies no bytes now; the record is set for piecewise
  // sending with no buffer, typed by CHR's map entry.
  ASSERT_EQ(OCIBindByPos(m.f.stmt, &b, m.f.err, 1, nullptr, 4000, SQLT_CHR, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  EXPECT_EQ(m.mb().piece_data_used, 1);
  EXPECT_EQ(m.mb().buffer, nullptr);
  EXPECT_EQ(m.mb().buffer_type, MYSQL_TYPE_VAR_STRING);
}

// A success leaves an earlier error record as it was; a failure replaces it.
TEST(MarshalRows, ErrorRecordKeptOnSuccess)
{
  Marshal m;
  ASSERT_EQ(m.bind(1, "abc", 3, SQLT_CHR), OCI_SUCCESS);
  // The error code is planted by hand to stand for an earlier failure that a successful store must
  // leave in place.
  m.f.err->err_code = 1403;
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  EXPECT_EQ(m.f.err_code(), 1403);
  // Rebinding position 1 as a 3-byte INT meets the same refusal as the int_3_refused row, so the
  // planted 1403 is replaced by 1460.
  ASSERT_EQ(m.bind(1, "abc", 3, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.f.err_code(), 1460);
}

// Numbers are converted in the bind's scratch buffer, reused across rows.
TEST(MarshalRows, NumberScratchReusedAcrossRows)
{
  Marshal m;
  // a and b each carry their length byte and fill a whole OCINumber; the bind size of 22 is the
  // row skip, so row 1 reads b.
  std::string a = number_bytes("42", true), b = number_bytes("-1.5", true);
  std::string both = a + b;
  OCIBind *bp = nullptr;
  ASSERT_EQ(m.bind(1, both.data(), 22, SQLT_VNU, nullptr, nullptr, nullptr, &bp), OCI_SUCCESS);
  ASSERT_EQ(m.store(0), OCI_SUCCESS);
  EXPECT_EQ(m.sent(), "42");
  // The converted text lives in the bind's tmp_valuep; the second row must reuse that same
  // scratch, and the record must point at it.
  void *scratch = bp->var_info.tmp_valuep;
  ASSERT_EQ(m.store(1), OCI_SUCCESS);
  EXPECT_EQ(m.sent(), "-1.5");
  EXPECT_EQ(bp->var_info.tmp_valuep, scratch);
  EXPECT_EQ(m.mb().buffer, scratch);
}

/* ---- descriptor types ---------------------------------------------------- */

class MarshalDescriptors : public ::testing::Test
{
protected:
  // Allocates from the fixture's environment and records each descriptor with its type, because
  // OCIDescriptorFree needs the type again in TearDown.
  template <class T> T *alloc(ub4 type)
  {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(m.f.fx.env, &d, type, 0, nullptr), OCI_SUCCESS);
    descs.push_back({d, type});
    return static_cast<T *>(d);
  }
  void TearDown() override
  {
    for (auto &d : descs)
      OCIDescriptorFree(d.first, d.second);
  }
  Marshal m;
  std::vector<std::pair<void *, ub4>> descs;
};

TEST_F(MarshalDescriptors, TimestampSendsItsValueBuffer)
{
  struct Case {
    ub2 dty;
    ub4 dtype;
    int type;
  } cases[] = {
      {SQLT_TIMESTAMP, OCI_DTYPE_TIMESTAMP, MYSQL_TYPE_DV_TIMESTAMP_NANO},
      {SQLT_TIMESTAMP_TZ, OCI_DTYPE_TIMESTAMP_TZ, MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE},
      {SQLT_TIMESTAMP_LTZ, OCI_DTYPE_TIMESTAMP_LTZ, MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dty);
    auto *dt = alloc<OCIDateTime>(c.dtype);
    // data_length marks the descriptor as holding a value; the record then points straight at the
    // descriptor's buffer and takes that length.
    dt->data_length = DVCI_DATETIME_BUFFER_SIZE;
    // The bind takes the address of the descriptor pointer, as descriptor binds do, so the size
    // given is that of a pointer.
    ASSERT_EQ(m.bind(1, &dt, sizeof dt, c.dty), OCI_SUCCESS);
    ASSERT_EQ(m.store(), OCI_SUCCESS) << m.f.err_text();
    EXPECT_EQ(m.mb().buffer_type, c.type);
    EXPECT_EQ(m.mb().buffer, dt->buffer);
    EXPECT_EQ(m.mb().buffer_length, DVCI_DATETIME_BUFFER_SIZE);
  }
}

// A NULL timestamp descriptor, or one without a value, is an error and
// not silently a NULL value.
TEST_F(MarshalDescriptors, TimestampWithoutDescriptorOrValueIsAnError)
{
  auto *empty = alloc<OCIDateTime>(OCI_DTYPE_TIMESTAMP);
  // Freeing the data buffer leaves a live descriptor with no value, the second refused form next
  // to a null pointer.
  OCIDataHandleFreeBuffer(empty);
  OCIDateTime *none = nullptr;
  for (OCIDateTime **p : {&none, &empty}) {
    // Both forms give the same "OCIDateTime data is NULL", so the message does not tell a missing
    // descriptor from an empty one.
    ASSERT_EQ(m.bind(1, p, sizeof *p, SQLT_TIMESTAMP), OCI_SUCCESS);
    EXPECT_EQ(m.store(), OCI_ERROR);
    EXPECT_EQ(m.f.err_code(), 602);
    EXPECT_EQ(m.f.err_text(), "OCIDateTime data is NULL");
  }
}

ORACLE_INTERVAL sent_interval(Marshal &m)
{
  ORACLE_INTERVAL r;
  memcpy(&r, m.mb().buffer, sizeof r);
  return r;
}

TEST_F(MarshalDescriptors, IntervalDayToSecondCarriesOneSign)
{
  auto *iv = alloc<OCIInterval>(OCI_DTYPE_INTERVAL_DS);
  iv->data_symbol = 1;
  iv->data_object.ds = {-1, 2, 0, 0, 500};  // -1 day 2 hours
  ASSERT_EQ(m.bind(1, &iv, sizeof iv, SQLT_INTERVAL_DS), OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  EXPECT_EQ(m.mb().buffer_type, MYSQL_TYPE_DV_INTERVAL_DS);
  // With data_symbol 1 and a day of -1, the sent record takes the sign -1 and carries magnitudes,
  // so ds_day comes out 1 while the fraction 500 passes unchanged.
  ORACLE_INTERVAL r = sent_interval(m);
  EXPECT_EQ(r.mysql_type, MYSQL_TYPE_DV_INTERVAL_DS);
  EXPECT_EQ(r.data_symbol, -1);
  EXPECT_EQ(r.u.ds.ds_day, 1);
  EXPECT_EQ(r.u.ds.ds_hour, 2);
  EXPECT_EQ(r.u.ds.ds_frac_second, 500);
  EXPECT_EQ(iv->data_symbol, 1);  // the descriptor keeps its own sign
}

TEST_F(MarshalDescriptors, IntervalYearToMonthNegativeFieldSignsTheDescriptor)
{
  auto *iv = alloc<OCIInterval>(OCI_DTYPE_INTERVAL_YM);
  iv->data_symbol = 1;
  // Unlike day-to-second, a negative month here also rewrites the descriptor's own data_symbol to
  // -1, besides sending a month of 3 with sign -1.
  iv->data_object.ym = {2, -3};
  ASSERT_EQ(m.bind(1, &iv, sizeof iv, SQLT_INTERVAL_YM), OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  ORACLE_INTERVAL r = sent_interval(m);
  EXPECT_EQ(r.mysql_type, MYSQL_TYPE_DV_INTERVAL_YM);
  EXPECT_EQ(r.data_symbol, -1);
  EXPECT_EQ(r.u.ym.ym_year, 2);
  EXPECT_EQ(r.u.ym.ym_month, 3);
  EXPECT_EQ(iv->data_symbol, -1);

  iv->data_object.ym = {1, 1};
  // An interval type of 7 is refused, and the error text names the value it got.
  iv->oci_interval_type = 7;
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.f.err_text(), "ORACLE_INTERVAL oci_interval_type is error,7");
}

TEST_F(MarshalDescriptors, RowidSendsItsBytesAndNeedsThem)
{
  auto *r = alloc<OCIRowid>(OCI_DTYPE_ROWID);
  ASSERT_EQ(m.bind(1, &r, sizeof r, SQLT_RDD), OCI_SUCCESS);
  // A fresh rowid descriptor has no bytes, so the store is refused until a buffer is obtained with
  // OCIDataHandleBufferCheck and data_length counts the 6 bytes written; exactly those 6 are then
  // sent.
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.f.err_text(), "OCIRowid data is NULL");
  ASSERT_EQ(OCIDataHandleBufferCheck(r, 10), 0);
  memcpy(r->buffer, "AAAB12", 6);
  r->data_length = 6;
  ASSERT_EQ(m.store(), OCI_SUCCESS);
  EXPECT_EQ(m.mb().buffer_type, MYSQL_TYPE_DV_UROWID);
  EXPECT_EQ(m.sent(), "AAAB12");
}

// A locator without bytes is made an empty LOB and sent as such.
TEST_F(MarshalDescriptors, LobWithoutBytesIsSentEmpty)
{
  auto *l = alloc<OCILobLocator>(OCI_DTYPE_LOB);
  ASSERT_EQ(m.bind(1, &l, sizeof l, SQLT_CLOB), OCI_SUCCESS);
  ASSERT_EQ(m.store(), OCI_SUCCESS) << m.f.err_text();
  EXPECT_EQ(m.mb().buffer_type, MYSQL_TYPE_ORA_CLOB);
  EXPECT_EQ(m.mb().buffer, l->buffer);
  // The store fills the empty locator in place: the record points at its 40-byte buffer, which
  // get_dv_lob_locator_version reads as version 1.
  EXPECT_EQ(m.mb().buffer_length, 40u);
  EXPECT_EQ(get_dv_lob_locator_version(l->buffer, l->data_length), 1);

  OCILobLocator *none = nullptr;
  // A null locator pointer is still an error, unlike a locator that merely has no bytes.
  ASSERT_EQ(m.bind(1, &none, sizeof none, SQLT_BLOB), OCI_SUCCESS);
  EXPECT_EQ(m.store(), OCI_ERROR);
  EXPECT_EQ(m.f.err_text(), "OCILobLocator data is NULL");
}

// A bound pointer that is not a live locator (freed, or a descriptor of
// another kind) is refused before it is read: 22275, -2.
TEST_F(MarshalDescriptors, LobThatIsNoLiveLocatorIsRefused)
{
  void *freed = nullptr;
  // A descriptor freed right after allocation leaves a stale pointer; both LOB types, and a rowid
  // bound as CLOB, must return OCI_INVALID_HANDLE instead of OCI_ERROR.
  ASSERT_EQ(OCIDescriptorAlloc(m.f.fx.env, &freed, OCI_DTYPE_LOB, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIDescriptorFree(freed, OCI_DTYPE_LOB), OCI_SUCCESS);
  void *rowid = alloc<OCIRowid>(OCI_DTYPE_ROWID);
  const struct {
    void *p;
    ub2 dty;
  } cases[] = {{freed, SQLT_CLOB}, {freed, SQLT_BLOB}, {rowid, SQLT_CLOB}};
  for (const auto &c : cases) {
    void *p = c.p;
    ASSERT_EQ(m.bind(1, &p, sizeof p, c.dty), OCI_SUCCESS);
    EXPECT_EQ(m.store(), OCI_INVALID_HANDLE);
    EXPECT_NE(m.f.err_text().find("22275"), std::string::npos) << m.f.err_text();
  }
}

/* ---- the type map ---------------------------------------------------------- */

TEST(MarshalTypeMap, ExternalTypeAndSizeToClientType)
{
  // The map depends on size too: INT or UIN of 1, 2, 4 or 8 bytes gets a sized integer type, while
  // 3 or 16 bytes gives STRING. VCS, INTERVAL_DS, BOL and PDN map to MYSQL_TYPE_NULL, even though
  // the scalar table stores VCS as VAR_STRING and BOL as TINY, so a record's final type can differ
  // from the map's.
  struct Case {
    ub2 dty;
    sb4 size;
    int type;
  } cases[] = {
      {SQLT_CHR, 10, MYSQL_TYPE_VAR_STRING},
      {SQLT_STR, 10, MYSQL_TYPE_VAR_STRING},
      {SQLT_NUM, 22, MYSQL_TYPE_NEWDECIMAL},
      {SQLT_VNU, 22, MYSQL_TYPE_NEWDECIMAL},
      {SQLT_INT, 1, MYSQL_TYPE_TINY},
      {SQLT_INT, 2, MYSQL_TYPE_SHORT},
      {SQLT_UIN, 4, MYSQL_TYPE_LONG},
      {SQLT_INT, 8, MYSQL_TYPE_LONGLONG},
      {SQLT_INT, 3, MYSQL_TYPE_STRING},
      {SQLT_UIN, 16, MYSQL_TYPE_STRING},
      {SQLT_FLT, 8, MYSQL_TYPE_DOUBLE},
      {SQLT_FLT, 4, MYSQL_TYPE_FLOAT},
      {SQLT_DAT, 7, MYSQL_TYPE_DATETIME},
      {SQLT_ODT, 8, MYSQL_TYPE_DATETIME},
      {SQLT_VBI, 10, MYSQL_TYPE_DV_RAW},
      {SQLT_BIN, 10, MYSQL_TYPE_DV_RAW},
      {SQLT_LBI, 10, MYSQL_TYPE_DV_RAW},
      {SQLT_LVB, 10, MYSQL_TYPE_DV_RAW},
      {SQLT_BFLOAT, 4, MYSQL_TYPE_FLOAT},
      {SQLT_BDOUBLE, 8, MYSQL_TYPE_DOUBLE},
      {SQLT_AFC, 10, MYSQL_TYPE_STRING},
      {SQLT_AVC, 10, MYSQL_TYPE_STRING},
      {SQLT_RDD, 8, MYSQL_TYPE_DV_UROWID},
      {SQLT_NTY, 8, MYSQL_TYPE_OBJECT},
      {SQLT_CLOB, 8, MYSQL_TYPE_ORA_CLOB},
      {SQLT_BLOB, 8, MYSQL_TYPE_ORA_BLOB},
      {SQLT_TIMESTAMP, 8, MYSQL_TYPE_DV_TIMESTAMP_NANO},
      {SQLT_TIMESTAMP_TZ, 8, MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE},
      {SQLT_TIMESTAMP_LTZ, 8, MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE},
      {SQLT_VCS, 10, MYSQL_TYPE_NULL},
      {SQLT_INTERVAL_DS, 8, MYSQL_TYPE_NULL},
      {SQLT_BOL, 1, MYSQL_TYPE_NULL},
      {SQLT_PDN, 4, MYSQL_TYPE_NULL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(covert_oracle_type_to_mysql(c.dty, c.size), c.type)
        << "dty " << c.dty << " size " << c.size;
}

}  // namespace
