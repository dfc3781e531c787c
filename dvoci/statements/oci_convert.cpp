// Column conversions: dispatch table, leaves, primitives, the row and column
// drivers, the NULL filler, the text validators and OCIRowidToChar.
// See oci_convert.h for the shape.
#include "statements/oci_convert.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_bind_table.h"
#include "core/oci_define_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "values/oci_number.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "statements/oci_utf16_data.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace convert {
namespace {

constexpr int kErrNoDigits = 33;  // my_strtoll10: no number (EDOM)
constexpr int kErrRange = 34;     // my_strtoll10: out of range (ERANGE)
constexpr ub4 kDynamicFetch = 0x2;

bool is_nul_terminated(ub2 dty) noexcept { return dty == SQLT_STR || dty == SQLT_AVC; }

void put_ub2(void *at, size_t v) noexcept
{
  ub2 n = static_cast<ub2>(v);
  memcpy(at, &n, sizeof n);
}

void put_ub4(void *at, size_t v) noexcept
{
  ub4 n = static_cast<ub4>(v);
  memcpy(at, &n, sizeof n);
}

// The part of a text copy that does not depend on the bytes: how many are
// placed and whether a NUL follows.  Blanks the CHR buffer when asked.
struct CopyPlan {
  size_t n = 0;
  bool nul = false;
};

CopyPlan plan_text(size_t length, const Dest &d) noexcept
{
  CopyPlan p;
  size_t room = room_of(d);
  if (d.blank_pad && d.dty == SQLT_CHR && room != 0)
    memset(d.buf, ' ', room);
  if (d.whole) {
    p.n = d.buf != nullptr ? length : 0;
  } else if (is_nul_terminated(d.dty)) {
    if (room != 0) {
      p.n = length < room ? length : room - 1;
      p.nul = true;
    }
  } else {
    p.n = length < room ? length : room;
  }
  return p;
}

// Ends a copy of `length` characters planned as p once p.n are in out.
Outcome end_text(char *out, const CopyPlan &p, size_t length) noexcept
{
  if (p.nul)
    out[p.n] = '\0';
  return done(static_cast<ub4>(length), static_cast<ub4>(p.n));
}

// Stores the low `size` bytes (1, 2, 4, else 8) of bits as an integer.
void put_integer(void *buf, unsigned long long bits, sb4 size) noexcept
{
  switch (size) {
  case 1: {
    uint8_t v = static_cast<uint8_t>(bits);
    memcpy(buf, &v, 1);
    break;
  }
  case 2: {
    uint16_t v = static_cast<uint16_t>(bits);
    memcpy(buf, &v, 2);
    break;
  }
  case 4: {
    uint32_t v = static_cast<uint32_t>(bits);
    memcpy(buf, &v, 4);
    break;
  }
  default: memcpy(buf, &bits, 8); break;
  }
}

/* ---- decimal text ---- */

// The shape of a decimal text: [spaces][sign][digits][.digits]
// [(e|E)[sign][digits]][spaces].  ok: nothing else is in it (any part may
// be empty).
struct Shape {
  bool ok = false;
  size_t mantissa_digits = 0;
  bool has_exponent = false;
  size_t exponent_digits = 0;
};

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

Shape scan_decimal(const char *p, size_t n) noexcept
{
  Shape s;
  size_t i = 0;
  while (i < n && p[i] == ' ')
    i++;
  if (i < n && (p[i] == '+' || p[i] == '-'))
    i++;
  while (i < n && is_digit(p[i])) {
    i++;
    s.mantissa_digits++;
  }
  if (i < n && p[i] == '.') {
    i++;
    while (i < n && is_digit(p[i])) {
      i++;
      s.mantissa_digits++;
    }
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    s.has_exponent = true;
    i++;
    if (i < n && (p[i] == '+' || p[i] == '-'))
      i++;
    while (i < n && is_digit(p[i])) {
      i++;
      s.exponent_digits++;
    }
  }
  while (i < n && p[i] == ' ')
    i++;
  s.ok = i == n;
  return s;
}

// A whole number: the shape holds and has digits where digits are due.
bool is_complete(const Shape &s) noexcept
{
  return s.ok && s.mantissa_digits > 0 && (!s.has_exponent || s.exponent_digits > 0);
}

// The integer part of a decimal text without exponent (a fraction is cut
// off).  *error is my_strtoll10's.  False when the text is no such number.
bool integer_part(const char *p, size_t n, long long *value, int *error) noexcept
{
  Shape s = scan_decimal(p, n);
  if (!is_complete(s) || s.has_exponent)
    return false;
  char *end = const_cast<char *>(p + n);
  *value = my_strtoll10(p, &end, error);
  return true;
}

bool to_double(const char *p, size_t n, double *out) noexcept
{
  if (!is_complete(scan_decimal(p, n)))
    return false;
  int err = 0;
  *out = dv_atod(p, p + n, &err);
  return err == 0;
}

/* ---- machine values on the wire ---- */

}  // namespace

long long wire_int(const Wire &w) noexcept
{
  if (w.data == nullptr)
    return 0;
  switch (w.type) {
  case MYSQL_TYPE_TINY: {
    int8_t v;
    memcpy(&v, w.data, 1);
    return w.is_unsigned ? static_cast<long long>(static_cast<uint8_t>(v)) : v;
  }
  case MYSQL_TYPE_SHORT: {
    int16_t v;
    memcpy(&v, w.data, 2);
    return w.is_unsigned ? static_cast<long long>(static_cast<uint16_t>(v)) : v;
  }
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_INT24: {
    int32_t v;
    memcpy(&v, w.data, 4);
    return w.is_unsigned ? static_cast<long long>(static_cast<uint32_t>(v)) : v;
  }
  default: {
    int64_t v;
    memcpy(&v, w.data, 8);
    return v;
  }
  }
}

uword wire_real_length(const Wire &w) noexcept { return w.type == MYSQL_TYPE_FLOAT ? 4 : 8; }

double wire_double(const Wire &w) noexcept
{
  if (w.data == nullptr)
    return 0.0;
  if (w.type == MYSQL_TYPE_FLOAT) {
    float f;
    memcpy(&f, w.data, sizeof f);
    return f;
  }
  double v;
  memcpy(&v, w.data, sizeof v);
  return v;
}

namespace {

// A double truncated toward zero to a signed 64-bit integer; false for NaN
// (invalid number) and values outside that range (overflow).
Fault double_to_ll(double v, long long *out) noexcept
{
  if (isnan(v))
    return Fault::invalid_number;
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    return Fault::int_overflow;
  *out = static_cast<long long>(v);
  return Fault::none;
}

/* ---- leaves: (source)_to_(target) ---- */

// text_to_text
//   NULL: not reached (the NULL filler runs instead).
//   Truncation: at the buffer size; STR/AVC keep one byte for the NUL.
Outcome text_to_text(const Wire &w, const Dest &d) noexcept
{
  return text_copy(w.data, w.length, d);
}

// text_to_number (NUM, VNU)
//   NULL: not reached.  Text that is no number: 01722; beyond the NUMBER
//   range: 01426.  Truncation: a buffer shorter than the number.
Outcome text_to_number(const Wire &w, const Dest &d) noexcept
{
  return store_number(w.data, w.length, d);
}

// decimal_to_int
//   NULL: not reached.  A fraction is cut off; an exponent or any other
//   character is 01722; beyond 64 bits 01455; beyond the width 01455.
//   Truncation: only into a buffer of width 0.
Outcome decimal_to_int(const Wire &w, const Dest &d) noexcept
{
  long long v = 0;
  int err = 0;
  if (!integer_part(w.data, w.length, &v, &err))
    return fail(Fault::invalid_number);
  if (err == kErrRange)
    return fail(Fault::int_overflow);
  if (err == kErrNoDigits)
    v = 0;  // ".5", "-.5": the integer part is 0
  else if (err != 0 && err != -1)
    return fail(Fault::invalid_number);
  return store_int(v, err != -1, d);
}

// decimal_to_uint
//   NULL: not reached.  As decimal_to_int; a negative value and any
//   64-bit overflow give 01455 / 01722.  Truncation: width 0 only.
Outcome decimal_to_uint(const Wire &w, const Dest &d) noexcept
{
  long long v = 0;
  int err = 0;
  if (!integer_part(w.data, w.length, &v, &err))
    return fail(Fault::invalid_number);
  if (err == kErrNoDigits)
    v = 0;
  else if (err != 0 && err != -1)
    return fail(Fault::invalid_number);
  return store_uint(static_cast<unsigned long long>(v), err != -1, d);
}

// text_to_float (FLT, BFLOAT, BDOUBLE, IBFLOAT, IBDOUBLE)
//   NULL: not reached.  Anything but a whole decimal number (spaces
//   around it allowed) is 01722.  Truncation: none (fixed width).
Outcome text_to_float(const Wire &w, const Dest &d) noexcept
{
  double v = 0;
  if (!to_double(w.data, w.length, &v)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to float, check=%d, length=%lu, src value:%.*s",
             check_input_float_safe(w.data, w.data + w.length), (unsigned long)w.length,
             (int)w.length, w.data);
    return fail(Fault::invalid_number);
  }
  return store_float(v, d);
}

// The whole part of the wire's decimal text in *v and whether it is not
// negative; false (logged) when the text is no integer of 64 bits.
bool text_integer(const Wire &w, long long *v, bool *non_negative) noexcept
{
  int err = 0;
  if (!integer_part(w.data, w.length, v, &err) || (err != 0 && err != -1)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to int, src value:%.*s", (int)w.length, w.data);
    return false;
  }
  *non_negative = err != -1;
  return true;
}

// text_to_int
//   NULL: not reached.  A whole decimal number without exponent, with at
//   least one digit before any point; a fraction is cut off; else 01722.
//   Beyond the width 01455.  Truncation: width 0 only.
Outcome text_to_int(const Wire &w, const Dest &d) noexcept
{
  long long v = 0;
  bool non_negative = false;
  if (!text_integer(w, &v, &non_negative))
    return fail(Fault::invalid_number);
  return store_int(v, non_negative, d);
}

