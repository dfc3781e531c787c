// CLOBs read and written as UTF-16: in an environment made with mode
// OCI_UTF16 and in one made with character set id 1000, on both roads;
// with csid 1000, 2000 and 2002 (each in its byte order) in a UTF-8
// environment; as NCLOB data (SQLCS_NCHAR) where only the national
// character set is UTF-16.  Amounts and offsets count
// UTF-16 code units (a character outside the BMP counts 2); the server
// keeps UTF-8.
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_lob_handle.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"
#include "trace_names.h"

namespace {

using exec_test::Road;

enum class EnvKind { ModeBit, CharsetId, NcharOnly, Utf8 };

constexpr ub2 kAl32Utf8 = 873;

// 'é', three CJK characters and two characters outside the BMP.
const std::u16string kText = u"h\u00e9llo \u65e5\u672c\u8a9e \U0001F600x\U00010348!";
const char kTextUtf8[] =
    "h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80x\xF0\x90\x8D\x88!";

std::u16string widen(const std::string &ascii)
{
  return std::u16string(ascii.begin(), ascii.end());
}

ub4 bytes_of(const std::u16string &s) { return static_cast<ub4>(s.size() * 2); }

constexpr ub2 kBigEndianId = 2000;     // AL16UTF16
constexpr ub2 kLittleEndianId = 2002;  // AL16UTF16LE

// The bytes of t as character set `id` lays them out: 1000 the machine's
// order, 2000 big-endian, 2002 little-endian.
std::string in_order(const std::u16string &t, ub2 id)
{
  const bool machine_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  const bool big = id == kBigEndianId || (id == OCI_UTF16ID && machine_big);
  std::string out;
  for (char16_t u : t) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  }
  return out;
}

// The six-argument callback of OCILobRead2, keeping each piece's bytes.
sb4 collect_bytes(void *ctxp, const void *bufp, oraub8 len, ub1 piece, void **, oraub8 *)
{
  auto *pieces = static_cast<std::vector<std::pair<std::string, ub1>> *>(ctxp);
  pieces->emplace_back(std::string(static_cast<const char *>(bufp), len), piece);
  return OCI_CONTINUE;
}

std::string payload_of(const OCILobLocator *l)
{
  if (l->data_length < 40)
    return "<no locator>";
  ub4 off, size;
  memcpy(&off, l->buffer + 32, 4);
  memcpy(&size, l->buffer + 36, 4);
  return std::string(l->buffer + 40 + off, size);
}

