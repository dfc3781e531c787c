// Statement state: OCIStmtPrepare, the statement, bind and define resets,
// scratch buffers, the per-iteration result cache, I/O vectors and the
// pre-execute checks.  See oci_stmt.h for the states of a statement.
#include "statements/oci_stmt.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_sqlscan.h"
#include "core/oci_svc_handle.h"
#include "base/oci_time_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace stmt {

namespace {

// Slots added above the need when the placeholder table grows: the scan
// may write one slot past the placeholders it keeps.
constexpr ub4 kExtraSlots = 1;
// Up to this many colons, their count bounds the placeholders of a text
// (each begins with one); a text with more is scanned for them instead, so
// that colons in literals and comments take no slots.
constexpr ub4 kColonBound = 64;

template <class T>
void free_env(OCIEnv *env, T *&p) noexcept
{
  if (p != nullptr && env != nullptr)
    env_free(env, p);
  p = nullptr;
}

void close_client_stmt(OCIStmt &s) noexcept
{
  if (s.stmt != nullptr) {
    mysql_stmt_close(s.stmt);
    s.stmt = nullptr;
  }
}

// Whether the client statement was made on the statement's connection as
// it is now: the same record and the same server session (a record closed
// and opened again, by a new session begin or a pool's reconnect, may come
// back at the same address).
bool same_connection(const OCIStmt &s) noexcept
{
  return s.stmt->mysql == s.mysql &&
         (s.mysql == nullptr || mysql_thread_id(s.mysql) == s.stmt_thread_id);
}

void unset_fetch_positions(OCIStmt &s) noexcept
{
  s.tmp_fetch_pos = -1;
  s.relative_fetch_pos = -1;
  s.prior_fetch_pos = -1;
  s.curr_fetch_pos = -1;
}

// Scratch-buffer rule shared by the three buffer checks.
int buffer_check(void *&buf, ub4 &len, ub4 need, const char *tag) noexcept
{
  if (buf != nullptr && len >= need) {
    memset(buf, 0, len);
    return 0;
  }
  free_dvci(buf);
  len = 0;
  void *p = dvci_malloc(need ? need : 1, tag);
  if (p == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc, size:%d", (int)need);
    return -1;
  }
  memset(p, 0, need ? need : 1);
  buf = p;
  len = need;
  return 0;
}

// placeholder_bound()
//   Slots the scan of a text needs at most: its colons, or for a text with
//   many colons the placeholders the scan will find.
ub4 placeholder_bound(const OraText *sql, ub4 len) noexcept
{
  ub4 colons = 0;
  const void *at = sql;
  size_t left = len;
  while (left > 0 && colons <= kColonBound) {
    const void *c = memchr(at, ':', left);
    if (c == nullptr)
      break;
    ++colons;
    left -= static_cast<size_t>(static_cast<const char *>(c) - static_cast<const char *>(at)) + 1;
    at = static_cast<const char *>(c) + 1;
  }
  return colons <= kColonBound ? colons : countPlaceHolders(sql, len);
}

// Column count of the current result as the define checks see it: 65534
// when no result columns are known.
ub4 column_count(const OCIStmt &s) noexcept
{
  return s.mysql_field_count != 0 ? static_cast<ub4>(s.mysql_field_count) : 65534;
}

}  // namespace

void clear_text_state(OCIStmt &s) noexcept
{
  s.binds.clear_marks();
  s.defines.clear_marks();
  char *base = reinterpret_cast<char *>(&s);
  size_t from = static_cast<size_t>(reinterpret_cast<char *>(&s.memset_pos) - base);
  memset(base + from, 0, sizeof(OCIStmt) - from);
}

