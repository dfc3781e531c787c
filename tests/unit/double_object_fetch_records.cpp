// Object and collection columns converted from record trees built by hand
// (the form the client library hands over): instances filled attribute by
// attribute with NULL attributes left empty and marked, collections
// refilled or spread over the array rows of scalar defines, element counts
// in 16 or 32 bits, array bounds, collections of objects, XMLTYPE text,
// and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "error_text.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_convert.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_memory.h"
#include "values/oci_number.h"
#include "objects/oci_object.h"
#include "statements/oci_object_fetch.h"
#include "statements/oci_stmt.h"
#include "core/oci_stmt_handle.h"
#include "values/oci_string.h"

namespace {

/* ---- record trees ---- */

// Owns the records and the value bytes of one column value.
class Tree
{
public:
  // A scalar record (a string record when the type carries a length).
  std::vector<unsigned char> scalar(int type, const std::string &bytes, bool null = false)
  {
    const char *p = keep(bytes);
    std::vector<unsigned char> rec(convert_type_to_complex(static_cast<enum_field_types>(type)));
    auto *h = reinterpret_cast<st_mysql_complex_bind_header *>(rec.data());
    h->buffer_type = static_cast<enum_field_types>(type);
    h->buffer = null ? nullptr : const_cast<char *>(p);
    h->is_null = null;
    if (rec.size() == sizeof(st_mysql_complex_bind_string))
      reinterpret_cast<st_mysql_complex_bind_string *>(rec.data())->length = null ? 0 : bytes.size();
    return rec;
  }
  std::vector<unsigned char> num(const char *text) { return scalar(MYSQL_TYPE_NEWDECIMAL, text); }
  std::vector<unsigned char> str(const char *text) { return scalar(MYSQL_TYPE_VAR_STRING, text); }
  std::vector<unsigned char> null_of(int type) { return scalar(type, "", true); }
  template <class T>
  std::vector<unsigned char> machine(int type, T v)
  {
    return scalar(type, std::string(reinterpret_cast<const char *>(&v), sizeof v));
  }

