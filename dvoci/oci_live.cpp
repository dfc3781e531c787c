// The live records and their deferred release (see oci_live.h).
//
// Writers: each shard of the table has its mutex (oci_live_table.cpp);
// g_pmtx guards the list of recorded releases; g_rmtx makes reclamation
// passes (and the releases they run) one at a time.  Order: g_rmtx, then
// the shards' mutexes (in shard order), then g_pmtx.  No lock of this
// module is held while a caller's code runs, except the releases
// themselves (which take no lock of the library).
//
// A reclamation pass: stamp the releases recorded since the last pass with
// a new epoch S (the records are out of the table by then), make every
// running thread pass a full barrier (membarrier), then read each thread's
// active word: a thread outside any window (0), or one whose window opened
// with an epoch >= S, cannot be between a lookup of a record stamped S and
// its hold; then read every thread's holds (after its active word, so a
// hold taken in a window seen closed is seen).  The releases stamped at or
// below the smallest active epoch whose keys no thread holds run; the rest
// wait for a later pass.  Windows are short, so a pass usually runs all
// but the held releases, its own batch included, whatever thread runs it.
// A pass starts every kBatch recorded releases, however many wait.
#include "oci_live.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <stddef.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "oci_log.h"

namespace dvoci::live {

bool alone() noexcept;

/* ---- shared state --------------------------------------------------------- */

// Read by every section: kept away from the writers' state.
alignas(64) std::atomic<uint64_t> g_epoch{2};
std::atomic<PauseFn> g_check_pause{nullptr};

Reader g_unregistered{UINT64_MAX, nullptr, false};  // never in a window of its own
__thread Reader *t_reader DVCI_LIVE_TLS = &g_unregistered;
__thread unsigned t_calls DVCI_LIVE_TLS = 0;

namespace {

alignas(64) std::mutex g_rmtx;  // one reclamation pass at a time

struct Item {
  ReleaseFn fn;
  void *obj;
  void *ctx;
  uintptr_t key;  // held addresses in [key, key_end) keep it
  uintptr_t key_end;
  uint64_t stamp;  // 0 until a pass stamps it
};
alignas(64) std::mutex g_pmtx;  // the recorded releases
std::vector<Item> *g_items = nullptr;
size_t g_unstamped = 0;
// A pass runs when this many releases were recorded since the last one,
// whatever is left waiting: a pass runs all but the releases whose records
// a window or a hold still keeps, and those are few.
constexpr size_t kBatch = 64;

__thread bool t_in_pass DVCI_LIVE_TLS = false;

// The threads' records: a fixed first batch (no allocation for the usual
// number of threads), more from the heap; none is ever freed.
constexpr size_t kStaticReaders = 64;
Reader g_static_readers[kStaticReaders];
std::atomic<size_t> g_static_used{0};
std::atomic<Reader *> g_readers{nullptr};
// Records claimed by threads that have not ended.
std::atomic<size_t> g_claimed{0};

pthread_once_t g_once = PTHREAD_ONCE_INIT;
pthread_key_t g_key;
#if !DVCI_LIVE_TSAN
bool g_membarrier = false;
#endif

/* ---- threads ---------------------------------------------------------------- */

// A thread ends: its record is free for the next thread.
void thread_gone(void *p) noexcept
{
  auto *r = static_cast<Reader *>(p);
  r->nholds.store(0, std::memory_order_release);
  r->active.store(0, std::memory_order_release);
  g_claimed.fetch_sub(1, std::memory_order_seq_cst);
  t_reader = &g_unregistered;
  r->used.store(false, std::memory_order_release);
}

void fork_prepare() noexcept
{
  g_rmtx.lock();
  lock_tables();
  g_pmtx.lock();
}

void fork_parent() noexcept
{
  g_pmtx.unlock();
  unlock_tables();
  g_rmtx.unlock();
}

// The child has only the forking thread: every other record is free.
void fork_child() noexcept
{
  for (Reader *r = g_readers.load(std::memory_order_acquire); r != nullptr;
       r = r->next.load(std::memory_order_acquire)) {
    if (r != t_reader) {
      r->nholds.store(0, std::memory_order_relaxed);
      r->active.store(0, std::memory_order_relaxed);
      r->used.store(false, std::memory_order_relaxed);
    }
  }
  g_claimed.store(t_reader != &g_unregistered ? 1 : 0, std::memory_order_relaxed);
  fork_parent();
}

#if !DVCI_LIVE_TSAN
long membarrier(int cmd) noexcept { return syscall(__NR_membarrier, cmd, 0, 0); }
#endif

void init_once() noexcept
{
  if (pthread_key_create(&g_key, thread_gone) != 0) {
    fprintf(stderr, "libdvci: no thread key for the call sections\n");
    abort();
  }
  pthread_atfork(fork_prepare, fork_parent, fork_child);
#if !DVCI_LIVE_TSAN
  const long cmds = membarrier(MEMBARRIER_CMD_QUERY);
  g_membarrier = cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                 membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  // Without the writer's barrier every section fences for itself.
  if (!g_membarrier)
    g_epoch.fetch_or(1, std::memory_order_relaxed);
#endif
}

void init() noexcept { pthread_once(&g_once, init_once); }

// Claims a free record or makes one; counted in g_claimed (a full
// barrier before the thread's first lookup).
Reader *claim_reader() noexcept
{
  g_claimed.fetch_add(1, std::memory_order_seq_cst);
  for (Reader *r = g_readers.load(std::memory_order_acquire); r != nullptr;
       r = r->next.load(std::memory_order_acquire)) {
    bool used = false;
    if (!r->used.load(std::memory_order_relaxed) &&
        r->used.compare_exchange_strong(used, true, std::memory_order_acq_rel))
      return r;
  }
  Reader *r = nullptr;
  const size_t i = g_static_used.fetch_add(1, std::memory_order_relaxed);
  if (i < kStaticReaders)
    r = &g_static_readers[i];
  else
    r = new (std::nothrow) Reader;
  if (r == nullptr) {
    fprintf(stderr, "libdvci: no memory for a thread's call record\n");
    abort();
  }
  r->used.store(true, std::memory_order_relaxed);
  Reader *head = g_readers.load(std::memory_order_relaxed);
  do {
    r->next.store(head, std::memory_order_relaxed);
  } while (!g_readers.compare_exchange_weak(head, r, std::memory_order_release,
                                            std::memory_order_relaxed));
  return r;
}

/* ---- reclamation ---------------------------------------------------------------------------- */

// Makes every thread of the process pass a full barrier.
void barrier_all() noexcept
{
#if !DVCI_LIVE_TSAN
  if (g_membarrier && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
    return;
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// The smallest epoch a thread's open section began with; UINT64_MAX when
// no thread is inside one.
uint64_t min_active() noexcept
{
  uint64_t m = UINT64_MAX;
  for (Reader *r = g_readers.load(std::memory_order_acquire); r != nullptr;
       r = r->next.load(std::memory_order_acquire)) {
#if DVCI_LIVE_TSAN
    const uint64_t a = r->active.load(std::memory_order_seq_cst);
#else
    const uint64_t a = r->active.load(std::memory_order_acquire);
#endif
    if (a != 0 && a < m)
      m = a;
  }
  return m;
}

// The addresses every thread holds, sorted; read after min_active().  A
// thread whose holds ran out is inside its window (seen by min_active()).
// Returns: false when memory is short (then nothing may run).
bool held_now(std::vector<uintptr_t> &out) noexcept
{
  out.clear();
  try {
    for (Reader *r = g_readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next.load(std::memory_order_acquire)) {
      const uint32_t n = std::min(r->nholds.load(std::memory_order_acquire), kHolds);
      for (uint32_t i = 0; i < n; ++i)
        out.push_back(reinterpret_cast<uintptr_t>(r->holds[i].load(std::memory_order_acquire)));
    }
  } catch (...) {
    return false;
  }
  std::sort(out.begin(), out.end());
  return true;
}

bool is_held(const std::vector<uintptr_t> &held, const Item &it) noexcept
{
  auto i = std::lower_bound(held.begin(), held.end(), it.key);
  return i != held.end() && *i < it.key_end;
}

// Stamps what was recorded since the last stamp.  Returns the stamp (the
// current epoch when there was nothing new).  Lock: g_rmtx.
uint64_t stamp_new() noexcept
{
  std::lock_guard<std::mutex> g(g_pmtx);
  if (g_unstamped == 0)
    return g_epoch.load(std::memory_order_relaxed);
  const uint64_t s = g_epoch.fetch_add(2, std::memory_order_seq_cst) + 2;
  for (Item &it : *g_items)
    if (it.stamp == 0)
      it.stamp = s;
  g_unstamped = 0;
  return s;
}

// The held addresses of a pass (kept from pass to pass: no allocation
// in the usual pass).  Lock: g_rmtx.
std::vector<uintptr_t> g_held;

// Runs the releases stamped at or below `upto` whose keys are not held.
// Returns how many stamped at or below `target` are left.  A list left
// much larger than its contents is made smaller.  Lock: g_rmtx.
size_t run_ready(uint64_t upto, uint64_t target) noexcept
{
  if (!held_now(g_held))
    return pending();
  std::vector<Item> ready;
  size_t left = 0;
  {
    std::lock_guard<std::mutex> g(g_pmtx);
    if (g_items == nullptr)
      return 0;
    std::vector<Item> &items = *g_items;
    try {
      ready.reserve(items.size());
    } catch (...) {
      return items.size();
    }
    size_t keep = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].stamp != 0 && items[i].stamp <= upto && !is_held(g_held, items[i])) {
        ready.push_back(items[i]);
      } else {
        if (items[i].stamp != 0 && items[i].stamp <= target)
          ++left;
        items[keep++] = items[i];
      }
    }
    items.resize(keep);
    if (items.capacity() > 4 * kBatch && items.capacity() > 4 * keep) {
      try {
        std::vector<Item> smaller;
        smaller.reserve(std::max(2 * keep, 2 * kBatch));
        smaller.assign(items.begin(), items.end());
        items.swap(smaller);
      } catch (...) {
      }
    }
  }
  for (const Item &it : ready)
    it.fn(it.obj, it.ctx);
  if (g_held.capacity() > 4096 && g_held.capacity() > 4 * g_held.size())
    std::vector<uintptr_t>().swap(g_held);
  return left;
}

// One pass.  Returns how many releases stamped by it (or earlier) are
// left.  Lock: g_rmtx.
size_t pass_locked() noexcept
{
  t_in_pass = true;
  const uint64_t s = stamp_new();
  barrier_all();
  const size_t left = run_ready(min_active(), s);
  t_in_pass = false;
  return left;
}

// Lock: none; g_pmtx is taken.
void record(ReleaseFn fn, void *obj, void *ctx, uintptr_t key, size_t key_len,
            bool may_pass) noexcept
{
  bool run = false;
  {
    std::lock_guard<std::mutex> g(g_pmtx);
    try {
      if (g_items == nullptr)
        g_items = new std::vector<Item>;
      g_items->push_back(Item{fn, obj, ctx, key, key + (key_len != 0 ? key_len : 1), 0});
    } catch (...) {
      DVCI_LOG(LOG_LEVEL_ERROR, "no memory to record the release of %p: it is kept", obj);
      return;
    }
    ++g_unstamped;
    run = may_pass && !t_in_pass && g_unstamped >= kBatch;
  }
  if (run) {
    std::unique_lock<std::mutex> rl(g_rmtx, std::try_to_lock);
    if (rl.owns_lock())
      pass_locked();
  }
}

}  // namespace

