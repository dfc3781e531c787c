// OCIDescribeAny against the test server's dictionary views
// (tests/server/fixtures/dictionary.sql): tables, views, procedures and
// functions with their arguments, synonyms, the database, names that do
// not exist or carry quotes, and the column parameters of an executed
// statement.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "objects/oci_describe.h"
#include "core/oci_describe_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_param_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace {

// Fixture shared by every test. SetUp logs on as the test user and allocates one describe handle,
// `dsc`, which every `describe` call reuses, so `root()` always reads the tree of the most recent
// describe. It also keeps the upper-cased database name as the schema that describes report.
class Describe : public ::testing::Test {
protected:
  void SetUp() override {
    dvtest::no_tns_files();
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    ASSERT_EQ(dvtest::logon_test_user(env, err, &svc), OCI_SUCCESS)
        << err->err_message;
    const auto &db = dvtest::TestDb::get();
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc),
                             OCI_HTYPE_DESCRIBE, 0, nullptr),
              OCI_SUCCESS);
    // The dictionary reports schema names in upper case, so a database named "testdb" is compared
    // as "TESTDB".
    schema = db.db;
    // The cast to unsigned char comes first because passing a negative char to toupper is
    // undefined.
    for (char &c : schema)
      c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  void TearDown() override { dvtest::close_session(env, err, svc); }

  // Clearing err_code first means a later `expect_error` cannot pass on a code left over from an
  // earlier call. The length is the string's size without its NUL, and the name is given as text
  // (OCI_OTYPE_NAME).
  sword describe(const std::string &name, ub1 objtyp) {
    err->err_code = 0;
    return OCIDescribeAny(svc, err, const_cast<char *>(name.data()),
                          static_cast<ub4>(name.size()), OCI_OTYPE_NAME,
                          OCI_DEFAULT, objtyp, dsc);
  }
  // Reads the top parameter of the describe handle's current tree. Every describe replaces it, so
  // callers read it again after each one.
  OCIParam *root() {
    OCIParam *p = nullptr;
    EXPECT_EQ(
        OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &p, nullptr, OCI_ATTR_PARAM, err),
        OCI_SUCCESS);
    return p;
  }
  // T must match the attribute's width, since OCIAttrGet writes through &v. The value-initialized
  // v makes a failed get return zero rather than garbage.
  template <class T>
  T attr(void *param, ub4 attr_no, ub4 htype = OCI_DTYPE_PARAM) {
    T v{};
    EXPECT_EQ(OCIAttrGet(param, htype, &v, nullptr, attr_no, err),
              OCI_SUCCESS)
        << "attribute " << attr_no << ": " << err->err_message;
    return v;
  }
  // Text attributes come back as a pointer and a length with no NUL promised, so the string is
  // built from len. A null pointer gives "".
  std::string text(void *param, ub4 attr_no, ub4 htype = OCI_DTYPE_PARAM) {
    OraText *t = nullptr;
    ub4 len = 0;
    EXPECT_EQ(OCIAttrGet(param, htype, &t, &len, attr_no, err),
              OCI_SUCCESS)
        << "attribute " << attr_no << ": " << err->err_message;
    return t ? std::string(reinterpret_cast<char *>(t), len) : std::string();
  }
  // Parameter list positions count from 1, so callers pass index + 1.
  OCIParam *element(OCIParam *list, ub4 pos) {
    void *p = nullptr;
    EXPECT_EQ(OCIParamGet(list, OCI_DTYPE_PARAM, err, &p, pos), OCI_SUCCESS)
        << err->err_message;
    return static_cast<OCIParam *>(p);
  }
  // Checks the return code, the numeric code and the full message text together.
  void expect_error(sword rc, sb4 code, const char *text) {
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(err->err_code, code);
    EXPECT_STREQ(err->err_message, text);
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIDescribe *dsc = nullptr;
  std::string schema;
};

// One expected column. Fields that do not apply to a type are zero, such as char_size for NUMBER
// or precision for VARCHAR2.
struct ColumnWant {
  const char *name;
  ub2 data_type;
  ub2 data_size;
  sb2 precision;
  sb1 scale;
  ub1 is_null;
  ub2 char_size;
  ub1 char_used;
  ub1 charset_form;
};

