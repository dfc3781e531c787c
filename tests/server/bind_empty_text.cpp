// A character value bound empty is NULL, as a VARCHAR2 holds no empty
// string: every character type (CHR, STR, AFC, AVC, VCS, LVC), bound for one
// row or for an array of rows, on both protocol roads.  The rows are found
// by IS NULL; the values around them arrive whole.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

// One bound value: the bytes of each row (stride bytes apart), the value
// size, and the actual lengths when the case gives them.
struct Value {
  const char *label;
  ub2 dty;
  sb4 size;
  std::vector<std::string> rows;  // each padded to size bytes
  std::vector<ub2> alen;          // empty: no actual-length array
  std::vector<bool> null;         // what each row must read as
};

std::string prefixed(ub4 prefix, const std::string &text, size_t size)
{
  std::string v(size, '\0');
  if (prefix == 2) {
    ub2 n = static_cast<ub2>(text.size());
    memcpy(&v[0], &n, 2);
  } else {
    ub4 n = static_cast<ub4>(text.size());
    memcpy(&v[0], &n, 4);
  }
  memcpy(&v[prefix], text.data(), text.size());
  return v;
}

std::string padded(const std::string &text, size_t size)
{
  std::string v(size, '\0');
  memcpy(&v[0], text.data(), text.size());
  return v;
}

// The text the value of row r carries when it is not NULL.
std::string text_of(const Value &v, size_t r)
{
  const std::string &b = v.rows[r];
  switch (v.dty) {
  case SQLT_STR:
  case SQLT_AVC: return std::string(b.c_str());
  case SQLT_VCS: {
    ub2 n;
    memcpy(&n, b.data(), 2);
    return b.substr(2, n);
  }
  case SQLT_LVC: {
    ub4 n;
    memcpy(&n, b.data(), 4);
    return b.substr(4, n);
  }
  default: {
    std::string text = v.alen.empty() ? b.substr(0, v.size) : b.substr(0, v.alen[r]);
    // CHR without actual lengths goes without its trailing blanks.
    if (v.dty == SQLT_CHR && v.alen.empty())
      text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  }
}

class BindEmptyText : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    // One table per test and road: the tests run side by side.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    t = "bind_empty_" + test.substr(0, test.find('/')) +
        (GetParam() == Road::Plain ? "_v1" : "_v2");
    s.sql("DROP TABLE IF EXISTS " + t);
    s.sql("CREATE TABLE " + t + " (k INT, v VARCHAR2(16))");
  }
  void TearDown() override { s.sql("DROP TABLE IF EXISTS " + t); }

  // Inserts the rows of v with keys from k, all in one execution.
  void insert(const Value &v, sb4 k)
  {
    SCOPED_TRACE(v.label);
    const ub4 n = static_cast<ub4>(v.rows.size());
    std::vector<sb4> keys(n);
    std::string bytes;
    for (ub4 r = 0; r < n; ++r) {
      keys[r] = k + static_cast<sb4>(r);
      bytes += v.rows[r];
    }
    std::vector<ub2> alen = v.alen;
    Stmt st(s);
    ASSERT_EQ(st.prepare("INSERT INTO " + t + " VALUES (:k, :v)"), OCI_SUCCESS);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, keys.data(), sizeof(sb4), SQLT_INT, nullptr,
                           nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 2, &bytes[0], v.size, v.dty, nullptr,
                           alen.empty() ? nullptr : alen.data(), nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(st.exec(n), OCI_SUCCESS) << s.text();
    for (ub4 r = 0; r < n; ++r)
      want.push_back(std::to_string(keys[r]) + ":" + (v.null[r] ? "<null>" : text_of(v, r)));
  }

  std::vector<std::string> rows()
  {
    return s.column("SELECT CONCAT(k, ':', CASE WHEN v IS NULL THEN '<null>' ELSE v END) FROM " +
                    t + " ORDER BY k");
  }

  Session s{GetParam()};
  std::string t;
  std::vector<std::string> want;
};

// One row per execution: each type's empty forms, and a value of each type
// that is not empty.
TEST_P(BindEmptyText, SingleValues)
{
  const std::vector<Value> values = {
      {"chr size 0", SQLT_CHR, 0, {"x"}, {}, {true}},
      {"chr actual length 0", SQLT_CHR, 3, {"abc"}, {0}, {true}},
      {"chr blanks only", SQLT_CHR, 3, {"   "}, {}, {true}},
      {"chr", SQLT_CHR, 3, {"ab "}, {}, {false}},
      {"str empty", SQLT_STR, 8, {padded("", 8)}, {}, {true}},
      {"str size 1", SQLT_STR, 1, {padded("", 1)}, {}, {true}},
      {"str size 0", SQLT_STR, 0, {"x"}, {}, {true}},
      {"str", SQLT_STR, 8, {padded("str", 8)}, {}, {false}},
      {"afc size 0", SQLT_AFC, 0, {"x"}, {}, {true}},
      {"afc actual length 0", SQLT_AFC, 3, {"abc"}, {0}, {true}},
      {"afc", SQLT_AFC, 3, {"a  "}, {}, {false}},
      {"avc empty", SQLT_AVC, 8, {padded("", 8)}, {}, {true}},
      {"avc", SQLT_AVC, 8, {padded("avc", 8)}, {}, {false}},
      {"vcs length 0", SQLT_VCS, 8, {prefixed(2, "", 8)}, {}, {true}},
      {"vcs", SQLT_VCS, 8, {prefixed(2, "vcs", 8)}, {}, {false}},
      {"lvc length 0", SQLT_LVC, 8, {prefixed(4, "", 8)}, {}, {true}},
      {"lvc", SQLT_LVC, 8, {prefixed(4, "lvc", 8)}, {}, {false}},
  };
  sb4 k = 1;
  for (const Value &v : values)
    ASSERT_NO_FATAL_FAILURE(insert(v, k++));
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(s.column("SELECT COUNT(*) FROM " + t + " WHERE v IS NULL"),
            (std::vector<std::string>{"11"}));
}

// An array execution: the empty element between two values is NULL, the
// values keep their text.
TEST_P(BindEmptyText, ArrayElements)
{
  const std::vector<bool> middle = {false, true, false};
  const std::vector<Value> values = {
      {"chr actual lengths", SQLT_CHR, 4, {"a   ", "bbbb", "cc  "}, {1, 0, 2}, middle},
      {"chr blanks", SQLT_CHR, 4, {"a   ", "    ", "cc  "}, {}, middle},
      {"str", SQLT_STR, 4, {padded("a", 4), padded("", 4), padded("cc", 4)}, {}, middle},
      {"afc actual lengths", SQLT_AFC, 4, {"a   ", "bbbb", "cc  "}, {1, 0, 2}, middle},
      {"avc", SQLT_AVC, 4, {padded("a", 4), padded("", 4), padded("cc", 4)}, {}, middle},
      {"vcs", SQLT_VCS, 6, {prefixed(2, "a", 6), prefixed(2, "", 6), prefixed(2, "cc", 6)}, {},
       middle},
      {"lvc", SQLT_LVC, 8, {prefixed(4, "a", 8), prefixed(4, "", 8), prefixed(4, "cc", 8)}, {},
       middle},
  };
  sb4 k = 100;
  for (const Value &v : values) {
    ASSERT_NO_FATAL_FAILURE(insert(v, k));
    k += 10;
  }
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(s.column("SELECT COUNT(*) FROM " + t + " WHERE v IS NULL"),
            (std::vector<std::string>{std::to_string(values.size())}));
}

INSTANTIATE_TEST_SUITE_P(Roads, BindEmptyText,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
