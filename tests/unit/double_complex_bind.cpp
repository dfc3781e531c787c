// PL/SQL-table and named-type parameters on the scripted server: what
// reaches the server (the complex value as the server reads it), and what
// the library refuses before anything is sent.  The named types are made
// by hand (complex_bind_support.h); the server is not asked for them.
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "complex_bind_support.h"
#include "double_session.h"
#include "mysql.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_stmt_handle.h"
#include "values/oci_string.h"
#include "base/oci_utils.h"

using dvdouble::Calls;
using dvdouble::OciSession;
using dvdouble::ScriptedServer;
using dvoci::object::store_ptr;
using namespace complex_test;

namespace {

// The PL/SQL tests register this same text with the scripted server, while the INSERT tests
// register the "?" form of their statement.
const char *kBlock = "BEGIN p(:t); END;";

// Both protocol roads.
class Complex : public ::testing::TestWithParam<bool>
{
protected:
  // Statements go first, then instances, and the types last, after every instance made from them;
  // anything a test made through the helpers below is released here, even when an ASSERT ended the
  // test early.
  ~Complex() override
  {
    for (OCIStmt *st : stmts)
      OCIHandleFree(st, OCI_HTYPE_STMT);
    for (void *i : instances)
      free_object_info(ses.env, ses.err, i);
    for (OCIType *t : types)
      release_ocitype(t);
  }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void; a failed prepare still hands back a recorded statement.
  OCIStmt *prepared(const char *sql)
  {
    OCIStmt *st = ses.stmt();
    stmts.push_back(st);
    EXPECT_EQ(ses.prepare(st, sql), OCI_SUCCESS) << ses.text();
    return st;
  }
  // Keeps the built type so the destructor releases it.
  OCIType *type(DVCI_COMPLEX_TYPE *tree)
  {
    types.push_back(make_type(tree));
    return types.back();
  }
  // Keeps the new instance so the destructor frees it before its type.
  void *instance(OCIType *t)
  {
    instances.push_back(new_object_info(ses.env, ses.err, t));
    return instances.back();
  }
  // Address of attribute attr inside an instance, found through that attribute's mem_position in
  // the type's object tree; only meaningful for object types, since complex_type is read as an
  // object node.
  static ub1 *slot(OCIType *t, void *inst, unsigned int attr)
  {
    auto *o = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(t->complex_type);
    return static_cast<ub1 *>(inst) + o->child[attr].mem_position;
  }
  // Starting from nullptr lets OCIStringAssignText allocate a new string rather than overwrite
  // one.
  OCIString *text(const char *s)
  {
    OCIString *v = nullptr;
    EXPECT_EQ(OCIStringAssignText(ses.env, ses.err, reinterpret_cast<const OraText *>(s),
                                  static_cast<ub4>(strlen(s)), &v),
              OCI_SUCCESS);
    return v;
  }
  // PERSON(ID NUMBER, NAME VARCHAR2, BORN DATE, TAG RAW, SCORE
  // BINARY_FLOAT, RATIO BINARY_DOUBLE).
  OCIType *person_type()
  {
    // The attribute order here fixes the slot indices person() writes, 0 for ID through 5 for
    // RATIO.
    return type(object_node("PERSON", {{DVCI_TYPE_NUMBER},
                                       {DVCI_TYPE_VARCHAR2},
                                       {DVCI_TYPE_DATE},
                                       {DVCI_TYPE_RAW},
                                       {DVCI_TYPE_FLOAT},
                                       {DVCI_TYPE_DOUBLE}}));
  }
  // NUMBER, DATE and the two floating values are copied by value into their slots, while NAME and
  // TAG hold pointers stored with store_ptr; every person shares the same date and tag, so
  // expected strings can share those parts.
  void *person(OCIType *t, const char *id, const char *name, float score)
  {
    void *p = instance(t);
    OCINumber n = number(id);
    memcpy(slot(t, p, 0), &n, sizeof n);
    store_ptr(slot(t, p, 1), text(name));
    OCIDate d = date(2024, 2, 29, 13, 5, 9);
    memcpy(slot(t, p, 2), &d, sizeof d);
    OCIRaw *r = nullptr;
    const ub1 tag[] = {0x0a, 0x0b};
    EXPECT_EQ(OCIRawAssignBytes(ses.env, ses.err, tag, sizeof tag, &r), OCI_SUCCESS);
    store_ptr(slot(t, p, 3), r);
    memcpy(slot(t, p, 4), &score, sizeof score);
    const double ratio = 2.5;
    memcpy(slot(t, p, 5), &ratio, sizeof ratio);
    return p;
  }
  // A fatal failure here returns from this helper only, so the calling test goes on and its
  // execute check reports the problem; pgvpp points at one instance pointer per row, and indpp,
  // when given, at one indicator structure per row.
  void bind_object(OCIStmt *st, OCIType *t, void **pgvpp, void **indpp = nullptr)
  {
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, nullptr, 0, SQLT_NTY, nullptr, nullptr, nullptr,
                           0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindObject(b, ses.err, t, pgvpp, nullptr, indpp, nullptr), OCI_SUCCESS);
  }

