// The server record (handle type 8).
#ifndef OCI_SERVER_HANDLE_H
#define OCI_SERVER_HANDLE_H

#include "core/oci_handle.h"

struct dvci_tns;

/* ---- server (type 8) ---------------------------------------------------------- */

struct OCIServer : OCIHandle {
  char *dblink;  // resolved "host:port/service"
  sb4 dblink_len;
  OCISvcCtx *p_svchp;
  char *external_name;
  char *internal_name;
  ub4 send_timeout;  // milliseconds
  ub4 recv_timeout;
  sb4 dv_mode;
  char *user_extra_info;  // 256-byte buffer
  sb4 user_extra_info_len;
  boolean use_tns;
  boolean use_dvlb;
  dvci_tns *tns;          // owned parsed TNS entry
  char *session_variable; // 256-byte buffer
  sb4 session_variable_len;
  char *dblink_default;   // database name as given to OCIServerAttach
  sb4 dblink_default_len;
  // Service contexts whose p_server is this server (p_svchp names the
  // latest); its free looks for others only when there are more.
  ub4 svc_refs;
  OCISvcCtx *logon_svc;  // the context whose OCILogon made it (its logoff frees it)
  // OCI_ATTR_FOCBK: the failover callback and its context as set.  Kept
  // and read back; no failover happens here, so it is never called.
  void *focbk_fn;
  void *focbk_ctx;
};

#endif
