// The one-call logons: OCILogon, OCILogon2 (plain, with the statement
// cache, or through a connection or session pool) and OCILogoff.  They
// stand above the session module and both pools: the plain logon is
// session_logon() (oci_session.h), the pooled ones the pools' own logons.
#include <string>

#include "core/oci_api.h"
#include "sessions/oci_cpool.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "sessions/oci_session.h"
#include "sessions/oci_spool.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace {

// checked_logon()
//   OCILogon's handle checks, then session_logon() on texts already as the
//   library keeps them.  Returns: session_logon()'s status; -2 for invalid
//   handles (602 recorded when the error handle is usable).
sword checked_logon(OCIEnv *env, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                    ub4 uname_len, const OraText *password, ub4 passwd_len,
                    const OraText *dbname, ub4 dbname_len)
{
  if (errhp == nullptr)
    return OCI_INVALID_HANDLE;
  if (svchp == nullptr || !handle_is(env, OCI_HTYPE_ENV) || !handle_is(errhp, OCI_HTYPE_ERROR)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILogon error with OCI_INVALID_HANDLE");
    if (handle_is(errhp, OCI_HTYPE_ERROR))
      dvci_error_internal(errhp, "OCILogon error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  return session_logon(env, errhp, svchp, username, uname_len, password, passwd_len, dbname,
                       dbname_len);
}

sword logon2(OCIEnv *env, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
             ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
             ub4 dbname_len, ub4 mode)
{
  if (username == nullptr && password == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIConnectionPoolCreate meet client user name not provided by proxy");
    return dvci_error_ora(errhp, 28179, "client user name not provided by proxy");
  }
  using PoolLogon = sword (*)(OCIEnv *, OCIError *, OCISvcCtx **, const OraText *, ub4,
                              const OraText *, ub4, const OraText *, ub4);
  PoolLogon pool_logon = nullptr;
  ub4 pool_bit = 0;
  switch (mode) {
  case OCI_DEFAULT:
  case OCI_LOGON2_STMTCACHE:
    break;
  case OCI_LOGON2_SPOOL:
    pool_logon = DVOCISPoolLogon;
    pool_bit = DVCI_SVC_SPOOL_LOGON;
    break;
  case OCI_LOGON2_CPOOL:
    pool_logon = DVOCICPoolLogon;
    pool_bit = DVCI_SVC_CPOOL_LOGON;
    break;
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILogon2 error with type");
    return dvci_error_ora(errhp, 24300, "bad value for mode");
  }
  sword rc;
  if (pool_bit == 0) {
    rc = checked_logon(env, errhp, svchp, username, uname_len, password, passwd_len, dbname,
                       dbname_len);
  } else {
    rc = pool_logon(env, errhp, svchp, username, uname_len, password, passwd_len, dbname,
                    dbname_len);
  }
  OCISvcCtx *svc = svchp != nullptr && handle_is(*svchp, OCI_HTYPE_SVCCTX) ? *svchp : nullptr;
  if (svc != nullptr) {
    if (mode == OCI_LOGON2_STMTCACHE)
      svc->use_stmt_cache = 1;
    svc->in_v32_mode |= pool_bit;
    if (rc == OCI_SUCCESS)
      svc->status = OCI_SERVICE_LOGON;
  }
  return rc;
}

sword logoff(OCISvcCtx &svc, OCIError *errhp)
{
  if (svc.session_mode != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionRelease must be used to release this session.");
    return dvci_error_ora(errhp, 24420, "OCISessionRelease must be used to release this session.");
  }
  sword committed;
  sword rc = OCI_SUCCESS;
  bool to_pool;
  bool left;
  {
    HandleLock lock(&svc);
    if (!handle_is(&svc, OCI_HTYPE_SVCCTX))
      return OCI_INVALID_HANDLE;  // freed by a logoff on another thread meanwhile
    committed = commit_at_end(svc, errhp);
    to_pool = (svc.in_v32_mode & DVCI_SVC_SPOOL_LOGON) != 0;
    if (!to_pool)
      close_connection(svc);
    if (svc.in_v32_mode & DVCI_SVC_CPOOL_LOGON)
      rc = DVOCICPoolLogoff(&svc, errhp);
    if (to_pool)
      rc = DVOCISPoolLogoff(&svc, errhp);
    if (svc.status <= OCI_SERVICE_LOGON)
      svc.status = OCI_SERVICE_LOGOFF;
    left = (svc.in_v32_mode & DVCI_SVC_POOL_LEFT) != 0;
  }
  // The logon has ended whatever the commit or the pool said: what it made
  // goes (a session-pool connection stays its pool's, unless the pool is
  // gone).
  if (!to_pool || left)
    release_logon(svc);
  return committed != OCI_SUCCESS ? committed : rc;
}

}  // namespace
}  // namespace dvoci

