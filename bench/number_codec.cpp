// OCINumber text codec: decimal text to number and back, for 2, 10 and 38
// significant digits, next to the standard library's double conversions
// (std::from_chars / std::to_chars, shortest round trip) as a floor.  The
// double peer carries at most 17 digits, so at 38 digits it does less work.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "values/oci_number.h"

namespace {

// 64 texts of `digits` significant digits, with the point at varying
// places and half of them negative.
std::vector<std::string> texts(int digits)
{
  // The seed depends only on the digit count, so each of 2, 10 and 38 gets its own fixed set of
  // texts, the same on every run.
  std::mt19937 rng(static_cast<unsigned>(digits) * 7919u);
  std::uniform_int_distribution<int> dig(0, 9), lead(1, 9), coin(0, 1);
  std::vector<std::string> out;
  for (int i = 0; i < 64; i++) {
    std::string s = coin(rng) ? "-" : "";
    std::string d(1, static_cast<char>('0' + lead(rng)));
    for (int k = 1; k < digits; k++)
      d += static_cast<char>('0' + dig(rng));
    // With one digit the loop adds nothing and this replaces the leading digit, which is still
    // nonzero.
    d.back() = static_cast<char>('0' + lead(rng));  // no trailing zero to drop
    // The integer part keeps at least one digit; point equal to digits leaves no fraction, e.g.
    // digits 10, point 3 and d "1234567891" give "123.4567891".
    int point = std::uniform_int_distribution<int>(1, digits)(rng);
    s += d.substr(0, static_cast<size_t>(point));
    if (point < digits)
      s += "." + d.substr(static_cast<size_t>(point));
    out.push_back(s);
  }
  return out;
}

void BM_NumberFromText(benchmark::State &state)
{
  const auto in = texts(static_cast<int>(state.range(0)));
  OCINumber n;
  size_t i = 0;
  for (auto _ : state) {
    // Masking with 63 cycles through the 64 texts, so the same inputs repeat in order however many
    // iterations run.
    const std::string &t = in[i++ & 63];
    benchmark::DoNotOptimize(getNumberFromStr(&n, t.data(), static_cast<ub4>(t.size())));
    benchmark::ClobberMemory();
  }
}

void BM_NumberToText(benchmark::State &state)
{
  std::vector<OCINumber> in;
  // Every text is converted once before the timed loop, so only getStrFromNumber is measured
  // below.
  for (const std::string &t : texts(static_cast<int>(state.range(0)))) {
    OCINumber n;
    getNumberFromStr(&n, t.data(), static_cast<ub4>(t.size()));
    in.push_back(n);
  }
  char buf[DVOCI_NUMBER_MAX_TEXT];
  size_t i = 0;
  for (auto _ : state) {
    // size is passed by pointer, so it is set back to the full buffer length before every call.
    ub2 size = sizeof buf;
    benchmark::DoNotOptimize(getStrFromNumber(&in[i++ & 63], buf, &size));
    benchmark::ClobberMemory();
  }
}

void BM_NumberRoundTrip(benchmark::State &state)
{
  const auto in = texts(static_cast<int>(state.range(0)));
  OCINumber n;
  char buf[DVOCI_NUMBER_MAX_TEXT];
  size_t i = 0;
  for (auto _ : state) {
    const std::string &t = in[i++ & 63];
    getNumberFromStr(&n, t.data(), static_cast<ub4>(t.size()));
    ub2 size = sizeof buf;
    benchmark::DoNotOptimize(getStrFromNumber(&n, buf, &size));
    benchmark::ClobberMemory();
  }
}

void BM_DoubleFromChars(benchmark::State &state)
{
  const auto in = texts(static_cast<int>(state.range(0)));
  double d;
  size_t i = 0;
  for (auto _ : state) {
    const std::string &t = in[i++ & 63];
    // Both the result and d are kept visible, so the parse cannot be dropped as unused.
    benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), d));
    benchmark::DoNotOptimize(d);
  }
}

void BM_DoubleToChars(benchmark::State &state)
{
  std::vector<double> in;
  for (const std::string &t : texts(static_cast<int>(state.range(0))))
    in.push_back(std::stod(t));
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, in[i++ & 63]));
    benchmark::ClobberMemory();
  }
}

void BM_DoubleRoundTrip(benchmark::State &state)
{
  const auto in = texts(static_cast<int>(state.range(0)));
  double d;
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    const std::string &t = in[i++ & 63];
    // Both conversions run on every pass, paired with BM_NumberRoundTrip's text to number to text.
    std::from_chars(t.data(), t.data() + t.size(), d);
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, d));
    benchmark::ClobberMemory();
  }
}

}  // namespace

// Each number case is registered next to its double peer, so the two show side by side in the
// output.
BENCHMARK(BM_NumberFromText)->Arg(2)->Arg(10)->Arg(38);
BENCHMARK(BM_DoubleFromChars)->Arg(2)->Arg(10)->Arg(38);
BENCHMARK(BM_NumberToText)->Arg(2)->Arg(10)->Arg(38);
BENCHMARK(BM_DoubleToChars)->Arg(2)->Arg(10)->Arg(38);
BENCHMARK(BM_NumberRoundTrip)->Arg(2)->Arg(10)->Arg(38);
BENCHMARK(BM_DoubleRoundTrip)->Arg(2)->Arg(10)->Arg(38);
