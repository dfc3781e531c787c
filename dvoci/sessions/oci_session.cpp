// Sessions: OCISessionBegin, OCISessionEnd, the logon that makes its own
// handles (session_logon; OCILogon, OCILogon2 and OCILogoff are
// oci_logon.cpp), the session settings and the query timeout.
//
// Service context connection, by event:
//   allocated                 no connection
//   OCISessionBegin           connection opened; a failure at any step
//                             after it was opened closes it again
//   OCISessionBegin again     the open connection is closed first
//   OCISessionEnd, OCILogoff  open transaction committed, then closed (a
//                             session-pool logon gives it back to its
//                             pool instead)
//   service context free      closed
//
// Handles of a logon: OCILogon makes the service context, a server and a
// session; OCILogoff frees all three (a failed logon frees what it made).
// The connections of a session pool are its own: a session-pool logoff
// gives the context back and frees nothing; the pool's destroy frees them
// (a connection handed out at a forced destroy goes at its release or
// logoff).
//
// Locks (threaded environments): the service context's mutex from the TNS
// re-read to the end of the begin, and around closing the connection.  The
// server handle's fields are read and re-resolved under the service
// context's mutex only.  Passwords are never written to the log.
#include "sessions/oci_session.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_env.h"
#include "core/oci_error.h"
#include "core/oci_load_balance.h"
#include "base/oci_log.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_tnsname.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {

void close_connection(OCISvcCtx &svc) noexcept
{
  if (svc.mysql != nullptr) {
    DVCIStmtCacheCloseServer(&svc);
    mysql_close(svc.mysql);
    svc.mysql = nullptr;
  }
  svc.session_serial = 0;
}

sword commit_at_end(OCISvcCtx &svc, OCIError *errhp)
{
  constexpr unsigned int kInGlobalBranch = 1399;  // XAER_RMFAIL
  if (svc.mysql == nullptr || !(svc.mysql->server_status & SERVER_STATUS_IN_TRANS) ||
      mysql_commit(svc.mysql) == 0)
    return OCI_SUCCESS;
  if (mysql_errno(svc.mysql) == kInGlobalBranch) {
    DVCI_LOG(LOG_LEVEL_INFO, "session of svchp:%p ends inside a global transaction branch",
             (void *)&svc);
    return OCI_SUCCESS;
  }
  DVCI_LOG(LOG_LEVEL_ERROR, "commit at session end failed, svchp:%p, error:%u", (void *)&svc,
           mysql_errno(svc.mysql));
  dvci_error_from_mysql(errhp, svc.mysql);
  return OCI_ERROR;
}

sword refuse_missing_credentials(const char *user, const char *password,
                                 OCIError *errhp) noexcept
{
  if (user == nullptr || user[0] == '\0') {
    DVCI_LOG(LOG_LEVEL_ERROR, "logon without a user name refused");
    return dvci_error_ora(errhp, 1017, "invalid username/password; logon denied");
  }
  if (password == nullptr || password[0] == '\0') {
    DVCI_LOG(LOG_LEVEL_ERROR, "logon without a password refused, username:%s", user);
    return dvci_error_ora(errhp, 1005, "null password given; logon denied");
  }
  return OCI_SUCCESS;
}

