// libdvclnt: prepared statements.
//
// The MySQL statement API and its Oracle-mode extensions over the engine's
// prepared statements.  The prepare-execute protocol is carried out with
// the engine's plain prepared statements, read-only server cursors and
// array binding; what the server cannot do (positioned fetches, per-row
// outcomes of an array, OUT-parameter metadata) is done here.
//
// This file: the statement's life, prepare and execute.  Beside it:
// dvclnt_stmt_results.cpp (the results of an execute and the connection's
// reader), dvclnt_stmt_fetch.cpp (row delivery), dvclnt_stmt_array.cpp
// (array executions), dvclnt_stmt_call.cpp (the execution of a CALL, with
// dvclnt_call_carry.cpp, dvclnt_call_routine.cpp, dvclnt_call_conn.cpp and
// dvclnt_call_undo.cpp for its parts) and dvclnt_stmt_trace.cpp (the trace
// of the commands sent); dvclnt_stmt_internal.h holds the statement record
// they share.
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>

#include "dvclnt_complex.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"
#include "dvclnt_xa.h"

namespace dvclnt {

// ---- the SQL text ---------------------------------------------------------

bool ident_char(char c)
{
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

namespace {

// Placeholders (? and :name outside quotes and comments, not :=), the first
// word and a few words that decide how arrays are executed.
void scan_sql(const char *q, size_t n, SqlScan &out)
{
  out = SqlScan();
  size_t i = 0;
  while (i < n) {
    char c = q[i];
    bool closed;
    if (skip_quoted(q, n, i, &i, &closed) || skip_comment(q, n, i, &i, &closed))
      continue;
    if (c == '?') {
      out.occ.push_back("?");
      out.occ_at.push_back(i);
      out.occ_len.push_back(1);
      ++i;
      continue;
    }
    if (c == ':' && i + 1 < n && ident_char(q[i + 1]) && q[i + 1] != '$' && q[i + 1] != '#') {
      size_t j = i + 1;
      while (j < n && ident_char(q[j]))
        ++j;
      std::string name(":");
      for (size_t k = i + 1; k < j; ++k)
        name += static_cast<char>(toupper(static_cast<unsigned char>(q[k])));
      out.occ.push_back(name);
      out.occ_at.push_back(i);
      out.occ_len.push_back(j - i);
      i = j;
      continue;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      std::string w;
      while (j < n && ident_char(q[j]))
        w += static_cast<char>(toupper(static_cast<unsigned char>(q[j++])));
      if (out.verb.empty()) {
        out.verb = w;
        out.verb_end = j;
      }
      out.kw_select |= w == "SELECT";
      out.kw_ignore |= w == "IGNORE";
      out.kw_duplicate |= w == "DUPLICATE";
      out.kw_returning |= w == "RETURNING";
      i = j;
      continue;
    }
    if (isdigit(static_cast<unsigned char>(c))) {
      while (i < n && ident_char(q[i]))
        ++i;
      continue;
    }
    ++i;
  }
}

// server_placeholders()
//   Server fact: a placeholder ":name" whose name the server's parser reads
//   as a word of its own (":key", ":limit", ":read", ":out", ...) is a
//   syntax error (1064), and any other ":name" is the same positional
//   placeholder to it as '?'.  A name is the caller's choice: every
//   ":name" placeholder of q becomes a '?' in out (":NEW." and ":OLD." of
//   a trigger's body stay), and names receives each placeholder as
//   written, as scan_sql() gives it.  false (out untouched) when q has no
//   ":name" placeholder to replace.
bool server_placeholders(const char *q, size_t n, std::string &out, std::vector<std::string> &names)
{
  SqlScan scan;
  scan_sql(q, n, scan);
  std::string text;
  size_t from = 0;
  for (size_t k = 0; k < scan.occ.size(); ++k) {
    const std::string &o = scan.occ[k];
    const size_t end = scan.occ_at[k] + scan.occ_len[k];
    if (o == "?" || ((o == ":NEW" || o == ":OLD") && end < n && q[end] == '.'))
      continue;
    text.append(q + from, scan.occ_at[k] - from);
    text += '?';
    from = end;
  }
  if (from == 0)
    return false;
  text.append(q + from, n - from);
  out.swap(text);
  names = scan.occ;
  return true;
}

}  // namespace

bool is_dml(const std::string &verb)
{
  return verb == "INSERT" || verb == "UPDATE" || verb == "DELETE" || verb == "REPLACE" ||
         verb == "MERGE";
}

// ---- errors -----------------------------------------------------------------

int set_err(StmtImpl &s, unsigned int code, const char *state, const char *fmt, ...)
{
  s.pub->last_errno = code;
  snprintf(s.pub->sqlstate, sizeof s.pub->sqlstate, "%s", state);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s.pub->last_error, sizeof s.pub->last_error, fmt, ap);
  va_end(ap);
  return 1;
}

int set_err(StmtImpl &s, const Err &e)
{
  return set_err(s, e.code, e.state.c_str(), "%s", e.msg.c_str());
}

// The engine's error of the statement, or else of the connection.
Err engine_error(StmtImpl &s)
{
  Err e;
  e.code = dvb_stmt_errno(s.e);
  if (e.code) {
    e.msg = dvb_stmt_error(s.e);
    e.state = dvb_stmt_sqlstate(s.e);
  } else if (dvb_errno(engine(s.m()))) {
    e.code = dvb_errno(engine(s.m()));
    e.msg = dvb_error(engine(s.m()));
    e.state = dvb_sqlstate(engine(s.m()));
  } else {
    e.code = CR_UNKNOWN_ERROR;
    e.msg = "Unknown error";
    e.state = "HY000";
  }
  return e;
}

int engine_err(StmtImpl &s) { return set_err(s, engine_error(s)); }

// ---- parameters and execution ------------------------------------------------------

int run_text(StmtImpl &s, const char *q)
{
  trace(s.m(), "query %s", q);
  clear_own_error(s.m());
  if (dvb_query(engine(s.m()), q, static_cast<unsigned long>(strlen(q)))) {
    Err e;
    e.code = dvb_errno(engine(s.m()));
    e.msg = dvb_error(engine(s.m()));
    e.state = dvb_sqlstate(engine(s.m()));
    refresh_state(s.m());
    return set_err(s, e);
  }
  if (dvb_res *r = dvb_store_result(engine(s.m())))
    dvb_free_result(r);
  refresh_state(s.m());
  return 0;
}

int head_type(const void *record)
{
  int t;
  memcpy(&t, record, sizeof t);
  return t;
}

// complex_pval()
//   An object, collection or PL/SQL table value (top record at top, in the
//   caller's memory) as one value of type MYSQL_TYPE_OBJECT in wire form
//   (dvclnt_complex.h), for an engine that takes such values: the network
//   server does not.  0, or an error number with err.
unsigned int complex_pval(StmtImpl &s, const void *top, PVal &v, std::string &err)
{
  if (dvb_is_network(s.e)) {
    err = "object, collection and PL/SQL table parameters are not supported by this server";
    return CR_UNSUPPORTED_PARAM_TYPE;
  }
  v = PVal();
  v.null = false;
  v.type = MYSQL_TYPE_OBJECT;
  if (!complex::flatten(top, v.s, err)) {
    err = "malformed object or collection: " + err;
    return CR_UNSUPPORTED_PARAM_TYPE;
  }
  v.own = PVal::Own::Str;
  v.point_at_own();
  return 0;
}

namespace {

// True when caller's parameter u of a call or block is an OUT argument
// only (its direction asked for here when not yet known).
bool out_only(StmtImpl &s, unsigned int u)
{
  if (s.block == BlockPlan::Kind::None && s.scan.verb != "CALL")
    return false;
  const std::vector<int> &dir = directions(s);
  return u < dir.size() && dir[u] == DVCLIENT_SP_PARAM_OUT;
}

// The longest value sent in pieces that travels inside the execution
// packet rather than in long-data packets before it.
constexpr size_t k_inline_piece_bytes = 16384;

// The caller's values of one execution, one per caller's parameter.
int single_values(StmtImpl &s, std::vector<PVal> &vals)
{
  vals.assign(s.user_params, PVal());
  for (unsigned int i = 0; i < s.user_params; ++i) {
    MYSQL_BIND &b = s.params[i];
    auto ld = s.long_data.find(i);
    if (b.piece_data_used || ld != s.long_data.end()) {
      PVal &v = vals[i];
      v.null = ld != s.long_data.end() && ld->second.null;
      v.type = v.null ? MYSQL_TYPE_NULL
                      : (pieces_binary(b.buffer_type) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING);
      // A short value goes with the execution itself; a long one ahead of
      // it, in long-data packets.
      if (!v.null && ld != s.long_data.end() && ld->second.data.size() <= k_inline_piece_bytes) {
        v.s = ld->second.data;
        v.len = static_cast<unsigned long>(v.s.size());
        v.own = PVal::Own::Str;
        v.point_at_own();
        continue;
      }
      v.long_data = !v.null;
      continue;
    }
    bool null = b.is_null && *b.is_null;
    unsigned long len = b.length ? *b.length : b.buffer_length;
    std::string msg;
    unsigned int code;
    if (b.buffer_type == MYSQL_TYPE_OBJECT && !null && b.buffer &&
        (b.buffer_length == 0 || b.buffer_length >= sizeof(st_mysql_complex_bind_header)) &&
        (head_type(b.buffer) == MYSQL_TYPE_OBJECT || head_type(b.buffer) == MYSQL_TYPE_PLARRAY))
      code = complex_pval(s, b.buffer, vals[i], msg);
    else
      code = make_pval(b.buffer_type, b.buffer, len, b.is_unsigned != 0, null, vals[i], msg);
    if (code && out_only(s, i)) {
      // What an OUT-only bind holds need not be a value: the routine never
      // reads it, and it goes as NULL.
      vals[i].reset();
      continue;
    }
    if (code)
      return set_err(s, code, "HY000", "Parameter %u: %s", i, msg.c_str());
  }
  return 0;
}

}  // namespace

int set_array_size(StmtImpl &s, unsigned int n)
{
  if ((n != 0) == s.engine_array && n == 0)
    return 0;
  if (dvb_stmt_set_array_size(s.e, n))
    return engine_err(s);
  s.engine_array = n != 0;
  return 0;
}

// Whether an execution binds a non-empty text: only such a value can size
// a text parameter of a prepared CALL (see run_single()).  A value sent in
// pieces is a text or bytes, and sizes the argument it stands for as well.
bool binds_text(StmtImpl &s, const std::vector<PVal> &vals)
{
  for (unsigned long u = 0; u < s.user_params && u < vals.size(); ++u) {
    if (vals[u].null)
      continue;
    if (vals[u].long_data) {
      auto ld = s.long_data.find(static_cast<unsigned int>(u));
      if (ld != s.long_data.end() && !ld->second.data.empty())
        return true;
    } else if (vals[u].type == MYSQL_TYPE_STRING && vals[u].len > 0) {
      return true;
    }
  }
  return false;
}

// bind_and_send()
//   Binds one execution's values to the engine's parameters (each caller's
//   parameter at every occurrence it stands for) and sends long values.
int bind_and_send(StmtImpl &s, std::vector<PVal> &vals)
{
  if (s.engine_params == 0)
    return 0;
  if (set_array_size(s, 0))
    return 1;
  std::vector<dvb_bind> eb(s.engine_params);
  s.param_nulls.assign(s.engine_params, 0);  // read by the engine at execute
  for (unsigned long j = 0; j < s.engine_params; ++j)
    pval_bind(vals[s.occ_map[j]], eb[j], s.param_nulls[j]);
  if (dvb_stmt_bind_param(s.e, eb.data(), static_cast<unsigned int>(s.engine_params)))
    return engine_err(s);
  for (unsigned long j = 0; j < s.engine_params; ++j) {
    unsigned int u = s.occ_map[j];
    if (!vals[u].long_data)
      continue;
    auto ld = s.long_data.find(u);
    const std::string empty;
    const std::string &data = ld != s.long_data.end() ? ld->second.data : empty;
    const size_t chunk = 1u << 20;
    size_t off = 0;
    do {
      size_t n = std::min(chunk, data.size() - off);
      if (dvb_stmt_send_long_data(s.e, static_cast<unsigned int>(j), data.data() + off,
                                  static_cast<unsigned long>(n)))
        return engine_err(s);
      off += n;
    } while (off < data.size());
  }
  return 0;
}

int set_cursor(StmtImpl &s, bool on, unsigned long prefetch)
{
  if (on == s.engine_cursor && (!on || prefetch == s.applied_prefetch))
    return 0;
  if (dvb_stmt_set_cursor(s.e, on ? 1 : 0, prefetch))
    return engine_err(s);
  s.engine_cursor = on;
  s.applied_prefetch = prefetch;
  return 0;
}

namespace {

// run_single()
//   One execution.  A query's rows stream off the connection as they are
//   fetched, unless the query is scrollable (a read-only cursor type, or the
//   scrollable mode) or exact-fetch on the prepare-execute protocol (read
//   whole: positions and the count need it); the rows of a DML statement
//   and every other result are read whole too.
//   Exact fetch fails with 1403 for no row and 1422 for more than count
//   rows, the rows staying readable.

// The type a block's local variable takes for a value bound as a caller's
// parameter of buffer type t: numbers, dates and timestamps keep what they
// are (an integer's text has no fraction digits, a decimal keeps 30 of
// them), texts and bytes have no length limit.
const char *local_type_of_bound(int t)
{
  switch (t) {
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24:
  case MYSQL_TYPE_YEAR: return "DECIMAL(65,0)";
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT: return "DECIMAL(65,30)";
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE: return "DOUBLE";
  case MYSQL_TYPE_DATE:
  case MYSQL_TYPE_NEWDATE:
  case MYSQL_TYPE_DATETIME: return "DATETIME";
  case MYSQL_TYPE_TIMESTAMP:
  case MYSQL_TYPE_TIMESTAMP2:
  case MYSQL_TYPE_DATETIME2:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE: return "DATETIME(6)";
  case MYSQL_TYPE_DV_RAW:
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_TINY_BLOB:
  case MYSQL_TYPE_MEDIUM_BLOB:
  case MYSQL_TYPE_LONG_BLOB:
  case MYSQL_TYPE_BLOB:
  case MYSQL_TYPE_BIT: return "LONGBLOB";
  default: return "LONGTEXT";
  }
}

}  // namespace

// retype_block()
//   The local variables of a Body block that stand for no routine argument
//   of a known type take the type of the value bound for them (a NULL
//   keeps the one they have), so that a date, timestamp or number comes
//   back as one; the statement is prepared again when a type changed.
//   bound: the caller's buffer type of each parameter (also given with a
//   NULL value; MYSQL_TYPE_NULL: not known).  0, or 1 with the error.
int retype_block(StmtImpl &s, const std::vector<int> &bound)
{
  BlockPlan &p = s.plan;
  std::vector<std::string> types = p.types;
  for (size_t k = 0; k < p.targets.size() + p.hoisted.size(); ++k) {
    const bool target = k < p.targets.size();
    const unsigned int u = target ? p.targets[k] : p.hoisted[k - p.targets.size()];
    if ((!target || p.src_type[k].empty()) && u < bound.size() && bound[u] != MYSQL_TYPE_NULL)
      types[k] = local_type_of_bound(bound[u]);
  }
  if (types == p.types)
    return 0;
  const std::string text = body_text(p, types);
  if (tracing())
    trace(s.m(), "prepare %s", text.c_str());
  if (dvb_stmt_prepare(s.e, text.c_str(), static_cast<unsigned long>(text.size())))
    return engine_err(s);
  if (dvb_stmt_param_count(s.e) != s.engine_params)
    return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                   "The block's placeholders could not be matched to its bind variables");
  p.types = types;
  s.sql = text;
  return 0;
}