sword prepare(OCIStmt &s, OCIError *errhp, const OraText *sql, ub4 sql_len)
{
  handle_reset(&s, 0);
  // Everything from memset_pos on belongs to the previous statement text.
  // The placeholder table needs clearing only as far as the last scan wrote
  // (the slots it counted and the one a failed store may have written).
  ub4 used_slots = s.place_holders_count + 1;
  clear_text_state(s);
  // Texts handed out for the previous statement text (its placeholder
  // names in a UTF-16 environment) go with it.
  drop_kept_texts(&s);
  const int64_t start_us = dvci_get_current_time_us();

  unset_fetch_positions(s);
  s.prefetch_size = 1;
  s.bind_returning_var_count = 0;
  s.stmt_result_type = OCI_STMT_OLD_RESULT;
  s.result_has_handled = 0;
  s.error_has_inited = 0;
  s.session_ptr = nullptr;
  s.is_prepare = 0;
  if (s.place_holders != nullptr)
    memset(
        s.place_holders, 0,
        static_cast<size_t>(used_slots < s.place_holders_size ? used_slots : s.place_holders_size) *
            DVCI_PLACEHOLDER_SLOT);
  s.place_holders_count = 0;
  s.bindmap->reset(s.bindmap);
  close_client_stmt(s);

  sword rc = OCI_SUCCESS;
  OCIEnv *env = s.p_env;
  s.sql_stmt =
      env ? static_cast<OraText *>(env_alloc(env, static_cast<size_t>(sql_len) + 1)) : nullptr;
  if (s.sql_stmt == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc sql_stmt error in OCIStmtPrepare");
    rc = dvci_error_internal(errhp, "failed to allocate memory(OCIStmtPrepare)");
  } else if (sql_len == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtPrepare stmt_len is zero");
    rc = dvci_error_ora(errhp, 24373, "invalid length specified for statement");
  } else if (sql == nullptr) {
    // Nothing may read a missing text, not even to count its colons.
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtPrepare stmt is NULL, stmt_len:%u", sql_len);
    rc = dvci_error_internal(errhp, "OCIStmtPrepare: the statement text is NULL");
  } else {
    HandleLock map_lock(&s.map_mtx, threaded(&s));
    if (InitPlaceHolders(&s, placeholder_bound(sql, sql_len)) != 0) {
      rc = DVCI_ERROR_LOGGED(errhp, "OCIStmtPrepare InitPlaceHolders failed");
    } else if (sqlscan::scan_statement(s, errhp, sql, sql_len) != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtPrepare simpleParse failed");
      rc = OCI_ERROR;
    }
    s.place_holders_count = s.bind_var_size;
    if (rc == OCI_SUCCESS && !keep_text(s, sql, sql_len)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "alloc stmt_text error in OCIStmtPrepare");
      rc = dvci_error_internal(errhp, "failed to allocate memory(OCIStmtPrepare)");
    }
    if (rc == OCI_SUCCESS)
      s.is_prepare = 1;
  }

  s.stmt_prepare_use_us += dvci_get_current_time_us() - start_us;
  s.stmt_prepare_count++;
  return rc;
}

}  // namespace stmt
}  // namespace dvoci

using namespace dvoci;
using namespace dvoci::stmt;

/* ---- placeholder table ---------------------------------------------------- */

extern "C" int InitPlaceHolders(OCIStmt *stmt, ub4 max)
{
  if (stmt == nullptr)
    return -1;
  if (stmt->place_holders != nullptr && stmt->place_holders_size > max)
    return 0;
  if (max > UB4MAXVAL - kExtraSlots)
    return -1;
  ub4 slots = max + kExtraSlots;
  size_t bytes = static_cast<size_t>(slots) * DVCI_PLACEHOLDER_SLOT;
  void *p = dvci_realloc(stmt->place_holders, bytes, "place_holders");
  if (p == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc place_holders, slots:%u", slots);
    return -1;
  }
  memset(p, 0, bytes);
  stmt->place_holders = static_cast<char(*)[DVCI_PLACEHOLDER_SLOT]>(p);
  stmt->place_holders_size = slots;
  return 0;
}

/* ---- resets ------------------------------------------------------------------ */