namespace {

// User names sent to the server: the name and the extra information.
constexpr size_t kUserNameSize = 256;
constexpr size_t kSessionVariableSql = 266;
constexpr size_t kQueryTimeoutSql = 100;

struct NlsCharset {
  const char *nls;  // NLS_LANG character-set name
  CharsetChoice choice;
};
// The character sets sessions are served in, by NLS_LANG name and by id;
// any other is refused (12715) before anything is sent.  The UTF-16 sets
// travel as UTF-8.
const NlsCharset kNlsCharsets[] = {
    {"ZHS32GB18030", {"gb18030", OCI_CHARSET_GB18030}},
    {"AL32UTF8", {"utf8", OCI_CHARSET_UTF8}},
    {"UTF8", {"utf8", OCI_CHARSET_UTF8}},
    {"AL16UTF16", {"utf8", OCI_CHARSET_UTF8}},
    {"ZHS16GBK", {"gbk", OCI_CHARSET_GBK}},
};
// The served names as the refusal lists them.
constexpr const char *kServedNames = "AL32UTF8, UTF8, AL16UTF16, ZHS16GBK, ZHS32GB18030";

struct IdCharset {
  ub2 id;
  CharsetChoice choice;
};
const IdCharset kIdCharsets[] = {
    {854, {"gb18030", OCI_CHARSET_GB18030}}, {871, {"utf8", OCI_CHARSET_UTF8}},
    {873, {"utf8", OCI_CHARSET_UTF8}},       {1000, {"utf8", OCI_CHARSET_UTF8}},
    {2000, {"utf8", OCI_CHARSET_UTF8}},      {852, {"gbk", OCI_CHARSET_GBK}},
};

constexpr CharsetChoice kDefaultCharset = {"utf8", OCI_CHARSET_UTF8};

// The id of the character set a connection of this kind speaks.
ub2 id_of_kind(ub2 kind) noexcept
{
  switch (kind) {
  case OCI_CHARSET_GBK:
    return 852;
  case OCI_CHARSET_GB18030:
    return 854;
  default:
    return 873;
  }
}

// Whether usr is not the session the context's open connection was begun
// for: a session a later begin on the context already ended.  A
// connection whose session is not known (0) belongs to any.
bool not_the_connections_session(const OCISvcCtx &svc, const OCISession &usr) noexcept
{
  return svc.mysql != nullptr && svc.session_serial != 0 && svc.session_serial != usr.serial;
}

// end_connection()
//   Ends the session on the context: its open transaction committed
//   (commit_at_end()), the connection closed, the context forgotten for
//   embedded SQL.  Returns: 0, or -1 when the commit failed (recorded; the
//   connection is closed all the same).
//   Lock: caller holds the service context's mutex.
sword end_connection(OCISvcCtx &svc, OCIError *errhp)
{
  const sword rc = commit_at_end(svc, errhp);
  close_connection(svc);
  DVCISQLEnvSvcCtxForget(&svc);
  return rc;
}

// hot_reload()
//   Looks the server's name up again; a found entry replaces the
//   resolution, a missing entry or an unreadable file keeps the old one.
//   Returns: 0, or the status of a failed step (recorded).
sword hot_reload(OCIServer &srv, OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHotLoadBalance with param srvhp %p errhp %p dbname %p dbname_len %d",
           (void *)&srv, (void *)errhp, (void *)srv.dblink_default, (int)srv.dblink_default_len);
  sword rc = OCI_SUCCESS;
  int build = 0;
  dvci_tns *tns = nullptr;
  if (!tns_lookup(srv.p_env, errhp, srv.dblink_default, (ub4)srv.dblink_default_len, &rc, &build,
                  &tns))
    return rc;
  if (build != 0) {
    DVCI_LOG(LOG_LEVEL_WARN, "Hot loading failed during modification, use old dblink");
    return OCI_SUCCESS;
  }
  if (tns == nullptr) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIHotLoadBalance not find tns, use old dblink");
    return OCI_SUCCESS;
  }
  int st = OCIServerReset(&srv, 0);
  if (st != 0) {
    tns_release(srv.p_env, tns);
    return st;
  }
  srv.tns = tns;
  return server_use_tns_entry(srv, errhp);
}

// The user name sent: the session's name, followed by the server's user
// extra information when the entry's mode asks for it and both fit.
void build_user_name(const OCIServer &srv, const char *user, char *out)
{
  size_t ulen = strlen(user);
  size_t xlen = srv.user_extra_info_len > 0 ? (size_t)srv.user_extra_info_len : 0;
  if ((srv.dv_mode & 0x1) && xlen >= 1 && srv.user_extra_info != nullptr &&
      ulen + xlen < kUserNameSize) {
    memcpy(out, user, ulen);
    memcpy(out + ulen, srv.user_extra_info, xlen);
    out[ulen + xlen] = '\0';
    DVCI_LOG(LOG_LEVEL_DEBUG, "origin user name:%s, real user name:%s", user, out);
    return;
  }
  size_t n = ulen < kUserNameSize - 1 ? ulen : kUserNameSize - 1;
  memcpy(out, user, n);
  out[n] = '\0';
}

// The connect timeout of the TNS entry the server was resolved through (its
// first description, which gave the address); 0 for a plain address.
sb8 connect_timeout(const OCIServer &srv) noexcept
{
  if (!srv.use_tns || srv.tns == nullptr || srv.tns->tns_service == nullptr)
    return 0;
  return DVCIDescriptionConnectTimeout(srv.tns->tns_service->description);
}

