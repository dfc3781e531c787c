// What the object, collection and type calls do with arguments of the
// wrong kind (another handle, an OCIString, a type descriptor, a foreign
// block, a freed instance, a type reference the library did not make, a
// string element that is not a live OCIString): each is refused with an
// OCI error and its memory is not read (the ASan build would report any
// read).  Also the VARRAY bound kept from the type and the trim count
// checks.
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "object_support.h"
#include "base/oci_utils.h"

namespace {

using dvtest::object_node;
using dvtest::slot;

class ObjectArguments : public dvtest::ObjectSession {
protected:
  void TearDown() override
  {
    for (void *p : made)
      EXPECT_EQ(OCIObjectFree(env, err, p, OCI_DEFAULT), OCI_SUCCESS) << message();
    made.clear();
    for (OCIString *s : strings)
      string_free_memory(env, err, s);
    strings.clear();
    free(block);
    ObjectSession::TearDown();
  }
  void *keep(void *p)
  {
    made.push_back(p);
    return p;
  }
  OCIColl *coll(const char *type_name)
  {
    OCIType *t = type(type_name);
    return t ? static_cast<OCIColl *>(keep(new_instance(t, OCI_TYPECODE_VARRAY))) : nullptr;
  }
  OCIString *text(const char *s)
  {
    strings.push_back(str(s));
    return strings.back();
  }
  // Reports the error record and clears it.
  std::string take_error()
  {
    std::string out = std::to_string(err->err_code) + " " + message();
    err->err_code = 0;
    err->err_message[0] = '\0';
    return out;
  }

