// LOB writes: OCILobWrite and OCILobWrite2.
//
// Two server procedures serve: DBMS_LOB.write (locator, amount, offset,
// buffer) and, where the server has it, the five-argument
// DBMS_LOB.DVCI_WRITE (locator, byte amount, character amount, offset,
// buffer), which also returns how much it wrote.  Whether it exists is
// probed once per service context.
//
// A write in one piece is sent in direct calls (BLOBs in chunks of at most
// 32766 bytes when the five-argument procedure exists).  A write in several
// pieces (polling mode) becomes one server call whose buffer argument is
// streamed through the statement layer (prepare, data-at-exec bind,
// execute, piece calls), or, for BLOB streams of 32766 bytes or more, a
// series of direct calls.
//
// Write stream states (locator fields is_stream_write, total_write,
// write_count, offset_write, char_amtp; stmtp and bindhp of a streamed call):
//   idle       is_stream_write 0
//   streaming  started by an OCI_FIRST_PIECE whose buffer is shorter than
//              the amount; each accepted piece adds its length to
//              write_count; only OCI_NEXT_PIECE shorter than what remains
//              and OCI_LAST_PIECE covering it are accepted
//   back to idle when write_count reaches total_write (fields cleared,
//   statement freed after its last piece).
//
// Locks: the probe and each direct call hold the service context's mutex
// (threaded environments); streamed calls rely on the statement layer,
// whose execute takes that mutex.
#include <string.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "lobs/oci_lob.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "statements/oci_bind.h"
#include "statements/oci_execute.h"
#include "statements/oci_piece.h"
#include "statements/oci_stmt.h"
#include "core/oci_svc_handle.h"