// text_to_uint
//   NULL: not reached.  As text_to_int; negative values 01455.
Outcome text_to_uint(const Wire &w, const Dest &d) noexcept
{
  long long v = 0;
  bool non_negative = false;
  if (!text_integer(w, &v, &non_negative))
    return fail(Fault::invalid_number);
  return store_uint(static_cast<unsigned long long>(v), non_negative, d);
}

// text_to_vcs
//   NULL: not reached.  A buffer of 2 bytes or less: 01459.
//   Truncation: at size - 2 bytes after the 2-byte length; both lengths
//   include the 2-byte length.
Outcome text_to_vcs(const Wire &w, const Dest &d) noexcept
{
  if (d.size <= 2)
    return fail(Fault::invalid_length);
  Dest body = d;
  body.buf = static_cast<char *>(d.buf) + 2;
  body.size = d.size - 2;
  body.dty = SQLT_VCS;
  body.blank_pad = false;
  Outcome o = text_copy(w.data, w.length, body);
  put_ub2(d.buf, o.copy_length);
  o.actual_length += 2;
  o.copy_length += 2;
  return o;
}

// Hex text into bytes after a length prefix of `prefix` bytes (0, 2, 4).
Outcome hex_into(const Wire &w, const Dest &d, size_t prefix) noexcept
{
  if (!check_input_raw_safe(w.data, w.data + w.length)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to raw, src value:%.*s", (int)w.length, w.data);
    return fail(Fault::invalid_hex);
  }
  if (prefix != 0 && d.size <= static_cast<sb4>(prefix)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01459: invalid length for variable character string");
    return fail(Fault::invalid_length);
  }
  size_t room = room_of(d);
  room = room > prefix ? room - prefix : 0;
  unsigned char *out = static_cast<unsigned char *>(d.buf);
  size_t n = room != 0 ? hex_decode(w.data, w.length, out + prefix, room) : 0;
  if (prefix == 2)
    put_ub2(out, n);
  else if (prefix == 4)
    put_ub4(out, n);
  Outcome o;
  o.actual_length = static_cast<ub4>((w.length + 1) / 2);
  o.copy_length = static_cast<ub4>(n);
  return o;
}

// text_to_bin (BIN, LBI)
//   NULL: not reached.  A non-hex character: 01465.
//   Truncation: at size bytes; actual length = (text length + 1) / 2.
Outcome text_to_bin(const Wire &w, const Dest &d) noexcept { return hex_into(w, d, 0); }

// text_to_vbi
//   NULL: not reached.  Non-hex: 01465; a buffer of 2 bytes or less: 01459.
//   Truncation: at size - 2 bytes; the 2-byte length holds the count placed.
Outcome text_to_vbi(const Wire &w, const Dest &d) noexcept { return hex_into(w, d, 2); }

// text_to_lvb
//   NULL: not reached.  Non-hex: 01465; a buffer of 4 bytes or less: 01459.
//   Truncation: at size - 4 bytes; the 4-byte length holds the count placed.
Outcome text_to_lvb(const Wire &w, const Dest &d) noexcept { return hex_into(w, d, 4); }

// int_to_text
//   NULL: not reached.  The decimal text (unsigned for unsigned columns).
//   Truncation: as text_to_text.
Outcome int_to_text(const Wire &w, const Dest &d) noexcept
{
  char text[24];
  char *end = longlong10_to_str(wire_int(w), text, w.is_unsigned ? 10 : -10);
  return text_copy(text, static_cast<size_t>(end - text), d);
}

// int_to_int
//   NULL: not reached.  Beyond the width: 01455.  Truncation: width 0 only.
Outcome int_to_int(const Wire &w, const Dest &d) noexcept
{
  return store_int(wire_int(w), w.is_unsigned, d);
}

// int_to_uint
//   NULL: not reached.  Negative or beyond the width: 01455.
//   Truncation: width 0 only.
Outcome int_to_uint(const Wire &w, const Dest &d) noexcept
{
  long long v = wire_int(w);
  return store_uint(static_cast<unsigned long long>(v), w.is_unsigned || v >= 0, d);
}

// int_to_number (NUM, VNU), int_to_float (FLT, BFLOAT, BDOUBLE, IBFLOAT, IBDOUBLE)
//   NULL: not reached.  The integer's decimal text, converted as a decimal
//   column's text would be (exact for NUM/VNU).  Truncation: as
//   text_to_number; none for the fixed-width floats.
Wire int_as_text(const Wire &w, char (&text)[24]) noexcept
{
  char *end = longlong10_to_str(wire_int(w), text, w.is_unsigned ? 10 : -10);
  Wire t;
  t.data = text;
  t.length = static_cast<size_t>(end - text);
  t.type = MYSQL_TYPE_NEWDECIMAL;
  return t;
}

Outcome int_to_number(const Wire &w, const Dest &d) noexcept
{
  char text[24];
  return text_to_number(int_as_text(w, text), d);
}

Outcome int_to_float(const Wire &w, const Dest &d) noexcept
{
  char text[24];
  return text_to_float(int_as_text(w, text), d);
}

// float_to_text
//   NULL: not reached.  The text of the number the value makes (6
//   significant digits of a FLOAT, 15 of a DOUBLE), as OCINumberToText's TM
//   form writes it; exponent form beyond 40 characters (number::real_text).
//   Truncation: as text_to_text.
Outcome float_to_text(const Wire &w, const Dest &d) noexcept
{
  char text[dvoci::number::kRealTextMax];
  const int n = dvoci::number::real_text(wire_double(w), wire_real_length(w), text);
  return text_copy(text, static_cast<size_t>(n), d);
}

// float_to_int (INT, LNG)
//   NULL: not reached.  Truncated toward zero; NaN 01722, outside 64 bits
//   or the width 01455.  Truncation: width 0 only.
Outcome float_to_int(const Wire &w, const Dest &d) noexcept
{
  double v = wire_double(w);
  long long ll = 0;
  Fault f = double_to_ll(v, &ll);
  if (f != Fault::none)
    return fail(f);
  return store_int(ll, v >= 0, d);
}

// float_to_uint
//   NULL: not reached.  As float_to_int; negative values 01455.
Outcome float_to_uint(const Wire &w, const Dest &d) noexcept
{
  double v = wire_double(w);
  long long ll = 0;
  Fault f = double_to_ll(v, &ll);
  if (f != Fault::none)
    return fail(f);
  return store_uint(static_cast<unsigned long long>(ll), v >= 0, d);
}

// float_to_flt
//   NULL: not reached.  NaN 01722; an infinity into 4 bytes 01426, into 8
//   bytes stored; finite values as store_float.  Truncation: none.
Outcome float_to_flt(const Wire &w, const Dest &d) noexcept
{
  double v = wire_double(w);
  if (isnan(v) || isinf(v))
    return store_float_nan_inf(v, d);
  return store_float(v, d);
}

// float_to_binary (BFLOAT, BDOUBLE, IBFLOAT, IBDOUBLE)
//   NULL: not reached.  NaN and infinities stored as they are; a finite
//   value outside the float range into 4 bytes 01426.  Truncation: none.
Outcome float_to_binary(const Wire &w, const Dest &d) noexcept
{
  return store_float(wire_double(w), d);
}

// float_to_vnu
//   NULL: not reached.  The number OCINumberFromReal makes of the float or
//   double (below the NUMBER range: zero); NaN 01722; a magnitude beyond the
//   NUMBER range or an infinity 01426, as no readable number holds it.
//   Truncation: a buffer shorter than the length byte and digits.
Outcome float_to_vnu(const Wire &w, const Dest &d) noexcept
{
  OCINumber num;
  const double v = wire_double(w);
  Fault f = number_from_real(v, wire_real_length(w), &num);
  if (f != Fault::none)
    return fail(f);
  if (dvoci::number::is_infinity(num)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "numeric overflow, data:%g, buffer len:%d", v, (int)d.size);
    return fail(Fault::numeric_overflow);
  }
  size_t n = num.OCINumberPart[0];
  size_t placed = n + 1 < room_of(d) ? n + 1 : room_of(d);
  if (placed != 0)
    memcpy(d.buf, num.OCINumberPart, placed);
  Outcome o;
  o.actual_length = static_cast<ub4>(n);
  o.copy_length = static_cast<ub4>(placed != 0 ? placed - 1 : 0);
  return o;
}

// raw_to_text (CHR, STR)
//   NULL: not reached.  Upper-case hex, two characters a byte.
//   Truncation: as text_to_text over the hex text.
Outcome raw_to_text(const Wire &w, const Dest &d) noexcept
{
  size_t length = w.length * 2;
  CopyPlan p = plan_text(length, d);
  char *out = static_cast<char *>(d.buf);
  const unsigned char *in = reinterpret_cast<const unsigned char *>(w.data);
  for (size_t i = 0; i < p.n; i++)
    out[i] = dv_dec2hex(i % 2 == 0 ? in[i / 2] >> 4 : in[i / 2] & 0xF);
  return end_text(out, p, length);
}

// Bytes after a length prefix of `prefix` bytes (0, 2, 4).
Outcome bytes_into(const Wire &w, const Dest &d, size_t prefix) noexcept
{
  if (prefix != 0 && d.size <= static_cast<sb4>(prefix)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01459: invalid length for variable character string");
    return fail(Fault::invalid_length);
  }
  Dest body = d;
  if (prefix != 0) {
    body.buf = static_cast<char *>(d.buf) + prefix;
    body.size = d.size - static_cast<sb4>(prefix);
  }
  Outcome o = store_raw(w.data, w.length, body);
  if (prefix == 2)
    put_ub2(d.buf, o.copy_length);
  else if (prefix == 4)
    put_ub4(d.buf, o.copy_length);
  return o;
}

// raw_to_bin (BIN, LBI)
//   NULL: not reached.  Truncation: at size bytes.
Outcome raw_to_bin(const Wire &w, const Dest &d) noexcept { return bytes_into(w, d, 0); }

