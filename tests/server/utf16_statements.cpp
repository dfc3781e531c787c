// Statement texts of a UTF-16 environment on the test server, both roads,
// the environment made each way (mode OCI_UTF16, and character set id
// OCI_UTF16ID): SQL texts with non-ASCII literals and names, placeholder
// names in and out, the statement cache's key, select-list and describe
// names, type names, and texts that are not UTF-16 refused before anything
// reaches the server.  Character data goes only through SQL literals here;
// values are integers.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"
#include "session_status.h"
#include "test_session.h"
#include "testdb.h"

namespace {

using exec_test::Road;

enum class Made { ModeBit, CharsetId };

// A UTF-16 text as the API takes it, and its size in bytes.
const OraText *T(const std::u16string &s) { return reinterpret_cast<const OraText *>(s.c_str()); }
ub4 B(const std::u16string &s) { return static_cast<ub4>(2 * s.size()); }
std::u16string widen(const std::string &ascii)
{
  return std::u16string(ascii.begin(), ascii.end());
}

// A UTF-16 text the library handed out (len bytes).
std::u16string given(const void *p, ub4 len)
{
  std::u16string s(len / 2, u'\0');
  if (len != 0)
    memcpy(&s[0], p, len & ~1u);
  return s;
}

// A UTF-16 text as UTF-8, for failure notes.
std::string utf8(const std::u16string &s)
{
  std::string out;
  dvoci::utf16::to_utf8(s.data(), 2 * s.size(), out);
  return out;
}

// The table's non-ASCII column (quoted; upper case, as the dictionary
// gives names), and the literal every test writes.
const char16_t kColumn[] = u"É日本";
const char16_t kLiteral[] = u"é日本\U0001F600";
const char kLiteral8[] = u8"é日本\U0001F600";

using Param = std::tuple<Made, Road>;

class Utf16Stmt : public ::testing::TestWithParam<Param>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    const Made made = std::get<0>(GetParam());
    if (made == Made::ModeBit)
      ASSERT_EQ(OCIEnvCreate(&env, OCI_UTF16 | OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr,
                             nullptr, 0, nullptr),
                OCI_SUCCESS);
    else
      ASSERT_EQ(OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                OCI_UTF16ID, OCI_UTF16ID),
                OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    const auto &db = dvtest::TestDb::get();
    const std::u16string user = widen(db.user), pw = widen(db.password),
                         link = widen(dvtest::test_server_link());
    const bool pe = std::get<1>(GetParam()) == Road::PrepareExecute;
    if (pe)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    const sword rc = OCILogon(env, err, &svc, T(user), B(user), T(pw), B(pw), T(link), B(link));
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(rc, OCI_SUCCESS) << message8();
    ASSERT_EQ(get_use_prepare_execute(svc->mysql), pe ? 1 : 0);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table = std::string("u16s_") + (made == Made::ModeBit ? "m" : "c") + (pe ? "_pe_" : "_pl_") +
            test.substr(0, test.find('/'));
    sql("DROP TABLE IF EXISTS " + table);
    sql("CREATE TABLE " + table + " (id NUMBER(10), \"" + u8"É日本" +
        "\" NUMBER(10), txt VARCHAR2(40))");
  }
  void TearDown() override
  {
    for (OCIStmt *s : stmts)
      OCIHandleFree(s, OCI_HTYPE_STMT);
    stmts.clear();
    if (svc != nullptr)
      sql("DROP TABLE IF EXISTS " + table);
    dvtest::close_session(env, err, svc);
  }

  // Text on the connection itself (UTF-8), past the code under test.
  void sql(const std::string &q)
  {
    ASSERT_EQ(mysql_query(svc->mysql, q.c_str()), 0) << q << ": " << mysql_error(svc->mysql);
    mysql_free_result(mysql_store_result(svc->mysql));
  }
  std::string first(const std::string &q) { return dvtest::first_value(svc->mysql, q); }
  long questions() { return dvtest::session_status(svc->mysql, "Questions"); }

  std::u16string message()
  {
    char16_t buf[512] = {0};
    sb4 code = 0;
    OCIErrorGet(err, 1, nullptr, &code, reinterpret_cast<OraText *>(buf), sizeof buf,
                OCI_HTYPE_ERROR);
    return buf;
  }
  std::string message8() { return utf8(message()); }
  std::u16string tbl() const { return widen(table); }

  OCIStmt *stmt()
  {
    OCIStmt *s = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&s), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
    stmts.push_back(s);
    return s;
  }
  sword prepare(OCIStmt *s, const std::u16string &q)
  {
    return OCIStmtPrepare(s, err, T(q), B(q), OCI_NTV_SYNTAX, OCI_DEFAULT);
  }
  sword exec(OCIStmt *s, ub4 iters = 1)
  {
    return OCIStmtExecute(svc, s, err, iters, 0, nullptr, nullptr, OCI_DEFAULT);
  }
  // The text attribute attr of parameter p, with its length in bytes.
  std::u16string name_of(void *p, ub4 attr = OCI_ATTR_NAME)
  {
    OraText *t = nullptr;
    ub4 len = 0;
    EXPECT_EQ(OCIAttrGet(p, OCI_DTYPE_PARAM, &t, &len, attr, err), OCI_SUCCESS) << message8();
    if (t == nullptr)
      return u"(null)";
    // The text ends with a 2-byte NUL right after its length.
    EXPECT_EQ(memcmp(t + len, "\0\0", 2), 0);
    return given(t, len);
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::string table;
  std::vector<OCIStmt *> stmts;
};