extern "C" void FreeLastFields(OCIStmt *stmtp)
{
  if (stmtp == nullptr)
    return;
  if (stmtp->last_fields_res != nullptr) {
    mysql_free_result(stmtp->last_fields_res);
    stmtp->last_fields_res = nullptr;
    stmtp->last_fields = nullptr;
  } else if (stmtp->last_fields != nullptr) {
    for (int i = 0; i < stmtp->last_field_count; ++i) {
      MYSQL_FIELD &f = stmtp->last_fields[i];
      char **texts[] = {&f.name,    &f.org_name, &f.table,     &f.org_table, &f.db,
                        &f.catalog, &f.def,      &f.type_name, &f.owner_name};
      for (char **t : texts)
        free_dvci(*t);
    }
    free_dvci(stmtp->last_fields);
  }
  stmtp->last_field_count = 0;
}

extern "C" void FreeParamList(OCIStmt *stmtp)
{
  if (stmtp == nullptr)
    return;
  list_entry *head = &stmtp->param_list;
  if (head->next == nullptr)  // never initialised
    return;
  while (!le_empty(head)) {
    list_entry *entry = head->next;
    OCIHandle *p = brother2handle(entry);
    if (p == nullptr || dvoci::descriptor_release(p) != OCI_SUCCESS) {
      if (head->next == entry)
        le_del(entry);
    }
  }
}

extern "C" void OCIBindHandleReset(OCIBind *bindp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIBindHandleReset  with param hndlpp %p ",
           (void *)bindp);
  if (!handle_is(bindp, OCI_HTYPE_BIND))
    return;
  HandleLock lock(bindp);
  free_children(bindp);
  free_dvci(bindp->var_info.tmp_valuep);
  free_dvci(bindp->object_info);
  DVCIDynamicInfoRelease(bindp, OCI_HTYPE_BIND);
  bindp->pvskip = 0;
  bindp->indskip = 0;
  bindp->alskip = 0;
  bindp->rcskip = 0;
  bindp->maxdata_size = 0;
  bindp->charset_form = 0;
  bindp->charset_id = 0;
  bindp->utf16_id = 0;
  bindp->utf16 = 0;
  bindp->bind_type = nullptr;
  bindp->isComplex = 0;
  memset(&bindp->var_info, 0, sizeof bindp->var_info);
}

extern "C" void OCIDefineHandleReset(OCIDefine *defnp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIDefineHandleReset  with param hndlpp %p ",
           (void *)defnp);
  if (!handle_is(defnp, OCI_HTYPE_DEFINE))
    return;
  HandleLock lock(defnp);
  free_dvci(defnp->var_info.tmp_valuep);
  defnp->var_info.tmp_value_len = 0;
  free_dvci(defnp->kept_rows);
  DVCIDynamicInfoRelease(defnp, OCI_HTYPE_DEFINE);
  free_children(defnp);
  // The character set chosen for the last statement's column is not the
  // next one's (settled again when the position is defined).
  defnp->charset_form = 0;
  defnp->charset_id = 0;
}

sword dvoci::stmt::handle_reset(OCIStmt *stmtp, int is_free)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIStmtHandleReset with param stmtp:%p is_free:%d",
           (void *)stmtp, is_free);
  if (!handle_is(stmtp, OCI_HTYPE_STMT))
    return OCI_INVALID_HANDLE;
  OCIStmt &s = *stmtp;
  OCIEnv *env = stmtp->p_env;
  const ub4 nbind = s.binds.used(), ndef = s.defines.used();
  if (is_free == 0) {
    for (ub4 i = 0; i < nbind; ++i)
      if (s.binds.at(i) != nullptr)
        OCIBindHandleReset(s.binds.at(i));
    for (ub4 i = 0; i < ndef; ++i)
      if (s.defines.at(i) != nullptr)
        OCIDefineHandleReset(s.defines.at(i));
  } else {
    for (ub4 i = 0; i < nbind; ++i) {
      OCIBind *b = s.binds.take(i);
      if (b != nullptr && OCIBindHandleFree(b) != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "statement %p holds an invalid bind %p", (void *)stmtp,
                 (void *)b);
    }
    for (ub4 i = 0; i < ndef; ++i) {
      OCIDefine *d = s.defines.take(i);
      if (d != nullptr && OCIDefineHandleFree(d) != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "statement %p holds an invalid define %p", (void *)stmtp,
                 (void *)d);
    }
    s.binds.clear(env);
    s.defines.clear(env);
    free_dvci(s.place_holders);
    s.place_holders_size = 0;
    s.place_holders_count = 0;
  }
  free_dvci(s.dml_iter_no);
  free_env(env, s.mysql_bind);
  free_env(env, s.mysql_res_bind);
  if (s.mysql_result != nullptr) {
    mysql_free_result(s.mysql_result);
    s.mysql_result = nullptr;
  }
  free_dvci(s.tmp_valuep);
  s.tmp_value_len = 0;
  if (!s.is_in_cache_mode) {
    free_env(env, s.sql_stmt);
    s.sql_stmt_len = 0;
    drop_text(s);
  }
  free_implicit_results(s);
  free_dvci(s.cached_err_msg);
  FreeLastFields(stmtp);
  FreeParamList(stmtp);
  return OCI_SUCCESS;
}

