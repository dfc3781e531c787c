// The execute dispatcher (OCIStmtExecute), the server prepare, result
// metadata, the debug dump of an execute and the slow-SQL record.
//
// Every prepared statement reaches the server through OCIStmtExecute.  It
// checks mode and handles, resets the statement for the new execute, takes
// the service context's mutex for the whole call, validates the binds, runs
// the pooled-session hooks and chooses a road: plain text for statements
// the scanner left unflagged (stmt_flag 0), or the client library's
// prepared statements, prepared on the server once per connection.  The
// connection decides the protocol: get_use_prepare_execute() non-zero is
// the prepare-execute protocol (prepare_v2 / execute_v2, results and OUT
// values in the execute response), zero the classic one.
//
// Nothing written to the log carries a password: SQL text goes through
// the log mask, and the bind values of a statement that handles a password
// are shown as "******".
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "statements/oci_bind.h"
#include "statements/oci_bind_table.h"
#include "statements/oci_dml.h"
#include "core/oci_error.h"
#include "statements/oci_execute.h"
#include "statements/oci_fetch.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "objects/oci_object.h"
#include "statements/oci_piece.h"
#include "statements/oci_plsql_out.h"
#include "sessions/oci_pool_hooks.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "core/oci_svc_handle.h"
#include "base/oci_time_utils.h"
#include "base/oci_tnsname.h"
#include "statements/oci_utf16_data.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace exec {

namespace {

bool is_pl_block(ub1 type) noexcept
{
  return type == DVCI_STMT_BEGIN || type == DVCI_STMT_DECLARE;
}

bool classic_protocol(const OCIStmt &s) noexcept
{
  return !get_use_prepare_execute(s.mysql);
}

std::string masked_sql(const OCIStmt &s)
{
  if (s.sql_stmt == nullptr)
    return std::string();
  const char *sql = reinterpret_cast<const char *>(s.sql_stmt);
  return log_mask(std::string_view(sql, strnlen(sql, s.sql_stmt_len)));
}

// compact_pl_binds()
//   A BEGIN or DECLARE block bound once per distinct name (at each name's
//   first occurrence): moves the bound handles down over the unbound
//   positions, in order, so that positions 0 .. distinct - 1 hold one
//   value per distinct name in order of first occurrence.
//   Returns: 0, or -1 with 602 "fail to handle PLBind in PLSQL".
sword compact_pl_binds(OCIStmt &s, OCIError *errhp)
{
  auto fail = [&]() {
    return DVCI_ERROR_LOGGED(errhp, "fail to handle PLBind in PLSQL");
  };
  if (s.bind_var_size < s.bind_var_size_in_pl) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bind var size is less than bind var size in pl");
    return fail();
  }
  if (s.bind_var_count != s.bind_var_size_in_pl) {
    DVCI_LOG(LOG_LEVEL_ERROR, "no all params are binded");
    return fail();
  }
  auto bound = [&](ub4 p) { return s.binds.set_at(p) != nullptr; };
  ub4 f = 0;
  while (f < s.bind_var_size && bound(f))
    ++f;
  ub4 t = f;
  for (ub4 src = f + 1; src < s.bind_var_size; ++src) {
    if (!bound(src))
      continue;
    if (bound(t))
      return fail();
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtHandlePLBind move bindhandle from %u to %u", (unsigned)src,
             (unsigned)t);
    s.binds.swap(t, src);
    s.binds.at(t)->var_info.position = t + 1;
    s.binds.unmark(src);
    s.binds.mark(t);
    ++t;
  }
  s.bind_var_size = s.bind_var_size_in_pl;
  return OCI_SUCCESS;
}

// pl_out_values()
//   Reads the OUT values of a PL/SQL execute into the OUT binds and turns
//   the per-iteration errors of the cache into batch-error records.
//   *at_once: the call ends without the after-hook and timing.
sword pl_out_values(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff,
                    ub4 caller_mode, bool *at_once);

// The OUT values of a PL/SQL execute that ran; a failure to take them
// fails the statement, whose work is then undone.
sword pl_out_step(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff,
                  ub4 caller_mode, bool *at_once)
{
  sword rc = pl_out_values(svc, s, errhp, iters, rowoff, caller_mode, at_once);
  if (rc == OCI_ERROR)
    plout::undo(s);
  return rc;
}

