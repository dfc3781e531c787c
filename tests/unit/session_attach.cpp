// Server attach without a server: splitting an address text, resolving a
// name through the TNS file, the refusals of attach and detach, and the
// choice of the connection character set.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "error_text.h"
#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_server_handle.h"
#include "sessions/oci_session.h"
#include "base/oci_utils.h"
#include "tns_test_util.h"

namespace {

/* ---- address texts ---- */

struct Split {
  // Becomes the suffix of the generated test name through the name lambda of the instantiation, so
  // each label must be a valid identifier and unique within the suite.
  const char *label;
  const char *text;
  // The expected return: 0 when the text is split, -1 when it is refused; on -1 the host, port and
  // service of the row are not compared, which is why those rows carry nullptr and 0.
  int rc;
  const char *host;
  // The expected port: 1521 whenever the text names none or the part after the colon is empty, as
  // in "h:/s".
  int port;
  const char *service;
};

// Overload that gtest finds for printing a parameter in failure messages; it shows only the input
// text in quotes, not the expected results.
void PrintTo(const Split &c, std::ostream *os) { *os << '"' << c.text << '"'; }

// Parameterised by Split rows; each row of the instantiation below runs HostPortAndService once.
class AddressSplit : public ::testing::TestWithParam<Split>
{
};

TEST_P(AddressSplit, HostPortAndService)
{
  const Split &c = GetParam();
  // The limits test below expects a host or service of 100 characters to come back whole, so these
  // buffers must hold at least that many characters plus a terminator.
  char host[DVCI_ADDR_TEXT_SIZE];
  char service[DVCI_ADDR_TEXT_SIZE];
  // A port no row expects, so a successful split that never writes the port fails the comparison
  // instead of passing by chance.
  int port = -7;
  ASSERT_EQ(getMysqlAddrFromOCIDbName(c.text, host, &port, service), c.rc);
  // After a refusal the outputs are left unchecked; the refused rows hold nullptr, which
  // EXPECT_STREQ would treat as a required null.
  if (c.rc != 0)
    return;
  EXPECT_STREQ(host, c.host);
  EXPECT_EQ(port, c.port);
  EXPECT_STREQ(service, c.service);
}

// The rows cover the port and service being optional, bracketed IPv6 hosts returned without their
// brackets, an unclosed bracket kept whole as the host, and the refusal of ports of 0, above 65535
// or with anything but digits. The slash rows show that a leading "//" is dropped before the same
// rules apply.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressSplit,
    ::testing::Values(
        Split{"host", "h", 0, "h", 1521, ""},
        Split{"host_service", "h/s", 0, "h", 1521, "s"},
        Split{"host_port", "h:2881", 0, "h", 2881, ""},
        Split{"host_port_service", "h:2881/s", 0, "h", 2881, "s"},
        Split{"v6_port_service", "[::1]:2881/s", 0, "::1", 2881, "s"},
        Split{"v6_service", "[::1]/s", 0, "::1", 1521, "s"},
        Split{"v6_alone", "[::1]", 0, "::1", 1521, ""},
        Split{"empty_port", "h:/s", 0, "h", 1521, "s"},
        Split{"unclosed_bracket", "[x/s", 0, "[x/s", 1521, ""},
        Split{"empty", "", 0, "", 1521, ""},
        Split{"highest_port", "h:65535", 0, "h", 65535, ""},
        Split{"port_too_big", "h:65536", -1, nullptr, 0, nullptr},
        Split{"port_zero", "h:0/s", -1, nullptr, 0, nullptr},
        Split{"port_not_a_number", "h:db/s", -1, nullptr, 0, nullptr},
        Split{"port_with_junk", "h:2881x", -1, nullptr, 0, nullptr},
        // easy connect's optional leading "//"
        Split{"slashes_host_port_service", "//127.0.0.1:3306/ocitest", 0, "127.0.0.1", 3306,
              "ocitest"},
        Split{"slashes_host", "//h", 0, "h", 1521, ""},
        Split{"slashes_host_service", "//h/s", 0, "h", 1521, "s"},
        Split{"slashes_v6_port", "//[::1]:2881/s", 0, "::1", 2881, "s"},
        Split{"slashes_bad_port", "//h:0/s", -1, nullptr, 0, nullptr}),
    [](const ::testing::TestParamInfo<Split> &i) { return std::string(i.param.label); });

