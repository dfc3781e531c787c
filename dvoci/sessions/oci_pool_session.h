// The life of a pooled session that both pool kinds share: the before- and
// after-call hooks and the commit that opens a release.  Only the two pool
// modules include this.
//
// A pool module describes its kind with a traits struct K:
//   Record, Pool                  its pooled-session record and pool handle
//   kHook, kRec                   names for the log lines ("DVOCICPoolHandle",
//                                 "cpoolsp")
//   svc(rec)                      the record's service context, NULL when
//                                 the record has none
//   find(name)                    the registered pool of that name, pinned
//                                 (pool::PoolRef), or empty
//   alive(pool)                   the pool is not destroyed (pool's mtx held)
//   busy(pool, rec)               the pool's own part of "busy"
//   idle(pool, rec)               the pool's own part of "idle"; 0 or -1
//                                 (both under the pool's mtx)
//   gone(rec, errhp)              the pool vanished under the record: what
//                                 the kind does then; returns -1
//   touched(rec), rested(rec)     the record's own bookkeeping after it
//                                 turned busy, idle (record's mtx held)
//   left(pool, rec), forgotten(rec)  the two parts of forget() below
//   kIdleNeedsConnection          the after-hook refuses a context without
//                                 a connection
//
// Record states: idle -> busy (before-hook) -> idle (after-hook without an
// open transaction) or still busy (transaction open).  Locks: the record's
// mtx, then the registry (inside lookup, released again), then the pool's
// mtx; the registry and the pool are never held together.
#ifndef OCI_POOL_SESSION_H
#define OCI_POOL_SESSION_H

#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "sessions/oci_pool_common.h"
#include "core/oci_svc_handle.h"

namespace dvoci {
namespace pool {

// lock_live()
//   Finds the record's pool and locks its mtx; empty (nothing locked) when
//   the pool is gone or was destroyed after it was found.
template <class K>
pool::PoolRef<typename K::Pool> lock_live(const typename K::Record &rec) noexcept
{
  pool::PoolRef<typename K::Pool> p = K::find(reinterpret_cast<const char *>(rec.poolname));
  if (p) {
    dv_mutex_lock(&p->mtx);
    if (!K::alive(*p)) {
      dv_mutex_unlock(&p->mtx);
      p.reset();
    }
  }
  return p;
}

// before_call()
//   Marks the session busy in its pool.  Returns: 0 (also for a record
//   already busy or destroyed); -1 for an invalid record (nothing
//   recorded) or what K::gone returns when the pool is gone.
template <class K>
sword before_call(typename K::Record *rec, OCIError *errhp) noexcept
{
  if (rec == nullptr || K::svc(*rec) == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%sBeforeQuery error %s:%p", K::kHook, K::kRec, (void *)rec);
    return OCI_ERROR;
  }
  dv_mutex_lock(&rec->mtx);
  if (rec->sesseion_connection_attached || rec->session_connection_destroyed) {
    dv_mutex_unlock(&rec->mtx);
    return OCI_SUCCESS;
  }
  auto p = lock_live<K>(*rec);
  if (!p) {
    sword rc = K::gone(*rec, errhp);
    dv_mutex_unlock(&rec->mtx);
    return rc;
  }
  K::busy(*p, *rec);
  ++p->cur_active_num;
  dv_mutex_unlock(&p->mtx);
  rec->sesseion_connection_attached = 1;
  K::touched(*rec);
  dv_mutex_unlock(&rec->mtx);
  return OCI_SUCCESS;
}

// after_call()
//   Marks the session idle again unless its connection has an open
//   transaction.  Returns: 0; -1 for an invalid record, a failed K::idle
//   or a vanished pool (K::gone).
template <class K>
sword after_call(typename K::Record *rec, OCIError *errhp) noexcept
{
  OCISvcCtx *svc = rec != nullptr ? K::svc(*rec) : nullptr;
  if (svc == nullptr || (K::kIdleNeedsConnection && svc->mysql == nullptr)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%sAfterQuery error %s:%p", K::kHook, K::kRec, (void *)rec);
    return OCI_ERROR;
  }
  const bool in_trans = in_transaction(*svc);
  DVCI_LOG(LOG_LEVEL_DEBUG, "%sAfterQuery %s:%p, in_trans:%d", K::kHook, K::kRec, (void *)rec,
           in_trans ? 1 : 0);
  dv_mutex_lock(&rec->mtx);
  if (!rec->sesseion_connection_attached || in_trans) {
    dv_mutex_unlock(&rec->mtx);
    return OCI_SUCCESS;
  }
  auto p = lock_live<K>(*rec);
  sword rc;
  if (!p) {
    rc = K::gone(*rec, errhp);
  } else {
    rc = K::idle(*p, *rec);
    if (p->cur_active_num > 0)
      --p->cur_active_num;
    dv_mutex_unlock(&p->mtx);
  }
  rec->sesseion_connection_attached = 0;
  K::rested(*rec);
  dv_mutex_unlock(&rec->mtx);
  return rc;
}

// forget()
//   Takes a record out of its pool for a context that is about to be
//   freed: it counts neither as busy nor as open any more.  K::left does
//   the pool's own part (pool's mtx held), K::forgotten the record's
//   (record's mtx held).  A destroyed record has no pool left to leave.
template <class K>
void forget(typename K::Record &rec) noexcept
{
  dv_mutex_lock(&rec.mtx);
  pool::PoolRef<typename K::Pool> p;
  if (!rec.session_connection_destroyed)
    p = lock_live<K>(rec);
  if (p) {
    if (rec.sesseion_connection_attached && p->cur_active_num > 0)
      --p->cur_active_num;
    if (p->cur_con_num > 0)
      --p->cur_con_num;
    K::left(*p, rec);
    dv_mutex_unlock(&p->mtx);
  }
  rec.sesseion_connection_attached = 0;
  K::forgotten(rec);
  dv_mutex_unlock(&rec.mtx);
}

}  // namespace pool
}  // namespace dvoci

#endif
