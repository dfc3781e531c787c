// Looking up a named type whose tree repeats its types: every level of
// TDESC_L1 .. TDESC_L15 is an object type with two attributes of the next
// level's type (TDESC_L15: two NUMBERs), so a tree of depth d holds
// 2^d - 1 object nodes but only d distinct types.  A lookup asks about
// each type once, so the server work grows with d, not with 2^d.
//
// BM_TypeDescribePaired/<road>/<depth>: per pass, OCITypeByName of the
// type whose tree has <depth> levels (the OCI side: the server is asked
// each time, the cached descriptor returned) beside get_complex_type of
// the client library on a direct connection, each timed on its own.
// Counters: ms per lookup of each side, their ratio (direct / OCI), and
// the OCI side's time per distinct type (flat when the growth is linear).
//
// The types are entered into the test server's type dictionary on first
// use (committed; the server is a throwaway one).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <string>

#include "bench_support.h"

namespace {

constexpr int kLevels = 15;

std::string level_name(int level) { return "TDESC_L" + std::to_string(level); }

// Enters the types unless they are there.  false with *why on a failure.
bool make_types(MYSQL *m, std::string *why)
{
  if (mysql_query(m, "SELECT COUNT(*) FROM dict_types WHERE type_name LIKE 'TDESC\\_L%'") != 0) {
    *why = mysql_error(m);
    return false;
  }
  MYSQL_RES *res = mysql_store_result(m);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  const bool there = row != nullptr && row[0] != nullptr && atoi(row[0]) == kLevels;
  if (res)
    mysql_free_result(res);
  if (there)
    return true;
  std::string types = "INSERT INTO dict_types (owner, type_name, typecode, attributes) VALUES ";
  std::string attrs = "INSERT INTO dict_type_attrs (owner, type_name, attr_name, attr_type_owner, "
                      "attr_type_name, length, \"PRECISION\", scale, attr_no) VALUES ";
  for (int level = 1; level <= kLevels; ++level) {
    const std::string name = "'" + level_name(level) + "'";
    types += std::string(level > 1 ? ", " : "") + "(NULL, " + name + ", 'OBJECT', 2)";
    for (int a = 1; a <= 2; ++a) {
      attrs += std::string(level > 1 || a > 1 ? ", " : "") + "(NULL, " + name + ", 'A" +
               std::to_string(a) + "'" +
               (level < kLevels ? ", '.', '" + level_name(level + 1) + "', NULL"
                                : std::string(", NULL, 'NUMBER', 22")) +
               ", NULL, NULL, " + std::to_string(a) + ")";
    }
  }
  if (mysql_query(m, "DELETE FROM dict_type_attrs WHERE type_name LIKE 'TDESC\\_L%'") != 0 ||
      mysql_query(m, "DELETE FROM dict_types WHERE type_name LIKE 'TDESC\\_L%'") != 0 ||
      mysql_query(m, types.c_str()) != 0 || mysql_query(m, attrs.c_str()) != 0 ||
      mysql_query(m, "COMMIT") != 0) {
    *why = mysql_error(m);
    return false;
  }
  return true;
}

// One OCI session on a road.
struct OciSession {
  OciSession(const dvtest::TestDb &db, bool v2)
  {
    if (!bench::logon(db, v2, OCI_THREADED | OCI_OBJECT, &env, &err, &svc))
      why = "OCILogon failed";
  }
  ~OciSession()
  {
    if (svc != nullptr)
      OCILogoff(svc, err);
    OCIHandleFree(env, OCI_HTYPE_ENV);
  }
  OCIType *lookup(const std::string &name)
  {
    OCIType *t = nullptr;
    if (OCITypeByName(env, err, svc, nullptr, 0, (const oratext *)name.data(), (ub4)name.size(),
                      nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &t) != OCI_SUCCESS)
      return nullptr;
    return t;
  }
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::string why;
};

void BM_TypeDescribePaired(benchmark::State &state)
{
  std::string why;
  const dvtest::TestDb *db = bench::server(&why);
  if (db == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  const bool v2 = state.range(0) != 0;
  const int depth = static_cast<int>(state.range(1));
  MYSQL *direct = bench::connect_direct(*db, v2);
  if (direct == nullptr) {
    state.SkipWithError("direct connection failed");
    return;
  }
  if (!make_types(direct, &why)) {
    mysql_close(direct);
    state.SkipWithError(why.c_str());
    return;
  }
  OciSession oci(*db, v2);
  if (!oci.why.empty()) {
    mysql_close(direct);
    state.SkipWithError(oci.why.c_str());
    return;
  }
  const std::string name = level_name(kLevels + 1 - depth);
  using clock = std::chrono::steady_clock;
  clock::duration t_oci{}, t_direct{};
  long long passes = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    OCIType *t = oci.lookup(name);
    auto t1 = clock::now();
    COMPLEX_TYPE *ct = get_complex_type(direct, nullptr, name.c_str());
    auto t2 = clock::now();
    const bool ok = t != nullptr && ct != nullptr && ct->is_valid;
    free_complex_type(ct);
    if (!ok) {
      state.SkipWithError("type lookup failed");
      break;
    }
    t_oci += t1 - t0;
    t_direct += t2 - t1;
    ++passes;
  }
  mysql_close(direct);
  if (passes == 0)
    return;
  const double ms_oci = std::chrono::duration<double, std::milli>(t_oci).count() / passes;
  const double ms_direct = std::chrono::duration<double, std::milli>(t_direct).count() / passes;
  state.counters["oci_ms"] = ms_oci;
  state.counters["direct_ms"] = ms_direct;
  state.counters["ratio"] = ms_oci > 0 ? ms_direct / ms_oci : 0;
  state.counters["oci_ms_per_type"] = ms_oci / depth;
  state.counters["nodes"] = static_cast<double>((1LL << depth) - 1);
}

BENCHMARK(BM_TypeDescribePaired)
    ->ArgsProduct({{0, 1}, {1, 3, 5, 8, 10, 12, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
