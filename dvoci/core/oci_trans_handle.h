// The transaction record (handle type 10).
#ifndef OCI_TRANS_HANDLE_H
#define OCI_TRANS_HANDLE_H

#include "core/oci_handle.h"

struct xid_t;

/* ---- transaction (type 10) ---------------------------------------------------------- */

typedef enum OCITransState {
  OCI_TRANS_NON_EXISTING = 0,
  OCI_TRANS_ACTIVE = 1,
  OCI_TRANS_IDLE = 2,
  OCI_TRANS_PREPARED = 3,
  OCI_TRANS_COMMITED = 4,
  OCI_TRANS_ROLLBACK = 5
} OCITransState;

struct OCITrans : OCIHandle {
  char **trans_name;
  ub4 trans_timeout;
  xid_t *trans_id;  // owned copy (dvci_malloc)
  ub1 has_set_readonly;
  OCITransState trans_state;
};

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCITransHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCITransHandleFree(void *hndlp);

}  // extern "C"

#endif
