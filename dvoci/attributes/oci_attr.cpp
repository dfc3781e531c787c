// Attributes: OCIAttrSet and OCIAttrGet, dispatching by the handle type
// the caller names to one setter and one getter per type (oci_attr.h).
#include "attributes/oci_attr.h"

#include <string.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "objects/oci_describe.h"
#include "core/oci_describe_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_param_handle.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_session.h"
#include "core/oci_session_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_trans_handle.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"
#include "statements/oci_utf16_data.h"

namespace dvoci {
namespace attr {

namespace {

// The XA standard's XID record: formatID, gtrid_length, bqual_length
// (longs) and 128 data bytes, copied whole.
constexpr size_t kXidSize = 3 * sizeof(long) + 128;

// The layout of OCIFocbkStruct: the failover callback, then its context.
struct Focbk {
  void *fn;
  void *ctx;
};

constexpr ub4 kLimitIdentifier = 64;
constexpr ub4 kLimitModule = 48;
constexpr ub4 kLimitAction = 32;
constexpr ub4 kLimitInfo = 64;

template <class T>
T value_of(const void *v) noexcept
{
  T x;
  memcpy(&x, v, sizeof x);
  return x;
}

template <class T>
sword put(void *v, T x) noexcept
{
  memcpy(v, &x, sizeof x);
  return OCI_SUCCESS;
}

// A text answer: the pointer into the value, its length through sizep.
sword put_text(void *v, ub4 *sizep, const void *text, ub4 len) noexcept
{
  put<const void *>(v, text);
  if (sizep != nullptr)
    *sizep = len;
  return OCI_SUCCESS;
}

sword put_string(void *v, ub4 *sizep, const char *text) noexcept
{
  return put_text(v, sizep, text, text ? (ub4)strlen(text) : 0);
}

// A setter given no value to read.
sword no_value(const char *fn) noexcept
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s attributep is NULL", fn);
  return OCI_INVALID_HANDLE;
}

// Frees a text; a secret is wiped first.
void drop_text(OCIEnv *env, bool dvci_mem, char *&slot, bool secret) noexcept
{
  if (slot == nullptr)
    return;
  if (secret)
    explicit_bzero(slot, strlen(slot));
  if (dvci_mem)
    dvci_free(slot);
  else
    env_free(env, slot);
  slot = nullptr;
}

// replace_text()
//   Replaces slot with a terminated copy of the first size bytes of value
//   (from the environment's callbacks, or dvci_malloc for dvci_mem).  On
//   failure the old text stays.  Returns false when memory is short.
bool replace_text(OCIEnv *env, bool dvci_mem, char *&slot, const void *value, ub4 size,
                  bool secret, const char *tag) noexcept
{
  char *copy;
  if (dvci_mem) {
    copy = static_cast<char *>(dvci_malloc((size_t)size + 1, tag));
  } else {
    copy = static_cast<char *>(env_alloc(env, (size_t)size + 1));
  }
  if (copy == nullptr)
    return false;
  memcpy(copy, value, size);
  copy[size] = '\0';
  drop_text(env, dvci_mem, slot, secret);
  slot = copy;
  return true;
}

// A trace text of a session and the client-library call that carries it.
struct TraceAttr {
  ub4 attr;
  char *(*field)(OCISession &);  // the session's field
  ub4 limit;      // bytes kept (the field's size)
  const char *what;
  int (*tell)(MYSQL *, const char *);
};
const TraceAttr kTraceAttrs[] = {
    {OCI_ATTR_CLIENT_IDENTIFIER, [](OCISession &s) { return s.trace_client_identifier; },
     kLimitIdentifier, "client identifier", flt_set_identifier},
    {OCI_ATTR_MODULE, [](OCISession &s) { return s.trace_module; }, kLimitModule,
     "client module", flt_set_module},
    {OCI_ATTR_ACTION, [](OCISession &s) { return s.trace_action; }, kLimitAction,
     "client action", flt_set_action},
    {OCI_ATTR_CLIENT_INFO, [](OCISession &s) { return s.trace_client_info; }, kLimitInfo,
     "client info", flt_set_client_info},
};
static_assert(sizeof(OCISession::trace_client_identifier) == kLimitIdentifier, "field size");
static_assert(sizeof(OCISession::trace_module) == kLimitModule, "field size");
static_assert(sizeof(OCISession::trace_action) == kLimitAction, "field size");
static_assert(sizeof(OCISession::trace_client_info) == kLimitInfo, "field size");

const TraceAttr *trace_attr(ub4 attr) noexcept
{
  for (const TraceAttr &t : kTraceAttrs)
    if (t.attr == attr)
      return &t;
  return nullptr;
}

char *trace_field(OCISession &s, const TraceAttr &t) noexcept { return t.field(s); }

// set_trace()
//   Keeps at most the limit of the text (not terminated when it fills the
//   field) and tells the session's connection.  A session without an open
//   connection keeps nothing.
sword set_trace(OCISession &s, const TraceAttr &t, const void *value, ub4 size, OCIError *errhp)
{
  if (value == nullptr)
    return no_value("OCISetSessionAttr");
  if (size == 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "%s size is zero, do nothing", t.what);
    return OCI_SUCCESS;
  }
  OCISvcCtx *svc = s.p_svc;
  if (!handle_is(svc, OCI_HTYPE_SVCCTX) || svc->mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "not connect, do nothing");
    return OCI_SUCCESS;
  }
  if (size > t.limit) {
    DVCI_LOG(LOG_LEVEL_WARN, "%s bigger than %d bytes, resize to %d bytes", t.what, (int)t.limit,
             (int)t.limit);
    size = t.limit;
    // A UTF-16 environment's text arrives here as UTF-8: it is cut before
    // the character the limit falls in, never inside it.
    if (utf16_env(s.p_env)) {
      const auto *b = static_cast<const unsigned char *>(value);
      while (size > 0 && (b[size] & 0xC0) == 0x80)
        --size;
    }
  }
  char *field = trace_field(s, t);
  memset(field, 0, t.limit);
  memcpy(field, value, size);
  char text[kLimitIdentifier + 1];
  memcpy(text, value, size);
  text[size] = '\0';
  if (t.tell(svc->mysql, text) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call flt_set_client_info error");
    return dvci_error_internal(errhp, "call flt_set_client_info error");
  }
  return OCI_SUCCESS;
}

/* ---- setters ---- */

