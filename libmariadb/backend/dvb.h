/* The private connection engine under libdvclnt.
 *
 * This interface is the only door between our records (mysql.h) and the
 * engine; it names none of the engine's types.  Its implementation is
 * compiled against the engine's headers and linked with the engine's
 * archive into one object whose engine symbols are renamed and made local,
 * so nothing of the engine is visible outside libdvclnt.
 */
#ifndef DVCLNT_DVB_H
#define DVCLNT_DVB_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvb_conn dvb_conn;
typedef struct dvb_res dvb_res;

/* What a connection reports after each call. */
typedef struct dvb_state {
  unsigned long thread_id;
  unsigned int server_status;
  unsigned int field_count;
  unsigned long long affected_rows;
  unsigned long long insert_id;
  unsigned int warning_count;
} dvb_state;

/* One result column; the texts belong to the result. */
typedef struct dvb_field {
  const char *name, *org_name, *table, *org_table, *db, *catalog, *def;
  unsigned long length, max_length;
  unsigned int name_length, org_name_length, table_length, org_table_length;
  unsigned int db_length, catalog_length, def_length;
  unsigned int flags, decimals, charsetnr;
  int type;
} dvb_field;

int dvb_server_init(void);
void dvb_server_end(void);
const char *dvb_client_info(void);
unsigned long dvb_client_version(void);
/* The largest number of bytes a character of a character-set number takes;
   1 for binary data and numbers the engine does not know. */
unsigned int dvb_charset_mbmaxlen(unsigned int charsetnr);

dvb_conn *dvb_init(void);
void dvb_close(dvb_conn *c);
/* Options by their engine meaning; 0 on success. */
int dvb_set_timeout(dvb_conn *c, int which /* 0 connect, 11 read, 12 write */, unsigned int seconds);
int dvb_set_charset(dvb_conn *c, const char *name);
int dvb_connect(dvb_conn *c, const char *host, const char *user, const char *passwd,
                const char *db, unsigned int port, const char *unix_socket,
                unsigned long client_flag);
void dvb_get_state(dvb_conn *c, dvb_state *out);
int dvb_ping(dvb_conn *c);
/* The connection's socket descriptor, -1 when not connected. */
int dvb_socket(dvb_conn *c);
const char *dvb_server_info(dvb_conn *c);
unsigned long dvb_server_version(dvb_conn *c);
int dvb_set_character_set(dvb_conn *c, const char *csname);
const char *dvb_character_set_name(dvb_conn *c);
unsigned long dvb_escape(dvb_conn *c, char *to, const char *from, unsigned long length);

int dvb_query(dvb_conn *c, const char *q, unsigned long length);
int dvb_next_result(dvb_conn *c);
dvb_res *dvb_store_result(dvb_conn *c);
unsigned long long dvb_num_rows(dvb_res *r);
unsigned int dvb_num_fields(dvb_res *r);
void dvb_field_at(dvb_res *r, unsigned int i, dvb_field *out);
char **dvb_fetch_row(dvb_res *r);
unsigned long *dvb_fetch_lengths(dvb_res *r);
void dvb_data_seek(dvb_res *r, unsigned long long offset);
void dvb_free_result(dvb_res *r);

/* Error numbers as the Oracle-compatible server gives them: the network
   engine turns the few of this server that differ (dvb_server_errors.h);
   texts and states are the server's. */
unsigned int dvb_errno(dvb_conn *c);
const char *dvb_error(dvb_conn *c);
const char *dvb_sqlstate(dvb_conn *c);

/* ---- prepared statements -------------------------------------------------
 * Types are the protocol's column type codes.  Arrays: after
 * dvb_stmt_set_array_size(n > 0) every parameter is column-wise: buffer is
 * an array of n values (of char pointers for text and bytes, with length an
 * array of n lengths), indicators an array of n bytes (1 for NULL). */
typedef struct dvb_stmt dvb_stmt;

/* Same layout as the engine's date-time record. */
typedef struct dvb_time {
  unsigned int year, month, day, hour, minute, second;
  unsigned long second_part; /* microseconds */
  char neg;
  int time_type;             /* 0 date, 1 date-time, 2 time */
} dvb_time;

typedef struct dvb_bind {
  int type;
  void *buffer;
  unsigned long buffer_length;
  unsigned long *length;
  char *is_null;
  char *error;
  char *indicators;
  char is_unsigned;
} dvb_bind;

