// A REF CURSOR placeholder bound through callbacks (OCI_DATA_AT_EXEC with
// OCIBindDynamic), as drivers bind it: the in-callback hands out the
// statement handle itself with the length (ub4)-1, the out-callback (when
// there is one) hands it out again.  The test server hands out no REF
// cursor, so the cursor runs on the scripted server.
#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"

using dvdouble::Calls;
using dvdouble::cursor_id;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

namespace {

struct Cursor {
  OCIStmt *handle = nullptr;
  ub4 len = static_cast<ub4>(-1);  // what the callbacks say the handle's length is
  sb2 ind = 0;
  ub2 rcode = 99;
  int in_calls = 0;
  int out_calls = 0;
  ub1 out_piece = 0xFF;
};

sb4 in_cb(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  Cursor &c = *static_cast<Cursor *>(ctx);
  ++c.in_calls;
  *bufp = c.handle;
  *alenp = c.len;
  *piecep = OCI_ONE_PIECE;
  *indp = &c.ind;
  return OCI_CONTINUE;
}

sb4 out_cb(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 **alenp, ub1 *piecep, void **indp,
           ub2 **rcodep)
{
  Cursor &c = *static_cast<Cursor *>(ctx);
  ++c.out_calls;
  c.out_piece = *piecep;
  *bufp = c.handle;
  *alenp = &c.len;
  *indp = &c.ind;
  *rcodep = &c.rcode;
  return OCI_CONTINUE;
}

const char *const block = "BEGIN OPEN :c FOR SELECT id FROM t; END;";

// The block opens cursor 42, whose rows are 7 and 8.
void script(ScriptedServer &srv)
{
  srv.on(block)
      .directions({DVCLIENT_SP_PARAM_OUT})
      .columns({{"C", MYSQL_TYPE_CURSOR}})
      .rows({{cursor_id(42)}})
      .out_params();
  srv.on_cursor(42).columns({{"ID", MYSQL_TYPE_LONG}}).rows({{7}, {8}});
}

// The cursor reaches the handle the callbacks hand out, with both
// callbacks and with the in-callback alone; the handle's "length" is
// never read as a byte count (AddressSanitizer would report it), and the
// placeholder goes to the server as NULL.
TEST(CallbackCursor, HandleHandedOutByTheCallbacksBecomesTheCursor)
{
  const struct {
    const char *name;
    bool out_callback;
    ub4 len;
  } cases[] = {
      {"both callbacks, length -1", true, static_cast<ub4>(-1)},
      {"both callbacks, length 0", true, 0},
      {"in-callback alone, pointer size", false, sizeof(void *)},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedServer srv;
    script(srv);
    OciSession ses(srv);
    OCIStmt *st = ses.stmt();
    Cursor c;
    c.handle = ses.stmt();
    c.len = k.len;
    ASSERT_EQ(ses.prepare(st, block), OCI_SUCCESS);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByName(st, &b, ses.err, reinterpret_cast<const OraText *>(":c"), -1, nullptr,
                            sizeof(void *), SQLT_RSET, nullptr, nullptr, nullptr, 0, nullptr,
                            OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, ses.err, &c, in_cb, &c, k.out_callback ? out_cb : nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(c.in_calls, 1);
    EXPECT_EQ(c.out_calls, k.out_callback ? 1 : 0);
    if (k.out_callback) {
      EXPECT_EQ(c.ind, 0);
      EXPECT_EQ(c.rcode, 0);
      EXPECT_EQ(c.out_piece, OCI_ONE_PIECE);
      EXPECT_EQ(c.len, k.len);  // a handle's length is left alone
    }
    int id[2] = {};
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(c.handle, &d, ses.err, 1, id, sizeof id[0], SQLT_INT, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIStmtFetch2(c.handle, ses.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
        << ses.text();
    EXPECT_EQ(id[0], 7);
    EXPECT_EQ(id[1], 8);
    EXPECT_EQ(srv.calls("execute"), (Calls{"execute (NULL)"}));
    EXPECT_EQ(srv.calls("open_cursor"), (Calls{"open_cursor id=42 prefetch=0"}));
    OCIHandleFree(c.handle, OCI_HTYPE_STMT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

// A pointer that is no live statement handle is refused before anything
// is read at it, from either callback.
TEST(CallbackCursor, NoHandleIsRefused)
{
  ScriptedServer srv;
  script(srv);
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  OCIStmt *freed = ses.stmt();
  OCIHandleFree(freed, OCI_HTYPE_STMT);
  char bytes[4] = {};
  void *not_handles[] = {bytes, freed, ses.err};
  for (void *h : not_handles) {
    ASSERT_EQ(ses.prepare(st, block), OCI_SUCCESS);
    Cursor c;
    c.handle = static_cast<OCIStmt *>(h);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByName(st, &b, ses.err, reinterpret_cast<const OraText *>(":c"), -1, nullptr,
                            sizeof(void *), SQLT_RSET, nullptr, nullptr, nullptr, 0, nullptr,
                            OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, ses.err, &c, in_cb, &c, out_cb), OCI_SUCCESS);
    EXPECT_EQ(ses.exec(st, 1), OCI_ERROR);
    EXPECT_EQ(ses.code(), 602) << ses.text();
    EXPECT_NE(ses.text().find("not a live handle or descriptor"), std::string::npos) << ses.text();
    EXPECT_EQ(c.in_calls, 1);
    EXPECT_EQ(c.out_calls, 0);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

}  // namespace
