// Error records: how every call records an error on an error handle, the
// mapping of client-library errors and the local address of
// lost-connection texts.  Reading a record back (OCIErrorGet) is in
// oci_error_calls.cpp: it is an exported call and opens the call guard,
// which records its errors through this module.
//
// Recording writes err_code and err_message only; a later success never
// clears a record.  Every text stays NUL-terminated within 3073 bytes.
// An error handle is not locked while a record is written: one error handle
// must not be shared by threads calling at the same time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "mysql.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_utils.h"

namespace {

constexpr size_t kMaxText = DVCI_ERROR_MSG_SIZE - 1;  // 3072 characters

// Numbers and texts this module records itself.
constexpr sb4 kInternalError = 602;
constexpr sb4 kLostConnection = 3113;
constexpr sb4 kLogonDenied = 1017;
constexpr unsigned kClientInternal = 600;
constexpr unsigned kServerGone = 2006;
constexpr unsigned kServerLost = 2013;
constexpr unsigned kAccessDenied = 1045;
constexpr unsigned kTooManyConnections = 1040;
constexpr sb4 kSessionsExceeded = 18;

const char kText602[] =
    "00602: internal programming exception Cause: Internal programming exception.Action: Report "
    "as a bug. Caution: The following error code is not relocatable.";
const char kText3113[] = "03113: end-of-file on communication channel";

OCIError *live_error(OCIError *errhp) noexcept
{
  return dvoci::handle_is(errhp, OCI_HTYPE_ERROR) ? errhp : nullptr;
}

// "<prefix>-<code, 5 digits>: <message>"
sword vset_numbered(OCIError *errhp, const char *prefix, sb4 code, const char *msgfmt,
                    va_list ap) noexcept
{
  OCIError *e = live_error(errhp);
  if (e == nullptr)
    return OCI_ERROR;
  int n = snprintf(e->err_message, sizeof e->err_message, "%s-%05d: ", prefix, (int)code);
  if (n > 0 && (size_t)n < sizeof e->err_message)
    vsnprintf(e->err_message + n, sizeof e->err_message - (size_t)n, msgfmt, ap);
  e->err_code = code;
  return OCI_ERROR;
}

}  // namespace

extern "C" char *dvci_strncpy(char *dest, const char *src)
{
  if (src == nullptr)
    src = "";
  strncpy(dest, src, kMaxText);
  size_t n = strnlen(src, kMaxText);
  dest[n < kMaxText ? n : kMaxText - 1] = '\0';
  return dest;
}

extern "C" int getLocalIpPort(int fd, char *buf, size_t size, int *port)
{
  if (buf == nullptr || size == 0 || port == nullptr)
    return 0;
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  memset(&ss, 0, sizeof ss);
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0)
    return 0;
  char text[INET6_ADDRSTRLEN];
  int p;
  if (ss.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(&ss);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
      return 0;
    p = ntohs(in->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(&ss);
    if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr)
      return 0;
    p = ntohs(in6->sin6_port);
  } else {
    return 0;
  }
  if (strlen(text) >= size)
    return 0;
  memcpy(buf, text, strlen(text) + 1);
  *port = p;
  return 1;
}

extern "C" sword dvci_error_vset(OCIError *errhp, sb4 code, const char *fmt, va_list ap)
{
  OCIError *e = live_error(errhp);
  if (e == nullptr)
    return OCI_ERROR;
  vsnprintf(e->err_message, sizeof e->err_message, fmt, ap);
  e->err_code = code;
  return OCI_ERROR;
}

extern "C" sword dvci_error_set(OCIError *errhp, sb4 code, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  sword rc = dvci_error_vset(errhp, code, fmt, ap);
  va_end(ap);
  return rc;
}

extern "C" sword dvci_error_ora(OCIError *errhp, sb4 code, const char *msgfmt, ...)
{
  va_list ap;
  va_start(ap, msgfmt);
  sword rc = vset_numbered(errhp, dvci_ora_prefix(), code, msgfmt, ap);
  va_end(ap);
  return rc;
}

extern "C" sword dvci_error_oci(OCIError *errhp, sb4 code, const char *msgfmt, ...)
{
  va_list ap;
  va_start(ap, msgfmt);
  sword rc = vset_numbered(errhp, dvci_oci_prefix(), code, msgfmt, ap);
  va_end(ap);
  return rc;
}

extern "C" sword dvci_error_internal(OCIError *errhp, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  sword rc = dvci_error_vset(errhp, kInternalError, fmt, ap);
  va_end(ap);
  return rc;
}

extern "C" sword dvci_error_internal_logged(const char *file, long line, OCIError *errhp,
                                            const char *fmt, ...)
{
  va_list ap;
  if (dvoci::log_enabled(LOG_LEVEL_ERROR)) {
    char text[3073];
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    dvoci_log_inner(LOG_LEVEL_ERROR, file, line, "%s", text);
  }
  va_start(ap, fmt);
  sword rc = dvci_error_vset(errhp, kInternalError, fmt, ap);
  va_end(ap);
  return rc;
}

extern "C" sword dvci_error_foreign(OCIError *errhp, unsigned int errnum, const char *errtext)
{
  OCIError *e = live_error(errhp);
  if (e == nullptr)
    return OCI_ERROR;
  if (errtext == nullptr || errtext[0] == '\0')
    return dvci_error_set(e, kInternalError, "%s-%s", dvci_ora_prefix(), kText602);
  if (errnum == kClientInternal) {
    dvci_strncpy(e->err_message, errtext);
    e->err_code = kInternalError;
    return OCI_ERROR;
  }
  if (errnum == kTooManyConnections)  // the server refused a logon: it is full
    return dvci_error_ora(e, kSessionsExceeded, "maximum number of sessions exceeded");
  if (errnum == kServerGone || errnum == kServerLost) {
    // Bounded to 3072 bytes with the terminator, like the original form.
    snprintf(e->err_message, kMaxText, "%s-%s(%s:%d)", dvci_ora_prefix(), kText3113,
             e->client_ip, (int)e->client_port);
    e->err_code = kLostConnection;
    return OCI_ERROR;
  }
  dvci_strncpy(e->err_message, errtext);
  e->err_code = (sb4)errnum;
  return OCI_ERROR;
}

extern "C" sword dvci_error_from_mysql(OCIError *errhp, MYSQL *mysql)
{
  if (mysql == nullptr)
    return dvci_error_foreign(errhp, 0, nullptr);
  return dvci_error_foreign(errhp, mysql_errno(mysql), mysql_error(mysql));
}

extern "C" sword dvci_error_from_connect(OCIError *errhp, MYSQL *mysql)
{
  if (mysql != nullptr && mysql_errno(mysql) == kAccessDenied)
    return dvci_error_ora(errhp, kLogonDenied, "invalid username/password; logon denied");
  return dvci_error_from_mysql(errhp, mysql);
}
