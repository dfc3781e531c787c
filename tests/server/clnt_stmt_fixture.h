// Fixture of the statement-layer tests: one connection per test, run once
// on each protocol road (plain prepared statements, prepare-execute).
#ifndef DVCI_TESTS_CLNT_STMT_FIXTURE_H
#define DVCI_TESTS_CLNT_STMT_FIXTURE_H

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mysql.h"
#include "testdb.h"

namespace dvtest {

enum class Road { Plain, PrepareExecute };

inline std::string road_name(const ::testing::TestParamInfo<Road> &info)
{
  return info.param == Road::Plain ? "Plain" : "PrepareExecute";
}

class StmtRoad : public ::testing::TestWithParam<Road> {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(mysql_server_init(0, nullptr, nullptr), 0); }
  static void TearDownTestSuite() { mysql_server_end(); }

  void SetUp() override
  {
    m = connect();
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override
  {
    for (MYSQL_STMT *s : stmts)
      mysql_stmt_close(s);
    for (const std::string &t : tables)
      mysql_query(m, ("DROP TABLE IF EXISTS " + t).c_str());
    for (MYSQL *c : extra)
      mysql_close(c);
    mysql_close(m);
  }

  bool v2() const { return GetParam() == Road::PrepareExecute; }

  MYSQL *connect()
  {
    const auto &db = TestDb::get();
    MYSQL *c = mysql_init(nullptr);
    int on = v2() ? 1 : 0;
    EXPECT_EQ(mysql_options(c, DV_OPT_USE_PREPARE_EXECUTE, &on), 0);
    if (mysql_real_connect(c, db.host.c_str(), db.user.c_str(), db.password.c_str(), db.db.c_str(),
                           db.port, nullptr, 0x30000002) == nullptr) {
      ADD_FAILURE() << mysql_errno(c) << " " << mysql_error(c);
      mysql_close(c);
      return nullptr;
    }
    EXPECT_EQ(get_use_prepare_execute(c), on);
    return c;
  }

  // A table name of this test and road, dropped at the end (tests may run
  // at the same time).
  std::string table(const std::string &base)
  {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string full = std::string(info->test_suite_name()) + "." + info->name();
    unsigned int h = 2166136261u;
    for (char c : full)
      h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%06x", h & 0xffffffu);
    std::string t = base + suffix;
    mysql_query(m, ("DROP TABLE IF EXISTS " + t).c_str());
    tables.push_back(t);
    return t;
  }

  void sql(const std::string &q, MYSQL *c = nullptr)
  {
    MYSQL *on = c ? c : m;
    ASSERT_EQ(mysql_query(on, q.c_str()), 0) << q << ": " << mysql_error(on);
    mysql_free_result(mysql_store_result(on));
  }

  MYSQL_STMT *prepare(const std::string &q, MYSQL *c = nullptr)
  {
    MYSQL_STMT *s = mysql_stmt_init(c ? c : m);
    EXPECT_NE(s, nullptr);
    stmts.push_back(s);
    int rc = v2() ? mysql_stmt_prepare_v2(s, q.c_str(), q.size(), nullptr)
                  : mysql_stmt_prepare(s, q.c_str(), q.size());
    EXPECT_EQ(rc, 0) << q << ": " << mysql_stmt_error(s);
    sqls[s] = q;
    return s;
  }

  // Executes as the OCI side does on each road: plain execute (a query's
  // rows then stream as they are fetched), or execute_v2 with a row or
  // iteration count.
  int execute(MYSQL_STMT *s, unsigned long count = 1, unsigned long mode = 0)
  {
    if (!v2())
      return mysql_stmt_execute(s);
    const std::string &q = sqls[s];
    return mysql_stmt_execute_v2(s, q.c_str(), q.size(), count, mode, nullptr);
  }

  // Next row as the OCI fetch loops ask for it on each road.
  int fetch(MYSQL_STMT *s, unsigned long prefetch = 1)
  {
    if (!v2())
      return mysql_stmt_fetch(s);
    s->prefetch_rows = prefetch;
    s->orientation = DV_FETCH_NEXT;
    s->fetch_offset = 0;
    return mysql_stmt_fetch_oracle_implicit_cursor(s, 0);
  }

  MYSQL *m = nullptr;
  std::vector<MYSQL_STMT *> stmts;
  std::vector<std::string> tables;
  std::vector<MYSQL *> extra;
  std::map<MYSQL_STMT *, std::string> sqls;
};

// Result binds with buffers of their own; values land in the records'
// own length_value, is_null_value and error_value.
struct Binds {
  std::vector<MYSQL_BIND> b;
  std::vector<std::vector<char>> buf;

  // size 0: no buffer (the two-step fetch learns the length).
  Binds &add(enum enum_field_types t, size_t size = 0)
  {
    MYSQL_BIND x;
    memset(&x, 0, sizeof x);
    x.buffer_type = t;
    x.buffer_length = static_cast<unsigned long>(size);
    b.push_back(x);
    buf.emplace_back(size);
    return *this;
  }
  MYSQL_BIND *get()
  {
    for (size_t i = 0; i < b.size(); ++i)
      b[i].buffer = buf[i].empty() ? nullptr : buf[i].data();
    return b.data();
  }
  std::string text(size_t i) const
  {
    return std::string(buf[i].data(), std::min<size_t>(b[i].length_value, buf[i].size()));
  }
  long long i64(size_t i) const
  {
    long long v = 0;
    memcpy(&v, buf[i].data(), std::min<size_t>(8, buf[i].size()));
    return v;
  }
  bool null(size_t i) const { return b[i].is_null_value != 0; }
  bool truncated(size_t i) const { return b[i].error_value != 0; }
  unsigned long length(size_t i) const { return b[i].length_value; }
};

// Parameter binds over caller-owned values.
inline MYSQL_BIND param(enum enum_field_types t, const void *buf, unsigned long len,
                        my_bool *is_null = nullptr)
{
  MYSQL_BIND b;
  memset(&b, 0, sizeof b);
  b.buffer_type = t;
  b.buffer = const_cast<void *>(buf);
  b.buffer_length = len;
  b.is_null = is_null;
  return b;
}

}  // namespace dvtest

#endif
