// Rows per second inserted by array DML: through OCI (OCIStmtExecute with
// iters = the batch size over bound arrays) and directly through the client
// library's array binding (STMT_ATTR_ARRAY_BIND with one MYSQL_TYPE_OBJECT
// array parameter per column, its element records filled for every batch),
// on both protocol roads.  Columns INT, VARCHAR(20) and DECIMAL(20,5): the
// OCI side binds SQLT_INT, SQLT_STR and SQLT_VNU (OCINumber), the direct side
// an int, a text and a decimal text.  Plain array DML: no batch errors, no
// row counts.  Each side commits each batch (the session keeps its changes
// until a commit).
//
// Needs the test server: scripts/testdb.sh start DIR, then run with
// DVCI_TESTDB_DIR=DIR.  Without it every benchmark is skipped with a
// message.  The table is emptied outside the timed part every 200 batches.
// BM_ArrayInsertPaired runs both sides in turn and reports their ratio,
// which holds up on a loaded machine where the separate runs do not; it
// also gives each side's CPU time per row in the calling thread (kernel
// time included), which follows the client's own work rather than the
// server's pace.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_handle.h"
#include "values/oci_number.h"

namespace {

const char kTable[] = "bench_array_dml";
const char kInsert[] = "INSERT INTO bench_array_dml VALUES (:1, :2, :3)";
const char kInsertDirect[] = "INSERT INTO bench_array_dml VALUES (?, ?, ?)";
constexpr int kTruncateEvery = 200;
constexpr size_t kName = 21;

using bench::connect_direct;
using bench::server;

// Empties the table (made on first use); "" on success.
std::string reset_table(MYSQL *m)
{
  static bool made = false;
  std::string q = made ? std::string("TRUNCATE TABLE ") + kTable
                       : std::string("CREATE OR REPLACE TABLE ") + kTable +
                             " (id INT, name VARCHAR(20), amount DECIMAL(20,5))";
  if (mysql_query(m, q.c_str()) != 0)
    return q + ": " + mysql_error(m);
  made = true;
  return "";
}

bool ready(benchmark::State &state, const dvtest::TestDb **db, MYSQL **admin)
{
  static const int lib = mysql_server_init(0, nullptr, nullptr);
  (void)lib;
  std::string why;
  *db = server(&why);
  if (*db != nullptr) {
    *admin = connect_direct(**db, false);
    why = *admin ? reset_table(*admin) : "cannot connect to the test server";
  }
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    if (*admin)
      mysql_close(*admin);
    return false;
  }
  return true;
}

// The values of one batch.
struct Batch {
  std::vector<sb4> id;
  std::vector<char> name;
  std::vector<std::string> amount_text;
  std::vector<OCINumber> amount;

  explicit Batch(size_t n) : id(n), name(n * kName), amount_text(n), amount(n)
  {
    for (size_t i = 0; i < n; ++i) {
      id[i] = static_cast<sb4>(i);
      snprintf(&name[i * kName], kName, "name-%zu", i);
      char t[32];
      snprintf(t, sizeof t, "%zu.%05zu", i * 3, (i * 7919) % 100000);
      amount_text[i] = t;
      getNumberFromStr(&amount[i], t, static_cast<ub4>(strlen(t)));
    }
  }
};

// Truncates outside the timed part every kTruncateEvery batches.
void maybe_truncate(benchmark::State &state, MYSQL *admin, int &batches)
{
  if (++batches % kTruncateEvery != 0)
    return;
  state.PauseTiming();
  reset_table(admin);
  state.ResumeTiming();
}

// OCI side: a logged-on session and the prepared INSERT over bound arrays.
struct OciSide : bench::OciSession {
  Batch b;
  ub4 n;

