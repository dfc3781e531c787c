// The table of live records: many records entered and removed from
// several threads while others look them up, tables that shrink when
// their records go, dead slots that do not pile up under churn, and short
// probes whatever the heap's layout.  The addresses are never read: the
// tests make them up in the shapes an allocator gives (arenas 64 MiB
// apart, blocks one after the other).  Also built under ThreadSanitizer
// (scripts/tsan-env.sh).
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/oci_live.h"

namespace live = dvoci::live;

namespace {

// Block i of arena `arena` (64 MiB apart, as a heap's thread arenas are).
const void *block(unsigned arena, size_t i, size_t stride = 64)
{
  return reinterpret_cast<const void *>(uintptr_t{0x7f3a00000000} + (uintptr_t{arena} << 26) +
                                        i * stride);
}

// What remains entered after a test: the figures with every retired table
// released.
live::TableFigures settled()
{
  live::drain();
  return live::table_figures();
}

// A read window for the lookups of one step, as a call's checks open.
struct Window {
  Window() noexcept : outer(live::enter()) {}
  ~Window() { live::leave(outer); }
  bool outer;
};

struct Counts {
  std::atomic<size_t> missed{0};  // a live record not found, or with a wrong tag or aux
  std::atomic<size_t> ghosts{0};  // a removed record found
};

TEST(LiveTable, ThreadsEnterAndRemoveWhileOthersLookUp)
{
  const size_t base = settled().live;
  // Records that stay live throughout, every one with an aux word: every
  // thread keeps checking them while the tables grow and shrink.
  const size_t kKept = 1000;
  for (size_t i = 0; i < kKept; ++i)
    ASSERT_TRUE(live::add(block(15, i), live::kObject, block(15, i + 1)));

  const unsigned kThreads = 8;
  const size_t kEach = 40000;
  Counts c;
  std::vector<std::thread> ts;
  for (unsigned t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      auto check_kept = [&](size_t j) {
        const void *aux = nullptr;
        const void *p = block(15, j % kKept);
        if (live::find(p, &aux) != live::kObject || aux != block(15, j % kKept + 1))
          ++c.missed;
      };
      for (int round = 0; round < 2; ++round) {
        // Enter every record (a quarter with an aux word), looking back
        // at older ones as they go.
        for (size_t i = 0; i < kEach; ++i) {
          Window w;
          const void *p = block(t, i);
          const void *aux = i % 4 == 0 ? block(t, i + 1) : nullptr;
          if (!live::add(p, live::kString, aux))
            ++c.missed;
          const size_t back = (i * 7919) % (i + 1);
          const void *got = nullptr;
          if (live::find(block(t, back), &got) != live::kString ||
              got != (back % 4 == 0 ? block(t, back + 1) : nullptr))
            ++c.missed;
          check_kept(i);
        }
        // Remove them all; a removed record is gone at once, the others
        // stay.
        for (size_t i = 0; i < kEach; ++i) {
          Window w;
          if (!live::remove(block(t, i)))
            ++c.missed;
          if (live::is(block(t, i), live::kString) || live::remove(block(t, i)))
            ++c.ghosts;
          if (i + 1 < kEach && !live::is(block(t, kEach - 1), live::kString))
            ++c.missed;
          check_kept(i);
        }
      }
    });
  for (auto &th : ts)
    th.join();
  EXPECT_EQ(c.missed.load(), 0u);
  EXPECT_EQ(c.ghosts.load(), 0u);
  EXPECT_EQ(settled().live, base + kKept);
  for (size_t i = 0; i < kKept; ++i)
    EXPECT_TRUE(live::remove(block(15, i)));
  EXPECT_EQ(settled().live, base);
}