sword pl_out_values(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff,
                    ub4 caller_mode, bool *at_once)
{
  if (classic_protocol(s) && !s.is_store_result) {
    if (mysql_stmt_store_result(s.stmt) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "param error in fetch_data_seek");
      *at_once = true;
      return stmt_error(errhp, s.stmt);
    }
    s.is_store_result = 1;
  }
  // The classic protocol describes a CALL's OUT row only once it came back.
  if (classic_protocol(s)) {
    sword mrc = GetMysqlResult(&s, errhp);
    if (mrc != OCI_SUCCESS) {
      *at_once = true;
      return mrc;
    }
  }
  // OUT values came back: they must have binds to go to, never be dropped
  // while the call reports success.
  bool any_out = false;
  for (ub4 p = 0; p < s.bind_var_size && !any_out; ++p)
    any_out =
        s.binds.set_at(p) != nullptr && s.binds.at(p)->var_info.param_mode != OCI_TYPEPARAM_IN;
  if (!any_out) {
    *at_once = true;
    DVCI_LOG(LOG_LEVEL_ERROR, "OUT values returned, but no bind is known as OUT");
    return dvci_error_internal(errhp, "the statement returned OUT values, but the directions of "
                                      "its parameters are not known: no bind would receive them");
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtExecute get PL out/inout param");
  sword rc = plout::deliver(s, errhp, iters - rowoff,
                            [&] { return StmtFetchInternal(&s, errhp, iters - rowoff, 0, 0, 0); });
  if (caller_mode & OCI_BATCH_ERRORS) {
    for (ub4 i = 0; i < iters; ++i) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "Fetch result error for PL in StmtFetchInternal, index:%d", (int)i);
      if (iters < 2 || s.cached_err_msg == nullptr || i >= s.max_cached_len)
        continue;
      const DVOCIErrorMsg &m = s.cached_err_msg[i];
      if (m.error_code == 0)
        continue;
      DVCI_LOG(LOG_LEVEL_ERROR,
               "OCIStmtExecute error in batcherror mode, index:%d, error_code:%ld, err_msg:%s",
               (int)i, (long)m.error_code, log_mask(m.error_msg).c_str());
      if (add_batch_error(&svc, &s, errhp, static_cast<sb8>(m.error_code), m.error_msg, i) !=
          OCI_SUCCESS) {
        DVCI_ERROR_LOGGED(errhp, "OCIStmtExecute alloc errhp error");
        *at_once = true;
        return rc;
      }
    }
    if (rc != OCI_ERROR && s.num_dml_errors > 0) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtExecute meet error(s) in array DML");
      dvci_error_ora(errhp, 24381, "error(s) in array DML");
      rc = OCI_SUCCESS_WITH_INFO;
    }
  }
  return rc;
}

// Arguments of one OCIStmtExecute call.
struct ExecCall {
  OCISvcCtx &svc;
  OCIStmt &s;
  OCIError *errhp;
  ub4 iters;
  ub4 rowoff;
  const OCISnapshot *snap_in;
  OCISnapshot *snap_out;
  ub4 caller_mode;  // as given
  ub4 mode;         // row-count array turned into batch errors
};

