/* libdvclnt: the client library of the Dravolite server.
 *
 * The MySQL C API under its usual names, over our own records, plus the
 * extensions of the Oracle-compatible mode.  Every record here is this
 * library's own; the connection engine underneath is private and none of
 * its symbols is exported.
 */
#ifndef DVCLNT_MYSQL_H
#define DVCLNT_MYSQL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "dv_bitmap.h"
#include "dv_cond.h"
#include "dv_rwlock.h"
#include "dv_strtoll10.h"
#include "dv_thread.h"
#include "dv_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef char my_bool;
typedef unsigned long long my_ulonglong;
typedef char **MYSQL_ROW;

/* ---- column types as the protocol carries them -------------------------- */
enum enum_field_types {
  MYSQL_TYPE_DECIMAL = 0,
  MYSQL_TYPE_TINY = 1,
  MYSQL_TYPE_SHORT = 2,
  MYSQL_TYPE_LONG = 3,
  MYSQL_TYPE_FLOAT = 4,
  MYSQL_TYPE_DOUBLE = 5,
  MYSQL_TYPE_NULL = 6,
  MYSQL_TYPE_TIMESTAMP = 7,
  MYSQL_TYPE_LONGLONG = 8,
  MYSQL_TYPE_INT24 = 9,
  MYSQL_TYPE_DATE = 10,
  MYSQL_TYPE_TIME = 11,
  MYSQL_TYPE_DATETIME = 12,
  MYSQL_TYPE_YEAR = 13,
  MYSQL_TYPE_NEWDATE = 14,
  MYSQL_TYPE_VARCHAR = 15,
  MYSQL_TYPE_BIT = 16,
  MYSQL_TYPE_TIMESTAMP2 = 17,
  MYSQL_TYPE_DATETIME2 = 18,
  MYSQL_TYPE_TIME2 = 19,
  /* Oracle-mode types.  160-164 are complex parameters (records of
     st_mysql_complex_bind_*); 200 and up are wire types of column values
     and parameters. */
  MYSQL_TYPE_OBJECT = 160,
  MYSQL_TYPE_ARRAY = 161,
  MYSQL_TYPE_CURSOR = 163,
  MYSQL_TYPE_PLARRAY = 164,
  MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE = 200,       /* ORACLE_TIME + zone texts */
  MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE = 201, /* ORACLE_TIME */
  MYSQL_TYPE_DV_TIMESTAMP_NANO = 202,                 /* ORACLE_TIME */
  MYSQL_TYPE_DV_RAW = 203,                            /* bytes */
  MYSQL_TYPE_DV_INTERVAL_YM = 204,                    /* ORACLE_INTERVAL */
  MYSQL_TYPE_DV_INTERVAL_DS = 205,                    /* ORACLE_INTERVAL */
  MYSQL_TYPE_DV_NUMBER_FLOAT = 206,                   /* decimal text */
  MYSQL_TYPE_DV_NVARCHAR2 = 207,
  MYSQL_TYPE_DV_NCHAR = 208,
  MYSQL_TYPE_DV_UROWID = 209,
  MYSQL_TYPE_ORA_BLOB = 210,                          /* LOB locator bytes */
  MYSQL_TYPE_ORA_CLOB = 211,                          /* LOB locator bytes */
  MYSQL_TYPE_JSON = 245,
  MYSQL_TYPE_NEWDECIMAL = 246,
  MYSQL_TYPE_ENUM = 247,
  MYSQL_TYPE_SET = 248,
  MYSQL_TYPE_TINY_BLOB = 249,
  MYSQL_TYPE_MEDIUM_BLOB = 250,
  MYSQL_TYPE_LONG_BLOB = 251,
  MYSQL_TYPE_BLOB = 252,
  MYSQL_TYPE_VAR_STRING = 253,
  MYSQL_TYPE_STRING = 254,
  MYSQL_TYPE_GEOMETRY = 255
};

/* Column flags. */
#define NOT_NULL_FLAG 1
#define PRI_KEY_FLAG 2
#define UNIQUE_KEY_FLAG 4
#define MULTIPLE_KEY_FLAG 8
#define BLOB_FLAG 16
#define UNSIGNED_FLAG 32
#define ZEROFILL_FLAG 64
#define BINARY_FLAG 128
#define ENUM_FLAG 256
#define AUTO_INCREMENT_FLAG 512
#define TIMESTAMP_FLAG 1024
#define SET_FLAG 2048
#define NUM_FLAG 32768

/* Server status bits. */
#define SERVER_STATUS_IN_TRANS 1
#define SERVER_STATUS_AUTOCOMMIT 2
#define SERVER_MORE_RESULTS_EXIST 8
#define SERVER_STATUS_CURSOR_EXISTS 64
#define SERVER_STATUS_LAST_ROW_SENT 128
#define SERVER_PS_OUT_PARAMS 4096

/* Client flags. */
#define CLIENT_LONG_PASSWORD 1
#define CLIENT_FOUND_ROWS 2
#define CLIENT_LONG_FLAG 4
#define CLIENT_CONNECT_WITH_DB 8
#define CLIENT_COMPRESS 32
#define CLIENT_LOCAL_FILES 128
#define CLIENT_IGNORE_SPACE 256
#define CLIENT_INTERACTIVE 1024
#define CLIENT_MULTI_STATEMENTS (1UL << 16)
#define CLIENT_MULTI_RESULTS (1UL << 17)
#define CLIENT_PS_MULTI_RESULTS (1UL << 18)
/* Oracle-compatible session (bit 28) and Oracle-mode protocol extensions
   (bit 29).  The library honours them itself; they never reach the wire. */
#define CLIENT_DV_ORACLE_MODE (1UL << 28)
#define CLIENT_DV_ORACLE_PROTOCOL (1UL << 29)