  // An object record (160) or a collection record (161) over its inner
  // records, laid out one after another in a block of their own.
  std::vector<unsigned char> group(int type, const char *owner, const char *name,
                                   const std::vector<std::vector<unsigned char>> &inner)
  {
    std::vector<unsigned char> &block = blocks_.emplace_back();
    for (const auto &r : inner)
      block.insert(block.end(), r.begin(), r.end());
    std::vector<unsigned char> rec(sizeof(st_mysql_complex_bind_object));
    auto *o = reinterpret_cast<st_mysql_complex_bind_object *>(rec.data());
    o->header.buffer_type = static_cast<enum_field_types>(type);
    o->header.buffer = block.empty() ? nullptr : block.data();
    o->type_name = const_cast<char *>(keep(name));
    o->owner_name = const_cast<char *>(keep(owner));
    o->length = type == MYSQL_TYPE_OBJECT ? block.size() : inner.size();
    return rec;
  }
  std::vector<unsigned char> obj(const char *name, const std::vector<std::vector<unsigned char>> &a)
  {
    return group(MYSQL_TYPE_OBJECT, "SCOTT", name, a);
  }
  std::vector<unsigned char> coll(const std::vector<std::vector<unsigned char>> &elems)
  {
    return group(MYSQL_TYPE_ARRAY, "SCOTT", "LIST", elems);
  }

private:
  const char *keep(const std::string &s) { return texts_.emplace_back(s).c_str(); }
  std::deque<std::string> texts_;
  std::deque<std::vector<unsigned char>> blocks_;
};

MYSQL_TIME date_of(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s)
{
  MYSQL_TIME t{};
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

/* ---- types built from client trees ---- */

struct ClientType {
  COMPLEX_TYPE node{};
  std::vector<COMPLEX_CHILD_TYPE> children;
  ClientType(enum_types type, const char *name, const std::vector<enum_types> &kinds)
  {
    children.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
      children[i].type = kinds[i];
      children[i].attr_no = static_cast<unsigned>(i + 1);
    }
    node.type = type;
    node.is_valid = 1;
    strcpy(node.owner_name, "SCOTT");
    strcpy(node.type_name, name);
    node.attr_no = static_cast<unsigned>(kinds.size());
    node.child = children.data();
  }
};

OCIType *make_type(const COMPLEX_TYPE &ct)
{
  OCIType *t = new_ocitype(ct.owner_name, ct.type_name);
  t->complex_type = complex_type_to_dvci(const_cast<COMPLEX_TYPE *>(&ct));
  EXPECT_NE(t->complex_type, nullptr);
  int pos = 0;
  calc_ocitype_complex_mem(t->complex_type, &pos);
  t->type = ct.type;
  t->type_code = get_dvcitype_code(ct.type);
  t->is_init = 1;
  return t;
}

bool has(const char *text, const char *part) { return std::strstr(text, part) != nullptr; }

class ObjectFetch : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(dvoci::env_create_basic(&env, OCI_OBJECT, nullptr, nullptr, nullptr, nullptr), 0);
    void *h = nullptr;
    ASSERT_EQ(dvoci::handle_alloc(env, &h, OCI_HTYPE_ERROR), 0);
    err = static_cast<OCIError *>(h);
    ASSERT_EQ(dvoci::handle_alloc(env, &h, OCI_HTYPE_STMT), 0);
    stmt = static_cast<OCIStmt *>(h);
    field = MYSQL_FIELD{};
    field.type = MYSQL_TYPE_OBJECT;
    res = MYSQL_RES{};
    res.field_count = 1;
    res.fields = &field;
    stmt->mysql_result = &res;
    stmt->mysql_field_count = 1;
    stmt->mysql_res_bind = static_cast<MYSQL_BIND *>(dvoci::env_alloc(env, sizeof(MYSQL_BIND)));
    stmt->mysql_res_bind[0].buffer_type = MYSQL_TYPE_OBJECT;
  }
  void TearDown() override
  {
    for (void *inst : instances)
      EXPECT_EQ(free_object_info(env, err, inst), 0);
    for (OCIType *t : types)
      release_ocitype(t);
    stmt->mysql_result = nullptr;
    dvoci::handle_free(stmt, OCI_HTYPE_STMT);
    dvoci::handle_free(env, OCI_HTYPE_ENV);
  }

  // The column's value: the top record (NULL when empty).
  void value(const std::vector<unsigned char> &top)
  {
    column = top;
    length = top.size();
    MYSQL_BIND &b = stmt->mysql_res_bind[0];
    b.buffer = column.empty() ? nullptr : column.data();
    b.length_value = length;
    b.is_null_value = column.empty();
  }

  OCIDefine *define(void *buf, sb4 size, ub2 dty, sb2 *ind = nullptr, ub2 *rlen = nullptr,
                    ub2 *rcode = nullptr)
  {
    void *h = nullptr;
    EXPECT_EQ(dvoci::handle_alloc(env, &h, OCI_HTYPE_DEFINE), 0);
    auto *d = static_cast<OCIDefine *>(h);
    OCIDefineVarInfo &vi = d->var_info;
    vi.position = 1;
    vi.valuep = buf;
    vi.value_sz = size;
    vi.dty = dty;
    vi.indp = ind;
    vi.rlenp = rlen;
    vi.rcodep = rcode;
    vi.pvskip = size > 0 ? static_cast<ub4>(size) : 0;
    vi.indskip = vi.rlskip = vi.rcskip = 2;
    d->stmtp = stmt;
    d->position = 1;
    EXPECT_TRUE(stmt->defines.put(stmt->p_env, 1, d));
    stmt->defines.mark(1);
    return d;
  }

  // A SQLT_NTY define of type t with a new instance (and null indicators).
  OCIDefine *nty_define(OCIType *t, ub2 *rcode = nullptr, void *nullstruct = nullptr)
  {
    OCIDefine *d = define(nullptr, 0, SQLT_NTY, &ind, nullptr, rcode);
    instance = new_object_info(env, err, t);
    EXPECT_NE(instance, nullptr);
    instances.push_back(instance);
    null_struct = nullstruct;
    EXPECT_EQ(OCIDefineObject(d, err, t, &instance, nullptr, nullstruct ? &null_struct : nullptr,
                              nullptr),
              0);
    return d;
  }

  sword convert(ub4 row = 0)
  {
    sb4 truncated = 0, null_without_ind = 0;
    return OCIHandleColumnResult(stmt, err, 0, row, &truncated, &null_without_ind);
  }

  std::string error()
  {
    return std::to_string(dvtest::error_code(err)) + " " + dvtest::error_text(err);
  }

  OCIType *type(enum_types kind, const char *name, const std::vector<enum_types> &kinds)
  {
    ClientType ct(kind, name, kinds);
    OCIType *t = make_type(ct.node);
    types.push_back(t);
    return t;
  }
  OCIType *list_of(enum_types elem)
  {
    ClientType ct(TYPE_COLLECTION, "LIST", {elem});
    OCIType *t = make_type(ct.node);
    types.push_back(t);
    return t;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCIStmt *stmt = nullptr;
  MYSQL_FIELD field{};
  MYSQL_RES res{};
  std::vector<unsigned char> column;
  unsigned long length = 0;
  sb2 ind = 99;
  void *instance = nullptr;
  void *null_struct = nullptr;
  std::vector<void *> instances;
  std::vector<OCIType *> types;
  Tree tree;
};

