// Rows per second of one query fetched whole: through OCI (OCIStmtExecute,
// then OCIStmtFetch2 with 100-row arrays) and directly through the client
// library (one row per mysql_stmt_fetch into fixed buffers), at the same
// prefetch count of 100, on both protocol roads; the OCI side paired with
// the engine under the client library read directly; and the peak memory
// of one fetch.  The table has 1,000,000
// rows of INT, VARCHAR(20) and DECIMAL(20,5); the OCI side defines them as
// SQLT_INT, SQLT_STR and SQLT_STR, the direct side binds an int and two
// texts.  The paired benchmark also reads the other column kinds of a
// second table of 1,000,000 rows (DATETIME, DATETIME(6), INT, VARCHAR and
// DOUBLE) into SQLT_ODT, TIMESTAMP descriptors, an 8-byte SQLT_INT,
// SQLT_CHR with a length array, SQLT_BDOUBLE and SQLT_FLT.
//
// Needs the test server: scripts/testdb.sh start DIR, then run with
// DVCI_TESTDB_DIR=DIR.  Without it every benchmark is skipped with a
// message.  The table is made on the first run and kept.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine_side.h"
#include "row_buffers.h"
#include "oci.h"
#include "core/oci_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_data_handle.h"

namespace {

constexpr int kRows = 1000000;
constexpr ub4 kArray = 100;
constexpr ub4 kPrefetch = 100;
const char kTable[] = "bench_fetch_rows";
const char kQuery[] = "SELECT id, name, amount FROM bench_fetch_rows";
const char kBigTable[] = "bench_fetch_rows_4m";
const char kKindsTable[] = "bench_fetch_kinds";

// What a pass reads (the paired benchmark's second argument): the first
// table with its DECIMAL as SQLT_STR or SQLT_VNU, or one of the other
// column kinds.
enum Work { kStr = 0, kVnu = 1, kOdt = 2, kTimestamp = 3, kWide = 4 };

std::string query_of(int work)
{
  switch (work) {
  case kOdt: return std::string("SELECT dt FROM ") + kKindsTable;
  case kTimestamp: return std::string("SELECT dt6 FROM ") + kKindsTable;
  case kWide: return std::string("SELECT id, name, d, d FROM ") + kKindsTable;
  default: return kQuery;
  }
}
constexpr long long kBigRows = 4000000;

using bench::connect_direct;
using bench::server;
using bench::thread_cpu_seconds;

// The first value of a text query's first row; "" when there is none.
std::string first_value(MYSQL *m, const std::string &q)
{
  std::string v;
  if (mysql_query(m, q.c_str()) != 0)
    return v;
  MYSQL_RES *r = mysql_store_result(m);
  MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
  if (row && row[0])
    v = row[0];
  mysql_free_result(r);
  return v;
}

long long row_count(MYSQL *m, const char *table)
{
  return atoll(first_value(m, std::string("SELECT COUNT(*) FROM ") + table).c_str());
}

// Creates and fills the table once; "" on success.
std::string ensure_table(const dvtest::TestDb &db)
{
  static std::string result = [&]() -> std::string {
    MYSQL *m = connect_direct(db, false);
    if (m == nullptr)
      return "cannot connect to the test server";
    std::string why;
    auto run = [&](const std::string &q) {
      if (why.empty() && mysql_query(m, q.c_str()) != 0)
        why = q + ": " + mysql_error(m);
      mysql_free_result(mysql_store_result(m));
    };
    const bool filled = row_count(m, kTable) == kRows;
    if (row_count(m, kKindsTable) != kRows) {
      run(std::string("DROP TABLE IF EXISTS ") + kKindsTable);
      run(std::string("CREATE TABLE ") + kKindsTable +
          " (id INT, name VARCHAR(20), d DOUBLE, dt DATETIME, dt6 DATETIME(6))");
      run(std::string("INSERT INTO ") + kKindsTable +
          " SELECT seq, CONCAT('name-', seq), seq * 1.25, "
          "TIMESTAMP'2000-01-01 00:00:00' + INTERVAL seq SECOND, "
          "TIMESTAMP'2000-01-01 00:00:00' + INTERVAL seq * 1000003 MICROSECOND FROM seq_1_to_" +
          std::to_string(kRows));
      run("COMMIT");
    }
    if (!filled) {
      run(std::string("DROP TABLE IF EXISTS ") + kTable);
      run(std::string("CREATE TABLE ") + kTable +
          " (id INT, name VARCHAR(20), amount DECIMAL(20,5))");
      run(std::string("INSERT INTO ") + kTable +
          " SELECT seq, CONCAT('name-', seq), seq * 1.25 FROM seq_1_to_" + std::to_string(kRows));
      run("COMMIT");
    }
    mysql_close(m);
    return why;
  }();
  return result;
}

// The 4,000,000-row table of the memory benchmark, made on first use.
std::string ensure_big_table(const dvtest::TestDb &db)
{
  MYSQL *m = connect_direct(db, false);
  if (m == nullptr)
    return "cannot connect to the test server";
  std::string why;
  if (row_count(m, kBigTable) != kBigRows) {
    for (const std::string &q :
         {std::string("DROP TABLE IF EXISTS ") + kBigTable,
          std::string("CREATE TABLE ") + kBigTable +
              " (id INT, name VARCHAR(20), amount DECIMAL(20,5))",
          std::string("INSERT INTO ") + kBigTable +
              " SELECT seq, CONCAT('name-', seq), seq * 1.25 FROM seq_1_to_" +
              std::to_string(kBigRows),
          std::string("COMMIT")}) {
      if (why.empty() && mysql_query(m, q.c_str()) != 0)
        why = q + ": " + mysql_error(m);
      mysql_free_result(mysql_store_result(m));
    }
  }
  mysql_close(m);
  return why;
}

bool ready(benchmark::State &state, const dvtest::TestDb **db)
{
  static const int lib = mysql_server_init(0, nullptr, nullptr);
  (void)lib;
  std::string why;
  *db = server(&why);
  if (*db != nullptr)
    why = ensure_table(**db);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

// One OCI session with the benchmark query of a Work prepared and
// defined: INT into SQLT_INT, VARCHAR into SQLT_STR, DECIMAL into SQLT_STR
// or (kVnu) SQLT_VNU; DATETIME into SQLT_ODT (kOdt); DATETIME(6) into an
// array of TIMESTAMP descriptors (kTimestamp); INT into an 8-byte SQLT_INT,
// VARCHAR into SQLT_CHR with a length array, DOUBLE into SQLT_BDOUBLE and
// into an 8-byte SQLT_FLT (kWide).
class OciSide
{
public:
  OciSide(const dvtest::TestDb &db, bool v2, int work, const std::string &query)
      : work_(work)
  {
    if (!bench::logon(db, v2, OCI_THREADED, &env, &err, &svc)) {
      why = "OCILogon failed";
      return;
    }
    OCIHandleAlloc(env, (void **)&stmt, OCI_HTYPE_STMT, 0, nullptr);
    OCIStmtPrepare(stmt, err, (const OraText *)query.data(), (ub4)query.size(), OCI_NTV_SYNTAX,
                   OCI_DEFAULT);
    ub4 prefetch = kPrefetch;
    OCIAttrSet(stmt, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, err);
    ind[0].resize(kArray);
    ind[1].resize(kArray);
    OCIDefine *d = nullptr;
    switch (work) {
    case kOdt:
      date.resize(kArray);
      OCIDefineByPos(stmt, &d, err, 1, date.data(), sizeof(OCIDate), SQLT_ODT, ind[0].data(),
                     nullptr, nullptr, OCI_DEFAULT);
      break;
    case kTimestamp:
      stamp.resize(kArray);
      for (OCIDateTime *&t : stamp)
        OCIDescriptorAlloc(env, (void **)&t, OCI_DTYPE_TIMESTAMP, 0, nullptr);
      OCIDefineByPos(stmt, &d, err, 1, stamp.data(), sizeof(OCIDateTime *), SQLT_TIMESTAMP,
                     ind[0].data(), nullptr, nullptr, OCI_DEFAULT);
      break;
    case kWide:
      id8.resize(kArray);
      nm.resize(kArray * 20);
      nm_len.resize(kArray);
      dbl.resize(kArray * 2);
      OCIDefineByPos(stmt, &d, err, 1, id8.data(), sizeof(sb8), SQLT_INT, nullptr, nullptr,
                     nullptr, OCI_DEFAULT);
      OCIDefineByPos(stmt, &d, err, 2, nm.data(), 20, SQLT_CHR, ind[0].data(), nm_len.data(),
                     nullptr, OCI_DEFAULT);
      OCIDefineByPos(stmt, &d, err, 3, dbl.data(), sizeof(double), SQLT_BDOUBLE, ind[1].data(),
                     nullptr, nullptr, OCI_DEFAULT);
      OCIDefineByPos(stmt, &d, err, 4, dbl.data() + kArray, sizeof(double), SQLT_FLT, nullptr,
                     nullptr, nullptr, OCI_DEFAULT);
      break;
    default:
      id.resize(kArray);
      nm.resize(kArray * 21);
      amount.resize(kArray * 32);
      OCIDefineByPos(stmt, &d, err, 1, id.data(), sizeof(sb4), SQLT_INT, nullptr, nullptr,
                     nullptr, OCI_DEFAULT);
      OCIDefineByPos(stmt, &d, err, 2, nm.data(), 21, SQLT_STR, ind[0].data(), nullptr, nullptr,
                     OCI_DEFAULT);
      OCIDefineByPos(stmt, &d, err, 3, amount.data(), work == kVnu ? 22 : 32,
                     work == kVnu ? SQLT_VNU : SQLT_STR, ind[1].data(), nullptr, nullptr,
                     OCI_DEFAULT);
      break;
    }
  }
  ~OciSide()
  {
    for (OCIDateTime *t : stamp)
      OCIDescriptorFree(t, OCI_DTYPE_TIMESTAMP);
    if (stmt != nullptr)
      OCIHandleFree(stmt, OCI_HTYPE_STMT);
    if (svc != nullptr)
      OCILogoff(svc, err);
    if (env != nullptr)
      OCIHandleFree(env, OCI_HTYPE_ENV);
  }

  // One execute and the whole result; the rows read, or -1 (why).
  long long pass(long long *checksum)
  {
    if (OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
      why = err->err_message;
      return -1;
    }
    return rest(checksum);
  }

  // One execute and its first row; the rows read (1), or -1 (why).
  long long open(long long *checksum)
  {
    if (OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
        OCIStmtFetch2(stmt, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) != OCI_SUCCESS) {
      why = err->err_message;
      return -1;
    }
    *checksum += id.empty() ? 0 : id[0];
    return 1;
  }

  // Executes another query on this session's connection; false (why) on
  // failure.
  bool execute_other(const std::string &query)
  {
    OCIStmt *o = nullptr;
    OCIHandleAlloc(env, (void **)&o, OCI_HTYPE_STMT, 0, nullptr);
    bool ok = OCIStmtPrepare(o, err, (const OraText *)query.data(), (ub4)query.size(),
                             OCI_NTV_SYNTAX, OCI_DEFAULT) == OCI_SUCCESS &&
              OCIStmtExecute(svc, o, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS;
    if (!ok)
      why = err->err_message;
    OCIHandleFree(o, OCI_HTYPE_STMT);
    return ok;
  }

  // The rest of the open result; the rows read, or -1 (why).
  long long rest(long long *checksum)
  {
    const size_t width = work_ == kVnu ? 22 : 32;
    long long n = 0;
    sword rc;
    do {
      rc = OCIStmtFetch2(stmt, err, kArray, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      ub4 got = 0;
      OCIAttrGet(stmt, OCI_HTYPE_STMT, &got, nullptr, OCI_ATTR_ROWS_FETCHED, err);
      for (ub4 r = 0; r < got; ++r) {
        switch (work_) {
        case kOdt: *checksum += date[r].OCIDateTime.OCITimeSS + ind[0][r]; break;
        case kTimestamp: *checksum += ind[0][r]; break;
        case kWide:
          *checksum += id8[r] + nm[r * 20 + 5] + nm_len[r] + static_cast<long long>(dbl[r]) +
                       static_cast<long long>(dbl[kArray + r]);
          break;
        default: *checksum += id[r] + nm[r * 21 + 5] + amount[r * width + 1]; break;
        }
      }
      n += got;
    } while (rc == OCI_SUCCESS);
    if (rc != OCI_NO_DATA) {
      why = std::string("fetch ended early: ") + err->err_message;
      return -1;
    }
    return n;
  }

  std::string why;

private:
  int work_;
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIStmt *stmt = nullptr;
  std::vector<sb4> id;
  std::vector<sb8> id8;
  std::vector<char> nm, amount;
  std::vector<ub2> nm_len;
  std::vector<double> dbl;
  std::vector<OCIDate> date;
  std::vector<OCIDateTime *> stamp;
  std::vector<sb2> ind[2];
};

void BM_FetchOci(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const int work = static_cast<int>(state.range(1));
  OciSide oci(*db, state.range(0) != 0, work, query_of(work));
  if (!oci.why.empty()) {
    state.SkipWithError(oci.why.c_str());
    return;
  }
  long long rows = 0, checksum = 0;
  for (auto _ : state) {
    long long n = oci.pass(&checksum);
    if (n != kRows) {
      state.SkipWithError(oci.why.c_str());
      break;
    }
    rows += n;
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(rows);
}

// The OCI fetch side by side with the engine under the client library
// read directly (text rows, and bound result buffers) and with the client
// library's own statement fetch, each pass of each timed on its own, in
// turns.  Arguments: road (0 plain, 1 prepare-execute), the Work (0 and
// 1: the first table with DECIMAL as SQLT_STR or SQLT_VNU; 2-4: the other
// column kinds, beside the bound buffers only: their text rows would not
// be the same work).  Counters: rows per second of each side and the OCI
// side's ratio to each.
void BM_FetchPaired(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  const int work = static_cast<int>(state.range(1));
  const std::string query = query_of(work);
  using EngineCol = engine_side::Conn::Col;
  std::vector<EngineCol> engine_cols;
  switch (work) {
  case kOdt:
  case kTimestamp: engine_cols = {EngineCol::Time}; break;
  case kWide:
    engine_cols = {EngineCol::Int64, EngineCol::Text, EngineCol::Double, EngineCol::Double};
    break;
  default: break;
  }
  const bool with_text = engine_cols.empty();
  OciSide oci(*db, v2, work, query);
  engine_side::Conn eng(db->host, db->user, db->password, db->db, db->port);
  if (!oci.why.empty() || !eng.why().empty()) {
    state.SkipWithError((oci.why + eng.why()).c_str());
    return;
  }
  using clock = std::chrono::steady_clock;
  clock::duration t_oci{}, t_text{}, t_bound{};
  double cpu_oci = 0, cpu_text = 0, cpu_bound = 0;
  long long passes = 0, checksum = 0;
  for (auto _ : state) {
    // Each side in turn, starting with another one every pass.
    bool ok = true;
    for (int k = 0; k < 3 && ok; ++k) {
      auto t0 = clock::now();
      const double c0 = thread_cpu_seconds();
      long long n;
      clock::duration *t;
      double *c;
      switch ((k + passes) % 3) {
      case 0:
        n = oci.pass(&checksum);
        t = &t_oci;
        c = &cpu_oci;
        break;
      case 1:
        if (!with_text)
          continue;
        n = eng.text_rows(query, &checksum);
        t = &t_text;
        c = &cpu_text;
        break;
      default:
        n = with_text ? eng.bound_rows(query, &checksum)
                      : eng.bound_rows(query, engine_cols, &checksum);
        t = &t_bound;
        c = &cpu_bound;
        break;
      }
      *t += clock::now() - t0;
      *c += thread_cpu_seconds() - c0;
      ok = n == kRows;
    }
    if (!ok) {
      state.SkipWithError((oci.why + eng.why()).c_str());
      break;
    }
    ++passes;
  }
  benchmark::DoNotOptimize(checksum);
  const double rows = static_cast<double>(passes) * kRows;
  const double s_oci = std::chrono::duration<double>(t_oci).count();
  const double s_text = std::chrono::duration<double>(t_text).count();
  const double s_bound = std::chrono::duration<double>(t_bound).count();
  if (s_oci > 0 && s_bound > 0) {
    state.counters["oci_rows_per_s"] = rows / s_oci;
    state.counters["bound_rows_per_s"] = rows / s_bound;
    state.counters["ratio_bound"] = s_bound / s_oci;
  }
  if (s_oci > 0 && s_text > 0) {
    state.counters["text_rows_per_s"] = rows / s_text;
    state.counters["ratio_text"] = s_text / s_oci;
  }
  // The client's own work per row, which the server's pace and the
  // machine's load disturb far less than the elapsed time.
  if (cpu_oci > 0 && cpu_bound > 0) {
    state.counters["oci_cpu_ns_per_row"] = cpu_oci * 1e9 / rows;
    state.counters["bound_cpu_ns_per_row"] = cpu_bound * 1e9 / rows;
    state.counters["cpu_ratio_bound"] = cpu_bound / cpu_oci;
  }
  if (cpu_oci > 0 && cpu_text > 0) {
    state.counters["text_cpu_ns_per_row"] = cpu_text * 1e9 / rows;
    state.counters["cpu_ratio_text"] = cpu_text / cpu_oci;
  }
}

// Peak resident memory of one OCI fetch of N million rows (a LIMIT over a
// table of 4,000,000 rows), each size in a process of its own (run one
// argument pair per process: the peak only grows).  Arguments: road,
// millions of rows.  Counters: peak RSS and its growth during the fetch,
// in MB.
void BM_FetchRss(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const std::string why = ensure_big_table(*db);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  const long long want = state.range(1) * 1000000LL;
  OciSide oci(*db, state.range(0) != 0, kStr,
              std::string("SELECT id, name, amount FROM ") + kBigTable + " LIMIT " +
                  std::to_string(want));
  if (!oci.why.empty()) {
    state.SkipWithError(oci.why.c_str());
    return;
  }
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  long long checksum = 0;
  for (auto _ : state) {
    if (oci.pass(&checksum) != want) {
      state.SkipWithError(oci.why.c_str());
      break;
    }
  }
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  benchmark::DoNotOptimize(checksum);
  state.counters["peak_rss_mb"] = static_cast<double>(after.ru_maxrss) / 1024.0;
  state.counters["growth_mb"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}

// Resident memory of the process now, in bytes.
double resident_bytes()
{
  long pages_total = 0, pages_resident = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f == nullptr)
    return 0;
  if (fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2)
    pages_resident = 0;
  fclose(f);
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Memory held for the rest of an open result when its connection is
// wanted for something else: a query of 200,000 rows of the first table,
// one row fetched, then another statement executed on the same service
// context, which takes the rest off the connection into memory.  Argument:
// road.  Counters: the rows' size on the wire (binary rows: header, NULL
// bitmap, values) and the resident memory the process grew by, per held
// row, and their ratio.  Run each road in a process of its own.
void BM_FetchHeldRss(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  constexpr long long kHeld = 200000;
  const std::string limit = " LIMIT " + std::to_string(kHeld);
  MYSQL *m = connect_direct(*db, false);
  if (m == nullptr) {
    state.SkipWithError("cannot connect to the test server");
    return;
  }
  // Each binary row: a header byte, the NULL bitmap (1 byte), the INT (4)
  // and the two texts behind their one-byte lengths.
  const double wire =
      atof(first_value(m, std::string("SELECT SUM(2 + 4 + 1 + LENGTH(name) + 1 + "
                                      "LENGTH(amount)) FROM (SELECT name, amount FROM ") +
                              kTable + limit + ") t")
               .c_str());
  mysql_close(m);
  OciSide oci(*db, state.range(0) != 0, kStr,
              std::string("SELECT id, name, amount FROM ") + kTable + limit);
  if (!oci.why.empty() || wire <= 0) {
    state.SkipWithError(oci.why.empty() ? "cannot size the rows" : oci.why.c_str());
    return;
  }
  double grown = 0;
  long long rows = 0;
  for (auto _ : state) {
    long long checksum = 0;
    if (oci.open(&checksum) != 1) {
      state.SkipWithError(oci.why.c_str());
      break;
    }
    const double before = resident_bytes();
    if (!oci.execute_other("SELECT 1 FROM DUAL")) {
      state.SkipWithError(oci.why.c_str());
      break;
    }
    grown = resident_bytes() - before;
    rows = 1 + oci.rest(&checksum);
    if (rows != kHeld) {
      state.SkipWithError(("rows read: " + std::to_string(rows)).c_str());
      break;
    }
    benchmark::DoNotOptimize(checksum);
  }
  const double held_rows = static_cast<double>(kHeld - 1);
  state.counters["wire_bytes_per_row"] = wire / static_cast<double>(kHeld);
  state.counters["held_bytes_per_row"] = grown / held_rows;
  state.counters["held_over_wire"] = (grown / held_rows) / (wire / static_cast<double>(kHeld));
}

void BM_FetchDirect(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  MYSQL *m = connect_direct(*db, v2);
  if (m == nullptr) {
    state.SkipWithError("cannot connect to the test server");
    return;
  }
  MYSQL_STMT *st = mysql_stmt_init(m);
  int prc = v2 ? mysql_stmt_prepare_v2(st, kQuery, strlen(kQuery), nullptr)
               : mysql_stmt_prepare(st, kQuery, strlen(kQuery));
  if (prc != 0) {
    state.SkipWithError(mysql_stmt_error(st));
    mysql_stmt_close(st);
    mysql_close(m);
    return;
  }
  bench::RowBuffers row;
  MYSQL_BIND b[3];
  bench::bind_row(row, b, MYSQL_TYPE_LONG, MYSQL_TYPE_VAR_STRING);

  long long rows = 0, checksum = 0;
  for (auto _ : state) {
    int erc;
    if (v2) {
      erc = mysql_stmt_execute_v2(st, kQuery, strlen(kQuery), kPrefetch, 0, nullptr);
      st->prefetch_rows = kPrefetch;
    } else {
      erc = mysql_stmt_execute(st);
      if (erc == 0)
        erc = mysql_stmt_store_result(st);
    }
    if (erc != 0 || mysql_stmt_bind_result(st, b) != 0) {
      state.SkipWithError(mysql_stmt_error(st));
      break;
    }
    long long n = 0;
    int rc;
    while ((rc = mysql_stmt_fetch(st)) == 0) {
      checksum += row.sum();
      ++n;
    }
    if (rc != MYSQL_NO_DATA || n != kRows) {
      state.SkipWithError(("fetch ended early: " + std::string(mysql_stmt_error(st))).c_str());
      break;
    }
    rows += n;
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(rows);
  mysql_stmt_close(st);
  mysql_close(m);
}

// Arguments: 0 plain prepared statements, 1 prepare-execute; (BM_FetchOci)
// the Work.
BENCHMARK(BM_FetchOci)
    ->ArgsProduct({{0, 1}, {kStr, kVnu, kOdt, kTimestamp, kWide}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);
BENCHMARK(BM_FetchHeldRss)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FetchDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FetchPaired)
    ->ArgsProduct({{0, 1}, {kStr, kVnu, kOdt, kTimestamp, kWide}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);
BENCHMARK(BM_FetchRss)
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
