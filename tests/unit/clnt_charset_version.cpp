// What the client library says about itself and its character sets: its
// own version (and the OCI environment's entry line that carries it), and
// the bytes a character of a character-set number takes (the column
// parameters' character sizes: describe_params.cpp).
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "mysql.h"
#include "oci.h"
#include "core/oci_env.h"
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

}  // namespace
