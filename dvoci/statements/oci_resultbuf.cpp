// Result binds and the truncation re-read.
//
// Rows come out of the client library through the statement's result bind
// array (mysql_res_bind, one record per result column), described anew
// before every row.  Fixed-size wire types are fetched into a scratch
// buffer of their define made once; variable-size ones are fetched with no
// buffer at all, so the client library flags them truncated with their
// full length, and mysql_stmt_fetch_column then copies each into its
// define's scratch buffer, grown to that length and kept for later rows.
// The converters read the values from these scratch buffers.
//
// Column i belongs to define position i + 1; the implicit ROWID column
// (which must be the last) belongs to position 0 when that is defined,
// and is otherwise re-read into the statement's own scratch buffer.
#include <string.h>

#include "statements/oci_resultbuf.h"

#include "mysql.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace fetch {

WireScratch wire_scratch(int wire) noexcept
{
  switch (wire) {
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT:
  case MYSQL_TYPE_NEWDECIMAL:
    return {WireScratch::Fixed, 42, "OCIHandleDefineInfo 42 bytes", true};
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24:
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE: return {WireScratch::Fixed, 8, "OCIHandleDefineInfo 8 bytes", false};
  case MYSQL_TYPE_DATETIME:
    return {WireScratch::Fixed, sizeof(MYSQL_TIME), "OCIHandleDefineInfo MYSQL_TIME", false};
  case MYSQL_TYPE_CURSOR: return {WireScratch::Fixed, 4, "OCIHandleDefineInfo 4 bytes", false};
  case MYSQL_TYPE_DV_INTERVAL_YM:
  case MYSQL_TYPE_DV_INTERVAL_DS:
    return {WireScratch::Fixed, sizeof(ORACLE_INTERVAL), "OCIHandleDefineInfo ORACLE_INTERVAL",
            false};
  case MYSQL_TYPE_NULL:
  case MYSQL_TYPE_OBJECT:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO:
  case MYSQL_TYPE_DV_RAW:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_DV_UROWID:
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING: return {WireScratch::Variable, 0, nullptr, false};
  default: return {WireScratch::Refused, 0, nullptr, false};
  }
}

}  // namespace fetch

namespace {

// Wire types whose flagged values are re-read at their full length.
bool rereadable(int wire) noexcept
{
  return wire == MYSQL_TYPE_OBJECT ||
         (wire >= MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE && wire <= MYSQL_TYPE_DV_NCHAR) ||
         wire == MYSQL_TYPE_ORA_BLOB || wire == MYSQL_TYPE_ORA_CLOB ||
         wire == MYSQL_TYPE_NEWDECIMAL || wire == MYSQL_TYPE_VAR_STRING ||
         wire == MYSQL_TYPE_STRING;
}

bool defined(const OCIStmt &s, ub4 pos) noexcept { return s.defines.is_set(pos); }

// Where column i's values go: its define (NULL when the column has none).
// Returns false for an implicit ROWID column that is not the last one.
bool column_define(OCIStmt &s, const MYSQL_FIELD &f, ub4 i, ub4 count, OCIDefine **out,
                   bool *has_position) noexcept
{
  *out = nullptr;
  if (f.is_implicit_rowid) {
    if (i + 1 != count)
      return false;
    *has_position = true;
    if (defined(s, 0))
      *out = s.defines.at(0);
    return true;
  }
  *has_position = defined(s, i + 1);
  if (*has_position)
    *out = s.defines.at(i + 1);
  return true;
}

// describe_column()
//   Describes column i's result bind for the next row.
//   Returns: 0, or -1 (defined position without a define record, a wire
//   type without scratch rule, short memory).
sword describe_column(OCIStmt &s, const MYSQL_FIELD &f, ub4 i, ub4 count, ub4 *need_bind)
{
  MYSQL_BIND &b = s.mysql_res_bind[i];
  OCIDefine *d = nullptr;
  bool has_position = false;
  if (!column_define(s, f, i, count, &d, &has_position))
    return OCI_ERROR;
  if (!has_position) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "position %d no define", (int)(i + 1));
    b.buffer_type = MYSQL_TYPE_NULL;
    return OCI_SUCCESS;
  }
  if (d == nullptr && !f.is_implicit_rowid) {
    DVCI_LOG(LOG_LEVEL_ERROR, "position %d is setted but no define", (int)(i + 1));
    return OCI_ERROR;
  }
  b.buffer_type = f.type;
  b.length = &b.length_value;
  b.error = &b.error_value;
  b.is_null = &b.is_null_value;
  b.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
  if (d == nullptr)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_DEBUG, "position %d type is %d", (int)(i + 1), (int)d->var_info.dty);
  // Dynamic-fetch columns are read in pieces later, except into a locator:
  // that gets the locator bytes an ordinary define gets.
  b.piece_data_used =
      (d->var_info.mode & OCI_DYNAMIC_FETCH) != 0 && !piece::is_locator_define(d->var_info);

  const fetch::WireScratch r = fetch::wire_scratch(f.type);
  switch (r.kind) {
  case fetch::WireScratch::Fixed:
    if (d->var_info.tmp_valuep == nullptr || d->var_info.tmp_value_len < r.size) {
      void *buf = dvci_malloc(r.size, r.tag);
      if (buf == nullptr) {
        DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIHandleDefineInfo");
        return OCI_ERROR;
      }
      memset(buf, 0, r.size);
      dvci_free(d->var_info.tmp_valuep);
      d->var_info.tmp_valuep = buf;
      d->var_info.tmp_value_len = r.size;
      *need_bind = 1;
    }
    // Described every row: a result bind array made after the define's
    // buffer (a new result) must still point at it.
    b.buffer = d->var_info.tmp_valuep;
    b.buffer_length = r.size;
    return OCI_SUCCESS;
  case fetch::WireScratch::Variable:
    b.buffer = nullptr;
    b.buffer_length = 0;
    return OCI_SUCCESS;
  case fetch::WireScratch::Refused:
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "this type is not supported, filed[%d].type is %d, type is %d",
             (int)i, (int)f.type, (int)d->var_info.dty);
    return OCI_ERROR;
  }
}

