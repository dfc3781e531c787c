// Queries fetched through OCIStmtExecute / OCIStmtFetch2 against the real
// server, on both protocol roads (plain prepared statements, and
// prepare-execute; on both the rows stream off the connection as they are
// fetched): prefetch counts and fetch arrays that do not divide the result,
// the end of data, rows that fail to convert in the middle of a batch,
// values longer than their first buffer, exact fetch, a failed re-read, one
// connection driven by two threads, and open results interleaved with
// other work on their connection.
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "values/oci_number.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "test_session.h"

/* ---- client-library calls seen by the library ------------------------------------ */
// These definitions take the place of the client library's for libdvci
// (the executable's symbols come first) and forward to the real ones.  They
// can make the column re-read fail, and they report when two threads are
// inside the statement calls of one connection at the same time.

namespace probe {

std::atomic<bool> fail_reread{false};
std::atomic<long> array_rows{0};
std::atomic<MYSQL *> watched{nullptr};
std::atomic<int> overlaps{0};
std::mutex connection;       // held while a thread is inside a call on the watched connection
thread_local int depth = 0;  // calls of the library into itself are not a second entry

template <class F>
F real(const char *name)
{
  void *p = dlvsym(RTLD_NEXT, name, "DVCLNT_2");
  if (p == nullptr)
    p = dlsym(RTLD_NEXT, name);
  if (p == nullptr)
    abort();
  return reinterpret_cast<F>(p);
}

// Counts a thread that enters a call on the watched connection while
// another is inside one, then lets it wait its turn, so that the
// connection itself is never driven by two threads.
class Enter
{
public:
  explicit Enter(MYSQL_STMT *stmt)
      : on_(depth++ == 0 && stmt != nullptr && stmt->mysql == watched.load())
  {
    if (on_) {
      if (!connection.try_lock()) {
        overlaps.fetch_add(1);
        connection.lock();
      }
      usleep(50);  // widen the window in which a second thread would meet this one
    }
  }
  ~Enter()
  {
    if (on_)
      connection.unlock();
    --depth;
  }

private:
  bool on_;
};

}  // namespace probe

extern "C" int mysql_stmt_fetch_column(MYSQL_STMT *stmt, MYSQL_BIND *bind, unsigned int column,
                                       unsigned long offset)
{
  static auto fn = probe::real<decltype(&mysql_stmt_fetch_column)>("mysql_stmt_fetch_column");
  if (probe::fail_reread.load()) {
    stmt->last_errno = CR_OUT_OF_MEMORY;
    snprintf(stmt->last_error, sizeof stmt->last_error, "re-read refused for the test");
    return 1;
  }
  return fn(stmt, bind, column, offset);
}

extern "C" int mysql_stmt_execute(MYSQL_STMT *stmt)
{
  static auto fn = probe::real<decltype(&mysql_stmt_execute)>("mysql_stmt_execute");
  probe::Enter e(stmt);
  return fn(stmt);
}

extern "C" int mysql_stmt_execute_v2(MYSQL_STMT *stmt, const char *query, unsigned long length,
                                     unsigned long count, unsigned long mode, void *extension)
{
  static auto fn = probe::real<decltype(&mysql_stmt_execute_v2)>("mysql_stmt_execute_v2");
  probe::Enter e(stmt);
  return fn(stmt, query, length, count, mode, extension);
}

extern "C" int mysql_stmt_fetch(MYSQL_STMT *stmt)
{
  static auto fn = probe::real<decltype(&mysql_stmt_fetch)>("mysql_stmt_fetch");
  probe::Enter e(stmt);
  return fn(stmt);
}

// Counts the rows the column-wise array fetch delivered.
extern "C" int mysql_stmt_fetch_array(MYSQL_STMT *stmt, DVCLNT_ARRAY_COLUMN *cols,
                                      unsigned int ncols, unsigned int from_row,
                                      unsigned int nrows, unsigned int *delivered)
{
  static auto fn = probe::real<decltype(&mysql_stmt_fetch_array)>("mysql_stmt_fetch_array");
  const int rc = fn(stmt, cols, ncols, from_row, nrows, delivered);
  if (rc != -1)
    probe::array_rows.fetch_add(*delivered);
  return rc;
}

extern "C" int mysql_stmt_fetch_oracle_implicit_cursor(MYSQL_STMT *stmt, int flag)
{
  static auto fn = probe::real<decltype(&mysql_stmt_fetch_oracle_implicit_cursor)>(
      "mysql_stmt_fetch_oracle_implicit_cursor");
  probe::Enter e(stmt);
  return fn(stmt, flag);
}

namespace {

enum class Road { Plain, PrepareExecute };

class FetchRoad : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    setenv("DVCLNT_PREPARE_EXECUTE", v2() ? "1" : "0", 1);
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    ASSERT_EQ(dvtest::logon_test_user(env, err, &svc), OCI_SUCCESS) << err->err_message;
    ASSERT_EQ(get_use_prepare_execute(svc->mysql) != 0, v2());
  }

  void TearDown() override
  {
    probe::fail_reread = false;
    probe::watched = nullptr;
    if (svc != nullptr) {
      for (const std::string &t : tables)
        mysql_query(svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    }
    dvtest::close_session(env, err, svc);
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    unsetenv("DVCI_TNS_FILE");
  }

  bool v2() const { return GetParam() == Road::PrepareExecute; }

  // A table of this test and road (both roads may run at the same time),
  // created from `columns` and filled by `rows` (a VALUES list or "").
  // Which columns array_rows_hold_what_the_conversion_gives defines: those
  // fetched straight into the arrays, every column (the call goes through
  // the array fetch), or every column and one that only the row-by-row
  // fetch takes (so the call goes row by row).
  enum class Mix { Straight, Array, RowByRow };
  void array_rows_hold_what_the_conversion_gives(Mix mix);
  void wide_rows_alike_with_the_debug_log(bool vectors);

  std::string table(const std::string &base, const std::string &columns, const std::string &rows)
  {
    // Test programs run in parallel: each test (and road) has tables of its own.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string t = "fetch_" + base + "_" + std::to_string(std::hash<std::string>{}(test) % 100000) +
                    (v2() ? "_v2" : "_v1");
    tables.push_back(t);
    sql("DROP TABLE IF EXISTS " + t);
    sql("CREATE TABLE " + t + " (" + columns + ")");
    if (!rows.empty())
      sql("INSERT INTO " + t + " VALUES " + rows);
    return t;
  }

  void sql(const std::string &q)
  {
    ASSERT_EQ(mysql_query(svc->mysql, q.c_str()), 0) << q << ": " << mysql_error(svc->mysql);
    mysql_free_result(mysql_store_result(svc->mysql));
  }

  OCIStmt *prepare(const std::string &q, ub4 prefetch = 1)
  {
    OCIStmt *s = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, (void **)&s, OCI_HTYPE_STMT, 0, nullptr), 0);
    EXPECT_EQ(OCIStmtPrepare(s, err, (const OraText *)q.data(), (ub4)q.size(), OCI_NTV_SYNTAX,
                             OCI_DEFAULT),
              OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(OCIAttrSet(s, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, err),
              OCI_SUCCESS);
    return s;
  }

  void define(OCIStmt *s, ub4 pos, void *buf, sb4 size, ub2 dty, sb2 *ind = nullptr,
              ub2 *rlen = nullptr, ub2 *rcode = nullptr)
  {
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(s, &d, err, pos, buf, size, dty, ind, rlen, rcode, OCI_DEFAULT),
              OCI_SUCCESS)
        << err->err_message;
  }

  sword execute(OCIStmt *s, ub4 iters = 0, ub4 mode = OCI_DEFAULT)
  {
    return OCIStmtExecute(svc, s, err, iters, 0, nullptr, nullptr, mode);
  }
  sword fetch(OCIStmt *s, ub4 nrows) { return OCIStmtFetch2(s, err, nrows, OCI_FETCH_NEXT, 0, 0); }

  ub4 attr(OCIStmt *s, ub4 which)
  {
    ub4 v = 0xFFFFFFFF;
    EXPECT_EQ(OCIAttrGet(s, OCI_HTYPE_STMT, &v, nullptr, which, err), OCI_SUCCESS);
    return v;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::vector<std::string> tables;
};

