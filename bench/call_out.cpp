// What a call with an OUT argument costs: "BEGIN bench_out_p(:a, :b); END;"
// (a IN NUMBER, b OUT VARCHAR2) prepared once through OCI and executed over
// and over inside an open transaction, beside the client library's own
// "CALL bench_out_p(?, ?)" prepared once (mysql_stmt_prepare /
// mysql_stmt_execute, the OUT value read from its result) and the
// connection engine under the client library running the same CALL
// directly (engine_side.cc: one round trip, nothing around it).
//
// BM_CallOutPaired/<road>/<placement>: the three sides take turns, kCalls
// calls each per pass, each timed on its own.  Counters: microseconds per call of
// each side, ratio_oci and ratio_lib (engine time / OCI block time, engine
// time / client library CALL time: the goal is at least 0.7), and each
// side's CPU time per call in the calling thread.
// BM_CallOutArray/<road>/<placement>: the OCI block executed with iters = kRows (one
// row of a and b per iteration), kCalls / kRows executions per pass,
// beside the engine's CALL run kCalls times; counters per row.
// Road 0 is plain prepared statements, road 1 prepare-execute (for OCI and
// the client library; the engine side has one road).  Placement 0: the
// server's threads on other CPUs than the benchmark's (each round trip
// wakes another CPU, as a server on another machine is); 1: all on one CPU
// (a round trip costs what client and server compute); see
// bench::Placement.  Left to the scheduler, a round trip here costs 20 us
// or 100 us by where it happens to put the two threads.  Each side commits
// outside the timed part after every pass.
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

namespace {

constexpr int kCalls = 500;
constexpr int kRows = 10;
const char kBlock[] = "BEGIN bench_out_p(:a, :b); END;";
const char kCall[] = "CALL bench_out_p(?, ?)";

std::string make_schema(MYSQL *m)
{
  for (const char *q : {"CREATE OR REPLACE PROCEDURE bench_out_p(a IN NUMBER, b OUT VARCHAR2) AS "
                        "BEGIN b := 'v' || a; END;"})
    if (mysql_query(m, q) != 0)
      return std::string(q) + ": " + mysql_error(m);
  return "";
}

// OCI side: the prepared block, an IN number and an OUT text.
struct OciSide : bench::OciSession {
  int a = 7;
  char b[32] = "";
  sb2 bind = 0;

