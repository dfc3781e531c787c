// Bind value marshalling: one row of the application's bind buffers into
// the statement's parameter array (stmtp->mysql_bind, one record per
// placeholder occurrence), which the execute paths hand to
// mysql_stmt_bind_param.
//
// This file is the row road of the bind table (oci_bind_table.h): it finds
// each position's row, its indicator, length and NULLs, and hands the value
// to the leaf of the bind's entry.  Plain values (text, bytes, integers,
// floats) are pointed at in place; numbers become decimal text, dates a
// MYSQL_TIME and intervals an ORACLE_INTERVAL in the bind's scratch buffer
// (made or reused and zeroed for every row); timestamps, LOBs and rowids
// travel as their descriptor's value bytes.  One record describes one row
// at a time.
//
// Application memory is read at byte offsets (row x skip) that need not be
// aligned: every such read goes through memcpy.
#include <string.h>

#include "mysql.h"
#include "statements/oci_bind.h"
#include "statements/oci_bind_table.h"
#include "statements/oci_complex_bind.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "statements/oci_piece.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"

namespace dvoci {
namespace {

using bindtab::read_at;

// store_position()
//   Describes row `row` of bind position p in its parameter record.
//   Returns: 0, or the failing leaf's status.
sword store_position(OCIStmt &stmt, OCIError *errhp, ub4 row, ub4 p)
{
  OCIBind *bp = stmt.binds.set_at(p);
  if (bp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bindhp is null position=%d", (int)p);
    return OCI_ERROR;
  }
  OCIBind &b = *bp;
  OCIBindVarInfo &vi = b.var_info;
  MYSQL_BIND &mb = stmt.mysql_bind[p];

  if (stmt::is_pl_table(stmt, b)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "bind_position %d is a PL Array", (int)p);
    sword rc = cbind::build_pl_array(stmt, b, errhp, row, p);
    if (rc != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "store_value_in_mysql_bind error in OCIStmtExecuteForBuildPlArray");
    return rc;
  }
  if (vi.dty == SQLT_NTY && b.object_info != nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "bind_position %d is a object", (int)p);
    sword rc = cbind::build_named(stmt, b, errhp, row, p);
    if (rc != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "store_value_in_mysql_bind error in OCIStmtExecuteForBuildObject");
    return rc;
  }

  if (vi.rcodep != nullptr) {
    const ub2 zero = 0;
    memcpy(reinterpret_cast<ub1 *>(vi.rcodep) + static_cast<size_t>(row) * b.rcskip, &zero,
           sizeof zero);
  }
  mb.is_null_value = 0;
  mb.is_unsigned = 0;
  mb.long_data_used = 0;
  mb.is_null = &mb.is_null_value;
  mb.length = nullptr;

  if (piece::travels_in_pieces(b)) {
    mb.piece_data_used = 1;
    mb.buffer_type = covert_oracle_type_to_mysql(vi.dty, vi.value_sz);
    mb.buffer = nullptr;
    mb.buffer_length = 0;
    return OCI_SUCCESS;
  }
  mb.piece_data_used = 0;

  auto send_null = [&] {
    mb.is_null_value = 1;
    mb.buffer_type = MYSQL_TYPE_NULL;
    mb.buffer = nullptr;
    mb.buffer_length = 0;
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind dty is %d or is_null", (int)vi.dty);
    return OCI_SUCCESS;
  };
  // A RETURNING INTO bind only receives the returned values: neither its
  // value nor its indicator or length is read, it goes as NULL.
  if (stmt::is_returning_into(stmt, p))
    return send_null();

  const ub1 *value = nullptr;
  if (vi.valuep != nullptr)
    value = static_cast<const ub1 *>(vi.valuep) + static_cast<size_t>(row) * b.pvskip;
  bool is_null = value == nullptr;
  if (vi.indp != nullptr) {
    sb2 ind = read_at<sb2>(vi.indp, static_cast<size_t>(row) * b.indskip);
    DVCI_LOG(LOG_LEVEL_DEBUG, "indp:%p %d", vi.indp, (int)ind);
    if (ind == -1)
      is_null = true;
  }
  // An OUT bind's value goes too, on both roads: should the routine take
  // the argument as IN or IN OUT now, the value bound is its input (the
  // client library sends what the routine no longer reads as NULL itself).
  ub4 len = vi.value_sz < 0 ? 0 : static_cast<ub4>(vi.value_sz);
  // A null-terminated text ends at its NUL within the buffer as bound: its
  // actual length is not read.  (An OUT or IN OUT bind's length holds what
  // the last execution delivered, without the NUL, not the next input.)
  const bool terminated = vi.dty == SQLT_STR || vi.dty == SQLT_AVC;
  bool has_alen = vi.alenp != nullptr && !terminated;
  if (has_alen) {
    size_t off = static_cast<size_t>(row) * b.alskip;
    len = vi.alen_size == 4 ? read_at<ub4>(vi.alenp, off) : read_at<ub2>(vi.alenp, off);
  }

  // A NULL keeps its type told: a PL/SQL block's variable takes it.
  auto send_typed_null = [&] {
    send_null();
    mb.buffer_type = covert_oracle_type_to_mysql(vi.dty, vi.value_sz);
    return OCI_SUCCESS;
  };
  if (is_null)
    return send_typed_null();
  const bindtab::Put put = bindtab::leaf(bindtab::entry_for(b), bindtab::kRowRoad);
  if (put == nullptr)
    return bindtab::refuse_type(bindtab::kRowRoad, errhp, vi.dty);
  bind::OutInput out(stmt, b, errhp);
  sword rc = OCI_ERROR;
  if (bind::value_fits(b, value, len, has_alen, errhp)) {
    bindtab::Slot slot{bindtab::kRowRoad, stmt, b, errhp, vi.dty, value, len, has_alen};
    slot.mb = &mb;
    rc = put(slot);
  }
  return rc != OCI_SUCCESS && out.forgive() ? send_typed_null() : rc;
}

}  // namespace
}  // namespace dvoci

// store_value_in_mysql_bind()
//   Describes array row row_position of every bind position in
//   stmtp->mysql_bind.  The error handle's code is cleared at entry and
//   put back at exit unless an error was recorded.
//   Returns: 0, -1, or a failing step's status; positions after a failing
//   one are not touched.
//   Lock: caller holds the service context's mutex.
extern "C" sword store_value_in_mysql_bind(OCIStmt *stmtp, OCIError *errhp, ub4 row_position,
                                           ub4 *is_need_bind_param)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function store_value_in_mysql_bind  with param stmtp %p  row_position is %d ",
           (void *)stmtp, (int)row_position);
  if (is_need_bind_param != nullptr)
    *is_need_bind_param = 1;
  if (!dvoci::handle_is(stmtp, OCI_HTYPE_STMT))
    return OCI_ERROR;
  OCIError *err = dvoci::handle_is(errhp, OCI_HTYPE_ERROR) ? errhp : nullptr;
  sb4 saved = err ? err->err_code : 0;
  if (err)
    err->err_code = 0;
  sword rc = OCI_SUCCESS;
  if (stmtp->bind_var_size > 0 && stmtp->mysql_bind == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "store_value_in_mysql_bind without a parameter array");
    rc = dvci_error_internal(err, "store_value_in_mysql_bind without a parameter array");
  }
  for (ub4 p = 0; rc == OCI_SUCCESS && p < stmtp->bind_var_size; ++p)
    rc = dvoci::store_position(*stmtp, err, row_position, p);
  if (err && err->err_code == 0)
    err->err_code = saved;
  return rc;
}
