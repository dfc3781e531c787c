// The table of live records (see oci_live_table.h).
//
// Writers: each shard's mutex guards its table and counts.  No other lock
// is taken under it; an old table is retired after the mutex is released.
#include <stddef.h>
#include <stdlib.h>

#include <mutex>
#include <new>

#include "core/oci_live_table.h"

namespace dvoci::live {

namespace {

// The table of a shard before its first entry: two empty slots, shared by
// every shard and never written.
std::atomic<const void *> g_empty_aux[2]{};
struct EmptyTable {
  Table t;
  std::atomic<uint64_t> keys[2];
};
static_assert(sizeof(Table) == offsetof(EmptyTable, keys), "the keys follow the header");
EmptyTable g_empty_block{{1, 63, g_empty_aux, nullptr}, {}};
const Table *const g_empty = &g_empty_block.t;

// The smallest table a shard gets once it has had an entry.
constexpr unsigned kMinBits = 4;

// A shard's writer side, on its own cache line.
struct alignas(64) Shard {
  std::mutex mtx;
  size_t live = 0;  // live entries of the current table
  size_t dead = 0;  // dead entries of the current table
};
Shard g_writers[kShards];

}  // namespace

#define DVCI_E1 &g_empty_block.t
#define DVCI_E8 DVCI_E1, DVCI_E1, DVCI_E1, DVCI_E1, DVCI_E1, DVCI_E1, DVCI_E1, DVCI_E1
static_assert(kShards == 64, "one initialiser per shard");
alignas(64) std::atomic<const Table *> g_shards[kShards] = {DVCI_E8, DVCI_E8, DVCI_E8, DVCI_E8,
                                                            DVCI_E8, DVCI_E8, DVCI_E8, DVCI_E8};
#undef DVCI_E8
#undef DVCI_E1

namespace {

size_t table_bytes(size_t cap, bool with_aux) noexcept
{
  return sizeof(Table) + 63 +
         cap * (sizeof(std::atomic<uint64_t>) + (with_aux ? sizeof(std::atomic<const void *>) : 0));
}

// A table of 2^bits empty slots (zeroed memory: key words 0, aux words
// NULL).  Returns NULL when memory is short.
Table *new_table(unsigned bits, bool with_aux) noexcept
{
  const size_t cap = size_t{1} << bits;
  void *block = calloc(1, table_bytes(cap, with_aux));
  if (block == nullptr)
    return nullptr;
  auto *t =
      new (reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63}))
          Table;
  t->mask = cap - 1;
  t->shift = 64 - bits;
  t->aux = with_aux ? reinterpret_cast<std::atomic<const void *> *>(keys_of(t) + cap) : nullptr;
  t->block = block;
  return t;
}

void free_table(void *obj, void *) noexcept { free(static_cast<Table *>(obj)->block); }

// Where address a (hash h) goes in t.
struct Place {
  uint64_t i;  // the slot
  bool own;    // it holds a (live or dead)
};

// a's own slot when it has one; else the first dead slot of its probe that
// may pass to it (the new entry and the slot both without an aux word), or
// the empty slot that ends the probe.  Lock: the shard's.
Place place(const Table *t, uint64_t h, uint64_t a, bool with_aux) noexcept
{
  const std::atomic<uint64_t> *keys = keys_of(t);
  uint64_t reuse = UINT64_MAX;
  for (uint64_t i = slot_of(t, h);; i = (i + 1) & t->mask) {
    const uint64_t w = keys[i].load(std::memory_order_relaxed);
    if ((w & kAddrMask) == a && w != 0)
      return {i, true};
    if (w == 0)
      return {reuse != UINT64_MAX ? reuse : i, false};
    if (reuse == UINT64_MAX && (w >> 56) == 0 && !with_aux &&
        (t->aux == nullptr || t->aux[i].load(std::memory_order_relaxed) == nullptr))
      reuse = i;
  }
}

// Lock: the shard's.  The aux word goes first, so a lookup that sees the
// key sees its aux word.
void put_at(const Table *t, uint64_t i, uint64_t a, uint8_t tag, const void *aux) noexcept
{
  if (t->aux != nullptr)
    t->aux[i].store(aux, std::memory_order_relaxed);
  keys_of(t)[i].store(a | (uint64_t{tag} << 56), std::memory_order_release);
}

// True when a live entry of t has an aux word.
bool has_aux(const Table *t) noexcept
{
  if (t->aux == nullptr)
    return false;
  for (uint64_t j = 0; j <= t->mask; ++j)
    if ((keys_of(t)[j].load(std::memory_order_relaxed) >> 56) != 0 &&
        t->aux[j].load(std::memory_order_relaxed) != nullptr)
      return true;
  return false;
}

