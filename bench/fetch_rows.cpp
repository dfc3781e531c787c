// Rows per second of one query fetched whole: through OCI (OCIStmtExecute,
// then OCIStmtFetch2 with 100-row arrays) and directly through the client
// library (one row per mysql_stmt_fetch into fixed buffers), at the same
// prefetch count of 100, on both protocol roads.  The table has 1,000,000
// rows of INT, VARCHAR(20) and DECIMAL(20,5); the OCI side defines them as
// SQLT_INT, SQLT_STR and SQLT_STR, the direct side binds an int and two
// texts.
//
// Needs the test server: scripts/testdb.sh start DIR, then run with
// DVCI_TESTDB_DIR=DIR.  Without it every benchmark is skipped with a
// message.  The table is made on the first run and kept.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "oci.h"
#include "oci_handle.h"

namespace {

constexpr int kRows = 1000000;
constexpr ub4 kArray = 100;
constexpr ub4 kPrefetch = 100;
const char kTable[] = "bench_fetch_rows";
const char kQuery[] = "SELECT id, name, amount FROM bench_fetch_rows";

using bench::connect_direct;
using bench::server;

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
    bool filled = false;
    if (mysql_query(m, (std::string("SELECT COUNT(*) FROM ") + kTable).c_str()) == 0) {
      MYSQL_RES *r = mysql_store_result(m);
      MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
      filled = row && row[0] && atoi(row[0]) == kRows;
      mysql_free_result(r);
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

void BM_FetchOci(benchmark::State &state)
{
  const dvtest::TestDb *db;
  if (!ready(state, &db))
    return;
  const bool v2 = state.range(0) != 0;
  setenv("DVCLNT_PREPARE_EXECUTE", v2 ? "1" : "0", 1);
  setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIStmt *stmt = nullptr;
  OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr);
  std::string name = db->host + ":" + std::to_string(db->port) + "/" + db->db;
  if (OCILogon(env, err, &svc, (const OraText *)db->user.data(), (ub4)db->user.size(),
               (const OraText *)db->password.data(), (ub4)db->password.size(),
               (const OraText *)name.data(), (ub4)name.size()) != OCI_SUCCESS) {
    state.SkipWithError("OCILogon failed");
    OCIHandleFree(env, OCI_HTYPE_ENV);
    return;
  }
  OCIHandleAlloc(env, (void **)&stmt, OCI_HTYPE_STMT, 0, nullptr);
  OCIStmtPrepare(stmt, err, (const OraText *)kQuery, (ub4)strlen(kQuery), OCI_NTV_SYNTAX,
                 OCI_DEFAULT);
  ub4 prefetch = kPrefetch;
  OCIAttrSet(stmt, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, err);
  std::vector<sb4> id(kArray);
  std::vector<char> nm(kArray * 21), amount(kArray * 32);
  std::vector<sb2> ind_nm(kArray), ind_amount(kArray);
  OCIDefine *d = nullptr;
  OCIDefineByPos(stmt, &d, err, 1, id.data(), sizeof(sb4), SQLT_INT, nullptr, nullptr, nullptr,
                 OCI_DEFAULT);
  OCIDefineByPos(stmt, &d, err, 2, nm.data(), 21, SQLT_STR, ind_nm.data(), nullptr, nullptr,
                 OCI_DEFAULT);
  OCIDefineByPos(stmt, &d, err, 3, amount.data(), 32, SQLT_STR, ind_amount.data(), nullptr,
                 nullptr, OCI_DEFAULT);

  long long rows = 0, checksum = 0;
  for (auto _ : state) {
    if (OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
      state.SkipWithError(err->err_message);
      break;
    }
    long long n = 0;
    sword rc;
    do {
      rc = OCIStmtFetch2(stmt, err, kArray, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      ub4 got = stmt->rows_fetched;
      for (ub4 r = 0; r < got; ++r)
        checksum += id[r] + nm[r * 21 + 5] + amount[r * 32];
      n += got;
    } while (rc == OCI_SUCCESS);
    if (rc != OCI_NO_DATA || n != kRows) {
      state.SkipWithError(("fetch ended early: " + std::string(err->err_message)).c_str());
      break;
    }
    rows += n;
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(rows);
  OCIHandleFree(stmt, OCI_HTYPE_STMT);
  OCILogoff(svc, err);
  OCIHandleFree(env, OCI_HTYPE_ENV);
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
  int id = 0;
  char nm[21], amount[32];
  unsigned long len[3] = {};
  my_bool null[3] = {};
  MYSQL_BIND b[3];
  memset(b, 0, sizeof b);
  b[0].buffer_type = MYSQL_TYPE_LONG;
  b[0].buffer = &id;
  b[1].buffer_type = MYSQL_TYPE_VAR_STRING;
  b[1].buffer = nm;
  b[1].buffer_length = sizeof nm;
  b[2].buffer_type = MYSQL_TYPE_VAR_STRING;
  b[2].buffer = amount;
  b[2].buffer_length = sizeof amount;
  for (int i = 0; i < 3; ++i) {
    b[i].length = &len[i];
    b[i].is_null = &null[i];
  }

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
      checksum += id + nm[5] + amount[0];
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

// Argument: 0 plain prepared statements (result stored), 1 prepare-execute
// (server cursor).
BENCHMARK(BM_FetchOci)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FetchDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
