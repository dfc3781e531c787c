// libdvclnt: prepared statements.
//
// The MySQL statement API and its Oracle-mode extensions over the engine's
// prepared statements.  The prepare-execute protocol is carried out with
// the engine's plain prepared statements, read-only server cursors and
// array binding; what the server cannot do (positioned fetches, per-row
// outcomes of an array, OUT-parameter metadata) is done here.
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
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "dvclnt_complex.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"
#include "dvclnt_xa.h"

namespace dvclnt {
namespace {

// ---- trace of the commands sent -------------------------------------------

std::atomic<int> g_tracing{0};
std::mutex g_trace_mtx;
struct TraceBuf {
  std::string lines;
  std::string out;
};
std::unordered_map<MYSQL *, TraceBuf> g_trace;

// Blanks out the literal after IDENTIFIED BY and inside PASSWORD(...), so
// that no password reaches a trace.
std::string mask_secrets(const std::string &sql)
{
  std::string s = sql;
  std::string up(s.size(), ' ');
  std::transform(s.begin(), s.end(), up.begin(),
                 [](char c) { return static_cast<char>(toupper(c)); });
  const char *keys[] = {"IDENTIFIED BY", "PASSWORD("};
  for (const char *key : keys) {
    for (size_t at = up.find(key); at != std::string::npos; at = up.find(key, at + 1)) {
      size_t i = at + strlen(key);
      while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
        ++i;
      if (i >= s.size() || (s[i] != '\'' && s[i] != '"'))
        continue;
      char q = s[i];
      size_t j = i + 1;
      while (j < s.size() && s[j] != q)
        j += s[j] == '\\' ? 2 : 1;
      size_t end = std::min(j, s.size());
      s.replace(i + 1, end - i - 1, "***");
      up.replace(i + 1, end - i - 1, "***");
    }
  }
  return s;
}

void trace(MYSQL *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(MYSQL *m, const char *fmt, ...)
{
  if (g_tracing.load(std::memory_order_relaxed) == 0)
    return;
  std::lock_guard<std::mutex> lock(g_trace_mtx);
  auto it = g_trace.find(m);
  if (it == g_trace.end())
    return;
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string line;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    line = small;
  } else if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    vsnprintf(&line[0], line.size(), fmt, ap);
    va_end(ap);
    line.resize(static_cast<size_t>(n));
  }
  it->second.lines += mask_secrets(line);
  it->second.lines += '\n';
}

bool tracing() { return g_tracing.load(std::memory_order_relaxed) != 0; }

// ---- the SQL text ---------------------------------------------------------

struct SqlScan {
  std::vector<std::string> occ;  // per placeholder occurrence: "?" or ":NAME"
  std::vector<size_t> occ_at;    // where it starts
  std::vector<size_t> occ_len;
  std::string verb;  // first word, upper case
  size_t verb_end = 0;
  bool kw_select = false, kw_ignore = false, kw_duplicate = false, kw_returning = false;
};

bool ident_char(char c)
{
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// Placeholders (? and :name outside quotes and comments, not :=), the first
// word and a few words that decide how arrays are executed.
void scan_sql(const char *q, size_t n, SqlScan &out)
{
  out = SqlScan();
  size_t i = 0;
  while (i < n) {
    char c = q[i];
    if (c == '\'' || c == '"' || c == '`') {
      ++i;
      while (i < n) {
        if (q[i] == '\\' && c == '\'' && i + 1 < n) {
          i += 2;
          continue;
        }
        if (q[i] == c) {
          if (i + 1 < n && q[i + 1] == c) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      continue;
    }
    bool closed;
    if (skip_comment(q, n, i, &i, &closed))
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

bool is_dml(const std::string &verb)
{
  return verb == "INSERT" || verb == "UPDATE" || verb == "DELETE" || verb == "REPLACE" ||
         verb == "MERGE";
}

// ---- records ----------------------------------------------------------------

struct Err {
  unsigned int code = 0;
  std::string state, msg;
};

struct LocalRow {
  std::vector<std::string> v;
  std::vector<char> null;
};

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

struct Result {
  enum class Src : unsigned char { Ok, Engine, Local } src = Src::Ok;
  Meta meta;
  bool cursor = false;       // engine rows through a server cursor: forward only
  bool wire = false;         // engine rows still streaming off the connection
  bool forward = false;      // read forward only (cursor, streamed, or its rest held here)
  long long base = 0;        // position of rows[0] (rows before it were delivered)
  Err tail_err;              // reading the rest into rows failed after them (code set)
  bool out_params = false;   // OUT and IN OUT values of a CALL
  bool user_fields = false;  // per-iteration outcomes of an array
  std::vector<LocalRow> rows;
  WireRows held;             // Local: the rest of a streamed result (then rows is empty)
  my_ulonglong num_rows = 0, affected = 0, insert_id = 0;

  // Rows of a Local result.
  size_t local_count() const { return rows.empty() ? held.count() : rows.size(); }

  bool has_rows() const { return src != Src::Ok; }
  bool forward_only() const { return forward || cursor; }
};

struct PieceIn {
  std::string data;
  bool null = false;
};

struct Outcome {
  my_ulonglong rows;
  unsigned int code;
  std::string msg;
};

struct StmtImpl {
  MYSQL_STMT *pub = nullptr;
  dvb_stmt *e = nullptr;
  // The connection's statements (MYSQL::stmts); conn_gone once the
  // connection was closed under the statement.
  StmtImpl *prev = nullptr, *next = nullptr;
  bool conn_gone = false;

  // prepare
  bool prepared = false;
  xa::Call xa_call = xa::Call::None;  // a package call carried over to XA statements
  std::string sql;
  SqlScan scan;
  Meta prep_meta;  // columns of a query
  Meta dml_meta;   // columns a DML returns (RETURNING)
  unsigned long engine_params = 0;
  unsigned long user_params = 0;
  std::vector<unsigned int> occ_map;  // engine parameter -> caller's parameter
  std::vector<std::string> names;     // caller's parameters
  std::vector<int> param_dirs;        // their directions, once asked for
  std::vector<char> param_text;       // and whether the routine declares them as text
  BlockPlan::Kind block = BlockPlan::Kind::None;  // a block the server runs as another text
  bool changes = false;                           // may change data (statement_changes)
  std::vector<unsigned int> assign_targets;       // Assign: the caller's OUT parameters
  // The CALL run with some IN OUT text values in user variables (run_carried).
  struct Carry {
    dvb_stmt *e = nullptr;
    std::vector<char> which;        // the caller's parameters held in variables
    std::vector<unsigned int> occ;  // its parameters -> caller's parameters
    unsigned long params = 0;
  } carry;

  // execute
  std::vector<MYSQL_BIND> params;
  bool params_bound = false;
  std::vector<char> param_nulls;
  std::map<unsigned int, PieceIn> long_data;
  unsigned long cursor_type = CURSOR_TYPE_NO_CURSOR;
  unsigned long long array_bind = 0;
  unsigned int ext_flags = 0;
  bool engine_cursor = false;
  bool engine_array = false;
  unsigned long applied_prefetch = 0;
  // Storage of an array execution's values, kept from one execution to the
  // next (array_values, run_bulk).
  std::vector<std::vector<PVal>> array_cols;
  std::vector<ParamArray> bulk_arrays;

  // results
  std::deque<Result> results;
  bool returning = false;
  std::vector<Cell> cells;
  bool cells_engine_bound = false;
  MYSQL_BIND *user_binds = nullptr;
  unsigned int n_user_binds = 0;
  bool piece_binds = false;  // some of user_binds are read in pieces (piece_data_used)
  // Columns the engine writes straight into the caller's binds (see
  // direct_type); valid while row_direct, i.e. for a row read from the
  // engine with such binds.
  bool engine_direct = false;  // the engine's binds include direct ones
  bool bound_direct = false;   // they were made allowing direct ones
  bool row_direct = false;
  std::vector<char> direct;
  std::vector<unsigned int> direct_cols;                    // the columns with direct[i] set
  std::vector<int> direct_t;                                // their engine types
  // Where the engine keeps each direct column's buffer (null: bind again
  // to move it); valid while the engine's binds are these.
  std::vector<std::pair<void **, unsigned long *>> direct_slot;
  std::vector<std::pair<void *, unsigned long>> direct_as;  // caller's buffer, length when bound
  // The columns of the last array fetch (mysql_stmt_fetch_array), kept for
  // the next; row_in_arrays: the current row went into the caller's arrays
  // only (its columns cannot be read again).
  ArraySink sink;
  bool row_in_arrays = false;
  long long pos = -1;          // current row, -1 before the first
  long long window_begin = 0;  // row that mysql_stmt_data_seek(0) names
  long long seek_next = -1;    // row the next plain fetch delivers
  bool at_end = false;
  struct Request {
    bool active = false;
    unsigned int orientation = 0;
    long offset = 0;
    unsigned long rows = 0, delivered = 0;
  } req;

  // piecewise reads: values of the rows delivered since the last piece read
  std::vector<std::vector<std::pair<char, std::string>>> piece_rows;
  std::map<std::pair<unsigned int, unsigned int>, unsigned long> piece_off;
  bool piece_read_since_fetch = false;

  MYSQL *m() const { return pub->mysql; }
  // The connection while it is open (NULL once closed under the statement).
  MYSQL *live() const { return conn_gone ? nullptr : pub->mysql; }
  Result *cur() { return results.empty() ? nullptr : &results.front(); }
};

StmtImpl *impl(MYSQL_STMT *s) { return s ? static_cast<StmtImpl *>(s->impl) : nullptr; }

const std::vector<int> &directions(StmtImpl &s);
bool gives_out_values(StmtImpl &s);
void note_statement(const MYSQL *m, const char *q, size_t n);
void forget_routines(const MYSQL *m);

// ---- errors -----------------------------------------------------------------

void clear_err(StmtImpl &s)
{
  s.pub->last_errno = 0;
  memcpy(s.pub->sqlstate, "00000", 6);
  s.pub->last_error[0] = '\0';
}

int set_err(StmtImpl &s, unsigned int code, const char *state, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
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

void setup_cells(StmtImpl &s, const Meta &meta)
{
  s.cells.assign(meta.size(), Cell());
  for (size_t i = 0; i < meta.size(); ++i)
    cell_prepare(s.cells[i], meta.cols[i], meta.fields[i]);
  s.cells_engine_bound = false;
  s.row_direct = false;
  reset_position(s);
}

int discard_rest(StmtImpl &s);

void drop_results(StmtImpl &s)
{
  if (!s.results.empty() && s.results.front().wire)
    discard_rest(s);
  if (!s.results.empty() && s.results.front().src == Result::Src::Engine)
    dvb_stmt_free_result(s.e);
  s.results.clear();
  s.cells.clear();
  s.cells_engine_bound = false;
  s.row_direct = false;
  s.returning = false;
  reset_position(s);
}

// direct_type()
//   The engine type with which column col can be fetched straight into the
//   caller's bind b, giving what deliver_cell would give: an integer column
//   into a bind of its own type, a text or decimal column into a text or
//   decimal bind (the engine's text copy has deliver_cell's rules: full
//   length, NUL when there is room, error flag when cut; a decimal is then
//   rewritten in place as NUMBER text, see deliver_row).  -1 otherwise.
inline int direct_type(const MYSQL_BIND &b, const ColSpec &col)
{
  // Without a buffer every value is flagged, so that the caller re-reads
  // each through one path: the cells do that.
  if (b.piece_data_used || b.buffer == nullptr)
    return -1;
  switch (col.kind) {
  case Kind::Int:
    switch (col.server_type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
      if (b.buffer_type == col.server_type && (b.is_unsigned != 0) == col.is_unsigned)
        return col.server_type;
      return -1;
    default:
      return -1;
    }
  case Kind::Decimal:
    // The engine's decimal text becomes NUMBER text in the caller's buffer
    // (deliver_row); one the buffer cut goes through the cells.
  case Kind::Text:
    switch (b.buffer_type) {
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_DECIMAL:
      return MYSQL_TYPE_STRING;
    default:
      return -1;
    }
  default:
    return -1;
  }
}

// bind_cells_engine()
//   Binds the engine's result to the cells, or (direct) the columns that
//   allow it straight to the caller's binds.
int bind_cells_engine(StmtImpl &s, const Meta &meta, bool direct = false)
{
  std::vector<dvb_bind> b(s.cells.size());
  s.direct.assign(s.cells.size(), 0);
  s.direct_cols.clear();
  s.direct_t.assign(s.cells.size(), -1);
  s.direct_as.assign(s.cells.size(), std::make_pair(nullptr, 0ul));
  bool any = false;
  for (size_t i = 0; i < s.cells.size(); ++i) {
    const bool has_user = direct && s.user_binds != nullptr && i < s.n_user_binds;
    if (has_user)
      s.direct_as[i] = std::make_pair(s.user_binds[i].buffer, s.user_binds[i].buffer_length);
    int t = has_user ? direct_type(s.user_binds[i], meta.cols[i]) : -1;
    if (t < 0) {
      cell_engine_bind(s.cells[i], meta.cols[i], b[i]);
      continue;
    }
    MYSQL_BIND &u = s.user_binds[i];
    memset(&b[i], 0, sizeof b[i]);
    b[i].type = t;
    b[i].buffer = u.buffer;
    b[i].buffer_length = u.buffer_length;
    b[i].length = u.length ? u.length : &u.length_value;
    b[i].is_null = u.is_null ? u.is_null : &u.is_null_value;
    b[i].error = u.error ? u.error : &u.error_value;
    b[i].is_unsigned = u.is_unsigned;
    s.direct[i] = 1;
    s.direct_cols.push_back(static_cast<unsigned int>(i));
    s.direct_t[i] = t;
    any = true;
  }
  if (dvb_stmt_bind_result(s.e, b.data(), static_cast<unsigned int>(b.size())))
    return engine_err(s);
  s.direct_slot.assign(s.cells.size(), std::make_pair(nullptr, nullptr));
  for (size_t i = 0; i < s.cells.size(); ++i)
    if (s.direct[i] && dvb_stmt_result_slots(s.e, static_cast<unsigned int>(i),
                                             &s.direct_slot[i].first,
                                             &s.direct_slot[i].second) != 0)
      s.direct_slot[i] = std::make_pair(nullptr, nullptr);
  s.cells_engine_bound = true;
  s.engine_direct = any;
  s.bound_direct = direct;
  return 0;
}

// follow_moved_binds()
//   A caller's bind may be given another buffer between rows (an array
//   fetch moves each column's buffer to the next array row; a caller may
//   grow one, or give one to a column that had none).  A column fetched
//   straight into its bind that stays so with the same engine type has
//   its engine bind moved along; any other change binds the engine again.
//   Returns 0, or 1 (error recorded).
int follow_moved_binds(StmtImpl &s, const Meta &meta)
{
  const size_t n = std::min<size_t>(s.direct_as.size(), s.n_user_binds);
  for (size_t i = 0; i < n; ++i) {
    const MYSQL_BIND &u = s.user_binds[i];
    if (u.buffer == s.direct_as[i].first && u.buffer_length == s.direct_as[i].second)
      continue;
    const int t = direct_type(u, meta.cols[i]);
    if (!s.direct[i]) {
      // Read through its cell: only a buffer it could be fetched straight
      // into changes the engine's binds.
      if (t >= 0)
        return bind_cells_engine(s, meta, true);
      s.direct_as[i] = std::make_pair(u.buffer, u.buffer_length);
      continue;
    }
    if (s.direct_slot[i].first == nullptr || t != s.direct_t[i])
      return bind_cells_engine(s, meta, true);
    *s.direct_slot[i].first = u.buffer;
    *s.direct_slot[i].second = u.buffer_length;
    s.direct_as[i] = std::make_pair(u.buffer, u.buffer_length);
  }
  return 0;
}

// The value the engine left in cell c of column col.
void view_cell(Cell &c, const ColSpec &col)
{
  const unsigned long fixed = kind_fixed_size(col.kind);
  c.vnull = c.null != 0;
  c.vptr = c.buf.data();
  c.vlen = fixed ? fixed : c.len;
  if (col.kind == Kind::Decimal && !c.vnull)
    c.vlen = oracle_number_text(c.buf.data(), c.vlen, col.decimals);
  c.shaped_for = -1;
}

void view_cells(StmtImpl &s, const Meta &meta)
{
  if (s.row_direct && s.direct_cols.size() == s.cells.size())
    return;
  for (size_t i = 0; i < s.cells.size(); ++i)
    if (!(s.row_direct && s.direct[i]))
      view_cell(s.cells[i], meta.cols[i]);
}

// Reads the current row's value of column i again into its cell, grown to
// the value's full length.  0, or 1 (error recorded).
int reread_cell(StmtImpl &s, const Meta &meta, size_t i)
{
  Cell &c = s.cells[i];
  if (c.len > c.buf.size())
    c.buf.resize(c.len);
  dvb_bind b;
  cell_engine_bind(c, meta.cols[i], b);
  if (dvb_stmt_fetch_column(s.e, &b, static_cast<unsigned int>(i), 0))
    return engine_err(s);
  c.err = 0;
  return 0;
}

// fetch_engine_row()
//   Next row of the engine's current result into the cells (with direct,
//   the columns that allow it straight into the caller's binds, see
//   direct_type); cell values longer than their buffer are read again into
//   a grown one (a direct column that did not fit keeps its error flag).
//   Returns 0, MYSQL_NO_DATA or 1 (error recorded).
int fetch_engine_row(StmtImpl &s, const Meta &meta, bool direct = false)
{
  s.row_direct = false;
  if (!s.cells_engine_bound || s.bound_direct != direct) {
    if (bind_cells_engine(s, meta, direct))
      return 1;
  } else if (direct && follow_moved_binds(s, meta)) {
    return 1;
  }
  int rc = dvb_stmt_fetch(s.e);
  if (rc == MYSQL_NO_DATA)
    return MYSQL_NO_DATA;
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED)
    return engine_err(s);
  if (s.engine_direct) {
    // The engine leaves the length and flag of a NULL alone.
    for (unsigned int i : s.direct_cols) {
      MYSQL_BIND &u = s.user_binds[i];
      my_bool *err_p = u.error ? u.error : &u.error_value;
      if (*(u.is_null ? u.is_null : &u.is_null_value)) {
        *(u.length ? u.length : &u.length_value) = 0;
        *err_p = 0;
      } else if (meta.cols[i].kind == Kind::Int) {
        *err_p = 0;
      }
    }
    s.row_direct = true;
  }
  if (rc == MYSQL_DATA_TRUNCATED) {
    bool grown = false;
    for (size_t i = 0; i < s.cells.size(); ++i) {
      if (s.row_direct && s.direct[i])
        continue;
      Cell &c = s.cells[i];
      if (!c.err || kind_fixed_size(meta.cols[i].kind) || c.len <= c.buf.size())
        continue;
      if (reread_cell(s, meta, i))
        return 1;
      grown = true;
    }
    if (grown && bind_cells_engine(s, meta, s.bound_direct))
      return 1;
  }
  view_cells(s, meta);
  return 0;
}

// materialize_cell()
//   The current engine row's value of a direct column, read again into its
//   cell (for re-reads at an offset, and before the engine moves on).
int materialize_cell(StmtImpl &s, const Meta &meta, size_t i)
{
  Cell &c = s.cells[i];
  c.len = 0;  // the first read fills the cell as it is; a longer value grows it
  if (reread_cell(s, meta, i))
    return 1;
  if (c.null == 0 && kind_fixed_size(meta.cols[i].kind) == 0 && c.len > c.buf.size() &&
      reread_cell(s, meta, i))
    return 1;
  view_cell(c, meta.cols[i]);
  return 0;
}

// Takes the current row's direct values into the cells: the row no longer
// depends on the engine's row buffer.
int materialize_row(StmtImpl &s, const Meta &meta)
{
  if (!s.row_direct)
    return 0;
  for (size_t i = 0; i < s.direct.size(); ++i)
    if (s.direct[i] && materialize_cell(s, meta, i))
      return 1;
  s.row_direct = false;
  return 0;
}

void view_local_row(StmtImpl &s, const LocalRow &row)
{
  s.row_direct = false;
  for (size_t i = 0; i < s.cells.size(); ++i) {
    Cell &c = s.cells[i];
    c.vnull = row.null[i] != 0;
    c.vptr = row.v[i].data();
    c.vlen = static_cast<unsigned long>(row.v[i].size());
    c.shaped_for = -1;
  }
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
      Result ok;
      ok.affected = dvb_stmt_affected_rows(s.e);
      ok.insert_id = dvb_stmt_insert_id(s.e);
      s.results.push_back(std::move(ok));
      if (!dvb_stmt_more_results(s.e))
        break;
    }
    int rc = dvb_stmt_next_result(s.e);
    if (rc > 0)
      return engine_err(s);
    if (rc < 0)
      break;
  }
  auto out = std::find_if(s.results.begin(), s.results.end(),
                          [](const Result &r) { return r.out_params; });
  if (out != s.results.end() && out != s.results.begin()) {
    // Rows a procedure sent before its OUT values have no reader.
    std::deque<Result> kept;
    for (auto it = s.results.begin(); it != s.results.end(); ++it)
      if (it >= out || !it->has_rows())
        kept.push_back(std::move(*it));
    s.results.swap(kept);
  }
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

// publish()
//   Copies the outcome of the last call into the public record and the
//   connection, and makes the current result readable.
void publish(StmtImpl &s, my_ulonglong affected)
{
  MYSQL_STMT *p = s.pub;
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

// ---- rows -----------------------------------------------------------------------

// The caller's prefetch count (stmt->prefetch_rows) for the server cursor's
// next requests.  0, or 1 (error recorded).
int apply_prefetch(StmtImpl &s)
{
  const unsigned long want = s.pub->prefetch_rows ? s.pub->prefetch_rows : 1;
  if (want == s.applied_prefetch)
    return 0;
  if (dvb_stmt_set_prefetch(s.e, want))
    return engine_err(s);
  s.applied_prefetch = want;
  return 0;
}

// load_row()
//   Makes row `target` of the current result current (the next row when
//   target < 0).  Returns 0, MYSQL_NO_DATA or 1 (error recorded).
int load_row(StmtImpl &s, long long target)
{
  Result *r = s.cur();
  if (r == nullptr || !r->has_rows())
    return set_err(s, CR_NO_RESULT_SET, "HY000",
                   "Attempt to read a row while there is no result set associated with the "
                   "statement");
  if (s.cells.size() != r->meta.size())
    setup_cells(s, r->meta);
  s.row_in_arrays = false;
  if (r->forward_only() && target >= 0 && target != s.pos + 1)
    return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                   "This result is read forward only: execute it scrollable to position it");
  if (r->src == Result::Src::Engine && (r->cursor || r->wire)) {
    if (s.at_end)
      return MYSQL_NO_DATA;
    if (r->cursor && apply_prefetch(s))
      return 1;
    int rc = fetch_engine_row(s, r->meta, true);
    if (rc == MYSQL_NO_DATA || (rc && r->wire)) {
      s.at_end = true;
      if (r->wire)
        release_connection(s, *r);
    }
    if (rc)
      return rc;
    ++s.pos;
    return 0;
  }
  long long n = r->src == Result::Src::Local ? r->base + static_cast<long long>(r->local_count())
                                             : static_cast<long long>(r->num_rows);
  if (target < 0)
    target = s.pos + 1;
  if (target >= n) {
    if (r->tail_err.code && target == n) {
      const Err e = std::move(r->tail_err);
      r->tail_err = Err();
      return set_err(s, e);
    }
    return MYSQL_NO_DATA;
  }
  if (r->src == Result::Src::Local) {
    if (target < r->base)
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                     "This result is read forward only: execute it scrollable to position it");
    if (!r->rows.empty()) {
      view_local_row(s, r->rows[static_cast<size_t>(target - r->base)]);
    } else {
      // Held as sent: read forward, one row after the other.
      const unsigned char *row = nullptr;
      unsigned long length = 0;
      s.row_direct = false;
      if (!r->held.next(&row, &length) || !view_wire_row(r->meta, row, length, s.cells))
        return set_err(s, CR_MALFORMED_PACKET, "HY000", "Row %lld of the result is malformed",
                       target + 1);
    }
  } else {
    if (target != s.pos + 1 || s.at_end)
      dvb_stmt_data_seek(s.e, static_cast<unsigned long long>(target));
    s.at_end = false;
    int rc = fetch_engine_row(s, r->meta, true);
    if (rc == MYSQL_NO_DATA)
      s.at_end = true;
    if (rc)
      return rc;
  }
  s.pos = target;
  return 0;
}

void keep_piece_values(StmtImpl &s, const Meta &meta)
{
  if (!s.piece_binds)
    return;
  unsigned int n =
      std::min<unsigned int>(s.n_user_binds, static_cast<unsigned int>(s.cells.size()));
  if (s.piece_read_since_fetch) {
    s.piece_rows.clear();
    s.piece_off.clear();
    s.piece_read_since_fetch = false;
  }
  std::vector<std::pair<char, std::string>> row(s.cells.size());
  for (unsigned int i = 0; i < n; ++i) {
    if (!s.user_binds[i].piece_data_used)
      continue;
    Cell &c = s.cells[i];
    row[i].first = c.vnull ? 1 : 0;
    if (!c.vnull) {
      // Pieces carry the value itself, never a locator.
      const char *p;
      unsigned long len;
      cell_text(c, meta.cols[i], &p, &len);
      row[i].second.assign(p, len);
    }
  }
  s.piece_rows.push_back(std::move(row));
}

// A decimal text the engine wrote whole into a caller's buffer, rewritten
// there as NUMBER text (oracle_number_text).  Returns false when the text
// was cut: the shorter NUMBER text may still fit, so the cells deliver it.
bool number_text_in_place(MYSQL_BIND &u, unsigned int decimals)
{
  const my_bool null = u.is_null ? *u.is_null : u.is_null_value;
  unsigned long *len = u.length ? u.length : &u.length_value;
  if (null)
    return true;
  if (*len > u.buffer_length)
    return false;
  char *p = static_cast<char *>(u.buffer);
  *len = oracle_number_text(p, *len, decimals);
  if (*len < u.buffer_length)
    p[*len] = '\0';
  return true;
}

// deliver_row()
//   Writes the current row into the caller's result binds.
//   Returns 0, MYSQL_DATA_TRUNCATED or 1 (error recorded).
int deliver_row(StmtImpl &s)
{
  Result *r = s.cur();
  keep_piece_values(s, r->meta);
  int rc = 0;
  unsigned int n =
      std::min<unsigned int>(s.n_user_binds, static_cast<unsigned int>(s.cells.size()));
  bool direct_cut = false;
  for (unsigned int i = 0; i < n; ++i) {
    if (s.row_direct && s.direct[i]) {
      // The engine wrote it; a decimal still becomes NUMBER text.
      MYSQL_BIND &u = s.user_binds[i];
      if (r->meta.cols[i].kind != Kind::Decimal) {
        direct_cut = direct_cut || *(u.error ? u.error : &u.error_value);
        continue;
      }
      if (number_text_in_place(u, r->meta.cols[i].decimals))
        continue;
      if (materialize_cell(s, r->meta, i))
        return 1;
    }
    int d = deliver_cell(s.cells[i], r->meta.cols[i], r->meta.fields[i].type, s.user_binds[i], 0);
    if (d == -2)
      return set_err(s, CR_MALFORMED_PACKET, "HY000", "Column %u holds a malformed value: %s", i,
                     s.cells[i].fault.c_str());
    if (d < 0)
      return set_err(s, CR_UNSUPPORTED_PARAM_TYPE, "HY000",
                     "Column %u of type %d cannot be fetched as buffer type %d", i,
                     static_cast<int>(r->meta.fields[i].type),
                     static_cast<int>(s.user_binds[i].buffer_type));
    if (d > 0)
      rc = MYSQL_DATA_TRUNCATED;
  }
  return direct_cut ? MYSQL_DATA_TRUNCATED : rc;
}

int fetch_to(StmtImpl &s, long long target)
{
  clear_err(s);
  int rc = load_row(s, target);
  if (rc)
    return rc;
  return deliver_row(s);
}

// fetch_array()
//   mysql_stmt_fetch_array: the next rows of the streamed result, each taken
//   from the engine's row straight into the caller's array row.
int fetch_array(StmtImpl &s, DVCLNT_ARRAY_COLUMN *cols, unsigned int ncols, unsigned int from_row,
                unsigned int nrows, unsigned int *delivered)
{
  *delivered = 0;
  Result *r = s.cur();
  if (cols == nullptr || r == nullptr || !r->has_rows() || r->src != Result::Src::Engine ||
      !(r->wire || r->cursor) || s.piece_binds || s.seek_next >= 0 || ncols != r->meta.size())
    return -1;
  ArraySink &k = s.sink;
  k.cols.resize(ncols);
  for (unsigned int i = 0; i < ncols; ++i) {
    if (!array_column_op(r->meta.cols[i], cols[i], k.cols[i]))
      return -1;
    cols[i].mark = 0;
  }
  clear_err(s);
  if (s.cells.size() != r->meta.size())
    setup_cells(s, r->meta);
  s.req.active = false;
  if (s.at_end)
    return MYSQL_NO_DATA;
  if (r->cursor && apply_prefetch(s))
    return 1;
  k.malformed = false;
  k.attention = false;
  k.row = from_row;
  unsigned long taken = 0;
  const int f = dvb_stmt_take_rows(s.e, nrows, take_array_row, &k, &taken);
  if (f == -1)
    return -1;  // nothing was read
  s.row_direct = false;
  // A malformed row was taken but not delivered.
  const unsigned long rows = k.malformed ? taken - 1 : taken;
  s.pos += static_cast<long long>(rows);
  *delivered = static_cast<unsigned int>(rows);
  if (rows > 0)
    s.row_in_arrays = true;
  int rc = 0;
  if (f != 0) {
    rc = f == MYSQL_NO_DATA ? MYSQL_NO_DATA : engine_err(s);
    if (f == MYSQL_NO_DATA || r->wire) {
      s.at_end = true;
      if (r->wire)
        release_connection(s, *r);
    }
  } else if (k.malformed) {
    // The rest of the result cannot be trusted either: it ends here.
    s.at_end = true;
    if (r->wire)
      discard_rest(s);
    rc = set_err(s, CR_MALFORMED_PACKET, "HY000", "Row %lld of the result is malformed",
                 s.pos + 2);
  } else if (k.attention) {
    rc = MYSQL_DATA_TRUNCATED;
  }
  return rc;
}

long long total_rows(StmtImpl &s, Result &r)
{
  if (r.forward_only())
    return -1;
  if (r.src == Result::Src::Local)
    return static_cast<long long>(r.local_count());
  if (r.src == Result::Src::Engine && !r.cursor)
    return static_cast<long long>(r.num_rows);
  return -1;
}

// fetch_positioned()
//   Fetch by stmt->orientation, stmt->fetch_offset and stmt->prefetch_rows
//   (see mysql_stmt_fetch_oracle_implicit_cursor).
int fetch_positioned(StmtImpl &s, int flag)
{
  clear_err(s);
  MYSQL_STMT *p = s.pub;
  Result *r = s.cur();
  if (r == nullptr || !r->has_rows())
    return set_err(s, CR_NO_RESULT_SET, "HY000",
                   "Attempt to read a row while there is no result set associated with the "
                   "statement");
  unsigned int orient = p->orientation ? p->orientation : DV_FETCH_NEXT;
  long long n = total_rows(s, *r);
  long long target;
  if (flag == 1) {
    if (n < 0)
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                     "This result is read forward only: execute it scrollable to position it");
    target = orient == DV_FETCH_LAST ? n - 1 : static_cast<long long>(p->fetch_offset) - 1;
    s.req.active = false;
    if (target < 0 || target >= n)
      return MYSQL_NO_DATA;
    unsigned long want = p->prefetch_rows ? p->prefetch_rows : 1;
    unsigned long held = static_cast<unsigned long>(n - target);
    p->prefetch_rows = want < held ? want : held;
    s.window_begin = target;
    s.seek_next = -1;
    if (orient == DV_FETCH_LAST)
      p->affected_rows = static_cast<my_ulonglong>(n);
    return fetch_to(s, target);
  }
  if (orient == DV_FETCH_NEXT) {
    s.req.active = false;
    target = s.seek_next;
    s.seek_next = -1;
    return fetch_to(s, target);
  }
  unsigned long rows = p->prefetch_rows ? p->prefetch_rows : 1;
  if (s.req.active && s.req.orientation == orient && s.req.offset == p->fetch_offset &&
      s.req.rows == rows && s.req.delivered < s.req.rows) {
    // The same request again: the rows after the one it positioned on.
    target = s.pos + 1;
    ++s.req.delivered;
  } else {
    switch (orient) {
    case DV_FETCH_CURRENT:
      target = s.pos;
      break;
    case DV_FETCH_FIRST:
      target = 0;
      break;
    case DV_FETCH_LAST:
      target = n - 1;
      break;
    case DV_FETCH_PRIOR:
      target = s.pos - 1;
      break;
    case DV_FETCH_ABSOLUTE:
      target = static_cast<long long>(p->fetch_offset) - 1;
      break;
    case DV_FETCH_RELATIVE:
      target = s.pos + p->fetch_offset;
      break;
    default:
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000", "Fetch orientation %u is not known", orient);
    }
    if (n < 0 && target != s.pos + 1)
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                     "This result is read forward only: execute it scrollable to position it");
    s.req.active = true;
    s.req.orientation = orient;
    s.req.offset = p->fetch_offset;
    s.req.rows = rows;
    s.req.delivered = 1;
  }
  s.seek_next = -1;
  if (target < 0 || (n >= 0 && target >= n))
    return MYSQL_NO_DATA;
  if (orient == DV_FETCH_LAST)
    p->affected_rows = static_cast<my_ulonglong>(n);
  return fetch_to(s, target);
}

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
      bool binary = b.buffer_type == MYSQL_TYPE_DV_RAW || b.buffer_type == MYSQL_TYPE_ORA_BLOB ||
                    (b.buffer_type >= MYSQL_TYPE_TINY_BLOB && b.buffer_type <= MYSQL_TYPE_BLOB);
      v.type = v.null ? MYSQL_TYPE_NULL : (binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING);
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
    if (code)
      return set_err(s, code, "HY000", "Parameter %u: %s", i, msg.c_str());
  }
  return 0;
}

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
// a text parameter of a CALL (see out_only and carried_params), so a call
// binding none needs no directions before it runs.
bool binds_text(StmtImpl &s, const std::vector<PVal> &vals)
{
  for (unsigned long u = 0; u < s.user_params && u < vals.size(); ++u)
    if (!vals[u].null && !vals[u].long_data && vals[u].type == MYSQL_TYPE_STRING && vals[u].len > 0)
      return true;
  return false;
}

