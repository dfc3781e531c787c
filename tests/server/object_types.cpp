// Type lookup against the type dictionary of the test server
// (fixtures/types.sql): the converted tree and layout of every kind of
// type, the type cache, lookup failures, type references and describing
// types.
#include <vector>

#include "object_support.h"
#include "core/oci_bind_handle.h"
#include "objects/oci_describe.h"
#include "core/oci_describe_handle.h"
#include "core/oci_param_handle.h"

namespace {

using dvtest::collection_node;
using dvtest::object_node;

// Fixture with no additions; all helpers come from ObjectSession.
class Types : public dvtest::ObjectSession {};

std::string schema_name()
{
  // The schema is the database name in upper case, for example "testdb" becomes "TESTDB". The
  // server reports owners in that form.
  std::string s = dvtest::TestDb::get().db;
  for (char &c : s)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(Types, ObjectOfEveryScalarKind)
{
  OCIType *t = type("OBJ_SCALARS");
  ASSERT_NE(t, nullptr);
  // is_init is true after a full lookup, unlike a descriptor made by pinning a reference.
  EXPECT_TRUE(t->is_init);
  EXPECT_EQ(t->type, DVCI_TYPE_OBJECT);
  EXPECT_EQ(OCITypeTypeCode(env, err, t), OCI_TYPECODE_OBJECT);
  auto *o = object_node(t);
  struct Want {
    int kind;
    ub2 code;
    int size;
  };
  // Rows follow attribute order. Strings, RAW, DATE and the timestamps take 8-byte slots, number
  // kinds take 22, and FLOAT takes 4.
  const std::vector<Want> want = {
      {DVCI_TYPE_NUMBER, 2, 22},     {DVCI_TYPE_VARCHAR2, 9, 8},
      {DVCI_TYPE_CHAR, 96, 8},       {DVCI_TYPE_DATE, 12, 8},
      {DVCI_TYPE_RAW, 95, 8},        {DVCI_TYPE_LONG, 3, 22},
      {DVCI_TYPE_LONGLONG, 3, 22},   {DVCI_TYPE_TINY, 3, 22},
      {DVCI_TYPE_SHORT, 3, 22},      {DVCI_TYPE_FLOAT, 100, 4},
      {DVCI_TYPE_DOUBLE, 101, 8},    {DVCI_TYPE_NVARCHAR2, 9, 8},
      {DVCI_TYPE_DV_NUMBER_FLOAT, 4, 22},
      {DVCI_TYPE_DV_TIMESTAMP_NANO, 187, 8},
      {DVCI_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, 188, 8},
      {DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE, 232, 8},
  };
  ASSERT_EQ(o->attr_no, want.size());
  // end is the end of the previous slot. For example, NUMBER occupies 0 to 22, so the next slot
  // must start at 22 or later.
  int end = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o->child[i].type, want[i].kind);
    EXPECT_EQ(o->child[i].type_code, want[i].code);
    EXPECT_EQ(o->child[i].mem_size, want[i].size);
    EXPECT_GE(o->child[i].mem_position, end);  // slots never overlap
    end = o->child[i].mem_position + o->child[i].mem_size;
  }
  // The object's size equals the end of its last slot, so no trailing bytes are added.
  EXPECT_EQ(o->mem_size, end);
  ub4 len = 0;
  EXPECT_STREQ(reinterpret_cast<const char *>(OCITypeName(env, err, t, &len)), "OBJ_SCALARS");
  // 11 is the length of "OBJ_SCALARS".
  EXPECT_EQ(len, 11u);
  // The returned schema must be NUL-terminated, because it is compared as a C string against
  // std::string.
  EXPECT_EQ(reinterpret_cast<const char *>(OCITypeSchema(env, err, t, &len)), schema_name());
}

TEST_F(Types, LayoutPacksSlotsAsDocumented)
{
  auto *o = object_node(type("OBJ_LAYOUT"));
  ASSERT_NE(o, nullptr);
  // The exact offsets pin the packing of OBJ_LAYOUT, so any change to slot placement shows up
  // here.
  const int pos[] = {0, 22, 32, 36, 44};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(o->child[i].mem_position, pos[i]) << i;
  EXPECT_EQ(o->mem_size, 66);
}

