// SQLT_UIN binds of 1, 2, 4 and 8 bytes, their top bit clear and set,
// reach the server as the unsigned values they hold, on both protocol
// roads and on every road a bind value takes, with one execute per value
// and as one array execute: an INSERT, a PL/SQL block (its IN value and an
// OUT copy of it), the IN OUT argument of a CALL executed twice (the first
// execution runs as prepared, the next ones as a block with the arguments
// in user variables), and the IN bind of an INSERT ... RETURNING INTO.  The
// values are read back as text from a NUMBER(20) column.
#include <stdint.h>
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

// The values of one width: below and at the top bit, and all bits set.
struct Width {
  ub4 size;
  std::vector<unsigned long long> values;
};

const Width kWidths[] = {
    {1, {1, 127, 128, 255}},
    {2, {32767, 32768, 65535}},
    {4, {2147483647ULL, 2147483648ULL, 4294967295ULL}},
    {8, {9223372036854775807ULL, 9223372036854775808ULL, 18446744073709551615ULL}},
};

// What a form gives back in the caller's buffers: nothing, the value
// copied to an OUT bind :3 (SQLT_UIN, or SQLT_STR), or the IN OUT value :2.
enum class Back { None, Uin, Text, InOut };

// A road a bound value takes: the statement ({t} the table, {p} a procedure
// inserting its arguments, the second IN OUT), what it gives back, how
// many times each value is executed on one statement, and whether the
// values go as one array execute or one execute each.
struct Form {
  const char *name;
  const char *sql;
  Back back;
  int runs;
  bool array;
};

const char kInsert[] = "INSERT INTO {t} (id, n) VALUES (:1, :2)";
const char kBlock[] = "BEGIN INSERT INTO {t} (id, n) VALUES (:1, :2); :3 := :2; END;";
// The first execution runs the CALL as prepared, the next ones as a block
// with the arguments in user variables.
const char kCall[] = "CALL {p}(:1, :2)";
const char kReturning[] = "INSERT INTO {t} (id, n) VALUES (:1, :2) RETURNING n INTO :3";

const Form kForms[] = {
    {"Insert", kInsert, Back::None, 1, false}, {"InsertArray", kInsert, Back::None, 1, true},
    {"Block", kBlock, Back::Uin, 1, false},    {"BlockArray", kBlock, Back::Uin, 1, true},
    {"Call", kCall, Back::InOut, 2, false},    {"CallArray", kCall, Back::InOut, 2, true},
};
const Form kReturningForms[] = {
    {"Returning", kReturning, Back::Text, 1, false},
    {"ReturningArray", kReturning, Back::Text, 1, true},
};

// n unsigned integers of one width, packed as an OCI array of SQLT_UIN.
class UinArray
{
public:
  UinArray(ub4 width, const std::vector<unsigned long long> &v) : w(width), bytes(v.size() * width)
  {
    for (size_t i = 0; i < v.size(); ++i)
      put(i, v[i]);
  }
  void *at(size_t i) { return &bytes[i * w]; }
  unsigned long long get(size_t i) const
  {
    const unsigned char *p = &bytes[i * w];
    switch (w) {
    case 1: return *p;
    case 2: return read<uint16_t>(p);
    case 4: return read<uint32_t>(p);
    default: return read<uint64_t>(p);
    }
  }
  void put(size_t i, unsigned long long v)
  {
    unsigned char *p = &bytes[i * w];
    switch (w) {
    case 1: *p = static_cast<uint8_t>(v); break;
    case 2: write(p, static_cast<uint16_t>(v)); break;
    case 4: write(p, static_cast<uint32_t>(v)); break;
    default: write(p, static_cast<uint64_t>(v)); break;
    }
  }
  const ub4 w;

private:
  template <typename T>
  static T read(const unsigned char *p)
  {
    T x;
    memcpy(&x, p, sizeof x);
    return x;
  }
  template <typename T>
  static void write(unsigned char *p, T x)
  {
    memcpy(p, &x, sizeof x);
  }
  std::vector<unsigned char> bytes;
};

