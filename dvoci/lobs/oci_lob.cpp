// LOB locators and the simple LOB calls: the shared prepare-and-execute
// routine, the locator read-back, OCILobOpen, OCILobClose, OCILobIsOpen,
// OCILobGetLength(2), OCILobTrim(2), OCILobCreateTemporary,
// OCILobFreeTemporary and the locator queries that need no server.
//
// Every server call here runs one statement of the server's DBMS_LOB
// package on a client statement of its own, made and closed under the
// service context's mutex (threaded environments).
#include "lobs/oci_lob.h"

#include <string.h>

#include <vector>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "core/oci_svc_handle.h"

namespace dvoci {
namespace lob {

namespace {

// Assembles four bytes as a little-endian 32-bit word one byte at a time, so neither the host's
// byte order nor the pointer's alignment matters: bytes 0x10 0x01 0x00 0x00 give 0x110 (272).
ub4 get_u32(const char *p) noexcept
{
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return static_cast<ub4>(u[0]) | static_cast<ub4>(u[1]) << 8 | static_cast<ub4>(u[2]) << 16 |
         static_cast<ub4>(u[3]) << 24;
}

// Records the statement's own error number and message on errhp through the foreign-error mapping
// and returns that mapping's status, so callers can return it directly.
sword stmt_error(OCIError *errhp, MYSQL_STMT *stmt) noexcept
{
  return dvci_error_foreign(errhp, mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
}

// fetch_one()
//   Binds r as the result of the executed statement st and fetches its
//   one row into it.  Returns: 0, or the statement's error (recorded).
sword fetch_one(OCIError *errhp, MYSQL_STMT *st, MYSQL_BIND &r)
{
  if (mysql_stmt_bind_result(st, &r) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result, error code:%d, error message:%s",
             (int)mysql_stmt_errno(st), mysql_stmt_error(st));
    return stmt_error(errhp, st);
  }
  // Any nonzero fetch result is treated as a failure, so a call whose statement yields no row
  // reports the statement's error, not an empty value.
  if (mysql_stmt_fetch(st) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt fetch, error code:%d, error message:%s",
             (int)mysql_stmt_errno(st), mysql_stmt_error(st));
    return stmt_error(errhp, st);
  }
  return OCI_SUCCESS;
}

// Closes a client statement when the scope ends (before the lock that was
// taken ahead of it is released).
struct StmtCloser {
  // May be null; the destructor then closes nothing.
  MYSQL_STMT *st;
  // In run_statement this object is declared after the HandleLock, so it is destroyed first and
  // the statement is closed while the service context's mutex is still held.
  ~StmtCloser()
  {
    if (st)
      mysql_stmt_close(st);
  }
};

}  // namespace

bool locator_ok(const void *p) noexcept
{
  // The descriptor registry lookup comes first and && short-circuits, so handle_is only looks at a
  // pointer the registry already knows as a live LOB descriptor.
  return descriptor_is_live(p, OCI_DTYPE_LOB) && handle_is(p, OCI_DTYPE_LOB);
}

sword not_a_locator(OCIError *errhp, const char *fn, const void *p) noexcept
{
  // Logs first, then records the internal error, and always returns OCI_INVALID_HANDLE (-2)
  // whatever the recording did.
  DVCI_LOG(LOG_LEVEL_ERROR, "%s: %p is not a live LOB locator", fn, p);
  dvci_error_internal(errhp, "%s error with OCI_INVALID_HANDLE", fn);
  return OCI_INVALID_HANDLE;
}

bool send_length(const OCILobLocator &loc, unsigned long *len) noexcept
{
  // The buffer must hold the whole 40-byte header before the words at bytes 32 and 36 are read.
  if (loc.buffer == nullptr || loc.buffer_length < kHeaderSize)
    return false;
  // Summed in 64 bits so two large 32-bit words cannot wrap. Example: offset 8 and size 100 give
  // 40 + 8 + 100 = 148; a 150-byte buffer passes with *len = 148, while a 140-byte buffer fails
  // and leaves *len untouched.
  unsigned long long n = kHeaderSize + static_cast<unsigned long long>(get_u32(loc.buffer + 32)) +
                         get_u32(loc.buffer + 36);
  if (n > loc.buffer_length)
    return false;
  *len = static_cast<unsigned long>(n);
  return true;
}

enum_field_types lob_wire_type(const OCILobLocator &loc) noexcept
{
  return loc.dty == SQLT_CLOB ? MYSQL_TYPE_ORA_CLOB : MYSQL_TYPE_ORA_BLOB;
}

// Sets only the buffer, length and type; every other field keeps what the caller left, and each
// caller here zeroes the bind first. With no length pointer, the client sends buffer_length bytes.
void bind_locator(MYSQL_BIND &b, OCILobLocator &loc, unsigned long len) noexcept
{
  b.buffer = loc.buffer;
  b.buffer_length = len;
  b.buffer_type = lob_wire_type(loc);
}

sword read_back(OCIError *errhp, MYSQL_STMT *stmt, OCILobLocator &loc, MYSQL_BIND *extra,
                unsigned int n_extra) noexcept
{
  // A statement with no result columns has no refreshed locator to return.
  if (mysql_stmt_field_count(stmt) == 0)
    return DVCI_ERROR_LOGGED(errhp, "no result, something error");
  MYSQL_BIND rb[4];
  memset(rb, 0, sizeof rb);
  // rb holds the locator column plus at most three more, so extra columns past the third are
  // dropped.
  if (n_extra > 3)
    n_extra = 3;
  // Column 0 is bound with no buffer and a zero buffer_length. Any non-empty locator therefore
  // comes back truncated, and the truncation reports its real size in length_value.
  MYSQL_BIND &col = rb[0];
  col.buffer_type = lob_wire_type(loc);
  // These point into the bind's own fields, so the fetch stores the column's length, null flag and
  // truncation flag inside rb[0].
  col.length = &col.length_value;
  col.is_null = &col.is_null_value;
  col.error = &col.error_value;
  for (unsigned int i = 0; i < n_extra; ++i)
    rb[1 + i] = extra[i];
  if (mysql_stmt_bind_result(stmt, rb) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result, error code:%d, error message:%s",
             (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
    return stmt_error(errhp, stmt);
  }
  int rc = mysql_stmt_fetch(stmt);
  // The expected path: the real size is known, so the locator buffer is checked for n bytes and
  // column 0 is fetched again into it.
  if (rc == MYSQL_DATA_TRUNCATED) {
    unsigned long n = col.length_value;
    if (OCIDataHandleBufferCheck(&loc, static_cast<ub4>(n)) != 0)
      return DVCI_ERROR_LOGGED(errhp, "fail to check buffer");
    // Buffer and length are taken only after the check, which is given the locator and may change
    // them.
    col.buffer = loc.buffer;
    col.buffer_length = loc.buffer_length;
    if (mysql_stmt_fetch_column(stmt, &col, 0, 0) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch column, error code:%d, error message:%s",
               (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
      return stmt_error(errhp, stmt);
    }
    // data_length changes only after the copy succeeds; on any earlier failure the locator keeps
    // its previous length.
    loc.data_length = static_cast<ub4>(n);
    return OCI_SUCCESS;
  }
  // A fetch that succeeds into a zero-byte buffer means an empty or NULL column, which carries no
  // locator and is reported as an error.
  if (rc == 0)
    return DVCI_ERROR_LOGGED(errhp, "fail to stmt fetch, no data");
  DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt fetch, error code:%d, error message:%s",
           (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
  return stmt_error(errhp, stmt);
}

namespace {

// check_frame()
//   Handle and locator checks shared by the server calls.  `text` is the
//   call's invalid-handle text.  Returns: 0 to go on, else -2 (recorded).
sword check_frame(OCISvcCtx *svchp, OCIError *errhp, const OCILobLocator *locp,
                  const char *text) noexcept
{
  // Null handles are refused before any type lookup is made on them.
  if (svchp == nullptr || errhp == nullptr) {
    dvci_error_internal(errhp, "%s", text);
    return OCI_INVALID_HANDLE;
  }
  // The locator is checked last, so a bad service or error handle is reported even when the
  // locator is also bad.
  if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      !dvoci::lob::locator_ok(locp)) {
    DVCI_ERROR_LOGGED(errhp, "%s", text);
    return OCI_INVALID_HANDLE;
  }
  return OCI_SUCCESS;
}

// check_init()
//   An uninitialised locator, or one whose header announces more bytes than
//   its buffer holds, is not a locator: 22275, -2.
sword check_init(OCIError *errhp, const OCILobLocator &loc) noexcept
{
  unsigned long n;
  if (loc.isInit == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator is not init");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  if (!send_length(loc, &n)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator header does not fit its buffer");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  return OCI_SUCCESS;
}

}  // namespace

// run_statement()
//   Steps of one server call: makes a client statement on the service
//   context's connection, prepares and executes sql with binds, and hands
//   the executed statement to `result`.  refill: a failed execute records
//   the connection's last error (when it has one) over the statement's.
//   Lock: takes the service context's mutex (threaded) until the statement
//   is closed.
sword run_statement(OCISvcCtx &svc, OCIError *errhp, const char *sql, MYSQL_BIND *binds,
                    bool refill, const std::function<sword(MYSQL_STMT *)> &result)
{
  // Taken before the statement is made. StmtCloser below is declared later, so the statement is
  // closed before this lock is released.
  HandleLock lock(&svc);
  // With no connection there is nothing to make a statement on, and st stays null.
  MYSQL_STMT *st = svc.mysql ? mysql_stmt_init(svc.mysql) : nullptr;
  if (st == nullptr) {
    // Without a connection there is no client error to copy, so a generic one is recorded;
    // otherwise the connection's own error is mapped onto errhp.
    if (svc.mysql == nullptr)
      return DVCI_ERROR_LOGGED(errhp, "fail to stmt init");
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt init");
    DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(svc.mysql),
             (int)mysql_errno(svc.mysql));
    return dvci_error_from_mysql(errhp, svc.mysql);
  }
  StmtCloser closer{st};
  // sql must be NUL-terminated because its length comes from strlen. On failure the statement's
  // error is already recorded on errhp.
  if (mysql_stmt_prepare_execute(&svc, errhp, st, sql, static_cast<unsigned long>(strlen(sql)),
                                 binds) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt prepare and execute");
    // With refill, the connection's error, when it has one, replaces the statement's error just
    // recorded.
    if (refill && mysql_errno(svc.mysql) != 0)
      dvci_error_from_mysql(errhp, svc.mysql);
    // Every prepare, bind or execute failure collapses to OCI_ERROR (-1).
    return OCI_ERROR;
  }
  // The result step runs with the statement still open and the mutex still held. Its status
  // becomes the call's status.
  return result(st);
}

namespace {

// The result step of the calls that change the locator.
auto locator_result(OCIError *errhp, OCILobLocator &loc)
{
  // Captures the locator by reference. That is sound only because run_statement calls this step
  // before returning.
  return [errhp, &loc](MYSQL_STMT *st) -> sword {
    sword rc = read_back(errhp, st, loc, nullptr, 0);
    // Any read-back failure becomes OCI_ERROR, and the error read_back recorded is left on errhp.
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to read return value, ret:%d", (int)rc);
      return OCI_ERROR;
    }
    return OCI_SUCCESS;
  };
}

// A server call whose only bind is the locator, plus `more` after it.
sword locator_call(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, const char *sql,
                   MYSQL_BIND *more, unsigned int n_more, bool refill)
{
  // Slot 0 is the locator and slots 1 and 2 take up to two more binds; any beyond two are ignored.
  MYSQL_BIND b[3];
  memset(b, 0, sizeof b);
  unsigned long len = 0;
  // The result is not checked. Every caller in this file reaches here only after check_init or
  // create_temporary has confirmed that send_length succeeds.
  send_length(loc, &len);
  bind_locator(b[0], loc, len);
  for (unsigned int i = 0; i < n_more && i < 2; ++i)
    b[1 + i] = more[i];
  // The locator's buffer is bound here and read back into by locator_result after the execute, so
  // the refreshed locator replaces the one sent.
  return run_statement(svc, errhp, sql, b, refill, locator_result(errhp, loc));
}

}  // namespace

// ---- the calls
// --------------------------------------------------------------------

sword open(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, ub1 mode)
{
  MYSQL_BIND m;
  memset(&m, 0, sizeof m);
  // Only OCI_LOB_READONLY maps to 0; every other mode value maps to 1.
  int open_mode = mode == OCI_LOB_READONLY ? 0 : 1;
  m.buffer = &open_mode;
  m.buffer_type = MYSQL_TYPE_LONG;
  // refill is false, so a failed open keeps the statement's error rather than the connection's.
  return locator_call(svc, errhp, loc, "call DBMS_LOB.open(?, ?)", &m, 1, false);
}

sword close(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc)
{
  return locator_call(svc, errhp, loc, "call DBMS_LOB.close(?)", nullptr, 0, true);
}

sword is_open(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, boolean *flag)
{
  // Here the return slot comes first and the locator second, matching the placeholder order of the
  // block. It is the reverse of locator_call's order.
  MYSQL_BIND b[2];
  memset(b, 0, sizeof b);
  int ret = 0;
  // The return placeholder is sent as NULL; the function's value comes back as a result row.
  my_bool ret_null = 1;
  b[0].buffer = &ret;
  b[0].buffer_type = MYSQL_TYPE_LONG;
  b[0].is_null = &ret_null;
  unsigned long len = 0;
  send_length(loc, &len);
  bind_locator(b[1], loc, len);
  return run_statement(
      svc, errhp, "begin ? := dbms_lob.isopen(?); end;", b, true, [&](MYSQL_STMT *st) -> sword {
        // Only the first character of the decimal text is compared. A result of "1" sets *flag to
        // 1, and "0" or any other text sets 0.
        char text[1] = {0};
        MYSQL_BIND r;
        memset(&r, 0, sizeof r);
        r.buffer = text;
        r.buffer_length = sizeof text;
        r.buffer_type = MYSQL_TYPE_NEWDECIMAL;
        if (sword rc = fetch_one(errhp, st, r))
          return rc;
        *flag = text[0] == '1' ? 1 : 0;
        return OCI_SUCCESS;
      });
}

namespace {

// query_length()
//   The LOB's length as the server counts it (characters for a CLOB, bytes
//   for a BLOB) into *out, a result buffer of `width` bytes read as `type`
//   (unsigned when `is_unsigned`).  Returns: 0 or -1 (recorded).
sword query_length(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, void *out,
                   unsigned long width, enum_field_types type, bool is_unsigned)
{
  MYSQL_BIND b;
  memset(&b, 0, sizeof b);
  unsigned long len = 0;
  send_length(loc, &len);
  bind_locator(b, loc, len);
  // The select yields one row with one column. Its width, type and signedness are chosen by the
  // caller, so the same query serves the 32-bit and 64-bit lengths.
  return run_statement(
      svc, errhp, "select DBMS_LOB.getlength(?) from dual", &b, false,
      [&](MYSQL_STMT *st) -> sword {
        MYSQL_BIND r;
        memset(&r, 0, sizeof r);
        r.buffer = out;
        r.buffer_length = width;
        r.buffer_type = type;
        r.is_unsigned = is_unsigned;
        return fetch_one(errhp, st, r);
      });
}

// The length in 64 bits (what a trim compares its new length with).
sword length_of(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, oraub8 *lenp)
{
  // An unsigned 8-byte fetch, so lengths beyond 32 bits come through whole.
  return query_length(svc, errhp, loc, lenp, sizeof *lenp, MYSQL_TYPE_LONGLONG, true);
}

}  // namespace

sword get_length(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, ub4 *lenp)
{
  // Fetched as a 4-byte signed LONG into the caller's ub4.
  return query_length(svc, errhp, loc, lenp, sizeof *lenp, MYSQL_TYPE_LONG, false);
}

// trim()
//   A new length above the LOB's current length is refused with 22926
//   before the LOB is touched (one length query first; a trim to 0 needs
//   none).
sword trim(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, oraub8 newlen)
{
  // A trim to 0 skips the length query and goes straight to the server.
  if (newlen > 0) {
    oraub8 current = 0;
    sword rc = length_of(svc, errhp, loc, &current);
    if (rc != OCI_SUCCESS)
      return rc;
    // Equal lengths pass. Example: with a current length of 100, newlen 150 is refused with 22926
    // before any trim is sent, while newlen 100 is sent.
    if (newlen > current) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobTrim2 new length %llu above the LOB's length %llu",
               (unsigned long long)newlen, (unsigned long long)current);
      return dvci_error_ora(errhp, 22926, "trim length greater than the LOB's length");
    }
  }
  MYSQL_BIND m;
  memset(&m, 0, sizeof m);
  // The address of the by-value parameter is bound; it stays valid because locator_call returns
  // only after the statement is closed.
  m.buffer = &newlen;
  m.buffer_type = MYSQL_TYPE_LONGLONG;
  m.is_unsigned = 1;
  return locator_call(svc, errhp, loc, "call DBMS_LOB.trim(?, ?)", &m, 1, true);
}

