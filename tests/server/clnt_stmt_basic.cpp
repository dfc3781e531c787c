// The statement layer against the real server, on both protocol roads:
// DML with binds, query metadata and values, the two-step fetch, prefetch,
// several open statements, prepare failures, placeholder names, CALL with
// OUT values and misuse.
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

// Builds a MYSQL_TIME with every unset field zeroed. Fractional seconds and the sign are therefore
// 0.
MYSQL_TIME ts(unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0)
{
  MYSQL_TIME t;
  memset(&t, 0, sizeof t);
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.time_type = 1;
  return t;
}

// Runs q through the text protocol and returns every row as strings, with NULL shown as "NULL". It
// returns no rows when q yields no result set.
std::vector<std::vector<std::string>> rows_of(MYSQL *m, const std::string &q)
{
  std::vector<std::vector<std::string>> out;
  EXPECT_EQ(mysql_query(m, q.c_str()), 0) << mysql_error(m);
  MYSQL_RES *res = mysql_store_result(m);
  if (res == nullptr)
    return out;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    std::vector<std::string> r;
    for (unsigned i = 0; i < mysql_num_fields(res); ++i)
      r.push_back(row[i] ? row[i] : "NULL");
    out.push_back(r);
  }
  mysql_free_result(res);
  return out;
}

TEST_P(StmtRoad, DmlWithBindsInsertsUpdatesAndDeletes)
{
  std::string t = table("cs_dml");
  sql("CREATE TABLE " + t +
      " (id NUMBER(10) PRIMARY KEY, name VARCHAR2(20), amount NUMBER(12,2), d DATE)");
  // The INSERT has four placeholders, matched by position to the four binds built per row.
  MYSQL_STMT *ins = prepare("INSERT INTO " + t + " VALUES (?, ?, ?, ?)");
  ASSERT_EQ(mysql_stmt_param_count(ins), 4u);
  struct In {
    int id;
    const char *name;
    const char *amount;
    MYSQL_TIME d;
  } rows[] = {{1, "one", "10.50", ts(2024, 2, 29, 13, 14, 15)},
              {2, nullptr, "0.25", ts(2001, 1, 1)},
              {3, "three", "-7", ts(1999, 12, 31, 23, 59, 59)}};
  for (const In &r : rows) {
    // Row 2's NULL name travels through the bind's is_null flag, with a length of 0.
    my_bool name_null = r.name == nullptr;
    MYSQL_BIND b[4] = {
        param(MYSQL_TYPE_LONG, &r.id, 4),
        param(MYSQL_TYPE_VAR_STRING, r.name, r.name ? strlen(r.name) : 0, &name_null),
        param(MYSQL_TYPE_NEWDECIMAL, r.amount, strlen(r.amount)),
        param(MYSQL_TYPE_DATETIME, &r.d, sizeof r.d)};
    ASSERT_EQ(mysql_stmt_bind_param(ins, b), 0);
    ASSERT_EQ(execute(ins), 0) << mysql_stmt_error(ins);
    EXPECT_EQ(mysql_stmt_affected_rows(ins), 1u);
    EXPECT_EQ(mysql_stmt_field_count(ins), 0u);
  }

  // The WHERE clause keeps rows 2 and 3, so the affected count is 2. Their amounts double: 0.25
  // becomes 0.50 and -7 becomes -14.
  MYSQL_STMT *upd = prepare("UPDATE " + t + " SET amount = amount * 2 WHERE id > ?");
  long long from = 1;
  MYSQL_BIND ub = param(MYSQL_TYPE_LONGLONG, &from, 8);
  ASSERT_EQ(mysql_stmt_bind_param(upd, &ub), 0);
  ASSERT_EQ(execute(upd), 0) << mysql_stmt_error(upd);
  EXPECT_EQ(mysql_stmt_affected_rows(upd), 2u);

  // Only row 2 has a NULL name, so the first execute deletes exactly one row.
  MYSQL_STMT *del = prepare("DELETE FROM " + t + " WHERE name IS NULL");
  ASSERT_EQ(execute(del), 0) << mysql_stmt_error(del);
  EXPECT_EQ(mysql_stmt_affected_rows(del), 1u);
  // Executing again finds nothing more to delete.
  ASSERT_EQ(execute(del), 0);
  EXPECT_EQ(mysql_stmt_affected_rows(del), 0u);

  auto got = rows_of(m, "SELECT id, name, amount, d FROM " + t + " ORDER BY id");
  // Row 2 is gone, row 1 keeps its amount, and row 3 shows the doubled -14.00.
  std::vector<std::vector<std::string>> want = {{"1", "one", "10.50", "2024-02-29 13:14:15"},
                                                {"3", "three", "-14.00", "1999-12-31 23:59:59"}};
  EXPECT_EQ(got, want);
}

