// Handle and descriptor records of libdvci.
//
// Every handle and descriptor begins with the common header OCIHandle: the
// type byte, the handle's own mutex, the link in its owner's list, the head
// of its own child list and its environment.  Records derive from OCIHandle
// so that `h->type`, `h->mtx`, `h->brother`, `h->child` and `h->p_env` work
// on every record and any record converts to `OCIHandle *`.
//
// The type byte is set last at allocation and cleared just before the memory
// is released; every entry point tests a handle by it (dvoci::handle_is).
//
// Fields that the statement, LOB, describe and pool areas fill are declared
// here in their final order; this module allocates, zeroes and frees them.
#ifndef OCI_HANDLE_H
#define OCI_HANDLE_H

#include <stdarg.h>
#include <stddef.h>
#include <time.h>

#include "hashmap.h"
#include "list.h"
#include "mysql.h"
#include "oci.h"
#include "oci_utils.h"

#include "oci_memory.h"
#include "oci_tnsname.h"

struct st_mysql_stmt;
struct st_mysql_bind;
struct xid_t;
struct DVCIObjectInfo;  // named-type data of a bind or define
struct DVCIConverter;   // column converter entry (oci_convert.h)
struct DVCIBindType;    // bind value entry (oci_bind_table.h)

/* ---- the common header ---------------------------------------------------- */

struct OCIHandle {
  ub1 type;            // handle or descriptor type code; 0 once freed
  dv_mutex_t mtx;      // initialised only in threaded environments (pools: always)
  list_entry brother;  // link in the owner's list; tag = type code
  list_entry child;    // head of the own child list; tag = type code
  OCIEnv *p_env;       // the environment (an environment points to itself)
};

/* ---- environment (type 1) -------------------------------------------------- */

typedef void *(*dvci_malocfp_t)(void *ctxp, size_t size);
typedef void *(*dvci_ralocfp_t)(void *ctxp, void *memptr, size_t newsize);
typedef void (*dvci_mfreefp_t)(void *ctxp, void *memptr);

// Log settings of the system-variables entry, handed to config_log_param.
struct DVCILogConf {
  sb8 log_size;
  ub4 log_count;
  char log_level[32];
  ub4 log_level_len;
  char log_path[1024];
  ub4 log_path_len;
};

// The address blacklist of an environment (contents: load balancer).
struct dvci_blacklist {
  dv_rw_lock_t mtx;          // guards the map and every value in it
  HashMap_t *blacklist_map;  // "host:port" -> blacklist map value
};
typedef struct dvci_blacklist DVCIBlacklist;

struct OCIEnv : OCIHandle {
  sb4 thread_mode;  // 1: created with OCI_THREADED, every handle uses its mutex
  ub4 mode;         // creation mode as given
  void *user_ctx;
  dvci_malocfp_t user_malloc;
  dvci_ralocfp_t user_realloc;
  dvci_mfreefp_t user_free;
  size_t user_mem_size;
  ub2 charset;
  ub2 ncharset;
  ub2 charset_type;  // OCICharsetType of the connection character set
  boolean is_init_thread_context;
  dv_mutex_t list_mtx;  // guards the child list; threaded environments only
  dvci_blacklist blacklist;
  ub8 time_threshold;   // slow-SQL threshold, milliseconds
  ub8 last_flush_time;  // seconds since the epoch
  char session_variable[257];
  ub4 session_variable_len;
  DVCISLowSQL slowsql;
  DVCILogConf logconf;
  DVCIKeyValue *map_kv;
  DVCIMemory *mem_list;
  DVCIMemory *tdo_list;
  DVCIMemory *ref_list;
  boolean lib_user;  // counted as a client-library user; its free gives the count back
};

/* ---- error (type 2) --------------------------------------------------------- */

#define DVCI_ERROR_MSG_SIZE 3073  // 3072 characters and the terminator

// One error record.  Batch error records of array DML are OCIError handles
// in the child list, in row order.  A later success never clears it.
struct OCIError : OCIHandle {
  sb4 err_code;  // 0: nothing recorded yet
  char sql_state[6];
  char err_message[DVCI_ERROR_MSG_SIZE];
  ub4 row_offset;
  boolean is_recoverable;
  char client_ip[128];
  sb4 client_port;
};

/* ---- service context (type 3) ------------------------------------------------ */

typedef enum OCISvcCtxStatus {
  OCI_SERVICE_INITED = 0,
  OCI_SERVICE_CREATED = 1,
  OCI_SERVICE_LOGON = 2,
  OCI_SERVICE_LOGOFF = 3,
  OCI_SERVICE_DESTROY = 4
} OCISvcCtxStatus;

typedef enum DVOCILobWriteFuncStatus {
  DVOCI_LOB_WRITE_UNINITED = 0,
  DVOCI_LOB_WRITE_WRITE = 1,
  DVOCI_LOB_WRITE_DVCIWRITE = 2
} DVOCILobWriteFuncStatus;

// Logon-mode bits of in_v32_mode.
#define DVCI_SVC_SPOOL_LOGON 0x1u
#define DVCI_SVC_CPOOL_LOGON 0x200u
#define DVCI_SVC_ECDV_REGISTER 0x40000000u

