// Query execution and the fetch driver: OCIStmtExecuteForSelect,
// StmtFetchInternal with its checks and row loops, OCIStmtFetch2 and
// OCIStmtFetch.  See oci_fetch.h for the roads, the multi-row rule and
// the lock order.
#include "statements/oci_fetch.h"
#include "statements/oci_fetch_rows.h"

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "statements/oci_marshal.h"
#include "statements/oci_piece.h"
#include "sessions/oci_pool_hooks.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_scroll.h"
#include "statements/oci_stmt.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_time_utils.h"

namespace dvoci {
namespace fetch {
namespace {

constexpr ub4 kModeExactFetch = OCI_EXACT_FETCH;
constexpr ub4 kModeScrollable = OCI_STMT_SCROLLABLE_READONLY;
constexpr ub4 kModeCommitOnSuccess = OCI_COMMIT_ON_SUCCESS;

// Server numbers the exact-fetch execute may report with its rows intact.
constexpr sb4 kNoDataFound = 1403;
constexpr sb4 kExactFetchTooMany = 1422;

bool prepare_execute(MYSQL *m) noexcept { return m != nullptr && get_use_prepare_execute(m) != 0; }

bool buffered_result(const OCIStmt &s) noexcept
{
  return s.stmt_result_type == OCI_STMT_ARRAY_BOUNDING_DML_RESULTSET ||
         s.stmt_result_type == OCI_STMT_ARRAY_BOUNDING_RETURNING_RESULTSET ||
         s.stmt_result_type == OCI_STMT_ARRAY_BOUNDING_PL_RESULTSET;
}

sb4 recorded_code(const OCIError *errhp) noexcept
{
  return handle_is(errhp, OCI_HTYPE_ERROR) ? errhp->err_code : 0;
}

// Commit of OCI_COMMIT_ON_SUCCESS.  0, or -1 with the connection's error.
sword commit_on_success(OCISvcCtx *svchp, OCIError *errhp, const char *failure_log) noexcept
{
  if (mysql_commit(svchp->mysql) == 0)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, failure_log, (int)OCI_ERROR);
  DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(svchp->mysql),
           (int)mysql_errno(svchp->mysql));
  return dvci_error_from_mysql(errhp, svchp->mysql);
}

void copy_fields(OCIStmt &s, OCIError *errhp) noexcept
{
  if (GetNewFields(&s, errhp) != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "for select get mysql fields fail");
}

// Clears the piece-send state on every way out of the execute (statements
// of the prepared-statement protocol).
class PieceSendReset
{
public:
  explicit PieceSendReset(OCIStmt &s) noexcept : s_(s) {}
  ~PieceSendReset()
  {
    if (s_.stmt_flag & 1u)
      s_.stmt_piece.is_send_piece_data_init = 0;
  }
  PieceSendReset(const PieceSendReset &) = delete;
  PieceSendReset &operator=(const PieceSendReset &) = delete;

private:
  OCIStmt &s_;
};

/* ---- execute ------------------------------------------------------------------ */

// The prepare-execute protocol: one execute asking for n rows ahead.
sword execute_prepare_execute(OCISvcCtx *svchp, OCIStmt &s, OCIError *errhp, ub4 mode, ub4 iters,
                              ub4 n)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "execute_prefetch_size=%d, prefetch_size=%d, dyn_flag=%d", (int)n,
           (int)s.prefetch_size, (int)s.stmt_dyn_flag);
  const bool exact = (mode & kModeExactFetch) != 0;
  const bool commit = (mode & kModeCommitOnSuccess) != 0;
  sb8 t0 = dvci_get_current_time_us();
  int rc = mysql_stmt_execute_v2(s.stmt, reinterpret_cast<const char *>(s.sql_stmt), s.sql_stmt_len,
                                 n, mode, nullptr);
  s.libdvclient_execute_use_us += dvci_get_current_time_us() - t0;

  if (rc == 0) {
    copy_fields(s, errhp);
    if (commit) {
      sword c = commit_on_success(svchp, errhp, "fail to commit on success, ret:%d");
      if (c != OCI_SUCCESS)
        return c;
    }
    s.num_rows = s.total_row_count = static_cast<ub4>(mysql_stmt_num_rows(s.stmt));
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtExecuteForSelect get %d rows", (int)s.num_rows);
    return OCI_SUCCESS;
  }

  exec::stmt_error(errhp, s.stmt);
  sb4 code = recorded_code(errhp);
  if (!exact || (code != kNoDataFound && code != kExactFetchTooMany)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute, status:%d", rc);
    return OCI_ERROR;
  }
  // Exact fetch that found no row or too many: the rows stay readable and
  // up to iters of them are delivered; the server's error stays recorded.
  DVCI_LOG(LOG_LEVEL_DEBUG, "process exact fetch data status=%d", (int)code);
  copy_fields(s, errhp);
  if (commit && code == kNoDataFound) {
    sword c = commit_on_success(svchp, errhp, "fail to commit on success, status:%d");
    if (c != OCI_SUCCESS)
      return c;
  }
  if (GetMysqlResult(&s, errhp) != OCI_SUCCESS) {
    // Without the result the rows cannot be delivered: the exact fetch
    // failed, whatever the server's reason.
    DVCI_LOG(LOG_LEVEL_ERROR, "get mysql result error");
    return OCI_ERROR;
  }
  sword f = StmtFetchInternal(&s, errhp, iters, 0, 0, 0);
  if (f == OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "exact fetch mode change status error");
    return OCI_ERROR;
  }
  return f;
}