sword set_svcctx(OCISvcCtx &svc, void *value, ub4 size, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_SERVER: {
    auto *srv = static_cast<OCIServer *>(value);
    if (srv != nullptr && !handle_is(srv, OCI_HTYPE_SERVER))
      return OCI_INVALID_HANDLE;
    svc_set_server(svc, srv);
    return OCI_SUCCESS;
  }
  case OCI_ATTR_SESSION: {
    auto *usr = static_cast<OCISession *>(value);
    if (usr != nullptr && !handle_is(usr, OCI_HTYPE_SESSION))
      return OCI_INVALID_HANDLE;
    svc_set_session(svc, usr);
    return OCI_SUCCESS;
  }
  case OCI_ATTR_TRANS: {
    auto *trans = static_cast<OCITrans *>(value);
    if (trans != nullptr && !handle_is(trans, OCI_HTYPE_TRANS))
      return OCI_INVALID_HANDLE;
    sword rc = OCI_SUCCESS;
    OCITrans *cur = svc.p_trans;
    if (handle_is(cur, OCI_HTYPE_TRANS)) {
      HandleLock lock(cur);
      if (cur->trans_state == OCI_TRANS_ACTIVE && cur->trans_id != nullptr) {
        auto *copy = static_cast<xid_t *>(dvci_malloc(kXidSize, "XID"));
        if (copy == nullptr) {
          DVCI_LOG(LOG_LEVEL_ERROR, "OCISetSvcCtxAttr handle malloc error for XID info");
          rc = OCI_ERROR;
        } else {
          memcpy(copy, cur->trans_id, kXidSize);
          dvci_free(svc.p_last_active_trans_id);
          svc.p_last_active_trans_id = copy;
        }
      }
    }
    svc.p_trans = trans;
    return rc;
  }
  case OCI_ATTR_STMTCACHESIZE:
    if (value == nullptr)
      return no_value("OCISetSvcCtxAttr");
    svc.cache_size = value_of<ub4>(value);
    return OCI_SUCCESS;
  default:
    return dvci_error_internal(errhp, "OCISetSvcCtxAttr error with type");
  }
}

sword set_stmt(OCIStmt &st, void *value, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_PREFETCH_ROWS:
  case OCI_ATTR_PREFETCH_MEMORY:
    if (value == nullptr)
      return no_value("OCISetStmtAttr");
    (attr == OCI_ATTR_PREFETCH_ROWS ? st.prefetch_size : st.prefetch_menmory) =
        value_of<ub4>(value);
    return OCI_SUCCESS;
  case OCI_ATTR_FETCH_ROWID:
    st.is_fetch_rowid = 1;
    return OCI_SUCCESS;
  default:
    return dvci_error_internal(errhp, "OCISetStmtAttr error with type");
  }
}

sword set_bind(OCIBind &b, void *value, ub4 attr, OCIError *errhp)
{
  if (attr != OCI_ATTR_CHARSET_ID && attr != OCI_ATTR_CHARSET_FORM && attr != OCI_ATTR_MAXDATA_SIZE)
    return dvci_error_internal(errhp, "OCISetBindAttr error with type");
  if (value == nullptr)
    return no_value("OCISetBindAttr");
  if (attr == OCI_ATTR_CHARSET_ID) {
    b.charset_id = value_of<ub2>(value);
    // The id a new bind reports is no choice: only a UTF-16 id the
    // application sets makes its character data UTF-16, in that id's order.
    b.utf16_id = static_cast<ub1>(utf16::order_of(b.charset_id));
  } else if (attr == OCI_ATTR_CHARSET_FORM) {
    b.charset_form = value_of<ub1>(value);
  } else {
    b.maxdata_size = value_of<sb4>(value);
  }
  utf16data::settle(b);
  return OCI_SUCCESS;
}

sword set_describe(OCIDescribe &d, ub4 attr, OCIError *errhp)
{
  if (attr != OCI_ATTR_DESC_PUBLIC)
    return dvci_error_internal(errhp, "OCISetDescribeAttr error with type %d", (int)attr);
  d.is_public = 1;
  return OCI_SUCCESS;
}

// Receive timeout: stored, and sent at once when the server's service
// context is connected (under that context's mutex).
sword set_receive_timeout(OCIServer &srv, ub4 timeout, OCIError *errhp)
{
  ub4 prev = srv.recv_timeout;
  srv.recv_timeout = timeout;
  OCISvcCtx *svc = srv.p_svchp;
  if (!handle_is(svc, OCI_HTYPE_SVCCTX))
    return OCI_SUCCESS;
  HandleLock lock(svc);
  if (svc->mysql != nullptr && DVCISetDvQueryTimeout(&srv, svc->mysql) != 0) {
    srv.recv_timeout = prev;
    return dvci_error_internal(
        errhp, "alloc error in OCISetServerAttr::DVCISetDvQueryTimeout OCI_ATTR_RECEIVE_TIMEOUT");
  }
  return OCI_SUCCESS;
}

sword set_server(OCIServer &srv, void *value, ub4 size, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_INTERNAL_NAME:
  case OCI_ATTR_EXTERNAL_NAME: {
    if (value == nullptr)
      return no_value("OCISetServerAttr");
    bool internal = attr == OCI_ATTR_INTERNAL_NAME;
    if (!replace_text(srv.p_env, false, internal ? srv.internal_name : srv.external_name, value,
                      size, false, nullptr))
      return dvci_error_internal(errhp, "alloc error in OCISetServerAttr %s",
                                 internal ? "OCI_ATTR_INTERNAL_NAME" : "OCI_ATTR_EXTERNAL_NAME");
    return OCI_SUCCESS;
  }
  case OCI_ATTR_SEND_TIMEOUT:
    if (value == nullptr)
      return no_value("OCISetServerAttr");
    srv.send_timeout = value_of<ub4>(value);
    return OCI_SUCCESS;
  case OCI_ATTR_RECEIVE_TIMEOUT:
    if (value == nullptr)
      return no_value("OCISetServerAttr");
    return set_receive_timeout(srv, value_of<ub4>(value), errhp);
  case OCI_ATTR_FOCBK: {
    // The failover callback and its context (OCIFocbkStruct): kept, never
    // called, as no failover happens here.
    if (value == nullptr)
      return no_value("OCISetServerAttr");
    const Focbk f = value_of<Focbk>(value);
    srv.focbk_fn = f.fn;
    srv.focbk_ctx = f.ctx;
    return OCI_SUCCESS;
  }
  default:
    return dvci_error_internal(errhp, "OCISetServerAttr error with type %d", (int)attr);
  }
}

sword set_session(OCISession &s, void *value, ub4 size, ub4 attr, OCIError *errhp)
{
  if (const TraceAttr *t = trace_attr(attr))
    return set_trace(s, *t, value, size, errhp);
  char **slot = nullptr;
  const char *name = nullptr;
  switch (attr) {
  case OCI_ATTR_USERNAME:
    slot = &s.username;
    name = "OCI_ATTR_USERNAME";
    break;
  case OCI_ATTR_PASSWORD:
    slot = &s.password;
    name = "OCI_ATTR_PASSWORD";
    break;
  case OCI_ATTR_PROXY_CLIENT:
    slot = &s.proxyuser;
    name = "OCI_ATTR_PROXY_CLIENT";
    break;
  case OCI_ATTR_DRIVER_NAME:
    return OCI_SUCCESS;
  case OCI_ATTR_CONNECTION_CLASS:
    slot = &s.connection_class;
    name = "OCI_ATTR_CONNECTION_CLASS";
    break;
  case OCI_ATTR_PURITY:
    // Kept and read back: without a server-side session pool a session is
    // always new, whatever the purity asked for.
    if (value == nullptr)
      return no_value("OCISetSessionAttr");
    s.purity = value_of<ub4>(value);
    return OCI_SUCCESS;
  default:
    return dvci_error_internal(errhp, "OCISetSessionAttr error with type");
  }
  if (value == nullptr)
    return no_value("OCISetSessionAttr");
  // An authentication-information record keeps its texts in dvci_malloc
  // memory, a session in the environment's.
  const char *tag = attr == OCI_ATTR_PASSWORD           ? "password"
                    : attr == OCI_ATTR_PROXY_CLIENT     ? "proxyuser"
                    : attr == OCI_ATTR_CONNECTION_CLASS ? "connection_class"
                                                        : "username";
  if (!replace_text(s.p_env, s.is_auth_info != 0, *slot, value, size, attr == OCI_ATTR_PASSWORD,
                    tag))
    return dvci_error_internal(errhp, "alloc error in OCISetSessionAttr %s", name);
  return OCI_SUCCESS;
}

