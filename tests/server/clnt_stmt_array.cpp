// Array DML through the statement layer on both protocol roads: the bulk
// path, per-row outcomes with a duplicate key in the middle, row counts of
// an UPDATE array, the savepoint inside an open transaction, a block run
// row by row, and the commands that reach the server.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clnt_stmt_fixture.h"
#include "trace_names.h"

namespace {

using dvtest::Binds;
using dvtest::Road;
using dvtest::StmtRoad;

// One array parameter in the complex-record layout: the array record, then
// one element record per value.
class ArrayParam {
public:
  // Builds an array of 64-bit integers. The values are kept in ints_, and bind() points each
  // element record at them. A nulls vector shorter than v leaves every later element non-NULL,
  // because layout() reads nulls[i] only while i is below its size.
  static ArrayParam ints(const std::vector<long long> &v, const std::vector<bool> &nulls = {})
  {
    ArrayParam a;
    a.ints_ = v;
    a.layout(v.size(), MYSQL_TYPE_LONGLONG, nulls);
    return a;
  }
  // Builds an array of text values kept in strs_. Each element record is treated as
  // st_mysql_complex_bind_string so that it can carry the text's byte count. For example, "bb"
  // gives length 2, and an empty string gives length 0.
  static ArrayParam strings(const std::vector<std::string> &v, const std::vector<bool> &nulls = {})
  {
    ArrayParam a;
    a.strs_ = v;
    a.layout(v.size(), MYSQL_TYPE_VAR_STRING, nulls);
    for (size_t i = 0; i < v.size(); ++i)
      reinterpret_cast<st_mysql_complex_bind_string *>(a.elem(i))->length = a.strs_[i].size();
    return a;
  }
  // Elements of any type, each given by its value bytes (a fixed-size value,
  // a MYSQL_TIME, an ORACLE_TIME or text).
  static ArrayParam of(enum enum_field_types t, const std::vector<std::string> &bytes,
                       const std::vector<bool> &nulls = {})
  {
    // Each value's bytes go into strs_, so bind() points every element record at the start of its
    // own std::string.
    ArrayParam a;
    a.strs_ = bytes;
    a.layout(bytes.size(), t, nulls);
    // Only a type whose element record is the same size as the string record gets a per-element
    // length written. Any other type gets no length here, and its bytes are read from the
    // element's buffer.
    if (convert_type_to_complex(t) == sizeof(st_mysql_complex_bind_string))
      for (size_t i = 0; i < bytes.size(); ++i)
        reinterpret_cast<st_mysql_complex_bind_string *>(a.elem(i))->length = bytes[i].size();
    return a;
  }
  // Returns a MYSQL_TYPE_OBJECT bind whose buffer is the whole record block, so the caller passes
  // one bind per array column. It must be called again after any copy or move of this object,
  // before the bind is used.
  MYSQL_BIND bind()
  {
    MYSQL_BIND b;
    memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_OBJECT;
    // The records point into this object's own storage (it may have moved).
    head()->header.buffer = buf_.data() + sizeof(st_mysql_complex_bind_object);
    // Only one of these two loops has work: ints() fills only ints_, while strings() and of() fill
    // only strs_.
    for (size_t i = 0; i < ints_.size(); ++i)
      elem(i)->buffer = &ints_[i];
    for (size_t i = 0; i < strs_.size(); ++i)
      elem(i)->buffer = &strs_[i][0];
    // buffer_length covers the array record plus every element record. With two LONGLONG elements
    // that is sizeof(st_mysql_complex_bind_object) + 2 * rec_.
    b.buffer = buf_.data();
    b.buffer_length = static_cast<unsigned long>(buf_.size());
    return b;
  }

private:
  // Sizes and zero-fills the record block for n elements of type t. Every field not set here
  // (buffer, length) therefore starts at 0 until bind() or the factory fills it.
  void layout(size_t n, enum enum_field_types t, const std::vector<bool> &nulls)
  {
    // rec_ is the element record size the library uses for t, so elem(i) steps through records of
    // that size.
    rec_ = convert_type_to_complex(t);
    buf_.assign(sizeof(st_mysql_complex_bind_object) + n * rec_, 0);
    head()->header.buffer_type = MYSQL_TYPE_ARRAY;
    // The array record's length is the element count, not a byte count.
    head()->length = n;
    for (size_t i = 0; i < n; ++i) {
      elem(i)->buffer_type = t;
      // An element past the end of nulls counts as non-NULL.
      elem(i)->is_null = i < nulls.size() && nulls[i];
    }
  }
  // The array record sits at offset 0 of buf_.
  st_mysql_complex_bind_object *head()
  {
    return reinterpret_cast<st_mysql_complex_bind_object *>(buf_.data());
  }
  // Element i's record follows the array record. For example, i = 2 sits at
  // sizeof(st_mysql_complex_bind_object) + 2 * rec_. The index must be below the n given to
  // layout().
  st_mysql_complex_bind_header *elem(size_t i)
  {
    return reinterpret_cast<st_mysql_complex_bind_header *>(
        buf_.data() + sizeof(st_mysql_complex_bind_object) + i * rec_);
  }
  // Holds the array record followed by n element records, rec_ bytes each.
  std::vector<unsigned char> buf_;
  // The size of one element record, set by layout() from the element type.
  size_t rec_ = 0;
  // Holds the values the element records point at. Keeping them inside this object ties their
  // lifetime to it.
  std::vector<long long> ints_;
  std::vector<std::string> strs_;
};

// Array DML runs on both roads. Each test reads the road from v2() and checks the outcome form
// that road reports.
class ArrayDml : public StmtRoad {
protected:
  // Executes stmt over n rows with the given STMT_ATTR_ARRAY_BIND bits, as
  // the OCI side does on each road.
  int execute_array(MYSQL_STMT *s, std::vector<ArrayParam> &params, unsigned long n,
                    unsigned long long flags)
  {
    // Each parameter is bound now, so its record pointers refer to where the ArrayParam currently
    // lives in params.
    std::vector<MYSQL_BIND> b;
    for (ArrayParam &p : params)
      b.push_back(p.bind());
    // The array-bind bits are set before the parameters are bound.
    EXPECT_EQ(mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_BIND, &flags), 0);
    EXPECT_EQ(mysql_stmt_bind_param(s, b.data()), 0);
    // On the plain road the array goes through the ordinary execute. The per-row outcomes then
    // come back as a result only when iterations fail.
    if (!v2())
      return mysql_stmt_execute(s);
    // On the prepare-execute road, a per-iteration result is asked for. It is read back by
    // outcomes().
    stmt_pre_exe_req_ext_flag_set(s, STMT_PRE_EXE_EFLAG_NEED_ARRAYBIND_RES);
    // The statement text comes from the fixture's sqls map, because mysql_stmt_execute_v2 is given
    // the SQL again together with the iteration count n.
    const std::string &q = sqls[s];
    return mysql_stmt_execute_v2(s, q.c_str(), q.size(), n,
                                 flags & STMT_ARRAY_BIND_BATCH_ERRORS ? 0x80 : 0, nullptr);
  }

