// Data-at-execute binds against the server: the need-data loop with
// OCIStmtGetPieceInfo / OCIStmtSetPieceInfo, in-callbacks of streamed and
// non-streamed types, and the callback error.
#include <functional>
#include <string>
#include <vector>

#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_piece.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

// Fixture for the piece tests, run once per Road: each test gets a Session on that road, and SetUp
// and TearDown create and drop a table whose name q makes the test's own.
class PieceSend : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    // CREATE OR REPLACE lets a table left behind by an earlier run be replaced instead of failing
    // the setup.
    s.sql(q("CREATE OR REPLACE TABLE pw_long (id NUMBER(10), v CLOB)"));
  }
  void TearDown() override { s.sql(q("DROP TABLE IF EXISTS pw_long")); }
  // The text with this test's own table (tests may run side by side).
  std::string q(std::string text) const
  {
    // Only the first "pw_long" in the text is renamed, and a text without it comes back unchanged.
    // The suffix goes right after those 7 characters, so "pw_long_pfx" becomes
    // "pw_long_<suffix>_pfx".
    const size_t at = text.find("pw_long");
    return at == std::string::npos ? text : text.insert(at + 7, "_" + suffix);
  }
  // The current test's name, hashed and reduced modulo 1000000, so the suffix has at most six
  // digits. It is declared before s, so it is set before the Session is built.
  const std::string suffix = std::to_string(
      std::hash<std::string>()(::testing::UnitTest::GetInstance()->current_test_info()->name()) %
      1000000);

  Session s{GetParam()};
};

// In-callback for a number bind. ctx is a vector<sb4> holding one value per iteration, and each
// call hands over the element at the iteration index, whole, in one piece, with a not-null
// indicator.
sb4 number_cb(void *ctx, OCIBind *, ub4 iter, ub4, void **bufp, ub4 *alenp, ub1 *piecep,
              void **indp)
{
  auto *vals = static_cast<std::vector<sb4> *>(ctx);
  // Static so the indicator's address is still valid after the callback returns, when the library
  // reads it.
  static sb2 ok = 0;
  *bufp = &(*vals)[iter];
  *alenp = sizeof(sb4);
  *piecep = OCI_ONE_PIECE;
  *indp = &ok;
  return OCI_CONTINUE;
}

// Text handed to text_cb piece by piece. next indexes the piece the next call returns and must be
// reset before the feed is reused. calls counts the callback's invocations.
struct TextFeed {
  std::vector<std::string> pieces;
  size_t next = 0;
  int calls = 0;
};

// Each call hands over pieces[next] and advances next, so next must be below pieces.size(). The
// piece code follows the position: a lone piece is ONE; with three pieces the calls return FIRST,
// NEXT, LAST. A null indicator means not null.
sb4 text_cb(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  auto *f = static_cast<TextFeed *>(ctx);
  ++f->calls;
  std::string &p = f->pieces[f->next];
  *bufp = &p[0];
  *alenp = static_cast<ub4>(p.size());
  *piecep = f->pieces.size() == 1 ? OCI_ONE_PIECE
            : f->next == 0        ? OCI_FIRST_PIECE
            : (f->next + 1 == f->pieces.size() ? OCI_LAST_PIECE : OCI_NEXT_PIECE);
  *indp = nullptr;
  ++f->next;
  return OCI_CONTINUE;
}

// Returns 0 instead of OCI_CONTINUE, which the NotContinuingFailsTheExecute test expects to fail
// the execute with 24343.
sb4 failing_cb(void *, OCIBind *, ub4, ub4, void **, ub4 *, ub1 *, void **) { return 0; }

