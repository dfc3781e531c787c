// Column conversion leaves as a table: wire type x external type, with the
// bytes written, the actual and copied lengths and the fault.  Every wire
// value lives in a heap block that ends with it and every buffer is guarded
// by a sentinel, so AddressSanitizer and the sentinel catch any read or
// write outside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "handle_support.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_error_handle.h"
#include "values/oci_number.h"

namespace {

using dvoci::convert::Dest;
using dvoci::convert::Fault;
using dvoci::convert::Outcome;
using dvoci::convert::Wire;

// Copies the object bytes of v in the machine's own order, so i32(-7) is the four bytes a 32-bit
// integer column holds. The helpers below build both wire values and expected buffer contents.
template <class T>
std::string bytes_of(T v)
{
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
std::string i8(int8_t v) { return bytes_of(v); }
std::string u8(uint8_t v) { return bytes_of(v); }
std::string i16(int16_t v) { return bytes_of(v); }
std::string i32(int32_t v) { return bytes_of(v); }
std::string i64(int64_t v) { return bytes_of(v); }
std::string f32(float v) { return bytes_of(v); }
std::string f64(double v) { return bytes_of(v); }
std::string u16(uint16_t v) { return bytes_of(v); }
std::string u32(uint32_t v) { return bytes_of(v); }
// Takes an explicit length so expected text can contain or end in NUL bytes that a plain literal
// would cut off; str("abc\0", 4) is three letters and the terminator.
std::string str(const char *s, size_t n) { return std::string(s, n); }

// A copy of the bytes in a heap block that ends right after them; an empty
// text points just past a 1-byte block, so reading it is caught as well.
struct Exact {
  // For empty bytes a 1-byte block is made and data starts just past it, so data equals end and
  // any read of the text falls outside the block. Otherwise the block holds exactly the bytes and
  // end is one past the last.
  explicit Exact(const std::string &bytes)
      : block(new char[bytes.empty() ? 1 : bytes.size()]),
        data(block.get() + (bytes.empty() ? 1 : 0)),
        end(data + bytes.size())
  {
    memcpy(block.get(), bytes.data(), bytes.size());
  }
  std::unique_ptr<char[]> block;
  const char *data;
  const char *end;
};

// Larger than any output in the table, the longest being the 21 bytes of INT64_MIN's text with its
// NUL, so every byte past what a leaf writes can be checked for the sentinel.
constexpr size_t kBuf = 48;
constexpr char kSentinel = 'Z';

// One row drives one leaf: the wire type, signedness and bytes, the external type and buffer size
// handed to it, blank padding, and the expected fault, bytes and two lengths.
struct LeafCase {
  const char *name;
  int wire_type;
  bool is_unsigned;
  std::string wire;
  ub2 dty;
  // The room the leaf may use, which can be smaller than kBuf or zero; text_str_zero_room gets 0
  // and writes nothing.
  sb4 size;
  bool blank_pad;
  Fault fault;
  std::string out;  // bytes from the start of the buffer; the rest keeps the sentinel
  // The length the whole converted value needs, whether or not it fits. For VCS it counts the
  // 2-byte prefix, so "abc" gives 3 + 2 = 5 in text_vcs_fits.
  ub4 actual;
  // The bytes that actually fit. text_str_exact_cut has actual 3 but copy 2, keeping the third
  // byte for the NUL, and dec_int_width_0 has actual 1 but copy 0. Every faulting row expects 0
  // for both.
  ub4 copy;
};

// Google Test prints a failing parameter through this, so a case shows by its name instead of as
// raw bytes.
std::ostream &operator<<(std::ostream &os, const LeafCase &c) { return os << c.name; }

constexpr int TXT = MYSQL_TYPE_VAR_STRING;
constexpr int DEC = MYSQL_TYPE_NEWDECIMAL;
constexpr int RAW = MYSQL_TYPE_DV_RAW;
constexpr int DBL = MYSQL_TYPE_DOUBLE;
constexpr int FLT = MYSQL_TYPE_FLOAT;
constexpr int ROWID = MYSQL_TYPE_DV_UROWID;
constexpr Fault OK = Fault::none;

const double kInf = HUGE_VAL;
const double kNaN = std::nan("");

// clang-format off
const LeafCase kCases[] = {
  // text copy: STR keeps a byte for the NUL, CHR pads only without a length array
  {"text_str_fits",        TXT, false, "abc", SQLT_STR, 10, false, OK, str("abc\0", 4), 3, 3},
  {"text_str_exact_cut",   TXT, false, "abc", SQLT_STR, 3, false, OK, str("ab\0", 3), 3, 2},
  {"text_str_zero_room",   TXT, false, "abc", SQLT_STR, 0, false, OK, "", 3, 0},
  {"text_chr_padded",      TXT, false, "abc", SQLT_CHR, 10, true, OK, "abc       ", 3, 3},
  {"text_chr_len_array",   TXT, false, "abc", SQLT_CHR, 10, false, OK, "abc", 3, 3},
  {"text_afc_cut",         TXT, false, "abc", SQLT_AFC, 2, false, OK, "ab", 3, 2},
  {"text_avc_fits",        TXT, false, "abc", SQLT_AVC, 4, false, OK, str("abc\0", 4), 3, 3},
  {"text_empty_str",       TXT, false, "", SQLT_STR, 4, false, OK, str("\0", 1), 0, 0},
  // VCS: 2-byte length first, both lengths count it; too small a buffer is refused
  {"text_vcs_fits",        TXT, false, "abc", SQLT_VCS, 10, false, OK, u16(3) + "abc", 5, 5},
  {"text_vcs_cut",         TXT, false, "abc", SQLT_VCS, 4, false, OK, u16(2) + "ab", 5, 4},
  {"text_vcs_two_bytes",   TXT, false, "abc", SQLT_VCS, 2, false, Fault::invalid_length, "", 0, 0},
  {"text_vcs_one_byte",    TXT, false, "abc", SQLT_VCS, 1, false, Fault::invalid_length, "", 0, 0},
  // text into integers: a whole number or 01722, never a prefix of one
  {"text_int_spaces",      TXT, false, " 42 ", SQLT_INT, 4, false, OK, i32(42), 4, 4},
  {"text_int_fraction_cut",TXT, false, "-7.9", SQLT_INT, 4, false, OK, i32(-7), 4, 4},
  {"text_int_trailing_x",  TXT, false, "12x", SQLT_INT, 4, false, Fault::invalid_number, "", 0, 0},
  {"text_int_inner_space", TXT, false, "1 2x", SQLT_INT, 4, false, Fault::invalid_number, "", 0, 0},
  {"text_int_exponent",    TXT, false, "1e3", SQLT_INT, 4, false, Fault::invalid_number, "", 0, 0},
  {"text_int_empty",       TXT, false, "", SQLT_INT, 4, false, Fault::invalid_number, "", 0, 0},
  {"text_int_sign_only",   TXT, false, "-", SQLT_INT, 4, false, Fault::invalid_number, "", 0, 0},
  {"text_int_over_64bit",  TXT, false, "99999999999999999999", SQLT_INT, 8, false, Fault::invalid_number, "", 0, 0},
  {"text_int_width_2_max", TXT, false, "32767", SQLT_INT, 2, false, OK, i16(32767), 2, 2},
  {"text_int_width_2_past",TXT, false, "32768", SQLT_INT, 2, false, Fault::int_overflow, "", 0, 0},
  {"text_uin_negative",    TXT, false, "-1", SQLT_UIN, 4, false, Fault::int_overflow, "", 0, 0},
  {"text_uin_width_1_max", TXT, false, "255", SQLT_UIN, 1, false, OK, u8(255), 1, 1},
  {"text_uin_width_1_past",TXT, false, "256", SQLT_UIN, 1, false, Fault::int_overflow, "", 0, 0},
  // text into floats
  {"text_flt_x",           TXT, false, "x", SQLT_FLT, 8, false, Fault::invalid_number, "", 0, 0},
  {"text_flt_trailing_x",  TXT, false, "1.5x", SQLT_FLT, 8, false, Fault::invalid_number, "", 0, 0},
  {"text_flt_empty",       TXT, false, "", SQLT_FLT, 8, false, Fault::invalid_number, "", 0, 0},
  {"text_flt_exponent",    TXT, false, " -1.5e2 ", SQLT_FLT, 8, false, OK, f64(-150.0), 8, 8},
  {"text_flt_dangling_e",  TXT, false, "1e", SQLT_FLT, 8, false, Fault::invalid_number, "", 0, 0},
  {"text_flt_inf_word",    TXT, false, "inf", SQLT_FLT, 8, false, Fault::invalid_number, "", 0, 0},
  {"text_bfloat",          TXT, false, "0.5", SQLT_BFLOAT, 4, false, OK, f32(0.5f), 4, 4},
  {"text_flt_width_2",     TXT, false, "0.5", SQLT_FLT, 2, false, Fault::unsupported_width, "", 0, 0},
  // text into numbers
  {"text_num_minus_one",   TXT, false, "-1", SQLT_NUM, 22, false, OK, "\x3e\x64\x66", 3, 3},
  {"text_num_not_number",  TXT, false, "abc", SQLT_NUM, 22, false, Fault::invalid_number, "", 0, 0},
  {"text_vnu_one",         TXT, false, "1", SQLT_VNU, 22, false, OK, "\x02\xc1\x02", 2, 2},
  // hex text into bytes
  {"hex_bin_odd",          TXT, false, "ABC", SQLT_BIN, 4, false, OK, "\x0a\xbc", 2, 2},
  {"hex_bin_cut",          TXT, false, "ABC", SQLT_BIN, 1, false, OK, "\x0a", 2, 1},
  {"hex_lbi_lower",        TXT, false, "0aff", SQLT_LBI, 4, false, OK, "\x0a\xff", 2, 2},
  {"hex_bin_not_hex",      TXT, false, "AZ", SQLT_BIN, 4, false, Fault::invalid_hex, "", 0, 0},
  {"hex_bin_empty",        TXT, false, "", SQLT_BIN, 4, false, OK, "", 0, 0},
  {"hex_vbi",              TXT, false, "0AFF", SQLT_VBI, 10, false, OK, u16(2) + "\x0a\xff", 2, 2},
  {"hex_vbi_cut",          TXT, false, "0AFF", SQLT_VBI, 3, false, OK, u16(1) + "\x0a", 2, 1},
  {"hex_vbi_two_bytes",    TXT, false, "0AFF", SQLT_VBI, 2, false, Fault::invalid_length, "", 0, 0},
  {"hex_lvb",              TXT, false, "0AFF", SQLT_LVB, 10, false, OK, u32(2) + "\x0a\xff", 2, 2},
  {"hex_lvb_four_bytes",   TXT, false, "0AFF", SQLT_LVB, 4, false, Fault::invalid_length, "", 0, 0},
  {"text_date_mismatch",   TXT, false, "abc", SQLT_DAT, 7, false, Fault::inconsistent_types, "", 0, 0},

  // decimal text: the NUMBER column's wire form
  {"dec_int_4_max",        DEC, false, "2147483647", SQLT_INT, 4, false, OK, i32(2147483647), 4, 4},
  {"dec_int_4_past",       DEC, false, "2147483648", SQLT_INT, 4, false, Fault::int_overflow, "", 0, 0},
  {"dec_int_8",            DEC, false, "2147483648", SQLT_INT, 8, false, OK, i64(2147483648LL), 8, 8},
  {"dec_int_cut_not_round",DEC, false, "1.9", SQLT_INT, 4, false, OK, i32(1), 4, 4},
  {"dec_int_below_one",    DEC, false, "-.5", SQLT_INT, 4, false, OK, i32(0), 4, 4},
  {"dec_int_over_64bit",   DEC, false, "123456789012345678901", SQLT_INT, 8, false, Fault::int_overflow, "", 0, 0},
  {"dec_int_width_0",      DEC, false, "5", SQLT_INT, 0, false, OK, "", 1, 0},
  {"dec_int_width_3",      DEC, false, "5", SQLT_INT, 3, false, Fault::int_overflow, "", 0, 0},
  {"dec_int_8_unsigned_max", DEC, false, "9223372036854775807", SQLT_INT, 8, false, OK, i64(INT64_MAX), 8, 8},
  {"dec_int_8_unsigned_past", DEC, false, "9223372036854775808", SQLT_INT, 8, false, Fault::int_overflow, "", 0, 0},
  {"dec_uin_minus_one",    DEC, false, "-1", SQLT_UIN, 4, false, Fault::int_overflow, "", 0, 0},
  {"dec_uin_8_top",        DEC, false, "18446744073709551615", SQLT_UIN, 8, false, OK, i64(-1), 8, 8},
  {"dec_num",              DEC, false, "1", SQLT_NUM, 22, false, OK, "\xc1\x02", 2, 2},
  {"dec_num_cut",          DEC, false, "1", SQLT_NUM, 1, false, OK, "\xc1", 2, 1},
  {"dec_vnu_whole",        DEC, false, "1", SQLT_VNU, 3, false, OK, "\x02\xc1\x02", 2, 2},
  {"dec_vnu_last_digit",   DEC, false, "1", SQLT_VNU, 2, false, OK, "\x02\xc1", 2, 1},
  {"dec_flt",              DEC, false, "2.5", SQLT_FLT, 8, false, OK, f64(2.5), 8, 8},
  {"dec_str",              DEC, false, "-12.50", SQLT_STR, 8, false, OK, str("-12.50\0", 7), 6, 6},
  {"dec_raw_mismatch",     DEC, false, "1", SQLT_BIN, 8, false, Fault::inconsistent_types, "", 0, 0},

  // machine integers of the column's width
  {"tiny_unsigned_text",   MYSQL_TYPE_TINY, true, u8(200), SQLT_STR, 8, false, OK, str("200\0", 4), 3, 3},
  {"tiny_signed_text",     MYSQL_TYPE_TINY, false, i8(-56), SQLT_CHR, 4, true, OK, "-56 ", 3, 3},
  {"long_unsigned_uin",    MYSQL_TYPE_LONG, true, u32(4000000000u), SQLT_UIN, 4, false, OK, u32(4000000000u), 4, 4},
  {"long_unsigned_int_4",  MYSQL_TYPE_LONG, true, u32(4000000000u), SQLT_INT, 4, false, Fault::int_overflow, "", 0, 0},
  {"short_int_1_past",     MYSQL_TYPE_SHORT, false, i16(128), SQLT_INT, 1, false, Fault::int_overflow, "", 0, 0},
  {"short_int_1_min",      MYSQL_TYPE_SHORT, false, i16(-128), SQLT_INT, 1, false, OK, i8(-128), 1, 1},
  {"longlong_min_text",    MYSQL_TYPE_LONGLONG, false, i64(INT64_MIN), SQLT_STR, 24, false, OK, str("-9223372036854775808\0", 21), 20, 20},
  {"longlong_uin_negative",MYSQL_TYPE_LONGLONG, false, i64(-5), SQLT_UIN, 8, false, Fault::int_overflow, "", 0, 0},
  {"int24_uin_2_past",     MYSQL_TYPE_INT24, false, i32(70000), SQLT_UIN, 2, false, Fault::int_overflow, "", 0, 0},
  // machine integers into numbers and floats (integer columns, COUNT(*))
  {"long_num_minus_one",   MYSQL_TYPE_LONG, false, i32(-1), SQLT_NUM, 22, false, OK, "\x3e\x64\x66", 3, 3},
  {"longlong_vnu_hundred", MYSQL_TYPE_LONGLONG, false, i64(100), SQLT_VNU, 22, false, OK, "\x02\xc2\x02", 2, 2},
  {"long_unsigned_vnu",    MYSQL_TYPE_LONG, true, u32(4000000000u), SQLT_VNU, 22, false, OK, "\x02\xc5\x29", 2, 2},
  {"tiny_flt",             MYSQL_TYPE_TINY, false, i8(-3), SQLT_FLT, 8, false, OK, f64(-3.0), 8, 8},
  {"longlong_bdouble_max", MYSQL_TYPE_LONGLONG, false, i64(INT64_MAX), SQLT_BDOUBLE, 8, false, OK, f64(9223372036854775807.0), 8, 8},

  // float and double
  // into text: the number's text (15 / 6 significant digits), truncated as any text
  {"double_str_digits",    DBL, false, f64(3.14159), SQLT_STR, 10, false, OK, str("3.14159\0", 8), 7, 7},
  {"double_str_fraction",  DBL, false, f64(0.125), SQLT_STR, 10, false, OK, str(".125\0", 5), 4, 4},
  {"double_chr_padded",    DBL, false, f64(3.0), SQLT_CHR, 4, true, OK, "3   ", 1, 1},
  {"double_avc_exponent",  DBL, false, f64(1e300), SQLT_AVC, 10, false, OK, str("1E+300\0", 7), 6, 6},
  {"double_str_cut",       DBL, false, f64(123456789.123456), SQLT_STR, 8, false, OK, str("1234567\0", 8), 16, 7},
  {"double_afc_cut",       DBL, false, f64(-2.5e-7), SQLT_AFC, 4, false, OK, "-.00", 10, 4},
  {"float_text",           FLT, false, f32(-0.5f), SQLT_AFC, 8, false, OK, "-.5", 3, 3},
  {"float_str_six_digits", FLT, false, f32(0.1f), SQLT_STR, 12, false, OK, str(".1\0", 3), 2, 2},
  {"float_vnu_six_digits", FLT, false, f32(0.1f), SQLT_VNU, 22, false, OK, "\x02\xc0\x0b", 2, 2},
  {"double_flt4_tiny",     DBL, false, f64(1e-40), SQLT_FLT, 4, false, Fault::numeric_overflow, "", 0, 0},
  {"double_flt4_huge",     DBL, false, f64(1e39), SQLT_FLT, 4, false, Fault::numeric_overflow, "", 0, 0},
  {"double_flt4_zero",     DBL, false, f64(0.0), SQLT_FLT, 4, false, OK, f32(0.0f), 4, 4},
  {"double_flt_plus_inf_4",DBL, false, f64(kInf), SQLT_FLT, 4, false, Fault::numeric_overflow, "", 0, 0},
  {"double_flt_plus_inf_8",DBL, false, f64(kInf), SQLT_FLT, 8, false, OK, f64(kInf), 8, 8},
  {"double_flt_minus_inf_8",DBL, false, f64(-kInf), SQLT_FLT, 8, false, OK, f64(-kInf), 8, 8},
  {"double_flt_minus_inf_4",DBL, false, f64(-kInf), SQLT_FLT, 4, false, Fault::numeric_overflow, "", 0, 0},
  {"double_flt_inf_width_2",DBL, false, f64(kInf), SQLT_FLT, 2, false, Fault::unsupported_width, "", 0, 0},
  {"double_flt_nan",       DBL, false, f64(kNaN), SQLT_FLT, 8, false, Fault::invalid_number, "", 0, 0},
  {"double_bdouble_nan",   DBL, false, f64(kNaN), SQLT_BDOUBLE, 8, false, OK, f64(kNaN), 8, 8},
  {"double_int_truncates", DBL, false, f64(-2.99), SQLT_INT, 4, false, OK, i32(-2), 4, 4},
  {"double_int8_nan",      DBL, false, f64(kNaN), SQLT_INT, 8, false, Fault::invalid_number, "", 0, 0},
  {"double_int8_huge",     DBL, false, f64(1e30), SQLT_INT, 8, false, Fault::int_overflow, "", 0, 0},
  {"double_int8_minus_inf",DBL, false, f64(-kInf), SQLT_INT, 8, false, Fault::int_overflow, "", 0, 0},
  {"double_int8_min",      DBL, false, f64(-9223372036854775808.0), SQLT_INT, 8, false, OK, i64(INT64_MIN), 8, 8},
  {"double_uin_negative",  DBL, false, f64(-1.0), SQLT_UIN, 4, false, Fault::int_overflow, "", 0, 0},
  {"double_vnu_tenth",     DBL, false, f64(0.1), SQLT_VNU, 22, false, OK, "\x02\xc0\x0b", 2, 2},
  {"double_vnu_digits",    DBL, false, f64(123.456), SQLT_VNU, 22, false, OK, "\x05\xc2\x02\x18\x2e\x3d", 5, 5},
  {"double_vnu_small_buf", DBL, false, f64(123.456), SQLT_VNU, 3, false, OK, "\x05\xc2\x02", 5, 2},
  // beyond the NUMBER range no readable number holds the value: 01426
  {"double_vnu_plus_inf",  DBL, false, f64(kInf), SQLT_VNU, 22, false, Fault::numeric_overflow, "", 0, 0},
  {"double_vnu_minus_inf", DBL, false, f64(-kInf), SQLT_VNU, 22, false, Fault::numeric_overflow, "", 0, 0},
  {"double_vnu_underflow", DBL, false, f64(1e-200), SQLT_VNU, 22, false, OK, "\x01\x80", 1, 1},
  {"double_vnu_beyond",    DBL, false, f64(1e200), SQLT_VNU, 22, false, Fault::numeric_overflow, "", 0, 0},
  {"double_vnu_largest",   DBL, false, f64(1e308), SQLT_VNU, 22, false, Fault::numeric_overflow, "", 0, 0},
  {"double_vnu_most_neg",  DBL, false, f64(-1e308), SQLT_VNU, 22, false, Fault::numeric_overflow, "", 0, 0},
  {"double_vnu_top_power", DBL, false, f64(1e125), SQLT_VNU, 22, false, OK, "\x02\xff\x0b", 2, 2},
  {"double_vnu_past_top",  DBL, false, f64(1e126), SQLT_VNU, 22, false, Fault::numeric_overflow, "", 0, 0},
  {"double_vnu_nan",       DBL, false, f64(kNaN), SQLT_VNU, 22, false, Fault::invalid_number, "", 0, 0},
  {"double_num_mismatch",  DBL, false, f64(1.0), SQLT_NUM, 22, false, Fault::inconsistent_types, "", 0, 0},

  // raw bytes
  {"raw_str_hex",          RAW, false, "\x0a\xff", SQLT_STR, 10, false, OK, str("0AFF\0", 5), 4, 4},
  {"raw_str_hex_cut",      RAW, false, "\x0a\xff", SQLT_STR, 3, false, OK, str("0A\0", 3), 4, 2},
  {"raw_chr_hex_padded",   RAW, false, "\x0a\xff", SQLT_CHR, 6, true, OK, "0AFF  ", 4, 4},
  {"raw_bin_cut",          RAW, false, "\x0a\xff", SQLT_BIN, 1, false, OK, "\x0a", 2, 1},
  {"raw_vbi",              RAW, false, "\x0a\xff", SQLT_VBI, 4, false, OK, u16(2) + "\x0a\xff", 2, 2},
  {"raw_vbi_two_bytes",    RAW, false, "\x0a\xff", SQLT_VBI, 2, false, Fault::invalid_length, "", 0, 0},
  {"raw_lvb_cut",          RAW, false, "\x0a\xff", SQLT_LVB, 5, false, OK, u32(1) + "\x0a", 2, 1},
  {"raw_afc_mismatch",     RAW, false, "\x0a", SQLT_AFC, 4, false, Fault::inconsistent_types, "", 0, 0},

  // rowid text
  {"rowid_str",            ROWID, false, "AAAB", SQLT_STR, 8, false, OK, str("AAAB\0", 5), 4, 4},
  {"rowid_vcs",            ROWID, false, "AAAB", SQLT_VCS, 8, false, OK, u16(4) + "AAAB", 6, 6},
  {"rowid_int_mismatch",   ROWID, false, "AAAB", SQLT_INT, 4, false, Fault::inconsistent_types, "", 0, 0},
};
// clang-format on

class Leaf : public ::testing::TestWithParam<LeafCase>
{
};

// Calls each leaf directly, without define handles. The wire value is read from its exact heap
// block and the output written into a sentinel-filled buffer, then the fault, both lengths and
// every buffer byte are compared with the row.
TEST_P(Leaf, WritesValueAndLengths)
{
  const LeafCase &c = GetParam();
  // The wire copy ends where the value ends, so a leaf reading even one byte too far trips
  // AddressSanitizer.
  Exact wire(c.wire);
  char buf[kBuf];
  // Bytes the leaf leaves alone keep 'Z', so a write past the expected output shows up as a wrong
  // byte instead of going unseen.
  memset(buf, kSentinel, sizeof buf);

  Wire w;
  w.data = wire.data;
  // The length comes from the string, not strlen, so machine values with zero bytes in them, such
  // as i16(128), keep their full width.
  w.length = c.wire.size();
  w.type = c.wire_type;
  w.is_unsigned = c.is_unsigned;
  Dest d;
  d.buf = buf;
  d.size = c.size;
  d.dty = c.dty;
  // Rows with blank_pad set are the padded CHR cases: "abc" into 10 bytes is followed by seven
  // blanks, while text_chr_len_array writes only "abc".
  d.blank_pad = c.blank_pad;

  // Every pair resolves to some converter; pairs with no real conversion get the mismatch entry,
  // and the next check ties that to exactly the rows expecting inconsistent_types.
  const DVCIConverter *conv =
      dvoci::convert::resolve(dvoci::convert::wire_kind(c.wire_type), c.dty);
  // Asserted because conv is dereferenced below, and a null result would crash the rest of the
  // table.
  ASSERT_NE(conv, nullptr);
  EXPECT_EQ(dvoci::convert::is_mismatch(conv), c.fault == Fault::inconsistent_types);
  // The leaf sees only the wire and the destination and returns the fault and both lengths in its
  // outcome.
  Outcome o = conv->leaf(w, d);

  EXPECT_EQ(static_cast<int>(o.fault), static_cast<int>(c.fault));
  EXPECT_EQ(o.actual_length, c.actual);
  EXPECT_EQ(o.copy_length, c.copy);
  // For text_str_fits the expectation is "abc", a NUL and 44 sentinel bytes.
  std::string expect = c.out + std::string(kBuf - c.out.size(), kSentinel);
  if (c.fault != Fault::none)
    expect = std::string(kBuf, kSentinel);  // a failing leaf writes nothing
  EXPECT_EQ(std::string(buf, kBuf), expect);
}

// Each instance is named after its row, so row names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Leaf, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LeafCase> &i) {
                           return std::string(i.param.name);
                         });