  // Declared before ses because ses is built from it and members are initialised in declaration
  // order.
  ScriptedServer srv;
  // GetParam() picks the road: false is the Plain instantiation, true the PrepareExecute one.
  OciSession ses{srv, GetParam()};
  std::vector<OCIStmt *> stmts;
  std::vector<OCIType *> types;
  std::vector<void *> instances;
};

// PL/SQL tables of numbers and strings (an empty string element is NULL),
// and an empty table.
TEST_P(Complex, PlTablesReachTheServerWhole)
{
  srv.on(kBlock).affected(0);
  // Five slots match the maximum of 5 passed to OCIBindByPos, which the server sees as max=5; only
  // the first three are filled, the rest stay zero and are never counted.
  OCINumber nums[5] = {number("1"), number("-2.5"), number("30")};
  // Each element is 8 bytes wide; the empty second element is expected to arrive as NULL.
  char strs[5][8] = {"ab", "", "xyz"};
  struct Case {
    const char *name;
    void *values;
    sb4 size;
    ub2 dty;
    ub4 count;
    std::string sent;
  };
  const Case cases[] = {
      {"numbers", nums, sizeof(OCINumber), SQLT_VNU, 3,
       "execute (PLARRAY max=5 elem=246[246:1, 246:-2.5, 246:30])"},
      {"strings", strs, sizeof strs[0], SQLT_STR, 3,
       "execute (PLARRAY max=5 elem=253[253:'ab', 253:NULL, 253:'xyz'])"},
      {"empty", nums, sizeof(OCINumber), SQLT_VNU, 0, "execute (PLARRAY max=5 elem=246[])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *st = prepared(kBlock);
    // OCIBindByPos takes a pointer to the current element count, so this local must outlive the
    // execute; with 0 the table still goes out, empty but with max=5.
    ub4 count = c.count;
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, c.values, c.size, c.dty, nullptr, nullptr, nullptr,
                           5, &count, OCI_DEFAULT),
              OCI_SUCCESS);
    // Clears earlier traffic so only this case's execute is compared.
    srv.clear_calls();
    ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(srv.calls("execute"), Calls{c.sent});
  }
}