// run_locked()
//   Everything OCIStmtExecute does under the service context's mutex up to
//   the after-hook.  *at_once: the result is returned without the
//   after-hook, timing and slow-SQL record.
sword run_locked(ExecCall &c, bool *at_once)
{
  OCIStmt &s = c.s;
  OCIError *errhp = c.errhp;
  if (s.mysql == nullptr)
    return dvci_error_ora(errhp, 24314, "service handle not initialized");

  *at_once = true;
  if (c.caller_mode & OCI_BATCH_ERRORS)
    free_batch_errors(errhp);
  if (s.oci_stmt_type != DVCI_STMT_SELECT) {
    if (c.iters == 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecute error with no select stmt and iters is 0");
      return dvci_error_ora(errhp, 24333, "zero iteration count");
    }
    if (c.iters <= c.rowoff)
      return OCI_SUCCESS;
  }
  if (CheckBindByName(&s) != 0)
    return dvci_error_ora(errhp, 1745, "invalid host/bind variable name");
  if (CheckBindDefineObject(&c.svc, errhp, &s) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "CheckBindDefineObject failed before execute");
    return OCI_ERROR;
  }
  CheckBindSamePlaceHolder(&s, errhp);
  CheckStmtOCIIov(&s, OCI_HTYPE_BIND);
  CheckStmtOCIIov(&s, OCI_HTYPE_DEFINE);
  // Every row of a UTF-16 text is read before any row is sent (a block's
  // OUT values are refused, or forgiven, as each row goes).
  if (!is_pl_block(s.oci_stmt_type) && s.oci_stmt_type != DVCI_STMT_CALL) {
    sword rc = utf16data::check_rows(s, errhp, c.iters, c.rowoff);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  if (c.svc.session_ptr != nullptr) {
    sword rc = DVOCIPoolHandleBeforeQuery(&c.svc, &s, c.svc.session_ptr, errhp);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
      return rc;
    }
  }

  *at_once = false;
  if (s.stmt_flag == 0)
    return dml::in_direct(c.svc, s, errhp, c.iters, c.rowoff,
                          (c.caller_mode & OCI_BATCH_ERRORS) != 0,
                          (c.caller_mode & OCI_COMMIT_ON_SUCCESS) != 0);
  if (is_pl_block(s.oci_stmt_type) && s.bind_var_size != s.bind_var_size_in_pl) {
    sword rc = compact_pl_binds(s, errhp);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  const bool is_query = s.oci_stmt_type == DVCI_STMT_SELECT;
  sword rc =
      in_ps(&c.svc, &s, errhp, c.iters, c.rowoff, c.snap_in, c.snap_out, c.mode, is_query ? 1 : 0);
  if (rc != OCI_SUCCESS) {
    if (rc != OCI_SUCCESS_WITH_INFO && rc != OCI_NEED_DATA)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt in ps");
    return rc;
  }
  if (classic_protocol(s)) {
    rc = store_result(errhp, &s);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to store result");
      return rc;
    }
  }
  if (s.isPlParamOut && !s.result_has_handled) {
    rc = pl_out_step(c.svc, s, errhp, c.iters, c.rowoff, c.caller_mode, at_once);
    // Committed only once the OUT values are delivered.
    if (rc == OCI_SUCCESS && (c.caller_mode & OCI_COMMIT_ON_SUCCESS) && mysql_commit(s.mysql)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "commit on success after the OUT values failed");
      rc = dvci_error_from_mysql(errhp, s.mysql);
    }
    return rc;
  }
  if (is_query && c.iters > 0 && !(c.mode & OCI_DESCRIBE_ONLY)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtExecute need fetch rows after select statement");
    rc = StmtFetchInternal(&s, errhp, c.iters, 0, 0, 0);
  }
  return rc;
}

}  // namespace