// connect_direct()
//   Opens svc.mysql to the server's address, bounded by the entry's connect
//   timeout (12170 when it runs out).  A failure leaves nothing open.
sword connect_direct(OCISvcCtx &svc, OCIError *errhp, const OCIServer &srv, const char *user,
                     const char *password, const char *proxy)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCISessionBegin use normal mode, dblink is %s",
           log_mask(srv.dblink ? srv.dblink : "").c_str());
  char host[DVCI_ADDR_TEXT_SIZE];
  char service[DVCI_ADDR_TEXT_SIZE];
  int port = 0;
  if (getMysqlAddrFromOCIDbName(srv.dblink, host, &port, service) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to get mysql addr from oci dbname");
    return dvci_error_ora(errhp, 12545,
                          "Connect failed because target host or object does not exist");
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "connect to host:%s, user:%s, service:%s, port:%d, proxy user:%s",
           host, user, service, port, proxy);
  svc.mysql = mysql_init(nullptr);
  if (svc.mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "inner session init error");
    return dvci_error_foreign(errhp, 0, nullptr);
  }
  if (proxy[0] != '\0' && mysql_options(svc.mysql, DV_OPT_PROXY_USER, proxy) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mysql_options DV_OPT_PROXY_USER fail, %s", proxy);
    close_connection(svc);
    return dvci_error_internal(errhp, "mysql_options DV_OPT_PROXY_USER fail, %s", proxy);
  }
  int timed_out = 0;
  if (DVCIConnectBounded(svc.mysql, host, user, password, service, (unsigned)port,
                         connect_timeout(srv), &timed_out) == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "session connect error, %u", mysql_errno(svc.mysql));
    if (timed_out)
      DVCIConnectTimeoutError(errhp);
    else
      dvci_error_from_connect(errhp, svc.mysql);
    close_connection(svc);
    return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

// choose_charset()
//   The connection character set of a session of env: UTF-8 for a UTF-16
//   environment, the environment's id when it was created with one, else
//   the one NLS_LANG names (none: UTF-8).  Runs before the session sends anything.
//   Returns: 0 with *out set; -1 with 12715 naming the character set when
//   this library does not serve it.
sword choose_charset(const OCIEnv &env, OCIError *errhp, CharsetChoice *out)
{
  // A UTF-16 environment's texts and character data are converted to
  // UTF-8 at the edge: its sessions speak UTF-8, whatever NLS_LANG or a
  // character set id given with the mode bit say.
  if (env.utf16) {
    *out = kDefaultCharset;
    return OCI_SUCCESS;
  }
  const char *nls = getenv("NLS_LANG");
  DVCI_LOG(LOG_LEVEL_DEBUG, "NLS_LANG is %s", nls ? nls : "");
  if (env.charset != 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "change charset, charset is %d", (int)env.charset);
    if (charset_by_id(env.charset, out))
      return OCI_SUCCESS;
    DVCI_LOG(LOG_LEVEL_ERROR, "this character set is not supported, charset:%d", (int)env.charset);
    return dvci_error_ora(errhp, 12715,
                          "invalid character set specified: character set id %d is not served "
                          "(served: %s)",
                          (int)env.charset, kServedNames);
  }
  const char *dot = nls != nullptr ? strchr(nls, '.') : nullptr;
  if (nls != nullptr && dot == nullptr)
    DVCI_LOG(LOG_LEVEL_WARN, "NLS_LANG:%s names no character set, use %s", nls,
             kDefaultCharset.name);
  else if (dot != nullptr)
    DVCI_LOG(LOG_LEVEL_DEBUG, "CHARSET, charset:%s", dot + 1);
  if (!charset_by_nls_name(nls, out)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "NLS_LANG names a character set that is not served: %s", dot + 1);
    return dvci_error_ora(errhp, 12715,
                          "invalid character set specified: %.64s is not served (served: %s)",
                          dot + 1, kServedNames);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "CHARSET is %s", out->name);
  return OCI_SUCCESS;
}

