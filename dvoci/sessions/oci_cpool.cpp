// Connection pools: create, reinitialise and destroy, logon and logoff
// through a pool, session get and release, and the pool's hooks.
//
// What a pool keeps (see oci_cpool.h for the states and locks): its name
// in the registry, owned copies of the connect string and credentials
// given at create, the counts of sessions and busy sessions, and the
// idle-session set of records by identity.  Passwords are never logged.
#include "sessions/oci_cpool.h"

#include <string.h>

#include <string>

#include "base/hashmap.h"
#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "sessions/oci_pool_common.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_pool_session.h"
#include "sessions/oci_session.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"

extern "C" {
OCICPoolMap dvci_cpool_map = {PTHREAD_MUTEX_INITIALIZER, nullptr};
OCICPoolMap *dvci_cpool_map_ptr = &dvci_cpool_map;
}

namespace dvoci {
namespace cpool {

namespace {

constexpr const char *kNoPool = "connection pool does not exist";

// Registry lookup; caller holds map_mtx.
OCICPool *lookup_locked(const char *name) noexcept
{
  return pool::registry_lookup<OCICPool>(dvci_cpool_map_ptr, name);
}

bool ensure_registry_map() noexcept { return pool::registry_ensure_map(dvci_cpool_map_ptr); }

using PoolRef = pool::PoolRef<OCICPool>;

// The registered pool of that name, pinned (registry locked for the
// lookup only).
PoolRef find(const char *name) noexcept
{
  HandleLock reg(&dvci_cpool_map_ptr->map_mtx, true);
  return pool::registry_find<OCICPool>(dvci_cpool_map_ptr, name);
}

bool alive(const OCICPool &p) noexcept
{
  return p.status == OCI_CPOOL_CREATED;
}

// The idle-session set as a set by identity: the map the handle was made
// with (keyed by text) is replaced while it is empty.
bool ensure_session_maps(OCICPool &p) noexcept
{
  if (p.idle_session_map != nullptr && !pool::is_identity_map(p.idle_session_map) &&
      p.idle_session_map->size == 0) {
    p.idle_session_map->clear(p.idle_session_map);
    p.idle_session_map = nullptr;
  }
  if (p.idle_session_map == nullptr)
    p.idle_session_map = pool::identity_map();
  if (p.active_session_map == nullptr)
    p.active_session_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  return p.idle_session_map != nullptr && p.active_session_map != nullptr;
}

bool idle_has(OCICPool &p, DvOCICPoolSession *rec) noexcept
{
  return p.idle_session_map != nullptr && p.idle_session_map->count(p.idle_session_map, rec) != 0;
}

void idle_remove(OCICPool &p, DvOCICPoolSession *rec) noexcept
{
  if (idle_has(p, rec))
    p.idle_session_map->remove(p.idle_session_map, rec);
}

// Frees every record of the idle-session set and the set itself; with
// close_connections the records' contexts lose their connections too.
// Lock: caller holds the pool's mtx.
void drop_idle_sessions(OCICPool &p, bool close_connections) noexcept
{
  HashMap_t *m = p.idle_session_map;
  if (m == nullptr)
    return;
  for (int i = 0; i < m->listsize; ++i) {
    list_entry_t *it, *tmp;
    le_for_each_safe(it, tmp, &m->entry[i])
    {
      hash_entry_t *e = le_owner(it, hash_entry_t, list);
      auto *rec = static_cast<DvOCICPoolSession *>(e->key);
      pool::record_untrack(rec);
      if (rec->svchp != nullptr) {
        if (rec->svchp->session_ptr == rec)
          rec->svchp->session_ptr = nullptr;
        if (close_connections)
          pool::close_connection(*rec->svchp);
      }
      dv_mutex_destroy(&rec->mtx);
      dvci_free(rec);
    }
  }
  m->clear(m);
  p.idle_session_map = nullptr;
}

// The pool is gone under a record: close the context's connection and
// mark the record destroyed.  Lock: caller holds the record's mtx.
sword pool_gone(DvOCICPoolSession &rec, OCIError *errhp) noexcept
{
  if (rec.svchp->mysql != nullptr) {
    pool::close_connection(*rec.svchp);
    rec.session_connection_destroyed = 1;
  }
  if (errhp != nullptr)
    dvci_error_ora(errhp, 24404, "%s", kNoPool);
  DVCI_LOG(LOG_LEVEL_ERROR, "DVOCICPoolHandleBeforeQuery meet connection pool does not exist");
  return OCI_ERROR;
}

// A connection-pool session for the shared hooks: busy takes it out of
// the idle-session set, idle puts it back; a vanished pool closes its
// connection (24404); a forgotten record leaves the set for good.
struct Kind {
  using Record = DvOCICPoolSession;
  using Pool = OCICPool;
  static constexpr const char *kHook = "DVOCICPoolHandle";
  static constexpr const char *kRec = "cpoolsp";
  static constexpr bool kIdleNeedsConnection = false;