// out_only()
//   Which caller's parameters of a CALL are OUT only.  Such a parameter
//   starts NULL inside the routine whatever the caller's buffer holds, so
//   its buffer is not sent: this server would otherwise take the buffer's
//   text as the value and size a VARCHAR2 parameter without a length by it,
//   cutting the result to that length.  The directions are asked for
//   before the first execution that binds a text (once per prepare, and the
//   dictionary once per routine and connection).  An object keeps its
//   value: an engine that takes objects reads their type from it.
std::vector<char> out_only(StmtImpl &s, const std::vector<PVal> &vals)
{
  std::vector<char> out(s.user_params, 0);
  if (s.scan.verb != "CALL" || !binds_text(s, vals))
    return out;
  const std::vector<int> &dir = directions(s);
  for (unsigned long u = 0; u < s.user_params && u < dir.size(); ++u)
    out[u] = dir[u] == DVCLIENT_SP_PARAM_OUT && vals[u].type != MYSQL_TYPE_OBJECT;
  return out;
}

// bind_and_send()
//   Binds one execution's values to the engine's parameters (each caller's
//   parameter at every occurrence it stands for) and sends long values.  The
//   parameters of a CALL that are OUT only go as NULL.
int bind_and_send(StmtImpl &s, std::vector<PVal> &vals)
{
  if (s.engine_params == 0)
    return 0;
  if (s.scan.verb == "CALL") {
    const std::vector<char> skip = out_only(s, vals);
    for (unsigned long u = 0; u < s.user_params; ++u)
      if (skip[u])
        vals[u] = PVal();
  }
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

// run_single()
//   One execution.  A query's rows stream off the connection as they are
//   fetched, unless the query is scrollable (a read-only cursor type, or the
//   scrollable mode) or exact-fetch on the prepare-execute protocol (read
//   whole: positions and the count need it); the rows of a DML statement
//   and every other result are read whole too.
//   Exact fetch fails with 1403 for no row and 1422 for more than count
//   rows, the rows staying readable.
std::string sql_literal(StmtImpl &s, const std::string &v);
int run_carried(StmtImpl &s, std::vector<PVal> &vals, const std::vector<char> &which);
std::vector<char> carried_params(StmtImpl &s, const std::vector<PVal> &vals);

int run_single(StmtImpl &s, bool v2, unsigned long count, unsigned long mode)
{
  std::vector<PVal> vals;
  if (single_values(s, vals))
    return 1;
  const std::vector<char> carried = carried_params(s, vals);
  if (std::find(carried.begin(), carried.end(), 1) != carried.end())
    return run_carried(s, vals, carried);
  if (bind_and_send(s, vals))
    return 1;
  s.long_data.clear();
  bool query = s.prep_meta.size() > 0;
  bool exact = v2 && query && (mode & DV_EXEC_EXACT_FETCH);
  bool scrollable = s.cursor_type == CURSOR_TYPE_READ_ONLY || (v2 && (mode & DV_EXEC_SCROLLABLE));
  bool stream = query && !exact && !scrollable && !is_dml(s.scan.verb);
  if (set_cursor(s, false, 1))
    return 1;
  if (v2 && query)
    s.pub->prefetch_rows = count ? count : 1;
  trace(s.m(), "execute");
  if (dvb_stmt_execute(s.e))
    return engine_err(s);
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
  } else if (collect_results(s)) {
    return 1;
  }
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

// ---- IN OUT text values of a CALL ------------------------------------------------
//
// Server fact: a prepared CALL sizes an IN OUT VARCHAR2 parameter declared
// without a length by the value bound to it, and cuts a longer result to
// that length (warning 1265); with a user variable as the argument the size
// stays open.  So a CALL that binds a non-empty text to an IN OUT parameter
// the routine declares as text runs as a second prepared statement in which
// that argument is a user variable: the value is set into it first and read
// back after, in its place among the OUT values.

void drop_carry(StmtImpl &s)
{
  if (s.carry.e != nullptr)
    dvb_stmt_close(s.carry.e);
  s.carry = StmtImpl::Carry();
}

std::string carry_var(unsigned long u) { return "@dvclnt_io" + std::to_string(u + 1); }

// Which caller's parameters of this execution go through user variables.
std::vector<char> carried_params(StmtImpl &s, const std::vector<PVal> &vals)
{
  std::vector<char> which(s.user_params, 0);
  if (s.scan.verb != "CALL" || !dvb_is_network(s.e) || s.engine_params == 0 ||
      s.scan.occ_at.size() != s.engine_params || !binds_text(s, vals))
    return which;
  const std::vector<int> &dir = directions(s);
  std::vector<unsigned int> uses(s.user_params, 0);
  for (unsigned long j = 0; j < s.engine_params; ++j)
    ++uses[s.occ_map[j]];
  for (unsigned long u = 0; u < s.user_params; ++u) {
    const PVal &v = vals[u];
    which[u] = dir[u] == DVCLIENT_SP_PARAM_INOUT && s.param_text[u] && uses[u] == 1 && !v.null &&
               !v.long_data && v.type == MYSQL_TYPE_STRING && v.len > 0;
  }
  return which;
}

// The error of the connection's last text query.
int connection_err(StmtImpl &s)
{
  dvb_conn *c = engine(s.m());
  return set_err(s, dvb_errno(c) ? dvb_errno(c) : CR_UNKNOWN_ERROR, dvb_sqlstate(c), "%s",
                 dvb_error(c));
}

// Prepares the CALL with the parameters of `which` as user variables.
int prepare_carry(StmtImpl &s, const std::vector<char> &which)
{
  if (s.carry.e != nullptr && s.carry.which == which)
    return 0;
  drop_carry(s);
  std::string text;
  size_t from = 0;
  StmtImpl::Carry c;
  for (unsigned long j = 0; j < s.engine_params; ++j) {
    const unsigned int u = s.occ_map[j];
    if (!which[u]) {
      c.occ.push_back(u);
      continue;
    }
    text.append(s.sql, from, s.scan.occ_at[j] - from);
    text += carry_var(u);
    from = s.scan.occ_at[j] + s.scan.occ_len[j];
  }
  text.append(s.sql, from, std::string::npos);
  c.e = dvb_stmt_init(engine(s.m()));
  if (c.e == nullptr)
    return set_err(s, CR_OUT_OF_MEMORY, "HY000", "Out of memory preparing a call");
  trace(s.m(), "prepare %s", text.c_str());
  if (dvb_stmt_prepare(c.e, text.c_str(), static_cast<unsigned long>(text.size())) ||
      dvb_stmt_param_count(c.e) != c.occ.size()) {
    Err e;
    e.code = dvb_stmt_errno(c.e) ? dvb_stmt_errno(c.e) : CR_UNKNOWN_ERROR;
    e.msg = dvb_stmt_errno(c.e) ? dvb_stmt_error(c.e) : "The call could not be prepared again";
    e.state = dvb_stmt_errno(c.e) ? dvb_stmt_sqlstate(c.e) : "HY000";
    dvb_stmt_close(c.e);
    return set_err(s, e);
  }
  c.which = which;
  c.params = static_cast<unsigned long>(c.occ.size());
  s.carry = std::move(c);
  return 0;
}

// While alive, the statement's engine statement and parameter map are the
// carried call's.
struct CarrySwap {
  StmtImpl &s;
  explicit CarrySwap(StmtImpl &st) : s(st) { flip(); }
  ~CarrySwap() { flip(); }
  void flip()
  {
    std::swap(s.e, s.carry.e);
    std::swap(s.occ_map, s.carry.occ);
    std::swap(s.engine_params, s.carry.params);
  }
};

// run_carried()
//   One execution of a CALL whose parameters in `which` go through user
//   variables (set, call, read back), its OUT values then one result in the
//   order of the arguments as the server would have sent them.
int run_carried(StmtImpl &s, std::vector<PVal> &vals, const std::vector<char> &which)
{
  if (prepare_carry(s, which))
    return 1;
  std::string set = "SET ", get = "SELECT ";
  for (unsigned long u = 0; u < s.user_params; ++u) {
    if (!which[u])
      continue;
    const std::string v(static_cast<const char *>(vals[u].ptr), vals[u].len);
    set += (set.size() > 4 ? ", " : "") + carry_var(u) + " = " + sql_literal(s, v);
    get += (get.size() > 7 ? ", " : "") + carry_var(u);
  }
  trace(s.m(), "query SET %s (values not shown)", get.c_str() + 7);
  if (dvb_query(engine(s.m()), set.c_str(), static_cast<unsigned long>(set.size())))
    return connection_err(s);
  {
    CarrySwap on(s);
    if (bind_and_send(s, vals))
      return 1;
    trace(s.m(), "execute");
    if (dvb_stmt_execute(s.e))
      return engine_err(s);
    if (collect_results(s))
      return 1;
    for (Result &r : s.results) {
      if (r.src == Result::Src::Engine) {
        if (engine_rows_to_local(s, r))
          return 1;
        dvb_stmt_free_result(s.e);
      }
    }
  }
  s.long_data.clear();
  trace(s.m(), "query %s", get.c_str());
  if (dvb_query(engine(s.m()), get.c_str(), static_cast<unsigned long>(get.size())))
    return connection_err(s);
  dvb_res *res = dvb_store_result(engine(s.m()));
  if (res == nullptr)
    return connection_err(s);
  char **row = dvb_fetch_row(res);
  unsigned long *lens = row ? dvb_fetch_lengths(res) : nullptr;
  std::vector<std::pair<bool, std::string>> back;
  for (unsigned int k = 0; row && k < dvb_num_fields(res); ++k)
    back.emplace_back(row[k] != nullptr, row[k] ? std::string(row[k], lens[k]) : std::string());
  dvb_free_result(res);

  // The OUT values: the server's row for the arguments left as
  // placeholders, the variables for the others.
  const std::vector<int> &dir = directions(s);
  auto sent = std::find_if(s.results.begin(), s.results.end(),
                           [](const Result &r) { return r.out_params; });
  Result out;
  out.src = Result::Src::Local;
  out.out_params = true;
  LocalRow line;
  size_t next_sent = 0, next_back = 0;
  for (unsigned long j = 0; j < s.engine_params; ++j) {
    const unsigned int u = s.occ_map[j];
    if (which[u]) {
      if (next_back >= back.size())
        return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The IN OUT values did not come back");
      out.meta.add(s.names[u].c_str(), MYSQL_TYPE_VAR_STRING, Kind::Text, 16000);
      line.null.push_back(back[next_back].first ? 0 : 1);
      line.v.push_back(std::move(back[next_back].second));
      ++next_back;
      continue;
    }
    if (dir[u] == DVCLIENT_SP_PARAM_IN)
      continue;
    if (sent == s.results.end() || sent->rows.empty() || next_sent >= sent->meta.size())
      return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values did not come back");
    out.meta.fields.push_back(sent->meta.fields[next_sent]);
    MYSQL_FIELD &f = out.meta.fields.back();
    for (char **t : {&f.name, &f.org_name, &f.table, &f.org_table, &f.db, &f.catalog, &f.def,
                     &f.type_name, &f.owner_name})
      *t = *t ? out.meta.keep(*t, strlen(*t)) : nullptr;
    out.meta.cols.push_back(sent->meta.cols[next_sent]);
    line.null.push_back(sent->rows[0].null[next_sent]);
    line.v.push_back(sent->rows[0].v[next_sent]);
    ++next_sent;
  }
  out.rows.push_back(std::move(line));
  out.num_rows = 1;
  // Rows a procedure sent before its OUT values have no reader.
  std::deque<Result> kept;
  kept.push_back(std::move(out));
  for (Result &r : s.results)
    if (!r.has_rows())
      kept.push_back(std::move(r));
  s.results.swap(kept);
  s.returning = false;
  publish(s, affected_of(s));
  return 0;
}

// The elements of every parameter of an array execution.
int array_values(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t *rows)
{
  size_t n = static_cast<size_t>(-1);
  cols.resize(s.user_params);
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
    if (b.piece_data_used)
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                     "Parameter %u: values in pieces are not supported in an array execution", p);
    size_t len = head->length;
    if (n == static_cast<size_t>(-1))
      n = len;
    else if (n != len)
      return set_err(s, CR_INVALID_PARAMETER_NO, "HY000",
                     "Parameter %u holds %zu elements where the others hold %zu", p, len, n);
    cols[p].resize(len);
    unsigned char *cursor = static_cast<unsigned char *>(head->header.buffer);
    // An array of objects: one object per row, each sent in wire form.
    const bool objects = len > 0 && cursor && head_type(cursor) == MYSQL_TYPE_OBJECT;
    for (size_t i = 0; i < len; ++i) {
      if (cursor == nullptr)
        return set_err(s, CR_INVALID_PARAMETER_NO, "HY000", "Parameter %u has no elements", p);
      const st_mysql_complex_bind_header *h =
          reinterpret_cast<const st_mysql_complex_bind_header *>(cursor);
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
      }
      if (code)
        return set_err(s, code, "HY000", "Parameter %u, element %zu: %s", p, i, msg.c_str());
      skip_param_complex(&cursor);
    }
  }
  *rows = n == static_cast<size_t>(-1) ? 0 : n;
  return 0;
}