// Whether column i (bound as b, its define d) can be fetched straight into
// d's array rows (see fetch::DirectColumns).
bool fetches_straight(const MYSQL_FIELD &f, const MYSQL_BIND &b, const OCIDefine &d) noexcept
{
  const OCIDefineVarInfo &vi = d.var_info;
  if (f.is_implicit_rowid || b.piece_data_used || d.dynamic_info != nullptr ||
      vi.valuep == nullptr || vi.value_sz <= 0 || (vi.mode & (OCI_IOV | OCI_DYNAMIC_FETCH)) != 0)
    return false;
  switch (b.buffer_type) {
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING:
  case MYSQL_TYPE_NEWDECIMAL:
    // The client library ends a value shorter than the buffer with a NUL:
    // right for the NUL-ended types, and blanked over for a padded CHR.
    return vi.dty == SQLT_STR || vi.dty == SQLT_AVC || (vi.dty == SQLT_CHR && vi.rlenp == nullptr);
  case MYSQL_TYPE_TINY: return vi.dty == SQLT_INT && vi.value_sz == 1 && !b.is_unsigned;
  case MYSQL_TYPE_SHORT: return vi.dty == SQLT_INT && vi.value_sz == 2 && !b.is_unsigned;
  case MYSQL_TYPE_LONG: return vi.dty == SQLT_INT && vi.value_sz == 4 && !b.is_unsigned;
  case MYSQL_TYPE_LONGLONG: return vi.dty == SQLT_INT && vi.value_sz == 8 && !b.is_unsigned;
  default: return false;
  }
}