  static OCISvcCtx *svc(Record &r) noexcept { return r.svchp; }
  static PoolRef find(const char *name) noexcept { return cpool::find(name); }
  static bool alive(const Pool &p) noexcept { return cpool::alive(p); }
  static void busy(Pool &p, Record &r) noexcept { idle_remove(p, &r); }
  static sword idle(Pool &p, Record &r) noexcept
  {
    if (idle_has(p, &r))
      return OCI_SUCCESS;
    if (p.idle_session_map != nullptr &&
        p.idle_session_map->put(p.idle_session_map, &r, r.svchp) == 0)
      return OCI_SUCCESS;
    DVCI_LOG(LOG_LEVEL_ERROR, "put cpool into idle_session_map:%p error",
             (void *)p.idle_session_map);
    return OCI_ERROR;
  }
  static sword gone(Record &r, OCIError *errhp) noexcept { return pool_gone(r, errhp); }
  static void touched(Record &) noexcept {}
  static void rested(Record &) noexcept {}
  static void left(Pool &p, Record &r) noexcept { idle_remove(p, &r); }
  static void forgotten(Record &r) noexcept { r.session_connection_destroyed = 1; }
};

// create()
//   OCIConnectionPoolCreate after the handle check.
sword create(OCIEnv *envhp, OCIError *errhp, OCICPool &p, OraText **poolName, sb4 *poolNameLen,
             const OraText *dblink, sb4 dblinkLen, ub4 connMin, ub4 connMax, ub4 connIncr,
             const OraText *poolUserName, sb4 poolUserLen, const OraText *poolPassword,
             sb4 poolPassLen, ub4 mode)
{
  (void)envhp;
  if (mode != DVCI_CPOOL_REINITIALIZE && p.status == OCI_CPOOL_CREATED)
    return dvci_error_ora(errhp, 24398, "connection pool already exists");
  if (connMax == 0 || connMin > connMax || connMax < connMin + connIncr)
    return dvci_error_ora(errhp, 24399, "invalid number of connections specified");
  if (connMin > 65535)
    return dvci_error_ora(errhp, 12537, "TNS:connection closed");
  if (mode != OCI_DEFAULT && mode != DVCI_CPOOL_REINITIALIZE)
    return dvci_error_ora(errhp, 24393, "invalid mode for creating connection pool");

  if (mode == DVCI_CPOOL_REINITIALIZE) {
    {
      HandleLock reg(&dvci_cpool_map_ptr->map_mtx, true);
      ensure_registry_map();
      if (lookup_locked(reinterpret_cast<const char *>(p.pool_name)) != &p ||
          p.status != OCI_CPOOL_CREATED)
        return dvci_error_ora(errhp, 24395, "cannot reinitialize non-existent pool");
    }
    dv_mutex_lock(&p.mtx);
    p.con_max = connMax;
    p.con_min = connMin;
    p.con_incr = connIncr;
    dv_mutex_unlock(&p.mtx);
    return OCI_SUCCESS;
  }

  dv_mutex_lock(&p.mtx);
  dv_mutex_lock(&dvci_cpool_map_ptr->map_mtx);
  MYSQL *test = nullptr;
  sword rc = OCI_SUCCESS;
  char host[DVCI_ADDR_TEXT_SIZE] = {0};
  char service[DVCI_ADDR_TEXT_SIZE] = {0};
  int port = 0;
  do {
    rc = DVOCICpoolInitAuthInfo(errhp, poolUserName, poolUserLen, &p.username);
    if (rc == OCI_SUCCESS)
      rc = DVOCICpoolInitAuthInfo(errhp, poolPassword, poolPassLen, &p.password);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIConnectionPoolCreate meet init poolUserName failed :%d",
               (int)rc);
      break;
    }
    rc = DVOCICpoolInitAuthInfo(errhp, dblink, dblinkLen, &p.dblink);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIConnectionPoolCreate meet init dblink failed :%d", (int)rc);
      break;
    }
    if (p.dblink == nullptr || getMysqlAddrFromOCIDbName(p.dblink, host, &port, service) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to get mysql addr from oci dbname");
      rc = dvci_error_ora(errhp, 12545,
                          "Connect failed because target host or object does not exist");
      break;
    }
    rc = refuse_missing_credentials(p.username, p.password, errhp);
    if (rc != OCI_SUCCESS)
      break;
    test = mysql_init(nullptr);
    if (test == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "inner session init error");
      rc = dvci_error_internal(errhp, "inner session init error");
      break;
    }
    if (mysql_real_connect(test, host, p.username ? p.username : "",
                           p.password ? p.password : "", service, static_cast<unsigned>(port),
                           nullptr, DVCI_CONNECT_FLAGS) == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "session connect error");
      rc = dvci_error_from_connect(errhp, test);
      break;
    }
    if (!ensure_registry_map()) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to put poolhp:%p to pool_map:%p", (void *)&p, nullptr);
      rc = dvci_error_internal(errhp, "fail to put poolhp:%p to pool_map", (void *)&p);
      break;
    }
    HashMap_t *m = dvci_cpool_map_ptr->oci_pool_map;
    while (p.pool_name_len == 0 || m->count(m, p.pool_name) != 0) {
      dv_mutex_unlock(&dvci_cpool_map_ptr->map_mtx);
      DVOCICpoolInitName(&p);
      dv_mutex_lock(&dvci_cpool_map_ptr->map_mtx);
    }
    if (!ensure_session_maps(p) || m->put(m, p.pool_name, &p) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to put poolhp:%p to pool_map:%p", (void *)&p, (void *)m);
      rc = dvci_error_internal(errhp, "fail to put poolhp:%p to pool_map", (void *)&p);
      break;
    }
    if (poolName != nullptr)
      *poolName = p.pool_name;
    if (poolNameLen != nullptr)
      *poolNameLen = static_cast<sb4>(p.pool_name_len);
    p.status = OCI_CPOOL_CREATED;
    p.con_max = connMax;
    p.con_min = connMin;
    p.con_incr = connIncr;
    p.pool_mode = mode;
  } while (false);
  dv_mutex_unlock(&dvci_cpool_map_ptr->map_mtx);
  dv_mutex_unlock(&p.mtx);
  if (test != nullptr)
    mysql_close(test);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "OCIConnectionPoolCreate cpool inited status:%d, poolname:%s, evnhp:%p, errhp:%p, "
           "poolhp:%p, connMin:%u, connMax:%u, connIncr:%u, dblink:%.*s",
           (int)p.status, reinterpret_cast<const char *>(p.pool_name), (void *)envhp,
           (void *)errhp, (void *)&p, connMin, connMax, connIncr,
           dblink ? (int)dblinkLen : 0, dblink ? reinterpret_cast<const char *>(dblink) : "");
  return rc;
}