// An object, its NULL attributes and an atomically NULL object.
TEST_P(Complex, ObjectsReachTheServer)
{
  srv.on("INSERT INTO people VALUES (?)").affected(1);
  OCIType *t = person_type();
  void *p = person(t, "1.5", "Ann", 0.5f);
  // Index 0 is the object's own indicator and attribute k sits at index k+1, so -1 at 2 makes NAME
  // (attribute 1) NULL and -1 at 6 makes RATIO (attribute 5) NULL.
  sb2 attr_nulls[7] = {0, 0, -1, 0, 0, 0, -1};  // NAME and RATIO
  // -1 at index 0 marks the whole object NULL, so no attributes are sent.
  sb2 atomic_null[7] = {-1, 0, 0, 0, 0, 0, 0};
  const std::string ann = "OBJECT OCITEST.PERSON{246:1.5, ";
  struct Case {
    const char *name;
    sb2 *ind;
    std::string sent;
  };
  const Case cases[] = {
      {"plain", nullptr,
       "execute (" + ann + "15:'Ann', 12:DATE'2024-02-29 13:05:09', 203:x'0a0b', 4:0.5, 5:2.5})"},
      {"null_attributes", attr_nulls,
       "execute (" + ann + "15:NULL, 12:DATE'2024-02-29 13:05:09', 203:x'0a0b', 4:0.5, 5:NULL})"},
      {"null_object", atomic_null, "execute (OBJECT OCITEST.PERSON NULL)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *st = prepared("INSERT INTO people VALUES (:p)");
    // bind_object needs the address of a pointer to the indicator structure; the plain case passes
    // no indicator array at all.
    void *ind = c.ind;
    bind_object(st, t, &p, c.ind ? &ind : nullptr);
    srv.clear_calls();
    ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(srv.calls("execute"), Calls{c.sent});
  }
}

// Timestamp attributes travel as their descriptor's time record; a NULL
// descriptor (or string, or raw) pointer is a NULL attribute.
TEST_P(Complex, TimestampAttributes)
{
  srv.on("INSERT INTO people VALUES (?)").affected(1);
  // Only ID is set before the first execute, so the unset NAME and timestamp pointers go out as
  // NULL attributes.
  OCIType *t = type(object_node(
      "EVENT", {{DVCI_TYPE_NUMBER}, {DVCI_TYPE_VARCHAR2}, {DVCI_TYPE_DV_TIMESTAMP_NANO}}));
  void *p = instance(t);
  OCINumber n = number("7");
  memcpy(slot(t, p, 0), &n, sizeof n);
  OCIStmt *st = prepared("INSERT INTO people VALUES (:p)");
  bind_object(st, t, &p);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  void *ts = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(ses.env, &ts, OCI_DTYPE_TIMESTAMP, 0, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(ses.env, ses.err, static_cast<OCIDateTime *>(ts), 2024, 2, 29,
                                 13, 14, 15, 500000000, nullptr, 0),
            OCI_SUCCESS)
      << ses.text();
  // The same statement and bind are executed again after the pointer is stored, so the second call
  // shows the instance being read at execute time; no calls are cleared, so both executes are
  // compared.
  store_ptr(slot(t, p, 2), ts);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(srv.calls("execute"),
            (Calls{"execute (OBJECT OCITEST.EVENT{246:7, 15:NULL, 202:NULL})",
                   "execute (OBJECT OCITEST.EVENT{246:7, 15:NULL, 202:TIMESTAMP'2024-02-29 13:14:15.500000000'})"}));
}

// A collection of numbers with a NULL element: a PL/SQL-table record with
// the collection's names, one record per element.
TEST_P(Complex, CollectionsReachTheServer)
{
  srv.on(kBlock).affected(0);
  // An instance of a collection type is used as an OCIColl.
  OCIType *t = type(collection_node("NUMLIST", DVCI_TYPE_NUMBER));
  auto *coll = static_cast<OCIColl *>(instance(t));
  sb2 present = 0, null = -1;
  for (const char *v : {"1", "22", "333"}) {
    OCINumber n = number(v);
    ASSERT_EQ(OCICollAppend(ses.env, ses.err, &n, &present, coll), OCI_SUCCESS);
  }
  OCIStmt *st = prepared(kBlock);
  void *p = coll;
  bind_object(st, t, &p);
  // Sent with three elements, max=3: the table's maximum follows the collection's current size.
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  OCINumber n = number("4");
  // The fourth element carries a -1 indicator, so the second execute sends max=4 with a NULL last
  // element.
  ASSERT_EQ(OCICollAppend(ses.env, ses.err, &n, &null, coll), OCI_SUCCESS);
  ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(srv.calls("execute"),
            (Calls{"execute (PLARRAY OCITEST.NUMLIST max=3 elem=246[246:1, 246:22, 246:333])",
                   "execute (PLARRAY OCITEST.NUMLIST max=4 elem=246[246:1, 246:22, 246:333, "
                   "246:NULL])"}));
}

// An array execution of objects sends each row's own instance.
TEST_P(Complex, ObjectRowsSendTheirOwnInstances)
{
  srv.on("INSERT INTO people VALUES (?)").affected(3);
  OCIType *t = person_type();
  // rows is passed as pgvpp, so iteration i reads rows[i]; three executions of one statement go
  // out as a single array call.
  void *rows[3] = {person(t, "1", "Ann", 1), person(t, "2", "Bob", 2), person(t, "3", "Cy", 3)};
  OCIStmt *st = prepared("INSERT INTO people VALUES (:p)");
  bind_object(st, t, rows);
  ASSERT_EQ(ses.exec(st, 3), OCI_SUCCESS) << ses.text();
  const std::string rest = "12:DATE'2024-02-29 13:05:09', 203:x'0a0b', ";
  // One parenthesised row per iteration.
  EXPECT_EQ(srv.calls("execute"),
            Calls{"execute array=3 (OBJECT OCITEST.PERSON{246:1, 15:'Ann', " + rest +
                  "4:1, 5:2.5}) (OBJECT OCITEST.PERSON{246:2, 15:'Bob', " + rest +
                  "4:2, 5:2.5}) (OBJECT OCITEST.PERSON{246:3, 15:'Cy', " + rest + "4:3, 5:2.5})"});
}

// Objects with a nested object or an interval attribute are refused and
// nothing is sent.
TEST_P(Complex, NestedOrIntervalAttributesAreRefused)
{
  srv.on("INSERT INTO people VALUES (?)").affected(1);
  for (int kind : {DVCI_TYPE_OBJECT, DVCI_TYPE_DV_INTERVAL_DS}) {
    SCOPED_TRACE(kind);
    DVCI_COMPLEX_TYPE *nested =
        kind == DVCI_TYPE_OBJECT ? object_node("INNER", {{DVCI_TYPE_NUMBER}}) : nullptr;
    OCIType *t = type(object_node("OUTER", {{DVCI_TYPE_NUMBER}, {kind, nested}}));
    alignas(8) ub1 blank[256] = {};  // never read: the type is refused first
    void *p = blank;
    OCIStmt *st = prepared("INSERT INTO people VALUES (:p)");
    bind_object(st, t, &p);
    srv.clear_calls();
    EXPECT_EQ(ses.exec(st, 1), OCI_ERROR);
    EXPECT_EQ(ses.code(), 602);
    EXPECT_EQ(ses.text(), "store_value_into_bind_struct with complex_type is not support");
    EXPECT_TRUE(srv.calls("execute").empty());
  }
}

// A PL/SQL table bound through an in-callback, as drivers that bind every
// value this way do: the callback is asked once per element of the
// current count, with the element as index and iteration 0, and the
// elements (texts of their own lengths, a NULL) reach the server as one
// table, on either road.
struct Elements {
  // A value starting with '#' is sent as the integer after it, e.g. "#7" becomes 7 through atoi.
  std::vector<std::string> values;  // "" with null set: a NULL element
  std::vector<bool> null;
  std::vector<std::pair<ub4, ub4>> asked;  // (iter, index) of each call
  // One indicator and one integer serve every call, so each pointer handed back is overwritten by
  // the next call.
  sb2 ind = 0;
  int n = 0;
};

// Answers one element per call in a single piece and returns OCI_CONTINUE; the bind passed in is
// not used.
sb4 element_cb(void *ctx, OCIBind *, ub4 iter, ub4 index, void **bufp, ub4 *alenp, ub1 *piecep,
               void **indp)
{
  Elements &e = *static_cast<Elements *>(ctx);
  e.asked.emplace_back(iter, index);
  // An index beyond the listed values fails the execution instead of reading past the vectors.
  if (index >= e.values.size())
    return OCI_ERROR;
  e.ind = e.null[index] ? -1 : 0;
  *indp = &e.ind;
  *piecep = OCI_ONE_PIECE;
  // A NULL element has no buffer, length 0 and indicator -1.
  if (e.null[index]) {
    *bufp = nullptr;
    *alenp = 0;
  } else if (!e.values[index].empty() && e.values[index][0] == '#') {
    e.n = atoi(e.values[index].c_str() + 1);  // an integer element
    *bufp = &e.n;
    *alenp = sizeof e.n;
  } else {
    *bufp = &e.values[index][0];
    *alenp = static_cast<ub4>(e.values[index].size());
  }
  return OCI_CONTINUE;
}

TEST_P(Complex, PlTableThroughInCallback)
{
  srv.on(kBlock).affected(0);
  struct Case {
    const char *name;
    ub2 dty;
    std::vector<std::string> values;
    std::vector<bool> null;
    std::string sent;
  };
  const Case cases[] = {
      {"texts", SQLT_CHR, {"ab", "", "xyz", "q"}, {false, true, false, false},
       "execute (PLARRAY max=5 elem=253[253:'ab', 253:NULL, 253:'xyz', 253:'q'])"},
      {"integer", SQLT_INT, {"#7"}, {false}, "execute (PLARRAY max=5 elem=3[3:7])"},
      {"empty", SQLT_CHR, {}, {}, "execute (PLARRAY max=5 elem=253[])"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *st = prepared(kBlock);
    Elements e{c.values, c.null};
    ub4 count = static_cast<ub4>(c.values.size());
    OCIBind *b = nullptr;
    // No buffer is bound because OCI_DATA_AT_EXEC makes every element come from the callback; the
    // value size is sizeof(int) for integers and 10 for texts, and the maximum is 5 elements.
    ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, nullptr, c.dty == SQLT_INT ? sizeof(int) : 10,
                           c.dty, nullptr, nullptr, nullptr, 5, &count, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, ses.err, &e, element_cb, nullptr, nullptr), OCI_SUCCESS);
    srv.clear_calls();
    ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(srv.calls("execute"), Calls{c.sent});
    // Expected asks are (0,0), (0,1), ... one per element, so the texts case expects four calls
    // and the empty case none.
    std::vector<std::pair<ub4, ub4>> asked;
    for (ub4 k = 0; k < count; ++k)
      asked.emplace_back(0, k);
    EXPECT_EQ(e.asked, asked);

    // Executed again with no elements: nothing of the last execution's
    // elements is read.
    count = 0;
    e.asked.clear();
    srv.clear_calls();
    ASSERT_EQ(ses.exec(st, 1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(srv.calls("execute"), Calls{c.sent.substr(0, c.sent.find('[') + 1) + "])"});
    EXPECT_TRUE(e.asked.empty());
  }
}

// The name generator appends Plain or PrepareExecute to each test name.
INSTANTIATE_TEST_SUITE_P(Roads, Complex, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "PrepareExecute" : "Plain");
                         });

