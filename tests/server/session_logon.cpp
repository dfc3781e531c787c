// Attach, session begin and end, logon and logoff against the real server:
// the ways to name the database, refused credentials, the connection
// character set, session settings, the query timeout, the attributes that
// need a connection, and what is left open after a failure.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_env.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "refused_port.h"
#include "testdb.h"

namespace {

namespace fs = std::filesystem;

using dvtest::refused_port;

// Builds one TCP ADDRESS clause on the test host. It is used both for the live server port and for
// refused_port(), so a description can hold an address that never answers.
std::string address(unsigned int port)
{
  const auto &db = dvtest::TestDb::get();
  return "(ADDRESS=(PROTOCOL=TCP)(HOST=" + db.host + ")(PORT=" + std::to_string(port) + "))";
}

// A description of the test server; `extra` goes into the description,
// `data` into its connect data.
std::string description(const std::string &extra = "", const std::string &data = "",
                        const std::string &addresses = "")
{
  // With `addresses` empty, the live port's address is used. For example, description("(DVLB=ON)")
  // gives
  // "(DESCRIPTION=(DVLB=ON)(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=p))(CONNECT_DATA=(SERVICE_NAME=db)))",
  // and `data` lands just after SERVICE_NAME.
  const auto &db = dvtest::TestDb::get();
  return "(DESCRIPTION=" + extra + (addresses.empty() ? address(db.port) : addresses) +
         "(CONNECT_DATA=(SERVICE_NAME=" + db.db + ")" + data + "))";
}

// Each test gets a fresh temporary directory holding its own tnsnames.ora, named through
// DVCI_TNS_FILE. The handles are made per test by make_handles, and TearDown frees only the
// environment handle.
class Session : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and dir_ is
    // read only after the call.
    char templ[] = "/tmp/dvci_session_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    tns_file_ = dir_ + "/tnsnames.ora";
    // These are cleared before any handle exists so the host's settings cannot steer name
    // resolution or the character set. Tests that need NLS_LANG set it themselves.
    unsetenv("TNS_ADMIN");
    unsetenv("ORACLE_HOME");
    unsetenv("NLS_LANG");
    // The trailing 1 overwrites any value a previous test left.
    setenv("DVCI_TNS_FILE", tns_file_.c_str(), 1);
  }
  void TearDown() override
  {
    // env_ stays null when a test stopped before make_handles, for instance on a failed ASSERT.
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
    unsetenv("NLS_LANG");
    unsetenv("DVCI_TNS_FILE");
    // Uses the error_code overload so a failed removal cannot throw during teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Truncates and rewrites the file. The temporary stream closes at the end of the statement, so
  // the text is on disk before the next attach or begin reads it.
  void write_tns(const std::string &text) { std::ofstream(tns_file_) << text; }

  // The environment (read after the TNS file is written: it takes the
  // system-variables entry), an error handle, a service context, a server
  // and a session with the test credentials.
  void make_handles(ub2 charset = 0)
  {
    // Charset 0 selects OCIEnvCreate. Any other id goes to OCIEnvNlsCreate as both the character
    // set and the national character set.
    if (charset == 0) {
      ASSERT_EQ(OCIEnvCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    } else {
      ASSERT_EQ(OCIEnvNlsCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                charset, charset),
                0);
    }
    ASSERT_EQ(OCIHandleAlloc(env_, (void **)&err_, OCI_HTYPE_ERROR, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env_, (void **)&svc_, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env_, (void **)&srv_, OCI_HTYPE_SERVER, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env_, (void **)&usr_, OCI_HTYPE_SESSION, 0, nullptr), 0);
    // The server is linked to the service context before any attach, so begin() reaches the server
    // through svc_. The session handle is passed to OCISessionBegin directly instead.
    ASSERT_EQ(OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, srv_, 0, OCI_ATTR_SERVER, err_), 0);
    // Sets the good password. The refusal tests replace it afterwards with set_credentials.
    set_credentials(dvtest::TestDb::get().password);
  }

  void set_credentials(const std::string &password)
  {
    const auto &db = dvtest::TestDb::get();
    // Lengths are passed explicitly, so the texts need no terminator.
    ASSERT_EQ(OCIAttrSet(usr_, OCI_HTYPE_SESSION, (void *)db.user.data(), (ub4)db.user.size(),
                         OCI_ATTR_USERNAME, err_),
              0);
    ASSERT_EQ(OCIAttrSet(usr_, OCI_HTYPE_SESSION, (void *)password.data(), (ub4)password.size(),
                         OCI_ATTR_PASSWORD, err_),
              0);
  }

  // The status is returned rather than asserted. Attach itself succeeds for a refused port or a
  // non-numeric port; those failures only show at begin.
  sword attach(const std::string &name)
  {
    return OCIServerAttach(srv_, err_, (const OraText *)name.data(), (sb4)name.size(), OCI_DEFAULT);
  }

  sword begin(ub4 mode = OCI_DEFAULT)
  {
    // Always uses database credentials; only the mode varies between tests.
    return OCISessionBegin(svc_, err_, usr_, OCI_CRED_RDBMS, mode);
  }

  std::string error_text() { return dvtest::error_text(err_); }
  sb4 error_code() { return dvtest::error_code(err_); }

  // The first column of the first row of a query on the context's connection.
  std::string query(OCISvcCtx *svc, const std::string &sql)
  {
    // Queries the MySQL connection inside the context directly, bypassing OCI statements. A null
    // connection or a failed query records a failure and yields "", which is distinct from
    // "<null>".
    if (svc->mysql == nullptr || mysql_query(svc->mysql, sql.c_str()) != 0) {
      ADD_FAILURE() << sql << ": " << (svc->mysql ? mysql_error(svc->mysql) : "not connected");
      return "";
    }
    MYSQL_RES *res = mysql_store_result(svc->mysql);
    // "<null>" covers three cases: no result set, no row, and a NULL first column.
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    std::string v = row && row[0] ? row[0] : "<null>";
    mysql_free_result(res);
    return v;
  }
  std::string query(const std::string &sql) { return query(svc_, sql); }

  // Whether a server session of this id is still there.
  bool session_alive(unsigned long id)
  {
    // information_schema.processlist holds one row per live server thread, so a count of "1" means
    // the thread id from mysql_thread_id is still connected.
    return query("SELECT COUNT(*) FROM information_schema.processlist WHERE id = " +
                 std::to_string(id)) == "1";
  }

  std::string dir_, tns_file_;
  // The environment is the only handle TearDown frees.
  OCIEnv *env_ = nullptr;
  OCIError *err_ = nullptr;
  OCISvcCtx *svc_ = nullptr;
  OCIServer *srv_ = nullptr;
  OCISession *usr_ = nullptr;
};

