// Bind and define attributes read back and set again, as drivers do: the
// character set form is set, the id the handle reports is read and set
// again, the form and the bind's maximum data size likewise; a text then
// travels in and back out unchanged.  Each environment kind (UTF-8 with a
// UTF-8 or a UTF-16 national set, and a UTF-16 one) with each form, on both
// protocol roads.
#include <string.h>

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;

struct EnvKind {
  const char *name;
  ub4 mode;                   // OCIEnvNlsCreate mode
  ub2 cs, ncs;                // ids it is made with
  bool utf16;                 // texts and data of the environment are UTF-16
  ub2 id_implicit, id_nchar;  // the ids a new bind or define reports by form
};

const EnvKind kEnvs[] = {
    {"Utf8", OCI_THREADED, 873, 873, false, 873, 873},
    {"Utf8NcharUtf16", OCI_THREADED, 873, 2000, false, 873, 2000},
    {"Utf16", OCI_THREADED | OCI_UTF16, 0, 0, true, OCI_UTF16ID, OCI_UTF16ID},
};

class DriverReadback : public ::testing::TestWithParam<std::tuple<Road, int, ub1>>
{
protected:
  Road road() const { return std::get<0>(GetParam()); }
  const EnvKind &kind() const { return kEnvs[std::get<1>(GetParam())]; }
  ub1 form() const { return std::get<2>(GetParam()); }