struct OCISvcCtx : OCIHandle {
  char *username;  // unused, stay NULL
  char *password;
  char *database;
  OCIServer *p_server;
  OCISession *p_session;
  OCITrans *p_last_trans;
  xid_t *p_last_active_trans_id;  // owned (dvci_malloc)
  OCITrans *p_trans;
  st_mysql_stmt *stmt;  // owned: the transaction and XA calls' statement
  ub1 in_v8_mode;
  ub4 in_v32_mode;
  unsigned int xa_trans_timeout;
  sb1 use_stmt_cache;
  MYSQL *mysql;        // owned; NULL while not connected
  void *session_ptr;   // pooled-session record (dvci_malloc)
  ub4 session_mode;
  OCISvcCtxStatus status;
  DVOCILobWriteFuncStatus oci_lobwrite_func_status;
  HashMap_t *stmt_cache_map;  // owned statement cache
  ub4 cache_size;             // 20 at allocation
  // Ring of the statements whose exec_svchp is this context (their
  // exec_link), so that its free clears their links without walking the
  // environment; under the environment's list_mtx.
  list_entry exec_stmts;
};

/* ---- server (type 8) ---------------------------------------------------------- */

struct OCIServer : OCIHandle {
  char *dblink;  // resolved "host:port/service"
  sb4 dblink_len;
  OCISvcCtx *p_svchp;
  char *external_name;
  char *internal_name;
  ub4 send_timeout;  // milliseconds
  ub4 recv_timeout;
  sb4 dv_mode;
  char *user_extra_info;  // 256-byte buffer
  sb4 user_extra_info_len;
  boolean use_tns;
  boolean use_dvlb;
  dvci_tns *tns;          // owned parsed TNS entry
  char *session_variable; // 256-byte buffer
  sb4 session_variable_len;
  char *dblink_default;   // database name as given to OCIServerAttach
  sb4 dblink_default_len;
  // Service contexts whose p_server is this server (p_svchp names the
  // latest); its free looks for others only when there are more.
  ub4 svc_refs;
};

/* ---- session (type 9) ------------------------------------------------------------ */

// Also the authentication-information record: OCIAuthInfoHandleAlloc makes a
// full OCISession with is_auth_info set, so every path that treats a type-9
// record as a session stays inside the record.  The texts of an
// authentication-information record come from dvci_malloc; those of a
// session from the environment's callbacks.
struct OCISession : OCIHandle {
  char *username;
  char *password;
  char *proxyuser;
  boolean is_init_thread_context;
  OCISvcCtx *p_svc;
  char trace_client_identifier[64];
  char trace_module[48];
  char trace_action[32];
  char trace_client_info[64];
  DVCIKeyValue *map_kv;
  DVCIMemory *mem_list;
  boolean is_auth_info;  // made by OCIAuthInfoHandleAlloc
  // Service contexts whose p_session is this session (p_svc names the
  // latest); its free looks for others only when there are more.
  ub4 svc_refs;
};

/* ---- transaction (type 10) ---------------------------------------------------------- */

typedef enum OCITransState {
  OCI_TRANS_NON_EXISTING = 0,
  OCI_TRANS_ACTIVE = 1,
  OCI_TRANS_IDLE = 2,
  OCI_TRANS_PREPARED = 3,
  OCI_TRANS_COMMITED = 4,
  OCI_TRANS_ROLLBACK = 5
} OCITransState;

struct OCITrans : OCIHandle {
  char **trans_name;
  ub4 trans_timeout;
  xid_t *trans_id;  // owned copy (dvci_malloc)
  ub1 has_set_readonly;
  OCITransState trans_state;
};

/* ---- describe (type 7) ------------------------------------------------------------------ */

struct OCIDescribe : OCIHandle {
  void *objptr;
  ub1 objptr_type;
  ub4 objptr_len;
  ub1 info_level;
  ub1 objtype;
  OCIParam *p_param;  // root parameter; a descriptor of the environment's list
  char schema_name[51];
  char object_name[128];
  ub1 is_public;
};

/* ---- bind (type 5) and define (type 6) ------------------------------------------------------ */

typedef sb4 (*DVCIInBindCallback)(void *ictxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                  ub4 *alenp, ub1 *piecep, void **indp);
typedef sb4 (*DVCIOutBindCallback)(void *octxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                   ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);
typedef sb4 (*DVCIDefineCallback)(void *octxp, OCIDefine *defnp, ub4 iter, void **bufpp,
                                  ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);

// Declared result-array record of a dynamic bind; nothing fills it.
struct return_bind_arr {
  void *buffer;
  ub4 size;
};

// Callback record of a bind or define made dynamic (dvci_malloc, tag
// "DVCIDynamicInfo"); released by DVCIDynamicInfoRelease.
struct DVCIDynamicInfo {
  DVCIInBindCallback icbfp;
  DVCIOutBindCallback ocbfp;
  DVCIDefineCallback deffp;
  void *ictxp;
  void *octxp;
  OCIBind *bindhp;
  OCIDefine *defnp;
  ub4 cur_rows_numbers;
  void *sendbuf;  // dvci_malloc
  void *indpbuf;  // dvci_malloc
  void *recvbuf;  // dvci_malloc
  return_bind_arr resarr;
  boolean is_stream;
};

// Room for a bind name as the caller gave it: at most 151 characters.
#define DVCI_BIND_NAME_SIZE 152

