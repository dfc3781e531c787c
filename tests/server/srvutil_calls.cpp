// Server utilities against the real server: the version text, ping on a
// live and on a killed connection, breaking a running statement from
// another thread, and password changes (quotes in passwords, a context that
// is not connected, a refused change, nothing of it in the log).  The log
// runs at DEBUG for this whole program.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error_text.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "core/oci_server_handle.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The server's error for a statement stopped by KILL QUERY.
constexpr unsigned int kQueryInterrupted = 1317;

std::string g_log_dir;

class LogEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    char templ[] = "/tmp/dvci_srvutil_log_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    g_log_dir = templ;
    setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
    setenv("DVCI_LOG_DIR", g_log_dir.c_str(), 1);
    dvci_log_init();
  }
  void TearDown() override
  {
    std::error_code ec;
    fs::remove_all(g_log_dir, ec);
  }
};

const auto *const g_log_env = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

std::string log_text()
{
  std::string all;
  std::error_code ec;
  for (const auto &f : fs::directory_iterator(g_log_dir, ec)) {
    std::ifstream in(f.path());
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// The first column of the first row; "<error>" or "<null>" otherwise.
std::string scalar(MYSQL *m, const std::string &sql)
{
  if (m == nullptr || mysql_query(m, sql.c_str()) != 0)
    return "<error>";
  MYSQL_RES *res = mysql_store_result(m);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  std::string v = row ? (row[0] ? row[0] : "<null>") : "<no row>";
  mysql_free_result(res);
  return v;
}

bool wait_until(const std::function<bool()> &done, int seconds = 10)
{
  auto until = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string local_address(int fd)
{
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
    return "";
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

class SrvUtil : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char templ[] = "/tmp/dvci_srvutil_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    unsetenv("TNS_ADMIN");
    unsetenv("ORACLE_HOME");
    setenv("DVCI_TNS_FILE", (dir_ + "/tnsnames.ora").c_str(), 1);
    const auto &db = dvtest::TestDb::get();
    // A balanced entry: the connection has no fixed address in its server.
    std::ofstream(dir_ + "/tnsnames.ora")
        << "LB = (DESCRIPTION=(DVLB=ON)(DVLB_CONNECT_TIMEOUT=5)(ADDRESS_LIST="
           "(DVLB_STRATEGY=ROTATION)(ADDRESS=(PROTOCOL=TCP)(HOST="
        << db.host << ")(PORT=" << db.port << ")))(CONNECT_DATA=(SERVICE_NAME=" << db.db
        << ")))\n";
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env_, &err_));
  }
  void TearDown() override
  {
    for (MYSQL *m : plain_)
      mysql_close(m);
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), 0);
    }
    unsetenv("DVCI_TNS_FILE");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  sword logon(const std::string &user, const std::string &password, OCISvcCtx **svc,
              const std::string &dbname = dvtest::test_server_link())
  {
    *svc = nullptr;
    return OCILogon(env_, err_, svc, (const OraText *)user.data(), (ub4)user.size(),
                    (const OraText *)password.data(), (ub4)password.size(),
                    (const OraText *)dbname.data(), (ub4)dbname.size());
  }
  OCISvcCtx *logon_test_user(const std::string &dbname = dvtest::test_server_link())
  {
    const auto &db = dvtest::TestDb::get();
    OCISvcCtx *svc = nullptr;
    EXPECT_EQ(logon(db.user, db.password, &svc, dbname), OCI_SUCCESS) << text();
    return svc;
  }

  // A connection of the client library itself: the test user over TCP,
  // or root over the server's socket (for accounts).
  MYSQL *plain(bool as_root = false)
  {
    const auto &db = dvtest::TestDb::get();
    MYSQL *m = mysql_init(nullptr);
    MYSQL *ok = as_root ? mysql_real_connect(m, "localhost", "root", "", nullptr, 0,
                                             db.socket.c_str(), 0)
                        : mysql_real_connect(m, db.host.c_str(), db.user.c_str(),
                                             db.password.c_str(), db.db.c_str(), db.port,
                                             nullptr, 0);
    EXPECT_NE(ok, nullptr) << mysql_error(m);
    plain_.push_back(m);
    return m;
  }

  sb4 code() { return dvtest::error_code(err_); }
  std::string text() { return dvtest::error_text(err_); }

  std::string dir_;
  OCIEnv *env_ = nullptr;
  OCIError *err_ = nullptr;
  std::vector<MYSQL *> plain_;
};

/* ---- version ---- */