// execute()
//   OCIStmtExecute's work on checked handles.  The service context's mutex
//   is held for the whole call (threaded), so that calls on one context
//   from several threads run one after the other and a logoff or session
//   end on another thread waits for the execute to leave.
//   Returns: 0, 1, 99, 100, -1; -2 for a context without a connection.
sword execute(OCISvcCtx &svc, OCIStmt &s, OCIError *errhp, ub4 iters, ub4 rowoff,
              const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 caller_mode)
{
  HandleLock svc_lock(&svc);
  if (svc.mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecute error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  const int64_t start = dvci_get_current_time_us();
  showExecuteSqlInfoForDebug(&s);
  s.stmt_result_type = OCI_STMT_OLD_RESULT;
  s.result_has_handled = 0;
  s.error_has_inited = 0;
  s.has_returning_into = 0;
  s.dml_iter_count = 0;
  s.is_exact_fetch_mode = (caller_mode & OCI_EXACT_FETCH) != 0;
  s.has_dml_batcherrors = (caller_mode & OCI_BATCH_ERRORS) != 0;
  s.has_dml_row_count_array = (caller_mode & OCI_RETURN_ROW_COUNT_ARRAY) != 0;
  s.rows_fetched = 0;
  s.max_cached_len = iters;
  dvci_free(s.dml_iter_no);
  s.dml_iter_no = nullptr;
  ub4 mode = caller_mode;
  if (mode & OCI_RETURN_ROW_COUNT_ARRAY)
    mode = (mode & ~static_cast<ub4>(OCI_RETURN_ROW_COUNT_ARRAY)) | OCI_BATCH_ERRORS;

  if (caller_mode & OCI_PARSE_ONLY)
    return OCI_SUCCESS;
  if (!s.is_prepare)
    return dvci_error_ora(errhp, 24337, "statement handle not prepared");
  if ((caller_mode & OCI_STMT_SCROLLABLE_READONLY) &&
      (mode & ~static_cast<ub4>(OCI_COMMIT_ON_SUCCESS)) != OCI_STMT_SCROLLABLE_READONLY) {
    DVCI_LOG(LOG_LEVEL_ERROR, "scroll mode can't be used with other modes, mode=%d", (int)mode);
    return dvci_error_ora(errhp, 3137,
                          "malformed TTC packet from client rejected: [kpoal8Check-8] [428048] "
                          "[32898] [] [] [] [] []");
  }

  stmt::free_implicit_results(s);
  stmt::execute_reset(&s, &svc, errhp, mode);
  if (mode & OCI_DESCRIBE_ONLY) {
    s.stmt_flag = 1;
  } else {
    s.is_scroll_mode = (mode & OCI_STMT_SCROLLABLE_READONLY) != 0;
    s.curr_position = 0;
  }

  ExecCall c{svc, s, errhp, iters, rowoff, snap_in, snap_out, caller_mode, mode};
  bool at_once = false;
  sword rc = run_locked(c, &at_once);
  if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO)
    stmt::note_implicit_results(s);
  if (is_pl_block(s.oci_stmt_type) && (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO) &&
      !(mode & OCI_DESCRIBE_ONLY))
    dml::block_row_count(s, iters, rowoff);
  if (at_once)
    return rc;
  if (svc.session_ptr != nullptr) {
    sword hr = DVOCIPoolHandleAfterQuery(&svc, nullptr, svc.session_ptr, errhp);
    if (hr != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
      rc = hr;
    }
  }
  const sb8 elapsed = dvci_get_current_time_us() - start;
  ++s.stmt_execute_count;
  s.stmt_execute_use_us += elapsed;
  DVCIWriteSlowSQL(&s, elapsed);
  return rc;
}

}  // namespace exec
}  // namespace dvoci

/* ---- the server prepare ----------------------------------------------------- */

namespace dvoci {
namespace exec {

// columns_changed_under()
//   Whether a query's execute failed because its rows have another column
//   count than the client statement was prepared for (the server prepared
//   it anew after its table changed): the statement must be prepared again.
bool columns_changed_under(const OCIStmt &s)
{
  return s.stmt != nullptr && mysql_stmt_errno(s.stmt) == CR_NEW_STMT_METADATA;
}

// column_types_changed()
//   Whether the columns of the executed statement's rows have other types
//   than those kept from its prepare.  A column that is a bound value (or
//   follows one, SELECT :1 FROM dual) has its type only once the values
//   are bound: the prepare may describe it otherwise, and each execute
//   with other bind types may change it.  Only statements with binds are
//   looked at.
bool column_types_changed(const OCIStmt &s)
{
  if (s.bind_var_size == 0)
    return false;
  MYSQL_RES *now = mysql_stmt_result_metadata(s.stmt);
  if (now == nullptr)
    return false;
  const MYSQL_FIELD *was = mysql_fetch_fields(s.mysql_result);
  const MYSQL_FIELD *is = mysql_fetch_fields(now);
  const unsigned int n = mysql_num_fields(now);
  bool changed = n != mysql_num_fields(s.mysql_result);
  for (unsigned int i = 0; !changed && i < n; ++i)
    changed = was[i].type != is[i].type;
  mysql_free_result(now);
  return changed;
}

// refresh_changed_columns()
//   A statement stays prepared on the server from one execute to the next
//   (and in the statement cache between uses).  When its tables change
//   (DDL), the server prepares it anew at the next execute, and the rows
//   may then have other columns than those read at the describe; a column
//   that is a bound value takes its type from the bind
//   (column_types_changed()): the result columns kept on the statement are
//   then read again, and the result binds are made anew at the next fetch.
//   Returns: 0, or the metadata read's failure (recorded).
sword refresh_changed_columns(OCIStmt &s, OCIError *errhp)
{
  if (s.mysql_result == nullptr || s.stmt == nullptr ||
      (mysql_stmt_field_count(s.stmt) == s.mysql_field_count && !column_types_changed(s)))
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_DEBUG, "result columns changed from %lu to %u, read again",
           s.mysql_field_count, mysql_stmt_field_count(s.stmt));
  const bool had_copy = s.last_field_count > 0;
  mysql_free_result(s.mysql_result);
  s.mysql_result = nullptr;
  s.mysql_field_count = 0;
  s.isHandleInfo = 0;
  FreeLastFields(&s);
  sword rc = GetMysqlResult(&s, errhp);
  if (rc == OCI_SUCCESS && had_copy)
    rc = GetNewFields(&s, errhp);
  return rc;
}

}  // namespace exec
}  // namespace dvoci