sword set_trans(OCITrans &t, void *value, ub4 attr, OCIError *errhp)
{
  if (attr != OCI_ATTR_XID)
    return dvci_error_internal(errhp, "OCISetTransAttr error with type %d", (int)attr);
  if (value == nullptr)
    return dvci_error_internal(errhp, "attributep is NULL");
  auto *copy = static_cast<xid_t *>(dvci_malloc(kXidSize, "XID"));
  if (copy == nullptr)
    return dvci_error_internal(errhp, "fail to alloc XID");
  memcpy(copy, value, kXidSize);
  dvci_free(t.trans_id);
  t.trans_id = copy;
  return OCI_SUCCESS;
}

sword set_cpool(OCICPool &p, void *value, ub4 attr, OCIError *errhp)
{
  if (attr != OCI_ATTR_CONN_NOWAIT && attr != OCI_ATTR_CONN_TIMEOUT)
    return dvci_error_ora(errhp, 24396, "invalid attribute set in server handle");
  if (value == nullptr)
    return no_value("OCISetCPoolAttr");
  HandleLock lock(&p);
  if (attr == OCI_ATTR_CONN_NOWAIT)
    p.con_nowait = value_of<ub1>(value);
  else
    p.con_idle_timeout_s = value_of<ub4>(value);
  return OCI_SUCCESS;
}

sword set_spool(OCISPool &p, void *value, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_SPOOL_STMTCACHESIZE:
    return OCI_SUCCESS;
  case OCI_ATTR_SPOOL_AUTH: {
    dv_mutex_lock(&p.pool_mtx);
    sword rc = OCI_SUCCESS;
    if (p.status == OCI_SPOOL_CREATED)
      rc = dvci_error_ora(errhp, 24484,
                          "Setting authentication handle not allowed after pool create");
    else
      p.authinfo = static_cast<OCIAuthInfo *>(value);
    dv_mutex_unlock(&p.pool_mtx);
    return rc;
  }
  case OCI_ATTR_SPOOL_TIMEOUT:
  case OCI_ATTR_SPOOL_GETMODE:
  case OCI_ATTR_SPOOL_MAX_LIFETIME_SESSION:
  case OCI_ATTR_SPOOL_WAIT_TIMEOUT:
  case OCI_ATTR_SPOOL_MAX_PER_SHARD: {
    if (value == nullptr)
      return no_value("OCISetSPoolAttr");
    HandleLock lock(&p);
    if (attr == OCI_ATTR_SPOOL_MAX_PER_SHARD)
      p.max_per_shard = value_of<ub4>(value);  // kept; there is no sharding
    else if (attr == OCI_ATTR_SPOOL_GETMODE)
      p.con_nowait = value_of<ub1>(value);
    else if (attr == OCI_ATTR_SPOOL_TIMEOUT)
      p.con_idle_timeout_s = value_of<ub4>(value);
    else if (attr == OCI_ATTR_SPOOL_MAX_LIFETIME_SESSION)
      p.con_max_lifetime_s = value_of<ub4>(value);
    else
      p.con_wait_timeout_ms = value_of<ub4>(value);
    return OCI_SUCCESS;
  }
  default:
    return dvci_error_ora(errhp, 24315, "illegal attribute type");
  }
}

sword set_lob(OCILobLocator &loc, ub4 attr, OCIError *errhp)
{
  if (attr != OCI_ATTR_LOBEMPTY)
    return dvci_error_internal(errhp, "OCISetLobAttr error with type");
  auto *buf = static_cast<char *>(dvci_malloc(DVCI_EMPTY_LOB_SIZE, "lob->buffer"));
  if (buf == nullptr)
    return dvci_error_internal(errhp, "fail to alloc, size:%d", DVCI_EMPTY_LOB_SIZE);
  dvci_free(loc.buffer);
  memset(buf, 0, DVCI_EMPTY_LOB_SIZE);
  loc.buffer = buf;
  InitEmptyLobHeader(&loc);
  loc.isInit = 1;
  loc.data_length = DVCI_EMPTY_LOB_SIZE;
  loc.buffer_length = DVCI_EMPTY_LOB_SIZE;
  return OCI_SUCCESS;
}

/* ---- getters ---- */

sword get_env(OCIEnv &env, void *value, ub4 attr, OCIError *errhp)
{
  if (attr == OCI_ATTR_ENV_CHARSET_ID)
    return put<ub2>(value, env_charset_id(env));
  if (attr == OCI_ATTR_ENV_NCHARSET_ID)
    return put<ub2>(value, env_ncharset_id(env));
  if (attr == OCI_ATTR_ENV_UTF16)
    return put<ub1>(value, env.utf16 ? 1 : 0);
  return dvci_error_internal(errhp, "OCIGetEnvAttr error with type");
}

sword get_error(OCIError &e, void *value, ub4 attr, OCIError *errhp)
{
  if (attr == OCI_ATTR_DML_ROW_OFFSET)
    return put<ub4>(value, e.row_offset);
  if (attr == OCI_ATTR_ERROR_IS_RECOVERABLE)
    return OCI_SUCCESS;
  return dvci_error_internal(errhp, "OCIGetErrorAttr error with type");
}

sword get_svcctx(OCISvcCtx &svc, void *value, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_ENV:
    return put<void *>(value, svc.p_env);
  case OCI_ATTR_SERVER:
    return put<void *>(value, svc.p_server);
  case OCI_ATTR_SESSION:
    return put<void *>(value, svc.p_session);
  case OCI_ATTR_TRANS:
    return put<void *>(value, svc.p_trans);
  case OCI_ATTR_STMTCACHESIZE:
    return put<ub4>(value, svc.cache_size);
  default:
    return dvci_error_internal(errhp, "OCIGetSvcCtxAttr error with type %d", (int)attr);
  }
}

// The result column of pos (0-based) from the statement's metadata.
const MYSQL_FIELD *result_field(OCIStmt &st, unsigned long pos) noexcept
{
  if (st.mysql_result != nullptr)
    return mysql_fetch_field_direct(st.mysql_result, (unsigned)pos);
  if (st.last_fields != nullptr && st.last_field_count > 0 &&
      pos < (unsigned long)st.last_field_count)
    return &st.last_fields[pos];
  return nullptr;
}

std::string stmt_sql(const OCIStmt &st)
{
  if (st.sql_stmt == nullptr)
    return std::string();
  return log_mask(std::string(reinterpret_cast<const char *>(st.sql_stmt), st.sql_stmt_len));
}

