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
// (DVCIDynamicInfo.sendbuf / indpbuf) and then sent as ordinary bind values.
#ifndef DVOCI_OCI_PIECE_H
#define DVOCI_OCI_PIECE_H

#include "oci_handle.h"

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

}  // namespace piece
}  // namespace dvoci

#endif  // DVOCI_OCI_PIECE_H
