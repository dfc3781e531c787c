// Sessions of several character sets against the real server: the length
// in characters of a text column (OCI_ATTR_CHAR_SIZE) beside its length in
// bytes (OCI_ATTR_DATA_SIZE), and a session asking for a character set the
// server does not have.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_param_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "silent_listener.h"
#include "testdb.h"

namespace {

// An environment (from OCIEnvNlsCreate when an id is given) logged on to
// the test server; NLS_LANG is set to nls_lang, or unset, for the logon.
struct Session {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  sword logon_rc = OCI_ERROR;

  Session(ub2 charset_id, const char *nls_lang, const std::string &link = "")
  {
    if (nls_lang != nullptr)
      setenv("NLS_LANG", nls_lang, 1);
    else
      unsetenv("NLS_LANG");
    sword rc = charset_id != 0
                   ? OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0,
                                     nullptr, charset_id, charset_id)
                   : OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(rc, OCI_SUCCESS);
    EXPECT_EQ(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
    const auto &db = dvtest::TestDb::get();
    std::string addr = link.empty() ? db.host + ":" + std::to_string(db.port) + "/" + db.db : link;
    logon_rc = OCILogon(env, err, &svc, (const OraText *)db.user.data(), (ub4)db.user.size(),
                        (const OraText *)db.password.data(), (ub4)db.password.size(),
                        (const OraText *)addr.data(), (ub4)addr.size());
    unsetenv("NLS_LANG");
  }
  ~Session()
  {
    if (logon_rc == OCI_SUCCESS)
      OCILogoff(svc, err);
    OCIHandleFree(env, OCI_HTYPE_ENV);
  }
};

struct ColumnSizes {
  const char *name;
  ub2 char_size, data_size;
};

// The sizes of each column of a query, described without fetching.
std::vector<ColumnSizes> describe(Session &s, const std::string &sql)
{
  std::vector<ColumnSizes> out;
  OCIStmt *st = nullptr;
  EXPECT_EQ(OCIHandleAlloc(s.env, (void **)&st, OCI_HTYPE_STMT, 0, nullptr), OCI_SUCCESS);
  EXPECT_EQ(OCIStmtPrepare(st, s.err, (const OraText *)sql.data(), (ub4)sql.size(), OCI_NTV_SYNTAX,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
            OCI_SUCCESS)
      << s.err->err_message;
  ub4 n = 0;
  EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_PARAM_COUNT, s.err), OCI_SUCCESS);
  for (ub4 i = 1; i <= n; ++i) {
    OCIParam *p = nullptr;
    EXPECT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, (void **)&p, i), OCI_SUCCESS);
    ColumnSizes c{"", 0, 0};
    EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &c.char_size, nullptr, OCI_ATTR_CHAR_SIZE, s.err),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &c.data_size, nullptr, OCI_ATTR_DATA_SIZE, s.err),
              OCI_SUCCESS);
    out.push_back(c);  // the parameter belongs to the statement
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return out;
}

// A text column's length in characters is its declared length in every
// session character set; the data size stays its length in bytes (the
// largest a value takes in the session's character set).  Columns without
// characters keep their sizes.
TEST(CharsetSessions, CharSizeIsInCharacters)
{
  const auto &db = dvtest::TestDb::get();
  MYSQL *admin = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(admin, db.host.c_str(), db.user.c_str(), db.password.c_str(),
                               db.db.c_str(), db.port, nullptr, 0),
            nullptr)
      << mysql_error(admin);
  ASSERT_EQ(mysql_query(admin, "DROP TABLE IF EXISTS charset_sizes"), 0) << mysql_error(admin);
  ASSERT_EQ(mysql_query(admin, "CREATE TABLE charset_sizes (v VARCHAR2(4000), c CHAR(10), "
                               "one VARCHAR2(1), n NUMBER(10), r RAW(16))"),
            0)
      << mysql_error(admin);

  const struct {
    const char *label;
    ub2 charset_id;
    const char *nls_lang;
    ub2 bytes_per_char;
  } sessions[] = {
      {"utf8_default", 0, nullptr, 4},
      {"utf8_by_nls_lang", 0, "AMERICAN_AMERICA.AL32UTF8", 4},
      {"gbk_by_id", 852, nullptr, 2},
      {"gbk_by_nls_lang", 0, "SIMPLIFIED CHINESE_CHINA.ZHS16GBK", 2},
  };
  for (const auto &sc : sessions) {
    SCOPED_TRACE(sc.label);
    Session s(sc.charset_id, sc.nls_lang);
    ASSERT_EQ(s.logon_rc, OCI_SUCCESS) << s.err->err_message;
    const ub2 b = sc.bytes_per_char;
    std::vector<ColumnSizes> got = describe(s, "SELECT v, c, one, n, r FROM charset_sizes");
    const ColumnSizes want[] = {
        {"v", 4000, (ub2)(4000 * b)},
        {"c", 10, (ub2)(10 * b)},
        {"one", 1, b},
        {"n", 11, 22},  // a number: its display length, one byte a character
        {"r", 0, 16},   // RAW: bytes, no characters
    };
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(got[i].char_size, want[i].char_size);
      EXPECT_EQ(got[i].data_size, want[i].data_size);
    }
  }
  EXPECT_EQ(mysql_query(admin, "DROP TABLE charset_sizes"), 0);
  mysql_close(admin);
}

