// Transaction calls without a server: the start and commit flag
// translation, the handle checks of every call, the refusals that happen
// before anything is sent, and the DBMS_XA runner's argument checks.  The
// service context gets a client-library connection record that never
// connects, so anything that does reach the wire fails with XAER_RMFAIL (-7)
// and tells a refusal (-5, nothing sent) apart from a send.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_svc_handle.h"
#include "sessions/oci_trans.h"
#include "core/oci_trans_handle.h"

namespace {

// One table row: the OCI start flags, the expected return value, and the translated value expected
// when that return is 0.
struct StartFlagCase {
  const char *name;
  ub4 flags;
  long rc;
  long xa;
};

// gtest uses this overload to print a parameter, so a failure names the row instead of dumping its
// bytes.
void PrintTo(const StartFlagCase &c, std::ostream *os)
{
  *os << c.name;
}

class TransStartFlags : public ::testing::TestWithParam<StartFlagCase>
{
};

TEST_P(TransStartFlags, TranslatesOrRefuses)
{
  const StartFlagCase &c = GetParam();
  // Seeded so that a refused translation can be seen to leave the output untouched.
  long xa = -12345;
  EXPECT_EQ(GetOCITransStartFlag(c.flags, &xa), c.rc);
  EXPECT_EQ(xa, c.rc == 0 ? c.xa : -12345);
}

// NEW, TIGHT and READWRITE add nothing. LOOSE adds its bit only without TIGHT, so with both the
// result is 0. The accepted bits of "all_known" combine by OR. The bits 0x8, 0x2 and 0x40000, and
// TWOPHASE even together with NEW, are refused with -1. The lambda names each instance after its
// row.
INSTANTIATE_TEST_SUITE_P(
    Rows, TransStartFlags,
    ::testing::Values(StartFlagCase{"new", OCI_TRANS_NEW, 0, 0},
                      StartFlagCase{"none", 0, 0, 0},
                      StartFlagCase{"resume", OCI_TRANS_RESUME, 0, TMRESUME},
                      StartFlagCase{"loose", OCI_TRANS_LOOSE, 0, 0x10000},
                      StartFlagCase{"loose_and_tight", OCI_TRANS_LOOSE | OCI_TRANS_TIGHT, 0, 0},
                      StartFlagCase{"tight", OCI_TRANS_TIGHT, 0, 0},
                      StartFlagCase{"readonly", OCI_TRANS_READONLY, 0, 0x100},
                      StartFlagCase{"readwrite", OCI_TRANS_READWRITE, 0, 0},
                      StartFlagCase{"serializable", OCI_TRANS_SERIALIZABLE, 0, 0x400},
                      StartFlagCase{"all_known",
                                    OCI_TRANS_NEW | OCI_TRANS_RESUME | OCI_TRANS_READONLY |
                                        OCI_TRANS_READWRITE | OCI_TRANS_SERIALIZABLE |
                                        OCI_TRANS_LOOSE,
                                    0, TMRESUME | 0x10000 | 0x100 | 0x400},
                      StartFlagCase{"bit_0x8", 0x8, -1, 0},
                      StartFlagCase{"join_0x2", 0x2, -1, 0},
                      StartFlagCase{"bit_0x40000", 0x40000, -1, 0},
                      StartFlagCase{"twophase_bit", OCI_TRANS_NEW | OCI_TRANS_TWOPHASE, -1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A null output pointer is refused with -1 even when the flags are valid.
TEST(TransStartFlagsNull, NullOutputRefused)
{
  EXPECT_EQ(GetOCITransStartFlag(OCI_TRANS_NEW, nullptr), -1);
}

// No flags translate to TMONEPHASE, and TWOPHASE to 0. 0x1, 0x8 and TWOPHASE with 0x4 are refused.
// 0x10 alone is ignored and yields the default.
TEST(TransCommitFlags, Table)
{
  struct Row {
    const char *name;
    ub4 flags;
    sword rc;
    long commit;
  } rows[] = {
      {"default", 0, 0, TMONEPHASE},
      {"two_phase", OCI_TRANS_TWOPHASE, 0, 0},
      {"bit_0x1", 0x1, -1, 0},
      {"bit_0x8", 0x8, -1, 0},
      {"two_phase_and_0x4", OCI_TRANS_TWOPHASE | 0x4, -1, 0},
      {"bit_0x10_ignored", 0x10, 0, TMONEPHASE},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    long commit = -12345;
    EXPECT_EQ(GetOCITransCommitFlag(r.flags, &commit), r.rc);
    EXPECT_EQ(commit, r.rc == 0 ? r.commit : -12345);
  }
}

// Builds an environment with an error handle, a service context and a transaction handle. The
// transaction handle is attached to the context as its OCI_ATTR_TRANS.
class TransOffline : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&trans, OCI_HTYPE_TRANS, 0, nullptr), 0);
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, trans, 0, OCI_ATTR_TRANS, err), 0);
    svc->mysql = mysql_init(nullptr);  // never connected; freed with the context
    ASSERT_NE(svc->mysql, nullptr);
  }
  // Only the environment is freed, with the child handles still allocated, and that call is
  // expected to succeed.
  void TearDown() override { EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), 0); }

  // Fills the XID with 'g' bytes and format 1, then stores the lengths exactly as given, even
  // out-of-range ones, so that the transaction calls' own length checks are what get exercised.
  void set_xid(long gtrid, long bqual)
  {
    XID x;
    memset(&x, 'g', sizeof x);
    x.formatID = 1;
    x.gtrid_length = gtrid;
    x.bqual_length = bqual;
    ASSERT_EQ(OCIAttrSet(trans, OCI_HTYPE_TRANS, &x, sizeof x, OCI_ATTR_XID, err), 0);
  }

  // The message text of the last error recorded on err.
  std::string text() const { return err->err_message; }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCITrans *trans = nullptr;
};

