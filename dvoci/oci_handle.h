// The handle core of libdvci: the common header of every handle and
// descriptor, the type check, the handle lock, the child lists and the
// table the families register their shares of the frees in.
//
// Every handle and descriptor begins with the common header OCIHandle: the
// type byte, the handle's own mutex, the link in its owner's list, the head
// of its own child list and its environment.  Records derive from OCIHandle
// so that `h->type`, `h->mtx`, `h->brother`, `h->child` and `h->p_env` work
// on every record and any record converts to `OCIHandle *`.  Each family's
// record is declared in a header of its own (oci_<family>_handle.h).
//
// The type byte is set last at allocation and cleared just before the memory
// is released; every entry point tests a handle by it (dvoci::handle_is).
#ifndef OCI_HANDLE_H
#define OCI_HANDLE_H

#include <stddef.h>

#include "dv_rwlock.h"
#include "hashmap.h"
#include "list.h"
#include "oci.h"
#include "oci_tnsname.h"

struct DVCIMemory;
struct DVCIKeyValue;

/* ---- the common header ---------------------------------------------------- */

struct OCIHandle {
  ub1 type;            // handle or descriptor type code; 0 once freed
  dv_mutex_t mtx;      // initialised only in threaded environments (pools: always)
  list_entry brother;  // link in the owner's list; tag = type code
  list_entry child;    // head of the own child list; tag = type code
  OCIEnv *p_env;       // the environment (an environment points to itself)
};

/* ---- environment (type 1) -------------------------------------------------- */

typedef void *(*dvci_malocfp_t)(void *ctxp, size_t size);
typedef void *(*dvci_ralocfp_t)(void *ctxp, void *memptr, size_t newsize);
typedef void (*dvci_mfreefp_t)(void *ctxp, void *memptr);

// Log settings of the system-variables entry, handed to config_log_param.
struct DVCILogConf {
  sb8 log_size;
  ub4 log_count;
  char log_level[32];
  ub4 log_level_len;
  char log_path[1024];
  ub4 log_path_len;
};

// The address blacklist of an environment (contents: load balancer).
struct dvci_blacklist {
  dv_rw_lock_t mtx;          // guards the map and every value in it
  HashMap_t *blacklist_map;  // "host:port" -> blacklist map value
};
typedef struct dvci_blacklist DVCIBlacklist;

struct OCIEnv : OCIHandle {
  sb4 thread_mode;  // 1: created with OCI_THREADED, every handle uses its mutex
  ub4 mode;         // creation mode as given
  void *user_ctx;
  dvci_malocfp_t user_malloc;
  dvci_ralocfp_t user_realloc;
  dvci_mfreefp_t user_free;
  size_t user_mem_size;
  ub2 charset;
  ub2 ncharset;
  ub2 charset_type;  // OCICharsetType of the connection character set
  boolean is_init_thread_context;
  dv_mutex_t list_mtx;  // guards the child list; threaded environments only
  dvci_blacklist blacklist;
  ub8 time_threshold;   // slow-SQL threshold, milliseconds
  ub8 last_flush_time;  // seconds since the epoch
  char session_variable[257];
  ub4 session_variable_len;
  DVCISLowSQL slowsql;
  DVCILogConf logconf;
  DVCIKeyValue *map_kv;
  DVCIMemory *mem_list;
  DVCIMemory *tdo_list;
  DVCIMemory *ref_list;
  boolean lib_user;  // counted as a client-library user; its free gives the count back
};

// Descriptor type codes run from OCI_DTYPE_FIRST (50) to this one.
#define DVCI_DTYPE_MAX 84

/* ---- calls ---------------------------------------------------------------------------------------------- */