// raw_to_vbi
//   NULL: not reached.  A buffer of 2 bytes or less: 01459.
//   Truncation: at size - 2 bytes; the 2-byte length holds the count placed.
Outcome raw_to_vbi(const Wire &w, const Dest &d) noexcept { return bytes_into(w, d, 2); }

// raw_to_lvb
//   NULL: not reached.  A buffer of 4 bytes or less: 01459.
//   Truncation: at size - 4 bytes; the 4-byte length holds the count placed.
Outcome raw_to_lvb(const Wire &w, const Dest &d) noexcept { return bytes_into(w, d, 4); }

// rowid_to_descriptor (RDD)
//   NULL: not reached.  No buffer or no rowid descriptor in it: 602
//   "input buffer is null"; value buffer not allocated: 602.
//   Truncation: none (the descriptor holds the whole text).
Outcome rowid_to_descriptor(const Wire &w, const Dest &d) noexcept
{
  if (d.buf == nullptr)
    return fail(Fault::null_buffer);
  OCIRowid *rid = d.buf_is_desc ? static_cast<OCIRowid *>(d.buf) : *static_cast<OCIRowid **>(d.buf);
  if (!handle_is(rid, OCI_DTYPE_ROWID))
    return fail(Fault::null_buffer);
  if (OCIDataHandleBufferCheck(rid, static_cast<ub4>(w.length)) != 0)
    return fail(Fault::buffer_alloc);
  if (w.length != 0)
    memcpy(rid->buffer, w.data, w.length);
  rid->data_length = static_cast<ub4>(w.length);
  return Outcome{};
}

// int_to_bool, decimal_to_bool (BOL; text_to_bool is decimal_to_bool)
//   NULL: not reached.  A PL/SQL BOOLEAN as the C integer of the buffer's
//   width: 1 for TRUE (any value but zero), 0 for FALSE.  Text that is no
//   number: 01722.  Truncation: width 0 only.
Outcome int_to_bool(const Wire &w, const Dest &d) noexcept
{
  return store_int(wire_int(w) != 0 ? 1 : 0, false, d);
}

Outcome decimal_to_bool(const Wire &w, const Dest &d) noexcept
{
  double v = 0;
  if (!to_double(w.data, w.length, &v))
    return fail(Fault::invalid_number);
  return store_int(v != 0 ? 1 : 0, false, d);
}

// mismatch
//   Every pair without a leaf: 00932.
Outcome mismatch(const Wire &, const Dest &) noexcept { return fail(Fault::inconsistent_types); }

using K = WireKind;

// The conversion table.  Pairs not listed resolve to the mismatch entry.
// SQLT_IBFLOAT and SQLT_IBDOUBLE, the codes a FLOAT or DOUBLE column
// describes as, read as SQLT_BFLOAT and SQLT_BDOUBLE do, so that a column
// can be defined with the type its describe gives.
constexpr DVCIConverter kTable[] = {
    // decimal text
    {K::number, SQLT_CHR, text_to_text, "number_to_text"},
    {K::number, SQLT_STR, text_to_text, "number_to_text"},
    {K::number, SQLT_AFC, text_to_text, "number_to_text"},
    {K::number, SQLT_AVC, text_to_text, "number_to_text"},
    {K::number, SQLT_NUM, text_to_number, "number_to_number"},
    {K::number, SQLT_VNU, text_to_number, "number_to_number"},
    {K::number, SQLT_INT, decimal_to_int, "decimal_to_int"},
    {K::number, SQLT_UIN, decimal_to_uint, "decimal_to_uint"},
    {K::number, SQLT_FLT, text_to_float, "number_to_float"},
    {K::number, SQLT_BFLOAT, text_to_float, "number_to_float"},
    {K::number, SQLT_BDOUBLE, text_to_float, "number_to_float"},
    {K::number, SQLT_IBFLOAT, text_to_float, "number_to_float"},
    {K::number, SQLT_IBDOUBLE, text_to_float, "number_to_float"},
    {K::number, SQLT_BOL, decimal_to_bool, "decimal_to_bool"},
    // machine integers
    {K::integer, SQLT_CHR, int_to_text, "int_to_text"},
    {K::integer, SQLT_STR, int_to_text, "int_to_text"},
    {K::integer, SQLT_AFC, int_to_text, "int_to_text"},
    {K::integer, SQLT_AVC, int_to_text, "int_to_text"},
    {K::integer, SQLT_INT, int_to_int, "int_to_int"},
    {K::integer, SQLT_UIN, int_to_uint, "int_to_uint"},
    {K::integer, SQLT_NUM, int_to_number, "int_to_number"},
    {K::integer, SQLT_VNU, int_to_number, "int_to_number"},
    {K::integer, SQLT_FLT, int_to_float, "int_to_float"},
    {K::integer, SQLT_BFLOAT, int_to_float, "int_to_float"},
    {K::integer, SQLT_BDOUBLE, int_to_float, "int_to_float"},
    {K::integer, SQLT_IBFLOAT, int_to_float, "int_to_float"},
    {K::integer, SQLT_IBDOUBLE, int_to_float, "int_to_float"},
    {K::integer, SQLT_BOL, int_to_bool, "int_to_bool"},
    // float and double
    {K::binary_float, SQLT_CHR, float_to_text, "float_to_text"},
    {K::binary_float, SQLT_STR, float_to_text, "float_to_text"},
    {K::binary_float, SQLT_AFC, float_to_text, "float_to_text"},
    {K::binary_float, SQLT_AVC, float_to_text, "float_to_text"},
    {K::binary_float, SQLT_INT, float_to_int, "float_to_int"},
    {K::binary_float, SQLT_LNG, float_to_int, "float_to_int"},
    {K::binary_float, SQLT_UIN, float_to_uint, "float_to_uint"},
    {K::binary_float, SQLT_FLT, float_to_flt, "float_to_flt"},
    {K::binary_float, SQLT_BFLOAT, float_to_binary, "float_to_binary"},
    {K::binary_float, SQLT_BDOUBLE, float_to_binary, "float_to_binary"},
    {K::binary_float, SQLT_IBFLOAT, float_to_binary, "float_to_binary"},
    {K::binary_float, SQLT_IBDOUBLE, float_to_binary, "float_to_binary"},
    {K::binary_float, SQLT_VNU, float_to_vnu, "float_to_vnu"},
    // text
    {K::text, SQLT_CHR, text_to_text, "text_to_text"},
    {K::text, SQLT_STR, text_to_text, "text_to_text"},
    {K::text, SQLT_AFC, text_to_text, "text_to_text"},
    {K::text, SQLT_AVC, text_to_text, "text_to_text"},
    {K::text, SQLT_NUM, text_to_number, "text_to_number"},
    {K::text, SQLT_VNU, text_to_number, "text_to_number"},
    {K::text, SQLT_INT, text_to_int, "text_to_int"},
    {K::text, SQLT_UIN, text_to_uint, "text_to_uint"},
    {K::text, SQLT_FLT, text_to_float, "text_to_float"},
    {K::text, SQLT_BFLOAT, text_to_float, "text_to_float"},
    {K::text, SQLT_BDOUBLE, text_to_float, "text_to_float"},
    {K::text, SQLT_IBFLOAT, text_to_float, "text_to_float"},
    {K::text, SQLT_IBDOUBLE, text_to_float, "text_to_float"},
    {K::text, SQLT_BOL, decimal_to_bool, "text_to_bool"},
    {K::text, SQLT_VCS, text_to_vcs, "text_to_vcs"},
    {K::text, SQLT_BIN, text_to_bin, "text_to_bin"},
    {K::text, SQLT_LBI, text_to_bin, "text_to_bin"},
    {K::text, SQLT_VBI, text_to_vbi, "text_to_vbi"},
    {K::text, SQLT_LVB, text_to_lvb, "text_to_lvb"},
    // raw bytes
    {K::raw, SQLT_CHR, raw_to_text, "raw_to_text"},
    {K::raw, SQLT_STR, raw_to_text, "raw_to_text"},
    {K::raw, SQLT_BIN, raw_to_bin, "raw_to_bin"},
    {K::raw, SQLT_LBI, raw_to_bin, "raw_to_bin"},
    {K::raw, SQLT_VBI, raw_to_vbi, "raw_to_vbi"},
    {K::raw, SQLT_LVB, raw_to_lvb, "raw_to_lvb"},
    // rowid text
    {K::rowid, SQLT_CHR, text_to_text, "rowid_to_text"},
    {K::rowid, SQLT_STR, text_to_text, "rowid_to_text"},
    {K::rowid, SQLT_AFC, text_to_text, "rowid_to_text"},
    {K::rowid, SQLT_AVC, text_to_text, "rowid_to_text"},
    {K::rowid, SQLT_VCS, text_to_vcs, "rowid_to_vcs"},
    {K::rowid, SQLT_RDD, rowid_to_descriptor, "rowid_to_descriptor"},
    // MYSQL_TIME
    {K::datetime, SQLT_DAT, datetime_to_dat, "datetime_to_dat"},
    {K::datetime, SQLT_CHR, datetime_to_text, "datetime_to_text"},
    {K::datetime, SQLT_STR, datetime_to_text, "datetime_to_text"},
    {K::datetime, SQLT_AFC, datetime_to_text, "datetime_to_text"},
    {K::datetime, SQLT_ODT, datetime_to_odt, "datetime_to_odt"},
    {K::datetime, SQLT_DATE, datetime_to_descriptor, "datetime_to_descriptor"},
    {K::datetime, SQLT_TIMESTAMP, datetime_to_descriptor, "datetime_to_descriptor"},
    {K::datetime, SQLT_TIMESTAMP_TZ, datetime_to_descriptor, "datetime_to_descriptor"},
    {K::datetime, SQLT_TIMESTAMP_LTZ, datetime_to_descriptor, "datetime_to_descriptor"},
    // ORACLE_TIME and zone texts
    {K::timestamp, SQLT_DAT, timestamp_to_dat, "timestamp_to_dat"},
    {K::timestamp, SQLT_CHR, timestamp_to_text, "timestamp_to_text"},
    {K::timestamp, SQLT_STR, timestamp_to_text, "timestamp_to_text"},
    {K::timestamp, SQLT_AFC, timestamp_to_text, "timestamp_to_text"},
    {K::timestamp, SQLT_ODT, timestamp_to_odt, "timestamp_to_odt"},
    {K::timestamp, SQLT_DATE, timestamp_to_descriptor, "timestamp_to_descriptor"},
    {K::timestamp, SQLT_TIMESTAMP, timestamp_to_descriptor, "timestamp_to_descriptor"},
    {K::timestamp, SQLT_TIMESTAMP_TZ, timestamp_to_descriptor, "timestamp_to_descriptor"},
    {K::timestamp, SQLT_TIMESTAMP_LTZ, timestamp_to_descriptor, "timestamp_to_descriptor"},
    // ORACLE_INTERVAL
    {K::interval, SQLT_CHR, interval_to_text, "interval_to_text"},
    {K::interval, SQLT_STR, interval_to_text, "interval_to_text"},
    {K::interval, SQLT_AFC, interval_to_text, "interval_to_text"},
    {K::interval, SQLT_INTERVAL_YM, interval_to_ym, "interval_to_ym"},
    {K::interval, SQLT_INTERVAL_DS, interval_to_ds, "interval_to_ds"},
    // LOB locator bytes (plain data in dynamic fetch)
    {K::lob, SQLT_CLOB, lob_to_locator, "lob_to_locator"},
    {K::lob, SQLT_BLOB, lob_to_locator, "lob_to_locator"},
    {K::lob, SQLT_BIN, lob_to_bin, "lob_to_bin"},
    {K::lob, SQLT_LBI, lob_to_bin, "lob_to_bin"},
    {K::lob, SQLT_STR, lob_to_str, "lob_to_str"},
    {K::lob, SQLT_CHR, lob_to_chr, "lob_to_chr"},
    {K::lob, SQLT_VBI, lob_to_vbi, "lob_to_vbi"},
    {K::lob, SQLT_LVB, lob_to_lvb, "lob_to_lvb"},
    // cursor id
    {K::cursor, SQLT_RSET, cursor_to_stmt, "cursor_to_stmt"},
    // collection elements appended to a SQLT_NTY define's collection
    {K::number, SQLT_NTY, number_to_element, "number_to_element"},
    {K::binary_float, SQLT_NTY, float_to_element, "float_to_element"},
    {K::text, SQLT_NTY, text_to_element, "text_to_element"},
    {K::raw, SQLT_NTY, raw_to_element, "raw_to_element"},
    {K::datetime, SQLT_NTY, datetime_to_element, "datetime_to_element"},
    {K::timestamp, SQLT_NTY, timestamp_to_element, "timestamp_to_element"},
    // object and collection record trees: the object converter decides
    // (instances, collections, elements spread over array rows, XMLTYPE text)
    {K::object, SQLT_CHR, object_to_define, "object_to_define"},
    {K::object, SQLT_NUM, object_to_define, "object_to_define"},
    {K::object, SQLT_INT, object_to_define, "object_to_define"},
    {K::object, SQLT_FLT, object_to_define, "object_to_define"},
    {K::object, SQLT_STR, object_to_define, "object_to_define"},
    {K::object, SQLT_VNU, object_to_define, "object_to_define"},
    {K::object, SQLT_LNG, object_to_define, "object_to_define"},
    {K::object, SQLT_VCS, object_to_define, "object_to_define"},
    {K::object, SQLT_DAT, object_to_define, "object_to_define"},
    {K::object, SQLT_VBI, object_to_define, "object_to_define"},
    {K::object, SQLT_BFLOAT, object_to_define, "object_to_define"},
    {K::object, SQLT_BDOUBLE, object_to_define, "object_to_define"},
    {K::object, SQLT_BIN, object_to_define, "object_to_define"},
    {K::object, SQLT_LBI, object_to_define, "object_to_define"},
    {K::object, SQLT_UIN, object_to_define, "object_to_define"},
    {K::object, SQLT_LVB, object_to_define, "object_to_define"},
    {K::object, SQLT_AFC, object_to_define, "object_to_define"},
    {K::object, SQLT_AVC, object_to_define, "object_to_define"},
    {K::object, SQLT_RDD, object_to_define, "object_to_define"},
    {K::object, SQLT_NTY, object_to_define, "object_to_define"},
    {K::object, SQLT_RSET, object_to_define, "object_to_define"},
    {K::object, SQLT_CLOB, object_to_define, "object_to_define"},
    {K::object, SQLT_BLOB, object_to_define, "object_to_define"},
    {K::object, SQLT_ODT, object_to_define, "object_to_define"},
    {K::object, SQLT_DATE, object_to_define, "object_to_define"},
    {K::object, SQLT_TIMESTAMP, object_to_define, "object_to_define"},
    {K::object, SQLT_TIMESTAMP_TZ, object_to_define, "object_to_define"},
    {K::object, SQLT_TIMESTAMP_LTZ, object_to_define, "object_to_define"},
    {K::object, SQLT_INTERVAL_YM, object_to_define, "object_to_define"},
    {K::object, SQLT_INTERVAL_DS, object_to_define, "object_to_define"},
};

