// Non-query execution: plain text, one prepared row, array DML with its
// per-iteration outcomes, batch-error records and the row-count array; and
// the complex-parameter buffers that carry the column arrays of an array
// execution.  See oci_dml.h for the roads and the options.
#include "statements/oci_dml.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "mysql.h"
#include "statements/oci_array_bind.h"
#include "statements/oci_bind.h"
#include "statements/oci_bind_table.h"
#include "statements/oci_complex_bind.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "statements/oci_fetch.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_marshal.h"
#include "statements/oci_piece.h"
#include "statements/oci_plsql_out.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "core/oci_svc_handle.h"
#include "base/oci_time_utils.h"
#include "statements/oci_utf16_data.h"

// RETURNING INTO delivery (oci_returning.cpp).
extern "C" {
// respond_returning and for_one both pass it the caller's whole iters and mode, not the count
// iters - rowoff of iterations sent.
sword FetchFromClientReturningRowForPsQuery2(OCISvcCtx *svchp, OCIError *errhp, OCIStmt *stmtp,
                                             ub4 iters, ub4 mode);
}

namespace dvoci {
namespace dml {
namespace {

// array_errors records this code whenever batch-error records exist, and the call then returns
// OCI_SUCCESS_WITH_INFO instead of failing.
constexpr sb4 kArrayDmlErrors = 24381;
// A single prepared execution whose kept error has this code ends with OCI_NO_DATA, in batch mode
// too, after its record was added.
constexpr unsigned int kNoDataFound = 1403;
// Sizes the message column buffer in read_failed_iterations; a longer message arrives truncated
// and is kept cut to this many bytes.
constexpr size_t kMaxMessage = DVCI_ERROR_MSG_SIZE - 1;  // 3072 characters
constexpr size_t kMaxLoggedText = 1024;

// Selects the road: nonzero means mysql_stmt_execute_v2, which carries the SQL text, the iteration
// count and the mode; zero means the classic mysql_stmt_execute. for_one, execute_array and
// read_failed_iterations each branch on it.
bool prepare_execute(const OCISvcCtx &svc) { return get_use_prepare_execute(svc.mysql) != 0; }

// Adds the microseconds of one client-library call to a statement counter.
class LibTimer
{
public:
  // The clock starts at construction and the destructor adds the elapsed time, so a brace scope
  // around one call measures just that call. Every execute here accumulates into
  // libdvclient_execute_use_us this way.
  explicit LibTimer(sb8 &acc) noexcept : acc_(acc), t0_(dvci_get_current_time_us()) {}
  ~LibTimer() { acc_ += dvci_get_current_time_us() - t0_; }
  LibTimer(const LibTimer &) = delete;
  LibTimer &operator=(const LibTimer &) = delete;

private:
  // A reference: the counter must outlive the timer, which is why each timer lives in a scope that
  // closes before the statement is used again.
  sb8 &acc_;
  int64_t t0_;
};

// The error of one failed client-library call, kept before later calls
// clear it.
struct KeptError {
  unsigned int code = 0;
  std::string text;

