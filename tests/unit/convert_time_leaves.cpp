// Leaves of the structured wire types: DATETIME, timestamps, intervals, LOB
// locators and REF cursors, into text, the 7-byte date, OCIDate, and the
// datetime, interval and LOB descriptors.  Wire values live in heap blocks
// that end with them, so AddressSanitizer catches reads past them.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_data_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error_handle.h"
#include "core/oci_interval_handle.h"
#include "core/oci_lob_handle.h"
#include "core/oci_stmt_handle.h"
#include "oci_date.h"

namespace {

using dvoci::convert::Dest;
using dvoci::convert::Fault;
using dvoci::convert::Outcome;
using dvoci::convert::Wire;

// Fill byte for the output buffer. Every byte a leaf does not write keeps this value, so one
// comparison checks both the bytes written and that nothing beyond them changed.
constexpr char kSentinel = 'Z';
// Larger than any `size` a row declares (at most 40) and than its longest expected output (27
// bytes). A leaf trusting `Dest::size` therefore never runs past the real array.
constexpr size_t kBuf = 48;

// A copy of the bytes in a heap block that ends right after them.
struct Exact {
  // An empty input still allocates one byte so that `new[]` returns a usable pointer, but `size`
  // stays 0, so the leaf sees a zero-length wire value. Otherwise the block ends at the last
  // payload byte, so any read past the value lands outside the allocation.
  explicit Exact(const std::string &b) : block(new char[b.empty() ? 1 : b.size()]), size(b.size())
  {
    memcpy(block.get(), b.data(), b.size());
  }
  std::unique_ptr<char[]> block;
  size_t size;
};

// Returns the object's raw representation, padding included, so builders must zero their structs
// first for the bytes to be repeatable between runs.
template <class T>
std::string bytes_of(const T &v)
{
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

MYSQL_TIME mysql_time(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s)
{
  MYSQL_TIME t;
  // Zeroes every field not assigned below, and any padding, so two calls with the same arguments
  // give byte-identical strings.
  memset(&t, 0, sizeof t);
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

// An ORACLE_TIME followed by its zone texts, as the client library places it.
std::string oracle_time(int full_year, unsigned mo, unsigned d, unsigned h, unsigned mi,
                        unsigned s, unsigned long long ns, const char *zone = nullptr,
                        const char *abbr = nullptr)
{
  ORACLE_TIME t;
  memset(&t, 0, sizeof t);
  // The year is split across two fields, e.g. 2024 gives century 20 and year 24.
  t.century = full_year / 100;
  t.year = full_year % 100;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.second_part = ns;
  // Scale 9 marks `second_part` as nanoseconds. The FF3 row expects 123456789 to print as .123.
  t.scale = 9;
  std::string tail;
  if (zone != nullptr) {
    // The pointer is non-null but does not point at the texts appended in `tail`. The descriptor
    // test checks that a copied value gets pointers rebuilt into the descriptor's own buffer.
    t.tz_name = const_cast<char *>("elsewhere");  // a pointer into the row buffer
    tail.append(zone).push_back('\0');
    if (abbr != nullptr) {
      // A non-null `tz_abbr` marks that a second text follows the zone name.
      t.tz_abbr = t.tz_name;
      tail.append(abbr).push_back('\0');
    }
  }
  // The value's length is the struct plus each text with its NUL. For example, "UTC","UTC" adds 8
  // bytes. The zone-name test compares the descriptor's `data_length` against this size.
  return bytes_of(t) + tail;
}

// Fills the interval from the parameters in order, with the sign in `data_symbol` and the
// magnitudes unsigned. For example, sign -1, 500000000 and fraction precision 3 print as "-00
// 00:00:00.500", with two day digits from a leading precision of 2.
ORACLE_INTERVAL interval_ds(signed char sign, int d, int h, int mi, int s, int ns, int lead,
                            int frac)
{
  ORACLE_INTERVAL r;
  memset(&r, 0, sizeof r);
  r.mysql_type = MYSQL_TYPE_DV_INTERVAL_DS;
  r.data_symbol = sign;
  r.u.ds = {d, h, mi, s, ns, lead, frac};
  return r;
}

// Same layout for year-month intervals. Sign 1, 3 years, 7 months and precision 2 print as
// "+03-07", six characters, so a 5-byte buffer fails with `datetime_text`.
ORACLE_INTERVAL interval_ym(signed char sign, int y, int mo, int lead)
{
  ORACLE_INTERVAL r;
  memset(&r, 0, sizeof r);
  r.mysql_type = MYSQL_TYPE_DV_INTERVAL_YM;
  r.data_symbol = sign;
  r.u.ym = {y, mo, lead};
  return r;
}

// Version-1 locator bytes with `payload` in line after `gap` bytes;
// `claimed` overrides the payload size in the header.
std::string locator(const std::string &payload, unsigned gap = 0, long claimed = -1)
{
  // The header is followed by `gap` zero bytes, then the payload. The header records the gap at
  // offset 32 and the payload size at offset 36, alongside the magic and version 1.
  std::string b(DV_LOB_LOCATOR_HEADER + gap, '\0');
  // Writes little-endian byte by byte, so the locator bytes are the same on any host.
  auto put32 = [&](size_t at, unsigned v) {
    for (int i = 0; i < 4; i++)
      b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(0, DV_LOB_LOCATOR_MAGIC);
  put32(4, 1);
  put32(32, gap);
  // A claim larger than the bytes present, e.g. 4 for "abc", puts the payload end past the value,
  // and the leaf must reject it as `bad_value`.
  put32(36, claimed < 0 ? static_cast<unsigned>(payload.size()) : static_cast<unsigned>(claimed));
  return b + payload;
}

/* ---- leaves writing bytes into the buffer ---- */

struct Case {
  const char *name;
  int wire_type;
  std::string wire;
  ub2 dty;
  // The size given to the leaf in `Dest`, not the size of the real buffer.
  sb4 size;
  const char *date_mask;  // session masks (NULL: no extension record)
  const char *ts_mask;
  Fault fault;
  std::string out;  // bytes from the start of the buffer; the rest keeps the sentinel
  // Full length of the converted value, even when cut. For example, a 10-character date in a
  // 5-byte `SQLT_STR` buffer reports 10 here, but 4 in `copy`, plus the NUL.
  ub4 actual;
  ub4 copy;
  // Set by the `SQLT_CHR` rows. Text is padded with blanks to `size` and gets no NUL, e.g.
  // "2024-02-29  " for 12 bytes.
  bool blank_pad = false;
};

// Lets gtest print a failing row by its name instead of dumping the wire bytes.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

constexpr int DT = MYSQL_TYPE_DATETIME;
constexpr int TS = MYSQL_TYPE_DV_TIMESTAMP_NANO;
constexpr int TSTZ = MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE;
constexpr int IDS = MYSQL_TYPE_DV_INTERVAL_DS;
constexpr int IYM = MYSQL_TYPE_DV_INTERVAL_YM;
constexpr int CLOB = MYSQL_TYPE_ORA_CLOB;
constexpr int BLOB = MYSQL_TYPE_ORA_BLOB;
constexpr Fault OK = Fault::none;

// 2024-02-29 13:05:09, a leap day, so any date arithmetic that drops February 29 shows up.
const std::string kLeap = bytes_of(mysql_time(2024, 2, 29, 13, 5, 9));
const std::string kTs9 = oracle_time(2024, 2, 29, 13, 5, 9, 123456789);
const std::string kZeroDate = bytes_of(mysql_time(0, 0, 0, 0, 0, 0));
const std::string kZeroTs = oracle_time(0, 0, 0, 0, 0, 0, 0);
// The 7-byte date expected from `kLeap`, and also from `kTs9` since the timestamp's fraction is
// dropped.
const std::string kSeven = std::string("\x78\x7C\x02\x1D\x0E\x06\x0A", 7);
// What OCIDateCheck and OCIDateTimeCheck report for 0000-00-00.
constexpr ub4 kZeroDateBits = OCI_DATE_INVALID_DAY | OCI_DATE_DAY_BELOW_VALID |
                              OCI_DATE_INVALID_MONTH | OCI_DATE_MONTH_BELOW_VALID |
                              OCI_DATE_YEAR_ZERO;
// The 7-byte date a bind reads as 0000-00-00 00:00:00.
const std::string kZeroSeven = std::string("\x64\x64\x00\x00\x01\x01\x01", 7);

using dvtest::ocidate;
const std::string kOdt = bytes_of(ocidate(2024, 2, 29, 13, 5, 9));
// Zero-date wires of either kind must produce this all-zero `OCIDate`, as the `*_zero_odt` rows
// check.
const std::string kZeroOdt = std::string(sizeof(OCIDate), '\0');

// Each row is run through one leaf. Rows with a fault expect both lengths to be zero and the
// buffer to keep its sentinel bytes throughout.
const Case kCases[] = {
    // DATETIME
    {"datetime_dat", DT, kLeap, SQLT_DAT, 7, nullptr, nullptr, OK, kSeven, 7, 7},
    {"datetime_dat_short_buffer", DT, kLeap, SQLT_DAT, 6, nullptr, nullptr, Fault::invalid_length,
     "", 0, 0},
    {"datetime_str_masked", DT, kLeap, SQLT_STR, 20, "YYYY-MM-DD", nullptr, OK,
     std::string("2024-02-29\0", 11), 10, 10},
    {"datetime_str_time_mask", DT, kLeap, SQLT_STR, 30, "YYYY-MM-DD HH24:MI:SS", nullptr, OK,
     std::string("2024-02-29 13:05:09\0", 20), 19, 19},
    {"datetime_str_cut", DT, kLeap, SQLT_STR, 5, "YYYY-MM-DD", nullptr, OK,
     std::string("2024\0", 5), 10, 4},
    {"datetime_chr_blanked", DT, kLeap, SQLT_CHR, 12, "YYYY-MM-DD", nullptr, OK, "2024-02-29  ",
     10, 10, true},
    {"datetime_odt", DT, kLeap, SQLT_ODT, 8, nullptr, nullptr, OK, kOdt, 8, 8},
    {"datetime_int_mismatch", DT, kLeap, SQLT_INT, 4, nullptr, nullptr,
     Fault::inconsistent_types, "", 0, 0},
    {"datetime_short_wire", DT, kLeap.substr(0, 8), SQLT_DAT, 7, nullptr, nullptr,
     Fault::bad_value, "", 0, 0},
    // the server's zero date and dates with a zero field: their fields as they are
    {"datetime_zero_odt", DT, kZeroDate, SQLT_ODT, 8, nullptr, nullptr, OK, kZeroOdt, 8, 8},
    {"datetime_zero_dat", DT, kZeroDate, SQLT_DAT, 7, nullptr, nullptr, OK, kZeroSeven, 7, 7},
    {"datetime_zero_month_odt", DT, bytes_of(mysql_time(2024, 0, 5, 0, 0, 0)), SQLT_ODT, 8,
     nullptr, nullptr, OK, bytes_of(ocidate(2024, 0, 5)), 8, 8},
    {"datetime_zero_day_dat", DT, bytes_of(mysql_time(2024, 5, 0, 0, 0, 0)), SQLT_DAT, 7,
     nullptr, nullptr, OK, std::string("\x78\x7C\x05\x00\x01\x01\x01", 7), 7, 7},
    // timestamps
    {"timestamp_dat", TS, kTs9, SQLT_DAT, 7, nullptr, nullptr, OK, kSeven, 7, 7},
    {"timestamp_odt", TS, kTs9, SQLT_ODT, 8, nullptr, nullptr, OK, kOdt, 8, 8},
    {"timestamp_zero_odt", TS, kZeroTs, SQLT_ODT, 8, nullptr, nullptr, OK, kZeroOdt, 8, 8},
    {"timestamp_zero_dat", TS, kZeroTs, SQLT_DAT, 7, nullptr, nullptr, OK, kZeroSeven, 7, 7},
    {"timestamp_ff3", TS, kTs9, SQLT_STR, 40, nullptr, "YYYY-MM-DD HH24:MI:SS.FF3", OK,
     std::string("2024-02-29 13:05:09.123\0", 24), 23, 23},
    {"timestamp_ff_six", TS, kTs9, SQLT_STR, 40, nullptr, "YYYY-MM-DD HH24:MI:SS.FF", OK,
     std::string("2024-02-29 13:05:09.123456\0", 27), 26, 26},
    {"timestamp_tz_uses_tz_mask", TSTZ, oracle_time(2024, 2, 29, 13, 5, 9, 0, "UTC", "UTC"),
     SQLT_STR, 40, nullptr, "DD", OK, std::string("2024\0", 5), 4, 4},
    {"timestamp_wrong_raw", TS, kTs9, SQLT_BIN, 8, nullptr, nullptr, Fault::inconsistent_types,
     "", 0, 0},
    // intervals
    {"interval_ds_minus_half_second", IDS, bytes_of(interval_ds(-1, 0, 0, 0, 0, 500000000, 2, 3)),
     SQLT_STR, 20, nullptr, nullptr, OK, "-00 00:00:00.500" + std::string(4, '\0'), 16, 16},
    {"interval_ym", IYM, bytes_of(interval_ym(1, 3, 7, 2)), SQLT_CHR, 8, nullptr, nullptr, OK,
     std::string("+03-07\0\0", 8), 6, 6},
    {"interval_text_too_long", IYM, bytes_of(interval_ym(1, 3, 7, 2)), SQLT_CHR, 5, nullptr,
     nullptr, Fault::datetime_text, "", 0, 0},
    {"interval_int_mismatch", IYM, bytes_of(interval_ym(1, 3, 7, 2)), SQLT_INT, 4, nullptr,
     nullptr, Fault::inconsistent_types, "", 0, 0},
    // LOB locators
    {"clob_str_cut", CLOB, locator("abcdefghij", 3), SQLT_STR, 5, nullptr, nullptr, OK,
     std::string("abcd\0", 5), 10, 4},
    {"clob_str_whole", CLOB, locator("abc"), SQLT_STR, 5, nullptr, nullptr, OK,
     std::string("abc\0", 4), 3, 3},
    {"clob_str_room_zero", CLOB, locator("abc"), SQLT_STR, 0, nullptr, nullptr, OK, "", 3, 0},
    {"clob_chr_blanked", CLOB, locator("ab"), SQLT_CHR, 4, nullptr, nullptr, OK, "ab  ", 2, 2,
     true},
    {"clob_empty_value", CLOB, "", SQLT_STR, 4, nullptr, nullptr, OK, std::string("\0", 1), 0,
     0},
    {"clob_bin_other_kind", CLOB, locator("ab"), SQLT_BIN, 4, nullptr, nullptr,
     Fault::inconsistent_types, "", 0, 0},
    {"blob_str_other_kind", BLOB, locator("ab"), SQLT_STR, 4, nullptr, nullptr,
     Fault::inconsistent_types, "", 0, 0},
    {"blob_bin_cut", BLOB, locator("\x01\x02\x03", 1), SQLT_BIN, 2, nullptr, nullptr, OK,
     "\x01\x02", 3, 2},
    {"blob_vbi", BLOB, locator("\x01\x02\x03"), SQLT_VBI, 4, nullptr, nullptr, OK,
     std::string("\x02\x00\x01\x02", 4), 3, 2},
    {"blob_vbi_room_2", BLOB, locator("\x01"), SQLT_VBI, 2, nullptr, nullptr,
     Fault::invalid_length, "", 0, 0},
    {"blob_vbi_room_3", BLOB, locator("\x01"), SQLT_VBI, 3, nullptr, nullptr, OK,
     std::string("\x01\x00\x01", 3), 1, 1},
    {"blob_lvb_room_4", BLOB, locator("\x01"), SQLT_LVB, 4, nullptr, nullptr,
     Fault::invalid_length, "", 0, 0},
    {"blob_lvb", BLOB, locator("\x07"), SQLT_LVB, 5, nullptr, nullptr, OK,
     std::string("\x01\x00\x00\x00\x07", 5), 1, 1},
    {"blob_vbi_empty_value", BLOB, "", SQLT_VBI, 8, nullptr, nullptr, Fault::lob_null, "", 0, 0},
    {"clob_payload_past_end", CLOB, locator("abc", 0, 4), SQLT_STR, 8, nullptr, nullptr,
     Fault::bad_value, "", 0, 0},
    {"clob_not_a_locator", CLOB, std::string(48, 'x'), SQLT_CHR, 8, nullptr, nullptr,
     Fault::bad_value, "", 0, 0},
};

// Parameterised over `kCases`, one test instance per row.
class Leaf : public ::testing::TestWithParam<Case> {};

TEST_P(Leaf, WritesValueAndLengths)
{
  const Case &c = GetParam();
  // Copies the wire bytes into an exact-size block so over-reads by the leaf leave the allocation.
  Exact wire(c.wire);
  char buf[kBuf];
  memset(buf, kSentinel, sizeof buf);
  // A row without a mask leaves its array as an empty string, not a null pointer, so the leaf
  // always gets a mask pointer.
  char date_mask[64] = "", ts_mask[64] = "";
  DV_MYSQL_EXTENSION nls;
  memset(&nls, 0, sizeof nls);
  nls.nls_date_format = date_mask;
  nls.nls_timestamp_format = ts_mask;
  // The zoned timestamp mask is fixed at "YYYY". `timestamp_tz_uses_tz_mask` passes "DD" as the
  // plain timestamp mask and expects "2024", proving zoned values take this mask.
  nls.nls_timestamp_tz_format = const_cast<char *>("YYYY");
  if (c.date_mask)
    strcpy(date_mask, c.date_mask);
  if (c.ts_mask)
    strcpy(ts_mask, c.ts_mask);

  Wire w;
  w.data = wire.block.get();
  w.length = wire.size;
  w.type = c.wire_type;
  Dest d;
  d.buf = buf;
  d.size = c.size;
  d.dty = c.dty;
  d.blank_pad = c.blank_pad;
  d.nls = &nls;

  // The converter is chosen from the wire type's kind and the target dty. The leaf then runs
  // exactly once per row.
  const DVCIConverter *conv =
      dvoci::convert::resolve(dvoci::convert::wire_kind(c.wire_type), c.dty);
  Outcome o = conv->leaf(w, d);
  EXPECT_EQ(static_cast<int>(o.fault), static_cast<int>(c.fault));
  EXPECT_EQ(o.actual_length, c.actual);
  EXPECT_EQ(o.copy_length, c.copy);
  // Expected content is the row's bytes followed by sentinels up to `kBuf`.
  std::string expect = c.out + std::string(kBuf - c.out.size(), kSentinel);
  if (c.fault != Fault::none)
    expect = std::string(kBuf, kSentinel);  // a failing leaf writes nothing
  EXPECT_EQ(std::string(buf, kBuf), expect);
}

// Row names become test names, so they must be unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, Leaf, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.name);
                         });

// Traced from the rows: the single digit after the first "FF" gives the precision, e.g. "FF3"
// gives 3 and "FF12" gives 1. A bare "FF", "FF0", no "FF", or a lone "F" give 6. Lowercase "ff9"
// gives 9, and in "FF1 FF5" the first wins with 1.
TEST(FractionPrecision, DigitAfterFirstFF)
{
  struct Row {
    const char *mask;
    int want;
  };
  const Row rows[] = {{"HH:MI:SS.FF3", 3}, {"SS.FF", 6},  {"SS.FF0", 6}, {"SS.FF12", 1},
                      {"ss.ff9", 9},       {"YYYY", 6},   {"", 6},       {"F", 6},
                      {"FF1 FF5", 1}};
  for (const Row &r : rows)
    EXPECT_EQ(dvoci::convert::fraction_precision(r.mask, strlen(r.mask)), r.want) << r.mask;
}

/* ---- descriptor targets ---- */

class DescriptorLeaf : public ::testing::Test {
 protected:
  // Owns the environment that the handles and descriptors below are allocated from.
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);

  template <class T>
  T *desc(ub4 type)
  {
    return fx.alloc_descriptor<T>(type);
  }
  // Runs the leaf for (wire, dty) with a buffer holding `target`.
  Outcome run(int wire_type, const std::string &bytes, ub2 dty, void *target)
  {
    Exact wire(bytes);
    Wire w;
    w.data = wire.block.get();
    w.length = wire.size;
    w.type = wire_type;
    Dest d;
    d.buf = &target;
    d.size = sizeof target;
    d.dty = dty;
    return dvoci::convert::resolve(dvoci::convert::wire_kind(wire_type), dty)->leaf(w, d);
  }
};

TEST_F(DescriptorLeaf, DatetimeFillsRecordWithoutZone)
{
  OCIDateTime *dt = desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP);
  Outcome o = run(DT, kLeap, SQLT_TIMESTAMP, dt);
  ASSERT_EQ(o.fault, OK);
  // Descriptor targets report no actual length.
  EXPECT_EQ(o.actual_length, 0u);
  sb2 y = 0;
  ub1 mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Starts at 1 so a leaf that leaves the fraction unset is caught, since the wire `DATETIME` has
  // none.
  ub4 fs = 1;
  ASSERT_EQ(OCIDateTimeGetDate(fx.env, err, dt, &y, &mo, &d), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(fx.env, err, dt, &h, &mi, &s, &fs), OCI_SUCCESS);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(mo, 2);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(mi, 5);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(fs, 0u);
  EXPECT_EQ(dt->data_length, 72u);
  OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP);
}