TEST_P(StmtRoad, QueryReportsOracleTypesAndValues)
{
  std::string t = table("cs_types");
  sql("CREATE TABLE " + t +
      " (c_num NUMBER(10,2), c_vc VARCHAR2(20), c_dbl NUMBER, c_flt FLOAT, c_int INTEGER,"
      " c_date DATE, c_ts TIMESTAMP(6), c_clob CLOB, c_blob BLOB, c_raw RAW(16), c_ch CHAR(5))");
  // The VARCHAR2 value holds é as its two UTF-8 bytes.
  sql("INSERT INTO " + t +
      " VALUES (12.5, 'h\xC3\xA9llo', 1.25, 0.5, -7, '2024-02-29 13:14:15',"
      " '2024-03-01 01:02:03.123456', 'clob text', x'0001FF', x'DEAD', 'ab')");
  // The second row is NULL in every column. The test expects it to be fetched after the row of
  // values.
  sql("INSERT INTO " + t +
      " VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  MYSQL_STMT *s = prepare("SELECT * FROM " + t + " ORDER BY c_num DESC");

  // What the columns are reported as, and how the OCI side binds them:
  // fixed types into a scratch buffer, the others with no buffer at all.
  struct ColCase {
    const char *name;
    enum enum_field_types type;
    size_t scratch;
  } cases[] = {{"c_num", MYSQL_TYPE_NEWDECIMAL, 42},
               {"c_vc", MYSQL_TYPE_VAR_STRING, 0},
               {"c_dbl", MYSQL_TYPE_DOUBLE, 8},
               {"c_flt", MYSQL_TYPE_FLOAT, 8},
               {"c_int", MYSQL_TYPE_LONG, 8},
               {"c_date", MYSQL_TYPE_DATETIME, 40},
               {"c_ts", MYSQL_TYPE_DV_TIMESTAMP_NANO, 0},
               {"c_clob", MYSQL_TYPE_ORA_CLOB, 0},
               {"c_blob", MYSQL_TYPE_ORA_BLOB, 0},
               {"c_raw", MYSQL_TYPE_DV_RAW, 0},
               {"c_ch", MYSQL_TYPE_STRING, 0}};
  const size_t ncol = sizeof cases / sizeof cases[0];
  MYSQL_RES *md = mysql_stmt_result_metadata(s);
  ASSERT_NE(md, nullptr);
  ASSERT_EQ(mysql_num_fields(md), ncol);
  MYSQL_FIELD *f = mysql_fetch_fields(md);
  for (size_t i = 0; i < ncol; ++i) {
    EXPECT_STREQ(f[i].name, cases[i].name);
    EXPECT_EQ(f[i].type, cases[i].type) << cases[i].name;
    // No column of this select is reported as an implicit rowid.
    EXPECT_FALSE(f[i].is_implicit_rowid);
  }
  mysql_free_result(md);

  ASSERT_EQ(execute(s, 10), 0) << mysql_stmt_error(s);
  Binds r;
  for (const ColCase &c : cases)
    r.add(c.type, c.scratch);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  // At least one column has no buffer, so the first fetch reports MYSQL_DATA_TRUNCATED.
  ASSERT_EQ(fetch(s, 10), MYSQL_DATA_TRUNCATED) << mysql_stmt_error(s);

  // Every column without a buffer is flagged and re-read whole.
  std::vector<std::string> value(ncol);
  for (size_t i = 0; i < ncol; ++i) {
    EXPECT_FALSE(r.null(i)) << cases[i].name;
    EXPECT_EQ(r.truncated(i), cases[i].scratch == 0) << cases[i].name;
    // A column with a scratch buffer already holds its value. The others are read again whole at
    // offset 0.
    if (cases[i].scratch) {
      value[i].assign(r.buf[i].data(), cases[i].scratch);
      continue;
    }
    value[i].assign(r.length(i), '\0');
    // The copy keeps the column's type. Clearing the length and error pointers makes the library
    // report into b's own length_value and error_value.
    MYSQL_BIND b = r.b[i];
    b.buffer = &value[i][0];
    b.buffer_length = r.length(i);
    b.length = nullptr;
    b.error = nullptr;
    ASSERT_EQ(mysql_stmt_fetch_column(s, &b, static_cast<unsigned>(i), 0), 0);
    EXPECT_FALSE(b.error_value) << cases[i].name;
  }
  EXPECT_STREQ(value[0].c_str(), "12.5");  // NUMBER text: no trailing zeros
  EXPECT_EQ(value[1], "h\xC3\xA9llo");
  double dbl;
  memcpy(&dbl, value[2].data(), 8);
  EXPECT_EQ(dbl, 1.25);
  float flt;
  memcpy(&flt, value[3].data(), 4);
  EXPECT_EQ(flt, 0.5f);
  int i32;
  memcpy(&i32, value[4].data(), 4);
  EXPECT_EQ(i32, -7);
  MYSQL_TIME d;
  memcpy(&d, value[5].data(), sizeof d);
  // The date is checked as one number: 2024-02-29 gives 20240229.
  EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20240229u);
  EXPECT_EQ(d.hour * 10000 + d.minute * 100 + d.second, 131415u);
  // The timestamp column arrives as exactly one ORACLE_TIME.
  ASSERT_EQ(value[6].size(), sizeof(ORACLE_TIME));
  ORACLE_TIME ot;
  memcpy(&ot, value[6].data(), sizeof ot);
  EXPECT_EQ(ot.century * 100 + ot.year, 2024);
  // March 1 packs to 301, and 01:02:03 packs to 10203.
  EXPECT_EQ(ot.month * 100 + ot.day, 301u);
  EXPECT_EQ(ot.hour * 10000 + ot.minute * 100 + ot.second, 10203u);
  EXPECT_EQ(ot.second_part, 123456000u);
  EXPECT_EQ(ot.scale, 6u);
  EXPECT_EQ(ot.tz_name, nullptr);
  // LOBs come as locators holding the value in line.
  ASSERT_EQ(get_dv_lob_locator_version(value[7].data(), value[7].size()), 1);
  // The payload length is 9, the size of "clob text". The text follows the locator header.
  ASSERT_EQ(get_dv_lob_payload_data_len(value[7].data(), value[7].size()), 9u);
  EXPECT_EQ(value[7].substr(DV_LOB_LOCATOR_HEADER), "clob text");
  ASSERT_EQ(get_dv_lob_payload_data_len(value[8].data(), value[8].size()), 3u);
  // The BLOB carries the three bytes of x'0001FF', a zero byte included.
  EXPECT_EQ(value[8].substr(DV_LOB_LOCATOR_HEADER), std::string("\x00\x01\xFF", 3));
  // The RAW value is its two bytes, not hex text.
  EXPECT_EQ(value[9], "\xDE\xAD");
  EXPECT_EQ(value[10], "ab   ");  // a CHAR value at its full length

  // The row of NULLs: nothing is flagged.
  ASSERT_EQ(fetch(s, 10), 0) << mysql_stmt_error(s);
  for (size_t i = 0; i < ncol; ++i) {
    EXPECT_TRUE(r.null(i)) << cases[i].name;
    EXPECT_FALSE(r.truncated(i)) << cases[i].name;
  }
  // Fetching after the end keeps returning MYSQL_NO_DATA.
  EXPECT_EQ(fetch(s, 10), MYSQL_NO_DATA);
  EXPECT_EQ(fetch(s, 10), MYSQL_NO_DATA);
}

