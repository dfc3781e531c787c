// Cheap calls from 1, 2, 4 and 8 threads (capped at the machine's cores)
// of one OCI_THREADED environment, each thread with handles of its own:
// what the handle checks cost per call, and whether they let the threads
// scale.  Wall time per call of each thread (UseRealTime):
//   - BM_DateTimeGetDate: OCIDateTimeGetDate on a TIMESTAMP descriptor
//     (environment, error handle and descriptor checked);
//   - BM_AttrGetStmtType: OCIAttrGet(OCI_ATTR_STMT_TYPE) on a prepared
//     statement;
//   - BM_StringSize: OCIStringSize of an OCIString;
//   - BM_CollSize: OCICollSize of a NUM_LIST collection (needs the test
//     server for the type);
// and rows per second of all threads together fetching DATETIME(6) rows
// into 100-row arrays of TIMESTAMP descriptors, each row read back with
// OCIDateTimeGetDate and OCIDateTimeGetTime (BM_FetchTimestamps, one
// session per thread; needs the test server).
//
// Only the published OCI calls are used, so the same program runs against
// another build of the library by LD_LIBRARY_PATH (scripts/compare-calls.sh
// runs it against two side by side).  The server benchmarks read the
// server from DVCI_TESTDB_DIR (scripts/testdb.sh start DIR) and skip with
// a message without it; the table is made on first use and kept.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oci.h"
#include "testdb.h"

