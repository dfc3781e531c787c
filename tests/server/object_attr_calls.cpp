// The object calls drivers use on instances of types looked up on the
// test server (both protocol roads): attributes set and read by name with
// their indicators (OCIObjectSetAttr, OCIObjectGetAttr, OCIObjectGetInd),
// a deep copy (OCIObjectCopy), the type reference of an instance and the
// unpin of what was pinned, and what each refuses.
#include <stdlib.h>

#include <functional>
#include <string>

#include "execute_support.h"
#include "object_support.h"
#include "objects/oci_describe.h"

namespace {

using dvtest::load;
using exec_test::Road;

// Fixture run once per protocol road; env, err, svc and the helpers type, new_instance, str,
// text_of and message come from dvtest::ObjectSession.
class ObjectAttrCalls : public dvtest::ObjectSession, public ::testing::WithParamInterface<Road>
{
protected:
  void SetUp() override
  {
    // The road is chosen through the environment variable only around ObjectSession::SetUp,
    // because the session's connection reads it while being set up.
    if (GetParam() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    ObjectSession::SetUp();
    // Cleared straight after, so the setting cannot carry over into later set-ups.
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    // When set-up produced no service context there is no connection to check, so the road check
    // is skipped.
    if (svc != nullptr) {
      // Confirms the connection really took the requested road, 1 for PrepareExecute and 0 for
      // Plain, so each instantiation tests what its name says.
      EXPECT_EQ(get_use_prepare_execute(svc->mysql), GetParam() == Road::PrepareExecute ? 1 : 0);
    }
  }

  // Sets one attribute by a single name, with no null structure, no type descriptor and no index
  // array, so the name alone picks the attribute; the raw status is returned for the caller to
  // compare.
  sword set(void *inst, const char *name, OCIInd status, const void *value)
  {
    const oratext *names[] = {reinterpret_cast<const oratext *>(name)};
    const ub4 lengths[] = {static_cast<ub4>(strlen(name))};
    // Path count 1 and index count 0 match the one-element arrays above.
    return OCIObjectSetAttr(env, err, inst, nullptr, nullptr, names, lengths, 1, nullptr, 0, status,
                            nullptr, value);
  }

  // The attribute's indicator and value address; rc to *rcp when given.
  void *get(void *inst, const char *name, OCIInd *ind, OCIType **attr_tdo = nullptr,
            sword *rcp = nullptr, void *null_struct = nullptr)
  {
    const oratext *names[] = {reinterpret_cast<const oratext *>(name)};
    const ub4 lengths[] = {static_cast<ub4>(strlen(name))};
    // attr_null receives the attribute's own null structure, which no test reads.
    void *value = nullptr, *attr_null = nullptr;
    sword rc = OCIObjectGetAttr(env, err, inst, null_struct, nullptr, names, lengths, 1, nullptr, 0,
                                ind, &attr_null, &value, attr_tdo);
    // With rcp given, the caller judges the status itself; otherwise any failure is recorded with
    // the attribute name and the error text.
    if (rcp != nullptr)
      *rcp = rc;
    else
      EXPECT_EQ(rc, OCI_SUCCESS) << name << ": " << message();
    // The attribute's value address: for strings, raws and timestamps it holds a pointer, which
    // callers read with load.
    return value;
  }

  // Converts a signed int to an OCINumber for setting or appending; a failed conversion is
  // recorded as a test failure.
  OCINumber number(int v)
  {
    OCINumber n;
    EXPECT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
    return n;
  }

  // Reads the OCINumber at n back as a signed int; used on value addresses returned by get.
  int int_of(const void *n)
  {
    int v = 0;
    EXPECT_EQ(OCINumberToInt(err, static_cast<const OCINumber *>(n), sizeof v, OCI_NUMBER_SIGNED,
                             &v),
              OCI_SUCCESS);
    return v;
  }
};

// What a driver does to fill an instance and read it back: every kind of
// scalar attribute set by name, then read by name (in any letter case),
// with its indicator in the instance's null structure.
TEST_P(ObjectAttrCalls, SetThenGetEveryScalarKind)
{
  OCIType *t = type("OBJ_SCALARS");
  ASSERT_NE(t, nullptr);
  void *inst = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);

