// Server attach, sessions and logon: what the attach, session, attribute
// and pool modules share.
//
// A server handle is resolved by OCIServerAttach without touching the
// network, into one of three forms:
//   plain address      use_tns 0, use_dvlb 0, dblink = the name as given
//                      (host[:port][/service])
//   TNS, direct        use_tns 1, use_dvlb 0, dblink = "host:port/service"
//                      of the entry's first address
//   TNS, balanced      use_tns 1, use_dvlb 1, dblink = "" (the load balancer
//                      picks the address at session begin)
// OCISessionBegin re-reads the TNS entry of a server attached through one,
// connects, sets the character set, sends the session settings and the
// query timeout.  OCISessionEnd closes the connection.
#ifndef OCI_SESSION_H
#define OCI_SESSION_H

#include "mysql.h"
#include "core/oci_handle.h"
#include "core/oci_server_handle.h"

// Host and service texts of getMysqlAddrFromOCIDbName: 100 characters and
// the terminator.
#define DVCI_ADDR_TEXT_SIZE 101
#define DVCI_DEFAULT_PORT 1521
// Client flags of every connection a session opens.
#define DVCI_CONNECT_FLAGS 0x30000002UL
// Size of the resolved-address, extra-information and session-settings
// buffers of a server attached through TNS.
#define DVCI_SERVER_TEXT_SIZE 256
// The query timeout sent for a receive timeout of 0 (no limit), microseconds.
#define DVCI_NO_QUERY_TIMEOUT_US 3216671000000000ULL

extern "C" {

// OCIServerReset()
//   Forgets what an attach stored: the resolved address, the extra
//   information, the session settings, the TNS entry and the TNS and
//   load-balancing switches; with a non-zero flag also the name as given.
//   Returns: 0 (also for NULL), or the TNS release's status (the entry is
//   then kept).
int OCIServerReset(OCIServer *srvhp, int flag);

// getMysqlAddrFromOCIDbName()
//   Splits "[//]host[:port][/service]" ("[v6-address]" in brackets) into host
//   and service (each DVCI_ADDR_TEXT_SIZE bytes, cut to 100 characters) and
//   port.  A port that is not given, or given empty, is 1521.
//   Returns: 0; -1 for a NULL argument or a port text that is not a
//   decimal number from 1 to 65535.
int getMysqlAddrFromOCIDbName(const char *dblink, char *host, int *port, char *service);

// DVCIPostSessionVariable()
//   Sends "set <text>" for the first len characters of text.
//   Returns: 0 (also for len 0), -1 when it does not fit the statement
//   buffer or the server refuses it, -2 for a NULL connection.
int DVCIPostSessionVariable(MYSQL *mysql, const char *text, ub4 len);

// DVCISetDvQueryTimeout()
//   Sets the connection's query timeout from the server's recv_timeout
//   (milliseconds; 0 is no limit).  0, or -1 when the server refuses it.
int DVCISetDvQueryTimeout(OCIServer *srvhp, MYSQL *mysql);

}  // extern "C"

