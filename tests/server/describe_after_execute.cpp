// What a program reads of a statement's select list after the execute, on
// both protocol roads: a DML (with or without RETURNING INTO) and a block
// have none, and a query whose placeholders took their values at execute
// time through callbacks is described as the same query with ordinary
// binds.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"
#include "values/oci_number.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

class DescribeAfterExecute : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE TABLE " + t + " (a NUMBER(10), b VARCHAR2(20))");
    s.sql("INSERT INTO " + t + " VALUES (1, 'one'), (2, 'two')");
    s.sql("COMMIT");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + t});
  }

  // The statement's select list as OCIParamGet and OCI_ATTR_PARAM_COUNT
  // give it: (type, size) per column.
  struct Column {
    ub2 type = 0;
    ub2 size = 0;
    bool operator==(const Column &o) const { return type == o.type && size == o.size; }
  };
  std::vector<Column> select_list(Stmt &st)
  {
    std::vector<Column> out;
    ub4 count = 99;
    EXPECT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, s.err),
              OCI_SUCCESS);
    for (ub4 pos = 1; pos <= count; ++pos) {
      OCIParam *p = nullptr;
      EXPECT_EQ(OCIParamGet(st.st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), pos),
                OCI_SUCCESS)
          << s.text();
      if (p == nullptr)
        break;
      Column c;
      EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &c.type, nullptr, OCI_ATTR_DATA_TYPE, s.err),
                OCI_SUCCESS);
      EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &c.size, nullptr, OCI_ATTR_DATA_SIZE, s.err),
                OCI_SUCCESS);
      out.push_back(c);
    }
    // Past the list: a sound handle, no column there.
    OCIParam *none = nullptr;
    s.err->err_code = 0;
    EXPECT_EQ(
        OCIParamGet(st.st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&none), count + 1),
        OCI_ERROR);
    EXPECT_EQ(s.code(), 24334) << s.text();
    EXPECT_EQ(s.text(), Session::ora("24334: no descriptor for this position"));
    return out;
  }

  Session s{GetParam()};
  const std::string t = exec_test::own_name("DAE", "T");
};

// A DML or block, executed: no select list, whatever comes back from the
// server with it.
TEST_P(DescribeAfterExecute, StatementsWithoutSelectList)
{
  struct Case {
    const char *name;
    const char *sql;  // "{t}": the table; :1 (and :2) take 2 and 'x', :r receives a b
    int in_binds;
    bool returning;
  } cases[] = {
      {"insert", "INSERT INTO {t} (a, b) VALUES (:1, :2)", 2, false},
      {"update", "UPDATE {t} SET a = :1, b = :2 WHERE a = 2", 2, false},
      {"delete", "DELETE FROM {t} WHERE a = :1", 1, false},
      {"block", "BEGIN UPDATE {t} SET b = 'z' WHERE a = :1; END;", 1, false},
      {"insert returning", "INSERT INTO {t} (a, b) VALUES (:1, :2) RETURNING b INTO :r", 2, true},
      {"delete returning", "DELETE FROM {t} WHERE a = :1 RETURNING b INTO :r", 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare(exec_test::own_names(c.sql, {{"{t}", t}})), OCI_SUCCESS);
    int a = 2;
    char b[] = "x";
    char r[32] = "";
    sb2 rind = -2;
    ASSERT_EQ(st.bind(1, &a, sizeof a, SQLT_INT), OCI_SUCCESS) << s.text();
    if (c.in_binds > 1) {
      ASSERT_EQ(st.bind(2, b, 1, SQLT_CHR), OCI_SUCCESS) << s.text();
    }
    if (c.returning) {
      ASSERT_EQ(st.bind(static_cast<ub4>(c.in_binds) + 1, r, sizeof r, SQLT_STR, &rind),
                OCI_SUCCESS)
          << s.text();
    }
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    if (c.returning) {
      EXPECT_EQ(rind, 0);
      EXPECT_STREQ(r, c.in_binds > 1 ? "x" : "two");
    }
    EXPECT_TRUE(select_list(st).empty());
    mysql_rollback(s.svc->mysql);
  }
}

// The value an in-callback hands out for a data-at-execute bind, in one
// piece.
struct Feed {
  std::string value;
  void *handle = nullptr;  // a descriptor, handed out itself
  sb2 ind = 0;
  int calls = 0;
};

sb4 feed_cb(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  Feed &f = *static_cast<Feed *>(ctx);
  ++f.calls;
  *bufp = f.handle != nullptr ? f.handle : &f.value[0];
  *alenp = static_cast<ub4>(f.value.size());
  *piecep = OCI_ONE_PIECE;
  *indp = &f.ind;
  return OCI_CONTINUE;
}