// Plain prepared statements: execute, then the exact-fetch rule.  The rows
// stream off the connection as they are fetched (a scrollable query's are
// read whole by the client library); an exact-fetch query stores its whole
// result first, since the rule needs the row count.
sword execute_plain(OCISvcCtx *svchp, OCIStmt &s, OCIError *errhp, ub4 mode, ub4 iters,
                    ub4 rowoff)
{
  sb8 t0 = dvci_get_current_time_us();
  int rc = mysql_stmt_execute(s.stmt);
  s.libdvclient_execute_use_us += dvci_get_current_time_us() - t0;
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute, status:%d", rc);
    return exec::stmt_error(errhp, s.stmt);
  }
  if (mode & kModeExactFetch) {
    rc = mysql_stmt_store_result(s.stmt);
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to store result, status:%d", rc);
      return exec::stmt_error(errhp, s.stmt);
    }
    s.is_store_result = 1;
  }
  s.num_rows = s.total_row_count = static_cast<ub4>(mysql_stmt_num_rows(s.stmt));

  if ((mode & kModeExactFetch) && iters < s.num_rows) {
    if (GetMysqlResult(&s, errhp) != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "get mysql result error");
    } else {
      sword f = StmtFetchInternal(&s, errhp, iters, 0, 0, 0);
      DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtExecuteForSelect get %d rows, iters:%u, rowoff:%u",
               (int)s.num_rows, iters, rowoff);
      if (f != OCI_SUCCESS)
        return f;
      DVCI_LOG(LOG_LEVEL_ERROR, "exact fetch mode change status error");
      return dvci_error_ora(errhp, kExactFetchTooMany,
                            "exact fetch returns more than requested number of rows");
    }
  }
  copy_fields(s, errhp);
  if (mode & kModeCommitOnSuccess) {
    sword c = commit_on_success(svchp, errhp, "fail to commit on success, ret:%d");
    if (c != OCI_SUCCESS)
      return c;
  }
  return OCI_SUCCESS;
}

/* ---- row loops ---------------------------------------------------------------- */

enum class Loop { ServerCursor, StoredResult };

// Fetches the next row into the result bind array.
int fetch_one(OCIStmt &s, Loop loop, ub4 nrows, ub4 row, sb4 scroll_offset, ub2 orientation,
              int prefetch_flag) noexcept
{
  if (loop == Loop::StoredResult)
    return mysql_stmt_fetch(s.stmt);
  MYSQL_STMT *st = s.stmt;
  mysql_stmt_set_fetch_position(st, prefetch_flag ? s.prefetch_size + nrows - row : nrows,
                                orientation, scroll_offset);
  int rc = buffered_result(s) ? mysql_stmt_fetch_oracle_buffered_result(st)
                              : mysql_stmt_fetch_oracle_implicit_cursor(st, 0);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "server cursor: ret=%d, orientation=%d, fetch_offset=%d, row=%d, nrows=%d", rc,
           (int)orientation, (int)scroll_offset, (int)row, (int)nrows);
  return rc;
}

