// Environment creation and free: allocation callbacks and their context,
// the system-variables entry, failed creations, the count of client-library
// users and the embedded-SQL record.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "handle_support.h"
#include "core/oci_env.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_memory.h"
#include "core/oci_svc_handle.h"
#include "tns_test_util.h"

using handle_test::Allocator;

namespace {

// Every test starts without a TNS file (no system-variables entry).
class EnvTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Clearing both variables and pointing DVCI_TNS_FILE at a file that is never written keeps any
    // TNS file of the machine or of an earlier test out of the environment's creation.
    unsetenv("TNS_ADMIN");
    unsetenv("ORACLE_HOME");
    setenv("DVCI_TNS_FILE", dir.file("none.ora").c_str(), 1);
  }
  // Writes text into the temporary directory and points the next creation at it, so only creations
  // after this call read the entry.
  void use_tns(const std::string &text)
  {
    setenv("DVCI_TNS_FILE", dir.write("tnsnames.ora", text).c_str(), 1);
  }
  // Every creation goes through the counting allocator with alloc as the context, so the tests can
  // check both where blocks come from and which context the callbacks receive.
  sword create(OCIEnv **env, ub4 mode = OCI_DEFAULT)
  {
    return OCIEnvCreate(env, mode, &alloc, Allocator::on_malloc, Allocator::on_realloc,
                        Allocator::on_free, 0, nullptr);
  }
  // Frees env and checks that every block of the counting allocator came back.
  void free_all(OCIEnv *env)
  {
    ASSERT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    // An empty live set means every block taken through on_malloc came back through on_free; any
    // block still listed was leaked by the environment's free.
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks not returned";
  }

  tnstest::TempDir dir;
  Allocator alloc;
};

// Counts the context each callback was called with.
struct ContextProbe {
  // Static because OCIEnvCreate and OCIInitialize take a plain function pointer; tests must reset
  // calls before use, as the OCIInitialize test does.
  static inline void *seen_ctx = nullptr;
  static inline int calls = 0;
  // Records the context and forwards to the counting allocator, so blocks taken here are still
  // tracked in alloc.live and freed by on_free.
  static void *on_malloc(void *ctx, size_t size)
  {
    seen_ctx = ctx;
    ++calls;
    return Allocator::on_malloc(ctx, size);
  }
};

TEST_F(EnvTest, EverythingAllocatedUnderTheEnvironmentGoesBackThroughItsCallbacks)
{
  OCIEnv *env = nullptr;
  // OCI_THREADED is expected to show up as thread_mode 1, and the mode field keeps the full
  // bitmask given here.
  ASSERT_EQ(create(&env, OCI_THREADED | OCI_OBJECT), OCI_SUCCESS);
  EXPECT_EQ(env->type, OCI_HTYPE_ENV);
  EXPECT_EQ(env->p_env, env);
  EXPECT_EQ(env->thread_mode, 1);
  EXPECT_EQ(env->mode, (ub4)(OCI_THREADED | OCI_OBJECT));
  EXPECT_EQ(env->user_ctx, &alloc);
  EXPECT_EQ(alloc.live.count(env), 1u) << "the record comes from the application's malloc";

  void *h = nullptr;
  for (ub4 type : {OCI_HTYPE_ERROR, OCI_HTYPE_SVCCTX, OCI_HTYPE_STMT, OCI_HTYPE_SERVER,
                   OCI_HTYPE_SESSION})
    ASSERT_EQ(OCIHandleAlloc(env, &h, type, 0, nullptr), OCI_SUCCESS);
  OCIError *err = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
  void *mem = nullptr;
  ASSERT_EQ(OCIMemoryAlloc(env, err, &mem, OCI_DURATION_PROCESS, 100, OCI_MEMORY_CLEARED),
            OCI_SUCCESS);
  ub1 key[] = "k";
  ASSERT_EQ(OCIContextSetValue(env, err, OCI_DURATION_SESSION, key, 1, &alloc), OCI_SUCCESS);
  // A loose lower bound: it only proves the handles, the memory block and the context value were
  // taken from the callbacks, without fixing how many blocks each of them uses.
  EXPECT_GE(alloc.live.size(), 7u);
  // Freeing only the environment must release all of the above, since none of the child handles,
  // the memory or the context value is freed one by one.
  free_all(env);
}