namespace dvoci {
namespace lob {

sword check_write_piece(OCIError *errhp, ub1 piece, bool streaming, oraub8 offset)
{
  if (piece > OCI_LAST_PIECE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite piece is error");
    return dvci_error_ora(errhp, 24854, "invalid pieceinfo provided");
  }
  // OCI_ONE_PIECE and OCI_FIRST_PIECE pass this check whether or not a stream is open. The callers
  // decide what a first piece means in that case.
  if ((piece == OCI_NEXT_PIECE || piece == OCI_LAST_PIECE) && !streaming) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite param piece is error:%d", (int)piece);
    return dvci_error_ora(errhp, 24804,
                          "Lob read/write functions called while another OCI LOB read/write "
                          "streaming is in progress");
  }
  // The offset is checked on every piece, so a continuing piece must still pass a nonzero offset.
  // This holds even though the stream paths take their position from the locator (offset_write or
  // u16.write_at).
  if (offset == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite offset/amtp is zero, param piece is error");
    return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
  }
  return OCI_SUCCESS;
}
namespace {

// Direct write with four positional arguments (locator, amount, offset, buffer), bound by
// DVOCILobWrite.
const char kWriteSql[] = "call DBMS_LOB.write(?, ?, ?, ?)";
// Five positional arguments (locator, byte amount, character amount, offset, buffer).
// DVOCILobWrite2 reads two result values back after it runs.
const char kWrite2Sql[] = "call DBMS_LOB.DVCI_WRITE(?, ?, ?, ?, ?)";
// Named placeholders for the streamed form. stream_write binds them by name and skips :char_amt
// for the four-argument text.
const char kStreamWrite2Sql[] =
    "call DBMS_LOB.DVCI_WRITE(:lob_info, :byte_amt, :char_amt,:offset,:buff)";
const char kStreamWriteSql[] = "call DBMS_LOB.WRITE(:lob_info, :byte_amt, :offset,:buff)";
// Counts the declared arguments of DBMS_LOB.DVCI_WRITE. Only a count of exactly 5 selects the
// five-argument path, so a count of 0 falls back to DBMS_LOB.write.
const char kProbeSql[] =
    "SELECT/*src=dvci */ COUNT(*) AS PARAMS_COUNT FROM ALL_ARGUMENTS WHERE "
    "OBJECT_NAME='DVCI_WRITE' AND PACKAGE_NAME='DBMS_LOB' AND OWNER='SYS'";
// 2^31. write2 refuses any amount at or above it before anything is sent.
constexpr oraub8 kInt32Limit = 2147483648ULL;

// Values a streamed write's statement binds by address: they must outlive
// the call that binds them, so they live as long as the statement.
struct StreamCells {
  // Bound by address as :lob_info, so this cell must stay where the bind points until the
  // statement is freed.
  OCILobLocator *loc;
  // The stream's total amount as given with the opening piece, bound by address as :byte_amt.
  oraub8 byte_amt;
};

// Guards g_cells. cells_for and free_stream_stmt both lock it around each use of the map.
std::mutex g_cells_mtx;
// One cell block per streamed statement, keyed by the statement handle's address. unique_ptr keeps
// each block at a fixed address when the map rehashes, which the by-address binds rely on.
std::unordered_map<const OCIStmt *, std::unique_ptr<StreamCells>> g_cells;

// Returns the statement's cells, creating value-initialised ones on first use. A later call for
// the same statement returns the same block, so its fields keep the addresses the binds were
// given.
StreamCells *cells_for(const OCIStmt *st)
{
  std::lock_guard<std::mutex> lock(g_cells_mtx);
  auto &c = g_cells[st];
  if (!c)
    c.reset(new StreamCells());
  return c.get();
}

// Frees the locator's streamed-write statement and its cells.
void free_stream_stmt(OCILobLocator &loc) noexcept
{
  // No statement means no stream was started, or its statement was already freed.
  if (loc.stmtp == nullptr)
    return;
  {
    // The entry is erased under the mutex together with the statement. This leaves no cells keyed
    // by a handle that is about to be freed.
    std::lock_guard<std::mutex> lock(g_cells_mtx);
    g_cells.erase(loc.stmtp);
  }
  handle_free(loc.stmtp, OCI_HTYPE_STMT);
  // Clearing both pointers makes a later non-first piece fail stream_write's statement check
  // rather than use a freed handle.
  loc.stmtp = nullptr;
  loc.bindhp = nullptr;
}

// Points the bind at the caller's bytes without copying. A CLOB goes as a string; any other type
// goes as raw bytes.
void bind_buffer(MYSQL_BIND &b, const OCILobLocator &loc, const void *bufp, oraub8 bufl)
{
  b.buffer = const_cast<void *>(bufp);
  b.buffer_length = static_cast<unsigned long>(bufl);
  b.buffer_type = loc.dty == SQLT_CLOB ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_DV_RAW;
}

// Writes len bytes of bufp from offset in direct calls of at most 32766
// bytes.  *written: the bytes the completed calls took.
sword write_chunks(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 offset,
                   const char *bufp, oraub8 len, oraub8 *written)
{
  *written = 0;
  // Example with the 32766 limit: a len of 70000 makes three calls, of 32766, 32766 and 4468
  // bytes, at offset, offset+32766 and offset+65532. A len of 0 makes no call and succeeds.
  while (*written < len) {
    oraub8 n = len - *written;
    if (n > kPassLimit)
      n = kPassLimit;
    DVCI_LOG(LOG_LEVEL_WARN, "call DBMS_LOB.WRITE(32766) len = %d", (int)n);
    // Each call gets its own amount, since DVOCILobWrite clamps it to the buffer length. *written
    // advances by the chunk length n, not by what comes back in amount.
    oraub8 amount = n;
    sword rc = DVOCILobWrite(svchp, errhp, locp, &amount, offset + *written, bufp + *written, n,
                             OCI_ONE_PIECE, nullptr, nullptr, 0, 0);
    // On failure, *written holds only the chunks that completed before this one.
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call DBMS_LOB.WRITE failed, status:%d", (int)rc);
      return rc;
    }
    *written += n;
  }
  return OCI_SUCCESS;
}

// stream_write()
//   One piece of a streamed write through the statement layer.  five: the
//   five-argument procedure (tag "DVOCILobStreamWrite"), else WRITE
//   ("LobStreamWrite").
sword stream_write(bool five, OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amtp,
                   const void *bufp, ub4 piece_len, ub1 piece, oraub8 *char_cnt)
{
  // tag only labels log lines and error texts.
  const char *tag = five ? "DVOCILobStreamWrite" : "LobStreamWrite";
  OCILobLocator &loc = *locp;
  sword rc;
  // Only the opening piece builds the statement: a fresh handle, the prepared call, the binds, and
  // a first execute that stops for data. Later pieces reuse loc.stmtp and loc.bindhp.
  if (piece == OCI_FIRST_PIECE) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "%s OCI_FIRST_PIECE: amtp=%lu,offset=%lu", tag, (unsigned long)*amtp,
             (unsigned long)loc.offset_write);
    // Drops any statement left behind by an earlier stream that never reached its last piece.
    free_stream_stmt(loc);
    {
      // The allocation is made under the environment's lock, not the service context's.
      HandleLock env_lock(svchp->p_env);
      rc = handle_alloc(svchp->p_env, reinterpret_cast<void **>(&loc.stmtp), OCI_HTYPE_STMT);
    }
    if (rc != OCI_SUCCESS || loc.stmtp == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to stmt init");
      // Resetting stmtp keeps a failed allocation from looking like a live statement, both to
      // free_stream_stmt and to the statement check below.
      loc.stmtp = nullptr;
      return dvci_error_internal(errhp, "fail to stmt init");
    }
    const char *sql = five ? kStreamWrite2Sql : kStreamWriteSql;
    {
      HandleLock stmt_lock(loc.stmtp);
      rc = stmt::prepare(*loc.stmtp, errhp, reinterpret_cast<const OraText *>(sql),
                         static_cast<ub4>(strlen(sql)));
    }
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "prepare failed to execute: %s", errhp->err_message);
      return rc;
    }
    // These cells outlive this call. The binds below keep their addresses until free_stream_stmt
    // erases them.
    StreamCells *cells = cells_for(loc.stmtp);
    cells->loc = locp;
    cells->byte_amt = *amtp;
    // One row per placeholder. bindp is where the bind handle is stored; only :buff keeps its
    // handle (in loc.bindhp), because the piece data is later set on that bind.
    struct NamedBind {
      const char *name;
      void *value;
      sb4 size;
      ub2 dty;
      OCIBind **bindp;
      ub4 mode;
      const char *failure;
    };
    // The bind handles of the value placeholders land here and are dropped. The pointer is reset
    // before each bind.
    OCIBind *plain = nullptr;
    const ub2 buf_dty = loc.dty == SQLT_CLOB ? SQLT_CHR : SQLT_BIN;
    // :char_amt and :offset bind locator fields by address, so the locator must stay valid while
    // the statement lives. :buff is bound data-at-exec with the whole stream amount as its size,
    // and its bytes are supplied piece by piece.
    const NamedBind binds[] = {
        {":lob_info", &cells->loc, 0, loc.dty, &plain, OCI_DEFAULT,
         "bind lob_info failed to execute: %s"},
        {":byte_amt", &cells->byte_amt, 8, SQLT_INT, &plain, OCI_DEFAULT,
         "bind byte_amt failed to execute: %s"},
        {":char_amt", &loc.char_amtp, 8, SQLT_INT, &plain, OCI_DEFAULT,
         "bind char_amt failed to execute: %s"},
        {":offset", &loc.offset_write, 8, SQLT_INT, &plain, OCI_DEFAULT,
         "bind offset failed to execute: %s"},
        {":buff", nullptr, static_cast<sb4>(*amtp), buf_dty, &loc.bindhp, OCI_DATA_AT_EXEC,
         "bind buf failed to execute: %s"},
    };
    for (const NamedBind &b : binds) {
      // DBMS_LOB.WRITE has no character amount, so the four-argument text has no :char_amt
      // placeholder to bind.
      if (!five && strcmp(b.name, ":char_amt") == 0)
        continue;
      plain = nullptr;
      bind::Args a;
      a.valuep = b.value;
      a.value_sz = b.size;
      a.given_sz = b.size;
      a.dty = b.dty;
      a.mode = b.mode;
      {
        HandleLock stmt_lock(loc.stmtp);
        rc = bind::by_name(*loc.stmtp, errhp, reinterpret_cast<const OraText *>(b.name),
                           static_cast<sb4>(strlen(b.name)), a, b.bindp);
      }
      if (rc != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, b.failure, errhp->err_message);
        return rc;
      }
    }
    // With a data-at-exec bind, the first execute must stop with OCI_NEED_DATA. Any other outcome
    // ends the call as OCI_ERROR.
    rc = exec::execute(*svchp, *loc.stmtp, errhp, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (rc != OCI_NEED_DATA) {
      DVCI_LOG(LOG_LEVEL_ERROR, "%s not dynamic data to send", tag);
      // Only a success status gets an error recorded here. A failing execute's status is turned
      // into OCI_ERROR without a new record.
      if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO)
        dvci_error_internal(errhp, "%s not dynamic data to send", tag);
      return OCI_ERROR;
    }
  }
  // Catches a later piece whose stream has no usable statement, for example after an opening piece
  // that failed before its :buff bind, or after the last piece freed it.
  if (loc.stmtp == nullptr || loc.bindhp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s has no statement for this piece", tag);
    return dvci_error_internal(errhp, "%s has no statement for this piece", tag);
  }
  // Every piece, the opening one included, is set on the :buff bind and pushed by another execute.
  // The opening piece's data therefore goes out in the second execute of that call.
  ub4 alen = piece_len;
  sb2 ind = 0;
  ub2 rcode = 0;
  rc = piece::set_piece_info(loc.bindhp, OCI_HTYPE_BIND, errhp, bufp, &alen, piece, &ind, &rcode);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s failed to send piece data, %d", tag, (int)rc);
    return rc;
  }
  rc = exec::execute(*svchp, *loc.stmtp, errhp, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  DVCI_LOG(LOG_LEVEL_DEBUG, "%s execute status:%d", tag, (int)rc);
  // DVCIHandleLobWrite passes &loc.char_amtp itself; the pointer test skips copying the value onto
  // itself.
  if (char_cnt != nullptr && char_cnt != &loc.char_amtp)
    *char_cnt = loc.char_amtp;
  // After the last piece the statement is freed, whatever the execute returned.
  if (piece == OCI_LAST_PIECE)
    free_stream_stmt(loc);
  return rc;
}

}  // namespace
}  // namespace lob
}  // namespace dvoci

