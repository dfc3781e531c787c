// Waiting, in a test, until another thread is blocked (a condition wait or a
// mutex): its state in /proc reads 'S'.  For a test whose result counts on
// the other thread being parked before this one acts, on any machine load.
#ifndef DVTEST_THREAD_ASLEEP_H
#define DVTEST_THREAD_ASLEEP_H

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace dvtest {

// The calling thread's kernel id, for thread_asleep().
inline long thread_id() { return static_cast<long>(syscall(SYS_gettid)); }

// Waits until the thread whose id *tid holds (0: not known yet) sleeps;
// false when it has not within `bound`.
inline bool thread_asleep(const std::atomic<long> &tid,
                          std::chrono::seconds bound = std::chrono::seconds(30))
{
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    const long id = tid.load();
    if (id != 0) {
      std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
      std::string all;
      std::getline(in, all);
      const size_t paren = all.rfind(')');
      if (paren != std::string::npos && all.size() > paren + 2 && all[paren + 2] == 'S')
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace dvtest

#endif