// set_charset()
//   Sets the connection character set chosen before the connect; the
//   environment learns its kind.
sword set_charset(OCISvcCtx &svc, OCIError *errhp, const CharsetChoice &ch)
{
  OCIEnv *env = svc.p_env;
  DVCI_LOG(LOG_LEVEL_DEBUG, "set character is %s", ch.name);
  if (mysql_set_character_set(svc.mysql, ch.name) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "set character set error");
    if (mysql_errno(svc.mysql) == CR_CANT_READ_CHARSET)
      return dvci_error_ora(errhp, 12715,
                            "invalid character set specified: the server has no character set %s",
                            ch.name);
    return dvci_error_from_mysql(errhp, svc.mysql);
  }
  // Sessions of one environment may begin on several threads at once; all
  // of them find the same kind, so only a change is written.
  const ub2 kind = static_cast<ub2>(ch.kind);
  if (__atomic_load_n(&env->charset_type, __ATOMIC_RELAXED) != kind)
    __atomic_store_n(&env->charset_type, kind, __ATOMIC_RELAXED);
  return OCI_SUCCESS;
}

// send_settings()
//   The environment's session settings, then the server's.  Both are sent
//   even when the first fails.
sword send_settings(OCISvcCtx &svc, OCIError *errhp, const OCIServer &srv)
{
  OCIEnv *env = svc.p_env;
  sword rc = OCI_SUCCESS;
  struct {
    const char *text;
    ub4 len;
    const char *what;
  } settings[] = {
      {env->session_variable, env->session_variable_len, "session_variable(g)"},
      {srv.session_variable, srv.session_variable_len > 0 ? (ub4)srv.session_variable_len : 0,
       "session_variable"},
  };
  for (const auto &s : settings) {
    if (s.len == 0 || s.text == nullptr)
      continue;
    DVCI_LOG(LOG_LEVEL_DEBUG, "%s is %s", s.what, log_mask(std::string(s.text, s.len)).c_str());
    int st = DVCIPostSessionVariable(svc.mysql, s.text, s.len);
    if (st != 0)
      rc = dvci_error_internal(errhp, "fail to call DVCIPostSessionVariable, status:%d", st);
  }
  return rc;
}

// session_init()
//   What follows the connect: character set, session settings, query
//   timeout.  Lock: caller holds the service context's mutex.
sword session_init(OCISvcCtx &svc, OCIError *errhp, OCIServer &srv, const CharsetChoice &ch)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "Connection id: %lu", mysql_thread_id(svc.mysql));
  sword rc = set_charset(svc, errhp, ch);
  if (rc == OCI_SUCCESS)
    rc = send_settings(svc, errhp, srv);
  if (rc == OCI_SUCCESS && srv.recv_timeout != 0) {
    int st = DVCISetDvQueryTimeout(&srv, svc.mysql);
    if (st != 0)
      rc = dvci_error_internal(errhp, "fail to call DVCISetDvQueryTimeout, status:%d", st);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "function %s return with status %d", "OCISessionInit", (int)rc);
  return rc;
}

}  // namespace

// session_begin()
//   Connects the service context for the session's user.
//   Returns: 0, -1 or the failing step's status; nothing stays open after
//   a failure.
sword session_begin(OCISvcCtx &svc, OCIError *errhp, OCISession &usr, ub4 mode)
{
  OCIServer *srv = svc.p_server;
  if (!handle_is(srv, OCI_HTYPE_SERVER)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionBegin error with srvhp in svchp is NULL");
    return dvci_error_ora(errhp, 24324, "service handle not initialized");
  }
  if (refuse_missing_credentials(usr.username, usr.password, errhp) != OCI_SUCCESS)
    return OCI_ERROR;
  CharsetChoice charset = kDefaultCharset;
  if (choose_charset(*svc.p_env, errhp, &charset) != OCI_SUCCESS)
    return OCI_ERROR;
  HandleLock lock(&svc);
  if (svc.mysql != nullptr) {
    // The session on the context ends first, whichever session it was.
    sword st = end_connection(svc, errhp);
    if (st != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call OCISessionEnd, status:%d", (int)st);
      return st;
    }
  }
  if (srv->use_tns) {
    sword st = hot_reload(*srv, errhp);
    if (st != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call OCIHotLoadBalance, status:%d, dblink_default:%s",
               (int)st, log_mask(srv->dblink_default ? srv->dblink_default : "").c_str());
      return st;
    }
  }
  char user[kUserNameSize];
  build_user_name(*srv, usr.username ? usr.username : "", user);
  const char *password = usr.password ? usr.password : "";
  const char *proxy = usr.proxyuser ? usr.proxyuser : "";
  sword rc;
  if (srv->use_dvlb) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCISessionBegin use loadbalance mode");
    rc = DVCISessionBeginWithLB(&svc, errhp, user, password, proxy);
    if (rc != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISessionBeginWithLB, status:%d, username:%s",
               (int)rc, user);
  } else {
    rc = connect_direct(svc, errhp, *srv, user, password, proxy);
  }
  if (rc != OCI_SUCCESS)
    return rc;
  if (session_init(svc, errhp, *srv, charset) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCI session init error");
    close_connection(svc);
    return OCI_ERROR;
  }
  if (mode & OCI_STMT_CACHE)
    svc.use_stmt_cache = 1;
  svc.session_serial = usr.serial;
  int fd = mysql_get_socket(svc.mysql);
  if (fd >= 0)
    getLocalIpPort(fd, errhp->client_ip, sizeof errhp->client_ip, &errhp->client_port);
  return OCI_SUCCESS;
}