// array_shape()
//   How the client library's array fetch places a column that is not
//   fetched straight (0: it cannot):
//   - a decimal into any type but STR and CHR (whose NULL filler the
//     library would not write): the define's converter (PUT);
//   - an integer into SQLT_INT of any width: placed when it fits, else the
//     converter (it records 01455);
//   - FLOAT and DOUBLE into SQLT_FLT, SQLT_BFLOAT and SQLT_BDOUBLE (and
//     their describe codes SQLT_IBFLOAT, SQLT_IBDOUBLE): placed when finite
//     and within the room's range, else the converter;
//   - DATETIME into SQLT_DAT, SQLT_ODT and the datetime descriptors: the
//     converter, with the value decoded;
//   - text into SQLT_CHR with a length array: the bytes as they come.
int array_shape(int wire, const OCIDefineVarInfo &vi, const convert::Dest &dest) noexcept
{
  switch (wire) {
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
    return vi.dty == SQLT_STR || vi.dty == SQLT_CHR ? 0 : DVCLNT_ARRAY_PUT;
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_INT24:
  case MYSQL_TYPE_LONGLONG: return vi.dty == SQLT_INT ? DVCLNT_ARRAY_INT : 0;
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE:
    switch (vi.dty) {
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
    case SQLT_IBFLOAT:
    case SQLT_IBDOUBLE: return DVCLNT_ARRAY_FLOAT;
    default: return 0;
    }
  case MYSQL_TYPE_DATETIME:
    switch (vi.dty) {
    case SQLT_DAT:
    case SQLT_ODT:
    case SQLT_DATE:
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: return DVCLNT_ARRAY_TIME;
    default: return 0;
    }
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING: return vi.dty == SQLT_CHR && !dest.blank_pad ? DVCLNT_ARRAY_BYTES : 0;
  default: return 0;
  }
}

}  // namespace

bool fetch::direct_columns(OCIStmt &s, OCIError *errhp, const convert::RowPlan &plan,
                           fetch::DirectColumns &out) noexcept
{
  out.n = 0;
  MYSQL_FIELD *fields = s.mysql_result != nullptr ? mysql_fetch_fields(s.mysql_result) : nullptr;
  if (fields == nullptr || plan.n == 0)
    return true;
  if (!out.col.reserve(plan.n)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc the straight columns, columns:%u", (unsigned)plan.n);
    dvci_error_internal(errhp, "fail to alloc the straight columns, columns:%u",
                        (unsigned)plan.n);
    return false;
  }
  for (ub4 k = 0; k < plan.n; ++k) {
    const convert::RowPlan::Col &p = plan.col[k];
    if (p.special || !fetches_straight(fields[p.position], *p.bind, *p.defn))
      continue;
    fetch::DirectColumns::Col &c = out.col[out.n++];
    c.bind = p.bind;
    c.base = static_cast<char *>(p.defn->var_info.valuep);
    c.skip = p.defn->var_info.pvskip;
    c.size = static_cast<ub4>(p.defn->var_info.value_sz);
  }
  return true;
}

bool fetch::array_columns(OCIStmt &s, OCIError *errhp, const fetch::DirectColumns &straight,
                          convert::RowPlan &plan, fetch::ArrayColumns &out) noexcept
{
  out.n = 0;
  out.fault_row = -1;
  const ub4 count = static_cast<ub4>(s.mysql_field_count);
  if (!plan.all_plain || count == 0 || plan.n != count)
    return false;
  if (!out.col.reserve(count) || !out.put.reserve(count)) {
    DVCI_LOG(LOG_LEVEL_WARN, "no memory for the array fetch of %u columns: row by row",
             (unsigned)count);
    return false;
  }
  ub4 next_straight = 0;
  for (ub4 i = 0; i < count; ++i) {
    convert::RowPlan::Col &p = plan.col[i];
    const OCIDefineVarInfo &vi = p.defn->var_info;
    if (p.position != i || vi.valuep == nullptr || vi.value_sz <= 0)
      return false;
    DVCLNT_ARRAY_COLUMN &c = out.col[i];
    memset(&c, 0, sizeof c);
    const bool is_straight =
        next_straight < straight.n && straight.col[next_straight].bind == p.bind;
    if (is_straight)
      ++next_straight;
    const int wire = p.bind->buffer_type;
    if (!is_straight) {
      c.shape = array_shape(wire, vi, p.dest);
      if (c.shape == 0)
        return false;
      if (c.shape != DVCLNT_ARRAY_BYTES) {
        // The column's converter, called by the library for what it does
        // not place itself.
        out.put[i].col = &p;
        out.put[i].errhp = errhp;
        out.put[i].fault_row = &out.fault_row;
        c.put = convert::array_put;
        c.put_ctx = &out.put[i];
        c.as_sent = c.shape == DVCLNT_ARRAY_PUT && convert::reads_any_decimal(p.conv) ? 1 : 0;
        out.put[i].vnu = c.as_sent != 0 && vi.dty == SQLT_VNU &&
                         vi.value_sz >= static_cast<sb4>(sizeof(OCINumber));
      }
    } else {
      switch (vi.dty) {
      case SQLT_INT: c.shape = DVCLNT_ARRAY_INT; break;
      case SQLT_STR: c.shape = DVCLNT_ARRAY_STRING; break;
      case SQLT_AVC: c.shape = DVCLNT_ARRAY_VARCHAR; break;
      case SQLT_CHR:
        // Straight only without a length array: blank-padded.
        if (!p.dest.blank_pad)
          return false;
        c.shape = DVCLNT_ARRAY_CHAR;
        break;
      default: return false;
      }
    }
    c.buffer = static_cast<char *>(vi.valuep);
    c.room = static_cast<unsigned long>(vi.value_sz);
    c.skip = vi.pvskip;
    c.ind = static_cast<short *>(vi.indp);
    c.ind_skip = vi.indskip;
    c.len = vi.rlenp;
    c.len_size = vi.rlen_size == 4 ? 4 : 2;
    c.len_skip = vi.rlskip;
    c.code = vi.rcodep;
    c.code_skip = vi.rcskip;
  }
  out.n = count;
  return true;
}

}  // namespace dvoci

