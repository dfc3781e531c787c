// Pooled sessions: the before- and after-call hooks of a pooled service
// context, session get and release, and what the two pool modules share.
//
// A service context from a connection pool or a session pool carries a
// pooled-session record in session_ptr.  Each server call on it runs
// between a before-hook, which marks the session busy in its pool, and an
// after-hook, which marks it idle again unless the server reports an open
// transaction on the connection.  Record states:
//   idle       --before-hook-->                          busy
//   busy       --after-hook, no open transaction-->      idle
//   busy       --after-hook, transaction still open-->   busy
//   any        --connection-pool hook finds pool gone--> destroyed (every
//                                                        later hook: 0)
//
// A statement keeps copies of the pool bits and of the record of the
// context it was last executed on, so that a fetch finds the pool.  Every
// live record is registered here (record_track); a copy whose record has
// been released or freed since is dropped by the statement-only hooks
// instead of being followed.
#ifndef OCI_POOL_HOOKS_H
#define OCI_POOL_HOOKS_H

#include "oci_handle.h"
#include "oci_pool_handle.h"
#include "oci_utf16.h"

extern "C" {

// DVOCIPoolHandleBeforeQuery() / DVOCIPoolHandleAfterQuery()
//   Dispatch to the pool-specific hook by the context's (or, with only a
//   statement, the statement's copied) pool bits; the third argument is
//   ignored.  Returns: 0 for a context or statement that is not pooled,
//   else the hook's status.
sword DVOCIPoolHandleBeforeQuery(OCISvcCtx *svchp, OCIStmt *stmtp, void *unused, OCIError *errhp);
sword DVOCIPoolHandleAfterQuery(OCISvcCtx *svchp, OCIStmt *stmtp, void *unused, OCIError *errhp);

// LockSessionPtrSvchp()
//   Locks (lock 1) or unlocks (lock 0) the mutex of the service context
//   behind the statement's pooled record, in threaded environments.
void LockSessionPtrSvchp(OCIStmt *stmtp, boolean lock);

// OCISessionGet() / OCISessionRelease(): see the module.
sword OCISessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, OCIAuthInfo *authhp,
                    OraText *poolName, ub4 poolName_len, const OraText *tagInfo, ub4 tagInfo_len,
                    OraText **retTagInfo, ub4 *retTagInfo_len, boolean *found, ub4 mode);
sword OCISessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag, ub4 tag_len, ub4 mode);

// DVOCIPoolForgetSvcCtx()
//   For a service context about to be freed: takes its pooled-session
//   record out of its pool (a busy record stops counting as busy, an idle
//   connection-pool record leaves the idle-session set) and out of the
//   live-record registry.  The record itself stays in session_ptr for the
//   context free to release.  NULL or an unpooled context does nothing.
void DVOCIPoolForgetSvcCtx(OCISvcCtx *svchp);

}  // extern "C"

