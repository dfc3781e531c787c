// What a session keeps of what an OCI program writes, on both protocol
// roads: a value past its column's limits (too long, beyond a NUMBER's
// precision, a datetime outside the column's range) is refused with the
// number OCI programs test for and nothing is stored, while the value just
// inside the limit and the zero date are taken; a CHAR value comes back at
// its full length; a backslash in a literal is an ordinary character, for
// the server, for every scanner of statement texts and for the literals the
// library builds itself.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "execute_support.h"
#include "xa.h"
#include "oci_date.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class SessionMode : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override { ASSERT_NE(ses.svc, nullptr); }
  void TearDown() override
  {
    mysql_rollback(ses.svc->mysql);
    for (const std::string &t : tables)
      mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    for (const std::string &p : procs)
      mysql_query(ses.svc->mysql, ("DROP PROCEDURE IF EXISTS " + p).c_str());
  }

  bool v2() const { return GetParam() == Road::PrepareExecute; }
  std::string own(const std::string &base) const { return base + (v2() ? "_v2" : "_v1"); }

  // A table of this road, created now and dropped at the end.
  std::string table(const std::string &base, const std::string &columns)
  {
    std::string t = own(base);
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    tables.push_back(t);
    ses.sql("CREATE TABLE " + t + " (" + columns + ")");
    return t;
  }

  // The first column of every row of a query, fetched through the OCI
  // calls as text (SQLT_CHR, so that blanks are kept as they come).
  std::vector<std::string> fetch(Stmt &st)
  {
    std::vector<std::string> out;
    char buf[128];
    sb2 ind = 0;
    ub2 len = 0;
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(st.st, &d, ses.err, 1, buf, sizeof buf, SQLT_CHR, &ind, &len, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(st.exec(0), OCI_SUCCESS) << ses.text();
    while (OCIStmtFetch2(st.st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS)
      out.push_back(ind == -1 ? "NULL" : std::string(buf, len));
    return out;
  }
  std::vector<std::string> fetch(const std::string &sql)
  {
    Stmt st(ses);
    EXPECT_EQ(st.prepare(sql), OCI_SUCCESS);
    return fetch(st);
  }

  Session ses{GetParam()};
  std::vector<std::string> tables, procs;
};

using dvtest::ocidate;

// Each value past a limit next to the value just inside it, as a literal
// (the plain-text road of a statement without placeholders) and bound.
// A refused value stores nothing and leaves the row it would change as it
// was; the error keeps the server's text.
TEST_P(SessionMode, ValuesPastAColumnsLimitsAreRefused)
{
  const std::string t = table("sm_limits",
                              "id INTEGER, v VARCHAR2(5), n NUMBER(4,1), "
                              "ts TIMESTAMP, d DATE");
  const std::string seeded = "0:abc:1.0::";
  auto state = [&] {
    return ses.column("SELECT id || ':' || v || ':' || n || ':' || ts || ':' || d FROM " + t +
                      " ORDER BY id");
  };
  ses.sql("INSERT INTO " + t + " (id, v, n) VALUES (0, 'abc', 1)");

  char text_value[16];
  sb4 int_value = 0;
  OCIDate date_value;
  OCIDateTime *stamp = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(ses.env, reinterpret_cast<void **>(&stamp), OCI_DTYPE_TIMESTAMP, 0,
                               nullptr),
            OCI_SUCCESS);
  using Bind = std::function<void(Stmt &)>;
  auto text = [&](const char *v) -> Bind {
    return [&, v](Stmt &st) {
      snprintf(text_value, sizeof text_value, "%s", v);
      ASSERT_EQ(st.bind(1, text_value, sizeof text_value, SQLT_STR), OCI_SUCCESS);
    };
  };
  auto integer = [&](sb4 v) -> Bind {
    return [&, v](Stmt &st) {
      int_value = v;
      ASSERT_EQ(st.bind(1, &int_value, sizeof int_value, SQLT_INT), OCI_SUCCESS);
    };
  };
  auto date = [&](sb2 y, ub1 mo, ub1 d) -> Bind {
    return [&, y, mo, d](Stmt &st) {
      date_value = ocidate(y, mo, d);
      ASSERT_EQ(st.bind(1, &date_value, sizeof date_value, SQLT_ODT), OCI_SUCCESS);
    };
  };
  auto timestamp = [&](sb2 y, ub1 mo, ub1 d, ub1 h, ub1 mi, ub1 s) -> Bind {
    return [&, y, mo, d, h, mi, s](Stmt &st) {
      ASSERT_EQ(OCIDateTimeConstruct(ses.env, ses.err, stamp, y, mo, d, h, mi, s, 0, nullptr, 0),
                OCI_SUCCESS);
      ASSERT_EQ(st.bind(1, &stamp, sizeof stamp, SQLT_TIMESTAMP), OCI_SUCCESS);
    };
  };
  const std::string ins = "INSERT INTO " + t;
  const std::string upd = "UPDATE " + t;
  struct Case {
    std::string sql;
    Bind bind;  // nullptr: no placeholder
    sb4 code;   // 0: taken
    const char *server_text;
    std::string stored;  // the new row, when taken
  };
  const Case cases[] = {
      {ins + " (id, v) VALUES (1, 'abcde')", nullptr, 0, "", "1:abcde:::"},
      {ins + " (id, v) VALUES (1, 'abcdef')", nullptr, 12899, "Data too long for column 'v'", ""},
      {ins + " (id, v) VALUES (1, :v)", text("abcdefghij"), 12899, "Data too long for column 'v'",
       ""},
      {upd + " SET v = 'abcdefghij' WHERE id = 0", nullptr, 12899, "Data too long for column 'v'",
       ""},
      {upd + " SET v = :v WHERE id = 0", text("abcdef"), 12899, "Data too long for column 'v'", ""},
      {ins + " (id, n) VALUES (1, 999.9)", nullptr, 0, "", "1::999.9::"},
      {ins + " (id, n) VALUES (1, 1000)", nullptr, 1438, "Out of range value for column 'n'", ""},
      {ins + " (id, n) VALUES (1, 123456)", nullptr, 1438, "Out of range value for column 'n'", ""},
      {ins + " (id, n) VALUES (1, :n)", integer(-1000), 1438, "Out of range value for column 'n'",
       ""},
      {ins + " (id, n) VALUES (1, :n)", text("123456"), 1438, "Out of range value for column 'n'",
       ""},
      {upd + " SET n = :n WHERE id = 0", integer(99999), 1438, "Out of range value for column 'n'",
       ""},
      {ins + " (id, n) VALUES (1, 'abc')", nullptr, 1722, "Incorrect decimal value: 'abc'", ""},
      {ins + " (id, n) VALUES (1, :n)", text("x1"), 1722, "Incorrect decimal value: 'x1'", ""},
      {upd + " SET v = 'x' WHERE n = 'abc'", nullptr, 1722, "Truncated incorrect DECIMAL value",
       ""},
      {ins + " (id, ts) VALUES (1, TIMESTAMP '1970-01-01 00:00:01')", nullptr, 0, "",
       "1:::1970-01-01 00:00:01:"},
      {ins + " (id, ts) VALUES (1, TIMESTAMP '1970-01-01 00:00:00')", nullptr, 1841,
       "Incorrect datetime value: '1970-01-01 00:00:00' for column", ""},
      {ins + " (id, ts) VALUES (1, TIMESTAMP '1960-01-01 00:00:00')", nullptr, 1841,
       "Incorrect datetime value: '1960-01-01 00:00:00' for column", ""},
      {ins + " (id, ts) VALUES (1, :ts)", timestamp(2038, 1, 19, 3, 14, 7), 0, "",
       "1:::2038-01-19 03:14:07:"},
      {ins + " (id, ts) VALUES (1, :ts)", timestamp(2038, 1, 19, 3, 14, 8), 1841,
       "Incorrect datetime value: '2038-01-19 03:14:08' for column", ""},
      {ins + " (id, ts) VALUES (1, :ts)", date(2040, 1, 1), 1841,
       "Incorrect datetime value: '2040-01-01 00:00:00' for column", ""},
      {upd + " SET ts = :ts WHERE id = 0", timestamp(1969, 12, 31, 23, 59, 59), 1841,
       "Incorrect datetime value: '1969-12-31 23:59:59' for column", ""},
      {ins + " (id, d) VALUES (1, :d)", date(1, 1, 1), 0, "", "1::::0001-01-01 00:00:00"},
      {ins + " (id, d) VALUES (1, :d)", date(-1, 12, 31), 1841,
       "Incorrect datetime value: '-0001-12-31 00:00:00'", ""},
      {ins + " (id, d) VALUES (1, :d)", timestamp(-1, 1, 1, 0, 0, 0), 1841,
       "Incorrect datetime value: '-0001-01-01 00:00:00'", ""},
      {ins + " (id, d) VALUES (1, :d)", date(10000, 1, 1), 1841,
       "Incorrect datetime value: '10000-01-01 00:00:00'", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    Stmt st(ses);
    ASSERT_EQ(st.prepare(c.sql), OCI_SUCCESS);
    if (c.bind)
      c.bind(st);
    const sword rc = st.exec();
    if (c.code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << ses.text();
      EXPECT_EQ(state(), (std::vector<std::string>{seeded, c.stored}));
      ses.sql("DELETE FROM " + t + " WHERE id = 1");
      continue;
    }
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(ses.code(), c.code) << ses.text();
    EXPECT_NE(ses.text().find(c.server_text), std::string::npos) << ses.text();
    EXPECT_EQ(state(), std::vector<std::string>{seeded});
  }
  OCIDescriptorFree(stamp, OCI_DTYPE_TIMESTAMP);

  // A refused statement ends only itself: the transaction goes on, and a
  // rollback still discards what it did before.
  Stmt ok(ses), bad(ses);
  ASSERT_EQ(ok.prepare(ins + " (id, v) VALUES (2, 'kept')"), OCI_SUCCESS);
  ASSERT_EQ(ok.exec(), OCI_SUCCESS) << ses.text();
  ASSERT_EQ(bad.prepare(ins + " (id, v) VALUES (3, 'toolong')"), OCI_SUCCESS);
  EXPECT_EQ(bad.exec(), OCI_ERROR);
  EXPECT_EQ(state(), (std::vector<std::string>{seeded, "2:kept:::"}));
  ASSERT_EQ(OCITransRollback(ses.svc, ses.err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"0"});
}

// The all-zero date (an OCIDate of zeros) is still a value a session
// stores, into a DATE and into a TIMESTAMP column.
TEST_P(SessionMode, ZeroDateIsStillTaken)
{
  const std::string t = table("sm_zero", "id INTEGER, ts TIMESTAMP, d DATE");
  OCIDate zero;
  memset(&zero, 0, sizeof zero);
  Stmt st(ses);
  ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, ts, d) VALUES (1, :ts, :d)"), OCI_SUCCESS);
  ASSERT_EQ(st.bind(1, &zero, sizeof zero, SQLT_ODT), OCI_SUCCESS);
  ASSERT_EQ(st.bind(2, &zero, sizeof zero, SQLT_ODT), OCI_SUCCESS);
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ses.column("SELECT ts || '|' || d FROM " + t),
            std::vector<std::string>{"0000-00-00 00:00:00|0000-00-00 00:00:00"});
}