// The server's zero date reaches a descriptor as zero fields (a zoned one
// keeps its zone texts); OCIDateTimeCheck reports no valid date (year,
// month and day bits) for the kinds it checks.
TEST_F(DescriptorLeaf, ZeroDateArrivesAsZeroFields)
{
  const struct {
    const char *name;
    int wire_type;
    std::string wire;
    ub4 kind;
    ub2 dty;
  } rows[] = {
      {"datetime_date", DT, kZeroDate, OCI_DTYPE_DATE, SQLT_DATE},
      {"datetime_timestamp", DT, kZeroDate, OCI_DTYPE_TIMESTAMP, SQLT_TIMESTAMP},
      {"timestamp_timestamp", TS, kZeroTs, OCI_DTYPE_TIMESTAMP, SQLT_TIMESTAMP},
      {"timestamp_tz", TSTZ, oracle_time(0, 0, 0, 0, 0, 0, 0, "UTC", "UTC"),
       OCI_DTYPE_TIMESTAMP_TZ, SQLT_TIMESTAMP_TZ},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    OCIDateTime *dt = desc<OCIDateTime>(r.kind);
    // Gives the descriptor a nonzero value first, so zero fields afterwards can only come from the
    // leaf.
    ASSERT_EQ(OCIDateTimeConstruct(fx.env, err, dt, 2001, 2, 3, 4, 5, 6, 0, nullptr, 0),
              OCI_SUCCESS);
    Outcome o = run(r.wire_type, r.wire, r.dty, dt);
    EXPECT_EQ(o.fault, OK);
    // Nonzero starting values so that a getter that does not write is caught.
    sb2 y = -1;
    ub1 mo = 9, d = 9, h = 9, mi = 9, s = 9;
    ub4 fs = 9;
    ASSERT_EQ(OCIDateTimeGetDate(fx.env, err, dt, &y, &mo, &d), OCI_SUCCESS);
    ASSERT_EQ(OCIDateTimeGetTime(fx.env, err, dt, &h, &mi, &s, &fs), OCI_SUCCESS);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, static_cast<int>(fs)}),
              std::vector<int>(7, 0));
    // `DATE` descriptors are skipped here. For the timestamp kinds, the check must fail and set
    // exactly the year-zero, month and day bits.
    if (r.kind != OCI_DTYPE_DATE) {
      ub4 valid = 0;
      EXPECT_EQ(OCIDateTimeCheck(fx.env, err, dt, &valid), OCI_ERROR);
      EXPECT_EQ(valid, kZeroDateBits);
    }
    if (r.kind == OCI_DTYPE_TIMESTAMP_TZ) {
      ub1 name[8];
      ub4 len = sizeof name;
      // Zone texts survive even on a zero date.
      ASSERT_EQ(OCIDateTimeGetTimeZoneName(fx.env, err, dt, name, &len), OCI_SUCCESS);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(name), len), "UTC");
    }
    OCIDescriptorFree(dt, r.kind);
  }
}

