// Server utilities: OCIPing, OCIClientVersion, OCIServerVersion,
// OCIServerRelease, OCIPasswordChange, OCIBreak, and OCISubscriptionRegister,
// OCISubscriptionUnRegister, OCIReset and OCITerminate (accepted, no effect).
//
// Locks (threaded environments): OCIPing, OCIServerVersion and
// OCIPasswordChange hold the service context's mutex around their server
// call and the pooled-session hooks.  OCIBreak takes no lock, so that it can
// run while another thread holds that mutex for a running statement: it
// touches only its own second connection and reads the thread id and socket
// of the context's connection.
//
// No password is written to the log, and the password-change statement is
// never logged.
#include "sessions/oci_srvutil.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "sessions/oci_pool_hooks.h"
#include "sessions/oci_session.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace srvutil {

namespace {

const char kVersionSql[] = "SELECT @@VERSION_COMMENT FROM DUAL WHERE ROWNUM <= 1 /* FROM DVCI */";
const char kReleaseMark[] = "Dravolite ";
constexpr size_t kReleaseTextSize = 1024;
// User names sent to the server: the name and the extra information.
constexpr size_t kUserNameSize = 256;
constexpr sb4 kNotLoggedOn = 1012;

// Closes a connection made with mysql_init when the scope ends.
struct ConnCloser {
  MYSQL *m;
  ~ConnCloser() { mysql_close(m); }
};

// Zeroes a text that held a secret before it is released.
struct Wiper {
  std::string &s;
  ~Wiper()
  {
    volatile char *p = s.empty() ? nullptr : &s[0];
    for (size_t i = 0; p != nullptr && i < s.size(); ++i)
      p[i] = '\0';
  }
};

// pooled_before_query() / pooled_after_query()
//   The pool's before- and after-call hooks for a pooled service context
//   (session_ptr set).  No-ops giving 0 for a context that is not pooled.
//   Lock: caller holds the service context's mutex.
sword pooled_before_query(OCISvcCtx &svc, OCIError *errhp)
{
  if (svc.session_ptr == nullptr)
    return OCI_SUCCESS;
  sword rc = DVOCIPoolHandleBeforeQuery(&svc, nullptr, svc.session_ptr, errhp);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
  return rc;
}

sword pooled_after_query(OCISvcCtx &svc, OCIError *errhp)
{
  if (svc.session_ptr == nullptr)
    return OCI_SUCCESS;
  sword rc = DVOCIPoolHandleAfterQuery(&svc, nullptr, svc.session_ptr, errhp);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
  return rc;
}

// Copies src into dest[0, size): cut to size - 1 characters and terminated.
// For env a UTF-16 environment the text goes as UTF-16 (cut on a character
// boundary, a 2-byte terminator); a NULL env takes the library's text.
void copy_cut(const OCIEnv *env, OraText *dest, ub4 size, const char *src) noexcept
{
  if (utf16_env(env)) {
    text_out(env, dest, size, src, strlen(src), true);
    return;
  }
  size_t n = strlen(src);
  if (n > size - 1)
    n = size - 1;
  memcpy(dest, src, n);
  dest[n] = '\0';
}

// A text argument given as pointer and length; NULL stands for the empty
// text only with length 0.
struct Text {
  const OraText *p;
  ub4 len;
  bool valid() const noexcept { return p != nullptr || len == 0; }
  std::string str() const { return p ? std::string((const char *)p, len) : std::string(); }
};

// The user name sent: the session's name, followed by the server's user
// extra information when the server's mode asks for it and both fit.
std::string user_with_extra(const OCIServer &srv, const char *user)
{
  size_t ulen = strlen(user);
  size_t xlen = srv.user_extra_info_len > 0 ? (size_t)srv.user_extra_info_len : 0;
  if ((srv.dv_mode & 0x1) && xlen >= 1 && srv.user_extra_info != nullptr &&
      ulen + xlen < kUserNameSize) {
    std::string out = std::string(user, ulen) + std::string(srv.user_extra_info, xlen);
    DVCI_LOG(LOG_LEVEL_DEBUG, "origin user name:%s, real user name:%s", user, out.c_str());
    return out;
  }
  return std::string(user, ulen < kUserNameSize - 1 ? ulen : kUserNameSize - 1);
}

// The remote address (numeric text) and port of a connected socket.
bool peer_address(int fd, char *host, size_t size, int *port)
{
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  memset(&ss, 0, sizeof ss);
  if (fd < 0 || getpeername(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0)
    return false;
  if (ss.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(&ss);
    *port = ntohs(in->sin_port);
    return inet_ntop(AF_INET, &in->sin_addr, host, (socklen_t)size) != nullptr;
  }
  if (ss.ss_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(&ss);
    *port = ntohs(in6->sin6_port);
    return inet_ntop(AF_INET6, &in6->sin6_addr, host, (socklen_t)size) != nullptr;
  }
  return false;
}

// A connection made for the duration of one call (OCIPasswordChange on a
// context without a connection): its service context, server and session
// are freed when the scope ends, which closes the connection.
struct TempLogon {
  OCISvcCtx *svc = nullptr;
  ~TempLogon()
  {
    if (svc == nullptr)
      return;
    OCIServer *srv = svc->p_server;
    OCISession *usr = svc->p_session;
    handle_free(svc, OCI_HTYPE_SVCCTX);
    if (srv != nullptr)
      handle_free(srv, OCI_HTYPE_SERVER);
    if (usr != nullptr)
      handle_free(usr, OCI_HTYPE_SESSION);
  }
};

// The database name a temporary logon attaches with: the server's resolved
// address, or, when it has none (a load-balanced TNS entry), the name it
// was attached with.  Empty when the context has no server.
std::string logon_dbname(const OCISvcCtx &svc)
{
  const OCIServer *srv = svc.p_server;
  if (!handle_is(srv, OCI_HTYPE_SERVER))
    return std::string();
  if (srv->dblink != nullptr && srv->dblink[0] != '\0')
    return srv->dblink;
  if (srv->dblink_default != nullptr && srv->dblink_default_len > 0)
    return std::string(srv->dblink_default, (size_t)srv->dblink_default_len);
  return std::string();
}

// Appends text to sql as a quoted string literal, escaped by the client
// library for the connection's current quoting rules.
void append_literal(std::string &sql, MYSQL *mysql, const std::string &text)
{
  std::string buf(text.size() * 2 + 1, '\0');
  Wiper wipe{buf};
  unsigned long n = mysql_real_escape_string(mysql, &buf[0], text.data(), text.size());
  sql += '\'';
  sql.append(buf.data(), n);
  sql += '\'';
}

}  // namespace

bool release_numbers(const char *text, ub4 n[4]) noexcept
{
  const char *p = text ? strstr(text, kReleaseMark) : nullptr;
  if (p == nullptr)
    return false;
  p += sizeof kReleaseMark - 1;
  for (int i = 0; i < 4; ++i) {
    char *end = nullptr;
    n[i] = (ub4)strtol(p, &end, 10);
    const char *dot = strchr(end, '.');
    if (dot == nullptr)
      break;
    p = dot + 1;
  }
  return true;
}

ub4 pack_release(const char *text) noexcept
{
  ub4 n[4] = {0, 0, 0, 0};
  if (!release_numbers(text, n))
    return 0;
  return (n[0] << 24) | ((n[1] & 0xFu) << 20) | ((n[2] & 0xFFu) << 12) | ((n[3] & 0xFu) << 8);
}

ub4 pack_release2(const char *text) noexcept
{
  ub4 n[4] = {0, 0, 0, 0};
  if (!release_numbers(text, n))
    return 0;
  return (n[0] << 24) | ((n[1] & 0xFFu) << 16) | ((n[2] & 0xFu) << 12) | ((n[3] & 0xFFu) << 4);
}

// ping()
//   Asks the server whether the connection is alive.
//   Returns: 0; -1 for a mode other than 0 (nothing recorded), for a
//   context that is not logged on (1012) or a failed ping (mapped).
//   Lock: caller holds the service context's mutex.
sword ping(OCISvcCtx &svc, OCIError *errhp, ub4 mode)
{
  if (mode != OCI_DEFAULT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIPing mode is error");
    return OCI_ERROR;
  }
  if (svc.mysql == nullptr)
    return dvci_error_ora(errhp, kNotLoggedOn, "not logged on");
  if (mysql_ping(svc.mysql) == 0)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(svc.mysql),
           (int)mysql_errno(svc.mysql));
  return dvci_error_from_mysql(errhp, svc.mysql);
}