  // Copies the code and the message at once into owned storage, so later calls on st that reset
  // its error leave the kept copy unchanged.
  static KeptError of_stmt(MYSQL_STMT *st)
  {
    KeptError k;
    k.code = mysql_stmt_errno(st);
    k.text = mysql_stmt_error(st);
    return k;
  }
  // Hands the kept code and text to dvci_error_foreign and returns whatever status that gives.
  sword record(OCIError *errhp) const { return dvci_error_foreign(errhp, code, text.c_str()); }
};

// Records 24381 and returns 1: batch-error records are present.
sword array_errors(OCIError *errhp, const char *where)
{
  // Always returns OCI_SUCCESS_WITH_INFO; callers reach it only after checking that num_dml_errors
  // is nonzero and that the status is not already OCI_ERROR. The handle lock is held while the
  // code is written.
  DVCI_LOG(LOG_LEVEL_DEBUG, "%s meet error(s) in array DML", where);
  HandleLock lock(errhp);
  dvci_error_ora(errhp, kArrayDmlErrors, "error(s) in array DML");
  return OCI_SUCCESS_WITH_INFO;
}

// The iteration's outcome as the call's error (600 reported as 602).
sword iteration_error(OCIError *errhp, sb8 code, const char *text)
{
  // The code comes in as sb8 from cached results and is narrowed to unsigned int for the recording
  // call.
  HandleLock lock(errhp);
  return dvci_error_foreign(errhp, static_cast<unsigned int>(code), text);
}

// A fresh, zeroed row-count array of n counts.  false when memory is short.
bool make_row_counts(OCIStmt &s, ub4 n)
{
  // The old array is freed and the count zeroed first, so a failed allocation leaves a null
  // pointer and a count of 0. n = 0 still asks for one element, so a non-null pointer always means
  // success.
  dvci_free(s.dml_iter_no);
  s.dml_iter_count = 0;
  s.dml_iter_no = static_cast<ub8 *>(dvci_calloc(n ? n : 1, sizeof(ub8), "dml_iter_no"));
  return s.dml_iter_no != nullptr;
}

// mysql_affected_rows gives (my_ulonglong)-1 on error or for a statement that returns rows; that
// value becomes 0 so the ub4 row counters never take it.
my_ulonglong affected(my_ulonglong rows) { return rows == ~0ULL ? 0 : rows; }

// Reads and frees whatever results a text query left on the connection.
void drain_text_results(MYSQL *m)
{
  // Stores and frees each result that has columns, then moves on while the server reports more
  // results; a nonzero mysql_next_result also ends the loop. The connection must hold no pending
  // results before the next mysql_real_query.
  for (;;) {
    if (mysql_field_count(m) > 0)
      mysql_free_result(mysql_store_result(m));
    if (!(m->server_status & SERVER_MORE_RESULTS_EXIST) || mysql_next_result(m) != 0)
      return;
  }
}

// Returns OCI_SUCCESS, or records the connection's error in errhp and returns that status.
sword commit(OCISvcCtx &svc, OCIError *errhp, const char *what)
{
  if (mysql_commit(svc.mysql) == 0)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", what);
  DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(svc.mysql),
           (int)mysql_errno(svc.mysql));
  return dvci_error_from_mysql(errhp, svc.mysql);
}

/* ---- plain text ----------------------------------------------------------- */

}  // namespace

// in_direct()
//   One text query per iteration.  Returns: 0, 1 (records, 24381), -1.
sword in_direct(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, bool batch,
                bool commit_on_success)
{
  // The row-count array is built only when asked for and at least one iteration runs; slots below
  // rowoff keep the zeros dvci_calloc gave them.
  MYSQL *m = svc.mysql;
  const bool counts = s.has_dml_row_count_array && iters > rowoff;
  if (counts && !make_row_counts(s, iters))
    return dvci_error_internal(errhp, "OCIStmtExecuteInDirect error in dvci_calloc dml_iter_no");
  sword result = OCI_SUCCESS;
  // Each iteration sends the same SQL text, since no binds take part on this road.
  for (ub4 i = rowoff; i < iters; ++i) {
    int rc;
    {
      LibTimer t(s.libdvclient_execute_use_us);
      rc = mysql_real_query(m, reinterpret_cast<const char *>(s.sql_stmt), s.sql_stmt_len);
    }
    if (rc != 0) {
      // Without batch errors the first failure returns at once; the commit at the end is never
      // reached, and row_count keeps the rows of the iterations before it.
      if (!batch) {
        DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(m),
                 (int)mysql_errno(m));
        return dvci_error_from_mysql(errhp, m);
      }
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecute error in batcherror mode");
      // The record carries the iteration index i; its dml_iter_no slot stays 0 but still counts in
      // dml_iter_count.
      if (exec::add_batch_error(&svc, &s, errhp, mysql_errno(m), mysql_error(m), i) != 0) {
        return DVCI_ERROR_LOGGED(errhp, "OCIStmtExecute alloc errhp error");
      }
      result = OCI_SUCCESS_WITH_INFO;
      if (counts)
        ++s.dml_iter_count;
      continue;
    }
    // Columns are taken only while no batch-error record exists; a failure here is only logged.
    if (s.num_dml_errors == 0 && GetNewFields(&s, errhp) != 0)
      DVCI_LOG(LOG_LEVEL_ERROR, "for select get mysql fields fail");
    // Affected rows are read before the drain, which moves the connection on to later results.
    my_ulonglong rows = affected(mysql_affected_rows(m));
    drain_text_results(m);
    // row_count accumulates over all iterations, each narrowed to ub4.
    s.row_count += static_cast<ub4>(rows);
    if (counts) {
      s.dml_iter_no[i] = rows;
      ++s.dml_iter_count;
    }
  }
  // Any batch failure has set result to OCI_SUCCESS_WITH_INFO, so a single failed iteration skips
  // the commit.
  if (commit_on_success && result == OCI_SUCCESS) {
    sword rc = commit(svc, errhp, "OCIStmtExecuteInDirect error in mysql_commit");
    if (rc != OCI_SUCCESS)
      return rc;
  }
  if (batch && s.num_dml_errors > 0)
    return array_errors(errhp, "OCIStmtExecuteInDirect");
  return result;
}

namespace {

/* ---- one prepared row --------------------------------------------------------- */

// for_one()
//   One prepared execution of iteration rowoff.
sword for_one(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call StmtExecuteForOne with param svchp %p stmtp %p errhp %piters %u rowoff %u mode %u",
           (void *)&svc, (void *)&s, (void *)errhp, iters, rowoff, mode);
  // No iteration to run: success without marshalling, binding or touching the row-count array.
  if (iters <= rowoff)
    return OCI_SUCCESS;
  const ub4 r = rowoff;
  const bool batch = s.has_dml_batcherrors;
  const bool counts = s.has_dml_row_count_array;
  MYSQL_STMT *st = s.stmt;

  // 1. The row's values.  The marshalling leaves the error handle's code as
  // it found it unless it records an error.
  const sb4 before = errhp->err_code;
  // Clearing the code makes a nonzero value after the call mean the marshalling recorded an error;
  // a failure that recorded none gets an internal error so errhp always explains it. On success
  // the caller's code is put back.
  errhp->err_code = 0;
  ub4 need_bind = 0;
  sword rc = store_value_in_mysql_bind(&s, errhp, r, &need_bind);
  if (rc != OCI_SUCCESS) {
    if (errhp->err_code == 0)
      dvci_error_internal(errhp, "StmtExecuteForOne error in store_value_in_mysql_bind");
    return rc;
  }
  errhp->err_code = before;
  // Allocated only after marshalling succeeded, so a marshalling failure leaves the previous array
  // in place.
  if (counts && !make_row_counts(s, iters))
    return dvci_error_internal(errhp, "StmtExecuteForOne error in dvci_calloc dml_iter_no");

  // 2, 3, 4. Bind and execute.
  if (mysql_stmt_bind_param(st, s.mysql_bind))
    return exec::stmt_error(errhp, st);
  // The v2 call passes iters - rowoff as the count and the mode; the classic execute sends only
  // the bound row.
  const bool v2 = prepare_execute(svc);
  int erc;
  {
    LibTimer t(s.libdvclient_execute_use_us);
    erc = v2 ? mysql_stmt_execute_v2(st, reinterpret_cast<const char *>(s.sql_stmt), s.sql_stmt_len,
                                     iters - rowoff, mode, nullptr)
             : mysql_stmt_execute(st);
  }
  KeptError kept;
  sword status = OCI_SUCCESS;
  if (erc != 0) {
    // Taken right away, before the RETURNING fetch or any other call can change the statement's
    // error.
    kept = KeptError::of_stmt(st);
    if (v2)
      DVCI_LOG(LOG_LEVEL_ERROR, "execute_v2 error, status:%d, no:%d, msg:%s", erc, (int)kept.code,
               log_mask(kept.text).c_str());
  } else {
    // Set only on success, from the server's flag that OUT parameters follow; it suppresses both
    // the RETURNING fetch and the commit below.
    s.isPlParamOut = (svc.mysql->server_status & SERVER_PS_OUT_PARAMS) != 0;
  }
  // 5. RETURNING rows.
  if (erc == 0 && !s.isPlParamOut && is_returning_result(st)) {
    s.has_returning_into = 1;
    DVCI_LOG(LOG_LEVEL_DEBUG, "To handle the Returning result, status:%d", erc);
    status = FetchFromClientReturningRowForPsQuery2(&svc, errhp, &s, iters, mode);
  }

