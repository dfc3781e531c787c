// Numbers across the whole NUMBER range (1E-130 to 9.99...E+125) bound as
// SQLT_VNU, SQLT_NUM, SQLT_STR text and OCINumberFromReal values, on both
// protocol roads: a select list gives each back as bound, a NUMBER column
// (a double on this server) keeps the double nearest to it, and NUMBER(p,s)
// columns round it to their scale or refuse it for their precision with
// 01438; single rows and arrays (one batch error per refused row).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "values/oci_number.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

using Records = exec_test::BatchErrors;  // (row_offset, code) per batch error

// A value: its digits with the point after the first, times 10^shift, and
// what NUMBER(10,2) and NUMBER(38,38) columns keep of it (plain decimal
// text, or "" for a refusal with 01438).
struct Case {
  const char *digits;
  int shift;
  const char *in_10_2;
  const char *in_38_38;
};

const Case kCases[] = {
    {"1.5", 0, "1.5", ""},
    {"1", 40, "", ""},
    {"9.99999999999999", 125, "", ""},
    {"-9.99999999999999", 125, "", ""},
    {"1", -130, "0", "0"},
    {"-1.5", -100, "0", "0"},
    {"1.2345", -37, "0", "0.00000000000000000000000000000000000012"},
    {"1.23456789012345678901", -50, "0", "0"},
    {"1.23456789012345678901", 100, "", ""},
    {"3.3333333333333333333333333333333333333", -2, "0.03",
     "0.03333333333333333333333333333333333333"},
};
constexpr size_t kN = sizeof kCases / sizeof kCases[0];

// How a case is bound.
enum class Via { Vnu, Num, Str, FromReal };
const char *via_name(Via v)
{
  switch (v) {
  case Via::Vnu: return "SQLT_VNU";
  case Via::Num: return "SQLT_NUM";
  case Via::Str: return "SQLT_STR";
  case Via::FromReal: return "OCINumberFromReal";
  }
  return "";
}

