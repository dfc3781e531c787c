// What the pool modules (oci_cpool, oci_spool, oci_pool_hooks) share: the
// name registries and their pins, the live-record registry, identity maps,
// pool names, credential copies, the connection checks, the commit that
// opens a release and the close of a pooled connection.
#ifndef OCI_POOL_COMMON_H
#define OCI_POOL_COMMON_H

#include "mysql.h"
#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_session.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"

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

// Whether the server has dropped the connection: it was open (the server
// gave it a thread id) and the client library closed its socket when a
// call found it lost.
inline bool connection_lost(MYSQL *m) noexcept
{
  return m != nullptr && m->thread_id != 0 && mysql_get_socket(m) < 0;
}

// Whether the context's connection has an open transaction.  A connection
// the server has dropped has none (the server rolled it back).
inline bool in_transaction(const OCISvcCtx &svc) noexcept
{
  MYSQL *m = svc.mysql;
  return m != nullptr && (m->server_status & SERVER_STATUS_IN_TRANS) != 0 &&
         !connection_lost(m);
}

// create_with_texts()
//   The shared body of a pool create call: the connect string, user and
//   password read as the library keeps them (converted in a UTF-16
//   environment; a length of 0 or below reads no text and stays as given),
//   then create(link, link_len, user, user_len, pass, pass_len), then the
//   pool's name handed out as created_name() hands it out.
//   Returns: create's status, 24xxx/602 from the name, or the UTF-16
//   refusal (nothing created).
template <class Len, class Pool, class Create>
sword create_with_texts(OCIError *errhp, Pool &pool, OraText **name, Len *name_len,
                        const OraText *link, Len link_len, const OraText *user, Len user_len,
                        const OraText *pass, Len pass_len, Create create)
{
  const OCIEnv *env = pool.p_env;
  auto bytes = [](Len given) { return given > 0 ? static_cast<size_t>(given) : size_t{0}; };
  TextIn l, u, p;
  if (!l.read(env, link, bytes(link_len)) || !u.read(env, user, bytes(user_len)) ||
      !p.read(env, pass, bytes(pass_len)))
    return refuse_utf16(errhp);
  auto len_of = [](const TextIn &t, Len given) {
    return given > 0 ? static_cast<Len>(t.len()) : given;
  };
  const sword rc = create(l.ptr(), len_of(l, link_len), u.ptr(), len_of(u, user_len), p.ptr(),
                          len_of(p, pass_len));
  return created_name(rc, &pool, pool.pool_name, pool.pool_name_len, name, name_len, errhp);
}

// What the commit that opens a release found.
enum class Commit {
  Done,    // committed: the session goes back to its pool
  Lost,    // the server has dropped the connection (3113 recorded): the
           // session cannot go back and leaves its pool, freeing its place
  Failed,  // another failure (recorded): the session stays handed out
};

// commit_for_release()
//   Commits the work the session leaves open before it is given back;
//   log_text is the log line of a failure.  A context without a
//   connection has nothing to commit (Done).
Commit commit_for_release(OCISvcCtx &svc, OCIError *errhp, const char *log_text) noexcept;

// The one close of a service context's connection (oci_session.h), for
// pooled and plain sessions alike.
using dvoci::close_connection;

}  // namespace pool
}  // namespace dvoci

#endif
