// Statement cache: OCIStmtPrepare2, OCIStmtRelease and the cache map's
// destructors.  See oci_stmtcache.h for the states of a cache entry and
// the locks.
#include "statements/oci_stmtcache.h"

#include <string.h>
#include <time.h>

#include <string>
#include <string_view>

#include "base/hashmap.h"
#include "base/list.h"
#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_stmt.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace stmtcache {
namespace {

// Text of at most len bytes, ending early at a NUL byte.  The statement
// text and the key are read only as far as the caller said they reach.
std::string bounded_text(const OraText *text, ub4 len)
{
  const char *p = reinterpret_cast<const char *>(text);
  return std::string(p, len != 0 ? strnlen(p, len) : strlen(p));
}

std::string masked(const OraText *text, ub4 len)
{
  return text != nullptr ? log_mask(bounded_text(text, len)) : std::string("(null)");
}

// read_key()
//   A key argument of OCIStmtPrepare2 or OCIStmtRelease as the library's
//   text: in a UTF-16 environment a length 0 reads up to the 2-byte NUL,
//   as it reads up to the NUL byte in any other.  Returns: false for a
//   key that is not UTF-16 in a UTF-16 environment.
bool read_key(const OCIEnv *env, TextIn &out, const OraText *key, ub4 key_len)
{
  if (key != nullptr && key_len == 0)
    return out.read_nul(env, key);
  return out.read(env, key, key_len);
}

// Calls f(entry) for every entry of the map, in bucket order.
template <class F>
void each_entry(HashMap_t *map, F f)
{
  for (int b = 0; b < map->listsize; ++b) {
    list_entry_t *it;
    list_entry_t *tmp;
    le_for_each_safe(it, tmp, &map->entry[b]) f(le_owner(it, hash_entry_t, list));
  }
}

// evict_one()
//   Among the idle entries released strictly before `now`, removes the one
//   released longest ago (the first in bucket order on a tie); the map
//   frees its key and its statement.  Nothing when no entry qualifies.
void evict_one(HashMap_t *map, time_t now)
{
  hash_entry_t *victim = nullptr;
  each_entry(map, [&](hash_entry_t *e) {
    const OCIStmt *s = static_cast<const OCIStmt *>(e->value);
    if (s == nullptr || s->is_used_in_cache_mode || s->cache_used_time >= now)
      return;
    if (victim == nullptr ||
        s->cache_used_time < static_cast<const OCIStmt *>(victim->value)->cache_used_time)
      victim = e;
  });
  if (victim == nullptr)
    return;
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtPrepare2 evict cached stmt:%p", victim->value);
  std::string key(static_cast<const char *>(victim->key));
  map->remove(map, key.c_str());
}

// A new statement under the service context's environment, prepared
// locally from the text (the library's own, already converted; allocated
// under the environment's mutex and prepared under the statement's, as
// OCIHandleAlloc and OCIStmtPrepare take them).  On
// failure nothing is left allocated.
sword new_statement(OCISvcCtx &svc, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                    OCIStmt **out)
{
  OCIStmt *s = nullptr;
  sword rc;
  {
    HandleLock lock(svc.p_env);
    rc = handle_alloc(svc.p_env, reinterpret_cast<void **>(&s), OCI_HTYPE_STMT);
  }
  if (rc != OCI_SUCCESS || s == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleAlloc stmt failed %d", (int)rc);
    dvci_error_internal(errhp, "OCIHandleAlloc stmt failed %d", (int)rc);
    return rc != OCI_SUCCESS ? rc : OCI_ERROR;
  }
  {
    HandleLock lock(s);
    rc = stmt::prepare(*s, errhp, stmt, stmt_len);
  }
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtPrepare stmt:%s failed:%d", masked(stmt, stmt_len).c_str(),
             (int)rc);
    OCIStmtHandleFreeInternal(s);
    return rc;
  }
  s->is_prepare2 = 1;
  s->has_returning_into = s->has_returning_into_parse;
  *out = s;
  return OCI_SUCCESS;
}