  OciSide(const dvtest::TestDb &db, bool v2, ub4 rows) : OciSession(db, v2), b(rows), n(rows)
  {
    if (svc == nullptr)
      return;
    OCIStmtPrepare(stmt, err, (const OraText *)kInsert, (ub4)strlen(kInsert), OCI_NTV_SYNTAX,
                   OCI_DEFAULT);
    OCIBind *bh = nullptr;
    OCIBindByPos(stmt, &bh, err, 1, b.id.data(), sizeof(sb4), SQLT_INT, nullptr, nullptr,
                 nullptr, 0, nullptr, OCI_DEFAULT);
    OCIBindByPos(stmt, &bh, err, 2, b.name.data(), kName, SQLT_STR, nullptr, nullptr, nullptr,
                 0, nullptr, OCI_DEFAULT);
    OCIBindByPos(stmt, &bh, err, 3, b.amount.data(), sizeof(OCINumber), SQLT_VNU, nullptr,
                 nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  }
  bool batch()
  {
    if (OCIStmtExecute(svc, stmt, err, n, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS) ==
            OCI_SUCCESS &&
        stmt->row_count == n)
      return true;
    why = err->err_message;
    return false;
  }
};

// Element records of one column: `n` records of `rec` bytes after the
// array head.
struct Column {
  std::vector<unsigned char> buf;
  MYSQL_BIND bind;

  Column(size_t n, size_t rec) : buf(sizeof(st_mysql_complex_bind_object) + n * rec)
  {
    memset(&bind, 0, sizeof bind);
    auto *head = reinterpret_cast<st_mysql_complex_bind_object *>(buf.data());
    head->header.buffer_type = MYSQL_TYPE_ARRAY;
    head->header.buffer = buf.data() + sizeof *head;
    head->length = n;
    bind.buffer_type = MYSQL_TYPE_OBJECT;
    bind.buffer = buf.data();
    bind.buffer_length = static_cast<unsigned long>(buf.size());
  }
  template <class R>
  R *at(size_t i)
  {
    return reinterpret_cast<R *>(buf.data() + sizeof(st_mysql_complex_bind_object) + i * sizeof(R));
  }
};

// Direct side: the client library's array binding; the element records are
// filled for every batch, as an application of that interface does.
struct DirectSide {
  MYSQL *m = nullptr;
  MYSQL_STMT *st = nullptr;
  bool v2;
  size_t n;
  Batch b;
  Column ids, names, amounts;
  std::string why;

