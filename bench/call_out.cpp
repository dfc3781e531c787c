// What a call with an OUT argument costs: "BEGIN bench_out_p(:a, :b); END;"
// (a IN NUMBER, b OUT VARCHAR2) prepared once through OCI and executed over
// and over inside an open transaction, beside the client library's own
// "CALL bench_out_p(?, ?)" prepared once (mysql_stmt_prepare /
// mysql_stmt_execute, the OUT value read from its result) and the
// connection engine under the client library running the same CALL
// directly (engine_side.cc: one round trip, nothing around it).
//
// BM_CallOutPaired/<road>: the three sides take turns, kCalls calls each
// per pass, each timed on its own.  Counters: calls per second of each
// side, ratio_lib (client library CALL time / OCI block time: the goal is
// at least 0.9), ratio_engine (engine / OCI block).  Road 0 is plain
// prepared statements, road 1 prepare-execute (for OCI and the client
// library; the engine side has one road).  Each side commits outside the
// timed part after every pass.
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

void BM_CallOutPaired(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_schema))
    return;
  const bool v2 = state.range(0) != 0;
  OciSide oci(*db, v2);
  LibSide cl(*db, v2);
  engine_side::Conn eng(db->host, db->user, db->password, db->db, db->port);
  if (!oci.why.empty() || !cl.why.empty() || !eng.why().empty()) {
    state.SkipWithError((oci.why + cl.why + eng.why()).c_str());
    return;
  }
  // Every timed call runs in an open transaction.
  auto open_all = [&] {
    return cl.query("START TRANSACTION") && oci.call() && cl.call() &&
           eng.query("START TRANSACTION") && eng.exec_int_out(kCall, 7);
  };
  bool ok = open_all();
  using clock = std::chrono::steady_clock;
  clock::duration t[3]{};
  long long passes = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3 && ok; ++k) {
      const int side = static_cast<int>((k + passes) % 3);
      const auto t0 = clock::now();
      for (int i = 0; i < kCalls && ok; ++i)
        ok = side == 0 ? oci.call() : side == 1 ? cl.call() : eng.exec_int_out(kCall, 7);
      t[side] += clock::now() - t0;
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
  const double s_oci = std::chrono::duration<double>(t[0]).count();
  const double s_lib = std::chrono::duration<double>(t[1]).count();
  const double s_eng = std::chrono::duration<double>(t[2]).count();
  if (s_oci > 0 && s_lib > 0 && s_eng > 0) {
    state.counters["oci_us_per_call"] = s_oci * 1e6 / calls;
    state.counters["lib_us_per_call"] = s_lib * 1e6 / calls;
    state.counters["engine_us_per_call"] = s_eng * 1e6 / calls;
    state.counters["ratio_lib"] = s_lib / s_oci;
    state.counters["ratio_engine"] = s_eng / s_oci;
  }
}

BENCHMARK(BM_CallOutPaired)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

}  // namespace