// query_version()
//   The server's version text into bufp (cut to bufsz - 1 and terminated),
//   as out_env's API texts go (copy_cut()).  A context without a
//   connection gives 0 and writes nothing.
//   Lock: caller holds the service context's mutex.
sword query_version(OCISvcCtx &svc, OCIError *errhp, OraText *bufp, ub4 bufsz,
                    const OCIEnv *out_env)
{
  if (svc.mysql == nullptr)
    return OCI_SUCCESS;
  if (mysql_query(svc.mysql, kVersionSql) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mysql query error in OCIServerVersion , error is %s",
             mysql_error(svc.mysql));
    return OCI_ERROR;
  }
  MYSQL_RES *res = mysql_store_result(svc.mysql);
  if (res == nullptr)
    return dvci_error_internal(errhp, "OCIServerVersion MYRES is NULL");
  MYSQL_ROW row = mysql_fetch_row(res);
  if (row == nullptr) {
    mysql_free_result(res);
    return dvci_error_internal(errhp, "OCIServerVersion ROW is NULL");
  }
  copy_cut(out_env, bufp, bufsz, row[0] ? row[0] : "");
  mysql_free_result(res);
  return OCI_SUCCESS;
}

// server_version()
//   The version text of the server behind a service context (hndltype 3)
//   or a server handle (8), with the pooled-session hooks around the query.
//   The text is written as out_env's API texts go (NULL: the library's
//   own text).
//   Returns: 0; -1 (602 for another handle type); -2 when the handle is
//   not of the type given or a server has no service context.
sword server_version(void *hndlp, ub1 hndltype, OCIError *errhp, OraText *bufp, ub4 bufsz,
                     const OCIEnv *out_env)
{
  OCISvcCtx *svc = nullptr;
  if (hndltype == OCI_HTYPE_SVCCTX) {
    svc = handle_is(hndlp, OCI_HTYPE_SVCCTX) ? static_cast<OCISvcCtx *>(hndlp) : nullptr;
  } else if (hndltype == OCI_HTYPE_SERVER) {
    svc = handle_is(hndlp, OCI_HTYPE_SERVER) ? static_cast<OCIServer *>(hndlp)->p_svchp : nullptr;
  } else {
    return dvci_error_internal(errhp, "OCIServerVersion get server_version by error type, :%d",
                               (int)hndltype);
  }
  if (!handle_is(svc, OCI_HTYPE_SVCCTX)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIServerVersion OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  sword rc;
  {
    HandleLock lock(svc);
    rc = pooled_before_query(*svc, errhp);
    if (rc != OCI_SUCCESS)
      return rc;
    rc = query_version(*svc, errhp, bufp, bufsz, out_env);
    sword hook = pooled_after_query(*svc, errhp);
    if (hook != OCI_SUCCESS)
      rc = hook;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIServerVersion got info: bufp:%p", (void *)bufp);
  return rc;
}

// server_release()
//   The version text into bufp (when given) and its packed release number
//   into *version, packed by pack (pack_release or pack_release2).
//   Returns: 0; -1 with 602 when the text cannot be read.
sword server_release(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype,
                     ub4 *version, ub4 (*pack)(const char *) noexcept)
{
  // The library's text first (the release number is read from it), then
  // the caller's copy as its environment's texts go.
  OraText text[kReleaseTextSize] = {0};
  if (server_version(hndlp, hndltype, errhp, text, sizeof text, nullptr) != OCI_SUCCESS)
    return dvci_error_internal(errhp, "call OCIServerVersion fail");
  if (bufp != nullptr && bufsz > 0)
    copy_cut(env_of(hndlp), bufp, bufsz, (const char *)text);
  *version = pack((const char *)text);
  return OCI_SUCCESS;
}

// change_statement()
//   "ALTER USER '<USER>' IDENTIFIED BY '<new password>'": the plain user
//   name in upper case (as the server folds an unquoted name) and the new
//   password, each a string literal escaped by the client library.
std::string change_statement(MYSQL *mysql, const std::string &user_text,
                             const std::string &new_password)
{
  std::string plain(user_text.size() + 1, '\0');
  findUser(user_text.data(), (ub4)user_text.size(), &plain[0]);
  plain.resize(strlen(plain.c_str()));
  DVCI_LOG(LOG_LEVEL_DEBUG, "addr findUser name is %s\n", plain.c_str());
  for (char &c : plain)
    c = (char)toupper((unsigned char)c);
  std::string sql = "ALTER USER ";
  append_literal(sql, mysql, plain);
  sql += " IDENTIFIED BY ";
  append_literal(sql, mysql, new_password);
  return sql;
}

// password_change()
//   Changes the user's password on the context's connection; a context
//   without one is first logged on (old password, the server's database
//   name) on a connection of its own, closed again before returning.
//   Returns: 0; -1 with 602 (mode, logon) or the mapped server error; a
//   before-hook's status.
sword password_change(OCISvcCtx &svc, OCIError *errhp, Text user, Text old_pw, Text new_pw,
                      ub4 mode)
{
  if (mode != OCI_AUTH)
    return dvci_error_internal(errhp, "OCIPasswordChange error mode is not support");
  if (!user.valid() || !old_pw.valid() || !new_pw.valid())
    return dvci_error_internal(errhp, "OCIPasswordChange text argument is NULL");
  OCISvcCtx *work = &svc;
  TempLogon temp;
  if (svc.mysql == nullptr) {
    std::string db = logon_dbname(svc);
    sword rc = OCI_ERROR;
    if (!db.empty())
      rc = session_logon(svc.p_env, errhp, &temp.svc, user.p, user.len, old_pw.p, old_pw.len,
                         (const OraText *)db.data(), (ub4)db.size());
    if (rc != OCI_SUCCESS || temp.svc == nullptr)
      return dvci_error_internal(errhp, "OCIPasswordChange call OCILogon error");
    work = temp.svc;
  }
  std::string password = new_pw.str();
  Wiper wipe_password{password};
  HandleLock lock(work);
  sword rc = pooled_before_query(*work, errhp);
  if (rc != OCI_SUCCESS)
    return rc;
  if (work->mysql == nullptr) {
    rc = dvci_error_ora(errhp, kNotLoggedOn, "not logged on");
  } else {
    std::string sql = change_statement(work->mysql, user.str(), password);
    Wiper wipe_sql{sql};
    if (mysql_real_query(work->mysql, sql.data(), (unsigned long)sql.size()) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(work->mysql),
               (int)mysql_errno(work->mysql));
      rc = dvci_error_from_mysql(errhp, work->mysql);
    }
  }
  sword hook = pooled_after_query(*work, errhp);
  return hook != OCI_SUCCESS ? hook : rc;
}

// break_running()
//   Cancels the statement running on the context's connection with
//   "KILL QUERY <thread id>" sent on a second connection made with the
//   context's session credentials.  The second connection goes to the
//   server's address, or, for a load-balanced server (no fixed address),
//   to the address the context's connection is connected to.
//   Returns: 0 (also when there is nothing to break); -1 with the error
//   recorded.  Lock: none (see the file comment).
sword break_running(void *hndlp, OCIError *errhp)
{
  OCISvcCtx *svc = handle_is(hndlp, OCI_HTYPE_SERVER) ? static_cast<OCIServer *>(hndlp)->p_svchp
                                                      : static_cast<OCISvcCtx *>(hndlp);
  if (!handle_is(svc, OCI_HTYPE_SVCCTX) || svc->mysql == nullptr)
    return OCI_SUCCESS;
  MYSQL *own = svc->mysql;
  MYSQL *conn = mysql_init(nullptr);
  if (conn == nullptr)
    return dvci_error_internal(errhp, "init connect error in OCIBreak");
  ConnCloser closer{conn};
  const OCIServer *srv = svc->p_server;
  if (!handle_is(srv, OCI_HTYPE_SERVER))
    return dvci_error_internal(errhp, "OCIServer ptr is not valid in OCIBreak");
  const OCISession *usr = svc->p_session;
  if (!handle_is(usr, OCI_HTYPE_SESSION))
    return dvci_error_internal(errhp, "OCISession ptr is not valid in OCIBreak");
  char host[INET6_ADDRSTRLEN > DVCI_ADDR_TEXT_SIZE ? INET6_ADDRSTRLEN : DVCI_ADDR_TEXT_SIZE] = "";
  char service[DVCI_ADDR_TEXT_SIZE] = "";
  int port = 0;
  bool ok = srv->dblink != nullptr && srv->dblink[0] != '\0'
                ? getMysqlAddrFromOCIDbName(srv->dblink, host, &port, service) == 0
                : peer_address(mysql_get_socket(own), host, sizeof host, &port);
  if (!ok)
    return dvci_error_internal(errhp, "getDbName error in OCIBreak");
  std::string user = user_with_extra(*srv, usr->username ? usr->username : "");
  const char *proxy = usr->proxyuser ? usr->proxyuser : "";
  if (proxy[0] != '\0' && mysql_options(conn, DV_OPT_PROXY_USER, proxy) != 0)
    return dvci_error_internal(errhp, "mysql_options DV_OPT_PROXY_USER fail, %s", proxy);
  if (mysql_real_connect(conn, host, user.c_str(), usr->password ? usr->password : "", service,
                         (unsigned)port, nullptr, DVCI_CONNECT_FLAGS) == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "connect error, host is %s, datebase is %s, port is %d", host,
             service, port);
    return dvci_error_from_mysql(errhp, conn);
  }
  int fd = mysql_get_socket(own);
  if (fd >= 0)
    getLocalIpPort(fd, errhp->client_ip, sizeof errhp->client_ip, &errhp->client_port);
  char sql[64];
  int n = snprintf(sql, sizeof sql, "KILL QUERY %lu", mysql_thread_id(own));
  if (mysql_real_query(conn, sql, (unsigned long)n) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(conn),
             (int)mysql_errno(conn));
    return dvci_error_from_mysql(errhp, conn);
  }
  return OCI_SUCCESS;
}

}  // namespace srvutil
}  // namespace dvoci