// destroy()
//   OCIConnectionPoolDestroy after the handle check.
sword destroy(OCICPool &p, OCIError *errhp, ub4 mode)
{
  if (mode != OCI_DEFAULT)
    return dvci_error_ora(errhp, 24394, "invalid mode for destroying connection pool");
  dv_mutex_lock(&p.mtx);
  dv_mutex_lock(&dvci_cpool_map_ptr->map_mtx);
  sword rc = OCI_SUCCESS;
  HashMap_t *m = dvci_cpool_map_ptr->oci_pool_map;
  if (lookup_locked(reinterpret_cast<const char *>(p.pool_name)) != &p ||
      p.status == OCI_CPOOL_DESTROY) {
    rc = dvci_error_ora(errhp, 24404, "%s", kNoPool);
  } else if (p.cur_active_num != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIConnectionPoolDestroy error occured while trying to destroy the connection "
             "pool, active:%d",
             (int)p.cur_active_num);
    rc = dvci_error_ora(errhp, 24403, "error occured while trying to destroy the connection pool");
  } else {
    drop_idle_sessions(p, true);
    p.status = OCI_CPOOL_DESTROY;
    m->remove(m, p.pool_name);
    // The pool's credentials are not needed once it is gone.
    pool::wipe_text(&p.password);
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIConnectionPoolDestroy done destroy over");
  }
  dv_mutex_unlock(&dvci_cpool_map_ptr->map_mtx);
  dv_mutex_unlock(&p.mtx);
  return rc;
}

