// Reading dynamic-fetch defines in pieces.
//
// A fetch on a statement with dynamic-fetch defines (OCIDefineByPos mode
// OCI_DYNAMIC_FETCH) first fetches its rows as usual, the dynamic columns
// left aside (the client library keeps their values), then starts a read
// sequence over those rows and columns:
//   state     (piece_read_cur_iter, piece_read_cur_offset): the next row
//             and column; is_read_piece_data_init while the sequence runs.
//   callback  a define with OCIDefineDynamic is asked for a buffer for each
//             piece and filled at once;
//   no        the fetch returns 99 (03130) and waits at the column until
//   callback  the application gives a buffer with OCIStmtSetPieceInfo and
//             fetches again; each such call reads one piece.
// A column is finished by its last piece or when the pieces filled the
// size given at define time; the piece code then returns to "first" and
// the running sum to 0, for the next row.  The sequence ends after the last
// column of the last row with the status the row fetch had.
#include <string.h>

#include "oci_bind_table.h"
#include "mysql.h"
#include "oci_bind_handle.h"
#include "oci_convert.h"
#include "oci_define_handle.h"
#include "oci_error.h"
#include "oci_fetch.h"
#include "oci_handle.h"
#include "oci_log.h"
#include "oci_stmt.h"

extern "C" sword OCIStmtSetPieceInfo(void *hndlp, ub4 type, OCIError *errhp, const void *bufp,
                                     ub4 *alenp, ub1 piece, const void *indp, ub2 *rcodep);

