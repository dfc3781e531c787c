// Statement execution: the OCIStmtExecute dispatcher and the server
// prepare.  Result metadata and the result bind array with its scratch
// buffers: oci_resultbuf.h; the conversion of bind values into the client
// library's parameter array: oci_marshal.h.
//
// The road of one execute (OCIStmtExecute):
//   checks -> per-execute reset -> service context's mutex -> bind checks
//   -> pooled-session before-hook
//   -> plain text (statements the scanner left unflagged: OCIStmtExecuteInDirect)
//      or prepared statement (OCIStmtExecuteInPS: server prepare on first use
//      per connection, then OCIStmtExecuteForSelect / OCIStmtExecuteForNonSelect)
//   -> PL/SQL OUT values, batch errors, first rows of a query
//   -> pooled-session after-hook -> timing and slow-SQL record.
//
// Server prepare state of a statement (is_describe):
//   0 -> 1 only after the client library accepted the prepare (and every
//        check that follows it); a failed prepare leaves 0, so the next
//        execute on the same connection prepares again.
//   1 -> 0 when the per-execute reset drops the server state (another
//        connection, dynamic data added) or the statement is prepared again.
#ifndef OCI_EXECUTE_H
#define OCI_EXECUTE_H

#include "core/oci_handle.h"

// Longest debug dump of one execute.
#define DVCI_EXECUTE_INFO_MAX 9999

extern "C" {

/* ---- the dispatcher and the server prepare ---- */

// The prepared-statement road: server prepare on first use, the checks
// before sending, the query or non-query execution.  isSelect: statement
// type 1.  Returns 0, 1, 99, 100 or -1.
// Lock: caller holds the service context's mutex.
sword OCIStmtExecuteInPS(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                         const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode, ub4 isSelect);

// Prepares the statement on the service context's connection (making the
// client statement when there is none), allocates the zeroed parameter
// array of bind_var_size records and reads the result metadata.  Sets
// is_describe only when everything succeeded.  Returns 0 or -1 (recorded).
sword OCIStmtExecuteDescribe(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                             ub4 rowoff, ub4 mode);

/* ---- records of an execute ---- */

// The DEBUG dump "ExecuteInfo:[sql:...],[bind_count:...],[pos:...]..." of
// row 0; SQL text masked, the values of a statement that handles a
// password shown as "******".  Nothing when DEBUG is off.
void showExecuteSqlInfoForDebug(OCIStmt *stmtp);

// Records a slow statement (elapsed at or above the environment's
// threshold): appended to the environment's slow-SQL buffer (flushed after
// its interval), or written as a SLOWSQL log line.  Password literals are
// masked.  0; -2 without statement or environment; the buffer's failure.
sword DVCIWriteSlowSQL(OCIStmt *stmthp, sb8 execute_use_us);

/* ---- execution paths the dispatcher calls ----
 * The query execution and the fetch driver: oci_fetch.h; non-query and
 * text execution: oci_dml.h; PL/SQL OUT parameters: oci_plsql_out.h;
 * dynamic data: oci_piece.h; object checks: oci_object.h; object and
 * PL/SQL-table parameters: oci_complex_bind.h; the pooled-session hooks:
 * oci_pool_hooks.h. */

}  // extern "C"

namespace dvoci {
namespace exec {

// execute()
//   OCIStmtExecute's work on checked handles (a live service context,
//   statement and error handle).
//   Returns: 0, 1, 99, 100, -1; -2 for a context without a connection.
//   Lock: takes the service context's mutex for the whole call (threaded);
//   the caller holds no statement or service-context mutex.
sword execute(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff,
              const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 caller_mode);

// After a query's failed execute: whether the client statement refused
// the rows because their column count is not the one it was prepared for
// (its tables changed since); it must then be prepared again.
bool columns_changed_under(const OCIStmt &s);

// in_ps(), describe_stmt()
//   The work of the exported helpers OCIStmtExecuteInPS and
//   OCIStmtExecuteDescribe (declared above), which the library's own code
//   calls by these names.
sword in_ps(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
            const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode, ub4 isSelect);
sword describe_stmt(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                    ub4 mode);

// After a query's execute: when the server's rows have another column
// count than the statement kept from its describe (its tables changed
// while it stayed prepared), the kept result columns are read again.
// 0, or the metadata read's failure (recorded).
sword refresh_changed_columns(OCIStmt &s, OCIError *errhp);

}  // namespace exec
}  // namespace dvoci

#endif
