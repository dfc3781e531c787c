// RETURNING INTO delivery.
//
// A DML with RETURNING INTO leaves its returned values as a result on the
// client statement.  With one iteration every column is a returned value
// and every row a returned row.  After an array execution the client
// library adds its per-iteration columns:
//   0      iteration (the 0-based row of the application's bind arrays)
//   1      error code of that iteration, 0 on success
//   2..n-2 the returned values, one column per RETURNING bind
//   n-1    error message
// Rows of one iteration follow each other; an iteration may have several
// rows, none, or an error row.
//
// The values go to the RETURNING binds (the last value-column-count bind
// positions): into the bind's buffer row of the iteration for an ordinary
// bind (one row per iteration at most), or into the buffers the out-bind
// callback hands out row by row.  Conversion is the column converter's,
// over a temporary define record per value column.
//
// Checked before anything is written: the iteration number lies inside the
// application's arrays.  Checked after the delivery: every value column's
// NULL-without-indicator and truncation marks (the call then fails).
#include <string.h>

#include <string>
#include <vector>

#include "mysql.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "statements/oci_piece.h"
#include "statements/oci_resultbuf.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"

namespace {

using dvoci::convert::converter_for;
using dvoci::convert::run;

constexpr size_t kMessageRoom = 3072;

// One returned-value column and the bind it goes to.
struct ValueCol {
  ub4 column = 0;  // result column
  OCIBind *bind = nullptr;
  dvoci::piece::OutCell cell;  // the value of the current row
  OCIDefine def;  // temporary define (not a handle)
  ub2 own_len = 0;
  bool marked = false;  // a NULL without indicator or a truncation was met
};

struct Delivery {
  OCISvcCtx *svc;
  OCIError *errhp;
  OCIStmt &s;
  ub4 iters;
  ub4 mode;
  unsigned int n = 0;     // result columns
  bool array = false;     // per-iteration layout
  bool all_callbacks = false;
  std::vector<ValueCol> cols;
  std::vector<MYSQL_BIND> binds;
  unsigned long long iter_no = 0, code = 0;
  char message[kMessageRoom + 1] = {};
  unsigned long message_len = 0;
};

bool callback_bind(const OCIBind &b) noexcept
{
  return (b.var_info.mode & OCI_DATA_AT_EXEC) != 0;
}

// Result binds of one row: index columns into the delivery's variables,
// value columns into their scratch (variable ones without buffer: the
// fetch flags them and they are re-read at full length).
void describe(Delivery &d)
{
  d.binds.assign(d.n, MYSQL_BIND());
  for (MYSQL_BIND &b : d.binds)
    b.buffer_type = MYSQL_TYPE_NULL;
  if (d.array) {
    MYSQL_BIND &it = d.binds[0];
    it.buffer_type = MYSQL_TYPE_LONGLONG;
    it.buffer = &d.iter_no;
    it.buffer_length = sizeof d.iter_no;
    it.is_unsigned = 1;
    MYSQL_BIND &code = d.binds[1];
    code.buffer_type = MYSQL_TYPE_LONGLONG;
    code.buffer = &d.code;
    code.buffer_length = sizeof d.code;
    code.is_unsigned = 1;
    MYSQL_BIND &msg = d.binds[d.n - 1];
    msg.buffer_type = MYSQL_TYPE_VAR_STRING;
    msg.buffer = d.message;
    msg.buffer_length = kMessageRoom;
    msg.length = &d.message_len;
  }
  for (ValueCol &c : d.cols)
    c.cell.describe(d.binds[c.column], c.cell.wire);
}

// The next row: 0, 100 at the end, or -1 (recorded).  Flagged value
// columns are re-read whole into their scratch.
sword next_row(Delivery &d)
{
  describe(d);
  if (mysql_stmt_bind_result(d.s.stmt, d.binds.data()) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to bind the result, ret:%d", 1);
    return dvoci::exec::stmt_error(d.errhp, d.s.stmt);
  }
  d.message_len = 0;
  int rc = mysql_stmt_fetch(d.s.stmt);
  if (rc == MYSQL_NO_DATA)
    return OCI_NO_DATA;
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
    DVCI_LOG(LOG_LEVEL_ERROR, "get last ok packet meet error, ret:%d", rc);
    if (mysql_stmt_errno(d.s.stmt) != 0)
      return dvoci::exec::stmt_error(d.errhp, d.s.stmt);
    return dvci_error_internal(d.errhp, "get last ok packet meet error");
  }
  for (ValueCol &c : d.cols) {
    if (c.cell.read(d.s.stmt, d.binds[c.column], c.column) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to handle column data truncated, ret:%d", -1);
      return dvoci::exec::stmt_error(d.errhp, d.s.stmt);
    }
  }
  return OCI_SUCCESS;
}

