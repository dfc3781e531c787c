// Connection pools: bookkeeping over connections that each logon opens.
//
// A pool checks its connect string and credentials once at create (one
// test connection, closed again), takes a generated name and is registered
// by that name in the process-wide registry dvci_cpool_map.  Each logon
// through the pool opens its own connection with the caller's credentials
// on the pool's connect string and tags the new service context with a
// DvOCICPoolSession record naming the pool.  The pool counts its sessions
// (cur_con_num), its busy sessions (cur_active_num, kept by the hooks) and
// keeps the set of idle sessions, whose connections destroy closes.
//
// Pool states:
//   OCI_CPOOL_INITED   allocated
//   OCI_CPOOL_CREATED  create (mode 0); reinitialise (0x111) changes only
//                      the three numbers
//   OCI_CPOOL_DESTROY  destroy; a new create on the handle goes back to
//                      CREATED (keeping its name when it is free)
//
// Locks: the pool's mtx before the registry's map_mtx in create and
// destroy; everything else takes the registry only for the lookup and
// releases it before taking the pool's mtx.  A record's mtx comes before
// both.  cur_con_num, cur_active_num and the idle-session set change only
// under the pool's mtx.
#ifndef OCI_CPOOL_H
#define OCI_CPOOL_H

#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"

// The pooled-session record of a service context logged on through a
// connection pool (its session_ptr).  Lives as long as the context, or
// until destroy frees it while it sits in the idle-session set.
struct DvOCICPoolSession {
  dv_mutex_t mtx;
  sb1 session_connection_destroyed;  // logged off, or a hook found the pool gone
  sb1 sesseion_connection_attached;  // busy: counted in the pool's cur_active_num
  OraText poolname[DVCI_POOL_NAME_SIZE];
  OCISvcCtx *svchp;
};

// The registry: pool name -> OCICPool.  Keys are the pools' own pool_name
// buffers; the map owns neither keys nor values.
struct OCICPoolMap {
  dv_mutex_t map_mtx;
  HashMap_t *oci_pool_map;  // made by the first create
};

// Mode of OCIConnectionPoolCreate that changes the numbers of a pool.
#define DVCI_CPOOL_REINITIALIZE 0x111u

extern "C" {

extern OCICPoolMap dvci_cpool_map;
extern OCICPoolMap *dvci_cpool_map_ptr;

// OCIConnectionPoolCreate() / OCIConnectionPoolDestroy(): see the module.
sword OCIConnectionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCICPool *poolhp,
                              OraText **poolName, sb4 *poolNameLen, const OraText *dblink,
                              sb4 dblinkLen, ub4 connMin, ub4 connMax, ub4 connIncr,
                              const OraText *poolUserName, sb4 poolUserLen,
                              const OraText *poolPassword, sb4 poolPassLen, ub4 mode);
sword OCIConnectionPoolDestroy(OCICPool *poolhp, OCIError *errhp, ub4 mode);

// DVOCICPoolLogon()
//   Opens a connection of its own for username on the pool's connect
//   string (OCILogon) and tags the context with a pooled-session record.
//   Returns: 0; -1 (1017, 24392, 24310, 03114 or the logon's error); -2.
sword DVOCICPoolLogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                      ub4 uname_len, const OraText *password, ub4 passwd_len,
                      const OraText *poolname, ub4 poolname_len);
// DVOCICPoolLogoff()
//   Counts a session out of its pool (the caller has closed the
//   connection).  Lock: caller holds the context's mtx (threaded).
//   Returns: 0; -1 (602, 24404); -2.
sword DVOCICPoolLogoff(OCISvcCtx *svchp, OCIError *errhp);
// OCISessionGet / OCISessionRelease for connection pools.
sword DVOCICPoolSessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                           OCIAuthInfo *authhp, OraText *poolName, ub4 poolName_len,
                           const OraText *tagInfo, ub4 tagInfo_len, OraText **retTagInfo,
                           ub4 *retTagInfo_len, boolean *found, ub4 mode);
sword DVOCICPoolSessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag, ub4 tag_len,
                               ub4 mode);
// The before- and after-call hooks of a connection-pool session.
sword DVOCICPoolHandleBeforeQuery(DvOCICPoolSession *rec, OCIError *errhp);
sword DVOCICPoolHandleAfterQuery(DvOCICPoolSession *rec, OCIError *errhp);

// DVOCICpoolInitName()
//   A fresh name "OCI:CP:xn" + 3 random characters + "+" + 16 random
//   characters (29 characters, NUL-terminated) in pool_name.
void DVOCICpoolInitName(OCICPool *poolhp);
// DVOCICpoolInitAuthInfo()
//   Replaces *dst with an owned NUL-terminated copy of the first len
//   characters of text (the old copy wiped and freed).  Nothing changes for
//   len < 1 or a NULL text or destination.
//   Returns: 0; -1 (602) when memory is short.
sword DVOCICpoolInitAuthInfo(OCIError *errhp, const OraText *text, sb4 len, char **dst);

// DVOCICPoolForget()
//   For a pool handle about to be freed: unregisters it when the registry
//   still maps its name to it and frees the records of its idle-session
//   set (their contexts forget them and lose their connections), so that
//   no lookup and no destroy reaches the freed handle.  NULL does nothing.
void DVOCICPoolForget(OCICPool *poolhp);

}  // extern "C"

namespace dvoci {
namespace cpool {

// The registered pool of that name, or NULL.  Takes the registry's
// map_mtx for the lookup only.
OCICPool *lookup(const char *name) noexcept;
// Takes a record out of its pool (busy count, idle-session set) for a
// context that is about to be freed.
void forget_record(DvOCICPoolSession *rec) noexcept;

}  // namespace cpool
}  // namespace dvoci

#endif
