// Misuse sweep of the attach, session, logon and attribute calls: given a
// NULL handle, a foreign block (type byte 0 as after a free, or a byte that
// is no type code) or a live handle of the wrong type, each returns -2 and
// touches nothing.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "attributes/oci_attr.h"
#include "core/oci_bind_handle.h"
#include "core/oci_describe_handle.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_lob_handle.h"
#include "core/oci_param_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_trans_handle.h"

namespace {

using Call = std::function<sword(void *)>;

// Keeps live error, service, session and statement handles, so each row can sweep one argument
// while the others stay valid.
class MisuseSession : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(dvoci::env_create_basic(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&usr, OCI_HTYPE_SESSION, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&stmt, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
  }
  void TearDown() override { EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS); }

  // Each call with NULL, two foreign blocks and a statement handle.
  void sweep(const std::vector<std::pair<const char *, Call>> &rows)
  {
    // Statement-sized, aligned blocks that stand for a freed handle and for a foreign one.
    alignas(16) unsigned char zero[sizeof(OCIStmt)];
    alignas(16) unsigned char junk[sizeof(OCIStmt)];
    for (const auto &r : rows) {
      SCOPED_TRACE(r.first);
      memset(zero, 0, sizeof zero);
      memset(junk, 0xEE, sizeof junk);
      // Every call must give OCI_INVALID_HANDLE for all four arguments, with no per-row column;
      // the statement is the wrong type for each row in this file.
      EXPECT_EQ(r.second(nullptr), OCI_INVALID_HANDLE) << "NULL";
      EXPECT_EQ(r.second(zero), OCI_INVALID_HANDLE) << "type byte 0";
      EXPECT_EQ(r.second(junk), OCI_INVALID_HANDLE) << "type byte 0xEE";
      EXPECT_EQ(r.second(stmt), OCI_INVALID_HANDLE) << "a statement";
      // Static, so zero-filled once and never written: the reference image of the zeroed block.
      static unsigned char zero_ref[sizeof(OCIStmt)];
      static unsigned char junk_ref[sizeof(OCIStmt)];
      // The 0xEE reference is refilled on every row, so it always matches a clean junk block.
      memset(junk_ref, 0xEE, sizeof junk_ref);
      // The whole block is compared, so a write anywhere inside it is caught, not only at the type
      // byte.
      EXPECT_EQ(memcmp(zero, zero_ref, sizeof zero), 0) << "the zeroed block was written";
      EXPECT_EQ(memcmp(junk, junk_ref, sizeof junk), 0) << "the foreign block was written";
      EXPECT_EQ(stmt->type, OCI_HTYPE_STMT);
      // The live service context must not have gained a connection through any refused call.
      EXPECT_EQ(svc->mysql, nullptr);
    }
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCISession *usr = nullptr;
  OCIStmt *stmt = nullptr;
};

// Attach, session begin and end, logon and logoff, each with one handle argument swept while the
// rest stay live.
TEST_F(MisuseSession, ConnectionCalls)
{
  // Five bytes used whole as the connect string; its first byte alone, with length 1, serves as
  // user name and password.
  const OraText *name = (const OraText *)"h:1/s";
  OCISvcCtx *out = nullptr;
  sweep({
      {"OCIServerAttach", [&](void *h) { return OCIServerAttach((OCIServer *)h, err, name, 5, 0); }},
      {"OCIServerDetach", [&](void *h) { return OCIServerDetach((OCIServer *)h, err, 0); }},
      {"OCISessionBegin svc",
       [&](void *h) { return OCISessionBegin((OCISvcCtx *)h, err, usr, OCI_CRED_RDBMS, 0); }},
      {"OCISessionBegin usr",
       [&](void *h) { return OCISessionBegin(svc, err, (OCISession *)h, OCI_CRED_RDBMS, 0); }},
      {"OCISessionBegin err",
       [&](void *h) { return OCISessionBegin(svc, (OCIError *)h, usr, OCI_CRED_RDBMS, 0); }},
      {"OCISessionEnd svc", [&](void *h) { return OCISessionEnd((OCISvcCtx *)h, err, usr, 0); }},
      {"OCISessionEnd usr", [&](void *h) { return OCISessionEnd(svc, err, (OCISession *)h, 0); }},
      {"OCILogon env",
       [&](void *h) {
         return OCILogon((OCIEnv *)h, err, &out, name, 1, name, 1, name, 5);
       }},
      {"OCILogon err",
       [&](void *h) { return OCILogon(env, (OCIError *)h, &out, name, 1, name, 1, name, 5); }},
      {"OCILogon2 env",
       [&](void *h) { return OCILogon2((OCIEnv *)h, err, &out, name, 1, name, 1, name, 5, 0); }},
      {"OCILogoff svc", [&](void *h) { return OCILogoff((OCISvcCtx *)h, err); }},
  });
  // No refused logon may have set the service context out pointer.
  EXPECT_EQ(out, nullptr);
}

// Typed attribute setters and getters, each given a bad handle, and OCIAttrSet/OCIAttrGet given a
// bad error handle or a bad target.
TEST_F(MisuseSession, AttributeCalls)
{
  // A buffer large enough for any value these calls might write; the setters pass a length of 4.
  ub4 v[16] = {0};
  std::vector<std::pair<const char *, Call>> rows;
// Each macro adds one row that casts the swept pointer to the setter's or getter's handle type.
// Every row names OCI_ATTR_USERNAME, and each must refuse the handle all the same.
#define DVCI_SETTER(fn, T) \
  rows.push_back({#fn, [&](void *h) { return fn((T *)h, v, 4, OCI_ATTR_USERNAME, err); }})
#define DVCI_GETTER(fn, T) \
  rows.push_back({#fn, [&](void *h) { return fn((T *)h, v, nullptr, OCI_ATTR_USERNAME, err); }})
  DVCI_SETTER(OCISetSvcCtxAttr, OCISvcCtx);
  DVCI_SETTER(OCISetBindAttr, OCIBind);
  DVCI_SETTER(OCISetDescribeAttr, OCIDescribe);
  DVCI_SETTER(OCISetServerAttr, OCIServer);
  DVCI_SETTER(OCISetSessionAttr, OCISession);
  DVCI_SETTER(OCISetTransAttr, OCITrans);
  DVCI_SETTER(OCISetCPoolAttr, OCICPool);
  DVCI_SETTER(OCISetSPoolAttr, OCISPool);
  DVCI_SETTER(OCISetLobAttr, OCILobLocator);
  DVCI_SETTER(OCISetAuthInfoAttr, OCIAuthInfo);
  DVCI_GETTER(OCIGetEnvAttr, OCIEnv);
  DVCI_GETTER(OCIGetErrorAttr, OCIError);
  DVCI_GETTER(OCIGetSvcCtxAttr, OCISvcCtx);
  DVCI_GETTER(OCIGetBindAttr, OCIBind);
  DVCI_GETTER(OCIGetDescribeAttr, OCIDescribe);
  DVCI_GETTER(OCIGetServerAttr, OCIServer);
  DVCI_GETTER(OCIGetSessionAttr, OCISession);
  DVCI_GETTER(OCIGetCPoolAttr, OCICPool);
  DVCI_GETTER(OCIGetSPoolAttr, OCISPool);
  DVCI_GETTER(OCIGetParamAttr, OCIParam);
#undef DVCI_SETTER
#undef DVCI_GETTER
  // Here the swept pointer is the error handle, while the service context target stays live.
  rows.push_back({"OCIAttrSet err", [&](void *h) {
                    return OCIAttrSet(svc, OCI_HTYPE_SVCCTX, v, 4, OCI_ATTR_STMTCACHESIZE, (OCIError *)h);
                  }});
  rows.push_back({"OCIAttrGet err", [&](void *h) {
                    return OCIAttrGet(svc, OCI_HTYPE_SVCCTX, v, nullptr, OCI_ATTR_STMTCACHESIZE,
                                      (OCIError *)h);
                  }});
  // Here the swept pointer is the target, with a live error handle.
  rows.push_back({"OCIAttrSet target", [&](void *h) {
                    return OCIAttrSet(h, OCI_HTYPE_SESSION, v, 4, OCI_ATTR_USERNAME, err);
                  }});
  rows.push_back({"OCIAttrGet target", [&](void *h) {
                    return OCIAttrGet(h, OCI_HTYPE_SERVER, v, nullptr, OCI_ATTR_SEND_TIMEOUT, err);
                  }});
  sweep(rows);
}

}  // namespace
