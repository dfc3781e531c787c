// Server attach: OCIServerAttach, OCIServerDetach, OCIServerReset and the
// address splitter getMysqlAddrFromOCIDbName.
//
// Attach keeps the name as given (dblink_default) and resolves it through
// the TNS reader: an inline description or an alias of the TNS names file
// gives a TNS resolution, anything else is taken as an address
// host[:port][/service].  An unknown alias is not an error.
//
// Lock: the server handle's own mutex (threaded environments) for the
// whole attach and detach.  The TNS file is read on the caller's thread.
#include "sessions/oci_session.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_tnsname.h"
#include "core/oci_utf16.h"

namespace dvoci {

namespace {

// A terminated copy of len bytes from the environment's callbacks.
char *env_text_copy(OCIEnv *env, const char *src, size_t len) noexcept
{
  auto *p = static_cast<char *>(env_alloc(env, len + 1));
  if (p != nullptr && len > 0)
    memcpy(p, src, len);
  return p;
}

void env_text_free(OCIEnv *env, char *&p) noexcept
{
  if (p != nullptr)
    env_free(env, p);
  p = nullptr;
}

// Copies [b, e) cut to 100 characters into out (DVCI_ADDR_TEXT_SIZE bytes).
void copy_piece(char *out, const char *b, const char *e) noexcept
{
  size_t n = static_cast<size_t>(e - b);
  if (n > DVCI_ADDR_TEXT_SIZE - 1)
    n = DVCI_ADDR_TEXT_SIZE - 1;
  memcpy(out, b, n);
  out[n] = '\0';
}

// The port of [b, e): empty is the default port; otherwise decimal digits
// only, 1 to 65535.  false for anything else.
bool parse_port(const char *b, const char *e, int *port) noexcept
{
  if (b == e) {
    *port = DVCI_DEFAULT_PORT;
    return true;
  }
  long v = 0;
  for (const char *p = b; p < e; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    v = v * 10 + (*p - '0');
    if (v > 65535)
      return false;
  }
  if (v == 0)
    return false;
  *port = static_cast<int>(v);
  return true;
}

// resolve()
//   Resolves the name into the server handle (the inner step OCIGetDBLink).
//   Returns: 0, or the failing step's status with its error recorded.
sword resolve(OCIServer &srv, OCIError *errhp, const char *name, ub4 len)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIGetDBLink with param srvhp %p errhp %p dbname %p dbname_len %d",
           (void *)&srv, (void *)errhp, (const void *)name, (int)len);
  OCIEnv *env = srv.p_env;
  sword rc = OCI_SUCCESS;
  int build = 0;
  dvci_tns *tns = nullptr;
  if (!tns_lookup(env, errhp, name, len, &rc, &build, &tns))
    return rc;
  if (build != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsBuild, status:%d", build);
    dvci_error_ora(errhp, 12154, "TNS:could not resolve the connect identifier specified");
    return build;
  }
  if (tns == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "fail to find tns_service in tns file, just use dbname");
    srv.dblink = env_text_copy(env, name, len);
    if (srv.dblink == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIGetDBLink");
      return dvci_error_internal(errhp, "alloc error in OCIGetDBLink");
    }
    srv.dblink_len = static_cast<sb4>(len);
    DVCI_LOG(LOG_LEVEL_DEBUG, "succ to get dblink form dbname, dblink:%s ",
             log_mask(std::string(name, len)).c_str());
    return OCI_SUCCESS;
  }
  srv.tns = tns;
  return server_use_tns_entry(srv, errhp);
}

}  // namespace

// server_attach()
//   Forgets the previous attach, keeps the name (the library's text) and
//   resolves it.
//   Lock: caller holds the server's mutex (threaded), or made the server
//   itself.
sword server_attach(OCIServer &srv, OCIError *errhp, const char *name, ub4 len)
{
  int st = OCIServerReset(&srv, 1);
  if (st != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to OCIServerReset");
    dvci_error_internal(errhp, "fail to OCIServerReset");
    return st;
  }
  srv.dblink_default = env_text_copy(srv.p_env, name, len);
  if (srv.dblink_default == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error dblink_default");
    return dvci_error_internal(errhp, "fail to alloced(dblink_default)");
  }
  srv.dblink_default_len = static_cast<sb4>(len);
  sword rc = resolve(srv, errhp, name, len);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIGetDBLink error in OCILogon");
  return rc;
}

// refuse_missing_dblink()
//   A missing or empty database name: 12162.
sword refuse_missing_dblink(OCIError *errhp) noexcept
{
  DVCI_LOG(LOG_LEVEL_ERROR, "dblink is null , now this is not supported");
  return dvci_error_ora(errhp, 12162, "TNS:net service name is incorrectly specified");
}

