// Piecewise and callback data: the send loop of data-at-execute binds,
// OCIStmtGetPieceInfo / OCIStmtSetPieceInfo, and the delivery of returned
// values into the buffers out-callbacks hand out (see oci_piece.h).
//
// The reading side of dynamic-fetch defines is oci_piece_read.cpp.
#include "statements/oci_piece.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "core/oci_api.h"
#include "statements/oci_bind_table.h"
#include "statements/oci_complex_bind.h"
#include "mysql.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "values/oci_number.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "core/oci_utf16.h"
#include "statements/oci_utf16_data.h"

namespace dvoci {
namespace piece {

bool is_streamed(ub2 dty) noexcept { return bindtab::is_streamed_type(dty); }

bool is_reference(ub2 dty) noexcept
{
  switch (dty) {
  case SQLT_RSET:
  case SQLT_CLOB:
  case SQLT_BLOB:
  case SQLT_BFILEE:
  case SQLT_CFILEE:
  case SQLT_RDD:
  case SQLT_NTY:
  case SQLT_REF:
  case SQLT_DATE:
  case SQLT_TIME:
  case SQLT_TIME_TZ:
  case SQLT_TIMESTAMP:
  case SQLT_TIMESTAMP_TZ:
  case SQLT_TIMESTAMP_LTZ:
  case SQLT_INTERVAL_YM:
  case SQLT_INTERVAL_DS: return true;
  default: return false;
  }
}

bool travels_in_pieces(const OCIBind &b) noexcept
{
  const ub2 dty = b.var_info.dty;
  if (!(b.var_info.mode & OCI_DATA_AT_EXEC))
    return false;
  if (b.dynamic_info == nullptr)
    return true;
  // A PL/SQL table's elements come whole from the callback.
  const bool pl_table = b.stmtp != nullptr && stmt::is_pl_table(*b.stmtp, b);
  return !pl_table && is_streamed(dty) && !is_reference(dty);
}

namespace {

// Whether p, handed out by a callback for a value of type dty, is a live
// handle or descriptor of a kind such a value is.  Nothing at p is read.
bool reference_fits(ub2 dty, const void *p) noexcept
{
  switch (dty) {
  case SQLT_RSET: return live_handle_type(p) == OCI_HTYPE_STMT;
  case SQLT_CLOB:
  case SQLT_BLOB:
  case SQLT_BFILEE:
  case SQLT_CFILEE: {
    const ub1 kind = live_descriptor_type(p);
    return kind == OCI_DTYPE_LOB || kind == OCI_DTYPE_FILE;
  }
  case SQLT_RDD: return live_descriptor_type(p) == OCI_DTYPE_ROWID;
  case SQLT_DATE:
  case SQLT_TIME:
  case SQLT_TIME_TZ:
  case SQLT_TIMESTAMP:
  case SQLT_TIMESTAMP_TZ:
  case SQLT_TIMESTAMP_LTZ: {
    const ub1 kind = live_descriptor_type(p);
    return kind >= OCI_DTYPE_DATE && kind <= OCI_DTYPE_TIMESTAMP_LTZ;
  }
  case SQLT_INTERVAL_YM: return live_descriptor_type(p) == OCI_DTYPE_INTERVAL_YM;
  case SQLT_INTERVAL_DS: return live_descriptor_type(p) == OCI_DTYPE_INTERVAL_DS;
  default:  // named types and references: object records
    return live::find_held(p) != 0;
  }
}

// The error of a handed-out value that is not what the bind's type names.
sword not_a_reference(OCIError *errhp, const char *who, ub2 dty, ub4 p, const void *handed)
{
  DVCI_LOG(LOG_LEVEL_ERROR,
           "%s of bind position %d handed out %p: not a live handle or "
           "descriptor for type %d",
           who, (int)p + 1, handed, (int)dty);
  if (dty == SQLT_CLOB || dty == SQLT_BLOB || dty == SQLT_BFILEE || dty == SQLT_CFILEE)
    return dvci_error_ora(errhp, 22275, "invalid LOB locator specified\n");
  return dvci_error_internal(errhp,
                             "the %s of bind position %d handed out %p, which is not a live "
                             "handle or descriptor for external type %d",
                             who, (int)p + 1, handed, (int)dty);
}

// Whether 0-based position p is a RETURNING ... INTO placeholder: an
// output only, whose in-callback value is never sent.  The statement's
// text names them (the server may report the RETURNING columns only
// once the statement ran).
bool returning_position(const OCIStmt &s, ub4 p) noexcept
{
  return stmt::is_returning_into(s, p) || p >= s.bind_var_size - s.bind_returning_var_count;
}

sword too_long(OCIError *errhp, const OCIBindVarInfo &vi, sb8 sum)
{
  DVCI_LOG(LOG_LEVEL_WARN, "value size %d, piece data sum %lld", (int)vi.max_value_sz,
           (long long)sum);
  return dvci_error_ora(errhp, 24307, "invalid length for piece");
}

constexpr size_t kNumberScratch = 42;
constexpr sword kSendFailed = OCI_ERROR;

sword need_piece(OCIError *errhp)
{
  dvci_error_ora(errhp, 3129, "the next piece to be inserted is required\n");
  return OCI_NEED_DATA;
}

// A piece of a fixed-size binary number (SQLT_INT, SQLT_UIN of 1, 2, 4 or
// 8 bytes, SQLT_FLT of 4 or 8, SQLT_BFLOAT, SQLT_BDOUBLE) as its decimal
// text in scratch, as the value would be read from an ordinary bind.
// False for any other type or size: the bytes go as they are.
bool fixed_number_text(ub2 dty, const char *data, unsigned long len,
                       char (&scratch)[kNumberScratch], unsigned long *out)
{
  int n = -1;
  if (dty == SQLT_INT || dty == SQLT_UIN) {
    const bool sign = dty == SQLT_INT;
    unsigned long long u = 0;
    long long i = 0;
    switch (len) {
    case 1: {
      ub1 v;
      memcpy(&v, data, 1);
      u = v;
      i = static_cast<sb1>(v);
      break;
    }
    case 2: {
      ub2 v;
      memcpy(&v, data, 2);
      u = v;
      i = static_cast<sb2>(v);
      break;
    }
    case 4: {
      ub4 v;
      memcpy(&v, data, 4);
      u = v;
      i = static_cast<sb4>(v);
      break;
    }
    case 8: {
      memcpy(&u, data, 8);
      memcpy(&i, data, 8);
      break;
    }
    default: return false;
    }
    n = sign ? snprintf(scratch, sizeof scratch, "%lld", i)
             : snprintf(scratch, sizeof scratch, "%llu", u);
  } else if (dty == SQLT_FLT || dty == SQLT_BFLOAT || dty == SQLT_BDOUBLE) {
    if (len == 4 && dty != SQLT_BDOUBLE) {
      float f;
      memcpy(&f, data, 4);
      n = snprintf(scratch, sizeof scratch, "%.9g", static_cast<double>(f));
    } else if (len == 8 && dty != SQLT_BFLOAT) {
      double d;
      memcpy(&d, data, 8);
      n = snprintf(scratch, sizeof scratch, "%.17g", d);
    }
  }
  if (n <= 0 || static_cast<size_t>(n) >= sizeof scratch)
    return false;
  *out = static_cast<unsigned long>(n);
  return true;
}

// Prepares the bytes of one piece.  *data/*len in: the application's piece;
// out: what to send.  NUM, VNU and the fixed-size binary numbers become
// decimal text in scratch.
sword prepare_piece(OCIError *errhp, const OCIBind &b, ub1 piece, bool is_null, const char **data,
                    unsigned long *len, char (&scratch)[kNumberScratch])
{
  const ub2 dty = b.var_info.dty;
  if (is_null) {
    *len = 0;
    return OCI_SUCCESS;
  }
  if (dty == SQLT_NUM || dty == SQLT_VNU) {
    OCINumber work;
    memset(&work, 0, sizeof work);
    bool ok;
    if (dty == SQLT_VNU) {
      memcpy(work.OCINumberPart, *data, std::min<size_t>(*len, sizeof work));
      ok = *len >= 1 && (*len >= sizeof work || work.OCINumberPart[0] < *len);
    } else {
      ok = *len <= sizeof work - 1;
      if (ok) {
        work.OCINumberPart[0] = static_cast<ub1>(*len);
        memcpy(work.OCINumberPart + 1, *data, *len);
      }
    }
    ub2 size = static_cast<ub2>(kNumberScratch - 1);
    if (ok && DVCIOnlyHasZero(&work, scratch, &size)) {
      scratch[0] = '0';
      size = 1;
    } else if (!ok || getStrFromNumber(&work, scratch, &size) != 0) {
      return dvci_error_ora(errhp, 1458, "invalid length inside variable character string");
    }
    *data = scratch;
    *len = size;
    return OCI_SUCCESS;
  }
  if (fixed_number_text(dty, *data, *len, scratch, len)) {
    *data = scratch;
    return OCI_SUCCESS;
  }
  if (utf16data::carries(b)) {
    // A UTF-16 piece goes as its UTF-8 text: it must hold whole
    // characters; the last piece of STR / AVC ends at its 2-byte NUL.
    const bool terminated = (dty == SQLT_STR || dty == SQLT_AVC) && piece == OCI_LAST_PIECE;
    std::string &u8 = utf16data::scratch();
    switch (utf16data::read_value(terminated ? dty : SQLT_AFC,
                                  reinterpret_cast<const ub1 *>(*data), static_cast<ub4>(*len),
                                  true, u8, utf16data::swapped(b))) {
    case utf16data::In::bad: return refuse_utf16(errhp);
    case utf16data::In::no_nul:
      return dvci_error_ora(errhp, 1480, "trailing null missing from STR bind value");
    case utf16data::In::empty:
    case utf16data::In::text: break;
    }
    *data = u8.data();
    *len = u8.size();
    return OCI_SUCCESS;
  }
  if ((dty == SQLT_STR || dty == SQLT_AVC) && piece == OCI_LAST_PIECE) {
    const void *nul = *len > 0 ? memchr(*data, '\0', *len) : nullptr;
    if (nul == nullptr)
      return dvci_error_ora(errhp, 1480, "trailing null missing from STR bind value");
    *len = static_cast<unsigned long>(static_cast<const char *>(nul) - *data);
    return OCI_SUCCESS;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "HandlePieceData type %d no need handle", (int)dty);
  return OCI_SUCCESS;
}

// A value led by its length word (VCS, LVC, LVB) goes as the bytes its word
// counts, as from an ordinary bind: the value comes whole, in one piece (or
// as the last piece with none before it), and the word and its count lie
// within the piece's length (01458 otherwise).  A value split into pieces
// would carry a word in its first piece that counts bytes of pieces not yet
// given: such a value is refused with 24307 before a byte of it is sent.
// A text of no characters is the NULL value.  *data/*len in: the piece;
// out: the bytes to send.
sword unwrap_prefixed(OCIError *errhp, const OCIBind &b, ub4 p, ub1 piece, const char **data,
                      unsigned long *len, bool *is_null)
{
  const ub2 dty = b.var_info.dty;
  const ub4 word = bindtab::length_word_size(dty);
  if (word == 0 || *is_null)
    return OCI_SUCCESS;
  if (piece != OCI_LAST_PIECE) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "bind position %u of type %d given in pieces (piece %d): a value with a length "
             "word goes in one piece",
             (unsigned)p + 1, (int)dty, (int)piece);
    return dvci_error_ora(errhp, 24307, "invalid length for piece");
  }
  if (*len == 0)
    return OCI_SUCCESS;
  const bindtab::Prefixed v = bindtab::read_prefixed(reinterpret_cast<const ub1 *>(*data), word);
  if (*len < word || v.count > *len - word) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "bind position %u of type %d claims %u bytes in a piece of %lu bytes, refused",
             (unsigned)p + 1, (int)dty, (unsigned)(*len < word ? word : v.count + word), *len);
    return dvci_error_ora(errhp, 1458, "invalid length inside variable character string");
  }
  *data = reinterpret_cast<const char *>(v.bytes);
  *len = v.count;
  if (v.count == 0 && (dty == SQLT_VCS || dty == SQLT_LVC))
    *is_null = true;
  return OCI_SUCCESS;
}

