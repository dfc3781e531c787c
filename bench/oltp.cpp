// Small statements executed many times, and logons: the OCI side against
// the client library used directly, in turns within one run, on both
// protocol roads.
//
// - BM_CachedLookupPaired/<road>/<key>: a point lookup through the
//   statement cache: OCIStmtPrepare2 (with a key when <key> is 1, else by
//   the text), OCIBindByPos of the id (SQLT_INT), OCIDefineByPos of the
//   three columns (SQLT_INT, SQLT_STR, SQLT_STR), OCIStmtExecute fetching
//   the one row, OCIStmtRelease; beside one prepared statement of the
//   client library executed with the id bound and its one row fetched into
//   bound buffers (an int and two texts).  Random ids among 20,000 rows.
// - BM_CachedUpdatePaired/<road>/<key>: the same for
//   UPDATE ... SET amount = :1 WHERE id = :2, a commit every 100 updates
//   on both sides (OCITransCommit, mysql_commit); each side updates its
//   own half of the rows.
// - BM_LogonPaired/<road>: OCILogon2 then OCILogoff (and the three handles
//   the logon made freed, as an application does that logs on and off
//   many times), beside mysql_init, mysql_real_connect and mysql_close.
// - BM_AttachPaired/<road>: OCIServerAttach, OCISessionBegin,
//   OCISessionEnd and OCIServerDetach on handles allocated once, beside
//   the same direct connect and close.
//
// Each iteration runs one operation of each side, each timed on its own
// (elapsed and the calling thread's CPU clock, kernel time included);
// counters: oci_us and direct_us (elapsed per operation), ratio (direct /
// OCI elapsed: 1.0 is the client library's speed), oci_cpu_us and
// direct_cpu_us, cpu_ratio (OCI CPU / direct CPU).
//
// Needs the test server: scripts/testdb.sh start DIR, then run with
// DVCI_TESTDB_DIR=DIR; without it every benchmark is skipped with a
// message.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "row_buffers.h"

namespace {

const char kTable[] = "bench_oltp";
constexpr int kRows = 20000;
constexpr int kCommitEvery = 100;
const char kLookup[] = "SELECT id, name, amount FROM bench_oltp WHERE id = :1";
const char kLookupDirect[] = "SELECT id, name, amount FROM bench_oltp WHERE id = ?";
const char kUpdate[] = "UPDATE bench_oltp SET amount = :1 WHERE id = :2";
const char kUpdateDirect[] = "UPDATE bench_oltp SET amount = ? WHERE id = ?";

using bench::connect_direct;
using bench::server;
using bench::thread_cpu_seconds;

const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

// The table of kRows rows, made once per process; "" on success.
std::string make_table(MYSQL *m)
{
  static bool made = false;
  if (made)
    return "";
  std::string q = std::string("CREATE OR REPLACE TABLE ") + kTable +
                  " (id INT PRIMARY KEY, name VARCHAR(20), amount DECIMAL(20,5))";
  if (mysql_query(m, q.c_str()) != 0)
    return q + ": " + mysql_error(m);
  q = std::string("INSERT INTO ") + kTable +
      " SELECT seq, CONCAT('name-', seq), seq * 1.5 FROM seq_1_to_" + std::to_string(kRows);
  if (mysql_query(m, q.c_str()) != 0 || mysql_commit(m) != 0)
    return q + ": " + mysql_error(m);
  made = true;
  return "";
}

bool ready(benchmark::State &state, const dvtest::TestDb **db)
{
  return bench::ready_with_table(state, db, make_table);
}

std::string link_of(const dvtest::TestDb &db)
{
  return db.host + ":" + std::to_string(db.port) + "/" + db.db;
}

// An environment and an error handle, on a road (the road is read at
// each logon).
struct OciEnv {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  explicit OciEnv(bool v2)
  {
    setenv("DVCLNT_PREPARE_EXECUTE", v2 ? "1" : "0", 1);
    setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~OciEnv() { OCIHandleFree(env, OCI_HTYPE_ENV); }
};

// The values one lookup fetches.
struct Row {
  sb4 id = 0;
  char name[21] = {0};
  char amount[32] = {0};
};

// OCI side of the cached statements: a session with statement caching
// (OCILogon2 mode OCI_LOGON2_STMTCACHE).
struct OciCached {
  OciEnv e;
  OCISvcCtx *svc = nullptr;
  bool use_key;
  std::string why;
  Row row;
  sb4 id_in = 0;
  char amount_in[32] = {0};

