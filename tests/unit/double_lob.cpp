// Version-2 LOB locators and the LOB calls whose texts the test server
// refuses, on the scripted server: the test server sends no version-2
// locator, and its DBMS_LOB fixture has no ISOPEN function and no TRIM
// procedure that it would accept in these texts.
#include <string.h>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"
#include "core/oci_lob_handle.h"

using dvdouble::Calls;
using dvdouble::locator_v2;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

namespace {

// The first row's CLOB column fetched into a locator descriptor.
OCILobLocator *fetch_locator(OciSession &ses, OCIStmt *st, const char *sql)
{
  OCILobLocator *loc = nullptr;
  EXPECT_EQ(OCIDescriptorAlloc(ses.env, reinterpret_cast<void **>(&loc), OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  EXPECT_EQ(ses.prepare(st, sql), OCI_SUCCESS);
  OCIDefine *d = nullptr;
  EXPECT_EQ(OCIDefineByPos(st, &d, ses.err, 1, &loc, 0, SQLT_CLOB, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  return loc;
}

}  // namespace

// Version-2 locator columns: their value reaches text and byte defines
// through the client library, truncated like any value.
TEST(LobV2OnDouble, ColumnValuesReachTextAndByteDefines)
{
  ScriptedServer srv;
  srv.on("SELECT c, b FROM t")
      .columns({{"C", MYSQL_TYPE_ORA_CLOB}, {"B", MYSQL_TYPE_ORA_BLOB}})
      .rows({{locator_v2("hello world"), locator_v2(std::string("\x01\x02\x03", 3))},
             {locator_v2(""), locator_v2("")}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "SELECT c, b FROM t"), OCI_SUCCESS);
  char text[2][6] = {};
  ub1 bytes[2][8] = {};
  ub2 text_len[2] = {}, byte_len[2] = {}, rcode[2] = {};
  sb2 ind[2] = {};
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d1, ses.err, 1, text, sizeof text[0], SQLT_STR, ind, text_len,
                           rcode, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(st, &d2, ses.err, 2, bytes, sizeof bytes[0], SQLT_BIN, nullptr,
                           byte_len, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(OCIStmtFetch2(st, ses.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1406);
  EXPECT_STREQ(text[0], "hello");  // 5 characters and the NUL
  EXPECT_EQ(ind[0], 11);
  EXPECT_EQ(rcode[0], 1406);
  EXPECT_EQ(byte_len[0], 3);
  EXPECT_EQ(memcmp(bytes[0], "\x01\x02\x03", 3), 0);
  EXPECT_STREQ(text[1], "");
  EXPECT_EQ(byte_len[1], 0);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// OCILobIsOpen and OCILobTrim on a version-2 locator: the server's answer
// is read back (TRUE only for "1"; the trimmed locator replaces the old
// one; a trim past the length is refused after the length query) and the
// statements carry the locator's value and the arguments.
TEST(LobV2OnDouble, IsOpenAndTrimRunTheirStatements)
{
  ScriptedServer srv;
  srv.on("SELECT c FROM t").columns({{"C", MYSQL_TYPE_ORA_CLOB}}).rows({{locator_v2("hello world")}});
  const char *isopen = "begin ? := dbms_lob.isopen(?); end;";
  srv.on(isopen).columns({{"RET", MYSQL_TYPE_NEWDECIMAL}}).rows({{"1"}});
  srv.on(isopen).columns({{"RET", MYSQL_TYPE_NEWDECIMAL}}).rows({{"0"}});
  // A trim first asks for the length: 12 is refused before the trim is
  // sent, 3 goes on.
  const char *length = "select DBMS_LOB.getlength(?) from dual";
  srv.on(length).columns({{"LEN", MYSQL_TYPE_NEWDECIMAL}}).rows({{"11"}});
  srv.on(length).columns({{"LEN", MYSQL_TYPE_NEWDECIMAL}}).rows({{"11"}});
  srv.on("call DBMS_LOB.trim(?, ?)")
      .columns({{"LOC", MYSQL_TYPE_ORA_CLOB}})
      .rows({{locator_v2("hel")}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  OCILobLocator *loc = fetch_locator(ses, st, "SELECT c FROM t");
  ASSERT_EQ(get_dv_lob_locator_version(loc->buffer, loc->data_length), 2);

  boolean open = FALSE;
  ASSERT_EQ(OCILobIsOpen(ses.svc, ses.err, loc, &open), OCI_SUCCESS) << ses.text();
  EXPECT_TRUE(open);
  ASSERT_EQ(OCILobIsOpen(ses.svc, ses.err, loc, &open), OCI_SUCCESS) << ses.text();
  EXPECT_FALSE(open);

  EXPECT_EQ(OCILobTrim(ses.svc, ses.err, loc, 12), OCI_ERROR);
  EXPECT_EQ(ses.code(), 22926);
  ASSERT_EQ(OCILobTrim(ses.svc, ses.err, loc, 3), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(loc->data_length, 43u);
  EXPECT_EQ(get_dv_lob_payload_data_len(loc->buffer, loc->data_length), 3u);
  EXPECT_EQ(memcmp(loc->buffer + 40, "hel", 3), 0);

  // The locator goes as the value it holds (the return value as NULL).
  EXPECT_EQ(srv.calls("execute"),
            (Calls{"execute", "execute (NULL, 'hello world')", "execute (NULL, 'hello world')",
                   "execute ('hello world')", "execute ('hello world')",
                   "execute ('hello world', 3)"}));
  OCIDescriptorFree(loc, OCI_DTYPE_LOB);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}
