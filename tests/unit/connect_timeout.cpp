// A description's connect timeout (DVLB_CONNECT_TIMEOUT, or the standard
// CONNECT_TIMEOUT / TRANSPORT_CONNECT_TIMEOUT, with or without DVLB = ON)
// bounds the connect on every road: direct, load balanced (each attempt;
// the run is bounded by DVLB_RETRY_TIMEOUT), session pool, XA open.  The
// server is a listener that accepts and never answers; it lets go after
// 6 s, so a connect without its bound fails late instead of hanging the
// test.
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_tnsname.h"
#include "silent_listener.h"
#include "spool_get.h"
#include "tns_test_util.h"
#include "xa.h"

namespace {

const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }

// The connect timeout a description text gives.
long long timeout_of(const std::string &text)
{
  DVCITns tns;
  DVCITnsInit(&tns);
  int found = 0;
  EXPECT_EQ(DVCITnsBuild(&tns, text.c_str(), (ub4)text.size(), &found), 0) << text;
  EXPECT_EQ(found, 1) << text;
  long long t = found ? DVCIDescriptionConnectTimeout(tns.tns_service->description) : -1;
  DVCITnsClear(&tns);
  return t;
}

TEST(ConnectTimeout, DescriptionKeysGiveTheSmallestPositiveSeconds)
{
  struct Case {
    const char *keys;
    long long seconds;
  } cases[] = {
      {"", 0},
      {"(CONNECT_TIMEOUT=3)", 3},
      {"(TRANSPORT_CONNECT_TIMEOUT = 4)", 4},
      {"(DVLB_CONNECT_TIMEOUT=5)", 5},
      {"(transport_connect_timeout=1500ms)", 2},
      {"(CONNECT_TIMEOUT=1ms)", 1},
      {"(CONNECT_TIMEOUT=9)(TRANSPORT_CONNECT_TIMEOUT=2)(DVLB_CONNECT_TIMEOUT=7)", 2},
      {"(DVLB_CONNECT_TIMEOUT=2)(CONNECT_TIMEOUT=9)", 2},
      {"(CONNECT_TIMEOUT=0)(DVLB_CONNECT_TIMEOUT=6)", 6},
      {"(CONNECT_TIMEOUT=-4)", 0},
      {"(CONNECT_TIMEOUT=soon)", 0},  // passed over, as before it was read
      {"(CONNECT_TIMEOUT=3x)", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(timeout_of(std::string("(DESCRIPTION=") + c.keys +
                         "(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))(CONNECT_DATA=(SID=s)))"),
              c.seconds)
        << c.keys;
}

class SilentServer : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const std::string addr = "(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=" +
                             std::to_string(listener.port()) + "))(CONNECT_DATA=(SERVICE_NAME=db))";
    auto entry = [&](const char *name, const char *keys) {
      return std::string(name) + " = (DESCRIPTION=" + keys + addr + ")\n";
    };
    setenv("DVCI_TNS_FILE",
           dir.write("tnsnames.ora",
                     entry("CT", "(CONNECT_TIMEOUT=1)") +
                         entry("TCT", "(TRANSPORT_CONNECT_TIMEOUT=1)") +
                         entry("TCT_MS", "(TRANSPORT_CONNECT_TIMEOUT=800ms)") +
                         entry("DVLB_CT", "(DVLB_CONNECT_TIMEOUT=1)") +
                         entry("LB", "(DVLB=ON)(DVLB_RETRY_TIMEOUT=1500)(DVLB_CONNECT_TIMEOUT=1)") +
                         entry("LB_CT", "(DVLB=ON)(DVLB_RETRY_TIMEOUT=1500)(CONNECT_TIMEOUT=1)"))
               .c_str(),
           1);
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
  }
  void TearDown() override
  {
    OCIHandleFree(env, OCI_HTYPE_ENV);
    unsetenv("DVCI_TNS_FILE");
  }

  sword logon(const std::string &alias)
  {
    OCISvcCtx *svc = nullptr;
    return OCILogon(env, err, &svc, T("u"), 1, T("pw"), 2, T(alias), (ub4)alias.size());
  }

  tnstest::TempDir dir;
  dvtest::SilentListener listener;
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
};

TEST_F(SilentServer, EveryRoadGivesUpWithinTheDescriptionsTimeout)
{
  struct Case {
    const char *name;
    std::function<sword()> connect;
    sword failure;
    sb4 code;  // 0: an XA code, nothing recorded
  };
  std::string xa = "ORACLE_XA+Acc=P/u/pw+SqlNet=CT";
  const std::vector<Case> cases = {
      {"direct CONNECT_TIMEOUT", [&] { return logon("CT"); }, OCI_ERROR, 12170},
      {"direct TRANSPORT_CONNECT_TIMEOUT", [&] { return logon("TCT"); }, OCI_ERROR, 12170},
      {"direct TRANSPORT_CONNECT_TIMEOUT in ms", [&] { return logon("TCT_MS"); }, OCI_ERROR, 12170},
      {"direct DVLB_CONNECT_TIMEOUT without DVLB", [&] { return logon("DVLB_CT"); }, OCI_ERROR,
       12170},
      {"load balanced DVLB_CONNECT_TIMEOUT", [&] { return logon("LB"); }, OCI_ERROR, 12170},
      {"load balanced CONNECT_TIMEOUT", [&] { return logon("LB_CT"); }, OCI_ERROR, 12170},
      {"session pool", [&] { return dvtest::spool_get(env, err, "CT", "u", "pw"); }, OCI_ERROR,
       12170},
      {"XA open", [&] { return xaosw.xa_open_entry(&xa[0], 1, TMNOFLAGS); }, XAER_RMERR, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    err->err_code = 0;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.connect(), c.failure);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0)
                        .count();
    // One connect of 1 s; the load balancer tries its address again until
    // its run's deadline (DVLB_RETRY_TIMEOUT, 1.5 s here) has passed.
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3500);
    if (c.code != 0) {
      EXPECT_EQ(err->err_code, c.code) << err->err_message;
    }
  }
  EXPECT_GT(listener.accepted(), 0);
}

}  // namespace
