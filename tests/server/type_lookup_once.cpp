// A type lookup asks the server about each type once, however often the
// type occurs in the tree: a tree of object types in which every level has
// two attributes of the next level's type.
#include <string>

#include "object_support.h"

namespace {

using dvtest::object_node;

class TypeLookupOnce : public dvtest::ObjectSession {
protected:
  static constexpr int kLevels = 6;

  void SetUp() override
  {
    ObjectSession::SetUp();
    if (HasFatalFailure())
      return;
    // The rows stay uncommitted: only this session's lookups see them.
    std::string types = "INSERT INTO dict_types (owner, type_name, typecode, attributes) VALUES ";
    std::string attrs =
        "INSERT INTO dict_type_attrs (owner, type_name, attr_name, attr_type_owner, "
        "attr_type_name, length, \"PRECISION\", scale, attr_no) VALUES ";
    for (int level = 1; level <= kLevels; ++level) {
      const std::string name = "'ONCE_L" + std::to_string(level) + "'";
      types += std::string(level > 1 ? ", " : "") + "(NULL, " + name + ", 'OBJECT', 2)";
      for (int a = 1; a <= 2; ++a) {
        const std::string attr = "'A" + std::to_string(a) + "'";
        attrs += std::string(level > 1 || a > 1 ? ", " : "") + "(NULL, " + name + ", " + attr +
                 (level < kLevels ? ", '.', 'ONCE_L" + std::to_string(level + 1) + "', NULL"
                                  : ", NULL, 'NUMBER', 22") +
                 ", NULL, NULL, " + std::to_string(a) + ")";
      }
    }
    ASSERT_EQ(mysql_query(svc->mysql, types.c_str()), 0) << mysql_error(svc->mysql);
    ASSERT_EQ(mysql_query(svc->mysql, attrs.c_str()), 0) << mysql_error(svc->mysql);
  }

  void TearDown() override
  {
    if (svc != nullptr) {
      EXPECT_EQ(mysql_query(svc->mysql, "ROLLBACK"), 0) << mysql_error(svc->mysql);
    }
    ObjectSession::TearDown();
  }

  static int count(const std::string &text, const std::string &what)
  {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
};

TEST_F(TypeLookupOnce, EachTypeIsAskedForOnce)
{
  MYSQL *m = svc->mysql;
  dvclnt_trace(m, 1);
  OCIType *t = type("ONCE_L1");
  const std::string trace = dvclnt_trace_text(m);
  dvclnt_trace(m, 0);
  ASSERT_NE(t, nullptr) << message();
  // one description and one attribute query per type (2^6 - 1 of each when
  // every occurrence was described anew)
  EXPECT_EQ(count(trace, "FROM ALL_TYPES WHERE"), kLevels) << trace;
  EXPECT_EQ(count(trace, "FROM ALL_TYPE_ATTRS WHERE"), kLevels);

  // The tree is whole: every occurrence is there, laid out inline, the
  // leaves' 2^6 NUMBERs one after another.
  const DVCI_COMPLEX_TYPE_OBJECT *node = object_node(t);
  int leaves = 1, offset = 0;
  for (int level = 1; level < kLevels; ++level) {
    ASSERT_EQ(node->attr_no, 2u);
    for (unsigned i = 0; i < 2; ++i) {
      ASSERT_EQ(node->child[i].type, DVCI_TYPE_OBJECT);
      ASSERT_NE(node->child[i].object, nullptr);
      EXPECT_STREQ(node->child[i].object->type_name,
                   ("ONCE_L" + std::to_string(level + 1)).c_str());
    }
    EXPECT_EQ(node->mem_size, 2 * 22 << (kLevels - level)) << level;
    // follow the second attribute: its slots start half way
    offset += node->mem_size / 2;
    EXPECT_EQ(node->child[1].mem_position, offset);
    node = reinterpret_cast<const DVCI_COMPLEX_TYPE_OBJECT *>(node->child[1].object);
    leaves *= 2;
  }
  EXPECT_EQ(node->child[0].type, DVCI_TYPE_NUMBER);
  EXPECT_EQ(node->child[1].mem_position, offset + 22);
  EXPECT_EQ(object_node(t)->mem_size, leaves * 2 * 22);

  // an instance of it is made and freed whole
  void *inst = new_instance(t, OCI_TYPECODE_OBJECT);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(OCIObjectFree(env, err, inst, OCI_DEFAULT), OCI_SUCCESS) << message();
}

}  // namespace