extern "C" sword OCIStmtHandleReset(OCIStmt *stmtp, int is_free)
{
  return dvoci::stmt::handle_reset(stmtp, is_free);
}

void dvoci::stmt::execute_reset(OCIStmt *stmtp, OCISvcCtx *svchp, OCIError *errhp, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCIStmtExecuteReset stmtp:%p svchp:%p errhp:%p mode:%u",
           (void *)stmtp, (void *)svchp, (void *)errhp, mode);
  if (!handle_is(stmtp, OCI_HTYPE_STMT))
    return;
  OCIStmt &s = *stmtp;
  s.num_rows = 0;
  s.isClose = 0;
  s.row_count = 0;
  s.num_dml_errors = 0;
  s.mysql = handle_is(svchp, OCI_HTYPE_SVCCTX) ? svchp->mysql : nullptr;
  set_exec_svc(s, s.mysql != nullptr ? svchp : nullptr);
  if (s.mysql_bind != nullptr && s.bind_var_size > 0)
    memset(s.mysql_bind, 0, sizeof(MYSQL_BIND) * s.bind_var_size);

  bool dynamic_added = s.is_describe && !s.has_piece_flag && s.stmt_dyn_flag != 0;
  if ((s.stmt == nullptr || same_connection(s)) && !dynamic_added)
    return;
  drop_server_state(stmtp);
}

extern "C" void OCIStmtExecuteReset(OCIStmt *stmtp, OCISvcCtx *svchp, OCIError *errhp, ub4 mode)
{
  dvoci::stmt::execute_reset(stmtp, svchp, errhp, mode);
}

void dvoci::stmt::drop_server_state(OCIStmt *stmtp)
{
  OCIStmt &s = *stmtp;
  OCIEnv *env = stmtp->p_env;
  close_client_stmt(s);
  s.is_describe = 0;
  s.isHandleInfo = 0;
  s.mysql_field_count = 0;
  s.isPlParamOut = 0;
  s.num_rows = 0;
  s.total_row_count = 0;
  s.orientation = 0;
  unset_fetch_positions(s);
  s.bind_returning_var_count = 0;
  s.stmt_result_type = OCI_STMT_OLD_RESULT;
  s.result_has_handled = 0;
  s.error_has_inited = 0;
  s.session_ptr = nullptr;
  s.cursor_id = 0;
  s.is_cursor_init = 0;
  s.row_count = 0;
  s.rows_fetched = 0;
  s.is_scroll_mode = 0;
  s.is_store_result = 0;
  s.client_cursor_cache_begin = 0;
  s.client_cursor_cache_end = 0;
  s.has_piece_flag = 0;
  s.has_returning_into = 0;
  s.has_dml_row_count_array = 0;
  s.dml_iter_count = 0;
  free_dvci(s.dml_iter_no);
  free_env(env, s.mysql_res_bind);
  if (s.mysql_result != nullptr) {
    mysql_free_result(s.mysql_result);
    s.mysql_result = nullptr;
  }
  for (ub4 i = 0, n = s.binds.used(); i < n; ++i) {
    OCIBind *b = s.binds.at(i);
    if (b == nullptr)
      continue;
    b->var_info.piece_type = OCI_FIRST_PIECE;
    b->var_info.bind_piece_has_done = 0;
    b->var_info.piece_alen_sum = 0;
    free_dvci(b->var_info.tmp_valuep);
    b->var_info.tmp_value_len = 0;
  }
  for (ub4 i = 0, n = s.defines.used(); i < n; ++i) {
    OCIDefine *d = s.defines.at(i);
    if (d == nullptr)
      continue;
    d->var_info.piece_type = OCI_FIRST_PIECE;
    d->var_info.bind_piece_has_read = 0;
    d->var_info.piece_alen_sum = 0;
    d->var_info.piece_carry_len = 0;
    free_dvci(d->var_info.tmp_valuep);
    d->var_info.tmp_value_len = 0;
  }
}