  // One reported outcome: the iteration index, the rows it changed (-1 on the plain road, which
  // reports no count), and the error code (0 on success).
  struct Outcome {
    long long iteration, rows, code;
    // Equality lets whole vectors of outcomes be compared in one EXPECT_TRUE.
    bool operator==(const Outcome &o) const
    {
      return iteration == o.iteration && rows == o.rows && code == o.code;
    }
  };

  // The per-row outcomes the execute reported, in the road's form: the
  // per-iteration result (every iteration run), or the failed iterations
  // followed by the closing status (rows -1 there, as it has no count).
  std::vector<Outcome> outcomes(MYSQL_STMT *s, my_ulonglong *total)
  {
    std::vector<Outcome> out;
    Binds r;
    // The three result columns are read as two 64-bit integers and a text of up to 3073 bytes. The
    // second column is the error code on both roads. The first column is the row count on the
    // prepare-execute road and the iteration index on the plain road.
    r.add(MYSQL_TYPE_LONGLONG, 8).add(MYSQL_TYPE_LONGLONG, 8).add(MYSQL_TYPE_VAR_STRING, 3073);
    if (v2()) {
      EXPECT_TRUE(s->has_added_user_fields);
      EXPECT_EQ(mysql_stmt_field_count(s), 3u);
      EXPECT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
      // The prepare-execute road gives one row per iteration in order, so the iteration index is
      // counted here rather than read.
      for (long long i = 0; mysql_stmt_fetch_oracle_buffered_result(s) == 0; ++i) {
        out.push_back(Outcome{i, r.i64(0), r.i64(1)});
        EXPECT_EQ(r.i64(1) != 0, r.length(2) > 0) << "a failure carries its message";
      }
      *total = mysql_stmt_affected_rows(s);
      return out;
    }
    EXPECT_FALSE(s->has_added_user_fields);
    // On the plain road, a three-column result is present only when some iteration failed. After
    // those rows, mysql_stmt_next_result moves on to the closing status.
    if (mysql_stmt_field_count(s) == 3) {
      EXPECT_EQ(mysql_stmt_bind_result(s, r.get()), 0);
      while (mysql_stmt_fetch(s) == 0)
        out.push_back(Outcome{r.i64(0), -1, r.i64(1)});
      EXPECT_EQ(mysql_stmt_next_result(s), 0) << "the closing status follows";
    }
    // Whether or not failures came first, the current result has no columns by this point, and no
    // further result follows it.
    EXPECT_EQ(mysql_stmt_field_count(s), 0u);
    *total = mysql_stmt_affected_rows(s);
    EXPECT_EQ(mysql_stmt_next_result(s), -1);
    return out;
  }