// One all-or-nothing execution of the whole array.  On failure, e holds the
// error.
int run_bulk(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t n, Err &e)
{
  std::vector<ParamArray> &arrays = s.bulk_arrays;
  arrays.resize(s.user_params);
  for (unsigned int p = 0; p < s.user_params; ++p)
    arrays[p].build(cols[p]);
  std::vector<dvb_bind> eb(s.engine_params);
  for (unsigned long j = 0; j < s.engine_params; ++j)
    arrays[s.occ_map[j]].bind(eb[j]);
  if (set_array_size(s, static_cast<unsigned int>(n)))
    return e = engine_error(s), 1;
  int rc = dvb_stmt_bind_param(s.e, eb.data(), static_cast<unsigned int>(s.engine_params));
  if (rc == 0) {
    trace(s.m(), "execute array=%zu", n);
    rc = dvb_stmt_execute(s.e);
  }
  if (rc)
    e = engine_error(s);
  else if (drain_engine(s))
    return e = engine_error(s), 1;
  // Single executions follow on this statement: leave array binding off.
  if (dvb_stmt_set_array_size(s.e, 0) == 0)
    s.engine_array = false;
  return rc ? 1 : 0;
}

int run_row(StmtImpl &s, std::vector<std::vector<PVal>> &cols, size_t i, my_ulonglong *rows, Err &e)
{
  std::vector<PVal> vals(s.user_params);
  for (unsigned int p = 0; p < s.user_params; ++p) {
    vals[p] = cols[p][i];
    vals[p].point_at_own();
  }
  if (bind_and_send(s, vals))
    return e = engine_error(s), 1;
  trace(s.m(), "execute row=%zu", i);
  if (dvb_stmt_execute(s.e))
    return e = engine_error(s), 1;
  *rows = dvb_stmt_affected_rows(s.e);
  if (drain_engine(s))
    return e = engine_error(s), 1;
  return 0;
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
    std::vector<ParamArray> arrays(s.user_params);
    for (unsigned int p = 0; p < s.user_params; ++p)
      arrays[p].build(cols[p]);
    std::vector<dvb_bind> eb(s.engine_params);
    for (unsigned long j = 0; j < s.engine_params; ++j)
      arrays[s.occ_map[j]].bind(eb[j]);
    if (set_array_size(s, static_cast<unsigned int>(n)))
      return 1;
    int rc = dvb_stmt_bind_param(s.e, eb.data(), static_cast<unsigned int>(s.engine_params));
    if (rc == 0) {
      trace(s.m(), "execute array=%zu", n);
      rc = dvb_stmt_execute(s.e);
    }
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
    std::vector<PVal> vals(s.user_params);
    for (unsigned int p = 0; p < s.user_params; ++p) {
      vals[p] = cols[p][i];
      vals[p].point_at_own();
    }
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
  return run_text(s, own_txn ? "START TRANSACTION" : "SAVEPOINT dvclnt_array");
}

