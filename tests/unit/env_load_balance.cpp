// The load balancer over a fake connector and clock: the address and group
// strategies, the blacklist states, the attempt budget and the deadline,
// and the error left on the error handle.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "error_text.h"
#include "core/oci_bind_handle.h"
#include "core/oci_env.h"
#include "core/oci_error_handle.h"
#include "core/oci_load_balance.h"
#include "core/oci_server_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_tnsname.h"
#include "test_session.h"

namespace {

// Outcome of a connect to one "host:port"; anything not listed is refused.
enum Outcome { kRefused, kOk, kDenied };

// Stands in for the network and the clock: it records each attempted "host:port" and database name
// in call order, answers from the outcomes map, and returns a clock reading that grows by step on
// every call; hooks() hands both functions to the balancer with this object as their context.
struct Fake {
  std::map<std::string, Outcome> outcomes;
  std::vector<std::string> attempts;  // "host:port" in order
  std::vector<std::string> dbs;
  // Microseconds; the clock adds step before it returns, so the first reading is 1001000 and no
  // two readings are ever equal.
  sb8 now = 1000000;
  sb8 step = 1000;  // each clock reading moves on by this (us)

  // Builds the same "host:port" key that outcomes and the blacklist use, logs it, and clears the
  // result before deciding; kOk returns 0 with a live record, while denied gives 1045 and refused
  // gives 2003, both returning 1. The access_denied case expects 1017 on the error handle, not
  // 1045.
  static int connect(void *ctx, const DVCILBConnectRequest *req, DVCILBConnectResult *res)
  {
    auto *f = static_cast<Fake *>(ctx);
    std::string key = std::string(req->host) + ":" + std::to_string(req->port);
    f->attempts.push_back(key);
    f->dbs.push_back(req->db);
    res->mysql = nullptr;
    res->errnum = 0;
    res->errtext[0] = '\0';
    auto it = f->outcomes.find(key);
    Outcome o = it == f->outcomes.end() ? kRefused : it->second;
    if (o == kOk) {
      res->mysql = mysql_init(nullptr);  // a real, unconnected record: closed with the context
      return 0;
    }
    res->errnum = o == kDenied ? 1045 : 2003;
    snprintf(res->errtext, sizeof res->errtext, "%s",
             o == kDenied ? "Access denied for user" : "Can't connect to server");
    return 1;
  }
  static sb8 clock(void *ctx)
  {
    auto *f = static_cast<Fake *>(ctx);
    // Pre-increment: tests jump time by adding to now, and each reading the balancer takes still
    // moves it on by step.
    return f->now += f->step;
  }
  DVCILBHooks hooks() { return {connect, clock, this}; }
};

// One address text for an inline description.
std::string addr(const std::string &host, const std::string &port, int weight = 1)
{
  return "(ADDRESS=(PROTOCOL=TCP)(HOST=" + host + ")(PORT=" + port + ")(WEIGHT=" +
         std::to_string(weight) + "))";
}

std::string list(const std::string &strategy, const std::string &addresses)
{
  return "(ADDRESS_LIST=(DVLB_STRATEGY=" + strategy + ")" + addresses + ")";
}

class LoadBalance : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
    DVCITnsInit(&tns);
  }
  void TearDown() override
  {
    DVCITnsClear(&tns);
    OCIHandleFree(env, OCI_HTYPE_ENV);
  }

  // Parses "(DESCRIPTION=(DVLB=ON)<extra><lists>(CONNECT_DATA=...))".
  DVCIDescription *describe(const std::string &lists, const std::string &extra = "",
                            const std::string &connect_data = "(SERVICE_NAME=svc)")
  {
    // Clears and re-inits first, so each call parses into an empty entry; the returned pointer
    // lives inside tns and is only valid until the next describe or TearDown.
    DVCITnsClear(&tns);
    DVCITnsInit(&tns);
    std::string text = "(DESCRIPTION=(DVLB=ON)" + extra + lists + "(CONNECT_DATA=" +
                       connect_data + "))";
    int found = 0;
    // EXPECT rather than ASSERT so the helper can still return a value; on a failed parse it
    // returns nullptr and the callers assert on that.
    EXPECT_EQ(DVCITnsBuildDes(&tns, text.c_str(), (ub4)text.size(), &found), 0) << text;
    EXPECT_EQ(found, 1) << text;
    return found ? tns.tns_service->description : nullptr;
  }

  // New hooks on each call, but the blacklist is the environment's, so black and grey states carry
  // over between runs in one test, and the state test depends on this.
  int run(DVCIDescription *d, const char *user = "scott")
  {
    DVCILBHooks h = fake.hooks();
    return DVCILoadBalanceRun(svc, err, d, &env->blacklist, user, "tiger", "", &h);
  }

  DVCIAddressState state(const std::string &key)
  {
    // The key has the same "host:port" form that Fake::connect records.
    return DVCIBlacklistCheckAddress(&env->blacklist, key.c_str());
  }

  sb4 error_code(std::string *text = nullptr)
  {
    if (text)
      *text = dvtest::error_text(err);
    return dvtest::error_code(err);
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  DVCITns tns{};
  Fake fake;
};