using dvoci::handle_is;
using dvoci::HandleLock;

// Probes which write procedure the server has and stores the answer in the service context. A
// missing handle or connection returns success and leaves the stored status as it was.
extern "C" sword DVOCIGetLobWriteFuncStatus(OCISvcCtx *svchp, OCIError *errhp)
{
  if (svchp == nullptr || errhp == nullptr || svchp->mysql == nullptr)
    return OCI_SUCCESS;
  MYSQL *m = svchp->mysql;
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCIGetLobWriteFuncStatus, svchp:%p, errhp:%p, check_sql:%s",
           (void *)svchp, (void *)errhp, dvoci::lob::kProbeSql);
  // A plain query on the connection, outside the statement layer. DVCIHandleLobWrite holds the
  // service context's lock around this call.
  if (mysql_query(m, dvoci::lob::kProbeSql) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mysql query error in DVOCIGetLobWriteFuncStatus , error is %s",
             mysql_error(m));
    return dvci_error_from_mysql(errhp, m);
  }
  MYSQL_RES *res = mysql_store_result(m);
  if (res == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "RES is NULL");
    return dvci_error_from_mysql(errhp, m);
  }
  // COUNT(*) yields one row; any other row count is an internal error and leaves the stored status
  // unchanged.
  if (mysql_num_rows(res) != 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "num_res is not 1");
    mysql_free_result(res);
    return dvci_error_internal(errhp, "DVOCIGetLobWriteFuncStatus num_res is not 1");
  }
  MYSQL_ROW row = mysql_fetch_row(res);
  if (row == nullptr) {
    mysql_free_result(res);
    return DVCI_ERROR_LOGGED(errhp, "ROW is NULL");
  }
  // The count arrives as text. Exactly "5" selects DBMS_LOB.DVCI_WRITE; any other count, or a NULL
  // field, selects DBMS_LOB.write.
  svchp->oci_lobwrite_func_status = row[0] != nullptr && strcmp(row[0], "5") == 0
                                        ? DVOCI_LOB_WRITE_DVCIWRITE
                                        : DVOCI_LOB_WRITE_WRITE;
  mysql_free_result(res);
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCIGetLobWriteFuncStatus svchp->oci_lobwrite_func_status:%d",
           (int)svchp->oci_lobwrite_func_status);
  return OCI_SUCCESS;
}

