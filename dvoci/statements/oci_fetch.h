// Query execution and the fetch driver.
//
// OCIStmtExecuteForSelect runs a prepared query on the server: it sends the
// bind values of iteration 0, executes with a prefetch row count (the
// prepare-execute protocol, rows on a server cursor) or executes and stores
// the whole result in the client library (plain prepared statements),
// applies the exact-fetch rule and commit-on-success, and records the row
// counts.  OCIStmtFetch2 / OCIStmtFetch are the application's fetch calls;
// both end in StmtFetchInternal, which the execute dispatcher also calls
// after an execute with iterations.
//
// StmtFetchInternal checks the fetch (OCIStmtFetch2 checks it once, then
// takes the same road past the check), allocates the result bind array once
// per result, and runs one of the row loops:
//   server-cursor loop  prepare-execute protocol, scrollable statements on
//                       the plain protocol, and dynamic-fetch defines on
//                       both (FetchFromServerRowForPsQuery, then the
//                       piecewise read over the rows it fetched)
//   stored-result loop  plain protocol (FetchFromClientRowForPsQuery)
// Each loop fetches one row at a time through the client library, re-reads
// the columns it reports truncated (the two-step copy of variable-length
// values) and converts every column into array row `row` of the defines.
//
// Multi-row rule: a row whose conversion fails (a bad value, a truncated
// column, a NULL without indicator) does not stop the call: the remaining
// rows are delivered and the call returns -1 at its end with the last
// row error recorded.  That holds also when the end of data follows such a
// row in the same call: the row error is returned, not OCI_NO_DATA (the
// next call reports the end of data).
//
// Lock order, one for every path: the service context's mutex, then the
// statement's.  OCIStmtExecute holds the service context's mutex and calls
// in here; StmtFetchInternal takes the statement's mutex.  OCIStmtFetch2
// first takes the mutex of the service context whose connection the
// statement was executed on, then calls StmtFetchInternal.  Threaded
// environments only.
#ifndef OCI_FETCH_H
#define OCI_FETCH_H

#include "mysql.h"
#include "core/oci_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// OCIStmtExecuteForSelect()
//   The query branch of the execute dispatcher, once the statement is
//   prepared on the server.  Data-at-execute binds are sent first
//   (StmtExecuteDynamicSend: callbacks, or pieces the application
//   supplies).  rowoff is only logged.
//   Returns: 0; 99 while a piece is wanted (03129); -1 (recorded on
//   errhp); for an exact fetch the result of the rows it fetched (100 at
//   no row, -1 with 01422 when more rows than iters exist).
//   Lock: caller holds the service context's mutex (threaded).
sword OCIStmtExecuteForSelect(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 mode,
                              ub4 iters, ub4 rowoff);

// StmtFetchInternal()
//   Fetches up to nrows rows of the statement's current result into its
//   defines (array rows 0..nrows-1); nrows 0 closes the cursor.
//   Returns: 0, 100 (end of data, 01403), -1 (recorded on errhp), -2.
//   Lock: takes the statement's mutex (threaded); a caller may hold the
//   service context's mutex, never the statement's.
sword StmtFetchInternal(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                        sb4 scroll_offset, ub4 mode);

// Piecewise reads of dynamic-fetch defines (oci_piece_read.cpp).
// StmtExecuteDynamicRead()
//   Runs (or resumes) the read sequence over the rows the fetch got.
//   Returns: the row fetch's status at its end; 99 (03130) while a define
//   without callback waits for a buffer; 100 (01403); -1 (recorded).
//   Lock: caller holds the statement's mutex.
sword StmtExecuteDynamicRead(OCIError *errhp, OCIStmt *stmtp, ub4 nrows, sb4 scroll_offset,
                             ub2 orientation);
sword ReadPieceData(OCIStmt *stmtp, OCIError *errhp, sb4 scroll_offset, ub2 orientation);

// REF cursors (oci_cursor.cpp).
// DVOCIStmtRetargetCursor()
//   Makes stmtp stand for the cursor cursor_id on connection mysql: every
//   trace of its previous result goes (metadata, copied columns, result
//   bind array, counters); id 0 makes it an empty cursor and also closes
//   its client statement.  The server is not asked.
void DVOCIStmtRetargetCursor(OCIStmt *stmtp, MYSQL *mysql, ub4 cursor_id);
// GetCursorMetadata()
//   Opens the statement's cursor on a new client statement of its
//   connection, asking for nrows rows ahead, and loads its columns.
//   Returns: 0 (also for a cursor without columns, left unopened); -1
//   (602 "fail to stmt init", the client's error, 602 "sys_refcursor
//   GetNewFields").
sword GetCursorMetadata(OCIStmt *stmtp, OCIError *errhp, ub4 nrows);

// CheckFetchParams()
//   The checks every fetch starts with; clears rows_fetched.
//   Returns: 0; -2 for a NULL or mistyped statement or error handle; -1
//   for an unknown orientation, a mode other than 0, or a scroll
//   orientation on a statement not executed scrollable.
sword CheckFetchParams(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                       sb4 scroll_offset, ub4 mode);

// 1 for the scroll orientations current, first, last, prior, absolute and
// relative; 0 for next, 0 and anything else.
int is_support_scroll_orientation(ub2 orientation);

// FetchFromServerRowForPsQuery()
//   The server-cursor loop.  prefetch_flag 1 asks the server, before each
//   row, for the rows still wanted plus the statement's prefetch count;
//   0 asks for nrows.
//   Returns: as StmtFetchInternal.
//   Lock: caller holds the statement's mutex.
sword FetchFromServerRowForPsQuery(OCIError *errhp, OCIStmt *stmtp, ub4 nrows, sb4 scroll_offset,
                                   ub2 orientation, int prefetch_flag);

// FetchFromClientRowForPsQuery()
//   The stored-result loop (the whole result is held by the client
//   library).
//   Returns: as StmtFetchInternal.
//   Lock: caller holds the statement's mutex.
sword FetchFromClientRowForPsQuery(OCIError *errhp, OCIStmt *stmtp, ub4 nrows, sb4 scroll_offset,
                                   ub2 orientation);

#ifdef __cplusplus
}

struct OCIDefineVarInfo;

namespace dvoci {
namespace fetch {

// for_select()
//   The work of the exported helper OCIStmtExecuteForSelect (declared
//   above), which the library's own code calls by this name.
sword for_select(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 mode, ub4 iters,
                 ub4 rowoff);

}  // namespace fetch

namespace piece {

// keep_locator_rows()
//   Keeps the wire value of array row `row` for every locator define of
//   the statement (the current row of the result binds), until the read
//   sequence fills the row's locator.  Row 0 starts a fetch call's rows
//   anew.  A value that cannot be kept (short memory) is reported when its
//   locator is filled.
//   Lock: caller holds the statement's mutex.
void keep_locator_rows(OCIStmt &s, ub4 row) noexcept;

}  // namespace piece
}  // namespace dvoci
#endif

#endif