namespace {

// Registers the context as the newest one for embedded SQL.
void register_embedded(OCISvcCtx &svc) noexcept
{
  svc.in_v32_mode |= DVCI_SVC_ECDV_REGISTER;
  DVCISQLEnvSvcCtxSetLast(svc.p_env, &svc);
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCI session last connected is :%p", (void *)&svc);
}

// free_logon_handles()
//   Frees the handles one logon made: the context first (it forgets its
//   links to the other two), then its server and session.  NULL entries are
//   passed over.
void free_logon_handles(OCISvcCtx *svc, OCIServer *srv, OCISession *usr) noexcept
{
  if (svc != nullptr)
    handle_free(svc, OCI_HTYPE_SVCCTX);
  if (srv != nullptr)
    handle_free(srv, OCI_HTYPE_SERVER);
  if (usr != nullptr)
    handle_free(usr, OCI_HTYPE_SESSION);
}

}  // namespace

// A handle of the type under the environment, allocated as OCIHandleAlloc
// does it: under the environment's mutex (threaded).
sword logon_alloc(OCIEnv *env, void **hndlpp, ub4 type) noexcept
{
  HandleLock lock(env);
  return handle_alloc(env, hndlpp, type);
}

// An attribute of a handle the logon made, set as OCIAttrSet sets it: the
// type's setter, under the handle's mutex when its kind asks for it.
sword logon_attr_set(void *target, ub4 type, void *value, ub4 size, ub4 attr, OCIError *errhp)
{
  const HandleKind *k = handle_kind(type);
  if (k == nullptr || k->set_attr == nullptr)
    return dvci_error_internal(errhp, "OCIAttrSet error with type");
  HandleLock lock;
  if (k->attr_locked)
    lock.take(static_cast<const OCIHandle *>(target));
  return k->set_attr(target, value, size, attr, errhp);
}

namespace {

// The handles a logon is making: freed when it leaves without handing
// them to its caller, so that a failed logon leaves nothing behind.
struct LogonHandles {
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  bool kept = false;

  LogonHandles() = default;
  LogonHandles(const LogonHandles &) = delete;
  LogonHandles &operator=(const LogonHandles &) = delete;
  ~LogonHandles()
  {
    if (!kept)
      free_logon_handles(svc, srv, usr);
  }
};

}  // namespace

sword session_end(OCISvcCtx &svc, OCIError *errhp, OCISession &usr)
{
  if (not_the_connections_session(svc, usr)) {
    DVCI_LOG(LOG_LEVEL_INFO, "session %p already ended on svchp %p: its connection is another's",
             (void *)&usr, (void *)&svc);
    return OCI_SUCCESS;
  }
  return end_connection(svc, errhp);
}

sword end_logon(OCISvcCtx &svc, OCIError *errhp)
{
  sword committed;
  {
    HandleLock lock(&svc);
    committed = commit_at_end(svc, errhp);
    close_connection(svc);
    if (svc.status <= OCI_SERVICE_LOGON)
      svc.status = OCI_SERVICE_LOGOFF;
  }
  release_logon(svc);
  return committed;
}