TEST_F(Types, NestedObjectAndCollectionAttributes)
{
  auto *o = object_node(type("OBJ_PERSON"));
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->attr_no, 4u);
  // NAME pointer at 0; HOME inline: STREET at 8, ZIP at 16; PHONES a
  // 40-byte collection record at 40; BORN at 80.
  const DVCI_CHILD_TYPE &home = o->child[1];
  ASSERT_EQ(home.type, DVCI_TYPE_OBJECT);
  ASSERT_NE(home.object, nullptr);
  auto *addr = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(home.object);
  EXPECT_STREQ(addr->head.type_name, "OBJ_ADDRESS");
  EXPECT_EQ(addr->child[0].mem_position, 8);
  EXPECT_EQ(addr->child[1].mem_position, 16);
  EXPECT_EQ(home.mem_position, 8);
  EXPECT_EQ(home.mem_size, 30);
  const DVCI_CHILD_TYPE &phones = o->child[2];
  ASSERT_EQ(phones.type, DVCI_TYPE_COLLECTION);
  EXPECT_EQ(phones.type_code, OCI_TYPECODE_NAMEDCOLLECTION);
  EXPECT_EQ(phones.mem_position, 40);
  EXPECT_EQ(phones.mem_size, 40);
  EXPECT_EQ(reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(phones.object)->child.type,
            DVCI_TYPE_NUMBER);
  EXPECT_EQ(o->child[3].mem_position, 80);
  EXPECT_EQ(o->mem_size, 88);
}

TEST_F(Types, Collections)
{
  struct Case {
    const char *name;
    int elem_kind;
    ub2 elem_code;
    const char *elem_type;  // named element type, or nullptr
  };
  // NUMBER and VARCHAR2 elements report the same typecodes (2 and 9) as the matching attributes in
  // the scalar table.
  const Case cases[] = {{"NUM_LIST", DVCI_TYPE_NUMBER, 2, nullptr},
                        {"STR_VARRAY", DVCI_TYPE_VARCHAR2, 9, nullptr},
                        {"ADDR_LIST", DVCI_TYPE_OBJECT, 108, "OBJ_ADDRESS"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIType *t = type(c.name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, DVCI_TYPE_COLLECTION);
    EXPECT_EQ(OCITypeCollTypeCode(env, err, t), OCI_TYPECODE_NAMEDCOLLECTION);
    auto *n = collection_node(t);
    EXPECT_EQ(n->mem_size, 40);
    EXPECT_EQ(n->child.type, c.elem_kind);
    if (c.elem_type != nullptr) {
      ASSERT_NE(n->child.object, nullptr);
      EXPECT_STREQ(n->child.object->type_name, c.elem_type);
      // the element type is laid out for instances of its own
      EXPECT_EQ(reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(n->child.object)->mem_size, 30);
    }
    OCITypeElem *e = nullptr;
    ASSERT_EQ(OCITypeCollElem(env, err, t, &e), OCI_SUCCESS);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(OCITypeElemTypeCode(env, err, e), c.elem_code);
  }
  OCIType *obj = type("OBJ_ADDRESS");
  // For a non-collection type, OCITypeCollTypeCode returns 0 rather than an error, while
  // OCITypeCollElem fails with a fixed message.
  EXPECT_EQ(OCITypeCollTypeCode(env, err, obj), 0);
  OCITypeElem *e = nullptr;
  EXPECT_EQ(OCITypeCollElem(env, err, obj, &e), OCI_ERROR);
  EXPECT_STREQ(err->err_message, "OCITypeCollElem tdo type is not collection");
}

TEST_F(Types, XmlTypeIsABuiltInNamedType)
{
  OCIType *doc = type("OBJ_DOC");
  ASSERT_NE(doc, nullptr);
  auto *o = object_node(doc);
  ASSERT_EQ(o->attr_no, 2u);
  const DVCI_CHILD_TYPE &body = o->child[1];
  EXPECT_EQ(body.type, DVCI_TYPE_XMLTYPE);
  EXPECT_EQ(body.type_code, OCI_TYPECODE_OBJECT);
  ASSERT_NE(body.object, nullptr);
  EXPECT_STREQ(body.object->owner_name, "SYS");
  EXPECT_EQ(reinterpret_cast<DVCI_COMPLEX_TYPE_XMLTYPE *>(body.object)->child.type,
            DVCI_TYPE_VARCHAR2);
  // The XMLTYPE attribute is an 8-byte slot at 22, right after a 22-byte first attribute.
  EXPECT_EQ(body.mem_position, 22);
  EXPECT_EQ(body.mem_size, 8);
  // an instance with an empty XMLTYPE attribute is freed like any other
  void *inst = new_instance(doc, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS) << message();

  OCIType *xml = type("XMLTYPE");
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->type, DVCI_TYPE_XMLTYPE);
  void *none = nullptr;
  EXPECT_EQ(OCIObjectNew(env, err, svc, OCI_TYPECODE_OBJECT, xml, nullptr, OCI_DURATION_DEFAULT, 1,
                         &none),
            OCI_ERROR);
  // A standalone XMLTYPE instance is refused, while an XMLTYPE attribute inside an object is
  // accepted.
  EXPECT_STREQ(err->err_message, "OCIObjectNew is not support(type:20, typecode:108)");
}

