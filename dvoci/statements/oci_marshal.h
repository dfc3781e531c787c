// Bind value marshalling (oci_marshal.cpp): the values of the bind
// positions into the client library's parameter array.
#ifndef OCI_MARSHAL_H
#define OCI_MARSHAL_H

#include "core/oci_handle.h"

extern "C" {

/* ---- bind value marshalling ---- */

// Fills stmtp->mysql_bind with the values of array row row_position of
// every bind position.  *is_need_bind_param = 1.  Returns 0, or -1 (or a
// failing step's status) with positions after the failing one untouched.
// The error handle's code is left as it was unless an error is recorded.
sword store_value_in_mysql_bind(OCIStmt *stmtp, OCIError *errhp, ub4 row_position,
                                ub4 *is_need_bind_param);

}  // extern "C"

#endif
