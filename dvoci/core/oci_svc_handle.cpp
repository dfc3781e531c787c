// Allocation and free of service-context (type 3), server (type 8) and
// session (type 9) handles, and the links between them: a service context
// points at one server and one session, each of which counts the contexts
// pointing at it and names the latest; a freed one is forgotten by all.
#include "core/oci_svc_handle.h"

#include <atomic>

#include "mysql.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_memory.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "base/oci_tnsname.h"

namespace dvoci {

namespace {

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
  family().svc_forget_stmts(s);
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
    free_dvci(s->username);
    free_dvci(s->password);
    free_dvci(s->proxyuser);
    free_dvci(s->connection_class);
  } else {
    free_env_text(env, s->username);
    free_env_text(env, s->password);
    free_env_text(env, s->proxyuser);
    free_env_text(env, s->connection_class);
  }
  return end_free(s, locked, threaded(s));
}

// A new session record's serial: unique in the process, given once at
// allocation, so that no thread ever writes it afterwards.
ub8 next_session_serial() noexcept
{
  static std::atomic<ub8> serials{0};
  return serials.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

void svc_set_server(OCISvcCtx &svc, OCIServer *srv) noexcept
{
  svc_link(svc, srv, OCI_HTYPE_SERVER, &OCIServer::p_svchp, &OCISvcCtx::p_server);
}

void svc_set_session(OCISvcCtx &svc, OCISession *usr) noexcept
{
  svc_link(svc, usr, OCI_HTYPE_SESSION, &OCISession::p_svc, &OCISvcCtx::p_session);
}

}  // namespace dvoci

using namespace dvoci;

extern "C" sword OCISvcCtxHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                      void **usrmempp)
{
  return alloc_handle<OCISvcCtx>(parenth, hndlpp, OCI_HTYPE_SVCCTX, "OCISvcCtxHandleAlloc", false,
                                 ExtraMem(xtramem_sz, usrmempp), [](OCISvcCtx *s) {
                                   s->cache_size = 20;
                                   le_init(&s->exec_stmts, OCI_HTYPE_STMT);
                                   return true;
                                 });
}

extern "C" sword OCIServerHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                      void **usrmempp)
{
  return alloc_handle<OCIServer>(parenth, hndlpp, OCI_HTYPE_SERVER, "OCIServerHandleAlloc", false,
                                 ExtraMem(xtramem_sz, usrmempp), [](OCIServer *) { return true; });
}

extern "C" sword OCISessionHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                       void **usrmempp)
{
  return alloc_handle<OCISession>(parenth, hndlpp, OCI_HTYPE_SESSION, "OCISessionHandleAlloc",
                                  false, ExtraMem(xtramem_sz, usrmempp), [](OCISession *usr) {
                                    usr->serial = next_session_serial();
                                    return true;
                                  });
}

extern "C" sword OCIAuthInfoHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                        void **usrmempp)
{
  live::Section section;  // also when called directly, outside a guard
  // A full session record, so that every path taking a type-9 record as a
  // session stays inside it.
  OCIEnv *env = env_of(parenth);
  if (env == nullptr || hndlpp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIDefineHandleAlloc");
    return OCI_INVALID_HANDLE;
  }
  const ExtraMem extra(xtramem_sz, usrmempp);
  OCISession *a = new_record<OCISession>(env, OCI_HTYPE_SESSION, false, extra);
  if (a == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIDefineHandleAlloc");
    return OCI_INVALID_HANDLE;
  }
  a->is_auth_info = 1;
  a->serial = next_session_serial();
  a->type = OCI_HTYPE_SESSION;
  if (!register_handle(a)) {
    a->type = 0;
    drop_record(a, env_threaded(env));
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIDefineHandleAlloc");
    return OCI_ERROR;
  }
  env_link_child(env, a);
  extra.hand_out(a, sizeof(OCISession));
  *hndlpp = a;
  return OCI_SUCCESS;
}

extern "C" sword OCISvcCtxHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_SVCCTX))
    return OCI_INVALID_HANDLE;
  OCISvcCtx *s = static_cast<OCISvcCtx *>(hndlp);
  family().svc_forget_sql_env(s);
  bool locked = begin_free(s, true);
  // Under the context's own mutex: a call that holds it (an attribute read
  // of the server or session link) sees the links before or after.
  forget_svc_backlinks(s);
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
  free_dvci(s->p_last_active_trans_id);
  return end_free(s, locked, threaded(s));
}

extern "C" sword OCIServerHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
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

extern "C" sword OCISessionHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_SESSION))
    return OCI_INVALID_HANDLE;
  forget_svc_links(static_cast<OCISession *>(hndlp), &OCISession::p_svc, &OCISvcCtx::p_session);
  return free_session_record(static_cast<OCISession *>(hndlp));
}

extern "C" sword OCIAuthInfoHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_SESSION))
    return OCI_INVALID_HANDLE;
  return free_session_record(static_cast<OCISession *>(hndlp));
}

namespace {

const dvoci::KindRegistration kOCISvcCtx({OCI_HTYPE_SVCCTX, "OCISvcCtx", sizeof(OCISvcCtx),
                                          OCI_HTYPE_ENV, OCISvcCtxHandleAlloc,
                                          OCISvcCtxHandleFree});
const dvoci::KindRegistration kOCIServer({OCI_HTYPE_SERVER, "OCIServer", sizeof(OCIServer),
                                          OCI_HTYPE_ENV, OCIServerHandleAlloc,
                                          OCIServerHandleFree});
const dvoci::KindRegistration kOCISession({OCI_HTYPE_SESSION, "OCISession", sizeof(OCISession),
                                           OCI_HTYPE_ENV, OCISessionHandleAlloc,
                                           OCISessionHandleFree});

}  // namespace
