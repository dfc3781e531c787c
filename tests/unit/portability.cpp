// Portability layer: threads, locks, conditions, bitmap, strtoll10.
#include <errno.h>
#include <limits.h>
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

#include "mysql.h"

namespace {

// Each thread adds 1000 to the shared counter under the shared mutex and returns 1 when
// dv_thread_self() gives a nonzero id, and 0 otherwise.
void *add_thousand(void *arg)
{
  auto *shared = static_cast<std::pair<dv_mutex_t *, long *> *>(arg);
  for (int i = 0; i < 1000; ++i) {
    dv_mutex_lock(shared->first);
    ++*shared->second;
    dv_mutex_unlock(shared->first);
  }
  return reinterpret_cast<void *>(static_cast<intptr_t>(dv_thread_self() != 0));
}

// Four threads of 1000 increments each reach exactly 4000 only if the mutex lets one increment
// through at a time. The second trylock returns EBUSY because the mutex is already held, even by
// this same thread.
TEST(Threads, CreateJoinAndMutexCountExactly)
{
  dv_mutex_t m;
  ASSERT_EQ(dv_mutex_init(&m, nullptr), 0);
  long counter = 0;
  std::pair<dv_mutex_t *, long *> shared{&m, &counter};
  dv_thread_handle th[4];
  for (auto &t : th)
    ASSERT_EQ(dv_thread_create(&t, nullptr, add_thousand, &shared), 0);
  for (auto &t : th) {
    void *result = nullptr;
    ASSERT_EQ(dv_thread_join(&t, &result), 0);
    EXPECT_EQ(result, reinterpret_cast<void *>(1));
  }
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(dv_mutex_trylock(&m), 0);
  EXPECT_EQ(dv_mutex_trylock(&m), EBUSY);
  EXPECT_EQ(dv_mutex_unlock(&m), 0);
  EXPECT_EQ(dv_mutex_destroy(&m), 0);
}

TEST(Threads, EqualComparesIds)
{
  dv_thread_t self = dv_thread_self();
  EXPECT_EQ(dv_thread_equal(self, self), 1);
  // Equality is by value here: the id plus one is treated as another thread.
  EXPECT_EQ(dv_thread_equal(self, self + 1), 0);
}

// Two read locks are held together, and while they are held a writer's try fails with EBUSY; each
// read lock needs its own unlock. Under the write lock, a reader's try fails with EBUSY.
TEST(ReadWriteLock, ReadersShareWritersExclude)
{
  dv_rw_lock_t l;
  ASSERT_EQ(dv_rw_init(&l), 0);
  ASSERT_EQ(dv_rw_rdlock(&l), 0);
  EXPECT_EQ(dv_rw_tryrdlock(&l), 0);
  EXPECT_EQ(dv_rw_trywrlock(&l), EBUSY);
  EXPECT_EQ(dv_rw_unlock(&l), 0);
  EXPECT_EQ(dv_rw_unlock(&l), 0);
  ASSERT_EQ(dv_rw_wrlock(&l), 0);
  EXPECT_EQ(dv_rw_tryrdlock(&l), EBUSY);
  EXPECT_EQ(dv_rw_unlock(&l), 0);
  EXPECT_EQ(dv_rw_destroy(&l), 0);
}

TEST(Condition, TimedWaitTimesOutAndSignalWakes)
{
  dv_mutex_t m;
  dv_cond_t c;
  ASSERT_EQ(dv_mutex_init(&m, nullptr), 0);
  ASSERT_EQ(dv_cond_init(&c), 0);

  dv_mutex_lock(&m);
  // A relative timeout of 0 µs times out at once. 20000 µs must take at least 19000 µs, allowing 1
  // ms of slack, and an absolute deadline one second in the past times out as well.
  EXPECT_EQ(dv_cond_timedwait_us(&c, &m, 0), ETIMEDOUT);
  int64_t before = get_current_time_us();
  EXPECT_EQ(dv_cond_timedwait_us(&c, &m, 20000), ETIMEDOUT);
  EXPECT_GE(get_current_time_us() - before, 19000);
  struct timeval now;
  ASSERT_EQ(dv_gettimeofday(&now, nullptr), 0);
  struct timespec past = {now.tv_sec - 1, 0};
  EXPECT_EQ(dv_cond_timedwait(&c, &m, &past), ETIMEDOUT);
  dv_mutex_unlock(&m);

  struct Shared {
    dv_mutex_t *m;
    dv_cond_t *c;
    bool ready;
  } shared{&m, &c, false};
  dv_thread_handle t;
  ASSERT_EQ(dv_thread_create(
                &t, nullptr,
                [](void *arg) -> void * {
                  auto *s = static_cast<Shared *>(arg);
                  dv_mutex_lock(s->m);
                  s->ready = true;
                  dv_cond_signal(s->c);
                  dv_mutex_unlock(s->m);
                  return nullptr;
                },
                &shared),
            0);
  dv_mutex_lock(&m);
  // ready is checked under the mutex before each wait, so a signal sent before this thread waits
  // is not missed, and a spurious wakeup just waits again.
  while (!shared.ready)
    ASSERT_EQ(dv_cond_wait(&c, &m), 0);
  dv_mutex_unlock(&m);
  dv_thread_join(&t, nullptr);
  EXPECT_EQ(dv_cond_destroy(&c), 0);
  dv_mutex_destroy(&m);
}

// Bit 10 sits in byte 10 / 8 = 1 with mask 1 << (10 % 8) = 4, and is_set returns that mask rather
// than 1. Setting bit 20 of a 20-bit map is ignored. After set_all, is_set(20) still answers 0
// because it is at or past n_bits. free leaves the pointer null and n_bits at 0.
TEST(Bitmap, BitsAreAddressedBytewiseAndBounded)
{
  DV_BITMAP map;
  ASSERT_FALSE(dv_bitmap_init(&map, 20));
  EXPECT_EQ(map.n_bits, 20u);
  for (uint32_t b = 0; b < 20; ++b)
    EXPECT_EQ(dv_bitmap_is_set(&map, b), 0) << b;
  dv_bitmap_set_bit(&map, 10);
  EXPECT_EQ(dv_bitmap_is_set(&map, 10), 4);  // the bit's mask in byte 1
  EXPECT_EQ(reinterpret_cast<unsigned char *>(map.bitmap)[1], 4);
  dv_bitmap_clear_bit(&map, 10);
  EXPECT_EQ(dv_bitmap_is_set(&map, 10), 0);
  dv_bitmap_set_bit(&map, 20);  // out of range: ignored
  EXPECT_EQ(reinterpret_cast<unsigned char *>(map.bitmap)[2], 0);
  dv_bitmap_set_all(&map);
  EXPECT_NE(dv_bitmap_is_set(&map, 19), 0);
  EXPECT_EQ(dv_bitmap_is_set(&map, 20), 0);  // beyond n_bits answers 0 even when stored
  dv_bitmap_clear_all(&map);
  EXPECT_EQ(dv_bitmap_is_set(&map, 19), 0);
  dv_bitmap_free(&map);
  EXPECT_EQ(map.bitmap, nullptr);
  EXPECT_EQ(map.n_bits, 0u);

  DV_BITMAP empty;
  // Whatever a zero-bit init returns, the test only requires that it report failure exactly when
  // no buffer was allocated.
  bool failed = dv_bitmap_init(&empty, 0);
  EXPECT_EQ(failed, empty.bitmap == nullptr);
  dv_bitmap_free(&empty);
}

struct Strtoll10Case {
  const char *name;
  const char *text;
  // When it is 0 or more, this offset is passed as the limit where parsing must stop, and consumed
  // is the offset the end pointer must hold afterwards.
  int end_offset;  // -1: no end pointer given
  long long value;
  int consumed;
  int error;
};

class Strtoll10 : public ::testing::TestWithParam<Strtoll10Case> {};

TEST_P(Strtoll10, ConvertsWithinTheLimit)
{
  const Strtoll10Case &c = GetParam();
  std::string buf(c.text);
  char *end = c.end_offset >= 0 ? &buf[c.end_offset] : nullptr;
  // Preset to -1, so the check shows that strtoll10 wrote the error even on success.
  int error = -1;
  long long v = strtoll10(buf.c_str(), c.end_offset >= 0 ? &end : nullptr, &error);
  EXPECT_EQ(v, c.value);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(buf, c.text) << "the text is left as it was";
  if (c.end_offset >= 0) {
    EXPECT_EQ(end - buf.c_str(), c.consumed);
  }
}

// limit_inside_digits stops after "1" because the end pointer limits reading to one character.
// With no end pointer the text is read to its terminator. Overflow clamps to LLONG_MAX and
// underflow to LLONG_MIN, both with ERANGE. Text with no digits gives 0, leaves the end at the
// start and sets no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, Strtoll10,
    ::testing::Values(Strtoll10Case{"stops_at_letter", "123abc", 3, 123, 3, 0},
                      Strtoll10Case{"limit_inside_digits", "123abc", 1, 1, 1, 0},
                      Strtoll10Case{"whitespace_and_sign", "  -42", 5, -42, 5, 0},
                      Strtoll10Case{"no_end_pointer", "987", -1, 987, 0, 0},
                      Strtoll10Case{"max", "9223372036854775807", 19, LLONG_MAX, 19, 0},
                      Strtoll10Case{"overflow", "9223372036854775808", 19, LLONG_MAX, 19, ERANGE},
                      Strtoll10Case{"underflow", "-9223372036854775809", 20, LLONG_MIN, 20, ERANGE},
                      Strtoll10Case{"bad_input", "abc", 3, 0, 0, 0},
                      Strtoll10Case{"empty", "", 0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