sword read_return(OCIError *errhp, MYSQL_STMT *stmt, OCILobLocator *locp)
{
  // The locator is checked before the statement, so a bad locator gives -2 even when stmt is also
  // null.
  if (!locator_ok(locp))
    return not_a_locator(errhp, __func__, locp);
  if (stmt == nullptr)
    return dvci_error_internal(errhp, "no result, something error");
  return read_back(errhp, stmt, *locp, nullptr, 0);
}

sword length(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, ub4 *lenp)
{
  // Outside a UTF-16 environment the server's count goes straight into *lenp.
  if (!u16::env_utf16(loc))
    return get_length(*svchp, errhp, loc, lenp);
  oraub8 units = 0;
  sword rc = u16::length(svchp, errhp, loc, &units);
  // The 64-bit unit count is narrowed to 32 bits, and *lenp is written only on success.
  if (rc == OCI_SUCCESS)
    *lenp = static_cast<ub4>(units);
  return rc;
}

sword trim_units(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 newlen)
{
  // In a UTF-16 environment newlen counts code units; otherwise it counts what the server counts.
  if (u16::env_utf16(loc))
    return u16::trim(svchp, errhp, loc, newlen);
  return trim(*svchp, errhp, loc, newlen);
}

// create_temporary()
//   A CLOB made with form SQLCS_NCHAR keeps that form (its text is
//   national-character text); every other LOB has form 0.
sword create_temporary(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc, ub1 csfrm,
                       ub1 lobtype, boolean cache, OCIDuration duration)
{
  // An uninitialised locator first gets the empty-LOB attribute, which gives it a header that
  // send_length can read.
  if (loc.isInit == 0) {
    sword rc = OCISetLobAttr(&loc, nullptr, 0, OCI_ATTR_LOBEMPTY, errhp);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "locator is init error");
      return rc;
    }
  }
  unsigned long len;
  if (!send_length(loc, &len)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator header does not fit its buffer");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  // Set before the bind is filled, since lob_wire_type reads dty. It stays set even when the
  // server call fails.
  loc.dty = lobtype == OCI_TEMP_CLOB ? SQLT_CLOB : SQLT_BLOB;
  MYSQL_BIND m[2];
  memset(m, 0, sizeof m);
  // Only the low byte of cache is sent, as a signed TINY.
  signed char cache_b = static_cast<signed char>(cache & 0xff);
  // The duration is narrowed to 16 bits and sent unsigned. The bind order is locator, cache,
  // duration, matching the three placeholders.
  ub2 dur = duration;
  m[0].buffer = &cache_b;
  m[0].buffer_type = MYSQL_TYPE_TINY;
  m[1].buffer = &dur;
  m[1].buffer_type = MYSQL_TYPE_SHORT;
  m[1].is_unsigned = 1;
  sword rc = locator_call(svc, errhp, loc, "call DBMS_LOB.CREATETEMPORARY(?, ?, ?)", m, 2, false);
  // The locator's state flags change only when the server call and the read-back both succeed.
  if (rc == OCI_SUCCESS) {
    loc.is_free = 0;
    loc.is_temporary = 1;
    // For example, a CLOB with SQLCS_NCHAR keeps SQLCS_NCHAR, while a BLOB given SQLCS_NCHAR gets
    // 0.
    loc.csfrm = lobtype == OCI_TEMP_CLOB && csfrm == SQLCS_NCHAR ? SQLCS_NCHAR : 0;
  }
  return rc;
}

