// The error record (handle type 2).
#ifndef OCI_ERROR_HANDLE_H
#define OCI_ERROR_HANDLE_H

#include "oci_error.h"
#include "oci_handle.h"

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

#endif