dvb_stmt *dvb_stmt_init(dvb_conn *c);
void dvb_stmt_close(dvb_stmt *s);
int dvb_stmt_prepare(dvb_stmt *s, const char *q, unsigned long length);
unsigned long dvb_stmt_param_count(dvb_stmt *s);
unsigned int dvb_stmt_field_count(dvb_stmt *s);
/* Column descriptions of the prepared or executed statement, or NULL;
   read with dvb_num_fields/dvb_field_at, free with dvb_free_result. */
dvb_res *dvb_stmt_result_metadata(dvb_stmt *s);
/* read_only 0/1; prefetch rows per cursor fetch (at least 1). */
int dvb_stmt_set_cursor(dvb_stmt *s, int read_only, unsigned long prefetch);
int dvb_stmt_set_prefetch(dvb_stmt *s, unsigned long prefetch);
int dvb_stmt_set_array_size(dvb_stmt *s, unsigned int n);
int dvb_stmt_bind_param(dvb_stmt *s, const dvb_bind *b, unsigned int n);
/* After dvb_stmt_bind_param: sends a piece of a parameter's value. */
int dvb_stmt_send_long_data(dvb_stmt *s, unsigned int param, const char *data,
                            unsigned long length);
int dvb_stmt_execute(dvb_stmt *s);
int dvb_stmt_store_result(dvb_stmt *s);
int dvb_stmt_bind_result(dvb_stmt *s, const dvb_bind *b, unsigned int n);
/* 0, 1 error, 100 no more rows, 101 a column did not fit. */
int dvb_stmt_fetch(dvb_stmt *s);
int dvb_stmt_fetch_column(dvb_stmt *s, const dvb_bind *b, unsigned int column,
                          unsigned long offset);
unsigned long long dvb_stmt_num_rows(dvb_stmt *s);
unsigned long long dvb_stmt_affected_rows(dvb_stmt *s);
unsigned long long dvb_stmt_insert_id(dvb_stmt *s);
void dvb_stmt_data_seek(dvb_stmt *s, unsigned long long row);
int dvb_stmt_free_result(dvb_stmt *s);
/* 0 another result follows, -1 none, >0 error. */
int dvb_stmt_next_result(dvb_stmt *s);
int dvb_stmt_more_results(dvb_stmt *s);
int dvb_stmt_reset(dvb_stmt *s);
/* Status of the statement's connection (server status bits). */
unsigned int dvb_stmt_server_status(dvb_stmt *s);
unsigned int dvb_stmt_warning_count(dvb_stmt *s);
unsigned int dvb_stmt_errno(dvb_stmt *s);
const char *dvb_stmt_error(dvb_stmt *s);
const char *dvb_stmt_sqlstate(dvb_stmt *s);

/* ---- engines ----------------------------------------------------------------
 * Every call above that names a connection, result or statement goes to the
 * engine that made that object.  The connection engine over the network is
 * the only one in the shipped library; a test build may add a scripted one
 * (tests/double/) that claims connections by host name.  An engine is a
 * table of the calls above, each under its dvb_ name; NULL in an optional
 * slot (marked below) means the engine cannot do it.
 *
 * DVB_OBJECT_CALLS(X): X(return type, name, parameters, arguments, object)
 * for every call whose first argument is the object it works on, other than
 * the calls that make or free objects. */