TEST_F(Describe, TableColumnsInOrderWithTypesSizesAndNullability) {
  ASSERT_EQ(describe("dsc_emp", OCI_PTYPE_TABLE), OCI_SUCCESS)
      << err->err_message;
  OCIParam *t = root();
  EXPECT_EQ(attr<ub1>(t, OCI_ATTR_PTYPE), OCI_PTYPE_TABLE);
  EXPECT_EQ(text(t, OCI_ATTR_OBJ_NAME), "DSC_EMP");
  EXPECT_EQ(text(t, OCI_ATTR_OBJ_SCHEMA), schema);
  // The object id must be set, and both attribute numbers must report the same value.
  EXPECT_NE(attr<ub4>(t, OCI_ATTR_OBJID), 0u);
  EXPECT_EQ(attr<ub4>(t, OCI_ATTR_OBJID), attr<ub4>(t, OCI_ATTR_OBJ_ID));
  EXPECT_EQ(attr<ub1>(t, OCI_ATTR_IS_TEMPORARY), 0);
  EXPECT_EQ(attr<ub2>(t, OCI_ATTR_DURATION), OCI_DURATION_NULL);

  const ColumnWant want[] = {
      {"ID", SQLT_NUM, 22, 10, 0, 0, 0, 0, 0},
      {"NAME", SQLT_CHR, 40, 0, 0, 0, 40, 1, SQLCS_IMPLICIT},
      {"SALARY", SQLT_NUM, 22, 10, 2, 1, 0, 0, 0},
      {"RATIO", SQLT_NUM, 22, 0, -127, 1, 0, 0,
       0}, // NUMBER without precision and scale
      {"HIRED", SQLT_DAT, 7, 0, 0, 1, 0, 0, 0},
      {"STAMP", SQLT_TIMESTAMP, 11, 0, 6, 1, 0, 0, 0},
      {"NOTES", SQLT_CLOB, 4000, 0, 0, 1, 0, 0, SQLCS_IMPLICIT},
      {"PHOTO", SQLT_BLOB, 4000, 0, 0, 1, 0, 0, 0},
      {"TAG", 65535, 16, 0, 0, 1, 0, 0, 0}, // RAW is not in the type-name map
      {"CODE", SQLT_AFC, 3, 0, 0, 1, 3, 1, SQLCS_IMPLICIT},
  };
  // The count must match the 10 rows of `want` before any element is read, so the loop cannot run
  // past either list.
  ub2 ncols = attr<ub2>(t, OCI_ATTR_NUM_COLS);
  ASSERT_EQ(ncols, sizeof want / sizeof want[0]);
  OCIParam *cols = attr<OCIParam *>(t, OCI_ATTR_LIST_COLUMNS);
  ASSERT_NE(cols, nullptr);
  EXPECT_EQ(attr<ub1>(cols, OCI_ATTR_PTYPE), OCI_PTYPE_LIST);
  EXPECT_EQ(attr<ub2>(cols, OCI_ATTR_NUM_PARAMS), ncols);
  // Columns come back in table order. Entry i is compared with list element i + 1.
  for (ub4 i = 0; i < ncols; ++i) {
    const ColumnWant &w = want[i];
    SCOPED_TRACE(w.name);
    OCIParam *c = element(cols, i + 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(attr<ub1>(c, OCI_ATTR_PTYPE), OCI_PTYPE_COL);
    EXPECT_EQ(text(c, OCI_ATTR_NAME), w.name);
    ub2 type = 0;
    // Read by hand rather than through `attr`, because the TAG column's get is expected to fail.
    sword rc =
        OCIAttrGet(c, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, err);
    // For the RAW column the get returns OCI_ERROR, yet the check below still expects 65535
    // written into `type`.
    EXPECT_EQ(rc, w.data_type == 65535 ? OCI_ERROR : OCI_SUCCESS);
    EXPECT_EQ(type, w.data_type);
    EXPECT_EQ(attr<ub2>(c, OCI_ATTR_DATA_SIZE), w.data_size);
    EXPECT_EQ(attr<sb2>(c, OCI_ATTR_PRECISION), w.precision);
    EXPECT_EQ(attr<sb1>(c, OCI_ATTR_SCALE), w.scale);
    EXPECT_EQ(attr<ub1>(c, OCI_ATTR_IS_NULL), w.is_null);
    EXPECT_EQ(attr<ub2>(c, OCI_ATTR_CHAR_SIZE), w.char_size);
    EXPECT_EQ(attr<ub1>(c, OCI_ATTR_CHAR_USED), w.char_used);
    EXPECT_EQ(attr<ub1>(c, OCI_ATTR_CHARSET_FORM), w.charset_form);
    // Columns with a charset form report charset id 873; all others report 0.
    EXPECT_EQ(attr<ub2>(c, OCI_ATTR_CHARSET_ID), w.charset_form ? 873 : 0);
    EXPECT_EQ(text(c, OCI_ATTR_SCHEMA_NAME), schema);
  }
  // Describing again makes a new tree; the earlier one stays valid until the
  // environment goes.
  ASSERT_EQ(describe("DSC_EMP", OCI_PTYPE_UNK), OCI_SUCCESS)
      << err->err_message;
  EXPECT_NE(root(), t);
  EXPECT_EQ(attr<ub2>(t, OCI_ATTR_NUM_COLS), ncols);
}

TEST_F(Describe, ViewHasColumnsButNoTemporaryOrDuration) {
  ASSERT_EQ(describe("DSC_EMP_V", OCI_PTYPE_UNK), OCI_SUCCESS)
      << err->err_message;
  OCIParam *v = root();
  EXPECT_EQ(attr<ub1>(v, OCI_ATTR_PTYPE), OCI_PTYPE_VIEW);
  // The view has only the ID and NAME columns, in that order.
  ASSERT_EQ(attr<ub2>(v, OCI_ATTR_NUM_COLS), 2);
  OCIParam *cols = attr<OCIParam *>(v, OCI_ATTR_LIST_COLUMNS);
  EXPECT_EQ(text(element(cols, 1), OCI_ATTR_NAME), "ID");
  EXPECT_EQ(text(element(cols, 2), OCI_ATTR_NAME), "NAME");
  ub1 tmp = 0;
  // IS_TEMPORARY is a table-only attribute. Asking a view for it fails with code 24328 instead of
  // returning 0.
  EXPECT_EQ(
      OCIAttrGet(v, OCI_DTYPE_PARAM, &tmp, nullptr, OCI_ATTR_IS_TEMPORARY, err),
      OCI_ERROR);
  EXPECT_EQ(err->err_code, 24328);
  // A view asked for as a table does not exist as one.
  expect_error(describe("DSC_EMP_V", OCI_PTYPE_TABLE), 4043,
               "DVE-04043: object DSC_EMP_V does not exist");
}

TEST_F(Describe, ProcedureArgumentsWithModesInPositionOrder) {
  ASSERT_EQ(describe("dsc_raise", OCI_PTYPE_UNK), OCI_SUCCESS)
      << err->err_message;
  OCIParam *p = root();
  EXPECT_EQ(attr<ub1>(p, OCI_ATTR_PTYPE), OCI_PTYPE_PROC);
  EXPECT_EQ(text(p, OCI_ATTR_NAME), "DSC_RAISE");
  EXPECT_EQ(text(p, OCI_ATTR_OBJ_SCHEMA), schema);
  OCIParam *args = attr<OCIParam *>(p, OCI_ATTR_LIST_ARGUMENTS);
  // Three arguments, listed in declaration order with positions 1 to 3.
  ASSERT_EQ(attr<ub2>(args, OCI_ATTR_NUM_PARAMS), 3);
  const struct {
    const char *name;
    ub4 mode;
    ub2 type;
    ub2 size;
    ub1 form;
  } want[] = {{"P_ID", OCI_TYPEPARAM_IN, SQLT_NUM, 22, SQLCS_IMPLICIT},
              {"P_PCT", OCI_TYPEPARAM_INOUT, SQLT_NUM, 22, SQLCS_IMPLICIT},
              {"P_MSG", OCI_TYPEPARAM_OUT, SQLT_CHR, 4000, SQLCS_IMPLICIT}};
  for (ub2 i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].name);
    OCIParam *a = element(args, i + 1);
    EXPECT_EQ(attr<ub1>(a, OCI_ATTR_PTYPE), OCI_PTYPE_ARG);
    EXPECT_EQ(text(a, OCI_ATTR_NAME), want[i].name);
    // POSITION is compared with the loop index + 1, so a reordered list fails here even when the
    // names match.
    EXPECT_EQ(attr<ub2>(a, OCI_ATTR_POSITION), i + 1);
    EXPECT_EQ(attr<ub4>(a, OCI_ATTR_IOMODE), want[i].mode);
    EXPECT_EQ(attr<ub2>(a, OCI_ATTR_DATA_TYPE), want[i].type);
    EXPECT_EQ(attr<ub2>(a, OCI_ATTR_DATA_SIZE), want[i].size);
    EXPECT_EQ(attr<ub1>(a, OCI_ATTR_CHARSET_FORM), want[i].form);
  }
}