// SQL texts keep their non-ASCII literals and quoted names: an INSERT
// written in UTF-16 (a placeholder bound by name, one by position) stores
// the literal a UTF-8 connection reads back as the same characters; a
// query in UTF-16 finds the row by that literal, and its select-list names
// come back UTF-16 with lengths in bytes.
TEST_P(Utf16Stmt, SqlTextLiteralsNamesAndSelectList)
{
  OCIStmt *ins = stmt();
  ASSERT_EQ(prepare(ins, u"INSERT INTO " + tbl() + u" (id, \"" + kColumn +
                             u"\", txt) VALUES (:id, :2, '" + kLiteral + u"')"),
            OCI_SUCCESS)
      << message8();
  int id = 1, n = 7;
  OCIBind *b1 = nullptr, *b2 = nullptr;
  const std::u16string name = u":id";
  ASSERT_EQ(OCIBindByName(ins, &b1, err, T(name), B(name), &id, sizeof id, SQLT_INT, nullptr,
                          nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << message8();
  ASSERT_EQ(OCIBindByPos(ins, &b2, err, 2, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(exec(ins), OCI_SUCCESS) << message8();
  ASSERT_EQ(OCITransCommit(svc, err, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(first("SELECT txt FROM " + table + " WHERE id = 1"), kLiteral8);
  EXPECT_EQ(first("SELECT \"" + std::string(u8"É日本") + "\" FROM " + table), "7");

  OCIStmt *q = stmt();
  ASSERT_EQ(prepare(q, u"SELECT id, \"" + std::u16string(kColumn) + u"\" AS \"日本é\", txt FROM " +
                           tbl() + u" WHERE txt = '" + kLiteral + u"'"),
            OCI_SUCCESS)
      << message8();
  int got_id = 0, got_n = 0;
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIDefineByPos(q, &d1, err, 1, &got_id, sizeof got_id, SQLT_INT, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(q, &d2, err, 2, &got_n, sizeof got_n, SQLT_INT, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(exec(q, 0), OCI_SUCCESS) << message8();
  ASSERT_EQ(OCIStmtFetch2(q, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << message8();
  EXPECT_EQ(got_id, 1);
  EXPECT_EQ(got_n, 7);
  const std::u16string want[] = {u"id", u"日本é", u"txt"};
  for (ub4 pos = 1; pos <= 3; ++pos) {
    void *p = nullptr;
    ASSERT_EQ(OCIParamGet(q, OCI_HTYPE_STMT, err, &p, pos), OCI_SUCCESS);
    EXPECT_EQ(utf8(name_of(p)), utf8(want[pos - 1])) << "column " << pos;
  }
}

// Placeholder names given in UTF-16 with their lengths in bytes, with and
// without the colon, in any case, NUL-terminated (-1), through the "2"
// form, and a quoted non-ASCII name; OCIStmtGetBindInfo gives them back
// UTF-16 with byte lengths.
TEST_P(Utf16Stmt, PlaceholderNamesInAndOut)
{
  struct Case {
    std::u16string name;   // the first placeholder, :id, as bound
    bool nul;              // given as -1, up to its NUL
    bool two;              // OCIBindByName2
    std::u16string other;  // the second placeholder, as written and bound
    std::u16string listed; // ... as OCIStmtGetBindInfo lists it
  } cases[] = {
      {u":id", false, false, u"n", u"N"},
      {u"ID", false, false, u"n", u"N"},
      {u":Id", true, false, u"n", u"N"},
      {u"iD", false, true, u"n", u"N"},
      {u"id", false, false, u"\"né日\U0001F600\"", u"\"Né日\U0001F600\""},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.name) + " " + utf8(c.other));
    ++id;
    OCIStmt *s = stmt();
    ASSERT_EQ(prepare(s, u"INSERT INTO " + tbl() + u" (id, \"" + kColumn + u"\") VALUES (:id, :" +
                             c.other + u")"),
              OCI_SUCCESS);
    int n = 100 + id;
    OCIBind *b = nullptr;
    const sb4 len = c.nul ? -1 : static_cast<sb4>(B(c.name));
    if (c.two)
      ASSERT_EQ(OCIBindByName2(s, &b, err, T(c.name), len, &id, sizeof id, SQLT_INT, nullptr,
                               nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << message8();
    else
      ASSERT_EQ(OCIBindByName(s, &b, err, T(c.name), len, &id, sizeof id, SQLT_INT, nullptr,
                              nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << message8();
    ASSERT_EQ(OCIBindByName(s, &b, err, T(c.other), static_cast<sb4>(B(c.other)), &n, sizeof n,
                            SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << message8();
    ASSERT_EQ(exec(s), OCI_SUCCESS) << message8();
    EXPECT_EQ(first("SELECT \"" + std::string(u8"É日本") + "\" FROM " + table + " WHERE id = " +
                    std::to_string(id)),
              std::to_string(n));

    OraText *names[2] = {nullptr, nullptr};
    ub1 lens[2] = {0, 0};
    OraText *inames[2] = {nullptr, nullptr};
    ub1 ilens[2] = {0, 0};
    ub1 dup[2] = {9, 9};
    OCIBind *hnd[2] = {nullptr, nullptr};
    sb4 found = 0;
    ASSERT_EQ(OCIStmtGetBindInfo(s, err, 2, 1, &found, names, lens, inames, ilens, dup, hnd),
              OCI_SUCCESS);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(lens[0], 4);
    EXPECT_EQ(lens[1], B(c.listed));
    EXPECT_EQ(utf8(given(names[0], lens[0])), "ID");
    EXPECT_EQ(utf8(given(names[1], lens[1])), utf8(c.listed));
    EXPECT_EQ(dup[0], 0);
    EXPECT_EQ(dup[1], 0);
    EXPECT_EQ(hnd[1], b);
  }
}

// The statement cache with a UTF-16 key: the statement prepared under the
// key comes back for it after its release, executes again with the same
// result; without a key the UTF-16 text is the key.
TEST_P(Utf16Stmt, StatementCacheKeyAndText)
{
  svc->use_stmt_cache = 1;
  sql("INSERT INTO " + table + " (id, txt) VALUES (5, '" + kLiteral8 + "')");
  const std::u16string q = u"SELECT id FROM " + tbl() + u" WHERE txt = '" + kLiteral + u"'";
  const std::u16string key = u"clé\U0001F600";
  auto run = [&](OCIStmt *s) {
    int v = 0;
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(s, &d, err, 1, &v, sizeof v, SQLT_INT, nullptr, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(exec(s, 0), OCI_SUCCESS) << message8();
    EXPECT_EQ(OCIStmtFetch2(s, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << message8();
    return v;
  };
  OCIStmt *a = nullptr, *b = nullptr;
  ASSERT_EQ(OCIStmtPrepare2(svc, &a, err, T(q), B(q), T(key), B(key), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS)
      << message8();
  EXPECT_EQ(run(a), 5);
  ASSERT_EQ(OCIStmtRelease(a, err, T(key), B(key), OCI_DEFAULT), OCI_SUCCESS) << message8();
  ASSERT_EQ(OCIStmtPrepare2(svc, &b, err, T(q), B(q), T(key), B(key), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(b, a);
  EXPECT_EQ(run(b), 5);
  ASSERT_EQ(OCIStmtRelease(b, err, T(key), B(key), OCI_DEFAULT), OCI_SUCCESS);

  // The text as its own key, given NUL-terminated for the key (length 0).
  OCIStmt *c = nullptr, *d = nullptr;
  ASSERT_EQ(OCIStmtPrepare2(svc, &c, err, T(q), B(q), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_NE(c, a);
  EXPECT_EQ(run(c), 5);
  ASSERT_EQ(OCIStmtRelease(c, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtPrepare2(svc, &d, err, T(q), B(q), T(q), 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(d, c);
  EXPECT_EQ(run(d), 5);
  ASSERT_EQ(OCIStmtRelease(d, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
}

// OCIDescribeAny of a table named in UTF-16: the object's names and the
// column names (one quoted non-ASCII) come back UTF-16 with byte lengths;
// a type described and looked up by a UTF-16 name gives its names so too.
TEST_P(Utf16Stmt, DescribeAndTypeNames)
{
  OCIDescribe *dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  const std::u16string name = tbl();
  ASSERT_EQ(OCIDescribeAny(svc, err, const_cast<OraText *>(T(name)), B(name), OCI_OTYPE_NAME,
                           OCI_DEFAULT, OCI_PTYPE_TABLE, dsc),
            OCI_SUCCESS)
      << message8();
  OCIParam *root = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, err), OCI_SUCCESS);
  std::string upper = table;
  for (char &ch : upper)
    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(utf8(name_of(root, OCI_ATTR_OBJ_NAME)), upper);
  std::string schema = dvtest::TestDb::get().db;
  for (char &ch : schema)
    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(utf8(name_of(root, OCI_ATTR_OBJ_SCHEMA)), schema);
  OCIParam *cols = nullptr;
  ASSERT_EQ(OCIAttrGet(root, OCI_DTYPE_PARAM, &cols, nullptr, OCI_ATTR_LIST_COLUMNS, err),
            OCI_SUCCESS);
  const std::u16string want[] = {u"ID", kColumn, u"TXT"};
  for (ub4 pos = 1; pos <= 3; ++pos) {
    void *c = nullptr;
    ASSERT_EQ(OCIParamGet(cols, OCI_DTYPE_PARAM, err, &c, pos), OCI_SUCCESS);
    EXPECT_EQ(utf8(name_of(c)), utf8(want[pos - 1])) << "column " << pos;
    // A name read again leaves the pointer given before valid: the same
    // kept copy.
    OraText *t1 = nullptr, *t2 = nullptr;
    ub4 len = 0;
    ASSERT_EQ(OCIAttrGet(c, OCI_DTYPE_PARAM, &t1, &len, OCI_ATTR_NAME, err), OCI_SUCCESS);
    ASSERT_EQ(OCIAttrGet(c, OCI_DTYPE_PARAM, &t2, nullptr, OCI_ATTR_NAME, err), OCI_SUCCESS);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(utf8(given(t1, len)), utf8(want[pos - 1]));
  }

  const std::u16string type = u"OBJ_ADDRESS";
  OCIType *tdo = nullptr;
  ASSERT_EQ(OCITypeByName(env, err, svc, nullptr, 0, T(type), B(type), nullptr, 0,
                          OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &tdo),
            OCI_SUCCESS)
      << message8();
  ASSERT_NE(tdo, nullptr);
  ASSERT_EQ(OCIDescribeAny(svc, err, const_cast<OraText *>(T(type)), B(type), OCI_OTYPE_NAME,
                           OCI_DEFAULT, OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << message8();
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, err), OCI_SUCCESS);
  EXPECT_EQ(utf8(name_of(root)), "OBJ_ADDRESS");
  EXPECT_EQ(utf8(name_of(root, OCI_ATTR_SCHEMA_NAME)), schema);
  EXPECT_EQ(OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE), OCI_SUCCESS);
}

// Texts that are not UTF-16 (an odd byte count, an unpaired surrogate) in
// a SQL text, a cache key, a placeholder name, a describe name and a type
// name: 29275, and nothing reaches the server (its question count moves
// only by the reads of the count itself).
TEST_P(Utf16Stmt, BadUtf16RefusedWithNothingSent)
{
  svc->use_stmt_cache = 1;
  const std::u16string good = u"INSERT INTO " + tbl() + u" (id) VALUES (:id)";
  const std::u16string lone = u"INSERT INTO " + tbl() + u" (id, txt) VALUES (9, '\xD800')";
  const std::u16string lone_low = u"X\xDC00";
  const std::u16string good_key = u"k";
  OCIStmt *s = stmt();
  OCIStmt *cached = nullptr;
  ASSERT_EQ(OCIStmtPrepare2(svc, &cached, err, T(good), B(good), T(good_key), B(good_key),
                            OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(prepare(s, good), OCI_SUCCESS);
  OCIDescribe *dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  int id = 1;
  struct Case {
    const char *what;
    std::function<sword()> call;
  } cases[] = {
      {"prepare, odd byte count",
       [&] { return OCIStmtPrepare(s, err, T(good), B(good) - 1, OCI_NTV_SYNTAX, OCI_DEFAULT); }},
      {"prepare, unpaired surrogate", [&] { return prepare(s, lone); }},
      {"prepare2, text",
       [&] {
         OCIStmt *o = nullptr;
         return OCIStmtPrepare2(svc, &o, err, T(lone), B(lone), nullptr, 0, OCI_NTV_SYNTAX,
                                OCI_DEFAULT);
       }},
      {"prepare2, key",
       [&] {
         OCIStmt *o = nullptr;
         return OCIStmtPrepare2(svc, &o, err, T(good), B(good), T(lone_low), B(lone_low),
                                OCI_NTV_SYNTAX, OCI_DEFAULT);
       }},
      {"release, key",
       [&] { return OCIStmtRelease(cached, err, T(good_key), B(good_key) - 1, OCI_DEFAULT); }},
      {"bind name, odd byte count",
       [&] {
         OCIBind *b = nullptr;
         const std::u16string n = u":id";
         return OCIBindByName(s, &b, err, T(n), static_cast<sb4>(B(n) - 1), &id, sizeof id,
                              SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
       }},
      {"bind name, unpaired surrogate",
       [&] {
         OCIBind *b = nullptr;
         const std::u16string n = u":id\xD800";
         return OCIBindByName2(s, &b, err, T(n), -1, &id, sizeof id, SQLT_INT, nullptr, nullptr,
                               nullptr, 0, nullptr, OCI_DEFAULT);
       }},
      {"describe name",
       [&] {
         const std::u16string n = tbl() + u"\xDC00";
         return OCIDescribeAny(svc, err, const_cast<OraText *>(T(n)), B(n), OCI_OTYPE_NAME,
                               OCI_DEFAULT, OCI_PTYPE_UNK, dsc);
       }},
      {"type name",
       [&] {
         OCIType *t = nullptr;
         const std::u16string n = u"OBJ_ADDRESS";
         return OCITypeByName(env, err, svc, nullptr, 0, T(n), B(n) - 1, nullptr, 0,
                              OCI_DURATION_SESSION, OCI_TYPEGET_HEADER, &t);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const long before = questions();
    err->err_code = 0;
    EXPECT_EQ(c.call(), OCI_ERROR);
    EXPECT_EQ(err->err_code, 29275);
    EXPECT_TRUE(message().find(u"partial multibyte character") != std::u16string::npos)
        << message8();
    EXPECT_EQ(questions() - before, 1);
  }
  // The release refused left the cached statement busy: it goes back with
  // a good key.  The INSERT of the refused text never ran.
  EXPECT_EQ(OCIStmtRelease(cached, err, T(good_key), B(good_key), OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(first("SELECT COUNT(*) FROM " + table), "0");
  EXPECT_EQ(OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE), OCI_SUCCESS);
}

std::string param_name(const ::testing::TestParamInfo<Param> &info)
{
  return std::string(std::get<0>(info.param) == Made::ModeBit ? "ModeBit" : "CharsetId") +
         (std::get<1>(info.param) == Road::Plain ? "Plain" : "PrepareExecute");
}

INSTANTIATE_TEST_SUITE_P(Envs, Utf16Stmt,
                         ::testing::Combine(::testing::Values(Made::ModeBit, Made::CharsetId),
                                            ::testing::Values(Road::Plain, Road::PrepareExecute)),
                         param_name);

}  // namespace
