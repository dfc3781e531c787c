// Statement state: prepare, the resets of a statement and of the bind and
// define handles it owns, scratch buffers, the per-iteration result cache,
// I/O vectors, and the checks the execute runs before it sends anything.
//
// States of a statement:
//   allocated -> prepared (is_prepare 1; text scanned locally, nothing sent)
//   prepared  -> described (first execute: a client statement on the
//                connection, is_describe 1) -> executed / fetched, any number
//                of times
//   any       -> prepared again (OCIStmtPrepare: everything cleared, bind and
//                define handles reset but kept in their slots)
//   any       -> released (OCIStmtHandleReset(stmt, 1): bind and define
//                handles freed, placeholder table freed)
//   An execute on another connection than the client statement's, or with
//   dynamic binds or defines added after the describe, closes the client
//   statement (OCIStmtExecuteReset) and the statement is described again.
//
// Ownership of what the resets free: sql_stmt, mysql_bind and
// mysql_res_bind come from the environment's allocation callbacks;
// dml_iter_no, cached_err_msg, the scratch buffers, last_fields (the array
// and each of its strings; or the description last_fields_res holding
// them, from the client library) and the placeholder table from
// dvci_malloc.
#ifndef OCI_STMT_H
#define OCI_STMT_H

#ifdef __cplusplus
#include <string>
#endif

#include "core/oci_bind_handle.h"
#include "core/oci_handle.h"
#include "statements/oci_sqlscan.h"
#include "core/oci_stmt_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Makes the placeholder table hold more than `max` slots: a table of more
// than `max` slots is kept as it is; otherwise it is reallocated to
// max + 1 zeroed slots.  0, or -1 when memory is short (table unchanged).
int InitPlaceHolders(OCIStmt *stmt, ub4 max);

// Resets the statement for re-prepare (is_free 0: bind and define handles
// reset and kept in their slots) or for release (is_free 1: bind and define
// handles freed, placeholder table freed).  Both free the bind arrays, the
// result metadata, the scratch buffer, the SQL text (unless the statement
// lives in a statement cache), the per-iteration cache, the copied result
// columns and the column parameters.  The client statement is not closed.
// Returns 0, -2 for a handle that is not a statement.
sword OCIStmtHandleReset(OCIStmt *stmtp, int is_free);

// Start of every execute: counters cleared, the connection taken from the
// service context, the parameter bind entries zeroed; the server state is
// dropped (client statement closed, result and fetch state cleared, piece
// state of every bind and define restarted) when the client statement
// belongs to another connection, or when dynamic binds or defines were
// added after a describe that had none.
// Lock: caller holds the service context's mutex.
void OCIStmtExecuteReset(OCIStmt *stmtp, OCISvcCtx *svchp, OCIError *errhp, ub4 mode);

// Drops the statement's server state: the client statement is closed, the
// result and fetch state cleared, the piece state of every bind and define
// restarted; the next execute describes the statement again.
void OCIStmtDropServerState(OCIStmt *stmtp);

// Bind reset: children, scratch buffer, named-type data and callback
// record freed; skips, attributes and var_info zeroed; stmtp kept.
void OCIBindHandleReset(OCIBind *bindp);
// Define reset: scratch buffer, callback record and children freed; the
// rest stays until the position is defined again.
void OCIDefineHandleReset(OCIDefine *defnp);

// Frees the copied result columns / the column parameters of a statement.
void FreeLastFields(OCIStmt *stmtp);
void FreeParamList(OCIStmt *stmtp);

// Scratch buffers: a buffer of at least data_length bytes is zeroed over its
// whole length and kept; a smaller one is replaced by a zeroed buffer of
// exactly data_length bytes.  0, or -1 (buffer NULL, length 0) when memory
// is short.
int OCIBindHandleBufferCheck(OCIBind *bindhp, ub4 data_length);
int OCIDefineHandleBufferCheck(OCIDefine *defnp, ub4 data_length);
int OCIStmtHandleBufferCheck(OCIStmt *stmtp, ub4 data_length);

// Per-iteration result cache of an array execution: `len` records in one
// zeroed block (record i belongs to iteration i), or NULL when len is 0 or
// memory is short.  Freed with DVOCIFreeErrorMsg (NULL allowed).
DVOCIErrorMsg *DVOCIInitErrorMsg(ub4 len);
void DVOCIFreeErrorMsg(DVOCIErrorMsg *msgp);

// Before an execute: every bind (type 5) or define (type 6) made with an
// I/O vector gets the first vector's buffer as valuep.  Always 0.
int CheckStmtOCIIov(OCIStmt *stmtp, ub4 type);

// Address of element `pos` (each `pvskip` bytes) in the concatenation of the
// vectors, each counting only its whole elements.  NULL when iovp is NULL or
// the walk meets a vector with a NULL buffer or no whole element first: the
// vectors must cover `pos` or end with such an entry.
void *GetBufByOCIIov(OCIIOV *iovp, ub4 pos, ub4 pvskip, ub4 type);

// Buffer of array row `row` of a define (through its vectors in I/O-vector
// mode); NULL for a NULL define or value pointer.
void *DVCIGetDefineBuf(OCIDefine *defnp, ub4 row);