TEST_P(StmtRoad, TwoStepFetchFlagsEveryValueAndRereadsFromAnOffset)
{
  std::string t = table("cs_trunc");
  sql("CREATE TABLE " + t + " (id NUMBER(10), v VARCHAR2(400))");
  // The value is 305 bytes long, and its last five bytes start at offset 300.
  std::string long_value = std::string(300, 'x') + "tail5";
  // The rows cover a short value, a long value, an empty value and a NULL, in id order.
  sql("INSERT INTO " + t + " VALUES (1, 'abc'), (2, '" + long_value + "'), (3, ''), (4, NULL)");
  MYSQL_STMT *s = prepare("SELECT id, v FROM " + t + " ORDER BY id");

  struct Case {
    const char *name;
    size_t buffer;  // 0: no buffer
    int rc[4];      // per row
    // Lengths are given for the first three rows only, because the fourth is NULL.
    unsigned long length[3];
  } cases[] = {
      // Without a buffer even the empty value is flagged, so that the
      // caller re-reads every value through one path.
      {"no buffer",
       0,
       {MYSQL_DATA_TRUNCATED, MYSQL_DATA_TRUNCATED, MYSQL_DATA_TRUNCATED, 0},
       {3, 305, 0}},
      {"10 bytes", 10, {0, MYSQL_DATA_TRUNCATED, 0, 0}, {3, 305, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Executing again restarts the result for each case.
    ASSERT_EQ(execute(s, 2), 0) << mysql_stmt_error(s);
    Binds r;
    r.add(MYSQL_TYPE_LONGLONG, 8).add(MYSQL_TYPE_VAR_STRING, c.buffer);
    ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
    for (int row = 0; row < 4; ++row) {
      ASSERT_EQ(fetch(s, 2), c.rc[row]) << "row " << row << " " << mysql_stmt_error(s);
      EXPECT_EQ(r.i64(0), row + 1);
      // Row index 3 is id 4, whose value is NULL. Its length is not looked at.
      if (row == 3) {
        EXPECT_TRUE(r.null(1));
        continue;
      }
      EXPECT_EQ(r.length(1), c.length[row]);
      EXPECT_EQ(r.truncated(1), c.rc[row] == MYSQL_DATA_TRUNCATED);
      if (row == 1) {
        // The end of the long value, re-read from an offset.
        char tail[5];
        MYSQL_BIND b;
        memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_VAR_STRING;
        b.buffer = tail;
        b.buffer_length = sizeof tail;
        // The read at offset 300 fills the five-byte buffer with "tail5". length_value still
        // reports the full 305 bytes.
        ASSERT_EQ(mysql_stmt_fetch_column(s, &b, 1, 300), 0);
        EXPECT_EQ(std::string(tail, 5), "tail5");
        EXPECT_EQ(b.length_value, 305u);
        EXPECT_FALSE(b.error_value);
        // A short buffer at offset 0 is flagged.
        ASSERT_EQ(mysql_stmt_fetch_column(s, &b, 1, 0), 0);
        EXPECT_TRUE(b.error_value);
      }
    }
    EXPECT_EQ(fetch(s, 2), MYSQL_NO_DATA);
  }
}

TEST_P(StmtRoad, PrefetchCountsDeliverEveryRowAcrossBoundaries)
{
  std::string t = table("cs_prefetch");
  sql("CREATE TABLE " + t + " (id NUMBER(10))");
  sql("INSERT INTO " + t + " VALUES (1), (2), (3), (4), (5), (6), (7)");
  MYSQL_STMT *s = prepare("SELECT id FROM " + t + " ORDER BY id");
  // Counts of 2 and 3 leave a partial last batch of the 7 rows. A count of 100 takes them all at
  // once.
  for (unsigned long prefetch : {1ul, 2ul, 3ul, 100ul}) {
    SCOPED_TRACE(prefetch);
    ASSERT_EQ(execute(s, prefetch), 0) << mysql_stmt_error(s);
    Binds r;
    r.add(MYSQL_TYPE_LONGLONG, 8);
    ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
    for (long long want = 1; want <= 7; ++want) {
      ASSERT_EQ(fetch(s, prefetch), 0) << mysql_stmt_error(s);
      EXPECT_EQ(r.i64(0), want);
    }
    // The end is reported again on a second fetch past it.
    EXPECT_EQ(fetch(s, prefetch), MYSQL_NO_DATA);
    EXPECT_EQ(fetch(s, prefetch), MYSQL_NO_DATA);
  }
}

TEST_P(StmtRoad, SeveralStatementsStayOpenOnOneConnection)
{
  std::string t = table("cs_open");
  sql("CREATE TABLE " + t + " (id NUMBER(10))");
  sql("INSERT INTO " + t + " VALUES (1), (2), (3), (4)");
  MYSQL_STMT *up = prepare("SELECT id FROM " + t + " ORDER BY id");
  MYSQL_STMT *down = prepare("SELECT id FROM " + t + " ORDER BY id DESC");
  MYSQL_STMT *ins = prepare("INSERT INTO " + t + " VALUES (?)");
  // Both selects are opened before either is fetched, so two results are pending on one connection
  // at once.
  ASSERT_EQ(execute(up, 1), 0) << mysql_stmt_error(up);
  ASSERT_EQ(execute(down, 1), 0) << mysql_stmt_error(down);
  Binds a, b;
  a.add(MYSQL_TYPE_LONGLONG, 8);
  b.add(MYSQL_TYPE_LONGLONG, 8);
  ASSERT_EQ(mysql_stmt_bind_result(up, a.get()), 0);
  ASSERT_EQ(mysql_stmt_bind_result(down, b.get()), 0);
  for (long long i = 1; i <= 4; ++i) {
    ASSERT_EQ(fetch(up), 0) << mysql_stmt_error(up);
    EXPECT_EQ(a.i64(0), i);
    // Other work on the connection between the fetches.
    long long v = 100 + i;
    MYSQL_BIND p = param(MYSQL_TYPE_LONGLONG, &v, 8);
    ASSERT_EQ(mysql_stmt_bind_param(ins, &p), 0);
    ASSERT_EQ(execute(ins), 0) << mysql_stmt_error(ins);
    sql("SELECT 1 FROM DUAL");
    ASSERT_EQ(fetch(down), 0) << mysql_stmt_error(down);
    // The descending select gives 4, 3, 2, 1, which is 5 - i.
    EXPECT_EQ(b.i64(0), 5 - i);
  }
  EXPECT_EQ(fetch(up), MYSQL_NO_DATA);
  EXPECT_EQ(fetch(down), MYSQL_NO_DATA);
}

TEST_P(StmtRoad, FailedPrepareSucceedsOnceTheTableExists)
{
  std::string t = table("cs_late");
  std::string q = "SELECT id FROM " + t;
  MYSQL_STMT *s = mysql_stmt_init(m);
  stmts.push_back(s);
  // The prepare-execute road prepares and executes in one mysql_stmt_execute_v2 call, while the
  // plain road only prepares.
  int rc = v2() ? mysql_stmt_execute_v2(s, q.c_str(), q.size(), 1, 0, nullptr)
                : mysql_stmt_prepare(s, q.c_str(), q.size());
  EXPECT_NE(rc, 0);
  // A missing table fails with 1146 and SQLSTATE 42S02.
  EXPECT_EQ(mysql_stmt_errno(s), 1146u);
  EXPECT_STREQ(mysql_stmt_sqlstate(s), "42S02");
  // A statement whose prepare failed refuses to execute with CR_NO_PREPARE_STMT.
  EXPECT_EQ(mysql_stmt_execute(s), 1);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_NO_PREPARE_STMT));

  sql("CREATE TABLE " + t + " (id NUMBER(10))");
  sql("INSERT INTO " + t + " VALUES (7)");
  rc = v2() ? mysql_stmt_execute_v2(s, q.c_str(), q.size(), 1, 0, nullptr)
            : mysql_stmt_prepare(s, q.c_str(), q.size());
  ASSERT_EQ(rc, 0) << mysql_stmt_error(s);
  EXPECT_EQ(mysql_stmt_errno(s), 0u);
  // The text is recorded by hand because this statement did not come from prepare().
  sqls[s] = q;
  // On the prepare-execute road the query already ran inside mysql_stmt_execute_v2, so only the
  // plain road executes here.
  if (!v2()) {
    ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
  }
  Binds r;
  r.add(MYSQL_TYPE_LONGLONG, 8);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  ASSERT_EQ(fetch(s), 0) << mysql_stmt_error(s);
  EXPECT_EQ(r.i64(0), 7);
}