// Host and service are cut to 100 characters without failing: a 100-character host stays as it is,
// a 101-character one loses its last character, and a 120-character service keeps its first 100.
TEST(AddressSplitLimits, TextsAreCutToAHundredCharacters)
{
  std::string longest(100, 'h'), longer(101, 'h'), service(120, 's');
  char host[DVCI_ADDR_TEXT_SIZE];
  char svc[DVCI_ADDR_TEXT_SIZE];
  int port = 0;
  // The text is 100 'h', then ":1/", then 120 's'; the split still returns 0 with the host whole
  // and the service cut.
  ASSERT_EQ(getMysqlAddrFromOCIDbName((longest + ":1/" + service).c_str(), host, &port, svc), 0);
  EXPECT_EQ(std::string(host), longest);
  EXPECT_EQ(std::string(svc), service.substr(0, 100));
  ASSERT_EQ(getMysqlAddrFromOCIDbName(longer.c_str(), host, &port, svc), 0);
  EXPECT_EQ(std::string(host), longest);
  // A null text or a null host buffer is refused with -1 rather than dereferenced.
  EXPECT_EQ(getMysqlAddrFromOCIDbName(nullptr, host, &port, svc), -1);
  EXPECT_EQ(getMysqlAddrFromOCIDbName("h", nullptr, &port, svc), -1);
}

/* ---- attach ---- */

const char kEntries[] =
    "DIRECT = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = db1.example)(PORT = 2881))\n"
    "  (CONNECT_DATA = (SERVICE_NAME = sales)(DV_MODE = 1)(DV_USER_EXTRA_INFO = \"#t1\")\n"
    "                  (SESSION_VARIABLE = \"autocommit=0\")))\n"
    "BALANCED = (DESCRIPTION = (DVLB = ON)\n"
    "  (ADDRESS_LIST = (ADDRESS = (HOST = a)(PORT = 1))(ADDRESS = (HOST = b)(PORT = 2)))\n"
    "  (CONNECT_DATA = (SERVICE_NAME = sales)))\n"
    "DEFSID = (DESCRIPTION = (ADDRESS = (HOST = h)(PORT = 3))\n"
    "  (CONNECT_DATA = (SERVICE_NAME = x)(USE_DEFAULT_SID = 1)))\n";

// Each test writes the entries above into a temporary tnsnames.ora and points DVCI_TNS_FILE at it,
// so name resolution reads only this file.
class Attach : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The file is written first and the variable set after it, so the variable always names a file
    // that exists.
    tns_file = dir.write("tnsnames.ora", kEntries);
    tns_env.set("DVCI_TNS_FILE", tns_file);
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    srv = fx.alloc_handle<OCIServer>(OCI_HTYPE_SERVER);
  }

  // A negative len passes the full size of the name; a given len lets a row hand over a longer
  // text of which only the first len characters count, as "DIRECTORY" with 6.
  sword attach(const std::string &name, sb4 len = -1)
  {
    return OCIServerAttach(srv, err, (const OraText *)name.data(),
                           len < 0 ? (sb4)name.size() : len, OCI_DEFAULT);
  }
  // The address is read by its stored length, not up to a terminator.
  std::string dblink() const { return std::string(srv->dblink, srv->dblink_len); }
  std::string error_text() { return dvtest::error_text(err); }

  tnstest::TempDir dir;
  tnstest::TnsEnv tns_env;
  std::string tns_file;
  // Members are destroyed in reverse order of declaration, so the environment and its handles go
  // before the TNS variable is restored and the directory removed.
  handle_test::EnvFixture fx{OCI_THREADED};
  OCIError *err = nullptr;
  OCIServer *srv = nullptr;
};

// One name to attach and what the server handle must hold afterwards: whether the name came
// through the TNS file, whether the entry asked for balancing, and the address text that was
// chosen.
struct Resolution {
  const char *label;
  std::string name;
  sb4 len;  // -1: the name's length
  bool use_tns, use_dvlb;
  std::string dblink;
};