  // 6. Row count and commit.  Nothing is committed unless the call succeeds.
  DVCI_LOG(LOG_LEVEL_DEBUG, "stmtp isPlParamOut res is %d, status:%d", (int)s.isPlParamOut,
           (int)status);
  // row_count is this execution's count alone while num_rows adds to the running total;
  // for_non_select has reset num_rows to 0, and execute_each later overwrites both with its own
  // sum.
  if (erc == 0) {
    if (status == OCI_SUCCESS && GetNewFields(&s, errhp) != 0)
      DVCI_LOG(LOG_LEVEL_ERROR, "for select get mysql fields fail");
    my_ulonglong rows = affected(mysql_stmt_affected_rows(st));
    s.num_rows += static_cast<ub4>(rows);
    s.row_count = static_cast<ub4>(rows);
    if (counts) {
      // The slot is the absolute iteration index rowoff, and the count becomes 1 whatever iters
      // is.
      s.dml_iter_no[r] = rows;
      s.dml_iter_count = 1;
    }
    // OUT values still to be delivered: the execute commits once they are.
    if (status == OCI_SUCCESS && (mode & OCI_COMMIT_ON_SUCCESS) && !s.isPlParamOut) {
      status = commit(svc, errhp, "StmtExecuteForOne error in mysql_commit");
    }
    return status;
  }

  // 7. A failed execution.
  if (!batch) {
    kept.record(errhp);
    status = OCI_ERROR;
  } else {
    DVCI_LOG(LOG_LEVEL_ERROR, "StmtExecuteForOne error in batcherror mode");
    // With batch errors the failure becomes a record at index r and the call returns
    // OCI_SUCCESS_WITH_INFO; dml_iter_no[r] stays 0.
    if (exec::add_batch_error(&svc, &s, errhp, kept.code, kept.text.c_str(), r) != 0) {
      return DVCI_ERROR_LOGGED(errhp, "StmtExecuteForOne alloc errhp error");
    }
    if (counts)
      s.dml_iter_count = 1;
    status = OCI_SUCCESS_WITH_INFO;
  }
  // 8.
  if (kept.code == kNoDataFound)
    status = OCI_NO_DATA;
  return status;
}

/* ---- the array road ------------------------------------------------------------ */

// The rows of the current result into the statement's defines.
sword fetch_rows(OCIStmt &s, OCIError *errhp, ub4 nrows)
{
  // Running out of rows is the normal end here, so OCI_NO_DATA becomes OCI_SUCCESS.
  sword rc = StmtFetchInternal(&s, errhp, nrows, 0, 0, 0);
  return rc == OCI_NO_DATA ? OCI_SUCCESS : rc;
}

// Response handling of an array execution on the prepare-execute protocol.
struct ArrayCall {
  // One bundle shared by the respond_* functions and epilogue; erc stays 0 until execute_array
  // stores the execute's status.
  OCISvcCtx &svc;
  OCIStmt &s;
  OCIError *errhp;
  ub4 iters, rowoff, mode;
  int erc;  // the execute's status

  ub4 count() const { return iters - rowoff; }
  // The statement's own batch-error flag, which differs from OCI_BATCH_ERRORS in mode: that bit
  // alone asks for row results, not records.
  bool caller_batch() const { return s.has_dml_batcherrors != 0; }
};

