// Transactions: OCITransStart, OCITransDetach, OCITransCommit,
// OCITransRollback, OCITransPrepare, OCITransForget, and the DBMS_XA runner
// (dv_execute_with_extra) that the XA switch shares.
//
// A transaction handle without an XID is a local transaction: plain SQL on
// the context's connection and the client library's commit and rollback.
// A handle with an XID (attribute OCI_ATTR_XID) is a branch of a global
// transaction, driven through the server's DBMS_XA package: each operation
// is one "select DBMS_XA.<function>(?...) from dual" on the context's own
// statement, the XID bound as a DBMS_XA_XID object and the XA return code
// read back as the single result column.  No caller text ever becomes part
// of a statement: the XID and the flags are bound, the timeout is a number.
//
// Global branch states (trans_state):
//   NON_EXISTING --Start--> ACTIVE
//   ACTIVE --Detach, or a second Start (which ends the branch first)--> IDLE
//   IDLE --Start with OCI_TRANS_RESUME--> ACTIVE
//   ACTIVE | IDLE --Prepare--> PREPARED  (an active branch is detached first)
//   ACTIVE | IDLE | PREPARED --Commit--> COMMITED, --Rollback--> ROLLBACK
// A failed operation leaves the state as it was after any detach that
// succeeded.  Local transaction: Start --> ACTIVE; Commit and Rollback leave
// the state alone.
//
// A local transaction is started on a context with a transaction handle
// that has no XID, or with none at all (the context then keeps its
// read-only mark itself).  Its kind is OCI's: OCI_TRANS_READWRITE (the
// default), OCI_TRANS_READONLY (every change refused) or
// OCI_TRANS_SERIALIZABLE; any of them, or OCI_TRANS_NEW, starts it.  A
// start while the connection still has a local transaction open (one a
// start opened, or the one the library opens before a session's first
// change) is refused as OCI refuses it, with 24776 "cannot start a new
// transaction": nothing is sent, and the open transaction, its work and
// its kind stay as they were until the caller commits or rolls it back.
// (Opening a new one here would commit the open one's work unasked.)
//
// When OCI_ATTR_TRANS replaces an active global branch on a context, its
// XID waits in p_last_active_trans_id and the next Start on that context
// ends it.
//
// Locks (threaded environments): the context's mutex, then the transaction
// handle's; the pool hooks take their own inside.  Commit, Rollback and
// Prepare end an active branch inside their own frame, holding both, so
// that no other thread uses the context between the end and the commit.
// A DBMS_XA result that no error number covers is always -1, with 602
// naming it.  The context's statement serves one DBMS_XA call at a time
// under the context's mutex.
#include "sessions/oci_trans.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "sessions/oci_pool_hooks.h"
#include "core/oci_svc_handle.h"
#include "core/oci_trans_handle.h"

extern "C" {
const int TRANSLOOSE = 0x10000;
const char *const SET_READ_ONLY_TRX_SQL = "SET SESSION transaction_read_only=1";
const char *const RESET_READ_ONLY_TRX_SQL = "SET SESSION transaction_read_only=0";
}

static_assert(sizeof(xid_t) == 3 * sizeof(long) + XIDDATASIZE, "XID is copied by this size");
static_assert(sizeof(st_mysql_complex_bind_string) == 32, "a DBMS_XA_XID attribute is 32 bytes");

namespace dvoci {
namespace trans {

namespace {

const char kXaSetTimeout[] = "select DBMS_XA.XA_SETTIMEOUT(?) from dual";
const char kXidTypeName[] = "DBMS_XA_XID";
const char kBeginSql[] = "START TRANSACTION";
// Applies to the next transaction only: it goes right before kBeginSql.
const char kSerializableSql[] = "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";

constexpr ub4 kStartFlagsKnown = 0x30705;
// The kinds of a local transaction; each of them starts one.
constexpr ub4 kLocalKinds = OCI_TRANS_READONLY | OCI_TRANS_READWRITE | OCI_TRANS_SERIALIZABLE;
constexpr ub4 kCommitFlagsRefused = 0xF;
constexpr unsigned kServerGone = 2006;
constexpr unsigned kServerLost = 2013;

const char kXaFailed[] = "fail to dv_execute_with_extra";

// The XID lengths of the XA standard: a gtrid of 1..64 bytes, a branch
// qualifier of 0..64 (an empty one is valid, and recovery may hand one out).
bool gtrid_length_ok(long n)
{
  return n >= 1 && n <= MAXGTRIDSIZE;
}

bool bqual_length_ok(long n)
{
  return n >= 0 && n <= MAXBQUALSIZE;
}

// The common frame of the transaction calls: the context's mutex, the
// context's DBMS_XA statement, the pool hooks (when asked for and the
// context is pooled) and the transaction handle's mutex.
class Frame
{
public:
  Frame(OCISvcCtx &svc, OCIError *errhp, bool hooks) noexcept
      : svc_(svc), errhp_(errhp), hooks_(hooks && svc.session_ptr != nullptr)
  {
  }
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;