// The zone texts must be read from the descriptor's own copy: the wire
// value (the client library's row buffer) is gone after the leaf.
TEST_F(DescriptorLeaf, TimestampZonePointsIntoOwnBuffer)
{
  OCIDateTime *dt = desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP_TZ);
  std::string bytes = oracle_time(2024, 2, 29, 13, 5, 9, 5, "Europe/Paris", "CET");
  ASSERT_EQ(run(TSTZ, bytes, SQLT_TIMESTAMP_TZ, dt).fault, OK);
  ORACLE_TIME v;
  // Copies the stored value out of the descriptor buffer to inspect its pointers.
  memcpy(&v, dt->buffer, sizeof v);
  EXPECT_EQ(v.tz_name, dt->buffer + 72);
  // The abbreviation starts one past the name's NUL: 72 + 12 + 1 = 85, the same as 73 +
  // strlen("Europe/Paris").
  EXPECT_EQ(v.tz_abbr, dt->buffer + 73 + strlen("Europe/Paris"));
  EXPECT_STREQ(v.tz_name, "Europe/Paris");
  EXPECT_STREQ(v.tz_abbr, "CET");
  EXPECT_EQ(dt->data_length, bytes.size());
  EXPECT_EQ(v.second_part, 5u);

  // Without zone texts the pointers stay NULL.
  ASSERT_EQ(run(TS, kTs9, SQLT_TIMESTAMP, dt).fault, OK);
  memcpy(&v, dt->buffer, sizeof v);
  EXPECT_EQ(v.tz_name, nullptr);
  EXPECT_EQ(v.tz_abbr, nullptr);
  OCIDescriptorFree(dt, OCI_DTYPE_TIMESTAMP_TZ);
}

