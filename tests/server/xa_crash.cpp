// The XA switch across server crashes.  The test starts a server of its
// own (scripts/testdb.sh on a data directory and port of its own, so that
// the shared test server is not disturbed).  Four threads each open a
// resource manager through xaosw and loop start / insert / end / prepare /
// commit with XIDs of their own, now and then leaving a branch prepared,
// while the test kills the server with SIGKILL at random points and
// restarts it on the same data directory and port.  Checked:
//   - every call made on a connection from before a kill fails with an XA
//     error, never succeeds;
//   - the next open reconnects, and work goes on after every restart;
//   - recovery lists exactly the branches the threads' own logs say were
//     prepared and not finished (a call cut off by the kill may have
//     happened or not: its branch may be listed or not);
//   - finishing them leaves the table exactly as the logs and the
//     recovery's outcome say.
// The kill schedule comes from a seed, printed; DVCI_XA_CRASH_SEED replays it.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "xa.h"

#ifndef DVCI_TESTDB_SCRIPT
#error "DVCI_TESTDB_SCRIPT names scripts/testdb.sh"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWorkers = 4;
constexpr int kKills = 3;
constexpr auto kTestLimit = std::chrono::seconds(150);

// A server of the test's own.
class OwnServer
{
public:
  bool start()
  {
    char tmpl[] = "/tmp/dvci-xa-crash.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
      return false;
    dir_ = tmpl;
    return run("start") && read_env();
  }
  bool restart() { return run("restart") && read_env(); }
  ~OwnServer()
  {
    if (!dir_.empty()) {
      run("stop");
      std::string rm = "rm -rf '" + dir_ + "'";
      if (system(rm.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", dir_.c_str());
    }
  }

  // SIGKILL by pid; returns once the process is gone.
  bool kill9()
  {
    if (pid_ <= 0 || kill(pid_, SIGKILL) != 0)
      return false;
    // Gone, or a zombie (its parent may be slow to reap it): either way no
    // thread of it runs any more.
    for (int i = 0; i < 2500; ++i) {
      if (!alive())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::string value(const std::string &k) const
  {
    auto it = env_.find(k);
    return it == env_.end() ? "" : it->second;
  }
  // What the script printed, and the end of the server's error log.
  std::string log() const
  {
    std::ifstream in(dir_ + "/script.log");
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream el(value("DVCI_TEST_BASE") + "/error.log");
    std::string e((std::istreambuf_iterator<char>(el)), std::istreambuf_iterator<char>());
    return out + "\n--- error.log (end) ---\n" + e.substr(e.size() > 3000 ? e.size() - 3000 : 0);
  }

private:
  bool run(const char *cmd)
  {
    std::string c = std::string(DVCI_TESTDB_SCRIPT) + " " + cmd + " '" + dir_ + "' >>'" + dir_ +
                    "/script.log' 2>&1";
    return system(c.c_str()) == 0;
  }
  bool read_env()
  {
    std::ifstream in(dir_ + "/env");
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq != std::string::npos)
        env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    pid_ = atoi(value("DVCI_TEST_PID").c_str());
    return pid_ > 0;
  }
  bool alive() const
  {
    if (kill(pid_, 0) != 0)
      return false;
    std::ifstream st("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, comm, state;
    st >> pid >> comm >> state;
    return state != "Z";
  }

  std::string dir_;
  std::map<std::string, std::string> env_;
  pid_t pid_ = 0;
};

std::atomic<int> g_kills{0};  // kills completed (the server process gone)
std::atomic<bool> g_stop{false};
std::string g_open;           // the open string

// What a thread's log says of one branch.
enum class State { Failed, PrepareInDoubt, Prepared, CommitInDoubt, Committed };

struct Branch {
  int id;  // row id, also in the XID
  State state;
};

struct WorkerLog {
  std::vector<Branch> branches;
  std::vector<std::string> violations;  // calls that succeeded after a kill
  int checked_after_kill = 0;           // calls made on a connection from before a kill
  std::atomic<int> last_commit_epoch{-1};  // kills completed before the last commit
  std::vector<std::string> failures;       // the first failed calls, for the report
};

XID xid_of(int id)
{
  XID x;
  memset(&x, 0, sizeof x);
  std::string g = "xacrash-" + std::to_string(id);
  x.formatID = 77;
  x.gtrid_length = (long)g.size();
  x.bqual_length = 1;
  memcpy(x.data, g.data(), g.size());
  x.data[g.size()] = 'b';
  return x;
}

// The row id of one of the test's XIDs, or -1.
int id_of(const XID &x)
{
  std::string g(x.data, (size_t)x.gtrid_length);
  if (x.formatID != 77 || g.rfind("xacrash-", 0) != 0)
    return -1;
  return atoi(g.c_str() + 8);
}

sword insert_row(OCIError *err, int id)
{
  OCISvcCtx *svc = xaoSvcCtx(nullptr);
  if (svc == nullptr)
    return OCI_ERROR;
  OCIStmt *st = nullptr;
  if (OCIHandleAlloc(xaoEnv(nullptr), (void **)&st, OCI_HTYPE_STMT, 0, nullptr) != 0)
    return OCI_ERROR;
  std::string sql = "INSERT INTO xa_crash VALUES (" + std::to_string(id) + ")";
  sword rc = OCIStmtPrepare(st, err, (const OraText *)sql.data(), (ub4)sql.size(), OCI_NTV_SYNTAX,
                            OCI_DEFAULT);
  if (rc == OCI_SUCCESS)
    rc = OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc;
}

void worker(int w, unsigned seed, WorkerLog &log)
{
  std::mt19937 rng(seed);
  OCIError *err = nullptr;
  bool open = false;
  int open_epoch = 0;  // kills completed before this connection was opened
  int seq = 0;
  auto pause = [&] {
    if (rng() % 3 == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
  };
  // Checks the rule for a call on the open connection; true when it
  // succeeded.  Some calls wait a little first, so that some of them start
  // only once a kill is complete.
  auto checked = [&](const char *what, int k_before, int rc) {
    if (rc != XA_OK && log.failures.size() < 8)
      log.failures.push_back(std::string(what) + "=" + std::to_string(rc) + " after " +
                             std::to_string(k_before) + " kills");
    if (k_before > open_epoch) {
      ++log.checked_after_kill;
      if (rc >= 0)
        log.violations.push_back(std::string(what) + " returned " + std::to_string(rc) +
                                 " on a connection from before a kill");
    }
    return rc == XA_OK;
  };
  // After a failed call, as a transaction manager would: wait until the
  // kill in progress is complete (bounded: a failure of another kind
  // waits out the bound), then roll the branch back when it was never
  // prepared, and ask for the prepared branches.  On a connection from
  // before a kill both must fail.
  auto after_failure = [&](XID &x, bool roll_back) {
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (g_kills.load() <= open_epoch && !g_stop.load() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (roll_back)
      checked("rollback", g_kills.load(), xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS));
    XID listed[4];
    int k = g_kills.load();
    int n = xaosw.xa_recover_entry(listed, 4, 1, TMSTARTRSCAN | TMENDRSCAN);
    checked("recover", k, n >= 0 ? XA_OK : n);
    open = false;
  };
  while (!g_stop.load()) {
    if (!open && seq > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!open) {
      int k = g_kills.load();
      std::string s = g_open;
      if (xaosw.xa_open_entry(&s[0], 1, TMNOFLAGS) != XA_OK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      open = true;
      open_epoch = k;
      if (err == nullptr &&
          OCIHandleAlloc(xaoEnv(nullptr), (void **)&err, OCI_HTYPE_ERROR, 0, nullptr) != 0)
        err = nullptr;
    }
    int id = (w + 1) * 1000000 + ++seq;
    XID x = xid_of(id);
    log.branches.push_back({id, State::Failed});
    Branch &b = log.branches.back();
    pause();
    int k = g_kills.load();
    if (!checked("start", k, xaosw.xa_start_entry(&x, 1, TMNOFLAGS))) {
      after_failure(x, false);
      continue;
    }
    pause();
    k = g_kills.load();
    bool inserted = checked("insert", k, insert_row(err, id) == OCI_SUCCESS ? 0 : -1);
    if (!inserted && log.failures.size() < 8 && err != nullptr)
      log.failures.push_back(std::string("(") + err->err_message + ")");
    pause();
    k = g_kills.load();
    bool ended = inserted && checked("end", k, xaosw.xa_end_entry(&x, 1, TMSUCCESS));
    if (!ended) {
      after_failure(x, true);
      continue;
    }
    pause();
    k = g_kills.load();
    if (!checked("prepare", k, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS))) {
      b.state = State::PrepareInDoubt;
      after_failure(x, false);
      continue;
    }
    b.state = State::Prepared;
    if (rng() % 5 == 0) {
      // Left prepared: its connection stays bound to it, so close it.
      xaosw.xa_close_entry(nullptr, 1, TMNOFLAGS);
      open = false;
      continue;
    }
    pause();
    k = g_kills.load();
    if (!checked("commit", k, xaosw.xa_commit_entry(&x, 1, TMNOFLAGS))) {
      b.state = State::CommitInDoubt;
      after_failure(x, false);
      continue;
    }
    b.state = State::Committed;
    log.last_commit_epoch.store(k);
  }
  xaosw.xa_close_entry(nullptr, 1, TMNOFLAGS);
  if (err != nullptr)
    OCIHandleFree(err, OCI_HTYPE_ERROR);
}

MYSQL *connect_plain(const OwnServer &srv)
{
  MYSQL *m = mysql_init(nullptr);
  if (mysql_real_connect(m, srv.value("DVCI_TEST_HOST").c_str(), srv.value("DVCI_TEST_USER").c_str(),
                         srv.value("DVCI_TEST_PASSWORD").c_str(), srv.value("DVCI_TEST_DB").c_str(),
                         (unsigned)atoi(srv.value("DVCI_TEST_PORT").c_str()), nullptr, 0) == nullptr) {
    mysql_close(m);
    return nullptr;
  }
  return m;
}

TEST(XaCrash, KilledServerRecoversPreparedBranches)
{
  unsigned seed = (unsigned)std::chrono::system_clock::now().time_since_epoch().count();
  if (const char *e = getenv("DVCI_XA_CRASH_SEED"))
    seed = (unsigned)strtoul(e, nullptr, 10);
  printf("xa_crash seed=%u (replay with DVCI_XA_CRASH_SEED=%u)\n", seed, seed);
  fflush(stdout);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto deadline = Clock::now() + kTestLimit;

  OwnServer srv;
  ASSERT_TRUE(srv.start()) << srv.log();
  {
    MYSQL *m = connect_plain(srv);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mysql_query(m, "CREATE TABLE xa_crash (id INT PRIMARY KEY)"), 0) << mysql_error(m);
    mysql_close(m);
  }
  g_open = "ORACLE_XA+Acc=P/" + srv.value("DVCI_TEST_USER") + "/" +
           srv.value("DVCI_TEST_PASSWORD") + "+SqlNet=" + srv.value("DVCI_TEST_HOST") + ":" +
           srv.value("DVCI_TEST_PORT") + "/" + srv.value("DVCI_TEST_DB") + "+DB=crash";

  std::vector<WorkerLog> logs(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w)
    threads.emplace_back(worker, w, seed + 1 + (unsigned)w, std::ref(logs[w]));

  std::mt19937 rng(seed);
  auto ms = [&](int lo, int hi) {
    return std::chrono::milliseconds(lo + (int)(rng() % (unsigned)(hi - lo + 1)));
  };
  bool restarted = true, killed = true;
  for (int i = 0; i < kKills && restarted && killed && Clock::now() < deadline; ++i) {
    std::this_thread::sleep_for(ms(400, 1500));
    killed = srv.kill9();
    if (!killed)
      break;
    g_kills.fetch_add(1);
    std::this_thread::sleep_for(ms(50, 600));
    restarted = srv.restart();
  }
  // Work goes on after the last restart until every thread has committed.
  auto committed_after_last = [&] {
    for (const WorkerLog &l : logs)
      if (l.last_commit_epoch.load() < kKills)
        return false;
    return true;
  };
  while (restarted && killed && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (committed_after_last())
      break;
  }
  g_stop.store(true);
  for (std::thread &t : threads)
    t.join();
  ASSERT_TRUE(killed) << "the server did not die";
  ASSERT_TRUE(restarted) << "the server did not restart:\n" << srv.log();
  ASSERT_EQ(g_kills.load(), kKills) << "the test ran out of time";

  int checked = 0;
  for (int w = 0; w < kWorkers; ++w) {
    SCOPED_TRACE("thread " + std::to_string(w));
    checked += logs[w].checked_after_kill;
    for (const std::string &v : logs[w].violations)
      ADD_FAILURE() << v;
    std::string fails;
    for (const std::string &f : logs[w].failures)
      fails += " " + f;
    EXPECT_EQ(logs[w].last_commit_epoch.load(), kKills)
        << "no commit after the last restart: the thread did not reconnect; failed calls:"
        << fails;
  }
  EXPECT_GT(checked, 0) << "no call was made on a connection from before a kill";

  // Recovery from a fresh resource manager on this thread.
  int rc = XAER_RMFAIL;
  while ((rc = xaosw.xa_open_entry(&g_open[0], 1, TMNOFLAGS)) != XA_OK && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(rc, XA_OK);
  std::vector<XID> buf(100000);
  int n = xaosw.xa_recover_entry(buf.data(), (long)buf.size(), 1, TMSTARTRSCAN | TMENDRSCAN);
  ASSERT_GE(n, 0);
  std::set<int> listed;
  for (int i = 0; i < n; ++i)
    if (id_of(buf[(size_t)i]) >= 0)
      listed.insert(id_of(buf[(size_t)i]));

  std::map<int, State> states;
  for (const WorkerLog &l : logs)
    for (const Branch &b : l.branches)
      states[b.id] = b.state;
  int prepared_left = 0;
  for (const auto &kv : states) {
    bool in = listed.count(kv.first) != 0;
    switch (kv.second) {
    case State::Prepared:
      ++prepared_left;
      EXPECT_TRUE(in) << kv.first << " was prepared and not finished, but is not listed";
      break;
    case State::Committed:
    case State::Failed:
      EXPECT_FALSE(in) << kv.first << " is listed but was " <<
          (kv.second == State::Committed ? "committed" : "never prepared");
      break;
    default:
      break;  // cut off by a kill: either
    }
  }
  for (int id : listed)
    EXPECT_TRUE(states.count(id)) << id << " is listed but no thread started it";
  EXPECT_GT(prepared_left, 0) << "no branch was left prepared: recovery showed nothing";

  // Finish what is listed: even ids committed, odd ones rolled back.
  std::set<int> expected_rows;
  for (const auto &kv : states)
    if (kv.second == State::Committed ||
        (kv.second == State::CommitInDoubt && !listed.count(kv.first)))
      expected_rows.insert(kv.first);
  for (int id : listed) {
    XID x = xid_of(id);
    bool commit = id % 2 == 0;
    EXPECT_EQ(commit ? xaosw.xa_commit_entry(&x, 1, TMNOFLAGS)
                     : xaosw.xa_rollback_entry(&x, 1, TMNOFLAGS),
              XA_OK)
        << id;
    if (commit)
      expected_rows.insert(id);
  }
  n = xaosw.xa_recover_entry(buf.data(), (long)buf.size(), 1, TMSTARTRSCAN | TMENDRSCAN);
  for (int i = 0; i < n; ++i)
    EXPECT_LT(id_of(buf[(size_t)i]), 0) << "still listed after it was finished";
  EXPECT_EQ(xaosw.xa_close_entry(nullptr, 1, TMNOFLAGS), XA_OK);

  MYSQL *m = connect_plain(srv);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(mysql_query(m, "SELECT id FROM xa_crash"), 0) << mysql_error(m);
  std::set<int> rows;
  if (MYSQL_RES *r = mysql_store_result(m)) {
    while (MYSQL_ROW row = mysql_fetch_row(r))
      rows.insert(atoi(row[0]));
    mysql_free_result(r);
  }
  mysql_close(m);
  EXPECT_EQ(rows, expected_rows);
  size_t committed = 0;
  for (const auto &kv : states)
    committed += kv.second == State::Committed;
  printf("xa_crash: %zu branches, %zu committed, %zu recovered, %d calls checked after kills\n",
         states.size(), committed, listed.size(), checked);
}

}  // namespace