std::string road_name(const ::testing::TestParamInfo<Road> &i)
{
  return i.param == Road::Plain ? "Plain" : "PrepareExecute";
}

/* ---- prefetch counts and fetch arrays ------------------------------------------------ */

// Ten rows read through arrays that do not divide ten, after an execute
// that fetched none or some rows itself.
TEST_P(FetchRoad, PrefetchAndArraysAcrossTheResult)
{
  std::string rows;
  for (int i = 1; i <= 10; ++i)
    rows += std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ", 'n" + std::to_string(i) +
            "', " + std::to_string(i) + ".5)";
  std::string t = table("arrays", "id INT, name VARCHAR(20), amount DECIMAL(20,5)", rows);

  struct Case {
    const char *name;
    ub4 prefetch, nrows, exec_iters;
  };
  const Case cases[] = {
      {"prefetch1_array1", 1, 1, 0},   {"prefetch1_array3", 1, 3, 0},
      {"prefetch2_array3", 2, 3, 0},   {"prefetch2_array4_exec2", 2, 4, 2},
      {"prefetch100_array3", 100, 3, 0}, {"prefetch100_array4_exec1", 100, 4, 1},
      {"prefetch1_array10", 1, 10, 0}, {"prefetch2_array20_exec3", 2, 20, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *s = prepare("SELECT id, name, amount FROM " + t + " ORDER BY id", c.prefetch);
    const ub4 n = std::max(c.nrows, c.exec_iters);
    std::vector<sb4> id(n);
    std::vector<char> name(n * 21), amount(n * 32);
    std::vector<sb2> ind(n);
    std::vector<ub2> rlen(n), rcode(n);
    define(s, 1, id.data(), sizeof(sb4), SQLT_INT);
    define(s, 2, name.data(), 21, SQLT_STR, ind.data(), rlen.data(), rcode.data());
    define(s, 3, amount.data(), 32, SQLT_STR);

    std::vector<std::string> got;
    auto take = [&](ub4 count) {
      for (ub4 r = 0; r < count; ++r) {
        EXPECT_EQ(ind[r], 0);
        EXPECT_EQ(rcode[r], 0);
        EXPECT_EQ(rlen[r], strlen(&name[r * 21]));
        got.push_back(std::to_string(id[r]) + " " + &name[r * 21] + " " + &amount[r * 32]);
      }
    };
    ASSERT_EQ(execute(s, c.exec_iters), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), c.exec_iters);
    take(c.exec_iters);

    sword rc;
    int calls = 0;
    while ((rc = fetch(s, c.nrows)) == OCI_SUCCESS) {
      EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), c.nrows) << "a full array before the end";
      take(c.nrows);
      ASSERT_LT(++calls, 20);
    }
    ASSERT_EQ(rc, OCI_NO_DATA) << err->err_message;
    ub4 last = attr(s, OCI_ATTR_ROWS_FETCHED);
    EXPECT_EQ(last, (10 - c.exec_iters) % c.nrows) << "the end comes with the rows left";
    take(last);
    EXPECT_EQ(err->err_code, 1403);
    EXPECT_EQ(attr(s, OCI_ATTR_ROW_COUNT), 10u);

    ASSERT_EQ(got.size(), 10u);
    for (int i = 1; i <= 10; ++i)
      EXPECT_EQ(got[i - 1], std::to_string(i) + " n" + std::to_string(i) + " " + std::to_string(i) +
                                ".5");
    EXPECT_EQ(fetch(s, c.nrows), OCI_NO_DATA);
    EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), 0u);
    OCIHandleFree(s, OCI_HTYPE_STMT);
  }
}

// After the first end of data the server-cursor road leaves the error
// handle alone; the stored-result road records 01403 again.
TEST_P(FetchRoad, EndOfDataOnAnEmptyResultAndAfterIt)
{
  std::string t = table("empty", "id INT", "(1)");
  OCIStmt *s = prepare("SELECT id FROM " + t + " WHERE id > 1");
  sb4 id = 0;
  define(s, 1, &id, sizeof id, SQLT_INT);
  ASSERT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(fetch(s, 1), OCI_NO_DATA);
  EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), 0u);
  EXPECT_EQ(err->err_code, 1403);
  EXPECT_EQ(std::string(err->err_message),
            std::string(dvci_ora_prefix()) + "-01403: no data found");

  dvci_error_set(err, 77, "left by the application");
  EXPECT_EQ(fetch(s, 10), OCI_NO_DATA);
  EXPECT_EQ(err->err_code, v2() ? 77 : 1403);

  ASSERT_EQ(execute(s), OCI_SUCCESS) << "a new execute starts over";
  dvci_error_set(err, 77, "left by the application");
  EXPECT_EQ(fetch(s, 1), OCI_NO_DATA);
  EXPECT_EQ(err->err_code, 1403);
  OCIHandleFree(s, OCI_HTYPE_STMT);
}

/* ---- rows that fail inside a batch ---------------------------------------------------- */

// A value that is not a number in row 2 of 3: rows 1 and 3 still arrive
// and the call reports the row error, also when the end of data follows
// in the same call; the next call reports the end.
TEST_P(FetchRoad, ConversionFailureInRowTwoStillDeliversRowThree)
{
  std::string t = table("badrow", "id INT, v VARCHAR(10)", "(1, '1'), (2, 'x'), (3, '3')");
  for (ub4 nrows : {3u, 10u}) {
    SCOPED_TRACE("nrows " + std::to_string(nrows));
    OCIStmt *s = prepare("SELECT v FROM " + t + " ORDER BY id", 2);
    std::vector<sb4> v(nrows, -7);
    std::vector<sb2> ind(nrows);
    define(s, 1, v.data(), sizeof(sb4), SQLT_INT, ind.data());
    ASSERT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(fetch(s, nrows), OCI_ERROR);
    EXPECT_EQ(err->err_code, 1722) << err->err_message;
    EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), 3u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(fetch(s, nrows), OCI_NO_DATA);
    EXPECT_EQ(err->err_code, 1403);
    EXPECT_EQ(attr(s, OCI_ATTR_ROW_COUNT), 3u);
    OCIHandleFree(s, OCI_HTYPE_STMT);
  }
}

