// Session pools: create, reinitialise and destroy, get and release
// (OCISessionGet and OCILogon2), the free list of pooled connections, the
// wait for room, and the pool's hooks.  States, get modes and locks: see
// oci_spool.h.  Passwords are never logged.
#include "sessions/oci_spool.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_pool_common.h"
#include "sessions/oci_pool_session.h"
#include "sessions/oci_session.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_time_utils.h"
#include "core/oci_utf16.h"

extern "C" {
OCISPoolMap dvci_spool_map = {PTHREAD_MUTEX_INITIALIZER, nullptr};
OCISPoolMap *dvci_spool_map_ptr = &dvci_spool_map;
}

namespace dvoci {
namespace spool {

namespace {

constexpr const char *kBadName = "Invalid session Poolname was specified.";

// Registry lookup; caller holds map_mtx.
OCISPool *lookup_locked(const char *name) noexcept
{
  return pool::registry_lookup<OCISPool>(dvci_spool_map_ptr, name);
}

using PoolRef = pool::PoolRef<OCISPool>;

// The registered pool of that name, pinned (registry locked for the
// lookup only).
PoolRef find(const char *name) noexcept
{
  HandleLock reg(&dvci_spool_map_ptr->map_mtx, true);
  return pool::registry_find<OCISPool>(dvci_spool_map_ptr, name);
}

bool alive(const OCISPool &p) noexcept
{
  return p.status == OCI_SPOOL_CREATED;
}

bool ensure_registry_map() noexcept { return pool::registry_ensure_map(dvci_spool_map_ptr); }

bool full(const OCISPool &p) noexcept
{
  return p.cur_con_num >= p.con_max;
}

list_entry_t *free_head(OCISPool &p) noexcept
{
  return &p.dvci_free_list->list;
}

// Puts a connection at the head of the free list.  Lock: pool's mtx.
void put_free(OCISPool &p, DvOCIConnection *c) noexcept
{
  c->last_used_time = time(nullptr);
  c->status = OCI_CONNETION_FREE;
  c->svchp->session_ptr = nullptr;
  le_add_after(free_head(p), &c->list);
  ++p.cur_free_num;
}

// The pool's bits leave a context when it goes back to the pool, so that
// its next holder may give it back the way it got it.
void clear_pool_bits(OCISvcCtx *svc) noexcept
{
  svc->session_mode &= ~DVCI_SVC_SPOOL_LOGON;
  svc->in_v32_mode &= ~DVCI_SVC_SPOOL_LOGON;
}

void free_record(DvOCISPoolSession *rec) noexcept
{
  pool::record_untrack(rec);
  dv_mutex_destroy(&rec->mtx);
  dvci_free(rec);
}

// Closes a pooled context's statement and connection; the context itself
// stays a child of its environment.
void close_context(OCISvcCtx &svc) noexcept
{
  if (svc.stmt != nullptr) {
    mysql_stmt_close(svc.stmt);
    svc.stmt = nullptr;
  }
  pool::close_connection(svc);
}

// detach()
//   A handed-out session given back to a pool that is gone (destroyed with
//   force): nothing can take its connection again, so it is closed; the
//   context leaves the pool for good (marked DVCI_SVC_POOL_LEFT: the caller
//   frees it once it has let go of it) and the pooled-connection record
//   and the session record are freed.  Returns: -1 with 24416.
//   Lock: caller holds the context's mtx (threaded).
sword detach(OCISvcCtx &svc, DvOCISPoolSession *rec, OCIError *errhp) noexcept
{
  DVCI_LOG(LOG_LEVEL_WARN, "svchp:%p leaves its vanished session pool", (void *)&svc);
  close_context(svc);
  svc.session_ptr = nullptr;
  clear_pool_bits(&svc);
  svc.in_v32_mode |= DVCI_SVC_POOL_LEFT;
  dvci_free(rec->conn);
  free_record(rec);
  return dvci_error_ora(errhp, 24416, "%s", kBadName);
}

// A session-pool session for the shared hooks: the pool only counts busy
// sessions; the connection keeps its last use and busy time; a vanished
// pool leaves the connection open (24416); a forgotten record frees its
// pooled-connection record and wakes a get waiting for room.
struct Kind {
  using Record = DvOCISPoolSession;
  using Pool = OCISPool;
  static constexpr const char *kHook = "DVOCISPoolHandle";
  static constexpr const char *kRec = "spoolsp";
  static constexpr bool kIdleNeedsConnection = true;

