// The column converters of UTF-16 defines and their output writer: a
// fetched value made into UTF-8 text as the converter family makes it,
// then written as UTF-16 (the fetch side of oci_utf16_data.h).
#include <string.h>

#include <algorithm>
#include <string>

#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_utf16.h"
#include "statements/oci_utf16_data.h"

namespace dvoci {
namespace utf16data {

namespace {

using convert::Dest;
using convert::Fault;
using convert::Outcome;
using convert::Wire;
using convert::WireKind;

inline void put_unit(ub1 *p, unsigned u) noexcept
{
  const ub2 v = static_cast<ub2>(u);
  memcpy(p, &v, 2);
}

// Whether the define a value is written for takes its units in the order
// opposite to the machine's.
inline bool swapped(const Dest &d) noexcept
{
  return d.defn != nullptr && d.defn->utf16 == static_cast<ub1>(utf16::Order::swapped);
}

template <class T> void put_prefix(void *at, size_t v) noexcept
{
  const T n = static_cast<T>(v);
  memcpy(at, &n, sizeof n);
}

}  // namespace

namespace {

// put_text() in the machine's order.  *units_at, *units_len: where the
// units written (blanks included) lie in the buffer.
Outcome put_native(const char *s, size_t n, const Dest &d, size_t *units_at,
                   size_t *units_len) noexcept
{
  auto *out = static_cast<ub1 *>(d.buf);
  *units_at = 0;
  *units_len = 0;
  const size_t room = convert::room_of(d);
  size_t need = 0;
  size_t w = 0;
  if (d.whole) {
    // A piece of a dynamic fetch: its characters only (no NUL, length
    // prefix or blanks).
    w = utf16::from_utf8(s, n, out, room & ~static_cast<size_t>(1), &need);
    *units_len = w;
    return convert::done(static_cast<ub4>(need), static_cast<ub4>(w));
  }
  switch (d.dty) {
  case SQLT_STR:
  case SQLT_AVC:
    if (room < 2)
      return convert::done(static_cast<ub4>(utf16::size_of(s, n)), 0);
    w = utf16::from_utf8(s, n, out, (room - 2) & ~static_cast<size_t>(1), &need);
    out[w] = out[w + 1] = 0;
    *units_len = w;
    return convert::done(static_cast<ub4>(need), static_cast<ub4>(w));
  case SQLT_VCS:
  case SQLT_LVC: {
    const size_t prefix = d.dty == SQLT_VCS ? 2 : 4;
    if (room <= prefix)
      return convert::fail(Fault::invalid_length);
    w = utf16::from_utf8(s, n, out + prefix, (room - prefix) & ~static_cast<size_t>(1), &need);
    *units_at = prefix;
    *units_len = w;
    if (prefix == 2)
      put_prefix<ub2>(out, w);
    else
      put_prefix<ub4>(out, w);
    return convert::done(static_cast<ub4>(need + prefix), static_cast<ub4>(w + prefix));
  }
  default: {
    const size_t even = room & ~static_cast<size_t>(1);
    w = utf16::from_utf8(s, n, out, even, &need);
    *units_len = w;
    if (d.blank_pad && d.dty == SQLT_CHR) {
      for (size_t at = w; at < even; at += 2)
        put_unit(out + at, 0x20);
      *units_len = even;
    }
    return convert::done(static_cast<ub4>(need), static_cast<ub4>(w));
  }
  }
}

}  // namespace

Outcome put_text(const char *s, size_t n, const Dest &d) noexcept
{
  size_t at = 0, len = 0;
  const Outcome o = put_native(s, n, d, &at, &len);
  if (swapped(d) && len != 0)
    utf16::swap_units(static_cast<ub1 *>(d.buf) + at, len);
  return o;
}

namespace {

// to_utf16<K>()
//   A value of wire kind K into the UTF-16 character type of d: texts as
//   they come, other kinds as their UTF-8 converter into SQLT_CHR makes
//   the text (read whole), then written by put_text.
template <WireKind K> Outcome to_utf16(const Wire &w, const Dest &d) noexcept
{
  if (K == WireKind::text || K == WireKind::rowid)
    return put_text(w.data, w.length, d);
  static const convert::Leaf inner = convert::resolve(K, SQLT_CHR)->leaf;
  std::string &buf = scratch();
  size_t cap = std::max<size_t>(256, 2 * w.length + 16);
  for (int pass = 0; pass < 2; ++pass) {
    buf.resize(cap);
    Dest t = d;
    t.buf = &buf[0];
    t.size = static_cast<sb4>(cap);
    t.dty = SQLT_CHR;
    t.blank_pad = false;
    t.whole = d.whole;  // a piece of a dynamic fetch is text as it comes (a CLOB's too)
    const Outcome o = inner(w, t);
    if (o.fault != Fault::none)
      return o;
    if (o.copy_length >= o.actual_length)
      return put_text(buf.data(), o.copy_length, d);
    cap = o.actual_length;
  }
  return convert::fail(Fault::bad_value);
}

#define UTF16_CONVERTER(kind) {WireKind::kind, 0, to_utf16<WireKind::kind>, #kind "_to_utf16"}

const DVCIConverter kConverters[] = {
    UTF16_CONVERTER(number),   UTF16_CONVERTER(integer),  UTF16_CONVERTER(binary_float),
    UTF16_CONVERTER(text),     UTF16_CONVERTER(raw),      UTF16_CONVERTER(rowid),
    UTF16_CONVERTER(datetime), UTF16_CONVERTER(timestamp), UTF16_CONVERTER(interval),
    UTF16_CONVERTER(lob),
};

#undef UTF16_CONVERTER

}  // namespace

const DVCIConverter *converter(WireKind kind) noexcept
{
  for (const DVCIConverter &c : kConverters)
    if (c.kind == kind)
      return &c;
  return nullptr;
}

void null_value(const OCIDefine &d, void *buf) noexcept
{
  const OCIDefineVarInfo &vi = d.var_info;
  auto *out = static_cast<ub1 *>(buf);
  const size_t room = static_cast<size_t>(vi.value_sz);
  if (vi.dty == SQLT_CHR) {
    const unsigned blank = d.utf16 == static_cast<ub1>(utf16::Order::swapped) ? 0x2000 : 0x20;
    for (size_t at = 0; at + 1 < room; at += 2)
      put_unit(out + at, blank);
  } else if (vi.dty == SQLT_STR && room >= 2) {
    out[0] = out[1] = 0;
  }
}

}  // namespace utf16data
}  // namespace dvoci