/* ---- options ------------------------------------------------------------ */
enum mysql_option {
  MYSQL_OPT_CONNECT_TIMEOUT = 0,
  MYSQL_OPT_COMPRESS = 1,
  MYSQL_OPT_NAMED_PIPE = 2,
  MYSQL_INIT_COMMAND = 3,
  MYSQL_READ_DEFAULT_FILE = 4,
  MYSQL_READ_DEFAULT_GROUP = 5,
  MYSQL_SET_CHARSET_DIR = 6,
  MYSQL_SET_CHARSET_NAME = 7,
  MYSQL_OPT_LOCAL_INFILE = 8,
  MYSQL_OPT_PROTOCOL = 9,
  MYSQL_SHARED_MEMORY_BASE_NAME = 10,
  MYSQL_OPT_READ_TIMEOUT = 11,
  MYSQL_OPT_WRITE_TIMEOUT = 12,
  /* Log on as this proxy user (text). */
  DV_OPT_PROXY_USER = 8000,
  /* Per connection, before connecting: non-zero (an int) selects the
     prepare-execute protocol, 0 plain prepared statements.  The default is
     taken from the environment variable DVCLNT_PREPARE_EXECUTE. */
  DV_OPT_USE_PREPARE_EXECUTE = 8001
};

/* ---- records ------------------------------------------------------------ */
/* Direction of a routine parameter (parameter metadata of a statement). */
enum DvClientRoutineParamInOut {
  DVCLIENT_SP_PARAM_UNKNOWN = 0,
  DVCLIENT_SP_PARAM_IN = 1,
  DVCLIENT_SP_PARAM_OUT = 2,
  DVCLIENT_SP_PARAM_INOUT = 3
};

typedef struct st_mysql_field {
  char *name;
  char *org_name;
  char *table;
  char *org_table;
  char *db;
  char *catalog;
  char *def;
  unsigned long length;
  unsigned long max_length;
  unsigned int name_length;
  unsigned int org_name_length;
  unsigned int table_length;
  unsigned int org_table_length;
  unsigned int db_length;
  unsigned int catalog_length;
  unsigned int def_length;
  unsigned int flags;
  unsigned int decimals;
  unsigned int charsetnr;
  enum enum_field_types type;
  char *type_name;  /* object type of an object column, else "" */
  char *owner_name; /* owner of that type, else "" */
  my_bool is_implicit_rowid;
  enum DvClientRoutineParamInOut dv_routine_param_inout; /* parameter metadata only */
  void *extension;
} MYSQL_FIELD;

/* A result of a text query, fully read at mysql_store_result. */
typedef struct st_mysql_res {
  my_ulonglong row_count;
  unsigned int field_count;
  MYSQL_FIELD *fields;
  MYSQL_ROW current_row;
  unsigned long *lengths;
  struct st_mysql *handle;
  void *impl; /* private */
} MYSQL_RES;

/* The session's date and timestamp format masks, and its end-to-end
   trace texts (flt_set_*). */
typedef struct st_dv_mysql_extension {
  char *nls_date_format;
  char *nls_timestamp_format;
  char *nls_timestamp_tz_format;
  char *flt_identifier;
  char *flt_module;
  char *flt_action;
  char *flt_client_info;
} DV_MYSQL_EXTENSION;

/* A connection.  thread_id and server_status follow the server after every
   call; server_status bit 0x1 tells that a transaction is open. */
typedef struct st_mysql {
  unsigned long thread_id;
  unsigned int server_status;
  unsigned int field_count;
  my_ulonglong affected_rows;
  my_ulonglong insert_id;
  unsigned int warning_count;
  unsigned long client_flag;
  int use_prepare_execute;
  DV_MYSQL_EXTENSION *extension;
  char *proxy_user;
  /* An error raised by this library itself; 0 when the last error, if
     any, came from the server or the connection. */
  unsigned int own_errno;
  char own_sqlstate[6];
  char own_error[512];
  my_bool free_me; /* allocated by mysql_init(NULL) */
  my_bool charset_set;
  void *impl; /* private */
  void *reader; /* private: the statement whose rows are still coming off the connection */
  void *stmts;  /* private: the statements made on the connection */
  void *names;  /* private: the tag of the library's own names in the session, its call frame */
} MYSQL;

typedef struct st_mysql_time {
  unsigned int year, month, day, hour, minute, second;
  unsigned long second_part;
  my_bool neg;
  int time_type;
} MYSQL_TIME;

/* ---- life ---------------------------------------------------------------- */
int mysql_server_init(int argc, char **argv, char **groups);
void mysql_server_end(void);
#define mysql_library_init mysql_server_init
#define mysql_library_end mysql_server_end
const char *mysql_get_client_info(void);
unsigned long mysql_get_client_version(void);
/* This library's own version (libdvclnt, not its engine's): its major,
   minor and patch numbers (each pointer may be NULL) and, when buf is
   given, its text "major.minor.patch" cut to size - 1 bytes and
   terminated.  Returns 0. */
int dv_get_libdvclient_version(int *major, int *minor, int *patch, char *buf, size_t size);
/* The largest number of bytes one character of a column's character set
   (MYSQL_FIELD.charsetnr) takes: a column's length in characters is its
   length divided by it.  1 for binary columns and unknown numbers. */
unsigned int dv_charset_mbmaxlen(unsigned int charsetnr);

/* ---- connection ---------------------------------------------------------- */
MYSQL *mysql_init(MYSQL *mysql);
int mysql_options(MYSQL *mysql, enum mysql_option option, const void *arg);
MYSQL *mysql_real_connect(MYSQL *mysql, const char *host, const char *user, const char *passwd,
                          const char *db, unsigned int port, const char *unix_socket,
                          unsigned long client_flag);
void mysql_close(MYSQL *mysql);
int mysql_ping(MYSQL *mysql);
unsigned long mysql_thread_id(MYSQL *mysql);
const char *mysql_get_server_info(MYSQL *mysql);
unsigned long mysql_get_server_version(MYSQL *mysql);
int mysql_set_character_set(MYSQL *mysql, const char *csname);
const char *mysql_character_set_name(MYSQL *mysql);
/* Non-zero when the connection uses the prepare-execute protocol. */
int get_use_prepare_execute(MYSQL *mysql);
/* The connection's socket descriptor; -1 when not connected. */
int mysql_get_socket(MYSQL *mysql);
/* The session's query timeout in microseconds: a statement that runs
   longer is stopped by the server with an error.  0, and values above the
   server's largest limit (one year), mean no limit.  0 on success, else
   the error is on the connection. */
int dvclnt_set_query_timeout(MYSQL *mysql, unsigned long long microseconds);
/* End-to-end trace texts of the session: client identifier, module,
   action and client info.  Kept on the connection record (replacing the
   previous text), which is where they live on this server.  0 on
   success; 1 for a connection that is not open, a NULL text or short
   memory. */
int flt_set_identifier(MYSQL *mysql, const char *text);
int flt_set_module(MYSQL *mysql, const char *text);
int flt_set_action(MYSQL *mysql, const char *text);
int flt_set_client_info(MYSQL *mysql, const char *text);