constexpr DVCIConverter kMismatch = {K::unknown, 0, mismatch, "mismatch"};

// Log names of the kinds, for the mismatch line.
const char *kind_name(WireKind k) noexcept
{
  switch (k) {
  case K::number: return "number";
  case K::integer: return "int";
  case K::binary_float: return "binary float";
  case K::text: return "string";
  case K::raw: return "raw";
  case K::rowid: return "rowid";
  case K::datetime: return "date";
  case K::timestamp: return "timestamp";
  case K::interval: return "interval";
  case K::lob: return "lob locator";
  case K::cursor: return "cursor";
  case K::object: return "object";
  case K::unknown: break;
  }
  return "unknown";
}

struct FaultText {
  Fault fault;
  sb4 code;          // 602: plain text, else a numbered server-style text
  const char *text;  // format; "%d" takes the row
};

constexpr FaultText kFaultTexts[] = {
    {Fault::none, 0, ""},
    {Fault::inconsistent_types, 932, "inconsistent datatypes: expected %s got %s"},
    {Fault::int_overflow, 1455, "converting column overflows integer datatype"},
    {Fault::invalid_number, 1722, "invalid number"},
    {Fault::numeric_overflow, 1426, "numeric overflow"},
    {Fault::unsupported_width, 3115, "unsupported network datatype or representation"},
    {Fault::invalid_hex, 1465, "invalid hex number"},
    {Fault::invalid_length, 1459, "invalid length for variable character string"},
    {Fault::null_buffer, 602, "input buffer is null, row:%d"},
    {Fault::buffer_alloc, 602, "fail to check buffer"},
    {Fault::date_text, 602, "fail date to text, ret:%d"},
    {Fault::datetime_text, 1877, "string is too long for internal buffer"},
    {Fault::lob_null, 602, "dv_lob is null, row:%d"},
    {Fault::bad_value, 602, "invalid column value, row:%d"},
    {Fault::lob_v2, 602, "stmt_get_data_from_lobv2 is error, row:%d"},
    {Fault::recorded, 0, ""},
};
static_assert(sizeof kFaultTexts / sizeof kFaultTexts[0] == static_cast<size_t>(Fault::count),
              "every fault has a text");

constexpr bool fault_texts_in_order()
{
  for (size_t i = 0; i < sizeof kFaultTexts / sizeof kFaultTexts[0]; i++)
    if (static_cast<size_t>(kFaultTexts[i].fault) != i)
      return false;
  return true;
}
static_assert(fault_texts_in_order(), "fault texts are indexed by Fault");

}  // namespace

/* ---- primitives ---- */

Outcome text_copy(const char *data, size_t length, const Dest &d) noexcept
{
  CopyPlan p = plan_text(length, d);
  char *out = static_cast<char *>(d.buf);
  if (p.n != 0)
    memcpy(out, data, p.n);
  return end_text(out, p, length);
}

Outcome text_in_place(size_t length, const Dest &d) noexcept
{
  char *out = static_cast<char *>(d.buf);
  const size_t room = room_of(d);
  CopyPlan p;
  if (is_nul_terminated(d.dty)) {
    if (room != 0) {
      p.n = length < room ? length : room - 1;
      p.nul = true;
    }
  } else {
    p.n = length < room ? length : room;
    if (d.blank_pad && d.dty == SQLT_CHR && p.n < room)
      memset(out + p.n, ' ', room - p.n);
  }
  return end_text(out, p, length);
}

Outcome store_int(long long value, bool is_unsigned, const Dest &d) noexcept
{
  unsigned long long uv = static_cast<unsigned long long>(value);
  bool fits;
  switch (d.size) {
  case 0: {
    Outcome o;
    o.actual_length = 1;
    return o;
  }
  case 1: fits = is_unsigned ? uv <= INT8_MAX : value >= INT8_MIN && value <= INT8_MAX; break;
  case 2: fits = is_unsigned ? uv <= INT16_MAX : value >= INT16_MIN && value <= INT16_MAX; break;
  case 4: fits = is_unsigned ? uv <= INT32_MAX : value >= INT32_MIN && value <= INT32_MAX; break;
  case 8: fits = !is_unsigned || uv <= static_cast<unsigned long long>(INT64_MAX); break;
  default: fits = false; break;
  }
  if (!fits) {
    if (is_unsigned)
      DVCI_LOG(LOG_LEVEL_ERROR,
               "converting column overflows integer datatype, data:%lu, buffer len:%d",
               (unsigned long)uv, (int)d.size);
    else
      DVCI_LOG(LOG_LEVEL_ERROR,
               "converting column overflows integer datatype, data:%ld, buffer len:%d", (long)value,
               (int)d.size);
    return fail(Fault::int_overflow);
  }
  put_integer(d.buf, uv, d.size);
  return done(static_cast<ub4>(d.size), static_cast<ub4>(d.size));
}