  static OCISvcCtx *svc(Record &r) noexcept
  {
    return r.conn != nullptr ? r.conn->svchp : nullptr;
  }
  static PoolRef find(const char *name) noexcept { return spool::find(name); }
  static bool alive(const Pool &p) noexcept { return spool::alive(p); }
  static void busy(Pool &, Record &) noexcept {}
  static sword idle(Pool &, Record &) noexcept { return OCI_SUCCESS; }
  static sword gone(Record &, OCIError *errhp) noexcept
  {
    if (errhp != nullptr)
      dvci_error_ora(errhp, 24416, "%s", kBadName);
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolHandleBeforeQuery meet session pool does not exist");
    return OCI_ERROR;
  }
  static void touched(Record &r) noexcept { r.conn->last_used_time = time(nullptr); }
  static void rested(Record &r) noexcept
  {
    const time_t now = time(nullptr);
    if (now > r.conn->last_used_time)
      r.conn->used_times += static_cast<ub4>(now - r.conn->last_used_time);
  }
  static void left(Pool &p, Record &) noexcept { dv_cond_signal(&p.free_list_cond); }
  static void forgotten(Record &r) noexcept
  {
    dvci_free(r.conn);
    r.conn = nullptr;
  }
};

// wait_for_room()
//   Waits by the pool's get mode while the pool is full.
//   Returns: false when the pool was destroyed during the wait.
//   Lock: caller holds the pool's mtx (released inside the wait).
bool wait_for_room(OCISPool &p) noexcept
{
  const ub1 mode = p.con_nowait;
  if (mode == DVCI_SPOOL_NOWAIT || mode == DVCI_SPOOL_FORCEGET)
    return true;
  if (mode == DVCI_SPOOL_TIMEDWAIT && p.con_wait_timeout_ms != 0) {
    const int64_t deadline =
        dvci_get_current_time_us() + static_cast<int64_t>(p.con_wait_timeout_ms) * 1000;
    for (int64_t now = dvci_get_current_time_us(); full(p) && now < deadline;
         now = dvci_get_current_time_us()) {
      dv_cond_timedwait_us(&p.free_list_cond, &p.mtx, static_cast<uint64_t>(deadline - now));
      if (p.status != OCI_SPOOL_CREATED)
        return false;
    }
    return true;
  }
  while (full(p)) {
    dv_cond_wait(&p.free_list_cond, &p.mtx);
    if (p.status != OCI_SPOOL_CREATED)
      return false;
  }
  return true;
}

struct Credentials {
  const OraText *user;
  ub4 user_len;
  const OraText *pass;
  ub4 pass_len;
};

Credentials pool_credentials(const OCISPool &p) noexcept
{
  const char *u = p.username ? p.username : "";
  const char *w = p.password ? p.password : "";
  return {reinterpret_cast<const OraText *>(u), static_cast<ub4>(strlen(u)),
          reinterpret_cast<const OraText *>(w), static_cast<ub4>(strlen(w))};
}

// A logon's credentials and connect string, copied under the pool's mtx
// so that the logon can run without it (a forced destroy wipes the pool's
// password meanwhile); wiped and freed with the object.
class LogonTexts
{
public:
  LogonTexts() noexcept = default;
  LogonTexts(const LogonTexts &) = delete;
  LogonTexts &operator=(const LogonTexts &) = delete;
  ~LogonTexts()
  {
    pool::wipe_text(&user_);
    pool::wipe_text(&pass_);
    pool::wipe_text(&link_);
  }

  // Returns: false when memory is short (602 recorded).
  bool copy(OCIError *errhp, const OraText *user, ub4 user_len, const OraText *pass,
            ub4 pass_len, const char *link) noexcept
  {
    const auto *l = reinterpret_cast<const OraText *>(link ? link : "");
    return copy_one(errhp, user, user_len, &user_) && copy_one(errhp, pass, pass_len, &pass_) &&
           copy_one(errhp, l, static_cast<ub4>(strlen(link ? link : "")), &link_);
  }
  const OraText *user() const noexcept { return text(user_); }
  const OraText *pass() const noexcept { return text(pass_); }
  const OraText *link() const noexcept { return text(link_); }
  ub4 user_len() const noexcept { return len(user_); }
  ub4 pass_len() const noexcept { return len(pass_); }
  ub4 link_len() const noexcept { return len(link_); }

private:
  static bool copy_one(OCIError *errhp, const OraText *t, ub4 n, char **dst) noexcept
  {
    return t == nullptr || n == 0 ||
           pool::copy_auth_text(errhp, t, static_cast<sb4>(n), dst, "DVOCISpoolInitAuthInfo") ==
               OCI_SUCCESS;
  }
  static const OraText *text(const char *t) noexcept
  {
    return reinterpret_cast<const OraText *>(t ? t : "");
  }
  static ub4 len(const char *t) noexcept { return t ? static_cast<ub4>(strlen(t)) : 0; }

