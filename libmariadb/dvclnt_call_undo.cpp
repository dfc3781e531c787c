// libdvclnt: the frame of a call: what undoes a CALL or block that fails,
// the error of a call of a package routine that is not there, and the text
// the server is to run for a text query.
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

#include "dvclnt_call_conn.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

// ---- a failed call changes nothing -----------------------------------------------
//
// Server fact: a CALL or a block that fails half-way leaves in the
// transaction what its statements before the failing one did; the
// Oracle-compatible server undoes everything the failed call did and keeps
// the work before it.  So in an Oracle-compatible session a call runs in a
// frame: in a transaction that was open before it, a savepoint is set first
// (one round trip) and a failure rolls back to it; a transaction opened for
// the call is rolled back whole when the call fails (no round trip unless it
// fails).  A single statement needs no frame: the server undoes a failed
// statement itself, the functions it called included.  The frame of a
// call that succeeded is kept until the next statement: its caller may
// still fail the statement (an OUT value it cannot take), and the call's
// work is then undone the same way.

namespace {

// The first word of a statement text, upper case (after blanks and comments).
std::string first_word(const char *q, size_t n)
{
  size_t i = skip_blanks(q, n, 0);
  std::string w;
  while (i < n && isalpha(static_cast<unsigned char>(q[i])))
    w += static_cast<char>(toupper(static_cast<unsigned char>(q[i++])));
  return w;
}

// Rolls back as undo says; what the server answers does not matter (it
// refuses when it already rolled the whole transaction back, a deadlock,
// or the connection is gone: nothing more to undo then).  0, or 1 when the
// rollback was refused.
int roll_back(MYSQL *m, CallUndo undo)
{
  const std::string q = undo == CallUndo::ToSavepoint
                            ? "ROLLBACK TO SAVEPOINT " + internal_name(m, "call")
                            : "ROLLBACK";
  trace(m, "query %s", q.c_str());
  int rc = dvb_query(engine(m), q.c_str(), static_cast<unsigned long>(q.size()));
  if (rc == 0)
    if (dvb_res *r = dvb_store_result(engine(m)))
      dvb_free_result(r);
  refresh_state(m);
  return rc ? 1 : 0;
}

}  // namespace

int roll_back_frame(MYSQL *m, CallUndo undo)
{
  return undo == CallUndo::None ? 0 : roll_back(m, undo);
}

bool runs_as_call(const char *q, unsigned long n)
{
  const std::string w = first_word(q, n);
  return w == "CALL" || w == "BEGIN" || w == "DECLARE";
}

int open_call_frame(MYSQL *m, bool was_open, bool call, CallUndo &undo)
{
  undo = CallUndo::None;
  if (!call || !(m->client_flag & CLIENT_DV_ORACLE_MODE))
    return 0;
  if (!was_open) {
    undo = CallUndo::Whole;
    return 0;
  }
  const std::string q = "SAVEPOINT " + internal_name(m, "call");
  trace(m, "query %s", q.c_str());
  int rc = dvb_query(engine(m), q.c_str(), static_cast<unsigned long>(q.size()));
  refresh_state(m);
  if (rc)
    return 1;
  undo = CallUndo::ToSavepoint;
  return 0;
}

std::string call_frame_savepoint(MYSQL *m, bool was_open, bool call, CallUndo &undo)
{
  undo = CallUndo::None;
  if (!call || !(m->client_flag & CLIENT_DV_ORACLE_MODE))
    return "";
  if (!was_open) {
    undo = CallUndo::Whole;
    return "";
  }
  undo = CallUndo::ToSavepoint;
  return "SAVEPOINT " + internal_name(m, "call");
}

int flush_frame(StmtImpl &s)
{
  if (!s.begin_sql.empty()) {
    const std::string begin = std::move(s.begin_sql);
    s.begin_sql.clear();
    if (run_text(s, begin.c_str()))
      return 1;
  }
  if (s.frame_sql.empty())
    return 0;
  const std::string q = std::move(s.frame_sql);
  s.frame_sql.clear();
  trace(s.m(), "query %s", q.c_str());
  const int rc = dvb_query(engine(s.m()), q.c_str(), static_cast<unsigned long>(q.size()));
  refresh_state(s.m());
  s.frame_refused = rc != 0;
  return rc ? connection_err(s) : 0;
}

