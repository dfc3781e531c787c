// Values bound the way drivers bind them: OCI_DATA_AT_EXEC with an
// in-callback (OCIBindDynamic).
//
// - BM_PointQueryBind/<road>/<dynamic>: "SELECT v FROM dynb_t WHERE id = :1"
//   on one prepared statement, the key a text (SQLT_CHR) bound ordinarily
//   (<dynamic> 0) or handed out by an in-callback (1); each iteration one
//   OCIStmtExecute with iters 1, which fetches the row.  Random keys among
//   10,000 rows.  Counters, from the server's own counts for the session:
//   commands (commands the server answered, per query) and long_data
//   (COM_STMT_SEND_LONG_DATA packets per query, which it does not answer).
//   The same time and commands for both binds: the callback bind costs no
//   round trip (a value handed out whole and short goes inside the
//   execution).
// - BM_ClobByCallbackRss/<road>: one INSERT of a 10 MB text into a CLOB
//   column, bound as SQLT_LNG with OCI_DATA_AT_EXEC and handed out by an
//   in-callback in 64 KB pieces (one buffer of the program's, refilled for
//   each piece).  Counters: value_mb, peak_mb (how far the process's peak
//   resident memory rose above what it held before the execute; the peak
//   is reset first) and peak_over_value (peak_mb / value_mb).  Run it in a
//   process of its own for a clean figure:
//   --benchmark_filter=BM_ClobByCallbackRss.
// - BM_DynamicFetchRss/<road>: a query over 20 rows of 1 MB texts (a CLOB
//   column), fetched one row a call through a dynamic-fetch define whose
//   pieces (64 KB) the polling loop hands out.  Counters: result_mb (the
//   texts read, checked), peak_mb (the rise of the peak resident memory
//   over the whole read) and peak_over_row (peak_mb / one row's MB): the
//   memory follows one row's values, not the result.
//
// Needs the test server: scripts/testdb.sh start DIR, then run with
// DVCI_TESTDB_DIR=DIR; without it the benchmarks are skipped with a
// message.  Road 0 is plain prepared statements, road 1 prepare-execute.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "mysql.h"
#include "oci.h"

namespace {

constexpr int kRows = 10000;
const char kQuery[] = "SELECT v FROM dynb_t WHERE id = :1";
const char kInsert[] = "INSERT INTO dynb_clob (id, c) VALUES (1, :1)";
constexpr size_t kClobBytes = 10u << 20;
constexpr size_t kPiece = 64u << 10;

using bench::error_text;
using bench::server;

const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

std::string make_tables(MYSQL *m)
{
  static bool made = false;
  if (made)
    return "";
  const std::string qs[] = {
      "CREATE OR REPLACE TABLE dynb_t (id INT PRIMARY KEY, v VARCHAR(32))",
      "INSERT INTO dynb_t SELECT seq, CONCAT('value-', seq) FROM seq_1_to_" +
          std::to_string(kRows),
      "CREATE OR REPLACE TABLE dynb_clob (id INT, c CLOB)",
      "CREATE OR REPLACE TABLE dynb_rows (id INT, c CLOB)",
      "INSERT INTO dynb_rows SELECT seq, REPEAT(CHAR(96 + seq), 1048576) FROM seq_1_to_20"};
  for (const std::string &q : qs)
    if (mysql_query(m, q.c_str()) != 0)
      return q + ": " + mysql_error(m);
  if (mysql_commit(m) != 0)
    return mysql_error(m);
  made = true;
  return "";
}

// An environment, an error handle and a session on the road.
struct OciSide {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::string why;