// One direct DBMS_LOB.write call with the caller's amount, offset and whole buffer. The piece,
// callback and character-set arguments are ignored.
extern "C" sword DVOCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amtp,
                               oraub8 offset, const void *bufp, oraub8 bufl, ub1 piece, void *ctxp,
                               void *cbfp, ub2 csid, ub1 csfrm)
{
  (void)piece, (void)ctxp, (void)cbfp, (void)csid, (void)csfrm;
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVOCILobWrite, svchp:%p, errhp:%p, locp:%p", (void *)svchp,
           (void *)errhp, (void *)locp);
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  OCILobLocator &loc = *locp;
  // The amount is cut to the buffer length before binding, so the amount sent never exceeds the
  // bytes the buffer bind describes.
  if (*amtp > bufl)
    *amtp = bufl;
  MYSQL_BIND b[4];
  memset(b, 0, sizeof b);
  unsigned long len = 0;
  dvoci::lob::send_length(loc, &len);
  dvoci::lob::bind_locator(b[0], loc, len);
  // Amount and offset go as unsigned 64-bit values. The amount is bound through the caller's
  // pointer, the offset through a local copy.
  b[1].buffer = amtp;
  b[1].buffer_type = MYSQL_TYPE_LONGLONG;
  b[1].is_unsigned = 1;
  oraub8 off = offset;
  b[2].buffer = &off;
  b[2].buffer_type = MYSQL_TYPE_LONGLONG;
  b[2].is_unsigned = 1;
  dvoci::lob::bind_buffer(b[3], loc, bufp, bufl);
  return dvoci::lob::run_statement(
      *svchp, errhp, dvoci::lob::kWriteSql, b, false, [&](MYSQL_STMT *st) -> sword {
        // Any read_back failure is reported as OCI_ERROR in place of its own status.
        sword rc = dvoci::lob::read_back(errhp, st, loc, nullptr, 0);
        if (rc != OCI_SUCCESS) {
          DVCI_LOG(LOG_LEVEL_ERROR, "fail to read return value, ret:%d", (int)rc);
          return OCI_ERROR;
        }
        return OCI_SUCCESS;
      });
}

// One DBMS_LOB.DVCI_WRITE call. The server's counts of what it wrote come back as characters in
// *amtp and bytes in *byte_cnt.
extern "C" sword DVOCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                oraub8 *amtp, oraub8 offset, const void *bufp, oraub8 bufl,
                                ub1 piece, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm,
                                oraub8 *byte_cnt)
{
  (void)piece, (void)ctxp, (void)cbfp, (void)csid, (void)csfrm;
  DVCI_LOG(LOG_LEVEL_DEBUG, "handle DVOCILobWrite2: svchp:%p, locp:%p", (void *)svchp,
           (void *)locp);
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  OCILobLocator &loc = *locp;
  int byte_amt = static_cast<int>(*amtp);
  if (*amtp > bufl)
    *amtp = bufl;
  // Amounts and offset are bound as 32-bit ints, and the character amount is always sent as 0.
  int char_amt = 0;
  int off = static_cast<int>(offset);
  MYSQL_BIND b[5];
  memset(b, 0, sizeof b);
  unsigned long len = 0;
  dvoci::lob::send_length(loc, &len);
  dvoci::lob::bind_locator(b[0], loc, len);
  b[1].buffer = &byte_amt;
  b[1].buffer_type = MYSQL_TYPE_LONG;
  b[2].buffer = &char_amt;
  b[2].buffer_type = MYSQL_TYPE_LONG;
  b[3].buffer = &off;
  b[3].buffer_type = MYSQL_TYPE_LONG;
  dvoci::lob::bind_buffer(b[4], loc, bufp, bufl);
  // Both counts stay 0 unless read_back fills them, and negative values are reported as 0. A
  // failed call therefore reports no characters and no bytes.
  long long byte_len = 0, char_len = 0;
  sword rc = dvoci::lob::run_statement(
      *svchp, errhp, dvoci::lob::kWrite2Sql, b, false, [&](MYSQL_STMT *st) -> sword {
        MYSQL_BIND extra[2];
        memset(extra, 0, sizeof extra);
        extra[0].buffer = &byte_len;
        extra[0].buffer_type = MYSQL_TYPE_LONGLONG;
        extra[1].buffer = &char_len;
        extra[1].buffer_type = MYSQL_TYPE_LONGLONG;
        sword r = dvoci::lob::read_back(errhp, st, loc, extra, 2);
        if (r != OCI_SUCCESS) {
          DVCI_LOG(LOG_LEVEL_ERROR, "fail to read return value, ret:%d", (int)r);
          return OCI_ERROR;
        }
        return OCI_SUCCESS;
      });
  *amtp = char_len > 0 ? static_cast<oraub8>(char_len) : 0;
  if (byte_cnt != nullptr)
    *byte_cnt = byte_len > 0 ? static_cast<oraub8>(byte_len) : 0;
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCILobReadReturn2 DBMS_LOB.DVCI_WRITE, char_len:%ld, byte_len:%ld",
           (long)char_len, (long)byte_len);
  return rc;
}

