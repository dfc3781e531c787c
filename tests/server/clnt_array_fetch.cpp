// Column-wise array fetch of the statement layer (mysql_stmt_fetch_array)
// on both protocol roads: every shape with its indicators, lengths and
// return codes, runs that stop after a marked row and go on from the next,
// the end of the result, and the results it refuses (nothing read: the
// rows still arrive one by one).
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "array_column.h"
#include "clnt_stmt_fixture.h"

namespace {

using dvtest::Binds;
using dvtest::StmtRoad;

constexpr unsigned kRows = 8;
constexpr char kGuard = '#';

// Arrays of kRows rows for the query's four columns: id INT, name into 6
// bytes NUL-ended, code into 4 bytes blank-padded, amount into 8 bytes
// NUL-ended (indicators, lengths and codes for every column but code,
// which has none).
struct Arrays {
  int id[kRows];
  char name[kRows][6];
  char code[kRows][4];
  char amount[kRows][8];
  short ind[3][kRows];
  unsigned short len[3][kRows];
  unsigned short rc[3][kRows];
  DVCLNT_ARRAY_COLUMN col[4];

  Arrays()
  {
    memset(this, kGuard, sizeof *this);
    memset(col, 0, sizeof col);
    set(col[0], DVCLNT_ARRAY_INT, reinterpret_cast<char *>(id), sizeof id[0], 0);
    set(col[1], DVCLNT_ARRAY_STRING, name[0], sizeof name[0], 1);
    set(col[2], DVCLNT_ARRAY_CHAR, code[0], sizeof code[0], -1);
    set(col[3], DVCLNT_ARRAY_STRING, amount[0], sizeof amount[0], 2);
  }
  void set(DVCLNT_ARRAY_COLUMN &c, int shape, char *buf, unsigned long room, int k)
  {
    c = k < 0 ? dvtest::array_column(shape, buf, room)
              : dvtest::array_column(shape, buf, room, ind[k], len[k], rc[k]);
  }
  template <size_t N> static std::string text(const char (&p)[N]) { return std::string(p, strnlen(p, N)); }
};

class ArrayFetch : public StmtRoad {
protected:
  MYSQL_STMT *query(const std::string &t)
  {
    MYSQL_STMT *s = prepare("SELECT id, name, code, amount FROM " + t + " ORDER BY id");
    EXPECT_EQ(execute(s, kRows), 0) << mysql_stmt_error(s);
    s->prefetch_rows = kRows;
    return s;
  }
  std::string filled(const std::string &base)
  {
    std::string t = table(base);
    sql("CREATE TABLE " + t + " (id INT, name VARCHAR2(20), code CHAR(3), amount NUMBER(12,4))");
    sql("INSERT INTO " + t +
        " VALUES (1, 'ab', 'x', 1.5), (2, NULL, NULL, NULL), (3, 'abcde', 'xyz', -0.25),"
        " (4, 'abcdefgh', 'q', 12345.5), (5, 'e', 'r', 0), (6, 'f', 's', 2)");
    return t;
  }
};

// Rows land from array row 2 on; a run stops after a row that marked a
// column (a NULL without indicators, a cut value with its full and placed
// lengths) and goes on from the next row; the end of the result gives
// MYSQL_NO_DATA with the rows delivered before it.
TEST_P(ArrayFetch, RowsLandInEveryShapeAndRunsStopAfterMarkedRows)
{
  MYSQL_STMT *s = query(filled("af_shapes"));
  Arrays a;
  unsigned int got = 99;
  ASSERT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 2, 5, &got), MYSQL_DATA_TRUNCATED)
      << mysql_stmt_error(s);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(a.id[0], 0x23232323);  // rows before from_row untouched
  EXPECT_EQ(a.name[1][0], kGuard);
  EXPECT_EQ(a.id[2], 1);
  EXPECT_EQ(a.text(a.name[2]), "ab");
  EXPECT_EQ(std::string(a.code[2], 4), "x   ");
  EXPECT_EQ(a.text(a.amount[2]), "1.5");
  EXPECT_EQ(a.ind[1][2], 0);
  EXPECT_EQ(a.len[1][2], 2);
  EXPECT_EQ(a.len[2][2], 3);
  EXPECT_EQ(a.rc[2][2], 0);
  // id 2: NULLs beside a value; the code column has no indicators.
  EXPECT_EQ(a.id[3], 2);
  EXPECT_EQ(a.ind[1][3], -1);
  EXPECT_EQ(a.len[1][3], 0);
  EXPECT_EQ(a.rc[1][3], 1405);
  EXPECT_EQ(a.name[3][0], '\0');
  EXPECT_EQ(std::string(a.code[3], 4), "    ");
  EXPECT_EQ(a.ind[2][3], -1);
  EXPECT_EQ(a.col[1].mark, 0);
  EXPECT_EQ(a.col[2].mark, DVCLNT_ARRAY_NULL_UNREPORTED);
  EXPECT_EQ(a.id[4], 0x23232323);

  // id 3 fits; id 4's name is cut (its amount's NUMBER text "12345.5"
  // fits where the server's "12345.5000" would not).
  ASSERT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 4, 4, &got), MYSQL_DATA_TRUNCATED)
      << mysql_stmt_error(s);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(a.text(a.name[4]), "abcde");
  EXPECT_EQ(std::string(a.code[4], 4), "xyz ");
  EXPECT_EQ(a.text(a.amount[4]), "-.25");
  EXPECT_EQ(a.id[5], 4);
  EXPECT_EQ(a.text(a.name[5]), "abcde");
  EXPECT_EQ(a.ind[1][5], 8);
  EXPECT_EQ(a.len[1][5], 5);
  EXPECT_EQ(a.rc[1][5], 1406);
  EXPECT_EQ(a.col[1].mark, DVCLNT_ARRAY_CUT);
  EXPECT_EQ(a.col[1].actual, 8u);
  EXPECT_EQ(a.col[1].placed, 5u);
  EXPECT_EQ(a.text(a.amount[5]), "12345.5");
  EXPECT_EQ(a.rc[2][5], 0);
  EXPECT_EQ(a.col[2].mark, 0);
  EXPECT_EQ(a.col[3].mark, 0);

  ASSERT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 6, 2, &got), 0) << mysql_stmt_error(s);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(a.id[6], 5);
  EXPECT_EQ(a.text(a.amount[6]), "0");
  EXPECT_EQ(a.id[7], 6);
  EXPECT_EQ(a.text(a.amount[7]), "2");

  ASSERT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 0, 8, &got), MYSQL_NO_DATA);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(a.id[0], 0x23232323);
}