template <class T>
T slot_value(void *instance, const DVCI_COMPLEX_TYPE_OBJECT *node, int i)
{
  T v;
  memcpy(&v, static_cast<ub1 *>(instance) + node->child[i].mem_position, sizeof v);
  return v;
}

std::string text_of(const OCIString *s)
{
  return s ? std::string(reinterpret_cast<const char *>(s->ptr), s->data_length) : "<null>";
}

// The OCINumber the decimal text gives.
std::string number_bytes(const char *text)
{
  OCINumber n;
  EXPECT_EQ(getNumberFromStr(&n, text, static_cast<ub4>(strlen(text))), 0);
  return std::string(reinterpret_cast<const char *>(n.OCINumberPart), sizeof n.OCINumberPart);
}

std::string bytes_of(const OCINumber &n)
{
  return std::string(reinterpret_cast<const char *>(n.OCINumberPart), sizeof n.OCINumberPart);
}

// Every attribute kind the converter fills, one NULL attribute, and the
// null-indicator structure; a second row replaces the first row's values.
TEST_F(ObjectFetch, ObjectFillsItsInstanceAndMarksNullAttributes)
{
  OCIType *t = type(TYPE_OBJECT, "PERSON",
                    {TYPE_NUMBER, TYPE_VARCHAR2, TYPE_DATE, TYPE_RAW, TYPE_FLOAT, TYPE_DOUBLE,
                     TYPE_VARCHAR2, TYPE_NUMBER});
  sb2 nulls[10];
  for (sb2 &n : nulls)
    n = 77;
  nty_define(t, nullptr, nulls);
  auto *node = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(t->complex_type);
  MYSQL_TIME when = date_of(2024, 2, 29, 13, 5, 9);
  for (const char *name : {"Bob", "Ann"}) {
    value(tree.obj("PERSON", {tree.num("-12.5"), tree.str(name),
                              tree.machine(MYSQL_TYPE_DATETIME, when),
                              tree.scalar(MYSQL_TYPE_DV_RAW, std::string("\x0a\xff", 2)),
                              tree.machine(MYSQL_TYPE_FLOAT, 1.5f),
                              tree.machine(MYSQL_TYPE_DOUBLE, -2.25),
                              tree.null_of(MYSQL_TYPE_VAR_STRING), tree.machine(MYSQL_TYPE_LONG, 7)}));
    ASSERT_EQ(convert(), 0) << error();
  }
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(bytes_of(slot_value<OCINumber>(instance, node, 0)), number_bytes("-12.5"));
  EXPECT_EQ(text_of(slot_value<OCIString *>(instance, node, 1)), "Ann");
  OCIDate d = slot_value<OCIDate>(instance, node, 2);
  EXPECT_EQ(d.OCIDateYYYY, 2024);
  EXPECT_EQ(d.OCIDateMM, 2);
  EXPECT_EQ(d.OCIDateDD, 29);
  EXPECT_EQ(d.OCIDateTime.OCITimeHH, 13);
  EXPECT_EQ(d.OCIDateTime.OCITimeMI, 5);
  EXPECT_EQ(d.OCIDateTime.OCITimeSS, 9);
  OCIRaw *r = slot_value<OCIRaw *>(instance, node, 3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r->ptr), r->data_length), std::string("\x0a\xff", 2));
  EXPECT_EQ(slot_value<float>(instance, node, 4), 1.5f);
  EXPECT_EQ(slot_value<double>(instance, node, 5), -2.25);
  EXPECT_EQ(slot_value<OCIString *>(instance, node, 6), nullptr);
  EXPECT_EQ(bytes_of(slot_value<OCINumber>(instance, node, 7)), number_bytes("7"));
  const sb2 want[10] = {0, 0, 0, 0, 0, 0, 0, -1, 0, 77};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(nulls[i], want[i]) << i;

  // A NULL object: the column indicator and the instance's own indicator.
  value({});
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(nulls[0], -1);
}

struct Refusal {
  const char *name;
  int kind;  // 0: object into SQLT_INT; 1: nested object attribute; 2: attribute count
  const char *error;
};