// The current row's ROWID into a ROWID descriptor.  Missing ROWID data is
// logged and answered with nothing written.
sword get_rowid(OCIStmt &st, void *value, OCIError *errhp)
{
  if (!handle_is(value, OCI_DTYPE_ROWID))
    return OCI_INVALID_HANDLE;
  unsigned long n = st.mysql_field_count;
  if (n < 2) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCI_ATTR_ROWID err: stmtp->mysql_field_count invalid:%ld, sql:%s",
             (long)n, stmt_sql(st).c_str());
    return OCI_SUCCESS;
  }
  if (st.mysql_result == nullptr || st.mysql_res_bind == nullptr) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCI_ATTR_ROWID err: mysql_res unexpected null, sql : %s",
             stmt_sql(st).c_str());
    return OCI_SUCCESS;
  }
  const MYSQL_FIELD *f = result_field(st, n - 1);
  if (f == nullptr || !f->is_implicit_rowid) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCI_ATTR_ROWID err: not is_implicit_rowid %s, sql: %s",
             f && f->name ? f->name : "", stmt_sql(st).c_str());
    return OCI_SUCCESS;
  }
  const MYSQL_BIND &b = st.mysql_res_bind[n - 1];
  unsigned long len = b.length ? *b.length : b.length_value;
  if (b.buffer == nullptr)
    len = 0;
  if (len > b.buffer_length)
    len = b.buffer_length;  // a cut value: only what the buffer holds
  auto *rid = static_cast<OCIRowid *>(value);
  if (OCIDataHandleBufferCheck(rid, (ub4)len) != 0)
    return dvci_error_internal(errhp, "OCI_ATTR_ROWID fail to check buffer");
  if (len > 0)
    memcpy(rid->buffer, b.buffer, len);
  rid->data_length = (ub4)len;
  return OCI_SUCCESS;
}

DVCI_HOT sword get_stmt(OCIStmt &st, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_ROW_COUNT:
    if (st.is_scroll_mode && !(st.mysql != nullptr && get_use_prepare_execute(st.mysql))) {
      DVCI_LOG(LOG_LEVEL_ERROR, "scroll mode not support");
      return OCI_ERROR;
    }
    return put<ub4>(value, st.row_count);
  case OCI_ATTR_UB8_ROW_COUNT:
    if (st.is_scroll_mode && !(st.mysql != nullptr && get_use_prepare_execute(st.mysql))) {
      DVCI_LOG(LOG_LEVEL_ERROR, "scroll mode not support");
      return OCI_ERROR;
    }
    return put<ub8>(value, st.row_count);
  case OCI_ATTR_IMPLICIT_RESULT_COUNT:
    return put<ub4>(value, st.implicit_count);
  case OCI_ATTR_STATEMENT:
    // The text as the application prepared it.
    return put_text(value, sizep, st.stmt_text, st.stmt_text_len);
  case OCI_ATTR_SQL_ID:
    return put_text(value, sizep, st.sql_id, (ub4)strlen(st.sql_id));
  case OCI_ATTR_PARAM_COUNT: {
    // Only a query has a select list: the result a DML's RETURNING clause
    // or a block's OUT values come back in is none.
    if (st.oci_stmt_type != OCI_STMT_UNKNOWN && st.oci_stmt_type != OCI_STMT_SELECT)
      return put<ub4>(value, 0);
    unsigned long n = st.mysql_field_count;
    if (n >= 2) {
      const MYSQL_FIELD *f = result_field(st, n - 1);
      if (f != nullptr && f->is_implicit_rowid)
        n--;
    }
    return put<ub4>(value, (ub4)n);
  }
  case OCI_ATTR_ROWID:
    return get_rowid(st, value, errhp);
  case OCI_ATTR_STMT_TYPE:
    return put<ub2>(value, st.oci_stmt_type);
  case OCI_ATTR_NUM_DML_ERRORS:
    return put<ub4>(value, st.num_dml_errors);
  case OCI_ATTR_PARSE_ERROR_OFFSET:
    return put<ub2>(value, st.sql_stmt_len == 0 ? 1 : (ub2)(st.sql_stmt_len - 1));
  case OCI_ATTR_CURRENT_POSITION:
    return put<ub4>(value, st.curr_position);
  case OCI_ATTR_BIND_COUNT: {
    bool plsql = st.oci_stmt_type >= 8 && st.oci_stmt_type <= 10;
    return put<ub4>(value, plsql ? st.bind_var_size_in_pl : st.bind_var_size);
  }
  case OCI_ATTR_ROWS_FETCHED:
    return put<ub4>(value, st.rows_fetched);
  case OCI_ATTR_STMT_IS_RETURNING:
    return put<ub1>(value, st.has_returning_into);
  case OCI_ATTR_DML_ROW_COUNT_ARRAY:
    if (sizep != nullptr)
      *sizep = st.dml_iter_count;
    if (st.has_dml_row_count_array && st.dml_iter_no != nullptr)
      return put<ub8 *>(value, st.dml_iter_no);
    return dvci_error_ora(errhp, 24349, "Array DML row counts not available");
  default:
    return dvci_error_internal(errhp, "OCIGetStmtAttr error with type");
  }
}

// The form a bind or define reports: SQLCS_IMPLICIT until one is set (a
// reset bind holds 0).
ub1 form_shown(ub1 form) noexcept { return form != 0 ? form : SQLCS_IMPLICIT; }

// The character set id a bind or define reports: the one the application
// set, else what its data is in by default: the environment's character
// set, its national set for SQLCS_NCHAR.  A driver that reads the id and
// sets it again thus keeps the data as it was.
ub2 charset_shown(const OCIEnv *env, ub2 id, ub1 form) noexcept
{
  if (id != 0 || env == nullptr)
    return id;
  return form == SQLCS_NCHAR ? env_ncharset_id(*env) : env_charset_id(*env);
}

sword get_bind(OCIBind &b, void *value, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_CHARSET_ID:
    return put<ub2>(value, charset_shown(b.p_env, b.charset_id, b.charset_form));
  case OCI_ATTR_CHARSET_FORM:
    return put<ub1>(value, form_shown(b.charset_form));
  case OCI_ATTR_MAXDATA_SIZE:
    return put<sb4>(value, b.maxdata_size);
  case OCI_ATTR_ROWS_RETURNED:
    return put<ub4>(value, b.dynamic_info ? b.dynamic_info->cur_rows_numbers : 0);
  default:
    return dvci_error_internal(errhp, "OCIGetBindAttr error with type:%d.", (int)attr);
  }
}

sword get_describe(OCIDescribe &d, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_PARAM:
    return put<void *>(value, d.p_param);
  case OCI_ATTR_DATA_SIZE:
  case OCI_ATTR_DATA_TYPE:
  case OCI_ATTR_NAME:
  case OCI_ATTR_PRECISION:
  case OCI_ATTR_SCALE:
  case OCI_ATTR_IS_NULL:
  case OCI_ATTR_CHARSET_FORM:
  case OCI_ATTR_CHAR_SIZE:
    // Column attributes, answered from the root parameter when it is a column.
    if (handle_is(d.p_param, OCI_DTYPE_PARAM) && d.p_param->ptype == OCI_PTYPE_COL)
      return OCIGetParamAttrForColumn(d.p_param, value, sizep, attr, errhp);
    return OCI_ERROR;
  default:
    return dvci_error_internal(errhp, "OCIGetDescribeAttr error with type");
  }
}

sword get_server(OCIServer &srv, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  switch (attr) {
  case OCI_ATTR_INTERNAL_NAME:
    return put_string(value, sizep, srv.internal_name);
  case OCI_ATTR_EXTERNAL_NAME:
    return put_string(value, sizep, srv.external_name);
  case OCI_ATTR_CHARSET_ID:
    return put<ub2>(value, env_charset_id(*srv.p_env));
  case OCI_ATTR_SERVER_STATUS: {
    // A connection the server has dropped (a call reported it lost) is
    // closed by the client library: its socket is gone.
    OCISvcCtx *svc = srv.p_svchp;
    bool connected = handle_is(svc, OCI_HTYPE_SVCCTX) && svc->mysql != nullptr &&
                     mysql_get_socket(svc->mysql) >= 0;
    return put<ub4>(value, connected ? OCI_SERVER_NORMAL : OCI_SERVER_NOT_CONNECTED);
  }
  case OCI_ATTR_SEND_TIMEOUT:
    return put<ub4>(value, srv.send_timeout);
  case OCI_ATTR_RECEIVE_TIMEOUT:
    return put<ub4>(value, srv.recv_timeout);
  case OCI_ATTR_FOCBK:
    return put<Focbk>(value, Focbk{srv.focbk_fn, srv.focbk_ctx});
  default:
    return dvci_error_internal(errhp, "OCIGetServerAttr error with type");
  }
}

