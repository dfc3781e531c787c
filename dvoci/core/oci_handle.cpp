// The handle core: the table of handle and descriptor kinds, the child
// lists, the common steps of every allocation and free, and the dispatch by
// type code.  Each family's allocator and free live in its own module
// (oci_<family>_handle.cpp) and register themselves in the kind table.
//
// Ownership: every handle hangs in its environment's child list (newest
// first) until freed, except bind and define handles taken over by their
// statement and batch error records, which hang below their error handle.
// Freeing a handle frees its children first.
//
// Locks (threaded environments only): a handle's own mtx, then the
// environment's list_mtx, never the other way round.  list_mtx guards every
// link and unlink of a child list.
#include "core/oci_handle.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/oci_log.h"
#include "base/oci_malloc.h"

namespace dvoci {

namespace {

// The families' shares of the frees (oci_handle.h), filled by their modules
// at load time; all NULL until then (constant-initialised).
FamilyFrees g_family_frees{};

bool is_descriptor_type(ub1 type) noexcept
{
  return type >= OCI_DTYPE_FIRST && type <= DVCI_DTYPE_MAX;
}

}  // namespace

/* ---- the live handles ----------------------------------------------------- */

bool register_descriptor(const void *d, ub1 type) noexcept
{
  return d != nullptr && is_descriptor_type(type) && live::add(d, type);
}

bool forget_descriptor(const void *d) noexcept { return live::remove(d); }

bool register_handle(const OCIHandle *h) noexcept
{
  return h != nullptr && h->type != 0 && !is_descriptor_type(h->type) && live::add(h, h->type);
}

void forget_handle(const OCIHandle *h) noexcept
{
  live::remove(h);
  if (h->type == OCI_HTYPE_ERROR)
    g_error_frees.fetch_add(1, std::memory_order_release);
}

std::atomic<uint64_t> g_error_frees{0};
__thread const void *t_error_seen = nullptr;
__thread uint64_t t_error_frees = 0;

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
      {f.svc_forget_stmts != nullptr, "svc_forget_stmts (oci_stmt_handle)"},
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

// Returns a record that never became live (not linked, type byte 0).
void drop_record(OCIHandle *h, bool has_mutex) noexcept
{
  if (has_mutex)
    dv_mutex_destroy(&h->mtx);
  env_free(h->p_env, h);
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

void drop_kept_texts(OCIHandle *h) noexcept
{
  KeptText *k = h->kept_texts;
  h->kept_texts = nullptr;
  while (k != nullptr) {
    KeptText *next = k->next;
    dvci_free(k);
    k = next;
  }
}

namespace {

// The deferred end of a freed handle: no call that checked it is left.
void release_record(void *obj, void *ctx) noexcept
{
  auto *h = static_cast<OCIHandle *>(obj);
  drop_kept_texts(h);
  h->type = 0;
  env_free(static_cast<OCIEnv *>(ctx), h);
}

void release_record_and_mutex(void *obj, void *ctx) noexcept
{
  dv_mutex_destroy(&static_cast<OCIHandle *>(obj)->mtx);
  release_record(obj, ctx);
}

}  // namespace

// Common free steps 6-7.
sword end_free(OCIHandle *h, bool locked, bool destroy_mutex) noexcept
{
  OCIEnv *env = h->p_env;
  if (locked)
    h->gone = 1;     // seen by a call that takes the mutex after this free
  forget_handle(h);  // dead from here on, also to a call waiting for the mutex
  if (locked)
    dv_mutex_unlock(&h->mtx);
  live::retire(destroy_mutex ? release_record_and_mutex : release_record, h, env);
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

/* ---- the families' shares of the frees ----------------------------------- */

FamilyFreeRegistration::FamilyFreeRegistration(void (*fill)(FamilyFrees &frees)) noexcept
{
  fill(g_family_frees);
}

/* ---- the kinds ------------------------------------------------------------ */

KindRegistration::KindRegistration(const HandleKind &kind) noexcept
{
  HandleKind &k = g_kinds[kind.code];
  k.code = kind.code;
  k.name = kind.name;
  k.size = kind.size;
  k.parent = kind.parent;
  k.alloc = kind.alloc;
  k.free = kind.free;
}

AttrRegistration::AttrRegistration(ub1 code, AttrGetter get, AttrSetter set, bool locked) noexcept
{
  g_kinds[code].get_attr = get;
  g_kinds[code].set_attr = set;
  g_kinds[code].attr_locked = locked;
}

// Filled by the modules at load time; constant-initialised to no kinds.
HandleKind g_kinds[256]{};

/* ---- header helpers ------------------------------------------------------- */

bool is_known_type(ub4 type) noexcept { return handle_kind(type) != nullptr; }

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
  ub1 type = live_type(h);  // nothing at h is read unless it is live
  if (!is_known_type(type))
    return nullptr;
  const OCIHandle *hd = static_cast<const OCIHandle *>(h);
  if (type == OCI_HTYPE_ENV)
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
  const HandleKind *k = handle_kind(type);
  if (k == nullptr || k->free == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "this type is not supported %d", (int)type);
    return OCI_INVALID_HANDLE;
  }
  return k->free(hndlp);
}

sword handle_alloc(const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz,
                   void **usrmempp) noexcept
{
  const HandleKind *k = handle_kind(type);
  if (k == nullptr || k->alloc == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "unknown type :%d\n", (int)type);
    return OCI_ERROR;
  }
  return k->alloc(parenth, hndlpp, xtramem_sz, usrmempp);
}

}  // namespace dvoci