// Sends the piece held by bind b at 0-based position p.
sword send_piece(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p, bool is_null)
{
  OCIBindVarInfo &vi = b.var_info;
  const ub1 piece = vi.piece_type;
  DVCI_LOG(LOG_LEVEL_DEBUG, "send: column_id=%d, piece=%d, value_sz=%d, init=%d, isnull=%d",
           (int)p, (int)piece, (int)vi.value_sz, (int)s.stmt_piece.is_send_piece_data_init,
           (int)is_null);
  if (piece < OCI_FIRST_PIECE || piece > OCI_LAST_PIECE)
    return dvci_error_internal(errhp, "piece error %d", (int)piece);
  const char *data = static_cast<const char *>(vi.valuep);
  unsigned long len = vi.value_sz > 0 ? static_cast<unsigned long>(vi.value_sz) : 0;
  if (data == nullptr)
    len = 0;
  sword rc = unwrap_prefixed(errhp, b, p, piece, &data, &len, &is_null);
  if (rc != OCI_SUCCESS)
    return rc;
  char scratch[kNumberScratch];
  rc = prepare_piece(errhp, b, piece, is_null, &data, &len, scratch);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_WARN, "call HandlePieceData failed");
    return rc;
  }
  if (mysql_stmt_send_piece_data(s.stmt, p, is_null ? nullptr : data, len, piece,
                                 is_null ? 1 : 0) != 0) {
    DVCI_LOG(LOG_LEVEL_WARN, "call mysql_stmt_send_piece_data failed");
    dvci_error_foreign(errhp, mysql_stmt_errno(s.stmt), mysql_stmt_error(s.stmt));
    return kSendFailed;
  }
  return OCI_SUCCESS;
}

