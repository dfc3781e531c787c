// Server utilities without a server: user-name extraction, release-number
// packing, client version numbers, argument checks, and what the calls do
// on a service context that was never connected.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "offline_handles.h"
#include "core/oci_server_handle.h"
#include "sessions/oci_srvutil.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"

namespace {

/* ---- findUser ---- */

struct UserRow {
  const char *name;
  std::string given;
  ub4 len;  // characters of `given` that count
  const char *plain;
};

TEST(SrvUtilValues, FindUserTakesThePlainName)
{
  // Cases read off the table: two colons keep what follows the second colon, one or three colons
  // keep the whole text, an at sign cuts at its first occurrence, and the colon rule is checked
  // before the at sign, so "c:d:u@x" gives "u@x"; only the first len characters are looked at, so
  // "cl:sys:root" with length 6 has one colon and stays "cl:sys".
  const UserRow rows[] = {
      {"at sign and cluster", "root@sys#cluster", 16, "root"},
      {"two colons", "cluster:sys:root", 16, "root"},
      {"one colon", "a:b", 3, "a:b"},
      {"plain", "scott", 5, "scott"},
      {"three colons", "a:b:c:d", 7, "a:b:c:d"},
      {"two colons win over an at sign", "c:d:u@x", 7, "u@x"},
      {"first at sign", "u@d@e", 5, "u"},
      {"empty", "", 0, ""},
      {"only the counted characters", "scott@db:x:y", 5, "scott"},
      {"colons beyond the length", "cl:sys:root", 6, "cl:sys"},
  };
  for (const UserRow &r : rows) {
    SCOPED_TRACE(r.name);
    // The buffer is filled with 'X' one byte past the counted length, so any character findUser
    // fails to overwrite, or a missing terminator, shows up in the string compare; for
    // "scott@db:x:y" with length 5 the six bytes "XXXXXX" must become "scott" followed by NUL.
    std::string dest(r.len + 1, 'X');
    // findUser returns 0 for every row, including the empty text with length 0.
    EXPECT_EQ(findUser(r.given.data(), r.len, &dest[0]), 0);
    EXPECT_STREQ(dest.c_str(), r.plain);
  }
}

/* ---- release number ---- */

struct ReleaseRow {
  const char *text;
  ub4 packed;   // the layout of OCIServerRelease
  ub4 packed2;  // the layout of OCIServerRelease2
};

TEST(SrvUtilValues, ReleaseNumberPacking)
{
  const ReleaseRow rows[] = {
      {"Dravolite 4.2.1.0 Enterprise Edition", 4u << 24 | 2u << 20 | 1u << 12,
       4u << 24 | 2u << 16 | 1u << 12},
      {"Dravolite 4.2.1.3", 4u << 24 | 2u << 20 | 1u << 12 | 3u << 8,
       4u << 24 | 2u << 16 | 1u << 12 | 3u << 4},
      {"Server Dravolite 5.3", 5u << 24 | 3u << 20, 5u << 24 | 3u << 16},
      {"Dravolite 7", 7u << 24, 7u << 24},
      // old layout: second and fourth keep 4 bits, third 8 bits; new
      // layout: second and fourth keep 8 bits, third 4 bits
      {"Dravolite 1.17.300.18", 1u << 24 | 1u << 20 | 44u << 12 | 2u << 8,
       1u << 24 | 17u << 16 | 12u << 12 | 18u << 4},
      {"Dravolite 19.300.3.260", 19u << 24 | 12u << 20 | 3u << 12 | 4u << 8,
       19u << 24 | 44u << 16 | 3u << 12 | 4u << 4},
      // a fifth number is not read
      {"Dravolite 1.2.3.4.5", 1u << 24 | 2u << 20 | 3u << 12 | 4u << 8,
       1u << 24 | 2u << 16 | 3u << 12 | 4u << 4},
      {"Debian 12", 0, 0},
      {"Dravolite", 0, 0},  // the mark is "Dravolite " with its blank
      {"", 0, 0},
  };
  for (const ReleaseRow &r : rows) {
    EXPECT_EQ(dvoci::srvutil::pack_release(r.text), r.packed) << r.text;
    EXPECT_EQ(dvoci::srvutil::pack_release2(r.text), r.packed2) << r.text;
  }
}

/* ---- client version ---- */

TEST(SrvUtilValues, ClientVersionWritesAllOrNothing)
{
  // -7 is a sentinel no version part takes, so any write by a call is visible.
  sword v[5] = {-7, -7, -7, -7, -7};
  for (int missing = 0; missing < 5; ++missing) {
    // The pointer array is rebuilt on each pass so exactly one of the five is NULL at a time, and
    // the values must still hold -7 afterwards.
    sword *p[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
    p[missing] = nullptr;
    // The return value is not checked; only the written values matter here.
    OCIClientVersion(p[0], p[1], p[2], p[3], p[4]);
    for (sword x : v)
      ASSERT_EQ(x, -7) << "written although pointer " << missing << " was NULL";
  }
  // The OCI client release drivers check, not the client library's own
  // version.
  OCIClientVersion(&v[0], &v[1], &v[2], &v[3], &v[4]);
  // With all five pointers given, the call writes 19, 0, 0, 0, 0.
  EXPECT_EQ(v[0], 19);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 0);
  EXPECT_EQ(v[4], 0);
}

/* ---- calls on handles that never reached a server ---- */

class SrvUtilOffline : public dvtest::OfflineHandles
{
protected:
  void SetUp() override
  {
    // The base fixture provides env, err and svc; if its setup fails the test stops before
    // allocating the server handle.
    ASSERT_NO_FATAL_FAILURE(OfflineHandles::SetUp());
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), 0);
  }

  // Allocated from env but never attached, so it serves both as a wrong-type handle for
  // service-context calls and as a server with no connection.
  OCIServer *srv = nullptr;
};

