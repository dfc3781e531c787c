// Memory and context values on environments and sessions: the record lists
// and the OCI calls over them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "error_text.h"
#include "handle_support.h"
#include "core/oci_env.h"
#include "core/oci_memory.h"
#include "base/oci_malloc.h"
#include "test_session.h"
#include "core/oci_error_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_bind_handle.h"

#if defined(__SANITIZE_ADDRESS__)
// Lets a large allocation fail with NULL instead of aborting, so that the
// failure path of a resize can be reached.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }
#endif

namespace {

// Walks the circular list from first until it comes back around, so the order is insertion order
// for appended records; a null list gives an empty vector.
std::vector<void *> values(DVCIMemory *first)
{
  std::vector<void *> out;
  if (first == nullptr)
    return out;
  DVCIMemory *m = first;
  do {
    out.push_back(m->value);
    m = le_owner(m->le.next, DVCIMemory, le);
  } while (m != first);
  return out;
}

// Counts releases across a test; reset to 0 before the deletes it measures.
int released;
void count_release(void *p)
{
  ++released;
  // Frees with dvci_free to match the dvci_malloc the blocks came from.
  dvci_free(p);
}

TEST(MemoryList, DeleteKeepsTheFirstRecordAsAnchorAndReleasesOnce)
{
  DVCIMemory *list = nullptr;
  void *a = dvci_malloc(8, "t"), *b = dvci_malloc(8, "t"), *c = dvci_malloc(8, "t");
  ASSERT_EQ(DVCIAddMemoryWithTag(&list, a, count_release, "first"), 0);
  ASSERT_EQ(DVCIAddMemory(&list, b, count_release), 0);
  // A 300-character tag is stored cut to 256, so the later lookup with 256 't's finds c.
  ASSERT_EQ(DVCIAddMemoryWithTag(&list, c, count_release, std::string(300, 't').c_str()), 0);
  EXPECT_EQ(values(list), (std::vector<void *>{a, b, c})) << "appended at the tail";
  EXPECT_EQ(DVCIGetMemoryWithTag(list, "first"), a);
  EXPECT_EQ(DVCIGetMemoryWithTag(list, std::string(256, 't').c_str()), c) << "tag cut to 256";
  EXPECT_EQ(DVCIGetMemoryWithTag(list, "none"), nullptr);

  released = 0;
  EXPECT_EQ(DVCIDelMemory(list, b), 0);
  EXPECT_EQ(DVCIDelMemory(list, a), 0);
  EXPECT_EQ(released, 2);
  // Deleting a, the first record, releases its block but keeps the record with a null value as the
  // list's anchor, so the list now shows nullptr followed by c.
  EXPECT_EQ(values(list), (std::vector<void *>{nullptr, c}));
  // 100 means no record holds that value, both for an already deleted block and for a null list.
  EXPECT_EQ(DVCIDelMemory(list, b), 100);
  EXPECT_EQ(DVCIDelMemory(nullptr, b), 100);
  DVCIFreeMemory(list);
  // Only c's release is added here: the anchor's value is already null, so nothing is released
  // twice.
  EXPECT_EQ(released, 3);
}

TEST(KeyValueList, KeysAreBinaryAndComparedWithTheirLength)
{
  DVCIKeyValue *kv = nullptr;
  int x = 0, y = 0;
  // Keys are compared as length plus bytes, so "ab\0c" (4 bytes) and "ab" (2 bytes) are separate
  // pairs, despite the same text up to the NUL.
  ASSERT_EQ(DVCISetKeyValue(&kv, "ab\0c", 4, &x), 0);
  ASSERT_EQ(DVCISetKeyValue(&kv, "ab", 2, &y), 0);
  void *v = nullptr;
  DVCIGetKeyValue(kv, "ab\0c", 4, &v);
  EXPECT_EQ(v, &x);
  // v still holds &x from the previous get, so the null result shows that a miss writes nullptr
  // into v.
  DVCIGetKeyValue(kv, "ab\0d", 4, &v);
  EXPECT_EQ(v, nullptr);
  DVCIGetKeyValue(kv, "ab", 2, &v);
  EXPECT_EQ(v, &y);
  EXPECT_EQ(DVCIClearKeyValue(kv, "ab", 2), 0);
  DVCIGetKeyValue(kv, "ab", 2, &v);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(DVCIClearKeyValue(kv, "zz", 2), 100);
  EXPECT_EQ(DVCIClearKeyValue(nullptr, "zz", 2), 100);
  DVCIFreeKeyValue(kv);
}

// An environment with an error handle and a session, made through the
// library's creation call.
class MemoryCalls : public ::testing::Test
{
protected:
  void SetUp() override { make(OCI_OBJECT); }
  void TearDown() override { OCIHandleFree(env, OCI_HTYPE_ENV); }
  // Frees any existing environment first, so a test can rebuild in another mode; err and ses
  // always come from the new env.
  void make(ub4 mode)
  {
    dvtest::no_tns_files();
    if (env)
      OCIHandleFree(env, OCI_HTYPE_ENV);
    ASSERT_EQ(OCIEnvCreate(&env, mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&ses, OCI_HTYPE_SESSION, 0, nullptr), OCI_SUCCESS);
  }
  sb4 last_code() { return dvtest::error_code(err); }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISession *ses = nullptr;
};

struct AllocCase {
  const char *name;
  bool on_session;
  OCIDuration dur;
  ub4 flags;
  sword rc;
};

void PrintTo(const AllocCase &c, std::ostream *os) { *os << c.name; }

class MemoryAlloc : public MemoryCalls, public ::testing::WithParamInterface<AllocCase>
{};

// Across the cases, the environment accepts only process duration, a session accepts only session
// duration, and flags of 0 are refused. A refusal leaves mem null and adds no record; a success
// gives 64 zeroed bytes and one record on the owner's list.
TEST_P(MemoryAlloc, DurationAndFlagsDecide)
{
  const AllocCase &c = GetParam();
  void *owner = c.on_session ? (void *)ses : (void *)env;
  void *mem = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(owner, err, &mem, c.dur, 64, c.flags), c.rc);
  DVCIMemory *list = c.on_session ? ses->mem_list : env->mem_list;
  if (c.rc != OCI_SUCCESS) {
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(list, nullptr);
    return;
  }
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(mem), 64), std::string(64, '\0')) << "cleared";
  EXPECT_EQ(values(list), std::vector<void *>{mem});
  // Released with its owner (LeakSanitizer checks).
  if (c.on_session) {
    EXPECT_EQ(OCIHandleFree(ses, OCI_HTYPE_SESSION), OCI_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryAlloc,
    ::testing::Values(AllocCase{"env_process", false, OCI_DURATION_PROCESS, OCI_MEMORY_CLEARED, 0},
                      AllocCase{"env_session", false, OCI_DURATION_SESSION, OCI_MEMORY_CLEARED, -1},
                      AllocCase{"session_session", true, OCI_DURATION_SESSION, OCI_MEMORY_CLEARED, 0},
                      AllocCase{"session_process", true, OCI_DURATION_PROCESS, OCI_MEMORY_CLEARED, -1},
                      AllocCase{"flags_zero", false, OCI_DURATION_PROCESS, 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemoryCalls, ResizeKeepsOneRecordForTheBlockWhereverItMoves)
{
  void *keep = nullptr, *mem = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(env, err, &keep, OCI_DURATION_PROCESS, 8, OCI_MEMORY_CLEARED), 0);
  ASSERT_EQ(OCIMemoryAlloc(env, err, &mem, OCI_DURATION_PROCESS, 8, OCI_MEMORY_CLEARED), 0);
  memcpy(mem, "1234567", 8);
  // Growing 8 bytes to 1 MiB keeps the contents; the block may move, yet its record stays in place
  // after keep and now holds the new address.
  ASSERT_EQ(OCIMemoryResize(env, err, &mem, 1 << 20, OCI_MEMORY_CLEARED), OCI_SUCCESS);
  EXPECT_STREQ(static_cast<char *>(mem), "1234567");
  EXPECT_EQ(values(env->mem_list), (std::vector<void *>{keep, mem}));
  ASSERT_EQ(OCIMemoryResize(env, err, &mem, 16, 0), OCI_ERROR) << "flags must be 1";
  EXPECT_EQ(OCIMemoryFree(env, err, mem), OCI_SUCCESS);
  EXPECT_EQ(values(env->mem_list), std::vector<void *>{keep});
}

TEST_F(MemoryCalls, AFailedResizeLeavesTheCallersBlockValid)
{
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs the sanitizer's allocation limit to make the allocation fail";
#endif
  void *mem = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(env, err, &mem, OCI_DURATION_PROCESS, 8, OCI_MEMORY_CLEARED), 0);
  memcpy(mem, "abcdefg", 8);
  void *before = mem;
  // 0xF0000000 bytes is 3840 MiB, over the 512 MiB limit set above, so the allocation returns
  // NULL; the pointer, its bytes and its record must all stay as they were.
  EXPECT_EQ(OCIMemoryResize(env, err, &mem, 0xF0000000u, OCI_MEMORY_CLEARED), OCI_ERROR);
  EXPECT_EQ(mem, before);
  EXPECT_STREQ(static_cast<char *>(mem), "abcdefg");
  EXPECT_EQ(values(env->mem_list), std::vector<void *>{mem});
}

TEST_F(MemoryCalls, BlocksNotAllocatedHereAreLeftAlone)
{
  void *mine = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(env, err, &mine, OCI_DURATION_PROCESS, 8, OCI_MEMORY_CLEARED), 0);
  char foreign[16] = "foreign";
  void *p = foreign;
  // Freeing a block without a record, including null, reports success and changes nothing.
  EXPECT_EQ(OCIMemoryFree(env, err, foreign), OCI_SUCCESS);
  EXPECT_EQ(OCIMemoryFree(env, err, nullptr), OCI_SUCCESS);
  // The block's record is on the environment, so freeing it through the session succeeds but
  // leaves it in place, as the last check shows.
  EXPECT_EQ(OCIMemoryFree(ses, err, mine), OCI_SUCCESS) << "recorded on the environment, not the session";
  EXPECT_EQ(OCIMemoryResize(env, err, &p, 64, OCI_MEMORY_CLEARED), OCI_ERROR);
  EXPECT_EQ(p, (void *)foreign);
  EXPECT_EQ(values(env->mem_list), std::vector<void *>{mine});
}

