// A logon without a user name or a password is refused on every road
// (OCILogon, OCILogon2, OCISessionBegin, both pools, the XA open string)
// with 01017 / 01005, before anything is sent: the roads that need no
// server point at a listener that counts connections, and none arrives.
// The client library itself never logs on without a user name.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_svc_handle.h"
#include "silent_listener.h"
#include "spool_get.h"
#include "testdb.h"
#include "xa.h"

namespace {

// Turns a string into the OraText pointer the OCI calls take; the pointer lives only as long as
// the string, so every use passes T(...) inside the same full expression as the call that reads
// it.
const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }

class LogonRefusals : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Set before the environment is created and cleared again in TearDown, so no other test sees
    // this tnsnames path.
    setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    // Every connect string in the first two tests names the listener, so any connection that gets
    // out shows up in listener.accepted().
    link = listener.address() + "/db";
  }
  void TearDown() override
  {
    // The handles the tests allocate and never free themselves, such as those made in
    // session_begin and cpool_create, go with the environment here.
    OCIHandleFree(env, OCI_HTYPE_ENV);
    unsetenv("DVCI_TNS_FILE");
  }

  // OCISessionBegin on fresh handles; NULL leaves the attribute unset.
  sword session_begin(const char *user, const char *password)
  {
    OCISvcCtx *svc = nullptr;
    OCIServer *srv = nullptr;
    OCISession *usr = nullptr;
    OCIHandleAlloc(env, reinterpret_cast<void **>(&svc), OCI_HTYPE_SVCCTX, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&srv), OCI_HTYPE_SERVER, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&usr), OCI_HTYPE_SESSION, 0, nullptr);
    // The attach must succeed while the accepted count stays 0 at the end of the test, so the
    // attach itself opens no connection and the refusal has to come from OCISessionBegin.
    EXPECT_EQ(OCIServerAttach(srv, err, T(link), (sb4)link.size(), OCI_DEFAULT), OCI_SUCCESS);
    OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err);
    if (user != nullptr)
      OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)user, (ub4)strlen(user), OCI_ATTR_USERNAME, err);
    if (password != nullptr)
      OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)password, (ub4)strlen(password),
                 OCI_ATTR_PASSWORD, err);
    // Only this status is returned; the attribute sets above are not checked, and a case without
    // attributes relies on them being left unset.
    return OCISessionBegin(svc, err, usr, OCI_CRED_RDBMS, OCI_DEFAULT);
  }

  // OCIConnectionPoolCreate on a fresh pool handle (its check connection
  // goes to the listener).
  sword cpool_create(const char *user, const char *password)
  {
    OCICPool *pool = nullptr;
    OraText *name = nullptr;
    sb4 name_len = 0;
    OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr);
    // Pool of min 1, max 2, increment 1; the lengths come from strlen, and the callers pass empty
    // strings rather than NULL.
    return OCIConnectionPoolCreate(env, err, pool, &name, &name_len, T(link), (sb4)link.size(), 1,
                                   2, 1, T(user), (sb4)strlen(user), T(password),
                                   (sb4)strlen(password), OCI_DEFAULT);
  }

  // Declared before the environment, so it is listening before SetUp builds the link from its
  // address.
  dvtest::SilentListener listener{dvtest::SilentListener::Mode::Close};
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  std::string link;
};

TEST_F(LogonRefusals, EveryOciRoadRefusesBeforeConnecting)
{
  // Each case pairs a logon with the error number it must set: 1017 when the user name is missing
  // or empty, 1005 when only the password is missing.
  struct Case {
    const char *name;
    std::function<sword()> logon;
    sb4 code;
  };
  OCISvcCtx *svc = nullptr;
  // One context pointer is shared by every OCILogon case; it is never freed, since each case must
  // fail.
  auto logon = [&](const OraText *u, ub4 ul, const OraText *p, ub4 pl) {
    return OCILogon(env, err, &svc, u, ul, p, pl, T(link), (ub4)link.size());
  };
  const std::vector<Case> cases = {
      {"OCILogon empty user", [&] { return logon(T(""), 0, T("pw"), 2); }, 1017},
      {"OCILogon NULL user", [&] { return logon(nullptr, 0, T("pw"), 2); }, 1017},
      {"OCILogon empty user and password", [&] { return logon(T(""), 0, T(""), 0); }, 1017},
      {"OCILogon user of a NUL", [&] { return logon(T(""), 1, T("pw"), 2); }, 1017},
      {"OCILogon empty password", [&] { return logon(T("scott"), 5, T(""), 0); }, 1005},
      {"OCILogon NULL password", [&] { return logon(T("scott"), 5, nullptr, 0); }, 1005},
      {"OCILogon2 without user",
       [&] {
         return OCILogon2(env, err, &svc, nullptr, 0, T("pw"), 2, T(link), (ub4)link.size(),
                          OCI_DEFAULT);
       },
       1017},
      {"OCILogon2 statement cache without password",
       [&] {
         return OCILogon2(env, err, &svc, T("scott"), 5, nullptr, 0, T(link), (ub4)link.size(),
                          OCI_LOGON2_STMTCACHE);
       },
       1005},
      {"OCISessionBegin without attributes", [&] { return session_begin(nullptr, nullptr); },
       1017},
      {"OCISessionBegin without password", [&] { return session_begin("scott", nullptr); }, 1005},
      {"OCISessionBegin empty user", [&] { return session_begin("", "pw"); }, 1017},
      {"session pool without user", [&] { return dvtest::spool_get(env, err, link, "", "pw"); },
       1017},
      {"session pool without password",
       [&] { return dvtest::spool_get(env, err, link, "scott", ""); }, 1005},
      {"connection pool without user", [&] { return cpool_create("", "pw"); }, 1017},
      {"connection pool without password", [&] { return cpool_create("scott", ""); }, 1005},
  };
  // Example: "OCILogon user of a NUL" passes length 1 over "", so the user is a single NUL byte,
  // which still counts as no user and gives 1017.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each call, so a refusal that sets no error number reads as 0 instead of the
    // previous case's code.
    err->err_code = 0;
    EXPECT_EQ(c.logon(), OCI_ERROR);
    EXPECT_EQ(err->err_code, c.code) << err->err_message;
  }
  // Checked once after all 15 cases: one connection from any of them fails the test.
  EXPECT_EQ(listener.accepted(), 0) << "a refused logon reached the network";
}

