// The live records: every pointer the library hands out and later checks
// (handles, descriptors, OCIString/OCIRaw values, object instances,
// collections, type descriptors and references) is entered here, keyed by
// address with a one-byte tag saying what it is, from the moment it is
// made until its free.  A call handed a pointer looks it up before it
// reads a byte at that address, so a freed record, a record of another
// kind or a block the library never made is refused unread.
//
// Read path.  A lookup takes no lock and writes nothing shared: one load
// of a table pointer and a short linear probe of atomic key words in an
// open-addressing table (address and tag in one word), at most half full.
// The table is split into shards by a hash of the address, each with its
// own writer mutex (enter, remove, rebuild); a rebuild (growth, shrinking)
// publishes a new table for its shard and retires the old one like any
// freed record (oci_live_table.h).
//
// Windows, holds and calls.  A free takes the record out of the table at
// once, but the record's memory (and what a concurrent reader may reach
// through it: value buffers, the handle's mutex) goes only through
// retire().  Two things keep it:
//   - a window (enter()/leave(), an RCU read-side section): a lookup runs
//     inside one, and a release waits for every window that was open when
//     its record left the table.  A window spans only a lookup and the
//     taking of its hold: a few instructions, never a wait;
//   - a hold: a record a call found live is held by the calling thread
//     until the thread's outermost call (Section) ends; a held record's
//     release waits until the hold drops.  Holds are addresses in the
//     thread's Reader, published before the window closes, so a
//     reclamation pass that sees the window closed sees the hold.
// So a call may read a record it found live, and take its mutex, until it
// leaves, and a handle freed meanwhile is still memory, marked dead (out of
// the table, under its mutex), which the guard checks again after taking
// the mutex; but a thread that waits inside a call (on the server, on a
// mutex) keeps only the few records it looked up, not every other
// thread's frees.  A call that looks up more than kHolds records keeps its
// window open until it leaves instead (the holds are full).
//
// A window costs a load of the thread's record and a load of the global
// epoch and a store into that record (a cache line no other thread
// writes); a hold two stores into the same record.  The ordering a grace
// period needs comes from the writer: one
// membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) per reclamation pass makes
// every running thread execute a full barrier; without it (old kernels,
// sandboxes) windows fall back to a fence of their own.  Under
// ThreadSanitizer the windows use sequentially consistent exchanges
// instead, so the happens-before of every deferred free is visible to it.
#ifndef OCI_LIVE_H
#define OCI_LIVE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "core/oci_live_table.h"

#if defined(__SANITIZE_THREAD__)
#define DVCI_LIVE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DVCI_LIVE_TSAN 1
#endif
#endif
#ifndef DVCI_LIVE_TSAN
#define DVCI_LIVE_TSAN 0
#endif

#define DVCI_LIVE_TLS __attribute__((tls_model("initial-exec")))

