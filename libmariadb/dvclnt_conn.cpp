// libdvclnt: library life, connections, text queries and errors.
//
// Each call checks its record, forwards to the private engine and copies
// back what the record shows (thread id, server status, counts).  Errors the
// library raises itself are kept on the record and win over the engine's
// until the next call that talks to the server.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "backend/dvb.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"
#include "mysql.h"

namespace dvclnt {

dvb_conn *engine(MYSQL *m) { return static_cast<dvb_conn *>(m->impl); }

void clear_own_error(MYSQL *m)
{
  m->own_errno = 0;
  m->own_sqlstate[0] = '\0';
  m->own_error[0] = '\0';
}

int set_own_error(MYSQL *m, unsigned int code, const char *sqlstate, const char *fmt, ...)
{
  m->own_errno = code;
  snprintf(m->own_sqlstate, sizeof m->own_sqlstate, "%s", sqlstate);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(m->own_error, sizeof m->own_error, fmt, ap);
  va_end(ap);
  return 1;
}

void refresh_state(MYSQL *m)
{
  dvb_state st;
  dvb_get_state(engine(m), &st);
  m->thread_id = st.thread_id;
  m->server_status = st.server_status;
  m->field_count = st.field_count;
  m->affected_rows = st.affected_rows;
  m->insert_id = st.insert_id;
  m->warning_count = st.warning_count;
}

// begin_before_change()
//   An Oracle-compatible session has no autocommit: what it changes stays
//   in its transaction until a commit (or DDL, which commits).  This server
//   opens a transaction at the first read of a table when autocommit is
//   off, and such a transaction holds the tables it read against other
//   sessions' DDL until it ends, and refuses XA START; the Oracle-compatible
//   server opens one at the first change only.  So the session keeps the
//   server's autocommit and the library opens the transaction itself right
//   before the first statement that may change something
//   (statement_changes()); the server then keeps everything until COMMIT
//   or ROLLBACK.  Returns 0, or 1 with the engine's error.
namespace {
const char k_begin[] = "START TRANSACTION";
}  // namespace

std::string begin_text(MYSQL *m, bool changes)
{
  if (!changes || !(m->client_flag & CLIENT_DV_ORACLE_MODE) ||
      (m->server_status & SERVER_STATUS_IN_TRANS) || !(m->server_status & SERVER_STATUS_AUTOCOMMIT))
    return "";
  return k_begin;
}

int begin_before_change(MYSQL *m, bool changes)
{
  if (begin_text(m, changes).empty())
    return 0;
  trace_query(m, k_begin, sizeof k_begin - 1);
  int rc = dvb_query(engine(m), k_begin, sizeof k_begin - 1);
  refresh_state(m);
  return rc ? 1 : 0;
}

// k_oracle_session
//   What makes a session of this server an Oracle-compatible one; sent once
//   right after the connect of every Oracle-mode connection (logon, pools,
//   XA, a reconnect: they all come through mysql_real_connect).
//   Server facts:
//   - ORACLE: Oracle's SQL dialect.  It is not strict, and it keeps the
//     server's string escapes.  A value too long for its column, or beyond
//     a NUMBER's precision, is stored cut or clipped with a warning, and a
//     date or time outside the column's range is stored as zero; the
//     Oracle-compatible server refuses such a value and stores nothing.  A
//     backslash in a string literal takes the character after it
//     ('C:\temp' reads as "C:<TAB>emp"); an Oracle literal has no escape
//     character, only a doubled quote.  STRICT_ALL_TABLES makes every such
//     value an error (its numbers: dvb_server_errors.h), and
//     NO_BACKSLASH_ESCAPES makes a backslash an ordinary character (the
//     library's own scanners, skip_quoted(), and its escaping of literals,
//     which follows the server's reported mode, read texts the same way).
//   - This server drops a CHAR value's trailing blanks when it is read; an
//     Oracle CHAR value always has its full length: PAD_CHAR_TO_FULL_LENGTH.
//   - A division by zero in a value a statement writes (INSERT, UPDATE) is
//     stored as NULL with a warning; the Oracle-compatible server refuses
//     the statement (ORA-01476) and stores nothing:
//     ERROR_FOR_DIVISION_BY_ZERO, which with the strict mode makes it an
//     error there.  A query (SELECT 1/0) still returns NULL with a warning:
//     the server's own rule, which no mode changes.
//   - The zero date stays a value a session can store (no NO_ZERO_DATE):
//     OCI programs bind it and read it back.
//   - Each statement sees what other sessions committed before it (Oracle's
//     read consistency; this server's default keeps one snapshot for a
//     whole transaction).  Its transactions: see begin_before_change().
//   The server's other modes stay as they are.
const char k_oracle_session[] =
    "SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@sql_mode, ''), "
    "'ORACLE,STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_BACKSLASH_ESCAPES,"
    "PAD_CHAR_TO_FULL_LENGTH'), "
    "tx_isolation = 'READ-COMMITTED'";

// The server's error for a character set it does not have.
constexpr unsigned int k_er_unknown_character_set = 1115;

// "utf8" is a three-byte subset on this server and silently turns
// four-byte characters into '?': always ask for the full set.
const char *server_charset_name(const char *name)
{
  if (name && (strcasecmp(name, "utf8") == 0 || strcasecmp(name, "utf-8") == 0 ||
               strcasecmp(name, "utf8mb3") == 0))
    return "utf8mb4";
  return name;
}

// speaks_charset()
//   Whether the session already uses character set `name` for what the
//   client sends, what the server answers and the connection's literals:
//   the character set asked for in the handshake is the session's from the
//   start, and the server reports every later change of these variables
//   in its replies (session state tracking), which the engine follows.
//   Then setting it again would cost a round trip for nothing.
bool speaks_charset(MYSQL *m, const char *name)
{
  const char *now = dvb_character_set_name(engine(m));
  return now != nullptr && name != nullptr && strcasecmp(now, name) == 0;
}

}  // namespace dvclnt