// describe_stmt() (exported as OCIStmtExecuteDescribe)
//   Prepares the statement on the service context's connection; see the
//   header.  The prepare is marked done (is_describe) only after it and
//   every following check succeeded, so a statement whose prepare failed
//   (a table not yet created) is prepared again by the next execute.
//   Lock: caller holds the service context's mutex.
sword dvoci::exec::describe_stmt(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                                 ub4 rowoff, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIStmtExecuteDescribe with param svctp %p  stmtp %p  errhp %p iters %d "
           "rowoff %d mode %d",
           (void *)svchp, (void *)stmtp, (void *)errhp, (int)iters, (int)rowoff, (int)mode);
  OCIStmt &s = *stmtp;
  if (s.stmt == nullptr) {
    if (svchp->mysql == nullptr)
      return dvci_error_ora(errhp, 24314, "service handle not initialized");
    s.stmt = mysql_stmt_init(svchp->mysql);
    if (s.stmt == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(svchp->mysql),
               (int)mysql_errno(svchp->mysql));
      return dvci_error_from_mysql(errhp, svchp->mysql);
    }
    s.stmt_thread_id = mysql_thread_id(svchp->mysql);
  }
  s.is_describe = 0;
  if (s.mysql_bind != nullptr) {
    dvoci::env_free(s.p_env, s.mysql_bind);
    s.mysql_bind = nullptr;
  }
  if (s.stmt_dyn_flag != 0)
    s.has_piece_flag = 1;

  const bool classic = !get_use_prepare_execute(svchp->mysql);
  const char *sql = reinterpret_cast<const char *>(s.sql_stmt);
  const bool describe_only = (mode & OCI_DESCRIBE_ONLY) != 0;
  const bool dynamic_send = (s.stmt_dyn_flag & OCI_STMT_BIND_DYNAMIC) != 0;
  const bool is_dml = s.oci_stmt_type == DVCI_STMT_UPDATE || s.oci_stmt_type == DVCI_STMT_DELETE ||
                      s.oci_stmt_type == DVCI_STMT_INSERT;
  if (!classic) {
    prepare_extend_args_t ext{s.bind_var_size};
    const bool block = s.oci_stmt_type == DVCI_STMT_BEGIN || s.oci_stmt_type == DVCI_STMT_DECLARE;
    if (mysql_stmt_prepare_v2(s.stmt, sql, s.sql_stmt_len, block ? &ext : nullptr) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call mysql_stmt_prepare_v2 failed");
      return dvoci::exec::stmt_error(errhp, s.stmt);
    }
    if (describe_only || dynamic_send) {
      unsigned long describe_word = 1;
      if (mysql_stmt_execute_v2(s.stmt, sql, s.sql_stmt_len, iters > rowoff ? iters - rowoff : 0,
                                mode, &describe_word) != 0) {
        DVCI_LOG(LOG_LEVEL_ERROR, "call mysql_stmt_execute_v2 failed");
        return dvoci::exec::stmt_error(errhp, s.stmt);
      }
      // Described before its data-at-execute values came, a select list
      // is not yet the execution's (a bound value's column has no type
      // and no size here): the execution's columns are kept after it.
      sword rc = describe_only ? GetNewFields(stmtp, errhp) : OCI_SUCCESS;
      if (rc != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to call GetNewFields:%d", (int)rc);
        return rc;
      }
    }
  } else {
    int prc = mysql_stmt_prepare(s.stmt, sql, sql ? strlen(sql) : 0);
    if (prc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call mysql_stmt_prepare failed");
      return dvoci::exec::stmt_error(errhp, s.stmt);
    }
    if (describe_only) {
      sword rc = GetNewFields(stmtp, errhp);
      if (rc != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to call GetNewFields:%d", (int)rc);
        return rc;
      }
    }
  }
  // A DML reporting columns has a RETURNING clause: its last binds only
  // receive values.  (A query's columns are its rows.)
  if (dynamic_send && is_dml && mysql_stmt_field_count(s.stmt) > 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "prepare stmt at dynamic for DML sql get field count, it is returning stmt:%d",
             (int)mysql_stmt_field_count(s.stmt));
    s.bind_returning_var_count = mysql_stmt_field_count(s.stmt);
    s.stmt->param_count = s.bind_var_size;
  }
  unsigned long params = mysql_stmt_param_count(s.stmt);
  if (s.bind_var_size < params) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIStmtExecuteDescribe error with stmtp->bind_var_size < param_count, sql=%s, "
             "size=%d, count=%lu",
             dvoci::exec::masked_sql(s).c_str(), (int)s.bind_var_size, params);
    return dvci_error_internal(
        errhp, "OCIStmtExecuteDescribe error with stmtp->bind_var_size < param_count");
  }
  if (s.bind_var_size > 0) {
    s.mysql_bind =
        static_cast<MYSQL_BIND *>(dvoci::env_alloc(s.p_env, s.bind_var_size * sizeof(MYSQL_BIND)));
    if (s.mysql_bind == nullptr) {
      return DVCI_ERROR_LOGGED(errhp, "alloc error in OCIStmtExecuteDescribe");
    }
  }
  if (classic || describe_only) {
    sword rc = GetMysqlResult(stmtp, errhp);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  s.is_describe = 1;
  return OCI_SUCCESS;
}

