// TNS names reader: lookups in files, skipping of other entries, every key
// and its default, broken files, inline descriptions, the file chosen by
// the environment, and the system-variables entry.
#include <gtest/gtest.h>

#include <string>

#include "base/oci_tnsname.h"
#include "tns_test_util.h"

using namespace tnstest;

namespace {

// The reference entry. Many cases append it after other text, so finding it proves that the text
// before it was skipped correctly.
const char kDb1[] =
    "DB1 =\n"
    "  (DESCRIPTION =\n"
    "    (ADDRESS_LIST =\n"
    "      (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.1)(PORT = 1521))\n"
    "    )\n"
    "    (CONNECT_DATA = (SERVICE_NAME = orcl))\n"
    "  )\n";

// What summary() makes of kDb1 once it is built. The cases that expect to reach kDb1 compare
// against this text.
const char kDb1Summary[] = "DB1{D0 [L1/1001 10.0.0.1:1521] cd=orcl;}";

// One file-based lookup case. status and found are what Lookup reports for the named entry.
struct FileCase {
  const char *name;
  std::string file;
  const char *lookup;
  int status;
  int found;
  std::string summary;  // of the built entry; "" when none
};

// Lets gtest print the case name when a case fails.
std::ostream &operator<<(std::ostream &os, const FileCase &c)
{
  return os << c.name;
}

class TnsFileLookup : public ::testing::TestWithParam<FileCase> {};

// Each case writes its own file into a fresh directory and names it with DVCI_TNS_FILE.
TEST_P(TnsFileLookup, BuildsWhatTheFileSays)
{
  const FileCase &c = GetParam();
  TempDir dir;
  TnsEnv env("DVCI_TNS_FILE", dir.write("tnsnames.ora", c.file));
  Lookup l(c.lookup);
  EXPECT_EQ(l.status, c.status);
  EXPECT_EQ(l.found, c.found);
  EXPECT_EQ(summary(l.tns), c.summary);
}

// The longest word kept is 256 characters (HostOf256Characters). A 257-character word in the
// wanted entry is an error, yet in an entry being passed over it is not.
const std::string kLong256(256, 'h');
const std::string kLong257(257, 'h');

// Names must match exactly, but keywords ignore case. Status is -1 only when the wanted entry, or
// the text the scan must cross to reach it, is malformed. A cut-off entry being skipped still
// leaves status 0. Unused network keys may appear only where the standard tools put them, with
// exactly one word or a group as their value. Anywhere else they are errors, like any unknown key.
// The gtest name of each case is its name field.
INSTANTIATE_TEST_SUITE_P(
    Files, TnsFileLookup,
    ::testing::Values(
        FileCase{"Alias", kDb1, "DB1", 0, 1, kDb1Summary},
        FileCase{"NameIsCaseSensitive", kDb1, "db1", 0, 0, ""},
        FileCase{"KeywordsInAnyCase",
                 "DB1 = (description = (address_list = (address = (protocol = tcp)"
                 "(host = 10.0.0.1)(port = 1521)))(Connect_Data = (Service_Name = orcl)))",
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"MissingName", kDb1, "DB2", 0, 0, ""}, FileCase{"EmptyFile", "", "DB1", 0, 0, ""},
        FileCase{"OnlyComments", "# nothing\n   # here (\n", "DB1", 0, 0, ""},
        FileCase{"SecondEntry",
                 "A = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1)))\n" + std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        // Skipping passes over every group of an entry, not just the first.
        FileCase{"AfterEntryWithTwoDescriptions",
                 "TWO = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1)))\n"
                 "      (DESCRIPTION = (ADDRESS = (HOST = b)(PORT = 2)))\n" +
                     std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"EntryWithTwoDescriptions",
                 "TWO = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1)))\n"
                 "      (DESCRIPTION = (ADDRESS = (HOST = b)(PORT = 2)))\n",
                 "TWO", 0, 1, "TWO{D0 [L1/1001 a:1];D0 [L1/1001 b:2];}"},
        // Skipping honours quotes and comments as the lexer does.
        FileCase{
            "AfterQuotedParenthesis",
            "A = (DESCRIPTION = (ADDRESS = (HOST = \"a)(b\")(PORT = 1)))\n" + std::string(kDb1),
            "DB1", 0, 1, kDb1Summary},
        FileCase{"AfterCommentWithParenthesis",
                 "A = (DESCRIPTION =\n  # closing ) here\n (ADDRESS = (HOST = a)(PORT = 1)))\n" +
                     std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"AfterHashInsideWord",
                 "A = (DESCRIPTION = (ADDRESS = (HOST = a#)(PORT = 1)))\n" + std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"SkippedEntryMayHoldLongWords",
                 "A = (DESCRIPTION = (ADDRESS = (HOST = " + kLong257 + ")))\n" + std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        // The system-variables entry stops the scan; only its whole name does.
        FileCase{"AfterSystemVariables",
                 "DVCISYSTEMVARIABLES = (LOG_LEVEL = INFO)\n" + std::string(kDb1), "DB1", 0, 0, ""},
        FileCase{"AfterPrefixesOfSystemVariables",
                 "DV = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1)))\n"
                 "DVCI = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1)))\n"
                 "DVCISYSTEMVARIABLESX = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1)))\n" +
                     std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"CommentBetweenItems",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = h#1)\n# (PORT = 9)\n(PORT = 2)))", "DB1",
                 0, 1, "DB1{D0 [L1/1001 h#1:2];}"},
        FileCase{"QuotedWordKeepsBlanksAndParentheses",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = \"a b(c)\")(PORT = 1)))", "DB1", 0, 1,
                 "DB1{D0 [L1/1001 a b(c):1];}"},
        FileCase{"BracketedIPv6Host",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = [::1])(PORT = 2881)))", "DB1", 0, 1,
                 "DB1{D0 [L1/1001 ::1:2881];}"},
        FileCase{"AddressesAndListsInTextOrder",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a)(PORT = 1))"
                 "(ADDRESS_LIST = (DVLB = OFF)(DVLB_STRATEGY = ROTATION)"
                 "(ADDRESS = (HOST = b)(PORT = 2))(ADDRESS = (HOST = c)(PORT = 3))))",
                 "DB1", 0, 1, "DB1{D0 [L1/1001 a:1] [L0/1003 b:2 c:3];}"},
        // A file as the standard tools write it: the network keys this client
        // has no use for are passed over, words and groups alike.
        FileCase{"UnusedNetKeys",
                 "DB1 =\n"
                 "  (DESCRIPTION =\n"
                 "    (CONNECT_TIMEOUT = 5)(TRANSPORT_CONNECT_TIMEOUT = 3)(RETRY_COUNT = 2)\n"
                 "    (sdu = 8192)\n"
                 "    (ADDRESS_LIST =\n"
                 "      (LOAD_BALANCE = on)(FAILOVER = on)(SOURCE_ROUTE = off)\n"
                 "      (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.1)(PORT = 1521)"
                 "(SEND_BUF_SIZE = 65536))\n"
                 "    )\n"
                 "    (CONNECT_DATA =\n"
                 "      (SERVER = DEDICATED)(INSTANCE_NAME = orcl1)\n"
                 "      (FAILOVER_MODE = (TYPE = SELECT)(METHOD = BASIC)\n"
                 "        # (RETRIES = ( in a comment\n"
                 "        (BACKUP = (DESCRIPTION = (ADDRESS = (HOST = b)))))\n"
                 "      (SERVICE_NAME = orcl)\n"
                 "    )\n"
                 "    (SECURITY = (SSL_SERVER_CERT_DN = \"CN=db, O=x)(\"))\n"
                 "  )\n",
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"AfterEntryWithUnusedNetKeys",
                 "A = (DESCRIPTION = (LOAD_BALANCE = on)(ADDRESS = (HOST = a)(PORT = 1))"
                 "(CONNECT_DATA = (SERVER = DEDICATED)))\n" +
                     std::string(kDb1),
                 "DB1", 0, 1, kDb1Summary},
        FileCase{"HostOf256Characters",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = " + kLong256 + ")(PORT = 1)))", "DB1", 0,
                 1, "DB1{D0 [L1/1001 " + kLong256 + ":1];}"},
        // Broken files.
        FileCase{"WordOf257Characters",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = " + kLong257 + ")(PORT = 1)))", "DB1", -1,
                 0, ""},
        FileCase{"PortLongerThanSix",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = h)(PORT = 1234567)))", "DB1", -1, 0, ""},
        FileCase{"ProtocolNotTcp",
                 "DB1 = (DESCRIPTION = (ADDRESS = (PROTOCOL = IPC)(HOST = h)(PORT = 1)))", "DB1",
                 -1, 0, ""},
        FileCase{"NameWithoutEqualSign",
                 "DB0 (DESCRIPTION = (ADDRESS = (HOST = a)))\n" + std::string(kDb1), "DB1", -1, 0,
                 ""},
        FileCase{"BodyWithoutParenthesis", "DB0 = word\n" + std::string(kDb1), "DB1", -1, 0, ""},
        FileCase{"FileStartsWithParenthesis", "(DESCRIPTION = )", "DB1", -1, 0, ""},
        FileCase{"SkippedEntryCutOff", "DB0 = (DESCRIPTION = (ADDRESS = (HOST = a", "DB1", 0, 0,
                 ""},
        FileCase{"WantedEntryCutOff", "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a)", "DB1", -1, 0,
                 ""},
        FileCase{"EmptyDescription", "DB1 = (DESCRIPTION = )", "DB1", -1, 0, ""},
        FileCase{"UnknownKey", "DB1 = (DESCRIPTION = (COLOUR = on)(ADDRESS = (HOST = a)))", "DB1",
                 -1, 0, ""},
        FileCase{"UnusedNetKeyOutsideNetworkGroups",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a))"
                 "(DVLB_BLACKLIST = (REMOVE_STRATEGY = (SERVER = x))))",
                 "DB1", -1, 0, ""},
        FileCase{"UnusedNetKeyAsEntryBody", "DB1 = (SERVER = DEDICATED)", "DB1", -1, 0, ""},
        FileCase{"UnusedNetKeyWithoutValue",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a))(CONNECT_DATA = (SERVER = )))", "DB1",
                 -1, 0, ""},
        FileCase{"UnusedNetKeyWithTwoWords",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a))(CONNECT_DATA = (SERVER = a b)))",
                 "DB1", -1, 0, ""},
        FileCase{"UnusedNetGroupCutOff",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a))(SECURITY = (SSL_SERVER_CERT_DN = x)",
                 "DB1", -1, 0, ""},
        FileCase{"KeyOfAnotherConstruct", "DB1 = (DESCRIPTION = (HOST = a))", "DB1", -1, 0, ""},
        FileCase{"BodyNotDescription", "DB1 = (ADDRESS = (HOST = a))", "DB1", -1, 0, ""},
        FileCase{"SecondConnectData",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a))(CONNECT_DATA = (SID = x))"
                 "(CONNECT_DATA = (SID = y)))",
                 "DB1", -1, 0, ""},
        FileCase{"SecondBareAddress",
                 "DB1 = (DESCRIPTION = (ADDRESS = (HOST = a))(ADDRESS = (HOST = b)))", "DB1", -1, 0,
                 ""},
        FileCase{"IntegerWithTrailingLetters",
                 "DB1 = (DESCRIPTION = (DVLB_RETRY_TIMEOUT = 12ab)(ADDRESS = (HOST = a)))", "DB1",
                 -1, 0, ""},
        FileCase{"ChoiceWordNotAllowed", "DB1 = (DESCRIPTION = (DVLB = yes)(ADDRESS = (HOST = a)))",
                 "DB1", -1, 0, ""},
        FileCase{"MissingValue", "DB1 = (DESCRIPTION = (ADDRESS = (HOST = )))", "DB1", -1, 0, ""}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// Every key of an entry lands in its field.