// A value longer than its column's first (empty) buffer is read whole;
// one longer than the define is cut with 1406; a NULL without indicator
// fails its row; the rows after each still arrive.
TEST_P(FetchRoad, LongValuesTruncationAndNullsInOneBatch)
{
  std::string x300(300, 'x'), y30(30, 'y');
  std::string t = table("long", "id INT, v VARCHAR(300)",
                        "(1, 'abc'), (2, NULL), (3, '" + x300 + "'), (4, '" + y30 + "')");
  const std::string q = "SELECT v FROM " + t + " ORDER BY id";

  struct Case {
    const char *name;
    sb4 size;
    bool indicators;
    sword rc;
    sb4 code;
    std::vector<std::string> values;
    std::vector<sb2> ind;
    std::vector<ub2> rcode;
  };
  const Case cases[] = {
      {"whole", 301, true, OCI_SUCCESS, 0, {"abc", "", x300, y30}, {0, -1, 0, 0}, {0, 1405, 0, 0}},
      {"cut", 11, true, OCI_ERROR, 1406, {"abc", "", x300.substr(0, 10), y30.substr(0, 10)},
       {0, -1, 300, 30}, {0, 1405, 1406, 1406}},
      {"null_without_indicator", 301, false, OCI_ERROR, 1405, {"abc", "", x300, y30}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *s = prepare(q, 1);
    std::vector<char> buf(4 * c.size, '#');
    sb2 ind[4] = {9, 9, 9, 9};
    ub2 rlen[4] = {}, rcode[4] = {};
    define(s, 1, buf.data(), c.size, SQLT_STR, c.indicators ? ind : nullptr, rlen, rcode);
    ASSERT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(fetch(s, 4), c.rc);
    if (c.rc != OCI_SUCCESS) {
      EXPECT_EQ(err->err_code, c.code) << err->err_message;
    }
    EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), 4u);
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(std::string(&buf[r * c.size]), c.values[r]) << "row " << r;
      EXPECT_EQ(rlen[r], c.values[r].size()) << "row " << r;
      if (c.indicators) {
        EXPECT_EQ(ind[r], c.ind[r]) << "row " << r;
        EXPECT_EQ(rcode[r], c.rcode[r]) << "row " << r;
      }
    }
    OCIHandleFree(s, OCI_HTYPE_STMT);
  }
}

// Columns of every kind the client library writes straight into the
// array rows (integers of their own width, decimal text, text into STR,
// AVC and a padded CHR, a decimal into VNU) beside ones that go through a
// conversion (a wider integer, an unsigned column, CHR with a length
// array), over NULLs, values that fit exactly, and values cut by their
// define.  Each row's buffer is compared over the expected bytes: the
// whole row (bytes after a value stay as they were), except after a
// decimal's NUL (the server's longer text was rewritten in place there).
// Run with every column, then with the straight ones only: the client
// library then fills the arrays a run of rows at a time, to the same bytes.
TEST_P(FetchRoad, ArrayRowsHoldWhatTheConversionGives)
{
  for (Mix mix : {Mix::Straight, Mix::Array, Mix::RowByRow}) {
    SCOPED_TRACE(mix == Mix::Straight ? "straight columns only"
                 : mix == Mix::Array  ? "every column, array fetch"
                                      : "every column, row by row");
    array_rows_hold_what_the_conversion_gives(mix);
  }
}