TEST(LiveTable, TablesShrinkWhenRecordsGo)
{
  const live::TableFigures start = settled();
  const size_t kMany = 400000;
  for (size_t i = 0; i < kMany; ++i)
    ASSERT_TRUE(live::add(block(i % 8, i / 8), live::kString));
  const live::TableFigures full = settled();
  EXPECT_EQ(full.live, start.live + kMany);
  EXPECT_GE(full.slots, 2 * kMany);

  // Down to a thousand: each shard may keep up to sixteen slots per live
  // entry (and a smallest table).
  const size_t kLeft = 1000;
  for (size_t i = kLeft; i < kMany; ++i)
    ASSERT_TRUE(live::remove(block(i % 8, i / 8)));
  live::TableFigures f = settled();
  EXPECT_EQ(f.live, start.live + kLeft);
  EXPECT_LE(f.slots, 16 * (start.live + kLeft) + live::kShards * 16);

  // None left: the smallest tables, whatever the peak was.
  for (size_t i = 0; i < kLeft; ++i)
    ASSERT_TRUE(live::remove(block(i % 8, i / 8)));
  f = settled();
  EXPECT_EQ(f.live, start.live);
  EXPECT_LE(f.bytes, start.bytes + live::kShards * (64 + 16 * 16 * 16));
  EXPECT_LT(f.bytes, full.bytes / 100);
}

TEST(LiveTable, ChurnDoesNotFillTablesWithDeadSlots)
{
  const size_t base = settled().live;
  // A few records live throughout, while a million addresses come and go
  // fifty at a time, most of them never seen again (the heap handing out
  // new blocks), some coming back (a freed block reused).
  const size_t kKept = 100;
  for (size_t i = 0; i < kKept; ++i)
    ASSERT_TRUE(live::add(block(9, i), live::kString));
  size_t largest = 0;
  for (size_t round = 0; round < 20000; ++round) {
    for (size_t i = 0; i < 50; ++i)
      ASSERT_TRUE(
          live::add(block(round % 8, (round % 7 == 0 ? 0 : round) * 50 + i), live::kString));
    for (size_t i = 0; i < 50; ++i)
      ASSERT_TRUE(live::remove(block(round % 8, (round % 7 == 0 ? 0 : round) * 50 + i)));
    if (round % 1000 == 999) {
      const live::TableFigures f = live::table_figures();
      EXPECT_LE(2 * (f.live + f.dead), f.slots) << "round " << round;
      largest = std::max(largest, f.slots);
    }
  }
  const live::TableFigures f = settled();
  EXPECT_EQ(f.live, base + kKept);
  // Of the order of the live records, not of the addresses seen.
  EXPECT_LE(largest, live::kShards * 64);
  EXPECT_LE(f.longest_probe, 16u);
  for (size_t i = 0; i < kKept; ++i)
    EXPECT_TRUE(live::remove(block(9, i)));
}

TEST(LiveTable, ProbesStayShortWhateverTheHeapLayout)
{
  struct Layout {
    const char *name;
    unsigned arenas;  // 64 MiB apart (each * stride within)
    size_t each;
    size_t stride;
  } const layouts[] = {
      {"8 thread arenas, 64-byte blocks", 8, 125000, 64},
      {"one arena, 32-byte blocks", 1, 400000, 32},
      {"4 arenas, 48-byte blocks", 4, 100000, 48},
      {"pages", 1, 200000, 4096},
      {"2 MiB blocks", 1, 30000, 2 << 20},
  };
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.name);
    const live::TableFigures start = settled();
    for (unsigned a = 0; a < l.arenas; ++a)
      for (size_t i = 0; i < l.each; ++i)
        ASSERT_TRUE(live::add(block(a, i, l.stride), live::kString));
    const live::TableFigures f = settled();
    const size_t n = f.live - start.live;
    ASSERT_EQ(n, l.arenas * l.each);
    // Linear probing at most half full: about 1.5 slots per hit on
    // random keys.
    EXPECT_LT(static_cast<double>(f.probe_sum - start.probe_sum) / n, 2.5);
    EXPECT_LE(f.longest_probe, 64u);
    for (unsigned a = 0; a < l.arenas; ++a)
      for (size_t i = 0; i < l.each; ++i)
        ASSERT_TRUE(live::remove(block(a, i, l.stride)));
  }
}

}  // namespace
