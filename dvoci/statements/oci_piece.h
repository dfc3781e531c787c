// Piecewise and callback data of data-at-execute binds and dynamic-fetch
// defines.
//
// Piece codes (piece_type of a bind or define): 0 one piece (taken as the
// last), 1 first, 2 next, 3 last.  Callbacks return OCI_CONTINUE (-24200) to
// go on; anything else fails the call with 24343.
//
// Send sequence (stmt_piece.is_send_piece_data_init): started by the first
// execute of a statement with data-at-execute binds, it lives across the
// executes that return OCI_NEED_DATA (99, error 03129) and resumes at
// (piece_send_cur_iter, piece_send_cur_offset).  The application asks
// OCIStmtGetPieceInfo which bind wants a piece and supplies it with
// OCIStmtSetPieceInfo.  Streamed types travel with mysql_stmt_send_piece_data;
// other types with an in-callback are gathered into per-bind caches
// (DVCIDynamicInfo.sendbuf / indpbuf) and then sent as ordinary bind values,
// and so are the handles and descriptors an in-callback hands out
// (is_reference()).  Every length a callback gives is checked against the
// bind's size before a byte is read (24307).  A failure ends the sequence.
//
// Out-callbacks receive RETURNING INTO rows (oci_returning.cpp) and PL/SQL
// OUT values (oci_plsql_out.cpp) through deliver_out().
#ifndef DVOCI_OCI_PIECE_H
#define DVOCI_OCI_PIECE_H

#include <vector>

#include "mysql.h"
#include "core/oci_handle.h"

extern "C" {

// 1 when the statement has data-at-execute binds (OCI_HTYPE_BIND) or
// dynamic-fetch defines (OCI_HTYPE_DEFINE); 0 otherwise and for other types.
int CheckIsNeedDynamicExec(OCIStmt *stmtp, ub4 type);

// Starts (first call) or resumes the send sequence of a statement.
// Returns: 0 all pieces sent; 99 a piece is wanted (03129 recorded); -1 or
// a failing status (error recorded).  Lock: caller holds the service
// context's mutex (inside OCIStmtExecute).
sword StmtExecuteDynamicSend(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 mode,
                             ub4 iters, ub4 rowoff);

// The send loop of a sequence under way; same results as above.
sword SendPieceData(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                    ub4 mode);

sword OCIStmtGetPieceInfo(OCIStmt *stmtp, OCIError *errhp, void **hndlpp, ub4 *typep,
                          ub1 *in_outp, ub4 *iterp, ub4 *idxp, ub1 *piecep);
sword OCIStmtSetPieceInfo(void *hndlp, ub4 type, OCIError *errhp, const void *bufp, ub4 *alenp,
                          ub1 piece, const void *indp, ub2 *rcodep);

}  // extern "C"

namespace dvoci {
namespace piece {

// True for the types whose values travel in pieces.
bool is_streamed(ub2 dty) noexcept;

// True for the external types whose value a callback hands out as the
// handle or descriptor itself (*bufp: a statement handle for SQLT_RSET, a
// LOB locator, a date/time, interval or rowid descriptor, an object):
// never bytes, and its length (*alenp) is no byte count.  Such a value is
// taken as an ordinary bind's value (what the handle holds), never
// streamed; the pointer must be a live handle or descriptor of a kind the
// type names (22275 for LOB types, else 602).
bool is_reference(ub2 dty) noexcept;

// set_piece_info()
//   OCIStmtSetPieceInfo's work: hands a bind the buffer of its next piece,
//   or a dynamic-fetch define the buffer for its next piece.
//   Returns: 0; -1 (24306 no buffer, 24307 the pieces outgrow the bind's
//   size); -2 for a NULL handle, length pointer or error handle, or a
//   handle not of `type`.
//   Lock: none taken; the handle belongs to a statement whose call is
//   waiting for the piece.
sword set_piece_info(void *hndlp, ub4 type, OCIError *errhp, const void *bufp, ub4 *alenp,
                     ub1 piece, const void *indp, ub2 *rcodep);

// travels_in_pieces(): declared with the bind record (oci_bind_handle.h).

// Ends the send sequence after a failure: the next execute starts anew
// (every data-at-execute bind back at its first piece, the pieces sent
// so far dropped by the client library).
void abandon_send(OCIStmt &s) noexcept;

// OutCell
//   One returned value (a RETURNING column, a PL/SQL OUT column) read
//   whole: describe() sets up the column's result bind before the row is
//   fetched (a fixed-size wire value lands in a scratch of its size, any
//   other is only measured and flagged), read() then takes a flagged
//   value whole at its full length, and value() is the value as
//   deliver_out() and the column converters take it.
struct OutCell {
  int wire = 0;
  size_t fixed = 0;  // the wire type's fixed size, 0 for variable ones
  std::vector<char> scratch;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;

  void describe(MYSQL_BIND &b, int wire_type);
  // After the row's fetch with the binds describe() made: 0, or the
  // client library's failure (on the statement).
  int read(MYSQL_STMT *st, const MYSQL_BIND &b, unsigned int column);
  MYSQL_BIND value() const;
};

// deliver_out()
//   Hands one returned value (a RETURNING INTO row, or a PL/SQL OUT
//   value) to bind b's out-callback, as (iter, index).  `value` is the
//   whole value as the client library holds it (buffer_type the wire
//   type, buffer / length_value the bytes, is_null_value).
//   - A reference type (is_reference()): the callback hands out the
//     handle or descriptor itself, which receives the value (a LOB
//     locator then reads it, a statement handle is the cursor).
//   - Other types: the value is converted into the buffer the callback
//     hands out, *alenp bytes long, and *alenp becomes the length
//     written.  A text or raw value longer than the buffer continues in
//     the next buffer the callback hands out, while `pieces` allows it;
//     otherwise it is cut (return code 1406, indicator the full length,
//     or -2 above 32767).
//   Piece codes: the callback is called with OCI_ONE_PIECE for a value's
//   first buffer and OCI_NEXT_PIECE for each further one (it may answer
//   OCI_ONE_PIECE or OCI_FIRST_PIECE, then OCI_NEXT_PIECE or
//   OCI_LAST_PIECE: the value goes on while any of it is left); when
//   the value is delivered the piece code it was handed (which lives in
//   the bind's callback record) says OCI_ONE_PIECE, or OCI_LAST_PIECE
//   when the value took several buffers.  A NULL value: indicator -1,
//   length 0, OCI_ONE_PIECE.  The return code is set to 0 unless cut.
//   A buffer of no room (NULL, or a length of 0 for a non-reference)
//   receives nothing.
//   Returns: 0; -1 with 24343 when the callback does not return
//   OCI_CONTINUE, or the conversion's or reference check's error.
sword deliver_out(OCIStmt &s, OCIError *errhp, OCIBind &b, ub4 iter, ub4 index,
                  const MYSQL_BIND &value, bool pieces);

}  // namespace piece
}  // namespace dvoci

#endif  // DVOCI_OCI_PIECE_H