namespace dvoci {
namespace pool {

// The name registries of the two pool kinds (dvci_cpool_map,
// dvci_spool_map) share one shape: a mutex and a name -> pool map made by
// the first create; callers hold map_mtx through a HandleLock.

// Registry lookup by name; NULL for an empty name or no map.
// Lock: caller holds the registry's map_mtx.
template <class Pool, class Registry>
Pool *registry_lookup(Registry *reg, const char *name) noexcept
{
  HashMap_t *m = reg->oci_pool_map;
  if (m == nullptr || name == nullptr || name[0] == '\0')
    return nullptr;
  return static_cast<Pool *>(m->get(m, name));
}

// Makes the registry's map on first use; false when memory is short.
// Lock: caller holds the registry's map_mtx.
template <class Registry>
bool registry_ensure_map(Registry *reg) noexcept
{
  if (reg->oci_pool_map == nullptr)
    reg->oci_pool_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  return reg->oci_pool_map != nullptr;
}

// Pins.  A pool found in its registry is pinned while the registry's
// map_mtx is held, and stays pinned until its finder is done with it:
// freeing a pool handle (often right after a forced destroy) waits until
// no pin on it is left, so that a get, release or hook that found the pool
// never reaches a freed handle on its way to the pool's mutex.
bool pin(const void *pool) noexcept;  // false when memory is short
void unpin(const void *pool) noexcept;
// Lock: caller holds neither the pool's mtx nor a registry's map_mtx.
void wait_unpinned(const void *pool) noexcept;

// A pinned pool, unpinned when the object goes; empty when none was found.
template <class Pool>
class PoolRef
{
public:
  PoolRef() noexcept = default;
  explicit PoolRef(Pool *pinned) noexcept : p_(pinned) {}
  PoolRef(PoolRef &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  PoolRef &operator=(PoolRef &&o) noexcept
  {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  PoolRef(const PoolRef &) = delete;
  PoolRef &operator=(const PoolRef &) = delete;
  ~PoolRef() { reset(); }

  void reset() noexcept
  {
    if (p_ != nullptr)
      unpin(p_);
    p_ = nullptr;
  }
  Pool *get() const noexcept { return p_; }
  Pool *operator->() const noexcept { return p_; }
  Pool &operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

private:
  Pool *p_ = nullptr;
};

// The registered pool of that name, pinned; empty when there is none.
// Lock: caller holds the registry's map_mtx.
template <class Pool, class Registry>
PoolRef<Pool> registry_find(Registry *reg, const char *name) noexcept
{
  Pool *p = registry_lookup<Pool>(reg, name);
  if (p != nullptr && !pin(p))
    p = nullptr;
  return PoolRef<Pool>(p);
}

// The live-record registry.
void record_track(const void *rec) noexcept;
void record_untrack(const void *rec) noexcept;
bool record_tracked(const void *rec) noexcept;

// A registry key from a caller's name text: false when it cannot be a
// registered name (NULL, length 0, or too long for a pool name).
bool name_key(const OraText *name, ub4 len, char (&key)[DVCI_POOL_NAME_SIZE]) noexcept;

// A map keyed by pointer identity (the idle-session set).
HashMap_t *identity_map() noexcept;
bool is_identity_map(const HashMap_t *map) noexcept;

// Replaces the name with prefix (9 characters) + 3 random characters +
// "+" + 16 random characters; returns the new length (29).
ub4 make_pool_name(OraText (&name)[DVCI_POOL_NAME_SIZE], const char *prefix) noexcept;

// Replaces *dst with an owned copy of text (the old one wiped); see
// DVOCICpoolInitAuthInfo.  tag names the allocation and the 602 text.
sword copy_auth_text(OCIError *errhp, const OraText *text, sb4 len, char **dst,
                     const char *tag) noexcept;
// Wipes and frees an owned text and sets it to NULL.
void wipe_text(char **text) noexcept;

// hand_out_name()
//   A pool create's name answer in a UTF-16 environment: *name becomes
//   the UTF-16 copy of the pool's name kept on the pool (freed with it),
//   *lenp its length in bytes.  Returns: 0; -1 (602) when memory is short.
sword hand_out_name(OCIHandle *pool, const OraText *text, ub4 len, OraText **name, ub4 *lenp,
                    OCIError *errhp) noexcept;

// created_name()
//   After a pool's create (status rc): when the create handed out the
//   pool's own name (text) through *name and the environment is a UTF-16
//   one, the answer becomes its UTF-16 copy (hand_out_name) and *lenp (when
//   given) its length in bytes.  Returns: rc, or hand_out_name's refusal.
template <class Len>
sword created_name(sword rc, OCIHandle *pool, const OraText *text, ub4 len, OraText **name,
                   Len *lenp, OCIError *errhp) noexcept
{
  if (rc != OCI_SUCCESS || !utf16_of(pool) || name == nullptr || *name != text)
    return rc;
  ub4 bytes = 0;
  const sword out = hand_out_name(pool, text, len, name, &bytes, errhp);
  if (out != OCI_SUCCESS)
    return out;
  if (lenp != nullptr)
    *lenp = static_cast<Len>(bytes);
  return rc;
}

}  // namespace pool
}  // namespace dvoci

#endif
