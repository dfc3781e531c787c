// Prepared-statement calls of the private engine.
//
// A dvb_stmt owns the engine statement and the engine bind arrays made
// from the caller's dvb_bind records (the engine keeps pointers into them
// until the next bind).
//
// No template is instantiated over an engine record here: the engine's
// records share their names with libdvclnt's own, and such instantiations
// would be merged with the frontend's at link time.
#include <ctype.h>
#include <mysql.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <mutex>
#include <new>

#include "../dvclnt_sql_comment.h"
#include "dvb.h"
#include "dvb_server_errors.h"

namespace {

// A growable array of engine binds.
struct EngineBinds {
  MYSQL_BIND *v = nullptr;
  unsigned int cap = 0;

  ~EngineBinds() { free(v); }
  bool reserve(unsigned int n)
  {
    if (n <= cap)
      return true;
    MYSQL_BIND *p = static_cast<MYSQL_BIND *>(realloc(v, n * sizeof(MYSQL_BIND)));
    if (p == nullptr)
      return false;
    v = p;
    cap = n;
    return true;
  }
};

}  // namespace

struct dvb_stmt {
  MYSQL *m;
  MYSQL_STMT *s;
  EngineBinds params;
  EngineBinds results;
  // Placeholders of a RETURNING ... INTO clause taken off the text (they
  // are the statement's last parameters and take no value).
  unsigned long into_params = 0;
  // While rows are handed to a taker (dvb_stmt_take_rows): the taker and
  // whether it asked to stop.
  dvb_take_fn take = nullptr;
  void *take_ctx = nullptr;
  bool take_stop = false;
};

static_assert(sizeof(dvb_time) == sizeof(MYSQL_TIME), "dvb_time mirrors the engine record");
static_assert(offsetof(dvb_time, second_part) == offsetof(MYSQL_TIME, second_part), "layout");
static_assert(offsetof(dvb_time, neg) == offsetof(MYSQL_TIME, neg), "layout");
static_assert(offsetof(dvb_time, time_type) == offsetof(MYSQL_TIME, time_type), "layout");
static_assert(sizeof(enum enum_mysql_timestamp_type) == sizeof(int), "layout");

namespace {

inline MYSQL *M(dvb_conn *c) { return reinterpret_cast<MYSQL *>(c); }

bool word_at(const char *q, size_t n, size_t i, const char *w)
{
  size_t l = strlen(w);
  if (i + l > n || strncasecmp(q + i, w, l) != 0)
    return false;
  auto ident = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
  return (i == 0 || !ident(q[i - 1])) && (i + l == n || !ident(q[i + l]));
}

// returning_into()
//   This server returns the rows of INSERT ... RETURNING and DELETE ...
//   RETURNING as a result set but knows no INTO list: for a DML whose text
//   ends in "RETURNING exprs INTO ?, ?..." (placeholders only, comments
//   allowed between and after them), *len is cut before INTO and the
//   number of INTO placeholders returned; else 0.  Quoted text, comments
//   (the client library's rules, dvclnt_sql_comment.h) and parentheses are
//   skipped.
unsigned long returning_into(const char *q, size_t *len)
{
  const size_t n = *len;
  size_t i = 0;
  bool closed;
  while (i < n) {
    if (isspace(static_cast<unsigned char>(q[i])) || q[i] == '(')
      ++i;
    else if (!dvclnt::skip_comment(q, n, i, &i, &closed))
      break;
  }
  if (!word_at(q, n, i, "INSERT") && !word_at(q, n, i, "DELETE") && !word_at(q, n, i, "UPDATE"))
    return 0;
  size_t returning = 0, into = 0;
  int depth = 0;
  while (i < n) {
    const char c = q[i];
    if (dvclnt::skip_quoted(q, n, i, &i, &closed) || dvclnt::skip_comment(q, n, i, &i, &closed))
      continue;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && word_at(q, n, i, "RETURNING")) {
      returning = i;
      into = 0;
    } else if (depth == 0 && returning && !into && word_at(q, n, i, "INTO")) {
      into = i;
    }
    ++i;
  }
  if (!returning || !into)
    return 0;
  unsigned long count = 0;
  bool want_mark = true;
  for (i = into + 4; i < n;) {
    const char c = q[i];
    if (dvclnt::skip_comment(q, n, i, &i, &closed))
      continue;
    if (c == '?' && want_mark) {
      ++count;
      want_mark = false;
    } else if (c == ',' && !want_mark) {
      want_mark = true;
    } else if (!isspace(static_cast<unsigned char>(c)) && c != ';') {
      return 0;
    }
    ++i;
  }
  if (count == 0 || want_mark)
    return 0;
  while (into > 0 && isspace(static_cast<unsigned char>(q[into - 1])))
    --into;
  *len = into;
  return count;
}

