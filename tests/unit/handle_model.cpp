// Handle allocation and freeing: every handle type, the environment's child
// list, children-first freeing, refused frees and the values a new handle
// starts with.  Leaks show up in the counting allocator and under LSan.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "handle_support.h"
#include "base/hashmap.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_describe_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error_handle.h"
#include "base/oci_malloc.h"
#include "core/oci_memory.h"
#include "core/oci_pool_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_tnsname.h"
#include "core/oci_trans_handle.h"

using handle_test::EnvFixture;

namespace {

// One handle type, paired with the record size the counting allocator must report for its first
// block.
struct TypeCase {
  const char *name;
  ub4 type;
  size_t size;
};

// Every type that OCIHandleAlloc is expected to create. EnvFree also uses this table to fill an
// environment.
const TypeCase kHandleTypes[] = {
    {"error", OCI_HTYPE_ERROR, sizeof(OCIError)},
    {"svcctx", OCI_HTYPE_SVCCTX, sizeof(OCISvcCtx)},
    {"stmt", OCI_HTYPE_STMT, sizeof(OCIStmt)},
    {"bind", OCI_HTYPE_BIND, sizeof(OCIBind)},
    {"define", OCI_HTYPE_DEFINE, sizeof(OCIDefine)},
    {"describe", OCI_HTYPE_DESCRIBE, sizeof(OCIDescribe)},
    {"server", OCI_HTYPE_SERVER, sizeof(OCIServer)},
    {"session", OCI_HTYPE_SESSION, sizeof(OCISession)},
    {"trans", OCI_HTYPE_TRANS, sizeof(OCITrans)},
    {"cpool", OCI_HTYPE_CPOOL, sizeof(OCICPool)},
    {"spool", OCI_HTYPE_SPOOL, sizeof(OCISPool)},
};

struct ModeCase {
  const char *name;
  ub4 mode;
};
const ModeCase kModes[] = {{"plain", OCI_DEFAULT}, {"threaded", OCI_THREADED}};

// Parameterised over every type crossed with both environment modes: 11 × 2 = 22 cases.
class EveryHandleType : public ::testing::TestWithParam<std::tuple<TypeCase, ModeCase>>
{};

TEST_P(EveryHandleType, AllocLinksNewestFirstAndFreeReturnsEverything)
{
  const TypeCase &tc = std::get<0>(GetParam());
  EnvFixture fx(std::get<1>(GetParam()).mode);
  // The live-block count before allocating. After both frees the count must come back to it
  // exactly.
  size_t before = fx.alloc.live.size();

  OCIHandle *first = fx.alloc_handle<OCIHandle>(tc.type);
  ASSERT_NE(first, nullptr);
  // fx.alloc.live maps each block to its size, so the handle's record must be exactly sizeof its
  // type.
  EXPECT_EQ(fx.alloc.live.at(first), tc.size);
  OCIHandle *second = fx.alloc_handle<OCIHandle>(tc.type);
  ASSERT_NE(second, nullptr);

  for (OCIHandle *h : {first, second}) {
    EXPECT_EQ(h->type, tc.type);
    EXPECT_EQ(h->p_env, fx.env);
    // Both list heads carry the owning handle's type, and a new handle has no children.
    EXPECT_EQ(h->brother.type, tc.type);
    EXPECT_EQ(h->child.type, tc.type);
    EXPECT_TRUE(le_empty(&h->child));
  }
  std::vector<OCIHandle *> kids = fx.children();
  ASSERT_EQ(kids.size(), 2u);
  // The environment's child list runs newest first, so second comes before first.
  EXPECT_EQ(kids[0], second);
  EXPECT_EQ(kids[1], first);

  EXPECT_EQ(OCIHandleFree(first, tc.type), OCI_SUCCESS);
  // Freeing a handle unlinks only that handle and leaves its sibling in place.
  EXPECT_EQ(fx.children(), std::vector<OCIHandle *>{second});
  EXPECT_EQ(OCIHandleFree(second, tc.type), OCI_SUCCESS);
  EXPECT_TRUE(le_empty(&fx.env->child));
  EXPECT_EQ(fx.alloc.live.size(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Handles, EveryHandleType, ::testing::Combine(::testing::ValuesIn(kHandleTypes), ::testing::ValuesIn(kModes)),
    [](const auto &info) {
      // Test names take the form "error_plain" or "stmt_threaded".
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(HandleAlloc, RefusesBadArguments)
{
  EnvFixture fx;
  unsigned char foreign[sizeof(OCIStmt)] = {};  // type byte 0
  // Before each case h points at itself, so any write to the result would show.
  void *h = &h;
  struct Case {
    const char *name;
    const void *parent;
    void **out;
    ub4 type;
    sword rc;
  } cases[] = {
      {"type 0", fx.env, &h, 0, OCI_INVALID_HANDLE},
      {"NULL parent", nullptr, &h, OCI_HTYPE_ERROR, OCI_INVALID_HANDLE},
      {"NULL result", fx.env, nullptr, OCI_HTYPE_ERROR, OCI_INVALID_HANDLE},
      {"foreign parent", foreign, &h, OCI_HTYPE_ERROR, OCI_INVALID_HANDLE},
      {"environment type", fx.env, &h, OCI_HTYPE_ENV, OCI_ERROR},
      {"type 11", fx.env, &h, 11, OCI_ERROR},
      {"type 28", fx.env, &h, 28, OCI_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    h = &h;
    EXPECT_EQ(OCIHandleAlloc(c.parent, c.out, c.type, 0, nullptr), c.rc);
    EXPECT_EQ(h, (void *)&h) << "result written";
  }
  // No refused call leaves anything linked under the environment.
  EXPECT_TRUE(le_empty(&fx.env->child));
}

TEST(HandleAlloc, AnyLiveHandleAsParentGivesItsEnvironment)
{
  EnvFixture fx(OCI_THREADED);
  auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  void *stmt = nullptr;
  // With an error handle as parent, the new statement still hangs under the environment, not under
  // the error handle.
  ASSERT_EQ(OCIHandleAlloc(err, &stmt, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
  EXPECT_EQ(static_cast<OCIHandle *>(stmt)->p_env, fx.env);
  EXPECT_EQ(fx.children().front(), stmt);
  EXPECT_TRUE(le_empty(&err->child));
}

TEST(HandleAlloc, ShortMemoryGivesMinusOneAndLeavesNothing)
{
  EnvFixture fx;
  for (ub4 type : {OCI_HTYPE_ERROR, OCI_HTYPE_STMT, OCI_HTYPE_SPOOL}) {
    SCOPED_TRACE(type);
    size_t before = fx.alloc.live.size();
    // With fail_after at 0 the allocation fails. Setting it back to -1 lifts the limit. The spool
    // type, which has sub-lists and maps, shows that a partly built record is undone with no block
    // left live.
    fx.alloc.fail_after = 0;
    void *h = nullptr;
    EXPECT_EQ(OCIHandleAlloc(fx.env, &h, type, 0, nullptr), OCI_ERROR);
    fx.alloc.fail_after = -1;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(fx.alloc.live.size(), before);
  }
  EXPECT_TRUE(le_empty(&fx.env->child));
}

TEST(HandleAlloc, StartValues)
{
  EnvFixture fx(OCI_THREADED);
  // The new statement copies the environment's threshold of 250 into stmt_time_threshold.
  fx.env->time_threshold = 250;

  auto *bind = fx.alloc_handle<OCIBind>(OCI_HTYPE_BIND);
  EXPECT_EQ(bind->charset_form, 1);
  EXPECT_EQ(bind->charset_id, 0) << "none set: the environment's is reported";
  EXPECT_EQ(bind->isComplex, 0);

  EXPECT_EQ(fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX)->cache_size, 20u);

  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  ASSERT_NE(stmt->bindmap, nullptr);
  EXPECT_EQ(stmt->bindmap->freeval, (FreeValFunc)le_free_list);
  // All four fetch positions start at -1.
  EXPECT_EQ(stmt->tmp_fetch_pos, -1);
  EXPECT_EQ(stmt->relative_fetch_pos, -1);
  EXPECT_EQ(stmt->prior_fetch_pos, -1);
  EXPECT_EQ(stmt->curr_fetch_pos, -1);
  EXPECT_TRUE(le_empty(&stmt->param_list));
  EXPECT_EQ(stmt->param_list.type, (uint32_t)OCI_DTYPE_PARAM);
  EXPECT_EQ(stmt->stmt_time_threshold, 250);

  auto *spool = fx.alloc_handle<OCISPool>(OCI_HTYPE_SPOOL);
  EXPECT_EQ(spool->con_wait_timeout_ms, 3000u);
  ASSERT_NE(spool->dvci_free_list, nullptr);
  ASSERT_NE(spool->dvci_active_list, nullptr);
  EXPECT_TRUE(le_empty(&spool->dvci_free_list->list));
  // The spool's free list is typed 0, while the statement's parameter list carries
  // OCI_DTYPE_PARAM.
  EXPECT_EQ(spool->dvci_free_list->list.type, 0u);
  ASSERT_NE(spool->idle_session_map, nullptr);

  auto *cpool = fx.alloc_handle<OCICPool>(OCI_HTYPE_CPOOL);
  // A connection pool starts with no free list but with both session maps.
  EXPECT_EQ(cpool->dvci_free_list, nullptr);
  ASSERT_NE(cpool->active_session_map, nullptr);
  ASSERT_NE(cpool->idle_session_map, nullptr);
}

TEST(HandleFree, RefusesWrongTypeAndLeavesTheHandleIntact)
{
  EnvFixture fx;
  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  for (int type : {OCI_HTYPE_SVCCTX, OCI_HTYPE_ERROR, OCI_HTYPE_ENV, OCI_HTYPE_BIND}) {
    SCOPED_TRACE(type);
    // Each wrong type, type 11, type 0, a null handle, or a descriptor type is refused, and the
    // statement stays typed and linked. Only the matching type frees it.
    EXPECT_EQ(OCIHandleFree(stmt, type), OCI_INVALID_HANDLE);
    EXPECT_EQ(stmt->type, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(OCIHandleFree(stmt, 11), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(stmt, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(nullptr, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  // A descriptor is not freed as a handle.
  EXPECT_EQ(OCIHandleFree(stmt, OCI_DTYPE_PARAM), OCI_INVALID_HANDLE);
  EXPECT_EQ(fx.children(), std::vector<OCIHandle *>{stmt});
  EXPECT_EQ(OCIHandleFree(stmt, OCI_HTYPE_STMT), OCI_SUCCESS);
}

TEST(HandleFree, FreedHandleIsRefusedByItsClearedTypeByte)
{
  EnvFixture fx;
  // With freed records kept readable, the test can see that a free clears the type byte to 0.
  // Every later call is then refused by that byte.
  fx.alloc.keep_freed = true;  // the freed records stay readable
  auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  ASSERT_EQ(OCIHandleFree(err, OCI_HTYPE_ERROR), OCI_SUCCESS);
  ASSERT_EQ(OCIHandleFree(stmt, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(err->type, 0);
  EXPECT_EQ(OCIHandleFree(err, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(stmt, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  void *h = nullptr;
  EXPECT_EQ(OCIHandleAlloc(stmt, &h, OCI_HTYPE_ERROR, 0, nullptr), OCI_INVALID_HANDLE);
  sb4 code = 0;
  EXPECT_EQ(OCIErrorGet(err, 1, nullptr, &code, nullptr, 0, OCI_HTYPE_ERROR), OCI_INVALID_HANDLE);
  void *parm = nullptr;
  auto *live_err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  // A freed statement as the parameter source and a freed error handle as the error argument are
  // both refused.
  EXPECT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, live_err, &parm, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIParamGet(live_err, OCI_HTYPE_ERROR, err, &parm, 0), OCI_INVALID_HANDLE);
}

TEST(HandleFree, PreparedThroughCacheIsRefusedByTheGenericFree)
{
  EnvFixture fx;
  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  // With is_prepare2 set, the generic free refuses the statement. Only OCIStmtHandleFreeInternal
  // releases it.
  stmt->is_prepare2 = 1;
  EXPECT_EQ(OCIHandleFree(stmt, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  EXPECT_EQ(stmt->type, OCI_HTYPE_STMT);
  EXPECT_EQ(OCIStmtHandleFreeInternal(stmt), OCI_SUCCESS);
}

// Makes h a batch record below parent, appended at the tail (row order).
void add_batch_record(OCIError *parent, OCIError *rec, ub4 row)
{
  // The record is unlinked from the environment first, so it sits on one list only, under the
  // parent. row_offset stores the row it stands for.
  dvoci::unlink_from_owner(rec);
  le_add_before(&parent->child, &rec->brother);
  rec->row_offset = row;
}

TEST(HandleFree, ChildrenGoFirst)
{
  EnvFixture fx(OCI_THREADED);
  auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  for (ub4 row = 0; row < 3; ++row)
    add_batch_record(err, fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR), row);
  auto *other = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  // The batch records hang under err, so the environment lists only err and other.
  EXPECT_EQ(fx.children().size(), 2u);
  size_t before = fx.alloc.live.size();
  EXPECT_EQ(OCIHandleFree(err, OCI_HTYPE_ERROR), OCI_SUCCESS);
  // Freeing err returns 4 blocks: its own record plus its 3 batch records.
  EXPECT_EQ(fx.alloc.live.size(), before - 4);
  EXPECT_EQ(fx.children(), std::vector<OCIHandle *>{other});
}

TEST(HandleFree, MembersAreReleased)
{
  EnvFixture fx(OCI_THREADED);
  // Texts made through the environment's allocator are counted by fx.alloc. Blocks from
  // dvci_malloc are not counted; LeakSanitizer checks those.
  auto env_text = [&](const char *s) {
    auto *p = static_cast<char *>(dvoci::env_alloc(fx.env, strlen(s) + 1));
    strcpy(p, s);
    return p;
  };

  auto *svc = fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
  svc->session_ptr = dvci_malloc(32, "test");
  svc->p_last_active_trans_id = static_cast<xid_t *>(dvci_malloc(140, "test"));
  svc->stmt_cache_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  svc->mysql = mysql_init(nullptr);

  auto *srv = fx.alloc_handle<OCIServer>(OCI_HTYPE_SERVER);
  srv->dblink = env_text("127.0.0.1:3306/db");
  srv->internal_name = env_text("in");
  srv->external_name = env_text("ex");
  srv->user_extra_info = env_text("info");
  srv->session_variable = env_text("a=1");
  srv->dblink_default = env_text("db");
  srv->tns = static_cast<dvci_tns *>(dvoci::env_alloc(fx.env, sizeof(dvci_tns)));
  ASSERT_EQ(DVCITnsInit(srv->tns), 0);

  auto *ses = fx.alloc_handle<OCISession>(OCI_HTYPE_SESSION);
  ses->username = env_text("scott");
  ses->password = env_text("tiger");
  ses->proxyuser = env_text("proxy");
  // The session owns one memory-list entry released through dvci_free, and one key-value entry.
  ASSERT_EQ(DVCIAddMemory(&ses->mem_list, dvci_malloc(8, "test"), dvci_free), 0);
  ASSERT_EQ(DVCISetKeyValue(&ses->map_kv, "k", 1, ses), 0);

  auto *trans = fx.alloc_handle<OCITrans>(OCI_HTYPE_TRANS);
  trans->trans_id = static_cast<xid_t *>(dvci_malloc(140, "test"));

  auto *bind = fx.alloc_handle<OCIBind>(OCI_HTYPE_BIND);
  bind->var_info.tmp_valuep = dvci_malloc(16, "test");
  bind->dynamic_info =
      static_cast<DVCIDynamicInfo *>(dvci_calloc(1, sizeof(DVCIDynamicInfo), "test"));
  bind->dynamic_info->sendbuf = dvci_malloc(8, "test");

  auto *def = fx.alloc_handle<OCIDefine>(OCI_HTYPE_DEFINE);
  def->var_info.tmp_valuep = dvci_malloc(16, "test");
  def->dynamic_info =
      static_cast<DVCIDynamicInfo *>(dvci_calloc(1, sizeof(DVCIDynamicInfo), "test"));
  def->dynamic_info->recvbuf = dvci_malloc(8, "test");

  auto *cpool = fx.alloc_handle<OCICPool>(OCI_HTYPE_CPOOL);
  cpool->username = static_cast<char *>(dvci_malloc(8, "test"));
  cpool->password = static_cast<char *>(dvci_malloc(8, "test"));
  memcpy(cpool->password, "secret7", 8);  // texts are stored terminated
  auto *spool = fx.alloc_handle<OCISPool>(OCI_HTYPE_SPOOL);
  spool->dblink = static_cast<char *>(dvci_malloc(8, "test"));

  size_t before = fx.alloc.live.size();
  const struct {
    void *h;
    ub4 type;
    size_t env_blocks;  // blocks from the environment's callbacks, record included
  } frees[] = {
      {svc, OCI_HTYPE_SVCCTX, 1}, {srv, OCI_HTYPE_SERVER, 8}, {ses, OCI_HTYPE_SESSION, 4},
      {trans, OCI_HTYPE_TRANS, 1}, {bind, OCI_HTYPE_BIND, 1},   {def, OCI_HTYPE_DEFINE, 1},
      {cpool, OCI_HTYPE_CPOOL, 1}, {spool, OCI_HTYPE_SPOOL, 1},
  };
  for (const auto &f : frees) {
    SCOPED_TRACE(f.type);
    EXPECT_EQ(OCIHandleFree(f.h, f.type), OCI_SUCCESS);
    before -= f.env_blocks;
    // After each free the live count drops by exactly that handle's env_blocks.
    EXPECT_EQ(fx.alloc.live.size(), before);
  }
  // Internal buffers are checked by LeakSanitizer at exit.
}

TEST(HandleFree, StatementFreesTheBindsDefinesAndParametersItOwns)
{
  EnvFixture fx(OCI_THREADED);
  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  size_t before = fx.alloc.live.size();
  for (ub4 pos : {0u, 7u, 65534u}) {
    auto *b = fx.alloc_handle<OCIBind>(OCI_HTYPE_BIND);
    // Each bind and define, at positions 0, 7 and 65534, leaves the environment's list so that
    // only the statement's maps hold it.
    dvoci::unlink_from_owner(b);  // taken over by the statement
    b->stmtp = stmt;
    b->var_info.tmp_valuep = dvci_malloc(8, "test");
    ASSERT_TRUE(stmt->binds.put(fx.env, pos, b));
    auto *d = fx.alloc_handle<OCIDefine>(OCI_HTYPE_DEFINE);
    dvoci::unlink_from_owner(d);
    ASSERT_TRUE(stmt->defines.put(fx.env, pos, d));
  }
  MYSQL_FIELD fields[2] = {};
  fields[0].name = const_cast<char *>("A");
  fields[1].name = const_cast<char *>("B");
  stmt->last_fields = fields;
  stmt->last_field_count = 2;
  auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  void *p1 = nullptr, *p2 = nullptr;
  ASSERT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, err, &p1, 1), OCI_SUCCESS);
  ASSERT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, err, &p2, 2), OCI_SUCCESS);
  // The two parameters are taken from the stack-held fields. last_fields is then cleared so the
  // free does not touch the test's array.
  stmt->last_fields = nullptr;  // the fields belong to the test
  stmt->sql_stmt = static_cast<OraText *>(dvoci::env_alloc(fx.env, 16));
  stmt->tmp_valuep = dvci_malloc(32, "test");

  EXPECT_EQ(OCIHandleFree(stmt, OCI_HTYPE_STMT), OCI_SUCCESS);
  // The count is taken after the statement was made. Its freed record is offset by err's record,
  // which is still live, so every bind, define, parameter and text must be gone.
  EXPECT_EQ(fx.alloc.live.size(), before) << "binds, defines, parameters, text and record";
  EXPECT_EQ(fx.children(), std::vector<OCIHandle *>{err});
}

TEST(HandleFree, AuthInfoIsAFullSessionRecord)
{
  EnvFixture fx;
  void *auth = nullptr;
  // Auth info is allocated as a whole OCISession of type SESSION with is_auth_info set. It can be
  // freed as a session or through OCIAuthInfoHandleFree, which refuses an error handle.
  ASSERT_EQ(OCIAuthInfoHandleAlloc(fx.env, &auth, 0, nullptr), OCI_SUCCESS);
  EXPECT_EQ(fx.alloc.live.at(auth), sizeof(OCISession));
  auto *a = static_cast<OCISession *>(auth);
  EXPECT_EQ(a->type, OCI_HTYPE_SESSION);
  EXPECT_TRUE(a->is_auth_info);
  a->username = static_cast<char *>(dvci_malloc(8, "username"));
  a->password = static_cast<char *>(dvci_malloc(8, "password"));
  memcpy(a->password, "secret7", 8);  // texts are stored terminated
  // The session free reads every session field and returns the texts to
  // the allocator they came from.
  EXPECT_EQ(OCIHandleFree(auth, OCI_HTYPE_SESSION), OCI_SUCCESS);

  ASSERT_EQ(OCIAuthInfoHandleAlloc(fx.env, &auth, 0, nullptr), OCI_SUCCESS);
  auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  EXPECT_EQ(OCIAuthInfoHandleFree(err), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIAuthInfoHandleFree(auth), OCI_SUCCESS);
  EXPECT_EQ(OCIAuthInfoHandleAlloc(nullptr, &auth, 0, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIAuthInfoHandleAlloc(fx.env, nullptr, 0, nullptr), OCI_INVALID_HANDLE);
}

TEST(EnvFree, FreesEverythingUnderIt)
{
  for (ub4 mode : {OCI_DEFAULT, OCI_THREADED}) {
    SCOPED_TRACE(mode);
    EnvFixture fx(mode);
    // Everything is left allocated: one handle of every type, a batch record, four single
    // descriptors, an array of four date descriptors, and a statement with a buffer.
    for (const TypeCase &tc : kHandleTypes)
      fx.alloc_handle<OCIHandle>(tc.type);
    auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    add_batch_record(err, fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR), 0);
    void *d = nullptr;
    for (ub4 dt : {OCI_DTYPE_LOB, OCI_DTYPE_TIMESTAMP, OCI_DTYPE_INTERVAL_DS, OCI_DTYPE_PARAM})
      ASSERT_EQ(OCIDescriptorAlloc(fx.env, &d, dt, 0, nullptr), OCI_SUCCESS);
    void *arr[4];
    ASSERT_EQ(OCIArrayDescriptorAlloc(fx.env, arr, OCI_DTYPE_DATE, 4, 0, nullptr), OCI_SUCCESS);
    auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
    stmt->tmp_valuep = dvci_malloc(8, "test");
    // The fixture's destructor frees the environment and checks that every
    // block came back.
  }
}

TEST(EnvFree, LeavesCachedStatementsToTheirCache)
{
  EnvFixture fx;
  auto *stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  // A statement in cache mode is skipped by the environment free.
  stmt->is_in_cache_mode = 1;
  // Held by a cache whose owner frees it after the environment walk.
  OCIEnv *env = fx.env;
  EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  fx.env = nullptr;
  // Only the statement's block is still live, and it is unlinked from the freed environment's
  // list.
  EXPECT_EQ(fx.alloc.live.size(), 1u);
  EXPECT_EQ(fx.alloc.live.count(stmt), 1u);
  EXPECT_TRUE(le_empty(&stmt->brother));
  // The statement outlived its environment: release it by hand.
  stmt->bindmap->clear(stmt->bindmap);
  fx.alloc.live.erase(stmt);
  free(stmt);
}

TEST(Threads, ConcurrentAllocAndFreeUnderOneEnvironment)
{
  EnvFixture fx(OCI_THREADED);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        void *h = nullptr, *d = nullptr;
        // Four threads each run 200 rounds of allocating and freeing an error handle and a
        // timestamp descriptor. Any failing step counts, and at the end the environment must have
        // no children left.
        if (OCIHandleAlloc(fx.env, &h, OCI_HTYPE_ERROR, 0, nullptr) != OCI_SUCCESS ||
            OCIDescriptorAlloc(fx.env, &d, OCI_DTYPE_TIMESTAMP, 0, nullptr) != OCI_SUCCESS ||
            OCIHandleFree(h, OCI_HTYPE_ERROR) != OCI_SUCCESS ||
            OCIDescriptorFree(d, OCI_DTYPE_TIMESTAMP) != OCI_SUCCESS)
          failures++;
      }
    });
  }
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(le_empty(&fx.env->child));
}

}  // namespace