  char *user_ = nullptr;
  char *pass_ = nullptr;
  char *link_ = nullptr;
};

// take()
//   The part both gets share, under the pool's mtx: refuse a destroyed
//   pool before anything is sent, wait for room, take a connection.
//   Returns: the record (0 or 1 in *rc), or NULL (-1 in *rc, its error
//   recorded).  warn_level: the level of the 24417 log line.
DvOCISPoolSession *take(OCISPool &p, OCIEnv *envhp, OCIError *errhp, const Credentials &cr,
                        int warn_level, const char *none_log, sword *rc) noexcept
{
  ub1 set_err = 0;
  DvOCISPoolSession *rec = nullptr;
  if (!alive(p) || !wait_for_room(p)) {
    *rc = dvci_error_ora(errhp, 24416, "%s", kBadName);
    return nullptr;
  }
  rec = GetDvOCISPoolSession(&p, envhp, errhp, cr.user, cr.user_len, cr.pass, cr.pass_len,
                             &set_err);
  if (rec == nullptr) {
    if (!set_err) {
      if (p.con_nowait == DVCI_SPOOL_TIMEDWAIT)
        dvci_error_ora(errhp, 24496, "OCISessionGet() timed out waiting for a free connection.");
      else
        dvci_error_ora(errhp, 24418, "Cannot open further sessions.");
    }
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", none_log);
    *rc = OCI_ERROR;
    return nullptr;
  }
  OCISvcCtx *svc = rec->conn->svchp;
  rec->conn->last_used_time = time(nullptr);
  if (p.pool_mode & DVCI_SPC_STMTCACHE)
    svc->use_stmt_cache = 1;
  *rc = OCI_SUCCESS;
  if (p.cur_con_num > p.con_max && p.con_nowait == DVCI_SPOOL_FORCEGET) {
    dvci_error_ora(errhp, 24417, "Session pool size has exceeded the maximum limit");
    DVCI_LOG(warn_level, "OCISessionGet 24417: Session pool size has exceeded the maximum limit");
    *rc = OCI_SUCCESS_WITH_INFO;
  }
  return rec;
}

// What give_back() did.
enum class GiveBack {
  Done,    // the connection is on the free list
  Gone,    // the pool was destroyed since it was found: nothing done
  Failed,  // ReleaseDvOCISPoolSession refused the record
};

// give_back()
//   The part release and logoff share, under the pool's mtx: the busy
//   count, the free list, the session count.  The connection is closed
//   (and logged on again at its next get) when it lay idle longer than the
//   pool's idle timeout before its get, or when the server has dropped it.
GiveBack give_back(OCISPool &p, DvOCISPoolSession *rec, OCISvcCtx &svc) noexcept
{
  dv_mutex_lock(&p.mtx);
  if (!alive(p)) {
    dv_mutex_unlock(&p.mtx);
    return GiveBack::Gone;
  }
  if (rec->sesseion_connection_attached) {
    if (p.cur_active_num > 0)
      --p.cur_active_num;
    rec->sesseion_connection_attached = 0;
  }
  if (svc.mysql != nullptr &&
      ((p.con_idle_timeout_s != 0 && rec->conn->idle_times > p.con_idle_timeout_s) ||
       pool::connection_lost(svc.mysql)))
    pool::close_connection(svc);
  GiveBack done = GiveBack::Failed;
  if (ReleaseDvOCISPoolSession(&p, rec) == OCI_SUCCESS) {
    if (p.cur_con_num > 0)
      --p.cur_con_num;
    dv_cond_signal(&p.free_list_cond);
    done = GiveBack::Done;
  }
  dv_mutex_unlock(&p.mtx);
  return done;
}

sword create(OCIEnv *envhp, OCIError *errhp, OCISPool &p, OraText **poolName, ub4 *poolNameLen,
             const OraText *connStr, ub4 connStrLen, ub4 sessMin, ub4 sessMax, ub4 sessIncr,
             OraText *userid, ub4 useridLen, OraText *password, ub4 passwordLen, ub4 mode)
{
  if (!(mode & DVCI_SPC_REINITIALIZE)) {
    if (connStr == nullptr || connStrLen == 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "24310: length specified for null connect string");
      return dvci_error_ora(errhp, 24310, "length specified for null connect string");
    }
    if (p.status == OCI_SPOOL_CREATED)
      return dvci_error_ora(errhp, 24411, "Session pool already exists.");
  } else if (p.status != OCI_SPOOL_CREATED) {
    DVCI_LOG(LOG_LEVEL_ERROR, "24412: Cannot reinitialize a non-existent pool");
    return dvci_error_ora(errhp, 24412, "Cannot reinitialize non-existent pool");
  }
  // An increment of 0 is allowed: the pool then grows one session at a
  // time.  The sum is taken in 64 bits so that a huge increment cannot
  // wrap past the maximum.
  auto homogeneous_too_many = [&](ub4 pool_mode) {
    return (pool_mode & DVCI_SPC_HOMOGENEOUS) &&
           static_cast<unsigned long long>(sessMin) + sessIncr > sessMax;
  };
  if (sessMax == 0 || homogeneous_too_many(mode))
    return dvci_error_ora(errhp, 24413, "Invalid number of sessions specified");

  if (mode & DVCI_SPC_REINITIALIZE) {
    {
      HandleLock reg(&dvci_spool_map_ptr->map_mtx, true);
      ensure_registry_map();
      if (lookup_locked(reinterpret_cast<const char *>(p.pool_name)) != &p ||
          p.status != OCI_SPOOL_CREATED)
        return dvci_error_ora(errhp, 24416, "%s", kBadName);
    }
    if (homogeneous_too_many(p.pool_mode))
      return dvci_error_ora(errhp, 24413, "Invalid number of sessions specified");
    dv_mutex_lock(&p.mtx);
    p.con_max = sessMax;
    p.con_min = sessMin;
    p.con_incr = sessIncr;
    dv_mutex_unlock(&p.mtx);
    return OCI_SUCCESS;
  }