sword free_temporary(OCISvcCtx &svc, OCIError *errhp, OCILobLocator &loc)
{
  // refill is true, so on a failed execute the connection's last error, when it has one, is what
  // errhp holds.
  sword rc = locator_call(svc, errhp, loc, "call DBMS_LOB.FREETEMPORARY(?)", nullptr, 0, true);
  if (rc == OCI_SUCCESS) {
    loc.is_free = 1;
    loc.is_temporary = 0;
    // Clearing isInit and setting is_free makes a second OCILobFreeTemporary on this locator fail
    // its state check. Calls through LOB_ENTER that check the locator get 22275.
    loc.isInit = 0;
  }
  return rc;
}

}  // namespace lob
}  // namespace dvoci

// ---- exported helpers
// -------------------------------------------------------------

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::handle_is;
using dvoci::Lock;

extern "C" int mysql_stmt_prepare_execute_v2(OCISvcCtx *svchp, OCIError *errhp, MYSQL_STMT *stmt,
                                             const char *sql, unsigned long len, MYSQL_BIND *bind,
                                             int skip_prepare)
{
  // Nothing is prepared when the connection, statement or text is missing. The result is whatever
  // dvci_error_internal returns.
  if (svchp == nullptr || svchp->mysql == nullptr || stmt == nullptr || sql == nullptr)
    return dvci_error_internal(errhp, "fail to stmt prepare and execute");
  const char *step = nullptr;
  // The connection chooses between two client protocols. In each, the else-if chain stops at the
  // first failing step and keeps that step's log format in `step`.
  if (get_use_prepare_execute(svchp->mysql)) {
    // A nonzero skip_prepare assumes stmt is already prepared and goes straight to binding.
    if (!skip_prepare && mysql_stmt_prepare_v2(stmt, sql, len, nullptr) != 0)
      step = "fail to stmt prepare, error code:%d, error message:%s";
    else if (mysql_stmt_bind_param(stmt, bind) != 0)
      step = "fail to bind param, error code:%d, error message:%s";
    else if (mysql_stmt_execute_v2(stmt, sql, len, 1, 0, nullptr) != 0)
      step = "fail to stmt execute, error code:%d, error message:%s";
  } else {
    if (!skip_prepare && mysql_stmt_prepare(stmt, sql, len) != 0)
      step = "fail to stmt prepare, error code:%d, error message:%s";
    else if (mysql_stmt_bind_param(stmt, bind) != 0)
      step = "fail to bind param, error code:%d, error message:%s";
    else if (mysql_stmt_execute(stmt) != 0)
      step = "fail to stmt execute, error code:%d, error message:%s";
  }
  if (step == nullptr)
    return 0;
  // `step` is used as the format string, so each failing step logs its own text with the
  // statement's error.
  DVCI_LOG(LOG_LEVEL_ERROR, step, (int)mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
  // errhp is optional; without it the failure is only logged.
  if (errhp != nullptr) {
    dvci_error_foreign(errhp, mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
    DVCI_LOG(LOG_LEVEL_ERROR, "mesg is %s, error code is %d, ci_err_code:%d, ci_err_msg is %s",
             mysql_stmt_error(stmt), (int)mysql_stmt_errno(stmt), (int)errhp->err_code,
             errhp->err_message);
  }
  return -1;
}

extern "C" int mysql_stmt_prepare_execute(OCISvcCtx *svchp, OCIError *errhp, MYSQL_STMT *stmt,
                                          const char *sql, unsigned long len, MYSQL_BIND *bind)
{
  // skip_prepare 0: every call through this entry prepares sql again.
  return mysql_stmt_prepare_execute_v2(svchp, errhp, stmt, sql, len, bind, 0);
}

extern "C" int lobIsEmpty(const OCILobLocator *locp, int *is_empty)
{
  // Missing locator bytes or a missing out pointer are refused before the payload is examined.
  if (!dvoci::lob::locator_ok(locp) || is_empty == nullptr || locp->buffer == nullptr)
    return -1;
  unsigned long long n = get_dv_lob_payload_data_len(locp->buffer, locp->data_length);
  // An all-ones length is how the payload query reports bytes that are not a locator.
  if (n == ~0ULL)
    return -1;
  *is_empty = n == 0 ? 1 : 0;
  DVCI_LOG(LOG_LEVEL_DEBUG, "lobIsEmpty is %d, len=%ld", *is_empty, (long)n);
  return 0;
}

// ---- OCI calls
// ----------------------------------------------------------------------

// The common opening of the server calls: entry line, handle checks, and
// (unless skipped) the locator's initialisation.
#define LOB_ENTER(text, check_locator)                                       \
  do {                                                                       \
    sword rc_ = dvoci::lob::check_frame(svchp, errhp, locp, text);           \
    if (rc_ == OCI_SUCCESS && (check_locator))                               \
      rc_ = dvoci::lob::check_init(errhp, *locp);                            \
    if (rc_ != OCI_SUCCESS)                                                  \
      return call.finish(rc_);                                               \
    call.enter(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::None); \
  } while (0)

// DVCI_API_CALL declares `call`, which LOB_ENTER uses. The entry takes no lock itself
// (Lock::None); run_statement takes the service context's mutex for the round trip.
extern "C" sword OCILobOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub1 mode)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobOpen, svchp is %p, errhp is %p, locp is %p, mode %d", (void *)svchp,
                (void *)errhp, (void *)locp, (int)mode);
  LOB_ENTER("OCILobOpen error with OCI_INVALID_HANDLE", true);
  return call.run([&] { return dvoci::lob::open(*svchp, errhp, *locp, mode); });
}