// Where an in-callback's value is kept in the bind's caches: row `row` of
// `rows`.  With `lengths` each row keeps its own length as well (the
// elements of a PL/SQL table, whose lengths differ and which the array
// marshalling reads by their lengths).
struct CacheSlot {
  ub4 row;
  ub4 rows;
  bool lengths;
};

// The slot of the send sequence's current iteration: iteration k goes to
// row rowoff + k.
CacheSlot iteration_slot(const OCIStmt &s) noexcept
{
  const DVOCIStmtPiece &sp = s.stmt_piece;
  return {sp.piece_send_org_rowoff + sp.piece_send_cur_iter,
          std::max<ub4>(sp.piece_send_org_iters, 1), false};
}

// Drops the caches of callback bind b (the next sequence makes them
// anew); the bind's value, indicator and lengths no longer point at them.
void drop_caches(OCIBind &b) noexcept
{
  DVCIDynamicInfo &d = *b.dynamic_info;
  OCIBindVarInfo &vi = b.var_info;
  if (vi.valuep != nullptr && vi.valuep == d.sendbuf)
    vi.valuep = nullptr;
  if (vi.indp != nullptr && vi.indp == d.indpbuf)
    vi.indp = nullptr;
  if (vi.alenp != nullptr && vi.alenp == d.alenbuf)
    vi.alenp = nullptr;
  dvci_free(d.sendbuf);
  dvci_free(d.indpbuf);
  dvci_free(d.alenbuf);
  d.sendbuf = nullptr;
  d.indpbuf = nullptr;
  d.alenbuf = nullptr;
}

// Stores the value an in-callback gave for a non-streamed type (or a
// PL/SQL table element) into the bind's caches at the slot's row, with
// the stride of the longest length returned so far (the cache grows with
// it), which becomes the bind's pvskip so that the ordinary marshalling
// reads the rows back from the caches.  A value is never longer than the
// bind's size (its length is checked by the caller).
sword cache_value(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p, const CacheSlot &at,
                  const void *value, ub4 len, const sb2 *ind)
{
  OCIBindVarInfo &vi = b.var_info;
  DVCIDynamicInfo &d = *b.dynamic_info;
  const bool returning = returning_position(s, p);
  if (returning)
    len = 0;
  const ub4 rows = at.rows;
  if (d.sendbuf == nullptr) {
    ub4 stride = std::max<ub4>(len, 1);
    d.sendbuf = dvci_calloc(rows, stride, "OCIBind sendbuf");
    d.indpbuf = dvci_calloc(rows, sizeof(sb2), "OCIBind indpbuf");
    if (at.lengths)
      d.alenbuf = dvci_calloc(rows, sizeof(ub4), "OCIBind alenbuf");
    if (d.sendbuf == nullptr || d.indpbuf == nullptr || (at.lengths && d.alenbuf == nullptr)) {
      DVCI_LOG(LOG_LEVEL_WARN, "SendPieceData(icbf) alloc error data for cache data which need to send");
      drop_caches(b);
      return dvci_error_internal(errhp, "SendPieceData(icbf) alloc error");
    }
    d.sendbuf_stride = stride;
  }
  const ub4 row = at.row;
  if (row >= rows)
    return dvci_error_internal(errhp, "callback iteration %u beyond %u rows", row, rows);
  ub4 stride = d.sendbuf_stride;
  if (len > stride) {
    // A value longer than every one before: the cache takes the new
    // length per row, the rows already stored keep their bytes.
    void *grown = dvci_calloc(rows, len, "OCIBind sendbuf");
    if (grown == nullptr) {
      DVCI_LOG(LOG_LEVEL_WARN, "SendPieceData(icbf) alloc error data for cache data which need to send");
      return dvci_error_internal(errhp, "SendPieceData(icbf) alloc error");
    }
    for (ub4 r = 0; r < rows; ++r)
      memcpy(static_cast<ub1 *>(grown) + static_cast<size_t>(r) * len,
             static_cast<const ub1 *>(d.sendbuf) + static_cast<size_t>(r) * stride, stride);
    dvci_free(d.sendbuf);
    d.sendbuf = grown;
    d.sendbuf_stride = stride = len;
  }
  sb2 indicator = ind != nullptr ? *ind : 0;
  if (returning || (value == nullptr && ind == nullptr))
    indicator = -1;
  memcpy(static_cast<ub1 *>(d.indpbuf) + static_cast<size_t>(row) * sizeof(sb2), &indicator,
         sizeof indicator);
  ub1 *slot = static_cast<ub1 *>(d.sendbuf) + static_cast<size_t>(row) * stride;
  memset(slot, 0, stride);
  if (value != nullptr && indicator == 0)
    memcpy(slot, value, len);
  vi.value_sz = static_cast<sb4>(stride);
  vi.valuep = d.sendbuf;
  vi.indp = d.indpbuf;
  vi.alenp = nullptr;
  if (d.alenbuf != nullptr) {
    const ub4 kept = indicator == 0 ? len : 0;
    memcpy(static_cast<ub1 *>(d.alenbuf) + static_cast<size_t>(row) * sizeof(ub4), &kept,
           sizeof kept);
    vi.alenp = static_cast<ub2 *>(d.alenbuf);
    vi.alen_size = sizeof(ub4);
    b.alskip = sizeof(ub4);
  }
  b.pvskip = stride;
  b.indskip = sizeof(sb2);
  return OCI_SUCCESS;
}