TEST_P(StmtRoad, RepeatedPlaceholderNamesTakeOneValue)
{
  std::string t = table("cs_names");
  sql("CREATE TABLE " + t + " (id NUMBER(10), v VARCHAR2(10))");
  struct Case {
    std::string sql;
    unsigned long params;
  } cases[] = {
      {"BEGIN INSERT INTO " + t + " VALUES (:a, :b); INSERT INTO " + t +
           " VALUES (:A + 10, :b); END;",
       2},
      {"INSERT INTO " + t + " VALUES (?, ?)", 2},
  };
  long long id = 1;
  const char v[] = "x";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    MYSQL_STMT *s = prepare(c.sql);
    ASSERT_EQ(mysql_stmt_param_count(s), c.params);
    MYSQL_BIND b[2] = {param(MYSQL_TYPE_LONGLONG, &id, 8), param(MYSQL_TYPE_VAR_STRING, v, 1)};
    ASSERT_EQ(mysql_stmt_bind_param(s, b), 0);
    ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
    // The second case inserts with id 2, giving the middle row of want.
    id = 2;
  }
  auto got = rows_of(m, "SELECT id, v FROM " + t + " ORDER BY id");
  std::vector<std::vector<std::string>> want = {{"1", "x"}, {"2", "x"}, {"11", "x"}};
  EXPECT_EQ(got, want);

  // In a query too: a name repeated is one value, whatever the order.
  MYSQL_STMT *q = prepare("SELECT :x || :y || :X FROM DUAL");
  ASSERT_EQ(mysql_stmt_param_count(q), 2u);
  MYSQL_RES *pm = mysql_stmt_param_metadata(q);
  ASSERT_NE(pm, nullptr);
  EXPECT_STREQ(mysql_fetch_params(pm)[0].name, ":X");
  EXPECT_STREQ(mysql_fetch_params(pm)[1].name, ":Y");
  mysql_free_result(pm);
  MYSQL_BIND b[2] = {param(MYSQL_TYPE_VAR_STRING, "a", 1), param(MYSQL_TYPE_VAR_STRING, "b", 1)};
  ASSERT_EQ(mysql_stmt_bind_param(q, b), 0);
  ASSERT_EQ(execute(q), 0) << mysql_stmt_error(q);
  Binds r;
  r.add(MYSQL_TYPE_VAR_STRING, 16);
  ASSERT_EQ(mysql_stmt_bind_result(q, r.get()), 0);
  ASSERT_EQ(fetch(q), 0);
  EXPECT_EQ(r.text(0), "aba");
}

