// LOB reads: OCILobRead and OCILobRead2 over repeated DBMS_LOB.read calls.
//
// A read pass asks the server for an amount from an offset (characters for
// a CLOB, bytes for a BLOB) and fetches the data straight into the
// application's buffer.  Two strategies:
//   - one buffer (read_buffer): passes of at most 32766 units fill
//     the buffer; a callback, when given, sees the whole buffer once;
//   - stream (read_stream): one piece per pass, the locator keeping
//     the next offset and the amount still wanted between calls.
//
// Read stream states (locator fields is_stream, offset, total):
//   idle       is_stream 0
//   streaming  is_stream 1: started by OCILobRead with amount 0 or larger
//              than the buffer, or OCILobRead2 with OCI_FIRST_PIECE
//   a pass that is not truncated, or that brings total to 0, returns the
//   stream to idle.
//
// Lock: the whole read, callbacks included, holds the service context's
// mutex (threaded environments); a callback must not call into the same
// service context.
#include <string.h>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"

using dvoci::HandleLock;

namespace dvoci {
namespace lob {
namespace {

// The four markers take, in order, the locator bytes, the amount asked, the offset and an output
// placeholder that is sent as null; the row fetched back holds the amount the server read and the
// data itself.
const char kReadSql[] = "call DBMS_LOB.read(?, ?, ?, ?)";

// Records the statement's own error code and text on errhp and returns whatever status that
// recording gives.
sword stmt_error(OCIError *errhp, MYSQL_STMT *stmt) noexcept
{
  return dvci_error_foreign(errhp, mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
}

// Calls the application's callback in its four- or six-argument form.
sb4 call_back(void *cbfp, int cb_form, void *ctxp, void **bufp, oraub8 *bufl, oraub8 len, ub1 piece)
{
  // Form 0 is the four-argument OCICallbackLobRead, so the length is narrowed to ub4. The
  // six-argument form also receives bufp and bufl, so it can hand over a different buffer for the
  // next piece; read_stream depends on this when it passes its cur and cur_len.
  if (cb_form == 0)
    return reinterpret_cast<OCICallbackLobRead>(cbfp)(ctxp, *bufp, static_cast<ub4>(len), piece);
  return reinterpret_cast<OCICallbackLobRead2>(cbfp)(ctxp, *bufp, len, piece, bufp, bufl);
}

// Shared checks of OCILobRead and OCILobRead2 (handles, locator, buffer,
// emptiness).  Returns 0 to go on; 1 for an empty LOB (nothing to read);
// otherwise the failure status (recorded).
sword check_read(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, bool amounts_given,
                 const void *bufp, oraub8 bufl, oraub8 offset, const char *invalid_text,
                 const char *empty_text)
{
  // With no error handle there is nowhere to record a message, so the call only returns -2.
  if (svchp == nullptr || errhp == nullptr)
    return OCI_INVALID_HANDLE;
  // A call that gives no amount pointer at all is refused as an invalid handle, the same as a bad
  // handle.
  if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      !dvoci::lob::locator_ok(locp) || !amounts_given) {
    DVCI_ERROR_LOGGED(errhp, "%s", invalid_text);
    return OCI_INVALID_HANDLE;
  }
  unsigned long len;
  // A locator that was never set, or whose header announces more bytes than its buffer holds, is
  // reported as 22275.
  if (locp->isInit == 0 || !send_length(*locp, &len)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator is not init");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  // Offsets count from 1, so an offset of 0 is an illegal parameter, as are a null or zero-length
  // buffer.
  if (bufp == nullptr || bufl == 0 || offset == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobRead error with bufl is zero");
    return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
  }
  int empty = 0;
  if (lobIsEmpty(locp, &empty) != 0)
    return DVCI_ERROR_LOGGED(errhp, "%s", empty_text);
  // 1 is a third result, distinct from OCI_SUCCESS (0). The callers treat it as an empty LOB and
  // report amounts of 0 without reaching the server.
  return empty ? 1 : OCI_SUCCESS;
}

}  // namespace
}  // namespace lob
}  // namespace dvoci

using dvoci::handle_is;

// Makes one read pass: it binds, prepares once per statement, executes and fetches one row into
// buf. On return *amtp holds the bytes placed in buf and *server_amt the units the server counted.
// *truncated is set only when the data overflowed buf. The caller owns *stmtp, which is created
// here on first use, and must close it.
extern "C" sword GetLobData(OCISvcCtx *svchp, MYSQL_STMT **stmtp, OCIError *errhp,
                            OCILobLocator *locp, int *prepared, oraub8 offset, void *buf,
                            oraub8 bufl, oraub8 *amtp, oraub8 *server_amt, int *truncated)
{
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  OCILobLocator &loc = *locp;
  const bool clob = loc.dty == SQLT_CLOB;
  MYSQL_BIND p[4];
  memset(p, 0, sizeof p);
  unsigned long len = 0;
  dvoci::lob::send_length(loc, &len);
  dvoci::lob::bind_locator(p[0], loc, len);
  // *amtp is bound as input, so its value at execution is the amount asked; it is overwritten with
  // the bytes received only after the fetch.
  p[1].buffer = amtp;
  p[1].buffer_type = MYSQL_TYPE_LONGLONG;
  p[1].is_unsigned = 1;
  oraub8 off = offset;
  p[2].buffer = &off;
  p[2].buffer_type = MYSQL_TYPE_LONGLONG;
  p[2].is_unsigned = 1;
  // out_null keeps the fourth parameter null on the way in; only its type follows the LOB type.
  my_bool out_null = 1;
  p[3].buffer_type = clob ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_DV_RAW;
  p[3].is_null = &out_null;

  // One statement serves every pass of a read. It is created on the first pass only.
  if (*stmtp == nullptr) {
    *stmtp = svchp->mysql ? mysql_stmt_init(svchp->mysql) : nullptr;
    if (*stmtp == nullptr) {
      // Without a connection there is no driver error to copy, so a generic message is recorded
      // instead.
      if (svchp->mysql == nullptr)
        return DVCI_ERROR_LOGGED(errhp, "fail to stmt init");
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt init");
      DVCI_LOG(LOG_LEVEL_ERROR, "error mesg is %s, error code is %d", mysql_error(svchp->mysql),
               (int)mysql_errno(svchp->mysql));
      return dvci_error_from_mysql(errhp, svchp->mysql);
    }
  }
  MYSQL_STMT *st = *stmtp;
  // While *prepared is 0 the helper also prepares the statement. It becomes 1 after the first
  // success, so later passes on the same statement only execute.
  if (mysql_stmt_prepare_execute_v2(svchp, errhp, st, dvoci::lob::kReadSql,
                                    sizeof dvoci::lob::kReadSql - 1, p, *prepared) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt prepare and execute, error code:%d, error message:%s",
             (int)mysql_stmt_errno(st), mysql_stmt_error(st));
    return dvoci::lob::stmt_error(errhp, st);
  }
  *prepared = 1;