class ObjectRefusals : public ObjectFetch, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ObjectRefusals, FailWithTheirText)
{
  const Refusal &c = GetParam();
  ClientType inner(TYPE_OBJECT, "INNER", {TYPE_NUMBER});
  ClientType outer(TYPE_OBJECT, "OUTER", {TYPE_NUMBER, TYPE_OBJECT});
  outer.children[1].object = &inner.node;
  if (c.kind == 0) {
    int32_t buf[2] = {5, 5};
    define(buf, 4, SQLT_INT);
    value(tree.obj("P", {tree.num("1")}));
    EXPECT_EQ(convert(), OCI_ERROR);
    EXPECT_EQ(buf[0], 5);
  } else if (c.kind == 1) {
    OCIType *t = make_type(outer.node);
    types.push_back(t);
    nty_define(t);
    value(tree.obj("OUTER", {tree.num("1"), tree.obj("INNER", {tree.num("2")})}));
    EXPECT_EQ(convert(), OCI_ERROR);
  } else {
    nty_define(type(TYPE_OBJECT, "P", {TYPE_NUMBER, TYPE_NUMBER}));
    value(tree.obj("P", {tree.num("1")}));
    EXPECT_EQ(convert(), OCI_ERROR);
  }
  EXPECT_TRUE(has(error().c_str(), c.error)) << error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectRefusals,
    ::testing::Values(Refusal{"object_into_int", 0, "602 OCIHandleObjectConversion is not support"},
                      Refusal{"nested_object", 1, "602 call conver_object fail"},
                      Refusal{"attribute_count", 2, "602 call conver_object fail"}),
    [](const ::testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// XMLTYPE delivers its text into a text define.
TEST_F(ObjectFetch, XmlTypeIntoText)
{
  char buf[16];
  ub2 rlen = 0;
  define(buf, sizeof buf, SQLT_STR, &ind, &rlen);
  value(tree.group(MYSQL_TYPE_OBJECT, "SYS", "xmlType", {tree.str("<a>1</a>")}));
  ASSERT_EQ(convert(), 0) << error();
  EXPECT_STREQ(buf, "<a>1</a>");
  EXPECT_EQ(rlen, 8);
  EXPECT_EQ(ind, 0);
}

// Elements of the number, binary-float, text and raw converters appended
// to a collection that the column empties first; a NULL element is a null
// element.  The count goes to the return code.
TEST_F(ObjectFetch, CollectionIsEmptiedAndRefilled)
{
  struct Case {
    enum_types elem;
    std::vector<std::vector<unsigned char>> values;
  };
  OCINumber seven;
  ASSERT_EQ(getNumberFromStr(&seven, "7", 1), 0);
  std::vector<Case> cases = {
      {TYPE_NUMBER, {tree.num("7"), tree.null_of(MYSQL_TYPE_NEWDECIMAL), tree.num("7")}},
      {TYPE_DOUBLE, {tree.machine(MYSQL_TYPE_DOUBLE, 0.5), tree.machine(MYSQL_TYPE_FLOAT, 2.0f)}},
      {TYPE_VARCHAR2, {tree.str("x"), tree.str("yz")}},
      {TYPE_RAW, {tree.scalar(MYSQL_TYPE_DV_RAW, "\x01")}},
  };
  for (const Case &c : cases) {
    ub2 rcode[2] = {9, 0xBEEF};
    OCIDefine *d = nty_define(list_of(c.elem), rcode);
    auto *coll = static_cast<OCIColl *>(instance);
    if (c.elem == TYPE_NUMBER) {  // a value the column must replace
      ASSERT_EQ(OCICollAppend(env, err, &seven, nullptr, coll), 0);
    }
    value(tree.coll(c.values));
    ASSERT_EQ(convert(), 0) << c.elem << " " << error();
    EXPECT_EQ(coll->size, static_cast<int>(c.values.size())) << c.elem;
    EXPECT_EQ(rcode[0], c.values.size());
    EXPECT_EQ(rcode[1], 0xBEEF);
    sb4 n = 0;
    ASSERT_EQ(OCICollSize(env, err, coll, &n), 0);
    boolean exists = 0;
    void *elem = nullptr;
    void *elemind = nullptr;
    ASSERT_EQ(OCICollGetElem(env, err, coll, c.values.size() > 1 ? 1 : 0, &exists, &elem, &elemind),
              0);
    ASSERT_TRUE(exists);
    switch (c.elem) {
    case TYPE_NUMBER:
      EXPECT_EQ(*static_cast<ub2 *>(elemind), DVCI_IND_NULL);
      break;
    case TYPE_DOUBLE: {
      double v;
      memcpy(&v, elem, sizeof v);  // slots are not aligned
      EXPECT_EQ(v, 2.0);
      break;
    }
    case TYPE_VARCHAR2:
      EXPECT_EQ(text_of(static_cast<OCIString *>(dvoci::object::load_ptr(elem))), "yz");
      break;
    default: {
      auto *r = static_cast<OCIRaw *>(dvoci::object::load_ptr(elem));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(r->ptr), r->data_length), "\x01");
    }
    }
    // A collection column of 0 elements empties the collection.
    value(tree.coll({}));
    ASSERT_EQ(convert(), 0);
    EXPECT_EQ(coll->size, 0);
    EXPECT_EQ(rcode[0], 0);
    dvoci::handle_free(d, OCI_HTYPE_DEFINE);
    stmt->defines.take(1);
  }
}

