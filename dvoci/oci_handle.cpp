// Handle allocation and freeing: the common header, the child lists, the
// per-type allocators and frees, and the generic OCIHandleAlloc /
// OCIHandleFree.
//
// Ownership: every handle hangs in its environment's child list (newest
// first) until freed, except bind and define handles taken over by their
// statement and batch error records, which hang below their error handle.
// Freeing a handle frees its children first.
//
// Locks (threaded environments only): a handle's own mtx, then the
// environment's list_mtx, never the other way round.  list_mtx guards every
// link and unlink of a child list.
#include "oci_handle.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <type_traits>

#include "hashmap.h"
#include "mysql.h"
#include "oci_api.h"
#include "oci_bind_handle.h"
#include "oci_define_handle.h"
#include "oci_describe_handle.h"
#include "oci_env_handle.h"
#include "oci_log.h"
#include "oci_malloc.h"
#include "oci_memory.h"
#include "oci_pool_handle.h"
#include "oci_server_handle.h"
#include "oci_session_handle.h"
#include "oci_stmt_handle.h"
#include "oci_svc_handle.h"
#include "oci_tnsname.h"
#include "oci_trans_handle.h"

namespace dvoci {

namespace {

// The families' shares of the frees (oci_handle.h), filled by their modules
// at load time; all NULL until then (constant-initialised).
FamilyFrees g_family_frees{};

const FamilyFrees &family() noexcept { return g_family_frees; }

// Aborts, naming the first entry no module filled: a library or program
// built without one of the families' modules.  Freeing its handles would
// skip what only that module can release.
void require_family_frees() noexcept
{
  const FamilyFrees &f = g_family_frees;
  const struct {
    bool filled;
    const char *name;
  } entries[] = {
      {f.env_release_settings != nullptr, "env_release_settings (oci_env)"},
      {f.env_release_library != nullptr, "env_release_library (oci_env)"},
      {f.svc_forget_sql_env != nullptr, "svc_forget_sql_env (oci_env)"},
      {f.svc_forget_pools != nullptr, "svc_forget_pools (oci_pool_hooks)"},
      {f.stmt_reset != nullptr, "stmt_reset (oci_stmt)"},
      {f.cpool_forget != nullptr, "cpool_forget (oci_cpool)"},
      {f.spool_forget != nullptr, "spool_forget (oci_spool)"},
      {f.descriptor_free != nullptr, "descriptor_free (oci_descriptor)"},
  };
  for (const auto &e : entries) {
    if (!e.filled) {
      fprintf(stderr, "libdvci: no module registered the free share %s\n", e.name);
      abort();
    }
  }
}

bool env_threaded(const OCIEnv *env) noexcept { return env->thread_mode != 0; }

// The common allocation steps 2-5: record from the environment's callbacks,
// zeroed, own mutex (threaded, or always for the pools), rings tagged with
// the type code, p_env.  The record is not linked and its type byte is 0.
template <class T>
T *new_record(OCIEnv *env, ub1 type, bool always_mutex = false, size_t size = sizeof(T)) noexcept
{
  static_assert(std::is_trivially_copyable<T>::value, "handle records are plain data");
  void *mem = env_alloc(env, size);
  if (mem == nullptr)
    return nullptr;
  T *h = static_cast<T *>(mem);
  if (always_mutex || env_threaded(env))
    dv_mutex_init(&h->mtx, nullptr);
  h->p_env = env;
  le_init(&h->brother, type);
  le_init(&h->child, type);
  return h;
}

// Returns a record that never became live (not linked, type byte 0).
void drop_record(OCIHandle *h, bool has_mutex) noexcept
{
  if (has_mutex)
    dv_mutex_destroy(&h->mtx);
  env_free(h->p_env, h);
}

// The environment of the parent of a per-type allocator.  An application
// may pass any live handle as parent; its environment is used.
OCIEnv *parent_env(const void *parenth) noexcept { return env_of(parenth); }

// Steps 1 and 6-7 around the type-specific set-up.  `setup` fills the new
// record and returns false when one of its parts cannot be made (it then
// released what it made itself).
template <class T, class Setup>
sword alloc_handle(const void *parenth, void **hndlpp, ub1 type, const char *name,
                   bool always_mutex, Setup setup) noexcept
{
  if (parenth == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  OCIEnv *env = parent_env(parenth);
  if (env == nullptr || hndlpp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s error with OCI_INVALID_HANDLE", name);
    return OCI_INVALID_HANDLE;
  }
  T *h = new_record<T>(env, type, always_mutex);
  if (h == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  if (!setup(h)) {
    drop_record(h, always_mutex || env_threaded(env));
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  h->type = type;
  env_link_child(env, h);
  *hndlpp = h;
  return OCI_SUCCESS;
}

// Frees every entry of h's child list, first entry first.  A child that
// cannot be freed is unlinked all the same, so the walk always ends.
void free_children(OCIHandle *h) noexcept
{
  while (!le_empty(&h->child)) {
    list_entry *entry = h->child.next;
    OCIHandle *c = brother2handle(entry);
    if (c == nullptr || free_by_tag(c, entry->type) != OCI_SUCCESS) {
      if (h->child.next == entry)
        unlink_from_owner_entry(h->p_env, entry);
    }
  }
}

// Common free steps 1-4: own mutex (left held when `keep_locked`), unlink,
// children.  Returns whether the own mutex is held.
bool begin_free(OCIHandle *h, bool take_own_mutex) noexcept
{
  bool th = threaded(h);
  if (th && take_own_mutex)
    dv_mutex_lock(&h->mtx);
  unlink_from_owner(h);
  free_children(h);
  return th && take_own_mutex;
}

// Common free steps 6-7.
sword end_free(OCIHandle *h, bool locked, bool destroy_mutex) noexcept
{
  if (locked)
    dv_mutex_unlock(&h->mtx);
  if (destroy_mutex)
    dv_mutex_destroy(&h->mtx);
  OCIEnv *env = h->p_env;
  h->type = 0;
  env_free(env, h);
  return OCI_SUCCESS;
}

// Overwrites a secret text before its memory is freed.
void wipe_text(char *p) noexcept
{
  if (p != nullptr)
    explicit_bzero(p, strlen(p));
}

// Frees a text that came from the environment's callbacks and clears it.
void free_env_text(OCIEnv *env, char *&p) noexcept
{
  if (p != nullptr)
    env_free(env, p);
  p = nullptr;
}

void free_dvci(void *&p) noexcept
{
  if (p != nullptr)
    dvci_free(p);
  p = nullptr;
}

template <class T>
void free_dvci_ptr(T *&p) noexcept
{
  void *v = p;
  free_dvci(v);
  p = nullptr;
}

// Frees a statement's bind and define handles, column parameters, SQL
// text, scratch buffers and placeholder table: what the statement owns
// besides its child list.
// Only the slots that ever held a handle are looked at (bind_slots_used,
// define_slots_used), so the free costs what the statement holds.
void stmt_release_owned(OCIStmt *stmt) noexcept
{
  const ub4 nbind = stmt->bind_slots_used < DVCI_MAX_BIND_POSITIONS ? stmt->bind_slots_used
                                                                    : DVCI_MAX_BIND_POSITIONS;
  const ub4 ndef = stmt->define_slots_used < DVCI_MAX_DEFINE_POSITIONS
                       ? stmt->define_slots_used
                       : DVCI_MAX_DEFINE_POSITIONS;
  for (ub4 i = 0; i < nbind; ++i) {
    OCIBind *&b = stmt->oci_bind[i];
    if (b != nullptr) {
      if (OCIBindHandleFree(b) != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "statement %p holds an invalid bind %p", (void *)stmt, (void *)b);
      b = nullptr;
    }
  }
  for (ub4 i = 0; i < ndef; ++i) {
    OCIDefine *&d = stmt->oci_defnp[i];
    if (d != nullptr) {
      if (OCIDefineHandleFree(d) != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "statement %p holds an invalid define %p", (void *)stmt,
                 (void *)d);
      d = nullptr;
    }
  }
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
  if (stmt->mysql_res_bind != nullptr) {
    env_free(stmt->p_env, stmt->mysql_res_bind);
    stmt->mysql_res_bind = nullptr;
  }
  free_dvci_ptr(stmt->tmp_valuep);
  stmt->tmp_value_len = 0;
  free_dvci_ptr(stmt->place_holders);
  stmt->place_holders_size = 0;
  free_dvci_ptr(stmt->cached_err_msg);
  free_dvci_ptr(stmt->dml_iter_no);
}

// for_each_env_child()
//   Calls f(entry) for every handle in the environment's child list, which
//   holds only live handles.
//   Lock: takes the environment's list mutex (after the caller's own).
template <class F>
void for_each_env_child(OCIEnv *env, F f) noexcept
{
  if (env == nullptr)
    return;
  HandleLock lk(&env->list_mtx, env_threaded(env));
  for (list_entry *e = env->child.next; e != &env->child; e = e->next)
    f(e);
}

// forget_svc_backlinks()
//   Clears the links that the server, the session and the statements
//   executed on the service context s keep to it, so none of them points
//   at it once it is freed.  Costs what s links to, not what the
//   environment holds.
void forget_svc_backlinks(OCISvcCtx *s) noexcept
{
  svc_set_server(*s, nullptr);
  svc_set_session(*s, nullptr);
  OCIEnv *env = s->p_env;
  HandleLock lk(&env->list_mtx, env_threaded(env));
  while (!le_empty(&s->exec_stmts)) {
    list_entry *e = s->exec_stmts.next;
    le_owner(e, DVCIStmtLink, le)->stmt->exec_svchp = nullptr;
    le_del(e);
  }
}

// forget_svc_links()
//   Clears the server or session link (member `link`) of every service
//   context that points at h, a server or session about to be freed: a
//   context may be given a new server or session long after (reconnect)
//   and must never read the freed one.  The context h names as its latest
//   (`back`) is cleared directly; the environment is searched only when h
//   counts more contexts than that.
template <class H>
void forget_svc_links(H *h, OCISvcCtx *H::*back, H *OCISvcCtx::*link) noexcept
{
  ub4 found = 0;
  OCISvcCtx *latest = h->*back;
  if (handle_is(latest, OCI_HTYPE_SVCCTX) && latest->*link == h) {
    latest->*link = nullptr;
    found = 1;
  }
  h->*back = nullptr;
  if (h->svc_refs <= found)
    return;
  for_each_env_child(h->p_env, [h, link](list_entry *e) {
    if (e->type != OCI_HTYPE_SVCCTX)
      return;
    OCISvcCtx *svc = static_cast<OCISvcCtx *>(le_owner(e, OCIHandle, brother));
    if (svc->*link == h)
      svc->*link = nullptr;
  });
}

// Points svc's member `link` at h (or NULL): the old target loses svc from
// its count (and its back link when that named svc), the new one gains it.
template <class H>
void svc_link(OCISvcCtx &svc, H *h, ub1 type, OCISvcCtx *H::*back, H *OCISvcCtx::*link) noexcept
{
  H *old = svc.*link;
  if (old != h && handle_is(old, type)) {
    if (old->svc_refs > 0)
      --old->svc_refs;
    if (old->*back == &svc)
      old->*back = nullptr;
  }
  if (h != nullptr) {
    if (old != h)
      ++h->svc_refs;
    h->*back = &svc;
  }
  svc.*link = h;
}

}  // namespace

/* ---- the families' shares of the frees ----------------------------------- */

FamilyFreeRegistration::FamilyFreeRegistration(void (*fill)(FamilyFrees &frees)) noexcept
{
  fill(g_family_frees);
}

/* ---- header helpers ------------------------------------------------------- */

bool is_known_type(ub4 type) noexcept
{
  switch (type) {
  case OCI_HTYPE_ENV:
  case OCI_HTYPE_ERROR:
  case OCI_HTYPE_SVCCTX:
  case OCI_HTYPE_STMT:
  case OCI_HTYPE_BIND:
  case OCI_HTYPE_DEFINE:
  case OCI_HTYPE_DESCRIBE:
  case OCI_HTYPE_SERVER:
  case OCI_HTYPE_SESSION:
  case OCI_HTYPE_TRANS:
  case OCI_HTYPE_CPOOL:
  case OCI_HTYPE_SPOOL:
  case OCI_DTYPE_LOB:
  case OCI_DTYPE_PARAM:
  case OCI_DTYPE_ROWID:
  case OCI_DTYPE_INTERVAL_YM:
  case OCI_DTYPE_INTERVAL_DS:
  case OCI_DTYPE_DATE:
  case OCI_DTYPE_TIME:
  case OCI_DTYPE_TIMESTAMP:
  case OCI_DTYPE_TIMESTAMP_TZ:
  case OCI_DTYPE_TIMESTAMP_LTZ:
    return true;
  default:
    return false;
  }
}

OCIHandle *brother2handle(list_entry *entry) noexcept
{
  if (entry == nullptr || !is_known_type(entry->type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "brother2handle error, type is not support");
    return nullptr;
  }
  return le_owner(entry, OCIHandle, brother);
}

OCIEnv *env_of(const void *h) noexcept
{
  if (h == nullptr)
    return nullptr;
  const OCIHandle *hd = static_cast<const OCIHandle *>(h);
  if (!is_known_type(hd->type))
    return nullptr;
  if (hd->type == OCI_HTYPE_ENV)
    return static_cast<OCIEnv *>(const_cast<OCIHandle *>(hd));
  OCIEnv *env = hd->p_env;
  return handle_is(env, OCI_HTYPE_ENV) ? env : nullptr;
}

void *env_alloc(OCIEnv *env, size_t size) noexcept
{
  void *p = env->user_malloc(env->user_ctx, size);
  if (p != nullptr)
    memset(p, 0, size);
  return p;
}

void env_free(OCIEnv *env, void *p) noexcept { env->user_free(env->user_ctx, p); }

void env_link_child(OCIEnv *env, OCIHandle *h) noexcept
{
  HandleLock lk(&env->list_mtx, env_threaded(env));
  le_add_after(&env->child, &h->brother);
}

void unlink_from_owner(OCIHandle *h) noexcept { unlink_from_owner_entry(h->p_env, &h->brother); }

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

void svc_set_server(OCISvcCtx &svc, OCIServer *srv) noexcept
{
  svc_link(svc, srv, OCI_HTYPE_SERVER, &OCIServer::p_svchp, &OCISvcCtx::p_server);
}

void svc_set_session(OCISvcCtx &svc, OCISession *usr) noexcept
{
  svc_link(svc, usr, OCI_HTYPE_SESSION, &OCISession::p_svc, &OCISvcCtx::p_session);
}

void unlink_from_owner_entry(OCIEnv *env, list_entry *entry) noexcept
{
  HandleLock lk(&env->list_mtx, env != nullptr && env_threaded(env));
  le_del(entry);
}

sword free_by_tag(OCIHandle *h, ub4 tag) noexcept
{
  if (tag >= OCI_DTYPE_FIRST && tag <= DVCI_DTYPE_MAX)
    return family().descriptor_free(h, tag);
  return handle_free(h, tag);
}

sword handle_free(void *hndlp, ub4 type) noexcept
{
  switch (type) {
  case OCI_HTYPE_ENV:
    return OCIEnvHandleFree(hndlp);
  case OCI_HTYPE_ERROR:
    return OCIErrorHandleFree(hndlp);
  case OCI_HTYPE_SVCCTX:
    return OCISvcCtxHandleFree(hndlp);
  case OCI_HTYPE_STMT:
    return OCIStmtHandleFree(hndlp);
  case OCI_HTYPE_BIND:
    return OCIBindHandleFree(hndlp);
  case OCI_HTYPE_DEFINE:
    return OCIDefineHandleFree(hndlp);
  case OCI_HTYPE_DESCRIBE:
    return OCIDescribeHandleFree(hndlp);
  case OCI_HTYPE_SERVER:
    return OCIServerHandleFree(hndlp);
  case OCI_HTYPE_SESSION:
    return OCISessionHandleFree(hndlp);
  case OCI_HTYPE_TRANS:
    return OCITransHandleFree(hndlp);
  case OCI_HTYPE_CPOOL:
    return OCICPoolHandleFree(hndlp);
  case OCI_HTYPE_SPOOL:
    return OCISPoolHandleFree(hndlp);
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "this type is not supported %d", (int)type);
    return OCI_INVALID_HANDLE;
  }
}

sword handle_alloc(const void *parenth, void **hndlpp, ub4 type) noexcept
{
  switch (type) {
  case OCI_HTYPE_ERROR:
    return OCIErrorHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_SVCCTX:
    return OCISvcCtxHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_STMT:
    return OCIStmtHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_BIND:
    return OCIBindHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_DEFINE:
    return OCIDefineHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_DESCRIBE:
    return OCIDescribeHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_SERVER:
    return OCIServerHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_SESSION:
    return OCISessionHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_TRANS:
    return OCITransHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_CPOOL:
    return OCICPoolHandleAlloc(parenth, hndlpp, 0, nullptr);
  case OCI_HTYPE_SPOOL:
    return OCISPoolHandleAlloc(parenth, hndlpp, 0, nullptr);
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "unknown type :%d\n", (int)type);
    return OCI_ERROR;
  }
}

/* ---- environment ------------------------------------------------------------ */

void env_setup(OCIEnv *env, ub4 mode, void *ctxp, dvci_malocfp_t malocfp, dvci_ralocfp_t ralocfp,
               dvci_mfreefp_t mfreefp) noexcept
{
  require_family_frees();
  env->mode = mode;
  env->user_ctx = ctxp;
  env->user_malloc = malocfp ? malocfp : default_malocfp;
  env->user_realloc = ralocfp ? ralocfp : default_ralocfp;
  env->user_free = mfreefp ? mfreefp : default_mfreefp;
  if (mode & OCI_THREADED) {
    env->thread_mode = 1;
    dv_mutex_init(&env->mtx, nullptr);
    dv_mutex_init(&env->list_mtx, nullptr);
    DVCI_LOG(LOG_LEVEL_DEBUG, "Init Thread mode");
  } else {
    env->thread_mode = 0;
  }
  env->charset = 0;
  env->ncharset = 0;
  env->charset_type = 0;
  env->is_init_thread_context = 0;
  env->last_flush_time = 0;
  le_init(&env->brother, OCI_HTYPE_ENV);
  le_init(&env->child, OCI_HTYPE_ENV);
  env->p_env = env;
  env->map_kv = nullptr;
  env->mem_list = nullptr;
  env->tdo_list = nullptr;
  env->ref_list = nullptr;
  env->type = OCI_HTYPE_ENV;
}

sword env_create_basic(OCIEnv **envpp, ub4 mode, void *ctxp, dvci_malocfp_t malocfp,
                       dvci_ralocfp_t ralocfp, dvci_mfreefp_t mfreefp) noexcept
{
  if (envpp == nullptr)
    return OCI_INVALID_HANDLE;
  dvci_malocfp_t m = malocfp ? malocfp : default_malocfp;
  void *mem = m(ctxp, sizeof(OCIEnv));
  if (mem == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call malocfp, status:%d", -1);
    return OCI_ERROR;
  }
  memset(mem, 0, sizeof(OCIEnv));
  OCIEnv *env = static_cast<OCIEnv *>(mem);
  env_setup(env, mode, ctxp, malocfp, ralocfp, mfreefp);
  *envpp = env;
  return OCI_SUCCESS;
}

void env_free_children(OCIEnv *env) noexcept
{
  while (!le_empty(&env->child)) {
    list_entry *entry = env->child.next;
    ub4 tag = entry->type;
    OCIHandle *c = brother2handle(entry);
    DVCI_LOG(LOG_LEVEL_DEBUG, "env free child %p, %p, %d", (void *)entry, (void *)c, (int)tag);
    sword rc = OCI_ERROR;
    if (c != nullptr) {
      if (tag == OCI_HTYPE_STMT && handle_is(c, OCI_HTYPE_STMT) &&
          static_cast<OCIStmt *>(c)->is_in_cache_mode) {
        unlink_from_owner(c);  // its service context's cache frees it
        rc = OCI_SUCCESS;
      } else if (tag == OCI_HTYPE_STMT) {
        rc = OCIStmtHandleFreeInternal(c);
      } else {
        rc = free_by_tag(c, tag);
      }
    }
    if (rc != OCI_SUCCESS && env->child.next == entry)
      unlink_from_owner_entry(env, entry);
  }
}

}  // namespace dvoci

using namespace dvoci;

/* ---- default allocation callbacks ------------------------------------------ */

extern "C" void *default_malocfp(void *ctxp, size_t size)
{
  return dvci_malloc(size, "default_malocfp");
}

extern "C" void *default_ralocfp(void *ctxp, void *memptr, size_t newsize)
{
  return dvci_realloc(memptr, newsize, "default_ralocfp");
}

extern "C" void default_mfreefp(void *ctxp, void *memptr) { dvci_free(memptr); }

/* ---- per-type allocators ----------------------------------------------------- */

extern "C" sword OCIErrorHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCIError>(parenth, hndlpp, OCI_HTYPE_ERROR, "OCIErrorHandleAlloc", false,
                                [](OCIError *) { return true; });
}

