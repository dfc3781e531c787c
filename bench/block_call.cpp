// The cost of making a failed call leave nothing of its own: a PL/SQL
// block calling a procedure, "BEGIN bench_call_p(:1); END;", executed over
// and over inside an open transaction through OCI (the client library runs
// it as CALL, with a savepoint set before each call), beside the connection
// engine under the client library used directly (engine_side.cc) running
// the same CALL prepared once, without and with the savepoint statement the
// bridge adds.  The procedure updates one row.
//
// BM_CallPaired/<road>: the three sides take turns, kCalls calls each per
// pass, each timed on its own; counters calls per second of each side,
// ratio_oci (engine without savepoint / OCI: the whole cost of the OCI
// layer and the bridge), ratio_savepoint (engine without / with the
// savepoint: the cost of the extra round trip alone) and each side's CPU
// time per call in the calling thread.  Road 0 is plain prepared
// statements, road 1 prepare-execute (the engine side has one road).  Each
// side commits outside the timed part after every pass.
//
// Needs the test server: scripts/testdb.sh start DIR, then run with
// DVCI_TESTDB_DIR=DIR; without it the benchmark is skipped with a message.
#include <benchmark/benchmark.h>

#include <string.h>

#include <chrono>
#include <string>

#include "bench_support.h"
#include "engine_side.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_handle.h"

namespace {

constexpr int kCalls = 500;
const char kBlock[] = "BEGIN bench_call_p(:1); END;";
const char kCall[] = "CALL bench_call_p(?)";

// The table (one row per side, so the sides never wait on each other's
// lock) and the procedure; "" on success.
std::string make_schema(MYSQL *m)
{
  for (const char *q :
       {"CREATE OR REPLACE TABLE bench_call (id INT PRIMARY KEY, n INT)",
        "INSERT INTO bench_call VALUES (1, 0), (2, 0)",
        "CREATE OR REPLACE PROCEDURE bench_call_p(a IN NUMBER) AS BEGIN "
        "UPDATE bench_call SET n = n + 1 WHERE id = a; END;",
        "COMMIT"})
    if (mysql_query(m, q) != 0)
      return std::string(q) + ": " + mysql_error(m);
  return "";
}

// OCI side: a logged-on session and the prepared block.
struct OciSide : bench::OciSession {
  int id = 1;

  OciSide(const dvtest::TestDb &db, bool v2) : OciSession(db, v2)
  {
    if (svc == nullptr)
      return;
    OCIStmtPrepare(stmt, err, (const OraText *)kBlock, (ub4)strlen(kBlock), OCI_NTV_SYNTAX,
                   OCI_DEFAULT);
    OCIBind *b = nullptr;
    OCIBindByPos(stmt, &b, err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0,
                 nullptr, OCI_DEFAULT);
  }
  bool call()
  {
    if (OCIStmtExecute(svc, stmt, err, 1, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS)
      return true;
    why = err->err_message;
    return false;
  }
  bool commit() { return OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS; }
};

void BM_CallPaired(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_schema))
    return;
  OciSide oci(*db, state.range(0) != 0);
  engine_side::Conn eng(db->host, db->user, db->password, db->db, db->port);
  if (!oci.why.empty() || !eng.why().empty()) {
    state.SkipWithError((oci.why + eng.why()).c_str());
    return;
  }
  // Each side's first pass opens its transaction; the timed calls all run
  // in an open one, as the savepoint needs.
  bool ok = oci.call() && eng.query("START TRANSACTION") && eng.exec_int(kCall, 2);
  using clock = std::chrono::steady_clock;
  clock::duration t[3]{};
  double cpu[3] = {0, 0, 0};
  long long passes = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3 && ok; ++k) {
      const int side = static_cast<int>((k + passes) % 3);
      const auto t0 = clock::now();
      const double c0 = bench::thread_cpu_seconds();
      for (int i = 0; i < kCalls && ok; ++i) {
        if (side == 0)
          ok = oci.call();
        else if (side == 1)
          ok = eng.exec_int(kCall, 2);
        else
          ok = eng.query("SAVEPOINT dvclnt_call") && eng.exec_int(kCall, 2);
      }
      t[side] += clock::now() - t0;
      cpu[side] += bench::thread_cpu_seconds() - c0;
    }
    state.PauseTiming();
    ok = ok && oci.commit() && oci.call() && eng.query("COMMIT") &&
         eng.query("START TRANSACTION") && eng.exec_int(kCall, 2);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError((oci.why + eng.why()).c_str());
      break;
    }
    ++passes;
  }
  const double calls = static_cast<double>(passes) * kCalls;
  const double s_oci = std::chrono::duration<double>(t[0]).count();
  const double s_eng = std::chrono::duration<double>(t[1]).count();
  const double s_sp = std::chrono::duration<double>(t[2]).count();
  if (s_oci > 0 && s_eng > 0 && s_sp > 0) {
    state.counters["oci_calls_per_s"] = calls / s_oci;
    state.counters["engine_calls_per_s"] = calls / s_eng;
    state.counters["engine_sp_calls_per_s"] = calls / s_sp;
    state.counters["ratio_oci"] = s_eng / s_oci;
    state.counters["ratio_savepoint"] = s_eng / s_sp;
  }
  if (cpu[0] > 0 && cpu[1] > 0 && cpu[2] > 0) {
    state.counters["oci_cpu_us_per_call"] = cpu[0] * 1e6 / calls;
    state.counters["engine_cpu_us_per_call"] = cpu[1] * 1e6 / calls;
    state.counters["engine_sp_cpu_us_per_call"] = cpu[2] * 1e6 / calls;
  }
}

BENCHMARK(BM_CallPaired)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

}  // namespace