// The server has no GB18030: a session asking for it, by NLS_LANG or by
// the environment's character-set id, is refused with an error naming the
// character set, and nothing stays logged on.
TEST(CharsetSessions, Gb18030RefusedNamingTheCharacterSet)
{
  const struct {
    const char *label;
    ub2 charset_id;
    const char *nls_lang;
  } sessions[] = {
      {"nls_lang", 0, "SIMPLIFIED CHINESE_CHINA.ZHS32GB18030"},
      {"charset_id_854", 854, nullptr},
  };
  for (const auto &sc : sessions) {
    SCOPED_TRACE(sc.label);
    Session s(sc.charset_id, sc.nls_lang);
    EXPECT_EQ(s.logon_rc, OCI_ERROR);
    sb4 code = 0;
    char text[512] = "";
    EXPECT_EQ(OCIErrorGet(s.err, 1, nullptr, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR),
              OCI_SUCCESS);
    EXPECT_EQ(code, 12715);
    EXPECT_NE(strstr(text, "12715: invalid character set specified"), nullptr) << text;
    EXPECT_NE(strstr(text, "gb18030"), nullptr) << text;
  }
}

// A character set this library does not serve, named by NLS_LANG or by
// the environment's id (which wins over NLS_LANG): the logon is refused
// with 12715 naming it, before anything is sent (a listener in place of
// the server is never connected to), and no handle of the logon stays.
// On both protocol roads.
class UnservedCharsets : public ::testing::TestWithParam<bool>
{
protected:
  void SetUp() override
  {
    if (GetParam())
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
  }
  void TearDown() override { unsetenv("DVCLNT_PREPARE_EXECUTE"); }
};

TEST_P(UnservedCharsets, RefusedAtLogonNamingTheCharacterSet)
{
  const struct {
    const char *label;
    ub2 charset_id;
    const char *nls_lang;
    const char *named;
  } cases[] = {
      {"we8iso8859p1", 0, "AMERICAN_AMERICA.WE8ISO8859P1", "WE8ISO8859P1 is not served"},
      {"us7ascii", 0, "AMERICAN_AMERICA.US7ASCII", "US7ASCII is not served"},
      {"lower_case", 0, "american_america.we8mswin1252", "we8mswin1252 is not served"},
      {"unknown_name", 0, "AMERICAN_AMERICA.NO_SUCH_SET", "NO_SUCH_SET is not served"},
      {"id_us7ascii", 1, nullptr, "character set id 1 is not served"},
      {"id_we8iso8859p1", 31, nullptr, "character set id 31 is not served"},
      {"id_wins_over_nls_lang", 31, "AMERICAN_AMERICA.AL32UTF8",
       "character set id 31 is not served"},
  };
  dvtest::SilentListener listener;
  const std::string silent = listener.address() + "/db";
  for (const auto &c : cases) {
    for (const std::string &link : {std::string(), silent}) {
      SCOPED_TRACE(std::string(c.label) + (link.empty() ? " (test server)" : " (listener)"));
      Session s(c.charset_id, c.nls_lang, link);
      EXPECT_EQ(s.logon_rc, OCI_ERROR);
      EXPECT_EQ(s.svc, nullptr);
      sb4 code = 0;
      char text[512] = "";
      EXPECT_EQ(
          OCIErrorGet(s.err, 1, nullptr, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR),
          OCI_SUCCESS);
      EXPECT_EQ(code, 12715) << text;
      EXPECT_NE(strstr(text, "12715: invalid character set specified"), nullptr) << text;
      EXPECT_NE(strstr(text, c.named), nullptr) << text;
      // Only the error handle is left under the environment.
      EXPECT_EQ(s.env->child.next->next, &s.env->child);
    }
  }
  EXPECT_EQ(listener.accepted(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, UnservedCharsets, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? "PrepareExecute" : "Plain";
                         });

}  // namespace