void undo_call(MYSQL *m, CallUndo undo, unsigned int code, const char *state, const char *msg)
{
  if (undo == CallUndo::None)
    return;
  const std::string kept_state = state, kept_msg = msg;
  roll_back(m, undo);
  set_own_error(m, code, kept_state.c_str(), "%s", kept_msg.c_str());
}

namespace {

// Server fact: a call of a routine of a package that does not declare it,
// or of a package or schema that does not exist, is refused as if a grant
// were missing: 1370 "execute command denied to user 'u'@'h' for routine
// 'pkg.name'" (a standalone routine that does not exist gets 1305, "does
// not exist").
constexpr unsigned int k_routine_denied = 1370;

// The place of the qualified name whose last part is `last` in q: the
// first name of q ending in ".last" (quoted or not, any case), else 0.
size_t name_place(const char *q, size_t n, const std::string &last)
{
  for (size_t i = 1; i + last.size() <= n; ++i) {
    size_t at = i;
    if (q[at - 1] == '"' || q[at - 1] == '`')
      --at;
    if (at == 0 || q[at - 1] != '.' || strncasecmp(q + i, last.c_str(), last.size()) != 0 ||
        (i + last.size() < n && ident_char(q[i + last.size()])))
      continue;
    while (at > 0 && (ident_char(q[at - 1]) || strchr(".\"`", q[at - 1]) != nullptr))
      --at;
    return at;
  }
  return 0;
}

}  // namespace

bool absent_routine_error(MYSQL *m, const char *q, size_t n, unsigned int code, const char *msg,
                          std::string *text)
{
  static const char kFor[] = " for routine '";
  const char *at = code == k_routine_denied && msg ? strstr(msg, kFor) : nullptr;
  const char *end = at ? strrchr(msg, '\'') : nullptr;
  if (at == nullptr || end == nullptr || end < at + sizeof kFor - 1)
    return false;
  const std::string name(at + sizeof kFor - 1, end);
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t dot = name.find('.', from);
    parts.push_back(name.substr(from, dot - from));
    if (dot == std::string::npos)
      break;
    from = dot + 1;
  }
  if (parts.size() < 2 || parts.size() > 3 ||
      std::any_of(parts.begin(), parts.end(), [](const std::string &p) { return p.empty(); }))
    return false;
  RoutineInfo info;
  if (!routine_modes(m, parts, true, info) || info.known ||
      info.absent == RoutineInfo::Absent::Unknown)
    return false;
  unsigned line = 1, col = 1;
  const size_t place = name_place(q, n, parts.back());
  for (size_t i = 0; i < place; ++i) {
    if (q[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  char head[64];
  snprintf(head, sizeof head, "line %u, column %u:\n", line, col);
  *text = head;
  if (info.absent == RoutineInfo::Absent::Routine)
    *text += "PLS-00302: component '" + parts.back() + "' must be declared";
  else
    *text += "PLS-00201: identifier '" + name + "' must be declared";
  return true;
}

int undo_kept_frame(MYSQL *m, const void *owner)
{
  ConnState &c = state_of(m);
  if (c.owner != owner || c.kept_at != c.serial || c.undo == CallUndo::None)
    return 0;
  const CallUndo undo = c.undo;
  c.undo = CallUndo::None;
  return roll_back(m, undo);
}

int query_text(MYSQL *m, const char *&q, unsigned long &length, std::string &hold)
{
  std::string text;
  if (comments_for_server(q, length, text)) {
    hold.swap(text);
    q = hold.data();
    length = static_cast<unsigned long>(hold.size());
  }
  if (!dvb_is_network(engine(m)))
    return 0;
  BlockPlan plan;
  Refusal err;
  const RoutineModes modes = [m](const std::vector<std::string> &parts, bool procedure,
                                 RoutineInfo &info) {
    return routine_modes(m, parts, procedure, info);
  };
  if (carry_block(q, length, modes, internal_name(m, ""), plan, text, err))
    return set_own_error(m, err.code, err.code == k_block_compile_error ? "42000" : "HY000", "%s",
                         err.msg.c_str());
  if (!text.empty() && (text.size() != length || memcmp(text.data(), q, length) != 0)) {
    hold.swap(text);
    q = hold.data();
    length = static_cast<unsigned long>(hold.size());
  }
  return 0;
}

}  // namespace dvclnt