namespace {

// Every case runs in a process that has started a thread, as a program
// using an OCI_THREADED environment has.  The C library's mutexes take a
// cheaper road while a process has never had a second thread, so without
// this the cases that run before the first multi-threaded one would be
// measured on that road alone.
[[maybe_unused]] const bool kProcessThreaded = [] {
  std::thread([] {}).join();
  return true;
}();

const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

constexpr int kFetchRows = 200000;
constexpr ub4 kArray = 100;
const char kTable[] = "bench_call_threads_ts";

// The environment all threads share, and what the server gives: a logged
// on service context (for the type and the table) and the NUM_LIST type.
struct Shared {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;  // NULL: no server (why says why)
  OCIType *num_list = nullptr;
  std::string why;
  std::string link, user, password;
};

sword run_sql(const Shared &s, const std::string &sql)
{
  OCIStmt *st = nullptr;
  OCIHandleAlloc(s.env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr);
  sword rc = OCIStmtPrepare(st, s.err, T(sql.c_str()), (ub4)sql.size(), OCI_NTV_SYNTAX,
                            OCI_DEFAULT);
  if (rc == OCI_SUCCESS)
    rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc;
}

int count_rows(const Shared &s)
{
  const std::string q = std::string("SELECT COUNT(*) FROM ") + kTable;
  OCIStmt *st = nullptr;
  OCIDefine *d = nullptr;
  int n = -1;
  OCIHandleAlloc(s.env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr);
  if (OCIStmtPrepare(st, s.err, T(q.c_str()), (ub4)q.size(), OCI_NTV_SYNTAX, OCI_DEFAULT) != 0 ||
      OCIDefineByPos(st, &d, s.err, 1, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr,
                     OCI_DEFAULT) != 0 ||
      OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != 0)
    n = -1;
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return n;
}

std::string error_text(OCIError *err)
{
  char buf[512] = {0};
  sb4 code = 0;
  OCIErrorGet(err, 1, nullptr, &code, (OraText *)buf, sizeof buf, OCI_HTYPE_ERROR);
  return buf;
}

Shared make_shared_state()
{
  Shared s;
  setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
  OCIEnvCreate(&s.env, OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  OCIHandleAlloc(s.env, (void **)&s.err, OCI_HTYPE_ERROR, 0, nullptr);
  try {
    const dvtest::TestDb &db = dvtest::TestDb::get();
    s.link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
    s.user = db.user;
    s.password = db.password;
  } catch (const std::exception &e) {
    s.why = std::string("no test server (scripts/testdb.sh start DIR, DVCI_TESTDB_DIR=DIR): ") +
            e.what();
    return s;
  }
  if (OCILogon(s.env, s.err, &s.svc, T(s.user.c_str()), (ub4)s.user.size(),
               T(s.password.c_str()), (ub4)s.password.size(), T(s.link.c_str()),
               (ub4)s.link.size()) != OCI_SUCCESS) {
    s.why = "logon failed: " + error_text(s.err);
    s.svc = nullptr;
    return s;
  }
  if (OCITypeByName(s.env, s.err, s.svc, nullptr, 0, T("NUM_LIST"), 8, nullptr, 0,
                    OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &s.num_list) != OCI_SUCCESS)
    s.num_list = nullptr;
  if (count_rows(s) != kFetchRows) {
    run_sql(s, std::string("DROP TABLE IF EXISTS ") + kTable);
    run_sql(s, std::string("CREATE TABLE ") + kTable + " (id INT, dt6 DATETIME(6))");
    const std::string fill = std::string("INSERT INTO ") + kTable +
                             " SELECT seq, TIMESTAMP'2000-01-01 00:00:00' + INTERVAL seq * "
                             "1000003 MICROSECOND FROM seq_1_to_" +
                             std::to_string(kFetchRows);
    if (run_sql(s, fill) != OCI_SUCCESS || count_rows(s) != kFetchRows)
      s.why = "cannot make the table: " + error_text(s.err);
  }
  return s;
}

Shared &shared()
{
  static Shared s = make_shared_state();
  return s;
}

// The thread counts: 1, 2, 4, 8, at most the cores.
void thread_counts(benchmark::internal::Benchmark *b)
{
  const unsigned cores = std::thread::hardware_concurrency();
  for (unsigned t : {1u, 2u, 4u, 8u})
    if (t <= cores || t == 1)
      b->Threads((int)t);
  b->UseRealTime();
}

// The calling thread's CPU time in nanoseconds.
double thread_cpu_ns()
{
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

// ThreadClock
//   Each thread's own clocks over its loop, per call and averaged over the
//   threads: thread_ns_per_call (wall time: what one call takes on one
//   thread) and thread_cpu_ns_per_call (the thread's CPU time: the same on
//   a quiet machine, and steadier on a loaded one, where the wall time
//   also counts the time the thread waited for a core).  Google
//   Benchmark's own Time column divides the wall time by the iterations of
//   all threads together.
class ThreadClock
{
public:
  explicit ThreadClock(benchmark::State &state) : state_(state) {}
  void start()
  {
    t0_ = std::chrono::steady_clock::now();
    cpu0_ = thread_cpu_ns();
  }
  void stop()
  {
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0_).count();
    const double cpu = thread_cpu_ns() - cpu0_;
    const double n = state_.iterations() > 0 ? (double)state_.iterations() : 1.0;
    state_.counters["thread_ns_per_call"] =
        benchmark::Counter(ns / n, benchmark::Counter::kAvgThreads);
    state_.counters["thread_cpu_ns_per_call"] =
        benchmark::Counter(cpu / n, benchmark::Counter::kAvgThreads);
  }

private:
  benchmark::State &state_;
  std::chrono::steady_clock::time_point t0_;
  double cpu0_ = 0;
};

// Each benchmark thread's error handle.
OCIError *new_err(OCIEnv *env)
{
  OCIError *e = nullptr;
  OCIHandleAlloc(env, (void **)&e, OCI_HTYPE_ERROR, 0, nullptr);
  return e;
}

void BM_DateTimeGetDate(benchmark::State &state)
{
  OCIEnv *env = shared().env;
  OCIError *err = new_err(env);
  OCIDateTime *ts = nullptr;
  OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDateTimeConstruct(env, err, ts, 2024, 2, 29, 12, 30, 45, 0, nullptr, 0);
  sb2 y = 0;
  ub1 m = 0, d = 0;
  long sum = 0;
  ThreadClock clock(state);
  clock.start();
  for (auto _ : state) {
    OCIDateTimeGetDate(env, err, ts, &y, &m, &d);
    sum += d;
  }
  clock.stop();
  benchmark::DoNotOptimize(sum);
  if (sum != 29L * (long)state.iterations())
    state.SkipWithError("OCIDateTimeGetDate gave a wrong day");
  OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  OCIHandleFree(err, OCI_HTYPE_ERROR);
}
BENCHMARK(BM_DateTimeGetDate)->Apply(thread_counts);

void BM_AttrGetStmtType(benchmark::State &state)
{
  OCIEnv *env = shared().env;
  OCIError *err = new_err(env);
  OCIStmt *st = nullptr;
  OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr);
  const char sql[] = "SELECT 1 FROM DUAL";
  OCIStmtPrepare(st, err, T(sql), sizeof sql - 1, OCI_NTV_SYNTAX, OCI_DEFAULT);
  ub2 type = 0;
  long sum = 0;
  ThreadClock clock(state);
  clock.start();
  for (auto _ : state) {
    OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err);
    sum += type;
  }
  clock.stop();
  benchmark::DoNotOptimize(sum);
  if (sum != (long)OCI_STMT_SELECT * (long)state.iterations())
    state.SkipWithError("OCI_ATTR_STMT_TYPE is not SELECT");
  OCIHandleFree(st, OCI_HTYPE_STMT);
  OCIHandleFree(err, OCI_HTYPE_ERROR);
}
BENCHMARK(BM_AttrGetStmtType)->Apply(thread_counts);