// DIRECT gives host, port and service joined as "db1.example:2881/sales"; DEFSID, which sets
// USE_DEFAULT_SID, drops its service and gives "h:3"; an inline description is resolved the same
// way using its SID; a name that is no entry is kept as the address itself.
TEST_F(Attach, NamesResolveToAnAddress)
{
  const Resolution rows[] = {
      {"alias", "DIRECT", -1, true, false, "db1.example:2881/sales"},
      {"alias_by_length", "DIRECTORY", 6, true, false, "db1.example:2881/sales"},
      {"balanced_alias", "BALANCED", -1, true, true, ""},
      {"default_sid", "DEFSID", -1, true, false, "h:3"},
      {"inline", "(DESCRIPTION=(ADDRESS=(HOST=x.example)(PORT=9))(CONNECT_DATA=(SID=orcl)))", -1,
       true, false, "x.example:9/orcl"},
      {"unknown_alias", "db1", -1, false, false, "db1"},
      {"address", "h:2881/s", -1, false, false, "h:2881/s"},
      {"address_by_length", "h:2881/sXYZ", 8, false, false, "h:2881/s"},
      // Attaching again after a balanced entry leaves no switch behind.
      {"address_after_balanced", "h:1/s", -1, false, false, "h:1/s"},
  };
  for (const Resolution &r : rows) {
    SCOPED_TRACE(r.label);
    // The balanced entry sets use_dvlb, so this row shows that a plain attach afterwards clears it
    // instead of inheriting it.
    if (std::string(r.label) == "address_after_balanced") {
      ASSERT_EQ(attach("BALANCED"), OCI_SUCCESS);
    }
    ASSERT_EQ(attach(r.name, r.len), OCI_SUCCESS) << error_text();
    EXPECT_EQ(srv->use_tns, r.use_tns);
    EXPECT_EQ(srv->use_dvlb, r.use_dvlb);
    EXPECT_EQ(dblink(), r.dblink);
    // The default name keeps exactly the characters attach was given: "DIRECTORY" with length 6
    // keeps "DIRECT", and "h:2881/sXYZ" with length 8 keeps "h:2881/s".
    size_t kept = r.len < 0 ? r.name.size() : (size_t)r.len;
    EXPECT_EQ(std::string(srv->dblink_default, srv->dblink_default_len), r.name.substr(0, kept));
    EXPECT_EQ(srv->tns != nullptr, r.use_tns) << "the entry is kept for the session begin";
  }
}

// The mode, extra information and session variable come from the CONNECT_DATA of the entry; a
// later attach by plain address clears them, leaving a null text and a zero length.
TEST_F(Attach, TheEntryBringsExtraInformationAndSettings)
{
  ASSERT_EQ(attach("DIRECT"), OCI_SUCCESS);
  EXPECT_EQ(srv->dv_mode, 1);
  EXPECT_EQ(std::string(srv->user_extra_info, srv->user_extra_info_len), "#t1");
  EXPECT_EQ(std::string(srv->session_variable, srv->session_variable_len), "autocommit=0");
  ASSERT_EQ(attach("h:1/s"), OCI_SUCCESS);
  EXPECT_EQ(srv->user_extra_info, nullptr);
  EXPECT_EQ(srv->session_variable_len, 0);
}

// A TNS file that does not exist is not an error: the name is taken as an address and the attach
// succeeds.
TEST_F(Attach, WithoutATnsFileEveryNameIsAnAddress)
{
  tns_env.set("DVCI_TNS_FILE", dir.file("missing.ora"));
  ASSERT_EQ(attach("DIRECT"), OCI_SUCCESS);
  EXPECT_EQ(srv->use_tns, 0);
  EXPECT_EQ(dblink(), "DIRECT");
}

// Each row runs one call and checks its return, the code left in the error handle and the text
// recorded there; "%P" at the start of a text is replaced by dvci_ora_prefix() before the compare.
TEST_F(Attach, RefusalsAndTheirRecords)
{
  // An entry whose parentheses are never closed, so it cannot be resolved.
  dir.write("broken.ora", "BROKEN = (DESCRIPTION = (ADDRESS = (HOST = h)(PORT = 1)\n");
  struct {
    const char *label;
    std::function<sword()> call;
    sword rc;
    sb4 code;
    std::string text;  // "%P": the server-style prefix
  } rows[] = {
      {"empty_name", [&] { return attach(""); }, OCI_ERROR, 12162,
       "%P-12162: TNS:net service name is incorrectly specified"},
      {"null_name", [&] { return OCIServerAttach(srv, err, nullptr, 5, OCI_DEFAULT); }, OCI_ERROR,
       12162, "%P-12162: TNS:net service name is incorrectly specified"},
      {"negative_length",
       [&] { return OCIServerAttach(srv, err, (const OraText *)"DIRECT", -5, OCI_DEFAULT); },
       OCI_ERROR, 12162,
       "%P-12162: TNS:net service name is incorrectly specified"},
      {"mode", [&] { return OCIServerAttach(srv, err, (const OraText *)"x", 1, 1); }, OCI_ERROR,
       602, "mode is not supported in OCIServerAttach"},
      {"wrong_server", [&] { return OCIServerAttach((OCIServer *)err, err, (const OraText *)"x", 1, 0); },
       OCI_INVALID_HANDLE, 602, "OCIServerAttach error with OCI_INVALID_HANDLE"},
      {"broken_file",
       [&] {
         // The variable is changed inside the call, so every row after this one runs against the
         // broken file; those rows are detaches, which resolve no name.
         tns_env.set("DVCI_TNS_FILE", dir.file("broken.ora"));
         return attach("BROKEN");
       },
       -1, 12154, "%P-12154: TNS:could not resolve the connect identifier specified"},
      {"detach_mode", [&] { return OCIServerDetach(srv, err, 1); }, OCI_ERROR, 602,
       "mode is not supported in OCIServerDetach"},
      {"detach_wrong_server", [&] { return OCIServerDetach((OCIServer *)err, err, 0); },
       OCI_INVALID_HANDLE, 602, "OCIServerDetach error with OCI_INVALID_HANDLE"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.label);
    // Reset so a call that records nothing shows 0 instead of the code left by the previous row.
    err->err_code = 0;
    EXPECT_EQ(r.call(), r.rc);
    EXPECT_EQ(err->err_code, r.code);
    std::string want = r.text;
    if (want.compare(0, 2, "%P") == 0)
      want = dvci_ora_prefix() + want.substr(2);
    EXPECT_EQ(error_text(), want);
  }
  // Without an error handle nothing can be recorded.
  EXPECT_EQ(OCIServerAttach(srv, nullptr, (const OraText *)"x", 1, 0), OCI_INVALID_HANDLE);
  // Attach and detach both give OCI_INVALID_HANDLE when there is no error handle to record in.
  EXPECT_EQ(OCIServerDetach(srv, nullptr, 0), OCI_INVALID_HANDLE);
}