// A count above 65535 saturates in an application's ub2 return code and
// never spills into the next one.
TEST_F(ObjectFetch, LargeCountIntoSixteenBits)
{
  const size_t n = 70000;
  std::vector<int32_t> vals(n + 1, 0);
  std::vector<ub2> rcodes(n, 1);
  vals[n] = 0x5A5A5A5A;
  define(vals.data(), 4, SQLT_INT, nullptr, nullptr, rcodes.data());
  stmt->fetch_nrows = static_cast<ub4>(n);
  std::vector<std::vector<unsigned char>> elems(n, tree.num("1"));
  elems[n - 1] = tree.num("2");
  value(tree.coll(elems));
  ASSERT_EQ(convert(), 0) << error();
  EXPECT_EQ(rcodes[0], 65535);
  EXPECT_EQ(rcodes[1], 1);
  EXPECT_EQ(vals[n - 1], 2);
  EXPECT_EQ(vals[n], 0x5A5A5A5A);
}

// Spread over a six-row SQLT_INT define: the second fetched row's
// collection lands in rows 3 to 5 with its own indicators and lengths; the
// first three rows stay untouched.
TEST_F(ObjectFetch, CollectionSpreadOverArrayRows)
{
  int32_t vals[7];
  sb2 inds[6];
  ub2 rlens[6];
  ub2 rcodes[6];
  for (int i = 0; i < 6; ++i)
    vals[i] = 100 + i, inds[i] = 9, rlens[i] = 9, rcodes[i] = 9;
  vals[6] = 0x5A5A5A5A;  // guard after the array
  define(vals, 4, SQLT_INT, inds, rlens, rcodes);
  stmt->fetch_nrows = 6;
  value(tree.coll({tree.num("1"), tree.null_of(MYSQL_TYPE_NEWDECIMAL), tree.num("3")}));
  ASSERT_EQ(convert(1), 0) << error();
  const int32_t want_vals[7] = {100, 101, 102, 1, 104, 3, 0x5A5A5A5A};
  const sb2 want_inds[6] = {9, 9, 9, 0, -1, 0};
  const ub2 want_rlens[6] = {9, 9, 9, 4, 0, 4};
  const ub2 want_rcodes[6] = {9, 3, 9, 9, 9, 9};  // row 1 holds the count
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(vals[i], want_vals[i]) << i;
    EXPECT_EQ(inds[i], want_inds[i]) << i;
    EXPECT_EQ(rlens[i], want_rlens[i]) << i;
    EXPECT_EQ(rcodes[i], want_rcodes[i]) << i;
  }
  EXPECT_EQ(vals[6], 0x5A5A5A5A);

  // Rows 6 to 8 do not exist: refused whole, nothing written.
  ASSERT_EQ(convert(2), OCI_ERROR);
  EXPECT_TRUE(has(error().c_str(), "-06513")) << error();
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(vals[i], want_vals[i]) << i;
  EXPECT_EQ(vals[6], 0x5A5A5A5A);
  EXPECT_EQ(rcodes[2], 9);
}

// Rows of one fetch with different element counts follow one another: the
// second row's elements begin where the first row's ended, so nothing of
// the first row is overwritten and no row is left with a gap.
TEST_F(ObjectFetch, SpreadRowsOfDifferentCountsFollowOneAnother)
{
  int32_t vals[7];
  for (int i = 0; i < 6; ++i)
    vals[i] = 100 + i;
  vals[6] = 0x5A5A5A5A;
  define(vals, 4, SQLT_INT, nullptr, nullptr, nullptr);
  stmt->fetch_nrows = 6;
  value(tree.coll({tree.num("1"), tree.num("2")}));
  ASSERT_EQ(convert(0), 0) << error();
  value(tree.coll({tree.num("3"), tree.num("4"), tree.num("5")}));
  ASSERT_EQ(convert(1), 0) << error();
  const int32_t want[7] = {1, 2, 3, 4, 5, 105, 0x5A5A5A5A};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(vals[i], want[i]) << i;
}