  // open()
  //   Takes the context's mutex, makes the statement when it is missing,
  //   runs the before-hook and takes the transaction handle's mutex.
  //   Returns: 0; -1 (mapped client error) when the statement cannot be
  //   made; the before-hook's failure.  On failure nothing stays held.
  sword open() noexcept
  {
    svc_lock_.take(&svc_);
    if (svc_.stmt == nullptr) {
      svc_.stmt = mysql_stmt_init(svc_.mysql);
      if (svc_.stmt == nullptr) {
        sword rc = dvci_error_from_mysql(errhp_, svc_.mysql);
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to init stmt, ret:%d", (int)rc);
        svc_lock_.release();
        return rc;
      }
    }
    if (hooks_) {
      sword rc = DVOCIPoolHandleBeforeQuery(&svc_, nullptr, svc_.session_ptr, errhp_);
      if (rc != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
        svc_lock_.release();
        return rc;
      }
    }
    opened_ = true;
    trans_ = handle_is(svc_.p_trans, OCI_HTYPE_TRANS) ? svc_.p_trans : nullptr;
    trans_lock_.take(trans_);
    return OCI_SUCCESS;
  }

  // close()
  //   Releases the transaction handle, runs the after-hook (whose failure
  //   replaces rc) and releases the context.  Returns: the call's result.
  sword close(sword rc) noexcept
  {
    if (!opened_)
      return rc;
    opened_ = false;
    trans_lock_.release();
    if (hooks_) {
      sword hook = DVOCIPoolHandleAfterQuery(&svc_, nullptr, svc_.session_ptr, errhp_);
      if (hook != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to attact connection in CPOOL mode");
        rc = hook;
      }
    }
    svc_lock_.release();
    return rc;
  }

  ~Frame() { close(OCI_SUCCESS); }