// Five-argument streamed write. Offset, callback and character-set arguments are ignored; the
// position and character count come through the locator fields bound in stream_write.
extern "C" sword DVOCILobStreamWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                     oraub8 *amtp, oraub8 *offsetp, const void *bufp, ub4 piece_len,
                                     ub1 piece, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm,
                                     oraub8 *char_cnt)
{
  (void)offsetp, (void)ctxp, (void)cbfp, (void)csid, (void)csfrm;
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  return dvoci::lob::stream_write(true, svchp, errhp, locp, amtp, bufp, piece_len, piece, char_cnt);
}

// Four-argument streamed write through DBMS_LOB.WRITE. DVCIHandleLobWrite uses it for CLOBs as
// well as BLOBs whenever the five-argument CLOB path does not apply and the total is below
// kPassLimit.
extern "C" sword DVOCIBlobStreamWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                      oraub8 *amtp, oraub8 *offsetp, const void *bufp,
                                      ub4 piece_len, ub1 piece, void *ctxp, void *cbfp, ub2 csid,
                                      ub1 csfrm, oraub8 *char_cnt)
{
  (void)offsetp, (void)ctxp, (void)cbfp, (void)csid, (void)csfrm;
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  return dvoci::lob::stream_write(false, svchp, errhp, locp, amtp, bufp, piece_len, piece,
                                  char_cnt);
}