// Replaces shard k's table by one made for n live entries (between 3/16
// and 3/8 full) holding the live entries of the old one, and publishes it.
// It has aux words when `with_aux` or when an entry of the old one has one.
// The caller retires the old table (unless it is the empty one) once the
// mutex is released.  Lock: the shard's.  Returns: the new table, NULL
// when memory is short (the old one stays).
const Table *rebuild(size_t k, const Table *old, size_t n, bool with_aux) noexcept
{
  unsigned bits = kMinBits;
  while ((size_t{3} << bits) <= 8 * n)
    ++bits;
  Table *t = new_table(bits, with_aux || has_aux(old));
  if (t == nullptr)
    return nullptr;
  const std::atomic<uint64_t> *okeys = keys_of(old);
  std::atomic<uint64_t> *keys = keys_of(t);
  size_t live = 0;
  for (uint64_t j = 0; j <= old->mask; ++j) {
    const uint64_t w = okeys[j].load(std::memory_order_relaxed);
    if ((w >> 56) == 0)
      continue;
    uint64_t i = slot_of(t, hash_of(w & kAddrMask));
    while (keys[i].load(std::memory_order_relaxed) != 0)
      i = (i + 1) & t->mask;
    put_at(t, i, w & kAddrMask, static_cast<uint8_t>(w >> 56),
           old->aux != nullptr ? old->aux[j].load(std::memory_order_relaxed) : nullptr);
    ++live;
  }
  g_writers[k].live = live;
  g_writers[k].dead = 0;
  g_shards[k].store(t, std::memory_order_release);
  return t;
}

// Runs write(a, h, k, s, t, &old) for the address of p under its shard's
// mutex (s the shard's writer side, t its table); a table write() replaced
// (*old) is retired once the mutex is released.  Returns: what write()
// returns; false, with nothing run, for NULL or an address beyond 56 bits.
template <class Write>
bool in_shard(const void *p, TableRetire retire, Write &&write) noexcept
{
  const uint64_t a = reinterpret_cast<uintptr_t>(p);
  if (a == 0 || (a & ~kAddrMask) != 0)
    return false;
  const uint64_t h = hash_of(a);
  const size_t k = h >> (64 - kShardBits);
  Shard &s = g_writers[k];
  const Table *old = nullptr;
  bool done;
  {
    std::lock_guard<std::mutex> g(s.mtx);
    done = write(a, h, k, s, g_shards[k].load(std::memory_order_relaxed), &old);
  }
  if (old != nullptr && old != g_empty)
    retire(free_table, const_cast<Table *>(old));
  return done;
}

}  // namespace

bool table_add(const void *p, uint8_t tag, const void *aux, TableRetire retire) noexcept
{
  if (tag == 0)
    return false;
  return in_shard(
      p, retire,
      [&](uint64_t a, uint64_t h, size_t k, Shard &s, const Table *t, const Table **old) {
        Place at = place(t, h, a, aux != nullptr);
        uint64_t w = keys_of(t)[at.i].load(std::memory_order_relaxed);
        // A new entry needs an empty slot in a table less than half used;
        // an aux word needs a table that has them.
        if ((w == 0 && (t == g_empty || (s.live + s.dead + 1) * 2 > t->mask + 1)) ||
            (aux != nullptr && t->aux == nullptr)) {
          const Table *n = rebuild(k, t, s.live + 1, aux != nullptr);
          if (n == nullptr)
            return false;
          *old = t;
          t = n;
          at = place(t, h, a, aux != nullptr);
          w = keys_of(t)[at.i].load(std::memory_order_relaxed);
        }
        if (w != 0 && (w >> 56) == 0)
          --s.dead;
        if ((w >> 56) == 0)
          ++s.live;
        put_at(t, at.i, a, tag, aux);
        return true;
      });
}

bool table_remove(const void *p, TableRetire retire) noexcept
{
  return in_shard(
      p, retire,
      [&](uint64_t a, uint64_t h, size_t k, Shard &s, const Table *t, const Table **old) {
        std::atomic<uint64_t> *keys = keys_of(t);
        uint64_t i = slot_of(t, h);
        for (;; i = (i + 1) & t->mask) {
          const uint64_t w = keys[i].load(std::memory_order_relaxed);
          if (w == 0)
            return false;
          if ((w & kAddrMask) == a) {
            if ((w >> 56) == 0)
              return false;  // dead already
            break;
          }
        }
        keys[i].store(a, std::memory_order_release);
        --s.live;
        ++s.dead;
        // Fewer than a sixteenth live: a table of the size the rest needs.
        if (t->mask + 1 > (size_t{1} << kMinBits) && s.live * 16 < t->mask + 1 &&
            rebuild(k, t, s.live, false) != nullptr)
          *old = t;
        return true;
      });
}

void lock_tables() noexcept
{
  for (Shard &s : g_writers)
    s.mtx.lock();
}

void unlock_tables() noexcept
{
  for (size_t k = kShards; k-- > 0;)
    g_writers[k].mtx.unlock();
}

TableFigures table_figures() noexcept
{
  TableFigures f{};
  for (size_t k = 0; k < kShards; ++k) {
    std::lock_guard<std::mutex> g(g_writers[k].mtx);
    const Table *t = g_shards[k].load(std::memory_order_relaxed);
    if (t == g_empty)
      continue;
    const std::atomic<uint64_t> *keys = keys_of(t);
    for (uint64_t i = 0; i <= t->mask; ++i) {
      const uint64_t w = keys[i].load(std::memory_order_relaxed);
      if (w == 0)
        continue;
      if ((w >> 56) == 0) {
        ++f.dead;
        continue;
      }
      ++f.live;
      const uint64_t probe = ((i - slot_of(t, hash_of(w & kAddrMask))) & t->mask) + 1;
      f.probe_sum += probe;
      if (probe > f.longest_probe)
        f.longest_probe = probe;
    }
    f.slots += t->mask + 1;
    f.bytes += table_bytes(t->mask + 1, t->aux != nullptr);
  }
  return f;
}

}  // namespace dvoci::live