// prepare2()
//   OCIStmtPrepare2's work once the arguments are checked and their texts
//   converted.
//   Returns: 0 with *stmtp set; -1 (602) when the map cannot be made or the
//   insertion fails; the allocator's or the prepare's status.
//   Lock: takes the service context's mutex (threaded) for the whole call.
sword prepare2(OCISvcCtx &svc, OCIStmt **stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
               const OraText *key, ub4 key_len)
{
  HandleLock lock(&svc);
  const bool caching = svc.use_stmt_cache != 0;
  bool key_busy = false;
  std::string cache_key =
      key != nullptr ? bounded_text(key, key_len) : bounded_text(stmt, stmt_len);

  if (caching) {
    if (svc.stmt_cache_map == nullptr) {
      svc.stmt_cache_map = createHashMap(nullptr, nullptr, FreeCacheStmtKey, FreeCacheStmtValue);
      if (svc.stmt_cache_map == nullptr) {
        DVCI_LOG(LOG_LEVEL_ERROR, "createHashMap failed");
        return dvci_error_internal(errhp, "OCIStmtPrepare2 createHashMap failed");
      }
    }
    HashMap_t *map = svc.stmt_cache_map;
    OCIStmt *hit = static_cast<OCIStmt *>(map->get(map, cache_key.c_str()));
    if (hit != nullptr && !hit->is_used_in_cache_mode) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "find from cache with key :%s", log_mask(cache_key).c_str());
      hit->is_prepare2 = 1;
      hit->is_in_cache_mode = 1;
      hit->is_used_in_cache_mode = 1;
      *stmtp = hit;
      return OCI_SUCCESS;
    }
    if (hit != nullptr)
      key_busy = true;
    else if (static_cast<ub4>(map->size) >= svc.cache_size)
      evict_one(map, time(nullptr));
  }

  OCIStmt *s = nullptr;
  sword rc = new_statement(svc, errhp, stmt, stmt_len, &s);
  if (rc != OCI_SUCCESS)
    return rc;

  HashMap_t *map = svc.stmt_cache_map;
  if (caching && !key_busy && static_cast<ub4>(map->size) < svc.cache_size) {
    char *copy = dv_strdup(cache_key.c_str());
    s->is_in_cache_mode = 1;
    s->is_used_in_cache_mode = 1;
    if (copy == nullptr || map->put(map, copy, s) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtPrePare2 put value into hashmap error");
      FreeCacheStmtKey(copy);
      s->is_in_cache_mode = 0;
      OCIStmtHandleFreeInternal(s);
      return dvci_error_internal(errhp, "OCIStmtPrePare2 put value into hashmap error");
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtPrepare2 prepare and put to cache, size:%d, sql_stmt:%s",
             map->size, masked(stmt, stmt_len).c_str());
  } else {
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "OCIStmtPrepare2 is not cache stmt:%s, tmp_stmtp:%p, cache_size:%u, size:%d, "
             "in_cache:%d",
             masked(stmt, stmt_len).c_str(), (void *)s, svc.cache_size,
             map != nullptr ? map->size : 0, (int)key_busy);
  }
  *stmtp = s;
  return OCI_SUCCESS;
}

// keeps_server_statement()
//   Whether the next execute can run the entry's client statement as it
//   is: prepared (described) on a connection, with no piecewise or dynamic
//   data, no scrollable cursor and no REF CURSOR state, which the
//   execute sets up anew only on a statement it describes again.
bool keeps_server_statement(const OCIStmt &s) noexcept
{
  return s.stmt != nullptr && s.is_describe && s.stmt_dyn_flag == 0 && !s.has_piece_flag &&
         !s.is_scroll_mode && s.stmt_type == OCI_STMT_NORMAL && s.cursor_id == 0;
}

// What a cache entry keeps of its server statement while it is idle: the
// client statement, its parameter bind array and the result columns (the
// metadata and their copy for OCIParamGet).
struct ServerPart {
  st_mysql_stmt *stmt = nullptr;
  MYSQL_RES *result = nullptr;
  unsigned long field_count = 0;
  st_mysql_bind *binds = nullptr;
  MYSQL_FIELD *fields = nullptr;
  int fields_count = 0;
  MYSQL_RES *fields_res = nullptr;

