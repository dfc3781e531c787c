// Connection, text-query and result calls of the private engine.
#include <ctype.h>
#include <mysql.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "dvb.h"
#include "dvb_server_errors.h"

namespace {
inline MYSQL *M(dvb_conn *c) { return reinterpret_cast<MYSQL *>(c); }
inline MYSQL_RES *R(dvb_res *r) { return reinterpret_cast<MYSQL_RES *>(r); }

// ---- server bridges --------------------------------------------------------------

// The query OCIServerVersion sends for the server's version text.
constexpr char kVersionCommentQuery[] =
    "SELECT @@VERSION_COMMENT FROM DUAL WHERE ROWNUM <= 1 /* FROM DVCI */";

// version_comment_query()
//   Server fact: the Oracle-compatible server's version comment begins with
//   "Dravolite " and its release numbers, which OCIServerRelease reads; this
//   server's comment names only its build (such as "Debian 12").  The OCI
//   library's version query is answered with a text of the first form made
//   of this server's own version numbers (major.minor.patch.0), followed by
//   its full version and comment in parentheses.  Without it an OCI
//   program on this server would read release 0 from OCIServerRelease and
//   a version text that names no release.  Only that exact text is
//   rewritten (the OCI library sends it as it stands), so no other query
//   is touched; it lives here, next to the engine that knows the server's
//   version numbers, because the OCI layer must not know which server it
//   talks to.
//   Returns true and writes the query to run into out when q is that query.
bool version_comment_query(MYSQL *m, const char *q, unsigned long length, char *out, size_t size)
{
  if (length != sizeof kVersionCommentQuery - 1 || memcmp(q, kVersionCommentQuery, length) != 0)
    return false;
  const unsigned long v = mysql_get_server_version(m);
  const int n = snprintf(out, size,
                         "SELECT CONCAT('Dravolite %lu.%lu.%lu.0 (', @@VERSION, ' ', "
                         "@@VERSION_COMMENT, ')') AS `@@VERSION_COMMENT` FROM DUAL",
                         v / 10000, v / 100 % 100, v % 100);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Reads "SET SESSION <name> = <digits>" (letter case and blanks free, one
// trailing ';' allowed).  Returns true with the number, saturated at the
// largest unsigned long long.
bool session_setting_of(const char *q, unsigned long length, const char *name,
                        unsigned long long *value)
{
  const char *p = q, *end = q + length;
  auto blanks = [&] {
    while (p < end && isspace(static_cast<unsigned char>(*p)))
      ++p;
  };
  auto word = [&](const char *w, bool blank_after) {
    size_t n = strlen(w);
    if (static_cast<size_t>(end - p) < n || strncasecmp(p, w, n) != 0)
      return false;
    p += n;
    if (blank_after && (p == end || !isspace(static_cast<unsigned char>(*p))))
      return false;
    blanks();
    return true;
  };
  blanks();
  if (!word("SET", true) || !word("SESSION", true) || !word(name, false) || !word("=", false))
    return false;
  if (p == end || !isdigit(static_cast<unsigned char>(*p)))
    return false;
  unsigned long long v = 0;
  for (; p < end && isdigit(static_cast<unsigned char>(*p)); ++p) {
    unsigned d = static_cast<unsigned>(*p - '0');
    v = v > (~0ULL - d) / 10 ? ~0ULL : v * 10 + d;
  }
  blanks();
  if (p < end && *p == ';')
    ++p;
  blanks();
  if (p != end)
    return false;
  *value = v;
  return true;
}

// transaction_setting_query()
//   Server fact: an Oracle-compatible session bounds its transaction with
//   "SET SESSION DV_TRX_TIMEOUT=<microseconds>" and makes the transactions
//   that begin after it read-only with "SET SESSION
//   transaction_read_only=1" (read-write again with =0); this server knows
//   neither variable (error 1193).  Its equivalents are
//   idle_transaction_timeout, in whole seconds up to one year (a
//   transaction left idle that long ends with its connection and its work
//   is rolled back; 0 switches the limit off), and tx_read_only (the
//   transactions that begin after it refuse every change, error 1792; an
//   open one is not changed, as with the variable it stands for).  A
//   timeout is rounded up to whole seconds, so the limit is never shorter
//   than asked.
//   Returns true and writes the query to run into out when q is one of
//   those settings.
bool transaction_setting_query(const char *q, unsigned long length, char *out, size_t size)
{
  constexpr unsigned long long kMicros = 1000000, kMaxSeconds = 31536000;
  unsigned long long v = 0;
  int n = -1;
  if (session_setting_of(q, length, "DV_TRX_TIMEOUT", &v)) {
    unsigned long long s = v / kMicros + (v % kMicros != 0);
    n = snprintf(out, size, "SET SESSION idle_transaction_timeout = %llu",
                 s > kMaxSeconds ? kMaxSeconds : s);
  } else if (session_setting_of(q, length, "transaction_read_only", &v) && v <= 1) {
    n = snprintf(out, size, "SET SESSION tx_read_only = %llu", v);
  }
  return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

extern "C" {

int dvb_server_init(void) { return mysql_server_init(0, nullptr, nullptr); }
void dvb_server_end(void) { mysql_server_end(); }
const char *dvb_client_info(void) { return mysql_get_client_info(); }
unsigned long dvb_client_version(void) { return mysql_get_client_version(); }
unsigned int dvb_charset_mbmaxlen(unsigned int charsetnr)
{
  const MARIADB_CHARSET_INFO *cs = mariadb_get_charset_by_nr(charsetnr);
  return cs != nullptr && cs->char_maxlen > 0 ? cs->char_maxlen : 1;
}

dvb_conn *dvb_init(void) { return reinterpret_cast<dvb_conn *>(mysql_init(nullptr)); }
void dvb_close(dvb_conn *c) { mysql_close(M(c)); }

int dvb_set_timeout(dvb_conn *c, int which, unsigned int seconds)
{
  enum mysql_option opt;
  switch (which) {
  case 0: opt = MYSQL_OPT_CONNECT_TIMEOUT; break;
  case 11: opt = MYSQL_OPT_READ_TIMEOUT; break;
  case 12: opt = MYSQL_OPT_WRITE_TIMEOUT; break;
  default: return 1;
  }
  return mysql_options(M(c), opt, &seconds);
}

int dvb_set_charset(dvb_conn *c, const char *name)
{
  return mysql_options(M(c), MYSQL_SET_CHARSET_NAME, name);
}

int dvb_connect(dvb_conn *c, const char *host, const char *user, const char *passwd,
                const char *db, unsigned int port, const char *unix_socket,
                unsigned long client_flag)
{
  // Never read option files: the application's configuration is all there is.
  return mysql_real_connect(M(c), host, user, passwd, db, port, unix_socket, client_flag) ? 0 : 1;
}

void dvb_get_state(dvb_conn *c, dvb_state *out)
{
  MYSQL *m = M(c);
  out->thread_id = mysql_thread_id(m);
  unsigned int status = 0;
  mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_STATUS, &status);
  out->server_status = status;
  out->field_count = mysql_field_count(m);
  out->affected_rows = mysql_affected_rows(m);
  out->insert_id = mysql_insert_id(m);
  out->warning_count = mysql_warning_count(m);
}

int dvb_ping(dvb_conn *c) { return mysql_ping(M(c)); }

int dvb_socket(dvb_conn *c)
{
  my_socket fd = mysql_get_socket(M(c));
  return fd == MARIADB_INVALID_SOCKET ? -1 : static_cast<int>(fd);
}
const char *dvb_server_info(dvb_conn *c) { return mysql_get_server_info(M(c)); }
unsigned long dvb_server_version(dvb_conn *c) { return mysql_get_server_version(M(c)); }
int dvb_set_character_set(dvb_conn *c, const char *csname) { return mysql_set_character_set(M(c), csname); }
const char *dvb_character_set_name(dvb_conn *c) { return mysql_character_set_name(M(c)); }

unsigned long dvb_escape(dvb_conn *c, char *to, const char *from, unsigned long length)
{
  return mysql_real_escape_string(M(c), to, from, length);
}

int dvb_query(dvb_conn *c, const char *q, unsigned long length)
{
  char bridged[256];
  if (version_comment_query(M(c), q, length, bridged, sizeof bridged) ||
      transaction_setting_query(q, length, bridged, sizeof bridged))
    return mysql_real_query(M(c), bridged, static_cast<unsigned long>(strlen(bridged)));
  return mysql_real_query(M(c), q, length);
}
int dvb_next_result(dvb_conn *c) { return mysql_next_result(M(c)); }
dvb_res *dvb_store_result(dvb_conn *c) { return reinterpret_cast<dvb_res *>(mysql_store_result(M(c))); }
unsigned long long dvb_num_rows(dvb_res *r) { return mysql_num_rows(R(r)); }
unsigned int dvb_num_fields(dvb_res *r) { return mysql_num_fields(R(r)); }

void dvb_field_at(dvb_res *r, unsigned int i, dvb_field *out)
{
  const MYSQL_FIELD *f = mysql_fetch_field_direct(R(r), i);
  out->name = f->name;
  out->org_name = f->org_name;
  out->table = f->table;
  out->org_table = f->org_table;
  out->db = f->db;
  out->catalog = f->catalog;
  out->def = f->def;
  out->length = f->length;
  out->max_length = f->max_length;
  out->name_length = f->name_length;
  out->org_name_length = f->org_name_length;
  out->table_length = f->table_length;
  out->org_table_length = f->org_table_length;
  out->db_length = f->db_length;
  out->catalog_length = f->catalog_length;
  out->def_length = f->def_length;
  out->flags = f->flags;
  out->decimals = f->decimals;
  out->charsetnr = f->charsetnr;
  out->type = static_cast<int>(f->type);
}

char **dvb_fetch_row(dvb_res *r) { return mysql_fetch_row(R(r)); }
unsigned long *dvb_fetch_lengths(dvb_res *r) { return mysql_fetch_lengths(R(r)); }
void dvb_data_seek(dvb_res *r, unsigned long long offset) { mysql_data_seek(R(r), offset); }
void dvb_free_result(dvb_res *r) { mysql_free_result(R(r)); }

unsigned int dvb_errno(dvb_conn *c)
{
  return dvb_bridge::oracle_error_number(mysql_errno(M(c)), mysql_error(M(c)));
}
const char *dvb_error(dvb_conn *c)
{
  return dvb_bridge::oracle_error_text(mysql_errno(M(c)), mysql_error(M(c)));
}
const char *dvb_sqlstate(dvb_conn *c) { return mysql_sqlstate(M(c)); }

}  // extern "C"
