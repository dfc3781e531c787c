// The test server takes no object, collection or PL/SQL-table parameters:
// such a bind fails cleanly with the client library's 2036 on both roads,
// the statement stays usable and nothing is written.
#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "objects/oci_object.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class Refused : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    OCIType *t = nullptr;
    const char name[] = "OBJ_ADDRESS";
    ASSERT_EQ(OCITypeByName(ses.env, ses.err, ses.svc, nullptr, 0,
                            reinterpret_cast<const oratext *>(name), sizeof name - 1, nullptr, 0,
                            OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &t),
              OCI_SUCCESS)
        << ses.text();
    type = t;
    for (void *&r : rows) {
      ASSERT_EQ(OCIObjectNew(ses.env, ses.err, ses.svc, OCI_TYPECODE_OBJECT, type, nullptr,
                             OCI_DURATION_DEFAULT, 1, &r),
                OCI_SUCCESS);
    }
  }
  void TearDown() override
  {
    for (void *r : rows)
      if (r != nullptr)
        OCIObjectFree(ses.env, ses.err, r, 0);
  }

  Session ses{GetParam()};
  // One table per road: the two roads run side by side.  Each test makes
  // it (the tests of one road run in any order; the prepare-execute road
  // has the server prepare the statement before the library refuses it).
  const std::string table =
      GetParam() == Road::Plain ? "cb_refused_plain" : "cb_refused_prepare_execute";
  std::string sql(const char *shape) const
  {
    std::string t = shape;
    return t.replace(t.find("TBL"), 3, table);
  }
  OCIType *type = nullptr;
  void *rows[2] = {nullptr, nullptr};
};

TEST_P(Refused, ComplexParametersFailWith2036)
{
  struct Case {
    const char *name;
    const char *sql;
    ub4 iters;
    bool pl_table;
  };
  const Case cases[] = {
      {"object", "INSERT INTO TBL (a) VALUES (:1)", 1, false},
      {"object_rows", "INSERT INTO TBL (a) VALUES (:1)", 2, false},
      {"plsql_table", "BEGIN INSERT INTO TBL (a) VALUES (:1); END;", 1, true},
  };
  ses.sql("CREATE OR REPLACE TABLE " + table + " (a NUMBER, b VARCHAR2(10))");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(ses);
    ASSERT_EQ(st.prepare(sql(c.sql).c_str()), OCI_SUCCESS) << ses.text();
    OCIBind *b = nullptr;
    int values[3] = {1, 2, 3};
    ub4 count = 3;
    if (c.pl_table) {
      ASSERT_EQ(OCIBindByPos(st.st, &b, ses.err, 1, values, sizeof(int), SQLT_INT, nullptr,
                             nullptr, nullptr, 3, &count, OCI_DEFAULT),
                OCI_SUCCESS);
    } else {
      ASSERT_EQ(OCIBindByPos(st.st, &b, ses.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr,
                             nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
      ASSERT_EQ(OCIBindObject(b, ses.err, type, rows, nullptr, nullptr, nullptr), OCI_SUCCESS);
    }
    EXPECT_EQ(st.exec(c.iters), OCI_ERROR);
    EXPECT_EQ(ses.code(), 2036) << ses.text();
  }
  EXPECT_EQ(ses.column(sql("SELECT COUNT(*) FROM TBL")), std::vector<std::string>{"0"});
  // The connection still serves plain statements.
  Stmt st(ses);
  int one = 1;
  ASSERT_EQ(st.prepare(sql("INSERT INTO TBL (a) VALUES (:1)").c_str()), OCI_SUCCESS);
  ASSERT_EQ(st.bind(1, &one, sizeof one, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(st.exec(), OCI_SUCCESS) << ses.text();
}

// An object with a nested object and a collection attribute is refused by
// the library itself, before the server is asked.
TEST_P(Refused, NestedMembersAreRefusedBeforeSending)
{
  OCIType *person = nullptr;
  const char name[] = "OBJ_PERSON";
  ASSERT_EQ(OCITypeByName(ses.env, ses.err, ses.svc, nullptr, 0,
                          reinterpret_cast<const oratext *>(name), sizeof name - 1, nullptr, 0,
                          OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &person),
            OCI_SUCCESS)
      << ses.text();
  void *p = nullptr;
  ASSERT_EQ(OCIObjectNew(ses.env, ses.err, ses.svc, OCI_TYPECODE_OBJECT, person, nullptr,
                         OCI_DURATION_DEFAULT, 1, &p),
            OCI_SUCCESS);
  ses.sql("CREATE TABLE IF NOT EXISTS " + table + " (a NUMBER, b VARCHAR2(10))");
  Stmt st(ses);
  ASSERT_EQ(st.prepare(sql("INSERT INTO TBL (a) VALUES (:1)").c_str()), OCI_SUCCESS) << ses.text();
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &b, ses.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIBindObject(b, ses.err, person, &p, nullptr, nullptr, nullptr), OCI_SUCCESS);
  EXPECT_EQ(st.exec(), OCI_ERROR);
  EXPECT_EQ(ses.code(), 602);
  EXPECT_EQ(ses.text(), "store_value_into_bind_struct with complex_type is not support");
  EXPECT_EQ(OCIObjectFree(ses.env, ses.err, p, 0), OCI_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Roads, Refused,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
