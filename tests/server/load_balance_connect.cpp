// The load balancer against the real server: a description with a refused
// loopback address and the live server connects to the live one and keeps
// the refused one in the environment's blacklist for the configured time;
// refused credentials and unreachable lists leave an error record.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error_text.h"
#include "core/oci_bind_handle.h"
#include "core/oci_env.h"
#include "core/oci_error_handle.h"
#include "core/oci_load_balance.h"
#include "refused_port.h"
#include "core/oci_server_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_tnsname.h"
#include "base/oci_utils.h"
#include "test_session.h"
#include "testdb.h"

namespace {

using dvtest::refused_port;

class LoadBalanceServer : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    // The service context's server attribute is set to srv, so begin() reaches whatever
    // description attach() later stores in srv.
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), 0);
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err), 0);
  }
  // Only the environment is freed; svc and srv were allocated from it.
  void TearDown() override { OCIHandleFree(env, OCI_HTYPE_ENV); }

  // Attaches the server handle to an inline description over these
  // addresses ("host:port"), tried in order.
  void attach(const std::vector<std::string> &addresses, const std::string &blacklist = "")
  {
    const auto &db = dvtest::TestDb::get();
    std::string text = "(DESCRIPTION=(DVLB=ON)(DVLB_CONNECT_TIMEOUT=5)" + blacklist +
                       "(ADDRESS_LIST=(DVLB_STRATEGY=ROTATION)";
    for (const auto &a : addresses) {
      auto colon = a.rfind(':');
      text += "(ADDRESS=(PROTOCOL=TCP)(HOST=" + a.substr(0, colon) + ")(PORT=" +
              a.substr(colon + 1) + "))";
    }
    text += ")(CONNECT_DATA=(SERVICE_NAME=" + db.db + ")))";
    // The descriptor comes from the environment's allocator and must be initialised before
    // DVCITnsBuildDes parses the text into it.
    srv->tns = static_cast<DVCITns *>(dvoci::env_alloc(env, sizeof(DVCITns)));
    ASSERT_NE(srv->tns, nullptr);
    DVCITnsInit(srv->tns);
    int found = 0;
    ASSERT_EQ(DVCITnsBuildDes(srv->tns, text.c_str(), (ub4)text.size(), &found), 0) << text;
    // Both the return of 0 and found == 1 are required; on failure the assert prints the text and
    // returns early.
    ASSERT_EQ(found, 1);
    // The flags are set only after the build succeeded, so a failed parse leaves them clear.
    srv->use_tns = 1;
    srv->use_dvlb = 1;
  }

  int begin(const std::string &password)
  {
    // A connection left by an earlier begin is closed first, so svc->mysql stays null after a
    // failed begin, as the failure tests check.
    if (svc->mysql) {
      mysql_close(svc->mysql);
      svc->mysql = nullptr;
    }
    return DVCISessionBeginWithLB(svc, err, dvtest::TestDb::get().user.c_str(), password.c_str(),
                                  "");
  }

  DVCIBlacklistMapValue *value(const std::string &key)
  {
    // Entries are keyed by the same "host:port" text given to attach; an address never recorded
    // gives null.
    HashMap_t *map = env->blacklist.blacklist_map;
    return static_cast<DVCIBlacklistMapValue *>(map->get(map, key.c_str()));
  }

  sb4 error(std::string *text)
  {
    *text = dvtest::error_text(err);
    // For example, refused credentials give 1017.
    return dvtest::error_code(err);
  }

  std::string live() const
  {
    const auto &db = dvtest::TestDb::get();
    return db.host + ":" + std::to_string(db.port);
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
};

TEST_F(LoadBalanceServer, ConnectsToTheLiveAddressAndBlacklistsTheRefusedOneForTheRemoveTimeout)
{
  const std::string dead = "127.0.0.1:" + std::to_string(refused_port());
  // The refused address is listed first, so rotation tries it before the live server; the 500 ms
  // sleep below is meant to outlast TIMEOUT=400.
  attach({dead, live()}, "(DVLB_BLACKLIST=(REMOVE_STRATEGY=(NAME=TIMEOUT)(TIMEOUT=400)))");

  ASSERT_EQ(begin(dvtest::TestDb::get().password), 0);
  ASSERT_NE(svc->mysql, nullptr);
  ASSERT_EQ(mysql_query(svc->mysql, "SELECT 1 FROM DUAL"), 0) << mysql_error(svc->mysql);
  mysql_free_result(mysql_store_result(svc->mysql));
  ASSERT_NE(value(dead), nullptr);
  EXPECT_EQ(value(dead)->state, LB_BLACK);
  // Kept to show that the second begin leaves the entry untouched while the third renews it.
  sb8 blacklisted_at = value(dead)->blacklist_time;
  // After a successful connect the live address checks as white.
  EXPECT_EQ(DVCIBlacklistCheckAddress(&env->blacklist, live().c_str()), LB_WHITE);

  // Within the remove timeout the dead address is not tried again.
  ASSERT_EQ(begin(dvtest::TestDb::get().password), 0);
  EXPECT_EQ(value(dead)->state, LB_BLACK);
  EXPECT_EQ(value(dead)->blacklist_time, blacklisted_at);

  // After it, it is offered again, fails again and is black from then on.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(begin(dvtest::TestDb::get().password), 0);
  EXPECT_EQ(value(dead)->state, LB_BLACK);
  EXPECT_GT(value(dead)->blacklist_time, blacklisted_at);
}

TEST_F(LoadBalanceServer, ABadPasswordStopsAtTheFirstAddressWith1017)
{
  const std::string dead = "127.0.0.1:" + std::to_string(refused_port());
  // Listing the live server first means the bad password is answered there; the empty entry for
  // the dead address shows the attempt stopped.
  attach({live(), dead});
  EXPECT_EQ(begin("not-the-password"), -1);
  EXPECT_EQ(svc->mysql, nullptr);
  std::string text;
  EXPECT_EQ(error(&text), 1017);
  EXPECT_EQ(text, std::string(dvci_ora_prefix()) + "-01017: invalid username/password; logon denied");
  EXPECT_EQ(value(dead), nullptr) << "no other address was tried";
}

TEST_F(LoadBalanceServer, WhenNothingAnswersTheLastConnectErrorIsRecorded)
{
  attach({"127.0.0.1:" + std::to_string(refused_port()),
          "127.0.0.1:" + std::to_string(refused_port())});
  EXPECT_EQ(begin(dvtest::TestDb::get().password), -1);
  EXPECT_EQ(svc->mysql, nullptr);
  std::string text;
  sb4 code = error(&text);
  // Either code is accepted because only the last refused connect's error is kept, and the client
  // may report the refusal as either.
  EXPECT_TRUE(code == 2002 || code == 2003) << code << " " << text;
  EXPECT_FALSE(text.empty());
}

}  // namespace
