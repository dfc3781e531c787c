// TNS configuration: the in-memory model of one looked-up entry, the
// reader that finds an alias or an inline description in the TNS names
// file, the system-variables entry, and the slow-SQL buffer.
//
// The TNS names file is the first of these that is set:
//   DVCI_TNS_FILE                 the file itself
//   TNS_ADMIN                     a directory holding tnsnames.ora
//   ORACLE_HOME                   a home whose network/admin holds tnsnames.ora
// A file that cannot be opened means that the entry is not found.
//
// Grammar (keywords in any letter case, entry names case-sensitive):
//   file     := { NAME '=' body }
//   body     := item { item }              item := '(' KEY '=' value ')'
//   value    := word | item { item }
//   word     := characters up to a blank, '(', ')' or '='; a double quote
//               switches quoting on or off (quotes are not kept; while
//               quoting every character belongs to the word); at most
//               DVCI_TNS_KEY_SIZE characters
//   comment  := '#' where a token could begin, up to the end of the line
// The entry named DVCISYSTEMVARIABLES holds process settings (slow SQL,
// session variables, log) and ends every lookup that reaches it, so it
// belongs at the end of the file.
//
// Records of one level form a ring through `le`; the parent keeps the first
// record and a count; ring order is text order.  Every record comes from
// dvci_malloc and is released by DVCITnsClear.
//
// Status codes: 0 success, 100 end of input or not found, -1 syntax or
// value error, -2 NULL argument.
#ifndef OCI_TNSNAME_H
#define OCI_TNSNAME_H

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "dv_rwlock.h"
#include "base/list.h"
#include "oratypes.h"

#define DVCI_TNS_BUFFER_SIZE 1024
#define DVCI_TNS_KEY_SIZE 256
#define DVCI_TNS_PATH_SIZE 256
#define DVCI_TNS_MAX_KEYWORD_LEN 20
#define DVCI_TNS_SYSTEM_VARIABLES "DVCISYSTEMVARIABLES"
#define DVCI_TNS_SYSTEM_VARIABLES_LEN 19

#define DVCI_TNS_HOST_SIZE 257
#define DVCI_TNS_PORT_SIZE 7
#define DVCI_TNS_PROTOCOL_SIZE 6
#define DVCI_TNS_SERVICE_NAME_SIZE 257
#define DVCI_TNS_EXTRA_INFO_SIZE 256
#define DVCI_TNS_SESSION_VARIABLE_SIZE 257
#define DVCI_TNS_LOG_TEXT_SIZE 1025
#define DVCI_TNS_DBLINK_SIZE 256

#define DVCI_TNS_MIN_LOG_SIZE 1048576