// The rows from array row `row` on in runs (mysql_stmt_fetch_array), for
// the forward loops; the server cursor is asked for as many rows ahead as
// fetch_one would ask for at that row.
struct ArrayFetch {
  static constexpr bool enabled = true;
  OCIStmt &s;
  Loop loop;
  ub4 nrows;
  int prefetch_flag;
  ub2 orientation;

  int operator()(ub4 row, ArrayColumns &cols, ub4 *delivered) const noexcept
  {
    if (orientation != OCI_FETCH_NEXT && orientation != OCI_DEFAULT)
      return -1;
    if (loop == Loop::ServerCursor) {
      if (buffered_result(s))
        return -1;
      mysql_stmt_set_fetch_position(s.stmt, prefetch_flag ? s.prefetch_size + nrows - row : nrows,
                                    orientation, 0);
    }
    return mysql_stmt_fetch_array(s.stmt, cols.col.data(), cols.n, row, nrows - row, delivered);
  }
};

// Counts a delivered row.  The OUT row of a PL/SQL call counts only once
// its values were taken over.
void count_row(OCIStmt &s, Loop loop) noexcept
{
  if (s.isPlParamOut && !s.result_has_handled)
    return;
  ++s.row_count;
  ++s.rows_fetched;
  if (loop == Loop::ServerCursor)
    ++s.stmt_piece.piece_read_cur_count;
}

// The end of data.  The server-cursor loop records 01403 only the first
// time since the execute, the stored-result loop every time.
sword end_of_data(OCIStmt &s, OCIError *errhp, Loop loop) noexcept
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "fetch get no data");
  if (loop == Loop::StoredResult || !s.error_has_inited) {
    dvci_error_ora(errhp, kNoDataFound, "no data found");
    s.error_has_inited = 1;
  }
  return OCI_NO_DATA;
}

// row_loop()
//   The shape shared by the loops: describe and bind the result binds,
//   then per row fetch, re-read truncated columns, count the row and
//   convert it into array row `row`.  A row whose conversion returns -1
//   does not stop the loop.
//   Returns: 0; 100 at the end of data; -1 when a row failed (also when
//   the end of data followed it in this call: the row error stays
//   recorded); a converter's other status; -1 for a failed describe,
//   bind, fetch or re-read (a row that could not be re-read whole is
//   neither counted nor converted).
//   Lock: caller holds the statement's mutex.
sword row_loop(OCIStmt &s, OCIError *errhp, ub4 nrows, sb4 scroll_offset, ub2 orientation,
               Loop loop, int prefetch_flag)
{
  const bool dynamic = (s.stmt_dyn_flag & OCI_STMT_DEFINE_DYNAMIC) != 0;
  return fetch::run_rows(
      s, errhp, nrows, scroll_offset, orientation,
      [&](ub4 row) {
        return fetch_one(s, loop, nrows, row, scroll_offset, orientation, prefetch_flag);
      },
      [&] { return end_of_data(s, errhp, loop); },
      [&](ub4 row) {
        count_row(s, loop);
        // A scrollable query of plain prepared statements: the client
        // library positions the rows, the position is counted as the
        // scroll loop counts it.
        if (s.is_scroll_mode)
          UpdateCurrentPosition(&s, scroll_offset, row);
        if (dynamic)
          piece::keep_locator_rows(s, row);  // filled by the read sequence
      },
      !dynamic, ArrayFetch{s, loop, nrows, prefetch_flag, orientation});
}

/* ---- the driver ------------------------------------------------------------------ */

// Allocates the result bind array of the current result once.
sword ensure_result_binds(OCIStmt &s, OCIError *errhp) noexcept
{
  if (s.isHandleInfo)
    return OCI_SUCCESS;
  OCIEnv *env = s.p_env;
  if (s.mysql_res_bind != nullptr) {
    env_free(env, s.mysql_res_bind);
    s.mysql_res_bind = nullptr;
  }
  size_t bytes = sizeof(MYSQL_BIND) * static_cast<size_t>(s.mysql_field_count);
  s.mysql_res_bind = static_cast<MYSQL_BIND *>(env != nullptr ? env_alloc(env, bytes) : nullptr);
  if (s.mysql_res_bind == nullptr)
    return dvci_error_internal(errhp, "alloc bind_var_info error in OCIStmtFetch");
  s.isHandleInfo = 1;
  return OCI_SUCCESS;
}