  // Takes the parts out of s (so the reset does not free them).
  void take(OCIStmt &s) noexcept
  {
    stmt = s.stmt;
    result = s.mysql_result;
    field_count = s.mysql_field_count;
    binds = s.mysql_bind;
    fields = s.last_fields;
    fields_count = s.last_field_count;
    fields_res = s.last_fields_res;
    s.last_fields_res = nullptr;
    s.mysql_result = nullptr;
    s.mysql_bind = nullptr;
    s.last_fields = nullptr;
    s.last_field_count = 0;
  }
  void give(OCIStmt &s) const noexcept
  {
    s.stmt = stmt;
    s.is_describe = 1;
    s.mysql_result = result;
    s.mysql_field_count = field_count;
    s.mysql_bind = binds;
    s.last_fields = fields;
    s.last_field_count = fields_count;
    s.last_fields_res = fields_res;
  }
};

// release_cached()
//   Makes a cache entry idle: its binds and defines lose their settings,
//   everything from memset_pos on is cleared except the local parse (text
//   length, type, flags, placeholder counts) and, where the next execute
//   can use it as it is, the server statement: its rows still to be read
//   are dropped, the statement stays prepared with its result columns, so
//   that the entry's next execute is one round trip.  Any other client
//   statement is closed.  The entry stays marked as coming from
//   OCIStmtPrepare2, so an ordinary handle free keeps refusing it while
//   the cache holds it.
//   Lock: takes the statement's mutex around the reset.
sword release_cached(OCIStmt &s)
{
  const ub4 bind_var_size_in_pl = s.bind_var_size_in_pl;
  const ub4 stmt_flag = s.stmt_flag;
  const ub4 sql_stmt_len = s.sql_stmt_len;
  const ub4 place_holders_count = s.place_holders_count;
  const ub4 bind_var_size = s.bind_var_size;
  const ub1 oci_stmt_type = s.oci_stmt_type;

  HandleLock lock(&s);
  ServerPart kept;
  if (keeps_server_statement(s)) {
    mysql_stmt_free_result(s.stmt);
    kept.take(s);
  } else if (s.stmt != nullptr) {
    mysql_stmt_close(s.stmt);
  }
  s.stmt = nullptr;
  stmt::handle_reset(&s, 0);
  stmt::clear_text_state(s);

  if (kept.stmt != nullptr)
    kept.give(s);
  s.bind_var_size_in_pl = bind_var_size_in_pl;
  s.stmt_flag = stmt_flag;
  s.sql_stmt_len = sql_stmt_len;
  s.place_holders_count = place_holders_count;
  s.bind_var_size = bind_var_size;
  s.oci_stmt_type = oci_stmt_type;
  s.is_in_cache_mode = 1;
  s.is_prepare2 = 1;
  s.tmp_fetch_pos = -1;
  s.relative_fetch_pos = -1;
  s.prior_fetch_pos = -1;
  s.curr_fetch_pos = -1;
  s.prefetch_size = 1;
  s.is_used_in_cache_mode = 0;
  s.cache_used_time = time(nullptr);
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace stmtcache
}  // namespace dvoci

using namespace dvoci;

/* ---- the calls ---------------------------------------------------------------------- */

extern "C" void FreeCacheStmtKey(void *key) { dvci_free(key); }

extern "C" void DVCIStmtCacheCloseServer(OCISvcCtx *svchp)
{
  if (svchp == nullptr || svchp->stmt_cache_map == nullptr)
    return;
  stmtcache::each_entry(svchp->stmt_cache_map, [](hash_entry_t *e) {
    OCIStmt *s = static_cast<OCIStmt *>(e->value);
    if (s == nullptr || s->is_used_in_cache_mode || s->stmt == nullptr)
      return;
    HandleLock lock(s);
    mysql_stmt_close(s->stmt);
    s->stmt = nullptr;
    s->is_describe = 0;
    FreeLastFields(s);
    if (s->mysql_result != nullptr) {
      mysql_free_result(s->mysql_result);
      s->mysql_result = nullptr;
    }
    s->mysql_field_count = 0;
  });
}

extern "C" void FreeCacheStmtValue(void *val)
{
  if (val == nullptr)
    return;
  OCIStmt *s = static_cast<OCIStmt *>(val);
  s->is_in_cache_mode = 0;
  OCIStmtHandleFreeInternal(s);
}