using Keys = std::vector<std::string>;

struct RunCase {
  const char *name;
  std::string lists;
  std::string extra;  // description items before the lists
  std::map<std::string, Outcome> outcomes;
  int rc;
  Keys attempts;  // exact order; empty: only the count below is checked
  size_t attempt_count;
  // Checked only when rc is not 0; success is instead checked by svc->mysql being set.
  sb4 error;  // recorded on failure
};

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class Strategies : public LoadBalance, public ::testing::WithParamInterface<RunCase>
{};

TEST_P(Strategies, AttemptsInOrder)
{
  const RunCase &c = GetParam();
  fake.outcomes = c.outcomes;
  DVCIDescription *d = describe(c.lists, c.extra);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(run(d), c.rc);
  if (!c.attempts.empty())
    EXPECT_EQ(fake.attempts, c.attempts);
  else
    EXPECT_EQ(fake.attempts.size(), c.attempt_count);
  // A success must leave the Fake's record on the service context; a failure must leave none.
  if (c.rc == 0) {
    EXPECT_NE(svc->mysql, nullptr);
  } else {
    EXPECT_EQ(svc->mysql, nullptr);
    EXPECT_EQ(error_code(), c.error);
  }
}

const std::string kABC = addr("a", "1") + addr("b", "2") + addr("c", "3");
// A remove timeout far beyond the run: black stays black.
const std::string kLongRemove = "(DVLB_BLACKLIST=(REMOVE_STRATEGY=(NAME=TIMEOUT)(TIMEOUT=600000)))";