int wrap_end(StmtImpl &s, Wrap w)
{
  return run_text(s, w == Wrap::Txn ? "COMMIT" : "RELEASE SAVEPOINT dvclnt_array");
}

void wrap_abort(StmtImpl &s, Wrap w)
{
  Err keep;
  keep.code = s.pub->last_errno;
  keep.state = s.pub->sqlstate;
  keep.msg = s.pub->last_error;
  run_text(s, w == Wrap::Txn ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT dvclnt_array");
  set_err(s, keep);
}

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
    return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                   "An array execution of a statement with OUT parameters is not supported by "
                   "this server");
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

int do_execute(StmtImpl &s, bool v2, unsigned long count, unsigned long mode)
{
  clear_err(s);
  clear_own_error(s.m());
  drop_results(s);
  settle_for(s);
  s.pub->affected_rows = 0;
  unsigned int ext = s.ext_flags;
  s.ext_flags = 0;
  if (!s.prepared)
    return set_err(s, CR_NO_PREPARE_STMT, "HY000", "Statement not prepared");
  if (s.user_params > 0 && !s.params_bound)
    return set_err(s, CR_PARAMS_NOT_BOUND, "07002",
                   "No data supplied for parameters in prepared statement");
  const bool was_open = s.m()->server_status & SERVER_STATUS_IN_TRANS;
  if (begin_before_change(s.m(), s.changes))
    return engine_err(s);
  // An array execution keeps the rows before a failing one.
  CallUndo undo;
  const bool call = dvb_is_network(s.e) && s.xa_call == xa::Call::None && !array_requested(s) &&
                    runs_as_call(s.sql.data(), static_cast<unsigned long>(s.sql.size()));
  if (open_call_frame(s.m(), was_open, call, undo))
    return connection_err(s);
  int rc;
  if (s.xa_call != xa::Call::None) {
    rc = run_xa(s);
  } else if (array_requested(s)) {
    s.ext_flags = ext;
    rc = run_array(s, v2, count);
    s.ext_flags = 0;
  } else {
    rc = run_single(s, v2, count, mode);
    if (rc)
      undo_call(s.m(), undo, s.pub->last_errno, s.pub->sqlstate, s.pub->last_error);
  }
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

int do_prepare(StmtImpl &s, const char *q, unsigned long length)
{
  clear_err(s);
  if (q == nullptr)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "Statement text is NULL");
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
  std::string refused, quoted;
  const bool changes = statement_changes(q, length);
  // Only the network server needs blocks carried over to what it runs.
  if (dvb_is_network(s.e) && carry_block(q, length, plan, refused))
    return set_err(s, CR_NOT_IMPLEMENTED, "HY000", "%s", refused.c_str());
  if (plan.kind != BlockPlan::Kind::None) {
    q = plan.text.data();
    length = static_cast<unsigned long>(plan.text.size());
  }
  if (dvb_is_network(s.e) && quote_call_name(q, length, quoted)) {
    q = quoted.data();
    length = static_cast<unsigned long>(quoted.size());
  }
  s.block = plan.kind;
  s.changes = changes;
  note_statement(s.m(), q, length);
  if (tracing())
    trace(s.m(), "prepare %.*s", static_cast<int>(length), q);
  if (dvb_stmt_prepare(s.e, q, length))
    return engine_err(s);
  s.sql.assign(q, length);
  scan_sql(q, length, s.scan);
  s.engine_params = dvb_stmt_param_count(s.e);
  s.occ_map.assign(s.engine_params, 0);
  s.names.clear();
  s.param_dirs.clear();
  drop_carry(s);
  s.assign_targets.clear();
  if (plan.kind == BlockPlan::Kind::Assign) {
    // The block's own placeholders, its targets among them.
    if (plan.occ.size() != s.engine_params)
      return set_err(s, CR_NOT_IMPLEMENTED, "HY000",
                     "The block's placeholders could not be matched to its bind variables");
    s.names = plan.names;
    s.occ_map = plan.occ;
    s.assign_targets = plan.targets;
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
  s.pub->param_count = s.user_params;
  // A DML counts the columns it returns, as the Oracle-compatible server
  // reports them at prepare.
  s.pub->field_count = static_cast<unsigned int>(s.prep_meta.size() + s.dml_meta.size());
  return 0;
}

// ---- parameter metadata -----------------------------------------------------------

// Arguments of "CALL name(args)": the routine's name parts and each
// argument's text range.
bool parse_call(const std::string &sql, size_t from, std::vector<std::string> &parts,
                std::vector<std::pair<size_t, size_t>> &args)
{
  size_t i = from, n = sql.size();
  auto skip_ws = [&] {
    while (i < n && isspace(static_cast<unsigned char>(sql[i])))
      ++i;
  };
  for (;;) {
    skip_ws();
    std::string part;
    if (i < n && (sql[i] == '"' || sql[i] == '`')) {
      char q = sql[i++];
      while (i < n && sql[i] != q)
        part += sql[i++];
      ++i;
    } else {
      while (i < n && ident_char(sql[i]))
        part += sql[i++];
    }
    if (part.empty())
      return false;
    parts.push_back(part);
    skip_ws();
    if (i < n && sql[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (i >= n || sql[i] != '(')
    return false;
  size_t start = ++i;
  int depth = 0;
  for (; i < n; ++i) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      for (++i; i < n && sql[i] != c; ++i)
        if (sql[i] == '\\' && c == '\'')
          ++i;
      continue;
    }
    if (c == '(')
      ++depth;
    else if (c == ')' && depth-- == 0) {
      args.emplace_back(start, i);
      return true;
    } else if (c == ',' && depth == 0) {
      args.emplace_back(start, i);
      start = i + 1;
    }
  }
  return false;
}

// Runs q and appends the first column of each row to *out.  False when
// the query fails.
bool query_column(StmtImpl &s, const std::string &q, std::vector<std::string> *out)
{
  trace(s.m(), "query %s", q.c_str());
  if (dvb_query(engine(s.m()), q.c_str(), static_cast<unsigned long>(q.size())))
    return false;
  dvb_res *r = dvb_store_result(engine(s.m()));
  if (r == nullptr)
    return false;
  while (char **row = dvb_fetch_row(r))
    out->push_back(row[0] ? row[0] : "");
  dvb_free_result(r);
  return true;
}

// v as a quoted string literal of the statement's connection.
std::string sql_literal(StmtImpl &s, const std::string &v)
{
  std::string esc(v.size() * 2 + 1, '\0');
  unsigned long l =
      dvb_escape(engine(s.m()), &esc[0], v.c_str(), static_cast<unsigned long>(v.size()));
  esc.resize(l == static_cast<unsigned long>(-1) ? 0 : l);
  return "'" + esc + "'";
}

std::string upper_ascii(std::string v)
{
  for (char &c : v)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return v;
}

// Argument modes of the routines a connection called, by routine name:
// asked of the dictionary once per routine and connection, forgotten when
// the connection closes or runs a statement that may change a routine.
std::mutex g_routines_mtx;
std::map<const MYSQL *, std::map<std::string, std::vector<std::string>>> g_routines;

void forget_routines(const MYSQL *m)
{
  std::lock_guard<std::mutex> lock(g_routines_mtx);
  g_routines.erase(m);
}

// The first word of a statement text, upper case (after blanks and comments).
std::string first_word(const char *q, size_t n)
{
  size_t i = 0;
  bool closed;
  while (i < n) {
    if (isspace(static_cast<unsigned char>(q[i])))
      ++i;
    else if (!skip_comment(q, n, i, &i, &closed))
      break;
  }
  std::string w;
  while (i < n && isalpha(static_cast<unsigned char>(q[i])))
    w += static_cast<char>(toupper(static_cast<unsigned char>(q[i++])));
  return w;
}

void note_statement(const MYSQL *m, const char *q, size_t n)
{
  const std::string w = first_word(q, n);
  if (w == "CREATE" || w == "ALTER" || w == "DROP" || w == "RENAME")
    forget_routines(m);
}

// package_directions()
//   Server fact: information_schema.PARAMETERS has no rows for the routines
//   of a package, so the direction of a package procedure's arguments comes
//   from the data dictionary's ALL_ARGUMENTS (the schema's view, when it
//   has one): rows of the package (and, for three-part names, the owner),
//   one mode per position ("IN", "OUT", "INOUT" or "IN/OUT"; an IN row and
//   an OUT row at one position make it IN OUT), each followed by a space and
//   the argument's data type.
void package_directions(StmtImpl &s, const std::vector<std::string> &parts,
                        std::vector<std::string> *modes)
{
  const size_t n = parts.size();
  auto literal = [&](const std::string &v) { return sql_literal(s, upper_ascii(v)); };
  std::string q = "SELECT CONCAT(POSITION, ' ', IN_OUT, ' ', COALESCE(DATA_TYPE, '')) FROM "
                  "ALL_ARGUMENTS WHERE PACKAGE_NAME = " +
                  literal(parts[n - 2]) +
                  " AND OBJECT_NAME = " + literal(parts[n - 1]);
  if (n == 3)
    q += " AND OWNER = " + literal(parts[0]);
  q += " AND POSITION > 0 ORDER BY POSITION";
  std::vector<std::string> rows;
  if (!query_column(s, q, &rows))
    return;
  long last = 0;
  for (const std::string &row : rows) {
    char *end = nullptr;
    long pos = strtol(row.c_str(), &end, 10);
    std::string mode = *end == ' ' ? end + 1 : "";
    const size_t sp = mode.find(' ');
    const std::string type = sp == std::string::npos ? "" : mode.substr(sp);
    mode = mode.substr(0, sp);
    if (mode == "IN/OUT")
      mode = "INOUT";
    if (pos == last && !modes->empty()) {
      const size_t was = modes->back().find(' ');
      if (modes->back().compare(0, was, mode) != 0)
        modes->back() = "INOUT" + modes->back().substr(was == std::string::npos ? 0 : was);
      continue;
    }
    if (pos != last + 1) {
      modes->clear();  // a gap: the rows do not describe this call
      return;
    }
    modes->push_back(mode + type);
    last = pos;
  }
}

// Directions of the caller's parameters of a CALL, from the routine's
// parameter list; IN where it cannot be told.
void call_directions(StmtImpl &s, std::vector<int> &dir, std::vector<char> &text)
{
  std::vector<std::string> parts;
  std::vector<std::pair<size_t, size_t>> args;
  if (!parse_call(s.sql, s.scan.verb_end, parts, args) || parts.size() > 3)
    return;
  auto literal = [&](const std::string &v) { return sql_literal(s, v); };
  std::string key;
  for (const std::string &p : parts)
    key += (key.empty() ? "" : ".") + upper_ascii(p);
  std::vector<std::string> modes;
  {
    std::lock_guard<std::mutex> lock(g_routines_mtx);
    auto conn = g_routines.find(s.m());
    if (conn != g_routines.end()) {
      auto it = conn->second.find(key);
      if (it != conn->second.end())
        modes = it->second;
    }
  }
  const bool known = !modes.empty();
  if (!known && parts.size() <= 2) {
    std::string q = "SELECT CONCAT(PARAMETER_MODE, ' ', DATA_TYPE) FROM information_schema.PARAMETERS "
                    "WHERE SPECIFIC_SCHEMA = ";
    q += parts.size() == 2 ? literal(parts[0]) : std::string("DATABASE()");
    q += " AND SPECIFIC_NAME = " + literal(parts.back()) +
         " AND ROUTINE_TYPE = 'PROCEDURE' AND ORDINAL_POSITION > 0 ORDER BY ORDINAL_POSITION";
    if (!query_column(s, q, &modes))
      return;
  }
  if (modes.empty() && parts.size() >= 2)
    package_directions(s, parts, &modes);
  if (!known && !modes.empty()) {
    std::lock_guard<std::mutex> lock(g_routines_mtx);
    g_routines[s.m()][key] = modes;
  }
  if (modes.size() != args.size())
    return;
  for (size_t k = 0; k < args.size(); ++k) {
    size_t a = args[k].first, b = args[k].second;
    while (a < b && isspace(static_cast<unsigned char>(s.sql[a])))
      ++a;
    while (b > a && isspace(static_cast<unsigned char>(s.sql[b - 1])))
      --b;
    for (size_t j = 0; j < s.scan.occ_at.size() && j < s.occ_map.size(); ++j) {
      if (s.scan.occ_at[j] != a || s.scan.occ_len[j] != b - a)
        continue;
      const size_t sp = modes[k].find(' ');
      const std::string mode = modes[k].substr(0, sp);
      const std::string type =
          upper_ascii(sp == std::string::npos ? std::string() : modes[k].substr(sp + 1));
      int d = mode == "OUT"     ? DVCLIENT_SP_PARAM_OUT
              : mode == "INOUT" ? DVCLIENT_SP_PARAM_INOUT
                                : DVCLIENT_SP_PARAM_IN;
      int &slot = dir[s.occ_map[j]];
      slot = slot == DVCLIENT_SP_PARAM_IN || slot == d ? d : DVCLIENT_SP_PARAM_INOUT;
      text[s.occ_map[j]] = type == "VARCHAR" || type == "VARCHAR2" || type == "CHAR" ||
                           type == "NVARCHAR2" || type == "NCHAR";
    }
  }
}

// directions()
//   The direction of each caller's parameter (DVCLIENT_SP_PARAM_*): from the
//   routine's parameter list for a CALL, the assigned one of a block OUT (IN
//   OUT when the expression reads it too), every other IN.  Asked for after
//   every execute by some callers: worked out once per prepare.
const std::vector<int> &directions(StmtImpl &s)
{
  if (s.param_dirs.size() == s.user_params)
    return s.param_dirs;
  s.param_dirs.assign(s.user_params, DVCLIENT_SP_PARAM_IN);
  s.param_text.assign(s.user_params, 0);
  std::vector<int> told(s.engine_params);
  if (s.block == BlockPlan::Kind::Assign) {
    for (unsigned int u : s.assign_targets) {
      bool read = std::find(s.occ_map.begin(), s.occ_map.end(), u) != s.occ_map.end();
      s.param_dirs[u] = read ? DVCLIENT_SP_PARAM_INOUT : DVCLIENT_SP_PARAM_OUT;
    }
  } else if (s.engine_params > 0 &&
             dvb_stmt_param_directions(s.e, told.data(), s.engine_params) == 0) {
    // An engine that knows the directions itself.
    for (unsigned long j = 0; j < s.engine_params; ++j)
      s.param_dirs[s.occ_map[j]] = told[j];
  } else if (s.scan.verb == "CALL") {
    // The dictionary query needs the connection: an open result is read
    // into memory first.
    if (s.live() != nullptr && s.live()->reader == &s)
      keep_rest(s);
    settle_for(s);
    call_directions(s, s.param_dirs, s.param_text);
  }
  return s.param_dirs;
}

bool gives_out_values(StmtImpl &s)
{
  if (s.block == BlockPlan::Kind::Assign)
    return true;
  if (s.scan.verb != "CALL")
    return false;
  for (int d : directions(s))
    if (d != DVCLIENT_SP_PARAM_IN)
      return true;
  return false;
}

}  // namespace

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
  forget_routines(m);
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

// Every text query passes here (also when not tracing): one that may change
// a routine drops the connection's routine directions.
void trace_query(MYSQL *m, const char *q, unsigned long length)
{
  note_statement(m, q, length);
  if (tracing())
    trace(m, "query %.*s", static_cast<int>(length), q);
}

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
// statement itself, the functions it called included.

const char k_call_savepoint[] = "SAVEPOINT dvclnt_call";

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
  trace(m, "query %s", k_call_savepoint);
  int rc = dvb_query(engine(m), k_call_savepoint, sizeof k_call_savepoint - 1);
  refresh_state(m);
  if (rc)
    return 1;
  undo = CallUndo::ToSavepoint;
  return 0;
}