  // r[1] writes straight into the caller's buffer up to bufl bytes. data_len receives the full
  // data length, which can exceed bufl when the fetch truncates.
  MYSQL_BIND r[2];
  memset(r, 0, sizeof r);
  long long server_read = 0;
  unsigned long data_len = 0;
  my_bool data_null = 0, data_err = 0;
  r[0].buffer = &server_read;
  r[0].buffer_type = MYSQL_TYPE_LONGLONG;
  r[1].buffer = buf;
  r[1].buffer_length = static_cast<unsigned long>(bufl);
  r[1].buffer_type = clob ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_DV_RAW;
  r[1].length = &data_len;
  r[1].is_null = &data_null;
  r[1].error = &data_err;
  if (mysql_stmt_bind_result(st, r) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind result, error code:%d, error message:%s",
             (int)mysql_stmt_errno(st), mysql_stmt_error(st));
    return dvoci::lob::stmt_error(errhp, st);
  }
  // A complete fetch: NULL data counts as 0 bytes, and a negative server count is clamped to 0.
  int rc = mysql_stmt_fetch(st);
  if (rc == 0) {
    *amtp = data_null ? 0 : data_len;
    *server_amt = server_read > 0 ? static_cast<oraub8>(server_read) : 0;
    return OCI_SUCCESS;
  }
  // Truncation can concern any column; data_err marks that the data column itself overflowed buf,
  // which is what ends or continues a stream.
  if (rc == MYSQL_DATA_TRUNCATED) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "GetLobData happen MYSQL_DATA_TRUNCATED");
    if (data_err)
      *truncated = 1;
    // For a BLOB the buffer is full, and bytes and units are the same, so both are bufl.
    if (!clob) {
      *amtp = bufl;
      *server_amt = bufl;
      return OCI_SUCCESS;
    }
    // For a CLOB only the bytes that actually arrived, at most bufl, are measured in the
    // environment's character-set kind. This yields a byte count and a character count, so the
    // next offset can move by characters.
    size_t bytes = 0, chars = 0;
    size_t have = data_len < bufl ? data_len : static_cast<size_t>(bufl);
    // The character-set kind is read atomically; with no environment, kind 0 is used.
    const ub2 kind =
        svchp->p_env ? __atomic_load_n(&svchp->p_env->charset_type, __ATOMIC_RELAXED) : 0;
    if (getByteAndChar(static_cast<const unsigned char *>(buf), have, kind, &bytes, &chars) < 0) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "fail to getByteAndChar, may be is not support "
               "charset or data error");
      // This failure is taken from the connection, not from the statement.
      return dvci_error_from_mysql(errhp, svchp->mysql);
    }
    *amtp = bytes;
    *server_amt = chars;
    return OCI_SUCCESS;
  }
  // Any other fetch result, including no row at all, is a failure.
  DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt fetch, error code:%d, error message:%s",
           (int)mysql_stmt_errno(st), mysql_stmt_error(st));
  return dvoci::lob::stmt_error(errhp, st);
}