// OCIHandleDefineInfo()
//   Describes every column's result bind for the next row.
//   *is_need_bind_result = 1 when a scratch buffer was allocated here.
//   Returns: 0, or -1 (no result metadata, an implicit ROWID column that is
//   not last, a defined position without define, a refused wire type,
//   short memory).
//   Lock: caller holds the statement's mutex.
extern "C" sword OCIHandleDefineInfo(OCIStmt *stmtp, ub4 *is_need_bind_result)
{
  ub4 ignored = 0;
  ub4 *need = is_need_bind_result ? is_need_bind_result : &ignored;
  *need = 0;
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIHandleDefineInfo  with param stmtp %p",
           (void *)stmtp);
  if (!dvoci::handle_is(stmtp, OCI_HTYPE_STMT) || stmtp->mysql_result == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "stmt mysql result is null");
    return OCI_ERROR;
  }
  ub4 count = static_cast<ub4>(stmtp->mysql_field_count);
  if (count == 0)
    return OCI_SUCCESS;
  MYSQL_FIELD *fields = mysql_fetch_fields(stmtp->mysql_result);
  if (fields == nullptr || stmtp->mysql_res_bind == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "stmt mysql result is null");
    return OCI_ERROR;
  }
  for (ub4 i = 0; i < count; ++i) {
    if (dvoci::describe_column(*stmtp, fields[i], i, count, need) != OCI_SUCCESS)
      return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

// OCIHandleColumnDataTruncated()
//   Re-reads column `position` (0-based) of the current row when the fetch
//   flagged it: its define's scratch buffer (the statement's for an implicit
//   ROWID column without define) is grown to the full length (2 more for a
//   timestamp with time zone) and the value copied into it.
//   Returns: 0, or -1 with the error recorded.
//   Lock: caller holds the statement's mutex.
extern "C" sword OCIHandleColumnDataTruncated(OCIStmt *stmtp, OCIError *errhp, ub4 position)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleColumnDataTruncated  with param stmtp %p, errhp %p, position %d",
           (void *)stmtp, (void *)errhp, (int)position);
  if (!dvoci::handle_is(stmtp, OCI_HTYPE_STMT) || stmtp->mysql_result == nullptr ||
      stmtp->mysql_res_bind == nullptr || position >= stmtp->mysql_field_count) {
    DVCI_LOG(LOG_LEVEL_ERROR, "stmt mysql result is null");
    return dvci_error_internal(errhp, "stmt mysql result is null");
  }
  MYSQL_FIELD *fields = mysql_fetch_fields(stmtp->mysql_result);
  if (fields == nullptr)
    return dvci_error_internal(errhp, "stmt mysql result is null");
  const MYSQL_FIELD &f = fields[position];
  MYSQL_BIND &b = stmtp->mysql_res_bind[position];
  b.mysql = stmtp->mysql;

  OCIDefine *d = nullptr;
  bool has_position = false;
  if (!dvoci::column_define(*stmtp, f, position, static_cast<ub4>(stmtp->mysql_field_count), &d,
                            &has_position)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "rowId position is error");
    return dvci_error_internal(errhp, "rowId position is error");
  }
  if (!has_position || (d == nullptr && !f.is_implicit_rowid)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "position %d no define", (int)(position + 1));
    return OCI_SUCCESS;
  }
  my_bool flagged = b.error ? *b.error : b.error_value;
  if (!flagged)
    return OCI_SUCCESS;

  int wire = b.buffer_type;
  unsigned long full = b.length ? *b.length : b.length_value;
  if (wire != MYSQL_TYPE_DV_UROWID && !dvoci::rereadable(wire)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "this type should not meet error, type:%d", wire);
    return dvci_error_internal(errhp, "this type should not meet error, type:%d", wire);
  }
  unsigned long need = full + (wire == MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE ? 2 : 0);
  if (need == 0)
    need = 1;  // an empty value still gets a buffer to be copied into
  if (need > UINT32_MAX)
    return dvci_error_internal(errhp, "fail to alloc, size:%lu", need);
  void *buf;
  if (d != nullptr) {
    int rc = OCIDefineHandleBufferCheck(d, static_cast<ub4>(need));
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to check define handle buffer, ret:%d", rc);
      return dvci_error_internal(errhp, "fail to check define handle buffer, ret:%d", rc);
    }
    buf = d->var_info.tmp_valuep;
  } else {
    int rc = dvoci::stmt::handle_buffer_check(stmtp, static_cast<ub4>(need));
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to check stmt handle buffer, ret:%d", rc);
      return dvci_error_internal(errhp, "fail to check stmt handle buffer, ret:%d", rc);
    }
    buf = stmtp->tmp_valuep;
  }
  b.buffer = buf;
  b.buffer_length = need;
  if (mysql_stmt_fetch_column(stmtp->stmt, &b, position, 0) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to exec mysql_stmt_fetch_column");
    return dvoci::exec::stmt_error(errhp, stmtp->stmt);
  }
  return OCI_SUCCESS;
}

