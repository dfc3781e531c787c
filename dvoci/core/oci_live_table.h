// The table of live records: the lock-free lookup and the writers that
// enter and remove records.  oci_live.h builds the registry on it (windows,
// holds, the deferred release) and hands the writers the one thing the
// table needs from above: how to release a table it replaced.
//
// Open addressing split into shards.  An address is hashed once (a
// multiply); the top bits of the hash pick the shard, the next bits the
// first slot in that shard's table.  Each shard has a table of its own
// (one atomic pointer, read by lookups) and a writer mutex of its own, so
// threads that enter and remove records at the same time rarely meet:
// only writers of one shard wait for one another, and a rebuild copies one
// shard's table, not all of them.
//
// Key words: the address in the low 56 bits, the tag in the high 8.  An
// empty slot is 0 and stays non-empty until the shard's table is rebuilt
// (every probe that passed it still ends at the same place).  A removed
// entry keeps its address with tag 0 (dead): the address comes back to
// that slot when it is entered again, and a new address whose probe meets
// a dead slot before its end takes the first one, so records that come
// and go (a statement freed and allocated in a loop, the frees of one
// thread reusing another's memory) do not fill the table with dead slots.
// Only slots whose aux word is NULL pass to another address, and only to
// an entry without one: an aux word other than NULL belongs to one
// address for the table's life, so a lookup that found its address and
// then reads the aux word reads that address's own.
// A table is rebuilt (dead entries dropped) when live and dead slots reach
// half of it, and made smaller when its live entries fall below a
// sixteenth; both sizes leave between 3/16 and 3/8 of the new table live,
// so a rebuild is paid for by as many entries or removals as it copies.
// The old table goes through retire() like any freed record.
//
// Read path: no lock, nothing shared written.  A lookup loads the shard's
// table pointer and probes atomic key words; the hash spreads the
// addresses of every thread's heap over every shard, so the expected
// probe stays short whatever the allocator's layout.
#ifndef OCI_LIVE_TABLE_H
#define OCI_LIVE_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#define DVCI_LIVE_HIDDEN __attribute__((visibility("hidden")))
// The few steps every call takes (its guard, the live checks): always
// inlined into the call, whatever the optimiser thinks of their size.
#define DVCI_HOT inline __attribute__((always_inline))

namespace dvoci::live {

constexpr uint64_t kAddrMask = (uint64_t{1} << 56) - 1;

// log2 of the number of shards.
constexpr unsigned kShardBits = 6;
constexpr size_t kShards = size_t{1} << kShardBits;

// One block: this header (one cache line), then the capacity's key words,
// then (only in a table that has had an entry with one) as many aux words;
// a lookup reaches a key through the table pointer alone.
struct alignas(64) Table {
  uint64_t mask;                   // capacity - 1
  unsigned shift;                  // 64 - log2(capacity)
  std::atomic<const void *> *aux;  // per slot: what add() was given with the key; or NULL
  void *block;                     // the allocation holding the table
};

inline std::atomic<uint64_t> *keys_of(const Table *t) noexcept
{
  return reinterpret_cast<std::atomic<uint64_t> *>(const_cast<Table *>(t) + 1);
}

// The shards' tables, read by every lookup and written only by a rebuild.
extern std::atomic<const Table *> g_shards[kShards] DVCI_LIVE_HIDDEN;

// The hash of address a: a multiply by 2^64 / the golden ratio.  The top
// bits depend on every bit of the address.
inline uint64_t hash_of(uint64_t a) noexcept { return a * 0x9e3779b97f4a7c15u; }

inline const Table *table_of(uint64_t h) noexcept
{
  return g_shards[h >> (64 - kShardBits)].load(std::memory_order_acquire);
}

// The first slot of hash h in its shard's table t.
inline uint64_t slot_of(const Table *t, uint64_t h) noexcept
{
  return (h << kShardBits) >> t->shift;
}

// find()
//   The tag of p when it is a live record, 0 otherwise (NULL, removed,
//   never entered); *aux (when given) receives what add() was given.
//   Nothing at p is read.  Call inside a window (enter()); calls use
//   find_held().
DVCI_HOT uint8_t find(const void *p, const void **aux = nullptr) noexcept
{
  const uint64_t a = reinterpret_cast<uintptr_t>(p);
  if (a == 0)
    return 0;
  const uint64_t h = hash_of(a);
  const Table *t = table_of(h);
  const std::atomic<uint64_t> *keys = keys_of(t);
  for (uint64_t i = slot_of(t, h);; i = (i + 1) & t->mask) {
    const uint64_t w = keys[i].load(std::memory_order_acquire);
    if (w == 0)
      return 0;
    if ((w & kAddrMask) == a) {
      if (aux != nullptr)
        *aux = t->aux != nullptr ? t->aux[i].load(std::memory_order_relaxed) : nullptr;
      return static_cast<uint8_t>(w >> 56);
    }
  }
}

// is()
//   find(p) == tag, for a tag other than 0: the usual hit is one compare
//   of the whole key word.
DVCI_HOT bool is(const void *p, uint8_t tag) noexcept
{
  const uint64_t a = reinterpret_cast<uintptr_t>(p);
  const uint64_t want = a | (uint64_t{tag} << 56);
  if (a == 0 || (a & ~kAddrMask) != 0)
    return false;
  const uint64_t h = hash_of(a);
  const Table *t = table_of(h);
  const std::atomic<uint64_t> *keys = keys_of(t);
  for (uint64_t i = slot_of(t, h);; i = (i + 1) & t->mask) {
    const uint64_t w = keys[i].load(std::memory_order_acquire);
    if (w == want)
      return true;
    if (w == 0 || (w & kAddrMask) == a)
      return false;
  }
}

// How a writer releases a table it replaced: fn(obj, NULL) once no
// reader can still be probing it (the registry's deferred release).  The
// writer calls it after its shard's mutex is released.
using TableRetire = void (*)(void (*fn)(void *obj, void *ctx), void *obj);

// table_add()
//   Enters p with its tag (a live entry of the same address is replaced);
//   a table outgrown goes to `retire`.
//   Returns: false for NULL, tag 0, an address beyond 56 bits or short
//   memory (nothing entered).
bool table_add(const void *p, uint8_t tag, const void *aux,
               TableRetire retire) noexcept DVCI_LIVE_HIDDEN;

// table_remove()
//   Takes p out; a table shrunk away goes to `retire`.  Readers that
//   looked p up before may still use its memory until they leave: the
//   caller releases p through the deferred release.
//   Returns: true when p was live (of two concurrent removals of one
//   record, exactly one sees true).
bool table_remove(const void *p, TableRetire retire) noexcept DVCI_LIVE_HIDDEN;

// Every shard's writer mutex, in shard order (fork); and their release.
void lock_tables() noexcept DVCI_LIVE_HIDDEN;
void unlock_tables() noexcept DVCI_LIVE_HIDDEN;

// What the tables hold, summed over the shards (each shard read under its
// mutex): live and dead entries, slots, bytes of the current tables, and
// the probes of the live entries (slots read to reach one, 1 when it sits
// in its first slot): their sum and the longest.
struct TableFigures {
  size_t live;
  size_t dead;
  size_t slots;
  size_t bytes;
  size_t probe_sum;
  size_t longest_probe;
};
TableFigures table_figures() noexcept DVCI_LIVE_HIDDEN;

}  // namespace dvoci::live

#endif
