// Descriptors that carry a value buffer: the common layout, ROWID and
// date/time descriptors.
#ifndef OCI_DATA_HANDLE_H
#define OCI_DATA_HANDLE_H

#include "core/oci_handle.h"

/* ---- descriptors ------------------------------------------------------------------------------- */

// Value-buffer layout shared by ROWID, date/time and LOB descriptors.
struct OCIDataHandle : OCIHandle {
  ub4 buffer_length;  // size of buffer
  ub4 data_length;    // bytes of value in it
  char *buffer;       // dvci_malloc, owned
};

struct OCIRowid : OCIDataHandle {};

// Value buffer: ORACLE_TIME (72 bytes), then zone texts when grown.
struct OCIDateTime : OCIDataHandle {};

#define DVCI_DATETIME_BUFFER_SIZE 72

#endif
