// Result binds without a server: how each column's bind is described by
// wire type (fixed scratch, no buffer, refused), columns without define,
// the implicit ROWID column, and the re-read refusals.  The re-read itself
// runs against the server (execute_roads).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/oci_define_handle.h"
#include "statements/oci_resultbuf.h"
#include "core/oci_stmt_handle.h"
#include "stmt_support.h"

namespace {

// A prepared query with a hand-made result description of the given wire
// types, as the server prepare would leave it.
class Result
{
public:
  explicit Result(std::vector<int> wires, unsigned rowid_at = ~0u)
  {
    EXPECT_EQ(f.prepare("select a, b, c from t"), OCI_SUCCESS);
    fields.resize(wires.size());
    for (size_t i = 0; i < wires.size(); ++i) {
      fields[i].type = static_cast<enum_field_types>(wires[i]);
      fields[i].is_implicit_rowid = i == rowid_at;
    }
    res.fields = fields.data();
    res.field_count = static_cast<unsigned>(fields.size());
    OCIStmt *s = f.stmt;
    s->mysql_result = &res;
    s->mysql_field_count = fields.size();
    s->mysql_res_bind =
        static_cast<MYSQL_BIND *>(dvoci::env_alloc(s->p_env, fields.size() * sizeof(MYSQL_BIND)));
  }
  ~Result()
  {
    f.stmt->mysql_result = nullptr;  // not the client library's record
    OCIStmtHandleReset(f.stmt, 0);
  }

  sword describe(ub4 *need = nullptr)
  {
    ub4 n = 0;
    sword rc = OCIHandleDefineInfo(f.stmt, &n);
    if (need)
      *need = n;
    return rc;
  }
  MYSQL_BIND &rb(ub4 i) { return f.stmt->mysql_res_bind[i]; }

