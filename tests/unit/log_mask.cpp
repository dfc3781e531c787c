// Masking of secrets in text bound for the log.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "base/oci_log.h"

namespace {

// Each row goes through both masking entry points, the C++ one that returns a string and the C one
// that writes into a caller's buffer, so the two must agree on every form.
TEST(LogMask, HidesEverySecretForm)
{
  // name labels a failing row in the test output; masked is the exact expected text, so a row
  // whose masked equals its text checks that nothing is altered.
  const struct {
    const char *name;
    const char *text;
    const char *masked;
  } rows[] = {
      {"identified by", "ALTER USER scott IDENTIFIED BY tiger",
       "ALTER USER scott IDENTIFIED BY ******"},
      {"identified by lower, quoted, more after",
       "create user u identified by \"my pass\" default tablespace t",
       "create user u identified by ****** default tablespace t"},
      {"doubled quote inside", "alter user u identified by 'a''b c';",
       "alter user u identified by ******;"},
      {"replace clause", "ALTER USER u IDENTIFIED BY new1 REPLACE old1",
       "ALTER USER u IDENTIFIED BY ****** REPLACE ******"},
      {"doubled quotes in identifier", "ALTER USER \"U\" IDENTIFIED BY \"p\"\"w d\"",
       "ALTER USER \"U\" IDENTIFIED BY ******"},
      {"set password for", "SET PASSWORD FOR 'u'@'%' = PASSWORD('x')",
       "SET PASSWORD FOR 'u'@'%' = ******)"},
      {"set password", "SET PASSWORD = 'x y'", "SET PASSWORD = ******"},
      {"create or replace kept", "CREATE OR REPLACE VIEW v", "CREATE OR REPLACE VIEW v"},
      {"key=value", "user=scott;password=tiger;db=x", "user=scott;password=******;db=x"},
      {"pwd with blanks", "PWD = tiger", "PWD = ******"},
      {"passwd colon", "passwd:tiger rest", "passwd:****** rest"},
      {"in a description", "(USER=u)(PASSWORD=tiger)", "(USER=u)(PASSWORD=******)"},
      {"connect string", "scott/tiger@//host:1521/svc", "scott/******@//host:1521/svc"},
      {"open string", "Oracle_XA+Acc=P/scott/tiger+SesTm=60",
       "Oracle_XA+Acc=P/scott/******+SesTm=60"},
      {"open string lower key, extra parts", "acc=p/u/pw/more+DB=x", "acc=p/u/******+DB=x"},
      {"open string without password", "Acq=O/xqapi+CjgLs=10", "Acq=O/xqapi+CjgLs=10"},
      {"several", "a password=x b IDENTIFIED BY y", "a password=****** b IDENTIFIED BY ******"},
      {"column named password is kept", "SELECT password FROM t", "SELECT password FROM t"},
      {"word containing the key", "passwordless=1 mypwd=2", "passwordless=1 mypwd=2"},
      {"division is kept", "SELECT a/b FROM t", "SELECT a/b FROM t"},
      {"nothing secret", "SELECT 1 FROM DUAL", "SELECT 1 FROM DUAL"},
      {"key at end", "IDENTIFIED BY", "IDENTIFIED BY"},
      {"empty", "", ""},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(dvoci::log_mask(r.text), r.masked) << r.name;
    // 256 bytes is longer than any row's expected text, so no row here is cut by the buffer size.
    char out[256];
    EXPECT_STREQ(dvci_log_mask(r.text, out, sizeof out), r.masked) << r.name;
  }
}

// A 24-byte buffer holds at most 23 characters plus the terminator, so the masked text is cut to
// "ALTER USER s IDENTIFIED"; the check for "tig" confirms that no piece of the secret appears in
// the cut output.
TEST(LogMask, CutOutputStaysTerminatedAndMasked)
{
  char out[24];
  // Filling the buffer with 'x' first means a missing terminator shows up as a length other than
  // 23.
  memset(out, 'x', sizeof out);
  const char *text = "ALTER USER s IDENTIFIED BY tiger";
  dvci_log_mask(text, out, sizeof out);
  EXPECT_EQ(strlen(out), sizeof out - 1);
  EXPECT_EQ(std::string(out), std::string("ALTER USER s IDENTIFIED BY ******").substr(0, 23));
  EXPECT_EQ(strstr(out, "tig"), nullptr);

  // A one-byte buffer has room only for the terminator, which must still be written.
  char small[1] = {'x'};
  dvci_log_mask(text, small, sizeof small);
  EXPECT_EQ(small[0], '\0');
  char nul[16];
  // A null input gives the text "(null)" in the buffer, so the call still succeeds.
  EXPECT_STREQ(dvci_log_mask(nullptr, nul, sizeof nul), "(null)");
}

}  // namespace