namespace {

// The server's error for a function with an OUT or IN OUT parameter
// called from a query.
constexpr unsigned int k_out_argument_in_query = 4187;
// The server's error for a call with another number of arguments than
// its routine takes (raised before anything of the routine runs).
constexpr unsigned int k_wrong_argument_count = 1318;

}  // namespace

bool settle_assignments(StmtImpl &s)
{
  if (s.block != BlockPlan::Kind::Assign || !s.plan.unsure || !s.results.empty())
    return false;
  s.plan.unsure = false;
  const RoutineModes modes = [&s](const std::vector<std::string> &parts, bool procedure,
                                  RoutineInfo &info) {
    return statement_routine(s, parts, procedure, info);
  };
  BlockPlan plan;
  std::string carried, positional;
  std::vector<std::string> written;
  Refusal refused;
  if (carry_block(s.block_src.data(), s.block_src.size(), modes, internal_name(s.m(), ""), plan,
                  carried, refused, true) ||
      plan.kind != BlockPlan::Kind::Body || plan.names != s.names)
    return false;
  const std::string &text =
      server_placeholders(plan.text.data(), plan.text.size(), positional, written) ? positional
                                                                                   : plan.text;
  trace(s.m(), "prepare %s", text.c_str());
  if (dvb_stmt_prepare(s.e, text.c_str(), static_cast<unsigned long>(text.size())) ||
      dvb_stmt_param_count(s.e) != plan.occ.size()) {
    // The query as it was.
    trace(s.m(), "prepare %s", s.sql.c_str());
    dvb_stmt_prepare(s.e, s.sql.c_str(), static_cast<unsigned long>(s.sql.size()));
    return false;
  }
  s.sql = text;
  scan_sql(text.data(), text.size(), s.scan);
  if (!written.empty())
    s.scan.occ = written;
  s.engine_params = static_cast<unsigned long>(plan.occ.size());
  s.occ_map = plan.occ;
  s.param_dirs.clear();
  s.occ_dirs.clear();
  s.occ_args.clear();
  drop_carry(s);
  s.block = plan.kind;
  s.plan = std::move(plan);
  s.block_src.clear();
  return true;
}

