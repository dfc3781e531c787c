// CALLs and blocks whose routine arguments mix literals, expressions and
// placeholders, with IN, OUT and IN OUT arguments, on both protocol
// roads: each placeholder that stands as a whole argument takes that
// argument's direction wherever it stands among the others, and an OUT
// value is sized by the buffer bound for it, by ordinary binds and by
// binds through callbacks.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

// An in-callback handing out one value (or a NULL), and an out-callback
// handing out one buffer of `room` bytes per value.
struct CbVar {
  std::string in;
  bool in_null = false;
  size_t room = 1024;
  // Recorded.
  int in_calls = 0;
  std::vector<char> out;
  ub4 out_len = 0;
  sb2 in_ind = 0, out_ind = -9;
  ub2 rcode = 9;
  int out_calls = 0;
};

sb4 cb_in(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  CbVar &v = *static_cast<CbVar *>(ctx);
  ++v.in_calls;
  v.in_ind = v.in_null ? -1 : 0;
  *bufp = v.in_null ? nullptr : &v.in[0];
  *alenp = v.in_null ? 0 : static_cast<ub4>(v.in.size());
  *piecep = OCI_ONE_PIECE;
  *indp = &v.in_ind;
  return OCI_CONTINUE;
}

sb4 cb_out(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 **alenp, ub1 *piecep, void **indp,
           ub2 **rcodep)
{
  CbVar &v = *static_cast<CbVar *>(ctx);
  if (++v.out_calls > 1)
    return OCI_ERROR;  // one buffer holds every value of these cases
  v.out.assign(v.room, '#');
  v.out_len = static_cast<ub4>(v.room);
  *bufp = v.out.data();
  *alenp = &v.out_len;
  *piecep = OCI_ONE_PIECE;
  *indp = &v.out_ind;
  *rcodep = &v.rcode;
  return OCI_CONTINUE;
}

// One placeholder of a case: the text it goes in with (nullptr: NULL)
// and the text wanted afterwards (nullptr: as it went in).
struct Arg {
  const char *in;
  const char *want;
};

struct Case {
  const char *sql;  // P5 and MIX stand for this test's routines
  std::vector<Arg> args;
};

class CallArguments : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE PROCEDURE " + p5 +
          "(p1 IN VARCHAR2, p2 IN VARCHAR2, p3 IN VARCHAR2, p4 OUT VARCHAR2, p5 OUT VARCHAR2) AS "
          "BEGIN p4 := 'val4'; p5 := 'val5' || p1 || p2 || p3; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + mix +
          "(a IN VARCHAR2, b IN OUT VARCHAR2, c IN NUMBER, d OUT VARCHAR2, e IN OUT NUMBER) AS "
          "BEGIN b := b || '+' || a; d := a || '/' || c; e := e + c; END;");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql,
                            {"PROCEDURE IF EXISTS " + p5, "PROCEDURE IF EXISTS " + mix});
  }
  std::string ours(const char *sql) const
  {
    return exec_test::own_names(sql, {{"P5", p5}, {"MIX", mix}});
  }

  Session s{GetParam()};
  const std::string p5 = exec_test::own_name("CA", "P5");
  const std::string mix = exec_test::own_name("CA", "MIX");
};

