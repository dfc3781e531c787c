// libdvclnt: the results of a prepared statement's execute, and the
// connection's reader.
//
// Results.  An execute leaves a queue of results on the statement: rows
// streamed off the connection as they are fetched (a query's one result),
// rows read whole into the engine (a stored result), rows held here
// (several results, results made by this library, or the rest of a
// streamed result), and closing statuses.
//
// Streaming.  A query's rows stay on the connection until they are
// fetched, so memory is bounded by the rows in flight, not by the result.
// At most one statement of a connection reads rows off it (MYSQL::reader).
// Whatever else is about to use the connection (another statement, a text
// query, a commit, a statement closing) first has the reader take the rest
// of its result into memory (settle_connection); the reader then goes on
// delivering from there, in the same order.  Only an application that
// interleaves pays for that copy.
#include <algorithm>

#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

namespace {

// A copy of the current row's cells, held for later delivery.
LocalRow held_row(const std::vector<Cell> &cells)
{
  LocalRow row;
  row.v.resize(cells.size());
  row.null.resize(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    row.null[i] = cells[i].vnull ? 1 : 0;
    if (!cells[i].vnull)
      row.v[i].assign(cells[i].vptr, cells[i].vlen);
  }
  return row;
}

// ---- results --------------------------------------------------------------------

void reset_position(StmtImpl &s)
{
  s.pos = -1;
  s.window_begin = 0;
  s.seek_next = -1;
  s.at_end = false;
  s.req = StmtImpl::Request();
  s.piece_rows.clear();
  s.piece_off.clear();
  s.piece_read_since_fetch = false;
  s.row_in_arrays = false;
}

}  // namespace

void setup_cells(StmtImpl &s, const Meta &meta)
{
  s.cells.assign(meta.size(), Cell());
  for (size_t i = 0; i < meta.size(); ++i)
    cell_prepare(s.cells[i], meta.cols[i], meta.fields[i]);
  s.cells_engine_bound = false;
  s.row_direct = false;
  reset_position(s);
}

void drop_results(StmtImpl &s)
{
  if (!s.results.empty() && s.results.front().wire)
    discard_rest(s);
  if (!s.results.empty() && s.results.front().src == Result::Src::Engine)
    dvb_stmt_free_result(s.e);
  s.results.clear();
  s.implicit.clear();
  s.cells.clear();
  s.cells_engine_bound = false;
  s.row_direct = false;
  s.returning = false;
  reset_position(s);
}

// Reads the rest of the engine's current result into r's held rows.
int engine_rows_to_local(StmtImpl &s, Result &r)
{
  setup_cells(s, r.meta);
  for (;;) {
    int rc = fetch_engine_row(s, r.meta);
    if (rc == MYSQL_NO_DATA)
      break;
    if (rc)
      return 1;
    r.rows.push_back(held_row(s.cells));
  }
  r.src = Result::Src::Local;
  r.cursor = false;
  r.num_rows = r.rows.size();
  s.cells_engine_bound = false;
  return 0;
}

// ---- the connection's reader ---------------------------------------------------

void claim_connection(StmtImpl &s)
{
  if (s.live() != nullptr)
    s.live()->reader = &s;
}

// The streamed result is over (read to its end, failed, or taken into
// memory): the connection is free again.
void release_connection(StmtImpl &s, Result &r)
{
  r.wire = false;
  if (s.live() != nullptr && s.live()->reader == &s)
    s.live()->reader = nullptr;
}

// A statement about to use its connection: another statement's rows still
// streaming come into memory first.
void settle_for(StmtImpl &s)
{
  if (s.live() != nullptr && s.live()->reader != nullptr && s.live()->reader != &s)
    settle_connection(s.live());
}