// Central byte write. A single piece, or a first piece whose buffer already covers the amount,
// goes out as one direct write. A first piece shorter than the amount opens a stream on the
// locator, and later pieces are checked against what remains and sent down that stream.
extern "C" sword DVCIHandleLobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                                    oraub8 *amtp, oraub8 offset, const void *bufp, oraub8 bufl,
                                    oraub8 *byte_cnt, ub1 piece, void *ctxp, void *cbfp, ub2 csid,
                                    ub1 csfrm)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "handle DVCIHandleLobWrite: svchp:%p, locp:%p", (void *)svchp,
           (void *)locp);
  if (!dvoci::lob::locator_ok(locp))
    return dvoci::lob::not_a_locator(errhp, __func__, locp);
  OCILobLocator &loc = *locp;
  // Continuing pieces are allowed only while loc.is_stream_write is set.
  if (sword rc = dvoci::lob::check_write_piece(errhp, piece, loc.is_stream_write != 0, offset))
    return rc;
  bool piece_checks = true;
  if (piece == OCI_ONE_PIECE) {
    if (*amtp > bufl) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite meet less data provided for writing than indicated");
      return dvci_error_ora(errhp, 24811, "less data provided for writing than indicated");
    }
  } else if (piece == OCI_FIRST_PIECE && !loc.is_stream_write) {
    // Example: an amount of 100 with a 40-byte buffer opens a stream of total 100. That opening
    // piece skips the remaining-amount checks, since it is what starts the count.
    if (bufl < *amtp) {
      loc.offset_write = offset;
      loc.total_write = *amtp;
      loc.is_stream_write = 1;
      loc.write_count = 0;
      loc.char_amtp = 0;
      piece_checks = false;
      DVCI_LOG(LOG_LEVEL_DEBUG, "OCILobWrite FIRST PIECE, offset=%lu, total_write=%lu",
               (unsigned long)offset, (unsigned long)loc.total_write);
    } else {
      // A first piece that already holds the whole amount becomes a single write, and no stream
      // state is set.
      piece = OCI_ONE_PIECE;
    }
  }

  // While the status is still uninitialised the probe runs under the service context's lock,
  // released before any error return. The stored status then chooses the path.
  if (svchp->oci_lobwrite_func_status == DVOCI_LOB_WRITE_UNINITED) {
    HandleLock lock(svchp);
    sword rc = DVOCIGetLobWriteFuncStatus(svchp, errhp);
    lock.release();
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "check DBMS_LOB.DVCIWRITE failed, status:%d", (int)rc);
      return rc;
    }
  }
  const bool five = svchp->oci_lobwrite_func_status == DVOCI_LOB_WRITE_DVCIWRITE;
  const bool clob = loc.dty == SQLT_CLOB, blob = loc.dty == SQLT_BLOB;
  const char *buf = static_cast<const char *>(bufp);

  // No stream is open. A CLOB with the five-argument procedure goes in one DVCI_WRITE call, a BLOB
  // with it goes in chunks, and every other case goes in one DBMS_LOB.write call.
  if (!loc.is_stream_write) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call DVCIHandleLobWrite non stream, amtp:%lld", (long long)*amtp);
    if (clob && five) {
      sword rc = DVOCILobWrite2(svchp, errhp, locp, amtp, offset, bufp, bufl, piece, ctxp, cbfp,
                                csid, csfrm, byte_cnt);
      if (rc != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "call DBMS_LOB.DVCI_WRITE failed, status:%d", (int)rc);
      return rc;
    }
    // Chunked writes report the bytes of the completed chunks as both amount and byte count, even
    // when a chunk fails.
    if (blob && five) {
      oraub8 written = 0;
      sword rc = dvoci::lob::write_chunks(svchp, errhp, locp, offset, buf, *amtp, &written);
      *amtp = written;
      if (byte_cnt)
        *byte_cnt = written;
      return rc;
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "call DBMS_LOB.WRITE len = %d", (int)*amtp);
    sword rc =
        DVOCILobWrite(svchp, errhp, locp, amtp, offset, bufp, bufl, piece, ctxp, cbfp, csid, csfrm);
    // After DBMS_LOB.write the byte count equals the amount, which was clamped to the buffer
    // length.
    if (rc == OCI_SUCCESS) {
      if (byte_cnt)
        *byte_cnt = *amtp;
    } else {
      DVCI_LOG(LOG_LEVEL_ERROR, "call DBMS_LOB.WRITE failed, status:%d", (int)rc);
    }
    return rc;
  }

  // A stream is open. remaining is the part of total_write not yet counted, narrowed to 32 bits.
  const ub4 remaining = static_cast<ub4>(loc.total_write - loc.write_count);
  // A piece other than OCI_NEXT_PIECE must cover what remains (else ORA-24801), and a piece other
  // than OCI_LAST_PIECE must fall short of it (else ORA-24811). Example with 60 remaining: an
  // OCI_NEXT_PIECE of 60 is refused, an OCI_LAST_PIECE of 50 is refused, and an OCI_LAST_PIECE of
  // 80 passes and sends 60.
  if (piece_checks && remaining != 0) {
    if (piece != OCI_NEXT_PIECE && bufl < remaining) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite last piece is error, %u, %lu, %d", (unsigned)remaining,
               (unsigned long)bufl, (int)piece);
      return dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function");
    }
    if (piece != OCI_LAST_PIECE && bufl >= remaining) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite next piece is error, %u, %lu, %d", (unsigned)remaining,
               (unsigned long)bufl, (int)piece);
      return dvci_error_ora(errhp, 24811, "less data provided for writing than indicated");
    }
  }
  // Bytes beyond the remaining amount are not sent.
  const oraub8 piece_len = bufl < remaining ? bufl : remaining;
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call DVCIHandleLobWrite stream,total_write:%lld, write_count:%lld, "
           "leave_count:%d, "
           "buflen:%lld",
           (long long)loc.total_write, (long long)loc.write_count, (int)remaining, (long long)bufl);
  *amtp = static_cast<ub4>(loc.total_write);
  sword rc;
  // *amtp now holds the stream total. On the opening piece, stream_write binds it as :byte_amt and
  // as the :buff size.
  if (clob && five) {
    rc = DVOCILobStreamWrite(svchp, errhp, locp, amtp, &loc.offset_write, bufp,
                             static_cast<ub4>(piece_len), piece, ctxp, cbfp, csid, csfrm,
                             &loc.char_amtp);
  } else if (loc.total_write < dvoci::lob::kPassLimit) {
    rc = DVOCIBlobStreamWrite(svchp, errhp, locp, amtp, &loc.offset_write, bufp,
                              static_cast<ub4>(piece_len), piece, ctxp, cbfp, csid, csfrm,
                              &loc.char_amtp);
  } else {
    // Each piece continues where the pieces before it ended.
    oraub8 written = 0;
    // The position is the stream's start plus the bytes already counted, so each piece continues
    // where the previous one ended.
    rc = dvoci::lob::write_chunks(svchp, errhp, locp, loc.offset_write + loc.write_count, buf,
                                  piece_len, &written);
    *amtp = written;
    if (byte_cnt)
      *byte_cnt = written;
    // Like the streamed calls, a piece that leaves the stream open asks
    // for the next one.
    if (rc == OCI_SUCCESS && loc.write_count + piece_len < loc.total_write)
      rc = OCI_NEED_DATA;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "call DVCIHandleLobWrite stream,status:%lld, amtp:%lld, buflen:%d",
           (long long)rc, (long long)*amtp, (int)bufl);
  // A piece is counted only when the call succeeded or asked for more. On any other status the
  // counters stay as they were and the stream remains open.
  if (rc == OCI_SUCCESS || rc == OCI_NEED_DATA) {
    loc.write_count += piece_len;
    *amtp = piece_len;
    // The stream is complete. The result is the server's character count on the five-argument CLOB
    // path, else the total bytes, and every stream field returns to idle. Example: total 100 in
    // pieces of 40, 30 and 30 reports *amtp 40, then 30, then 100.
    if (loc.write_count >= loc.total_write) {
      *amtp = clob && five ? loc.char_amtp : loc.total_write;
      loc.offset_write = 0;
      loc.total_write = 0;
      loc.is_stream_write = 0;
      loc.write_count = 0;
      loc.char_amtp = 0;
      // Completion is reported as success whatever status the last call gave.
      rc = OCI_SUCCESS;
    }
  }
  return rc;
}