/* ---- thread-specific keys ------------------------------------------------ */
/* A key gives every thread its own value, NULL until the thread sets one.
   At thread exit a non-NULL value is handed to the key's destructor (when
   the key has one).  The calls mean what pthread_key_create,
   pthread_key_delete, pthread_getspecific and pthread_setspecific mean and
   return 0 or that call's error number. */
typedef unsigned int dv_thread_key_t;
typedef void (*dv_thread_key_destructor)(void *value);
int dv_create_thread_key(dv_thread_key_t *key, dv_thread_key_destructor destructor);
int dv_delete_thread_key(dv_thread_key_t key);
void *dv_get_thread_key(dv_thread_key_t key);
int dv_set_thread_key(dv_thread_key_t key, const void *value);

/* ---- text queries -------------------------------------------------------- */
int mysql_query(MYSQL *mysql, const char *q);
int mysql_real_query(MYSQL *mysql, const char *q, unsigned long length);
MYSQL_RES *mysql_store_result(MYSQL *mysql);
int mysql_next_result(MYSQL *mysql);
my_ulonglong mysql_num_rows(MYSQL_RES *res);
unsigned int mysql_num_fields(MYSQL_RES *res);
MYSQL_ROW mysql_fetch_row(MYSQL_RES *res);
unsigned long *mysql_fetch_lengths(MYSQL_RES *res);
MYSQL_FIELD *mysql_fetch_fields(MYSQL_RES *res);
MYSQL_FIELD *mysql_fetch_field_direct(MYSQL_RES *res, unsigned int fieldnr);
void mysql_data_seek(MYSQL_RES *res, my_ulonglong offset);
void mysql_free_result(MYSQL_RES *res);
my_ulonglong mysql_affected_rows(MYSQL *mysql);
my_ulonglong mysql_insert_id(MYSQL *mysql);
unsigned int mysql_field_count(MYSQL *mysql);
unsigned int mysql_warning_count(MYSQL *mysql);
unsigned long mysql_real_escape_string(MYSQL *mysql, char *to, const char *from,
                                       unsigned long length);

/* ---- errors -------------------------------------------------------------- */
unsigned int mysql_errno(MYSQL *mysql);
const char *mysql_error(MYSQL *mysql);
const char *mysql_sqlstate(MYSQL *mysql);

/* Client error numbers this library raises itself. */
#define CR_UNKNOWN_ERROR 2000
#define CR_CONNECTION_ERROR 2002
#define CR_CONN_HOST_ERROR 2003
#define CR_SERVER_GONE_ERROR 2006
#define CR_OUT_OF_MEMORY 2008
#define CR_SERVER_LOST 2013
#define CR_CANT_READ_CHARSET 2019
#define CR_MALFORMED_PACKET 2027
#define CR_COMMANDS_OUT_OF_SYNC 2014
#define CR_NOT_IMPLEMENTED 2054
/* A statement prepared before its table changed met rows of another column
   count: it must be prepared again. */
#define CR_NEW_STMT_METADATA 2057

/* ---- prepared statements --------------------------------------------------
 *
 * Two protocols, fixed per connection (get_use_prepare_execute):
 *   plain:           mysql_stmt_prepare, mysql_stmt_execute;
 *   prepare-execute: mysql_stmt_prepare_v2, mysql_stmt_execute_v2, which
 *                    carry the SQL text, a row or iteration count and the
 *                    OCI execute mode.
 * Both run over the same statement records and may be mixed.
 *
 * Results are never left half-read on the connection: a result without a
 * server cursor is read whole at execute, so any number of statements can
 * be open on one connection at once.  Queries of the prepare-execute
 * protocol run on a read-only server cursor fed prefetch_rows rows at a
 * time; a scrollable execute (DV_EXEC_SCROLLABLE, or CURSOR_TYPE_READ_ONLY
 * with the plain protocol) keeps its rows in the client for positioning.
 *
 * Column types as the statement layer reports them (MYSQL_FIELD.type of
 * mysql_stmt_result_metadata and the values fetched):
 *   DATE/DATETIME                  MYSQL_TYPE_DATETIME (MYSQL_TIME)
 *   TIMESTAMP                      MYSQL_TYPE_DV_TIMESTAMP_NANO (ORACLE_TIME)
 *   binary VARCHAR/CHAR (RAW)      MYSQL_TYPE_DV_RAW
 *   text LOB / binary LOB          MYSQL_TYPE_ORA_CLOB / MYSQL_TYPE_ORA_BLOB
 *                                  (locator bytes, the value in line)
 *   TIME, ENUM, SET, NULL          MYSQL_TYPE_VAR_STRING (text)
 *   YEAR                           MYSQL_TYPE_LONG
 * Text and binary are told apart by the column's character set (63 is
 * binary), not by BINARY_FLAG.
 */

/* One parameter or result column.  For a parameter, length (or, when it is
   NULL, buffer_length) gives the value's length; is_null may point at 1 for
   a NULL value.  For a result column the fetch writes *length (the value's
   full length), *is_null and *error (set when the value did not fit, or was
   not copied because buffer is NULL: that is how the two-step fetch learns a
   length).  The pointers may be NULL: the record's own length_value,
   is_null_value and error_value are used instead. */
typedef struct st_mysql_bind {
  unsigned long *length;
  my_bool *is_null;
  void *buffer;
  my_bool *error;
  unsigned long buffer_length;
  unsigned long offset;      /* not used */
  unsigned long length_value;
  unsigned int flags;        /* not used */
  enum enum_field_types buffer_type;
  my_bool error_value;
  my_bool is_unsigned;
  my_bool long_data_used;    /* not used: mysql_stmt_send_long_data decides */
  my_bool is_null_value;
  /* Parameter: the value comes in pieces (mysql_stmt_send_piece_data).
     Result column: the value is read in pieces (mysql_stmt_read_piece_data);
     the fetch neither copies nor flags it. */
  my_bool piece_data_used;
  struct st_mysql *mysql;    /* not used */
  void *extension;
} MYSQL_BIND;

/* A prepared statement.  The caller writes prefetch_rows, orientation,
   fetch_offset (or sets the three with mysql_stmt_set_fetch_position) and
   stmt_id before the fetches that read them; the rest is written by the
   library after each call. */