// discard_rest()
//   Reads and drops the rows still streaming off the connection for the
//   front result (the statement is being reset, re-executed or closed).
//   Returns 0, or 1 with the engine's error recorded.
int discard_rest(StmtImpl &s)
{
  Result &r = s.results.front();
  int rc = 0;
  if (s.cells.size() != r.meta.size()) {
    std::vector<Cell> cells(r.meta.size());
    for (size_t i = 0; i < cells.size(); ++i)
      cell_prepare(cells[i], r.meta.cols[i], r.meta.fields[i]);
    s.cells.swap(cells);
    s.cells_engine_bound = false;
  }
  s.row_direct = false;
  if ((!s.cells_engine_bound || s.engine_direct) && bind_cells_engine(s, r.meta))
    rc = 1;
  while (rc == 0) {
    int f = dvb_stmt_fetch(s.e);
    if (f == MYSQL_NO_DATA)
      break;
    if (f != 0 && f != MYSQL_DATA_TRUNCATED)
      rc = engine_err(s);
  }
  release_connection(s, r);
  s.at_end = true;
  return rc;
}

namespace {

// keep_rest_as_sent()
//   keep_rest's work for a result whose rows can be held as the wire sent
//   them (held_as_wire): they are copied as they arrive, undecoded.
//   false when the engine cannot hand its rows over (nothing was read).
bool keep_rest_as_sent(StmtImpl &s, Result &r)
{
  unsigned long taken = 0;
  const int rc = dvb_stmt_take_rows(s.e, ~0UL, WireRows::take, &r.held, &taken);
  if (rc == -1)
    return false;
  if (rc != MYSQL_NO_DATA && rc != 0) {
    engine_err(s);
    r.tail_err.code = s.pub->last_errno ? s.pub->last_errno : CR_UNKNOWN_ERROR;
    r.tail_err.state = s.pub->sqlstate;
    r.tail_err.msg = s.pub->last_error;
    clear_err(s);
  }
  s.cells_engine_bound = false;
  dvb_stmt_free_result(s.e);
  r.src = Result::Src::Local;
  r.base = s.pos + 1;
  release_connection(s, r);
  return true;
}

}  // namespace

// keep_rest()
//   Reads the rows still streaming off the connection for the front result
//   into memory; the result goes on from there, forward only, and the
//   current row stays readable.  A failure while reading is kept for the
//   fetch that reaches it.
void keep_rest(StmtImpl &s)
{
  Result &r = s.results.front();
  if (materialize_row(s, r.meta))
    clear_err(s);  // the current row was delivered; only a re-read of it would miss it
  if (held_as_wire(r.meta) && keep_rest_as_sent(s, r))
    return;
  std::vector<Cell> current;
  current.swap(s.cells);
  s.cells.assign(r.meta.size(), Cell());
  for (size_t i = 0; i < r.meta.size(); ++i)
    cell_prepare(s.cells[i], r.meta.cols[i], r.meta.fields[i]);
  s.cells_engine_bound = false;
  for (;;) {
    int rc = fetch_engine_row(s, r.meta);
    if (rc == MYSQL_NO_DATA)
      break;
    if (rc) {
      r.tail_err.code = s.pub->last_errno ? s.pub->last_errno : CR_UNKNOWN_ERROR;
      r.tail_err.state = s.pub->sqlstate;
      r.tail_err.msg = s.pub->last_error;
      clear_err(s);
      break;
    }
    r.rows.push_back(held_row(s.cells));
  }
  s.cells.swap(current);
  s.cells_engine_bound = false;
  dvb_stmt_free_result(s.e);
  // A streamed result is read forward only from its execute on; so are
  // its held rows.
  r.src = Result::Src::Local;
  r.base = s.pos + 1;
  release_connection(s, r);
}

// split_block_flags()
//   The OUT row of a Body block holds each target's value, then its flag
//   ('Y': a statement that may give it a value ran): the values stay the
//   result's columns, the flags become its kept marks.  0, or 1 with the
//   error.
int split_block_flags(StmtImpl &s, Result &r)
{
  if (r.src == Result::Src::Engine) {
    if (engine_rows_to_local(s, r))
      return 1;
    dvb_stmt_free_result(s.e);
  }
  const size_t n = s.plan.targets.size();
  if (r.meta.size() != 2 * n || r.held.count() != 0)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values of the block did not come back");
  Meta values;
  for (size_t k = 0; k < n; ++k) {
    values.fields.push_back(r.meta.fields[2 * k]);
    MYSQL_FIELD &f = values.fields.back();
    for (char **t : {&f.name, &f.org_name, &f.table, &f.org_table, &f.db, &f.catalog, &f.def,
                     &f.type_name, &f.owner_name})
      *t = *t ? values.keep(*t, strlen(*t)) : nullptr;
    values.cols.push_back(r.meta.cols[2 * k]);
  }
  r.kept.clear();
  for (LocalRow &row : r.rows) {
    LocalRow v;
    std::vector<char> kept(n, 0);
    for (size_t k = 0; k < n && 2 * k + 1 < row.v.size(); ++k) {
      v.v.push_back(std::move(row.v[2 * k]));
      v.null.push_back(row.null[2 * k]);
      kept[k] = row.null[2 * k + 1] || row.v[2 * k + 1] != "Y";
    }
    row = std::move(v);
    r.kept.push_back(std::move(kept));
  }
  r.meta = std::move(values);
  return 0;
}

