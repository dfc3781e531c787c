// The bind record (handle type 5), the callback record of a dynamic bind
// or define, and the allocation and free of bind and define handles (the
// define record is in oci_define_handle.h).
#ifndef OCI_BIND_HANDLE_H
#define OCI_BIND_HANDLE_H

#include "core/oci_handle.h"

struct DVCIObjectInfo;  // named-type data of a bind or define
struct DVCIBindType;    // bind value entry (oci_bind_table.h)

/* ---- bind (type 5) and define (type 6) ------------------------------------------------------ */

typedef sb4 (*DVCIInBindCallback)(void *ictxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                  ub4 *alenp, ub1 *piecep, void **indp);
typedef sb4 (*DVCIOutBindCallback)(void *octxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                   ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);
typedef sb4 (*DVCIDefineCallback)(void *octxp, OCIDefine *defnp, ub4 iter, void **bufpp,
                                  ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);

// Declared result-array record of a dynamic bind; nothing fills it.
struct return_bind_arr {
  void *buffer;
  ub4 size;
};

// Callback record of a bind or define made dynamic (dvci_malloc, tag
// "DVCIDynamicInfo"); released by DVCIDynamicInfoRelease.
struct DVCIDynamicInfo {
  DVCIInBindCallback icbfp;
  DVCIOutBindCallback ocbfp;
  DVCIDefineCallback deffp;
  void *ictxp;
  void *octxp;
  OCIBind *bindhp;
  OCIDefine *defnp;
  ub4 cur_rows_numbers;  // rows the current RETURNING iteration returned
  void *sendbuf;  // dvci_malloc
  void *indpbuf;  // dvci_malloc
  void *alenbuf;  // dvci_malloc: ub4 per row, the lengths of a PL/SQL table's elements
  ub4 sendbuf_stride;  // bytes per row of sendbuf
  ub1 out_piece;       // piece code handed to the out-callback (oci_piece.h)
  void *recvbuf;  // dvci_malloc
  return_bind_arr resarr;
  boolean is_stream;
};

// Room for a bind name as the caller gave it: at most 151 characters.
#define DVCI_BIND_NAME_SIZE 152

struct OCIBindVarInfo {
  ub4 position;
  OraText *placeholder;  // binds by name: placeholder_copy, else NULL
  sb4 placeh_len;
  OCITypeParamMode param_mode;
  void *valuep;
  void *tmp_valuep;  // dvci_malloc scratch
  ub4 tmp_value_len;
  OCIIOV *iovp;
  unsigned long length;
  sb4 value_sz;
  ub2 dty;
  void *indp;
  ub2 *alenp;
  ub2 *rcodep;
  ub4 maxarr_len;
  ub4 *curelep;
  ub4 mode;
  ub1 piece_type;
  boolean bind_piece_has_done;
  boolean bind_piece_is_cur;
  sb4 max_value_sz;
  sb4 piece_alen_sum;
  ub1 alen_size;  // bytes per element of alenp: 2, or 4 for the "2" bind calls (0 reads as 2)
  // Copy of the name a bind by name was made with (placeholder points here).
  OraText placeholder_copy[DVCI_BIND_NAME_SIZE];
};

struct OCIBind : OCIHandle {
  ub4 pvskip;
  ub4 indskip;
  ub4 alskip;
  ub4 rcskip;
  sb4 maxdata_size;
  ub1 charset_form;  // 1 at allocation
  // 0 until the application sets one; OCIAttrGet then reports the id
  // the data is in by default (the environment's, its national set's for
  // SQLCS_NCHAR).
  ub2 charset_id;
  // Character data of this bind is UTF-16 (oci_utf16_data.h): its
  // environment is a UTF-16 one, the application set a UTF-16
  // OCI_ATTR_CHARSET_ID itself (utf16_id), or the form is SQLCS_NCHAR
  // under a UTF-16 national character set.  Settled at bind and attribute
  // time.  Both hold a utf16::Order: 0 none, 1 the machine's byte order,
  // 2 the other one.
  ub1 utf16;
  ub1 utf16_id;
  sb1 isComplex;
  OCIBindVarInfo var_info;
  DVCIDynamicInfo *dynamic_info;
  DVCIObjectInfo *object_info;  // dvci_malloc
  OCIStmt *stmtp;
  // Entry of the bind's type, resolved at its first execute (oci_bind_table.h);
  // resolved again when the type changes.
  const DVCIBindType *bind_type;
};

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCIDefineHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIBindHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCIDefineHandleFree(void *hndlp);
sword OCIBindHandleFree(void *hndlp);

// Releases the callback record of a bind (5) or define (6); other types
// and NULL do nothing.
void DVCIDynamicInfoRelease(void *hndlp, ub4 type);

}  // extern "C"

namespace dvoci::piece {

// True when bind b's value of this execution travels in pieces
// (mysql_stmt_send_piece_data): data at execute, supplied through
// OCIStmtSetPieceInfo, or by an in-callback for a streamed type that is
// not a reference.  Other data-at-execute binds go as ordinary values
// from their callback caches.
//   (oci_piece.cpp)
bool travels_in_pieces(const OCIBind &b) noexcept;

}  // namespace dvoci::piece

#endif