// PL/SQL OUT values of every iteration and their per-iteration outcomes.
sword respond_pl(ArrayCall &c)
{
  OCIStmt &s = c.s;
  // Marks which response the statement holds, for later fetch handling.
  s.stmt_result_type = OCI_STMT_ARRAY_BOUNDING_PL_RESULTSET;
  DVCI_LOG(LOG_LEVEL_DEBUG, "To handle PL array result, status:%d", c.erc);
  if (c.erc != 0)
    s.error_has_inited = 1;
  // Order matters: the result is read, then OUT parameters are defined from rowoff, then rows are
  // delivered; each step runs only if the one before succeeded.
  sword status = GetMysqlResult(&s, c.errhp);
  if (status != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "StmtExecuteResponseForArrayPL error in GetMysqlResult:%d", status);
  if (status == OCI_SUCCESS) {
    status = plout::out_params_from_result(&s, c.errhp, c.rowoff);
    if (status != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR,
               "StmtExecuteResponseForArrayPL error in OCIStmtGetPLOutParamFromResult:%d", status);
  }
  // OUT values that cannot be taken fail the execution, whose work is then
  // undone (a failed iteration undid its own; the ones before it stay).
  bool undo = false;
  if (status == OCI_SUCCESS) {
    // deliver takes a callback that fetches count() rows into the defines, with OCI_NO_DATA
    // already mapped to success.
    status =
        plout::deliver(s, c.errhp, c.count(), [&] { return fetch_rows(s, c.errhp, c.count()); });
    if (status != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "StmtExecuteResponseForArrayPL error in StmtFetchInternal:%d",
               status);
    // Work is undone only when delivery failed after a successful execute; a failed execute
    // already undid its own iteration.
    undo = status == OCI_ERROR && c.erc == 0;
  }
  const DVOCIErrorMsg *cache = s.cached_err_msg;
  // Clamps to the cache size so no slot past max_cached_len is read; indices stay absolute,
  // starting at rowoff.
  const ub4 end = std::min(c.iters, s.max_cached_len);
  // Batch mode: every iteration with a nonzero code becomes a record at its own index; an
  // allocation failure stops the loop with OCI_ERROR, which also skips array_errors.
  if (cache != nullptr && c.caller_batch()) {
    for (ub4 i = c.rowoff; i < end; ++i) {
      if (cache[i].error_code == 0)
        continue;
      DVCI_LOG(LOG_LEVEL_DEBUG, "Fetch result error for PL in StmtFetchInternal, index:%d", (int)i);
      DVCI_LOG(LOG_LEVEL_ERROR,
               "StmtExecuteResponseForArrayPL error in batcherror mode, index:%d, error_code:%ld, "
               "err_msg:%s",
               (int)i, (long)cache[i].error_code, log_mask(cache[i].error_msg).c_str());
      if (exec::add_batch_error(&c.svc, &s, c.errhp, static_cast<sb8>(cache[i].error_code),
                                cache[i].error_msg, i) != 0) {
        status = dvci_error_internal(c.errhp, "StmtExecuteResponseForArrayPL alloc errhp error");
        break;
      }
    }
    if (status != OCI_ERROR && s.num_dml_errors > 0)
      status = array_errors(c.errhp, "StmtExecuteResponseForArrayPL");
  } else if (cache != nullptr && c.erc == 0) {
    for (ub4 i = c.rowoff; i < end; ++i) {
      if (cache[i].error_code == 0)
        continue;
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "Fetch result error for PL in StmtExecuteResponseForArrayPL, index:%d, %s", (int)i,
               log_mask(cache[i].error_msg).c_str());
      status = iteration_error(c.errhp, static_cast<sb8>(cache[i].error_code), cache[i].error_msg);
      break;
    }
  }
  s.result_has_handled = 1;
  // Undone after result_has_handled is set, so the statement already reads as handled.
  if (undo)
    plout::undo(s);
  // A failed execute always gives OCI_ERROR, even when records were added above.
  return c.erc != 0 ? OCI_ERROR : status;
}

// RETURNING rows of every iteration.
sword respond_returning(ArrayCall &c)
{
  OCIStmt &s = c.s;
  s.stmt_result_type = OCI_STMT_ARRAY_BOUNDING_RETURNING_RESULTSET;
  DVCI_LOG(LOG_LEVEL_DEBUG, "To handle the Returning result, status:%d", c.erc);
  // The RETURNING rows are fetched even when the execute failed; the statement's error then
  // replaces that outcome and OCI_ERROR is returned.
  sword status = FetchFromClientReturningRowForPsQuery2(&c.svc, c.errhp, &s, c.iters, c.mode);
  s.result_has_handled = 1;
  if (c.erc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute, ret:%d", c.erc);
    exec::stmt_error(c.errhp, s.stmt);
    return OCI_ERROR;
  }
  return status;
}

// The per-iteration result: row count, error code and message of every
// iteration, read into the statement's cache, then turned into batch-error
// records (caller's batch errors) or into the call's error (first failing
// iteration), the row count and the row-count array.
sword respond_dml(ArrayCall &c)
{
  OCIStmt &s = c.s;
  s.stmt_result_type = OCI_STMT_ARRAY_BOUNDING_DML_RESULTSET;
  DVCI_LOG(LOG_LEVEL_DEBUG, "To handle the DML result, status:%d", c.erc);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "StmtExecuteResponseForArrayDML handle resultset for dml array:stmtp:%p, errhp:%p, "
           "iter:%d, rowoff:%d, mode:%d",
           (void *)&s, (void *)c.errhp, (int)c.iters, (int)c.rowoff, (int)c.mode);
  // Same chain as respond_pl: read the result, define the per-iteration columns from rowoff, then
  // fetch count() rows; a failure anywhere skips the later steps.
  sword status = GetMysqlResult(&s, c.errhp);
  if (status != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "StmtExecuteResponseForArrayDML error in GetMysqlResult:%d", status);
  if (status == OCI_SUCCESS) {
    status = arraybind::define_inter_fields(s, c.errhp, c.rowoff);
    if (status != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR,
               "StmtExecuteResponseForArrayDML error in OCIStmtGetPLOutParamFromResult:%d", status);
  }
  if (status == OCI_SUCCESS) {
    // The end of these rows is no "no data found" for the caller.
    s.error_has_inited = 1;
    status = fetch_rows(s, c.errhp, c.count());
    if (status != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "StmtExecuteResponseForArrayDML error in StmtFetchInternal:%d",
               status);
  }
  // Only iterations whose rows arrived are read below; after a failed fetch none are.
  const ub4 fetched = status == OCI_SUCCESS ? s.rows_fetched : 0;
  // Sized by max_cached_len, not iters - rowoff, and built whether or not the caller asked for
  // counts; allocation failure ends the call as handled.
  if (!make_row_counts(s, s.max_cached_len)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "StmtExecuteResponseForArrayDML error in dvci_calloc dml_iter_no:%d",
             (int)s.max_cached_len);
    s.result_has_handled = 1;
    return dvci_error_internal(c.errhp,
                               "StmtExecuteResponseForArrayDML error in dvci_calloc dml_iter_no:%d",
                               (int)s.max_cached_len);
  }
  // If the cache is missing or the status is OCI_ERROR, this full count stands over an all-zero
  // array.
  s.dml_iter_count = s.max_cached_len;
  const DVOCIErrorMsg *cache = s.cached_err_msg;
  if (cache != nullptr && status != OCI_ERROR) {
    s.dml_iter_count = 0;
    ub8 total = 0;
    // Example: iters 5, rowoff 1, max_cached_len 5 and 3 rows fetched give end = min(5, 5, 4) = 4,
    // so iterations 1 to 3 are read.
    const ub4 end = std::min({c.iters, s.max_cached_len, c.rowoff + fetched});
    for (ub4 i = c.rowoff; i < end; ++i) {
      const DVOCIErrorMsg &m = cache[i];
      // An ind_flag of -1 marks a missing message, read as an empty string.
      const char *text = m.ind_flag == -1 ? "" : m.error_msg;
      if (m.error_code == 0) {
        // Successful iterations add their sql_no, each narrowed to ub4, to the total that becomes
        // num_rows and row_count.
        total += static_cast<ub4>(m.sql_no);
        s.dml_iter_no[i] = m.sql_no;
        ++s.dml_iter_count;
        continue;
      }
      if (!c.caller_batch()) {
        DVCI_LOG(LOG_LEVEL_DEBUG,
                 "Fetch result error for DML in StmtExecuteResponseForArrayDML, index:%d, %s",
                 (int)i, log_mask(text).c_str());
        // Without batch mode, the statement's own error is reported when it has both a code and a
        // non-empty text; otherwise the iteration's cached code and message.
        if (mysql_stmt_errno(s.stmt) != 0 && mysql_stmt_error(s.stmt)[0] != '\0') {
          HandleLock lock(c.errhp);
          exec::stmt_error(c.errhp, s.stmt);
        } else {
          iteration_error(c.errhp, static_cast<sb8>(m.error_code), text);
        }
        status = OCI_ERROR;
        break;
      }
      DVCI_LOG(LOG_LEVEL_DEBUG, "Fetch result error for PL in StmtFetchInternal, index:%d", (int)i);
      DVCI_LOG(LOG_LEVEL_ERROR,
               "StmtExecuteResponseForArrayDML error in batcherror mode, index:%d, error_code:%ld, "
               "err_msg:%s",
               (int)i, (long)m.error_code, log_mask(text).c_str());
      if (exec::add_batch_error(&c.svc, &s, c.errhp, static_cast<sb8>(m.error_code), text, i) !=
          0) {
        status = dvci_error_internal(c.errhp, "StmtExecuteResponseForArrayDML alloc errhp error");
        break;
      }
      // A failed iteration is recorded with zero rows but still counted in dml_iter_count.
      s.dml_iter_no[i] = 0;
      ++s.dml_iter_count;
    }
    if (c.caller_batch() && status != OCI_ERROR && s.num_dml_errors > 0)
      status = array_errors(c.errhp, "StmtExecuteResponseForArrayDML");
    // Set only on this branch; when skipped, num_rows stays as it was and epilogue fills it from
    // the affected rows if it is 0.
    s.num_rows = static_cast<ub4>(total);
    s.row_count = static_cast<ub4>(total);
  }
  s.result_has_handled = 1;
  // A failed execute overrides any status collected above.
  if (c.erc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute, ret:%d", c.erc);
    return OCI_ERROR;
  }
  return status;
}