// Every call but OCITransForget wants a live context with a connection and
// a live error handle: -2 otherwise, and nothing is recorded or changed.
TEST_F(TransOffline, HandleChecks)
{
  using Call = std::function<sword(OCISvcCtx *, OCIError *)>;
  // The five calls that share the handle checks. OCITransForget is left out because it accepts any
  // handles.
  const std::vector<std::pair<const char *, Call>> calls = {
      {"start", [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }},
      {"detach", [](OCISvcCtx *s, OCIError *e) { return OCITransDetach(s, e, 0); }},
      {"commit", [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }},
      {"rollback", [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); }},
      {"prepare", [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); }},
  };
  OCISvcCtx *bare = nullptr;  // a live context without a connection
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&bare, OCI_HTYPE_SVCCTX, 0, nullptr), 0);
  // A block with the size and alignment of a context, filled with 0xEE. It must be recognised as
  // not a context.
  alignas(16) unsigned char junk[sizeof(OCISvcCtx)];
  memset(junk, 0xEE, sizeof junk);
  for (const auto &c : calls) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(c.second(nullptr, err), OCI_INVALID_HANDLE) << "NULL context";
    EXPECT_EQ(c.second(svc, nullptr), OCI_INVALID_HANDLE) << "NULL error handle";
    EXPECT_EQ(c.second(bare, err), OCI_INVALID_HANDLE) << "no connection";
    // A handle of one type passed as another must be refused like a null one.
    EXPECT_EQ(c.second((OCISvcCtx *)err, err), OCI_INVALID_HANDLE) << "an error handle";
    EXPECT_EQ(c.second(svc, (OCIError *)svc), OCI_INVALID_HANDLE) << "a context as errhp";
    EXPECT_EQ(c.second((OCISvcCtx *)junk, err), OCI_INVALID_HANDLE) << "foreign block";
    // After all six refusals the error handle holds no code, no statement was created on the
    // context, and the transaction state has not moved.
    EXPECT_EQ(err->err_code, 0);
    EXPECT_EQ(svc->stmt, nullptr) << "no statement was made";
    EXPECT_EQ(trans->trans_state, OCI_TRANS_NON_EXISTING);
  }
  EXPECT_EQ(OCIHandleFree(bare, OCI_HTYPE_SVCCTX), 0);
}

