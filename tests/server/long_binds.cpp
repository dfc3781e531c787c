// SQLT_LNG input binds: character data of exactly the bound length (no
// terminator read, trailing blanks kept), values of 0, 10 and 100,000
// bytes into a VARCHAR2, a CLOB and a LONG column, on both protocol roads
// and on every road a bind value takes: an INSERT, a PL/SQL block and the
// IN argument of a CALL executed twice (the first execution runs as
// prepared, the next as a block with the arguments in user variables),
// each with one execute per value and as one array execute.  A value of
// no characters is the NULL value, as for the other character types.
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

// A road a bound value takes: the statement ({t} the table, {c} its
// column, {p} a procedure inserting its arguments), how many times each
// value is executed on one statement, and whether the values go as one
// array execute or one execute each.
struct Form {
  const char *name;
  const char *sql;
  int runs;
  bool array;
};

const char kInsert[] = "INSERT INTO {t} (id, {c}) VALUES (:1, :2)";
const char kBlock[] = "BEGIN INSERT INTO {t} (id, {c}) VALUES (:1, :2); END;";
const char kCall[] = "CALL {p}(:1, :2)";

const Form kForms[] = {
    {"Insert", kInsert, 1, false}, {"InsertArray", kInsert, 1, true},
    {"Block", kBlock, 1, false},   {"BlockArray", kBlock, 1, true},
    {"Call", kCall, 2, false},     {"CallArray", kCall, 2, true},
};

// A column the values go into, with the sizes it takes.
struct Column {
  const char *name;
  const char *type;
  std::vector<size_t> sizes;
};

const Column kColumns[] = {
    {"v", "VARCHAR2(100)", {0, 10}},
    {"c", "CLOB", {0, 10, 100000}},
    {"l", "LONG", {0, 10, 100000}},
};

constexpr size_t kRows = 3;

// Value k (of kRows) of `size` bytes: letters by k and position, every
// fifth byte a blank, the last two blanks; no NUL anywhere.
std::string value_of(size_t k, size_t size)
{
  std::string v(size, ' ');
  for (size_t i = 0; i < size; ++i)
    if (i % 5 != 4 && i + 2 < size)
      v[i] = static_cast<char>('a' + (i + 7 * k) % 26);
  return v;
}

class LongBinds : public ::testing::TestWithParam<std::tuple<Road, Form>>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = exec_test::own_name("LB", "T");
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + t});
    s.sql("CREATE TABLE " + t + " (id NUMBER(10), v VARCHAR2(100), c CLOB, l LONG)");
    for (const Column &c : kColumns) {
      const std::string p = proc(c);
      exec_test::drop_objects(s.svc->mysql, {"PROCEDURE IF EXISTS " + p});
      s.sql("CREATE PROCEDURE " + p + " (id IN NUMBER, x IN " + c.type + ") AS BEGIN INSERT INTO " +
            t + " (id, " + c.name + ") VALUES (id, x); END;");
    }
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE " + t});
    for (const Column &c : kColumns)
      exec_test::drop_objects(s.svc->mysql, {"PROCEDURE " + proc(c)});
  }

  std::string proc(const Column &c) const
  {
    return exec_test::own_name("LB", (std::string("P") + c.name).c_str());
  }

  // Sends kRows values of `size` bytes into column c by the test's form:
  // run r of value i has id r * kRows + i.  The values lie back to back
  // in one buffer followed by bytes that are no part of any value.
  void send(const Column &c, size_t size)
  {
    const Form &f = std::get<1>(GetParam());
    std::string values;
    for (size_t k = 0; k < kRows; ++k)
      values += value_of(k, size);
    values += "#NOT-A-VALUE#";
    std::vector<sb4> ids(kRows * f.runs);
    for (size_t k = 0; k < ids.size(); ++k)
      ids[k] = static_cast<sb4>(k);
    const std::string sql =
        exec_test::own_names(f.sql, {{"{t}", t}, {"{c}", c.name}, {"{p}", proc(c)}});
    for (size_t first = 0; first < kRows; first += f.array ? kRows : 1) {
      const size_t count = f.array ? kRows : 1;
      Stmt st(s);
      ASSERT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
      for (int r = 0; r < f.runs; ++r) {
        ASSERT_EQ(st.bind(1, &ids[r * kRows + first], sizeof ids[0], SQLT_INT), OCI_SUCCESS);
        ASSERT_EQ(st.bind(2, &values[first * size], static_cast<sb4>(size), SQLT_LNG), OCI_SUCCESS)
            << s.text();
        EXPECT_EQ(st.exec(static_cast<ub4>(count)), OCI_SUCCESS) << s.text();
      }
    }
  }

  Session s{std::get<0>(GetParam())};
  std::string t;
};

// Every value arrives whole, blanks and all, and nothing after it: the
// column holds exactly the bound bytes (NULL for no bytes), each run.
TEST_P(LongBinds, ColumnHoldsTheBoundText)
{
  const Form &f = std::get<1>(GetParam());
  for (const Column &c : kColumns) {
    for (size_t size : c.sizes) {
      SCOPED_TRACE(std::string(c.type) + ", " + std::to_string(size) + " bytes");
      s.sql("DELETE FROM " + t);
      send(c, size);
      std::vector<std::string> want;
      for (int r = 0; r < f.runs; ++r)
        for (size_t k = 0; k < kRows; ++k)
          want.push_back(size == 0 ? "NULL" : value_of(k, size));
      EXPECT_EQ(s.column(std::string("SELECT ") + c.name + " FROM " + t + " ORDER BY id"), want);
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Road, Form>> &info)
{
  return std::get<1>(info.param).name;
}

void PrintTo(const Form &f, std::ostream *os) { *os << f.name; }

INSTANTIATE_TEST_SUITE_P(Plain, LongBinds,
                         ::testing::Combine(::testing::Values(Road::Plain),
                                            ::testing::ValuesIn(kForms)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(PrepareExecute, LongBinds,
                         ::testing::Combine(::testing::Values(Road::PrepareExecute),
                                            ::testing::ValuesIn(kForms)),
                         case_name);

}  // namespace