  // The context's live transaction handle when the frame opened, or NULL.
  OCITrans *trans() const noexcept { return trans_; }

private:
  OCISvcCtx &svc_;
  OCIError *errhp_;
  bool hooks_;
  bool opened_ = false;
  OCITrans *trans_ = nullptr;
  HandleLock svc_lock_;
  HandleLock trans_lock_;
};

// One DBMS_XA call on the context's statement, the XID first.
int xa_call(OCISvcCtx &svc, const char *sql, XID *xid)
{
  return dv_execute_with_extra(sql, nullptr, &svc, xid, 0, nullptr, MYSQL_TYPE_NULL);
}

int xa_call(OCISvcCtx &svc, const char *sql, XID *xid, int value)
{
  return dv_execute_with_extra(sql, nullptr, &svc, xid, 1, &value, MYSQL_TYPE_LONG);
}

int xa_end(OCISvcCtx &svc, XID *xid)
{
  return xa_call(svc, kXaEnd, xid, (int)TMSUCCESS);
}

// The name of an XA result, for error texts.
const char *xa_result_name(int r)
{
  switch (r) {
  case XA_RBROLLBACK: return "XA_RBROLLBACK";
  case XA_RBCOMMFAIL: return "XA_RBCOMMFAIL";
  case XA_RBDEADLOCK: return "XA_RBDEADLOCK";
  case XA_RBINTEGRITY: return "XA_RBINTEGRITY";
  case XA_RBOTHER: return "XA_RBOTHER";
  case XA_RBPROTO: return "XA_RBPROTO";
  case XA_RBTIMEOUT: return "XA_RBTIMEOUT";
  case XA_RBTRANSIENT: return "XA_RBTRANSIENT";
  case XA_NOMIGRATE: return "XA_NOMIGRATE";
  case XA_HEURHAZ: return "XA_HEURHAZ";
  case XA_HEURCOM: return "XA_HEURCOM";
  case XA_HEURRB: return "XA_HEURRB";
  case XA_HEURMIX: return "XA_HEURMIX";
  case XA_RETRY: return "XA_RETRY";
  case XA_RDONLY: return "XA_RDONLY";
  case XAER_ASYNC: return "XAER_ASYNC";
  case XAER_RMERR: return "XAER_RMERR";
  case XAER_NOTA: return "XAER_NOTA";
  case XAER_INVAL: return "XAER_INVAL";
  case XAER_PROTO: return "XAER_PROTO";
  case XAER_RMFAIL: return "XAER_RMFAIL";
  case XAER_DUPID: return "XAER_DUPID";
  case XAER_OUTSIDE: return "XAER_OUTSIDE";
  default: return "unknown XA result";
  }
}

// xa_failure()
//   Records a DBMS_XA result that no error number covers: 602 with a text
//   naming it.  A non-zero result never passes as the call's status (a
//   positive one would read as success, 100 as no data).
//   Returns: OCI_ERROR.
sword xa_failure(OCIError *errhp, int r)
{
  return dvci_error_internal(errhp, "%s: %s (%d)", kXaFailed, xa_result_name(r), r);
}

// Records the error of a DBMS_XA call refused as XAER_INVAL: the XID's
// gtrid (160) or bqual (161) length when one is out of range, else 602.
// OCI_ERROR.
sword invalid_xid_error(OCIError *errhp, const XID &xid)
{
  if (!gtrid_length_ok(xid.gtrid_length))
    return dvci_error_ora(errhp, 160, "global transaction length 0 is greater than maximum (64)");
  if (!bqual_length_ok(xid.bqual_length))
    return dvci_error_ora(errhp, 161, "transaction branch length %ld is illegal (maximum allowed 64)",
                          xid.bqual_length);
  return xa_failure(errhp, XAER_INVAL);
}

// Sends one statement of a local transaction.  Returns: 0, or -1 with the
// client error mapped ("what" names the call in the log line).
sword send_local(OCISvcCtx &svc, OCIError *errhp, const char *sql, const char *what)
{
  if (mysql_real_query(svc.mysql, sql, (unsigned long)strlen(sql)) == 0)
    return OCI_SUCCESS;
  sword rc = dvci_error_from_mysql(errhp, svc.mysql);
  DVCI_LOG(LOG_LEVEL_ERROR, "oci %s a common transaction error occured execute :%s", what, sql);
  return rc;
}

// Whether a local start switched the session to read-only (on the
// transaction handle, or on the context when it started without one).
bool read_only_set(const OCISvcCtx &svc, const OCITrans *t)
{
  return svc.local_read_only || (t != nullptr && t->has_set_readonly);
}

// The read-only setting of a local transaction is switched back after its
// commit or rollback.  Returns: 0 or -1 (mapped).
sword reset_read_only(OCISvcCtx &svc, OCIError *errhp, OCITrans *t, const char *what)
{
  if (!read_only_set(svc, t))
    return OCI_SUCCESS;
  sword rc = send_local(svc, errhp, RESET_READ_ONLY_TRX_SQL, what);
  if (rc == OCI_SUCCESS) {
    svc.local_read_only = 0;
    if (t != nullptr)
      t->has_set_readonly = 0;
  }
  return rc;
}

sword end_branch_locked(OCISvcCtx &svc, OCIError *errhp, OCITrans &t);

// Ends the branch left behind by OCI_ATTR_TRANS, or the context's own
// active branch, before a new start.  Returns: 0, or the XA result with
// 602 recorded.
sword end_previous_branch(OCISvcCtx &svc, OCIError *errhp, OCITrans *t)
{
  if (svc.p_last_active_trans_id != nullptr) {
    int r = xa_end(svc, svc.p_last_active_trans_id);
    if (r != XA_OK) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt %s, ret:%d", kXaEnd, r);
      DVCI_LOG(LOG_LEVEL_ERROR, "last trans execute xa end failed");
      return xa_failure(errhp, r);
    }
    dvci_free(svc.p_last_active_trans_id);
    svc.p_last_active_trans_id = nullptr;
  } else if (t != nullptr && t->trans_id != nullptr && t->trans_state == OCI_TRANS_ACTIVE) {
    return end_branch_locked(svc, errhp, *t);
  }
  return OCI_SUCCESS;
}

// XA_SETTIMEOUT when the branch timeout changes.  Returns: 0; -1 when the
// call fails (nothing recorded) or answers with a non-zero XA result (602
// naming it).
sword set_branch_timeout(OCISvcCtx &svc, OCIError *errhp, uword timeout)
{
  if (timeout == 0 || timeout == svc.xa_trans_timeout)
    return OCI_SUCCESS;
  int result = 0;
  if (!dv_xa_set_timeout(&svc, svc.stmt, (int)timeout, &result))
    return OCI_ERROR;
  svc.xa_trans_timeout = timeout;
  return result == XA_OK ? OCI_SUCCESS : xa_failure(errhp, result);
}

sword start_global(OCISvcCtx &svc, OCIError *errhp, OCITrans &t, uword timeout, long xa_flags)
{
  sword rc = set_branch_timeout(svc, errhp, timeout);
  if (rc != OCI_SUCCESS)
    return rc;
  int r = xa_call(svc, kXaStart, t.trans_id, (int)(xa_flags & 0xFFFFFFFFL));
  switch (r) {
  case XA_OK:
    t.trans_state = OCI_TRANS_ACTIVE;
    return OCI_SUCCESS;
  case XAER_OUTSIDE:
    return dvci_error_ora(errhp, 24776, "cannot start a new transaction");
  case XAER_DUPID:
    return dvci_error_ora(errhp, 24757, "duplicate transaction identifier");
  case XAER_INVAL:
    return invalid_xid_error(errhp, *t.trans_id);
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt %s, ret:%d", kXaStart, r);
    return xa_failure(errhp, r);
  }
}

// start_local()
//   Opens a local transaction of the kind flags ask for (t: the context's
//   transaction handle, NULL when it has none).  The settings go first: a
//   session setting, and SET TRANSACTION, take effect when a transaction
//   opens, so they must precede the statement that opens this one.  A
//   read-only setting left by a transaction that ended without
//   OCITransCommit or OCITransRollback (a commit on success, DDL) is
//   switched back first unless this one is read-only too.  A failure after
//   read-only was switched on switches it back.
//   Returns: 0; -1 with 24752 (no kind and no OCI_TRANS_NEW), 24776 (a
//   local transaction is open) or the mapped client error.  The timeout
//   (the session's transaction limit) goes only with OCI_TRANS_NEW.
sword start_local(OCISvcCtx &svc, OCIError *errhp, OCITrans *t, uword timeout, ub4 flags)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "oci start a common single transaction with timeout %d", (int)timeout);
  if (!(flags & (OCI_TRANS_NEW | kLocalKinds))) {
    DVCI_LOG(LOG_LEVEL_ERROR, "local transaction not contains OCI_TRANS_NEW flag");
    return dvci_error_ora(errhp, 24752,
                          "OCI_TRANS_NEW flag must be specified for local transactions");
  }
  if (svc.mysql->server_status & SERVER_STATUS_IN_TRANS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "a local transaction is still open on svchp:%p", (void *)&svc);
    return dvci_error_ora(errhp, 24776, "cannot start a new transaction");
  }
  const bool read_only = (flags & OCI_TRANS_READONLY) != 0;
  if (!read_only && read_only_set(svc, t) &&
      reset_read_only(svc, errhp, t, "start") != OCI_SUCCESS)
    return OCI_ERROR;
  ub1 &mark = t != nullptr ? t->has_set_readonly : svc.local_read_only;
  mark = 0;
  if (read_only) {
    if (send_local(svc, errhp, SET_READ_ONLY_TRX_SQL, "start") != OCI_SUCCESS)
      return OCI_ERROR;
    mark = 1;
  }
  sword rc = OCI_SUCCESS;
  if (flags & OCI_TRANS_SERIALIZABLE)
    rc = send_local(svc, errhp, kSerializableSql, "start");
  if (rc == OCI_SUCCESS)
    rc = send_local(svc, errhp, kBeginSql, "start");
  // The timeout limits a transaction started with OCI_TRANS_NEW; a start
  // that names only the kind (OCI_TRANS_READWRITE, as drivers begin their
  // transactions) opens one without a limit, as OCI's local transactions
  // have none.
  if (rc == OCI_SUCCESS && timeout != 0 && (flags & OCI_TRANS_NEW)) {
    char sql[60];
    snprintf(sql, sizeof sql, "SET SESSION DV_TRX_TIMEOUT=%ld", (long)timeout * 1000000L);
    rc = send_local(svc, errhp, sql, "start");
  }
  if (rc != OCI_SUCCESS) {
    if (mark &&
        mysql_real_query(svc.mysql, RESET_READ_ONLY_TRX_SQL,
                         (unsigned long)strlen(RESET_READ_ONLY_TRX_SQL)) == 0)
      mark = 0;
    return OCI_ERROR;
  }
  if (t != nullptr)
    t->trans_state = OCI_TRANS_ACTIVE;
  return OCI_SUCCESS;
}