/* ---- interface ------------------------------------------------------------------------------ */

bool enter_first() noexcept
{
  init();
  Reader *r = claim_reader();
  t_reader = r;
  pthread_setspecific(g_key, r);
  return enter();
}

// alone()
//   True when the calling thread is the only one that can be inside a
//   section: no other thread holds a record (a thread claims one, with a
//   full barrier, before its first lookup).  The fence orders the caller's
//   removal from the table before the count is read.
bool alone() noexcept
{
  if (t_reader == &g_unregistered)
    return false;
#if DVCI_LIVE_TSAN
  return g_claimed.fetch_add(0, std::memory_order_seq_cst) == 1;
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return g_claimed.load(std::memory_order_relaxed) == 1;
#endif
}

void drop_holds() noexcept
{
  Reader *r = t_reader;
  if (r == &g_unregistered)
    return;
  const uint32_t n = r->nholds.load(std::memory_order_relaxed);
  if (n == 0)
    return;
  r->nholds.store(0, std::memory_order_release);
  // The holds ran out: the window kept open closes (no lookup is under way
  // on this thread between calls).
  if (n > kHolds && r->active.load(std::memory_order_relaxed) != 0) {
#if DVCI_LIVE_TSAN
    r->active.exchange(0, std::memory_order_seq_cst);
#else
    r->active.store(0, std::memory_order_release);
#endif
  }
}