// Converts the value into the temporary define's buffer (array row 0).
// Sets *copied / *actual.  NULL: the indicator, or the column's mark with
// 01405.  Returns 0 or -1 (recorded).
sword convert_into(Delivery &d, ValueCol &c, sb2 *ind, ub4 *actual, ub4 *copied)
{
  *actual = *copied = 0;
  const MYSQL_BIND w = c.cell.value();
  OCIDefine &def = c.def;
  if (c.cell.is_null) {
    if (c.cell.wire == MYSQL_TYPE_CURSOR && def.var_info.dty == SQLT_RSET) {
      MYSQL_BIND col = w;
      return OCIHandleNullCursorConversion(&d.s, d.errhp, &col, &def, 0, nullptr, nullptr);
    }
    if (ind != nullptr) {
      *ind = -1;
    } else {
      c.marked = true;
      DVCI_LOG(LOG_LEVEL_ERROR, "PS get a NULL value, but not set indp");
      dvci_error_ora(d.errhp, 1405, "fetched column value is NULL");
    }
    OCIHandleNULLValue(&def, 0);
    return OCI_SUCCESS;
  }
  if (ind != nullptr)
    *ind = 0;
  sword rc = run(converter_for(def, c.cell.wire), d.errhp, w, def, 0, actual, copied);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "convert result error, ret:%d", rc);
  return rc;
}

void set_define(ValueCol &c, void *buf, sb4 size, ub2 dty, OCIStmt *s)
{
  memset(&c.def, 0, sizeof c.def);
  c.def.var_info.position = c.column + 1;
  c.def.var_info.valuep = buf;
  c.def.var_info.value_sz = size;
  c.def.var_info.pvskip = size > 0 ? static_cast<ub4>(size) : 0;
  c.def.var_info.dty = dty;
  c.def.var_info.rlenp = &c.own_len;  // the returned length stays here
  c.def.stmtp = s;
  // Text goes back in the bind's own encoding (UTF-16 or not).
  c.def.utf16 = c.bind != nullptr ? c.bind->utf16 : 0;
}

// An ordinary bind: the value of iteration `iter` into the bind's row.
sword deliver_plain(Delivery &d, ValueCol &c, ub4 iter)
{
  OCIBind &b = *c.bind;
  const OCIBindVarInfo &vi = b.var_info;
  if (vi.valuep == nullptr || (vi.value_sz < 1 && vi.dty != SQLT_CLOB && vi.dty != SQLT_BLOB))
    return OCI_SUCCESS;  // nothing to deliver into
  ub4 skip = b.pvskip ? b.pvskip : static_cast<ub4>(vi.value_sz);
  void *buf = static_cast<char *>(vi.valuep) + static_cast<size_t>(iter) * skip;
  sb2 *ind = nullptr;
  if (vi.indp != nullptr)
    ind = reinterpret_cast<sb2 *>(static_cast<char *>(vi.indp) +
                                  static_cast<size_t>(iter) * (b.indskip ? b.indskip : sizeof(sb2)));
  set_define(c, buf, vi.value_sz, vi.dty, &d.s);
  ub4 actual = 0, copied = 0;
  sword rc = convert_into(d, c, ind, &actual, &copied);
  if (rc != OCI_SUCCESS || copied >= actual)
    return rc;
  DVCI_LOG(LOG_LEVEL_ERROR,
           "fetched column value was truncated, defnp:%p, actual data_len:%d, copy data_len:%d, "
           "buffer len:%d",
           (void *)&c.def, (int)actual, (int)copied, (int)vi.value_sz);
  if (ind != nullptr)
    *ind = actual <= 32767 ? static_cast<sb2>(actual) : static_cast<sb2>(-2);
  c.marked = true;
  dvci_error_ora(d.errhp, 1406, "fetched column value was truncated");
  return OCI_SUCCESS;
}