// end_branch_locked()
//   XA_END of an active global branch with TMSUCCESS; it becomes IDLE.
//   Returns: 0, or -1 with 602 naming the XA result.
//   Lock: the caller's frame holds the context and the handle.
sword end_branch_locked(OCISvcCtx &svc, OCIError *errhp, OCITrans &t)
{
  int r = xa_end(svc, t.trans_id);
  if (r != XA_OK) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt %s, ret:%d", kXaEnd, r);
    return xa_failure(errhp, r);
  }
  t.trans_state = OCI_TRANS_IDLE;
  DVCI_LOG(LOG_LEVEL_DEBUG, "trans_id %p, state %d", (void *)t.trans_id, (int)t.trans_state);
  return OCI_SUCCESS;
}

// Detaches an active global branch before its commit, rollback or
// prepare, inside the same frame: no other thread can use the context
// between the end and the operation that follows it.
// Returns: 0 or the detach's result.
sword detach_if_active(OCISvcCtx &svc, OCIError *errhp, OCITrans &t)
{
  if (t.trans_state != OCI_TRANS_ACTIVE)
    return OCI_SUCCESS;
  sword rc = end_branch_locked(svc, errhp, t);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCITransDetach ret=%d", (int)rc);
  return rc;
}

// Maps a failed XA_COMMIT or XA_ROLLBACK result.  Returns: -1 with the
// error recorded, or the unnamed XA result with 602.
sword end_failure(OCIError *errhp, const XID &xid, int r)
{
  switch (r) {
  case XAER_RMFAIL:
    return dvci_error_ora(errhp, 24776, "cannot start a new transaction");
  case XAER_NOTA:
    return dvci_error_ora(errhp, 24756, "transaction does not exist");
  case XAER_INVAL:
    return invalid_xid_error(errhp, xid);
  default:
    return xa_failure(errhp, r);
  }
}

}  // namespace

