// The error record (handle type 2).
#ifndef OCI_ERROR_HANDLE_H
#define OCI_ERROR_HANDLE_H

#include "core/oci_handle.h"

#define DVCI_ERROR_MSG_SIZE 3073  // 3072 characters and the terminator

/* ---- error (type 2) --------------------------------------------------------- */

// One error record.  Batch error records of array DML are OCIError handles
// in the child list, in row order.  A later success never clears it.
struct OCIError : OCIHandle {
  sb4 err_code;  // 0: nothing recorded yet
  char sql_state[6];
  char err_message[DVCI_ERROR_MSG_SIZE];
  ub4 row_offset;
  boolean is_recoverable;
  char client_ip[128];
  sb4 client_port;
};

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCIErrorHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCIErrorHandleFree(void *hndlp);

}  // extern "C"

#endif
