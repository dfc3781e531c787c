// Character data of binds and defines whose OCI_ATTR_CHARSET_ID is a UTF-16
// id, in a UTF-8 environment, on both roads: 1000 in the machine's byte
// order, 2000 big-endian, 2002 little-endian.  Each value is sent as its
// order gives it (the server keeps UTF-8) and comes back in that order:
// fetched into a STR and a blank-padded CHR define, as a PL/SQL OUT value,
// and in pieces (data at execute, dynamic fetch).  The text holds a
// character outside the BMP.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "oci.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

constexpr ub2 kBigEndianId = 2000;     // AL16UTF16
constexpr ub2 kLittleEndianId = 2002;  // AL16UTF16LE

const std::u16string kText = u"caf\u00e9 \U0001F600!";
const char kTextUtf8[] = "caf\xC3\xA9 \xF0\x9F\x98\x80!";

// The bytes of t as character set `id` lays them out.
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

class Utf16ByteOrder : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = exec_test::own_name("U16O", "T");
    s.sql("CREATE OR REPLACE TABLE " + t + " (id NUMBER(10), v VARCHAR2(100))");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + t});
  }

  sword set_id(void *h, ub4 type, ub2 id)
  {
    return OCIAttrSet(h, type, &id, 0, OCI_ATTR_CHARSET_ID, s.err);
  }

  Session s{GetParam()};
  std::string t;
};