namespace dvoci {
namespace lob {

// Fills buf in passes of at most kPassLimit units each. All passes share one statement, and the
// service context stays locked throughout. On entry *amtp is the number of units wanted; on return
// it holds the bytes read, and *server_total holds the units. A callback, if given, is called once
// with OCI_LAST_PIECE.
sword read_buffer(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amtp,
                  oraub8 offset, void *buf, oraub8 bufl, void *ctxp, void *cbfp, int cb_form,
                  oraub8 *server_total)
{
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  OCILobLocator &loc = *locp;
  const bool clob = loc.dty == SQLT_CLOB;
  // The payload length that the locator bytes carry; reading stops once this many bytes have
  // arrived.
  const oraub8 payload = get_dv_lob_payload_data_len(loc.buffer, loc.data_length);
  // The lock is held across every pass and the callback, and is released on return.
  HandleLock lock(svchp);
  MYSQL_STMT *st = nullptr;
  int prepared = 0;
  const oraub8 wanted = *amtp;
  oraub8 bytes = 0, units = 0, off = offset;
  sword rc = OCI_SUCCESS;
  while (units < wanted) {
    // Each pass asks for the remainder, capped at the limit. With a limit of 32766 and 40000 units
    // wanted, the first pass asks for 32766 and a second pass for 7234.
    oraub8 ask = wanted - units;
    if (ask > dvoci::lob::kPassLimit)
      ask = dvoci::lob::kPassLimit;
    oraub8 srv = 0;
    int truncated = 0;
    rc = GetLobData(svchp, &st, errhp, locp, &prepared, off, static_cast<char *>(buf) + bytes,
                    bufl - bytes, &ask, &srv, &truncated);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to get lob data");
      break;
    }
    // CLOB offsets count characters, so they advance by the server's units; BLOB offsets advance
    // by bytes.
    off += clob ? srv : ask;
    bytes += ask;
    units += srv;
    // The loop ends when every payload byte is in, when the buffer is full, or when a pass
    // returned fewer than kPassLimit bytes.
    if (bytes >= payload || bytes == bufl || ask <= dvoci::lob::kPassLimit - 1)
      break;
  }
  *amtp = bytes;
  *server_total = units;
  // The callback runs only after a successful read and sees the whole buffer once. Any answer
  // other than OCI_CONTINUE becomes OCI_ERROR, and a buffer the callback hands back is ignored.
  if (rc == OCI_SUCCESS && cbfp != nullptr) {
    void *b = buf;
    oraub8 l = 0;
    if (dvoci::lob::call_back(cbfp, cb_form, ctxp, &b, &l, bytes, OCI_LAST_PIECE) != OCI_CONTINUE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadNonStream cbfp error!");
      rc = OCI_ERROR;
    }
  }
  // The statement is closed whether the loop ended by success or by failure.
  if (st != nullptr)
    mysql_stmt_close(st);
  return rc;
}

// Reads from loc.offset into the current buffer, one piece per pass. Without a callback it returns
// after one piece, with OCI_NEED_DATA while the stream goes on. With a callback it keeps going,
// taking each next buffer from the callback, until the last piece. The amount wanted comes from
// loc.total; *amtp is only written.
sword read_stream(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amtp,
                  void *buf, oraub8 bufl, void *ctxp, void *cbfp, int cb_form,
                  oraub8 *server_total)
{
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  OCILobLocator &loc = *locp;
  HandleLock lock(svchp);
  MYSQL_STMT *st = nullptr;
  int prepared = 0;
  unsigned pieces = 0;
  oraub8 bytes = 0, units = 0;
  void *cur = buf;
  oraub8 cur_len = bufl;
  sword rc = OCI_SUCCESS;
  for (;;) {
    if (cur == nullptr || cur_len == 0) {
      // A callback handed over no buffer for the next piece.
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadStream no buffer for the next piece");
      rc = dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
      break;
    }
    // A total of 0 means read to the end. Asking one unit more than the buffer holds makes a
    // longer remainder show up as truncation. Example: cur_len 100 with total 250 asks for 101,
    // and the stream continues; total 50 asks for 50, the data fits, and the stream ends.
    oraub8 ask = (loc.total == 0 || loc.total >= cur_len) ? cur_len + 1 : loc.total;
    oraub8 srv = 0;
    int truncated = 0;
    rc = GetLobData(svchp, &st, errhp, locp, &prepared, loc.offset, cur, cur_len, &ask, &srv,
                    &truncated);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to get lob data");
      break;
    }
    // No overflow means this piece held the rest of what was asked for, so the stream ends.
    if (!truncated)
      loc.is_stream = 0;
    if (loc.total != 0) {
      // The units delivered are subtracted from what is still wanted; reaching 0 also ends the
      // stream.
      loc.total = srv >= loc.total ? 0 : loc.total - srv;
      if (loc.total == 0)
        loc.is_stream = 0;
    }
    // The next offset is kept in the locator, so the following call or pass picks up where this
    // one stopped.
    loc.offset += srv;
    bytes += ask;
    units += srv;
    // For example, a 2-byte buffer and 3-byte characters give srv 0 on every pass, so the loop
    // could never advance.
    if (loc.is_stream && srv == 0) {
      // Not one whole character fits the buffer: the stream cannot move.
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadStream buffer too small for one character");
      rc = dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
      break;
    }
    if (cbfp == nullptr) {
      // OCI_NEED_DATA tells the application to call again with the same locator for the next
      // piece.
      rc = loc.is_stream ? OCI_NEED_DATA : OCI_SUCCESS;
      break;
    }
    ++pieces;
    // The first callback of a running stream gets OCI_FIRST_PIECE and later ones OCI_NEXT_PIECE.
    // The final piece gets OCI_LAST_PIECE, even when it is the only one.
    ub1 code = !loc.is_stream ? OCI_LAST_PIECE : (pieces == 1 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE);
    if (dvoci::lob::call_back(cbfp, cb_form, ctxp, &cur, &cur_len, ask, code) != OCI_CONTINUE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobReadStream cbfp error!");
      rc = OCI_ERROR;
      break;
    }
    // A replacement buffer the callback handed over is checked at the top of the loop before it is
    // used.
    if (!loc.is_stream)
      break;
  }
  *amtp = bytes;
  *server_total = units;
  if (st != nullptr)
    mysql_stmt_close(st);
  return rc;
}

