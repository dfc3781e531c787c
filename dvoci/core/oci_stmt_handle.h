// The statement record (handle type 4).
#ifndef OCI_STMT_HANDLE_H
#define OCI_STMT_HANDLE_H

#include <string.h>
#include <time.h>

#include "base/hashmap.h"
#include "mysql.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"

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
  // A column of the running read sequence failed (its error recorded):
  // the sequence ends with -1.
  ub4 piece_read_column_failed;
};

// Per-iteration result cache of an array execution (arrays per iteration).
struct DVOCIErrorMsg {
  sb2 ind_flag;
  ub8 sql_no;
  ub8 error_code;
  char error_msg[DVCI_ERROR_MSG_SIZE];
};

// DVCIHandleTable<H, Inline>
//   A statement's handles of one kind by position (binds by 0-based bind
//   position, defines by column position, 0 holding the define of the
//   implicit ROWID column), with a mark on each position that is set up for
//   the current text.  The table holds what the statement uses: `Inline`
//   slots inside the record, and above them room that grows with the
//   highest position stored (to the next power of two), from the
//   environment's allocation callbacks like the record itself.  Positions
//   without room hold no handle and no mark.  Handles stay in their slots
//   across prepares (only the marks are cleared); the statement release
//   frees them and the room.  Every reader and writer of a statement's
//   binds and defines goes through this table.
//   Lock: changes under the statement's mtx (threaded environments).
template <class H, ub4 Inline>
class DVCIHandleTable
{
  static_assert(Inline % 8 == 0 && Inline > 0, "whole bytes of marks");

public:
  // Positions a table can hold: 0 to kLimit - 1.
  static constexpr ub4 kLimit = 65535;

  // The handle kept at pos (set up or not); NULL when there is none.
  H *at(ub4 pos) const noexcept { return pos < room() ? slots()[pos] : nullptr; }
  // Whether pos is set up for the current text.
  bool is_set(ub4 pos) const noexcept
  {
    return pos < room() && ((marks()[pos >> 3] >> (pos & 7)) & 1u) != 0;
  }
  // The handle of a set-up position; NULL otherwise.
  H *set_at(ub4 pos) const noexcept { return is_set(pos) ? slots()[pos] : nullptr; }
  // Positions [0, used()) may hold handles; none above.
  ub4 used() const noexcept { return used_; }

  // put()
  //   Stores h at pos (NULL empties the slot; its mark stays as it is),
  //   making room for pos first when there is none.
  //   Returns: false when pos is kLimit or above or the room cannot be
  //   made (memory short); nothing changed then.
  bool put(OCIEnv *env, ub4 pos, H *h) noexcept
  {
    if (pos >= kLimit)
      return false;
    if (pos >= room()) {
      if (h == nullptr)
        return true;
      if (!grow(env, pos))
        return false;
    }
    slots()[pos] = h;
    if (h != nullptr && pos >= used_)
      used_ = pos + 1;
    return true;
  }
  // Empties the slot at pos and returns the handle it held (its mark stays).
  H *take(ub4 pos) noexcept
  {
    if (pos >= room())
      return nullptr;
    H *h = slots()[pos];
    slots()[pos] = nullptr;
    return h;
  }
  // Exchanges the handles of two positions with room (their marks stay).
  void swap(ub4 a, ub4 b) noexcept
  {
    if (a < room() && b < room()) {
      H *h = slots()[a];
      slots()[a] = slots()[b];
      slots()[b] = h;
    }
  }
  // Sets / clears the mark of pos; a position without room is left alone
  // (it holds no handle to be set up).
  void mark(ub4 pos) noexcept
  {
    if (pos < room())
      marks()[pos >> 3] = static_cast<ub1>(marks()[pos >> 3] | (1u << (pos & 7)));
  }
  void unmark(ub4 pos) noexcept
  {
    if (pos < room())
      marks()[pos >> 3] = static_cast<ub1>(marks()[pos >> 3] & ~(1u << (pos & 7)));
  }
  // Clears every mark (a new text: nothing is set up).
  void clear_marks() noexcept { memset(marks(), 0, room() / 8); }
  // After the handles were taken out (statement release): returns the
  // room to env and forgets every slot and mark.
  void clear(OCIEnv *env) noexcept
  {
    if (heap_ != nullptr)
      dvoci::env_free(env, heap_);
    heap_ = nullptr;
    heap_room_ = 0;
    memset(inline_, 0, sizeof inline_);
    memset(inline_marks_, 0, sizeof inline_marks_);
    used_ = 0;
  }

private:
  ub4 room() const noexcept { return heap_ != nullptr ? heap_room_ : Inline; }
  H **slots() noexcept { return heap_ != nullptr ? heap_ : inline_; }
  H *const *slots() const noexcept { return heap_ != nullptr ? heap_ : inline_; }
  ub1 *marks() noexcept
  {
    return heap_ != nullptr ? reinterpret_cast<ub1 *>(heap_ + heap_room_) : inline_marks_;
  }
  const ub1 *marks() const noexcept
  {
    return heap_ != nullptr ? reinterpret_cast<const ub1 *>(heap_ + heap_room_) : inline_marks_;
  }