extern "C" sword OCIStmtExecuteDescribe(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                        ub4 iters, ub4 rowoff, ub4 mode)
{
  return dvoci::exec::describe_stmt(svchp, stmtp, errhp, iters, rowoff, mode);
}

// in_ps() (exported as OCIStmtExecuteInPS)
//   The prepared-statement road of OCIStmtExecute.
//   Returns: 0, 1, 99, 100 or -1 (recorded).
//   Lock: caller holds the service context's mutex.
sword dvoci::exec::in_ps(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                         const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode, ub4 isSelect)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIStmtExecuteInPS  with param svctp %p  stmtp %p  errhp %p iters %d  "
           "rowoff %d  mode %d  isSelect %d",
           (void *)svchp, (void *)stmtp, (void *)errhp, (int)iters, (int)rowoff, (int)mode,
           (int)isSelect);
  OCIStmt &s = *stmtp;
  if (!s.is_describe) {
    sword rc = describe_stmt(svchp, stmtp, errhp, iters, rowoff, mode);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  if (mode & OCI_DESCRIBE_ONLY)
    return OCI_SUCCESS;
  const bool classic = !get_use_prepare_execute(s.mysql);
  if (classic) {
    unsigned long cursor =
        (mode & OCI_STMT_SCROLLABLE_READONLY) ? CURSOR_TYPE_READ_ONLY : CURSOR_TYPE_NO_CURSOR;
    DVCI_LOG(LOG_LEVEL_DEBUG, "cursor_type mode is=%lu", cursor);
    if (mysql_stmt_attr_set(s.stmt, STMT_ATTR_CURSOR_TYPE, &cursor) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(s.mysql),
               (int)mysql_errno(s.mysql));
      return mysql_errno(s.mysql) != 0 ? dvci_error_from_mysql(errhp, s.mysql)
                                       : dvoci::exec::stmt_error(errhp, s.stmt);
    }
  }
  if (s.bind_var_count < s.bind_var_size) {
    DVCI_LOG(LOG_LEVEL_ERROR, "not all variables bound, bind_count:%d, param_count:%d",
             (int)s.bind_var_count, (int)s.bind_var_size);
    return dvci_error_ora(errhp, 1008, "not all variables bound");
  }
  // A query's placeholders are all IN (its values come back as rows): the
  // parameter directions are looked up for the other statements only.
  if (classic && s.bind_var_size > 0 && !isSelect) {
    sword rc = s.oci_stmt_type == DVCI_STMT_CALL
                   ? dvoci::plout::out_params_of_call(stmtp, errhp)
                   : dvoci::plout::out_params_from_result(stmtp, errhp, rowoff);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  unsigned long long single = 0;
  if (mysql_stmt_attr_set(s.stmt, STMT_ATTR_ARRAY_BIND, &single) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set attry, ret:%d, flag:%lu", 1, 0UL);
    return dvoci::exec::stmt_error(errhp, s.stmt);
  }
  sword rc;
  if (isSelect) {
    rc = dvoci::fetch::for_select(svchp, stmtp, errhp, mode, iters, rowoff);
    if (rc != OCI_SUCCESS && dvoci::exec::columns_changed_under(s)) {
      // Prepared before its table changed: prepared and executed anew.
      DVCI_LOG(LOG_LEVEL_DEBUG, "result columns changed since the prepare, prepare again");
      dvoci::stmt::drop_server_state(stmtp);
      return in_ps(svchp, stmtp, errhp, iters, rowoff, snap_in, snap_out, mode, isSelect);
    }
    if (rc == OCI_SUCCESS)
      rc = dvoci::exec::refresh_changed_columns(s, errhp);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteinPS error in OCIStmtExecuteForSelect, ret:%d",
               (int)rc);
      return rc;
    }
    if (classic)
      return OCI_SUCCESS;
  } else {
    rc = dvoci::dml::for_non_select(*svchp, *stmtp, errhp, iters, rowoff, mode);
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO && rc != OCI_NEED_DATA)
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteinPS error in OCIStmtExecuteForNonSelect, ret:%d",
               (int)rc);
    // The routine called was replaced: the execution ran with its new
    // argument modes, which the OUT values follow.
    if (classic && rc == OCI_SUCCESS && s.bind_var_size > 0 && s.oci_stmt_type != DVCI_STMT_CALL &&
        dvclnt_stmt_directions_changed(s.stmt)) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "parameter directions changed in the execution, define again");
      rc = dvoci::plout::out_params_from_result(stmtp, errhp, rowoff);
    }
    if (classic || rc != OCI_SUCCESS)
      return rc;
  }
  if (!s.result_has_handled && s.bind_var_size > 0 && !isSelect) {
    rc = dvoci::plout::out_params_from_result(stmtp, errhp, rowoff);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtGetPLOutParamFromResult error, ret:%d", (int)rc);
      return rc;
    }
  }
  return GetMysqlResult(stmtp, errhp);
}