extern "C" {

// Per-type allocators (parent: an environment, or any handle, whose
// environment is then used).  0, -1 (allocation failed, logged), -2.
sword OCIErrorHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISvcCtxHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIStmtHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIBindHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIDefineHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIDescribeHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIServerHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISessionHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCITransHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCICPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIAuthInfoHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Per-type frees: -2 when the type byte is not theirs (nothing changed).
sword OCIEnvHandleFree(void *hndlp);
sword OCIErrorHandleFree(void *hndlp);
sword OCISvcCtxHandleFree(void *hndlp);
sword OCIStmtHandleFree(void *hndlp);
sword OCIStmtHandleFreeInternal(void *hndlp);
sword OCIBindHandleFree(void *hndlp);
sword OCIDefineHandleFree(void *hndlp);
sword OCIDescribeHandleFree(void *hndlp);
sword OCIServerHandleFree(void *hndlp);
sword OCISessionHandleFree(void *hndlp);
sword OCITransHandleFree(void *hndlp);
sword OCICPoolHandleFree(void *hndlp);
sword OCISPoolHandleFree(void *hndlp);
sword OCIAuthInfoHandleFree(void *hndlp);

// Releases the callback record of a bind (5) or define (6); other types
// and NULL do nothing.
void DVCIDynamicInfoRelease(void *hndlp, ub4 type);

// The library's allocation callbacks, used for every callback an
// environment is created without (dvci_malloc / dvci_realloc / dvci_free;
// the context is ignored, blocks are not zeroed).
void *default_malocfp(void *ctxp, size_t size);
void *default_ralocfp(void *ctxp, void *memptr, size_t newsize);
void default_mfreefp(void *ctxp, void *memptr);
}  // extern "C"

/* ---- internal helpers ------------------------------------------------------------------------------ */

namespace dvoci {

// True when h is non-NULL and its type byte is `type`.
inline bool handle_is(const void *h, ub1 type) noexcept
{
  return h != nullptr && static_cast<const OCIHandle *>(h)->type == type;
}

// The handle's type byte, 0 for NULL.
inline ub1 handle_type(const void *h) noexcept
{
  return h ? static_cast<const OCIHandle *>(h)->type : 0;
}

// True for the type codes a list entry tag may carry.
bool is_known_type(ub4 type) noexcept;

// The record that holds this brother entry; NULL (logged) for an entry
// whose tag is not a known type code.
OCIHandle *brother2handle(list_entry *entry) noexcept;

// True when the handle's environment uses mutexes.
inline bool threaded(const OCIHandle *h) noexcept
{
  return h->p_env != nullptr && h->p_env->thread_mode != 0;
}

// HandleLock
//   Holds one mutex until the end of its scope or release():
//   - HandleLock(h), take(h): the handle's own mutex when h is not NULL and
//     its environment is threaded, else nothing;
//   - HandleLock(m, on): the mutex m when `on` (a handle's other mutexes,
//     such as the environment's list_mtx or a statement's map_mtx, and the
//     pool registries' map_mtx), else nothing;
//   - HandleLock(): nothing until take().
//   Lock order: a handle's own mutex before its environment's list_mtx.
class HandleLock
{
public:
  HandleLock() noexcept = default;
  explicit HandleLock(const OCIHandle *h) noexcept { take(h); }
  HandleLock(dv_mutex_t *m, bool on) noexcept
  {
    if (on)
      lock(m);
  }
  ~HandleLock() { release(); }
  HandleLock(const HandleLock &) = delete;
  HandleLock &operator=(const HandleLock &) = delete;

  // Takes h's own mutex (h not NULL, threaded environment).  The guard holds
  // nothing when called.
  void take(const OCIHandle *h) noexcept
  {
    if (h != nullptr && threaded(h))
      lock(const_cast<dv_mutex_t *>(&h->mtx));
  }

  // Releases the mutex now, when one is held.
  void release() noexcept
  {
    if (m_ != nullptr)
      dv_mutex_unlock(m_);
    m_ = nullptr;
  }

private:
  void lock(dv_mutex_t *m) noexcept
  {
    m_ = m;
    dv_mutex_lock(m_);
  }