struct OCIBindVarInfo {
  ub4 position;
  OraText *placeholder;  // binds by name: placeholder_copy, else NULL
  sb4 placeh_len;
  OCITypeParamMode param_mode;
  void *valuep;
  void *tmp_valuep;  // dvci_malloc scratch
  ub4 tmp_value_len;
  OCIIOV *iovp;
  unsigned long length;
  sb4 value_sz;
  ub2 dty;
  void *indp;
  ub2 *alenp;
  ub2 *rcodep;
  ub4 maxarr_len;
  ub4 *curelep;
  ub4 mode;
  ub1 piece_type;
  boolean bind_piece_has_done;
  boolean bind_piece_is_cur;
  sb4 max_value_sz;
  sb4 piece_alen_sum;
  ub1 alen_size;  // bytes per element of alenp: 2, or 4 for the "2" bind calls (0 reads as 2)
  // Copy of the name a bind by name was made with (placeholder points here).
  OraText placeholder_copy[DVCI_BIND_NAME_SIZE];
};

struct OCIBind : OCIHandle {
  ub4 pvskip;
  ub4 indskip;
  ub4 alskip;
  ub4 rcskip;
  sb4 maxdata_size;
  ub1 charset_form;  // 1 at allocation
  ub2 charset_id;    // 1000 at allocation
  sb1 isComplex;
  OCIBindVarInfo var_info;
  DVCIDynamicInfo *dynamic_info;
  DVCIObjectInfo *object_info;  // dvci_malloc
  OCIStmt *stmtp;
  // Entry of the bind's type, resolved at its first execute (oci_bind_table.h);
  // resolved again when the type changes.
  const DVCIBindType *bind_type;
};

struct OCIDefineVarInfo {
  ub4 position;
  void *valuep;
  void *tmp_valuep;  // dvci_malloc scratch
  OCIIOV *iovp;
  void *piece_valuep;
  void *piece_indp;
  ub4 tmp_value_len;
  unsigned long length;
  sb4 value_sz;
  ub2 dty;
  void *indp;
  ub2 *rlenp;
  ub2 *rcodep;
  ub4 mode;
  char is_null;
  ub4 pvskip;
  ub4 indskip;
  ub4 rlskip;
  ub4 rcskip;
  ub1 piece_type;
  boolean bind_piece_has_read;
  boolean bind_piece_read_is_cur;
  sb4 max_value_sz;
  sb4 piece_alen_sum;
  void *indp_default;
  ub2 *rlenp_default;
  ub2 *rcodep_default;
  ub1 rlen_size;  // bytes per element of rlenp: 2, or 4 for OCIDefineByPos2 (0 reads as 2)
};

struct OCIDefine : OCIHandle {
  OCIDefineVarInfo var_info;
  OCIStmt *stmtp;
  ub1 charset_form;
  ub2 charset_id;
  sb4 max_char_size;
  boolean lob_prefetch;
  ub4 lob_prefetch_size;
  ub4 position;
  DVCIDynamicInfo *dynamic_info;
  DVCIObjectInfo *object_info;  // dvci_malloc
  boolean is_returning_cache_error;
  // Column converter resolved at the first fetch (oci_convert.h), valid for
  // conv_key = (wire type << 16 | dty); resolved again when the key changes.
  const DVCIConverter *conv;
  ub4 conv_key;
  // A define made for the OUT value of a PL/SQL table bind: its return-code
  // pointer is the bind's ub4 current-element count (plarray_curelep, which
  // it matches while the define is used that way) and its arrays hold
  // plarray_max elements (the bind's maxarr_len).
  ub4 *plarray_curelep;
  ub4 plarray_max;
  // Collections spread over the array rows of a scalar define: the rows of
  // one fetch call follow one another, so row r's elements begin where row
  // r - 1's ended (spread_end, valid while spread_next_row == r).
  ub4 spread_next_row;
  ub8 spread_end;
};

/* ---- statement (type 4) ------------------------------------------------------------------- */

#define DVCI_MAX_BIND_POSITIONS 65535
#define DVCI_MAX_DEFINE_POSITIONS 65535
#define DVCI_PLACEHOLDER_SLOT 160

typedef enum OCIStmtType { OCI_STMT_NORMAL = 0, OCI_STMT_CURSOR = 1 } OCIStmtType;

typedef enum OCIStmtDynFlag {
  OCI_STMT_BIND_DYNAMIC = 1,
  OCI_STMT_DEFINE_DYNAMIC = 2
} OCIStmtDynFlag;

typedef enum OCIStmtResultType {
  OCI_STMT_OLD_RESULT = 0,
  OCI_STMT_OK_RESULT = 1,
  OCI_STMT_ERROR_RESULT = 2,
  OCI_STMT_SELECT_RESULTSET = 3,
  OCI_STMT_ONE_RETURNING_RESULTSET = 4,
  OCI_STMT_ONE_PL_RESULT = 5,
  OCI_STMT_ARRAY_BOUNDING_DML_RESULTSET = 6,
  OCI_STMT_ARRAY_BOUNDING_RETURNING_RESULTSET = 7,
  OCI_STMT_ARRAY_BOUNDING_PL_RESULTSET = 8,
  OCI_STMT_RESULT_END = 9
} OCIStmtResultType;