namespace dvoci::live {

// Tags: handle and descriptor type codes stand for themselves (1..84);
// the other kinds of records take codes above them.  0 is no record.
enum Tag : uint8_t {
  kNone = 0,
  kString = 0xa1,      // OCIString
  kRaw = 0xa2,         // OCIRaw
  kObject = 0xb1,      // object instance (the address after its header)
  kCollection = 0xb2,  // collection instance
  kInlineColl = 0xb3,  // collection attribute inside a live object instance
  kType = 0xb4,        // OCIType
  kTypeElem = 0xb5,    // OCITypeElem
  kRef = 0xb6,         // OCIRef handed out by describe
  kIter = 0xb7,        // OCIIter
};

/* ---- the table ---------------------------------------------------------- */

// add()
//   Enters p with its tag (a live entry of the same address is replaced).
//   Returns: false for NULL, tag 0, an address beyond 56 bits or short
//   memory (nothing entered).
bool add(const void *p, uint8_t tag, const void *aux = nullptr) noexcept DVCI_LIVE_HIDDEN;

// remove()
//   Takes p out.  Readers that looked p up before may still use its memory
//   until they leave: release it through retire().
//   Returns: true when p was live (of two concurrent removals of one
//   record, exactly one sees true).
bool remove(const void *p) noexcept DVCI_LIVE_HIDDEN;

/* ---- windows, holds and calls ------------------------------------------- */

// The holds a thread keeps at most; a call that needs more keeps its
// window open until it leaves.
constexpr uint32_t kHolds = 30;

// One per thread that ever opened a window, on cache lines of its own;
// kept for reuse when the thread ends.  active: 0 outside windows, else
// the epoch read when the outermost window opened (never 0).  nholds: the
// held addresses in holds[0..nholds), or kHolds + 1 when the holds ran
// out and the window stays open until the thread's outermost call ends.
// Only the thread writes its record (a thread that ends clears it).
struct alignas(64) Reader {
  std::atomic<uint64_t> active{0};
  std::atomic<Reader *> next{nullptr};
  std::atomic<bool> used{false};
  std::atomic<uint32_t> nholds{0};
  std::atomic<const void *> holds[kHolds]{};
};

// The epoch: raised by 2 at every reclamation pass.  Its low bit is set
// (once, before the first window) when windows must fence for themselves
// because the writer's barrier is not to be had.
extern std::atomic<uint64_t> g_epoch DVCI_LIVE_HIDDEN;

// The calling thread's record; until its first window a shared stand-in
// whose active word is never 0 (so the first enter() takes the slow path).
extern Reader g_unregistered DVCI_LIVE_HIDDEN;
extern __thread Reader *t_reader DVCI_LIVE_TLS DVCI_LIVE_HIDDEN;
// The calling thread's depth of calls (Section); holds are taken only
// inside one.
extern __thread unsigned t_calls DVCI_LIVE_TLS DVCI_LIVE_HIDDEN;

// The outermost enter() of a thread that has no record yet.
bool enter_first() noexcept DVCI_LIVE_HIDDEN;

// enter()
//   Opens a window.  Windows nest: only the thread's outermost one marks
//   it (returns true), and only leave(true) closes it.  Nothing here is
//   read back by the next call (no counter carried from call to call), so
//   calls in a tight loop do not wait on one another.
DVCI_HOT bool enter() noexcept
{
  Reader *r = t_reader;
  if (r->active.load(std::memory_order_relaxed) != 0)
    return r == &g_unregistered ? enter_first() : false;
  const uint64_t e = g_epoch.load(std::memory_order_acquire);
#if DVCI_LIVE_TSAN
  r->active.exchange(e, std::memory_order_seq_cst);
#else
  r->active.store(e, std::memory_order_release);
  if (e & 1)
    std::atomic_thread_fence(std::memory_order_seq_cst);
  else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
  return true;
}

// Closes a window opened by enter(); `outer` is what enter() returned.  A
// window whose thread ran out of holds stays open until its outermost
// call ends.
DVCI_HOT void leave(bool outer) noexcept
{
  if (!outer)
    return;
  Reader *r = t_reader;
  if (r->nholds.load(std::memory_order_relaxed) > kHolds)
    return;
#if DVCI_LIVE_TSAN
  r->active.exchange(0, std::memory_order_seq_cst);
#else
  r->active.store(0, std::memory_order_release);
#endif
}

// True while the calling thread is inside a window.
inline bool inside() noexcept
{
  const Reader *r = t_reader;
  return r != &g_unregistered && r->active.load(std::memory_order_relaxed) != 0;
}

// True while the calling thread is inside a call (Section).
inline bool in_call() noexcept { return t_calls != 0; }

// hold_in_call()
//   Holds p, found live inside the open window, for the calling thread's
//   outermost call; the caller is inside a call (Section).  When the holds
//   are full the window stays open instead.
DVCI_HOT void hold_in_call(const void *p) noexcept
{
  Reader *r = t_reader;
  const uint32_t n = r->nholds.load(std::memory_order_relaxed);
  if (n >= kHolds) {
    if (n == kHolds)
      r->nholds.store(kHolds + 1, std::memory_order_relaxed);
    return;
  }
  r->holds[n].store(p, std::memory_order_release);
  r->nholds.store(n + 1, std::memory_order_release);
}

// hold()
//   hold_in_call() for any caller: nothing outside a call.  A record looked
//   up again right after (the common re-check) takes no second slot; other
//   repeats do.
DVCI_HOT void hold(const void *p) noexcept
{
  if (t_calls == 0)
    return;
  const Reader *r = t_reader;
  const uint32_t n = r->nholds.load(std::memory_order_relaxed);
  if (n - 1 < kHolds && r->holds[n - 1].load(std::memory_order_relaxed) == p)
    return;
  hold_in_call(p);
}

// find_held() / is_held()
//   find() and is() in a window of their own, holding what they find live.
//   What every check of a call uses.
DVCI_HOT uint8_t find_held(const void *p, const void **aux = nullptr) noexcept
{
  const bool w = enter();
  const uint8_t tag = find(p, aux);
  if (tag != 0)
    hold(p);
  leave(w);
  return tag;
}

DVCI_HOT bool is_held(const void *p, uint8_t tag) noexcept
{
  const bool w = enter();
  const bool hit = is(p, tag);
  if (hit)
    hold(p);
  leave(w);
  return hit;
}

// is_now()
//   is() in a window of its own, holding nothing: for a check after which
//   nothing at p is read.
DVCI_HOT bool is_now(const void *p, uint8_t tag) noexcept
{
  const bool w = enter();
  const bool hit = is(p, tag);
  leave(w);
  return hit;
}

// Drops the calling thread's holds (and the window the holds kept open).
void drop_holds() noexcept DVCI_LIVE_HIDDEN;

// Section
//   The scope of a call: the exported calls' guard, and the library's
//   functions that may also be called outside one.  Calls nest; when the
//   outermost ends, the thread's holds drop.
class Section
{
public:
  Section() noexcept : outer_(t_calls++ == 0) {}
  ~Section()
  {
    if (--t_calls != 0)
      return;
    Reader *r = t_reader;
    const uint32_t n = r->nholds.load(std::memory_order_relaxed);
    if (n > kHolds)
      drop_holds();
    else if (n != 0)
      r->nholds.store(0, std::memory_order_release);
  }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

