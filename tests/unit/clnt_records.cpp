// Exported helpers of the client library's statement records: sizes of the
// complex-parameter records and LOB locator bytes.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "mysql.h"

namespace {

TEST(ComplexRecords, SizeFollowsTheTypeAndTheCursorWalksThem)
{
  struct Case {
    enum enum_field_types type;
    unsigned int size;
  } cases[] = {
      {MYSQL_TYPE_LONGLONG, 24},   {MYSQL_TYPE_DATETIME, 24},   {MYSQL_TYPE_DV_TIMESTAMP_NANO, 24},
      {MYSQL_TYPE_NEWDECIMAL, 32}, {MYSQL_TYPE_VAR_STRING, 32}, {MYSQL_TYPE_DV_RAW, 32},
      {MYSQL_TYPE_ORA_CLOB, 32},   {MYSQL_TYPE_OBJECT, 48},     {MYSQL_TYPE_ARRAY, 48},
      {MYSQL_TYPE_PLARRAY, 64},
  };
  // The ten records take 3·24 + 4·32 + 2·48 + 64 = 360 bytes, which fits the 512-byte buffer.
  unsigned char buf[512] = {0};
  size_t at = 0;
  for (const Case &c : cases) {
    EXPECT_EQ(convert_type_to_complex(c.type), c.size) << c.type;
    // Only each header's buffer_type is written, and the records are packed back to back at their
    // own sizes, so each type alone decides how far the cursor moves.
    reinterpret_cast<st_mysql_complex_bind_header *>(buf + at)->buffer_type = c.type;
    at += c.size;
  }
  unsigned char *cursor = buf;
  for (const Case &c : cases) {
    unsigned char *before = cursor;
    // skip_param_complex moves the cursor past one record, by the size of the type at the cursor.
    skip_param_complex(&cursor);
    EXPECT_EQ(cursor - before, static_cast<long>(c.size)) << c.type;
  }
  skip_param_complex(nullptr);  // refused quietly
}

std::string locator(unsigned int offset, unsigned int size, const std::string &tail)
{
  // A zeroed header of DV_LOB_LOCATOR_HEADER bytes, with the magic at offset 0, the version at 4,
  // the payload offset at 32 and the payload size at 36; the tail follows as the payload bytes.
  std::string l(DV_LOB_LOCATOR_HEADER, '\0');
  const unsigned int magic = DV_LOB_LOCATOR_MAGIC, version = 1;
  memcpy(&l[0], &magic, 4);
  memcpy(&l[4], &version, 4);
  memcpy(&l[32], &offset, 4);
  memcpy(&l[36], &size, 4);
  return l + tail;
}

TEST(LobLocators, PayloadMustLieWithinTheBytes)
{
  // All bits set is the payload length reported when the bytes are refused.
  const unsigned long long none = ~0ULL;
  struct Case {
    const char *name;
    std::string bytes;
    int version;
    unsigned long long payload;
  } cases[] = {
      {"value in line", locator(0, 5, "hello"), 1, 5},
      {"after an offset", locator(2, 3, "..abc"), 1, 3},
      {"empty", locator(0, 0, ""), 1, 0},
      {"payload one byte past the end", locator(0, 6, "hello"), 0, none},
      {"header one byte short", locator(0, 0, "").substr(0, DV_LOB_LOCATOR_HEADER - 1), 0, none},
      {"no magic", std::string(48, 'x'), 0, none},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The version is reported only when the magic is present and offset plus size fits within the
    // bytes after the header. For example, offset 2 plus size 3 fits a 5-byte tail, but size 6
    // with a 5-byte tail gives version 0.
    EXPECT_EQ(get_dv_lob_locator_version(c.bytes.data(), c.bytes.size()), c.version);
    EXPECT_EQ(get_dv_lob_payload_data_len(c.bytes.data(), c.bytes.size()), c.payload);
  }
  // A null pointer gives version 0 whatever length is passed.
  EXPECT_EQ(get_dv_lob_locator_version(nullptr, 100), 0);
}

// The temporary mark is a bit of a version-1 header's option word; the
// same bytes of a version-2 header are no such word.
TEST(LobLocators, TemporaryMarkOfVersionOneHeaders)
{
  auto with = [](std::string l, unsigned int version_word, unsigned char option) {
    memcpy(&l[4], &version_word, 4);
    // Byte 30 of the header is the option byte the temporary mark is read from.
    l[30] = static_cast<char>(option);
    return l;
  };
  const std::string v1 = locator(0, 5, "hello");
  struct Case {
    const char *name;
    std::string bytes;
    int temporary;
  } cases[] = {
      {"marked", with(v1, 1, DV_LOB_LOCATOR_TEMPORARY), 1},
      {"other option bits", with(v1, 1, 0xFE), 0},
      {"not marked", v1, 0},
      {"version 2", with(v1, 2, DV_LOB_LOCATOR_TEMPORARY), 0},
      {"payload past the end", with(locator(0, 6, "hello"), 1, DV_LOB_LOCATOR_TEMPORARY), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A header whose payload runs past the end is refused as a whole, so even a set mark reads as
    // 0.
    EXPECT_EQ(get_dv_lob_locator_temporary(c.bytes.data(), c.bytes.size()), c.temporary);
  }
  EXPECT_EQ(get_dv_lob_locator_temporary(nullptr, 100), 0);
}

}  // namespace
