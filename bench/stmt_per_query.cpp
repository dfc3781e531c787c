// What a statement handle costs: one handle per query against the client
// library used directly, the allocation and free of a handle alone, and the
// memory of many prepared handles held at once.
//
// - BM_PerQueryPaired/<road>/<fetch>: one query per iteration through a
//   new statement handle: OCIHandleAlloc(OCI_HTYPE_STMT), OCIStmtPrepare of
//   "SELECT v, d FROM perf_t WHERE id = :1", OCIBindByPos of the id
//   (SQLT_INT), OCIDefineByPos of v (SQLT_STR) and d (SQLT_BDOUBLE),
//   OCIStmtExecute, the one row, OCIHandleFree; beside the client library's
//   mysql_stmt_init, prepare, bind_param, execute, bind_result, fetch and
//   close of the same query.  <fetch> 0: OCIStmtExecute with iters 1
//   fetches the row; 1: OCIStmtExecute with iters 0, then OCIStmtFetch2 of
//   one row.  Each iteration runs one query of each side, each timed on
//   its own (elapsed and the calling thread's CPU clock, kernel time
//   included); counters oci_us, direct_us, ratio (direct / OCI elapsed:
//   1.0 is the client library's speed), oci_cpu_us, direct_cpu_us and
//   cpu_ratio (direct / OCI CPU).  Random ids among 10,000 rows.
// - BM_PerQueryOci/<road>/<fetch>: the OCI side alone (for profiling).
// - BM_StmtAllocFree: OCIHandleAlloc(OCI_HTYPE_STMT) then OCIHandleFree
//   in a loop (no server needed), in a threaded environment.
// - BM_PreparedHandlesRss/<n>: n statement handles allocated, prepared
//   with "SELECT v FROM perf_t WHERE id = :1", bound and defined (one
//   placeholder, one column each), held at once; counters rss_mb (what
//   the process's resident memory grew by), rss_kb_per_handle and
//   process_rss_mb (the whole process with the n handles held).  Run it in
//   a process of its own for a clean figure:
//   --benchmark_filter=BM_PreparedHandlesRss.
//
// Only the public OCI API and the client library's API are called (nothing
// of bench_support.h that reads a record's fields), so the same program runs
// over another build of the two libraries through LD_LIBRARY_PATH.
//
// Needs the test server for the first and last: scripts/testdb.sh start DIR,
// then run with DVCI_TESTDB_DIR=DIR; without it they are skipped with a
// message.  Road 0 is plain prepared statements, road 1 prepare-execute.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "mysql.h"
#include "oci.h"

namespace {

constexpr int kRows = 10000;
const char kQuery[] = "SELECT v, d FROM perf_t WHERE id = :1";
const char kQueryDirect[] = "SELECT v, d FROM perf_t WHERE id = ?";
const char kHeldQuery[] = "SELECT v FROM perf_t WHERE id = :1";

using bench::connect_direct;
using bench::error_text;
using bench::server;
using bench::thread_cpu_seconds;

const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

// Resident memory of the process in bytes.
double rss_bytes()
{
  FILE *f = fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f != nullptr) {
    if (fscanf(f, "%ld %ld", &size, &resident) != 2)
      resident = 0;
    fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The table, made once per process; "" on success.
std::string make_table(MYSQL *m)
{
  static bool made = false;
  if (made)
    return "";
  const std::string create =
      "CREATE OR REPLACE TABLE perf_t (id INT PRIMARY KEY, v VARCHAR(32), d DOUBLE)";
  const std::string fill =
      "INSERT INTO perf_t SELECT seq, CONCAT('value-', seq), seq * 0.25 "
      "FROM seq_1_to_" +
      std::to_string(kRows);
  for (const std::string &q : {create, fill})
    if (mysql_query(m, q.c_str()) != 0)
      return q + ": " + mysql_error(m);
  if (mysql_commit(m) != 0)
    return mysql_error(m);
  made = true;
  return "";
}

bool ready(benchmark::State &state, const dvtest::TestDb **db)
{
  return bench::ready_with_table(state, db, make_table);
}

// An environment (threaded, as servers use it) with an error handle and,
// when db is given, a session on the road (v2: prepare-execute).
struct OciSide {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::string why;

  OciSide(const dvtest::TestDb *db, bool v2)
  {
    setenv("DVCLNT_PREPARE_EXECUTE", v2 ? "1" : "0", 1);
    setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
    if (OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr) !=
            OCI_SUCCESS ||
        OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr) != OCI_SUCCESS) {
      why = "cannot make an environment";
      return;
    }
    if (db == nullptr)
      return;
    const std::string link = db->host + ":" + std::to_string(db->port) + "/" + db->db;
    if (OCILogon(env, err, &svc, T(db->user.c_str()), (ub4)db->user.size(), T(db->password.c_str()),
                 (ub4)db->password.size(), T(link.c_str()), (ub4)link.size()) != OCI_SUCCESS) {
      why = "OCILogon failed: " + error_text(err);
      svc = nullptr;
    }
  }
  ~OciSide()
  {
    if (svc != nullptr)
      OCILogoff(svc, err);
    if (env != nullptr)
      OCIHandleFree(env, OCI_HTYPE_ENV);
  }
  OciSide(const OciSide &) = delete;
  OciSide &operator=(const OciSide &) = delete;
};