  // True when this is the thread's outermost call.
  bool outermost() const noexcept { return outer_; }

private:
  bool outer_;
};

/* ---- deferred release --------------------------------------------------- */

using ReleaseFn = void (*)(void *obj, void *ctx);

// retire()
//   Runs fn(obj, ctx) once every window open now has closed and no thread
//   holds an address in [key, key + key_len) (key NULL: obj itself), on
//   this or another thread, later; at once when the calling thread is the
//   only one that has entered the library (no other can have seen obj), so
//   a single-threaded program gets its memory back at the free.  obj (or
//   the records at key) must already be out of the table.  The calling
//   thread's own holds on the key drop (outside nested calls): its call is
//   done with what it frees.  ctx names the environment whose callbacks fn
//   uses (NULL: none); the environment's free waits for its releases
//   (drain).  When no memory is left to record the release, obj is left
//   unreleased (logged).  The release goes on the calling thread's own
//   list; the thread runs what its list can release every so many
//   releases it records (a number that does not grow with what waits), so
//   what waits stays bounded per thread, and frees on several threads do
//   not share a lock.
void retire(ReleaseFn fn, void *obj, void *ctx, const void *key = nullptr,
            size_t key_len = 1) noexcept DVCI_LIVE_HIDDEN;

// drain()
//   Waits until every release retired so far, on any thread (threads that
//   have ended included), has run, and runs those it can.  The calling
//   thread must hold nothing (see Suspend): nothing this thread still
//   holds may be released under it.
void drain() noexcept DVCI_LIVE_HIDDEN;

// Suspend
//   Drops the calling thread's holds for the rest of its call: a call that
//   must drain() from inside its own guard.  The holds must all be the
//   caller's own (no outer call on the thread may use what would be
//   released), and only records the caller owns outright may be touched
//   after it.
class Suspend
{
public:
  Suspend() noexcept
  {
    if (t_reader != &g_unregistered && t_reader->nholds.load(std::memory_order_relaxed) != 0)
      drop_holds();
  }
  Suspend(const Suspend &) = delete;
  Suspend &operator=(const Suspend &) = delete;
};

/* ---- figures and the test pause ----------------------------------------- */

// Releases recorded and not yet run (all environments, every thread's
// list).
size_t pending() noexcept DVCI_LIVE_HIDDEN;

// pass()
//   One reclamation pass over every thread's list now (after the pass
//   under way on a list, if any): what the tests use to see what is left
//   pending.  Returns: the releases left.
size_t pass() noexcept DVCI_LIVE_HIDDEN;

// A function the tests set to widen the window between a call's check of
// a handle and its taking the handle's mutex (called with the handle).
// Consulted only in builds with assertions (the test builds); NULL, and
// never set, in production.
using PauseFn = void (*)(const void *handle);
extern std::atomic<PauseFn> g_check_pause DVCI_LIVE_HIDDEN;

#ifdef NDEBUG
inline void check_pause(const void *) noexcept {}
#else
inline void check_pause(const void *handle) noexcept
{
  if (PauseFn f = g_check_pause.load(std::memory_order_relaxed))
    f(handle);
}
#endif

}  // namespace dvoci::live

#endif
