// OCINumber operations: add, multiply, divide (through the decimal
// calculator) and round to two places (on the bytes), for operands of 10
// and 38 significant digits.  Each call includes its argument checks, the
// conversions to and from the work number and the result encoding.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "values/oci_number.h"

namespace {

// 64 numbers of `digits` significant digits, the point at varying places,
// half of them negative; seed picks the set.
std::vector<OCINumber> numbers(int digits, unsigned seed = 0)
{
  std::mt19937 rng(static_cast<unsigned>(digits) * 104729u + seed);
  std::uniform_int_distribution<int> dig(0, 9), lead(1, 9), coin(0, 1);
  std::vector<OCINumber> out;
  for (int i = 0; i < 64; i++) {
    std::string s = coin(rng) ? "-" : "";
    std::string d(1, static_cast<char>('0' + lead(rng)));
    for (int k = 1; k < digits; k++)
      d += static_cast<char>('0' + dig(rng));
    int point = std::uniform_int_distribution<int>(1, digits)(rng);
    s += d.substr(0, static_cast<size_t>(point));
    if (point < digits)
      s += "." + d.substr(static_cast<size_t>(point));
    OCINumber n;
    if (getNumberFromStr(&n, s.data(), static_cast<ub4>(s.size())) != 0)
      std::abort();
    out.push_back(n);
  }
  return out;
}

struct Handles {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  Handles()
  {
    OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
  }
  ~Handles() { OCIHandleFree(env, OCI_HTYPE_ENV); }
};

using TwoFn = sword (*)(OCIError *, const OCINumber *, const OCINumber *, OCINumber *);

template <TwoFn fn>
void BM_Two(benchmark::State &state)
{
  static Handles h;
  const auto a = numbers(static_cast<int>(state.range(0)));
  const auto b = numbers(static_cast<int>(state.range(0)), 1000);
  OCINumber r;
  size_t i = 0;
  for (auto _ : state) {
    size_t k = i++ & 63;
    if (fn(h.err, &a[k], &b[(k * 7) & 63], &r) != OCI_SUCCESS) {
      state.SkipWithError("the call failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void BM_Round(benchmark::State &state)
{
  static Handles h;
  const auto a = numbers(static_cast<int>(state.range(0)));
  OCINumber r;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(OCINumberRound(h.err, &a[i++ & 63], 2, &r));
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Two, OCINumberAdd)->Name("BM_NumberAdd")->Arg(10)->Arg(38);
BENCHMARK_TEMPLATE(BM_Two, OCINumberMul)->Name("BM_NumberMul")->Arg(10)->Arg(38);
BENCHMARK_TEMPLATE(BM_Two, OCINumberDiv)->Name("BM_NumberDiv")->Arg(10)->Arg(38);
BENCHMARK(BM_Round)->Name("BM_NumberRound")->Arg(10)->Arg(38);
