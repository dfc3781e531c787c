/* XA records and constants shared by the transaction calls and the XA
 * switch: the XID of the X/Open XA interface, its return codes and flags,
 * and the resource-manager record through which a switch entry hands its
 * connection to the transaction module's DBMS_XA runner.
 */
#ifndef DVXA_H
#define DVXA_H

#include <stdint.h>

#include "mysql.h"
#include "oci.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the XID ------------------------------------------------------------- */
#define XIDDATASIZE 128
#define MAXGTRIDSIZE 64
#define MAXBQUALSIZE 64

/* Copied by value.  data holds the gtrid bytes, then, at offset
   gtrid_length, the bqual bytes. */
struct xid_t {
  long formatID;
  long gtrid_length;
  long bqual_length;
  char data[XIDDATASIZE];
};
typedef struct xid_t XID;

/* ---- XA return codes -------------------------------------------------------- */
#define XA_OK 0
#define XA_RDONLY 3
#define XAER_ASYNC -2
#define XAER_RMERR -3
#define XAER_NOTA -4
#define XAER_INVAL -5
#define XAER_PROTO -6
#define XAER_RMFAIL -7
#define XAER_DUPID -8
#define XAER_OUTSIDE -9

/* ---- XA flags ------------------------------------------------------------------ */
#define TMNOFLAGS 0x00000000L
#define TMASYNC 0x80000000L
#define TMONEPHASE 0x40000000L
#define TMFAIL 0x20000000L
#define TMNOWAIT 0x10000000L
#define TMRESUME 0x08000000L
#define TMSUCCESS 0x04000000L
#define TMSUSPEND 0x02000000L
#define TMSTARTRSCAN 0x01000000L
#define TMENDRSCAN 0x00800000L
#define TMJOIN 0x00200000L
#define TMMIGRATE 0x00100000L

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