void undo_call(MYSQL *m, CallUndo undo, unsigned int code, const char *state, const char *msg)
{
  if (undo == CallUndo::None)
    return;
  const std::string kept_state = state, kept_msg = msg;
  const char *q = undo == CallUndo::ToSavepoint ? "ROLLBACK TO SAVEPOINT dvclnt_call" : "ROLLBACK";
  trace(m, "query %s", q);
  // Refused when the server already rolled the whole transaction back (a
  // deadlock) or the connection is gone: nothing more to undo then.
  if (dvb_query(engine(m), q, static_cast<unsigned long>(strlen(q))) == 0)
    if (dvb_res *r = dvb_store_result(engine(m)))
      dvb_free_result(r);
  refresh_state(m);
  set_own_error(m, code, kept_state.c_str(), "%s", kept_msg.c_str());
}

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
  return s ? do_prepare(*s, query, length) : 1;
}

int mysql_stmt_prepare_v2(MYSQL_STMT *stmt, const char *query, unsigned long length,
                          prepare_extend_args_t *extension)
{
  (void)extension;  // the library counts distinct placeholder names itself
  StmtImpl *s = impl(stmt);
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
  if (!s->prepared && do_prepare(*s, query, length))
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
  if (piece == 0 || piece == 1) {
    in.data.clear();
    in.null = false;
  }
  if (is_null) {
    in.null = true;
    in.data.clear();
  } else if (data && length) {
    in.data.append(data, length);
  }
  return 0;
}