// Every external type a kind of wire type converts into resolves to a leaf
// that accepts it, and a pair outside the table to the one mismatch entry.
TEST(LeafTable, ResolvesEachPairOnce)
{
  using dvoci::convert::WireKind;
  struct Pair {
    WireKind kind;
    ub2 dty;
    const char *leaf;
  };
  // One sample pair per wire kind, each naming the leaf it must reach. binary_float into SQLT_LNG,
  // for example, resolves to float_to_int.
  const Pair pairs[] = {
      {WireKind::number, SQLT_VNU, "number_to_number"},
      {WireKind::number, SQLT_UIN, "decimal_to_uint"},
      {WireKind::integer, SQLT_AVC, "int_to_text"},
      {WireKind::binary_float, SQLT_LNG, "float_to_int"},
      {WireKind::text, SQLT_LBI, "text_to_bin"},
      {WireKind::raw, SQLT_LVB, "raw_to_lvb"},
      {WireKind::rowid, SQLT_RDD, "rowid_to_descriptor"},
  };
  for (const Pair &p : pairs) {
    const DVCIConverter *c = dvoci::convert::resolve(p.kind, p.dty);
    EXPECT_STREQ(c->name, p.leaf);
    // The converter carries the external type it was resolved for.
    EXPECT_EQ(c->dty, p.dty);
  }
  // Pairs outside the table, and unknown wire types.
  EXPECT_TRUE(dvoci::convert::is_mismatch(dvoci::convert::resolve(WireKind::datetime, SQLT_INT)));
  EXPECT_TRUE(dvoci::convert::is_mismatch(dvoci::convert::resolve(WireKind::unknown, SQLT_STR)));
  // MYSQL_TYPE_TIMESTAMP maps to no kind at all, while MYSQL_TYPE_DV_NCHAR reads as text.
  EXPECT_EQ(dvoci::convert::wire_kind(MYSQL_TYPE_TIMESTAMP), WireKind::unknown);
  EXPECT_EQ(dvoci::convert::wire_kind(MYSQL_TYPE_DV_NCHAR), WireKind::text);
}

