// The result side of a statement: its result metadata, the result bind
// array with the truncation re-read (oci_resultbuf.cpp), and the error of
// a client statement.  Shared by the execute dispatcher, the query
// execution and fetch driver, and the non-query roads.
#ifndef OCI_RESULTBUF_H
#define OCI_RESULTBUF_H

#include "oci_handle.h"

extern "C" {

/* ---- result metadata ---- */

// Loads the result metadata of the client statement once: mysql_result and
// mysql_field_count.  0 (also when there is no result set), -1 (recorded).
sword GetMysqlResult(OCIStmt *stmtp, OCIError *errhp);
// mysql_field_count, or 65534 when it is 0.
ub4 GetFieldCount(OCIStmt *stmtp);
// Deep copy of the result columns for OCIParamGet (statement types 0 and 1,
// only while no copy exists).  0, or -1 when memory is short.
sword GetNewFields(OCIStmt *stmtp, OCIError *errhp);
// Classic protocol after a successful execute: buffers the whole result
// when it carries a cursor column (and the statement is not scrollable).
// 0 or -1 (recorded).
sword OCIStmtExecuteStoreResult(OCIError *errhp, OCIStmt *stmtp);

/* ---- result binds and the truncation re-read ---- */

// Describes every column's result bind for the next row.  Fixed-size wire
// types get (once per define) a scratch buffer of their size; variable-size
// ones no buffer, so the fetch reports them truncated with their length.
// *is_need_bind_result = 1 when a scratch buffer was allocated.  0 or -1.
sword OCIHandleDefineInfo(OCIStmt *stmtp, ub4 *is_need_bind_result);
// Re-reads every flagged column of the current row into its define's
// scratch buffer, grown to the value's full length.  First failure or 0.
sword OCIHandleDataTruncated(OCIStmt *stmtp, OCIError *errhp);
// The same for column `position` (0-based).  0 or -1 (recorded).
sword OCIHandleColumnDataTruncated(OCIStmt *stmtp, OCIError *errhp, ub4 position);

}  // extern "C"

namespace dvoci {
namespace exec {

// Records the client statement's last error by the client-error mapping.
// OCI_ERROR.
sword stmt_error(OCIError *errhp, st_mysql_stmt *stmt) noexcept;

}  // namespace exec
}  // namespace dvoci

#endif