// OCIStmtPrepare2()
//   A statement of the service context for the text (or the cached one for
//   the key, or the text when key is NULL).  key_len bounds the key, as
//   stmt_len bounds the text (0: up to the NUL); language has no effect;
//   mode must be 0 or OCI_PREP2_GET_SQL_ID.  In a UTF-16 environment the text and the key are
//   UTF-16, their lengths in bytes; the cache keeps them as the library's
//   text, so a key finds its entry whichever way it was first given.
//   Returns: 0; -1 (602 for a bad mode or a missing argument; 29275 for a
//   text or key that is not UTF-16 in a UTF-16 environment, with nothing
//   prepared or looked up); the failing allocation's or prepare's status.
extern "C" sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp,
                                 const OraText *stmt, ub4 stmt_len, const OraText *key,
                                 ub4 key_len, ub4 language, ub4 mode)
{
  DVCI_API_CALL_TEXT(call, __func__, Check::none(),
                "call OCIStmtPrepare2 svchp:%p,stmtp:%p, errhp:%p, stmt:%p, stmt_len:%d, key:%p, "
                "key_len:%d, language:%d, mode:%d",
                (void *)svchp, (void *)stmtp, (void *)errhp, (const void *)stmt, (int)stmt_len,
                (const void *)key, (int)key_len, (int)language, (int)mode);
  sword rc;
  // OCI_PREP2_GET_SQL_ID: every statement's OCI_ATTR_SQL_ID is readable.
  if ((mode & ~static_cast<ub4>(OCI_PREP2_GET_SQL_ID)) != OCI_DEFAULT) {
    rc = dvci_error_internal(errhp, "OCIStmtPrepare2 only support default mode now, mode:%d",
                             (int)mode);
  } else if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || stmtp == nullptr ||
             !handle_is(errhp, OCI_HTYPE_ERROR) || stmt == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIStmtPrepare2 invalid argument, svchp:%p, stmtp:%p, errhp:%p, stmt:%p",
             (void *)svchp, (void *)stmtp, (void *)errhp, (const void *)stmt);
    rc = dvci_error_internal(errhp,
                             "OCIStmtPrepare2 invalid argument, svchp:%p, stmtp:%p, errhp:%p, "
                             "stmt:%p",
                             (void *)svchp, (void *)stmtp, (void *)errhp, (const void *)stmt);
  } else {
    call.enter(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::None);
    rc = call.run([&] {
      TextIn sql;
      TextIn tag;
      if (!sql.read(svchp->p_env, stmt, stmt_len) ||
          !stmtcache::read_key(svchp->p_env, tag, key, key_len))
        return refuse_utf16(errhp);
      return stmtcache::prepare2(*svchp, stmtp, errhp, sql.ptr(), sql.len(), tag.ptr(), tag.len());
    });
  }
  if (DVCI_LOG_ON(LOG_LEVEL_DEBUG)) {
    std::string text = stmt != nullptr ? stmtcache::masked(stmt, stmt_len) : "(null)";
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtPrepare2 stmt:%s, status:%d", text.c_str(), (int)rc);
  }
  return call.finish(rc);
}

// OCIStmtRelease()
//   Gives back a statement from OCIStmtPrepare2: a cache entry becomes
//   idle, any other statement is freed.  key, key_len and mode have no
//   effect, but in a UTF-16 environment a key must be UTF-16.
//   Returns: 0; -1 (24434 for a statement not from OCIStmtPrepare2; 29275
//   for a key that is not UTF-16, the statement kept as it was); -2 for a
//   NULL or wrong statement or error handle; the free's status.
extern "C" sword OCIStmtRelease(OCIStmt *stmtp, OCIError *errhp, const OraText *key, ub4 key_len,
                                ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check(stmtp, OCI_HTYPE_STMT, errhp, ErrHp::Required, Lock::None),
                "OCIStmtRelease with param stmtp %perrhp %p  mode %d", (void *)stmtp, (void *)errhp,
                (int)mode);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtRelease error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&]() -> sword {
    if (!stmtp->is_prepare2)
      return dvci_error_ora(errhp, 24434, "OCIStmtRelease called before OCIStmtPrepare2.");
    TextIn tag;
    if (utf16_of(stmtp) && !stmtcache::read_key(stmtp->p_env, tag, key, key_len))
      return refuse_utf16(errhp);
    if (!stmtp->is_in_cache_mode)
      return OCIStmtHandleFreeInternal(stmtp);
    return stmtcache::release_cached(*stmtp);
  });
}