namespace dvoci {
namespace lob {

// OCILobWrite's body. UTF-16 calls go to u16::write with their unit order, everything else to
// DVCIHandleLobWrite. Both work on a 64-bit copy of the amount, which is narrowed back into *amtp.
sword write(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, ub4 *amtp, ub4 offset,
            const void *bufp, ub4 buflen, ub1 piece, void *ctxp, void *cbfp, ub2 csid, ub1 csfrm)
{
  const utf16::Order order = u16::call_order(loc, csid, csfrm);
  oraub8 amount = *amtp;
  sword rc;
  if (order != utf16::Order::none) {
    rc = u16::write(svchp, errhp, loc, &amount, offset, bufp, buflen, piece, csfrm,
                    order == utf16::Order::swapped);
  } else {
    // This 32-bit form does not pass the byte count back.
    oraub8 bytes = 0;
    rc = DVCIHandleLobWrite(svchp, errhp, &loc, &amount, offset, bufp, buflen, &bytes, piece, ctxp,
                            cbfp, csid, csfrm);
  }
  *amtp = static_cast<ub4>(amount);
  return rc;
}

sword write2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator &loc, oraub8 *byte_amtp,
             oraub8 *char_amtp, oraub8 offset, const void *bufp, oraub8 buflen, ub1 piece,
             void *ctxp, void *cbfp, ub2 csid, ub1 form)
{
  const bool clob = loc.dty == SQLT_CLOB;
  const utf16::Order order = u16::call_order(loc, csid, form);
  const bool utf16 = order != utf16::Order::none;
  oraub8 amount;
  // Example: a UTF-16 call with *byte_amtp 10 and *char_amtp 0 writes 5 code units. A non-UTF-16
  // implicit CLOB with *char_amtp 0 falls back to *byte_amtp. In the last branch one of the two
  // pointers is non-null, as OCILobWrite2 ensures.
  if (utf16)  // code units of two bytes
    amount = char_amtp != nullptr && *char_amtp != 0 ? *char_amtp
                                                      : (byte_amtp ? *byte_amtp / 2 : 0);
  else if (clob && form == SQLCS_IMPLICIT && char_amtp != nullptr)
    amount = *char_amtp != 0 ? *char_amtp : (byte_amtp ? *byte_amtp : 0);
  else
    amount = byte_amtp ? *byte_amtp : *char_amtp;
  DVCI_LOG(LOG_LEVEL_DEBUG, "Before handle DVCIHandleLobWrite, amtp:%ld", (long)amount);
  // Amounts of 2^31 or more are refused before anything is sent.
  if (amount >= kInt32Limit)
    return DVCI_ERROR_LOGGED(errhp, "DVCILobWrite not support data execeed INT32_MAX");
  if (utf16) {
    sword rc = u16::write(svchp, errhp, loc, &amount, offset, bufp, buflen, piece, form,
                          order == utf16::Order::swapped);
    if (rc != OCI_SUCCESS && rc != OCI_NEED_DATA)
      return rc;
    // Both outputs come from the units u16::write reports: characters as code units, and bytes at
    // two per unit.
    if (char_amtp)
      *char_amtp = amount;
    if (byte_amtp)
      *byte_amtp = amount * 2;
    return rc;
  }
  // The caller's character amount, kept to choose which byte count is reported below.
  const oraub8 char_in = char_amtp ? *char_amtp : 0;
  oraub8 bytes = 0;
  sword rc = DVCIHandleLobWrite(svchp, errhp, &loc, &amount, offset, bufp, buflen, &bytes, piece,
                                ctxp, cbfp, csid, form);
  if (rc != OCI_SUCCESS && rc != OCI_NEED_DATA) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite2 call DVCIHandleLobWrite return error");
    return rc;
  }
  if (clob && char_amtp != nullptr) {
    *char_amtp = amount;
    // A caller who gave a character amount gets the whole buffer length as the byte count;
    // otherwise it gets the byte count DVCIHandleLobWrite reported.
    if (byte_amtp)
      *byte_amtp = char_in != 0 ? buflen : bytes;
  } else if (byte_amtp) {
    *byte_amtp = bytes;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCILobWrite2 return char_amtp:%ld and byte_amtp:%ld",
           (long)(char_amtp ? *char_amtp : 0), (long)(byte_amtp ? *byte_amtp : 0));
  return rc;
}

}  // namespace lob
}  // namespace dvoci