// A CLOB bound at execute time with a maximum of 20 bytes and no callback, so every piece goes
// through OCIStmtGetPieceInfo / OCIStmtSetPieceInfo, one execute call per piece.
TEST_P(PieceSend, NeedDataLoopSendsPiecesInOrder)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare(q("insert into pw_long values (7, :v)")), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, 20, SQLT_CLOB, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(), OCI_NEED_DATA) << s.text();
  EXPECT_EQ(s.code(), 3129);
  EXPECT_EQ(s.text(), Session::ora("03129: the next piece to be inserted is required\n"));

  void *h = nullptr;
  // iter starts at 9 so the check that it is 0 proves OCIStmtGetPieceInfo wrote it.
  ub4 type = 0, iter = 9;
  ub1 inout = 0, piece = 0;
  ASSERT_EQ(OCIStmtGetPieceInfo(st.st, s.err, &h, &type, &inout, &iter, nullptr, &piece),
            OCI_SUCCESS);
  EXPECT_EQ(h, static_cast<void *>(b));
  EXPECT_EQ(type, static_cast<ub4>(OCI_HTYPE_BIND));
  EXPECT_EQ(inout, OCI_PARAM_IN);
  EXPECT_EQ(iter, 0u);
  EXPECT_EQ(piece, OCI_FIRST_PIECE);

  const char *parts[] = {"hello ", "piece", "wise"};
  const ub1 codes[] = {OCI_FIRST_PIECE, OCI_NEXT_PIECE, OCI_LAST_PIECE};
  // Each piece is given with its code and followed by an execute. The first two executes ask for
  // more, and the LAST piece completes the insert.
  for (int i = 0; i < 3; ++i) {
    ub4 len = static_cast<ub4>(strlen(parts[i]));
    ASSERT_EQ(OCIStmtSetPieceInfo(h, OCI_HTYPE_BIND, s.err, parts[i], &len, codes[i], nullptr,
                                  nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(st.exec(), i < 2 ? OCI_NEED_DATA : OCI_SUCCESS) << i << ": " << s.text();
  }
  // The three pieces are stored joined, with nothing between them: "hello " + "piece" + "wise".
  EXPECT_EQ(s.column(q("SELECT v FROM pw_long WHERE id = 7")),
            std::vector<std::string>{"hello piecewise"});

  // Too much for the size given at bind time.
  ASSERT_EQ(st.exec(), OCI_NEED_DATA);
  // The same statement runs again. The first 15 bytes fit within the 20 given at bind time, but 6
  // more would make 21, so OCIStmtSetPieceInfo itself refuses the piece with 24307.
  ub4 len = 15;
  ASSERT_EQ(OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, s.err, "123456789012345", &len,
                                OCI_FIRST_PIECE, nullptr, nullptr),
            OCI_SUCCESS);
  len = 6;
  EXPECT_EQ(OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, s.err, "678901", &len, OCI_NEXT_PIECE, nullptr,
                                nullptr),
            OCI_ERROR);
  EXPECT_EQ(s.code(), 24307);
}