// The codes a FLOAT or DOUBLE column describes as (SQLT_IBFLOAT,
// SQLT_IBDOUBLE) are define types that read every scalar wire kind as
// SQLT_BFLOAT and SQLT_BDOUBLE read it: the same leaf, or the mismatch.
TEST(LeafTable, DescribedBinaryFloatsReadAsBinaryFloats)
{
  using dvoci::convert::WireKind;
  const WireKind kinds[] = {WireKind::number,   WireKind::integer,   WireKind::binary_float,
                            WireKind::text,     WireKind::raw,       WireKind::rowid,
                            WireKind::datetime, WireKind::timestamp, WireKind::interval,
                            WireKind::lob,      WireKind::cursor,    WireKind::unknown};
  // Each pair holds a described code and the external type it must behave as.
  const ub2 pairs[][2] = {{SQLT_IBFLOAT, SQLT_BFLOAT}, {SQLT_IBDOUBLE, SQLT_BDOUBLE}};
  // Twelve kinds times two pairs make 24 resolutions. The four kinds named below accept both
  // codes, giving 8.
  int accepted = 0;
  for (WireKind k : kinds) {
    for (const auto &p : pairs) {
      SCOPED_TRACE(static_cast<int>(k));
      const DVCIConverter *described = dvoci::convert::resolve(k, p[0]);
      const DVCIConverter *external = dvoci::convert::resolve(k, p[1]);
      // Compares the leaf functions themselves, so a described code must reach the very same
      // conversion, not merely one with the same name.
      EXPECT_EQ(described->leaf, external->leaf) << p[0];
      EXPECT_EQ(dvoci::convert::is_mismatch(described), dvoci::convert::is_mismatch(external));
      accepted += dvoci::convert::is_mismatch(described) ? 0 : 1;
    }
  }
  // Decimal, integer, binary float and text columns.
  EXPECT_EQ(accepted, 8);
}