// Reads for OCILobRead. UTF-16 reads go to u16::read. Otherwise, when idle, an amount of 0 or one
// larger than bufl starts a stream and records offset and total in the locator. A running stream
// ignores the offset given. On return *amtp holds the bytes delivered.
sword read(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, ub4 *amtp, ub4 offset,
           void *bufp, ub4 bufl, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm)
{
  const utf16::Order order = u16::call_order(loc, csid, csfrm);
  if (order != utf16::Order::none) {
    // UTF-16 units are two bytes each, so a 100-byte buffer holds 50 units, and an amount of 60
    // starts a stream.
    const bool start = !loc.is_stream && (*amtp == 0 || *amtp > bufl / 2);
    oraub8 units = 0;
    sword r = u16::read(svchp, errhp, loc, start, *amtp, offset, bufp, bufl, ctxp, cbfp, 0,
                        order == utf16::Order::swapped, &units);
    *amtp = static_cast<ub4>(units);
    return r;
  }
  if (!loc.is_stream && (*amtp == 0 || *amtp > bufl)) {
    // An amount of 0 stores total 0, which read_stream treats as read to the end.
    loc.offset = offset;
    loc.is_stream = 1;
    loc.total = *amtp;
  }
  // The units the server counted are dropped; OCILobRead reports only the byte count.
  oraub8 amount = *amtp, units = 0;
  sword r;
  if (loc.is_stream) {
    r = read_stream(svchp, errhp, &loc, &amount, bufp, bufl, ctxp, cbfp, 0, &units);
    if (r == OCI_ERROR)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to OCILobReadStream");
  } else {
    r = read_buffer(svchp, errhp, &loc, &amount, offset, bufp, bufl, ctxp, cbfp, 0, &units);
    if (r == OCI_ERROR)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to OCILobReadNonStream");
  }
  *amtp = static_cast<ub4>(amount);
  return r;
}