// In retry_all_downs_one, b:2 would succeed, yet with DVLB_RETRY_ALL_DOWNS=1 only a:1 is tried. In
// weights_summing_to_zero, every address would connect, so only the count of one attempt is fixed,
// not which address is chosen.
INSTANTIATE_TEST_SUITE_P(
    Cases, Strategies,
    ::testing::Values(
        // Each address once in ring order; then every address once more
        // ignoring the blacklist; then the call fails with the last error.
        RunCase{"rotation_all_refused", list("ROTATION", kABC), kLongRemove, {}, -1,
                Keys{"a:1", "b:2", "c:3", "a:1", "b:2", "c:3"}, 0, 2003},
        RunCase{"rotation_second_connects", list("ROTATION", kABC), kLongRemove,
                {{"b:2", kOk}}, 0, Keys{"a:1", "b:2"}, 0, 0},
        RunCase{"second_list_after_first_is_black",
                list("ROTATION", addr("a", "1")) + list("ROTATION", addr("b", "2")), kLongRemove,
                {{"b:2", kOk}}, 0, Keys{"a:1", "b:2"}, 0, 0},
        // A bad port fails that address only, without a connect.
        RunCase{"bad_port_is_skipped", list("ROTATION", addr("a", "x1") + addr("b", "2")),
                kLongRemove, {{"b:2", kOk}}, 0, Keys{"b:2"}, 0, 0},
        RunCase{"port_out_of_range_is_skipped",
                list("ROTATION", addr("a", "70000") + addr("b", "0") + addr("c", "3")), kLongRemove,
                {{"c:3", kOk}}, 0, Keys{"c:3"}, 0, 0},
        RunCase{"access_denied_stops_at_once", list("ROTATION", kABC), kLongRemove,
                {{"a:1", kDenied}, {"b:2", kOk}}, -1, Keys{"a:1"}, 0, 1017},
        RunCase{"retry_all_downs_one", list("ROTATION", kABC),
                kLongRemove + "(DVLB_RETRY_ALL_DOWNS=1)", {{"b:2", kOk}}, -1, Keys{"a:1"}, 0, 2003},
        // 1 ms per clock reading against a 5 ms deadline.
        RunCase{"deadline", list("ROTATION", kABC), kLongRemove + "(DVLB_RETRY_TIMEOUT=5)", {},
                -1, Keys{}, 2, 2003},
        RunCase{"weights_summing_to_zero",
                list("SERVERAFFINITY", addr("a", "1", 0) + addr("b", "2", 0) + addr("c", "3", -4)),
                kLongRemove, {{"a:1", kOk}, {"b:2", kOk}, {"c:3", kOk}}, 0, Keys{}, 1, 0},
        // Under the normal strategy one failure makes the address black:
        // one attempt, then one more ignoring the blacklist.
        RunCase{"normal_one_failure_blacklists", list("ROTATION", addr("a", "1")), kLongRemove,
                {}, -1, Keys{"a:1", "a:1"}, 0, 2003},
        // Under the retry-duration strategy it stays white until its third
        // failure within the duration.
        RunCase{"retry_duration_three_failures", list("ROTATION", addr("a", "1")),
                "(DVLB_BLACKLIST=(REMOVE_STRATEGY=(NAME=TIMEOUT)(TIMEOUT=600000))"
                "(APPEND_STRATEGY=(NAME=RETRYDURATION)(RETRY_TIMES=3)(DURATION=1000)))",
                {}, -1, Keys{"a:1", "a:1", "a:1", "a:1"}, 0, 2003}),
    [](const auto &info) { return std::string(info.param.name); });

// Each round rebuilds the environment by hand so that blacklist entries from earlier rounds cannot
// shorten the walk. With c:3 as the only working address, whatever order the start clock value
// leads to must end at c:3 and repeat no address.
TEST_F(LoadBalance, RandomTriesEachRefusedAddressAtMostOnce)
{
  for (sb8 seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
    DVCITnsClear(&tns);
    OCIHandleFree(env, OCI_HTYPE_ENV);
    SetUp();  // a fresh blacklist
    fake = Fake();
    // 7919 only spreads the start readings apart; round 3, for example, starts at 23757.
    fake.now = seed * 7919;
    fake.outcomes = {{"c:3", kOk}};
    ASSERT_EQ(run(describe(list("RANDOM", kABC), kLongRemove)), 0);
    ASSERT_FALSE(fake.attempts.empty());
    EXPECT_EQ(fake.attempts.back(), "c:3");
    std::map<std::string, int> seen;
    for (const auto &k : fake.attempts)
      EXPECT_EQ(++seen[k], 1) << k << " tried twice (seed " << seed << ")";
  }
}