  // Runs COUNT(*) over t through the text protocol. The argument may carry a WHERE clause after
  // the table name, as the NULL check below does.
  long long count_rows(const std::string &t)
  {
    EXPECT_EQ(mysql_query(m, ("SELECT COUNT(*) FROM " + t).c_str()), 0);
    MYSQL_RES *res = mysql_store_result(m);
    long long n = atoll(mysql_fetch_row(res)[0]);
    mysql_free_result(res);
    return n;
  }
};

TEST_P(ArrayDml, InsertArraysByTheirOutcomeRules)
{
  // The plain flags are the bulk path. The other two add batch errors or per-row results.
  const unsigned long long plain = STMT_ARRAY_BIND_ON;
  const unsigned long long batch = STMT_ARRAY_BIND_ON | STMT_ARRAY_BIND_BATCH_ERRORS;
  const unsigned long long counts = STMT_ARRAY_BIND_ON | STMT_ARRAY_BIND_ROW_RESULTS;
  struct Case {
    const char *name;
    unsigned long long flags;
    std::vector<long long> keys;
    int rc;                         // 0, or the error of the whole execute
    long long kept;                 // rows in the table afterwards
    std::vector<long long> failed;  // iterations that failed
    long long ran;                  // iterations that ran (per-iteration result rows)
  } cases[] = {
      {"bulk", plain, {1, 2, 3, 4, 5}, 0, 5, {}, 0},
      {"bulk, duplicate: the rows before it kept", plain, {1, 2, 2, 3, 4}, 1062, 2, {}, 0},
      {"batch errors, duplicate: the rest kept", batch, {1, 2, 2, 3, 4}, 0, 4, {2}, 5},
      {"batch errors, no failure", batch, {1, 2, 3, 4, 5}, 0, 5, {}, 5},
      {"row results, duplicate: stops there", counts, {1, 2, 2, 3, 4}, 0, 2, {2}, 3},
  };
  std::string t = table("cs_arr");
  sql("CREATE TABLE " + t + " (k NUMBER(10) PRIMARY KEY, v VARCHAR2(20))");
  // One prepared INSERT serves every case. Only its array-bind bits and bound arrays change.
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?, ?)");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The table is emptied so that each case's kept count starts from 0.
    sql("DELETE FROM " + t);
    // Element 1 of the text array is NULL. Its key is 2 in every case and is never the failing
    // one.
    std::vector<ArrayParam> params = {
        ArrayParam::ints(c.keys),
        ArrayParam::strings({"a", "", "c", "d", "e"}, {false, true, false, false, false})};
    int rc = execute_array(s, params, c.keys.size(), c.flags);
    // An execute that fails as a whole still keeps the rows before the failure, and affected_rows
    // reports them.
    if (c.rc) {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(c.rc));
      EXPECT_EQ(count_rows(t), c.kept);
      EXPECT_EQ(mysql_stmt_affected_rows(s), static_cast<my_ulonglong>(c.kept));
      continue;
    }
    ASSERT_EQ(rc, 0) << mysql_stmt_error(s);
    my_ulonglong total = 0;
    // The bulk path returns no result columns, only the affected-row count.
    if (c.flags == plain) {
      EXPECT_EQ(mysql_stmt_field_count(s), 0u);
      total = mysql_stmt_affected_rows(s);
    } else {
      std::vector<Outcome> got = outcomes(s, &total);
      std::vector<Outcome> want;
      // Only the prepare-execute road has one expected row per iteration that ran. For example,
      // the batch case wants {0,1,0}, {1,1,0}, {2,0,1062}, {3,1,0}, {4,1,0}.
      for (long long i = 0; i < (v2() ? c.ran : 0); ++i) {
        bool failed = std::find(c.failed.begin(), c.failed.end(), i) != c.failed.end();
        want.push_back(Outcome{i, failed ? 0 : 1, failed ? 1062 : 0});
      }
      // The plain road expects only the failed iterations, with no row count. For example, the
      // batch case wants {2,-1,1062}.
      if (!v2())
        for (long long i : c.failed)
          want.push_back(Outcome{i, -1, 1062});
      // The sizes are compared first so that a count mismatch shows plainly before the
      // whole-vector check.
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
    EXPECT_EQ(total, static_cast<my_ulonglong>(c.kept));
    EXPECT_EQ(count_rows(t), c.kept);
    // The NULL element (iteration 1, kept in every case) stayed NULL.
    EXPECT_EQ(count_rows(t + " WHERE v IS NULL AND k = 2"), 1);
  }
}