namespace {

sword need_buffer(OCIError *errhp)
{
  dvci_error_ora(errhp, 3130, "the buffer for the next piece to be fetched is required\n");
  return OCI_NEED_DATA;
}

void finish_column(OCIDefine &d) noexcept
{
  d.var_info.piece_type = OCI_FIRST_PIECE;
  d.var_info.piece_alen_sum = 0;
  d.var_info.bind_piece_read_is_cur = 0;
  d.var_info.bind_piece_has_read = 0;
}

void restore_targets(OCIDefine &d) noexcept
{
  d.var_info.indp = d.var_info.indp_default;
  d.var_info.rcodep = d.var_info.rcodep_default;
  d.var_info.rlenp = d.var_info.rlenp_default;
}

// HandleBaseDataForDynamic: a non-streamed value of a callback define,
// converted by the row fetch into the define's buffer, is copied to the
// callback's buffer with its indicator.
sword base_value(OCIError *errhp, OCIDefine &d, ub4 row)
{
  OCIDefineVarInfo &vi = d.var_info;
  DVCI_LOG(LOG_LEVEL_DEBUG, "HandleBaseDataForDynamic with errhp %p, defhp:%p", (void *)errhp,
           (void *)&d);
  const sb2 *ind = vi.indp ? reinterpret_cast<const sb2 *>(static_cast<const char *>(vi.indp) +
                                                         static_cast<size_t>(row) * vi.indskip)
                           : nullptr;
  const bool is_null = ind != nullptr && *ind == -1;
  if (vi.piece_indp != nullptr)
    *static_cast<sb2 *>(vi.piece_indp) = ind ? *ind : 0;
  if (is_null) {
    if (vi.piece_indp == nullptr) {
      dvci_error_ora(errhp, 1405, "fetched column value is NULL");
      d.is_returning_cache_error = 1;
    }
    return OCI_SUCCESS;
  }
  const void *src = DVCIGetDefineBuf(&d, row);
  if (vi.piece_valuep != nullptr && src != nullptr && vi.value_sz > 0)
    memcpy(vi.piece_valuep, src, static_cast<size_t>(vi.value_sz));
  return OCI_SUCCESS;
}

// Reads one piece of column c (0-based) of row `row` into the define's
// current piece buffer.  *done: the column is finished.
sword read_piece(OCIStmt &s, OCIError *errhp, OCIDefine &d, ub4 c, ub4 row, ub2 orientation,
                 bool *done)
{
  OCIDefineVarInfo &vi = d.var_info;
  ub1 piece = vi.piece_type == OCI_ONE_PIECE ? OCI_LAST_PIECE : vi.piece_type;
  unsigned long len = 0;
  int rc = mysql_stmt_read_piece_data(s.stmt, c, orientation, row,
                                      vi.value_sz > 0 ? static_cast<unsigned long>(vi.value_sz) : 0,
                                      &piece, &len);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "ReadPieceData read piece data return status %d pos %d orientation %d cur_iter %d "
           "piece_type %d",
           rc, (int)c, (int)orientation, (int)row, (int)piece);
  vi.bind_piece_has_read = 0;
  if (rc == MYSQL_NO_DATA) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "read piece no data");
    dvci_error_ora(errhp, 1403, "no data found\n");
    return OCI_NO_DATA;
  }
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_WARN, "fail to read piece data, error is %s", mysql_stmt_error(s.stmt));
    return dvci_error_foreign(errhp, mysql_stmt_errno(s.stmt), mysql_stmt_error(s.stmt));
  }
  MYSQL_BIND &col = s.mysql_res_bind[c];
  const bool is_null = (col.is_null ? *col.is_null : col.is_null_value) != 0;
  if (vi.piece_valuep != nullptr)
    *static_cast<ub4 *>(vi.piece_valuep) = is_null ? 0 : static_cast<ub4>(len);
  if (is_null) {
    if (vi.indp == nullptr) {
      DVCI_LOG(LOG_LEVEL_WARN, "PS get a NULL value, but not set indp");
      return dvci_error_ora(errhp, 1405, "fetched column value is NULL");
    }
    *static_cast<sb2 *>(vi.indp) = -1;
    *done = true;
    return OCI_SUCCESS;
  }
  if (vi.indp != nullptr)
    *static_cast<sb2 *>(vi.indp) = 0;
  if (len > 0) {
    // The piece goes to the start of the buffer the application gave.
    OCIDefine one = d;
    one.var_info.pvskip = 0;
    one.var_info.mode |= OCI_DYNAMIC_FETCH;
    ub4 actual = 0, copied = 0;
    sword crc = dvoci::convert::run(dvoci::convert::converter_for(one, col.buffer_type), errhp,
                                    col, one, 0, &actual, &copied);
    d.conv = one.conv;
    d.conv_key = one.conv_key;
    if (crc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_WARN, "OCIHandleColumnResult failed, ret=%d", (int)crc);
      return crc;
    }
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "read: column_id=%d, piece=%d, in_value_sz=%ld,value_sz=%ld, init=%d, status=%d",
           (int)c, (int)piece, (long)vi.value_sz, (long)len, (int)s.stmt_piece.is_read_piece_data_init,
           0);
  *done = piece == OCI_LAST_PIECE || piece == OCI_ONE_PIECE || vi.piece_alen_sum >= vi.max_value_sz;
  if (!*done)
    vi.piece_type = OCI_NEXT_PIECE;
  return OCI_SUCCESS;
}