TEST_P(StmtRoad, CallReturnsItsOutValues)
{
  // Each road gets its own procedure name, so the two instantiations do not share one procedure.
  std::string proc = v2() ? "cs_p_inout_v2" : "cs_p_inout_v1";
  sql("CREATE OR REPLACE PROCEDURE " + proc +
      " (a IN NUMBER, b OUT NUMBER, c IN OUT VARCHAR2(100)) AS BEGIN b := a * 2; c := c || '+x'; "
      "END;");
  MYSQL_STMT *s = prepare("CALL " + proc + "(?, ?, ?)");
  ASSERT_EQ(mysql_stmt_param_count(s), 3u);
  MYSQL_RES *pm = mysql_stmt_param_metadata(s);
  ASSERT_NE(pm, nullptr);
  MYSQL_FIELD *pf = mysql_fetch_params(pm);
  EXPECT_EQ(pf[0].dv_routine_param_inout, DVCLIENT_SP_PARAM_IN);
  EXPECT_EQ(pf[1].dv_routine_param_inout, DVCLIENT_SP_PARAM_OUT);
  EXPECT_EQ(pf[2].dv_routine_param_inout, DVCLIENT_SP_PARAM_INOUT);
  mysql_free_result(pm);

  long long a = 21;
  my_bool out_null = 1;
  const char c[] = "in";
  // The OUT parameter is bound as MYSQL_TYPE_NULL with is_null set, because it sends no value.
  MYSQL_BIND b[3] = {param(MYSQL_TYPE_LONGLONG, &a, 8),
                     param(MYSQL_TYPE_NULL, nullptr, 0, &out_null),
                     param(MYSQL_TYPE_VAR_STRING, c, 2)};
  ASSERT_EQ(mysql_stmt_bind_param(s, b), 0);
  ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
  EXPECT_TRUE(is_pl_out_result(s));
  EXPECT_FALSE(is_returning_result(s));
  EXPECT_NE(m->server_status & SERVER_PS_OUT_PARAMS, 0u);
  // Only b and c come back: the OUT and the IN OUT parameters, not the IN one.
  ASSERT_EQ(mysql_stmt_field_count(s), 2u);
  Binds r;
  r.add(MYSQL_TYPE_DOUBLE, 8).add(MYSQL_TYPE_VAR_STRING, 100);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  // b is read as a double, 21 * 2 = 42. c is "in" with "+x" appended.
  ASSERT_EQ(fetch(s), 0) << mysql_stmt_error(s);
  double bv;
  memcpy(&bv, r.buf[0].data(), 8);
  EXPECT_EQ(bv, 42.0);
  EXPECT_EQ(r.text(1), "in+x");
  EXPECT_EQ(fetch(s), MYSQL_NO_DATA);
  // The closing status follows the OUT values.
  EXPECT_EQ(mysql_stmt_next_result(s), 0);
  EXPECT_EQ(mysql_stmt_field_count(s), 0u);
  EXPECT_EQ(mysql_stmt_next_result(s), -1);
  sql("DROP PROCEDURE " + proc);
}