// Returns v's object bytes in host layout, sizeof v of them. An int gives 4 bytes.
template <typename T> std::string bytes_of(const T &v)
{
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

TEST_P(ArrayDml, BulkCarriesEveryScalarElementType)
{
  std::string t = table("cs_arr_types");
  sql("CREATE TABLE " + t +
      " (n NUMBER(10,2), d DATE, ts TIMESTAMP(6), f NUMBER, i INTEGER, r RAW(4), c VARCHAR2(10))");
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?, ?)");
  // Both dates fall on 29 February: 2024 and 2000 are both leap years.
  MYSQL_TIME d1, d2;
  memset(&d1, 0, sizeof d1);
  d1.year = 2024, d1.month = 2, d1.day = 29, d1.hour = 23, d1.minute = 59, d1.second = 58;
  d2 = d1;
  d2.year = 2000;
  ORACLE_TIME o1;
  memset(&o1, 0, sizeof o1);
  // Century 20 with year 30 is read back as 2030. The fractional part 123456000 is expected to
  // read back as .123456 in the TIMESTAMP(6) column.
  o1.century = 20, o1.year = 30, o1.month = 1, o1.day = 2, o1.hour = 3, o1.minute = 4,
  o1.second = 5;
  o1.second_part = 123456000;
  double f1 = 0.25;
  int i1 = -5;
  // Each column is one two-element array. The timestamp's second element is NULL, carrying no
  // bytes. The RAW element is given an explicit length of 2 so that its leading zero byte is kept.
  std::vector<ArrayParam> params = {
      ArrayParam::of(MYSQL_TYPE_NEWDECIMAL, {"12.34", "-0.5"}),
      ArrayParam::of(MYSQL_TYPE_DATETIME, {bytes_of(d1), bytes_of(d2)}),
      ArrayParam::of(MYSQL_TYPE_DV_TIMESTAMP_NANO, {bytes_of(o1), ""}, {false, true}),
      ArrayParam::of(MYSQL_TYPE_DOUBLE, {bytes_of(f1), bytes_of(f1)}),
      ArrayParam::of(MYSQL_TYPE_LONG, {bytes_of(i1), bytes_of(i1)}),
      ArrayParam::of(MYSQL_TYPE_DV_RAW, {std::string("\x00\xFF", 2), "\x01"}),
      ArrayParam::of(MYSQL_TYPE_VAR_STRING, {"x", ""})};
  // Tracing is switched on just around the execute, so the trace holds only what that execute
  // sent.
  dvclnt_trace(m, 1);
  ASSERT_EQ(execute_array(s, params, 2, STMT_ARRAY_BIND_ON), 0) << mysql_stmt_error(s);
  std::string trace = dvclnt_trace_text(m);
  dvclnt_trace(m, 0);
  // The first change of an Oracle-compatible session opens its transaction.
  EXPECT_EQ(trace, "query START TRANSACTION\nexecute array=2\n");
  EXPECT_EQ(mysql_stmt_affected_rows(s), 2u);
  // Sorting by d DESC puts the 2024 row first, matching the order of want.
  ASSERT_EQ(
      mysql_query(m, ("SELECT n, d, ts, f, i, HEX(r), c FROM " + t + " ORDER BY d DESC").c_str()),
      0);
  MYSQL_RES *res = mysql_store_result(m);
  const char *want[2][7] = {
      {"12.34", "2024-02-29 23:59:58", "2030-01-02 03:04:05.123456", "0.25", "-5", "00FF", "x"},
      {"-0.50", "2000-02-29 23:59:58", nullptr, "0.25", "-5", "01", ""}};
  for (auto &w : want) {
    MYSQL_ROW row = mysql_fetch_row(res);
    ASSERT_NE(row, nullptr);
    for (int c = 0; c < 7; ++c) {
      if (w[c] == nullptr)
        EXPECT_EQ(row[c], nullptr) << c;
      else
        EXPECT_STREQ(row[c], w[c]) << c;
    }
  }
  mysql_free_result(res);
}