// A value sent in pieces goes with the execution when it is short (16 KB
// at most), else in long-data packets before it; either way it is stored
// whole, and nothing waits for an answer to the long-data packets.
TEST_P(PieceSend, ShortValuesGoWithTheExecution)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare(q("insert into pw_long values (:id, :v)")), OCI_SUCCESS);
  OCIBind *bid = nullptr, *bv = nullptr;
  // Both binds are at execute time and fed by callbacks. The text bind's size is SB4MAXVAL, so
  // only the sizes in the cases limit the value.
  ASSERT_EQ(OCIBindByPos(st.st, &bid, s.err, 1, nullptr, sizeof(sb4), SQLT_INT, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByPos(st.st, &bv, s.err, 2, nullptr, SB4MAXVAL, SQLT_CHR, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  std::vector<sb4> ids{0};
  TextFeed feed;
  ASSERT_EQ(OCIBindDynamic(bid, s.err, &ids, number_cb, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIBindDynamic(bv, s.err, &feed, text_cb, nullptr, nullptr), OCI_SUCCESS);
  // Reads the server's session counter of long-data packets, so each case can tell whether its
  // value went ahead of the execution.
  auto long_data_packets = [&] {
    return std::stol(s.column("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                              "WHERE VARIABLE_NAME = 'COM_STMT_SEND_LONG_DATA'")
                         .at(0));
  };
  const struct {
    size_t size;
    size_t piece;
    bool long_data;
  } cases[] = {{1, 1, false}, {16384, 4000, false}, {16385, 16385, true}, {100000, 30000, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    std::string v(c.size, ' ');
    // Letters cycling a to z, so a piece lost, repeated or reordered changes the stored text.
    for (size_t i = 0; i < c.size; ++i)
      v[i] = static_cast<char>('a' + i % 26);
    feed.pieces.clear();
    for (size_t at = 0; at < c.size; at += c.piece)
      feed.pieces.push_back(v.substr(at, c.piece));
    // The one feed is reused by every case, so it must start again at the first piece.
    feed.next = 0;
    // The row's id is the value's size, which lets the SELECT below find this case's row.
    ids[0] = static_cast<sb4>(c.size);
    const long before = long_data_packets();
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(long_data_packets() > before, c.long_data);
    const std::vector<std::string> got =
        s.column(q("SELECT v FROM pw_long WHERE id = ") + std::to_string(c.size));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), v.size());
    EXPECT_TRUE(got[0] == v);
  }
}

// Binary numbers given through the need-data loop reach the server as the
// numbers they hold, as from an ordinary bind (not as their bytes).
TEST_P(PieceSend, BinaryNumbersThroughTheNeedDataLoop)
{
  struct Case {
    const char *name;
    ub2 dty;
    std::vector<unsigned char> bytes;
    const char *stored;
  };
  // The bytes of a value as it sits in memory, in the machine's own byte order, as a program would
  // pass the variable itself.
  auto of = [](const auto &v) {
    std::vector<unsigned char> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
  };
  const Case cases[] = {
      {"int1", SQLT_INT, of(static_cast<sb1>(-5)), "-5"},
      {"int2", SQLT_INT, of(static_cast<sb2>(-300)), "-300"},
      {"int4", SQLT_INT, of(static_cast<sb4>(123456789)), "123456789"},
      {"int8", SQLT_INT, of(static_cast<sb8>(-9007199254740993LL)), "-9007199254740993"},
      {"uin2", SQLT_UIN, of(static_cast<ub2>(65535)), "65535"},
      {"uin8", SQLT_UIN, of(static_cast<ub8>(18446744073709551615ULL)), "18446744073709551615"},
      {"flt4", SQLT_FLT, of(1.5f), "1.5"},
      {"flt8", SQLT_FLT, of(2.5), "2.5"},
      {"bdouble", SQLT_BDOUBLE, of(0.125), "0.125"},
  };
  // A new id for each case keeps the rows apart in the one table.
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare(q("insert into pw_long values (:id, :v)")), OCI_SUCCESS);
    ++id;
    ASSERT_EQ(st.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    OCIBind *b = nullptr;
    // The bind size is the value's byte count, and the whole value is then given as ONE_PIECE.
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 2, nullptr, static_cast<sb4>(c.bytes.size()), c.dty,
                           nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(), OCI_NEED_DATA) << s.text();
    std::vector<unsigned char> piece = c.bytes;
    ub4 len = static_cast<ub4>(piece.size());
    ASSERT_EQ(OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, s.err, piece.data(), &len, OCI_ONE_PIECE,
                                  nullptr, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
    // The CLOB column holds the number as its text, e.g. "-300" from the 2-byte integer.
    EXPECT_EQ(s.column(q("SELECT v FROM pw_long WHERE id = ") + std::to_string(id)),
              std::vector<std::string>{c.stored});
  }
}

// A value led by its length word (VCS, LVC: text; LVB: raw), given whole
// through the need-data loop or an in-callback: what is stored is the bytes
// the word counts, as from an ordinary bind.  Such a value split into
// pieces is refused before anything is sent; a word that counts more than
// the piece holds likewise.
TEST_P(PieceSend, LengthPrefixedValuesGoAsTheBytesTheyCount)
{
  // Prefixes the value with its 2-byte or 4-byte length word in native byte order. vcs is 2 + 12
  // bytes and lvb is 4 + 3 bytes.
  auto word2 = [](const std::string &v, ub2 n) {
    return std::string(reinterpret_cast<const char *>(&n), 2) + v;
  };
  auto word4 = [](const std::string &v, ub4 n) {
    return std::string(reinterpret_cast<const char *>(&n), 4) + v;
  };
  const std::string text = "it's working";
  const std::string vcs = word2(text, static_cast<ub2>(text.size()));
  const std::string lvc = word4(text, static_cast<ub4>(text.size()));
  const std::string lvb = word4("\x01\x02\xff", 3);
  enum Via { need_data, callback };
  struct Case {
    const char *name;
    ub2 dty;
    Via via;
    std::vector<std::string> pieces;
    // A word smaller than the text stores only what it counts, so word2(text, 4) stores "it's". A
    // word too large or a value split into pieces sets code and stores no row.
    const char *stored;  // t, or HEX(r) for LVB; "NULL"; nullptr: nothing stored
    sb4 code = 0;
    ub1 alone = OCI_ONE_PIECE;  // the code of a value in one piece (need-data loop)
  } cases[] = {
      {"vcs", SQLT_VCS, need_data, {vcs}, "it's working"},
      {"vcs callback", SQLT_VCS, callback, {vcs}, "it's working"},
      {"vcs word shorter than the bytes", SQLT_VCS, callback, {word2(text, 4)}, "it's"},
      {"vcs of no characters", SQLT_VCS, need_data, {word2("", 0)}, "NULL"},
      {"lvc as a last piece alone", SQLT_LVC, need_data, {lvc}, "it's working", 0,
       OCI_LAST_PIECE},
      {"lvc callback", SQLT_LVC, callback, {lvc}, "it's working"},
      {"lvb", SQLT_LVB, need_data, {lvb}, "0102FF"},
      {"lvb callback", SQLT_LVB, callback, {lvb}, "0102FF"},
      {"vcs in pieces", SQLT_VCS, need_data, {vcs.substr(0, 5), vcs.substr(5)}, nullptr, 24307},
      {"lvb in pieces", SQLT_LVB, callback, {lvb.substr(0, 5), lvb.substr(5)}, nullptr, 24307},
      {"vcs word past the piece", SQLT_VCS, need_data, {word2(text, 40)}, nullptr, 1458},
      {"lvc word past the piece", SQLT_LVC, callback, {word4(text, 13)}, nullptr, 1458},
      {"lvc piece shorter than its word", SQLT_LVC, callback, {"ab"}, nullptr, 1458},
  };
  // q renames the "pw_long" inside, so this table is also this test's own.
  const std::string table = q("pw_long_pfx");
  s.sql("CREATE OR REPLACE TABLE " + table + " (id NUMBER(10), t VARCHAR2(100), r RAW(100))");
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Stmt st(s);
    // LVB values are raw and go in the RAW column r; text goes in t.
    const std::string column = c.dty == SQLT_LVB ? "r" : "t";
    ASSERT_EQ(st.prepare("insert into " + table + " (id, " + column + ") values (:id, :v)"),
              OCI_SUCCESS);
    ASSERT_EQ(st.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 2, nullptr, 100, c.dty, nullptr, nullptr, nullptr, 0,
                           nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    // The case's pieces, with next at 0 and calls at 0.
    TextFeed feed{c.pieces};
    sword rc;
    if (c.via == callback) {
      ASSERT_EQ(OCIBindDynamic(b, s.err, &feed, text_cb, nullptr, nullptr), OCI_SUCCESS);
      rc = st.exec();
    } else {
      ASSERT_EQ(st.exec(), OCI_NEED_DATA) << s.text();
      const size_t n = feed.pieces.size();
      // Gives one piece per execute until the execute stops asking for data or the last piece is
      // sent. An error from an execute ends the loop early.
      for (size_t i = 0;; ++i) {
        ub4 len = static_cast<ub4>(feed.pieces[i].size());
        // The same codes text_cb would choose, except that a lone piece uses the case's alone
        // code, so a LAST_PIECE without a first can be tried.
        const ub1 code = n == 1 ? c.alone
                         : i == 0 ? OCI_FIRST_PIECE
                         : i + 1 == n ? OCI_LAST_PIECE
                                      : OCI_NEXT_PIECE;
        ASSERT_EQ(OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, s.err, &feed.pieces[i][0], &len, code,
                                      nullptr, nullptr),
                  OCI_SUCCESS);
        rc = st.exec();
        if (rc != OCI_NEED_DATA || i + 1 == n)
          break;
      }
    }
    const std::vector<std::string> stored =
        s.column("SELECT " + std::string(c.dty == SQLT_LVB ? "HEX(r)" : "t") + " FROM " + table +
                 " WHERE id = " + std::to_string(id));
    // For a refused value the execute fails with the case's code, and no row with this id exists.
    if (c.code != 0) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(s.code(), c.code) << s.text();
      EXPECT_TRUE(stored.empty());
      continue;
    }
    ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
    EXPECT_EQ(stored, std::vector<std::string>{c.stored});
  }
  s.sql("DROP TABLE IF EXISTS " + table);
}