void push_engine_ok(StmtImpl &s)
{
  Result ok;
  ok.affected = dvb_stmt_affected_rows(s.e);
  ok.insert_id = dvb_stmt_insert_id(s.e);
  s.results.push_back(std::move(ok));
}

// collect_results()
//   Reads every result of the execute just made: one row set stays in the
//   engine, several are held here; the OUT values of a CALL become the
//   current result.
int collect_results(StmtImpl &s)
{
  for (;;) {
    unsigned int fc = dvb_stmt_field_count(s.e);
    if (fc > 0) {
      Result r;
      r.src = Result::Src::Engine;
      r.out_params = (dvb_stmt_server_status(s.e) & SERVER_PS_OUT_PARAMS) != 0 ||
                     s.block == BlockPlan::Kind::Assign;
      if (dvb_res *md = dvb_stmt_result_metadata(s.e)) {
        meta_from_engine(md, r.meta);
        dvb_free_result(md);
      }
      if (dvb_stmt_store_result(s.e))
        return engine_err(s);
      r.num_rows = dvb_stmt_num_rows(s.e);
      bool more = dvb_stmt_more_results(s.e) != 0;
      if ((more || !s.results.empty()) && engine_rows_to_local(s, r))
        return 1;
      s.results.push_back(std::move(r));
      if (!more)
        break;
    } else {
      push_engine_ok(s);
      if (!dvb_stmt_more_results(s.e))
        break;
    }
    int rc = dvb_stmt_next_result(s.e);
    if (rc > 0)
      return engine_err(s);
    if (rc < 0)
      break;
  }
  if (s.block == BlockPlan::Kind::Body && !s.plan.targets.empty()) {
    // The carried block's own SELECT of its OUT values is its last row
    // set; rows the block sent before it are not OUT values.
    auto last = std::find_if(s.results.rbegin(), s.results.rend(),
                             [](const Result &r) { return r.has_rows(); });
    if (last != s.results.rend()) {
      last->out_params = true;
      if (split_block_flags(s, *last))
        return 1;
    }
  }
  if (sends_routine_rows(s))
    return set_aside_routine_rows(s);
  auto out = std::find_if(s.results.begin(), s.results.end(),
                          [](const Result &r) { return r.out_params; });
  if (out != s.results.end() && out != s.results.begin()) {
    // Rows sent before OUT values have no reader.
    std::deque<Result> kept;
    for (auto it = s.results.begin(); it != s.results.end(); ++it)
      if (it >= out || !it->has_rows())
        kept.push_back(std::move(*it));
    s.results.swap(kept);
  }
  return 0;
}

bool sends_routine_rows(const StmtImpl &s)
{
  // Only this server sends a routine's rows so; another back-end's row
  // sets of a call are what it answers for the call.
  return dvb_is_network(s.e) &&
         (s.scan.verb == "CALL" || s.scan.verb == "BEGIN" || s.scan.verb == "DECLARE");
}

// set_aside_routine_rows()
//   Server fact: a procedure (or a block) returns rows by the SELECTs it
//   runs without INTO, each one a result set before the call's closing
//   status (and before its OUT values, when it has some).  These row sets
//   are the call's implicit results: they leave the results for
//   s.implicit, read into memory, in order.  0, or 1 with the engine's
//   error.
int set_aside_routine_rows(StmtImpl &s)
{
  std::deque<Result> kept;
  for (Result &r : s.results) {
    if (!r.has_rows() || r.out_params || r.user_fields) {
      kept.push_back(std::move(r));
      continue;
    }
    if (r.src == Result::Src::Engine) {
      if (engine_rows_to_local(s, r))
        return 1;
      dvb_stmt_free_result(s.e);
    }
    r.forward = false;
    r.base = 0;
    s.implicit.push_back(std::move(r));
  }
  s.results.swap(kept);
  return 0;
}