TEST_P(StmtRoad, DmlReturningRowsIsAReturningResult)
{
  std::string t = table("cs_ret");
  sql("CREATE TABLE " + t + " (k NUMBER(10), v VARCHAR2(10))");
  // RETURNING without INTO yields the new row's k and v as a returning result.
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?, 'r') RETURNING k, v");
  long long k = 5;
  MYSQL_BIND p = param(MYSQL_TYPE_LONGLONG, &k, 8);
  ASSERT_EQ(mysql_stmt_bind_param(s, &p), 0);
  ASSERT_EQ(execute(s), 0) << mysql_stmt_error(s);
  EXPECT_TRUE(is_returning_result(s));
  EXPECT_FALSE(is_pl_out_result(s));
  EXPECT_EQ(mysql_stmt_affected_rows(s), 1u);
  ASSERT_EQ(mysql_stmt_field_count(s), 2u);
  Binds r;
  r.add(MYSQL_TYPE_LONGLONG, 8).add(MYSQL_TYPE_VAR_STRING, 10);
  ASSERT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
  // A returning result is read through mysql_stmt_fetch_oracle_buffered_result.
  ASSERT_EQ(mysql_stmt_fetch_oracle_buffered_result(s), 0) << mysql_stmt_error(s);
  EXPECT_EQ(r.i64(0), 5);
  EXPECT_EQ(r.text(1), "r");
}