using namespace dvoci;

/* ---- helpers exported under their own names ---- */

extern "C" int findUser(const char *user, ub4 len, char *dest)
{
  int colons = 0;
  ub4 after_last_colon = 0;
  const char *at = nullptr;
  for (ub4 i = 0; i < len; ++i) {
    if (user[i] == ':') {
      ++colons;
      after_last_colon = i + 1;
    } else if (user[i] == '@' && at == nullptr) {
      at = user + i;
    }
  }
  const char *from = user;
  size_t n = len;
  if (colons == 2) {
    from = user + after_last_colon;
    n = len - after_last_colon;
  } else if (at != nullptr) {
    n = (size_t)(at - user);
  }
  memmove(dest, from, n);
  dest[n] = '\0';
  return 0;
}

/* ---- exported calls ---- */

// OCIPing()
//   0 when the service context's connection answers.  -1 for a mode other
//   than OCI_DEFAULT (nothing recorded), a context that is not logged on
//   (1012) or a connection that does not answer (mapped, 3113 when lost).
//   -2 for invalid handles.
extern "C" sword OCIPing(OCISvcCtx *svchp, OCIError *errhp, ub4 mode)
{
  DVCI_API_CALL(call, __func__,
                Check(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::Handle),
                "OCIPing  with param svchp %p  errhp %p  mode %d",
                (void *)svchp, (void *)errhp, (int)mode);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIPing error with OCI_INVALID_HANDLE");
    return call.rc();
  }
  return call.run([&] { return srvutil::ping(*svchp, errhp, mode); });
}