/* ---- naming the database ---- */

struct NameCase {
  const char *label;
  // An empty text is still written, so no entry from an earlier test can be found.
  std::string tns;   // the TNS file's text
  std::string name;  // given to OCIServerAttach
  // The flag values the server handle is expected to hold after attach.
  bool use_tns;
  bool use_dvlb;
};

// Parameterised by label alone: a NameCase needs TestDb, which can only be read at run time.
class SessionNames : public Session, public ::testing::WithParamInterface<const char *>
{
};

// Built in the test, not at registration: the server's address is known
// only then.
NameCase name_case(const std::string &label)
{
  const auto &db = dvtest::TestDb::get();
  // Easy-connect form, e.g. "h:3306/db", which resolves without any TNS file.
  std::string hostport = db.host + ":" + std::to_string(db.port);
  std::string balanced = "(DVLB=ON)(DVLB_CONNECT_TIMEOUT=5)";
  // The list puts a refused address ahead of the live one under ROTATION. Since the refused port
  // cannot answer, a successful begin has connected through the live one.
  std::string lists = "(ADDRESS_LIST=(DVLB_STRATEGY=ROTATION)" + address(refused_port()) +
                      address(db.port) + ")";
  // host_port_service is the only case that bypasses TNS. The inline description is parsed as TNS
  // even though the file is empty, so it expects use_tns true.
  const NameCase cases[] = {
      {"host_port_service", "", hostport + "/" + db.db, false, false},
      {"alias", "TESTDB = " + description() + "\n", "TESTDB", true, false},
      {"inline_description", "", description(), true, false},
      {"balanced_alias", "LB = " + description(balanced, "", lists) + "\n", "LB", true, true},
  };
  // An unknown label records a failure and falls back to the first case, so the test never reads
  // past the array.
  for (const NameCase &c : cases)
    if (label == c.label)
      return c;
  ADD_FAILURE() << "no case " << label;
  return cases[0];
}