void to_engine(const dvb_bind &in, MYSQL_BIND &out)
{
  memset(&out, 0, sizeof out);
  out.buffer_type = static_cast<enum enum_field_types>(in.type);
  out.buffer = in.buffer;
  out.buffer_length = in.buffer_length;
  out.length = in.length;
  out.is_null = reinterpret_cast<my_bool *>(in.is_null);
  out.error = reinterpret_cast<my_bool *>(in.error);
  out.is_unsigned = in.is_unsigned;
  out.u.indicator = in.indicators;
}

}  // namespace

extern "C" {

dvb_stmt *dvb_stmt_init(dvb_conn *c)
{
  MYSQL_STMT *s = mysql_stmt_init(M(c));
  if (s == nullptr)
    return nullptr;
  dvb_stmt *d = new (std::nothrow) dvb_stmt;
  if (d == nullptr) {
    mysql_stmt_close(s);
    return nullptr;
  }
  d->m = M(c);
  d->s = s;
  return d;
}

void dvb_stmt_close(dvb_stmt *s)
{
  if (s == nullptr)
    return;
  mysql_stmt_close(s->s);
  delete s;
}

int dvb_stmt_prepare(dvb_stmt *s, const char *q, unsigned long length)
{
  size_t len = length;
  s->into_params = q ? returning_into(q, &len) : 0;
  return mysql_stmt_prepare(s->s, q, static_cast<unsigned long>(len));
}

unsigned long dvb_stmt_param_count(dvb_stmt *s)
{
  return mysql_stmt_param_count(s->s) + s->into_params;
}
unsigned int dvb_stmt_field_count(dvb_stmt *s) { return mysql_stmt_field_count(s->s); }

dvb_res *dvb_stmt_result_metadata(dvb_stmt *s)
{
  return reinterpret_cast<dvb_res *>(mysql_stmt_result_metadata(s->s));
}

int dvb_stmt_set_cursor(dvb_stmt *s, int read_only, unsigned long prefetch)
{
  unsigned long type = read_only ? CURSOR_TYPE_READ_ONLY : CURSOR_TYPE_NO_CURSOR;
  if (mysql_stmt_attr_set(s->s, STMT_ATTR_CURSOR_TYPE, &type))
    return 1;
  return dvb_stmt_set_prefetch(s, prefetch);
}

int dvb_stmt_set_prefetch(dvb_stmt *s, unsigned long prefetch)
{
  unsigned long rows = prefetch ? prefetch : 1;
  return mysql_stmt_attr_set(s->s, STMT_ATTR_PREFETCH_ROWS, &rows) ? 1 : 0;
}

int dvb_stmt_set_array_size(dvb_stmt *s, unsigned int n)
{
  return mysql_stmt_attr_set(s->s, STMT_ATTR_ARRAY_SIZE, &n) ? 1 : 0;
}

int dvb_stmt_bind_param(dvb_stmt *s, const dvb_bind *b, unsigned int n)
{
  n = n >= s->into_params ? n - static_cast<unsigned int>(s->into_params) : 0;
  if (!s->params.reserve(n))
    return 1;
  for (unsigned int i = 0; i < n; ++i)
    to_engine(b[i], s->params.v[i]);
  return mysql_stmt_bind_param(s->s, n ? s->params.v : nullptr) ? 1 : 0;
}

int dvb_stmt_send_long_data(dvb_stmt *s, unsigned int param, const char *data, unsigned long length)
{
  return mysql_stmt_send_long_data(s->s, param, data, length) ? 1 : 0;
}

int dvb_stmt_execute(dvb_stmt *s) { return mysql_stmt_execute(s->s); }
int dvb_stmt_store_result(dvb_stmt *s) { return mysql_stmt_store_result(s->s); }

int dvb_pipeline(dvb_conn *c, const char *const *q, const unsigned long *length, unsigned int n,
                 dvb_stmt *exec, dvb_answer_fn answer, void *ctx)
{
  MYSQL *m = reinterpret_cast<MYSQL *>(c);
  unsigned int sent = 0;
  for (; sent < n; ++sent)
    if (mysql_send_query(m, q[sent], length[sent]) != 0)
      break;
  int rc = sent < n ? 2 : 0;
  bool executing = false;
  if (rc == 0 && exec != nullptr) {
    // The engine sends the execution and leaves its response unread.
    my_bool skip = 1;
    mysql_optionsv(m, MARIADB_OPT_SKIP_READ_RESPONSE, &skip);
    rc = mysql_stmt_execute(exec->s) ? 1 : 0;
    skip = 0;
    mysql_optionsv(m, MARIADB_OPT_SKIP_READ_RESPONSE, &skip);
    executing = rc == 0;
  }
  for (unsigned int i = 0; i < sent; ++i) {
    MYSQL_RES *res = nullptr;
    const int failed = mysql_read_query_result(m) != 0;
    if (!failed) {
      res = mysql_store_result(m);
      while (mysql_more_results(m) && mysql_next_result(m) == 0)
        if (MYSQL_RES *more = mysql_store_result(m))
          mysql_free_result(more);
    }
    answer(ctx, i, failed, reinterpret_cast<dvb_res *>(res));
    if (res != nullptr)
      mysql_free_result(res);
  }
  if (executing)
    rc = m->methods->db_read_execute_response(exec->s) ? 1 : 0;
  return rc;
}

int dvb_stmt_bind_result(dvb_stmt *s, const dvb_bind *b, unsigned int n)
{
  if (!s->results.reserve(n))
    return 1;
  for (unsigned int i = 0; i < n; ++i)
    to_engine(b[i], s->results.v[i]);
  return mysql_stmt_bind_result(s->s, n ? s->results.v : nullptr) ? 1 : 0;
}

int dvb_stmt_fetch(dvb_stmt *s) { return mysql_stmt_fetch(s->s); }

int dvb_stmt_result_slots(dvb_stmt *s, unsigned int column, void ***buffer,
                          unsigned long **buffer_length)
{
  // The engine reads its bound records' buffer fields at every fetch and
  // derives nothing else from them when binding: writing them in place is
  // what a new bind of the same records would do, without its setup.
  MYSQL_STMT *st = s->s;
  if (st->bind == nullptr || !st->bind_result_done || column >= st->field_count)
    return 1;
  *buffer = &st->bind[column].buffer;
  *buffer_length = &st->bind[column].buffer_length;
  return 0;
}

namespace {

// The engine's connection methods with the step that decodes a fetched row
// into the result binds replaced by the statement's taker.  Every
// connection of the engine shares one methods table; its copy is made once.
std::mutex g_taking_mutex;
// The table the copy was made from (no template over the engine's records).
std::atomic<const void *> g_taking_from{nullptr};
struct st_mariadb_methods g_taking;

int take_row(MYSQL_STMT *st, unsigned char *row, unsigned long length)
{
  dvb_stmt *s = static_cast<dvb_stmt *>(st->user_data);
  s->take_stop = s->take(s->take_ctx, row, length) != 0;
  return 0;
}

const struct st_mariadb_methods *taking_methods(const struct st_mariadb_methods *engine)
{
  const void *from = g_taking_from.load(std::memory_order_acquire);
  if (from == nullptr) {
    std::lock_guard<std::mutex> lock(g_taking_mutex);
    from = g_taking_from.load(std::memory_order_relaxed);
    if (from == nullptr) {
      g_taking = *engine;
      g_taking.db_stmt_fetch_to_bind = take_row;
      from = engine;
      g_taking_from.store(from, std::memory_order_release);
    }
  }
  return from == engine ? &g_taking : nullptr;
}

}  // namespace

int dvb_stmt_take_rows(dvb_stmt *s, unsigned long n, dvb_take_fn take, void *ctx,
                       unsigned long *taken)
{
  *taken = 0;
  MYSQL_STMT *st = s->s;
  MYSQL *m = st->mysql;
  if (m == nullptr || m->methods == nullptr)
    return -1;
  const struct st_mariadb_methods *engine = m->methods;
  const struct st_mariadb_methods *mine = taking_methods(engine);
  if (mine == nullptr)
    return -1;
  void *user_data = st->user_data;
  s->take = take;
  s->take_ctx = ctx;
  s->take_stop = false;
  st->user_data = s;
  m->methods = mine;
  int rc = 0;
  for (unsigned long i = 0; i < n && !s->take_stop; ++i) {
    if (st->state != MYSQL_STMT_USER_FETCHING) {
      // The engine's own fetch settles the statement's state (and hands
      // the row to take_row).
      rc = mysql_stmt_fetch(st);
      if (rc != 0)
        break;
    } else {
      // Rows after the first: the engine's next row, and on its end or
      // failure the state mysql_stmt_fetch leaves.
      unsigned char *row = nullptr;
      unsigned long length = 0;
      rc = engine->db_stmt_fetch(st, &row, &length);
      if (rc != 0) {
        st->state = MYSQL_STMT_FETCH_DONE;
        m->status = MYSQL_STATUS_READY;
        break;
      }
      s->take_stop = take(ctx, row, length) != 0;
    }
    ++*taken;
  }
  m->methods = engine;
  st->user_data = user_data;
  s->take = nullptr;
  return rc;
}

int dvb_stmt_fetch_column(dvb_stmt *s, const dvb_bind *b, unsigned int column, unsigned long offset)
{
  MYSQL_BIND e;
  to_engine(*b, e);
  return mysql_stmt_fetch_column(s->s, &e, column, offset);
}

unsigned long long dvb_stmt_num_rows(dvb_stmt *s) { return mysql_stmt_num_rows(s->s); }
unsigned long long dvb_stmt_affected_rows(dvb_stmt *s) { return mysql_stmt_affected_rows(s->s); }
unsigned long long dvb_stmt_insert_id(dvb_stmt *s) { return mysql_stmt_insert_id(s->s); }
void dvb_stmt_data_seek(dvb_stmt *s, unsigned long long row) { mysql_stmt_data_seek(s->s, row); }
int dvb_stmt_free_result(dvb_stmt *s) { return mysql_stmt_free_result(s->s) ? 1 : 0; }
int dvb_stmt_next_result(dvb_stmt *s) { return mysql_stmt_next_result(s->s); }
int dvb_stmt_more_results(dvb_stmt *s) { return mysql_stmt_more_results(s->s) ? 1 : 0; }
int dvb_stmt_reset(dvb_stmt *s) { return mysql_stmt_reset(s->s) ? 1 : 0; }

unsigned int dvb_stmt_server_status(dvb_stmt *s)
{
  unsigned int status = 0;
  mariadb_get_infov(s->m, MARIADB_CONNECTION_SERVER_STATUS, &status);
  return status;
}

unsigned int dvb_stmt_warning_count(dvb_stmt *s)
{
  return static_cast<unsigned int>(mysql_stmt_warning_count(s->s));
}

unsigned int dvb_stmt_errno(dvb_stmt *s)
{
  return dvb_bridge::oracle_error_number(mysql_stmt_errno(s->s), mysql_stmt_error(s->s));
}
const char *dvb_stmt_error(dvb_stmt *s)
{
  return dvb_bridge::oracle_error_text(mysql_stmt_errno(s->s), mysql_stmt_error(s->s));
}
const char *dvb_stmt_sqlstate(dvb_stmt *s) { return mysql_stmt_sqlstate(s->s); }

}  // extern "C"
