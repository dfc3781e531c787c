// The XA switch xaosw and its resource managers, and the accessors of the
// XA environment and contexts (xaoEnv, xaoSvcCtx, SQLEnvGet, SQLSvcCtxGet).
//
// Each xa_open on a thread opens one resource manager (RM) for that thread
// and rmid: a connection of its own, logged on with the credentials and
// connect string of the open string, on one environment that every RM of
// the process shares.  The other entries find the calling thread's RM by
// rmid and run the matching DBMS_XA call (dv_execute_with_extra) on the
// RM's connection; their results are XA codes, and nothing is recorded on
// an error handle of the caller.
//
// Records:
//   thread table (global_dv_xa_hash): thread id (8 bytes) -> ThreadControl
//   ThreadControl.rm: rmid (4 bytes) -> DvXARM
// RM states: absent --xa_open--> open (rm_type 2, R 1, connected)
//   --xa_close--> freed; open --a call loses the connection--> lost
//   (is_connected 0) --xa_open of the same rmid on that thread--> replaced.
//
// Locks: the thread table is made, searched, added to and taken from under
// global_dv_xa_hash_rwlock (read lock to search, write lock to change); a
// thread's RM table is used by that thread only and needs none.  The
// environment is made once under the write lock, in threaded mode, since
// the RMs of every thread allocate and free handles on it.
//
// Thread ids are reused by the system once a thread is gone: a record
// carries the serial number of the thread that made it, and a record
// found for the calling thread's id but another serial belonged to a
// thread that has ended; it is dropped (its RMs closed) and never handed
// to the new thread.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <string>

#include "dv_hash.h"
#include "dv_strtoll10.h"
#include "mysql.h"
#include "core/oci_env.h"
#include "core/oci_handle.h"
#include "core/oci_live.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_svc_handle.h"
#include "sessions/oci_session.h"
#include "sessions/oci_trans.h"
#include "sessions/oci_xa.h"

