// The set-up the OCI tests share: a threaded environment with an error
// handle, kept away from the machine's tnsnames.ora files, and a service
// context logged on to the throwaway test server as the test user. The
// protocol road is the caller's: DVCLNT_PREPARE_EXECUTE as set at logon.
//
// open_env asserts: call it under ASSERT_NO_FATAL_FAILURE where the set-up
// must stop when it fails.
#ifndef DVCI_TESTS_TEST_SESSION_H
#define DVCI_TESTS_TEST_SESSION_H

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_svc_handle.h"
#include "testdb.h"

namespace dvtest {

// No tnsnames.ora of the machine takes part: TNS_ADMIN and ORACLE_HOME
// unset, and the library's own TNS file one that does not exist.
inline void no_tns_files()
{
  unsetenv("TNS_ADMIN");
  unsetenv("ORACLE_HOME");
  setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
}

// A threaded environment in *env and an error handle of it in *err.
inline void open_env(OCIEnv **env, OCIError **err)
{
  ASSERT_EQ(OCIEnvCreate(env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIHandleAlloc(*env, reinterpret_cast<void **>(err), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
}

// The test server as a connect string: host:port/database.
inline std::string test_server_link()
{
  const TestDb &db = TestDb::get();
  return db.host + ":" + std::to_string(db.port) + "/" + db.db;
}

// OCILogon of *svc to the test server as the test user.
inline sword logon_test_user(OCIEnv *env, OCIError *err, OCISvcCtx **svc)
{
  const TestDb &db = TestDb::get();
  const std::string link = test_server_link();
  return OCILogon(env, err, svc, reinterpret_cast<const OraText *>(db.user.data()),
                  static_cast<ub4>(db.user.size()),
                  reinterpret_cast<const OraText *>(db.password.data()),
                  static_cast<ub4>(db.password.size()),
                  reinterpret_cast<const OraText *>(link.data()), static_cast<ub4>(link.size()));
}

// The tear-down of a set-up that may have stopped half way: logs svc off
// when it was logged on, then frees the environment when it was created.
inline void close_session(OCIEnv *env, OCIError *err, OCISvcCtx *svc)
{
  if (svc != nullptr) {
    EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
  }
  if (env != nullptr) {
    EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  }
}

}  // namespace dvtest

#endif