TEST_F(TransOffline, ForgetAcceptsAnything)
{
  // Succeeds for nulls, for all flag bits set, and for swapped handle types, and records no error.
  EXPECT_EQ(OCITransForget(nullptr, nullptr, 0), OCI_SUCCESS);
  EXPECT_EQ(OCITransForget(svc, err, 0xFFFFFFFFu), OCI_SUCCESS);
  EXPECT_EQ(OCITransForget((OCISvcCtx *)err, (OCIError *)svc, 0), OCI_SUCCESS);
  EXPECT_EQ(err->err_code, 0);
}

// Refusals decided before anything reaches the connection.
TEST_F(TransOffline, RefusedBeforeSending)
{
  // Flag 0x8 fails the start-flag translation. The 602 error's message names the helper that
  // refused it.
  EXPECT_EQ(OCITransStart(svc, err, 0, 0x8), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_EQ(text(), "GetOCITransStartFlag failed");

  EXPECT_EQ(OCITransCommit(svc, err, 0x1), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_EQ(text(), "GetOCITransCommitFlag failed");

  // A local start names OCI_TRANS_NEW or a kind (read-write, read-only,
  // serializable); flags with neither are refused, with a transaction
  // handle or without one.
  for (bool with_handle : {true, false}) {
    // The same refusal is checked with the transaction handle attached and then detached.
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, with_handle ? trans : nullptr, 0, OCI_ATTR_TRANS,
                         err),
              0);
    // 0, RESUME and LOOSE each name neither OCI_TRANS_NEW nor a transaction kind.
    for (ub4 flags : {0u, (ub4)OCI_TRANS_RESUME, (ub4)OCI_TRANS_LOOSE}) {
      SCOPED_TRACE(std::to_string(flags) + (with_handle ? " handle" : " no handle"));
      // Reset so that each pass has to produce its own 24752.
      err->err_code = 0;
      EXPECT_EQ(OCITransStart(svc, err, 0, flags), OCI_ERROR);
      EXPECT_EQ(err->err_code, 24752);
      EXPECT_EQ(text(), "DVE-24752: OCI_TRANS_NEW flag must be specified for local transactions");
    }
  }
  // Refused starts leave the transaction state and its read-only flag unchanged.
  EXPECT_EQ(trans->trans_state, OCI_TRANS_NON_EXISTING);
  EXPECT_EQ(trans->has_set_readonly, 0);
}

// Without a transaction handle a start is a local one: it reaches the
// (dead) connection, which fails it with the client error.
TEST_F(TransOffline, StartWithoutTransactionHandleIsLocal)
{
  // Detaching the transaction handle makes every start below a local one.
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, nullptr, 0, OCI_ATTR_TRANS, err), 0);
  for (ub4 flags : {(ub4)OCI_TRANS_NEW, (ub4)OCI_TRANS_READWRITE,
                    (ub4)(OCI_TRANS_READONLY | OCI_TRANS_NEW)}) {
    SCOPED_TRACE(flags);
    err->err_code = 0;
    // Any error other than 24752 shows that the flag check passed and the call reached the dead
    // connection.
    EXPECT_EQ(OCITransStart(svc, err, 0, flags), OCI_ERROR);
    EXPECT_NE(err->err_code, 0);
    EXPECT_NE(err->err_code, 24752);
    EXPECT_EQ(svc->local_read_only, 0) << "not switched: the setting was not sent";
  }
}

// Local or missing transactions: detach and prepare have nothing to do.
TEST_F(TransOffline, DetachAndPrepareOfLocalAreNoOps)
{
  // The first pair runs with a transaction handle that has no XID set, the second with no handle
  // at all. Both succeed and record no error.
  EXPECT_EQ(OCITransDetach(svc, err, 0), OCI_SUCCESS);
  EXPECT_EQ(OCITransPrepare(svc, err, 0), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, nullptr, 0, OCI_ATTR_TRANS, err), 0);
  EXPECT_EQ(OCITransDetach(svc, err, 0), OCI_SUCCESS);
  EXPECT_EQ(OCITransPrepare(svc, err, 0), OCI_SUCCESS);
  EXPECT_EQ(err->err_code, 0);
}