// isClose after a fetch lost the statement's connection: the cursor is
// gone with it, and every later fetch says so (never the end of data: the
// rows delivered were not all of them).  The next execute clears it.
constexpr sb4 kClosedByLostConnection = 2;

// Whether a failed fetch lost the connection (the client library reported
// it gone or lost, recorded as 03113).
bool lost_connection(const OCIStmt &s, const OCIError *errhp) noexcept
{
  if (s.stmt == nullptr || recorded_code(errhp) != 3113)
    return false;
  const unsigned int code = mysql_stmt_errno(s.stmt);
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST;
}

sword fetch_by_road(OCIStmt &s, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scroll_offset);

// fetch_locked()
//   StmtFetchInternal's work after the parameter check.
//   Lock: caller holds the statement's mutex.
sword fetch_locked(OCIStmt &s, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scroll_offset)
{
  if (s.isClose == kClosedByLostConnection)
    return dvci_error_ora(errhp, 3114, "not connected to ORACLE");
  if (s.isClose)
    return dvci_error_ora(errhp, 1002, "fetch out of sequence");
  if (nrows == 0) {
    s.isClose = 1;
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtFetch close the cursor");
    return OCI_SUCCESS;
  }
  if (s.define_var_count == 0)
    return dvci_error_ora(errhp, 24374, "define not done before fetch or execute and fetch");
  s.orientation = orientation;
  if (!s.is_cursor_init && s.stmt_type == OCI_STMT_CURSOR && s.cursor_id != 0) {
    sword rc = GetCursorMetadata(&s, errhp, nrows);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call GetCursorMetadata error. status=%d", (int)rc);
      return rc;
    }
  }
  if (s.mysql_field_count == 0)
    return dvci_error_ora(errhp, 24338, "statement handle not executed");
  if (s.mysql_field_count < s.define_var_count || s.mysql_field_count < s.max_define_position)
    return dvci_error_ora(errhp, 1007, "variable not in select list");
  sword rc = ensure_result_binds(s, errhp);
  if (rc != OCI_SUCCESS)
    return rc;
  rc = fetch_by_road(s, errhp, nrows, orientation, scroll_offset);
  if (rc == OCI_ERROR && lost_connection(s, errhp)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "stmtp %p lost its connection: its cursor is closed", (void *)&s);
    s.isClose = kClosedByLostConnection;
  }
  return rc;
}

// fetch_by_road()
//   The row loop of the statement's kind and protocol.
//   Lock: caller holds the statement's mutex.
sword fetch_by_road(OCIStmt &s, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scroll_offset)
{
  const bool v2 = prepare_execute(s.mysql);
  if (s.stmt_dyn_flag & OCI_STMT_DEFINE_DYNAMIC) {
    // On either protocol: rows first (their dynamic columns kept by the
    // client library, the locators' bytes here), then the piecewise read
    // over them, resumed by the following calls while it answers 99.
    DVOCIStmtPiece &sp = s.stmt_piece;
    if (!sp.is_read_piece_data_init) {
      sp.piece_read_cur_count = 0;
      sp.cached_status =
          FetchFromServerRowForPsQuery(errhp, &s, nrows, scroll_offset, orientation, 0);
      sp.is_read_piece_data_init = 1;
      sp.piece_read_cur_iter = 0;
      sp.piece_read_cur_offset = 0;
      sp.piece_read_column_failed = 0;
    } else {
      // A call that resumes the read delivers the rows the first one got.
      s.rows_fetched = sp.piece_read_cur_count;
    }
    return StmtExecuteDynamicRead(errhp, &s, nrows, scroll_offset, orientation);
  }
  if (s.is_scroll_mode) {
    if (v2)
      return FetchRowForScrollCursorPsQuery(errhp, &s, nrows, scroll_offset, orientation);
    return FetchFromServerRowForPsQuery(errhp, &s, nrows, scroll_offset, orientation, 0);
  }
  if (v2)
    return FetchFromServerRowForPsQuery(errhp, &s, nrows, scroll_offset, orientation, 1);
  return FetchFromClientRowForPsQuery(errhp, &s, nrows, scroll_offset, orientation);
}