extern "C" sword OCISvcCtxHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                      void **usrmempp)
{
  return alloc_handle<OCISvcCtx>(parenth, hndlpp, OCI_HTYPE_SVCCTX, "OCISvcCtxHandleAlloc", false,
                                 [](OCISvcCtx *s) {
                                   s->cache_size = 20;
                                   le_init(&s->exec_stmts, OCI_HTYPE_STMT);
                                   return true;
                                 });
}

extern "C" sword OCIStmtHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                    void **usrmempp)
{
  return alloc_handle<OCIStmt>(parenth, hndlpp, OCI_HTYPE_STMT, "OCIStmtHandleAlloc", false,
                               [](OCIStmt *s) {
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

extern "C" sword OCIBindHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                    void **usrmempp)
{
  // The bind allocator logs under the define allocator's name.
  return alloc_handle<OCIBind>(parenth, hndlpp, OCI_HTYPE_BIND, "OCIDefineHandleAlloc", false,
                               [](OCIBind *b) {
                                 b->charset_form = 1;
                                 b->charset_id = 1000;
                                 b->isComplex = 0;
                                 return true;
                               });
}

extern "C" sword OCIDefineHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                      void **usrmempp)
{
  return alloc_handle<OCIDefine>(parenth, hndlpp, OCI_HTYPE_DEFINE, "OCIDefineHandleAlloc", false,
                                 [](OCIDefine *) { return true; });
}

extern "C" sword OCIDescribeHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                        void **usrmempp)
{
  return alloc_handle<OCIDescribe>(parenth, hndlpp, OCI_HTYPE_DESCRIBE, "OCIDescribeHandleAlloc",
                                   false, [](OCIDescribe *) { return true; });
}

