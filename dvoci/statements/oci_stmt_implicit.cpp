// Implicit results: the row sets a CALL or a PL/SQL block returns besides
// its OUT values (on this server a procedure returns rows by the SELECTs
// it runs without INTO).  After such an execution OCI_ATTR_IMPLICIT_
// RESULT_COUNT tells how many there are and OCIStmtGetNextResult hands
// each out, in order, as a statement of its own that is fetched as an
// executed query (OCI_RESULT_TYPE_SELECT).  Those statements belong to
// the statement they came from: its next execution, prepare or free frees
// them.  Also the statement text as given and its identifier
// (OCI_ATTR_STATEMENT, OCI_ATTR_SQL_ID).
#include <stdint.h>
#include <string.h>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_stmt.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"

namespace dvoci {
namespace stmt {

void sql_id_of(const char *text, size_t len, char *out) noexcept
{
  // FNV-1a, 64 bits, written as 13 base-32 digits (65 bits).
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < len; ++i) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 1099511628211ull;
  }
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  for (int i = DVCI_SQL_ID_SIZE - 1; i >= 0; --i) {
    out[i] = kDigits[h & 31u];
    h >>= 5;
  }
  out[DVCI_SQL_ID_SIZE] = '\0';
}

void drop_text(OCIStmt &s) noexcept
{
  free_dvci(s.stmt_text);
  s.stmt_text_len = 0;
  s.sql_id[0] = '\0';
}

bool keep_text(OCIStmt &s, const OraText *sql, ub4 len) noexcept
{
  auto *copy = static_cast<char *>(dvci_malloc(static_cast<size_t>(len) + 1, "stmt_text"));
  if (copy == nullptr)
    return false;
  memcpy(copy, sql, len);
  copy[len] = '\0';
  drop_text(s);
  s.stmt_text = copy;
  s.stmt_text_len = len;
  sql_id_of(copy, len, s.sql_id);
  return true;
}

void note_implicit_results(OCIStmt &s) noexcept
{
  s.implicit_count = s.stmt != nullptr ? dvclnt_stmt_implicit_results(s.stmt) : 0;
}

void free_implicit_results(OCIStmt &s) noexcept
{
  OCIStmt *parent = s.implicit_parent;
  if (parent != nullptr && handle_is(parent, OCI_HTYPE_STMT)) {
    for (ub4 i = 0; i < parent->implicit_taken; ++i)
      if (parent->implicit_stmts[i] == &s)
        parent->implicit_stmts[i] = nullptr;
  }
  s.implicit_parent = nullptr;
  for (ub4 i = 0; i < s.implicit_taken; ++i) {
    OCIStmt *c = s.implicit_stmts[i];
    // A statement the application freed itself has left the list.
    if (c != nullptr && handle_is(c, OCI_HTYPE_STMT) && c->implicit_parent == &s) {
      c->implicit_parent = nullptr;
      OCIStmtHandleFreeInternal(c);
    }
  }
  free_dvci(s.implicit_stmts);
  s.implicit_taken = 0;
  s.implicit_count = 0;
}

namespace {

// implicit_statement()
//   A new statement holding the client statement `taken` (an implicit
//   result of parent): executed as a query on parent's connection, its
//   columns described, its rows read from the first.
//   Returns: 0 with *out set; -1 with the error recorded (taken closed).
sword implicit_statement(OCIStmt &parent, MYSQL_STMT *taken, OCIError *errhp, OCIStmt **out)
{
  OCIStmt *c = nullptr;
  if (OCIStmtHandleAlloc(parent.p_env, reinterpret_cast<void **>(&c), 0, nullptr) != OCI_SUCCESS) {
    mysql_stmt_close(taken);
    return dvci_error_internal(errhp, "OCIStmtGetNextResult: out of memory");
  }
  c->stmt = taken;
  c->stmt_thread_id = parent.stmt_thread_id;
  c->mysql = parent.mysql;
  set_exec_svc(*c, parent.exec_svchp);  // its mutex is held
  c->oci_stmt_type = DVCI_STMT_SELECT;
  c->stmt_flag = 1;
  c->prefetch_size = 1;
  c->is_prepare = 1;
  c->is_describe = 1;
  c->is_store_result = 1;
  c->svchp_in_v32_mode = parent.svchp_in_v32_mode;
  c->session_ptr = parent.session_ptr;
  c->implicit_parent = &parent;
  sword rc = GetMysqlResult(c, errhp);
  if (rc == OCI_SUCCESS)
    rc = GetNewFields(c, errhp);
  if (rc != OCI_SUCCESS) {
    c->implicit_parent = nullptr;
    OCIStmtHandleFreeInternal(c);
    return rc;
  }
  c->num_rows = c->total_row_count = static_cast<ub4>(mysql_stmt_num_rows(taken));
  *out = c;
  return OCI_SUCCESS;
}

}  // namespace

