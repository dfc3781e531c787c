// PL/SQL-table and named-type parameters on the scripted server: what the
// library refuses before anything is sent.
#include <string.h>

#include <gtest/gtest.h>

#include "double_session.h"
#include "mysql.h"

using dvdouble::OciSession;
using dvdouble::ScriptedServer;

namespace {

const char *kBlock = "BEGIN p(:t); END;";

// A PL/SQL table is sent whole, within its declared maximum.
TEST(PlTable, RefusedBeforeSending)
{
  struct Case {
    const char *name;
    ub4 count, iters, rowoff;
    sb4 code;
    std::string text;
  };
  const std::string prefix = std::string(dvci_ora_prefix());
  const Case cases[] = {
      {"rowoff_1", 2, 2, 1, 602, "PlArray cannot receive parameter rowoff as 0"},
      {"count_past_max", 4, 1, 0, 1485,
       prefix + "-01485: compile bind length different from execute bind length\n"},
  };
  for (bool pe : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pe ? " prepare-execute" : " plain"));
      ScriptedServer srv;
      srv.on(kBlock).affected(0);
      OciSession ses(srv, pe);
      OCIStmt *st = ses.stmt();
      ASSERT_EQ(ses.prepare(st, kBlock), OCI_SUCCESS) << ses.text();
      int values[3] = {1, 2, 3};
      ub4 count = c.count;
      OCIBind *b = nullptr;
      ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, values, sizeof(int), SQLT_INT, nullptr, nullptr,
                             nullptr, 3, &count, OCI_DEFAULT),
                OCI_SUCCESS);
      srv.clear_calls();
      EXPECT_EQ(OCIStmtExecute(ses.svc, st, ses.err, c.iters, c.rowoff, nullptr, nullptr,
                               OCI_DEFAULT),
                OCI_ERROR);
      EXPECT_EQ(ses.code(), c.code);
      EXPECT_EQ(ses.text(), c.text);
      EXPECT_TRUE(srv.calls("execute").empty());
      OCIHandleFree(st, OCI_HTYPE_STMT);
    }
  }
}

}  // namespace