  // One value per scalar kind: number, string, date, raw, binary float, binary double and
  // timestamp.
  const OCINumber n = number(42);
  OCIString *v = str("text");
  OCIDate d{};
  d.OCIDateYYYY = 2024;
  d.OCIDateMM = 2;
  d.OCIDateDD = 29;
  OCIRaw *r = nullptr;
  const ub1 bytes[] = {1, 2, 3};
  ASSERT_EQ(OCIRawAssignBytes(env, err, bytes, 3, &r), OCI_SUCCESS);
  const float bf = 1.5f;
  const double bd = 2.25;
  OCIDateTime *ts = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0,
                               nullptr),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(env, err, ts, 2024, 2, 29, 13, 14, 15, 0, nullptr, 0),
            OCI_SUCCESS);

  // Number, date, float and double are passed by address; string, raw and timestamp are passed as
  // the handle pointer itself.
  ASSERT_EQ(set(inst, "N", OCI_IND_NOTNULL, &n), OCI_SUCCESS) << message();
  ASSERT_EQ(set(inst, "V", OCI_IND_NOTNULL, v), OCI_SUCCESS) << message();
  ASSERT_EQ(set(inst, "D", OCI_IND_NOTNULL, &d), OCI_SUCCESS) << message();
  ASSERT_EQ(set(inst, "R", OCI_IND_NOTNULL, r), OCI_SUCCESS) << message();
  ASSERT_EQ(set(inst, "BF", OCI_IND_NOTNULL, &bf), OCI_SUCCESS) << message();
  // Lower-case "bd" is accepted, and is read back as "BD" below, so lookup ignores letter case.
  ASSERT_EQ(set(inst, "bd", OCI_IND_NOTNULL, &bd), OCI_SUCCESS) << message();
  ASSERT_EQ(set(inst, "TS", OCI_IND_NOTNULL, ts), OCI_SUCCESS) << message();
  // A NULL indicator needs no value.
  ASSERT_EQ(set(inst, "C", OCI_IND_NULL, nullptr), OCI_SUCCESS) << message();
  // The values were copied: the caller's own go as the caller likes.
  ASSERT_EQ(OCIStringResize(env, err, 0, &v), OCI_SUCCESS);
  // The caller's string, raw and timestamp are emptied or freed before any read, so the reads
  // below only pass if the instance kept copies.
  ASSERT_EQ(OCIRawResize(env, err, 0, &r), OCI_SUCCESS);
  ASSERT_EQ(OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);

  void *null_struct = nullptr;
  // The instance's null structure is reached only through OCIObjectGetInd.
  ASSERT_EQ(OCIObjectGetInd(env, err, inst, &null_struct), OCI_SUCCESS) << message();
  ASSERT_NE(null_struct, nullptr);
  // Attribute i's indicator sits at inds[i + 1], as the loop below checks.
  const auto *inds = static_cast<const OCIInd *>(null_struct);
  auto *o = dvtest::object_node(t);

  // 7 is neither indicator value, so a call that left ind untouched would be caught.
  OCIInd ind = 7;
  EXPECT_EQ(int_of(get(inst, "n", &ind)), 42);
  EXPECT_EQ(ind, OCI_IND_NOTNULL);
  EXPECT_EQ(text_of(load<OCIString *>(get(inst, "V", &ind))), "text");
  const auto *date = static_cast<const OCIDate *>(get(inst, "D", &ind));
  EXPECT_EQ(date->OCIDateYYYY, 2024);
  EXPECT_EQ(date->OCIDateDD, 29);
  OCIRaw *raw = load<OCIRaw *>(get(inst, "R", &ind));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(OCIRawSize(env, raw), 3u);
  EXPECT_EQ(memcmp(OCIRawPtr(env, raw), bytes, 3), 0);
  EXPECT_EQ(load<float>(get(inst, "BF", &ind)), 1.5f);
  EXPECT_EQ(load<double>(get(inst, "BD", &ind)), 2.25);
  // The timestamp read is the instance's own descriptor, since the caller's was freed above.
  OCIDateTime *got_ts = load<OCIDateTime *>(get(inst, "TS", &ind));
  sb2 y = 0;
  ub1 mo = 0, dd = 0;
  ASSERT_EQ(OCIDateTimeGetDate(env, err, got_ts, &y, &mo, &dd), OCI_SUCCESS) << message();
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(dd, 29);
  // Set NULL; and never set (fresh instances are all present).
  get(inst, "C", &ind);
  EXPECT_EQ(ind, OCI_IND_NULL);
  // Every attribute reads NOTNULL except C, including any never set, so a fresh instance starts
  // with all attributes present.
  for (unsigned i = 0; i < o->attr_no; ++i)
    EXPECT_EQ(inds[i + 1], strcmp(o->child[i].name, "C") == 0 ? OCI_IND_NULL : OCI_IND_NOTNULL)
        << o->child[i].name;

  // A value replaced and a value set NULL release what they held (the
  // sanitizer build sees any leak).
  OCIString *other = str("other");
  // Replacing V must release the earlier copy; the sanitizer build would report a leak otherwise.
  ASSERT_EQ(set(inst, "V", OCI_IND_NOTNULL, other), OCI_SUCCESS) << message();
  EXPECT_EQ(text_of(load<OCIString *>(get(inst, "V", &ind))), "other");
  ASSERT_EQ(set(inst, "R", OCI_IND_NULL, nullptr), OCI_SUCCESS) << message();
  // An attribute set NULL keeps a null pointer in its slot, and its indicator turns NULL.
  EXPECT_EQ(load<OCIRaw *>(get(inst, "R", &ind)), nullptr);
  EXPECT_EQ(ind, OCI_IND_NULL);
  // The caller's value released, the attribute still holds its copy.
  OCIStringResize(env, err, 0, &other);
  EXPECT_EQ(text_of(load<OCIString *>(get(inst, "V", &ind))), "other");
  // Freeing the instance releases the copies it holds.
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS) << message();
}

