// The result side of a statement: its result metadata, the result bind
// array with the truncation re-read (oci_resultbuf.cpp), the columns a
// fetch takes straight into the defines or by the array fetch, and the
// error of a client statement.  Shared by the execute dispatcher, the query
// execution and fetch driver, and the non-query roads.
#ifndef OCI_RESULTBUF_H
#define OCI_RESULTBUF_H

#include "mysql.h"
#include "statements/oci_convert.h"
#include "core/oci_handle.h"

extern "C" {

/* ---- result metadata ---- */

// Loads the result metadata of the client statement once: mysql_result and
// mysql_field_count.  0 (also when there is no result set), -1 (recorded).
sword GetMysqlResult(OCIStmt *stmtp, OCIError *errhp);
// mysql_field_count, or 65534 when it is 0.
ub4 GetFieldCount(OCIStmt *stmtp);
// Copy of the result columns for OCIParamGet (statement types 0 and 1,
// only while no copy exists): the client library's description of them,
// kept in last_fields_res.  0, or -1 when memory is short.
sword GetNewFields(OCIStmt *stmtp, OCIError *errhp);
// Classic protocol after a successful execute: buffers the whole result
// when it carries a cursor column (and the statement is not scrollable).
// 0 or -1 (recorded).
sword OCIStmtExecuteStoreResult(OCIError *errhp, OCIStmt *stmtp);

/* ---- result binds and the truncation re-read ---- */

// Describes every column's result bind for the next row.  Fixed-size wire
// types get (once per define) a scratch buffer of their size; variable-size
// ones no buffer, so the fetch reports them truncated with their length.
// *is_need_bind_result = 1 when a scratch buffer was allocated.  0 or -1.
sword OCIHandleDefineInfo(OCIStmt *stmtp, ub4 *is_need_bind_result);
// Re-reads every flagged column of the current row into its define's
// scratch buffer, grown to the value's full length.  First failure or 0.
sword OCIHandleDataTruncated(OCIStmt *stmtp, OCIError *errhp);
// The same for column `position` (0-based).  0 or -1 (recorded).
sword OCIHandleColumnDataTruncated(OCIStmt *stmtp, OCIError *errhp, ub4 position);

}  // extern "C"

namespace dvoci {
namespace exec {

// Records the client statement's last error by the client-error mapping.
// OCI_ERROR.
sword stmt_error(OCIError *errhp, st_mysql_stmt *stmt) noexcept;

// store_result()
//   The work of the exported helper OCIStmtExecuteStoreResult (declared
//   above), which the library's own code calls by this name.
sword store_result(OCIError *errhp, OCIStmt *stmtp);

}  // namespace exec

namespace fetch {

// WireScratch
//   How a value of wire type `wire` is held once fetched: in a scratch
//   buffer of a fixed size (with its allocation tag), read at its full
//   length (variable), or refused by the result binds.  The decimal types'
//   text gets a fixed 42-byte scratch in a result row and is read at its
//   full length where a value is kept whole (RETURNING).  The one table of
//   wire scratch sizes.
struct WireScratch {
  enum Kind : ub1 { Fixed, Variable, Refused } kind;
  ub4 size;
  const char *tag;
  bool decimal_text;

  // Bytes of a fixed-size value that is not text; 0 for a value read at
  // its full length.
  size_t value_size() const noexcept { return kind == Fixed && !decimal_text ? size : 0; }
};
WireScratch wire_scratch(int wire) noexcept;

// direct_columns()
//   The plain columns of the plan (see convert::RowPlan) that the client
//   library can fetch straight into the application's array rows, giving
//   what their conversion would give: text and decimal columns into STR
//   and AVC defines and into CHR defines without a length array, signed
//   integer columns into INT defines of their own width; plain arrays only
//   (no IOV, dynamic fetch, callbacks or implicit ROWID).  The conversion
//   then only settles the value in place (see the column driver).  The
//   others go through their define's scratch buffer.
struct DirectColumns {
  struct Col {
    MYSQL_BIND *bind;
    char *base;  // array row 0
    ub4 skip;    // bytes from one array row to the next
    ub4 size;    // room of one row
  };
  ub4 n = 0;
  convert::Records<Col> col;

  // Points the result binds at array row `row`.
  void point_at(ub4 row) noexcept
  {
    for (ub4 i = 0; i < n; ++i) {
      col[i].bind->buffer = col[i].base + static_cast<size_t>(row) * col[i].skip;
      col[i].bind->buffer_length = col[i].size;
    }
  }
  // A value longer than its array row was still fetched as far as the row
  // holds it, which is all its conversion keeps (the full length is in the
  // bind): such columns are not re-read.
  void keep_cut_values() noexcept
  {
    for (ub4 i = 0; i < n; ++i)
      *(col[i].bind->error != nullptr ? col[i].bind->error : &col[i].bind->error_value) = 0;
  }
};
// Returns: true; false when memory for a wide row is short (recorded).
// Lock: caller holds the statement's mutex; after plan_row.
bool direct_columns(OCIStmt &s, OCIError *errhp, const convert::RowPlan &plan,
                    DirectColumns &out) noexcept;

// ArrayColumns
//   The client library's array fetch (mysql_stmt_fetch_array) of a call
//   whose every result column is fetched straight (direct_columns) or
//   placed by the library (array_shape in oci_resultbuf.cpp) and has a
//   plain plan entry: the library then decodes each row once into the
//   define arrays, with indicators, lengths and return codes.
//   A decimal column whose define is of another type (SQLT_VNU, say) is
//   handed to its converter by the library (convert::array_put).
struct ArrayColumns {
  ub4 n = 0;
  convert::Records<DVCLNT_ARRAY_COLUMN> col;
  convert::Records<convert::ArrayPut> put;
  long long fault_row = -1;
};
// Fills out; false when the call cannot use the array fetch (a column the
// library does not place, or memory short for a wide row: the rows are
// then fetched one by one, converted by the same plan).
bool array_columns(OCIStmt &s, OCIError *errhp, const DirectColumns &straight,
                   convert::RowPlan &plan, ArrayColumns &out) noexcept;

}  // namespace fetch
}  // namespace dvoci

#endif
