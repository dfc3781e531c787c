// A fixture for calls that need handles but no server: a threaded
// environment kept away from the machine's TNS files, an error handle and
// a service context that never connects; code() and text() read the error
// record.  A test that needs more handles allocates them in its own SetUp
// after this one's.
#ifndef DVCI_TESTS_OFFLINE_HANDLES_H
#define DVCI_TESTS_OFFLINE_HANDLES_H

#include <string>

#include <gtest/gtest.h>

#include "error_text.h"
#include "oci.h"
#include "test_session.h"

namespace dvtest {

class OfflineHandles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    no_tns_files();
    ASSERT_NO_FATAL_FAILURE(open_env(&env, &err));
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
  }
  void TearDown() override
  {
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), 0);
    }
  }

  sb4 code() { return error_code(err); }
  std::string text() { return error_text(err); }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
};

}  // namespace dvtest

#endif