void BM_StringSize(benchmark::State &state)
{
  OCIEnv *env = shared().env;
  OCIError *err = new_err(env);
  OCIString *s = nullptr;
  OCIStringAssignText(env, err, T("seventeen letters"), 17, &s);
  long sum = 0;
  ThreadClock clock(state);
  clock.start();
  for (auto _ : state)
    sum += OCIStringSize(env, s);
  clock.stop();
  benchmark::DoNotOptimize(sum);
  if (sum != 17L * (long)state.iterations())
    state.SkipWithError("OCIStringSize gave a wrong size");
  OCIStringAssignText(env, err, nullptr, 0, &s);  // releases it
  OCIHandleFree(err, OCI_HTYPE_ERROR);
}
BENCHMARK(BM_StringSize)->Apply(thread_counts);

void BM_CollSize(benchmark::State &state)
{
  Shared &sh = shared();
  if (sh.svc == nullptr || sh.num_list == nullptr) {
    state.SkipWithError(sh.svc == nullptr ? sh.why.c_str() : "no type NUM_LIST on the server");
    return;
  }
  OCIError *err = new_err(sh.env);
  void *coll = nullptr;
  if (OCIObjectNew(sh.env, err, sh.svc, OCI_TYPECODE_TABLE, sh.num_list, nullptr,
                   OCI_DURATION_DEFAULT, 1, &coll) != OCI_SUCCESS) {
    state.SkipWithError(("OCIObjectNew: " + error_text(err)).c_str());
    OCIHandleFree(err, OCI_HTYPE_ERROR);
    return;
  }
  OCINumber n;
  for (int i = 0; i < 3; ++i) {
    OCINumberFromInt(err, &i, sizeof i, OCI_NUMBER_SIGNED, &n);
    OCICollAppend(sh.env, err, &n, nullptr, static_cast<OCIColl *>(coll));
  }
  sb4 size = 0;
  long sum = 0;
  ThreadClock clock(state);
  clock.start();
  for (auto _ : state) {
    OCICollSize(sh.env, err, static_cast<OCIColl *>(coll), &size);
    sum += size;
  }
  clock.stop();
  benchmark::DoNotOptimize(sum);
  if (sum != 3L * (long)state.iterations())
    state.SkipWithError("OCICollSize gave a wrong size");
  OCIObjectFree(sh.env, err, coll, 0);
  OCIHandleFree(err, OCI_HTYPE_ERROR);
}
BENCHMARK(BM_CollSize)->Apply(thread_counts);