  OciCached(const dvtest::TestDb &db, bool v2, bool key) : e(v2), use_key(key)
  {
    std::string link = link_of(db);
    if (OCILogon2(e.env, e.err, &svc, T(db.user.c_str()), (ub4)db.user.size(),
                  T(db.password.c_str()), (ub4)db.password.size(), T(link.c_str()),
                  (ub4)link.size(), OCI_LOGON2_STMTCACHE) != OCI_SUCCESS) {
      why = std::string("OCILogon2 failed: ") + e.err->err_message;
      svc = nullptr;
    }
  }
  ~OciCached()
  {
    if (svc)
      OCILogoff(svc, e.err);
  }
  OCIStmt *prepare(const char *sql, const char *key)
  {
    OCIStmt *s = nullptr;
    if (OCIStmtPrepare2(svc, &s, e.err, T(sql), (ub4)strlen(sql), use_key ? T(key) : nullptr,
                        use_key ? (ub4)strlen(key) : 0, OCI_NTV_SYNTAX,
                        OCI_DEFAULT) != OCI_SUCCESS)
      return nullptr;
    return s;
  }
  bool fail(OCIStmt *s)
  {
    why = e.err->err_message;
    if (s)
      OCIStmtRelease(s, e.err, nullptr, 0, OCI_DEFAULT);
    return false;
  }
  bool lookup(sb4 id)
  {
    OCIStmt *s = prepare(kLookup, "lookup");
    OCIBind *b = nullptr;
    OCIDefine *d = nullptr;
    id_in = id;
    if (s == nullptr ||
        OCIBindByPos(s, &b, e.err, 1, &id_in, sizeof id_in, SQLT_INT, nullptr, nullptr, nullptr, 0,
                     nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIDefineByPos(s, &d, e.err, 1, &row.id, sizeof row.id, SQLT_INT, nullptr, nullptr,
                       nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIDefineByPos(s, &d, e.err, 2, row.name, sizeof row.name, SQLT_STR, nullptr, nullptr,
                       nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIDefineByPos(s, &d, e.err, 3, row.amount, sizeof row.amount, SQLT_STR, nullptr,
                       nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIStmtExecute(svc, s, e.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        row.id != id)
      return fail(s);
    return OCIStmtRelease(s, e.err, nullptr, 0, OCI_DEFAULT) == OCI_SUCCESS || fail(nullptr);
  }
  bool update(sb4 id, int n)
  {
    OCIStmt *s = prepare(kUpdate, "update");
    OCIBind *b = nullptr;
    id_in = id;
    snprintf(amount_in, sizeof amount_in, "%d.25", n);
    if (s == nullptr ||
        OCIBindByPos(s, &b, e.err, 1, amount_in, sizeof amount_in, SQLT_STR, nullptr, nullptr,
                     nullptr, 0, nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIBindByPos(s, &b, e.err, 2, &id_in, sizeof id_in, SQLT_INT, nullptr, nullptr, nullptr, 0,
                     nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIStmtExecute(svc, s, e.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS)
      return fail(s);
    if (OCIStmtRelease(s, e.err, nullptr, 0, OCI_DEFAULT) != OCI_SUCCESS)
      return fail(nullptr);
    return n % kCommitEvery != 0 || OCITransCommit(svc, e.err, OCI_DEFAULT) == OCI_SUCCESS ||
           fail(nullptr);
  }
};

// Direct side of the cached statements: one prepared statement each,
// executed again and again.
struct DirectCached {
  MYSQL *m = nullptr;
  MYSQL_STMT *look = nullptr;
  MYSQL_STMT *upd = nullptr;
  bool v2;
  std::string why;
  bench::RowBuffers row;
  int id_in = 0;
  char amount_in[32] = {0};
  unsigned long amount_in_len = 0;

  MYSQL_STMT *prepare(const char *sql)
  {
    MYSQL_STMT *st = mysql_stmt_init(m);
    int rc = st == nullptr ? 1
             : v2          ? mysql_stmt_prepare_v2(st, sql, strlen(sql), nullptr)
                           : mysql_stmt_prepare(st, sql, strlen(sql));
    if (rc != 0)
      why = st ? mysql_stmt_error(st) : mysql_error(m);
    return st;
  }
  DirectCached(const dvtest::TestDb &db, bool v2_) : v2(v2_)
  {
    m = connect_direct(db, v2);
    if (m == nullptr) {
      why = "cannot connect to the test server";
      return;
    }
    look = prepare(kLookupDirect);
    upd = prepare(kUpdateDirect);
  }
  ~DirectCached()
  {
    if (look)
      mysql_stmt_close(look);
    if (upd)
      mysql_stmt_close(upd);
    if (m)
      mysql_close(m);
  }
  int execute(MYSQL_STMT *st, const char *sql, unsigned long rows)
  {
    return v2 ? mysql_stmt_execute_v2(st, sql, strlen(sql), rows, 0, nullptr)
              : mysql_stmt_execute(st);
  }
  bool lookup(int id)
  {
    id_in = id;
    MYSQL_BIND p[1];
    memset(p, 0, sizeof p);
    p[0].buffer_type = MYSQL_TYPE_LONG;
    p[0].buffer = &id_in;
    MYSQL_BIND r[3];
    bench::bind_row(row, r, MYSQL_TYPE_LONG, MYSQL_TYPE_STRING);
    if (mysql_stmt_bind_param(look, p) != 0 || execute(look, kLookupDirect, 1) != 0 ||
        mysql_stmt_bind_result(look, r) != 0 || mysql_stmt_fetch(look) != 0 || row.id != id) {
      why = mysql_stmt_error(look);
      return false;
    }
    return true;
  }
  bool update(int id, int n)
  {
    id_in = id;
    amount_in_len = (unsigned long)snprintf(amount_in, sizeof amount_in, "%d.25", n);
    MYSQL_BIND p[2];
    memset(p, 0, sizeof p);
    p[0].buffer_type = MYSQL_TYPE_STRING;
    p[0].buffer = amount_in;
    p[0].buffer_length = sizeof amount_in;
    p[0].length = &amount_in_len;
    p[1].buffer_type = MYSQL_TYPE_LONG;
    p[1].buffer = &id_in;
    if (mysql_stmt_bind_param(upd, p) != 0 || execute(upd, kUpdateDirect, 1) != 0) {
      why = mysql_stmt_error(upd);
      return false;
    }
    if (n % kCommitEvery == 0 && mysql_commit(m) != 0) {
      why = mysql_error(m);
      return false;
    }
    return true;
  }
};

// Elapsed and CPU time of the two sides, and the counters they give.
struct Pair {
  using clock = std::chrono::steady_clock;
  clock::duration t_oci{}, t_direct{};
  double cpu_oci = 0, cpu_direct = 0;
  long long ops = 0;

  // Runs one operation of each side, each timed on its own.
  template <class O, class D>
  bool step(O oci, D direct)
  {
    const double c0 = thread_cpu_seconds();
    auto t0 = clock::now();
    bool ok = oci();
    auto t1 = clock::now();
    const double c1 = thread_cpu_seconds();
    ok = ok && direct();
    auto t2 = clock::now();
    const double c2 = thread_cpu_seconds();
    t_oci += t1 - t0;
    t_direct += t2 - t1;
    cpu_oci += c1 - c0;
    cpu_direct += c2 - c1;
    ++ops;
    return ok;
  }
  void report(benchmark::State &state) const
  {
    const double s_oci = std::chrono::duration<double>(t_oci).count();
    const double s_direct = std::chrono::duration<double>(t_direct).count();
    const double n = static_cast<double>(ops);
    if (ops == 0 || s_oci <= 0 || s_direct <= 0 || cpu_oci <= 0 || cpu_direct <= 0)
      return;
    state.counters["oci_us"] = s_oci * 1e6 / n;
    state.counters["direct_us"] = s_direct * 1e6 / n;
    state.counters["ratio"] = s_direct / s_oci;
    state.counters["oci_cpu_us"] = cpu_oci * 1e6 / n;
    state.counters["direct_cpu_us"] = cpu_direct * 1e6 / n;
    state.counters["cpu_ratio"] = cpu_oci / cpu_direct;
  }
};

template <bool Update>
void cached_paired(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  OciCached oci(*db, v2, state.range(1) != 0);
  DirectCached direct(*db, v2);
  if (!oci.why.empty() || !direct.why.empty()) {
    state.SkipWithError((oci.why + direct.why).c_str());
    return;
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> ids(1, kRows);
  Pair pair;
  int n = 0;
  for (auto _ : state) {
    const int id = ids(rng);
    ++n;
    // The two sides update rows of their own halves of the table: each
    // holds its rows' locks until its next commit.
    const int mine = (id - 1) % (kRows / 2) + 1;
    bool ok = Update ? pair.step([&] { return oci.update(mine, n); },
                                 [&] { return direct.update(mine + kRows / 2, n); })
                     : pair.step([&] { return oci.lookup(id); }, [&] { return direct.lookup(id); });
    if (!ok) {
      state.SkipWithError((oci.why + direct.why).c_str());
      return;
    }
  }
  if (Update) {
    OCITransCommit(oci.svc, oci.e.err, OCI_DEFAULT);
    mysql_commit(direct.m);
  }
  pair.report(state);
}

void BM_CachedLookupPaired(benchmark::State &state) { cached_paired<false>(state); }
void BM_CachedUpdatePaired(benchmark::State &state) { cached_paired<true>(state); }

// One direct connect and close.
bool direct_logon(const dvtest::TestDb &db, bool v2, std::string *why)
{
  MYSQL *m = connect_direct(db, v2);
  if (m == nullptr) {
    *why = "direct connect failed";
    return false;
  }
  mysql_close(m);
  return true;
}

void BM_LogonPaired(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  OciEnv e(v2);
  const std::string link = link_of(*db);
  std::string why;
  auto oci = [&]() {
    OCISvcCtx *svc = nullptr;
    if (OCILogon2(e.env, e.err, &svc, T(db->user.c_str()), (ub4)db->user.size(),
                  T(db->password.c_str()), (ub4)db->password.size(), T(link.c_str()),
                  (ub4)link.size(), OCI_DEFAULT) != OCI_SUCCESS) {
      why = e.err->err_message;
      return false;
    }
    // The logoff frees the context, server and session the logon made.
    const bool ok = OCILogoff(svc, e.err) == OCI_SUCCESS;
    if (!ok)
      why = "OCILogoff failed";
    return ok;
  };
  Pair pair;
  for (auto _ : state) {
    if (!pair.step(oci, [&] { return direct_logon(*db, v2, &why); })) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  pair.report(state);
}

void BM_AttachPaired(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  OciEnv e(v2);
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  OCIHandleAlloc(e.env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr);
  OCIHandleAlloc(e.env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr);
  OCIHandleAlloc(e.env, (void **)&usr, OCI_HTYPE_SESSION, 0, nullptr);
  OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db->user.c_str(), (ub4)db->user.size(),
             OCI_ATTR_USERNAME, e.err);
  OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db->password.c_str(), (ub4)db->password.size(),
             OCI_ATTR_PASSWORD, e.err);
  const std::string link = link_of(*db);
  std::string why;
  auto oci = [&]() {
    if (OCIServerAttach(srv, e.err, T(link.c_str()), (sb4)link.size(), OCI_DEFAULT) !=
            OCI_SUCCESS ||
        OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, e.err) != OCI_SUCCESS ||
        OCISessionBegin(svc, e.err, usr, OCI_CRED_RDBMS, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, e.err) != OCI_SUCCESS ||
        OCISessionEnd(svc, e.err, usr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIServerDetach(srv, e.err, OCI_DEFAULT) != OCI_SUCCESS) {
      why = e.err->err_message;
      return false;
    }
    return true;
  };
  Pair pair;
  for (auto _ : state) {
    if (!pair.step(oci, [&] { return direct_logon(*db, v2, &why); })) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  pair.report(state);
  OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
  OCIHandleFree(usr, OCI_HTYPE_SESSION);
  OCIHandleFree(srv, OCI_HTYPE_SERVER);
}

// Arguments: protocol road (0 plain prepared statements, 1 prepare-execute)
// and, for the cached statements, whether OCIStmtPrepare2 gets a key (1)
// or finds the statement by its text (0).
BENCHMARK(BM_CachedLookupPaired)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CachedUpdatePaired)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LogonPaired)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AttachPaired)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