// A plain (non-streamed) value from an in-callback: one piece, its length
// within the bind's size.
sword cache_plain(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p, const CacheSlot &at,
                  const void *value, ub4 len, const sb2 *ind)
{
  OCIBindVarInfo &vi = b.var_info;
  if (vi.piece_type != OCI_ONE_PIECE) {
    DVCI_LOG(LOG_LEVEL_WARN, "SendPieceData(icbf) error piece type:%d be set for type:%d",
             (int)vi.piece_type, (int)vi.dty);
    return dvci_error_internal(errhp, "SendPieceData(icbf) error piece type:%d be set for type:%d",
                               (int)vi.piece_type, (int)vi.dty);
  }
  const bool returning = returning_position(s, p);
  const bool null = value == nullptr || (ind != nullptr && *ind == -1);
  const ub4 room = vi.max_value_sz > 0 ? static_cast<ub4>(vi.max_value_sz) : b.pvskip;
  if (!returning && !null && len > room)
    return too_long(errhp, vi, len);
  return cache_value(s, errhp, b, p, at, value, len, ind);
}

// A handle or descriptor an in-callback handed out itself: the cache
// holds its address, which the marshalling reads as an ordinary bind's
// value.  Its length means nothing; a NULL address is a NULL value.
sword cache_reference(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p, const CacheSlot &at,
                      void *handle, const sb2 *ind)
{
  const bool returning = returning_position(s, p);
  const bool null = returning || handle == nullptr || (ind != nullptr && *ind == -1);
  if (!null && !reference_fits(b.var_info.dty, handle))
    return not_a_reference(errhp, "in-callback", b.var_info.dty, p, handle);
  const sb2 indicator = null ? -1 : 0;
  return cache_value(s, errhp, b, p, at, null ? nullptr : &handle, sizeof handle, &indicator);
}

// Asks bind b's in-callback for the value of (iter, index): index is the
// element of a PL/SQL table, 0 for any other bind.  Returns: 0, or -1 with
// 24343 when the callback does not return OCI_CONTINUE.
sword ask_in_callback(OCIError *errhp, OCIBind &b, ub4 iter, ub4 index, void **buf, ub4 *len,
                      void **ind)
{
  DVCIDynamicInfo &d = *b.dynamic_info;
  *buf = nullptr;
  *len = 0;
  *ind = nullptr;
  sb4 cb = d.icbfp(d.ictxp, &b, iter, index, buf, len, &b.var_info.piece_type, ind);
  if (cb == OCI_CONTINUE)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_DEBUG, "execute dynamic callback function return not OCI_CONTINUE, but :%d",
           (int)cb);
  return dvci_error_ora(errhp, 24343, "user defined callback error\n");
}

