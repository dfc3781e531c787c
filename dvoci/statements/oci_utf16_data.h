// Character data of binds and defines in UTF-16.
//
// A character bind or define (CHR, STR, AFC, AVC, VCS, LVC, LNG, and
// number or date columns fetched as text) carries UTF-16 when its
// environment is a UTF-16 one, when the application set its
// OCI_ATTR_CHARSET_ID to a UTF-16 id itself, or when its form is
// SQLCS_NCHAR under a UTF-16 national character set.  Value sizes and lengths then count bytes, a
// STR value ends with a 2-byte NUL, and truncation cuts on a character
// boundary.  The connection keeps speaking UTF-8: this module converts
// every such value at the edge, on every road it takes (the bind roads of
// oci_bind_table, the column converters of oci_convert, which PL/SQL OUT
// values and RETURNING INTO values go through as well, and the pieces of
// dynamic-fetch defines, oci_piece_read).
//
// The application's UTF-16 may be in either byte order: OCI_ATTR_CHARSET_ID
// 1000 is the machine's, 2000 big-endian and 2002 little-endian, and the
// NCHAR form takes that of the national character set (oci_utf16.h).  The
// values are turned into the machine's order where they are read and back
// where they are written.
//
// Whether a bind or define carries UTF-16 is settled once (settle()), at
// bind, define and attribute time; the roads pick their UTF-16 leaf or
// converter from it when they resolve the bind's entry or the define's
// converter, so a value that is not UTF-16 meets no extra test per row.
#ifndef OCI_UTF16_DATA_H
#define OCI_UTF16_DATA_H

#include <stddef.h>

#include <string>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace utf16data {

// settle()
//   Decides whether the bind's (define's) character data is UTF-16, from
//   its environment, an OCI_UTF16ID the application set and its form; a
//   change drops the resolved bind entry (converter), so that the next
//   execute (fetch) resolves it again.
void settle(OCIBind &b) noexcept;
void settle(OCIDefine &d) noexcept;

// Character types whose values a UTF-16 bind or define carries as UTF-16.
constexpr bool is_text(ub2 dty) noexcept
{
  return dty == SQLT_CHR || dty == SQLT_STR || dty == SQLT_AFC || dty == SQLT_AVC ||
         dty == SQLT_VCS || dty == SQLT_LVC || dty == SQLT_LNG;
}

// Whether this bind's values of its type are UTF-16 text.
inline bool carries(const OCIBind &b) noexcept { return b.utf16 != 0 && is_text(b.var_info.dty); }
inline bool carries(const OCIDefine &d) noexcept
{
  return d.utf16 != 0 && is_text(d.var_info.dty);
}

// Whether this bind's (define's) UTF-16 units are in the byte order
// opposite to the machine's (its utf16 holds a utf16::Order).
inline bool swapped(const OCIBind &b) noexcept
{
  return b.utf16 == static_cast<ub1>(utf16::Order::swapped);
}
inline bool swapped(const OCIDefine &d) noexcept
{
  return d.utf16 == static_cast<ub1>(utf16::Order::swapped);
}

/* ---- input: a bound value into UTF-8 ---- */

enum class In : ub1 {
  text,    // out holds the value as UTF-8
  empty,   // no characters: the value goes as NULL
  bad,     // an odd byte count or an unpaired surrogate (29275)
  no_nul,  // STR / AVC without a 2-byte NUL within its length (01480)
};

// read_value()
//   The UTF-16 value of type dty at v: len bytes (the value size or the
//   actual length; for STR / AVC up to the 2-byte NUL within len; for VCS
//   and LVC the bytes their prefix counts).  CHR without an exact length
//   loses its trailing blanks.  swap: the units are in the byte order
//   opposite to the machine's.  out is replaced by the value as UTF-8.
In read_value(ub2 dty, const ub1 *v, ub4 len, bool exact_len, std::string &out, bool swap);

// Bytes of UTF-8 a UTF-16 value of value_sz bytes may take (the element
// roads' conversion area per value).
constexpr size_t max_utf8(sb4 value_sz) noexcept
{
  return value_sz > 0 ? (static_cast<size_t>(value_sz) / 2) * 3 + 8 : 8;
}

// A conversion buffer of the calling thread, reused by every value.
std::string &scratch();

// check_rows()
//   Reads every input row (rowoff..iters) of every UTF-16 bind of a
//   statement whose binds are all inputs (no PL/SQL block or CALL), so
//   that a value that is not UTF-16 is refused (29275) before any row
//   reaches the server.  RETURNING INTO binds, data at execute and I/O
//   vector binds are not read.  Returns: 0, or -1 (recorded).
sword check_rows(OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff);

/* ---- pieces: a character kept whole across the pieces of one value ---- */

// piece_cut()
//   Bytes at the end of a UTF-8 piece (n bytes) that begin a character the
//   piece does not finish (0 when it ends where a character ends): they
//   wait for the next piece.  *missing (when given) gets the bytes still
//   due for that character.
size_t piece_cut(const char *text, size_t n, size_t *missing = nullptr) noexcept;

// piece_span()
//   Bytes of a UTF-8 piece (n bytes) whose characters filled the first
//   `placed` bytes of a UTF-16 buffer: where the next piece begins.
size_t piece_span(const char *text, size_t n, size_t placed) noexcept;

/* ---- output: the converters of UTF-16 defines and their writer are
   declared with the converter family (oci_convert.h). ---- */

}  // namespace utf16data
}  // namespace dvoci

#endif
