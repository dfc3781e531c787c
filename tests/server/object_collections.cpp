// Collections of types looked up on the test server: growing, trimming,
// assigning and iterating with null elements; collections of objects;
// failed copies that must leave the collection as it was.
#include <functional>
#include <vector>

#include "object_support.h"

namespace {

using dvtest::load;
using dvtest::object_node;
using dvtest::slot;
using dvtest::store;

// Fixture whose collections are recorded in made and freed in TearDown, so tests need not free
// them on every exit path.
class Collections : public dvtest::ObjectSession {
protected:
  // Looks the type up and makes a table instance of it; nullptr when the type is not found, which
  // the tests assert against.
  OCIColl *coll(const char *type_name)
  {
    OCIType *t = type(type_name);
    return t ? static_cast<OCIColl *>(new_instance(t, OCI_TYPECODE_TABLE)) : nullptr;
  }
  // Frees each recorded collection, expecting success, then empties the list, so a second call
  // frees nothing.
  void free_all()
  {
    for (void *c : made)
      EXPECT_EQ(OCIObjectFree(env, err, c, OCI_DEFAULT), OCI_SUCCESS) << message();
    made.clear();
  }
  // Records c for TearDown and returns it unchanged, so keep(coll(...)) can be written in one
  // expression.
  OCIColl *keep(OCIColl *c)
  {
    made.push_back(c);
    return c;
  }
  // Collections are freed before the base fixture's own tear-down runs.
  void TearDown() override
  {
    free_all();
    ObjectSession::TearDown();
  }
  // Converts a signed int to an OCINumber; a failed conversion is recorded.
  OCINumber num(int v)
  {
    OCINumber n;
    EXPECT_EQ(OCINumberFromInt(err, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
    return n;
  }
  // For nullptr, appends a null element through a NULL indicator with no value; otherwise appends
  // a fresh OCIString and then frees it.
  void append_str(OCIColl *c, const char *s)
  {
    if (s == nullptr) {
      OCIInd ind = OCI_IND_NULL;
      ASSERT_EQ(OCICollAppend(env, err, nullptr, &ind, c), OCI_SUCCESS) << message();
      return;
    }
    OCIString *v = str(s);
    ASSERT_EQ(OCICollAppend(env, err, v, nullptr, c), OCI_SUCCESS) << message();
    // Freeing right after the append is what shows the collection copied the string.
    string_free_memory(env, err, v);  // the collection holds its own copy
  }
  // Every element as text ("<null>" for null ones), read with
  // OCICollGetElem.
  std::vector<std::string> texts(const OCIColl *c)
  {
    // Walks indexes from 0 upward and stops at the first index that does not exist, so it relies
    // on the collection having no gaps.
    std::vector<std::string> out;
    for (sb4 i = 0;; ++i) {
      boolean exists = 0;
      void *elem = nullptr, *ind = nullptr;
      EXPECT_EQ(OCICollGetElem(env, err, c, i, &exists, &elem, &ind), OCI_SUCCESS);
      if (!exists)
        break;
      // The indicator is read first, so a null element's value is never dereferenced.
      out.push_back(load<OCIInd>(ind) == OCI_IND_NULL ? "<null>"
                                                      : text_of(load<OCIString *>(elem)));
    }
    return out;
  }
  // Every collection passed to keep, in the order kept.
  std::vector<void *> made;
};

TEST_F(Collections, AppendGrowsInSteps)
{
  OCIColl *c = keep(coll("NUM_LIST"));
  ASSERT_NE(c, nullptr);
  // A new collection has no array until its first append.
  EXPECT_EQ(c->mem_size, 0);
  EXPECT_EQ(c->data, nullptr);
  for (int i = 0; i < 34; ++i) {
    OCINumber n = num(i);
    ASSERT_EQ(OCICollAppend(env, err, &n, nullptr, c), OCI_SUCCESS);
    // The first append reserves 33 slots; i == 32 is the 33rd element and still fits; i == 33
    // needs a 34th slot, and the capacity becomes 66.
    if (i == 0 || i == 32) {
      EXPECT_EQ(c->mem_size, 33);
    }
  }
  EXPECT_EQ(c->mem_size, 66);
  sb4 size = 0;
  ASSERT_EQ(OCITableSize(env, err, c, &size), OCI_SUCCESS);
  EXPECT_EQ(size, 34);
  // OCICollMax gives 0 here, which OCI uses for a collection without an upper bound.
  EXPECT_EQ(OCICollMax(env, c), 0);
  boolean exists = 0;
  void *elem = nullptr;
  // Index 33 is the 34th and last element, the first one placed after the growth.
  ASSERT_EQ(OCICollGetElem(env, err, c, 33, &exists, &elem, nullptr), OCI_SUCCESS);
  ASSERT_TRUE(exists);
  int back = 0;
  ASSERT_EQ(OCINumberToInt(err, static_cast<OCINumber *>(elem), sizeof back, OCI_NUMBER_SIGNED,
                           &back),
            OCI_SUCCESS);
  EXPECT_EQ(back, 33);
}

// Many appends: the capacity doubles, so 200,000 elements take a handful
// of reallocations (steps of 33 would take thousands, each copying the
// whole array), and every element is where it was put.
TEST_F(Collections, ManyAppendsGrowGeometrically)
{
  OCIColl *c = keep(coll("NUM_LIST"));
  ASSERT_NE(c, nullptr);
  constexpr int kCount = 200000;
  int grows = 0;
  // Capacity starts at the new collection's value, 0, so the first growth to 33 passes the
  // doubling check.
  int capacity = c->mem_size;
  for (int i = 0; i < kCount; ++i) {
    OCINumber n = num(i);
    ASSERT_EQ(OCICollAppend(env, err, &n, nullptr, c), OCI_SUCCESS) << message();
    // Every change of capacity must at least double it; with exact doubling from 33, 200,000
    // elements take 14 growths (33 · 2^13 = 270,336), well under the limit of 20.
    if (c->mem_size != capacity) {
      ASSERT_GE(c->mem_size, 2 * capacity) << "at element " << i;
      capacity = c->mem_size;
      ASSERT_LE(++grows, 20) << "at element " << i;
    }
  }
  sb4 size = 0;
  ASSERT_EQ(OCICollSize(env, err, c, &size), OCI_SUCCESS);
  EXPECT_EQ(size, kCount);
  // Checks the first element, both sides of the first 33-slot boundary, a large power of two and
  // the last element.
  for (int at : {0, 32, 33, 65536, kCount - 1}) {
    boolean exists = 0;
    void *elem = nullptr;
    ASSERT_EQ(OCICollGetElem(env, err, c, at, &exists, &elem, nullptr), OCI_SUCCESS);
    ASSERT_TRUE(exists) << at;
    int back = -1;
    ASSERT_EQ(OCINumberToInt(err, static_cast<OCINumber *>(elem), sizeof back,
                             OCI_NUMBER_SIGNED, &back),
              OCI_SUCCESS);
    EXPECT_EQ(back, at);
  }
}

TEST_F(Collections, NullElementsIterateAndIndexEdges)
{
  // Holds a, null, c, null; the append below adds a fifth element, so valid indexes run from 0 to
  // 4.
  OCIColl *c = keep(coll("STR_VARRAY"));
  ASSERT_NE(c, nullptr);
  for (const char *s : std::vector<const char *>{"a", nullptr, "c", nullptr})
    append_str(c, s);
  EXPECT_EQ(texts(c), (std::vector<std::string>{"a", "<null>", "c", "<null>"}));
  // a null element appended as a NULL pointer reads the same way
  ASSERT_EQ(OCICollAppend(env, err, nullptr, nullptr, c), OCI_SUCCESS);
  EXPECT_EQ(texts(c).back(), "<null>");

  // -1 and 5 lie outside 0..4: the call still succeeds, but reports no element.
  for (sb4 idx : {-1, 5}) {
    boolean exists = 1;
    // elem starts at a non-null marker, so a missing write of nullptr would be caught.
    void *elem = &exists;
    EXPECT_EQ(OCICollGetElem(env, err, c, idx, &exists, &elem, nullptr), OCI_SUCCESS);
    EXPECT_FALSE(exists);
    EXPECT_EQ(elem, nullptr);
  }
  OCIString *z = str("z");
  for (sb4 idx : {-1, 5}) {
    // Assigning outside 0..4 is refused with 22165, and the message states the given index and the
    // valid range.
    EXPECT_EQ(OCICollAssignElem(env, err, idx, z, nullptr, c), OCI_ERROR);
    EXPECT_EQ(err->err_code, 22165);
    EXPECT_NE(message().find("given index[" + std::to_string(idx) +
                             "] must be in the range of[0] to[4]"),
              std::string::npos)
        << message();
  }
  // assigning over a present and over a null element, and nulling one
  ASSERT_EQ(OCICollAssignElem(env, err, 0, z, nullptr, c), OCI_SUCCESS);
  ASSERT_EQ(OCICollAssignElem(env, err, 1, z, nullptr, c), OCI_SUCCESS);
  OCIInd null_ind = OCI_IND_NULL;
  // Index 2 was "c"; assigned with a NULL indicator, it becomes null even though a value is given.
  ASSERT_EQ(OCICollAssignElem(env, err, 2, z, &null_ind, c), OCI_SUCCESS);
  // z can be freed here because each assignment stored its own copy.
  string_free_memory(env, err, z);
  EXPECT_EQ(texts(c), (std::vector<std::string>{"z", "z", "<null>", "<null>", "<null>"}));
}

TEST_F(Collections, TrimReleasesFromTheEnd)
{
  OCIColl *c = keep(coll("STR_VARRAY"));
  ASSERT_NE(c, nullptr);
  for (const char *s : std::vector<const char *>{"a", "b", nullptr, "d"})
    append_str(c, s);
  // Trimming 5 from 4 elements is refused with 22167, and the message gives both counts.
  EXPECT_EQ(OCICollTrim(env, err, 5, c), OCI_ERROR);
  EXPECT_EQ(err->err_code, 22167);
  EXPECT_NE(message().find("given trim size[5] must be less than or equal to[4]"),
            std::string::npos);
  // A trim of 0 succeeds and removes nothing.
  ASSERT_EQ(OCICollTrim(env, err, 0, c), OCI_SUCCESS);
  // Trims from the end, removing "d" and the null, which leaves a and b.
  ASSERT_EQ(OCICollTrim(env, err, 2, c), OCI_SUCCESS);
  EXPECT_EQ(texts(c), (std::vector<std::string>{"a", "b"}));
  const int capacity = c->mem_size;
  // Trimming the last two empties the collection, but its array and capacity stay.
  ASSERT_EQ(OCICollTrim(env, err, 2, c), OCI_SUCCESS);
  EXPECT_EQ(c->size, 0);
  EXPECT_EQ(c->mem_size, capacity);  // the array stays for reuse
  // An append after emptying reuses the kept array.
  append_str(c, "again");
  EXPECT_EQ(texts(c), (std::vector<std::string>{"again"}));
}

TEST_F(Collections, AssignCopiesDeeply)
{
  OCIColl *rhs = keep(coll("STR_VARRAY"));
  OCIColl *lhs = keep(coll("STR_VARRAY"));
  ASSERT_NE(rhs, nullptr);
  ASSERT_NE(lhs, nullptr);
  for (const char *s : std::vector<const char *>{"x", nullptr, "y"})
    append_str(rhs, s);
  append_str(lhs, "old");
  // Assigning three elements over one: the old "old" value is released, and lhs ends with x, null,
  // y.
  ASSERT_EQ(OCICollAssign(env, err, rhs, lhs), OCI_SUCCESS) << message();
  EXPECT_EQ(texts(lhs), texts(rhs));
  // The 33 slots reserved by lhs's first append already hold three elements, so no new array is
  // needed.
  EXPECT_EQ(lhs->mem_size, 33);  // room enough already: the capacity stays
  void *a = nullptr, *b = nullptr;
  boolean e = 0;
  ASSERT_EQ(OCICollGetElem(env, err, rhs, 0, &e, &a, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCICollGetElem(env, err, lhs, 0, &e, &b, nullptr), OCI_SUCCESS);
  // Element 0 of each is a distinct OCIString, so the assignment copied strings rather than
  // sharing them.
  EXPECT_NE(load<OCIString *>(a), load<OCIString *>(b));
  // a collection assigned to itself stays the same
  ASSERT_EQ(OCICollAssign(env, err, lhs, lhs), OCI_SUCCESS);
  EXPECT_EQ(texts(lhs), (std::vector<std::string>{"x", "<null>", "y"}));

  // numbers into an empty collection: slots copied with their indicators
  OCIColl *n1 = keep(coll("NUM_LIST"));
  OCIColl *n2 = keep(coll("NUM_LIST"));
  OCINumber v = num(7);
  ASSERT_EQ(OCICollAppend(env, err, &v, nullptr, n1), OCI_SUCCESS);
  // Appending with neither value nor indicator adds a null element, as with strings above.
  ASSERT_EQ(OCICollAppend(env, err, nullptr, nullptr, n1), OCI_SUCCESS);
  // n2 has no array yet; it gets room for the source's size plus 32, here 2 + 32 = 34.
  ASSERT_EQ(OCICollAssign(env, err, n1, n2), OCI_SUCCESS);
  EXPECT_EQ(n2->size, 2);
  EXPECT_EQ(n2->mem_size, 2 + 32);
  // The bytes of the two slots, 2 * (22 + 2), are identical, so both the number and the null came
  // over slot for slot.
  EXPECT_EQ(memcmp(n1->data, n2->data, 2 * (22 + 2)), 0);
}

// A failed assignment leaves the target as it was.
TEST_F(Collections, FailedAssignKeepsTheTarget)
{
  OCIColl *strs = keep(coll("STR_VARRAY"));
  OCIColl *nums = keep(coll("NUM_LIST"));
  OCIColl *lhs = keep(coll("STR_VARRAY"));
  ASSERT_NE(strs, nullptr);
  ASSERT_NE(nums, nullptr);
  ASSERT_NE(lhs, nullptr);
  for (const char *s : {"p", "q", "r"})
    append_str(strs, s);
  append_str(lhs, "keep1");
  append_str(lhs, "keep2");
  const std::vector<std::string> before = texts(lhs);
  // The array pointer is saved, so the test can show that a failed assignment did not replace it.
  const ub1 *data_before = lhs->data;

  // A number table cannot be assigned to a string varray; the refusal leaves lhs unchanged.
  EXPECT_EQ(OCICollAssign(env, err, nums, lhs), OCI_ERROR);
  EXPECT_STREQ(err->err_message, "There is a type mismatch between the lhs and rhs collections");
  EXPECT_EQ(texts(lhs), before);

  // the second string copy runs out of memory (a copy is a record and a
  // buffer)
  dvtest::allocations_left() = 3;
  EXPECT_EQ(OCICollAssign(env, err, strs, lhs), OCI_ERROR);
  // Reset straight after the call, so the checks and tear-down that follow can allocate.
  dvtest::allocations_left() = -1;
  EXPECT_STREQ(err->err_message, "OCICollAssign call coll_assign fail");
  EXPECT_EQ(texts(lhs), before);
  // The same array as before: the partial copy was dropped, and nothing in lhs was touched.
  EXPECT_EQ(lhs->data, data_before);

  // collections of objects are not assigned; the target stays
  OCIColl *objs = keep(coll("ADDR_LIST"));
  OCIColl *objs2 = keep(coll("ADDR_LIST"));
  OCIType *addr = type("OBJ_ADDRESS");
  void *a = new_instance(addr, OCI_TYPECODE_OBJECT);
  // The same instance a is appended to both collections, and each collection holds its own copy.
  ASSERT_EQ(OCICollAppend(env, err, a, nullptr, objs), OCI_SUCCESS) << message();
  ASSERT_EQ(OCICollAppend(env, err, a, nullptr, objs2), OCI_SUCCESS) << message();
  // Assignment between collections of objects is refused, and the target keeps its one element.
  EXPECT_EQ(OCICollAssign(env, err, objs, objs2), OCI_ERROR);
  EXPECT_EQ(objs2->size, 1);
  // a can be freed, since the collections hold copies of it.
  EXPECT_EQ(OCIObjectFree(env, err, a, OCI_DEFAULT), OCI_SUCCESS);
}

// A copy that fails never leaves a present element without a value.
TEST_F(Collections, FailedCopyLeavesNoEmptyElement)
{
  OCIColl *c = keep(coll("STR_VARRAY"));
  ASSERT_NE(c, nullptr);
  append_str(c, "first");
  OCIString *v = str("second");
  // With no allocations left, copying "second" fails on both calls below.
  dvtest::allocations_left() = 0;
  EXPECT_EQ(OCICollAppend(env, err, v, nullptr, c), OCI_ERROR);
  EXPECT_STREQ(err->err_message, "OCICollAppend call coll_append error");
  // The failed append adds nothing: the size stays 1.
  EXPECT_EQ(c->size, 1);
  // A failed assignment over element 0 leaves "first" in place instead of a present element with
  // no value.
  EXPECT_EQ(OCICollAssignElem(env, err, 0, v, nullptr, c), OCI_ERROR);
  dvtest::allocations_left() = -1;
  EXPECT_STREQ(err->err_message, "OCICollAssignElem call coll_assign_elem fail");
  EXPECT_EQ(texts(c), (std::vector<std::string>{"first"}));
  string_free_memory(env, err, v);
}

TEST_F(Collections, ObjectElementsAreOwnedCopies)
{
  OCIColl *c = keep(coll("ADDR_LIST"));
  ASSERT_NE(c, nullptr);
  OCIType *addr = type("OBJ_ADDRESS");
  // object_node gives the attribute list, so slot and store can write attribute 0 straight into
  // the instance's memory.
  auto *o = object_node(addr);
  void *a = new_instance(addr, OCI_TYPECODE_OBJECT);
  store(slot(a, o->child[0]), str("1 Main Street"));
  // The append copies the instance, so the element is a separate instance.
  ASSERT_EQ(OCICollAppend(env, err, a, nullptr, c), OCI_SUCCESS) << message();
  OCIInd null_ind = OCI_IND_NULL;
  // The same instance appended with a NULL indicator gives an element that exists but has no
  // value, as read at index 1 below.
  ASSERT_EQ(OCICollAppend(env, err, a, &null_ind, c), OCI_SUCCESS);
  boolean exists = 0;
  void *elem = nullptr, *ind = nullptr;
  ASSERT_EQ(OCICollGetElem(env, err, c, 0, &exists, &elem, &ind), OCI_SUCCESS);
  ASSERT_TRUE(exists);
  ASSERT_NE(elem, a);
  EXPECT_EQ(text_of(load<OCIString *>(slot(elem, o->child[0]))), "1 Main Street");
  // changing the source does not reach the element
  ASSERT_EQ(object_free_memory(env, err, a), OCI_SUCCESS);
  EXPECT_EQ(text_of(load<OCIString *>(slot(elem, o->child[0]))), "1 Main Street");
  ASSERT_EQ(OCICollGetElem(env, err, c, 1, &exists, &elem, &ind), OCI_SUCCESS);
  EXPECT_TRUE(exists);
  EXPECT_EQ(load<OCIInd>(ind), OCI_IND_NULL);
  EXPECT_EQ(elem, nullptr);
  EXPECT_EQ(OCIObjectFree(env, err, a, OCI_DEFAULT), OCI_SUCCESS);
  // freeing the collection (in TearDown) releases the element instance
}

// OCICollGetElemArray delivers what OCICollGetElem gives element by
// element, at most *nelems of them from the index on, and says how many.
// `exists` is one flag (TRUE when any element was delivered): a caller that
// passes a single boolean must never have memory written past it.
TEST_F(Collections, GetElemArrayDeliversARunOfElements)
{
  // Holds a, null, c, d: four elements at indexes 0..3.
  OCIColl *c = keep(coll("STR_VARRAY"));
  ASSERT_NE(c, nullptr);
  for (const char *s : std::vector<const char *>{"a", nullptr, "c", "d"})
    append_str(c, s);
  // index, count asked and count expected back; from 1 asking 10 yields 3 (indexes 1..3), while
  // index 4, -1 or 99, or an asked count of 0, yields none.
  const struct {
    sb4 index;
    uword asked;
    uword delivered;
  } rows[] = {
      {0, 4, 4}, {0, 2, 2}, {1, 10, 3}, {3, 1, 1}, {0, 0, 0}, {4, 2, 0}, {-1, 2, 0}, {99, 3, 0},
  };
  constexpr uword kRoom = 12;
  for (const auto &r : rows) {
    SCOPED_TRACE("index " + std::to_string(r.index) + " asked " + std::to_string(r.asked));
    // 12 slots, more than any row asks for, so writes past the delivered count can be seen.
    boolean exists[kRoom];
    void *elems[kRoom];
    void *inds[kRoom];
    constexpr boolean kMark = 7;
    for (uword i = 0; i < kRoom; ++i) {
      exists[i] = kMark;
      // Every elems and inds slot starts at the address of exists[0], a marker meaning "not
      // written".
      elems[i] = inds[i] = &exists[0];  // marks: written or not
    }
    uword n = r.asked;
    ASSERT_EQ(OCICollGetElemArray(env, err, c, r.index, exists, elems, inds, &n), OCI_SUCCESS)
        << message();
    EXPECT_EQ(n, r.delivered);
    // exists[0] is one flag for the whole run: 1 when anything was delivered, 0 otherwise.
    EXPECT_EQ(exists[0], n > 0 ? 1 : 0);
    for (uword i = 0; i < n; ++i) {
      boolean e1 = 0;
      void *elem1 = nullptr, *ind1 = nullptr;
      // Each delivered element and indicator must be the same address OCICollGetElem gives for
      // that index.
      ASSERT_EQ(OCICollGetElem(env, err, c, r.index + (sb4)i, &e1, &elem1, &ind1), OCI_SUCCESS);
      EXPECT_TRUE(e1) << i;
      EXPECT_EQ(elems[i], elem1) << i;
      EXPECT_EQ(inds[i], ind1) << i;
    }
    // When something was asked but nothing delivered, elems[0] is set to nullptr.
    if (n == 0 && r.asked > 0) {
      EXPECT_EQ(elems[0], nullptr);
    }
    // nothing written past the one flag, nor past what was delivered
    for (uword i = 1; i < kRoom; ++i)
      EXPECT_EQ(exists[i], kMark) << i;
    // elems past the delivered count stay marked, from slot 1 when elems[0] was nulled as above.
    for (uword i = n == 0 && r.asked > 0 ? 1 : n; i < kRoom; ++i)
      EXPECT_EQ(elems[i], &exists[0]) << i;
    // inds past the delivered count, all of them when none were delivered, stay marked.
    for (uword i = n; i < kRoom; ++i)
      EXPECT_EQ(inds[i], &exists[0]) << i;
  }
  // the indicators tell the null element; they may be left out
  boolean exists[4];
  void *elems[4];
  void *inds[4];
  uword n = 4;
  ASSERT_EQ(OCICollGetElemArray(env, err, c, 0, exists, elems, inds, &n), OCI_SUCCESS);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(load<OCIInd>(inds[1]), OCI_IND_NULL);
  EXPECT_EQ(load<OCIInd>(inds[2]), OCI_IND_NOTNULL);
  EXPECT_EQ(text_of(load<OCIString *>(elems[2])), "c");
  n = 4;
  // The indicator array may be nullptr; from index 2, asking 4 delivers only c and d.
  ASSERT_EQ(OCICollGetElemArray(env, err, c, 2, exists, elems, nullptr, &n), OCI_SUCCESS);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(text_of(load<OCIString *>(elems[1])), "d");

  // numbers: the element is the OCINumber itself
  OCIColl *nums = keep(coll("NUM_LIST"));
  for (int v : {7, 8, 9}) {
    OCINumber x = num(v);
    ASSERT_EQ(OCICollAppend(env, err, &x, nullptr, nums), OCI_SUCCESS);
  }
  n = 3;
  // From index 1, asking 3 of three numbers delivers 2: 8 and 9.
  ASSERT_EQ(OCICollGetElemArray(env, err, nums, 1, exists, elems, nullptr, &n), OCI_SUCCESS);
  ASSERT_EQ(n, 2u);
  int back = 0;
  // For numbers, elems[i] points at the OCINumber itself, not at a pointer as for strings.
  ASSERT_EQ(OCINumberToInt(err, static_cast<OCINumber *>(elems[1]), sizeof back,
                           OCI_NUMBER_SIGNED, &back),
            OCI_SUCCESS);
  EXPECT_EQ(back, 9);
}

TEST_F(Collections, ArgumentChecks)
{
  OCIColl *c = keep(coll("NUM_LIST"));
  sb4 n = 0;
  boolean e = 0;
  void *el = nullptr;
  uword ne = 1;
  struct Case {
    std::function<sword()> call;
    unsigned pos;
  };
  // pos is the 1-based position of the null argument that the message must name, with env at 1 and
  // err at 2.
  const Case cases[] = {
      {[&] { return OCICollSize(env, err, nullptr, &n); }, 3},
      {[&] { return OCICollSize(env, err, c, nullptr); }, 4},
      {[&] { return OCICollAppend(env, err, nullptr, nullptr, nullptr); }, 3},
      {[&] { return OCICollAssignElem(env, err, 0, nullptr, nullptr, c); }, 4},
      {[&] { return OCICollAssign(env, err, nullptr, c); }, 3},
      {[&] { return OCICollAssign(env, err, c, nullptr); }, 4},
      {[&] { return OCICollTrim(env, err, 0, nullptr); }, 4},
      {[&] { return OCICollGetElemArray(env, err, nullptr, 0, &e, &el, nullptr, &ne); }, 3},
      {[&] { return OCICollGetElemArray(env, err, c, 0, nullptr, &el, nullptr, &ne); }, 5},
      {[&] { return OCICollGetElemArray(env, err, c, 0, &e, nullptr, nullptr, &ne); }, 6},
      {[&] { return OCICollGetElemArray(env, err, c, 0, &e, &el, nullptr, nullptr); }, 8},
  };
  for (const Case &k : cases) {
    // Each case is refused with 21560, and the message names the argument position.
    EXPECT_EQ(k.call(), OCI_ERROR);
    EXPECT_EQ(err->err_code, 21560);
    EXPECT_NE(message().find("argument " + std::to_string(k.pos) + " is null"), std::string::npos)
        << message();
  }
  // A null env or err is reported as an invalid handle, before the argument checks.
  EXPECT_EQ(OCICollSize(nullptr, err, c, &n), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCICollAppend(env, nullptr, nullptr, nullptr, c), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCICollGetElemArray(nullptr, err, c, 0, &e, &el, nullptr, &ne), OCI_INVALID_HANDLE);
  // OCICollMax has no status to return; with a null env it gives 0.
  EXPECT_EQ(OCICollMax(nullptr, c), 0);
}

// An iterator walks every element forward and back, delivering what
// OCICollGetElem gives for the same index; a step past either end moves
// nothing and raises the end flag; init moves it onto another collection.
TEST_F(Collections, IteratorWalksBothWays)
{
  OCIColl *nums = keep(coll("NUM_LIST"));
  OCIColl *strs = keep(coll("STR_VARRAY"));
  OCIColl *empty = keep(coll("NUM_LIST"));
  ASSERT_TRUE(nums && strs && empty);
  OCIInd null_ind = OCI_IND_NULL;
  // 7 and 9 are present; 0 is appended with a NULL indicator, so index 1 is a null element.
  for (int v : {7, 0, 9}) {
    OCINumber n = num(v);
    ASSERT_EQ(OCICollAppend(env, err, &n, v == 0 ? &null_ind : nullptr, nums), OCI_SUCCESS);
  }
  for (const char *s : std::vector<const char *>{"a", nullptr, "c", "d"})
    append_str(strs, s);

  struct Case {
    const char *name;
    OCIColl *c;
    sb4 size;
  };
  // Two filled collections and an empty one, each with its expected size.
  const Case cases[] = {{"number table", nums, 3}, {"string varray", strs, 4}, {"empty", empty, 0}};
  // What OCICollGetElem gives for index i.
  auto at = [&](OCIColl *c, sb4 i, void **elem, void **ind) {
    boolean exists = 0;
    ASSERT_EQ(OCICollGetElem(env, err, c, i, &exists, elem, ind), OCI_SUCCESS);
    ASSERT_TRUE(exists);
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    OCIIter *it = nullptr;
    ASSERT_EQ(OCIIterCreate(env, err, k.c, &it), OCI_SUCCESS) << message();
    ASSERT_NE(it, nullptr);
    // elem and ind start at non-null marker addresses, so writes of nullptr show.
    void *elem = &elem, *ind = &ind, *want = nullptr, *want_ind = nullptr;
    boolean edge = 1;
    // before the first step there is no current element
    ASSERT_EQ(OCIIterGetCurrent(env, err, it, &elem, &ind), OCI_SUCCESS);
    EXPECT_EQ(elem, nullptr);
    // Prev before the first step raises the edge flag.
    EXPECT_EQ(OCIIterPrev(env, err, it, &elem, &ind, &edge), OCI_SUCCESS);
    EXPECT_TRUE(edge);
    for (sb4 i = 0; i < k.size; ++i) {
      ASSERT_EQ(OCIIterNext(env, err, it, &elem, &ind, &edge), OCI_SUCCESS) << message();
      EXPECT_FALSE(edge);
      at(k.c, i, &want, &want_ind);
      EXPECT_EQ(elem, want) << i;
      EXPECT_EQ(ind, want_ind) << i;
    }
    // Next past the end raises the flag and sets elem and ind to nullptr each time, including on a
    // second try; the markers are reset before each call.
    for (int twice = 0; twice < 2; ++twice) {
      elem = ind = &elem;
      edge = 0;
      EXPECT_EQ(OCIIterNext(env, err, it, &elem, &ind, &edge), OCI_SUCCESS);
      EXPECT_TRUE(edge);
      EXPECT_EQ(elem, nullptr);
      EXPECT_EQ(ind, nullptr);
    }
    // the end moved nothing: current is still the last element
    ASSERT_EQ(OCIIterGetCurrent(env, err, it, &elem, &ind), OCI_SUCCESS);
    if (k.size > 0) {
      at(k.c, k.size - 1, &want, &want_ind);
      EXPECT_EQ(elem, want);
      EXPECT_EQ(ind, want_ind);
    } else {
      EXPECT_EQ(elem, nullptr);
    }
    // Walks back from the next-to-last element to index 0; a null ind argument is accepted.
    for (sb4 i = k.size - 2; i >= 0; --i) {
      ASSERT_EQ(OCIIterPrev(env, err, it, &elem, nullptr, &edge), OCI_SUCCESS) << message();
      EXPECT_FALSE(edge);
      at(k.c, i, &want, &want_ind);
      EXPECT_EQ(elem, want) << i;
    }
    edge = 0;
    // One more Prev past the start raises the edge flag and yields nullptr.
    EXPECT_EQ(OCIIterPrev(env, err, it, &elem, &ind, &edge), OCI_SUCCESS);
    EXPECT_TRUE(edge);
    EXPECT_EQ(elem, nullptr);
    // the start moved nothing either: the iterator stays on the first
    // element, so Next gives the second
    edge = 1;
    ASSERT_EQ(OCIIterNext(env, err, it, &elem, &ind, &edge), OCI_SUCCESS);
    EXPECT_EQ(edge, k.size == 0);
    if (k.size > 1) {
      at(k.c, 1, &want, &want_ind);
      EXPECT_EQ(elem, want);
    }
    // init onto the string varray: its elements from the first on
    ASSERT_EQ(OCIIterInit(env, err, strs, it), OCI_SUCCESS) << message();
    ASSERT_EQ(OCIIterNext(env, err, it, &elem, &ind, &edge), OCI_SUCCESS);
    EXPECT_EQ(text_of(load<OCIString *>(elem)), "a");
    ASSERT_EQ(OCIIterNext(env, err, it, &elem, &ind, &edge), OCI_SUCCESS);
    // The second element of strs is null, and its indicator says so.
    EXPECT_EQ(load<OCIInd>(ind), OCI_IND_NULL);
    // Delete sets the caller's pointer to nullptr.
    ASSERT_EQ(OCIIterDelete(env, err, &it), OCI_SUCCESS);
    EXPECT_EQ(it, nullptr);
  }
  // the values delivered are the elements' own
  OCIIter *it = nullptr;
  ASSERT_EQ(OCIIterCreate(env, err, nums, &it), OCI_SUCCESS);
  void *elem = nullptr, *ind = nullptr;
  boolean eoc = 0;
  // The first Next over nums gives the element's own OCINumber 7, with a NOTNULL indicator.
  ASSERT_EQ(OCIIterNext(env, err, it, &elem, &ind, &eoc), OCI_SUCCESS);
  int back = 0;
  ASSERT_EQ(OCINumberToInt(err, static_cast<OCINumber *>(elem), sizeof back, OCI_NUMBER_SIGNED,
                           &back),
            OCI_SUCCESS);
  EXPECT_EQ(back, 7);
  EXPECT_EQ(load<OCIInd>(ind), OCI_IND_NOTNULL);
  // The second element was appended with a NULL indicator.
  ASSERT_EQ(OCIIterNext(env, err, it, &elem, &ind, &eoc), OCI_SUCCESS);
  EXPECT_EQ(load<OCIInd>(ind), OCI_IND_NULL);
  ASSERT_EQ(OCIIterDelete(env, err, &it), OCI_SUCCESS);
}

// Wrong, freed and missing arguments are refused as the collection calls
// refuse them (21560 naming the argument), and a collection freed under an
// iterator makes the iterator unusable.
TEST_F(Collections, IteratorArgumentChecks)
{
  OCIColl *c = keep(coll("NUM_LIST"));
  // gone is not kept: it is freed below, and TearDown must not free it again.
  OCIColl *gone = coll("NUM_LIST");
  ASSERT_TRUE(c && gone);
  // it stays live; freed is deleted at once; orphan is left over a freed collection; none is never
  // created.
  OCIIter *it = nullptr, *freed = nullptr, *orphan = nullptr, *none = nullptr;
  ASSERT_EQ(OCIIterCreate(env, err, c, &it), OCI_SUCCESS);
  ASSERT_EQ(OCIIterCreate(env, err, c, &freed), OCI_SUCCESS);
  ASSERT_EQ(OCIIterCreate(env, err, gone, &orphan), OCI_SUCCESS);
  // Delete nulls freed, so its old address is kept here for the cases below.
  OCIIter *freed_copy = freed;
  ASSERT_EQ(OCIIterDelete(env, err, &freed), OCI_SUCCESS);
  ASSERT_EQ(OCIObjectFree(env, err, gone, OCI_DEFAULT), OCI_SUCCESS);
  void *el = nullptr;
  boolean e = 0;
  // Handles of the wrong kind, cast so the iterator calls receive a collection and the collection
  // calls receive an error handle.
  auto *not_iter = reinterpret_cast<OCIIter *>(c);
  auto *not_coll = reinterpret_cast<OCIColl *>(err);
  struct Case {
    std::function<sword()> call;
    unsigned pos;
  };
  // Null, freed, wrong-kind and orphaned arguments are all refused with 21560, and the message
  // names the argument as null.
  const Case cases[] = {
      {[&] { return OCIIterCreate(env, err, nullptr, &none); }, 3},
      {[&] { return OCIIterCreate(env, err, gone, &none); }, 3},
      {[&] { return OCIIterCreate(env, err, not_coll, &none); }, 3},
      {[&] { return OCIIterCreate(env, err, c, nullptr); }, 4},
      {[&] { return OCIIterInit(env, err, nullptr, it); }, 3},
      {[&] { return OCIIterInit(env, err, c, freed_copy); }, 4},
      {[&] { return OCIIterInit(env, err, c, not_iter); }, 4},
      {[&] { return OCIIterNext(env, err, nullptr, &el, nullptr, &e); }, 3},
      {[&] { return OCIIterNext(env, err, freed_copy, &el, nullptr, &e); }, 3},
      {[&] { return OCIIterNext(env, err, not_iter, &el, nullptr, &e); }, 3},
      {[&] { return OCIIterNext(env, err, orphan, &el, nullptr, &e); }, 3},
      {[&] { return OCIIterNext(env, err, it, nullptr, nullptr, &e); }, 4},
      {[&] { return OCIIterNext(env, err, it, &el, nullptr, nullptr); }, 6},
      {[&] { return OCIIterPrev(env, err, freed_copy, &el, nullptr, &e); }, 3},
      {[&] { return OCIIterPrev(env, err, it, &el, nullptr, nullptr); }, 6},
      {[&] { return OCIIterGetCurrent(env, err, freed_copy, &el, nullptr); }, 3},
      {[&] { return OCIIterGetCurrent(env, err, it, nullptr, nullptr); }, 4},
      {[&] { return OCIIterDelete(env, err, nullptr); }, 3},
      {[&] { return OCIIterDelete(env, err, &none); }, 3},
      {[&] {
         OCIIter *p = freed_copy;
         return OCIIterDelete(env, err, &p);
       },
       3},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // Cleared so a code left by an earlier case cannot make this one pass.
    err->err_code = 0;
    EXPECT_EQ(cases[i].call(), OCI_ERROR) << i;
    EXPECT_EQ(err->err_code, 21560) << i;
    EXPECT_NE(message().find("argument " + std::to_string(cases[i].pos) + " is null"),
              std::string::npos)
        << i << ": " << message();
  }
  // an orphaned iterator is still deleted; a live one still works
  EXPECT_EQ(OCIIterDelete(env, err, &orphan), OCI_SUCCESS);
  // it survived the refusals: over the empty c, Next succeeds and raises the end flag.
  EXPECT_EQ(OCIIterNext(env, err, it, &el, nullptr, &e), OCI_SUCCESS);
  EXPECT_TRUE(e);
  // Handle checks come first: a null env or err gives an invalid-handle status.
  EXPECT_EQ(OCIIterNext(nullptr, err, it, &el, nullptr, &e), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIterCreate(env, nullptr, c, &none), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIIterDelete(env, err, &it), OCI_SUCCESS);
}

}  // namespace
