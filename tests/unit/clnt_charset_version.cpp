// What the client library says about itself and its character sets: its
// own version (and the OCI environment's entry line that carries it), the
// bytes a character of a character-set number takes, and the length in
// characters of a result-set column built from it.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "handle_support.h"
#include "mysql.h"
#include "oci.h"
#include "oci_describe.h"
#include "oci_env.h"
#include "tns_test_util.h"

namespace {

// The version numbers and text agree with each other and with the file
// name of the loaded library (its build gives both).
TEST(ClientLibraryVersion, NumbersTextAndFileNameAgree)
{
  int major = -1, minor = -1, patch = -1;
  char text[32];
  memset(text, 0x7f, sizeof text);
  EXPECT_EQ(dv_get_libdvclient_version(&major, &minor, &patch, text, sizeof text), 0);
  EXPECT_EQ(text, std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch));

  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&dv_get_libdvclient_version), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  std::string file = std::filesystem::canonical(info.dli_fname).filename().string();
  EXPECT_EQ(file, std::string("libdvclnt.so.") + text);
  EXPECT_EQ(major, 2) << "the library's soname version";

  // Each output is optional; the text is cut to the buffer.
  EXPECT_EQ(dv_get_libdvclient_version(nullptr, nullptr, nullptr, nullptr, 0), 0);
  char small[4];
  memset(small, 0x7f, sizeof small);
  EXPECT_EQ(dv_get_libdvclient_version(nullptr, &minor, nullptr, small, sizeof small), 0);
  EXPECT_EQ(std::string(small), std::string(text).substr(0, 3));

  // The OCI library's reading of it.
  char oci[32];
  memset(oci, 0x7f, sizeof oci);
  dvci_libdvclient_version(oci, sizeof oci);
  EXPECT_STREQ(oci, text);
}

// The environment's entry line names the client library's own version.
TEST(ClientLibraryVersion, EnvironmentEntryLineCarriesIt)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process sets up its log
  tnstest::TempDir logs;
  char text[32];
  dv_get_libdvclient_version(nullptr, nullptr, nullptr, text, sizeof text);
  const std::string want = std::string("libdvclient Version(d):") + text + ",";
  EXPECT_EXIT(
      {
        setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
        setenv("DVCI_LOG_DIR", logs.path().c_str(), 1);
        OCIEnv *env = nullptr;
        bool ok = OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0,
                               nullptr) == OCI_SUCCESS &&
                  OCIHandleFree(env, OCI_HTYPE_ENV) == OCI_SUCCESS;
        bool seen = false;
        for (const auto &f : std::filesystem::directory_iterator(logs.path())) {
          std::string body = tnstest::read_file(f.path().string());
          seen |= body.find("call function OCIEnvCreate") != std::string::npos &&
                  body.find(want) != std::string::npos;
        }
        exit(ok && seen ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Bytes per character by character-set (collation) number.
TEST(ClientCharsets, BytesPerCharacter)
{
  const struct {
    unsigned int nr;
    unsigned int bytes;
  } rows[] = {
      {45, 4},     // utf8mb4_general_ci
      {46, 4},     // utf8mb4_bin
      {33, 3},     // utf8mb3_general_ci
      {28, 2},     // gbk_chinese_ci
      {8, 1},      // latin1_swedish_ci
      {63, 1},     // binary
      {0, 1},      // none
      {99999, 1},  // unknown
  };
  for (const auto &r : rows)
    EXPECT_EQ(dv_charset_mbmaxlen(r.nr), r.bytes) << r.nr;
}

// A result-set column's OCI_ATTR_CHAR_SIZE is its length in characters of
// its character set; OCI_ATTR_DATA_SIZE stays its length in bytes.
TEST(ClientCharsets, ColumnCharSizeInCharacters)
{
  const struct {
    const char *label;
    enum_field_types type;
    unsigned long length;
    unsigned int charsetnr;
    ub2 char_size, data_size;
  } rows[] = {
      {"varchar2_4000_utf8mb4", MYSQL_TYPE_VAR_STRING, 16000, 45, 4000, 16000},
      {"char_10_gbk", MYSQL_TYPE_STRING, 20, 28, 10, 20},
      {"varchar_utf8mb3", MYSQL_TYPE_VAR_STRING, 300, 33, 100, 300},
      {"binary_bytes", MYSQL_TYPE_VAR_STRING, 16, 63, 16, 16},
      {"long_text_capped", MYSQL_TYPE_VAR_STRING, 400000, 45, 65535, 65535},
      {"chars_just_below_cap", MYSQL_TYPE_VAR_STRING, 4 * 65535UL, 45, 65535, 65535},
      {"chars_at_cap", MYSQL_TYPE_VAR_STRING, 4 * 65536UL, 45, 65535, 65535},
      {"chars_below_bytes_cap", MYSQL_TYPE_VAR_STRING, 4 * 16000UL, 45, 16000, 64000},
  };
  handle_test::EnvFixture f;
  OCIError *err = f.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  for (const auto &r : rows) {
    SCOPED_TRACE(r.label);
    char name[] = "C";
    char empty[] = "";
    MYSQL_FIELD field{};
    field.name = name;
    field.type_name = empty;
    field.type = r.type;
    field.length = r.length;
    field.charsetnr = r.charsetnr;
    void *d = nullptr;
    ASSERT_EQ(OCIDescriptorAlloc(f.env, &d, OCI_DTYPE_PARAM, 0, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIGetParamFromMysqlField(static_cast<OCIParam *>(d), &field), OCI_SUCCESS);
    ub2 char_size = 0, data_size = 0;
    EXPECT_EQ(OCIAttrGet(d, OCI_DTYPE_PARAM, &char_size, nullptr, OCI_ATTR_CHAR_SIZE, err),
              OCI_SUCCESS);
    EXPECT_EQ(OCIAttrGet(d, OCI_DTYPE_PARAM, &data_size, nullptr, OCI_ATTR_DATA_SIZE, err),
              OCI_SUCCESS);
    EXPECT_EQ(char_size, r.char_size);
    EXPECT_EQ(data_size, r.data_size);
    EXPECT_EQ(OCIDescriptorFree(d, OCI_DTYPE_PARAM), OCI_SUCCESS);
  }
}

}  // namespace