TEST_F(DescriptorLeaf, IntervalFieldsTakeTheSign)
{
  OCIInterval *ds = desc<OCIInterval>(OCI_DTYPE_INTERVAL_DS);
  // The wire holds magnitudes and a single sign. The getters must show the sign on every field,
  // fraction included.
  ASSERT_EQ(run(IDS, bytes_of(interval_ds(-1, 1, 2, 3, 4, 500000000, 2, 6)), SQLT_INTERVAL_DS, ds)
                .fault,
            OK);
  EXPECT_EQ(ds->oci_interval_type, SQLT_INTERVAL_DS);
  EXPECT_EQ(ds->data_symbol, -1);
  sb4 d = 0, h = 0, mi = 0, s = 0, fs = 0;
  ASSERT_EQ(OCIIntervalGetDaySecond(fx.env, err, &d, &h, &mi, &s, &fs, ds), OCI_SUCCESS);
  EXPECT_EQ(d, -1);
  EXPECT_EQ(h, -2);
  EXPECT_EQ(mi, -3);
  EXPECT_EQ(s, -4);
  EXPECT_EQ(fs, -500000000);

  OCIInterval *ym = desc<OCIInterval>(OCI_DTYPE_INTERVAL_YM);
  ASSERT_EQ(run(IYM, bytes_of(interval_ym(-1, 3, 7, 2)), SQLT_INTERVAL_YM, ym).fault, OK);
  sb4 y = 0, mo = 0;
  ASSERT_EQ(OCIIntervalGetYearMonth(fx.env, err, &y, &mo, ym), OCI_SUCCESS);
  EXPECT_EQ(y, -3);
  EXPECT_EQ(mo, -7);

  // A descriptor of the other interval kind is not the target.
  EXPECT_EQ(run(IYM, bytes_of(interval_ym(1, 1, 1, 2)), SQLT_INTERVAL_YM, ds).fault,
            Fault::null_buffer);
  OCIDescriptorFree(ds, OCI_DTYPE_INTERVAL_DS);
  OCIDescriptorFree(ym, OCI_DTYPE_INTERVAL_YM);
}