TEST_F(Types, LookupFailures)
{
  struct Case {
    const char *name;
    sb4 code;
    const char *text;
  };
  // The quoted name is looked up as an ordinary name and is reported as not found. The not-found
  // text shows an empty schema in quotes.
  const Case cases[] = {
      {"NO_SUCH_TYPE", 22303, "-22303: type \"\".\"NO_SUCH_TYPE\" not found"},
      {"OBJ_INTERVAL", 602, "get_ocitype_from_complex_type is error"},
      {"OBJ_SHORT", 602, "complex_type is invalid"},
      // a quote in the name is only a character of a literal
      {"X' OR '1'='1", 22303, "not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sword rc = 0;
    EXPECT_EQ(type(c.name, &rc), nullptr);
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(err->err_code, c.code);
    EXPECT_NE(message().find(c.text), std::string::npos) << message();
  }
  // arguments: no name (6), empty or over-long name (7), no out pointer (11)
  OCIType *t = nullptr;
  // A name of 107 characters is refused as over-long, like an empty name, with argument 7.
  const std::string long_name(107, 'A');
  struct Arg {
    const oratext *name;
    ub4 len;
    OCIType **out;
    unsigned pos;
  } args[] = {{nullptr, 3, &t, 6},
              {reinterpret_cast<const oratext *>("X"), 0, &t, 7},
              {reinterpret_cast<const oratext *>(long_name.data()), 107, &t, 7},
              {reinterpret_cast<const oratext *>("X"), 1, nullptr, 11}};
  for (const Arg &a : args) {
    EXPECT_EQ(OCITypeByName(env, err, svc, nullptr, 0, a.name, a.len, nullptr, 0,
                            OCI_DURATION_SESSION, OCI_TYPEGET_ALL, a.out),
              OCI_ERROR);
    EXPECT_EQ(err->err_code, 21560);
    EXPECT_NE(message().find("argument " + std::to_string(a.pos) + " is null"), std::string::npos)
        << message();
  }
  // A null environment gives OCI_INVALID_HANDLE, with nothing recorded in err.
  EXPECT_EQ(OCITypeByName(nullptr, err, svc, nullptr, 0, reinterpret_cast<const oratext *>("X"),
                          1, nullptr, 0, OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &t),
            OCI_INVALID_HANDLE);
}

TEST_F(Types, CacheKeepsOneDescriptorPerType)
{
  OCIType *a = type("OBJ_ADDRESS");
  // no schema: the server resolves the owner, and the cache key uses it
  const std::string schema = schema_name();
  OCIType *b = type("OBJ_ADDRESS", nullptr, &schema);
  // A lookup without a schema and one with the explicit upper-case schema return the same cached
  // pointer.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, type("OBJ_PERSON"));
  // Two long names that agree in their first 127 characters are still two
  // types.
  const std::string owner = "LONG_OWNER_" + std::string(109, 'X');
  OCIType *one = type("LONGTYPE_ONE", nullptr, &owner);
  OCIType *two = type("LONGTYPE_TWO", nullptr, &owner);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  // The attribute counts show that each descriptor holds its own type's tree.
  EXPECT_EQ(object_node(one)->attr_no, 1u);
  EXPECT_EQ(object_node(two)->attr_no, 2u);
  EXPECT_STREQ(two->type_name, "LONGTYPE_TWO");
}

TEST_F(Types, PinOfAReferenceSharesTheCache)
{
  // Only references describe hands out are pinned: one for another type,
  // renamed to a type nothing has looked up yet.
  OCIDescribe *dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  const std::string described = "OBJ_ADDRESS";
  ASSERT_EQ(OCIDescribeAny(svc, err, const_cast<char *>(described.data()),
                           (ub4)described.size(), OCI_OTYPE_NAME, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << message();
  OCIParam *root = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, err), OCI_SUCCESS);
  OCIRef *made = nullptr;
  ASSERT_EQ(OCIAttrGet(root, OCI_DTYPE_PARAM, &made, nullptr, OCI_ATTR_REF_TDO, err), OCI_SUCCESS);
  ASSERT_NE(made, nullptr);
  OCIRef &ref = *made;
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ref.owner_name)), schema_name());
  // The reference is renamed to a type not yet looked up, so the pin has to create a new
  // descriptor that carries names only.
  strcpy(reinterpret_cast<char *>(ref.type_name), "OBJ_LAYOUT");
  void *pinned = nullptr;
  ASSERT_EQ(OCIObjectPin(env, err, &ref, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION, OCI_LOCK_NONE,
                         &pinned),
            OCI_SUCCESS);
  auto *t = static_cast<OCIType *>(pinned);
  EXPECT_FALSE(t->is_init);  // names only until it is described
  // A later lookup by name returns the same descriptor that the pin created, instead of adding a
  // second one.
  EXPECT_EQ(type("OBJ_LAYOUT"), t);
  void *again = nullptr;
  ASSERT_EQ(OCIObjectPin(env, err, &ref, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION, OCI_LOCK_NONE,
                         &again),
            OCI_SUCCESS);
  // Pinning the same reference again returns the same pointer.
  EXPECT_EQ(again, pinned);
  EXPECT_EQ(OCIObjectPin(env, err, nullptr, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION,
                         OCI_LOCK_NONE, &again),
            OCI_INVALID_HANDLE);
  // A reference the application made itself is not one.
  OCIRef own{};
  memcpy(own.owner_name, ref.owner_name, sizeof own.owner_name);
  strcpy(reinterpret_cast<char *>(own.type_name), "OBJ_LAYOUT");
  // A zeroed reference with copied names was not handed out by describe, so it is refused with
  // 21560.
  EXPECT_EQ(OCIObjectPin(env, err, &own, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION, OCI_LOCK_NONE,
                         &again),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 21560);
  EXPECT_EQ(OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE), OCI_SUCCESS);
}