namespace dvoci {
namespace xa {

namespace {

struct ThreadControl {
  dv_thread_t hash_key;  // the thread id: the key, first in the record
  dv_st_hash rm;         // rmid -> DvXARM
  uint64_t serial;       // the thread that made the record
};

dv_st_hash *global_dv_xa_hash = nullptr;
dv_rw_lock_t global_dv_xa_hash_rwlock = PTHREAD_RWLOCK_INITIALIZER;
OCIEnv *envhp = nullptr;

std::atomic<uint64_t> next_serial{1};
thread_local uint64_t t_serial = 0;

uint64_t my_serial()
{
  if (t_serial == 0)
    t_serial = next_serial.fetch_add(1, std::memory_order_relaxed);
  return t_serial;
}

using dvoci::trans::kXaCommit;
using dvoci::trans::kXaEnd;
using dvoci::trans::kXaPrepare;
using dvoci::trans::kXaRollback;
using dvoci::trans::kXaStart;
const char kXaRecover[] =
    "declare  x DBMS_XA_XID_ARRAY := DBMS_XA_XID_ARRAY();BEGIN  x := DBMS_XA.XA_RECOVER();  ? "
    ":= x;END;";
static_assert(sizeof kXaRecover - 1 == 98, "the recovery block is 98 characters");

constexpr size_t kOpenStringMax = 511;
constexpr size_t kField = 256;

// Overwrites a secret so that the compiler cannot drop the stores.
void wipe(void *p, size_t n)
{
  volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
  while (n--)
    *v++ = 0;
}

/* ---- hash callbacks ---- */

const unsigned char *rm_key(const void *rec, size_t *len)
{
  *len = sizeof(int);
  return static_cast<const unsigned char *>(rec);
}

const unsigned char *thread_key(const void *rec, size_t *len)
{
  *len = sizeof(dv_thread_t);
  return static_cast<const unsigned char *>(rec);
}

static_assert(offsetof(DvXARM, rmid) == 0, "an RM is keyed by its first 4 bytes");
static_assert(sizeof(dv_thread_t) == 8, "a thread record is keyed by its first 8 bytes");

/* ---- the thread table ---- */

// Makes the thread table once.  Returns XA_OK or XAER_RMERR.
int ensure_thread_table()
{
  if (__atomic_load_n(&global_dv_xa_hash, __ATOMIC_ACQUIRE) != nullptr)
    return XA_OK;
  dv_rw_wrlock(&global_dv_xa_hash_rwlock);
  int rc = XA_OK;
  if (global_dv_xa_hash == nullptr) {
    auto *h = static_cast<dv_st_hash *>(dvci_calloc(1, sizeof(dv_st_hash), "DV_HASH"));
    if (h == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to calloc global_dv_xa_hash");
      rc = XAER_RMERR;
    } else if (_hash_init(h, 0, 0, 0, thread_key, global_dv_xa_hash_free, 1) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to init global_dv_xa_hash");
      dvci_free(h);
      rc = XAER_RMERR;
    } else {
      __atomic_store_n(&global_dv_xa_hash, h, __ATOMIC_RELEASE);
    }
  }
  dv_rw_unlock(&global_dv_xa_hash_rwlock);
  return rc;
}

// Makes the shared environment once.  Returns XA_OK or XAER_RMERR.
int ensure_env()
{
  if (__atomic_load_n(&envhp, __ATOMIC_ACQUIRE) != nullptr)
    return XA_OK;
  dv_rw_wrlock(&global_dv_xa_hash_rwlock);
  int rc = XA_OK;
  if (envhp == nullptr) {
    OCIEnv *env = nullptr;
    if (env_create_own(&env, OCI_THREADED) != 0 || env == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to create OCIEnv");
      rc = XAER_RMERR;
    } else {
      __atomic_store_n(&envhp, env, __ATOMIC_RELEASE);
      DVCI_LOG(LOG_LEVEL_INFO, "success create envhp %p", (void *)env);
    }
  }
  dv_rw_unlock(&global_dv_xa_hash_rwlock);
  return rc;
}

// The calling thread's record, or NULL.  A record left by an ended thread
// whose id this thread now has is taken out of the table and freed.
ThreadControl *my_thread()
{
  dv_st_hash *h = __atomic_load_n(&global_dv_xa_hash, __ATOMIC_ACQUIRE);
  if (h == nullptr)
    return nullptr;
  dv_thread_t self = dv_thread_self();
  dv_rw_rdlock(&global_dv_xa_hash_rwlock);
  auto *tc = static_cast<ThreadControl *>(
      dv_hash_search(h, reinterpret_cast<const unsigned char *>(&self), sizeof self));
  bool stale = tc != nullptr && tc->serial != my_serial();
  dv_rw_unlock(&global_dv_xa_hash_rwlock);
  if (!stale)
    return tc;
  DVCI_LOG(LOG_LEVEL_INFO, "thread %lu: resource managers of an ended thread with this id closed",
           (unsigned long)self);
  dv_rw_wrlock(&global_dv_xa_hash_rwlock);
  dv_hash_delete(h, tc);
  dv_rw_unlock(&global_dv_xa_hash_rwlock);
  return nullptr;
}

DvXARM *rm_of(ThreadControl *tc, int rmid)
{
  return tc ? static_cast<DvXARM *>(dv_hash_search(
                  &tc->rm, reinterpret_cast<const unsigned char *>(&rmid), sizeof rmid))
            : nullptr;
}

// find_rm()
//   The calling thread's open RM of rmid.
//   Returns: XA_OK; XAER_PROTO when there is none or it is not open;
//   XAER_RMFAIL when it lacks a handle.
int find_rm(int rmid, DvXARM **out)
{
  DvXARM *rm = rm_of(my_thread(), rmid);
  if (rm == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to get xa rm, ret:%d", XAER_PROTO);
    return XAER_PROTO;
  }
  if (rm->state.R != 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "xa rm in Un-initialized stat, ret:%d", XAER_PROTO);
    return XAER_PROTO;
  }
  if (!rm->svchp || !rm->srvhp || !rm->errhp || !rm->authp || !rm->stmt) {
    DVCI_LOG(LOG_LEVEL_ERROR, "xa handle is NULL, svchp:%p, srvhp:%p, errhp:%p, authp:%p, ret:%d",
             (void *)rm->svchp, (void *)rm->srvhp, (void *)rm->errhp, (void *)rm->authp,
             XAER_RMFAIL);
    return XAER_RMFAIL;
  }
  *out = rm;
  return XA_OK;
}

/* ---- the open string ---- */

void copy_field(char *dst, const char *src)
{
  size_t n = strnlen(src, kField);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

// parse_open_string()
//   Reads the settings of an open string into info (zeroed first): at most
//   its first 511 characters, items joined by "+".  The private copy is
//   wiped before return (it holds the password).
void parse_open_string(const char *xa_info, DvXAInfo &info)
{
  memset(&info, 0, sizeof info);
  char copy[kOpenStringMax + 1];
  size_t n = strnlen(xa_info, kOpenStringMax);
  memcpy(copy, xa_info, n);
  copy[n] = '\0';
  char *save = nullptr;
  for (char *item = strtok_r(copy, "+", &save); item != nullptr;
       item = strtok_r(nullptr, "+", &save)) {
    if (strcasecmp(item, "ORACLE_XA") == 0)
      continue;
    char *value = strchr(item, '=');
    if (value != nullptr)
      *value++ = '\0';
    else
      value = item + strlen(item);
    if (strcasecmp(item, "Acc") == 0) {
      // mode letter / user / password; further parts are ignored
      char *parts[3] = {value, nullptr, nullptr};
      for (int k = 1; k < 3 && parts[k - 1] != nullptr; ++k) {
        char *slash = strchr(parts[k - 1], '/');
        if (slash != nullptr) {
          *slash = '\0';
          parts[k] = slash + 1;
        }
      }
      if (parts[2] != nullptr) {
        char *more = strchr(parts[2], '/');
        if (more != nullptr)
          *more = '\0';
      }
      copy_field(info.user, parts[1] ? parts[1] : "");
      copy_field(info.passwd, parts[2] ? parts[2] : "");
    } else if (strcasecmp(item, "SesTm") == 0) {
      int err = 0;
      char *end = value + strlen(value);
      long long v = strtoll10(value, &end, &err);
      if (err == 0 && end != value && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX)
        info.sesTm = (int32_t)v;
    } else if (strcasecmp(item, "DB") == 0) {
      copy_field(info.xa_db, value);
    } else if (strcasecmp(item, "SqlNet") == 0) {
      copy_field(info.host, value);
    } else if (strcasecmp(item, "Loose_Coupling") == 0) {
      info.isTransLoose = strcasecmp(value, "true") == 0 ? 1 : 0;
    }
  }
  wipe(copy, sizeof copy);
}

namespace {

// step()
//   One step of an RM's logon or logoff on the library's internal
//   functions, run as a call of the library runs its work: in a call's
//   scope (live::Section: what it finds live stays held until it ends),
//   an exception taken as a failed step (-1).  The handle allocations and
//   frees open their own scope.
template <class F>
sword step(F &&work) noexcept
{
  live::Section scope;
  try {
    return work();
  } catch (...) {
    DVCI_LOG(LOG_LEVEL_ERROR, "xa rm: internal failure");
    return OCI_ERROR;
  }
}

// Frees the handles and statement of an RM that did not open.  The
// server's address is forgotten under its mutex first.
void drop_handles(DvXARM &rm)
{
  if (rm.stmt != nullptr)
    mysql_stmt_close(rm.stmt);
  rm.stmt = nullptr;
  if (rm.authp != nullptr)
    handle_free(rm.authp, OCI_HTYPE_SESSION);
  if (rm.srvhp != nullptr) {
    if (rm.errhp != nullptr)
      step([&] {
        HandleLock lock(rm.srvhp);
        server_detach(*rm.srvhp);
        return OCI_SUCCESS;
      });
    handle_free(rm.srvhp, OCI_HTYPE_SERVER);
  }
  if (rm.svchp != nullptr)
    handle_free(rm.svchp, OCI_HTYPE_SVCCTX);
  if (rm.errhp != nullptr)
    handle_free(rm.errhp, OCI_HTYPE_ERROR);
  if (rm.stmthp != nullptr)
    handle_free(rm.stmthp, OCI_HTYPE_STMT);
  rm.authp = nullptr;
  rm.srvhp = nullptr;
  rm.svchp = nullptr;
  rm.errhp = nullptr;
  rm.stmthp = nullptr;
}

// Sends the session timeout of the open string.  XA_OK, XAER_RMFAIL or
// the call's non-zero result.
int send_session_timeout(DvXARM &rm)
{
  int result = 0;
  if (!dv_xa_set_timeout(rm.svchp, rm.stmt, rm.dv_xa_info.sesTm, &result))
    return XAER_RMFAIL;
  return result;
}

}  // namespace

// session_init()
//   dv_session_init: parses the open string into the RM and opens its
//   connection on the XA environment.  The password is wiped from the RM
//   as soon as the logon has used it.
//   The handles are allocated, set, attached and begun as the handle,
//   attribute, attach and session-begin calls do it, with the same locks:
//   the environment's mutex for each allocation, the server's for the
//   attach and, inside the begin, the service context's.
//   Returns: XA_OK; XAER_RMERR when a handle, the attach or the logon
//   fails; XAER_RMFAIL or the timeout call's result when the session
//   timeout cannot be set.  On failure nothing of the RM stays open.
int session_init(DvXARM &rm, const char *xa_info)
{
  parse_open_string(xa_info, rm.dv_xa_info);
  DvXAInfo &info = rm.dv_xa_info;
  OCIEnv *env = __atomic_load_n(&envhp, __ATOMIC_ACQUIRE);
  int rc = XAER_RMERR;
  void **slot[4] = {(void **)&rm.svchp, (void **)&rm.errhp, (void **)&rm.srvhp,
                    (void **)&rm.authp};
  const ub4 types[4] = {OCI_HTYPE_SVCCTX, OCI_HTYPE_ERROR, OCI_HTYPE_SERVER, OCI_HTYPE_SESSION};
  const char *alloc_fail[4] = {"fail to alloc svcctx handle, ret:%d",
                               "fail to alloc error handle, ret:%d",
                               "fail to alloc server handle, ret:%d",
                               "fail to alloc session handle, ret:%d"};
  for (int i = 0; i < 4; ++i)
    if (logon_alloc(env, slot[i], types[i]) != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, alloc_fail[i], XAER_RMERR);
      goto fail;
    }
  if (step([&] {
        return logon_attr_set(rm.authp, OCI_HTYPE_SESSION, info.user, (ub4)strlen(info.user),
                              OCI_ATTR_USERNAME, rm.errhp);
      }) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set usename attr, username:%s, ret:%d", info.user,
             XAER_RMERR);
    goto fail;
  }
  if (step([&] {
        return logon_attr_set(rm.authp, OCI_HTYPE_SESSION, info.passwd,
                              (ub4)strlen(info.passwd), OCI_ATTR_PASSWORD, rm.errhp);
      }) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set password attr, ret:%d", XAER_RMERR);
    goto fail;
  }
  wipe(info.passwd, sizeof info.passwd);  // the session handle holds it from here
  if (step([&] {
        return logon_attr_set(rm.svchp, OCI_HTYPE_SVCCTX, rm.authp, 0, OCI_ATTR_SESSION,
                              rm.errhp);
      }) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set session attr, ret:%d", XAER_RMERR);
    goto fail;
  }
  if (step([&] {
        return logon_attr_set(rm.svchp, OCI_HTYPE_SVCCTX, rm.srvhp, 0, OCI_ATTR_SERVER,
                              rm.errhp);
      }) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set server attr, ret:%d", XAER_RMERR);
    goto fail;
  }
  if (step([&] {
        const size_t len = strlen(info.host);
        if (len == 0)
          return refuse_missing_dblink(rm.errhp);
        HandleLock lock(rm.srvhp);
        return server_attach(*rm.srvhp, rm.errhp, info.host, (ub4)len);
      }) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to attach server, ret:%d", XAER_RMERR);
    goto fail;
  }
  if (step([&] { return session_begin(*rm.svchp, rm.errhp, *rm.authp, OCI_DEFAULT); }) !=
      OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to begin sesession, ret:%d", XAER_RMERR);
    goto fail;
  }
  if (logon_alloc(env, (void **)&rm.stmthp, OCI_HTYPE_STMT) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to handle stmt handle, ret:%d", XAER_RMERR);
    goto fail;
  }
  rm.stmt = rm.svchp->mysql ? mysql_stmt_init(rm.svchp->mysql) : nullptr;
  if (rm.stmt == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to init stmt, ret:%d", XAER_RMERR);
    goto fail;
  }
  if (info.sesTm > 0) {
    rc = send_session_timeout(rm);
    if (rc != XA_OK)
      goto fail;
  }
  memset(&rm.state, 0, sizeof rm.state);
  memset(&rm.xid, 0, sizeof rm.xid);
  rm.is_connected = 1;
  return XA_OK;
fail:
  wipe(info.passwd, sizeof info.passwd);
  drop_handles(rm);
  return rc;
}

namespace {

void log_rm_call(const char *fn, XID *xid, int rmid, long flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function %s with param, rmid: %d, flags: %ld", fn, rmid, flags);
  printf_xid(xid);
}

// One DBMS_XA call of an RM with an optional second argument.
int rm_call(DvXARM &rm, const char *sql, XID *xid, bool has_extra, void *extra,
            enum enum_field_types type)
{
  return dv_execute_with_extra(sql, &rm, nullptr, xid, has_extra ? 1 : 0, extra, type);
}

// Stops exceptions at the switch boundary.
template <class F>
int guarded(const char *fn, F &&work) noexcept
{
  try {
    return work();
  } catch (...) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s: internal failure", fn);
    return XAER_RMERR;
  }
}

}  // namespace