TEST_F(Describe, FunctionListsItsResultAtPositionZero) {
  ASSERT_EQ(describe("DSC_BONUS", OCI_PTYPE_FUNC), OCI_SUCCESS)
      << err->err_message;
  OCIParam *f = root();
  EXPECT_EQ(attr<ub1>(f, OCI_ATTR_PTYPE), OCI_PTYPE_FUNC);
  OCIParam *args = attr<OCIParam *>(f, OCI_ATTR_LIST_ARGUMENTS);
  // The count includes the result: two declared parameters plus the unnamed return value.
  ASSERT_EQ(attr<ub2>(args, OCI_ATTR_NUM_PARAMS), 3);
  OCIParam *result = element(args, 1);
  // The result comes first, at position 0, with an empty name.
  EXPECT_EQ(attr<ub2>(result, OCI_ATTR_POSITION), 0);
  EXPECT_EQ(text(result, OCI_ATTR_NAME), "");
  EXPECT_EQ(text(element(args, 2), OCI_ATTR_NAME), "P_SALARY");
  OCIParam *label = element(args, 3);
  EXPECT_EQ(text(label, OCI_ATTR_NAME), "P_LABEL");
  EXPECT_EQ(text(label, OCI_ATTR_TYPE_NAME), "VARCHAR2");
  EXPECT_EQ(attr<ub2>(label, OCI_ATTR_CHARSET_ID), 873);
}