// A copy owns copies of the source's values and its indicators; the
// target's old values are released.
TEST_P(ObjectAttrCalls, CopyIsDeepAndReplacesTheTarget)
{
  OCIType *t = type("OBJ_LAYOUT");
  ASSERT_NE(t, nullptr);
  // Two instances of one type: src gets A = 7, B = "source" and E NULL; dst gets only B = "old
  // target", which the copy must release.
  void *src = new_instance(t, OCI_TYPECODE_OBJECT);
  void *dst = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_TRUE(src != nullptr && dst != nullptr);
  const OCINumber a = number(7);
  OCIString *b = str("source");
  OCIString *old = str("old target");
  ASSERT_EQ(set(src, "A", OCI_IND_NOTNULL, &a), OCI_SUCCESS) << message();
  ASSERT_EQ(set(src, "B", OCI_IND_NOTNULL, b), OCI_SUCCESS) << message();
  ASSERT_EQ(set(src, "E", OCI_IND_NULL, nullptr), OCI_SUCCESS) << message();
  ASSERT_EQ(set(dst, "B", OCI_IND_NOTNULL, old), OCI_SUCCESS) << message();

  // Copy with an explicit type descriptor and session duration.
  ASSERT_EQ(OCIObjectCopy(env, err, svc, src, nullptr, dst, nullptr, t, OCI_DURATION_SESSION,
                          OCI_DEFAULT),
            OCI_SUCCESS)
      << message();
  OCIInd ind = 0;
  EXPECT_EQ(int_of(get(dst, "A", &ind)), 7);
  OCIString *copied = load<OCIString *>(get(dst, "B", &ind));
  EXPECT_EQ(text_of(copied), "source");
  // Same text but a different OCIString, so the string was copied, not shared.
  EXPECT_NE(copied, load<OCIString *>(get(src, "B", &ind)));
  get(dst, "E", &ind);
  EXPECT_EQ(ind, OCI_IND_NULL);

  // The source freed, the copy still reads.
  EXPECT_EQ(OCIObjectFree(env, err, src, OCI_DEFAULT), OCI_SUCCESS) << message();
  EXPECT_EQ(text_of(load<OCIString *>(get(dst, "B", &ind))), "source");
  // A copy onto itself changes nothing.
  ASSERT_EQ(OCIObjectCopy(env, err, svc, dst, nullptr, dst, nullptr, nullptr, OCI_DURATION_SESSION,
                          OCI_DEFAULT),
            OCI_SUCCESS)
      << message();
  EXPECT_EQ(text_of(load<OCIString *>(get(dst, "B", &ind))), "source");
  EXPECT_EQ(OCIObjectFree(env, err, dst, OCI_DEFAULT), OCI_SUCCESS) << message();
  // b and old were copied into instances, so the caller still owns these and empties them.
  OCIStringResize(env, err, 0, &b);
  OCIStringResize(env, err, 0, &old);
}