/* ---- the switch entries ---- */

int open(char *xa_info, int rmid, long flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_open with param, rmid: %d, flags: %ld", rmid,
           flags);
  if (xa_info == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dv_xa_open: xa_info is null");
    return XAER_INVAL;
  }
  if (mysql_server_init(0, nullptr, nullptr) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dv_xa_open: fail to init server");
    return XAER_RMERR;
  }
  if (flags != TMNOFLAGS && flags != (long)TMASYNC) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dv_xa_open: invalid flag in 0x%lx", (unsigned long)flags);
    return XAER_INVAL;
  }
  if (flags == (long)TMASYNC) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dv_xa_open: TMASYNC flag is not support");
    return XAER_ASYNC;
  }
  int rc = ensure_thread_table();
  if (rc == XA_OK)
    rc = ensure_env();
  if (rc != XA_OK)
    return rc;

  ThreadControl *tc = my_thread();
  bool new_tc = tc == nullptr;
  if (new_tc) {
    tc = static_cast<ThreadControl *>(
        dvci_calloc(1, sizeof(ThreadControl), "DvXAThreadControl"));
    if (tc == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to calloc DvXAThreadControl");
      return XAER_RMERR;
    }
    tc->hash_key = dv_thread_self();
    tc->serial = my_serial();
    if (_hash_init(&tc->rm, 0, 0, 0, rm_key, dv_xa_tc_hash_free, 1) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to init global_dv_xa_hash");
      dvci_free(tc);
      return XAER_RMERR;
    }
  }
  // On failure a new record goes with its (empty) RM table; an existing
  // record keeps the thread's other RMs open.
  auto fail = [&](int code) {
    if (new_tc)
      global_dv_xa_hash_free(tc);
    return code;
  };

  if (DvXARM *old = rm_of(tc, rmid)) {
    unsigned int last = old->stmt ? mysql_stmt_errno(old->stmt) : 0;
    bool lost = !old->is_connected || last == 2006 || last == 2013;
    if (lost) {
      DVCI_LOG(LOG_LEVEL_WARN, "connection is lost, need reconnect now, errno:%d", (int)last);
      old->state.R = 0;
      dv_hash_delete(&tc->rm, old);
    } else if (old->rm_type == 2 && old->svchp && old->srvhp && old->errhp && old->authp) {
      return XA_OK;  // already open: the new open string is not read
    } else {
      return fail(XAER_RMERR);
    }
  }

  auto *rm = static_cast<DvXARM *>(dvci_calloc(1, sizeof(DvXARM), "DvXARM"));
  if (rm == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to calloc DvXAThreadControl");
    return fail(XAER_RMERR);
  }
  rm->rmid = rmid;
  rc = session_init(*rm, xa_info);
  if (rc != XA_OK) {
    DVCI_LOG(LOG_LEVEL_ERROR, "failed to init dv session");
    dvci_free(rm);
    return fail(rc);
  }
  if (dv_hash_insert(&tc->rm, rm) != 0) {
    dv_xa_tc_hash_free(rm);
    return fail(XAER_RMERR);
  }
  rm->rm_type = 2;
  rm->state.R = 1;
  if (new_tc) {
    dv_rw_wrlock(&global_dv_xa_hash_rwlock);
    int ins = dv_hash_insert(global_dv_xa_hash, tc);
    dv_rw_unlock(&global_dv_xa_hash_rwlock);
    if (ins != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "insert dv xa tc failed");
      global_dv_xa_hash_free(tc);
      return XAER_RMERR;
    }
  }
  return XA_OK;
}