TEST_F(MemoryCalls, ContextValuesUnderBinaryKeys)
{
  ub1 key[] = {'k', 'e', 'y', '\0', '5'};
  int first = 0, second = 0;
  for (void *owner : {(void *)env, (void *)ses}) {
    SCOPED_TRACE(owner == env ? "environment" : "session");
    // Setting the same five-byte key twice replaces the value, leaving a single pair holding
    // &second.
    ASSERT_EQ(OCIContextSetValue(owner, err, OCI_DURATION_SESSION, key, 5, &first), 0);
    ASSERT_EQ(OCIContextSetValue(owner, err, OCI_DURATION_SESSION, key, 5, &second), 0);
    void *v = nullptr;
    ASSERT_EQ(OCIContextGetValue(owner, err, key, 5, &v), 0);
    EXPECT_EQ(v, &second);
    DVCIKeyValue *kv = owner == env ? env->map_kv : ses->map_kv;
    // A circular list whose only element points back to itself holds exactly one pair.
    EXPECT_EQ(kv->le.next, &kv->le) << "one pair for the key";
    ASSERT_EQ(OCIContextGetValue(owner, err, key, 4, &v), 0);
    EXPECT_EQ(v, nullptr) << "a shorter key is another key";
    ASSERT_EQ(OCIContextClearValue(owner, err, key, 5), 0);
    ASSERT_EQ(OCIContextGetValue(owner, err, key, 5, &v), 0);
    EXPECT_EQ(v, nullptr);
    // Clearing a key that has no pair, here the 3-byte "key", is an error with 21613.
    EXPECT_EQ(OCIContextClearValue(owner, err, key, 3), OCI_ERROR);
    EXPECT_EQ(last_code(), 21613);
  }
}