struct CallbackCase {
  const char *name;
  bool malloc_given, realloc_given, free_given;
};

void PrintTo(const CallbackCase &c, std::ostream *os) { *os << c.name; }

class EnvCallbacks : public EnvTest, public ::testing::WithParamInterface<CallbackCase>
{};

TEST_P(EnvCallbacks, NullCallbacksAreReplacedOneByOne)
{
  const CallbackCase &c = GetParam();
  // With the default free, blocks from the counting malloc go back through
  // free(): the counting allocator uses malloc underneath, so that is sound.
  OCIEnv *env = nullptr;
  // Each null callback must be replaced by the library's own default on its own, independently of
  // the other two.
  ASSERT_EQ(OCIEnvCreate(&env, OCI_DEFAULT, &alloc, c.malloc_given ? Allocator::on_malloc : nullptr,
                         c.realloc_given ? Allocator::on_realloc : nullptr,
                         c.free_given ? Allocator::on_free : nullptr, 0, nullptr),
            OCI_SUCCESS);
  EXPECT_EQ((void *)env->user_malloc,
            c.malloc_given ? (void *)Allocator::on_malloc : (void *)default_malocfp);
  EXPECT_EQ((void *)env->user_realloc,
            c.realloc_given ? (void *)Allocator::on_realloc : (void *)default_ralocfp);
  EXPECT_EQ((void *)env->user_free,
            c.free_given ? (void *)Allocator::on_free : (void *)default_mfreefp);
  // With a null malloc the environment record comes from the default malloc, so the counting
  // allocator never sees it.
  EXPECT_EQ(alloc.live.count(env), c.malloc_given ? 1u : 0u);
  ASSERT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  // Only when both malloc and free are the counting ones does every tracked block come back
  // through on_free; with only free null, the default free releases counting blocks without
  // erasing them from live.
  if (c.malloc_given && c.free_given) {
    EXPECT_TRUE(alloc.live.empty());
  }
  // Drops the entries left by the only_free_null case so that the fixture's allocator holds no
  // stale pointers.
  alloc.live.clear();  // blocks the default free released
}

