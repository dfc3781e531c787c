// Fetch paths of the statement layer on both protocol roads: streamed rows, scrollable positioning, exact fetch, values in pieces both
// ways, and LOB locators sent back as values.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clnt_stmt_fixture.h"

namespace {

using dvtest::Binds;
using dvtest::param;
using dvtest::Road;
using dvtest::StmtRoad;

// Runs SHOW SESSION STATUS for one counter on connection m and parses the second column (Value)
// with atoll. It returns -1 when no result set or no row comes back. A failed query is only
// recorded by EXPECT, so the caller still gets -1.
long long session_status(MYSQL *m, const char *name)
{
  // The name is pasted into a LIKE pattern unescaped, so callers pass one exact counter name.
  std::string q = std::string("SHOW SESSION STATUS LIKE '") + name + "'";
  EXPECT_EQ(mysql_query(m, q.c_str()), 0) << mysql_error(m);
  MYSQL_RES *res = mysql_store_result(m);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  long long v = row ? atoll(row[1]) : -1;
  mysql_free_result(res);
  return v;
}

// A query's rows stream off the connection on both roads: no server cursor
// and no fetch round trips, whatever the prefetch count.
TEST_P(StmtRoad, QueryRowsStreamWithoutFetchRoundTrips)
{
  std::string t = table("cs_stream");
  sql("CREATE TABLE " + t + " (id NUMBER(10))");
  sql("INSERT INTO " + t + " VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)");
  MYSQL_STMT *s = prepare("SELECT id FROM " + t + " ORDER BY id");
  // The same prepared statement is re-executed for each prefetch count. On the prepare-execute
  // road that count is passed both to execute and to each fetch.
  for (unsigned long prefetch : {1ul, 4ul, 100ul}) {
    SCOPED_TRACE(prefetch);
    // Counter reads go through the text protocol on m, so only statement fetch commands change the
    // Com_stmt_fetch delta.
    long long before = session_status(m, "Com_stmt_fetch");
    ASSERT_EQ(execute(s, prefetch), 0) << mysql_stmt_error(s);
    // No cursor flag in server_status means the rows arrive with the execute response, not through
    // a server cursor.
    EXPECT_EQ(s->server_status & SERVER_STATUS_CURSOR_EXISTS, 0u);
    Binds r;
    r.add(MYSQL_TYPE_LONGLONG, 8);
    ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
    for (long long id = 1; id <= 10; ++id) {
      ASSERT_EQ(fetch(s, prefetch), 0) << mysql_stmt_error(s);
      EXPECT_EQ(r.i64(0), id);
    }
    // The 11th fetch past the ten inserted rows must report MYSQL_NO_DATA.
    EXPECT_EQ(fetch(s, prefetch), MYSQL_NO_DATA);
    // The delta must be 0 for every prefetch count, including 1, where each row would otherwise
    // need its own round trip.
    EXPECT_EQ(session_status(m, "Com_stmt_fetch") - before, 0);
  }
}

// Scaled decimals read into a text buffer as NUMBER text: a value whose
// padded text would not fit but whose NUMBER text does is not truncated, a
// truncated one reports the NUMBER text's length, and the column read again
// gives the NUMBER text.
TEST_P(StmtRoad, ScaledDecimalsReachTextBuffersAsNumberText)
{
  std::string t = table("cs_numtext");
  sql("CREATE TABLE " + t + " (id NUMBER(10), v NUMBER(20,6))");
  sql("INSERT INTO " + t + " VALUES (1, 1.5), (2, -0.5), (3, 12.5), (4, 123456.25), (5, NULL)");
  MYSQL_STMT *s = prepare("SELECT v FROM " + t + " ORDER BY id");
  ASSERT_EQ(execute(s, 10), 0) << mysql_stmt_error(s);
  Binds r;
  // The 8-byte buffer is the limit being tested. In NUMBER(20,6) padded text, 12.5 would be
  // "12.500000" (9 chars), but its NUMBER text "12.5" has 4, so it fits.
  r.add(MYSQL_TYPE_STRING, 8);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  struct Want {
    int rc;
    const char *text;
    unsigned long length;
  };
  // For example, -0.5 comes back as "-.5", without a leading zero. 123456.25 needs 9 chars, so the
  // buffer keeps "123456.2", length reports 9, and the fetch returns MYSQL_DATA_TRUNCATED.
  const Want want[] = {{0, "1.5", 3},
                       {0, "-.5", 3},
                       {0, "12.5", 4},
                       {MYSQL_DATA_TRUNCATED, "123456.2", 9}};
  for (const Want &w : want) {
    SCOPED_TRACE(w.text);
    ASSERT_EQ(fetch(s, 10), w.rc) << mysql_stmt_error(s);
    EXPECT_EQ(r.length(0), w.length);
    EXPECT_EQ(r.text(0), w.text);
    EXPECT_EQ(r.truncated(0), w.rc != 0);
  }
  Binds again;
  again.add(MYSQL_TYPE_STRING, 16);
  // Offset 0 re-reads column 0 of the current (fourth, truncated) row into a 16-byte buffer, which
  // holds the whole NUMBER text.
  ASSERT_EQ(mysql_stmt_fetch_column(s, again.get(), 0, 0), 0) << mysql_stmt_error(s);
  EXPECT_EQ(again.text(0), "123456.25");
  ASSERT_EQ(fetch(s, 10), 0) << mysql_stmt_error(s);
  // The fifth row's NULL sets is_null_value instead of producing text.
  EXPECT_TRUE(r.null(0));
  EXPECT_EQ(fetch(s, 10), MYSQL_NO_DATA);
}

// Both roads open the same six-row table as a scrollable result. step then drives positioned
// fetches by setting fields on the statement that the fetch call reads.
class Scroll : public StmtRoad {
protected:
  MYSQL_STMT *open_scrollable(Binds &r)
  {
    std::string t = table("cs_scroll");
    sql("CREATE TABLE " + t + " (id NUMBER(10))");
    sql("INSERT INTO " + t + " VALUES (1), (2), (3), (4), (5), (6)");
    std::string q = "SELECT id FROM " + t + " ORDER BY id";
    MYSQL_STMT *s = prepare(q);
    // Prepare-execute road: scrollability is an execute_v2 mode, with row count 2. Plain road: a
    // read-only cursor attribute set before execute.
    if (v2()) {
      EXPECT_EQ(mysql_stmt_execute_v2(s, q.c_str(), q.size(), 2, DV_EXEC_SCROLLABLE, nullptr), 0)
          << mysql_stmt_error(s);
    } else {
      unsigned long ro = CURSOR_TYPE_READ_ONLY;
      EXPECT_EQ(mysql_stmt_attr_set(s, STMT_ATTR_CURSOR_TYPE, &ro), 0);
      EXPECT_EQ(mysql_stmt_execute(s), 0) << mysql_stmt_error(s);
    }
    r.add(MYSQL_TYPE_LONGLONG, 8);
    EXPECT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
    return s;
  }
  // orientation, fetch_offset and prefetch_rows must be stored before the call, since
  // mysql_stmt_fetch_oracle_implicit_cursor takes them from the statement.
  int step(MYSQL_STMT *s, unsigned int orientation, long offset, int flag, unsigned long rows)
  {
    s->orientation = orientation;
    s->fetch_offset = offset;
    s->prefetch_rows = rows;
    return mysql_stmt_fetch_oracle_implicit_cursor(s, flag);
  }
};

TEST_P(Scroll, OrientationsPositionTheResult)
{
  Binds r;
  MYSQL_STMT *s = open_scrollable(r);
  // The steps form a single trace on one cursor. Failed positions leave the cursor where it was.
  // After "current" at 3, "absolute 0" gives no data and "next" still gives 4. After "absolute 6",
  // "absolute 7" fails and "prior" gives 5. From 5, "relative -5" would reach position 0 and gives
  // no data.
  struct Step {
    const char *name;
    unsigned int orientation;
    long offset;
    int flag;  // 1: the scroll loop's server fetch
    int rc;
    long long id;
  } steps[] = {
      {"last", DV_FETCH_LAST, 0, 1, 0, 6},
      {"prior", DV_FETCH_PRIOR, 0, 0, 0, 5},
      {"first", DV_FETCH_FIRST, 0, 0, 0, 1},
      {"relative 2", DV_FETCH_RELATIVE, 2, 0, 0, 3},
      {"current", DV_FETCH_CURRENT, 0, 0, 0, 3},
      {"absolute 0", DV_FETCH_ABSOLUTE, 0, 0, 100, 0},
      {"next", DV_FETCH_NEXT, 0, 0, 0, 4},
      {"absolute 6", DV_FETCH_ABSOLUTE, 6, 1, 0, 6},
      {"absolute 7", DV_FETCH_ABSOLUTE, 7, 1, 100, 0},
      {"prior from 6", DV_FETCH_PRIOR, 0, 0, 0, 5},
      {"relative -5", DV_FETCH_RELATIVE, -5, 0, 100, 0},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.name);
    // Every step asks for exactly one row.
    ASSERT_EQ(step(s, st.orientation, st.offset, st.flag, 1), st.rc) << mysql_stmt_error(s);
    if (st.rc == 0) {
      EXPECT_EQ(r.i64(0), st.id);
    }
    // After a LAST fetch, affected_rows carries the row's position, 6 here.
    if (st.orientation == DV_FETCH_LAST) {
      EXPECT_EQ(mysql_stmt_affected_rows(s), 6u) << "the last row's position";
    }
  }
}

