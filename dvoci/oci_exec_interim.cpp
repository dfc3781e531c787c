// Interim execution paths for OCIStmtExecute.
//
// Every definition here is weak: the module that provides the full path
// (non-query and array execution, the fetch driver, PL/SQL OUT parameters,
// object and PL/SQL-table parameters, pooled sessions)
// replaces it at link time without any change here, and this file can then
// go.  What these do is deliberately small:
//   - text execution: each iteration sent as text, batch errors recorded;
//   - non-query execution: one prepared execution per iteration (not one
//     array execution), no RETURNING and no PL/SQL OUT values;
//   - query execution: row 0's values bound, executed (classic protocol:
//     result stored), no exact fetch;
//   - row fetch: refused with 602 (no rows are delivered);
//   - PL/SQL OUT parameters: every bind is treated as IN;
//   - object and PL/SQL-table parameters: refused with 602;
//   - pooled-session hooks: nothing to do (0).
#include <string.h>

#include "oci_execute.h"
#include "oci_fetch.h"
#include "oci_handle.h"
#include "oci_log.h"
#include "oci_time_utils.h"

// C linkage, so these names match the extern "C" declarations of the execute modules, and weak, so
// a strong definition of the same name elsewhere takes precedence at link time.
#define DVCI_INTERIM extern "C" __attribute__((weak))

namespace {

// Server error number that the non-query path reports as OCI_NO_DATA (100) instead of OCI_ERROR.
constexpr unsigned kServerNoData = 1403;

// Adds the microseconds elapsed since start to total; callers time only the client-library call,
// not binding or bookkeeping.
void add_time(sb8 &total, int64_t start)
{
  total += dvci_get_current_time_us() - start;
}

// Turns one failed iteration into a batch-error record for iteration row; when no record can be
// made, an internal error goes on errhp and the caller abandons the loop with OCI_ERROR.
sword record_batch(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, unsigned no, const char *text,
                   ub4 row)
{
  sword rc = dvoci::exec::add_batch_error(svchp, stmtp, errhp, no, text, row);
  if (rc != OCI_SUCCESS)
    return dvci_error_internal(errhp, "OCIStmtExecute alloc errhp error");
  return OCI_SUCCESS;
}

// Commits only when asked; a failed commit leaves the client library's error on errhp and its
// status is returned.
sword commit_if(OCISvcCtx *svchp, OCIError *errhp, bool commit)
{
  if (commit && mysql_commit(svchp->mysql) != 0)
    return dvci_error_from_mysql(errhp, svchp->mysql);
  return OCI_SUCCESS;
}

// Copies iteration row's values into the client binds; need is nonzero when the bind array must be
// handed to the client statement again, which is skipped when the statement has no bind positions.
sword bind_row(OCIStmt *stmtp, OCIError *errhp, ub4 row)
{
  ub4 need = 0;
  sword rc = store_value_in_mysql_bind(stmtp, errhp, row, &need);
  if (rc != OCI_SUCCESS) {
    // A failing copy that recorded nothing still leaves an error on errhp, so the caller always
    // has one to report.
    if (errhp->err_code == 0)
      dvci_error_internal(errhp, "StmtExecuteForOne error in store_value_in_mysql_bind");
    return rc;
  }
  if (need && stmtp->bind_var_size > 0 && mysql_stmt_bind_param(stmtp->stmt, stmtp->mysql_bind))
    return dvoci::exec::stmt_error(errhp, stmtp->stmt);
  return OCI_SUCCESS;
}

}  // namespace

