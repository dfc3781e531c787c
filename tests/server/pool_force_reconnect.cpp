// DVCI_SPOOL_FORCE_RECONNECT is read once per process, at the first take
// from a session pool: this program sets it before any pool is used.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_pool_handle.h"
#include "sessions/oci_spool.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

const OraText *T(const std::string &s)
{
  return reinterpret_cast<const OraText *>(s.c_str());
}

TEST(ForceReconnect, EveryReuseLogsOnAgain)
{
  // The overwrite flag of 1 replaces any value inherited from the shell, so the test sees "1"
  // however it was launched.
  setenv("DVCI_SPOOL_FORCE_RECONNECT", "1", 1);
  dvtest::no_tns_files();
  const auto &db = dvtest::TestDb::get();
  const std::string link = dvtest::test_server_link();
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISPool *pool = nullptr;
  ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&pool), OCI_HTYPE_SPOOL, 0, nullptr),
            OCI_SUCCESS);
  OraText *name = nullptr;
  ub4 name_len = 0;
  // Minimum 0, maximum 1 and increment 1: the pool holds at most one connection, so each of the
  // three rounds below must be handed that same pooled connection.
  ASSERT_EQ(OCISessionPoolCreate(env, err, pool, &name, &name_len, T(link), (ub4)link.size(), 0, 1,
                                 1, (OraText *)T(db.user), (ub4)db.user.size(),
                                 (OraText *)T(db.password), (ub4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  // The value taken from the environment is the one set above.
  EXPECT_EQ(dvoci::spool::force_reconnect(), 1);

  unsigned long last = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(OCISessionGet(env, err, &svc, nullptr, name, name_len, nullptr, 0, nullptr, nullptr,
                            nullptr, OCI_SESSGET_SPOOL),
              OCI_SUCCESS)
        << err->err_message;
    ASSERT_NE(svc->mysql, nullptr);
    // mysql_thread_id is the server's id for the connection's current logon, so a new id means a
    // fresh logon even on the same pooled record.
    unsigned long id = mysql_thread_id(svc->mysql);
    if (round > 0) {
      EXPECT_NE(id, last);  // the same pooled connection, logged on again
    }
    last = id;
    auto *rec = static_cast<DvOCISPoolSession *>(svc->session_ptr);
    // used_count grows by one per handout of the same record: 1 in round 0, 2 in round 1, 3 in
    // round 2, so each get reused it rather than opening another.
    EXPECT_EQ(rec->conn->used_count, static_cast<ub4>(round + 1));
    ASSERT_EQ(OCISessionRelease(svc, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  }
  // After three get/release pairs the single connection is back as the one free entry.
  EXPECT_EQ(pool->cur_free_num, 1u);
  EXPECT_EQ(OCISessionPoolDestroy(pool, err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
}

}  // namespace
