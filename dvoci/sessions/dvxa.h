/* Records shared by the transaction calls and the XA switch: the
 * resource-manager record through which a switch entry hands its
 * connection to the transaction module's DBMS_XA runner.  The XID, the XA
 * codes and the flags are those of xa.h.
 */
#ifndef DVXA_H
#define DVXA_H

#include <stdint.h>

#include "mysql.h"
#include "oci.h"
#include "xa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- resource manager -------------------------------------------------------------- */

/* Settings read from an XA open string. */
typedef struct DvXAInfo {
  char host[257]; /* the connect string */
  char user[257];
  char passwd[257];
  char xa_db[257];
  int32_t sesTm; /* session timeout, seconds */
  my_bool isTransLoose;
} DvXAInfo;

/* One resource manager: a connection of its own opened by xa_open for one
   thread and rmid.  The DBMS_XA runner (dv_execute_with_extra) uses svchp
   and stmt and clears is_connected when a call loses the connection. */
typedef struct DvXARM {
  int rmid;
  int rm_type; /* 2 once opened */
  struct {
    int R; /* 1 while open */
    int T;
    int S;
  } state;
  XID xid;
  DvXAInfo dv_xa_info;
  OCISvcCtx *svchp;
  OCIServer *srvhp;
  OCIError *errhp;
  OCISession *authp;
  OCIStmt *stmthp;
  MYSQL_STMT *stmt; /* the DBMS_XA calls' statement */
  my_bool is_connected;
} DvXARM;

#ifdef __cplusplus
}
#endif

#endif
