// Object and collection values fetched through OCI from the scripted
// server: object columns into instances, collection columns into
// collections or spread over scalar arrays, collections of objects,
// PL/SQL table and object OUT parameters, and the refusals.  Types are
// described from scripted dictionary rows, as OCITypeByName asks for them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "double_session.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "objects/oci_object.h"
#include "core/oci_stmt_handle.h"
#include "values/oci_string.h"
#include "scripted_server.h"

namespace {

using dvdouble::Calls;
using dvdouble::coll;
using dvdouble::complex;
using dvdouble::null_of;
using dvdouble::num;
using dvdouble::obj;
using dvdouble::OciSession;
using dvdouble::Rec;
using dvdouble::Row;
using dvdouble::ScriptedServer;
using dvdouble::str;

// Reinterprets the characters of s as OraText without copying, so s must outlive the OCI call that
// receives the pointer.
const OraText *ot(const char *s) { return reinterpret_cast<const OraText *>(s); }

// Dictionary rows of object type SCOTT.<name>: attributes (name, built-in
// type name).
void object_type(ScriptedServer &srv, const std::string &name,
                 const std::vector<std::pair<std::string, std::string>> &attrs)
{
  // Scripts the ALL_TYPES header row for SCOTT.<name>: typecode OBJECT and an ATTRIBUTES count
  // taken from attrs, so the eight-attribute PERSON below reports 8 and the two-attribute one
  // reports 2.
  srv.on("SELECT OWNER, TYPE_NAME, TYPECODE, ATTRIBUTES FROM ALL_TYPES WHERE TYPE_NAME = '" + name +
         "'*")
      .columns({{"OWNER", MYSQL_TYPE_VAR_STRING},
                {"TYPE_NAME", MYSQL_TYPE_VAR_STRING},
                {"TYPECODE", MYSQL_TYPE_VAR_STRING},
                {"ATTRIBUTES", MYSQL_TYPE_LONG}})
      .rows({{"SCOTT", name, "OBJECT", static_cast<int>(attrs.size())}});
  // One ALL_TYPE_ATTRS row per attribute: a NULL owner marks a built-in type, LENGTH, PRECISION
  // and SCALE stay NULL, and ATTR_NO is 1-based, so {"NAME", "VARCHAR2"} at index 1 gets ATTR_NO
  // 2.
  std::vector<Row> rows;
  for (size_t i = 0; i < attrs.size(); ++i)
    rows.push_back({attrs[i].first, nullptr, attrs[i].second, nullptr, nullptr, nullptr,
                    static_cast<int>(i + 1)});
  // The attribute rows answer a second dictionary query, so a lookup of an object type needs both
  // answers scripted.
  srv.on("SELECT ATTR_NAME,*FROM ALL_TYPE_ATTRS WHERE*TYPE_NAME = '" + name + "'*")
      .columns({{"ATTR_NAME", MYSQL_TYPE_VAR_STRING},
                {"ATTR_TYPE_OWNER", MYSQL_TYPE_VAR_STRING},
                {"ATTR_TYPE_NAME", MYSQL_TYPE_VAR_STRING},
                {"LENGTH", MYSQL_TYPE_LONG},
                {"PRECISION", MYSQL_TYPE_LONG},
                {"SCALE", MYSQL_TYPE_LONG},
                {"ATTR_NO", MYSQL_TYPE_LONG}})
      .rows(rows);
}

// Dictionary rows of collection type SCOTT.<name> (a nested table) whose
// element is a built-in type (elem_owner NULL) or SCOTT.<elem>.
void collection_type(ScriptedServer &srv, const std::string &name, const char *elem_owner,
                     const std::string &elem)
{
  // The header row of a collection has typecode COLLECTION and 0 attributes; its element type
  // comes from the ALL_COLL_TYPES answer below instead.
  srv.on("SELECT OWNER, TYPE_NAME, TYPECODE, ATTRIBUTES FROM ALL_TYPES WHERE TYPE_NAME = '" + name +
         "'*")
      .columns({{"OWNER", MYSQL_TYPE_VAR_STRING},
                {"TYPE_NAME", MYSQL_TYPE_VAR_STRING},
                {"TYPECODE", MYSQL_TYPE_VAR_STRING},
                {"ATTRIBUTES", MYSQL_TYPE_LONG}})
      .rows({{"SCOTT", name, "COLLECTION", 0}});
  // One row describing a nested table (COLL_TYPE "TABLE") with no upper bound; a nullptr
  // elem_owner becomes a NULL ELEM_TYPE_OWNER, the built-in case, while "SCOTT" names an object
  // element type.
  srv.on("SELECT COLL_TYPE,*FROM ALL_COLL_TYPES WHERE*TYPE_NAME = '" + name + "'*")
      .columns({{"COLL_TYPE", MYSQL_TYPE_VAR_STRING},
                {"UPPER_BOUND", MYSQL_TYPE_LONG},
                {"ELEM_TYPE_OWNER", MYSQL_TYPE_VAR_STRING},
                {"ELEM_TYPE_NAME", MYSQL_TYPE_VAR_STRING},
                {"LENGTH", MYSQL_TYPE_LONG},
                {"PRECISION", MYSQL_TYPE_LONG},
                {"SCALE", MYSQL_TYPE_LONG}})
      .rows({{"TABLE", nullptr, elem_owner, elem, nullptr, nullptr, nullptr}});
}

// Looks up SCOTT.<name> for the session, fetching only the type header; a failed lookup records a
// test failure and callers then stop on a nullptr result.
OCIType *type_by_name(OciSession &ses, const char *name)
{
  // Starts as nullptr so a lookup that fails without writing it hands back nullptr.
  OCIType *tdo = nullptr;
  // OCI takes explicit lengths rather than NUL-terminated text: 5 is the length of "SCOTT", and
  // the name's length comes from strlen.
  EXPECT_EQ(OCITypeByName(ses.env, ses.err, ses.svc, ot("SCOTT"), 5, ot(name),
                          static_cast<ub4>(strlen(name)), nullptr, 0, OCI_DURATION_SESSION,
                          OCI_TYPEGET_HEADER, &tdo),
            OCI_SUCCESS)
      << ses.text();
  return tdo;
}

// Prepares sql on st with column 1 defined as SQLT_NTY of tdo (pgvpp and
// indpp as OCIDefineObject takes them; ind and rcode per row, or nullptr)
// and executes it.
::testing::AssertionResult run_nty(OciSession &ses, OCIStmt *st, const char *sql, OCIType *tdo,
                                   void *pgvpp, void *indpp, sb2 *ind, ub2 *rcode)
{
  // Returns an AssertionResult rather than asserting, so callers choose ASSERT_TRUE or EXPECT_TRUE
  // and still see which stage failed and the error text.
  if (ses.prepare(st, sql) != OCI_SUCCESS)
    return ::testing::AssertionFailure() << "prepare: " << ses.text();
  OCIDefine *d = nullptr;
  // The define has no buffer (nullptr, size 0) because the value goes to the instance pointers in
  // pgvpp; OCIDefineObject must follow on the same define handle to give it the type. pgvpp and
  // indpp are either the address of one pointer or an array of pointers, one per row.
  if (OCIDefineByPos(st, &d, ses.err, 1, nullptr, 0, SQLT_NTY, ind, nullptr, rcode,
                     OCI_DEFAULT) != OCI_SUCCESS ||
      OCIDefineObject(d, ses.err, tdo, static_cast<void **>(pgvpp), nullptr,
                      static_cast<void **>(indpp), nullptr) != OCI_SUCCESS)
    return ::testing::AssertionFailure() << "define: " << ses.text();
  // Zero iterations executes the query without fetching, so the rows arrive only through the
  // test's own OCIStmtFetch2 calls.
  if (ses.exec(st, 0) != OCI_SUCCESS)
    return ::testing::AssertionFailure() << "execute: " << ses.text();
  return ::testing::AssertionSuccess();
}

// Scripts a one-column result named V of object type; each row has one cell, a complex(...) value,
// or nullptr for a NULL row.
void query(ScriptedServer &srv, const char *sql, std::vector<Row> rows)
{
  srv.on(sql).columns({{"V", MYSQL_TYPE_OBJECT}}).rows(std::move(rows));
}

// Reads attribute i (zero-based) of an instance at the offset the type's description records for
// it; T must match how that attribute is held in the instance, such as OCINumber inline or
// OCIString as a pointer.
template <class T>
T slot(const void *instance, const OCIType *tdo, int i)
{
  // The type's complex node lists one child per attribute, in attribute order, each with its
  // position inside the instance.
  auto *node = reinterpret_cast<const DVCI_COMPLEX_TYPE_OBJECT *>(tdo->complex_type);
  T v;
  // memcpy rather than a cast, since an attribute's offset inside the instance need not suit T's
  // alignment.
  memcpy(&v, static_cast<const ub1 *>(instance) + node->child[i].mem_position, sizeof v);
  return v;
}

// Uses data_length, so no terminator is needed; a null pointer gives the marker "<null>", which
// keeps a NULL attribute apart from an empty string.
std::string text_of(const OCIString *s)
{
  return s ? std::string(reinterpret_cast<const char *>(s->ptr), s->data_length) : "<null>";
}

// A conversion failure is recorded and 0 is returned, so a later comparison fails as well.
double number_of(OCIError *err, const OCINumber &n)
{
  double d = 0;
  EXPECT_EQ(OCINumberToReal(err, &n, sizeof d, &d), OCI_SUCCESS);
  return d;
}

// Wraps the bytes of a float (4) or a double (8) as a fixed-size value of the matching MySQL type.
Rec fixed_float(float f) { return dvdouble::fixed(MYSQL_TYPE_FLOAT, &f, sizeof f); }
Rec fixed_double(double d) { return dvdouble::fixed(MYSQL_TYPE_DOUBLE, &d, sizeof d); }

// Every attribute kind into the instance of a SQLT_NTY define; a NULL
// attribute stays empty and is marked in the null-indicator structure.
TEST(ObjectColumn, FillsTheInstance)
{
  ScriptedServer srv;
  // Eight attributes, one per kind checked; the slot indexes 0 to 7 below follow this order.
  object_type(srv, "PERSON",
              {{"ID", "NUMBER"},
               {"NAME", "VARCHAR2"},
               {"BORN", "DATE"},
               {"TAG", "RAW"},
               {"F", "BINARY_FLOAT"},
               {"D", "BINARY_DOUBLE"},
               {"NOTE", "VARCHAR2"},
               {"AT", "TIMESTAMP(6)"}});
  // The TIMESTAMP attribute's value: century and year combine as century*100+year into the year
  // read back with OCIDateTimeGetDate, with a fractional part at scale 6.
  ORACLE_TIME at{};
  at.century = 20;
  at.year = 25;
  at.month = 7;
  at.day = 4;
  at.hour = 8;
  at.second_part = 500000000;
  at.scale = 6;
  // NOTE (attribute 6) is sent as a NULL VARCHAR2, which must leave its slot empty and mark its
  // entry in the null structure.
  query(srv, "SELECT p FROM people",
        {{complex(obj("SCOTT", "PERSON",
                      {num("7"), str("Ann"), dvdouble::date(2024, 2, 29, 13, 5, 9),
                       dvdouble::raw(std::string("\x0a\xff", 2)), fixed_float(1.5f),
                       fixed_double(-2.25), null_of(MYSQL_TYPE_VAR_STRING),
                       dvdouble::fixed(MYSQL_TYPE_DV_TIMESTAMP_NANO, &at, sizeof at)}))}});
  OciSession ses(srv);
  OCIType *tdo = type_by_name(ses, "PERSON");
  ASSERT_NE(tdo, nullptr);
  OCIStmt *st = ses.stmt();
  // Sentinels: the indicator must change from 5 to 0, and any null-structure entry still 77
  // afterwards was never written.
  sb2 ind = 5;
  void *inst = nullptr;
  // Ten entries for a structure of nine (the object's own indicator, then one per attribute), so
  // the last one proves nothing is written past the structure.
  sb2 nulls[10];
  for (sb2 &n : nulls)
    n = 77;
  // A non-null structure pointer passed by address makes the fetch fill the test's array, which is
  // why nulls can be checked directly.
  void *nullp = nulls;
  // inst is nullptr, so the fetch allocates the instance; it is freed with OCIObjectFree at the
  // end.
  ASSERT_TRUE(run_nty(ses, st, "SELECT p FROM people", tdo, &inst, &nullp, &ind, nullptr));
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(number_of(ses.err, slot<OCINumber>(inst, tdo, 0)), 7.0);
  EXPECT_EQ(text_of(slot<OCIString *>(inst, tdo, 1)), "Ann");
  OCIDate born = slot<OCIDate>(inst, tdo, 2);
  EXPECT_EQ(born.OCIDateYYYY, 2024);
  EXPECT_EQ(born.OCIDateMM, 2);
  EXPECT_EQ(born.OCIDateDD, 29);
  EXPECT_EQ(born.OCIDateTime.OCITimeHH, 13);
  EXPECT_EQ(born.OCIDateTime.OCITimeSS, 9);
  OCIRaw *tag = slot<OCIRaw *>(inst, tdo, 3);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(OCIRawSize(ses.env, tag), 2u);
  EXPECT_EQ(OCIRawPtr(ses.env, tag)[1], 0xff);
  EXPECT_EQ(slot<float>(inst, tdo, 4), 1.5f);
  EXPECT_EQ(slot<double>(inst, tdo, 5), -2.25);
  // The NULL attribute leaves its string pointer nullptr rather than an empty string.
  EXPECT_EQ(slot<OCIString *>(inst, tdo, 6), nullptr);
  OCIDateTime *ts = slot<OCIDateTime *>(inst, tdo, 7);
  ASSERT_NE(ts, nullptr);
  sb2 y = 0;
  ub1 mo = 0, dd = 0;
  ASSERT_EQ(OCIDateTimeGetDate(ses.env, ses.err, ts, &y, &mo, &dd), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(y, 2025);
  EXPECT_EQ(mo, 7);
  EXPECT_EQ(dd, 4);
  // Entry 0 is the object, entries 1 to 8 the attributes, so NOTE (attribute 6) lands at entry 7
  // as -1; entry 9 keeps its 77.
  const sb2 want[10] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 77};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(nulls[i], want[i]) << i;
  // The statement goes first; the instance belongs to the application and needs its own
  // OCIObjectFree.
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(OCIObjectFree(ses.env, ses.err, inst, 0), OCI_SUCCESS);
}

// Several rows in one fetch call: pgvpp and indpp are arrays with one
// entry per row.  NULL entries get an instance (and its null structure)
// of their own; entries the application filled are used as they are.  A
// NULL row marks its indicator and its null structure; a later fetch
// refills the same instances.
TEST(ObjectColumn, ArrayFetchFillsEachRowsInstance)
{
  ScriptedServer srv;
  // Two attributes, so each row's null structure has three entries: the object and ID and NAME.
  object_type(srv, "PERSON", {{"ID", "NUMBER"}, {"NAME", "VARCHAR2"}});
  // Six rows: the first fetch takes four (row 2 NULL, row 3 with a NULL NAME), the second fetch
  // takes the remaining two.
  query(srv, "SELECT p FROM people",
        {{complex(obj("SCOTT", "PERSON", {num("1"), str("Ann")}))},
         {complex(obj("SCOTT", "PERSON", {num("2"), str("Bob")}))},
         {nullptr},
         {complex(obj("SCOTT", "PERSON", {num("4"), null_of(MYSQL_TYPE_VAR_STRING)}))},
         {complex(obj("SCOTT", "PERSON", {num("5"), str("Eve")}))},
         {complex(obj("SCOTT", "PERSON", {num("6"), str("Fay")}))}});
  OciSession ses(srv);
  OCIType *tdo = type_by_name(ses, "PERSON");
  ASSERT_NE(tdo, nullptr);
  // An instance the application made itself, placed at row 1 to show that a filled entry is used
  // as it is.
  void *own = nullptr;
  ASSERT_EQ(OCIObjectNew(ses.env, ses.err, ses.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                         OCI_DURATION_DEFAULT, 1, &own),
            OCI_SUCCESS);
  // Its null structure starts at 77 so that the fetch's writes of 0 show.
  sb2 own_nulls[3] = {77, 77, 77};
  OCIStmt *st = ses.stmt();
  sb2 ind[4] = {9, 9, 9, 9};
  // Entries 0, 2 and 3 are nullptr, so the fetch allocates an instance and a null structure for
  // each.
  void *inst[4] = {nullptr, own, nullptr, nullptr};
  void *nulls[4] = {nullptr, own_nulls, nullptr, nullptr};
  // The arrays decay to pointers to their first entry, which is how pgvpp and indpp carry one
  // entry per row.
  ASSERT_TRUE(run_nty(ses, st, "SELECT p FROM people", tdo, inst, nulls, ind, nullptr));
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 4, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();

  // The application's instance and null structure come back unchanged as pointers.
  EXPECT_EQ(inst[1], own);
  EXPECT_EQ(nulls[1], static_cast<void *>(own_nulls));
  // Every row, the NULL one included, ends with its own instance, and no two rows share one.
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(inst[i], nullptr) << i;
    ASSERT_NE(nulls[i], nullptr) << i;
    for (int j = 0; j < i; ++j)
      EXPECT_NE(inst[i], inst[j]) << i << " " << j;
  }
  struct Want {
    double id;
    const char *name;
    sb2 ind;
    sb2 nulls[3];
  };
  // Row 2 is NULL: indicator -1 and the object entry -1. Row 3 has only NAME NULL: entry 2 is -1
  // and its text reads "<null>".
  const Want want[4] = {{1, "Ann", 0, {0, 0, 0}},
                        {2, "Bob", 0, {0, 0, 0}},
                        {0, nullptr, -1, {-1, 0, 0}},
                        {4, "<null>", 0, {0, 0, -1}}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ind[i], want[i].ind) << i;
    const sb2 *n = static_cast<const sb2 *>(nulls[i]);
    for (int a = 0; a < 3; ++a)
      EXPECT_EQ(n[a], want[i].nulls[a]) << i << " " << a;
    // A NULL row has no attribute values to check.
    if (want[i].name == nullptr)
      continue;
    EXPECT_EQ(number_of(ses.err, slot<OCINumber>(inst[i], tdo, 0)), want[i].id) << i;
    EXPECT_EQ(text_of(slot<OCIString *>(inst[i], tdo, 1)), want[i].name) << i;
  }

  // The next call refills the instances it finds.
  void *first[2] = {inst[0], inst[1]};
  // Two more rows, Eve (ID 5) and Fay, go into the instances already at entries 0 and 1 instead of
  // new ones.
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(inst[0], first[0]);
  EXPECT_EQ(inst[1], first[1]);
  EXPECT_EQ(number_of(ses.err, slot<OCINumber>(inst[0], tdo, 0)), 5.0);
  EXPECT_EQ(text_of(slot<OCIString *>(inst[1], tdo, 1)), "Fay");
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // All four are freed, the application's own included, since the fetch kept using it.
  for (void *p : inst)
    EXPECT_EQ(OCIObjectFree(ses.env, ses.err, p, 0), OCI_SUCCESS);
}