my_bool mysql_stmt_bind_result(MYSQL_STMT *stmt, MYSQL_BIND *bind)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (s->row_direct && s->cur() != nullptr && materialize_row(*s, s->cur()->meta))
    return 1;
  s->user_binds = bind;
  s->n_user_binds = bind ? stmt->field_count : 0;
  s->piece_binds = false;
  for (unsigned int i = 0; i < s->n_user_binds; ++i)
    s->piece_binds = s->piece_binds || bind[i].piece_data_used != 0;
  s->cells_engine_bound = false;
  return 0;
}

int mysql_stmt_fetch(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  long long target = s->seek_next;
  s->seek_next = -1;
  return fetch_to(*s, target);
}

int mysql_stmt_fetch_column(MYSQL_STMT *stmt, MYSQL_BIND *bind, unsigned int column,
                            unsigned long offset)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  Result *r = s->cur();
  if (r == nullptr || !r->has_rows() || s->pos < 0 || s->cells.size() != r->meta.size())
    return set_err(*s, CR_NO_DATA, "HY000", "No row has been fetched");
  if (bind == nullptr || column >= s->cells.size())
    return set_err(*s, CR_INVALID_PARAMETER_NO, "HY000", "Invalid column number %u", column);
  if (s->row_in_arrays)
    return set_err(*s, CR_NO_DATA, "HY000",
                   "The current row was fetched into arrays: its columns cannot be read again");
  if (s->row_direct && s->direct[column] && materialize_cell(*s, r->meta, column))
    return 1;
  MYSQL_BIND b = *bind;
  b.piece_data_used = 0;
  int d =
      deliver_cell(s->cells[column], r->meta.cols[column], r->meta.fields[column].type, b, offset);
  if (d == -2)
    return set_err(*s, CR_MALFORMED_PACKET, "HY000", "Column %u holds a malformed value: %s",
                   column, s->cells[column].fault.c_str());
  if (d < 0)
    return set_err(*s, CR_UNSUPPORTED_PARAM_TYPE, "HY000",
                   "Column %u cannot be fetched as buffer type %d", column,
                   static_cast<int>(bind->buffer_type));
  if (!bind->length)
    bind->length_value = b.length_value;
  if (!bind->is_null)
    bind->is_null_value = b.is_null_value;
  if (!bind->error)
    bind->error_value = b.error_value;
  return 0;
}