// OCIClientVersion()
//   The OCI client release the library answers as: 19.0.0.0.0.  Drivers
//   choose the calls and attributes they use by it (those of releases 12.1
//   to 19 are answered).  The client library's own version goes to the
//   log.  Nothing is written when any pointer is NULL.
static void client_version(sword *major_version, sword *minor_version, sword *update_num,
                           sword *patch_num, sword *port_update_num)
{
  DVCI_LOG(LOG_LEVEL_INFO, "client library version %s", mysql_get_client_info());
  if (!major_version || !minor_version || !update_num || !patch_num || !port_update_num)
    return;
  *major_version = srvutil::kClientRelease;
  *minor_version = 0;
  *update_num = 0;
  *patch_num = 0;
  *port_update_num = 0;
}

extern "C" void OCIClientVersion(sword *major_version, sword *minor_version, sword *update_num,
                                 sword *patch_num, sword *port_update_num)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIClientVersion with param major %p minor %p update %p",
                (void *)major_version, (void *)minor_version, (void *)update_num);
  call.run([&] {
    client_version(major_version, minor_version, update_num, patch_num, port_update_num);
    return OCI_SUCCESS;
  });
}

// OCIServerVersion()
//   The server's version text into bufp, cut to bufsz - 1 characters.
//   hndltype 3: hndlp is a service context; 8: a server handle (its
//   service context is asked).  A context without a connection, a NULL
//   buffer or size 0: 0 and nothing written.
//   Returns: 0; -1 (602 for another handle type; a failed query is logged
//   only); -2 for invalid handles.
extern "C" sword OCIServerVersion(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz,
                                  ub1 hndltype)
{
  DVCI_API_CALL_TEXT(call, __func__, Check(hndlp, 0, errhp, ErrHp::Required, Lock::None),
                "OCIServerVersion hndlp:%p, errhp:%p, bufp:%p, bufsz:%d, hndltype:%d",
                hndlp, (void *)errhp, (void *)bufp, (int)bufsz, (int)hndltype);
  if (hndlp == nullptr || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIServerVersion OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (bufp == nullptr || bufsz == 0)
    return OCI_SUCCESS;
  return call.run([&] {
    return srvutil::server_version(hndlp, hndltype, errhp, bufp, bufsz,
                                   env_of(hndlp));
  });
}

// OCIServerRelease()
//   OCIServerVersion's text into bufp (when given) and the packed release
//   number of a "Dravolite " version text into *version (0 for another
//   text).  Returns: 0; -1 with 602 when the text cannot be read; -2 for
//   invalid handles or a NULL version pointer.
extern "C" sword OCIServerRelease(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz,
                                  ub1 hndltype, ub4 *version)
{
  DVCI_API_CALL(call, __func__, Check(hndlp, 0, errhp, ErrHp::Required, Lock::None),
                "OCIServerRelease  with param hndlp %p errhp %p bufp %p bufsz %d "
                "hndltype %d version %p",
                hndlp, (void *)errhp, (void *)bufp, (int)bufsz, (int)hndltype, (void *)version);
  if (hndlp == nullptr || version == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIServerRelease OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run(
      [&] {
        return srvutil::server_release(hndlp, errhp, bufp, bufsz, hndltype, version,
                                       srvutil::pack_release);
      });
}

// OCIServerRelease2()
//   OCIServerRelease with the release number in the layout of client
//   releases 18 and later: first << 24 | (second & 0xFF) << 16 |
//   (third & 0xF) << 12 | (fourth & 0xFF) << 4.  mode must be OCI_DEFAULT.
//   Returns: 0; -1 with 602 when the text cannot be read or for another
//   mode; -2 for invalid handles or a NULL version pointer.
extern "C" sword OCIServerRelease2(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz,
                                   ub1 hndltype, ub4 *version, ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check(hndlp, 0, errhp, ErrHp::Required, Lock::None),
                "OCIServerRelease2  with param hndlp %p errhp %p bufp %p bufsz %d "
                "hndltype %d version %p mode %u",
                hndlp, (void *)errhp, (void *)bufp, (int)bufsz, (int)hndltype, (void *)version,
                mode);
  if (hndlp == nullptr || version == nullptr || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIServerRelease2 OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    if (mode != OCI_DEFAULT)
      return dvci_error_internal(errhp, "OCIServerRelease2 mode is not supported, mode:%u", mode);
    return srvutil::server_release(hndlp, errhp, bufp, bufsz, hndltype, version,
                                   srvutil::pack_release2);
  });
}