// Counts the data-at-execute binds (positions below bind_var_size) that
// carry callbacks; *all_has_bind becomes 0 when a data-at-execute bind
// without callbacks follows one with callbacks.  0; -1 for NULL arguments
// (*bind_len 0 when it can be written).
int isHasBindDynamic(OCIStmt *stmtp, ub4 *bind_len, boolean *all_has_bind);

// 0 when every placeholder name is usable: a number below 65536, or a name
// that is none of DATE, CHAR, LONG, NUMBER, VARCHAR, VARCHAR2, RAW, FLOAT,
// ROWID; -1 otherwise (the caller reports 01745).
int CheckBindByName(OCIStmt *stmtp);

#ifdef __cplusplus
}

namespace dvoci {
namespace stmt {

// prepare()
//   OCIStmtPrepare's work on a checked statement.
//   Returns: OCI_SUCCESS or OCI_ERROR (recorded on errhp).
//   Lock: caller holds the statement's mtx (threaded); map_mtx is taken here.
sword prepare(OCIStmt &s, OCIError *errhp, const OraText *sql, ub4 sql_len);

// clear_text_state()
//   Clears what belongs to the statement's text: every field from
//   memset_pos to the end of the record, and the set-up marks of the bind
//   and define tables (their handles stay in their slots).
//   Lock: caller holds the statement's mtx (threaded).
void clear_text_state(OCIStmt &s) noexcept;

// is_pl_table()
//   Whether bind b of s is a PL/SQL index-by table: a bind with a
//   current-element count in a block or a call.
inline bool is_pl_table(const OCIStmt &s, const OCIBind &b)
{
  return b.var_info.curelep != nullptr &&
         (s.oci_stmt_type == DVCI_STMT_BEGIN || s.oci_stmt_type == DVCI_STMT_DECLARE ||
          s.oci_stmt_type == DVCI_STMT_CALL);
}

// is_returning_into()
//   Whether 0-based bind position p belongs to the statement's RETURNING
//   ... INTO list (its last returning_into_binds positions): an output
//   only, whose value, indicator and length are never read.
inline bool is_returning_into(const OCIStmt &s, ub4 p)
{
  return p < s.bind_var_size && s.bind_var_size - p <= s.returning_into_binds;
}

// keep_text()
//   Keeps the statement text as given (sql, len) and its identifier
//   (stmt_text, sql_id), replacing the ones kept before.
//   Returns: false when memory is short (nothing kept then).
bool keep_text(OCIStmt &s, const OraText *sql, ub4 len) noexcept;

// drop_text()
//   Frees the kept statement text and clears its identifier.
void drop_text(OCIStmt &s) noexcept;

// sql_id_of()
//   The identifier of a statement text: DVCI_SQL_ID_SIZE characters
//   (digits and lower-case letters) from a 64-bit hash of its bytes, the
//   same for the same text, into out (DVCI_SQL_ID_SIZE + 1 bytes,
//   terminated).
void sql_id_of(const char *text, size_t len, char *out) noexcept;

// note_implicit_results()
//   After an execution of s: how many implicit results it returned (the
//   row sets of a CALL or PL/SQL block), for OCI_ATTR_IMPLICIT_RESULT_COUNT
//   and OCIStmtGetNextResult.
void note_implicit_results(OCIStmt &s) noexcept;

// free_implicit_results()
//   Frees the statements OCIStmtGetNextResult handed out for s's last
//   execution and forgets that execution's implicit results; for s itself
//   such a statement, takes it off its parent's list.
//   Lock: caller holds the mutex of the service context s last executed
//   on (threaded), as the free of a statement does.
void free_implicit_results(OCIStmt &s) noexcept;

// handle_reset(), execute_reset(), drop_server_state(), handle_buffer_check()
//   The work of the exported helpers OCIStmtHandleReset, OCIStmtExecuteReset,
//   OCIStmtDropServerState and OCIStmtHandleBufferCheck (declared above),
//   which the library's own code calls by these names.
sword handle_reset(OCIStmt *stmtp, int is_free);
void execute_reset(OCIStmt *stmtp, OCISvcCtx *svchp, OCIError *errhp, ub4 mode);
void drop_server_state(OCIStmt *stmtp);
int handle_buffer_check(OCIStmt *stmtp, ub4 data_length);

}  // namespace stmt

namespace exec {

// add_batch_error()
//   Makes one batch-error record: a new error handle under the service
//   context's environment, moved to the end of errhp's child list, with
//   the code (600 reported as 602), the text (at most 3072 characters) and
//   row_offset; counts it in stmtp->num_dml_errors.
//   Returns: 0, or the allocation's status (nothing recorded).
//   Lock: caller holds the service context's mutex.
sword add_batch_error(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, sb8 code, const char *text,
                      ub4 row_offset) noexcept;

// Frees every batch-error record below errhp (under errhp's mutex).
void free_batch_errors(OCIError *errhp) noexcept;

// True when the statement's text may carry a password in a bind value
// (it mentions IDENTIFIED or PASSWORD in any letter case): its bind values
// are then never written to the log.
bool stmt_handles_secret(const OCIStmt &stmt) noexcept;

// The log form of one bind value: the value, or "******" for a statement
// that handles a secret.
std::string loggable_value(const OCIStmt &stmt, const char *value, size_t len);

}  // namespace exec
}  // namespace dvoci
#endif

#endif