  dv_mutex_lock(&p.mtx);
  dv_mutex_lock(&dvci_spool_map_ptr->map_mtx);
  sword rc = OCI_SUCCESS;
  do {
    rc = DVOCISpoolInitAuthInfo(errhp, userid, static_cast<sb4>(useridLen), &p.username);
    if (rc == OCI_SUCCESS)
      rc = DVOCISpoolInitAuthInfo(errhp, password, static_cast<sb4>(passwordLen), &p.password);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionPoolCreate meet init poolUserName failed :%d",
               (int)rc);
      break;
    }
    rc = DVOCISpoolInitAuthInfo(errhp, connStr, static_cast<sb4>(connStrLen), &p.dblink);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIConnectionPoolCreate meet init dblink failed :%d", (int)rc);
      break;
    }
    if (!ensure_registry_map()) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to put poolhp:%p to pool_map:%p", (void *)&p, nullptr);
      rc = dvci_error_internal(errhp, "fail to put poolhp:%p to pool_map", (void *)&p);
      break;
    }
    HashMap_t *m = dvci_spool_map_ptr->oci_pool_map;
    while (p.pool_name_len == 0 || m->count(m, p.pool_name) != 0) {
      dv_mutex_unlock(&dvci_spool_map_ptr->map_mtx);
      DVOCISpoolInitName(&p);
      dv_mutex_lock(&dvci_spool_map_ptr->map_mtx);
    }
    if (m->put(m, p.pool_name, &p) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to put poolhp:%p to pool_map:%p", (void *)&p, (void *)m);
      rc = dvci_error_internal(errhp, "fail to put poolhp:%p to pool_map", (void *)&p);
      break;
    }
    if (poolName != nullptr)
      *poolName = p.pool_name;
    if (poolNameLen != nullptr)
      *poolNameLen = p.pool_name_len;
    p.status = OCI_SPOOL_CREATED;
    p.con_max = sessMax;
    p.con_min = sessMin;
    p.con_incr = sessIncr;
    p.pool_mode = mode;
  } while (false);
  dv_mutex_unlock(&dvci_spool_map_ptr->map_mtx);
  dv_mutex_unlock(&p.mtx);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "OCISessionPoolCreate cpool inited status:%d, poolname:%s, evnhp:%p, errhp:%p, "
           "poolhp:%p, sessMin:%u, sessMax:%u, sessIncr:%u, connStr:%.*s",
           (int)p.status, reinterpret_cast<const char *>(p.pool_name), (void *)envhp,
           (void *)errhp, (void *)&p, sessMin, sessMax, sessIncr, connStr ? (int)connStrLen : 0,
           connStr ? reinterpret_cast<const char *>(connStr) : "");
  return rc;
}

// Takes every free connection off the free list.  With `closed` each
// connection is closed and moved onto that ring, for free_closed() once
// the caller has let go of the pool; without, only the records are freed
// (their contexts stay with their environment).  Lock: pool's mtx.
void drop_free_connections(OCISPool &p, list_entry_t *closed) noexcept
{
  list_entry_t *it, *tmp;
  le_for_each_safe(it, tmp, free_head(p))
  {
    DvOCIConnection *c = le_owner(it, DvOCIConnection, list);
    le_del(it);
    if (closed != nullptr && c->svchp != nullptr) {
      close_context(*c->svchp);
      le_add_before(closed, it);
    } else {
      dvci_free(c);
    }
  }
  p.cur_free_num = 0;
}

// Frees the connections set aside on the ring `closed`: each context with
// the server and session handles its logon made, then the record.
// Lock: none on the pool (freeing a context takes its mutex, which a
// release still finishing on it holds while it waits for the pool's).
void free_closed(list_entry_t *closed) noexcept
{
  list_entry_t *it, *tmp;
  le_for_each_safe(it, tmp, closed)
  {
    DvOCIConnection *c = le_owner(it, DvOCIConnection, list);
    le_del(it);
    release_logon(*c->svchp);
    dvci_free(c);
  }
}

// drop_connection()
//   A connection taken for a get whose pool was destroyed meanwhile:
//   nothing can take it back, so it is closed and freed with its context.
//   Lock: caller holds the pool's mtx; it is let go while the context is
//   freed and held again on return.
void drop_connection(OCISPool &p, DvOCIConnection *c) noexcept
{
  list_entry_t closed;
  le_init(&closed, 0);
  le_init(&c->list, 0);
  if (c->svchp != nullptr) {
    close_context(*c->svchp);
    le_add_before(&closed, &c->list);
  } else {
    dvci_free(c);
  }
  dv_mutex_unlock(&p.mtx);
  free_closed(&closed);
  dv_mutex_lock(&p.mtx);
}

sword destroy(OCISPool &p, OCIError *errhp, ub4 mode)
{
  list_entry_t closed;
  le_init(&closed, 0);
  dv_mutex_lock(&p.mtx);
  dv_mutex_lock(&dvci_spool_map_ptr->map_mtx);
  sword rc = OCI_SUCCESS;
  if (lookup_locked(reinterpret_cast<const char *>(p.pool_name)) != &p ||
      p.status == OCI_SPOOL_DESTROY) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionPoolDestroy meet session pool does not exist");
    rc = dvci_error_ora(errhp, 24416, "%s", kBadName);
  } else if (mode != DVCI_SPD_FORCE && (p.cur_active_num != 0 || p.cur_con_num != 0)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionPoolDestroy error occured(%d,%d)", (int)p.cur_active_num,
             (int)p.cur_con_num);
    rc = dvci_error_ora(errhp, 24422, "error occurred while trying to destroy the Session Pool");
  } else if (p.dvci_free_list == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "CloseDvOCISPoolSession dvci_free_list/dvci_active_list is null");
    rc = dvci_error_internal(errhp, "OCISessionPoolDestroy call CloseDvOCISPoolSession error");
  } else {
    drop_free_connections(p, &closed);
    HashMap_t *m = dvci_spool_map_ptr->oci_pool_map;
    m->remove(m, p.pool_name);
    p.status = OCI_SPOOL_DESTROY;
    pool::wipe_text(&p.password);
    // Gets still waiting (forced destroy) give up instead of waiting forever.
    dv_cond_broadcast(&p.free_list_cond);
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCISessionPoolDestroy done destroy over");
  }
  dv_mutex_unlock(&dvci_spool_map_ptr->map_mtx);
  dv_mutex_unlock(&p.mtx);
  // The pool's connections are its own: nothing can take them again.
  free_closed(&closed);
  return rc;
}