// end_transaction()
//   What commit() and rollback() do once the frame is open.  A global
//   branch is detached when active, then ended by end_branch (which sends
//   the XA statement, logs its own failure and returns the XA result) and
//   put in done_state.  A local transaction is ended by end_local on the
//   connection ("commit" or "rollback" in what), then the read-only setting
//   is switched back.  The frame is closed on every path.
template <class EndBranch>
sword end_transaction(Frame &frame, OCISvcCtx &svc, OCIError *errhp, EndBranch end_branch,
                      OCITransState done_state, my_bool (*end_local)(MYSQL *), const char *what)
{
  OCITrans *t = frame.trans();
  if (t != nullptr && t->trans_id != nullptr) {
    sword rc = detach_if_active(svc, errhp, *t);
    if (rc != OCI_SUCCESS)
      return frame.close(rc);
    int r = end_branch(*t);
    if (r == XA_OK) {
      t->trans_state = done_state;
      return frame.close(OCI_SUCCESS);
    }
    return frame.close(end_failure(errhp, *t->trans_id, r));
  }
  if (end_local(svc.mysql)) {
    sword rc = dvci_error_from_mysql(errhp, svc.mysql);
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_%s", what);
    return frame.close(rc);
  }
  return frame.close(reset_read_only(svc, errhp, t, what));
}

// start()
//   OCITransStart after the handle check.
//   Without a transaction handle, or with one that has no XID, the start
//   is a local one (start_local()).
//   Returns: 0; -1 with the error recorded; an XA result that no error
//   number covers (602 recorded); a pool hook's failure.
sword start(OCISvcCtx &svc, OCIError *errhp, uword timeout, ub4 flags)
{
  Frame frame(svc, errhp, true);
  long xa_flags = 0;
  if (GetOCITransStartFlag(flags, &xa_flags) != 0) {
    dvci_error_internal(errhp, "GetOCITransStartFlag failed");
    return OCI_ERROR;
  }
  sword rc = frame.open();
  if (rc != OCI_SUCCESS)
    return rc;
  OCITrans *t = frame.trans();
  rc = end_previous_branch(svc, errhp, t);
  if (rc != OCI_SUCCESS)
    return frame.close(rc);
  if (t != nullptr && t->trans_id != nullptr)
    rc = start_global(svc, errhp, *t, timeout, xa_flags);
  else
    rc = start_local(svc, errhp, t, timeout, flags);
  return frame.close(rc);
}

// detach()
//   Ends (suspends) an active global branch with TMSUCCESS.
//   Returns: 0 (also for a local or missing transaction); -1 with 25352
//   for a branch that is not active; an XA failure's result with 602.
sword detach(OCISvcCtx &svc, OCIError *errhp)
{
  Frame frame(svc, errhp, false);
  sword rc = frame.open();
  if (rc != OCI_SUCCESS)
    return rc;
  OCITrans *t = frame.trans();
  if (t == nullptr || t->trans_id == nullptr)
    return frame.close(OCI_SUCCESS);
  if (t->trans_state != OCI_TRANS_ACTIVE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCITransDetach must be after OCITransStart");
    return frame.close(dvci_error_ora(errhp, 25352, "no current transaction"));
  }
  return frame.close(end_branch_locked(svc, errhp, *t));
}

// commit()
//   Global branch: detached when active, then XA_COMMIT (one phase unless
//   OCI_TRANS_TWOPHASE).  Local: the connection's commit, then the
//   read-only setting switched back.
//   Returns: 0; -1 with the error recorded; an unnamed XA result (602).
sword commit(OCISvcCtx &svc, OCIError *errhp, ub4 flags)
{
  Frame frame(svc, errhp, true);
  long commit_flag = 0;
  if (GetOCITransCommitFlag(flags, &commit_flag) != 0) {
    dvci_error_internal(errhp, "GetOCITransCommitFlag failed");
    return OCI_ERROR;
  }
  sword rc = frame.open();
  if (rc != OCI_SUCCESS)
    return rc;
  return end_transaction(
      frame, svc, errhp,
      [&](OCITrans &t) {
        my_bool one_phase = commit_flag == TMONEPHASE ? 1 : 0;
        int r = dv_execute_with_extra(kXaCommit, nullptr, &svc, t.trans_id, 1, &one_phase,
                                      MYSQL_TYPE_TINY);
        if (r != XA_OK)
          DVCI_LOG(LOG_LEVEL_ERROR,
                   "fail to execute stmt %s, commit_flag %lx, is_one_phase %d, ret:%d", kXaCommit,
                   (unsigned long)commit_flag, (int)one_phase, r);
        return r;
      },
      OCI_TRANS_COMMITED, mysql_commit, "commit");
}

// rollback()
//   As commit(), with XA_ROLLBACK and the connection's rollback.
sword rollback(OCISvcCtx &svc, OCIError *errhp)
{
  Frame frame(svc, errhp, true);
  sword rc = frame.open();
  if (rc != OCI_SUCCESS)
    return rc;
  return end_transaction(
      frame, svc, errhp,
      [&](OCITrans &t) {
        int r = xa_call(svc, kXaRollback, t.trans_id);
        if (r != XA_OK)
          DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt %s, ret:%d", kXaRollback, r);
        return r;
      },
      OCI_TRANS_ROLLBACK, mysql_rollback, "rollback");
}

