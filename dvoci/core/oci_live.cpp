// The live records and their deferred release (see oci_live.h).
//
// Writers: each shard of the table has its mutex (oci_live_table.cpp).
// The recorded releases are on lists, one per thread that records them
// and one shared; each list has two mutexes: `run` makes the passes over
// it (and the releases they run) one at a time, `mtx` guards its items.
// g_lists_mtx guards which thread owns which list; g_bmtx makes the
// passes' barriers one at a time.  Order: g_lists_mtx; the lists' run
// mutexes (a thread holds one at a time, fork takes them all in list
// order); g_bmtx; the shards' mutexes (in shard order); the lists' mtx
// (one at a time, except fork's).  No lock of this module is held
// while a caller's code runs, except a list's run mutex while its
// releases run (which take no lock of the library).
//
// A thread records a release on its own list under that list's mtx, which
// only a pass over the list (the thread's own, or drain()'s and pass()'s)
// also takes: threads that free at the same time do not meet.  Every
// kBatch releases it records, the thread makes a pass over its own list.
//
// A reclamation pass: stamp the releases recorded on the list since its
// last stamp with a new epoch S (the records are out of the table by then),
// read the epoch E (>= S, and >= every stamp given before), see that every
// running thread has passed a full barrier since (membarrier; one begun by
// another thread's pass after it read an epoch >= E will do), then read
// each thread's active word: a thread outside any window (0), or one whose
// window opened with an epoch >= S, cannot be between a lookup of a record
// stamped S and its hold; then read every thread's holds (after its active
// word, so a hold taken in a window seen closed is seen).  The releases
// stamped at or below both E and the smallest active epoch whose keys no
// thread holds run; the rest wait for a later pass.  E bounds what a pass
// may run because another pass over the same list (drain() on another
// thread) may stamp releases after this pass's barrier.  Windows are short,
// so a pass usually runs all but the held releases, its own batch included.
// A pass starts every kBatch releases recorded on a list, however many wait
// there; what a pass leaves waits for the list's next pass, for pass() or
// drain(), or, when its thread has ended, for the next thread that takes
// the list over.
#include "core/oci_live.h"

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

#include "base/oci_log.h"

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

struct Item {
  ReleaseFn fn;
  void *obj;
  void *ctx;
  uintptr_t key;  // held addresses in [key, key_end) keep it
  uintptr_t key_end;
  uint64_t stamp;  // 0 until a pass stamps it
};

// A list of recorded releases.  Every thread that records one gets a list
// of its own (kept for the next thread when it ends; never freed); one
// more, g_shared, takes the releases of a thread that has none (short
// memory, or a release recorded by a release that a pass runs).
// Items are only appended and a pass keeps their order, so the ones not
// yet stamped are the last `unstamped`.
struct alignas(64) Releases {
  std::mutex run;  // one pass over the list at a time, its releases included
  std::mutex mtx;  // items, unstamped
  std::vector<Item> items;
  size_t unstamped = 0;
  std::vector<Item> ready;      // scratch of a pass; lock: run
  std::vector<uintptr_t> held;  // scratch of the owner's pass; lock: run
  std::atomic<Releases *> next{nullptr};
  bool used = false;  // a thread owns it; lock: g_lists_mtx
};

// A thread's pass runs when this many releases were recorded on its list
// since its last one, whatever is left waiting there: a pass runs all but
// the releases whose records a window or a hold still keeps, and those are
// few.  So a list holds about kBatch releases plus the held ones, and a
// pass (a membarrier, shared by the passes of threads that come together;
// a read of every thread's record) is paid for by kBatch frees.
constexpr size_t kBatch = 512;

std::atomic<Releases *> g_lists{nullptr};  // every list, newest first
Releases *g_shared = nullptr;              // in g_lists once made (init)
std::mutex g_lists_mtx;                    // adding lists, claiming and giving them back
__thread Releases *t_list DVCI_LIVE_TLS = nullptr;
pthread_key_t g_list_key;