int close(char *, int rmid, long flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_close with param, rmid: %d, flags: %ld", rmid,
           flags);
  if (flags != TMNOFLAGS && flags != (long)TMASYNC) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dv_xa_close: invalid flag in 0x%lx", (unsigned long)flags);
    return XAER_INVAL;
  }
  if (flags == (long)TMASYNC) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dv_xa_close: TMASYNC flag is not support");
    return XAER_ASYNC;
  }
  if (__atomic_load_n(&global_dv_xa_hash, __ATOMIC_ACQUIRE) == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_close, global_dv_xa_hash is null");
    return XA_OK;
  }
  ThreadControl *tc = my_thread();
  if (tc == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_close, dv_xa_tc is null");
    return XA_OK;
  }
  DvXARM *rm = rm_of(tc, rmid);
  if (rm == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_close, dv_xa_rm is null");
    return XA_OK;
  }
  if (rm->state.R == 1) {
    rm->state.R = 0;
    dv_hash_delete(&tc->rm, rm);
  }
  return XA_OK;
}

// The common tail of the RM calls: the XID must be given and the RM open
// in this thread; then the statement runs with its one value (none when
// type is MYSQL_TYPE_NULL).
int call_rm(const char *sql, XID *xid, int rmid, long flags, void *value, enum_field_types type)
{
  if (xid == nullptr)
    return XAER_INVAL;
  DvXARM *rm = nullptr;
  int rc = find_rm(rmid, &rm);
  if (rc != XA_OK)
    return rc;
  rc = rm_call(*rm, sql, xid, type != MYSQL_TYPE_NULL, value, type);
  if (rc != XA_OK)
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt, flags:%ld, ret:%d", flags, rc);
  return rc;
}