/* ---- validators ---- */

struct ValidatorCase {
  // Each flag is the 1 or 0 the matching validator must return for the text.
  const char *name;
  std::string text;
  int int_ok;
  int float_ok;
  int raw_ok;
};

std::ostream &operator<<(std::ostream &os, const ValidatorCase &c) { return os << c.name; }

// clang-format off
const ValidatorCase kValidatorCases[] = {
  {"empty",          "",        1, 1, 1},
  {"spaces",         "   ",     1, 1, 0},
  {"digits",         "123",     1, 1, 1},
  {"signed_spaced",  " -12 ",   1, 1, 0},
  {"sign_only",      "+",       1, 1, 0},
  {"fraction",       "1.5",     0, 1, 0},
  {"exponent",       "-1.5E+3", 0, 1, 0},
  {"ends_in_exp",    "1e",      0, 1, 1},
  {"two_points",     "1.2.3",   0, 0, 0},
  {"trailing_char",  "12x",     0, 0, 0},
  {"single_char",    "x",       0, 0, 0},
  {"inner_space",    "1 2",     0, 0, 0},
  {"hex_mixed_case", "0aFf",    0, 0, 1},
  {"hex_bad",        "0g",      0, 0, 0},
};
// clang-format on

class Validator : public ::testing::TestWithParam<ValidatorCase>
{
};