class NumberRangeBinds : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override { ASSERT_NE(s.svc, nullptr); }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    for (const std::string &t : tables)
      mysql_query(s.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  }

  std::string table(const std::string &base, const std::string &type)
  {
    std::string t = base + (GetParam() == Road::Plain ? "_v1" : "_v2");
    mysql_query(s.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    tables.push_back(t);
    s.sql("CREATE TABLE " + t + " (id NUMBER(10), n " + type + ")");
    return t;
  }

  OCINumber number(const Case &c)
  {
    OCINumber m, n;
    EXPECT_EQ(getNumberFromStr(&m, c.digits, static_cast<ub4>(strlen(c.digits))), 0) << c.digits;
    EXPECT_EQ(OCINumberShift(s.err, &m, c.shift, &n), OCI_SUCCESS) << s.text();
    return n;
  }
  static std::string plain_text(const OCINumber &n)
  {
    char buf[200];
    ub2 size = sizeof buf;
    EXPECT_EQ(getStrFromNumber(&n, buf, &size), 0);
    return std::string(buf, size);
  }
  // The value a case is bound with through `via`: OCINumberFromReal makes
  // it from the double nearest to the case (only cases of at most 15
  // digits, which a double holds).
  bool value(const Case &c, Via via, OCINumber *out)
  {
    *out = number(c);
    if (via != Via::FromReal)
      return true;
    if (strlen(c.digits) - (c.digits[0] == '-') - (strchr(c.digits, '.') != nullptr) > 15)
      return false;
    double d = strtod(plain_text(*out).c_str(), nullptr);
    EXPECT_EQ(OCINumberFromReal(s.err, &d, sizeof d, out), OCI_SUCCESS) << s.text();
    return true;
  }

  // Binds position pos to the n values: each number (VNU, NUM) or its
  // plain text (STR), in arrays that live as long as the test.
  void bind(Stmt &st, ub4 pos, Via via, const std::vector<OCINumber> &nums)
  {
    const size_t n = nums.size();
    OCIBind *b = nullptr;
    switch (via) {
    case Via::Vnu:
    case Via::FromReal:
      vnu = nums;
      ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, pos, vnu.data(), sizeof(OCINumber), SQLT_VNU,
                             nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      break;
    case Via::Num:
      num.assign(n * 21, '\0');
      alen.assign(n, 0);
      for (size_t i = 0; i < n; ++i) {
        alen[i] = nums[i].OCINumberPart[0];
        memcpy(&num[i * 21], nums[i].OCINumberPart + 1, alen[i]);
      }
      ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, pos, num.data(), 21, SQLT_NUM, nullptr, alen.data(),
                             nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      break;
    case Via::Str:
      str.assign(n * 200, '\0');
      for (size_t i = 0; i < n; ++i) {
        std::string t = plain_text(nums[i]);
        memcpy(&str[i * 200], t.c_str(), t.size() + 1);
      }
      ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, pos, &str[0], 200, SQLT_STR, nullptr, nullptr,
                             nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      break;
    }
  }

  // The n column of every row of t by id, as OCINumbers (NULL: none).
  std::vector<std::pair<sb4, OCINumber>> stored(const std::string &t)
  {
    std::vector<std::pair<sb4, OCINumber>> out;
    Stmt q(s);
    EXPECT_EQ(q.prepare("SELECT id, n FROM " + t + " ORDER BY id"), OCI_SUCCESS);
    sb4 id = 0;
    OCINumber n;
    OCIDefine *d1 = nullptr, *d2 = nullptr;
    EXPECT_EQ(OCIDefineByPos(q.st, &d1, s.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(OCIDefineByPos(q.st, &d2, s.err, 2, &n, sizeof n, SQLT_VNU, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(q.exec(0), OCI_SUCCESS) << s.text();
    while (OCIStmtFetch2(q.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS)
      out.emplace_back(id, n);
    return out;
  }

  bool same(const OCINumber &a, const OCINumber &b)
  {
    sword r = 1;
    EXPECT_EQ(OCINumberCmp(s.err, &a, &b, &r), OCI_SUCCESS);
    return r == 0;
  }

  // What a NUMBER(p,s) column keeps of case i ("" for refused).
  static const char *kept(size_t i, bool wide)
  {
    return wide ? kCases[i].in_38_38 : kCases[i].in_10_2;
  }
  OCINumber from_plain(const char *text)
  {
    OCINumber n;
    EXPECT_EQ(getNumberFromStr(&n, text, static_cast<ub4>(strlen(text))), 0) << text;
    return n;
  }
  // What a NUMBER column (a double) keeps of a number: the double nearest
  // to it, fetched as an OCINumber.
  OCINumber as_double(const OCINumber &n)
  {
    double d = strtod(plain_text(n).c_str(), nullptr);
    OCINumber out;
    EXPECT_EQ(OCINumberFromReal(s.err, &d, sizeof d, &out), OCI_SUCCESS);
    return out;
  }

  Records records() { return exec_test::batch_errors(s.err); }

  Session s{GetParam()};
  std::vector<std::string> tables;
  std::vector<OCINumber> vnu;
  std::vector<char> num;
  std::vector<ub2> alen;
  std::string str;
};

const Via kVias[] = {Via::Vnu, Via::Num, Via::Str, Via::FromReal};

// SELECT :1 FROM dual gives every value back as it was bound.
TEST_P(NumberRangeBinds, SelectListGivesTheValueBack)
{
  for (Via via : kVias) {
    for (const Case &c : kCases) {
      OCINumber bound;
      if (!value(c, via, &bound))
        continue;
      SCOPED_TRACE(std::string(via_name(via)) + " " + plain_text(bound));
      Stmt st(s);
      ASSERT_EQ(st.prepare("SELECT :1 FROM dual"), OCI_SUCCESS);
      bind(st, 1, via, {bound});
      OCINumber got;
      memset(&got, 0, sizeof got);
      OCIDefine *d = nullptr;
      ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, &got, sizeof got, SQLT_VNU, nullptr, nullptr,
                               nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
      EXPECT_TRUE(same(got, bound)) << "got " << plain_text(got);
    }
  }
}

// Each value into a NUMBER column and NUMBER(p,s) columns, one row at a
// time and as one array with batch errors: the NUMBER column keeps the
// double nearest to the value; NUMBER(10,2) and NUMBER(38,38) keep the
// value rounded to their scale, or refuse it with 01438.
TEST_P(NumberRangeBinds, ColumnsKeepTheValueOrRefuseIt)
{
  const std::string plain = table("nrb_plain", "NUMBER");
  const std::string narrow = table("nrb_10_2", "NUMBER(10,2)");
  const std::string wide = table("nrb_38_38", "NUMBER(38,38)");
  for (Via via : kVias) {
    std::vector<OCINumber> nums;
    std::vector<size_t> which;  // the case of each value
    for (size_t i = 0; i < kN; ++i) {
      OCINumber n;
      if (value(kCases[i], via, &n)) {
        nums.push_back(n);
        which.push_back(i);
      }
    }
    for (const std::string &t : {plain, narrow, wide}) {
      SCOPED_TRACE(std::string(via_name(via)) + " into " + t);
      // What t keeps of value k: {true, number} or {false, refused}.
      auto want = [&](size_t k) -> std::pair<bool, OCINumber> {
        if (t == plain)
          return {true, as_double(nums[k])};
        const char *keep = kept(which[k], t == wide);
        return {*keep != '\0', *keep ? from_plain(keep) : OCINumber()};
      };
      // One row at a time.
      for (size_t k = 0; k < nums.size(); ++k) {
        SCOPED_TRACE("row " + plain_text(nums[k]));
        Stmt ins(s);
        ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
        sb4 id = static_cast<sb4>(k);
        ASSERT_EQ(ins.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
        bind(ins, 2, via, {nums[k]});
        const auto w = want(k);
        if (w.first) {
          EXPECT_EQ(ins.exec(1), OCI_SUCCESS) << s.text();
        } else {
          EXPECT_EQ(ins.exec(1), OCI_ERROR);
          EXPECT_EQ(s.code(), 1438) << s.text();
        }
      }
      auto check = [&](const char *how) {
        SCOPED_TRACE(how);
        auto rows = stored(t);
        size_t r = 0;
        for (size_t k = 0; k < nums.size(); ++k) {
          const auto w = want(k);
          if (!w.first)
            continue;
          ASSERT_LT(r, rows.size());
          EXPECT_EQ(rows[r].first, static_cast<sb4>(k));
          EXPECT_TRUE(same(rows[r].second, w.second))
              << plain_text(nums[k]) << " stored as " << plain_text(rows[r].second);
          ++r;
        }
        EXPECT_EQ(r, rows.size());
      };
      check("single rows");
      mysql_rollback(s.svc->mysql);

      // As one array with batch errors.
      Stmt ins(s);
      ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1, :2)"), OCI_SUCCESS);
      std::vector<sb4> ids(nums.size());
      Records refused;
      for (size_t k = 0; k < nums.size(); ++k) {
        ids[k] = static_cast<sb4>(k);
        if (!want(k).first)
          refused.emplace_back(static_cast<ub4>(k), 1438);
      }
      ASSERT_EQ(ins.bind(1, ids.data(), sizeof(sb4), SQLT_INT), OCI_SUCCESS);
      bind(ins, 2, via, nums);
      EXPECT_EQ(ins.exec(static_cast<ub4>(nums.size()), OCI_BATCH_ERRORS),
                refused.empty() ? OCI_SUCCESS : OCI_SUCCESS_WITH_INFO)
          << s.text();
      EXPECT_EQ(records(), refused);
      check("array");
      mysql_rollback(s.svc->mysql);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, NumberRangeBinds,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