Outcome store_uint(unsigned long long value, bool not_negative, const Dest &d) noexcept
{
  if (!not_negative) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIHandleConversionToUInt failed, data is less than zero");
    return fail(Fault::int_overflow);
  }
  bool fits;
  switch (d.size) {
  case 0: {
    Outcome o;
    o.actual_length = 1;
    return o;
  }
  case 1: fits = value <= UINT8_MAX; break;
  case 2: fits = value <= UINT16_MAX; break;
  case 4: fits = value <= UINT32_MAX; break;
  case 8: fits = true; break;
  default: fits = false; break;
  }
  if (!fits) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "converting column overflows integer datatype, data:%lu, buffer len:%u",
             (unsigned long)value, (unsigned)d.size);
    return fail(Fault::int_overflow);
  }
  put_integer(d.buf, value, d.size);
  return done(static_cast<ub4>(d.size), static_cast<ub4>(d.size));
}

Outcome store_float(double value, const Dest &d) noexcept
{
  if (d.size == 8) {
    memcpy(d.buf, &value, 8);
  } else if (d.size == 4) {
    double mag = fabs(value);
    if (isfinite(value) && value != 0.0 && (mag > FLT_MAX || mag < FLT_MIN)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "numeric overflow, data:%lf, buffer len:%d", value, (int)d.size);
      return fail(Fault::numeric_overflow);
    }
    float f = static_cast<float>(value);
    memcpy(d.buf, &f, 4);
  } else {
    DVCI_LOG(LOG_LEVEL_ERROR, "unsupported network datatype or representation, buffer_len:%d",
             (int)d.size);
    return fail(Fault::unsupported_width);
  }
  return done(static_cast<ub4>(d.size), static_cast<ub4>(d.size));
}

Outcome store_float_nan_inf(double value, const Dest &d) noexcept
{
  if (isnan(value)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "nan conversion SQLT_FLT error");
    return fail(Fault::invalid_number);
  }
  if (d.size == 4) {
    DVCI_LOG(LOG_LEVEL_ERROR, "numeric overflow, data:%lf, buffer len:%d", value, (int)d.size);
    return fail(Fault::numeric_overflow);
  }
  return store_float(value, d);
}

Outcome store_number(const char *text, size_t length, const Dest &d) noexcept
{
  size_t room = room_of(d);
  OCINumber num;
  if (getNumberFromStr(&num, text, static_cast<ub4>(length)) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to get number from str, src value:%.*s", (int)length, text);
    Shape s = scan_decimal(text, length);
    // A plain decimal the parser refuses lies beyond the NUMBER range.
    return fail(is_complete(s) && !s.has_exponent ? Fault::numeric_overflow
                                                  : Fault::invalid_number);
  }
  size_t n = num.OCINumberPart[0];
  if (d.dty == SQLT_VNU) {
    size_t placed = n + 1 < room ? n + 1 : room;
    if (placed != 0)
      memcpy(d.buf, num.OCINumberPart, placed);
    return done(static_cast<ub4>(n), static_cast<ub4>(placed != 0 ? placed - 1 : 0));
  }
  size_t placed = n < room ? n : room;
  if (placed != 0)
    memcpy(d.buf, num.OCINumberPart + 1, placed);
  return done(static_cast<ub4>(n), static_cast<ub4>(placed));
}

Outcome store_raw(const char *data, size_t length, const Dest &d) noexcept
{
  size_t room = room_of(d);
  size_t n = length < room ? length : room;
  if (n != 0)
    memcpy(d.buf, data, n);
  return done(static_cast<ub4>(length), static_cast<ub4>(n));
}

Fault number_from_real(double v, uword length, OCINumber *out) noexcept
{
  return dvoci::number::from_real(v, length, *out) ? Fault::none : Fault::invalid_number;
}

size_t hex_decode(const char *text, size_t length, unsigned char *out, size_t room) noexcept
{
  size_t i = 0;
  size_t n = 0;
  if (length % 2 == 1 && room != 0) {
    out[n++] = static_cast<unsigned char>(dv_hex2dec(text[0]));
    i = 1;
  }
  for (; i + 1 < length && n < room; i += 2)
    out[n++] = static_cast<unsigned char>(dv_hex2dec(text[i]) << 4 | dv_hex2dec(text[i + 1]));
  return n;
}

/* ---- dispatch ---- */

WireKind wire_kind(int wire_type) noexcept
{
  switch (wire_type) {
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT:
  case MYSQL_TYPE_NEWDECIMAL: return K::number;
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24: return K::integer;
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE: return K::binary_float;
  case MYSQL_TYPE_DATETIME: return K::datetime;
  case MYSQL_TYPE_OBJECT: return K::object;
  case MYSQL_TYPE_CURSOR: return K::cursor;
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO: return K::timestamp;
  case MYSQL_TYPE_DV_RAW: return K::raw;
  case MYSQL_TYPE_DV_INTERVAL_YM:
  case MYSQL_TYPE_DV_INTERVAL_DS: return K::interval;
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING: return K::text;
  case MYSQL_TYPE_DV_UROWID: return K::rowid;
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB: return K::lob;
  default: return K::unknown;
  }
}

const DVCIConverter *resolve(WireKind kind, ub2 dty) noexcept
{
  for (const DVCIConverter &c : kTable)
    if (c.kind == kind && c.dty == dty)
      return &c;
  return &kMismatch;
}

bool is_mismatch(const DVCIConverter *c) noexcept { return c == &kMismatch; }

const DVCIConverter *find_leaf(const char *name) noexcept
{
  for (const DVCIConverter &c : kTable)
    if (strcmp(c.name, name) == 0)
      return &c;
  return nullptr;
}

namespace {

// converter_for() inlined into the column driver.
inline const DVCIConverter *cached_converter(OCIDefine &defn, int wire_type) noexcept
{
  ub4 key = (static_cast<ub4>(wire_type) & 0xFFu) << 16 | defn.var_info.dty;
  if (defn.conv == nullptr || defn.conv_key != key) {
    const WireKind kind = wire_kind(wire_type);
    defn.conv = resolve(kind, defn.var_info.dty);
    // A UTF-16 define of a character type takes the UTF-16 converter of
    // the kind wherever its type has a converter at all.
    if (utf16data::carries(defn) && !is_mismatch(defn.conv)) {
      const DVCIConverter *u = utf16data::converter(kind);
      if (u != nullptr)
        defn.conv = u;
    }
    defn.conv_key = key;
  }
  return defn.conv;
}

}  // namespace

const DVCIConverter *converter_for(OCIDefine &defn, int wire_type) noexcept
{
  return cached_converter(defn, wire_type);
}

sword record_fault(OCIError *errhp, Fault f, WireKind kind, int wire_type, ub2 dty,
                   ub4 row) noexcept
{
  const FaultText &ft = kFaultTexts[static_cast<size_t>(f) < static_cast<size_t>(Fault::count)
                                        ? static_cast<size_t>(f)
                                        : 0];
  switch (f) {
  case Fault::inconsistent_types:
    if (kind == K::unknown)
      DVCI_LOG(LOG_LEVEL_ERROR, "the filed type is not support, type:%d", wire_type);
    else
      DVCI_LOG(LOG_LEVEL_ERROR, "%s conversion is not support, from_type:%d, to_type:%d",
               kind_name(kind), wire_type, (int)dty);
    return dvci_error_ora(errhp, ft.code, "inconsistent datatypes: expected %s got %s",
                          getOracleTypeName(dty), getOracleTypeNameByMysqlType(wire_type));
  case Fault::null_buffer:
    DVCI_LOG(LOG_LEVEL_ERROR, "input buffer is null, row:%d", (int)row);
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  case Fault::buffer_alloc:
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to check buffer");
    return dvci_error_internal(errhp, "fail to check buffer");
  case Fault::date_text:
    DVCI_LOG(LOG_LEVEL_ERROR, "fail date to text, ret:%d", (int)OCI_ERROR);
    return dvci_error_internal(errhp, "fail date to text, ret:%d", (int)OCI_ERROR);
  case Fault::recorded:
    return OCI_ERROR;
  case Fault::lob_null:
  case Fault::lob_v2:
  case Fault::bad_value:
    DVCI_LOG(LOG_LEVEL_ERROR, ft.text, (int)row);
    return dvci_error_internal(errhp, ft.text, (int)row);
  case Fault::none:
  case Fault::count:
    return dvci_error_internal(errhp, "conversion failed, from_type:%d, to_type:%d", wire_type,
                               (int)dty);
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "%05d: %s, row:%d", (int)ft.code, ft.text, (int)row);
    return dvci_error_ora(errhp, ft.code, "%s", ft.text);
  }
}