extern "C" void OCIStmtDropServerState(OCIStmt *stmtp)
{
  dvoci::stmt::drop_server_state(stmtp);
}

/* ---- scratch buffers and the per-iteration cache ------------------------------- */

extern "C" int OCIBindHandleBufferCheck(OCIBind *bindhp, ub4 data_length)
{
  if (bindhp == nullptr)
    return -1;
  return buffer_check(bindhp->var_info.tmp_valuep, bindhp->var_info.tmp_value_len, data_length,
                      "OCIBindHandleBufferCheck");
}

extern "C" int OCIDefineHandleBufferCheck(OCIDefine *defnp, ub4 data_length)
{
  if (defnp == nullptr)
    return -1;
  return buffer_check(defnp->var_info.tmp_valuep, defnp->var_info.tmp_value_len, data_length,
                      "OCIDefineHandleBufferCheck");
}

int dvoci::stmt::handle_buffer_check(OCIStmt *stmtp, ub4 data_length)
{
  if (stmtp == nullptr)
    return -1;
  return buffer_check(stmtp->tmp_valuep, stmtp->tmp_value_len, data_length,
                      "OCIStmtHandleBufferCheck");
}

extern "C" int OCIStmtHandleBufferCheck(OCIStmt *stmtp, ub4 data_length)
{
  return dvoci::stmt::handle_buffer_check(stmtp, data_length);
}

extern "C" DVOCIErrorMsg *DVOCIInitErrorMsg(ub4 len)
{
  if (len == 0)
    return nullptr;
  return static_cast<DVOCIErrorMsg *>(
      dvci_calloc(len, sizeof(DVOCIErrorMsg), "DVOCIInitErrorMsg msgp"));
}

extern "C" void DVOCIFreeErrorMsg(DVOCIErrorMsg *msgp) { free_dvci(msgp); }

/* ---- I/O vectors ------------------------------------------------------------------ */

extern "C" void *GetBufByOCIIov(OCIIOV *iovp, ub4 pos, ub4 pvskip, ub4 type)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "GetBufByOCIIov with iovp:%p, pos=%d, pvskip=%d, type=%d", (void *)iovp,
           (int)pos, (int)pvskip, (int)type);
  if (iovp == nullptr)
    return nullptr;
  size_t offset = static_cast<size_t>(pos) * pvskip;
  for (const OCIIOV *v = iovp;; ++v) {
    size_t usable = pvskip != 0 ? v->bfl - v->bfl % pvskip : v->bfl;
    DVCI_LOG(LOG_LEVEL_DEBUG, "GetBufByOCIIov with iovpbfp:%p, iovpbfl=%d, tmpbufl=%d", v->bfp,
             (int)v->bfl, (int)usable);
    if (v->bfp == nullptr || usable == 0)
      return nullptr;
    if (offset < usable) {
      void *buf = static_cast<char *>(v->bfp) + offset;
      DVCI_LOG(LOG_LEVEL_DEBUG, "GetBufByOCIIov with type:%d, buf_pos=%p", (int)type, buf);
      return buf;
    }
    offset -= usable;
  }
}

extern "C" void *DVCIGetDefineBuf(OCIDefine *defnp, ub4 row)
{
  if (defnp == nullptr)
    return nullptr;
  const OCIDefineVarInfo &vi = defnp->var_info;
  if (vi.mode & OCI_IOV)
    return GetBufByOCIIov(vi.iovp, row, vi.pvskip, OCI_HTYPE_DEFINE);
  if (vi.valuep == nullptr)
    return nullptr;
  return static_cast<char *>(vi.valuep) + static_cast<size_t>(row) * vi.pvskip;
}

