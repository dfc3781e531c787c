// Reliability against a server that dies: on a server of its own (other
// tests share theirs), a writer commits batches and leaves one uncommitted,
// the server is killed with SIGKILL and started again on the same data
// directory.  Every call on the old session reports the lost connection
// (never success); a new session finds exactly the committed batches.  A
// rollback after a failed array INSERT leaves the table as it was.  Runs
// on both protocol roads; bounded by the server's start (a few seconds).
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"

namespace {

enum class Road { Plain, PrepareExecute };

std::map<std::string, std::string> read_env(const std::string &dir)
{
  std::map<std::string, std::string> kv;
  std::ifstream in(dir + "/env");
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos)
      kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

int script(const std::string &cmd, const std::string &dir)
{
  std::string line = std::string(DVCI_TESTDB_SCRIPT) + " " + cmd + " " + dir + " >/dev/null";
  return system(line.c_str());
}

class CrashRecovery : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    const char *base = getenv("DVCI_TESTDB_DIR");
    ASSERT_NE(base, nullptr) << "run through ctest";
    dir = std::string(base) + "-crash-" + std::to_string(getpid());
    ASSERT_EQ(script("start", dir), 0);
    started = true;
    env = read_env(dir);
    link = env["DVCI_TEST_HOST"] + ":" + env["DVCI_TEST_PORT"] + "/" + env["DVCI_TEST_DB"];
    ASSERT_EQ(OCIEnvCreate(&oci, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(oci, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
  }
  void TearDown() override
  {
    for (OCISvcCtx *s : sessions)
      OCILogoff(s, err);
    if (oci != nullptr)
      OCIHandleFree(oci, OCI_HTYPE_ENV);
    if (started)
      script("stop", dir);
  }

  OCISvcCtx *logon()
  {
    if (GetParam() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    OCISvcCtx *s = nullptr;
    const std::string &u = env["DVCI_TEST_USER"], &p = env["DVCI_TEST_PASSWORD"];
    sword rc = OCILogon(oci, err, &s, (const OraText *)u.data(), (ub4)u.size(),
                        (const OraText *)p.data(), (ub4)p.size(), (const OraText *)link.data(),
                        (ub4)link.size());
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
    if (s != nullptr)
      sessions.push_back(s);
    return s;
  }

  sword run(OCISvcCtx *svc, const std::string &sql, std::vector<sb4> *ids = nullptr)
  {
    OCIStmt *st = nullptr;
    OCIHandleAlloc(oci, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
    sword rc = OCIStmtPrepare(st, err, (const OraText *)sql.data(), (ub4)sql.size(),
                              OCI_NTV_SYNTAX, OCI_DEFAULT);
    OCIBind *b = nullptr;
    if (rc == OCI_SUCCESS && ids != nullptr)
      rc = OCIBindByPos(st, &b, err, 1, ids->data(), sizeof(sb4), SQLT_INT, nullptr, nullptr,
                        nullptr, 0, nullptr, OCI_DEFAULT);
    if (rc == OCI_SUCCESS)
      rc = OCIStmtExecute(svc, st, err, ids ? (ub4)ids->size() : 1, 0, nullptr, nullptr,
                          OCI_DEFAULT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  }

  // ids of the table as a session sees them, through a query and a fetch.
  std::vector<sb4> ids(OCISvcCtx *svc, sword *rc_out = nullptr)
  {
    std::vector<sb4> out;
    OCIStmt *st = nullptr;
    OCIHandleAlloc(oci, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
    const std::string q = "SELECT id FROM crash_t ORDER BY id";
    sb4 v = 0;
    OCIDefine *d = nullptr;
    OCIStmtPrepare(st, err, (const OraText *)q.data(), (ub4)q.size(), OCI_NTV_SYNTAX,
                   OCI_DEFAULT);
    OCIDefineByPos(st, &d, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    sword rc = OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
    while (rc == OCI_SUCCESS && (rc = OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) ==
                                    OCI_SUCCESS)
      out.push_back(v);
    if (rc_out != nullptr)
      *rc_out = rc == OCI_NO_DATA ? OCI_SUCCESS : rc;
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  }

  static std::vector<sb4> batch(int b)
  {
    std::vector<sb4> v;
    for (int i = 0; i < 10; ++i)
      v.push_back(b * 100 + i);
    return v;
  }

  std::string dir, link;
  std::map<std::string, std::string> env;
  bool started = false;
  OCIEnv *oci = nullptr;
  OCIError *err = nullptr;
  std::vector<OCISvcCtx *> sessions;
};

bool lost_connection(sb4 code) { return code == 3113 || code == 3114; }

TEST_P(CrashRecovery, KilledServerKeepsExactlyTheCommittedBatches)
{
  OCISvcCtx *w = logon();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(run(w, "CREATE TABLE crash_t (id INT PRIMARY KEY)"), OCI_SUCCESS) << err->err_message;
  std::vector<sb4> committed;
  for (int b = 1; b <= 3; ++b) {
    std::vector<sb4> rows = batch(b);
    ASSERT_EQ(run(w, "INSERT INTO crash_t VALUES (:1)", &rows), OCI_SUCCESS) << err->err_message;
    ASSERT_EQ(OCITransCommit(w, err, 0), OCI_SUCCESS) << err->err_message;
    committed.insert(committed.end(), rows.begin(), rows.end());
  }

  // A failed array INSERT rolled back leaves the table as it was.
  std::vector<sb4> failing{900, 901, 100, 902, 903};  // 100 is there already
  EXPECT_EQ(run(w, "INSERT INTO crash_t VALUES (:1)", &failing), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1062) << err->err_message;
  ASSERT_EQ(OCITransRollback(w, err, 0), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(ids(w), committed);

  // The last batch stays uncommitted.
  std::vector<sb4> open_batch = batch(4);
  ASSERT_EQ(run(w, "INSERT INTO crash_t VALUES (:1)", &open_batch), OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(ids(w).size(), committed.size() + open_batch.size());

  const pid_t pid = static_cast<pid_t>(std::stol(env["DVCI_TEST_PID"]));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(kill(pid, 0), 0) << "the server did not die";

  // Every call on the old session reports the lost connection.
  struct Call {
    const char *name;
    std::function<sword()> run;
  };
  std::vector<sb4> more = batch(5);
  const std::vector<Call> calls = {
      {"commit", [&] { return OCITransCommit(w, err, 0); }},
      {"insert", [&] { return run(w, "INSERT INTO crash_t VALUES (:1)", &more); }},
      {"query",
       [&] {
         sword rc;
         ids(w, &rc);
         return rc;
       }},
      {"rollback", [&] { return OCITransRollback(w, err, 0); }},
      {"ping", [&] { return OCIPing(w, err, OCI_DEFAULT); }},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.name);
    err->err_code = 0;
    EXPECT_EQ(c.run(), OCI_ERROR);
    EXPECT_TRUE(lost_connection(err->err_code)) << err->err_code << " " << err->err_message;
  }

  // Started again on the same data: exactly the committed batches.
  ASSERT_EQ(script("restart", dir), 0);
  env = read_env(dir);
  OCISvcCtx *r = logon();
  ASSERT_NE(r, nullptr);
  sword rc = OCI_ERROR;
  EXPECT_EQ(ids(r, &rc), committed);
  EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
}

// A server killed while a query's rows stream in: the fetch that meets the
// end of the connection reports it, and so does every later fetch on that
// statement (never the end of data, which would pass a cut result off as
// whole).
TEST_P(CrashRecovery, FetchesAfterTheServerDiedNeverReportTheEndOfData)
{
  OCISvcCtx *w = logon();
  ASSERT_NE(w, nullptr);
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(oci, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  // Far more than the socket buffers hold: the rows are still coming when
  // the server dies.
  const std::string q = "SELECT seq, RPAD('x', 200, 'x') FROM seq_1_to_2000000";
  sb4 id = 0;
  char pad[256];
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIStmtPrepare(st, err, (const OraText *)q.data(), (ub4)q.size(), OCI_NTV_SYNTAX,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  OCIDefineByPos(st, &d1, err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr,
                 OCI_DEFAULT);
  OCIDefineByPos(st, &d2, err, 2, pad, sizeof pad, SQLT_STR, nullptr, nullptr, nullptr,
                 OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(w, st, err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << err->err_message;
  ASSERT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << err->err_message;

  const pid_t pid = static_cast<pid_t>(std::stol(env["DVCI_TEST_PID"]));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  sword rc = OCI_SUCCESS;
  long rows = 1;
  while (rc == OCI_SUCCESS && rows < 2000000) {
    rc = OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    ++rows;
  }
  ASSERT_EQ(rc, OCI_ERROR) << "a cut result ended as " << rc << " after " << rows << " rows";
  EXPECT_EQ(err->err_code, 3113) << err->err_message;
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    err->err_code = 0;
    EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
    EXPECT_TRUE(lost_connection(err->err_code)) << err->err_code << " " << err->err_message;
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

INSTANTIATE_TEST_SUITE_P(Roads, CrashRecovery,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         [](const ::testing::TestParamInfo<Road> &i) {
                           return i.param == Road::Plain ? std::string("Plain")
                                                         : std::string("PrepareExecute");
                         });

}  // namespace
