// The heap of a threaded program while one thread waits inside a call and
// others allocate and free.  One OCI_THREADED environment per run; 5 or 8
// churn threads, each on a session of its own, repeat a round of
//   - a TIMESTAMP descriptor: OCIDescriptorAlloc, OCIDateTimeConstruct,
//     OCIDescriptorFree;
//   - an OCIString resized one byte larger (the old value released, a new
//     one made; back to 16 bytes every 256 rounds);
//   - a LOB locator: OCIDescriptorAlloc, OCIDescriptorFree;
//   - a statement handle per query: OCIHandleAlloc, OCIStmtPrepare of
//     SELECT 1 FROM DUAL, a define, OCIStmtExecute, OCIHandleFree;
// through five phases: churn alone (pre), one more thread waiting in
// OCIStmtExecute of SELECT SLEEP (wait), churn alone again (after), one
// more thread in a call that does not return while the phase lasts
// (endless: SELECT SLEEP(3600), ended by KILL QUERY once the phase is
// over), then everything freed and OCIHandleFree(env).  A sampler reads
// the heap in use (malloc_info's totals over all arenas: their size less
// their free chunks, and the mapped blocks) every 250 ms.
//
// Counters (MB of heap in use): start (before OCIEnvCreate), pre_end,
// wait_max, wait_end, after_max, after_end, endless_max, freed (after
// OCIHandleFree(env) and the churn threads' end), and churn rounds per
// second of all threads in each phase (pre_rps, wait_rps, after_rps,
// endless_rps).  BENCH_HEAP_TIMELINE=FILE appends every sample
// (library label, threads, phase, seconds, MB, rounds) to FILE.
// Phase lengths: BENCH_HEAP_SECONDS="pre,wait,after,endless" (default
// 2,8,4,8).
//
// Only published OCI calls are used, so the same program runs against
// another build of the library by LD_LIBRARY_PATH (scripts/compare-heap.sh
// runs it against two side by side).  Needs the test server
// (DVCI_TESTDB_DIR, scripts/testdb.sh start DIR); skips without it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "oci.h"
#include "testdb.h"

namespace {

using Clock = std::chrono::steady_clock;

const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

// The heap in use, all arenas: what malloc_info's totals give as the
// arenas' size less their free chunks, plus the mapped blocks.
double heap_mb()
{
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  if (f == nullptr)
    return -1;
  malloc_info(0, f);
  fclose(f);
  // The totals follow the last </heap>.
  const char *t = strstr(buf, "</heap>");
  for (const char *n = t; n != nullptr; n = strstr(n + 1, "</heap>"))
    t = n;
  auto field = [&](const char *key) -> double {
    const char *p = t != nullptr ? strstr(t, key) : nullptr;
    if (p == nullptr)
      return 0;
    p = strstr(p, "size=\"");
    return p != nullptr ? strtod(p + 6, nullptr) : 0;
  };
  const double in_use = field("<system type=\"current\"") - field("<total type=\"fast\"") -
                        field("<total type=\"rest\"") + field("<total type=\"mmap\"");
  free(buf);
  return in_use / (1024.0 * 1024.0);
}

struct Server {
  std::string link, user, password, why;
};

const Server &server()
{
  static const Server s = [] {
    Server r;
    try {
      const dvtest::TestDb &db = dvtest::TestDb::get();
      r.link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
      r.user = db.user;
      r.password = db.password;
    } catch (const std::exception &e) {
      r.why = std::string("no test server (scripts/testdb.sh start DIR, DVCI_TESTDB_DIR=DIR): ") +
              e.what();
    }
    return r;
  }();
  return s;
}

OCISvcCtx *logon(OCIEnv *env, OCIError *err)
{
  const Server &s = server();
  OCISvcCtx *svc = nullptr;
  if (OCILogon(env, err, &svc, T(s.user.c_str()), (ub4)s.user.size(), T(s.password.c_str()),
               (ub4)s.password.size(), T(s.link.c_str()), (ub4)s.link.size()) != OCI_SUCCESS)
    return nullptr;
  return svc;
}

// Executes sql on svc with one int define; its value, or -1.
int query_int(OCIEnv *env, OCIError *err, OCISvcCtx *svc, const char *sql)
{
  OCIStmt *st = nullptr;
  OCIDefine *d = nullptr;
  int v = -1;
  if (OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS)
    return -1;
  if (OCIStmtPrepare(st, err, T(sql), (ub4)strlen(sql), OCI_NTV_SYNTAX, OCI_DEFAULT) != 0 ||
      OCIDefineByPos(st, &d, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                     OCI_DEFAULT) != 0 ||
      OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != 0)
    v = -1;
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return v;
}

struct Churner {
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIString *str = nullptr;
  ub4 len = 16;
};

// One round; false when a call failed.
bool churn_round(OCIEnv *env, Churner &c)
{
  bool ok = true;
  OCIDateTime *ts = nullptr;
  ok = OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, nullptr) == OCI_SUCCESS;
  if (ok) {
    ok =
        OCIDateTimeConstruct(env, c.err, ts, 2024, 2, 29, 23, 59, 58, 0, nullptr, 0) == OCI_SUCCESS;
    OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
  }
  c.len = c.len >= 16 + 255 ? 16 : c.len + 1;
  ok = OCIStringResize(env, c.err, c.len, &c.str) == OCI_SUCCESS && ok;
  OCILobLocator *loc = nullptr;
  if (OCIDescriptorAlloc(env, (void **)&loc, OCI_DTYPE_LOB, 0, nullptr) == OCI_SUCCESS)
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
  else
    ok = false;
  ok = query_int(env, c.err, c.svc, "SELECT 1 FROM DUAL") == 1 && ok;
  return ok;
}