void FetchRoad::array_rows_hold_what_the_conversion_gives(Mix mix)
{
  std::string t = table("straight",
                        "id INT, t TINYINT, sm SMALLINT, i INT, b BIGINT, u INT UNSIGNED, "
                        "d DECIMAL(10,3), v VARCHAR(10), dt DATETIME(6), f DOUBLE",
                        "(1, 1, 2, 3, 4, 5, 1.5, 'abc', '2024-02-29 13:05:09.000031', 1.5), "
                        "(2, -1, -2, -3, -4000000000, 6, -0.5, 'abcdefgh', "
                        "'1999-12-31 23:59:59.999999', -0.1), "
                        "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                        "(4, 127, 32767, 2147483647, 9223372036854775807, 2147483647, "
                        "12345.678, 'abcde', '2000-01-01 00:00:00', 3e38)");
  auto le = [](long long v, size_t width) {
    return std::string(reinterpret_cast<const char *>(&v), width);
  };
  auto dbl = [](double v) { return std::string(reinterpret_cast<const char *>(&v), 8); };
  auto flt = [](double v) {
    const float f = static_cast<float>(v);
    return std::string(reinterpret_cast<const char *>(&f), 4);
  };
  auto odt = [](sb2 y, ub1 mo, ub1 d, ub1 h, ub1 mi, ub1 sec) {
    OCIDate v;
    memset(&v, 0, sizeof v);
    OCIDateSetDate(&v, y, mo, d);
    OCIDateSetTime(&v, h, mi, sec);
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
  };
  struct Col {
    const char *expr;
    sb4 size;
    ub2 dty;
    bool rlen;  // with a length array
    std::vector<std::string> slot;
    std::vector<sb2> ind;
    std::vector<ub2> len;
    std::vector<ub2> rcode;
    bool straight = true;  // fetched straight into the array
  };
  const std::string n = std::string(1, '\0');
  // A number's length byte and bytes, then the row's untouched rest.
  auto vnu = [](const char *text) {
    OCINumber num;
    EXPECT_EQ(getNumberFromStr(&num, text, static_cast<ub4>(strlen(text))), 0);
    std::string b(reinterpret_cast<const char *>(num.OCINumberPart), num.OCINumberPart[0] + 1u);
    return b + std::string(22 - b.size(), '#');
  };
  auto vnu_len = [&vnu](const char *text) { return static_cast<ub2>(vnu(text)[0]); };
  const std::vector<sb2> ok_null = {0, 0, -1, 0};
  const std::vector<ub2> codes_null = {0, 0, 1405, 0};
  auto widths = [](ub2 w) { return std::vector<ub2>{w, w, 0, w}; };
  const Col all[] = {
      {"t", 1, SQLT_INT, true, {le(1, 1), le(-1, 1), "#", le(127, 1)}, ok_null, widths(1),
       codes_null},
      {"sm", 2, SQLT_INT, true, {le(2, 2), le(-2, 2), "##", le(32767, 2)}, ok_null, widths(2),
       codes_null},
      {"i", 4, SQLT_INT, true, {le(3, 4), le(-3, 4), "####", le(2147483647, 4)}, ok_null,
       widths(4), codes_null},
      {"b", 8, SQLT_INT, true,
       {le(4, 8), le(-4000000000LL, 8), "########", le(9223372036854775807LL, 8)}, ok_null,
       widths(8), codes_null},
      {"i", 8, SQLT_INT, true, {le(3, 8), le(-3, 8), "########", le(2147483647, 8)}, ok_null,
       widths(8), codes_null, false},
      {"t", 2, SQLT_INT, true, {le(1, 2), le(-1, 2), "##", le(127, 2)}, ok_null, widths(2),
       codes_null, false},
      {"sm", 8, SQLT_INT, true, {le(2, 8), le(-2, 8), "########", le(32767, 8)}, ok_null,
       widths(8), codes_null, false},
      {"u", 4, SQLT_INT, true, {le(5, 4), le(6, 4), "####", le(2147483647, 4)}, ok_null,
       widths(4), codes_null, false},
      {"u", 8, SQLT_INT, true, {le(5, 8), le(6, 8), "########", le(2147483647, 8)}, ok_null,
       widths(8), codes_null, false},
      {"d", 22, SQLT_VNU, true, {vnu("1.5"), vnu("-.5"), std::string(22, '#'), vnu("12345.678")},
       ok_null, {vnu_len("1.5"), vnu_len("-.5"), 0, vnu_len("12345.678")}, codes_null},
      {"d", 6, SQLT_STR, true, {"1.5" + n, "-.5" + n, n + "#####", "12345" + n},
       {0, 0, -1, 9}, {3, 3, 0, 5}, {0, 0, 1405, 1406}},
      {"v", 6, SQLT_STR, true, {"abc" + n + "##", "abcde" + n, n + "#####", "abcde" + n},
       {0, 8, -1, 0}, {3, 5, 0, 5}, {0, 1406, 1405, 0}},
      {"v", 5, SQLT_STR, true, {"abc" + n + "#", "abcd" + n, n + "####", "abcd" + n},
       {0, 8, -1, 5}, {3, 4, 0, 4}, {0, 1406, 1405, 1406}},
      {"v", 6, SQLT_AVC, true, {"abc" + n + "##", "abcde" + n, "######", "abcde" + n},
       {0, 8, -1, 0}, {3, 5, 0, 5}, {0, 1406, 1405, 0}},
      {"v", 6, SQLT_CHR, false, {"abc   ", "abcdef", "      ", "abcde "}, {0, 8, -1, 0}, {},
       {0, 1406, 1405, 0}},
      {"v", 6, SQLT_CHR, true, {"abc###", "abcdef", "      ", "abcde#"}, {0, 8, -1, 0},
       {3, 6, 0, 5}, {0, 1406, 1405, 0}, false},
      {"dt", 7, SQLT_DAT, true,
       {"\x78\x7C\x02\x1D\x0E\x06\x0A", "\x77\xC7\x0C\x1F\x18\x3C\x3C", "#######",
        "\x78\x64\x01\x01\x01\x01\x01"},
       ok_null, widths(7), codes_null, false},
      {"dt", 8, SQLT_ODT, true,
       {odt(2024, 2, 29, 13, 5, 9), odt(1999, 12, 31, 23, 59, 59), "########",
        odt(2000, 1, 1, 0, 0, 0)},
       ok_null, widths(8), codes_null, false},
      {"f", 8, SQLT_BDOUBLE, true, {dbl(1.5), dbl(-0.1), "########", dbl(3e38)}, ok_null,
       widths(8), codes_null, false},
      {"f", 4, SQLT_BFLOAT, true, {flt(1.5), flt(-0.1), "####", flt(3e38)}, ok_null, widths(4),
       codes_null, false},
      {"f", 8, SQLT_FLT, true, {dbl(1.5), dbl(-0.1), "########", dbl(3e38)}, ok_null, widths(8),
       codes_null, false},
      {"f", 4, SQLT_FLT, true, {flt(1.5), flt(-0.1), "####", flt(3e38)}, ok_null, widths(4),
       codes_null, false},
  };
  std::vector<Col> cols;
  for (const Col &c : all)
    if (c.straight || mix != Mix::Straight)
      cols.push_back(c);
  const size_t ncols = cols.size();
  std::string q = "SELECT ";
  for (size_t c = 0; c < ncols; ++c)
    q += std::string(c ? ", " : "") + cols[c].expr;
  // Every column also into TIMESTAMP descriptors (the application's
  // descriptor array); row by row, a text column into SQLT_AFC besides,
  // which only the row-by-row fetch takes.
  q += mix == Mix::Straight ? "" : ", dt";
  q += mix == Mix::RowByRow ? ", v" : "";
  q += " FROM " + t + " ORDER BY id";

  OCIStmt *s = prepare(q, 2);
  std::vector<std::vector<char>> buf(ncols);
  std::vector<std::vector<sb2>> ind(ncols, std::vector<sb2>(4));
  std::vector<std::vector<ub2>> rlen(ncols, std::vector<ub2>(4)), rcode(ncols, std::vector<ub2>(4));
  for (size_t c = 0; c < ncols; ++c) {
    buf[c].resize(4 * static_cast<size_t>(cols[c].size));
    define(s, static_cast<ub4>(c + 1), buf[c].data(), cols[c].size, cols[c].dty, ind[c].data(),
           cols[c].rlen ? rlen[c].data() : nullptr, rcode[c].data());
  }
  OCIDateTime *stamps[4] = {};
  sb2 stamp_ind[4] = {};
  char afc[4][16];
  sb2 afc_ind[4];
  if (mix != Mix::Straight) {
    for (OCIDateTime *&d : stamps)
      ASSERT_EQ(OCIDescriptorAlloc(env, (void **)&d, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
    define(s, static_cast<ub4>(ncols + 1), stamps, sizeof stamps[0], SQLT_TIMESTAMP, stamp_ind);
  }
  if (mix == Mix::RowByRow)
    define(s, static_cast<ub4>(ncols + 2), afc, sizeof afc[0], SQLT_AFC, afc_ind);
  struct Stamp {
    sb2 y;
    ub1 mo, d, h, mi, sec;
    ub4 fsec;
  };
  const Stamp want_stamp[4] = {{2024, 2, 29, 13, 5, 9, 31000},
                               {1999, 12, 31, 23, 59, 59, 999999000},
                               {},
                               {2000, 1, 1, 0, 0, 0, 0}};
  // Twice: a new result binds the client library's rows again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("execute " + std::to_string(pass + 1));
    for (auto &b : buf)
      std::fill(b.begin(), b.end(), '#');
    ASSERT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
    probe::array_rows = 0;
    EXPECT_EQ(fetch(s, 4), OCI_ERROR);
    EXPECT_EQ(err->err_code, 1406) << err->err_message;
    EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), 4u);
    if (mix == Mix::RowByRow)
      EXPECT_EQ(probe::array_rows.load(), 0);
    else
      EXPECT_GT(probe::array_rows.load(), 0);
    for (size_t r = 0; r < 4 && mix != Mix::Straight; ++r) {
      SCOPED_TRACE("TIMESTAMP descriptor, row " + std::to_string(r + 1));
      EXPECT_EQ(stamp_ind[r], r == 2 ? -1 : 0);
      if (r == 2)
        continue;
      Stamp got{};
      ASSERT_EQ(OCIDateTimeGetDate(env, err, stamps[r], &got.y, &got.mo, &got.d), OCI_SUCCESS);
      ASSERT_EQ(OCIDateTimeGetTime(env, err, stamps[r], &got.h, &got.mi, &got.sec, &got.fsec),
                OCI_SUCCESS);
      EXPECT_EQ(std::make_tuple(got.y, got.mo, got.d, got.h, got.mi, got.sec, got.fsec),
                std::make_tuple(want_stamp[r].y, want_stamp[r].mo, want_stamp[r].d,
                                want_stamp[r].h, want_stamp[r].mi, want_stamp[r].sec,
                                want_stamp[r].fsec));
    }
    for (size_t c = 0; c < ncols; ++c) {
      const Col &col = cols[c];
      for (size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE("column " + std::to_string(c + 1) + " (" + col.expr + "), row " +
                     std::to_string(r + 1));
        EXPECT_EQ(std::string(&buf[c][r * col.size], col.slot[r].size()), col.slot[r]);
        EXPECT_EQ(ind[c][r], col.ind[r]);
        EXPECT_EQ(rcode[c][r], col.rcode[r]);
        if (col.rlen) {
          EXPECT_EQ(rlen[c][r], col.len[r]);
        }
      }
    }
    EXPECT_EQ(fetch(s, 4), OCI_NO_DATA);
  }
  OCIHandleFree(s, OCI_HTYPE_STMT);
  for (OCIDateTime *d : stamps)
    if (d != nullptr)
      OCIDescriptorFree(d, OCI_DTYPE_TIMESTAMP);
}