// The barriers of the passes (barrier_since()): one at a time, under
// g_bmtx; g_barriered is an epoch read before the start of a barrier that
// has ended (0: none yet).
std::mutex g_bmtx;
std::atomic<uint64_t> g_barriered{0};

__thread bool t_in_pass DVCI_LIVE_TLS = false;

// Calls f(l) for every list, newest first (lists are never taken out).
template <class F>
void each_list(F f)
{
  for (Releases *l = g_lists.load(std::memory_order_acquire); l != nullptr;
       l = l->next.load(std::memory_order_acquire))
    f(l);
}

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

// Every list's pass, the tables, every list's items: no other thread is
// in the middle of any of them when the process forks.
void fork_prepare() noexcept
{
  g_lists_mtx.lock();
  each_list([](Releases *l) { l->run.lock(); });
  g_bmtx.lock();
  lock_tables();
  each_list([](Releases *l) { l->mtx.lock(); });
}

void fork_parent() noexcept
{
  each_list([](Releases *l) { l->mtx.unlock(); });
  unlock_tables();
  g_bmtx.unlock();
  each_list([](Releases *l) { l->run.unlock(); });
  g_lists_mtx.unlock();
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
  // The other threads' lists go to the child's next threads, with what
  // they hold (their passes, pass() and drain() run it).
  each_list([](Releases *l) {
    if (l != t_list && l != g_shared)
      l->used = false;
  });
  fork_parent();
}

#if !DVCI_LIVE_TSAN
long membarrier(int cmd) noexcept { return syscall(__NR_membarrier, cmd, 0, 0); }
#endif

void list_gone(void *p) noexcept;

