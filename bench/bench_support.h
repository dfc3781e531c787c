// What the server benchmarks share: the test server (or why there is
// none) and a direct client-library connection to it.
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "testdb.h"
#include "oci.h"
#include "core/oci_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_stmt_handle.h"

namespace bench {

// The text of the last error on an error handle.
inline std::string error_text(OCIError *err)
{
  OraText buf[512] = {0};
  sb4 code = 0;
  OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
  return reinterpret_cast<char *>(buf);
}

// The server, or NULL with the reason there is none in *why.
inline const dvtest::TestDb *server(std::string *why)
{
  try {
    return &dvtest::TestDb::get();
  } catch (const std::exception &e) {
    *why = std::string("no test server (start one with scripts/testdb.sh start DIR and set "
                       "DVCI_TESTDB_DIR=DIR): ") +
           e.what();
    return nullptr;
  }
}

// A direct connection on the prepare-execute road (v2) or the text road;
// NULL when it cannot connect.
inline MYSQL *connect_direct(const dvtest::TestDb &db, bool v2)
{
  MYSQL *m = mysql_init(nullptr);
  int on = v2 ? 1 : 0;
  mysql_options(m, DV_OPT_USE_PREPARE_EXECUTE, &on);
  if (mysql_real_connect(m, db.host.c_str(), db.user.c_str(), db.password.c_str(), db.db.c_str(),
                         db.port, nullptr, 0x30000002) == nullptr) {
    mysql_close(m);
    return nullptr;
  }
  return m;
}

// ready_with_table()
//   The server for a benchmark, with its table made through a direct
//   connection by make_table ("" once made, else the reason it is not).
//   Returns: false, the benchmark skipped with the reason, when there is
//   no server or no table.
inline bool ready_with_table(benchmark::State &state, const dvtest::TestDb **db,
                             std::string (*make_table)(MYSQL *))
{
  static const int lib = mysql_server_init(0, nullptr, nullptr);
  (void)lib;
  std::string why;
  *db = server(&why);
  if (*db != nullptr) {
    MYSQL *admin = connect_direct(**db, false);
    why = admin ? make_table(admin) : "cannot connect to the test server";
    if (admin)
      mysql_close(admin);
  }
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

// logon()
//   A new environment (mode env_mode) with an error handle and a session
//   on the given road (v2: prepare-execute).  Returns: false when the logon
//   failed (*svc NULL; the environment is still made and is the caller's).
inline bool logon(const dvtest::TestDb &db, bool v2, ub4 env_mode, OCIEnv **env, OCIError **err,
                  OCISvcCtx **svc)
{
  setenv("DVCLNT_PREPARE_EXECUTE", v2 ? "1" : "0", 1);
  setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
  OCIEnvCreate(env, env_mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  OCIHandleAlloc(*env, (void **)err, OCI_HTYPE_ERROR, 0, nullptr);
  std::string name = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  if (OCILogon(*env, *err, svc, (const OraText *)db.user.data(), (ub4)db.user.size(),
               (const OraText *)db.password.data(), (ub4)db.password.size(),
               (const OraText *)name.data(), (ub4)name.size()) != OCI_SUCCESS) {
    *svc = nullptr;
    return false;
  }
  return true;
}

// Placement
//   Where the calling thread and the test server's threads run while it
//   lives (the server's process id from its env file, DVCI_TEST_PID).
//   Apart: the server on every CPU but the last, the caller on the last,
//   so that a round trip wakes the other side on another CPU, as a server
//   on another machine is; Shared: both on the last CPU, so that a round
//   trip costs what the two sides compute.  A thread the server starts
//   later (a new connection's) takes the place of its acceptor, so
//   connect after placing.  Everything goes back to every CPU at the end.
//   ok() false (with why()) on a machine of one CPU or when the server's
//   threads cannot be placed.
class Placement
{
public:
  enum Kind { Apart, Shared };

  // The kind given by the case's argument `arg` (0 Apart, else Shared);
  // when it cannot be made the case is skipped with the reason.
  Placement(benchmark::State &state, int arg)
      : Placement(state.range(arg) == 0 ? Apart : Shared)
  {
    if (!ok())
      state.SkipWithError(why_.c_str());
  }
  explicit Placement(Kind k)
  {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    const char *dir = getenv("DVCI_TESTDB_DIR");
    if (cpus < 2 || dir == nullptr) {
      why_ = "placement needs two CPUs and the test server";
      return;
    }
    std::ifstream in(std::string(dir) + "/env");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("DVCI_TEST_PID=", 0) == 0)
        pid_ = std::stol(line.substr(14));
    if (pid_ <= 0) {
      why_ = "no server process id in the test server's env file";
      return;
    }
    last_ = static_cast<int>(cpus - 1);
    cpu_set_t server, caller;
    CPU_ZERO(&server);
    CPU_ZERO(&caller);
    CPU_SET(last_, &caller);
    for (int c = 0; c < last_; ++c)
      CPU_SET(c, &server);
    if (k == Shared)
      server = caller;
    if (!place_server(server) || sched_setaffinity(0, sizeof caller, &caller) != 0) {
      why_ = "the server's threads or the caller cannot be placed";
      release();
    }
  }
  ~Placement() { release(); }
  Placement(const Placement &) = delete;
  Placement &operator=(const Placement &) = delete;

  bool ok() const { return why_.empty(); }
  const std::string &why() const { return why_; }

private:
  bool place_server(const cpu_set_t &set) const
  {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (d == nullptr)
      return false;
    bool ok = true;
    while (dirent *e = readdir(d)) {
      const long tid = atol(e->d_name);
      if (tid > 0 && sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set) != 0)
        ok = false;
    }
    closedir(d);
    return ok;
  }
  void release()
  {
    if (last_ < 0)
      return;
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int c = 0; c <= last_; ++c)
      CPU_SET(c, &all);
    place_server(all);
    sched_setaffinity(0, sizeof all, &all);
    last_ = -1;
  }

  long pid_ = 0;
  int last_ = -1;
  std::string why_;
};

// The calling thread's CPU time in seconds (kernel time included).
inline double thread_cpu_seconds()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// An OCI session on the prepare-execute road (v2) or plain prepared
// statements, with one statement handle; why says why not (svc NULL).
struct OciSession {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIStmt *stmt = nullptr;
  std::string why;

  OciSession(const dvtest::TestDb &db, bool v2)
  {
    if (!logon(db, v2, OCI_THREADED, &env, &err, &svc)) {
      why = std::string("OCILogon failed: ") + err->err_message;
      return;
    }
    OCIHandleAlloc(env, (void **)&stmt, OCI_HTYPE_STMT, 0, nullptr);
  }
  ~OciSession()
  {
    if (stmt)
      OCIHandleFree(stmt, OCI_HTYPE_STMT);
    if (svc)
      OCILogoff(svc, err);
    OCIHandleFree(env, OCI_HTYPE_ENV);
  }
  OciSession(const OciSession &) = delete;
  OciSession &operator=(const OciSession &) = delete;
};

}  // namespace bench

#endif