extern "C" sword OCIServerHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                      void **usrmempp)
{
  return alloc_handle<OCIServer>(parenth, hndlpp, OCI_HTYPE_SERVER, "OCIServerHandleAlloc", false,
                                 [](OCIServer *) { return true; });
}

extern "C" sword OCISessionHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                       void **usrmempp)
{
  return alloc_handle<OCISession>(parenth, hndlpp, OCI_HTYPE_SESSION, "OCISessionHandleAlloc",
                                  false, [](OCISession *) { return true; });
}

extern "C" sword OCITransHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCITrans>(parenth, hndlpp, OCI_HTYPE_TRANS, "OCIDefineHandleAlloc", false,
                                [](OCITrans *) { return true; });
}

namespace {

// Maps of a new pool; false (nothing left allocated) when one cannot be made.
template <class P>
bool pool_maps(P *p) noexcept
{
  p->active_session_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  p->idle_session_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  if (p->active_session_map && p->idle_session_map)
    return true;
  if (p->active_session_map)
    p->active_session_map->clear(p->active_session_map);
  if (p->idle_session_map)
    p->idle_session_map->clear(p->idle_session_map);
  p->active_session_map = p->idle_session_map = nullptr;
  return false;
}

DvOCIConnection *new_connection_sentinel() noexcept
{
  auto *c = static_cast<DvOCIConnection *>(
      dvci_calloc(1, sizeof(DvOCIConnection), "DvOCIConnection"));
  if (c)
    le_init(&c->list, 0);
  return c;
}

template <class P>
void pool_clear_maps(P *p) noexcept
{
  if (p->active_session_map)
    p->active_session_map->clear(p->active_session_map);
  if (p->idle_session_map)
    p->idle_session_map->clear(p->idle_session_map);
  p->active_session_map = p->idle_session_map = nullptr;
}

}  // namespace