// A cut decimal: its NUMBER text, not the server's, is what is cut; a
// decimal given to the caller's put arrives as NUMBER text, or as sent.
TEST_P(ArrayFetch, DecimalsArePlacedAsNumberTextOrHandedToPut)
{
  std::string t = table("af_put");
  sql("CREATE TABLE " + t + " (id INT, v NUMBER(20,6))");
  sql("INSERT INTO " + t + " VALUES (1, 123456.25), (2, -0.5), (3, NULL)");
  struct Seen {
    std::vector<std::string> texts;
    int fail_at = -1;
  };
  auto put = [](void *ctx, unsigned long row, const char *value, unsigned long length,
                unsigned long *actual, unsigned long *placed) -> int {
    Seen &seen = *static_cast<Seen *>(ctx);
    seen.texts.push_back(std::to_string(row) + ":" + std::string(value, length));
    *actual = *placed = length;
    return static_cast<int>(row) == seen.fail_at ? 1 : 0;
  };
  for (int as_sent : {0, 1}) {
    SCOPED_TRACE(as_sent);
    MYSQL_STMT *s = prepare("SELECT id, v FROM " + t + " ORDER BY id");
    ASSERT_EQ(execute(s, 4), 0) << mysql_stmt_error(s);
    int id[4];
    char cut[4][8];
    short ind[4];
    Seen seen;
    seen.fail_at = 1;
    DVCLNT_ARRAY_COLUMN col[2] = {
        dvtest::array_column(DVCLNT_ARRAY_INT, reinterpret_cast<char *>(id), sizeof id[0]),
        dvtest::array_column(DVCLNT_ARRAY_PUT, cut[0], sizeof cut[0], ind)};
    col[1].put = put;
    col[1].put_ctx = &seen;
    col[1].as_sent = as_sent;
    unsigned int got = 0;
    // Row 1's put fails: the row is delivered with the fault mark.
    ASSERT_EQ(mysql_stmt_fetch_array(s, col, 2, 0, 4, &got), MYSQL_DATA_TRUNCATED);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(col[1].mark, DVCLNT_ARRAY_FAULT);
    EXPECT_EQ(ind[1], 0);
    ASSERT_EQ(mysql_stmt_fetch_array(s, col, 2, 2, 2, &got), MYSQL_NO_DATA);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(ind[2], -1);
    const std::vector<std::string> want =
        as_sent ? std::vector<std::string>{"0:123456.250000", "1:-0.500000"}
                : std::vector<std::string>{"0:123456.25", "1:-.5"};
    EXPECT_EQ(seen.texts, want);
  }
  // Into 8 bytes NUL-ended: "123456.25" is cut to 7 characters of 9.
  MYSQL_STMT *s = prepare("SELECT v FROM " + t + " ORDER BY id");
  ASSERT_EQ(execute(s, 4), 0) << mysql_stmt_error(s);
  char v[3][8];
  DVCLNT_ARRAY_COLUMN col = dvtest::array_column(DVCLNT_ARRAY_STRING, v[0], sizeof v[0]);
  unsigned int got = 0;
  ASSERT_EQ(mysql_stmt_fetch_array(s, &col, 1, 0, 3, &got), MYSQL_DATA_TRUNCATED);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(std::string(v[0]), "123456.");
  EXPECT_EQ(col.mark, DVCLNT_ARRAY_CUT);
  EXPECT_EQ(col.actual, 9u);
  EXPECT_EQ(col.placed, 7u);
}