// An IN OUT argument listed as an IN row and an OUT row of the same
// position is one argument, IN OUT, counted once.
TEST_F(Describe, InAndOutRowsOfOnePositionAreOneArgument) {
  ASSERT_EQ(describe("DSC_SPLIT", OCI_PTYPE_PROC), OCI_SUCCESS)
      << err->err_message;
  OCIParam *args = attr<OCIParam *>(root(), OCI_ATTR_LIST_ARGUMENTS);
  // DSC_SPLIT has two positions, so two arguments, even though its first argument appears as both
  // an IN row and an OUT row.
  ASSERT_EQ(attr<ub2>(args, OCI_ATTR_NUM_PARAMS), 2);
  OCIParam *first = element(args, 1);
  EXPECT_EQ(text(first, OCI_ATTR_NAME), "P_COUNT");
  EXPECT_EQ(attr<ub4>(first, OCI_ATTR_IOMODE),
            static_cast<ub4>(OCI_TYPEPARAM_INOUT));
  // The merged argument keeps its NUMBER precision of 10.
  EXPECT_EQ(attr<sb2>(first, OCI_ATTR_PRECISION), 10);
  OCIParam *second = element(args, 2);
  EXPECT_EQ(text(second, OCI_ATTR_NAME), "P_NOTE");
  EXPECT_EQ(attr<ub2>(second, OCI_ATTR_POSITION), 2);
  void *none = nullptr;
  // Asking for position 3 past the count of 2 fails, which shows no third, duplicate entry exists.
  EXPECT_EQ(OCIParamGet(args, OCI_DTYPE_PARAM, err, &none, 3), OCI_ERROR);
}