// Piecewise state, zeroed by every prepare.
struct DVOCIStmtPiece {
  ub4 is_send_piece_data_init;
  ub4 is_read_piece_data_init;
  ub4 is_piece_send_field_init;
  ub4 is_piece_read_field_init;
  ub4 piece_read_cur_offset;
  ub4 piece_read_cur_count;
  ub4 piece_read_cur_iter;
  ub4 piece_read_sum;
  ub4 piece_send_cur_offset;
  ub4 piece_send_cur_iter;
  ub4 piece_send_cur_count;
  ub4 piece_send_org_iters;
  ub4 piece_send_org_rowoff;
  ub4 piece_send_sum;
  ub4 piece_send_iter;
  sb4 cached_status;
};

// Per-iteration result cache of an array execution (arrays per iteration).
struct DVOCIErrorMsg {
  sb2 ind_flag;
  ub8 sql_no;
  ub8 error_code;
  char error_msg[DVCI_ERROR_MSG_SIZE];
};

// A statement's link in a ring of statements, with the way back to it.
struct DVCIStmtLink {
  list_entry le;
  OCIStmt *stmt;
};

struct OCIStmt : OCIHandle {
  OCIDefine *oci_defnp[DVCI_MAX_DEFINE_POSITIONS];  // by column position; 0: implicit ROWID
  OCIBind *oci_bind[DVCI_MAX_BIND_POSITIONS];       // by 0-based bind position
  char (*place_holders)[DVCI_PLACEHOLDER_SLOT];     // dvci_realloc'd table
  ub4 place_holders_size;
  void *session_ptr;
  OCISvcCtx *exec_svchp;  // service context of the last execute; cleared when it is freed
  OraText *sql_stmt;  // from the environment's callbacks
  st_mysql_stmt *stmt;
  // Connection id the client statement was made on: a connection closed
  // and opened again may come back at the same address.
  unsigned long stmt_thread_id;
  MYSQL *mysql;
  MYSQL_RES *mysql_result;
  st_mysql_bind *mysql_bind;
  st_mysql_bind *mysql_res_bind;  // from the environment's callbacks
  HashMap_t *bindmap;
  dv_mutex_t map_mtx;
  list_entry param_list;  // column parameters handed out (tag 53)
  // Link in exec_svchp's ring of the statements executed on it (a
  // one-element ring while exec_svchp is NULL); under the environment's
  // list_mtx.
  DVCIStmtLink exec_link;
  boolean is_prepare;
  ub4 curr_position;
  // Slots [0, n) of oci_bind / oci_defnp may hold handles (kept across
  // prepares); every store of a handle into a slot raises them.
  ub4 bind_slots_used;
  ub4 define_slots_used;
  ub1 memset_pos;  // prepare zeroes every field from here to the end
  unsigned long mysql_field_count;
  ub4 define_var_count;
  ub4 max_define_position;
  ub4 stmt_flag;
  ub4 sql_stmt_len;
  ub4 place_holders_count;
  ub4 bind_var_size_in_pl;
  ub4 bind_var_size;
  ub4 bind_var_count;
  ub4 bind_returning_var_count;
  ub4 num_rows;
  sb4 isHandleInfo;
  sb4 is_describe;
  sb4 isPlParamOut;
  ub1 oci_stmt_type;
  sb4 isClose;
  ub4 total_row_count;
  ub2 orientation;
  sb4 tmp_fetch_pos;
  sb4 relative_fetch_pos;
  sb4 prior_fetch_pos;
  sb4 curr_fetch_pos;
  ub4 num_dml_errors;
  ub4 prefetch_size;
  ub4 prefetch_menmory;
  ub4 svchp_in_v32_mode;
  boolean is_fetch_rowid;
  ub4 cursor_id;
  boolean is_cursor_init;
  OCIStmtType stmt_type;
  ub4 stmt_dyn_flag;  // OCIStmtDynFlag bits
  boolean is_scroll_mode;
  boolean is_exact_fetch_mode;
  boolean is_store_result;
  boolean is_in_cache_mode;
  boolean is_used_in_cache_mode;
  boolean is_prepare2;
  boolean is_server_cursor_exist;
  boolean has_piece_flag;
  time_t cache_used_time;
  ub4 row_count;
  ub4 rows_fetched;
  ub4 client_cursor_cache_begin;
  ub4 client_cursor_cache_end;
  DVOCIStmtPiece stmt_piece;
  ub1 bind_bitmap[8192];
  ub1 define_bitmap[8192];
  DVOCIErrorMsg *cached_err_msg;
  ub4 max_cached_len;
  OCIStmtResultType stmt_result_type;
  boolean result_has_handled;
  boolean error_has_inited;
  sb8 stmt_time_threshold;
  sb8 stmt_prepare_use_us;
  sb8 stmt_execute_use_us;
  sb8 libdvclient_prepare_use_us;
  sb8 libdvclient_execute_use_us;
  sb8 libdvclient_fetch_use_us;
  sb8 stmt_fetch_use_us;
  ub2 stmt_prepare_count;
  ub2 stmt_execute_count;
  ub2 stmt_fetch_count;
  int last_field_count;
  MYSQL_FIELD *last_fields;
  ub1 has_returning_into;
  ub1 has_returning_into_parse;
  ub1 has_dml_batcherrors;
  ub1 has_dml_row_count_array;
  ub4 dml_iter_count;
  ub8 *dml_iter_no;
  void *tmp_valuep;  // statement scratch buffer (dvci_malloc)
  ub4 tmp_value_len;
  ub4 fetch_nrows;  // rows the current fetch call asked for (array rows of its defines)
};

