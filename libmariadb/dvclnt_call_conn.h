// libdvclnt: the record the library keeps per connection
// (dvclnt_call_conn.cpp), for the files that read it.
#ifndef DVCLNT_CALL_CONN_H
#define DVCLNT_CALL_CONN_H

#include <map>
#include <string>

#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

#pragma GCC visibility push(hidden)

struct ConnState {
  std::string tag;
  // The routines read on this connection (statement_routine()).
  std::map<std::string, RoutineInfo> routines;
  unsigned long long serial = 1;  // statements run (next_statement())
  // The kept frame: valid while serial == kept_at.
  const void *owner = nullptr;
  CallUndo undo = CallUndo::None;
  unsigned long long kept_at = 0;
};

// The connection's record, made at its first use.
ConnState &state_of(MYSQL *m);
// The routines read on the connection (statement_routine()).
std::map<std::string, RoutineInfo> &connection_routines(MYSQL *m);

#pragma GCC visibility pop

}  // namespace dvclnt

#endif