// A PL/SQL table is sent whole, within its declared maximum.
TEST(PlTable, RefusedBeforeSending)
{
  struct Case {
    const char *name;
    ub4 count, iters, rowoff;
    sb4 code;
    std::string text;
  };
  // The library's error prefix; the count_past_max text is this prefix plus the code and message,
  // ending in a newline.
  const std::string prefix = std::string(dvci_ora_prefix());
  // Both cases bind three ints with a maximum of 3: rowoff_1 executes two iterations from row 1,
  // and count_past_max declares 4 elements, one past the maximum.
  const Case cases[] = {
      {"rowoff_1", 2, 2, 1, 602, "PlArray cannot receive parameter rowoff as 0"},
      {"count_past_max", 4, 1, 0, 1485,
       prefix + "-01485: compile bind length different from execute bind length\n"},
  };
  for (bool pe : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (pe ? " prepare-execute" : " plain"));
      // Each road and case gets its own server and session, since this test has no fixture.
      ScriptedServer srv;
      srv.on(kBlock).affected(0);
      OciSession ses(srv, pe);
      OCIStmt *st = ses.stmt();
      ASSERT_EQ(ses.prepare(st, kBlock), OCI_SUCCESS) << ses.text();
      int values[3] = {1, 2, 3};
      ub4 count = c.count;
      OCIBind *b = nullptr;
      ASSERT_EQ(OCIBindByPos(st, &b, ses.err, 1, values, sizeof(int), SQLT_INT, nullptr, nullptr,
                             nullptr, 3, &count, OCI_DEFAULT),
                OCI_SUCCESS);
      srv.clear_calls();
      // Calls OCIStmtExecute directly because the session helper takes no row offset.
      EXPECT_EQ(OCIStmtExecute(ses.svc, st, ses.err, c.iters, c.rowoff, nullptr, nullptr,
                               OCI_DEFAULT),
                OCI_ERROR);
      EXPECT_EQ(ses.code(), c.code);
      EXPECT_EQ(ses.text(), c.text);
      EXPECT_TRUE(srv.calls("execute").empty());
      // Freed by hand here, since no fixture records this statement.
      OCIHandleFree(st, OCI_HTYPE_STMT);
    }
  }
}

}  // namespace