using namespace dvclnt;

namespace {

// The server's number for a refused logon.
constexpr unsigned int k_access_denied = 1045;

struct ResultImpl {
  dvb_res *res;
};

// Replaces one trace text of an open connection.  0, or 1 (nothing changed).
int set_trace_text(MYSQL *mysql, char *DV_MYSQL_EXTENSION::*field, const char *text)
{
  if (mysql == nullptr || mysql->impl == nullptr || text == nullptr)
    return 1;
  if (mysql->extension == nullptr) {
    mysql->extension = static_cast<DV_MYSQL_EXTENSION *>(calloc(1, sizeof(DV_MYSQL_EXTENSION)));
    if (mysql->extension == nullptr)
      return 1;
  }
  char *copy = strdup(text);
  if (copy == nullptr)
    return 1;
  free(mysql->extension->*field);
  mysql->extension->*field = copy;
  return 0;
}

bool env_flag(const char *name)
{
  const char *v = getenv(name);
  return v && *v && strcmp(v, "0") != 0;
}

}  // namespace

extern "C" {

int mysql_server_init(int, char **, char **) { return dvb_server_init(); }
void mysql_server_end(void) { dvb_server_end(); }
const char *mysql_get_client_info(void) { return dvb_client_info(); }
unsigned long mysql_get_client_version(void) { return dvb_client_version(); }

unsigned int dv_charset_mbmaxlen(unsigned int charsetnr) { return dvb_charset_mbmaxlen(charsetnr); }

int dv_get_libdvclient_version(int *major, int *minor, int *patch, char *buf, size_t size)
{
  if (major)
    *major = DVCLNT_VERSION_MAJOR;
  if (minor)
    *minor = DVCLNT_VERSION_MINOR;
  if (patch)
    *patch = DVCLNT_VERSION_PATCH;
  if (buf && size > 0)
    snprintf(buf, size, "%d.%d.%d", DVCLNT_VERSION_MAJOR, DVCLNT_VERSION_MINOR,
             DVCLNT_VERSION_PATCH);
  return 0;
}

MYSQL *mysql_init(MYSQL *mysql)
{
  bool free_me = false;
  if (mysql == nullptr) {
    mysql = static_cast<MYSQL *>(calloc(1, sizeof(MYSQL)));
    if (mysql == nullptr)
      return nullptr;
    free_me = true;
  } else {
    memset(mysql, 0, sizeof *mysql);
  }
  mysql->impl = dvb_init();
  if (mysql->impl == nullptr) {
    if (free_me)
      free(mysql);
    return nullptr;
  }
  mysql->free_me = free_me;
  mysql->use_prepare_execute = env_flag("DVCLNT_PREPARE_EXECUTE") ? 1 : 0;
  return mysql;
}

int mysql_options(MYSQL *mysql, enum mysql_option option, const void *arg)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return 1;
  clear_own_error(mysql);
  switch (static_cast<int>(option)) {
  case MYSQL_OPT_CONNECT_TIMEOUT:
  case MYSQL_OPT_READ_TIMEOUT:
  case MYSQL_OPT_WRITE_TIMEOUT:
    if (arg == nullptr)
      return set_own_error(mysql, CR_UNKNOWN_ERROR, "HY000", "Timeout option without a value");
    return dvb_set_timeout(engine(mysql), option, *static_cast<const unsigned int *>(arg)) ? 1 : 0;
  case MYSQL_SET_CHARSET_NAME:
    if (arg == nullptr)
      return set_own_error(mysql, CR_UNKNOWN_ERROR, "HY000", "Character set option without a name");
    mysql->charset_set = 1;
    return dvb_set_charset(engine(mysql), server_charset_name(static_cast<const char *>(arg))) ? 1 : 0;
  case DV_OPT_PROXY_USER:
    // The server has no way for a client to log on as a proxy for another
    // user; say so rather than connecting as the wrong user.
    return set_own_error(mysql, CR_NOT_IMPLEMENTED, "HY000",
                         "Proxy user logon is not supported by this server");
  case DV_OPT_USE_PREPARE_EXECUTE:
    if (arg == nullptr)
      return set_own_error(mysql, CR_UNKNOWN_ERROR, "HY000", "Protocol option without a value");
    mysql->use_prepare_execute = *static_cast<const int *>(arg) ? 1 : 0;
    return 0;
  default:
    return set_own_error(mysql, CR_NOT_IMPLEMENTED, "HY000", "Option %d is not supported",
                         static_cast<int>(option));
  }
}

