/* The X/Open XA interface of libdvci: the XID, the XA return codes and
 * flags, the switch record through which a transaction manager drives the
 * library as a resource manager (xaosw), and the calls that give an
 * application the XA environment and the service context of a resource
 * manager opened on its thread.
 */
#ifndef DVCI_XA_H
#define DVCI_XA_H

#include "oci.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the XID --------------------------------------------------------------- */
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

/* ---- return codes ------------------------------------------------------------ */
#define XA_RBBASE 100
#define XA_RBROLLBACK 100 /* rolled back, no reason given */
#define XA_RBCOMMFAIL 101
#define XA_RBDEADLOCK 102
#define XA_RBINTEGRITY 103
#define XA_RBOTHER 104
#define XA_RBPROTO 105
#define XA_RBTIMEOUT 106
#define XA_RBTRANSIENT 107
#define XA_RBEND 107
#define XA_NOMIGRATE 9
#define XA_HEURHAZ 8
#define XA_HEURCOM 7
#define XA_HEURRB 6
#define XA_HEURMIX 5
#define XA_RETRY 4
#define XA_RDONLY 3
#define XA_OK 0
#define XAER_ASYNC -2
#define XAER_RMERR -3
#define XAER_NOTA -4
#define XAER_INVAL -5
#define XAER_PROTO -6
#define XAER_RMFAIL -7
#define XAER_DUPID -8
#define XAER_OUTSIDE -9

/* ---- flags --------------------------------------------------------------------- */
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
#define TMMULTIPLE 0x00400000L
#define TMJOIN 0x00200000L
#define TMMIGRATE 0x00100000L

/* Flags of the switch record's flags word (none of them is set here). */
#define TMNOMIGRATE 0x00000002L
#define TMUSEASYNC 0x00000004L
#define TMREGISTER 0x00000001L

/* ---- the switch ------------------------------------------------------------------ */
#define RMNAMESZ 32

struct xa_switch_t {
  char name[RMNAMESZ];
  long flags;
  long version;
  int (*xa_open_entry)(char *xa_info, int rmid, long flags);
  int (*xa_close_entry)(char *xa_info, int rmid, long flags);
  int (*xa_start_entry)(XID *xid, int rmid, long flags);
  int (*xa_end_entry)(XID *xid, int rmid, long flags);
  int (*xa_rollback_entry)(XID *xid, int rmid, long flags);
  int (*xa_prepare_entry)(XID *xid, int rmid, long flags);
  int (*xa_commit_entry)(XID *xid, int rmid, long flags);
  int (*xa_recover_entry)(XID *xids, long count, int rmid, long flags);
  int (*xa_forget_entry)(XID *xid, int rmid, long flags);
  int (*xa_complete_entry)(int *handle, int *retval, int rmid, long flags);
};
typedef struct xa_switch_t xa_switch_t;

/* The library's switch ("DV Oracle XA RM").  xa_open takes an open string
   of items joined by "+": Acc=P/user/password, SqlNet=connect string,
   DB=name, SesTm=seconds, Loose_Coupling=true|false (others are ignored).
   Each thread opens its own resource managers; the other entries act on
   the calling thread's resource manager of the given rmid. */
extern struct xa_switch_t xaosw;

/* The environment shared by every resource manager (NULL before the first
   xa_open), whatever dbname is. */
OCIEnv *xaoEnv(text *dbname);
/* The service context of the calling thread's resource manager opened
   with DB=dbname (letter case ignored), or of its first one when dbname is
   NULL; NULL when there is none. */
OCISvcCtx *xaoSvcCtx(text *dbname);
/* *oeh: the XA environment, else the newest environment registered for
   embedded SQL, else NULL.  rctx must be NULL.  Returns 0, or -1 for a
   non-NULL rctx. */
sword SQLEnvGet(void *rctx, OCIEnv **oeh);
/* *svc: with no name (NULL or length 0) the newest service context
   registered for embedded SQL; otherwise the calling thread's resource
   manager's context found by its DB name.  rctx must be NULL.  Returns 0,
   or -1 for a non-NULL rctx, a negative length or no memory. */
sword SQLSvcCtxGet(void *rctx, text *dbname, sb4 dbnamelen, OCISvcCtx **svc);

#ifdef __cplusplus
}
#endif

#endif