// Float and double elements read as the text of their number, as columns
// of them do, spread over a text define; a float element of a NUMBER
// collection is the number of its 6 digits.
TEST_F(ObjectFetch, BinaryElementsReadAsTheirNumberText)
{
  char vals[3][12];
  memset(vals, 'Z', sizeof vals);
  ub2 alens[3] = {9, 9, 9};
  define(vals, 12, SQLT_STR, nullptr, alens, nullptr);
  stmt->fetch_nrows = 3;
  value(tree.coll({tree.machine(MYSQL_TYPE_DOUBLE, 0.125), tree.machine(MYSQL_TYPE_FLOAT, 0.1f),
                   tree.machine(MYSQL_TYPE_DOUBLE, -1e300)}));
  ASSERT_EQ(convert(0), 0) << error();
  EXPECT_STREQ(vals[0], ".125");
  EXPECT_STREQ(vals[1], ".1");
  EXPECT_STREQ(vals[2], "-1E+300");
  EXPECT_EQ(alens[2], 7);

  nty_define(list_of(TYPE_NUMBER));
  value(tree.coll({tree.machine(MYSQL_TYPE_FLOAT, 0.1f)}));
  ASSERT_EQ(convert(), 0) << error();
  boolean exists = 0;
  void *elem = nullptr;
  void *elemind = nullptr;
  ASSERT_EQ(OCICollGetElem(env, err, static_cast<OCIColl *>(instance), 0, &exists, &elem, &elemind),
            0);
  ASSERT_TRUE(exists);
  OCINumber tenth;
  ASSERT_EQ(getNumberFromStr(&tenth, ".1", 2), 0);
  EXPECT_EQ(memcmp(elem, tenth.OCINumberPart, tenth.OCINumberPart[0] + 1u), 0);
}

// The define of a PL/SQL table OUT bind: the count in 32 bits through the
// bind's ub4 current-element count, bounded by maxarr_len, a NULL table
// counts 0.
TEST_F(ObjectFetch, PlsqlTableDefineTakesThirtyTwoBitCount)
{
  char vals[4][6];
  memset(vals, 'Z', sizeof vals);
  sb2 inds[4] = {9, 9, 9, 9};
  ub2 alens[4] = {9, 9, 9, 9};
  ub4 curelep = 0xFFFFFFFF;
  OCIDefine *d = define(vals, 6, SQLT_STR, inds, alens, reinterpret_cast<ub2 *>(&curelep));
  d->plarray_curelep = &curelep;
  d->plarray_max = 3;
  stmt->fetch_nrows = 1;
  value(tree.coll({tree.str("a"), tree.null_of(MYSQL_TYPE_VAR_STRING), tree.str("ccc")}));
  ASSERT_EQ(convert(), 0) << error();
  EXPECT_EQ(curelep, 3u);
  EXPECT_STREQ(vals[0], "a");
  EXPECT_STREQ(vals[1], "");
  EXPECT_STREQ(vals[2], "ccc");
  EXPECT_EQ(vals[3][0], 'Z');
  const sb2 want_inds[4] = {0, -1, 0, 9};
  const ub2 want_alens[4] = {1, 0, 3, 9};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(inds[i], want_inds[i]) << i;
    EXPECT_EQ(alens[i], want_alens[i]) << i;
  }

  // More elements than maxarr_len: refused, the fourth row untouched.
  memset(vals, 'Z', sizeof vals);
  value(tree.coll({tree.str("1"), tree.str("2"), tree.str("3"), tree.str("4")}));
  ASSERT_EQ(convert(), OCI_ERROR);
  EXPECT_TRUE(has(error().c_str(), "-06513: PL/SQL: index for PL/SQL table out of range")) << error();
  EXPECT_EQ(vals[0][0], 'Z');
  EXPECT_EQ(vals[3][0], 'Z');

  curelep = 0xFFFFFFFF;
  value({});
  ASSERT_EQ(convert(), 0);
  EXPECT_EQ(curelep, 0u);
}

// Collections of objects: the element type must have been looked up (it is
// in the environment's type cache), then every element becomes a new
// instance in the collection.
TEST_F(ObjectFetch, CollectionOfObjects)
{
  ClientType person(TYPE_OBJECT, "PERSON", {TYPE_NUMBER, TYPE_VARCHAR2});
  ClientType people(TYPE_COLLECTION, "PEOPLE", {TYPE_OBJECT});
  people.children[0].object = &person.node;
  OCIType *list = make_type(people.node);
  types.push_back(list);
  ub2 rcode = 0;
  nty_define(list, &rcode);
  auto *coll = static_cast<OCIColl *>(instance);
  value(tree.coll({tree.obj("PERSON", {tree.num("1"), tree.str("Ann")}),
                   tree.obj("PERSON", {tree.num("2"), tree.null_of(MYSQL_TYPE_VAR_STRING)})}));
  ASSERT_EQ(convert(), OCI_ERROR);
  EXPECT_TRUE(has(error().c_str(), "602 collection child type is not object")) << error();

  OCIType *elem = make_type(person.node);
  ASSERT_EQ(DVCIAddMemoryWithTag(&env->tdo_list, elem, release_ocitype, "SCOTT.PERSON"), 0);
  ASSERT_EQ(convert(), 0) << error();
  ASSERT_EQ(coll->size, 2);
  EXPECT_EQ(rcode, 2);
  auto *node = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(elem->complex_type);
  const char *names[2] = {"Ann", "<null>"};
  for (int i = 0; i < 2; ++i) {
    boolean exists = 0;
    void *e = nullptr;
    ASSERT_EQ(OCICollGetElem(env, err, coll, i, &exists, &e, nullptr), 0);
    EXPECT_EQ(bytes_of(slot_value<OCINumber>(e, node, 0)), number_bytes(i == 0 ? "1" : "2"));
    EXPECT_EQ(text_of(slot_value<OCIString *>(e, node, 1)), names[i]);
  }
}

