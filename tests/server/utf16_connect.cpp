// Programs that speak UTF-16 against the real server, on both roads, in an
// environment made either way (mode OCI_UTF16, or character set id 1000):
// logons by OCILogon2 in every mode and by attach plus session begin with
// attribute texts, the pools' texts in and out, the attribute texts of
// sessions, servers and the environment, the server version, NLS texts,
// error messages, and the refusal of texts that are not UTF-16 before
// anything reaches the server.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "mysql.h"
#include "oci.h"
#include "attributes/oci_attr.h"
#include "core/oci_error_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"
#include "base/oci_utils.h"
#include "test_session.h"
#include "testdb.h"

namespace {

using exec_test::Road;

enum class Made { ModeBit, CharsetId };
using Param = std::tuple<Made, Road>;

std::string param_name(const ::testing::TestParamInfo<Param> &info)
{
  return std::string(std::get<0>(info.param) == Made::ModeBit ? "ModeBit" : "CharsetId") +
         (std::get<1>(info.param) == Road::Plain ? "Plain" : "PrepareExecute");
}

// An ASCII text as UTF-16.
std::u16string wide(const std::string &ascii)
{
  // Each byte becomes one UTF-16 unit with the same value, which gives the right character only
  // for ASCII input; the user, password, host and NLS texts passed here are assumed to be ASCII.
  return std::u16string(ascii.begin(), ascii.end());
}

const OraText *T(const std::u16string &s)
{
  // The pointer refers to the storage of s, so s must outlive the call it is handed to; the
  // fixture's member strings and the test's local texts do.
  return reinterpret_cast<const OraText *>(s.c_str());
}
ub4 N(const std::u16string &s) { return static_cast<ub4>(2 * s.size()); }

// A UTF-16 answer (nbytes bytes) as text.
std::u16string answer(const void *p, size_t nbytes)
{
  // nbytes is halved, so an odd trailing byte is dropped; callers pass byte counts that the
  // library reported.
  return std::u16string(static_cast<const char16_t *>(p), nbytes / 2);
}

// UTF-16 of a UTF-8 text the server gave.
std::u16string from_server(const std::string &u8)
{
  char16_t buf[512];
  // The buffer size is given in bytes (1024), and n is taken as the number of bytes written, which
  // answer() halves into units.
  const size_t n = dvoci::utf16::from_utf8(u8.data(), u8.size(), buf, sizeof buf);
  return answer(buf, n);
}

// Texts that must come back exactly as written.
const std::u16string kTexts[] = {u"caf\u00e9", u"\u65e5\u672c\u8a9e", u"x\U0001F600y"};

// Each test runs four times: with the environment made by the mode bit or by the character set id,
// and on the plain or the prepare/execute road.
class Utf16Connect : public ::testing::TestWithParam<Param>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    if (std::get<0>(GetParam()) == Made::ModeBit) {
      ASSERT_EQ(OCIEnvCreate(&env, OCI_UTF16 | OCI_THREADED | OCI_OBJECT, nullptr, nullptr,
                             nullptr, nullptr, 0, nullptr),
                OCI_SUCCESS);
    } else {
      // Both the character set and the national character set are the UTF-16 id, so every text
      // argument and answer is UTF-16, as with the mode bit.
      ASSERT_EQ(OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                OCI_UTF16ID, OCI_UTF16ID),
                OCI_SUCCESS);
    }
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    // The road is chosen through the environment variable, read at logon. It must be set before
    // any session is opened, and TearDown clears it so that it does not leak into other suites.
    if (std::get<1>(GetParam()) == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    const dvtest::TestDb &db = dvtest::TestDb::get();
    // Converted once per test; every logon, pool and attribute call below passes these UTF-16
    // copies.
    user = wide(db.user);
    pass = wide(db.password);
    link = wide(dvtest::test_server_link());
  }
  void TearDown() override
  {
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    // env stays null when an assertion in SetUp stopped before the environment was created.
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  template <class H>
  H *alloc(ub4 type)
  {
    void *h = nullptr;
    // EXPECT rather than ASSERT, so a failed allocation is recorded and the helper still returns
    // the null pointer to its caller.
    EXPECT_EQ(OCIHandleAlloc(env, &h, type, 0, nullptr), OCI_SUCCESS);
    return static_cast<H *>(h);
  }

  sword logon2(OCISvcCtx **svc, const std::u16string &u, const std::u16string &p,
               const std::u16string &db, ub4 mode)
  {
    // Every length handed to OCILogon2 is a byte count from N, not a count of characters.
    return OCILogon2(env, err, svc, T(u), N(u), T(p), N(p), T(db), N(db), mode);
  }

  // A live session on the road of the test.
  void expect_connected(OCISvcCtx *svc)
  {
    // An ASSERT inside a helper returns only from the helper; the calling test goes on after the
    // failure is recorded.
    ASSERT_NE(svc, nullptr);
    ASSERT_NE(svc->mysql, nullptr);
    EXPECT_EQ(OCIPing(svc, err, OCI_DEFAULT), OCI_SUCCESS) << code();
    // Proves that the session was opened on the road the parameter names: 1 for prepare/execute, 0
    // for plain.
    EXPECT_EQ(get_use_prepare_execute(svc->mysql),
              std::get<1>(GetParam()) == Road::PrepareExecute ? 1 : 0);
  }

  // Read straight from the error handle, so it reflects the last error recorded there; stale codes
  // remain until overwritten.
  sb4 code() const { return err->err_code; }
  // The error message as OCIErrorGet gives it.
  std::u16string message()
  {
    // Zero-filled so that the std::u16string below stops at the first 0 unit. The size is given in
    // bytes, 1024, and the return code is not checked.
    char16_t buf[512] = {};
    sb4 c = 0;
    OCIErrorGet(err, 1, nullptr, &c, reinterpret_cast<OraText *>(buf), sizeof buf,
                OCI_HTYPE_ERROR);
    return std::u16string(buf);
  }

  // A pool of either kind made with UTF-16 texts; its name as handed out.
  std::u16string create_pool(ub4 kind, void **pool)
  {
    *pool = alloc<void>(kind);
    // The pool hands out its name through this pointer, with the length in bytes: ub4 for a
    // session pool and sb4 for a connection pool, as the two create calls declare.
    OraText *name = nullptr;
    if (kind == OCI_HTYPE_SPOOL) {
      ub4 len = 0;
      // Session pool with a minimum of 0, a maximum of 2 and an increment of 1 sessions.
      EXPECT_EQ(OCISessionPoolCreate(env, err, static_cast<OCISPool *>(*pool), &name, &len,
                                     T(link), N(link), 0, 2, 1,
                                     const_cast<OraText *>(T(user)), N(user),
                                     const_cast<OraText *>(T(pass)), N(pass), OCI_DEFAULT),
                OCI_SUCCESS)
          << code();
      return answer(name, len);
    }
    sb4 len = 0;
    // Connection pool with a minimum of 1, a maximum of 2 and an increment of 1 connections.
    EXPECT_EQ(OCIConnectionPoolCreate(env, err, static_cast<OCICPool *>(*pool), &name, &len,
                                      T(link), static_cast<sb4>(N(link)), 1, 2, 1, T(user),
                                      static_cast<sb4>(N(user)), T(pass),
                                      static_cast<sb4>(N(pass)), OCI_DEFAULT),
              OCI_SUCCESS)
        << code();
    return answer(name, static_cast<size_t>(len));
  }
  void destroy_pool(ub4 kind, void *pool)
  {
    if (kind == OCI_HTYPE_SPOOL) {
      EXPECT_EQ(OCISessionPoolDestroy(static_cast<OCISPool *>(pool), err, OCI_DEFAULT),
                OCI_SUCCESS);
    } else {
      EXPECT_EQ(OCIConnectionPoolDestroy(static_cast<OCICPool *>(pool), err, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    // The handle is freed only after the pool on it is destroyed.
    EXPECT_EQ(OCIHandleFree(pool, kind), OCI_SUCCESS);
  }

  // Attach and session begin with the credentials as session attributes.
  sword attach_and_begin(OCISvcCtx **svc, OCIServer **srv, OCISession **usr,
                         const std::u16string &password)
  {
    *svc = alloc<OCISvcCtx>(OCI_HTYPE_SVCCTX);
    *srv = alloc<OCIServer>(OCI_HTYPE_SERVER);
    *usr = alloc<OCISession>(OCI_HTYPE_SESSION);
    // If the attach fails, the return happens before any attribute is set or any session is begun.
    sword rc = OCIServerAttach(*srv, err, T(link), static_cast<sb4>(N(link)), OCI_DEFAULT);
    if (rc != OCI_SUCCESS)
      return rc;
    // The service context must carry the server before OCISessionBegin can use it.
    EXPECT_EQ(OCIAttrSet(*svc, OCI_HTYPE_SVCCTX, *srv, 0, OCI_ATTR_SERVER, err), OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(*usr, OCI_HTYPE_SESSION, const_cast<OraText *>(T(user)), N(user),
                         OCI_ATTR_USERNAME, err),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrSet(*usr, OCI_HTYPE_SESSION, const_cast<OraText *>(T(password)),
                         N(password), OCI_ATTR_PASSWORD, err),
              OCI_SUCCESS);
    // OCI_CRED_RDBMS makes the begin take the user name and password from the attributes just set
    // on usr.
    rc = OCISessionBegin(*svc, err, *usr, OCI_CRED_RDBMS, OCI_DEFAULT);
    if (rc == OCI_SUCCESS) {
      // The session is placed on the service context only once it has begun, so a failed begin
      // leaves svc without one.
      EXPECT_EQ(OCIAttrSet(*svc, OCI_HTYPE_SVCCTX, *usr, 0, OCI_ATTR_SESSION, err), OCI_SUCCESS);
    }
    return rc;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  std::u16string user, pass, link;
};

TEST_P(Utf16Connect, Logon2InEveryModeTakesUtf16Texts)
{
  const struct {
    const char *what;
    ub4 mode;
    // With pool_kind 0, the database name passed to OCILogon2 is the link itself.
    ub4 pool_kind;  // 0: no pool; the pool's name is the database name
    const char16_t *name_prefix;
  } cases[] = {
      {"plain", OCI_DEFAULT, 0, nullptr},
      {"statement cache", OCI_LOGON2_STMTCACHE, 0, nullptr},
      {"session pool", OCI_LOGON2_SPOOL, OCI_HTYPE_SPOOL, u"OCI:SP:"},
      {"connection pool", OCI_LOGON2_CPOOL, OCI_HTYPE_CPOOL, u"OCI:CP:"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    void *pool = nullptr;
    std::u16string db = link;
    if (c.pool_kind != 0) {
      // In the pool modes, OCILogon2 takes the pool's name as its database name, so the name given
      // back must be usable exactly as returned.
      db = create_pool(c.pool_kind, &pool);
      // The pool's name comes out as UTF-16, its length in bytes.
      EXPECT_EQ(db.substr(0, 7), c.name_prefix);
      // 29 UTF-16 units means the pool reported 58 bytes.
      EXPECT_EQ(db.size(), 29u);
    }
    OCISvcCtx *svc = nullptr;
    ASSERT_EQ(logon2(&svc, user, pass, db, c.mode), OCI_SUCCESS) << code();
    expect_connected(svc);
    EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
    // The pool is destroyed only after the session taken from it has logged off.
    if (pool != nullptr)
      destroy_pool(c.pool_kind, pool);
  }
}

TEST_P(Utf16Connect, AttachAndBeginWithAttributeTextsThatReadBackExactly)
{
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  ASSERT_EQ(attach_and_begin(&svc, &srv, &usr, pass), OCI_SUCCESS) << code();
  expect_connected(svc);

  const struct {
    void *h;
    ub4 type;
    ub4 attr;
  } places[] = {
      {usr, OCI_HTYPE_SESSION, OCI_ATTR_MODULE},
      {usr, OCI_HTYPE_SESSION, OCI_ATTR_ACTION},
      {usr, OCI_HTYPE_SESSION, OCI_ATTR_CLIENT_INFO},
      {usr, OCI_HTYPE_SESSION, OCI_ATTR_CLIENT_IDENTIFIER},
      {srv, OCI_HTYPE_SERVER, OCI_ATTR_INTERNAL_NAME},
      {srv, OCI_HTYPE_SERVER, OCI_ATTR_EXTERNAL_NAME},
  };
  for (const auto &p : places) {
    for (const std::u16string &text : kTexts) {
      // Identifies the failing case by attribute number and by text length in units.
      SCOPED_TRACE(std::to_string(p.attr) + " " + std::to_string(text.size()));
      ASSERT_EQ(OCIAttrSet(p.h, p.type, const_cast<OraText *>(T(text)), N(text), p.attr, err),
                OCI_SUCCESS);
      OraText *got = nullptr;
      ub4 len = 0;
      ASSERT_EQ(OCIAttrGet(p.h, p.type, &got, &len, p.attr, err), OCI_SUCCESS);
      EXPECT_EQ(answer(got, len), text);
      // Read twice: the first answer still holds.
      OraText *again = nullptr;
      ASSERT_EQ(OCIAttrGet(p.h, p.type, &again, &len, p.attr, err), OCI_SUCCESS);
      EXPECT_EQ(answer(got, len), text);
    }
  }

  // The user name as set; the password is never given.
  OraText *got = nullptr;
  ub4 len = 0;
  ASSERT_EQ(OCIAttrGet(usr, OCI_HTYPE_SESSION, &got, &len, OCI_ATTR_USERNAME, err), OCI_SUCCESS);
  EXPECT_EQ(answer(got, len), user);
  // The password can be set but not read back.
  EXPECT_EQ(OCIAttrGet(usr, OCI_HTYPE_SESSION, &got, &len, OCI_ATTR_PASSWORD, err), OCI_ERROR);

  // A module longer than its 48 bytes is cut before the character the
  // limit falls in: "a" and 16 three-byte characters are 49 bytes.
  const std::u16string long_module = u"a" + std::u16string(16, u'\u65e5');
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, const_cast<OraText *>(T(long_module)),
                       N(long_module), OCI_ATTR_MODULE, err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrGet(usr, OCI_HTYPE_SESSION, &got, &len, OCI_ATTR_MODULE, err), OCI_SUCCESS);
  // Traced: "a" takes 1 byte and each of the 16 three-byte characters takes 3, giving 49 bytes.
  // Dropping the last whole character leaves 1 + 15 × 3 = 46 bytes, which is 16 UTF-16 units.
  EXPECT_EQ(answer(got, len), u"a" + std::u16string(15, u'\u65e5'));

  // The environment tells what it is.
  ub1 is_utf16 = 0;
  ub2 cs = 0;
  ub2 ncs = 0;
  EXPECT_EQ(OCIAttrGet(env, OCI_HTYPE_ENV, &is_utf16, nullptr, OCI_ATTR_ENV_UTF16, err),
            OCI_SUCCESS);
  EXPECT_EQ(OCIAttrGet(env, OCI_HTYPE_ENV, &cs, nullptr, OCI_ATTR_ENV_CHARSET_ID, err),
            OCI_SUCCESS);
  EXPECT_EQ(OCIAttrGet(env, OCI_HTYPE_ENV, &ncs, nullptr, OCI_ATTR_ENV_NCHARSET_ID, err),
            OCI_SUCCESS);
  // Both ways of making the environment report the UTF-16 flag and the UTF-16 id for both
  // character sets.
  EXPECT_EQ(is_utf16, 1);
  EXPECT_EQ(cs, OCI_UTF16ID);
  EXPECT_EQ(ncs, OCI_UTF16ID);

  // The session ends before the server detaches.
  EXPECT_EQ(OCISessionEnd(svc, err, usr, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(OCIServerDetach(srv, err, OCI_DEFAULT), OCI_SUCCESS);
}

TEST_P(Utf16Connect, WrongPasswordIsRefusedByTheServer)
{
  // The appended two-byte and four-byte characters make the wrong password go through UTF-16
  // conversion before the server refuses it.
  const std::u16string wrong = pass + u"\u00e9\U0001F600";
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  EXPECT_EQ(attach_and_begin(&svc, &srv, &usr, wrong), OCI_ERROR);
  EXPECT_EQ(code(), 1017);
  // The text of the refusal reaches the caller in UTF-16, carrying the code's five-digit form.
  EXPECT_NE(message().find(u"01017"), std::u16string::npos);

  OCISvcCtx *svc2 = nullptr;
  // The OCILogon2 path reports the same refusal.
  EXPECT_EQ(logon2(&svc2, user, wrong, link, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(code(), 1017);
}

TEST_P(Utf16Connect, PoolSessionsGetAndReleaseWithUtf16Texts)
{
  for (ub4 kind : {static_cast<ub4>(OCI_HTYPE_SPOOL), static_cast<ub4>(OCI_HTYPE_CPOOL)}) {
    SCOPED_TRACE(kind);
    void *pool = nullptr;
    const std::u16string name = create_pool(kind, &pool);
    // The credentials through OCIAttrSet, or through OCISetAuthInfoAttr,
    // which reads a text up to its (2-byte) terminator within the size.
    auto *auth = alloc<OCIAuthInfo>(OCI_HTYPE_AUTHINFO);
    if (kind == OCI_HTYPE_SPOOL) {
      ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, const_cast<OraText *>(T(user)), N(user),
                           OCI_ATTR_USERNAME, err),
                OCI_SUCCESS);
      ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, const_cast<OraText *>(T(pass)), N(pass),
                           OCI_ATTR_PASSWORD, err),
                OCI_SUCCESS);
    } else {
      // N + 2 includes the 2-byte terminator, which c_str() guarantees is present, so the read
      // stops at it within the given size.
      ASSERT_EQ(OCISetAuthInfoAttr(auth, const_cast<OraText *>(T(user)), N(user) + 2,
                                   OCI_ATTR_USERNAME, err),
                OCI_SUCCESS);
      ASSERT_EQ(OCISetAuthInfoAttr(auth, const_cast<OraText *>(T(pass)), N(pass) + 2,
                                   OCI_ATTR_PASSWORD, err),
                OCI_SUCCESS);
    }
    const std::u16string tag = u"\u00e9tiquette\U0001F600";
    OCISvcCtx *svc = nullptr;
    boolean found = 0;
    // The tag is non-BMP and non-ASCII. found is not checked, because a new pool may or may not
    // have a session with that tag.
    ASSERT_EQ(OCISessionGet(env, err, &svc, auth, const_cast<OraText *>(T(name)), N(name), T(tag),
                            N(tag), nullptr, nullptr, &found,
                            kind == OCI_HTYPE_SPOOL ? OCI_SESSGET_SPOOL : OCI_SESSGET_CPOOL),
              OCI_SUCCESS)
        << code();
    expect_connected(svc);
    // A tag that is not UTF-16 is refused; the session stays the caller's.
    const std::u16string bad = u"t\xD800";
    EXPECT_EQ(OCISessionRelease(svc, err, const_cast<OraText *>(T(bad)), N(bad), OCI_DEFAULT),
              OCI_ERROR);
    EXPECT_EQ(code(), 29275);
    // After the refusal, the session is still live and usable, and the release that follows can
    // still hand it back.
    expect_connected(svc);
    EXPECT_EQ(OCISessionRelease(svc, err, const_cast<OraText *>(T(tag)), N(tag), OCI_DEFAULT),
              OCI_SUCCESS)
        << code();
    EXPECT_EQ(OCIHandleFree(auth, OCI_HTYPE_AUTHINFO), OCI_SUCCESS);
    destroy_pool(kind, pool);
  }
}

TEST_P(Utf16Connect, TextsThatAreNotUtf16AreRefusedBeforeAnythingIsSent)
{
  const std::u16string lone = u"ab\xD800";
  // Its byte count is N(user) - 1; a 5-unit name, for example, is passed as 9 bytes, which cannot
  // be whole UTF-16.
  const std::u16string odd_user = user;  // given with an odd byte count
  OCIServer *srv = alloc<OCIServer>(OCI_HTYPE_SERVER);
  OCISession *usr = alloc<OCISession>(OCI_HTYPE_SESSION);
  auto *auth = alloc<OCIAuthInfo>(OCI_HTYPE_AUTHINFO);
  auto *spool = alloc<OCISPool>(OCI_HTYPE_SPOOL);
  auto *cpool = alloc<OCICPool>(OCI_HTYPE_CPOOL);
  OCISvcCtx *svc = nullptr;
  // A live session is needed as the target of the password change case.
  ASSERT_EQ(logon2(&svc, user, pass, link, OCI_DEFAULT), OCI_SUCCESS) << code();
  // Set validly first, so that the later read proves the refused user-name set did not overwrite
  // it.
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, const_cast<OraText *>(T(user)), N(user),
                       OCI_ATTR_USERNAME, err),
            OCI_SUCCESS);
  OCISvcCtx *none = nullptr;
  OraText *pool_name = nullptr;
  ub4 pool_name_len = 0;
  sb4 cpool_name_len = 0;
  boolean found = 0;
  auto *L = const_cast<OraText *>(T(lone));
  const struct {
    const char *what;
    std::function<sword()> call;
  } cases[] = {
      {"logon user", [&] { return logon2(&none, lone, pass, link, OCI_DEFAULT); }},
      {"logon password", [&] { return logon2(&none, user, lone, link, OCI_DEFAULT); }},
      {"logon database", [&] { return logon2(&none, user, pass, lone, OCI_DEFAULT); }},
      {"logon odd length",
       [&] {
         return OCILogon2(env, err, &none, T(odd_user), N(odd_user) - 1, T(pass), N(pass),
                          T(link), N(link), OCI_DEFAULT);
       }},
      {"attach", [&] { return OCIServerAttach(srv, err, L, N(lone), OCI_DEFAULT); }},
      {"user name",
       [&] { return OCIAttrSet(usr, OCI_HTYPE_SESSION, L, N(lone), OCI_ATTR_USERNAME, err); }},
      {"password",
       [&] { return OCIAttrSet(usr, OCI_HTYPE_SESSION, L, N(lone), OCI_ATTR_PASSWORD, err); }},
      {"module",
       [&] { return OCIAttrSet(usr, OCI_HTYPE_SESSION, L, N(lone), OCI_ATTR_MODULE, err); }},
      {"server name",
       [&] { return OCIAttrSet(srv, OCI_HTYPE_SERVER, L, N(lone), OCI_ATTR_EXTERNAL_NAME, err); }},
      {"auth info user",
       [&] { return OCISetAuthInfoAttr(auth, L, N(lone), OCI_ATTR_USERNAME, err); }},
      {"session pool connect string",
       [&] {
         return OCISessionPoolCreate(env, err, spool, &pool_name, &pool_name_len, L, N(lone), 0,
                                     2, 1, const_cast<OraText *>(T(user)), N(user),
                                     const_cast<OraText *>(T(pass)), N(pass), OCI_DEFAULT);
       }},
      {"connection pool password",
       [&] {
         return OCIConnectionPoolCreate(env, err, cpool, &pool_name, &cpool_name_len, T(link),
                                        static_cast<sb4>(N(link)), 1, 2, 1, T(user),
                                        static_cast<sb4>(N(user)), L,
                                        static_cast<sb4>(N(lone)), OCI_DEFAULT);
       }},
      {"session get pool name",
       [&] {
         return OCISessionGet(env, err, &none, nullptr, L, N(lone), nullptr, 0, nullptr, nullptr,
                              &found, OCI_SESSGET_SPOOL);
       }},
      {"password change",
       [&] {
         return OCIPasswordChange(svc, err, T(user), N(user), T(pass), N(pass), L, N(lone),
                                  OCI_AUTH);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each case, so a 29275 left by the previous case cannot satisfy this one.
    err->err_code = 0;
    EXPECT_EQ(c.call(), OCI_ERROR);
    EXPECT_EQ(code(), 29275);
    // The message text, fetched as UTF-16, also carries the code.
    EXPECT_NE(message().find(u"29275"), std::u16string::npos);
  }
  // Nothing was made, kept or changed.
  EXPECT_EQ(none, nullptr);
  OraText *got = nullptr;
  ub4 len = 0;
  ASSERT_EQ(OCIAttrGet(usr, OCI_HTYPE_SESSION, &got, &len, OCI_ATTR_USERNAME, err), OCI_SUCCESS);
  EXPECT_EQ(answer(got, len), user);
  EXPECT_EQ(spool->status, 0);
  EXPECT_EQ(cpool->status, 0);
  // The password is the old one still: a new logon with it works.
  OCISvcCtx *again = nullptr;
  // A successful logon with the old password shows the refused OCIPasswordChange changed nothing
  // on the server.
  ASSERT_EQ(logon2(&again, user, pass, link, OCI_DEFAULT), OCI_SUCCESS) << code();
  EXPECT_EQ(OCILogoff(again, err), OCI_SUCCESS);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
}

TEST_P(Utf16Connect, ServerVersionAndReleaseComeOutAsUtf16)
{
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon2(&svc, user, pass, link, OCI_DEFAULT), OCI_SUCCESS) << code();
  // The same answers in an environment that is not UTF-16.
  OCIEnv *penv = nullptr;
  OCIError *perr = nullptr;
  OCISvcCtx *psvc = nullptr;
  // The reference answers come from an environment that is not UTF-16.
  ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&penv, &perr));
  ASSERT_EQ(dvtest::logon_test_user(penv, perr, &psvc), OCI_SUCCESS);
  char narrow[256] = {};
  ub4 want_version = 0;
  ASSERT_EQ(OCIServerRelease(psvc, perr, reinterpret_cast<OraText *>(narrow), sizeof narrow,
                             OCI_HTYPE_SVCCTX, &want_version),
            OCI_SUCCESS);
  dvtest::close_session(penv, perr, psvc);
  // The narrow answer is server UTF-8, converted for comparison; it need not be ASCII.
  const std::u16string want = from_server(narrow);
  // At least 3 units, so that the 2-character cut below is a real cut.
  ASSERT_GE(want.size(), 3u);

  char16_t buf[256];
  ASSERT_EQ(OCIServerVersion(svc, err, reinterpret_cast<OraText *>(buf), sizeof buf,
                             OCI_HTYPE_SVCCTX),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(buf), want);
  // Seven bytes hold two characters and the 2-byte terminator.
  memset(buf, 0x55, sizeof buf);
  // 7 bytes: two characters take 4 and the terminator 2, leaving 1 byte spare; a third character
  // would need 8.
  ASSERT_EQ(OCIServerVersion(svc, err, reinterpret_cast<OraText *>(buf), 7, OCI_HTYPE_SVCCTX),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(buf), want.substr(0, 2));

  // Starts at 1, so that a value left unwritten would not match the reference number.
  ub4 version = 1;
  memset(buf, 0, sizeof buf);
  ASSERT_EQ(OCIServerRelease(svc, err, reinterpret_cast<OraText *>(buf), sizeof buf,
                             OCI_HTYPE_SVCCTX, &version),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(buf), want);
  EXPECT_EQ(version, want_version);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
}

TEST_P(Utf16Connect, NlsTextsComeAndGoAsUtf16)
{
  OCIEnv *plain = nullptr;
  ASSERT_EQ(OCIEnvCreate(&plain, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
            OCI_SUCCESS);
  OCIError *perr = nullptr;
  ASSERT_EQ(OCIHandleAlloc(plain, reinterpret_cast<void **>(&perr), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
  for (ub2 item : {static_cast<ub2>(OCI_NLS_LANGUAGE), static_cast<ub2>(OCI_NLS_CHARACTER_SET),
                   static_cast<ub2>(OCI_NLS_DAYNAME1)}) {
    SCOPED_TRACE(item);
    char narrow[OCI_NLS_MAXBUFSZ] = {};
    ASSERT_EQ(OCINlsGetInfo(plain, perr, reinterpret_cast<OraText *>(narrow), sizeof narrow, item),
              OCI_SUCCESS);
    // The NLS answers of the plain environment are treated as ASCII here.
    const std::u16string want = wide(narrow);
    char16_t buf[OCI_NLS_MAXBUFSZ] = {};
    ASSERT_EQ(OCINlsGetInfo(env, err, reinterpret_cast<OraText *>(buf), sizeof buf, item),
              OCI_SUCCESS);
    EXPECT_EQ(std::u16string(buf), want);
    // Room for the UTF-8 text but not for its UTF-16 form: refused.
    EXPECT_EQ(OCINlsGetInfo(env, err, reinterpret_cast<OraText *>(buf), 2 * want.size() - 1, item),
              OCI_ERROR);
    EXPECT_EQ(code(), 30201);
  }
  char16_t buf[32] = {};
  // Id 873 must come back as the name below and, through OCINlsCharSetNameToId, map back to 873.
  ASSERT_EQ(OCINlsCharSetIdToName(env, reinterpret_cast<OraText *>(buf), sizeof buf, 873),
            OCI_SUCCESS);
  const std::u16string name(buf);
  EXPECT_EQ(name, u"AL32UTF8");
  EXPECT_EQ(OCINlsCharSetNameToId(env, T(name)), 873);
  const std::u16string lone = u"AL\xD800";
  // A name holding a lone surrogate is not converted, and no id (0) is returned.
  EXPECT_EQ(OCINlsCharSetNameToId(env, T(lone)), 0);
  memset(buf, 0, sizeof buf);
  const std::u16string iana = u"UTF-8";
  // Flag 0 maps the IANA name "UTF-8" to the same name that id 873 gives.
  ASSERT_EQ(OCINlsNameMap(env, reinterpret_cast<OraText *>(buf), sizeof buf, T(iana), 0),
            OCI_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"AL32UTF8");
  EXPECT_EQ(OCIHandleFree(plain, OCI_HTYPE_ENV), OCI_SUCCESS);
}

TEST_P(Utf16Connect, ErrorMessagesKeepTheirCharactersAndAreCutWhole)
{
  // A database the test user may not use, named with two- and three-byte
  // characters: the server's refusal names it.
  const std::u16string db = u"n\u00f6_\u65e5\u672c";
  const dvtest::TestDb &tdb = dvtest::TestDb::get();
  // host:port/ followed by the database name, so the refusal comes from the server about that
  // name.
  const std::u16string bad_link = wide(tdb.host + ":" + std::to_string(tdb.port) + "/") + db;
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(logon2(&svc, user, pass, bad_link, OCI_DEFAULT), OCI_ERROR);
  const std::u16string text = message();
  const size_t at = text.find(db);
  std::string shown;
  // Converted only to show the message if the name is not found.
  dvoci::utf16::to_utf8(text.data(), 2 * text.size(), shown);
  ASSERT_NE(at, std::u16string::npos) << code() << ": " << shown;

  // A buffer of an odd size that ends after the two-byte character: the
  // last byte stays unused.
  const ub4 cap = static_cast<ub4>(2 * (at + 2) + 3);
  // Filled with 0x5555 and sized at + 8 units, which is more than cap bytes, so any write past the
  // terminator would show.
  std::vector<char16_t> out(at + 8, 0x5555);
  sb4 c = 0;
  EXPECT_EQ(OCIErrorGet(err, 1, nullptr, &c, reinterpret_cast<OraText *>(out.data()), cap,
                        OCI_HTYPE_ERROR),
            OCI_ERROR);
  // The copy ends exactly after ö, with nothing of the next character.
  EXPECT_EQ(std::u16string(out.data()), text.substr(0, at + 2));
}

TEST_P(Utf16Connect, SessionsSpeakUtf8WhateverNlsLangNames)
{
  // NLS_LANG names a character set of its own: the converted texts still
  // travel as UTF-8, and come back as they were written.
  setenv("NLS_LANG", "AMERICAN_AMERICA.ZHS16GBK", 1);
  OCISvcCtx *svc = nullptr;
  const sword rc = logon2(&svc, user, pass, link, OCI_DEFAULT);
  unsetenv("NLS_LANG");
  ASSERT_EQ(rc, OCI_SUCCESS) << code();
  // The connection speaks utf8 (or utf8mb4), not the GBK set that NLS_LANG names.
  EXPECT_EQ(std::string(mysql_character_set_name(svc->mysql)).substr(0, 4), "utf8");
  ub2 cs = 0;
  EXPECT_EQ(OCIAttrGet(env, OCI_HTYPE_ENV, &cs, nullptr, OCI_ATTR_ENV_CHARSET_ID, err),
            OCI_SUCCESS);
  // The environment still reports UTF-16 as its character set.
  EXPECT_EQ(cs, OCI_UTF16ID);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);

  const std::u16string db = u"n\u00f6_\u65e5\u672c";
  const dvtest::TestDb &tdb = dvtest::TestDb::get();
  const std::u16string bad_link = wide(tdb.host + ":" + std::to_string(tdb.port) + "/") + db;
  setenv("NLS_LANG", "AMERICAN_AMERICA.ZHS16GBK", 1);
  EXPECT_EQ(logon2(&svc, user, pass, bad_link, OCI_DEFAULT), OCI_ERROR);
  unsetenv("NLS_LANG");
  // The server's refusal, converted under the same NLS_LANG, still holds the quoted database name
  // unchanged.
  EXPECT_NE(message().find(u"'" + db + u"'"), std::u16string::npos) << code();
}

// Four instantiations, named from param_name, such as "ModeBitPlain" or "CharsetIdPrepareExecute".
INSTANTIATE_TEST_SUITE_P(
    EnvAndRoad, Utf16Connect,
    ::testing::Combine(::testing::Values(Made::ModeBit, Made::CharsetId),
                       ::testing::Values(Road::Plain, Road::PrepareExecute)),
    param_name);

}  // namespace
