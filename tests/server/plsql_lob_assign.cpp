// A LOB locator bound to a PL/SQL block or CALL that gives it a value, on
// both protocol roads and on every road a block takes to this server (one
// query of the assigned expressions, the block nested in one of the
// library's, one procedure call): the locator receives a temporary LOB
// holding the value (text for a CLOB, bytes for a BLOB), which reads,
// measures and frees as one made with OCILobCreateTemporary; a NULL sets
// the indicator and leaves the locator alone; an IN OUT locator's value
// goes in and the new one comes back.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"
#include "core/oci_lob_handle.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

// A LOB locator descriptor freed with the scope.
struct Loc {
  explicit Loc(OCIEnv *env)
  {
    EXPECT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&p), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
  }
  ~Loc() { OCIDescriptorFree(p, OCI_DTYPE_LOB); }
  Loc(const Loc &) = delete;
  Loc &operator=(const Loc &) = delete;
  OCILobLocator *p = nullptr;
};

// Binds the locator *loc by name as an OCI program does: the address of
// the locator pointer, the size of a pointer.
sword bind_lob(Stmt &st, const char *name, OCILobLocator **loc, ub2 dty, sb2 *ind)
{
  OCIBind *b = nullptr;
  return OCIBindByName(st.st, &b, st.ses.err, reinterpret_cast<const OraText *>(name), -1, loc,
                       sizeof(OCILobLocator *), dty, ind, nullptr, nullptr, 0, nullptr,
                       OCI_DEFAULT);
}

class LobAssign : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    s.sql("CREATE OR REPLACE PROCEDURE " + PC +
          "(c OUT CLOB) AS BEGIN c := 'from ' || 'proc'; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + PB +
          "(b OUT BLOB) AS BEGIN b := UNHEX('01FF0002'); END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + PV +
          "(a IN VARCHAR2, v OUT VARCHAR2) AS BEGIN v := a || '!'; END;");
    s.sql("CREATE OR REPLACE PROCEDURE " + PIO +
          "(c IN OUT CLOB) AS BEGIN c := c || ' and more'; END;");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql,
                            {"PROCEDURE IF EXISTS " + PC, "PROCEDURE IF EXISTS " + PB,
                             "PROCEDURE IF EXISTS " + PV, "PROCEDURE IF EXISTS " + PIO});
  }

  static std::string own(const char *what) { return exec_test::own_name("LA", what); }
  // The case's procedure names PC, PB, PV and PIO made this test's own.
  std::string ours(std::string sql) const
  {
    return exec_test::own_names(
        std::move(sql),
        {{"PC(", PC + "("}, {"PB(", PB + "("}, {"PV(", PV + "("}, {"PIO(", PIO + "("}});
  }

  // The whole LOB, read in one piece with OCILobRead2.
  std::string read_all(OCILobLocator *loc, size_t room)
  {
    std::vector<char> buf(room + 1);
    oraub8 bytes = room, chars = 0;
    sword rc = OCILobRead2(s.svc, s.err, loc, &bytes, loc->dty == SQLT_CLOB ? &chars : nullptr, 1,
                           buf.data(), room, OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT);
    EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
    return rc == OCI_SUCCESS ? std::string(buf.data(), bytes) : "<read failed>";
  }

  // What an OCI program checks of the temporary LOB a locator received:
  // its value and length (characters of a CLOB, bytes of a BLOB), that it
  // is temporary and frees as such, after which the locator is empty.
  void check_temporary(OCILobLocator *loc, ub2 dty, const std::string &value, oraub8 length)
  {
    boolean flag = 0;
    ASSERT_EQ(OCILobLocatorIsInit(s.env, s.err, loc, &flag), OCI_SUCCESS);
    ASSERT_EQ(flag, 1);
    EXPECT_EQ(loc->dty, dty);
    oraub8 len = 0;
    ASSERT_EQ(OCILobGetLength2(s.svc, s.err, loc, &len), OCI_SUCCESS) << s.text();
    EXPECT_EQ(len, length);
    EXPECT_EQ(read_all(loc, value.size() + 16), value);
    EXPECT_EQ(OCILobIsTemporary(s.env, s.err, loc, &flag), OCI_SUCCESS);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(OCILobFreeTemporary(s.svc, s.err, loc), OCI_SUCCESS) << s.text();
    EXPECT_EQ(OCILobIsTemporary(s.env, s.err, loc, &flag), OCI_SUCCESS);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(OCILobLocatorIsInit(s.env, s.err, loc, &flag), OCI_SUCCESS);
    EXPECT_EQ(flag, 0);
  }

  const std::string PC = own("PC"), PB = own("PB"), PV = own("PV"), PIO = own("PIO");
  Session s{GetParam()};
};

