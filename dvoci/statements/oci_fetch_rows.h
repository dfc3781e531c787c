// The row loop the fetch roads share (server cursor, stored result,
// scroll window).  C++ only, internal.
#ifndef OCI_FETCH_ROWS_H
#define OCI_FETCH_ROWS_H

#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "mysql.h"
#include "statements/oci_convert.h"
#include "base/oci_log.h"
#include "statements/oci_resultbuf.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_define_handle.h"

namespace dvoci {
namespace fetch {

// No array fetch (the loops that position each row).
struct NoArrayFetch {
  static constexpr bool enabled = false;
  int operator()(ub4, ArrayColumns &, ub4 *) const noexcept { return -1; }
};

// run_rows()
//   The row loop every fetch road shares: describe and bind the result once
//   per call, then per row fetch (fetch_row(row) gives the client library's
//   0 / 100 / 101 / error), re-read truncated columns, count the row
//   (on_row(row)) and convert it.  A row whose conversion fails does not
//   stop the call: the rest is delivered and the call ends with -1.  The end
//   of data is answered by at_end(row_failed).
//   Returns: 0, 1 (a converter's info), 100 or -1 (recorded).
//   Lock: caller holds the statement's mutex.
//   With direct, the columns of direct_columns() are fetched straight into
//   the array row of each fetch (the loops that fetch each array row once),
//   and when every column is, fetch_array(row, columns, &delivered) (the
//   client library's mysql_stmt_fetch_array from array row `row` on)
//   delivers the rows in runs instead of one by one.
template <class FetchRow, class AtEnd, class OnRow, class FetchArray = NoArrayFetch>
sword run_rows(OCIStmt &s, OCIError *errhp, ub4 nrows, sb4 scroll_offset, ub2 orientation,
               FetchRow fetch_row, AtEnd at_end, OnRow on_row, bool direct = false,
               FetchArray fetch_array = FetchArray())
{
  DirectColumns straight;
  convert::RowPlan plan;
  ArrayColumns runs;
  s.rows_fetched = 0;
  if (s.stmt == nullptr || s.stmt->mysql == nullptr)
    return dvci_error_internal(errhp, "unexpected null, stmtp->stmt:%p", (void *)s.stmt);
  if (nrows == 0)
    return OCI_SUCCESS;

  bool row_failed = false;
  bool in_runs = false;
  sword last = OCI_SUCCESS;
  for (ub4 row = 0; row < nrows; ++row) {
    // The binds are described once per call.  A variable-length column
    // starts without a buffer, so the fetch reports it truncated with its
    // length and it is re-read into its define's scratch buffer; the bind
    // keeps that buffer for the following rows, whose values then arrive
    // in one step while they fit (a longer one is flagged and re-read).
    if (row == 0) {
      ub4 need_bind = 0;
      if (OCIHandleDefineInfo(&s, &need_bind) != OCI_SUCCESS)
        return dvci_error_internal(errhp, "OCIStmtFetch error with OCIHandleDefineInfo");
      if (mysql_stmt_bind_result(s.stmt, s.mysql_res_bind) != 0) {
        DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtFetch error with mysql_stmt_bind_result");
        return exec::stmt_error(errhp, s.stmt);
      }
      if (convert::plan_row(s, errhp, plan) != OCI_SUCCESS ||
          (direct && !direct_columns(s, errhp, plan, straight)))
        return OCI_ERROR;
      in_runs = FetchArray::enabled && direct && array_columns(s, errhp, straight, plan, runs);
    }
    while (in_runs && row < nrows) {
      ub4 got = 0;
      const int rc = fetch_array(row, runs, &got);
      if (rc == -1) {
        in_runs = false;  // nothing was read: this row goes the one-by-one way
        break;
      }
      for (ub4 k = 0; k < got; ++k)
        on_row(row + k);
      row += got;
      if (rc == 0)
        last = OCI_SUCCESS;
      else if (rc == MYSQL_NO_DATA)
        return row_failed ? OCI_ERROR : at_end();
      else if (rc == MYSQL_DATA_TRUNCATED)
        last = convert::stopped_row(errhp, runs.col.data(), runs.n, plan);
      else {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch data, error is %s", mysql_stmt_error(s.stmt));
        return exec::stmt_error(errhp, s.stmt);
      }
      if (last == OCI_ERROR)
        row_failed = true;
      else if (last != OCI_SUCCESS)
        row = nrows;  // a converter's other status ends the call
    }
    if (row >= nrows)
      break;
    straight.point_at(row);
    int rc = fetch_row(row);
    if (rc == MYSQL_NO_DATA) {
      if (row_failed) {
        DVCI_LOG(LOG_LEVEL_DEBUG, "fetch get no data after a failed row, row:%u", row);
        return OCI_ERROR;
      }
      return at_end();
    }
    if (rc == MYSQL_DATA_TRUNCATED) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "truncated orientation=%d, scroll_offset=%d", (int)orientation,
               (int)scroll_offset);
      straight.keep_cut_values();
      sword t = OCIHandleDataTruncated(&s, errhp);
      if (t != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to handle data truncated, status:%d", (int)t);
        return t;
      }
    } else if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to fetch data, error is %s", mysql_stmt_error(s.stmt));
      return exec::stmt_error(errhp, s.stmt);
    }
    on_row(row);
    last = convert::convert_row(s, errhp, row, plan);
    if (last == OCI_ERROR) {
      row_failed = true;
      DVCI_LOG(LOG_LEVEL_ERROR,
               "failed to convert row %u, the rest of the call is still fetched", row);
    } else if (last != OCI_SUCCESS) {
      break;
    }
    if (orientation == OCI_FETCH_LAST)
      break;
  }
  if (row_failed && (last == OCI_SUCCESS || last == OCI_ERROR))
    return OCI_ERROR;
  return last == OCI_ERROR ? OCI_SUCCESS : last;
}

}  // namespace fetch
}  // namespace dvoci

#endif
