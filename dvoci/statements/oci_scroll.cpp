// Scrollable cursors: the scroll loop of the prepare-execute protocol, its
// position routines and the stored-result seek routines.  See oci_scroll.h
// for the target rules.
#include "statements/oci_scroll.h"

#include "mysql.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "statements/oci_fetch_rows.h"
#include "base/oci_log.h"
#include "core/oci_stmt_handle.h"

namespace dvoci {
namespace scroll {
namespace {

constexpr sb4 kNoDataFound = 1403;
constexpr unsigned int kServerCursorExists = 0x40;
constexpr unsigned int kServerLastRowSent = 0x80;

// fetch_row()
//   Fetches array row `row` of the call: from the window when its target
//   lies inside it, else from the server.  A target before the first row
//   is MYSQL_NO_DATA.
int fetch_row(OCIStmt &s, ub4 nrows, sb4 scroll_offset, ub2 orientation, ub4 row)
{
  const ub4 p = CalcScrollOffset(&s, scroll_offset, row) - 1;
  if (orientation == OCI_FETCH_LAST && row == 0)
    return SendCmdToServer(&s, OCI_FETCH_LAST, p, nrows, row);
  if (static_cast<sb4>(p) < 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "fetch get no data fetch_pos=%d", (int)static_cast<sb4>(p));
    return MYSQL_NO_DATA;
  }
  if (s.client_cursor_cache_begin <= p && p <= s.client_cursor_cache_end) {
    MYSQL_STMT *st = s.stmt;
    mysql_stmt_data_seek(st, p - s.client_cursor_cache_begin);
    const unsigned int saved = st->orientation;
    st->orientation = OCI_FETCH_NEXT;
    int rc = mysql_stmt_fetch(st);
    st->orientation = saved;
    return rc;
  }
  return SendCmdToServer(&s, OCI_FETCH_ABSOLUTE, p, nrows, row);
}

// scroll_loop()
//   FetchRowForScrollCursorPsQuery's work; the shape of the other row
//   loops (describe and bind once, fetch, re-read truncated columns,
//   convert; a failed row does not stop the call).
//   Lock: caller holds the statement's mutex.
sword scroll_loop(OCIStmt &s, OCIError *errhp, ub4 nrows, sb4 scroll_offset, ub2 orientation)
{
  return fetch::run_rows(
      s, errhp, nrows, scroll_offset, orientation,
      [&](ub4 row) { return fetch_row(s, nrows, scroll_offset, orientation, row); },
      [&] {
        DVCI_LOG(LOG_LEVEL_DEBUG, "fetch get no data");
        dvci_error_ora(errhp, kNoDataFound, "no data found");
        return static_cast<sword>(OCI_NO_DATA);
      },
      [&](ub4 row) {
        UpdateCurrentPosition(&s, scroll_offset, row);
        UpdateRowCount(&s);
        ++s.rows_fetched;
      });
}

}  // namespace
}  // namespace scroll
}  // namespace dvoci

using namespace dvoci;

/* ---- the scroll loop and its position routines ---------------------------------------- */

extern "C" ub4 CalcScrollOffset(OCIStmt *stmtp, sb4 scroll_offset, ub4 row)
{
  const OCIStmt &s = *stmtp;
  const ub4 off = static_cast<ub4>(scroll_offset);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "CalcScrollOffset curr_position=%d orientation=%d fetch_offset=%d scroll_offset=%d "
           "row_count=%d",
           (int)s.curr_position, (int)s.orientation,
           s.stmt != nullptr ? (int)s.stmt->fetch_offset : 0, (int)scroll_offset,
           (int)s.row_count);
  if (row > 0)
    return s.curr_position + 1;
  switch (s.orientation) {
  case OCI_FETCH_ABSOLUTE:
    return off;
  case OCI_FETCH_RELATIVE:
    return s.curr_position + off;
  case OCI_FETCH_CURRENT:
    return s.curr_position;
  case OCI_FETCH_PRIOR:
    return s.curr_position - 1;
  case OCI_FETCH_FIRST:
    return 1;
  case 0:
  case OCI_FETCH_NEXT:
    return s.curr_position + 1;
  default:  // last, and codes the checks refuse
    return 0;
  }
}

extern "C" void UpdateCurrentPosition(OCIStmt *stmtp, sb4 scroll_offset, ub4 row)
{
  OCIStmt &s = *stmtp;
  const ub4 off = static_cast<ub4>(scroll_offset);
  if (row > 0) {
    s.curr_position += 1;
    return;
  }
  switch (s.orientation) {
  case 0:
  case OCI_FETCH_NEXT:
    s.curr_position += 1;
    break;
  case OCI_FETCH_ABSOLUTE:
    s.curr_position = off;
    break;
  case OCI_FETCH_RELATIVE:
    s.curr_position += off;
    break;
  case OCI_FETCH_PRIOR:
    s.curr_position -= 1;
    break;
  case OCI_FETCH_FIRST:
    s.curr_position = 1;
    break;
  case OCI_FETCH_LAST:
    // The client library reports the position of the last row here.
    s.curr_position = static_cast<ub4>(mysql_stmt_affected_rows(s.stmt));
    break;
  default:  // current, and codes the checks refuse: unchanged
    break;
  }
}

extern "C" void UpdateRowCount(OCIStmt *stmtp)
{
  if (stmtp->curr_position > stmtp->row_count)
    stmtp->row_count = stmtp->curr_position;
}