sword get_session(OCISession &s, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (const TraceAttr *t = trace_attr(attr)) {
    const char *field = trace_field(s, *t);
    return put_text(value, sizep, field, (ub4)strnlen(field, t->limit));
  }
  if (attr == OCI_ATTR_USERNAME)
    return put_string(value, sizep, s.username);
  if (attr == OCI_ATTR_PROXY_CLIENT)
    return put_string(value, sizep, s.proxyuser);
  if (attr == OCI_ATTR_CONNECTION_CLASS)
    return put_string(value, sizep, s.connection_class);
  if (attr == OCI_ATTR_PURITY)
    return put<ub4>(value, s.purity);
  if (attr == OCI_ATTR_TRANSACTION_IN_PROGRESS) {
    // Work not yet committed or rolled back on the connection of the
    // session's (latest) service context.
    const OCISvcCtx *svc = s.p_svc;
    bool open = handle_is(svc, OCI_HTYPE_SVCCTX) && svc->mysql != nullptr &&
                (svc->mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
    return put<boolean>(value, open ? TRUE : FALSE);
  }
  return dvci_error_internal(errhp, "OCIGetSessionAttr error with type");
}

// Counts and limits common to both pools.
template <class P>
bool get_pool_common(P &p, void *value, ub4 attr, ub4 busy, ub4 open, ub4 min, ub4 max, ub4 incr)
{
  ub4 v;
  if (attr == busy)
    v = p.cur_active_num < p.con_max ? p.cur_active_num : p.con_max;
  else if (attr == open)
    v = p.cur_con_num < p.con_max ? p.cur_con_num : p.con_max;
  else if (attr == min)
    v = p.con_min;
  else if (attr == max)
    v = p.con_max;
  else if (attr == incr)
    v = p.con_incr;
  else
    return false;
  put<ub4>(value, v);
  return true;
}

sword get_cpool(OCICPool &p, void *value, ub4 attr, OCIError *errhp)
{
  HandleLock lock(&p);
  if (get_pool_common(p, value, attr, OCI_ATTR_CONN_BUSY_COUNT, OCI_ATTR_CONN_OPEN_COUNT,
                      OCI_ATTR_CONN_MIN, OCI_ATTR_CONN_MAX, OCI_ATTR_CONN_INCR))
    return OCI_SUCCESS;
  if (attr == OCI_ATTR_CONN_NOWAIT)
    return put<ub1>(value, p.con_nowait);
  if (attr == OCI_ATTR_CONN_TIMEOUT)
    return put<ub4>(value, p.con_idle_timeout_s);
  return dvci_error_internal(errhp, "OCIGetServerAttr error with type");
}

sword get_spool(OCISPool &p, void *value, ub4 attr, OCIError *errhp)
{
  HandleLock lock(&p);
  if (get_pool_common(p, value, attr, OCI_ATTR_SPOOL_BUSY_COUNT, OCI_ATTR_SPOOL_OPEN_COUNT,
                      OCI_ATTR_SPOOL_MIN, OCI_ATTR_SPOOL_MAX, OCI_ATTR_SPOOL_INCR))
    return OCI_SUCCESS;
  switch (attr) {
  case OCI_ATTR_SPOOL_STMTCACHESIZE:
    return OCI_SUCCESS;
  case OCI_ATTR_SPOOL_TIMEOUT:
    return put<ub4>(value, p.con_idle_timeout_s);
  case OCI_ATTR_SPOOL_GETMODE:
    return put<ub1>(value, p.con_nowait);
  case OCI_ATTR_SPOOL_MAX_LIFETIME_SESSION:
    return put<ub4>(value, p.con_max_lifetime_s);
  case OCI_ATTR_SPOOL_WAIT_TIMEOUT:
    return put<ub4>(value, p.con_wait_timeout_ms);
  case OCI_ATTR_SPOOL_MAX_PER_SHARD:
    return put<ub4>(value, p.max_per_shard);
  default:
    return dvci_error_internal(errhp, "OCIGetServerAttr error with type");
  }
}

using ParamGetter = sword (*)(OCIParam *, void *, ub4 *, ub4, OCIError *);

// The describe getter of a parameter kind; NULL for a kind without one.
ParamGetter param_getter(ub1 ptype) noexcept
{
  switch (ptype) {
  case OCI_PTYPE_COL:
    return OCIGetParamAttrForColumn;
  case OCI_PTYPE_TABLE:
  case OCI_PTYPE_VIEW:
    return OCIGetParamAttrForTableAndView;
  case OCI_PTYPE_DATABASE:
    return OCIGetParamAttrForDatabase;
  case OCI_PTYPE_LIST:
    return OCIGetParamAttrForList;
  case OCI_PTYPE_PROC:
  case OCI_PTYPE_FUNC:
    return OCIGetParamAttrForProcAndFunc;
  case OCI_PTYPE_ARG:
    return OCIGetParamAttrForArgument;
  case OCI_PTYPE_SYN:
    return OCIGetParamAttrForSynonym;
  case OCI_PTYPE_TYPE:
    return OCIGetParamAttrForType;
  case OCI_PTYPE_TYPE_COLL:
    return OCIGetParamAttrForTypeColl;
  default:
    return nullptr;
  }
}

sword get_param(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  {
    HandleLock lock(&p);
    switch (attr) {
    case OCI_ATTR_OBJ_ID:
      return put<ub4>(value, p.obj_id);
    case OCI_ATTR_PTYPE:
      return put<ub1>(value, p.ptype);
    case OCI_ATTR_JSON_COL:
      // No column of this server is of a JSON type.
      if (p.ptype == OCI_PTYPE_COL)
        return put<boolean>(value, FALSE);
      break;
    default:
      break;
    }
  }
  // Texts go out as the environment's API texts (the getter locks).
  if (attr == OCI_ATTR_OBJ_NAME)
    return param_attr::put_text(p, attr, value, sizep, p.obj_name, errhp);
  if (attr == OCI_ATTR_OBJ_SCHEMA)
    return param_attr::put_text(p, attr, value, sizep, p.schema_name, errhp);
  ParamGetter getter = param_getter(p.ptype);
  if (getter == nullptr)
    return dvci_error_ora(errhp, 24328, "illegal attribute value");
  return getter(&p, value, sizep, attr, errhp);
}

/* ---- dispatch ---- */

// Attributes whose value is a text with its length in bytes: in a UTF-16
// environment OCIAttrSet reads them as UTF-16 and OCIAttrGet gives them
// so (the password is never given).  The setters and getters below work
// on the library's texts; only OCIAttrSet and OCIAttrGet convert.
bool text_attr(ub1 htype, ub4 attr) noexcept
{
  switch (htype) {
  case OCI_HTYPE_SESSION:  // also the authentication-information record
    switch (attr) {
    case OCI_ATTR_USERNAME:
    case OCI_ATTR_PASSWORD:
    case OCI_ATTR_PROXY_CLIENT:
    case OCI_ATTR_CLIENT_IDENTIFIER:
    case OCI_ATTR_MODULE:
    case OCI_ATTR_ACTION:
    case OCI_ATTR_CLIENT_INFO:
    case OCI_ATTR_DRIVER_NAME:
    case OCI_ATTR_CONNECTION_CLASS:
      return true;
    default:
      return false;
    }
  case OCI_HTYPE_STMT:
    return attr == OCI_ATTR_STATEMENT || attr == OCI_ATTR_SQL_ID;
  case OCI_HTYPE_SERVER:
    return attr == OCI_ATTR_INTERNAL_NAME || attr == OCI_ATTR_EXTERNAL_NAME;
  default:
    return false;
  }
}

// The kind's setter or getter for OCIAttrSet/OCIAttrGet; -1 (602) for a
// type without one.
sword set_any(const HandleKind *k, void *target, void *value, ub4 size, ub4 attr, OCIError *errhp)
{
  if (k == nullptr || k->set_attr == nullptr)
    return dvci_error_internal(errhp, "OCIAttrSet error with type");
  // Only a text attribute looks at the environment, and only of a live
  // target (kinds that are not locked by the guard are not checked).
  const OCIEnv *env = text_attr(k->code, attr) ? env_of(target) : nullptr;
  if (value != nullptr && utf16_env(env)) {
    TextIn text;
    if (!text.read(env, value, size))
      return refuse_utf16(errhp);
    return k->set_attr(target, const_cast<OraText *>(text.ptr()), text.len(), attr, errhp);
  }
  return k->set_attr(target, value, size, attr, errhp);
}

// get_text16()
//   A text attribute of a target in a UTF-16 environment: the getter's
//   text, handed out as the UTF-16 copy kept on the target, its length in
//   bytes.  An unset text (NULL) stays NULL with length 0.
sword get_text16(const HandleKind *k, void *target, void *value, ub4 *sizep, ub4 attr,
                 OCIError *errhp)
{
  ub4 n = 0;
  sword rc = k->get_attr(target, value, &n, attr, errhp);
  if (rc != OCI_SUCCESS)
    return rc;
  const char *text = value_of<const char *>(value);
  ub4 len = 0;
  if (text != nullptr) {
    const OraText *copy = kept_text(static_cast<OCIHandle *>(target), attr, text, n, &len);
    if (copy == nullptr)
      return dvci_error_internal(errhp, "OCIAttrGet: out of memory");
    put<const OraText *>(value, copy);
  }
  if (sizep != nullptr)
    *sizep = len;
  return OCI_SUCCESS;
}

sword get_any(const HandleKind *k, void *target, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (k == nullptr || k->get_attr == nullptr)
    return dvci_error_internal(errhp, "OCIAttrGet error with type");
  if (attr != OCI_ATTR_PASSWORD && text_attr(k->code, attr) && utf16_env(env_of(target)))
    return get_text16(k, target, value, sizep, attr, errhp);
  return k->get_attr(target, value, sizep, attr, errhp);
}

// The guard's check of OCIAttrGet and OCIAttrSet: the error handle, and
// for a kind whose getter and setter run under the target's mutex
// (attr_locked) the target too, checked and locked with it.  A NULL target
// (or, for OCIAttrGet, a NULL value pointer) is left to the call.
DVCI_HOT Check target_check(const HandleKind *k, const void *target, OCIError *errhp) noexcept
{
  if (target != nullptr && k != nullptr && k->attr_locked)
    return Check(target, k->code, errhp, ErrHp::Required, Lock::Handle);
  return Check(nullptr, 0, errhp, ErrHp::Required, Lock::None);
}

// The kind table's entries for one record type's setter and getter.
template <class T, sword (*F)(T *, void *, ub4, ub4, OCIError *)>
sword set_as(void *target, void *value, ub4 size, ub4 attr, OCIError *errhp)
{
  return F(static_cast<T *>(target), value, size, attr, errhp);
}

template <class T, sword (*F)(T *, void *, ub4 *, ub4, OCIError *)>
sword get_as(void *target, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  return F(static_cast<T *>(target), value, sizep, attr, errhp);
}

// Every define attribute is accepted; the character set id and form are
// kept (they decide whether its character data is UTF-16), the others
// ignored.
sword set_define(void *target, void *value, ub4, ub4 attr, OCIError *)
{
  OCIDefine &d = *static_cast<OCIDefine *>(target);
  if (value != nullptr && (attr == OCI_ATTR_CHARSET_ID || attr == OCI_ATTR_CHARSET_FORM)) {
    if (attr == OCI_ATTR_CHARSET_ID)
      d.charset_id = value_of<ub2>(value);
    else
      d.charset_form = value_of<ub1>(value);
    utf16data::settle(d);
  }
  return OCI_SUCCESS;
}

// A define answers its character set id and form as a bind does; other
// attributes are not read.
sword get_define(void *target, void *value, ub4 *, ub4 attr, OCIError *errhp)
{
  const OCIDefine &d = *static_cast<OCIDefine *>(target);
  if (attr == OCI_ATTR_CHARSET_ID)
    return put<ub2>(value, charset_shown(d.p_env, d.charset_id, d.charset_form));
  if (attr == OCI_ATTR_CHARSET_FORM)
    return put<ub1>(value, form_shown(d.charset_form));
  return dvci_error_internal(errhp, "OCIAttrGet error with type");
}

const AttrRegistration kAttrs[] = {
    {OCI_HTYPE_ENV, get_as<OCIEnv, OCIGetEnvAttr>, nullptr},
    {OCI_HTYPE_ERROR, get_as<OCIError, OCIGetErrorAttr>, nullptr},
    // Run under the target's mutex, taken by the guard (attr_locked): the
    // bodies of OCIGet/OCISet<kind>Attr without their own check and lock.
    {OCI_HTYPE_SVCCTX,
     [](void *t, void *v, ub4 *, ub4 a, OCIError *e) {
       return get_svcctx(*static_cast<OCISvcCtx *>(t), v, a, e);
     },
     [](void *t, void *v, ub4 size, ub4 a, OCIError *e) {
       return set_svcctx(*static_cast<OCISvcCtx *>(t), v, size, a, e);
     },
     true},
    {OCI_HTYPE_STMT,
     [](void *t, void *v, ub4 *sizep, ub4 a, OCIError *e) {
       return get_stmt(*static_cast<OCIStmt *>(t), v, sizep, a, e);
     },
     [](void *t, void *v, ub4, ub4 a, OCIError *e) {
       return set_stmt(*static_cast<OCIStmt *>(t), v, a, e);
     },
     true},
    {OCI_HTYPE_BIND,
     [](void *t, void *v, ub4 *, ub4 a, OCIError *e) {
       return get_bind(*static_cast<OCIBind *>(t), v, a, e);
     },
     [](void *t, void *v, ub4, ub4 a, OCIError *e) {
       return set_bind(*static_cast<OCIBind *>(t), v, a, e);
     },
     true},
    {OCI_HTYPE_DEFINE, get_define, set_define, true},
    {OCI_HTYPE_DESCRIBE, get_as<OCIDescribe, OCIGetDescribeAttr>,
     set_as<OCIDescribe, OCISetDescribeAttr>},
    {OCI_HTYPE_SERVER, get_as<OCIServer, OCIGetServerAttr>, set_as<OCIServer, OCISetServerAttr>},
    {OCI_HTYPE_SESSION,
     [](void *t, void *v, ub4 *sizep, ub4 a, OCIError *e) {
       return get_session(*static_cast<OCISession *>(t), v, sizep, a, e);
     },
     [](void *t, void *v, ub4 size, ub4 a, OCIError *e) {
       return set_session(*static_cast<OCISession *>(t), v, size, a, e);
     },
     true},
    {OCI_HTYPE_TRANS, nullptr, set_as<OCITrans, OCISetTransAttr>},
    {OCI_HTYPE_CPOOL, get_as<OCICPool, OCIGetCPoolAttr>, set_as<OCICPool, OCISetCPoolAttr>},
    {OCI_HTYPE_SPOOL, get_as<OCISPool, OCIGetSPoolAttr>, set_as<OCISPool, OCISetSPoolAttr>},
    {OCI_DTYPE_LOB, nullptr, set_as<OCILobLocator, OCISetLobAttr>},
    {OCI_DTYPE_PARAM, get_as<OCIParam, OCIGetParamAttr>, nullptr},
};

// A per-type function's target check: -2 (logged when a text is given)
// for a target that is not of its type.
DVCI_HOT bool target_ok(const void *h, ub1 type, const char *bad) noexcept
{
  // A LOB locator is looked up before its type byte is read.
  if ((type != OCI_DTYPE_LOB || descriptor_is_live(h, type)) && handle_is(h, type))
    return true;
  if (bad != nullptr)
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", bad);
  return false;
}

// target_ok() for a per-type function that works under the target's
// mutex: the check and the lock in one (HandleLock::lock_live()).
DVCI_HOT bool target_locked(HandleLock &lock, const OCIHandle *h, ub1 type,
                            const char *bad) noexcept
{
  if (lock.lock_live(h, type))
    return true;
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", bad);
  return false;
}

}  // namespace
}  // namespace attr
}  // namespace dvoci