// Fixture that adds a describe handle and helpers for reading parameter attributes.
class DescribeTypes : public dvtest::ObjectSession {
protected:
  void SetUp() override
  {
    ObjectSession::SetUp();
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
              OCI_SUCCESS);
  }
  OCIParam *root()
  {
    OCIParam *p = nullptr;
    EXPECT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &p, nullptr, OCI_ATTR_PARAM, err), OCI_SUCCESS);
    return p;
  }
  template <class T>
  T attr(void *param, ub4 attr_no)
  {
    // OCIAttrGet writes the attribute's own width, so T must match it: ub1 for PTYPE, ub2 for
    // typecodes, a pointer for parameters and references.
    T v{};
    EXPECT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &v, nullptr, attr_no, err), OCI_SUCCESS)
        << attr_no << ": " << message();
    return v;
  }
  std::string text(void *param, ub4 attr_no)
  {
    OraText *p = nullptr;
    ub4 n = 0;
    EXPECT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &p, &n, attr_no, err), OCI_SUCCESS);
    // The text is built from the returned length, since it may not be NUL-terminated. A null
    // pointer becomes an empty string.
    return p ? std::string(reinterpret_cast<char *>(p), n) : "";
  }
  sword by_name(const std::string &name)
  {
    return OCIDescribeAny(svc, err, const_cast<char *>(name.data()), static_cast<ub4>(name.size()),
                          OCI_OTYPE_NAME, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc);
  }
  OCIDescribe *dsc = nullptr;
};