bool tns_lookup(OCIEnv *env, OCIError *errhp, const char *name, ub4 len, sword *rc, int *build,
                dvci_tns **tnsp) noexcept
{
  *tnsp = nullptr;
  auto *tns = static_cast<dvci_tns *>(env_alloc(env, sizeof(dvci_tns)));
  if (tns == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call env_malloc");
    *rc = dvci_error_internal(errhp, "fail to alloced(tns)");
    return false;
  }
  int st = DVCITnsInit(tns);
  if (st != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsInit, status:%d", st);
    env_free(env, tns);
    dvci_error_internal(errhp, "fail to DVCITnsInit");
    *rc = st;
    return false;
  }
  int found = 0;
  *build = DVCITnsBuild(tns, name, len, &found);
  if (*build == 0 && found && tns->tns_service != nullptr) {
    *tnsp = tns;
  } else {
    tns_release(env, tns);
  }
  return true;
}

void tns_release(OCIEnv *env, dvci_tns *tns) noexcept
{
  if (tns == nullptr)
    return;
  if (DVCITnsClear(tns) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsClear");
    return;  // a broken model is left allocated rather than freed half-walked
  }
  env_free(env, tns);
}

sword server_use_tns_entry(OCIServer &srv, OCIError *errhp) noexcept
{
  OCIEnv *env = srv.p_env;
  DVCITnsService *service = srv.tns->tns_service;
  DVCI_LOG(LOG_LEVEL_DEBUG, "succ to find tns_service in tns file");
  srv.use_tns = 1;
  struct {
    char *&buf;
    const char *what;
  } buffers[] = {{srv.dblink, "fail to alloced(dblink)"},
                 {srv.user_extra_info, "fail to alloced(user_extra_info)"},
                 {srv.session_variable, "fail to alloced(session_variable)"}};
  for (auto &b : buffers) {
    // One byte more than the texts can fill, so each stays terminated.
    b.buf = static_cast<char *>(env_alloc(env, DVCI_SERVER_TEXT_SIZE + 1));
    if (b.buf == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIGetDBLink");
      return dvci_error_internal(errhp, "%s", b.what);
    }
  }
  srv.dblink_len = 0;
  srv.user_extra_info_len = 0;
  srv.session_variable_len = 0;
  int st = DVCITnsServiceExtraInfoGet(service, srv.user_extra_info, &srv.user_extra_info_len,
                                      &srv.dv_mode, srv.session_variable,
                                      &srv.session_variable_len);
  if (st != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsServiceExtraInfoGet");
    dvci_error_internal(errhp, "fail to alloced(DVCITnsServiceExtraInfoGet)");
    return st;
  }
  if (service->description == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "description is NULL, count:%u", service->description_count);
    return dvci_error_internal(errhp, "description is NULL, count:%u", service->description_count);
  }
  if (service->description->dvlb) {
    srv.use_dvlb = 1;
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "succ to parse tns service, and enable dvlb, get dblink in SessionBegin");
    return OCI_SUCCESS;
  }
  srv.use_dvlb = 0;
  st = DVCITnsServiceDblinkGet(service, srv.dblink, &srv.dblink_len);
  if (st != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsServiceDblinkGet, status:%d", st);
    dvci_error_internal(errhp, "fail to call DVCITnsServiceDblinkGet");
    return st;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "succ to get dblink from tns file, %.*s", (int)srv.dblink_len,
           srv.dblink);
  return OCI_SUCCESS;
}

void server_detach(OCIServer &srv) noexcept
{
  env_text_free(srv.p_env, srv.dblink);
  srv.dblink_len = 0;
}

}  // namespace dvoci

using namespace dvoci;

extern "C" int OCIServerReset(OCIServer *srvhp, int flag)
{
  if (srvhp == nullptr)
    return 0;
  OCIEnv *env = srvhp->p_env;
  env_text_free(env, srvhp->dblink);
  srvhp->dblink_len = 0;
  env_text_free(env, srvhp->session_variable);
  srvhp->session_variable_len = 0;
  env_text_free(env, srvhp->user_extra_info);
  srvhp->user_extra_info_len = 0;
  srvhp->dv_mode = 0;
  // A new resolution decides these afresh; a plain address after a TNS
  // entry must not take the TNS or load-balanced road.
  srvhp->use_tns = 0;
  srvhp->use_dvlb = 0;
  if (flag != 0) {
    env_text_free(env, srvhp->dblink_default);
    srvhp->dblink_default_len = 0;
  }
  if (srvhp->tns != nullptr) {
    int st = DVCITnsClear(srvhp->tns);
    if (st != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DVCITnsClear fail in OCIServerReset");
      return st;
    }
    env_free(env, srvhp->tns);
    srvhp->tns = nullptr;
  }
  return 0;
}

