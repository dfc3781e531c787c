// The texts of a UTF-16 environment's API: the conversions both ways, the
// argument reader, the result writer cut on a character boundary, the
// texts kept on records, and the refusal of texts that are not UTF-16.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "core/oci_utf16.h"

namespace {

using dvoci::utf16::from_utf8;
using dvoci::utf16::size_of;
using dvoci::utf16::to_utf8;
using dvoci::utf16::whole_chars;

std::string bytes_of(const std::u16string &s)
{
  return std::string(reinterpret_cast<const char *>(s.data()), 2 * s.size());
}

std::u16string u16_of(const void *p, size_t nbytes)
{
  return std::u16string(static_cast<const char16_t *>(p), nbytes / 2);
}

// The same text in both forms: ASCII, two-byte, three-byte and four-byte
// UTF-8 characters (the last a surrogate pair), mixed.
struct Pair {
  std::u16string u16;
  std::string u8;
};
const Pair kPairs[] = {
    {u"", ""},
    {u"scott", "scott"},
    {u"caf\u00e9", "caf\xc3\xa9"},
    {u"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
    {u"\U0001F600", "\xf0\x9f\x98\x80"},
    {u"a\u00e9\u65e5\U0001F600z", "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80z"},
};

TEST(Utf16Text, ConvertsBothWaysExactly)
{
  for (const Pair &p : kPairs) {
    SCOPED_TRACE(p.u8);
    std::string u8;
    ASSERT_TRUE(to_utf8(p.u16.data(), 2 * p.u16.size(), u8));
    EXPECT_EQ(u8, p.u8);
    EXPECT_EQ(size_of(p.u8.data(), p.u8.size()), 2 * p.u16.size());
    char16_t out[16];
    size_t need = 0;
    const size_t w = from_utf8(p.u8.data(), p.u8.size(), out, sizeof out, &need);
    EXPECT_EQ(w, 2 * p.u16.size());
    EXPECT_EQ(need, 2 * p.u16.size());
    EXPECT_EQ(u16_of(out, w), p.u16);
  }
}

TEST(Utf16Text, SurrogateHalvesAndCharacterCounts)
{
  // Each end of the two ranges next to the unit just outside it.
  const struct {
    unsigned unit;
    bool high, low;
  } units[] = {
      {0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false},
      {0xDC00, false, true},  {0xDFFF, false, true}, {0xE000, false, false},
  };
  for (const auto &u : units) {
    SCOPED_TRACE(u.unit);
    EXPECT_EQ(dvoci::utf16::is_high(u.unit), u.high);
    EXPECT_EQ(dvoci::utf16::is_low(u.unit), u.low);
  }
  // A pair is one character; so is every other unit.
  const struct {
    std::u16string text;
    size_t chars;
  } texts[] = {{u"", 0}, {u"scott", 5}, {u"😀", 1}, {u"aé日😀z", 5},
               {u"😀😀", 2}};
  for (const auto &t : texts) {
    // At an odd address too: the text may sit anywhere in a caller's buffer.
    std::string shifted = "x" + bytes_of(t.text);
    EXPECT_EQ(dvoci::utf16::chars_of(t.text.data(), t.text.size()), t.chars);
    EXPECT_EQ(dvoci::utf16::chars_of(shifted.data() + 1, t.text.size()), t.chars);
  }
}

TEST(Utf16Text, RefusesTextsThatAreNotUtf16)
{
  const std::string odd = bytes_of(u"ab").substr(0, 3);
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"odd byte count", odd},
      {"lone high surrogate at the end", bytes_of(u"a\xD800")},
      {"high surrogate before a plain unit", bytes_of(u"\xD800x")},
      {"lone low surrogate", bytes_of(u"\xDC00")},
      {"pair in the wrong order", bytes_of(u"\xDE00\xD83D")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string u8;
    EXPECT_FALSE(to_utf8(c.bytes.data(), c.bytes.size(), u8));
  }
}

TEST(Utf16Text, CutsOnCharacterBoundaries)
{
  // "a" + U+1F600 + "b": a short buffer never gets half of the pair.
  const std::string u8 = "a\xf0\x9f\x98\x80" "b";
  const struct {
    size_t cap;
    std::u16string want;
  } cases[] = {
      {0, u""}, {2, u"a"}, {4, u"a"}, {5, u"a"}, {6, u"a\U0001F600"}, {8, u"a\U0001F600b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cap);
    char16_t out[8] = {};
    size_t need = 0;
    const size_t w = from_utf8(u8.data(), u8.size(), out, c.cap, &need);
    EXPECT_EQ(u16_of(out, w), c.want);
    EXPECT_EQ(need, 8u);
  }
  // A UTF-16 length that ends inside a pair is cut before it.
  const std::u16string t = u"a\U0001F600";
  EXPECT_EQ(whole_chars(t.data(), 4), 2u);
  EXPECT_EQ(whole_chars(t.data(), 6), 6u);
  EXPECT_EQ(whole_chars(t.data(), 5), 2u);
  // Bytes that are not UTF-8 come out as U+FFFD, one per byte.
  char16_t out[4];
  const size_t w = from_utf8("\xff" "a", 2, out, sizeof out);
  EXPECT_EQ(u16_of(out, w), u"\uFFFDa");
}

class Utf16Env : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(OCIEnvCreate(&u16env, OCI_UTF16 | OCI_THREADED, nullptr, nullptr, nullptr, nullptr,
                           0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIEnvCreate(&plain, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
  }
  void TearDown() override
  {
    EXPECT_EQ(OCIHandleFree(u16env, OCI_HTYPE_ENV), OCI_SUCCESS);
    EXPECT_EQ(OCIHandleFree(plain, OCI_HTYPE_ENV), OCI_SUCCESS);
  }
  OCIEnv *u16env = nullptr;
  OCIEnv *plain = nullptr;
};

TEST_F(Utf16Env, ArgumentsAreConvertedOnlyInAUtf16Environment)
{
  const std::u16string name = u"\u65e5\U0001F600";
  dvoci::TextIn in;
  ASSERT_TRUE(in.read(u16env, name.data(), 2 * name.size()));
  EXPECT_TRUE(in.converted());
  EXPECT_EQ(std::string(in.chars(), in.len()), "\xe6\x97\xa5\xf0\x9f\x98\x80");

  dvoci::TextIn nul;
  ASSERT_TRUE(nul.read_nul(u16env, name.c_str()));
  EXPECT_EQ(std::string(nul.c_str()), "\xe6\x97\xa5\xf0\x9f\x98\x80");

  // Elsewhere the caller's bytes go on in place, not copied.
  const char *bytes = "scott";
  dvoci::TextIn as_is;
  ASSERT_TRUE(as_is.read(plain, bytes, 5));
  EXPECT_FALSE(as_is.converted());
  EXPECT_EQ(static_cast<const void *>(as_is.ptr()), static_cast<const void *>(bytes));

  dvoci::TextIn bad;
  const std::u16string lone = u"x\xD800";
  EXPECT_FALSE(bad.read(u16env, lone.data(), 2 * lone.size()));
  EXPECT_FALSE(bad.read(u16env, name.data(), 3));
}

TEST_F(Utf16Env, ResultsAreWrittenWholeCharactersWithTheirTerminator)
{
  const std::string u8 = "caf\xc3\xa9\xf0\x9f\x98\x80";  // "café" + U+1F600: 12 bytes
  const struct {
    size_t cap;
    std::u16string want;
  } cases[] = {
      {14, u"caf\u00e9\U0001F600"},  // room for all and the 2-byte NUL
      {13, u"caf\u00e9"},            // the pair and the NUL do not both fit
      {11, u"caf\u00e9"},
      {4, u"c"},
      {2, u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cap);
    char buf[16];
    memset(buf, 0x7f, sizeof buf);
    size_t need = 0;
    const size_t w = dvoci::text_out(u16env, buf, c.cap, u8.data(), u8.size(), true, &need);
    EXPECT_EQ(u16_of(buf, w), c.want);
    EXPECT_EQ(need, 12u);
    EXPECT_EQ(buf[w], 0);
    EXPECT_EQ(buf[w + 1], 0);
  }
}

TEST_F(Utf16Env, KeptTextsAreUtf16AndStayWhileTheyDoNotChange)
{
  OCIError *err = nullptr;
  ASSERT_EQ(OCIHandleAlloc(u16env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
  ub4 len = 0;
  const OraText *first = dvoci::kept_text(err, 1, "\xc3\xa9t\xc3\xa9", 5, &len);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(u16_of(first, len), u"\u00e9t\u00e9");
  EXPECT_EQ(first[len], 0);
  EXPECT_EQ(first[len + 1], 0);
  // Read again unchanged: the first answer is still the one given (a
  // program may hold it).
  const OraText *again = dvoci::kept_text(err, 1, "\xc3\xa9t\xc3\xa9", 5, &len);
  EXPECT_EQ(again, first);
  EXPECT_EQ(u16_of(first, len), u"\u00e9t\u00e9");
  // A changed text replaces it.
  const OraText *changed = dvoci::kept_text(err, 1, "x", 1, &len);
  EXPECT_EQ(u16_of(changed, len), u"x");
  EXPECT_EQ(OCIHandleFree(err, OCI_HTYPE_ERROR), OCI_SUCCESS);

  // Elsewhere the text itself is handed out.
  OCIError *perr = nullptr;
  ASSERT_EQ(OCIHandleAlloc(plain, reinterpret_cast<void **>(&perr), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
  const char *text = "abc";
  EXPECT_EQ(static_cast<const void *>(dvoci::kept_text(perr, 1, text, 3, &len)),
            static_cast<const void *>(text));
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(OCIHandleFree(perr, OCI_HTYPE_ERROR), OCI_SUCCESS);
}

}  // namespace