namespace {

struct FrameAnswers {
  StmtImpl *s;
  int frame = -1;  // the savepoint's place in the flight
  bool refused = false;
};

void frame_answer(void *ctx, unsigned int i, int failed, dvb_res *)
{
  FrameAnswers &a = *static_cast<FrameAnswers *>(ctx);
  if (failed && static_cast<int>(i) == a.frame)
    a.refused = true;
}

// execute_framed()
//   Executes the engine statement; a pending START TRANSACTION (begin_sql)
//   and frame savepoint (frame_sql) go in the same flight, before it.
//   Should the server refuse the savepoint (it does not in an open
//   transaction while the connection lives), the execution stands without
//   a frame.  0, or 1 with the error.
int execute_framed(StmtImpl &s)
{
  if (s.frame_sql.empty() && s.begin_sql.empty()) {
    trace(s.m(), "execute");
    return dvb_stmt_execute(s.e) ? engine_err(s) : 0;
  }
  FrameAnswers a{&s};
  std::vector<const char *> qs;
  std::vector<unsigned long> lens;
  for (const std::string *q : {&s.begin_sql, &s.frame_sql}) {
    if (q->empty())
      continue;
    if (q == &s.frame_sql)
      a.frame = static_cast<int>(qs.size());
    qs.push_back(q->c_str());
    lens.push_back(static_cast<unsigned long>(q->size()));
    trace(s.m(), "query %s", q->c_str());
  }
  trace(s.m(), "execute");
  const int rc = dvb_pipeline(engine(s.m()), qs.data(), lens.data(),
                              static_cast<unsigned int>(qs.size()), s.e, frame_answer, &a);
  if (rc == -1) {
    if (flush_frame(s))
      return 1;
    trace(s.m(), "execute");
    return dvb_stmt_execute(s.e) ? engine_err(s) : 0;
  }
  s.frame_refused = a.refused;
  s.frame_sql.clear();
  s.begin_sql.clear();
  refresh_state(s.m());
  if (rc == 2)
    return connection_err(s);
  return rc ? engine_err(s) : 0;
}

int do_prepare(StmtImpl &s, const char *q, unsigned long length);

}  // namespace

