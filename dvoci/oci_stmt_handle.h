// The statement record (handle type 4).
#ifndef OCI_STMT_HANDLE_H
#define OCI_STMT_HANDLE_H

#include <time.h>

#include "hashmap.h"
#include "mysql.h"
#include "oci_error.h"
#include "oci_error_handle.h"
#include "oci_handle.h"

struct st_mysql_stmt;
struct st_mysql_bind;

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
  // Placeholders of a DML's RETURNING ... INTO list (from the scan): the
  // last bind positions, which only receive values and are never read.
  ub4 returning_into_binds;
  ub1 has_dml_batcherrors;
  ub1 has_dml_row_count_array;
  ub4 dml_iter_count;
  ub8 *dml_iter_no;
  void *tmp_valuep;  // statement scratch buffer (dvci_malloc)
  ub4 tmp_value_len;
  ub4 fetch_nrows;  // rows the current fetch call asked for (array rows of its defines)
};

namespace dvoci {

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

}  // namespace dvoci

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCIStmtHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCIStmtHandleFree(void *hndlp);
sword OCIStmtHandleFreeInternal(void *hndlp);

}  // extern "C"

#endif