int start(XID *xid, int rmid, long flags)
{
  log_rm_call("dv_xa_start", xid, rmid, flags);
  const unsigned long f = (unsigned long)flags;
  const unsigned long valid = TMASYNC | TMNOWAIT | TMRESUME | TMJOIN;
  if (f & ~valid) {
    DVCI_LOG(LOG_LEVEL_ERROR, "flags is not valid, valid_flag:%ld, ret:%d", (long)valid,
             XAER_INVAL);
    return XAER_INVAL;
  }
  if ((f & TMNOWAIT) && (f & TMASYNC)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "TMNOWAIT and TMASYNC both exist, ret:%d", XAER_INVAL);
    return XAER_INVAL;
  }
  if ((f & TMJOIN) && (f & TMRESUME)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "TMJOIN and TMRESUME both exist, ret:%d", XAER_INVAL);
    return XAER_INVAL;
  }
  if (f & TMASYNC) {
    DVCI_LOG(LOG_LEVEL_ERROR, "TMASYNC not support, ret:%d", XAER_ASYNC);
    return XAER_ASYNC;
  }
  if (xid == nullptr)
    return XAER_INVAL;
  DvXARM *rm = nullptr;
  int rc = find_rm(rmid, &rm);
  if (rc != XA_OK)
    return rc;
  long xa_flags = flags;
  if (!(f & (TMJOIN | TMRESUME)) && rm->dv_xa_info.isTransLoose)
    xa_flags |= TRANSLOOSE;
  int value = (int)(xa_flags & 0xFFFFFFFFL);
  rc = rm_call(*rm, kXaStart, xid, true, &value, MYSQL_TYPE_LONG);
  if (rc != XA_OK)
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt, flags:%ld, ret:%d", xa_flags, rc);
  return rc;
}

