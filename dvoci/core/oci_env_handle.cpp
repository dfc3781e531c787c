// The environment record's set-up and free (type 1), and the library's
// default allocation callbacks.  Environments are made by the environment
// calls (oci_env.cpp), never by OCIHandleAlloc.
#include "core/oci_env_handle.h"

#include <string.h>

#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_memory.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_utf16.h"

namespace dvoci {

bool env_setup(OCIEnv *env, ub4 mode, void *ctxp, dvci_malocfp_t malocfp, dvci_ralocfp_t ralocfp,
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
    // The child list is linked and unlinked by every allocation and free of
    // every thread, each for a few instructions: a waiter spins briefly
    // before it sleeps.
    pthread_mutexattr_t spin;
    if (pthread_mutexattr_init(&spin) == 0) {
      const bool adaptive = pthread_mutexattr_settype(&spin, PTHREAD_MUTEX_ADAPTIVE_NP) == 0;
      dv_mutex_init(&env->list_mtx, adaptive ? &spin : nullptr);
      pthread_mutexattr_destroy(&spin);
    } else {
      dv_mutex_init(&env->list_mtx, nullptr);
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "Init Thread mode");
  } else {
    env->thread_mode = 0;
  }
  env->charset = 0;
  env->ncharset = 0;
  env->utf16 = (mode & OCI_UTF16) != 0;
  env->nchar_utf16 = env->utf16;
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
  if (register_handle(env))
    return true;
  env->type = 0;
  if (env->thread_mode) {
    dv_mutex_destroy(&env->mtx);
    dv_mutex_destroy(&env->list_mtx);
  }
  return false;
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
  if (!env_setup(env, mode, ctxp, malocfp, ralocfp, mfreefp)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call malocfp, status:%d", -1);
    (mfreefp ? mfreefp : default_mfreefp)(ctxp, mem);
    return OCI_ERROR;
  }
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

namespace dvoci {

namespace {

// The end of an environment's record: its mutexes and its memory, through
// its own callbacks.  Runs once nothing released under it is left and no
// call that may have checked it is inside the library.
void release_env(void *obj, void *) noexcept
{
  auto *env = static_cast<OCIEnv *>(obj);
  if (env_threaded(env)) {
    dv_mutex_destroy(&env->mtx);
    dv_mutex_destroy(&env->list_mtx);
  }
  drop_kept_texts(env);
  env->type = 0;
  dvci_mfreefp_t f = env->user_free;
  f(env->user_ctx, env);
}

}  // namespace

// OCIEnvHandleFree()
//   Frees the environment and everything under it.  The environment's
//   own mutex is held for the whole walk (threaded).  Then it waits until
//   every record released under it has gone back through its callbacks
//   (their releases wait for the calls that may have checked them), and
//   the environment's own memory goes last.  Called from inside another
//   call (a callback), it cannot wait for that call: the environment's
//   memory then goes once that call has left, after its records'.
//   Returns: 0, -2 for a handle that is not an environment.
//   nested: called from inside another call on this thread.
sword env_handle_free(void *hndlp, bool nested) noexcept
{
  live::Section section;  // also when called directly, outside a guard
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
  forget_handle(env);
  if (th)
    dv_mutex_unlock(&env->mtx);
  if (nested) {
    live::retire(release_env, env, nullptr);  // after the outer call has left
    return OCI_SUCCESS;
  }
  {
    live::Suspend idle;  // the holds are this call's own: nothing held
    live::drain();
  }
  release_env(env, nullptr);
  return OCI_SUCCESS;
}

}  // namespace dvoci

extern "C" sword OCIEnvHandleFree(void *hndlp)
{
  return env_handle_free(hndlp, live::in_call());
}

namespace {

const dvoci::KindRegistration kOCIEnv({OCI_HTYPE_ENV, "OCIEnv", sizeof(OCIEnv),
                                       OCI_HTYPE_ENV, nullptr, OCIEnvHandleFree});

}  // namespace