// read_failed_iterations()
//   The current result holds the failed iterations (offset, code, message).
//   as_records: each becomes a batch-error record; otherwise the first one
//   becomes the call's error (-1) once the closing status has given the row
//   count of the iterations before it.  Offsets count from the first
//   iteration sent (rowoff of the caller's arrays).
sword read_failed_iterations(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, bool as_records,
                             ub4 rowoff)
{
  MYSQL_STMT *st = s.stmt;
  if (as_records)
    DVCI_LOG(LOG_LEVEL_ERROR, "InitBatchErrorPacketFromResult handle errors in batcherror mode");
  // Three result columns (offset, code, message) bound to locals; msg_len receives the full length
  // even when the text was truncated.
  long long offset = 0, code = 0;
  char msg[kMaxMessage];
  unsigned long msg_len = 0;
  MYSQL_BIND rb[3];
  memset(rb, 0, sizeof rb);
  rb[0].buffer_type = MYSQL_TYPE_LONGLONG;
  rb[0].buffer = &offset;
  rb[0].buffer_length = sizeof offset;
  rb[1].buffer_type = MYSQL_TYPE_LONGLONG;
  rb[1].buffer = &code;
  rb[1].buffer_length = sizeof code;
  rb[2].buffer_type = MYSQL_TYPE_VAR_STRING;
  rb[2].buffer = msg;
  rb[2].buffer_length = sizeof msg;
  rb[2].length = &msg_len;
  if (mysql_stmt_bind_result(st, rb)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result when fetch error resultset, ret:%d", 1);
    return exec::stmt_error(errhp, st);
  }
  bool have_first = false;
  KeptError first;
  sword status = OCI_SUCCESS;
  for (;;) {
    int rc = mysql_stmt_fetch(st);
    if (rc == MYSQL_NO_DATA)
      break;
    // MYSQL_DATA_TRUNCATED is taken as a row, so a message longer than msg is kept in its cut
    // form.
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {  // a longer message is kept cut
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch error msg, ret:%d", rc);
      status = exec::stmt_error(errhp, st);
      break;
    }
    // msg_len can exceed the buffer: a 5000-byte message keeps only its first sizeof msg bytes.
    std::string text(msg, std::min<size_t>(msg_len, sizeof msg));
    // Not as records: only the first row is kept, but every row is still fetched so the result is
    // fully consumed.
    if (!as_records) {
      if (!have_first) {
        have_first = true;
        first.code = static_cast<unsigned int>(code);
        first.text = text;
      }
      continue;
    }
    // The server's offset counts from the first iteration sent: with rowoff 2 and offset 1 the
    // record lands at iteration 3.
    sword st_rec = exec::add_batch_error(&svc, &s, errhp, code, text.c_str(),
                                         rowoff + static_cast<ub4>(offset));
    if (st_rec != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc new errhp, ret:%d", st_rec);
      status = dvci_error_internal(errhp, "fail to alloc new errhp");
      break;
    }
  }
  // Unbinds so the statement holds no pointer into this frame's rb.
  mysql_stmt_bind_result(st, nullptr);  // rb does not outlive this call
  if (status != OCI_SUCCESS)
    return status;
  // On the classic protocol the closing status follows as another result and must be read before
  // the affected rows mean anything; -1 (no further result) is treated as an error here, as is any
  // positive return.
  if (!prepare_execute(svc)) {
    int nr = mysql_stmt_next_result(st);
    if (nr == -1) {
      DVCI_LOG(LOG_LEVEL_ERROR, "get last ok packet meet error, ret:%d", nr);
      return dvci_error_internal(errhp, "get last ok packet meet error");
    }
    if (nr != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to get last ok packet, ret:%d", nr);
      return exec::stmt_error(errhp, st);
    }
  }
  // The affected rows read after the closing status count only the iterations before the first
  // failure, and they are stored before its error is recorded.
  if (have_first) {
    my_ulonglong rows = affected(mysql_stmt_affected_rows(st));
    s.num_rows = static_cast<ub4>(rows);
    s.row_count = static_cast<ub4>(rows);
    return iteration_error(errhp, first.code, first.text.c_str());
  }
  return OCI_SUCCESS;
}

