// Character data of binds and defines in UTF-16: the decision and the
// input reader (see oci_utf16_data.h; the output writer and the column
// converters are oci_convert_utf16.cpp).
#include "statements/oci_utf16_data.h"

#include <string.h>

#include <algorithm>

#include "base/oci_utils.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "statements/oci_stmt.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace utf16data {

namespace {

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
    const Prefixed w = read_prefixed(v, dty == SQLT_LVC ? 4 : 2);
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
          read_at<sb2>(vi.indp, static_cast<size_t>(row) * b.indskip) == -1)
        continue;
      ub4 len = vi.value_sz < 0 ? 0 : static_cast<ub4>(vi.value_sz);
      if (vi.alenp != nullptr && !terminated) {
        const size_t off = static_cast<size_t>(row) * b.alskip;
        len = vi.alen_size == 4 ? read_at<ub4>(vi.alenp, off)
                                : read_at<ub2>(vi.alenp, off);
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

size_t piece_cut(const char *text, size_t n, size_t *missing) noexcept
{
  return utf16::utf8_cut(text, n, missing);
}

size_t piece_span(const char *text, size_t n, size_t placed) noexcept
{
  return utf16::utf8_span(text, n, placed);
}

}  // namespace utf16data
}  // namespace dvoci
