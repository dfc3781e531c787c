// libdvclnt: the execution of a CALL, and the statement calls about a
// call's parameters and results (their metadata, the undo of its frame,
// the rows its procedure sent, its OUT values kept).  Beside it:
// dvclnt_call_carry.cpp (a CALL executed again as one block with its
// arguments in user variables), dvclnt_call_routine.cpp (the argument
// modes of routines, and the directions of a statement's parameters),
// dvclnt_call_conn.cpp (what the library keeps per connection) and
// dvclnt_call_undo.cpp (the frame that undoes a failed call).
#include <string.h>

#include <algorithm>
#include <map>

#include "dvclnt_call_carry.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

namespace {

// The server's error for a call with another number of arguments than
// its routine takes (raised before anything of the routine runs).
constexpr unsigned int k_wrong_argument_count = 1318;

// Whether each engine parameter belongs to a later caller's parameter than
// the one before it: the OUT row is then in the caller's order already.
bool in_caller_order(const std::vector<unsigned int> &params)
{
  for (size_t k = 1; k < params.size(); ++k)
    if (params[k - 1] >= params[k])
      return false;
  return true;
}

// out_in_caller_order()
//   Server fact: a CALL's OUT row holds its OUT and IN OUT arguments that
//   are placeholders in the routine's order of arguments.  The caller
//   reads one value per OUT parameter of its own, in the order of its
//   parameters: a call in named notation (carried over to positional)
//   passes them in another order, and a bind passed as two OUT arguments
//   is one value (the last one's).  cols: the caller's parameter of each
//   column of r.  0, or 1 with the error.
int out_in_caller_order(StmtImpl &s, Result &r, const std::vector<unsigned int> &cols)
{
  if (in_caller_order(cols) || cols.size() != r.meta.size())
    return 0;
  if (r.src == Result::Src::Engine) {
    if (engine_rows_to_local(s, r))
      return 1;
    dvb_stmt_free_result(s.e);
  }
  if (r.held.count() != 0)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values of the call did not come back");
  std::map<unsigned int, size_t> last;  // each caller's parameter's column
  for (size_t k = 0; k < cols.size(); ++k)
    last[cols[k]] = k;
  Meta meta;
  for (const auto &p : last) {
    meta.fields.push_back(r.meta.fields[p.second]);
    MYSQL_FIELD &f = meta.fields.back();
    for (char **t : {&f.name, &f.org_name, &f.table, &f.org_table, &f.db, &f.catalog, &f.def,
                     &f.type_name, &f.owner_name})
      *t = *t ? meta.keep(*t, strlen(*t)) : nullptr;
    meta.cols.push_back(r.meta.cols[p.second]);
  }
  for (size_t i = 0; i < r.rows.size(); ++i) {
    LocalRow row;
    std::vector<char> kept;
    for (const auto &p : last) {
      row.v.push_back(std::move(r.rows[i].v[p.second]));
      row.null.push_back(r.rows[i].null[p.second]);
      if (i < r.kept.size())
        kept.push_back(r.kept[i][p.second]);
    }
    r.rows[i] = std::move(row);
    if (i < r.kept.size())
      r.kept[i] = std::move(kept);
  }
  r.meta = std::move(meta);
  return 0;
}

}  // namespace

int order_call_out(StmtImpl &s)
{
  if (s.scan.verb != "CALL" || in_caller_order(s.occ_map))
    return 0;
  auto out = std::find_if(s.results.begin(), s.results.end(),
                          [](const Result &r) { return r.out_params; });
  if (out == s.results.end())
    return 0;
  // Every result is read: the connection is free for a dictionary query.
  directions(s);
  std::vector<unsigned int> cols;
  for (size_t j = 0; j < s.occ_dirs.size() && j < s.occ_map.size(); ++j)
    if (s.occ_dirs[j] == DVCLIENT_SP_PARAM_OUT || s.occ_dirs[j] == DVCLIENT_SP_PARAM_INOUT)
      cols.push_back(s.occ_map[j]);
  return out_in_caller_order(s, *out, cols);
}

