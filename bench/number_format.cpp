// The NUMBER format-model road beside the compiler's _Decimal128 doing the
// same work: two texts read (OCINumberFromText with the format
// 999999999.99999), added, the sum multiplied by the second number, and
// the product printed (OCINumberToText with TM9); on the other side the
// same texts read into _Decimal128, added, multiplied and printed as plain
// text (decimal128_side.c).  Both sides take turns over the same 64 pairs,
// each pass timed on its own; counters `oci_per_s`, `dec128_per_s` and
// `ratio` (OCI / _Decimal128).  Before timing, every pair's two results
// are compared and the run fails on a difference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "decimal128_side.h"
#include "oci.h"
#include "core/oci_error_handle.h"

namespace {

constexpr int kPairs = 64;
const char kInFormat[] = "999999999.99999";
const char kOutFormat[] = "TM9";

struct Pair {
  std::string a, b;
};

// Texts that fit the input format: 1 to 9 integer digits, 0 to 5 fraction
// digits, half of them negative.
std::vector<Pair> pairs()
{
  std::mt19937 rng(20261214u);
  std::uniform_int_distribution<int> dig(0, 9), lead(1, 9), coin(0, 1), ilen(1, 9), flen(0, 5);
  auto text = [&]() {
    std::string s = coin(rng) ? "-" : "";
    s += static_cast<char>('0' + lead(rng));
    for (int k = ilen(rng) - 1; k > 0; k--)
      s += static_cast<char>('0' + dig(rng));
    int f = flen(rng);
    if (f > 0) {
      s += '.';
      for (int k = 0; k < f; k++)
        s += static_cast<char>('0' + dig(rng));
    }
    return s;
  };
  std::vector<Pair> out;
  for (int i = 0; i < kPairs; i++)
    out.push_back({text(), text()});
  return out;
}

struct Handles {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  Handles()
  {
    OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~Handles() { OCIHandleFree(env, OCI_HTYPE_ENV); }
};

const OraText *ot(const char *s)
{
  return reinterpret_cast<const OraText *>(s);
}

// One chain through the OCI calls; the text's length, or -1.
int oci_chain(OCIError *err, const Pair &p, char *out, ub4 room)
{
  OCINumber a, b, s, r;
  if (OCINumberFromText(err, ot(p.a.data()), static_cast<ub4>(p.a.size()), ot(kInFormat),
                        sizeof kInFormat - 1, nullptr, 0, &a) != OCI_SUCCESS ||
      OCINumberFromText(err, ot(p.b.data()), static_cast<ub4>(p.b.size()), ot(kInFormat),
                        sizeof kInFormat - 1, nullptr, 0, &b) != OCI_SUCCESS ||
      OCINumberAdd(err, &a, &b, &s) != OCI_SUCCESS || OCINumberMul(err, &s, &b, &r) != OCI_SUCCESS)
    return -1;
  ub4 size = room;
  if (OCINumberToText(err, &r, ot(kOutFormat), sizeof kOutFormat - 1, nullptr, 0, &size,
                      reinterpret_cast<OraText *>(out)) != OCI_SUCCESS)
    return -1;
  return static_cast<int>(size);
}

void BM_NumberFormatPaired(benchmark::State &state)
{
  static Handles h;
  const std::vector<Pair> in = pairs();
  char x[128], y[128];
  for (const Pair &p : in) {
    int n = oci_chain(h.err, p, x, sizeof x);
    int m = decimal128_chain(p.a.data(), p.a.size(), p.b.data(), p.b.size(), y);
    if (n < 0 || n != m || std::string(x, static_cast<size_t>(n)) != std::string(y, static_cast<size_t>(m))) {
      std::string why = "(" + p.a + " + " + p.b + ") x " + p.b + ": OCI " +
                        (n < 0 ? std::string("failed") : std::string(x, static_cast<size_t>(n))) +
                        ", _Decimal128 " +
                        (m < 0 ? std::string("failed") : std::string(y, static_cast<size_t>(m)));
      state.SkipWithError(why.c_str());
      return;
    }
  }

  using clock = std::chrono::steady_clock;
  clock::duration t_oci{}, t_dec{};
  long long chains = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    for (const Pair &p : in)
      benchmark::DoNotOptimize(oci_chain(h.err, p, x, sizeof x));
    auto t1 = clock::now();
    for (const Pair &p : in)
      benchmark::DoNotOptimize(decimal128_chain(p.a.data(), p.a.size(), p.b.data(), p.b.size(), y));
    auto t2 = clock::now();
    t_oci += t1 - t0;
    t_dec += t2 - t1;
    chains += kPairs;
  }
  const double so = std::chrono::duration<double>(t_oci).count();
  const double sd = std::chrono::duration<double>(t_dec).count();
  state.counters["oci_per_s"] = so > 0 ? static_cast<double>(chains) / so : 0;
  state.counters["dec128_per_s"] = sd > 0 ? static_cast<double>(chains) / sd : 0;
  state.counters["ratio"] = so > 0 ? sd / so : 0;
  state.SetItemsProcessed(chains);
}

// The OCI side alone (for profiling).
void BM_NumberFormatOci(benchmark::State &state)
{
  static Handles h;
  const std::vector<Pair> in = pairs();
  char x[128];
  for (auto _ : state)
    for (const Pair &p : in)
      benchmark::DoNotOptimize(oci_chain(h.err, p, x, sizeof x));
  state.SetItemsProcessed(state.iterations() * kPairs);
}

}  // namespace

BENCHMARK(BM_NumberFormatPaired);
BENCHMARK(BM_NumberFormatOci);