// Nested object and collection attributes are read by address (the
// collection is usable with the collection calls) but not set or copied;
// the type reference of an instance names its type; unpin accepts what
// pin hands out.
TEST_P(ObjectAttrCalls, NestedAttributesTypeRefAndUnpin)
{
  OCIType *person = type("OBJ_PERSON");
  OCIType *list = type("NUM_LIST");
  ASSERT_TRUE(person != nullptr && list != nullptr);
  void *inst = new_instance(person, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);

  OCIInd ind = 7;
  OCIType *attr_tdo = nullptr;
  // For a collection attribute, get hands back the address of the collection inside the instance,
  // and attr_tdo the element type, which must be the NUM_LIST descriptor.
  auto *phones = static_cast<OCIColl *>(get(inst, "PHONES", &ind, &attr_tdo));
  EXPECT_EQ(attr_tdo, list);
  EXPECT_EQ(ind, OCI_IND_NOTNULL);
  const OCINumber one = number(1);
  // Appending through that address changes the instance's own collection, which then holds one
  // element.
  ASSERT_EQ(OCICollAppend(env, err, &one, nullptr, phones), OCI_SUCCESS) << message();
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, phones, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 1);
  // A nested object attribute likewise reads as a non-null address.
  EXPECT_NE(get(inst, "HOME", &ind), nullptr);

  const OCINumber n = number(1);
  // Setting a collection attribute by value is refused with 602, and the message names the
  // attribute.
  EXPECT_EQ(set(inst, "PHONES", OCI_IND_NOTNULL, &n), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_NE(message().find("\"PHONES\" is a nested object, collection"), std::string::npos)
      << message();
  void *other = new_instance(person, OCI_TYPECODE_OBJECT);
  // A copy of an instance that has nested attributes is refused with the same number.
  EXPECT_EQ(OCIObjectCopy(env, err, svc, inst, nullptr, other, nullptr, person,
                          OCI_DURATION_SESSION, OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);

  // A type reference handed out by describe, pointed at the instance's
  // type, pins that type.
  OCIDescribe *dsc = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr),
            OCI_SUCCESS);
  // Describes a different type, OBJ_ADDRESS, so the REF obtained first points somewhere other than
  // the instance's type.
  const char name[] = "OBJ_ADDRESS";
  ASSERT_EQ(OCIDescribeAny(svc, err, const_cast<char *>(name), sizeof name - 1, OCI_OTYPE_NAME, 0,
                           OCI_PTYPE_TYPE, dsc),
            OCI_SUCCESS)
      << message();
  OCIParam *param = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &param, nullptr, OCI_ATTR_PARAM, err), OCI_SUCCESS);
  OCIRef *ref = nullptr;
  ASSERT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &ref, nullptr, OCI_ATTR_REF_TDO, err), OCI_SUCCESS)
      << message();
  // OCIObjectGetTypeRef overwrites the describe-made REF to point at the instance's own type.
  ASSERT_EQ(OCIObjectGetTypeRef(env, err, inst, ref), OCI_SUCCESS) << message();
  void *pinned = nullptr;
  ASSERT_EQ(OCIObjectPin(env, err, ref, nullptr, OCI_PIN_ANY, OCI_DURATION_SESSION, OCI_LOCK_NONE,
                         &pinned),
            OCI_SUCCESS)
      << message();
  // Pinning that REF yields the same OCIType pointer that type returned for OBJ_PERSON, not
  // OBJ_ADDRESS.
  EXPECT_EQ(pinned, person);
  EXPECT_EQ(OCIObjectUnpin(env, err, pinned), OCI_SUCCESS) << message();
  // Unpin also accepts an instance, not only a pinned type.
  EXPECT_EQ(OCIObjectUnpin(env, err, inst), OCI_SUCCESS) << message();
  EXPECT_EQ(OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE), OCI_SUCCESS);

  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS) << message();
  EXPECT_EQ(OCIObjectFree(env, err, other, OCI_DEFAULT), OCI_SUCCESS) << message();
}