// replan()
//   Prepares the statement again from the caller's text (its routines
//   changed), keeping what the caller bound.
int replan(StmtImpl &s)
{
  const std::string text = s.given_sql;
  std::vector<MYSQL_BIND> params = s.params;
  const bool bound = s.params_bound;
  const unsigned long user_params = s.user_params;
  MYSQL_BIND *results = s.user_binds;
  const unsigned int n_results = s.n_user_binds;
  const bool pieces = s.piece_binds;
  std::map<unsigned int, PieceIn> long_data = s.long_data;
  std::vector<int> handed = s.dirs_handed;
  trace(s.m(), "the routines named changed since the prepare: prepare again");
  const int rc = do_prepare(s, text.data(), static_cast<unsigned long>(text.size()));
  // Refused now (the routine takes other arguments, say), the statement
  // is prepared again at its next execution, with what the caller bound.
  s.replan_pending = rc != 0 || s.user_params != user_params;
  if (rc)
    s.user_params = user_params;
  else if (s.user_params != user_params)
    return set_err(s, CR_NO_PREPARE_STMT, "HY000",
                   "The statement's routines changed: it must be prepared again");
  s.params = std::move(params);
  s.params_bound = bound;
  s.user_binds = results;
  s.n_user_binds = n_results;
  s.piece_binds = pieces;
  s.long_data = std::move(long_data);
  s.dirs_handed = std::move(handed);
  return rc;
}

int call_row(StmtImpl &s, std::vector<PVal> &vals, const std::string &savepoint)
{
  for (unsigned int attempt = 0;; ++attempt) {
    s.frame_sql = "SAVEPOINT " + savepoint;
    bool changed = false;
    const int rc = run_call(s, vals, &changed);
    s.frame_sql.clear();
    if (rc || !changed)
      return rc;
    if (attempt >= 2 || s.frame_refused)
      return set_err(s, CR_NO_PREPARE_STMT, "HY000",
                     "The routine called was replaced while the call ran: execute it again");
    if (run_text(s, ("ROLLBACK TO SAVEPOINT " + savepoint).c_str()))
      return 1;
    forget_routines(s);
    if (replan(s))
      return 1;
  }
}

namespace {

int run_single(StmtImpl &s, bool v2, unsigned long count, unsigned long mode);

// call_again()
//   A call whose routine proved not to be the one read (run_call()): its
//   frame is undone, the statement prepared again from the routine as it
//   is, and the call run again.  0, or 1 with the error.
int call_again(StmtImpl &s, bool v2, unsigned long count, unsigned long mode)
{
  const CallUndo undo = s.frame_refused ? CallUndo::None : s.frame_undo;
  if (s.reruns >= 2 || undo == CallUndo::None) {
    forget_routines(s);
    s.routines.clear();
    return set_err(s, CR_NO_PREPARE_STMT, "HY000",
                   "The routine called was replaced while the call ran: execute it again");
  }
  ++s.reruns;
  if (roll_back_frame(s.m(), undo))
    return connection_err(s);
  forget_routines(s);
  if (replan(s))
    return 1;
  s.begin_sql = begin_text(s.m(), s.changes);
  CallUndo again;
  s.frame_sql = call_frame_savepoint(s.m(), undo == CallUndo::ToSavepoint, true, again);
  return run_single(s, v2, count, mode);
}

// Whether the OUT row of a CALL just run directly (its server statement
// fresh) is the one the directions as read expect: one column per OUT or
// IN OUT argument, named as the routine names it.
bool out_row_as_read(StmtImpl &s)
{
  if (s.param_dirs.size() != s.user_params || s.occ_dirs.size() != s.engine_params)
    return true;  // not read: nothing to compare with
  std::vector<std::string> want;
  for (unsigned long j = 0; j < s.engine_params; ++j) {
    if (s.occ_dirs[j] < 0)
      return true;
    if (s.occ_dirs[j] == DVCLIENT_SP_PARAM_OUT || s.occ_dirs[j] == DVCLIENT_SP_PARAM_INOUT)
      want.push_back(j < s.occ_args.size() ? s.occ_args[j].name : std::string());
  }
  const auto out = std::find_if(s.results.begin(), s.results.end(),
                                [](const Result &r) { return r.out_params; });
  if (out == s.results.end())
    return want.empty();
  if (out->meta.size() != want.size())
    return false;
  for (size_t k = 0; k < want.size(); ++k)
    if (!want[k].empty() && strcasecmp(want[k].c_str(), out->meta.fields[k].name) != 0)
      return false;
  return true;
}

int run_single(StmtImpl &s, bool v2, unsigned long count, unsigned long mode)
{
  std::vector<PVal> vals;
  if (single_values(s, vals))
    return 1;
  if (s.block == BlockPlan::Kind::Body) {
    std::vector<int> bound(s.user_params);
    for (unsigned long u = 0; u < s.user_params; ++u)
      bound[u] = s.params[u].buffer_type;
    if (flush_frame(s) || retype_block(s, bound))
      return 1;
  }
  // A CALL runs as prepared only on a fresh server statement and with no
  // text bound (a prepared CALL sizes a text argument without a length by
  // the value bound to it); else with its OUT and IN OUT arguments in user
  // variables (run_call()).
  const bool call = s.scan.verb == "CALL" && dvb_is_network(s.e) && s.xa_call == xa::Call::None;
  if (call) {
    if (s.executed || s.spent || binds_text(s, vals)) {
      bool changed = false;
      if (run_call(s, vals, &changed))
        return 1;
      return changed ? call_again(s, v2, count, mode) : 0;
    }
  }
  if (bind_and_send(s, vals))
    return 1;
  const bool pieces = !s.long_data.empty();
  s.long_data.clear();
  bool query = s.prep_meta.size() > 0;
  bool exact = v2 && query && (mode & DV_EXEC_EXACT_FETCH);
  bool scrollable = s.cursor_type == CURSOR_TYPE_READ_ONLY || (v2 && (mode & DV_EXEC_SCROLLABLE));
  bool stream = query && !exact && !scrollable && !is_dml(s.scan.verb);
  if (set_cursor(s, false, 1))
    return 1;
  if (v2 && query)
    s.pub->prefetch_rows = count ? count : 1;
  // Server fact: a query refuses a function with an OUT or IN OUT
  // parameter (4187) before anything of the function runs, when it is
  // executed or as its row is sent: the block then runs as a block.
  auto as_block = [&]() {
    if (pieces || s.block != BlockPlan::Kind::Assign || !s.plan.unsure ||
        dvb_stmt_errno(s.e) != k_out_argument_in_query)
      return false;
    drop_results(s);
    clear_err(s);
    return settle_assignments(s);
  };
  if (execute_framed(s)) {
    if (call) {
      s.spent = true;
      engine_err(s);
      if ((dvb_stmt_errno(s.e) == k_wrong_argument_count && s.param_dirs.size() == s.user_params) ||
          routine_replaced_since(s)) {
        drop_results(s);
        clear_err(s);
        return call_again(s, v2, count, mode);
      }
    }
    if (as_block())
      return run_single(s, v2, count, mode);
    return 1;
  }
  if (stream && dvb_stmt_field_count(s.e) > 0) {
    Result r;
    r.src = Result::Src::Engine;
    r.wire = true;
    r.forward = true;
    if (dvb_res *md = dvb_stmt_result_metadata(s.e)) {
      meta_from_engine(md, r.meta);
      dvb_free_result(md);
    }
    s.results.push_back(std::move(r));
    claim_connection(s);
  } else if (collect_results(s) || (call && !out_row_as_read(s)) || order_call_out(s)) {
    if (call) {
      s.spent = true;
      if (s.pub->last_errno == 0) {
        // The OUT row is not the one the routine as read gives.
        drop_results(s);
        return call_again(s, v2, count, mode);
      }
    }
    if (as_block())
      return run_single(s, v2, count, mode);
    return 1;
  }
  if (call &&
      std::any_of(s.results.begin(), s.results.end(), [](const Result &r) { return r.out_params; }))
    s.spent = true;
  if (s.block == BlockPlan::Kind::Assign)
    s.plan.unsure = false;  // the query took every function it calls
  Result *r = s.cur();
  s.returning = is_dml(s.scan.verb) && r && r->has_rows() && !r->out_params;
  publish(s, affected_of(s));
  if (exact && r && r->has_rows()) {
    if (r->num_rows == 0)
      return set_err(s, 1403, "02000", "no data found");
    if (r->num_rows > count)
      return set_err(s, 1422, "HY000", "exact fetch returns more than requested number of rows");
  }
  return 0;
}

// run_xa()
//   Executes a statement prepared with a package text (dvclnt_xa.h): the
//   XA statements go out as text queries, and the XA code (or the XID
//   array of a recovery) becomes the statement's one-row result.
int run_xa(StmtImpl &s)
{
  xa::Reply rep;
  xa::run(s.m(), s.xa_call, s.params.data(), static_cast<unsigned long>(s.params.size()), rep);
  if (rep.err)
    return set_err(s, rep.err, rep.err_state.c_str(), "%s", rep.err_msg.c_str());
  Result r;
  r.src = Result::Src::Local;
  r.meta = s.prep_meta;
  LocalRow row;
  row.null.assign(1, 0);
  if (s.xa_call == xa::Call::Recover) {
    row.v.push_back(std::move(rep.blob));
  } else {
    long long code = rep.code;
    row.v.emplace_back(reinterpret_cast<const char *>(&code), 8);
  }
  r.rows.push_back(std::move(row));
  r.num_rows = 1;
  s.results.push_back(std::move(r));
  publish(s, 0);
  return 0;
}

bool array_requested(StmtImpl &s)
{
  if (!(s.array_bind & STMT_ARRAY_BIND_ON) || s.user_params == 0)
    return false;
  for (const MYSQL_BIND &b : s.params)
    if (b.buffer_type == MYSQL_TYPE_OBJECT && b.buffer &&
        static_cast<const st_mysql_complex_bind_header *>(b.buffer)->buffer_type ==
            MYSQL_TYPE_ARRAY)
      return true;
  return false;
}

}  // namespace

