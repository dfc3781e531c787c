// The client library's array fetch row decoder over hand-made binary rows:
// every length form of the wire, NUMBER text of decimals (fitting, cut,
// padded), NULLs, and rows whose values run past their end, which are
// refused without a byte written past the row's own array slots.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "array_column.h"
#include "dvclnt_stmt_internal.h"

namespace {

using dvclnt::ArraySink;
using dvclnt::ColSpec;
using dvclnt::Kind;

ColSpec spec(Kind kind, int server_type, unsigned int decimals = 0)
{
  ColSpec c{};
  c.kind = kind;
  c.server_type = server_type;
  c.is_unsigned = false;
  c.decimals = decimals;
  return c;
}

// A binary row: header byte, NULL bitmap (two reserved bits), values.
struct Row {
  std::vector<bool> nulls;
  std::string values;

  Row &null() { return nulls.push_back(true), *this; }
  Row &i32(int v)
  {
    nulls.push_back(false);
    values.append(reinterpret_cast<const char *>(&v), 4);
    return *this;
  }
  Row &text(const std::string &s)
  {
    nulls.push_back(false);
    const size_t n = s.size();
    if (n < 251) {
      values += static_cast<char>(n);
    } else if (n < 65536) {
      values += static_cast<char>(252);
      values += static_cast<char>(n & 0xff);
      values += static_cast<char>(n >> 8);
    } else {
      values += static_cast<char>(253);
      for (int i = 0; i < 3; ++i)
        values += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    values += s;
    return *this;
  }
  Row &bytes(const std::string &raw)  // a value's bytes as they stand
  {
    nulls.push_back(false);
    values += raw;
    return *this;
  }
  std::string wire() const
  {
    std::string out(1 + (nulls.size() + 9) / 8, '\0');
    for (size_t i = 0; i < nulls.size(); ++i)
      if (nulls[i])
        out[1 + (i + 2) / 8] = static_cast<char>(out[1 + (i + 2) / 8] | (1 << ((i + 2) % 8)));
    return out + values;
  }
};

constexpr int kRows = 3;
constexpr char kGuard = '#';

// Three columns of kRows rows: INT, text into `room` bytes of `shape`, a
// decimal (scale 4) into 8 bytes NUL-ended; indicators, lengths, codes.
struct Arrays {
  int id[kRows];
  std::vector<char> text;
  char amount[kRows][8];
  short ind[3][kRows];
  unsigned short len[3][kRows];
  unsigned short code[3][kRows];
  DVCLNT_ARRAY_COLUMN col[3];
  ArraySink sink;
  std::vector<ColSpec> specs;