MYSQL *mysql_real_connect(MYSQL *mysql, const char *host, const char *user, const char *passwd,
                          const char *db, unsigned int port, const char *unix_socket,
                          unsigned long client_flag)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return nullptr;
  clear_own_error(mysql);
  if (user == nullptr || *user == '\0') {
    // The engine would log on as the operating-system account: a logon
    // names its account, or it is refused before anything is sent.
    set_own_error(mysql, k_access_denied, "28000", "Access denied: no user name given");
    return nullptr;
  }
  if (dvb_conn *other = dvb_init_for_host(host)) {
    // A host served by another engine of this build: the options set so
    // far concern the network engine only.
    dvb_close(engine(mysql));
    mysql->impl = other;
  }
  if (!mysql->charset_set)
    dvb_set_charset(engine(mysql), "utf8mb4");
  mysql->client_flag = client_flag;
  // The Oracle-mode bits are ours: the engine refuses them on the wire.
  unsigned long wire_flags = client_flag & ~(CLIENT_DV_ORACLE_MODE | CLIENT_DV_ORACLE_PROTOCOL);
  if (dvb_connect(engine(mysql), host, user, passwd, db && *db ? db : nullptr, port, unix_socket,
                  wire_flags) != 0)
    return nullptr;
  if (client_flag & CLIENT_DV_ORACLE_MODE) {
    if (dvb_query(engine(mysql), k_oracle_session, sizeof k_oracle_session - 1) != 0) {
      // Keep the server's error for the caller, but leave no half-made session.
      char saved[sizeof mysql->own_error];
      snprintf(saved, sizeof saved, "%s", dvb_error(engine(mysql)));
      unsigned int code = dvb_errno(engine(mysql));
      dvb_close(engine(mysql));
      mysql->impl = dvb_init();
      set_own_error(mysql, code, "HY000", "%s", saved);
      return nullptr;
    }
  }
  refresh_state(mysql);
  return mysql;
}