extern "C" int CheckStmtOCIIov(OCIStmt *stmtp, ub4 type)
{
  if (stmtp == nullptr)
    return 0;
  OCIStmt &s = *stmtp;
  if (type == OCI_HTYPE_BIND) {
    for (ub4 p = 0; p < s.bind_var_size && p < DVCI_MAX_BIND_POSITIONS; ++p) {
      if (!s.binds.is_set(p)) {
        DVCI_LOG(LOG_LEVEL_WARN, "stmtp position=%d is not binded", (int)p);
        continue;
      }
      OCIBind *b = s.binds.at(p);
      if (b == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "stmtp bind bitmap is setted but bindhp is null position=%d",
                 (int)p);
        continue;
      }
      DVCI_LOG(LOG_LEVEL_DEBUG, "CheckStmtOCIIov bindhp:%p, mode:%d", (void *)b,
               (int)b->var_info.mode);
      if (b->var_info.mode & OCI_IOV)
        b->var_info.valuep = b->var_info.iovp ? b->var_info.iovp->bfp : nullptr;
    }
  } else if (type == OCI_HTYPE_DEFINE) {
    // Only slots that have ever held a define can be set: a statement
    // without result columns must not walk every possible position.
    ub4 n = column_count(s);
    const ub4 used = s.defines.used();
    for (ub4 p = 1; p <= n && p < used; ++p) {
      if (!s.defines.is_set(p))
        continue;
      OCIDefine *d = s.defines.at(p);
      if (d == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "stmtp bind bitmap is setted but bindhp is null position=%d",
                 (int)p);
        continue;
      }
      DVCI_LOG(LOG_LEVEL_DEBUG, "CheckStmtOCIIov bindhp:%p, mode:%d", (void *)d,
               (int)d->var_info.mode);
      if (d->var_info.mode & OCI_IOV)
        d->var_info.valuep = d->var_info.iovp ? d->var_info.iovp->bfp : nullptr;
    }
  } else {
    DVCI_LOG(LOG_LEVEL_WARN, "CheckStmtOCIIov error with type is not supported, type:%d",
             (int)type);
  }
  return 0;
}

/* ---- pre-execute checks ----------------------------------------------------------- */

extern "C" int isHasBindDynamic(OCIStmt *stmtp, ub4 *bind_len, boolean *all_has_bind)
{
  if (bind_len == nullptr)
    return -1;
  if (stmtp == nullptr || all_has_bind == nullptr) {
    *bind_len = 0;
    return -1;
  }
  *all_has_bind = 1;
  *bind_len = 0;
  bool seen_callbacks = false;
  for (ub4 p = 0; p < stmtp->bind_var_size && p < DVCI_MAX_BIND_POSITIONS; ++p) {
    const OCIBind *b = stmtp->binds.at(p);
    if (b == nullptr || !(b->var_info.mode & OCI_DATA_AT_EXEC))
      continue;
    if (b->dynamic_info != nullptr) {
      ++*bind_len;
      seen_callbacks = true;
    } else if (seen_callbacks) {
      *all_has_bind = 0;
    }
  }
  return 0;
}

extern "C" int CheckBindByName(OCIStmt *stmtp)
{
  static const char *const kReserved[] = {"date",     "char", "long",  "number", "varchar",
                                          "varchar2", "raw",  "float", "rowid"};
  if (stmtp == nullptr || stmtp->place_holders == nullptr)
    return 0;
  for (ub4 i = 0; i < stmtp->bind_var_size && i < stmtp->place_holders_size; ++i) {
    const char *name = stmtp->place_holders[i] + 1;  // after the colon
    bool bad = false;
    if (*name >= '0' && *name <= '9') {
      bad = !isValidDigitsPlaceHolder(name);
    } else {
      for (const char *w : kReserved)
        bad = bad || strcasecmp(name, w) == 0;
    }
    if (bad) {
      DVCI_LOG(LOG_LEVEL_ERROR, "01745: invalid host/bind variable name, %s",
               stmtp->place_holders[i]);
      return -1;
    }
  }
  return 0;
}