// Binds are not used: every iteration sends the same text.  Example: iters 5, rowoff 0, rows 1 and
// 3 failing with batch errors gives records for rows 1 and 3 and a return of 1 with 24381.
DVCI_INTERIM sword OCIStmtExecuteInDirect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                          ub4 iters, ub4 rowoff, ub4 isBatchErrors,
                                          ub4 isCommitOnSuccess)
{
  sword result = OCI_SUCCESS;
  const char *sql = reinterpret_cast<const char *>(stmtp->sql_stmt);
  for (ub4 i = rowoff; i < iters; ++i) {
    int64_t t0 = dvci_get_current_time_us();
    int qrc = mysql_real_query(svchp->mysql, sql, stmtp->sql_stmt_len);
    add_time(stmtp->libdvclient_execute_use_us, t0);
    if (qrc != 0) {
      if (!isBatchErrors)
        return dvci_error_from_mysql(errhp, svchp->mysql);
      if (record_batch(svchp, stmtp, errhp, mysql_errno(svchp->mysql), mysql_error(svchp->mysql),
                       i) != OCI_SUCCESS)
        return OCI_ERROR;
      result = OCI_SUCCESS_WITH_INFO;
      continue;
    }
    my_ulonglong rows = mysql_affected_rows(svchp->mysql);
    // A failed commit ends the run at once with the client error recorded, leaving later
    // iterations unsent.
    if (commit_if(svchp, errhp, isCommitOnSuccess != 0) != OCI_SUCCESS)
      return OCI_ERROR;
    // The all-ones value is the client library's "no count" answer and is skipped rather than
    // added.
    if (rows != static_cast<my_ulonglong>(-1))
      stmtp->row_count += static_cast<ub4>(rows);
  }
  if (isBatchErrors && stmtp->num_dml_errors > 0) {
    dvci_error_ora(errhp, 24381, "error(s) in array DML");
    return OCI_SUCCESS_WITH_INFO;
  }
  return result;
}

DVCI_INTERIM sword OCIStmtExecuteForNonSelect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                              ub4 iters, ub4 rowoff, const OCISnapshot *,
                                              OCISnapshot *, ub4 mode)
{
  // Sums the affected rows of the successful iterations; copied to row_count once the loop ends.
  stmtp->num_rows = 0;
  const bool v2 = get_use_prepare_execute(stmtp->mysql) != 0;
  const char *sql = reinterpret_cast<const char *>(stmtp->sql_stmt);
  for (ub4 r = rowoff; r < iters; ++r) {
    sword rc = bind_row(stmtp, errhp, r);
    if (rc != OCI_SUCCESS)
      return rc;
    int64_t t0 = dvci_get_current_time_us();
    // The prepare-execute protocol sends one iteration per call, with the caller's mode.
    int erc = v2 ? mysql_stmt_execute_v2(stmtp->stmt, sql, stmtp->sql_stmt_len, 1, mode, nullptr)
                 : mysql_stmt_execute(stmtp->stmt);
    add_time(stmtp->libdvclient_execute_use_us, t0);
    if (erc != 0) {
      unsigned no = mysql_stmt_errno(stmtp->stmt);
      // Without batch errors the first failure ends the call; iterations before it stay applied
      // and are not committed here.
      if (!(mode & OCI_BATCH_ERRORS)) {
        dvoci::exec::stmt_error(errhp, stmtp->stmt);
        return no == kServerNoData ? OCI_NO_DATA : OCI_ERROR;
      }
      if (record_batch(svchp, stmtp, errhp, no, mysql_stmt_error(stmtp->stmt), r) != OCI_SUCCESS)
        return OCI_ERROR;
      continue;
    }
    my_ulonglong rows = mysql_stmt_affected_rows(stmtp->stmt);
    if (rows != static_cast<my_ulonglong>(-1))
      stmtp->num_rows += static_cast<ub4>(rows);
  }
  stmtp->row_count = stmtp->num_rows;
  // Returning here skips the commit, so any batch error leaves the whole call uncommitted.
  if ((mode & OCI_BATCH_ERRORS) && stmtp->num_dml_errors > 0) {
    dvci_error_ora(errhp, 24381, "error(s) in array DML");
    return OCI_SUCCESS_WITH_INFO;
  }
  return commit_if(svchp, errhp, (mode & OCI_COMMIT_ON_SUCCESS) != 0);
}