enum Phase { kPre, kWait, kAfter, kEndless, kPhases };
const char *const kPhaseNames[kPhases] = {"pre", "wait", "after", "endless"};

void BM_HeapWhileWaiting(benchmark::State &state)
{
  const Server &srv = server();
  if (!srv.why.empty()) {
    state.SkipWithError(srv.why.c_str());
    return;
  }
  setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
  int secs[kPhases] = {2, 8, 4, 8};
  if (const char *e = getenv("BENCH_HEAP_SECONDS"))
    sscanf(e, "%d,%d,%d,%d", &secs[0], &secs[1], &secs[2], &secs[3]);
  const char *label = getenv("BENCH_HEAP_LABEL");
  FILE *timeline = nullptr;
  if (const char *f = getenv("BENCH_HEAP_TIMELINE"))
    timeline = fopen(f, "a");
  const int nthreads = (int)state.range(0);

  for (auto _ : state) {
    // A first environment and session outside the figures: what the
    // client library sets up once per process.
    {
      OCIEnv *env0 = nullptr;
      OCIError *err0 = nullptr;
      OCIEnvCreate(&env0, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
      OCIHandleAlloc(env0, (void **)&err0, OCI_HTYPE_ERROR, 0, nullptr);
      if (OCISvcCtx *s0 = logon(env0, err0)) {
        OCILogoff(s0, err0);
      }
      OCIHandleFree(env0, OCI_HTYPE_ENV);
    }
    malloc_trim(0);
    const double start = heap_mb();

    OCIEnv *env = nullptr;
    OCIError *err = nullptr;
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr);
    OCISvcCtx *main_svc = logon(env, err);
    OCIError *werr = nullptr;
    OCIHandleAlloc(env, (void **)&werr, OCI_HTYPE_ERROR, 0, nullptr);
    OCISvcCtx *wsvc = logon(env, werr);
    std::vector<Churner> cs(nthreads);
    bool ready = main_svc != nullptr && wsvc != nullptr;
    for (Churner &c : cs) {
      OCIHandleAlloc(env, (void **)&c.err, OCI_HTYPE_ERROR, 0, nullptr);
      c.svc = logon(env, c.err);
      ready = ready && c.svc != nullptr;
    }
    if (!ready) {
      state.SkipWithError("logon failed");
      return;
    }
    const int wait_conn = query_int(env, werr, wsvc, "SELECT CONNECTION_ID() FROM DUAL");

    std::atomic<int> phase{kPre};
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0}, failures{0};
    std::vector<std::thread> threads;
    for (Churner &c : cs)
      threads.emplace_back([&, pc = &c] {
        while (!stop.load(std::memory_order_relaxed)) {
          if (!churn_round(env, *pc))
            failures.fetch_add(1, std::memory_order_relaxed);
          rounds.fetch_add(1, std::memory_order_relaxed);
        }
      });

    double peak[kPhases] = {}, end[kPhases] = {}, rps[kPhases] = {};
    const Clock::time_point t0 = Clock::now();
    // Runs phase p for secs[p] seconds, sampling every 250 ms.
    auto run_phase = [&](int p) {
      phase = p;
      const Clock::time_point begin = Clock::now();
      const long r0 = rounds.load();
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double mb = heap_mb();
        const double now = std::chrono::duration<double>(Clock::now() - t0).count();
        peak[p] = std::max(peak[p], mb);
        end[p] = mb;
        if (timeline != nullptr)
          fprintf(timeline, "%s,%d,%s,%.2f,%.1f,%ld\n", label ? label : "", nthreads,
                  kPhaseNames[p], now, mb, rounds.load());
        if (Clock::now() - begin >= std::chrono::seconds(secs[p]))
          break;
      }
      rps[p] = (rounds.load() - r0) / std::chrono::duration<double>(Clock::now() - begin).count();
    };

    run_phase(kPre);
    // The wait: a SLEEP a little longer than the phase, so the phase is
    // all inside the call.
    std::string sleep_sql = "SELECT SLEEP(" + std::to_string(secs[kWait] + 1) + ") FROM DUAL";
    std::thread waiter([&] { query_int(env, werr, wsvc, sleep_sql.c_str()); });
    run_phase(kWait);
    waiter.join();
    run_phase(kAfter);
    std::thread endless([&] { query_int(env, werr, wsvc, "SELECT SLEEP(3600) FROM DUAL"); });
    run_phase(kEndless);
    const std::string kill = "KILL QUERY " + std::to_string(wait_conn);
    OCIStmt *ks = nullptr;
    OCIHandleAlloc(env, (void **)&ks, OCI_HTYPE_STMT, 0, nullptr);
    OCIStmtPrepare(ks, err, T(kill.c_str()), (ub4)kill.size(), OCI_NTV_SYNTAX, OCI_DEFAULT);
    OCIStmtExecute(main_svc, ks, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(ks, OCI_HTYPE_STMT);
    endless.join();

    stop = true;
    for (std::thread &t : threads)
      t.join();
    for (Churner &c : cs) {
      OCIStringResize(env, c.err, 0, &c.str);
      OCILogoff(c.svc, c.err);
    }
    OCILogoff(wsvc, werr);
    OCILogoff(main_svc, err);
    OCIHandleFree(env, OCI_HTYPE_ENV);
    malloc_trim(0);
    const double freed = heap_mb();
    if (timeline != nullptr)
      fprintf(timeline, "%s,%d,freed,%.2f,%.1f,%ld\n", label ? label : "", nthreads,
              std::chrono::duration<double>(Clock::now() - t0).count(), freed, rounds.load());

    state.counters["start_MB"] = start;
    state.counters["pre_end_MB"] = end[kPre];
    state.counters["wait_max_MB"] = peak[kWait];
    state.counters["wait_end_MB"] = end[kWait];
    state.counters["after_max_MB"] = peak[kAfter];
    state.counters["after_end_MB"] = end[kAfter];
    state.counters["endless_max_MB"] = peak[kEndless];
    state.counters["freed_MB"] = freed;
    state.counters["pre_rps"] = rps[kPre];
    state.counters["wait_rps"] = rps[kWait];
    state.counters["after_rps"] = rps[kAfter];
    state.counters["endless_rps"] = rps[kEndless];
    state.counters["failures"] = (double)failures.load();
  }
  if (timeline != nullptr)
    fclose(timeline);
}
BENCHMARK(BM_HeapWhileWaiting)
    ->Arg(5)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
