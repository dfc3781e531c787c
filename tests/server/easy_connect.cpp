// Easy connect with its optional leading "//" ("//host:port/service")
// through every way in: OCIServerAttach with OCISessionBegin, OCILogon,
// OCILogon2, the connection pool, the session pool and the XA open
// string; each connection then runs a query on the road it was opened on.
#include <stdlib.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_handle.h"
#include "testdb.h"
#include "xa.h"

namespace {

using exec_test::Road;

// Checks that an easy-connect link starting with "//" gives a working connection through each of
// six ways of logging on, once per protocol road. SetUp builds the link from the test database
// settings and opens the environment. Each entry of a table of open/close lambdas is then opened
// with the road's environment variable set, checked for its road, made to run SELECT 7 FROM DUAL
// through seven(), and closed. The lambdas capture the test body's handles and pool names by
// reference, so each close works on what its own open stored.
const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }

// Parameterized by Road, so every test here runs once on each road.
class EasyConnect : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    const auto &db = dvtest::TestDb::get();
    user = db.user;
    pass = db.password;
    // For host db1, port 3306 and database test this gives "//db1:3306/test".
    link = "//" + db.host + ":" + std::to_string(db.port) + "/" + db.db;
  }
  void TearDown() override
  {
    // Cleared here as well so a road's setting never carries over into a later test.
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }
  // On failure a non-fatal failure is recorded and null is returned, so the test goes on.
  void *alloc(ub4 type)
  {
    void *h = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, &h, type, 0, nullptr), OCI_SUCCESS);
    return h;
  }
  // SELECT 7 FROM DUAL through a statement of the context.
  int seven(OCISvcCtx *svc)
  {
    auto *st = static_cast<OCIStmt *>(alloc(OCI_HTYPE_STMT));
    const std::string sql = "SELECT 7 FROM DUAL";
    int v = 0;
    OCIDefine *def = nullptr;
    EXPECT_EQ(OCIStmtPrepare(st, err, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    // Binds column 1 to v as a native int; if the execute fails v stays 0 and the caller's
    // comparison with 7 fails.
    EXPECT_EQ(OCIDefineByPos(st, &def, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    // One iteration on a query fetches the first row during the execute, so v is filled without an
    // OCIStmtFetch.
    EXPECT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    return v;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  std::string user, pass, link;
};

TEST_P(EasyConnect, LeadingSlashesAreAcceptedEverywhere)
{
  const Road road = GetParam();
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  OCICPool *cpool = nullptr;
  OCISPool *spool = nullptr;
  OraText *pool_name = nullptr;
  sb4 cpool_name_len = 0;
  ub4 spool_name_len = 0;
  std::string xa_open;
  // One way of connecting: open fills the service context, and close undoes that open and returns
  // its status.
  struct Way {
    const char *name;
    std::function<sword(OCISvcCtx **)> open;
    std::function<sword(OCISvcCtx *)> close;
  };
  const Way ways[] = {
      {"OCIServerAttach",
       [&](OCISvcCtx **svc) {
         *svc = static_cast<OCISvcCtx *>(alloc(OCI_HTYPE_SVCCTX));
         srv = static_cast<OCIServer *>(alloc(OCI_HTYPE_SERVER));
         usr = static_cast<OCISession *>(alloc(OCI_HTYPE_SESSION));
         // Here the link itself is the server name that is attached.
         sword rc = OCIServerAttach(srv, err, T(link), (sb4)link.size(), OCI_DEFAULT);
         if (rc != OCI_SUCCESS)
           return rc;
         // The status of these attribute sets is not checked; a bad server or credentials shows up
         // as a failing OCISessionBegin.
         OCIAttrSet(*svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err);
         OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)user.data(), (ub4)user.size(),
                    OCI_ATTR_USERNAME, err);
         OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)pass.data(), (ub4)pass.size(),
                    OCI_ATTR_PASSWORD, err);
         return OCISessionBegin(*svc, err, usr, OCI_CRED_RDBMS, OCI_DEFAULT);
       },
       [&](OCISvcCtx *svc) {
         // Detach runs only after a successful session end, but all three handles are freed either
         // way.
         sword rc = OCISessionEnd(svc, err, usr, OCI_DEFAULT);
         if (rc == OCI_SUCCESS)
           rc = OCIServerDetach(srv, err, OCI_DEFAULT);
         OCIHandleFree(usr, OCI_HTYPE_SESSION);
         OCIHandleFree(srv, OCI_HTYPE_SERVER);
         OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
         return rc;
       }},
      {"OCILogon",
       [&](OCISvcCtx **svc) {
         return OCILogon(env, err, svc, T(user), (ub4)user.size(), T(pass), (ub4)pass.size(),
                         T(link), (ub4)link.size());
       },
       [&](OCISvcCtx *svc) { return OCILogoff(svc, err); }},
      {"OCILogon2",
       [&](OCISvcCtx **svc) {
         return OCILogon2(env, err, svc, T(user), (ub4)user.size(), T(pass), (ub4)pass.size(),
                          T(link), (ub4)link.size(), OCI_DEFAULT);
       },
       [&](OCISvcCtx *svc) { return OCILogoff(svc, err); }},
      {"ConnectionPool",
       [&](OCISvcCtx **svc) {
         cpool = static_cast<OCICPool *>(alloc(OCI_HTYPE_CPOOL));
         // Pool sizes are min 1, max 2, increment 1. The link goes only to the pool; OCILogon2
         // with OCI_LOGON2_CPOOL then connects using the pool name the call wrote.
         sword rc = OCIConnectionPoolCreate(env, err, cpool, &pool_name, &cpool_name_len, T(link),
                                            (sb4)link.size(), 1, 2, 1, T(user), (sb4)user.size(),
                                            T(pass), (sb4)pass.size(), OCI_DEFAULT);
         if (rc != OCI_SUCCESS)
           return rc;
         return OCILogon2(env, err, svc, T(user), (ub4)user.size(), T(pass), (ub4)pass.size(),
                          pool_name, (ub4)cpool_name_len, OCI_LOGON2_CPOOL);
       },
       [&](OCISvcCtx *svc) {
         sword rc = OCILogoff(svc, err);
         if (rc == OCI_SUCCESS)
           rc = OCIConnectionPoolDestroy(cpool, err, OCI_DEFAULT);
         return rc;
       }},
      {"SessionPool",
       [&](OCISvcCtx **svc) {
         spool = static_cast<OCISPool *>(alloc(OCI_HTYPE_SPOOL));
         // Pool sizes are min 0, max 2, increment 1. OCISessionGet passes no credentials and uses
         // the pool name as its connect string, so the session's user and database come from the
         // pool.
         sword rc = OCISessionPoolCreate(env, err, spool, &pool_name, &spool_name_len, T(link),
                                         (ub4)link.size(), 0, 2, 1, (OraText *)T(user),
                                         (ub4)user.size(), (OraText *)T(pass), (ub4)pass.size(),
                                         OCI_DEFAULT);
         if (rc != OCI_SUCCESS)
           return rc;
         return OCISessionGet(env, err, svc, nullptr, pool_name, spool_name_len, nullptr, 0,
                              nullptr, nullptr, nullptr, OCI_SESSGET_SPOOL);
       },
       [&](OCISvcCtx *svc) {
         sword rc = OCISessionRelease(svc, err, nullptr, 0, OCI_DEFAULT);
         if (rc == OCI_SUCCESS)
           rc = OCISessionPoolDestroy(spool, err, OCI_DEFAULT);
         return rc;
       }},
      {"XaOpenString",
       [&](OCISvcCtx **svc) {
         // The link is carried in the SqlNet field, and DB=EasyDb is the name that xaoSvcCtx looks
         // up afterwards.
         xa_open = "ORACLE_XA+Acc=P/" + user + "/" + pass + "+SqlNet=" + link +
                   "+DB=EasyDb+SesTm=30";
         if (xaosw.xa_open_entry(&xa_open[0], 1, TMNOFLAGS) != XA_OK)
           return (sword)OCI_ERROR;
         *svc = xaoSvcCtx((text *)"EasyDb");
         return *svc != nullptr ? (sword)OCI_SUCCESS : (sword)OCI_ERROR;
       },
       [&](OCISvcCtx *) {
         // The service context is not used; closing resource manager 1 ends the connection opened
         // by xa_open_entry.
         return xaosw.xa_close_entry(nullptr, 1, TMNOFLAGS) == XA_OK ? (sword)OCI_SUCCESS
                                                                    : (sword)OCI_ERROR;
       }},
  };
  for (const Way &w : ways) {
    SCOPED_TRACE(w.name);
    // The variable is set only while open runs, because the road is chosen when the connection is
    // made; the check after open confirms which road was taken.
    if (road == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    OCISvcCtx *svc = nullptr;
    sword rc = w.open(&svc);
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
    // A context whose mysql is null exists but has no connection, so there is nothing to query.
    if (rc != OCI_SUCCESS || svc == nullptr || svc->mysql == nullptr) {
      ADD_FAILURE() << "no connection";
      continue;  // the next way still runs; the environment frees what is left
    }
    // Expects 1 on the PrepareExecute road and 0 on the plain one.
    EXPECT_EQ(get_use_prepare_execute(svc->mysql), road == Road::PrepareExecute ? 1 : 0);
    EXPECT_EQ(seven(svc), 7);
    EXPECT_EQ(w.close(svc), OCI_SUCCESS) << err->err_message;
  }
}

// Instantiates the suite for both roads, with road_name giving each instance its name.
INSTANTIATE_TEST_SUITE_P(Roads, EasyConnect, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