// The cases: a CALL and the same call in a block, placeholders before,
// between and after literals and expressions (with commas, parentheses
// and colons inside them), comments around them.
const std::vector<Case> &cases()
{
  static const std::vector<Case> all = {
      {"CALL P5('p1','p2','p3',:1,:2)", {{"x", "val4"}, {"x", "val5p1p2p3"}}},
      {"BEGIN P5('p1','p2','p3',:1,:2); END;", {{"x", "val4"}, {"x", "val5p1p2p3"}}},
      {"CALL P5('p1', 'p2', 'p3', :1 /* p4 */, /* p5 */ :2)", {{"x", "val4"}, {"x", "val5p1p2p3"}}},
      {"CALL P5(:1, 'a,:b', SUBSTR('xyz', 2, 1), :2, :3)",
       {{"i", nullptr}, {"x", "val4"}, {"x", "val5ia,:by"}}},
      {"BEGIN P5(:1 || ',', NVL(:2, 'n'), 'c', :3, :4); END;",
       {{"i", nullptr}, {nullptr, nullptr}, {"x", "val4"}, {"x", "val5i,nc"}}},
      {"CALL MIX('lit', :1, 3, :2, :3)", {{"io", "io+lit"}, {"x", "lit/3"}, {"4", "7"}}},
      {"CALL MIX(:1, :2, 1 + 2, :3, :4)",
       {{"a", nullptr}, {"io", "io+a"}, {"x", "a/3"}, {"4", "7"}}},
      {"BEGIN MIX(UPPER(:1), :2, LENGTH('ab,c'), :3, :4); END;",
       {{"a", nullptr}, {"io", "io+A"}, {"x", "A/4"}, {"4", "8"}}},
      {"CALL MIX(UPPER(:1) /* , :x */, :2, LENGTH('ab,c'), :3, -- :y,\n :4)",
       {{"a", nullptr}, {"io", "io+A"}, {"x", "A/4"}, {"4", "8"}}},
      {"CALL MIX('(', :1, :2, :3, :4)", {{"io", "io+("}, {"5", nullptr}, {"x", "(/5"}, {"1", "6"}}},
  };
  return all;
}

// Ordinary binds: each placeholder bound by position to a text buffer.
TEST_P(CallArguments, OrdinaryBindsTakeTheirArgumentsDirection)
{
  for (const Case &c : cases()) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
    std::vector<std::vector<char>> bufs(c.args.size(), std::vector<char>(64, '#'));
    std::vector<sb2> inds(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) {
      inds[i] = c.args[i].in ? 0 : -1;
      snprintf(bufs[i].data(), bufs[i].size(), "%s", c.args[i].in ? c.args[i].in : "");
      ASSERT_EQ(st.bind(static_cast<ub4>(i + 1), bufs[i].data(), 64, SQLT_STR, &inds[i]),
                OCI_SUCCESS);
    }
    if (st.exec() != OCI_SUCCESS) {
      ADD_FAILURE() << s.text();
      continue;
    }
    for (size_t i = 0; i < c.args.size(); ++i) {
      const Arg &a = c.args[i];
      const char *want = a.want ? a.want : a.in;
      if (want == nullptr) {
        EXPECT_EQ(inds[i], -1) << i;
        continue;
      }
      EXPECT_EQ(inds[i], 0) << i;
      EXPECT_STREQ(bufs[i].data(), want) << i;
    }
  }
}

// Binds through callbacks: 1-byte (and NULL) inputs, 1024-byte OUT
// buffers.
TEST_P(CallArguments, CallbackBindsTakeTheirArgumentsDirection)
{
  for (const Case &c : cases()) {
    const std::string sql = ours(c.sql);
    for (bool null_in : {false, true}) {
      SCOPED_TRACE(sql + (null_in ? " (NULL inputs to OUT arguments)" : ""));
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
      std::vector<CbVar> vars(c.args.size());
      for (size_t i = 0; i < c.args.size(); ++i) {
        const Arg &a = c.args[i];
        const bool out_only = a.want != nullptr && strcmp(a.in, "x") == 0;
        vars[i].in = a.in ? a.in : "";
        vars[i].in_null = a.in == nullptr || (null_in && out_only);
        OCIBind *b = nullptr;
        ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, static_cast<ub4>(i + 1), nullptr, 1024, SQLT_CHR,
                               nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
                  OCI_SUCCESS);
        ASSERT_EQ(OCIBindDynamic(b, s.err, &vars[i], cb_in, &vars[i], cb_out), OCI_SUCCESS);
      }
      if (st.exec() != OCI_SUCCESS) {
        ADD_FAILURE() << s.text();
        continue;
      }
      for (size_t i = 0; i < c.args.size(); ++i) {
        const Arg &a = c.args[i];
        const CbVar &v = vars[i];
        EXPECT_EQ(v.in_calls, 1) << i;
        if (a.want == nullptr) {
          EXPECT_EQ(v.out_calls, 0) << i;
          continue;
        }
        ASSERT_EQ(v.out_calls, 1) << i;
        EXPECT_EQ(v.out_ind, 0) << i;
        EXPECT_EQ(std::string(v.out.data(), v.out_len), a.want) << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CallArguments, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