// The bind's scratch buffer, at least need bytes long.  One that is large
// enough already is kept without clearing it: the column builder writes
// every byte the client library reads.
int reserve_scratch(OCIBind &b, ub4 need)
{
  // A large enough buffer is reused without being cleared; otherwise OCIBindHandleBufferCheck
  // grows it and returns nonzero on failure.
  if (b.var_info.tmp_valuep != nullptr && b.var_info.tmp_value_len >= need)
    return 0;
  return OCIBindHandleBufferCheck(&b, need);
}

// build_arrays()
//   Every bind position becomes one array parameter in mysql_bind.
sword build_arrays(OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff)
{
  // Bind position p fills mysql_bind[p]; a missing bind at any position stops the build with an
  // error.
  for (ub4 p = 0; p < s.bind_var_size; ++p) {
    OCIBind *b = s.binds.set_at(p);
    if (b == nullptr) {
      return DVCI_ERROR_LOGGED(errhp, "bindhp is null position=%d", (int)p);
    }
    // Named-type binds with object info take their own road and skip both the length calculation
    // and the scratch buffer.
    if (b->var_info.dty == SQLT_NTY && b->object_info != nullptr) {
      sword rc = cbind::build_named_rows(s, *b, errhp, iters, rowoff, p);
      if (rc != OCI_SUCCESS)
        return rc;
      continue;
    }
    ub4 elem = 0, total = 0;
    // total is the byte size of all iterations' data, and reserve_scratch must see it before
    // build_array_data writes into the scratch buffer.
    sword rc = arraybind::calc_array_buf_len(&s, b, iters, rowoff, &elem, &total, 0);
    if (rc != OCI_SUCCESS) {
      return DVCI_ERROR_LOGGED(errhp, "fail to calculate buf len, ret:%d", rc);
    }
    int mrc = reserve_scratch(*b, total);
    if (mrc != 0) {
      return DVCI_ERROR_LOGGED(errhp, "fail to malloc buffer, ret:%d, buffer_len:%d",
                                 mrc, (int)total);
    }
    rc = arraybind::build_array_data(s, errhp, *b, s.mysql_bind[p], iters, rowoff, false);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to build data, ret:%d", rc);
      return rc;
    }
  }
  return OCI_SUCCESS;
}

// epilogue()
//   After a response handled with 0: failed iterations of the classic
//   protocol, the row count, the result columns and the commit.
sword epilogue(ArrayCall &c)
{
  OCIStmt &s = c.s;
  MYSQL_STMT *st = s.stmt;
  // The failed-iteration result is read only when the mode asks for batch errors, no respond_*
  // handled the response, and the statement has columns; records are made only if the statement's
  // own flag is set.
  if ((c.mode & OCI_BATCH_ERRORS) && !s.result_has_handled && mysql_stmt_field_count(st) > 0) {
    sword rc = read_failed_iterations(c.svc, s, c.errhp, c.caller_batch(), c.rowoff);
    if (rc != OCI_SUCCESS) {
      if (c.caller_batch())
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to packet error isBatchErrors, ret:%d", rc);
      return rc;
    }
  }
  // A count already set by respond_dml is kept; otherwise it comes from the affected rows.
  if (s.num_rows == 0) {
    my_ulonglong rows = affected(mysql_stmt_affected_rows(st));
    s.num_rows = static_cast<ub4>(rows);
    s.row_count = static_cast<ub4>(rows);
  }
  // Column discovery failure is logged only and does not fail the call.
  if (GetNewFields(&s, c.errhp) != 0)
    DVCI_LOG(LOG_LEVEL_ERROR, "for select get mysql fields fail");
  // OUT values still to be delivered: the execute commits once they are.
  if ((c.mode & OCI_COMMIT_ON_SUCCESS) && s.num_dml_errors == 0 &&
      !(s.isPlParamOut && !s.result_has_handled))
    return commit(c.svc, c.errhp, "fail to commit on success");
  return OCI_SUCCESS;
}

// A failed array execution keeps the iterations before the failing one:
// the row count is theirs.
void rows_before_failure(OCIStmt &s)
{
  // Both counters get the rows the client reports after the failure, with the error value mapped
  // to 0.
  my_ulonglong rows = affected(mysql_stmt_affected_rows(s.stmt));
  s.num_rows = static_cast<ub4>(rows);
  s.row_count = static_cast<ub4>(rows);
}

// Whether a bind of the statement is known as OUT or IN OUT.
bool has_out_binds(const OCIStmt &s)
{
  // Any bind whose mode is not OCI_TYPEPARAM_IN counts; empty positions are skipped.
  for (ub4 p = 0; p < s.bind_var_size; ++p)
    if (const OCIBind *b = s.binds.set_at(p))
      if (b->var_info.param_mode != OCI_TYPEPARAM_IN)
        return true;
  return false;
}