// The test server's own comment holds no release numbers; the client
// library answers the version query with "Dravolite " and the numbers of
// the server's version, so OCIServerRelease packs the real release.
TEST_F(SrvUtil, ServerVersionTextThroughContextAndServer)
{
  OCISvcCtx *svc = logon_test_user();
  ASSERT_NE(svc, nullptr);
  MYSQL *m = plain();
  const std::string server_version = scalar(m, "SELECT @@version");  // "10.11.19-MariaDB-..."
  const std::string comment = scalar(m, "SELECT @@version_comment");
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(sscanf(server_version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3)
      << server_version;
  const std::string numbers =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + ".0";
  const std::string expected = "Dravolite " + numbers + " (" + server_version + " " + comment + ")";

  char buf[256];
  ASSERT_EQ(OCIServerVersion(svc, err_, (OraText *)buf, sizeof buf, OCI_HTYPE_SVCCTX), 0);
  EXPECT_EQ(std::string(buf), expected);
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(OCIServerVersion(svc->p_server, err_, (OraText *)buf, sizeof buf, OCI_HTYPE_SERVER), 0);
  EXPECT_EQ(std::string(buf), expected);

  memset(buf, '#', sizeof buf);
  ASSERT_EQ(OCIServerVersion(svc, err_, (OraText *)buf, 5, OCI_HTYPE_SVCCTX), 0);
  EXPECT_EQ(std::string(buf), expected.substr(0, 4)) << "4 characters and the terminator";
  EXPECT_EQ(buf[5], '#');

  ub4 version = 0;
  memset(buf, '#', sizeof buf);
  ASSERT_EQ(OCIServerRelease(svc, err_, (OraText *)buf, 8, OCI_HTYPE_SVCCTX, &version), 0);
  EXPECT_EQ(std::string(buf), expected.substr(0, 7));
  const ub4 packed = major << 24 | (minor & 0xF) << 20 | (patch & 0xFF) << 12;
  EXPECT_NE(packed, 0u);
  EXPECT_EQ(version, packed) << std::hex << version;
  // The same through the server handle, with the OCI release macros' view.
  version = 0;
  ASSERT_EQ(OCIServerRelease(svc->p_server, err_, (OraText *)buf, sizeof buf, OCI_HTYPE_SERVER,
                             &version),
            0);
  EXPECT_EQ(version >> 24, major);
  EXPECT_EQ(version >> 20 & 0xF, minor & 0xF);
  EXPECT_EQ(version >> 12 & 0xFF, patch & 0xFF);

  // Only the library's own query is answered this way.
  EXPECT_EQ(scalar(m, "SELECT @@VERSION_COMMENT FROM DUAL"), comment);
}

/* ---- ping ---- */

// A live connection answers; one killed by the server gives 3113 with the
// local address that session begin recorded on the error handle.
TEST_F(SrvUtil, PingLiveAndKilledConnection)
{
  OCISvcCtx *svc = logon_test_user();
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(OCIPing(svc, err_, OCI_DEFAULT), 0);

  std::string local = local_address(mysql_get_socket(svc->mysql));
  ASSERT_EQ(local, std::string(err_->client_ip) + ":" + std::to_string(err_->client_port));
  unsigned long id = mysql_thread_id(svc->mysql);
  MYSQL *other = plain();
  ASSERT_EQ(mysql_query(other, ("KILL CONNECTION " + std::to_string(id)).c_str()), 0);
  ASSERT_TRUE(wait_until([&] {
    return scalar(other, "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " +
                             std::to_string(id)) == "0";
  }));

  EXPECT_EQ(OCIPing(svc, err_, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(code(), 3113);
  EXPECT_EQ(text(), "DVE-03113: end-of-file on communication channel(" + local + ")");
  EXPECT_EQ(OCIPing(svc, err_, OCI_DEFAULT), OCI_ERROR) << "no silent reconnect";
}

/* ---- break ---- */

struct BreakCase {
  const char *name;
  bool balanced;     // logged on through the balanced TNS entry
  bool via_server;   // OCIBreak given the server handle
};

void PrintTo(const BreakCase &c, std::ostream *os) { *os << c.name; }

class SrvUtilBreak : public SrvUtil, public ::testing::WithParamInterface<BreakCase>
{
};

// A statement sleeping on one thread is cut short by OCIBreak from another
// thread; the connection stays usable.
TEST_P(SrvUtilBreak, BreakStopsARunningSleep)
{
  const BreakCase &c = GetParam();
  OCISvcCtx *svc = logon_test_user(c.balanced ? "LB" : dvtest::test_server_link());
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(svc->p_server->use_dvlb, c.balanced);
  unsigned long id = mysql_thread_id(svc->mysql);

  // The sleep's value ("1": interrupted) or the error that ended it.
  std::string outcome;
  unsigned int error = 0;
  Clock::duration took{};
  std::thread sleeper([&] {
    auto start = Clock::now();
    outcome = scalar(svc->mysql, "SELECT SLEEP(30)");
    error = mysql_errno(svc->mysql);
    took = Clock::now() - start;
  });
  MYSQL *watcher = plain();
  bool running = wait_until([&] {
    return scalar(watcher, "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " +
                               std::to_string(id) + " AND info LIKE 'SELECT SLEEP%'") == "1";
  });
  err_->client_ip[0] = '\0';
  sword brc = running ? OCIBreak(c.via_server ? (void *)svc->p_server : (void *)svc, err_) : -99;
  sleeper.join();
  ASSERT_TRUE(running) << "the sleep never showed up";
  EXPECT_EQ(brc, 0) << text();
  EXPECT_LT(took, std::chrono::seconds(15)) << "the sleep ran its course";
  EXPECT_TRUE(outcome == "1" || error == kQueryInterrupted) << outcome << ", error " << error;
  EXPECT_STREQ(err_->client_ip, "127.0.0.1") << "local address of the context's connection";
  EXPECT_EQ(OCIPing(svc, err_, OCI_DEFAULT), 0);
  EXPECT_EQ(scalar(svc->mysql, "SELECT 1 FROM DUAL"), "1");
}

INSTANTIATE_TEST_SUITE_P(Roads, SrvUtilBreak,
                         ::testing::Values(BreakCase{"service_context", false, false},
                                           BreakCase{"server_handle", false, true},
                                           BreakCase{"balanced_entry", true, false}),
                         [](const ::testing::TestParamInfo<BreakCase> &i) {
                           return std::string(i.param.name);
                         });

// With nothing running a break does no harm; it connects with the session's
// credentials, so a changed session password makes it fail (mapped error).
TEST_F(SrvUtil, BreakWhenIdleAndWithTheSessionsCredentials)
{
  OCISvcCtx *svc = logon_test_user();
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(OCIBreak(svc, err_), 0) << text();
  EXPECT_EQ(scalar(svc->mysql, "SELECT 1 FROM DUAL"), "1");

  const char wrong[] = "not-the-password";
  ASSERT_EQ(OCIAttrSet(svc->p_session, OCI_HTYPE_SESSION, (void *)wrong, sizeof wrong - 1,
                       OCI_ATTR_PASSWORD, err_),
            0);
  EXPECT_EQ(OCIBreak(svc, err_), OCI_ERROR);
  EXPECT_EQ(code(), 1045);
  EXPECT_NE(text().find("Access denied"), std::string::npos) << text();
  EXPECT_EQ(scalar(svc->mysql, "SELECT 1 FROM DUAL"), "1");
}

/* ---- password change ---- */

// An account of its own (upper case, as the server folds names), allowed
// to change passwords.
class SrvUtilPassword : public SrvUtil
{
protected:
  void SetUp() override
  {
    SrvUtil::SetUp();
    user_ = "SRVUTIL_PW_" + std::to_string(getpid());
    root_ = plain(true);
    const std::string db = dvtest::TestDb::get().db;
    for (const std::string &sql :
         {"DROP USER IF EXISTS '" + user_ + "'@'%'",
          "CREATE USER '" + user_ + "'@'%' IDENTIFIED BY 'Start_Pw7x'",
          "GRANT CREATE USER ON *.* TO '" + user_ + "'@'%'",
          "GRANT ALL PRIVILEGES ON `" + db + "`.* TO '" + user_ + "'@'%'"})
      ASSERT_EQ(mysql_query(root_, sql.c_str()), 0) << sql << ": " << mysql_error(root_);
  }
  void TearDown() override
  {
    if (root_ != nullptr)
      mysql_query(root_, ("DROP USER IF EXISTS '" + user_ + "'@'%'").c_str());
    SrvUtil::TearDown();
  }

  sword change(OCISvcCtx *svc, const std::string &user, const std::string &old_pw,
               const std::string &new_pw)
  {
    return OCIPasswordChange(svc, err_, (const OraText *)user.data(), (ub4)user.size(),
                             (const OraText *)old_pw.data(), (ub4)old_pw.size(),
                             (const OraText *)new_pw.data(), (ub4)new_pw.size(), OCI_AUTH);
  }

  // 0 when user/password logs on (the context is logged off again), else
  // the error code.
  sb4 try_logon(const std::string &password)
  {
    OCISvcCtx *svc = nullptr;
    if (logon(user_, password, &svc) != OCI_SUCCESS)
      return code();
    EXPECT_EQ(OCILogoff(svc, err_), 0);
    return 0;
  }

  std::string user_;
  MYSQL *root_ = nullptr;
};

// Each new password, quotes and backslashes included, is set exactly as
// given: it logs on and the password before it no longer does.  The user
// name is given in lower case and with a domain.
TEST_F(SrvUtilPassword, ChangeSetsExactlyTheTextGiven)
{
  struct Row {
    const char *name;
    std::string password;
  };
  const Row rows[] = {
      {"single quote", "it's_Pw7x"},
      {"double quotes", "q\"uo\"te_Pw7x"},
      {"backslash before a quote", "back\\'slash_Pw7x\\"},
      {"statement text", "x' OR '1'='1_Pw7x"},
      {"comment and semicolon", "a;b -- c /* d_Pw7x"},
      {"longer than a short statement buffer", std::string(300, 'p') + "'_Pw7x"},
      {"back to plain", "Plain_Pw7x"},
      // Set, but no logon can use it: an empty password is refused before
      // anything is sent.
      {"empty", ""},
  };
  std::string lower = user_;
  for (char &ch : lower)
    ch = (char)tolower((unsigned char)ch);
  std::string current = "Start_Pw7x";
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(logon(user_, current, &svc), OCI_SUCCESS) << text();
    ASSERT_EQ(change(svc, lower + "@domain#cluster", current, r.password), OCI_SUCCESS) << text();
    EXPECT_EQ(OCIPing(svc, err_, OCI_DEFAULT), 0) << "the changing connection stays";
    EXPECT_EQ(try_logon(r.password), r.password.empty() ? 1005 : 0);
    EXPECT_EQ(try_logon(current), 1017);
    if (r.password.size() > 2) {
      EXPECT_EQ(try_logon(r.password.substr(0, 2)), 1017);
    }
    EXPECT_EQ(OCILogoff(svc, err_), 0);
    current = r.password;
  }

  std::string log = log_text();
  EXPECT_NE(log.find("addr findUser name is " + lower), std::string::npos);
  EXPECT_EQ(log.find("_Pw7x"), std::string::npos) << "a password reached the log";
  EXPECT_EQ(log.find("IDENTIFIED BY"), std::string::npos) << "the statement reached the log";
}

// A context that is attached but not connected logs on with the old
// password for the change and closes that connection again.
TEST_F(SrvUtilPassword, ChangeOnAContextWithoutConnection)
{
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env_, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
  ASSERT_EQ(OCIHandleAlloc(env_, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), 0);
  std::string name = dvtest::test_server_link();
  ASSERT_EQ(OCIServerAttach(srv, err_, (const OraText *)name.data(), (sb4)name.size(), 0), 0);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err_), 0);

  EXPECT_EQ(change(svc, user_, "wrong_Pw7x", "Next_Pw7x"), OCI_ERROR);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "OCIPasswordChange call OCILogon error");

  ASSERT_EQ(change(svc, user_, "Start_Pw7x", "Next_Pw7x"), OCI_SUCCESS) << text();
  EXPECT_EQ(svc->mysql, nullptr) << "the caller's context stays unconnected";
  std::string count = "SELECT COUNT(*) FROM information_schema.processlist WHERE user = '" +
                      user_ + "'";
  EXPECT_TRUE(wait_until([&] { return scalar(root_, count) == "0"; }))
      << "the connection made for the change is still open";
  EXPECT_EQ(try_logon("Next_Pw7x"), 0);
  EXPECT_EQ(try_logon("Start_Pw7x"), 1017);
}

// The server refusing the statement is reported with its own error.
TEST_F(SrvUtilPassword, RefusedChangeKeepsTheServersError)
{
  OCISvcCtx *svc = logon_test_user();
  ASSERT_NE(svc, nullptr);
  const auto &db = dvtest::TestDb::get();
  EXPECT_EQ(change(svc, db.user, db.password, "Other_Pw7x"), OCI_ERROR);
  MYSQL *probe = plain();
  ASSERT_NE(mysql_query(probe, "ALTER USER 'SOMEONE' IDENTIFIED BY 'x'"), 0);
  EXPECT_EQ(code(), (sb4)mysql_errno(probe)) << text();
  EXPECT_NE(code(), 602);
  EXPECT_EQ(try_logon("Start_Pw7x"), 0) << "nothing changed";
}

}  // namespace
