// Pooled sessions: the hook dispatch, the statement's pooled-context lock,
// OCISessionGet and OCISessionRelease (the helpers both pool modules share
// are oci_pool_common.cpp).
//
// Hook order inside a pool: the record's mtx, then the registry's map_mtx
// (released before the pool is locked), then the pool's mtx.  Execute and
// the transaction calls hold the context's mtx when they call the hooks;
// a fetch holds the statement's mtx.
#include "sessions/oci_pool_hooks.h"

#include <stdint.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/hashmap.h"
#include "mysql.h"
#include "core/oci_api.h"
#include "sessions/oci_cpool.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "sessions/oci_pool_session.h"
#include "sessions/oci_session.h"
#include "sessions/oci_spool.h"
#include "core/oci_stmt_handle.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {

namespace {

enum class Kind { None, CPool, SPool };

// The pool kind of a context: logon bits first, then the get bits.
Kind kind_of_svc(const OCISvcCtx &svc, ub4 *word)
{
  if (svc.in_v32_mode & DVCI_SVC_CPOOL_LOGON) {
    *word = svc.in_v32_mode;
    return Kind::CPool;
  }
  if (svc.in_v32_mode & DVCI_SVC_SPOOL_LOGON) {
    *word = svc.in_v32_mode;
    return Kind::SPool;
  }
  if (svc.session_mode & DVCI_SVC_SPOOL_LOGON) {
    *word = svc.session_mode;
    return Kind::SPool;
  }
  if (svc.session_mode & DVCI_SVC_CPOOL_LOGON) {
    *word = svc.session_mode;
    return Kind::CPool;
  }
  return Kind::None;
}

Kind kind_of_stmt(const OCIStmt &s)
{
  if (s.svchp_in_v32_mode & DVCI_SVC_CPOOL_LOGON)
    return Kind::CPool;
  if (s.svchp_in_v32_mode & DVCI_SVC_SPOOL_LOGON)
    return Kind::SPool;
  return Kind::None;
}

// The statement's copied record when it is still live; a copy whose record
// is gone is dropped (the statement then counts as not pooled).
void *stmt_record(OCIStmt &s)
{
  if (s.session_ptr != nullptr && !pool::record_tracked(s.session_ptr)) {
    DVCI_LOG(LOG_LEVEL_WARN, "stmtp:%p pooled session record %p is gone", (void *)&s,
             s.session_ptr);
    s.session_ptr = nullptr;
    s.svchp_in_v32_mode = 0;
  }
  return s.session_ptr;
}

sword run_hook(Kind k, void *rec, OCIError *errhp, bool before)
{
  if (k == Kind::CPool) {
    auto *r = static_cast<DvOCICPoolSession *>(rec);
    return before ? DVOCICPoolHandleBeforeQuery(r, errhp) : DVOCICPoolHandleAfterQuery(r, errhp);
  }
  if (k == Kind::SPool) {
    auto *r = static_cast<DvOCISPoolSession *>(rec);
    return before ? DVOCISPoolHandleBeforeQuery(r, errhp) : DVOCISPoolHandleAfterQuery(r, errhp);
  }
  return OCI_SUCCESS;
}

sword dispatch(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, bool before)
{
  if (svchp != nullptr) {
    ub4 word = 0;
    Kind k = kind_of_svc(*svchp, &word);
    if (k != Kind::None && before && stmtp != nullptr) {
      stmtp->svchp_in_v32_mode = word;
      stmtp->session_ptr = svchp->session_ptr;
    }
    return run_hook(k, svchp->session_ptr, errhp, before);
  }
  if (stmtp != nullptr) {
    Kind k = kind_of_stmt(*stmtp);
    if (k == Kind::None)
      return OCI_SUCCESS;
    void *rec = stmt_record(*stmtp);
    return rec == nullptr ? OCI_SUCCESS : run_hook(k, rec, errhp, before);
  }
  return OCI_SUCCESS;
}

// session_get()
//   OCISessionGet after the entry log: argument checks, then the pool by
//   mode (0x1 tested first).
sword session_get(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, OCIAuthInfo *authhp,
                  OraText *poolName, ub4 poolName_len, const OraText *tagInfo, ub4 tagInfo_len,
                  OraText **retTagInfo, ub4 *retTagInfo_len, boolean *found, ub4 mode)
{
  if (poolName == nullptr || poolName_len == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionGet poolName/poolName_len is null");
    return dvci_error_ora(errhp, 24416, "Invalid session Poolname was specified.");
  }
  sword rc;
  if (mode & DVCI_SVC_SPOOL_LOGON)
    rc = DVOCISPoolSessionGet(envhp, errhp, svchp, authhp, poolName, poolName_len, tagInfo,
                              tagInfo_len, retTagInfo, retTagInfo_len, found, mode);
  else if (mode & DVCI_SVC_CPOOL_LOGON)
    rc = DVOCICPoolSessionGet(envhp, errhp, svchp, authhp, poolName, poolName_len, tagInfo,
                              tagInfo_len, retTagInfo, retTagInfo_len, found, mode);
  else
    return dvci_error_internal(errhp, "OCISessionGet session mode is not support");
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionGet call DVOCISPoolSessionGet error");
  return rc;
}

// session_release()
//   OCISessionRelease after the checks: the pool's release under the
//   context's mtx (threaded environments).
sword session_release(OCISvcCtx &svc, OCIError *errhp, OraText *tag, ub4 tag_len, ub4 mode)
{
  sword rc;
  if (svc.session_mode & DVCI_SVC_SPOOL_LOGON) {
    bool left;
    {
      HandleLock lock(&svc);
      rc = DVOCISPoolSessionRelease(&svc, errhp, tag, tag_len, mode);
      if (rc != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionRelease call DVOCISPoolSessionRelease error");
      left = (svc.in_v32_mode & DVCI_SVC_POOL_LEFT) != 0;
    }
    // Its pool is gone: the connection is nobody's, and neither are the
    // handles its logon made.
    if (left)
      release_logon(svc);
    return rc;
  }
  if (svc.session_mode & DVCI_SVC_CPOOL_LOGON) {
    bool ended;
    {
      HandleLock lock(&svc);
      const bool open = svc.mysql != nullptr;
      rc = DVOCICPoolSessionRelease(&svc, errhp, tag, tag_len, mode);
      if (rc != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionRelease call DVOCICPoolSessionRelease error");
      // The release closed the connection (a refused commit or a vanished
      // pool leave the session as it was).
      ended = open && svc.mysql == nullptr;
    }
    // A connection-pool session is a logon of its own: what its get made
    // goes with it, as at OCILogoff.
    if (ended)
      release_logon(svc);
    return rc;
  }
  DVCI_LOG(LOG_LEVEL_ERROR, "24421: OCISessionRelease cannot be used to release this session.");
  return dvci_error_ora(errhp, 24421, "OCISessionRelease cannot be used to release this session.");
}

}  // namespace
}  // namespace dvoci

/* ---- the calls ---------------------------------------------------------------------- */

extern "C" sword DVOCIPoolHandleBeforeQuery(OCISvcCtx *svchp, OCIStmt *stmtp, void *,
                                            OCIError *errhp)
{
  return dvoci::dispatch(svchp, stmtp, errhp, true);
}

extern "C" sword DVOCIPoolHandleAfterQuery(OCISvcCtx *svchp, OCIStmt *stmtp, void *,
                                           OCIError *errhp)
{
  return dvoci::dispatch(svchp, stmtp, errhp, false);
}

extern "C" void LockSessionPtrSvchp(OCIStmt *stmtp, boolean lock)
{
  if (stmtp == nullptr)
    return;
  OCISvcCtx *svc = nullptr;
  void *rec = dvoci::stmt_record(*stmtp);
  if (rec == nullptr)
    return;
  if (stmtp->svchp_in_v32_mode & DVCI_SVC_CPOOL_LOGON) {
    svc = static_cast<DvOCICPoolSession *>(rec)->svchp;
  } else if (stmtp->svchp_in_v32_mode & DVCI_SVC_SPOOL_LOGON) {
    DvOCIConnection *conn = static_cast<DvOCISPoolSession *>(rec)->conn;
    svc = conn != nullptr ? conn->svchp : nullptr;
  }
  if (svc == nullptr || !dvoci::threaded(svc))
    return;
  if (lock)
    dv_mutex_lock(&svc->mtx);
  else
    dv_mutex_unlock(&svc->mtx);
}

// OCISessionGet()
//   A session from a session pool (mode 0x1) or a new logon through a
//   connection pool (mode 0x200).  Tags are neither read nor written.
//   Returns: 0, 1 (24417, forced past the maximum), -1, -2.
extern "C" sword OCISessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                               OCIAuthInfo *authhp, OraText *poolName, ub4 poolName_len,
                               const OraText *tagInfo, ub4 tagInfo_len, OraText **retTagInfo,
                               ub4 *retTagInfo_len, boolean *found, ub4 mode)
{
  DVCI_API_CALL_TEXT(call, __func__,
                dvoci::Check(envhp, OCI_HTYPE_ENV, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                "OCISessionGet evnhp:%p, errhp:%p svchp:%p authhp:%p ", (void *)envhp,
                (void *)errhp, (void *)svchp, (void *)authhp);
  if (errhp == nullptr || svchp == nullptr || envhp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionGet OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    // The pool name and the tag as the library keeps them (converted in a
    // UTF-16 environment; the tag is only checked).  The authentication
    // record's texts were converted when they were set.
    dvoci::TextIn name, tag;
    if (!name.read(envhp, poolName, poolName_len) || !tag.read(envhp, tagInfo, tagInfo_len))
      return dvoci::refuse_utf16(errhp);
    return dvoci::session_get(envhp, errhp, svchp, authhp, const_cast<OraText *>(name.ptr()),
                              name.len(), tag.ptr(), tag.len(), retTagInfo, retTagInfo_len, found,
                              mode);
  });
}

