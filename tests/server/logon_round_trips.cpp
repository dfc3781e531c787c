// What a logon sends to the server after the handshake: the session's
// settings in one statement, the character set in the handshake itself, on
// both protocol roads and for both logon forms (OCILogon2, and
// OCIServerAttach with OCISessionBegin).
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "session_status.h"

namespace {

using exec_test::Road;
using exec_test::Session;

using dvtest::first_value;
using dvtest::session_status;

class LogonTrips : public ::testing::TestWithParam<Road>
{
};

TEST_P(LogonTrips, OneStatementAfterTheHandshake)
{
  Session ses(GetParam());
  ASSERT_NE(ses.svc, nullptr);
  MYSQL *m = ses.svc->mysql;
  // Questions: the statements the session ran, the reading query included.
  EXPECT_EQ(session_status(m, "Questions"), 2);
  EXPECT_EQ(session_status(m, "Com_set_option"), 1);
  // The session is what the OCI caller expects all the same.
  EXPECT_EQ(first_value(m, "SELECT @@character_set_client"), "utf8mb4");
  EXPECT_EQ(first_value(m, "SELECT @@character_set_results"), "utf8mb4");
  EXPECT_EQ(first_value(m, "SELECT @@tx_isolation"), "READ-COMMITTED");
  EXPECT_NE(first_value(m, "SELECT @@sql_mode").find("ORACLE"), std::string::npos);
  EXPECT_EQ(ses.env->charset_type, OCI_CHARSET_UTF8);

  // The same by OCIServerAttach and OCISessionBegin on new handles.
  const auto &db = dvtest::TestDb::get();
  const std::string link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&usr, OCI_HTYPE_SESSION, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db.user.c_str(), (ub4)db.user.size(),
                       OCI_ATTR_USERNAME, ses.err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db.password.c_str(),
                       (ub4)db.password.size(), OCI_ATTR_PASSWORD, ses.err),
            OCI_SUCCESS);
  if (GetParam() == Road::PrepareExecute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  ASSERT_EQ(OCIServerAttach(srv, ses.err, reinterpret_cast<const OraText *>(link.c_str()),
                            (sb4)link.size(), OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, ses.err), OCI_SUCCESS);
  ASSERT_EQ(OCISessionBegin(svc, ses.err, usr, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  unsetenv("DVCLNT_PREPARE_EXECUTE");
  EXPECT_EQ(session_status(svc->mysql, "Questions"), 2);
  EXPECT_EQ(first_value(svc->mysql, "SELECT @@character_set_connection"), "utf8mb4");
  ASSERT_EQ(OCISessionEnd(svc, ses.err, usr, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIServerDetach(srv, ses.err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(usr, OCI_HTYPE_SESSION), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(srv, OCI_HTYPE_SERVER), OCI_SUCCESS);
}

// A character set other than the handshake's is set after the connect.
TEST_P(LogonTrips, OtherCharacterSetIsSetByAStatement)
{
  setenv("NLS_LANG", "AMERICAN_AMERICA.ZHS16GBK", 1);
  Session ses(GetParam());
  unsetenv("NLS_LANG");
  ASSERT_NE(ses.svc, nullptr);
  EXPECT_EQ(first_value(ses.svc->mysql, "SELECT @@character_set_client"), "gbk");
  EXPECT_EQ(ses.env->charset_type, OCI_CHARSET_GBK);
}

INSTANTIATE_TEST_SUITE_P(Roads, LogonTrips, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
