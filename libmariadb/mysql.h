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
  /* The Oracle-mode wire types (200 and up) are declared with the
     statement interface below. */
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

/* The session's date and timestamp format masks. */
typedef struct st_dv_mysql_extension {
  char *nls_date_format;
  char *nls_timestamp_format;
  char *nls_timestamp_tz_format;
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
#define CR_COMMANDS_OUT_OF_SYNC 2014
#define CR_NOT_IMPLEMENTED 2054

#ifdef __cplusplus
}
#endif
#endif
