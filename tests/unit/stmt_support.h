// A statement under a counting environment, for the prepare, bind and
// define tests: prepares text, binds and defines with short calls, and
// reads the error record.
#ifndef STMT_SUPPORT_H
#define STMT_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "handle_support.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "statements/oci_stmt.h"
#include "core/oci_stmt_handle.h"
#include "base/oci_utils.h"

namespace stmt_test {

// Tests build one of these per case: the counting environment fixture is declared first, so it is
// constructed before the error and statement handles are allocated from it in the constructor
// body.
class StmtFixture
{
public:
  explicit StmtFixture(ub4 mode = OCI_THREADED) : fx(mode)
  {
    // The error handle comes first so that every helper below can pass it and tests can read the
    // code and text of any failing call.
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  }

  sword prepare(const std::string &sql)
  {
    // The length is taken from the string, so the text needs no terminating zero.
    return OCIStmtPrepare(stmt, err, reinterpret_cast<const OraText *>(sql.data()),
                          static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
  }

  // Binds `value` (a text of `size` bytes) at a position / by name.
  sword bind_pos(ub4 pos, void *value = nullptr, sb4 size = 0, ub2 dty = SQLT_CHR,
                 OCIBind **out = nullptr, ub4 mode = OCI_DEFAULT, ub2 *alenp = nullptr)
  {
    // When the caller passes no out pointer, the new bind handle lands in this local and is
    // dropped, so tests that check only the return code need not keep it.
    OCIBind *b = nullptr;
    return OCIBindByPos(stmt, out ? out : &b, err, pos, value, size, dty, nullptr, alenp, nullptr,
                        0, nullptr, mode);
  }
  sword bind_name(const char *name, sb4 len = -1, OCIBind **out = nullptr, ub2 dty = SQLT_CHR,
                  sb4 size = 8, ub4 *curelep = nullptr)
  {
    OCIBind *b = nullptr;
    // Binds always point at the fixture's 64-byte value array, so the default size of 8 stays well
    // inside it.
    return OCIBindByName(stmt, out ? out : &b, err, reinterpret_cast<const OraText *>(name), len,
                         value, size, dty, nullptr, nullptr, nullptr, 0, curelep, OCI_DEFAULT);
  }
  sword define_pos(ub4 pos, sb4 size = 8, ub2 dty = SQLT_CHR, OCIDefine **out = nullptr,
                   ub4 mode = OCI_DEFAULT, void *valuep = nullptr)
  {
    OCIDefine *d = nullptr;
    // A caller-supplied buffer wins; otherwise the define shares the same value array that
    // bind_name uses.
    return OCIDefineByPos(stmt, out ? out : &d, err, pos, valuep ? valuep : value, size, dty,
                          nullptr, nullptr, nullptr, mode);
  }

  // These read the statement's internal bind and define sets directly, so a test sees whether a
  // call recorded the slot even when it returned success.
  bool bound(ub4 slot) const { return stmt->binds.is_set(slot); }
  bool defined(ub4 pos) const { return stmt->defines.is_set(pos); }

  sb4 err_code() const { return err->err_code; }
  std::string err_text() const { return err->err_message; }
  // "<server-style prefix>-<text>"
  static std::string ora(const std::string &rest)
  {
    // The prefix comes from dvci_ora_prefix(), so expected texts follow it; for example
    // ora("24434: x") yields that prefix, a hyphen, then "24434: x".
    return std::string(dvci_ora_prefix()) + "-" + rest;
  }

  handle_test::EnvFixture fx;
  OCIError *err = nullptr;
  OCIStmt *stmt = nullptr;
  // Zero-filled scratch storage used by bind_name always and by define_pos when no valuep is
  // given.
  char value[64] = {};
};

}  // namespace stmt_test

#endif