extern "C" sword OCICPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCICPool>(parenth, hndlpp, OCI_HTYPE_CPOOL, "OCIDefineHandleAlloc", true,
                                [](OCICPool *p) {
                                  if (!pool_maps(p))
                                    return false;
                                  dv_mutex_init(&p->pool_mtx, nullptr);
                                  dv_mutex_init(&p->free_list_mtx, nullptr);
                                  return true;
                                });
}

extern "C" sword OCISPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCISPool>(parenth, hndlpp, OCI_HTYPE_SPOOL, "OCIDefineHandleAlloc", true,
                                [](OCISPool *p) {
                                  if (!pool_maps(p))
                                    return false;
                                  p->dvci_free_list = new_connection_sentinel();
                                  p->dvci_active_list = new_connection_sentinel();
                                  if (!p->dvci_free_list || !p->dvci_active_list) {
                                    dvci_free(p->dvci_free_list);
                                    dvci_free(p->dvci_active_list);
                                    pool_clear_maps(p);
                                    return false;
                                  }
                                  dv_mutex_init(&p->pool_mtx, nullptr);
                                  dv_mutex_init(&p->free_list_mtx, nullptr);
                                  dv_cond_init(&p->free_list_cond);
                                  p->con_wait_timeout_ms = 3000;
                                  return true;
                                });
}

