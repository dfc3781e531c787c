// The kind tables, the conversion of a client type tree and the instance
// layout, on hand-made client trees (no server).
#include <gtest/gtest.h>

#include <vector>

#include "objects/oci_object.h"

namespace {

// A client object tree with one scalar attribute per kind.
struct ClientObject {
  // Builds a one-level object node whose children are scalar attributes numbered from 1 in the
  // order given. node.child points into children, so the vector must not be resized after
  // construction, and a copy of the struct would still point into the source's vector.
  explicit ClientObject(const std::vector<enum_types> &kinds)
  {
    children.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
      children[i].type = kinds[i];
      children[i].attr_no = static_cast<unsigned>(i + 1);
    }
    node.type = TYPE_OBJECT;
    node.is_valid = 1;
    strcpy(node.owner_name, "OWNER");
    strcpy(node.type_name, "T");
    node.attr_no = static_cast<unsigned>(kinds.size());
    node.child = children.data();
  }
  COMPLEX_TYPE node{};
  std::vector<COMPLEX_CHILD_TYPE> children;
};

struct LayoutCase {
  const char *name;
  std::vector<enum_types> kinds;
  std::vector<int> positions;
  int size;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, SlotsWhereDocumented)
{
  // Each case converts the tree, lays it out from position 0, and then checks every attribute's
  // mem_position and the object's total mem_size.
  const LayoutCase &c = GetParam();
  ClientObject client(c.kinds);
  DVCI_COMPLEX_TYPE *tree = complex_type_to_dvci(&client.node);
  ASSERT_NE(tree, nullptr);
  int pos = 0;
  calc_ocitype_complex_mem(tree, &pos);
  auto *o = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(tree);
  ASSERT_EQ(o->attr_no, c.positions.size());
  for (size_t i = 0; i < c.positions.size(); ++i)
    EXPECT_EQ(o->child[i].mem_position, c.positions[i]) << i;
  EXPECT_EQ(o->mem_size, c.size);
  release_ocitype_complex_type(tree);
}

// Worked example: the NUMBER fills bytes 0-21 and the 8-byte VARCHAR2 slot starts right at 22. The
// FLOAT then moves from 30 up to 32, the DATE follows that 4-byte float at 36, and the last NUMBER
// starts at 44 and ends the object at 66. Each other row isolates one step: no rounding before a
// pointer, 22 raised to 24 before a float, a double kept at 4 after a float.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Layout,
    ::testing::Values(
        LayoutCase{"worked_example",
                   {TYPE_NUMBER, TYPE_VARCHAR2, TYPE_FLOAT, TYPE_DATE, TYPE_NUMBER},
                   {0, 22, 32, 36, 44},
                   66},
        LayoutCase{"pointer_after_number_not_rounded", {TYPE_NUMBER, TYPE_VARCHAR2}, {0, 22}, 30},
        LayoutCase{"float_after_number_to_eight", {TYPE_NUMBER, TYPE_FLOAT}, {0, 24}, 28},
        LayoutCase{"double_after_float_unaligned", {TYPE_FLOAT, TYPE_DOUBLE}, {0, 4}, 12},
        LayoutCase{"float_on_four_stays", {TYPE_FLOAT, TYPE_FLOAT}, {0, 4}, 8}),
    [](const ::testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

TEST(Layout, CollectionAttributeIsAFortyByteRecordOnEight)
{
  COMPLEX_CHILD_TYPE elem{};
  elem.type = TYPE_NUMBER;
  COMPLEX_TYPE coll{};
  coll.type = TYPE_COLLECTION;
  coll.is_valid = 1;
  coll.attr_no = 1;
  coll.child = &elem;
  // The collection attribute starts at 24 instead of 22 and takes 40 bytes, so the DATE after it
  // lands at 64 and the object ends at 72.
  ClientObject client({TYPE_NUMBER, TYPE_COLLECTION, TYPE_DATE});
  client.children[1].object = &coll;
  DVCI_COMPLEX_TYPE *tree = complex_type_to_dvci(&client.node);
  ASSERT_NE(tree, nullptr);
  int pos = 0;
  calc_ocitype_complex_mem(tree, &pos);
  auto *o = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(tree);
  EXPECT_EQ(o->child[1].mem_position, 24);
  EXPECT_EQ(o->child[1].mem_size, 40);
  EXPECT_EQ(o->child[2].mem_position, 64);
  EXPECT_EQ(o->mem_size, 72);
  release_ocitype_complex_type(tree);
}

TEST(Conversion, KindsThatCannotBeHeldAreRefused)
{
  // The intervals, the unknown kind and the out-of-range value 25 each make the whole conversion
  // return nullptr, even though a valid NUMBER comes first.
  for (enum_types k : {TYPE_DV_INTERVAL_YM, TYPE_DV_INTERVAL_DS, TYPE_UNKNOW,
                       static_cast<enum_types>(25)}) {
    ClientObject client({TYPE_NUMBER, k});
    EXPECT_EQ(complex_type_to_dvci(&client.node), nullptr) << k;
  }
  // a named attribute without its nested description
  ClientObject nested({TYPE_OBJECT});
  EXPECT_EQ(complex_type_to_dvci(&nested.node), nullptr);
  // A top-level node that is not an object is refused as well.
  COMPLEX_TYPE scalar{};
  scalar.type = TYPE_NUMBER;
  EXPECT_EQ(complex_type_to_dvci(&scalar), nullptr);
}

TEST(KindTables, EdgesOfTheTable)
{
  struct Row {
    int kind;
    ub2 code;
    int slot;
    ub2 dty;
  };
  // UNKNOW, MAX and -1 all give the same code with slot and dty 0, so kinds at or past the ends of
  // the table fall to one fallback row. XMLTYPE has a slot but dty 0.
  const Row rows[] = {{DVCI_TYPE_NUMBER, 2, 22, 6},       {DVCI_TYPE_COLLECTION, 122, 40, 122},
                      {DVCI_TYPE_FLOAT, 100, 4, 21},      {DVCI_TYPE_DV_INTERVAL_DS, 190, 8, 190},
                      {DVCI_TYPE_XMLTYPE, 108, 8, 0},     {DVCI_TYPE_UNKNOW, 283, 0, 0},
                      {DVCI_TYPE_MAX, 283, 0, 0},          {-1, 283, 0, 0}};
  for (const Row &r : rows) {
    EXPECT_EQ(get_dvcitype_code(r.kind), r.code) << r.kind;
    EXPECT_EQ(get_dvcitype_offset(r.kind), r.slot) << r.kind;
    EXPECT_EQ(get_dvcitype_dty(r.kind), r.dty) << r.kind;
  }
}

}  // namespace