// Only row 0's values are bound, whatever iters says.
DVCI_INTERIM sword OCIStmtExecuteForSelect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                           ub4 mode, ub4 iters, ub4)
{
  stmtp->num_rows = 0;
  sword rc = bind_row(stmtp, errhp, 0);
  if (rc != OCI_SUCCESS)
    return rc;
  const bool v2 = get_use_prepare_execute(svchp->mysql) != 0;
  int64_t t0 = dvci_get_current_time_us();
  int erc;
  if (v2) {
    // Row count asked of the server: 0 when there are no defines and no rows wanted, else prefetch
    // plus iters (prefetch 10, iters 1 gives 11).
    unsigned long n = stmtp->define_var_count == 0 && iters == 0 ? 0 : stmtp->prefetch_size + iters;
    erc = mysql_stmt_execute_v2(stmtp->stmt, reinterpret_cast<const char *>(stmtp->sql_stmt),
                                stmtp->sql_stmt_len, n, mode, nullptr);
  } else {
    erc = mysql_stmt_execute(stmtp->stmt);
  }
  add_time(stmtp->libdvclient_execute_use_us, t0);
  if (erc != 0)
    return dvoci::exec::stmt_error(errhp, stmtp->stmt);
  // On the classic protocol the whole result is buffered client-side unless the cursor is
  // scrollable read-only; is_store_result records that it was.
  if (!v2 && !(mode & OCI_STMT_SCROLLABLE_READONLY)) {
    if (mysql_stmt_store_result(stmtp->stmt) != 0)
      return dvoci::exec::stmt_error(errhp, stmtp->stmt);
    stmtp->is_store_result = 1;
  }
  stmtp->num_rows = stmtp->total_row_count = static_cast<ub4>(mysql_stmt_num_rows(stmtp->stmt));
  GetNewFields(stmtp, errhp);
  return commit_if(svchp, errhp, (mode & OCI_COMMIT_ON_SUCCESS) != 0);
}

// Every fetch fails with an internal error recorded on errhp.
DVCI_INTERIM sword StmtFetchInternal(OCIStmt *, OCIError *errhp, ub4, ub2, sb4, ub4)
{
  return dvci_error_internal(errhp, "row fetch is not available in this build");
}

// Marks every bound position as IN, so no OUT value is ever read back; empty slots are skipped.
DVCI_INTERIM sword OCIStmtGetPLOutParamFromResult(OCIStmt *stmtp, OCIError *, ub4)
{
  for (ub4 p = 0; p < stmtp->bind_var_size; ++p)
    if (stmtp->oci_bind[p] != nullptr)
      stmtp->oci_bind[p]->var_info.param_mode = OCI_TYPEPARAM_IN;
  return OCI_SUCCESS;
}

DVCI_INTERIM sword OCIStmtGetPLOutParam(OCIStmt *stmtp, OCIError *errhp)
{
  return OCIStmtGetPLOutParamFromResult(stmtp, errhp, 0);
}

// Pool hooks around a query have nothing to do here and report success.
DVCI_INTERIM sword DVOCIPoolHandleBeforeQuery(OCISvcCtx *, OCIStmt *, void *, OCIError *)
{
  return OCI_SUCCESS;
}

DVCI_INTERIM sword DVOCIPoolHandleAfterQuery(OCISvcCtx *, OCIStmt *, void *, OCIError *)
{
  return OCI_SUCCESS;
}

// PL/SQL-table and object parameters are refused with an internal error on errhp.
DVCI_INTERIM sword OCIStmtExecuteForBuildPlArray(OCIStmt *, OCIBind *, OCIError *errhp, ub4, ub4)
{
  return dvci_error_internal(errhp, "PL/SQL table parameters are not available in this build");
}

DVCI_INTERIM sword OCIStmtExecuteForBuildObject(OCIStmt *, OCIBind *, OCIError *errhp, ub4, ub4)
{
  return dvci_error_internal(errhp, "object parameters are not available in this build");
}