// OCIHandleDataTruncated()
//   Re-reads every flagged column of the current row (after a fetch that
//   returned 101).  Returns: the first failure, else 0.
extern "C" sword OCIHandleDataTruncated(OCIStmt *stmtp, OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call function OCIHandleDataTruncated  with param stmtp %p errhp %p",
           (void *)stmtp, (void *)errhp);
  if (!dvoci::handle_is(stmtp, OCI_HTYPE_STMT))
    return dvci_error_internal(errhp, "stmt mysql result is null");
  for (ub4 i = 0; i < stmtp->mysql_field_count; ++i) {
    sword rc = OCIHandleColumnDataTruncated(stmtp, errhp, i);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  return OCI_SUCCESS;
}

namespace dvoci {
namespace exec {

sword stmt_error(OCIError *errhp, st_mysql_stmt *stmt) noexcept
{
  if (stmt == nullptr)
    return dvci_error_foreign(errhp, 0, nullptr);
  return dvci_error_foreign(errhp, mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
}

}  // namespace exec
}  // namespace dvoci

/* ---- result metadata ------------------------------------------------------ */

extern "C" sword GetMysqlResult(OCIStmt *stmtp, OCIError *errhp)
{
  if (stmtp->mysql_result != nullptr)
    return OCI_SUCCESS;
  stmtp->mysql_result = stmtp->stmt ? mysql_stmt_result_metadata(stmtp->stmt) : nullptr;
  if (stmtp->mysql_result != nullptr) {
    stmtp->mysql_field_count = mysql_num_fields(stmtp->mysql_result);
    return OCI_SUCCESS;
  }
  MYSQL *m = stmtp->stmt ? stmtp->stmt->mysql : stmtp->mysql;
  unsigned int no = m ? mysql_errno(m) : 0;
  if (no == 0)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, "mesg is %s, error code is %d, ci_err_code:%d, ci_err_msg is %s",
           dvoci::log_mask(mysql_error(m)).c_str(), (int)no,
           stmtp->stmt ? (int)mysql_stmt_errno(stmtp->stmt) : 0,
           stmtp->stmt ? dvoci::log_mask(mysql_stmt_error(stmtp->stmt)).c_str() : "");
  if (stmtp->stmt != nullptr && mysql_stmt_errno(stmtp->stmt) != 0)
    return dvoci::exec::stmt_error(errhp, stmtp->stmt);
  return dvci_error_from_mysql(errhp, m);
}

