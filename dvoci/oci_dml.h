// Non-query execution: the plain-text road, one prepared execution, array
// DML with its per-iteration outcomes, batch-error records and the row-count
// array, and the column arrays that carry the iterations of an array DML.
//
// Roads (chosen by the execute dispatcher):
//   plain text     statements without placeholders: one text query per
//                  iteration (OCIStmtExecuteInDirect);
//   one row        a prepared statement with one iteration to run
//                  (StmtExecuteForOne);
//   array          a prepared statement with two or more iterations: every
//                  bind position becomes one array parameter and the whole
//                  range goes to the server in one execution
//                  (OCIStmtExecuteForNonSelect).
//
// Options of an array execution and what the client library is asked for
// (STMT_ATTR_ARRAY_BIND):
//   none                  ON: all or nothing; a failure applies no row and
//                         names no iteration;
//   batch errors (0x80)   ON | BATCH_ERRORS: every iteration runs; each
//                         failure becomes a batch-error record below the
//                         caller's error handle and the call returns 1 with
//                         24381;
//   row counts only       ON | ROW_RESULTS: iterations run in order up to the
//   (0x100000)            first failure, which becomes the call's error (-1);
//                         the iterations before it stay applied and are
//                         counted in the row count and the row-count array.
// A call that returns -1, or 1 because of batch errors, is never committed
// by OCI_COMMIT_ON_SUCCESS.
//
// Batch-error records are OCIError handles allocated under the service
// context's environment, moved to the end of the caller's error handle's
// child list (row order), with err_code, err_message and row_offset (the
// iteration, counted from the start of the caller's arrays).  Each counts in
// OCIStmt.num_dml_errors.  The dispatcher frees them at the next execute
// with batch errors.
//
// Row-count array: OCIStmt.dml_iter_no holds one count per iteration of the
// caller's arrays (indexed from 0, entries below rowoff stay 0) and
// dml_iter_count the number of iterations counted.  It is filled on every
// road where the per-iteration counts are known: the plain-text road, the
// one-row road and the array road of the prepare-execute protocol.  The
// array road of the classic protocol only learns the total.
//
// Lock: every function here runs under the service context's mutex, held by
// OCIStmtExecute.  Record lists change as oci_stmt.h's add_batch_error
// states.
#ifndef OCI_DML_H
#define OCI_DML_H

#include "mysql.h"
#include "oci_handle.h"

extern "C" {

/* ---- the three roads ---- */

// OCIStmtExecuteInDirect()
//   Runs the statement's text once per iteration from rowoff to iters - 1.
//   isBatchErrors: a failing iteration becomes a batch-error record and the
//   rest still run.  isCommitOnSuccess: one commit after the last
//   iteration, only when every iteration succeeded.
//   Returns: 0; 1 (batch-error records, 24381); -1 (recorded).
sword OCIStmtExecuteInDirect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                             ub4 rowoff, ub4 isBatchErrors, ub4 isCommitOnSuccess);

// StmtExecuteForOne()
//   One prepared execution of iteration rowoff (nothing when iters <=
//   rowoff).  Returns: 0; 1 (a batch-error record for the iteration); 100
//   (the server answered 1403); -1 (recorded); a RETURNING delivery's
//   status.
sword StmtExecuteForOne(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                        ub4 mode);

// OCIStmtExecuteForNonSelect()
//   Executes a prepared non-query for iterations rowoff to iters - 1: data
//   at execute first, then the one-row road for a single iteration, else
//   one array execution.  mode is the adjusted execute mode (0x80 also set
//   for the row-count array).
//   Returns: 0; 1 (batch errors, 24381); 99 (pieces wanted); 100; -1.
sword OCIStmtExecuteForNonSelect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                                 ub4 rowoff, const OCISnapshot *snap_in, OCISnapshot *snap_out,
                                 ub4 mode);

/* ---- per-iteration outcomes ---- */

// OCIStmtDefineBufOfInterField()
//   When the current result is the per-iteration result of an array
//   execution: replaces the statement's cache (cached_err_msg) by one of
//   max_cached_len records and defines the result's row count, error code
//   and last (message) column into records rowoff and up, so that the next
//   fetch fills one record per iteration.  Nothing for other results.
//   Returns: 0, or -1 (602 recorded).
sword OCIStmtDefineBufOfInterField(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff);

// InitBatchErrorPacketFromResult()
//   Reads the current result of failed iterations (offset within the
//   iterations sent, error code, message) into batch-error records whose
//   row_offset is rowoff + that offset; on the classic protocol it then
//   moves past the closing status.  Returns: 0, or -1 (recorded).
sword InitBatchErrorPacketFromResult(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                     ub4 rowoff);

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
namespace dml {

// conversion_slot()
//   Bytes of the conversion area one value of data type dty takes (number
//   text, MYSQL_TIME), 0 when the value is referenced in place.
size_t conversion_slot(ub2 dty);

// block_row_count()
//   The row count of a PL/SQL block that ran: one per iteration run, as OCI
//   reports it for PL/SQL (what the block's statements changed, and the
//   rows that carried its OUT values, do not count); an iteration recorded
//   as a batch error did not run.  For the iterations rowoff to iters - 1.
void block_row_count(OCIStmt &s, ub4 iters, ub4 rowoff);

}  // namespace dml
}  // namespace dvoci

#endif