sword session_get(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, OCIAuthInfo *authhp,
                  OraText *poolName, ub4 poolName_len, ub4 mode)
{
  if (errhp == nullptr || svchp == nullptr || envhp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolSessionGet OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  if (poolName == nullptr || poolName_len == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolSessionGet poolName/poolName_len is null");
    return dvci_error_ora(errhp, 24416, "%s", kBadName);
  }
  if (!(mode & DVCI_SVC_SPOOL_LOGON))
    return OCI_SUCCESS;
  char key[DVCI_POOL_NAME_SIZE];
  PoolRef p;
  if (pool::name_key(poolName, poolName_len, key))
    p = find(key);
  if (!p) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolSessionGet meet session pool does not exist");
    return dvci_error_ora(errhp, 24416, "%s", kBadName);
  }
  dv_mutex_lock(&p->mtx);
  Credentials cr = pool_credentials(*p);
  if (authhp != nullptr && authhp->username != nullptr &&
      !(p->pool_mode & DVCI_SPC_HOMOGENEOUS)) {
    const char *w = authhp->password ? authhp->password : "";
    cr = {reinterpret_cast<const OraText *>(authhp->username),
          static_cast<ub4>(strlen(authhp->username)), reinterpret_cast<const OraText *>(w),
          static_cast<ub4>(strlen(w))};
  }
  sword rc = OCI_SUCCESS;
  DvOCISPoolSession *rec = take(*p, envhp, errhp, cr, LOG_LEVEL_ERROR,
                                "DVOCISPoolSessionGet call GetDvOCISPoolSession is null", &rc);
  if (rec != nullptr) {
    OCISvcCtx *svc = rec->conn->svchp;
    svc->session_mode |= DVCI_SVC_SPOOL_LOGON;
    svc->status = OCI_SERVICE_LOGON;
    *svchp = svc;
  }
  dv_mutex_unlock(&p->mtx);
  return rc;
}

sword logon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
            ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *poolname,
            ub4 poolname_len)
{
  PoolRef p;
  {
    HandleLock reg(&dvci_spool_map_ptr->map_mtx, true);
    if (errhp == nullptr || svchp == nullptr || envhp == nullptr ||
        !handle_is(envhp, OCI_HTYPE_ENV) || !handle_is(errhp, OCI_HTYPE_ERROR)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILogon error with OCI_INVALID_HANDLE");
      return OCI_INVALID_HANDLE;
    }
    char key[DVCI_POOL_NAME_SIZE];
    if (pool::name_key(poolname, poolname_len, key))
      p = pool::registry_find<OCISPool>(dvci_spool_map_ptr, key);
    if (!p) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolLogon meet length specified for null connect string");
      return dvci_error_ora(errhp, 24416, "%s", kBadName);
    }
  }
  dv_mutex_lock(&p->mtx);
  Credentials cr = pool_credentials(*p);
  if (username != nullptr && uname_len != 0 && username[0] != '\0' &&
      !(p->pool_mode & DVCI_SPC_HOMOGENEOUS))
    cr = {username, uname_len, password ? password : reinterpret_cast<const OraText *>(""),
          password ? passwd_len : 0};
  sword rc = OCI_SUCCESS;
  DvOCISPoolSession *rec = take(*p, envhp, errhp, cr, LOG_LEVEL_WARN,
                                "OCISessionGet call GetDvOCISPoolSession is null", &rc);
  if (rec != nullptr) {
    OCISvcCtx *svc = rec->conn->svchp;
    svc->in_v32_mode |= DVCI_SVC_SPOOL_LOGON;
    *svchp = svc;
  }
  dv_mutex_unlock(&p->mtx);
  return rc;
}

// release()
//   DVOCISPoolSessionRelease after the checks (commit first) and
//   DVOCISPoolLogoff (no commit).  A session whose pool is gone loses its
//   connection (24416).  A session whose connection the server dropped
//   goes back closed: its place is free and its next get logs on again;
//   the caller still sees the lost connection unless it asked for the
//   session to be dropped (drop).  Lock: caller holds the context's mtx.
sword release(OCISvcCtx &svc, OCIError *errhp, bool commit, bool drop)
{
  auto *rec = static_cast<DvOCISPoolSession *>(svc.session_ptr);
  const char *gone_log = commit ? "DVOCISPoolSessionRelease meet session pool does not exist"
                                : "OCILogoff meet session pool does not exist";
  PoolRef p = find(reinterpret_cast<const char *>(rec->poolname));
  if (!p) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", gone_log);
    return detach(svc, rec, errhp);
  }
  const pool::Commit c =
      commit ? pool::commit_for_release(svc, errhp, "DVOCISPoolSessionRelease commit error")
             : pool::Commit::Done;
  if (c == pool::Commit::Failed)
    return OCI_ERROR;
  switch (give_back(*p, rec, svc)) {
  case GiveBack::Gone:
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", gone_log);
    return detach(svc, rec, errhp);
  case GiveBack::Failed:
    if (commit) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolSessionRelease ReleaseDvOCISPoolSession error");
      return dvci_error_internal(errhp, "DVOCISPoolSessionRelease ReleaseDvOCISPoolSession error");
    }
    DVCI_LOG(LOG_LEVEL_ERROR, "ReleaseDvOCISPoolSession error");
    return OCI_ERROR;
  case GiveBack::Done:
    break;
  }
  if (commit)
    svc.status = OCI_SERVICE_LOGOFF;
  return c == pool::Commit::Lost && !drop ? OCI_ERROR : OCI_SUCCESS;
}

}  // namespace