TEST_F(SrvUtilOffline, InvalidHandlesAreRefused)
{
  OraText buf[16];
  ub4 version = 0;
  const OraText pw[] = "pw";
  // Every call runs while the array is initialized, in order, before the loop only compares their
  // results.
  const struct {
    const char *name;
    sword rc;
  } rows[] = {
      {"Ping NULL context", OCIPing(nullptr, err, OCI_DEFAULT)},
      {"Ping server as context", OCIPing((OCISvcCtx *)srv, err, OCI_DEFAULT)},
      {"Ping no error handle", OCIPing(svc, nullptr, OCI_DEFAULT)},
      {"Version NULL handle", OCIServerVersion(nullptr, err, buf, 16, OCI_HTYPE_SVCCTX)},
      {"Version no error handle", OCIServerVersion(svc, nullptr, buf, 16, OCI_HTYPE_SVCCTX)},
      {"Version server as context", OCIServerVersion(srv, err, buf, 16, OCI_HTYPE_SVCCTX)},
      {"Version server without context", OCIServerVersion(srv, err, buf, 16, OCI_HTYPE_SERVER)},
      {"Release NULL version", OCIServerRelease(svc, err, buf, 16, OCI_HTYPE_SVCCTX, nullptr)},
      {"Release no error handle",
       OCIServerRelease(svc, nullptr, buf, 16, OCI_HTYPE_SVCCTX, &version)},
      {"PasswordChange NULL context",
       OCIPasswordChange(nullptr, err, pw, 2, pw, 2, pw, 2, OCI_AUTH)},
      {"PasswordChange no error handle",
       OCIPasswordChange(svc, nullptr, pw, 2, pw, 2, pw, 2, OCI_AUTH)},
      {"Break no error handle", OCIBreak(svc, nullptr)},
  };
  for (const auto &r : rows)
    EXPECT_EQ(r.rc, OCI_INVALID_HANDLE) << r.name;
  // None of the refused calls records a code on err, including those given a valid err.
  EXPECT_EQ(code(), 0) << "nothing recorded";

  // Here the error handle is valid and only the first argument has the wrong type, and this
  // refusal is recorded as 602 with its message.
  EXPECT_EQ(OCIBreak(env, err), OCI_INVALID_HANDLE);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "OCIBreak error with OCI_INVALID_HANDLE");
}

