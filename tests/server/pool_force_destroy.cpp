// Session pools destroyed with force while sixteen threads get a session,
// run a query and release it, and the pool handle freed right after the
// destroy (as drivers do): every call ends in success or 24416, a session
// given back after the destroy loses its connection, and the server holds
// as many sessions of this process after each round as before it.  Both
// protocol roads.  Also run under ThreadSanitizer (label tsan).
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_spool.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

constexpr int kThreads = 16;
constexpr ub4 kMax = 8;
// When the destroy comes: while the first connections are being opened,
// while sessions are out and gets wait for room, and later.
constexpr int kDestroyAfterMs[] = {5, 60, 250};

const OraText *T(const std::string &s)
{
  return reinterpret_cast<const OraText *>(s.c_str());
}

// Local ports of this process's TCP connections to the server's port.
std::set<unsigned> own_ports(unsigned server_port)
{
  std::set<std::string> inodes;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d)) {
      char target[64];
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      if (n > 9 && strncmp(target, "socket:[", 8) == 0)
        inodes.insert(std::string(target + 8, static_cast<size_t>(n) - 9));
    }
    closedir(d);
  }
  std::set<unsigned> ports;
  for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
      f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
      const auto port_of = [](const std::string &a) {
        return static_cast<unsigned>(strtoul(a.substr(a.rfind(':') + 1).c_str(), nullptr, 16));
      };
      if (port_of(remote) == server_port && inodes.count(inode) != 0)
        ports.insert(port_of(local));
    }
  }
  return ports;
}

// Waits until the thread whose id *tid will hold sleeps (blocked on a
// mutex, here); false after about 10 s.
bool wait_asleep(const std::atomic<long> &tid)
{
  for (int i = 0; i < 1000; ++i) {
    if (tid.load() != 0) {
      std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
      std::string all;
      std::getline(in, all);
      const size_t paren = all.rfind(')');
      if (paren != std::string::npos && all.size() > paren + 2 && all[paren + 2] == 'S')
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class PoolForceDestroy : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    db = &dvtest::TestDb::get();
    link = dvtest::test_server_link();
    monitor = mysql_init(nullptr);
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(mysql_real_connect(monitor, db->host.c_str(), db->user.c_str(),
                                 db->password.c_str(), db->db.c_str(), db->port, nullptr, 0),
              nullptr)
        << mysql_error(monitor);
  }
  void TearDown() override
  {
    mysql_close(monitor);
    EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  }

  // The sessions the server holds for this process, the monitor's own
  // left out: the processlist's client ports that are sockets of ours.
  int server_sessions()
  {
    EXPECT_EQ(mysql_query(monitor, "SELECT HOST FROM information_schema.PROCESSLIST "
                                   "WHERE ID <> CONNECTION_ID()"),
              0)
        << mysql_error(monitor);
    MYSQL_RES *r = mysql_store_result(monitor);
    if (r == nullptr)
      return -1;
    const std::set<unsigned> ours = own_ports(db->port);
    int n = 0;
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
      const char *colon = row[0] != nullptr ? strrchr(row[0], ':') : nullptr;
      if (colon != nullptr && ours.count(static_cast<unsigned>(atoi(colon + 1))) != 0)
        ++n;
    }
    mysql_free_result(r);
    return n;
  }

  OCISPool *new_pool(std::string *name)
  {
    OCISPool *pool = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
              OCI_SUCCESS);
    OraText *n = nullptr;
    ub4 n_len = 0;
    EXPECT_EQ(OCISessionPoolCreate(env, err, pool, &n, &n_len, T(link), (ub4)link.size(), 0, kMax,
                                   1, (OraText *)T(db->user), (ub4)db->user.size(),
                                   (OraText *)T(db->password), (ub4)db->password.size(),
                                   OCI_DEFAULT),
              OCI_SUCCESS)
        << err->err_message;
    name->assign(reinterpret_cast<const char *>(n), n_len);  // the handle is freed under the gets
    return pool;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  const dvtest::TestDb *db = nullptr;
  std::string link;
  MYSQL *monitor = nullptr;
};

// What the workers of one round saw that they should not have.
struct Faults {
  std::mutex mtx;
  std::vector<std::string> seen;
  int gets = 0;
  void add(const std::string &what)
  {
    std::lock_guard<std::mutex> g(mtx);
    if (seen.size() < 20)
      seen.push_back(what);
  }
};

std::string describe(const char *call, sword rc, const OCIError *e)
{
  return std::string(call) + " rc " + std::to_string(rc) + ": " + e->err_message;
}