class UnsignedBinds : public ::testing::TestWithParam<std::tuple<Road, Form>>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = exec_test::own_name("UB", "T");
    p = exec_test::own_name("UB", "P");
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + t, "PROCEDURE IF EXISTS " + p});
    s.sql("CREATE TABLE " + t + " (id NUMBER(10), n NUMBER(20))");
    s.sql("CREATE PROCEDURE " + p + " (id IN NUMBER, n IN OUT NUMBER(20)) AS BEGIN INSERT INTO " +
          t + " (id, n) VALUES (id, n); END;");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE " + t, "PROCEDURE " + p});
  }

  // Binds position pos to SQLT_UIN values of v's width from element i on.
  void bind_uin(Stmt &st, ub4 pos, UinArray &v, size_t i)
  {
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, pos, v.at(i), static_cast<sb4>(v.w), SQLT_UIN, nullptr,
                           nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
  }

  // Sends the values of w by the test's form: run r of value i has id
  // r * n + i.  Returns what came back in the caller's buffers by id
  // (empty for a form that gives nothing back).
  std::vector<std::string> send(const Width &w)
  {
    const Form &f = std::get<1>(GetParam());
    const size_t n = w.values.size();
    std::vector<sb4> ids(n * f.runs);
    for (size_t k = 0; k < ids.size(); ++k)
      ids[k] = static_cast<sb4>(k);
    std::vector<std::string> back(f.back == Back::None ? 0 : ids.size());
    const std::string sql = exec_test::own_names(f.sql, {{"{t}", t}, {"{p}", p}});
    // One statement for the whole array, or one per value.
    for (size_t first = 0; first < n; first += f.array ? n : 1) {
      const size_t count = f.array ? n : 1;
      Stmt st(s);
      EXPECT_EQ(st.prepare(sql), OCI_SUCCESS) << s.text();
      for (int r = 0; r < f.runs; ++r) {
        UinArray in(w.size, w.values);
        UinArray out(w.size, std::vector<unsigned long long>(n, 0));
        std::vector<char> text(n * 24, '\0');
        EXPECT_EQ(st.bind(1, &ids[r * n + first], sizeof ids[0], SQLT_INT), OCI_SUCCESS);
        bind_uin(st, 2, in, first);
        if (f.back == Back::Uin) {
          bind_uin(st, 3, out, first);
        } else if (f.back == Back::Text) {
          EXPECT_EQ(st.bind(3, &text[first * 24], 24, SQLT_STR), OCI_SUCCESS);
        }
        EXPECT_EQ(st.exec(static_cast<ub4>(count)), OCI_SUCCESS) << s.text();
        for (size_t i = first; i < first + count && !back.empty(); ++i)
          back[r * n + i] = f.back == Back::Text  ? std::string(&text[i * 24])
                            : f.back == Back::Uin ? std::to_string(out.get(i))
                                                  : std::to_string(in.get(i));
      }
    }
    return back;
  }

  Session s{std::get<0>(GetParam())};
  std::string t, p;
};

// Every value of every width is stored as the unsigned number bound (each
// run of it), and what the form gives back into the caller's buffers is
// that number too.
TEST_P(UnsignedBinds, ServerKeepsTheValue)
{
  for (const Width &w : kWidths) {
    SCOPED_TRACE("width " + std::to_string(w.size));
    s.sql("DELETE FROM " + t);
    const std::vector<std::string> back = send(w);
    std::vector<std::string> want;
    for (int r = 0; r < std::get<1>(GetParam()).runs; ++r)
      for (unsigned long long v : w.values)
        want.push_back(std::to_string(v));
    EXPECT_EQ(s.column("SELECT n FROM " + t + " ORDER BY id"), want);
    if (!back.empty()) {
      EXPECT_EQ(back, want);
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Road, Form>> &info)
{
  return std::get<1>(info.param).name;
}

void PrintTo(const Form &f, std::ostream *os) { *os << f.name; }

INSTANTIATE_TEST_SUITE_P(Plain, UnsignedBinds,
                         ::testing::Combine(::testing::Values(Road::Plain),
                                            ::testing::ValuesIn(kForms)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(PrepareExecute, UnsignedBinds,
                         ::testing::Combine(::testing::Values(Road::PrepareExecute),
                                            ::testing::ValuesIn(kForms)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(PlainReturning, UnsignedBinds,
                         ::testing::Combine(::testing::Values(Road::Plain),
                                            ::testing::ValuesIn(kReturningForms)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(PrepareExecuteReturning, UnsignedBinds,
                         ::testing::Combine(::testing::Values(Road::PrepareExecute),
                                            ::testing::ValuesIn(kReturningForms)),
                         case_name);

}  // namespace
