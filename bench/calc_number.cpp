// Decimal calculator: conversions, the four operations at full width (40
// limbs) and at NUMBER width (20 base-100 digits), and the series functions
// the OCINumber calls drive.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "core/oci_bind_handle.h"
#include "values/oci_calc_number.h"
#include "values/oci_number.h"

namespace {

// Parses the text into an OCINumber first and converts that, so each operand holds what the NUMBER
// conversion keeps of the text.
DVCICalcNumber from_text(const std::string &s)
{
  OCINumber n;
  getNumberFromStr(&n, s.data(), static_cast<ub4>(s.size()));
  DVCICalcNumber c;
  DVCICalcNumFromNumber(&c, &n);
  return c;
}

// Every limb non-zero.
DVCICalcNumber full_width(ub4 seed)
{
  DVCICalcNumber c;
  std::memset(&c, 0, sizeof c);
  // Each limb is 10000000 plus a remainder below 89999999, so it falls in 10000000..99999998:
  // eight decimal digits, never zero. For seed 1 and i 1, 2654435761 + 40503 = 2654476264, whose
  // remainder 44476293 gives 54476293.
  for (int i = 0; i < DVCI_CALC_LIMBS; i++)
    c.data_part[i] = 10000000u + (seed * 2654435761u + static_cast<ub4>(i) * 40503u) % 89999999u;
  c.data_part[0] = 1;  // keep products and sums in range
  c.num_signed = 1;
  DVCICalcNumInit(&c);
  return c;
}

// Built once at start-up, so the timed loops measure only the operation: the first has 38
// significant digits, the second is negative with 36.
const DVCICalcNumber kA38 = from_text("12345678901234567890.123456789012345678");
const DVCICalcNumber kB38 = from_text("-9876543210.98765432109876543210987654");

// Times the round trip from OCINumber into the calculator and back; the text is parsed once,
// before the loop.
void BM_FromToNumber(benchmark::State &state)
{
  OCINumber n, out;
  const std::string s = "-12345678901234567890.123456789012345678";
  getNumberFromStr(&n, s.data(), static_cast<ub4>(s.size()));
  DVCICalcNumber c;
  for (auto _ : state) {
    DVCICalcNumFromNumber(&c, &n);
    DVCICalcNumToNumber(&c, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FromToNumber);

using Binary = sb4 (*)(const DVCICalcNumber *, const DVCICalcNumber *, DVCICalcNumber *);

// Both operands are the fixed values above; DoNotOptimize on the result keeps each call in the
// loop.
template <Binary F>
void BM_Number38(benchmark::State &state)
{
  DVCICalcNumber r;
  for (auto _ : state) {
    F(&kA38, &kB38, &r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_TEMPLATE(BM_Number38, DVCICalcNumAdd);
BENCHMARK_TEMPLATE(BM_Number38, DVCICalcNumMul);
BENCHMARK_TEMPLATE(BM_Number38, DVCICalcNumDiv);
BENCHMARK_TEMPLATE(BM_Number38, DVCICalcNumMod);

template <Binary F>
void BM_FullWidth(benchmark::State &state)
{
  // Operands differ only by seed and are made before the loop, so their set-up stays outside the
  // timing.
  const DVCICalcNumber a = full_width(1), b = full_width(2);
  DVCICalcNumber r;
  for (auto _ : state) {
    F(&a, &b, &r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_TEMPLATE(BM_FullWidth, DVCICalcNumAdd);
BENCHMARK_TEMPLATE(BM_FullWidth, DVCICalcNumMul);
BENCHMARK_TEMPLATE(BM_FullWidth, DVCICalcNumDiv);

using Unary = sb4 (*)(const DVCICalcNumber *, DVCICalcNumber *);

template <Unary F>
void BM_Function(benchmark::State &state)
{
  // Argument 0 gives a short operand, argument 1 one with many significant digits.
  const DVCICalcNumber x = from_text(state.range(0) == 0 ? "0.5" : "123.456789012345678901234567890123456789");
  DVCICalcNumber r;
  for (auto _ : state) {
    F(&x, &r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_TEMPLATE(BM_Function, DVCICalcNumSqrt)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Function, DVCICalcNumSinWithRound)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Function, DVCICalcNumAtan)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Function, DVCICalcNumExp)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Function, DVCICalcNumLn)->Arg(0)->Arg(1);

void BM_Power(benchmark::State &state)
{
  // The exponent is not an integer.
  const DVCICalcNumber x = from_text("1.2345"), y = from_text("67.89");
  DVCICalcNumber r;
  for (auto _ : state) {
    DVCICalcNumPower(&x, &y, &r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Power);

}  // namespace