void mysql_close(MYSQL *mysql)
{
  if (mysql == nullptr)
    return;
  connection_closing(mysql);
  if (mysql->impl)
    dvb_close(engine(mysql));
  mysql->impl = nullptr;
  if (mysql->extension) {
    free(mysql->extension->nls_date_format);
    free(mysql->extension->nls_timestamp_format);
    free(mysql->extension->nls_timestamp_tz_format);
    free(mysql->extension->flt_identifier);
    free(mysql->extension->flt_module);
    free(mysql->extension->flt_action);
    free(mysql->extension->flt_client_info);
    free(mysql->extension);
    mysql->extension = nullptr;
  }
  free(mysql->proxy_user);
  mysql->proxy_user = nullptr;
  if (mysql->free_me)
    free(mysql);
}

int mysql_ping(MYSQL *mysql)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return 1;
  settle_connection(mysql);
  clear_own_error(mysql);
  int rc = dvb_ping(engine(mysql));
  refresh_state(mysql);
  return rc;
}

unsigned long mysql_thread_id(MYSQL *mysql) { return mysql ? mysql->thread_id : 0; }

const char *mysql_get_server_info(MYSQL *mysql)
{
  return mysql && mysql->impl ? dvb_server_info(engine(mysql)) : nullptr;
}

unsigned long mysql_get_server_version(MYSQL *mysql)
{
  return mysql && mysql->impl ? dvb_server_version(engine(mysql)) : 0;
}

int mysql_set_character_set(MYSQL *mysql, const char *csname)
{
  if (mysql == nullptr || mysql->impl == nullptr || csname == nullptr)
    return 1;
  settle_connection(mysql);
  clear_own_error(mysql);
  const char *name = server_charset_name(csname);
  if (speaks_charset(mysql, name))
    return 0;
  if (dvb_set_character_set(engine(mysql), name) == 0)
    return 0;
  // The server's "unknown character set" (1115): one error for a character
  // set that cannot be used, whether this library or the server lacks it.
  if (dvb_errno(engine(mysql)) == k_er_unknown_character_set)
    set_own_error(mysql, CR_CANT_READ_CHARSET, "HY000",
                  "Character set '%s' is not available on this server", csname);
  return 1;
}

const char *mysql_character_set_name(MYSQL *mysql)
{
  return mysql && mysql->impl ? dvb_character_set_name(engine(mysql)) : nullptr;
}

int get_use_prepare_execute(MYSQL *mysql) { return mysql ? mysql->use_prepare_execute : 0; }

int mysql_get_socket(MYSQL *mysql)
{
  return mysql && mysql->impl ? dvb_socket(engine(mysql)) : -1;
}

int dvclnt_set_query_timeout(MYSQL *mysql, unsigned long long microseconds)
{
  // The server's statement limit is given in seconds, up to one year;
  // 0 switches it off.
  const unsigned long long k_max_us = 31536000ULL * 1000000ULL;
  if (microseconds > k_max_us)
    microseconds = 0;
  char q[96];
  int n = snprintf(q, sizeof q, "SET SESSION max_statement_time=%llu.%06llu",
                   microseconds / 1000000ULL, microseconds % 1000000ULL);
  return mysql_real_query(mysql, q, static_cast<unsigned long>(n));
}