// Integers into another width, doubles into a float, dates and times
// handed to put, text as sent with a length array.  A value the room does
// not hold goes to put with the wire's value; a put that fails marks the
// row, which is still delivered.
TEST_P(ArrayFetch, WiderIntegersFloatsDatesAndTextWithLengths)
{
  std::string t = table("af_kinds");
  sql("CREATE TABLE " + t +
      " (id INT, b BIGINT, u INT UNSIGNED, f DOUBLE, dt DATETIME(6), v VARCHAR(10))");
  sql("INSERT INTO " + t +
      " VALUES (1, 5, 7, 1.5, '2024-02-29 13:05:09.000031', 'abc'),"
      " (2, 3000000000, 4294967295, 1e300, NULL, NULL),"
      " (3, -1, 0, -2.5, '1999-12-31 23:59:59', 'abcdefghij')");
  struct Seen {
    std::vector<std::string> calls;
    std::vector<MYSQL_TIME> times;
  };
  // Records the call; fails for column b (it could not place the value).
  struct Ctx {
    Seen *seen;
    const char *name;
  };
  auto put = [](void *ctx, unsigned long row, const char *value, unsigned long length,
                unsigned long *actual, unsigned long *placed) -> int {
    Ctx &c = *static_cast<Ctx *>(ctx);
    std::string what = std::string(c.name) + ":" + std::to_string(row) + ":";
    if (strcmp(c.name, "dt") == 0) {
      MYSQL_TIME tm;
      EXPECT_EQ(length, sizeof tm);
      memcpy(&tm, value, sizeof tm);
      c.seen->times.push_back(tm);
      what += "time";
    } else if (strcmp(c.name, "f") == 0) {
      double d;
      EXPECT_EQ(length, sizeof d);
      memcpy(&d, value, sizeof d);
      what += std::to_string(d == 1e300);
    } else {
      long long v = 0;
      memcpy(&v, value, length);  // little-endian: the wire's width
      what += std::to_string(length) + "/" + std::to_string(v);
    }
    c.seen->calls.push_back(what);
    *actual = *placed = 0;
    return strcmp(c.name, "b") == 0 ? 1 : 0;
  };
  MYSQL_STMT *s = prepare("SELECT id, b, u, f, dt, v FROM " + t + " ORDER BY id");
  ASSERT_EQ(execute(s, 4), 0) << mysql_stmt_error(s);
  long long id[3];
  int b[3], u[3];
  float f[3];
  char dt[3][8];
  char v[3][5];
  short ind[6][3];
  unsigned short len[6][3], rc[6][3];
  memset(v, kGuard, sizeof v);
  memset(ind, kGuard, sizeof ind);
  Seen seen;
  Ctx ctx[6] = {{&seen, "id"}, {&seen, "b"}, {&seen, "u"}, {&seen, "f"}, {&seen, "dt"}, {&seen, "v"}};
  DVCLNT_ARRAY_COLUMN col[6] = {
      dvtest::array_column(DVCLNT_ARRAY_INT, reinterpret_cast<char *>(id), sizeof id[0], ind[0],
                           len[0], rc[0]),
      dvtest::array_column(DVCLNT_ARRAY_INT, reinterpret_cast<char *>(b), sizeof b[0], ind[1],
                           len[1], rc[1]),
      dvtest::array_column(DVCLNT_ARRAY_INT, reinterpret_cast<char *>(u), sizeof u[0], ind[2],
                           len[2], rc[2]),
      dvtest::array_column(DVCLNT_ARRAY_FLOAT, reinterpret_cast<char *>(f), sizeof f[0], ind[3],
                           len[3], rc[3]),
      dvtest::array_column(DVCLNT_ARRAY_TIME, dt[0], sizeof dt[0], ind[4], len[4], rc[4]),
      dvtest::array_column(DVCLNT_ARRAY_BYTES, v[0], sizeof v[0], ind[5], len[5], rc[5])};
  for (int i = 0; i < 6; ++i) {
    col[i].put = put;
    col[i].put_ctx = &ctx[i];
  }
  unsigned int got = 0;
  // Row 2: b's put fails (the row is marked and delivered), u and f go to
  // put, the date is NULL (put is not called).
  ASSERT_EQ(mysql_stmt_fetch_array(s, col, 6, 0, 3, &got), MYSQL_DATA_TRUNCATED)
      << mysql_stmt_error(s);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(col[1].mark, DVCLNT_ARRAY_FAULT);
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[1], 2);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(u[0], 7);
  EXPECT_EQ(f[0], 1.5f);
  EXPECT_EQ(len[0][0], 8);
  EXPECT_EQ(len[3][0], 4);
  EXPECT_EQ(std::string(v[0], 5), "abc##");
  EXPECT_EQ(len[5][0], 3);
  EXPECT_EQ(ind[4][1], -1);
  EXPECT_EQ(rc[4][1], 1405);
  EXPECT_EQ(std::string(v[1], 5), "     ");  // NULL: blanks
  EXPECT_EQ(ind[5][1], -1);
  EXPECT_EQ(ind[1][1], 0);
  const std::vector<std::string> calls = {"dt:0:time", "b:1:8/3000000000", "u:1:4/4294967295", "f:1:1"};
  EXPECT_EQ(seen.calls, calls);
  ASSERT_EQ(seen.times.size(), 1u);
  EXPECT_EQ(seen.times[0].year, 2024u);
  EXPECT_EQ(seen.times[0].day, 29u);
  EXPECT_EQ(seen.times[0].second, 9u);
  EXPECT_EQ(seen.times[0].second_part, 31u);

  // Row 3: a negative integer widened, the text cut at 5 bytes.
  ASSERT_EQ(mysql_stmt_fetch_array(s, col, 6, 2, 1, &got), MYSQL_DATA_TRUNCATED);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(b[2], -1);
  EXPECT_EQ(u[2], 0);
  EXPECT_EQ(f[2], -2.5f);
  EXPECT_EQ(std::string(v[2], 5), "abcde");
  EXPECT_EQ(col[5].mark, DVCLNT_ARRAY_CUT);
  EXPECT_EQ(ind[5][2], 10);
  EXPECT_EQ(rc[5][2], 1406);
  EXPECT_EQ(len[5][2], 5);
  ASSERT_EQ(seen.times.size(), 2u);
  EXPECT_EQ(seen.times[1].year, 1999u);
  EXPECT_EQ(seen.times[1].second_part, 0u);
  EXPECT_EQ(mysql_stmt_fetch_array(s, col, 6, 0, 1, &got), MYSQL_NO_DATA);
  EXPECT_EQ(got, 0u);
}