// execute_array()
//   Iterations rowoff .. iters - 1 (at least two) in one array execution.
sword execute_array(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, ub4 mode)
{
  MYSQL_STMT *st = s.stmt;
  // max_cached_len only grows; respond_pl and respond_dml bound their cache reads by it, and
  // respond_dml sizes the row-count array from it.
  if (s.max_cached_len < iters)
    s.max_cached_len = iters;
  // Arrays are built before the array attribute is set and the binds are handed over, so a build
  // failure leaves the statement's attributes unchanged.
  sword rc = build_arrays(s, errhp, iters, rowoff);
  if (rc != OCI_SUCCESS)
    return rc;

  // Batch errors keep every iteration running; the row-count array alone
  // stops at the first failure, which the call then reports.
  unsigned long long flag = STMT_ARRAY_BIND_ON;
  // Example: OCI_BATCH_ERRORS in mode without the statement's batch flag adds ROW_RESULTS, so
  // epilogue later reports the first failure as the call's error instead of making records.
  if (s.has_dml_batcherrors)
    flag |= STMT_ARRAY_BIND_BATCH_ERRORS;
  else if (mode & OCI_BATCH_ERRORS)
    flag |= STMT_ARRAY_BIND_ROW_RESULTS;
  if (mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_BIND, &flag)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set attry, ret:%d, flag:%lu", 1, (unsigned long)flag);
    return exec::stmt_error(errhp, st);
  }
  if (mysql_stmt_bind_param(st, s.mysql_bind)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind param, ret:%d", 1);
    return exec::stmt_error(errhp, st);
  }

  // erc starts at 0 and is overwritten by whichever execute runs.
  ArrayCall c{svc, s, errhp, iters, rowoff, mode, 0};
  if (!prepare_execute(svc)) {
    // The row-count array needs every iteration's count, and a block with
    // OUT binds under batch errors each iteration's outcome beside its
    // values: asked for as the per-iteration result, read as on the
    // prepare-execute protocol.
    const bool pl_out = has_out_binds(s);
    if (s.has_dml_row_count_array || (pl_out && (mode & OCI_BATCH_ERRORS)))
      stmt_pre_exe_req_ext_flag_set(st, STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES);
    {
      LibTimer t(s.libdvclient_execute_use_us);
      c.erc = mysql_stmt_execute(st);
    }
    // Classic order: a RETURNING result is checked first, then failure, then OUT values, then the
    // per-iteration result.
    if (c.erc == 0 && is_returning_result(st)) {
      rc = respond_returning(c);
      if (rc != OCI_SUCCESS)
        return rc;
      return epilogue(c);
    }
    // A classic failure records the statement's error and skips epilogue, so nothing is committed;
    // counts come from the iterations before it.
    if (c.erc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute, ret:%d", c.erc);
      rows_before_failure(s);
      return exec::stmt_error(errhp, st);
    }
    // Without added user fields the OUT values are left pending: isPlParamOut is set while
    // result_has_handled stays 0, which makes epilogue skip the commit.
    if (is_pl_out_result(st)) {
      // Every iteration's OUT values: with their outcomes read here, else
      // by the execute's PL/SQL step.
      if (!st->has_added_user_fields) {
        s.isPlParamOut = 1;
        return epilogue(c);
      }
      rc = respond_pl(c);
      if (rc != OCI_SUCCESS)
        return rc;
      return epilogue(c);
    }
    if (st->has_added_user_fields) {
      rc = respond_dml(c);
      if (rc != OCI_SUCCESS)
        return rc;
    }
    return epilogue(c);
  }

  // The prepare-execute road always asks for the per-iteration result.
  stmt_pre_exe_req_ext_flag_set(st, STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES);
  {
    LibTimer t(s.libdvclient_execute_use_us);
    c.erc = mysql_stmt_execute_v2(st, reinterpret_cast<const char *>(s.sql_stmt), s.sql_stmt_len,
                                  c.count(), mode, nullptr);
  }
  // The failure is recorded but the response is still read; each respond_* returns OCI_ERROR when
  // erc is nonzero.
  if (c.erc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "stmtp mysql_stmt_execute_v2 failed ret :%d", c.erc);
    exec::stmt_error(errhp, st);
  }
  // OUT values are detected from the result kind or from the server's flag.
  s.isPlParamOut = is_pl_out_result(st) || (svc.mysql->server_status & SERVER_PS_OUT_PARAMS);
  DVCI_LOG(LOG_LEVEL_DEBUG, "stmtp execute ret :%d and isPlParamOut res is %d", c.erc,
           (int)s.isPlParamOut);
  // Prepare-execute order: OUT values first, then RETURNING rows, then the per-iteration result;
  // any non-success skips epilogue.
  if (s.isPlParamOut)
    rc = respond_pl(c);
  else if (is_returning_result(st))
    rc = respond_returning(c);
  else if (st->has_added_user_fields)
    rc = respond_dml(c);
  else {
    // With no per-iteration result there is nothing to read: success goes on to epilogue, failure
    // keeps the rows of the earlier iterations.
    s.stmt_result_type = OCI_STMT_OLD_RESULT;
    rc = c.erc != 0 ? OCI_ERROR : OCI_SUCCESS;
    if (c.erc != 0)
      rows_before_failure(s);
  }
  if (rc != OCI_SUCCESS)
    return rc;
  return epilogue(c);
}