// OCIPasswordChange()
//   Sets the user's new password (mode OCI_AUTH); see password_change.
//   Returns: 0; -1 with the error recorded; -2 for invalid handles.
extern "C" sword OCIPasswordChange(OCISvcCtx *svchp, OCIError *errhp, const OraText *user_name,
                                   ub4 usernm_len, const OraText *opasswd, ub4 opasswd_len,
                                   const OraText *npasswd, ub4 npasswd_len, ub4 mode)
{
  DVCI_API_CALL(call, "OCIPassWordChange",
                Check(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::None),
                "OCIPasswordChange with param svchp %p errhp %p user_name %.*s mode %u",
                (void *)svchp, (void *)errhp, user_name ? (int)usernm_len : 0,
                user_name ? (const char *)user_name : "", mode);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIPasswordChange error with OCI_INVALID_HANDLE");
    return call.rc();
  }
  return call.run([&] {
    // The texts as the library keeps them (converted in a UTF-16
    // environment); nothing is sent when one of them is not UTF-16.
    TextIn user, old_pw, new_pw;
    if (!user.read(svchp->p_env, user_name, usernm_len) ||
        !old_pw.read(svchp->p_env, opasswd, opasswd_len) ||
        !new_pw.read(svchp->p_env, npasswd, npasswd_len))
      return refuse_utf16(errhp);
    return srvutil::password_change(*svchp, errhp, {user.ptr(), user.len()},
                                    {old_pw.ptr(), old_pw.len()}, {new_pw.ptr(), new_pw.len()},
                                    mode);
  });
}