// logon()
//   DVOCICPoolLogon after the entry log; the registry is held from entry
//   until the pool is found.
sword logon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
            ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *poolname,
            ub4 poolname_len)
{
  PoolRef p;
  {
    HandleLock reg(&dvci_cpool_map_ptr->map_mtx, true);
    if (errhp == nullptr || svchp == nullptr) {
      if (errhp != nullptr)
        dvci_error_internal(errhp, "OCILogon error with OCI_INVALID_HANDLE");
      return OCI_INVALID_HANDLE;
    }
    if (!handle_is(envhp, OCI_HTYPE_ENV) || !handle_is(errhp, OCI_HTYPE_ERROR)) {
      dvci_error_internal(errhp, "OCILogon error with OCI_INVALID_HANDLE");
      return OCI_INVALID_HANDLE;
    }
    if (username == nullptr || password == nullptr)
      return dvci_error_ora(errhp, 1017, "invalid username/password; logon denied");
    if (poolname == nullptr && poolname_len != 0)
      return dvci_error_ora(errhp, 24310, "length specified for null connect string");
    char key[DVCI_POOL_NAME_SIZE];
    if (pool::name_key(poolname, poolname_len, key))
      p = pool::registry_find<OCICPool>(dvci_cpool_map_ptr, key);
    if (!p)
      return dvci_error_ora(errhp, 24392, "no connection pool to associate server handle");
  }
  // The place is taken under the pool's mtx; the logon runs without it
  // (a network logon, then attribute sets that take the new context's
  // mutex, which a pooled execute holds before it takes the pool's).
  std::string link;
  OraText name[sizeof p->pool_name];
  {
    HandleLock pool(&p->mtx, true);
    if (!alive(*p))  // destroyed since it was found
      return dvci_error_ora(errhp, 24392, "no connection pool to associate server handle");
    if (p->con_min == 0 && p->con_incr == 0)
      return dvci_error_ora(errhp, 3114, "not connected to Oracle");
    link = p->dblink ? p->dblink : "";
    memcpy(name, p->pool_name, sizeof name);
    ++p->cur_con_num;
  }
  OCISvcCtx *svc = nullptr;
  // The texts are the library's already (converted at the exported call).
  sword rc = session_logon(envhp, errhp, &svc, username, uname_len, password, passwd_len,
                           reinterpret_cast<const OraText *>(link.c_str()),
                           static_cast<ub4>(link.size()));
  DvOCICPoolSession *rec = nullptr;
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCICPoolLogon error to get one connection:%d", (int)rc);
  } else if (svc != nullptr) {
    // A context fresh from OCILogon has no pooled-session record yet.
    rec = static_cast<DvOCICPoolSession *>(
        dvci_malloc(sizeof(DvOCICPoolSession), "DvOCICPoolSession"));
    if (rec == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc");
      rc = dvci_error_internal(errhp, "fail to alloc(DvOCICPoolSession)");
    }
  }
  // The pool again: it may have been destroyed during the logon.
  bool gone = false;
  {
    HandleLock pool(&p->mtx, true);
    gone = !alive(*p);
    if ((rc != OCI_SUCCESS || gone) && p->cur_con_num > 0)
      --p->cur_con_num;  // the place is given back
  }
  if (svc != nullptr && (rc != OCI_SUCCESS || gone)) {
    // The logon is not handed out: its connection is closed and the
    // handles it made are freed.
    end_logon(*svc, errhp);
    svc = nullptr;
    if (rc == OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DVOCICPoolLogon: the pool was destroyed during the logon");
      rc = dvci_error_ora(errhp, 24392, "no connection pool to associate server handle");
    }
  }
  if (rc != OCI_SUCCESS || svc == nullptr) {
    // *svchp is left as it was.
    dvci_free(rec);
    return rc;
  }
  *svchp = svc;
  memset(rec, 0, sizeof *rec);
  rec->svchp = svc;
  memcpy(rec->poolname, name, sizeof rec->poolname);
  svc->session_ptr = rec;
  dv_mutex_init(&rec->mtx, nullptr);
  pool::record_track(rec);
  return rc;
}