// Statements without bind positions carry no arrays: each iteration is
// its own execution.
sword execute_each(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, ub4 mode)
{
  // Each iteration runs through for_one with iters i + 1 and rowoff i, so it is one row; the
  // commit bit is stripped and applied once at the end.
  ub4 rows = 0;
  sword result = OCI_SUCCESS;
  const bool counts = s.has_dml_row_count_array;
  ub8 *all = counts ? static_cast<ub8 *>(dvci_calloc(iters, sizeof(ub8), "dml_iter_no")) : nullptr;
  if (counts && all == nullptr)
    return dvci_error_internal(errhp,
                               "OCIStmtExecuteForNonSelect error in dvci_calloc dml_iter_no");
  ub4 counted = 0;
  // The loop stops after the first OCI_ERROR; OCI_NO_DATA or OCI_SUCCESS_WITH_INFO becomes the
  // result but iterations continue.
  for (ub4 i = rowoff; i < iters && result != OCI_ERROR; ++i) {
    sword rc = for_one(svc, s, errhp, i + 1, i, mode & ~static_cast<ub4>(OCI_COMMIT_ON_SUCCESS));
    if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO) {
      // An iteration that became a batch record adds no rows and gets a 0 count.
      rows += rc == OCI_SUCCESS ? s.row_count : 0;
      if (counts) {
        // Indexed by absolute iteration, so slots below rowoff stay 0.
        all[i] = rc == OCI_SUCCESS ? s.row_count : 0;
        ++counted;
      }
    }
    if (rc != OCI_SUCCESS)
      result = rc;
  }
  // Replaces the one-slot array that each for_one call rebuilt with the collected counts.
  if (counts) {
    dvci_free(s.dml_iter_no);
    s.dml_iter_no = all;
    s.dml_iter_count = counted;
  }
  // Overwrites the per-iteration values for_one left in both counters with the total.
  s.num_rows = rows;
  s.row_count = rows;
  // Commits only when every iteration returned OCI_SUCCESS.
  if (result == OCI_SUCCESS && (mode & OCI_COMMIT_ON_SUCCESS))
    return commit(svc, errhp, "fail to commit on success");
  return result;
}

}  // namespace

// Resets num_rows first: epilogue fills the count only while num_rows is 0, and for_one adds to
// it.
sword for_non_select(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIStmtExecuteForNonSelect  with param svctp %p  stmtp %p  errhp %p "
           "iters %d  rowoff %d  mode %d",
           (void *)&svc, (void *)&s, (void *)errhp, (int)iters, (int)rowoff, (int)mode);
  s.num_rows = 0;
  // Dynamic binds send their pieces first; the original iters and rowoff are then restored from
  // the piece state, which is cleared for the next execute.
  if (s.stmt_dyn_flag & OCI_STMT_BIND_DYNAMIC) {
    sword rc = StmtExecuteDynamicSend(&svc, &s, errhp, mode, iters, rowoff);
    DVCI_LOG(LOG_LEVEL_DEBUG, "StmtExecuteDynamicSend, ret:%d", rc);
    if (rc != OCI_SUCCESS)
      return rc;
    iters = s.stmt_piece.piece_send_org_iters;
    rowoff = s.stmt_piece.piece_send_org_rowoff;
    s.stmt_piece.is_send_piece_data_init = 0;
    s.stmt_piece.piece_send_org_iters = 0;
    s.stmt_piece.piece_send_org_rowoff = 0;
    s.stmt_piece.piece_send_cur_offset = 0;
    s.stmt_piece.piece_send_cur_iter = 0;
    s.stmt_piece.piece_send_cur_count = 0;
  }
  sword result;
  // Example: iters 3 and rowoff 2 leave one iteration, which goes through for_one; two or more go
  // through execute_each without binds or execute_array with them.
  if (iters <= rowoff || iters - rowoff < 2) {
    result = for_one(svc, s, errhp, iters, rowoff, mode);
    if (result != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute one, ret:%d", result);
  } else if (s.bind_var_size == 0) {
    result = execute_each(svc, s, errhp, iters, rowoff, mode);
  } else {
    result = execute_array(svc, s, errhp, iters, rowoff, mode);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtExecuteForNonSelect get %d rows", (int)s.num_rows);
  // Batch-error records from any road turn a non-error result into OCI_SUCCESS_WITH_INFO with code
  // 24381.
  if ((mode & OCI_BATCH_ERRORS) && result != OCI_ERROR && s.num_dml_errors > 0)
    result = array_errors(errhp, "OCIStmtExecuteForNonSelect");
  return result;
}

// Row count of a PL/SQL block run: iterations run less those with batch errors, floored at 0.
void block_row_count(OCIStmt &s, ub4 iters, ub4 rowoff)
{
  // Example: iters 10, rowoff 2 and 3 errors give run 8 and row_count 5; iters not above rowoff
  // gives 0.
  const ub4 run = iters > rowoff ? iters - rowoff : 0;
  s.row_count = run > s.num_dml_errors ? run - s.num_dml_errors : 0;
}

}  // namespace dml
}  // namespace dvoci

/* ---- exported helpers ------------------------------------------------------------------ */

extern "C" sword OCIStmtExecuteInDirect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                        ub4 iters, ub4 rowoff, ub4 isBatchErrors,
                                        ub4 isCommitOnSuccess)
{
  // Exported entry points turn handle pointers into references and nonzero flags into bools.
  return dvoci::dml::in_direct(*svchp, *stmtp, errhp, iters, rowoff, isBatchErrors != 0,
                               isCommitOnSuccess != 0);
}

extern "C" sword StmtExecuteForOne(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                                   ub4 rowoff, ub4 mode)
{
  return dvoci::dml::for_one(*svchp, *stmtp, errhp, iters, rowoff, mode);
}

// The snapshot arguments are ignored.
extern "C" sword OCIStmtExecuteForNonSelect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                            ub4 iters, ub4 rowoff, const OCISnapshot *snap_in,
                                            OCISnapshot *snap_out, ub4 mode)
{
  (void)snap_in;
  (void)snap_out;
  return dvoci::dml::for_non_select(*svchp, *stmtp, errhp, iters, rowoff, mode);
}

extern "C" sword InitBatchErrorPacketFromResult(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                                ub4 rowoff)
{
  // Always makes batch-error records, never the call's error.
  return dvoci::dml::read_failed_iterations(*svchp, *stmtp, errhp, true, rowoff);
}