void release_logon(OCISvcCtx &svc) noexcept
{
  OCISvcCtx *self = &svc;
  OCIServer *srv = svc.logon_server;
  OCISession *usr = svc.logon_session;
  if (srv == nullptr && usr == nullptr)
    return;
  handle_free(self, OCI_HTYPE_SVCCTX);
  // Still the ones this logon made (not freed and made again meanwhile).
  if (!handle_is(srv, OCI_HTYPE_SERVER) || srv->logon_svc != self)
    srv = nullptr;
  if (!handle_is(usr, OCI_HTYPE_SESSION) || usr->logon_svc != self)
    usr = nullptr;
  free_logon_handles(nullptr, srv, usr);
}

sword session_logon(OCIEnv *env, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
            ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
            ub4 dbname_len)
{
  LogonHandles made;
  OCISvcCtx *&svc = made.svc;
  OCIServer *&srv = made.srv;
  OCISession *&usr = made.usr;
  sword rc = logon_alloc(env, (void **)&svc, OCI_HTYPE_SVCCTX);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILogon Alloc OCISvcCtx Error");
    return rc;
  }
  rc = logon_alloc(env, (void **)&srv, OCI_HTYPE_SERVER);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILogon Alloc OCIServer Error");
    return rc;
  }
  // The server is this logon's own: no other call can hold it yet.
  if (dbname == nullptr || (sb4)dbname_len <= 0)
    return refuse_missing_dblink(errhp);
  rc = server_attach(*srv, errhp, reinterpret_cast<const char *>(dbname), dbname_len);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to attach server, ret:%d, dbname:%s", (int)rc,
             log_mask(std::string(dbname ? (const char *)dbname : "", dbname ? dbname_len : 0))
                 .c_str());
    return rc;
  }
  rc = logon_attr_set(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, errhp);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set server attr, ret:%d", (int)rc);
    return rc;
  }
  rc = logon_alloc(env, (void **)&usr, OCI_HTYPE_SESSION);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc session handle, ret:%d", (int)rc);
    return rc;
  }
  // A missing user name or password stays unset: the session begin
  // refuses the logon.
  if (username != nullptr)
    rc = logon_attr_set(usr, OCI_HTYPE_SESSION, (void *)username, uname_len, OCI_ATTR_USERNAME,
                        errhp);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set username attr, ret:%d, username:%.*s", (int)rc,
             (int)uname_len, (const char *)username);
    return rc;
  }
  if (password != nullptr)
    rc = logon_attr_set(usr, OCI_HTYPE_SESSION, (void *)password, passwd_len, OCI_ATTR_PASSWORD,
                        errhp);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set passwd attr, ret:%d", (int)rc);
    return rc;
  }
  rc = session_begin(*svc, errhp, *usr, OCI_DEFAULT);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to session begin, ret:%d", (int)rc);
    return rc;
  }
  rc = logon_attr_set(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, errhp);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to set session attr, ret:%d", (int)rc);
    return rc;
  }
  svc->logon_server = srv;
  svc->logon_session = usr;
  srv->logon_svc = svc;
  usr->logon_svc = svc;
  made.kept = true;
  *svchp = svc;
  return OCI_SUCCESS;
}

/* ---- character sets ---- */

bool charset_by_id(ub2 id, CharsetChoice *out) noexcept
{
  for (const IdCharset &c : kIdCharsets) {
    if (c.id == id) {
      *out = c.choice;
      return true;
    }
  }
  return false;
}

bool charset_by_nls_name(const char *nls_lang, CharsetChoice *out) noexcept
{
  *out = kDefaultCharset;
  const char *dot = nls_lang ? strchr(nls_lang, '.') : nullptr;
  if (dot == nullptr || dot[1] == '\0')
    return true;
  for (const NlsCharset &c : kNlsCharsets) {
    if (strcasecmp(dot + 1, c.nls) == 0) {
      *out = c.choice;
      return true;
    }
  }
  return false;
}

CharsetChoice charset_by_nls_lang(const char *nls_lang) noexcept
{
  CharsetChoice c;
  charset_by_nls_name(nls_lang, &c);
  return c;
}

ub2 env_charset_id(const OCIEnv &env) noexcept
{
  if (env.utf16)
    return OCI_UTF16ID;
  if (env.charset != 0)
    return env.charset;
  return id_of_kind(charset_by_nls_lang(getenv("NLS_LANG")).kind);
}

