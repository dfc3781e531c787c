// The client library's reading of quoted statement text (skip_quoted):
// where a string or quoted name ends, with doubled quotes, backslashes (no
// escape character) and texts that end inside the quotes.
#include <string.h>

#include <gtest/gtest.h>

#include "dvclnt_sql_comment.h"

namespace {

TEST(SqlQuoted, EndsWhereTheServerEndsIt)
{
  struct Case {
    const char *text;  // quoted text begins at 0 unless it starts with x
    size_t next;       // index past it
    bool closed;
  } cases[] = {
      {"'ab' x", 4, true},
      {"'it''s' x", 7, true},
      {"'''' x", 4, true},
      {"'a\\'b' x", 4, true},       // a backslash is an ordinary character
      {"'C:\\' x", 5, true},
      {"'a\\\\' x", 5, true},
      {"'a\\''b' x", 7, true},      // and a doubled quote after it is one quote
      {"\"q\"\"n\" x", 6, true},    // a quoted name: doubled quote
      {"\"a\\\" x", 4, true},       // no backslash escape in a name
      {"`b``q` x", 6, true},
      {"'a\" x", 5, false},         // the other quote does not end it
      {"'ab", 3, false},
      {"'ab''", 5, false},          // a doubled quote at the very end
      {"'ab\\", 4, false},          // a backslash at the very end
      {"x'a'", 0, false},           // not quoted text
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    size_t next = 99;
    bool closed = !c.closed;
    const bool quoted = dvclnt::skip_quoted(c.text, strlen(c.text), 0, &next, &closed);
    if (c.text[0] == 'x') {
      EXPECT_FALSE(quoted);
      continue;
    }
    ASSERT_TRUE(quoted);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(closed, c.closed);
  }
}

}  // namespace