// logoff()
//   DVOCICPoolLogoff after the checks: the session leaves the pool's
//   counts and the idle-session set and is marked destroyed.
sword logoff(OCISvcCtx &svc, OCIError *errhp)
{
  auto *rec = static_cast<DvOCICPoolSession *>(svc.session_ptr);
  if (!(svc.in_v32_mode & DVCI_SVC_CPOOL_LOGON) && !(svc.session_mode & DVCI_SVC_CPOOL_LOGON))
    return dvci_error_internal(errhp, "DVOCICPoolLogoff mode is not OCI_LOGON2_CPOOL");
  if (rec->poolname[0] == '\0')
    return dvci_error_internal(errhp, "DVOCIPoolLogoff cpoolsp/poolname is NULL");
  // The connection is closed: no statement may follow this record again.
  pool::record_untrack(rec);
  dv_mutex_lock(&rec->mtx);
  auto p = pool::lock_live<Kind>(*rec);
  if (!p) {
    dv_mutex_unlock(&rec->mtx);
    return dvci_error_ora(errhp, 24404, "%s", kNoPool);
  }
  if (p->cur_con_num > 0)
    --p->cur_con_num;
  if (rec->sesseion_connection_attached) {
    if (p->cur_active_num > 0)
      --p->cur_active_num;
    rec->sesseion_connection_attached = 0;
  }
  // A record logged off while idle leaves the set: the context's free
  // releases it, and a later destroy must not reach it.
  idle_remove(*p, rec);
  rec->session_connection_destroyed = 1;
  dv_mutex_unlock(&p->mtx);
  dv_mutex_unlock(&rec->mtx);
  return OCI_SUCCESS;
}

// session_get()
//   DVOCICPoolSessionGet after the entry log.
sword session_get(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, OCIAuthInfo *authhp,
                  OraText *poolName, ub4 poolName_len, ub4 mode)
{
  if (errhp == nullptr || svchp == nullptr || envhp == nullptr)
    return OCI_INVALID_HANDLE;
  if (poolName == nullptr || poolName_len == 0)
    return dvci_error_ora(errhp, 24416, "Invalid session Poolname was specified.");
  if (!(mode & DVCI_SVC_CPOOL_LOGON))
    return OCI_SUCCESS;
  char key[DVCI_POOL_NAME_SIZE];
  if (!pool::name_key(poolName, poolName_len, key) || lookup(key) == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCICPoolSessionGet meet session pool does not exist");
    return dvci_error_ora(errhp, 24416, "Invalid session Poolname was specified.");
  }
  const char *user = "";
  const char *pass = "";
  if (authhp != nullptr && authhp->username != nullptr) {
    user = authhp->username;
    pass = authhp->password ? authhp->password : "";
  }
  sword rc = DVOCICPoolLogon(envhp, errhp, svchp, reinterpret_cast<const OraText *>(user),
                             static_cast<ub4>(strlen(user)),
                             reinterpret_cast<const OraText *>(pass),
                             static_cast<ub4>(strlen(pass)), poolName, poolName_len);
  if (rc == OCI_SUCCESS && *svchp != nullptr) {
    (*svchp)->session_mode |= DVCI_SVC_CPOOL_LOGON;
    (*svchp)->status = OCI_SERVICE_LOGON;
  }
  return rc;
}

// session_release()
//   DVOCICPoolSessionRelease after the entry log: commit, close, log off.
//   Lock: caller holds the context's mtx (threaded).
sword session_release(OCISvcCtx *svchp, OCIError *errhp, bool drop)
{
  if (svchp == nullptr || errhp == nullptr || svchp->session_ptr == nullptr ||
      svchp->mysql == nullptr)
    return OCI_INVALID_HANDLE;
  if (!(svchp->session_mode & DVCI_SVC_CPOOL_LOGON))
    return OCI_SUCCESS;
  auto *rec = static_cast<DvOCICPoolSession *>(svchp->session_ptr);
  if (lookup(reinterpret_cast<const char *>(rec->poolname)) == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCICPoolSessionRelease meet session pool does not exist");
    return dvci_error_ora(errhp, 24416, "Invalid session Poolname was specified.");
  }
  const pool::Commit c =
      pool::commit_for_release(*svchp, errhp, "DVOCICPoolSessionRelease commit error");
  if (c == pool::Commit::Failed)
    return OCI_ERROR;
  // Committed, or the server dropped the connection: either way the
  // session leaves the pool (a lost one with its error reported).
  pool::close_connection(*svchp);
  sword rc = DVOCICPoolLogoff(svchp, errhp);
  if (rc == OCI_SUCCESS)
    svchp->status = OCI_SERVICE_LOGOFF;
  return c == pool::Commit::Lost && !drop ? OCI_ERROR : rc;
}

}  // namespace

