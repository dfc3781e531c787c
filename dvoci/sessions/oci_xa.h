// The XA switch's entries and helpers beyond the public xa.h.
#ifndef OCI_XA_H
#define OCI_XA_H

#include <stddef.h>

#include "sessions/dvxa.h"

extern "C" {

int dv_xa_open(char *xa_info, int rmid, long flags);
int dv_xa_close(char *xa_info, int rmid, long flags);
int dv_xa_start(XID *xid, int rmid, long flags);
int dv_xa_end(XID *xid, int rmid, long flags);
int dv_xa_rollback(XID *xid, int rmid, long flags);
int dv_xa_prepare(XID *xid, int rmid, long flags);
int dv_xa_commit(XID *xid, int rmid, long flags);
int dv_xa_recover(XID *xids, long count, int rmid, long flags);
int dv_xa_forget(XID *xid, int rmid, long flags);
int dv_xa_complete(int *handle, int *retval, int rmid, long flags);

// dv_session_init()
//   Parses the open string into rm and opens rm's connection on the XA
//   environment (which must exist).  Returns: XA_OK; XAER_RMERR when a
//   handle, the attach or the logon fails; XAER_RMFAIL or the call's result
//   when the session timeout cannot be set.  On failure nothing stays open.
int dv_session_init(DvXARM *rm, char *xa_info);

// get_rm_instance()
//   *svchp: the calling thread's first RM whose DB name equals dbname
//   (letter case ignored), or its first RM when dbname is NULL; left alone
//   when there is none.  Returns 0.
int get_rm_instance(text *dbname, OCISvcCtx **svchp);

// Hash callbacks: an RM record freed (its session ended, connection closed,
// handles freed), a thread record freed with its RMs, and their keys.
void dv_xa_tc_hash_free(void *rm);
void global_dv_xa_hash_free(void *thread_record);
const unsigned char *dv_xa_tc_hash_get_key(const void *rm, size_t *length);
const unsigned char *global_dv_xa_hash_get_key(const void *thread_record, size_t *length);

// Writes an XID to the log at DEBUG.
void printf_xid(XID *xid);

}  // extern "C"

namespace dvoci {
namespace xa {

// Reads an open string's settings into info (zeroed first).
void parse_open_string(const char *xa_info, DvXAInfo &info);

}  // namespace xa
}  // namespace dvoci

#endif