TEST_P(SessionNames, AttachBeginEndAndLogonConnectToTheService)
{
  NameCase c = name_case(GetParam());
  SCOPED_TRACE(c.label);
  write_tns(c.tns);
  make_handles();
  ASSERT_EQ(attach(c.name), OCI_SUCCESS) << error_text();
  EXPECT_EQ(srv_->use_tns, c.use_tns);
  EXPECT_EQ(srv_->use_dvlb, c.use_dvlb);
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
  EXPECT_EQ(query("SELECT DATABASE()"), dvtest::TestDb::get().db);
  EXPECT_STREQ(err_->client_ip, "127.0.0.1") << "local address kept for lost-connection texts";
  EXPECT_GT(err_->client_port, 0);
  // Ending the session clears the context's connection. Calling query() on svc_ after this would
  // report "not connected".
  EXPECT_EQ(OCISessionEnd(svc_, err_, usr_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(svc_->mysql, nullptr);

  // The one-call form over the same name.
  const auto &db = dvtest::TestDb::get();
  OCISvcCtx *svc = nullptr;
  // OCILogon allocates its own service context from env_, separate from svc_.
  ASSERT_EQ(OCILogon(env_, err_, &svc, (const OraText *)db.user.data(), (ub4)db.user.size(),
                     (const OraText *)db.password.data(), (ub4)db.password.size(),
                     (const OraText *)c.name.data(), (ub4)c.name.size()),
            OCI_SUCCESS)
      << error_text();
  EXPECT_EQ(query(svc, "SELECT 1 FROM DUAL"), "1");
  EXPECT_EQ(OCILogoff(svc, err_), OCI_SUCCESS);
  EXPECT_FALSE(dvoci::handle_is(svc, OCI_HTYPE_SVCCTX)) << "the logoff frees what the logon made";
  // The context freed by the logoff no longer passes the handle check, so a second logoff only
  // reports OCI_INVALID_HANDLE.
  EXPECT_EQ(OCILogoff(svc, err_), OCI_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Names, SessionNames,
                         ::testing::Values("host_port_service", "alias", "inline_description",
                                           "balanced_alias"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           // The label becomes the test name suffix; labels hold only letters and
                           // underscores, as gtest requires.
                           return std::string(i.param);
                         });

TEST_F(Session, TheTnsEntryIsReadAgainAtEverySessionBegin)
{
  const auto &db = dvtest::TestDb::get();
  // The alias first points at the refused port, so attach succeeds but begin fails without leaving
  // a connection.
  write_tns("MOVING = " + description("", "", address(refused_port())) + "\n");
  make_handles();
  ASSERT_EQ(attach("MOVING"), OCI_SUCCESS);
  EXPECT_EQ(begin(), OCI_ERROR);
  EXPECT_EQ(svc_->mysql, nullptr);

  // Only the file changes. The same server handle, attached to the same alias, now resolves to the
  // live port at this begin.
  write_tns("MOVING = " + description() + "\n");
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
  // dblink holds the resolved easy-connect form with an explicit length, e.g. "h:3306/db", so it
  // is read with its length rather than as a C string.
  EXPECT_EQ(std::string(srv_->dblink, srv_->dblink_len),
            db.host + ":" + std::to_string(db.port) + "/" + db.db);

  // The entry gone: the last resolution stays.
  write_tns("");
  // With the entry removed from the file, begin still connects using the resolution stored by the
  // previous begin.
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
}

TEST_F(Session, AnAttachToAPlainAddressAfterABalancedEntryConnectsDirectly)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("LB = " + description("(DVLB=ON)") + "\n");
  make_handles();
  ASSERT_EQ(attach("LB"), OCI_SUCCESS);
  ASSERT_EQ(srv_->use_dvlb, 1);
  // Re-attaching the same server handle with a plain address must clear both flags that the
  // balanced alias set.
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  EXPECT_EQ(srv_->use_tns, 0);
  EXPECT_EQ(srv_->use_dvlb, 0);
  EXPECT_EQ(begin(), OCI_SUCCESS) << error_text();
}

/* ---- credentials ---- */

TEST_F(Session, AWrongPasswordIsRefusedWith1017AndLeavesNothingOpen)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  // Attach checks no credentials, so the wrong password only fails at begin.
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  set_credentials(db.password + "x");
  EXPECT_EQ(begin(), OCI_ERROR);
  EXPECT_EQ(error_code(), 1017);
  EXPECT_EQ(error_text(), std::string(dvci_ora_prefix()) +
                              "-01017: invalid username/password; logon denied");
  // A refused logon keeps no connection on the context.
  EXPECT_EQ(svc_->mysql, nullptr);

  OCISvcCtx *svc = nullptr;
  std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  std::string bad = db.password + "x";
  EXPECT_EQ(OCILogon(env_, err_, &svc, (const OraText *)db.user.data(), (ub4)db.user.size(),
                     (const OraText *)bad.data(), (ub4)bad.size(), (const OraText *)name.data(),
                     (ub4)name.size()),
            OCI_ERROR);
  EXPECT_EQ(error_code(), 1017);
  // A failed OCILogon hands back no context.
  EXPECT_EQ(svc, nullptr);
}

TEST_F(Session, LogonTakesTheCredentialsAndNameWithTheLengthsGiven)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  // Each text followed by more characters and no terminator at its length.
  std::string user = db.user + "EXTRA";
  std::string password = db.password + "EXTRA";
  std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db + "EXTRA";
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(OCILogon(env_, err_, &svc, (const OraText *)user.data(), (ub4)db.user.size(),
                     (const OraText *)password.data(), (ub4)db.password.size(),
                     (const OraText *)name.data(), (ub4)(name.size() - 5)),
            OCI_SUCCESS)
      << error_text();
  EXPECT_EQ(query(svc, "SELECT DATABASE()"), db.db);
  EXPECT_EQ(OCILogoff(svc, err_), OCI_SUCCESS);
}

