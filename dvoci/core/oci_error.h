// Error records: how a call records an error on an error handle (the
// OCIError record itself is in oci_error_handle.h).  Every recording call
// returns OCI_ERROR, so that callers write `return dvci_error_set(...)`.
#ifndef OCI_ERROR_H
#define OCI_ERROR_H

#include <stdarg.h>
#include <stddef.h>

#include "mysql.h"
#include "oci.h"

extern "C" {

// Copies a foreign text into an error text: at most 3072 bytes, padded with
// NUL; a source of 3072 characters or more keeps its first 3071.
char *dvci_strncpy(char *dest, const char *src);

// Local IPv4 address (dotted, into buf of size bytes) and port of a socket;
// 1 when written, 0 otherwise (nothing written).
int getLocalIpPort(int fd, char *buf, size_t size, int *port);

// Records err_code = code and the printf-formatted text, bounded to 3072
// characters.  Nothing is recorded when errhp is NULL or not an error handle.
// Returns OCI_ERROR so that callers can write `return dvci_error_set(...)`.
sword dvci_error_set(OCIError *errhp, sb4 code, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
sword dvci_error_vset(OCIError *errhp, sb4 code, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// Numbered errors "<prefix>-<5-digit code>: <message>": server-style prefix
// ("DVE"/"ORA") and client-side prefix ("DVCI"/"OCI").  Return OCI_ERROR.
sword dvci_error_ora(OCIError *errhp, sb4 code, const char *msgfmt, ...)
    __attribute__((format(printf, 3, 4)));
sword dvci_error_oci(OCIError *errhp, sb4 code, const char *msgfmt, ...)
    __attribute__((format(printf, 3, 4)));

// The library's own failure: err_code 602 and a plain text.  OCI_ERROR.
sword dvci_error_internal(OCIError *errhp, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// dvci_error_internal() that also writes the same text as an ERROR log
// line from file and line (DVCI_ERROR_INTERNAL passes the caller's, so
// the line reads as the caller's own DVCI_LOG would).  OCI_ERROR.
sword dvci_error_internal_logged(const char *file, long line, OCIError *errhp, const char *fmt,
                                 ...) __attribute__((format(printf, 4, 5)));
#define DVCI_ERROR_INTERNAL(errhp, ...) \
  dvci_error_internal_logged(__FILE__, (long)__LINE__, (errhp), __VA_ARGS__)

// Records a client-library error (number and text as the client library
// reported them) by the mapping rules: empty text -> 602 with the fixed
// 00602 text; 600 -> 602 with the text; 1040 (the server takes no more
// connections) -> 00018 "maximum number of sessions exceeded"; 2006/2013
// -> 3113 with the error handle's local address; else the number and the
// text.  OCI_ERROR.
sword dvci_error_foreign(OCIError *errhp, unsigned int errnum, const char *errtext);
// The same for the last error of a connection (mysql_errno/mysql_error).
sword dvci_error_from_mysql(OCIError *errhp, MYSQL *mysql);
// A failed connect: 1045 becomes 1017 "invalid username/password; logon
// denied", anything else goes through dvci_error_foreign.  OCI_ERROR.
sword dvci_error_from_connect(OCIError *errhp, MYSQL *mysql);

}  // extern "C"

#endif