// One statement executed with arrays whose lengths and element types change
// from one execution to the next (an integer column given as decimal text
// and back, a text column as integers and back, a NULL element): each
// execution sends its own values, nothing of the one before.
TEST_P(ArrayDml, StatementReusedWithOtherArrays)
{
  std::string t = table("cs_arr_reuse");
  sql("CREATE TABLE " + t + " (k NUMBER(10), v VARCHAR2(20))");
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?, ?)");
  struct Run {
    std::vector<ArrayParam> params;
    unsigned long n;
  } runs[] = {
      {{ArrayParam::ints({1, 2, 3}), ArrayParam::strings({"a", "bb", "ccc"})}, 3},
      {{ArrayParam::of(MYSQL_TYPE_NEWDECIMAL, {"4", "5"}), ArrayParam::ints({7, 8})}, 2},
      {{ArrayParam::ints({6, 9}), ArrayParam::strings({"z", "y"}, {false, true})}, 2},
  };
  // Each run must report its own row count: 3, then 2, then 2.
  for (Run &r : runs) {
    ASSERT_EQ(execute_array(s, r.params, r.n, STMT_ARRAY_BIND_ON), 0) << mysql_stmt_error(s);
    EXPECT_EQ(mysql_stmt_affected_rows(s), r.n);
  }
  ASSERT_EQ(mysql_query(m, ("SELECT k, v FROM " + t + " ORDER BY k").c_str()), 0);
  MYSQL_RES *res = mysql_store_result(m);
  std::string got;
  while (MYSQL_ROW row = mysql_fetch_row(res))
    got += std::string(row[0]) + "=" + (row[1] ? row[1] : "NULL") + " ";
  mysql_free_result(res);
  EXPECT_EQ(got, "1=a 2=bb 3=ccc 4=7 5=8 6=z 9=NULL ");
}

TEST_P(ArrayDml, UpdateArrayReportsEachIterationsRowCount)
{
  std::string t = table("cs_arr_upd");
  sql("CREATE TABLE " + t + " (id NUMBER(10) PRIMARY KEY, k NUMBER(10), n NUMBER(10))");
  // Two rows have k = 1, one has k = 3, and none has k = 2. The keys 1, 2, 3 therefore change 2, 0
  // and 1 rows, 3 in total.
  sql("INSERT INTO " + t + " VALUES (1, 1, 0), (2, 1, 0), (3, 3, 0), (4, 4, 0)");
  MYSQL_STMT *s = prepare("UPDATE " + t + " SET n = n + 1 WHERE k = ?");
  std::vector<ArrayParam> params = {ArrayParam::ints({1, 2, 3})};
  ASSERT_EQ(execute_array(s, params, 3, STMT_ARRAY_BIND_ON | STMT_ARRAY_BIND_BATCH_ERRORS), 0)
      << mysql_stmt_error(s);
  my_ulonglong total = 0;
  std::vector<Outcome> got = outcomes(s, &total);
  // No iteration fails, so the plain road returns no outcome rows at all.
  if (v2()) {
    std::vector<Outcome> want = {{0, 2, 0}, {1, 0, 0}, {2, 1, 0}};
    EXPECT_TRUE(got == want);
  } else {
    EXPECT_TRUE(got.empty());
  }
  EXPECT_EQ(total, 3u);
}

