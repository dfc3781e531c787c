// OUT and IN OUT parameters of PL/SQL blocks and CALL statements.
//
// Every OUT or IN OUT bind becomes a define on the same statement pointing
// at the bind's own buffers, so that the ordinary fetch of the OUT row
// writes the values into the application's bind variables; a bind with an
// out-callback gets its value through the callback instead.  The k-th OUT
// parameter (from 1, bind-position order) is defined at position k, or
// k + 2 when the result carries the per-iteration fields.
#ifndef DVOCI_OCI_PLSQL_OUT_H
#define DVOCI_OCI_PLSQL_OUT_H

#include <functional>
#include <string>

#include "mysql.h"
#include "core/oci_handle.h"

extern "C" {

// Directions from the client library's parameter metadata; rowoff selects
// the element of array binds.  Returns 0 or a failing status (recorded).
sword OCIStmtGetPLOutParamFromResult(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff);

// Directions of a CALL statement's procedure from the dictionary view
// ALL_ARGUMENTS.  A CALL text that cannot be split gives 0 and no OUT
// defines.  Returns 0 or -1 (recorded).
sword OCIStmtGetPLOutParam(OCIStmt *stmtp, OCIError *errhp);

// 1 when the placeholder name of 0-based position pos occurs more than once
// in the statement, else 0 (also for pos beyond bind_var_size).
// Lock: takes the statement's map_mtx.
int OCIPLArrayBindTheSameName(OCIStmt *stmtp, ub4 pos);

}  // extern "C"

namespace dvoci {
namespace plout {

// The dictionary query for the argument directions of [owner.][pkg.]proc
// (names already upper-cased; parts = 1, 2 or 3).  Each name enters as a
// literal escaped for the connection.  False when a name cannot be escaped.
bool argument_query(MYSQL *mysql, int parts, const char *owner, const char *pkg,
                    const char *proc, std::string *sql);

// deliver()
//   The OUT values of the last execution, nrows rows, into the OUT binds
//   (their defines) by fetch, as one unit: the result's columns are read
//   anew; a bind the block did not assign keeps what it held (value,
//   indicator, length, return code); when any value cannot be delivered
//   (fetch fails, a value longer than its bind, a NULL for a bind without
//   indicator) every OUT bind keeps what it held and the call fails, a
//   value too long as 06502 (the server's error for an OUT bind too small).
//   A data-at-execute bind with an out-callback is not fetched: its value
//   goes into the buffers the callback hands out (piece::deliver_out()),
//   row r of the result as iteration r; fetch is not run when no OUT
//   value goes to a define.
//   Returns: fetch's status, or -1 (recorded).
sword deliver(OCIStmt &s, OCIError *errhp, ub4 nrows, const std::function<sword()> &fetch);

// undo()
//   The statement's last execution ran, and the statement fails after it
//   (its OUT values could not be taken): the client library undoes that
//   execution's work, as the server undoes a failed statement's.  The
//   error recorded stays the statement's.
void undo(OCIStmt &s);

// out_params_from_result(), out_params_of_call()
//   The work of the exported helpers OCIStmtGetPLOutParamFromResult and
//   OCIStmtGetPLOutParam (declared above), which the library's own code
//   calls by these names.
sword out_params_from_result(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff);
sword out_params_of_call(OCIStmt *stmtp, OCIError *errhp);

}  // namespace plout
}  // namespace dvoci

#endif  // DVOCI_OCI_PLSQL_OUT_H
