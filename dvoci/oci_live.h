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
// Calls and grace periods.  Every exported call runs inside a section
// (Section, opened by the call guard before its first check and closed
// when the call leaves; nested calls nest).  A free takes the record out
// of the table at once, but the record's memory (and what a concurrent
// reader may reach through it: value buffers, the handle's mutex) goes
// only through retire(): the release runs once every section that was
// open when the record left the table has closed.  So a call that found
// a record live may read it, and take its mutex, until it leaves: a
// handle freed meanwhile is still memory, marked dead (out of the table,
// under its mutex), which the guard checks again after taking the mutex.
//
// A section costs a load of the thread's record and, for the outermost
// one, a load of the global epoch and a store into that record (a cache
// line no other thread writes).  The ordering a grace period needs
// comes from the writer: one membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED)
// per reclamation pass makes every running thread execute a full barrier;
// without it (old kernels, sandboxes) sections fall back to a fence of
// their own.  Under ThreadSanitizer the sections use sequentially
// consistent exchanges instead, so the happens-before of every deferred
// free is visible to it.
#ifndef OCI_LIVE_H
#define OCI_LIVE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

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

#define DVCI_LIVE_HIDDEN __attribute__((visibility("hidden")))
#define DVCI_LIVE_TLS __attribute__((tls_model("initial-exec")))
// The few steps every call takes (its guard, the live checks): always
// inlined into the call, whatever the optimiser thinks of their size.
#define DVCI_HOT inline __attribute__((always_inline))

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
};

/* ---- the table ---------------------------------------------------------- */

}  // namespace dvoci::live

#include "oci_live_table.h"

namespace dvoci::live {

/* ---- sections ----------------------------------------------------------- */

// One per thread that ever entered a section, on its own cache line; kept
// for reuse when the thread ends.  active: 0 outside sections, else the
// epoch read when the outermost section opened (never 0).
struct alignas(64) Reader {
  std::atomic<uint64_t> active{0};
  std::atomic<Reader *> next{nullptr};
  std::atomic<bool> used{false};
};

// The epoch: raised by 2 at every reclamation pass.  Its low bit is set
// (once, before the first section) when sections must fence for
// themselves because the writer's barrier is not to be had.
extern std::atomic<uint64_t> g_epoch DVCI_LIVE_HIDDEN;

// The calling thread's record; until its first section a shared stand-in
// whose active word is never 0 (so the first enter() takes the slow path).
extern Reader g_unregistered DVCI_LIVE_HIDDEN;
extern __thread Reader *t_reader DVCI_LIVE_TLS DVCI_LIVE_HIDDEN;

// The outermost enter() of a thread that has no record yet.
bool enter_first() noexcept DVCI_LIVE_HIDDEN;

// enter()
//   Opens a section.  Sections nest: only the thread's outermost one marks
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

// Closes a section opened by enter(); `outer` is what enter() returned.
DVCI_HOT void leave(bool outer) noexcept
{
  if (!outer)
    return;
#if DVCI_LIVE_TSAN
  t_reader->active.exchange(0, std::memory_order_seq_cst);
#else
  t_reader->active.store(0, std::memory_order_release);
#endif
}

// True while the calling thread is inside a section.
inline bool inside() noexcept
{
  const Reader *r = t_reader;
  return r != &g_unregistered && r->active.load(std::memory_order_relaxed) != 0;
}

// Section
//   Holds a section for its scope.
class Section
{
public:
  Section() noexcept : outer_(enter()) {}
  ~Section() { leave(outer_); }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

  // True when this is the thread's outermost section.
  bool outermost() const noexcept { return outer_; }

private:
  bool outer_;
};

/* ---- deferred release --------------------------------------------------- */

using ReleaseFn = void (*)(void *obj, void *ctx);

// retire()
//   Runs fn(obj, ctx) once every section open now has closed (on this or
//   another thread, later); at once when the calling thread is the only
//   one that has entered the library (no other can have seen obj), so a
//   single-threaded program gets its memory back at the free.  obj must
//   already be out of the table.  ctx
//   names the environment whose callbacks fn uses (NULL: none); the
//   environment's free waits for its releases (drain).  When no memory is
//   left to record the release, obj is left unreleased (logged).
void retire(ReleaseFn fn, void *obj, void *ctx) noexcept DVCI_LIVE_HIDDEN;

// drain()
//   Waits until every release retired so far has run, and runs those it
//   can.  The calling thread must be outside any section (see Suspend):
//   nothing this thread still holds may be released under it.
void drain() noexcept DVCI_LIVE_HIDDEN;

// Suspend
//   Leaves the calling thread's sections for its scope and opens them
//   again (with a new epoch) when it ends: a call that must drain() from
//   inside its own guard.  The sections must all be the caller's own (no
//   outer call on the thread may hold what would be released), and only
//   records the caller owns outright may be touched while suspended.
class Suspend
{
public:
  Suspend() noexcept : was_inside_(inside())
  {
    if (was_inside_)
      leave(true);
  }
  ~Suspend()
  {
    if (was_inside_)
      enter();
  }
  Suspend(const Suspend &) = delete;
  Suspend &operator=(const Suspend &) = delete;

private:
  bool was_inside_;
};

/* ---- figures and the test pause ----------------------------------------- */

// Releases recorded and not yet run (all environments).
size_t pending() noexcept DVCI_LIVE_HIDDEN;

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