// prepare()
//   XA_PREPARE of a global branch (detached first when active).
//   Returns: 0 (also for a local or missing transaction: nothing sent);
//   1 with 24767 for a read-only branch (state unchanged); -1 with the
//   error recorded; an unnamed XA result (602).
sword prepare(OCISvcCtx &svc, OCIError *errhp)
{
  Frame frame(svc, errhp, false);
  sword rc = frame.open();
  if (rc != OCI_SUCCESS)
    return rc;
  OCITrans *t = frame.trans();
  if (t == nullptr || t->trans_id == nullptr)
    return frame.close(OCI_SUCCESS);
  rc = detach_if_active(svc, errhp, *t);
  if (rc != OCI_SUCCESS)
    return frame.close(rc);
  int r = xa_call(svc, kXaPrepare, t->trans_id);
  switch (r) {
  case XA_OK:
    t->trans_state = OCI_TRANS_PREPARED;
    return frame.close(OCI_SUCCESS);
  case XA_RDONLY:
    dvci_error_ora(errhp, 24767, "transaction branch prepare returns read-only");
    return frame.close(OCI_SUCCESS_WITH_INFO);
  case XAER_NOTA:
  case XAER_RMERR:
    return frame.close(dvci_error_ora(errhp, 24756, "transaction does not exist"));
  case XAER_INVAL:
    return frame.close(invalid_xid_error(errhp, *t->trans_id));
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt %s, ret:%d", kXaPrepare, r);
    return frame.close(xa_failure(errhp, r));
  }
}

}  // namespace trans
}  // namespace dvoci

/* ---- exported helpers ------------------------------------------------------------------- */

extern "C" long GetOCITransStartFlag(ub4 flags, long *start_flag)
{
  if (start_flag == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "start flag pointer is null");
    return -1;
  }
  if (flags & ~dvoci::trans::kStartFlagsKnown) {
    DVCI_LOG(LOG_LEVEL_ERROR, "now not support this flags %d", (int)flags);
    return -1;
  }
  long xa = 0;
  if (flags & OCI_TRANS_RESUME)
    xa |= TMRESUME;
  if ((flags & OCI_TRANS_LOOSE) && !(flags & OCI_TRANS_TIGHT))
    xa |= TRANSLOOSE;
  // OCI_TRANS_READWRITE is the default kind: it adds nothing.
  xa |= flags & (OCI_TRANS_READONLY | OCI_TRANS_SERIALIZABLE);
  *start_flag = xa;
  return 0;
}

extern "C" sword GetOCITransCommitFlag(ub4 flags, long *commit_flag)
{
  if (flags & dvoci::trans::kCommitFlagsRefused) {
    DVCI_LOG(LOG_LEVEL_ERROR, "now not support this flags %d", (int)(flags & 0x100000F));
    return -1;
  }
  if (commit_flag == nullptr)
    return -1;
  *commit_flag = (flags & OCI_TRANS_TWOPHASE) ? 0 : TMONEPHASE;
  return 0;
}

extern "C" sword CheckTransParams(OCISvcCtx *svchp, OCIError *errhp)
{
  using dvoci::handle_is;
  if (handle_is(svchp, OCI_HTYPE_SVCCTX) && svchp->mysql != nullptr &&
      handle_is(errhp, OCI_HTYPE_ERROR))
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, "svchp is %p, errhp is %p", (void *)svchp, (void *)errhp);
  if (svchp != nullptr)
    DVCI_LOG(LOG_LEVEL_ERROR, "svchp mysql is %p, svchp type is %d",
             handle_is(svchp, OCI_HTYPE_SVCCTX) ? (void *)svchp->mysql : nullptr,
             (int)dvoci::handle_type(svchp));
  if (errhp != nullptr)
    DVCI_LOG(LOG_LEVEL_ERROR, "errhp type is %d", (int)dvoci::handle_type(errhp));
  return OCI_INVALID_HANDLE;
}

extern "C" void DumpXIDInfo(XID *xid)
{
  if (xid == nullptr || !DVCI_LOG_ON(LOG_LEVEL_DEBUG))
    return;
  auto clamp = [](long n, long max) { return n < 0 ? 0 : (n > max ? max : n); };
  long g = clamp(xid->gtrid_length, MAXGTRIDSIZE);
  long b = clamp(xid->bqual_length, XIDDATASIZE - g);
  char part[48];
  snprintf(part, sizeof part, "formatID=%ld, gtrid_length=%ld, ", xid->formatID,
           xid->gtrid_length);
  std::string text = part;
  for (long i = 0; i < g; ++i) {
    snprintf(part, sizeof part, "%d ", (int)(unsigned char)xid->data[i]);
    text += part;
  }
  snprintf(part, sizeof part, "bqual_length=%ld, ", xid->bqual_length);
  text += part;
  for (long i = 0; i < b; ++i) {
    snprintf(part, sizeof part, "%d ", (int)(unsigned char)xid->data[g + i]);
    text += part;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "xid info %s", text.c_str());
}