using namespace dvoci;

// OCILogon()
//   One-call logon: service context, server and session under envhp,
//   credentials taken with the lengths given; OCILogoff frees the three.
//   Returns: 0 with *svchp set; a step's status (the handles made so far
//   are freed again); -2 for invalid handles.
extern "C" sword OCILogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                          const OraText *username, ub4 uname_len, const OraText *password,
                          ub4 passwd_len, const OraText *dbname, ub4 dbname_len)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCILogon with param envhp %p errhp %p svchp %p username %.*s dbname %s",
                (void *)envhp, (void *)errhp, (void *)svchp, username ? (int)uname_len : 0,
                username ? (const char *)username : "",
                log_mask(std::string(dbname ? (const char *)dbname : "", dbname ? dbname_len : 0))
                .c_str());
  if (errhp == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  if (svchp == nullptr || !handle_is(envhp, OCI_HTYPE_ENV) ||
      !call.enter(envhp, OCI_HTYPE_ENV, errhp, ErrHp::Required, Lock::None)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILogon error with OCI_INVALID_HANDLE");
    dvci_error_internal(errhp, "OCILogon error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    // The texts as the library keeps them (converted in a UTF-16
    // environment); everything below takes them so.
    TextIn user, pass, db;
    if (!user.read(envhp, username, uname_len) || !pass.read(envhp, password, passwd_len) ||
        !db.read(envhp, dbname, dbname_len))
      return refuse_utf16(errhp);
    return session_logon(envhp, errhp, svchp, user.ptr(), user.len(), pass.ptr(), pass.len(),
                         db.ptr(), db.len());
  });
}

// OCILogon2()
//   OCILogon by mode: 0 plain, OCI_LOGON2_STMTCACHE with the statement
//   cache, OCI_LOGON2_SPOOL / OCI_LOGON2_CPOOL through the pools (the
//   database name is the pool name).  A successful logon marks the context
//   OCI_SERVICE_LOGON.
extern "C" sword OCILogon2(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                           const OraText *username, ub4 uname_len, const OraText *password,
                           ub4 passwd_len, const OraText *dbname, ub4 dbname_len, ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check(nullptr, 0, nullptr, ErrHp::Optional, Lock::None),
                "OCILogon2 with param mode %d", (int)mode);
  return call.run([&] {
    // The texts as the library keeps them (converted once here in a UTF-16
    // environment): the plain logon and the pools below take them so.
    const OCIEnv *env = handle_is(envhp, OCI_HTYPE_ENV) ? envhp : nullptr;
    TextIn user, pass, db;
    if (!user.read(env, username, uname_len) || !pass.read(env, password, passwd_len) ||
        !db.read(env, dbname, dbname_len))
      return refuse_utf16(errhp);
    return logon2(envhp, errhp, svchp, user.ptr(), user.len(), pass.ptr(), pass.len(), db.ptr(),
                  db.len(), mode);
  });
}

// OCILogoff()
//   Ends a logon: commits the open transaction and closes the connection,
//   then frees the service context with the server and session handles
//   its OCILogon / OCILogon2 made (a later call given the context gets -2).
//   A session-pool logon gives its connection back to the pool instead and
//   its handles stay the pool's (marked OCI_SERVICE_LOGOFF); a context the
//   application made and began itself is closed, not freed.
//   Returns: 0 or the pool logoff's status; -1 when the commit failed
//   (recorded; the logon ends all the same); -1 (24420) for a context from
//   OCISessionGet; -2 for invalid handles or a context that is neither
//   connected nor pooled (nothing recorded).
extern "C" sword OCILogoff(OCISvcCtx *svchp, OCIError *errhp)
{
  DVCI_API_CALL(call, __func__, Check(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::None),
                "OCILogoff with param svchp %p errhp %p", (void *)svchp,
                (void *)errhp);
  if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      svchp->status > OCI_SERVICE_LOGON ||
      (svchp->mysql == nullptr &&
       !(svchp->in_v32_mode & (DVCI_SVC_SPOOL_LOGON | DVCI_SVC_CPOOL_LOGON))) ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILogoff error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return logoff(*svchp, errhp); });
}
