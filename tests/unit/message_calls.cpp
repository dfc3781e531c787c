// The message calls: a driver opens a message handle, asks for the text of
// an error number it was given and closes the handle.  The texts are those
// the library records with the numbers; a number it never records, a small
// buffer and a handle that is not open each get their own answer.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "handle_support.h"
#include "core/oci_error_handle.h"
#include "base/oci_utils.h"

using handle_test::EnvFixture;

namespace {

class MessageCalls : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvci_code_prefix_init();
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    ASSERT_EQ(OCIMessageOpen(fx.env, err, &msg, reinterpret_cast<const OraText *>("rdbms"),
                             reinterpret_cast<const OraText *>("ora"), OCI_DURATION_PROCESS),
              OCI_SUCCESS);
    ASSERT_NE(msg, nullptr);
  }
  void TearDown() override
  {
    if (msg != nullptr) {
      EXPECT_EQ(OCIMessageClose(fx.env, err, msg), OCI_SUCCESS);
    }
  }

  static std::string text(const OraText *t)
  {
    return t != nullptr ? reinterpret_cast<const char *>(t) : "<NULL>";
  }

  EnvFixture fx;
  OCIError *err = nullptr;
  OCIMsg *msg = nullptr;
};

// The text of a number the library records is the text after its number
// in the error record.
TEST_F(MessageCalls, TextOfARecordedErrorIsTheRecordsText)
{
  OCILobLocator *loc = fx.alloc_descriptor<OCILobLocator>(OCI_DTYPE_LOB);
  // A locator never filled records 22275 before any server work.
  OCISvcCtx *svc = fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
  ASSERT_EQ(OCILobOpen(svc, err, loc, OCI_LOB_READONLY), OCI_INVALID_HANDLE);
  ASSERT_EQ(err->err_code, 22275);
  sb4 code = 0;
  OraText record[512];
  ASSERT_EQ(OCIErrorGet(err, 1, nullptr, &code, record, sizeof record, OCI_HTYPE_ERROR),
            OCI_SUCCESS);
  const std::string got = text(OCIMessageGet(msg, static_cast<ub4>(code), nullptr, 0));
  EXPECT_EQ(got, "invalid LOB locator specified");
  EXPECT_NE(text(record).find("-22275: " + got), std::string::npos) << text(record);

  const struct {
    ub4 number;
    const char *text;
  } known[] = {
      {1017, "invalid username/password; logon denied"},
      {3113, "end-of-file on communication channel"},
      {1405, "fetched column value is NULL"},
      {24801, "illegal parameter value in OCI lob function"},
  };
  for (const auto &k : known)
    EXPECT_EQ(text(OCIMessageGet(msg, k.number, nullptr, 0)), k.text) << k.number;
  EXPECT_EQ(OCIDescriptorFree(loc, OCI_DTYPE_LOB), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
}

TEST_F(MessageCalls, UnknownNumberBuffersAndHandles)
{
  EXPECT_EQ(text(OCIMessageGet(msg, 1, nullptr, 0)), "Message 1 not found; product=rdbms; facility=ora");

  // The caller's buffer: the text cut to fit, always terminated.
  OraText small[8];
  memset(small, 'x', sizeof small);
  EXPECT_EQ(OCIMessageGet(msg, 1017, small, sizeof small), small);
  EXPECT_EQ(text(small), "invalid");
  OraText one[1] = {'x'};
  EXPECT_EQ(OCIMessageGet(msg, 1017, one, 1), one);
  EXPECT_EQ(one[0], '\0');

  // Handles that are not open get nothing and are not read.
  alignas(8) char foreign[64] = {0};
  EXPECT_EQ(OCIMessageGet(reinterpret_cast<OCIMsg *>(foreign), 1017, nullptr, 0), nullptr);
  EXPECT_EQ(OCIMessageGet(nullptr, 1017, nullptr, 0), nullptr);
  EXPECT_EQ(OCIMessageClose(fx.env, err, reinterpret_cast<OCIMsg *>(foreign)), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIMessageOpen(fx.env, err, nullptr, nullptr, nullptr, OCI_DURATION_PROCESS),
            OCI_ERROR);
  EXPECT_EQ(OCIMessageOpen(reinterpret_cast<OCIEnv *>(err), err, &msg, nullptr, nullptr,
                           OCI_DURATION_PROCESS),
            OCI_INVALID_HANDLE);

  ASSERT_EQ(OCIMessageClose(fx.env, err, msg), OCI_SUCCESS);
  EXPECT_EQ(OCIMessageGet(msg, 1017, nullptr, 0), nullptr);
  EXPECT_EQ(OCIMessageClose(fx.env, err, msg), OCI_INVALID_HANDLE);
  msg = nullptr;

  // Opened without product or facility names.
  OCIMsg *bare = nullptr;
  ASSERT_EQ(OCIMessageOpen(fx.env, err, &bare, nullptr, nullptr, OCI_DURATION_PROCESS),
            OCI_SUCCESS);
  EXPECT_EQ(text(OCIMessageGet(bare, 7, nullptr, 0)), "Message 7 not found; product=; facility=");
  EXPECT_EQ(OCIMessageClose(fx.env, err, bare), OCI_SUCCESS);
}

}  // namespace