TEST_F(DescriptorLeaf, LobLocatorTakesColumnKind)
{
  OCILobLocator *loc = desc<OCILobLocator>(OCI_DTYPE_LOB);
  std::string bytes = locator("hello");
  // The requested dty is `SQLT_BLOB`, but the locator takes the kind of the wire column. The whole
  // locator, header included, is stored.
  ASSERT_EQ(run(CLOB, bytes, SQLT_BLOB, loc).fault, OK);
  EXPECT_EQ(loc->dty, SQLT_CLOB);
  EXPECT_EQ(loc->isInit, 1);
  EXPECT_EQ(loc->is_temporary, 0);
  ASSERT_EQ(loc->data_length, bytes.size());
  EXPECT_EQ(std::string(loc->buffer, loc->data_length), bytes);
  // The same descriptor switches kind when fed a `BLOB` column.
  ASSERT_EQ(run(BLOB, bytes, SQLT_CLOB, loc).fault, OK);
  EXPECT_EQ(loc->dty, SQLT_BLOB);
  OCIDescriptorFree(loc, OCI_DTYPE_LOB);
}

TEST_F(DescriptorLeaf, MissingOrWrongDescriptorIsNullBuffer)
{
  OCILobLocator *loc = desc<OCILobLocator>(OCI_DTYPE_LOB);
  struct Row {
    const char *name;
    int wire_type;
    std::string bytes;
    ub2 dty;
    void *target;
  };
  // Each row has either no target or a handle of another type, e.g. a LOB locator for a datetime,
  // or the error handle for a LOB. Each must be reported as `null_buffer`.
  const Row rows[] = {
      {"datetime_none", DT, kLeap, SQLT_TIMESTAMP, nullptr},
      {"datetime_into_lob", DT, kLeap, SQLT_TIMESTAMP, loc},
      {"timestamp_none", TS, kTs9, SQLT_TIMESTAMP_TZ, nullptr},
      {"interval_none", IDS, bytes_of(interval_ds(1, 1, 0, 0, 0, 0, 2, 6)), SQLT_INTERVAL_DS,
       nullptr},
      {"lob_none", CLOB, locator("x"), SQLT_CLOB, nullptr},
      {"lob_into_error_handle", CLOB, locator("x"), SQLT_CLOB, err},
      {"cursor_none", MYSQL_TYPE_CURSOR, bytes_of<ub4>(7), SQLT_RSET, nullptr},
  };
  for (const Row &r : rows)
    EXPECT_EQ(run(r.wire_type, r.bytes, r.dty, r.target).fault, Fault::null_buffer) << r.name;
  OCIDescriptorFree(loc, OCI_DTYPE_LOB);
}

