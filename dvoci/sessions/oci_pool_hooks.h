// Pooled sessions: the before- and after-call hooks of a pooled service
// context and session get and release (what the two pool modules share:
// oci_pool_common.h).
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

#include "core/oci_handle.h"
#include "sessions/oci_pool_common.h"
#include "core/oci_pool_handle.h"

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


#endif