  OciSide(const dvtest::TestDb &db, bool v2) : OciSession(db, v2)
  {
    if (svc == nullptr)
      return;
    OCIStmtPrepare(stmt, err, (const OraText *)kBlock, (ub4)strlen(kBlock), OCI_NTV_SYNTAX,
                   OCI_DEFAULT);
    OCIBind *b1 = nullptr, *b2 = nullptr;
    OCIBindByPos(stmt, &b1, err, 1, &a, sizeof a, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
    OCIBindByPos(stmt, &b2, err, 2, b, sizeof b, SQLT_STR, &bind, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
  }
  bool call()
  {
    b[0] = '\0';
    if (OCIStmtExecute(svc, stmt, err, 1, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
        strcmp(b, "v7") == 0)
      return true;
    why = std::string("OCI call: ") + err->err_message + " b=" + b;
    return false;
  }
  bool commit() { return OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS; }
};

// OCI side with arrays: the same block, kRows rows of a and b per execution.
struct OciArraySide : bench::OciSession {
  int a[kRows];
  char b[kRows][32];
  sb2 ind[kRows];

  OciArraySide(const dvtest::TestDb &db, bool v2) : OciSession(db, v2)
  {
    if (svc == nullptr)
      return;
    for (int i = 0; i < kRows; ++i)
      a[i] = i;
    OCIStmtPrepare(stmt, err, (const OraText *)kBlock, (ub4)strlen(kBlock), OCI_NTV_SYNTAX,
                   OCI_DEFAULT);
    OCIBind *b1 = nullptr, *b2 = nullptr;
    OCIBindByPos(stmt, &b1, err, 1, a, sizeof a[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
    OCIBindByPos(stmt, &b2, err, 2, b, sizeof b[0], SQLT_STR, ind, nullptr, nullptr, 0, nullptr,
                 OCI_DEFAULT);
  }
  bool call()
  {
    for (int i = 0; i < kRows; ++i)
      b[i][0] = '\0';
    if (OCIStmtExecute(svc, stmt, err, kRows, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS &&
        strcmp(b[0], "v0") == 0 &&
        strcmp(b[kRows - 1], ("v" + std::to_string(kRows - 1)).c_str()) == 0)
      return true;
    why = std::string("OCI array call: ") + err->err_message + " b[0]=" + b[0];
    return false;
  }
  bool commit() { return OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS; }
};

// The client library's own prepared CALL.
struct LibSide {
  MYSQL *m = nullptr;
  MYSQL_STMT *st = nullptr;
  bool v2 = false;
  int a = 7;
  char out[32];
  unsigned long out_len = 0;
  my_bool out_null = 0;
  MYSQL_BIND in[2];
  MYSQL_BIND res[1];
  std::string why;

  LibSide(const dvtest::TestDb &db, bool road_v2) : v2(road_v2)
  {
    m = bench::connect_direct(db, v2);
    if (m == nullptr) {
      why = "cannot connect the client library";
      return;
    }
    st = mysql_stmt_init(m);
    if (mysql_stmt_prepare(st, kCall, (unsigned long)strlen(kCall)) != 0) {
      why = std::string("prepare: ") + mysql_stmt_error(st);
      return;
    }
    memset(in, 0, sizeof in);
    in[0].buffer_type = MYSQL_TYPE_LONG;
    in[0].buffer = &a;
    in[1].buffer_type = MYSQL_TYPE_NULL;
    memset(res, 0, sizeof res);
    res[0].buffer_type = MYSQL_TYPE_STRING;
    res[0].buffer = out;
    res[0].buffer_length = sizeof out;
    res[0].length = &out_len;
    res[0].is_null = &out_null;
    mysql_stmt_bind_param(st, in);
  }
  ~LibSide()
  {
    if (st)
      mysql_stmt_close(st);
    if (m)
      mysql_close(m);
  }
  bool call()
  {
    const int rc =
        v2 ? mysql_stmt_execute_v2(st, kCall, (unsigned long)strlen(kCall), 1, 0, nullptr)
           : mysql_stmt_execute(st);
    bool ok = rc == 0;
    if (ok && mysql_stmt_field_count(st) > 0) {
      ok = mysql_stmt_bind_result(st, res) == 0 && mysql_stmt_fetch(st) == 0 && out_len == 2 &&
           memcmp(out, "v7", 2) == 0;
      mysql_stmt_free_result(st);
    }
    while (ok && mysql_stmt_next_result(st) == 0) {
    }
    if (!ok)
      why = std::string("client library call: ") + mysql_stmt_error(st);
    return ok;
  }
  bool query(const char *q)
  {
    if (mysql_query(m, q) != 0) {
      why = std::string(q) + ": " + mysql_error(m);
      return false;
    }
    mysql_free_result(mysql_store_result(m));
    return true;
  }
};

// Per side: wall and CPU seconds of its timed calls.
struct Clock {
  std::chrono::steady_clock::duration wall{};
  double cpu = 0;
  template <class F>
  bool run(int n, F f)
  {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::thread_cpu_seconds();
    bool ok = true;
    for (int i = 0; i < n && ok; ++i)
      ok = f();
    wall += std::chrono::steady_clock::now() - t0;
    cpu += bench::thread_cpu_seconds() - c0;
    return ok;
  }
  double us(double calls) const
  {
    return std::chrono::duration<double>(wall).count() * 1e6 / calls;
  }
  double cpu_us(double calls) const { return cpu * 1e6 / calls; }
};

void BM_CallOutPaired(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_schema))
    return;
  const bool v2 = state.range(0) != 0;
  bench::Placement place(state, 1);
  if (!place.ok())
    return;
  OciSide oci(*db, v2);
  LibSide cl(*db, v2);
  engine_side::Conn eng(db->host, db->user, db->password, db->db, db->port);
  if (!oci.why.empty() || !cl.why.empty() || !eng.why().empty()) {
    state.SkipWithError((oci.why + cl.why + eng.why()).c_str());
    return;
  }
  // Every timed call runs in an open transaction, and is executed again.
  auto open_all = [&] {
    return cl.query("START TRANSACTION") && oci.call() && cl.call() &&
           eng.query("START TRANSACTION") && eng.exec_int_out(kCall, 7);
  };
  bool ok = open_all();
  Clock t[3];
  long long passes = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3 && ok; ++k) {
      const int side = static_cast<int>((k + passes) % 3);
      ok = side == 0   ? t[0].run(kCalls, [&] { return oci.call(); })
           : side == 1 ? t[1].run(kCalls, [&] { return cl.call(); })
                       : t[2].run(kCalls, [&] { return eng.exec_int_out(kCall, 7); });
    }
    state.PauseTiming();
    ok = ok && oci.commit() && cl.query("COMMIT") && eng.query("COMMIT") && open_all();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError((oci.why + cl.why + eng.why()).c_str());
      break;
    }
    ++passes;
  }
  const double calls = static_cast<double>(passes) * kCalls;
  if (passes > 0) {
    state.counters["oci_us_per_call"] = t[0].us(calls);
    state.counters["lib_us_per_call"] = t[1].us(calls);
    state.counters["engine_us_per_call"] = t[2].us(calls);
    state.counters["ratio_oci"] = t[2].us(calls) / t[0].us(calls);
    state.counters["ratio_lib"] = t[2].us(calls) / t[1].us(calls);
    state.counters["oci_cpu_us"] = t[0].cpu_us(calls);
    state.counters["lib_cpu_us"] = t[1].cpu_us(calls);
    state.counters["engine_cpu_us"] = t[2].cpu_us(calls);
  }
}

BENCHMARK(BM_CallOutPaired)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

void BM_CallOutArray(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_schema))
    return;
  const bool v2 = state.range(0) != 0;
  bench::Placement place(state, 1);
  if (!place.ok())
    return;
  OciArraySide oci(*db, v2);
  engine_side::Conn eng(db->host, db->user, db->password, db->db, db->port);
  if (!oci.why.empty() || !eng.why().empty()) {
    state.SkipWithError((oci.why + eng.why()).c_str());
    return;
  }
  auto open_all = [&] {
    return oci.call() && eng.query("START TRANSACTION") && eng.exec_int_out(kCall, 7);
  };
  bool ok = open_all();
  Clock t[2];
  long long passes = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2 && ok; ++k) {
      const int side = static_cast<int>((k + passes) % 2);
      ok = side == 0 ? t[0].run(kCalls / kRows, [&] { return oci.call(); })
                     : t[1].run(kCalls, [&] { return eng.exec_int_out(kCall, 7); });
    }
    state.PauseTiming();
    ok = ok && oci.commit() && eng.query("COMMIT") && open_all();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError((oci.why + eng.why()).c_str());
      break;
    }
    ++passes;
  }
  const double rows = static_cast<double>(passes) * kCalls;
  if (passes > 0) {
    state.counters["oci_us_per_row"] = t[0].us(rows);
    state.counters["engine_us_per_call"] = t[1].us(rows);
    state.counters["ratio_oci"] = t[1].us(rows) / t[0].us(rows);
    state.counters["oci_cpu_us_per_row"] = t[0].cpu_us(rows);
  }
}

BENCHMARK(BM_CallOutArray)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

}  // namespace