TEST_F(MemoryCalls, KeyLengthZeroIsRefusedByAllThreeCalls)
{
  ub1 key[] = "k";
  void *v = nullptr;
  // A zero length, and a null key for the get call, each give 21611.
  EXPECT_EQ(OCIContextSetValue(env, err, 0, key, 0, &v), OCI_ERROR);
  EXPECT_EQ(last_code(), 21611);
  EXPECT_EQ(OCIContextGetValue(ses, err, nullptr, 1, &v), OCI_ERROR);
  EXPECT_EQ(last_code(), 21611);
  EXPECT_EQ(OCIContextClearValue(env, err, key, 0), OCI_ERROR);
  EXPECT_EQ(last_code(), 21611);
  text buf[128];
  sb4 code = 0;
  OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
  EXPECT_STREQ(reinterpret_cast<char *>(buf), "DVE-21611: key length [5] is invalid");
}

TEST_F(MemoryCalls, ContextValuesNeedObjectMode)
{
  // Rebuilt without OCI_OBJECT, the context calls refuse with 21301 on both the environment and
  // the session.
  make(OCI_DEFAULT);
  ub1 key[] = "k";
  void *v = nullptr;
  EXPECT_EQ(OCIContextSetValue(env, err, 0, key, 1, &v), OCI_ERROR);
  EXPECT_EQ(last_code(), 21301);
  EXPECT_EQ(OCIContextGetValue(ses, err, key, 1, &v), OCI_ERROR);
  EXPECT_EQ(last_code(), 21301);
}

TEST_F(MemoryCalls, WrongHandlesGiveInvalidHandle)
{
  void *mem = nullptr;
  ub1 key[] = "k";
  void *v = nullptr;
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
  // Each call is given a wrong handle type, a null handle or a null output pointer, including env
  // passed as the error handle in the free call, and each returns OCI_INVALID_HANDLE.
  EXPECT_EQ(OCIMemoryAlloc(svc, err, &mem, OCI_DURATION_PROCESS, 8, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIMemoryAlloc(env, nullptr, &mem, OCI_DURATION_PROCESS, 8, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIMemoryAlloc(env, err, nullptr, OCI_DURATION_PROCESS, 8, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIMemoryResize(nullptr, err, &mem, 8, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIMemoryFree(env, (OCIError *)env, mem), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIContextSetValue(svc, err, 0, key, 1, v), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIContextGetValue(env, err, key, 1, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIContextClearValue(err, err, key, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIContextGenerateKey(svc, err, nullptr), OCI_INVALID_HANDLE);
  // Succeeds without adding any record to the environment's memory list.
  EXPECT_EQ(OCIMemorySetCurrentIDs(env, err, 1, 2, 3), OCI_SUCCESS);
  EXPECT_EQ(env->mem_list, nullptr);
}

}  // namespace