// send_pl_table()
//   The elements of PL/SQL table bind b at position p through its
//   in-callback: one call per element of the current count, with the
//   element as index, each element one piece (any type: the table goes
//   whole as one parameter, built from the caches by the marshalling).
//   Returns: 0; 99 when there is no in-callback (the application's
//   piece is asked for); -1 (recorded).
sword send_pl_table(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p)
{
  OCIBindVarInfo &vi = b.var_info;
  if (b.dynamic_info->icbfp == nullptr) {
    vi.bind_piece_is_cur = 1;
    return need_piece(errhp);
  }
  if (CheckPlArrayParams(&b, errhp, 0) != OCI_SUCCESS)
    return OCI_ERROR;
  const ub4 n = *vi.curelep;
  const CacheSlot first{0, std::max<ub4>(vi.maxarr_len, 1), true};
  for (ub4 k = 0; k < n; ++k) {
    void *buf, *ind;
    ub4 len;
    sword rc = ask_in_callback(errhp, b, s.stmt_piece.piece_send_cur_iter, k, &buf, &len, &ind);
    if (rc != OCI_SUCCESS)
      return rc;
    CacheSlot at = first;
    at.row = k;
    const sb2 *indp = static_cast<const sb2 *>(ind);
    rc = is_reference(vi.dty) ? cache_reference(s, errhp, b, p, at, buf, indp)
                              : cache_plain(s, errhp, b, p, at, buf, len, indp);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  vi.piece_type = OCI_FIRST_PIECE;
  return OCI_SUCCESS;
}

// Handles bind b at position p of the current iteration.  Returns
// OCI_SUCCESS when the position is finished, else 99 / an error.
sword send_position(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 p)
{
  OCIBindVarInfo &vi = b.var_info;
  DVOCIStmtPiece &sp = s.stmt_piece;
  const bool returning = returning_position(s, p);
  DVCIDynamicInfo *d = b.dynamic_info;
  if (d != nullptr && stmt::is_pl_table(s, b))
    return send_pl_table(s, errhp, b, p);
  for (;;) {
    bool is_null = false;
    if (d != nullptr && !vi.bind_piece_has_done) {
      if (d->icbfp == nullptr) {
        vi.bind_piece_is_cur = 1;
        return need_piece(errhp);
      }
      void *buf, *ind;
      ub4 len;
      // A scalar bind's callback is asked for index 0.
      sword asked = ask_in_callback(errhp, b, sp.piece_send_cur_iter, 0, &buf, &len, &ind);
      if (asked != OCI_SUCCESS)
        return asked;
      const sb2 *indp = static_cast<const sb2 *>(ind);
      if (is_reference(vi.dty)) {
        DVCI_LOG(LOG_LEVEL_DEBUG, "OCIBind icbf handle type :%d, %p", (int)vi.dty, buf);
        return cache_reference(s, errhp, b, p, iteration_slot(s), buf, indp);
      }
      if (!is_streamed(vi.dty)) {
        DVCI_LOG(LOG_LEVEL_DEBUG, "OCIBind icbf type :%d, %d", (int)vi.dty, (int)vi.piece_type);
        return cache_plain(s, errhp, b, p, iteration_slot(s), buf, len, indp);
      }
      is_null = (indp != nullptr && *indp == -1) || buf == nullptr || len == 0 || returning;
      // The pieces of a value add up to at most the size given at bind
      // time: a length beyond it is never read.
      const sb8 sum = static_cast<sb8>(vi.piece_alen_sum) + len;
      if (!is_null && sum > vi.max_value_sz)
        return too_long(errhp, vi, sum);
      vi.piece_alen_sum = is_null ? vi.piece_alen_sum : static_cast<sb4>(sum);
      vi.value_sz = is_null ? 0 : static_cast<sb4>(len);
      vi.valuep = buf;
      vi.indp = ind;
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "send stream piece data from callback function: type=%d, piece_type:%d, len=%d, "
               "value_sz=%d, valuep:%p, indp:%p",
               (int)vi.dty, (int)vi.piece_type, (int)len, (int)vi.value_sz, buf, ind);
      if (vi.piece_type == OCI_ONE_PIECE)
        vi.piece_type = OCI_LAST_PIECE;
      vi.bind_piece_has_done = 1;
    } else if (d == nullptr) {
      if (!vi.bind_piece_has_done) {
        vi.bind_piece_is_cur = 1;
        DVCI_LOG(LOG_LEVEL_DEBUG, "SendPieceData client return status %d", (int)OCI_NEED_DATA);
        return need_piece(errhp);
      }
      if (!is_streamed(vi.dty)) {
        if (vi.piece_type == OCI_ONE_PIECE)
          vi.piece_type = OCI_LAST_PIECE;
        if (vi.piece_type != OCI_LAST_PIECE) {
          DVCI_LOG(LOG_LEVEL_WARN, "SendPieceData error piece type:%d be set for type:%d",
                   (int)vi.piece_type, (int)vi.dty);
          return dvci_error_internal(errhp, "SendPieceData error piece type:%d be set for type:%d",
                                     (int)vi.piece_type, (int)vi.dty);
        }
      } else if (vi.piece_type == OCI_ONE_PIECE) {
        vi.piece_type = OCI_LAST_PIECE;
      }
    }
    sword rc = send_piece(s, errhp, b, p, is_null);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_WARN, "HandleSendPieceDataIntern handle failed %d", (int)rc);
      return rc;
    }
    vi.bind_piece_has_done = 0;
    vi.valuep = nullptr;
    vi.alenp = nullptr;
    vi.indp = nullptr;
    if (vi.piece_type == OCI_LAST_PIECE) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "send: column_id=%d, iters_count=%d, cur_iter=%d rowoff=%d, init=%d",
               (int)p, (int)sp.piece_send_cur_count, (int)sp.piece_send_cur_iter,
               (int)sp.piece_send_org_rowoff, (int)sp.is_send_piece_data_init);
      vi.bind_piece_is_cur = 0;
      vi.piece_type = OCI_FIRST_PIECE;
      vi.piece_alen_sum = 0;
      return OCI_SUCCESS;
    }
    if (d == nullptr) {
      vi.bind_piece_is_cur = 1;
      return need_piece(errhp);
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "SendPieceData client need call next piece %d status %d", (int)p,
             (int)OCI_NEED_DATA);
  }
}

}  // namespace

void abandon_send(OCIStmt &s) noexcept
{
  // The pieces already sent go too: the next value starts empty.
  if (s.stmt != nullptr && mysql_stmt_reset(s.stmt) != 0)
    DVCI_LOG(LOG_LEVEL_WARN, "the pieces sent before the failure could not be dropped: %s",
             mysql_stmt_error(s.stmt));
  DVOCIStmtPiece &sp = s.stmt_piece;
  sp.is_send_piece_data_init = 0;
  sp.piece_send_cur_offset = 0;
  sp.piece_send_cur_iter = 0;
  sp.piece_send_cur_count = 0;
  for (ub4 p = 0; p < s.bind_var_size; ++p) {
    OCIBind *b = s.binds.set_at(p);
    if (b == nullptr || !(b->var_info.mode & OCI_DATA_AT_EXEC))
      continue;
    OCIBindVarInfo &vi = b->var_info;
    vi.piece_type = OCI_FIRST_PIECE;
    vi.bind_piece_has_done = 0;
    vi.bind_piece_is_cur = 0;
    vi.piece_alen_sum = 0;
  }
}

namespace {

// Wire types whose values are plain bytes or text, so that a value longer
// than a callback's buffer can go on in the next one.
bool byte_wire(int wire) noexcept
{
  switch (wire) {
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_DV_RAW:
  case MYSQL_TYPE_TINY_BLOB:
  case MYSQL_TYPE_MEDIUM_BLOB:
  case MYSQL_TYPE_LONG_BLOB:
  case MYSQL_TYPE_BLOB: return true;
  default: return false;
  }
}

// The part of value from byte `offset` on.
MYSQL_BIND value_from(const MYSQL_BIND &value, unsigned long offset) noexcept
{
  MYSQL_BIND w = value;
  if (value.is_null_value || offset == 0)
    return w;
  const unsigned long off = offset < value.length_value ? offset : value.length_value;
  w.buffer = static_cast<char *>(value.buffer) + off;
  w.length_value = value.length_value - off;
  w.buffer_length = w.length_value;
  return w;
}

}  // namespace