// OCISessionRelease()
//   Gives a session from OCISessionGet back to its pool.  tag and mode are
//   only logged.  Returns: 0, -1 (24421 for a context not from
//   OCISessionGet, or the pool's error), -2.
extern "C" sword OCISessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag, ub4 tag_len,
                                   ub4 mode)
{
  DVCI_API_CALL_TEXT(call, __func__,
                dvoci::Check(svchp, OCI_HTYPE_SVCCTX, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                "OCISessionRelease svchp:%p errhp:%p tag:%p tag_len:%d mode:%d",
                (void *)svchp, (void *)errhp, (void *)tag, (int)tag_len, (int)mode);
  if (svchp == nullptr || errhp == nullptr ||
      !call.entered() ||
      svchp->session_ptr == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionRelease OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    // The tag is only checked: a text that is not UTF-16 in a UTF-16
    // environment is refused before the session is given back.
    dvoci::TextIn t;
    if (!t.read(svchp->p_env, tag, tag_len))
      return dvoci::refuse_utf16(errhp);
    return dvoci::session_release(*svchp, errhp, const_cast<OraText *>(t.ptr()), t.len(), mode);
  });
}

extern "C" void DVOCIPoolForgetSvcCtx(OCISvcCtx *svchp)
{
  if (!dvoci::handle_is(svchp, OCI_HTYPE_SVCCTX) || svchp->session_ptr == nullptr)
    return;
  ub4 word = 0;
  switch (dvoci::kind_of_svc(*svchp, &word)) {
  case dvoci::Kind::CPool:
    dvoci::cpool::forget_record(static_cast<DvOCICPoolSession *>(svchp->session_ptr));
    break;
  case dvoci::Kind::SPool:
    dvoci::spool::forget_record(static_cast<DvOCISPoolSession *>(svchp->session_ptr));
    break;
  case dvoci::Kind::None:
    break;
  }
  dvoci::pool::record_untrack(svchp->session_ptr);
}

namespace {

// The pools forget a service context the handle core frees.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.svc_forget_pools = DVOCIPoolForgetSvcCtx;
});

}  // namespace
