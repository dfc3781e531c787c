// The service-context record (handle type 3).
#ifndef OCI_SVC_HANDLE_H
#define OCI_SVC_HANDLE_H

#include "base/hashmap.h"
#include "mysql.h"
#include "core/oci_handle.h"

struct st_mysql_stmt;
struct xid_t;

/* ---- service context (type 3) ------------------------------------------------ */

typedef enum OCISvcCtxStatus {
  OCI_SERVICE_INITED = 0,
  OCI_SERVICE_CREATED = 1,
  OCI_SERVICE_LOGON = 2,
  OCI_SERVICE_LOGOFF = 3,
  OCI_SERVICE_DESTROY = 4
} OCISvcCtxStatus;

typedef enum DVOCILobWriteFuncStatus {
  DVOCI_LOB_WRITE_UNINITED = 0,
  DVOCI_LOB_WRITE_WRITE = 1,
  DVOCI_LOB_WRITE_DVCIWRITE = 2
} DVOCILobWriteFuncStatus;

// Logon-mode bits of in_v32_mode.
#define DVCI_SVC_SPOOL_LOGON 0x1u
#define DVCI_SVC_CPOOL_LOGON 0x200u
#define DVCI_SVC_ECDV_REGISTER 0x40000000u
// Set when the context, given back, found its session pool gone: no pool
// will take it again, so the release or logoff frees what its logon made.
#define DVCI_SVC_POOL_LEFT 0x20000000u

struct OCISvcCtx : OCIHandle {
  char *username;  // unused, stay NULL
  char *password;
  char *database;
  OCIServer *p_server;
  OCISession *p_session;
  OCITrans *p_last_trans;
  xid_t *p_last_active_trans_id;  // owned (dvci_malloc)
  OCITrans *p_trans;
  st_mysql_stmt *stmt;  // owned: the transaction and XA calls' statement
  ub1 in_v8_mode;
  ub4 in_v32_mode;
  unsigned int xa_trans_timeout;
  sb1 use_stmt_cache;
  MYSQL *mysql;        // owned; NULL while not connected
  void *session_ptr;   // pooled-session record (dvci_malloc)
  ub4 session_mode;
  OCISvcCtxStatus status;
  DVOCILobWriteFuncStatus oci_lobwrite_func_status;
  HashMap_t *stmt_cache_map;  // owned statement cache
  ub4 cache_size;             // 20 at allocation
  // Ring of the statements whose exec_svchp is this context (their
  // exec_link), so that its free clears their links without walking the
  // environment; under the environment's list_mtx.
  list_entry exec_stmts;
  // The server and session handles OCILogon made with this context (NULL
  // for a context the application made): OCILogoff frees the three, except
  // that a session-pool logon gives them back to the pool.
  OCIServer *logon_server;
  OCISession *logon_session;
  // The serial of the session whose OCISessionBegin opened `mysql` (0:
  // none); ending any other session leaves the connection alone.
  ub8 session_serial;
  // A local transaction started without a transaction handle switched the
  // session to read-only; its commit or rollback (or the next start)
  // switches it back.  The handle's has_set_readonly when there is one.
  ub1 local_read_only;
};

namespace dvoci {

// Makes svc point at server srv / session usr (or NULL), keeping their
// back links and counts of the contexts that point at them.
void svc_set_server(OCISvcCtx &svc, OCIServer *srv) noexcept;
void svc_set_session(OCISvcCtx &svc, OCISession *usr) noexcept;

}  // namespace dvoci

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCISvcCtxHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIServerHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISessionHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIAuthInfoHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCISvcCtxHandleFree(void *hndlp);
sword OCIServerHandleFree(void *hndlp);
sword OCISessionHandleFree(void *hndlp);
sword OCIAuthInfoHandleFree(void *hndlp);

// The statement cache is the service context's (oci_stmtcache.cpp).
// Closes the client statements that the idle entries of the service
// context's cache keep prepared; called before its connection closes (the
// entries keep their local parse and are prepared again at their next
// execute).  Busy entries keep theirs: their next execute on another
// connection prepares them again.
// Lock: caller holds the service context's mutex.
void DVCIStmtCacheCloseServer(OCISvcCtx *svchp);

}  // extern "C"

#endif
