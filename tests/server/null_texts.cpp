// Calls that take a text and its length, handed a NULL text: each is
// refused with its error before anything reads the text, whatever length
// comes with it (under the sanitizer build a read through the NULL pointer
// is a crash), and the connection goes on working.  Both protocol roads.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"

namespace {

using exec_test::Road;

// Runs a table of OCI calls that take a text and its length, each handed a NULL text, against the
// handles of one NullTexts fixture, and checks what each call returns, records on the error handle
// and says in its message. The fixture takes the environment, error and service handles from a
// Session built for the test's protocol road, and allocates its own statement, server and describe
// handles for the cases to use. Cases run in array order and share the statement handle, so the
// execute and bind-info cases see it as the prepare cases left it. After all cases the same
// statement is prepared with real text and executed, so a refused call must leave the connection
// usable.
const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

class NullTexts : public ::testing::TestWithParam<Road>
{
public:
  // The session member is built from GetParam() before SetUp runs; copying its handles into plain
  // members lets each case lambda reach them as f.env, f.svc and so on.
  void SetUp() override
  {
    ASSERT_NE(ses.svc, nullptr);
    env = ses.env;
    err = ses.err;
    svc = ses.svc;
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&stmt, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&srv, OCI_HTYPE_SERVER, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, (void **)&dsc, OCI_HTYPE_DESCRIBE, 0, nullptr), OCI_SUCCESS);
  }
  // Reads the code and message straight from the error handle's fields rather than through
  // OCIErrorGet.
  sb4 code() { return err->err_code; }
  std::string text() { return err->err_message; }

  exec_test::Session ses{GetParam()};
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIStmt *stmt = nullptr;
  OCIServer *srv = nullptr;
  OCIDescribe *dsc = nullptr;
};

struct Case {
  const char *name;
  sword rc;  // the call's result
  sb4 code;  // recorded on the error handle (0: not checked)
  std::function<sword(NullTexts &)> call;
  const char *says = nullptr;  // part of the recorded text, when checked
};

