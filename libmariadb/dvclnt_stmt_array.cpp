// libdvclnt: array executions of prepared statements.  The server runs
// an array as one statement, all of it or none; the per-row outcomes,
// batch errors and RETURNING INTO of an array are worked out here.
#include <string.h>

#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

namespace {

// A row of two 8-byte integers and a text (row count or iteration, error
// code, message).
LocalRow outcome_row(long long first, long long code, const std::string &msg)
{
  LocalRow row;
  row.v.resize(3);
  row.null.assign(3, 0);
  row.v[0].assign(reinterpret_cast<const char *>(&first), 8);
  row.v[1].assign(reinterpret_cast<const char *>(&code), 8);
  row.v[2] = msg;
  return row;
}

struct Outcome {
  my_ulonglong rows;
  unsigned int code;
  std::string msg;
};

bool fatal(unsigned int code)
{
  // Client-side failures (lost connection, out of sync, ...) and a killed or
  // stopping server: the array cannot go on row by row.
  return (code >= 2000 && code < 3000) || code == 1053 || code == 1927;
}

// A failure after which the rows of an array are not tried one by one: the
// connection is gone, the server rolled the whole transaction back (a
// deadlock), or each row would wait for the same lock again.
bool ends_array(unsigned int code) { return fatal(code) || code == 1213 || code == 1205; }

// An element's value sent in pieces, taken over by v (the pieces are
// dropped after the array's values are read): text, or bytes for the
// binary types, as a single execution sends it.
void piece_pval(PieceValue &piece, int type, PVal &v)
{
  v.reset();
  if (piece.null) {
    v.type = MYSQL_TYPE_NULL;
    return;
  }
  v.null = false;
  v.type = pieces_binary(type) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
  v.s = std::move(piece.data);
  v.own = PVal::Own::Str;
  v.point_at_own();
}

// The elements of every parameter of an array execution.
int array_values(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t *rows)
{
  size_t n = static_cast<size_t>(-1);
  cols.resize(s.user_params);
  s.array_bound.assign(s.user_params, MYSQL_TYPE_NULL);
  for (unsigned int p = 0; p < s.user_params; ++p) {
    MYSQL_BIND &b = s.params[p];
    if (b.buffer_type != MYSQL_TYPE_OBJECT || b.buffer == nullptr)
      return set_err(s, CR_UNSUPPORTED_PARAM_TYPE, "HY000",
                     "Parameter %u: an array execution takes an array for every parameter", p);
    const st_mysql_complex_bind_object *head =
        static_cast<const st_mysql_complex_bind_object *>(b.buffer);
    if (head->header.buffer_type != MYSQL_TYPE_ARRAY)
      return set_err(s, CR_UNSUPPORTED_PARAM_TYPE, "HY000",
                     "Parameter %u: an array execution takes an array for every parameter", p);
    size_t len = head->length;
    PieceIn *pieces = nullptr;
    if (b.piece_data_used) {
      auto ld = s.long_data.find(p);
      pieces = ld != s.long_data.end() ? &ld->second : nullptr;
      const size_t sent = pieces ? pieces->earlier.size() + (pieces->ended ? 1 : 0) : 0;
      if (sent != len)
        return set_err(s, CR_PARAMS_NOT_BOUND, "HY000",
                       "Parameter %u: %zu values came in pieces for %zu rows", p, sent, len);
    }
    if (n == static_cast<size_t>(-1))
      n = len;
    else if (n != len)
      return set_err(s, CR_INVALID_PARAMETER_NO, "HY000",
                     "Parameter %u holds %zu elements where the others hold %zu", p, len, n);
    cols[p].resize(len);
    unsigned char *cursor = static_cast<unsigned char *>(head->header.buffer);
    // An array of objects: one object per row, each sent in wire form.
    const bool objects = len > 0 && cursor && head_type(cursor) == MYSQL_TYPE_OBJECT;
    bool typed = false;  // array_bound[p] is the type of a value, not of a NULL
    for (size_t i = 0; i < len; ++i) {
      if (cursor == nullptr)
        return set_err(s, CR_INVALID_PARAMETER_NO, "HY000", "Parameter %u has no elements", p);
      const st_mysql_complex_bind_header *h =
          reinterpret_cast<const st_mysql_complex_bind_header *>(cursor);
      if (pieces != nullptr) {
        piece_pval(i < pieces->earlier.size() ? pieces->earlier[i] : *pieces, h->buffer_type,
                   cols[p][i]);
        if (!cols[p][i].null || s.array_bound[p] == MYSQL_TYPE_NULL)
          s.array_bound[p] = h->buffer_type;
        skip_param_complex(&cursor);
        continue;
      }
      std::string msg;
      unsigned int code;
      if (objects != (h->buffer_type == MYSQL_TYPE_OBJECT)) {
        code = CR_UNSUPPORTED_PARAM_TYPE;
        msg = "an array holds objects and other values together";
      } else if (objects) {
        code = complex_pval(s, cursor, cols[p][i], msg);
      } else {
        unsigned long l = 0;
        if (convert_type_to_complex(h->buffer_type) == sizeof(st_mysql_complex_bind_string))
          l = reinterpret_cast<const st_mysql_complex_bind_string *>(cursor)->length;
        code = make_pval(h->buffer_type, h->buffer, l, b.is_unsigned != 0, h->is_null != 0,
                         cols[p][i], msg);
        // The type bound for the parameter: a value's, else (every
        // element NULL: an OUT bind) the type the NULLs were given, as a
        // single execution takes it.
        if (!h->is_null && !typed) {
          s.array_bound[p] = h->buffer_type;
          typed = true;
        } else if (!typed && s.array_bound[p] == MYSQL_TYPE_NULL) {
          s.array_bound[p] = h->buffer_type;
        }
      }
      if (code)
        return set_err(s, code, "HY000", "Parameter %u, element %zu: %s", p, i, msg.c_str());
      skip_param_complex(&cursor);
    }
  }
  *rows = n == static_cast<size_t>(-1) ? 0 : n;
  return 0;
}

// Builds the parameter arrays from the columns (one engine bind per
// placeholder occurrence), sets the array size and runs one execution of
// the n rows.  Returns false when the array size could not be set (the
// error is recorded); otherwise true, with rc the engine's result of the
// bind and the execution.  The arrays must live until the results are read.
bool execute_whole_array(StmtImpl &s, std::vector<ParamArray> &arrays,
                         std::vector<std::vector<PVal>> &cols, size_t n, int &rc)
{
  arrays.resize(s.user_params);
  for (unsigned int p = 0; p < s.user_params; ++p)
    arrays[p].build(cols[p]);
  std::vector<dvb_bind> eb(s.engine_params);
  for (unsigned long j = 0; j < s.engine_params; ++j)
    arrays[s.occ_map[j]].bind(eb[j]);
  if (set_array_size(s, static_cast<unsigned int>(n)))
    return false;
  rc = dvb_stmt_bind_param(s.e, eb.data(), static_cast<unsigned int>(s.engine_params));
  if (rc == 0) {
    trace(s.m(), "execute array=%zu", n);
    rc = dvb_stmt_execute(s.e);
  }
  return true;
}

// One all-or-nothing execution of the whole array.  On failure, e holds the
// error.
int run_bulk(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t n, Err &e)
{
  int rc = 0;
  if (!execute_whole_array(s, s.bulk_arrays, cols, n, rc))
    return e = engine_error(s), 1;
  if (rc)
    e = engine_error(s);
  else if (drain_engine(s))
    return e = engine_error(s), 1;
  // Single executions follow on this statement: leave array binding off.
  if (dvb_stmt_set_array_size(s.e, 0) == 0)
    s.engine_array = false;
  return rc ? 1 : 0;
}

// Whether the rows of an array run as calls: a CALL or a PL/SQL block,
// whose failure half-way must leave nothing of the row (the server undoes
// a failed statement of any other kind itself).
bool rows_are_calls(StmtImpl &s)
{
  return s.block != BlockPlan::Kind::None ||
         runs_as_call(s.sql.data(), static_cast<unsigned long>(s.sql.size()));
}

// A CALL on the network server: each row runs as run_call() runs it.
bool is_call(StmtImpl &s) { return s.scan.verb == "CALL" && dvb_is_network(s.e); }

// The frame of one row that is a call: a savepoint before it, rolled back
// to when the row fails.  0, or 1 with the error.
int row_frame_begin(StmtImpl &s)
{
  return run_text(s, ("SAVEPOINT " + internal_name(s.m(), "row")).c_str());
}

void row_frame_undo(StmtImpl &s)
{
  Err keep;
  keep.code = s.pub->last_errno;
  keep.state = s.pub->sqlstate;
  keep.msg = s.pub->last_error;
  run_text(s, ("ROLLBACK TO SAVEPOINT " + internal_name(s.m(), "row")).c_str());
  set_err(s, keep);
}

int run_row(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t i, my_ulonglong *rows, Err &e)
{
  std::vector<PVal> vals(s.user_params);
  for (unsigned int p = 0; p < s.user_params; ++p) {
    vals[p] = cols[p][i];
    vals[p].point_at_own();
  }
  const bool call = rows_are_calls(s);
  if (is_call(s)) {
    // The row's savepoint goes in the call's flight.
    if (call_row(s, vals, internal_name(s.m(), "row")) == 0) {
      *rows = affected_of(s);
      drop_results(s);
      return 0;
    }
    e = Err{s.pub->last_errno, s.pub->sqlstate, s.pub->last_error};
    drop_results(s);
    if (!s.frame_refused)
      row_frame_undo(s);
    return 1;
  }
  if (call && row_frame_begin(s))
    return e = engine_error(s), 1;
  int rc = s.block == BlockPlan::Kind::Body ? retype_block(s, s.array_bound) : 0;
  if (rc == 0)
    rc = bind_and_send(s, vals);
  if (rc == 0) {
    trace(s.m(), "execute row=%zu", i);
    rc = dvb_stmt_execute(s.e);
  }
  if (rc == 0) {
    *rows = dvb_stmt_affected_rows(s.e);
    rc = drain_engine(s);
  }
  if (rc == 0)
    return 0;
  e = engine_error(s);
  if (call) {
    set_err(s, e);
    row_frame_undo(s);
  }
  return 1;
}

enum class Wrap { Txn, Savepoint };
int wrap_begin(StmtImpl &s, Wrap &w);
int wrap_end(StmtImpl &s, Wrap w);
void wrap_abort(StmtImpl &s, Wrap w);

// The rows of the engine's current result (all of it), then no result.
int take_rows(StmtImpl &s, Result &out)
{
  if (collect_results(s))
    return 1;
  if (s.results.empty() || !s.results.front().has_rows()) {
    s.results.clear();
    return 0;
  }
  Result &r = s.results.front();
  if (r.src == Result::Src::Engine) {
    if (engine_rows_to_local(s, r))
      return 1;
    dvb_stmt_free_result(s.e);
  }
  out = std::move(r);
  s.results.clear();
  s.cells.clear();
  s.cells_engine_bound = false;
  return 0;
}

LocalRow index_row(long long iteration, long long code, size_t values, const std::string &msg)
{
  LocalRow row;
  row.v.resize(values + 3);
  row.null.assign(values + 3, 1);
  row.v[0].assign(reinterpret_cast<const char *>(&iteration), 8);
  row.v[1].assign(reinterpret_cast<const char *>(&code), 8);
  row.v[values + 2] = msg;
  row.null[0] = row.null[1] = row.null[values + 2] = 0;
  return row;
}

// The bound values of array row i, each pointing at its own copy.
std::vector<PVal> row_values(const StmtImpl &s, const std::vector<std::vector<PVal>> &cols, size_t i)
{
  std::vector<PVal> vals(s.user_params);
  for (unsigned int p = 0; p < s.user_params; ++p) {
    vals[p] = cols[p][i];
    vals[p].point_at_own();
  }
  return vals;
}

// run_array_returning()
//   An array execution of a DML with RETURNING INTO.  Its result is the
//   per-iteration result (has_added_user_fields): iteration, error code,
//   the returned values, error message; a row per returned row, an error
//   row per failed iteration.  An engine that answers arrays in that form
//   itself gets one array execution; otherwise the rows run one by one
//   inside a savepoint (or a transaction of its own under autocommit), each
//   one's returned rows becoming its iteration's rows.  Failures follow the
//   STMT_ATTR_ARRAY_BIND bits: batch errors go on, row results stop at the
//   first failed row (the rows before it stay), plain arrays are all or
//   nothing.
int run_array_returning(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t n)
{
  const unsigned long long flags = s.array_bind;
  const bool per_row = (flags & (STMT_ARRAY_BIND_BATCH_ERRORS | STMT_ARRAY_BIND_ROW_RESULTS)) != 0;
  const bool keep_going = (flags & STMT_ARRAY_BIND_BATCH_ERRORS) != 0;
  if (set_cursor(s, false, 1))
    return 1;
  if (dvb_stmt_array_results(s.e) == 1) {
    std::vector<ParamArray> arrays;
    int rc = 0;
    if (!execute_whole_array(s, arrays, cols, n, rc))
      return 1;
    if (rc == 0)
      rc = collect_results(s);
    else
      engine_err(s);
    if (dvb_stmt_set_array_size(s.e, 0) == 0)
      s.engine_array = false;
    if (rc)
      return 1;
    my_ulonglong total = dvb_stmt_affected_rows(s.e);
    if (Result *r = s.cur()) {
      r->user_fields = r->has_rows();
      total = r->has_rows() ? r->num_rows : total;
    }
    s.returning = true;
    publish(s, total);
    return 0;
  }

  // Each row's outcome: its returned rows, or its error.
  struct RowOutcome {
    size_t iteration;
    Result rows;
    Err err;
  };
  std::vector<RowOutcome> done;
  done.reserve(n);  // never moved: a Meta's fields point into its own strings
  Wrap w;
  if (n > 0 && wrap_begin(s, w))
    return 1;
  my_ulonglong total = 0;
  for (size_t i = 0; i < n; ++i) {
    std::vector<PVal> vals = row_values(s, cols, i);
    RowOutcome o{i, Result(), Err()};
    bool ok = bind_and_send(s, vals) == 0;
    if (ok) {
      trace(s.m(), "execute row=%zu", i);
      ok = dvb_stmt_execute(s.e) == 0;
    }
    if (ok)
      ok = take_rows(s, o.rows) == 0;
    if (!ok) {
      o.err = engine_error(s);
      if (s.pub->last_errno && !dvb_stmt_errno(s.e)) {
        o.err.code = s.pub->last_errno;
        o.err.msg = s.pub->last_error;
      }
      if (fatal(o.err.code) || !per_row) {
        set_err(s, o.err);
        wrap_abort(s, w);
        return 1;
      }
      done.push_back(std::move(o));
      if (!keep_going)
        break;
      continue;
    }
    total += o.rows.has_rows() ? o.rows.rows.size() : dvb_stmt_affected_rows(s.e);
    done.push_back(std::move(o));
  }
  if (n > 0 && wrap_end(s, w))
    return 1;

  // The value columns: as the prepare described them, else as the first
  // row that returned any (this server describes them only at execute).
  const Meta *meta = &s.dml_meta;
  for (const RowOutcome &o : done)
    if (meta->size() == 0 && o.rows.has_rows())
      meta = &o.rows.meta;
  const size_t values = meta->size();
  Result out;
  out.src = Result::Src::Local;
  out.user_fields = true;
  out.meta.add("ITERATION", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
  out.meta.add("ERROR_CODE", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
  for (size_t k = 0; k < values; ++k) {
    out.meta.fields.push_back(meta->fields[k]);
    MYSQL_FIELD &f = out.meta.fields.back();
    f.name = out.meta.keep(f.name, strlen(f.name));
    f.org_name = out.meta.keep(f.org_name, strlen(f.org_name));
    f.table = out.meta.keep(f.table, strlen(f.table));
    f.org_table = out.meta.keep(f.org_table, strlen(f.org_table));
    f.db = out.meta.keep(f.db, strlen(f.db));
    f.catalog = out.meta.keep(f.catalog, strlen(f.catalog));
    f.def = out.meta.keep(f.def, strlen(f.def));
    f.type_name = out.meta.keep(f.type_name, strlen(f.type_name));
    f.owner_name = out.meta.keep(f.owner_name, strlen(f.owner_name));
    out.meta.cols.push_back(meta->cols[k]);
  }
  out.meta.add("ERROR_MESSAGE", MYSQL_TYPE_VAR_STRING, Kind::Text, 3072);
  for (RowOutcome &o : done) {
    const long long it = static_cast<long long>(o.iteration);
    if (o.err.code) {
      out.rows.push_back(index_row(it, o.err.code, values, o.err.msg));
      continue;
    }
    for (LocalRow &r : o.rows.rows) {
      LocalRow row = index_row(it, 0, values, std::string());
      for (size_t k = 0; k < values && k < r.v.size(); ++k) {
        row.v[k + 2] = std::move(r.v[k]);
        row.null[k + 2] = r.null[k];
      }
      out.rows.push_back(std::move(row));
    }
  }
  out.num_rows = out.rows.size();
  s.results.clear();
  s.results.push_back(std::move(out));
  s.returning = true;
  publish(s, total);
  return 0;
}

int wrap_begin(StmtImpl &s, Wrap &w)
{
  refresh_state(s.m());
  unsigned int st = s.m()->server_status;
  bool own_txn = !(st & SERVER_STATUS_IN_TRANS) && (st & SERVER_STATUS_AUTOCOMMIT);
  w = own_txn ? Wrap::Txn : Wrap::Savepoint;
  return run_text(
      s, own_txn ? "START TRANSACTION" : ("SAVEPOINT " + internal_name(s.m(), "array")).c_str());
}

int wrap_end(StmtImpl &s, Wrap w)
{
  return run_text(s, w == Wrap::Txn
                         ? "COMMIT"
                         : ("RELEASE SAVEPOINT " + internal_name(s.m(), "array")).c_str());
}

void wrap_abort(StmtImpl &s, Wrap w)
{
  Err keep;
  keep.code = s.pub->last_errno;
  keep.state = s.pub->sqlstate;
  keep.msg = s.pub->last_error;
  run_text(s, w == Wrap::Txn ? "ROLLBACK"
                             : ("ROLLBACK TO SAVEPOINT " + internal_name(s.m(), "array")).c_str());
  set_err(s, keep);
}

// run_array_out()
//   An array execution of a statement that gives OUT values (a CALL or a
//   PL/SQL block with OUT binds).  This server runs no array of them: the
//   rows run one by one, each in a frame of its own, and each row's OUT
//   values become its row of the OUT result, in the order of the rows.
//   With per-row outcomes asked for (STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES
//   and a per-row flag) the result is the per-iteration result with the OUT
//   values between the error code and the message (a failed row's values
//   NULL); batch errors go on after a failed row, row results stop there.
//   Otherwise the first failed row ends the execution with its error, the
//   rows before it staying applied.
int run_array_out(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t n)
{
  const unsigned long long flags = s.array_bind;
  const bool per_row = (flags & (STMT_ARRAY_BIND_BATCH_ERRORS | STMT_ARRAY_BIND_ROW_RESULTS)) != 0;
  const bool keep_going = (flags & STMT_ARRAY_BIND_BATCH_ERRORS) != 0;
  const bool iter_result = per_row && (s.ext_flags & STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES);
  settle_assignments(s);
  if (set_cursor(s, false, 1))
    return 1;
  struct RowOut {
    Err err;
    my_ulonglong rows = 0;
    LocalRow values;
    std::vector<char> kept;
  };
  std::vector<RowOut> done;
  Meta meta;  // the OUT values' columns, as the first row that ran gave them
  bool have_meta = false;
  my_ulonglong total = 0;
  for (size_t i = 0; i < n; ++i) {
    std::vector<PVal> vals = row_values(s, cols, i);
    RowOut o;
    int rc;
    if (is_call(s)) {
      // The row's savepoint goes in the call's flight.
      rc = call_row(s, vals, internal_name(s.m(), "row"));
    } else {
      rc = row_frame_begin(s);
      if (rc == 0 && s.block == BlockPlan::Kind::Body)
        rc = retype_block(s, s.array_bound);
      if (rc == 0)
        rc = bind_and_send(s, vals);
      if (rc == 0) {
        trace(s.m(), "execute row=%zu", i);
        if (dvb_stmt_execute(s.e))
          rc = engine_err(s);
      }
      if (rc == 0)
        rc = collect_results(s);
      if (rc == 0)
        rc = order_call_out(s);
    }
    Result got;
    if (rc == 0) {
      for (Result &r : s.results) {
        if (!r.out_params)
          continue;
        if (r.src == Result::Src::Engine) {
          if (engine_rows_to_local(s, r)) {
            rc = 1;
            break;
          }
          dvb_stmt_free_result(s.e);
        }
        got = std::move(r);
      }
      if (rc == 0 && (got.rows.empty() || (have_meta && got.meta.size() != meta.size())))
        rc =
            set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values of row %zu did not come back", i);
    }
    if (rc == 0) {
      o.rows = affected_of(s);
      o.values = std::move(got.rows[0]);
      o.kept = got.kept.empty() ? std::vector<char>(got.meta.size(), 0) : got.kept[0];
      if (!have_meta) {
        meta = got.meta;
        have_meta = true;
      }
    }
    s.results.clear();
    s.cells.clear();
    s.cells_engine_bound = false;
    if (rc == 0) {
      total += o.rows;
      done.push_back(std::move(o));
      continue;
    }
    o.err.code = s.pub->last_errno ? s.pub->last_errno : CR_UNKNOWN_ERROR;
    o.err.state = s.pub->sqlstate;
    o.err.msg = s.pub->last_error;
    row_frame_undo(s);
    if (fatal(o.err.code) || !iter_result)
      return set_err(s, o.err);
    done.push_back(std::move(o));
    if (!keep_going)
      break;
  }
  s.long_data.clear();

  Result out;
  out.src = Result::Src::Local;
  out.out_params = true;
  out.user_fields = iter_result;
  const size_t values = meta.size();
  const size_t lead = iter_result ? 2 : 0;
  if (iter_result) {
    out.meta.add("ROW_COUNT", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
    out.meta.add("ERROR_CODE", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
  }
  for (size_t k = 0; k < values; ++k) {
    out.meta.fields.push_back(meta.fields[k]);
    MYSQL_FIELD &f = out.meta.fields.back();
    for (char **t : {&f.name, &f.org_name, &f.table, &f.org_table, &f.db, &f.catalog, &f.def,
                     &f.type_name, &f.owner_name})
      *t = *t ? out.meta.keep(*t, strlen(*t)) : nullptr;
    out.meta.cols.push_back(meta.cols[k]);
  }
  if (iter_result)
    out.meta.add("ERROR_MESSAGE", MYSQL_TYPE_VAR_STRING, Kind::Text, 3072);
  for (RowOut &o : done) {
    LocalRow row;
    std::vector<char> kept(lead + values + (iter_result ? 1 : 0), 0);
    if (iter_result) {
      row = index_row(static_cast<long long>(o.rows), o.err.code, values, o.err.msg);
    } else {
      row.v.resize(values);
      row.null.assign(values, 1);
    }
    // A failed row undid all it did: its binds keep what they held.
    for (size_t k = 0; k < values; ++k)
      kept[lead + k] = 1;
    if (o.err.code == 0) {
      for (size_t k = 0; k < values && k < o.values.v.size(); ++k) {
        row.v[lead + k] = std::move(o.values.v[k]);
        row.null[lead + k] = o.values.null[k];
        kept[lead + k] = k < o.kept.size() ? o.kept[k] : 0;
      }
    }
    out.rows.push_back(std::move(row));
    out.kept.push_back(std::move(kept));
  }
  out.num_rows = out.rows.size();
  s.results.push_back(std::move(out));
  Result closing;
  closing.affected = total;
  s.results.push_back(std::move(closing));
  s.returning = false;
  publish(s, total);
  return 0;
}

}  // namespace

// run_array()
//   An array execution by the STMT_ATTR_ARRAY_BIND bits.  The server runs an
//   array as one statement: all of it or none.  Rows are applied in order
//   until one fails, and the rows before the failure stay (as one execution
//   per row would leave them), so:
//   - plain: one bulk execution; should it fail, the rows go one by one
//     inside a savepoint (or a transaction of its own under autocommit),
//     stopping at the failing row, whose error is the call's; the affected
//     rows are those of the rows before it;
//   - with per-row outcomes: a plain INSERT goes in bulk first and, should
//     that fail, row by row as above (batch errors go on after a failure);
//     every other statement goes row by row, so that each row's count is
//     known.  The outcomes come as the per-iteration result when asked for
//     (STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES), else as the failed rows.
//   Nothing is tried row by row after a failure that ends_array().
int run_array(StmtImpl &s, bool v2, unsigned long count)
{
  std::vector<std::vector<PVal>> &cols = s.array_cols;
  size_t n = 0;
  if (array_values(s, cols, &n))
    return 1;
  s.long_data.clear();
  if (v2 && count > 1 && count != n)
    return set_err(s, CR_INVALID_PARAMETER_NO, "HY000",
                   "The arrays hold %zu elements, the execution asks for %lu", n, count);
  if (s.prep_meta.size() > 0)
    return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                   "An array execution of a statement that returns rows is not supported");
  if (is_dml(s.scan.verb) && s.scan.kw_returning)
    return run_array_returning(s, cols, n);
  if (gives_out_values(s))
    return run_array_out(s, cols, n);
  const unsigned long long flags = s.array_bind;
  const bool per_row = (flags & (STMT_ARRAY_BIND_BATCH_ERRORS | STMT_ARRAY_BIND_ROW_RESULTS)) != 0;
  const bool keep_going = (flags & STMT_ARRAY_BIND_BATCH_ERRORS) != 0;
  const bool iter_result = per_row && (s.ext_flags & STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES);
  const bool plain_insert =
      s.scan.verb == "INSERT" && !s.scan.kw_select && !s.scan.kw_ignore && !s.scan.kw_duplicate;
  if (set_cursor(s, false, 1))
    return 1;

  std::vector<Outcome> outcomes;
  my_ulonglong total = 0;
  bool replay = per_row && !plain_insert;
  if (!replay && n > 0) {
    Err e;
    if (run_bulk(s, cols, n, e) == 0) {
      total = dvb_stmt_affected_rows(s.e);
      if (!per_row) {
        s.results.push_back(Result());
        s.results.back().affected = total;
        publish(s, total);
        return 0;
      }
      // Each row of a plain INSERT adds the same number of rows.
      outcomes.assign(n, Outcome{total / n, 0, std::string()});
    } else {
      // A failing row, or 1295: the statement (a CALL or a block) cannot
      // run as an array.
      if (ends_array(e.code))
        return set_err(s, e);
      replay = true;
    }
  }
  bool stopped = false;
  Err stop_err;
  if (replay) {
    Wrap w;
    if (wrap_begin(s, w))
      return 1;
    for (size_t i = 0; i < n; ++i) {
      my_ulonglong rows = 0;
      Err e;
      if (run_row(s, cols, i, &rows, e) == 0) {
        total += rows;
        outcomes.push_back(Outcome{rows, 0, std::string()});
        continue;
      }
      if (ends_array(e.code)) {
        set_err(s, e);
        wrap_abort(s, w);
        return 1;
      }
      outcomes.push_back(Outcome{0, e.code, e.msg});
      if (!keep_going) {
        stopped = true;
        stop_err = e;
        break;
      }
    }
    if (wrap_end(s, w))
      return 1;
  }

  if (!per_row) {
    s.results.push_back(Result());
    s.results.back().affected = total;
    publish(s, total);
    return stopped ? set_err(s, stop_err) : 0;
  }
  if (iter_result) {
    Result r;
    r.src = Result::Src::Local;
    r.user_fields = true;
    r.meta.add("ROW_COUNT", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
    r.meta.add("ERROR_CODE", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
    r.meta.add("ERROR_MESSAGE", MYSQL_TYPE_VAR_STRING, Kind::Text, 3072);
    for (const Outcome &o : outcomes) {
      r.rows.push_back(outcome_row(static_cast<long long>(o.rows), o.code, o.msg));
    }
    r.num_rows = r.rows.size();
    s.results.push_back(std::move(r));
  } else {
    Result r;
    r.src = Result::Src::Local;
    r.meta.add("ITERATION", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
    r.meta.add("ERROR_CODE", MYSQL_TYPE_LONGLONG, Kind::Int, 20);
    r.meta.add("ERROR_MESSAGE", MYSQL_TYPE_VAR_STRING, Kind::Text, 3072);
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].code == 0)
        continue;
      r.rows.push_back(outcome_row(static_cast<long long>(i), outcomes[i].code, outcomes[i].msg));
    }
    r.num_rows = r.rows.size();
    if (!r.rows.empty())
      s.results.push_back(std::move(r));
  }
  Result closing;
  closing.affected = total;
  s.results.push_back(std::move(closing));
  publish(s, total);
  return 0;
}

}  // namespace dvclnt