typedef struct st_mysql_stmt {
  MYSQL *mysql;
  /* Rows the next server-cursor fetch asks for (at least 1).  After a
     positioned scroll fetch (mysql_stmt_fetch_oracle_implicit_cursor with
     flag 1): the number of rows now held from the fetched position on. */
  unsigned long prefetch_rows;
  unsigned int orientation;   /* DV_FETCH_*, 0 counts as next */
  long fetch_offset;          /* 1-based row (absolute) or a row offset (relative) */
  unsigned long stmt_id;      /* REF cursor to open */
  unsigned long param_count;
  unsigned int field_count;   /* columns of the current result, else of the prepare */
  my_ulonglong affected_rows;
  my_ulonglong insert_id;
  unsigned int server_status; /* connection status after the last execute */
  unsigned int warning_count;
  /* The current result is the per-iteration result of an array execution:
     columns row count (8-byte integer), error code (8-byte integer, 0 on
     success) and error message (text), one row per iteration. */
  my_bool has_added_user_fields;
  unsigned int last_errno;
  char sqlstate[6];
  char last_error[512];
  void *impl; /* private */
} MYSQL_STMT;

enum enum_stmt_attr_type {
  STMT_ATTR_UPDATE_MAX_LENGTH = 0, /* accepted, no effect */
  STMT_ATTR_CURSOR_TYPE = 1,       /* unsigned long: enum enum_cursor_type */
  STMT_ATTR_PREFETCH_ROWS = 2,     /* unsigned long: same as prefetch_rows */
  /* unsigned long long: 0 for one execution, else STMT_ARRAY_BIND_ON with
     the other STMT_ARRAY_BIND_* bits: the parameters are arrays
     (MYSQL_TYPE_OBJECT records heading a MYSQL_TYPE_ARRAY record). */
  STMT_ATTR_ARRAY_BIND = 300
};

enum enum_cursor_type { CURSOR_TYPE_NO_CURSOR = 0, CURSOR_TYPE_READ_ONLY = 1 };

/* STMT_ATTR_ARRAY_BIND bits.
   ON alone: one all-or-nothing execution of the whole array.
   ON | BATCH_ERRORS: every iteration runs; each one's outcome is reported.
   ON | ROW_RESULTS: iterations run in order up to the first failure, which
     stops the array (the ones before it stay applied); each one's outcome
     is reported.
   Outcomes come as the per-iteration result (has_added_user_fields) after
   mysql_stmt_execute_v2 with STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES set,
   otherwise as a result of the failed iterations (iteration offset, error
   code, error message; 8-byte, 8-byte, text) followed, after
   mysql_stmt_next_result, by the closing status with the total row count. */
#define STMT_ARRAY_BIND_ON 8
#define STMT_ARRAY_BIND_BATCH_ERRORS 16
#define STMT_ARRAY_BIND_ROW_RESULTS 32

/* stmt_pre_exe_req_ext_flag_set: ask the next execute_v2 of an array for
   the per-iteration result. */
#define STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES 2

/* OCI fetch orientations read from MYSQL_STMT.orientation. */
#define DV_FETCH_CURRENT 1
#define DV_FETCH_NEXT 2
#define DV_FETCH_FIRST 4
#define DV_FETCH_LAST 8
#define DV_FETCH_PRIOR 16
#define DV_FETCH_ABSOLUTE 32
#define DV_FETCH_RELATIVE 64

/* OCI execute mode bits read by mysql_stmt_execute_v2. */
#define DV_EXEC_EXACT_FETCH 0x2
#define DV_EXEC_SCROLLABLE 0x8
#define DV_EXEC_DESCRIBE_ONLY 0x10

/* mysql_stmt_prepare_v2 extension: the number of distinct placeholder
   names of a PL/SQL block (informative: the library counts them itself). */
typedef struct st_prepare_extend_args {
  unsigned int params_count;
} prepare_extend_args_t;

#define MYSQL_NO_DATA 100
#define MYSQL_DATA_TRUNCATED 101

/* Complex parameters: records laid out one after another in the buffer of
   a MYSQL_TYPE_OBJECT parameter.  An array (array DML) is an
   st_mysql_complex_bind_object of type MYSQL_TYPE_ARRAY whose buffer is the
   first element record and whose length is the number of elements; each
   element is the record convert_type_to_complex gives for its type.
   An object (MYSQL_TYPE_OBJECT: buffer = its first attribute record,
   length = the bytes of its attribute records) or a PL/SQL table
   (MYSQL_TYPE_PLARRAY: length = element count) is sent whole, and so is
   each object element of an array, to a server of the Oracle-compatible
   mode; other servers refuse it with CR_UNSUPPORTED_PARAM_TYPE, nothing
   sent.
   A column of type MYSQL_TYPE_OBJECT read whole into a MYSQL_TYPE_OBJECT
   bind arrives as such a tree inside the bind's buffer (give it 8-byte
   alignment), every pointer pointing into that buffer: top record
   MYSQL_TYPE_OBJECT for an object, MYSQL_TYPE_ARRAY for a collection.  A
   value whose records do not hold together fails the fetch with
   CR_MALFORMED_PACKET. */
typedef struct st_mysql_complex_bind_header {
  enum enum_field_types buffer_type;
  void *buffer;
  my_bool is_null;
} st_mysql_complex_bind_header;

typedef struct st_mysql_complex_bind_string { /* text, bytes, decimal text */
  st_mysql_complex_bind_header header;
  unsigned long length;
} st_mysql_complex_bind_string;

typedef struct st_mysql_complex_bind_object { /* object, array */
  st_mysql_complex_bind_header header;
  char *type_name;
  char *owner_name;
  unsigned long length;
} st_mysql_complex_bind_object;

typedef struct st_mysql_complex_bind_plarray { /* PL/SQL table */
  st_mysql_complex_bind_object object;
  unsigned long maxrarr_len;
  enum enum_field_types elem_type;
} st_mysql_complex_bind_plarray;

/* Size of the record that carries a value of this type: 24 (header),
   32 (string), 48 (object, array) or 64 (PL/SQL table). */
unsigned int convert_type_to_complex(enum enum_field_types type);
/* Moves *cursor past the record it points at. */
void skip_param_complex(unsigned char **cursor);

