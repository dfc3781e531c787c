// Error records: text forms and their bounds, both prefix families, the
// client-library error mapping, the local address of lost-connection texts
// and OCIErrorGet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handle_support.h"
#include "tns_test_util.h"
#include "mysql.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "core/oci_stmt_handle.h"
#include "base/oci_log.h"
#include "base/oci_utils.h"

using handle_test::EnvFixture;

namespace {

// The text the mapping tests expect when the client library gives no usable text: it is the full
// 602 message, and the tests prepend the current ORA prefix to it.
const std::string k602Text =
    "00602: internal programming exception Cause: Internal programming exception.Action: Report "
    "as a bug. Caution: The following error code is not relocatable.";

// Each test gets its own environment and one error handle under it. SetUp makes sure the prefix
// choice is made before any text is recorded, so the default "DVE"/"DVCI" prefixes apply.
class ErrorRecord : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvci_code_prefix_init();
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  }

  // Returns a std::string built from the record, so a comparison still holds after a later call
  // overwrites err_message.
  std::string text() const { return err->err_message; }

  EnvFixture fx;
  OCIError *err = nullptr;
};

TEST_F(ErrorRecord, TextFormsUnderTheDefaultPrefixes)
{
  // The ORA form pads the code to five digits, so 1036 becomes "DVE-01036". The text is kept as
  // given, trailing newline included.
  EXPECT_EQ(dvci_error_ora(err, 1036, "illegal variable name/number\n"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1036);
  EXPECT_EQ(text(), "DVE-01036: illegal variable name/number\n");

  EXPECT_EQ(dvci_error_oci(err, 22053, "overflow error"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 22053);
  EXPECT_EQ(text(), "DVCI-22053: overflow error");

  // A code wider than five digits is kept whole rather than cut: 123456 stays "DVE-123456".
  EXPECT_EQ(dvci_error_ora(err, 123456, "wide"), OCI_ERROR);
  EXPECT_EQ(text(), "DVE-123456: wide");

  // Internal errors always carry code 602, and their text gets no prefix at all.
  EXPECT_EQ(dvci_error_internal(err, "fail to alloced(%s)", "dblink"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_EQ(text(), "fail to alloced(dblink)");

  // dvci_error_set takes the whole format, so the caller inserts the prefix itself through
  // dvci_ora_prefix().
  EXPECT_EQ(dvci_error_set(err, 12154, "%s-12154: TNS:could not resolve the connect identifier specified",
                           dvci_ora_prefix()),
            OCI_ERROR);
  EXPECT_EQ(text(), "DVE-12154: TNS:could not resolve the connect identifier specified");
}

TEST(ErrorPrefix, OraChosenByTheEnvironmentVariableBeforeFirstUse)
{
  // The choice is made once per process: run it in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the child, the first init call reads "oracle" and the second call, with "DVE", changes
  // nothing. So the ORA and OCI texts and the mapped 2013 must all show the ORA/OCI family. The
  // child exits 0 only when all three match. fflush is needed because _exit skips stdio flushing.
  EXPECT_EXIT(
      {
        setenv("DVCI_ERROR_CODE_PREFIX", "oracle", 1);
        dvci_code_prefix_init();
        setenv("DVCI_ERROR_CODE_PREFIX", "DVE", 1);
        dvci_code_prefix_init();
        EnvFixture fx;
        auto *e = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
        dvci_error_ora(e, 1017, "invalid username/password; logon denied");
        bool ora = std::string(e->err_message) == "ORA-01017: invalid username/password; logon denied";
        dvci_error_oci(e, 1476, "divisor is equal to zero");
        bool oci = std::string(e->err_message) == "OCI-01476: divisor is equal to zero";
        dvci_error_foreign(e, 2013, "Lost connection");
        bool lost = std::string(e->err_message).rfind("ORA-03113: ", 0) == 0;
        fflush(stdout);
        _exit(ora && oci && lost ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The ERROR lines of the log directory, whole.
std::vector<std::string> error_lines(const std::string &dir)
{
  // Reads every file in the directory and keeps each line containing " ERROR (", which makes it
  // the caller's view of all ERROR-level log output.
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);)
      if (line.find(" ERROR (") != std::string::npos)
        out.push_back(line);
  }
  return out;
}

// Records with DVCI_ERROR_LOGGED a short text and one longer than the
// record holds; checks both records and both log lines (the caller's file,
// the whole text).  Returns the exit status for the test.
int log_and_record(const std::string &dir)
{
  // Each failed check sets its own bit of the result. For example, a status of 10 means bits 2 and
  // 8: the long text was cut wrongly in the record and was also missing from the log.
  dvci_log_init();
  EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  // 4000 bytes is more than the record's 3072-byte text. The record must be cut while the log line
  // carries all 4000 characters.
  const std::string big(4000, 'L');
  int bad = 0;
  if (DVCI_ERROR_LOGGED(err, "lob %s failed", "trim") != OCI_ERROR || err->err_code != 602 ||
      std::string(err->err_message) != "lob trim failed")
    bad |= 1;
  DVCI_ERROR_LOGGED(err, "%s", big.c_str());
  if (err->err_code != 602 || std::string(err->err_message) != big.substr(0, 3072))
    bad |= 2;
  const std::vector<std::string> lines = error_lines(dir);
  // A line counts as logged when it ends with the text, names this file as the caller, and has
  // "]:" just before the text. Line length is checked before anything is compared.
  auto logged = [&](const std::string &text) {
    for (const std::string &l : lines)
      if (l.size() > text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0 &&
          l.find("handle_errors.cpp:") != std::string::npos &&
          l.compare(l.size() - text.size() - 2, 2, "]:") == 0)
        return true;
    return false;
  };
  if (!logged("lob trim failed"))
    bad |= 4;
  if (!logged(big))
    bad |= 8;
  // Exactly two ERROR lines are expected, one for each DVCI_ERROR_LOGGED call, so nothing else may
  // log at ERROR level.
  if (lines.size() != 2)
    bad |= 16;
  return bad;
}

// In a fresh process, so that the ERROR level is the first one set.
TEST(ErrorLogged, WritesTheLineAtTheCallerAndRecordsTheText)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The temporary directory is created in the parent process. The child takes its paths through
  // environment variables, which are set before dvci_log_init reads them.
  tnstest::TempDir logs;
  EXPECT_EXIT(
      {
        setenv("DVCI_LOG_LEVEL", "ERROR", 1);
        setenv("DVCI_LOG_DIR", logs.path().c_str(), 1);
        setenv("DVCI_TNS_FILE", logs.file("none.ora").c_str(), 1);
        exit(log_and_record(logs.path().string()));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ErrorRecord, LongTextsAreCutAndTerminated)
{
  std::string big(5000, 'x');
  // A 5000-character text is cut to 3072 characters on both the internal path and the ORA path. On
  // the ORA path the "DVE-00001: " prefix survives the cut.
  dvci_error_internal(err, "%s", big.c_str());
  EXPECT_EQ(text().size(), 3072u);
  dvci_error_ora(err, 1, "%s", big.c_str());
  EXPECT_EQ(text().size(), 3072u);
  EXPECT_EQ(text().substr(0, 11), "DVE-00001: ");
}

TEST(ErrorCopy, BoundedForeignCopy)
{
  struct Case {
    size_t len, kept;
  } cases[] = {{0, 0}, {10, 10}, {3071, 3071}, {3072, 3071}, {3073, 3071}, {5000, 3071}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.len);
    char dest[DVCI_ERROR_MSG_SIZE];
    memset(dest, 'z', sizeof dest);
    std::string src(c.len, 'a');
    dvci_strncpy(dest, src.c_str());
    EXPECT_EQ(strlen(dest), c.kept);
    // The buffer is filled with 'z' beforehand, so an untouched index 3072 shows that nothing was
    // written past the terminator at index 3071.
    EXPECT_EQ(dest[3072], 'z') << "wrote past 3072 bytes";
  }
}

TEST_F(ErrorRecord, ClientLibraryErrorMapping)
{
  struct Case {
    const char *name;
    unsigned errnum;
    const char *text;
    sb4 code;
    std::string message;
  } cases[] = {
      {"empty text", 1064, "", 602, "DVE-" + k602Text},
      {"no text", 0, nullptr, 602, "DVE-" + k602Text},
      {"internal 600", 600, "ORA-00600: internal error", 602, "ORA-00600: internal error"},
      {"server gone", 2006, "MySQL server has gone away", 3113,
       "DVE-03113: end-of-file on communication channel(:0)"},
      {"server lost", 2013, "Lost connection", 3113,
       "DVE-03113: end-of-file on communication channel(:0)"},
      {"other", 1146, "Table 't' doesn't exist", 1146, "Table 't' doesn't exist"},
      {"access denied kept", 1045, "Access denied", 1045, "Access denied"},
      {"too many connections", 1040, "Too many connections", 18,
       "DVE-00018: maximum number of sessions exceeded"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dvci_error_foreign(err, c.errnum, c.text), OCI_ERROR);
    EXPECT_EQ(err->err_code, c.code);
    EXPECT_EQ(text(), c.message);
  }
  std::string big(5000, 'y');
  // Foreign texts are cut at 3071 characters, unlike internal ones, which keep 3072.
  dvci_error_foreign(err, 1146, big.c_str());
  EXPECT_EQ(text(), big.substr(0, 3071));
}

TEST_F(ErrorRecord, ConnectionErrorsAndFailedLogon)
{
  MYSQL *m = mysql_init(nullptr);
  ASSERT_NE(m, nullptr);
  // The error number and text are written straight into the MYSQL struct, so no server is needed.
  m->own_errno = 1045;
  strcpy(m->own_error, "Access denied for user");
  // On the connect path, 1045 maps to 1017 with the logon-denied text. dvci_error_from_mysql, just
  // below, keeps 1045 and the raw text.
  EXPECT_EQ(dvci_error_from_connect(err, m), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1017);
  EXPECT_EQ(text(), "DVE-01017: invalid username/password; logon denied");

  EXPECT_EQ(dvci_error_from_mysql(err, m), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1045);
  EXPECT_EQ(text(), "Access denied for user");

  m->own_errno = 2013;
  strcpy(m->own_error, "Lost connection to server");
  // A connection lost during connect still maps to 3113.
  EXPECT_EQ(dvci_error_from_connect(err, m), OCI_ERROR);
  EXPECT_EQ(err->err_code, 3113);
  mysql_close(m);
}

TEST_F(ErrorRecord, LostConnectionCarriesTheLocalAddress)
{
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(srv, 0);
  // A zeroed port makes bind pick an ephemeral loopback port. getsockname then reads the chosen
  // port back, so connect can target it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(srv, 1), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(srv, reinterpret_cast<sockaddr *>(&a), &len), 0);
  int cli = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(cli, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  sockaddr_in local{};
  len = sizeof local;
  // The client socket's own local port is the reference value for the port that getLocalIpPort
  // reports.
  ASSERT_EQ(getsockname(cli, reinterpret_cast<sockaddr *>(&local), &len), 0);

  // getLocalIpPort returns 1 and fills the error handle's client_ip and client_port.
  // dvci_error_foreign then appends these to the 3113 text as "(ip:port)".
  ASSERT_EQ(getLocalIpPort(cli, err->client_ip, sizeof err->client_ip, &err->client_port), 1);
  EXPECT_STREQ(err->client_ip, "127.0.0.1");
  EXPECT_EQ(err->client_port, ntohs(local.sin_port));
  dvci_error_foreign(err, 2013, "Lost connection");
  EXPECT_EQ(text(), "DVE-03113: end-of-file on communication channel(127.0.0.1:" +
                        std::to_string(ntohs(local.sin_port)) + ")");

  // Failures write nothing.
  char buf[4] = "abc";
  int port = 7;
  EXPECT_EQ(getLocalIpPort(cli, buf, sizeof buf, &port), 0) << "no room for the address";
  EXPECT_EQ(getLocalIpPort(-1, buf, sizeof buf, &port), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(port, 7);
  close(cli);
  close(srv);
}

TEST_F(ErrorRecord, NothingIsRecordedOnAnythingButAnErrorHandle)
{
  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  // A statement, a null pointer or an environment passed as the error handle still yields
  // OCI_ERROR. The unchanged type fields show that no record was written over them.
  EXPECT_EQ(dvci_error_internal(reinterpret_cast<OCIError *>(stmt), "x"), OCI_ERROR);
  EXPECT_EQ(dvci_error_internal(nullptr, "x"), OCI_ERROR);
  EXPECT_EQ(dvci_error_foreign(reinterpret_cast<OCIError *>(fx.env), 1, "x"), OCI_ERROR);
  EXPECT_EQ(stmt->type, OCI_HTYPE_STMT);
  EXPECT_EQ(fx.env->type, OCI_HTYPE_ENV);
}

TEST_F(ErrorRecord, ErrorGetReadsTheRecord)
{
  sb4 code = -7;
  OraText buf[128];
  // Before anything is recorded the call returns OCI_NO_DATA and leaves the code untouched.
  EXPECT_EQ(OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_NO_DATA)
      << "nothing recorded yet";
  EXPECT_EQ(code, -7);

  dvci_error_ora(err, 12154, "TNS:could not resolve the connect identifier specified");
  // A later success does not clear the record.
  void *h = nullptr;
  ASSERT_EQ(OCIHandleAlloc(fx.env, &h, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
  const std::string msg = "DVE-12154: TNS:could not resolve the connect identifier specified";

  // Record numbers 0 and 1 both read the single record, and record 2 gives OCI_NO_DATA. The
  // successful OCIHandleAlloc in between shows the record survives later calls.
  for (ub4 rec : {0u, 1u}) {
    memset(buf, 'q', sizeof buf);
    code = 0;
    EXPECT_EQ(OCIErrorGet(err, rec, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_SUCCESS);
    EXPECT_EQ(code, 12154);
    EXPECT_EQ(std::string((char *)buf), msg);
  }
  EXPECT_EQ(OCIErrorGet(err, 2, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_NO_DATA);
}

TEST_F(ErrorRecord, ErrorGetBufferSizes)
{
  dvci_error_internal(err, "0123456789");  // 10 characters
  struct Case {
    ub4 size;
    sword rc;
    const char *buf;
  } cases[] = {
      {0, OCI_ERROR, "qqqqqqqqqqqq"},
      {10, OCI_ERROR, "qqqqqqqqqqqq"},  // no room for the terminator
      {11, OCI_SUCCESS, "0123456789"},
      {12, OCI_SUCCESS, "0123456789"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    char buf[13] = "qqqqqqqqqqqq";
    sb4 code = 0;
    EXPECT_EQ(OCIErrorGet(err, 1, nullptr, &code, (OraText *)buf, c.size, OCI_HTYPE_ERROR), c.rc);
    EXPECT_EQ(code, 602) << "the code is written in every case";
    EXPECT_STREQ(buf, c.buf);
    EXPECT_EQ(buf[12], '\0');
  }
  // A full-length text and its terminator fit a buffer one larger.
  dvci_error_internal(err, "%s", std::string(4000, 'w').c_str());
  std::string big(3073, 'q');
  EXPECT_EQ(OCIErrorGet(err, 1, nullptr, nullptr, (OraText *)big.data(), 3073, OCI_HTYPE_ERROR),
            OCI_SUCCESS);
  EXPECT_EQ(strlen(big.c_str()), 3072u);
  // NULL outputs are left alone.
  EXPECT_EQ(OCIErrorGet(err, 1, nullptr, nullptr, nullptr, 100, OCI_HTYPE_ERROR), OCI_SUCCESS);
}

TEST_F(ErrorRecord, ErrorGetRefusesOtherHandlesAndTypes)
{
  dvci_error_internal(err, "recorded");
  sb4 code = -7;
  char buf[16] = "untouched";
  auto get = [&](void *h, ub4 type) {
    return OCIErrorGet(h, 1, nullptr, &code, (OraText *)buf, sizeof buf, type);
  };
  // A null handle, an environment, or a wrong handle type of ENV gives OCI_INVALID_HANDLE. An
  // error handle named as a statement gives OCI_ERROR. In no case is code or buf written.
  EXPECT_EQ(get(nullptr, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
  EXPECT_EQ(get(fx.env, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
  EXPECT_EQ(get(fx.env, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
  EXPECT_EQ(get(err, OCI_HTYPE_ENV), OCI_INVALID_HANDLE) << "must not report success unwritten";
  EXPECT_EQ(get(err, OCI_HTYPE_STMT), OCI_ERROR);
  EXPECT_EQ(code, -7);
  EXPECT_STREQ(buf, "untouched");
}

}  // namespace
