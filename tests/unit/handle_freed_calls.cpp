// Calls made with a handle that was already freed are refused with -2
// (invalid handle) without reading the freed memory: the environment here
// uses the library's own allocator, so a freed record really goes back to
// the heap and ASan reports any read of it.  One case per handle family,
// plus a handle freed on one thread and used on another, and a foreign
// block that was never a handle.
#include <string.h>

#include <thread>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_handle.h"

namespace {

class FreedHandles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(OCIEnvCreate(&env_, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(&err_), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
  }
  void TearDown() override
  {
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  void *alloc(ub4 type)
  {
    void *h = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env_, &h, type, 0, nullptr), OCI_SUCCESS) << type;
    return h;
  }

  OCIEnv *env_ = nullptr;
  OCIError *err_ = nullptr;
};

// Every family: after the free, a second free and an allocation under the
// handle give -2; an attribute read fails (-2; -1 for the type that has
// no attributes to read, refused by type before the handle is looked at).
TEST_F(FreedHandles, EveryFamilyRefusesItsFreedHandles)
{
  const ub4 types[] = {OCI_HTYPE_STMT,    OCI_HTYPE_SVCCTX, OCI_HTYPE_ERROR,
                       OCI_HTYPE_SERVER,  OCI_HTYPE_SESSION, OCI_HTYPE_TRANS,
                       OCI_HTYPE_DESCRIBE, OCI_HTYPE_BIND,   OCI_HTYPE_DEFINE};
  for (ub4 type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    void *h = alloc(type);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dvoci::handle_type(h), type);
    ASSERT_EQ(OCIHandleFree(h, type), OCI_SUCCESS);
    EXPECT_FALSE(dvoci::handle_is(h, static_cast<ub1>(type)));
    EXPECT_EQ(dvoci::handle_type(h), 0);
    EXPECT_EQ(dvoci::env_of(h), nullptr);
    ub4 value = 0;
    sword rc = OCIAttrGet(h, type, &value, nullptr, OCI_ATTR_ENV, err_);
    if (type == OCI_HTYPE_TRANS)
      EXPECT_EQ(rc, OCI_ERROR);
    else
      EXPECT_EQ(rc, OCI_INVALID_HANDLE);
    EXPECT_EQ(OCIHandleFree(h, type), OCI_INVALID_HANDLE);
    void *child = nullptr;
    EXPECT_EQ(OCIHandleAlloc(h, &child, OCI_HTYPE_ERROR, 0, nullptr), OCI_INVALID_HANDLE);
  }
}

// The calls of the freed statement's own family and a freed error handle
// passed beside a live statement.
TEST_F(FreedHandles, StatementAndErrorCalls)
{
  auto *st = static_cast<OCIStmt *>(alloc(OCI_HTYPE_STMT));
  ASSERT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtFetch2(st, err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_INVALID_HANDLE);
  const OraText sql[] = "SELECT 1 FROM DUAL";
  EXPECT_EQ(OCIStmtPrepare(st, err_, sql, sizeof sql - 1, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_INVALID_HANDLE);

  auto *live = static_cast<OCIStmt *>(alloc(OCI_HTYPE_STMT));
  auto *e = static_cast<OCIError *>(alloc(OCI_HTYPE_ERROR));
  ASSERT_EQ(OCIHandleFree(e, OCI_HTYPE_ERROR), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtPrepare(live, e, sql, sizeof sql - 1, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIHandleFree(live, OCI_HTYPE_STMT), OCI_SUCCESS);
}

// An error handle a thread has just used and then freed, on this thread
// or another, is refused at once: by a call that locks its target with
// the check and by one that checks the error handle alone.
TEST_F(FreedHandles, ErrorHandleFreedAfterUse)
{
  auto *st = static_cast<OCIStmt *>(alloc(OCI_HTYPE_STMT));
  for (bool on_other_thread : {false, true}) {
    SCOPED_TRACE(on_other_thread ? "freed on another thread" : "freed here");
    auto *e = static_cast<OCIError *>(alloc(OCI_HTYPE_ERROR));
    ub2 stmt_type = 0;
    ub4 mode = 0;
    ASSERT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &stmt_type, nullptr, OCI_ATTR_STMT_TYPE, e),
              OCI_SUCCESS);
    ASSERT_EQ(OCIAttrGet(env_, OCI_HTYPE_ENV, &mode, nullptr, OCI_ATTR_ENV_CHARSET_ID, e),
              OCI_SUCCESS);
    if (on_other_thread)
      std::thread([&] { EXPECT_EQ(OCIHandleFree(e, OCI_HTYPE_ERROR), OCI_SUCCESS); }).join();
    else
      ASSERT_EQ(OCIHandleFree(e, OCI_HTYPE_ERROR), OCI_SUCCESS);
    EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &stmt_type, nullptr, OCI_ATTR_STMT_TYPE, e),
              OCI_INVALID_HANDLE);
    EXPECT_EQ(OCIAttrGet(env_, OCI_HTYPE_ENV, &mode, nullptr, OCI_ATTR_ENV_CHARSET_ID, e),
              OCI_INVALID_HANDLE);
  }
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
}

// A freed environment: its own calls and allocations under it give -2.
TEST_F(FreedHandles, FreedEnvironment)
{
  OCIEnv *env = nullptr;
  ASSERT_EQ(OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  EXPECT_FALSE(dvoci::handle_is(env, OCI_HTYPE_ENV));
  void *h = nullptr;
  EXPECT_EQ(OCIHandleAlloc(env, &h, OCI_HTYPE_ERROR, 0, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_INVALID_HANDLE);
}

// A statement freed on one thread: the other thread's next call gets -2.
TEST_F(FreedHandles, FreedOnAnotherThread)
{
  for (int round = 0; round < 50; ++round) {
    void *st = alloc(OCI_HTYPE_STMT);
    ASSERT_NE(st, nullptr);
    std::thread b([&] { EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS); });
    b.join();
    sword rc = -99;
    std::thread a([&] {
      rc = OCIStmtFetch2(static_cast<OCIStmt *>(st), err_, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    });
    a.join();
    EXPECT_EQ(rc, OCI_INVALID_HANDLE);
  }
}

// A block the library never made, even one whose first byte looks like a
// type code, is no handle.
TEST_F(FreedHandles, ForeignBlockIsNoHandle)
{
  alignas(16) unsigned char block[256];
  memset(block, 0, sizeof block);
  block[0] = OCI_HTYPE_STMT;
  EXPECT_FALSE(dvoci::handle_is(block, OCI_HTYPE_STMT));
  EXPECT_EQ(dvoci::env_of(block), nullptr);
  EXPECT_EQ(OCIHandleFree(block, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
}

}  // namespace
