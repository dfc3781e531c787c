// The LOB locator (descriptor type 50).
#ifndef OCI_LOB_HANDLE_H
#define OCI_LOB_HANDLE_H

#include "core/oci_data_handle.h"

/* ---- LOB locator (type 50) ----------------------------------------------------------------------- */

struct OCILobLocator : OCIDataHandle {
  ub1 isInit;
  ub1 csfrm;
  ub2 csid;
  ub2 dty;  // 112 CLOB, 113 BLOB (113 at allocation)
  oraub8 offset;
  oraub8 total;
  boolean is_stream;
  boolean is_free;
  boolean is_temporary;
  oraub8 offset_write;
  oraub8 total_write;
  boolean is_stream_write;
  oraub8 write_count;
  oraub8 char_amtp;
  OCIBind *bindhp;
  OCIStmt *stmtp;
  // A CLOB read or written as UTF-16 (oci_lob_utf16.cpp), amounts and
  // offsets in code units: the read stream has handed out the high half
  // of the pair at `offset` only; the write stream's state in code units,
  // its next server offset (characters), and the high half of a pair that
  // ended a piece, kept for the next one.
  struct {
    ub1 read_half;
    boolean writing;
    ub2 held_high;
    oraub8 write_total;
    oraub8 write_count;
    oraub8 write_at;
  } u16;
};

// OCISetLobAttr()
//   The one attribute a locator takes, OCI_ATTR_LOBEMPTY: the locator
//   becomes that of an empty LOB (oci_attr.cpp).
extern "C" sword OCISetLobAttr(OCILobLocator *locp, void *attributep, ub4 size, ub4 attrtype,
                               OCIError *errhp);

#endif