// An environment of the kind asked for, an error handle and a session on
// the road asked for, logged on with texts the environment takes.
class Utf16Session
{
public:
  Utf16Session(Road road, EnvKind kind, ub2 ncharset = 2000)
  {
    dvtest::no_tns_files();
    sword rc;
    switch (kind) {
    case EnvKind::ModeBit:
      rc = OCIEnvCreate(&env, OCI_UTF16 | OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr,
                        nullptr, 0, nullptr);
      break;
    case EnvKind::CharsetId:
      rc = OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                           OCI_UTF16ID, OCI_UTF16ID);
      break;
    case EnvKind::NcharOnly:
      rc = OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                           kAl32Utf8, ncharset);
      break;
    default:
      rc = OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
      break;
    }
    EXPECT_EQ(rc, OCI_SUCCESS);
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    utf16 = kind == EnvKind::ModeBit || kind == EnvKind::CharsetId;
    if (road == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    const dvtest::TestDb &db = dvtest::TestDb::get();
    const std::string link = dvtest::test_server_link();
    if (utf16) {
      const std::u16string u = widen(db.user), p = widen(db.password), l = widen(link);
      rc = OCILogon(env, err, &svc, reinterpret_cast<const OraText *>(u.data()), bytes_of(u),
                    reinterpret_cast<const OraText *>(p.data()), bytes_of(p),
                    reinterpret_cast<const OraText *>(l.data()), bytes_of(l));
    } else {
      rc = dvtest::logon_test_user(env, err, &svc);
    }
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(OCIDescriptorAlloc(env, reinterpret_cast<void **>(&loc), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
  }
  ~Utf16Session()
  {
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    if (svc != nullptr) {
      EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
    }
    EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  }
  Utf16Session(const Utf16Session &) = delete;
  Utf16Session &operator=(const Utf16Session &) = delete;

  sb4 code() const { return err->err_code; }
  std::string text() const { return err->err_message; }

  // A temporary CLOB in loc, empty.
  void make_temp()
  {
    ASSERT_EQ(OCILobCreateTemporary(svc, err, loc, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, 0,
                                    OCI_DURATION_SESSION),
              OCI_SUCCESS)
        << text();
  }

  // Writes t at unit offset 1 in one piece (csid, csfrm as given).
  void write(const std::u16string &t, oraub8 offset = 1, ub2 csid = 0, ub1 csfrm = SQLCS_IMPLICIT)
  {
    oraub8 chars = t.size(), bytes = 0;
    ASSERT_EQ(OCILobWrite2(svc, err, loc, &bytes, &chars, offset, const_cast<char16_t *>(t.data()),
                           bytes_of(t), OCI_ONE_PIECE, nullptr, nullptr, csid, csfrm),
              OCI_SUCCESS)
        << text();
    EXPECT_EQ(chars, t.size());
    EXPECT_EQ(bytes, bytes_of(t));
  }

  // The whole CLOB as UTF-16, read in one buffer.
  std::u16string read_all(ub2 csid = 0)
  {
    std::u16string buf(256, u'\0');
    oraub8 chars = 256, bytes = 0;
    EXPECT_EQ(OCILobRead2(svc, err, loc, &bytes, &chars, 1, &buf[0], bytes_of(buf), OCI_ONE_PIECE,
                          nullptr, nullptr, csid, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << text();
    EXPECT_EQ(bytes, chars * 2);
    return buf.substr(0, chars);
  }

  oraub8 length()
  {
    oraub8 n = 0;
    EXPECT_EQ(OCILobGetLength2(svc, err, loc, &n), OCI_SUCCESS) << text();
    return n;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCILobLocator *loc = nullptr;
  bool utf16 = false;
};

std::string param_name(const ::testing::TestParamInfo<std::tuple<Road, EnvKind>> &info)
{
  return std::string(std::get<0>(info.param) == Road::Plain ? "Plain" : "PrepareExecute") +
         (std::get<1>(info.param) == EnvKind::ModeBit ? "ModeBit" : "CharsetId");
}

class Utf16Lob : public ::testing::TestWithParam<std::tuple<Road, EnvKind>>
{
protected:
  Utf16Lob() : s(std::get<0>(GetParam()), std::get<1>(GetParam())) {}
  Utf16Session s;
};

TEST_P(Utf16Lob, WrittenTextComesBackExactlyAndServerKeepsUtf8)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(kText));
  EXPECT_EQ(payload_of(s.loc), kTextUtf8);
  EXPECT_EQ(s.read_all(), kText);
  // Lengths count code units: each pair counts 2.
  EXPECT_EQ(s.length(), kText.size());
  ub4 len32 = 0;
  ASSERT_EQ(OCILobGetLength(s.svc, s.err, s.loc, &len32), OCI_SUCCESS) << s.text();
  EXPECT_EQ(len32, kText.size());
}

TEST_P(Utf16Lob, OffsetsAndAmountsCountCodeUnits)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(kText));
  // kText: h é l l o ␠ 日 本 語 ␠ [D83D DE00] x [D800 DF48] !
  //  unit: 1 2 3 4 5 6 7 8 9 10  11   12   13  14   15   16
  struct Case {
    const char *name;
    ub4 offset, amount;
  } cases[] = {
      {"start", 1, 3},
      {"CJK", 7, 3},
      {"whole pair", 11, 2},
      {"from the low half", 12, 3},
      {"to the high half", 9, 3},
      {"both pairs", 10, 7},
      {"past the end", 15, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string want = kText.substr(c.offset - 1, c.amount);
    char16_t buf[32];
    ub4 amt = c.amount;
    ASSERT_EQ(OCILobRead(s.svc, s.err, s.loc, &amt, c.offset, buf, sizeof buf, nullptr, nullptr, 0,
                         SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(std::u16string(buf, amt), want);
  }
}

TEST_P(Utf16Lob, PiecesThatSplitPairsLoseNothing)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(kText));
  // Streams (amount 0: to the end) of 1-, 2- and 3-unit pieces: the
  // 1-unit pieces split both pairs (units 11-12 and 14-15), the 2-unit
  // ones the second.
  for (ub4 room : {1u, 2u, 3u}) {
    SCOPED_TRACE(room);
    std::u16string got;
    char16_t buf[3];
    ub4 amt = 0;
    sword rc;
    int calls = 0;
    do {
      rc = OCILobRead(s.svc, s.err, s.loc, &amt, 1, buf, room * 2, nullptr, nullptr, 0,
                      SQLCS_IMPLICIT);
      ASSERT_TRUE(rc == OCI_NEED_DATA || rc == OCI_SUCCESS) << rc << " " << s.text();
      got.append(buf, amt);
      ASSERT_LT(++calls, 40);
    } while (rc == OCI_NEED_DATA);
    EXPECT_EQ(got, kText);
    EXPECT_EQ(s.loc->is_stream, 0);
  }

  // Consecutive one-buffer reads of 5 units from the offset the last one
  // ended at.
  std::u16string got;
  for (ub4 off = 1; off <= kText.size(); off += 5) {
    char16_t buf[5];
    oraub8 chars = 5, bytes = 0;
    ASSERT_EQ(OCILobRead2(s.svc, s.err, s.loc, &bytes, &chars, off, buf, sizeof buf, OCI_ONE_PIECE,
                          nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    got.append(buf, chars);
  }
  EXPECT_EQ(got, kText);
}

// The six-argument callback of OCILobRead2: every piece of a stream.
sb4 collect(void *ctxp, const void *bufp, oraub8 len, ub1 piece, void **, oraub8 *)
{
  auto *pieces = static_cast<std::vector<std::pair<std::u16string, ub1>> *>(ctxp);
  pieces->emplace_back(std::u16string(static_cast<const char16_t *>(bufp), len / 2), piece);
  return OCI_CONTINUE;
}

TEST_P(Utf16Lob, CallbackReadGivesEveryPiece)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(kText));
  std::vector<std::pair<std::u16string, ub1>> pieces;
  char16_t buf[4];
  oraub8 chars = 0, bytes = 0;
  ASSERT_EQ(OCILobRead2(s.svc, s.err, s.loc, &bytes, &chars, 1, buf, sizeof buf, OCI_FIRST_PIECE,
                        &pieces, collect, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << s.text();
  ASSERT_EQ(pieces.size(), 4u);
  std::u16string got;
  for (const auto &p : pieces)
    got += p.first;
  EXPECT_EQ(got, kText);
  EXPECT_EQ(pieces.front().second, OCI_FIRST_PIECE);
  EXPECT_EQ(pieces[1].second, OCI_NEXT_PIECE);
  EXPECT_EQ(pieces.back().second, OCI_LAST_PIECE);
}

TEST_P(Utf16Lob, PiecewiseWriteJoinsPairsSplitAcrossPieces)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  // Pieces of 11, 3 and 2 units: the first ends with the high half of
  // the first pair, the second with the high half of the second.
  const size_t cuts[] = {0, 11, 14, kText.size()};
  const ub1 codes[] = {OCI_FIRST_PIECE, OCI_NEXT_PIECE, OCI_LAST_PIECE};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::u16string part = kText.substr(cuts[i], cuts[i + 1] - cuts[i]);
    ub4 amt = static_cast<ub4>(kText.size());
    ASSERT_EQ(OCILobWrite(s.svc, s.err, s.loc, &amt, 1, const_cast<char16_t *>(part.data()),
                          bytes_of(part), codes[i], nullptr, nullptr, 0, SQLCS_IMPLICIT),
              i < 2 ? OCI_NEED_DATA : OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(amt, i < 2 ? part.size() : kText.size());
  }
  EXPECT_EQ(payload_of(s.loc), kTextUtf8);
  EXPECT_EQ(s.read_all(), kText);
}

TEST_P(Utf16Lob, WriteOffsetsAndTrimsInCodeUnits)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(u"a\U0001F600bc"));
  // Unit 4 is 'b' (the pair is units 2 and 3).
  ASSERT_NO_FATAL_FAILURE(s.write(u"\u65e5", 4));
  EXPECT_EQ(s.read_all(), u"a\U0001F600\u65e5c");
  // Past the end: blanks fill the gap.
  ASSERT_NO_FATAL_FAILURE(s.write(u"Z", 7));
  EXPECT_EQ(s.read_all(), u"a\U0001F600\u65e5c Z");

  ASSERT_EQ(OCILobTrim2(s.svc, s.err, s.loc, 3), OCI_SUCCESS) << s.text();
  EXPECT_EQ(s.read_all(), u"a\U0001F600");
  EXPECT_EQ(s.length(), 3u);
  // Neither a trim nor a write may split the pair.
  EXPECT_EQ(OCILobTrim2(s.svc, s.err, s.loc, 2), OCI_ERROR);
  EXPECT_EQ(s.code(), 29275);
  std::u16string x = u"x";
  oraub8 chars = 1, bytes = 0;
  EXPECT_EQ(OCILobWrite2(s.svc, s.err, s.loc, &bytes, &chars, 3, &x[0], 2, OCI_ONE_PIECE, nullptr,
                         nullptr, 0, SQLCS_IMPLICIT),
            OCI_ERROR);
  EXPECT_EQ(s.code(), 29275);
  EXPECT_EQ(payload_of(s.loc), "a\xF0\x9F\x98\x80");
}