  std::vector<void *> made;
  std::vector<OCIString *> strings;
  void *block = nullptr;
};

struct Impostor {
  const char *name;
  void *p;
};

// Every collection call refuses every impostor with 21560 naming the
// collection argument; nothing of the impostor is read or written.
TEST_F(ObjectArguments, CollectionCallsRefuseWhatIsNotACollection)
{
  OCIColl *list = coll("NUM_LIST");
  ASSERT_NE(list, nullptr);
  OCIType *tdo = type("NUM_LIST");
  void *freed = new_instance(tdo, OCI_TYPECODE_TABLE);
  ASSERT_EQ(OCIObjectFree(env, err, freed, OCI_DEFAULT), OCI_SUCCESS);
  block = malloc(64);
  memset(block, 0xA5, 64);
  const Impostor impostors[] = {
      {"string", text("not a collection")},
      {"error_handle", err},
      {"type_descriptor", tdo},
      {"foreign_64_bytes", block},
      {"freed_collection", freed},
  };
  OCINumber n;
  int one = 1;
  ASSERT_EQ(OCINumberFromInt(err, &one, sizeof one, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
  sb4 size = -7;
  boolean exists = 1;
  void *elem = nullptr, *ind = nullptr;
  for (const Impostor &imp : impostors) {
    SCOPED_TRACE(imp.name);
    auto *c = static_cast<OCIColl *>(imp.p);
    struct Call {
      const char *name;
      std::function<sword()> run;
      unsigned position;
    } calls[] = {
        {"size", [&] { return OCICollSize(env, err, c, &size); }, 3},
        {"table_size", [&] { return OCITableSize(env, err, c, &size); }, 3},
        {"append", [&] { return OCICollAppend(env, err, &n, nullptr, c); }, 3},
        {"get", [&] { return OCICollGetElem(env, err, c, 0, &exists, &elem, &ind); }, 3},
        {"trim", [&] { return OCICollTrim(env, err, 1, c); }, 4},
        {"assign_elem", [&] { return OCICollAssignElem(env, err, 0, &n, nullptr, c); }, 6},
        {"assign_from", [&] { return OCICollAssign(env, err, c, list); }, 3},
        {"assign_to", [&] { return OCICollAssign(env, err, list, c); }, 4},
    };
    for (const Call &k : calls) {
      SCOPED_TRACE(k.name);
      EXPECT_EQ(k.run(), OCI_ERROR);
      EXPECT_EQ(take_error(), "21560 " + std::string(dvci_oci_prefix()) + "-21560: argument " +
                                  std::to_string(k.position) +
                                  " is null, invalid, or out of range\n");
    }
    EXPECT_EQ(OCICollMax(env, c), 0);
    EXPECT_EQ(size, -7);
  }
  unsigned char untouched[64];
  memset(untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(memcmp(block, untouched, sizeof untouched), 0);
  sb4 n_list = -1;
  ASSERT_EQ(OCICollSize(env, err, list, &n_list), OCI_SUCCESS);
  EXPECT_EQ(n_list, 0);
}

// OCIObjectFree takes only live instances: a second free of the same
// instance, a collection attribute inside an object, another handle, a
// string or a foreign block give 21710 and free nothing.
TEST_F(ObjectArguments, ObjectFreeTakesOnlyLiveInstances)
{
  OCIType *person = type("OBJ_PERSON");
  ASSERT_NE(person, nullptr);
  void *p = keep(new_instance(person, OCI_TYPECODE_OBJECT));
  void *twice = new_instance(type("OBJ_ADDRESS"), OCI_TYPECODE_OBJECT);
  ASSERT_EQ(OCIObjectFree(env, err, twice, OCI_DEFAULT), OCI_SUCCESS);
  block = calloc(1, 64);
  const DVCI_CHILD_TYPE &phones = object_node(person)->child[2];
  ASSERT_EQ(phones.type, DVCI_TYPE_COLLECTION);
  const Impostor impostors[] = {
      {"freed_twice", twice},
      {"inline_collection", slot(p, phones)},
      {"error_handle", err},
      {"type_descriptor", person},
      {"string", text("x")},
      {"foreign_64_bytes", block},
  };
  const std::string want = "21710 " + std::string(dvci_oci_prefix()) +
                           "-21710: argument is expecting a valid memory address of an object";
  for (const Impostor &imp : impostors) {
    SCOPED_TRACE(imp.name);
    EXPECT_EQ(OCIObjectFree(env, err, imp.p, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(take_error(), want);
  }
  // The collection attribute is a live collection all the same.
  auto *inline_coll = reinterpret_cast<OCIColl *>(slot(p, phones));
  OCINumber n;
  int v = 42;
  ASSERT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
  ASSERT_EQ(OCICollAppend(env, err, &n, nullptr, inline_coll), OCI_SUCCESS) << message();
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, inline_coll, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 1);
}

// An object collection takes only instances of its element type.
TEST_F(ObjectArguments, ObjectCollectionTakesItsElementTypeOnly)
{
  OCIColl *addrs = coll("ADDR_LIST");
  ASSERT_NE(addrs, nullptr);
  void *person = keep(new_instance(type("OBJ_PERSON"), OCI_TYPECODE_OBJECT));
  void *addr = keep(new_instance(type("OBJ_ADDRESS"), OCI_TYPECODE_OBJECT));
  block = calloc(1, 64);
  for (void *wrong : {person, block, static_cast<void *>(err)}) {
    EXPECT_EQ(OCICollAppend(env, err, wrong, nullptr, addrs), OCI_ERROR);
    EXPECT_EQ(err->err_code, 21560);
  }
  ASSERT_EQ(OCICollAppend(env, err, addr, nullptr, addrs), OCI_SUCCESS) << message();
  EXPECT_EQ(OCICollAssignElem(env, err, 0, person, nullptr, addrs), OCI_ERROR);
  EXPECT_EQ(err->err_code, 21560);
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, addrs, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 1);
}

// The type calls take only type descriptors.
TEST_F(ObjectArguments, TypeCallsRefuseWhatIsNotAType)
{
  OCIType *t = type("OBJ_ADDRESS");
  ASSERT_NE(t, nullptr);
  void *inst = keep(new_instance(t, OCI_TYPECODE_OBJECT));
  block = calloc(1, 64);
  const Impostor impostors[] = {
      {"error_handle", err}, {"instance", inst}, {"foreign_64_bytes", block}, {"string", text("t")}};
  for (const Impostor &imp : impostors) {
    SCOPED_TRACE(imp.name);
    auto *tdo = static_cast<OCIType *>(imp.p);
    ub4 len = 77;
    EXPECT_EQ(OCITypeName(env, err, tdo, &len), nullptr);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(take_error().substr(0, 6), "21560 ");
    EXPECT_EQ(OCITypeSchema(env, err, tdo, &len), nullptr);
    EXPECT_EQ(OCITypeTypeCode(env, err, tdo), 0);
    EXPECT_EQ(OCITypeCollTypeCode(env, err, tdo), 0);
    OCITypeElem *e = nullptr;
    EXPECT_EQ(OCITypeCollElem(env, err, tdo, &e), OCI_ERROR);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(OCITypeElemTypeCode(env, err, reinterpret_cast<OCITypeElem *>(imp.p)), 0);
    void *made_here = nullptr;
    EXPECT_EQ(OCIObjectNew(env, err, svc, OCI_TYPECODE_OBJECT, tdo, nullptr, OCI_DURATION_DEFAULT,
                           1, &made_here),
              OCI_ERROR);
    EXPECT_EQ(made_here, nullptr);
    EXPECT_EQ(take_error().substr(0, 6), "21560 ");
  }
  ub4 len = 0;
  const oratext *name = OCITypeName(env, err, t, &len);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(name), len), "OBJ_ADDRESS");
}

// The last `n` bytes before a page that is not mapped: a read past them
// faults on any build.
struct EdgeOfMapping {
  explicit EdgeOfMapping(size_t n)
  {
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *m = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
      return;
    base = static_cast<char *>(m);
    munmap(base + page, page);
    memset(base, 'r', page);
    p = base + page - n;
  }
  ~EdgeOfMapping()
  {
    if (base != nullptr)
      munmap(base, page);
  }
  size_t page = 0;
  char *base = nullptr;
  void *p = nullptr;
};

// OCIObjectPin and OCIDescribeAny (by reference) take only the type
// references describe hands out: a 16-byte block, an OCIString, a freed
// collection, the last 8 bytes before an unmapped page, a type
// descriptor, a collection instance and 248 bytes of 'N' are refused with
// 21560 naming the reference argument, unread and with nothing pinned.
TEST_F(ObjectArguments, PinTakesOnlyTypeReferences)
{
  OCIType *list_type = type("NUM_LIST");
  ASSERT_NE(list_type, nullptr);
  OCIColl *list = coll("NUM_LIST");
  void *freed = new_instance(list_type, OCI_TYPECODE_TABLE);
  ASSERT_EQ(OCIObjectFree(env, err, freed, OCI_DEFAULT), OCI_SUCCESS);
  block = calloc(1, 16);
  std::vector<char> nnn(248, 'N');
  EdgeOfMapping edge(8);
  ASSERT_NE(edge.p, nullptr);
  const Impostor impostors[] = {
      {"block_16_bytes", block},
      {"string", text("OBJ_ADDRESS")},
      {"freed_collection", freed},
      {"edge_of_mapping", edge.p},
      {"type_descriptor", list_type},
      {"collection_instance", list},
      {"248_N", nnn.data()},
  };
  OCIDescribe *dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  const std::string want = "21560 " + std::string(dvci_oci_prefix()) +
                           "-21560: argument 3 is null, invalid, or out of range\n";
  for (const Impostor &imp : impostors) {
    SCOPED_TRACE(imp.name);
    void *pinned = &nnn;
    EXPECT_EQ(OCIObjectPin(env, err, static_cast<OCIRef *>(imp.p), nullptr, OCI_PIN_ANY,
                           OCI_DURATION_SESSION, OCI_LOCK_NONE, &pinned),
              OCI_ERROR);
    EXPECT_EQ(take_error(), want);
    EXPECT_EQ(pinned, static_cast<void *>(&nnn));
    EXPECT_EQ(OCIDescribeAny(svc, err, imp.p, 0, OCI_OTYPE_REF, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc),
              OCI_ERROR);
    EXPECT_EQ(take_error(), want);
  }
  EXPECT_EQ(std::string(nnn.begin(), nnn.end()), std::string(248, 'N'));

  // A reference describe made pins the type it names.
  const std::string name = "OBJ_ADDRESS";
  ASSERT_EQ(OCIDescribeAny(svc, err, const_cast<char *>(name.data()), (ub4)name.size(),
                           OCI_OTYPE_NAME, OCI_DEFAULT, OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << message();
  OCIParam *root = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, err), OCI_SUCCESS);
  OCIRef *ref = nullptr;
  ASSERT_EQ(OCIAttrGet(root, OCI_DTYPE_PARAM, &ref, nullptr, OCI_ATTR_REF_TDO, err), OCI_SUCCESS);
  void *pinned = nullptr;
  ASSERT_EQ(OCIObjectPin(env, err, ref, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION, OCI_LOCK_NONE,
                         &pinned),
            OCI_SUCCESS)
      << message();
  EXPECT_EQ(pinned, type("OBJ_ADDRESS"));
  EXPECT_EQ(OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE), OCI_SUCCESS);
}

// A string collection takes as element only an OCIString the library made
// and has not freed: a freed one, a 16-byte block laid out like a string
// whose buffer leads nowhere, an OCIRaw, the last 8 bytes before an
// unmapped page, a type descriptor, another handle and 248 bytes of 'N'
// are refused (21560 naming the element argument) without being read, and
// the collection keeps what it held.
TEST_F(ObjectArguments, StringCollectionTakesOnlyLiveStrings)
{
  OCIColl *v = coll("STR_VARRAY");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(OCICollAppend(env, err, text("kept"), nullptr, v), OCI_SUCCESS) << message();
  OCIString *freed = str("gone");
  ASSERT_NE(freed, nullptr);
  ASSERT_EQ(string_free_memory(env, err, freed), OCI_SUCCESS);
  struct Forged {
    ub4 data_length, size;
    void *ptr;
  };
  block = calloc(1, sizeof(Forged));
  *static_cast<Forged *>(block) = Forged{64, 65, reinterpret_cast<void *>(16)};
  OCIRaw *raw = nullptr;
  const ub1 bytes[] = {1, 2, 3};
  ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, sizeof bytes, &raw), OCI_SUCCESS);
  std::vector<char> nnn(248, 'N');
  EdgeOfMapping edge(8);
  ASSERT_NE(edge.p, nullptr);
  const Impostor impostors[] = {
      {"freed_string", freed},
      {"forged_string", block},
      {"raw", raw},
      {"edge_of_mapping", edge.p},
      {"type_descriptor", type("STR_VARRAY")},
      {"error_handle", err},
      {"248_N", nnn.data()},
  };
  const auto want = [](unsigned pos) {
    return "21560 " + std::string(dvci_oci_prefix()) + "-21560: argument " + std::to_string(pos) +
           " is null, invalid, or out of range\n";
  };
  for (const Impostor &imp : impostors) {
    SCOPED_TRACE(imp.name);
    EXPECT_EQ(OCICollAppend(env, err, imp.p, nullptr, v), OCI_ERROR);
    EXPECT_EQ(take_error(), want(3));
    EXPECT_EQ(OCICollAssignElem(env, err, 0, imp.p, nullptr, v), OCI_ERROR);
    EXPECT_EQ(take_error(), want(4));
  }
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, v, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 1);
  boolean exists = 0;
  void *elem = nullptr, *ind = nullptr;
  ASSERT_EQ(OCICollGetElem(env, err, v, 0, &exists, &elem, &ind), OCI_SUCCESS);
  ASSERT_TRUE(exists);
  OCIString *kept = nullptr;
  memcpy(&kept, elem, sizeof kept);  // slots are not aligned
  EXPECT_EQ(text_of(kept), "kept");
  EXPECT_EQ(static_cast<Forged *>(block)->ptr, reinterpret_cast<void *>(16));
  // A null element needs no value at all.
  OCIInd null_ind = OCI_IND_NULL;
  EXPECT_EQ(OCICollAssignElem(env, err, 0, block, &null_ind, v), OCI_SUCCESS) << message();
  EXPECT_EQ(raw_free_memory(env, err, raw), OCI_SUCCESS);
}