  Arrays(int shape, unsigned long room)
      : text(kRows * room, kGuard),
        specs{spec(Kind::Int, MYSQL_TYPE_LONG), spec(Kind::Text, MYSQL_TYPE_VAR_STRING),
              spec(Kind::Decimal, MYSQL_TYPE_NEWDECIMAL, 4)}
  {
    memset(id, kGuard, sizeof id);
    memset(amount, kGuard, sizeof amount);
    memset(ind, kGuard, sizeof ind);
    memset(len, kGuard, sizeof len);
    memset(code, kGuard, sizeof code);
    memset(col, 0, sizeof col);
    set(col[0], DVCLNT_ARRAY_INT, reinterpret_cast<char *>(id), 4, 0);
    set(col[1], shape, text.data(), room, 1);
    set(col[2], DVCLNT_ARRAY_STRING, amount[0], 8, 2);
    sink.cols.resize(3);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(dvclnt::array_column_op(specs[i], col[i], sink.cols[i])) << i;
  }
  void set(DVCLNT_ARRAY_COLUMN &c, int shape, char *buf, unsigned long room, int k)
  {
    c = dvtest::array_column(shape, buf, room, ind[k], len[k], code[k]);
  }
  int take(const Row &r)
  {
    const std::string w = r.wire();
    sink.attention = false;
    return dvclnt::take_array_row(&sink, reinterpret_cast<const unsigned char *>(w.data()),
                                  w.size());
  }
  std::string slot(unsigned long row) const
  {
    return std::string(text.data() + row * col[1].room, col[1].room);
  }
};

TEST(ClntArrayRows, ValuesOfEveryLengthFormLandInTheirRows)
{
  const std::string long_text(300, 'L');
  Arrays a(DVCLNT_ARRAY_STRING, 400);
  EXPECT_EQ(a.take(Row().i32(7).text("abc").text("12.5000")), 0);
  EXPECT_EQ(a.take(Row().i32(-1).text(long_text).text("-0.0500")), 0);
  EXPECT_EQ(a.take(Row().null().null().text("0.0000")), 0);
  EXPECT_EQ(a.sink.row, 3u);
  EXPECT_EQ(a.id[0], 7);
  EXPECT_EQ(a.id[1], -1);
  EXPECT_EQ(std::string(a.slot(0).c_str()), "abc");
  EXPECT_EQ(a.slot(0)[4], kGuard);  // nothing after the NUL
  EXPECT_EQ(std::string(a.slot(1).c_str()), long_text);
  EXPECT_EQ(a.len[1][1], 300);
  EXPECT_EQ(std::string(a.amount[0]), "12.5");
  EXPECT_EQ(std::string(a.amount[1]), "-.05");
  EXPECT_EQ(std::string(a.amount[2]), "0");
  EXPECT_EQ(a.len[2][1], 4);
  // Row 3: NULLs keep the integer's slot as it was and empty the text.
  EXPECT_EQ(a.ind[0][2], -1);
  EXPECT_EQ(a.code[0][2], 1405);
  EXPECT_EQ(a.slot(2)[0], '\0');
  EXPECT_EQ(a.slot(2)[1], kGuard);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(a.code[2][r], 0) << r;
    EXPECT_EQ(a.ind[2][r], 0) << r;
  }
}

// Cut values: the indicator holds the full length (-2 above 32767), the
// code 1406, the mark the lengths; a padded CHAR is blanked after what fits.
TEST(ClntArrayRows, CutValuesAreMarkedWithTheirFullLength)
{
  struct Case {
    int shape;
    std::string value;
    std::string slot;
    short ind;
    unsigned long placed;
  };
  const std::string big(40000, 'b');
  const Case cases[] = {
      {DVCLNT_ARRAY_STRING, "abcdef", std::string("abcd\0", 5), 6, 4},
      {DVCLNT_ARRAY_STRING, "abcd", std::string("abcd\0", 5), 0, 4},
      {DVCLNT_ARRAY_STRING, "abcde", std::string("abcd\0", 5), 5, 4},
      {DVCLNT_ARRAY_CHAR, "abc", "abc  ", 0, 3},
      {DVCLNT_ARRAY_CHAR, "abcdefg", "abcde", 7, 5},
      {DVCLNT_ARRAY_VARCHAR, big, std::string("bbbb\0", 5), -2, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.substr(0, 8));
    Arrays a(c.shape, 5);
    const bool cut = c.ind != 0;
    EXPECT_EQ(a.take(Row().i32(1).text(c.value).text("1.0000")), cut ? 1 : 0);
    EXPECT_EQ(a.slot(0), c.slot);
    EXPECT_EQ(a.ind[1][0], c.ind);
    EXPECT_EQ(a.len[1][0], c.placed);
    EXPECT_EQ(a.code[1][0], cut ? 1406 : 0);
    EXPECT_EQ(a.col[1].mark, cut ? DVCLNT_ARRAY_CUT : 0);
    if (cut) {
      EXPECT_EQ(a.col[1].actual, c.value.size());
      EXPECT_EQ(a.col[1].placed, c.placed);
    }
    EXPECT_EQ(a.slot(1), std::string(5, kGuard));
  }
  // A decimal's NUMBER text is what is cut: "-12345.678" of "-12345.6780".
  Arrays a(DVCLNT_ARRAY_STRING, 5);
  EXPECT_EQ(a.take(Row().i32(1).text("x").text("-12345.6780")), 1);
  EXPECT_EQ(std::string(a.amount[0]), "-12345.");
  EXPECT_EQ(a.ind[2][0], 10);
  EXPECT_EQ(a.col[2].actual, 10u);
  EXPECT_EQ(a.col[2].placed, 7u);
}

// Rows whose values run past their end (or whose length form is no
// length) are refused: the row is not counted and the next row's slots
// stay as they were.
TEST(ClntArrayRows, ValuesRunningPastTheRowAreRefused)
{
  struct Case {
    const char *name;
    Row row;
  };
  const Case cases[] = {
      {"text longer than the row", Row().i32(1).bytes(std::string("\x05" "ab", 3)).text("1")},
      {"last value longer than the row", Row().i32(1).text("a").bytes(std::string("\x05" "12", 3))},
      {"integer cut short", Row().bytes("\x01\x02")},
      {"two-byte length cut short", Row().i32(1).bytes("\xfc\x01")},
      {"NULL marker as a length", Row().i32(1).bytes("\xfb").text("1")},
      {"no length form", Row().i32(1).bytes("\xff" "abc").text("1")},
      {"eight-byte length beyond the row",
       Row().i32(1).text("a").bytes(std::string("\xfe\x00\x00\x00\x00\x01\x00\x00\x00", 9))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Arrays a(DVCLNT_ARRAY_STRING, 5);
    a.sink.malformed = false;
    EXPECT_EQ(a.take(c.row), 1);
    EXPECT_TRUE(a.sink.malformed);
    EXPECT_EQ(a.sink.row, 0u);
    EXPECT_EQ(a.slot(1), std::string(5, kGuard));
  }
  // Shorter than its NULL bitmap.
  Arrays a(DVCLNT_ARRAY_STRING, 5);
  const unsigned char header[1] = {0};
  a.sink.malformed = false;
  EXPECT_EQ(dvclnt::take_array_row(&a.sink, header, 1), 1);
  EXPECT_TRUE(a.sink.malformed);
}

}  // namespace