int end(XID *xid, int rmid, long flags)
{
  log_rm_call("dv_xa_end", xid, rmid, flags);
  unsigned long f = (unsigned long)flags;
  if (f == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "flags show not be TMNOFLAGS, ret:%d", XAER_INVAL);
    return XAER_INVAL;
  }
  if (f & ~(unsigned long)(TMASYNC | TMFAIL | TMSUCCESS | TMSUSPEND | TMMIGRATE))
    return XAER_INVAL;
  if (f & TMASYNC)
    return XAER_ASYNC;
  if (f & TMFAIL) {
    if (f & (TMSUCCESS | TMSUSPEND)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "flags is not valid, ret:%d", XAER_INVAL);
      return XAER_INVAL;
    }
    f = (f & ~(unsigned long)TMFAIL) | TMSUCCESS;
  }
  int value = (int)(f & 0xFFFFFFFFul);
  return call_rm(kXaEnd, xid, rmid, flags, &value, MYSQL_TYPE_LONG);
}

// Rollback and prepare: TMASYNC is the only flag, and it is refused.
int one_arg_call(const char *fn, const char *sql, XID *xid, int rmid, long flags)
{
  log_rm_call(fn, xid, rmid, flags);
  if (flags != TMNOFLAGS && flags != (long)TMASYNC) {
    DVCI_LOG(LOG_LEVEL_ERROR, "flags is not valid, valid_flag:%ld, ret:%d", (long)TMASYNC,
             XAER_INVAL);
    return XAER_INVAL;
  }
  if (flags == (long)TMASYNC)
    return XAER_ASYNC;
  return call_rm(sql, xid, rmid, flags, nullptr, MYSQL_TYPE_NULL);
}

int commit(XID *xid, int rmid, long flags)
{
  log_rm_call("dv_xa_commit", xid, rmid, flags);
  unsigned long f = (unsigned long)flags;
  if (f & ~(unsigned long)(TMASYNC | TMONEPHASE | TMNOWAIT))
    return XAER_INVAL;
  if ((f & TMNOWAIT) && (f & TMASYNC))
    return XAER_INVAL;
  if (f & TMASYNC)
    return XAER_ASYNC;
  signed char one_phase = (f & TMONEPHASE) ? 1 : 0;
  return call_rm(kXaCommit, xid, rmid, flags, &one_phase, MYSQL_TYPE_TINY);
}

namespace {

// Reads one DBMS_XA_XID element into x.  false when it does not fit an
// XID (a gtrid or bqual over 64 bytes, a malformed record).
bool xid_from_element(const st_mysql_complex_bind_object &e, XID &x)
{
  const auto *a = static_cast<const st_mysql_complex_bind_string *>(e.header.buffer);
  if (a == nullptr || e.length < 3 * sizeof(st_mysql_complex_bind_string))
    return false;
  if (a[1].length < 1 || a[1].length > MAXGTRIDSIZE || a[2].length > MAXBQUALSIZE ||
      a[0].length == 0 || a[0].header.buffer == nullptr || a[1].header.buffer == nullptr ||
      (a[2].length > 0 && a[2].header.buffer == nullptr))
    return false;
  memset(&x, 0, sizeof x);
  const char *f = static_cast<const char *>(a[0].header.buffer);
  char *stop = const_cast<char *>(f) + a[0].length;
  int err = 0;
  x.formatID = (long)strtoll10(f, &stop, &err);
  if (err != 0 || stop != f + a[0].length)
    return false;
  x.gtrid_length = (long)a[1].length;
  x.bqual_length = (long)a[2].length;
  memcpy(x.data, a[1].header.buffer, a[1].length);
  if (a[2].length > 0)
    memcpy(x.data + a[1].length, a[2].header.buffer, a[2].length);
  return true;
}

}  // namespace