// A callback bind: row `index` of iteration `iter` into the buffer(s) its
// out-bind callback hands out.
sword deliver_callback(Delivery &d, ValueCol &c, ub4 iter, ub4 index)
{
  OCIBind &b = *c.bind;
  DVCIDynamicInfo *dyn = b.dynamic_info;
  if (dyn == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "24369: required callbacks not registered for one or more  bind handles");
    return dvci_error_ora(d.errhp, 24369, "required callbacks not registered for one or more  bind handles");
  }
  if (dyn->ocbfp == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "ocbfp is NULL, skip it and continue handle other fileds;");
    return OCI_SUCCESS;
  }
  return dvoci::piece::deliver_out(d.s, d.errhp, b, iter, index, c.cell.value(), d.all_callbacks);
}

// Delivers the value rows [first, first + rows) of iteration `iter`,
// starting with the current row (already fetched).
sword deliver_iteration(Delivery &d, ub4 iter, ub4 index)
{
  for (ValueCol &c : d.cols) {
    sword rc = callback_bind(*c.bind) ? deliver_callback(d, c, iter, index)
                                      : deliver_plain(d, c, iter);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  return OCI_SUCCESS;
}

sword batch_error(Delivery &d, unsigned long long code, const char *text, ub4 iter)
{
  if (dvoci::exec::add_batch_error(d.svc, &d.s, d.errhp, static_cast<sb8>(code), text, iter) != 0)
    return dvci_error_internal(d.errhp, "fail to alloc new errhp");
  return OCI_SUCCESS;
}

// Sets up the value columns; -1 (recorded) when a RETURNING bind is missing.
sword setup(Delivery &d, const MYSQL_FIELD *fields)
{
  const ub4 upos_offset = d.array ? 2 : 0;
  const ub4 upos_count = d.array ? d.n - 3 : d.n;
  if (upos_count > d.s.bind_var_size)
    return dvci_error_internal(d.errhp, "fields count:%d is expect for more than 3", (int)d.n);
  d.cols.resize(upos_count);
  bool all = upos_count > 0;
  for (ub4 k = 0; k < upos_count; ++k) {
    ValueCol &c = d.cols[k];
    c.column = upos_offset + k;
    ub4 pos = d.s.bind_var_size - upos_count + k;
    c.bind = d.s.binds.at(pos);
    if (c.bind == nullptr)
      return dvci_error_internal(d.errhp, "bind position %d of the RETURNING clause is not bound",
                                 (int)(pos + 1));
    c.cell.wire = fields[c.column].type;
    if (fields[c.column].is_implicit_rowid)
      return OCI_ERROR;
    all = all && callback_bind(*c.bind) && c.bind->dynamic_info != nullptr;
  }
  d.all_callbacks = all;
  return OCI_SUCCESS;
}

sword too_many_rows(Delivery &d)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "24369: required callbacks not registered for one or more  bind handles");
  return dvci_error_ora(d.errhp, 24369,
                        "required callbacks not registered for one or more  bind handles");
}

void set_rows_count(Delivery &d, ub4 rows)
{
  for (ValueCol &c : d.cols)
    if (c.bind->dynamic_info != nullptr)
      c.bind->dynamic_info->cur_rows_numbers = rows;
}