// The log at DEBUG into a directory of its own while it lives; the level
// before it comes back after.
class DebugLog
{
public:
  DebugLog()
  {
    char templ[] = "/tmp/dvci_fetch_log_XXXXXX";
    EXPECT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    const char *old = getenv("DVCI_LOG_DIR");
    had_dir_ = old != nullptr;
    old_dir_ = old ? old : "";
    setenv("DVCI_LOG_DIR", dir_.c_str(), 1);
    level_ = dvoci::g_log_level.exchange(LOG_LEVEL_DEBUG);
  }
  ~DebugLog()
  {
    dvoci::g_log_level.store(level_);
    if (had_dir_)
      setenv("DVCI_LOG_DIR", old_dir_.c_str(), 1);
    else
      unsetenv("DVCI_LOG_DIR");
    for (const std::string &f : files())
      unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  DebugLog(const DebugLog &) = delete;
  DebugLog &operator=(const DebugLog &) = delete;

  // Everything written so far.
  std::string text() const
  {
    std::string all;
    for (const std::string &f : files()) {
      std::ifstream in(dir_ + "/" + f);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

private:
  std::vector<std::string> files() const
  {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir_.c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
          out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

  std::string dir_;
  std::string old_dir_;
  bool had_dir_ = false;
  int level_ = 0;
};

// The log level does not choose how the values reach the defines: with
// the log at DEBUG every kind of column of the test above (fetched
// straight, through the array fetch, row by row) still gives the same
// bytes, and the calls that took the array fetch still take it.
TEST_P(FetchRoad, DebugLogGivesTheSameRows)
{
  DebugLog log;
  for (Mix mix : {Mix::Straight, Mix::Array, Mix::RowByRow}) {
    SCOPED_TRACE(mix == Mix::Straight ? "straight columns only, DEBUG log"
                 : mix == Mix::Array  ? "every column, array fetch, DEBUG log"
                                      : "every column, row by row, DEBUG log");
    array_rows_hold_what_the_conversion_gives(mix);
  }
  EXPECT_NE(log.text().find("row plan: position"), std::string::npos) << "no plan was logged";
}

// A wide row (41 columns), once with a define into I/O vectors among its
// columns (the column driver's kind) and once without (the array fetch
// takes the whole row): what the defines hold with the log off and with it
// at DEBUG, byte for byte.
TEST_P(FetchRoad, WideRowsAndVectorsAlikeWithTheDebugLog)
{
  for (bool vectors : {true, false}) {
    SCOPED_TRACE(vectors ? "with the I/O vectors" : "without the I/O vectors");
    wide_rows_alike_with_the_debug_log(vectors);
  }
}

void FetchRoad::wide_rows_alike_with_the_debug_log(bool vectors)
{
  constexpr int kGroups = 10;  // 4 columns each
  std::string rows;
  for (int r = 1; r <= 3; ++r)
    rows += std::string(r > 1 ? ", " : "") + "(" + std::to_string(r) + ", 'v" +
            std::to_string(r * 7) + "', " + std::to_string(r) + ".25, '2001-02-0" +
            std::to_string(r) + " 03:04:05')";
  rows += ", (4, NULL, NULL, NULL)";
  std::string t = table("wide", "id INT, v VARCHAR(10), d DECIMAL(8,2), dt DATETIME", rows);
  std::string q = "SELECT ";
  for (int g = 0; g < kGroups; ++g)
    q += std::string(g ? ", " : "") + "v, d, id, dt";
  q += ", id * 10 FROM " + t + " ORDER BY id";
  struct Def {
    sb4 size;
    ub2 dty;
  };
  const Def kinds[4] = {{8, SQLT_STR}, {22, SQLT_VNU}, {8, SQLT_INT}, {7, SQLT_DAT}};
  constexpr ub4 kRows = 4;
  constexpr int kCols = kGroups * 4;

  struct Got {
    std::vector<std::vector<char>> buf;
    std::vector<std::vector<sb2>> ind;
    std::vector<std::vector<ub2>> rlen, rcode;
    int vec[2][2] = {{-1, -1}, {-1, -1}};  // the vectors' rows 0-1 and 2-3
    sword rc = OCI_SUCCESS;
    ub4 fetched = 0;
    long array_rows = 0;
  };
  auto run = [&]() {
    Got g;
    g.buf.assign(kCols, {});
    g.ind.assign(kCols, std::vector<sb2>(kRows, 7));
    g.rlen.assign(kCols, std::vector<ub2>(kRows, 7));
    g.rcode.assign(kCols, std::vector<ub2>(kRows, 7));
    OCIStmt *s = prepare(q, 2);
    for (int c = 0; c < kCols; ++c) {
      const Def &k = kinds[c % 4];
      g.buf[c].assign(kRows * static_cast<size_t>(k.size), '#');
      define(s, static_cast<ub4>(c + 1), g.buf[c].data(), k.size, k.dty, g.ind[c].data(),
             g.rlen[c].data(), g.rcode[c].data());
    }
    OCIIOV iov[] = {{g.vec[0], sizeof g.vec[0]}, {g.vec[1], sizeof g.vec[1]}, {nullptr, 0}};
    int ten[kRows] = {};
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(s, &d, err, kCols + 1, vectors ? (void *)iov : (void *)ten,
                             sizeof(int), SQLT_INT, nullptr, nullptr, nullptr,
                             vectors ? OCI_IOV : OCI_DEFAULT),
              OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
    probe::array_rows = 0;
    g.rc = fetch(s, kRows);
    g.array_rows = probe::array_rows.load();
    if (!vectors)
      memcpy(g.vec, ten, sizeof ten);
    g.fetched = attr(s, OCI_ATTR_ROWS_FETCHED);
    EXPECT_EQ(fetch(s, 1), OCI_NO_DATA);
    OCIHandleFree(s, OCI_HTYPE_STMT);
    return g;
  };

  const Got off = run();
  Got on;
  {
    DebugLog log;
    on = run();
  }
  EXPECT_EQ(off.rc, OCI_SUCCESS);
  EXPECT_EQ(on.rc, OCI_SUCCESS);
  EXPECT_EQ(off.fetched, kRows);
  EXPECT_EQ(on.fetched, kRows);
  // Without the vectors every column is placed by the array fetch, with
  // the log on as well.
  EXPECT_EQ(off.array_rows, vectors ? 0 : static_cast<long>(kRows));
  EXPECT_EQ(on.array_rows, off.array_rows);
  for (int c = 0; c < kCols; ++c) {
    SCOPED_TRACE("column " + std::to_string(c + 1));
    EXPECT_EQ(off.buf[c], on.buf[c]);
    EXPECT_EQ(off.ind[c], on.ind[c]);
    EXPECT_EQ(off.rlen[c], on.rlen[c]);
    EXPECT_EQ(off.rcode[c], on.rcode[c]);
    // Rows 1-3 hold values, row 4 NULLs (but its id).
    const bool id = c % 4 == 2;
    EXPECT_EQ(off.ind[c], (std::vector<sb2>{0, 0, 0, static_cast<sb2>(id ? 0 : -1)}));
    EXPECT_EQ(off.rcode[c], (std::vector<ub2>{0, 0, 0, static_cast<ub2>(id ? 0 : 1405)}));
  }
  EXPECT_EQ(std::string(off.buf[kCols - 4].data()), "v7");
  EXPECT_EQ(std::string(off.buf[kCols - 4].data() + 8), "v14");
  long long third = 0;
  memcpy(&third, off.buf[kCols - 2].data() + 16, 8);
  EXPECT_EQ(third, 3);
  for (int v = 0; v < 2; ++v)
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(off.vec[v][r], (v * 2 + r + 1) * 10) << "vector " << v << ", row " << r;
      EXPECT_EQ(on.vec[v][r], off.vec[v][r]) << "vector " << v << ", row " << r;
    }
}

// A column that cannot be re-read after the row fetch fails the call: the
// row is neither counted nor reported as delivered.  (AFC: a text column
// read through its define's scratch buffer; STR defines are fetched
// straight into the array and never re-read.)
TEST_P(FetchRoad, FailedReReadIsAnErrorNotWrongData)
{
  std::string t = table("reread", "id INT, v VARCHAR(100)", "(1, 'first'), (2, 'second')");
  OCIStmt *s = prepare("SELECT v FROM " + t + " ORDER BY id", 1);
  char buf[2][101] = {};
  define(s, 1, buf, 101, SQLT_AFC);
  ASSERT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(fetch(s, 1), OCI_SUCCESS);
  EXPECT_STREQ(buf[0], "first");

  probe::fail_reread = true;
  EXPECT_EQ(fetch(s, 2), OCI_ERROR);
  probe::fail_reread = false;
  EXPECT_EQ(err->err_code, CR_OUT_OF_MEMORY);
  EXPECT_STREQ(err->err_message, "re-read refused for the test");
  EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), 0u);
  EXPECT_EQ(attr(s, OCI_ATTR_ROW_COUNT), 1u);
  EXPECT_STREQ(buf[0], "first") << "nothing converted from the row that failed";
  OCIHandleFree(s, OCI_HTYPE_STMT);
}

/* ---- exact fetch -------------------------------------------------------------------- */

TEST_P(FetchRoad, ExactFetch)
{
  std::string t = table("exact", "id INT", "(1), (2)");
  struct Case {
    const char *name;
    const char *where;
    ub4 iters;
    sword rc;
    sb4 code;
    ub4 delivered;
  };
  const Case cases[] = {
      {"fewer_than_the_rows", "", 1, OCI_ERROR, 1422, 1},
      {"all_rows", "", 2, OCI_SUCCESS, 0, 2},
      {"no_row", " WHERE id > 5", 1, OCI_NO_DATA, 1403, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *s = prepare(std::string("SELECT id FROM ") + t + c.where + " ORDER BY id", 1);
    sb4 id[2] = {};
    define(s, 1, id, sizeof(sb4), SQLT_INT);
    err->err_code = 0;
    EXPECT_EQ(execute(s, c.iters, OCI_EXACT_FETCH), c.rc) << err->err_message;
    EXPECT_EQ(err->err_code, c.code) << err->err_message;
    EXPECT_EQ(attr(s, OCI_ATTR_ROWS_FETCHED), c.delivered);
    for (ub4 r = 0; r < c.delivered; ++r)
      EXPECT_EQ(id[r], (sb4)r + 1);
    EXPECT_EQ(fetch(s, 1), OCI_ERROR) << "an exact fetch leaves nothing to fetch";
    EXPECT_EQ(err->err_code, 1002);
    OCIHandleFree(s, OCI_HTYPE_STMT);
  }
}

/* ---- one connection, two threads ---------------------------------------------------- */

// One thread fetches a query row by row while another executes on the same
// service context: the fetch holds the service context's mutex, so the two
// never drive the connection at the same time, and nothing deadlocks.
TEST_P(FetchRoad, FetchAndExecuteOnOneConnectionTakeTurns)
{
  std::string rows;
  for (int i = 1; i <= 200; ++i)
    rows += std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ")";
  std::string t = table("turns", "id INT", rows);
  OCIStmt *reader = prepare("SELECT id FROM " + t + " ORDER BY id", 1);
  OCIStmt *other = prepare("SELECT COUNT(*) FROM " + t, 1);
  OCIError *err2 = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, (void **)&err2, OCI_HTYPE_ERROR, 0, nullptr), 0);
  sb4 id = 0, count = 0;
  define(reader, 1, &id, sizeof id, SQLT_INT);
  define(other, 1, &count, sizeof count, SQLT_INT);
  ASSERT_EQ(execute(reader), OCI_SUCCESS) << err->err_message;

