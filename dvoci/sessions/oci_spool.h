// Session pools: logged-on connections kept for reuse.
//
// Each pooled connection (DvOCIConnection) owns a service context opened
// once with OCILogon.  A get takes the first free connection or opens a
// new one and hands its context out tagged with a DvOCISPoolSession
// record; a release or logoff puts the connection back at the head of the
// free list.  The pool limits the sessions handed out to con_max by its get
// mode, closes at release a connection that lay free longer than the idle
// timeout before its get (it is logged on again at its next get), and
// logs a reused connection on again when DVCI_SPOOL_FORCE_RECONNECT asks
// for it.  Nothing is opened in advance and nothing runs in the background.
//
// Pool states: OCI_SPOOL_INITED -> OCI_SPOOL_CREATED (create) ->
// OCI_SPOOL_DESTROY (destroy) -> OCI_SPOOL_CREATED (a new create on the
// handle, keeping its name when it is free).
// Connection states: free (on the free list, context session_ptr NULL) ->
// handed out (record in the context) -> free again at release or logoff.
//
// Get modes (con_nowait, attribute OCI_ATTR_SPOOL_GETMODE), the pool being
// full while cur_con_num >= con_max:
//   0 wait        wait on free_list_cond until it is not full (also any
//                 value above 3, and 3 with a timeout of 0)
//   1 no wait     fail with 24418
//   2 force       go past the maximum (status 1 with 24417)
//   3 timed wait  wait at most con_wait_timeout_ms, then 24496
//
// Locks: the pool's mtx before the registry's map_mtx in create and
// destroy; gets, release, logoff and hooks take the registry only for the
// lookup, which pins the pool until they are done with it (freeing the
// handle waits for that).  Counters, the free list and the connections'
// fields change only under the pool's mtx; waiting releases it inside the
// condition wait, and so does a get while it logs a connection on.  After
// a destroy (with force: sessions still out) a get gets 24416 and sends
// nothing; a session given back then loses its connection (24416).
#ifndef OCI_SPOOL_H
#define OCI_SPOOL_H

#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"

// The pooled-session record of a context handed out by a session pool
// (its session_ptr): made at each get, freed when the connection is put
// back.
struct DvOCISPoolSession {
  dv_mutex_t mtx;
  sb1 session_connection_destroyed;  // never set for session pools
  sb1 sesseion_connection_attached;  // busy: counted in the pool's cur_active_num
  OraText poolname[DVCI_POOL_NAME_SIZE];
  DvOCIConnection *conn;
};

// The registry: pool name -> OCISPool (keys are the pools' own names).
struct OCISPoolMap {
  dv_mutex_t map_mtx;
  HashMap_t *oci_pool_map;  // made by the first create
};

// OCISessionPoolCreate modes and the get modes.
#define DVCI_SPC_REINITIALIZE 0x1u
#define DVCI_SPC_HOMOGENEOUS 0x2u
#define DVCI_SPC_STMTCACHE 0x4u
#define DVCI_SPOOL_WAIT 0
#define DVCI_SPOOL_NOWAIT 1
#define DVCI_SPOOL_FORCEGET 2
#define DVCI_SPOOL_TIMEDWAIT 3
// OCISessionPoolDestroy mode that ignores sessions handed out.
#define DVCI_SPD_FORCE 0x1u

extern "C" {

extern OCISPoolMap dvci_spool_map;
extern OCISPoolMap *dvci_spool_map_ptr;

sword OCISessionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCISPool *poolhp, OraText **poolName,
                           ub4 *poolNameLen, const OraText *connStr, ub4 connStrLen, ub4 sessMin,
                           ub4 sessMax, ub4 sessIncr, OraText *userid, ub4 useridLen,
                           OraText *password, ub4 passwordLen, ub4 mode);
sword OCISessionPoolDestroy(OCISPool *poolhp, OCIError *errhp, ub4 mode);

// DVOCISPoolLogon() / DVOCISPoolLogoff(): OCILogon2 / OCILogoff with the
// session-pool mode (the database name is the pool name).
sword DVOCISPoolLogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                      ub4 uname_len, const OraText *password, ub4 passwd_len,
                      const OraText *poolname, ub4 poolname_len);
sword DVOCISPoolLogoff(OCISvcCtx *svchp, OCIError *errhp);
// OCISessionGet / OCISessionRelease for session pools.
sword DVOCISPoolSessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                           OCIAuthInfo *authhp, OraText *poolName, ub4 poolName_len,
                           const OraText *tagInfo, ub4 tagInfo_len, OraText **retTagInfo,
                           ub4 *retTagInfo_len, boolean *found, ub4 mode);
sword DVOCISPoolSessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag, ub4 tag_len,
                               ub4 mode);
// The before- and after-call hooks of a session-pool session.
sword DVOCISPoolHandleBeforeQuery(DvOCISPoolSession *rec, OCIError *errhp);
sword DVOCISPoolHandleAfterQuery(DvOCISPoolSession *rec, OCIError *errhp);

// GetDvOCISPoolSession()
//   Takes the first free connection (opening one when none is free) and
//   makes its record, counting the session in cur_con_num.  A destroyed
//   pool gets 24416 and nothing is sent.  *set_err becomes 1 when the
//   error is already recorded in errhp (a failed logon, 24416).
//   Lock: caller holds the pool's mtx; it is let go while a connection is
//   logged on (the place counts as taken meanwhile) and held again on
//   return.  Returns: the record, or NULL.
DvOCISPoolSession *GetDvOCISPoolSession(OCISPool *poolhp, OCIEnv *envhp, OCIError *errhp,
                                        const OraText *username, ub4 uname_len,
                                        const OraText *password, ub4 passwd_len, ub1 *set_err);
// ReleaseDvOCISPoolSession()
//   Puts the record's connection back at the head of the free list and
//   frees the record.  Lock: caller holds the pool's mtx.  Returns: 0, -1.
sword ReleaseDvOCISPoolSession(OCISPool *poolhp, DvOCISPoolSession *sess);

// Pool names ("OCI:SP:xn" ...) and credential copies, as the connection
// pool's.
void DVOCISpoolInitName(OCISPool *poolhp);
sword DVOCISpoolInitAuthInfo(OCIError *errhp, const OraText *text, sb4 len, char **dst);

// DVOCISPoolForget()
//   For a pool handle about to be freed: unregisters it when the registry
//   still maps its name to it and frees the records of its free
//   connections (their contexts stay with their environment).  NULL does
//   nothing.
void DVOCISPoolForget(OCISPool *poolhp);

}  // extern "C"

namespace dvoci {
namespace spool {

// The registered pool of that name, or NULL (registry locked for the
// lookup only).
OCISPool *lookup(const char *name) noexcept;
// Takes a handed-out record's connection out of its pool for a context
// that is about to be freed; the record stays for the context free.
void forget_record(DvOCISPoolSession *rec) noexcept;
// The DVCI_SPOOL_FORCE_RECONNECT value, read once per process.
long force_reconnect() noexcept;

}  // namespace spool
}  // namespace dvoci

#endif