// What the calls refuse, with status and error number; nothing refused is
// changed.
TEST_P(ObjectAttrCalls, Refusals)
{
  OCIType *t = type("OBJ_LAYOUT");
  OCIType *person = type("OBJ_PERSON");
  OCIType *list = type("NUM_LIST");
  ASSERT_TRUE(t != nullptr && person != nullptr && list != nullptr);
  void *inst = new_instance(t, OCI_TYPECODE_OBJECT);
  void *coll = new_instance(list, OCI_TYPECODE_TABLE);
  // freed keeps the address of an instance already freed, so the cases below can check that calls
  // on it are refused.
  void *freed = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_EQ(OCIObjectFree(env, err, freed, OCI_DEFAULT), OCI_SUCCESS);
  const OCINumber n = number(3);
  // A = 3 is checked again after all cases to show that no refused call changed it.
  ASSERT_EQ(set(inst, "A", OCI_IND_NOTNULL, &n), OCI_SUCCESS) << message();
  // A two-name path, HOME then ZIP, with lengths matching the names.
  const oratext *path[] = {reinterpret_cast<const oratext *>("HOME"),
                           reinterpret_cast<const oratext *>("ZIP")};
  const ub4 path_len[] = {4, 3};
  OCIInd ind = 0;
  void *value = nullptr, *ns = nullptr;
  // Zeroed bytes the size of an OCIRef, aligned, standing for a reference the library never handed
  // out.
  alignas(8) char ref_like[sizeof(OCIRef)] = {0};
  // Each case holds a name for the trace, the call, the expected status and the expected err_code.
  const struct {
    const char *name;
    std::function<sword()> call;
    sword rc;
    sb4 code;
  } cases[] = {
      {"unknown attribute", [&] { return set(inst, "NOPE", OCI_IND_NOTNULL, &n); }, OCI_ERROR,
       22309},
      {"attribute of a freed instance", [&] { return set(freed, "A", OCI_IND_NOTNULL, &n); },
       OCI_ERROR, 21710},
      {"attribute of a collection", [&] { return set(coll, "A", OCI_IND_NOTNULL, &n); },
       OCI_ERROR, 21710},
      {"another type's descriptor",
       [&] {
         const oratext *names[] = {reinterpret_cast<const oratext *>("A")};
         const ub4 lens[] = {1};
         return OCIObjectSetAttr(env, err, inst, nullptr, person, names, lens, 1, nullptr, 0,
                                 OCI_IND_NOTNULL, nullptr, &n);
       },
       OCI_ERROR, 21560},
      {"no value", [&] { return set(inst, "A", OCI_IND_NOTNULL, nullptr); }, OCI_ERROR, 21560},
      {"an indicator that is neither", [&] { return set(inst, "A", 5, &n); }, OCI_ERROR, 21560},
      {"a string that is no OCIString", [&] { return set(inst, "B", OCI_IND_NOTNULL, &n); },
       OCI_ERROR, 602},
      {"a path of two names",
       [&] {
         return OCIObjectGetAttr(env, err, inst, nullptr, nullptr, path, path_len, 2, nullptr, 0,
                                 &ind, nullptr, &value, nullptr);
       },
       OCI_ERROR, 602},
      {"no names",
       [&] {
         return OCIObjectGetAttr(env, err, inst, nullptr, nullptr, nullptr, path_len, 1, nullptr,
                                 0, &ind, nullptr, &value, nullptr);
       },
       OCI_ERROR, 21560},
      {"null structure of a freed instance", [&] { return OCIObjectGetInd(env, err, freed, &ns); },
       OCI_ERROR, 21710},
      {"null structure to nowhere", [&] { return OCIObjectGetInd(env, err, inst, nullptr); },
       OCI_ERROR, 21560},
      {"copy from a collection",
       [&] {
         return OCIObjectCopy(env, err, svc, coll, nullptr, inst, nullptr, nullptr,
                              OCI_DURATION_SESSION, OCI_DEFAULT);
       },
       OCI_ERROR, 21710},
      {"copy between types",
       [&] {
         // Builds an instance of another type, so the copy meets two types.
         void *p = new_instance(person, OCI_TYPECODE_OBJECT);
         sword rc = OCIObjectCopy(env, err, svc, p, nullptr, inst, nullptr, nullptr,
                                  OCI_DURATION_SESSION, OCI_DEFAULT);
         // err_code is saved before the free and restored after it, so the free cannot change the
         // code the loop checks.
         sb4 code = err->err_code;
         OCIObjectFree(env, err, p, OCI_DEFAULT);
         err->err_code = code;
         return rc;
       },
       OCI_ERROR, 602},
      {"type reference the library did not make",
       [&] { return OCIObjectGetTypeRef(env, err, inst, reinterpret_cast<OCIRef *>(ref_like)); },
       OCI_ERROR, 21560},
      {"unpin of a freed instance", [&] { return OCIObjectUnpin(env, err, freed); }, OCI_ERROR,
       21560},
  };
  // Runs each case in order; SCOPED_TRACE names the case in any failure.
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Cleared first, so a code left by an earlier case cannot make this one pass.
    err->err_code = 0;
    EXPECT_EQ(k.call(), k.rc);
    EXPECT_EQ(err->err_code, k.code) << message();
  }
  // After every refusal, A still reads 3 and NOTNULL.
  EXPECT_EQ(int_of(get(inst, "A", &ind)), 3);
  EXPECT_EQ(ind, OCI_IND_NOTNULL);
  // Handles are checked first.
  EXPECT_EQ(OCIObjectGetInd(nullptr, err, inst, &ns), OCI_INVALID_HANDLE);
  // The same holds for a null service context in OCIObjectCopy.
  EXPECT_EQ(OCIObjectCopy(env, err, nullptr, inst, nullptr, inst, nullptr, nullptr,
                          OCI_DURATION_SESSION, OCI_DEFAULT),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(OCIObjectFree(env, err, coll, OCI_DEFAULT), OCI_SUCCESS);
}

// Instantiates every test for both roads, with road_name giving each instantiation its name.
INSTANTIATE_TEST_SUITE_P(Roads, ObjectAttrCalls, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