namespace {

Wire wire_of(const MYSQL_BIND &col) noexcept
{
  Wire w;
  w.data = static_cast<const char *>(col.buffer);
  w.length = col.length != nullptr ? *col.length : col.length_value;
  w.type = col.buffer_type;
  w.is_unsigned = col.is_unsigned != 0;
  if (w.data == nullptr) {
    w.data = "";
    w.length = 0;
  }
  return w;
}

// The buffer of array row `row` (DVCIGetDefineBuf without the call for
// plain arrays).
inline void *define_buf(OCIDefine &defn, ub4 row) noexcept
{
  const OCIDefineVarInfo &vi = defn.var_info;
  if (vi.mode & OCI_IOV)
    return DVCIGetDefineBuf(&defn, row);
  if (vi.valuep == nullptr)
    return nullptr;
  return static_cast<char *>(vi.valuep) + static_cast<size_t>(row) * vi.pvskip;
}

// The session's format masks of the define's statement (NULL: none set).
inline const DV_MYSQL_EXTENSION *nls_of(const OCIDefine &defn) noexcept
{
  if (defn.stmtp != nullptr && defn.stmtp->mysql != nullptr)
    return defn.stmtp->mysql->extension;
  return nullptr;
}

inline Dest dest_of(OCIDefine &defn, ub4 row, const DV_MYSQL_EXTENSION *nls) noexcept
{
  const OCIDefineVarInfo &vi = defn.var_info;
  Dest d;
  d.buf = define_buf(defn, row);
  d.size = vi.value_sz;
  d.dty = vi.dty;
  d.blank_pad = vi.dty == SQLT_CHR && vi.rlenp == nullptr;
  d.whole = (vi.mode & kDynamicFetch) != 0;
  d.buf_is_desc = defn.dynamic_info != nullptr && defn.dynamic_info->ocbfp != nullptr;
  d.nls = nls;
  d.from = defn.stmtp;
  d.defn = &defn;
  d.row = row;
  return d;
}

// convert_into()
//   Converts one cell into d with converter c, or records why it cannot
//   (types that do not convert, no buffer, the leaf's own fault).
inline sword convert_wire(const DVCIConverter *c, OCIError *errhp, const Wire &w, const Dest &d,
                          ub4 row, ub4 *actual_length, ub4 *copy_length) noexcept
{
  Fault f = Fault::none;
  Outcome o;
  if (c == &kMismatch)
    f = Fault::inconsistent_types;
  else if (d.buf == nullptr && d.size > 0)
    f = Fault::null_buffer;
  else {
    o = c->leaf(w, d);
    f = o.fault;
  }
  if (f != Fault::none)
    return record_fault(errhp, f, wire_kind(w.type), w.type, d.dty, row);
  DVCI_LOG(LOG_LEVEL_TRACE, "%s: row %u, actual %u, copied %u", c->name, (unsigned)row,
           (unsigned)o.actual_length, (unsigned)o.copy_length);
  *actual_length = o.actual_length;
  *copy_length = o.copy_length;
  return OCI_SUCCESS;
}

inline sword convert_into(const DVCIConverter *c, OCIError *errhp, const MYSQL_BIND &col,
                          const Dest &d, ub4 row, ub4 *actual_length, ub4 *copy_length) noexcept
{
  return convert_wire(c, errhp, wire_of(col), d, row, actual_length, copy_length);
}

// run()'s body, inlined into the column driver; nls is nls_of(defn).
inline sword run_leaf(const DVCIConverter *c, OCIError *errhp, const MYSQL_BIND &col,
                      OCIDefine &defn, ub4 row, const DV_MYSQL_EXTENSION *nls,
                      ub4 *actual_length, ub4 *copy_length) noexcept
{
  Dest d = dest_of(defn, row, nls);
  d.errhp = errhp;
  return convert_into(c, errhp, col, d, row, actual_length, copy_length);
}

}  // namespace

sword run(const DVCIConverter *c, OCIError *errhp, const MYSQL_BIND &col, OCIDefine &defn, ub4 row,
          ub4 *actual_length, ub4 *copy_length) noexcept
{
  return run_leaf(c, errhp, col, defn, row, nls_of(defn), actual_length, copy_length);
}

sword run_converter(const char *name, WireKind kind, OCIStmt *stmtp, OCIError *errhp,
                    MYSQL_BIND *col, OCIDefine *defnp, ub4 row, ub4 *actual_length,
                    ub4 *copy_length) noexcept
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function %s  with param stmtp %p, errhp %p, mysql_res %p, defnp %p, row %d", name,
           (void *)stmtp, (void *)errhp, (void *)col, (void *)defnp, (int)row);
  if (col == nullptr || defnp == nullptr || actual_length == nullptr || copy_length == nullptr)
    return dvci_error_internal(errhp, "conversion with invalid param, row:%d", (int)row);
  return run(resolve(kind, defnp->var_info.dty), errhp, *col, *defnp, row, actual_length,
             copy_length);
}

}  // namespace convert
}  // namespace dvoci

/* ---- the row and column drivers ---- */

namespace {

using namespace dvoci::convert;

// Runs the entry of `kind` for the define's type (the named converters).
sword run_kind(WireKind kind, OCIError *errhp, MYSQL_BIND *col, OCIDefine *defnp, ub4 row,
               ub4 *actual_length, ub4 *copy_length) noexcept
{
  if (col == nullptr || defnp == nullptr || actual_length == nullptr || copy_length == nullptr)
    return dvci_error_internal(errhp, "conversion with invalid param, row:%d", (int)row);
  return run(resolve(kind, defnp->var_info.dty), errhp, *col, *defnp, row, actual_length,
             copy_length);
}

// Element `row` of an array whose elements lie `skip` bytes apart.
template <class T>
T *row_slot(void *base, ub4 row, ub4 skip) noexcept
{
  return reinterpret_cast<T *>(static_cast<char *>(base) + static_cast<size_t>(row) * skip);
}

void put_length(OCIDefineVarInfo &vi, void *at, ub4 v) noexcept
{
  if (vi.rlen_size == 4)
    memcpy(at, &v, sizeof v);
  else {
    ub2 n = static_cast<ub2>(v);
    memcpy(at, &n, sizeof n);
  }
}

// The indicator, returned length and return code of one array row of a
// define; a missing array is replaced by a local.
struct RowTargets {
  sb2 ind_local = 0;
  ub4 rlen_local = 0;
  ub2 rcode_local = 0;
  sb2 *ind;
  void *rlen;
  ub2 *rcode;

  RowTargets(OCIDefineVarInfo &vi, ub4 row) noexcept
      : ind(vi.indp ? row_slot<sb2>(vi.indp, row, vi.indskip) : &ind_local),
        rlen(vi.rlenp ? row_slot<void>(vi.rlenp, row, vi.rlskip) : &rlen_local),
        rcode(vi.rcodep ? row_slot<ub2>(vi.rcodep, row, vi.rcskip) : &rcode_local)
  {
  }
  RowTargets(const RowTargets &) = delete;
  RowTargets &operator=(const RowTargets &) = delete;
};

inline bool null_of(const MYSQL_BIND &col) noexcept
{
  return (col.is_null != nullptr ? *col.is_null : col.is_null_value) != 0;
}

// settle_value()
//   One column value of array row d.row into its define (d describes the
//   row's buffer; conv is the define's converter): indicator, returned
//   length and return code, the NULL filler, the value itself (only
//   settled when the client library fetched it straight into d.buf, see
//   fetch::DirectColumns) and the truncation marks.  Kept inline: it runs
//   for every column of every row.
inline sword settle_value(OCIError *errhp, OCIDefine &defn, const MYSQL_BIND &col,
                          const DVCIConverter *conv, Dest &d, ub4 position,
                          sb4 *is_data_truncated, sb4 *is_column_null) noexcept
{
  OCIDefineVarInfo &vi = defn.var_info;
  const ub4 row = d.row;
  RowTargets t(vi, row);
  const bool is_null = null_of(col);
  *t.rcode = is_null ? kRcodeNull : kRcodeOk;
  put_length(vi, t.rlen, 0);
  if (is_null) {
    if (vi.indp != nullptr)
      *t.ind = -1;
    else if (is_column_null != nullptr)
      *is_column_null = 1;
    OCIHandleNULLValue(&defn, row);
    return OCI_SUCCESS;
  }
  *t.ind = 0;

  ub4 actual = 0;
  ub4 copied = 0;
  if (col.buffer != nullptr && col.buffer == d.buf) {
    // Fetched straight into this array row: only settled here, as its
    // conversion (text, or an integer of its own width) would leave it.
    const int wt = col.buffer_type;
    if (wt == MYSQL_TYPE_TINY || wt == MYSQL_TYPE_SHORT || wt == MYSQL_TYPE_LONG ||
        wt == MYSQL_TYPE_LONGLONG) {
      actual = copied = static_cast<ub4>(vi.value_sz);
    } else {
      const Outcome o = text_in_place(col.length != nullptr ? *col.length : col.length_value, d);
      actual = o.actual_length;
      copied = o.copy_length;
    }
  } else {
    sword rc = convert_into(conv, errhp, col, d, row, &actual, &copied);
    if (rc != OCI_SUCCESS)
      return rc;
  }

  put_length(vi, t.rlen, copied);
  if (copied < actual) {
    DVCI_LOG(LOG_LEVEL_WARN,
             "fetched column value was truncated, position:%d, actual data_len:%d, copy "
             "data_len:%d, buffer len:%d",
             (int)position, (int)actual, (int)copied, (int)vi.value_sz);
    *t.ind = actual <= 32767 ? static_cast<sb2>(actual) : static_cast<sb2>(-2);
    if (is_data_truncated != nullptr)
      *is_data_truncated = 1;
    *t.rcode = kRcodeTruncated;
  }
  return OCI_SUCCESS;
}

// column_result()
//   OCIHandleColumnResult's work once the statement has a result and its
//   result binds (called for every column of every row: kept inline).
inline sword column_result(OCIStmt *stmtp, OCIError *errhp, ub4 position, ub4 row,
                           sb4 *is_data_truncated, sb4 *is_column_null,
                           const DV_MYSQL_EXTENSION *nls) noexcept
{
  OCIStmt &s = *stmtp;
  if (position >= s.mysql_field_count)
    return OCI_SUCCESS;

  // The define: the implicit rowid column (last) takes position 0's.
  ub4 defpos = position + 1;
  const MYSQL_FIELD *fields = s.mysql_result->fields;
  if (fields != nullptr && fields[position].is_implicit_rowid) {
    if (position + 1 != s.mysql_field_count)
      return OCI_ERROR;
    defpos = 0;
  }
  if (s.defines.set_at(defpos) == nullptr)
    return OCI_SUCCESS;
  OCIDefine &defn = *s.defines.at(defpos);
  OCIDefineVarInfo &vi = defn.var_info;
  MYSQL_BIND &col = s.mysql_res_bind[position];
  if (col.buffer_type == MYSQL_TYPE_OBJECT)  // objects and collections fill their own row slots
    return dvoci::objfetch::object_column(s, errhp, defn, col, row, is_data_truncated,
                                          is_column_null);

  if (null_of(col) && col.buffer_type == MYSQL_TYPE_CURSOR && vi.dty == SQLT_RSET) {
    RowTargets t(vi, row);
    sword rc = OCIHandleNullCursorConversion(stmtp, errhp, &col, &defn, row, nullptr, nullptr);
    *t.ind = 0;
    *t.rcode = 0;
    put_length(vi, t.rlen, 0);
    return rc;
  }
  if ((vi.mode & OCI_DYNAMIC_FETCH) != 0 && dvoci::bindtab::is_streamed_type(vi.dty)) {
    RowTargets t(vi, row);
    const bool is_null = null_of(col);
    *t.rcode = is_null ? kRcodeNull : kRcodeOk;
    put_length(vi, t.rlen, 0);
    if (!is_null || vi.indp != nullptr)
      *t.ind = 0;
    return OCI_SUCCESS;  // the piecewise reader delivers this column
  }

  // The define belongs to this statement: its format masks are the ones
  // the caller read once for the row.
  Dest d = dest_of(defn, row, defn.stmtp == stmtp ? nls : nls_of(defn));
  d.errhp = errhp;
  return settle_value(errhp, defn, col, cached_converter(defn, col.buffer_type), d, position,
                      is_data_truncated, is_column_null);
}

// The row's end: a truncated column or a NULL without indicator array is
// the row's error.
sword row_outcome(OCIError *errhp, sb4 truncated, sb4 null_without_ind) noexcept
{
  if (truncated) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01406: fetched column value was truncated");
    return dvci_error_ora(errhp, 1406, "fetched column value was truncated");
  }
  if (null_without_ind) {
    DVCI_LOG(LOG_LEVEL_ERROR, "PS get a NULL value, but not set indp");
    return dvci_error_ora(errhp, 1405, "fetched column value is NULL");
  }
  return OCI_SUCCESS;
}