// OCIBreak()
//   Cancels the statement running on the connection of a service context
//   (or of a server handle's service context); may be called from another
//   thread while that statement runs.  Returns: 0 (also when not
//   connected); -1 with the error recorded; -2 for invalid handles (602
//   recorded when the error handle is usable).
extern "C" sword OCIBreak(void *hndlp, OCIError *errhp)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIBreak, hndlp is %p, errhp is %p", hndlp,
                (void *)errhp);
  ub1 type = handle_type(hndlp);
  if ((type != OCI_HTYPE_SVCCTX && type != OCI_HTYPE_SERVER) ||
      !call.enter(hndlp, 0, errhp, ErrHp::Required, Lock::None)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIBreak error with OCI_INVALID_HANDLE");
    dvci_error_internal(errhp, "OCIBreak error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return srvutil::break_running(hndlp, errhp); });
}

/* ---- accepted, no effect ---- */

static sword subscription_register(OCISvcCtx *svchp, OCISubscription **subscrhpp,
                                   ub2 count, OCIError *errhp, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_WARN, "OCISubscriptionRegister is a empty function");
  return OCI_SUCCESS;
}

extern "C" sword OCISubscriptionRegister(OCISvcCtx *svchp, OCISubscription **subscrhpp,
                                         ub2 count, OCIError *errhp, ub4 mode)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCISubscriptionRegister with param svchp %p subscrhpp %p count %d "
                "errhp %p mode %u",
                (void *)svchp, (void *)subscrhpp, (int)count, (void *)errhp, mode);
  return call.run([&] { return subscription_register(svchp, subscrhpp, count, errhp, mode); });
}

static sword subscription_un_register(OCISvcCtx *svchp, OCISubscription *subscrhp,
                                      OCIError *errhp, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_WARN, "OCISubscriptionUnRegister is a empty function");
  return OCI_SUCCESS;
}

extern "C" sword OCISubscriptionUnRegister(OCISvcCtx *svchp, OCISubscription *subscrhp,
                                           OCIError *errhp, ub4 mode)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCISubscriptionUnRegister with param svchp %p subscrhp %p errhp %p "
                "mode %u",
                (void *)svchp, (void *)subscrhp, (void *)errhp, mode);
  return call.run([&] { return subscription_un_register(svchp, subscrhp, errhp, mode); });
}

static sword reset(void *hndlp, OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_WARN, "OCIReset is a empty function");
  return OCI_SUCCESS;
}

extern "C" sword OCIReset(void *hndlp, OCIError *errhp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIReset with param hndlp %p errhp %p", hndlp,
                (void *)errhp);
  return call.run([&] { return reset(hndlp, errhp); });
}

static sword terminate(ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_WARN, "OCITerminate is a empty function");
  return OCI_SUCCESS;
}

extern "C" sword OCITerminate(ub4 mode)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCITerminate with param mode %u", mode);
  return call.run([&] { return terminate(mode); });
}