namespace {

// read_block()
//   Reads every result of the block just executed (its engine statement is
//   s.e): the rows a procedure sent go to s.implicit, each OK outcome is
//   kept in s.results, and the block's own SELECT, its last row set, goes
//   to got (one row, read off the wire into cells of their values' size).
//   0, or 1 (the engine's error on the statement).
int read_block(StmtImpl &s, Result &got)
{
  for (;;) {
    if (dvb_stmt_field_count(s.e) > 0) {
      Result r;
      r.src = Result::Src::Local;
      if (dvb_res *md = dvb_stmt_result_metadata(s.e)) {
        meta_from_engine(md, r.meta);
        dvb_free_result(md);
      }
      WireRows rows;
      unsigned long taken = 0;
      int rc = -1;
      if (held_as_wire(r.meta))
        while ((rc = dvb_stmt_take_rows(s.e, 16, &WireRows::take, &rows, &taken)) == 0) {
        }
      if (rc == 1)
        return 1;
      if (rc == -1) {  // columns the wire form does not give, or an engine without it
        if (dvb_stmt_store_result(s.e))
          return 1;
        r.src = Result::Src::Engine;
        if (engine_rows_to_local(s, r))
          return 1;
        dvb_stmt_free_result(s.e);
      } else {
        const unsigned char *p;
        unsigned long len;
        // Cells with room for the values copied out of the row.
        std::vector<Cell> cells(r.meta.size());
        for (size_t k = 0; k < cells.size(); ++k)
          cells[k].buf.resize(std::max<unsigned long>(kind_fixed_size(r.meta.cols[k].kind), 8));
        while (rows.next(&p, &len)) {
          if (!view_wire_row(r.meta, p, len, cells))
            return set_err(s, CR_UNKNOWN_ERROR, "HY000", "A row of the call could not be read");
          LocalRow line;
          for (const Cell &c : cells) {
            line.null.push_back(c.vnull ? 1 : 0);
            line.v.emplace_back(c.vnull ? std::string() : std::string(c.vptr, c.vlen));
          }
          r.rows.push_back(std::move(line));
        }
      }
      r.num_rows = r.rows.size();
      if (got.has_rows())
        s.implicit.push_back(std::move(got));
      got = std::move(r);
    } else {
      push_engine_ok(s);
    }
    if (!dvb_stmt_more_results(s.e))
      return 0;
    const int rc = dvb_stmt_next_result(s.e);
    if (rc > 0)
      return 1;
    if (rc < 0)
      return 0;
  }
}

}  // namespace