  // Room for pos: one block of slots followed by their marks, the slots and
  // marks so far copied into it.  false when memory is short (unchanged).
  bool grow(OCIEnv *env, ub4 pos) noexcept
  {
    ub4 n = room() * 2;
    while (n <= pos)
      n *= 2;
    void *block = dvoci::env_alloc(env, static_cast<size_t>(n) * sizeof(H *) + n / 8);
    if (block == nullptr)
      return false;
    H **fresh = static_cast<H **>(block);
    const ub4 old = room();
    memcpy(fresh, slots(), static_cast<size_t>(old) * sizeof(H *));
    memcpy(reinterpret_cast<ub1 *>(fresh + n), marks(), old / 8);
    if (heap_ != nullptr)
      dvoci::env_free(env, heap_);
    heap_ = fresh;
    heap_room_ = n;
    return true;
  }

  H *inline_[Inline];
  ub1 inline_marks_[Inline / 8];
  H **heap_;       // NULL while the inline slots suffice
  ub4 heap_room_;  // slots in heap_
  ub4 used_;
};

// A statement's link in a ring of statements, with the way back to it.
struct DVCIStmtLink {
  list_entry le;
  OCIStmt *stmt;
};

// Characters of a statement's OCI_ATTR_SQL_ID.
constexpr unsigned DVCI_SQL_ID_SIZE = 13;

struct OCIStmt : OCIHandle {
  DVCIHandleTable<OCIDefine, 16> defines;           // by column position; 0: implicit ROWID
  DVCIHandleTable<OCIBind, 8> binds;                // by 0-based bind position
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
  // The statement text as the application gave it (sql_stmt is the text
  // sent, its placeholders rewritten), dvci_malloc'd, and the identifier
  // of that text (OCI_ATTR_SQL_ID, terminated); both live as long as
  // sql_stmt (a cached statement keeps them).
  char *stmt_text;
  ub4 stmt_text_len;
  char sql_id[DVCI_SQL_ID_SIZE + 1];
  // Implicit results: the statements OCIStmtGetNextResult handed out for
  // the last execution (dvci_malloc'd array, implicit_taken of them), the
  // row sets that execution returned (implicit_count), and, on such a
  // statement, the statement it came from.  The handed-out statements are
  // freed with the next execution, prepare or free of their parent.
  OCIStmt **implicit_stmts;
  ub4 implicit_taken;
  ub4 implicit_count;
  OCIStmt *implicit_parent;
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
  // The client library's result description that holds last_fields (freed
  // with it); NULL: the array and its strings come from dvci_malloc.
  MYSQL_RES *last_fields_res;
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