// Detach drops only the resolved address; the TNS entry and the name as given stay on the handle,
// and a second detach still returns OCI_SUCCESS.
TEST_F(Attach, DetachForgetsTheAddressOnly)
{
  ASSERT_EQ(attach("DIRECT"), OCI_SUCCESS);
  ASSERT_EQ(OCIServerDetach(srv, err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(srv->dblink, nullptr);
  EXPECT_NE(srv->tns, nullptr);
  EXPECT_NE(srv->dblink_default, nullptr);
  EXPECT_EQ(OCIServerDetach(srv, err, OCI_DEFAULT), OCI_SUCCESS) << "twice is harmless";
}

/* ---- character sets ---- */

TEST(Charsets, ChoiceByEnvironmentIdAndByNlsLang)
{
  // Ids 871, 873, 1000 and 2000 all choose utf8, 852 gbk and 854 gb18030; 1 and 853 are unknown,
  // so charset_by_id returns false and the choice is not compared.
  struct {
    ub2 id;
    bool known;
    const char *name;
    ub2 kind;
  } ids[] = {{854, true, "gb18030", OCI_CHARSET_GB18030}, {871, true, "utf8", OCI_CHARSET_UTF8},
             {873, true, "utf8", OCI_CHARSET_UTF8},       {1000, true, "utf8", OCI_CHARSET_UTF8},
             {2000, true, "utf8", OCI_CHARSET_UTF8},      {852, true, "gbk", OCI_CHARSET_GBK},
             {1, false, nullptr, 0},                      {853, false, nullptr, 0}};
  for (const auto &r : ids) {
    // Zero-initialised, so a lookup that fails leaves nothing from an earlier row in it.
    dvoci::CharsetChoice c{};
    ASSERT_EQ(dvoci::charset_by_id(r.id, &c), r.known) << r.id;
    if (r.known) {
      EXPECT_STREQ(c.name, r.name) << r.id;
      EXPECT_EQ(c.kind, r.kind) << r.id;
    }
  }
  // Only the part after the dot decides, with case ignored ("zhs16gbk" gives gbk); any other set,
  // no dot, nothing after the dot, or an unset value falls back to utf8.
  struct {
    const char *nls;
    const char *name;
    ub2 kind;
  } nls[] = {{"AMERICAN_AMERICA.ZHS32GB18030", "gb18030", OCI_CHARSET_GB18030},
             {"AMERICAN_AMERICA.zhs16gbk", "gbk", OCI_CHARSET_GBK},
             {"AMERICAN_AMERICA.AL16UTF16", "utf8", OCI_CHARSET_UTF8},
             {"AMERICAN_AMERICA.WE8ISO8859P1", "utf8", OCI_CHARSET_UTF8},
             {"AMERICAN_AMERICA", "utf8", OCI_CHARSET_UTF8},
             {"AMERICAN_AMERICA.", "utf8", OCI_CHARSET_UTF8},
             {nullptr, "utf8", OCI_CHARSET_UTF8}};
  for (const auto &r : nls) {
    dvoci::CharsetChoice c = dvoci::charset_by_nls_lang(r.nls);
    EXPECT_STREQ(c.name, r.name) << (r.nls ? r.nls : "(unset)");
    EXPECT_EQ(c.kind, r.kind) << (r.nls ? r.nls : "(unset)");
  }
}

}  // namespace