TEST_F(LoadBalance, ARefusedAddressIsBlackUntilTheRemoveTimeoutThenGrey)
{
  // Default blacklist settings: NORMAL append, 50 ms remove timeout.
  fake.outcomes = {{"b:2", kOk}};
  DVCIDescription *d = describe(list("ROTATION", addr("a", "1") + addr("b", "2")));
  ASSERT_EQ(run(d), 0);
  EXPECT_EQ(state("a:1"), LB_BLACK);
  EXPECT_EQ(state("b:2"), LB_WHITE);

  // A second begin within 50 ms skips the black address.
  fake.attempts.clear();
  ASSERT_EQ(run(d), 0);
  EXPECT_EQ(fake.attempts, Keys{"b:2"});

  // After 50 ms the remove step offers it again, grey; failing once more
  // makes it black at once.
  fake.now += 60000;
  fake.attempts.clear();
  ASSERT_EQ(run(d), 0);
  EXPECT_EQ(fake.attempts, (Keys{"a:1", "b:2"}));
  EXPECT_EQ(state("a:1"), LB_BLACK);

  // A successful connect turns it white again.
  fake.now += 60000;
  fake.outcomes["a:1"] = kOk;
  fake.attempts.clear();
  ASSERT_EQ(run(d), 0);
  EXPECT_EQ(fake.attempts, Keys{"a:1"});
  EXPECT_EQ(state("a:1"), LB_WHITE);
}

TEST_F(LoadBalance, RetryDurationCountsOnlyFailuresWithinTheDuration)
{
  // No remove strategy is set here; the test drives the blacklist directly with explicit times in
  // microseconds instead of going through the clock.
  DVCIDescription *d = describe(list("ROTATION", addr("a", "1")),
                                "(DVLB_BLACKLIST=(APPEND_STRATEGY=(NAME=RETRYDURATION)"
                                "(RETRY_TIMES=3)(DURATION=1000)))");
  DVCILoadBalance lb;
  ASSERT_EQ(DVCILoadBalanceInit(&lb, d, &env->blacklist), 0);
  DVCIAddress *a = d->address_list->address;
  const sb8 ms = 1000;
  // DURATION=1000 is a one-second window. Traced: at 1500 ms the window holds 400 and 1500; at
  // 1600 only 1500 and 1600 (400 is 1200 ms back); at 1700 it holds 1500, 1600 and 1700, which
  // reaches RETRY_TIMES=3.
  ASSERT_EQ(DVCIBlacklistAddAddress(&lb, a, 0 * ms), 0);
  ASSERT_EQ(DVCIBlacklistAddAddress(&lb, a, 400 * ms), 0);
  EXPECT_EQ(state("a:1"), LB_WHITE);
  ASSERT_EQ(DVCIBlacklistAddAddress(&lb, a, 1500 * ms), 0);
  EXPECT_EQ(state("a:1"), LB_WHITE) << "the failure at 0 ms no longer counts";
  ASSERT_EQ(DVCIBlacklistAddAddress(&lb, a, 1600 * ms), 0);
  EXPECT_EQ(state("a:1"), LB_WHITE) << "400 ms is out of the window too";
  ASSERT_EQ(DVCIBlacklistAddAddress(&lb, a, 1700 * ms), 0);
  EXPECT_EQ(state("a:1"), LB_BLACK) << "three failures within one second";
  DVCILoadBalanceClear(&lb);
}

TEST_F(LoadBalance, RotationRestartsAtTheFirstAddressAndReportsNoneWhenAllAreBlack)
{
  DVCIDescription *d = describe(list("ROTATION", kABC));
  DVCILoadBalance lb;
  ASSERT_EQ(DVCILoadBalanceInit(&lb, d, &env->blacklist), 0);
  DVCIAddressList *l = d->address_list;
  // Starts with no address found; each rotation call moves on from p.address, so the fourth pick
  // wraps from c back to a.
  DVCIStrategyParams p = {0, nullptr};
  std::vector<std::string> picked;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(DVCIRotationStrategy(&lb, l, &p), 0);
    ASSERT_TRUE(p.find_address);
    picked.push_back(std::string(p.address->host, p.address->host_len));
  }
  EXPECT_EQ(picked, (Keys{"a", "b", "c", "a"}));
  // b black: a walk from a passes over it.
  DVCIBlacklistAddAddress(&lb, le_owner(l->address->le.next, DVCIAddress, le), 0);
  ASSERT_EQ(DVCIRotationStrategy(&lb, l, &p), 0);
  EXPECT_EQ(std::string(p.address->host, p.address->host_len), "c");
  // All black: a walk from the first address finds none.
  DVCIBlacklistAddAddress(&lb, l->address, 0);
  // p.address is c here, the last pick, so a, b and c are now all black.
  DVCIBlacklistAddAddress(&lb, p.address, 0);
  ASSERT_EQ(DVCIRotationStrategy(&lb, l, &p), 0);
  EXPECT_FALSE(p.find_address);
  DVCILoadBalanceClear(&lb);
}

