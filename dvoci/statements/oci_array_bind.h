// The column arrays of an array execution: every bind position of an
// array DML (or a PL/SQL table bind) becomes one complex parameter, a head
// record and one element record per iteration, with numbers and dates
// converted into a conversion area behind the records; and the
// per-iteration records that the result of an array execution fills.
//
// Lock: every function here runs under the service context's mutex, held by
// OCIStmtExecute.
#ifndef OCI_ARRAY_BIND_H
#define OCI_ARRAY_BIND_H

#include "mysql.h"
#include "core/oci_handle.h"

extern "C" {

/* ---- per-iteration records ---- */

// OCIStmtDefineBufOfInterField()
//   When the current result is the per-iteration result of an array
//   execution: replaces the statement's cache (cached_err_msg) by one of
//   max_cached_len records and defines the result's row count, error code
//   and last (message) column into records rowoff and up, so that the next
//   fetch fills one record per iteration.  Nothing for other results.
//   Returns: 0, or -1 (602 recorded).
sword OCIStmtDefineBufOfInterField(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff);

/* ---- column arrays of an array execution ---- */

// OCIStmtExecuteForCalcArrayBufLen()
//   Size of the complex-parameter buffer that carries iterations rowoff to
//   iters - 1 of one bind: the head record (48 bytes, 64 for a PL/SQL
//   table), one element record per iteration (of the size its field type
//   takes) and the conversion area for numbers and dates.  *elem_size gets
//   the first element's record size.
//   Returns: 0; -1 when the size does not fit 32 bits.
sword OCIStmtExecuteForCalcArrayBufLen(OCIStmt *stmtp, OCIBind *bindp, ub4 iters, ub4 rowoff,
                                       ub4 *elem_size, ub4 *total, ub4 is_pl_array);

// OCIStmtExecuteForBuildArrayData()
//   Builds that buffer in the bind's scratch buffer (sized beforehand with
//   OCIBindHandleBufferCheck) and describes it in *mb as one
//   MYSQL_TYPE_OBJECT parameter.
//   Returns: 0, or the failing element's status (recorded).
sword OCIStmtExecuteForBuildArrayData(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                      MYSQL_BIND *mb, ub4 iters, ub4 rowoff, ub4 elem_size,
                                      ub4 is_pl_array);

// store_value_into_bind_array()
//   Fills one element record from the value at `value` of length `len`;
//   numbers and dates are converted into the area at *extra, which moves on.
//   Returns: 0, or -1 (recorded: 01458, 01460, 01480 or 602).
sword store_value_into_bind_array(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp, void *record,
                                  const void *value, ub4 len, char **extra);

}  // extern "C"

namespace dvoci {
namespace arraybind {

// define_inter_fields(), build_array_data()
//   The work of the exported helpers OCIStmtDefineBufOfInterField and
//   OCIStmtExecuteForBuildArrayData (above); pl: the bind is a PL/SQL
//   table.  Returns as those.
sword define_inter_fields(OCIStmt &s, OCIError *errhp, ub4 rowoff);
sword build_array_data(OCIStmt &s, OCIError *errhp, OCIBind &b, MYSQL_BIND &mb, ub4 iters,
                       ub4 rowoff, bool pl);

// conversion_slot()
//   Bytes of the conversion area one value of data type dty takes (number
//   text, MYSQL_TIME), 0 when the value is referenced in place.
size_t conversion_slot(ub2 dty);

// calc_array_buf_len()
//   The work of the exported helper OCIStmtExecuteForCalcArrayBufLen
//   (above), which the library's own code calls by this name.
sword calc_array_buf_len(OCIStmt *stmtp, OCIBind *bindp, ub4 iters, ub4 rowoff, ub4 *elem_size,
                         ub4 *total, ub4 is_pl_array);

}  // namespace arraybind
}  // namespace dvoci

#endif