/* ---- connection pool (type 26) and session pool (type 27) ---------------------------------------- */

typedef enum OCICPoolStatus {
  OCI_CPOOL_INITED = 0,
  OCI_CPOOL_CREATED = 1,
  OCI_CPOOL_DESTROY = 2
} OCICPoolStatus;

typedef enum OCISPoolStatus {
  OCI_SPOOL_INITED = 0,
  OCI_SPOOL_CREATED = 1,
  OCI_SPOOL_DESTROY = 2
} OCISPoolStatus;

typedef enum OCIConnectionStatus {
  OCI_CONNETION_ACTIVE = 0,
  OCI_CONNETION_FREE = 1,
  OCI_CONNETION_INITING = 2,
  OCI_CONNETION_END = 3,
  OCI_CONN_STATUS_END = 4
} OCIConnectionStatus;

// One pooled connection of a session pool (zeroed allocation).
struct DvOCIConnection {
  ub4 connection_id;
  char *host;
  ub4 port;
  time_t created_time;
  time_t last_used_time;
  OCIConnectionStatus status;
  OCISvcCtx *svchp;
  ub4 last_session_id;
  ub4 cur_session_id;
  OCIAuthInfo *last_auth_info;
  ub4 idle_times;
  ub4 used_times;
  ub4 used_count;
  list_entry_t list;  // link in the free-list ring
  dv_mutex_t con_mtx;
};

#define DVCI_POOL_NAME_SIZE 40

struct OCICPool : OCIHandle {
  OraText pool_name[DVCI_POOL_NAME_SIZE];
  ub4 pool_name_len;
  ub4 pool_mode;
  ub4 con_min;
  ub4 con_max;
  ub4 con_incr;
  ub4 cur_con_num;
  ub4 cur_active_num;
  ub4 cur_free_num;
  ub4 cur_blocking_session_num;
  ub4 failed_sum;
  ub4 con_idle_timeout_s;
  ub1 con_nowait;
  OCICPoolStatus status;
  char *username;  // dvci_malloc copies
  char *password;
  char *dblink;
  HashMap_t *active_session_map;
  HashMap_t *idle_session_map;
  DvOCIConnection *dvci_free_list;  // NULL for connection pools
  DvOCIConnection *dvci_active_list;
  dv_mutex_t pool_mtx;
  dv_mutex_t free_list_mtx;
};

struct OCISPool : OCIHandle {
  OraText pool_name[DVCI_POOL_NAME_SIZE];
  ub4 pool_name_len;
  ub4 pool_mode;
  ub4 con_min;
  ub4 con_max;
  ub4 con_incr;
  ub4 cur_con_num;
  ub4 cur_active_num;
  ub4 cur_free_num;
  ub4 cur_blocking_session_num;
  ub4 failed_sum;
  ub4 con_idle_timeout_s;
  ub4 con_max_lifetime_s;
  ub4 con_wait_timeout_ms;  // 3000 at allocation
  ub1 con_nowait;
  OCISPoolStatus status;
  char *username;  // dvci_malloc copies
  char *password;
  char *dblink;
  OCIAuthInfo *authinfo;
  HashMap_t *active_session_map;
  HashMap_t *idle_session_map;
  DvOCIConnection *dvci_free_list;    // sentinel heading the free ring
  DvOCIConnection *dvci_active_list;  // second sentinel
  dv_mutex_t pool_mtx;
  dv_mutex_t free_list_mtx;
  dv_cond_t free_list_cond;
};

/* ---- descriptors ------------------------------------------------------------------------------- */

// Value-buffer layout shared by ROWID, date/time and LOB descriptors.
struct OCIDataHandle : OCIHandle {
  ub4 buffer_length;  // size of buffer
  ub4 data_length;    // bytes of value in it
  char *buffer;       // dvci_malloc, owned
};

struct OCIRowid : OCIDataHandle {};

// Value buffer: ORACLE_TIME (72 bytes), then zone texts when grown.
struct OCIDateTime : OCIDataHandle {};

#define DVCI_DATETIME_BUFFER_SIZE 72
// Descriptor type codes run from OCI_DTYPE_FIRST (50) to this one.
#define DVCI_DTYPE_MAX 84

struct OCILobLocator : OCIDataHandle {
  ub1 isInit;
  ub1 csfrm;
  ub2 csid;
  ub2 dty;  // 112 CLOB, 113 BLOB (113 at allocation)
  oraub8 offset;
  oraub8 total;
  boolean is_stream;
  boolean is_free;
  boolean is_temporary;
  oraub8 offset_write;
  oraub8 total_write;
  boolean is_stream_write;
  oraub8 write_count;
  oraub8 char_amtp;
  OCIBind *bindhp;
  OCIStmt *stmtp;
};

struct DVOCIYmObject {
  sb4 interval_ym_year;
  sb4 interval_ym_month;
};

