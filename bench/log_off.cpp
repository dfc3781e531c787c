// Cost of a log call that writes nothing, next to an empty function call.
#include <benchmark/benchmark.h>

#include <string.h>

#include "base/oci_log.h"

namespace {

__attribute__((noinline)) void empty_function(int v) { benchmark::DoNotOptimize(v); }

void BM_EmptyFunction(benchmark::State &state)
{
  int i = 0;
  for (auto _ : state)
    empty_function(i++);
}

// Logging off (no level): the macro's relaxed load and compare.
void BM_LogOffMacro(benchmark::State &state)
{
  int i = 0;
  for (auto _ : state) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call function %s(%p, %d)", "OCIStmtExecute", (void *)&i, i);
    benchmark::DoNotOptimize(i++);
  }
}

// Logging off, called without the macro: one call plus the same test.
void BM_LogOffDirectCall(benchmark::State &state)
{
  int i = 0;
  for (auto _ : state) {
    dvoci_log_inner(LOG_LEVEL_DEBUG, __FILE__, __LINE__, "call function %s(%p, %d)",
                    "OCIStmtExecute", (void *)&i, i);
    benchmark::DoNotOptimize(i++);
  }
}

// Level ERROR in force, DEBUG line filtered out.  Runs after the level-0
// cases: once set, a level stays for the life of the process.
void BM_LogBelowLevelMacro(benchmark::State &state)
{
  config_log_param("ERROR", strlen("ERROR"), 0, 0, nullptr, 0);
  dvci_log_init();
  if (get_log_level() != LOG_LEVEL_ERROR) {
    state.SkipWithError("level not set (DVCI_LOG_LEVEL in the environment?)");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "call function %s(%p, %d)", "OCIStmtExecute", (void *)&i, i);
    benchmark::DoNotOptimize(i++);
  }
}

}  // namespace

BENCHMARK(BM_EmptyFunction);
BENCHMARK(BM_LogOffMacro);
BENCHMARK(BM_LogOffDirectCall);
BENCHMARK(BM_LogBelowLevelMacro);