// What one query fetches, on either side.
struct Row {
  char v[33] = {0};
  double d = 0;
};

// One query through a new statement handle (not inlined: profiles single
// out each side by its function).
[[gnu::noinline]] bool oci_query(OciSide &o, bool separate_fetch, sb4 id, Row &row,
                                 std::string *why)
{
  OCIStmt *s = nullptr;
  OCIBind *b = nullptr;
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  sb4 id_in = id;
  const ub4 iters = separate_fetch ? 0 : 1;
  bool ok =
      OCIHandleAlloc(o.env, (void **)&s, OCI_HTYPE_STMT, 0, nullptr) == OCI_SUCCESS &&
      OCIStmtPrepare(s, o.err, T(kQuery), (ub4)strlen(kQuery), OCI_NTV_SYNTAX, OCI_DEFAULT) ==
          OCI_SUCCESS &&
      OCIBindByPos(s, &b, o.err, 1, &id_in, sizeof id_in, SQLT_INT, nullptr, nullptr, nullptr, 0,
                   nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
      OCIDefineByPos(s, &d1, o.err, 1, row.v, sizeof row.v, SQLT_STR, nullptr, nullptr, nullptr,
                     OCI_DEFAULT) == OCI_SUCCESS &&
      OCIDefineByPos(s, &d2, o.err, 2, &row.d, sizeof row.d, SQLT_BDOUBLE, nullptr, nullptr,
                     nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
      OCIStmtExecute(o.svc, s, o.err, iters, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
      (!separate_fetch ||
       OCIStmtFetch2(s, o.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS);
  if (!ok)
    *why = "OCI query: " + error_text(o.err);
  if (s != nullptr && OCIHandleFree(s, OCI_HTYPE_STMT) != OCI_SUCCESS) {
    *why = "OCIHandleFree failed";
    ok = false;
  }
  return ok;
}

// One query through a new client-library statement.
[[gnu::noinline]] bool direct_query(MYSQL *m, bool v2, int id, Row &row, std::string *why)
{
  MYSQL_STMT *st = mysql_stmt_init(m);
  if (st == nullptr) {
    *why = mysql_error(m);
    return false;
  }
  int id_in = id;
  MYSQL_BIND p[1];
  memset(p, 0, sizeof p);
  p[0].buffer_type = MYSQL_TYPE_LONG;
  p[0].buffer = &id_in;
  MYSQL_BIND r[2];
  memset(r, 0, sizeof r);
  unsigned long len = 0;
  r[0].buffer_type = MYSQL_TYPE_STRING;
  r[0].buffer = row.v;
  r[0].buffer_length = sizeof row.v;
  r[0].length = &len;
  r[1].buffer_type = MYSQL_TYPE_DOUBLE;
  r[1].buffer = &row.d;
  const unsigned long qlen = (unsigned long)strlen(kQueryDirect);
  int rc = v2 ? mysql_stmt_prepare_v2(st, kQueryDirect, qlen, nullptr)
              : mysql_stmt_prepare(st, kQueryDirect, qlen);
  rc = rc != 0 ? rc : mysql_stmt_bind_param(st, p);
  rc = rc != 0 ? rc
       : v2    ? mysql_stmt_execute_v2(st, kQueryDirect, qlen, 1, 0, nullptr)
               : mysql_stmt_execute(st);
  rc = rc != 0 ? rc : mysql_stmt_bind_result(st, r);
  rc = rc != 0 ? rc : mysql_stmt_fetch(st);
  if (rc != 0)
    *why = std::string("direct query: ") + mysql_stmt_error(st);
  mysql_stmt_close(st);
  return rc == 0;
}

void BM_PerQueryPaired(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  const bool separate_fetch = state.range(1) != 0;
  OciSide oci(db, v2);
  MYSQL *direct = connect_direct(*db, v2);
  if (!oci.why.empty() || direct == nullptr) {
    state.SkipWithError(direct == nullptr ? "cannot connect directly" : oci.why.c_str());
    if (direct != nullptr)
      mysql_close(direct);
    return;
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> ids(1, kRows);
  using clock = std::chrono::steady_clock;
  clock::duration t_oci{}, t_direct{};
  double cpu_oci = 0, cpu_direct = 0;
  long long n = 0;
  std::string why;
  Row a, b;
  for (auto _ : state) {
    const int id = ids(rng);
    const double c0 = thread_cpu_seconds();
    const auto t0 = clock::now();
    bool ok = oci_query(oci, separate_fetch, id, a, &why);
    const auto t1 = clock::now();
    const double c1 = thread_cpu_seconds();
    ok = ok && direct_query(direct, v2, id, b, &why);
    const auto t2 = clock::now();
    const double c2 = thread_cpu_seconds();
    if (ok && (strcmp(a.v, b.v) != 0 || a.d != b.d)) {
      why = "the two sides fetched different rows";
      ok = false;
    }
    if (!ok) {
      state.SkipWithError(why.c_str());
      break;
    }
    t_oci += t1 - t0;
    t_direct += t2 - t1;
    cpu_oci += c1 - c0;
    cpu_direct += c2 - c1;
    ++n;
  }
  mysql_close(direct);
  const double s_oci = std::chrono::duration<double>(t_oci).count();
  const double s_direct = std::chrono::duration<double>(t_direct).count();
  if (n == 0 || s_oci <= 0 || cpu_oci <= 0)
    return;
  const double k = 1e6 / static_cast<double>(n);
  state.counters["oci_us"] = s_oci * k;
  state.counters["direct_us"] = s_direct * k;
  state.counters["ratio"] = s_direct / s_oci;
  state.counters["oci_cpu_us"] = cpu_oci * k;
  state.counters["direct_cpu_us"] = cpu_direct * k;
  state.counters["cpu_ratio"] = cpu_direct / cpu_oci;
}

void BM_PerQueryOci(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  OciSide oci(db, state.range(0) != 0);
  if (!oci.why.empty()) {
    state.SkipWithError(oci.why.c_str());
    return;
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> ids(1, kRows);
  std::string why;
  Row row;
  for (auto _ : state) {
    if (!oci_query(oci, state.range(1) != 0, ids(rng), row, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
}

void BM_StmtAllocFree(benchmark::State &state)
{
  OciSide oci(nullptr, false);
  if (!oci.why.empty()) {
    state.SkipWithError(oci.why.c_str());
    return;
  }
  for (auto _ : state) {
    OCIStmt *s = nullptr;
    if (OCIHandleAlloc(oci.env, (void **)&s, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS ||
        OCIHandleFree(s, OCI_HTYPE_STMT) != OCI_SUCCESS) {
      state.SkipWithError("statement alloc or free failed");
      break;
    }
  }
}

void BM_PreparedHandlesRss(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const int n = static_cast<int>(state.range(0));
  OciSide oci(db, false);
  if (!oci.why.empty()) {
    state.SkipWithError(oci.why.c_str());
    return;
  }
  std::vector<OCIStmt *> held(static_cast<size_t>(n), nullptr);
  sb4 id_in = 1;
  char v[33];
  double grew = 0, process = 0;
  for (auto _ : state) {
    const double before = rss_bytes();
    for (OCIStmt *&s : held) {
      OCIBind *b = nullptr;
      OCIDefine *d = nullptr;
      if (OCIHandleAlloc(oci.env, (void **)&s, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS ||
          OCIStmtPrepare(s, oci.err, T(kHeldQuery), (ub4)strlen(kHeldQuery), OCI_NTV_SYNTAX,
                         OCI_DEFAULT) != OCI_SUCCESS ||
          OCIBindByPos(s, &b, oci.err, 1, &id_in, sizeof id_in, SQLT_INT, nullptr, nullptr, nullptr,
                       0, nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
          OCIDefineByPos(s, &d, oci.err, 1, v, sizeof v, SQLT_STR, nullptr, nullptr, nullptr,
                         OCI_DEFAULT) != OCI_SUCCESS) {
        state.SkipWithError(("preparing a held handle: " + error_text(oci.err)).c_str());
        return;
      }
    }
    process = rss_bytes();
    grew = process - before;
    for (OCIStmt *&s : held) {
      OCIHandleFree(s, OCI_HTYPE_STMT);
      s = nullptr;
    }
  }
  state.counters["rss_mb"] = grew / 1e6;
  state.counters["rss_kb_per_handle"] = grew / 1e3 / n;
  state.counters["process_rss_mb"] = process / 1e6;
}

// Arguments: protocol road (0 plain prepared statements, 1 prepare-execute)
// and whether the row is fetched by OCIStmtFetch2 after an execute of no
// rows (1) or by the execute itself (0).
BENCHMARK(BM_PerQueryPaired)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PerQueryOci)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StmtAllocFree);
BENCHMARK(BM_PreparedHandlesRss)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