// One iteration: every row is a value row of iteration 0.
sword deliver_single(Delivery &d)
{
  ub4 rows = static_cast<ub4>(mysql_stmt_num_rows(d.s.stmt));
  if (rows > 1 && !d.all_callbacks)
    return too_many_rows(d);
  set_rows_count(d, rows);
  for (ub4 j = 0;; ++j) {
    sword rc = next_row(d);
    if (rc == OCI_NO_DATA)
      return OCI_SUCCESS;
    if (rc != OCI_SUCCESS)
      return rc;
    if (j > 0 && !d.all_callbacks)
      return too_many_rows(d);
    rc = deliver_iteration(d, 0, j);
    if (rc != OCI_SUCCESS)
      return rc;
  }
}

// Reads the rows of the array result in iteration groups.
sword deliver_array(Delivery &d)
{
  const bool batch = (d.mode & OCI_BATCH_ERRORS) != 0;
  // The rows of one iteration are counted first (callbacks learn the count
  // before their first row); the result is then read again from the
  // group's first row.
  std::vector<std::pair<unsigned long long, ub4>> groups;  // iteration, value rows
  std::vector<bool> failed;
  for (;;) {
    sword rc = next_row(d);
    if (rc == OCI_NO_DATA)
      break;
    if (rc != OCI_SUCCESS)
      return rc;
    if (d.iter_no >= d.iters) {
      // Never an index into the application's arrays.
      DVCI_LOG(LOG_LEVEL_ERROR, "handle the index error for ARRAY BINDING for RETURNING, iter:%llu",
               d.iter_no);
      return dvci_error_internal(d.errhp,
                                 "invalid iteration %llu in the RETURNING result of %u iterations",
                                 d.iter_no, (unsigned)d.iters);
    }
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "fetch index info for returning cur_iter:%d (sql_no:%llu, error_code:%llu, msg:%.*s)",
             groups.empty() ? -1 : (int)groups.back().first, d.iter_no, d.code,
             (int)(d.message_len < kMessageRoom ? d.message_len : kMessageRoom), d.message);
    if (groups.empty() || groups.back().first != d.iter_no) {
      groups.emplace_back(d.iter_no, 0);
      failed.push_back(false);
    }
    if (d.code != 0)
      failed.back() = true;
    else
      ++groups.back().second;
  }
  mysql_stmt_data_seek(d.s.stmt, 0);
  for (size_t g = 0; g < groups.size(); ++g) {
    const ub4 iter = static_cast<ub4>(groups[g].first);
    const ub4 rows = groups[g].second;
    if (rows > 1 && !d.all_callbacks)
      return too_many_rows(d);
    set_rows_count(d, rows);
    DVCI_LOG(LOG_LEVEL_DEBUG, "handle the result for the iter:%d, rows:%d", (int)iter, (int)rows);
    ub4 index = 0;
    const ub4 total = rows + (failed[g] ? 1 : 0);
    for (ub4 r = 0; r < total; ++r) {
      sword rc = next_row(d);
      if (rc != OCI_SUCCESS)
        return rc == OCI_NO_DATA ? OCI_SUCCESS : rc;
      if (d.code != 0) {
        size_t len = d.message_len < kMessageRoom ? d.message_len : kMessageRoom;
        std::string text(d.message, len);
        if (!batch) {
          // Without batch errors the first failed iteration ends the call.
          return dvci_error_foreign(d.errhp, static_cast<unsigned int>(d.code), text.c_str());
        }
        rc = batch_error(d, d.code, text.c_str(), iter);
        if (rc != OCI_SUCCESS)
          return rc;
        continue;
      }
      rc = deliver_iteration(d, iter, index++);
      if (rc != OCI_SUCCESS)
        return rc;
    }
  }
  return OCI_SUCCESS;
}

}  // namespace