OCICPool *lookup(const char *name) noexcept
{
  HandleLock reg(&dvci_cpool_map_ptr->map_mtx, true);
  return lookup_locked(name);
}

void forget_record(DvOCICPoolSession *rec) noexcept
{
  if (rec != nullptr)
    pool::forget<Kind>(*rec);
}

}  // namespace cpool
}  // namespace dvoci

/* ---- the hooks ---------------------------------------------------------------------- */

// DVOCICPoolHandleBeforeQuery()
//   Marks the session busy in its pool.  Returns: 0 (also for a record
//   already busy or destroyed); -1 for an invalid record (nothing
//   recorded) or when the pool is gone (24404, connection closed).
extern "C" sword DVOCICPoolHandleBeforeQuery(DvOCICPoolSession *rec, OCIError *errhp)
{
  return dvoci::pool::before_call<dvoci::cpool::Kind>(rec, errhp);
}

// DVOCICPoolHandleAfterQuery()
//   Marks the session idle again (into the idle-session set) unless the
//   connection reports an open transaction.  Returns: 0; -1 for an
//   invalid record, a failed insertion (no text) or a vanished pool
//   (24404, connection closed).
extern "C" sword DVOCICPoolHandleAfterQuery(DvOCICPoolSession *rec, OCIError *errhp)
{
  return dvoci::pool::after_call<dvoci::cpool::Kind>(rec, errhp);
}

/* ---- the calls ---------------------------------------------------------------------- */

extern "C" void DVOCICpoolInitName(OCICPool *poolhp)
{
  if (poolhp != nullptr)
    poolhp->pool_name_len = dvoci::pool::make_pool_name(poolhp->pool_name, "OCI:CP:xn");
}

extern "C" sword DVOCICpoolInitAuthInfo(OCIError *errhp, const OraText *text, sb4 len, char **dst)
{
  return dvoci::pool::copy_auth_text(errhp, text, len, dst, "DVOCICpoolInitAuthInfo");
}

// OCIConnectionPoolCreate()
//   Creates (mode 0) or reinitialises (0x111) a connection pool.  A create
//   checks the connect string and credentials with one test connection.
//   Returns: 0; -1 (24398, 24399, 12537, 24393, 24395, 12545, 602 or the
//   connect's error); -2.
extern "C" sword OCIConnectionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCICPool *poolhp,
                                         OraText **poolName, sb4 *poolNameLen,
                                         const OraText *dblink, sb4 dblinkLen, ub4 connMin,
                                         ub4 connMax, ub4 connIncr, const OraText *poolUserName,
                                         sb4 poolUserLen, const OraText *poolPassword,
                                         sb4 poolPassLen, ub4 mode)
{
  DVCI_API_CALL_TEXT(call, __func__,
                dvoci::Check(poolhp, OCI_HTYPE_CPOOL, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                "OCIConnectionPoolCreate create pool evnhp:%p, errhp:%p, poolhp:%p, connMin:%u, "
                "connMax:%u, connIncr:%u, dblink:%.*s",
                (void *)envhp, (void *)errhp, (void *)poolhp, connMin, connMax, connIncr,
                dblink ? (int)dblinkLen : 0, dblink ? reinterpret_cast<const char *>(dblink) : "");
  if (errhp == nullptr || poolhp == nullptr || envhp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIConnectionPoolCreate arguments is NULL, status:%d",
             OCI_INVALID_HANDLE);
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    return dvoci::pool::create_with_texts(
        errhp, *poolhp, poolName, poolNameLen, dblink, dblinkLen, poolUserName, poolUserLen,
        poolPassword, poolPassLen,
        [&](const OraText *link, sb4 link_len, const OraText *user, sb4 user_len,
            const OraText *pass, sb4 pass_len) {
          return dvoci::cpool::create(envhp, errhp, *poolhp, poolName, poolNameLen, link,
                                      link_len, connMin, connMax, connIncr, user, user_len, pass,
                                      pass_len, mode);
        });
  });
}