extern "C" sword OCIStmtExecuteInPS(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                                    ub4 rowoff, const OCISnapshot *snap_in, OCISnapshot *snap_out,
                                    ub4 mode, ub4 isSelect)
{
  return dvoci::exec::in_ps(svchp, stmtp, errhp, iters, rowoff, snap_in, snap_out, mode, isSelect);
}

/* ---- records of an execute -------------------------------------------------- */

namespace dvoci {
namespace exec {
namespace {

// One "[pos:...]," item of the debug dump for bind position p, row 0.
std::string dump_item(const OCIStmt &s, ub4 p)
{
  char buf[256];
  const OCIBind *b = s.binds.set_at(p);
  if (b == nullptr || b->var_info.valuep == nullptr) {
    snprintf(buf, sizeof buf, "[pos:%d, value:null, value_sz:%d, dty:%d],", (int)p,
             b ? (int)b->var_info.value_sz : 0, b ? (int)b->var_info.dty : 0);
    return buf;
  }
  const OCIBindVarInfo &vi = b->var_info;
  const char *v = static_cast<const char *>(vi.valuep);
  const size_t sz = vi.value_sz > 0 ? static_cast<size_t>(vi.value_sz) : 0;
  std::string value;
  if (!bindtab::dump_value(s, vi.dty, v, sz, value)) {
    snprintf(buf, sizeof buf, "%p", vi.valuep);
    value = buf;
  }
  return "[pos:" + std::to_string(p) + ", value:" + value +
         ", value_sz:" + std::to_string(vi.value_sz) + ", dty:" + std::to_string(vi.dty) + "],";
}

}  // namespace
}  // namespace exec
}  // namespace dvoci