bool has_result(const OCIStmt *stmtp) noexcept
{
  if (stmtp == nullptr || stmtp->mysql_result == nullptr || stmtp->mysql_res_bind == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "stmt mysql result is null");
    return false;
  }
  return true;
}

}  // namespace

extern "C" sword OCIHandleColumnResult(OCIStmt *stmtp, OCIError *errhp, ub4 position, ub4 row,
                                       sb4 *is_data_truncated, sb4 *is_column_null)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleColumnResult with param stmtp %p errhp %p position %d row %d",
           (void *)stmtp, (void *)errhp, (int)position, (int)row);
  if (!has_result(stmtp))
    return OCI_ERROR;
  return column_result(stmtp, errhp, position, row, is_data_truncated, is_column_null,
                       stmtp->mysql != nullptr ? stmtp->mysql->extension : nullptr);
}

extern "C" sword OCIHandleResult(OCIStmt *stmtp, OCIError *errhp, ub4 row)
{
  if (stmtp == nullptr)
    return OCI_ERROR;
  if (stmtp->mysql_field_count != 0 && !has_result(stmtp))
    return OCI_ERROR;
  RowPlan plan;
  if (plan_row(*stmtp, errhp, plan) != OCI_SUCCESS)
    return OCI_ERROR;
  return convert_row(*stmtp, errhp, row, plan);
}

sword dvoci::convert::plan_row(OCIStmt &s, OCIError *errhp, RowPlan &plan) noexcept
{
  plan.n = 0;
  plan.all_plain = false;
  plan.nls = s.mysql != nullptr ? s.mysql->extension : nullptr;
  if (s.mysql_field_count == 0 || s.mysql_result == nullptr || s.mysql_res_bind == nullptr)
    return OCI_SUCCESS;
  const ub4 count = static_cast<ub4>(s.mysql_field_count);
  if (!plan.col.reserve(count)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc the row plan, columns:%u", (unsigned)count);
    return dvci_error_internal(errhp, "fail to alloc the row plan, columns:%u", (unsigned)count);
  }
  const MYSQL_FIELD *fields = s.mysql_result->fields;
  bool all_plain = true;
  for (ub4 i = 0; i < count; ++i) {
    RowPlan::Col &c = plan.col[plan.n];
    c.position = i;
    c.bind = &s.mysql_res_bind[i];
    c.conv = nullptr;
    c.base = nullptr;
    c.skip = 0;
    if (fields == nullptr || fields[i].is_implicit_rowid) {
      // The column driver finds its define (position 0) or refuses it.
      c.special = true;
      c.defn = nullptr;
      ++plan.n;
      all_plain = false;
      continue;
    }
    const ub4 defpos = i + 1;
    if (s.defines.set_at(defpos) == nullptr) {
      all_plain = false;  // no define: nothing to deliver
      continue;
    }
    OCIDefine &defn = *s.defines.at(defpos);
    const OCIDefineVarInfo &vi = defn.var_info;
    const int wire = c.bind->buffer_type;
    c.defn = &defn;
    // A UTF-16 text is never fetched straight into the define's buffer:
    // its converter writes it.
    c.special = wire == MYSQL_TYPE_OBJECT || wire == MYSQL_TYPE_CURSOR ||
                (vi.mode & (OCI_DYNAMIC_FETCH | OCI_IOV)) != 0 || utf16data::carries(defn);
    ++plan.n;
    if (c.special) {
      all_plain = false;
      DVCI_LOG(LOG_LEVEL_DEBUG, "row plan: position %u, dty %u, wire type %d, column driver",
               (unsigned)i, (unsigned)vi.dty, wire);
      continue;
    }
    c.conv = cached_converter(defn, wire);
    c.base = static_cast<char *>(vi.valuep);
    c.skip = vi.pvskip;
    // A define made on another statement keeps that statement's masks.
    c.dest = dest_of(defn, 0, defn.stmtp == &s ? plan.nls : nls_of(defn));
    DVCI_LOG(LOG_LEVEL_DEBUG, "row plan: position %u, dty %u, wire type %d, converter %s",
             (unsigned)i, (unsigned)vi.dty, wire, c.conv->name);
  }
  plan.all_plain = all_plain;
  return OCI_SUCCESS;
}

sword dvoci::convert::convert_row(OCIStmt &s, OCIError *errhp, ub4 row, RowPlan &plan) noexcept
{
  sb4 truncated = 0;
  sb4 null_without_ind = 0;
  for (ub4 k = 0; k < plan.n; ++k) {
    RowPlan::Col &c = plan.col[k];
    sword rc;
    if (c.special) {
      rc = column_result(&s, errhp, c.position, row, &truncated, &null_without_ind, plan.nls);
    } else {
      Dest &d = c.dest;
      d.buf = c.base != nullptr ? c.base + static_cast<size_t>(row) * c.skip : nullptr;
      d.row = row;
      d.errhp = errhp;
      rc = settle_value(errhp, *c.defn, *c.bind, c.conv, d, c.position, &truncated,
                        &null_without_ind);
    }
    if (rc != OCI_SUCCESS)
      return rc;
  }
  return row_outcome(errhp, truncated, null_without_ind);
}

bool dvoci::convert::reads_any_decimal(const DVCIConverter *c) noexcept
{
  return c != nullptr && c->leaf == text_to_number;
}

int dvoci::convert::array_put(void *ctx, unsigned long row, const char *value,
                              unsigned long length, unsigned long *actual,
                              unsigned long *placed) noexcept
{
  ArrayPut &k = *static_cast<ArrayPut *>(ctx);
  RowPlan::Col &c = *k.col;
  char *buf = c.base + static_cast<size_t>(row) * c.skip;
  // A plain text into a whole VNU is written where it goes, without the
  // converter's dispatch (the number's own bytes only, as text_to_number
  // writes them); any other text goes through the converter.
  if (k.vnu && number::plain_text_bytes(value, static_cast<ub4>(length),
                                        reinterpret_cast<ub1 *>(buf))) {
    *actual = *placed = static_cast<unsigned char>(buf[0]);
    return 0;
  }
  // A row records its first failed column only, as the column driver does.
  OCIError *errhp = *k.fault_row == static_cast<long long>(row) ? nullptr : k.errhp;
  Dest &d = c.dest;
  d.buf = buf;
  d.row = static_cast<ub4>(row);
  d.errhp = errhp;
  Wire w;
  w.data = value;
  w.length = length;
  w.type = c.bind->buffer_type;
  w.is_unsigned = c.bind->is_unsigned != 0;
  ub4 a = 0;
  ub4 p = 0;
  if (convert_wire(c.conv, errhp, w, d, d.row, &a, &p) != OCI_SUCCESS) {
    *k.fault_row = static_cast<long long>(row);
    return 1;
  }
  *actual = a;
  *placed = p;
  return 0;
}

sword dvoci::convert::stopped_row(OCIError *errhp, const DVCLNT_ARRAY_COLUMN *cols, ub4 n,
                                 const RowPlan &plan) noexcept
{
  sb4 truncated = 0;
  sb4 null_without_ind = 0;
  for (ub4 k = 0; k < n; ++k)
    if (cols[k].mark == DVCLNT_ARRAY_FAULT)
      return OCI_ERROR;  // the column's converter recorded why
  for (ub4 k = 0; k < n && k < plan.n; ++k) {
    if (cols[k].mark == DVCLNT_ARRAY_NULL_UNREPORTED) {
      null_without_ind = 1;
    } else if (cols[k].mark == DVCLNT_ARRAY_CUT) {
      DVCI_LOG(LOG_LEVEL_WARN,
               "fetched column value was truncated, position:%d, actual data_len:%d, copy "
               "data_len:%d, buffer len:%d",
               (int)plan.col[k].position, (int)cols[k].actual, (int)cols[k].placed,
               (int)plan.col[k].defn->var_info.value_sz);
      truncated = 1;
    }
  }
  return row_outcome(errhp, truncated, null_without_ind);
}