TEST_F(Describe, SynonymPrivateWinsPublicOnlyWithDescPublic) {
  ASSERT_EQ(describe("dsc_staff", OCI_PTYPE_UNK), OCI_SUCCESS)
      << err->err_message;
  OCIParam *s = root();
  // OBJ_NAME and OBJ_SCHEMA name the synonym itself. NAME and SCHEMA_NAME name the object it
  // points to.
  EXPECT_EQ(attr<ub1>(s, OCI_ATTR_PTYPE), OCI_PTYPE_SYN);
  EXPECT_EQ(text(s, OCI_ATTR_OBJ_NAME), "DSC_STAFF");
  EXPECT_EQ(text(s, OCI_ATTR_OBJ_SCHEMA), schema);
  EXPECT_EQ(text(s, OCI_ATTR_NAME), "DSC_EMP");
  EXPECT_EQ(text(s, OCI_ATTR_SCHEMA_NAME), schema);
  // A synonym with no database link reports an empty LINK.
  EXPECT_EQ(text(s, OCI_ATTR_LINK), "");

  // A public-only synonym is found only when public synonyms are allowed.
  expect_error(describe("DSC_PUBSTAFF", OCI_PTYPE_SYN), 4043,
               "DVE-04043: Object string does not exist");
  // The flag is set on the describe handle and stays set for every later describe through `dsc`,
  // including the DSC_STAFF check below.
  ub1 yes = 1;
  ASSERT_EQ(
      OCIAttrSet(dsc, OCI_HTYPE_DESCRIBE, &yes, 0, OCI_ATTR_DESC_PUBLIC, err),
      OCI_SUCCESS);
  ASSERT_EQ(describe("DSC_PUBSTAFF", OCI_PTYPE_SYN), OCI_SUCCESS)
      << err->err_message;
  s = root();
  // Public synonyms report the schema "__public".
  EXPECT_EQ(text(s, OCI_ATTR_OBJ_SCHEMA), "__public");
  EXPECT_EQ(text(s, OCI_ATTR_NAME), "PUB_EMP");
  EXPECT_EQ(text(s, OCI_ATTR_SCHEMA_NAME), "OTHER");
  EXPECT_EQ(text(s, OCI_ATTR_LINK), "REMOTE");
  // With both, the private one is still the answer.
  ASSERT_EQ(describe("DSC_STAFF", OCI_PTYPE_SYN), OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(text(root(), OCI_ATTR_NAME), "DSC_EMP");
}

TEST_F(Describe, DatabaseVersion) {
  // For a database describe the name passed is not looked up, so any text succeeds.
  ASSERT_EQ(describe("anything", OCI_PTYPE_DATABASE), OCI_SUCCESS)
      << err->err_message;
  OCIParam *d = root();
  EXPECT_EQ(attr<ub1>(d, OCI_ATTR_PTYPE), OCI_PTYPE_DATABASE);
  // Only checks that the version text contains "MariaDB", not the full string.
  EXPECT_NE(text(d, OCI_ATTR_VERSION).find("MariaDB"), std::string::npos);
}

// Names that find nothing: the caller's text in the message.
TEST_F(Describe, NamesThatDoNotExist) {
  // Each message repeats the caller's text exactly, quotes and schema prefix included. A quoted
  // lower-case name keeps its case, while the unquoted "dsc_emp" is found in the first test.
  const struct {
    const char *label;
    std::string name;
    ub1 objtyp;
  } cases[] = {
      {"Unknown", "no_such_thing", OCI_PTYPE_UNK},
      {"UnknownTable", "no_such_thing", OCI_PTYPE_TABLE},
      {"UnknownProcedure", "no_such_thing", OCI_PTYPE_PROC},
      {"QuotedLowerCase", "\"dsc_emp\"",
       OCI_PTYPE_UNK}, // the dictionary holds DSC_EMP
      {"Package", "DSC_PKG", OCI_PTYPE_UNK},
      {"PackageAsProcedure", "DSC_PKG", OCI_PTYPE_PROC},
      {"Sequence", "DSC_SEQ", OCI_PTYPE_UNK},
      {"OtherSchema", "nobody.dsc_emp", OCI_PTYPE_TABLE},
      {"TableAsProcedure", "DSC_EMP", OCI_PTYPE_PROC},
  };
  // The same describe handle is reused across cases. `describe` clears the code each time, so
  // every case checks its own error.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    expect_error(describe(c.name, c.objtyp), 4043,
                 ("DVE-04043: object " + c.name + " does not exist").c_str());
  }
}