// One column of one row.  OCI_SUCCESS when the column is finished.
sword read_column(OCIStmt &s, OCIError *errhp, OCIDefine &d, ub4 c, ub4 row, ub2 orientation)
{
  OCIDefineVarInfo &vi = d.var_info;
  DVCIDynamicInfo *cb = d.dynamic_info;
  for (;;) {
    if (cb != nullptr) {
      if (cb->deffp == nullptr)
        return OCI_SUCCESS;
      vi.bind_piece_read_is_cur = 1;
      void *bufp = nullptr;
      ub4 *alenp = nullptr;
      ub1 piece = vi.piece_type == OCI_ONE_PIECE ? OCI_FIRST_PIECE : vi.piece_type;
      void *indp = nullptr;
      ub2 *rcodep = nullptr;
      sb4 rc = cb->deffp(cb->octxp, &d, row, &bufp, &alenp, &piece, &indp, &rcodep);
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "dynamic call back return %d input ctx:%p and buffp:%p and alenp:%p, piece_type:%d, "
               "indp:%p, rcodep:%p",
               (int)rc, cb->octxp, bufp, (void *)alenp, (int)piece, indp, (void *)rcodep);
      if (rc != OCI_CONTINUE)
        return dvci_error_ora(errhp, 24343, "user defined callback error\n");
      ub4 zero = 0;
      sword src = OCIStmtSetPieceInfo(&d, OCI_HTYPE_DEFINE, errhp, bufp, alenp ? alenp : &zero,
                                      piece, indp, rcodep);
      if (src != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_WARN, "error value for callback stmt");
        return src;
      }
      if (!dvoci::bindtab::is_streamed_type(vi.dty)) {
        sword brc = base_value(errhp, d, row);
        finish_column(d);
        return brc;
      }
    } else if (!vi.bind_piece_has_read) {
      vi.bind_piece_read_is_cur = 1;
      DVCI_LOG(LOG_LEVEL_DEBUG, "ReadPieceData client return status %d defhp:%p def_pos %d",
               (int)OCI_NEED_DATA, (void *)&d, (int)(c + 1));
      return need_buffer(errhp);
    }
    bool done = false;
    sword rc = read_piece(s, errhp, d, c, row, orientation, &done);
    if (rc != OCI_SUCCESS)
      return rc;
    if (done) {
      finish_column(d);
      return OCI_SUCCESS;
    }
    if (cb == nullptr)
      return need_buffer(errhp);  // the next fetch call reads the next piece
  }
}

}  // namespace

extern "C" sword ReadPieceData(OCIStmt *stmtp, OCIError *errhp, sb4 scroll_offset, ub2 orientation)
{
  OCIStmt &s = *stmtp;
  DVOCIStmtPiece &sp = s.stmt_piece;
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function ReadPieceData with param stmtp %p errhp %p scroll_offset %d orientation "
           "%d iter_count %d",
           (void *)stmtp, (void *)errhp, (int)scroll_offset, (int)orientation,
           (int)sp.piece_read_cur_count);
  const ub4 ncols = static_cast<ub4>(s.mysql_field_count);
  for (; sp.piece_read_cur_iter < sp.piece_read_cur_count; ++sp.piece_read_cur_iter) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "ReadPieceData read iter:%d", (int)sp.piece_read_cur_iter);
    for (; sp.piece_read_cur_offset < ncols; ++sp.piece_read_cur_offset) {
      const ub4 c = sp.piece_read_cur_offset;
      const ub4 pos = c + 1;
      OCIDefine *d = s.defines.set_at(pos);
      if (d == nullptr) {
        DVCI_LOG(LOG_LEVEL_WARN, "defhp is null position=%d", (int)pos);
        continue;
      }
      if (!(d->var_info.mode & OCI_DYNAMIC_FETCH))
        continue;
      sword rc = read_column(s, errhp, *d, c, sp.piece_read_cur_iter, orientation);
      restore_targets(*d);
      if (rc != OCI_SUCCESS)
        return rc;
    }
    sp.piece_read_cur_offset = 0;
  }
  sp.is_read_piece_data_init = 0;
  sp.piece_read_cur_iter = 0;
  sp.piece_read_cur_offset = 0;
  return sp.cached_status;
}

extern "C" sword StmtExecuteDynamicRead(OCIError *errhp, OCIStmt *stmtp, ub4 nrows,
                                        sb4 scroll_offset, ub2 orientation)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function StmtExecuteDynamicRead with param stmtp %p errhp %p nrows %d "
           "scroll_offset %d orientation %d",
           (void *)stmtp, (void *)errhp, (int)nrows, (int)scroll_offset, (int)orientation);
  sword rc = ReadPieceData(stmtp, errhp, scroll_offset, orientation);
  if (rc != OCI_SUCCESS && rc != OCI_NEED_DATA)
    DVCI_LOG(LOG_LEVEL_WARN, "fail to ReadPieceData, ret:%d", (int)rc);
  return rc;
}