#define DVB_OBJECT_CALLS(X)                                                                  \
  X(int, dvb_set_timeout, (dvb_conn * c, int which, unsigned int seconds), (c, which, seconds), c) \
  X(int, dvb_set_charset, (dvb_conn * c, const char *name), (c, name), c)                     \
  X(int, dvb_connect,                                                                         \
    (dvb_conn * c, const char *host, const char *user, const char *passwd, const char *db,    \
     unsigned int port, const char *unix_socket, unsigned long client_flag),                  \
    (c, host, user, passwd, db, port, unix_socket, client_flag), c)                           \
  X(void, dvb_get_state, (dvb_conn * c, dvb_state * out), (c, out), c)                        \
  X(int, dvb_ping, (dvb_conn * c), (c), c)                                                    \
  X(int, dvb_socket, (dvb_conn * c), (c), c)                                                  \
  X(const char *, dvb_server_info, (dvb_conn * c), (c), c)                                    \
  X(unsigned long, dvb_server_version, (dvb_conn * c), (c), c)                                \
  X(int, dvb_set_character_set, (dvb_conn * c, const char *csname), (c, csname), c)           \
  X(const char *, dvb_character_set_name, (dvb_conn * c), (c), c)                             \
  X(unsigned long, dvb_escape, (dvb_conn * c, char *to, const char *from, unsigned long length), \
    (c, to, from, length), c)                                                                 \
  X(int, dvb_query, (dvb_conn * c, const char *q, unsigned long length), (c, q, length), c)   \
  X(int, dvb_next_result, (dvb_conn * c), (c), c)                                             \
  X(unsigned int, dvb_errno, (dvb_conn * c), (c), c)                                          \
  X(const char *, dvb_error, (dvb_conn * c), (c), c)                                          \
  X(const char *, dvb_sqlstate, (dvb_conn * c), (c), c)                                       \
  X(unsigned long long, dvb_num_rows, (dvb_res * r), (r), r)                                  \
  X(unsigned int, dvb_num_fields, (dvb_res * r), (r), r)                                      \
  X(void, dvb_field_at, (dvb_res * r, unsigned int i, dvb_field *out), (r, i, out), r)        \
  X(char **, dvb_fetch_row, (dvb_res * r), (r), r)                                            \
  X(unsigned long *, dvb_fetch_lengths, (dvb_res * r), (r), r)                                \
  X(void, dvb_data_seek, (dvb_res * r, unsigned long long offset), (r, offset), r)            \
  X(int, dvb_stmt_prepare, (dvb_stmt * s, const char *q, unsigned long length), (s, q, length), s) \
  X(unsigned long, dvb_stmt_param_count, (dvb_stmt * s), (s), s)                              \
  X(unsigned int, dvb_stmt_field_count, (dvb_stmt * s), (s), s)                               \
  X(int, dvb_stmt_set_cursor, (dvb_stmt * s, int read_only, unsigned long prefetch),          \
    (s, read_only, prefetch), s)                                                              \
  X(int, dvb_stmt_set_prefetch, (dvb_stmt * s, unsigned long prefetch), (s, prefetch), s)     \
  X(int, dvb_stmt_set_array_size, (dvb_stmt * s, unsigned int n), (s, n), s)                  \
  X(int, dvb_stmt_bind_param, (dvb_stmt * s, const dvb_bind *b, unsigned int n), (s, b, n), s) \
  X(int, dvb_stmt_send_long_data,                                                             \
    (dvb_stmt * s, unsigned int param, const char *data, unsigned long length),               \
    (s, param, data, length), s)                                                              \
  X(int, dvb_stmt_execute, (dvb_stmt * s), (s), s)                                            \
  X(int, dvb_stmt_store_result, (dvb_stmt * s), (s), s)                                       \
  X(int, dvb_stmt_bind_result, (dvb_stmt * s, const dvb_bind *b, unsigned int n), (s, b, n), s) \
  X(int, dvb_stmt_fetch, (dvb_stmt * s), (s), s)                                              \
  X(int, dvb_stmt_fetch_column,                                                               \
    (dvb_stmt * s, const dvb_bind *b, unsigned int column, unsigned long offset),             \
    (s, b, column, offset), s)                                                                \
  X(unsigned long long, dvb_stmt_num_rows, (dvb_stmt * s), (s), s)                            \
  X(unsigned long long, dvb_stmt_affected_rows, (dvb_stmt * s), (s), s)                       \
  X(unsigned long long, dvb_stmt_insert_id, (dvb_stmt * s), (s), s)                           \
  X(void, dvb_stmt_data_seek, (dvb_stmt * s, unsigned long long row), (s, row), s)            \
  X(int, dvb_stmt_free_result, (dvb_stmt * s), (s), s)                                        \
  X(int, dvb_stmt_next_result, (dvb_stmt * s), (s), s)                                        \
  X(int, dvb_stmt_more_results, (dvb_stmt * s), (s), s)                                       \
  X(int, dvb_stmt_reset, (dvb_stmt * s), (s), s)                                              \
  X(unsigned int, dvb_stmt_server_status, (dvb_stmt * s), (s), s)                             \
  X(unsigned int, dvb_stmt_warning_count, (dvb_stmt * s), (s), s)                             \
  X(unsigned int, dvb_stmt_errno, (dvb_stmt * s), (s), s)                                     \
  X(const char *, dvb_stmt_error, (dvb_stmt * s), (s), s)                                     \
  X(const char *, dvb_stmt_sqlstate, (dvb_stmt * s), (s), s)

/* Optional: opens the REF cursor `cursor_id` that an earlier result of
   this connection handed out, as the statement's current result, read
   through a server cursor `prefetch` rows at a time (as after an execute
   with dvb_stmt_set_cursor).  0, or 1 with the error on the statement.
   Without it in the engine the call fails with -1. */