extern "C" void OCIHandleNULLValue(OCIDefine *defnp, ub4 row)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCIHandleNULLValue with params [defnp:%p] [row:%u]",
           (void *)defnp, (unsigned)row);
  if (defnp == nullptr)
    return;
  const OCIDefineVarInfo &vi = defnp->var_info;
  char *buf = static_cast<char *>(DVCIGetDefineBuf(defnp, row));
  if (buf == nullptr || vi.value_sz <= 0)
    return;
  if (dvoci::utf16data::carries(*defnp))
    dvoci::utf16data::null_value(*defnp, buf);
  else if (vi.dty == SQLT_CHR)
    memset(buf, ' ', static_cast<size_t>(vi.value_sz));
  else if (vi.dty == SQLT_STR)
    buf[0] = '\0';
  else
    DVCI_LOG(LOG_LEVEL_DEBUG, "type=%d is no need process null", (int)vi.dty);
}

/* ---- converters by wire type ---- */

extern "C" sword OCIHandleNumberConversion(OCIStmt *, OCIError *errhp, MYSQL_BIND *mysql_res,
                                           OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                           ub4 *copy_length)
{
  return run_kind(WireKind::number, errhp, mysql_res, defnp, row, actual_length, copy_length);
}

extern "C" sword OCIHandleIntConversion(OCIStmt *, OCIError *errhp, MYSQL_BIND *mysql_res,
                                        OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                        ub4 *copy_length)
{
  return run_kind(WireKind::integer, errhp, mysql_res, defnp, row, actual_length, copy_length);
}

extern "C" sword OCIHandleBFltConversion(OCIStmt *, OCIError *errhp, MYSQL_BIND *mysql_res,
                                         OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                         ub4 *copy_length)
{
  return run_kind(WireKind::binary_float, errhp, mysql_res, defnp, row, actual_length, copy_length);
}

extern "C" sword OCIHandleStrConversion(OCIStmt *, OCIError *errhp, MYSQL_BIND *mysql_res,
                                        OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                        ub4 *copy_length)
{
  return run_kind(WireKind::text, errhp, mysql_res, defnp, row, actual_length, copy_length);
}

extern "C" sword OCIHandleRawConversion(OCIStmt *, OCIError *errhp, MYSQL_BIND *mysql_res,
                                        OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                        ub4 *copy_length)
{
  return run_kind(WireKind::raw, errhp, mysql_res, defnp, row, actual_length, copy_length);
}

extern "C" sword OCIHandleRowIdConversion(OCIStmt *, OCIError *errhp, MYSQL_BIND *mysql_res,
                                          OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                          ub4 *copy_length)
{
  return run_kind(WireKind::rowid, errhp, mysql_res, defnp, row, actual_length, copy_length);
}

/* ---- primitive converters ---- */

namespace {

// Records the outcome's fault or hands out its lengths.
sword finish_primitive(OCIError *errhp, const Outcome &o, ub2 dty, ub4 *actual_length,
                       ub4 *copy_length) noexcept
{
  if (o.fault != Fault::none)
    return record_fault(errhp, o.fault, WireKind::unknown, 0, dty, 0);
  if (actual_length != nullptr)
    *actual_length = o.actual_length;
  if (copy_length != nullptr)
    *copy_length = o.copy_length;
  return OCI_SUCCESS;
}

Dest plain_dest(void *buffer, sb4 buffer_length, ub2 dty) noexcept
{
  Dest d;
  d.buf = buffer;
  d.size = buffer != nullptr ? buffer_length : 0;
  d.dty = dty;
  return d;
}

}  // namespace

extern "C" sword OCIHandleConversionToString(OCIError *errhp, void *buffer, OCIDefine *defnp,
                                             sb4 buffer_length, const char *data, ub4 data_length,
                                             ub2 dty, ub4 *actual_length, ub4 *copy_length)
{
  Dest d = plain_dest(buffer, buffer_length, dty);
  d.blank_pad = dty == SQLT_CHR && (defnp == nullptr || defnp->var_info.rlenp == nullptr);
  d.whole = defnp != nullptr && (defnp->var_info.mode & 0x2) != 0;
  Outcome o = text_copy(data != nullptr ? data : "", data != nullptr ? data_length : 0, d);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleConversionToString with param errhp %p, buffer %p, "
           "buffer_length %d, data %p, data_length %d, dty:%d",
           (void *)errhp, buffer, (int)buffer_length, (const void *)data, (int)data_length,
           (int)dty);
  return finish_primitive(errhp, o, dty, actual_length, copy_length);
}

extern "C" sword OCIHandleConversionToInt(OCIError *errhp, void *buffer, sb4 buffer_length,
                                          sb8 data, boolean is_unsigned, ub4 *actual_length,
                                          ub4 *copy_length)
{
  Outcome o = store_int(data, is_unsigned != 0, plain_dest(buffer, buffer_length, SQLT_INT));
  return finish_primitive(errhp, o, SQLT_INT, actual_length, copy_length);
}

extern "C" sword OCIHandleConversionToUInt(OCIError *errhp, void *buffer, sb4 buffer_length,
                                           ub8 data, boolean is_unsigned, ub4 *actual_length,
                                           ub4 *copy_length)
{
  Outcome o = store_uint(data, is_unsigned != 0, plain_dest(buffer, buffer_length, SQLT_UIN));
  return finish_primitive(errhp, o, SQLT_UIN, actual_length, copy_length);
}

extern "C" sword OCIHandleConversionToFlt(OCIError *errhp, void *buffer, sb4 buffer_length,
                                          double data, ub4 *actual_length, ub4 *copy_length)
{
  Outcome o = store_float(data, plain_dest(buffer, buffer_length, SQLT_FLT));
  return finish_primitive(errhp, o, SQLT_FLT, actual_length, copy_length);
}

extern "C" sword OCIHandleConversionToFltNanInf(OCIError *errhp, void *buffer, sb4 buffer_length,
                                                double data, ub4 *actual_length, ub4 *copy_length)
{
  Outcome o = store_float_nan_inf(data, plain_dest(buffer, buffer_length, SQLT_FLT));
  return finish_primitive(errhp, o, SQLT_FLT, actual_length, copy_length);
}

extern "C" sword OCIHandleConversionToNumber(OCIError *errhp, void *buffer, sb4 buffer_length,
                                             const char *data, ub4 data_length, ub2 dty,
                                             ub4 *actual_length, ub4 *copy_length)
{
  Outcome o = store_number(data != nullptr ? data : "", data != nullptr ? data_length : 0,
                           plain_dest(buffer, buffer_length, dty));
  return finish_primitive(errhp, o, dty, actual_length, copy_length);
}

extern "C" sword OCIHandleConversionToRaw(OCIError *errhp, void *buffer, sb4 buffer_length,
                                          const char *data, ub4 data_length, ub4 *actual_length,
                                          ub4 *copy_length)
{
  Outcome o = store_raw(data != nullptr ? data : "", data != nullptr ? data_length : 0,
                        plain_dest(buffer, buffer_length, SQLT_BIN));
  return finish_primitive(errhp, o, SQLT_BIN, actual_length, copy_length);
}

/* ---- validators ---- */

extern "C" int check_input_int_safe(const char *start, const char *end)
{
  if (start == nullptr || end <= start)
    return 1;
  const char *p = start;
  while (p < end && *p == ' ')
    p++;
  if (p == end)
    return 1;
  if (*p != '+' && *p != '-' && !(*p >= '0' && *p <= '9'))
    return 0;
  p++;
  while (p < end && *p >= '0' && *p <= '9')
    p++;
  while (p < end && *p == ' ')
    p++;
  return p == end ? 1 : 0;
}

extern "C" int check_input_float_safe(const char *start, const char *end)
{
  if (start == nullptr || end <= start)
    return 1;
  return dvoci::convert::scan_decimal(start, static_cast<size_t>(end - start)).ok ? 1 : 0;
}

extern "C" int check_input_raw_safe(const char *start, const char *end)
{
  if (start == nullptr)
    return 1;
  for (const char *p = start; p < end; p++)
    if (dv_hex2dec(*p) < 0)
      return 0;
  return 1;
}

/* ---- OCIRowidToChar ---- */

namespace dvoci {
namespace convert {

// rowid_to_char()
//   Copies the rowid text (no terminator) into outbfp, at most *outbflp
//   bytes; *outbflp becomes the text's full length.
//   Returns: OCI_SUCCESS, or OCI_ERROR with 01406 when it was cut.
sword rowid_to_char(const OCIRowid &rid, OraText *outbfp, ub2 *outbflp, OCIError *errhp) noexcept
{
  ub4 len = rid.data_length;
  sword rc = OCI_SUCCESS;
  if (len > *outbflp) {
    DVCI_LOG(LOG_LEVEL_ERROR, "data will truncated, data_length:%u, outbflp:%u", (unsigned)len,
             (unsigned)*outbflp);
    if (*outbflp != 0)
      memcpy(outbfp, rid.buffer, *outbflp);
    rc = dvci_error_ora(errhp, 1406, "fetched column value was truncated");
  } else if (len != 0) {
    memcpy(outbfp, rid.buffer, len);
  }
  *outbflp = static_cast<ub2>(len);
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIRowidToChar return status :%d, outbflp:%u", (int)rc,
           (unsigned)*outbflp);
  return rc;
}

}  // namespace convert
}  // namespace dvoci

extern "C" sword OCIRowidToChar(OCIRowid *rowidDesc, OraText *outbfp, ub2 *outbflp, OCIError *errhp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIRowidToChar with param rowidDecc %p, outbfp:%p, outbflp:%p, errhp:%p",
                (void *)rowidDesc, (void *)outbfp, (void *)outbflp, (void *)errhp);
  if (!dvoci::handle_is(errhp, OCI_HTYPE_ERROR))
    return call.finish(OCI_ERROR);
  if (!call.enter(rowidDesc, 0, errhp, dvoci::ErrHp::Required, dvoci::Lock::None))
    return call.finish(OCI_ERROR);
  if (!dvoci::handle_is(rowidDesc, OCI_DTYPE_ROWID) || outbflp == nullptr ||
      (outbfp == nullptr && *outbflp != 0))
    return call.finish(dvci_error_internal(errhp, "OCIRowidToChar with invalid param"));
  return call.run(
      [&] { return dvoci::convert::rowid_to_char(*rowidDesc, outbfp, outbflp, errhp); });
}