// Reads for OCILobRead2. For a CLOB the amount is a non-zero *char_amtp; otherwise it is
// *byte_amtp. A running stream continues; OCI_ONE_PIECE reads one buffer; OCI_FIRST_PIECE starts a
// new stream. Both amount pointers, where given, receive the bytes and the units.
sword read2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 *byte_amtp,
            oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
            void *cbfp, ub2 csid, ub1 csfrm)
{
  const utf16::Order order = u16::call_order(loc, csid, csfrm);
  const bool utf16 = order != utf16::Order::none;
  const bool swap = order == utf16::Order::swapped;
  oraub8 amount;
  // A CLOB call with *char_amtp 10 and *byte_amtp 400 reads 10 characters; with *char_amtp 0 it
  // reads 400.
  if (loc.dty == SQLT_CLOB && char_amtp != nullptr && *char_amtp != 0) {
    amount = *char_amtp;
  } else if (byte_amtp != nullptr) {
    // UTF-16 counts code units of two bytes.
    amount = utf16 ? *byte_amtp / 2 : *byte_amtp;
  } else {
    // The amount to read would be the missing byte amount.
    DVCI_ERROR_LOGGED(errhp, "%s", "OCILobRead2 error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  // A stream already running goes on; else the piece decides: a whole
  // buffer (OCI_ONE_PIECE, with an amount) or a new stream (OCI_FIRST_PIECE).
  if (!loc.is_stream && ((piece == OCI_ONE_PIECE && amount == 0) || piece > OCI_FIRST_PIECE))
    return DVCI_ERROR_LOGGED(errhp, "OCILobRead2 error with param");
  oraub8 bytes = 0, units = 0;
  sword r;
  if (utf16) {
    const bool start = !loc.is_stream && piece == OCI_FIRST_PIECE;
    r = u16::read(svchp, errhp, loc, start, amount, offset, bufp, bufl, ctxp, cbfp, 1, swap,
                  &units);
    // u16::read counts two-byte units, so the byte count is twice the units.
    bytes = units * 2;
  } else if (loc.is_stream) {
    // A running stream takes its remaining amount from loc.total, not from bytes.
    bytes = amount;
    r = read_stream(svchp, errhp, &loc, &bytes, bufp, bufl, ctxp, cbfp, 1, &units);
    if (r == OCI_ERROR)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to OCILobReadStream");
  } else if (piece == OCI_ONE_PIECE) {
    // The amount is capped at the buffer length: an amount of 500 with bufl 200 asks for 200.
    bytes = amount < bufl ? amount : bufl;
    r = read_buffer(svchp, errhp, &loc, &bytes, offset, bufp, bufl, ctxp, cbfp, 1, &units);
    if (r == OCI_ERROR)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to OCILobReadNonStream");
  } else {
    // OCI_FIRST_PIECE passes the parameter check even with an amount of 0, which stores total 0
    // and so reads to the end.
    loc.total = amount;
    loc.is_stream = 1;
    loc.offset = offset;
    bytes = amount;
    r = read_stream(svchp, errhp, &loc, &bytes, bufp, bufl, ctxp, cbfp, 1, &units);
    if (r == OCI_ERROR)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to OCILobReadStream");
  }
  if (byte_amtp)
    *byte_amtp = bytes;
  if (char_amtp)
    *char_amtp = units;
  return r;
}

}  // namespace lob
}  // namespace dvoci