TEST_P(Scroll, ServerFetchHoldsAWindowAndRequestsContinue)
{
  Binds r;
  MYSQL_STMT *s = open_scrollable(r);
  // An absolute fetch at 2 asking 3 rows holds rows 2..4: seeking inside the
  // window reads from it.
  ASSERT_EQ(step(s, DV_FETCH_ABSOLUTE, 2, 1, 3), 0);
  EXPECT_EQ(r.i64(0), 2);
  EXPECT_EQ(s->prefetch_rows, 3u);
  // The held window is rows 2, 3 and 4, so seek index 2 selects the third held row, id 4.
  mysql_stmt_data_seek(s, 2);
  ASSERT_EQ(mysql_stmt_fetch(s), 0);
  EXPECT_EQ(r.i64(0), 4);
  // Near the end fewer rows are held.
  ASSERT_EQ(step(s, DV_FETCH_ABSOLUTE, 5, 1, 4), 0);
  EXPECT_EQ(s->prefetch_rows, 2u);
  // A positioned request of 3 rows repeated delivers the rows after it, then
  // positions anew.
  std::vector<long long> got;
  // The same ABSOLUTE 3 request for 3 rows first positions (3), then hands out the held rows 4 and
  // 5. Once the window is used up, it positions again (3).
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(step(s, DV_FETCH_ABSOLUTE, 3, 0, 3), 0);
    got.push_back(r.i64(0));
  }
  EXPECT_EQ(got, (std::vector<long long>{3, 4, 5, 3}));
}

