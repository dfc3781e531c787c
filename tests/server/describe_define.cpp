// Select-list columns defined the generic way, from their own describe
// (OCI_ATTR_DATA_TYPE and OCI_ATTR_DATA_SIZE), fetch without error on both
// protocol roads.  Integer columns and integer expressions describe as
// NUMBERs of scale 0 (the dictionary describes them so), with the precision
// of their display width.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"
#include "oci_number.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class DescribeDefine : public ::testing::TestWithParam<Road>
{
protected:
  Session s{GetParam()};
};

template <class T> T param_attr(void *p, ub4 attr, OCIError *err)
{
  T v{};
  EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &v, nullptr, attr, err), OCI_SUCCESS) << attr;
  return v;
}

TEST_P(DescribeDefine, IntegerColumnsDefinedFromTheirDescribe)
{
  const std::string t = std::string("dsc_ints_") + (GetParam() == Road::Plain ? "v1" : "v2");
  s.sql("DROP TABLE IF EXISTS " + t);
  s.sql("CREATE TABLE " + t +
        " (ti TINYINT, si SMALLINT, mi MEDIUMINT, i INTEGER, bi BIGINT, ui INT UNSIGNED, "
        "ub BIGINT UNSIGNED)");
  s.sql("INSERT INTO " + t +
        " VALUES (-128, -32768, -8388608, -2147483648, -9223372036854775808, 4294967295, "
        "18446744073709551615)");
  const struct {
    const char *name;
    sb2 precision;
    const char *value;
  } want[] = {
      {"ti", 3, "-128"},
      {"si", 5, "-32768"},
      {"mi", 8, "-8388608"},
      {"i", 10, "-2147483648"},
      {"bi", 19, "-9223372036854775808"},
      {"ui", 10, "4294967295"},
      {"ub", 20, "18446744073709551615"},
      {"COUNT(*)", 20, "1"},
      {"1+1", 2, "2"},
      {"i*2", 0, "-4294967296"},  // precision: from the server's width, checked > 0 only
  };
  const size_t n = sizeof want / sizeof want[0];
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT ti, si, mi, i, bi, ui, ub, COUNT(*), 1+1, i*2 FROM " + t +
                       " GROUP BY ti, si, mi, i, bi, ui, ub"),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ub4 count = 0;
  ASSERT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, s.err),
            OCI_SUCCESS);
  ASSERT_EQ(count, n);

  // Every column defined with the type and size its describe gives.
  std::vector<std::vector<ub1>> bufs(n);
  std::vector<ub2> types(n);
  std::vector<sb2> ind(n);
  std::vector<ub2> rlen(n);
  for (ub4 c = 0; c < n; ++c) {
    SCOPED_TRACE(want[c].name);
    void *p = nullptr;
    ASSERT_EQ(OCIParamGet(st.st, OCI_HTYPE_STMT, s.err, &p, c + 1), OCI_SUCCESS);
    types[c] = param_attr<ub2>(p, OCI_ATTR_DATA_TYPE, s.err);
    const ub2 size = param_attr<ub2>(p, OCI_ATTR_DATA_SIZE, s.err);
    EXPECT_EQ(types[c], SQLT_NUM);
    EXPECT_EQ(size, 22);
    EXPECT_EQ(param_attr<sb1>(p, OCI_ATTR_SCALE, s.err), 0);
    const sb2 precision = param_attr<sb2>(p, OCI_ATTR_PRECISION, s.err);
    if (want[c].precision != 0) {
      EXPECT_EQ(precision, want[c].precision);
    } else {
      EXPECT_GT(precision, 0);
    }
    bufs[c].assign(size, 0);
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, c + 1, bufs[c].data(), size, types[c], &ind[c],
                             &rlen[c], nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
  }
  ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << s.text();
  for (ub4 c = 0; c < n; ++c) {
    SCOPED_TRACE(want[c].name);
    EXPECT_EQ(ind[c], 0);
    // SQLT_NUM: the number's bytes after its length byte.
    ASSERT_GT(rlen[c], 0);
    ASSERT_LE(rlen[c], 21);
    OCINumber num{};
    num.OCINumberPart[0] = static_cast<ub1>(rlen[c]);
    memcpy(num.OCINumberPart + 1, bufs[c].data(), rlen[c]);
    char text[48];
    ub2 size = sizeof text;
    ASSERT_EQ(getStrFromNumber(&num, text, &size), 0);
    EXPECT_EQ(std::string(text, size), want[c].value);
  }
  EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  s.sql("DROP TABLE " + t);
}

INSTANTIATE_TEST_SUITE_P(Roads, DescribeDefine,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