// Describe-only is a mode of mysql_stmt_execute_v2, which only the
// prepare-execute road calls (the plain road describes with the prepare
// alone), so this runs on that road alone.
class ExecuteV2Modes : public StmtRoad {};

TEST_P(ExecuteV2Modes, DescribeOnlyExecutesNothing)
{
  std::string t = table("cs_describe");
  sql("CREATE TABLE " + t + " (k NUMBER(10), d DATE)");
  std::string q = "INSERT INTO " + t + " VALUES (1, SYSDATE)";
  MYSQL_STMT *ins = mysql_stmt_init(m);
  stmts.push_back(ins);
  unsigned long describe = 1;
  ASSERT_EQ(mysql_stmt_execute_v2(ins, q.c_str(), q.size(), 1, 0, &describe), 0)
      << mysql_stmt_error(ins);
  // The INSERT is described twice, once with the extra argument and once with
  // DV_EXEC_DESCRIBE_ONLY.
  ASSERT_EQ(mysql_stmt_execute_v2(ins, q.c_str(), q.size(), 1, DV_EXEC_DESCRIBE_ONLY, nullptr), 0);
  q = "SELECT k, d FROM " + t;
  MYSQL_STMT *sel = mysql_stmt_init(m);
  stmts.push_back(sel);
  // Describing the SELECT gives its two columns and their types without running it.
  ASSERT_EQ(mysql_stmt_execute_v2(sel, q.c_str(), q.size(), 1, DV_EXEC_DESCRIBE_ONLY, nullptr), 0);
  EXPECT_EQ(mysql_stmt_field_count(sel), 2u);
  MYSQL_RES *md = mysql_stmt_result_metadata(sel);
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(mysql_fetch_fields(md)[1].type, MYSQL_TYPE_DATETIME);
  mysql_free_result(md);
  auto got = rows_of(m, "SELECT COUNT(*) FROM " + t);
  // A count of 0 shows that neither call on the INSERT added a row.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_P(StmtRoad, MisuseIsReportedWithClientErrors)
{
  MYSQL_STMT *s = mysql_stmt_init(m);
  stmts.push_back(s);
  Binds r;
  r.add(MYSQL_TYPE_LONGLONG, 8);
  // A statement that was never prepared refuses to execute.
  EXPECT_EQ(mysql_stmt_execute(s), 1);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_NO_PREPARE_STMT));
  s = prepare("SELECT ? FROM DUAL");
  sqls[s] = "SELECT ? FROM DUAL";
  // A placeholder with nothing bound fails the execute with CR_PARAMS_NOT_BOUND.
  EXPECT_NE(execute(s), 0);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_PARAMS_NOT_BOUND));
  EXPECT_EQ(mysql_stmt_fetch(s), 1);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_NO_RESULT_SET));
  // With no fetched row there is no column to read.
  EXPECT_EQ(mysql_stmt_fetch_column(s, r.get(), 0, 0), 1);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_NO_DATA));
  unsigned long scrollable = 4;
  // This cursor type is refused with CR_NOT_IMPLEMENTED.
  EXPECT_EQ(mysql_stmt_attr_set(s, STMT_ATTR_CURSOR_TYPE, &scrollable), 1);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_NOT_IMPLEMENTED));
  // The batch-errors bit without the array-on bit is refused.
  unsigned long long no_on_bit = STMT_ARRAY_BIND_BATCH_ERRORS;
  EXPECT_EQ(mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_BIND, &no_on_bit), 1);
  int interval = 0;
  // An object bind whose buffer is a plain int is accepted at bind time and refused at execute
  // with CR_UNSUPPORTED_PARAM_TYPE.
  MYSQL_BIND p = param(MYSQL_TYPE_OBJECT, &interval, 4);
  ASSERT_EQ(mysql_stmt_bind_param(s, &p), 0);
  EXPECT_NE(execute(s), 0);
  EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_UNSUPPORTED_PARAM_TYPE));
  // NULL records are refused, not crashed on.
  EXPECT_EQ(mysql_stmt_init(nullptr), nullptr);
  EXPECT_EQ(mysql_stmt_prepare(nullptr, "SELECT 1", 8), 1);
  EXPECT_EQ(mysql_stmt_fetch(nullptr), 1);
  EXPECT_EQ(mysql_stmt_close(nullptr), 1);
  EXPECT_EQ(mysql_stmt_result_metadata(nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, StmtRoad, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         dvtest::road_name);
// The describe-only tests run on the prepare-execute road only.
INSTANTIATE_TEST_SUITE_P(Roads, ExecuteV2Modes, ::testing::Values(Road::PrepareExecute),
                         dvtest::road_name);

}  // namespace