// Never connected: ping says 1012, a bad ping mode is refused without a
// record, the version calls give 0 and write nothing, a break has nothing
// to break.
TEST_F(SrvUtilOffline, NeverConnectedContext)
{
  // Mode 1 is refused before the connection check, which is why no 1012 is recorded for it.
  EXPECT_EQ(OCIPing(svc, err, 1), OCI_ERROR);
  EXPECT_EQ(code(), 0) << "a bad mode records nothing";
  EXPECT_EQ(OCIPing(svc, err, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(code(), 1012);
  EXPECT_EQ(text(), "DVE-01012: not logged on");

  OraText buf[8];
  memset(buf, '#', sizeof buf);
  // The call returns 0 yet leaves the buffer untouched; a NULL buffer with a size and a zero size
  // are accepted the same way.
  EXPECT_EQ(OCIServerVersion(svc, err, buf, sizeof buf, OCI_HTYPE_SVCCTX), 0);
  EXPECT_EQ(buf[0], '#') << "nothing written without a connection";
  EXPECT_EQ(OCIServerVersion(svc, err, nullptr, 10, OCI_HTYPE_SVCCTX), 0);
  EXPECT_EQ(OCIServerVersion(svc, err, buf, 0, OCI_HTYPE_SVCCTX), 0);

  ub4 version = 99;
  memset(buf, '#', sizeof buf);
  // Unlike OCIServerVersion, the release call writes an empty string into the buffer and sets the
  // version to 0.
  EXPECT_EQ(OCIServerRelease(svc, err, buf, sizeof buf, OCI_HTYPE_SVCCTX, &version), 0);
  EXPECT_EQ(version, 0u);
  EXPECT_EQ(buf[0], '\0');

  EXPECT_EQ(OCIBreak(svc, err), 0);
  EXPECT_EQ(OCIBreak(srv, err), 0) << "a server without a service context";
}

TEST_F(SrvUtilOffline, ServerVersionRefusesOtherHandleTypes)
{
  OraText buf[8];
  ub4 version = 99;
  // The session handle type is not accepted by OCIServerVersion; the message carries the type
  // number that was passed.
  EXPECT_EQ(OCIServerVersion(svc, err, buf, sizeof buf, OCI_HTYPE_SESSION), OCI_ERROR);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "OCIServerVersion get server_version by error type, :9");
  // Clearing the recorded code makes the next code() check show only what the release call
  // records.
  err->err_code = 0;
  // OCIServerRelease reports through OCIServerVersion, as its message shows, and leaves version at
  // 99 when it fails.
  EXPECT_EQ(OCIServerRelease(svc, err, buf, sizeof buf, OCI_HTYPE_ENV, &version), OCI_ERROR);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "call OCIServerVersion fail");
  EXPECT_EQ(version, 99u);
}

// A wrong mode is refused before anything else; a context without a
// connection and without a server cannot log on for the change.
TEST_F(SrvUtilOffline, PasswordChangeChecksModeAndLogon)
{
  const OraText user[] = "scott", pw[] = "tiger", npw[] = "lion";
  // OCI_DEFAULT is refused first; the later calls use OCI_AUTH to get past the mode check.
  EXPECT_EQ(OCIPasswordChange(svc, err, user, 5, pw, 5, npw, 4, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(code(), 602);
  EXPECT_EQ(text(), "OCIPasswordChange error mode is not support");

  // svc has no server attached, so the logon that the change needs fails.
  EXPECT_EQ(OCIPasswordChange(svc, err, user, 5, pw, 5, npw, 4, OCI_AUTH), OCI_ERROR);
  EXPECT_EQ(text(), "OCIPasswordChange call OCILogon error");

  // A NULL new password paired with length 4 is refused with code 602 as well.
  EXPECT_EQ(OCIPasswordChange(svc, err, user, 5, pw, 5, nullptr, 4, OCI_AUTH), OCI_ERROR);
  EXPECT_EQ(code(), 602) << "a NULL new password with a length is refused";
}

TEST_F(SrvUtilOffline, EmptyCallsAcceptAnything)
{
  OCISubscription *sub = nullptr;
  // These calls return 0 whatever they are given: NULL handles, a service context passed as an
  // error handle, and all-bits modes.
  EXPECT_EQ(OCISubscriptionRegister(nullptr, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(OCISubscriptionRegister(svc, &sub, 3, err, 0xFFFF), 0);
  EXPECT_EQ(OCISubscriptionUnRegister(nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(OCISubscriptionUnRegister(svc, sub, err, 1), 0);
  EXPECT_EQ(OCIReset(nullptr, nullptr), 0);
  EXPECT_EQ(OCIReset(env, (OCIError *)svc), 0);
  EXPECT_EQ(OCITerminate(0), 0);
  EXPECT_EQ(OCITerminate(0xFFFFFFFF), 0);
  // None of the calls above records anything on err.
  EXPECT_EQ(code(), 0);
}

}  // namespace