OCISPool *lookup(const char *name) noexcept
{
  HandleLock reg(&dvci_spool_map_ptr->map_mtx, true);
  return lookup_locked(name);
}

long force_reconnect() noexcept
{
  static const long value = [] {
    const char *v = getenv("DVCI_SPOOL_FORCE_RECONNECT");
    return v != nullptr ? strtol(v, nullptr, 10) : 0L;
  }();
  return value;
}

void forget_record(DvOCISPoolSession *rec) noexcept
{
  if (rec != nullptr && rec->conn != nullptr)
    pool::forget<Kind>(*rec);
}

}  // namespace spool
}  // namespace dvoci

/* ---- the free list ------------------------------------------------------------------ */

extern "C" DvOCISPoolSession *GetDvOCISPoolSession(OCISPool *poolhp, OCIEnv *envhp,
                                                   OCIError *errhp, const OraText *username,
                                                   ub4 uname_len, const OraText *password,
                                                   ub4 passwd_len, ub1 *set_err)
{
  using dvoci::spool::put_free;
  OCISPool &p = *poolhp;
  if (p.dvci_free_list == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "GetDvOCISPoolSession dvci_free_list/dvci_active_list is null");
    return nullptr;
  }
  if (!dvoci::spool::alive(p)) {
    *set_err = 1;
    DVCI_LOG(LOG_LEVEL_ERROR, "GetDvOCISPoolSession meet session pool does not exist");
    dvci_error_ora(errhp, 24416, "%s", dvoci::spool::kBadName);
    return nullptr;
  }
  if (dvoci::spool::full(p) && p.con_nowait != DVCI_SPOOL_FORCEGET) {
    DVCI_LOG(LOG_LEVEL_ERROR, "GetDvOCISPoolSession cur_con_num >= con_max");
    return nullptr;
  }
  // The place is taken now; a logon runs without the pool's mtx.
  ++p.cur_con_num;
  DvOCIConnection *c = nullptr;
  if (p.cur_free_num != 0) {
    c = le_owner(dvoci::spool::free_head(p)->next, DvOCIConnection, list);
    le_del(&c->list);
    --p.cur_free_num;
  }
  const long force = dvoci::spool::force_reconnect();
  const bool fresh = c == nullptr;
  bool logon = fresh || c->svchp->mysql == nullptr || (force != 0 && c->used_count >= 1);
  dvoci::spool::LogonTexts texts;
  if (logon && !texts.copy(errhp, username, uname_len, password, passwd_len, p.dblink)) {
    *set_err = 1;
    --p.cur_con_num;
    if (c != nullptr)
      put_free(p, c);
    return nullptr;
  }
  dv_mutex_unlock(&p.mtx);

  bool ok = true;
  if (fresh) {
    c = static_cast<DvOCIConnection *>(dvci_calloc(1, sizeof(DvOCIConnection), "DvOCIConnection"));
    if (c == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "GetDvOCISPoolSession dvci_calloc is null");
      ok = false;
    } else if (dvoci::session_logon(envhp, errhp, &c->svchp, texts.user(), texts.user_len(),
                                    texts.pass(), texts.pass_len(), texts.link(),
                                    texts.link_len()) != OCI_SUCCESS ||
               c->svchp == nullptr) {
      *set_err = 1;
      DVCI_LOG(LOG_LEVEL_ERROR, "GetDvOCISPoolSession OCILogon error");
      dvci_free(c);
      c = nullptr;
      ok = false;
    } else {
      c->created_time = time(nullptr);
      le_init(&c->list, 0);
    }
  } else {
    OCISvcCtx *svc = c->svchp;
    // The previous holder gives the context back while holding its mutex
    // and still writes to it after the connection is on the free list:
    // wait until it has let go before handing the context out again.
    if (dvoci::threaded(svc)) {
      dv_mutex_lock(&svc->mtx);
      dv_mutex_unlock(&svc->mtx);
    }
    if (logon) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "connect reconnect...(%p,%p,%p)", (void *)&p, (void *)c,
               (void *)svc);
      OCISession *usr = svc->p_session;
      if (errhp == nullptr || !dvoci::handle_is(usr, OCI_HTYPE_SESSION) ||
          dvoci::session_begin(*svc, errhp, *usr, OCI_DEFAULT) != OCI_SUCCESS) {
        *set_err = 1;
        DVCI_LOG(LOG_LEVEL_ERROR, "DVCI_SPOOL_FORCE_RECONNECT set 1");
        ok = false;
      } else {
        c->created_time = time(nullptr);
      }
    }
  }

  dv_mutex_lock(&p.mtx);
  DvOCISPoolSession *rec = nullptr;
  if (ok && !dvoci::spool::alive(p)) {
    // Destroyed during the logon: the connection is nobody's now.
    *set_err = 1;
    DVCI_LOG(LOG_LEVEL_ERROR, "GetDvOCISPoolSession meet session pool does not exist");
    dvci_error_ora(errhp, 24416, "%s", dvoci::spool::kBadName);
    dvoci::spool::drop_connection(p, c);
    c = nullptr;
    ok = false;
  }
  if (ok) {
    rec = static_cast<DvOCISPoolSession *>(
        dvci_calloc(1, sizeof(DvOCISPoolSession), "DvOCISPoolSession"));
    if (rec == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DvOCISPoolSession dvci_calloc error");
      ok = false;
    }
  }
  if (!ok) {
    // The place is free again; a connection taken from the free list
    // goes back to it (closed, when its pool is gone).
    --p.cur_con_num;
    if (c != nullptr) {
      if (dvoci::spool::alive(p)) {
        put_free(p, c);
      } else {
        dvoci::spool::drop_connection(p, c);
      }
    }
    dv_cond_signal(&p.free_list_cond);
    return nullptr;
  }
  OCISvcCtx *svc = c->svchp;
  if (logon)
    c->last_used_time = c->created_time;
  ++c->used_count;
  const time_t now = time(nullptr);
  c->idle_times = now > c->last_used_time ? static_cast<ub4>(now - c->last_used_time) : 0;
  c->status = OCI_CONNETION_ACTIVE;
  svc->session_ptr = rec;
  memcpy(rec->poolname, p.pool_name, sizeof rec->poolname);
  rec->conn = c;
  dv_mutex_init(&rec->mtx, nullptr);
  dvoci::pool::record_track(rec);
  DVCI_LOG(LOG_LEVEL_DEBUG, "get connect ...(%p,%p,%p)", (void *)&p, (void *)c, (void *)svc);
  return rec;
}

