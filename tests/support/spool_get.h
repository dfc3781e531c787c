// One OCISessionGet through a session pool made for it: the pool is made
// on `link` with the given credentials (the get brings none, so it logs on
// with the pool's) and destroyed after the get, the get's error record
// kept.  Returns the get's status.
#ifndef DVCI_TESTS_SPOOL_GET_H
#define DVCI_TESTS_SPOOL_GET_H

#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_svc_handle.h"

namespace dvtest {

inline sword spool_get(OCIEnv *env, OCIError *err, const std::string &link,
                       const std::string &user, const std::string &password)
{
  auto t = [](const std::string &s) { return (OraText *)s.c_str(); };
  OCISPool *pool = nullptr;
  OraText *name = nullptr;
  ub4 name_len = 0;
  OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr);
  EXPECT_EQ(OCISessionPoolCreate(env, err, pool, &name, &name_len, t(link), (ub4)link.size(), 0, 2,
                                 1, t(user), (ub4)user.size(), t(password), (ub4)password.size(),
                                 OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  OCISvcCtx *svc = nullptr;
  sword rc = OCISessionGet(env, err, &svc, nullptr, name, name_len, nullptr, 0, nullptr, nullptr,
                           nullptr, OCI_SESSGET_SPOOL);
  const sb4 code = err->err_code;
  OCISessionPoolDestroy(pool, err, OCI_SPD_FORCE);
  err->err_code = code;
  return rc;
}

}  // namespace dvtest

#endif