TEST_P(NullTexts, RefusedBeforeTheTextIsRead)
{
  static const char kLink[] = "127.0.0.1:1/nodb";  // attach resolves it, nothing connects
  const Case cases[] = {
      {"prepare_len_10", OCI_ERROR, 602,
       [](NullTexts &f) {
         return OCIStmtPrepare(f.stmt, f.err, nullptr, 10, OCI_NTV_SYNTAX, OCI_DEFAULT);
       },
       "the statement text is NULL"},
      {"prepare_len_1", OCI_ERROR, 602,
       [](NullTexts &f) {
         return OCIStmtPrepare(f.stmt, f.err, nullptr, 1, OCI_NTV_SYNTAX, OCI_DEFAULT);
       },
       "the statement text is NULL"},
      {"prepare_len_0", OCI_ERROR, 24373,
       [](NullTexts &f) {
         // Length decides the code: lengths 10 and 1 give 602, while length 0 gives 24373, so both
         // branches are covered.
         return OCIStmtPrepare(f.stmt, f.err, nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT);
       }},
      // The statement a NULL text left unprepared.
      {"execute_unprepared", OCI_ERROR, 24337,
       [](NullTexts &f) {
         // Only meaningful after the prepare cases above, which must leave the statement
         // unprepared; reordering the array would change what this case exercises.
         return OCIStmtExecute(f.svc, f.stmt, f.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
       }},
      {"bind_info_unprepared", OCI_NO_DATA, 0,
       [](NullTexts &f) {
         OraText *names[4];
         ub1 lens[4], dups[4];
         OraText *inames[4];
         ub1 ilens[4];
         OCIBind *binds[4];
         // Starts at -1 so a value the call never writes stays visible; only the OCI_NO_DATA
         // result is checked, not the code.
         sb4 found = -1;
         return OCIStmtGetBindInfo(f.stmt, f.err, 4, 1, &found, names, lens, inames, ilens, dups,
                                   binds);
       }},
      {"prepare2_no_key_len_10", OCI_ERROR, 602,
       [](NullTexts &f) {
         OCIStmt *s = nullptr;
         return OCIStmtPrepare2(f.svc, &s, f.err, nullptr, 10, nullptr, 0, OCI_NTV_SYNTAX,
                                OCI_DEFAULT);
       }},
      {"prepare2_no_key_len_0", OCI_ERROR, 602,
       [](NullTexts &f) {
         OCIStmt *s = nullptr;
         return OCIStmtPrepare2(f.svc, &s, f.err, nullptr, 0, nullptr, 0, OCI_NTV_SYNTAX,
                                OCI_DEFAULT);
       }},
      // A key the cache holds: the NULL text is refused all the same.
      {"prepare2_cached_key_len_10", OCI_ERROR, 602,
       [](NullTexts &f) {
         // Turns on the statement cache directly on the service handle, then prepares and releases
         // under key k1 so the cache holds that key. If either setup step fails,
         // OCI_INVALID_HANDLE is returned, which never equals the expected OCI_ERROR, so the case
         // fails.
         f.svc->use_stmt_cache = 1;
         OCIStmt *s = nullptr;
         if (OCIStmtPrepare2(f.svc, &s, f.err, T("SELECT 1 FROM DUAL"), 18, T("k1"), 2,
                             OCI_NTV_SYNTAX, OCI_DEFAULT) != OCI_SUCCESS ||
             OCIStmtRelease(s, f.err, nullptr, 0, OCI_DEFAULT) != OCI_SUCCESS)
           return OCI_INVALID_HANDLE;
         return OCIStmtPrepare2(f.svc, &s, f.err, nullptr, 10, T("k1"), 2, OCI_NTV_SYNTAX,
                                OCI_DEFAULT);
       }},
      {"describe_name_len_10", OCI_ERROR, 3147,
       [](NullTexts &f) {
         return OCIDescribeAny(f.svc, f.err, nullptr, 10, OCI_OTYPE_NAME, OCI_DEFAULT,
                               OCI_PTYPE_TABLE, f.dsc);
       }},
      {"attach_len_10", OCI_ERROR, 12162,
       [](NullTexts &f) { return OCIServerAttach(f.srv, f.err, nullptr, 10, OCI_DEFAULT); }},
      {"logon_dbname_len_10", OCI_ERROR, 12162,
       [](NullTexts &f) {
         OCISvcCtx *s = nullptr;
         return OCILogon(f.env, f.err, &s, T("u"), 1, T("p"), 1, nullptr, 10);
       }},
      {"logon_user_len_10", OCI_ERROR, 1017,
       [](NullTexts &f) {
         OCISvcCtx *s = nullptr;
         // sizeof kLink - 1 drops the terminator: the link has 16 characters, so 16 is passed.
         return OCILogon(f.env, f.err, &s, nullptr, 10, T("p"), 1, T(kLink), sizeof kLink - 1);
       }},
      {"logon_password_len_10", OCI_ERROR, 1005,
       [](NullTexts &f) {
         OCISvcCtx *s = nullptr;
         return OCILogon(f.env, f.err, &s, T("u"), 1, nullptr, 10, T(kLink), sizeof kLink - 1);
       }},
      {"logon2_dbname_len_10", OCI_ERROR, 12162,
       [](NullTexts &f) {
         OCISvcCtx *s = nullptr;
         return OCILogon2(f.env, f.err, &s, T("u"), 1, T("p"), 1, nullptr, 10, OCI_DEFAULT);
       }},
      {"password_change_user_len_10", OCI_ERROR, 602,
       [](NullTexts &f) {
         return OCIPasswordChange(f.svc, f.err, nullptr, 10, T("a"), 1, T("b"), 1, OCI_AUTH);
       }},
      {"password_change_new_len_10", OCI_ERROR, 602,
       [](NullTexts &f) {
         return OCIPasswordChange(f.svc, f.err, T("u"), 1, T("a"), 1, nullptr, 10, OCI_AUTH);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the code first, so a code left by the previous case cannot satisfy this case's check.
    err->err_code = 0;
    EXPECT_EQ(c.call(*this), c.rc) << text();
    if (c.code != 0) {
      EXPECT_EQ(code(), c.code) << text();
    }
    if (c.says != nullptr) {
      EXPECT_NE(text().find(c.says), std::string::npos) << text();
    }
  }
  // The statement stays unprepared, and a text prepares and runs it as
  // usual on the same connection.
  EXPECT_EQ(stmt->is_prepare, 0);
  // 18 is the exact length of "SELECT 7 FROM DUAL", so no terminator is needed.
  ASSERT_EQ(OCIStmtPrepare(stmt, err, T("SELECT 7 FROM DUAL"), 18, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  int v = 0;
  OCIDefine *def = nullptr;
  ASSERT_EQ(OCIDefineByPos(stmt, &def, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  // An iteration count of 1 fetches the single row into v, so v reads 7 straight after the
  // execute.
  EXPECT_EQ(OCIStmtExecute(svc, stmt, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << text();
  EXPECT_EQ(v, 7);
}

INSTANTIATE_TEST_SUITE_P(Roads, NullTexts, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