// The same fixture under its own suite name, instantiated separately below.
class PieceCallbacks : public PieceSend {};

TEST_P(PieceCallbacks, FeedStreamedAndPlainTypes)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare(q("insert into pw_long values (:id, :v)")), OCI_SUCCESS);
  OCIBind *bid = nullptr, *bv = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &bid, s.err, 1, nullptr, sizeof(sb4), SQLT_INT, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindByPos(st.st, &bv, s.err, 2, nullptr, 100, SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  std::vector<sb4> ids{11};
  TextFeed feed;
  // Three pieces, so text_cb is called three times: FIRST, NEXT, LAST.
  feed.pieces = {"ab", "cd", "ef"};
  ASSERT_EQ(OCIBindDynamic(bid, s.err, &ids, number_cb, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIBindDynamic(bv, s.err, &feed, text_cb, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(st.exec(), OCI_SUCCESS) << s.text();
  EXPECT_EQ(feed.calls, 3);
  // Both callbacks feed the same execution: id 11 from number_cb, and the joined pieces from
  // text_cb.
  EXPECT_EQ(s.column(q("SELECT CONCAT(id, ':', v) FROM pw_long")), std::vector<std::string>{"11:abcdef"});
}

TEST_P(PieceCallbacks, NumberIsAskedOncePerIteration)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare(q("insert into pw_long (id) values (:id)")), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, sizeof(sb4), SQLT_INT, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  // Three iterations, and number_cb hands ids[iter] in each, so one row per element. Sorted, they
  // read 1, 3, 4.
  std::vector<sb4> ids{3, 1, 4};
  ASSERT_EQ(OCIBindDynamic(b, s.err, &ids, number_cb, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(st.exec(3), OCI_SUCCESS) << s.text();
  EXPECT_EQ(s.column(q("SELECT id FROM pw_long ORDER BY id")),
            (std::vector<std::string>{"1", "3", "4"}));
}

TEST_P(PieceCallbacks, NotContinuingFailsTheExecute)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare(q("insert into pw_long (v) values (:v)")), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, 10, SQLT_CHR, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  // failing_cb never reads its context, so none is given.
  ASSERT_EQ(OCIBindDynamic(b, s.err, nullptr, failing_cb, nullptr, nullptr), OCI_SUCCESS);
  EXPECT_EQ(st.exec(), OCI_ERROR);
  EXPECT_EQ(s.code(), 24343);
  EXPECT_EQ(s.text(), Session::ora("24343: user defined callback error\n"));
  // The failed callback leaves the table empty.
  EXPECT_TRUE(s.column(q("SELECT COUNT(*) FROM pw_long")) == std::vector<std::string>{"0"});
}

// Each suite runs on both roads, and road_name gives each run its name.
INSTANTIATE_TEST_SUITE_P(Roads, PieceSend, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, PieceCallbacks, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