extern "C" sword OCILobClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobClose, svchp is %p, errhp is %p, locp is %p", (void *)svchp, (void *)errhp,
                (void *)locp);
  LOB_ENTER("OCILobClose error with OCI_INVALID_HANDLE", true);
  return call.run([&] { return dvoci::lob::close(*svchp, errhp, *locp); });
}

// The flag pointer is checked after the handle checks, so a bad handle wins over 24801.
extern "C" sword OCILobIsOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, boolean *flag)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobIsOpen, svchp is %p, errhp is %p, locp is %p, "
                "flag is %p",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)flag);
  LOB_ENTER("OCILobIsOpen error with OCI_INVALID_HANDLE", true);
  if (flag == nullptr)
    return call.finish(dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function"));
  return call.run([&] { return dvoci::lob::is_open(*svchp, errhp, *locp, flag); });
}

extern "C" sword OCILobGetLength(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *lenp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobGetLength, svchp is %p, errhp is %p, locp is "
                "%p, lenp is %p",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)lenp);
  LOB_ENTER("OCILobGetLength error with OCI_INVALID_HANDLE", true);
  if (lenp == nullptr)
    return call.finish(dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function"));
  return call.run([&] { return dvoci::lob::length(svchp, errhp, *locp, lenp); });
}

// Checked up front with this call's own text; a missing lenp or an uninitialised locator is
// reported here as an invalid handle rather than 24801 or 22275.
extern "C" sword OCILobGetLength2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                  oraub8 *lenp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobGetLength2, svchp is %p, errhp is %p, locp is "
                "%p, lenp is %p",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)lenp);
  if (lenp == nullptr || !handle_is(svchp, OCI_HTYPE_SVCCTX) ||
      !handle_is(errhp, OCI_HTYPE_ERROR) || !dvoci::lob::locator_ok(locp) || locp->isInit == 0) {
    DVCI_ERROR_LOGGED(errhp, "OCILobGetLength2 error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  LOB_ENTER("OCILobGetLength error with OCI_INVALID_HANDLE", true);
  // The length goes through the 32-bit path and is then widened into *lenp, only on success.
  return call.run([&] {
    // The length as OCILobGetLength gives it (in 32 bits).
    ub4 len = 0;
    sword rc = dvoci::lob::length(svchp, errhp, *locp, &len);
    if (rc == OCI_SUCCESS)
      *lenp = len;
    return rc;
  });
}

namespace {

// The door of both trims: OCILobTrim widens its length and is guarded,
// logged and refused as OCILobTrim2.
sword trim_door(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 newlen)
{
  // Both trim entries run under the name OCILobTrim2 and with its invalid-handle text.
  DVCI_API_CALL(call, "OCILobTrim2", dvoci::Check::none(),
                "OCILobTrim2, svchp is %p, errhp is %p, locp is %p, "
                "newlen %llu",
                (void *)svchp, (void *)errhp, (void *)locp, (unsigned long long)newlen);
  LOB_ENTER("OCILobTrim2 error with OCI_INVALID_HANDLE", true);
  return call.run([&] { return dvoci::lob::trim_units(svchp, errhp, *locp, newlen); });
}

}  // namespace

// OCILobTrim2: cut a LOB to a new length
extern "C" sword OCILobTrim2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 newlen)
{
  return trim_door(svchp, errhp, locp, newlen);
}