// fetch_checked()
//   StmtFetchInternal's work once CheckFetchParams passed: the statement's
//   mutex around fetch_locked.
sword fetch_checked(OCIStmt &s, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scroll_offset)
{
  sword rc;
  {
    HandleLock lock(&s);
    s.fetch_nrows = nrows;
    rc = fetch_locked(s, errhp, nrows, orientation, scroll_offset);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return with status %d", "StmtFetchInternal", (int)rc);
  return rc;
}

// The service context whose connection the statement's result is on: the
// one of the last execute (freeing a service context clears the
// statements' link to it), else, for a statement never executed itself (a
// REF cursor), looked up among the live service contexts of the
// statement's environment.  NULL when there is none.  The caller locks it
// and checks with holds_connection() that it still holds that connection.
OCISvcCtx *service_context_of(const OCIStmt &s) noexcept
{
  OCIEnv *env = s.p_env;
  if (env == nullptr || s.mysql == nullptr)
    return nullptr;
  if (OCISvcCtx *c = exec_svc_of(s))
    return c;
  HandleLock list(&env->list_mtx, env->thread_mode != 0);
  list_entry *it;
  list_entry *tmp;
  le_for_each_safe(it, tmp, &env->child)
  {
    if (it->type != OCI_HTYPE_SVCCTX)
      continue;
    OCISvcCtx *c = static_cast<OCISvcCtx *>(brother2handle(it));
    if (c != nullptr && c->mysql == s.mysql)
      return c;
  }
  return nullptr;
}

// Whether svchp still holds the connection the statement's result is on:
// the same record and, when the client statement recorded it, the same
// server session (a logoff or session end closes the record; a new logon
// may get one at the same address).
// Lock: caller holds svchp's mutex (threaded).
bool holds_connection(const OCISvcCtx *svchp, const OCIStmt &s) noexcept
{
  return svchp != nullptr && svchp->mysql != nullptr && svchp->mysql == s.mysql &&
         (s.stmt_thread_id == 0 || mysql_thread_id(svchp->mysql) == s.stmt_thread_id);
}

// fetch_call()
//   OCIStmtFetch2's work after the parameter check: the service context's
//   mutex, then the statement's (threaded environments), both for the
//   whole call, so that a logoff, session end or statement free on another
//   thread waits for the call to leave.  A statement whose connection was
//   closed since its execute fails with 03114 without touching it.  The
//   pooled-session hooks run around the fetch.  The caller has checked
//   the parameters (CheckFetchParams runs once per fetch).
sword fetch_call(OCIStmt &s, OCIError *errhp, ub4 nrows, ub2 orientation, sb4 scroll_offset)
{
  sb8 t0 = dvci_get_current_time_us();
  live::check_pause(&s);
  OCISvcCtx *svchp = service_context_of(s);
  HandleLock svc(svchp);
  HandleLock own(&s);
  if (!handle_is(&s, OCI_HTYPE_STMT)) {
    // Freed on another thread after the check (its memory stays until this
    // call leaves): refused as a freed statement is.
    DVCI_ERROR_LOGGED(errhp, "OCIParamGet error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  if (s.is_exact_fetch_mode) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fetch out of sequence");
    return dvci_error_ora(errhp, 1002, "fetch out of sequence");
  }
  if (s.mysql != nullptr && !holds_connection(svchp, s)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "the connection of stmtp %p is closed", (void *)&s);
    s.isClose = kClosedByLostConnection;
    return dvci_error_ora(errhp, 3114, "not connected to ORACLE");
  }

  void *session = s.session_ptr;
  if (session != nullptr) {
    sword h = DVOCIPoolHandleBeforeQuery(nullptr, &s, session, errhp);
    if (h != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
      return h;
    }
  }
  s.fetch_nrows = nrows;
  sword rc = fetch_locked(s, errhp, nrows, orientation, scroll_offset);
  if (session != nullptr) {
    sword h = DVOCIPoolHandleAfterQuery(nullptr, &s, session, errhp);
    if (h != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in POOL mode");
      rc = h;
    }
  }
  ++s.stmt_fetch_count;
  s.stmt_fetch_use_us += dvci_get_current_time_us() - t0;
  return rc;
}

}  // namespace
}  // namespace fetch
}  // namespace dvoci