struct DVOCIDsObject {
  sb4 interval_ds_day;
  sb4 interval_ds_hour;
  sb4 interval_ds_minute;
  sb4 interval_ds_second;
  sb4 interval_ds_frac_second;  // nanoseconds
};

#define DVCI_INTERVAL_YM 189
#define DVCI_INTERVAL_DS 190

struct OCIInterval : OCIHandle {
  ub2 oci_interval_type;  // 189 year-month, 190 day-second
  sb1 data_symbol;        // 1 or -1
  union {
    DVOCIYmObject ym;
    DVOCIDsObject ds;
  } data_object;
};

/* ---- parameter descriptor (type 53) --------------------------------------------------------------- */

struct OCIParamTableAndView {
  ub4 objid;
  ub2 number_of_cols;
  OCIParam *col_list;
  ub1 is_temporary;
  OCIDuration duration;
};

struct OCIParamList {
  ub1 ltype;
  ub2 number_of_params;
  list_entry_t params;  // ring of parameter descriptors (their brother links), tag 11
};

struct OCIParamColumn {
  ub1 char_used;
  ub2 char_size;
  ub2 data_size;
  ub2 data_type;  // 65535: not mapped
  OraText *name;  // owned (dvci_malloc)
  OraText type_name[107];
  sb2 precision;
  sb1 scale;
  ub1 is_null;
  ub2 charset_id;
  ub1 charset_form;
};

struct OCIParamDatabase {
  OraText version[128];
};

struct OCIParamProcedureAndFunction {
  OCIParam *args;
  ub1 is_invoker_rights;
  OraText name[128];
};

struct OCIParamArgument {
  OraText name[128];
  ub2 position;
  ub2 data_type;
  ub2 data_size;
  sb2 precision;
  sb1 scale;
  ub2 level;
  OraText type_name[107];
  OCITypeParamMode mode;
  ub2 charset_id;
  ub1 charset_form;
};

struct OCIParamSynonyms {
  OraText owner[128];
  OraText synonym_name[128];
  OraText table_owner[128];
  OraText table_name[128];
  OraText db_link[128];
};

struct OCIParamType {
  OCITypeCode type_code;
  OCITypeCode collection_typecode;
  OraText version[128];
  ub1 is_incomplete_type;
  ub1 is_system_type;
  ub1 is_predefined_type;
  ub1 is_transient_type;
  ub1 is_system_generated_type;
  ub1 has_nested_table;
  ub1 has_lob;
  ub1 has_file;
  OCIParam *collection_element;  // owned parameter descriptor
  sb2 num_type_attrs;
  void *list_type_attrs;
  ub4 num_type_methods;
  void *list_type_methods;
  void *map_method;
  void *order_method;
};

struct OCIParamTypeColl {
  OCIParam *param_type;  // the owning type parameter
  ub2 char_size;
  ub2 data_size;
  ub2 data_type;
  OraText owner_name[128];
  OraText type_name[107];
  sb2 precision;
  sb1 scale;
};

struct OCIParam : OCIHandle {
  ub4 obj_id;
  OraText obj_name[128];
  OraText schema_name[128];
  ub1 ptype;  // OCI_PTYPE_*
  MYSQL_FIELD *field;
  union {
    OCIParamTableAndView table_and_view;
    OCIParamList param_list;
    OCIParamColumn column;
    OCIParamDatabase db;
    OCIParamProcedureAndFunction func;
    OCIParamArgument arg;
    OCIParamSynonyms synon;
    OCIParamType type;
    OCIParamTypeColl typecoll;
  } specific_attr;
};

/* ---- the embedded-SQL record ------------------------------------------------------------------------ */

struct DVCISQLEnvSvcCtx : OCIHandle {
  HashMap_t *sql_svc_ctx_map;
  OCISvcCtx *last_svc_ctx;
  OCIEnv *last_env;
};

/* ---- calls ---------------------------------------------------------------------------------------------- */

extern "C" {

// Per-type allocators (parent: an environment, or any handle, whose
// environment is then used).  0, -1 (allocation failed, logged), -2.
sword OCIErrorHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISvcCtxHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIStmtHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIBindHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIDefineHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIDescribeHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIServerHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISessionHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCITransHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCICPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCISPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);
sword OCIAuthInfoHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Per-type frees: -2 when the type byte is not theirs (nothing changed).
sword OCIEnvHandleFree(void *hndlp);
sword OCIErrorHandleFree(void *hndlp);
sword OCISvcCtxHandleFree(void *hndlp);
sword OCIStmtHandleFree(void *hndlp);
sword OCIStmtHandleFreeInternal(void *hndlp);
sword OCIBindHandleFree(void *hndlp);
sword OCIDefineHandleFree(void *hndlp);
sword OCIDescribeHandleFree(void *hndlp);
sword OCIServerHandleFree(void *hndlp);
sword OCISessionHandleFree(void *hndlp);
sword OCITransHandleFree(void *hndlp);
sword OCICPoolHandleFree(void *hndlp);
sword OCISPoolHandleFree(void *hndlp);
sword OCIAuthInfoHandleFree(void *hndlp);

// Releases the callback record of a bind (5) or define (6); other types
// and NULL do nothing.
void DVCIDynamicInfoRelease(void *hndlp, ub4 type);

