// libdvclnt: column-wise array fetch.  Each row's values are decoded once,
// from the protocol's binary row, into the caller's array row: the value,
// its indicator, placed length and return code.
#include <float.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <string>

#include "dvclnt_stmt_internal.h"

namespace dvclnt {
namespace {

constexpr unsigned short kCodeNull = 1405;
constexpr unsigned short kCodeCut = 1406;

template <class T> T *row_at(void *base, unsigned long row, unsigned long skip)
{
  return reinterpret_cast<T *>(static_cast<char *>(base) + row * skip);
}

// The protocol's length-encoded integer in front of a text value, with the
// value itself within end.  false when either runs past end.
inline bool wire_length(const unsigned char *&p, const unsigned char *end, unsigned long *n)
{
  if (p >= end)
    return false;
  const unsigned char c = p[0];
  size_t width;
  unsigned long long v;
  if (c < 251) {
    width = 1;
    v = c;
  } else {
    width = c == 252 ? 3 : c == 253 ? 4 : c == 254 ? 9 : 0;
    if (width == 0 || static_cast<size_t>(end - p) < width)
      return false;
    v = 0;
    for (size_t i = width - 1; i >= 1; --i)
      v = v << 8 | p[i];
  }
  p += width;
  if (v > static_cast<unsigned long long>(end - p))
    return false;
  *n = static_cast<unsigned long>(v);
  return true;
}

// Places the text r of src (a minus sign, then src[from, to)) into buf by
// the column's shape; returns how many characters are in buf.
unsigned long place(const DVCLNT_ARRAY_COLUMN &c, char *buf, const NumberRun &r, const char *src)
{
  const unsigned long n = r.length();
  const bool pad = c.shape == DVCLNT_ARRAY_CHAR;
  const bool ended = !pad && c.shape != DVCLNT_ARRAY_BYTES;
  const unsigned long m = n < c.room ? n : ended ? c.room - 1 : c.room;
  unsigned long at = 0;
  if (r.minus && m > 0)
    buf[at++] = '-';
  memcpy(buf + at, src + r.from, m - at);
  if (pad)
    memset(buf + m, ' ', c.room - m);
  else if (ended)
    buf[m] = '\0';
  return m;
}

void put_length(DVCLNT_ARRAY_COLUMN &c, unsigned long row, unsigned long n)
{
  if (c.len_size == 4) {
    const unsigned int v = static_cast<unsigned int>(n);
    memcpy(row_at<char>(c.len, row, c.len_skip), &v, sizeof v);
  } else {
    const unsigned short v = static_cast<unsigned short>(n);
    memcpy(row_at<char>(c.len, row, c.len_skip), &v, sizeof v);
  }
}

// A row's indicator, placed length and return code, where the caller has
// arrays for them.
inline void put_row_state(DVCLNT_ARRAY_COLUMN &c, unsigned long row, short ind,
                          unsigned long placed, unsigned short code)
{
  if (c.ind != nullptr)
    *row_at<short>(c.ind, row, c.ind_skip) = ind;
  if (c.len != nullptr)
    put_length(c, row, placed);
  if (c.code != nullptr)
    *row_at<unsigned short>(c.code, row, c.code_skip) = code;
}

// Whether v, read unsigned when is_unsigned, fits a signed integer of
// width bytes.
inline bool fits_signed(long long v, bool is_unsigned, unsigned long width)
{
  const unsigned long long uv = static_cast<unsigned long long>(v);
  switch (width) {
  case 1: return is_unsigned ? uv <= INT8_MAX : v >= INT8_MIN && v <= INT8_MAX;
  case 2: return is_unsigned ? uv <= INT16_MAX : v >= INT16_MIN && v <= INT16_MAX;
  case 4: return is_unsigned ? uv <= INT32_MAX : v >= INT32_MIN && v <= INT32_MAX;
  default: return !is_unsigned || uv <= static_cast<unsigned long long>(INT64_MAX);
  }
}

// The little-endian integer of width bytes at p, widened.
inline long long wire_integer(const unsigned char *p, unsigned int width, bool is_unsigned)
{
  switch (width) {
  case 1: return is_unsigned ? static_cast<long long>(p[0]) : static_cast<int8_t>(p[0]);
  case 2: {
    uint16_t v;
    memcpy(&v, p, 2);
    return is_unsigned ? static_cast<long long>(v) : static_cast<int16_t>(v);
  }
  case 4: {
    uint32_t v;
    memcpy(&v, p, 4);
    return is_unsigned ? static_cast<long long>(v) : static_cast<int32_t>(v);
  }
  default: {
    long long v;
    memcpy(&v, p, 8);
    return v;
  }
  }
}

// Whether the double v is placed as it is into room bytes (4: a float):
// a finite value within the float range (or zero).  Others go to put.
inline bool float_fits(double v, unsigned long room)
{
  if (!std::isfinite(v))
    return false;
  const double mag = std::fabs(v);
  return room == 8 || v == 0.0 || (mag <= FLT_MAX && mag >= FLT_MIN);
}

// The binary protocol's date and time at p (a length byte, then year,
// month, day, hour, minute, second and microseconds as far as it goes);
// false when it runs past end.
inline bool wire_time(const unsigned char *&p, const unsigned char *end, unsigned int time_type,
                      MYSQL_TIME *t)
{
  if (p >= end)
    return false;
  const unsigned int n = p[0];
  if ((n != 0 && n != 4 && n != 7 && n != 11) || static_cast<size_t>(end - p) < 1u + n)
    return false;
  const unsigned char *v = p + 1;
  memset(t, 0, sizeof *t);
  t->time_type = static_cast<int>(time_type);
  if (n >= 4) {
    t->year = static_cast<unsigned int>(v[0] | v[1] << 8);
    t->month = v[2];
    t->day = v[3];
  }
  if (n >= 7) {
    t->hour = v[4];
    t->minute = v[5];
    t->second = v[6];
  }
  if (n == 11)
    t->second_part = static_cast<unsigned long>(v[7] | v[8] << 8 | v[9] << 16) |
                     static_cast<unsigned long>(v[10]) << 24;
  p += 1 + n;
  return true;
}

// Hands the value at src to the column's put; false (the row marked as a
// fault, nothing placed) when put is missing or could not place it.
bool hand_to_put(ArraySink &k, DVCLNT_ARRAY_COLUMN &c, unsigned long row, const char *src,
                 unsigned long n, unsigned long *actual, unsigned long *placed)
{
  if (c.put != nullptr && c.put(c.put_ctx, row, src, n, actual, placed) == 0)
    return true;
  put_row_state(c, row, 0, 0, 0);
  c.mark = DVCLNT_ARRAY_FAULT;
  k.attention = true;
  return false;
}

// Hands the decimal at src to the column's put: as NUMBER text (NUL-ended),
// or as the server sent it.  As hand_to_put.
bool put_number(ArraySink &k, DVCLNT_ARRAY_COLUMN &c, unsigned long row, const char *src,
                unsigned long n, unsigned int decimals, unsigned long *actual,
                unsigned long *placed)
{
  if (c.as_sent)
    return hand_to_put(k, c, row, src, n, actual, placed);
  const NumberRun r = number_run(src, n, decimals);
  std::string text;
  if (r.minus)
    text += '-';
  text.append(src + r.from, r.to - r.from);
  return hand_to_put(k, c, row, text.c_str(), text.size(), actual, placed);
}

}  // namespace

bool array_column_op(const ColSpec &col, const DVCLNT_ARRAY_COLUMN &c, ArraySink::Col &out)
{
  if (c.buffer == nullptr || (c.shape != DVCLNT_ARRAY_PUT && c.room == 0) ||
      (c.len != nullptr && c.len_size != 2 && c.len_size != 4))
    return false;
  out.c = const_cast<DVCLNT_ARRAY_COLUMN *>(&c);
  out.decimals = col.decimals;
  switch (c.shape) {
  case DVCLNT_ARRAY_INT:
    // The wire's little-endian integer of the column's own width, as a
    // signed integer of room bytes.
    if (col.kind != Kind::Int || col.native || col.server_type == MYSQL_TYPE_YEAR ||
        int_width(col.server_type) == 0)
      return false;
    out.op = c.room == int_width(col.server_type) && !col.is_unsigned ? ArraySink::Op::Int
                                                                       : ArraySink::Op::IntWiden;
    out.width = static_cast<unsigned char>(int_width(col.server_type));
    out.is_unsigned = col.is_unsigned;
    return c.room == 1 || c.room == 2 || c.room == 4 || c.room == 8;
  case DVCLNT_ARRAY_FLOAT:
    // The wire's float or double.
    if (col.native || (col.kind != Kind::Float && col.kind != Kind::Double) ||
        (col.server_type != MYSQL_TYPE_FLOAT && col.server_type != MYSQL_TYPE_DOUBLE))
      return false;
    out.op = ArraySink::Op::Float;
    out.width = col.server_type == MYSQL_TYPE_FLOAT ? 4 : 8;
    return c.room == 4 || c.room == 8;
  case DVCLNT_ARRAY_TIME:
    // The wire's date and time, handed to put as a MYSQL_TIME.
    out.op = ArraySink::Op::Time;
    out.width = col.server_type == MYSQL_TYPE_DATETIME ? 1 : 0;  // a datetime, a date
    return c.put != nullptr && !col.native && col.kind == Kind::Time &&
           (col.server_type == MYSQL_TYPE_DATETIME || col.server_type == MYSQL_TYPE_DATE ||
            col.server_type == MYSQL_TYPE_NEWDATE);
  case DVCLNT_ARRAY_PUT:
    // Decimals, handed over as NUMBER text.
    out.op = ArraySink::Op::Number;
    return c.put != nullptr && !col.native && col.kind == Kind::Decimal &&
           (col.server_type == MYSQL_TYPE_DECIMAL || col.server_type == MYSQL_TYPE_NEWDECIMAL);
  case DVCLNT_ARRAY_BYTES:
    // Characters as the wire has them, as many as fit.
    out.op = ArraySink::Op::Text;
    return !col.native && col.kind == Kind::Text &&
           (col.server_type == MYSQL_TYPE_VARCHAR || col.server_type == MYSQL_TYPE_VAR_STRING ||
            col.server_type == MYSQL_TYPE_STRING || col.server_type == MYSQL_TYPE_ENUM ||
            col.server_type == MYSQL_TYPE_SET);
  case DVCLNT_ARRAY_STRING:
  case DVCLNT_ARRAY_VARCHAR:
  case DVCLNT_ARRAY_CHAR:
    // Characters as the wire has them (length-encoded).
    if (col.native)
      return false;
    switch (col.server_type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
      out.op = ArraySink::Op::Text;
      return col.kind == Kind::Text;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      out.op = ArraySink::Op::Number;
      return col.kind == Kind::Decimal;
    default:
      return false;
    }
  default:
    return false;
  }
}

namespace {

// Column col's value of array row k.row: NULL, or the bytes at *value,
// which moves past them.  false when the value runs past end.
inline bool take_value(ArraySink &k, const ArraySink::Col &col, const unsigned char **value,
                       const unsigned char *end)
{
  DVCLNT_ARRAY_COLUMN &c = *col.c;
  const unsigned long row = k.row;
  char *buf = c.buffer + row * c.skip;
  if (value == nullptr) {
    put_row_state(c, row, -1, 0, kCodeNull);
    if (c.ind == nullptr) {
      c.mark = DVCLNT_ARRAY_NULL_UNREPORTED;
      k.attention = true;
    }
    if (c.shape == DVCLNT_ARRAY_STRING)
      buf[0] = '\0';
    else if (c.shape == DVCLNT_ARRAY_CHAR || c.shape == DVCLNT_ARRAY_BYTES)
      memset(buf, ' ', c.room);
    return true;
  }
  const unsigned char *p = *value;
  unsigned long actual;
  unsigned long placed;
  switch (col.op) {
  case ArraySink::Op::Int:
    if (static_cast<unsigned long>(end - p) < c.room)
      return false;
    memcpy(buf, p, c.room);
    *value = p + c.room;
    actual = placed = c.room;
    break;
  case ArraySink::Op::IntWiden: {
    if (static_cast<unsigned long>(end - p) < col.width)
      return false;
    *value = p + col.width;
    const long long v = wire_integer(p, col.width, col.is_unsigned);
    if (fits_signed(v, col.is_unsigned, c.room)) {
      const long long le = v;  // little-endian: the low room bytes
      memcpy(buf, &le, c.room);
      actual = placed = c.room;
    } else if (!hand_to_put(k, c, row, reinterpret_cast<const char *>(p), col.width, &actual,
                            &placed)) {
      return true;
    }
    break;
  }
  case ArraySink::Op::Float: {
    if (static_cast<unsigned long>(end - p) < col.width)
      return false;
    *value = p + col.width;
    double v;
    if (col.width == 4) {
      float f;
      memcpy(&f, p, 4);
      v = f;
    } else {
      memcpy(&v, p, 8);
    }
    if (float_fits(v, c.room)) {
      if (c.room == 8) {
        memcpy(buf, &v, 8);
      } else {
        const float f = static_cast<float>(v);
        memcpy(buf, &f, 4);
      }
      actual = placed = c.room;
    } else if (!hand_to_put(k, c, row, reinterpret_cast<const char *>(p), col.width, &actual,
                            &placed)) {
      return true;
    }
    break;
  }
  case ArraySink::Op::Time: {
    MYSQL_TIME t;
    if (!wire_time(p, end, col.width, &t))
      return false;
    *value = p;
    if (!hand_to_put(k, c, row, reinterpret_cast<const char *>(&t), sizeof t, &actual, &placed))
      return true;
    break;
  }
  case ArraySink::Op::Text: {
    unsigned long n;
    if (!wire_length(p, end, &n))
      return false;
    *value = p + n;
    NumberRun whole;
    whole.to = n;
    actual = n;
    placed = place(c, buf, whole, reinterpret_cast<const char *>(p));
    break;
  }
  case ArraySink::Op::Number:
  default: {
    unsigned long n;
    if (!wire_length(p, end, &n))
      return false;
    *value = p + n;
    if (c.shape == DVCLNT_ARRAY_PUT) {
      if (!put_number(k, c, row, reinterpret_cast<const char *>(p), n, col.decimals, &actual,
                      &placed))
        return true;
    } else {
      const NumberRun r = number_run(reinterpret_cast<const char *>(p), n, col.decimals);
      actual = r.length();
      placed = place(c, buf, r, reinterpret_cast<const char *>(p));
    }
    break;
  }
  }
  const bool cut = placed < actual;
  put_row_state(c, row,
                cut ? (actual <= 32767 ? static_cast<short>(actual) : static_cast<short>(-2)) : 0,
                placed, cut ? kCodeCut : 0);
  if (cut) {
    c.mark = DVCLNT_ARRAY_CUT;
    c.actual = actual;
    c.placed = placed;
    k.attention = true;
  }
  return true;
}

}  // namespace

int take_array_row(void *sink, const unsigned char *row, unsigned long length)
{
  ArraySink &k = *static_cast<ArraySink *>(sink);
  // A header byte, then the NULL bitmap (two reserved bits first).
  const unsigned char *end = row + length;
  const size_t ncols = k.cols.size();
  if (length < 1 + (ncols + 9) / 8) {
    k.malformed = true;
    return 1;
  }
  const unsigned char *nulls = row + 1;
  const unsigned char *p = nulls + (ncols + 9) / 8;
  for (size_t i = 0; i < ncols; ++i) {
    const size_t bit = i + 2;
    const bool null = (nulls[bit >> 3] & (1u << (bit & 7))) != 0;
    if (!take_value(k, k.cols[i], null ? nullptr : &p, end)) {
      k.malformed = true;
      return 1;
    }
  }
  ++k.row;
  return k.attention ? 1 : 0;
}

/* ---- rows held as the wire sent them ---- */

int WireRows::take(void *self, const unsigned char *row, unsigned long length)
{
  WireRows &w = *static_cast<WireRows *>(self);
  constexpr size_t kBlock = 64 * 1024;
  const size_t need = 4 + static_cast<size_t>(length);
  if (w.blocks_.empty() || w.blocks_.back().size - w.blocks_.back().used < need) {
    Block b;
    b.size = need > kBlock ? need : kBlock;
    b.p.reset(new unsigned char[b.size]);
    w.blocks_.push_back(std::move(b));
  }
  Block &b = w.blocks_.back();
  const uint32_t n = static_cast<uint32_t>(length);
  memcpy(b.p.get() + b.used, &n, 4);
  memcpy(b.p.get() + b.used + 4, row, length);
  b.used += need;
  ++w.count_;
  return 0;
}

bool WireRows::next(const unsigned char **row, unsigned long *length)
{
  while (at_block_ < blocks_.size() && at_ >= blocks_[at_block_].used) {
    ++at_block_;
    at_ = 0;
  }
  if (at_block_ >= blocks_.size())
    return false;
  const Block &b = blocks_[at_block_];
  uint32_t n;
  memcpy(&n, b.p.get() + at_, 4);
  *row = b.p.get() + at_ + 4;
  *length = n;
  at_ += 4 + static_cast<size_t>(n);
  return true;
}

namespace {

// Whether a column's value is read from its wire form here as the engine
// would give it to the cell (see classify_column).
bool wire_viewable(const ColSpec &c)
{
  if (c.native)
    return false;
  switch (c.kind) {
  case Kind::Int: return c.server_type != MYSQL_TYPE_YEAR && int_width(c.server_type) != 0;
  case Kind::Float: return c.server_type == MYSQL_TYPE_FLOAT;
  case Kind::Double: return c.server_type == MYSQL_TYPE_DOUBLE;
  case Kind::Decimal:
    return c.server_type == MYSQL_TYPE_DECIMAL || c.server_type == MYSQL_TYPE_NEWDECIMAL;
  case Kind::Time:
    return c.server_type == MYSQL_TYPE_DATE || c.server_type == MYSQL_TYPE_NEWDATE ||
           c.server_type == MYSQL_TYPE_DATETIME || c.server_type == MYSQL_TYPE_TIMESTAMP;
  case Kind::Text:
  case Kind::Binary:
    switch (c.server_type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB: return true;
    default: return false;
    }
  default: return false;
  }
}

}  // namespace

bool held_as_wire(const Meta &meta)
{
  for (const ColSpec &c : meta.cols)
    if (!wire_viewable(c))
      return false;
  return true;
}

bool view_wire_row(const Meta &meta, const unsigned char *row, unsigned long length,
                   std::vector<Cell> &cells)
{
  const size_t ncols = meta.cols.size();
  const unsigned char *end = row + length;
  if (cells.size() != ncols || length < 1 + (ncols + 9) / 8)
    return false;
  const unsigned char *nulls = row + 1;
  const unsigned char *p = nulls + (ncols + 9) / 8;
  for (size_t i = 0; i < ncols; ++i) {
    const ColSpec &col = meta.cols[i];
    Cell &c = cells[i];
    c.shaped_for = -1;
    const size_t bit = i + 2;
    c.vnull = (nulls[bit >> 3] & (1u << (bit & 7))) != 0;
    c.vptr = c.buf.data();
    c.vlen = kind_fixed_size(col.kind);
    if (c.vnull)
      continue;
    if (c.buf.size() < c.vlen)
      c.buf.resize(c.vlen);
    switch (col.kind) {
    case Kind::Int: {
      const unsigned int width = int_width(col.server_type);
      if (static_cast<size_t>(end - p) < width)
        return false;
      const long long v = wire_integer(p, width, col.is_unsigned);
      memcpy(c.buf.data(), &v, 8);
      p += width;
      break;
    }
    case Kind::Float:
    case Kind::Double:
      if (static_cast<size_t>(end - p) < c.vlen)
        return false;
      memcpy(c.buf.data(), p, c.vlen);
      p += c.vlen;
      break;
    case Kind::Time: {
      MYSQL_TIME t;
      const bool date = col.server_type == MYSQL_TYPE_DATE || col.server_type == MYSQL_TYPE_NEWDATE;
      if (!wire_time(p, end, date ? 0 : 1, &t))
        return false;
      memcpy(c.buf.data(), &t, sizeof t);
      break;
    }
    default: {
      unsigned long n;
      if (!wire_length(p, end, &n))
        return false;
      if (col.kind == Kind::Decimal) {
        if (c.buf.size() < n)
          c.buf.resize(n);
        memcpy(c.buf.data(), p, n);
        c.vptr = c.buf.data();
        c.vlen = oracle_number_text(c.buf.data(), n, col.decimals);
      } else {
        c.vptr = reinterpret_cast<const char *>(p);
        c.vlen = n;
      }
      p += n;
      break;
    }
    }
  }
  return true;
}

}  // namespace dvclnt