using namespace dvoci;
using namespace dvoci::attr;

/* ---- per-type setters ---- */

extern "C" sword OCISetSvcCtxAttr(OCISvcCtx *svchp, void *attributep, ub4 size, ub4 attrtype,
                                  OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, svchp, OCI_HTYPE_SVCCTX, "OCISetSvcCtxAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_svcctx(*svchp, attributep, size, attrtype, errhp);
}

extern "C" sword OCISetStmtAttr(OCIStmt *stmtp, void *attributep, ub4 size, ub4 attrtype,
                                OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, stmtp, OCI_HTYPE_STMT, "OCISetStmtAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_stmt(*stmtp, attributep, attrtype, errhp);
}

extern "C" sword OCISetBindAttr(OCIBind *bindp, void *attributep, ub4 size, ub4 attrtype,
                                OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, bindp, OCI_HTYPE_BIND, "OCISetBindAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_bind(*bindp, attributep, attrtype, errhp);
}

extern "C" sword OCISetDescribeAttr(OCIDescribe *dschp, void *attributep, ub4 size,
                                    ub4 attrtype, OCIError *errhp)
{
  if (!target_ok(dschp, OCI_HTYPE_DESCRIBE, "OCISetDescribeAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_describe(*dschp, attrtype, errhp);
}

extern "C" sword OCISetServerAttr(OCIServer *srvhp, void *attributep, ub4 size, ub4 attrtype,
                                  OCIError *errhp)
{
  if (!target_ok(srvhp, OCI_HTYPE_SERVER, "OCISetServerAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_server(*srvhp, attributep, size, attrtype, errhp);
}

extern "C" sword OCISetSessionAttr(OCISession *usrhp, void *attributep, ub4 size, ub4 attrtype,
                                   OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, usrhp, OCI_HTYPE_SESSION, "OCISetSessionAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_session(*usrhp, attributep, size, attrtype, errhp);
}

extern "C" sword OCISetTransAttr(OCITrans *transp, void *attributep, ub4 size, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(transp, OCI_HTYPE_TRANS, "OCISetTransAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return set_trans(*transp, attributep, attrtype, errhp);
}

extern "C" sword OCISetCPoolAttr(OCICPool *poolp, void *attributep, ub4 size, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(poolp, OCI_HTYPE_CPOOL, "OCISetCPoolAttr error with OCI_INVALID_HANDLE"))
    return OCI_INVALID_HANDLE;
  return set_cpool(*poolp, attributep, attrtype, errhp);
}

extern "C" sword OCISetSPoolAttr(OCISPool *poolp, void *attributep, ub4 size, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(poolp, OCI_HTYPE_SPOOL, "OCISetSPoolAttr error with OCI_INVALID_HANDLE"))
    return OCI_INVALID_HANDLE;
  return set_spool(*poolp, attributep, attrtype, errhp);
}

extern "C" sword OCISetLobAttr(OCILobLocator *locp, void *attributep, ub4 size, ub4 attrtype,
                               OCIError *errhp)
{
  if (!target_ok(locp, OCI_DTYPE_LOB, "OCISetLobAttr get a invalid handle")) {
    dvci_error_internal(errhp, "OCISetLobAttr get a invalid handle");
    return OCI_INVALID_HANDLE;
  }
  return set_lob(*locp, attrtype, errhp);
}

/* ---- per-type getters ---- */

extern "C" sword OCIGetEnvAttr(OCIEnv *envhp, void *attributep, ub4 *sizep, ub4 attrtype,
                               OCIError *errhp)
{
  if (!target_ok(envhp, OCI_HTYPE_ENV, "OCIGetEnvAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_env(*envhp, attributep, attrtype, errhp);
}

extern "C" sword OCIGetErrorAttr(OCIError *trgthp, void *attributep, ub4 *sizep, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(trgthp, OCI_HTYPE_ERROR, "OCIGetErrorAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_error(*trgthp, attributep, attrtype, errhp);
}

extern "C" sword OCIGetSvcCtxAttr(OCISvcCtx *svchp, void *attributep, ub4 *sizep, ub4 attrtype,
                                  OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, svchp, OCI_HTYPE_SVCCTX, "OCIGetSvcCtxAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_svcctx(*svchp, attributep, attrtype, errhp);
}

extern "C" sword OCIGetStmtAttr(OCIStmt *stmtp, void *attributep, ub4 *sizep, ub4 attrtype,
                                OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, stmtp, OCI_HTYPE_STMT, "OCIGetStmtAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_stmt(*stmtp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetBindAttr(OCIBind *bindp, void *attributep, ub4 *sizep, ub4 attrtype,
                                OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, bindp, OCI_HTYPE_BIND, "OCIGetBindAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_bind(*bindp, attributep, attrtype, errhp);
}

extern "C" sword OCIGetDescribeAttr(OCIDescribe *dschp, void *attributep, ub4 *sizep,
                                    ub4 attrtype, OCIError *errhp)
{
  // Drivers read select-list columns naming the describe handle type: a
  // column parameter given so is answered as a parameter (the column
  // getter behind it).
  if (handle_is(dschp, OCI_DTYPE_PARAM) &&
      reinterpret_cast<OCIParam *>(dschp)->ptype == OCI_PTYPE_COL)
    return OCIGetParamAttr(reinterpret_cast<OCIParam *>(dschp), attributep, sizep, attrtype, errhp);
  HandleLock lock;
  if (!target_locked(lock, dschp, OCI_HTYPE_DESCRIBE, "OCIGetDescribeAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_describe(*dschp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetServerAttr(OCIServer *srvhp, void *attributep, ub4 *sizep, ub4 attrtype,
                                  OCIError *errhp)
{
  if (!target_ok(srvhp, OCI_HTYPE_SERVER, "OCIGetServerAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_server(*srvhp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetSessionAttr(OCISession *usrhp, void *attributep, ub4 *sizep,
                                   ub4 attrtype, OCIError *errhp)
{
  HandleLock lock;
  if (!target_locked(lock, usrhp, OCI_HTYPE_SESSION, "OCIGetSessionAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_session(*usrhp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetCPoolAttr(OCICPool *poolp, void *attributep, ub4 *sizep, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(poolp, OCI_HTYPE_CPOOL, "OCIGetCPoolAttr error with OCI_INVALID_HANDLE"))
    return OCI_INVALID_HANDLE;
  return get_cpool(*poolp, attributep, attrtype, errhp);
}

extern "C" sword OCIGetSPoolAttr(OCISPool *poolp, void *attributep, ub4 *sizep, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(poolp, OCI_HTYPE_SPOOL, "OCIGetSPoolAttr error with OCI_INVALID_HANDLE"))
    return OCI_INVALID_HANDLE;
  return get_spool(*poolp, attributep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttr(OCIParam *parmp, void *attributep, ub4 *sizep, ub4 attrtype,
                                 OCIError *errhp)
{
  if (!target_ok(parmp, OCI_DTYPE_PARAM, "OCIGetParamAttr get a invalid handle"))
    return OCI_INVALID_HANDLE;
  return get_param(*parmp, attributep, sizep, attrtype, errhp);
}

/* ---- authentication information and LOB header ---- */

extern "C" sword OCISetAuthInfoAttr(OCIAuthInfo *authp, void *attributep, ub4 size,
                                    ub4 attrtype, OCIError *errhp)
{
  if (!handle_is(authp, OCI_HTYPE_SESSION)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISetAuthInfoAttr error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  if (attributep == nullptr || size == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "attributep is NULL");
    return dvci_error_internal(errhp, "attributep is NULL");
  }
  bool user = attrtype == OCI_ATTR_USERNAME;
  if (!user && attrtype != OCI_ATTR_PASSWORD) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISetAuthInfoAttr error with type %d", (int)attrtype);
    return dvci_error_ora(errhp, 24396, "invalid attribute set in server handle");
  }
  HandleLock lock(authp);
  // The text runs to its terminator within size: in a UTF-16 environment
  // a 2-byte one, and the text is kept converted.
  TextIn text;
  if (utf16_of(authp)) {
    const auto *b = static_cast<const unsigned char *>(attributep);
    size_t n = 0;
    while (n + 1 < size && (b[n] != 0 || b[n + 1] != 0))
      n += 2;
    if (n + 1 >= size)
      n = size;  // no terminator within size
    if (!text.read(authp->p_env, attributep, n))
      return refuse_utf16(errhp);
    attributep = const_cast<OraText *>(text.ptr());
    size = text.len();
  }
  ub4 len = (ub4)strnlen(static_cast<const char *>(attributep), size);
  if (!replace_text(authp->p_env, true, user ? authp->username : authp->password, attributep, len,
                    !user, user ? "username" : "password"))
    return dvci_error_internal(errhp, user ? "fail to alloc username" : "fail to alloc password");
  return OCI_SUCCESS;
}

extern "C" void InitEmptyLobHeader(OCILobLocator *locp)
{
  if (locp == nullptr || locp->buffer == nullptr)
    return;
  unsigned char *b = reinterpret_cast<unsigned char *>(locp->buffer);
  memset(b, 0, DVCI_EMPTY_LOB_SIZE);
  memcpy(b, "!BOL", 4);
  b[4] = 1;  // version 1, little-endian
}

/* ---- generic calls ---- */

// OCIAttrSet()
//   Sets attribute attrtype of the target, taken as a handle of trghndltyp.
//   Returns: the type's setter's result; 0 for any define attribute; -1
//   (602) for a type without setter; -2 for a NULL target or an invalid
//   error handle.
extern "C" sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size,
                            ub4 attrtype, OCIError *errhp)
{
  const HandleKind *k = handle_kind(trghndltyp);
  DVCI_API_CALL(call, __func__, target_check(k, trgthndlp, errhp),
                "OCIAttrset  with param trgthdlp %p  trghndltyp %d  attr %p  size %d  "
                "attrtype %d  errhp %p ",
                trgthndlp, (int)trghndltyp, attributep, (int)size, (int)attrtype, (void *)errhp);
  if (trgthndlp == nullptr || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIAttrSet error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return set_any(k, trgthndlp, attributep, size, attrtype, errhp); });
}

namespace {

// OCIAttrGet's guard and work.  Type: the target's type when the caller
// knows it at compile time (the statement's), so that its check, lock and
// getter are laid out for it; 0 for any type (its kind k).
template <ub1 Type>
DVCI_HOT sword attr_get(const HandleKind *k, const void *trgthndlp, ub4 trghndltyp,
                        void *attributep, ub4 *sizep, ub4 attrtype, OCIError *errhp)
{
  DVCI_API_CALL(call, "OCIAttrGet",
                Type != 0 ? Check(trgthndlp, Type, errhp, ErrHp::Required, Lock::Handle)
                          : target_check(k, attributep != nullptr ? trgthndlp : nullptr, errhp),
                "OCIAttrGet  with param trgthndlp %p  trghndltyp %d  attr %p  sizep %p  "
                "attrtype %d  errhp %p ",
                trgthndlp, (int)trghndltyp, attributep, (void *)sizep, (int)attrtype,
                (void *)errhp);
  if (trgthndlp == nullptr || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIAttrGet error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (attributep == nullptr) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIAttrGet attributep is NULL");
    return call.finish(OCI_SUCCESS);
  }
  return call.run([&] {
    auto *target = const_cast<void *>(trgthndlp);
    if constexpr (Type == OCI_HTYPE_STMT) {
      if (text_attr(OCI_HTYPE_STMT, attrtype))  // given as the environment's texts
        return get_any(handle_kind(OCI_HTYPE_STMT), target, attributep, sizep, attrtype, errhp);
      return get_stmt(*static_cast<OCIStmt *>(target), attributep, sizep, attrtype, errhp);
    }
    else
      return get_any(k, target, attributep, sizep, attrtype, errhp);
  });
}

}  // namespace

// OCIAttrGet()
//   Reads attribute attrtype of the target, taken as a handle of
//   trghndltyp.  A NULL value pointer reads nothing (0).
//   Returns: the type's getter's result; -1 (602) for a type without
//   getter; -2 for a NULL target or an invalid error handle.
extern "C" sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep,
                            ub4 attrtype, OCIError *errhp)
{
  // A statement's attributes, the ones read most, take a road of their own.
  if (trghndltyp == OCI_HTYPE_STMT && trgthndlp != nullptr && attributep != nullptr)
    return attr_get<OCI_HTYPE_STMT>(nullptr, trgthndlp, trghndltyp, attributep, sizep, attrtype,
                                    errhp);
  return attr_get<0>(handle_kind(trghndltyp), trgthndlp, trghndltyp, attributep, sizep, attrtype,
                     errhp);
}