extern "C" sword OCIAuthInfoHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                        void **usrmempp)
{
  // A full session record, so that every path taking a type-9 record as a
  // session stays inside it.
  OCIEnv *env = env_of(parenth);
  if (env == nullptr || hndlpp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIDefineHandleAlloc");
    return OCI_INVALID_HANDLE;
  }
  OCISession *a = new_record<OCISession>(env, OCI_HTYPE_SESSION);
  if (a == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIDefineHandleAlloc");
    return OCI_INVALID_HANDLE;
  }
  a->is_auth_info = 1;
  a->type = OCI_HTYPE_SESSION;
  env_link_child(env, a);
  *hndlpp = a;
  return OCI_SUCCESS;
}

/* ---- per-type frees ------------------------------------------------------------ */

extern "C" sword OCIErrorHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  OCIError *e = static_cast<OCIError *>(hndlp);
  bool locked = begin_free(e, true);
  return end_free(e, locked, threaded(e));
}

extern "C" sword OCISvcCtxHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_SVCCTX))
    return OCI_INVALID_HANDLE;
  OCISvcCtx *s = static_cast<OCISvcCtx *>(hndlp);
  family().svc_forget_sql_env(s);
  forget_svc_backlinks(s);
  bool locked = begin_free(s, true);
  if (s->stmt_cache_map != nullptr) {
    s->stmt_cache_map->clear(s->stmt_cache_map);
    s->stmt_cache_map = nullptr;
  }
  if (s->stmt != nullptr) {
    mysql_stmt_close(s->stmt);
    s->stmt = nullptr;
  }
  if (s->mysql != nullptr) {
    mysql_close(s->mysql);
    s->mysql = nullptr;
  }
  family().svc_forget_pools(s);  // pools must not reach the context once it is gone
  free_dvci(s->session_ptr);
  free_dvci_ptr(s->p_last_active_trans_id);
  return end_free(s, locked, threaded(s));
}