// One CLOB or BLOB bind variable given a value, on each road a block
// takes: assignments as one query, a block nested in the library's, a
// procedure's OUT argument as a CALL (and nested).  Texts that are
// multibyte and long (100,000 characters), bytes that are no text.
TEST_P(LobAssign, LocatorReceivesATemporaryLobHoldingTheValue)
{
  const std::string big = "x" + std::string(99999, 'y');
  const std::string bytes("\x0A\x0B\xFF\x00", 4);
  struct Case {
    const char *sql;
    ub2 dty;
    std::string value;
    oraub8 length;
  } cases[] = {
      {"BEGIN :p := 'lob string'; END;", SQLT_CLOB, "lob string", 10},
      {"BEGIN :p := 'h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93'; END;", SQLT_CLOB,
       "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93", 13},
      {"BEGIN :p := RPAD('x', 100000, 'y'); END;", SQLT_CLOB, big, 100000},
      {"BEGIN :p := 42; END;", SQLT_CLOB, "42", 2},
      {"BEGIN :p := UNHEX('0A0BFF00'); END;", SQLT_BLOB, bytes, 4},
      {"BEGIN :p := X'0A0BFF00'; END;", SQLT_BLOB, bytes, 4},
      {"DECLARE n NUMBER := 3; BEGIN :p := RPAD('ab', n * 2, 'c'); NULL; END;", SQLT_CLOB, "abcccc",
       6},
      {"BEGIN NULL; :p := 'h\xC3\xA9' || 'llo'; END;", SQLT_CLOB, "h\xC3\xA9llo", 5},
      {"BEGIN IF 1 = 1 THEN :p := UNHEX('0A0BFF00'); END IF; END;", SQLT_BLOB, bytes, 4},
      {"BEGIN :p := RPAD('x', 100000, 'y'); COMMIT; END;", SQLT_CLOB, big, 100000},
      {"BEGIN PC(:p); END;", SQLT_CLOB, "from proc", 9},
      {"CALL PC(:p)", SQLT_CLOB, "from proc", 9},
      {"BEGIN NULL; PC(:p); END;", SQLT_CLOB, "from proc", 9},
      {"BEGIN PB(:p); END;", SQLT_BLOB, std::string("\x01\xFF\x00\x02", 4), 4},
      {"BEGIN NULL; PB(:p); END;", SQLT_BLOB, std::string("\x01\xFF\x00\x02", 4), 4},
      // A VARCHAR2 argument into a CLOB bind: the text becomes a LOB, also
      // with an IN bind beside it (":a" bound to 'v', ":n" to 7: a CALL
      // that binds no text, whose argument modes nothing else asks for).
      {"BEGIN PV('v', :p); END;", SQLT_CLOB, "v!", 2},
      {"CALL PV(:n || '', :p)", SQLT_CLOB, "7!", 2},
      {"BEGIN PV(:a, :p); END;", SQLT_CLOB, "v!", 2},
      {"CALL PV(:a, :p)", SQLT_CLOB, "v!", 2},
      {"BEGIN :p := :a || '!'; END;", SQLT_CLOB, "v!", 2},
  };
  for (const Case &c : cases) {
    const std::string sql = ours(c.sql);
    SCOPED_TRACE(sql.substr(0, 100));
    Loc l(s.env);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
    sb2 ind = -1;
    ASSERT_EQ(bind_lob(st, ":p", &l.p, c.dty, &ind), OCI_SUCCESS) << s.text();
    char a[] = "v";
    OCIBind *b = nullptr;
    sb4 n = 7;
    if (sql.find(":n") != std::string::npos) {
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":n", -1, &n, sizeof n, SQLT_INT,
                              nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    if (sql.find(":a") != std::string::npos) {
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":a", -1, a, sizeof a, SQLT_STR,
                              nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    if (st.exec() != OCI_SUCCESS) {
      ADD_FAILURE() << s.text();
      continue;
    }
    EXPECT_EQ(ind, 0);
    check_temporary(l.p, c.dty, c.value, c.length);
  }
}

// A LOB and a text bind variable given values by one block, and the block
// run again: each execution leaves the locator holding that execution's
// value (the second longer than the first).
TEST_P(LobAssign, EachExecutionGivesTheLocatorItsValue)
{
  const char *roads[] = {
      "BEGIN :p := RPAD('v', :n, '-'); :t := 'n=' || :n; END;",
      "BEGIN NULL; :p := RPAD('v', :n, '-'); :t := 'n=' || :n; END;",
  };
  for (const char *sql : roads) {
    SCOPED_TRACE(sql);
    Loc l(s.env);
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
    sb2 ind = 0;
    sb4 n = 3;
    char text[16] = "";
    OCIBind *b = nullptr;
    ASSERT_EQ(bind_lob(st, ":p", &l.p, SQLT_CLOB, &ind), OCI_SUCCESS);
    ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":n", -1, &n, sizeof n, SQLT_INT,
                            nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByName(st.st, &b, s.err, (const OraText *)":t", -1, text, sizeof text,
                            SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(read_all(l.p, 64), "v--");
    EXPECT_STREQ(text, "n=3");
    n = 40000;
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_STREQ(text, "n=40000");
    check_temporary(l.p, SQLT_CLOB, "v" + std::string(39999, '-'), 40000);
  }
}

// An IN OUT locator that holds a value (a temporary LOB written by the
// program): the block reads it and gives it a new one.
TEST_P(LobAssign, InOutLocatorGoesInAndComesBack)
{
  const char *roads[] = {
      "BEGIN :p := :p || ' and more'; END;",
      "BEGIN NULL; :p := :p || ' and more'; END;",
      "BEGIN PIO(:p); END;",
      "CALL PIO(:p)",
      "BEGIN NULL; PIO(:p); END;",
  };
  const std::string in = "h\xC3\xA9llo";
  for (const char *road : roads) {
    const std::string sql = ours(road);
    SCOPED_TRACE(sql);
    Loc l(s.env);
    ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, l.p, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, 0,
                                    OCI_DURATION_SESSION),
              OCI_SUCCESS)
        << s.text();
    oraub8 bytes = in.size(), chars = 0;
    ASSERT_EQ(OCILobWrite2(s.svc, s.err, l.p, &bytes, &chars, 1, const_cast<char *>(in.data()),
                           in.size(), OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    Stmt st(s);
    ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
    sb2 ind = 0;
    ASSERT_EQ(bind_lob(st, ":p", &l.p, SQLT_CLOB, &ind), OCI_SUCCESS);
    if (st.exec() != OCI_SUCCESS) {
      ADD_FAILURE() << s.text();
      continue;
    }
    EXPECT_EQ(ind, 0);
    check_temporary(l.p, SQLT_CLOB, in + " and more", 14);
  }
}

// NULL given to a LOB bind variable: the indicator says so and the
// locator is left as it was (not initialised, or holding its LOB).
TEST_P(LobAssign, NullLeavesTheLocatorAlone)
{
  const char *roads[] = {
      "BEGIN :p := NULL; END;",
      "BEGIN NULL; :p := NULL; END;",
  };
  for (const char *sql : roads) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(std::string(sql) + (held ? " (locator holding a LOB)" : ""));
      Loc l(s.env);
      if (held) {
        ASSERT_EQ(OCILobCreateTemporary(s.svc, s.err, l.p, 0, SQLCS_IMPLICIT, OCI_TEMP_BLOB, 0,
                                        OCI_DURATION_SESSION),
                  OCI_SUCCESS)
            << s.text();
      }
      const std::vector<char> before(l.p->buffer, l.p->buffer + l.p->data_length);
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
      sb2 ind = 0;
      ASSERT_EQ(bind_lob(st, ":p", &l.p, SQLT_BLOB, &ind), OCI_SUCCESS);
      ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
      EXPECT_EQ(ind, -1);
      if (held) {
        EXPECT_EQ(std::vector<char>(l.p->buffer, l.p->buffer + l.p->data_length), before);
      } else {
        // Not initialised, or (where the road sends such a locator as an
        // empty LOB) empty.
        boolean flag = 0;
        ASSERT_EQ(OCILobLocatorIsInit(s.env, s.err, l.p, &flag), OCI_SUCCESS);
        oraub8 len = 1;
        if (flag) {
          EXPECT_EQ(OCILobGetLength2(s.svc, s.err, l.p, &len), OCI_SUCCESS) << s.text();
          EXPECT_EQ(len, 0u);
        }
      }
      if (held) {
        EXPECT_EQ(OCILobFreeTemporary(s.svc, s.err, l.p), OCI_SUCCESS) << s.text();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, LobAssign, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