/* ---- exported call ------------------------------------------------------------------ */

// OCIStmtPrepare()
//   Resets the statement and scans the text locally: type, placeholders,
//   rewritten text.  Nothing goes to the server.  language and mode have
//   no effect.  In a UTF-16 environment the text is UTF-16 and stmt_len
//   counts its bytes.
//   Returns: 0; -1 (length 0: 24373; a NULL text: 602; scanner errors;
//   short memory: 602; a text that is not UTF-16 in a UTF-16
//   environment: 29275, the statement left as it was); -2 for a NULL or
//   wrong statement or error handle.
//   Lock: the mutex of the service context the statement last executed on
//   (its client statement is closed on that connection), the statement's
//   mtx, and its map_mtx around the scan.
extern "C" sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                                ub4 language, ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check(stmtp, OCI_HTYPE_STMT, errhp, ErrHp::Required, Lock::StmtConn),
                "OCIStmtPrepare with param stmtp %p errhp %p  stmt %s  mode %d",
                (void *)stmtp, (void *)errhp,
                (stmt ? log_mask(std::string_view(reinterpret_cast<const char *>(stmt), stmt_len))
                      : std::string("(null)"))
                    .c_str(),
                (int)mode);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtPrepare error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    TextIn sql;
    if (!sql.read(stmtp->p_env, stmt, stmt_len))
      return refuse_utf16(errhp);
    return prepare(*stmtp, errhp, sql.ptr(), sql.len());
  });
}

namespace {

// The release reset of a statement the handle core frees.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.stmt_reset = dvoci::stmt::handle_reset;
});

}  // namespace

namespace dvoci {
namespace exec {

sword add_batch_error(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, sb8 code, const char *text,
                      ub4 row_offset) noexcept
{
  void *h = nullptr;
  sword rc = handle_alloc(svchp->p_env, &h, OCI_HTYPE_ERROR);
  if (rc != OCI_SUCCESS || h == nullptr)
    return rc != OCI_SUCCESS ? rc : OCI_ERROR;
  OCIError *rec = static_cast<OCIError *>(h);
  rec->err_code = code == 600 ? 602 : static_cast<sb4>(code);
  dvci_strncpy(rec->err_message, text);
  rec->row_offset = row_offset;
  unlink_from_owner(rec);
  le_add_before(&errhp->child, &rec->brother);
  ++stmtp->num_dml_errors;
  return OCI_SUCCESS;
}

void free_batch_errors(OCIError *errhp) noexcept
{
  HandleLock lk(errhp);
  while (!le_empty(&errhp->child)) {
    list_entry *entry = errhp->child.next;
    OCIHandle *h = brother2handle(entry);
    if (h == nullptr || free_by_tag(h, entry->type) != OCI_SUCCESS) {
      if (errhp->child.next == entry)
        le_del(entry);
    }
  }
}

namespace {

bool contains_word(const char *text, size_t len, const char *word) noexcept
{
  size_t n = strlen(word);
  for (size_t i = 0; i + n <= len; ++i)
    if (strncasecmp(text + i, word, n) == 0)
      return true;
  return false;
}

}  // namespace

bool stmt_handles_secret(const OCIStmt &stmt) noexcept
{
  if (stmt.sql_stmt == nullptr)
    return false;
  const char *sql = reinterpret_cast<const char *>(stmt.sql_stmt);
  size_t len = strnlen(sql, stmt.sql_stmt_len);
  return contains_word(sql, len, "IDENTIFIED") || contains_word(sql, len, "PASSWORD");
}

std::string loggable_value(const OCIStmt &stmt, const char *value, size_t len)
{
  if (stmt_handles_secret(stmt))
    return "******";
  if (value == nullptr)
    return "(null)";
  return std::string(value, len == std::string::npos ? strlen(value) : len);
}

}  // namespace exec
}  // namespace dvoci