/* ---- the calls ---------------------------------------------------------------------- */

using dvoci::fetch::Loop;

extern "C" int is_support_scroll_orientation(ub2 orientation)
{
  switch (orientation) {
  case OCI_FETCH_CURRENT:
  case OCI_FETCH_FIRST:
  case OCI_FETCH_LAST:
  case OCI_FETCH_PRIOR:
  case OCI_FETCH_ABSOLUTE:
  case OCI_FETCH_RELATIVE:
    return 1;
  default:
    return 0;
  }
}

extern "C" sword CheckFetchParams(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                                  sb4 scroll_offset, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function CheckFetchParams  with param stmtp %p  errhp %p  nrows %d, orientation "
           "%d, scroll_offset:%d",
           (void *)stmtp, (void *)errhp, (int)nrows, (int)orientation, (int)scroll_offset);
  if (!dvoci::handle_is(stmtp, OCI_HTYPE_STMT) || !dvoci::handle_is(errhp, OCI_HTYPE_ERROR)) {
    DVCI_ERROR_LOGGED(errhp, "OCIParamGet error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  stmtp->rows_fetched = 0;
  const bool scroll = is_support_scroll_orientation(orientation) != 0;
  if (orientation != 0 && orientation != OCI_FETCH_NEXT && !scroll)
    return dvci_error_internal(errhp, "param error orientation=%d", (int)orientation);
  if (mode != OCI_DEFAULT)
    return dvci_error_internal(errhp, "mode must be OCI_DEFAULT");
  if (scroll && !stmtp->is_scroll_mode) {
    DVCI_LOG(LOG_LEVEL_ERROR, "orientation=%d and execute mode=%d not match!", (int)orientation,
             (int)stmtp->is_scroll_mode);
    return dvci_error_ora(errhp, 24391, "invalid fetch operation");
  }
  return OCI_SUCCESS;
}

extern "C" sword FetchFromServerRowForPsQuery(OCIError *errhp, OCIStmt *stmtp, ub4 nrows,
                                              sb4 scroll_offset, ub2 orientation, int prefetch_flag)
{
  return dvoci::fetch::row_loop(*stmtp, errhp, nrows, scroll_offset, orientation,
                                Loop::ServerCursor, prefetch_flag);
}

extern "C" sword FetchFromClientRowForPsQuery(OCIError *errhp, OCIStmt *stmtp, ub4 nrows,
                                              sb4 scroll_offset, ub2 orientation)
{
  return dvoci::fetch::row_loop(*stmtp, errhp, nrows, scroll_offset, orientation,
                                Loop::StoredResult, 0);
}

extern "C" sword StmtFetchInternal(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                                   sb4 scroll_offset, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function StmtFetchInternal  with param stmtp %p  errhp %p  nrows %d, orientation "
           "%d, scroll_offset:%d",
           (void *)stmtp, (void *)errhp, (int)nrows, (int)orientation, (int)scroll_offset);
  sword rc = CheckFetchParams(stmtp, errhp, nrows, orientation, scroll_offset, mode);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "check fetch params error");
    return rc;
  }
  return dvoci::fetch::fetch_checked(*stmtp, errhp, nrows, orientation, scroll_offset);
}