// The handles and descriptors the environment holds.
int env_children(OCIEnv *env)
{
  int n = 0;
  for (const list_entry *e = env->child.next; e != &env->child; e = e->next)
    ++n;
  return n;
}

ORACLE_TIME stamp_of(int year, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s,
                     unsigned long long nanos, char *zone)
{
  ORACLE_TIME t{};
  t.century = year / 100, t.year = year % 100;
  t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  t.second_part = nanos, t.scale = 9;
  t.tz_name = zone;
  return t;
}

// DATE and timestamp elements appended to the define's collection: every
// element read back with its own fields (a timestamp element is the
// collection's own copy, alive after the converter freed its descriptor,
// and no descriptor is left behind), a NULL element null, and a second
// value replacing the first.
TEST_F(ObjectFetch, DateAndTimestampElements)
{
  char zone[] = "Europe/Paris";
  const ORACLE_TIME ts[] = {stamp_of(2026, 12, 14, 23, 59, 58, 123456789, zone),
                            stamp_of(1999, 1, 2, 3, 4, 5, 0, nullptr)};
  ub2 rcode = 0;
  OCIDefine *d = nty_define(list_of(TYPE_DATE), &rcode);
  auto *dcoll = static_cast<OCIColl *>(instance);
  value(tree.coll({tree.machine(MYSQL_TYPE_DATETIME, date_of(2026, 12, 14, 23, 5, 9)),
                   tree.null_of(MYSQL_TYPE_DATETIME),
                   tree.machine(MYSQL_TYPE_DATETIME, date_of(1, 2, 3, 4, 5, 6))}));
  ASSERT_EQ(convert(), 0) << error();
  ASSERT_EQ(dcoll->size, 3);
  const int want[][6] = {{2026, 12, 14, 23, 5, 9}, {0}, {1, 2, 3, 4, 5, 6}};
  for (int i = 0; i < 3; ++i) {
    boolean exists = 0;
    void *elem = nullptr, *elemind = nullptr;
    ASSERT_EQ(OCICollGetElem(env, err, dcoll, i, &exists, &elem, &elemind), 0);
    ASSERT_TRUE(exists);
    EXPECT_EQ(*static_cast<ub2 *>(elemind), i == 1 ? DVCI_IND_NULL : DVCI_IND_PRESENT);
    if (i == 1)
      continue;
    OCIDate v;
    memcpy(&v, elem, sizeof v);
    const int got[6] = {v.OCIDateYYYY, v.OCIDateMM, v.OCIDateDD, v.OCIDateTime.OCITimeHH,
                        v.OCIDateTime.OCITimeMI, v.OCIDateTime.OCITimeSS};
    EXPECT_EQ(std::vector<int>(got, got + 6), std::vector<int>(want[i], want[i] + 6)) << i;
  }
  dvoci::handle_free(d, OCI_HTYPE_DEFINE);
  stmt->defines.take(1);

  for (enum_types kind : {TYPE_DV_TIMESTAMP_NANO, TYPE_DV_TIMESTAMP_WITH_TIME_ZONE}) {
    d = nty_define(list_of(kind), &rcode);
    auto *coll = static_cast<OCIColl *>(instance);
    const int wire = kind == TYPE_DV_TIMESTAMP_NANO ? MYSQL_TYPE_DV_TIMESTAMP_NANO
                                                    : MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE;
    // A first value the second must replace (its descriptors released);
    // the converter's own descriptors are freed again, so only the
    // collection's copies stay.
    const int held = env_children(env);
    value(tree.coll({tree.machine(wire, ts[1])}));
    ASSERT_EQ(convert(), 0) << error();
    EXPECT_EQ(env_children(env), held + 1);
    value(tree.coll({tree.machine(wire, ts[0]), tree.null_of(wire), tree.machine(wire, ts[1])}));
    ASSERT_EQ(convert(), 0) << error();
    EXPECT_EQ(env_children(env), held + 2);
    ASSERT_EQ(coll->size, 3) << kind;
    EXPECT_EQ(rcode, 3);
    for (int i = 0; i < 3; ++i) {
      boolean exists = 0;
      void *elem = nullptr, *elemind = nullptr;
      ASSERT_EQ(OCICollGetElem(env, err, coll, i, &exists, &elem, &elemind), 0);
      ASSERT_TRUE(exists);
      auto *dt = static_cast<OCIDateTime *>(dvoci::object::load_ptr(elem));
      if (i == 1) {
        EXPECT_EQ(*static_cast<ub2 *>(elemind), DVCI_IND_NULL);
        EXPECT_EQ(dt, nullptr);
        continue;
      }
      ASSERT_NE(dt, nullptr);
      const ORACLE_TIME &t = ts[i == 0 ? 0 : 1];
      sb2 y = 0;
      ub1 mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
      ub4 fs = 0;
      ASSERT_EQ(OCIDateTimeGetDate(env, err, dt, &y, &mo, &dd), 0) << error();
      ASSERT_EQ(OCIDateTimeGetTime(env, err, dt, &hh, &mi, &ss, &fs), 0) << error();
      EXPECT_EQ(y, t.century * 100 + t.year);
      EXPECT_EQ(std::vector<unsigned>({mo, dd, hh, mi, ss}),
                std::vector<unsigned>({t.month, t.day, t.hour, t.minute, t.second}));
      EXPECT_EQ(fs, t.second_part);
      if (t.tz_name != nullptr) {
        ub1 name[64] = {0};
        ub4 len = sizeof name;
        ASSERT_EQ(OCIDateTimeGetTimeZoneName(env, err, dt, name, &len), 0) << error();
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name), len), zone);
      }
    }
    dvoci::handle_free(d, OCI_HTYPE_DEFINE);
    stmt->defines.take(1);
  }
}