// A CHAR value comes back at the column's full length, multibyte
// characters included (CHAR(10) holds ten characters), whether written as a
// literal or bound.
TEST_P(SessionMode, CharValuesKeepTheirFullLength)
{
  const std::string t = table("sm_char", "id INTEGER, c CHAR(10)");
  ses.sql("INSERT INTO " + t + " VALUES (1, 'é中')");
  Stmt ins(ses);
  char v[] = "ab";
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (2, :c)"), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(1, v, sizeof v, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(ins.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(fetch("SELECT c FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"é中        ", "ab        "}));
  EXPECT_EQ(fetch("SELECT LENGTH(c) FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"10", "10"}));
}

// A backslash is an ordinary character in a literal: the server keeps it,
// the scanners of the OCI library and the client library (placeholders,
// RETURNING INTO, PL/SQL blocks) end a literal where the server ends it,
// and a literal the client library makes of a value keeps it too.
TEST_P(SessionMode, BackslashIsAnOrdinaryCharacter)
{
  const std::string t = table("sm_bs", "id INTEGER, v VARCHAR2(20)");
  const std::string proc = own("SM_BS_CAT");
  procs.push_back(proc);
  ses.sql("CREATE OR REPLACE PROCEDURE " + proc +
          " (a IN VARCHAR2, io IN OUT VARCHAR2(40)) AS BEGIN io := a || io; END;");
  char in[16] = "x", out[48] = "";
  sb4 id = 0;
  struct Case {
    std::string sql;
    const char *in;  // bound to the first placeholder, if any
    std::string expect;
  };
  std::vector<Case> cases = {
      {"SELECT 'C:\\temp\\new' FROM dual", nullptr, "C:\\temp\\new"},
      {"SELECT 'it''s \\' FROM dual", nullptr, "it's \\"},
      {"SELECT 'C:\\' || :x FROM dual", "y", "C:\\y"},
      {"SELECT '\\' || :x || ':\\' FROM dual", "'", "\\':\\"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    Stmt st(ses);
    ASSERT_EQ(st.prepare(c.sql), OCI_SUCCESS);
    if (c.in) {
      snprintf(in, sizeof in, "%s", c.in);
      ASSERT_EQ(st.bind(1, in, sizeof in, SQLT_STR), OCI_SUCCESS);
    }
    EXPECT_EQ(fetch(st), std::vector<std::string>{c.expect}) << ses.text();
  }

  // Stored as written, by the plain-text road and by a prepared INSERT.
  Stmt lit(ses), bound(ses);
  ASSERT_EQ(lit.prepare("INSERT INTO " + t + " VALUES (1, 'a\\b''c\\')"), OCI_SUCCESS);
  ASSERT_EQ(lit.exec(), OCI_SUCCESS) << ses.text();
  ASSERT_EQ(bound.prepare("INSERT INTO " + t + " VALUES (2, 'd\\' || :v)"), OCI_SUCCESS);
  snprintf(in, sizeof in, "e");
  ASSERT_EQ(bound.bind(1, in, sizeof in, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(bound.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(ses.column("SELECT v FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"a\\b'c\\", "d\\e"}));

  // RETURNING INTO after a literal ending in a backslash.
  {
    Stmt ret(ses);
    ASSERT_EQ(ret.prepare("INSERT INTO " + t + " VALUES (3, 'f\\') RETURNING id INTO :r"),
              OCI_SUCCESS);
    ASSERT_EQ(ret.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(ret.exec(), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(id, 3);
  }

  // A CALL with IN and IN OUT values holding a quote and backslashes
  // (the client library may carry the IN OUT value in a literal of its
  // own).
  Stmt call(ses);
  ASSERT_EQ(call.prepare("CALL " + proc + "(:a, :io)"), OCI_SUCCESS);
  snprintf(in, sizeof in, "C:\\");
  snprintf(out, sizeof out, "it's \\");
  ASSERT_EQ(call.bind(1, in, sizeof in, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(call.bind(2, out, sizeof out, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(call.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(out, "C:\\it's \\");

  // A PL/SQL block of assignments with such a literal.
  Stmt block(ses);
  ASSERT_EQ(block.prepare("BEGIN :o := 'C:\\' || :i; END;"), OCI_SUCCESS);
  snprintf(in, sizeof in, "dir");
  out[0] = '\0';
  ASSERT_EQ(block.bind(1, out, sizeof out, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(block.bind(2, in, sizeof in, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(block.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_STREQ(out, "C:\\dir");

  // The client library's escaping of a literal doubles the quote and
  // keeps the backslash, and the server reads the literal back whole.
  const char raw[] = "it's C:\\";
  char esc[2 * sizeof raw + 1];
  unsigned long n = mysql_real_escape_string(ses.svc->mysql, esc, raw, sizeof raw - 1);
  EXPECT_EQ(std::string(esc, n), "it''s C:\\");
  EXPECT_EQ(ses.column("SELECT '" + std::string(esc, n) + "' FROM dual"),
            std::vector<std::string>{raw});
}

// Every kind of session the library opens runs in that mode: a logon, a
// connection-pool and a session-pool logon, and an XA resource manager.
TEST_P(SessionMode, EverySessionItOpensHasTheMode)
{
  auto T = [](const std::string &v) { return (OraText *)v.c_str(); };
  const auto &db = dvtest::TestDb::get();
  const std::string link = dvtest::test_server_link();
  auto expect_mode = [](OCISvcCtx *svc) {
    ASSERT_NE(svc, nullptr);
    ASSERT_EQ(mysql_query(svc->mysql, "SELECT @@sql_mode"), 0) << mysql_error(svc->mysql);
    MYSQL_RES *r = mysql_store_result(svc->mysql);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    const std::string mode = row && row[0] ? row[0] : "";
    mysql_free_result(r);
    for (const char *m :
         {"ORACLE", "STRICT_ALL_TABLES", "ERROR_FOR_DIVISION_BY_ZERO", "NO_BACKSLASH_ESCAPES",
          "PAD_CHAR_TO_FULL_LENGTH"})
      EXPECT_NE(("," + mode + ",").find(std::string(",") + m + ","), std::string::npos)
          << m << " in " << mode;
    EXPECT_EQ(("," + mode + ",").find(",NO_ZERO_DATE,"), std::string::npos) << mode;
  };
  expect_mode(ses.svc);

  OCICPool *cpool = nullptr;
  OraText *cname = nullptr;
  sb4 cname_len = 0;
  ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&cpool, OCI_HTYPE_CPOOL, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIConnectionPoolCreate(ses.env, ses.err, cpool, &cname, &cname_len, T(link),
                                    (sb4)link.size(), 1, 2, 1, T(db.user), (sb4)db.user.size(),
                                    T(db.password), (sb4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << ses.text();
  OCISvcCtx *csvc = nullptr;
  ASSERT_EQ(OCILogon2(ses.env, ses.err, &csvc, T(db.user), (ub4)db.user.size(), T(db.password),
                      (ub4)db.password.size(), cname, (ub4)cname_len, OCI_LOGON2_CPOOL),
            OCI_SUCCESS)
      << ses.text();
  expect_mode(csvc);
  EXPECT_EQ(OCILogoff(csvc, ses.err), OCI_SUCCESS);
  EXPECT_EQ(OCIConnectionPoolDestroy(cpool, ses.err, OCI_DEFAULT), OCI_SUCCESS);

  OCISPool *spool = nullptr;
  OraText *sname = nullptr;
  ub4 sname_len = 0;
  ASSERT_EQ(OCIHandleAlloc(ses.env, (void **)&spool, OCI_HTYPE_SPOOL, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCISessionPoolCreate(ses.env, ses.err, spool, &sname, &sname_len, T(link),
                                 (ub4)link.size(), 0, 2, 1, T(db.user), (ub4)db.user.size(),
                                 T(db.password), (ub4)db.password.size(), OCI_DEFAULT),
            OCI_SUCCESS)
      << ses.text();
  OCISvcCtx *ssvc = nullptr;
  ASSERT_EQ(OCISessionGet(ses.env, ses.err, &ssvc, nullptr, sname, sname_len, nullptr, 0, nullptr,
                          nullptr, nullptr, OCI_SESSGET_SPOOL),
            OCI_SUCCESS)
      << ses.text();
  expect_mode(ssvc);
  EXPECT_EQ(OCISessionRelease(ssvc, ses.err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(OCISessionPoolDestroy(spool, ses.err, OCI_SPD_FORCE), OCI_SUCCESS);

  std::string open = "ORACLE_XA+Acc=P/" + db.user + "/" + db.password + "+SqlNet=" + link +
                     "+DB=SmDb" + (v2() ? "2" : "1") + "+SesTm=30";
  ASSERT_EQ(xaosw.xa_open_entry(&open[0], 7, TMNOFLAGS), XA_OK);
  expect_mode(xaoSvcCtx(nullptr));
  EXPECT_EQ(xaosw.xa_close_entry(nullptr, 7, TMNOFLAGS), XA_OK);
}

INSTANTIATE_TEST_SUITE_P(Roads, SessionMode, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
