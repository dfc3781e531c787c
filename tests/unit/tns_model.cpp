// TNS model: the getters used by server attach, the text dump and where it
// goes, release of the tree, and the inline-description test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/oci_bind_handle.h"
#include "base/oci_malloc.h"
#include "base/oci_tnsname.h"
#include "tns_test_util.h"

using namespace tnstest;

namespace {

// Builds an entry from file text into a container owned by the test.
class Built {
 public:
  // Members are initialised in declaration order, so dir_ exists before env_ writes t.ora into it
  // and points DVCI_TNS_FILE at that file, and env_ is set before lookup_ reads the file.
  // Reordering the three fields would make the lookup run against no file. Destruction runs in
  // reverse, so lookup_ goes first, while its file is still there.
  Built(const std::string &file, const std::string &name)
      : env_("DVCI_TNS_FILE", dir_.write("t.ora", file)), lookup_(name)
  {
  }
  Lookup &lookup() { return lookup_; }
  // Forwards to the lookup. The getter tests pass this pointer straight to the DVCITnsService
  // functions.
  DVCITnsService *service() { return lookup_.service(); }

 private:
  // Declared first so that it outlives env_ and lookup_, which both use the file written into it.
  TempDir dir_;
  TnsEnv env_;
  Lookup lookup_;
};

// Builds a one-line entry named E with a single bare ADDRESS. The connect_data text goes inside
// DESCRIPTION after the address. For example, entry("") yields "E = (DESCRIPTION = (ADDRESS =
// (HOST = h)(PORT = 1521)))", an entry with no connect data at all.
std::string entry(const std::string &connect_data, const std::string &host = "h",
                  const std::string &port = "1521")
{
  return "E = (DESCRIPTION = (ADDRESS = (HOST = " + host + ")(PORT = " + port + "))" +
         connect_data + ")";
}

// The dblink is host:port/service taken from the first address. USE_DEFAULT_SID drops the /service
// part. A v6 host is bracketed whether or not the file brackets it. The text is cut to 255
// characters, and len reports the cut length.
TEST(TnsDblink, FormatsFirstAddress)
{
  // The last row would need 256+1+6+1+256 = 520 characters. Its first 255 characters are all 'h',
  // so after the cut the port and service vanish entirely and len must be 255.
  const std::string h256(256, 'h'), s256(256, 's');
  struct Row {
    const char *name;
    std::string file;
    std::string dblink;
  } rows[] = {
      {"host, port and service", entry("(CONNECT_DATA = (SERVICE_NAME = orcl))"), "h:1521/orcl"},
      {"default sid leaves out the service",
       entry("(CONNECT_DATA = (SERVICE_NAME = orcl)(USE_DEFAULT_SID = 1))"), "h:1521"},
      {"bracketed v6 host", entry("(CONNECT_DATA = (SID = s))", "[fe80::1]", "2881"),
       "[fe80::1]:2881/s"},
      {"bare v6 host gets brackets", entry("(CONNECT_DATA = (SID = s))", "::1", "2881"),
       "[::1]:2881/s"},
      {"cut to 255 characters", entry("(CONNECT_DATA = (SID = " + s256 + "))", h256, "123456"),
       (h256 + ":123456/" + s256).substr(0, 255)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Built b(r.file, "E");
    ASSERT_EQ(b.lookup().found, 1);
    char dblink[DVCI_TNS_DBLINK_SIZE];
    // Starts at -1 so that the length check proves the getter wrote it.
    sb4 len = -1;
    ASSERT_EQ(DVCITnsServiceDblinkGet(b.service(), dblink, &len), 0);
    // Reading dblink as a C string relies on the getter ending it with a NUL.
    EXPECT_EQ(std::string(dblink), r.dblink);
    EXPECT_EQ(len, static_cast<sb4>(r.dblink.size()));
  }
}

TEST(TnsDblink, MissingRecords)
{
  char dblink[DVCI_TNS_DBLINK_SIZE];
  sb4 len;
  {
    // The two null-argument calls return -2 even on this entry, which would otherwise give -1. So
    // the arguments are checked before the records.
    Built b(entry(""), "E");  // no connect data
    ASSERT_EQ(b.lookup().found, 1);
    EXPECT_EQ(DVCITnsServiceDblinkGet(b.service(), dblink, &len), -1);
    EXPECT_EQ(DVCITnsServiceDblinkGet(b.service(), nullptr, &len), -2);
    EXPECT_EQ(DVCITnsServiceDblinkGet(b.service(), dblink, nullptr), -2);
  }
  {
    Built b("E = (DESCRIPTION = (CONNECT_DATA = (SID = s)))", "E");  // no address list
    ASSERT_EQ(b.lookup().found, 1);
    EXPECT_EQ(DVCITnsServiceDblinkGet(b.service(), dblink, &len), -1);
  }
  {
    // A list holding only DVLB still parses, but it gives the getter no address to format.
    Built b("E = (DESCRIPTION = (ADDRESS_LIST = (DVLB = on))(CONNECT_DATA = (SID = s)))", "E");
    ASSERT_EQ(b.lookup().found, 1);  // a list without addresses
    EXPECT_EQ(DVCITnsServiceDblinkGet(b.service(), dblink, &len), -1);
  }
  EXPECT_EQ(DVCITnsServiceDblinkGet(nullptr, dblink, &len), -2);
}

// Outputs are written only when the entry sets DV_USER_EXTRA_INFO. In the third row DV_MODE = 5 is
// present, yet mode stays -7, so the mode is copied only together with the extra info. The session
// variable is copied only when set.
TEST(TnsExtraInfo, CopiesOnlyWhatIsSet)
{
  struct Row {
    const char *name;
    const char *connect_data;
    std::string extra;  // "?" when left untouched
    sb4 mode;
    std::string session;
  } rows[] = {
      {"both",
       "(CONNECT_DATA = (DV_USER_EXTRA_INFO = x1)(DV_MODE = 1)(SESSION_VARIABLE = \"a=1\"))", "x1",
       1, "a=1"},
      {"extra info only", "(CONNECT_DATA = (DV_USER_EXTRA_INFO = x1)(DV_MODE = 3))", "x1", 3, "?"},
      {"neither: outputs untouched", "(CONNECT_DATA = (SID = s)(DV_MODE = 5))", "?", -7, "?"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Built b(entry(r.connect_data), "E");
    ASSERT_EQ(b.lookup().found, 1);
    // Buffers hold "?" with lengths of 1, so an output the getter leaves alone reads back as "?".
    char extra[256] = "?", session[256] = "?";
    sb4 extra_len = 1, mode = -7, session_len = 1;
    ASSERT_EQ(
        DVCITnsServiceExtraInfoGet(b.service(), extra, &extra_len, &mode, session, &session_len),
        0);
    EXPECT_EQ(std::string(extra, extra_len), r.extra);
    EXPECT_EQ(mode, r.mode);
    EXPECT_EQ(std::string(session, session_len), r.session);
  }
  // entry("") has no CONNECT_DATA, which gives -1. A null mode pointer still gives -2 on that same
  // entry, so the argument check comes first.
  Built b(entry(""), "E");
  char extra[256], session[256];
  sb4 extra_len, mode, session_len;
  EXPECT_EQ(
      DVCITnsServiceExtraInfoGet(b.service(), extra, &extra_len, &mode, session, &session_len), -1);
  EXPECT_EQ(
      DVCITnsServiceExtraInfoGet(b.service(), extra, &extra_len, nullptr, session, &session_len),
      -2);
}

// Keys the entry leaves out show their defaults in the dump: retry_all_downs 120, retry_timeout
// 10000, remove_strategy 2001, remove_timeout 50, duration 10, and weight 1 for the second
// address. RETRYDURATION shows as 3001 and rotation as 1003. The system-variable block follows
// ConnectData even though the file has no system-variables entry.
TEST(TnsDisplay, DumpsEveryRecord)
{
  Built b(
      "E = (DESCRIPTION = (DVLB = on)(DVLB_READ_TIMEOUT = 4)"
      "(DVLB_BLACKLIST = (APPEND_STRATEGY = (NAME = RETRYDURATION)(RETRY_TIMES = 2)))"
      "(ADDRESS_LIST = (DVLB_STRATEGY = rotation)(ADDRESS = (HOST = a)(PORT = 1)(WEIGHT = 3))"
      "(ADDRESS = (HOST = b)(PORT = 2)))"
      "(CONNECT_DATA = (SERVICE_NAME = svc)(DV_USER_EXTRA_INFO = x)(DV_MODE = 1)"
      "(SESSION_VARIABLE = \"a=1\")))",
      "E");
  ASSERT_EQ(b.lookup().found, 1);
  // Starts at -5 so that the final check proves the dump set it.
  int status = -5;
  EXPECT_EQ(dump(&b.lookup().tns, &status),
            "Tns:\n"
            "--tns_serivce_count:1\n"
            "--TnsService:E\n"
            "----description_count:1\n"
            "----Discription:\n"
            "------dvlb:1\n"
            "------dvlb_group_strategy:0\n"
            "------retry_all_downs:120\n"
            "------retry_timeout:10000\n"
            "------connect_timeout:0\n"
            "------read_timeout:4\n"
            "------write_timeout:0\n"
            "------append_strategy:3001\n"
            "------remove_strategy:2001\n"
            "------remove_timeout:50\n"
            "------duration:10\n"
            "------retry_times:2\n"
            "------address_list_count:1\n"
            "------AddressList:\n"
            "--------address_count:2\n"
            "--------dvlb_strategy:1003\n"
            "--------Address:\n"
            "----------host:a\n"
            "----------port:1\n"
            "----------weight:3\n"
            "--------Address:\n"
            "----------host:b\n"
            "----------port:2\n"
            "----------weight:1\n"
            "--------ConnectData:\n"
            "----------dbname:svc\n"
            "----------extra_info:x\n"
            "----------dvmode:1\n"
            "----------use_default_sid:0\n"
            "----------session_variable:a=1\n"
            "--------SYSTEMVARIABLE:\n"
            "----------SLOWSQL_THRESHOLD:100\n"
            "----------SLOWSQL_BUFFER_SIZE:0\n"
            "----------SLOWSQL_FLUSH_SECOND:60\n"
            "----------SESSION_VARIABLE:\n"
            "----------LOG_LEVEL:\n"
            "----------LOG_SIZE:0\n"
            "----------LOG_COUNT:0\n"
            "----------LOG_PATH:\n");
  EXPECT_EQ(status, 0);
}

TEST(TnsDisplay, SystemVariablesEntryShowsOnlyItsBlock)
{
  // A system-variables entry dumps no TnsService or description lines, only its block. The
  // threshold 7 and path /tmp override the defaults, and the other keys keep 0, 60 or empty.
  Built b("DVCISYSTEMVARIABLES = (SLOWSQL_THRESHOLD = 7)(LOG_PATH = /tmp)", "DVCISYSTEMVARIABLES");
  ASSERT_EQ(b.lookup().found, 1);
  EXPECT_EQ(dump(&b.lookup().tns),
            "Tns:\n"
            "--tns_serivce_count:1\n"
            "--------SYSTEMVARIABLE:\n"
            "----------SLOWSQL_THRESHOLD:7\n"
            "----------SLOWSQL_BUFFER_SIZE:0\n"
            "----------SLOWSQL_FLUSH_SECOND:60\n"
            "----------SESSION_VARIABLE:\n"
            "----------LOG_LEVEL:\n"
            "----------LOG_SIZE:0\n"
            "----------LOG_COUNT:0\n"
            "----------LOG_PATH:/tmp\n");
}

TEST(TnsDisplay, RecordsThatCannotBeShown)
{
  // A tree with no services cannot be shown. The helper then reports -1, as does DVCITnsDisplay
  // for both the empty tree and null.
  DVCITns empty;
  DVCITnsInit(&empty);
  int status = 0;
  dump(&empty, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(DVCITnsDisplay(nullptr), -1);
  EXPECT_EQ(DVCITnsDisplay(&empty), -1);

  // A description without an address list also makes the dump fail.
  Built b("E = (DESCRIPTION = (CONNECT_DATA = (SID = s)))", "E");  // no address list
  ASSERT_EQ(b.lookup().found, 1);
  dump(&b.lookup().tns, &status);
  EXPECT_EQ(status, -1);
}

// DVCI_TNS_DISPLAY names the dump's file; it is written only as a regular file.
TEST(TnsDisplay, TargetFile)
{
  // A directory apart from the one b reads its entry from.
  TempDir out;
  Built b(entry("(CONNECT_DATA = (SID = s))"), "E");
  ASSERT_EQ(b.lookup().found, 1);
  // The reference text every target below must receive, whether the target is a file or standard
  // output.
  const std::string expected = dump(&b.lookup().tns);

  {
    SCOPED_TRACE("new file, nothing on standard output");
    setenv("DVCI_TNS_DISPLAY", out.file("dump.txt").c_str(), 1);
    // Captured so the test can show that nothing reaches standard output when a file is named.
    testing::internal::CaptureStdout();
    EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(out.file("dump.txt")), expected);
  }
  {
    SCOPED_TRACE("a longer file is truncated");
    // The file starts at 10000 bytes. Exact equality afterwards shows it was truncated, not
    // overwritten at the front with the old tail left behind.
    out.write("long.txt", std::string(10000, 'z'));
    setenv("DVCI_TNS_DISPLAY", out.file("long.txt").c_str(), 1);
    EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), 0);
    EXPECT_EQ(read_file(out.file("long.txt")), expected);
  }
  {
    SCOPED_TRACE("a symbolic link is not followed");
    // Display fails with -1, and the link's target keeps its "keep" content.
    const std::string target = out.write("target.txt", "keep");
    ASSERT_EQ(symlink(target.c_str(), out.file("link").c_str()), 0);
    setenv("DVCI_TNS_DISPLAY", out.file("link").c_str(), 1);
    EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), -1);
    EXPECT_EQ(read_file(target), "keep");
  }
  {
    SCOPED_TRACE("a dangling link creates nothing");
    // The link points at a path that does not exist. Failing without creating "nowhere" shows the
    // open does not create files through a link.
    ASSERT_EQ(symlink(out.file("nowhere").c_str(), out.file("dangling").c_str()), 0);
    setenv("DVCI_TNS_DISPLAY", out.file("dangling").c_str(), 1);
    EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), -1);
    EXPECT_FALSE(fs::exists(out.file("nowhere")));
  }
  {
    SCOPED_TRACE("a pipe without reader neither blocks nor is written");
    // A FIFO with no reader. An open that waited for a reader would hang the test here; instead,
    // display returns -1.
    ASSERT_EQ(mkfifo(out.file("fifo").c_str(), 0600), 0);
    setenv("DVCI_TNS_DISPLAY", out.file("fifo").c_str(), 1);
    EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), -1);
  }
  {
    SCOPED_TRACE("a directory");
    setenv("DVCI_TNS_DISPLAY", out.path().c_str(), 1);
    EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), -1);
  }
  // With the variable gone, the same text goes to standard output.
  unsetenv("DVCI_TNS_DISPLAY");
  testing::internal::CaptureStdout();
  EXPECT_EQ(DVCITnsDisplay(&b.lookup().tns), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(TnsModel, InitDefaultsAndNulls)
{
  // Most Init functions reject null with -1, but the blacklist and system-variable ones return -2.
  // Clearing null is not an error and returns 0.
  EXPECT_EQ(DVCITnsInit(nullptr), -1);
  EXPECT_EQ(DVCIDescriptionInit(nullptr), -1);
  EXPECT_EQ(DVCIAddressListInit(nullptr), -1);
  EXPECT_EQ(DVCIAddressInit(nullptr), -1);
  EXPECT_EQ(DVCIConnectDataInit(nullptr), -1);
  EXPECT_EQ(DVCIBlacklistConfInit(nullptr), -2);
  EXPECT_EQ(DVCISystemVariablesInit(nullptr), -2);
  EXPECT_EQ(DVCITnsClear(nullptr), 0);
}

// A ring whose count does not match is reported without touching records twice.
TEST(TnsModel, ClearChecksRingAgainstCount)
{
  DVCITns tns;
  DVCITnsInit(&tns);
  // The test allocates the record with dvci_malloc and never frees it. Its release is left to
  // DVCITnsClear.
  DVCITnsService *s =
      static_cast<DVCITnsService *>(dvci_malloc(sizeof(DVCITnsService) + 2, "test"));
  ASSERT_EQ(DVCITnsServiceInit(s, 1, "S"), 0);
  tns.tns_service = s;
  // The count claims two records while the ring links one. Clear reports -1 but still resets both
  // the pointer and the count.
  tns.tns_service_count = 2;  // one record in the ring
  EXPECT_EQ(DVCITnsClear(&tns), -1);
  EXPECT_EQ(tns.tns_service, nullptr);
  EXPECT_EQ(tns.tns_service_count, 0u);
}

// Leading whitespace is allowed, and blanks between the keyword's letters are allowed. Case is
// ignored. An '=' must follow the keyword, and DESCRIPTION_LIST is not accepted.
TEST(TnsModel, IsDescriptionTns)
{
  struct Row {
    const char *text;
    int expected;
  } rows[] = {
      {"(DESCRIPTION=(ADDRESS=(HOST=h)))", 1},
      {" \t\r\n(description = (x", 1},
      {"( D E S C R I P T I O N =", 1},
      {"(DESCRIPTION", 0},
      {"(DESCRIPTION_LIST=(", 0},
      {"DB1", 0},
      {"", 0},
  };
  for (const Row &r : rows)
    EXPECT_EQ(IsDescriptionTns(r.text, static_cast<ub4>(strlen(r.text))), r.expected) << r.text;
  // "(DESCRIPTION" is 12 characters, so a length of 12 stops just before the '=' and the test
  // fails even though the string goes on.
  EXPECT_EQ(IsDescriptionTns("(DESCRIPTION=", 12), 0);  // only the given length counts
  EXPECT_EQ(IsDescriptionTns(nullptr, 5), 0);
}

// Matching ignores case and needs the whole word. Both RetryTimes and RETRY_TIMES map to one key.
// Longer or shorter words, and the empty word, give LB_ERROR_KEY, unlike the prefix matching that
// choice values get.
TEST(TnsModel, KeywordTable)
{
  struct Row {
    const char *word;
    DVCILBKeyType type;
  } rows[] = {
      {"description", LB_DESCRIPTION},
      {"RetryTimes", LB_RETRY_TIMES},
      {"RETRY_TIMES", LB_RETRY_TIMES},
      {"SLOWSQL_FLUSH_SECOND", LB_SLOWSQL_FLUSH_SECOND},
      {"sid", LB_SID},
      {"RETRY_DELAY", LB_RETRY_DELAY},
      {"DESCRIPTIONS", LB_ERROR_KEY},
      {"SLOWSQL_FLUSH_SECONDS", LB_ERROR_KEY},
      {"HOS", LB_ERROR_KEY},
      {"", LB_ERROR_KEY},
  };
  for (const Row &r : rows)
    EXPECT_EQ(DVCITnsGetKeyType(r.word, static_cast<ub4>(strlen(r.word))), r.type) << r.word;
}

// The older line-oriented lookup.
TEST(TnsLegacyLookup, ReadsFirstMatchingEntry)
{
  TempDir dir;
  dir.write("admin/tnsnames.ora",
            "OTHER = (DESCRIPTION = (ADDRESS = (HOST = o)(PORT = 9)))\n"
            "db1 =\n"
            "  (DESCRIPTION =\n"
            "    (ADDRESS = (PROTOCOL = TCP)(HOST = 10.1.1.1)(PORT = 2881))\n"
            "    (CONNECT_DATA = (SID = s1)(DV_MODE = 1)(DV_USER_EXTRA_INFO = ex))\n"
            "  )\n"
            "LAST = (DESCRIPTION = (ADDRESS = (HOST = l)(PORT = 8)))\n");
  char dblink[200];
  char extra[256];
  sb4 extra_len = -1, mode = -1;
  {
    TnsEnv env("TNS_ADMIN", dir.file("admin"));
    ASSERT_EQ(DVCITnsLegacyLookup("DB1", dblink, sizeof(dblink), extra, &extra_len, &mode), 0);
    EXPECT_STREQ(dblink, "10.1.1.1:2881");
    EXPECT_EQ(std::string(extra, extra_len), "ex");
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(DVCITnsLegacyLookup("NONE", dblink, sizeof(dblink), extra, &extra_len, &mode), 12154);
  }
  {
    // TNS_ADMIN names a missing directory, yet ORACLE_HOME is still tried. Once
    // ORACLE_HOME/network/admin holds the file, it is found.
    TnsEnv env("TNS_ADMIN", dir.file("missing"));
    EXPECT_EQ(DVCITnsLegacyLookup("DB1", dblink, sizeof(dblink), extra, &extra_len, &mode), -1);
    env.set("ORACLE_HOME", dir.file("nohome"));
    EXPECT_EQ(DVCITnsLegacyLookup("DB1", dblink, sizeof(dblink), extra, &extra_len, &mode), -1);
    dir.write("home/network/admin/tnsnames.ora",
              "DB1 = (DESCRIPTION = (ADDRESS = (HOST = hh)(PORT = 7)))\n");
    env.set("ORACLE_HOME", dir.file("home"));
    ASSERT_EQ(DVCITnsLegacyLookup("DB1", dblink, sizeof(dblink), extra, &extra_len, &mode), 0);
    EXPECT_STREQ(dblink, "hh:7");
    // The previous call left mode at 1, so reading 0 shows that an entry without DV_MODE resets
    // it.
    EXPECT_EQ(mode, 0);
  }
  // A default TnsEnv, as the inline tests use, leaves no file to find, so the lookup fails with
  // -1.
  TnsEnv none;
  EXPECT_EQ(DVCITnsLegacyLookup("DB1", dblink, sizeof(dblink), extra, &extra_len, &mode), -1);
}

}  // namespace
