// A pooled session whose connection the pool closes lets go of the server
// statements its statement cache kept prepared, on both protocol roads:
// the server's count of prepared statements (read from another connection)
// falls back by as many as the cache held.  Connection-pool release and
// session-pool destroy, the two ways a pool closes a connection it handed
// out.  The count is the server's for all connections (tests run side by
// side), so the cache holds many statements and the fall is waited for.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_svc_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;

constexpr int kCached = 15;  // statements the pooled session's cache keeps (it holds 20)

const OraText *T(const std::string &s)
{
  return reinterpret_cast<const OraText *>(s.c_str());
}

class PoolClose : public ::testing::TestWithParam<Road>
{
protected:
  PoolClose() : ses(GetParam())
  {
    const auto &db = dvtest::TestDb::get();
    link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
    user = db.user;
    pass = db.password;
    if (GetParam() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  }
  ~PoolClose() override { unsetenv("DVCLNT_PREPARE_EXECUTE"); }

  long prepared_on_server()
  {
    // SHOW STATUS gives (name, value): the value is the second column.
    MYSQL_RES *r = nullptr;
    long n = -1;
    if (mysql_query(ses.svc->mysql, "SHOW GLOBAL STATUS LIKE 'Prepared_stmt_count'") == 0 &&
        (r = mysql_store_result(ses.svc->mysql)) != nullptr) {
      if (MYSQL_ROW row = mysql_fetch_row(r))
        n = row[1] ? atol(row[1]) : -1;
      mysql_free_result(r);
    }
    EXPECT_GE(n, 0) << mysql_error(ses.svc->mysql);
    return n;
  }

  // Prepares and runs kCached distinct queries on svc through its cache,
  // each given back to the cache.
  void fill_cache(OCISvcCtx *svc)
  {
    svc->use_stmt_cache = 1;
    for (int i = 0; i < kCached; ++i) {
      const std::string q = "SELECT " + std::to_string(i) + " FROM DUAL";
      OCIStmt *s = nullptr;
      ASSERT_EQ(OCIStmtPrepare2(svc, &s, ses.err, T(q), (ub4)q.size(), nullptr, 0, OCI_NTV_SYNTAX,
                                OCI_DEFAULT),
                OCI_SUCCESS)
          << ses.text();
      ASSERT_EQ(OCIStmtExecute(svc, s, ses.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
          << q << ": " << ses.text();
      ASSERT_EQ(OCIStmtRelease(s, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
    }
  }

  // Waits (up to ten seconds) until the server's count is at most `at_most`.
  bool falls_to(long at_most)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (prepared_on_server() > at_most) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  Session ses;
  std::string link, user, pass;
};

TEST_P(PoolClose, ConnectionPoolReleaseClosesTheCachedStatements)
{
  OCICPool *pool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(ses.env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr),
            OCI_SUCCESS);
  OraText *name = nullptr;
  sb4 name_len = 0;
  ASSERT_EQ(OCIConnectionPoolCreate(ses.env, ses.err, pool, &name, &name_len, T(link),
                                    (sb4)link.size(), 1, 2, 1, T(user), (sb4)user.size(),
                                    T(pass), (sb4)pass.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << ses.text();
  OCIAuthInfo *auth = nullptr;
  ASSERT_EQ(OCIHandleAlloc(ses.env, reinterpret_cast<void **>(&auth), OCI_HTYPE_AUTHINFO, 0,
                           nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, (void *)user.c_str(), (ub4)user.size(),
                       OCI_ATTR_USERNAME, ses.err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, (void *)pass.c_str(), (ub4)pass.size(),
                       OCI_ATTR_PASSWORD, ses.err),
            OCI_SUCCESS);
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(OCISessionGet(ses.env, ses.err, &svc, auth, name, (ub4)name_len, nullptr, 0, nullptr,
                          nullptr, nullptr, OCI_SESSGET_CPOOL),
            OCI_SUCCESS)
      << ses.text();
  ASSERT_NO_FATAL_FAILURE(fill_cache(svc));
  const long held = prepared_on_server();
  ASSERT_GE(held, kCached);
  ASSERT_EQ(OCISessionRelease(svc, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
  EXPECT_TRUE(falls_to(held - kCached)) << "server still counts " << prepared_on_server()
                                         << " prepared statements (" << held << " before)";
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, ses.err, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(OCIHandleFree(auth, OCI_HTYPE_AUTHINFO), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_CPOOL), OCI_SUCCESS);
}

TEST_P(PoolClose, SessionPoolDestroyClosesTheCachedStatements)
{
  OCISPool *pool = nullptr;
  ASSERT_EQ(OCIHandleAlloc(ses.env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
            OCI_SUCCESS);
  OraText *name = nullptr;
  ub4 name_len = 0;
  ASSERT_EQ(OCISessionPoolCreate(ses.env, ses.err, pool, &name, &name_len, T(link),
                                 (ub4)link.size(), 0, 1, 1, (OraText *)T(user), (ub4)user.size(),
                                 (OraText *)T(pass), (ub4)pass.size(), OCI_SPC_STMTCACHE),
            OCI_SUCCESS)
      << ses.text();
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(OCISessionGet(ses.env, ses.err, &svc, nullptr, name, name_len, nullptr, 0, nullptr,
                          nullptr, nullptr, OCI_SESSGET_SPOOL),
            OCI_SUCCESS)
      << ses.text();
  ASSERT_NO_FATAL_FAILURE(fill_cache(svc));
  const long held = prepared_on_server();
  ASSERT_GE(held, kCached);
  ASSERT_EQ(OCISessionRelease(svc, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
  ASSERT_EQ(OCISessionPoolDestroy(pool, ses.err, OCI_DEFAULT), OCI_SUCCESS) << ses.text();
  EXPECT_TRUE(falls_to(held - kCached)) << "server still counts " << prepared_on_server()
                                         << " prepared statements (" << held << " before)";
  EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Roads, PoolClose, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