TEST_F(TransOffline, DetachOfBranchNotActive)
{
  // Sets an XID with gtrid length 3 and branch length 2 on a branch that was never started, so
  // detach is refused with 25352.
  set_xid(3, 2);
  EXPECT_EQ(OCITransDetach(svc, err, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 25352);
  EXPECT_EQ(text(), "DVE-25352: no current transaction");
}

// The XID's lengths are checked before anything is sent (a gtrid of 1..64
// bytes, a branch qualifier of 0..64): out of range gives -5 (and, through
// the calls, 160 or 161); in range reaches the (dead) connection and gives
// -7 (through the calls -1 with 602).
TEST_F(TransOffline, XidLengthLimits)
{
  struct Row {
    const char *name;
    long gtrid, bqual;
    int xa;
    sb4 start_error;
  } rows[] = {
      {"gtrid_0", 0, 1, XAER_INVAL, 160},     {"gtrid_1", 1, 1, XAER_RMFAIL, 602},
      {"gtrid_64", 64, 64, XAER_RMFAIL, 602}, {"gtrid_65", 65, 1, XAER_INVAL, 160},
      {"gtrid_negative", -1, 1, XAER_INVAL, 160}, {"bqual_0", 1, 0, XAER_RMFAIL, 602},
      {"bqual_negative", 1, -1, XAER_INVAL, 161}, {"bqual_65", 1, 65, XAER_INVAL, 161},
  };
  ASSERT_EQ(OCITransPrepare(svc, err, 0), OCI_SUCCESS);  // makes the context's statement
  ASSERT_NE(svc->stmt, nullptr);
  // Each row runs the DBMS_XA runner directly and then OCITransStart with the same XID. A bad
  // gtrid gives 160 and a bad branch 161. In range, both reach the dead connection.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    set_xid(r.gtrid, r.bqual);
    int flags = 0;
    // The flags go after the XID as one extra MYSQL_TYPE_LONG argument.
    EXPECT_EQ(dv_execute_with_extra("select DBMS_XA.XA_START(?, ?) from dual", nullptr, svc,
                                    trans->trans_id, 1, &flags, MYSQL_TYPE_LONG),
              r.xa);
    err->err_code = 0;
    sword rc = OCITransStart(svc, err, 0, OCI_TRANS_NEW);
    EXPECT_EQ(rc, OCI_ERROR) << "every failure is -1";
    EXPECT_EQ(err->err_code, r.start_error);
    EXPECT_EQ(trans->trans_state, OCI_TRANS_NON_EXISTING);
  }
  // The last row, bqual_65, leaves its message on err, naming the illegal length 65 and the
  // maximum 64.
  EXPECT_EQ(text(), "DVE-00161: transaction branch length 65 is illegal (maximum allowed 64)");
}

TEST_F(TransOffline, RunnerArgumentChecks)
{
  // A valid XID, so the only faults below are in the runner's other arguments.
  set_xid(3, 2);
  DvXARM rm;
  memset(&rm, 0, sizeof rm);
  const char *sql = "select DBMS_XA.XA_PREPARE(?) from dual";
  // The runner wants exactly one of a resource manager and a context, plus an XID. Any of these
  // faults gives XAER_INVAL before anything is sent.
  EXPECT_EQ(dv_execute_with_extra(sql, &rm, svc, trans->trans_id, 0, nullptr, MYSQL_TYPE_NULL),
            XAER_INVAL)
      << "both a resource manager and a context";
  EXPECT_EQ(dv_execute_with_extra(sql, nullptr, nullptr, trans->trans_id, 0, nullptr,
                                  MYSQL_TYPE_NULL),
            XAER_INVAL)
      << "neither";
  EXPECT_EQ(dv_execute_with_extra(sql, nullptr, svc, nullptr, 0, nullptr, MYSQL_TYPE_NULL),
            XAER_INVAL)
      << "no XID";
  // The resource manager is flagged as connected but has no connection behind it, which gives
  // XAER_RMFAIL instead of XAER_INVAL.
  rm.is_connected = 1;
  EXPECT_EQ(dv_execute_with_extra(sql, &rm, nullptr, trans->trans_id, 0, nullptr, MYSQL_TYPE_NULL),
            XAER_RMFAIL)
      << "a resource manager without a connection";
  // The prepare executor with all-null arguments answers XAER_RMFAIL.
  EXPECT_EQ(dv_xa_prepare_execute(nullptr, nullptr, sql, strlen(sql), nullptr), XAER_RMFAIL);
}

}  // namespace