// run_call()
//   See the comment at the head of dvclnt_call_carry.cpp.  The flight:
//   the pending START TRANSACTION (begin_sql), then the block with the
//   frame's savepoint (frame_sql) in it.  A call whose routine's modes are not
//   known executes the statement as prepared (its server statement
//   prepared anew first when it may not run again).
int run_call(StmtImpl &s, std::vector<PVal> &vals, bool *changed)
{
  *changed = false;
  directions(s);
  const bool vars = call_vars(s) > 0;
  dvb_stmt *block = nullptr;
  if (vars) {
    block = carry_block(s, s.frame_sql);
    if (block == nullptr)
      return 1;
    CarrySwap on(s, block);
    if (bind_and_send(s, vals))
      return 1;
  } else {
    if (s.spent) {
      trace(s.m(), "prepare %s", s.sql.c_str());
      if (dvb_stmt_prepare(s.e, s.sql.c_str(), static_cast<unsigned long>(s.sql.size())) ||
          dvb_stmt_param_count(s.e) != s.engine_params)
        return engine_err(s);
      s.spent = false;
    }
    if (bind_and_send(s, vals))
      return 1;
  }
  s.long_data.clear();

  // The flight.
  std::vector<const char *> qs;
  std::vector<unsigned long> lens;
  int frame_at = -1;
  for (const std::string *q : {&s.begin_sql, &s.frame_sql}) {
    if (q->empty() || (vars && q == &s.frame_sql))
      continue;
    if (q == &s.frame_sql)
      frame_at = static_cast<int>(qs.size());
    qs.push_back(q->c_str());
    lens.push_back(static_cast<unsigned long>(q->size()));
    trace(s.m(), "query %s", q->c_str());
  }
  trace(s.m(), "execute");
  struct Answers {
    int frame_at;
    bool frame_refused = false, begin_refused = false;
  } ans{frame_at};
  auto answer = [](void *ctx, unsigned int i, int failed, dvb_res *) {
    Answers &a = *static_cast<Answers *>(ctx);
    if (failed && static_cast<int>(i) == a.frame_at)
      a.frame_refused = true;
    else if (failed)
      a.begin_refused = true;
  };
  dvb_stmt *exec = vars ? block : s.e;
  int rc;
  if (qs.empty()) {
    rc = dvb_stmt_execute(exec) ? 1 : 0;
  } else {
    rc = dvb_pipeline(engine(s.m()), qs.data(), lens.data(), static_cast<unsigned int>(qs.size()),
                      exec, answer, &ans);
  }
  s.begin_sql.clear();
  s.frame_sql.clear();
  s.frame_refused = ans.frame_refused;
  if (rc == 2) {
    refresh_state(s.m());
    return connection_err(s);
  }
  Err failed;
  Result got;  // the block's own SELECT
  if (vars) {
    CarrySwap on(s, block);
    if (rc != 0 || read_block(s, got))
      failed = engine_error(s);
  } else if (rc != 0) {
    failed = engine_error(s);
  } else if (collect_results(s)) {
    failed = Err{s.pub->last_errno, s.pub->sqlstate, s.pub->last_error};
  }
  refresh_state(s.m());
  // A block that failed did not come to its SELECT: nothing of the values
  // stays in the session.
  if (vars && failed.code != 0) {
    const Err kept = failed;
    run_text(s, s.carry.clear.c_str());
    failed = kept;
  }
  if (!vars && (failed.code != 0 || std::any_of(s.results.begin(), s.results.end(),
                                                [](const Result &r) { return r.out_params; })))
    s.spent = true;  // it may hold a placeholder as an OUT argument
  if (failed.code == k_wrong_argument_count) {
    drop_results(s);
    *changed = true;
    return 0;
  }
  if (failed.code != 0) {
    // The failure may come from a routine no longer as read: asked for
    // again, a routine replaced makes the call run again.
    if (vars && routine_replaced_since(s)) {
      drop_results(s);
      *changed = true;
      return 0;
    }
    return set_err(s, failed);
  }
  if (ans.begin_refused)
    return connection_err(s);
  if (!vars) {
    s.returning = false;
    publish(s, affected_of(s));
    return 0;
  }

  // The block's own SELECT: which variables the call wrote, and the OUT
  // values.
  const size_t n = s.carry.at.size();
  Result *const row = &got;
  if (got.rows.size() != 1 || got.meta.size() != 2 * n)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values of the call did not come back");
  for (size_t k = 0; k < n; ++k) {
    const ColSpec &col = row->meta.cols[k];
    const bool marked = string_type(col.server_type) &&
                        (row->meta.fields[k].charsetnr == 63) == (s.carry.text_mark[k] == 0);
    const bool out = s.occ_dirs[s.carry.at[k]] != DVCLIENT_SP_PARAM_IN;
    if (marked == out) {
      // An OUT argument not written, or an IN one written: the routine is
      // not the one read.
      drop_results(s);
      *changed = true;
      return 0;
    }
  }
  Result result;
  result.src = Result::Src::Local;
  result.out_params = true;
  LocalRow line;
  std::vector<unsigned int> col_params;
  for (size_t k = 0; k < n; ++k) {
    const unsigned long j = s.carry.at[k];
    if (s.occ_dirs[j] == DVCLIENT_SP_PARAM_IN)
      continue;
    const unsigned int u = s.occ_map[j];
    RoutineArg a = j < s.occ_args.size() ? s.occ_args[j] : RoutineArg();
    if (a.name.empty())
      a.name = s.names[u];
    std::string v = std::move(row->rows[0].v[k]);
    const bool null = row->rows[0].null[k] != 0;
    var_column(row->meta.fields[k], row->meta.cols[k], a, null, v, result.meta);
    line.null.push_back(null ? 1 : 0);
    line.v.push_back(std::move(v));
    col_params.push_back(u);
  }
  const bool any_out = !col_params.empty();
  // Rows a procedure sent before its OUT values have no reader.
  std::deque<Result> kept;
  for (Result &r : s.results)
    if (!r.has_rows())
      kept.push_back(std::move(r));
  if (any_out) {
    result.rows.push_back(std::move(line));
    result.num_rows = 1;
    if (out_in_caller_order(s, result, col_params))
      return 1;
    kept.push_front(std::move(result));
  }
  s.results.swap(kept);
  s.returning = false;
  publish(s, affected_of(s));
  return 0;
}

}  // namespace dvclnt