void OutCell::describe(MYSQL_BIND &b, int wire_type)
{
  wire = wire_type;
  fixed = fetch::wire_scratch(wire).value_size();
  if (fixed && scratch.size() < fixed)
    scratch.assign(fixed, '\0');
  b.buffer_type = static_cast<enum enum_field_types>(wire);
  b.buffer = fixed ? scratch.data() : nullptr;
  b.buffer_length = static_cast<unsigned long>(fixed);
  b.length = &length;
  b.is_null = &is_null;
  b.error = &error;
}

int OutCell::read(MYSQL_STMT *st, const MYSQL_BIND &b, unsigned int column)
{
  if (is_null || fixed || !error)
    return 0;
  scratch.assign(length ? length : 1, '\0');
  MYSQL_BIND whole = b;
  whole.buffer = scratch.data();
  whole.buffer_length = static_cast<unsigned long>(scratch.size());
  return mysql_stmt_fetch_column(st, &whole, column, 0);
}

MYSQL_BIND OutCell::value() const
{
  MYSQL_BIND w = MYSQL_BIND();
  w.buffer_type = static_cast<enum enum_field_types>(wire);
  w.is_null_value = is_null;
  if (!is_null) {
    w.buffer = const_cast<char *>(scratch.data());
    w.length_value = fixed ? static_cast<unsigned long>(fixed) : length;
    w.buffer_length = w.length_value;
  }
  return w;
}

sword deliver_out(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 iter, ub4 index,
                  const MYSQL_BIND &value, bool pieces)
{
  DVCIDynamicInfo &dyn = *b.dynamic_info;
  const ub2 dty = b.var_info.dty;
  const bool reference = is_reference(dty);
  const int wire = value.buffer_type;
  unsigned long offset = 0;
  for (ub4 call = 0;; ++call) {
    void *bufp = nullptr;
    ub4 *alenp = nullptr;
    void *indv = nullptr;
    ub2 *rcodep = nullptr;
    // A value starts with OCI_ONE_PIECE: a callback that begins a new value
    // only on it would otherwise append this value to the last one.
    dyn.out_piece = call == 0 ? OCI_ONE_PIECE : OCI_NEXT_PIECE;
    sb4 cb = dyn.ocbfp(dyn.octxp, &b, iter, index, &bufp, &alenp, &dyn.out_piece, &indv, &rcodep);
    if (cb != OCI_CONTINUE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "return error in call user Callback, stmtp->stmt:%p, err_code:%d",
               (void *)s.stmt, (int)cb);
      return dvci_error_ora(errhp, 24343, "user defined callback error");
    }
    const ub1 done = call == 0 ? OCI_ONE_PIECE : OCI_LAST_PIECE;
    sb2 *ind = static_cast<sb2 *>(indv);
    if (rcodep != nullptr)
      *rcodep = 0;
    if (bufp == nullptr || (!reference && (alenp == nullptr || *alenp == 0))) {
      // No room handed out: nothing to deliver into.
      if (ind != nullptr && value.is_null_value)
        *ind = -1;
      dyn.out_piece = done;
      return OCI_SUCCESS;
    }
    if (reference && !reference_fits(dty, bufp))
      return not_a_reference(errhp, "out-callback", dty, b.var_info.position - 1, bufp);

    // A temporary define over what the callback handed out: a reference
    // goes by a pointer to it, as an ordinary define's buffer holds one.
    OCIDefine def;
    memset(&def, 0, sizeof def);
    void *handle = bufp;
    const sb4 room = reference ? static_cast<sb4>(sizeof handle)
                               : static_cast<sb4>(std::min<ub4>(*alenp, SB4MAXVAL));
    ub2 own_len = 0;
    def.var_info.position = b.var_info.position;
    def.var_info.valuep = reference ? static_cast<void *>(&handle) : bufp;
    def.var_info.value_sz = room;
    def.var_info.pvskip = static_cast<ub4>(room);
    def.var_info.dty = dty;
    def.var_info.rlenp = &own_len;
    def.stmtp = &s;
    def.utf16 = b.utf16;  // pieces handed to a UTF-16 bind's callback are UTF-16

    if (value.is_null_value) {
      if (ind != nullptr)
        *ind = -1;
      if (!reference)
        *alenp = 0;
      dyn.out_piece = done;
      if (dty == SQLT_RSET) {
        MYSQL_BIND col = value;
        return OCIHandleNullCursorConversion(&s, errhp, &col, &def, 0, nullptr, nullptr);
      }
      if (!reference)
        OCIHandleNULLValue(&def, 0);
      return OCI_SUCCESS;
    }
    if (ind != nullptr)
      *ind = 0;
    ub4 actual = 0, copied = 0;
    const MYSQL_BIND w = value_from(value, offset);
    sword rc = convert::run(convert::converter_for(def, wire), errhp, w, def, 0, &actual, &copied);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "convert result error, ret:%d", rc);
      return rc;
    }
    if (reference) {
      dyn.out_piece = done;  // the descriptor took the whole value
      return OCI_SUCCESS;
    }
    *alenp = copied;
    if (copied >= actual) {
      dyn.out_piece = done;
      return OCI_SUCCESS;
    }
    if (!pieces || !byte_wire(wire) || copied == 0) {
      // Cut: the rest has nowhere to go.
      DVCI_LOG(LOG_LEVEL_ERROR,
               "fetched column value was truncated, bind position:%d, actual data_len:%d, copy "
               "data_len:%d",
               (int)b.var_info.position, (int)actual, (int)copied);
      if (rcodep != nullptr)
        *rcodep = 1406;
      if (ind != nullptr)
        *ind = actual + offset <= 32767 ? static_cast<sb2>(actual + offset) : static_cast<sb2>(-2);
      dyn.out_piece = done;
      return OCI_SUCCESS;
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "FetchAllRowsForCurrentIter cache is not enough fetch more");
    // The callback is asked again for the rest (a UTF-16 piece took the
    // UTF-8 bytes of its characters).
    offset += def.utf16 != 0 && utf16data::is_text(dty)
                  ? static_cast<unsigned long>(utf16data::piece_span(
                        w.buffer != nullptr ? static_cast<const char *>(w.buffer) : "",
                        w.length_value, copied))
                  : copied;
  }
}

}  // namespace piece
}  // namespace dvoci

