// Test environments for the handle tests: an environment whose allocation
// callbacks count every block, can fail on demand, and can keep freed
// blocks readable (so a freed handle's cleared type byte can be observed).
#ifndef HANDLE_SUPPORT_H
#define HANDLE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "core/oci_env_handle.h"
#include "core/oci_handle.h"

namespace handle_test {

struct Allocator {
  std::mutex mu;                  // callbacks may come from several threads
  std::map<void *, size_t> live;  // blocks handed out and not yet returned
  std::vector<void *> kept;       // returned blocks kept readable
  size_t last_size = 0;           // size of the latest request
  long fail_after = -1;           // >= 0: that many more requests succeed, then NULL
  bool keep_freed = false;

  static void *on_malloc(void *ctx, size_t size)
  {
    auto *a = static_cast<Allocator *>(ctx);
    std::lock_guard<std::mutex> lk(a->mu);
    a->last_size = size;
    if (a->fail_after == 0)
      return nullptr;
    if (a->fail_after > 0)
      a->fail_after--;
    void *p = std::malloc(size);
    a->live[p] = size;
    return p;
  }
  static void *on_realloc(void *ctx, void *p, size_t size)
  {
    auto *a = static_cast<Allocator *>(ctx);
    std::lock_guard<std::mutex> lk(a->mu);
    void *q = std::realloc(p, size);
    if (q) {
      a->live.erase(p);
      a->live[q] = size;
    }
    return q;
  }
  static void on_free(void *ctx, void *p)
  {
    auto *a = static_cast<Allocator *>(ctx);
    std::lock_guard<std::mutex> lk(a->mu);
    EXPECT_EQ(a->live.erase(p), 1u) << "block " << p << " was not handed out or freed twice";
    if (a->keep_freed)
      a->kept.push_back(p);
    else
      std::free(p);
  }
  ~Allocator()
  {
    for (void *p : kept)
      std::free(p);
  }
};

// An environment made through the library's basic set-up with counting
// callbacks.  The environment record itself is one of the live blocks.
class EnvFixture
{
public:
  explicit EnvFixture(ub4 mode = OCI_DEFAULT)
  {
    EXPECT_EQ(dvoci::env_create_basic(&env, mode, &alloc, Allocator::on_malloc,
                                      Allocator::on_realloc, Allocator::on_free),
              OCI_SUCCESS);
  }
  ~EnvFixture()
  {
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
      EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left after the environment free";
    }
  }
  EnvFixture(const EnvFixture &) = delete;
  EnvFixture &operator=(const EnvFixture &) = delete;

  template <class T>
  T *alloc_handle(ub4 type)
  {
    void *h = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, &h, type, 0, nullptr), OCI_SUCCESS) << "type " << type;
    return static_cast<T *>(h);
  }

  template <class T>
  T *alloc_descriptor(ub4 type)
  {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(env, &d, type, 0, nullptr), OCI_SUCCESS) << "type " << type;
    return static_cast<T *>(d);
  }

  // Handles and descriptors in the environment's child list, newest first.
  std::vector<OCIHandle *> children() const
  {
    std::vector<OCIHandle *> out;
    for (list_entry *e = env->child.next; e != &env->child; e = e->next)
      out.push_back(dvoci::brother2handle(e));
    return out;
  }

  Allocator alloc;
  OCIEnv *env = nullptr;
};

}  // namespace handle_test

#endif