int flt_set_identifier(MYSQL *mysql, const char *text)
{
  return set_trace_text(mysql, &DV_MYSQL_EXTENSION::flt_identifier, text);
}
int flt_set_module(MYSQL *mysql, const char *text)
{
  return set_trace_text(mysql, &DV_MYSQL_EXTENSION::flt_module, text);
}
int flt_set_action(MYSQL *mysql, const char *text)
{
  return set_trace_text(mysql, &DV_MYSQL_EXTENSION::flt_action, text);
}
int flt_set_client_info(MYSQL *mysql, const char *text)
{
  return set_trace_text(mysql, &DV_MYSQL_EXTENSION::flt_client_info, text);
}

int mysql_real_query(MYSQL *mysql, const char *q, unsigned long length)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return 1;
  if (q == nullptr)
    return set_own_error(mysql, CR_UNKNOWN_ERROR, "HY000", "Query text is NULL");
  settle_connection(mysql);
  clear_own_error(mysql);
  next_statement(mysql);
  const char *const written = q;  // the caller's text (q: the server's)
  const unsigned long written_length = length;
  std::string text;
  if (query_text(mysql, q, length, text))
    return 1;
  const bool was_open = mysql->server_status & SERVER_STATUS_IN_TRANS;
  if ((mysql->client_flag & CLIENT_DV_ORACLE_MODE) && !was_open &&
      begin_before_change(mysql, statement_changes(q, length)))
    return 1;
  CallUndo undo;
  if (open_call_frame(mysql, was_open, dvb_is_network(engine(mysql)) && runs_as_call(q, length),
                      undo))
    return 1;
  trace_query(mysql, q, length);
  int rc = dvb_query(engine(mysql), q, length);
  refresh_state(mysql);
  std::string absent;
  if (rc && dvb_is_network(engine(mysql)) && runs_as_call(q, length) &&
      absent_routine_error(mysql, written, written_length, dvb_errno(engine(mysql)),
                           dvb_error(engine(mysql)), &absent)) {
    if (undo != CallUndo::None)
      undo_call(mysql, undo, k_block_compile_error, "42000", absent.c_str());
    else
      set_own_error(mysql, k_block_compile_error, "42000", "%s", absent.c_str());
  } else if (rc) {
    undo_call(mysql, undo, dvb_errno(engine(mysql)), dvb_sqlstate(engine(mysql)),
              dvb_error(engine(mysql)));
  }
  return rc;
}

int mysql_query(MYSQL *mysql, const char *q)
{
  return mysql_real_query(mysql, q, q ? static_cast<unsigned long>(strlen(q)) : 0);
}

int mysql_next_result(MYSQL *mysql)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return 1;
  settle_connection(mysql);
  clear_own_error(mysql);
  int rc = dvb_next_result(engine(mysql));
  refresh_state(mysql);
  return rc;
}

MYSQL_RES *mysql_store_result(MYSQL *mysql)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return nullptr;
  clear_own_error(mysql);
  dvb_res *r = dvb_store_result(engine(mysql));
  refresh_state(mysql);
  if (r == nullptr)
    return nullptr;
  unsigned int n = dvb_num_fields(r);
  MYSQL_RES *res = static_cast<MYSQL_RES *>(calloc(1, sizeof(MYSQL_RES)));
  MYSQL_FIELD *fields = static_cast<MYSQL_FIELD *>(calloc(n ? n : 1, sizeof(MYSQL_FIELD)));
  if (res == nullptr || fields == nullptr) {
    free(res);
    free(fields);
    dvb_free_result(r);
    set_own_error(mysql, CR_OUT_OF_MEMORY, "HY000", "Out of memory reading a result");
    return nullptr;
  }
  for (unsigned int i = 0; i < n; ++i) {
    dvb_field f;
    dvb_field_at(r, i, &f);
    MYSQL_FIELD &o = fields[i];
    o.name = const_cast<char *>(f.name);
    o.org_name = const_cast<char *>(f.org_name);
    o.table = const_cast<char *>(f.table);
    o.org_table = const_cast<char *>(f.org_table);
    o.db = const_cast<char *>(f.db);
    o.catalog = const_cast<char *>(f.catalog);
    o.def = const_cast<char *>(f.def);
    o.length = f.length;
    o.max_length = f.max_length;
    o.name_length = f.name_length;
    o.org_name_length = f.org_name_length;
    o.table_length = f.table_length;
    o.org_table_length = f.org_table_length;
    o.db_length = f.db_length;
    o.catalog_length = f.catalog_length;
    o.def_length = f.def_length;
    o.flags = f.flags;
    o.decimals = f.decimals;
    o.charsetnr = f.charsetnr;
    o.type = static_cast<enum enum_field_types>(f.type);
  }
  res->row_count = dvb_num_rows(r);
  res->field_count = n;
  res->fields = fields;
  res->handle = mysql;
  res->impl = r;
  return res;
}