// check_routines()
//   Before an execution (or before the directions are handed out for it)
//   of a block the server runs as a block or a query (a CALL, and a block
//   run as one, find a routine replaced from what they return, see
//   run_call()): the routines its plan was made from are asked for again,
//   in one flight with the pending frame savepoint (frame_sql) when there
//   is one, unless they were just read; when one changed, the statement
//   is prepared again from them, as the Oracle-compatible server compiles
//   a block again.  Without the check (`needed` false) nothing is sent.
//   0, or 1 with the error.
int check_routines(StmtImpl &s, bool needed)
{
  s.routines_prechecked = false;
  if (!s.prepared || !dvb_is_network(s.e) || s.xa_call != xa::Call::None || s.scan.verb == "CALL")
    return 0;
  if (!needed || s.routines.empty() || s.routines_fresh) {
    s.routines_fresh = false;
    return 0;
  }
  if (!s.begin_sql.empty()) {
    const std::string begin = std::move(s.begin_sql);
    s.begin_sql.clear();
    if (run_text(s, begin.c_str()))
      return 1;
  }
  bool changed = false;
  const std::string first = s.frame_sql;
  if (routines_current(s, first, &changed))
    return 1;
  s.frame_sql.clear();
  s.routines_fresh = false;
  if (changed) {
    if (replan(s))
      return 1;
    s.routines_fresh = false;
  }
  return 0;
}