template <class T>
std::string bytes_of(const T &v)
{
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// A value led by its length word of type W (ub2 or ub4).
template <class W>
std::string prefixed(const std::string &v)
{
  return bytes_of(static_cast<W>(v.size())) + v;
}

// SELECT :1 FROM DUAL, :1 bound at execute time through an in-callback: the
// select list a program reads after the execute and the row it fetches are
// those of the same query with an ordinary bind of the same value.
TEST_P(DescribeAfterExecute, DataAtExecuteQueryDescribedAsExecuted)
{
  OCINumber num;
  int n42 = 42;
  ASSERT_EQ(OCINumberFromInt(s.err, &n42, sizeof n42, OCI_NUMBER_SIGNED, &num), OCI_SUCCESS);
  OCIDate odt;
  OCIDateSetDate(&odt, 2024, 2, 3);
  OCIDateSetTime(&odt, 4, 5, 6);
  const ub1 dat[7] = {120, 124, 2, 3, 5, 6, 7};  // 2024-02-03 04:05:06
  OCIDateTime *ts = nullptr;
  ASSERT_EQ(
      OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0, nullptr),
      OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(s.env, s.err, ts, 2024, 2, 3, 4, 5, 6, 123456000, nullptr, 0),
            OCI_SUCCESS)
      << s.text();
  const std::string text = "it's working";
  struct Case {
    const char *name;
    ub2 dty;
    std::string value;
    ub2 fetch_as = SQLT_STR;
    void *handle = nullptr;  // a descriptor: bound by its address, handed out itself
    std::string row = {};    // the row fetched, where the case names it
  } cases[] = {
      {"CHR", SQLT_CHR, text},
      {"STR", SQLT_STR, text + '\0'},
      {"AFC", SQLT_AFC, text},
      {"AVC", SQLT_AVC, text + '\0'},
      {"LNG", SQLT_LNG, text},
      {"BIN", SQLT_BIN, "\x01\x02\x03", SQLT_BIN},
      {"LBI", SQLT_LBI, "\x01\x02\x03", SQLT_BIN},
      {"VCS", SQLT_VCS, prefixed<ub2>(text), SQLT_STR, nullptr, text},
      {"LVC", SQLT_LVC, prefixed<ub4>(text), SQLT_STR, nullptr, text},
      {"VBI", SQLT_VBI, prefixed<ub2>("\x01\x02\x03"), SQLT_BIN, nullptr, "\x01\x02\x03"},
      {"LVB", SQLT_LVB, prefixed<ub4>("\x01\x02\x03"), SQLT_BIN, nullptr, "\x01\x02\x03"},
      {"INT", SQLT_INT, bytes_of(int{42})},
      {"UIN", SQLT_UIN, bytes_of(unsigned{42})},
      {"FLT", SQLT_FLT, bytes_of(double{2.5})},
      {"BFLOAT", SQLT_BFLOAT, bytes_of(float{2.5f})},
      {"BDOUBLE", SQLT_BDOUBLE, bytes_of(double{2.5})},
      {"NUM", SQLT_NUM,
       std::string(reinterpret_cast<const char *>(num.OCINumberPart) + 1, num.OCINumberPart[0])},
      {"VNU", SQLT_VNU, bytes_of(num)},
      {"DAT", SQLT_DAT, std::string(reinterpret_cast<const char *>(dat), sizeof dat)},
      {"ODT", SQLT_ODT, bytes_of(odt)},
      {"TIMESTAMP", SQLT_TIMESTAMP, bytes_of(ts), SQLT_STR, ts},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      std::vector<Column> columns;
      std::string row;
    } seen[2];
    for (int dyn = 0; dyn < 2; ++dyn) {
      Stmt st(s);
      ASSERT_EQ(st.prepare("SELECT :1 FROM DUAL"), OCI_SUCCESS);
      Feed feed{c.value, c.handle};
      OCIBind *b = nullptr;
      const sb4 size = static_cast<sb4>(c.value.size());
      if (dyn == 0) {
        ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, &feed.value[0], size, c.dty, nullptr, nullptr,
                               nullptr, 0, nullptr, OCI_DEFAULT),
                  OCI_SUCCESS)
            << s.text();
      } else {
        ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, size, c.dty, nullptr, nullptr, nullptr,
                               0, nullptr, OCI_DATA_AT_EXEC),
                  OCI_SUCCESS)
            << s.text();
        ASSERT_EQ(OCIBindDynamic(b, s.err, &feed, feed_cb, nullptr, nullptr), OCI_SUCCESS);
      }
      ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
      seen[dyn].columns = select_list(st);
      char out[200];
      ub2 len = 0;
      sb2 ind = -2;
      OCIDefine *d = nullptr;
      ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, out, sizeof out, c.fetch_as, &ind, &len,
                               nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
          << (dyn ? "data at execute: " : "ordinary bind: ") << s.text();
      EXPECT_EQ(ind, 0);
      seen[dyn].row.assign(out, len);
      if (dyn == 1) {
        EXPECT_EQ(feed.calls, 1);
      }
    }
    ASSERT_EQ(seen[0].columns.size(), 1u);
    ASSERT_EQ(seen[1].columns.size(), 1u);
    EXPECT_EQ(seen[1].columns[0].type, seen[0].columns[0].type);
    EXPECT_EQ(seen[1].columns[0].size, seen[0].columns[0].size);
    EXPECT_EQ(seen[1].row, seen[0].row);
    if (!c.row.empty()) {
      EXPECT_EQ(seen[0].row, c.row);
    }
  }
  OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
}

INSTANTIATE_TEST_SUITE_P(Roads, DescribeAfterExecute,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