int mysql_stmt_fetch_oracle_implicit_cursor(MYSQL_STMT *stmt, int flag)
{
  StmtImpl *s = impl(stmt);
  return s ? fetch_positioned(*s, flag) : 1;
}

int mysql_stmt_fetch_oracle_buffered_result(MYSQL_STMT *stmt) { return mysql_stmt_fetch(stmt); }

int mysql_stmt_fetch_array(MYSQL_STMT *stmt, DVCLNT_ARRAY_COLUMN *cols, unsigned int ncols,
                           unsigned int from_row, unsigned int nrows, unsigned int *delivered)
{
  unsigned int none = 0;
  unsigned int *out = delivered ? delivered : &none;
  *out = 0;
  StmtImpl *s = impl(stmt);
  return s ? fetch_array(*s, cols, ncols, from_row, nrows, out) : 1;
}

int mysql_stmt_fetch_oracle_cursor(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  clear_own_error(s->m());
  drop_results(*s);
  settle_for(*s);
  // 0 rows ahead: the cursor is only described (opened during a fetch of
  // its parent); the first fetch on it asks for its rows.
  unsigned long ahead = stmt->prefetch_rows;
  unsigned long prefetch = ahead ? ahead : 1;
  trace(s->m(), "open cursor %lu", stmt->stmt_id);
  int rc = dvb_stmt_open_cursor(s->e, stmt->stmt_id, ahead);
  if (rc < 0)
    return set_err(*s, CR_NOT_IMPLEMENTED, "HY000", "REF cursors are not available on this server");
  if (rc)
    return engine_err(*s);
  Result r;
  r.src = Result::Src::Engine;
  r.cursor = true;
  if (dvb_res *md = dvb_stmt_result_metadata(s->e)) {
    meta_from_engine(md, r.meta);
    dvb_free_result(md);
  }
  s->results.push_back(std::move(r));
  s->engine_cursor = true;
  s->applied_prefetch = prefetch;
  stmt->prefetch_rows = prefetch;
  publish(*s, 0);
  return 0;
}