extern "C" int SendCmdToServer(OCIStmt *stmtp, ub2 orientation, ub4 fetch_pos, ub4 nrows, ub4 row)
{
  OCIStmt &s = *stmtp;
  MYSQL_STMT *st = s.stmt;
  mysql_stmt_set_fetch_position(st, nrows - row + s.prefetch_size, orientation,
                                static_cast<long>(static_cast<ub4>(fetch_pos + 1)));  // last: 0
  int rc = mysql_stmt_fetch_oracle_implicit_cursor(st, 1);
  if (rc == MYSQL_NO_DATA) {
    // Nothing at that position: the client library holds no window there,
    // so no later target may be served from one (past the end is 100).
    s.client_cursor_cache_begin = 0xFFFFFFFFu;
    s.client_cursor_cache_end = 0;
  } else if (rc != 1) {
    s.client_cursor_cache_begin = fetch_pos;
    s.client_cursor_cache_end = fetch_pos + static_cast<ub4>(st->prefetch_rows) - 1;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "server cursor: ret=%d, orientation=%d, fetch_offset=%d, row=%d, nrows=%d, begin=%d, "
           "end=%d",
           rc, (int)orientation, (int)st->fetch_offset, (int)row, (int)nrows,
           (int)s.client_cursor_cache_begin, (int)s.client_cursor_cache_end);
  return rc;
}

extern "C" sword FetchRowForScrollCursorPsQuery(OCIError *errhp, OCIStmt *stmtp, ub4 nrows,
                                                sb4 scroll_offset, ub2 orientation)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function FetchRowForScrollCursorPsQuery  with param stmtp %p  errhp %p  nrows %d ",
           (void *)stmtp, (void *)errhp, (int)nrows);
  return scroll::scroll_loop(*stmtp, errhp, nrows, scroll_offset, orientation);
}

/* ---- stored-result routines ---------------------------------------------------------- */

extern "C" int is_server_cursor_mode(OCIStmt *stmtp)
{
  if (stmtp == nullptr || stmtp->stmt == nullptr)
    return 0;
  return (stmtp->stmt->server_status & (scroll::kServerCursorExists | scroll::kServerLastRowSent))
             ? 1
             : 0;
}

extern "C" int is_auto_adapt_cursor(OCIStmt *stmtp)
{
  if (stmtp == nullptr || stmtp->stmt == nullptr)
    return 0;
  unsigned long type = CURSOR_TYPE_NO_CURSOR;
  mysql_stmt_attr_get(stmtp->stmt, STMT_ATTR_CURSOR_TYPE, &type);
  int r = type == CURSOR_TYPE_READ_ONLY && !stmtp->is_server_cursor_exist ? 1 : 0;
  DVCI_LOG(LOG_LEVEL_DEBUG, "is_auto_adapt_cursor: cursor_type:%lu, result:%d", type, r);
  return r;
}

extern "C" int fetch_data_seek(OCIStmt *stmtp, sb4 scroll_offset, ub4 row)
{
  if (stmtp == nullptr || stmtp->stmt == nullptr)
    return -1;
  OCIStmt &s = *stmtp;
  if (!s.is_store_result) {
    if (is_auto_adapt_cursor(stmtp)) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "auto adapt mode, don't need store result");
    } else if (mysql_stmt_store_result(s.stmt) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "param error in fetch_data_seek");
      return -1;
    }
    s.is_store_result = 1;
  }
  sb8 pos;
  switch (s.orientation) {
  case OCI_FETCH_ABSOLUTE:
    pos = static_cast<sb8>(scroll_offset) + row - 1;
    break;
  case OCI_FETCH_PRIOR:
    if (row == 0)
      pos = s.prior_fetch_pos = s.tmp_fetch_pos - 1;
    else
      pos = static_cast<sb8>(row) + s.prior_fetch_pos;
    break;
  case OCI_FETCH_FIRST:
    pos = row;
    break;
  case OCI_FETCH_LAST:
    pos = static_cast<sb8>(s.total_row_count) - 1;
    break;
  case OCI_FETCH_RELATIVE:
    if (row == 0)
      pos = s.relative_fetch_pos = scroll_offset + s.tmp_fetch_pos;
    else
      pos = static_cast<sb8>(row) + s.relative_fetch_pos;
    break;
  case OCI_FETCH_CURRENT:
    if (row == 0)
      pos = s.curr_fetch_pos = s.tmp_fetch_pos;
    else
      pos = static_cast<sb8>(row) + s.curr_fetch_pos;
    break;
  case 0:
  case OCI_FETCH_NEXT:
    pos = static_cast<sb8>(s.tmp_fetch_pos) + 1;
    break;
  default:
    pos = 0;
    break;
  }
  // A position before the first row reads as the end of the result, never
  // as some other row.
  mysql_stmt_data_seek(s.stmt, static_cast<my_ulonglong>(pos >= 0 ? pos : s.total_row_count));
  if (pos >= 0 && pos < static_cast<sb8>(s.total_row_count))
    s.tmp_fetch_pos = static_cast<sb4>(pos);
  DVCI_LOG(LOG_LEVEL_DEBUG, "orientation:%u, tmp_fetch_pos:%u, fetch_pos:%u, total_row_count:%u",
           (unsigned)s.orientation, (unsigned)s.tmp_fetch_pos, (unsigned)pos,
           (unsigned)s.total_row_count);
  return 0;
}