using namespace dvclnt;

extern "C" {

MYSQL_RES *mysql_stmt_param_metadata(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return nullptr;
  clear_err(*s);
  if (!s->prepared && s->replan_pending && replan(*s))
    return nullptr;
  if (!s->prepared || s->user_params == 0)
    return nullptr;
  // The prepare-execute road asks right after its execution, which
  // checked; the classic road asks before it executes.
  if (!s->after_v2_execute) {
    if (check_routines(*s, true))
      return nullptr;
    s->routines_prechecked = true;
  }
  const bool before_execution = !s->after_v2_execute;
  s->after_v2_execute = false;
  const std::vector<int> &dir = directions(*s);
  lob_out_values(*s);  // the OUT row of a CALL just run, now that its columns are known
  if (before_execution)
    s->dirs_handed = dir;
  Meta m;
  for (unsigned int i = 0; i < s->user_params; ++i) {
    m.add(s->names[i].c_str(), MYSQL_TYPE_VAR_STRING, Kind::Text, 0);
    m.fields.back().dv_routine_param_inout = static_cast<enum DvClientRoutineParamInOut>(dir[i]);
  }
  MYSQL_RES *res = package_meta(m, stmt->mysql, 0);
  if (res == nullptr)
    set_err(*s, CR_OUT_OF_MEMORY, "HY000", "Out of memory describing parameters");
  return res;
}

int dvclnt_stmt_undo(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  if (s->live() == nullptr)
    return 0;
  settle_for(*s);
  if (undo_kept_frame(s->m(), s) == 0)
    return 0;
  Err e;
  e.code = dvb_errno(engine(s->m())) ? dvb_errno(engine(s->m())) : CR_UNKNOWN_ERROR;
  e.msg = dvb_error(engine(s->m()));
  e.state = dvb_sqlstate(engine(s->m()));
  return set_err(*s, e);
}

my_bool dvclnt_stmt_directions_changed(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr || s->dirs_handed.empty())
    return 0;
  return s->prepared && s->dirs_handed != directions(*s) ? 1 : 0;
}

unsigned int dvclnt_stmt_implicit_results(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s ? static_cast<unsigned int>(s->implicit.size()) : 0;
}

MYSQL_STMT *dvclnt_stmt_take_implicit_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr || s->implicit.empty() || s->live() == nullptr)
    return nullptr;
  MYSQL_STMT *taken = mysql_stmt_init(s->live());
  StmtImpl *t = impl(taken);
  if (t == nullptr)
    return nullptr;
  // The statement holds the rows as an executed query holds a stored
  // result: described by its columns, read from the first row.
  t->results.push_back(std::move(s->implicit.front()));
  s->implicit.pop_front();
  Result &r = t->results.front();
  r.num_rows = r.local_count();
  t->prep_meta = r.meta;
  t->prepared = true;
  t->executed = true;
  taken->field_count = static_cast<unsigned int>(r.meta.size());
  taken->affected_rows = r.num_rows;
  setup_cells(*t, r.meta);
  return taken;
}

my_bool dvclnt_stmt_out_kept(MYSQL_STMT *stmt, unsigned long row, unsigned int column)
{
  StmtImpl *s = impl(stmt);
  const Result *r = s ? s->cur() : nullptr;
  if (r == nullptr || !r->out_params || row >= r->kept.size() || column >= r->kept[row].size())
    return 0;
  return r->kept[row][column] ? 1 : 0;
}

}  // extern "C"