  dv_mutex_t *m_ = nullptr;
};

// The environment of any live handle (an environment is its own); NULL when
// h is NULL or its type byte is not a live handle or descriptor type.
OCIEnv *env_of(const void *h) noexcept;

// Frees any child list entry by its tag (handles through their per-type
// free, descriptors through the descriptor free).
sword free_by_tag(OCIHandle *h, ub4 tag) noexcept;

// The per-type free / allocator of a handle type code (what OCIHandleFree
// and OCIHandleAlloc dispatch to, without their argument checks and guard).
// Unknown types: free -2 ("this type is not supported %d"), alloc -1
// ("unknown type :%d").
sword handle_free(void *hndlp, ub4 type) noexcept;
sword handle_alloc(const void *parenth, void **hndlpp, ub4 type) noexcept;

// The families' shares of the frees.  The per-type frees here release the
// common parts of every handle; what only the module owning a family knows
// how to undo they call through this table, one entry per family share,
// each filled by that family's own module:
//   environment (oci_env.cpp)   env_release_settings before the walk over
//                               the children (non-zero refuses the free),
//                               env_release_library after it;
//                               svc_forget_sql_env when a service context
//                               is freed (embedded-SQL registration)
//   pool hooks (oci_pool_hooks.cpp)  svc_forget_pools: the pools forget a
//                               freed service context
//   statement (oci_stmt.cpp)    stmt_reset: the release reset of a freed
//                               statement (mode 1)
//   connection pool (oci_cpool.cpp), session pool (oci_spool.cpp)
//                               cpool_forget / spool_forget: out of the
//                               pool registry before the record goes
//   descriptors (oci_descriptor.cpp)  descriptor_free: every descriptor
//                               type code (free_by_tag, a statement's
//                               column parameters)
struct FamilyFrees {
  int (*env_release_settings)(OCIEnv *env);
  void (*env_release_library)(OCIEnv *env);
  void (*svc_forget_sql_env)(const void *svc);
  void (*svc_forget_pools)(OCISvcCtx *svc);
  sword (*stmt_reset)(OCIStmt *stmt, int is_free);
  void (*cpool_forget)(OCICPool *pool);
  void (*spool_forget)(OCISPool *pool);
  sword (*descriptor_free)(void *descp, ub4 type);
};

// FamilyFreeRegistration
//   A module fills its entries of the table with one object of this type
//   at namespace scope: `fill` runs when the module is loaded, before any
//   environment exists (every module is part of libdvci, and test programs
//   link the module archive whole).  Every environment creation
//   (env_setup) checks that all entries are filled and aborts with the
//   missing entry's name otherwise, so no handle can live whose free would
//   skip a family's share.
struct FamilyFreeRegistration {
  explicit FamilyFreeRegistration(void (*fill)(FamilyFrees &frees)) noexcept;
};

// Frees every child of the environment, newest first (statements kept in a
// statement cache are only unlinked).  Caller holds the environment's mtx
// in threaded mode.
void env_free_children(OCIEnv *env) noexcept;

// Allocation through the environment's callbacks (zeroed) and release.
void *env_alloc(OCIEnv *env, size_t size) noexcept;
void env_free(OCIEnv *env, void *p) noexcept;

// Links a new handle or descriptor as the newest child of its environment
// (under list_mtx in threaded mode).
void env_link_child(OCIEnv *env, OCIHandle *h) noexcept;
// Unlinks h from whatever list holds it (under list_mtx in threaded mode).
void unlink_from_owner(OCIHandle *h) noexcept;
void unlink_from_owner_entry(OCIEnv *env, list_entry *entry) noexcept;

// Records svc (or NULL) as the service context the statement last executed
// on, moving the statement into that context's ring of such statements.
// Lock: takes the environment's list_mtx (after the caller's handle
// mutexes).
void set_exec_svc(OCIStmt &s, OCISvcCtx *svc) noexcept;

// Makes svc point at server srv / session usr (or NULL), keeping their
// back links and counts of the contexts that point at them.
void svc_set_server(OCISvcCtx &svc, OCIServer *srv) noexcept;
void svc_set_session(OCISvcCtx &svc, OCISession *usr) noexcept;

}  // namespace dvoci

#endif
