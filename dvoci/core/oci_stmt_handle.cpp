// Allocation and free of statement handles (type 4): what a statement owns
// besides its child list goes with it (bind and define handles, column
// parameters, texts and scratch buffers, the client statement).
#include "core/oci_stmt_handle.h"

#include "mysql.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_svc_handle.h"

namespace dvoci {

namespace {

// Frees a statement's bind and define handles, column parameters, SQL
// text, scratch buffers and placeholder table: what the statement owns
// besides its child list.
// Only the slots that may hold a handle are looked at (the tables' used()),
// so the free costs what the statement holds.
void stmt_release_owned(OCIStmt *stmt) noexcept
{
  for (ub4 i = 0, n = stmt->binds.used(); i < n; ++i) {
    OCIBind *b = stmt->binds.take(i);
    if (b != nullptr && OCIBindHandleFree(b) != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "statement %p holds an invalid bind %p", (void *)stmt, (void *)b);
  }
  for (ub4 i = 0, n = stmt->defines.used(); i < n; ++i) {
    OCIDefine *d = stmt->defines.take(i);
    if (d != nullptr && OCIDefineHandleFree(d) != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "statement %p holds an invalid define %p", (void *)stmt, (void *)d);
  }
  stmt->binds.clear(stmt->p_env);
  stmt->defines.clear(stmt->p_env);
  while (!le_empty(&stmt->param_list)) {
    list_entry *entry = stmt->param_list.next;
    OCIHandle *p = brother2handle(entry);
    if (p == nullptr || family().descriptor_free(p, OCI_DTYPE_PARAM) != OCI_SUCCESS) {
      if (stmt->param_list.next == entry)
        le_del(entry);
    }
  }
  if (stmt->sql_stmt != nullptr) {
    env_free(stmt->p_env, stmt->sql_stmt);
    stmt->sql_stmt = nullptr;
  }
  free_dvci(stmt->stmt_text);
  if (stmt->mysql_res_bind != nullptr) {
    env_free(stmt->p_env, stmt->mysql_res_bind);
    stmt->mysql_res_bind = nullptr;
  }
  free_dvci(stmt->tmp_valuep);
  stmt->tmp_value_len = 0;
  free_dvci(stmt->place_holders);
  stmt->place_holders_size = 0;
  free_dvci(stmt->cached_err_msg);
  free_dvci(stmt->dml_iter_no);
}

// svc_forget_stmts()
//   Clears the link of every statement last executed on the service
//   context s, which is about to be freed.
//   Lock: takes the environment's list_mtx.
void svc_forget_stmts(OCISvcCtx *s) noexcept
{
  OCIEnv *env = s->p_env;
  HandleLock lk(&env->list_mtx, env_threaded(env));
  while (!le_empty(&s->exec_stmts)) {
    list_entry *e = s->exec_stmts.next;
    le_owner(e, DVCIStmtLink, le)->stmt->exec_svchp = nullptr;
    le_del(e);
  }
}

}  // namespace

void set_exec_svc(OCIStmt &s, OCISvcCtx *svc) noexcept
{
  if (s.exec_svchp == svc)
    return;
  OCIEnv *env = s.p_env;
  HandleLock lk(&env->list_mtx, env_threaded(env));
  le_del(&s.exec_link.le);
  if (svc != nullptr)
    le_add_before(&svc->exec_stmts, &s.exec_link.le);
  s.exec_svchp = svc;
}

OCISvcCtx *exec_svc_of(const OCIStmt &s) noexcept
{
  OCIEnv *env = s.p_env;
  HandleLock lk(&env->list_mtx, env != nullptr && env_threaded(env));
  return s.exec_svchp;
}

const OCIHandle *stmt_connection_lock(const void *stmtp) noexcept
{
  return exec_svc_of(*static_cast<const OCIStmt *>(stmtp));
}

}  // namespace dvoci

using namespace dvoci;

extern "C" sword OCIStmtHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                    void **usrmempp)
{
  return alloc_handle<OCIStmt>(parenth, hndlpp, OCI_HTYPE_STMT, "OCIStmtHandleAlloc", false,
                               ExtraMem(xtramem_sz, usrmempp), [](OCIStmt *s) {
                                 s->bindmap = createHashMap(nullptr, nullptr, nullptr,
                                                            (FreeValFunc)le_free_list);
                                 if (s->bindmap == nullptr)
                                   return false;
                                 if (env_threaded(s->p_env))
                                   dv_mutex_init(&s->map_mtx, nullptr);
                                 s->tmp_fetch_pos = -1;
                                 s->relative_fetch_pos = -1;
                                 s->prior_fetch_pos = -1;
                                 s->curr_fetch_pos = -1;
                                 s->curr_position = 0;
                                 s->rows_fetched = 0;
                                 le_init(&s->param_list, OCI_DTYPE_PARAM);
                                 le_init(&s->exec_link.le, OCI_HTYPE_STMT);
                                 s->exec_link.stmt = s;
                                 s->stmt_time_threshold = (sb8)s->p_env->time_threshold;
                                 return true;
                               });
}

extern "C" sword OCIStmtHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_STMT))
    return OCI_INVALID_HANDLE;
  if (static_cast<OCIStmt *>(hndlp)->is_prepare2) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, is_prepare2 should not call this");
    return OCI_INVALID_HANDLE;
  }
  // A call running on the statement (execute, fetch, prepare) holds the
  // mutex of the service context it last executed on: the free waits for
  // it to leave, and closes the client statement on that connection under
  // the same mutex.  The statement's own mutex follows in the free.
  HandleLock conn(exec_svc_of(*static_cast<OCIStmt *>(hndlp)));
  return OCIStmtHandleFreeInternal(hndlp);
}

extern "C" sword OCIStmtHandleFreeInternal(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_STMT))
    return OCI_INVALID_HANDLE;
  OCIStmt *s = static_cast<OCIStmt *>(hndlp);
  bool th = threaded(s);
  bool locked = begin_free(s, true);
  set_exec_svc(*s, nullptr);
  // Everything the statement owns: bind and define handles, bind arrays,
  // result metadata, copied columns, scratch buffers, the placeholder
  // table, then its client statement.
  family().stmt_reset(s, 1);
  if (s->stmt != nullptr) {
    mysql_stmt_close(s->stmt);
    s->stmt = nullptr;
  }
  stmt_release_owned(s);
  if (s->bindmap != nullptr) {
    s->bindmap->clear(s->bindmap);
    s->bindmap = nullptr;
  }
  if (th)
    dv_mutex_destroy(&s->map_mtx);
  return end_free(s, locked, th);
}

namespace {

// A freed service context forgets the statements executed on it.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.svc_forget_stmts = svc_forget_stmts;
});

const dvoci::KindRegistration kOCIStmt({OCI_HTYPE_STMT, "OCIStmt", sizeof(OCIStmt),
                                        OCI_HTYPE_ENV, OCIStmtHandleAlloc, OCIStmtHandleFree});

}  // namespace