// A VARRAY keeps the bound of its type: OCICollMax reports it and an
// append past it is refused; a nested table has no bound.
TEST_F(ObjectArguments, VarrayKeepsItsBound)
{
  OCIColl *v = coll("STR_VARRAY");
  OCIColl *table = coll("NUM_LIST");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(OCICollMax(env, v), 10);
  EXPECT_EQ(OCICollMax(env, table), 0);
  OCIString *s = text("element");
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(OCICollAppend(env, err, s, nullptr, v), OCI_SUCCESS) << i << message();
  EXPECT_EQ(OCICollAppend(env, err, s, nullptr, v), OCI_ERROR);
  EXPECT_EQ(take_error(),
            "22909 " + std::string(dvci_oci_prefix()) + "-22909: exceeded maximum VARRAY limit");
  OCIInd null_ind = OCI_IND_NULL;
  EXPECT_EQ(OCICollAppend(env, err, nullptr, &null_ind, v), OCI_ERROR);
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, v, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 10);
  // room again after a trim; a copy of a full VARRAY into another fits
  ASSERT_EQ(OCICollTrim(env, err, 1, v), OCI_SUCCESS);
  EXPECT_EQ(OCICollAppend(env, err, s, nullptr, v), OCI_SUCCESS);
  OCIColl *copy = coll("STR_VARRAY");
  ASSERT_EQ(OCICollAssign(env, err, v, copy), OCI_SUCCESS) << message();
  ASSERT_EQ(OCICollSize(env, err, copy, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(OCICollMax(env, copy), 10);
}

// An assignment brings no more elements into a VARRAY than its bound.
TEST_F(ObjectArguments, AssignmentRespectsTheTargetBound)
{
  OCIColl *ten = coll("STR_VARRAY");
  OCIColl *three = coll("STR_VARRAY3");
  ASSERT_NE(ten, nullptr);
  ASSERT_NE(three, nullptr);
  OCIString *s = text("v");
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(OCICollAppend(env, err, s, nullptr, ten), OCI_SUCCESS) << message();
  ASSERT_EQ(OCICollAppend(env, err, s, nullptr, three), OCI_SUCCESS);
  EXPECT_EQ(OCICollAssign(env, err, ten, three), OCI_ERROR);
  EXPECT_EQ(take_error(), "602 The upper bound of the lhs collection is less than the current "
                          "number of elements in the rhs collection");
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, three, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 1);  // unchanged
  ASSERT_EQ(OCICollTrim(env, err, 1, ten), OCI_SUCCESS);
  ASSERT_EQ(OCICollAssign(env, err, ten, three), OCI_SUCCESS) << message();
  ASSERT_EQ(OCICollSize(env, err, three, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 3);
  // the other way round there is room
  ASSERT_EQ(OCICollAssign(env, err, three, ten), OCI_SUCCESS) << message();
}

// OCICollTrim refuses a negative count (argument 3) and a count above the
// size (22167), removing nothing.
TEST_F(ObjectArguments, TrimCountsOutsideTheCollectionAreRefused)
{
  OCIColl *c = coll("NUM_LIST");
  ASSERT_NE(c, nullptr);
  OCINumber n;
  int v = 5;
  ASSERT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(OCICollAppend(env, err, &n, nullptr, c), OCI_SUCCESS);
  EXPECT_EQ(OCICollTrim(env, err, -1, c), OCI_ERROR);
  EXPECT_EQ(take_error(), "21560 " + std::string(dvci_oci_prefix()) +
                              "-21560: argument 3 is null, invalid, or out of range\n");
  EXPECT_EQ(OCICollTrim(env, err, INT32_MIN, c), OCI_ERROR);
  EXPECT_EQ(err->err_code, 21560);
  EXPECT_EQ(OCICollTrim(env, err, 4, c), OCI_ERROR);
  EXPECT_EQ(err->err_code, 22167);
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, c, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 3);
  ASSERT_EQ(OCICollTrim(env, err, 0, c), OCI_SUCCESS);
  ASSERT_EQ(OCICollTrim(env, err, 3, c), OCI_SUCCESS);
  ASSERT_EQ(OCICollSize(env, err, c, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 0);
}

}  // namespace
