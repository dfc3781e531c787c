// libdvclnt: column-wise array fetch.  Each row's values are decoded once,
// from the protocol's binary row, into the caller's array row: the value,
// its indicator, placed length and return code.
#include <string.h>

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
  const unsigned long m = n < c.room ? n : pad ? c.room : c.room - 1;
  unsigned long at = 0;
  if (r.minus && m > 0)
    buf[at++] = '-';
  memcpy(buf + at, src + r.from, m - at);
  if (pad)
    memset(buf + m, ' ', c.room - m);
  else
    buf[m] = '\0';
  return m;
}

// Hands the decimal at src to the column's put: as NUMBER text (NUL-ended),
// or as the server sent it.
int put_number(DVCLNT_ARRAY_COLUMN &c, unsigned long row, const char *src, unsigned long n,
               unsigned int decimals, unsigned long *actual, unsigned long *placed)
{
  if (c.as_sent)
    return c.put(c.put_ctx, row, src, n, actual, placed);
  const NumberRun r = number_run(src, n, decimals);
  std::string text;
  if (r.minus)
    text += '-';
  text.append(src + r.from, r.to - r.from);
  return c.put(c.put_ctx, row, text.c_str(), text.size(), actual, placed);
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
    // The wire's little-endian integer of the column's own width.
    if (col.kind != Kind::Int || col.is_unsigned || col.native)
      return false;
    switch (col.server_type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
      out.op = ArraySink::Op::Int;
      return c.room == int_width(col.server_type);
    default:
      return false;
    }
  case DVCLNT_ARRAY_PUT:
    // Decimals, handed over as NUMBER text.
    out.op = ArraySink::Op::Number;
    return c.put != nullptr && !col.native && col.kind == Kind::Decimal &&
           (col.server_type == MYSQL_TYPE_DECIMAL || col.server_type == MYSQL_TYPE_NEWDECIMAL);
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
    else if (c.shape == DVCLNT_ARRAY_CHAR)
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
      if (put_number(c, row, reinterpret_cast<const char *>(p), n, col.decimals, &actual,
                     &placed) != 0) {
        put_row_state(c, row, 0, 0, 0);
        c.mark = DVCLNT_ARRAY_FAULT;
        k.attention = true;
        return true;
      }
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

}  // namespace dvclnt
