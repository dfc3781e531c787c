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
#include "core/oci_handle.h"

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

/* ---- per-iteration outcomes (their records: oci_array_bind.h) ---- */

// InitBatchErrorPacketFromResult()
//   Reads the current result of failed iterations (offset within the
//   iterations sent, error code, message) into batch-error records whose
//   row_offset is rowoff + that offset; on the classic protocol it then
//   moves past the closing status.  Returns: 0, or -1 (recorded).
sword InitBatchErrorPacketFromResult(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                     ub4 rowoff);

}  // extern "C"

namespace dvoci {
namespace dml {

// in_direct(), for_non_select()
//   The work of the exported helpers OCIStmtExecuteInDirect and
//   OCIStmtExecuteForNonSelect (above).  Returns as those.
//   Lock: caller holds the service context's mutex.
sword in_direct(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, bool batch,
                bool commit_on_success);
sword for_non_select(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, ub4 mode);

// block_row_count()
//   The row count of a PL/SQL block that ran: one per iteration run, as OCI
//   reports it for PL/SQL (what the block's statements changed, and the
//   rows that carried its OUT values, do not count); an iteration recorded
//   as a batch error did not run.  For the iterations rowoff to iters - 1.
void block_row_count(OCIStmt &s, ub4 iters, ub4 rowoff);

}  // namespace dml
}  // namespace dvoci

#endif