TEST_P(Utf16Lob, BadUtf16IsRefusedWithNothingWritten)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(u"keep"));
  struct Case {
    const char *name;
    std::u16string data;
    oraub8 byte_len;
    oraub8 chars;
  } cases[] = {
      {"odd byte count", u"abc", 5, 0},
      {"unpaired high surrogate", std::u16string(u"ab") + char16_t(0xD800) + u"c", 8, 4},
      {"unpaired low surrogate", std::u16string(u"a") + char16_t(0xDC00), 4, 2},
      {"amount ends inside a pair", u"a\U0001F600", 6, 2},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    dvclnt_trace(s.svc->mysql, 1);
    oraub8 chars = c.chars, bytes = c.byte_len;
    EXPECT_EQ(OCILobWrite2(s.svc, s.err, s.loc, &bytes, c.chars ? &chars : nullptr, 1, &c.data[0],
                           c.byte_len, OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_ERROR);
    EXPECT_EQ(s.code(), 29275);
    // Nothing reached the server.
    EXPECT_EQ(dvtest::untagged(dvclnt_trace_text(s.svc->mysql)), "");
    dvclnt_trace(s.svc->mysql, 0);
    EXPECT_EQ(payload_of(s.loc), "keep");
  }
}

// A program's UTF-16 buffer need not be aligned for 2-byte units.
TEST_P(Utf16Lob, BuffersAtOddAddresses)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  std::vector<char> store(2 * kText.size() + 2);
  char *odd = store.data() + 1;
  memcpy(odd, kText.data(), 2 * kText.size());
  // Written in two pieces, the first ending with the high half of a pair.
  ub4 amt = static_cast<ub4>(kText.size());
  ASSERT_EQ(OCILobWrite(s.svc, s.err, s.loc, &amt, 1, odd, 22, OCI_FIRST_PIECE, nullptr, nullptr, 0,
                        SQLCS_IMPLICIT),
            OCI_NEED_DATA)
      << s.text();
  ASSERT_EQ(OCILobWrite(s.svc, s.err, s.loc, &amt, 1, odd + 22, bytes_of(kText) - 22,
                        OCI_LAST_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(payload_of(s.loc), kTextUtf8);

  // Read back whole, and as a stream of 2-unit pieces (the second pair,
  // units 14-15, split between two).
  memset(store.data(), 0, store.size());
  oraub8 chars = kText.size(), bytes = 0;
  ASSERT_EQ(OCILobRead2(s.svc, s.err, s.loc, &bytes, &chars, 1, odd, bytes_of(kText), OCI_ONE_PIECE,
                        nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(std::string(odd, bytes),
            std::string(reinterpret_cast<const char *>(kText.data()), bytes_of(kText)));
  std::string got;
  sword rc;
  amt = 0;
  do {
    rc = OCILobRead(s.svc, s.err, s.loc, &amt, 1, odd, 4, nullptr, nullptr, 0, SQLCS_IMPLICIT);
    ASSERT_TRUE(rc == OCI_NEED_DATA || rc == OCI_SUCCESS) << rc << " " << s.text();
    got.append(odd, 2 * amt);
  } while (rc == OCI_NEED_DATA);
  EXPECT_EQ(got, std::string(reinterpret_cast<const char *>(kText.data()), bytes_of(kText)));
}

TEST_P(Utf16Lob, BufferWithoutRoomForAUnitIsRefused)
{
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(kText));
  for (ub4 amount : {1u, 0u}) {  // one buffer; a stream
    SCOPED_TRACE(amount);
    char16_t buf[1] = {u'#'};
    ub4 amt = amount;
    EXPECT_EQ(OCILobRead(s.svc, s.err, s.loc, &amt, 1, buf, 1, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_ERROR);
    EXPECT_EQ(s.code(), 24801);
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(s.loc->is_stream, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Utf16Lob,
                         ::testing::Combine(::testing::Values(Road::Plain, Road::PrepareExecute),
                                            ::testing::Values(EnvKind::ModeBit,
                                                              EnvKind::CharsetId)),
                         param_name);

// Environments whose API texts stay UTF-8: csid 1000 asks for UTF-16 on
// one call; a UTF-16 national character set gives NCLOB data (SQLCS_NCHAR)
// as UTF-16.
class Utf16LobCall : public ::testing::TestWithParam<Road>
{};

TEST_P(Utf16LobCall, CsidUtf16InUtf8Environment)
{
  Utf16Session s(GetParam(), EnvKind::Utf8);
  ASSERT_NO_FATAL_FAILURE(s.make_temp());
  ASSERT_NO_FATAL_FAILURE(s.write(kText, 1, OCI_UTF16ID));
  EXPECT_EQ(payload_of(s.loc), kTextUtf8);
  EXPECT_EQ(s.read_all(OCI_UTF16ID), kText);
  // Without the csid the same call reads UTF-8, counting characters.
  char buf[64];
  ub4 amt = 9;
  ASSERT_EQ(OCILobRead(s.svc, s.err, s.loc, &amt, 1, buf, sizeof buf, nullptr, nullptr, 0,
                       SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << s.text();
  EXPECT_EQ(std::string(buf, amt), std::string(kTextUtf8, 16));
}

// The NCHAR form takes the byte order of the national character set:
// 1000 the machine's, 2000 big-endian, 2002 little-endian.
TEST_P(Utf16LobCall, NclobDataIsUtf16WhenTheNationalSetIs)
{
  for (ub2 ncharset : {ub2(OCI_UTF16ID), ub2(kBigEndianId), ub2(kLittleEndianId)}) {
    SCOPED_TRACE(ncharset);
    Utf16Session s(GetParam(), EnvKind::NcharOnly, ncharset);
    ASSERT_NO_FATAL_FAILURE(s.make_temp());
    std::string data = in_order(kText, ncharset);
    ub4 amt = static_cast<ub4>(kText.size());
    ASSERT_EQ(OCILobWrite(s.svc, s.err, s.loc, &amt, 1, &data[0], (ub4)data.size(), OCI_ONE_PIECE,
                          nullptr, nullptr, 0, SQLCS_NCHAR),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(payload_of(s.loc), kTextUtf8);
    char wide[128];
    amt = static_cast<ub4>(kText.size());
    ASSERT_EQ(OCILobRead(s.svc, s.err, s.loc, &amt, 1, wide, sizeof wide, nullptr, nullptr, 0,
                         SQLCS_NCHAR),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(std::string(wide, 2 * amt), data);
    // The implicit form keeps the database character set (UTF-8).
    char narrow[64];
    amt = 3;
    ASSERT_EQ(OCILobRead(s.svc, s.err, s.loc, &amt, 1, narrow, sizeof narrow, nullptr, nullptr, 0,
                         SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(std::string(narrow, amt), "h\xC3\xA9l");
  }
}

// Each UTF-16 csid in its own byte order, in a UTF-8 environment: the
// one-buffer read, the polled stream of small pieces (splitting both
// pairs), the callback stream, the one-piece write and the piecewise
// write (a pair split between pieces).  The server keeps UTF-8.
TEST_P(Utf16LobCall, EachUtf16CsidInItsByteOrder)
{
  Utf16Session s(GetParam(), EnvKind::Utf8);
  for (ub2 csid : {ub2(OCI_UTF16ID), ub2(kBigEndianId), ub2(kLittleEndianId)}) {
    SCOPED_TRACE(csid);
    const std::string want = in_order(kText, csid);
    ASSERT_NO_FATAL_FAILURE(s.make_temp());
    oraub8 chars = kText.size(), bytes = 0;
    std::string data = want;
    ASSERT_EQ(OCILobWrite2(s.svc, s.err, s.loc, &bytes, &chars, 1, &data[0], data.size(),
                           OCI_ONE_PIECE, nullptr, nullptr, csid, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(payload_of(s.loc), kTextUtf8);

    // One buffer.
    char buf[128];
    ub4 amt = static_cast<ub4>(kText.size());
    ASSERT_EQ(OCILobRead(s.svc, s.err, s.loc, &amt, 1, buf, sizeof buf, nullptr, nullptr, csid,
                         SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(std::string(buf, 2 * amt), want);

    // A polled stream of 1-unit pieces.
    std::string got;
    sword rc;
    amt = 0;
    int calls = 0;
    do {
      rc = OCILobRead(s.svc, s.err, s.loc, &amt, 1, buf, 2, nullptr, nullptr, csid,
                      SQLCS_IMPLICIT);
      ASSERT_TRUE(rc == OCI_NEED_DATA || rc == OCI_SUCCESS) << rc << " " << s.text();
      got.append(buf, 2 * amt);
      ASSERT_LT(++calls, 40);
    } while (rc == OCI_NEED_DATA);
    EXPECT_EQ(got, want);

    // A callback stream of 3-unit pieces.
    std::vector<std::pair<std::string, ub1>> pieces;
    chars = 0;
    bytes = 0;
    ASSERT_EQ(OCILobRead2(s.svc, s.err, s.loc, &bytes, &chars, 1, buf, 6, OCI_FIRST_PIECE, &pieces,
                          collect_bytes, csid, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    got.clear();
    for (const auto &p : pieces)
      got += p.first;
    EXPECT_EQ(got, want);

    // Written again in pieces of 11 and 5 units (the first ends with the
    // high half of a pair), over a fresh LOB.
    ASSERT_NO_FATAL_FAILURE(s.make_temp());
    amt = static_cast<ub4>(kText.size());
    ASSERT_EQ(OCILobWrite(s.svc, s.err, s.loc, &amt, 1, &data[0], 22, OCI_FIRST_PIECE, nullptr,
                          nullptr, csid, SQLCS_IMPLICIT),
              OCI_NEED_DATA)
        << s.text();
    ASSERT_EQ(OCILobWrite(s.svc, s.err, s.loc, &amt, 1, &data[22], (ub4)data.size() - 22,
                          OCI_LAST_PIECE, nullptr, nullptr, csid, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(amt, kText.size());
    EXPECT_EQ(payload_of(s.loc), kTextUtf8);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Utf16LobCall, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