TEST_F(DescribeTypes, ObjectAndCollectionByName)
{
  // A lower-case name is accepted and is reported back in upper case.
  ASSERT_EQ(by_name("obj_person"), OCI_SUCCESS) << message();
  OCIParam *r = root();
  EXPECT_EQ(attr<ub1>(r, OCI_ATTR_PTYPE), OCI_PTYPE_TYPE);
  EXPECT_EQ(attr<ub2>(r, OCI_ATTR_TYPECODE), OCI_TYPECODE_OBJECT);
  EXPECT_EQ(text(r, OCI_ATTR_NAME), "OBJ_PERSON");
  EXPECT_EQ(text(r, OCI_ATTR_SCHEMA_NAME), schema_name());

  const std::string qualified = schema_name() + ".num_list";
  ASSERT_EQ(by_name(qualified), OCI_SUCCESS) << message();
  r = root();
  EXPECT_EQ(attr<ub2>(r, OCI_ATTR_TYPECODE), OCI_TYPECODE_NAMEDCOLLECTION);
  // NUM_LIST is a named collection whose collection typecode is TABLE.
  EXPECT_EQ(attr<ub2>(r, OCI_ATTR_COLLECTION_TYPECODE), OCI_TYPECODE_TABLE);
  OCIParam *elem = attr<OCIParam *>(r, OCI_ATTR_COLLECTION_ELEMENT);
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(attr<ub1>(elem, OCI_ATTR_PTYPE), OCI_PTYPE_TYPE_COLL);
  EXPECT_EQ(attr<ub2>(elem, OCI_ATTR_TYPECODE), OCI_TYPECODE_NUMBER);

  ASSERT_EQ(by_name("addr_list"), OCI_SUCCESS) << message();
  elem = attr<OCIParam *>(root(), OCI_ATTR_COLLECTION_ELEMENT);
  EXPECT_EQ(attr<ub2>(elem, OCI_ATTR_TYPECODE), OCI_TYPECODE_OBJECT);
  EXPECT_EQ(text(elem, OCI_ATTR_TYPE_NAME), "OBJ_ADDRESS");

  EXPECT_EQ(by_name("no_such_type"), OCI_ERROR);
  EXPECT_EQ(err->err_code, 22303);
}

TEST_F(DescribeTypes, ByReferenceAndByPointer)
{
  ASSERT_EQ(by_name("OBJ_ADDRESS"), OCI_SUCCESS) << message();
  OCIRef *ref = attr<OCIRef *>(root(), OCI_ATTR_REF_TDO);
  ASSERT_NE(ref, nullptr);
  // a reference pinned before anything is cached: filled when described
  void *pinned = nullptr;
  // Each read of OCI_ATTR_REF_TDO yields a distinct reference, so renaming this one leaves ref
  // unchanged.
  OCIRef *other = attr<OCIRef *>(root(), OCI_ATTR_REF_TDO);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, ref);
  strcpy(reinterpret_cast<char *>(other->type_name), "STR_VARRAY");
  ASSERT_EQ(OCIObjectPin(env, err, other, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION,
                         OCI_LOCK_NONE, &pinned),
            OCI_SUCCESS);
  // A descriptor made by pinning starts uninitialized.
  ASSERT_FALSE(static_cast<OCIType *>(pinned)->is_init);
  // Describing by pointer (length 0) fills that descriptor, so is_init turns true and the root
  // reports STR_VARRAY.
  ASSERT_EQ(OCIDescribeAny(svc, err, pinned, 0, OCI_OTYPE_PTR, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << message();
  EXPECT_TRUE(static_cast<OCIType *>(pinned)->is_init);
  EXPECT_EQ(text(root(), OCI_ATTR_NAME), "STR_VARRAY");
  EXPECT_EQ(attr<ub2>(root(), OCI_ATTR_TYPECODE), OCI_TYPECODE_NAMEDCOLLECTION);

  // Describing by the unchanged reference still resolves OBJ_ADDRESS.
  ASSERT_EQ(OCIDescribeAny(svc, err, ref, 0, OCI_OTYPE_REF, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << message();
  EXPECT_EQ(text(root(), OCI_ATTR_NAME), "OBJ_ADDRESS");
  EXPECT_EQ(attr<ub2>(root(), OCI_ATTR_TYPECODE), OCI_TYPECODE_OBJECT);
}

}  // namespace