TEST_F(Session, Logon2ModesAndTheServiceStatus)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  // The calls differ only in the output context and the mode.
  auto logon2 = [&](OCISvcCtx **svc, ub4 mode) {
    return OCILogon2(env_, err_, svc, (const OraText *)db.user.data(), (ub4)db.user.size(),
                     (const OraText *)db.password.data(), (ub4)db.password.size(),
                     (const OraText *)name.data(), (ub4)name.size(), mode);
  };
  OCISvcCtx *plain = nullptr;
  ASSERT_EQ(logon2(&plain, OCI_DEFAULT), OCI_SUCCESS) << error_text();
  // OCI_DEFAULT gives the logon status with no statement cache; OCI_LOGON2_STMTCACHE turns the
  // cache on.
  EXPECT_EQ(plain->status, OCI_SERVICE_LOGON);
  EXPECT_EQ(plain->use_stmt_cache, 0);
  OCISvcCtx *cached = nullptr;
  ASSERT_EQ(logon2(&cached, OCI_LOGON2_STMTCACHE), OCI_SUCCESS) << error_text();
  EXPECT_EQ(cached->use_stmt_cache, 1);

  EXPECT_EQ(OCILogoff(plain, err_), OCI_SUCCESS);
  EXPECT_FALSE(dvoci::handle_is(plain, OCI_HTYPE_SVCCTX));
  EXPECT_EQ(OCILogoff(cached, err_), OCI_SUCCESS);

  OCISvcCtx *none = nullptr;
  // Mode 5 is refused with 24300.
  EXPECT_EQ(logon2(&none, 5), OCI_ERROR);
  EXPECT_EQ(error_code(), 24300);
  // A null user and password with zero lengths are refused with 28179. `none` is checked once
  // after both refusals.
  EXPECT_EQ(OCILogon2(env_, err_, &none, nullptr, 0, nullptr, 0, (const OraText *)name.data(),
                      (ub4)name.size(), OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(error_code(), 28179);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Session, ASecondBeginClosesTheFirstConnection)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  ASSERT_EQ(begin(), OCI_SUCCESS);
  // The server thread id identifies the first connection, so it can be looked up in processlist
  // after it is replaced.
  unsigned long first = mysql_thread_id(svc_->mysql);
  ASSERT_EQ(begin(), OCI_SUCCESS);
  // A second begin on the same context opens a new connection, so the thread id changes.
  EXPECT_NE(mysql_thread_id(svc_->mysql), first);
  // The server may take a moment to drop a closed session.
  bool gone = false;
  // Polls at most 500 × 20 ms, which is 10 s, for the old thread to leave processlist.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !session_alive(first);
    if (!gone)
      usleep(20000);
  }
  EXPECT_TRUE(gone);
}

