// Character data of binds and defines in UTF-16: the decision and the
// input reader (see oci_utf16_data.h; the output writer and the column
// converters are oci_convert_utf16.cpp).
#include "oci_utf16_data.h"

#include <string.h>

#include <algorithm>

#include "oci_utils.h"
#include "oci_error.h"
#include "oci_handle.h"
#include "oci_log.h"
#include "oci_stmt.h"
#include "oci_utf16.h"

namespace dvoci {
namespace utf16data {

namespace {

// UTF-16 is chosen when the environment is UTF-16, when the caller set the UTF-16 id, or when a
// national-form value's environment marks its national character set as UTF-16; the null check
// guards only that last read.
bool wants_utf16(const OCIEnv *env, bool id_1000, ub1 form) noexcept
{
  return utf16_env(env) || id_1000 ||
         (form == SQLCS_NCHAR && env != nullptr && env->nchar_utf16 != 0);
}

// Reads one code unit in host byte order; memcpy is used because p may sit at an odd offset, where
// a ub2 load would be unaligned.
inline unsigned unit_at(const ub1 *p) noexcept
{
  ub2 u;
  memcpy(&u, p, 2);
  return u;
}

}  // namespace

// The cached bind_type is cleared only when the flag flips, so it is chosen again for the new
// encoding.
void settle(OCIBind &b) noexcept
{
  const ub1 u = wants_utf16(b.p_env, b.utf16_id != 0, b.charset_form) ? 1 : 0;
  if (u != b.utf16) {
    b.utf16 = u;
    b.bind_type = nullptr;
  }
}

void settle(OCIDefine &d) noexcept
{
  const ub1 u = wants_utf16(d.p_env, d.charset_id == OCI_UTF16ID, d.charset_form) ? 1 : 0;
  if (u != d.utf16) {
    d.utf16 = u;
    d.conv = nullptr;
  }
}

// One buffer per thread, reused by every check_rows call on that thread, so rows do not allocate a
// new string.
std::string &scratch()
{
  thread_local std::string buf;
  return buf;
}

In read_value(ub2 dty, const ub1 *v, ub4 len, bool exact_len, std::string &out)
{
  out.clear();
  const ub1 *p = v;
  size_t n = len;
  switch (dty) {
  case SQLT_STR:
  case SQLT_AVC: {
    // The text ends at the first 2-byte NUL within the value length.
    size_t i = 0;
    // Only even offsets are scanned. For bytes 41 00 00 00, i stops at 2 and n becomes 2; with n
    // of 5 the scan ends at i 4 and the result is no_nul.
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
    n = read_at<ub2>(v, 0);
    p = v + 2;
    break;
  case SQLT_LVC:
    n = read_at<ub4>(v, 0);
    p = v + 4;
    break;
  case SQLT_CHR:
    // Trailing spaces are trimmed only when the length is not exact: the six bytes of A, space,
    // space shrink to 2.
    if (!exact_len && n % 2 == 0)
      while (n >= 2 && unit_at(p + n - 2) == 0x20)
        n -= 2;
    break;
  default: break;
  }
  if (n % 2 != 0)
    return In::bad;
  if (n == 0)
    return In::empty;
  return utf16::to_utf8(p, n, out) ? In::text : In::bad;
}

sword check_rows(OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff)
{
  const bool query = s.oci_stmt_type == DVCI_STMT_SELECT;
  // A query checks only row 0; otherwise rows rowoff to iters-1 are checked, so iters 4 with
  // rowoff 1 gives rows 1, 2 and 3.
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
      // exact_len is true only when a row length came from alenp, and that turns off the SQLT_CHR
      // space trim.
      if (read_value(vi.dty, v, len, vi.alenp != nullptr && !terminated, out) == In::bad) {
        DVCI_LOG(LOG_LEVEL_ERROR, "bind position %u row %u is not UTF-16", (unsigned)(p + 1),
                 (unsigned)row);
        return refuse_utf16(errhp);
      }
    }
  }
  return OCI_SUCCESS;
}

}  // namespace utf16data
}  // namespace dvoci