// Gets, runs a query on and releases sessions until the pool is gone.
void worker(OCIEnv *env, const std::string &name, int road, Faults *faults)
{
  OCIError *e = nullptr;
  if (OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr) != 0) {
    faults->add("no error handle");
    return;
  }
  int gets = 0;
  for (;;) {
    OCISvcCtx *svc = nullptr;
    sword rc = OCISessionGet(env, e, &svc, nullptr, (OraText *)T(name), (ub4)name.size(), nullptr,
                             0, nullptr, nullptr, nullptr, OCI_SESSGET_SPOOL);
    if (rc != OCI_SUCCESS) {
      if (rc != OCI_ERROR || e->err_code != 24416)
        faults->add(describe("get", rc, e));
      break;
    }
    ++gets;
    if (get_use_prepare_execute(svc->mysql) != road)
      faults->add("a session on the other protocol road");
    OCIStmt *st = nullptr;
    int one = 0;
    OCIDefine *d = nullptr;
    const std::string sql = "SELECT 1 FROM DUAL";
    OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr);
    OCIStmtPrepare(st, e, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
    OCIDefineByPos(st, &d, e, 1, &one, sizeof one, SQLT_INT, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    rc = OCIStmtExecute(svc, st, e, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (rc == OCI_SUCCESS ? one != 1 : (rc != OCI_ERROR || e->err_code != 24416))
      faults->add(describe("query", rc, e));
    OCIHandleFree(st, OCI_HTYPE_STMT);
    rc = OCISessionRelease(svc, e, nullptr, 0, OCI_DEFAULT);
    if (rc != OCI_SUCCESS) {
      if (rc != OCI_ERROR || e->err_code != 24416)
        faults->add(describe("release", rc, e));
      else if (dvoci::handle_is(svc, OCI_HTYPE_SVCCTX))
        faults->add("a session given back after the destroy was kept");
    }
  }
  {
    std::lock_guard<std::mutex> g(faults->mtx);
    faults->gets += gets;
  }
  OCIHandleFree(e, OCI_HTYPE_ERROR);
}

TEST_F(PoolForceDestroy, RoundsEndWithEveryConnectionClosed)
{
  const int before = server_sessions();
  ASSERT_GE(before, 0);
  for (int road : {0, 1}) {
    setenv("DVCLNT_PREPARE_EXECUTE", road ? "1" : "0", 1);
    for (int after_ms : kDestroyAfterMs) {
      SCOPED_TRACE("DVCLNT_PREPARE_EXECUTE=" + std::to_string(road) + ", destroy after " +
                   std::to_string(after_ms) + " ms");
      std::string name;
      OCISPool *pool = new_pool(&name);
      ASSERT_NE(pool, nullptr);
      Faults faults;
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, env, std::cref(name), road, &faults);
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_SPD_FORCE), OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
      for (auto &t : threads)
        t.join();
      for (const std::string &f : faults.seen)
        ADD_FAILURE() << f;
      EXPECT_EQ(server_sessions(), before) << faults.gets << " gets in the round";
    }
  }
  unsetenv("DVCLNT_PREPARE_EXECUTE");
}

// A get that found the pool just before a forced destroy took it gets
// 24416 and logs nothing on (it once logged on with the password the
// destroy had wiped: 01017).  The pool's mutex is held while a destroy and
// then a get queue up behind it, in that order.
TEST_F(PoolForceDestroy, GetThatFoundThePoolBeforeTheDestroySendsNothing)
{
  const int before = server_sessions();
  std::string name;
  OCISPool *pool = new_pool(&name);
  ASSERT_NE(pool, nullptr);
  std::atomic<long> destroyer_tid{0}, getter_tid{0};
  sword destroyed = 0, got = 0;
  OCIError *e = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
  OCISvcCtx *svc = nullptr;
  dv_mutex_lock(&pool->mtx);
  std::thread destroyer([&] {
    destroyer_tid = syscall(SYS_gettid);
    destroyed = OCISessionPoolDestroy(pool, err, OCI_SPD_FORCE);
  });
  ASSERT_TRUE(wait_asleep(destroyer_tid));
  std::thread getter([&] {
    getter_tid = syscall(SYS_gettid);
    got = OCISessionGet(env, e, &svc, nullptr, (OraText *)T(name), (ub4)name.size(), nullptr, 0,
                        nullptr, nullptr, nullptr, OCI_SESSGET_SPOOL);
  });
  ASSERT_TRUE(wait_asleep(getter_tid));
  dv_mutex_unlock(&pool->mtx);
  destroyer.join();
  getter.join();
  EXPECT_EQ(destroyed, OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(got, OCI_ERROR);
  EXPECT_EQ(e->err_code, 24416) << e->err_message;
  EXPECT_EQ(server_sessions(), before);
  EXPECT_EQ(OCIHandleFree(pool, OCI_HTYPE_SPOOL), OCI_SUCCESS);
}

}  // namespace