// OCIConnectionPoolDestroy()
//   Unregisters a pool without busy sessions and closes its idle ones.
//   Returns: 0; -1 (24394, 24404, 24403); -2.
extern "C" sword OCIConnectionPoolDestroy(OCICPool *poolhp, OCIError *errhp, ub4 mode)
{
  DVCI_API_CALL(call, __func__,
                dvoci::Check(poolhp, OCI_HTYPE_CPOOL, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                DVCI_CALL_ENTRY(__func__, poolhp));
  if (poolhp == nullptr || errhp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIConnectionPoolDestroy OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return dvoci::cpool::destroy(*poolhp, errhp, mode); });
}

extern "C" sword DVOCICPoolLogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                                 const OraText *username, ub4 uname_len, const OraText *password,
                                 ub4 passwd_len, const OraText *poolname, ub4 poolname_len)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function DVOCICPoolLogon with param envhp %p errhp %p svchp %p username %.*s "
           "poolname %.*s",
           (void *)envhp, (void *)errhp, (void *)svchp, username ? (int)uname_len : 0,
           username ? reinterpret_cast<const char *>(username) : "",
           poolname ? (int)poolname_len : 0,
           poolname ? reinterpret_cast<const char *>(poolname) : "");
  return dvoci::cpool::logon(envhp, errhp, svchp, username, uname_len, password, passwd_len,
                             poolname, poolname_len);
}

extern "C" sword DVOCICPoolLogoff(OCISvcCtx *svchp, OCIError *errhp)
{
  if (svchp == nullptr || errhp == nullptr || svchp->session_ptr == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCICPoolLogoff error with OCI_INVALID_HANDLE");
    if (errhp != nullptr)
      dvci_error_internal(errhp, "DVOCICPoolLogoff error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  return dvoci::cpool::logoff(*svchp, errhp);
}

extern "C" sword DVOCICPoolSessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                                      OCIAuthInfo *authhp, OraText *poolName, ub4 poolName_len,
                                      const OraText *, ub4, OraText **, ub4 *, boolean *,
                                      ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCICPoolSessionGet evnhp:%p, errhp:%p svchp:%p authhp:%p ",
           (void *)envhp, (void *)errhp, (void *)svchp, (void *)authhp);
  return dvoci::cpool::session_get(envhp, errhp, svchp, authhp, poolName, poolName_len, mode);
}

extern "C" sword DVOCICPoolSessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag,
                                          ub4 tag_len, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCICPoolSessionRelease svchp:%p errhp:%p tag:%p tag_len:%d mode:%d",
           (void *)svchp, (void *)errhp, (void *)tag, (int)tag_len, (int)mode);
  return dvoci::cpool::session_release(svchp, errhp, (mode & OCI_SESSRLS_DROPSESS) != 0);
}

extern "C" void DVOCICPoolForget(OCICPool *poolhp)
{
  if (!dvoci::handle_is(poolhp, OCI_HTYPE_CPOOL))
    return;
  dv_mutex_lock(&poolhp->mtx);
  dv_mutex_lock(&dvci_cpool_map_ptr->map_mtx);
  HashMap_t *m = dvci_cpool_map_ptr->oci_pool_map;
  if (m != nullptr && poolhp->pool_name_len != 0 &&
      m->get(m, poolhp->pool_name) == static_cast<void *>(poolhp))
    m->remove(m, poolhp->pool_name);
  poolhp->status = OCI_CPOOL_DESTROY;
  dv_mutex_unlock(&dvci_cpool_map_ptr->map_mtx);
  dv_mutex_unlock(&poolhp->mtx);
  // Logons, hooks and logoffs that found the pool before it left the
  // registry finish with it first.
  dvoci::pool::wait_unpinned(poolhp);
  dv_mutex_lock(&poolhp->mtx);
  dvoci::cpool::drop_idle_sessions(*poolhp, false);
  dv_mutex_unlock(&poolhp->mtx);
}

namespace {

// A connection pool the handle core frees leaves the registry first.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.cpool_forget = DVOCICPoolForget;
});

}  // namespace
