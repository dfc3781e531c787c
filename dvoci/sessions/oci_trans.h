// Transactions: the OCITrans* calls and the DBMS_XA runner shared with the
// XA switch.  What the module exports beyond the OCI prototypes of ociap.h.
#ifndef OCI_TRANS_H
#define OCI_TRANS_H

#include "sessions/dvxa.h"
#include "core/oci_handle.h"

extern "C" {

// The loose-coupling bit OR-ed into XA start flags.
extern const int TRANSLOOSE;
// Session settings of a read-only local transaction.
extern const char *const SET_READ_ONLY_TRX_SQL;
extern const char *const RESET_READ_ONLY_TRX_SQL;

// GetOCITransStartFlag()
//   The XA start flags for OCITransStart flags: TMRESUME for resume,
//   TRANSLOOSE for loose without tight, 0x100 and 0x400 kept as they are.
//   Returns: 0; -1 for a NULL start_flag or a bit outside 0x30505.
long GetOCITransStartFlag(ub4 flags, long *start_flag);

// GetOCITransCommitFlag()
//   0 for a two-phase commit, TMONEPHASE otherwise.
//   Returns: 0; -1 when any of the bits 0xF is set (or commit_flag is NULL).
sword GetOCITransCommitFlag(ub4 flags, long *commit_flag);

// CheckTransParams()
//   Returns: 0 for a live service context with a connection and a live
//   error handle, else -2 (logged).
sword CheckTransParams(OCISvcCtx *svchp, OCIError *errhp);

// Writes an XID to the log at DEBUG.
void DumpXIDInfo(XID *xid);

// dv_xa_prepare_execute()
//   Prepares stmt with sql on the context's connection (the prepare-execute
//   protocol when the connection uses it), binds binds and executes.
//   Returns: 0, or XAER_RMFAIL (-7) for a missing context, statement or
//   connection and for a failing step (logged).
int dv_xa_prepare_execute(OCISvcCtx *svchp, MYSQL_STMT *stmt, const char *sql,
                          unsigned long sql_len, MYSQL_BIND *binds);

// dv_xa_set_timeout()
//   Runs XA_SETTIMEOUT(seconds) with stmt on the context's connection.
//   Returns: false when the call itself fails (logged, nothing recorded);
//   true with the XA result the server gave in *result.
bool dv_xa_set_timeout(OCISvcCtx *svchp, MYSQL_STMT *stmt, int seconds, int *result);

// dv_execute_with_extra()
//   Runs one "select DBMS_XA.<function>(?[, ?]) from dual": the XID as a
//   DBMS_XA_XID object, then, with has_extra, extra as a value of
//   extra_type; reads the single integer result.  Exactly one of rm (its
//   svchp and stmt are used) and svchp (its stmt) is given.
//   Returns: the XA result the server gave; XAER_INVAL (-5) for both or
//   neither of rm and svchp, a NULL XID, a gtrid length outside 1..64 or a
//   bqual length outside 0..64 (nothing sent); XAER_RMFAIL (-7) for any failure of the call
//   (with rm: is_connected cleared when the connection was lost).
//   Lock: the caller owns the statement for the call (the context's mutex).
int dv_execute_with_extra(const char *sql, DvXARM *rm, OCISvcCtx *svchp, XID *xid,
                          my_bool has_extra, void *extra, enum enum_field_types extra_type);

}  // extern "C"

namespace dvoci {
namespace trans {

// The XA package calls, shared by OCITrans* and the XA switch.
inline constexpr char kXaStart[] = "select DBMS_XA.XA_START(?, ?) from dual";
inline constexpr char kXaEnd[] = "select DBMS_XA.XA_END(?, ?) from dual";
inline constexpr char kXaCommit[] = "select DBMS_XA.XA_COMMIT(?, ?) from dual";
inline constexpr char kXaRollback[] = "select DBMS_XA.XA_ROLLBACK(?) from dual";
inline constexpr char kXaPrepare[] = "select DBMS_XA.XA_PREPARE(?) from dual";

}  // namespace trans
}  // namespace dvoci

#endif