my_ulonglong mysql_num_rows(MYSQL_RES *res) { return res ? res->row_count : 0; }
unsigned int mysql_num_fields(MYSQL_RES *res) { return res ? res->field_count : 0; }

MYSQL_ROW mysql_fetch_row(MYSQL_RES *res)
{
  if (res == nullptr)
    return nullptr;
  dvb_res *r = static_cast<dvb_res *>(res->impl);
  res->current_row = dvb_fetch_row(r);
  res->lengths = res->current_row ? dvb_fetch_lengths(r) : nullptr;
  return res->current_row;
}

unsigned long *mysql_fetch_lengths(MYSQL_RES *res) { return res ? res->lengths : nullptr; }
MYSQL_FIELD *mysql_fetch_fields(MYSQL_RES *res) { return res ? res->fields : nullptr; }

MYSQL_FIELD *mysql_fetch_field_direct(MYSQL_RES *res, unsigned int fieldnr)
{
  return res && fieldnr < res->field_count ? &res->fields[fieldnr] : nullptr;
}

void mysql_data_seek(MYSQL_RES *res, my_ulonglong offset)
{
  if (res)
    dvb_data_seek(static_cast<dvb_res *>(res->impl), offset);
}

void mysql_free_result(MYSQL_RES *res)
{
  if (res == nullptr)
    return;
  dvb_free_result(static_cast<dvb_res *>(res->impl));
  free(res->fields);
  free(res);
}

my_ulonglong mysql_affected_rows(MYSQL *mysql) { return mysql ? mysql->affected_rows : 0; }
my_ulonglong mysql_insert_id(MYSQL *mysql) { return mysql ? mysql->insert_id : 0; }
unsigned int mysql_field_count(MYSQL *mysql) { return mysql ? mysql->field_count : 0; }
unsigned int mysql_warning_count(MYSQL *mysql) { return mysql ? mysql->warning_count : 0; }

unsigned long mysql_real_escape_string(MYSQL *mysql, char *to, const char *from, unsigned long length)
{
  if (mysql == nullptr || mysql->impl == nullptr || to == nullptr || from == nullptr)
    return static_cast<unsigned long>(-1);
  return dvb_escape(engine(mysql), to, from, length);
}

unsigned int mysql_errno(MYSQL *mysql)
{
  if (mysql == nullptr)
    return 0;
  if (mysql->own_errno)
    return mysql->own_errno;
  return mysql->impl ? dvb_errno(engine(mysql)) : 0;
}

const char *mysql_error(MYSQL *mysql)
{
  if (mysql == nullptr)
    return "";
  if (mysql->own_errno)
    return mysql->own_error;
  return mysql->impl ? dvb_error(engine(mysql)) : "";
}

const char *mysql_sqlstate(MYSQL *mysql)
{
  if (mysql == nullptr)
    return "00000";
  if (mysql->own_errno)
    return mysql->own_sqlstate;
  return mysql->impl ? dvb_sqlstate(engine(mysql)) : "00000";
}

}  // extern "C"