TEST_P(ArrayDml, ReplayInsideAnOpenTransactionUsesASavepoint)
{
  std::string t = table("cs_arr_txn");
  sql("CREATE TABLE " + t + " (k NUMBER(10) PRIMARY KEY)");
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?)");
  // The transaction is opened and given a row before the array runs, so the array executes inside
  // the caller's transaction.
  sql("START TRANSACTION");
  sql("INSERT INTO " + t + " VALUES (100)");
  dvclnt_trace(m, 1);
  // The key 1 repeats at iteration 1. The bulk execute therefore fails, and the trace shows the
  // per-row replay inside a savepoint.
  std::vector<ArrayParam> params = {ArrayParam::ints({1, 1, 2})};
  ASSERT_EQ(execute_array(s, params, 3, STMT_ARRAY_BIND_ON | STMT_ARRAY_BIND_BATCH_ERRORS), 0)
      << mysql_stmt_error(s);
  std::string trace = dvtest::untagged(dvclnt_trace_text(m));
  dvclnt_trace(m, 0);
  EXPECT_EQ(trace, "execute array=3\n"
                   "query SAVEPOINT dvclnt_array\n"
                   "execute row=0\n"
                   "execute row=1\n"
                   "execute row=2\n"
                   "query RELEASE SAVEPOINT dvclnt_array\n");
  // The table holds the earlier 100 plus keys 1 and 2.
  EXPECT_EQ(count_rows(t), 3);
  // Still the caller's transaction: rolling it back leaves nothing.
  EXPECT_NE(m->server_status & SERVER_STATUS_IN_TRANS, 0u);
  sql("ROLLBACK");
  EXPECT_EQ(count_rows(t), 0);
}

// The first change opens the session's transaction; the replay after the
// failed bulk execution runs inside a savepoint of it.
TEST_P(ArrayDml, GoldenTraceOfBatchErrors)
{
  std::string t = table("cs_arr_trace");
  sql("CREATE TABLE " + t + " (k NUMBER(10) PRIMARY KEY)");
  // Tracing starts before the prepare, so the trace opens with the prepare line.
  dvclnt_trace(m, 1);
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?)");
  // The second 7 duplicates the first. Only one row stays, and the bulk attempt is followed by a
  // row-by-row replay.
  std::vector<ArrayParam> params = {ArrayParam::ints({7, 7})};
  ASSERT_EQ(execute_array(s, params, 2, STMT_ARRAY_BIND_ON | STMT_ARRAY_BIND_BATCH_ERRORS), 0)
      << mysql_stmt_error(s);
  std::string trace = dvtest::untagged(dvclnt_trace_text(m));
  dvclnt_trace(m, 0);
  EXPECT_EQ(trace, "prepare INSERT INTO " + t +
                       " VALUES (?)\n"
                       "query START TRANSACTION\n"
                       "execute array=2\n"
                       "query SAVEPOINT dvclnt_array\n"
                       "execute row=0\n"
                       "execute row=1\n"
                       "query RELEASE SAVEPOINT dvclnt_array\n");
  EXPECT_EQ(count_rows(t), 1);
}

// The whole literal is masked, a doubled quote inside it included.
TEST_P(ArrayDml, TraceNeverHoldsAPassword)
{
  dvclnt_trace(m, 1);
  // All three queries are prepared with tracing on. Whether each prepare succeeds is not checked.
  for (const char *q :
       {"SET PASSWORD = PASSWORD('s3cret-one')", "ALTER USER nobody IDENTIFIED BY 's3cret-two'",
        "ALTER USER nobody IDENTIFIED BY 'it''s3cret-three'"}) {
    MYSQL_STMT *s = mysql_stmt_init(m);
    stmts.push_back(s);
    mysql_stmt_prepare(s, q, strlen(q));  // the outcome does not matter here
  }
  std::string trace = dvclnt_trace_text(m);
  dvclnt_trace(m, 0);
  // No part of any secret may appear, while the masked forms of both literal styles must.
  EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
  EXPECT_NE(trace.find("PASSWORD('***')"), std::string::npos) << trace;
  EXPECT_NE(trace.find("IDENTIFIED BY '***'"), std::string::npos) << trace;
}