sword dvoci::fetch::for_select(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 mode,
                               ub4 iters, ub4 rowoff)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIStmtExecuteForSelect with param svctp %p, stmtp %p, errhp %p, mode "
           "%d, iters %d, rowoff %d",
           (void *)svchp, (void *)stmtp, (void *)errhp, (int)mode, (int)iters, (int)rowoff);
  if (!dvoci::handle_is(svchp, OCI_HTYPE_SVCCTX) || !dvoci::handle_is(stmtp, OCI_HTYPE_STMT) ||
      stmtp->stmt == nullptr)
    return dvci_error_internal(errhp, "OCIStmtExecuteForSelect error with OCI_INVALID_HANDLE");
  OCIStmt &s = *stmtp;
  s.num_rows = 0;
  s.client_cursor_cache_begin = 0;
  s.client_cursor_cache_end = s.prefetch_size + iters - 1;

  // Data-at-execute binds first: their values (callbacks, or pieces the
  // application supplies) are all sent before the query runs.  A piece
  // still wanted (99) leaves the send sequence to resume at the next
  // execute.
  if (s.stmt_dyn_flag & OCI_STMT_BIND_DYNAMIC) {
    sword rc = StmtExecuteDynamicSend(svchp, stmtp, errhp, mode, iters, rowoff);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  dvoci::fetch::PieceSendReset piece_reset(s);

  ub4 count = 0;
  sword rc = store_value_in_mysql_bind(stmtp, errhp, 0, &count);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to store value, ret:%d", (int)rc);
    if (dvoci::fetch::recorded_code(errhp) == 0)
      dvoci::exec::stmt_error(errhp, s.stmt);
    return OCI_ERROR;
  }
  if (count > 0 && mysql_stmt_bind_param(s.stmt, s.mysql_bind) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind param, ret:%d", (int)OCI_ERROR);
    return dvoci::exec::stmt_error(errhp, s.stmt);
  }

  if ((mode & OCI_EXACT_FETCH) && iters > 0 && s.define_var_count == 0)
    return dvci_error_ora(errhp, 24374, "define not done before fetch or execute and fetch");
  if (!dvoci::fetch::prepare_execute(svchp->mysql))
    return dvoci::fetch::execute_plain(svchp, s, errhp, mode, iters, rowoff);

  // Rows asked for ahead with the execute.
  ub4 n;
  if (mode & OCI_EXACT_FETCH) {
    n = iters;
  } else if (s.stmt_dyn_flag & OCI_STMT_DEFINE_DYNAMIC) {
    n = 0;
  } else if (iters == 0 && s.define_var_count == 0) {
    n = 0;
    s.client_cursor_cache_end = 0;
  } else {
    n = s.prefetch_size + iters;
  }
  return dvoci::fetch::execute_prepare_execute(svchp, s, errhp, mode, iters, n);
}

extern "C" sword OCIStmtExecuteForSelect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                         ub4 mode, ub4 iters, ub4 rowoff)
{
  return dvoci::fetch::for_select(svchp, stmtp, errhp, mode, iters, rowoff);
}

namespace {

// fetch_entered()
//   The work of OCIStmtFetch2 and OCIStmtFetch under the guard `call`,
//   which has checked nothing yet: the arguments, then the statement.
sword fetch_entered(dvoci::ApiCall &call, OCIStmt *stmtp, OCIError *errhp, ub4 nrows,
                    ub2 orientation, sb4 scroll_offset, ub4 mode)
{
  sword rc = CheckFetchParams(stmtp, errhp, nrows, orientation, scroll_offset, mode);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "check fetch params error");
    return call.finish(rc);
  }
  if (!call.enter(stmtp, OCI_HTYPE_STMT, errhp, dvoci::ErrHp::Required, dvoci::Lock::None))
    return call.rc();
  return call.run([&] {
    return dvoci::fetch::fetch_call(*stmtp, errhp, nrows, orientation, scroll_offset);
  });
}

}  // namespace

extern "C" sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                               sb4 scroll_offset, ub4 mode)
{
  DVCI_API_CALL(call, "OCIStmtFetch2", dvoci::Check::none(),
                "OCIStmtFetch2 with param stmtp %p errhp %p nrows %d orientation %d "
                "scroll_offset%d mode %d",
                (void *)stmtp, (void *)errhp, (int)nrows, (int)orientation, (int)scroll_offset,
                (int)mode);
  return fetch_entered(call, stmtp, errhp, nrows, orientation, scroll_offset, mode);
}

extern "C" sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                              ub4 mode)
{
  DVCI_API_CALL(call, "OCIStmtFetch", dvoci::Check::none(),
                "OCIStmtFetch with param stmtp %p errhp %p nrows %d orientation %d "
                "mode %d",
                (void *)stmtp, (void *)errhp, (int)nrows, (int)orientation, (int)mode);
  return fetch_entered(call, stmtp, errhp, nrows, orientation, 0, mode);
}