TEST_F(LogonRefusals, XaOpenStringWithoutCredentialsOpensNothing)
{
  const std::string net = "+SqlNet=" + link;
  // Every string ends with the same SqlNet clause and differs only in Acc: absent, empty, P alone,
  // P with both parts empty, a user without a password, and a password without a user.
  const std::vector<std::string> opens = {
      "ORACLE_XA" + net,       "ORACLE_XA+Acc=" + net,       "ORACLE_XA+Acc=P" + net,
      "ORACLE_XA+Acc=P//" + net, "ORACLE_XA+Acc=P/scott" + net, "ORACLE_XA+Acc=P//pw" + net,
  };
  for (const std::string &o : opens) {
    SCOPED_TRACE(o);
    // A mutable copy, since xa_open_entry takes a char pointer, while o stays intact for the
    // trace.
    std::string s = o;
    EXPECT_EQ(xaosw.xa_open_entry(&s[0], 1, TMNOFLAGS), XAER_RMERR);
  }
  EXPECT_EQ(listener.accepted(), 0) << "a refused open reached the network";
}

// The connection pool checks its credentials with a connection of its own
// at creation: on the real server, its logons without a user name are
// refused the same way, and so is the client library's own connect.
TEST_F(LogonRefusals, ConnectionPoolAndClientLibraryOnTheServer)
{
  const auto &db = dvtest::TestDb::get();
  // Host, port and database of the real test server, not the counting listener.
  const std::string server = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  OCICPool *pool = nullptr;
  OraText *name = nullptr;
  sb4 name_len = 0;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_CPOOL, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIConnectionPoolCreate(env, err, pool, &name, &name_len, T(server),
                                    (sb4)server.size(), 1, 2, 1, T(db.user), (sb4)db.user.size(),
                                    T(db.password), (sb4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  OCISvcCtx *svc = nullptr;
  // The pool itself holds valid credentials, yet a logon through it with an empty user is still
  // refused with 1017.
  EXPECT_EQ(OCILogon2(env, err, &svc, T(""), 0, T(db.password), (ub4)db.password.size(), name,
                      (ub4)name_len, OCI_LOGON2_CPOOL),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 1017) << err->err_message;
  EXPECT_EQ(OCILogon2(env, err, &svc, T(db.user), (ub4)db.user.size(), T(""), 0, name,
                      (ub4)name_len, OCI_LOGON2_CPOOL),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 1005) << err->err_message;
  // The valid logon through the same pool name shows that the two refusals above came from the
  // credentials, not from the pool.
  ASSERT_EQ(OCILogon2(env, err, &svc, T(db.user), (ub4)db.user.size(), T(db.password),
                      (ub4)db.password.size(), name, (ub4)name_len, OCI_LOGON2_CPOOL),
            OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
  // The pool handle itself is left for TearDown's environment free.
  EXPECT_EQ(OCIConnectionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS);

  // A pool whose own user name is empty is refused at creation.
  OCICPool *anon = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&anon), OCI_HTYPE_CPOOL, 0, nullptr),
            OCI_SUCCESS);
  // With both the user and the password empty, the code is 1017: the missing user is reported
  // ahead of the missing password, as in the OCILogon case with both empty.
  EXPECT_EQ(OCIConnectionPoolCreate(env, err, anon, &name, &name_len, T(server),
                                    (sb4)server.size(), 1, 2, 1, T(""), 0, T(""), 0, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 1017) << err->err_message;

  // Straight through the client library with an empty and a NULL user; a null return from
  // mysql_real_connect means failure, and 1045 is the client library's access-denied error number.
  for (const char *user : {"", static_cast<const char *>(nullptr)}) {
    MYSQL *m = mysql_init(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mysql_real_connect(m, db.host.c_str(), user, "", db.db.c_str(), db.port, nullptr, 0),
              nullptr);
    EXPECT_EQ(mysql_errno(m), 1045u) << mysql_error(m);
    mysql_close(m);
  }
}

}  // namespace