namespace {

int do_execute(StmtImpl &s, bool v2, unsigned long count, unsigned long mode)
{
  clear_err(s);
  clear_own_error(s.m());
  drop_results(s);
  settle_for(s);
  s.pub->affected_rows = 0;
  unsigned int ext = s.ext_flags;
  s.ext_flags = 0;
  if (!s.prepared && s.replan_pending && replan(s))
    return 1;
  if (!s.prepared)
    return set_err(s, CR_NO_PREPARE_STMT, "HY000", "Statement not prepared");
  if (s.user_params > 0 && !s.params_bound)
    return set_err(s, CR_PARAMS_NOT_BOUND, "07002",
                   "No data supplied for parameters in prepared statement");
  next_statement(s.m());
  const bool was_open = s.m()->server_status & SERVER_STATUS_IN_TRANS;
  // A call runs in a frame that undoes it should it fail, here or in its
  // caller (keep_frame()).  An array execution keeps the rows before a
  // failing one: its frame is undone only by its caller.
  CallUndo undo;
  const bool call = dvb_is_network(s.e) && s.xa_call == xa::Call::None &&
                    (s.block != BlockPlan::Kind::None ||
                     runs_as_call(s.sql.data(), static_cast<unsigned long>(s.sql.size())));
  // A call's START TRANSACTION and savepoint go in one flight with the
  // execution (or with the check of the routines a block names).
  s.begin_sql.clear();
  if (call)
    s.begin_sql = begin_text(s.m(), s.changes);
  else if (begin_before_change(s.m(), s.changes))
    return engine_err(s);
  s.frame_sql = call_frame_savepoint(s.m(), was_open, call, undo);
  s.frame_undo = undo;
  s.frame_refused = false;
  s.reruns = 0;
  s.after_v2_execute = false;
  if (check_routines(s, !s.routines_prechecked)) {
    s.frame_sql.clear();
    return 1;
  }
  int rc;
  bool single = false;
  if (s.xa_call != xa::Call::None) {
    rc = flush_frame(s) ? 1 : run_xa(s);
  } else if (array_requested(s)) {
    s.ext_flags = ext;
    rc = flush_frame(s) ? 1 : run_array(s, v2, count);
    s.ext_flags = 0;
  } else {
    single = true;
    rc = run_single(s, v2, count, mode);
    std::string absent;
    if (rc && call &&
        absent_routine_error(s.m(), s.written.data(), s.written.size(), s.pub->last_errno,
                             s.pub->last_error, &absent))
      set_err(s, k_block_compile_error, "42000", "%s", absent.c_str());
  }
  // A frame whose savepoint was not sent (the execution failed before) or
  // was refused has nothing to roll back to.
  if (!s.frame_sql.empty() || s.frame_refused)
    undo = CallUndo::None;
  s.frame_sql.clear();
  s.begin_sql.clear();
  if (rc && single)
    undo_call(s.m(), undo, s.pub->last_errno, s.pub->sqlstate, s.pub->last_error);
  s.after_v2_execute = v2;
  s.routines_fresh = false;
  s.executed = true;
  if (rc == 0 && undo != CallUndo::None)
    keep_frame(s.m(), &s, undo);
  if (rc && s.results.empty())
    publish(s, 0);
  return rc;
}

// prepare_xa()
//   A package text is described here and not sent (dvclnt_xa.h).
int prepare_xa(StmtImpl &s, xa::Call c, const char *q, unsigned long length)
{
  s.xa_call = c;
  s.sql.assign(q, length);
  scan_sql(q, length, s.scan);
  s.engine_params = 0;
  s.occ_map.clear();
  s.names.assign(xa::param_count(c), "?");
  s.param_dirs.clear();
  drop_carry(s);
  s.user_params = static_cast<unsigned long>(s.names.size());
  if (c == xa::Call::Recover)
    s.prep_meta.add("X", MYSQL_TYPE_OBJECT, Kind::Binary, 0);
  else
    s.prep_meta.add("RESULT", MYSQL_TYPE_LONG, Kind::Int, 11);
  s.prepared = true;
  s.pub->param_count = s.user_params;
  s.pub->field_count = static_cast<unsigned int>(s.prep_meta.size());
  return 0;
}

// read_again()
//   A prepare that failed on routines the connection had read before: they
//   are forgotten (they may have changed since) and true is returned, so
//   that the prepare runs once more with them read anew.
bool read_again(StmtImpl &s)
{
  if (!s.routines_kept)
    return false;
  s.routines_kept = false;
  forget_routines(s);
  return true;
}

int prepare_again(StmtImpl &s)
{
  const std::string text = s.given_sql;
  return do_prepare(s, text.data(), static_cast<unsigned long>(text.size()));
}

int do_prepare(StmtImpl &s, const char *q, unsigned long length)
{
  clear_err(s);
  if (q == nullptr)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "Statement text is NULL");
  s.written.assign(q, length);
  clear_own_error(s.m());
  drop_results(s);
  settle_for(s);
  s.prepared = false;
  s.params.clear();
  s.params_bound = false;
  s.long_data.clear();
  s.prep_meta = Meta();
  s.user_binds = nullptr;
  s.n_user_binds = 0;
  s.piece_binds = false;
  s.pub->param_count = 0;
  s.pub->field_count = 0;
  s.xa_call = xa::Call::None;
  s.given_sql.assign(q, length);
  // The XA package texts are answered by the layer itself; look for them
  // before the block carry-over, which would refuse the recovery block.
  xa::Call xc = xa::recognise(q, length);
  if (xc != xa::Call::None) {
    s.block = BlockPlan::Kind::None;
    s.changes = false;
    if (tracing())
      trace(s.m(), "prepare %.*s", static_cast<int>(length), q);
    return prepare_xa(s, xc, q, length);
  }
  BlockPlan plan;
  std::string readable, carried, quoted;
  if (comments_for_server(q, length, readable)) {
    q = readable.data();
    length = static_cast<unsigned long>(readable.size());
  }
  const bool changes = statement_changes(q, length);
  // Only the network server needs blocks carried over to what it runs.
  // The routines a statement names are asked about once in its prepare
  // (statement_routine()).
  s.routines.clear();
  s.routines_fresh = false;
  s.routines_kept = false;
  s.executed = false;
  s.spent = false;
  s.dirs_handed.clear();
  s.routines_prechecked = false;
  s.after_v2_execute = false;
  const RoutineModes modes = [&s](const std::vector<std::string> &parts, bool procedure,
                                  RoutineInfo &info) {
    return statement_routine(s, parts, procedure, info);
  };
  Refusal refused;
  if (dvb_is_network(s.e) &&
      carry_block(q, length, modes, internal_name(s.m(), ""), plan, carried, refused)) {
    if (read_again(s))
      return prepare_again(s);
    return set_err(s, refused.code, refused.code == k_block_compile_error ? "42000" : "HY000", "%s",
                   refused.msg.c_str());
  }
  std::string unsure_src;
  if (plan.kind == BlockPlan::Kind::Assign && plan.unsure)
    unsure_src.assign(q, length);
  if (!carried.empty()) {
    q = carried.data();
    length = static_cast<unsigned long>(carried.size());
  }
  if (plan.kind != BlockPlan::Kind::None) {
    q = plan.text.data();
    length = static_cast<unsigned long>(plan.text.size());
  }
  if (dvb_is_network(s.e) && quote_call_name(q, length, quoted)) {
    q = quoted.data();
    length = static_cast<unsigned long>(quoted.size());
  }
  std::string positional;
  std::vector<std::string> written;  // each placeholder as the caller wrote it
  if (dvb_is_network(s.e) && server_placeholders(q, length, positional, written)) {
    q = positional.data();
    length = static_cast<unsigned long>(positional.size());
  }
  s.block = plan.kind;
  s.changes = changes;
  if (tracing())
    trace(s.m(), "prepare %.*s", static_cast<int>(length), q);
  if (dvb_stmt_prepare(s.e, q, length)) {
    if (read_again(s))
      return prepare_again(s);
    // A routine the server checks at prepare (a function of the block).
    std::string absent;
    if (dvb_is_network(s.e) &&
        runs_as_call(s.written.data(), static_cast<unsigned long>(s.written.size())) &&
        absent_routine_error(s.m(), s.written.data(), s.written.size(), dvb_stmt_errno(s.e),
                             dvb_stmt_error(s.e), &absent))
      return set_err(s, k_block_compile_error, "42000", "%s", absent.c_str());
    return engine_err(s);
  }
  s.sql.assign(q, length);
  scan_sql(q, length, s.scan);
  if (!written.empty())
    s.scan.occ = written;
  s.engine_params = dvb_stmt_param_count(s.e);
  s.occ_map.assign(s.engine_params, 0);
  s.names.clear();
  s.param_dirs.clear();
  s.occ_dirs.clear();
  s.occ_args.clear();
  drop_carry(s);
  s.plan = BlockPlan();
  s.block_src.clear();
  if (plan.kind == BlockPlan::Kind::Assign || plan.kind == BlockPlan::Kind::Body) {
    // The block's own placeholders, its targets among them.
    if (plan.occ.size() != s.engine_params)
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                     "The block's placeholders could not be matched to its bind variables");
    s.names = plan.names;
    s.occ_map = plan.occ;
    s.plan = std::move(plan);
    s.block_src.swap(unsure_src);
  } else if (plan.kind == BlockPlan::Kind::Call && s.scan.occ.size() == s.engine_params) {
    // The call's placeholders, by name (a '?' by its place among the
    // '?'), to the parameters of the block as the caller wrote it.
    s.names = plan.names;
    size_t marks = 0;
    for (size_t k = 0; k < s.scan.occ.size(); ++k) {
      const std::string &o = s.scan.occ[k];
      size_t u = 0, seen = 0;
      for (; u < s.names.size(); ++u)
        if (s.names[u] == o && (o != "?" || seen++ == marks))
          break;
      if (o == "?")
        ++marks;
      if (u == s.names.size())
        s.names.push_back(o);
      s.occ_map[k] = static_cast<unsigned int>(u);
    }
  } else if (std::any_of(s.scan.occ.begin(), s.scan.occ.end(),
                         [](const std::string &o) { return o != "?"; }) &&
             s.scan.occ.size() == s.engine_params) {
    // A name repeated takes one value for all its places.
    std::unordered_map<std::string, unsigned int> index;
    for (size_t k = 0; k < s.scan.occ.size(); ++k) {
      const std::string &o = s.scan.occ[k];
      auto it = o == "?" ? index.end() : index.find(o);
      unsigned int u;
      if (it != index.end()) {
        u = it->second;
      } else {
        u = static_cast<unsigned int>(s.names.size());
        s.names.push_back(o);
        if (o != "?")
          index.emplace(o, u);
      }
      s.occ_map[k] = u;
    }
  } else {
    for (unsigned long j = 0; j < s.engine_params; ++j) {
      s.occ_map[j] = static_cast<unsigned int>(j);
      s.names.push_back(s.scan.occ.size() == s.engine_params ? s.scan.occ[j] : "?");
    }
  }
  s.user_params = static_cast<unsigned long>(s.names.size());
  s.dml_meta = Meta();
  // A block shows no result columns, whatever the server runs for it.
  if (s.block == BlockPlan::Kind::None && dvb_stmt_field_count(s.e) > 0) {
    // A DML that returns rows is no query: it runs without cursor and its
    // rows are the RETURNING result of its execution.
    if (dvb_res *md = dvb_stmt_result_metadata(s.e)) {
      meta_from_engine(md, is_dml(s.scan.verb) ? s.dml_meta : s.prep_meta);
      dvb_free_result(md);
    }
  }
  s.prepared = true;
  // What the prepare read may change before the statement runs: its first
  // execution checks it too.
  s.routines_fresh = false;
  s.pub->param_count = s.user_params;
  // A DML counts the columns it returns, as the Oracle-compatible server
  // reports them at prepare.
  s.pub->field_count = static_cast<unsigned int>(s.prep_meta.size() + s.dml_meta.size());
  return 0;
}

}  // namespace

}  // namespace dvclnt