// A name length that runs past the name's NUL: the name ends at the NUL
// and nothing after it is read (the name sits in a block that ends with
// its NUL).
TEST_F(Describe, NameLengthPastItsNul) {
  // With `len` past the NUL, including UINT32_MAX, the lookup must stop at the NUL. It still finds
  // DSC_EMP or reports the short name.
  const struct {
    const char *name;
    ub4 len;
    sword rc;
  } cases[] = {
      {"dsc_emp", 64, OCI_SUCCESS},
      {"dsc_emp", UINT32_MAX, OCI_SUCCESS},
      {"no_such_thing", 64, OCI_ERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.len));
    // The name is copied into a heap block of exactly strlen + 1 bytes, so no byte follows the NUL
    // inside the allocation.
    std::unique_ptr<char[]> block(new char[strlen(c.name) + 1]);
    memcpy(block.get(), c.name, strlen(c.name) + 1);
    err->err_code = 0;
    sword rc = OCIDescribeAny(svc, err, block.get(), c.len, OCI_OTYPE_NAME, OCI_DEFAULT,
                              OCI_PTYPE_UNK, dsc);
    if (c.rc == OCI_SUCCESS) {
      ASSERT_EQ(rc, OCI_SUCCESS) << err->err_message;
      EXPECT_EQ(text(root(), OCI_ATTR_OBJ_NAME), "DSC_EMP");
    } else {
      expect_error(rc, 4043, "DVE-04043: object no_such_thing does not exist");
    }
  }
}

