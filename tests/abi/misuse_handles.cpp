// Misuse sweep of the handle, descriptor and error calls: each call given a
// NULL handle, a foreign block (type byte 0, as after a free, or a byte
// that is no type code) and a live handle of the wrong type returns its
// code and changes nothing.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_describe_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "values/oci_string.h"
#include "core/oci_pool_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_trans_handle.h"

namespace {

using Call = std::function<sword(void *)>;

// One call under test and the result it must give for each kind of bad argument; the sweep hands
// the call a single void pointer, and the row's lambda decides which argument that pointer fills.
// The zeroed block and the 0xEE block both have to answer on_foreign.
struct Row {
  const char *name;
  Call call;
  sword on_null;
  sword on_foreign;
  sword on_wrong;        // given the handle of the wrong type
  // A row sets this when the sweep's default wrong handle would be of the right type for its call,
  // as the OCIArrayDescriptorAlloc row does with the statement and the OCIStmtGetPieceInfo row
  // does with the environment.
  void *wrong = nullptr;  // that handle; the sweep's default when NULL
};

// Each test starts from a new environment with exactly three children: an error handle, a
// statement and a timestamp descriptor. check_intact relies on that count, so adding a handle to
// SetUp means changing the 3 there as well.
class Misuse : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // ASSERT_EQ stops the test on failure, so no later step runs against a null environment.
    ASSERT_EQ(dvoci::env_create_basic(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&stmt, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIDescriptorAlloc(env, (void **)&ts, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  }
  // Only the environment is freed here; the error handle, statement and descriptor are not freed
  // one by one.
  void TearDown() override { EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS); }

  // Calls each row four times, in turn with NULL, a zeroed block, a block of 0xEE bytes and a live
  // handle of the wrong type, then checks that nothing was written. Both blocks are the size of a
  // statement and aligned to 16, so a call that reads a handle header from them stays inside the
  // buffer.
  void sweep(const std::vector<Row> &rows, void *wrong)
  {
    alignas(16) unsigned char zero[sizeof(OCIStmt)];
    alignas(16) unsigned char junk[sizeof(OCIStmt)];
    for (const Row &r : rows) {
      SCOPED_TRACE(r.name);
      // Both blocks are refilled for every row, so a write by one row cannot be hidden or blamed
      // on the next.
      memset(zero, 0, sizeof zero);
      memset(junk, 0xEE, sizeof junk);
      EXPECT_EQ(r.call(nullptr), r.on_null) << "NULL";
      EXPECT_EQ(r.call(zero), r.on_foreign) << "type byte 0";
      EXPECT_EQ(r.call(junk), r.on_foreign) << "type byte 0xEE";
      // The row's own wrong handle takes precedence; otherwise the sweep's default is used.
      EXPECT_EQ(r.call(r.wrong ? r.wrong : wrong), r.on_wrong) << "wrong type";
      // Only the first byte is checked here; MisuseSession compares the whole block.
      EXPECT_EQ(zero[0], 0);
      EXPECT_EQ(junk[0], 0xEE);
      // Runs after every row, so a call that freed, retyped or added a child is caught at the row
      // that did it.
      check_intact();
    }
  }

  // Checks that the four fixture handles still carry their type codes and that the environment
  // still has exactly three children.
  void check_intact()
  {
    EXPECT_EQ(env->type, OCI_HTYPE_ENV);
    EXPECT_EQ(err->type, OCI_HTYPE_ERROR);
    EXPECT_EQ(stmt->type, OCI_HTYPE_STMT);
    EXPECT_EQ(ts->type, OCI_DTYPE_TIMESTAMP);
    size_t n = 0;
    // The child list is circular, with env->child as its head: the walk starts at head.next and
    // stops on returning to the head, so an empty list counts 0.
    for (list_entry *e = env->child.next; e != &env->child; e = e->next)
      n++;
    // 3 is the error handle, the statement and the timestamp descriptor from SetUp, so the
    // descriptor is counted as a child too.
    EXPECT_EQ(n, 3u) << "the environment's children changed";
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCIStmt *stmt = nullptr;
  OCIDateTime *ts = nullptr;
};

// Every typed free must return OCI_INVALID_HANDLE for NULL, for both foreign blocks and for a live
// object of the wrong type.
TEST_F(Misuse, FreesOfEveryType)
{
  using F = sword (*)(void *);
  // Pairs each free with its name so SCOPED_TRACE reports which free failed.
  struct {
    const char *name;
    F f;
  } frees[] = {
      {"OCIEnvHandleFree", OCIEnvHandleFree},
      {"OCIErrorHandleFree", OCIErrorHandleFree},
      {"OCISvcCtxHandleFree", OCISvcCtxHandleFree},
      {"OCIStmtHandleFree", OCIStmtHandleFree},
      {"OCIStmtHandleFreeInternal", OCIStmtHandleFreeInternal},
      {"OCIBindHandleFree", OCIBindHandleFree},
      {"OCIDefineHandleFree", OCIDefineHandleFree},
      {"OCIDescribeHandleFree", OCIDescribeHandleFree},
      {"OCIServerHandleFree", OCIServerHandleFree},
      {"OCISessionHandleFree", OCISessionHandleFree},
      {"OCIAuthInfoHandleFree", OCIAuthInfoHandleFree},
      {"OCITransHandleFree", OCITransHandleFree},
      {"OCICPoolHandleFree", OCICPoolHandleFree},
      {"OCISPoolHandleFree", OCISPoolHandleFree},
  };
  // All three columns expect OCI_INVALID_HANDLE for every typed free.
  std::vector<Row> rows;
  for (const auto &f : frees)
    rows.push_back({f.name, f.f, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE});
  // The timestamp descriptor is no handle of any of these types.
  sweep(rows, ts);
  // The generic free under every handle type.
  std::vector<Row> generic;
  // Each code is captured by value in its own lambda, so every row frees with its own type code.
  for (ub4 type : {1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 26u, 27u})
    generic.push_back({"OCIHandleFree", [type](void *h) { return OCIHandleFree(h, type); },
                       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE});
  // The live statement is the wrong handle here, so each listed type code must refuse it.
  sweep(generic, stmt);
}

// Every typed allocator must refuse a NULL parent, a foreign block and a freed handle without
// writing its out pointer.
TEST_F(Misuse, AllocatorsGivenBadParents)
{
  using A = sword (*)(const void *, void **, size_t, void **);
  struct {
    const char *name;
    A f;
    // The NULL answer differs between allocators: OCI_ERROR for most of them, OCI_INVALID_HANDLE
    // for OCIAuthInfoHandleAlloc.
    sword on_null;
  } allocs[] = {
      {"OCIErrorHandleAlloc", OCIErrorHandleAlloc, OCI_ERROR},
      {"OCISvcCtxHandleAlloc", OCISvcCtxHandleAlloc, OCI_ERROR},
      {"OCIStmtHandleAlloc", OCIStmtHandleAlloc, OCI_ERROR},
      {"OCIBindHandleAlloc", OCIBindHandleAlloc, OCI_ERROR},
      {"OCIDefineHandleAlloc", OCIDefineHandleAlloc, OCI_ERROR},
      {"OCIDescribeHandleAlloc", OCIDescribeHandleAlloc, OCI_ERROR},
      {"OCIServerHandleAlloc", OCIServerHandleAlloc, OCI_ERROR},
      {"OCISessionHandleAlloc", OCISessionHandleAlloc, OCI_ERROR},
      {"OCITransHandleAlloc", OCITransHandleAlloc, OCI_ERROR},
      {"OCICPoolHandleAlloc", OCICPoolHandleAlloc, OCI_ERROR},
      {"OCISPoolHandleAlloc", OCISPoolHandleAlloc, OCI_ERROR},
      {"OCIAuthInfoHandleAlloc", OCIAuthInfoHandleAlloc, OCI_INVALID_HANDLE},
  };
  std::vector<Row> rows;
  // Shared by every row through the lambda's reference capture, and checked once after the sweep.
  void *out = nullptr;
  for (const auto &a : allocs) {
    // The lambda captures the allocator pointer by value and out by reference.
    A f = a.f;
    // A parent is only ever used for its environment: a descriptor of the
    // environment would do, a freed or foreign block never.
    rows.push_back({a.name, [f, &out](void *p) { return f(p, &out, 0, nullptr); }, a.on_null,
                    OCI_INVALID_HANDLE, OCI_INVALID_HANDLE});
  }
  // "Wrong" here: a freed handle, kept readable.
  alignas(16) unsigned char freed[sizeof(OCIError)];
  // A byte copy of the live error handle, kept readable, so the block looks like a real handle in
  // every field except its type.
  memcpy(freed, err, sizeof freed);
  // The type byte set to 0, the state the sweep treats as freed. The write goes through the common
  // OCIHandle header of the copy.
  reinterpret_cast<OCIHandle *>(freed)->type = 0;
  // The freed copy is the default wrong handle for every allocator row.
  sweep(rows, freed);
  // Had any allocator accepted a bad parent, out would hold its new handle.
  EXPECT_EQ(out, nullptr);
}

// The generic allocators, descriptor calls, OCIParamGet and OCIErrorGet, each given bad arguments.
TEST_F(Misuse, GenericAndDescriptorCalls)
{
  // Output slots shared by the rows; both must still be null when the sweep ends.
  void *out = nullptr;
  void *arr[2] = {};
  // Most rows expect OCI_INVALID_HANDLE throughout. OCIArrayDescriptorAlloc expects OCI_ERROR in
  // all three cases and is given the statement as its wrong parent. OCIDescriptorFree answers
  // OCI_ERROR on NULL and OCI_INVALID_HANDLE otherwise.
  std::vector<Row> rows = {
      {"OCIHandleAlloc",
       [&](void *p) { return OCIHandleAlloc(p, &out, OCI_HTYPE_ERROR, 0, nullptr); },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIDescriptorAlloc",
       [&](void *p) { return OCIDescriptorAlloc(p, &out, OCI_DTYPE_LOB, 0, nullptr); },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIArrayDescriptorAlloc",
       [&](void *p) { return OCIArrayDescriptorAlloc(p, arr, OCI_DTYPE_DATE, 2, 0, nullptr); },
       OCI_ERROR, OCI_ERROR, OCI_ERROR, stmt},
      {"OCIDescriptorFree", [](void *d) { return OCIDescriptorFree(d, OCI_DTYPE_TIMESTAMP); },
       OCI_ERROR, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIArrayDescriptorFree",
       [](void *d) {
         // The swept pointer goes in a one-slot array; for NULL the array itself is NULL, so the
         // NULL case tests a missing array, not an empty slot.
         void *slots[1] = {d};
         return OCIArrayDescriptorFree(d ? slots : nullptr, OCI_DTYPE_TIMESTAMP);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIParamGet handle",
       [&](void *h) { return OCIParamGet(h, OCI_HTYPE_STMT, err, &out, 1); }, OCI_INVALID_HANDLE,
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIParamGet error handle",
       [&](void *e) {
         // Here the swept pointer takes the error handle's place, while the live statement stays
         // as the source.
         return OCIParamGet(stmt, OCI_HTYPE_STMT, static_cast<OCIError *>(e), &out, 1);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIErrorGet",
       [](void *h) {
         sb4 code;
         OraText buf[32];
         // Only the return code is compared; code and buf are just somewhere to write.
         return OCIErrorGet(h, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
  };
  // Allocators take any live handle as parent (its environment is used):
  // their wrong parent is a freed one.
  alignas(16) unsigned char freed[sizeof(OCIStmt)];
  // The freed statement is a byte copy of the live one with its type byte set to 0, as in
  // AllocatorsGivenBadParents.
  memcpy(freed, stmt, sizeof freed);
  reinterpret_cast<OCIHandle *>(freed)->type = 0;
  // Rows 0 and 1 must remain OCIHandleAlloc and OCIDescriptorAlloc: the environment is a valid
  // parent for them, so the freed copy replaces it as their wrong argument.
  rows[0].wrong = rows[1].wrong = freed;
  // Everything else: the environment is neither a statement, an error
  // handle nor a descriptor.
  sweep(rows, env);
  // OCIHandleAlloc and OCIDescriptorAlloc share out; neither may have written it.
  EXPECT_EQ(out, nullptr);
  // A single refused OCIArrayDescriptorAlloc must not fill even its first slot.
  EXPECT_EQ(arr[0], nullptr);
}

// The value, piece and collection calls check their handles themselves:
// each refuses a NULL, foreign or wrong handle with its own result and
// touches nothing.
TEST_F(Misuse, CallsThatCheckTheirOwnHandles)
{
  OCIString *str = nullptr;
  OCIRaw *raw = nullptr;
  // A zero-filled string value, used by the two size calls that read an existing string.
  OCIString value = {};
  ub4 n = 0;
  boolean flag = 0;
  void *hndl = nullptr;
  // alen is 4, the size of buf, for the piece-info row.
  ub4 type = 0, iter = 0, idx = 0, alen = 4;
  ub1 in_out = 0, piece = 0;
  char buf[4] = {};
  // OCIStringAssignText expects OCI_ERROR in every case. OCIStringSize and OCITypeTypeCode return
  // a size and a type code rather than a status, cast to sword and expected to be 0.
  std::vector<Row> rows = {
      {"OCIStringAssignText",
       [&](void *e) {
         return OCIStringAssignText(static_cast<OCIEnv *>(e), err, (const OraText *)"a", 1, &str);
       },
       OCI_ERROR, OCI_ERROR, OCI_ERROR},
      {"OCIStringResize",
       [&](void *e) { return OCIStringResize(static_cast<OCIEnv *>(e), err, 4, &str); },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIStringAllocSize",
       [&](void *e) { return OCIStringAllocSize(static_cast<OCIEnv *>(e), err, &value, &n); },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIStringSize",
       [&](void *e) { return (sword)OCIStringSize(static_cast<OCIEnv *>(e), &value); }, 0, 0, 0},
      {"OCIRawResize",
       [&](void *e) { return OCIRawResize(static_cast<OCIEnv *>(e), err, 4, &raw); },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCICollIsLocator",
       [&](void *e) { return OCICollIsLocator(static_cast<OCIEnv *>(e), err, nullptr, &flag); },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCICollGetElemArray",
       [&](void *e) {
         return OCICollGetElemArray(static_cast<OCIEnv *>(e), err, nullptr, 0, nullptr, nullptr,
                                    nullptr, nullptr);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIIterNext",
       [&](void *e) {
         return OCIIterNext(static_cast<OCIEnv *>(e), err, nullptr, nullptr, nullptr, &flag);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCIStmtGetPieceInfo",
       [&](void *s) {
         // The statement is the right type for this call, so the row takes the environment as its
         // wrong handle.
         return OCIStmtGetPieceInfo(static_cast<OCIStmt *>(s), err, &hndl, &type, &in_out, &iter,
                                    &idx, &piece);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, env},
      {"OCIStmtSetPieceInfo",
       [&](void *b) {
         // The handle type given is OCI_HTYPE_BIND and the fixture has no bind, so the default
         // statement is of the wrong type here.
         return OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, err, buf, &alen, OCI_ONE_PIECE, nullptr,
                                    nullptr);
       },
       OCI_INVALID_HANDLE, OCI_INVALID_HANDLE, OCI_INVALID_HANDLE},
      {"OCITypeTypeCode",
       [&](void *e) { return (sword)OCITypeTypeCode(static_cast<OCIEnv *>(e), err, nullptr); }, 0,
       0, 0},
  };
  // None of them is given an environment where it wants one, nor a bind.
  sweep(rows, stmt);
  // A call that accepted its handle would have set one of these outputs.
  EXPECT_EQ(str, nullptr);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(hndl, nullptr);
}

// The LOB, BFILE, object and message calls drivers link, each given a NULL,
// foreign or wrong parent handle: -2 (a message text: none), nothing
// touched.
TEST_F(Misuse, DriverLobObjectAndMessageCalls)
{
  // A null locator and null object pointers, so that each call can only answer on its handle
  // check.
  OCILobLocator *loc = nullptr;
  ub4 chunk = 0;
  ub2 csid = 0, len = 0;
  boolean flag = 0;
  void *ptr = nullptr;
  OCIMsg *msg = nullptr;
  OCIInd ind = 0;
  OraText text[8];
  // A single attribute name, "A", with length 1, for the get and set attribute rows.
  const oratext *names[] = {reinterpret_cast<const oratext *>("A")};
  const ub4 lengths[] = {1};
  // These lambdas only cast the swept pointer to the type each call expects; no check happens in
  // them.
  auto svc = [](void *h) { return static_cast<OCISvcCtx *>(h); };
  auto envp = [](void *h) { return static_cast<OCIEnv *>(h); };
  const sword bad = OCI_INVALID_HANDLE;
  std::vector<Row> rows = {
      {"OCILobGetChunkSize", [&](void *h) { return OCILobGetChunkSize(svc(h), err, loc, &chunk); },
       bad, bad, bad},
      {"OCILobLocatorAssign", [&](void *h) { return OCILobLocatorAssign(svc(h), err, loc, &loc); },
       bad, bad, bad},
      {"OCILobAssign", [&](void *h) { return OCILobAssign(envp(h), err, loc, &loc); }, bad, bad,
       bad},
      {"OCILobCharSetId", [&](void *h) { return OCILobCharSetId(envp(h), err, loc, &csid); }, bad,
       bad, bad},
      {"OCILobFlushBuffer", [&](void *h) { return OCILobFlushBuffer(svc(h), err, loc, 1); }, bad,
       bad, bad},
      {"OCILobFileOpen", [&](void *h) { return OCILobFileOpen(svc(h), err, loc, 1); }, bad, bad,
       bad},
      {"OCILobFileClose", [&](void *h) { return OCILobFileClose(svc(h), err, loc); }, bad, bad,
       bad},
      {"OCILobFileCloseAll", [&](void *h) { return OCILobFileCloseAll(svc(h), err); }, bad, bad,
       bad},
      {"OCILobFileIsOpen", [&](void *h) { return OCILobFileIsOpen(svc(h), err, loc, &flag); }, bad,
       bad, bad},
      {"OCILobFileExists", [&](void *h) { return OCILobFileExists(svc(h), err, loc, &flag); }, bad,
       bad, bad},
      {"OCILobFileGetName",
       [&](void *h) { return OCILobFileGetName(envp(h), err, loc, text, &len, text, &len); }, bad,
       bad, bad},
      {"OCILobFileSetName",
       [&](void *h) { return OCILobFileSetName(envp(h), err, &loc, text, 1, text, 1); }, bad, bad,
       bad},
      {"OCIObjectGetInd", [&](void *h) { return OCIObjectGetInd(envp(h), err, ptr, &ptr); }, bad,
       bad, bad},
      {"OCIObjectGetAttr",
       [&](void *h) {
         return OCIObjectGetAttr(envp(h), err, ptr, nullptr, nullptr, names, lengths, 1, nullptr,
                                 0, &ind, &ptr, &ptr, nullptr);
       },
       bad, bad, bad},
      {"OCIObjectSetAttr",
       [&](void *h) {
         return OCIObjectSetAttr(envp(h), err, ptr, nullptr, nullptr, names, lengths, 1, nullptr,
                                 0, OCI_IND_NULL, nullptr, nullptr);
       },
       bad, bad, bad},
      {"OCIObjectCopy",
       [&](void *h) {
         return OCIObjectCopy(envp(h), err, nullptr, ptr, nullptr, ptr, nullptr, nullptr,
                              OCI_DURATION_SESSION, 0);
       },
       bad, bad, bad},
      {"OCIObjectUnpin", [&](void *h) { return OCIObjectUnpin(envp(h), err, ptr); }, bad, bad,
       bad},
      {"OCIObjectGetTypeRef",
       [&](void *h) { return OCIObjectGetTypeRef(envp(h), err, ptr, nullptr); }, bad, bad, bad},
      {"OCIMessageOpen",
       [&](void *h) { return OCIMessageOpen(h, err, &msg, nullptr, nullptr, OCI_DURATION_SESSION); },
       bad, bad, bad},
      {"OCIMessageClose",
       [&](void *h) { return OCIMessageClose(h, err, static_cast<OCIMsg *>(h)); }, bad, bad, bad},
      {"OCIMessageGet",
       [&](void *h) {
         // OCIMessageGet returns a text pointer; the comparison turns it into 1 if text came back
         // and 0 if not, so the expected 0 means no text.
         return (sword)(OCIMessageGet(static_cast<OCIMsg *>(h), 1017, nullptr, 0) != nullptr);
       },
       0, 0, 0},
  };
  // The statement is the default wrong handle, since these calls take a service context, an
  // environment or a message handle.
  sweep(rows, stmt);
  EXPECT_EQ(loc, nullptr);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(msg, nullptr);
}

}  // namespace