extern "C" sword OCIStmtHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_STMT))
    return OCI_INVALID_HANDLE;
  if (static_cast<OCIStmt *>(hndlp)->is_prepare2) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, is_prepare2 should not call this");
    return OCI_INVALID_HANDLE;
  }
  return OCIStmtHandleFreeInternal(hndlp);
}

extern "C" sword OCIStmtHandleFreeInternal(void *hndlp)
{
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

extern "C" void DVCIDynamicInfoRelease(void *hndlp, ub4 type)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call DVCIDynamicInfoRelease handle=%p,type=%d", hndlp, (int)type);
  DVCIDynamicInfo **slot = nullptr;
  if (type == OCI_HTYPE_BIND && hndlp != nullptr)
    slot = &static_cast<OCIBind *>(hndlp)->dynamic_info;
  else if (type == OCI_HTYPE_DEFINE && hndlp != nullptr)
    slot = &static_cast<OCIDefine *>(hndlp)->dynamic_info;
  if (slot == nullptr || *slot == nullptr)
    return;
  DVCIDynamicInfo *d = *slot;
  free_dvci(d->sendbuf);
  free_dvci(d->indpbuf);
  free_dvci(d->recvbuf);
  dvci_free(d);
  *slot = nullptr;
}

extern "C" sword OCIBindHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_BIND))
    return OCI_INVALID_HANDLE;
  OCIBind *b = static_cast<OCIBind *>(hndlp);
  bool locked = begin_free(b, true);
  free_dvci(b->var_info.tmp_valuep);
  b->var_info.tmp_value_len = 0;
  free_dvci_ptr(b->object_info);
  DVCIDynamicInfoRelease(b, OCI_HTYPE_BIND);
  return end_free(b, locked, threaded(b));
}