using dvoci::handle_is;
using dvoci::piece::is_streamed;
using dvoci::HandleLock;

extern "C" int CheckIsNeedDynamicExec(OCIStmt *stmtp, ub4 type)
{
  if (stmtp == nullptr)
    return 0;
  if (type == OCI_HTYPE_BIND)
    return (stmtp->stmt_dyn_flag & OCI_STMT_BIND_DYNAMIC) != 0;
  if (type == OCI_HTYPE_DEFINE)
    return (stmtp->stmt_dyn_flag & OCI_STMT_DEFINE_DYNAMIC) != 0;
  DVCI_LOG(LOG_LEVEL_WARN, "CheckIsNeedDynamicExec error with type is not supported, type:%d",
           (int)type);
  return 0;
}

extern "C" sword SendPieceData(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters,
                               ub4 rowoff, ub4 mode)
{
  OCIStmt &s = *stmtp;
  DVOCIStmtPiece &sp = s.stmt_piece;
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function SendPieceData with param  svchp %p stmtp %p errhp %p iters %d rowoff %d "
           "mode %d cur_offset %d cur_iter %d iter_count %d, returning_count:%d, normal_count:%d",
           (void *)svchp, (void *)stmtp, (void *)errhp, (int)iters, (int)rowoff, (int)mode,
           (int)sp.piece_send_cur_offset, (int)sp.piece_send_cur_iter,
           (int)sp.piece_send_cur_count, (int)s.bind_returning_var_count,
           (int)(s.bind_var_size - s.bind_returning_var_count));
  for (; sp.piece_send_cur_iter < sp.piece_send_cur_count; ++sp.piece_send_cur_iter) {
    for (; sp.piece_send_cur_offset < s.bind_var_size; ++sp.piece_send_cur_offset) {
      const ub4 p = sp.piece_send_cur_offset;
      if (!s.binds.is_set(p)) {
        DVCI_LOG(LOG_LEVEL_INFO, "In SendPieceData position=%d is not binded", (int)p);
        continue;
      }
      OCIBind *b = s.binds.at(p);
      if (b == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "bind_bitmap is set but bind handle is NULL, position=%d, bindhp=%p",
                 (int)p, (void *)b);
        return dvci_error_internal(errhp, "bind handle of position %d is missing", (int)p + 1);
      }
      if (!(b->var_info.mode & OCI_DATA_AT_EXEC))
        continue;
      sword rc = dvoci::piece::send_position(s, errhp, *b, p);
      if (rc != OCI_SUCCESS)
        return rc;
    }
    sp.piece_send_cur_offset = 0;
  }
  return OCI_SUCCESS;
}

extern "C" sword StmtExecuteDynamicSend(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp,
                                        ub4 mode, ub4 iters, ub4 rowoff)
{
  if (!handle_is(stmtp, OCI_HTYPE_STMT) || stmtp->stmt == nullptr)
    return dvci_error_internal(errhp, "StmtExecuteDynamicSend error with OCI_INVALID_HANDLE");
  DVOCIStmtPiece &sp = stmtp->stmt_piece;
  if (!sp.is_send_piece_data_init) {
    sp.is_send_piece_data_init = 1;
    const bool query = stmtp->oci_stmt_type == DVCI_STMT_SELECT;
    sp.piece_send_cur_count = query ? 1 : (iters > rowoff ? iters - rowoff : 0);
    sp.piece_send_org_iters = iters;
    sp.piece_send_org_rowoff = rowoff;
    sp.piece_send_cur_offset = 0;
    sp.piece_send_cur_iter = 0;
    // The caches are sized for the rows of one sequence.
    for (ub4 p = 0; p < stmtp->bind_var_size; ++p) {
      OCIBind *b = stmtp->binds.set_at(p);
      if (b != nullptr && b->dynamic_info != nullptr)
        dvoci::piece::drop_caches(*b);
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "first time client ret:%d", 0);
  }
  sword rc = SendPieceData(svchp, stmtp, errhp, iters, rowoff, mode);
  if (rc == OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "success send all piece data for stmt:%p, ret:%d", (void *)stmtp,
             (int)rc);
  } else if (rc != OCI_NEED_DATA) {
    DVCI_LOG(LOG_LEVEL_WARN, "fail to execute column piece data, stmtp:%p, ret:%d", (void *)stmtp,
             (int)rc);
    dvoci::piece::abandon_send(*stmtp);
  }
  return rc;
}