// Reads and drops whatever results the engine still has.
int drain_engine(StmtImpl &s)
{
  for (;;) {
    if (dvb_stmt_field_count(s.e) > 0) {
      if (dvb_stmt_store_result(s.e))
        return engine_err(s);
      dvb_stmt_free_result(s.e);
    }
    if (!dvb_stmt_more_results(s.e))
      return 0;
    int rc = dvb_stmt_next_result(s.e);
    if (rc > 0)
      return engine_err(s);
    if (rc < 0)
      return 0;
  }
}

namespace {

bool is_lob_type(int t) { return t == MYSQL_TYPE_ORA_CLOB || t == MYSQL_TYPE_ORA_BLOB; }

bool binds_lob(const StmtImpl &s)
{
  return s.params.size() >= s.user_params &&
         std::any_of(s.params.begin(), s.params.begin() + static_cast<long>(s.user_params),
                     [](const MYSQL_BIND &b) { return is_lob_type(b.buffer_type); });
}

// The number of OUT values of an OUT row (its columns but an array's
// per-iteration fields).
size_t out_values(const Result &r)
{
  const size_t fields = r.user_fields ? 3 : 0;
  return r.meta.size() > fields ? r.meta.size() - fields : 0;
}

// out_columns()
//   The caller's parameter of each of the `values` columns of an OUT row,
//   as far as it is known without asking the server: the targets of a
//   carried block; the OUT and IN OUT parameters once the directions are
//   known; a CALL's parameters when each is one placeholder, in order, and
//   the row has a column for every one.  Empty when not known.
std::vector<unsigned int> out_columns(const StmtImpl &s, size_t values)
{
  std::vector<unsigned int> cols;
  if (s.block == BlockPlan::Kind::Assign || s.block == BlockPlan::Kind::Body) {
    cols = s.plan.targets;
    std::sort(cols.begin(), cols.end());
  } else if (s.param_dirs.size() == s.user_params) {
    for (unsigned int u = 0; u < s.user_params; ++u)
      if (s.param_dirs[u] != DVCLIENT_SP_PARAM_IN)
        cols.push_back(u);
  } else if (s.scan.verb == "CALL" && s.engine_params == s.user_params && values == s.user_params) {
    for (unsigned int j = 0; j < s.engine_params; ++j) {
      if (j >= s.occ_map.size() || s.occ_map[j] != j)
        return std::vector<unsigned int>();
      cols.push_back(j);
    }
  }
  if (cols.size() != values)
    cols.clear();
  return cols;
}

}  // namespace

// lob_out_values()
//   Server fact: this server has no LOB variables.  The value of a block's
//   or routine's CLOB or BLOB comes back as what it holds (a routine's LOB
//   argument as a long text or bytes, any other value as its own type),
//   where the Oracle-compatible server gives the locator of the temporary
//   LOB that holds it.  In each OUT row of s (one column per caller's OUT
//   and IN OUT parameter, in the order of the parameters, after the two
//   per-iteration fields of an array) a column of a LOB type is delivered
//   as a temporary LOB's locator, and so is a column whose caller's bind
//   is a LOB locator (MYSQL_TYPE_ORA_CLOB / _BLOB), reported as that LOB
//   type.  A column the engine sends in its Oracle-mode form stays as it
//   is.  Nothing is asked of the server here: where a CALL's columns
//   cannot be told apart yet, they are placed when its directions are
//   handed out (after its execution on the prepare-execute road) or when
//   the row is described (describe_lob_out_values()).
void lob_out_values(StmtImpl &s)
{
  // Every execution publishes: most have no OUT row to look at.
  if (std::none_of(s.results.begin(), s.results.end(),
                   [](const Result &r) { return r.out_params; }))
    return;
  const bool lob_binds = binds_lob(s);
  for (Result &r : s.results) {
    if (!r.out_params)
      continue;
    const size_t lead = r.user_fields ? 2 : 0;
    const size_t values = out_values(r);
    for (size_t k = 0; k < values; ++k) {
      ColSpec &c = r.meta.cols[lead + k];
      c.temporary_lob = !c.native && is_lob_type(r.meta.fields[lead + k].type);
    }
    if (!lob_binds)
      continue;
    const std::vector<unsigned int> cols = out_columns(s, values);
    for (size_t k = 0; k < cols.size(); ++k) {
      const int type = s.params[cols[k]].buffer_type;
      if (is_lob_type(type) && !r.meta.cols[lead + k].native) {
        r.meta.fields[lead + k].type = static_cast<enum enum_field_types>(type);
        r.meta.cols[lead + k].temporary_lob = true;
      }
    }
  }
}

