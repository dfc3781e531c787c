// REF cursors: a statement handle that stands for a cursor the server
// handed out (a REF CURSOR column, or a REF CURSOR OUT parameter) and is
// then fetched like any query.
//
// States of such a handle:
//   retargeted  stmt_type OCI_STMT_CURSOR, cursor_id set, is_cursor_init 0:
//               every result of the previous cursor or query is gone
//               (metadata, copied columns, result bind array, counters);
//   open        GetCursorMetadata opened the cursor on its own client
//               statement: is_cursor_init 1 and the columns are known;
//   empty       a NULL cursor: cursor_id 0, is_cursor_init 1, no columns
//               (a fetch gives 24338).
// Each row of the parent's fetch retargets the handle (the last row wins);
// a cursor not opened at conversion is opened by its first fetch.
// At the bottom: the REF cursor column leaf (cursor_to_stmt, an entry of
// the conversion table in oci_convert.cpp) and its converters.
#include <string.h>

#include "mysql.h"
#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "statements/oci_fetch.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"

namespace {

// Drops every trace of the handle's previous result; the client statement
// too when asked.
void drop_result(OCIStmt &s, bool close_client_stmt) noexcept
{
  if (s.mysql_result != nullptr) {
    mysql_free_result(s.mysql_result);
    s.mysql_result = nullptr;
  }
  FreeLastFields(&s);
  if (s.mysql_res_bind != nullptr) {
    dvoci::env_free(dvoci::env_of(&s), s.mysql_res_bind);
    s.mysql_res_bind = nullptr;
  }
  s.isHandleInfo = 0;
  s.mysql_field_count = 0;
  s.isClose = 0;
  s.row_count = 0;
  s.rows_fetched = 0;
  s.num_rows = 0;
  s.total_row_count = 0;
  s.error_has_inited = 0;
  s.result_has_handled = 0;
  s.isPlParamOut = 0;
  s.is_store_result = 0;
  s.is_scroll_mode = 0;
  s.is_exact_fetch_mode = 0;
  s.stmt_result_type = OCI_STMT_OLD_RESULT;
  if (close_client_stmt && s.stmt != nullptr) {
    mysql_stmt_close(s.stmt);
    s.stmt = nullptr;
  }
}

}  // namespace

extern "C" void DVOCIStmtRetargetCursor(OCIStmt *stmtp, MYSQL *mysql, ub4 cursor_id)
{
  OCIStmt &s = *stmtp;
  drop_result(s, cursor_id == 0);
  s.stmt_type = OCI_STMT_CURSOR;
  s.cursor_id = cursor_id;
  s.is_cursor_init = cursor_id == 0 ? 1 : 0;
  s.oci_stmt_type = DVCI_STMT_SELECT;
  s.mysql = mysql;
}

extern "C" sword GetCursorMetadata(OCIStmt *stmtp, OCIError *errhp, ub4 nrows)
{
  OCIStmt &s = *stmtp;
  DVCI_LOG(LOG_LEVEL_DEBUG, "call GetCursorMetadata, stmtp:%p, cursor_id:%d, nrows:%d, is_cursor_init:%d",
           (void *)stmtp, (int)s.cursor_id, (int)nrows, (int)s.is_cursor_init);
  drop_result(s, true);
  s.stmt = s.mysql != nullptr ? mysql_stmt_init(s.mysql) : nullptr;
  if (s.stmt == nullptr)
    return dvci_error_internal(errhp, "fail to stmt init");
  s.stmt->stmt_id = s.cursor_id;
  s.stmt->prefetch_rows = nrows;
  if (mysql_stmt_fetch_oracle_cursor(s.stmt) != 0)
    return dvoci::exec::stmt_error(errhp, s.stmt);
  s.mysql_result = mysql_stmt_result_metadata(s.stmt);
  if (s.mysql_result == nullptr) {
    if (mysql_errno(s.mysql) != 0 || mysql_stmt_errno(s.stmt) != 0)
      return dvoci::exec::stmt_error(errhp, s.stmt);
    return OCI_SUCCESS;  // a cursor without columns stays unopened
  }
  if (GetNewFields(&s, errhp) != OCI_SUCCESS)
    return dvci_error_internal(errhp, "sys_refcursor GetNewFields");
  s.is_cursor_init = 1;
  s.mysql_field_count = mysql_num_fields(s.mysql_result);
  return OCI_SUCCESS;
}

/* ---- REF cursor columns ---- */

namespace dvoci {
namespace convert {

// cursor_to_stmt (RSET)
//   NULL: not reached (OCIHandleNullCursorConversion empties the target).
//   The statement named in the buffer becomes the cursor whose id is the
//   value, on the fetching statement's connection, and is opened at once;
//   a failure to open is recorded (the first fetch on it tries again).
Outcome cursor_to_stmt(const Wire &w, const Dest &d) noexcept
{
  OCIStmt *target = d.buf != nullptr ? *static_cast<OCIStmt **>(d.buf) : nullptr;
  if (target == nullptr || !handle_is(target, OCI_HTYPE_STMT))
    return fail(Fault::null_buffer);
  ub4 id = 0;
  if (w.length != sizeof id)
    return fail(Fault::bad_value);
  memcpy(&id, w.data, sizeof id);
  DVOCIStmtRetargetCursor(target, d.from != nullptr ? d.from->mysql : nullptr, id);
  sword rc = GetCursorMetadata(target, d.errhp, 0);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call GetCursorMetadata error. status=%d", (int)rc);
    return fail(Fault::recorded);
  }
  return Outcome{};
}

}  // namespace convert
}  // namespace dvoci

DVCI_CONVERTER(OCIHandleCursorConversion, cursor)

// A NULL REF cursor: the statement named in the define's buffer becomes an
// empty cursor (its fetch gives 24338).
extern "C" sword OCIHandleNullCursorConversion(OCIStmt *stmtp, OCIError *errhp,
                                               MYSQL_BIND *mysql_res, OCIDefine *defnp, ub4 row,
                                               ub4 *, ub4 *)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleNullCursorConversion  with param stmtp %p, errhp %p, "
           "mysql_res %p, defnp %p, row %d",
           (void *)stmtp, (void *)errhp, (void *)mysql_res, (void *)defnp, (int)row);
  if (defnp == nullptr)
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  if (defnp->var_info.dty != SQLT_RSET)
    return dvoci::convert::record_fault(errhp, dvoci::convert::Fault::inconsistent_types,
                                        dvoci::convert::WireKind::cursor, MYSQL_TYPE_CURSOR,
                                        defnp->var_info.dty, row);
  void *buf = DVCIGetDefineBuf(defnp, row);
  OCIStmt *target = buf != nullptr ? *static_cast<OCIStmt **>(buf) : nullptr;
  if (target == nullptr || !dvoci::handle_is(target, OCI_HTYPE_STMT))
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  DVOCIStmtRetargetCursor(target, stmtp != nullptr ? stmtp->mysql : nullptr, 0);
  return OCI_SUCCESS;
}