/* An Oracle interval value: magnitudes and a sign. */
typedef struct st_oracle_interval {
  unsigned short mysql_type; /* MYSQL_TYPE_DV_INTERVAL_YM or _DS */
  signed char data_symbol;   /* -1 negative, 1 positive */
  union {
    struct {
      int ym_year, ym_month, ym_scale;
    } ym;
    struct {
      int ds_day, ds_hour, ds_minute, ds_second, ds_frac_second; /* fraction in ns */
      int ds_day_scale, ds_frac_second_scale;
    } ds;
  } u;
} ORACLE_INTERVAL;

/* LOB locator bytes as fetched from LOB columns: a 40-byte header
   (magic 0x4C4F4221 at 0, version at 4, payload offset at 32, payload size
   at 36, little-endian) and the value in line from byte 40 + offset.  The
   low byte of the word at 4 is the header version: 1, or 2 for the
   server's second header form (its other bits are flags). */
#define DV_LOB_LOCATOR_MAGIC 0x4C4F4221u
#define DV_LOB_LOCATOR_HEADER 40
/* 1 or 2 for locator bytes, 0 for anything else (too short, no magic). */
int get_dv_lob_locator_version(const char *locator, unsigned long length);
/* Bit of a version-1 header's option word (16 bits at byte 30): the
   locator is a temporary LOB's, one no table row holds (the value of a
   LOB variable of a block or routine). */
#define DV_LOB_LOCATOR_TEMPORARY 0x0001u
/* 1 when the bytes are the locator of a temporary LOB, else 0 (also for
   anything that is no locator). */
int get_dv_lob_locator_temporary(const char *locator, unsigned long length);
/* Bytes of the value held in line; (unsigned long long)-1 when not a locator. */
unsigned long long get_dv_lob_payload_data_len(const char *locator, unsigned long length);
/* The value a version-2 locator holds: from the 1-based byte position
   `offset`, at most `amount` bytes (0: to the end), copied into
   dest[0, room).  *placed gets the bytes copied, *total the value's full
   length.  0, or 1 when the bytes are no version-2 locator holding its
   value in line. */
int stmt_get_data_from_lobv2(MYSQL *mysql, const char *locator, unsigned long locator_length,
                             enum enum_field_types type, unsigned long long offset,
                             unsigned long long amount, char *dest, unsigned long room,
                             unsigned long *placed, unsigned long long *total);

MYSQL_STMT *mysql_stmt_init(MYSQL *mysql);
/* Statement calls return 0 on success and non-zero on failure (the
   my_bool ones 0 / 1), with the error in mysql_stmt_errno/_error. */
int mysql_stmt_prepare(MYSQL_STMT *stmt, const char *query, unsigned long length);
int mysql_stmt_prepare_v2(MYSQL_STMT *stmt, const char *query, unsigned long length,
                          prepare_extend_args_t *extension);
/* Placeholders: ? and :name / :n.  Named ones that repeat a name take one
   value for all their occurrences, so the count is that of distinct names. */
unsigned long mysql_stmt_param_count(MYSQL_STMT *stmt);
unsigned int mysql_stmt_field_count(MYSQL_STMT *stmt);
my_bool mysql_stmt_bind_param(MYSQL_STMT *stmt, MYSQL_BIND *bind);
int mysql_stmt_execute(MYSQL_STMT *stmt);
/* Executes stmt (prepared first from query when it was not).  For a query,
   count is the number of rows to prefetch; otherwise the number of
   iterations of an array execution.  mode holds OCI execute mode bits
   (DV_EXEC_*).  extension: NULL, or a pointer to an unsigned long holding 1
   to describe without executing. */
int mysql_stmt_execute_v2(MYSQL_STMT *stmt, const char *query, unsigned long length,
                          unsigned long count, unsigned long mode, void *extension);
void stmt_pre_exe_req_ext_flag_set(MYSQL_STMT *stmt, unsigned int flag);
/* The last execute returned rows of a DML statement (RETURNING). */
my_bool is_returning_result(MYSQL_STMT *stmt);
/* The current result is the OUT and IN OUT values of a CALL. */
my_bool is_pl_out_result(MYSQL_STMT *stmt);
/* Column `column` of row `row` (from 0) of the current OUT result belongs
   to a bind variable of a PL/SQL block that the block did not assign: the
   value is not the block's, and the caller's variable is left as it was. */
my_bool dvclnt_stmt_out_kept(MYSQL_STMT *stmt, unsigned long row, unsigned int column);
/* The caller could not complete the last execution of stmt (its OUT
   values could not be delivered): the work of that execution of a CALL or
   PL/SQL block is undone as a failed statement's, when nothing else ran on
   the connection since; the work before it stays.  Returns 0 (also when
   there is nothing to undo), or non-zero when the rollback failed. */
int dvclnt_stmt_undo(MYSQL_STMT *stmt);
/* The directions of the parameters (mysql_stmt_param_metadata) are no
   longer those handed out before the last execution: the routine called
   was replaced, and the execution ran with the new ones.  A caller that
   asked for them before executing asks again for the OUT values. */
my_bool dvclnt_stmt_directions_changed(MYSQL_STMT *stmt);
/* The row sets the last execution of a CALL or PL/SQL block returned
   besides its OUT values (the SELECTs its routine ran without INTO),
   still to be taken: their count, and the first of them taken as a
   statement of its own on stmt's connection, executed as a query whose
   rows are held in memory (mysql_stmt_fetch, mysql_stmt_result_metadata;
   closed with mysql_stmt_close).  The rows stay readable whatever stmt
   does next.  NULL when none is left, the connection is closed or memory
   is short. */
unsigned int dvclnt_stmt_implicit_results(MYSQL_STMT *stmt);
MYSQL_STMT *dvclnt_stmt_take_implicit_result(MYSQL_STMT *stmt);
my_bool mysql_stmt_attr_set(MYSQL_STMT *stmt, enum enum_stmt_attr_type attr, const void *value);
my_bool mysql_stmt_attr_get(MYSQL_STMT *stmt, enum enum_stmt_attr_type attr, void *value);
/* Appends to the value of parameter param_number for the next execute. */
my_bool mysql_stmt_send_long_data(MYSQL_STMT *stmt, unsigned int param_number, const char *data,
                                  unsigned long length);
/* One piece of parameter param_number: piece 1 first, 2 next, 3 last, 0 the
   only one; is_null makes the value NULL. */
int mysql_stmt_send_piece_data(MYSQL_STMT *stmt, unsigned int param_number, const char *data,
                               unsigned long length, unsigned char piece, my_bool is_null);