extern "C" int dv_xa_prepare_execute(OCISvcCtx *svchp, MYSQL_STMT *stmt, const char *sql,
                                     unsigned long sql_len, MYSQL_BIND *binds)
{
  if (svchp == nullptr || stmt == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "svchp %p or stmt %p is null", (void *)svchp, (void *)stmt);
    return XAER_RMFAIL;
  }
  if (svchp->mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "svchp mysql is :%p", (void *)svchp->mysql);
    return XAER_RMFAIL;
  }
  const bool v2 = get_use_prepare_execute(svchp->mysql) != 0;
  int rc = v2 ? mysql_stmt_prepare_v2(stmt, sql, sql_len, nullptr)
              : mysql_stmt_prepare(stmt, sql, sql_len);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to prepare stmt, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    return XAER_RMFAIL;
  }
  if (mysql_stmt_bind_param(stmt, binds)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind param, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    return XAER_RMFAIL;
  }
  rc = v2 ? mysql_stmt_execute_v2(stmt, sql, sql_len, 1, 0, nullptr) : mysql_stmt_execute(stmt);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to execute stmt, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    return XAER_RMFAIL;
  }
  return XA_OK;
}

extern "C" bool dv_xa_set_timeout(OCISvcCtx *svchp, MYSQL_STMT *stmt, int seconds, int *result)
{
  MYSQL_BIND param;
  memset(&param, 0, sizeof param);
  param.buffer_type = MYSQL_TYPE_LONG;
  param.buffer = &seconds;
  param.buffer_length = sizeof seconds;
  MYSQL_BIND res;
  memset(&res, 0, sizeof res);
  res.buffer_type = MYSQL_TYPE_LONG;
  res.buffer = result;
  res.buffer_length = sizeof *result;
  const char *sql = dvoci::trans::kXaSetTimeout;
  if (dv_xa_prepare_execute(svchp, stmt, sql, sizeof dvoci::trans::kXaSetTimeout - 1, &param) !=
      0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to prepare and execute, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
    return false;
  }
  bool ok = false;
  if (mysql_stmt_bind_result(stmt, &res))
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
  else if (mysql_stmt_fetch(stmt) != 0)
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch result, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
  else
    ok = true;
  mysql_stmt_free_result(stmt);
  return ok;
}

extern "C" int dv_execute_with_extra(const char *sql, DvXARM *rm, OCISvcCtx *svchp, XID *xid,
                                     my_bool has_extra, void *extra,
                                     enum enum_field_types extra_type)
{
  if (rm != nullptr && svchp != nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "service context and resource manager can't be not null in the same time, ret:%d",
             XAER_INVAL);
    return XAER_INVAL;
  }
  if ((rm == nullptr && svchp == nullptr) || xid == nullptr || sql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "rm %p, svchp %p, xid %p or sql is null, ret:%d", (void *)rm,
             (void *)svchp, (void *)xid, XAER_INVAL);
    return XAER_INVAL;
  }
  if (!dvoci::trans::gtrid_length_ok(xid->gtrid_length) ||
      !dvoci::trans::bqual_length_ok(xid->bqual_length))
    return XAER_INVAL;
  DumpXIDInfo(xid);

  auto *attrs = static_cast<st_mysql_complex_bind_string *>(
      dvci_calloc(3, sizeof(st_mysql_complex_bind_string), "MYSQL_COMPLEX_BIND_STRING"));
  if (attrs == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to calloc ps param, ret:%d", XAER_INVAL);
    return XAER_INVAL;
  }
  char format_id[24];
  snprintf(format_id, sizeof format_id, "%ld", xid->formatID);
  attrs[0].header.buffer_type = MYSQL_TYPE_NEWDECIMAL;
  attrs[0].header.buffer = format_id;
  attrs[0].length = (unsigned long)strlen(format_id);
  attrs[1].header.buffer_type = MYSQL_TYPE_DV_RAW;
  attrs[1].header.buffer = xid->data;
  attrs[1].length = (unsigned long)xid->gtrid_length;
  attrs[2].header.buffer_type = MYSQL_TYPE_DV_RAW;
  attrs[2].header.buffer = xid->data + xid->gtrid_length;
  attrs[2].length = (unsigned long)xid->bqual_length;

  st_mysql_complex_bind_object object;
  memset(&object, 0, sizeof object);
  object.header.buffer_type = MYSQL_TYPE_OBJECT;
  object.header.buffer = attrs;
  object.type_name = const_cast<char *>(dvoci::trans::kXidTypeName);
  object.length = 3 * sizeof(st_mysql_complex_bind_string);

  MYSQL_BIND params[2];
  memset(params, 0, sizeof params);
  params[0].buffer_type = MYSQL_TYPE_OBJECT;
  params[0].buffer = &object;
  params[0].buffer_length = sizeof object;
  if (has_extra) {
    params[1].buffer_type = extra_type;
    params[1].buffer = extra;
    params[1].buffer_length = extra_type == MYSQL_TYPE_TINY ? 1 : sizeof(int);
  }

  int result = 0;
  MYSQL_BIND res;
  memset(&res, 0, sizeof res);
  res.buffer_type = MYSQL_TYPE_LONG;
  res.buffer = &result;
  res.buffer_length = sizeof result;

  OCISvcCtx *ctx = rm != nullptr ? rm->svchp : svchp;
  MYSQL_STMT *stmt = rm != nullptr ? rm->stmt : svchp->stmt;
  bool fetched = false;
  if (dv_xa_prepare_execute(ctx, stmt, sql, (unsigned long)strlen(sql), params) != XA_OK) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to prepare and execute, error_code:%d, error_msg:%s, ret:%d",
             stmt ? (int)mysql_stmt_errno(stmt) : 0, stmt ? mysql_stmt_error(stmt) : "",
             XAER_RMFAIL);
  } else if (mysql_stmt_bind_result(stmt, &res)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
  } else if (mysql_stmt_fetch(stmt) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch result, error_code:%d, error_msg:%s, ret:%d",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt), XAER_RMFAIL);
  } else {
    fetched = true;
  }
  dvci_free(attrs);
  // The statement's error, read before freeing the result clears it.
  unsigned int failed_errno = stmt != nullptr && !fetched ? mysql_stmt_errno(stmt) : 0;
  if (stmt != nullptr)
    mysql_stmt_free_result(stmt);
  if (fetched && result != XAER_RMFAIL)
    return result;
  if (rm != nullptr &&
      (failed_errno == dvoci::trans::kServerGone || failed_errno == dvoci::trans::kServerLost))
    rm->is_connected = 0;
  return XAER_RMFAIL;
}