// FetchFromClientReturningRowForPsQuery2()
//   Delivers the RETURNING result of an execute of `iters` iterations in
//   mode `mode` (OCI_BATCH_ERRORS: failed iterations become batch-error
//   records).
//   Returns: 0; -1 (recorded: layout, allocation, callback, conversion,
//   a bad iteration number, a NULL without indicator or a truncation in
//   any RETURNING column).
//   Lock: caller holds the service context's mutex.
extern "C" sword FetchFromClientReturningRowForPsQuery2(OCISvcCtx *svchp, OCIError *errhp,
                                                        OCIStmt *stmtp, ub4 iters, ub4 mode)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function FetchFromClientReturningRowForPsQuery  with param stmtp %p  errhp %p  "
           "iters %d",
           (void *)stmtp, (void *)errhp, (int)iters);
  if (stmtp == nullptr || stmtp->stmt == nullptr || stmtp->mysql == nullptr)
    return dvci_error_internal(errhp, "unexpected null, stmtp:%p,  stmtp->stmt:%p", (void *)stmtp,
                               stmtp ? (void *)stmtp->stmt : nullptr);
  OCIStmt &s = *stmtp;
  MYSQL_STMT *st = s.stmt;
  if (s.mysql_result == nullptr) {
    s.mysql_result = mysql_stmt_result_metadata(st);
    if (s.mysql_result != nullptr)
      s.mysql_field_count = mysql_num_fields(s.mysql_result);
    else if (mysql_errno(s.mysql) != 0)
      return dvoci::exec::stmt_error(errhp, st);
  }
  Delivery d{svchp, errhp, s, iters, mode};
  d.n = mysql_stmt_field_count(st);
  DVCI_LOG(LOG_LEVEL_DEBUG, "stmt mysql result fields is %d", (int)d.n);
  if (s.mysql_res_bind != nullptr) {
    dvoci::env_free(dvoci::env_of(&s), s.mysql_res_bind);
    s.mysql_res_bind = nullptr;
  }
  s.isHandleInfo = 0;

  if (iters > 1) {
    if (!st->has_added_user_fields)
      return dvci_error_internal(errhp, "unexpected null, stmtp->stmt:%p", (void *)st);
    if (d.n < 3)
      return dvci_error_internal(errhp, "fields count:%d is expect for more than 3", (int)d.n);
    d.array = true;
  } else if (st->has_added_user_fields) {
    return dvci_error_internal(errhp, "unexpected null, stmtp->stmt:%p", (void *)st);
  }
  if (iters <= 1 && mysql_errno(s.mysql) != 0) {
    if (mode & OCI_BATCH_ERRORS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "error in batcherror mode");
      if (batch_error(d, mysql_stmt_errno(st), mysql_stmt_error(st), 0) != OCI_SUCCESS)
        return dvci_error_internal(errhp, "FetchFromClientReturningRowForPsQuery alloc errhp error");
    }
    if (s.oci_stmt_type == DVCI_STMT_INSERT) {
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "error for returning for OCI_STMT_INSERT, skip fetch the result Server returned");
      return OCI_SUCCESS;
    }
  }
  MYSQL_RES *meta = mysql_stmt_result_metadata(st);
  const MYSQL_FIELD *fields = meta ? mysql_fetch_fields(meta) : nullptr;
  if (fields == nullptr || d.n == 0) {
    mysql_free_result(meta);
    return OCI_SUCCESS;  // nothing returned
  }
  sword rc = setup(d, fields);
  mysql_free_result(meta);
  if (rc == OCI_SUCCESS)
    rc = d.array ? deliver_array(d) : deliver_single(d);
  // The statement keeps no result binds of ours.
  mysql_stmt_bind_result(st, nullptr);
  if (rc != OCI_SUCCESS)
    return rc;
  for (const ValueCol &c : d.cols)
    if (c.marked)
      return OCI_ERROR;  // 01405 or 01406 recorded
  return OCI_SUCCESS;
}