TEST(TnsReader, EveryKey)
{
  // Every key of an entry is set away from its default. SID fills service_name, the same field
  // SERVICE_NAME fills for kDb1. Inside APPEND_STRATEGY the count is spelled RETRYTIMES.
  TempDir dir;
  TnsEnv env("DVCI_TNS_FILE", dir.write("tnsnames.ora", R"(
FULL =
  (DESCRIPTION =
    (DVLB = ON)
    (DVLB_RETRY_ALL_DOWNS = 7)
    (DVLB_RETRY_TIMEOUT = 2500)
    (DVLB_CONNECT_TIMEOUT = 3)
    (DVLB_READ_TIMEOUT = 4)
    (DVLB_WRITE_TIMEOUT = 5)
    (RETRY_DELAY = 9)
    (DVLB_GROUP_STRATEGY = rotation)
    (DVLB_BLACKLIST =
      (REMOVE_STRATEGY = (NAME = TIMEOUT)(TIMEOUT = 70))
      (APPEND_STRATEGY = (NAME = RETRYDURATION)(RETRYTIMES = 3)(DURATION = 40)))
    (ADDRESS_LIST =
      (DVLB = OFF)
      (DVLB_STRATEGY = SERVERAFFINITY)
      (ADDRESS = (PROTOCOL = tcp)(HOST = db.example)(PORT = 2881)(WEIGHT = 5)))
    (CONNECT_DATA =
      (SID = sid1)
      (DV_USER_EXTRA_INFO = extra)
      (SESSION_VARIABLE = "autocommit=1")
      (DV_MODE = 1)
      (USE_DEFAULT_SID = 1)))
)"));
  Lookup l("FULL");
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(l.found, 1);
  DVCIDescription *d = l.description();
  EXPECT_EQ(d->dvlb, 1);
  EXPECT_EQ(d->retry_all_downs, 7);
  EXPECT_EQ(d->retry_timeout, 2500);
  EXPECT_EQ(d->connect_timout, 3);
  EXPECT_EQ(d->read_timout, 4);
  EXPECT_EQ(d->write_timout, 5);
  // The word rotation selects the group option LB_OPTION_GROUP_ROTATION here, not the list option
  // LB_OPTION_ROTATION.
  EXPECT_EQ(d->dvlb_group_strategy, LB_OPTION_GROUP_ROTATION);
  EXPECT_EQ(d->black_list_conf.remove_strategy, LB_OPTION_TIMEOUT);
  EXPECT_EQ(d->black_list_conf.remove_timeout, 70);
  EXPECT_EQ(d->black_list_conf.append_strategy, LB_OPTION_RETRY_DERUATION);
  EXPECT_EQ(d->black_list_conf.retry_times, 3);
  EXPECT_EQ(d->black_list_conf.duration, 40);
  // The list's DVLB = OFF gives 0 while the description's DVLB = ON gives 1, so each level keeps
  // its own flag.
  EXPECT_EQ(l.list()->dvlb, 0);
  EXPECT_EQ(l.list()->dvlb_strategy, LB_OPTION_SERVERAFFINITY);
  DVCIAddress *a = l.address();
  EXPECT_EQ(str(a->protocol, a->protocol_len), "tcp");
  EXPECT_EQ(str(a->host, a->host_len), "db.example");
  EXPECT_EQ(str(a->port, a->port_len), "2881");
  EXPECT_EQ(a->weight, 5);
  DVCIConnectData *cd = l.connect_data();
  EXPECT_EQ(str(cd->service_name, cd->service_name_len), "sid1");
  EXPECT_EQ(str(cd->user_extra_info, cd->user_extra_info_len), "extra");
  EXPECT_EQ(str(cd->session_variable, cd->session_variable_len), "autocommit=1");
  EXPECT_EQ(cd->dv_mode, 1);
  EXPECT_EQ(cd->use_default_sid, 1);
}

// A minimal entry carries every default.
TEST(TnsReader, Defaults)
{
  // The description's DVLB defaults to 0, while the list's defaults to 1. An address without PORT
  // or PROTOCOL is accepted and leaves their lengths at 0. A missing CONNECT_DATA leaves a null
  // pointer.
  TempDir dir;
  TnsEnv env(
      "DVCI_TNS_FILE",
      dir.write("tnsnames.ora", "MIN = (DESCRIPTION = (ADDRESS_LIST = (ADDRESS = (HOST = h))))"));
  Lookup l("MIN");
  ASSERT_EQ(l.found, 1);
  DVCIDescription *d = l.description();
  EXPECT_EQ(d->dvlb, 0);
  EXPECT_EQ(d->retry_all_downs, 120);
  EXPECT_EQ(d->retry_timeout, 10000);
  EXPECT_EQ(d->connect_timout, 0);
  EXPECT_EQ(d->read_timout, 0);
  EXPECT_EQ(d->write_timout, 0);
  EXPECT_EQ(d->dvlb_group_strategy, LB_OPTION_GROUP_ROTATION);
  EXPECT_EQ(d->black_list_conf.remove_strategy, LB_OPTION_TIMEOUT);
  EXPECT_EQ(d->black_list_conf.remove_timeout, 50);
  EXPECT_EQ(d->black_list_conf.append_strategy, LB_OPTION_NORMAL);
  EXPECT_EQ(d->black_list_conf.retry_times, 1);
  EXPECT_EQ(d->black_list_conf.duration, 10);
  EXPECT_EQ(d->connect_data, nullptr);
  EXPECT_EQ(l.list()->dvlb, 1);
  EXPECT_EQ(l.list()->dvlb_strategy, LB_OPTION_RANDOM);
  EXPECT_EQ(l.address()->weight, 1);
  EXPECT_EQ(l.address()->port_len, 0u);
  EXPECT_EQ(l.address()->protocol_len, 0u);
  // the address's second link starts as a ring of its own
  EXPECT_EQ(l.address()->connect_le.next, &l.address()->connect_le);
  // The system-variable block carries defaults even in an ordinary entry and without any
  // system-variables entry in the file.
  const DVCISystemVariables &sv = l.service()->sys_vars;
  EXPECT_EQ(sv.slowsql_threshold, 100);
  EXPECT_EQ(sv.slowsql_buffer_size, 0);
  EXPECT_EQ(sv.slowsql_flush_second, 60u);
}

// Choice values select the first allowed word they begin, in any case.
struct ChoiceCase {
  const char *name;
  const char *item;  // inside the address list
  int dvlb;
  DVCILBOption strategy;
};

std::ostream &operator<<(std::ostream &os, const ChoiceCase &c)
{
  return os << c.name;
}

class TnsChoiceWords : public ::testing::TestWithParam<ChoiceCase> {};

// Each case puts its item inside the address list, before a single address.
TEST_P(TnsChoiceWords, SelectsByLeadingPart)
{
  const ChoiceCase &c = GetParam();
  TempDir dir;
  TnsEnv env("DVCI_TNS_FILE",
             dir.write("tnsnames.ora", std::string("DB = (DESCRIPTION = (ADDRESS_LIST = ") +
                                           c.item + "(ADDRESS = (HOST = h))))"));
  Lookup l("DB");
  ASSERT_EQ(l.found, 1);
  EXPECT_EQ(l.list()->dvlb, c.dvlb);
  EXPECT_EQ(l.list()->dvlb_strategy, c.strategy);
}

// A value picks the first allowed word it begins. O becomes ON ahead of OFF, R becomes RANDOM
// ahead of ROTATION, while of and ro need their second letter. Rows that set only one key keep the
// other's default, 1 or RANDOM. A repeated key keeps its last value.
INSTANTIATE_TEST_SUITE_P(
    Words, TnsChoiceWords,
    ::testing::Values(
        ChoiceCase{"O_IsOn", "(DVLB = O)", 1, LB_OPTION_RANDOM},
        ChoiceCase{"Of_IsOff", "(DVLB = of)", 0, LB_OPTION_RANDOM},
        ChoiceCase{"R_IsRandom", "(DVLB_STRATEGY = R)", 1, LB_OPTION_RANDOM},
        ChoiceCase{"Ro_IsRotation", "(DVLB_STRATEGY = ro)", 1, LB_OPTION_ROTATION},
        ChoiceCase{"S_IsServerAffinity", "(DVLB_STRATEGY = s)", 1, LB_OPTION_SERVERAFFINITY},
        ChoiceCase{"LaterItemWins", "(DVLB_STRATEGY = ROTATION)(DVLB_STRATEGY = RANDOM)", 1,
                   LB_OPTION_RANDOM}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

// Words up to the limit are read whole wherever the 1024-byte refills fall.
TEST(TnsReader, LongWordAcrossRefills)
{
  // Starts of 1023, 1024 and 1025 put the word's first character just before, on and just after
  // the 1024-byte boundary. A 256-character word starting at 768 or 1000 also spans it.
  for (size_t start : {700u, 768u, 1000u, 1023u, 1024u, 1025u, 2040u}) {
    for (size_t len : {256u, 257u}) {
      // a comment line of padding puts the word's first character at `start`
      const std::string prefix = "DB = (DESCRIPTION = (ADDRESS = (HOST = ";
      // The prefix is 39 characters, so the comment line holds start - 41 x's. One '#', those x's,
      // one newline and the prefix make the word begin at start; at 700 that is 659 x's. Every
      // start must be at least 41, or the size_t subtraction wraps.
      const std::string file = "#" + std::string(start - prefix.size() - 2, 'x') + "\n" + prefix +
                               std::string(len, 'w') + ")(PORT = 1)))";
      // Guards the arithmetic above before the file is used.
      ASSERT_EQ(file.find('w'), start);
      TempDir dir;
      TnsEnv env("DVCI_TNS_FILE", dir.write("tnsnames.ora", file));
      Lookup l("DB");
      SCOPED_TRACE("word at " + std::to_string(start) + ", length " + std::to_string(len));
      // A word of 256 characters must come back whole, with the port after it still read. A word
      // of 257 characters must fail the lookup.
      if (len == 256) {
        ASSERT_EQ(l.found, 1);
        EXPECT_EQ(l.address()->host_len, 256u);
        EXPECT_EQ(str(l.address()->port, l.address()->port_len), "1");
      } else {
        EXPECT_EQ(l.status, -1);
        EXPECT_EQ(l.found, 0);
      }
    }
  }
}

// Inline descriptions are parsed directly, without a file.
struct InlineCase {
  const char *name;
  const char *text;
  int status;
  int found;
  const char *summary;
};

std::ostream &operator<<(std::ostream &os, const InlineCase &c)
{
  return os << c.name;
}

class TnsInline : public ::testing::TestWithParam<InlineCase> {};

// The description text itself serves as the lookup name, and TnsEnv leaves no file to read.
TEST_P(TnsInline, ParsesTheText)
{
  const InlineCase &c = GetParam();
  TnsEnv env;  // no file at all
  Lookup l(c.text);
  EXPECT_EQ(l.status, c.status);
  EXPECT_EQ(l.found, c.found);
  EXPECT_EQ(summary(l.tns), c.summary);
}

// The built service is named by the keyword as written, so NameAsWritten keeps "description" in
// lower case. Whitespace before the text and a trailing comment are allowed. A trailing word, a
// second description or blanks inside the keyword give -1, although IsDescriptionTns accepts
// spaced letters.
INSTANTIATE_TEST_SUITE_P(
    Texts, TnsInline,
    ::testing::Values(
        InlineCase{"Plain", "(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=1))(CONNECT_DATA=(SID=s)))", 0, 1,
                   "DESCRIPTION{D0 [L1/1001 h:1] cd=s;}"},
        InlineCase{"NameAsWritten", "  \n ( description = (ADDRESS=(HOST=h)(PORT=1)) ) # end", 0, 1,
                   "description{D0 [L1/1001 h:1];}"},
        InlineCase{"TrailingWord", "(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=1))) x", -1, 0, ""},
        InlineCase{"SecondDescription",
                   "(DESCRIPTION=(ADDRESS=(HOST=h)))(DESCRIPTION=(ADDRESS=(HOST=h)))", -1, 0, ""},
        InlineCase{"Unclosed", "(DESCRIPTION=(ADDRESS=(HOST=h)(PORT=1))", -1, 0, ""},
        InlineCase{"NoItems", "(DESCRIPTION=", -1, 0, ""},
        InlineCase{"BlanksInsideKeyword", "(DESCRI PTION=(ADDRESS=(HOST=h)))", -1, 0, ""}),
    [](const ::testing::TestParamInfo<InlineCase> &info) { return std::string(info.param.name); });

TEST(TnsReader, InlineTextWithoutWord)
{
  DVCITns tns;
  DVCITnsInit(&tns);
  int found = -1;
  const char text[] = "   # only a comment";
  // sizeof(text) - 1 leaves out the terminating NUL. Text with no word is not an error: it returns
  // 0, sets found to 0 and builds no service.
  EXPECT_EQ(DVCITnsBuildDes(&tns, text, sizeof(text) - 1, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(tns.tns_service_count, 0u);
}

TEST(TnsReader, NullArguments)
{
  DVCITns tns;
  DVCITnsInit(&tns);
  int found;
  // Each null argument alone yields -2.
  EXPECT_EQ(DVCITnsBuild(nullptr, "A", 1, &found), -2);
  EXPECT_EQ(DVCITnsBuild(&tns, nullptr, 1, &found), -2);
  EXPECT_EQ(DVCITnsBuild(&tns, "A", 1, nullptr), -2);
}

// The file is named by the first of DVCI_TNS_FILE, TNS_ADMIN, ORACLE_HOME.
TEST(TnsReader, FileFromEnvironment)
{
  TempDir dir;
  const std::string file = dir.write("conf/my.ora", kDb1);
  dir.write("admin/tnsnames.ora", kDb1);
  dir.write("home/network/admin/tnsnames.ora", kDb1);
  const std::string base = dir.path().string() + "/";
  // base plus the name of DVCI_TNS_PATH_SIZE - base.size() f's gives a path of exactly
  // DVCI_TNS_PATH_SIZE characters. dir.write returns that full path, which the next line checks.
  const std::string exact = dir.write(std::string(DVCI_TNS_PATH_SIZE - base.size(), 'f'), kDb1);
  ASSERT_EQ(exact.size(), static_cast<size_t>(DVCI_TNS_PATH_SIZE));
  struct Row {
    const char *name;
    const char *var;
    std::string value;
    const char *var2;
    std::string value2;
    int found;
  } rows[] = {
      {"file itself", "DVCI_TNS_FILE", file, nullptr, "", 1},
      {"admin directory", "TNS_ADMIN", dir.file("admin"), nullptr, "", 1},
      {"oracle home", "ORACLE_HOME", dir.file("home"), nullptr, "", 1},
      {"missing file wins over a valid TNS_ADMIN", "DVCI_TNS_FILE", dir.file("none.ora"),
       "TNS_ADMIN", dir.file("admin"), 0},
      {"empty DVCI_TNS_FILE counts as set", "DVCI_TNS_FILE", "", "TNS_ADMIN", dir.file("admin"), 0},
      {"admin directory without the file", "TNS_ADMIN", dir.file("conf"), "ORACLE_HOME",
       dir.file("home"), 0},
      {"no variable", nullptr, "", nullptr, "", 0},
      // cut to its first 256 characters the path would name another file
      {"path too long to hold", "DVCI_TNS_FILE", exact + ".other", nullptr, "", 0},
      {"path of 256 characters", "DVCI_TNS_FILE", exact, nullptr, "", 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh TnsEnv for each row, so variables set by earlier rows do not leak into later ones.
    TnsEnv env;
    if (r.var)
      env.set(r.var, r.value);
    if (r.var2)
      env.set(r.var2, r.value2);
    Lookup l("DB1");
    // Status stays 0 in every row. Failing to find a file is reported through found, not as an
    // error.
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.found, r.found);
  }
}

// The system-variables entry.
struct SysVarCase {
  const char *name;
  const char *entry;
  int status;
  sb8 threshold, buffer_size;
  ub4 flush_second;
  const char *session_variable, *log_level;
  sb8 log_size;
  ub4 log_count;
  const char *log_path;
};

std::ostream &operator<<(std::ostream &os, const SysVarCase &c)
{
  return os << c.name;
}

class TnsSystemVariables : public ::testing::TestWithParam<SysVarCase> {};

// The entry follows kDb1, so it sits at the end of the file, and it is looked up by
// DVCI_TNS_SYSTEM_VARIABLES. The built service has no descriptions, only its sys_vars.
TEST_P(TnsSystemVariables, ReadsTheEntry)
{
  const SysVarCase &c = GetParam();
  TempDir dir;
  TnsEnv env(
      "DVCI_TNS_FILE",
      dir.write("tnsnames.ora", std::string(kDb1) + "DVCISYSTEMVARIABLES = " + c.entry + "\n"));
  Lookup l(DVCI_TNS_SYSTEM_VARIABLES);
  ASSERT_EQ(l.status, c.status);
  // Failing rows leave the remaining fields zero-initialised, so they must not be compared.
  if (c.status != 0)
    return;
  ASSERT_EQ(l.found, 1);
  EXPECT_EQ(l.service()->description_count, 0u);
  const DVCISystemVariables &sv = l.service()->sys_vars;
  EXPECT_EQ(sv.slowsql_threshold, c.threshold);
  EXPECT_EQ(sv.slowsql_buffer_size, c.buffer_size);
  EXPECT_EQ(sv.slowsql_flush_second, c.flush_second);
  EXPECT_EQ(str(sv.session_variable, sv.session_variable_len), c.session_variable);
  EXPECT_EQ(str(sv.log_level, sv.log_level_len), c.log_level);
  EXPECT_EQ(sv.log_size, c.log_size);
  EXPECT_EQ(sv.log_count, c.log_count);
  EXPECT_EQ(str(sv.log_path, sv.log_path_len), c.log_path);
}

// Keys left out keep 100, 0, 60, and empty or 0. LOG_SIZE below 1048576 is raised to 1048576.
// LOG_COUNT 4294967296 ends as 0, while -1 ends as 4294967295. Unknown keys, even DESCRIPTION, are
// passed over here, unlike in an entry's description. A non-number or a group as a value gives -1.
INSTANTIATE_TEST_SUITE_P(
    Entries, TnsSystemVariables,
    ::testing::Values(
        SysVarCase{
            "Every key",
            "(SLOWSQL_THRESHOLD = 200)(SLOWSQL_BUFFER_SIZE = 65536)(SLOWSQL_FLUSH_SECOND = 5)"
            "(SESSION_VARIABLE = \"sql_mode='ORACLE'\")(LOG_LEVEL = INFO)"
            "(LOG_SIZE = 2097152)(LOG_COUNT = 3)(LOG_PATH = /var/log/dvci)",
            0, 200, 65536, 5, "sql_mode='ORACLE'", "INFO", 2097152, 3, "/var/log/dvci"},
        SysVarCase{"Only log level", "(LOG_LEVEL = DEBUG)", 0, 100, 0, 60, "", "DEBUG", 0, 0, ""},
        SysVarCase{"Small log size raised", "(LOG_SIZE = 1000)", 0, 100, 0, 60, "", "", 1048576, 0,
                   ""},
        SysVarCase{"Log count above 32 bits", "(LOG_COUNT = 4294967296)", 0, 100, 0, 60, "", "", 0,
                   0, ""},
        SysVarCase{"Negative log count wraps", "(LOG_COUNT = -1)", 0, 100, 0, 60, "", "", 0,
                   4294967295u, ""},
        SysVarCase{"Other keys ignored", "(DESCRIPTION = x)(FOO = bar)(LOG_LEVEL = WARN)", 0, 100,
                   0, 60, "", "WARN", 0, 0, ""},
        SysVarCase{"Bad integer", "(SLOWSQL_THRESHOLD = fast)", -1},
        SysVarCase{"Group value", "(LOG_LEVEL = (X = 1))", -1}),
    [](const ::testing::TestParamInfo<SysVarCase> &info) {
      // gtest accepts only letters, digits and underscores in test names, so "Every key" becomes
      // "Every_key".
      std::string n;
      for (const char *p = info.param.name; *p; p++)
        n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

// A later entry with the same key is not consulted: only the first entry of
// a name is built.
TEST(TnsReader, FirstEntryOfANameWins)
{
  // The second DB1 names host "other". A summary equal to kDb1Summary shows that the later entry
  // was neither built nor merged.
  TempDir dir;
  TnsEnv env("DVCI_TNS_FILE",
             dir.write("tnsnames.ora",
                       std::string(kDb1) + "DB1 = (DESCRIPTION = (ADDRESS = (HOST = other)))"));
  Lookup l("DB1");
  ASSERT_EQ(l.found, 1);
  EXPECT_EQ(summary(l.tns), kDb1Summary);
}

}  // namespace