// The whole table, each thread on a session of its own, 100-row arrays of
// TIMESTAMP descriptors, every row read back.  Counters rows_per_s: rows of
// all threads per second of wall time; cpu_ns_per_row: the client's CPU
// time per row of one thread (kernel time included).
void BM_FetchTimestamps(benchmark::State &state)
{
  Shared &sh = shared();
  if (sh.svc == nullptr || !sh.why.empty()) {
    state.SkipWithError(sh.why.empty() ? "no server" : sh.why.c_str());
    return;
  }
  OCIEnv *env = sh.env;
  OCIError *err = new_err(env);
  OCISvcCtx *svc = nullptr;
  if (OCILogon(env, err, &svc, T(sh.user.c_str()), (ub4)sh.user.size(),
               T(sh.password.c_str()), (ub4)sh.password.size(), T(sh.link.c_str()),
               (ub4)sh.link.size()) != OCI_SUCCESS) {
    state.SkipWithError(("logon: " + error_text(err)).c_str());
    return;
  }
  const std::string q = std::string("SELECT dt6 FROM ") + kTable;
  OCIStmt *st = nullptr;
  OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr);
  OCIStmtPrepare(st, err, T(q.c_str()), (ub4)q.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
  ub4 prefetch = kArray;
  OCIAttrSet(st, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, err);
  std::vector<OCIDateTime *> stamp(kArray);
  std::vector<sb2> ind(kArray);
  for (OCIDateTime *&t : stamp)
    OCIDescriptorAlloc(env, (void **)&t, OCI_DTYPE_TIMESTAMP, 0, nullptr);
  OCIDefine *def = nullptr;
  OCIDefineByPos(st, &def, err, 1, stamp.data(), sizeof(OCIDateTime *), SQLT_TIMESTAMP,
                 ind.data(), nullptr, nullptr, OCI_DEFAULT);
  long rows = 0;
  long sum = 0;
  bool failed = false;
  const double cpu0 = thread_cpu_ns();
  for (auto _ : state) {
    if (OCIStmtExecute(svc, st, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
      failed = true;
      break;
    }
    for (;;) {
      const sword rc = OCIStmtFetch2(st, err, kArray, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      if (rc != OCI_SUCCESS && rc != OCI_NO_DATA) {
        failed = true;
        break;
      }
      ub4 got = 0;
      OCIAttrGet(st, OCI_HTYPE_STMT, &got, nullptr, OCI_ATTR_ROWS_FETCHED, err);
      for (ub4 r = 0; r < got; ++r) {
        sb2 y;
        ub1 mo, d, h, mi, s;
        ub4 f;
        OCIDateTimeGetDate(env, err, stamp[r], &y, &mo, &d);
        OCIDateTimeGetTime(env, err, stamp[r], &h, &mi, &s, &f);
        sum += d + s + (long)f;
      }
      rows += got;
      if (rc == OCI_NO_DATA)
        break;
    }
    if (failed)
      break;
  }
  benchmark::DoNotOptimize(sum);
  if (failed)
    state.SkipWithError(("fetch: " + error_text(err)).c_str());
  else if (rows != (long)kFetchRows * (long)state.iterations())
    state.SkipWithError("not every row came");
  state.counters["rows_per_s"] = benchmark::Counter((double)rows, benchmark::Counter::kIsRate);
  state.counters["cpu_ns_per_row"] = benchmark::Counter(
      rows > 0 ? (thread_cpu_ns() - cpu0) / (double)rows : 0.0, benchmark::Counter::kAvgThreads);
  for (OCIDateTime *t : stamp)
    OCIDescriptorFree(t, OCI_DTYPE_TIMESTAMP);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  OCILogoff(svc, err);
  OCIHandleFree(err, OCI_HTYPE_ERROR);
}
BENCHMARK(BM_FetchTimestamps)->Apply(thread_counts)->Unit(benchmark::kMillisecond);

}  // namespace
