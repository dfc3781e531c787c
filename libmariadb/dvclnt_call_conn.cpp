// libdvclnt: what the library keeps per connection: the tag of the names
// it gives what it makes in the session, the routines read, and the frame
// of the last call.
#include <stdio.h>

#include <random>

#include "dvclnt_call_conn.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

// ---- what the library keeps per connection ------------------------------------
//
// Per connection record (MYSQL::names, made at first use, freed with the
// connection): the tag of the names the library gives what it makes in the
// session (so that no application's savepoint or variable is touched, and
// none of the library's is the application's), a count of the statements
// run, and the frame of the last call while its caller may still fail it.
// A connection is used by one thread at a time, so the record needs no
// lock.

ConnState &state_of(MYSQL *m)
{
  if (m->names == nullptr) {
    auto *c = new ConnState;
    std::random_device rd;
    const unsigned long long v = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    char buf[24];
    snprintf(buf, sizeof buf, "%016llx", v);
    c->tag = buf;
    m->names = c;
  }
  return *static_cast<ConnState *>(m->names);
}

std::map<std::string, RoutineInfo> &connection_routines(MYSQL *m) { return state_of(m).routines; }

std::string internal_name(MYSQL *m, const char *what)
{
  return "dvclnt_" + state_of(m).tag + "_" + what;
}

void next_statement(MYSQL *m) { ++state_of(m).serial; }

void keep_frame(MYSQL *m, const void *owner, CallUndo undo)
{
  ConnState &c = state_of(m);
  c.owner = owner;
  c.undo = undo;
  c.kept_at = c.serial;
}

void forget_connection(MYSQL *m)
{
  delete static_cast<ConnState *>(m->names);
  m->names = nullptr;
}

// The error of the connection's last text query.
int connection_err(StmtImpl &s)
{
  dvb_conn *c = engine(s.m());
  return set_err(s, dvb_errno(c) ? dvb_errno(c) : CR_UNKNOWN_ERROR, dvb_sqlstate(c), "%s",
                 dvb_error(c));
}

}  // namespace dvclnt
