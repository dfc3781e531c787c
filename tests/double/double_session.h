// An OCI session on the scripted server, for the double_* test programs.
#ifndef DVCI_TESTS_DOUBLE_SESSION_H
#define DVCI_TESTS_DOUBLE_SESSION_H

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "scripted_server.h"

namespace dvdouble {

// Environment, error handle and a service context logged on to `srv`
// (prepare-execute protocol unless plain is asked for).
class OciSession
{
public:
  // Clears TNS_ADMIN and ORACLE_HOME and points DVCI_TNS_FILE at a missing file before logging on
  // to host:1521/svc on the scripted server. These are process-wide environment changes. EXPECT
  // rather than ASSERT keeps a failed step from leaving the constructor early.
  explicit OciSession(ScriptedServer &srv, bool prepare_execute = true)
  {
    unsetenv("TNS_ADMIN");
    unsetenv("ORACLE_HOME");
    setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
    EXPECT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    // DVCLNT_PREPARE_EXECUTE is set only for the logon and cleared straight after it, so later
    // sessions in the same process start without it.
    if (prepare_execute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    std::string link = srv.host() + ":1521/svc";
    sword rc = OCILogon(env, err, &svc, reinterpret_cast<const OraText *>("u"), 1,
                        reinterpret_cast<const OraText *>("p"), 1,
                        reinterpret_cast<const OraText *>(link.data()),
                        static_cast<ub4>(link.size()));
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    // On failure, the error handle's message is printed next to the code.
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
  }
  ~OciSession()
  {
    // Logs off only when the logon produced a service context; the environment is freed either
    // way.
    if (svc)
      OCILogoff(svc, err);
    OCIHandleFree(env, OCI_HTYPE_ENV);
  }
  // Copying is disabled because two copies would each free the same environment.
  OciSession(const OciSession &) = delete;
  OciSession &operator=(const OciSession &) = delete;

  // Each call allocates a new statement from the environment; its result is still checked with
  // EXPECT, so a failure returns null rather than aborting the test.
  OCIStmt *stmt()
  {
    OCIStmt *st = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
    return st;
  }
  sword prepare(OCIStmt *st, const std::string &sql)
  {
    return OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(sql.data()),
                          static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
  }
  // Executes on the session's service context; with the default of 0 iterations, the mode decides
  // what happens.
  sword exec(OCIStmt *st, ub4 iters = 0, ub4 mode = OCI_DEFAULT)
  {
    return OCIStmtExecute(svc, st, err, iters, 0, nullptr, nullptr, mode);
  }
  // Both read the error handle's last recorded code and text directly from its fields.
  sb4 code() const { return err->err_code; }
  std::string text() const { return err->err_message; }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
};

// The dictionary's answer on a called procedure's arguments: one OUT
// argument.
inline void out_argument(ScriptedServer &srv)
{
  // Makes the scripted server answer queries that match this pattern with one IN_OUT column and a
  // single row, OUT.
  srv.on("SELECT in_out FROM all_arguments*")
      .columns({{"IN_OUT", MYSQL_TYPE_VAR_STRING}})
      .rows({{"OUT"}});
}

}  // namespace dvdouble

#endif
