// Type lookups from several threads on one threaded environment, each
// thread with its own session: every thread gets the same descriptor for a
// type, and the type cache stays whole (also run under ThreadSanitizer,
// label tsan).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_memory.h"
#include "objects/oci_object.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

// Three object types and two collection types, so both lookup paths run concurrently.
const char *const kTypes[] = {"OBJ_ADDRESS", "OBJ_PERSON", "NUM_LIST", "ADDR_LIST", "OBJ_LAYOUT"};
constexpr int kTypeCount = sizeof kTypes / sizeof kTypes[0];
constexpr int kThreads = 4;
constexpr int kRounds = 10;

// Each thread writes only its own Seen. The main thread reads them after join, so no lock is
// needed.
struct Seen {
  std::array<OCIType *, kTypeCount> tdo{};
  int failures = 0;
  std::string last_error;
};

void worker(OCIEnv *env, int id, Seen *seen)
{
  OCIError *err = nullptr;
  if (OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr) != 0) {
    ++seen->failures;
    return;
  }
  const auto &db = dvtest::TestDb::get();
  // The connect string has the form host:port/db, built from the test database settings.
  const std::string link = db.host + ":" + std::to_string(db.port) + "/" + db.db;
  OCISvcCtx *svc = nullptr;
  if (OCILogon(env, err, &svc, reinterpret_cast<const OraText *>(db.user.data()),
               static_cast<ub4>(db.user.size()),
               reinterpret_cast<const OraText *>(db.password.data()),
               static_cast<ub4>(db.password.size()), reinterpret_cast<const OraText *>(link.data()),
               static_cast<ub4>(link.size())) != OCI_SUCCESS) {
    ++seen->failures;
    seen->last_error = err->err_message;
    // On a failed logon, the error message is saved before the handle is freed.
    OCIHandleFree(err, OCI_HTYPE_ERROR);
    return;
  }
  for (int r = 0; r < kRounds; ++r) {
    for (int k = 0; k < kTypeCount; ++k) {
      // The start is rotated per thread and per round. For example, thread 1 in round 2 at k=0
      // looks up index 3, ADDR_LIST.
      const int i = (k + id + r) % kTypeCount;  // threads start on different types
      OCIType *t = nullptr;
      if (OCITypeByName(env, err, svc, nullptr, 0, reinterpret_cast<const oratext *>(kTypes[i]),
                        static_cast<ub4>(strlen(kTypes[i])), nullptr, 0, OCI_DURATION_SESSION,
                        OCI_TYPEGET_ALL, &t) != OCI_SUCCESS) {
        ++seen->failures;
        seen->last_error = err->err_message;
        continue;
      }
      // The first sighting only records the descriptor. Any later lookup returning a different
      // pointer counts as a failure.
      if (seen->tdo[i] != nullptr && seen->tdo[i] != t)
        ++seen->failures;
      seen->tdo[i] = t;
      // Collections also exercise element lookup under concurrency.
      if (t->type == DVCI_TYPE_COLLECTION) {
        OCITypeElem *e = nullptr;
        if (OCITypeCollElem(env, err, t, &e) != OCI_SUCCESS || e == nullptr)
          ++seen->failures;
      }
    }
  }
  OCILogoff(svc, err);
  OCIHandleFree(err, OCI_HTYPE_ERROR);
}

TEST(TypeCacheThreads, ConcurrentLookupsShareOneDescriptorPerType)
{
  dvtest::no_tns_files();
  OCIEnv *env = nullptr;
  // Null callbacks mean the default allocators; no allocation failure is injected here.
  ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr, nullptr, 0,
                         nullptr),
            OCI_SUCCESS);
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  // The vector is sized before any thread starts, so the element pointers stay valid while threads
  // run.
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(worker, env, i, &seen[i]);
  for (auto &t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i].failures, 0) << "thread " << i << ": " << seen[i].last_error;
    for (int k = 0; k < kTypeCount; ++k) {
      ASSERT_NE(seen[i].tdo[k], nullptr);
      // Every thread's descriptor is compared with thread 0's, so all threads must agree.
      EXPECT_EQ(seen[i].tdo[k], seen[0].tdo[k]) << kTypes[k];
    }
  }
  // one tagged descriptor per type on the cache list
  for (int k = 0; k < kTypeCount; ++k) {
    // The cache tag is the owner, a dot and the type name.
    const std::string key = std::string(seen[0].tdo[k]->owner_name) + "." + kTypes[k];
    EXPECT_EQ(DVCIGetMemoryWithTag(env->tdo_list, key.c_str()), seen[0].tdo[k]);
  }
  // The walk starts at the list head and counts it as well, since do-while visits the head before
  // the ring closes. Exactly kTypeCount tagged entries means no type was cached twice.
  int tagged = 0;
  DVCIMemory *m = env->tdo_list;
  list_entry_t *e = &m->le;
  do {
    const DVCIMemory *r = le_owner(e, DVCIMemory, le);
    tagged += r->tag[0] != '\0';
    e = e->next;
  } while (e != &m->le);
  EXPECT_EQ(tagged, kTypeCount);
  EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
}

}  // namespace