extern "C" sword ReleaseDvOCISPoolSession(OCISPool *poolhp, DvOCISPoolSession *sess)
{
  if (poolhp == nullptr || sess == nullptr || poolhp->dvci_free_list == nullptr ||
      sess->conn == nullptr || sess->conn->svchp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "ReleaseDvOCISPoolSession poolhp/sess/dvci_free_list/dvci_active_list is null");
    return OCI_ERROR;
  }
  DvOCIConnection *c = sess->conn;
  DVCI_LOG(LOG_LEVEL_DEBUG, "put connect ...(%p,%p,%p)", (void *)poolhp, (void *)c,
           (void *)c->svchp);
  dvoci::spool::clear_pool_bits(c->svchp);
  dvoci::spool::put_free(*poolhp, c);
  dvoci::spool::free_record(sess);
  return OCI_SUCCESS;
}

/* ---- the hooks ---------------------------------------------------------------------- */

// DVOCISPoolHandleBeforeQuery()
//   Marks the session busy.  Returns: 0; -1 for an invalid record or a
//   pool that is gone (24416; the connection is kept).
extern "C" sword DVOCISPoolHandleBeforeQuery(DvOCISPoolSession *rec, OCIError *errhp)
{
  return dvoci::pool::before_call<dvoci::spool::Kind>(rec, errhp);
}

// DVOCISPoolHandleAfterQuery()
//   Marks the session idle unless a transaction is open, and adds the
//   busy time to the connection's used_times.  Returns: 0; -1 for an
//   invalid record or a pool that is gone (24416).
extern "C" sword DVOCISPoolHandleAfterQuery(DvOCISPoolSession *rec, OCIError *errhp)
{
  return dvoci::pool::after_call<dvoci::spool::Kind>(rec, errhp);
}

/* ---- the calls ---------------------------------------------------------------------- */

extern "C" void DVOCISpoolInitName(OCISPool *poolhp)
{
  if (poolhp != nullptr)
    poolhp->pool_name_len = dvoci::pool::make_pool_name(poolhp->pool_name, "OCI:SP:xn");
}

extern "C" sword DVOCISpoolInitAuthInfo(OCIError *errhp, const OraText *text, sb4 len, char **dst)
{
  return dvoci::pool::copy_auth_text(errhp, text, len, dst, "DVOCISpoolInitAuthInfo");
}

// OCISessionPoolCreate()
//   Creates a session pool (no connection is opened), or with mode bit 0x1
//   changes the numbers of a created one.  Returns: 0; -1 (24310, 24411,
//   24412, 24413, 24416, 602); -2.
extern "C" sword OCISessionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCISPool *poolhp,
                                      OraText **poolName, ub4 *poolNameLen,
                                      const OraText *connStr, ub4 connStrLen, ub4 sessMin,
                                      ub4 sessMax, ub4 sessIncr, OraText *userid, ub4 useridLen,
                                      OraText *password, ub4 passwordLen, ub4 mode)
{
  DVCI_API_CALL_TEXT(call, __func__,
                dvoci::Check(poolhp, OCI_HTYPE_SPOOL, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                "OCISessionPoolCreate create pool evnhp:%p, errhp:%p, poolhp:%p, sessMin:%u, "
                "sessMax:%u, sessIncr:%u, connStr:%.*s, mode:%d",
                (void *)envhp, (void *)errhp, (void *)poolhp, sessMin, sessMax, sessIncr,
                connStr ? (int)connStrLen : 0, connStr ? reinterpret_cast<const char *>(connStr) : "",
                (int)mode);
  if (errhp == nullptr || poolhp == nullptr || envhp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionPoolCreate arguments is NULL, status:%d",
             OCI_INVALID_HANDLE);
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    return dvoci::pool::create_with_texts(
        errhp, *poolhp, poolName, poolNameLen, connStr, connStrLen,
        const_cast<const OraText *>(userid), useridLen, const_cast<const OraText *>(password),
        passwordLen,
        [&](const OraText *link, ub4 link_len, const OraText *user, ub4 user_len,
            const OraText *pass, ub4 pass_len) {
          return dvoci::spool::create(envhp, errhp, *poolhp, poolName, poolNameLen, link,
                                      link_len, sessMin, sessMax, sessIncr,
                                      const_cast<OraText *>(user), user_len,
                                      const_cast<OraText *>(pass), pass_len, mode);
        });
  });
}