extern "C" sword OCIDefineHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_DEFINE))
    return OCI_INVALID_HANDLE;
  OCIDefine *d = static_cast<OCIDefine *>(hndlp);
  bool th = threaded(d);
  // The define releases its members first, under its own mutex, then unlinks.
  if (th)
    dv_mutex_lock(&d->mtx);
  free_dvci(d->var_info.tmp_valuep);
  d->var_info.tmp_value_len = 0;
  free_dvci_ptr(d->object_info);
  DVCIDynamicInfoRelease(d, OCI_HTYPE_DEFINE);
  begin_free(d, false);
  return end_free(d, th, th);
}

extern "C" sword OCIDescribeHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_DESCRIBE))
    return OCI_INVALID_HANDLE;
  OCIDescribe *d = static_cast<OCIDescribe *>(hndlp);
  bool locked = begin_free(d, true);
  return end_free(d, locked, threaded(d));
}

extern "C" sword OCIServerHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_SERVER))
    return OCI_INVALID_HANDLE;
  OCIServer *s = static_cast<OCIServer *>(hndlp);
  OCIEnv *env = s->p_env;
  forget_svc_links(s, &OCIServer::p_svchp, &OCISvcCtx::p_server);
  bool locked = begin_free(s, true);
  free_env_text(env, s->internal_name);
  free_env_text(env, s->external_name);
  free_env_text(env, s->user_extra_info);
  s->user_extra_info_len = 0;
  free_env_text(env, s->session_variable);
  s->session_variable_len = 0;
  free_env_text(env, s->dblink_default);
  s->dblink_default_len = 0;
  sword rc = OCI_SUCCESS;
  if (s->tns != nullptr) {
    int st = DVCITnsClear(s->tns);
    if (st != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsClear, status:%d", st);
      rc = st;  // the model stays allocated
    } else {
      env_free(env, s->tns);
    }
    s->tns = nullptr;
  }
  free_env_text(env, s->dblink);
  s->dblink_len = 0;
  s->p_svchp = nullptr;
  end_free(s, locked, threaded(s));
  return rc;
}

namespace {

// Session and authentication-information records share one release: the
// texts go back where they came from.
sword free_session_record(OCISession *s) noexcept
{
  OCIEnv *env = s->p_env;
  bool locked = begin_free(s, true);
  if (s->map_kv != nullptr) {
    DVCIFreeKeyValue(s->map_kv);
    s->map_kv = nullptr;
  }
  if (s->mem_list != nullptr) {
    DVCIFreeMemory(s->mem_list);
    s->mem_list = nullptr;
  }
  wipe_text(s->password);  // no password left in freed memory
  if (s->is_auth_info) {
    free_dvci_ptr(s->username);
    free_dvci_ptr(s->password);
    free_dvci_ptr(s->proxyuser);
  } else {
    free_env_text(env, s->username);
    free_env_text(env, s->password);
    free_env_text(env, s->proxyuser);
  }
  return end_free(s, locked, threaded(s));
}

}  // namespace

extern "C" sword OCISessionHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_SESSION))
    return OCI_INVALID_HANDLE;
  forget_svc_links(static_cast<OCISession *>(hndlp), &OCISession::p_svc, &OCISvcCtx::p_session);
  return free_session_record(static_cast<OCISession *>(hndlp));
}

extern "C" sword OCIAuthInfoHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_SESSION))
    return OCI_INVALID_HANDLE;
  return free_session_record(static_cast<OCISession *>(hndlp));
}

extern "C" sword OCITransHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_TRANS))
    return OCI_INVALID_HANDLE;
  OCITrans *t = static_cast<OCITrans *>(hndlp);
  bool locked = begin_free(t, true);
  free_dvci_ptr(t->trans_id);
  return end_free(t, locked, threaded(t));
}