/* The array stays the caller's and is read at every fetch until the next
   mysql_stmt_bind_result or mysql_stmt_free_result. */
my_bool mysql_stmt_bind_result(MYSQL_STMT *stmt, MYSQL_BIND *bind);
/* Next row: 0, MYSQL_NO_DATA, MYSQL_DATA_TRUNCATED (a column did not fit:
   see its *error), or 1 on error. */
int mysql_stmt_fetch(MYSQL_STMT *stmt);
/* Copies column `column` of the current row, from byte offset, into bind. */
int mysql_stmt_fetch_column(MYSQL_STMT *stmt, MYSQL_BIND *bind, unsigned int column,
                            unsigned long offset);
/* Fetch by stmt->orientation and stmt->fetch_offset, asking the server
   cursor for stmt->prefetch_rows rows.  flag 0: next, or a positioned
   fetch whose identical repetitions deliver the following rows up to
   prefetch_rows rows; flag 1: a scroll fetch of DV_FETCH_ABSOLUTE or
   DV_FETCH_LAST that resets the window of held rows read by
   mysql_stmt_data_seek (after LAST, mysql_stmt_affected_rows is the last
   row's 1-based position). */
int mysql_stmt_fetch_oracle_implicit_cursor(MYSQL_STMT *stmt, int flag);
/* Sets stmt->prefetch_rows, orientation and fetch_offset for the next
   server-cursor fetch (mysql_stmt_fetch_oracle_implicit_cursor,
   mysql_stmt_fetch_array).  A NULL stmt is left alone. */
void mysql_stmt_set_fetch_position(MYSQL_STMT *stmt, unsigned long prefetch_rows,
                                   unsigned int orientation, long fetch_offset);
/* Column-wise array fetch: up to nrows next rows of a streamed result
   (read off the connection or through a server cursor, forward), each row
   decoded once from the wire into array row from_row + k of the caller's
   columns: cols[i] takes result column i, ncols is the result's column
   count.  A column's shape says how its value is placed:
     DVCLNT_ARRAY_INT      an integer column (not YEAR) into a signed
                           integer of room bytes (1, 2, 4 or 8); an
                           unsigned column's value is read unsigned; a
                           value beyond the room's range goes to put with
                           the wire's integer (its column's width);
     DVCLNT_ARRAY_FLOAT    a FLOAT or DOUBLE column into a float (room 4)
                           or a double (room 8); a value that is not
                           finite, or beyond the float range for room 4,
                           goes to put with the wire's float or double;
     DVCLNT_ARRAY_TIME     a DATETIME or DATE column: put gets its
                           MYSQL_TIME (length sizeof(MYSQL_TIME));
     DVCLNT_ARRAY_STRING   text or decimal, ended by a NUL within room; a
                           NULL leaves an empty string;
     DVCLNT_ARRAY_VARCHAR  as STRING, but a NULL leaves the row untouched;
     DVCLNT_ARRAY_CHAR     text or decimal blank-padded to room (no NUL); a
                           NULL leaves room blanks;
     DVCLNT_ARRAY_BYTES    text as sent, as much as room holds (no NUL, no
                           padding); a NULL leaves room blanks;
     DVCLNT_ARRAY_PUT      a decimal, placed by put(put_ctx, row, text,
                           length, &actual, &placed) from its NUMBER text
                           (NUL-ended); put returns 0, or nonzero when it
                           could not place it and recorded why (the row is
                           marked DVCLNT_ARRAY_FAULT); a NULL leaves the
                           row untouched; with as_sent, put gets the
                           decimal as the server sent it instead (its
                           digits and point, not NUL-ended), for a put
                           that reads any decimal text to the same value.
   A put that is missing or returns nonzero marks the row
   DVCLNT_ARRAY_FAULT; a NULL never reaches put.
   A decimal is placed as NUMBER text.  Per row, where the array is given:
   the indicator (0, -1 for NULL, the full length of a cut value or -2
   above 32767), the length placed (len_size 2 or 4 bytes) and the return
   code (0, 1405 NULL, 1406 cut).
   Returns 0 (nrows rows delivered), MYSQL_NO_DATA (the result ended after
   *delivered rows), MYSQL_DATA_TRUNCATED (stopped after a row whose mark
   is set on some column: DVCLNT_ARRAY_CUT with actual and placed,
   DVCLNT_ARRAY_NULL_UNREPORTED for a NULL without indicator array, or
   DVCLNT_ARRAY_FAULT; the row's other columns are placed), 1 on
   error (recorded; *delivered rows came before it), or -1 when the result
   or a column cannot be fetched this way (nothing read: fetch row by row).
   The current row is then the last delivered one; its columns cannot be
   read again with mysql_stmt_fetch_column. */
#define DVCLNT_ARRAY_INT 1
#define DVCLNT_ARRAY_STRING 2
#define DVCLNT_ARRAY_VARCHAR 3
#define DVCLNT_ARRAY_CHAR 4
#define DVCLNT_ARRAY_PUT 5
#define DVCLNT_ARRAY_FLOAT 6
#define DVCLNT_ARRAY_TIME 7
#define DVCLNT_ARRAY_BYTES 8
#define DVCLNT_ARRAY_CUT 1
#define DVCLNT_ARRAY_NULL_UNREPORTED 2
#define DVCLNT_ARRAY_FAULT 3
typedef int (*dvclnt_array_put)(void *ctx, unsigned long row, const char *value,
                                unsigned long length, unsigned long *actual,
                                unsigned long *placed);
typedef struct DVCLNT_ARRAY_COLUMN {
  int shape;
  dvclnt_array_put put; /* PUT and TIME; INT and FLOAT: values they do not hold */
  void *put_ctx;
  int as_sent;
  char *buffer; /* array row 0 */
  unsigned long room, skip;
  short *ind; /* each may be NULL */
  unsigned long ind_skip;
  void *len;
  unsigned int len_size;
  unsigned long len_skip;
  unsigned short *code;
  unsigned long code_skip;
  /* out: the mark of the last row delivered */
  int mark;
  unsigned long actual, placed;
} DVCLNT_ARRAY_COLUMN;
int mysql_stmt_fetch_array(MYSQL_STMT *stmt, DVCLNT_ARRAY_COLUMN *cols, unsigned int ncols,
                           unsigned int from_row, unsigned int nrows, unsigned int *delivered);