void init_once() noexcept
{
  if (pthread_key_create(&g_key, thread_gone) != 0) {
    fprintf(stderr, "libdvci: no thread key for the call sections\n");
    abort();
  }
  if (pthread_key_create(&g_list_key, list_gone) != 0) {
    fprintf(stderr, "libdvci: no thread key for the release lists\n");
    abort();
  }
  g_shared = new (std::nothrow) Releases;
  if (g_shared == nullptr) {
    fprintf(stderr, "libdvci: no memory for the release list\n");
    abort();
  }
  g_shared->used = true;
  g_lists.store(g_shared, std::memory_order_release);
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

#if !DVCI_LIVE_TSAN
// Makes every thread of the process pass a full barrier.  Returns: false
// when only the calling thread fenced (no membarrier).
bool barrier_all() noexcept
{
  if (g_membarrier && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
    return true;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return false;
}
#endif

// barrier_since()
//   Sees that every thread has passed a full barrier since the epoch was
//   e (the caller's stamps are at or below e): a barrier that another
//   pass began after reading an epoch >= e serves as well as one of the
//   caller's own, since it too began after the stamps.  The kernel runs a
//   process's membarriers one after another anyway; passes of several
//   threads that come together wait for one barrier instead of queueing
//   one each.  Lock: none, or a list's run mutex (g_bmtx is taken).
void barrier_since(uint64_t e) noexcept
{
#if !DVCI_LIVE_TSAN
  if (!g_membarrier) {
    // Every window fences for itself; so does the pass.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return;
  }
  if (g_barriered.load(std::memory_order_acquire) >= e)
    return;
  std::lock_guard<std::mutex> g(g_bmtx);
  if (g_barriered.load(std::memory_order_acquire) >= e)
    return;
  const uint64_t now = g_epoch.load(std::memory_order_seq_cst);
  if (barrier_all())
    g_barriered.store(now, std::memory_order_release);
#else
  (void)e;  // the windows' exchanges and the pass's loads are sequentially consistent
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

// Stamps the releases of l recorded since its last stamp with a new
// epoch (their records are out of the table by then).  Lock: none of l's
// (l->mtx is taken).
void stamp(Releases *l) noexcept
{
  std::lock_guard<std::mutex> g(l->mtx);
  if (l->unstamped == 0)
    return;
  const uint64_t s = g_epoch.fetch_add(2, std::memory_order_seq_cst) + 2;
  for (size_t i = l->items.size() - l->unstamped; i < l->items.size(); ++i)
    l->items[i].stamp = s;
  l->unstamped = 0;
}

// The grace period of a pass, after its stamps: the epoch now E, a barrier
// on every thread begun since (barrier_since()), the threads' active words,
// their holds (into `held`).  A release stamped S <= E was stamped before
// the barrier; when every window seen open began at an epoch >= S, none can
// reach its record.  Returns the highest stamp that may run (unless held):
// the smaller of E and the smallest active epoch; 0 when memory is short
// for the holds (then nothing may run).
uint64_t grace(std::vector<uintptr_t> &held) noexcept
{
  const uint64_t e = g_epoch.load(std::memory_order_seq_cst);
  barrier_since(e);
  const uint64_t m = min_active();
  if (!held_now(held))
    return 0;
  return std::min(e, m);
}

// Runs the releases of l stamped at or below `upto` whose keys are not
// held.  Returns how many stamped at or below `target` are left.  A list
// left much larger than its contents is made smaller; with `trim`, a list
// left empty gives all its memory back (pass() and drain(): the owner's
// own passes keep what the next batch needs).  Lock: l->run (l->mtx is
// taken, and released before the releases run).
size_t run_list(Releases *l, uint64_t upto, uint64_t target, const std::vector<uintptr_t> &held,
                bool trim) noexcept
{
  std::vector<Item> &ready = l->ready;
  ready.clear();
  size_t left = 0;
  {
    std::lock_guard<std::mutex> g(l->mtx);
    std::vector<Item> &items = l->items;
    if (upto != 0) {
      try {
        ready.reserve(items.size());
      } catch (...) {
        upto = 0;  // nothing runs: only the count
      }
    }
    size_t keep = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const uint64_t s = items[i].stamp;
      if (s != 0 && s <= upto && !is_held(held, items[i])) {
        ready.push_back(items[i]);
      } else {
        if (s != 0 && s <= target)
          ++left;
        items[keep++] = items[i];
      }
    }
    items.resize(keep);
    if (trim && keep == 0) {
      std::vector<Item>().swap(items);
    } else if (items.capacity() > 4 * kBatch && items.capacity() > 4 * keep) {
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
  if (trim || ready.capacity() > 4 * kBatch)
    std::vector<Item>().swap(ready);
  else
    ready.clear();
  return left;
}

// A pass over l alone, unless a pass over it is under way (drain()'s, or
// pass()'s): what a thread runs every kBatch releases it records.
// Lock: none.
void pass_list(Releases *l) noexcept
{
  std::unique_lock<std::mutex> rl(l->run, std::try_to_lock);
  if (!rl.owns_lock())
    return;
  t_in_pass = true;
  stamp(l);
  const uint64_t upto = grace(l->held);
  if (upto != 0)
    run_list(l, upto, 0, l->held, false);
  if (l->held.capacity() > 4096)
    std::vector<uintptr_t>().swap(l->held);
  t_in_pass = false;
}

// Claims a list no thread owns, or makes one.  Returns NULL when memory is
// short.  Lock: none (g_lists_mtx is taken).
Releases *claim_list() noexcept
{
  std::lock_guard<std::mutex> g(g_lists_mtx);
  Releases *head = g_lists.load(std::memory_order_relaxed);
  for (Releases *l = head; l != nullptr; l = l->next.load(std::memory_order_relaxed)) {
    if (!l->used) {
      l->used = true;
      return l;
    }
  }
  auto *l = new (std::nothrow) Releases;
  if (l == nullptr)
    return nullptr;
  l->used = true;
  l->next.store(head, std::memory_order_relaxed);
  g_lists.store(l, std::memory_order_release);
  return l;
}

// The list the calling thread records on: its own, claimed at its first
// release.  A release run by a pass does not claim one (the pass holds a
// list's lock): it goes to the shared list, as when memory is short.
Releases *own_list() noexcept
{
  if (t_list != nullptr)
    return t_list;
  init();
  if (t_in_pass)
    return g_shared;
  Releases *l = claim_list();
  if (l == nullptr)
    return g_shared;
  t_list = l;
  pthread_setspecific(g_list_key, l);
  return l;
}

// A thread ends: one pass over its list (it is in no call, it holds
// nothing), and the list, with what others still kept, goes to the next
// thread that needs one; pass() and drain() reach it meanwhile.  An empty
// list gives its memory back.
void list_gone(void *p) noexcept
{
  auto *l = static_cast<Releases *>(p);
  bool any;
  {
    std::lock_guard<std::mutex> g(l->mtx);
    any = !l->items.empty();
  }
  if (any)
    pass_list(l);
  {
    std::lock_guard<std::mutex> r(l->run);
    std::vector<Item>().swap(l->ready);
    std::vector<uintptr_t>().swap(l->held);
    std::lock_guard<std::mutex> g(l->mtx);
    if (l->items.empty())
      std::vector<Item>().swap(l->items);
  }
  t_list = nullptr;
  std::lock_guard<std::mutex> g(g_lists_mtx);
  l->used = false;
}

// Records a release on the calling thread's list; every kBatch of them,
// a pass over that list.  Lock: none.
void record(ReleaseFn fn, void *obj, void *ctx, uintptr_t key, size_t key_len) noexcept
{
  Releases *l = own_list();
  bool run = false;
  {
    std::lock_guard<std::mutex> g(l->mtx);
    try {
      l->items.push_back(Item{fn, obj, ctx, key, key + (key_len != 0 ? key_len : 1), 0});
    } catch (...) {
      DVCI_LOG(LOG_LEVEL_ERROR, "no memory to record the release of %p: it is kept", obj);
      return;
    }
    ++l->unstamped;
    run = !t_in_pass && l->unstamped >= kBatch;
  }
  if (run)
    pass_list(l);
}

// Stamps every list (drain(), pass()).  Returns the epoch after the
// stamps: every release recorded before the call has a stamp at or below
// it, or is being run by a pass (which holds its list's run lock).
uint64_t stamp_all() noexcept
{
  each_list(stamp);
  return g_epoch.load(std::memory_order_seq_cst);
}

// One pass over every list, each in turn under its run lock.  Returns how
// many releases stamped at or below `target` are left.  Lock: none.
size_t pass_all(uint64_t target) noexcept
{
  std::vector<uintptr_t> held;
  t_in_pass = true;
  const uint64_t upto = grace(held);
  size_t left = 0;
  each_list([&](Releases *l) {
    std::lock_guard<std::mutex> r(l->run);
    left += run_list(l, upto, target, held, true);
  });
  t_in_pass = false;
  return left;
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
  record(fn, obj, ctx, k, key_len);
}

void drain() noexcept
{
  init();
  const uint64_t target = stamp_all();
  for (unsigned round = 0;; ++round) {
    if (pass_all(target) == 0)
      return;
    // Some thread is still inside a window, or holds a record, that began
    // before: let it go on and look again.
    if (round < 16) {
      sched_yield();
    } else {
      struct timespec ts = {0, round < 64 ? 50000L : 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
}

size_t pass() noexcept
{
  init();
  pass_all(stamp_all());
  return pending();
}

size_t pending() noexcept
{
  size_t n = 0;
  each_list([&](Releases *l) {
    std::lock_guard<std::mutex> g(l->mtx);
    n += l->items.size();
  });
  return n;
}

namespace {

// A table the writers replaced, released like any freed record.
void retire_replaced_table(void (*fn)(void *obj, void *ctx), void *obj)
{
  retire(fn, obj, nullptr);
}

}  // namespace

bool add(const void *p, uint8_t tag, const void *aux) noexcept
{
  return table_add(p, tag, aux, retire_replaced_table);
}

bool remove(const void *p) noexcept { return table_remove(p, retire_replaced_table); }

}  // namespace dvoci::live