// Exact fetch is a mode of mysql_stmt_execute_v2, which only the
// prepare-execute road calls (the plain road applies the rule in the OCI
// layer), so this runs on that road alone.
class ExecuteV2Modes : public StmtRoad {};

// Execute count 2 is the expected row count. upto 0 matches no rows (1403, nothing readable). upto
// 2 matches exactly (success). upto 3 matches three rows (1422), yet the first two rows can still
// be fetched.
TEST_P(ExecuteV2Modes, ExactFetchNamesTooFewAndTooManyRows)
{
  std::string t = table("cs_exact");
  sql("CREATE TABLE " + t + " (id NUMBER(10))");
  sql("INSERT INTO " + t + " VALUES (1), (2), (3)");
  std::string q = "SELECT id FROM " + t + " WHERE id <= ? ORDER BY id";
  MYSQL_STMT *s = prepare(q);
  struct Case {
    long long upto;
    unsigned int err;  // 0: success
    int readable;      // rows the fetch still delivers
  } cases[] = {{0, 1403, 0}, {2, 0, 2}, {3, 1422, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.upto);
    // The parameter points at c.upto inside cases, which outlives the execute.
    MYSQL_BIND p = param(MYSQL_TYPE_LONGLONG, &c.upto, 8);
    ASSERT_EQ(mysql_stmt_bind_param(s, &p), 0);
    int rc = mysql_stmt_execute_v2(s, q.c_str(), q.size(), 2, DV_EXEC_EXACT_FETCH, nullptr);
    EXPECT_EQ(rc != 0, c.err != 0);
    EXPECT_EQ(mysql_stmt_errno(s), c.err);
    // Fresh result binds are made for each case because each execute rebinds the result.
    Binds r;
    r.add(MYSQL_TYPE_LONGLONG, 8);
    ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
    for (int i = 0; i < c.readable; ++i) {
      ASSERT_EQ(fetch(s), 0) << mysql_stmt_error(s);
      EXPECT_EQ(r.i64(0), i + 1);
    }
  }
}