// next_result()
//   OCIStmtGetNextResult's work: the next implicit result of s's last
//   execution as a statement (*result, *rtype OCI_RESULT_TYPE_SELECT).
//   Returns: 0; 100 when none is left (also for a statement that returned
//   none); -1 with the error recorded.
//   Lock: the service context's mutex the statement last executed on, and
//   the statement's (threaded).
sword next_result(OCIStmt &s, OCIError *errhp, void **result, ub4 *rtype, ub4 mode)
{
  if (result == nullptr || rtype == nullptr)
    return dvci_error_internal(errhp, "OCIStmtGetNextResult: result or rtype is NULL");
  if (mode != OCI_DEFAULT)
    return dvci_error_internal(errhp, "OCIStmtGetNextResult mode is not supported, mode:%u", mode);
  if (s.implicit_taken >= s.implicit_count || s.stmt == nullptr)
    return OCI_NO_DATA;
  MYSQL_STMT *taken = dvclnt_stmt_take_implicit_result(s.stmt);
  if (taken == nullptr) {
    if (dvclnt_stmt_implicit_results(s.stmt) == 0)
      return dvci_error_ora(errhp, 3114, "not connected to ORACLE");
    return dvci_error_internal(errhp, "OCIStmtGetNextResult: out of memory");
  }
  auto *list = static_cast<OCIStmt **>(
      dvci_realloc(s.implicit_stmts, (s.implicit_taken + 1) * sizeof(OCIStmt *), "implicit"));
  if (list == nullptr) {
    mysql_stmt_close(taken);
    return dvci_error_internal(errhp, "OCIStmtGetNextResult: out of memory");
  }
  s.implicit_stmts = list;
  OCIStmt *c = nullptr;
  sword rc = implicit_statement(s, taken, errhp, &c);
  if (rc != OCI_SUCCESS)
    return rc;
  s.implicit_stmts[s.implicit_taken++] = c;
  *result = c;
  *rtype = OCI_RESULT_TYPE_SELECT;
  return OCI_SUCCESS;
}

}  // namespace stmt
}  // namespace dvoci

// OCIStmtGetNextResult()
//   The next implicit result of the statement's last execution, as a
//   statement handle to define and fetch (*rtype OCI_RESULT_TYPE_SELECT).
//   The handle belongs to stmthp: it is freed with its next execution,
//   prepare or free.  mode must be OCI_DEFAULT.
//   Returns: 0; 100 (OCI_NO_DATA) when no implicit result is left; -1
//   with the error recorded; -2 for invalid handles.
extern "C" sword OCIStmtGetNextResult(OCIStmt *stmthp, OCIError *errhp, void **result, ub4 *rtype,
                                      ub4 mode)
{
  DVCI_API_CALL(
      call, __func__,
      dvoci::Check(stmthp, OCI_HTYPE_STMT, errhp, dvoci::ErrHp::Required, dvoci::Lock::StmtConn),
      "OCIStmtGetNextResult with param stmthp %p errhp %p result %p rtype %p mode %u",
      (void *)stmthp, (void *)errhp, (void *)result, (void *)rtype, mode);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtGetNextResult error with OCI_INVALID_HANDLE");
    return call.rc();
  }
  return call.run([&] { return dvoci::stmt::next_result(*stmthp, errhp, result, rtype, mode); });
}