int recover(XID *xids, long count, int rmid, long flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_recovery with param, count:%ld, rmid: %d, flags: %ld",
           count, rmid, flags);
  const unsigned long valid = TMSTARTRSCAN | TMENDRSCAN;
  if ((unsigned long)flags & ~valid) {
    DVCI_LOG(LOG_LEVEL_ERROR, "flags is not valid, valid_flag:%ld, ret:%d", (long)valid,
             XAER_INVAL);
    return XAER_INVAL;
  }
  if (count < 0 || (count > 0 && xids == nullptr)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "param is not valid, xids:%p, count:%ld, ret:%d", (void *)xids,
             count, XAER_INVAL);
    return XAER_INVAL;
  }
  DvXARM *rm = nullptr;
  int rc = find_rm(rmid, &rm);
  if (rc != XA_OK)
    return rc;
  if (!(flags & TMSTARTRSCAN)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "no TMSTARTRSCAN, return no new XIDs, flag:%ld", flags);
    return 0;
  }
  MYSQL_STMT *stmt = rm->stmt;
  my_bool param_null = 1;
  MYSQL_BIND param;
  memset(&param, 0, sizeof param);
  param.buffer_type = MYSQL_TYPE_NULL;
  param.is_null = &param_null;
  unsigned long length = 0;
  my_bool is_null = 0, error = 0;
  MYSQL_BIND res;
  memset(&res, 0, sizeof res);
  res.buffer_type = MYSQL_TYPE_OBJECT;
  res.length = &length;
  res.is_null = &is_null;
  res.error = &error;
  auto lost = [&]() {
    unsigned int e = mysql_stmt_errno(stmt);
    if (e == 2006 || e == 2013)
      rm->is_connected = 0;
    return XAER_RMFAIL;
  };
  if (dv_xa_prepare_execute(rm->svchp, stmt, kXaRecover, sizeof kXaRecover - 1, &param) != XA_OK)
    return lost();
  if (mysql_stmt_bind_result(stmt, &res)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    mysql_stmt_free_result(stmt);
    return XAER_RMFAIL;
  }
  if (mysql_stmt_fetch(stmt) != MYSQL_DATA_TRUNCATED) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch result, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    rc = lost();
    mysql_stmt_free_result(stmt);
    return rc;
  }
  void *buf = length ? dvci_calloc(1, length, "MYSQL_BIND") : nullptr;
  if (buf == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to calloc ps result buffer, ret:%d", XAER_RMERR);
    mysql_stmt_free_result(stmt);
    return XAER_RMERR;
  }
  res.buffer = buf;
  res.buffer_length = length;
  if (mysql_stmt_fetch_column(stmt, &res, 0, 0) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch column, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    rc = XAER_RMFAIL;
  } else if (is_null) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch column, something error, ret:%d", XAER_RMERR);
    rc = XAER_RMERR;
  } else {
    const auto *head = static_cast<const st_mysql_complex_bind_object *>(buf);
    if (length < sizeof *head || head->header.buffer_type != MYSQL_TYPE_ARRAY) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "xa recovery returned from DV, is not valid, buffer_type:%d, ret:%d",
               length < sizeof *head ? -1 : (int)head->header.buffer_type, XAER_RMERR);
      rc = XAER_RMERR;
    } else {
      const auto *elems = static_cast<const st_mysql_complex_bind_object *>(head->header.buffer);
      long filled = 0;
      for (unsigned long i = 0; i < head->length && filled < count && elems != nullptr; ++i) {
        XID x;
        if (!xid_from_element(elems[i], x)) {
          DVCI_LOG(LOG_LEVEL_ERROR, "xa recovery: branch %lu does not fit an XID, skipped", i);
          continue;
        }
        xids[filled++] = x;
      }
      rc = (int)filled;
    }
  }
  dvci_free(buf);
  mysql_stmt_free_result(stmt);
  return rc;
}

// get_rm_instance(): the calling thread's RM context by DB name (the
// first RM without a name).  The output is left alone when there is none.
int get_rm_instance(text *dbname, OCISvcCtx **svchp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function get_rm_instance with paramdbname: %p, svchp:%p",
           (void *)dbname, (void *)svchp);
  ThreadControl *tc = my_thread();
  if (tc == nullptr || svchp == nullptr)
    return 0;
  for (size_t i = 0; i < tc->rm.records; ++i) {
    auto *rm = static_cast<DvXARM *>(dv_hash_element(&tc->rm, i));
    if (rm == nullptr)
      continue;
    if (dbname == nullptr || strcasecmp(rm->dv_xa_info.xa_db, (const char *)dbname) == 0) {
      *svchp = rm->svchp;
      return 0;
    }
  }
  return 0;
}

}  // namespace xa
}  // namespace dvoci

/* ---- exported ---- */

extern "C" {

int dv_session_init(DvXARM *rm, char *xa_info)
{
  if (rm == nullptr || xa_info == nullptr)
    return XAER_INVAL;
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::session_init(*rm, xa_info); });
}

void dv_xa_tc_hash_free(void *record)
{
  auto *rm = static_cast<DvXARM *>(record);
  if (rm == nullptr)
    return;
  if (rm->authp != nullptr) {
    // The session ends under the service context's mutex.
    if (rm->svchp != nullptr && rm->errhp != nullptr)
      dvoci::xa::step([&] {
        dvoci::HandleLock lock(rm->svchp);
        return dvoci::session_end(*rm->svchp, rm->errhp, *rm->authp);
      });
    dvoci::handle_free(rm->authp, OCI_HTYPE_SESSION);
    rm->authp = nullptr;
  }
  dvoci::xa::drop_handles(*rm);
  dvci_free(rm);
}

void global_dv_xa_hash_free(void *record)
{
  auto *tc = static_cast<dvoci::xa::ThreadControl *>(record);
  if (tc == nullptr)
    return;
  dv_hash_free(&tc->rm);
  dvci_free(tc);
}

const unsigned char *dv_xa_tc_hash_get_key(const void *rec, size_t *len)
{
  return dvoci::xa::rm_key(rec, len);
}

const unsigned char *global_dv_xa_hash_get_key(const void *rec, size_t *len)
{
  return dvoci::xa::thread_key(rec, len);
}