// The validators judge shape only. "" and "+" pass the integer check even though the integer leaf
// refuses empty text and a lone sign with invalid_number. "1e" passes the raw check as two hex
// digits.
TEST_P(Validator, AcceptsExactlyItsShape)
{
  const ValidatorCase &c = GetParam();
  Exact text(c.text);
  // The validators take begin and end pointers, so the text needs no NUL, and the Exact block
  // makes any read at or past end an error AddressSanitizer reports.
  const char *b = text.data;
  const char *e = text.end;
  EXPECT_EQ(check_input_int_safe(b, e), c.int_ok);
  EXPECT_EQ(check_input_float_safe(b, e), c.float_ok);
  EXPECT_EQ(check_input_raw_safe(b, e), c.raw_ok);
}

INSTANTIATE_TEST_SUITE_P(Table, Validator, ::testing::ValuesIn(kValidatorCases),
                         [](const ::testing::TestParamInfo<ValidatorCase> &i) {
                           return std::string(i.param.name);
                         });

// A NUMBER made from a double keeps 15 significant digits, rounded half
// up from its 17-digit text, the same bytes OCINumberFromReal makes.  The
// last rows are ties and near-ties at the 16th digit, where rounding the
// exact value instead would end one lower.
TEST(NumberFromDouble, RoundsToFifteenDigits)
{
  struct Case {
    double v;
    std::string text;  // the NUMBER of this decimal text is expected
  } cases[] = {
      {1.0 / 3.0, "0.333333333333333"}, {2.0 / 3.0, "0.666666666666667"},
      {-1234567.891, "-1234567.891"},   {1e125, "1" + std::string(125, '0')},
      {9.999999999999999e-1, "1"},
      {100000000000000.5, "100000000000001"},     {-100000000000002.5, "-100000000000003"},
      {272.0127344466805, "272.012734446681"},   {26505.33436169165, "26505.3343616917"},
      {5609017962.407795, "5609017962.40780"},
  };
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  for (const Case &c : cases) {
    // got comes from the direct conversion, want from the expected decimal text, and call from the
    // public OCINumberFromReal.
    OCINumber got;
    OCINumber want;
    OCINumber call;
    // 9.999999999999999e-1 has a 9 as its 16th significant digit, so rounding to 15 digits carries
    // through every nine and gives exactly 1.
    ASSERT_EQ(dvoci::convert::number_from_double(c.v, &got), Fault::none) << c.text;
    // Builds the NUMBER from the row's decimal text; 0 means the text parsed.
    ASSERT_EQ(getNumberFromStr(&want, c.text.data(), static_cast<ub4>(c.text.size())), 0) << c.text;
    // The first byte of OCINumberPart counts the bytes after it, as the VNU rows of the leaf table
    // show ("\x02\xc1\x02"), so this compares exactly the bytes in use.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got.OCINumberPart), got.OCINumberPart[0] + 1),
              std::string(reinterpret_cast<char *>(want.OCINumberPart), want.OCINumberPart[0] + 1))
        << c.text;
    ASSERT_EQ(OCINumberFromReal(err, &c.v, sizeof c.v, &call), OCI_SUCCESS);
    // The public call must produce the same bytes, compared over the length got reports.
    EXPECT_EQ(memcmp(call.OCINumberPart, got.OCINumberPart, got.OCINumberPart[0] + 1u), 0) << c.text;
  }
}

}  // namespace