namespace {

// Drops the calling thread's holds in [key, end): it frees what they are
// on.  The slot is cleared (0 is no address), not filled from another:
// a pass reading the holds meanwhile sees every other hold where it was.
void drop_own(uintptr_t key, uintptr_t end) noexcept
{
  Reader *r = t_reader;
  if (r == &g_unregistered)
    return;
  const uint32_t n = r->nholds.load(std::memory_order_relaxed);
  if (n > kHolds)
    return;
  for (uint32_t i = 0; i < n; ++i) {
    const auto a = reinterpret_cast<uintptr_t>(r->holds[i].load(std::memory_order_relaxed));
    if (a >= key && a < end)
      r->holds[i].store(nullptr, std::memory_order_release);
  }
}

}  // namespace

void retire(ReleaseFn fn, void *obj, void *ctx, const void *key, size_t key_len) noexcept
{
  if (fn == nullptr)
    return;
  const uintptr_t k = reinterpret_cast<uintptr_t>(key != nullptr ? key : obj);
  if (t_calls <= 1)
    drop_own(k, k + (key_len != 0 ? key_len : 1));
  // A thread alone in the library releases at once: no other call can
  // have seen the record, and the calling thread's own call is done with
  // it (the library calls no application code that could call back in
  // the middle of a call).
  if (alone() && !t_in_pass) {
    fn(obj, ctx);
    return;
  }
  record(fn, obj, ctx, k, key_len, true);
}

void drain() noexcept
{
  init();
  std::unique_lock<std::mutex> rl(g_rmtx);
  const uint64_t target = stamp_new();
  unsigned round = 0;
  for (;;) {
    t_in_pass = true;
    barrier_all();
    const size_t left = run_ready(min_active(), target);
    t_in_pass = false;
    if (left == 0)
      return;
    // Some thread is still inside a call that began before: let it go on
    // (without this module's locks) and look again.
    rl.unlock();
    if (round < 16) {
      sched_yield();
    } else {
      struct timespec ts = {0, round < 64 ? 50000L : 1000000L};
      nanosleep(&ts, nullptr);
    }
    ++round;
    rl.lock();
  }
}

size_t pass() noexcept
{
  std::unique_lock<std::mutex> rl(g_rmtx, std::try_to_lock);
  if (rl.owns_lock())
    pass_locked();
  return pending();
}

size_t pending() noexcept
{
  std::lock_guard<std::mutex> g(g_pmtx);
  return g_items != nullptr ? g_items->size() : 0;
}

}  // namespace dvoci::live