sword dvoci::piece::set_piece_info(void *hndlp, ub4 type, OCIError *errhp, const void *bufp,
                                   ub4 *alenp, ub1 piece, const void *indp, ub2 *rcodep)
{
  if (hndlp == nullptr || alenp == nullptr || !handle_is(errhp, OCI_HTYPE_ERROR)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtSetPieceInfo error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  if (type != OCI_HTYPE_BIND && type != OCI_HTYPE_DEFINE) {
    dvci_error_internal(errhp, "type error %d", (int)type);
    return OCI_INVALID_HANDLE;
  }
  if (!handle_is(hndlp, type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtSetPieceInfo error with OCI_INVALID_HANDLE");
    return OCI_INVALID_HANDLE;
  }
  // A locator define's buffer is the locator: its length means nothing.
  const bool locator = type == OCI_HTYPE_DEFINE &&
                       dvoci::piece::is_locator_define(static_cast<OCIDefine *>(hndlp)->var_info);
  if ((bufp == nullptr || (*alenp == 0 && !locator)) && piece != OCI_LAST_PIECE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bufp is null");
    return dvci_error_ora(errhp, 24306, "bad buffer for piece");
  }
  if (type == OCI_HTYPE_BIND) {
    OCIBindVarInfo &vi = static_cast<OCIBind *>(hndlp)->var_info;
    const sb8 sum = static_cast<sb8>(vi.piece_alen_sum) + *alenp;
    if (sum > vi.max_value_sz) {
      DVCI_LOG(LOG_LEVEL_WARN, "value size %d, piece data sum %lld", (int)vi.max_value_sz,
               (long long)sum);
      return dvci_error_ora(errhp, 24307, "invalid length for piece");
    }
    vi.piece_alen_sum = piece == OCI_LAST_PIECE ? 0 : static_cast<sb4>(sum);
    vi.piece_type = piece;
    vi.valuep = const_cast<void *>(bufp);
    vi.value_sz = static_cast<sb4>(*alenp);
    if (vi.bind_piece_is_cur)
      vi.bind_piece_has_done = 1;
    return OCI_SUCCESS;
  }
  OCIDefine &def = *static_cast<OCIDefine *>(hndlp);
  OCIDefineVarInfo &vi = def.var_info;
  sb8 room = static_cast<sb8>(vi.max_value_sz) - vi.piece_alen_sum;
  room = room < 0 ? 0 : std::min<sb8>(room, *alenp);
  vi.piece_alen_sum += static_cast<sb4>(room);
  vi.value_sz = static_cast<sb4>(room);
  vi.piece_type = piece;
  if (def.dynamic_info != nullptr && !is_streamed(vi.dty)) {
    vi.piece_valuep = const_cast<void *>(bufp);
    vi.piece_indp = const_cast<void *>(indp);
  } else {
    vi.valuep = const_cast<void *>(bufp);
    vi.indp = const_cast<void *>(indp);
    vi.piece_valuep = alenp;
  }
  if (vi.bind_piece_read_is_cur)
    vi.bind_piece_has_read = 1;
  return OCI_SUCCESS;
}

extern "C" sword OCIStmtSetPieceInfo(void *hndlp, ub4 type, OCIError *errhp, const void *bufp,
                                     ub4 *alenp, ub1 piece, const void *indp, ub2 *rcodep)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIStmtSetPieceInfo  with param hndlp %p type %d errhp %p bufp %p alenp "
                "%p piece %d indp %p rcodep %p",
                hndlp, (int)type, (void *)errhp, bufp, (void *)alenp, (int)piece, indp, (void *)rcodep);
  return call.run([&] { return dvoci::piece::set_piece_info(hndlp, type, errhp, bufp, alenp, piece, indp, rcodep); });
}

static sword stmt_get_piece_info(OCIStmt *stmtp, OCIError *errhp, void **hndlpp, ub4 *typep,
                                 ub1 *in_outp, ub4 *iterp, ub4 *idxp, ub1 *piecep)
{
  if (!handle_is(stmtp, OCI_HTYPE_STMT) || !handle_is(errhp, OCI_HTYPE_ERROR) ||
      piecep == nullptr || iterp == nullptr || hndlpp == nullptr || typep == nullptr)
    return OCI_INVALID_HANDLE;
  OCIStmt &s = *stmtp;
  HandleLock lock(&s);
  const DVOCIStmtPiece &sp = s.stmt_piece;
  if (sp.is_send_piece_data_init) {
    for (ub4 p = sp.piece_send_cur_offset; p < s.bind_var_size; ++p) {
      if (!s.binds.is_set(p)) {
        DVCI_LOG(LOG_LEVEL_WARN, "bindhp is not binded position=%d", (int)p);
        continue;
      }
      OCIBind *b = s.binds.at(p);
      if (b == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "bindhp is null position=%d", (int)p);
        continue;
      }
      if (!(b->var_info.mode & OCI_DATA_AT_EXEC) || b->dynamic_info != nullptr ||
          b->var_info.bind_piece_has_done)
        continue;
      *hndlpp = b;
      *typep = OCI_HTYPE_BIND;
      if (in_outp != nullptr)
        *in_outp = OCI_PARAM_IN;
      *piecep = b->var_info.piece_type;
      *iterp = sp.piece_send_cur_iter;
      DVCI_LOG(LOG_LEVEL_DEBUG, "OCIStmtGetPieceInfoBind get bindhp:%p iter:%d", (void *)b,
               (int)*iterp);
      break;
    }
  } else if (sp.is_read_piece_data_init) {
    for (ub4 pos = sp.piece_read_cur_offset + 1; pos < DVCI_MAX_DEFINE_POSITIONS &&
                                                 pos <= s.mysql_field_count; ++pos) {
      if (!s.defines.is_set(pos)) {
        DVCI_LOG(LOG_LEVEL_WARN, "position %d is not defined", (int)pos);
        continue;
      }
      OCIDefine *d = s.defines.at(pos);
      if (d == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "defhp is null position=%d", (int)pos);
        continue;
      }
      if (!(d->var_info.mode & OCI_DYNAMIC_FETCH) || d->var_info.bind_piece_has_read)
        continue;
      *hndlpp = d;
      *typep = OCI_HTYPE_DEFINE;
      if (in_outp != nullptr)
        *in_outp = OCI_PARAM_OUT;
      *piecep = d->var_info.piece_type;
      *iterp = sp.piece_read_cur_iter;
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "OCIStmtGetPieceInfo: status=%d, typep=%d, hndlpp=%p, iterp=%d, piecep=%d",
               (int)OCI_SUCCESS, (int)*typep, *hndlpp, (int)*iterp, (int)*piecep);
      break;
    }
  }
  return OCI_SUCCESS;
}

extern "C" sword OCIStmtGetPieceInfo(OCIStmt *stmtp, OCIError *errhp, void **hndlpp, ub4 *typep,
                                     ub1 *in_outp, ub4 *iterp, ub4 *idxp, ub1 *piecep)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCIStmtGetPieceInfo  with param stmtp %p errhp %p hndlpp %p typep %p "
                "in_outp %p iterp %p idxp %p piecep %p",
                (void *)stmtp, (void *)errhp, (void *)hndlpp, (void *)typep, (void *)in_outp,
                (void *)iterp, (void *)idxp, (void *)piecep);
  return call.run([&] { return stmt_get_piece_info(stmtp, errhp, hndlpp, typep, in_outp, iterp, idxp, piecep); });
}