extern "C" ub4 GetFieldCount(OCIStmt *stmtp)
{
  return stmtp->mysql_field_count != 0 ? static_cast<ub4>(stmtp->mysql_field_count) : 65534;
}

// GetNewFields()
//   Keeps a copy of the result columns (names, tables, type names, every
//   string with them, extension cleared) for OCIParamGet: the client
//   library's description of the columns, held as it is (last_fields_res)
//   until FreeLastFields.  Only for statement types 0 and 1, and only while
//   no copy exists.
//   Returns: 0 (also when there is nothing to copy), -1 when memory is
//   short (602 "fail to alloc last_fields").
extern "C" sword GetNewFields(OCIStmt *stmtp, OCIError *errhp)
{
  if (stmtp->oci_stmt_type != DVCI_STMT_UNKNOWN && stmtp->oci_stmt_type != DVCI_STMT_SELECT)
    return OCI_SUCCESS;
  if (stmtp->last_field_count >= 1)
    return OCI_SUCCESS;
  FreeLastFields(stmtp);
  if (stmtp->stmt == nullptr)
    return OCI_SUCCESS;
  MYSQL_RES *res = mysql_stmt_result_metadata(stmtp->stmt);
  if (res == nullptr) {
    if (mysql_stmt_errno(stmtp->stmt) != CR_OUT_OF_MEMORY)
      return OCI_SUCCESS;
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc last_fields");
    return dvci_error_internal(errhp, "fail to alloc last_fields");
  }
  unsigned int n = mysql_num_fields(res);
  MYSQL_FIELD *fields = mysql_fetch_fields(res);
  if (n == 0 || fields == nullptr) {
    mysql_free_result(res);
    return OCI_SUCCESS;
  }
  for (unsigned int i = 0; i < n; ++i)
    fields[i].extension = nullptr;
  stmtp->last_fields = fields;
  stmtp->last_field_count = static_cast<int>(n);
  stmtp->last_fields_res = res;
  return OCI_SUCCESS;
}

// store_result() (exported as OCIStmtExecuteStoreResult)
//   A query whose columns are those described at its prepare (the same
//   count) is checked against that description; any other statement reads
//   the description of its result.
sword dvoci::exec::store_result(OCIError *errhp, OCIStmt *stmtp)
{
  MYSQL_RES *own = nullptr;
  MYSQL_RES *res = stmtp->mysql_result;
  if (stmtp->oci_stmt_type != DVCI_STMT_SELECT || res == nullptr ||
      mysql_num_fields(res) != mysql_stmt_field_count(stmtp->stmt))
    res = own = mysql_stmt_result_metadata(stmtp->stmt);
  if (res == nullptr) {
    if (mysql_stmt_errno(stmtp->stmt) == 0)
      return OCI_SUCCESS;
    return dvoci::exec::stmt_error(errhp, stmtp->stmt);
  }
  MYSQL_FIELD *fields = mysql_fetch_fields(res);
  unsigned int n = mysql_num_fields(res);
  sword rc = OCI_SUCCESS;
  if (fields == nullptr) {
    rc = dvci_error_internal(errhp, "handle pl out param error in mysql_fetch_params");
  } else {
    bool has_cursor = false;
    for (unsigned int i = 0; i < n; ++i)
      has_cursor |= fields[i].type == MYSQL_TYPE_CURSOR;
    if (has_cursor && !stmtp->is_scroll_mode) {
      if (mysql_stmt_store_result(stmtp->stmt) != 0) {
        DVCI_LOG(LOG_LEVEL_ERROR, "handle pl out param error in mysql_fetch_params");
        rc = dvoci::exec::stmt_error(errhp, stmtp->stmt);
      } else {
        stmtp->is_store_result = 1;
      }
    }
  }
  mysql_free_result(own);
  return rc;
}

extern "C" sword OCIStmtExecuteStoreResult(OCIError *errhp, OCIStmt *stmtp)
{
  return dvoci::exec::store_result(errhp, stmtp);
}
