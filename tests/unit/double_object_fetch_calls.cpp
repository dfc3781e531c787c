// OUT values of procedure calls on the scripted server, read on the plain
// road (the procedure's argument directions come from the dictionary): a
// CALL text without a procedure name is refused before anything reaches
// the server, instead of running with its OUT values dropped.
#include <gtest/gtest.h>

#include <string>

#include "double_session.h"
#include "scripted_server.h"

namespace {

using dvdouble::Calls;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;

struct CallCase {
  const char *name;
  const char *sql;      // as the application writes it
  const char *sent;     // as it reaches the server
  bool splits;          // the procedure name can be found
};

class CallOut : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallOut, OutValueOrRefusal)
{
  const CallCase &c = GetParam();
  ScriptedServer srv;
  dvdouble::out_argument(srv);
  srv.on(c.sent).columns({{"X", MYSQL_TYPE_LONG}}).rows({{42}}).out_params();
  OciSession ses(srv, false);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, c.sql), OCI_SUCCESS);
  OCIBind *b = nullptr;
  int x = -1;
  sb2 ind = 5;
  ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, &x, sizeof x, SQLT_INT, &ind, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  srv.clear_calls();
  sword rc = ses.exec(st, 1);
  size_t dictionary = 0, executes = 0;
  for (const std::string &line : srv.calls()) {
    dictionary += line.find("all_arguments") != std::string::npos;
    executes += line.rfind("execute", 0) == 0;
  }
  if (c.splits) {
    ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
    EXPECT_EQ(x, 42);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(dictionary, 1u);
    EXPECT_EQ(executes, 1u);
  } else {
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(ses.code(), 602);
    EXPECT_NE(ses.text().find("no procedure name in the CALL text"), std::string::npos)
        << ses.text();
    EXPECT_EQ(x, -1);
    EXPECT_EQ(dictionary, 0u);
    EXPECT_EQ(executes, 0u);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CallOut,
    ::testing::Values(CallCase{"package_procedure", "call pkg.p(:x)", "call pkg.p(?)", true},
                      CallCase{"four_part_name", "call a.b.c.d(:x)", "call a.b.c.d(?)", false},
                      CallCase{"no_argument_list", "call p :x", "call p ?", false}),
    [](const ::testing::TestParamInfo<CallCase> &i) { return std::string(i.param.name); });

}  // namespace