// describe_lob_out_values()
//   See dvclnt_stmt_internal.h.  Only a column of another type than a LOB
//   can be a value the caller's locator is still to receive.
void describe_lob_out_values(StmtImpl &s)
{
  if (s.scan.verb != "CALL" || s.param_dirs.size() == s.user_params || !binds_lob(s))
    return;
  for (const Result &r : s.results) {
    if (!r.out_params || !out_columns(s, out_values(r)).empty())
      continue;
    const size_t lead = r.user_fields ? 2 : 0;
    for (size_t k = 0; k < out_values(r); ++k) {
      if (!r.meta.cols[lead + k].native && !is_lob_type(r.meta.fields[lead + k].type)) {
        directions(s);
        lob_out_values(s);
        return;
      }
    }
  }
}

// publish()
//   Copies the outcome of the last call into the public record and the
//   connection, and makes the current result readable.
void publish(StmtImpl &s, my_ulonglong affected)
{
  MYSQL_STMT *p = s.pub;
  lob_out_values(s);
  Result *r = s.cur();
  p->field_count = r ? (r->has_rows() ? static_cast<unsigned int>(r->meta.size()) : 0)
                     : static_cast<unsigned int>(s.prep_meta.size() + s.dml_meta.size());
  p->affected_rows = affected;
  p->insert_id = 0;
  for (const Result &x : s.results)
    if (x.insert_id)
      p->insert_id = x.insert_id;
  p->has_added_user_fields = r && r->user_fields;
  p->warning_count = dvb_stmt_warning_count(s.e);
  refresh_state(s.m());
  if (r && r->out_params)
    s.m()->server_status |= SERVER_PS_OUT_PARAMS;
  p->server_status = s.m()->server_status;
  if (r && r->has_rows())
    setup_cells(s, r->meta);
  else
    s.cells.clear();
}

my_ulonglong affected_of(StmtImpl &s)
{
  Result *r = s.cur();
  if (r && s.returning)
    return r->num_rows;
  my_ulonglong a = 0;
  for (const Result &x : s.results)
    if (!x.has_rows())
      a = x.affected;
  return a;
}

void settle_connection(MYSQL *m)
{
  if (m == nullptr || m->reader == nullptr)
    return;
  StmtImpl &s = *static_cast<StmtImpl *>(m->reader);
  if (!s.results.empty() && s.results.front().wire)
    keep_rest(s);
  m->reader = nullptr;
}

void connection_closing(MYSQL *m)
{
  if (m == nullptr)
    return;
  forget_connection(m);
  for (StmtImpl *it = static_cast<StmtImpl *>(m->stmts); it != nullptr; it = it->next) {
    // A current row read straight into the caller's binds stays readable
    // (mysql_stmt_fetch_column) only from the cells: the engine's row
    // buffer goes with the connection.
    if (it->row_direct && it->cur() != nullptr && materialize_row(*it, it->cur()->meta))
      clear_err(*it);
    it->conn_gone = true;
  }
  m->stmts = nullptr;
  if (m->reader == nullptr)
    return;
  StmtImpl &s = *static_cast<StmtImpl *>(m->reader);
  if (!s.results.empty() && s.results.front().wire) {
    Result &r = s.results.front();
    r.wire = false;
    r.src = Result::Src::Local;
    r.rows.clear();
    r.held.clear();
    r.base = s.pos + 1;
    r.tail_err.code = CR_SERVER_LOST;
    r.tail_err.state = "HY000";
    r.tail_err.msg = "The connection was closed while rows were still to be read";
  }
  m->reader = nullptr;
}

}  // namespace dvclnt
