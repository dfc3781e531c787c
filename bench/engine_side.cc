// See engine_side.h.  Compiled against the engine's own header; every call
// goes through a pointer found in the engine's library, loaded with its own
// symbols first.
#include "engine_side.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <mariadb/mysql.h>

#include "row_buffers.h"

namespace engine_side {
namespace {

// Table of entry points typed from the engine's own header declarations; load() fills it from the
// loaded library, and every engine call in this file goes through these pointers instead of linked
// symbols.
struct Api {
  decltype(&mysql_server_init) server_init;
  decltype(&mysql_init) init;
  decltype(&mysql_real_connect) real_connect;
  decltype(&mysql_close) close;
  decltype(&mysql_error) error;
  decltype(&mysql_real_query) real_query;
  decltype(&mysql_use_result) use_result;
  decltype(&mysql_fetch_row) fetch_row;
  decltype(&mysql_fetch_lengths) fetch_lengths;
  decltype(&mysql_free_result) free_result;
  decltype(&mysql_stmt_init) stmt_init;
  decltype(&mysql_stmt_prepare) stmt_prepare;
  decltype(&mysql_stmt_execute) stmt_execute;
  decltype(&mysql_stmt_bind_result) stmt_bind_result;
  decltype(&mysql_stmt_fetch) stmt_fetch;
  decltype(&mysql_stmt_free_result) stmt_free_result;
  decltype(&mysql_stmt_close) stmt_close;
  decltype(&mysql_stmt_error) stmt_error;
  decltype(&mysql_store_result) store_result;
  decltype(&mysql_stmt_bind_param) stmt_bind_param;
  decltype(&mysql_stmt_next_result) stmt_next_result;
};

// The one process-wide table; its pointers stay null until load() has found them, so each Conn
// method relies on its constructor having seen load() succeed.
Api api;

template <class F>
bool find(void *lib, const char *name, F &out)
{
  // dlsym yields null for an absent name, which makes find return false.
  out = reinterpret_cast<F>(dlsym(lib, name));
  return out != nullptr;
}

}  // namespace

std::string load()
{
  // A function-local static is initialised once, even across threads, so the library is opened and
  // server_init runs at most once; every later call returns the same string, a failure message
  // included.
  static const std::string result = []() -> std::string {
    // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps the engine's names out of the
    // global scope, and RTLD_DEEPBIND makes the library bind its own references to its own symbols
    // before those already in the process.
    void *lib = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (lib == nullptr)
      return std::string("cannot load the engine library: ") + dlerror();
    // The && chain stops at the first name not found, leaving that pointer and all later ones
    // null.
    bool ok = find(lib, "mysql_server_init", api.server_init) && find(lib, "mysql_init", api.init) &&
              find(lib, "mysql_real_connect", api.real_connect) &&
              find(lib, "mysql_close", api.close) && find(lib, "mysql_error", api.error) &&
              find(lib, "mysql_real_query", api.real_query) &&
              find(lib, "mysql_use_result", api.use_result) &&
              find(lib, "mysql_fetch_row", api.fetch_row) &&
              find(lib, "mysql_fetch_lengths", api.fetch_lengths) &&
              find(lib, "mysql_free_result", api.free_result) &&
              find(lib, "mysql_stmt_init", api.stmt_init) &&
              find(lib, "mysql_stmt_prepare", api.stmt_prepare) &&
              find(lib, "mysql_stmt_execute", api.stmt_execute) &&
              find(lib, "mysql_stmt_bind_result", api.stmt_bind_result) &&
              find(lib, "mysql_stmt_fetch", api.stmt_fetch) &&
              find(lib, "mysql_stmt_free_result", api.stmt_free_result) &&
              find(lib, "mysql_stmt_close", api.stmt_close) &&
              find(lib, "mysql_stmt_error", api.stmt_error) &&
              find(lib, "mysql_store_result", api.store_result) &&
              find(lib, "mysql_stmt_bind_param", api.stmt_bind_param) &&
              find(lib, "mysql_stmt_next_result", api.stmt_next_result);
    if (!ok)
      return "the engine library lacks a call";
    // Reached only when every lookup succeeded, so server_init is never called through a null
    // pointer.
    api.server_init(0, nullptr, nullptr);
    return "";
  }();
  return result;
}

Conn::Conn(const std::string &host, const std::string &user, const std::string &password,
           const std::string &db, unsigned int port)
{
  // The load result doubles as the error: when it is non-empty, m_ stays null and no handle is
  // made.
  why_ = load();
  if (!why_.empty())
    return;
  MYSQL *m = api.init(nullptr);
  // On failure the message is taken before close frees the handle it lives in; m_ is set only
  // after a successful connect.
  if (api.real_connect(m, host.c_str(), user.c_str(), password.c_str(), db.c_str(), port, nullptr,
                       0) == nullptr) {
    why_ = std::string("engine connect: ") + api.error(m);
    api.close(m);
    return;
  }
  m_ = m;
}

Conn::~Conn()
{
  // The cached statement is closed before the connection it was prepared on.
  if (stmt_ != nullptr)
    api.stmt_close(static_cast<MYSQL_STMT *>(stmt_));
  if (m_ != nullptr)
    api.close(static_cast<MYSQL *>(m_));
}

long long Conn::text_rows(const std::string &query, long long *checksum)
{
  MYSQL *m = static_cast<MYSQL *>(m_);
  // The length is passed explicitly, so the query text may hold NUL bytes.
  if (api.real_query(m, query.data(), query.size()) != 0) {
    why_ = api.error(m);
    return -1;
  }
  // use_result streams rows off the connection one at a time instead of storing the whole result
  // first.
  MYSQL_RES *r = api.use_result(m);
  if (r == nullptr) {
    why_ = api.error(m);
    return -1;
  }
  bench::RowBuffers out;
  long long n = 0;
  // The loop ends when fetch_row returns null; the result is then freed, and the count read so far
  // is returned.
  while (MYSQL_ROW row = api.fetch_row(r)) {
    unsigned long *len = api.fetch_lengths(r);
    // A NULL id counts as 0.
    out.id = row[0] ? atoi(row[0]) : 0;
    // Each text is capped at one byte less than its buffer, leaving room for the terminator: a
    // 30-byte value copied into a 21-byte buffer keeps 20 bytes, with '\0' written at index 20.
    size_t l1 = len[1] < sizeof out.nm - 1 ? len[1] : sizeof out.nm - 1;
    size_t l2 = len[2] < sizeof out.amount - 1 ? len[2] : sizeof out.amount - 1;
    memcpy(out.nm, row[1] ? row[1] : "", l1);
    out.nm[l1] = '\0';
    memcpy(out.amount, row[2] ? row[2] : "", l2);
    out.amount[l2] = '\0';
    *checksum += out.sum();
    ++n;
  }
  api.free_result(r);
  return n;
}

namespace {

// Executes s with result buffers b and reads every row, calling per_row
// after each; the rows read, or -1 with the statement's error in *why.
template <class PerRow>
long long read_bound(MYSQL_STMT *s, MYSQL_BIND *b, PerRow per_row, std::string *why)
{
  // The statement is executed first and its result buffers bound afterwards; a failure at either
  // step reports the statement's error.
  if (api.stmt_execute(s) != 0 || api.stmt_bind_result(s, b) != 0) {
    *why = api.stmt_error(s);
    return -1;
  }
  long long n = 0;
  int rc;
  // A truncated row still counts as read; the loop stops on MYSQL_NO_DATA or an error code.
  while ((rc = api.stmt_fetch(s)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    per_row();
    ++n;
  }
  // The result is freed before rc is checked, so the statement is left ready for its next execute
  // on both paths.
  api.stmt_free_result(s);
  if (rc != MYSQL_NO_DATA) {
    *why = api.stmt_error(s);
    return -1;
  }
  return n;
}

}  // namespace

void *Conn::prepared(const std::string &query)
{
  MYSQL *m = static_cast<MYSQL *>(m_);
  // One statement is cached per connection, keyed by its exact text; alternating between two
  // queries closes and prepares again on every call.
  if (stmt_ == nullptr || stmt_query_ != query) {
    if (stmt_ != nullptr)
      api.stmt_close(static_cast<MYSQL_STMT *>(stmt_));
    MYSQL_STMT *s = api.stmt_init(m);
    if (api.stmt_prepare(s, query.data(), query.size()) != 0) {
      why_ = api.stmt_error(s);
      api.stmt_close(s);
      // Cleared so the cache never holds a closed handle; the next call prepares afresh.
      stmt_ = nullptr;
      return nullptr;
    }
    stmt_ = s;
    stmt_query_ = query;
  }
  return stmt_;
}

long long Conn::bound_rows(const std::string &query, const std::vector<Col> &cols,
                           long long *checksum)
{
  MYSQL_STMT *s = static_cast<MYSQL_STMT *>(prepared(query));
  if (s == nullptr)
    return -1;
  // Room for every kind of value; only the field matching the column's Col is bound, and len and
  // null take the per-row length and NULL flag.
  struct Cell {
    long long i;
    double d;
    char text[32];
    MYSQL_TIME t;
    unsigned long len;
    my_bool null;
  };
  std::vector<Cell> cell(cols.size());
  std::vector<MYSQL_BIND> b(cols.size());
  // Zeroing leaves every bind field not set below at its default.
  memset(b.data(), 0, b.size() * sizeof b[0]);
  for (size_t i = 0; i < cols.size(); ++i) {
    Cell &c = cell[i];
    b[i].length = &c.len;
    b[i].is_null = &c.null;
    switch (cols[i]) {
    case Col::Int64:
      b[i].buffer_type = MYSQL_TYPE_LONGLONG;
      b[i].buffer = &c.i;
      break;
    case Col::Text:
      b[i].buffer_type = MYSQL_TYPE_STRING;
      b[i].buffer = c.text;
      // A longer value makes the fetch report MYSQL_DATA_TRUNCATED, which read_bound still counts
      // as a row.
      b[i].buffer_length = sizeof c.text;
      break;
    case Col::Double:
      b[i].buffer_type = MYSQL_TYPE_DOUBLE;
      b[i].buffer = &c.d;
      break;
    case Col::Time:
      b[i].buffer_type = MYSQL_TYPE_DATETIME;
      b[i].buffer = &c.t;
      break;
    }
  }
  return read_bound(
      s, b.data(),
      [&] {
        for (size_t i = 0; i < cols.size(); ++i) {
          const Cell &c = cell[i];
          switch (cols[i]) {
          case Col::Int64: *checksum += c.i; break;
          case Col::Text: *checksum += c.text[5]; break;
          case Col::Double: *checksum += static_cast<long long>(c.d); break;
          // Whole seconds plus the microsecond part.
          case Col::Time: *checksum += c.t.second + static_cast<long long>(c.t.second_part); break;
          }
        }
      },
      &why_);
}

bool Conn::query(const std::string &q)
{
  MYSQL *m = static_cast<MYSQL *>(m_);
  if (api.real_query(m, q.data(), q.size()) != 0) {
    why_ = api.error(m);
    return false;
  }
  // store_result returns null for a statement without a result; otherwise the whole result is read
  // in and freed, leaving the connection ready for the next command.
  if (MYSQL_RES *r = api.store_result(m))
    api.free_result(r);
  return true;
}

bool Conn::exec_int(const std::string &query, int value)
{
  MYSQL_STMT *s = static_cast<MYSQL_STMT *>(prepared(query));
  if (s == nullptr)
    return false;
  MYSQL_BIND b;
  memset(&b, 0, sizeof b);
  b.buffer_type = MYSQL_TYPE_LONG;
  // The parameter points at the local copy of value, which outlives the execute.
  b.buffer = &value;
  if (api.stmt_bind_param(s, &b) != 0 || api.stmt_execute(s) != 0) {
    why_ = api.stmt_error(s);
    return false;
  }
  // Frees each result and moves on while next_result returns 0, draining every result so the
  // cached statement can run again.
  do
    api.stmt_free_result(s);
  while (api.stmt_next_result(s) == 0);
  return true;
}

bool Conn::exec_int_out(const std::string &query, int value)
{
  MYSQL_STMT *s = static_cast<MYSQL_STMT *>(prepared(query));
  if (s == nullptr)
    return false;
  MYSQL_BIND b[2];
  memset(b, 0, sizeof b);
  b[0].buffer_type = MYSQL_TYPE_LONG;
  b[0].buffer = &value;
  // MYSQL_TYPE_NULL sends the second parameter as NULL.
  b[1].buffer_type = MYSQL_TYPE_NULL;
  if (api.stmt_bind_param(s, b) != 0 || api.stmt_execute(s) != 0) {
    why_ = api.stmt_error(s);
    return false;
  }
  do
    api.stmt_free_result(s);
  while (api.stmt_next_result(s) == 0);
  return true;
}

long long Conn::bound_rows(const std::string &query, long long *checksum)
{
  MYSQL_STMT *s = static_cast<MYSQL_STMT *>(prepared(query));
  if (s == nullptr)
    return -1;
  bench::RowBuffers row;
  MYSQL_BIND b[3];
  // The row's buffers are bound with MYSQL_TYPE_LONG and MYSQL_TYPE_STRING as the two type
  // arguments of bind_row.
  bench::bind_row(row, b, MYSQL_TYPE_LONG, MYSQL_TYPE_STRING);
  return read_bound(s, b, [&] { *checksum += row.sum(); }, &why_);
}

}  // namespace engine_side
