// Allocation callbacks for OCIEnvCreate / OCIInitialize that count the
// blocks they handed out and that are not yet freed: a test compares
// blocks() before and after to see that everything went back.
#ifndef DVCI_TESTS_COUNTING_ALLOC_H
#define DVCI_TESTS_COUNTING_ALLOC_H

#include <stddef.h>
#include <stdlib.h>

#include <atomic>

namespace dvtest {

inline std::atomic<long> &live_blocks()
{
  static std::atomic<long> n{0};
  return n;
}

inline long blocks() { return live_blocks().load(); }

inline void *count_malloc(void *, size_t n)
{
  ++live_blocks();
  return malloc(n);
}

inline void *count_realloc(void *, void *p, size_t n)
{
  if (p == nullptr)
    ++live_blocks();
  return realloc(p, n);
}

inline void count_free(void *, void *p)
{
  if (p != nullptr)
    --live_blocks();
  free(p);
}

}  // namespace dvtest

#endif