  probe::overlaps = 0;
  probe::watched = svc->mysql;
  std::atomic<bool> done{false};
  std::atomic<int> exec_failures{0};
  std::thread executor([&] {
    while (!done.load())
      if (OCIStmtExecute(svc, other, err2, 1, 0, nullptr, nullptr, OCI_DEFAULT) != OCI_SUCCESS ||
          count != 200)
        exec_failures.fetch_add(1);
  });
  int fetched = 0;
  sword rc;
  while ((rc = fetch(reader, 1)) == OCI_SUCCESS) {
    EXPECT_EQ(id, fetched + 1);
    ++fetched;
  }
  done = true;
  executor.join();
  probe::watched = nullptr;
  EXPECT_EQ(rc, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(fetched, 200);
  EXPECT_EQ(exec_failures.load(), 0) << err2->err_message;
  EXPECT_EQ(probe::overlaps.load(), 0) << "two threads inside one connection";
  OCIHandleFree(reader, OCI_HTYPE_STMT);
  OCIHandleFree(other, OCI_HTYPE_STMT);
}

/* ---- rows streamed off the connection -------------------------------------------- */

// Reads every row of an open query of ids 1..n, `nrows` at a time, into
// `got`; returns the last fetch's status.
struct IdReader {
  OCIStmt *s = nullptr;
  std::vector<sb4> id;
  std::vector<char> name;
  std::vector<std::string> got;

