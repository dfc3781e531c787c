// Shared inside libdvclnt only.
#ifndef DVCLNT_INTERNAL_H
#define DVCLNT_INTERNAL_H

#include <stdarg.h>

#include <string>

#include "backend/dvb.h"
#include "mysql.h"

namespace dvclnt {

dvb_conn *engine(MYSQL *m);
void clear_own_error(MYSQL *m);
// Records an error of the library's own on the record; returns 1.
int set_own_error(MYSQL *m, unsigned int code, const char *sqlstate, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Copies thread id, status and counts from the engine into the record.
void refresh_state(MYSQL *m);
const char *server_charset_name(const char *name);
// Before the connection carries anything else: the rows of a result still
// coming off it are read into their statement, which goes on delivering
// them from memory.
void settle_connection(MYSQL *m);
// The connection is closing: a statement still reading from it is cut off.
void connection_closing(MYSQL *m);
// Adds a text query to the connection's SQL trace when tracing is on.
void trace_query(MYSQL *m, const char *q, unsigned long length);
// Whether a statement may change data (so needs a transaction first).
bool statement_changes(const char *q, unsigned long length);
// Opens the transaction of an Oracle-compatible session before a change.
int begin_before_change(MYSQL *m, bool changes);
// What begin_before_change() would send, without sending it ("" when
// nothing).
std::string begin_text(MYSQL *m, bool changes);

// The frame of a call (dvclnt_call_undo.cpp; the names and the kept frame
// of a connection: dvclnt_call_conn.cpp): what undoes a CALL or PL/SQL
// block that fails, so that it leaves nothing of its own.
enum class CallUndo : unsigned char { None, ToSavepoint, Whole };
// internal_name()
//   The name of something the library makes in the connection's session
//   (a savepoint, a variable): "dvclnt_", a tag drawn at random for the
//   connection record, "_" and what.  No application names its own things
//   so.
std::string internal_name(MYSQL *m, const char *what);
// next_statement()
//   Something else runs on the connection: the frame kept for the last
//   statement (keep_frame()) can no longer be undone.
void next_statement(MYSQL *m);
// keep_frame()
//   The statement owner ran with frame undo and succeeded, but its caller
//   may still fail it (its OUT values not delivered): the frame stays
//   ready for undo_kept_frame() until next_statement().
void keep_frame(MYSQL *m, const void *owner, CallUndo undo);
// undo_kept_frame()
//   Undoes the work of owner's last execution when its frame is still
//   kept.  0 (also with nothing to undo), or 1 when the rollback failed
//   (the engine's error on the connection).
int undo_kept_frame(MYSQL *m, const void *owner);
// Drops what the library keeps about a connection record being closed.
void forget_connection(MYSQL *m);
// query_text()
//   The text the server is to run for a text query q: comments as the
//   server reads them and, for a PL/SQL block, the block alone (calls in
//   named notation written positionally), held in hold when it differs.
//   0 with q and length set, or 1 with the refusal as the connection's own
//   error (nothing was sent).
int query_text(MYSQL *m, const char *&q, unsigned long &length, std::string &hold);
// comments_for_server()
//   q with a blank after every "--" that opens a comment and is followed
//   by another character (see the server fact at its definition); false,
//   out untouched, when there is none.
bool comments_for_server(const char *q, size_t n, std::string &out);
// Whether q is a CALL or a block (several statements run as one).
bool runs_as_call(const char *q, unsigned long length);
// open_call_frame()
//   Right after begin_before_change() of a statement that is a call (or
//   not: then nothing is done); was_open tells whether a transaction was
//   open before that.  0 with undo set, or 1 with the engine's error on
//   the connection (the savepoint was refused; the call must not run).
int open_call_frame(MYSQL *m, bool was_open, bool call, CallUndo &undo);
// call_frame_savepoint()
//   What open_call_frame() would send, without sending it: the savepoint
//   query ("" when none) and the undo the frame has once it is set.
std::string call_frame_savepoint(MYSQL *m, bool was_open, bool call, CallUndo &undo);
// roll_back_frame()
//   Rolls back as undo says (to the call's savepoint, or the whole
//   transaction).  0, or 1 when the rollback was refused (the engine's
//   error on the connection).
int roll_back_frame(MYSQL *m, CallUndo undo);
// undo_call()
//   After the call failed: rolls back what it did; the call's error (code,
//   state, message) is then the connection's last error.
void undo_call(MYSQL *m, CallUndo undo, unsigned int code, const char *state, const char *msg);
// absent_routine_error()
//   For a call or block q that the server refused with code and msg: when
//   the refusal is the one this server gives a package routine that is not
//   there (see the server fact at its definition) and the dictionary
//   confirms that it is not, true with *text the Oracle-compatible
//   server's compile error (k_block_compile_error) naming it; else false.
bool absent_routine_error(MYSQL *m, const char *q, size_t n, unsigned int code, const char *msg,
                          std::string *text);

}  // namespace dvclnt

#endif
