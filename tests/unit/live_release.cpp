// The deferred release from several threads: each thread records its
// releases on a list of its own, which its own passes, pass() and drain()
// on any thread, and the end of the thread all run; a record held by a
// call waits for the call, even after the thread that freed it is gone.
// The addresses are made up and never read.  Also built under
// ThreadSanitizer (scripts/tsan-env.sh).
#include <gtest/gtest.h>

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/oci_live.h"

namespace live = dvoci::live;

namespace {

std::atomic<size_t> g_ran{0};

void count_release(void *, void *) noexcept { g_ran.fetch_add(1); }

void *fake(size_t i) { return reinterpret_cast<void *>(uintptr_t{0x7e1100000000} + 64 * i); }

// The calling thread takes its record in the library (a first window).
void join_library() { live::leave(live::enter()); }

// A thread that stays in the library (its record taken, no window open)
// until the object goes: with it, no test thread is alone, so releases
// are deferred rather than run at once.
class Company
{
public:
  Company()
      : t_([this] {
          join_library();
          std::unique_lock<std::mutex> l(m_);
          joined_ = true;
          cv_.notify_all();
          cv_.wait(l, [this] { return done_; });
        })
  {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return joined_; });
  }
  ~Company()
  {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    t_.join();
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool joined_ = false;
  bool done_ = false;
  std::thread t_;
};

class LiveRelease : public ::testing::Test
{
protected:
  void SetUp() override
  {
    join_library();
    live::drain();
    g_ran = 0;
  }
  Company company_;
};

TEST_F(LiveRelease, DrainAndPassReachAnotherThreadsList)
{
  // Fewer releases than make a pass of their own; the thread that
  // recorded them is still alive and makes no further call.
  constexpr size_t kFew = 10;
  for (int round = 0; round < 2; ++round) {
    g_ran = 0;
    std::mutex m;
    std::condition_variable cv;
    bool recorded = false, go = false;
    std::thread worker([&] {
      join_library();
      for (size_t i = 0; i < kFew; ++i)
        live::retire(count_release, fake(i), nullptr);
      std::unique_lock<std::mutex> l(m);
      recorded = true;
      cv.notify_all();
      cv.wait(l, [&] { return go; });
    });
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return recorded; });
    }
    if (round == 0) {
      live::drain();
    } else {
      EXPECT_EQ(live::pass(), 0u);
    }
    EXPECT_EQ(g_ran.load(), kFew) << (round == 0 ? "drain()" : "pass()");
    EXPECT_EQ(live::pending(), 0u);
    {
      std::lock_guard<std::mutex> l(m);
      go = true;
    }
    cv.notify_all();
    worker.join();
  }
}

// Holds p for the calling thread's call, as a call's check does.
void hold_in_call(const void *p)
{
  const bool w = live::enter();
  live::hold(p);
  live::leave(w);
}

TEST_F(LiveRelease, AnEndedThreadsHeldReleaseRunsOnceTheHoldDrops)
{
  constexpr size_t kFew = 10;
  void *held = fake(1000);
  {
    // This thread's call holds one record while another thread frees it
    // with a few others and ends.
    live::Section call;
    hold_in_call(held);
    std::thread worker([&] {
      join_library();
      live::retire(count_release, held, nullptr);
      for (size_t i = 0; i < kFew; ++i)
        live::retire(count_release, fake(2000 + i), nullptr);
    });
    worker.join();
    live::pass();
    EXPECT_EQ(g_ran.load(), kFew) << "the held record was released under the call";
    EXPECT_EQ(live::pending(), 1u);
  }
  // The call is over: the ended thread's last release runs.
  EXPECT_EQ(live::pass(), 0u);
  EXPECT_EQ(g_ran.load(), kFew + 1);
}

TEST_F(LiveRelease, AThreadsPassesKeepItsListShortWhileAnotherHolds)
{
  // One thread frees many records while this one sits in a call holding
  // one of them: the frees' own passes run all but the held one, so what
  // waits stays a small part of what was freed.
  constexpr size_t kMany = 50000;
  void *held = fake(7);
  size_t most = 0;
  {
    live::Section call;
    hold_in_call(held);
    std::thread worker([&] {
      join_library();
      for (size_t i = 0; i < kMany; ++i) {
        live::retire(count_release, fake(i), nullptr);
        if (i % 1000 == 999)
          most = std::max(most, live::pending());
      }
    });
    worker.join();
    EXPECT_LT(most, kMany / 10);
    live::pass();
    EXPECT_EQ(g_ran.load(), kMany - 1);
  }
  EXPECT_EQ(live::pass(), 0u);
  EXPECT_EQ(g_ran.load(), kMany);
}

}  // namespace