  OciSide(const dvtest::TestDb &db, bool v2)
  {
    setenv("DVCLNT_PREPARE_EXECUTE", v2 ? "1" : "0", 1);
    setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
    if (OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr) !=
            OCI_SUCCESS ||
        OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr) != OCI_SUCCESS) {
      why = "cannot make an environment";
      return;
    }
    const std::string link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
    if (OCILogon(env, err, &svc, T(db.user.c_str()), (ub4)db.user.size(), T(db.password.c_str()),
                 (ub4)db.password.size(), T(link.c_str()), (ub4)link.size()) != OCI_SUCCESS) {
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

// The server's statement counts of the session (read on its connection).
std::map<std::string, double> session_counts(MYSQL *m)
{
  std::map<std::string, double> out;
  if (mysql_query(m, "SHOW SESSION STATUS WHERE Variable_name IN "
                     "('Com_stmt_send_long_data', 'Questions')") != 0)
    return out;
  MYSQL_RES *r = mysql_store_result(m);
  while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
    out[row[0]] = atof(row[1]);
  mysql_free_result(r);
  return out;
}

// The key handed out by the in-callback.
struct Key {
  char text[16] = {0};
  ub4 len = 0;
  sb2 ind = 0;
};

sb4 key_cb(void *ctx, OCIBind *, ub4, ub4, void **bufpp, ub4 *alenp, ub1 *piecep, void **indpp)
{
  Key *k = static_cast<Key *>(ctx);
  *bufpp = k->text;
  *alenp = k->len;
  *piecep = OCI_ONE_PIECE;
  *indpp = &k->ind;
  return OCI_CONTINUE;
}

void BM_PointQueryBind(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_tables))
    return;
  const bool v2 = state.range(0) != 0;
  const bool dynamic = state.range(1) != 0;
  OciSide o(*db, v2);
  if (o.svc == nullptr) {
    state.SkipWithError(o.why.c_str());
    return;
  }
  OCIStmt *st = nullptr;
  OCIBind *b = nullptr;
  OCIDefine *d = nullptr;
  Key key;
  char v[33] = {0};
  bool ok =
      OCIHandleAlloc(o.env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr) == OCI_SUCCESS &&
      OCIStmtPrepare(st, o.err, T(kQuery), (ub4)strlen(kQuery), OCI_NTV_SYNTAX, OCI_DEFAULT) ==
          OCI_SUCCESS &&
      OCIDefineByPos(st, &d, o.err, 1, v, sizeof v, SQLT_STR, nullptr, nullptr, nullptr,
                     OCI_DEFAULT) == OCI_SUCCESS;
  if (ok && dynamic)
    ok = OCIBindByPos(st, &b, o.err, 1, nullptr, sizeof key.text, SQLT_CHR, nullptr, nullptr,
                      nullptr, 0, nullptr, OCI_DATA_AT_EXEC) == OCI_SUCCESS &&
         OCIBindDynamic(b, o.err, &key, key_cb, nullptr, nullptr) == OCI_SUCCESS;
  else if (ok)
    ok = OCIBindByPos(st, &b, o.err, 1, key.text, sizeof key.text, SQLT_CHR, &key.ind, nullptr,
                      nullptr, 0, nullptr, OCI_DEFAULT) == OCI_SUCCESS;
  if (!ok) {
    state.SkipWithError(("set-up: " + error_text(o.err)).c_str());
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return;
  }
  // Bound ordinarily, the value's length is the bind's size: the text is
  // padded with blanks, which the comparison with an INT ignores.
  memset(key.text, ' ', sizeof key.text);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ids(1, kRows);
  MYSQL *m = o.svc->mysql;
  auto step = [&]() {
    const int id = ids(rng);
    char digits[16];
    const int n = snprintf(digits, sizeof digits, "%d", id);
    memcpy(key.text, digits, static_cast<size_t>(n));
    key.len = static_cast<ub4>(n);
    if (OCIStmtExecute(o.svc, st, o.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS)
      return "execute: " + error_text(o.err);
    if (strcmp(v, ("value-" + std::to_string(id)).c_str()) != 0)
      return std::string("wrong row: ") + v;
    memset(key.text, ' ', sizeof key.text);
    return std::string();
  };
  std::string why = step();  // the statement prepared on the server
  std::map<std::string, double> before = session_counts(m);
  double queries = 0;
  for (auto _ : state) {
    why = step();
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
    ++queries;
  }
  std::map<std::string, double> after = session_counts(m);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  if (!why.empty() || queries == 0)
    return;
  // Every command counts as a question, the first SHOW among them; a
  // long-data packet is the one the server does not answer.
  const double long_data = after["Com_stmt_send_long_data"] - before["Com_stmt_send_long_data"];
  const double answered = after["Questions"] - before["Questions"] - 1 - long_data;
  state.counters["commands"] = answered / queries;
  state.counters["long_data"] = long_data / queries;
}
BENCHMARK(BM_PointQueryBind)
    ->ArgNames({"road", "dynamic"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseRealTime();

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
double status_kb(const char *field)
{
  FILE *f = fopen("/proc/self/status", "r");
  if (f == nullptr)
    return -1;
  char line[256];
  double kb = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, field, n) == 0 && line[n] == ':')
      kb = atof(line + n + 1);
  fclose(f);
  return kb;
}

// The peak resident size starts again from the current one.
bool reset_peak()
{
  FILE *f = fopen("/proc/self/clear_refs", "w");
  if (f == nullptr)
    return false;
  const bool ok = fputs("5", f) >= 0;
  return fclose(f) == 0 && ok;
}

// The in-callback's stream: 64 KB pieces of a text it makes as it goes.
struct Stream {
  char piece[kPiece];
  size_t sent = 0;
  sb2 ind = 0;
};

sb4 clob_cb(void *ctx, OCIBind *, ub4, ub4, void **bufpp, ub4 *alenp, ub1 *piecep, void **indpp)
{
  Stream *s = static_cast<Stream *>(ctx);
  const size_t n = std::min(kPiece, kClobBytes - s->sent);
  for (size_t i = 0; i < n; ++i)
    s->piece[i] = static_cast<char>('a' + (s->sent + i) % 26);
  *piecep = s->sent == 0 ? OCI_FIRST_PIECE : (s->sent + n == kClobBytes ? OCI_LAST_PIECE
                                                                          : OCI_NEXT_PIECE);
  s->sent += n;
  *bufpp = s->piece;
  *alenp = static_cast<ub4>(n);
  *indpp = &s->ind;
  return OCI_CONTINUE;
}

void BM_ClobByCallbackRss(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_tables))
    return;
  OciSide o(*db, state.range(0) != 0);
  if (o.svc == nullptr) {
    state.SkipWithError(o.why.c_str());
    return;
  }
  MYSQL *m = o.svc->mysql;
  double peak_mb = 0;
  std::string why;
  for (auto _ : state) {
    OCIStmt *st = nullptr;
    OCIBind *b = nullptr;
    Stream *s = new Stream;
    bool ok =
        OCIHandleAlloc(o.env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr) == OCI_SUCCESS &&
        OCIStmtPrepare(st, o.err, T(kInsert), (ub4)strlen(kInsert), OCI_NTV_SYNTAX,
                       OCI_DEFAULT) == OCI_SUCCESS &&
        OCIBindByPos(st, &b, o.err, 1, nullptr, SB4MAXVAL, SQLT_LNG, nullptr, nullptr, nullptr, 0,
                     nullptr, OCI_DATA_AT_EXEC) == OCI_SUCCESS &&
        OCIBindDynamic(b, o.err, s, clob_cb, nullptr, nullptr) == OCI_SUCCESS;
    if (!ok)
      why = "set-up: " + error_text(o.err);
    if (ok && !reset_peak()) {
      ok = false;
      why = "cannot reset the peak resident size (/proc/self/clear_refs)";
    }
    const double before = status_kb("VmRSS");
    if (ok && OCIStmtExecute(o.svc, st, o.err, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
      ok = false;
      why = "execute: " + error_text(o.err);
    }
    const double peak = status_kb("VmHWM");
    if (ok)
      peak_mb = (peak - before) / 1024.0;
    OCIHandleFree(st, OCI_HTYPE_STMT);
    delete s;
    if (ok && (mysql_query(m, "SELECT LENGTH(c) FROM dynb_clob") != 0)) {
      ok = false;
      why = mysql_error(m);
    }
    if (ok) {
      MYSQL_RES *r = mysql_store_result(m);
      MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
      if (row == nullptr || row[0] == nullptr || strtoull(row[0], nullptr, 10) != kClobBytes) {
        ok = false;
        why = std::string("stored length ") + (row && row[0] ? row[0] : "none");
      }
      mysql_free_result(r);
    }
    mysql_rollback(m);
    if (!ok) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  const double value_mb = static_cast<double>(kClobBytes) / (1 << 20);
  state.counters["value_mb"] = value_mb;
  state.counters["peak_mb"] = peak_mb;
  state.counters["peak_over_value"] = peak_mb / value_mb;
}
BENCHMARK(BM_ClobByCallbackRss)->ArgName("road")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

void BM_DynamicFetchRss(benchmark::State &state)
{
  const dvtest::TestDb *db = nullptr;
  if (!bench::ready_with_table(state, &db, make_tables))
    return;
  OciSide o(*db, state.range(0) != 0);
  if (o.svc == nullptr) {
    state.SkipWithError(o.why.c_str());
    return;
  }
  const char q[] = "SELECT c FROM dynb_rows ORDER BY id";
  constexpr size_t kRowBytes = 1u << 20;
  constexpr int kRowCount = 20;
  double peak_mb = 0, result_mb = 0;
  std::string why;
  std::vector<char> piece(kPiece);
  for (auto _ : state) {
    OCIStmt *st = nullptr;
    OCIDefine *d = nullptr;
    bool ok =
        OCIHandleAlloc(o.env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr) == OCI_SUCCESS &&
        OCIStmtPrepare(st, o.err, T(q), (ub4)strlen(q), OCI_NTV_SYNTAX, OCI_DEFAULT) ==
            OCI_SUCCESS &&
        OCIDefineByPos(st, &d, o.err, 1, nullptr, SB4MAXVAL, SQLT_CHR, nullptr, nullptr, nullptr,
                       OCI_DYNAMIC_FETCH) == OCI_SUCCESS;
    if (!ok)
      why = "set-up: " + error_text(o.err);
    if (ok && !reset_peak()) {
      ok = false;
      why = "cannot reset the peak resident size (/proc/self/clear_refs)";
    }
    const double before = status_kb("VmRSS");
    if (ok && OCIStmtExecute(o.svc, st, o.err, 0, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
      ok = false;
      why = "execute: " + error_text(o.err);
    }
    size_t total = 0;
    for (int row = 1; ok && row <= kRowCount + 1; ++row) {
      size_t got = 0;
      sword rc = OCIStmtFetch2(st, o.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      while (rc == OCI_NEED_DATA) {
        void *h = nullptr;
        ub4 type = 0, iter = 0, idx = 0;
        ub1 inout = 0, code = 0;
        ub4 alen = static_cast<ub4>(kPiece);
        sb2 ind = 0;
        ub2 rcode = 0;
        if (OCIStmtGetPieceInfo(st, o.err, &h, &type, &inout, &iter, &idx, &code) != OCI_SUCCESS ||
            OCIStmtSetPieceInfo(h, type, o.err, piece.data(), &alen, code, &ind, &rcode) !=
                OCI_SUCCESS)
          break;
        rc = OCIStmtFetch2(st, o.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
        // Each piece lands in the buffer once the call that asked for it
        // returns; its letter is the row's.
        for (ub4 i = 0; i < alen && ok; ++i)
          ok = piece[i] == static_cast<char>(96 + row);
        got += alen;
      }
      if (row > kRowCount) {
        if (rc != OCI_NO_DATA) {
          ok = false;
          why = "no end of data: " + error_text(o.err);
        }
        break;
      }
      if (rc != OCI_SUCCESS || got != kRowBytes) {
        why = "row " + std::to_string(row) + ": " + std::to_string(got) + " bytes, " +
              error_text(o.err);
        ok = false;
      } else if (!ok) {
        why = "row " + std::to_string(row) + ": wrong bytes";
      }
      total += got;
    }
    const double peak = status_kb("VmHWM");
    OCIHandleFree(st, OCI_HTYPE_STMT);
    if (!ok) {
      state.SkipWithError(why.c_str());
      return;
    }
    peak_mb = (peak - before) / 1024.0;
    result_mb = static_cast<double>(total) / (1 << 20);
  }
  state.counters["result_mb"] = result_mb;
  state.counters["peak_mb"] = peak_mb;
  state.counters["peak_over_row"] = peak_mb / (static_cast<double>(kRowBytes) / (1 << 20));
}
BENCHMARK(BM_DynamicFetchRss)->ArgName("road")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

}  // namespace