/* ---- exported OCI calls ------------------------------------------------------------------ */

namespace {

// TRANS_CALL(call, fn, svchp, errhp, flags): the guard of a transaction
// call that takes (svchp, errhp, flags), with its entry line.
#define TRANS_CALL(call, fn, svchp, errhp, flags)                                                \
  DVCI_API_CALL_TEXT(call, fn, dvoci::Check::none(),                                                  \
                "thread %ld call function %s  with param svchp %p  errhp %p flags %d",           \
                (long)dv_thread_self(), fn, (void *)(svchp), (void *)(errhp), (int)(flags))

// Checks the handles as the transaction calls do; true when the call may go on.
bool enter(dvoci::ApiCall &call, OCISvcCtx *svchp, OCIError *errhp)
{
  if (CheckTransParams(svchp, errhp) != OCI_SUCCESS)
    return false;
  return call.enter(svchp, OCI_HTYPE_SVCCTX, errhp, dvoci::ErrHp::Required, dvoci::Lock::None);
}

// The shape of the calls that take (svchp, errhp, flags): guard, entry
// line, handle checks, then the body on the service context.
template <class Body>
sword trans_call(const char *fn, OCISvcCtx *svchp, OCIError *errhp, ub4 flags, Body body)
{
  TRANS_CALL(call, fn, svchp, errhp, flags);
  if (!enter(call, svchp, errhp))
    return call.rc();
  return call.run([&] { return body(*svchp); });
}

}  // namespace

extern "C" sword OCITransStart(OCISvcCtx *svchp, OCIError *errhp, uword timeout, ub4 flags)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "thread %ld call function OCITransStart  with param svchp %p  errhp %p timeout %d "
                "flags %d",
                (long)dv_thread_self(), (void *)svchp, (void *)errhp, (int)timeout, (int)flags);
  if (!enter(call, svchp, errhp))
    return call.rc();
  return call.run([&] { return dvoci::trans::start(*svchp, errhp, timeout, flags); });
}

extern "C" sword OCITransDetach(OCISvcCtx *svchp, OCIError *errhp, ub4 flags)
{
  return trans_call(__func__, svchp, errhp, flags,
                    [&](OCISvcCtx &svc) { return dvoci::trans::detach(svc, errhp); });
}

extern "C" sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4 flags)
{
  return trans_call(__func__, svchp, errhp, flags,
                    [&](OCISvcCtx &svc) { return dvoci::trans::commit(svc, errhp, flags); });
}

extern "C" sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4 flags)
{
  return trans_call(__func__, svchp, errhp, flags,
                    [&](OCISvcCtx &svc) { return dvoci::trans::rollback(svc, errhp); });
}

extern "C" sword OCITransPrepare(OCISvcCtx *svchp, OCIError *errhp, ub4 flags)
{
  return trans_call(__func__, svchp, errhp, flags,
                    [&](OCISvcCtx &svc) { return dvoci::trans::prepare(svc, errhp); });
}

extern "C" sword OCITransForget(OCISvcCtx *svchp, OCIError *errhp, ub4 flags)
{
  TRANS_CALL(call, __func__, svchp, errhp, flags);
  DVCI_LOG(LOG_LEVEL_WARN, "OCITransForget is a empty function ");
  return call.finish(OCI_SUCCESS);
}
