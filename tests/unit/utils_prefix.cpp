// Error-code prefixes: chosen once per process from DVCI_ERROR_CODE_PREFIX.
// Every scenario runs in its own child process (EXPECT_EXIT).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "base/oci_utils.h"

namespace {

// ora and oci are the prefixes expected after set-up with this value.
struct PrefixCase {
  const char *name;
  const char *value;  // nullptr: unset
  const char *ora, *oci;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const PrefixCase &c, std::ostream *os) { *os << c.name; }

class CodePrefix : public ::testing::TestWithParam<PrefixCase> {};

// Exits 0 when the prefixes are (ora, oci), else prints them and exits 1.
[[noreturn]] void exit_with_prefixes(const char *ora, const char *oci)
{
  bool ok = strcmp(dvci_ora_prefix(), ora) == 0 && strcmp(dvci_oci_prefix(), oci) == 0;
  if (!ok)
    fprintf(stderr, "got %s/%s, expected %s/%s\n", dvci_ora_prefix(), dvci_oci_prefix(), ora, oci);
  _exit(ok ? 0 : 1);
}

TEST_P(CodePrefix, ChosenAtFirstSetup)
{
  const auto &p = GetParam();
  // EXPECT_EXIT runs the block in a child process, so each row starts with no prefix chosen yet
  // and its environment change stays out of the other tests.
  EXPECT_EXIT(
      {
        if (p.value)
          setenv("DVCI_ERROR_CODE_PREFIX", p.value, 1);
        else
          unsetenv("DVCI_ERROR_CODE_PREFIX");
        dvci_code_prefix_init();
        exit_with_prefixes(p.ora, p.oci);
      },
      ::testing::ExitedWithCode(0), "");
}

// The rows expect ORA/OCI for "ORA", "ora" and "OrAcLe". "OR", an empty value, "XYZ" and "XORA",
// which has ORA after its first letter, fall back to DVE/DVCI just as an unset variable does.
INSTANTIATE_TEST_SUITE_P(Rows, CodePrefix,
                         ::testing::Values(PrefixCase{"Unset", nullptr, "DVE", "DVCI"},
                                           PrefixCase{"OraUpper", "ORA", "ORA", "OCI"},
                                           PrefixCase{"OraLower", "ora", "ORA", "OCI"},
                                           PrefixCase{"OracleMixed", "OrAcLe", "ORA", "OCI"},
                                           PrefixCase{"Dve", "DVE", "DVE", "DVCI"},
                                           PrefixCase{"DveLower", "dve", "DVE", "DVCI"},
                                           PrefixCase{"TooShort", "OR", "DVE", "DVCI"},
                                           PrefixCase{"Empty", "", "DVE", "DVCI"},
                                           PrefixCase{"Other", "XYZ", "DVE", "DVCI"},
                                           PrefixCase{"OraInside", "XORA", "DVE", "DVCI"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CodePrefixOnce, LaterValueHasNoEffect)
{
  // The first set-up fixes the default prefixes, and the second, after ORA is set, must leave them
  // unchanged.
  EXPECT_EXIT(
      {
        unsetenv("DVCI_ERROR_CODE_PREFIX");
        dvci_code_prefix_init();
        setenv("DVCI_ERROR_CODE_PREFIX", "ORA", 1);
        dvci_code_prefix_init();
        exit_with_prefixes("DVE", "DVCI");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CodePrefixOnce, BeforeSetupDefaultsAreReadable)
{
  // With no set-up call, the getters return the defaults even though the variable asks for ORA.
  EXPECT_EXIT(
      {
        setenv("DVCI_ERROR_CODE_PREFIX", "ORA", 1);
        exit_with_prefixes("DVE", "DVCI");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CodePrefixOnce, ConcurrentFirstSetupAgrees)
{
  // Eight threads race to the first set-up, and each must see ORA/OCI as soon as its own call
  // returns. Each thread writes only its own slot of seen, so the strings are read only after all
  // threads have joined.
  EXPECT_EXIT(
      {
        setenv("DVCI_ERROR_CODE_PREFIX", "ora", 1);
        std::vector<std::thread> threads;
        std::vector<std::string> seen(8);
        for (int i = 0; i < 8; i++)
          threads.emplace_back([&seen, i] {
            dvci_code_prefix_init();
            seen[i] = std::string(dvci_ora_prefix()) + "/" + dvci_oci_prefix();
          });
        for (auto &t : threads)
          t.join();
        for (auto &s : seen)
          if (s != "ORA/OCI") {
            fprintf(stderr, "a thread saw %s after its set-up\n", s.c_str());
            _exit(1);
          }
        exit_with_prefixes("ORA", "OCI");
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