/* Next row of a buffered result (per-iteration or RETURNING rows). */
int mysql_stmt_fetch_oracle_buffered_result(MYSQL_STMT *stmt);
/* Opens the REF cursor stmt->stmt_id: not available on this server. */
int mysql_stmt_fetch_oracle_cursor(MYSQL_STMT *stmt);
/* Piece of column `column` in row `row` of the rows delivered since the
   last fetch call that followed a piece read: at most max_length bytes.
   The piece is left in the column's result bind (buffer points at it inside
   the library until the next fetch, *length its length); *piece is 1 first,
   2 next or 3 last.  0, MYSQL_NO_DATA for a row not held, 1 on error. */
int mysql_stmt_read_piece_data(MYSQL_STMT *stmt, unsigned int column, unsigned short orientation,
                               unsigned int row, unsigned long max_length, unsigned char *piece,
                               unsigned long *length);
int mysql_stmt_store_result(MYSQL_STMT *stmt);
/* Column descriptions of the current result (or of the prepared query);
   NULL when there are none.  Free with mysql_free_result. */
MYSQL_RES *mysql_stmt_result_metadata(MYSQL_STMT *stmt);
/* One field per parameter, dv_routine_param_inout set (OUT and IN OUT
   known for CALL of a stored procedure).  Free with mysql_free_result. */
MYSQL_RES *mysql_stmt_param_metadata(MYSQL_STMT *stmt);
MYSQL_FIELD *mysql_fetch_params(MYSQL_RES *res);
my_ulonglong mysql_stmt_num_rows(MYSQL_STMT *stmt);
/* Next fetch delivers row `offset` of the held rows (of the scroll window
   after a positioned fetch, else of the whole result). */
void mysql_stmt_data_seek(MYSQL_STMT *stmt, my_ulonglong offset);
my_ulonglong mysql_stmt_affected_rows(MYSQL_STMT *stmt);
my_ulonglong mysql_stmt_insert_id(MYSQL_STMT *stmt);
/* 0: the next result is current; -1: no more; >0: error. */
int mysql_stmt_next_result(MYSQL_STMT *stmt);
my_bool mysql_stmt_more_results(MYSQL_STMT *stmt);
my_bool mysql_stmt_free_result(MYSQL_STMT *stmt);
my_bool mysql_stmt_reset(MYSQL_STMT *stmt);
my_bool mysql_stmt_close(MYSQL_STMT *stmt);
unsigned int mysql_stmt_errno(MYSQL_STMT *stmt);
const char *mysql_stmt_error(MYSQL_STMT *stmt);
const char *mysql_stmt_sqlstate(MYSQL_STMT *stmt);

/* Transactions of the connection. */
my_bool mysql_commit(MYSQL *mysql);
my_bool mysql_rollback(MYSQL *mysql);
my_bool mysql_autocommit(MYSQL *mysql, my_bool on);

/* Records every command the statement layer sends on a connection, one
   line each ("prepare <sql>", "execute", "execute array=<n>",
   "execute row=<i>", "query <sql>"), while on.  dvclnt_trace_text returns
   the lines so far (valid until the next trace call on that connection).
   Turn it off before closing the connection. */
void dvclnt_trace(MYSQL *mysql, int on);
const char *dvclnt_trace_text(MYSQL *mysql);

/* ---- named types ---------------------------------------------------------
 *
 * get_complex_type describes a named type (object type, collection type or
 * XMLTYPE) as a tree.  The root and every nested node belong to the caller
 * and are released together with free_complex_type(root).
 */
enum enum_types {
  TYPE_NUMBER = 0,
  TYPE_VARCHAR2 = 1,
  TYPE_CHAR = 2,
  TYPE_DATE = 3,
  TYPE_OBJECT = 4,
  TYPE_COLLECTION = 5,
  TYPE_RAW = 6,
  TYPE_LONG = 7,
  TYPE_LONGLONG = 8,
  TYPE_TINY = 9,
  TYPE_SHORT = 10,
  TYPE_FLOAT = 11,
  TYPE_DOUBLE = 12,
  TYPE_NVARCHAR2 = 13,
  TYPE_DV_NUMBER_FLOAT = 14,
  TYPE_DV_TIMESTAMP_NANO = 15,
  TYPE_DV_TIMESTAMP_WITH_TIME_ZONE = 16,
  TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE = 17,
  TYPE_DV_INTERVAL_YM = 18,
  TYPE_DV_INTERVAL_DS = 19,
  TYPE_XMLTYPE = 20,
  TYPE_UNKNOW = 21,
  TYPE_MAX = 22
};

#define DV_COMPLEX_NAME_SIZE 128

typedef struct st_complex_type COMPLEX_TYPE;

/* One attribute of an object type, the element of a collection type, or
   the content of an XMLTYPE. */
typedef struct st_complex_child_type {
  enum enum_types type;
  unsigned int attr_no;                  /* 1-based attribute number; 1 otherwise */
  char attr_name[DV_COMPLEX_NAME_SIZE];  /* empty for an element or a content */
  unsigned long length;                  /* declared length, 0 when none */
  unsigned int precision;
  int scale;
  COMPLEX_TYPE *object;                  /* the nested named type (TYPE_OBJECT,
                                            TYPE_COLLECTION, TYPE_XMLTYPE), else NULL */
} COMPLEX_CHILD_TYPE;

struct st_complex_type {
  enum enum_types type;                  /* TYPE_OBJECT, TYPE_COLLECTION or TYPE_XMLTYPE */
  my_bool is_valid;                      /* 0: the server describes the type only in part
                                            (attributes missing, a nested type unknown) */
  char owner_name[DV_COMPLEX_NAME_SIZE];
  char type_name[DV_COMPLEX_NAME_SIZE];
  unsigned int version;
  unsigned int attr_no;                  /* records in child: the attributes of an object,
                                            1 for a collection or an XMLTYPE */
  my_bool is_varray;                     /* collections: 1 VARRAY, 0 nested table */
  unsigned long upper_bound;             /* VARRAY limit, else 0 */
  COMPLEX_CHILD_TYPE *child;
};

/* The type owner.type_name (owner NULL or empty: the session's current
   schema).  NULL when there is no such type or the server could not be
   asked; mysql_error then tells which. */
COMPLEX_TYPE *get_complex_type(MYSQL *mysql, const char *owner, const char *type_name);
/* Releases a tree from get_complex_type with all its nodes; NULL is allowed. */
void free_complex_type(COMPLEX_TYPE *type);