  void SetUp() override
  {
    dvtest::no_tns_files();
    ASSERT_EQ(OCIEnvNlsCreate(&env, kind().mode, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                              kind().cs, kind().ncs),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    const dvtest::TestDb &db = dvtest::TestDb::get();
    const std::string user = text(db.user), pass = text(db.password),
                      link = text(dvtest::test_server_link());
    if (road() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    sword rc =
        OCILogon(env, err, &svc, reinterpret_cast<const OraText *>(user.data()),
                 static_cast<ub4>(user.size()), reinterpret_cast<const OraText *>(pass.data()),
                 static_cast<ub4>(pass.size()), reinterpret_cast<const OraText *>(link.data()),
                 static_cast<ub4>(link.size()));
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(rc, OCI_SUCCESS) << err->err_message;
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
  }
  void TearDown() override
  {
    if (st != nullptr)
      OCIHandleFree(st, OCI_HTYPE_STMT);
    dvtest::close_session(env, err, svc);
  }

  // An ASCII text in the environment's encoding.
  std::string text(const std::string &ascii) const
  {
    if (!kind().utf16)
      return ascii;
    std::string out;
    for (char c : ascii) {
      const char16_t u = static_cast<unsigned char>(c);
      out.append(reinterpret_cast<const char *>(&u), 2);
    }
    return out;
  }
  // An ASCII value as the bind's or define's character data: UTF-16 in a
  // UTF-16 environment and for SQLCS_NCHAR under a UTF-16 national set.
  std::string data(const std::string &ascii) const
  {
    const bool wide = kind().utf16 || (form() == SQLCS_NCHAR && kind().ncs == 2000);
    std::string out;
    for (char c : ascii) {
      out += c;
      if (wide)
        out += '\0';
    }
    return out;
  }

  // What a driver does to each text bind or define: set the form, read the
  // form and id the handle reports and set them again.
  void readback(void *h, ub4 type)
  {
    ub1 f = form();
    ASSERT_EQ(OCIAttrSet(h, type, &f, 0, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS);
    f = 0;
    ASSERT_EQ(OCIAttrGet(h, type, &f, nullptr, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(f, form());
    ub2 id = 0;
    ASSERT_EQ(OCIAttrGet(h, type, &id, nullptr, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(id, form() == SQLCS_NCHAR ? kind().id_nchar : kind().id_implicit);
    ASSERT_EQ(OCIAttrSet(h, type, &id, 0, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
    ASSERT_EQ(OCIAttrSet(h, type, &f, 0, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS);
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIStmt *st = nullptr;
};

TEST_P(DriverReadback, TextBoundAndFetchedAfterTheIdIsSetAgain)
{
  const std::string q = text("SELECT :p1 FROM DUAL"), name = text(":p1");
  ASSERT_EQ(OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(q.data()),
                           static_cast<ub4>(q.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  std::string in = data("abc");
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByName(st, &b, err, reinterpret_cast<const OraText *>(name.data()),
                          static_cast<sb4>(name.size()), &in[0], static_cast<sb4>(in.size()),
                          SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  ASSERT_NO_FATAL_FAILURE(readback(b, OCI_HTYPE_BIND));
  sb4 maxdata = -1;
  ASSERT_EQ(OCIAttrGet(b, OCI_HTYPE_BIND, &maxdata, nullptr, OCI_ATTR_MAXDATA_SIZE, err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(b, OCI_HTYPE_BIND, &maxdata, 0, OCI_ATTR_MAXDATA_SIZE, err), OCI_SUCCESS);

  char out[64];
  ub2 len = 0;
  sb2 ind = -2;
  OCIDefine *d = nullptr;
  ASSERT_EQ(
      OCIDefineByPos(st, &d, err, 1, out, sizeof out, SQLT_CHR, &ind, &len, nullptr, OCI_DEFAULT),
      OCI_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(readback(d, OCI_HTYPE_DEFINE));
  ASSERT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(std::string(out, len), data("abc"));
}

// The handles a statement keeps for the next prepare start over: the id
// and form set for the statement before are not those of the next one.
TEST_P(DriverReadback, AttributesStartOverAtTheNextPrepare)
{
  const std::string q = text("SELECT :p1 FROM DUAL"), name = text(":p1");
  const std::string wide_abc("a\0b\0c\0", 6);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "UTF-16 chosen" : "prepared again, nothing chosen");
    ASSERT_EQ(OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(q.data()),
                             static_cast<ub4>(q.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    std::string in = round == 0 ? wide_abc : text("abc");
    char out[64];
    ub2 len = 0;
    OCIBind *b = nullptr;
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIBindByName(st, &b, err, reinterpret_cast<const OraText *>(name.data()),
                            static_cast<sb4>(name.size()), &in[0], static_cast<sb4>(in.size()),
                            SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIDefineByPos(st, &d, err, 1, out, sizeof out, SQLT_CHR, nullptr, &len, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    for (void *h : {static_cast<void *>(b), static_cast<void *>(d)}) {
      const ub4 type = h == b ? OCI_HTYPE_BIND : OCI_HTYPE_DEFINE;
      ub1 f = form();
      ub2 id = OCI_UTF16ID;
      if (round == 0) {
        ASSERT_EQ(OCIAttrSet(h, type, &f, 0, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS);
        ASSERT_EQ(OCIAttrSet(h, type, &id, 0, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
        continue;
      }
      ASSERT_EQ(OCIAttrGet(h, type, &f, nullptr, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS);
      ASSERT_EQ(OCIAttrGet(h, type, &id, nullptr, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
      EXPECT_EQ(f, SQLCS_IMPLICIT) << type;
      EXPECT_EQ(id, kind().id_implicit) << type;
    }
    ASSERT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(std::string(out, len), in);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DriverReadback,
    ::testing::Combine(::testing::Values(Road::Plain, Road::PrepareExecute), ::testing::Range(0, 3),
                       ::testing::Values(SQLCS_IMPLICIT, SQLCS_NCHAR)),
    [](const ::testing::TestParamInfo<std::tuple<Road, int, ub1>> &i) {
      return std::string(std::get<0>(i.param) == Road::Plain ? "Plain" : "PrepareExecute") + "_" +
             kEnvs[std::get<1>(i.param)].name + "_" +
             (std::get<2>(i.param) == SQLCS_NCHAR ? "Nchar" : "Implicit");
    });

}  // namespace