TEST_P(Utf16ByteOrder, BindsAndDefinesTakeTheOrderOfTheirId)
{
  int id = 0;
  for (ub2 csid : {ub2(OCI_UTF16ID), kBigEndianId, kLittleEndianId}) {
    SCOPED_TRACE(csid);
    ++id;
    std::string value = in_order(kText, csid);

    Stmt ins(s);
    ASSERT_EQ(ins.prepare("INSERT INTO " + t + " (id, v) VALUES (:1, :2)"), OCI_SUCCESS);
    ASSERT_EQ(ins.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(ins.st, &b, s.err, 2, &value[0], (sb4)value.size(), SQLT_CHR, nullptr,
                           nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(set_id(b, OCI_HTYPE_BIND, csid), OCI_SUCCESS);
    ASSERT_EQ(ins.exec(), OCI_SUCCESS) << s.text();
    EXPECT_EQ(s.column("SELECT v FROM " + t + " WHERE id = " + std::to_string(id)),
              std::vector<std::string>{kTextUtf8});

    // Read back into a STR define and a CHR define without lengths (blank
    // padded to its size, the blanks in the same order).
    Stmt sel(s);
    ASSERT_EQ(sel.prepare("SELECT v, v FROM " + t + " WHERE id = " + std::to_string(id)),
              OCI_SUCCESS);
    char str[64], chr[40];
    memset(str, '#', sizeof str);
    ub2 str_len = 0;
    OCIDefine *d1 = nullptr, *d2 = nullptr;
    ASSERT_EQ(OCIDefineByPos(sel.st, &d1, s.err, 1, str, sizeof str, SQLT_STR, nullptr, &str_len,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIDefineByPos(sel.st, &d2, s.err, 2, chr, sizeof chr, SQLT_CHR, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(set_id(d1, OCI_HTYPE_DEFINE, csid), OCI_SUCCESS);
    ASSERT_EQ(set_id(d2, OCI_HTYPE_DEFINE, csid), OCI_SUCCESS);
    ASSERT_EQ(sel.exec(1), OCI_SUCCESS) << s.text();
    EXPECT_EQ(std::string(str, str_len), value);
    EXPECT_EQ(std::string(str + str_len, 2), std::string(2, '\0'));
    const std::string blanks = in_order(std::u16string((sizeof chr - value.size()) / 2, u' '), csid);
    EXPECT_EQ(std::string(chr, sizeof chr), value + blanks);

    // A PL/SQL OUT value made from an IN value.
    Stmt blk(s);
    ASSERT_EQ(blk.prepare("BEGIN :o := :i || 'x'; END;"), OCI_SUCCESS);
    char out[64];
    memset(out, '#', sizeof out);
    OCIBind *bo = nullptr, *bi = nullptr;
    ASSERT_EQ(OCIBindByName(blk.st, &bo, s.err, (const OraText *)":o", 2, out, sizeof out,
                            SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindByName(blk.st, &bi, s.err, (const OraText *)":i", 2, &value[0],
                            (sb4)value.size(), SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr,
                            OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(set_id(bo, OCI_HTYPE_BIND, csid), OCI_SUCCESS);
    ASSERT_EQ(set_id(bi, OCI_HTYPE_BIND, csid), OCI_SUCCESS);
    ASSERT_EQ(blk.exec(), OCI_SUCCESS) << s.text();
    const std::string want = in_order(kText + u"x", csid);
    EXPECT_EQ(std::string(out, want.size() + 2), want + std::string(2, '\0'));
  }
}

// Data at execute: each piece handed to the in-callback is in the id's
// order.
struct InPieces {
  std::string value;  // the whole value's bytes
  size_t first;       // bytes of the first piece
  int calls = 0;
  sb2 ind = 0;
};

sb4 in_pieces(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  InPieces &p = *static_cast<InPieces *>(ctx);
  const bool first = p.calls++ == 0;
  *bufp = &p.value[first ? 0 : p.first];
  *alenp = static_cast<ub4>(first ? p.first : p.value.size() - p.first);
  *piecep = first ? OCI_FIRST_PIECE : OCI_LAST_PIECE;
  *indp = &p.ind;
  return OCI_CONTINUE;
}

// A dynamic-fetch define: pieces of 6 bytes, joined.
struct OutPieces {
  char buf[6];
  ub4 alen = 0;
  sb2 ind = 0;
  bool out = false;
  std::string joined;
  void take()
  {
    if (out && ind != -1)
      joined.append(buf, alen);
    out = false;
  }
};

sb4 out_pieces(void *ctx, OCIDefine *, ub4, void **bufp, ub4 **alenp, ub1 *, void **indp,
               ub2 **rcodep)
{
  OutPieces &p = *static_cast<OutPieces *>(ctx);
  p.take();
  p.out = true;
  p.alen = sizeof p.buf;
  *bufp = p.buf;
  *alenp = &p.alen;
  *indp = &p.ind;
  *rcodep = nullptr;
  return OCI_CONTINUE;
}

// Pieces (data at execute in, dynamic fetch out) in each id's order.
TEST_P(Utf16ByteOrder, PiecesTakeTheOrderOfTheirId)
{
  int id = 0;
  for (ub2 csid : {ub2(OCI_UTF16ID), kBigEndianId, kLittleEndianId}) {
    SCOPED_TRACE(csid);
    ++id;
    InPieces in{in_order(kText, csid), 8};  // "caf\u00e9", then the rest

    Stmt ins(s);
    ASSERT_EQ(ins.prepare("INSERT INTO " + t + " (id, v) VALUES (:1, :2)"), OCI_SUCCESS);
    ASSERT_EQ(ins.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(ins.st, &b, s.err, 2, nullptr, 100, SQLT_CHR, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(set_id(b, OCI_HTYPE_BIND, csid), OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, s.err, &in, in_pieces, nullptr, nullptr), OCI_SUCCESS);
    const sword rc = ins.exec();
    ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
    EXPECT_EQ(s.column("SELECT v FROM " + t + " WHERE id = " + std::to_string(id)),
              std::vector<std::string>{kTextUtf8});

    Stmt sel(s);
    ASSERT_EQ(sel.prepare("SELECT v FROM " + t + " WHERE id = " + std::to_string(id)),
              OCI_SUCCESS);
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(sel.st, &d, s.err, 1, nullptr, 100, SQLT_CHR, nullptr, nullptr,
                             nullptr, OCI_DYNAMIC_FETCH),
              OCI_SUCCESS);
    ASSERT_EQ(set_id(d, OCI_HTYPE_DEFINE, csid), OCI_SUCCESS);
    OutPieces out;
    ASSERT_EQ(OCIDefineDynamic(d, s.err, &out, out_pieces), OCI_SUCCESS);
    ASSERT_EQ(sel.exec(1), OCI_SUCCESS) << s.text();
    out.take();
    EXPECT_EQ(out.joined, in.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Utf16ByteOrder, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
