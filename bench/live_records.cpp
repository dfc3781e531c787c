// Many values live at once: every thread of one OCI_THREADED environment
// makes `each` OCIStrings (OCIStringAssignText of 8 bytes) and `each`
// TIMESTAMP descriptors, one of each in turn, until all threads have all
// of theirs; then every thread frees its own (OCIStringAssignText of
// nothing, OCIDescriptorFree).  One iteration per run, a fresh environment
// each time:
//   BM_LiveValues/threads:<n>/each:<n>/kinds:<k>
// kinds 1: strings only, 2: descriptors only, 3: both.
// counters (seconds, all threads together, from the first thread's start
// to the last one's end): alloc_s, free_s; the process's heap in use
// (mallinfo2: arena blocks in use plus mapped blocks, MB) before the
// environment, at the peak, after the frees (the environment still
// open) and after OCIHandleFree(env): heap_start_mb, heap_peak_mb,
// heap_freed_mb, heap_env_gone_mb.
//
// Only the published OCI calls are used: scripts/compare-calls.sh -p
// bench_live_records runs it against several builds side by side.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "oci.h"

namespace {

double heap_mb()
{
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

using Clock = std::chrono::steady_clock;

// Runs fn(i) on n threads started together; returns the seconds from the
// start to the last thread's end.
template <class F>
double on_threads(int n, F fn)
{
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> ts;
  for (int i = 0; i < n; ++i)
    ts.emplace_back([&, i] {
      ready.fetch_add(1);
      while (!go.load())
        std::this_thread::yield();
      fn(i);
    });
  while (ready.load() < n)
    std::this_thread::yield();
  const Clock::time_point t0 = Clock::now();
  go.store(true);
  for (auto &t : ts)
    t.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_LiveValues(benchmark::State &state)
{
  const int threads = static_cast<int>(state.range(0));
  const size_t each = static_cast<size_t>(state.range(1));
  const bool strings = (state.range(2) & 1) != 0;
  const bool stamps_too = (state.range(2) & 2) != 0;
  for (auto _ : state) {
    const double start = heap_mb();
    OCIEnv *env = nullptr;
    if (OCIEnvCreate(&env, OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr, nullptr, 0,
                     nullptr) != OCI_SUCCESS) {
      state.SkipWithError("OCIEnvCreate failed");
      return;
    }
    std::vector<OCIError *> errs(threads);
    for (OCIError *&e : errs)
      OCIHandleAlloc(env, (void **)&e, OCI_HTYPE_ERROR, 0, nullptr);
    std::vector<std::vector<OCIString *>> strs(threads, std::vector<OCIString *>(each));
    std::vector<std::vector<OCIDateTime *>> stamps(threads, std::vector<OCIDateTime *>(each));
    std::atomic<size_t> failures{0};
    const double alloc_s = on_threads(threads, [&](int t) {
      const OraText text[] = "abcdefgh";
      for (size_t i = 0; i < each; ++i) {
        strs[t][i] = nullptr;
        stamps[t][i] = nullptr;
        if ((strings && OCIStringAssignText(env, errs[t], text, 8, &strs[t][i]) != OCI_SUCCESS) ||
            (stamps_too && OCIDescriptorAlloc(env, (void **)&stamps[t][i], OCI_DTYPE_TIMESTAMP, 0,
                                              nullptr) != OCI_SUCCESS))
          failures.fetch_add(1);
      }
    });
    const double peak = heap_mb();
    const double free_s = on_threads(threads, [&](int t) {
      for (size_t i = 0; i < each; ++i) {
        if ((strings &&
             OCIStringAssignText(env, errs[t], nullptr, 0, &strs[t][i]) != OCI_SUCCESS) ||
            (stamps_too && OCIDescriptorFree(stamps[t][i], OCI_DTYPE_TIMESTAMP) != OCI_SUCCESS))
          failures.fetch_add(1);
      }
    });
    const double freed = heap_mb();
    for (OCIError *e : errs)
      OCIHandleFree(e, OCI_HTYPE_ERROR);
    OCIHandleFree(env, OCI_HTYPE_ENV);
    strs.clear();
    strs.shrink_to_fit();
    stamps.clear();
    stamps.shrink_to_fit();
    const double gone = heap_mb();
    if (failures.load() != 0) {
      state.SkipWithError("a call failed");
      return;
    }
    state.counters["alloc_s"] = alloc_s;
    state.counters["free_s"] = free_s;
    state.counters["heap_start_mb"] = start;
    state.counters["heap_peak_mb"] = peak;
    state.counters["heap_freed_mb"] = freed;
    state.counters["heap_env_gone_mb"] = gone;
  }
}

BENCHMARK(BM_LiveValues)
    ->ArgNames({"threads", "each", "kinds"})
    ->Args({1, 125000, 3})
    ->Args({8, 25000, 1})
    ->Args({8, 25000, 3})
    ->Args({8, 125000, 1})
    ->Args({8, 125000, 2})
    ->Args({8, 125000, 3})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