namespace dvoci {

// The connection character set of a session.
struct CharsetChoice {
  const char *name;  // as passed to the client library
  ub2 kind;          // OCICharsetType
};

// By an environment's character-set id; false for an id this library
// does not speak.
bool charset_by_id(ub2 id, CharsetChoice *out) noexcept;
// By an NLS_LANG value: the part after its first "." (any letter case);
// NULL, a value without "." or with nothing after it choose UTF-8.
// Returns: false for a character set this library does not serve (*out is
// then UTF-8).
bool charset_by_nls_name(const char *nls_lang, CharsetChoice *out) noexcept;
// charset_by_nls_name's choice, UTF-8 for a character set not served.
CharsetChoice charset_by_nls_lang(const char *nls_lang) noexcept;
// The character-set id sessions of this environment use: 1000 for a
// UTF-16 environment, its own id when it was created with one, else the
// one NLS_LANG chooses now.  The national id: its own, 1000 when NCHAR
// data is UTF-16, else the first.
ub2 env_charset_id(const OCIEnv &env) noexcept;
ub2 env_ncharset_id(const OCIEnv &env) noexcept;

// close_connection()
//   Closes the service context's connection, plain or pooled: the server
//   statements its statement cache keeps prepared first (the entries are
//   prepared again at their next execute), then the connection itself.
//   Lock: caller holds the context's mutex (or owns the context alone).
void close_connection(OCISvcCtx &svc) noexcept;

// commit_at_end()
//   Ending a session (OCISessionEnd, OCILogoff) commits its open
//   transaction first, as OCI documents; the caller ends the session
//   whatever the outcome.  Nothing is sent when the connection reports no
//   open transaction.  A global (XA) branch is not the session's to
//   commit: the server refuses the commit (1399) and the branch is left to
//   its transaction manager.  A detach without session end, or a process
//   that dies, still loses the uncommitted work.
//   Returns: 0, or -1 with the failed commit recorded.
//   Lock: caller holds the service context's mutex.
sword commit_at_end(OCISvcCtx &svc, OCIError *errhp);

// server_attach()
//   OCIServerAttach's work on the library's own text: forgets the previous
//   attach, keeps the name and resolves it.  Lock: the caller holds the
//   server's mutex (threaded) or made the server itself.
sword server_attach(OCIServer &srv, OCIError *errhp, const char *name, ub4 len);

// server_detach()
//   OCIServerDetach's work: forgets the resolved address.  Lock: the
//   caller holds the server's mutex (threaded) or made the server itself.
void server_detach(OCIServer &srv) noexcept;

// session_begin()
//   OCISessionBegin's work on checked handles: connects the service
//   context for the session's user (the context's mutex is taken inside;
//   a session already open on it is ended first).  The embedded-SQL
//   registration of mode 0x40000000 stays the call's.
//   Returns: 0, -1 or the failing step's status; nothing stays open after
//   a failure.  Lock: none held on the context.
sword session_begin(OCISvcCtx &svc, OCIError *errhp, OCISession &usr, ub4 mode);

// session_end()
//   OCISessionEnd's work on checked handles: commits the open transaction
//   and closes the context's connection, unless the connection is another
//   session's (a later begin on the context already ended usr).
//   Returns: 0; -1 when the commit failed (recorded; the connection is
//   closed all the same).  Lock: caller holds the context's mutex.
sword session_end(OCISvcCtx &svc, OCIError *errhp, OCISession &usr);

// logon_alloc()
//   A handle of the type under the environment, allocated as
//   OCIHandleAlloc does it (without its guard): under the environment's
//   mutex (threaded).  Lock: none held on the environment.
sword logon_alloc(OCIEnv *env, void **hndlpp, ub4 type) noexcept;

// logon_attr_set()
//   An attribute of a handle the library made itself, set as OCIAttrSet
//   sets it (without its guard) for texts the library keeps as they are:
//   the type's setter, under the handle's mutex when its kind asks for it.
//   Returns: the setter's status; -1 (602) for a type without setter.
sword logon_attr_set(void *target, ub4 type, void *value, ub4 size, ub4 attr, OCIError *errhp);

// session_logon()
//   OCILogon's work on texts as the library keeps them (an exported call
//   converts a UTF-16 environment's texts first; internal callers pass
//   theirs on as they hold them): allocates a service context, server and
//   session under the environment, attaches, sets the credentials (with
//   their lengths) and begins the session.  The three are the context's
//   until its OCILogoff; a failed logon frees what it made.  The caller
//   has checked env, errhp and svchp.
sword session_logon(OCIEnv *env, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                    ub4 uname_len, const OraText *password, ub4 passwd_len,
                    const OraText *dbname, ub4 dbname_len);

// release_logon()
//   The end of a logon: frees the context with the server and session
//   handles its OCILogon made (a connection still open is closed with the
//   context).  A context the application made with OCISessionBegin, and
//   handles the application put in place of the logon's, are not touched.
//   Lock: none held on the context or on a pool.
void release_logon(OCISvcCtx &svc) noexcept;

// end_logon()
//   OCILogoff's work for a context that session_logon() made and no pool
//   holds: commits its open transaction and closes the connection under
//   the context's mutex, marks it logged off, then frees it with the
//   server and session handles of its logon (release_logon()).
//   Returns: 0, or -1 when the commit failed (recorded; the logon ends all
//   the same).  Lock: none held on the context.
sword end_logon(OCISvcCtx &svc, OCIError *errhp);

// refuse_missing_credentials()
//   Every logon (OCILogon, OCILogon2, the pools, the XA open string) and
//   the connection pool's check at create pass here first.  A missing or
//   empty user name or password is refused before anything is sent: a
//   database logon always names its account, and the client library must
//   never be left to pick one (such as the operating-system user).
//   Returns: 0, or -1 with 01017 (no user name) or 01005 (no password).
sword refuse_missing_credentials(const char *user, const char *password,
                                 OCIError *errhp) noexcept;

// server_use_tns_entry()
//   Fills the server's address, extra information, mode and session
//   settings from the entry in srv.tns (which must hold one service) and
//   sets use_tns, and use_dvlb for a balanced entry.
//   Returns: 0; -1 or a TNS getter's status, recorded on errhp.
sword server_use_tns_entry(OCIServer &srv, OCIError *errhp) noexcept;

// refuse_missing_dblink()
//   A missing or empty database name: 12162 recorded.  OCI_ERROR.
sword refuse_missing_dblink(OCIError *errhp) noexcept;

// tns_lookup()
//   Looks name up in a fresh TNS container from the environment.
//   Returns: false when the container could not be made (recorded on
//   errhp, status in *rc).  true when the reader ran: *build is its
//   status; *tnsp the container when the entry was found, else NULL (the
//   container already released).
bool tns_lookup(OCIEnv *env, OCIError *errhp, const char *name, ub4 len, sword *rc, int *build,
                dvci_tns **tnsp) noexcept;
// Releases a container made by tns_lookup.
void tns_release(OCIEnv *env, dvci_tns *tns) noexcept;

}  // namespace dvoci

#endif