// OCILobTrim: the same with a 32-bit length
extern "C" sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen)
{
  // Every ub4 fits in oraub8, so the widening keeps the value exactly.
  return trim_door(svchp, errhp, locp, static_cast<oraub8>(newlen));
}

extern "C" sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                       ub2 csid, ub1 csfrm, ub1 lobtype, boolean cache,
                                       OCIDuration duration)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobCreateTemporary, svchp is %p, errhp is %p, "
                "locp is %p, csid %d, "
                "csfrm %d, lobtype %d, cache %d, duration %d",
                (void *)svchp, (void *)errhp, (void *)locp, (int)csid, (int)csfrm, (int)lobtype,
                (int)cache, (int)duration);
  // The locator need not be initialised yet, since create_temporary initialises it itself.
  LOB_ENTER("OCILobCreateTemporary error with OCI_INVALID_HANDLE", false);
  // A character set form of 5 or above is refused with the same 21608 as the transaction and call
  // durations.
  if (csfrm >= 5 || duration == OCI_DURATION_TRANS || duration == OCI_DURATION_CALL) {
    DVCI_LOG(LOG_LEVEL_ERROR, "duration not supported:%d", (int)duration);
    return call.finish(dvci_error_ora(errhp, 21608, "duration is invalid for this function\n"));
  }
  // Only OCI_TEMP_BLOB and OCI_TEMP_CLOB are accepted; any other lobtype gets 24801 before the
  // server is contacted.
  if (lobtype != OCI_TEMP_BLOB && lobtype != OCI_TEMP_CLOB) {
    DVCI_LOG(LOG_LEVEL_ERROR, "lobtype not supported:%d", (int)lobtype);
    return call.finish(dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function"));
  }
  return call.run(
      [&] { return dvoci::lob::create_temporary(*svchp, errhp, *locp, csfrm, lobtype, cache,
                                                      duration); });
}

