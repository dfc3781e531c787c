// The define record (handle type 6).
#ifndef OCI_DEFINE_HANDLE_H
#define OCI_DEFINE_HANDLE_H

#include "core/oci_handle.h"

struct DVCIDynamicInfo;  // callback record (oci_bind_handle.h)
struct DVCIObjectInfo;   // named-type data of a bind or define
struct DVCIConverter;    // column converter entry (oci_convert.h)

/* ---- define (type 6) ------------------------------------------------------------------------------- */

struct OCIDefineVarInfo {
  ub4 position;
  void *valuep;
  void *tmp_valuep;  // dvci_malloc scratch
  OCIIOV *iovp;
  void *piece_valuep;
  void *piece_indp;
  ub4 tmp_value_len;
  unsigned long length;
  sb4 value_sz;
  ub2 dty;
  void *indp;
  ub2 *rlenp;
  ub2 *rcodep;
  ub4 mode;
  char is_null;
  ub4 pvskip;
  ub4 indskip;
  ub4 rlskip;
  ub4 rcskip;
  ub1 piece_type;
  boolean bind_piece_has_read;
  boolean bind_piece_read_is_cur;
  sb4 max_value_sz;
  sb4 piece_alen_sum;
  // UTF-16 pieces: the UTF-8 bytes read from the client library for the
  // running column but not yet placed (a character cut at the end of a
  // read, or one that did not fit the piece), placed first in the next.
  ub1 piece_carry[4];
  ub1 piece_carry_len;
  void *indp_default;
  ub2 *rlenp_default;
  ub2 *rcodep_default;
  ub1 rlen_size;  // bytes per element of rlenp: 2, or 4 for OCIDefineByPos2 (0 reads as 2)
};

struct OCIDefine : OCIHandle {
  OCIDefineVarInfo var_info;
  OCIStmt *stmtp;
  ub1 charset_form;
  ub2 charset_id;
  // Character data of this define is UTF-16 (see OCIBind::utf16).
  ub1 utf16;
  sb4 max_char_size;
  boolean lob_prefetch;
  ub4 lob_prefetch_size;
  ub4 position;
  DVCIDynamicInfo *dynamic_info;
  DVCIObjectInfo *object_info;  // dvci_malloc
  boolean is_returning_cache_error;
  // Column converter resolved at the first fetch (oci_convert.h), valid for
  // conv_key = (wire type << 16 | dty); resolved again when the key changes.
  const DVCIConverter *conv;
  ub4 conv_key;
  // A define made for the OUT value of a PL/SQL table bind: its return-code
  // pointer is the bind's ub4 current-element count (plarray_curelep, which
  // it matches while the define is used that way) and its arrays hold
  // plarray_max elements (the bind's maxarr_len).
  ub4 *plarray_curelep;
  ub4 plarray_max;
  // Collections spread over the array rows of a scalar define: the rows of
  // one fetch call follow one another, so row r's elements begin where row
  // r - 1's ended (spread_end, valid while spread_next_row == r).
  ub4 spread_next_row;
  ub8 spread_end;
  // A dynamic-fetch define whose buffer is a LOB locator: the wire value of
  // each row of the running fetch call, kept from the row fetch until the
  // locator handed out for the row is filled (oci_piece_read.cpp).
  void *kept_rows;  // dvci_malloc
};

namespace dvoci::piece {

// is_locator_define()
//   A dynamic-fetch define of a LOB locator type (CLOB, BLOB, BFILE):
//   its buffer, from the define callback or OCIStmtSetPieceInfo, is the
//   row's locator, filled as an ordinary locator define fills it; the
//   column's bytes are never streamed into it.
//   (oci_piece_read.cpp)
bool is_locator_define(const OCIDefineVarInfo &vi) noexcept;

}  // namespace dvoci::piece

#endif