extern "C" sword OCICPoolHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_CPOOL))
    return OCI_INVALID_HANDLE;
  OCICPool *p = static_cast<OCICPool *>(hndlp);
  family().cpool_forget(p);  // out of the registry before the record goes
  begin_free(p, false);  // pools take only the list mutex
  free_dvci_ptr(p->username);
  wipe_text(p->password);
  free_dvci_ptr(p->password);
  free_dvci_ptr(p->dblink);
  pool_clear_maps(p);
  dv_mutex_destroy(&p->pool_mtx);
  dv_mutex_destroy(&p->free_list_mtx);
  return end_free(p, false, true);
}

extern "C" sword OCISPoolHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_SPOOL))
    return OCI_INVALID_HANDLE;
  OCISPool *p = static_cast<OCISPool *>(hndlp);
  family().spool_forget(p);  // out of the registry before the record goes
  begin_free(p, false);
  free_dvci_ptr(p->username);
  wipe_text(p->password);
  free_dvci_ptr(p->password);
  free_dvci_ptr(p->dblink);
  free_dvci_ptr(p->dvci_free_list);
  free_dvci_ptr(p->dvci_active_list);
  pool_clear_maps(p);
  dv_mutex_destroy(&p->pool_mtx);
  dv_mutex_destroy(&p->free_list_mtx);
  dv_cond_destroy(&p->free_list_cond);
  return end_free(p, false, true);
}

// OCIEnvHandleFree()
//   Frees the environment and everything under it.  The environment's
//   own mutex is held for the whole walk (threaded).
//   Returns: 0, -2 for a handle that is not an environment.
extern "C" sword OCIEnvHandleFree(void *hndlp)
{
  if (!handle_is(hndlp, OCI_HTYPE_ENV))
    return OCI_INVALID_HANDLE;
  OCIEnv *env = static_cast<OCIEnv *>(hndlp);
  if (family().env_release_settings(env) != 0)  // blacklist, slow-SQL buffer
    return OCI_ERROR;
  bool th = env_threaded(env);
  if (th)
    dv_mutex_lock(&env->mtx);
  unlink_from_owner(env);
  env_free_children(env);
  family().env_release_library(env);  // client-library count, embedded-SQL record
  if (env->map_kv != nullptr) {
    DVCIFreeKeyValue(env->map_kv);
    env->map_kv = nullptr;
  }
  DVCIMemory **lists[] = {&env->mem_list, &env->tdo_list, &env->ref_list};
  for (DVCIMemory **l : lists) {
    if (*l != nullptr) {
      DVCIFreeMemory(*l);
      *l = nullptr;
    }
  }
  if (th) {
    dv_mutex_unlock(&env->mtx);
    dv_mutex_destroy(&env->mtx);
    dv_mutex_destroy(&env->list_mtx);
  }
  env->type = 0;
  dvci_mfreefp_t f = env->user_free;
  f(env->user_ctx, env);
  return OCI_SUCCESS;
}

/* ---- generic allocation and free ------------------------------------------------ */

// OCIHandleAlloc()
//   Allocates a handle of `type` under the parent's environment, holding
//   the parent's mutex (threaded).  Environments come only from the
//   environment calls.
//   Returns: 0; -1 for an unknown type or short memory; -2 for a NULL or
//   invalid parent, a NULL result pointer or type 0.
extern "C" sword OCIHandleAlloc(const void *parenth, void **hndlpp, const ub4 type,
                                const size_t xtramem_sz, void **usrmempp)
{
  ApiCall call(__func__);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleAlloc with param parenth %p hndlpp %p type %u xtramem_sz %zu",
           parenth, (void *)hndlpp, type, xtramem_sz);
  if (parenth == nullptr || hndlpp == nullptr || type < 1 || env_of(parenth) == nullptr ||
      !call.enter(parenth, handle_type(parenth), nullptr, ErrHp::Optional, Lock::Handle)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleAlloc error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return handle_alloc(parenth, hndlpp, type); });
}

// OCIHandleFree()
//   Frees the handle as `type` (not as its own type byte), children first;
//   a handle of another type is refused and left as it was.
//   Returns: 0, -2 (NULL, wrong type byte, unknown type), or the server
//   free's TNS status.
extern "C" sword OCIHandleFree(void *hndlp, const ub4 type)
{
  ApiCall call(__func__);
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIHandleFree with param hndlp %p type %u", hndlp,
           type);
  if (hndlp == nullptr || type < 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "hndlp is NULL");
    return call.finish(OCI_INVALID_HANDLE);
  }
  // The free takes (and destroys) the handle's mutex itself.
  call.enter(hndlp, 0, nullptr, ErrHp::Optional, Lock::None);
  return call.run([&] { return handle_free(hndlp, type); });
}