// Results and columns it cannot take are refused before anything is read:
// the rows come one by one from where the result stood.  A result taken
// into memory by another statement's use of the connection is one of them;
// the current row of an array fetch is not read again.
TEST_P(ArrayFetch, RefusedResultsAndColumnsLeaveTheRowsToTheRowByRowFetch)
{
  std::string t = filled("af_refused");
  MYSQL_STMT *s = query(t);
  Arrays a;
  unsigned int got = 7;
  // An integer of no integer width, a text column as an integer, too few columns.
  a.col[0].room = 3;
  EXPECT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 0, 2, &got), -1);
  a.col[0].room = 4;
  a.col[1].shape = DVCLNT_ARRAY_INT;
  EXPECT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 0, 2, &got), -1);
  a.col[1].shape = DVCLNT_ARRAY_STRING;
  EXPECT_EQ(mysql_stmt_fetch_array(s, a.col, 3, 0, 2, &got), -1);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(a.id[0], 0x23232323);

  Binds r;
  r.add(MYSQL_TYPE_LONGLONG, 8).add(MYSQL_TYPE_STRING, 16).add(MYSQL_TYPE_STRING, 8)
      .add(MYSQL_TYPE_STRING, 16);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  ASSERT_EQ(fetch(s, kRows), 0) << mysql_stmt_error(s);
  EXPECT_EQ(r.i64(0), 1);

  // id 2 (its NULL code without indicators marks the row).
  ASSERT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 0, 1, &got), MYSQL_DATA_TRUNCATED)
      << mysql_stmt_error(s);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(a.id[0], 2);
  Binds again;
  again.add(MYSQL_TYPE_LONGLONG, 8);
  EXPECT_NE(mysql_stmt_fetch_column(s, again.get(), 0, 0), 0);

  // Another statement on the connection: the rest of this result is read
  // into memory first, and read from there one by one.
  MYSQL_STMT *other = prepare("SELECT 1 FROM DUAL");
  ASSERT_EQ(execute(other), 0) << mysql_stmt_error(other);
  EXPECT_EQ(mysql_stmt_fetch_array(s, a.col, 4, 1, 4, &got), -1);
  for (long long id = 3; id <= 6; ++id) {
    ASSERT_EQ(fetch(s, kRows), 0) << mysql_stmt_error(s);
    EXPECT_EQ(r.i64(0), id);
  }
  EXPECT_EQ(fetch(s, kRows), MYSQL_NO_DATA);
}

INSTANTIATE_TEST_SUITE_P(Roads, ArrayFetch,
                         ::testing::Values(dvtest::Road::Plain, dvtest::Road::PrepareExecute),
                         dvtest::road_name);

}  // namespace