TEST_P(ArrayDml, BlockArrayRunsRowByRow)
{
  std::string t = table("cs_arr_blk");
  sql("CREATE TABLE " + t + " (k NUMBER(10))");
  // The array drives a PL/SQL block with one named placeholder. Three elements give three inserted
  // rows.
  MYSQL_STMT *s = prepare("BEGIN INSERT INTO " + t + " VALUES (:k); END;");
  std::vector<ArrayParam> params = {ArrayParam::ints({1, 2, 3})};
  ASSERT_EQ(execute_array(s, params, 3, STMT_ARRAY_BIND_ON), 0) << mysql_stmt_error(s);
  EXPECT_EQ(count_rows(t), 3);
}

// This server takes no object or PL/SQL table values: such parameters are
// refused by the library with 2036, before anything is sent.
TEST_P(ArrayDml, ObjectAndPlTableParametersAreRefusedBeforeSending)
{
  std::string t = table("cs_obj");
  sql("CREATE TABLE " + t + " (k NUMBER(10))");
  MYSQL_STMT *s = prepare("INSERT INTO " + t + " VALUES (?)");
  // num is one decimal element given as the one-byte text "7". Each of the nested records below
  // points at it.
  st_mysql_complex_bind_string num;
  memset(&num, 0, sizeof num);
  num.header.buffer_type = MYSQL_TYPE_NEWDECIMAL;
  num.header.buffer = const_cast<char *>("7");
  num.length = 1;
  // The PL/SQL table record holds one element of NUMBER type, with room for one element.
  st_mysql_complex_bind_plarray table;
  memset(&table, 0, sizeof table);
  table.object.header.buffer_type = MYSQL_TYPE_PLARRAY;
  table.object.header.buffer = &num;
  table.object.length = 1;
  table.maxrarr_len = 1;
  table.elem_type = MYSQL_TYPE_NEWDECIMAL;
  // The object record's buffer is num, and its length is num's size in bytes.
  st_mysql_complex_bind_object person;
  memset(&person, 0, sizeof person);
  person.header.buffer_type = MYSQL_TYPE_OBJECT;
  person.header.buffer = &num;
  person.length = sizeof num;
  st_mysql_complex_bind_object rows;  // an array of one object
  memset(&rows, 0, sizeof rows);
  rows.header.buffer_type = MYSQL_TYPE_ARRAY;
  rows.header.buffer = &person;
  rows.length = 1;

  // Only the array-of-objects case turns array binding on. The other two bind a single complex
  // value.
  struct Case {
    const char *what;
    void *top;
    unsigned long long array_bind;
  } cases[] = {{"PL/SQL table", &table, 0},
               {"object", &person, 0},
               {"array of objects", &rows, STMT_ARRAY_BIND_ON}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MYSQL_BIND p;
    memset(&p, 0, sizeof p);
    p.buffer_type = MYSQL_TYPE_OBJECT;
    p.buffer = c.top;
    // The attribute is set in every case, so the array bit from one case never carries into the
    // next.
    ASSERT_EQ(mysql_stmt_attr_set(s, STMT_ATTR_ARRAY_BIND, &c.array_bind), 0);
    ASSERT_EQ(mysql_stmt_bind_param(s, &p), 0);
    EXPECT_NE(execute(s), 0);
    EXPECT_EQ(mysql_stmt_errno(s), static_cast<unsigned>(CR_UNSUPPORTED_PARAM_TYPE));
    EXPECT_NE(std::string(mysql_stmt_error(s)).find("not supported by this server"),
              std::string::npos)
        << mysql_stmt_error(s);
  }
  // No case reached the table.
  EXPECT_EQ(count_rows(t), 0);
}

// Each ArrayDml test runs once on the plain road and once on the prepare-execute road.
INSTANTIATE_TEST_SUITE_P(Roads, ArrayDml, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         dvtest::road_name);

}  // namespace