extern "C" void showExecuteSqlInfoForDebug(OCIStmt *stmtp)
{
  if (stmtp == nullptr || !DVCI_LOG_ON(LOG_LEVEL_DEBUG))
    return;
  const OCIStmt &s = *stmtp;
  std::string text = "[sql:" + dvoci::exec::masked_sql(s) +
                     "],[bind_count:" + std::to_string(s.bind_var_count) + "],";
  if (text.size() > DVCI_EXECUTE_INFO_MAX)
    text.resize(DVCI_EXECUTE_INFO_MAX);
  if (s.stmt_flag != 0 && s.bind_var_size > 0) {
    for (ub4 p = 0; p < s.bind_var_size; ++p) {
      std::string item = dvoci::exec::dump_item(s, p);
      if (text.size() + item.size() > DVCI_EXECUTE_INFO_MAX) {
        DVCI_LOG(LOG_LEVEL_DEBUG, "param too long: only log %u params", (unsigned)p);
        break;
      }
      text += item;
    }
  }
  if (!text.empty() && text.back() == ',')
    text.pop_back();
  DVCI_LOG(LOG_LEVEL_DEBUG, "ExecuteInfo:%.*s", (int)text.size(), text.c_str());
}

// DVCIWriteSlowSQL()
//   Records one execute of execute_use_us microseconds when that reaches
//   the environment's slow-SQL threshold (milliseconds; 0 records nothing).
//   Returns: 0, -2 without statement or environment, or the buffer's
//   failure.
extern "C" sword DVCIWriteSlowSQL(OCIStmt *stmthp, sb8 execute_use_us)
{
  if (stmthp == nullptr || stmthp->p_env == nullptr)
    return -2;
  OCIEnv *env = stmthp->p_env;
  if (!DVCISlowSQLIsSlow(env->time_threshold, execute_use_us))
    return OCI_SUCCESS;
  unsigned long csid = stmthp->mysql ? mysql_thread_id(stmthp->mysql) : 0;
  const char *sql = stmthp->sql_stmt ? reinterpret_cast<const char *>(stmthp->sql_stmt) : "";
  int len = static_cast<int>(strnlen(sql, stmthp->sql_stmt_len));
  const ub8 now_s = static_cast<ub8>(time(nullptr));
  if (env->slowsql.buffer != nullptr)
    return DVCISlowSQLRecord(&env->slowsql, &env->last_flush_time, now_s,
                             "\n[csid:%lu,sql:%.*s,execute used:%ld us,libdvclient execute "
                             "used:%ld us,total used:%ld us]",
                             csid, len, sql, (long)stmthp->stmt_execute_use_us,
                             (long)stmthp->libdvclient_execute_use_us, (long)execute_use_us);
  return DVCISlowSQLRecord(&env->slowsql, &env->last_flush_time, now_s,
                           "[csid:%lu,sql:%.*s,execute used:%ld us,libdvclient execute used:%ld "
                           "us,total used:%ld us]",
                           csid, len, sql, (long)stmthp->stmt_execute_use_us,
                           (long)stmthp->libdvclient_execute_use_us, (long)execute_use_us);
}

/* ---- the exported call ------------------------------------------------------- */

// OCIStmtExecute()
//   Executes a prepared statement: iters iterations from rowoff on for a
//   non-query, a query fetching its first iters rows.
//   Returns: 0, 1 (batch errors), 99 (need data), 100 (no data), -1, -2
//   (NULL or mistyped statement, error or service handle, or a service
//   context without a connection).
//   Lock: the service context's mutex for the whole call (threaded).
extern "C" sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                                ub4 rowoff, const OCISnapshot *snap_in, OCISnapshot *snap_out,
                                ub4 mode)
{
  DVCI_API_CALL(call, __func__,
                dvoci::Check(stmtp, OCI_HTYPE_STMT, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                "OCIStmtExecute  with param svctp %p  stmtp %p  errhp %p  iters %d  "
                "rowoff %d  mode %d",
                (void *)svchp, (void *)stmtp, (void *)errhp, (int)iters, (int)rowoff, (int)mode);
  if (!dvoci::handle_is(svchp, OCI_HTYPE_SVCCTX) || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecute error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    return dvoci::exec::execute(*svchp, *stmtp, errhp, iters, rowoff, snap_in, snap_out, mode);
  });
}