// ---- OCI calls
// ----------------------------------------------------------------------

// OCILobRead: read into a buffer or through a callback (32-bit amounts)
extern "C" sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp,
                            ub4 offset, void *bufp, ub4 bufl, void *ctxp, OCICallbackLobRead cbfp,
                            ub2 csid, ub1 csfrm)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobRead, svchp is %p, errhp is %p, locp is %p, "
                "amtp is %p, offset "
                "%u, bufp is %p, bufl %u, ctxp is %p, cbfp is %p, csid %d, csfrm %d",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)amtp, (unsigned)offset, bufp,
                (unsigned)bufl, ctxp, reinterpret_cast<void *>(cbfp), (int)csid, (int)csfrm);
  sword rc =
      dvoci::lob::check_read(svchp, errhp, locp, amtp != nullptr, bufp, bufl, offset,
                             "OCILobRead error with OCI_INVALID_HANDLE", "lobIsTemporary is error");
  // An empty LOB returns amount 0 with success and never enters the read itself.
  if (rc == 1) {
    *amtp = 0;
    return call.finish(OCI_SUCCESS);
  }
  if (rc != OCI_SUCCESS)
    return call.finish(rc);
  // The read runs inside the call guard, which turns its status into the call's result.
  return call.run([&] {
    return dvoci::lob::read(svchp, errhp, *locp, amtp, offset, bufp, bufl, ctxp,
                            reinterpret_cast<void *>(cbfp), csid, csfrm);
  });
}

// OCILobRead2: read into a buffer or through a callback (64-bit amounts)
extern "C" sword OCILobRead2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                             oraub8 *byte_amtp, oraub8 *char_amtp, oraub8 offset, void *bufp,
                             oraub8 bufl, ub1 piece, void *ctxp, OCICallbackLobRead2 cbfp, ub2 csid,
                             ub1 csfrm)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobRead2, svchp is %p, errhp is %p, locp is %p, "
                "byte_amtp is %p, "
                "char_amtp is %p, offset %llu, bufp is %p, bufl %llu, piece %d, "
                "ctxp is %p, cbfp is "
                "%p, csid %d, csfrm %d",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)byte_amtp, (void *)char_amtp,
                (unsigned long long)offset, bufp, (unsigned long long)bufl, (int)piece, ctxp,
                reinterpret_cast<void *>(cbfp), (int)csid, (int)csfrm);
  // Either amount pointer is enough to get past the checks; read2 refuses a call that has only a
  // null byte pointer outside the CLOB case.
  sword rc = dvoci::lob::check_read(svchp, errhp, locp, byte_amtp != nullptr || char_amtp != nullptr,
                                    bufp, bufl, offset, "OCILobRead2 error with OCI_INVALID_HANDLE",
                                    "lobIsEmpty is error");
  if (rc == 1) {
    if (byte_amtp)
      *byte_amtp = 0;
    if (char_amtp)
      *char_amtp = 0;
    return call.finish(OCI_SUCCESS);
  }
  if (rc != OCI_SUCCESS)
    return call.finish(rc);
  return call.run([&] {
    return dvoci::lob::read2(svchp, errhp, *locp, byte_amtp, char_amtp, offset, bufp, bufl, piece,
                             ctxp, reinterpret_cast<void *>(cbfp), csid, csfrm);
  });
}