// A connection closed under a statement whose current row was fetched
// straight into the caller's binds: that row stays readable column by
// column, and the next fetch reports the lost connection.
TEST_P(StmtRoad, CurrentRowOutlivesItsConnection)
{
  std::string t = table("cs_closed");
  // A second connection is used so it can be closed mid-test while m stays open for TearDown,
  // which drops the tables.
  MYSQL *c = connect();
  ASSERT_NE(c, nullptr);
  sql("CREATE TABLE " + t + " (id INT, v VARCHAR2(20), d NUMBER(10,3))", c);
  sql("INSERT INTO " + t + " VALUES (1, 'first', 1.5), (2, 'second', 2.25)", c);
  MYSQL_STMT *s = prepare("SELECT id, v, d FROM " + t + " ORDER BY id", c);
  ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
  Binds r;
  r.add(MYSQL_TYPE_LONG, 4).add(MYSQL_TYPE_STRING, 32).add(MYSQL_TYPE_NEWDECIMAL, 32);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  ASSERT_EQ(fetch(s), 0) << mysql_stmt_error(s);
  EXPECT_EQ(r.i64(0), 1);
  EXPECT_EQ(r.text(1), "first");
  EXPECT_EQ(r.text(2), "1.5");

  // The connection is closed while s still holds its fetched current row.
  mysql_close(c);
  const char *want[] = {"1", "first", "1.5"};
  for (unsigned int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Each column is re-read as text, so int 1 gives "1" and the decimal gives "1.5".
    char buf[32] = {};
    MYSQL_BIND b;
    memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = buf;
    b.buffer_length = sizeof buf;
    ASSERT_EQ(mysql_stmt_fetch_column(s, &b, i, 0), 0) << mysql_stmt_error(s);
    EXPECT_EQ(std::string(buf, b.length_value), want[i]);
  }
  // The next fetch needs the closed connection and returns 1 with CR_SERVER_LOST.
  EXPECT_EQ(fetch(s), 1);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned int>(CR_SERVER_LOST)) << mysql_stmt_error(s);
}

TEST_P(StmtRoad, ValuesTravelInPiecesBothWays)
{
  std::string t = table("cs_pieces");
  sql("CREATE TABLE " + t + " (id NUMBER(10), c CLOB, r RAW(8))");
  MYSQL_STMT *ins = prepare("INSERT INTO " + t + " VALUES (?, ?, ?)");
  long long id = 1;
  MYSQL_BIND b[3] = {param(MYSQL_TYPE_LONGLONG, &id, 8), param(MYSQL_TYPE_ORA_CLOB, nullptr, 0),
                     param(MYSQL_TYPE_DV_RAW, nullptr, 0)};
  // piece_data_used on the CLOB and RAW parameters makes their values come from send_piece_data
  // calls rather than bind buffers.
  b[1].piece_data_used = b[2].piece_data_used = 1;
  ASSERT_EQ(mysql_stmt_bind_param(ins, b), 0);
  // Three pieces on parameter 1 give the CLOB "abc" + "def" + "g", 7 bytes, which is the length
  // checked after the first fetch.
  ASSERT_EQ(mysql_stmt_send_piece_data(ins, 1, "abc", 3, 1, 0), 0);
  ASSERT_EQ(mysql_stmt_send_piece_data(ins, 1, "def", 3, 2, 0), 0);
  ASSERT_EQ(mysql_stmt_send_piece_data(ins, 1, "g", 1, 3, 0), 0);
  ASSERT_EQ(mysql_stmt_send_piece_data(ins, 2, nullptr, 0, 0, 1), 0);
  ASSERT_EQ(execute(ins), 0) << mysql_stmt_error(ins);
  // The same through long data, appended call by call.
  id = 2;
  ASSERT_EQ(mysql_stmt_send_long_data(ins, 1, "xy", 2), 0);
  ASSERT_EQ(mysql_stmt_send_long_data(ins, 1, "z", 1), 0);
  ASSERT_EQ(mysql_stmt_send_long_data(ins, 2, "\x01\x02", 2), 0);
  ASSERT_EQ(execute(ins), 0) << mysql_stmt_error(ins);
  // Index 3 is past the three parameters (0..2), so the call returns 1 with
  // CR_INVALID_PARAMETER_NO.
  EXPECT_EQ(mysql_stmt_send_piece_data(ins, 3, "x", 1, 0, 0), 1);
  EXPECT_EQ(mysql_stmt_errno(ins), static_cast<unsigned>(CR_INVALID_PARAMETER_NO));

  MYSQL_STMT *s = prepare("SELECT c, r FROM " + t + " ORDER BY id");
  ASSERT_EQ(execute(s, 10), 0) << mysql_stmt_error(s);
  Binds r;
  // These binds are added without a size, so they have no buffer; the pieces are read later.
  r.add(MYSQL_TYPE_ORA_CLOB).add(MYSQL_TYPE_DV_RAW);
  r.b[0].piece_data_used = r.b[1].piece_data_used = 1;
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  // Piece columns are neither copied nor flagged by the row fetch.
  ASSERT_EQ(fetch(s, 10), 0) << mysql_stmt_error(s);
  // The length reports the whole 7-byte CLOB even though nothing was copied.
  EXPECT_EQ(r.length(0), 7u);
  EXPECT_TRUE(r.null(1));
  ASSERT_EQ(fetch(s, 10), 0) << mysql_stmt_error(s);

  // Reads address rows explicitly, so the current row does not matter. With max 3, row 0's 7-byte
  // CLOB comes back as "abc", "def", "g". With max 10, row 1's values come whole. Row 2 does not
  // exist and gives MYSQL_NO_DATA.
  struct Piece {
    unsigned int column, row;
    unsigned long max;
    int rc;
    unsigned char piece;
    std::string bytes;
  } pieces[] = {
      {0, 0, 3, 0, 1, "abc"},  {0, 0, 3, 0, 2, "def"},       {0, 0, 3, 0, 3, "g"},
      {0, 1, 10, 0, 3, "xyz"}, {1, 1, 10, 0, 3, "\x01\x02"}, {0, 2, 10, MYSQL_NO_DATA, 0, ""},
  };
  for (const Piece &p : pieces) {
    SCOPED_TRACE(p.bytes);
    unsigned char code = 0;
    unsigned long len = 0;
    ASSERT_EQ(mysql_stmt_read_piece_data(s, p.column, DV_FETCH_NEXT, p.row, p.max, &code, &len),
              p.rc);
    if (p.rc)
      continue;
    EXPECT_EQ(code, p.piece);
    // Each read lands in the bind's own buffer and sets its length_value to the returned length.
    EXPECT_EQ(std::string(static_cast<const char *>(r.b[p.column].buffer), len), p.bytes);
    EXPECT_EQ(r.b[p.column].length_value, len);
  }
}

