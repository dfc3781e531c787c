// The client library's column descriptions (Meta): a copy or an
// assignment holds texts of its own, so that it outlives the record it was
// made from (a statement's described columns are replaced at each
// prepare); a move takes the texts along.
#include <string.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "dvclnt_stmt_internal.h"

namespace {

using dvclnt::Meta;

// Two columns; texts longer than a short string's inline room, so they
// live on the heap.
Meta described()
{
  Meta m;
  const char *names[] = {"A_COLUMN_NAME_OF_SOME_LENGTH", "ANOTHER_COLUMN_NAME_AS_LONG"};
  for (const char *n : names) {
    MYSQL_FIELD f;
    memset(&f, 0, sizeof f);
    f.name = m.keep(n, strlen(n));
    f.org_name = m.keep(n, strlen(n));
    f.table = f.org_table = m.keep("A_TABLE_NAME_OF_SOME_LENGTH", 27);
    f.db = m.keep("A_SCHEMA_NAME_OF_SOME_LENGTH", 28);
    f.catalog = m.keep("def", 3);
    f.def = nullptr;
    f.type_name = m.keep("AN_OBJECT_TYPE_NAME_OF_LENGTH", 29);
    f.owner_name = m.keep("AN_OWNER_NAME_OF_SOME_LENGTH", 28);
    m.fields.push_back(f);
    m.cols.push_back(dvclnt::ColSpec{dvclnt::Kind::Text, MYSQL_TYPE_VAR_STRING,
                                     MYSQL_TYPE_VAR_STRING, false, 0});
  }
  return m;
}

void expect_described(const Meta &m)
{
  ASSERT_EQ(m.size(), 2u);
  EXPECT_STREQ(m.fields[0].name, "A_COLUMN_NAME_OF_SOME_LENGTH");
  EXPECT_STREQ(m.fields[1].org_name, "ANOTHER_COLUMN_NAME_AS_LONG");
  EXPECT_STREQ(m.fields[1].table, "A_TABLE_NAME_OF_SOME_LENGTH");
  EXPECT_STREQ(m.fields[0].org_table, "A_TABLE_NAME_OF_SOME_LENGTH");
  EXPECT_STREQ(m.fields[0].db, "A_SCHEMA_NAME_OF_SOME_LENGTH");
  EXPECT_STREQ(m.fields[1].catalog, "def");
  EXPECT_EQ(m.fields[1].def, nullptr);
  EXPECT_STREQ(m.fields[0].type_name, "AN_OBJECT_TYPE_NAME_OF_LENGTH");
  EXPECT_STREQ(m.fields[1].owner_name, "AN_OWNER_NAME_OF_SOME_LENGTH");
}

// Each way of making a second record, then the first one replaced by an
// empty record (as a new prepare does): the second still reads its texts.
TEST(ClientMeta, CopiesAndMovesOutliveTheirSource)
{
  struct Way {
    const char *name;
    Meta (*make)(Meta &src);
  } ways[] = {
      {"copy", [](Meta &src) { return Meta(src); }},
      {"copy assignment", [](Meta &src) {
         Meta m = described();  // texts of its own, dropped by the assignment
         m = src;
         return m;
       }},
      {"move", [](Meta &src) { return Meta(std::move(src)); }},
      {"move assignment", [](Meta &src) {
         Meta m;
         m = std::move(src);
         return m;
       }},
  };
  for (const Way &w : ways) {
    SCOPED_TRACE(w.name);
    Meta src = described();
    Meta made = w.make(src);
    src = Meta();
    expect_described(made);
  }
}

}  // namespace