// OCISessionPoolDestroy()
//   Closes the free connections and unregisters the pool; without force
//   (mode 1) only when no session is handed out.  Returns: 0; -1 (24416,
//   24422, 602); -2.
extern "C" sword OCISessionPoolDestroy(OCISPool *poolhp, OCIError *errhp, ub4 mode)
{
  DVCI_API_CALL_TEXT(call, __func__,
                dvoci::Check(poolhp, OCI_HTYPE_SPOOL, errhp, dvoci::ErrHp::Required, dvoci::Lock::None),
                "OCISessionPoolDestroy spoolhp:%p, errhp:%p, mode:%d", (void *)poolhp,
                (void *)errhp, (int)mode);
  if (poolhp == nullptr || errhp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionPoolDestroy OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return dvoci::spool::destroy(*poolhp, errhp, mode); });
}

extern "C" sword DVOCISPoolLogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                                 const OraText *username, ub4 uname_len, const OraText *password,
                                 ub4 passwd_len, const OraText *poolname, ub4 poolname_len)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "DVOCISPoolLogon evnhp:%p errhp:%p svchpp:%p username:%p password:%p poolname:%p",
           (void *)envhp, (void *)errhp, (void *)svchp, (const void *)username,
           (const void *)password, (const void *)poolname);
  return dvoci::spool::logon(envhp, errhp, svchp, username, uname_len, password, passwd_len,
                             poolname, poolname_len);
}

extern "C" sword DVOCISPoolLogoff(OCISvcCtx *svchp, OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function DVOCISPoolLogoff with param svchp %p errhp %p",
           (void *)svchp, (void *)errhp);
  if (svchp == nullptr || errhp == nullptr || svchp->session_ptr == nullptr ||
      static_cast<DvOCISPoolSession *>(svchp->session_ptr)->conn == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolLogoff error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  if (!(svchp->in_v32_mode & DVCI_SVC_SPOOL_LOGON))
    return dvci_error_internal(errhp, "DVOCISPoolLogoff mode is not OCI_LOGON2_SPOOL");
  if (static_cast<DvOCISPoolSession *>(svchp->session_ptr)->poolname[0] == '\0') {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolLogoff cpoolsp/poolname is NULL");
    return dvci_error_ora(errhp, 24416, "%s", dvoci::spool::kBadName);
  }
  return dvoci::spool::release(*svchp, errhp, false, false);
}

extern "C" sword DVOCISPoolSessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp,
                                      OCIAuthInfo *authhp, OraText *poolName, ub4 poolName_len,
                                      const OraText *, ub4, OraText **, ub4 *, boolean *,
                                      ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCISPoolSessionGet evnhp:%p, errhp:%p svchp:%p authhp:%p",
           (void *)envhp, (void *)errhp, (void *)svchp, (void *)authhp);
  return dvoci::spool::session_get(envhp, errhp, svchp, authhp, poolName, poolName_len, mode);
}

extern "C" sword DVOCISPoolSessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag,
                                          ub4 tag_len, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCISPoolSessionRelease svchp:%p errhp:%p tag:%p tag_len:%d mode:%d",
           (void *)svchp, (void *)errhp, (void *)tag, (int)tag_len, (int)mode);
  if (svchp == nullptr || errhp == nullptr || svchp->session_ptr == nullptr ||
      static_cast<DvOCISPoolSession *>(svchp->session_ptr)->conn == nullptr ||
      svchp->mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolSessionRelease OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  if (!(svchp->session_mode & DVCI_SVC_SPOOL_LOGON))
    return OCI_SUCCESS;
  if (static_cast<DvOCISPoolSession *>(svchp->session_ptr)->poolname[0] == '\0') {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVOCISPoolSessionRelease meet session pool does not exist");
    return dvci_error_ora(errhp, 24416, "%s", dvoci::spool::kBadName);
  }
  return dvoci::spool::release(*svchp, errhp, true, (mode & OCI_SESSRLS_DROPSESS) != 0);
}

extern "C" void DVOCISPoolForget(OCISPool *poolhp)
{
  if (!dvoci::handle_is(poolhp, OCI_HTYPE_SPOOL))
    return;
  dv_mutex_lock(&poolhp->mtx);
  dv_mutex_lock(&dvci_spool_map_ptr->map_mtx);
  HashMap_t *m = dvci_spool_map_ptr->oci_pool_map;
  if (m != nullptr && poolhp->pool_name_len != 0 &&
      m->get(m, poolhp->pool_name) == static_cast<void *>(poolhp))
    m->remove(m, poolhp->pool_name);
  poolhp->status = OCI_SPOOL_DESTROY;
  dv_cond_broadcast(&poolhp->free_list_cond);
  dv_mutex_unlock(&dvci_spool_map_ptr->map_mtx);
  dv_mutex_unlock(&poolhp->mtx);
  // Gets, releases and hooks that found the pool before it left the
  // registry finish with it (a waiting get wakes to the destroyed state).
  dvoci::pool::wait_unpinned(poolhp);
  dv_mutex_lock(&poolhp->mtx);
  if (poolhp->dvci_free_list != nullptr)
    dvoci::spool::drop_free_connections(*poolhp, nullptr);
  dv_mutex_unlock(&poolhp->mtx);
}

namespace {

// A session pool the handle core frees leaves the registry first.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.spool_forget = DVOCISPoolForget;
});

}  // namespace