#ifdef __cplusplus
extern "C" {
#endif

/* ---- data model ---- */

typedef enum enum_dvci_lb_option {
  LB_OPTION_GROUP_ROTATION = 0,
  LB_OPTION_RANDOM = 1001,
  LB_OPTION_SERVERAFFINITY = 1002,
  LB_OPTION_ROTATION = 1003,
  LB_OPTION_TIMEOUT = 2001,
  LB_OPTION_RETRY_DERUATION = 3001,
  LB_OPTION_NORMAL = 3002,
  LB_OPTION_MAX = 3003
} DVCILBOption;

typedef struct dvci_black_list_conf {
  DVCILBOption remove_strategy;  // LB_OPTION_TIMEOUT
  sb8 remove_timeout;            // milliseconds, 50
  DVCILBOption append_strategy;  // LB_OPTION_NORMAL
  sb8 retry_times;               // 1
  sb8 duration;                  // milliseconds, 10
} dvci_black_list_conf, DVCIBlacklistConf;

typedef struct dvci_system_variables {
  sb8 slowsql_threshold;     // milliseconds, 100; 0 turns slow-SQL recording off
  sb8 slowsql_buffer_size;   // bytes, 0 (no buffer)
  ub4 slowsql_flush_second;  // 60
  char session_variable[DVCI_TNS_SESSION_VARIABLE_SIZE];
  ub4 session_variable_len;
  sb8 log_size;   // bytes; 0 or at least DVCI_TNS_MIN_LOG_SIZE
  ub4 log_count;  // 0: no pruning
  char log_level[DVCI_TNS_LOG_TEXT_SIZE];
  ub4 log_level_len;
  char log_path[DVCI_TNS_LOG_TEXT_SIZE];
  ub4 log_path_len;
} dvci_system_variables, DVCISystemVariables;

// Texts are stored as read with their length; they are not necessarily
// terminated (a text may fill its whole field).
typedef struct dvci_address {
  char host[DVCI_TNS_HOST_SIZE];  // brackets of "[v6-address]" are not kept
  ub4 host_len;
  char port[DVCI_TNS_PORT_SIZE];
  ub4 port_len;
  char protocol[DVCI_TNS_PROTOCOL_SIZE];
  ub4 protocol_len;
  list_entry_t le;          // link in its address list's ring
  list_entry_t connect_le;  // the load balancer's own link; a one-element ring
  sb8 weight;               // 1
} dvci_address, DVCIAddress;

typedef struct dvci_address_list {
  DVCIAddress *address;  // first address
  ub4 address_count;
  list_entry_t le;
  boolean dvlb;                // 1
  DVCILBOption dvlb_strategy;  // LB_OPTION_RANDOM
} dvci_address_list, DVCIAddressList;

typedef struct dvci_connect_data {
  char service_name[DVCI_TNS_SERVICE_NAME_SIZE];  // SERVICE_NAME or SID
  ub4 service_name_len;
  char user_extra_info[DVCI_TNS_EXTRA_INFO_SIZE];
  ub4 user_extra_info_len;
  char session_variable[DVCI_TNS_SESSION_VARIABLE_SIZE];
  ub4 session_variable_len;
  sb8 dv_mode;
  sb8 use_default_sid;
} dvci_connect_data, DVCIConnectData;

typedef struct dvci_description {
  DVCIAddressList *address_list;  // first list
  ub4 address_list_count;
  list_entry_t le;
  DVCIConnectData *connect_data;  // NULL when the text has none
  boolean dvlb;                   // 0
  sb8 retry_all_downs;            // 120
  sb8 connect_timout;             // DVLB_CONNECT_TIMEOUT, seconds; 0: not set
  sb8 read_timout;
  sb8 write_timout;
  time_t retry_timeout;              // milliseconds, 10000
  DVCILBOption dvlb_group_strategy;  // LB_OPTION_GROUP_ROTATION
  DVCIBlacklistConf black_list_conf;
  sb8 net_connect_timeout;  // CONNECT_TIMEOUT / TRANSPORT_CONNECT_TIMEOUT, seconds; 0: not set
} dvci_description, DVCIDescription;

typedef struct dvci_tns_service {
  DVCIDescription *description;  // first description; none for the system-variables entry
  ub4 description_count;
  list_entry_t le;
  DVCISystemVariables sys_vars;
  ub4 net_service_name_len;
  char net_service_name[];  // the name as read, in the record's tail (not terminated)
} dvci_tns_service, DVCITnsService;

// The container filled by one lookup; owned by the caller.
typedef struct dvci_tns {
  DVCITnsService *tns_service;  // first service
  ub4 tns_service_count;
} dvci_tns, DVCITns;

int DVCITnsInit(DVCITns *tns);
int DVCITnsServiceInit(DVCITnsService *service, ub4 name_len, const char *name);
int DVCIDescriptionInit(DVCIDescription *description);
// The seconds a connect through this description may take: the smallest
// positive of its connect timeouts (DVLB_CONNECT_TIMEOUT, CONNECT_TIMEOUT,
// TRANSPORT_CONNECT_TIMEOUT), whether or not it balances load; 0 for none.
sb8 DVCIDescriptionConnectTimeout(const DVCIDescription *description);
int DVCIAddressListInit(DVCIAddressList *address_list);
int DVCIAddressInit(DVCIAddress *address);
int DVCIConnectDataInit(DVCIConnectData *connect_data);
int DVCIBlacklistConfInit(DVCIBlacklistConf *conf);          // NULL: -2
int DVCISystemVariablesInit(DVCISystemVariables *sys_vars);  // NULL: -2

// Releases every service and everything below it; the container is empty
// afterwards.  -1 when a ring does not match its count.
int DVCITnsClear(DVCITns *tns);
// Release the record's children, not the record itself.
int DVCITnsServiceClear(DVCITnsService *service);
int DVCIDescriptionClear(DVCIDescription *description);
int DVCIAddressListClear(DVCIAddressList *address_list);
int DVCIAddressClear(DVCIAddress *address);
int DVCIConnectDataClear(DVCIConnectData *connect_data);
int DVCISystemVariablesClear(DVCISystemVariables *sys_vars);

// DVCITnsDisplay()
//   Writes the text dump of the container to the file named by
//   DVCI_TNS_DISPLAY (created or truncated; only a regular file is written,
//   never through a symbolic link) or else to standard output.
//   Returns 0, or -1 for a NULL or empty container, a record that cannot be
//   shown (a description without address lists) or a target that cannot be
//   opened.
int DVCITnsDisplay(DVCITns *tns);
// The same dump into an open stream.
int DVCITnsDisplayToFile(DVCITns *tns, FILE *out);

// DVCITnsServiceExtraInfoGet()
//   From the first description's connect data: a non-empty user extra
//   information goes to extra_info (not terminated), its length and dv_mode
//   to the outs; a non-empty session variable likewise.  Empty items leave
//   their outputs untouched.  Buffers hold at least 256 bytes.
//   Returns 0, -1 without description or connect data, -2 for a NULL.
int DVCITnsServiceExtraInfoGet(DVCITnsService *service, char *extra_info, sb4 *extra_info_len,
                               sb4 *dv_mode, char *session_variable, sb4 *session_variable_len);

// DVCITnsServiceDblinkGet()
//   Formats "host:port/service" (or "host:port" when the connect data says
//   use_default_sid) of the first address of the first list of the first
//   description into dblink (DVCI_TNS_DBLINK_SIZE bytes, terminated, cut to
//   255 characters); a host holding ':' is written in brackets.
//   Returns 0, -1 when a record is missing, -2 for a NULL.
int DVCITnsServiceDblinkGet(DVCITnsService *service, char *dblink, sb4 *dblink_len);

// Whether a connect string is an inline description: its first 13
// characters that are not blanks equal "(DESCRIPTION=" in any case.
int IsDescriptionTns(const char *text, ub4 len);

/* ---- reader ---- */

typedef enum enum_dvci_lb_key_type {
  LB_ERROR_KEY = 0,
  LB_DESCRIPTION = 1,
  LB_DVLB = 2,
  LB_CONNECT_TIMEOUT = 3,
  LB_READ_TIMEOUT = 4,
  LB_WRITE_TIMEOUT = 5,
  LB_DVLB_GROUP_STRATEGY = 6,
  LB_DVLB_RETRY_ALL_DOWNS = 7,
  LB_DVLB_RETRY_TIMEOUT = 8,
  LB_DVLB_BLACKLIST = 9,
  LB_REMOVE_STRATEGY = 10,
  LB_NAME = 11,
  LB_TIMEOUT = 12,
  LB_APPEND_STRATEGY = 13,
  LB_RETRY_TIMES = 14,
  LB_DRUATION = 15,
  LB_ADDRESS_LIST = 16,
  LB_DVLB_STRATEGY = 17,
  LB_ADDRESS = 18,
  LB_PROTOCOL = 19,
  LB_HOST = 20,
  LB_PORT = 21,
  LB_WEIGHT = 22,
  LB_CONNECT_DATA = 23,
  LB_SERVICE_NAME = 24,
  LB_SID = 25,
  LB_EXTRA_INFO = 26,
  LB_DV_MODE = 27,
  LB_USE_DEFAULT_SID = 28,
  LB_SLOWSQL_THRESHOLD = 29,
  LB_SLOWSQL_BUFFER_SIZE = 30,
  LB_SLOWSQL_FLUSH_SECOND = 31,
  LB_SESSION_VARIABLE = 32,
  LB_LOG_SIZE = 33,
  LB_LOG_LEVEL = 34,
  LB_LOG_COUNT = 35,
  LB_LOG_PATH = 36,
  LB_RETRY_DELAY = 37,
  LB_MAX_KEY_TYPE = 38
} DVCILBKeyType;

typedef enum enum_dvci_tns_token_type {
  TNS_EQUAL_SIGN = 0,
  TNS_LEFT_PARENTHESES = 1,
  TNS_RIGHT_PARENTHESES = 2,
  TNS_KEY = 3,
  TNS_ERROR_TYPE = 4,
  TNS_MAX_TOKEN_TYPE = 5
} DVCITnsTokenType;

typedef enum enum_dvci_tns_parse_mode {
  TNS_MODE_FILE = 1,
  TNS_MODE_DESCRIPTION = 2
} DVCITnsParseMode;

typedef enum dvci_tns_parse_status { TNS_PARSE_NORMAL = 0, TNS_PARSE_QUOTE = 1 } DVCITnsParseStatus;

// Keywords by word length (0 to DVCI_TNS_MAX_KEYWORD_LEN), with their key
// types; tns_key_array_size gives the number of spellings of each length.
extern const char *const tns_key_array[DVCI_TNS_MAX_KEYWORD_LEN + 1][4];
extern const DVCILBKeyType tns_keytype_array[DVCI_TNS_MAX_KEYWORD_LEN + 1][4];
extern const ub4 tns_key_array_size[DVCI_TNS_MAX_KEYWORD_LEN + 1];

// Lexer state of one lookup; zeroed before use.
typedef struct dvci_tns_parse_params {
  char tns_buffer[DVCI_TNS_BUFFER_SIZE];  // the current refill
  ub4 buffer_pos;
  ub4 buffer_len;
  char tns_key[DVCI_TNS_KEY_SIZE];  // the current word, not terminated
  ub4 tns_key_len;
  int is_eof;  // 1 once a refill brought nothing or the scan was told to stop
  DVCITnsParseMode mode;
  const char *tns_name;  // the wanted name
  ub4 tns_name_len;
  FILE *tns_file;           // TNS_MODE_FILE
  const char *description;  // TNS_MODE_DESCRIPTION: the inline text
  ub4 description_len;
  ub4 description_offset;
  int is_comment;                   // inside a '#' comment, kept across refills
  DVCITnsTokenType tns_token_type;  // the last token read successfully
  DVCILBKeyType key_type;           // keyword of the current word, LB_ERROR_KEY when none
} dvci_tns_parse_params, DVCITnsParseParams;

// DVCITnsBuild()
//   Looks up name (name_len bytes, case-sensitive) in the TNS names file,
//   or parses it directly when it is an inline description, and appends
//   the built entry to tns.
//   Returns 0 with *found 1 when built; 0 with *found 0 when there is no
//   file, the name is not in it or the scan reached the system-variables
//   entry; -1 (found 0) when the text up to or inside the entry does not
//   follow the grammar; -2 for a NULL argument.
int DVCITnsBuild(DVCITns *tns, const char *name, ub4 name_len, int *found);
// The same for an inline description text.
int DVCITnsBuildDes(DVCITns *tns, const char *text, ub4 text_len, int *found);
// The same scan over an open stream (the stream is not closed).
int DVCITnsBuildFromFile(DVCITns *tns, const char *name, ub4 name_len, FILE *file, int *found);
// The path of the TNS names file into path (size bytes).  0 when a file is
// configured, 100 when none is or the composed path does not fit.
int DVCITnsBuildGetFile(char *path, size_t size);

// Lexer and builders, each over one lookup's state.
int DVCITnsCheckBuffer(DVCITnsParseParams *params);
int DVCITnsParseBlank(DVCITnsParseParams *params);
int DVCITnsParseKey(DVCITnsParseParams *params);
int DVCITnsParse(DVCITnsParseParams *params, DVCITnsTokenType expected);
DVCILBKeyType DVCITnsGetKeyType(const char *word, ub4 len);
int DVCITnsServiceSkip(DVCITnsParseParams *params, const char *name, ub4 name_len);
int DVCITnsServiceBuild(DVCITns *tns, const char *name, ub4 name_len, DVCITnsParseParams *params);
int DVCIDescriptionBuild(DVCITnsService *service, DVCITnsParseParams *params);
int DVCIAddressListBuild(DVCIDescription *description, DVCITnsParseParams *params);
int DVCIAddressBuild(DVCIAddressList *address_list, DVCITnsParseParams *params);
int DVCIConnectDataBuild(DVCIDescription *description, DVCITnsParseParams *params);
int DVCIBlacklistConfBuild(DVCIBlacklistConf *conf, DVCITnsParseParams *params);
int DVCIRemoveStrategyBuild(DVCIBlacklistConf *conf, DVCITnsParseParams *params);
int DVCIAppendStrategyBuild(DVCIBlacklistConf *conf, DVCITnsParseParams *params);
int DVCISystemVariablesBuild(DVCISystemVariables *sys_vars, DVCITnsParseParams *params);

// DVCITnsLegacyLookup()
//   The older line-oriented lookup: finds the first line of the TNS names
//   file (TNS_ADMIN/tnsnames.ora, else ORACLE_HOME/network/admin/tnsnames.ora)
//   that begins with alias in any case and reads the first HOST, PORT,
//   SERVICE_NAME or SID, DV_MODE and DV_USER_EXTRA_INFO of that entry.
//   dblink (dblink_size bytes) gets "host:port", extra_info (256 bytes) the
//   extra information (not terminated), *dv_mode the DV_MODE value (0 unless
//   a valid non-negative integer).
//   Returns 0; -1 without a readable file or for a NULL; 12154 when no line
//   begins with the alias.
int DVCITnsLegacyLookup(const char *alias, char *dblink, size_t dblink_size, char *extra_info,
                        sb4 *extra_info_len, sb4 *dv_mode);

/* ---- slow-SQL buffer ---- */

// One per environment.  Appends and flushes of one buffer are serialised
// by its own mutex, so several service contexts may record at once.
typedef struct dvci_slowsql {
  char *buffer;       // NULL when buffering is off
  sb8 buffer_length;  // bytes (before the buffer is made: the configured size)
  sb8 buffer_pos;     // bytes of text held
  ub4 flush_second;   // flush interval in seconds
  dv_mutex_t mutex;   // all-zero is a valid unlocked mutex
} dvci_slowsql, DVCISLowSQL;

// DVCISlowSQLBufferInit()
//   Clears the record (keeping flush_second) and, for a size of 1 or more,
//   allocates a zeroed buffer of that size.  Returns 0, -2 for a NULL record
//   or when the buffer cannot be allocated.
int DVCISlowSQLBufferInit(DVCISLowSQL *slowsql, sb8 size);
// DVCISlowSQLWrite()
//   Appends one printf-formatted record, password literals masked; flushes
//   first when it would not fit, and again when the buffer is then full (a
//   record longer than the buffer is written out at once, cut).
//   Returns 0, -1 when a flush failed, -2 for a NULL record or no buffer.
int DVCISlowSQLWrite(DVCISLowSQL *slowsql, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int DVCISlowSQLWriteV(DVCISLowSQL *slowsql, const char *format, va_list args);
// Writes the buffered text as one SLOWSQL log line "SLOWSQL:<text>" and
// empties the buffer; nothing for an empty buffer.  Returns 0, -2 for a
// NULL record or no buffer.
int DVCISlowSQLBufferFlush(DVCISLowSQL *slowsql);
// Flushes, frees the buffer and zeroes the record.  Returns the flush's
// status; 0 without buffer; -2 for NULL.
int DVCISlowSQLBufferClear(DVCISLowSQL *slowsql);

// Whether a statement that took elapsed_us microseconds is recorded under
// a threshold of threshold_ms milliseconds (0: never).
int DVCISlowSQLIsSlow(ub8 threshold_ms, sb8 elapsed_us);
// DVCISlowSQLRecord()
//   Records one slow statement.  With a buffer: appends it and, when more
//   than flush_second seconds have passed since *last_flush_time, sets
//   *last_flush_time to now_s and flushes.  Without a buffer: writes it as
//   its own SLOWSQL line.  Password literals are masked either way.
//   Returns 0, -1 when a flush failed, -2 for a NULL record or time.
int DVCISlowSQLRecord(DVCISLowSQL *slowsql, ub8 *last_flush_time, ub8 now_s, const char *format,
                      ...) __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif
#endif
