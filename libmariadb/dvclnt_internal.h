// Shared inside libdvclnt only.
#ifndef DVCLNT_INTERNAL_H
#define DVCLNT_INTERNAL_H

#include <stdarg.h>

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

// The frame of a call (dvclnt_stmt_call.cpp): what undoes a CALL or PL/SQL
// block that fails, so that it leaves nothing of its own.
enum class CallUndo : unsigned char { None, ToSavepoint, Whole };
// Whether q is a CALL or a block (several statements run as one).
bool runs_as_call(const char *q, unsigned long length);
// open_call_frame()
//   Right after begin_before_change() of a statement that is a call (or
//   not: then nothing is done); was_open tells whether a transaction was
//   open before that.  0 with undo set, or 1 with the engine's error on
//   the connection (the savepoint was refused; the call must not run).
int open_call_frame(MYSQL *m, bool was_open, bool call, CallUndo &undo);
// undo_call()
//   After the call failed: rolls back what it did; the call's error (code,
//   state, message) is then the connection's last error.
void undo_call(MYSQL *m, CallUndo undo, unsigned int code, const char *state, const char *msg);

}  // namespace dvclnt

#endif