int dvb_stmt_open_cursor(dvb_stmt *s, unsigned long cursor_id, unsigned long prefetch);

/* Optional: where the engine keeps the buffer address and length of result
   column `column` bound by the last dvb_stmt_bind_result.  Writing them
   moves the column's buffer for the following fetches (same type, length,
   NULL and error records).  Valid until the next dvb_stmt_bind_result, or
   until the statement's result changes (an execute, the next result).
   0, 1 when nothing is bound, or -1 without the call (bind again instead). */
int dvb_stmt_result_slots(dvb_stmt *s, unsigned int column, void ***buffer,
                          unsigned long **buffer_length);

/* Optional: the next rows of the statement's result, up to n, each handed
   to take(ctx, row, length) instead of being written into the bound
   buffers: the row in the protocol's binary form (a header byte, the NULL
   bitmap with its two reserved bits, the values), length bytes in all.
   take returns nonzero to stop after its row.  *taken: the rows handed
   over.  Returns 0, 100 when the result ended, 1 on error (the
   statement's), or -1 without the call (nothing read). */
typedef int (*dvb_take_fn)(void *ctx, const unsigned char *row, unsigned long length);
int dvb_stmt_take_rows(dvb_stmt *s, unsigned long n, dvb_take_fn take, void *ctx,
                       unsigned long *taken);

/* Network engine only: one flight of commands.  Sends the n text queries
   q[0..n-1] one after the other without waiting for their replies and,
   when exec is not NULL, the execution of exec (bound as for
   dvb_stmt_execute) after them; then reads the replies in that order, so
   that the whole costs one round trip.  Each query's reply goes to
   answer(ctx, i, failed, res): failed non-zero when the server refused it
   (the error then on the connection, dvb_errno), else res its rows (freed
   after the call) or NULL for a statement without rows.
   Returns the execution's status (0, or 1 with the error on the
   statement), 0 without exec, 2 when a query could not be sent (the error
   on the connection; nothing after it was sent), -1 for another engine. */
typedef void (*dvb_answer_fn)(void *ctx, unsigned int i, int failed, dvb_res *res);
int dvb_pipeline(dvb_conn *c, const char *const *q, const unsigned long *length, unsigned int n,
                 dvb_stmt *exec, dvb_answer_fn answer, void *ctx);

/* Optional: the directions (DVCLIENT_SP_PARAM_* of mysql.h) of the
   prepared statement's n parameters, as the server reports them.  0, or -1
   when the engine cannot tell. */
int dvb_stmt_param_directions(dvb_stmt *s, int *dirs, unsigned long n);

/* Optional: 1 when the engine answers an array execution (array size
   above 0) of a DML with RETURNING INTO by one result in the per-iteration
   form of mysql.h (has_added_user_fields: iteration, error code, the
   returned values, error message); else 0, or -1 without the call. */
int dvb_stmt_array_results(dvb_stmt *s);

#define DVB_ENGINE_SLOT(ret, fn, params, args, obj) ret(*fn) params;
/* 1 when obj (a connection or statement) belongs to the network engine. */
int dvb_is_network(const void *obj);

typedef struct dvb_engine {
  dvb_conn *(*dvb_init)(void);
  void (*dvb_close)(dvb_conn *c);
  dvb_res *(*dvb_store_result)(dvb_conn *c);
  void (*dvb_free_result)(dvb_res *r);
  dvb_stmt *(*dvb_stmt_init)(dvb_conn *c);
  void (*dvb_stmt_close)(dvb_stmt *s);
  dvb_res *(*dvb_stmt_result_metadata)(dvb_stmt *s);
  DVB_OBJECT_CALLS(DVB_ENGINE_SLOT)
  int (*dvb_stmt_open_cursor)(dvb_stmt *s, unsigned long cursor_id, unsigned long prefetch); /* optional */
  int (*dvb_stmt_param_directions)(dvb_stmt *s, int *dirs, unsigned long n); /* optional */
  int (*dvb_stmt_array_results)(dvb_stmt *s); /* optional */
} dvb_engine;
#undef DVB_ENGINE_SLOT

/* A new, unconnected connection of an engine other than the network one
   that claims `host` (a test build's scripted engine), or NULL. */
dvb_conn *dvb_init_for_host(const char *host);
/* Which engine serves a host: the link-time choice of the library build
   (NULL: the network engine for every host). */
const dvb_engine *dvb_engine_for_host(const char *host);

#ifdef __cplusplus
}
#endif
#endif