// ---- OCI calls
// ----------------------------------------------------------------------

// OCILobWrite: write from a buffer, in one piece or several (32-bit amounts)
extern "C" sword OCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp,
                             ub4 offset, void *bufp, ub4 buflen, ub1 piece, void *ctxp,
                             OCICallbackLobWrite cbfp, ub2 csid, ub1 csfrm)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobWrite, svchp is %p, errhp is %p, locp is %p, "
                "amtp is %p, offset "
                "%u, bufp is %p, buflen %u, piece %d, ctxp is %p, cbfp is %p, csid "
                "%d, csfrm %d",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)amtp, (unsigned)offset, bufp,
                (unsigned)buflen, (int)piece, ctxp, reinterpret_cast<void *>(cbfp), (int)csid,
                (int)csfrm);
  // With no service context or error handle there is nowhere to record an error, so only the
  // status comes back.
  if (svchp == nullptr || errhp == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      !dvoci::lob::locator_ok(locp) || amtp == nullptr) {
    DVCI_ERROR_LOGGED(errhp, "OCILobWrite error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  unsigned long len;
  // The locator must be initialised and accepted by send_length. Either failure records ORA-22275
  // and returns OCI_INVALID_HANDLE.
  if (locp->isInit == 0 || !dvoci::lob::send_length(*locp, &len)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "locator is not init");
    dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
    return call.finish(OCI_INVALID_HANDLE);
  }
  // A null buffer is accepted only with a zero length.
  if (bufp == nullptr && buflen != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCILobWrite buffer is NULL, buflen:%u", (unsigned)buflen);
    return call.finish(dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function"));
  }
  return call.run([&] {
    return dvoci::lob::write(svchp, errhp, *locp, amtp, offset, bufp, buflen, piece, ctxp,
                             reinterpret_cast<void *>(cbfp), csid, csfrm);
  });
}

// OCILobWrite2: write from a buffer, in one piece or several (64-bit amounts)
extern "C" sword OCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                              oraub8 *byte_amtp, oraub8 *char_amtp, oraub8 offset, void *bufp,
                              oraub8 buflen, ub1 piece, void *ctxp, OCICallbackLobWrite2 cbfp,
                              ub2 csid, ub1 csfrm)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCILobWrite2, svchp is %p, errhp is %p, locp is %p, "
                "byte_amtp is %p, "
                "char_amtp is %p, offset %llu, bufp is %p, buflen %llu, piece %d, "
                "ctxp is %p, cbfp "
                "is %p, csid %d, csfrm %d",
                (void *)svchp, (void *)errhp, (void *)locp, (void *)byte_amtp, (void *)char_amtp,
                (unsigned long long)offset, bufp, (unsigned long long)buflen, (int)piece, ctxp,
                reinterpret_cast<void *>(cbfp), (int)csid, (int)csfrm);
  if (svchp == nullptr || errhp == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  unsigned long len;
  // At least one of the two amount pointers is required. The handle and locator checks match
  // OCILobWrite's.
  if ((byte_amtp == nullptr && char_amtp == nullptr) || !handle_is(svchp, OCI_HTYPE_SVCCTX) ||
      !handle_is(errhp, OCI_HTYPE_ERROR) || !dvoci::lob::locator_ok(locp) || locp->isInit == 0 ||
      !dvoci::lob::send_length(*locp, &len)) {
    DVCI_ERROR_LOGGED(errhp, "OCILobWrite error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  OCILobLocator &loc = *locp;
  // Unlike OCILobWrite, this refuses a null or empty buffer and a zero offset. It also refuses
  // amounts that are both zero when both pointers are given.
  if (bufp == nullptr || buflen == 0 || offset == 0 ||
      (byte_amtp && char_amtp && *byte_amtp == 0 && *char_amtp == 0)) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "buffer for lob is invalid, bufp:%p, bufl:%lu, offset:%lu, "
             "dty:%d, byte_amtp:%lu, "
             "char_amtp:%lu",
             bufp, (unsigned long)buflen, (unsigned long)offset, (int)loc.dty,
             (unsigned long)(byte_amtp ? *byte_amtp : 0),
             (unsigned long)(char_amtp ? *char_amtp : 0));
    return call.finish(dvci_error_ora(errhp, 24801, "illegal parameter value in OCI lob function"));
  }
  // Form 0 counts as implicit. Only implicit and NCHAR forms pass, and NCHAR on a CLOB is refused
  // with ORA-24806.
  const ub1 form = csfrm == 0 ? SQLCS_IMPLICIT : csfrm;
  const bool clob = loc.dty == SQLT_CLOB;
  if ((form != SQLCS_IMPLICIT && form != SQLCS_NCHAR) || (form == SQLCS_NCHAR && clob)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "csfrm for lob is invalid");
    return call.finish(dvci_error_ora(errhp, 24806, "LOB form mismatch"));
  }
  return call.run([&] {
    return dvoci::lob::write2(svchp, errhp, loc, byte_amtp, char_amtp, offset, bufp, buflen, piece,
                              ctxp, reinterpret_cast<void *>(cbfp), csid, form);
  });
}