  sword step(OCIError *err, ub4 nrows)
  {
    sword rc = OCIStmtFetch2(s, err, nrows, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    ub4 n = 0;
    OCIAttrGet(s, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_ROWS_FETCHED, err);
    for (ub4 r = 0; r < n; ++r)
      got.push_back(std::to_string(id[r]) + ":" + &name[r * 24]);
    return rc;
  }
};

std::string id_rows(int n)
{
  std::string rows;
  for (int i = 1; i <= n; ++i)
    rows += std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ", 'v" + std::to_string(i) +
            "')";
  return rows;
}

std::vector<std::string> expected_ids(int from, int to)
{
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i)
    v.push_back(std::to_string(i) + ":v" + std::to_string(i));
  return v;
}

class StreamRoad : public FetchRoad
{
protected:
  IdReader open(const std::string &q, ub4 prefetch, ub4 array)
  {
    IdReader r;
    r.s = prepare(q, prefetch);
    r.id.assign(array, 0);
    r.name.assign(array * 24, '\0');
    define(r.s, 1, r.id.data(), sizeof(sb4), SQLT_INT);
    define(r.s, 2, r.name.data(), 24, SQLT_STR);
    EXPECT_EQ(execute(r.s), OCI_SUCCESS) << err->err_message;
    return r;
  }
};

// Two queries open on one connection, fetched in turns with arrays and
// prefetch counts that divide neither result: each delivers every row once
// and in order, and the end of data comes where it should.
TEST_P(StreamRoad, TwoQueriesOnOneConnectionFetchedInTurns)
{
  std::string t = table("turns2", "id INT, v VARCHAR(20)", id_rows(301));
  IdReader a = open("SELECT id, v FROM " + t + " ORDER BY id", 10, 7);
  IdReader b = open("SELECT id, v FROM " + t + " WHERE id <= 150 ORDER BY id DESC", 3, 16);
  sword ra = OCI_SUCCESS, rb = OCI_SUCCESS;
  while (ra == OCI_SUCCESS || rb == OCI_SUCCESS) {
    if (ra == OCI_SUCCESS)
      ra = a.step(err, 7);
    if (rb == OCI_SUCCESS)
      rb = b.step(err, 16);
  }
  EXPECT_EQ(ra, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(rb, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(a.got, expected_ids(1, 301));
  std::vector<std::string> down = expected_ids(1, 150);
  std::reverse(down.begin(), down.end());
  EXPECT_EQ(b.got, down);
  EXPECT_EQ(attr(a.s, OCI_ATTR_ROW_COUNT), 301u);
  EXPECT_EQ(attr(b.s, OCI_ATTR_ROW_COUNT), 150u);
  OCIHandleFree(a.s, OCI_HTYPE_STMT);
  OCIHandleFree(b.s, OCI_HTYPE_STMT);
}

// A commit, a DML statement, a ping, a text query and a re-execute of
// another statement in the middle of an open result: the open result goes
// on where it stopped.
TEST_P(StreamRoad, ConnectionUsedInTheMiddleOfAnOpenResult)
{
  std::string t = table("middle", "id INT, v VARCHAR(20)", id_rows(500));
  std::string log = table("middle_log", "n INT", "");
  IdReader a = open("SELECT id, v FROM " + t + " ORDER BY id", 20, 25);
  OCIStmt *ins = prepare("INSERT INTO " + log + " VALUES (1)");
  IdReader other = open("SELECT id, v FROM " + t + " WHERE id <= 3 ORDER BY id", 1, 3);
  ASSERT_EQ(a.step(err, 25), OCI_SUCCESS) << err->err_message;

  ASSERT_EQ(execute(ins, 1), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(a.step(err, 25), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(OCITransCommit(svc, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(a.step(err, 25), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(OCIPing(svc, err, OCI_DEFAULT), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(mysql_query(svc->mysql, ("SELECT COUNT(*) FROM " + log).c_str()), 0)
      << mysql_error(svc->mysql);
  MYSQL_RES *res = mysql_store_result(svc->mysql);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "1");
  mysql_free_result(res);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(a.step(err, 25), OCI_SUCCESS) << err->err_message;
    other.got.clear();
    ASSERT_EQ(execute(other.s), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(other.step(err, 3), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(other.got, expected_ids(1, 3));
  }
  sword rc;
  while ((rc = a.step(err, 25)) == OCI_SUCCESS) {
  }
  EXPECT_EQ(rc, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(a.got, expected_ids(1, 500));
  OCIHandleFree(a.s, OCI_HTYPE_STMT);
  OCIHandleFree(ins, OCI_HTYPE_STMT);
  OCIHandleFree(other.s, OCI_HTYPE_STMT);
}

// The rest of a result taken off the connection when another statement
// wants it is delivered as the streamed rows are: every column kind (with
// a TIME column, the rows are held as values; without, as sent), NULLs,
// unsigned and negative values, fractions of seconds, long texts.
TEST_P(StreamRoad, HeldRowsGiveWhatStreamedRowsGive)
{
  for (bool with_time : {false, true}) {
    SCOPED_TRACE(with_time ? "with a TIME column" : "every column held as sent");
    std::string t = table(with_time ? "held_t" : "held",
                          "id INT, tu TINYINT UNSIGNED, b BIGINT, fl FLOAT, f DOUBLE, "
                          "d DECIMAL(12,4), dd DATE, dt DATETIME(6), ts TIMESTAMP(3) NULL, "
                          "v VARCHAR(300), c CHAR(4), r RAW(4), tm TIME",
                          "(1, 255, -9223372036854775807, 1.25, -2.5e-300, -12.5, "
                          "'2024-02-29', '2024-02-29 13:05:09.000031', '2001-02-03 04:05:06.789',"
                          " 'abc', 'x', 'AB01', '12:34:56'),"
                          "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                          "NULL),"
                          "(3, 0, 42, -0.5, 1e300, 0.0001, '1999-12-31', "
                          "'1999-12-31 23:59:59.999999', '2038-01-01 00:00:00', REPEAT('x', 300), "
                          "'wxyz', '00', '00:00:00')");
    const std::string q = std::string("SELECT id, tu, b, fl, f, d, dd, dt, ts, v, c, r") +
                          (with_time ? ", tm" : "") + " FROM " + t + " ORDER BY id";
    const ub4 ncols = with_time ? 13 : 12;
    auto read = [&](bool interrupted) {
      OCIStmt *s = prepare(q, 1);
      char text[13][320];
      sb2 ind[13];
      OCIDateTime *stamp = nullptr;
      sb2 stamp_ind = 0;
      EXPECT_EQ(OCIDescriptorAlloc(env, (void **)&stamp, OCI_DTYPE_TIMESTAMP, 0, nullptr),
                OCI_SUCCESS);
      for (ub4 c = 0; c < ncols; ++c)
        define(s, c + 1, c == 7 ? (void *)&stamp : (void *)text[c],
               c == 7 ? (sb4)sizeof stamp : (sb4)sizeof text[c],
               c == 7 ? SQLT_TIMESTAMP : SQLT_STR, c == 7 ? &stamp_ind : &ind[c]);
      EXPECT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
      std::vector<std::string> rows;
      for (int row = 0;; ++row) {
        if (interrupted && row == 1) {
          // Another statement on the connection: the rest comes into memory.
          OCIStmt *other = prepare("SELECT 1 FROM DUAL", 1);
          sb4 one = 0;
          define(other, 1, &one, sizeof one, SQLT_INT);
          EXPECT_EQ(execute(other, 1), OCI_SUCCESS) << err->err_message;
          EXPECT_EQ(one, 1);
          OCIHandleFree(other, OCI_HTYPE_STMT);
        }
        sword rc = fetch(s, 1);
        if (rc == OCI_NO_DATA)
          break;
        EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
        if (rc != OCI_SUCCESS)
          break;
        std::string line;
        for (ub4 c = 0; c < ncols; ++c) {
          if (c == 7) {
            ub1 h = 0, mi = 0, sec = 0;
            ub4 fsec = 0;
            if (stamp_ind == 0) {
              EXPECT_EQ(OCIDateTimeGetTime(env, err, stamp, &h, &mi, &sec, &fsec), OCI_SUCCESS);
            }
            line += "|" + std::to_string(stamp_ind) + ":" + std::to_string(sec) + "." +
                    std::to_string(fsec);
          } else {
            line += "|" + std::to_string(ind[c]) + ":" + (ind[c] == -1 ? "" : text[c]);
          }
        }
        rows.push_back(line);
      }
      OCIDescriptorFree(stamp, OCI_DTYPE_TIMESTAMP);
      OCIHandleFree(s, OCI_HTYPE_STMT);
      return rows;
    };
    const std::vector<std::string> streamed = read(false);
    ASSERT_EQ(streamed.size(), 3u);
    EXPECT_NE(streamed[0].find("|0:9.31000|"), std::string::npos) << streamed[0];
    EXPECT_EQ(read(true), streamed);
  }
}

// A statement freed half-way through its result, and one re-executed
// half-way: the connection serves the next statements whole and in order.
TEST_P(StreamRoad, StatementFreedOrReexecutedHalfWay)
{
  std::string t = table("halfway", "id INT, v VARCHAR(20)", id_rows(400));
  const std::string q = "SELECT id, v FROM " + t + " ORDER BY id";
  IdReader gone = open(q, 10, 50);
  ASSERT_EQ(gone.step(err, 50), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(OCIHandleFree(gone.s, OCI_HTYPE_STMT), OCI_SUCCESS);

  IdReader again = open(q, 10, 50);
  ASSERT_EQ(again.step(err, 50), OCI_SUCCESS) << err->err_message;
  again.got.clear();
  ASSERT_EQ(execute(again.s), OCI_SUCCESS) << err->err_message;
  IdReader next = open(q, 7, 64);
  sword ra, rn;
  while ((ra = again.step(err, 50)) == OCI_SUCCESS) {
  }
  while ((rn = next.step(err, 64)) == OCI_SUCCESS) {
  }
  EXPECT_EQ(ra, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(rn, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(again.got, expected_ids(1, 400));
  EXPECT_EQ(next.got, expected_ids(1, 400));
  OCIHandleFree(again.s, OCI_HTYPE_STMT);
  OCIHandleFree(next.s, OCI_HTYPE_STMT);
}

// A result many times the prefetch count and the fetch array, with values
// longer than their first buffer growing along the way, read while another
// statement interrupts it now and then (run under AddressSanitizer in the
// default build).
TEST_P(StreamRoad, LongResultReadInSmallArraysWithInterruptions)
{
  std::string rows;
  for (int i = 1; i <= 6000; ++i)
    rows += std::string(i > 1 ? "," : "") + "(" + std::to_string(i) + ", REPEAT('x', " +
            std::to_string(i % 97) + "))";
  std::string t = table("long", "id INT, v VARCHAR(200)", rows);
  OCIStmt *s = prepare("SELECT id, v FROM " + t + " ORDER BY id", 8);
  OCIStmt *ping = prepare("SELECT 1 FROM DUAL");
  sb4 one = 0;
  define(ping, 1, &one, sizeof one, SQLT_INT);
  const ub4 array = 13;
  std::vector<sb4> id(array);
  std::vector<char> v(array * 101);
  std::vector<sb2> ind(array);
  define(s, 1, id.data(), sizeof(sb4), SQLT_INT);
  define(s, 2, v.data(), 101, SQLT_STR, ind.data());
  ASSERT_EQ(execute(s), OCI_SUCCESS) << err->err_message;
  int expect = 1, calls = 0;
  sword rc;
  while ((rc = fetch(s, array)) == OCI_SUCCESS || rc == OCI_NO_DATA) {
    ub4 n = attr(s, OCI_ATTR_ROWS_FETCHED);
    for (ub4 r = 0; r < n; ++r, ++expect) {
      ASSERT_EQ(id[r], expect);
      ASSERT_EQ(std::string(&v[r * 101]), std::string(static_cast<size_t>(expect % 97), 'x'));
    }
    if (rc == OCI_NO_DATA)
      break;
    if (++calls % 50 == 0) {
      ASSERT_EQ(execute(ping, 1), OCI_SUCCESS) << err->err_message;
    }
  }
  EXPECT_EQ(rc, OCI_NO_DATA) << err->err_message;
  EXPECT_EQ(expect, 6001);
  OCIHandleFree(s, OCI_HTYPE_STMT);
  OCIHandleFree(ping, OCI_HTYPE_STMT);
}

INSTANTIATE_TEST_SUITE_P(Roads, StreamRoad, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         road_name);

INSTANTIATE_TEST_SUITE_P(Roads, FetchRoad, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         road_name);

}  // namespace