TEST_F(Describe, QuotedAndSchemaQualifiedNames) {
  // These forms are a quoted upper-case name, an unquoted schema and name with blanks around each
  // part and the dot, and both parts quoted. All three must resolve to the same table.
  const std::string names[] = {"\"DSC_EMP\"", " " + schema + " . dsc_emp ",
                               "\"" + schema + "\".\"DSC_EMP\""};
  for (const auto &n : names) {
    SCOPED_TRACE(n);
    ASSERT_EQ(describe(n, OCI_PTYPE_UNK), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(text(root(), OCI_ATTR_OBJ_NAME), "DSC_EMP");
    // DSC_EMP has 10 columns, matching the first test.
    EXPECT_EQ(attr<ub2>(root(), OCI_ATTR_NUM_COLS), 10);
  }
}

// Quotes and backslashes in a name are data: the query still only looks
// the name up (no error from the server, nothing else found).
TEST_F(Describe, NamesWithQuotesCannotChangeTheQuery) {
  // Single quotes, double quotes and backslashes, alone and in combination. Every one must come
  // back as a plain lookup miss, with its text repeated verbatim in the message.
  const std::string names[] = {
      "o'brien",
      "x' OR '1'='1",
      "\"dsc_emp' OR 'a'='a\"",
      "\"x\\' OR 1=1 -- \"",
      "\"x\\\\' OR 1=1 -- \"",
      "\"a\\\"",
      "dsc_emp' UNION SELECT 'TABLE' FROM DUAL -- ",
  };
  for (const auto &n : names) {
    SCOPED_TRACE(n);
    // Each name is tried as unknown, table and procedure, so each kind of lookup gets the same
    // text.
    for (ub1 kind :
         {ub1(OCI_PTYPE_UNK), ub1(OCI_PTYPE_TABLE), ub1(OCI_PTYPE_PROC)}) {
      expect_error(describe(n, kind), 4043,
                   ("DVE-04043: object " + n + " does not exist").c_str());
    }
    // For synonyms only the code is compared. A synonym miss can report different text, as the
    // public synonym case shows.
    EXPECT_EQ(describe(n, OCI_PTYPE_SYN), OCI_ERROR);
    EXPECT_EQ(err->err_code, 4043);
  }
  // A quoted schema part is a literal too.
  std::string qualified = "\"" + schema + "' OR 'x'='x\".DSC_EMP";
  expect_error(describe(qualified, OCI_PTYPE_TABLE), 4043,
               ("DVE-04043: object " + qualified + " does not exist").c_str());
}

TEST_F(Describe, StatementColumnParametersAfterExecute) {
  OCIStmt *stmt = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&stmt),
                           OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  const char *sql =
      "SELECT id, name, salary, ratio, hired, notes, photo FROM dsc_emp";
  ASSERT_EQ(OCIStmtPrepare(stmt, err, reinterpret_cast<const OraText *>(sql),
                           static_cast<ub4>(strlen(sql)), OCI_NTV_SYNTAX,
                           OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  // With iters 0 the query is executed without fetching, which is enough for the column parameters
  // to exist.
  ASSERT_EQ(OCIStmtExecute(svc, stmt, err, 0, 0, nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  ub4 count = 0;
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr,
                       OCI_ATTR_PARAM_COUNT, err),
            OCI_SUCCESS);
  // One parameter for each of the seven selected columns.
  ASSERT_EQ(count, 7u);
  const struct {
    const char *name;
    ub2 type;
    ub2 size;
    sb2 precision;
    sb1 scale;
    ub1 is_null;
  } want[] = {
      {"id", SQLT_NUM, 22, 10, 0, 0},
      // VARCHAR2(40) in utf8mb4: the column length in bytes.
      {"name", SQLT_CHR, 160, 0, 0, 0},
      {"salary", SQLT_NUM, 22, 10, 2, 1},
      // NUMBER without precision is a binary double on this server.
      {"ratio", SQLT_IBDOUBLE, 8, 0, 0, 1},
      {"hired", SQLT_DAT, 7, 0, 0, 1},
      {"notes", SQLT_CLOB, 4000, 0, 0, 1},
      {"photo", SQLT_BLOB, 4000, 0, 0, 1},
  };
  for (ub4 i = 0; i < count; ++i) {
    SCOPED_TRACE(want[i].name);
    void *p = nullptr;
    // Statement parameters are taken from the statement handle at positions 1 to count, in
    // select-list order.
    ASSERT_EQ(OCIParamGet(stmt, OCI_HTYPE_STMT, err, &p, i + 1), OCI_SUCCESS);
    // Drivers name either the parameter type or the describe handle type:
    // a column parameter answers the same to both.
    for (ub4 htype : {ub4(OCI_DTYPE_PARAM), ub4(OCI_HTYPE_DESCRIBE)}) {
      SCOPED_TRACE(htype);
      // Names come back as written in the select list (lower case here), not upper-cased as in a
      // dictionary describe.
      EXPECT_EQ(text(p, OCI_ATTR_NAME, htype), want[i].name);
      EXPECT_EQ(attr<ub2>(p, OCI_ATTR_DATA_TYPE, htype), want[i].type);
      EXPECT_EQ(attr<ub2>(p, OCI_ATTR_DATA_SIZE, htype), want[i].size);
      EXPECT_EQ(attr<sb2>(p, OCI_ATTR_PRECISION, htype), want[i].precision);
      EXPECT_EQ(attr<sb1>(p, OCI_ATTR_SCALE, htype), want[i].scale);
      EXPECT_EQ(attr<ub1>(p, OCI_ATTR_IS_NULL, htype), want[i].is_null);
      EXPECT_EQ(attr<ub1>(p, OCI_ATTR_CHARSET_FORM, htype), SQLCS_IMPLICIT);
      EXPECT_EQ(attr<ub1>(p, OCI_ATTR_PTYPE, htype), OCI_PTYPE_COL);
      // LOB columns report a character size of 0.
      if (want[i].type == SQLT_CLOB || want[i].type == SQLT_BLOB) {
        EXPECT_EQ(attr<ub2>(p, OCI_ATTR_CHAR_SIZE, htype), 0);
      }
    }
  }
  // Any other handle named as a describe handle is still refused.
  ub2 type = 0;
  EXPECT_EQ(OCIAttrGet(svc, OCI_HTYPE_DESCRIBE, &type, nullptr, OCI_ATTR_DATA_TYPE, err),
            OCI_INVALID_HANDLE);
  // Only the statement is freed here. The session and its handles are closed in TearDown.
  EXPECT_EQ(OCIHandleFree(stmt, OCI_HTYPE_STMT), OCI_SUCCESS);
}

} // namespace
