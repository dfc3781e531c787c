// Character data of binds and defines in UTF-16: the decision, the input
// reader, the output writer and the column converters (see
// oci_utf16_data.h).
#include "oci_utf16_data.h"

#include <string.h>

#include <algorithm>

#include "oci_bind_table.h"
#include "oci_error.h"
#include "oci_handle.h"
#include "oci_log.h"
#include "oci_stmt.h"
#include "oci_utf16.h"

namespace dvoci {
namespace utf16data {

namespace {

using convert::Dest;
using convert::Fault;
using convert::Outcome;
using convert::Wire;
using convert::WireKind;

// The order of a bind's or define's character data: that of a UTF-16 id
// the application set; else the machine's in a UTF-16 environment; else,
// for the NCHAR form, that of the national character set.
ub1 order_for(const OCIEnv *env, utf16::Order id_order, ub1 form) noexcept
{
  utf16::Order o = id_order;
  if (o == utf16::Order::none && utf16_env(env))
    o = utf16::Order::native;
  if (o == utf16::Order::none && form == SQLCS_NCHAR)
    o = nchar_order(env);
  return static_cast<ub1>(o);
}

// Whether the define a value is written for takes its units in the order
// opposite to the machine's.
inline bool swapped(const Dest &d) noexcept
{
  return d.defn != nullptr && d.defn->utf16 == static_cast<ub1>(utf16::Order::swapped);
}

// A conversion buffer for units turned into the machine's order.
std::string &turned()
{
  thread_local std::string buf;
  return buf;
}

inline unsigned unit_at(const ub1 *p) noexcept
{
  ub2 u;
  memcpy(&u, p, 2);
  return u;
}

inline void put_unit(ub1 *p, unsigned u) noexcept
{
  const ub2 v = static_cast<ub2>(u);
  memcpy(p, &v, 2);
}

template <class T> void put_prefix(void *at, size_t v) noexcept
{
  const T n = static_cast<T>(v);
  memcpy(at, &n, sizeof n);
}

}  // namespace

void settle(OCIBind &b) noexcept
{
  const ub1 u = order_for(b.p_env, static_cast<utf16::Order>(b.utf16_id), b.charset_form);
  if (u != b.utf16) {
    b.utf16 = u;
    b.bind_type = nullptr;
  }
}

void settle(OCIDefine &d) noexcept
{
  const ub1 u = order_for(d.p_env, utf16::order_of(d.charset_id), d.charset_form);
  if (u != d.utf16) {
    d.utf16 = u;
    d.conv = nullptr;
  }
}

std::string &scratch()
{
  thread_local std::string buf;
  return buf;
}

In read_value(ub2 dty, const ub1 *v, ub4 len, bool exact_len, std::string &out, bool swap)
{
  const unsigned blank = swap ? 0x2000 : 0x20;
  out.clear();
  const ub1 *p = v;
  size_t n = len;
  switch (dty) {
  case SQLT_STR:
  case SQLT_AVC: {
    // The text ends at the first 2-byte NUL within the value length.
    size_t i = 0;
    while (i + 1 < n && (p[i] != 0 || p[i + 1] != 0))
      i += 2;
    if (n < 2)
      return In::empty;
    if (i + 1 >= n)
      return In::no_nul;
    n = i;
    break;
  }
  case SQLT_VCS:
  case SQLT_LVC: {
    const bindtab::Prefixed w = bindtab::read_prefixed(v, dty == SQLT_LVC ? 4 : 2);
    n = w.count;
    p = w.bytes;
    break;
  }
  case SQLT_CHR:
    if (!exact_len && n % 2 == 0)
      while (n >= 2 && unit_at(p + n - 2) == blank)
        n -= 2;
    break;
  default: break;
  }
  if (n % 2 != 0)
    return In::bad;
  if (n == 0)
    return In::empty;
  if (swap) {
    std::string &t = turned();
    t.assign(reinterpret_cast<const char *>(p), n);
    utf16::swap_units(&t[0], n);
    return utf16::to_utf8(t.data(), n, out) ? In::text : In::bad;
  }
  return utf16::to_utf8(p, n, out) ? In::text : In::bad;
}

sword check_rows(OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff)
{
  const bool query = s.oci_stmt_type == DVCI_STMT_SELECT;
  const ub4 first = query ? 0 : rowoff;
  const ub4 end = query ? 1 : iters;
  std::string &out = scratch();
  for (ub4 p = 0; p < s.bind_var_size; ++p) {
    OCIBind *bp = s.binds.set_at(p);
    if (bp == nullptr || !carries(*bp))
      continue;
    const OCIBind &b = *bp;
    const OCIBindVarInfo &vi = b.var_info;
    if (vi.valuep == nullptr || b.dynamic_info != nullptr || stmt::is_returning_into(s, p) ||
        (vi.mode & (OCI_DATA_AT_EXEC | OCI_IOV)) != 0)
      continue;
    const bool terminated = vi.dty == SQLT_STR || vi.dty == SQLT_AVC;
    for (ub4 row = first; row < end; ++row) {
      if (vi.indp != nullptr &&
          bindtab::read_at<sb2>(vi.indp, static_cast<size_t>(row) * b.indskip) == -1)
        continue;
      ub4 len = vi.value_sz < 0 ? 0 : static_cast<ub4>(vi.value_sz);
      if (vi.alenp != nullptr && !terminated) {
        const size_t off = static_cast<size_t>(row) * b.alskip;
        len = vi.alen_size == 4 ? bindtab::read_at<ub4>(vi.alenp, off)
                                : bindtab::read_at<ub2>(vi.alenp, off);
      }
      const ub1 *v = static_cast<const ub1 *>(vi.valuep) + static_cast<size_t>(row) * b.pvskip;
      if (read_value(vi.dty, v, len, vi.alenp != nullptr && !terminated, out, swapped(b)) ==
          In::bad) {
        DVCI_LOG(LOG_LEVEL_ERROR, "bind position %u row %u is not UTF-16", (unsigned)(p + 1),
                 (unsigned)row);
        return refuse_utf16(errhp);
      }
    }
  }
  return OCI_SUCCESS;
}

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