// The library's allocation callbacks, used for every callback an
// environment is created without (dvci_malloc / dvci_realloc / dvci_free;
// the context is ignored, blocks are not zeroed).
void *default_malocfp(void *ctxp, size_t size);
void *default_ralocfp(void *ctxp, void *memptr, size_t newsize);
void default_mfreefp(void *ctxp, void *memptr);

/* ---- error records ---- */

// Copies a foreign text into an error text: at most 3072 bytes, padded with
// NUL; a source of 3072 characters or more keeps its first 3071.
char *dvci_strncpy(char *dest, const char *src);

// Local IPv4 address (dotted, into buf of size bytes) and port of a socket;
// 1 when written, 0 otherwise (nothing written).
int getLocalIpPort(int fd, char *buf, size_t size, int *port);

// Records err_code = code and the printf-formatted text, bounded to 3072
// characters.  Nothing is recorded when errhp is NULL or not an error handle.
// Returns OCI_ERROR so that callers can write `return dvci_error_set(...)`.
sword dvci_error_set(OCIError *errhp, sb4 code, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
sword dvci_error_vset(OCIError *errhp, sb4 code, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// Numbered errors "<prefix>-<5-digit code>: <message>": server-style prefix
// ("DVE"/"ORA") and client-side prefix ("DVCI"/"OCI").  Return OCI_ERROR.
sword dvci_error_ora(OCIError *errhp, sb4 code, const char *msgfmt, ...)
    __attribute__((format(printf, 3, 4)));
sword dvci_error_oci(OCIError *errhp, sb4 code, const char *msgfmt, ...)
    __attribute__((format(printf, 3, 4)));

// The library's own failure: err_code 602 and a plain text.  OCI_ERROR.
sword dvci_error_internal(OCIError *errhp, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Records a client-library error (number and text as the client library
// reported them) by the mapping rules: empty text -> 602 with the fixed
// 00602 text; 600 -> 602 with the text; 1040 (the server takes no more
// connections) -> 00018 "maximum number of sessions exceeded"; 2006/2013
// -> 3113 with the error handle's local address; else the number and the
// text.  OCI_ERROR.
sword dvci_error_foreign(OCIError *errhp, unsigned int errnum, const char *errtext);
// The same for the last error of a connection (mysql_errno/mysql_error).
sword dvci_error_from_mysql(OCIError *errhp, MYSQL *mysql);
// A failed connect: 1045 becomes 1017 "invalid username/password; logon
// denied", anything else goes through dvci_error_foreign.  OCI_ERROR.
sword dvci_error_from_connect(OCIError *errhp, MYSQL *mysql);

}  // extern "C"

/* ---- internal helpers ------------------------------------------------------------------------------ */

namespace dvoci {

// True when h is non-NULL and its type byte is `type`.
inline bool handle_is(const void *h, ub1 type) noexcept
{
  return h != nullptr && static_cast<const OCIHandle *>(h)->type == type;
}

// The handle's type byte, 0 for NULL.
inline ub1 handle_type(const void *h) noexcept
{
  return h ? static_cast<const OCIHandle *>(h)->type : 0;
}

// True for the type codes a list entry tag may carry.
bool is_known_type(ub4 type) noexcept;

// The record that holds this brother entry; NULL (logged) for an entry
// whose tag is not a known type code.
OCIHandle *brother2handle(list_entry *entry) noexcept;

// True when the handle's environment uses mutexes.
inline bool threaded(const OCIHandle *h) noexcept
{
  return h->p_env != nullptr && h->p_env->thread_mode != 0;
}

// HandleLock
//   Holds one mutex until the end of its scope or release():
//   - HandleLock(h), take(h): the handle's own mutex when h is not NULL and
//     its environment is threaded, else nothing;
//   - HandleLock(m, on): the mutex m when `on` (a handle's other mutexes,
//     such as the environment's list_mtx or a statement's map_mtx, and the
//     pool registries' map_mtx), else nothing;
//   - HandleLock(): nothing until take().
//   Lock order: a handle's own mutex before its environment's list_mtx.
class HandleLock
{
public:
  HandleLock() noexcept = default;
  explicit HandleLock(const OCIHandle *h) noexcept { take(h); }
  HandleLock(dv_mutex_t *m, bool on) noexcept
  {
    if (on)
      lock(m);
  }
  ~HandleLock() { release(); }
  HandleLock(const HandleLock &) = delete;
  HandleLock &operator=(const HandleLock &) = delete;

  // Takes h's own mutex (h not NULL, threaded environment).  The guard holds
  // nothing when called.
  void take(const OCIHandle *h) noexcept
  {
    if (h != nullptr && threaded(h))
      lock(const_cast<dv_mutex_t *>(&h->mtx));
  }

  // Releases the mutex now, when one is held.
  void release() noexcept
  {
    if (m_ != nullptr)
      dv_mutex_unlock(m_);
    m_ = nullptr;
  }

private:
  void lock(dv_mutex_t *m) noexcept
  {
    m_ = m;
    dv_mutex_lock(m_);
  }

  dv_mutex_t *m_ = nullptr;
};

// The environment of any live handle (an environment is its own); NULL when
// h is NULL or its type byte is not a live handle or descriptor type.
OCIEnv *env_of(const void *h) noexcept;

// Frees any child list entry by its tag (handles through their per-type
// free, descriptors through the descriptor free).
sword free_by_tag(OCIHandle *h, ub4 tag) noexcept;

// The per-type free / allocator of a handle type code (what OCIHandleFree
// and OCIHandleAlloc dispatch to, without their argument checks and guard).
// Unknown types: free -2 ("this type is not supported %d"), alloc -1
// ("unknown type :%d").
sword handle_free(void *hndlp, ub4 type) noexcept;
sword handle_alloc(const void *parenth, void **hndlpp, ub4 type) noexcept;

// The families' shares of the frees.  The per-type frees here release the
// common parts of every handle; what only the module owning a family knows
// how to undo they call through this table, one entry per family share,
// each filled by that family's own module:
//   environment (oci_env.cpp)   env_release_settings before the walk over
//                               the children (non-zero refuses the free),
//                               env_release_library after it;
//                               svc_forget_sql_env when a service context
//                               is freed (embedded-SQL registration)
//   pool hooks (oci_pool_hooks.cpp)  svc_forget_pools: the pools forget a
//                               freed service context
//   statement (oci_stmt.cpp)    stmt_reset: the release reset of a freed
//                               statement (mode 1)
//   connection pool (oci_cpool.cpp), session pool (oci_spool.cpp)
//                               cpool_forget / spool_forget: out of the
//                               pool registry before the record goes
//   descriptors (oci_descriptor.cpp)  descriptor_free: every descriptor
//                               type code (free_by_tag, a statement's
//                               column parameters)
struct FamilyFrees {
  int (*env_release_settings)(OCIEnv *env);
  void (*env_release_library)(OCIEnv *env);
  void (*svc_forget_sql_env)(const void *svc);
  void (*svc_forget_pools)(OCISvcCtx *svc);
  sword (*stmt_reset)(OCIStmt *stmt, int is_free);
  void (*cpool_forget)(OCICPool *pool);
  void (*spool_forget)(OCISPool *pool);
  sword (*descriptor_free)(void *descp, ub4 type);
};

// FamilyFreeRegistration
//   A module fills its entries of the table with one object of this type
//   at namespace scope: `fill` runs when the module is loaded, before any
//   environment exists (every module is part of libdvci, and test programs
//   link the module archive whole).  Every environment creation
//   (env_setup) checks that all entries are filled and aborts with the
//   missing entry's name otherwise, so no handle can live whose free would
//   skip a family's share.
struct FamilyFreeRegistration {
  explicit FamilyFreeRegistration(void (*fill)(FamilyFrees &frees)) noexcept;
};

// Minimal environment set-up shared with the environment creation: stores
// the callbacks (NULL ones replaced by the library's defaults), mode,
// context and thread mode, initialises the mutexes of a threaded
// environment and makes the record a live type-1 handle.  The record must
// be zeroed.
void env_setup(OCIEnv *env, ub4 mode, void *ctxp, dvci_malocfp_t malocfp, dvci_ralocfp_t ralocfp,
               dvci_mfreefp_t mfreefp) noexcept;

// Allocates a zeroed environment through the given callbacks (defaults for
// NULL) and runs env_setup.  No TNS, log or client-library set-up: the
// full creation is OCIEnvCreate's.  0, or -1 when memory is short.
sword env_create_basic(OCIEnv **envpp, ub4 mode, void *ctxp, dvci_malocfp_t malocfp,
                       dvci_ralocfp_t ralocfp, dvci_mfreefp_t mfreefp) noexcept;

// Frees every child of the environment, newest first (statements kept in a
// statement cache are only unlinked).  Caller holds the environment's mtx
// in threaded mode.
void env_free_children(OCIEnv *env) noexcept;

// Allocation through the environment's callbacks (zeroed) and release.
void *env_alloc(OCIEnv *env, size_t size) noexcept;
void env_free(OCIEnv *env, void *p) noexcept;

// Links a new handle or descriptor as the newest child of its environment
// (under list_mtx in threaded mode).
void env_link_child(OCIEnv *env, OCIHandle *h) noexcept;
// Unlinks h from whatever list holds it (under list_mtx in threaded mode).
void unlink_from_owner(OCIHandle *h) noexcept;
void unlink_from_owner_entry(OCIEnv *env, list_entry *entry) noexcept;

// Records svc (or NULL) as the service context the statement last executed
// on, moving the statement into that context's ring of such statements.
// Lock: takes the environment's list_mtx (after the caller's handle
// mutexes).
void set_exec_svc(OCIStmt &s, OCISvcCtx *svc) noexcept;

// The service context the statement last executed on (exec_svchp), NULL
// when there is none (never executed, or that context was freed).  Its
// mutex is the statement's connection lock: taken before the statement's
// own by every call that uses the client statement or its connection.
// Lock: takes the environment's list_mtx briefly; the caller holds neither
// it nor the statement's own mutex.
OCISvcCtx *exec_svc_of(const OCIStmt &s) noexcept;

// Makes svc point at server srv / session usr (or NULL), keeping their
// back links and counts of the contexts that point at them.
void svc_set_server(OCISvcCtx &svc, OCIServer *srv) noexcept;
void svc_set_session(OCISvcCtx &svc, OCISession *usr) noexcept;

}  // namespace dvoci

#endif
