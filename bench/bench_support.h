// What the server benchmarks share: the test server (or why there is
// none) and a direct client-library connection to it.
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <stdlib.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <exception>
#include <string>

#include "testdb.h"
#include "oci.h"
#include "oci_handle.h"
#include "oci_error_handle.h"
#include "oci_svc_handle.h"
#include "oci_stmt_handle.h"

namespace bench {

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