TEST_F(LoadBalance, WeightsOneAndThreePickTheSecondAboutThreeTimesAsOften)
{
  DVCIDescription *d = describe(list("SERVERAFFINITY", addr("a", "1", 1) + addr("b", "2", 3)));
  DVCILoadBalance lb;
  ASSERT_EQ(DVCILoadBalanceInit(&lb, d, &env->blacklist), 0);
  // A fixed random_state makes the 8000 draws repeatable. Weights 1 and 3 give an expected ratio
  // of 3, and the test accepts 2.6 to 3.4.
  lb.random_state = 12345;
  int count[2] = {0, 0};
  for (int i = 0; i < 8000; ++i) {
    DVCIStrategyParams p = {0, nullptr};
    ASSERT_EQ(DVCIServerAffinityStrategy(&lb, d->address_list, &p), 0);
    ASSERT_TRUE(p.find_address);
    // The index is 1 for host "b" and 0 for host "a".
    count[p.address->host[0] == 'b']++;
  }
  double ratio = (double)count[1] / count[0];
  EXPECT_GT(ratio, 2.6);
  EXPECT_LT(ratio, 3.4);
  DVCILoadBalanceClear(&lb);
}

TEST_F(LoadBalance, TheServiceNameIsTheDatabaseUnlessUseDefaultSid)
{
  fake.outcomes = {{"a:1", kOk}};
  ASSERT_EQ(run(describe(list("ROTATION", addr("a", "1")))), 0);
  ASSERT_EQ(run(describe(list("ROTATION", addr("a", "1")), "",
                         "(SERVICE_NAME=svc)(USE_DEFAULT_SID=1)")),
            0);
  // Fake::connect records req->db on every attempt: the first run passes the service name, the
  // second with USE_DEFAULT_SID=1 passes an empty string.
  EXPECT_EQ(fake.dbs, (Keys{"svc", ""}));
}

TEST_F(LoadBalance, TheApplicationsRandomSequenceIsNotDisturbed)
{
  // Records the first three values after srand(42), reseeds, and then runs a RANDOM balance
  // between the first and second draws; matching values mean the run neither draws from nor
  // reseeds the C library generator.
  srand(42);
  int expected[3] = {rand(), rand(), rand()};
  srand(42);
  int got[3];
  got[0] = rand();
  fake.outcomes = {{"c:3", kOk}};
  ASSERT_EQ(run(describe(list("RANDOM", kABC))), 0);
  got[1] = rand();
  got[2] = rand();
  EXPECT_EQ(std::vector<int>(got, got + 3), std::vector<int>(expected, expected + 3));
}

TEST_F(LoadBalance, SessionBeginNeedsALoadBalancedTnsEntry)
{
  OCIServer *srv = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), 0);
  // -2 is returned both without a server and with a null error handle. Once both are present, the
  // missing TNS entry gives -1 with code 602 on the error handle.
  EXPECT_EQ(DVCISessionBeginWithLB(svc, err, "u", "p", ""), -2) << "no server";
  svc->p_server = srv;
  EXPECT_EQ(DVCISessionBeginWithLB(svc, nullptr, "u", "p", ""), -2);
  EXPECT_EQ(DVCISessionBeginWithLB(svc, err, "u", "p", ""), -1) << "no TNS entry";
  std::string text;
  EXPECT_EQ(error_code(&text), 602);
  EXPECT_EQ(text, "tns or tns_service is NULL");
  svc->p_server = nullptr;
}

}  // namespace