  stmt_test::StmtFixture f;
  std::vector<MYSQL_FIELD> fields;
  MYSQL_RES res{};
};

struct WireCase {
  const char *name;
  int wire;
  long scratch;  // > 0 fixed scratch of this size, 0 no buffer, -1 refused
};

const WireCase kWires[] = {
    {"decimal", MYSQL_TYPE_DECIMAL, 42},
    {"new_decimal", MYSQL_TYPE_NEWDECIMAL, 42},
    {"number_float", MYSQL_TYPE_DV_NUMBER_FLOAT, 42},
    {"tiny", MYSQL_TYPE_TINY, 8},
    {"longlong", MYSQL_TYPE_LONGLONG, 8},
    {"int24", MYSQL_TYPE_INT24, 8},
    {"double", MYSQL_TYPE_DOUBLE, 8},
    {"datetime", MYSQL_TYPE_DATETIME, sizeof(MYSQL_TIME)},
    {"cursor", MYSQL_TYPE_CURSOR, 4},
    {"interval_ds", MYSQL_TYPE_DV_INTERVAL_DS, sizeof(ORACLE_INTERVAL)},
    {"var_string", MYSQL_TYPE_VAR_STRING, 0},
    {"string", MYSQL_TYPE_STRING, 0},
    {"timestamp_tz", MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, 0},
    {"raw", MYSQL_TYPE_DV_RAW, 0},
    {"urowid", MYSQL_TYPE_DV_UROWID, 0},
    {"clob", MYSQL_TYPE_ORA_CLOB, 0},
    {"object", MYSQL_TYPE_OBJECT, 0},
    {"null", MYSQL_TYPE_NULL, 0},
    {"timestamp_refused", MYSQL_TYPE_TIMESTAMP, -1},
    {"date_refused", MYSQL_TYPE_DATE, -1},
    {"blob_refused", MYSQL_TYPE_BLOB, -1},
    {"geometry_refused", MYSQL_TYPE_GEOMETRY, -1},
};

class WireTable : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(WireTable, ColumnBindByWireType)
{
  const WireCase &c = GetParam();
  Result r({c.wire});
  OCIDefine *d = nullptr;
  ASSERT_EQ(r.f.define_pos(1, 8, SQLT_CHR, &d), OCI_SUCCESS);
  ub4 need = 9;
  sword rc = r.describe(&need);
  if (c.scratch < 0) {
    EXPECT_EQ(rc, OCI_ERROR);
    return;
  }
  ASSERT_EQ(rc, OCI_SUCCESS);
  MYSQL_BIND &b = r.rb(0);
  EXPECT_EQ(b.buffer_type, c.wire);
  EXPECT_EQ(b.length, &b.length_value);
  EXPECT_EQ(b.error, &b.error_value);
  EXPECT_EQ(b.is_null, &b.is_null_value);
  if (c.scratch == 0) {
    EXPECT_EQ(need, 0u);
    EXPECT_EQ(b.buffer, nullptr);
    EXPECT_EQ(b.buffer_length, 0u);
    EXPECT_EQ(d->var_info.tmp_valuep, nullptr);
    return;
  }
  EXPECT_EQ(need, 1u);
  EXPECT_EQ(b.buffer, d->var_info.tmp_valuep);
  EXPECT_EQ(b.buffer_length, static_cast<unsigned long>(c.scratch));
  EXPECT_EQ(d->var_info.tmp_value_len, static_cast<ub4>(c.scratch));
  // Next row: the same buffer, nothing allocated.
  void *first = b.buffer;
  ASSERT_EQ(r.describe(&need), OCI_SUCCESS);
  EXPECT_EQ(need, 0u);
  EXPECT_EQ(b.buffer, first);
}

INSTANTIATE_TEST_SUITE_P(ResultBinds, WireTable, ::testing::ValuesIn(kWires),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(ResultBinds, ColumnsWithoutDefineAndTheirFlags)
{
  Result r({MYSQL_TYPE_LONG, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_LONG});
  r.fields[2].flags = UNSIGNED_FLAG;
  ASSERT_EQ(r.f.define_pos(1, 4, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(r.f.define_pos(3, 4, SQLT_INT, nullptr, OCI_DYNAMIC_FETCH), OCI_SUCCESS);
  ASSERT_EQ(r.describe(), OCI_SUCCESS);
  EXPECT_EQ(r.rb(0).buffer_type, MYSQL_TYPE_LONG);
  EXPECT_EQ(r.rb(0).is_unsigned, 0);
  EXPECT_EQ(r.rb(0).piece_data_used, 0);
  EXPECT_EQ(r.rb(1).buffer_type, MYSQL_TYPE_NULL);  // position 2 has no define
  EXPECT_EQ(r.rb(1).buffer, nullptr);
  EXPECT_EQ(r.rb(2).is_unsigned, 1);
  EXPECT_EQ(r.rb(2).piece_data_used, 1);

  // A position marked defined whose define record is missing.
  r.f.stmt->defines.mark(2);
  EXPECT_EQ(r.describe(), OCI_ERROR);
}

// A define kept across a new result bind array (a new result of the same
// statement) is pointed at again.
TEST(ResultBinds, NewBindArrayPointsAtTheKeptScratch)
{
  Result r({MYSQL_TYPE_LONGLONG});
  OCIDefine *d = nullptr;
  ASSERT_EQ(r.f.define_pos(1, 8, SQLT_INT, &d), OCI_SUCCESS);
  ASSERT_EQ(r.describe(), OCI_SUCCESS);
  memset(&r.rb(0), 0, sizeof(MYSQL_BIND));
  ub4 need = 9;
  ASSERT_EQ(r.describe(&need), OCI_SUCCESS);
  EXPECT_EQ(need, 0u);
  EXPECT_EQ(r.rb(0).buffer, d->var_info.tmp_valuep);
  EXPECT_EQ(r.rb(0).buffer_length, 8u);
}

TEST(ResultBinds, ImplicitRowidMustBeLast)
{
  {
    Result r({MYSQL_TYPE_LONG, MYSQL_TYPE_DV_UROWID}, 1);
    ASSERT_EQ(r.f.define_pos(1, 4, SQLT_INT), OCI_SUCCESS);
    ASSERT_EQ(r.describe(), OCI_SUCCESS);
    // No define at position 0: described, but without a buffer of its own.
    EXPECT_EQ(r.rb(1).buffer_type, MYSQL_TYPE_DV_UROWID);
    EXPECT_EQ(r.rb(1).buffer, nullptr);
  }
  {
    Result r({MYSQL_TYPE_DV_UROWID, MYSQL_TYPE_LONG}, 0);
    EXPECT_EQ(r.describe(), OCI_ERROR);
    r.rb(0).error_value = 1;
    EXPECT_EQ(OCIHandleColumnDataTruncated(r.f.stmt, r.f.err, 0), OCI_ERROR);
    EXPECT_EQ(r.f.err_text(), "rowId position is error");
  }
}

TEST(ResultBinds, ReReadRefusals)
{
  Result r({MYSQL_TYPE_LONG, MYSQL_TYPE_VAR_STRING});
  ASSERT_EQ(r.f.define_pos(1, 4, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(r.f.define_pos(2, 8, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(r.describe(), OCI_SUCCESS);
  // Nothing flagged: nothing to do.
  EXPECT_EQ(OCIHandleDataTruncated(r.f.stmt, r.f.err), OCI_SUCCESS);
  // A fixed-size column flagged truncated cannot be re-read.
  r.rb(0).error_value = 1;
  EXPECT_EQ(OCIHandleDataTruncated(r.f.stmt, r.f.err), OCI_ERROR);
  EXPECT_EQ(r.f.err_code(), 602);
  EXPECT_EQ(r.f.err_text(), "this type should not meet error, type:3");

  r.f.stmt->mysql_result = nullptr;
  EXPECT_EQ(OCIHandleDefineInfo(r.f.stmt, nullptr), OCI_ERROR);
  EXPECT_EQ(OCIHandleColumnDataTruncated(r.f.stmt, r.f.err, 1), OCI_ERROR);
  EXPECT_EQ(r.f.err_text(), "stmt mysql result is null");
}

}  // namespace