// An element leaf into a SQLT_NTY define whose type is not a collection,
// and an element kind the collection cannot hold.
TEST_F(ObjectFetch, ElementRefusals)
{
  ub2 rcode = 0;
  nty_define(type(TYPE_OBJECT, "P", {TYPE_NUMBER}), &rcode);
  MYSQL_BIND b{};
  unsigned long len = 1;
  b.buffer = const_cast<char *>("5");
  b.buffer_type = MYSQL_TYPE_NEWDECIMAL;
  b.length = &len;
  ub4 a = 0, c = 0;
  EXPECT_EQ(OCIHandleNumberConversion(stmt, err, &b, stmt->defines.at(1), 0, &a, &c), OCI_ERROR);
  EXPECT_TRUE(has(error().c_str(),
                  "602 call OCIHandleNumberConversion(SQLT_NTY) fail, object type is not supprt(4)"))
      << error();

  // The date and timestamp leaves into the same non-collection define.
  const MYSQL_TIME when = date_of(2026, 1, 2, 3, 4, 5);
  ORACLE_TIME stamp{};
  stamp.century = 20, stamp.year = 26, stamp.month = 1, stamp.day = 2;
  struct Leaf {
    int wire;
    const void *rec;
    unsigned long size;
    sword (*conv)(OCIStmt *, OCIError *, MYSQL_BIND *, OCIDefine *, ub4, ub4 *, ub4 *);
    const char *text;
  };
  const Leaf leaves[] = {
      {MYSQL_TYPE_DATETIME, &when, sizeof when, OCIHandleDatetimeConversion,
       "602 call OCIHandleStrConversion(SQLT_NTY) fail, object type is not supprt(4)"},
      {MYSQL_TYPE_DV_TIMESTAMP_NANO, &stamp, sizeof stamp, OCIHandleTimestampConversion,
       "602 call OCIHandleNumberConversion(SQLT_NTY) fail, object type is not supprt(4)"},
  };
  for (const Leaf &l : leaves) {
    MYSQL_BIND lb{};
    unsigned long llen = l.size;
    lb.buffer = const_cast<void *>(l.rec);
    lb.buffer_type = static_cast<enum_field_types>(l.wire);
    lb.length = &llen;
    EXPECT_EQ(l.conv(stmt, err, &lb, stmt->defines.at(1), 0, &a, &c), OCI_ERROR);
    EXPECT_TRUE(has(error().c_str(), l.text)) << error();
  }

  nty_define(list_of(TYPE_VARCHAR2), &rcode);
  value(tree.coll({tree.num("5")}));
  EXPECT_EQ(convert(), OCI_ERROR);
  EXPECT_TRUE(has(error().c_str(), "-00932")) << error();
  EXPECT_EQ(static_cast<OCIColl *>(instance)->size, 0);

  // A timestamp into a collection of dates, a date into timestamps.
  for (enum_types kind : {TYPE_DATE, TYPE_DV_TIMESTAMP_NANO}) {
    nty_define(list_of(kind), &rcode);
    value(tree.coll({kind == TYPE_DATE ? tree.machine(MYSQL_TYPE_DV_TIMESTAMP_NANO, stamp)
                                       : tree.machine(MYSQL_TYPE_DATETIME, when)}));
    EXPECT_EQ(convert(), OCI_ERROR) << kind;
    EXPECT_TRUE(has(error().c_str(), "-00932")) << error();
    EXPECT_EQ(static_cast<OCIColl *>(instance)->size, 0);
  }
}

}  // namespace