// An empty session date mask gives OCIDateToText's own default text.
TEST_F(DescriptorLeaf, EmptyDateMaskMatchesOCIDateToText)
{
  OCIDate date;
  memcpy(&date, kOdt.data(), sizeof date);
  OraText want[64];
  ub4 want_len = sizeof want;
  // `want_len` is in/out: the buffer size going in, the text length coming out.
  ASSERT_EQ(OCIDateToText(err, &date, nullptr, 0, nullptr, 0, &want_len, want), OCI_SUCCESS);

  Exact wire(kLeap);
  char buf[64];
  Wire w;
  w.data = wire.block.get();
  w.length = wire.size;
  w.type = DT;
  Dest d;
  d.buf = buf;
  d.size = sizeof buf;
  d.dty = SQLT_STR;
  // Called directly instead of through `resolve`. `d.nls` is not assigned here.
  Outcome o = dvoci::convert::datetime_to_text(w, d);  // no extension record
  ASSERT_EQ(o.fault, OK);
  // Reads `buf` as a C string, so the leaf must NUL-terminate its `SQLT_STR` output.
  EXPECT_EQ(std::string(buf), std::string(reinterpret_cast<char *>(want), want_len));
}

// A REF cursor column turns the statement in the define's buffer into
// that cursor; without a connection to open it on, the failure is left on
// the error handle and the statement stays a cursor not yet opened.
TEST_F(DescriptorLeaf, CursorRetargetsTheStatement)
{
  OCIStmt *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  // The statement takes cursor id 7 from the ub4 wire value. With no connection, the leaf returns
  // `recorded`, and the cursor remains unopened.
  EXPECT_EQ(run(MYSQL_TYPE_CURSOR, bytes_of<ub4>(7), SQLT_RSET, stmt).fault, Fault::recorded);
  EXPECT_EQ(stmt->stmt_type, OCI_STMT_CURSOR);
  EXPECT_EQ(stmt->cursor_id, 7u);
  EXPECT_EQ(stmt->is_cursor_init, 0);
  // A one-byte wire is shorter than a ub4 id and is rejected as `bad_value`.
  EXPECT_EQ(run(MYSQL_TYPE_CURSOR, "\x07", SQLT_RSET, stmt).fault, Fault::bad_value);
  OCIHandleFree(stmt, OCI_HTYPE_STMT);
}

}  // namespace