INSTANTIATE_TEST_SUITE_P(Combinations, EnvCallbacks,
                         ::testing::Values(CallbackCase{"all_null", false, false, false},
                                           CallbackCase{"only_free_null", true, true, false},
                                           CallbackCase{"all_given", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EnvTest, WithoutTnsFileTheDefaultsApply)
{
  OCIEnv *env = nullptr;
  ASSERT_EQ(create(&env), OCI_SUCCESS);
  EXPECT_EQ(env->time_threshold, 100u);
  EXPECT_EQ(env->slowsql.buffer, nullptr);
  EXPECT_EQ(env->slowsql.buffer_length, 0);
  EXPECT_EQ(env->slowsql.flush_second, 60u);
  EXPECT_EQ(env->session_variable_len, 0u);
  EXPECT_EQ(env->logconf.log_size, 0);
  EXPECT_EQ(env->logconf.log_count, 0u);
  free_all(env);
}

TEST_F(EnvTest, TheSystemVariablesEntryIsCopiedIntoTheEnvironment)
{
  // OTHER comes first so that the system-variables entry is found among other entries, not only as
  // the first one; its values differ from every default checked in the previous test.
  use_tns("OTHER = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h)(PORT = 1)))\n"
          "DVCISYSTEMVARIABLES = (SLOWSQL_THRESHOLD = 250)(SLOWSQL_BUFFER_SIZE = 4096)\n"
          "  (SLOWSQL_FLUSH_SECOND = 7)(SESSION_VARIABLE = \"sql_mode=ORACLE\")\n"
          "  (LOG_SIZE = 2097152)(LOG_COUNT = 3)\n");
  OCIEnv *env = nullptr;
  ASSERT_EQ(create(&env), OCI_SUCCESS);
  EXPECT_EQ(env->time_threshold, 250u);
  // A nonzero SLOWSQL_BUFFER_SIZE makes the environment own a buffer of that length, which
  // free_all then expects back.
  EXPECT_NE(env->slowsql.buffer, nullptr);
  EXPECT_EQ(env->slowsql.buffer_length, 4096);
  EXPECT_EQ(env->slowsql.flush_second, 7u);
  EXPECT_EQ(std::string(env->session_variable, env->session_variable_len), "sql_mode=ORACLE");
  EXPECT_EQ(env->logconf.log_size, 2097152);
  EXPECT_EQ(env->logconf.log_count, 3u);
  free_all(env);
}

TEST_F(EnvTest, ABrokenTnsFileFailsTheCreationAndLeaksNothing)
{
  use_tns("BROKEN (DESCRIPTION = (ADDRESS = (HOST = h)))\n");
  int users = dvoci::library_user_count();
  // A non-null sentinel instead of nullptr proves a failed creation never writes the output
  // pointer.
  OCIEnv *env = reinterpret_cast<OCIEnv *>(0x1);
  sword rc = create(&env);
  // Only a negative return is required, not one particular error code.
  EXPECT_LT(rc, 0);
  EXPECT_EQ(env, reinterpret_cast<OCIEnv *>(0x1)) << "nothing is returned";
  EXPECT_TRUE(alloc.live.empty()) << "the half-made environment is released";
  // A failed creation must not keep a client-library user, or the count would grow with each
  // broken TNS file.
  EXPECT_EQ(dvoci::library_user_count(), users);
}

TEST_F(EnvTest, AFailingMallocCallbackFailsTheCreation)
{
  // With fail_after at 0 the test expects the creation to fail with OCI_ERROR and leave env at
  // nullptr.
  alloc.fail_after = 0;
  OCIEnv *env = nullptr;
  EXPECT_EQ(create(&env), OCI_ERROR);
  EXPECT_EQ(env, nullptr);
  // A null output pointer is refused as an invalid handle before any callback is needed.
  EXPECT_EQ(OCIEnvCreate(nullptr, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            OCI_INVALID_HANDLE);
}

struct NlsCase {
  const char *name;
  ub2 charset, ncharset;
  sword rc;
};

void PrintTo(const NlsCase &c, std::ostream *os) { *os << c.name; }

class EnvNls : public EnvTest, public ::testing::WithParamInterface<NlsCase>
{};

TEST_P(EnvNls, BothIdsOrNeither)
{
  const NlsCase &c = GetParam();
  OCIEnv *env = nullptr;
  ASSERT_EQ(OCIEnvNlsCreate(&env, OCI_DEFAULT, &alloc, Allocator::on_malloc, Allocator::on_realloc,
                            Allocator::on_free, 0, nullptr, c.charset, c.ncharset),
            c.rc);
  // On a refused pair nothing may be left half made: no environment is returned and every tracked
  // block is back.
  if (c.rc != OCI_SUCCESS) {
    EXPECT_EQ(env, nullptr);
    EXPECT_TRUE(alloc.live.empty());
    return;
  }
  EXPECT_EQ(env->charset, c.charset);
  EXPECT_EQ(env->ncharset, c.ncharset);
  free_all(env);
}

// A charset or ncharset given without the other is refused; both zero or both set succeed and are
// stored as given.
INSTANTIATE_TEST_SUITE_P(Ids, EnvNls,
                         ::testing::Values(NlsCase{"charset_only", 873, 0, OCI_ERROR},
                                           NlsCase{"ncharset_only", 0, 2000, OCI_ERROR},
                                           NlsCase{"neither", 0, 0, OCI_SUCCESS},
                                           NlsCase{"both", 873, 2000, OCI_SUCCESS}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EnvTest, EveryEnvironmentCountsOneClientLibraryUser)
{
  int base = dvoci::library_user_count();
  OCIEnv *a = nullptr, *b = nullptr;
  ASSERT_EQ(create(&a), OCI_SUCCESS);
  ASSERT_EQ(create(&b, OCI_THREADED), OCI_SUCCESS);
  // Each environment, threaded or not, adds exactly one user, and each free removes exactly one.
  EXPECT_EQ(dvoci::library_user_count(), base + 2);
  ASSERT_EQ(OCIHandleFree(a, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_EQ(dvoci::library_user_count(), base + 1);
  free_all(b);
  EXPECT_EQ(dvoci::library_user_count(), base);
  // The library works again after its last user ended it.
  ASSERT_EQ(create(&a), OCI_SUCCESS);
  // After the count fell back to base and a new environment was created, mysql_init must still
  // work, which shows the client library is set up again rather than left ended.
  MYSQL *m = mysql_init(nullptr);
  EXPECT_NE(m, nullptr);
  mysql_close(m);
  free_all(a);
}

TEST_F(EnvTest, OCIEnvInitUsesTheSavedCallbacksWithTheSavedContextAndCountsItsEnvironments)
{
  int base = dvoci::library_user_count();
  ContextProbe::calls = 0;
  // OCIInitialize saves the callbacks, the context and the mode for later OCIEnvInit calls and
  // counts as a user of its own.
  ASSERT_EQ(OCIInitialize(OCI_THREADED, &alloc, ContextProbe::on_malloc, Allocator::on_realloc,
                          Allocator::on_free),
            OCI_SUCCESS);
  EXPECT_EQ(dvoci::library_user_count(), base + 1);

  OCIEnv *a = nullptr, *b = nullptr;
  ASSERT_EQ(OCIEnvInit(&a, OCI_DEFAULT, 0, nullptr), OCI_SUCCESS);
  // The single probe call is the allocation of a's record, made with the context saved by
  // OCIInitialize rather than with a null context.
  EXPECT_EQ(ContextProbe::seen_ctx, &alloc) << "the record's allocation gets the saved context";
  EXPECT_EQ(ContextProbe::calls, 1);
  EXPECT_EQ(a->user_ctx, &alloc);
  EXPECT_EQ(a->thread_mode, 1) << "thread mode from the mode given to OCIInitialize";
  EXPECT_EQ(a->mode, (ub4)OCI_THREADED);
  ASSERT_EQ(OCIEnvInit(&b, OCI_DEFAULT, 0, nullptr), OCI_SUCCESS);
  // base + 3 is OCIInitialize's user plus one for each of the two environments.
  EXPECT_EQ(dvoci::library_user_count(), base + 3);

  ASSERT_EQ(OCIHandleFree(a, OCI_HTYPE_ENV), OCI_SUCCESS);
  ASSERT_EQ(OCIHandleFree(b, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_TRUE(alloc.live.empty());
  // The library stays initialised while OCIInitialize's user remains.
  EXPECT_EQ(dvoci::library_user_count(), base + 1);
}

TEST_F(EnvTest, TheEmbeddedSqlRecordNeverPointsAtFreedHandles)
{
  OCIEnv *first = nullptr, *second = nullptr, *plain = nullptr;
  // Only creations in DVCI_ENV_ECDV_MODE register with the embedded-SQL record; plain below is
  // created without it and never becomes the registered environment.
  ASSERT_EQ(create(&first, DVCI_ENV_ECDV_MODE), OCI_SUCCESS);
  ASSERT_NE(g_sql_svc_ctx, nullptr);
  OCIEnv *env = nullptr;
  OCISvcCtx *svc = nullptr;
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(env, first);
  ASSERT_EQ(create(&second, DVCI_ENV_ECDV_MODE), OCI_SUCCESS);
  ASSERT_EQ(create(&plain), OCI_SUCCESS);
  DVCISQLEnvSvcCtxGet(&env, nullptr);
  // second replaced first as the registered environment, while the later plain environment did
  // not.
  EXPECT_EQ(env, second) << "the newest registered environment, not the newest environment";

  // A service context registered by a session begin, then freed.
  OCISvcCtx *ctx = nullptr;
  ASSERT_EQ(OCIHandleAlloc(second, (void **)&ctx, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
  DVCISQLEnvSvcCtxSetLast(second, ctx);
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(svc, ctx);
  ASSERT_EQ(OCIHandleFree(ctx, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  // Freeing the registered service context clears it from the record but keeps the environment
  // registered.
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(svc, nullptr);
  EXPECT_EQ(env, second);

  // Freed with the environment's walk.
  ASSERT_EQ(OCIHandleAlloc(second, (void **)&ctx, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
  DVCISQLEnvSvcCtxSetLast(second, ctx);
  // Freeing the environment frees its service context too, and both entries of the record must be
  // cleared.
  ASSERT_EQ(OCIHandleFree(second, OCI_HTYPE_ENV), OCI_SUCCESS);
  DVCISQLEnvSvcCtxGet(&env, &svc);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(svc, nullptr);

  // Freeing an environment that is not the registered one changes nothing.
  DVCISQLEnvSvcCtxSetEnv(first);
  // first was registered again just above, so freeing the unregistered plain environment must
  // leave the record unchanged.
  ASSERT_EQ(OCIHandleFree(plain, OCI_HTYPE_ENV), OCI_SUCCESS);
  DVCISQLEnvSvcCtxGet(&env, nullptr);
  EXPECT_EQ(env, first);
  free_all(first);
  DVCISQLEnvSvcCtxGet(&env, nullptr);
  EXPECT_EQ(env, nullptr);
}

TEST_F(EnvTest, FreeRefusesOtherHandlesAndFreedEnvironments)
{
  OCIEnv *env = nullptr;
  // Keeping freed blocks readable lets the second free at the end inspect a released record
  // instead of reading freed memory.
  alloc.keep_freed = true;  // the freed record stays readable
  ASSERT_EQ(create(&env), OCI_SUCCESS);
  OCIError *err = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
  // An error handle passed as an environment is refused and must not consume a library user.
  EXPECT_EQ(OCIHandleFree(err, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
  int users = dvoci::library_user_count();
  free_all(env);
  EXPECT_EQ(dvoci::library_user_count(), users - 1);
  EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
  EXPECT_EQ(dvoci::library_user_count(), users - 1) << "a second free gives nothing back";
}

// Reads every log file of dir and counts the lines that contain text.
int count_log_lines(const std::string &dir, const std::string &text)
{
  int n = 0;
  for (const auto &f : std::filesystem::directory_iterator(dir)) {
    std::string body = tnstest::read_file(f.path().string());
    // Advancing by text.size() after each match counts non-overlapping occurrences across all
    // files of dir.
    for (size_t pos = 0; (pos = body.find(text, pos)) != std::string::npos; pos += text.size())
      ++n;
  }
  return n;
}

TEST_F(EnvTest, TheEnvironmentVariablesAreLoggedOncePerProcessAlsoWhenCreationFails)
{
  // The threadsafe style runs the child in a newly started process, so the once-per-process
  // logging starts from scratch there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the log is set up there
  tnstest::TempDir logs;
  // The child exits with 0 only if the broken creation failed, the later creation and free
  // succeeded, and each variable line appears exactly once in the logs after both creations.
  EXPECT_EXIT(
      {
        setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
        setenv("DVCI_LOG_DIR", logs.path().c_str(), 1);
        setenv("NLS_LANG", "AMERICAN_AMERICA.AL32UTF8", 1);
        use_tns("BROKEN (DESCRIPTION = (ADDRESS = (HOST = h)))\n");
        OCIEnv *env = nullptr;
        bool failed = create(&env) != OCI_SUCCESS;
        setenv("DVCI_TNS_FILE", dir.file("none.ora").c_str(), 1);
        bool created = create(&env) == OCI_SUCCESS && OCIHandleFree(env, OCI_HTYPE_ENV) == 0;
        int nls = count_log_lines(logs.path().string(), "NLS_LANG is AMERICAN_AMERICA.AL32UTF8");
        int home = count_log_lines(logs.path().string(), "]:HOME is ");
        exit(failed && created && nls == 1 && home == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