extern "C" sword OCILobFreeTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobFreeTemporary, svchp is %p, errhp is %p, locp is %p", (void *)svchp,
                (void *)errhp, (void *)locp);
  const char *text = "OCILobFreeTemporary error with OCI_INVALID_HANDLE";
  sword rc = dvoci::lob::check_frame(svchp, errhp, locp, text);
  if (rc != OCI_SUCCESS)
    return call.finish(rc);
  // The locator must be temporary, not yet freed and initialised. Any other state gives -2 before
  // the header is examined.
  if (locp->is_temporary != 1 || locp->is_free != 0 || locp->isInit != 1) {
    DVCI_ERROR_LOGGED(errhp, "%s", text);
    return call.finish(OCI_INVALID_HANDLE);
  }
  rc = dvoci::lob::check_init(errhp, *locp);
  if (rc != OCI_SUCCESS)
    return call.finish(rc);
  // Entered only after every check has passed, so a refused locator never reaches the server.
  call.enter(svchp, OCI_HTYPE_SVCCTX, errhp, ErrHp::Required, Lock::None);
  return call.run([&] { return dvoci::lob::free_temporary(*svchp, errhp, *locp); });
}

extern "C" sword OCILobIsTemporary(OCIEnv *envhp, OCIError *errhp, OCILobLocator *locp,
                                   boolean *is_temporary)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(), DVCI_CALL_ENTRY(__func__, locp));
  // isInit is not checked, so any live locator reports its stored flag without a server call.
  if (!handle_is(envhp, OCI_HTYPE_ENV) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      !dvoci::lob::locator_ok(locp) || is_temporary == nullptr) {
    DVCI_ERROR_LOGGED(errhp, "OCILobIsTemporary error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  *is_temporary = locp->is_temporary;
  DVCI_LOG(LOG_LEVEL_DEBUG, "is_temporary is %d", (int)*is_temporary);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCILobLocatorIsInit(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp,
                                     boolean *is_initialized)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(), DVCI_CALL_ENTRY(__func__, locp));
  // A null environment or error handle returns -2 with nothing recorded. envhp is only
  // null-checked, never type-checked.
  if (envhp == nullptr || errhp == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  if (!handle_is(errhp, OCI_HTYPE_ERROR) || !dvoci::lob::locator_ok(locp) ||
      is_initialized == nullptr) {
    DVCI_ERROR_LOGGED(errhp, "OCILobLocatorIsInit error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  *is_initialized = locp->isInit;
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCILobCharSetForm(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp,
                                   ub1 *csfrm)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(), DVCI_CALL_ENTRY(__func__, locp));
  if (envhp == nullptr || errhp == nullptr || !dvoci::lob::locator_ok(locp) || locp->isInit == 0 ||
      locp->is_free != 0) {
    DVCI_ERROR_LOGGED(errhp, "OCILobCharSetForm with invalid handle");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (csfrm == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator is not init");
    return call.finish(dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function"));
  }
  // For a locator whose dty is not SQLT_CLOB, *csfrm is not written and the call still returns
  // OCI_SUCCESS.
  if (locp->dty == SQLT_CLOB) {
    *csfrm = locp->csfrm == SQLCS_NCHAR ? SQLCS_NCHAR : SQLCS_IMPLICIT;
    DVCI_LOG(LOG_LEVEL_DEBUG, "csfrm is %s",
             *csfrm == SQLCS_NCHAR ? "SQLCS_NCHAR" : "SQLCS_IMPLICIT");
  }
  return call.finish(OCI_SUCCESS);
}