void printf_xid(XID *xid)
{
  if (xid == nullptr || !DVCI_LOG_ON(LOG_LEVEL_DEBUG))
    return;
  auto clamp = [](long n) { return n < 0 ? 0L : (n > 64 ? 64L : n); };
  long g = clamp(xid->gtrid_length), b = clamp(xid->bqual_length);
  static const char digits[] = "0123456789abcdef";
  std::string gh, bh;
  for (long i = 0; i < g; ++i) {
    unsigned char c = (unsigned char)xid->data[i];
    gh += digits[c >> 4];
    gh += digits[c & 15];
  }
  for (long i = 0; i < b; ++i) {
    unsigned char c = (unsigned char)xid->data[g + i];
    bh += digits[c >> 4];
    bh += digits[c & 15];
  }
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "input xid[formatId:%ld, gtid:%.*s, bqual:0x%s, gtrid_length:%ld,  gtid_buf:%s]",
           xid->formatID, (int)g, xid->data, bh.c_str(), xid->gtrid_length, gh.c_str());
}

int get_rm_instance(text *dbname, OCISvcCtx **svchp)
{
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::get_rm_instance(dbname, svchp); });
}

int dv_xa_open(char *xa_info, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::open(xa_info, rmid, flags); });
}

int dv_xa_close(char *xa_info, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::close(xa_info, rmid, flags); });
}

int dv_xa_start(XID *xid, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::start(xid, rmid, flags); });
}

int dv_xa_end(XID *xid, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::end(xid, rmid, flags); });
}

int dv_xa_rollback(XID *xid, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] {
    return dvoci::xa::one_arg_call("dv_xa_rollback", dvoci::xa::kXaRollback, xid, rmid, flags);
  });
}

int dv_xa_prepare(XID *xid, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] {
    return dvoci::xa::one_arg_call("dv_xa_prepare", dvoci::xa::kXaPrepare, xid, rmid, flags);
  });
}

int dv_xa_commit(XID *xid, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__, [&] { return dvoci::xa::commit(xid, rmid, flags); });
}

int dv_xa_recover(XID *xids, long count, int rmid, long flags)
{
  return dvoci::xa::guarded(__func__,
                            [&] { return dvoci::xa::recover(xids, count, rmid, flags); });
}

int dv_xa_forget(XID *, int rmid, long flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_forget with param, rmid: %d, flags: %ld", rmid,
           flags);
  return XAER_PROTO;
}

int dv_xa_complete(int *, int *, int rmid, long flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function dv_xa_complete with param, rmid: %d, flags: %ld",
           rmid, flags);
  return XAER_INVAL;
}

struct xa_switch_t xaosw = {
    "DV Oracle XA RM", 0, 0,
    dv_xa_open, dv_xa_close, dv_xa_start, dv_xa_end, dv_xa_rollback,
    dv_xa_prepare, dv_xa_commit, dv_xa_recover, dv_xa_forget, dv_xa_complete,
};

OCIEnv *xaoEnv(text *)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function xaoEnv");
  OCIEnv *env = __atomic_load_n(&dvoci::xa::envhp, __ATOMIC_ACQUIRE);
  DVCI_LOG(LOG_LEVEL_DEBUG, "return with evnhp %p", (void *)env);
  return env;
}

OCISvcCtx *xaoSvcCtx(text *dbname)
{
  OCISvcCtx *svc = nullptr;
  get_rm_instance(dbname, &svc);
  DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return with svchp %p", __func__, (void *)svc);
  return svc;
}

sword SQLEnvGet(void *rctx, OCIEnv **oeh)
{
  if (oeh == nullptr)
    return -1;
  *oeh = nullptr;
  sword rc = 0;
  if (rctx != nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "param rctx NOT NULL is not support, rctx:%p", rctx);
    rc = -1;
  } else if (OCIEnv *env = __atomic_load_n(&dvoci::xa::envhp, __ATOMIC_ACQUIRE)) {
    *oeh = env;
  } else {
    DVCISQLEnvSvcCtxGet(oeh, nullptr);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return oeh:%p, with status %d", __func__, (void *)*oeh,
           (int)rc);
  return rc;
}

sword SQLSvcCtxGet(void *rctx, text *dbname, sb4 dbnamelen, OCISvcCtx **svc)
{
  if (svc == nullptr)
    return -1;
  *svc = nullptr;
  sword rc = 0;
  if (rctx != nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "param rctx NOT NULL is not support, rctx:%p", rctx);
    rc = -1;
  } else if (dbnamelen < 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dbname length %d is negative, ret:%d", (int)dbnamelen, -1);
    rc = -1;
  } else if (dbname == nullptr || dbnamelen == 0) {
    if (g_sql_svc_ctx != nullptr)
      DVCISQLEnvSvcCtxGet(nullptr, svc);
    else
      get_rm_instance((text *)"", svc);
  } else {
    char *name = static_cast<char *>(dvci_malloc((size_t)dbnamelen + 1, "dbname_buff"));
    if (name == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to malloc, ret:%d", -1);
      rc = -1;
    } else {
      memcpy(name, dbname, (size_t)dbnamelen);
      name[dbnamelen] = '\0';
      get_rm_instance((text *)name, svc);
      dvci_free(name);
    }
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return *svc:%p with status %d", __func__, (void *)*svc,
           (int)rc);
  return rc;
}

}  // extern "C"