TEST_P(StmtRoad, FetchedLocatorBindsBackAsItsValue)
{
  std::string t = table("cs_lob");
  sql("CREATE TABLE " + t + " (id NUMBER(10), c CLOB, b BLOB)");
  sql("INSERT INTO " + t + " VALUES (1, 'hello clob', x'00FF00')");
  MYSQL_STMT *s = prepare("SELECT c, b FROM " + t);
  ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
  Binds r;
  r.add(MYSQL_TYPE_ORA_CLOB).add(MYSQL_TYPE_ORA_BLOB);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  // The LOB binds have no buffer, so the fetch reports MYSQL_DATA_TRUNCATED while the lengths
  // carry the locator sizes.
  ASSERT_EQ(fetch(s), MYSQL_DATA_TRUNCATED);
  std::string loc[2];
  for (unsigned int i = 0; i < 2; ++i) {
    // The bind is copied to keep its type, given a buffer sized to the reported length, and the
    // locator is read whole with fetch_column.
    loc[i].assign(r.length(i), '\0');
    MYSQL_BIND b = r.b[i];
    b.buffer = &loc[i][0];
    b.buffer_length = r.length(i);
    ASSERT_EQ(mysql_stmt_fetch_column(s, &b, i, 0), 0);
  }
  MYSQL_STMT *ins = prepare("INSERT INTO " + t + " VALUES (2, ?, ?)");
  // The fetched locators are bound as parameters. The text query on m then confirms the inserted
  // row holds the values, not the locator bytes.
  MYSQL_BIND p[2] = {param(MYSQL_TYPE_ORA_CLOB, loc[0].data(), loc[0].size()),
                     param(MYSQL_TYPE_ORA_BLOB, loc[1].data(), loc[1].size())};
  ASSERT_EQ(mysql_stmt_bind_param(ins, p), 0);
  ASSERT_EQ(execute(ins), 0) << mysql_stmt_error(ins);
  ASSERT_EQ(mysql_query(m, ("SELECT c, HEX(b) FROM " + t + " WHERE id = 2").c_str()), 0);
  MYSQL_RES *res = mysql_store_result(m);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "hello clob");
  EXPECT_STREQ(row[1], "00FF00");
  mysql_free_result(res);
}

// StmtRoad and Scroll run on both roads. ExecuteV2Modes runs only on the prepare-execute road.
INSTANTIATE_TEST_SUITE_P(FetchRoads, StmtRoad, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         dvtest::road_name);
INSTANTIATE_TEST_SUITE_P(FetchRoads, ExecuteV2Modes, ::testing::Values(Road::PrepareExecute),
                         dvtest::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, Scroll, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         dvtest::road_name);

}  // namespace
