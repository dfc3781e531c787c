// The session and authentication-information record (handle type 9).
#ifndef OCI_SESSION_HANDLE_H
#define OCI_SESSION_HANDLE_H

#include "core/oci_handle.h"

struct DVCIMemory;
struct DVCIKeyValue;

/* ---- session (type 9) ------------------------------------------------------------ */

// Also the authentication-information record: OCIAuthInfoHandleAlloc makes a
// full OCISession with is_auth_info set, so every path that treats a type-9
// record as a session stays inside the record.  The texts of an
// authentication-information record come from dvci_malloc; those of a
// session from the environment's callbacks.
struct OCISession : OCIHandle {
  char *username;
  char *password;
  char *proxyuser;
  boolean is_init_thread_context;
  OCISvcCtx *p_svc;
  char trace_client_identifier[64];
  char trace_module[48];
  char trace_action[32];
  char trace_client_info[64];
  DVCIKeyValue *map_kv;
  DVCIMemory *mem_list;
  boolean is_auth_info;  // made by OCIAuthInfoHandleAlloc
  // OCI_ATTR_CONNECTION_CLASS (a text like username's) and
  // OCI_ATTR_PURITY: kept and read back; no pool here tells sessions
  // apart by them.
  char *connection_class;
  ub4 purity;
  // Service contexts whose p_session is this session (p_svc names the
  // latest); its free looks for others only when there are more.
  ub4 svc_refs;
  OCISvcCtx *logon_svc;  // the context whose OCILogon made it (its logoff frees it)
  // Given at allocation, unique in the process: tells the session a
  // context's connection was begun for (OCISvcCtx.session_serial) from any
  // other, a later record at the same address included.
  ub8 serial;
};

#endif