#define CR_NO_PREPARE_STMT 2030
#define CR_PARAMS_NOT_BOUND 2031
#define CR_INVALID_PARAMETER_NO 2034
#define CR_NO_DATA 2051
#define CR_UNSUPPORTED_PARAM_TYPE 2036
#define CR_NO_STMT_METADATA 2052
#define CR_NO_RESULT_SET 2053

/* ---- Oracle datetime values and format models ----------------------------
 *
 * ORACLE_TIME is the 72-byte record in which Oracle-mode DATE and TIMESTAMP
 * values travel.  The full year is century * 100 + year (both carry the
 * year's sign).  A zone offset carries its sign on the hour, or on the
 * minute when the hour is 0 (-5:30 is -5 and 30, -0:30 is 0 and -30).
 */
typedef struct st_oracle_time {
  int century;                  /*  0 */
  int year;                     /*  4 */
  unsigned int month;           /*  8 */
  unsigned int day;             /* 12 */
  unsigned int hour;            /* 16 */
  unsigned int minute;          /* 20 */
  unsigned int second;          /* 24 */
  unsigned long long second_part; /* 32: nanoseconds */
  unsigned int scale;           /* 40: fractional-second precision */
  int offset_hour;              /* 44 */
  int offset_minute;            /* 48 */
  char *tz_name;                /* 56: zone region name or NULL */
  char *tz_abbr;                /* 64: zone abbreviation or NULL */
} ORACLE_TIME;

/* Indexes of DvTime.parts_. */
#define DV_TIME_YEAR 0       /* full year, negative before the common era */
#define DV_TIME_MONTH 1
#define DV_TIME_DAY 2
#define DV_TIME_HOUR 3
#define DV_TIME_MINUTE 4
#define DV_TIME_SECOND 5
#define DV_TIME_NANO 6       /* fraction of the second in nanoseconds */
#define DV_TIME_JDAY 7       /* dv_time_to_date of the date */
#define DV_TIME_TZ_MINUTES 10 /* zone offset in signed minutes east */
#define DV_TIME_PARTS 11

#define DV_TIME_MODE_ORACLE 0x100

/* The value that the format-model calls read and write. */
typedef struct st_dv_time {
  unsigned int mode_;           /* DV_TIME_MODE_ORACLE */
  long long parts_[DV_TIME_PARTS];
  char tz_name_[64];            /* zone region name, NUL-terminated */
  char tzd_abbr_[32];           /* zone abbreviation, NUL-terminated */
  int time_zone_id_;            /* 0: tz_name_ holds the zone; -1: offset only */
  unsigned int nano_scale_;     /* fraction digits */
  my_bool is_tz_name_valid_;    /* parsing found a zone name or abbreviation */
} DvTime;

/* Day count of the date in parts_ 0..2: the Julian day, 2000-01-01 being
   2451545.  It runs through the Julian calendar up to 1582-10-04 and the
   Gregorian one from 1582-10-15 on, with no year 0 (year -1 is followed by
   year 1), so that consecutive days always differ by one.  0 for a month
   outside 1..12. */
long long dv_time_to_date(const DvTime *t);

/* Formats t with the datetime format model fmt[0, fmt_len) into
   buf[0, buf_size).  `scale` is the number of fraction digits of the FF
   element without a digit count.  *out_len gets the number of characters
   produced; a terminator follows them only when there is room.  Nothing
   is written at or after buf + buf_size.  TZR prints tz_name_ (or the
   offset when there is none); TZD prints tzd_abbr_, or, for a region of
   the zone database without one, the abbreviation the region uses at the
   instant the value and its offset name.
   Returns 0, or the Oracle error number of the failure: 1821 for a model
   element that is not recognised, 1877 when the text does not fit, 1841,
   1843, 1847, 1850, 1851, 1852, 1880 for a field out of range. */
int dv_time_to_str_oracle_dfm(const DvTime *t, const char *fmt, size_t fmt_len,
                              unsigned int scale, char *buf, size_t buf_size,
                              size_t *out_len);

/* Parses str[0, str_len) with the datetime format model fmt[0, fmt_len)
   into *t (zeroed first).  Fields the model does not give take the current
   year and month, day 1 and midnight.  TZR reads an offset (+05:30) or a
   region of the system's zone database (America/New_York, letter case
   ignored; tz_name_ gets the database's spelling) whose offset at that
   date and time follows its daylight-saving rules; TZD must name the
   region's abbreviation at that time and picks the reading of a time the
   region repeats (standard time without TZD).  Without TZH, TZM and TZR
   the offset is the client's local zone at that time and no name is set.
   nano_scale_ is the precision of the FF element (9 for FF without
   digits), or default_scale when the model has none.
   Returns 0, or the Oracle error number of the first mismatch (see
   dv_dfm_strerror): among them 1882 for a region the database lacks, 1857
   for a TZD (or TZH / TZM) that disagrees with the region, 1878 for a time
   the region's clock skips. */
int str_to_dv_time_oracle_dfm(const char *str, size_t str_len, const char *fmt,
                              size_t fmt_len, DvTime *t, unsigned int default_scale);

/* Sets the zone of t, whose date, time and fraction (parts_ 0..6) hold a
   valid value, from the zone text zone[0, zone_len): an offset "+hh:mm" or
   "-hh:mm" (one hour digit, or no minutes, also do: "+5:30", "-08") with
   the hour at most 15 and the minute at most 59, or a region read as TZR
   reads one (Z, or a region of the system's zone database in any letter
   case), whose offset at that date and time follows its daylight-saving
   rules (standard time for a time it repeats).  Nothing before or after
   the zone is allowed.  Sets parts_[10], tz_name_ and time_zone_id_ (a
   region or Z), is_tz_name_valid_; leaves tzd_abbr_ alone.
   Returns 0, or the Oracle error number: 1857 for a text that is no zone,
   1874 / 1875 for an hour or minute out of range, 1882 for a region the
   database lacks (or a text that is no region name), 1878 for a time the
   region's clock skips, or a field error of dv_time_to_str_oracle_dfm when
   the value itself is not valid; t is unchanged on failure. */
int dv_time_set_zone_oracle(DvTime *t, const char *zone, size_t zone_len);

/* The message of an error number returned by the calls above, without
   prefix or number ("not a valid month"); a generic text for others. */
const char *dv_dfm_strerror(int code);

#ifdef __cplusplus
}
#endif
#endif