using namespace dvclnt;

// ---- exported calls ---------------------------------------------------------------

extern "C" {

MYSQL_STMT *mysql_stmt_init(MYSQL *mysql)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return nullptr;
  MYSQL_STMT *p = static_cast<MYSQL_STMT *>(calloc(1, sizeof(MYSQL_STMT)));
  StmtImpl *s = p ? new (std::nothrow) StmtImpl : nullptr;
  dvb_stmt *e = s ? dvb_stmt_init(engine(mysql)) : nullptr;
  if (e == nullptr) {
    delete s;
    free(p);
    set_own_error(mysql, CR_OUT_OF_MEMORY, "HY000", "Out of memory making a statement");
    return nullptr;
  }
  s->pub = p;
  s->e = e;
  p->impl = s;
  p->mysql = mysql;
  s->next = static_cast<StmtImpl *>(mysql->stmts);
  if (s->next != nullptr)
    s->next->prev = s;
  mysql->stmts = s;
  p->prefetch_rows = 1;
  memcpy(p->sqlstate, "00000", 6);
  return p;
}

int mysql_stmt_prepare(MYSQL_STMT *stmt, const char *query, unsigned long length)
{
  StmtImpl *s = impl(stmt);
  if (s != nullptr)
    s->replan_pending = false;
  return s ? do_prepare(*s, query, length) : 1;
}

int mysql_stmt_prepare_v2(MYSQL_STMT *stmt, const char *query, unsigned long length,
                          prepare_extend_args_t *extension)
{
  (void)extension;  // the library counts distinct placeholder names itself
  StmtImpl *s = impl(stmt);
  if (s != nullptr)
    s->replan_pending = false;
  return s ? do_prepare(*s, query, length) : 1;
}

unsigned long mysql_stmt_param_count(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s && s->prepared ? s->user_params : 0;
}

unsigned int mysql_stmt_field_count(MYSQL_STMT *stmt) { return stmt ? stmt->field_count : 0; }

my_bool mysql_stmt_bind_param(MYSQL_STMT *stmt, MYSQL_BIND *bind)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (!s->prepared && s->replan_pending && replan(*s))
    return 1;
  if (!s->prepared)
    return static_cast<my_bool>(set_err(*s, CR_NO_PREPARE_STMT, "HY000", "Statement not prepared"));
  if (s->user_params > 0 && bind == nullptr)
    return static_cast<my_bool>(set_err(*s, CR_PARAMS_NOT_BOUND, "07002",
                                        "No data supplied for parameters in prepared statement"));
  s->params.assign(bind, bind + s->user_params);
  s->params_bound = true;
  return 0;
}

int mysql_stmt_execute(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s ? do_execute(*s, false, 0, 0) : 1;
}

int mysql_stmt_execute_v2(MYSQL_STMT *stmt, const char *query, unsigned long length,
                          unsigned long count, unsigned long mode, void *extension)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  if (!s->prepared && !s->replan_pending && do_prepare(*s, query, length))
    return 1;
  bool describe = (mode & DV_EXEC_DESCRIBE_ONLY) ||
                  (extension && *static_cast<const unsigned long *>(extension) == 1);
  if (describe) {
    // The prepare already described the statement.
    clear_err(*s);
    drop_results(*s);
    s->ext_flags = 0;
    publish(*s, 0);
    return 0;
  }
  return do_execute(*s, true, count, mode);
}

void stmt_pre_exe_req_ext_flag_set(MYSQL_STMT *stmt, unsigned int flag)
{
  if (StmtImpl *s = impl(stmt))
    s->ext_flags |= flag;
}

my_bool is_returning_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s && s->returning && s->cur() && s->cur()->has_rows() ? 1 : 0;
}

