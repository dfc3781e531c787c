// Binds and defines: where a prepared statement's input values come from
// and where its result columns go.  The calls only record pointers, sizes
// and modes on bind and define handles owned by the statement; nothing is
// read from the application's buffers here.
//
// Length arrays: the original calls take 16-bit actual / returned lengths,
// the "2" calls 32-bit ones.  The width is kept on the handle (alen_size,
// rlen_size); every reader and writer of those arrays goes through the
// accessors below.
#ifndef OCI_BIND_H
#define OCI_BIND_H

#include <string.h>

#include <string>

#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"

namespace dvoci {
namespace bind {

// What one bind records (the arguments of OCIBindByPos / OCIBindByName).
struct Args {
  void *valuep = nullptr;
  sb4 value_sz = 0;
  sb8 given_sz = 0;  // the size as the caller gave it (the "2" calls: 64 bits)
  ub2 dty = 0;
  void *indp = nullptr;
  void *alenp = nullptr;  // ub2 or ub4 elements, by alen_size
  ub1 alen_size = 2;
  ub2 *rcodep = nullptr;
  ub4 maxarr_len = 0;
  ub4 *curelep = nullptr;
  ub4 mode = 0;
};

// The settings an existing bind was made with.
Args args_of(const OCIBind &b) noexcept;

// by_pos()
//   Binds one position (1-based) of a prepared statement.
//   Returns: OCI_SUCCESS or OCI_ERROR (01036, 03115, allocation failure).
//   Lock: caller holds the statement's mtx (threaded).
sword by_pos(OCIStmt &s, OCIError *errhp, ub4 position, const Args &a, OCIBind **bindp);

// by_name()
//   Binds every occurrence of a placeholder name (only the first in a
//   BEGIN or DECLARE block).  *bindp gets the handle of the last position
//   bound: the first occurrence when the name occurs once or in a block,
//   else the second.
//   Returns: OCI_SUCCESS or OCI_ERROR (02005, 03115, 01036, allocation).
//   Lock: caller holds the statement's mtx; map_mtx is taken here.
sword by_name(OCIStmt &s, OCIError *errhp, const OraText *name, sb4 name_len, const Args &a,
              OCIBind **bindp);

// What one define records (the arguments of OCIDefineByPos).
struct DefineArgs {
  void *valuep = nullptr;
  sb4 value_sz = 0;
  sb8 given_sz = 0;  // the size as the caller gave it (the "2" calls: 64 bits)
  ub2 dty = 0;
  void *indp = nullptr;
  void *rlenp = nullptr;  // ub2 or ub4 elements, by rlen_size
  ub1 rlen_size = 2;
  ub2 *rcodep = nullptr;
  ub4 mode = 0;
};

// define_pos()
//   Defines one result column (position 0: the implicit ROWID column, only
//   after OCI_ATTR_FETCH_ROWID was set).
//   Returns: OCI_SUCCESS or OCI_ERROR (602, 24424, allocation failure).
//   Lock: caller holds the statement's mtx.
sword define_pos(OCIStmt &s, OCIError *errhp, ub4 position, const DefineArgs &a, OCIDefine **defnp);

// The arguments of an OCIDefineByPos call (rlen_size 2) or an
// OCIDefineByPos2 call (rlen_size 4, a 64-bit value size).
DefineArgs define_args(void *valuep, sb8 value_sz, ub2 dty, void *indp, void *rlenp,
                       ub1 rlen_size, ub2 *rcodep, ub4 mode) noexcept;

// define_locked()
//   A define the library makes itself on a statement it works on (the OUT
//   values of a call or block, the per-row error columns): define_pos
//   under the statement's mtx, which the caller does not hold.
sword define_locked(OCIStmt &s, OCIError *errhp, ub4 position, const DefineArgs &a,
                    OCIDefine **defnp);

// define_array_of_struct()
//   OCIDefineArrayOfStruct's work: sets the element distances of a define.
//   Lock: caller holds the define's mtx.
void define_array_of_struct(OCIDefine &d, ub4 pvskip, ub4 indskip, ub4 rlskip,
                            ub4 rcskip) noexcept;

/* ---- length arrays ---- */

// Element `row` of a length array whose elements lie `skip` bytes apart,
// read or written as `width` (2 or 4) bytes; the element need not be
// aligned (arrays of structs).
inline ub4 length_get(const void *base, ub4 skip, ub4 row, ub1 width) noexcept
{
  const char *p = static_cast<const char *>(base) + static_cast<size_t>(row) * skip;
  if (width == 4) {
    ub4 v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  ub2 v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void length_put(void *base, ub4 skip, ub4 row, ub1 width, ub4 len) noexcept
{
  char *p = static_cast<char *>(base) + static_cast<size_t>(row) * skip;
  if (width == 4) {
    memcpy(p, &len, sizeof len);
  } else {
    ub2 v = static_cast<ub2>(len);
    memcpy(p, &v, sizeof v);
  }
}

// Actual length of row `row` of a bind; 0 when the bind has no length array.
inline ub4 bind_alen(const OCIBind &b, ub4 row) noexcept
{
  const OCIBindVarInfo &vi = b.var_info;
  return vi.alenp != nullptr ? length_get(vi.alenp, b.alskip, row, vi.alen_size) : 0;
}

// value_fits()
//   Checks the length the application claims for one value against the
//   bind's buffer of value_sz bytes, before a byte of the value is read:
//   an actual-length entry (has_alen; len is that entry) above value_sz,
//   or a length prefix (VCS and VBI 2 bytes, LVB 4) claiming more than the
//   bytes after it, records 01458 and gives false.  Descriptor types,
//   whose value is a pointer, are not read by length.  One compare for a
//   value that fits.
bool value_fits(const OCIBind &b, const ub1 *value, ub4 len, bool has_alen,
                OCIError *errhp) noexcept;

// OutInput
//   An OUT bind's value goes to the server too, in case the routine now
//   takes that argument as input; but what an application leaves in an
//   OUT-only buffer need not be a value at all (an uninitialised NUMBER,
//   a text without its NUL).  Made before a value of bind b of statement s
//   is read, it keeps errhp's record when b may be an OUT argument (a
//   PL/SQL block's or CALL's bind); forgive(), after the value was
//   refused, answers whether b is an OUT argument only (its direction
//   asked of the client library when not known yet) and then puts the
//   record back: the value goes as NULL, which the routine never reads.
//   For any other bind the refusal stands.
class OutInput
{
public:
  OutInput(const OCIStmt &s, const OCIBind &b, OCIError *errhp);
  bool forgive() noexcept;

private:
  const OCIStmt &s_;
  const OCIBind &b_;
  OCIError *err_ = nullptr;
  sb4 code_ = 0;
  std::string message_;
};

// Stores the returned length of row `row` of a bind (OUT values); nothing
// when the bind has no length array.  16-bit arrays keep the low 16 bits.
inline void bind_set_alen(OCIBind &b, ub4 row, ub4 len) noexcept
{
  OCIBindVarInfo &vi = b.var_info;
  if (vi.alenp != nullptr)
    length_put(vi.alenp, b.alskip, row, vi.alen_size, len);
}

// Returned length of row `row` of a define; 0 without a length array.
inline ub4 define_rlen(const OCIDefine &d, ub4 row) noexcept
{
  const OCIDefineVarInfo &vi = d.var_info;
  return vi.rlenp != nullptr ? length_get(vi.rlenp, vi.rlskip, row, vi.rlen_size) : 0;
}

// Stores the returned length of row `row` of a define (see bind_set_alen).
inline void define_set_rlen(OCIDefine &d, ub4 row, ub4 len) noexcept
{
  OCIDefineVarInfo &vi = d.var_info;
  if (vi.rlenp != nullptr)
    length_put(vi.rlenp, vi.rlskip, row, vi.rlen_size, len);
}

}  // namespace bind
}  // namespace dvoci

extern "C" {

// Binds each unbound position whose name occurred at an earlier, bound
// position with that position's settings, in position order, stopping at
// the first unbound position it cannot bind so.  Always 0.
int CheckBindSamePlaceHolder(OCIStmt *stmtp, OCIError *errhp);

}  // extern "C"

#endif
