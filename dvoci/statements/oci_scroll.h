// Scrollable cursors on the prepare-execute protocol, and the stored-result
// seek routines.
//
// A statement executed with OCI_STMT_SCROLLABLE_READONLY keeps its cursor
// position itself (curr_position, 1-based, 0 before the first row).  Each
// fetch computes its target row from the orientation, reads it from the
// window of rows the client library holds (client_cursor_cache_begin ..
// client_cursor_cache_end, 0-based) without a round trip when it can, and
// otherwise asks the server for an absolute fetch (or the last row), which
// refills the window with the rows the call still wants plus prefetch_size.
//
// Target of the first row of a call (rows after it: curr_position + 1):
//   next / 0   curr_position + 1      first     1
//   current    curr_position          last      the server's last row
//   prior      curr_position - 1      absolute  scroll_offset
//   relative   curr_position + scroll_offset
// A target before the first row, or one the server does not have, is the
// end of data (01403, OCI_NO_DATA).
#ifndef OCI_SCROLL_H
#define OCI_SCROLL_H

#include "core/oci_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// FetchRowForScrollCursorPsQuery()
//   The scroll loop: up to nrows rows from the target of the orientation on,
//   into array rows 0..; a fetch of the last row delivers one row.
//   Returns: 0; 100 (01403 recorded every time); -1 when a row failed or a
//   fetch failed (the window stays as it was); a re-read's or converter's
//   other status.
//   Lock: caller holds the statement's mutex.
sword FetchRowForScrollCursorPsQuery(OCIError *errhp, OCIStmt *stmtp, ub4 nrows,
                                     sb4 scroll_offset, ub2 orientation);

// 1-based target position of array row `row` of the running fetch
// (unsigned 32-bit arithmetic: before the first row reads as 0 or wraps).
ub4 CalcScrollOffset(OCIStmt *stmtp, sb4 scroll_offset, ub4 row);
// curr_position after array row `row` was delivered.
void UpdateCurrentPosition(OCIStmt *stmtp, sb4 scroll_offset, ub4 row);
// row_count = the larger of row_count and curr_position.
void UpdateRowCount(OCIStmt *stmtp);
// Server fetch of 0-based fetch_pos with `orientation`, asking the rows the
// call still wants plus prefetch_size; moves the window unless the client
// library reports an error (1).  Returns the client library's result.
int SendCmdToServer(OCIStmt *stmtp, ub2 orientation, ub4 fetch_pos, ub4 nrows, ub4 row);

// Stored-result routines (not used by the fetch paths).
// 1 when the client statement's server status says a cursor exists (0x40)
// or the last row was sent (0x80).
int is_server_cursor_mode(OCIStmt *stmtp);
// 1 when the client statement's cursor type is read-only and the server
// reported no cursor.
int is_auto_adapt_cursor(OCIStmt *stmtp);
// Stores the result when needed and seeks it to the row the orientation
// names.  Returns 0, or -1 when the result cannot be stored.
int fetch_data_seek(OCIStmt *stmtp, sb4 scroll_offset, ub4 row);

#ifdef __cplusplus
}
#endif

#endif