int mysql_stmt_read_piece_data(MYSQL_STMT *stmt, unsigned int column, unsigned short orientation,
                               unsigned int row, unsigned long max_length, unsigned char *piece,
                               unsigned long *length)
{
  (void)orientation;
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (row >= s->piece_rows.size())
    return MYSQL_NO_DATA;
  if (column >= s->piece_rows[row].size() || s->user_binds == nullptr || column >= s->n_user_binds)
    return set_err(*s, CR_INVALID_PARAMETER_NO, "HY000", "Invalid column number %u", column);
  MYSQL_BIND &b = s->user_binds[column];
  unsigned long *len_p = b.length ? b.length : &b.length_value;
  my_bool *null_p = b.is_null ? b.is_null : &b.is_null_value;
  const std::pair<char, std::string> &v = s->piece_rows[row][column];
  unsigned long &off = s->piece_off[std::make_pair(row, column)];
  s->piece_read_since_fetch = true;
  *null_p = v.first;
  unsigned long size = static_cast<unsigned long>(v.second.size());
  unsigned long n = off < size ? std::min(max_length, size - off) : 0;
  b.buffer = const_cast<char *>(v.second.data()) + std::min(off, size);
  b.buffer_length = n;
  *len_p = n;
  if (piece)
    *piece = off + n >= size ? 3 : (off == 0 ? 1 : 2);
  if (length)
    *length = n;
  off += n;
  return 0;
}

int mysql_stmt_store_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  Result *r = s->cur();
  if (r && r->wire && s->pos < 0) {
    // Nothing read yet: the whole result into the engine, positionable.
    if (dvb_stmt_store_result(s->e)) {
      release_connection(*s, *r);
      return engine_err(*s);
    }
    r->num_rows = dvb_stmt_num_rows(s->e);
    r->forward = false;
    release_connection(*s, *r);
    s->at_end = false;
  } else if (r && r->wire) {
    // The rest comes over; the rows already read are gone.
    keep_rest(*s);
  } else if (r && r->src == Result::Src::Engine && r->cursor) {
    // The rows still on the cursor come over; the ones read are gone.
    if (engine_rows_to_local(*s, *r))
      return 1;
    dvb_stmt_free_result(s->e);
    setup_cells(*s, r->meta);
  }
  return 0;
}

MYSQL_RES *mysql_stmt_result_metadata(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return nullptr;
  clear_err(*s);
  Result *r = s->cur();
  const Meta *m = r && r->has_rows() ? &r->meta : (r ? nullptr : &s->prep_meta);
  if (m == nullptr || m->size() == 0)
    return nullptr;
  MYSQL_RES *res = package_meta(*m, stmt->mysql, r ? mysql_stmt_num_rows(stmt) : 0);
  if (res == nullptr)
    set_err(*s, CR_OUT_OF_MEMORY, "HY000", "Out of memory describing a result");
  return res;
}

MYSQL_RES *mysql_stmt_param_metadata(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return nullptr;
  clear_err(*s);
  if (!s->prepared || s->user_params == 0)
    return nullptr;
  const std::vector<int> &dir = directions(*s);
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

MYSQL_FIELD *mysql_fetch_params(MYSQL_RES *res) { return res ? res->fields : nullptr; }

my_ulonglong mysql_stmt_num_rows(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  Result *r = s ? s->cur() : nullptr;
  if (r == nullptr || !r->has_rows())
    return 0;
  if (r->forward_only())
    return 0;  // not known before the end
  return r->src == Result::Src::Local ? r->local_count() : r->num_rows;
}

void mysql_stmt_data_seek(MYSQL_STMT *stmt, my_ulonglong offset)
{
  if (StmtImpl *s = impl(stmt))
    s->seek_next = s->window_begin + static_cast<long long>(offset);
}

my_ulonglong mysql_stmt_affected_rows(MYSQL_STMT *stmt) { return stmt ? stmt->affected_rows : 0; }
my_ulonglong mysql_stmt_insert_id(MYSQL_STMT *stmt) { return stmt ? stmt->insert_id : 0; }

int mysql_stmt_next_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  if (s->results.empty())
    return -1;
  if (s->results.front().wire)
    discard_rest(*s);
  if (s->results.front().src == Result::Src::Engine)
    dvb_stmt_free_result(s->e);
  s->results.pop_front();
  s->returning = false;
  if (s->results.empty()) {
    stmt->field_count = 0;
    s->cells.clear();
    return -1;
  }
  Result &r = s->results.front();
  stmt->field_count = r.has_rows() ? static_cast<unsigned int>(r.meta.size()) : 0;
  if (!r.has_rows())
    stmt->affected_rows = r.affected;
  stmt->has_added_user_fields = r.user_fields;
  if (r.has_rows())
    setup_cells(*s, r.meta);
  else
    s->cells.clear();
  return 0;
}

my_bool mysql_stmt_more_results(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s && s->results.size() > 1 ? 1 : 0;
}

my_bool mysql_stmt_free_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  clear_err(*s);
  drop_results(*s);
  stmt->field_count = static_cast<unsigned int>(s->prep_meta.size());
  stmt->has_added_user_fields = 0;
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

// ---- trace ------------------------------------------------------------------------------

void dvclnt_trace(MYSQL *mysql, int on)
{
  if (mysql == nullptr)
    return;
  std::lock_guard<std::mutex> lock(g_trace_mtx);
  auto it = g_trace.find(mysql);
  if (on && it == g_trace.end()) {
    g_trace.emplace(mysql, TraceBuf());
    g_tracing.fetch_add(1, std::memory_order_relaxed);
  } else if (!on && it != g_trace.end()) {
    g_trace.erase(it);
    g_tracing.fetch_sub(1, std::memory_order_relaxed);
  }
}

const char *dvclnt_trace_text(MYSQL *mysql)
{
  std::lock_guard<std::mutex> lock(g_trace_mtx);
  auto it = g_trace.find(mysql);
  if (it == g_trace.end())
    return "";
  it->second.out = it->second.lines;
  return it->second.out.c_str();
}

}  // extern "C"
