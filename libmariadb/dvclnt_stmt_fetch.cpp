// libdvclnt: row delivery of prepared statements: rows from the engine
// (straight into the caller's binds where a column allows it) or held
// here, positioned and array fetches, piecewise reads of a row's values.
#include <string.h>

#include <algorithm>

#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

namespace {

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

}  // namespace

// bind_cells_engine()
//   Binds the engine's result to the cells, or (direct) the columns that
//   allow it straight to the caller's binds.
int bind_cells_engine(StmtImpl &s, const Meta &meta, bool direct)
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

namespace {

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

}  // namespace

// fetch_engine_row()
//   Next row of the engine's current result into the cells (with direct,
//   the columns that allow it straight into the caller's binds, see
//   direct_type); cell values longer than their buffer are read again into
//   a grown one (a direct column that did not fit keeps its error flag).
//   Returns 0, MYSQL_NO_DATA or 1 (error recorded).
int fetch_engine_row(StmtImpl &s, const Meta &meta, bool direct)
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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

}  // namespace dvclnt

using namespace dvclnt;

extern "C" {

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

void mysql_stmt_set_fetch_position(MYSQL_STMT *stmt, unsigned long prefetch_rows,
                                   unsigned int orientation, long fetch_offset)
{
  if (stmt == nullptr)
    return;
  stmt->prefetch_rows = prefetch_rows;
  stmt->orientation = orientation;
  stmt->fetch_offset = fetch_offset;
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
  describe_lob_out_values(*s);
  Result *r = s->cur();
  const Meta *m = r && r->has_rows() ? &r->meta : (r ? nullptr : &s->prep_meta);
  if (m == nullptr || m->size() == 0)
    return nullptr;
  MYSQL_RES *res = package_meta(*m, stmt->mysql, r ? mysql_stmt_num_rows(stmt) : 0);
  if (res == nullptr)
    set_err(*s, CR_OUT_OF_MEMORY, "HY000", "Out of memory describing a result");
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

}  // extern "C"