// An object column is no value for a scalar define.
TEST(ObjectColumn, IntoAScalarDefineFails)
{
  ScriptedServer srv;
  // No dictionary rows are scripted: a scalar define never looks the type up.
  query(srv, "SELECT p FROM people", {{complex(obj("SCOTT", "PERSON", {num("7")}))}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "SELECT p FROM people"), OCI_SUCCESS);
  OCIDefine *d = nullptr;
  // Left at 5 to show that the failed fetch writes nothing into the buffer.
  int32_t v[2] = {5, 5};
  ASSERT_EQ(OCIDefineByPos(st, &d, ses.err, 1, v, 4, SQLT_INT, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  // Execute succeeds; the mismatch is found only when the fetch tries to convert the object.
  ASSERT_EQ(ses.exec(st, 0), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(ses.code(), 602);
  EXPECT_EQ(ses.text(), "OCIHandleObjectConversion is not support");
  EXPECT_EQ(v[0], 5);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A collection column refills the define's collection row by row: three
// numbers (one NULL), then none at all.
TEST(CollectionColumn, RefilledEveryRow)
{
  ScriptedServer srv;
  collection_type(srv, "NUMS", nullptr, "NUMBER");
  query(srv, "SELECT n FROM t",
        {{complex(coll("SCOTT", "NUMS", {num("1"), null_of(MYSQL_TYPE_NEWDECIMAL), num("3")}))},
         {complex(coll("SCOTT", "NUMS", {}))}});
  OciSession ses(srv);
  OCIType *tdo = type_by_name(ses, "NUMS");
  ASSERT_NE(tdo, nullptr);
  OCIStmt *st = ses.stmt();
  // 99 is a sentinel; for a collection define the return code receives the element count, 3 and
  // then 0 below.
  ub2 rcode = 99;
  OCIColl *c = nullptr;
  // No indicators and no null-structure pointer are asked for; c is nullptr, so the fetch
  // allocates the collection.
  ASSERT_TRUE(run_nty(ses, st, "SELECT n FROM t", tdo, reinterpret_cast<void **>(&c),
                      nullptr, nullptr, &rcode));
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  sb4 n = -1;
  ASSERT_EQ(OCICollSize(ses.env, ses.err, c, &n), OCI_SUCCESS);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(rcode, 3);
  boolean exists = 0;
  void *elem = nullptr;
  void *elemind = nullptr;
  // Element indexes are zero-based: index 2 is the third value, 3, and index 1 is the NULL
  // element.
  ASSERT_EQ(OCICollGetElem(ses.env, ses.err, c, 2, &exists, &elem, &elemind), OCI_SUCCESS);
  EXPECT_EQ(number_of(ses.err, *static_cast<OCINumber *>(elem)), 3.0);
  ASSERT_EQ(OCICollGetElem(ses.env, ses.err, c, 1, &exists, &elem, &elemind), OCI_SUCCESS);
  EXPECT_EQ(*static_cast<OCIInd *>(elemind), OCI_IND_NULL);

  // The second row refills the same collection c, which ends empty rather than keeping the earlier
  // three.
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  ASSERT_EQ(OCICollSize(ses.env, ses.err, c, &n), OCI_SUCCESS);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rcode, 0);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // A collection is freed with OCIObjectFree, like an instance.
  EXPECT_EQ(OCIObjectFree(ses.env, ses.err, c, 0), OCI_SUCCESS);
}

// A collection define fetched several rows at once: each row refills its
// own collection (pgvpp[i]); a NULL row keeps an empty collection, with
// indicator -1 and its one-indicator null structure set to -1.
TEST(CollectionColumn, ArrayFetchFillsEachRowsCollection)
{
  ScriptedServer srv;
  collection_type(srv, "NUMS", nullptr, "NUMBER");
  query(srv, "SELECT n FROM t",
        {{complex(coll("SCOTT", "NUMS", {num("1"), num("2")}))},
         {complex(coll("SCOTT", "NUMS", {}))},
         {nullptr},
         {complex(coll("SCOTT", "NUMS", {num("3"), null_of(MYSQL_TYPE_NEWDECIMAL), num("5")}))}});
  OciSession ses(srv);
  OCIType *tdo = type_by_name(ses, "NUMS");
  ASSERT_NE(tdo, nullptr);
  OCIStmt *st = ses.stmt();
  // Sentinels: 9 and 99 show whether the fetch wrote each row's indicator and return code.
  sb2 ind[4] = {9, 9, 9, 9};
  ub2 rcode[4] = {99, 99, 99, 99};
  // Every entry is nullptr, so the fetch allocates one collection and one null structure per row.
  OCIColl *c[4] = {nullptr, nullptr, nullptr, nullptr};
  void *nulls[4] = {nullptr, nullptr, nullptr, nullptr};
  ASSERT_TRUE(run_nty(ses, st, "SELECT n FROM t", tdo, reinterpret_cast<void **>(c),
                      nulls, ind, rcode));
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 4, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  // Each row's elements as text, with "-" for a NULL element; the NULL row keeps an empty
  // collection.
  const std::vector<std::vector<std::string>> want = {{"1", "2"}, {}, {}, {"3", "-", "5"}};
  const sb2 want_ind[4] = {0, 0, -1, 0};
  // The return code is the row's element count, except for the NULL row, which gets 1405, the code
  // for a NULL fetched value.
  const ub2 want_rcode[4] = {2, 0, 1405, 3};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(c[i], nullptr) << i;
    EXPECT_EQ(ind[i], want_ind[i]) << i;
    EXPECT_EQ(rcode[i], want_rcode[i]) << i;
    ASSERT_NE(nulls[i], nullptr) << i;
    // A collection's null structure has a single entry, and it matches the row indicator.
    EXPECT_EQ(*static_cast<const sb2 *>(nulls[i]), want_ind[i]) << i;
    std::vector<std::string> got;
    // Walks elements until OCICollGetElem reports none at the index, rather than relying on
    // OCICollSize.
    for (sb4 e = 0;; ++e) {
      boolean exists = 0;
      void *elem = nullptr, *elemind = nullptr;
      ASSERT_EQ(OCICollGetElem(ses.env, ses.err, c[i], e, &exists, &elem, &elemind),
                OCI_SUCCESS);
      if (!exists)
        break;
      got.push_back(*static_cast<OCIInd *>(elemind) == OCI_IND_NULL
                        ? "-"
                        : std::to_string(static_cast<int>(
                              number_of(ses.err, *static_cast<OCINumber *>(elem)))));
    }
    EXPECT_EQ(got, want[i]) << i;
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  for (OCIColl *p : c)
    EXPECT_EQ(OCIObjectFree(ses.env, ses.err, p, 0), OCI_SUCCESS);
}

// Collections of dates and of timestamps holding the server's zero date:
// each element arrives (the zero date as zero fields, which OCIDateCheck and
// OCIDateTimeCheck report as no valid date) beside a date of the calendar.
TEST(CollectionColumn, ZeroDateElements)
{
  // All fields zero form the server's zero date; leap_ts is a valid date for contrast.
  ORACLE_TIME zero_ts{};
  ORACLE_TIME leap_ts{};
  leap_ts.century = 20;
  leap_ts.year = 24;
  leap_ts.month = 2;
  leap_ts.day = 29;
  leap_ts.hour = 13;
  ScriptedServer srv;
  collection_type(srv, "DATES", nullptr, "DATE");
  collection_type(srv, "STAMPS", nullptr, "TIMESTAMP(6)");
  query(srv, "SELECT d FROM t",
        {{complex(coll("SCOTT", "DATES",
                       {dvdouble::date(0, 0, 0, 0, 0, 0), dvdouble::date(2024, 2, 29, 13, 0, 0),
                        dvdouble::date(0, 0, 0, 0, 0, 0)}))}});
  query(srv, "SELECT s FROM t",
        {{complex(coll("SCOTT", "STAMPS",
                       {dvdouble::fixed(MYSQL_TYPE_DV_TIMESTAMP_NANO, &zero_ts, sizeof zero_ts),
                        dvdouble::fixed(MYSQL_TYPE_DV_TIMESTAMP_NANO, &leap_ts,
                                        sizeof leap_ts)}))}});
  OciSession ses(srv);
  // The bits both check calls are expected to report for all-zero fields: day and month invalid
  // and below their ranges, and year zero.
  const ub4 zero_bits = OCI_DATE_INVALID_DAY | OCI_DATE_DAY_BELOW_VALID |
                        OCI_DATE_INVALID_MONTH | OCI_DATE_MONTH_BELOW_VALID |
                        OCI_DATE_YEAR_ZERO;
  // One element: its date as y*10000+m*100+d and hour, and its check bits.
  struct Elem {
    // Year, month and day packed into one number, so a whole element compares at once.
    long date;
    int hour;
    ub4 bits;
    bool operator==(const Elem &o) const
    {
      return date == o.date && hour == o.hour && bits == o.bits;
    }
  };
  // Looks up the type, runs sql, fetches one row and reads each element back; on a failed lookup
  // it returns an empty list, so the comparison below fails instead of the test crashing.
  auto elements = [&](const char *sql, const char *type, bool stamps) {
    std::vector<Elem> got;
    OCIType *tdo = type_by_name(ses, type);
    EXPECT_NE(tdo, nullptr);
    if (tdo == nullptr)
      return got;
    OCIStmt *st = ses.stmt();
    OCIColl *c = nullptr;
    EXPECT_TRUE(run_nty(ses, st, sql, tdo, reinterpret_cast<void **>(&c), nullptr, nullptr,
                        nullptr));
    EXPECT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
        << ses.text();
    // The condition also stops at once if the define left c nullptr.
    for (sb4 e = 0; c != nullptr; ++e) {
      boolean exists = 0;
      void *elem = nullptr, *elemind = nullptr;
      EXPECT_EQ(OCICollGetElem(ses.env, ses.err, c, e, &exists, &elem, &elemind), OCI_SUCCESS);
      if (!exists)
        break;
      Elem x{};
      if (stamps) {
        OCIDateTime *ts = nullptr;
        memcpy(&ts, elem, sizeof ts);  // slots are not aligned
        // Sentinel values show a field the get calls did not write.
        sb2 y = -1;
        ub1 mo = 99, d = 99, h = 99, mi = 0, ss = 0;
        ub4 fs = 0;
        EXPECT_EQ(OCIDateTimeGetDate(ses.env, ses.err, ts, &y, &mo, &d), OCI_SUCCESS);
        EXPECT_EQ(OCIDateTimeGetTime(ses.env, ses.err, ts, &h, &mi, &ss, &fs), OCI_SUCCESS);
        // The packing turns year 2024, month 2, day 29 into 20240229, and the zero date into 0.
        x.date = y * 10000L + mo * 100 + d;
        x.hour = h;
        // Its return code is not checked; only the bits it writes into x are compared.
        OCIDateTimeCheck(ses.env, ses.err, ts, &x.bits);
      } else {
        // Date elements hold an OCIDate in place, so the element is copied out rather than read
        // through a pointer.
        OCIDate od;
        memcpy(&od, elem, sizeof od);
        x.date = od.OCIDateYYYY * 10000L + od.OCIDateMM * 100 + od.OCIDateDD;
        x.hour = od.OCIDateTime.OCITimeHH;
        uword bits = 0;
        // OCIDateCheck writes a uword; it is narrowed to ub4 so both element kinds compare the
        // same way.
        EXPECT_EQ(OCIDateCheck(ses.err, &od, &bits), OCI_SUCCESS);
        x.bits = static_cast<ub4>(bits);
      }
      got.push_back(x);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    // c stays nullptr when the define or fetch never produced a collection, and there is then
    // nothing to free.
    if (c != nullptr) {
      EXPECT_EQ(OCIObjectFree(ses.env, ses.err, c, 0), OCI_SUCCESS);
    }
    return got;
  };
  EXPECT_EQ(elements("SELECT d FROM t", "DATES", false),
            (std::vector<Elem>{{0, 0, zero_bits}, {20240229, 13, 0}, {0, 0, zero_bits}}));
  EXPECT_EQ(elements("SELECT s FROM t", "STAMPS", true),
            (std::vector<Elem>{{0, 0, zero_bits}, {20240229, 13, 0}}));
}

// A collection of 70,000 elements fills the define's collection in one
// go (its count saturates the 16-bit return code).
TEST(CollectionColumn, LargeCollection)
{
  // Exceeds 65535, the largest value a ub2 return code can hold.
  constexpr int kCount = 70000;
  ScriptedServer srv;
  collection_type(srv, "NUMS", nullptr, "NUMBER");
  std::vector<Rec> elems;
  elems.reserve(kCount);
  // Element i holds the number i, so the value read at an index shows that element's position.
  for (int i = 0; i < kCount; ++i)
    elems.push_back(num(std::to_string(i)));
  query(srv, "SELECT n FROM t", {{complex(coll("SCOTT", "NUMS", std::move(elems)))}});
  OciSession ses(srv);
  OCIType *tdo = type_by_name(ses, "NUMS");
  ASSERT_NE(tdo, nullptr);
  OCIStmt *st = ses.stmt();
  ub2 rcode = 0;
  OCIColl *c = nullptr;
  ASSERT_TRUE(run_nty(ses, st, "SELECT n FROM t", tdo, reinterpret_cast<void **>(&c),
                      nullptr, nullptr, &rcode));
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  sb4 n = 0;
  ASSERT_EQ(OCICollSize(ses.env, ses.err, c, &n), OCI_SUCCESS);
  EXPECT_EQ(n, kCount);
  EXPECT_EQ(rcode, 65535);
  // The first element, the one at 65535 where the return code saturates, and the last, 69999.
  for (int at : {0, 65535, kCount - 1}) {
    boolean exists = 0;
    void *elem = nullptr;
    // nullptr for the element's indicator is accepted when only the value is wanted.
    ASSERT_EQ(OCICollGetElem(ses.env, ses.err, c, at, &exists, &elem, nullptr), OCI_SUCCESS);
    ASSERT_TRUE(exists) << at;
    EXPECT_EQ(number_of(ses.err, *static_cast<OCINumber *>(elem)), at);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(OCIObjectFree(ses.env, ses.err, c, 0), OCI_SUCCESS);
}

// Two rows of three numbers spread over a six-row SQLT_INT define (the
// fetch asks for six rows): rows 0-2 and 3-5, NULL elements with indicator
// -1 and length 0.  Elements beyond the rows the fetch asked for are
// refused without writing past them.
TEST(CollectionColumn, SpreadOverArrayRows)
{
  ScriptedServer srv;
  // No dictionary rows: a SQLT_INT define spreads elements without looking the type up. The second
  // script serves the refusal case below.
  query(srv, "SELECT n FROM t",
        {{complex(coll("SCOTT", "NUMS", {num("1"), num("2"), num("3")}))},
         {complex(coll("SCOTT", "NUMS", {num("4"), null_of(MYSQL_TYPE_NEWDECIMAL), num("6")}))}});
  query(srv, "SELECT n FROM u", {{complex(coll("SCOTT", "NUMS", {num("7"), num("8"), num("9")}))}});
  OciSession ses(srv);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "SELECT n FROM t"), OCI_SUCCESS);
  OCIDefine *d = nullptr;
  int32_t v[7] = {0, 0, 0, 0, 0, 0, 0x5A5A5A5A};  // the last one guards the array's end
  sb2 ind[6] = {9, 9, 9, 9, 9, 9};
  ub2 len[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(OCIDefineByPos(st, &d, ses.err, 1, v, 4, SQLT_INT, ind, len, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 0), OCI_SUCCESS) << ses.text();
  // All six slots are filled from the two rows' elements, but the script has only two rows, fewer
  // than the six asked for, so the fetch ends with OCI_NO_DATA.
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 6, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA)
      << ses.text();
  // The NULL element in the second row lands at slot 4: its value keeps the 0 it started with, its
  // indicator is -1 and its length 0.
  const int32_t want_v[6] = {1, 2, 3, 4, 0, 6};
  const sb2 want_ind[6] = {0, 0, 0, 0, -1, 0};
  const ub2 want_len[6] = {4, 4, 4, 4, 0, 4};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i], want_v[i]) << i;
    EXPECT_EQ(ind[i], want_ind[i]) << i;
    EXPECT_EQ(len[i], want_len[i]) << i;
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);

  // Three elements into a fetch of two rows.
  st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, "SELECT n FROM u"), OCI_SUCCESS);
  // Room for two rows plus a guard, while the row has three elements.
  int32_t w[3] = {0, 0, 0x5A5A5A5A};
  ASSERT_EQ(OCIDefineByPos(st, &d, ses.err, 1, w, 4, SQLT_INT, ind, len, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 0), OCI_SUCCESS) << ses.text();
  // Three elements do not fit a fetch of two rows; the call fails with code 6513 before writing,
  // so w[0] stays 0 and the guard is untouched.
  EXPECT_EQ(OCIStmtFetch2(st, ses.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(ses.code(), 6513);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[2], 0x5A5A5A5A);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// A collection of objects: its element type must have been looked up
// itself before its elements can become instances.
TEST(CollectionColumn, ObjectsOnceTheirTypeIsKnown)
{
  ScriptedServer srv;
  object_type(srv, "PERSON", {{"ID", "NUMBER"}, {"NAME", "VARCHAR2"}});
  collection_type(srv, "PEOPLE", "SCOTT", "PERSON");
  query(srv, "SELECT g FROM groups",
        {{complex(coll("SCOTT", "PEOPLE",
                       {obj("SCOTT", "PERSON", {num("1"), str("Ann")}),
                        obj("SCOTT", "PERSON", {num("2"), str("Bob")})}))}});
  OciSession ses(srv);
  OCIType *people = type_by_name(ses, "PEOPLE");
  ASSERT_NE(people, nullptr);
  // The pass without looking up PERSON runs first, before any lookup of it in this session; the
  // second pass looks it up and then succeeds.
  for (bool looked_up : {false, true}) {
    OCIType *person = looked_up ? type_by_name(ses, "PERSON") : nullptr;
    OCIStmt *st = ses.stmt();
    OCIColl *c = nullptr;
    ASSERT_TRUE(run_nty(ses, st, "SELECT g FROM groups", people, reinterpret_cast<void **>(&c),
                        nullptr, nullptr, nullptr));
    sword rc = OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    if (!looked_up) {
      EXPECT_EQ(rc, OCI_ERROR);
      // Without PERSON's description the elements cannot become instances, and the fetch fails
      // with this text.
      EXPECT_EQ(ses.text(), "collection child type is not object");
    } else {
      ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
      sb4 n = 0;
      ASSERT_EQ(OCICollSize(ses.env, ses.err, c, &n), OCI_SUCCESS);
      ASSERT_EQ(n, 2);
      boolean exists = 0;
      void *e = nullptr;
      // Index 1 is the second element, Bob.
      ASSERT_EQ(OCICollGetElem(ses.env, ses.err, c, 1, &exists, &e, nullptr), OCI_SUCCESS);
      // Elements are read with PERSON's description, since each element is laid out as a PERSON
      // instance.
      EXPECT_EQ(number_of(ses.err, slot<OCINumber>(e, person, 0)), 2.0);
      EXPECT_EQ(text_of(slot<OCIString *>(e, person, 1)), "Bob");
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    // The collection is freed in both passes, the failed one included.
    EXPECT_EQ(OCIObjectFree(ses.env, ses.err, c, 0), OCI_SUCCESS);
  }
}

// A PL/SQL table OUT parameter, on the plain road (a CALL, directions from
// the dictionary) and the prepare-execute road (a block, directions from
// the server): its elements land in the bound array, their number in the
// ub4 current-element count; more elements than maxarr_len are refused.
struct TableRoad {
  // Suffix of the generated test name; it must hold only letters, digits and underscores.
  const char *name;
  // Passed to OciSession to choose between the two roads.
  bool prepare_execute;
  const char *sql;   // as the application writes it
  const char *sent;  // as it reaches the server
};

// A value-parameterised fixture, one instance per TableRoad below.
class PlsqlTableOut : public ::testing::TestWithParam<TableRoad> {};

TEST_P(PlsqlTableOut, ElementsAndCount)
{
  const TableRoad &r = GetParam();
  ScriptedServer srv;
  dvdouble::out_argument(srv);
  // First execution: parameter 1 is OUT, and three elements come back, the middle one NULL.
  srv.on(r.sent)
      .directions({DVCLIENT_SP_PARAM_OUT})
      .columns({{"T", MYSQL_TYPE_OBJECT}})
      .rows({{complex(coll("", "", {num("10"), null_of(MYSQL_TYPE_NEWDECIMAL), num("30")}))}})
      .out_params();
  // Second execution: five elements, one more than the bound maxarr_len of 4.
  srv.on(r.sent)
      .columns({{"T", MYSQL_TYPE_OBJECT}})
      .rows({{complex(coll("", "", {num("1"), num("2"), num("3"), num("4"), num("5")}))}})
      .out_params();
  OciSession ses(srv, r.prepare_execute);
  OCIStmt *st = ses.stmt();
  ASSERT_EQ(ses.prepare(st, r.sql), OCI_SUCCESS);
  // Four bound elements; the fifth int is a guard that must never change.
  int32_t v[5] = {-1, -1, -1, -1, 0x5A5A5A5A};  // four elements and a guard
  sb2 ind[4] = {9, 9, 9, 9};
  ub2 len[4] = {9, 9, 9, 9};
  ub4 cur = 0;
  OCIBind *b = nullptr;
  // maxarr_len is 4 and &cur is the current-element count the execution writes back.
  ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, v, 4, SQLT_INT, ind, len, nullptr, 4, &cur,
                         OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  // Only three elements came back, so slot 3 keeps -1 and its indicator and length keep 9.
  EXPECT_EQ(cur, 3u);
  const int32_t want_v[4] = {10, -1, 30, -1};
  const sb2 want_ind[4] = {0, -1, 0, 9};
  const ub2 want_len[4] = {4, 0, 4, 9};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i], want_v[i]) << i;
    EXPECT_EQ(ind[i], want_ind[i]) << i;
    EXPECT_EQ(len[i], want_len[i]) << i;
  }
  Calls sent = srv.calls("execute");
  ASSERT_EQ(sent.size(), 1u);
  // The execute record begins with "execute (PLARRAY max=4 ", so the bound maxarr_len reaches the
  // server.
  EXPECT_EQ(sent[0].rfind("execute (PLARRAY max=4 ", 0), 0u) << sent[0];

  // cur is reset so the refusal can be checked without a stale count.
  cur = 0;
  // Five elements exceed maxarr_len 4: code 6513, with slot 0 keeping the 10 from the first
  // execution and the guard unchanged, so nothing was written.
  EXPECT_EQ(ses.exec(st, 1), OCI_ERROR);
  EXPECT_EQ(ses.code(), 6513);
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[4], 0x5A5A5A5A);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// Runs the test once per road; the lambda turns each road's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Roads, PlsqlTableOut,
    ::testing::Values(TableRoad{"plain_call", false, "call fill(:t)", "call fill(?)"},
                      TableRoad{"prepare_execute_block", true, "BEGIN fill(:t); END;",
                                "BEGIN fill(:t); END;"}),
    [](const ::testing::TestParamInfo<TableRoad> &i) { return std::string(i.param.name); });