ub2 env_ncharset_id(const OCIEnv &env) noexcept
{
  // National-character data travels in the connection's character set.
  if (env.ncharset != 0)
    return env.ncharset;
  return env.nchar_utf16 ? OCI_UTF16ID : env_charset_id(env);
}

}  // namespace dvoci

using namespace dvoci;

/* ---- session settings and query timeout ---- */

extern "C" int DVCIPostSessionVariable(MYSQL *mysql, const char *text, ub4 len)
{
  if (mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCIPostSessionVariable get invalid handle:%d", -2);
    return -2;
  }
  if (len == 0 || text == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "Session Variable is empty, do nothing");
    return 0;
  }
  char sql[kSessionVariableSql];
  int n = snprintf(sql, sizeof sql, "set %.*s", (int)len, text);
  if (n < 0 || (size_t)n >= sizeof sql) {
    // A cut setting would set something else than configured.
    DVCI_LOG(LOG_LEVEL_ERROR,
             "fail to call snprintf in DVCIPostSessionVariable, session_variable_len:%u, "
             "session_variable:%s",
             len, log_mask(std::string(text, len)).c_str());
    return -1;
  }
  if (mysql_real_query(mysql, sql, (unsigned long)n) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_real_query, post_sql:%s, error:%s",
             log_mask(sql).c_str(), mysql_error(mysql));
    return -1;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "succ to send SessionVariable:%s", log_mask(sql).c_str());
  return 0;
}

extern "C" int DVCISetDvQueryTimeout(OCIServer *srvhp, MYSQL *mysql)
{
  if (srvhp == nullptr || mysql == nullptr)
    return -1;
  unsigned long long us =
      srvhp->recv_timeout != 0 ? (unsigned long long)srvhp->recv_timeout * 1000ULL
                               : DVCI_NO_QUERY_TIMEOUT_US;
  char text[kQueryTimeoutSql];
  snprintf(text, sizeof text, "%llu", us);
  // The server's own statement limit stands for the query timeout.
  if (dvclnt_set_query_timeout(mysql, us) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_real_query, dv_query_timeout:%s, error:%s", text,
             mysql_error(mysql));
    return -1;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "dv_query_timeout:%s", text);
  return 0;
}

/* ---- exported calls ---- */

// OCISessionBegin()
//   Opens the service context's connection for the session's user
//   (credentials type not consulted).  Mode OCI_STMT_CACHE turns the
//   statement cache on; 0x40000000 registers the context for embedded SQL.
//   Returns: 0; -1 or a step's status with the error recorded; -2 for
//   invalid handles (602 recorded when the error handle is usable).
extern "C" sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt,
                                 ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCISessionBegin with param svchp %p errhp %p  usrhp %p credt %d  mode %d",
                (void *)svchp, (void *)errhp, (void *)usrhp, (int)credt, (int)mode);
  if (errhp == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || !handle_is(usrhp, OCI_HTYPE_SESSION) ||
      !call.enter(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::None)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionBegin error with OCI_INVALID_HANDLE");
    dvci_error_internal(errhp, "OCISessionBegin error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  sword rc = call.run([&] { return session_begin(*svchp, errhp, *usrhp, mode); });
  if (rc == OCI_SUCCESS && (mode & DVCI_SVC_ECDV_REGISTER))
    register_embedded(*svchp);
  return rc;
}

// OCISessionEnd()
//   Commits the open transaction and closes the service context's
//   connection; the session handle is not touched.  A session that is not
//   the one the connection was begun for (a later OCISessionBegin on the
//   context already ended it, as a driver's re-authentication does) has
//   nothing left to end: the connection stays its current session's.
//   Returns: 0; -1 when the commit failed (recorded; the connection is
//   closed all the same); -2 for invalid handles (nothing recorded).
extern "C" sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode)
{
  DVCI_API_CALL(call, __func__,
                Check(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::Handle),
                "OCISessionEnd with param svchp %perrhp %p  usrhp %p  mode %d",
                (void *)svchp, (void *)errhp, (void *)usrhp, (int)mode);
  if (!handle_is(usrhp, OCI_HTYPE_SESSION) ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISessionEnd error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return session_end(*svchp, errhp, *usrhp); });
}