  DirectSide(const dvtest::TestDb &db, bool v2_, size_t rows)
      : v2(v2_), n(rows), b(rows), ids(rows, sizeof(st_mysql_complex_bind_header)),
        names(rows, sizeof(st_mysql_complex_bind_string)),
        amounts(rows, sizeof(st_mysql_complex_bind_string))
  {
    m = connect_direct(db, v2);
    st = m ? mysql_stmt_init(m) : nullptr;
    int prc = st == nullptr ? 1
              : v2 ? mysql_stmt_prepare_v2(st, kInsertDirect, strlen(kInsertDirect), nullptr)
                   : mysql_stmt_prepare(st, kInsertDirect, strlen(kInsertDirect));
    unsigned long long on = STMT_ARRAY_BIND_ON;
    if (prc != 0 || mysql_stmt_attr_set(st, STMT_ATTR_ARRAY_BIND, &on) != 0)
      why = st ? mysql_stmt_error(st) : "cannot connect to the test server";
  }
  ~DirectSide()
  {
    if (st)
      mysql_stmt_close(st);
    if (m)
      mysql_close(m);
  }
  bool batch()
  {
    for (size_t i = 0; i < n; ++i) {
      auto *ri = ids.at<st_mysql_complex_bind_header>(i);
      ri->buffer_type = MYSQL_TYPE_LONG;
      ri->buffer = &b.id[i];
      ri->is_null = 0;
      auto *rn = names.at<st_mysql_complex_bind_string>(i);
      rn->header.buffer_type = MYSQL_TYPE_VAR_STRING;
      rn->header.buffer = &b.name[i * kName];
      rn->header.is_null = 0;
      rn->length = strlen(&b.name[i * kName]);
      auto *ra = amounts.at<st_mysql_complex_bind_string>(i);
      ra->header.buffer_type = MYSQL_TYPE_NEWDECIMAL;
      ra->header.buffer = const_cast<char *>(b.amount_text[i].data());
      ra->header.is_null = 0;
      ra->length = b.amount_text[i].size();
    }
    MYSQL_BIND params[3] = {ids.bind, names.bind, amounts.bind};
    int rc = mysql_stmt_bind_param(st, params);
    if (rc == 0)
      rc = v2 ? mysql_stmt_execute_v2(st, kInsertDirect, strlen(kInsertDirect), n, 0, nullptr)
              : mysql_stmt_execute(st);
    if (rc == 0 && mysql_stmt_affected_rows(st) != n)
      rc = 1;
    if (rc == 0 && mysql_commit(m) == 0)
      return true;
    why = rc ? mysql_stmt_error(st) : mysql_error(m);
    return false;
  }
};

void BM_ArrayInsertOci(benchmark::State &state)
{
  const dvtest::TestDb *db;
  MYSQL *admin = nullptr;
  if (!ready(state, &db, &admin))
    return;
  {
    OciSide oci(*db, state.range(0) != 0, static_cast<ub4>(state.range(1)));
    long long rows = 0;
    int batches = 0;
    for (auto _ : state) {
      if (!oci.why.empty() || !oci.batch()) {
        state.SkipWithError(oci.why.c_str());
        break;
      }
      rows += oci.n;
      maybe_truncate(state, admin, batches);
    }
    state.SetItemsProcessed(rows);
  }
  mysql_close(admin);
}

void BM_ArrayInsertDirect(benchmark::State &state)
{
  const dvtest::TestDb *db;
  MYSQL *admin = nullptr;
  if (!ready(state, &db, &admin))
    return;
  {
    DirectSide direct(*db, state.range(0) != 0, static_cast<size_t>(state.range(1)));
    long long rows = 0;
    int batches = 0;
    for (auto _ : state) {
      if (!direct.why.empty() || !direct.batch()) {
        state.SkipWithError(direct.why.c_str());
        break;
      }
      rows += static_cast<long long>(direct.n);
      maybe_truncate(state, admin, batches);
    }
    state.SetItemsProcessed(rows);
  }
  mysql_close(admin);
}

// One OCI batch and one direct batch in turn, each timed on its own, so
// that both see the same load on a shared machine.  Counters: rows/s of
// each side and their ratio (OCI / direct); CPU time per row of each side
// and cpu_ratio (direct / OCI).
void BM_ArrayInsertPaired(benchmark::State &state)
{
  const dvtest::TestDb *db;
  MYSQL *admin = nullptr;
  if (!ready(state, &db, &admin))
    return;
  {
    const bool v2 = state.range(0) != 0;
    OciSide oci(*db, v2, static_cast<ub4>(state.range(1)));
    DirectSide direct(*db, v2, static_cast<size_t>(state.range(1)));
    using clock = std::chrono::steady_clock;
    clock::duration t_oci{}, t_direct{};
    double cpu_oci = 0, cpu_direct = 0;
    long long batches = 0;
    int since_truncate = 0;
    for (auto _ : state) {
      const double c0 = bench::thread_cpu_seconds();
      auto t0 = clock::now();
      bool ok = oci.why.empty() && oci.batch();
      auto t1 = clock::now();
      const double c1 = bench::thread_cpu_seconds();
      ok = ok && direct.why.empty() && direct.batch();
      auto t2 = clock::now();
      const double c2 = bench::thread_cpu_seconds();
      if (!ok) {
        state.SkipWithError((oci.why + direct.why).c_str());
        break;
      }
      t_oci += t1 - t0;
      t_direct += t2 - t1;
      cpu_oci += c1 - c0;
      cpu_direct += c2 - c1;
      ++batches;
      maybe_truncate(state, admin, since_truncate);
    }
    const double rows = static_cast<double>(batches) * static_cast<double>(state.range(1));
    const double s_oci = std::chrono::duration<double>(t_oci).count();
    const double s_direct = std::chrono::duration<double>(t_direct).count();
    if (s_oci > 0 && s_direct > 0) {
      state.counters["oci_rows_per_s"] = rows / s_oci;
      state.counters["direct_rows_per_s"] = rows / s_direct;
      state.counters["ratio"] = s_direct / s_oci;
    }
    if (cpu_oci > 0 && cpu_direct > 0) {
      state.counters["oci_cpu_ns_per_row"] = cpu_oci * 1e9 / rows;
      state.counters["direct_cpu_ns_per_row"] = cpu_direct * 1e9 / rows;
      state.counters["cpu_ratio"] = cpu_direct / cpu_oci;
    }
  }
  mysql_close(admin);
}

// Arguments: protocol road (0 plain prepared statements, 1 prepare-execute)
// and rows per batch.
BENCHMARK(BM_ArrayInsertOci)
    ->ArgsProduct({{0, 1}, {100, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_ArrayInsertDirect)
    ->ArgsProduct({{0, 1}, {100, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_ArrayInsertPaired)
    ->ArgsProduct({{0, 1}, {100, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

}  // namespace