extern "C" int getMysqlAddrFromOCIDbName(const char *dblink, char *host, int *port, char *service)
{
  if (dblink == nullptr || host == nullptr || port == nullptr || service == nullptr)
    return -1;
  host[0] = '\0';
  service[0] = '\0';
  *port = DVCI_DEFAULT_PORT;
  // Easy connect may open with "//" ("//host:port/service"): the address
  // starts after it.
  if (dblink[0] == '/' && dblink[1] == '/')
    dblink += 2;
  const char *end = dblink + strlen(dblink);
  const char *piece = dblink;      // start of the current piece
  const char *port_text = nullptr; // start of the port text once one is expected
  bool in_bracket = false;
  bool host_set = false;
  const char *p = dblink;
  for (; p < end; ++p) {
    char c = *p;
    if (c == '[') {
      in_bracket = true;
      piece = p + 1;
    } else if (c == ']' && port_text == nullptr) {
      copy_piece(host, piece, p);
      host_set = true;
      in_bracket = false;
      port_text = p + 1;
    } else if (in_bracket) {
      continue;
    } else if (c == ':') {
      if (!host_set) {
        copy_piece(host, dblink, p);
        host_set = true;
      }
      port_text = p + 1;
    } else if (c == '/') {
      break;
    }
  }
  if (p < end) {  // stopped at the slash
    copy_piece(service, p + 1, end);
    if (port_text == nullptr) {
      copy_piece(host, piece, p);
      return 0;
    }
    return parse_port(port_text, p, port) ? 0 : -1;
  }
  if (port_text == nullptr) {
    copy_piece(host, dblink, end);
    return 0;
  }
  return parse_port(port_text, end, port) ? 0 : -1;
}

// OCIServerAttach()
//   Resolves the database name into the server handle; nothing is sent.
//   Returns: 0; -1 (12162 for an empty name, 12154 when the TNS file or the
//   description cannot be read, 602 otherwise); -2 for invalid handles
//   (602 recorded when the error handle is usable).
extern "C" sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink,
                                 sb4 dblink_len, ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIServerAttach with param srvhp %perrhp %p dblink %p dblink_len %d "
                "mode %d",
                (void *)srvhp, (void *)errhp, (const void *)dblink, (int)dblink_len, (int)mode);
  if (!handle_is(srvhp, OCI_HTYPE_SERVER) || !handle_is(errhp, OCI_HTYPE_ERROR)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIServerAttach error with OCI_INVALID_HANDLE");
    dvci_error_internal(errhp, "OCIServerAttach error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (dblink == nullptr || dblink_len <= 0)
    return call.finish(refuse_missing_dblink(errhp));
  if (mode != OCI_DEFAULT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mode is not supported in OCIServerAttach");
    return call.finish(dvci_error_internal(errhp, "mode is not supported in OCIServerAttach"));
  }
  call.enter(srvhp, OCI_HTYPE_SERVER, errhp, ErrHp::Required, Lock::Handle);
  return call.run([&] {
    TextIn name;
    if (!name.read(srvhp->p_env, dblink, static_cast<size_t>(dblink_len)))
      return refuse_utf16(errhp);
    return server_attach(*srvhp, errhp, name.chars(), name.len());
  });
}

// OCIServerDetach()
//   Forgets the resolved address.  Neither closes a connection nor drops
//   the TNS entry.
//   Returns: 0; -1 for a mode other than 0; -2 for invalid handles.
extern "C" sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4 mode)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIServerDetach with param srvhp %perrhp %p mode %d",
                (void *)srvhp, (void *)errhp, (int)mode);
  if (errhp == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  if (!handle_is(srvhp, OCI_HTYPE_SERVER) || !handle_is(errhp, OCI_HTYPE_ERROR)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIServerDetach error with OCI_INVALID_HANDLE");
    dvci_error_internal(errhp, "OCIServerDetach error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (mode != OCI_DEFAULT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mode is not supported in OCIServerDetach");
    return call.finish(dvci_error_internal(errhp, "mode is not supported in OCIServerDetach"));
  }
  call.enter(srvhp, OCI_HTYPE_SERVER, errhp, ErrHp::Required, Lock::Handle);
  return call.run([&] {
    server_detach(*srvhp);
    return OCI_SUCCESS;
  });
}