my_bool is_pl_out_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s && s->cur() && s->cur()->out_params ? 1 : 0;
}

my_bool mysql_stmt_attr_set(MYSQL_STMT *stmt, enum enum_stmt_attr_type attr, const void *value)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (value == nullptr)
    return static_cast<my_bool>(set_err(*s, CR_UNKNOWN_ERROR, "HY000", "Attribute value is NULL"));
  switch (attr) {
  case STMT_ATTR_UPDATE_MAX_LENGTH:
    return 0;
  case STMT_ATTR_CURSOR_TYPE: {
    unsigned long v = *static_cast<const unsigned long *>(value);
    if (v != CURSOR_TYPE_NO_CURSOR && v != CURSOR_TYPE_READ_ONLY)
      return static_cast<my_bool>(
          set_err(*s, CR_NOT_IMPLEMENTED, "HY000", "This feature is not implemented or disabled"));
    s->cursor_type = v;
    return 0;
  }
  case STMT_ATTR_PREFETCH_ROWS: {
    unsigned long v = *static_cast<const unsigned long *>(value);
    stmt->prefetch_rows = v ? v : 1;
    return 0;
  }
  case STMT_ATTR_ARRAY_BIND: {
    unsigned long long v = *static_cast<const unsigned long long *>(value);
    const unsigned long long known =
        STMT_ARRAY_BIND_ON | STMT_ARRAY_BIND_BATCH_ERRORS | STMT_ARRAY_BIND_ROW_RESULTS;
    if ((v & ~known) || (v && !(v & STMT_ARRAY_BIND_ON)))
      return static_cast<my_bool>(
          set_err(*s, CR_NOT_IMPLEMENTED, "HY000", "Array binding flags %llu are not known", v));
    s->array_bind = v;
    return 0;
  }
  }
  return static_cast<my_bool>(set_err(*s, CR_NOT_IMPLEMENTED, "HY000",
                                      "Statement attribute %d is not supported",
                                      static_cast<int>(attr)));
}

my_bool mysql_stmt_attr_get(MYSQL_STMT *stmt, enum enum_stmt_attr_type attr, void *value)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr || value == nullptr)
    return 1;
  switch (attr) {
  case STMT_ATTR_UPDATE_MAX_LENGTH:
    *static_cast<my_bool *>(value) = 0;
    return 0;
  case STMT_ATTR_CURSOR_TYPE:
    *static_cast<unsigned long *>(value) = s->cursor_type;
    return 0;
  case STMT_ATTR_PREFETCH_ROWS:
    *static_cast<unsigned long *>(value) = stmt->prefetch_rows;
    return 0;
  case STMT_ATTR_ARRAY_BIND:
    *static_cast<unsigned long long *>(value) = s->array_bind;
    return 0;
  }
  return static_cast<my_bool>(set_err(*s, CR_NOT_IMPLEMENTED, "HY000",
                                      "Statement attribute %d is not supported",
                                      static_cast<int>(attr)));
}

my_bool mysql_stmt_send_long_data(MYSQL_STMT *stmt, unsigned int param_number, const char *data,
                                  unsigned long length)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (!s->prepared || param_number >= s->user_params)
    return static_cast<my_bool>(
        set_err(*s, CR_INVALID_PARAMETER_NO, "HY000", "Invalid parameter number %u", param_number));
  if (length && data)
    s->long_data[param_number].data.append(data, length);
  else
    s->long_data[param_number];
  return 0;
}

int mysql_stmt_send_piece_data(MYSQL_STMT *stmt, unsigned int param_number, const char *data,
                               unsigned long length, unsigned char piece, my_bool is_null)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (!s->prepared || param_number >= s->user_params)
    return set_err(*s, CR_INVALID_PARAMETER_NO, "HY000", "Invalid parameter number %u",
                   param_number);
  if (piece > 3)
    return set_err(*s, CR_UNKNOWN_ERROR, "HY000", "Piece code %u is not known", piece);
  PieceIn &in = s->long_data[param_number];
  if (in.ended) {
    // A piece after a whole value begins the next row's (an array
    // execution sends one value per row, in order).
    in.earlier.push_back(PieceValue{std::move(in.data), in.null});
    in.data.clear();
    in.null = false;
  } else if (piece == 0 || piece == 1) {
    in.data.clear();
    in.null = false;
  }
  if (is_null) {
    in.null = true;
    in.data.clear();
  } else if (data && length) {
    in.data.append(data, length);
  }
  in.ended = piece == 0 || piece == 3;
  return 0;
}

my_bool mysql_stmt_reset(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  s->long_data.clear();
  drop_results(*s);
  settle_for(*s);
  stmt->field_count = static_cast<unsigned int>(s->prep_meta.size());
  stmt->has_added_user_fields = 0;
  if (s->prepared && s->xa_call == xa::Call::None && dvb_stmt_reset(s->e))
    return static_cast<my_bool>(engine_err(*s));
  return 0;
}

my_bool mysql_stmt_close(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  // Closing sends a command: a result of its own still streaming is
  // dropped, another statement's is taken into memory.
  if (!s->results.empty() && s->results.front().wire)
    discard_rest(*s);
  settle_for(*s);
  if (MYSQL *m = s->live()) {
    if (s->prev != nullptr)
      s->prev->next = s->next;
    else
      m->stmts = s->next;
    if (s->next != nullptr)
      s->next->prev = s->prev;
  }
  drop_carry(*s);
  dvb_stmt_close(s->e);
  delete s;
  free(stmt);
  return 0;
}

unsigned int mysql_stmt_errno(MYSQL_STMT *stmt) { return stmt ? stmt->last_errno : 0; }
const char *mysql_stmt_error(MYSQL_STMT *stmt) { return stmt ? stmt->last_error : ""; }
const char *mysql_stmt_sqlstate(MYSQL_STMT *stmt) { return stmt ? stmt->sqlstate : "00000"; }

// ---- transactions -------------------------------------------------------------------

static my_bool run_conn_text(MYSQL *mysql, const char *q)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return 1;
  settle_connection(mysql);
  clear_own_error(mysql);
  next_statement(mysql);
  trace(mysql, "query %s", q);
  int rc = dvb_query(engine(mysql), q, static_cast<unsigned long>(strlen(q)));
  if (rc == 0)
    if (dvb_res *r = dvb_store_result(engine(mysql)))
      dvb_free_result(r);
  refresh_state(mysql);
  return rc ? 1 : 0;
}

my_bool mysql_commit(MYSQL *mysql) { return run_conn_text(mysql, "COMMIT"); }
my_bool mysql_rollback(MYSQL *mysql) { return run_conn_text(mysql, "ROLLBACK"); }

my_bool mysql_autocommit(MYSQL *mysql, my_bool on)
{
  return run_conn_text(mysql, on ? "SET autocommit = 1" : "SET autocommit = 0");
}

}  // extern "C"