// The usual reconnect: end the session, free the session and server
// handles, then give the same service context a new server and session.
// Freed handles leave no link behind for the context to follow (run
// under AddressSanitizer).
TEST_F(Session, ReconnectWithNewHandlesOnTheSameContext)
{
  const auto &db = dvtest::TestDb::get();
  const std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(name), OCI_SUCCESS) << error_text();
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
  ASSERT_EQ(OCISessionEnd(svc_, err_, usr_, OCI_DEFAULT), OCI_SUCCESS) << error_text();
  ASSERT_EQ(OCIHandleFree(usr_, OCI_HTYPE_SESSION), OCI_SUCCESS);
  usr_ = nullptr;
  ASSERT_EQ(OCIServerDetach(srv_, err_, OCI_DEFAULT), OCI_SUCCESS) << error_text();
  ASSERT_EQ(OCIHandleFree(srv_, OCI_HTYPE_SERVER), OCI_SUCCESS);
  srv_ = nullptr;
  // The link is preset to a non-null value so the EXPECT proves that OCIAttrGet wrote null rather
  // than leaving it untouched.
  void *link = reinterpret_cast<void *>(1);
  ASSERT_EQ(OCIAttrGet(svc_, OCI_HTYPE_SVCCTX, &link, nullptr, OCI_ATTR_SESSION, err_), 0);
  EXPECT_EQ(link, nullptr);
  ASSERT_EQ(OCIAttrGet(svc_, OCI_HTYPE_SVCCTX, &link, nullptr, OCI_ATTR_SERVER, err_), 0);
  EXPECT_EQ(link, nullptr);

  // The new server is attached before it is linked to the context, and the new session is linked
  // before begin. This is the order the reconnect follows.
  ASSERT_EQ(OCIHandleAlloc(env_, (void **)&srv_, OCI_HTYPE_SERVER, 0, nullptr), 0);
  ASSERT_EQ(attach(name), OCI_SUCCESS) << error_text();
  ASSERT_EQ(OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, srv_, 0, OCI_ATTR_SERVER, err_), 0);
  ASSERT_EQ(OCIHandleAlloc(env_, (void **)&usr_, OCI_HTYPE_SESSION, 0, nullptr), 0);
  set_credentials(db.password);
  ASSERT_EQ(OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, usr_, 0, OCI_ATTR_SESSION, err_), 0);
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
  EXPECT_EQ(query("SELECT 1"), "1");
  // Freeing the context first, the other way round, is just as clean.
  ASSERT_EQ(OCISessionEnd(svc_, err_, usr_, OCI_DEFAULT), OCI_SUCCESS) << error_text();
  // The context is freed before its session and server this time; both handle frees must still
  // succeed.
  ASSERT_EQ(OCIHandleFree(svc_, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  svc_ = nullptr;
  EXPECT_EQ(OCIHandleFree(usr_, OCI_HTYPE_SESSION), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(srv_, OCI_HTYPE_SERVER), OCI_SUCCESS);
}

TEST_F(Session, BeginRefusesMissingHandlesAndServer)
{
  write_tns("");
  make_handles();
  // Only the status is checked here, because the call was given no error handle.
  EXPECT_EQ(OCISessionBegin(svc_, nullptr, usr_, OCI_CRED_RDBMS, 0), OCI_INVALID_HANDLE);
  // A server handle passed in the session position fails the type check; the code 602 and its text
  // are recorded on err_.
  EXPECT_EQ(OCISessionBegin(svc_, err_, (OCISession *)srv_, OCI_CRED_RDBMS, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(error_code(), 602);
  EXPECT_EQ(error_text(), "OCISessionBegin error with OCI_INVALID_HANDLE");

  OCISvcCtx *bare = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env_, (void **)&bare, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
  // `bare` never had a server set, so begin refuses it with 24324.
  EXPECT_EQ(OCISessionBegin(bare, err_, usr_, OCI_CRED_RDBMS, 0), OCI_ERROR);
  EXPECT_EQ(error_text(), std::string(dvci_ora_prefix()) + "-24324: service handle not initialized");

  // A port that is not a number never reaches the network.
  ASSERT_EQ(attach("127.0.0.1:port/x"), OCI_SUCCESS);
  // The attach above accepted the name, and the non-numeric port is refused at begin with 12545.
  EXPECT_EQ(begin(), OCI_ERROR);
  EXPECT_EQ(error_code(), 12545);

  // A null session handle is rejected before anything is ended.
  EXPECT_EQ(OCISessionEnd(svc_, err_, nullptr, 0), OCI_INVALID_HANDLE);
  // svc_ has a server but never began a session in this test.
  EXPECT_EQ(OCILogoff(svc_, err_), OCI_INVALID_HANDLE) << "never connected";
}

/* ---- character set ---- */

struct CharsetCase {
  const char *label;
  // A null pointer leaves NLS_LANG unset; TearDown clears any value that was set.
  const char *nls_lang;  // NULL: unset
  ub2 env_charset;       // 0: OCIEnvCreate
  sword rc;
  // This is null exactly when rc is not OCI_SUCCESS.
  const char *server_charset;  // of the connection, when rc is 0
  // The value env_->charset_type must hold after begin.
  ub2 kind;
};

// Makes gtest print the label instead of the struct's raw bytes in failure messages.
void PrintTo(const CharsetCase &c, std::ostream *os) { *os << c.label; }

class SessionCharsets : public Session, public ::testing::WithParamInterface<CharsetCase>
{
};

TEST_P(SessionCharsets, TheConnectionSpeaksTheChosenSet)
{
  const CharsetCase &c = GetParam();
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  if (c.nls_lang != nullptr)
    setenv("NLS_LANG", c.nls_lang, 1);
  make_handles(c.env_charset);
  env_->charset_type = 9;  // so that the test sees it written
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  ASSERT_EQ(begin(), c.rc) << error_text();
  if (c.rc != OCI_SUCCESS) {
    // A refused character set id fails begin with 12715, and the text names the id.
    EXPECT_EQ(error_code(), 12715);
    EXPECT_NE(error_text().find("invalid character set specified: character set id 1 is not "
                                "served"),
              std::string::npos)
        << error_text();
    EXPECT_EQ(svc_->mysql, nullptr) << "refused before anything was opened";
    return;
  }
  // The server's character_set_client shows which set the connection actually negotiated.
  EXPECT_EQ(query("SELECT @@character_set_client"), c.server_charset);
  EXPECT_EQ(env_->charset_type, c.kind);
}

// The part of NLS_LANG after the dot picks the set, with any case accepted. A missing name or a
// missing dot falls back to utf8mb4, and UTF8, AL32UTF8 and AL16UTF16 all map to utf8mb4. An id
// passed to OCIEnvNlsCreate outranks NLS_LANG: in env_id_wins, NLS_LANG names GBK but utf8mb4 is
// served.
INSTANTIATE_TEST_SUITE_P(
    Charsets, SessionCharsets,
    ::testing::Values(
        CharsetCase{"unset", nullptr, 0, OCI_SUCCESS, "utf8mb4", OCI_CHARSET_UTF8},
        CharsetCase{"gbk", "AMERICAN_AMERICA.ZHS16GBK", 0, OCI_SUCCESS, "gbk", OCI_CHARSET_GBK},
        CharsetCase{"gbk_any_case", "american_america.zhs16gbk", 0, OCI_SUCCESS, "gbk",
                    OCI_CHARSET_GBK},
        CharsetCase{"al32utf8", "AMERICAN_AMERICA.AL32UTF8", 0, OCI_SUCCESS, "utf8mb4",
                    OCI_CHARSET_UTF8},
        CharsetCase{"utf8", "AMERICAN_AMERICA.UTF8", 0, OCI_SUCCESS, "utf8mb4", OCI_CHARSET_UTF8},
        CharsetCase{"al16utf16", "AMERICAN_AMERICA.AL16UTF16", 0, OCI_SUCCESS, "utf8mb4",
                    OCI_CHARSET_UTF8},
        CharsetCase{"dot_without_name", "AMERICAN_AMERICA.", 0, OCI_SUCCESS, "utf8mb4",
                    OCI_CHARSET_UTF8},
        CharsetCase{"no_dot", "AMERICAN_AMERICA", 0, OCI_SUCCESS, "utf8mb4", OCI_CHARSET_UTF8},
        CharsetCase{"env_id_wins", "AMERICAN_AMERICA.ZHS16GBK", 873, OCI_SUCCESS, "utf8mb4",
                    OCI_CHARSET_UTF8},
        CharsetCase{"env_gbk", nullptr, 852, OCI_SUCCESS, "gbk", OCI_CHARSET_GBK},
        CharsetCase{"env_unknown", nullptr, 1, OCI_ERROR, nullptr, 0}),
    [](const ::testing::TestParamInfo<CharsetCase> &i) { return std::string(i.param.label); });

/* ---- session settings and query timeout ---- */

TEST_F(Session, SettingsOfTheSystemEntryAndOfTheServiceAreSentAfterConnect)
{
  // Both entries set @dvci_both, the system entry to 1 and the service to 2. The result 5/7/2
  // shows the system settings are applied first and the service's settings afterwards.
  write_tns("S = " + description("", "(SESSION_VARIABLE=\"@dvci_service=7, @dvci_both=2\")") +
            "\nDVCISYSTEMVARIABLES = (SESSION_VARIABLE=\"@dvci_global=5, @dvci_both=1\")\n");
  make_handles();
  ASSERT_EQ(attach("S"), OCI_SUCCESS);
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
  EXPECT_EQ(query("SELECT CONCAT(@dvci_global, '/', @dvci_service, '/', @dvci_both)"), "5/7/2")
      << "the service's settings come last";
}

TEST_F(Session, RefusedSettingsFailTheBeginAndCloseTheConnection)
{
  // A variable the server refuses fails the begin with the fixed text shown below.
  write_tns("S = " + description("", "(SESSION_VARIABLE=\"no_such_variable_here=1\")") + "\n");
  make_handles();
  ASSERT_EQ(attach("S"), OCI_SUCCESS);
  EXPECT_EQ(begin(), OCI_ERROR);
  EXPECT_EQ(error_text(), "fail to call DVCIPostSessionVariable, status:-1");
  EXPECT_EQ(svc_->mysql, nullptr);
}

TEST_F(Session, TheReceiveTimeoutStopsALongQuery)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  ub4 ms = 500;
  // The timeout is set before begin, so it is sent when the connection is made.
  ASSERT_EQ(OCIAttrSet(srv_, OCI_HTYPE_SERVER, &ms, 0, OCI_ATTR_RECEIVE_TIMEOUT, err_), 0);
  ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
  // 500 ms shows up on the server as 0.500000 seconds.
  EXPECT_EQ(query("SELECT @@max_statement_time"), "0.500000");

  auto t0 = std::chrono::steady_clock::now();
  // The server stops it: at the query or at reading its result.
  MYSQL_RES *res = nullptr;
  // The server may stop the query either at mysql_query or at mysql_store_result. In both cases
  // the errno of the connection is checked below.
  if (mysql_query(svc_->mysql, "SELECT SLEEP(5)") == 0) {
    res = mysql_store_result(svc_->mysql);
    EXPECT_EQ(res, nullptr) << "the query ran to its end";
    mysql_free_result(res);
  }
  auto ms_taken = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
  // Well below the 5 s the sleep would run if nothing stopped it.
  EXPECT_LT(ms_taken, 3000);
  EXPECT_EQ(mysql_errno(svc_->mysql), 1969u) << mysql_error(svc_->mysql);

  // Changed on a connected server: sent at once; 0 is no limit.
  struct {
    ub4 ms;
    const char *want;
  } rows[] = {{5000, "5.000000"}, {0, "0.000000"}};
  for (const auto &r : rows) {
    ub4 v = r.ms;
    ASSERT_EQ(OCIAttrSet(srv_, OCI_HTYPE_SERVER, &v, 0, OCI_ATTR_RECEIVE_TIMEOUT, err_), 0);
    EXPECT_EQ(query("SELECT @@max_statement_time"), r.want) << r.ms;
    // Preset to 1 so that a get which wrote nothing fails the check, including for the 0 row.
    ub4 back = 1;
    ASSERT_EQ(OCIAttrGet(srv_, OCI_HTYPE_SERVER, &back, nullptr, OCI_ATTR_RECEIVE_TIMEOUT, err_), 0);
    EXPECT_EQ(back, r.ms);
  }
}

/* ---- attributes of a connected session ---- */

TEST_F(Session, ServerStatusFollowsTheConnection)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  auto status = [&] {
    ub4 s = 99;
    EXPECT_EQ(OCIAttrGet(srv_, OCI_HTYPE_SERVER, &s, nullptr, OCI_ATTR_SERVER_STATUS, err_), 0);
    return s;
  };
  // Attached but without a session, the server reports not connected; begin and end move it to
  // normal and back.
  EXPECT_EQ(status(), (ub4)OCI_SERVER_NOT_CONNECTED);
  ASSERT_EQ(begin(), OCI_SUCCESS);
  EXPECT_EQ(status(), (ub4)OCI_SERVER_NORMAL);
  ASSERT_EQ(OCISessionEnd(svc_, err_, usr_, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(status(), (ub4)OCI_SERVER_NOT_CONNECTED);
}

// After the server drops the connection and a call has reported 3113,
// the server answers not connected: drivers read it to throw the session
// away.  On both protocol roads.
TEST_F(Session, ServerStatusAfterTheServerDroppedTheConnection)
{
  const auto &db = dvtest::TestDb::get();
  const std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(name), OCI_SUCCESS);
  // A second, separate logon is used to kill svc_'s server thread from outside.
  OCISvcCtx *killer = nullptr;
  ASSERT_EQ(OCILogon(env_, err_, &killer, (const OraText *)db.user.data(), (ub4)db.user.size(),
                     (const OraText *)db.password.data(), (ub4)db.password.size(),
                     (const OraText *)name.data(), (ub4)name.size()),
            OCI_SUCCESS)
      << error_text();
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env_, (void **)&st, OCI_HTYPE_STMT, 0, nullptr), 0);
  const std::string sql = "SELECT 1 FROM DUAL";
  ASSERT_EQ(OCIStmtPrepare(st, err_, (const OraText *)sql.data(), (ub4)sql.size(), OCI_NTV_SYNTAX,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  auto status = [&] {
    ub4 s = 99;
    EXPECT_EQ(OCIAttrGet(srv_, OCI_HTYPE_SERVER, &s, nullptr, OCI_ATTR_SERVER_STATUS, err_), 0);
    return s;
  };
  // The same prepared statement is run on both protocol roads. Each pass begins again on svc_,
  // which opens a fresh connection.
  for (const char *road : {"0", "1"}) {
    SCOPED_TRACE(std::string("DVCLNT_PREPARE_EXECUTE=") + road);
    setenv("DVCLNT_PREPARE_EXECUTE", road, 1);
    ASSERT_EQ(begin(), OCI_SUCCESS) << error_text();
    // The variable is only read at begin, and is unset at once so later begins go back to the
    // default road.
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(get_use_prepare_execute(svc_->mysql), road[0] == '1' ? 1 : 0);
    ASSERT_EQ(OCIStmtExecute(svc_, st, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << error_text();
    EXPECT_EQ(status(), (ub4)OCI_SERVER_NORMAL);
    const std::string id = std::to_string(mysql_thread_id(svc_->mysql));
    ASSERT_EQ(mysql_query(killer->mysql, ("KILL " + id).c_str()), 0) << mysql_error(killer->mysql);
    // Polls the killer's connection for up to 10 s until the killed thread has left processlist.
    for (int i = 0; i < 500 && query(killer, "SELECT COUNT(*) FROM information_schema.processlist "
                                            "WHERE id = " + id) != "0";
         ++i)
      usleep(20000);
    // The first call after the kill reports 3113 and marks the server not connected.
    EXPECT_EQ(OCIStmtExecute(svc_, st, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(error_code(), 3113) << error_text();
    EXPECT_EQ(status(), (ub4)OCI_SERVER_NOT_CONNECTED);
    // A second failing call leaves the status at not connected.
    EXPECT_EQ(OCIStmtExecute(svc_, st, err_, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(status(), (ub4)OCI_SERVER_NOT_CONNECTED);
  }
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(OCILogoff(killer, err_), OCI_SUCCESS);
}

TEST_F(Session, TraceTextsAreCutToTheirLimitsAndReplacedWhole)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  ASSERT_EQ(begin(), OCI_SUCCESS);
  // The session is linked into the context explicitly before the trace attributes are set.
  ASSERT_EQ(OCIAttrSet(svc_, OCI_HTYPE_SVCCTX, usr_, 0, OCI_ATTR_SESSION, err_), 0);
  struct {
    ub4 attr;
    size_t limit;
  } rows[] = {{OCI_ATTR_CLIENT_IDENTIFIER, 64}, {OCI_ATTR_MODULE, 48},
              {OCI_ATTR_ACTION, 32}, {OCI_ATTR_CLIENT_INFO, 64}};
  // Letters cycle a to z, so a cut at the wrong length shows up as a different text.
  std::string long_text(100, 'm');
  for (size_t i = 0; i < long_text.size(); ++i)
    long_text[i] = (char)('a' + i % 26);
  for (const auto &r : rows) {
    SCOPED_TRACE(r.attr);
    // Over the limit, at the limit, then shorter. The short set must replace the whole earlier
    // value, leaving "abc" and no remainder.
    for (size_t len : {r.limit + 12, r.limit, (size_t)3}) {
      ASSERT_EQ(OCIAttrSet(usr_, OCI_HTYPE_SESSION, (void *)long_text.data(), (ub4)len, r.attr,
                           err_),
                OCI_SUCCESS);
      const char *back = nullptr;
      ub4 n = 0;
      ASSERT_EQ(OCIAttrGet(usr_, OCI_HTYPE_SESSION, &back, &n, r.attr, err_), OCI_SUCCESS);
      // The expected length is the smaller of len and limit: for module, 60 gives 48 and 3 gives
      // 3.
      size_t want = len < r.limit ? len : r.limit;
      EXPECT_EQ(std::string(back, n), long_text.substr(0, want)) << len;
    }
  }
  // Size 0 changes nothing.
  const char *back = nullptr;
  ub4 n = 0;
  // Module was last set to "abc" in the loop, so a zero-length "zz" must leave that value in
  // place.
  ASSERT_EQ(OCIAttrSet(usr_, OCI_HTYPE_SESSION, (void *)"zz", 0, OCI_ATTR_MODULE, err_), 0);
  ASSERT_EQ(OCIAttrGet(usr_, OCI_HTYPE_SESSION, &back, &n, OCI_ATTR_MODULE, err_), 0);
  EXPECT_EQ(std::string(back, n), "abc");
  // The connection's own copy also holds "abc".
  EXPECT_EQ(std::string(svc_->mysql->extension->flt_module), "abc") << "the connection was told";
}

TEST_F(Session, EmbeddedSqlRegistrationLastsUntilTheSessionEnds)
{
  const auto &db = dvtest::TestDb::get();
  write_tns("");
  make_handles();
  ASSERT_EQ(attach(db.host + ":" + std::to_string(db.port) + "/" + db.db), OCI_SUCCESS);
  // The mode combines OCI_STMT_CACHE with a further bit. After this begin, DVCISQLEnvSvcCtxGet
  // hands back this environment and context.
  ASSERT_EQ(begin(OCI_STMT_CACHE | 0x40000000u), OCI_SUCCESS);
  EXPECT_EQ(svc_->use_stmt_cache, 1);
  OCIEnv *env = nullptr;
  OCISvcCtx *svc = nullptr;
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(svc, svc_);
  EXPECT_EQ(env, env_);
  ASSERT_EQ(OCISessionEnd(svc_, err_, usr_, OCI_DEFAULT), OCI_SUCCESS);
  // After the session ends, the registration is gone and the context reads back as null.
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(svc, nullptr);
}

/* ---- the log ---- */

TEST_F(Session, NoLogLineCarriesAPassword)
{
  const auto &db = dvtest::TestDb::get();
  std::string log_dir = dir_ + "/log";
  fs::create_directories(log_dir);
  // Cleared so no value from the host's environment applies to this test.
  unsetenv("DVCI_LOG_DIR");
  // The system-variables entry turns on trace logging into this test's own directory, which
  // SetUp's directory removal cleans up.
  write_tns("DVCISYSTEMVARIABLES = (LOG_LEVEL=TRACE)(LOG_PATH=" + log_dir + ")\n");
  make_handles();
  std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  ASSERT_EQ(attach(name), OCI_SUCCESS);
  // A successful begin, a begin refused for a bad password, and a one-call logon all run at trace
  // level, so each path's log lines are searched.
  ASSERT_EQ(begin(), OCI_SUCCESS);
  std::string bad = "Wr0ngSecretPw";
  set_credentials(bad);
  EXPECT_EQ(begin(), OCI_ERROR);
  OCISvcCtx *svc = nullptr;
  EXPECT_EQ(OCILogon(env_, err_, &svc, (const OraText *)db.user.data(), (ub4)db.user.size(),
                     (const OraText *)db.password.data(), (ub4)db.password.size(),
                     (const OraText *)name.data(), (ub4)name.size()),
            OCI_SUCCESS);

  std::string all;
  // Every file in the log directory is read, so a password is found whichever file a line landed
  // in.
  for (const auto &f : fs::directory_iterator(log_dir)) {
    std::ifstream in(f.path());
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Guards the two checks below: an empty log would pass them without proving anything.
  ASSERT_NE(all.find("OCISessionBegin"), std::string::npos) << "the log was written";
  EXPECT_EQ(all.find(db.password), std::string::npos);
  EXPECT_EQ(all.find(bad), std::string::npos);
}

}  // namespace