// An object OUT parameter bound with OCIBindObject receives the object, in
// the instance of the executed row (pgvpp[rowoff] of an execution from a
// row offset); the other rows' instances stay as they were.
TEST(ObjectOut, FillsTheExecutedRowsInstance)
{
  ScriptedServer srv;
  object_type(srv, "PERSON", {{"ID", "NUMBER"}, {"NAME", "VARCHAR2"}});
  const char *block = "BEGIN get_person(:p); END;";
  // The block's parameter is OUT, and its one row returns the object ID 5, NAME Eve.
  srv.on(block)
      .directions({DVCLIENT_SP_PARAM_OUT})
      .columns({{"P", MYSQL_TYPE_OBJECT}})
      .rows({{complex(obj("SCOTT", "PERSON", {num("5"), str("Eve")}))}})
      .out_params();
  OciSession ses(srv);
  OCIType *tdo = type_by_name(ses, "PERSON");
  ASSERT_NE(tdo, nullptr);
  // One execution at offset 0, then iters 2 with rowoff 1, where the object must land in inst[1]
  // and inst[0] stay as it was.
  struct Case {
    ub4 iters, rowoff;
  } cases[] = {{1, 0}, {2, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rowoff);
    void *inst[2] = {nullptr, nullptr};
    // One new instance per iteration; a fresh instance's NAME pointer is nullptr, which the
    // untouched-row check relies on.
    for (ub4 i = 0; i < c.iters; ++i)
      ASSERT_EQ(OCIObjectNew(ses.env, ses.err, ses.svc, OCI_TYPECODE_OBJECT, tdo, nullptr,
                             OCI_DURATION_DEFAULT, 1, &inst[i]),
                OCI_SUCCESS);
    OCIStmt *st = ses.stmt();
    ASSERT_EQ(ses.prepare(st, block), OCI_SUCCESS);
    OCIBind *b = nullptr;
    // A SQLT_NTY bind has no buffer; OCIBindObject on the same bind gives the type and the
    // instance array.
    ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                           0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindObject(b, ses.err, tdo, inst, nullptr, nullptr, nullptr), OCI_SUCCESS);
    // OCIStmtExecute is called directly rather than through ses.exec, so that iters and rowoff can
    // be passed.
    ASSERT_EQ(OCIStmtExecute(ses.svc, st, ses.err, c.iters, c.rowoff, nullptr, nullptr,
                             OCI_DEFAULT),
              OCI_SUCCESS)
        << ses.text();
    // Rows before the offset still have a null NAME, so nothing was written into them.
    for (ub4 i = 0; i < c.rowoff; ++i)
      EXPECT_EQ(slot<OCIString *>(inst[i], tdo, 1), nullptr) << i;
    EXPECT_EQ(number_of(ses.err, slot<OCINumber>(inst[c.rowoff], tdo, 0)), 5.0);
    EXPECT_EQ(text_of(slot<OCIString *>(inst[c.rowoff], tdo, 1)), "Eve");
    OCIHandleFree(st, OCI_HTYPE_STMT);
    // Every instance this pass created is freed, each one the execution left in place.
    for (ub4 i = 0; i < c.iters; ++i)
      EXPECT_EQ(OCIObjectFree(ses.env, ses.err, inst[i], 0), OCI_SUCCESS);
  }
}

}  // namespace
